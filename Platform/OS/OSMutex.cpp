// Recursive mutexes and conditions over host mutexes and conditions.
#include "Platform/OS/OS.h"

extern "C" {

void OSInitMutex(OSMutex* mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex->host, &attr);
  pthread_mutexattr_destroy(&attr);
  mutex->thread = nullptr;
  mutex->count = 0;
  mutex->initialised = 1;
}

void OSLockMutex(OSMutex* mutex) {
  if (!mutex->initialised) OSPanic(__FILE__, __LINE__, "OSLockMutex: mutex %p not initialised", static_cast<void*>(mutex));
  pthread_mutex_lock(&mutex->host);
  mutex->thread = OSGetCurrentThread();
  ++mutex->count;
}

void OSUnlockMutex(OSMutex* mutex) {
  OSThread* self = OSGetCurrentThread();
  if (mutex->thread != self || mutex->count <= 0) return;  // not the owner: the console ignores it
  if (--mutex->count == 0) mutex->thread = nullptr;
  pthread_mutex_unlock(&mutex->host);
}

BOOL OSTryLockMutex(OSMutex* mutex) {
  if (!mutex->initialised) return FALSE;
  if (pthread_mutex_trylock(&mutex->host) != 0) return FALSE;
  mutex->thread = OSGetCurrentThread();
  ++mutex->count;
  return TRUE;
}

}  // extern "C"

// --- Conditions ----------------------------------------------------------------

extern "C" {

void OSInitCond(OSCond* cond) {
  pthread_cond_init(&cond->host, nullptr);
  cond->initialised = 1;
}

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
  OSThread* self = OSGetCurrentThread();
  if (!cond->initialised) OSPanic(__FILE__, __LINE__, "OSWaitCond: condition %p not initialised", static_cast<void*>(cond));
  if (mutex->thread != self || mutex->count <= 0)
    OSPanic(__FILE__, __LINE__, "OSWaitCond: mutex %p is not held by the waiting thread", static_cast<void*>(mutex));
  // Drop to one host lock level; the wait releases that one.
  s32 count = mutex->count;
  for (s32 i = 1; i < count; ++i) pthread_mutex_unlock(&mutex->host);
  mutex->thread = nullptr;
  mutex->count = 0;
  pthread_cond_wait(&cond->host, &mutex->host);
  mutex->thread = self;
  mutex->count = count;
  for (s32 i = 1; i < count; ++i) pthread_mutex_lock(&mutex->host);
}

void OSSignalCond(OSCond* cond) {
  if (cond->initialised) pthread_cond_broadcast(&cond->host);
}

}  // extern "C"
