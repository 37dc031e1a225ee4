// "System::GameWindowModule": the console has no window to manage; the
// module is registered but takes part in no event.
#include "Engine/System/Module.h"

namespace System {

class GameWindowModule : public Module {};

namespace {
GameWindowModule gGameWindowModule;
ModuleRegistrator gGameWindowModuleRegistration(&gGameWindowModule, "System::GameWindowModule");
}  // namespace

}  // namespace System
