/*
 * Wraps the OS mutex, condition and thread calls into a nesting lock, an auto-reset event and a
 * thread object, and builds a blocking message ring from the first two. A thread runs its Runnable
 * between the module events for thread start and stop, then signals whoever waits for it. In the
 * ring, the producer reserves a block, fills it and commits it, and the consumer reads it in place
 * and acknowledges it. Both sides share the read offset and used length under one lock, and each
 * sleeps on its own event when it cannot go on.
 */
#include "Engine/System/Multithread.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Module.h"
#include "Platform/BigEndian.h"

#include <cstring>

namespace System {

// --- CriticalSection ---------------------------------------------------------------

void CriticalSection::Create() {
  OSInitMutex(&mutex);
  refcount = 0;
  owner = nullptr;
}

// The count and owner are changed only while the mutex is held, so they need no protection of
// their own.
void CriticalSection::Enter() {
  OSLockMutex(&mutex);
  ++refcount;
  owner = mutex.thread;  // the calling thread, which holds the mutex now
}

// The bookkeeping comes before the unlock; afterwards another thread may already have entered and
// set itself as owner. After two Enter calls the first Exit leaves the count at 1 and the owner in
// place.
void CriticalSection::Exit() {
  if (--refcount == 0) owner = nullptr;
  OSUnlockMutex(&mutex);
}

// --- SyncEvent -----------------------------------------------------------------------

void SyncEvent::Create() {
  OSInitCond(&cond);
  OSInitMutex(&mutex);
  signalled = false;
}

// The flag, not the wake-up, decides when to return, so a Signal made before Wait is not lost and
// a stray wake-up just sleeps again. Several signals without a Wait between them count as one.
void SyncEvent::Wait() {
  OSLockMutex(&mutex);
  while (!signalled) OSWaitCond(&cond, &mutex);
  signalled = false;
  OSUnlockMutex(&mutex);
}

void SyncEvent::Signal() {
  OSLockMutex(&mutex);
  signalled = true;
  OSSignalCond(&cond);
  OSUnlockMutex(&mutex);
}

// --- Thread --------------------------------------------------------------------------

namespace {
constexpr int kConsolePriorities[MAX_TP] = {31, 26, 21, 16, 11, 6, 0};
}

// TP_NORMAL (3) gives 16, for example. Thread::Create relies on the -1 to turn down a bad
// priority.
int ConsolePriority(ThreadPriority priority) {
  return (priority >= TP_IDLE && priority < MAX_TP) ? kConsolePriorities[priority] : -1;
}

Thread::Thread() { createSync.Create(); }

Thread::~Thread() {
  if (id) Destroy();
}

bool Thread::Create(const char* threadName, int stackSize, int extraSize, int, int, ThreadPriority enginePriority) {
  CriticalSection::Sentry lock(createSync);
  if (id) {
    OSReport("Thread::Create: thread \"%s\" exists already\n", name ? name : "");
    return false;
  }
  int consolePriority = ConsolePriority(enginePriority);
  if (consolePriority < 0 || stackSize < 0) {
    OSReport("Thread::Create: thread \"%s\": invalid priority %d or stack size %d\n", threadName ? threadName : "",
             static_cast<int>(enginePriority), stackSize);
    return false;
  }

  // The name is kept as a pointer, not copied, so the caller's string must outlive the thread.
  runee = nullptr;
  name = threadName;
  extraStackSize = extraSize;
  stopEvent.Create();

  startStackSize = stackSize ? static_cast<u32>(stackSize) : kDefaultStackSize;
  // Scales the console size and rounds up to 16 bytes: 0x8000 * 8 = 0x40000, already a multiple of
  // 16.
  u32 hostSize = (startStackSize * kHostStackScale + 15u) & ~15u;
  stackBase = Memory::AllocGlobalHeap(hostSize, Memory::GlobalHeap, 16, eMemMgrTag_System, false);
  priority = consolePriority;

  id = new (Memory::GlobalHeap, eMemMgrTag_System) OSThread{};
  // The OS takes the top of the stack, as it grows downwards, hence stackBase + hostSize. On
  // refusal both allocations are undone, so id stays null and Create can be tried again.
  if (!OSCreateThread(id, RunCallback, this, static_cast<u8*>(stackBase) + hostSize, hostSize, priority, 0)) {
    OSReport("Thread::Create: the OS refused thread \"%s\"\n", name ? name : "");
    Memory::Delete(Memory::GlobalHeap, id);
    Memory::FreeGlobalHeap(stackBase, Memory::GlobalHeap);
    id = nullptr;
    stackBase = nullptr;
    return false;
  }
  id->name = name;
  return true;
}

// runee has to be set before the resume, as the new thread reads it in RunCallback. With a null
// run the thread still raises its start and stop events.
void Thread::Start(Runnable* run) {
  CriticalSection::Sentry lock(createSync);
  if (!id) return;
  runee = run;
  OSResumeThread(id);
}

void Thread::WaitForStop() { stopEvent.Wait(); }

void Thread::Destroy() {
  OSThread* thread;
  {
    CriticalSection::Sentry lock(createSync);
    name = nullptr;
    thread = id;
  }
  if (!thread) return;
  // Joined outside the lock: a thread still running takes it in RunningStop.
  OSJoinThread(thread, nullptr);
  CriticalSection::Sentry lock(createSync);
  Memory::Delete(Memory::GlobalHeap, id);
  Memory::FreeGlobalHeap(stackBase, Memory::GlobalHeap);
  id = nullptr;
  stackBase = nullptr;
  runee = nullptr;
}

void* Thread::RunCallback(void* arg) {
  Thread* self = static_cast<Thread*>(arg);
  self->RunningStart();
  if (self->runee) self->runee->Run();
  self->RunningStop();
  return nullptr;
}

// The scratch stack is set up first, so that ThreadStart handlers can already use it; RunningStop
// takes the two down in reverse.
void Thread::RunningStart() {
  Memory::CreateThreadStack(extraStackSize);
  ModuleManager::ThreadStart();
}

// The stop signal comes last, when the handlers have run and the scratch stack is gone. The lock
// held here also makes a concurrent Destroy wait.
void Thread::RunningStop() {
  CriticalSection::Sentry lock(createSync);
  ModuleManager::ThreadStop();
  Memory::DestroyThreadStack();
  runee = nullptr;
  stopEvent.Signal();
}

// --- CommChannel ---------------------------------------------------------------------

namespace {
// Header fields, big-endian 32-bit.
constexpr int kDataOffset = 0;
constexpr int kSizeSender = 4;
constexpr int kSizeActual = 8;

inline s32 Field(const char* block, int field) { return Platform::LoadBE<s32>(block + field); }
inline void SetField(char* block, int field, s32 v) { Platform::StoreBE<s32>(block + field, v); }
}  // namespace

// Upper bound for header, alignment gap, data and rounding to 4. For 10 bytes at alignment 4 it
// gives (10 + 4 + 15) & ~3 = 28, while the block itself takes 24.
int CommChannel::SpaceNeeded(int amountUser, int alignment) {
  if (alignment < 4) alignment = 4;
  return (amountUser + alignment + 15) & ~3;
}

void CommChannel::Init(int options) {
  flagOptions = options;
  waitSendSize = 0;
  waitReceive = false;
  sizePending = -1;
  cs.Create();
  trafficSent.Create();
  lessTraffic.Create();
}

// Takes no lock and empties the ring, so it belongs before either side starts using the channel.
void CommChannel::SetPool(char* pool, int size) {
  poolInfo = PoolInfo{pool, size};
  traffic = Traffic{0, 0};
}

// Dead bytes count as used until the consumer steps over them, which keeps offset + length
// pointing at the next write position.
void CommChannel::WriteDeadSpace(int position, int length) {
  char* at = poolInfo.pool + position;
  if (length >= kHeaderSize) {
    SetField(at, kDataOffset, kHeaderSize);
    SetField(at, kSizeSender, -1);
    SetField(at, kSizeActual, length);
  } else {
    std::memset(at, kDeadFill, static_cast<size_t>(length));
  }
  traffic.length += length;
}

void CommChannel::WakeProducer() {
  if (waitSendSize > 0) lessTraffic.Signal();
}

void* CommChannel::Acquire(int amountUser, int alignment) {
  if (alignment < 4) alignment = 4;
  if (amountUser < 0 || (alignment & (alignment - 1)) != 0) {
    OSReport("CommChannel::Acquire: refused a message of %d bytes at alignment %d\n", amountUser, alignment);
    return nullptr;
  }
  const int needed = SpaceNeeded(amountUser, alignment);
  if (needed > poolInfo.size) {
    OSReport("CommChannel::Acquire: a message of %d bytes (%d with header and alignment) can never fit a ring of %d bytes; refused\n",
             amountUser, needed, poolInfo.size);
    return nullptr;
  }

  // Finds a contiguous free stretch. If the used part wraps, as with size 1024, offset 600 and
  // length 500, writing goes on at 1100 - 1024 = 76 with 524 bytes free up to the read offset. If
  // it does not wrap and the tail is too short, the tail becomes dead space and the search moves
  // to the start.
  cs.Enter();
  int write;
  for (;;) {
    write = traffic.offset + traffic.length;
    int space;
    if (write >= poolInfo.size) {
      write -= poolInfo.size;
      space = poolInfo.size - traffic.length;
    } else {
      space = poolInfo.size - write;
      if (space < needed) {
        WriteDeadSpace(write, space);
        write = 0;
        space = traffic.offset;
      }
    }
    if (space >= needed) break;
    // Room appears when the consumer acknowledges a block or steps over dead
    // space; a consumer asleep on an empty ring is woken to do the latter.
    if (waitReceive && traffic.length > 0) {
      waitReceive = false;
      trafficSent.Signal();
    }
    // Set before the lock is released, so the consumer knows to signal. A signal that arrives
    // before the Wait is kept by the event, and the loop then measures the space again.
    waitSendSize = needed;
    cs.Exit();
    lessTraffic.Wait();
    cs.Enter();
    waitSendSize = -1;
  }

  char* block = poolInfo.pool + write;
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  std::uintptr_t data = (start + kHeaderSize + static_cast<std::uintptr_t>(alignment) - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
  s32 dataOffset = static_cast<s32>(data - start);
  s32 sizeActual = (dataOffset + amountUser + 3) & ~3;
  SetField(block, kDataOffset, dataOffset);
  SetField(block, kSizeSender, amountUser);
  SetField(block, kSizeActual, sizeActual);
  // The block is not yet part of traffic, so the consumer cannot see it while it is being filled;
  // Commit adds this size.
  sizePending = sizeActual;
  cs.Exit();
  return block + dataOffset;
}

void CommChannel::Commit() {
  if (sizePending < 1) return;
  CriticalSection::Sentry lock(cs);
  traffic.length += sizePending;
  sizePending = -1;
  if (waitReceive) {
    waitReceive = false;
    trafficSent.Signal();
  }
}

void* CommChannel::Receive(int* amount, bool waitForMessage) {
  *amount = 0;
  cs.Enter();
  for (;;) {
    if (traffic.length < 1) {
      if (!waitForMessage) {
        cs.Exit();
        return nullptr;
      }
      waitReceive = true;
      cs.Exit();
      trafficSent.Wait();
      cs.Enter();
      // A wake-up that finds the ring still empty ends the call with null, even though the caller
      // asked to wait.
      if (traffic.length < 1) {
        cs.Exit();
        return nullptr;
      }
    }
    // A tail of 12 bytes or fewer never holds a block.
    int tail = poolInfo.size - traffic.offset;
    if (tail <= kHeaderSize) {
      traffic.length -= tail;
      traffic.offset = 0;
      WakeProducer();
      continue;
    }
    char* block = poolInfo.pool + traffic.offset;
    // A negative sender size marks dead space, which runs to the end of the ring, so stepping over
    // it brings the offset back to 0.
    if (Field(block, kSizeSender) < 0) {
      s32 dead = Field(block, kSizeActual);
      traffic.length -= dead;
      traffic.offset += dead;
      if (traffic.offset >= poolInfo.size) traffic.offset -= poolInfo.size;
      WakeProducer();
      continue;
    }
    // The header can be read after the lock is released, because the block stays counted in
    // traffic until Acknowledge and the producer does not write there.
    cs.Exit();
    *amount = Field(block, kSizeSender);
    return block + Field(block, kDataOffset);
  }
}

// Frees the block at the read offset, the one Receive last returned, so the message must not be
// used afterwards.
void CommChannel::Acknowledge() {
  CriticalSection::Sentry lock(cs);
  if (traffic.length < 1) return;
  s32 size = Field(poolInfo.pool + traffic.offset, kSizeActual);
  traffic.offset += size;
  if (traffic.offset >= poolInfo.size) traffic.offset -= poolInfo.size;
  traffic.length -= size;
  WakeProducer();
}

}  // namespace System
