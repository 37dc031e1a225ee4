// "PhysicsModule": the engine's physics is empty on this console; the module
// takes part in Startup (after the allocation module) and Shutdown of phase 0.
#include "Engine/System/Module.h"

namespace {

class PhysicsModule : public System::Module {
 public:
  PhysicsModule() { events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown); }
  const System::RelativePriority* GetPriority(int& count) const override {
    static System::RelativePriority relations[] = {
        {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Memory::AllocModule"), EventBit(EventType::Startup)}};
    count = 1;
    return relations;
  }
};

PhysicsModule gPhysicsModule;
System::ModuleRegistrator gPhysicsModuleRegistration(&gPhysicsModule, "PhysicsModule");

}  // namespace
