// The calling thread's record and its thread-specific values.
#include "Platform/OS/OS.h"
#include "Platform/OS/OSInternal.h"

#include "Platform/Host/HostLock.h"

#include <cstring>
#include <pthread.h>

namespace {

// Records for threads the system did not create (the program's main thread,
// a test runner's threads). They live in static storage, so their addresses
// are low like everything else the system points at.
constexpr int kAdoptedMax = 256;
OSThread gAdopted[kAdoptedMax];
bool gAdoptedUsed[kAdoptedMax];
std::mutex gAdoptLock;
pthread_key_t gAdoptKey;
pthread_once_t gAdoptOnce = PTHREAD_ONCE_INIT;

thread_local OSThread* tCurrent = nullptr;

void ReleaseAdopted(void* p) {
  OSThread* t = static_cast<OSThread*>(p);
  gAdoptLock.lock();
  int i = static_cast<int>(t - gAdopted);
  if (i >= 0 && i < kAdoptedMax) gAdoptedUsed[i] = false;
  gAdoptLock.unlock();
}

void MakeKey() { pthread_key_create(&gAdoptKey, ReleaseAdopted); }

OSThread* Adopt() {
  pthread_once(&gAdoptOnce, MakeKey);
  gAdoptLock.lock();
  OSThread* t = nullptr;
  for (int i = 0; i < kAdoptedMax; ++i) {
    if (!gAdoptedUsed[i]) {
      gAdoptedUsed[i] = true;
      t = &gAdopted[i];
      break;
    }
  }
  gAdoptLock.unlock();
  if (!t) OSPanic(__FILE__, __LINE__, "too many host threads");
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->state = OS_THREAD_STATE_RUNNING;
  t->priority = t->base = 16;
  t->name = "host";
  pthread_setspecific(gAdoptKey, t);
  return t;
}

}  // namespace

namespace Platform::OSInternal {
void SetCurrentThread(OSThread* thread) { tCurrent = thread; }
}  // namespace Platform::OSInternal

extern "C" {

OSThread* OSGetCurrentThread(void) {
  if (!tCurrent) tCurrent = Adopt();
  return tCurrent;
}

void OSSetThreadSpecific(s32 index, void* ptr) {
  if (index < 0 || index >= OS_THREAD_SPECIFIC_MAX) return;
  OSGetCurrentThread()->specific[index] = ptr;
}

void* OSGetThreadSpecific(s32 index) {
  if (index < 0 || index >= OS_THREAD_SPECIFIC_MAX) return nullptr;
  return OSGetCurrentThread()->specific[index];
}

}  // extern "C"
