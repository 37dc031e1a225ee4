// Created threads: each is a host thread on the stack its creator gives,
// held at a start gate while suspended. A detached thread runs on a host
// stack of its own: the host's end of the thread comes after it reports its
// end, when its creator may already have taken its stack back.
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSInternal.h"

#include "Platform/Host/HostCores.h"
#include "Platform/Host/HostLock.h"
#include "Platform/Host/Runnable.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>

struct OSThreadHost {
  pthread_t thread;
  std::mutex lock;               // guards the fields below and the record's state and suspend count
  std::condition_variable gate;  // signalled when the thread may start (or is cancelled)
  std::condition_variable seen;  // signalled when the host thread reaches or passes the gate
  bool released;   // the suspend count reached 0
  bool cancelled;  // joined before it ever ran
  bool held;       // the host thread waits at the gate
  bool passed;     // the host thread went through the gate
  OSThreadStartFunction func;
  void* param;
  void* val;  // the start function's result
};

namespace {

thread_local s64 tYields = 0;
std::atomic<s64> gYields{0};

// Guards the record of a detached thread while it ends: its host side goes
// away with it, so the record's state and host are changed and read under
// this lock instead.
std::mutex gDetachedLock;

// The attributes are set before the host thread starts and never change, so
// they can be read without a lock.
bool IsDetached(const OSThread* t) { return (t->attr & OS_THREAD_ATTR_DETACH) != 0; }

void* HostEntry(void* arg) {
  Platform::ThreadStarts();
  OSThread* t = static_cast<OSThread*>(arg);
  OSThreadHost* h = t->host;

  h->lock.lock();
  while (!h->released && !h->cancelled) {
    h->held = true;
    h->seen.notify_all();
    Platform::WaitHeld(h->gate, h->lock);
  }
  h->held = false;
  h->passed = true;
  h->seen.notify_all();
  bool run = !h->cancelled;
  if (run) {
    if (IsDetached(t)) gDetachedLock.lock();
    t->state = OS_THREAD_STATE_RUNNING;
    if (IsDetached(t)) gDetachedLock.unlock();
  }
  h->lock.unlock();

  if (run) {
    Platform::OSInternal::SetCurrentThread(t);
    void* val = h->func(h->param);
    h->lock.lock();
    h->val = val;
    h->lock.unlock();
  }

  if (IsDetached(t)) {
    // Its end is the last touch of the record, which the creator may reuse
    // from then on (the host side's release still locks as this thread).
    gDetachedLock.lock();
    t->host = nullptr;
    gDetachedLock.unlock();
    delete h;
    Platform::OSInternal::SetCurrentThread(nullptr);
    gDetachedLock.lock();
    t->state = OS_THREAD_STATE_EXITED;
    gDetachedLock.unlock();
    Platform::ThreadEnds();
    return nullptr;
  }
  h->lock.lock();
  t->state = OS_THREAD_STATE_MORIBUND;
  h->lock.unlock();
  Platform::OSInternal::SetCurrentThread(nullptr);
  Platform::ThreadEnds();
  return nullptr;
}

bool StackIntact(const OSThread* t) {
  u32 magic;
  std::memcpy(&magic, t->stackEnd, sizeof magic);
  return magic == OS_THREAD_STACK_MAGIC;
}

}  // namespace

namespace Platform {

bool WaitUntilHeldAtStartGate(OSThread* thread) {
  OSThreadHost* h = thread ? thread->host : nullptr;
  if (!h) return false;
  std::unique_lock<std::mutex> l(h->lock);
  Platform::Blocked waiting;
  h->seen.wait(l, [h] { return h->held || h->passed; });
  return h->held;
}

}  // namespace Platform

extern "C" {

BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stack, u32 stackSize,
                    OSPriority priority, u16 attr) {
  if (!thread || !func || !stack) return FALSE;
  if (priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return FALSE;
  if (stackSize < OS_HOST_STACK_MIN) {
    OSReport("OSCreateThread: a stack of %u bytes is too small for a host thread (at least %u)\n", stackSize,
             OS_HOST_STACK_MIN);
    return FALSE;
  }
  u8* top = static_cast<u8*>(stack);
  u8* end = top - stackSize;

  thread->state = OS_THREAD_STATE_READY;
  thread->attr = attr;
  thread->suspend = 1;
  thread->priority = thread->base = priority;
  thread->stackBase = top;
  thread->stackEnd = end;
  thread->stackSize = stackSize;
  thread->specific[0] = thread->specific[1] = nullptr;
  const u32 magic = OS_THREAD_STACK_MAGIC;
  std::memcpy(end, &magic, sizeof magic);

  OSThreadHost* h = new OSThreadHost;
  h->released = h->cancelled = h->held = h->passed = false;
  h->func = func;
  h->param = param;
  h->val = nullptr;
  thread->host = h;

  pthread_attr_t a;
  pthread_attr_init(&a);
  int rc = IsDetached(thread) ? pthread_attr_setstacksize(&a, stackSize) : pthread_attr_setstack(&a, end, stackSize);
  if (rc == 0) rc = pthread_create(&h->thread, &a, HostEntry, thread);
  pthread_attr_destroy(&a);
  if (rc != 0) {
    OSReport("OSCreateThread: the host refused the thread (%s)\n", std::strerror(rc));
    thread->host = nullptr;
    thread->state = OS_THREAD_STATE_EXITED;
    delete h;
    return FALSE;
  }
  if (IsDetached(thread)) pthread_detach(h->thread);
  return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
  OSThreadHost* h = thread->host;
  if (!h) return thread->suspend;
  h->lock.lock();
  s32 prev = thread->suspend;
  if (prev > 0 && --thread->suspend == 0) {
    h->released = true;
    h->gate.notify_one();
  }
  h->lock.unlock();
  return prev;
}

BOOL OSJoinThread(OSThread* thread, void** val) {
  // A detached thread may be ending right now: its host side is not read.
  if (IsDetached(thread) || thread == OSGetCurrentThread()) return FALSE;
  OSThreadHost* h = thread->host;
  if (!h) return FALSE;

  h->lock.lock();
  if (!h->released) {
    h->cancelled = true;
    h->gate.notify_one();
  }
  h->lock.unlock();
  {
    Platform::Blocked waiting;
    pthread_join(h->thread, nullptr);
  }

  thread->host = nullptr;
  thread->state = OS_THREAD_STATE_EXITED;
  void* result = h->val;
  delete h;
  if (!StackIntact(thread))
    OSPanic(__FILE__, __LINE__, "thread %s ran past the end of its %u-byte stack", thread->name ? thread->name : "(unnamed)",
            thread->stackSize);
  if (val) *val = result;
  return TRUE;
}

BOOL OSIsThreadTerminated(OSThread* thread) {
  if (IsDetached(thread)) {
    std::lock_guard<std::mutex> hold(gDetachedLock);
    return __atomic_load_n(&thread->state, __ATOMIC_ACQUIRE) == OS_THREAD_STATE_EXITED;
  }
  OSThreadHost* h = thread->host;
  if (!h) return thread->state == OS_THREAD_STATE_EXITED || thread->state == OS_THREAD_STATE_MORIBUND;
  h->lock.lock();
  BOOL done = thread->state == OS_THREAD_STATE_MORIBUND;
  h->lock.unlock();
  return done;
}

// A yield lets the program's other ready threads run. On the host they run
// on cores of their own while there are no more of them than cores: the
// processor is handed on (to them, or to other processes) only when they
// are more.
void OSYieldThread(void) {
  ++tYields;
  gYields.fetch_add(1, std::memory_order_relaxed);
  static const int cores = Platform::UsableCores();
  if (Platform::RunnableThreads() > cores) sched_yield();
}

void OSSleepTicks(OSTime ticks) {
  if (ticks <= 0) return;
  const s64 ns = Platform::OSInternal::TicksToNanoseconds(ticks);
  timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  Platform::Blocked sleeping;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

OSPriority OSGetThreadPriority(OSThread* thread) { return thread->priority; }

BOOL OSSetThreadPriority(OSThread* thread, OSPriority priority) {
  if (priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return FALSE;
  thread->priority = thread->base = priority;
  return TRUE;
}

}  // extern "C"

namespace Platform {
s64 YieldCountOfThisThread() { return tYields; }
s64 YieldCountOfAllThreads() { return gYields.load(std::memory_order_relaxed); }
}  // namespace Platform
