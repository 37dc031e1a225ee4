/*
 * Supplies the default disc-error service and the pointer that selects the service in use.
 * DefaultGetState reduces request and drive status to one DiscDriveError, which the other
 * functions poll. They reach it through GetDiscErrorHook, so an installed service that borrows
 * them still has its own state and shutdown functions called.
 */
#include "Engine/IO/File/Wii/DiscErrorHook.h"

#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"

#include <atomic>

namespace IO {
namespace {

int DefaultGetState(DVDFileInfo* file) {
  // A null file or a request still waiting tells nothing about the drive, so the drive's own
  // status decides.
  s32 status = file ? DVDGetCommandBlockStatus(&file->cb) : DVD_STATE_WAITING;
  if (status == DVD_STATE_WAITING) status = DVDGetDriveStatus();
  switch (status) {
    case DVD_STATE_BUSY:
    case DVD_STATE_MOTOR_STOPPED:
    case DVD_STATE_PAUSING: return DVDIsDiskIdentified() ? DISC_DRIVE_BUSY : DISC_DRIVE_NO_DISK;
    case DVD_STATE_NO_DISK: return DISC_DRIVE_NO_DISK;
    case DVD_STATE_WRONG_DISK: return DISC_DRIVE_WRONG_DISK;
    case DVD_STATE_RETRY: return DISC_DRIVE_RETRY_ERROR;
    default: return DVDIsDiskIdentified() ? DISC_DRIVE_READY : DISC_DRIVE_NO_DISK;
  }
}

bool DefaultShutdown() { return false; }

// The error now, waiting out a busy drive unless told not to.
int QuickCheck(DVDFileInfo* file, bool noWait) {
  const DiscErrorHook& hook = GetDiscErrorHook();
  int state = hook.getDVDErrorState(file);
  while (state == DISC_DRIVE_BUSY && !noWait && !hook.isShutdownInProgress()) {
    OSSleepTicks(OSMillisecondsToTicks(1));
    state = hook.getDVDErrorState(file);
  }
  // Busy is not an error, so with noWait a busy drive answers DISC_DRIVE_READY, as does any state
  // during a shutdown.
  return IsDiscDriveError(state) && !hook.isShutdownInProgress() ? state : DISC_DRIVE_READY;
}

int DefaultWait(DVDFileInfo* file, bool noWait) {
  const int error = QuickCheck(file, noWait);
  if (error == DISC_DRIVE_READY) return DISC_DRIVE_READY;
  const DiscErrorHook& hook = GetDiscErrorHook();
  OSReport("Disc error %d: waiting for the drive\n", error);
  int state = error;
  // Once an error was met, busy is waited out too, even with noWait: states 1, 4, 0 end the loop
  // at 0, and the answer is still 1.
  while (state != DISC_DRIVE_READY && !hook.isShutdownInProgress()) {
    OSSleepTicks(OSMillisecondsToTicks(1));
    state = hook.getDVDErrorState(file);
  }
  OSReport(state == DISC_DRIVE_READY ? "Disc drive ready again\n" : "Disc error wait abandoned for a shutdown\n");
  return error;
}

int DefaultDelayed(DVDFileInfo* file, bool noWait) {
  const int error = QuickCheck(file, noWait);
  if (error != DISC_DRIVE_READY) OSReport("Disc error %d noted\n", error);
  return error;
}

void DefaultShow(DiscAccessType, const char*) { GetDiscErrorHook().waitForGoodDVDState(nullptr, true); }

std::atomic<const DiscErrorHook*> gHook{nullptr};

}  // namespace

const DiscErrorHook defaultDiscErrorHook = {DefaultGetState, DefaultWait, DefaultDelayed, DefaultShow, DefaultShutdown};

// Only the pointer is kept, so the hook must stay alive while installed. Release here pairs with
// the acquire in GetDiscErrorHook, so a reader sees the table filled in.
void SetDiscErrorHook(const DiscErrorHook* hook) { gHook.store(hook, std::memory_order_release); }

const DiscErrorHook& GetDiscErrorHook() {
  const DiscErrorHook* hook = gHook.load(std::memory_order_acquire);
  return hook ? *hook : defaultDiscErrorHook;
}

}  // namespace IO
