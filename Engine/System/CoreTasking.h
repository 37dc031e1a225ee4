// Job processors: a set of worker threads ("slots") that the tasking module
// starts and stops. No part of the system adds a processor, so no job thread
// runs in practice; the slots only wait for the stop.
//
//   System::CoreJobProcessor p;
//   p.Create("Jobs", 2, System::TP_NORMAL);
//   System::AddJobProcessor(&p);   // after the tasking module's Startup, phase 0
#pragma once

#include "Engine/System/Multithread.h"

namespace System {

class CoreJobProcessor {
 public:
  enum JobType {
    JOB_TYPE_EXECUTABLE = 0,
    JOB_TYPE_START_FENCE = 1,
    JOB_TYPE_COMPLETE_FENCE = 2,
    JOB_TYPE_COMPLETE_BARRIER = 3,
    JOB_TYPE_SIGNAL_BARRIER = 4,
  };

  // A worker: the runnable of its own thread.
  class Slot : public Thread::Runnable {
   public:
    void Run() override;

    CoreJobProcessor* owner = nullptr;
    int slotIndex = 0;
    Thread thread;
  };

  CoreJobProcessor();
  virtual ~CoreJobProcessor();
  CoreJobProcessor(const CoreJobProcessor&) = delete;
  CoreJobProcessor& operator=(const CoreJobProcessor&) = delete;

  // Makes slotCount slots, each with its thread created (not started).
  bool Create(const char* name, int slotCount, ThreadPriority priority);
  // Stops the slots if they run, then destroys their threads.
  void Destroy();

  // Starts every slot's thread with the slot as its runnable (once per Create).
  virtual void Start();
  // Sets done, wakes the slots and waits until every slot's thread stopped.
  virtual void Stop();

  int GetSlotCount() const { return slotCount; }
  bool IsDone();
  bool IsRunning() const { return started; }

 private:
  Slot* slots = nullptr;
  int slotCount = 0;
  CriticalSection jobAccessCS;
  SyncEvent addJobEvent;
  bool done = false;
  bool started = false;
};

// The tasking module's list of job processors (capacity 4), which exists
// from its Startup (phase 0) to its Shutdown. Processors listed before
// Startup phase 1 are started then; all listed ones are stopped at Shutdown.
// False when the list is full or does not exist.
bool AddJobProcessor(CoreJobProcessor* processor);
int GetJobProcessorCount();

}  // namespace System
