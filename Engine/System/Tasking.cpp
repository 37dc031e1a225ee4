// "Tasking": owns the list of job processors.
#include "Engine/Memory/Memory.h"
#include "Engine/System/CoreTasking.h"
#include "Engine/System/Module.h"

namespace System {

namespace {

constexpr int kJobProcessorCapacity = 4;

struct JobProcessorList {
  CoreJobProcessor** items;
  s32 count;
  s32 capacity;
};
constinit JobProcessorList gJobProcessors = {nullptr, 0, 0};

class TaskingModule : public Module {
 public:
  TaskingModule() {
    // Startup runs in two phases: phase 0 makes the list and phase 1 starts what was added in
    // between. A processor added after phase 1 is listed, and stopped by Shutdown, but not started
    // here.
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown);
    events.stage[1] = EventBit(EventType::Startup);
  }

  void Startup(int phase) override {
    if (phase == 0) {
      // A repeated phase 0 keeps the existing array and just empties the list.
      if (!gJobProcessors.items)
        gJobProcessors.items = NewArray<CoreJobProcessor*>(Memory::GlobalHeap, eMemMgrTag_System, kJobProcessorCapacity);
      gJobProcessors.count = 0;
      gJobProcessors.capacity = kJobProcessorCapacity;
    } else if (phase == 1) {
      for (int i = 0; i < gJobProcessors.count; ++i) gJobProcessors.items[i]->Start();
    }
  }

  void Shutdown(int) override {
    for (int i = 0; i < gJobProcessors.count; ++i) gJobProcessors.items[i]->Stop();
    DeleteArray(Memory::GlobalHeap, gJobProcessors.items, gJobProcessors.capacity);
    // With the pointer null again, AddJobProcessor refuses until phase 0 allocates a new array.
    gJobProcessors = JobProcessorList{nullptr, 0, 0};
  }
};

TaskingModule gTaskingModule;
ModuleRegistrator gTaskingModuleRegistration(&gTaskingModule, "Tasking");

}  // namespace

bool AddJobProcessor(CoreJobProcessor* processor) {
  // The list has four places, so a fifth processor is refused. Just the pointer is stored: the
  // processor must live until Shutdown has stopped it, and Shutdown frees the array but not the
  // processors.
  if (!processor || !gJobProcessors.items || gJobProcessors.count >= gJobProcessors.capacity) return false;
  gJobProcessors.items[gJobProcessors.count++] = processor;
  return true;
}

int GetJobProcessorCount() { return gJobProcessors.count; }

}  // namespace System
