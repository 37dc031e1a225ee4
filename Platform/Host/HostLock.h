// The one kind of lock inside the platform layer: std::mutex, with
// std::condition_variable to wait on. Code that locks and unlocks a mutex by
// hand (the stand-ins' worker loops) waits with WaitHeld:
//
//   gLock.lock();
//   while (!gReady) Platform::WaitHeld(gWork, gLock);
//   gLock.unlock();
#pragma once

#include <condition_variable>
#include <mutex>

namespace Platform {

// Waits for a notification with the mutex held by the caller; the mutex is
// released while waiting and held again on return.
inline void WaitHeld(std::condition_variable& cond, std::mutex& mutex) {
  std::unique_lock<std::mutex> held(mutex, std::adopt_lock);
  cond.wait(held);
  held.release();
}

}  // namespace Platform
