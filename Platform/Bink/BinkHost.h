// Host side of the video kit: the calls it records, the open movies, and the
// faults tests inject.
//
//   Platform::Bink::Reset();
//   Platform::Bink::FailNextOpens(2);          // the next two BinkOpen fail
//   ... code plays movies ...
//   for (const Platform::Bink::Call& c : Platform::Bink::Calls()) ... c.id, c.frame ...
#pragma once

#include "Platform/Types.h"

#include <vector>

struct BINK;

namespace Platform::Bink {

enum class CallId : u8 {
  Open,                  // frame: the frame count (0 when refused)
  Close,
  RegisterFrameBuffers,
  DoFrame,               // frame: the frame decoded
  NextFrame,             // frame: the frame after the call
  Pause,                 // arg: the pause asked for
  Goto,                  // frame: the frame gone to; arg: the flags
  GetKeyFrame,           // frame: the frame asked about; arg: the direction
  WaitForTextures,
  DrawTextures,
  SetSoundSystem,        // arg: the parameter
  SetSoundTrack,         // frame: the count; arg: the first id (-1 for none)
  SetVolume,             // frame: the track id; arg: the volume
};

struct Call {
  CallId id;
  const BINK* bink;  // null for the texture routines
  u32 frame;
  s32 arg;
};

// The newest kKeptCalls calls since the reset, oldest first.
constexpr int kKeptCalls = 4096;
std::vector<Call> Calls();
void ClearCalls();

// Movies open now.
int OpenMovies();

// The next n opens fail as if the file could not be read.
void FailNextOpens(int n);

// Empty log, no faults, the program's allocator. Open movies stay open.
void Reset();

}  // namespace Platform::Bink
