// Handshakes with other threads, instead of sleeping and hoping: each waits
// for the event itself, however long the machine takes (a test whose event
// never comes is ended by the test run's time limit).
//
//   TestSupport::WaitFor([&] { return done.load(); });
//   ASSERT_TRUE(TestSupport::WaitUntilBlocked(thread.GetOSThread()));   // it waits on a lock or event
//   ASSERT_TRUE(TestSupport::PollUntil([&] { return file.GetStatus() != BUSY; }));
#pragma once

#include "Platform/OS/OS.h"

#include <chrono>
#include <thread>

namespace TestSupport {

// Yields until pred() holds.
template <typename Pred>
void WaitFor(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Calls poll until it answers true, yielding between calls, as the game polls
// a request once per update. False only when it has not answered true after
// a minute, which no machine needs: a guard that turns a hang into a clear
// failure, never a timing check.
template <typename Poll>
bool PollUntil(Poll poll) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (long n = 1; !poll(); ++n) {
    if (n % 1024 == 0 && std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits until the thread is blocked on a mutex, a condition or an event built
// on them (true), or has ended (false).
inline bool WaitUntilBlocked(OSThread* thread) {
  for (;;) {
    const u16 state = __atomic_load_n(&thread->state, __ATOMIC_ACQUIRE);
    if (state == OS_THREAD_STATE_WAITING) return true;
    if (state == OS_THREAD_STATE_MORIBUND || state == OS_THREAD_STATE_EXITED) return false;
    std::this_thread::yield();
  }
}

}  // namespace TestSupport
