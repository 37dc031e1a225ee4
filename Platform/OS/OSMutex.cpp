// Recursive mutexes and conditions: the owner and the nesting count are kept
// in the console's record, the host lock in its opaque storage.
#include "Platform/OS/OS.h"
#include "Platform/OS/OSInternal.h"

#include "Platform/Host/HostLock.h"

#include <new>

namespace {

static_assert(sizeof(std::mutex) <= sizeof(OSMutex::host) && alignof(std::mutex) <= 8);
static_assert(sizeof(std::condition_variable) <= sizeof(OSCond::host) && alignof(std::condition_variable) <= 8);

std::mutex& HostOf(OSMutex* m) { return *std::launder(reinterpret_cast<std::mutex*>(m->host)); }
std::condition_variable& HostOf(OSCond* c) { return *std::launder(reinterpret_cast<std::condition_variable*>(c->host)); }

// Other threads read the owner to see whether they hold the mutex; only the
// owner writes it, so a thread sees itself there only when it is the owner.
OSThread* Owner(const OSMutex* m) { return __atomic_load_n(&m->thread, __ATOMIC_RELAXED); }
void SetOwner(OSMutex* m, OSThread* t) { __atomic_store_n(&m->thread, t, __ATOMIC_RELAXED); }

// A thread blocked on a mutex or a condition is in the waiting state, as on
// the console (tests use it as a handshake).
void SetState(OSThread* t, u16 state) { __atomic_store_n(&t->state, state, __ATOMIC_RELEASE); }

}  // namespace

extern "C" {

void OSInitMutex(OSMutex* mutex) {
  new (mutex->host) std::mutex;
  SetOwner(mutex, nullptr);
  mutex->count = 0;
  mutex->initialised = 1;
}

void OSLockMutex(OSMutex* mutex) {
  if (!mutex->initialised) OSPanic(__FILE__, __LINE__, "OSLockMutex: mutex %p not initialised", static_cast<void*>(mutex));
  OSThread* self = OSGetCurrentThread();
  if (Owner(mutex) != self) {
    if (!HostOf(mutex).try_lock()) {
      SetState(self, OS_THREAD_STATE_WAITING);
      {
        Platform::Blocked waiting;
        HostOf(mutex).lock();
      }
      SetState(self, OS_THREAD_STATE_RUNNING);
    }
    SetOwner(mutex, self);
  }
  ++mutex->count;
}

void OSUnlockMutex(OSMutex* mutex) {
  OSThread* self = OSGetCurrentThread();
  if (Owner(mutex) != self || mutex->count <= 0) return;  // not the owner: the console ignores it
  if (--mutex->count > 0) return;
  SetOwner(mutex, nullptr);
  HostOf(mutex).unlock();
}

BOOL OSTryLockMutex(OSMutex* mutex) {
  if (!mutex->initialised) return FALSE;
  OSThread* self = OSGetCurrentThread();
  if (Owner(mutex) != self) {
    if (!HostOf(mutex).try_lock()) return FALSE;
    SetOwner(mutex, self);
  }
  ++mutex->count;
  return TRUE;
}

}  // extern "C"

// --- Conditions ----------------------------------------------------------------

namespace {

// Waits on the condition with the mutex released however often its owner
// locked it, and takes it back with the same count; wait(host cond, host
// mutex) does the waiting and answers whether a signal ended it.
template <typename Wait>
bool WaitReleased(OSCond* cond, OSMutex* mutex, const char* call, Wait wait) {
  OSThread* self = OSGetCurrentThread();
  if (!cond->initialised) OSPanic(__FILE__, __LINE__, "%s: condition %p not initialised", call, static_cast<void*>(cond));
  if (Owner(mutex) != self || mutex->count <= 0)
    OSPanic(__FILE__, __LINE__, "%s: mutex %p is not held by the waiting thread", call, static_cast<void*>(mutex));
  const s32 count = mutex->count;
  mutex->count = 0;
  SetOwner(mutex, nullptr);
  SetState(self, OS_THREAD_STATE_WAITING);
  const bool signalled = wait(HostOf(cond), HostOf(mutex));
  SetState(self, OS_THREAD_STATE_RUNNING);
  SetOwner(mutex, self);
  mutex->count = count;
  return signalled;
}

}  // namespace

extern "C" {

void OSInitCond(OSCond* cond) {
  new (cond->host) std::condition_variable;
  cond->initialised = 1;
}

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
  WaitReleased(cond, mutex, "OSWaitCond", [](std::condition_variable& c, std::mutex& m) {
    Platform::WaitHeld(c, m);
    return true;
  });
}

BOOL OSWaitCondTimeout(OSCond* cond, OSMutex* mutex, OSTime timeout) {
  const std::chrono::nanoseconds ns(Platform::OSInternal::TicksToNanoseconds(timeout));
  return WaitReleased(cond, mutex, "OSWaitCondTimeout",
                      [ns](std::condition_variable& c, std::mutex& m) { return Platform::WaitHeldFor(c, m, ns); })
             ? TRUE
             : FALSE;
}

void OSSignalCond(OSCond* cond) {
  if (cond->initialised) HostOf(cond).notify_all();
}

}  // extern "C"
