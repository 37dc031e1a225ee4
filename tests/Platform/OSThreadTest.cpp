/*
 * Checks threads, joins, stack guarding and condition variables with real host threads. A
 * HostThread supplies the record and stack, OSCreateThread leaves the thread suspended, and
 * OSResumeThread lets it run. Both the HostThread and the data passed to the entry function must
 * outlive the thread, so tests join it or wait for its end before leaving. Results come back
 * through that shared data or through the join value.
 */
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr u32 kStack = 128 * 1024;

// A thread record and its stack (both from the system's heap, so low).
struct HostThread {
  // The stack is handed over by its top, one past the last byte, because it grows downwards.
  HostThread() : record(new OSThread{}), stack(new u8[kStack]) {}
  void* Top() { return stack.get() + kStack; }
  std::unique_ptr<OSThread> record;
  std::unique_ptr<u8[]> stack;
};

struct Shared {
  std::atomic<int> runs{0};
  OSThread* seen = nullptr;
};

void* Entry(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  // Written before runs is raised. The field is not atomic, so the test reads it after the join.
  s->seen = OSGetCurrentThread();
  ++s->runs;
  return reinterpret_cast<void*>(std::uintptr_t{42});
}

TEST(OSThread, CreatedSuspendedRunsWhenResumedAndJoins) {
  HostThread h;
  Shared s;
  ASSERT_TRUE(OSCreateThread(h.record.get(), Entry, &s, h.Top(), kStack, 21, 0));
  EXPECT_EQ(h.record->suspend, 1);
  EXPECT_EQ(OSGetThreadPriority(h.record.get()), 21);
  EXPECT_EQ(h.record->stackBase, h.Top());
  // Without this wait the zero below would prove little, as the host thread might simply not have
  // started yet.
  ASSERT_TRUE(Platform::WaitUntilHeldAtStartGate(h.record.get()));  // the host thread exists and waits
  EXPECT_EQ(s.runs.load(), 0);  // suspended
  EXPECT_FALSE(OSIsThreadTerminated(h.record.get()));

  // Returns the suspend count from before the call, which was 1.
  EXPECT_EQ(OSResumeThread(h.record.get()), 1);
  void* val = nullptr;
  EXPECT_TRUE(OSJoinThread(h.record.get(), &val));
  EXPECT_EQ(val, reinterpret_cast<void*>(std::uintptr_t{42}));
  EXPECT_EQ(s.runs.load(), 1);
  EXPECT_EQ(s.seen, h.record.get());  // the thread's own record inside it
  EXPECT_TRUE(OSIsThreadTerminated(h.record.get()));
  EXPECT_FALSE(OSJoinThread(h.record.get(), &val));  // already joined
}

TEST(OSThread, RefusesBadRequests) {
  HostThread h;
  Shared s;
  // Refused requests leave the record usable, and the same one is created successfully below.
  // Priorities 32 and -1 are out of range while 0 is accepted.
  EXPECT_FALSE(OSCreateThread(h.record.get(), Entry, &s, h.Top(), kStack, 32, 0));
  EXPECT_FALSE(OSCreateThread(h.record.get(), Entry, &s, h.Top(), kStack, -1, 0));
  EXPECT_FALSE(OSCreateThread(h.record.get(), Entry, &s, h.Top(), 4096, 16, 0));  // too small for host code
  EXPECT_FALSE(OSJoinThread(OSGetCurrentThread(), nullptr));
  ASSERT_TRUE(OSCreateThread(h.record.get(), Entry, &s, h.Top(), kStack, 16, 0));
  EXPECT_TRUE(OSSetThreadPriority(h.record.get(), 0));
  EXPECT_FALSE(OSSetThreadPriority(h.record.get(), 40));
  EXPECT_EQ(OSGetThreadPriority(h.record.get()), 0);
  // Joining a thread that was never resumed ends it without running it.
  EXPECT_TRUE(OSJoinThread(h.record.get(), nullptr));
  EXPECT_EQ(s.runs.load(), 0);
}

TEST(OSThread, DetachedThreadRunsAndCannotBeJoined) {
  HostThread h;
  Shared s;
  ASSERT_TRUE(OSCreateThread(h.record.get(), Entry, &s, h.Top(), kStack, 16, OS_THREAD_ATTR_DETACH));
  OSResumeThread(h.record.get());
  // A detached thread has no join to wait on, so the loop below polls for its end before h and s
  // go out of scope.
  EXPECT_FALSE(OSJoinThread(h.record.get(), nullptr));
  while (!OSIsThreadTerminated(h.record.get())) OSYieldThread();
  EXPECT_EQ(s.runs.load(), 1);
  EXPECT_EQ(h.record->host, nullptr);
  EXPECT_EQ(h.record->state, OS_THREAD_STATE_EXITED);
}

TEST(OSThread, ACreatorReusesADetachedThreadsStackOnceItHasEnded) {
  // The host's own end of a thread comes after the thread reports its end:
  // none of it may run on the stack the creator takes back.
  for (int i = 0; i < 200; ++i) {
    auto h = std::make_unique<HostThread>();
    Shared s;
    ASSERT_TRUE(OSCreateThread(h->record.get(), Entry, &s, h->Top(), kStack, 16, OS_THREAD_ATTR_DETACH));
    OSResumeThread(h->record.get());
    while (!OSIsThreadTerminated(h->record.get())) OSYieldThread();
    // Overwrites the whole stack the moment the end is reported, so anything still running on it
    // would meet garbage. Repeating this 200 times gives a narrow timing window a chance to show.
    std::memset(h->stack.get(), 0xA5, kStack);
    h.reset();
    ASSERT_EQ(s.runs.load(), 1) << i;
  }
}

void* SmashStackEnd(void*) {
  std::memset(OSGetCurrentThread()->stackEnd, 0, 4);  // as a run past the end would
  return nullptr;
}

TEST(OSThread, StackOverrunIsReportedAtJoin) {
  HostThread h;
  ASSERT_TRUE(OSCreateThread(h.record.get(), SmashStackEnd, nullptr, h.Top(), kStack, 16, 0));
  // The name is set before the thread is resumed and reappears in the stop message, along with
  // kStack written out: 128 * 1024 = 131072.
  h.record->name = "Smasher";
  OSResumeThread(h.record.get());
  EXPECT_SYSTEM_STOP(OSJoinThread(h.record.get(), nullptr), "thread Smasher ran past the end of its 131072-byte stack");
}

struct CondShared {
  OSMutex mutex;
  OSCond cond;
  // A plain bool, because it is written and tested with the mutex held.
  bool ready = false;
  std::atomic<bool> lockedWhileWaiting{false};
};

void* Signaller(void* arg) {
  CondShared* c = static_cast<CondShared*>(arg);
  OSLockMutex(&c->mutex);  // possible only while the waiter waits
  c->lockedWhileWaiting = true;
  c->ready = true;
  OSSignalCond(&c->cond);
  OSUnlockMutex(&c->mutex);
  return nullptr;
}

TEST(OSCond, WaitReleasesARecursiveMutexCompletely) {
  CondShared c;
  OSInitMutex(&c.mutex);
  OSInitCond(&c.cond);
  OSLockMutex(&c.mutex);
  // The second lock raises the count to 2, so a wait that gave up one level would leave the mutex
  // held and Signaller blocked for good. Because the mutex is taken before the thread is resumed,
  // ready cannot be set early and the loop waits at least once.
  OSLockMutex(&c.mutex);
  HostThread h;
  ASSERT_TRUE(OSCreateThread(h.record.get(), Signaller, &c, h.Top(), kStack, 16, 0));
  OSResumeThread(h.record.get());
  while (!c.ready) OSWaitCond(&c.cond, &c.mutex);
  EXPECT_TRUE(c.lockedWhileWaiting.load());
  // The wait must hand back both levels, which is why two unlocks are needed before the owner
  // becomes null.
  EXPECT_EQ(c.mutex.count, 2);  // the same count again
  EXPECT_EQ(c.mutex.thread, OSGetCurrentThread());
  OSUnlockMutex(&c.mutex);
  OSUnlockMutex(&c.mutex);
  EXPECT_EQ(c.mutex.thread, nullptr);
  EXPECT_TRUE(OSJoinThread(h.record.get(), nullptr));
}

TEST(OSCond, WaitWithoutHoldingTheMutexStops) {
  CondShared c;
  OSInitMutex(&c.mutex);
  OSInitCond(&c.cond);
  EXPECT_SYSTEM_STOP(OSWaitCond(&c.cond, &c.mutex), "is not held by the waiting thread");
}

TEST(OSThread, SleepLastsAtLeastItsDuration) {
  auto start = std::chrono::steady_clock::now();
  OSSleepTicks(OSMillisecondsToTicks(15));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  // The last two calls have no result to check. They must simply return, a sleep of zero ticks
  // included.
  OSYieldThread();
  OSSleepTicks(0);
}

}  // namespace
