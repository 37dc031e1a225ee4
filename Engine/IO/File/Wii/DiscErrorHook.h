// How the disc wrapper and the media thread reach the disc-error service and
// the shutdown flag.
//
// The console-requirements layer installs its service at start-up; until
// then (and in tests that install none) a default serves: it classifies the
// drive's state, waits by polling the drive every millisecond while it
// reports an error (with a report when the error starts and ends) and knows
// no shutdown.
//
//   static const IO::DiscErrorHook hook = {MyGetState, MyWait, MyDelayed, MyShow, MyShutdown};
//   IO::SetDiscErrorHook(&hook);      // null restores the default
//   IO::GetDiscErrorHook().waitForGoodDVDState(file, true);
#pragma once

#include "Platform/Types.h"

struct DVDFileInfo;

namespace IO {

// The disc access a failure is reported for.
enum DiscAccessType {
  DISC_ACCESS_OPEN = 0,
  DISC_ACCESS_READ = 1,  // reads and seeks
  DISC_ACCESS_CLOSE = 2,
};

// The drive's state as the disc-error service sees it. Errors are the states
// other than ready and busy.
enum DiscDriveError {
  DISC_DRIVE_READY = 0,
  DISC_DRIVE_NO_DISK = 1,
  DISC_DRIVE_WRONG_DISK = 2,
  DISC_DRIVE_RETRY_ERROR = 3,
  DISC_DRIVE_BUSY = 4,
};

inline bool IsDiscDriveError(int state) { return state != DISC_DRIVE_READY && state != DISC_DRIVE_BUSY; }

struct DiscErrorHook {
  // The drive's state for a file's request (file may be null: the drive's).
  int (*getDVDErrorState)(DVDFileInfo* file);
  // Returns only when the drive is usable again or a shutdown is under way;
  // answers the error that was met (DISC_DRIVE_READY when none). Without
  // noWait a busy drive is waited for too.
  int (*waitForGoodDVDState)(DVDFileInfo* file, bool noWait);
  // Checks the drive without showing anything; an error is kept for a later
  // forced check. Answers the error (DISC_DRIVE_READY when none).
  int (*dvdStateCheckDelayedError)(DVDFileInfo* file, bool noWait);
  // A disc access failed: let the service deal with the drive.
  void (*showDiscError)(DiscAccessType access, const char* name);
  // A console shutdown has been requested: long waits give up.
  bool (*isShutdownInProgress)();
};

// Installs a service (null: the default). Done at start-up, before the
// media thread runs.
void SetDiscErrorHook(const DiscErrorHook* hook);
const DiscErrorHook& GetDiscErrorHook();

// The default service. Its classification of the drive's state is the one a
// full service uses, so one may call it.
extern const DiscErrorHook defaultDiscErrorHook;

}  // namespace IO
