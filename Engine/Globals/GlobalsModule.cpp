// "GlobalsModule": takes part in Startup, Shutdown, ThreadStart and
// ThreadStop of phase 0, where it does nothing.
#include "Engine/System/Module.h"

namespace GlobalsPrivate {

class GlobalsModule : public System::Module {
 public:
  GlobalsModule() {
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) |
                      EventBit(EventType::ThreadStart) | EventBit(EventType::ThreadStop);
  }
};

namespace {
GlobalsModule gGlobalsModule;
System::ModuleRegistrator gGlobalsModuleRegistration(&gGlobalsModule, "GlobalsModule");
}  // namespace

}  // namespace GlobalsPrivate
