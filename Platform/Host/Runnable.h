// The program's threads that may be running now: every thread the program
// started (and the main one), less those waiting in the platform layer's
// blocking waits. A yield (OSYieldThread) hands the processor on only while
// these are more than the cores the program may use: below that every one
// of them has a core, and a yield would hand the core to other processes
// instead, for a whole time slice of theirs on a busy machine.
//
//   void* Main(void*) {
//     Platform::CountedThread counted;        // the thread's whole life
//     ...
//     { Platform::Blocked b; cond.wait(l); }  // around a blocking wait
//   }
#pragma once

#include <atomic>

namespace Platform {

inline std::atomic<int>& RunnableCount() {
  static std::atomic<int> count{1};  // the main thread
  return count;
}

inline void ThreadStarts() { RunnableCount().fetch_add(1, std::memory_order_relaxed); }
inline void ThreadEnds() { RunnableCount().fetch_sub(1, std::memory_order_relaxed); }
inline int RunnableThreads() { return RunnableCount().load(std::memory_order_relaxed); }

// A thread started by the program, counted for the object's life (the
// whole of the thread's function).
struct CountedThread {
  CountedThread() { ThreadStarts(); }
  ~CountedThread() { ThreadEnds(); }
  CountedThread(const CountedThread&) = delete;
  CountedThread& operator=(const CountedThread&) = delete;
};

// The calling thread waits (not counted) for the object's life.
struct Blocked {
  Blocked() { ThreadEnds(); }
  ~Blocked() { ThreadStarts(); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;
};

}  // namespace Platform
