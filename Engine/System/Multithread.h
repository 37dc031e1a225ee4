// Engine threading primitives: a recursive lock, an auto-reset event, engine
// threads and a one-producer, one-consumer message ring.
//
//   System::CriticalSection cs;  cs.Create();
//   { System::CriticalSection::Sentry lock(cs); ... }   // recursive
//
//   System::SyncEvent ev;  ev.Create();
//   ev.Signal();   // one signal releases one Wait, kept until someone waits
//
//   struct Worker : System::Thread::Runnable { void Run() override { ... } } worker;
//   System::Thread t;
//   t.Create("Worker", 0, 0, 0, 0, System::TP_NORMAL);   // 32 KB (console size), no scratch stack
//   t.Start(&worker);  ...  t.WaitForStop();  t.Destroy();
//
//   System::CommChannel ch;  ch.Init(1);  ch.SetPool(buffer, 1024);
//   producer:  Msg* m = static_cast<Msg*>(ch.Acquire(sizeof(Msg), alignof(Msg)));  fill m;  ch.Commit();
//   consumer:  int n;  if (void* p = ch.Receive(&n, true)) { handle p, n bytes;  ch.Acknowledge(); }
#pragma once

#include "Platform/OS/OS.h"

namespace System {

// Recursive lock with a nesting count and the owning thread. A default-built
// lock does nothing until Create; this lets locks that static initialisers
// use be constant-initialised.
class CriticalSection {
 public:
  constexpr CriticalSection() : mutex{}, refcount(0), owner(nullptr) {}
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Create();
  void Enter();
  void Exit();

  bool IsCreated() const { return mutex.initialised != 0; }
  int GetRefCount() const { return refcount; }
  OSThread* GetOwner() const { return owner; }

  class Sentry {
   public:
    explicit Sentry(CriticalSection& cs) : device(cs) { device.Enter(); }
    ~Sentry() { device.Exit(); }
    Sentry(const Sentry&) = delete;
    Sentry& operator=(const Sentry&) = delete;

   private:
    CriticalSection& device;
  };

 private:
  OSMutex mutex;
  int refcount;
  OSThread* owner;
};

// Auto-reset event: Signal releases one Wait; a signal with no waiter is
// kept until the next Wait. Does nothing useful until Create.
class SyncEvent {
 public:
  constexpr SyncEvent() : cond{}, mutex{}, signalled(false) {}
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Create();
  void Wait();
  void Signal();

  bool IsSignalled() const { return signalled; }

 private:
  OSCond cond;
  OSMutex mutex;
  bool signalled;
};

// Engine thread priorities; each maps to a console priority (0 the most
// urgent, 31 the least): 31, 26, 21, 16, 11, 6, 0.
enum ThreadPriority {
  TP_INVALID = -1,
  TP_IDLE = 0,
  TP_LOWEST = 1,
  TP_BELOW_NORMAL = 2,
  TP_NORMAL = 3,
  TP_ABOVE_NORMAL = 4,
  TP_HIGHEST = 5,
  TP_REALTIME = 6,
  MAX_TP = 7,
};

// The console priority of an engine priority; -1 for one out of range.
int ConsolePriority(ThreadPriority priority);

// An engine thread. It is created suspended, runs its Runnable once when
// started, between the modules' ThreadStart and ThreadStop events (raised on
// the thread itself), with a scratch stack of its own when asked for, and
// signals its stop event when the Runnable returns. Destroy joins it and
// frees its stack.
class Thread {
 public:
  class Runnable {
   public:
    virtual ~Runnable() = default;
    virtual void Run() = 0;
  };

  // Default stack size (the console's figure); see kHostStackScale.
  static constexpr u32 kDefaultStackSize = 0x8000;
  // The host runs a thread's code with 8-byte pointers and calls into the
  // host's C library on the same stack, so the stack allocated for a thread
  // is its console size times this factor (32 KB becomes 256 KB).
  static constexpr u32 kHostStackScale = 8;

  Thread();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // stackSize 0 means kDefaultStackSize; extraStackSize is the scratch
  // stack's size (0: none). The two unnamed integers are not used. Returns
  // false, with a report, for an invalid priority, a thread already created,
  // or a thread the OS refused.
  bool Create(const char* name, int stackSize, int extraStackSize, int, int, ThreadPriority priority);
  void Start(Runnable* runee);
  void WaitForStop();
  void Destroy();

  static void* RunCallback(void* arg);
  void RunningStart();
  void RunningStop();

  bool IsCreated() const { return id != nullptr; }
  OSThread* GetOSThread() const { return id; }
  const char* GetName() const { return name; }
  int GetPriority() const { return priority; }
  u32 GetStackSize() const { return startStackSize; }
  int GetExtraStackSize() const { return extraStackSize; }

 private:
  s32 priority = 0;           // console priority
  void* stackBase = nullptr;  // the allocated stack (lowest address)
  u32 startStackSize = 0;     // console stack size; the allocation is kHostStackScale times it
  OSThread* id = nullptr;
  Runnable* runee = nullptr;
  const char* name = nullptr;
  SyncEvent stopEvent;
  s32 extraStackSize = 0;
  CriticalSection createSync;
};

// One-producer, one-consumer ring of variable-size messages in a buffer the
// owner supplies. Every block starts on a 4-byte boundary with a 12-byte
// big-endian header {dataOffset, sizeSender, sizeActual} followed by the user
// data at dataOffset. A block that does not fit at the end of the ring goes
// to its start; the tail becomes dead space (a header with sizeSender -1 when
// 12 bytes or more, else bytes of 0x33).
//
// The producer blocks in Acquire while the ring is too full; a message that
// can never fit the ring is refused with a report (null). The consumer
// blocks in Receive only when it asks to wait. Between Acquire and Commit
// there is at most one block, between Receive and Acknowledge one message.
class CommChannel {
 public:
  struct PoolInfo {
    char* pool;
    s32 size;
  };
  struct Traffic {
    s32 offset;  // read position of the oldest unacknowledged block
    s32 length;  // bytes in use from there, dead space included
  };

  static constexpr int kHeaderSize = 12;
  static constexpr u8 kDeadFill = 0x33;

  CommChannel() = default;
  CommChannel(const CommChannel&) = delete;
  CommChannel& operator=(const CommChannel&) = delete;

  void Init(int flagOptions);
  void SetPool(char* pool, int size);

  // Producer. The user data starts on a multiple of alignment (a power of
  // two, at least 4); records with 8-byte members pass their own alignment.
  void* Acquire(int amountUser, int alignment = 4);
  void Commit();

  // Consumer. amount receives the message's size (0 when there is none).
  void* Receive(int* amount, bool waitForMessage);
  void Acknowledge();

  // The bytes a message of amountUser bytes needs free in the ring.
  static int SpaceNeeded(int amountUser, int alignment);

  const PoolInfo& GetPoolInfo() const { return poolInfo; }
  const Traffic& GetTraffic() const { return traffic; }

 private:
  void WriteDeadSpace(int position, int length);
  void WakeProducer();

  PoolInfo poolInfo{nullptr, 0};
  Traffic traffic{0, 0};
  s32 sizePending = -1;
  s32 flagOptions = 0;
  CriticalSection cs;
  s32 waitSendSize = -1;
  bool waitReceive = false;
  SyncEvent trafficSent;
  SyncEvent lessTraffic;
};

}  // namespace System
