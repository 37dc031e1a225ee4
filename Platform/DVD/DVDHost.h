// Host-facing side of the disc stand-in: the content root and the hooks tests
// use to drive the drive.
//
// The disc is the host folder of the "disc-root" setting (default "."). Every
// name resolves under it: absolute names, ".." components and names whose
// host path leaves the folder (through a link) are refused as "no such file".
//
//   Platform::DVD::Reset();                                   // fresh drive
//   Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_COVER_OPEN, 5);
//   // the next request waits while 5 drive-status queries report the open
//   // cover, then the drive recovers and serves it
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Platform::DVD {

// Stops the drive, drops every queued request (their blocks end cancelled,
// without callbacks), closes every file and clears faults, holds and the log.
// DVDInit starts the drive again.
void Reset();

// Puts the drive into a state until it is changed again; DVD_STATE_END makes
// it ready. While the state is not ready, requests stay queued.
void SetDriveState(s32 state);

// The next request the drive takes up meets the error `state`: it waits while
// the next `driveStatusQueries` calls of DVDGetDriveStatus report the error
// (at least one does), then the drive recovers and serves it.
void InjectErrorOnNextRequest(s32 state, int driveStatusQueries);

// The next read the drive serves answers `result`: a negative value fails
// with that code without transferring; a count below the length asked for
// transfers only that many bytes.
void InjectReadResult(s32 result);

// A held drive takes up no request, so tests can line several up; releasing
// it lets the drive serve them in priority order.
void HoldDrive(bool hold);

// Requests waiting in the queues (not the one being served).
int QueuedRequests();
// DVDGetDriveStatus calls since the last reset.
int DriveStatusQueries();

// Waits until the drive has nothing it could do now: no request in service
// and none it could take up (the queue is empty or held, or the drive waits
// in an error state it has met); every callback of a served request has run.
// With the fixed-step clock each retrace waits for this, so completions reach
// the game at the same point of every run. On the drive thread (from a
// callback) it returns at once.
void WaitUntilSettled();

// Record of a request the drive has finished.
struct ServedRequest {
  u32 command;   // DVD_COMMAND_READ or DVD_COMMAND_SEEK
  s32 offset;
  s32 length;
  s32 priority;
  s32 result;
  char name[64];  // the file's disc name, cut to fit
};

// Requests served since the last reset; the last 256 are kept.
int ServedCount();
// The index-th served request (0 is the first since the reset); false when
// it is no longer kept or not yet served.
bool GetServed(int index, ServedRequest* out);

// For each byte string, whether some file of the disc holds it (a movie's
// file name as a record of a pack stores it, say); false when the disc
// folder or one of its files cannot be read, nothing then being known.
// Every file under the folder is read, none through a link: a host check
// of what the whole disc holds, never one of the game's reads.
bool FindOnDisc(const std::vector<std::string>& needles, std::vector<bool>* held);

}  // namespace Platform::DVD
