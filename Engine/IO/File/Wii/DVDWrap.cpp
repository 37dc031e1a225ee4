#include "Engine/IO/File/Wii/DVDWrap.h"

#include "Engine/IO/File/Wii/DiscErrorHook.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace IO {
namespace {

// Waiters sleep on one condition that every completion signals; each looks
// at its own handle's `done` again when woken.
struct Completions {
  OSMutex lock;
  OSCond signalled;
  Completions() {
    OSInitMutex(&lock);
    OSInitCond(&signalled);
  }
};

Completions& TheCompletions() {
  static Completions c;
  return c;
}

bool IsDone(FileHandleData* h) { return __atomic_load_n(&h->done, __ATOMIC_ACQUIRE); }

// The completion runs in the drive's context while the owner waits for
// `done` on its own thread: the result is published before the flag, and the
// handle is not touched after it (its owner may be gone at once).
void PublishDone(FileHandleData* h, s32 result) {
  h->lastResult = result;
  Completions& c = TheCompletions();
  OSLockMutex(&c.lock);
  __atomic_store_n(&h->done, true, __ATOMIC_RELEASE);
  OSSignalCond(&c.signalled);
  OSUnlockMutex(&c.lock);
}

// Waits at most `ticks` for the handle's completion; a completion ends the
// wait at once.
void AwaitDone(FileHandleData* h, OSTime ticks) {
  Completions& c = TheCompletions();
  OSLockMutex(&c.lock);
  if (!IsDone(h)) OSWaitCondTimeout(&c.signalled, &c.lock, ticks);
  OSUnlockMutex(&c.lock);
}

bool ShuttingDown() { return GetDiscErrorHook().isShutdownInProgress(); }

// Runs one test request on a private record and lets the service check it.
template <typename Check>
bool TestRead(const char* fileName, Check check) {
  if (ShuttingDown()) return false;
  FileHandleData h;
  if (!DVDOpen(fileName, &h)) return false;
  DVDSeekAsyncPrio(&h, 0, FileHandleData::DvdCallback, DVDWrap::kDefaultPriority);
  bool error = check(&h);
  DVDCancel(&h.cb);
  DVDClose(&h);
  return error;
}

}  // namespace

FileHandleData::FileHandleData() : curPos(0), lastResult(0), done(false) {
  std::memset(static_cast<DVDFileInfo*>(this), 0, sizeof(DVDFileInfo));
}

void FileHandleData::DvdCallback(s32 result, DVDFileInfo* info) {
  PublishDone(static_cast<FileHandleData*>(info), result);
}

s32 FileHandleData::WaitForCallback() {
  const DiscErrorHook& hook = GetDiscErrorHook();
  while (!IsDone(this)) {
    hook.waitForGoodDVDState(this, true);
    AwaitDone(this, OSMillisecondsToTicks(1));
    if (hook.isShutdownInProgress()) {
      DVDCancel(&cb);  // no completion of this request is pending afterwards
      PublishDone(this, DVDWrap::kShutdownResult);
    }
  }
  done = false;
  return lastResult;
}

BOOL DVDWrap::Open(const char* fileName, FileHandleData* handle) {
  const DiscErrorHook& hook = GetDiscErrorHook();
  BOOL result;
  for (;;) {
    result = DVDOpen(fileName, handle);
    if (hook.getDVDErrorState(handle) == DISC_DRIVE_READY || hook.isShutdownInProgress()) break;
    if (!result) {
      hook.waitForGoodDVDState(handle, true);
      if (hook.isShutdownInProgress()) break;
    }
  }
  handle->curPos = 0;
  return result;
}

BOOL DVDWrap::Close(FileHandleData* handle) {
  const DiscErrorHook& hook = GetDiscErrorHook();
  BOOL result;
  for (;;) {
    result = DVDClose(handle);
    if ((result && hook.getDVDErrorState(handle) == DISC_DRIVE_READY) || hook.isShutdownInProgress()) break;
    if (!result) {
      hook.waitForGoodDVDState(handle, true);
      if (hook.isShutdownInProgress()) break;
    }
  }
  return result;
}

s32 DVDWrap::Read(FileHandleData* handle, void* buffer, s32 length, s32 offset) {
  return ReadPrio(handle, buffer, length, offset, kDefaultPriority);
}

s32 DVDWrap::ReadPrio(FileHandleData* handle, void* buffer, s32 length, s32 offset, s32 prio) {
  if (ShuttingDown()) return kShutdownResult;
  if (!DVDReadAsyncPrio(handle, buffer, length, offset, FileHandleData::DvdCallback, prio)) return DVD_RESULT_FATAL_ERROR;
  s32 result = handle->WaitForCallback();
  if (result > 0) handle->curPos += result;
  return result;
}

bool DVDWrap::Seek(FileHandleData* handle, s32 offset, bool moveLaser) {
  if (ShuttingDown()) return false;
  if (moveLaser) {
    if (!DVDSeekAsyncPrio(handle, offset, FileHandleData::DvdCallback, kDefaultPriority)) return false;
    if (handle->WaitForCallback() != 0) return false;
  }
  handle->curPos = offset;
  return true;
}

void DVDWrap::ForceTestRead(const char* fileName) {
  TestRead(fileName, [](FileHandleData* h) {
    GetDiscErrorHook().waitForGoodDVDState(h, false);
    return false;
  });
}

bool DVDWrap::ForceTestReadDelayedError(const char* fileName) {
  return TestRead(fileName, [](FileHandleData* h) {
    return GetDiscErrorHook().dvdStateCheckDelayedError(h, false) != DISC_DRIVE_READY;
  });
}

}  // namespace IO
