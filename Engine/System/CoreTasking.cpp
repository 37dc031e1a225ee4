/*
 * Runs a fixed set of worker threads through create, start, stop and destroy, and registers a
 * module that only places itself after "Tasking". The slots share their owner's addJobEvent, on
 * which they block, and its done flag, guarded by jobAccessCS. Start clears done before any thread
 * runs; Stop sets it, signals the event once and waits for the threads. Create, Start, Stop and
 * Destroy use slots and started without the lock, so they belong to one controlling thread.
 */
#include "Engine/System/CoreTasking.h"

#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"

namespace System {

// --- CoreJobProcessor ----------------------------------------------------------------

CoreJobProcessor::CoreJobProcessor() {
  jobAccessCS.Create();
  addJobEvent.Create();
}

CoreJobProcessor::~CoreJobProcessor() { Destroy(); }

bool CoreJobProcessor::Create(const char* name, int count, ThreadPriority priority) {
  if (slots || count < 1) return false;
  slots = NewArray<Slot>(Memory::GlobalHeap, eMemMgrTag_System, count);
  slotCount = count;
  done = false;
  started = false;
  for (int i = 0; i < count; ++i) {
    slots[i].owner = this;
    slots[i].slotIndex = i;
    // On failure Destroy deletes the whole array, slots not reached yet included; its Stop returns
    // at once because started is still false.
    if (!slots[i].thread.Create(name, 0, 0, 0, 0, priority)) {
      Destroy();
      return false;
    }
  }
  return true;
}

void CoreJobProcessor::Destroy() {
  if (!slots) return;
  Stop();
  DeleteArray(Memory::GlobalHeap, slots, slotCount);  // each slot's thread is destroyed (joined) with it
  slots = nullptr;
  slotCount = 0;
}

bool CoreJobProcessor::IsDone() {
  CriticalSection::Sentry lock(jobAccessCS);
  return done;
}

void CoreJobProcessor::Start() {
  if (started || !slots) return;
  {
    CriticalSection::Sentry lock(jobAccessCS);
    done = false;
  }
  started = true;
  for (int i = 0; i < slotCount; ++i) slots[i].thread.Start(&slots[i]);
}

void CoreJobProcessor::Stop() {
  if (!started) return;
  {
    CriticalSection::Sentry lock(jobAccessCS);
    done = true;
  }
  addJobEvent.Signal();
  for (int i = 0; i < slotCount; ++i) slots[i].thread.WaitForStop();
  started = false;
}

void CoreJobProcessor::Slot::Run() {
  for (;;) {
    owner->addJobEvent.Wait();
    // A wake-up with done false just waits again. With three slots, Stop's one signal releases the
    // first, whose own signal releases the second, and so on.
    if (owner->IsDone()) {
      owner->addJobEvent.Signal();  // pass the stop on to the next slot
      return;
    }
  }
}

// --- The core-tasking module ---------------------------------------------------------

namespace {

// "CoreTasking": takes part in Startup, Shutdown and Update of phase 0, after
// the tasking module; its handlers do nothing.
class CoreTaskingModule : public Module {
 public:
  CoreTaskingModule() {
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
  }
  const RelativePriority* GetPriority(int& count) const override {
    static RelativePriority relations[] = {
        {PRIORITY_AFTER, nullptr, EventBit(EventType::Startup) | EventBit(EventType::Shutdown)},
    };
    // Looked up at call time because the construction order of static objects in different source
    // files is unspecified.
    relations[0].associate = ModuleRegistrator::Find("Tasking");
    count = 1;
    return relations;
  }
};

CoreTaskingModule gCoreTaskingModule;
ModuleRegistrator gCoreTaskingModuleRegistration(&gCoreTaskingModule, "CoreTasking");

}  // namespace

}  // namespace System
