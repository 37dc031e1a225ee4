// "HavokModule": the physics kit is linked but unused; the module takes part
// in Startup (after the boot-strap module) and Shutdown of phase 1.
#include "Engine/System/Module.h"

namespace {

class HavokModule : public System::Module {
 public:
  HavokModule() { events.stage[1] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown); }
  const System::RelativePriority* GetPriority(int& count) const override {
    static System::RelativePriority relations[] = {
        {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("BootStrapModule"), EventBit(EventType::Startup)}};
    count = 1;
    return relations;
  }
};

HavokModule gHavokModule;
System::ModuleRegistrator gHavokModuleRegistration(&gHavokModule, "HavokModule");

}  // namespace
