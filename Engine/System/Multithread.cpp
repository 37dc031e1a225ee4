#include "Engine/System/Multithread.h"

namespace System {

void CriticalSection::Create() {
  OSInitMutex(&mutex);
  refcount = 0;
  owner = nullptr;
}

void CriticalSection::Enter() {
  OSLockMutex(&mutex);
  ++refcount;
  owner = OSGetCurrentThread();
}

void CriticalSection::Exit() {
  if (--refcount == 0) owner = nullptr;
  OSUnlockMutex(&mutex);
}

}  // namespace System
