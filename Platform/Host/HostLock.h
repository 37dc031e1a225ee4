// The one kind of lock inside the platform layer: std::mutex, with
// std::condition_variable to wait on. Code that locks and unlocks a mutex by
// hand (the stand-ins' worker loops) waits with WaitHeld:
//
//   gLock.lock();
//   while (!gReady) Platform::WaitHeld(gWork, gLock);
//   gLock.unlock();
#pragma once

#include "Platform/Host/Runnable.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Platform {

// Waits for a notification with the mutex held by the caller; the mutex is
// released while waiting and held again on return.
inline void WaitHeld(std::condition_variable& cond, std::mutex& mutex) {
  std::unique_lock<std::mutex> held(mutex, std::adopt_lock);
  {
    Blocked waiting;
    cond.wait(held);
  }
  held.release();
}

// The same, giving up after the duration; false when the time ran out.
template <typename Rep, typename Period>
bool WaitHeldFor(std::condition_variable& cond, std::mutex& mutex, std::chrono::duration<Rep, Period> duration) {
  std::unique_lock<std::mutex> held(mutex, std::adopt_lock);
  bool signalled;
  {
    Blocked waiting;
    signalled = cond.wait_for(held, duration) == std::cv_status::no_timeout;
  }
  held.release();
  return signalled;
}

}  // namespace Platform
