// "BasicColorModule": takes part in Startup of phase 0, where it does nothing.
#include "Engine/System/Module.h"

namespace Basic {

namespace {

class BasicColorModule : public System::Module {
 public:
  BasicColorModule() { events.stage[0] = EventBit(EventType::Startup); }
};

BasicColorModule gBasicColorModule;
System::ModuleRegistrator gBasicColorModuleRegistration(&gBasicColorModule, "BasicColorModule");

}  // namespace

}  // namespace Basic
