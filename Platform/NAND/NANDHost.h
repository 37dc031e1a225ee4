// Host-facing side of the storage stand-in: the host folder and the hooks
// tests use to inject results and to see what was asked.
//
// The storage is the host folder of the "nand-root" setting; a storage path
// "/tmp/x" is the host file <nand-root>/tmp/x. Copies of safe files that are
// not yet committed live in <nand-root>/.safe-uncommitted, out of reach of
// storage paths (the name is longer than a path component may be).
//
//   Platform::NAND::Reset();
//   Platform::NAND::InjectResult(Platform::NAND::Call::Write, 10);   // short write
//   Platform::NAND::InjectResult(Platform::NAND::Call::Create, NAND_RESULT_MAXBLOCKS);
//   Platform::NAND::InjectPowerLoss(Platform::NAND::Call::Write, 100);  // power fails mid-write
//
// Asynchronous requests are served one at a time, in the order they were
// made, by the storage's own thread, which also runs their callbacks. So that
// runs repeat exactly, an ...Async call returns once its request has been
// served and its callback has run (a call made from a callback only queues
// its request). Tests that want requests in flight hold the storage:
//
//   Platform::NAND::HoldRequests(true);
//   NANDWriteAsync(...);            // accepted, waits
//   Platform::NAND::HoldRequests(false);   // serves it, the callback runs
#pragma once

#include "Platform/Types.h"

#include <cstddef>

namespace Platform::NAND {

enum class Call {
  Create,
  Open,
  Close,
  Read,
  Write,
  Seek,
  Delete,
  GetType,
  Check,
  SafeOpen,
  SafeClose,
  SafeCancel,
  Count
};

// The storage after a reboot: drops queued requests (without callbacks),
// closes every open file, drops copies of safe files that were not committed,
// restores power and clears injected results, holds and call counts. The
// files in the host folder stay.
void Reset();

// The next call of that kind answers `result`, synchronous or not (an
// asynchronous call delivers it to its callback). A negative result fails the
// call without doing its work (a failed close still releases the file, and a
// failed safe close drops the copy); for Read and Write, a result of 0 or more
// cuts the transfer to that many bytes; for the other calls a result of 0 or
// more changes nothing.
void InjectResult(Call call, s32 result);

// The next asynchronous call is refused at once with `result` (for example
// NAND_RESULT_BUSY); nothing is queued and no callback runs.
void InjectRefusal(s32 result);

// The power fails during the next call of that kind: a write moves `bytes`
// bytes (at most what was asked) first, other calls do nothing. Files stay as
// the failure left them: plain files keep what was written, safe files keep
// their previous content. The call never completes (an asynchronous one never
// calls back), queued requests are dropped, and every further call answers
// NAND_RESULT_FATAL_ERROR until Reset.
void InjectPowerLoss(Call call, s32 bytes);
bool PowerLost();

// While held, asynchronous requests are accepted and wait; releasing serves
// the waiting ones, in order, before it returns.
void HoldRequests(bool hold);
// Accepted requests not yet served.
int WaitingRequests();

// Calls of that kind since the last reset, refused ones included.
int CallCount(Call call);

// Moves the file at the storage path out of the storage's reach, into the
// host folder <nand-root>/.damaged-kept-aside, under its name (with a number
// added when that is taken): a damaged save is kept for its owner rather
// than overwritten. The host path it now has goes to `kept`; false (with a
// report naming the host's reason) when it could not be moved.
bool KeepAside(const char* path, char* kept, size_t size);

// The storage's own folders under <nand-root>, beside the title's home
// folder: the console's "tmp", the copies of safe files waiting for their
// commit, and the damaged saves kept aside.
inline constexpr char kTmpFolder[] = "tmp";
inline constexpr char kSafeFolder[] = ".safe-uncommitted";  // longer than a storage name: no storage path reaches it
inline constexpr char kKeptFolder[] = ".damaged-kept-aside";
inline constexpr const char* kStorageFolders[] = {kTmpFolder, kSafeFolder, kKeptFolder};

// The last host failure the storage reported, as "cannot write \"<host
// path>\": No space left on device", into out (size bytes), and forgotten:
// "" when none came since the last take. A save that fails names it.
void TakeLastFailure(char* out, size_t size);

// The one place host errors become storage results.
s32 ResultFromHostError(int hostErrno);

}  // namespace Platform::NAND
