// "Memory::AllocModule": creates the frame allocators in phase 0 of Startup
// and gives their memory back in phase 0 of Shutdown. It also takes part in
// FirstUpdate of phase 0, where it does nothing.
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Module.h"

namespace Memory {

namespace {

class AllocModule : public System::Module {
 public:
  AllocModule() {
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::FirstUpdate);
  }
  void Startup(int) override { CreateFrameAllocators(); }
  void Shutdown(int) override { DestroyFrameAllocators(); }
};

AllocModule gAllocModule;
System::ModuleRegistrator gAllocModuleRegistration(&gAllocModule, "Memory::AllocModule");

}  // namespace

}  // namespace Memory
