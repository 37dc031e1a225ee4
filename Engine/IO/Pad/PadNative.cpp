/*
 * Reads Wii remotes, their attachments and the balance board through KPAD, WPAD and WBC, and turns
 * what they report into one PadInput per poll. Create must run first; it hands the libraries their
 * memory and registers the callbacks. Those callbacks write per-port static state, such as the
 * attached type and the MotionPlus and zero-point status, and Poll reads it on later calls. Poll
 * probes the port, reads a batch of samples, takes sticks, buttons and pointer from the newest
 * good one, and feeds the batch from oldest to newest into the swing and movement detection.
 * Motion data must be taken before the pointer, because the pointer code checks whether MotionPlus
 * is connected.
 */
#include "Engine/IO/Pad/PadNative.h"

#include "Engine/IO/Pad/PadInput.h"
#include "Engine/Math/Math.h"
#include "Engine/Memory/Memory.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/OS/OS.h"
#include "Platform/WBC/WBC.h"
#include "Platform/WPAD/WPAD.h"

#include <cmath>

namespace IO {

namespace {

constexpr float kPi = 3.14159265358979f;
// Bit 0 (START) to bit 13 (B): the buttons a mapping may have to take back.
constexpr int kMappedButtonBits = (1 << (PAD_BUTTON_INDEX_B + 1)) - 1;
constexpr float kStickCentre = 0.0f, kStickMin = -0.99f, kStickMax = 0.99f;
constexpr float kStickDeadMin = -0.05f, kStickDeadMax = 0.05f;
constexpr float kClassicAnalogStart = 0.6f, kClassicAnalogEnd = 1.0f;
// While the pointer is valid and inside this window its own position is used; beyond it
// KPADGetExtendedDPD carries on from the MotionPlus angles.
constexpr float kExtendedDPDRadiusX = 1.6f, kExtendedDPDRadiusY = 0.8f;
constexpr float kDisconnectGraceMs = 500.0f;
constexpr float kExtensionWaitMs = 1000.0f;
constexpr float kZeroPointSettleMs = 200.0f;
constexpr float kZeroPointMeasureMs = 2000.0f;
constexpr float kEmptyBoardKg = 2.0f;
// With this error value a light load is not taken for an empty board, and the centre of pressure
// is forced to the middle.
constexpr s32 kBoardWeightErrorValue = -5;
constexpr int kRemoteType = 1, kClassicType = 2;  // accessory types of the pad manager

// The console's time base counts from power-on, long before a game runs; on a
// host it may start near 0. "Never" lies far enough in the past that every
// grace period has run out.
constexpr System::Time kNever = System::Time::FromTicks(u64{1} << 63);

// Null until SetAccessoryChecks is called, so MapButtons tests it before use and treats null as
// "no" to its questions.
PadAccessoryChecks* gChecks = nullptr;
bool (*gHomeMenuActive)() = nullptr;
// Allocated by the first Create and kept, so a second Create hands the same block to KPAD again.
void* gMplsWorkArea = nullptr;

float ElapsedMs(const System::Time& since) { return (System::GetBaseTime() - since).GetMilliseconds(); }

void* PadMemAlloc(u32 size) { return Memory::AllocGlobalHeap(size, Memory::GlobalHeap, 32, eMemMgrTag_IO, false); }

// Accepts null, so ResetForTests can call it when Create has not run.
u8 PadMemFree(void* block) {
  if (block) Memory::FreeGlobalHeap(block, Memory::GlobalHeap);
  return 1;
}

// The MotionPlus pass-through types share the layout of what is plugged in behind them. A
// MotionPlus alone counts as PSL_NONE, which keeps it eligible for the repeated enable at the end
// of Poll.
PadSubLayout SubLayoutOf(u32 type) {
  switch (type) {
    case WPAD_DEV_CORE:
    case WPAD_DEV_MPLS: return PSL_NONE;
    case WPAD_DEV_NUNCHUK:
    case WPAD_DEV_MPLS_NUNCHUK: return PSL_WII_NUNCHUK;
    case WPAD_DEV_CLASSIC:
    case WPAD_DEV_MPLS_CLASSIC: return PSL_WII_CLASSIC;
    case WPAD_DEV_BALANCE_BOARD: return PSL_WII_BALANCE;
    default: return PSL_WII_UNKNOWN;
  }
}

// Refuses 4 and everything above 7. UpdateWiimoteDataFormat records such a type but leaves the
// report format as it was.
bool KnownType(u32 type) { return type <= 3 || (type >= 5 && type <= 7); }

void Assign(Math::Vector3& v, const KPADVec& k) { v.Assign(k.x, k.y, k.z); }

// Rest state for an empty board. Here dir is (1, 0), while TransformSticks leaves (0, 0) at the
// centre, so dir means nothing when mag is 0.
void ResetStick(PadStick& s) {
  s.off.Assign(0.0f, 0.0f);
  s.dir.Assign(1.0f, 0.0f);
  s.mag = 0.0f;
  s.ang = 0.0f;
}

}  // namespace

// --- State ------------------------------------------------------------------------

PadNative::WiiExtensionStatus PadNative::wiiExtensionStatus[kPorts];
// Column of wiimoteControllerDataMode: 2 with the pointer on, 1 with it off. It starts at 2
// although the reference counts start at 0, so Poll takes pointer data until DPDForceOff or a
// matched DPDOn and DPDOff.
int PadNative::wiimoteDataMode[kPorts] = {2, 2, 2, 2};
int PadNative::dpdRefCount[kPorts] = {};
bool PadNative::wiiClassicControllerStatus[kPorts] = {};
bool PadNative::gamecubeControllerStatus[kPorts] = {};
// 0 is not wanted, 1 is asked for, 2 is reported stopped and 3 is running. Poll repeats the enable
// call only at 1 and takes motion data only at 3.
int PadNative::wiiMotionPlusStatus[kPorts] = {};
int PadNative::wiiMotionPlusDesiredMode[kPorts] = {};
System::Time PadNative::wiiRemoteConnectTime = kNever;
System::Time PadNative::wiiRemoteDisconnectTime[kPorts] = {kNever, kNever, kNever, kNever};
void (*PadNative::WiimoteSpeakerCB)(int, bool) = nullptr;

// Steps of the zero-point measurement: 0 idle, 1 waiting for the temperature callback, 2 settling,
// 3 to be started again, 4 measuring, 5 failed, 6 done.
int PadNative::wiiZeroPointStatus = 0;
System::Time PadNative::wiiZeroPointStartTime;
float PadNative::pressureSum[4] = {};
int PadNative::pressureSumLength = 0;
bool PadNative::calculatingAvgWeight = false;
System::Time PadNative::avgWeightStartTime;
float PadNative::avgWeightSum[4] = {};
int PadNative::avgWeightSumLength = 0;

// Largest believable reading per axis, remote first, then nunchuk; CalculateSwingVector replaces
// readings beyond it with an estimate.
const float PadNative::ACC_MAX[2] = {3.3999f, 2.0999f};
const float PadNative::DEFAULT_DIR_SPEED_MIN[2] = {1.9f, 1.1f};
float PadNative::DIR_SPEED_MIN[2] = {1.9f, 1.1f};

// Rows by controller mode, columns by wiimoteDataMode. With the pointer on, a
// Classic Controller gets format 5, as the console's table has it.
const int PadNative::wiimoteControllerDataMode[WII_CM_MAX][4] = {
    {0, 1, 2, 9},        // WII_CM_CORE
    {3, 4, 5, -1},       // WII_CM_NUNCHUK
    {6, 7, 5, -1},       // WII_CM_CLASSIC
    {16, 16, 16, -1},    // WII_CM_MPLS
    {12, 12, 12, -1},    // WII_CM_BALANCE
};

// The -1 says there is no analog source; bit is the bit number in the hold word, so A at 11 tests
// 0x0800.
#define DIGITAL(dst, bit) {BUTTON_DIGITAL, dst, -1, bit}
const ConsoleButtonBinding PadNative::baseButtonMap[13] = {
    DIGITAL(PAD_BUTTON_INDEX_A, 11),     DIGITAL(PAD_BUTTON_INDEX_B, 10),      DIGITAL(PAD_BUTTON_INDEX_HOME, 15),
    DIGITAL(PAD_BUTTON_INDEX_R1, 9),     DIGITAL(PAD_BUTTON_INDEX_R2, 8),      DIGITAL(PAD_BUTTON_INDEX_SELECT, 12),
    DIGITAL(PAD_BUTTON_INDEX_START, 4),  DIGITAL(PAD_BUTTON_INDEX_UP, 3),      DIGITAL(PAD_BUTTON_INDEX_RIGHT, 1),
    DIGITAL(PAD_BUTTON_INDEX_DOWN, 2),   DIGITAL(PAD_BUTTON_INDEX_LEFT, 0),    DIGITAL(PAD_BUTTON_INDEX_CONFIRM, 11),
    DIGITAL(PAD_BUTTON_INDEX_CANCEL, 10),
};
// L1 and R1 read triggers 0 and 1 of the analog array. Their bit numbers 13 and 9 play no part,
// since BUTTON_ANALOG decides by value alone.
const ConsoleButtonBinding PadNative::classicButtonMap[17] = {
    DIGITAL(PAD_BUTTON_INDEX_A, 4),
    DIGITAL(PAD_BUTTON_INDEX_B, 6),
    DIGITAL(PAD_BUTTON_INDEX_C, 5),
    DIGITAL(PAD_BUTTON_INDEX_D, 3),
    {BUTTON_ANALOG, PAD_BUTTON_INDEX_L1, 0, 13},
    DIGITAL(PAD_BUTTON_INDEX_L2, 7),
    DIGITAL(PAD_BUTTON_INDEX_HOME, 11),
    {BUTTON_ANALOG, PAD_BUTTON_INDEX_R1, 1, 9},
    DIGITAL(PAD_BUTTON_INDEX_R2, 2),
    DIGITAL(PAD_BUTTON_INDEX_SELECT, 12),
    DIGITAL(PAD_BUTTON_INDEX_START, 10),
    DIGITAL(PAD_BUTTON_INDEX_UP, 0),
    DIGITAL(PAD_BUTTON_INDEX_RIGHT, 15),
    DIGITAL(PAD_BUTTON_INDEX_DOWN, 14),
    DIGITAL(PAD_BUTTON_INDEX_LEFT, 1),
    DIGITAL(PAD_BUTTON_INDEX_CONFIRM, 4),
    DIGITAL(PAD_BUTTON_INDEX_CANCEL, 6),
};
// Used when another controller is allowed on the port, so that the remote still delivers HOME and
// B.
const ConsoleButtonBinding PadNative::baseForJustHomeButtonMap[2] = {
    DIGITAL(PAD_BUTTON_INDEX_HOME, 15),
    DIGITAL(PAD_BUTTON_INDEX_B, 10),
};
const ConsoleButtonBinding PadNative::classicJustForHomeButtonMap[2] = {
    DIGITAL(PAD_BUTTON_INDEX_HOME, 11),
    DIGITAL(PAD_BUTTON_INDEX_B, 6),
};
#undef DIGITAL

// The pointer is kept, not copied, so the object must stay alive until another one or null is set.
void PadNative::SetAccessoryChecks(PadAccessoryChecks* checks) { gChecks = checks; }
void PadNative::SetHomeMenuActiveQuery(bool (*isActive)()) { gHomeMenuActive = isActive; }

// Puts the static state back to its starting values. It also frees the work area KPAD was given,
// so Create has to run again before MotionPlus is used.
void PadNative::ResetForTests() {
  for (int c = 0; c < kPorts; ++c) {
    wiiExtensionStatus[c].Reset();
    wiimoteDataMode[c] = 2;
    dpdRefCount[c] = 0;
    wiiClassicControllerStatus[c] = false;
    gamecubeControllerStatus[c] = false;
    wiiMotionPlusStatus[c] = 0;
    wiiMotionPlusDesiredMode[c] = 0;
    wiiRemoteDisconnectTime[c] = kNever;
  }
  wiiRemoteConnectTime = kNever;
  WiimoteSpeakerCB = nullptr;
  wiiZeroPointStatus = 0;
  wiiZeroPointStartTime = System::Time();
  for (int k = 0; k < 4; ++k) pressureSum[k] = avgWeightSum[k] = 0.0f;
  pressureSumLength = 0;
  calculatingAvgWeight = false;
  avgWeightStartTime = System::Time();
  avgWeightSumLength = 0;
  DIR_SPEED_MIN[0] = DEFAULT_DIR_SPEED_MIN[0];
  DIR_SPEED_MIN[1] = DEFAULT_DIR_SPEED_MIN[1];
  gChecks = nullptr;
  gHomeMenuActive = nullptr;
  PadMemFree(gMplsWorkArea);
  gMplsWorkArea = nullptr;
}

// --- Start-up and settings ---------------------------------------------------------

void PadNative::Create() {
  // The allocator has to be registered before KPADInit, which brings up WPAD and needs it for its
  // memory.
  WPADRegisterAllocator(PadMemAlloc, PadMemFree);
  KPADInit();
  for (int c = 0; c < kPorts; ++c) {
    KPADSetConnectCallback(c, WiimoteConnectCallback);
    KPADSetControlMplsCallback(c, WiiMotionPlusConnectCallback);
    KPADSetPosParam(c, 0.05f, 1.0f);
    KPADSetAccParam(c, 0.05f, 1.0f);
  }
  if (!gMplsWorkArea) gMplsWorkArea = PadMemAlloc(KPADGetMplsWorkSize());
  if (!gMplsWorkArea) OSPanic(__FILE__, 435, "Cannot allocate work area for KMPLS!\n");
  KPADSetMplsWorkarea(gMplsWorkArea);
  for (int c = 0; c < kPorts; ++c) {
    wiiMotionPlusStatus[c] = 0;
    KPADInitMplsZeroDriftMode(c);
    KPADSetMplsZeroDriftMode(c, 2);
    KPADDisableMplsDirRevise(c);
    KPADEnableMplsAccRevise(c);
    KPADEnableMplsDpdRevise(c);
  }
}

// Counts users of the pointer; only the step from 0 to 1 reaches KPAD. Poll follows the new mode
// at once, while the report format follows when UpdateWiimoteDataFormat next runs.
void PadNative::DPDOn(int chan) {
  if (dpdRefCount[chan]++ == 0) {
    KPADEnableDPD(chan);
    wiimoteDataMode[chan] = 2;
  }
}

void PadNative::DPDOff(int chan) {
  // A surplus call is ignored. A count of -1 would make the next DPDOn miss its test for 0 and
  // leave the pointer off.
  if (dpdRefCount[chan] == 0) return;
  if (--dpdRefCount[chan] == 0) {
    KPADDisableDPD(chan);
    wiimoteDataMode[chan] = 1;
  }
}

void PadNative::DPDOn() {
  for (int c = 0; c < kPorts; ++c) DPDOn(c);
}

void PadNative::DPDOff() {
  for (int c = 0; c < kPorts; ++c) DPDOff(c);
}

// Drops the claims of all users at once; their later DPDOff calls find a count of 0 and do
// nothing.
void PadNative::DPDForceOff() {
  for (int c = 0; c < kPorts; ++c) {
    dpdRefCount[c] = 0;
    KPADDisableDPD(c);
    wiimoteDataMode[c] = 1;
  }
}

void PadNative::SetSwingMinSpeeds(float main, float extended) {
  DIR_SPEED_MIN[PAD_TILT_MAIN] = main < 0.0f ? DEFAULT_DIR_SPEED_MIN[PAD_TILT_MAIN] : main;
  DIR_SPEED_MIN[PAD_TILT_EXTENDED] = extended < 0.0f ? DEFAULT_DIR_SPEED_MIN[PAD_TILT_EXTENDED] : extended;
}

void PadNative::SetGameCanUseWiiClassicController(bool allowed, int chan) { wiiClassicControllerStatus[chan] = allowed; }
bool PadNative::CanGameUseWiiClassicController(int chan) { return wiiClassicControllerStatus[chan]; }
void PadNative::SetGameCanUseGamecubeController(bool allowed, int chan) { gamecubeControllerStatus[chan] = allowed; }

// Looks at port 0 alone, whatever the other ports are allowed to use.
bool PadNative::IsMotionControlNeeded() { return !(gamecubeControllerStatus[0] || wiiClassicControllerStatus[0]); }

void PadNative::SetGameCanUseWiiMotionPlus(bool enable, int chan, bool withNunchuk) {
  if (enable) {
    // While MotionPlus runs, a repeated request changes nothing, not even the nunchuk mode;
    // switching modes needs a disable first.
    if (wiiMotionPlusStatus[chan] == 3) return;
    wiiMotionPlusStatus[chan] = 1;
    // The mode is remembered because Poll asks for it again as long as the status stays at 1.
    wiiMotionPlusDesiredMode[chan] = withNunchuk ? KPAD_MPLS_MODE_MPLS_NUNCHUK : KPAD_MPLS_MODE_MPLS_ONLY;
    KPADEnableMpls(chan, static_cast<u8>(wiiMotionPlusDesiredMode[chan]));
    KPADEnableMplsDpdRevise(chan);
    KPADEnableMplsAccRevise(chan);
  } else {
    // Status 0 also stops Poll from enabling it again.
    wiiMotionPlusStatus[chan] = 0;
    wiiMotionPlusDesiredMode[chan] = 0;
    KPADDisableMpls(chan);
  }
}

void PadNative::ForceWiiMotionPlusCalibration(int chan) {
  if (wiiMotionPlusStatus[chan] == 3) KPADStartMplsCalibration(chan);
}

void PadNative::SetAutoSleepTime(unsigned char minutes) { WPADSetAutoSleepTime(minutes); }
void PadNative::DisconnectPad(int chan) { WPADDisconnect(chan); }
void PadNative::StopRumble(int chan) { WPADControlMotor(chan, WPAD_MOTOR_STOP); }

void PadNative::SetWiimoteSpeakerCB(void (*callback)(int, bool)) {
  // Null is ignored, so a callback that is set stays until another replaces it. A new one is
  // called at once with the same arguments as when a remote connects.
  if (!callback) return;
  WiimoteSpeakerCB = callback;
  callback(4, true);
}

void PadNative::ResetPadTiltAndIRData(PadInput* input) {
  input->irPointer.Reset();
  input->tilt[PAD_TILT_MAIN].Reset();
  input->tilt[PAD_TILT_EXTENDED].Reset();
}

// --- The balance board ---------------------------------------------------------------

void PadNative::ResetBalanceBoardZeroPoint() {
  KPADResetWbcZeroPoint();
  // Set before the request goes out, so that a status written by the callback is not overwritten
  // by this 1.
  wiiZeroPointStatus = 1;
  WPADControlBLC(kBalanceBoardPort, WPAD_BLC_UPDATE_TEMP, BalanceBoardUpdateTempCallback);
}

// Starts a fresh average and throws away one in progress. ReadBalanceBoard adds the samples and
// ends the measurement when its time is up.
void PadNative::CalculateBalanceBoardAvgWeight() {
  for (float& s : avgWeightSum) s = 0.0f;
  avgWeightSumLength = 0;
  avgWeightStartTime = System::GetBaseTime();
  calculatingAvgWeight = true;
}

// Tells only that no measurement is running, so it is also true before the first one.
bool PadNative::IsBalanceBoardAvgWeightSet() { return !calculatingAvgWeight; }

// Average total weight: the four sensor sums added and divided by the number of samples. Sums of
// 30, 32, 28 and 30 over 2 samples give 60. Without samples it is 0.
float PadNative::GetBalanceBoardAvgWeight() {
  if (avgWeightSumLength <= 0) return 0.0f;
  return (avgWeightSum[0] + avgWeightSum[1] + avgWeightSum[2] + avgWeightSum[3]) /
         static_cast<float>(avgWeightSumLength);
}

// Compares the sums of the whole measurement, not single readings, so the answer depends on how
// many samples were added.
bool PadNative::IsBalanceBoardSensorWorking() {
  return avgWeightSum[0] > 2.0f && avgWeightSum[1] > 2.0f && avgWeightSum[2] > 2.0f && avgWeightSum[3] > 2.0f;
}

// Moves the zero-point measurement on by one step, then fills in weight, sensor values and centre
// of pressure. The zero point and the corrected weight use the raw WPAD status, the rest uses
// KPAD's sample.
void PadNative::ReadBalanceBoard(PadInput& input, const KPADStatus& sample) {
  WPADBLStatus raw;
  WPADRead(kBalanceBoardPort, &raw);

  switch (wiiZeroPointStatus) {
    // The callback only notes that a retry is due; the new request goes out here, from the poll.
    case 3:
      ResetBalanceBoardZeroPoint();
      break;
    case 2:
      // Waits 200 ms after the temperature update before measuring, then restarts the clock so
      // that the 2000 ms window begins now.
      if (ElapsedMs(wiiZeroPointStartTime) >= kZeroPointSettleMs) {
        for (float& s : pressureSum) s = 0.0f;
        pressureSumLength = 0;
        wiiZeroPointStartTime = System::GetBaseTime();
        wiiZeroPointStatus = 4;
      }
      break;
    case 4:
      // One raw reading is added per poll, so at 60 polls a second the window averages about 120
      // readings.
      for (int k = 0; k < 4; ++k) pressureSum[k] += static_cast<float>(raw.press[k]);
      ++pressureSumLength;
      if (ElapsedMs(wiiZeroPointStartTime) >= kZeroPointMeasureMs) {
        if (pressureSumLength <= 0) {
          wiiZeroPointStatus = 5;
        } else {
          f64 average[4];
          for (int k = 0; k < 4; ++k) average[k] = static_cast<f64>(pressureSum[k]) / pressureSumLength;
          wiiZeroPointStatus = WBCSetZEROPoint(average, 4) == WBC_OK ? 6 : 5;
        }
        input.zeroPointSet = true;
      }
      break;
    default:
      break;
  }

  input.battery = WBCGetBatteryLevel(raw.battery);
  // Tested before the weight is added further down, so the poll that ends the window adds nothing.
  if (calculatingAvgWeight && ElapsedMs(avgWeightStartTime) >= WII_AVG_WEIGHT_CALCULATION_TIME)
    calculatingAvgWeight = false;

  const KPADBalanceStatus& bl = sample.ex_status.bl;
  input.wbc_err = bl.weight_err;
  double averaged = bl.weight_ave[0] + bl.weight_ave[1] + bl.weight_ave[2] + bl.weight_ave[3];
  // With no error and averages adding up to 1.5 kg the board counts as empty. A positive error or
  // the special error value goes on to the code below instead.
  if (bl.weight_err <= 0 && bl.weight_err != kBoardWeightErrorValue && averaged < kEmptyBoardKg) {
    // Nobody on the board.
    input.tgc_weight = 0.0f;
    for (PadStick& s : input.stick) ResetStick(s);
    for (int k = 0; k < 4; ++k) input.pressure[PAD_BUTTON_INDEX_A + k] = 0.0f;
    return;
  }

  // The corrected weight needs both a zero point and finished calibration. With a zero point but a
  // calibration status other than 1, tgc_weight keeps its last value.
  if (input.zeroPointSet && WBCGetCalibrationStatus() == 1) {
    f64 weight[4];
    WBCRead(&raw, weight, 4);
    f64 total = weight[0] + weight[1] + weight[2] + weight[3];
    if (calculatingAvgWeight) {
      for (int k = 0; k < 4; ++k) avgWeightSum[k] += static_cast<float>(weight[k]);
      ++avgWeightSumLength;
    }
    f64 corrected = 0.0;
    input.tgc_weight = WBCGetTGCWeight(total, &corrected, &raw) == WBC_OK ? static_cast<float>(corrected) : 0.0f;
  } else if (!input.zeroPointSet) {
    input.tgc_weight = 0.0f;
  }

  const f64* w = bl.weight;
  // The board borrows the four pressure slots from A onwards, one per sensor. MapButtons leaves a
  // board out of its plain remote case, which would overwrite them.
  for (int k = 0; k < 4; ++k) input.pressure[PAD_BUTTON_INDEX_A + k] = static_cast<float>(w[k]);
  // Centre of pressure; with no weight on the board, or the board's error
  // value, it is the centre (the division would be by zero or meaningless).
  f64 total = w[0] + w[1] + w[2] + w[3];
  // Written as a negated comparison so that a NaN total also ends up at the centre.
  if (bl.weight_err == kBoardWeightErrorValue || !(total > 0.0)) {
    TransformSticks(input, 0, 0.0f, 0.0f);
  } else {
    // Weights of 30, 20, 10 and 20 total 80 and give x = (50 - 30) / 80 = 0.25 and y = (40 - 40) /
    // 80 = 0. The stick's dead zone is then applied, which turns 0.25 into about 0.21.
    TransformSticks(input, 0, static_cast<float>(((w[0] + w[1]) - (w[2] + w[3])) / total),
                    static_cast<float>(((w[0] + w[2]) - (w[1] + w[3])) / total));
  }
}

// --- Callbacks ---------------------------------------------------------------------

void PadNative::WiimoteConnectCallback(s32 chan, s32 result) {
  if (result == WPAD_ERR_NONE) {
    wiiExtensionStatus[chan].Reset();
    WPADSetExtensionCallback(chan, WiimoteExtensionConnectCallback);
    u32 type = WPAD_DEV_UNKNOWN;
    // If the probe fails no format is chosen here; that is left to the extension callback, or to
    // Poll, which falls back to a bare remote after a wait.
    bool probed = WPADProbe(chan, &type) == WPAD_ERR_NONE;
    if (probed) UpdateWiimoteDataFormat(chan, type);
    // One time serves all ports, so a connect on one port also restarts the wait in Poll for
    // another whose extension is still unknown.
    wiiRemoteConnectTime = System::GetBaseTime();
    // Without a query function the home menu counts as closed. While it is open the speaker
    // callback is held back.
    bool homeMenu = gHomeMenuActive && gHomeMenuActive();
    if (!homeMenu && WiimoteSpeakerCB) WiimoteSpeakerCB(4, true);
    if (chan == kBalanceBoardPort && probed && type == WPAD_DEV_BALANCE_BOARD) WBCSetupCalibration();
  } else if (result == WPAD_ERR_NO_CONTROLLER) {
    // Starts the 500 ms during which Poll still reports the port as present.
    wiiRemoteDisconnectTime[chan] = System::GetBaseTime();
    wiiExtensionStatus[chan].Reset();
  }
}

void PadNative::WiimoteExtensionConnectCallback(s32 chan, s32 type) {
  if (type == WPAD_DEV_UNKNOWN) return;  // being attached
  // A type outside the known ones is handled as a bare remote, because UpdateWiimoteDataFormat
  // sets no format for an unknown type.
  UpdateWiimoteDataFormat(chan, KnownType(static_cast<u32>(type)) ? static_cast<u32>(type) : u32{WPAD_DEV_CORE});
}

void PadNative::WiiMotionPlusConnectCallback(s32 chan, s32 result) {
  if (result == KPAD_MPLS_CB_EXTENSION_BLOCKED) {
    u32 type;
    // The probe comes first in the condition because type has no value until it succeeds.
    if (WPADProbe(chan, &type) == WPAD_ERR_NONE && type == WPAD_DEV_NUNCHUK) KPADDisableMpls(chan);
  } else if (result == KPAD_MPLS_CB_STOPPED) {
    // Poll does not enable MotionPlus again from 2; SetGameCanUseWiiMotionPlus has to bring the
    // status back to 1.
    wiiMotionPlusStatus[chan] = 2;
  } else if (result == KPAD_MPLS_CB_STARTED) {
    wiiMotionPlusStatus[chan] = 3;
    u8 mode = KPADGetMplsStatus(chan);
    // The report format must match what MotionPlus passes through; for other modes the present
    // format stays.
    if (mode == KPAD_MPLS_MODE_MPLS_NUNCHUK) UpdateWiimoteDataFormat(chan, WPAD_DEV_MPLS_NUNCHUK);
    else if (mode == KPAD_MPLS_MODE_MPLS_ONLY) UpdateWiimoteDataFormat(chan, WPAD_DEV_MPLS);
    KPADStartMplsCalibration(chan);
  }
}

// Answers the request of ResetBalanceBoardZeroPoint: success starts the settling time, a retry is
// left to the next ReadBalanceBoard, and a failure ends the attempt. Other results leave the
// status at 1.
void PadNative::BalanceBoardUpdateTempCallback(s32, s32 result) {
  if (result == WPAD_BLC_OK) {
    wiiZeroPointStartTime = System::GetBaseTime();
    wiiZeroPointStatus = 2;
  } else if (result == WPAD_BLC_FAILED || result == WPAD_BLC_BROKEN) {
    wiiZeroPointStatus = 5;
  } else if (result == WPAD_BLC_RETRY) {
    wiiZeroPointStatus = 3;
  }
}

// Stores the type even when it is unknown, then picks the format from the table. A nunchuk gets
// format 5 with the pointer on (column 2) and 4 with it off (column 1).
void PadNative::UpdateWiimoteDataFormat(int chan, unsigned type) {
  wiiExtensionStatus[chan].extensionStatus = type;
  if (!KnownType(type)) return;
  WiimoteControllerMode mode = type == WPAD_DEV_CORE            ? WII_CM_CORE
                               : type == WPAD_DEV_NUNCHUK       ? WII_CM_NUNCHUK
                               : type == WPAD_DEV_CLASSIC       ? WII_CM_CLASSIC
                               : type == WPAD_DEV_BALANCE_BOARD ? WII_CM_BALANCE
                                                                : WII_CM_MPLS;
  int format = wiimoteControllerDataMode[mode][wiimoteDataMode[chan]];
  wiiExtensionStatus[chan].dataMode = format;
  // A table entry of -1 means the combination has no format; it is recorded in dataMode but not
  // sent to WPAD.
  if (format >= 0) WPADSetDataFormat(chan, static_cast<u32>(format));
}

// --- Buttons and sticks ---------------------------------------------------------------

void PadNative::TransformButtons(PadInput& input, u32 buttons, const ConsoleButtonBinding* map, int count,
                                 const float* analog, float start, float end) {
  // Flags are only added here while pressure is overwritten. When two maps run in turn, a press
  // from either stays in flags and the later map decides the pressure.
  for (int i = 0; i < count; ++i) {
    const ConsoleButtonBinding& b = map[i];
    bool bit = b.srcFlagShift >= 0 && ((buttons >> b.srcFlagShift) & 1u) != 0;
    float value;
    switch (b.type) {
      // Digital entries skip the threshold below, so maps made only of them may come with a null
      // analog array and a zero range.
      case BUTTON_DIGITAL:
        if (bit) input.flags |= 1 << b.dstIndex;
        input.pressure[b.dstIndex] = bit ? 1.0f : 0.0f;
        continue;
      case BUTTON_ANALOG:
        value = analog[b.srcIndex];
        break;
      // Needs the digital bit as well as the analog value; without the bit the pressure is 0
      // whatever the trigger says.
      case BUTTON_BOTH:
        if (!bit) {
          input.pressure[b.dstIndex] = 0.0f;
          continue;
        }
        value = analog[b.srcIndex];
        break;
      // In the two half-axis types srcFlagShift is the middle of the axis, not a bit number. With
      // a middle of 0, -0.4 gives 0.8 here, and +0.4 gives 0.8 in the top half.
      case BUTTON_ANALOG_BOTTOMHALF: {
        float v = analog[b.srcIndex], t = static_cast<float>(b.srcFlagShift);
        value = v <= t ? 2.0f * (t - v) : 0.0f;
        break;
      }
      case BUTTON_ANALOG_TOPHALF: {
        float v = analog[b.srcIndex], t = static_cast<float>(b.srcFlagShift);
        value = v >= t ? 2.0f * (v - t) : 0.0f;
        break;
      }
      default:
        continue;
    }
    // With the Classic Controller's range of 0.6 to 1.0, a trigger at 0.8 is pressed with pressure
    // 0.5. Exactly 0.6 is not pressed, and values from 1.0 up give 1.
    if (value > start) {
      input.flags |= 1 << b.dstIndex;
      input.pressure[b.dstIndex] = value >= end ? 1.0f : (value - start) / (end - start);
    } else {
      input.pressure[b.dstIndex] = 0.0f;
    }
  }
}

// Maps one axis to -1..1, with the dead zone cut out so that the output starts from 0 at its edge.
// With the limits above, 0.03 gives 0, 0.52 gives (0.52 - 0.05) / 0.94 = 0.5 and -0.52 gives -0.5.
// min must lie below deadMin and max above deadMax, or the divisions fail.
float PadNative::NormalizeStick(float v, float centre, float min, float max, float deadMin, float deadMax) {
  if (v <= centre) {
    if (v >= deadMin) return 0.0f;
    if (v <= min) return -1.0f;
    return (v - deadMin) / (deadMin - min);
  }
  if (v <= deadMax) return 0.0f;
  if (v >= max) return 1.0f;
  return (v - deadMax) / (max - deadMax);
}

// The axes are scaled separately, so mag can reach about 1.41 in a corner; callers that need at
// most 1 must limit it themselves.
void PadNative::TransformSticks(PadInput& input, int index, float x, float y) {
  PadStick& s = input.stick[index];
  float nx = NormalizeStick(x, kStickCentre, kStickMin, kStickMax, kStickDeadMin, kStickDeadMax);
  float ny = NormalizeStick(y, kStickCentre, kStickMin, kStickMax, kStickDeadMin, kStickDeadMax);
  s.off.Assign(nx, ny);
  s.mag = Math::Length2(s.off);
  // Near the centre there is no usable direction, and dividing by mag would blow up.
  if (s.mag <= 0.0001f) {
    s.dir.Assign(0.0f, 0.0f);
  } else {
    float inv = 1.0f / s.mag;
    s.dir.Assign(nx * inv, ny * inv);
  }
  s.ang = Math::atan2(ny, nx);
}

// Decides whose buttons count. Port 0 has a special case while the first accessory is being
// chosen; after that an allowed Classic Controller comes first, then an allowed GameCube
// controller, then the plain remote. Poll must have reset flags before, since the helpers below
// read the bits set so far.
void PadNative::MapButtons(PadInput& input, int chan, unsigned type, const KPADStatus& sample) {
  PadAccessoryChecks* m = gChecks;
  const u32 remote = sample.hold;
  const u32 classic = sample.ex_status.cl.hold;
  const float triggers[2] = {sample.ex_status.cl.ltrigger, sample.ex_status.cl.rtrigger};
  // Stands in for the real triggers during the first accessory choice, so that L1 and R1 stay
  // unpressed there.
  const float released[2] = {0.0f, 0.0f};
  auto held = [&](int index) { return (input.flags & (1 << index)) != 0; };
  auto confirming = [&]() { return m && m->CheckPadAccessoryChangeConfirm(chan); };
  auto previous = [&](int accessory) { return m && m->CheckPreviousAccessoryActivity(0, accessory); };
  // HOME and B of the remote beside a Classic Controller; answers whether B
  // counts as the remote's.
  auto remoteHomeAndB = [&]() {
    TransformButtons(input, remote, baseForJustHomeButtonMap, 2, nullptr, 0.0f, 0.0f);
    if (!held(PAD_BUTTON_INDEX_B)) return false;
    // B on the remote is kept only while an accessory change is being confirmed and the remote was
    // the accessory in use before.
    if (confirming() && previous(kRemoteType)) return true;
    // Clears the flags from bit 0 to bit 13; the pressures just written stay.
    input.flags &= ~kMappedButtonBits;
    return false;
  };

  if (chan == 0 && m && (m->CheckInitialAccessoryPrep(chan) || m->CheckInitialAccessory(chan))) {
    bool prep = m->CheckInitialAccessoryPrep(chan);
    bool classicChosen = false;
    // Once the holding type is locked only that device's buttons are mapped; before that both may
    // add theirs.
    if (type == WPAD_DEV_CLASSIC && wiiClassicControllerStatus[0] &&
        (!m->CheckLockToHolding() || m->CheckHolding(kClassicType))) {
      TransformButtons(input, classic, classicButtonMap, 17, released, kClassicAnalogStart, kClassicAnalogEnd);
      if ((held(PAD_BUTTON_INDEX_A) || held(PAD_BUTTON_INDEX_START)) && prep) {
        m->SetupInitialHoldingType(kClassicType);
        classicChosen = true;
      }
    }
    if (!m->CheckLockToHolding() || m->CheckHolding(kRemoteType)) {
      TransformButtons(input, remote, baseButtonMap, 13, nullptr, 0.0f, 0.0f);
      // held() also sees the flags the Classic Controller set above. Without classicChosen, its A
      // button would select the remote right after selecting the Classic Controller.
      if ((held(PAD_BUTTON_INDEX_A) || held(PAD_BUTTON_INDEX_START)) && !classicChosen && prep)
        m->SetupInitialHoldingType(kRemoteType);
    }
  } else if (wiiClassicControllerStatus[chan]) {
    bool bIsRemotes = remoteHomeAndB();
    if (type == WPAD_DEV_CLASSIC || type == WPAD_DEV_MPLS_CLASSIC) {
      TransformButtons(input, classic, classicButtonMap, 17, triggers, kClassicAnalogStart, kClassicAnalogEnd);
      // If remoteHomeAndB did not keep B, a B held now comes from the Classic Controller, and it
      // is dropped while a change is being confirmed.
      if (held(PAD_BUTTON_INDEX_B) && !bIsRemotes && confirming()) input.flags &= ~kMappedButtonBits;
    }
  } else if (gamecubeControllerStatus[chan]) {
    bool bIsRemotes = remoteHomeAndB();
    if (type == WPAD_DEV_CLASSIC) {
      TransformButtons(input, classic, classicJustForHomeButtonMap, 2, triggers, kClassicAnalogStart,
                       kClassicAnalogEnd);
      // Here B on the Classic Controller counts only while a change is being confirmed and that
      // controller was in use before.
      if (held(PAD_BUTTON_INDEX_B) && !bIsRemotes && !(confirming() && previous(kClassicType)))
        input.flags &= ~kMappedButtonBits;
    }
  } else if (type != WPAD_DEV_BALANCE_BOARD) {
    TransformButtons(input, remote, baseButtonMap, 13, nullptr, 0.0f, 0.0f);
  }
}

// --- Motion ----------------------------------------------------------------------------

void PadNative::CalculateSwingVector(PadInput& input, const KPADStatus& sample, int index) {
  // Looks for swings in the change of acceleration from one sample to the next. It keeps state
  // between calls, so samples must arrive oldest first and once each.
  PadTilt& t = input.tilt[index];
  SwingRecognition& s = t.swingRecognition;
  Math::Vector3 a;
  Assign(a, index == PAD_TILT_MAIN ? sample.acc : sample.ex_status.fs.acc);

  // Counts samples since the last recognised swing, which sets it to 0. A negative count is left
  // alone.
  if (t.swing2Stability >= 0) ++t.swing2Stability;
  if (t.swing3Stability >= 0) ++t.swing3Stability;

  // A saturated axis continues with the last change, damped.
  for (int k = 0; k < 3; ++k) {
    if (a[k] < -ACC_MAX[index] || a[k] > ACC_MAX[index]) {
      // For the remote, last = 3.0 and delta = 0.5 turn a reading of 3.5 into 3.0 + 0.3 = 3.3. The
      // next saturated sample adds only 0.18, so the estimate levels off.
      s.deltaAcc[k] *= 0.6f;
      a[k] = s.lastAcc[k] + s.deltaAcc[k];
    }
  }
  // Must come before lastAcc is replaced, or the change would be zero.
  for (int k = 0; k < 3; ++k) s.deltaAcc[k] = a[k] - s.lastAcc[k];
  s.lastAcc = a;

  s.dirVec2.x *= 0.9f;
  s.dirVec2.y *= 0.9f;
  for (int k = 0; k < 3; ++k) s.dirVec3[k] *= 0.9f;
  // Movement along z weakens the flat swing: a z change of 0.5 leaves a weight of 0.75, and a
  // change of 1 or more adds nothing to dirVec2.
  float w = 1.0f - s.deltaAcc.z * s.deltaAcc.z;
  if (w > 0.0f) {
    s.dirVec2.x += w * s.deltaAcc.x;
    s.dirVec2.y += w * s.deltaAcc.y;
  }
  for (int k = 0; k < 3; ++k) s.dirVec3[k] += s.deltaAcc[k];
  // The remembered peak fades by 2% per sample so that a later, weaker swing can be recognised: a
  // peak of 4.0 is down to about 1.97 after 35 samples.
  s.dirSpeedMax2 *= 0.98f;
  s.dirSpeedMax3 *= 0.98f;

  float len2 = Math::Length2(s.dirVec2);
  // Requires both the minimum speed and a new peak, so the direction follows a swing while it
  // grows and stays put while it dies down.
  if (len2 >= DIR_SPEED_MIN[index] && len2 > s.dirSpeedMax2) {
    s.dirSpeedMax2 = len2;
    float r = Math::rsqrt(Math::LengthSqr2(s.dirVec2));
    t.swing2D.Assign(-(s.dirVec2.x * r), s.dirVec2.y * r);
    t.swing2Stability = 0;
  }
  float len3 = Math::Length3(s.dirVec3);
  if (len3 >= DIR_SPEED_MIN[index] && len3 > s.dirSpeedMax3) {
    s.dirSpeedMax3 = len3;
    Math::Vector3 n;
    Math::Normalize3(n, s.dirVec3);
    t.swing3D.Assign(-n.x, n.y, -n.z);
    t.swing3Stability = 0;
  }
}

namespace {

// Pitch from gravity, wrapped below pi. (0, -1, 0) gives -pi/2 + pi/2 = 0 and (0, 0, -1) gives
// pi/2. (0, 0, 1) first gives 3pi/2 and is wrapped to -pi/2. The sign of z tells the front half
// turn from the back one.
float PitchOf(const Math::Vector3& a) {
  float s = a.z > 0.0f ? -1.0f : 1.0f;
  float p = Math::atan2(a.y, s * Math::sqrt(a.x * a.x + a.z * a.z)) + kPi / 2.0f;
  if (p >= kPi) p -= 2.0f * kPi;
  if (p < -kPi) p += 2.0f * kPi;
  return p;
}

void TakeTilt(PadTilt& t, const KPADVec& acc) {
  t.gForceLast = t.gForce;
  Assign(t.gForce, acc);
  t.pitchAngle = PitchOf(t.gForce);
  // The check keeps the write inside the array. Poll zeroes the length before its single call, so
  // one poll leaves at most one record per device.
  if (t.accRecordLength < static_cast<unsigned>(PAD_MAX_SAMPLES)) t.accRecord[t.accRecordLength] = t.gForce;
  ++t.accRecordLength;
}

}  // namespace

void PadNative::SetPadTiltData(PadInput& input, const KPADStatus& sample) {
  TakeTilt(input.tilt[PAD_TILT_MAIN], sample.acc);
  // Adds the y components of the MotionPlus axes, which cancels gravity: with unrotated axes and
  // acc (0, -1, 0) the result is (0, 0, 0).
  input.WMPCorrectedAcc.Assign(sample.acc.x + sample.mpls.X.y, sample.acc.y + sample.mpls.Y.y,
                               sample.acc.z + sample.mpls.Z.y);
  if (input.padSubLayout == PSL_WII_NUNCHUK) {
    PadTilt& t = input.tilt[PAD_TILT_EXTENDED];
    TakeTilt(t, sample.ex_status.fs.acc);
    t.rollAngle = Math::atan2(-t.gForce.x, -t.gForce.y);
  }
}

// Compares this poll's average acceleration with the last one's and filters the answer through a
// counter from 0 to 3. From rest it takes three polls with a change above 0.05 on some axis to
// start moving, and then three quiet ones to stop.
void PadNative::UpdateMoving(PadInput& input, int index) {
  PadTilt& t = input.tilt[index];
  Math::Vector avg(0.0f, 0.0f, 0.0f);
  if (t.gForceBufferLength > 0) {
    for (int i = 0; i < t.gForceBufferLength; ++i)
      for (int k = 0; k < 3; ++k) avg[k] += t.gForceBuffer[i][k];
    for (int k = 0; k < 3; ++k) avg[k] /= static_cast<float>(t.gForceBufferLength);
  }
  bool moved = false;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(avg[k] - t.gForceAvgLast[k]) > 0.05f) moved = true;
  t.passThresholdCount += moved ? 1 : -1;
  if (t.passThresholdCount < 0) t.passThresholdCount = 0;
  if (t.passThresholdCount > 3) t.passThresholdCount = 3;
  if (!t.moving && t.passThresholdCount == 3) t.moving = true;
  else if (t.moving && t.passThresholdCount == 0) t.moving = false;
  t.gForceAvgLast = avg;
}

// A null sample, or a status other than running, clears the motion data and marks it as not
// connected, so that no old angles are left behind.
void PadNative::SetWiiMotionPlusData(int chan, PadInput& input, const KPADStatus* sample) {
  PadTilt& t = input.tilt[PAD_TILT_MAIN];
  if (wiiMotionPlusStatus[chan] != 3 || !sample) {
    t.wmp_connected = false;
    t.wmp_pitchVel = t.wmp_yawVel = t.wmp_rollVel = 0.0f;
    t.wmp_pitchAngle = t.wmp_yawAngle = t.wmp_rollAngle = 0.0f;
    t.wmp_orientation.MakeIdentity();
    t.wmp_calibration = -1.0f;
    return;
  }
  const KPADMplsStatus& m = sample->mpls;
  t.wmp_connected = true;
  t.wmp_pitchVel = m.mpls.x;
  t.wmp_yawVel = m.mpls.y;
  t.wmp_rollVel = m.mpls.z;
  t.wmp_pitchAngle = m.angle.x;
  t.wmp_yawAngle = m.angle.y;
  t.wmp_rollAngle = m.angle.z;
  t.wmp_orientation.SetRowInternal(0, Math::Vector3(m.X.x, m.X.y, m.X.z));
  t.wmp_orientation.SetRowInternal(1, Math::Vector3(m.Y.x, m.Y.y, m.Y.z));
  t.wmp_orientation.SetRowInternal(2, Math::Vector3(m.Z.x, m.Z.y, m.Z.z));
  t.wmp_calibration = KPADWorkMplsCalibration(chan);
}

// --- The pointer -------------------------------------------------------------------------

void PadNative::SetPadIRPointerData(PadInput& input, const KPADStatus& sample) {
  // KPAD's y axis is turned over here and in the extended position, so both have the same
  // orientation.
  input.irPointer.x = sample.pos.x;
  input.irPointer.y = -sample.pos.y;
  if (input.tilt[PAD_TILT_MAIN].wmp_connected) {
    float out[2];
    KPADGetExtendedDPD(input, sample.pos, sample.horizon, sample.dist, sample.mpls.angle, kExtendedDPDRadiusX,
                       kExtendedDPDRadiusY, sample.dpd_valid_fg >= 1, out);
    input.WMPExtendedIR.x = out[0];
    input.WMPExtendedIR.y = -out[1];
  } else {
    input.WMPExtendedIR.x = sample.pos.x;
    input.WMPExtendedIR.y = -sample.pos.y;
  }
  // A negative validity value is treated as 0 before it becomes a status.
  int status = sample.dpd_valid_fg > 0 ? sample.dpd_valid_fg : 0;
  input.irPointer.status = static_cast<PadIRData::IRStatus>(status);
  PadTilt& t = input.tilt[PAD_TILT_MAIN];
  // While the pointer is valid the roll comes from the horizon line it sees, otherwise from
  // gravity. This is where the remote's roll is set, so it stands still while Poll skips the
  // pointer.
  if (status == PadIRData::VALID_1 || status == PadIRData::VALID_2)
    t.rollAngle = Math::atan2(sample.horizon.y, sample.horizon.x);
  else
    t.rollAngle = Math::atan2(-sample.acc.x, -sample.acc.y);
  input.irPointer.distanceFromBar = status == PadIRData::VALID_2 ? sample.dist : -1.0f;
}

namespace {

// Turns an angle back into a pointer position: a tangent inside the window, a straight line
// outside, which keeps away from the tangent's pole. Both give r at mid, so there is no jump. With
// m = 6.2 and r = 1.6, mid is about 0.2526, and v = 0.3526 gives 6.2 * 0.1 + 1.6 = 2.22.
float TanWindow(float v, float m, float r) {
  float mid = Math::atan2(r, m);
  if (v > mid) return m * (v - mid) + r;
  if (v < -mid) return m * (v + mid) - r;
  return m * std::tan(v);
}

}  // namespace

void PadNative::KPADGetExtendedDPD(PadInput& input, const KPADVec2& pos, const KPADVec2& horizon, float dist,
                                   const KPADVec& angle, float xRadius, float yRadius, bool valid, float out[2]) {
  ExtendedDPDState& st = input.extendedDPDState;
  // The distance is only trusted while the pointer is valid; otherwise the last one goes on
  // setting the scale.
  if (valid) st.lastDist = dist;
  float m;
  if (st.lastDist <= 0.6f) m = 6.9f;
  else if (st.lastDist <= 0.75f) m = 6.8f;
  else if (st.lastDist < 2.75f) m = 0.6f * (1.0f - 0.5f * (st.lastDist - 0.75f)) + 6.2f;
  else m = 6.2f;

  bool outside = std::fabs(pos.x) > xRadius || std::fabs(pos.y) > yRadius;
  if (!outside && valid) {
    // Kept as angles so that MotionPlus can take over from exactly this point in a later sample.
    st.lastPosInAngleSpace.Assign(Math::atan2(pos.x, m), Math::atan2(pos.y, m));
    st.lastHorizon.Assign(horizon.x, horizon.y);
    st.lastAngle.Assign(angle.x, angle.y, angle.z);
    out[0] = pos.x;
    out[1] = pos.y;
    return;
  }

  // Out of the sensor bar's view: carry on with the MotionPlus angles.
  float rot = (angle.z - st.lastAngle.z) * 2.0f * 3.14159f;
  float s, c;
  Math::SinCos(s, c, rot);
  Math::Vector2 h(st.lastHorizon.x * c - st.lastHorizon.y * s, st.lastHorizon.x * s + st.lastHorizon.y * c);
  // The horizon is stored again for the next call; bringing it back to length 1 stops rounding
  // errors from adding up.
  float r = Math::rsqrt(Math::LengthSqr2(h));
  h.Assign(h.x * r, h.y * r);
  // Old and new angles are turned by the same horizon and only their difference is used, so a
  // constant offset in the MotionPlus angles cancels out.
  float xLast = h.x * st.lastAngle.x - h.y * st.lastAngle.y;
  float yLast = h.x * st.lastAngle.y + h.y * st.lastAngle.x;
  float xNow = h.x * angle.x - h.y * angle.y;
  float yNow = h.x * angle.y + h.y * angle.x;
  // With a level horizon (1, 0) and m = 6.5, a change of 0.01 in angle.y moves x by -0.065, and
  // the same change in angle.x moves y by +0.065.
  Math::Vector2 p(st.lastPosInAngleSpace.x - m * (yNow - yLast), st.lastPosInAngleSpace.y + m * (xNow - xLast));
  out[0] = TanWindow(p.x, m, xRadius);
  out[1] = TanWindow(p.y, m, yRadius);
  st.lastPosInAngleSpace = p;
  st.lastHorizon = h;
  st.lastAngle.Assign(angle.x, angle.y, angle.z);
}

// --- Poll ---------------------------------------------------------------------------------

bool PadNative::Poll(PadInput& input, int chan) {
  // Returns false while the port has no pad, or one whose extension is not settled. When the pad
  // is there but brought nothing new, it returns true with changed set to 0.
  u32 type = 0;
  s32 probe = WPADProbe(chan, &type);
  if (probe == WPAD_ERR_NO_CONTROLLER) {
    input.Reset();
    // Bridges short dropouts: 300 ms after a disconnect the caller gets an empty but valid input,
    // from 500 ms on false. A port that has not disconnected yet starts from kNever and gives
    // false at once.
    if (ElapsedMs(wiiRemoteDisconnectTime[chan]) < kDisconnectGraceMs) {
      input.flags |= PAD_SAMPLE_BIT;
      return true;
    }
    return false;
  }
  // For other errors the previous input stays and is only marked as unchanged.
  if (probe != WPAD_ERR_NONE) {
    input.changed = 0;
    return true;
  }

  WiiExtensionStatus& ext = wiiExtensionStatus[chan];
  if (ext.extensionStatus == WPAD_DEV_UNKNOWN) {
    // Gives the extension callback a second to name the attachment, then assumes a bare remote.
    if (ElapsedMs(wiiRemoteConnectTime) < kExtensionWaitMs) return false;
    UpdateWiimoteDataFormat(chan, WPAD_DEV_CORE);
  }
  input.padSubLayout = SubLayoutOf(type);

  KPADStatus samples[KPAD_MAX_READ_BUFS];
  s32 n = KPADRead(chan, samples, KPAD_MAX_READ_BUFS);
  if (n > 0) {
    // Clears old tilt and pointer history when the first samples after a change arrive, so that
    // two devices are not mixed. The flag stays set as long as reads come back empty.
    if (ext.dirty) {
      ResetPadTiltAndIRData(&input);
      ext.dirty = false;
    }
    // KPAD delivers the latest sample first, so the first one without an error is the newest
    // usable one.
    int newest = -1;
    for (int i = 0; i < n; ++i) {
      if (samples[i].wpad_err == WPAD_ERR_NONE) {
        newest = i;
        break;
      }
    }
    if (newest >= 0) {
      const KPADStatus& s = samples[newest];
      if (wiiClassicControllerStatus[chan] && (type == WPAD_DEV_CLASSIC || type == WPAD_DEV_MPLS_CLASSIC)) {
        TransformSticks(input, 0, s.ex_status.cl.lstick.x, s.ex_status.cl.lstick.y);
        TransformSticks(input, 1, s.ex_status.cl.rstick.x, s.ex_status.cl.rstick.y);
      } else if (type == WPAD_DEV_BALANCE_BOARD) {
        ReadBalanceBoard(input, s);
      } else {
        TransformSticks(input, 0, 0.0f, 0.0f);
      }
      if (wiiMotionPlusStatus[chan] == 3) {
        u8 mode = KPADGetMplsStatus(chan);
        // KPAD has switched MotionPlus off although the status says running. Going back to 1 lets
        // the end of this function ask for it again, and the null sample clears the old data.
        if (mode == KPAD_MPLS_MODE_OFF) {
          wiiMotionPlusStatus[chan] = 1;
          SetWiiMotionPlusData(chan, input, nullptr);
        } else if (mode == KPAD_MPLS_MODE_MPLS_ONLY || mode == KPAD_MPLS_MODE_MPLS_NUNCHUK) {
          SetWiiMotionPlusData(chan, input, &s);
        }
      }
      // Assigned, not added, so that the last poll's buttons are forgotten; it has to come before
      // MapButtons, which sets bits on top.
      input.flags = PAD_SAMPLE_BIT;
      MapButtons(input, chan, type, s);
      if (wiimoteDataMode[chan] >= 2) SetPadIRPointerData(input, s);
      else input.irPointer.Reset();
    }

    const bool nunchuk = input.padSubLayout == PSL_WII_NUNCHUK;
    const bool board = type == WPAD_DEV_BALANCE_BOARD;
    // Zeroed before SetPadTiltData, which appends to the records.
    input.tilt[PAD_TILT_MAIN].accRecordLength = 0;
    input.tilt[PAD_TILT_EXTENDED].accRecordLength = 0;
    // Runs backwards through the batch, oldest sample first, as the swing detection builds on the
    // sample before.
    for (int i = n - 1; i >= 0; --i) {
      if (samples[i].wpad_err != WPAD_ERR_NONE || wiimoteDataMode[chan] < 1) continue;
      CalculateSwingVector(input, samples[i], PAD_TILT_MAIN);
      if (nunchuk) CalculateSwingVector(input, samples[i], PAD_TILT_EXTENDED);
    }
    if (newest >= 0) SetPadTiltData(input, samples[newest]);

    // Counts stored samples only. Failed ones leave no gap, so index 0 holds the oldest usable
    // sample and the buffers below stay lined up with each other.
    int count = 0;
    PadTilt& main = input.tilt[PAD_TILT_MAIN];
    PadTilt& extended = input.tilt[PAD_TILT_EXTENDED];
    for (int i = n - 1; i >= 0; --i) {
      const KPADStatus& s = samples[i];
      if (s.wpad_err != WPAD_ERR_NONE) continue;
      if (board) {
        input.wbc_err = s.ex_status.bl.weight_err;
        // A reading with a negative error is reported in wbc_err but kept out of the pressure
        // buffers.
        if (s.ex_status.bl.weight_err < 0) continue;
        for (int k = 0; k < 4; ++k) input.pressureBuffer[k][count] = static_cast<float>(s.ex_status.bl.weight[k]);
      } else {
        Assign(main.gForceBuffer[count], s.acc);
        if (nunchuk) Assign(extended.gForceBuffer[count], s.ex_status.fs.acc);
        if (wiiMotionPlusStatus[chan] == 3) {
          main.wmp_pitchVelBuffer[count] = s.mpls.mpls.x;
          main.wmp_yawVelBuffer[count] = s.mpls.mpls.y;
          main.wmp_rollVelBuffer[count] = s.mpls.mpls.z;
        }
      }
      ++count;
    }
    if (board) {
      input.pressureBufferLength = count;
    } else {
      // Must be set before UpdateMoving, which averages this many entries.
      main.gForceBufferLength = count;
      UpdateMoving(input, PAD_TILT_MAIN);
      if (nunchuk) {
        extended.gForceBufferLength = count;
        UpdateMoving(input, PAD_TILT_EXTENDED);
      } else {
        // With no nunchuk attached its movement state is cleared, so that a removed one does not
        // seem to go on moving.
        extended.gForceBufferLength = 0;
        extended.moving = false;
      }
    }
    if (newest < 0) input.changed = 0;
  } else {
    input.changed = 0;
  }

  // Repeats the request on each such poll until the status leaves 1. This is done only with no
  // other extension attached, and the callback sets 3 once MotionPlus has started.
  if (input.padSubLayout == PSL_NONE && wiiMotionPlusStatus[chan] == 1)
    KPADEnableMpls(chan, static_cast<u8>(wiiMotionPlusDesiredMode[chan]));
  return true;
}

}  // namespace IO
