/*
 * Puts controller records into their neutral state. The constructor clears the buffers and
 * long-lived fields, then calls Create for the layout, pointer and tilts; Reset is the lighter
 * path, used when a device has no controller, and keeps part of the record.
 */
#include "Engine/IO/Pad/PadInput.h"

namespace IO {

void PadStick::Reset() {
  off.Assign(0.0f, 0.0f);
  // A unit vector even at rest, matching the angle of 0 below.
  dir.Assign(1.0f, 0.0f);
  mag = 0.0f;
  ang = 0.0f;
}

void PadIRData::Reset() {
  x = 0.0f;
  y = 0.0f;
  distanceFromBar = -1.0f;
  status = INVALID;
}

void PadTilt::Reset() {
  gForce.Assign(0.0f, 0.0f, 0.0f);
  gForceLast.Assign(0.0f, 0.0f, 0.0f);
  pitchAngle = 0.0f;
  rollAngle = 0.0f;
  swing2D.Assign(0.0f, 0.0f);
  swing3D.Assign(0.0f, 0.0f, 0.0f);
  // -1 means no swing yet; 0 would read as a swing detected on the newest sample.
  swing2Stability = -1;
  swing3Stability = -1;
  gForceAvgLast.Assign(0.0f, 0.0f, 0.0f);
  passThresholdCount = 0;
  moving = false;
  swingRecognition.lastAcc.Assign(0.0f, 0.0f, 0.0f);
  swingRecognition.deltaAcc.Assign(0.0f, 0.0f, 0.0f);
  swingRecognition.dirVec2.Assign(0.0f, 0.0f);
  swingRecognition.dirVec3.Assign(0.0f, 0.0f, 0.0f);
  swingRecognition.dirSpeedMax2 = 0.0f;
  swingRecognition.dirSpeedMax3 = 0.0f;
  // Only the length is cleared: accRecord keeps its old entries, so read no further than this
  // length.
  accRecordLength = 0;
  wmp_connected = false;
  wmp_pitchVel = wmp_yawVel = wmp_rollVel = 0.0f;
  wmp_pitchAngle = wmp_yawAngle = wmp_rollAngle = 0.0f;
  wmp_orientation.MakeIdentity();
  wmp_calibration = -1.0f;
}

PadInput::PadInput() {
  // Everything starts at zero; then the record is made as the console device expects it.
  gamecubeControllerConnected = false;
  for (PadStick& s : stick) {
    s.Reset();
    s.normMag = 0.0f;
  }
  for (float& p : pressure) p = 0.0f;
  for (auto& row : pressureBuffer)
    for (float& p : row) p = 0.0f;
  pressureBufferLength = 0;
  for (PadTilt& t : tilt) {
    for (Math::Vector& v : t.gForceBuffer) v.Assign(0.0f, 0.0f, 0.0f);
    t.gForceBufferLength = 0;
    for (Math::Vector3& v : t.accRecord) v.Assign(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < PAD_MAX_SAMPLES; ++i)
      t.wmp_pitchVelBuffer[i] = t.wmp_yawVelBuffer[i] = t.wmp_rollVelBuffer[i] = 0.0f;
  }
  WMPCorrectedAcc.Assign(0.0f, 0.0f, 0.0f);
  WMPExtendedIR.Reset();
  wbc_err = 0;
  tgc_weight = 0.0f;
  zeroPointSet = false;
  battery = 0;
  flags = 0;
  changed = 0;
  extendedDPDState.lastPosInAngleSpace.Assign(0.0f, 0.0f);
  extendedDPDState.lastHorizon.Assign(1.0f, 0.0f);
  extendedDPDState.lastAngle.Assign(0.0f, 0.0f, 0.0f);
  extendedDPDState.lastDist = 1.0f;
  // Comes last because the tilts need starting values other than zero, such as stability -1 and an
  // identity orientation.
  Create();
}

void PadInput::Create() {
  padLayout = PL_WII;
  padSubLayout = PSL_NONE;
  irPointer.Reset();
  tilt[PAD_TILT_MAIN].Reset();
  tilt[PAD_TILT_EXTENDED].Reset();
}

// The layouts, battery, board weight and zeroPointSet are left alone, so they survive a lost
// connection. Clearing flags also clears the sample bit, which makes Connected() false.
void PadInput::Reset() {
  flags = 0;
  changed = 0;
  for (PadStick& s : stick) s.Reset();
  for (float& p : pressure) p = 0.0f;
  tilt[PAD_TILT_MAIN].Reset();
  tilt[PAD_TILT_EXTENDED].Reset();
  irPointer.Reset();
  extendedDPDState.lastPosInAngleSpace.Assign(0.0f, 0.0f);
  extendedDPDState.lastHorizon.Assign(1.0f, 0.0f);
  extendedDPDState.lastAngle.Assign(0.0f, 0.0f, 0.0f);
  extendedDPDState.lastDist = 1.0f;
}

}  // namespace IO
