// The per-step record of one controller port: buttons, sticks, the two
// accelerometers with swing and movement detection, MotionPlus, the pointer
// and the balance board.
//
//   if (IO::Pad* pad = IO::GetAttachedPadFromPort(0)) {
//     const IO::PadInput& in = pad->istate;
//     bool aDown = (in.changed & in.flags) & (1 << IO::PAD_BUTTON_INDEX_A);
//     const IO::PadTilt& remote = in.tilt[IO::PAD_TILT_MAIN];
//     if (remote.swing2Stability == 0) ... a new swing direction in remote.swing2D
//   }
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Platform/Types.h"

namespace IO {

enum PadLayout {
  PL_INVALID = 0,
  PL_XBOX = 1,
  PL_PLAYSTATION = 2,
  PL_PS3_GEM = 3,
  PL_X360 = 4,
  PL_WII = 5,
  PL_WII_EXTENSION = 6,
  PSL_WII_GAMECUBE = 7,
};

enum PadSubLayout {
  PSL_NONE = 0,
  PSL_WII_NUNCHUK = 1,
  PSL_WII_CLASSIC = 2,
  PSL_WII_BALANCE = 3,
  PSL_WII_UNKNOWN = 4,
};

enum PadTiltIndex {
  PAD_TILT_MAIN = 0,      // the remote
  PAD_TILT_EXTENDED = 1,  // the Nunchuk
  MAX_PAD_TILT = 2,
};

enum PadButtonIndex {
  PAD_BUTTON_INDEX_START = 0,
  PAD_BUTTON_INDEX_SELECT = 1,
  PAD_BUTTON_INDEX_LEFT = 2,
  PAD_BUTTON_INDEX_RIGHT = 3,
  PAD_BUTTON_INDEX_UP = 4,
  PAD_BUTTON_INDEX_DOWN = 5,
  PAD_BUTTON_INDEX_L1 = 6,
  PAD_BUTTON_INDEX_L2 = 7,
  PAD_BUTTON_INDEX_R1 = 8,
  PAD_BUTTON_INDEX_R2 = 9,
  PAD_BUTTON_INDEX_LSTICK = 10,
  PAD_BUTTON_INDEX_RSTICK = 11,
  PAD_BUTTON_INDEX_A = 12,
  PAD_BUTTON_INDEX_B = 13,
  PAD_BUTTON_INDEX_C = 14,
  PAD_BUTTON_INDEX_D = 15,
  PAD_BUTTON_INDEX_UNUSED = 16,
  PAD_BUTTON_INDEX_HOME = 17,
  PAD_BUTTON_INDEX_CONFIRM = 18,
  PAD_BUTTON_INDEX_CANCEL = 19,
  MAX_PAD_BUTTON = 20,
  PAD_BUTTON_INDEX_DPAD0 = PAD_BUTTON_INDEX_LEFT,
  PAD_BUTTON_INDEX_DPAD1 = PAD_BUTTON_INDEX_RIGHT,
  PAD_BUTTON_INDEX_DPAD2 = PAD_BUTTON_INDEX_UP,
  PAD_BUTTON_INDEX_DPAD3 = PAD_BUTTON_INDEX_DOWN,
};

// Bit MAX_PAD_BUTTON of PadInput::flags: the device delivered a sample this step.
constexpr int PAD_SAMPLE_BIT = 1 << MAX_PAD_BUTTON;
constexpr int PAD_MAX_SAMPLES = 16;

// One analog stick.
struct PadStick {
  Math::Vector2 off;  // deflection, each axis -1 to 1 after the dead zone
  Math::Vector2 dir;  // unit direction of off; (0, 0) when off is 0.0001 or shorter
  float mag;          // length of off
  float normMag;      // not written by the console device
  float ang;          // atan2(off.y, off.x)

  void Reset();
};

// The pointer.
struct PadIRData {
  enum IRStatus {
    INVALID = 0,  // no sensor-bar point seen
    VALID_1 = 1,  // one
    VALID_2 = 2,  // two
  };
  float x, y;             // pointer position, x to the right, up positive
  float distanceFromBar;  // with two points seen, -1 otherwise
  IRStatus status;

  void Reset();
};

// Working state of swing detection.
struct SwingRecognition {
  Math::Vector3 lastAcc;   // last acceleration used
  Math::Vector3 deltaAcc;  // last change of acceleration
  Math::Vector2 dirVec2;   // decaying sum of horizontal changes
  Math::Vector3 dirVec3;   // decaying sum of changes
  float dirSpeedMax2;      // decaying peak lengths
  float dirSpeedMax3;
};

// Motion state of one accelerometer (accelerations in g).
struct PadTilt {
  Math::Vector gForce;      // the newest sample's acceleration
  Math::Vector gForceLast;  // gForce of the previous step
  Math::Vector gForceBuffer[PAD_MAX_SAMPLES];  // every sample of this step, oldest first
  int gForceBufferLength;
  Math::Vector2 swing2D;  // last detected swing direction, unit, screen frame (x negated)
  Math::Vector3 swing3D;  // the same in 3-D (x and z negated)
  int swing2Stability;    // samples since that direction was detected; -1 before the first
  int swing3Stability;
  Math::Vector gForceAvgLast;  // average acceleration of the previous step
  int passThresholdCount;      // 0 to 3
  bool moving;
  SwingRecognition swingRecognition;
  float pitchAngle;  // radians in [-pi, pi)
  float rollAngle;
  Math::Vector3 accRecord[PAD_MAX_SAMPLES];  // the newest acceleration of this step
  unsigned accRecordLength;
  bool wmp_connected;  // MotionPlus data valid (main tilt only)
  float wmp_pitchVel, wmp_yawVel, wmp_rollVel;
  float wmp_pitchVelBuffer[PAD_MAX_SAMPLES];
  float wmp_yawVelBuffer[PAD_MAX_SAMPLES];
  float wmp_rollVelBuffer[PAD_MAX_SAMPLES];
  float wmp_pitchAngle, wmp_yawAngle, wmp_rollAngle;
  Math::Matrix33 wmp_orientation;  // rows: the library's X, Y, Z direction vectors
  float wmp_calibration;           // calibration progress; -1 when MotionPlus is not active

  void Reset();
};

// The MotionPlus-extended pointer's memory.
struct ExtendedDPDState {
  Math::Vector2 lastPosInAngleSpace;
  Math::Vector2 lastHorizon;
  Math::Vector lastAngle;
  float lastDist;
};

// One controller's state for one step.
struct PadInput {
  PadLayout padLayout;
  PadSubLayout padSubLayout;
  bool gamecubeControllerConnected;  // never set by the console device
  int flags;    // button bits and PAD_SAMPLE_BIT
  int changed;  // flags XOR the previous step's flags
  PadStick stick[3];
  float pressure[MAX_PAD_BUTTON];
  float pressureBuffer[4][PAD_MAX_SAMPLES];  // balance-board weights per sensor, oldest first
  int pressureBufferLength;
  PadTilt tilt[MAX_PAD_TILT];
  PadIRData irPointer;
  ExtendedDPDState extendedDPDState;
  Math::Vector WMPCorrectedAcc;  // acceleration without gravity, by MotionPlus
  PadIRData WMPExtendedIR;       // pointer continued by MotionPlus (x and y only)
  int wbc_err;
  float tgc_weight;  // kg, 0 when unknown
  bool zeroPointSet;
  int battery;

  PadInput();
  void Create();
  void Reset();
  bool Connected() const { return (flags & PAD_SAMPLE_BIT) != 0; }
};

}  // namespace IO
