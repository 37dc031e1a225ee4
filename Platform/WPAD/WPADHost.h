// Host-facing side of the controller stand-in (remote, extensions,
// MotionPlus, balance board): playing a motion recording, the end-of-recording
// hook, the calls the system made, and scripted answers for tests.
//
//   Platform::Pad::LoadRecordingText(text, &error);   // or the "motion" setting
//   Platform::Pad::SetRecordingEndedHook(OnEnd);       // instead of the power button
//
// A recording plays in time with the console's clock: step s of the
// recording happens s/60 s after playback started (at the first library call
// after the recording was loaded), whenever the system next calls the library
// (or the host calls Update). With the fixed-step clock advanced once per
// engine step at 60 steps a second, one recording step plays per engine step.
//
// KPADInit loads the recording named by the "motion" platform setting unless
// one is loaded already, as text or packed (Platform/WPAD/MotionRecording.h);
// a malformed recording named there stops the program with kExitBadSetting
// and the file's bad line (or entry). Without a recording no controller ever
// connects.
//
// Library answers to calls made during a step (a MotionPlus starting, a
// balance-board command's callback, a disconnection the system asked for)
// arrive at the start of the next step, before that step's recorded entries.
// The system's callbacks run inside whichever library call plays the step.
#pragma once

#include "Platform/OS/OS.h"
#include "Platform/Types.h"
#include "Platform/WPAD/MotionRecording.h"

#include <string>
#include <vector>

namespace Platform::Pad {

// Back to power-on: no recording, no controller, no callbacks, no hooks,
// empty call log, default answers.
void Reset();

// Replace the recording to play and rewind to before step 0. On a fault
// nothing changes and error holds "line N: ..." (LoadRecordingFile prefixes
// the path).
bool LoadRecordingText(std::string_view text, std::string* error);
bool LoadRecordingFile(const char* path, std::string* error);
bool HasRecording();

// Starts reading the recording the "motion" setting names on a host thread
// of its own (call it once the memory system is up), so that the reading
// overlaps the system's start. The recording is still taken, or refused,
// where it was: the next LoadRecordingFile of that path (KPADInit's) waits
// for the reading and takes its result. A path that is not a regular file
// (a pipe) is left to be read there.
void ReadRecordingAhead();

// Plays every step that is due by the clock: the library's due answers, then
// the recording's entries of each step (connections and extensions call the
// system's callbacks; samples join the ports' queues, 16 at most, the oldest
// dropped). Once the clock is past the recording's last step, the recording
// has ended (below). Every library call does this first.
void Update();
s32 CurrentStep();  // the last step played; -1 before the first

inline constexpr s64 kTicksPerStep = OS_TIMER_CLOCK / 60;

// When the recording has ended, the run ends the console's way: the power
// button is pressed (Platform::PressPowerButton), unless a hook is set, which
// then runs in its place. Either runs once, inside the library call that
// found the end, after a report line.
using RecordingEndedHook = void (*)();
void SetRecordingEndedHook(RecordingEndedHook hook);
bool RecordingEnded();

// --- What the system asked of the library --------------------------------
enum class Call : u8 {
  SetDataFormat,      // value: format
  ControlMotor,       // value: WPAD_MOTOR_*
  EnableDPD,
  DisableDPD,
  EnableMpls,         // value: mode
  DisableMpls,
  StartMplsCalibration,
  Disconnect,
  SetAutoSleepTime,   // chan -1, value: minutes
  ControlBLC,         // value: command
  ResetWbcZeroPoint,  // chan -1
  SetZeroPoint,       // chan -1
};

struct CallRecord {
  s32 step;  // CurrentStep() at the call
  s32 chan;
  Call call;
  s32 value;
};

const std::vector<CallRecord>& CallLog();
void ClearCallLog();
int CountCalls(Call call, s32 chan);  // chan -1 counts every channel

bool MotorOn(s32 chan);
bool DPDEnabled(s32 chan);
s32 DataFormat(s32 chan);  // -1 before any
bool IsConnected(s32 chan);
const f64* ZeroPoint();    // the board's zero readings last set

// --- Scripted answers ------------------------------------------------------
// WPADProbe on a connected chan answers err (a nonzero WPAD_ERR_*) until set
// back to WPAD_ERR_NONE.
void SetProbeError(s32 chan, s32 err);
// The MotionPlus control callback of chan is called with result at the start
// of the next step (besides the library's own start).
void QueueMplsCallback(s32 chan, s32 result);
// Results for the next balance-board commands' callbacks, in order
// (WPAD_BLC_OK when none is queued).
void QueueBalanceBoardControlResult(s32 result);
// Answers of WBCSetZEROPoint and WBCGetTGCWeight (WBC_OK by default) and the
// calibration status (by default 1 once WBCSetupCalibration ran with a board
// connected; a value of -1 returns to that).
void SetZeroPointResult(s32 result);
void SetTGCWeightResult(s32 result);
void SetCalibrationStatus(s32 status);

}  // namespace Platform::Pad
