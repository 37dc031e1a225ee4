// KPAD stand-in: the ports' sample queues, the pointer sensor and MotionPlus
// control over the state the remote library stand-in keeps.
#include "Platform/KPAD/KPAD.h"

#include "Platform/WPAD/WPADInternal.h"

using namespace Platform::PadDetail;
using Platform::Pad::Call;

namespace {
// Steps a MotionPlus calibration takes to complete.
constexpr int kCalibrationSteps = 60;
// Bytes of the MotionPlus work area.
constexpr u32 kMplsWorkSize = 0x4000;
}  // namespace

extern "C" {

void KPADInit(void) { LoadRecordingFromSetting(); }

s32 KPADRead(s32 chan, KPADStatus* samples, u32 length) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan) || !samples || length == 0) return 0;
  Port& p = Lib().port[chan];
  int n = p.queued < static_cast<int>(length) ? p.queued : static_cast<int>(length);
  // Newest first; the newest n leave the queue together with anything older.
  for (int i = 0; i < n; ++i) samples[i] = p.queue[p.queued - 1 - i].kpad;
  p.queued = 0;
  return n;
}

void KPADSetConnectCallback(s32 chan, KPADConnectCallback callback) {
  Lock lock;
  if (ValidChan(chan)) Lib().port[chan].connectCallback = callback;
}

void KPADSetControlMplsCallback(s32 chan, KPADControlMplsCallback callback) {
  Lock lock;
  if (ValidChan(chan)) Lib().port[chan].mplsCallback = callback;
}

// The library's own smoothing of pointer and acceleration; samples are played
// as recorded, so these only need to be accepted.
void KPADSetPosParam(s32, f32, f32) {}
void KPADSetAccParam(s32, f32, f32) {}

void KPADEnableDPD(s32 chan) {
  Lock lock;
  if (!ValidChan(chan)) return;
  Lib().port[chan].dpd = true;
  Record(Call::EnableDPD, chan, 0);
}

void KPADDisableDPD(s32 chan) {
  Lock lock;
  if (!ValidChan(chan)) return;
  Lib().port[chan].dpd = false;
  Record(Call::DisableDPD, chan, 0);
}

u32 KPADGetMplsWorkSize(void) { return kMplsWorkSize; }

void KPADSetMplsWorkarea(void* area) {
  Lock lock;
  Lib().mplsWorkArea = area;
}

// Drift and revision settings of the MotionPlus filters: recorded samples
// already carry the library's output.
void KPADInitMplsZeroDriftMode(s32) {}
void KPADSetMplsZeroDriftMode(s32, u32) {}
void KPADDisableMplsDirRevise(s32) {}
void KPADEnableMplsAccRevise(s32) {}
void KPADEnableMplsDpdRevise(s32) {}

void KPADEnableMpls(s32 chan, u8 mode) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return;
  Record(Call::EnableMpls, chan, mode);
  Port& p = Lib().port[chan];
  p.mplsRequested = mode;
  if (p.mplsActive) p.mplsActive = mode;  // a running MotionPlus switches mode at once
}

void KPADDisableMpls(s32 chan) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return;
  Record(Call::DisableMpls, chan, 0);
  Port& p = Lib().port[chan];
  p.mplsRequested = 0;
  p.mplsActive = 0;
  p.calibrating = false;
}

u8 KPADGetMplsStatus(s32 chan) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return 0;
  const Port& p = Lib().port[chan];
  return p.connected ? p.mplsActive : 0;
}

void KPADStartMplsCalibration(s32 chan) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return;
  Record(Call::StartMplsCalibration, chan, 0);
  Port& p = Lib().port[chan];
  if (!p.mplsActive) return;
  p.calibrating = true;
  p.calibrationSteps = 0;
}

f32 KPADWorkMplsCalibration(s32 chan) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return -1.0f;
  const Port& p = Lib().port[chan];
  if (!p.calibrating) return -1.0f;
  if (p.calibrationSteps >= kCalibrationSteps) return 1.0f;
  return static_cast<f32>(p.calibrationSteps) / static_cast<f32>(kCalibrationSteps);
}

void KPADResetWbcZeroPoint(void) {
  Lock lock;
  Record(Call::ResetWbcZeroPoint, -1, 0);
}

}  // extern "C"
