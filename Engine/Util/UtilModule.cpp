// "UtilModule": takes part in Startup and Shutdown of phase 0, where it does
// nothing.
#include "Engine/System/Module.h"

namespace Util {

namespace {

class UtilModule : public System::Module {
 public:
  UtilModule() { events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown); }
};

UtilModule gUtilModule;
System::ModuleRegistrator gUtilModuleRegistration(&gUtilModule, "UtilModule");

}  // namespace

}  // namespace Util
