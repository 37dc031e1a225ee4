#include "Engine/System/Multithread.h"

#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Module.h"
#include "Platform/BigEndian.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/Handshake.h"
#include "tests/Support/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using System::CommChannel;
using System::CriticalSection;
using System::SyncEvent;
using System::Thread;

// A runnable from a function.
struct Job : Thread::Runnable {
  explicit Job(std::function<void()> f) : fn(std::move(f)) {}
  void Run() override { fn(); }
  std::function<void()> fn;
};

using TestSupport::WaitFor;
using TestSupport::WaitUntilBlocked;

// --- Locks and events ----------------------------------------------------------

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CriticalSection cs;
  cs.Create();
  cs.Enter();
  cs.Enter();
  EXPECT_EQ(cs.GetRefCount(), 2);
  EXPECT_EQ(cs.GetOwner(), OSGetCurrentThread());

  std::atomic<bool> got{false};
  Job job([&] {
    System::CriticalSection::Sentry lock(cs);
    got = true;
  });
  Thread t;
  ASSERT_TRUE(t.Create("Locker", 0, 0, 0, 0, System::TP_NORMAL));
  t.Start(&job);
  ASSERT_TRUE(WaitUntilBlocked(t.GetOSThread()));  // it waits for the lock
  EXPECT_FALSE(got.load());
  cs.Exit();  // held twice: one Exit is not enough
  EXPECT_EQ(cs.GetRefCount(), 1);
  EXPECT_EQ(cs.GetOwner(), OSGetCurrentThread());
  EXPECT_FALSE(got.load());
  cs.Exit();
  t.WaitForStop();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(cs.GetRefCount(), 0);
  EXPECT_EQ(cs.GetOwner(), nullptr);
  t.Destroy();
}

TEST(SyncEvent, OneSignalReleasesOneWaitAndIsKeptUntilThen) {
  SyncEvent ev;
  ev.Create();
  ev.Signal();
  ev.Signal();  // not counted: still one
  EXPECT_TRUE(ev.IsSignalled());
  ev.Wait();  // returns at once
  EXPECT_FALSE(ev.IsSignalled());

  std::atomic<int> released{0};
  Job waiter([&] {
    ev.Wait();
    ++released;
  });
  Thread a, b;
  ASSERT_TRUE(a.Create("WaiterA", 0, 0, 0, 0, System::TP_NORMAL));
  ASSERT_TRUE(b.Create("WaiterB", 0, 0, 0, 0, System::TP_NORMAL));
  a.Start(&waiter);
  b.Start(&waiter);
  ASSERT_TRUE(WaitUntilBlocked(a.GetOSThread()));
  ASSERT_TRUE(WaitUntilBlocked(b.GetOSThread()));
  EXPECT_EQ(released.load(), 0);
  ev.Signal();
  WaitFor([&] { return released.load() >= 1; });
  EXPECT_FALSE(ev.IsSignalled());  // auto-reset: the one signal was taken by one waiter
  ev.Signal();
  WaitFor([&] { return released.load() == 2; });
  a.Destroy();
  b.Destroy();
}

// --- Threads -------------------------------------------------------------------

TEST(Thread, DefaultsAndPriorities) {
  const int console[] = {31, 26, 21, 16, 11, 6, 0};
  for (int p = System::TP_IDLE; p < System::MAX_TP; ++p) {
    Thread t;
    ASSERT_TRUE(t.Create("P", 0, 0, 0, 0, static_cast<System::ThreadPriority>(p)));
    EXPECT_EQ(t.GetPriority(), console[p]);
    EXPECT_EQ(OSGetThreadPriority(t.GetOSThread()), console[p]);
    EXPECT_EQ(t.GetStackSize(), 0x8000u);  // stack size 0: the 32 KB default
    EXPECT_GE(t.GetOSThread()->stackSize, 0x8000u * 4);  // with room for host code
    t.Destroy();  // never started: ends without running
    EXPECT_FALSE(t.IsCreated());
  }
  Thread bad;
  EXPECT_FALSE(bad.Create("Bad", 0, 0, 0, 0, System::TP_INVALID));
  EXPECT_FALSE(bad.Create("Bad", 0, 0, 0, 0, System::MAX_TP));
  EXPECT_FALSE(bad.IsCreated());
}

TEST(Thread, RunsOnItsOwnRecordWithItsScratchStack) {
  struct Seen {
    OSThread* self = nullptr;
    void* scratch = nullptr;
  };
  auto probe = [](Seen& s) {
    s.self = OSGetCurrentThread();
    s.scratch = operator new(64, Memory::ThreadStack, eMemMgrTag_System);
  };

  Seen none, some;
  Job noScratch([&] { probe(none); });
  Job withScratch([&] { probe(some); });
  Thread a, b;
  ASSERT_TRUE(a.Create("NoScratch", 0, 0, 0, 0, System::TP_NORMAL));
  ASSERT_TRUE(b.Create("Scratch", 0, 4096, 0, 0, System::TP_HIGHEST));
  EXPECT_EQ(b.GetExtraStackSize(), 4096);
  a.Start(&noScratch);
  b.Start(&withScratch);
  a.WaitForStop();
  b.WaitForStop();
  EXPECT_EQ(none.self, a.GetOSThread());
  EXPECT_STREQ(none.self->name, "NoScratch");
  EXPECT_EQ(none.scratch, nullptr);  // scratch size 0: no scratch stack
  EXPECT_EQ(some.self, b.GetOSThread());
  EXPECT_NE(some.scratch, nullptr);
  a.Destroy();
  b.Destroy();
}

TEST(Thread, RaisesThreadStartAndStopOnItself) {
  Memory::CreateThreadStack(64 * 1024);
  {
    TestSupport::ModuleListScope scope;
    const u32 ts = System::Module::EventBit(System::Module::EventType::ThreadStart);
    const u32 tst = System::Module::EventBit(System::Module::EventType::ThreadStop);
    scope.Add("PerThread", ts | tst);
    scope.Add("Other", System::Module::EventBit(System::Module::EventType::Update));
    System::ModuleManager::Create();

    std::vector<std::string> seenInRun;
    Job job([&] { seenInRun = scope.Calls(); });
    Thread t;
    ASSERT_TRUE(t.Create("Events", 0, 0, 0, 0, System::TP_NORMAL));
    t.Start(&job);
    t.WaitForStop();  // ThreadStop has run when the stop is signalled
    EXPECT_EQ(seenInRun, (std::vector<std::string>{"PerThread/ThreadStart/0"}));
    EXPECT_EQ(scope.Calls(), (std::vector<std::string>{"PerThread/ThreadStart/0", "PerThread/ThreadStop/0"}));
    std::vector<OSThread*> threads = scope.Threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], t.GetOSThread());
    EXPECT_EQ(threads[1], t.GetOSThread());
    t.Destroy();
  }
  Memory::DestroyThreadStack();
}

// --- Command channel: layout -----------------------------------------------------

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    ch.Init(1);
    ch.SetPool(pool, kSize);
    std::memset(pool, 0xEE, sizeof pool);
  }

  s32 Word(int at) const { return Platform::LoadBE<s32>(pool + at); }

  // Sends one message of n bytes, each byte = fill.
  char* Send(int n, u8 fill, int align = 4) {
    char* p = static_cast<char*>(ch.Acquire(n, align));
    if (p) {
      std::memset(p, fill, static_cast<size_t>(n));
      ch.Commit();
    }
    return p;
  }

  // Receives without waiting and acknowledges; returns the message's bytes.
  std::string Take() {
    int n = -1;
    char* p = static_cast<char*>(ch.Receive(&n, false));
    if (!p) return "<none>";
    std::string s(p, static_cast<size_t>(n));
    ch.Acknowledge();
    return s;
  }

  static constexpr int kSize = 128;
  alignas(64) char pool[kSize];
  CommChannel ch;
};

TEST_F(Channel, EmptyChannelAndStrayCalls) {
  int n = -1;
  EXPECT_EQ(ch.Receive(&n, false), nullptr);
  EXPECT_EQ(n, 0);
  ch.Commit();       // nothing pending
  ch.Acknowledge();  // nothing to free
  EXPECT_EQ(ch.GetTraffic().offset, 0);
  EXPECT_EQ(ch.GetTraffic().length, 0);
}

TEST_F(Channel, BlocksCarryBigEndianHeaders) {
  char* p = Send(5, 'a');
  EXPECT_EQ(p, pool + 12);
  EXPECT_EQ(Word(0), 12);  // dataOffset
  EXPECT_EQ(Word(4), 5);   // sizeSender
  EXPECT_EQ(Word(8), 20);  // sizeActual: 12 + 5, rounded up to 4
  EXPECT_EQ(static_cast<u8>(pool[0]), 0);
  EXPECT_EQ(static_cast<u8>(pool[3]), 12);  // big-endian in memory

  // A message of 0 bytes still takes a header; data that needs a larger
  // alignment starts further in.
  char* empty = Send(0, 0);
  EXPECT_EQ(empty, pool + 32);
  EXPECT_EQ(Word(20 + 8), 12);
  char* aligned = Send(8, 'b', 32);
  EXPECT_EQ(aligned, pool + 64);
  EXPECT_EQ(Word(32), 32);  // block at 32, data at 64
  EXPECT_EQ(Word(40), 40);
  EXPECT_EQ(ch.GetTraffic().length, 72);

  EXPECT_EQ(Take(), "aaaaa");
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(Take(), "bbbbbbbb");
  EXPECT_EQ(Take(), "<none>");
  EXPECT_EQ(ch.GetTraffic().offset, 72);
  EXPECT_EQ(ch.GetTraffic().length, 0);
}

TEST_F(Channel, WrapsOverDeadSpaceWithHeader) {
  struct Case {
    const char* what;
    int first;  // sent and taken first, to move the read position
    int deadAt;
    int deadLength;
  };
  // A 12-byte tail gets a header but is stepped over as an unused tail; a
  // longer one is stepped over by its header.
  const Case cases[] = {{"12-byte tail", 40, 116, 12}, {"24-byte tail", 60, 104, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ch.SetPool(pool, kSize);
    Send(c.first, 'a');
    EXPECT_EQ(Take(), std::string(c.first, 'a'));
    int fill = c.deadAt - ch.GetTraffic().offset - 12;  // a block that ends where the dead space starts
    char* b = Send(fill, 'b');
    ASSERT_NE(b, nullptr);
    char* p = Send(20, 'c');  // needs 36 bytes: the tail cannot hold it
    EXPECT_EQ(p, pool + 12);
    EXPECT_EQ(Word(c.deadAt), 12);
    EXPECT_EQ(Word(c.deadAt + 4), -1);
    EXPECT_EQ(Word(c.deadAt + 8), c.deadLength);
    EXPECT_EQ(Take(), std::string(fill, 'b'));
    EXPECT_EQ(ch.GetTraffic().offset, c.deadAt);
    EXPECT_EQ(ch.GetTraffic().length, c.deadLength + 32);
    EXPECT_EQ(Take(), std::string(20, 'c'));
    EXPECT_EQ(ch.GetTraffic().offset, 32);
    EXPECT_EQ(ch.GetTraffic().length, 0);
  }
}

TEST_F(Channel, WrapsOverShortTailFilledWith33) {
  Send(108, 'a');  // block of 120 at 0
  EXPECT_EQ(Word(8), 120);
  EXPECT_EQ(Take(), std::string(108, 'a'));
  ASSERT_EQ(ch.GetTraffic().offset, 120);
  char* p = Send(4, 'z');  // an 8-byte tail: filled with 0x33, no header
  EXPECT_EQ(p, pool + 12);
  for (int i = 120; i < 128; ++i) EXPECT_EQ(static_cast<u8>(pool[i]), 0x33) << i;
  EXPECT_EQ(ch.GetTraffic().length, 8 + 16);
  EXPECT_EQ(Take(), "zzzz");
  EXPECT_EQ(ch.GetTraffic().offset, 16);
  EXPECT_EQ(ch.GetTraffic().length, 0);
}

TEST_F(Channel, RefusesAMessageThatCanNeverFit) {
  static std::string reported;
  reported.clear();
  Platform::SetReportSink([](const char* text) { reported += text; });
  EXPECT_EQ(ch.Acquire(kSize, 4), nullptr);
  EXPECT_EQ(ch.Acquire(-1, 4), nullptr);
  Platform::SetReportSink(nullptr);
  EXPECT_NE(reported.find("can never fit a ring of 128 bytes"), std::string::npos) << reported;
  EXPECT_EQ(ch.GetTraffic().length, 0);
  // The largest message that fits does.
  int largest = kSize - 19;
  EXPECT_LE(CommChannel::SpaceNeeded(largest, 4), kSize);
  EXPECT_NE(Send(largest, 'x'), nullptr);
  EXPECT_EQ(Take(), std::string(largest, 'x'));
}

// --- Command channel: two threads --------------------------------------------------

// Message i: a 4-byte sequence number, then bytes (i + k) & 0xFF.
int MessageSize(int i) { return 4 + (i * 37) % 140; }
int MessageAlign(int i) { return 4 << (i % 3); }

TEST_F(Channel, ProducerAndConsumerThreadsShareASmallRing) {
  static char ring[256];
  ch.SetPool(ring, sizeof ring);
  constexpr int kCount = 3000;
  Job producer([&] {
    for (int i = 0; i < kCount; ++i) {
      int n = MessageSize(i);
      u8* p = static_cast<u8*>(ch.Acquire(n, MessageAlign(i)));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % MessageAlign(i), 0u);
      Platform::StoreBE<s32>(p, i);
      for (int k = 4; k < n; ++k) p[k] = static_cast<u8>(i + k);
      ch.Commit();
    }
  });
  Thread t;
  ASSERT_TRUE(t.Create("Producer", 0, 0, 0, 0, System::TP_NORMAL));
  t.Start(&producer);

  int bad = 0;
  for (int i = 0; i < kCount; ++i) {
    int n = 0;
    u8* p = static_cast<u8*>(ch.Receive(&n, true));
    if (!p) {
      --i;  // a wake-up that found nothing: ask again
      continue;
    }
    if (n != MessageSize(i) || Platform::LoadBE<s32>(p) != i) ++bad;
    for (int k = 4; k < n; ++k)
      if (p[k] != static_cast<u8>(i + k)) ++bad;
    ch.Acknowledge();
    if (i % 200 == 0) WaitUntilBlocked(t.GetOSThread());  // let the ring fill: the producer waits for room
  }
  t.WaitForStop();
  t.Destroy();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ch.GetTraffic().length, 0);
}

// A ring emptied with its read position in the middle, and a message too
// large for either side of it: the producer writes the tail as dead space
// and waits; the room appears only when the consumer steps over that dead
// space, which must wake the producer.
TEST_F(Channel, ProducerWaitingForRoomBehindDeadSpaceIsWoken) {
  for (bool consumerWaits : {true, false}) {
    SCOPED_TRACE(consumerWaits ? "consumer waits" : "consumer polls");
    ch.SetPool(pool, kSize);
    Send(40, 'a');  // 0 .. 52
    EXPECT_EQ(Take(), std::string(40, 'a'));
    ASSERT_EQ(ch.GetTraffic().offset, 52);
    ASSERT_GT(CommChannel::SpaceNeeded(80, 4), 128 - 52);
    ASSERT_GT(CommChannel::SpaceNeeded(80, 4), 52);

    std::atomic<bool> sent{false};
    Job producer([&] {
      Send(80, 'p');
      sent = true;
    });
    Thread t;
    ASSERT_TRUE(t.Create("Producer", 0, 0, 0, 0, System::TP_NORMAL));
    std::string got;
    if (consumerWaits) {
      t.Start(&producer);
      int n = 0;
      char* p = nullptr;
      while (!p) p = static_cast<char*>(ch.Receive(&n, true));
      got.assign(p, static_cast<size_t>(n));
      ch.Acknowledge();
    } else {
      t.Start(&producer);
      ASSERT_TRUE(WaitUntilBlocked(t.GetOSThread()));  // the producer waits for room
      EXPECT_GT(ch.GetTraffic().length, 0);            // behind the dead tail it wrote
      EXPECT_FALSE(sent.load());
      while (got.empty() || got == "<none>") got = Take();
    }
    t.WaitForStop();
    t.Destroy();
    EXPECT_EQ(got, std::string(80, 'p'));
    EXPECT_TRUE(sent.load());
  }
}

}  // namespace
