// Recursive mutexes and conditions: the owner and the nesting count are kept
// in the console's record, the host lock in its opaque storage.
#include "Platform/OS/OS.h"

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
      HostOf(mutex).lock();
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

extern "C" {

void OSInitCond(OSCond* cond) {
  new (cond->host) std::condition_variable;
  cond->initialised = 1;
}

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
  OSThread* self = OSGetCurrentThread();
  if (!cond->initialised) OSPanic(__FILE__, __LINE__, "OSWaitCond: condition %p not initialised", static_cast<void*>(cond));
  if (Owner(mutex) != self || mutex->count <= 0)
    OSPanic(__FILE__, __LINE__, "OSWaitCond: mutex %p is not held by the waiting thread", static_cast<void*>(mutex));
  // The wait releases the mutex however often its owner locked it, and takes
  // it back with the same count.
  const s32 count = mutex->count;
  mutex->count = 0;
  SetOwner(mutex, nullptr);
  SetState(self, OS_THREAD_STATE_WAITING);
  Platform::WaitHeld(HostOf(cond), HostOf(mutex));
  SetState(self, OS_THREAD_STATE_RUNNING);
  SetOwner(mutex, self);
  mutex->count = count;
}

void OSSignalCond(OSCond* cond) {
  if (cond->initialised) HostOf(cond).notify_all();
}

}  // extern "C"
