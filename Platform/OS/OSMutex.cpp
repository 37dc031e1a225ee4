// Recursive mutexes over host mutexes.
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
