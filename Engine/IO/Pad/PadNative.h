// The native console pad device: reads the remote library once per step and
// port into an input record, with swing and movement detection over every
// sample of the step, tilt, MotionPlus, the pointer (continued by MotionPlus
// off screen) and the balance board's zero point and average weight. It
// keeps the ports' permissions, counts the pointer sensor's users, sets each
// remote's data format as extensions come and go, and drives the motors.
//
//   IO::PadNative::Create();                          // the console pad device module does this
//   IO::PadNative::SetGameCanUseWiiMotionPlus(true, 0, true);
//   IO::PadNative::DPDOn();                           // pointer on, all ports
//   bool connected = IO::PadNative::Poll(input, 0);   // once per step and port
#pragma once

#include "Engine/System/Time.h"
#include "Platform/Types.h"

struct KPADStatus;
struct KPADVec;
struct KPADVec2;

namespace IO {

struct PadInput;

// What the console-requirement pad manager answers during the start-up
// accessory check (which controller the player holds). The console-
// requirements module installs the manager's answers with
// PadNative::SetAccessoryChecks at its start-up; without any, no check is
// under way and nothing is confirmed. Types: 1 remote, 2 Classic.
class PadAccessoryChecks {
 public:
  virtual ~PadAccessoryChecks() = default;
  virtual bool CheckInitialAccessoryPrep(int chan) = 0;
  virtual bool CheckInitialAccessory(int chan) = 0;
  virtual bool CheckLockToHolding() = 0;
  virtual bool CheckHolding(int type) = 0;
  virtual void SetupInitialHoldingType(int type) = 0;
  virtual bool CheckPadAccessoryChangeConfirm(int chan) = 0;
  virtual bool CheckPreviousAccessoryActivity(int chan, int type) = 0;
};

enum ButtonSourceType {
  BUTTON_NONE = 0,
  BUTTON_DIGITAL = 1,
  BUTTON_ANALOG = 2,
  BUTTON_BOTH = 3,
  BUTTON_ANALOG_BOTTOMHALF = 4,
  BUTTON_ANALOG_TOPHALF = 5,
};

// One button of a map: a source bit (or analog value) to a PadButtonIndex.
struct ConsoleButtonBinding {
  ButtonSourceType type;
  int dstIndex;      // PadButtonIndex
  int srcIndex;      // analog source value, -1 for none
  int srcFlagShift;  // bit of the source button word (threshold of the half-range kinds)
};

class PadNative {
 public:
  struct WiiExtensionStatus {
    unsigned extensionStatus;  // the library's extension type, 255 while unknown
    int dataMode;              // the data format last set
    bool dirty;                // tilt and pointer records to be reset at the next good read
    WiiExtensionStatus() { Reset(); }
    void Reset() {
      extensionStatus = 255;
      dataMode = 0;
      dirty = true;
    }
  };

  enum WiimoteControllerMode {
    WII_CM_CORE = 0,
    WII_CM_NUNCHUK = 1,
    WII_CM_CLASSIC = 2,
    WII_CM_MPLS = 3,
    WII_CM_BALANCE = 4,
    WII_CM_MAX = 5,
  };

  static constexpr int kPorts = 4;
  static constexpr int kBalanceBoardPort = 3;

  static void Create();
  static bool Poll(PadInput& input, int chan);

  // The pointer sensor, counted per port.
  static void DPDOn(int chan);
  static void DPDOff(int chan);
  static void DPDOn();
  static void DPDOff();
  static void DPDForceOff();

  // A negative speed restores that tilt's default.
  static void SetSwingMinSpeeds(float main, float extended);

  static void SetGameCanUseWiiClassicController(bool allowed, int chan);
  static bool CanGameUseWiiClassicController(int chan);
  static void SetGameCanUseGamecubeController(bool allowed, int chan);
  // True unless port 0 allows a GameCube or a Classic Controller.
  static bool IsMotionControlNeeded();
  static void SetGameCanUseWiiMotionPlus(bool enable, int chan, bool withNunchuk);
  static void ForceWiiMotionPlusCalibration(int chan);

  static void SetAutoSleepTime(unsigned char minutes);
  static void DisconnectPad(int chan);
  static void StopRumble(int chan);
  // A null function is ignored; otherwise it is kept and called at once with (4, true).
  static void SetWiimoteSpeakerCB(void (*callback)(int, bool));

  // The balance board (always on port 3).
  static void ResetBalanceBoardZeroPoint();
  static void CalculateBalanceBoardAvgWeight();
  static bool IsBalanceBoardAvgWeightSet();
  static float GetBalanceBoardAvgWeight();
  static bool IsBalanceBoardSensorWorking();

  static void ResetPadTiltAndIRData(PadInput* input);

  // Hooks other engine services install.
  static void SetAccessoryChecks(PadAccessoryChecks* checks);
  static void SetHomeMenuActiveQuery(bool (*isActive)());

  // Back to the state before Create (tests).
  static void ResetForTests();

  // The remote library's callbacks.
  static void WiimoteConnectCallback(s32 chan, s32 result);
  static void WiimoteExtensionConnectCallback(s32 chan, s32 type);
  static void WiiMotionPlusConnectCallback(s32 chan, s32 result);
  static void BalanceBoardUpdateTempCallback(s32 chan, s32 result);
  static void UpdateWiimoteDataFormat(int chan, unsigned type);

  // Per-sample and per-step work of Poll.
  static void CalculateSwingVector(PadInput& input, const KPADStatus& sample, int index);
  static void SetPadTiltData(PadInput& input, const KPADStatus& sample);
  static void UpdateMoving(PadInput& input, int index);
  static void SetWiiMotionPlusData(int chan, PadInput& input, const KPADStatus* sample);
  static void SetPadIRPointerData(PadInput& input, const KPADStatus& sample);
  static void KPADGetExtendedDPD(PadInput& input, const KPADVec2& pos, const KPADVec2& horizon, float dist,
                                 const KPADVec& angle, float xRadius, float yRadius, bool valid, float out[2]);
  static void TransformButtons(PadInput& input, u32 buttons, const ConsoleButtonBinding* map, int count,
                               const float* analog, float start, float end);
  static void TransformSticks(PadInput& input, int stick, float x, float y);
  static float NormalizeStick(float v, float centre, float min, float max, float deadMin, float deadMax);

  // Per-port state.
  static WiiExtensionStatus wiiExtensionStatus[kPorts];
  static int wiimoteDataMode[kPorts];
  static int dpdRefCount[kPorts];
  static bool wiiClassicControllerStatus[kPorts];
  static bool gamecubeControllerStatus[kPorts];
  static int wiiMotionPlusStatus[kPorts];
  static int wiiMotionPlusDesiredMode[kPorts];
  static System::Time wiiRemoteConnectTime;
  static System::Time wiiRemoteDisconnectTime[kPorts];
  static void (*WiimoteSpeakerCB)(int, bool);

  // The balance board.
  static int wiiZeroPointStatus;  // 1 requested, 2 ready, 3 restart, 4 summing, 5 failed, 6 done
  static System::Time wiiZeroPointStartTime;
  static float pressureSum[4];
  static int pressureSumLength;
  static bool calculatingAvgWeight;
  static System::Time avgWeightStartTime;
  static float avgWeightSum[4];
  static int avgWeightSumLength;
  static constexpr float WII_AVG_WEIGHT_CALCULATION_TIME = 2000.0f;  // ms

  // Swing detection, per PadTiltIndex.
  static const float ACC_MAX[2];
  static const float DEFAULT_DIR_SPEED_MIN[2];
  static float DIR_SPEED_MIN[2];

  static const int wiimoteControllerDataMode[WII_CM_MAX][4];
  static const ConsoleButtonBinding baseButtonMap[13];
  static const ConsoleButtonBinding classicButtonMap[17];
  static const ConsoleButtonBinding baseForJustHomeButtonMap[2];
  static const ConsoleButtonBinding classicJustForHomeButtonMap[2];

 private:
  static void ReadBalanceBoard(PadInput& input, const KPADStatus& sample);
  static void MapButtons(PadInput& input, int chan, unsigned type, const KPADStatus& sample);
};

}  // namespace IO
