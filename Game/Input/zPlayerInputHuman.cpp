/*
 * Turns the state of one bound controller into the answers game code polls for: buttons, sticks,
 * motion, pointer, balance board, rumble and debug chords. Update is the driver: it binds or
 * releases the pad, follows its port, carries out accessory requests queued while no pad was bound
 * and advances the tilt idle timers. The queries read the pad's live input state through curPad
 * and give neutral values when there is none. Tap/hold, shake and pointer-grace results also
 * depend on timers kept here that move on only when their query is called, so those need regular
 * polling.
 */
#include "Game/Input/zPlayerInputHuman.h"

#include "Core/x/xMath.h"
#include "Core/x/xTRC.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/TRC/TRCModule.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

using namespace zPlayerInputNS;
using TRC::TRCPadManager;

namespace {

// The console's time base counts from power-on; "never" lies far enough in
// the past that every grace period has run out.
constexpr System::Time kNever = System::Time::FromTicks(u64{1} << 63);

constexpr float kTapHoldSeconds = 0.5f;
constexpr float kPointerGraceSeconds = 5.0f;
constexpr float kShakeEndSeconds = 0.5f;
constexpr float kShakeSpeedThreshold = 0.6f;
constexpr float kShakeCountThreshold = 1.2f;  // g
// GetSwing accepts a directional swing only while the 2-D stability counter lies in this window,
// both ends included; SwingOn uses the lower end alone.
constexpr int kSwingStableMin = 20, kSwingStableMax = 24;
// Slots of the pad's pressure array that hold the live reading of each balance board corner;
// Corner reads them when no buffered sample is asked for.
constexpr int kPressureFrontRight = 12, kPressureBackRight = 13, kPressureFrontLeft = 14, kPressureBackLeft = 15;

TRCPadManager& PadManagerTRC() { return TRC::trcModule->trcPadManager; }

// The direction of an angle in radians, counter-clockwise from +x.
InputDirection DirectionOf(float a) {
  constexpr float q = xPI / 4.0f, q3 = 3.0f * xPI / 4.0f;
  if (a >= q && a < q3) return INPUT_DIR_UP;
  if (a >= -q3 && a < -q) return INPUT_DIR_DOWN;
  if ((a >= q3 && a <= xPI) || (a >= -xPI && a < -q3)) return INPUT_DIR_LEFT;
  if (a >= -q && a < q) return INPUT_DIR_RIGHT;
  return INPUT_DIR_NONE;
}

xVec2 V2(const Math::Vector2& v) { return {v.x, v.y}; }
xVec3 V3(const Math::Vector3& v) { return {v.x, v.y, v.z}; }

// The PadButton index a pressure is read at: the highest bit of the chord,
// one higher when more bits are set.
int PressureIndex(u32 chord) {
  if (chord == 0) return -1;
  int high = 31;
  while (!(chord & (1u << high))) --high;
  return (chord & ~(1u << high)) ? high + 1 : high;
}

// Caps an index at the last entry: index 9 in a length of 4 becomes 3. A length of 0 would give -1
// and a negative index passes through unchanged, so callers deal with both cases first.
int Clamp(int i, int length) { return std::min(i, length - 1); }

}  // namespace

// Starts unbound and disabled; a successful Bind is what enables input. Because timerBadIR starts
// at kNever, a pointer that has not yet been valid reports an error at once instead of a
// grace-period warning with a made-up position.
zPlayerInputHuman::zPlayerInputHuman()
    : tapHoldBaseTime(),
      tapHoldTimerStart(0),
      timerBadIR(kNever),
      prevIR{0.0f, 0.0f},
      prevIntensity(0.0f),
      curPadType(PADTYPE_GAME),
      curPad(nullptr),
      curPort(kNoPort),
      isDisabled(true),
      disabledTypes{},
      buttonTakenByInteraction(0),
      cameraControlOff(true),
      shouldEnableWiiClassicController(Connect_None),
      shouldEnableGamecubeController(Connect_None),
      shouldEnableWiiMotionPlus(Connect_None),
      wiiClassicControllerEnabled(false),
      gamecubeControllerEnabled(false),
      wiiMotionPlusExtension(false),
      allowedPorts{true, true, true, true},
      wiiRemoteConnected(true),
      nunchukConnected(false),
      wiiClassicControllerConnected(false) {
  Reset();
}

// --- Helpers ----------------------------------------------------------------------

const IO::PadInput* zPlayerInputHuman::In() const { return curPad ? &curPad->istate : nullptr; }

// Gives null without a pad or for a value other than the two sensors. The motion queries rely on
// this check before they use pad as an index into tiltIdleTime, wasSwinging and shakeRecognition.
const IO::PadTilt* zPlayerInputHuman::Tilt(Vuva::ePad pad) const {
  if (!curPad || (pad != Vuva::ePad_Primary && pad != Vuva::ePad_Secondary)) return nullptr;
  return &curPad->istate.tilt[pad];
}

// Motion has no type of its own here: it counts as game input and goes quiet when PADTYPE_GAME is
// disabled.
bool zPlayerInputHuman::MotionOff() const { return isDisabled || !curPad || disabledTypes[PADTYPE_GAME]; }

// The range test comes before the array lookup, so an out-of-range type reads as off. While the
// current type is debug, the other types are off even if they are not disabled themselves.
bool zPlayerInputHuman::TypeOff(PadType type) const {
  if (isDisabled || !curPad || type < 0 || type >= PADTYPE_LAST) return true;
  return disabledTypes[type] || (curPadType == PADTYPE_DEBUG && type != PADTYPE_DEBUG);
}

bool zPlayerInputHuman::UsesClassicLayout() const { return curPad && In()->padSubLayout == IO::PSL_WII_CLASSIC; }

// The GameCube test looks at the flag set by UseAccessory, not at what is plugged in. Without a
// pad the result rests on that flag alone.
bool zPlayerInputHuman::HasTwoSticks() const {
  return UsesClassicLayout() || gamecubeControllerEnabled || (curPad && In()->padLayout != IO::PL_WII);
}

// Picks the map by the bound pad's layout, so one action can mean different buttons on different
// controllers. The action is not range-checked here; callers compare it with ACTION_ENUM_SIZE
// first.
void zPlayerInputHuman::Lookup(u32 action, PadType& type, u32& chord) const {
  const ButtonMap* map = GetPadLayout() == IO::PL_WII ? wiiButtonMap : defaultButtonMap;
  type = map[action].buttonType;
  chord = map[action].buttonCombo;
}

// Finding the same Pad object on a port is not enough: its device must still be the one noted in
// Bind. A pad whose device was swapped underneath therefore counts as gone.
bool zPlayerInputHuman::StillAttached() const {
  if (!curPad) return false;
  for (unsigned p = 0; p < IO::PadNative::kPorts; ++p)
    if (IO::GetPadFromPort(p) == curPad) return curPad->device == boundDevice;
  return false;
}

// --- Binding ----------------------------------------------------------------------

bool zPlayerInputHuman::Bind(u32 port) {
  IO::Pad* pad = IO::GetAttachedPadFromPort(port);
  // Ownership goes through the shared manager, so a refusal leaves this object unchanged and a
  // later Update can try again.
  if (!pad || !padManager.AcquirePad(pad)) return false;
  curPad = pad;
  boundDevice = pad->device;
  curPort = port;
  isDisabled = false;
  u32 devicePort = static_cast<u32>(pad->GetDevicePort());
  // The record is made under the port the pad was found at and moves to the
  // pad's own device port, the port it is released under later. (Moving it
  // from the port bound before would move nothing on a first binding, and
  // the record would outlive the pad.)
  xTRCPadInsert(static_cast<int>(port));
  xTRCSwapPorts(static_cast<int>(port), static_cast<int>(devicePort));
  curPort = devicePort;
  return true;
}

// If the manager refuses the release, the binding is kept, unless the pad is already gone; then
// the pointers are dropped regardless, so nothing goes on reading a detached pad.
void zPlayerInputHuman::Release(u32 port, bool gone) {
  if (!padManager.ReleasePad(curPad) && !gone) return;
  curPad = nullptr;
  boundDevice = nullptr;
  isDisabled = true;
  xTRCPadRemove(static_cast<int>(port));
}

// Call once per game update, since the idle timers add one frame's time step per call. A pad
// released here is not replaced in the same call; the next call with status updates on tries to
// bind again.
void zPlayerInputHuman::Update(u32 port) {
  const bool statusUpdates = padManager.updatePadStatus;
  if (!curPad) {
    if (statusUpdates) Bind(port);
  } else {
    // A pad the controller layer has detached is let go at once: its record
    // is gone.
    bool gone = !StillAttached();
    bool lost = false;
    if (!gone) {
      const IO::PadInput& in = curPad->istate;
      // A falling edge: the sample bit changed and is now clear, meaning the pad was delivering
      // samples and has just stopped.
      lost = (in.changed & IO::PAD_SAMPLE_BIT) && !(in.flags & IO::PAD_SAMPLE_BIT);
    }
    // A detached pad is released even while status updates are switched off. A lost signal or a
    // changed port waits until they are on.
    if (gone || (statusUpdates && (lost || port != curPort))) {
      // The port limit in the next branch guards the four-entry allowedPorts array; a pad on a
      // port that is not allowed is disconnected but stays bound until a later call sees it go.
      Release(port, gone);
    } else if (port < 4 && !allowedPorts[port]) {
      IO::PadNative::DisconnectPad(curPad->GetDevicePort());
    }
    switch (GetPadSubLayout()) {
      case IO::PSL_WII_NUNCHUK:
        nunchukConnected = true;
        wiiClassicControllerConnected = false;
        break;
      case IO::PSL_WII_CLASSIC:
        nunchukConnected = false;
        wiiClassicControllerConnected = true;
        break;
      // A balance board says nothing about the extensions, so both flags keep their last values.
      case IO::PSL_WII_BALANCE:
        break;
      default:
        nunchukConnected = wiiClassicControllerConnected = false;
        break;
    }
  }

  // The device can report a different port while bound. Accessory and rumble calls use curPort, so
  // it is refreshed before the queued requests below are carried out.
  if (curPad && curPort != kNoPort && curPad->device) curPort = static_cast<u32>(curPad->GetDevicePort());

  // Queued requests must wait for a pad: without one, the enable and disable methods would merely
  // queue themselves again and the reset in carryOut would then erase the request.
  if (!curPad) return;
  auto carryOut = [](pendingConnectStatus& request, auto enable, auto disable) {
    if (request == Connect_Enable) enable();
    else if (request == Connect_Disable) disable();
    request = Connect_None;
  };
  carryOut(
      shouldEnableWiiClassicController, [this] { EnableWiiClassicController(); },
      [this] { DisableWiiClassicController(); });
  carryOut(
      shouldEnableGamecubeController, [this] { EnableGamecubeController(); }, [this] { DisableGamecubeController(); });
  // The extension choice was stored with the request, because the caller's argument is long gone
  // by the time a pad appears.
  carryOut(
      shouldEnableWiiMotionPlus, [this] { EnableWiiMotionPlus(wiiMotionPlusExtension); },
      [this] { DisableWiiMotionPlus(); });

  // A moving sensor restarts at zero; a still one gains the frame's time step. This runs while
  // input is disabled too, so idle time does not freeze with it.
  for (int s = 0; s < 2; ++s)
    tiltIdleTime[s] = curPad->istate.tilt[s].moving ? 0.0f : tiltIdleTime[s] + globals.update_dt;
}

// Clears motion history only. The binding, the disabled types, the queued accessory requests and
// the pointer memory are left as they are.
void zPlayerInputHuman::Reset() {
  lastAcc = swingVec = {0.0f, 0.0f, 0.0f};
  swingDir = {1.0f, 0.0f, 0.0f};
  swingSpeedMax = 0.0f;
  wasSwinging[0] = wasSwinging[1] = false;
  tiltIdleTime[0] = tiltIdleTime[1] = 0.0f;
  for (auto& sensor : shakeRecognition)
    for (ShakeRecognition& s : sensor) s = ShakeRecognition{false, System::Time(), 0.0f, System::Time(), 0};
}

// --- State ------------------------------------------------------------------------

void zPlayerInputHuman::EnablePad() {
  // Without a pad the object stays disabled; Bind lifts that by itself.
  if (curPad) isDisabled = false;
}

// For game input, passing false as cameraOff leaves a gap in the block: ValidateStick still lets
// stick 1 through. The argument has no effect for other types.
void zPlayerInputHuman::DisablePadType(PadType type, bool cameraOff) {
  if (type < 0 || type >= PADTYPE_LAST) return;
  disabledTypes[type] = true;
  if (type == PADTYPE_GAME) cameraControlOff = cameraOff;
}

void zPlayerInputHuman::EnablePadType(PadType type) {
  if (type < 0 || type >= PADTYPE_LAST) return;
  disabledTypes[type] = false;
  // Returns to the default, so camera permission from an earlier disable does not linger.
  if (type == PADTYPE_GAME) cameraControlOff = true;
}

// Reports the per-type switch only, apart from a missing pad or bad type, which count as disabled.
// The overall isDisabled switch is not reflected here.
bool zPlayerInputHuman::IsPadTypeDisabled(PadType type) const {
  if (!curPad || type < 0 || type >= PADTYPE_LAST) return true;
  return disabledTypes[type];
}

// Takes raw button bits, not an action. Pressed hides these bits from game actions so that one
// push does not trigger both the interaction and its usual action; On and Released do not consult
// the mask.
void zPlayerInputHuman::SetButtonInUseByInteraction(u32 button, bool on) {
  if (on) buttonTakenByInteraction |= button;
  else buttonTakenByInteraction &= ~button;
}

// Edits the pad's own state rather than a copy, so On and Pressed see the button as up until the
// flags are written again.
void zPlayerInputHuman::ClearPressed(u32 button) {
  if (curPad) curPad->istate.flags &= ~static_cast<int>(button);
}

int zPlayerInputHuman::GetPadLayout() const { return curPad ? In()->padLayout : 0; }
int zPlayerInputHuman::GetPadSubLayout() const { return curPad ? In()->padSubLayout : 0; }

// --- Buttons ----------------------------------------------------------------------

bool zPlayerInputHuman::On(u32 which, bool any, bool mapped) {
  if (isDisabled || !curPad) return false;
  const u32 held = static_cast<u32>(In()->flags);
  if (!mapped) return which != 0 && (held & which) == which;
  if (which >= ACTION_ENUM_SIZE) return false;
  PadType type;
  u32 chord;
  Lookup(which, type, chord);
  if (disabledTypes[type]) return false;
  if (type != curPadType && type != PADTYPE_MISC) return false;
  return any ? (held & chord) != 0 : (held & chord) == chord;
}

// Detects the sample in which a button goes down. Unlike On, the raw form is satisfied by any one
// of the given bits. Pause actions also pass whatever the current type, so they work outside
// normal play input.
bool zPlayerInputHuman::Pressed(u32 which, bool any, bool mapped) {
  if (isDisabled || !curPad) return false;
  u32 held = static_cast<u32>(In()->flags);
  u32 pressed = static_cast<u32>(In()->changed) & held;
  if (!mapped) return (pressed & which) != 0;
  if (which >= ACTION_ENUM_SIZE) return false;
  PadType type;
  u32 chord;
  Lookup(which, type, chord);
  if (disabledTypes[type]) return false;
  if (type != curPadType && type != PADTYPE_PAUSE && type != PADTYPE_MISC) return false;
  if (type == curPadType && curPadType == PADTYPE_GAME) {
    // Both masks must lose the taken buttons: held decides whether the chord is complete, pressed
    // whether it has just become so.
    held &= ~buttonTakenByInteraction;
    pressed &= ~buttonTakenByInteraction;
  }
  if (any) return (pressed & chord) != 0;
  // The buttons need not go down together. With chord 0x3, holding 0x1 and then adding 0x2 makes
  // held 0x3 and pressed 0x2, which fires; on the next sample pressed is 0 and it does not repeat.
  return ((held | pressed) & chord) == chord && (pressed & chord) != 0;
}

// Lifts the per-type blocks for the length of one query and puts them back before returning. The
// overall disable, the current pad type and buttons taken by an interaction still apply.
bool zPlayerInputHuman::PressedForAssignment(u32 which) {
  constexpr int kTypes = zPlayerInputNS::PADTYPE_LAST;
  bool saved[kTypes];
  std::copy(disabledTypes, disabledTypes + kTypes, saved);
  std::fill(disabledTypes, disabledTypes + kTypes, false);
  const bool pressed = Pressed(which, false, true);
  std::copy(saved, saved + kTypes, disabledTypes);
  return pressed;
}

bool zPlayerInputHuman::Released(u32 which, bool any, bool mapped) {
  if (isDisabled || !curPad) return false;
  const u32 held = static_cast<u32>(In()->flags);
  const u32 released = static_cast<u32>(In()->changed) & ~held;
  if (!mapped) return (released & which) != 0;
  if (which >= ACTION_ENUM_SIZE) return false;
  PadType type;
  u32 chord;
  Lookup(which, type, chord);
  if (disabledTypes[type]) return false;
  if (type != curPadType && type != PADTYPE_MISC) return false;
  if (any) return (released & chord) != 0;
  // A full chord fires when its first button is let go. With 0x3 held, dropping 0x2 leaves held
  // 0x1 and released 0x2, which together complete the chord. Dropping 0x1 later gives only 0x1, so
  // there is no second release.
  return ((held | released) & chord) == chord && (released & chord) != 0;
}

// Gives readings just for the Classic layout or an enabled GameCube controller, and always takes
// the chord from the Wii map. Per-type disabling is not checked; an empty chord or an index past
// the array gives 0.
float zPlayerInputHuman::Analog(u32 which) {
  if (isDisabled || !curPad || which >= ACTION_ENUM_SIZE) return 0.0f;
  if (!UsesClassicLayout() && !gamecubeControllerEnabled) return 0.0f;
  int index = PressureIndex(wiiButtonMap[which].buttonCombo);
  return index >= 0 && index < IO::MAX_PAD_BUTTON ? In()->pressure[index] : 0.0f;
}

// True means status holds a result; false leaves it undetermined. A press at 0 s let go at 0.2 s
// is a tap. If still down at 0.5 s it is a hold, reported on each call until release. The single
// timer is shared, so a press of a different action passed in restarts it.
bool zPlayerInputHuman::TapHold(TapHoldStatus& status, u32 which) {
  status = TapHold_Undetermined;
  const System::Time now = System::GetBaseTime();
  if (Pressed(which, false, true)) {
    tapHoldBaseTime = now;
    tapHoldTimerStart = 1;
  }
  if (!tapHoldTimerStart) return false;
  const bool early = now - tapHoldBaseTime < System::Time(kTapHoldSeconds);
  if (early) {
    if (!Released(which, false, true)) return false;
    status = TapHold_Tap;
    return true;
  }
  if (On(which, false, true)) {
    status = TapHold_Hold;
    return true;
  }
  // Half a second has passed and the button is up, so the press is over; without this reset a
  // later state could be measured against the old start time.
  tapHoldTimerStart = 0;
  return false;
}

// --- Sticks -----------------------------------------------------------------------

bool zPlayerInputHuman::ValidateStick(int idx, PadType type) {
  if (isDisabled || !curPad || idx < 0 || idx >= 3 || type < 0 || type >= PADTYPE_LAST) return false;
  // The exception is the camera stick when game input was disabled with the camera left on.
  if (disabledTypes[type] && !(type == PADTYPE_GAME && idx == 1 && !cameraControlOff)) return false;
  if (curPadType == PADTYPE_DEBUG && type != PADTYPE_DEBUG) return false;
  if (HasTwoSticks() || idx == 2) return true;
  // The remote layout: the Nunchuk's one stick serves the camera while the
  // camera-shift chord is held.
  const bool shift = On(GAMEACTION_CAMERA_SHIFT, false, true);
  return idx == 0 ? !shift : shift;
}

xVec2 zPlayerInputHuman::GetStickOffset(int idx, PadType type) {
  if (!ValidateStick(idx, type)) return {0.0f, 0.0f};
  // With one physical stick, the index has already decided whether the reading counts, so the data
  // itself comes from stick 0.
  return V2(In()->stick[HasTwoSticks() ? idx : 0].off);
}

xVec2 zPlayerInputHuman::GetStickDir(int idx, PadType type) {
  return ValidateStick(idx, type) ? V2(In()->stick[0].dir) : xVec2{0.0f, 0.0f};
}
float zPlayerInputHuman::GetStickMag(int idx, PadType type) {
  return ValidateStick(idx, type) ? In()->stick[0].mag : 0.0f;
}
float zPlayerInputHuman::GetStickNormMag(int idx, PadType type) {
  return ValidateStick(idx, type) ? In()->stick[0].normMag : 0.0f;
}
float zPlayerInputHuman::GetStickAng(int idx, PadType type) {
  return ValidateStick(idx, type) ? In()->stick[0].ang : 0.0f;
}

InputDirection zPlayerInputHuman::StickOn(int idx, PadType type) {
  // A push of less than 0.5 is treated as centred; exactly 0.5 counts.
  if (!ValidateStick(idx, type) || GetStickMag(idx, type) < 0.5f) return INPUT_DIR_NONE;
  return DirectionOf(GetStickAng(idx, type));
}

// --- Motion -----------------------------------------------------------------------

xVec3 zPlayerInputHuman::GetTiltAxisAccel(Vuva::ePad pad, int sample, PadType type) {
  const IO::PadTilt* t = Tilt(pad);
  if (isDisabled || !t || type < 0 || type >= PADTYPE_LAST || disabledTypes[type]) return {0.0f, 0.0f, 0.0f};
  if (type != PADTYPE_DEBUG && curPadType == PADTYPE_DEBUG) return {0.0f, 0.0f, 0.0f};
  if (sample < 0 || t->gForceBufferLength <= 0) return V3(t->gForce);
  return V3(t->gForceBuffer[Clamp(sample, t->gForceBufferLength)]);
}

// The length is that of the main sensor. Reads from the secondary sensor are capped by that
// sensor's own length instead.
int zPlayerInputHuman::GetTiltAxisAccelBufferLength(PadType type) {
  if (isDisabled || !curPad || type < 0 || type >= PADTYPE_LAST || disabledTypes[type]) return 0;
  if (type != PADTYPE_DEBUG && curPadType == PADTYPE_DEBUG) return 0;
  return In()->tilt[IO::PAD_TILT_MAIN].gForceBufferLength;
}

xVec3 zPlayerInputHuman::GetTiltAxisAccelAux(int sample, PadType type) {
  return GetTiltAxisAccel(Vuva::ePad_Secondary, sample, type);
}

// The type is ignored, so these angles stay readable while game input is disabled, unlike the
// digital and analog forms below.
xVec2 zPlayerInputHuman::GetTiltAngles(Vuva::ePad pad, PadType) {
  const IO::PadTilt* t = Tilt(pad);
  if (isDisabled || !t) return {0.0f, 0.0f};
  return {t->pitchAngle, t->rollAngle};
}

// The comparisons are strict and mirrored, so a positive threshold leaves a dead zone: with 0.3,
// pitch from -0.3 to 0.3 is neither up nor down.
bool zPlayerInputHuman::GetTiltAsDigital(Vuva::ePad pad, Vuva::ePadTilt dir, float threshold) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t) return false;
  switch (dir) {
    case Vuva::ePadTilt_Up:
      return t->pitchAngle > threshold;
    case Vuva::ePadTilt_Down:
      return t->pitchAngle < -threshold;
    case Vuva::ePadTilt_Left:
      return t->rollAngle < -threshold;
    case Vuva::ePadTilt_Right:
      return t->rollAngle > threshold;
    default:
      return false;
  }
}

float zPlayerInputHuman::GetTiltAsAnalog(Vuva::ePad pad, Vuva::ePadTilt dir) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t || dir < Vuva::ePadTilt_Up || dir > Vuva::ePadTilt_Right) return 0.0f;
  return t->rollAngle;
}

bool zPlayerInputHuman::GetTiltIsMoving(Vuva::ePad pad) {
  const IO::PadTilt* t = Tilt(pad);
  return !MotionOff() && t && t->moving;
}

// Zero can mean either that the sensor is moving or that motion is unavailable; callers that care
// must check separately.
float zPlayerInputHuman::GetTiltIdleTime(Vuva::ePad pad) {
  return MotionOff() || !Tilt(pad) ? 0.0f : tiltIdleTime[pad];
}

bool zPlayerInputHuman::GetSwing(Vuva::ePad pad, Vuva::ePadSwing dir, float threshold) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t) return false;
  // An edge test that ignores stability. With threshold 1.0, going from 0.8 to 1.1 is true, and
  // the following reading is false because the last value is already above.
  if (dir == Vuva::ePadSwing_Any) return t->gForceLast.z <= threshold && t->gForce.z > threshold;
  if (t->swing2Stability < kSwingStableMin || t->swing2Stability > kSwingStableMax) return false;
  switch (dir) {
    case Vuva::ePadSwing_Up:
      return t->swing2D.y > threshold;
    case Vuva::ePadSwing_Down:
      return t->swing2D.y < -threshold;
    case Vuva::ePadSwing_Left:
      return t->swing2D.x < -threshold;
    case Vuva::ePadSwing_Right:
      return t->swing2D.x > threshold;
    default:
      return false;
  }
}

// The stability argument is written only when a reading is available, so callers should set it
// beforehand. GetSwing3D follows the same rule.
xVec2 zPlayerInputHuman::GetSwing2D(Vuva::ePad pad, int& stability) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t) return {0.0f, 0.0f};
  stability = t->swing2Stability;
  return V2(t->swing2D);
}

xVec3 zPlayerInputHuman::GetSwing3D(Vuva::ePad pad, int& stability) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t) return {0.0f, 0.0f, 0.0f};
  stability = t->swing3Stability;
  return V3(t->swing3D);
}

InputDirection zPlayerInputHuman::SwingOn(Vuva::ePad pad, PadType type) {
  const IO::PadTilt* t = Tilt(pad);
  if (isDisabled || !t || type < 0 || type >= PADTYPE_LAST || disabledTypes[type]) return INPUT_DIR_NONE;
  if (pad == Vuva::ePad_Secondary && curPadType == PADTYPE_DEBUG) return INPUT_DIR_NONE;
  const Math::Vector2& v = t->swing2D;
  // The squared length is compared with 0.25, which is a swing strength of 0.5, and saves a square
  // root.
  if (t->swing2Stability < kSwingStableMin || v.x * v.x + v.y * v.y < 0.25f) return INPUT_DIR_NONE;
  return DirectionOf(xatan2(v.y, v.x));
}

// A shake along one axis of the 3-D swing, read when a new swing direction
// has just been found: each reversal beyond 0.6 counts; half the count per
// second since the shake began is its speed.
float zPlayerInputHuman::GetShakeSpeed(Vuva::ePad pad, Vuva::ePadShake dir) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t) return 0.0f;
  int axis;
  switch (dir) {
    case Vuva::ePadShake_UpDown:
      axis = 1;
      break;
    case Vuva::ePadShake_LeftRight:
      axis = 0;
      break;
    case Vuva::ePadShake_ForwardBack:
      axis = 2;
      break;
    default:
      return 0.0f;
  }
  ShakeRecognition& s = shakeRecognition[pad][dir];
  const System::Time now = System::GetBaseTime();
  // Readings between fresh swings become 0. They then fall through to the timeout check below
  // instead of being counted again.
  const float value = t->swing3Stability == 0 ? t->swing3D[axis] : 0.0f;
  if (std::fabs(value) > kShakeSpeedThreshold) {
    if (!s.shakeInProgress) {
      s.shakeInProgress = true;
      s.shakeStartTime = now;
      s.shakeCounter = 0;
      s.prevShake = 0.0f;
    }
    // A stored value of 0 marks the start, so the first push counts whatever its direction.
    // Repeated pushes in one direction neither count nor refresh the time, so without a reversal
    // the shake can expire.
    if (s.prevShake == 0.0f || (value > 0.0f) != (s.prevShake > 0.0f)) {
      ++s.shakeCounter;
      s.prevShakeTime = now;
      s.prevShake = value;
    }
  } else if (s.shakeInProgress && now - s.prevShakeTime > System::Time(kShakeEndSeconds)) {
    s.shakeInProgress = false;
    s.shakeCounter = 0;
    s.prevShake = 0.0f;
  }
  // One push is not yet a shake. Four counts one second after the start give 4 * 0.5 / 1 = 2
  // shakes per second, and the figure sinks between reversals as time passes.
  if (!s.shakeInProgress || s.shakeCounter <= 1) return 0.0f;
  const float seconds = (now - s.shakeStartTime).GetSeconds();
  return seconds > 0.0f ? static_cast<float>(s.shakeCounter) * 0.5f / seconds : 0.0f;
}

// Pushes along the sensor's z axis: each time the acceleration rises above
// 1.2 g and falls back counts one; half a second without a rise ends the
// shake.
int zPlayerInputHuman::GetShakeCount(Vuva::ePad pad) {
  const IO::PadTilt* t = Tilt(pad);
  if (MotionOff() || !t) return 0;
  ShakeRecognition& s = shakeRecognition[pad][Vuva::ePadShake_Any];
  const System::Time now = System::GetBaseTime();
  const bool above = t->gForce.z > kShakeCountThreshold;
  if (above && !wasSwinging[pad]) {
    if (!s.shakeInProgress) {
      s.shakeInProgress = true;
      s.shakeCounter = 0;
      s.shakeStartTime = now;
    }
    s.prevShakeTime = now;
  } else if (!above && wasSwinging[pad] && s.shakeInProgress) {
    ++s.shakeCounter;
  }
  wasSwinging[pad] = above;
  // Time runs from the last rise, not the fall. A single push held above the limit for more than
  // half a second is thus counted and cleared in the same call.
  if (s.shakeInProgress && !above && now - s.prevShakeTime > System::Time(kShakeEndSeconds)) {
    s.shakeInProgress = false;
    s.shakeCounter = 0;
  }
  return static_cast<int>(s.shakeCounter);
}

int zPlayerInputHuman::GetAccRecordCount(Vuva::ePad pad) {
  const IO::PadTilt* t = Tilt(pad);
  return MotionOff() || !t ? 0 : static_cast<int>(t->accRecordLength);
}

void zPlayerInputHuman::GetAccRecord(Vuva::ePad pad, int i, xVec3& vec) {
  const IO::PadTilt* t = Tilt(pad);
  // The index is checked against both the reported length and the array size; an index outside
  // either yields a zero vector rather than the nearest sample.
  if (MotionOff() || !t || i < 0 || i >= static_cast<int>(t->accRecordLength) || i >= IO::PAD_MAX_SAMPLES) {
    vec = {0.0f, 0.0f, 0.0f};
    return;
  }
  vec = V3(t->accRecord[i]);
}

// --- Accessories ------------------------------------------------------------------

namespace {
bool Activity(u32 port, TRCPadManager::AccessoryType type) {
  return PadManagerTRC().CheckAccessoryActivity(static_cast<int>(port), type);
}
bool PreviousActivity(u32 port, TRCPadManager::AccessoryType type) {
  return PadManagerTRC().CheckPreviousAccessoryActivity(static_cast<int>(port), type);
}
}  // namespace

// Enabled means the port is marked as using the accessory; the matching Connected query also asks
// the bound pad whether it is really there. The GameCube pair below works the same way.
bool zPlayerInputHuman::IsWiiClassicControllerEnabled() {
  return Activity(curPort, TRCPadManager::AccessoryType_Classic);
}
bool zPlayerInputHuman::IsWiiClassicControllerPrevious() {
  return PreviousActivity(curPort, TRCPadManager::AccessoryType_Classic);
}
bool zPlayerInputHuman::IsWiiClassicControllerConnected() {
  return IsWiiClassicControllerEnabled() && UsesClassicLayout();
}
bool zPlayerInputHuman::IsGamecubeControllerEnabled() {
  return Activity(curPort, TRCPadManager::AccessoryType_GameCube);
}
bool zPlayerInputHuman::IsGamecubeControllerPrevious() {
  return PreviousActivity(curPort, TRCPadManager::AccessoryType_GameCube);
}
bool zPlayerInputHuman::IsGamecubeControllerConnected() {
  return IsGamecubeControllerEnabled() && curPad && In()->gamecubeControllerConnected;
}
bool zPlayerInputHuman::NunchukPrevious() { return PreviousActivity(curPort, TRCPadManager::AccessoryType_Nunchuk); }

// Without a pad the wish is only noted, a later one replacing an earlier one, and Update carries
// it out after binding. With a pad, the native layer is told first under the device port, then the
// port's activity record, and last the local flag that the stick and chord code reads.
void zPlayerInputHuman::UseAccessory(pendingConnectStatus& request, bool& enabled, void (*allow)(bool, int),
                                     int type, bool on) {
  if (!curPad) {
    request = on ? Connect_Enable : Connect_Disable;
    return;
  }
  allow(on, curPad->GetDevicePort());
  const auto accessory = static_cast<TRCPadManager::AccessoryType>(type);
  if (on) PadManagerTRC().EnableAccessoryActivity(static_cast<int>(curPort), accessory);
  else PadManagerTRC().DisableAccessoryActivity(static_cast<int>(curPort), accessory);
  enabled = on;
}

void zPlayerInputHuman::EnableWiiClassicController() {
  UseAccessory(shouldEnableWiiClassicController, wiiClassicControllerEnabled,
               IO::PadNative::SetGameCanUseWiiClassicController, TRCPadManager::AccessoryType_Classic, true);
}
void zPlayerInputHuman::DisableWiiClassicController() {
  UseAccessory(shouldEnableWiiClassicController, wiiClassicControllerEnabled,
               IO::PadNative::SetGameCanUseWiiClassicController, TRCPadManager::AccessoryType_Classic, false);
}
void zPlayerInputHuman::EnableGamecubeController() {
  UseAccessory(shouldEnableGamecubeController, gamecubeControllerEnabled,
               IO::PadNative::SetGameCanUseGamecubeController, TRCPadManager::AccessoryType_GameCube, true);
}
void zPlayerInputHuman::DisableGamecubeController() {
  UseAccessory(shouldEnableGamecubeController, gamecubeControllerEnabled,
               IO::PadNative::SetGameCanUseGamecubeController, TRCPadManager::AccessoryType_GameCube, false);
}

// Unlike the other accessories, a call without a pad is dropped and not queued.
void zPlayerInputHuman::EnableWiiNunchuk() {
  if (curPad) PadManagerTRC().EnableAccessoryActivity(static_cast<int>(curPort), TRCPadManager::AccessoryType_Nunchuk);
}

void zPlayerInputHuman::DisableWiiNunchuk() {
  if (curPad)
    PadManagerTRC().DisableAccessoryActivity(static_cast<int>(curPort), TRCPadManager::AccessoryType_Nunchuk);
}

// Keeps the extension choice along with the request so that Update can repeat the call in full. No
// activity record is made for this accessory.
void zPlayerInputHuman::EnableWiiMotionPlus(bool extension) {
  if (!curPad) {
    shouldEnableWiiMotionPlus = Connect_Enable;
    wiiMotionPlusExtension = extension;
    return;
  }
  IO::PadNative::SetGameCanUseWiiMotionPlus(true, curPad->GetDevicePort(), extension);
}

void zPlayerInputHuman::DisableWiiMotionPlus() {
  if (!curPad) {
    shouldEnableWiiMotionPlus = Connect_Disable;
    return;
  }
  IO::PadNative::SetGameCanUseWiiMotionPlus(false, curPad->GetDevicePort(), false);
}

// The first player on the assigned port gets special treatment: GameCube use counts as connected
// outright, and Classic use needs both the accessory and the remote. Others need just the pad. An
// object without an owner is treated as player 0.
bool zPlayerInputHuman::IsControllerConnected() {
  const TRCPadManager& trc = PadManagerTRC();
  const int port = static_cast<int>(curPort);
  zNetPlayer* owner = GetPlayer();
  const int player = owner ? owner->playerIndex : 0;
  if (player == 0 && curPort != kNoPort && port == globals.playerPort[0]) {
    if (trc.CheckAccessoryActivity(port, TRCPadManager::AccessoryType_GameCube)) return true;
    if (trc.CheckAccessoryActivity(port, TRCPadManager::AccessoryType_Classic))
      return trc.CheckAccessoryConnected(port) && trc.CheckPadConnected(port);
  }
  return trc.CheckPadConnected(port);
}

// --- MotionPlus -------------------------------------------------------------------

namespace {
// Flips the sign of the sensor's rate. A negative index or an empty buffer gives the current rate;
// the rate buffers share their length with the acceleration buffer.
float RateAt(const IO::PadTilt& t, float current, const float* buffer, int i) {
  if (i < 0 || t.gForceBufferLength <= 0) return -current;
  return -buffer[Clamp(i, t.gForceBufferLength)];
}
}  // namespace

bool zPlayerInputHuman::IsWiiMotionPlusConnected() {
  return curPad && In()->tilt[IO::PAD_TILT_MAIN].wmp_connected;
}

// -1 marks the absence of a pad, so it cannot be mistaken for a calibration value of 0.
float zPlayerInputHuman::GetWMPCalibration() {
  return curPad ? In()->tilt[IO::PAD_TILT_MAIN].wmp_calibration : -1.0f;
}

void zPlayerInputHuman::ForceWMPCalibration() {
  if (curPad) IO::PadNative::ForceWiiMotionPlusCalibration(curPad->GetDevicePort());
}

// The rate queries need just a bound pad and do not look at isDisabled, while GetWMPOrientation
// does.
float zPlayerInputHuman::GetWMPYawSpeed(int i) {
  if (!curPad) return 0.0f;
  const IO::PadTilt& t = In()->tilt[IO::PAD_TILT_MAIN];
  return RateAt(t, t.wmp_yawVel, t.wmp_yawVelBuffer, i);
}
float zPlayerInputHuman::GetWMPPitchSpeed(int i) {
  if (!curPad) return 0.0f;
  const IO::PadTilt& t = In()->tilt[IO::PAD_TILT_MAIN];
  return RateAt(t, t.wmp_pitchVel, t.wmp_pitchVelBuffer, i);
}
float zPlayerInputHuman::GetWMPRollSpeed(int i) {
  if (!curPad) return 0.0f;
  const IO::PadTilt& t = In()->tilt[IO::PAD_TILT_MAIN];
  return RateAt(t, t.wmp_rollVel, t.wmp_rollVelBuffer, i);
}

void zPlayerInputHuman::GetWMPAngularSpeeds(float* yaw, float* pitch, float* roll, int i) {
  *yaw = GetWMPYawSpeed(i);
  *pitch = GetWMPPitchSpeed(i);
  *roll = GetWMPRollSpeed(i);
}

// Yaw and pitch angles change sign on the way out, whereas roll is passed on as it is.
float zPlayerInputHuman::GetWMPYawAngle() { return curPad ? -In()->tilt[IO::PAD_TILT_MAIN].wmp_yawAngle : 0.0f; }
float zPlayerInputHuman::GetWMPPitchAngle() { return curPad ? -In()->tilt[IO::PAD_TILT_MAIN].wmp_pitchAngle : 0.0f; }
float zPlayerInputHuman::GetWMPRollAngle() { return curPad ? In()->tilt[IO::PAD_TILT_MAIN].wmp_rollAngle : 0.0f; }

void zPlayerInputHuman::GetWMPAngles(float* yaw, float* pitch, float* roll) {
  *yaw = GetWMPYawAngle();
  *pitch = GetWMPPitchAngle();
  *roll = GetWMPRollAngle();
}

// Rows: the library's forward (Z) direction, then its X and Y directions.
xMat3x3 zPlayerInputHuman::GetWMPOrientation() {
  xMat3x3 m;
  // Filled in before the early return, so a caller without usable input still gets valid axes to
  // multiply with.
  xMat3x3Identity(&m);
  if (isDisabled || !curPad) return m;
  const Math::Matrix33& o = In()->tilt[IO::PAD_TILT_MAIN].wmp_orientation;
  m.left = V3(o.GetRow(2));
  m.up = V3(o.GetRow(0));
  m.at = V3(o.GetRow(1));
  return m;
}

// Combines the remote's own yaw and pitch rates by how far its axes lean along x, so a rolled
// remote still gives a level turn. With left.x 1 and up.x 0 the result is the plain yaw rate; with
// 0 and 1 it is the pitch rate negated.
float zPlayerInputHuman::GetWMPGlobalYawSpeed() {
  const xMat3x3 m = GetWMPOrientation();
  return GetWMPYawSpeed(-1) * m.left.x - GetWMPPitchSpeed(-1) * m.up.x;
}

// The same blend along y: with up.y 1 and left.y 0 the pitch rate comes through unchanged.
float zPlayerInputHuman::GetWMPGlobalPitchSpeed() {
  const xMat3x3 m = GetWMPOrientation();
  return GetWMPPitchSpeed(-1) * m.up.y - GetWMPYawSpeed(-1) * m.left.y;
}

// Yaw and pitch are turned into the global frame, while roll stays the remote's own rate.
void zPlayerInputHuman::GetWMPGlobalAngularSpeeds(float* yaw, float* pitch, float* roll) {
  *yaw = GetWMPGlobalYawSpeed();
  *pitch = GetWMPGlobalPitchSpeed();
  *roll = GetWMPRollSpeed(-1);
}

xVec2 zPlayerInputHuman::GetWMPLocalSwing2D() { return {GetWMPYawSpeed(-1), GetWMPPitchSpeed(-1)}; }
xVec2 zPlayerInputHuman::GetWMPGlobalSwing2D() { return {GetWMPGlobalYawSpeed(), GetWMPGlobalPitchSpeed()}; }

xVec3 zPlayerInputHuman::GetWMPCorrectedAcc() {
  return isDisabled || !curPad ? xVec3{0.0f, 0.0f, 0.0f} : V3(In()->WMPCorrectedAcc);
}

// --- The balance board ------------------------------------------------------------

float zPlayerInputHuman::Corner(int sensor, int pressureIndex, int i) {
  if (!curPad) return 0.0f;
  const IO::PadInput& in = *In();
  if (i < 0) return in.pressure[pressureIndex];
  if (in.pressureBufferLength <= 0) return 0.0f;
  return in.pressureBuffer[sensor][Clamp(i, std::min(in.pressureBufferLength, IO::PAD_MAX_SAMPLES))];
}

int zPlayerInputHuman::GetBalanceBoardPressureBufferLength() { return curPad ? In()->pressureBufferLength : 0; }
// The first number is the sensor's row in the sample buffer, the second its live slot; the two
// must name the same corner, or live and buffered readings would disagree.
float zPlayerInputHuman::GetBalanceBoardFrontRight(int i) { return Corner(0, kPressureFrontRight, i); }
float zPlayerInputHuman::GetBalanceBoardBackRight(int i) { return Corner(1, kPressureBackRight, i); }
float zPlayerInputHuman::GetBalanceBoardFrontLeft(int i) { return Corner(2, kPressureFrontLeft, i); }
float zPlayerInputHuman::GetBalanceBoardBackLeft(int i) { return Corner(3, kPressureBackLeft, i); }

float zPlayerInputHuman::GetPadWeight() const { return curPad ? In()->tgc_weight : 0.0f; }
int zPlayerInputHuman::GetPadWbcErr() const { return curPad ? In()->wbc_err : 0; }
bool zPlayerInputHuman::GetZeroPointSet() const { return curPad && In()->zeroPointSet; }
int zPlayerInputHuman::GetBatteryLevel() { return curPad ? In()->battery : 0; }

void zPlayerInputHuman::ResetZeroPoint() {
  if (curPad) curPad->ResetZeroPoint();
}
void zPlayerInputHuman::CalculateBalanceBoardAvgWeight() {
  if (curPad) curPad->CalculateBalanceBoardAvgWeight();
}
bool zPlayerInputHuman::IsBalanceBoardAvgWeightSet() { return curPad && curPad->IsBalanceBoardAvgWeightSet(); }
float zPlayerInputHuman::GetBalanceBoardAvgWeight() { return curPad ? curPad->GetBalanceBoardAvgWeight() : 0.0f; }
bool zPlayerInputHuman::IsBalanceBoardSensorWorking() { return curPad && curPad->IsBalanceBoardSensorWorking(); }

// --- The pointer ------------------------------------------------------------------

xVec2 zPlayerInputHuman::GetIR(IRStatus& status, PadType type) {
  if (TypeOff(type)) {
    status = IR_ERROR;
    return {0.0f, 0.0f};
  }
  const System::Time now = System::GetBaseTime();
  const IO::PadInput& in = *In();
  bool valid = false;
  xVec2 pos{0.0f, 0.0f};
  if (in.tilt[IO::PAD_TILT_MAIN].wmp_connected) {
    pos = {in.WMPExtendedIR.x, in.WMPExtendedIR.y};
    valid = true;
  } else if (in.irPointer.status != IO::PadIRData::INVALID) {
    pos = {in.irPointer.x, in.irPointer.y};
    valid = true;
  }
  if (valid) {
    prevIR = pos;
    // Despite its name, this holds the time of the last good reading: valid at 10 s and then lost,
    // the pointer gives warnings until 15 s.
    timerBadIR = now;
    status = IR_VALID;
    return pos;
  }
  if (now - timerBadIR < System::Time(kPointerGraceSeconds)) {
    status = IR_WARNING;
    return prevIR;
  }
  status = IR_ERROR;
  return {0.0f, 0.0f};
}

// An error status does not show in the position: when the pad is bound and enabled, a lost pointer
// maps to the screen centre, so callers must look at status.
xVec2 zPlayerInputHuman::GetIRToScreen(IRStatus& status, PadType type) {
  const xVec2 p = GetIR(status, type);
  if (isDisabled || !curPad) return {0.0f, 0.0f};
  int index = GetViewportIndex();
  // An unusable viewport index falls back to the first viewport.
  if (index < 0 || index >= zViewportNS::kViewportCount) index = 0;
  const Graphics::Viewport* ui = zViewportGetUIViewport(index);
  const float w = ui->width, h = ui->height;
  // Maps -1..1 to pixels with y turned over, as screen rows count downwards. On a 640 by 480
  // viewport, (0.5, 0.5) becomes 160 + 320 = 480 across and -120 + 240 = 120 down.
  return {p.x * w / 2.0f + w / 2.0f, -p.y * h / 2.0f + h / 2.0f};
}

// --- Rumble -----------------------------------------------------------------------

void zPlayerInputHuman::StartRumble(float intensity) {
  if (isDisabled) return;
  // Skips the device call when the strength is practically unchanged. The tolerance scales with
  // the previous value, so after a stop, where that is 0, any non-zero strength gets through.
  if (std::fabs(intensity - prevIntensity) <= 1e-5f * std::fabs(prevIntensity)) return;
  if (curPad && curPad->device) curPad->device->StartRumble(static_cast<int>(curPort), intensity);
  prevIntensity = intensity;
}

// Does nothing if no rumble is on record, which makes repeated calls cheap. Clearing the record
// lets the same strength be started again.
void zPlayerInputHuman::StopRumble() {
  if (isDisabled || std::fabs(prevIntensity) <= 1e-5f) return;
  if (curPad && curPad->device) curPad->device->StopRumble(static_cast<int>(curPort));
  prevIntensity = 0.0f;
}

// --- Debug chords -----------------------------------------------------------------

bool zPlayerInputHuman::UserSceneReset() {
  return On(MISCACTION_L1, false, true) && On(MISCACTION_R1, false, true) && On(MISCACTION_L2, false, true) &&
         On(MISCACTION_R2, false, true);
}

// L1 is tested as held and Select as just pressed, so holding both toggles once instead of on each
// sample.
bool zPlayerInputHuman::DebugStatsToggle() {
  return On(MISCACTION_L1, false, true) && Pressed(MISCACTION_SELECT, false, true);
}

// Right wins over left and up over down when both are held. Diagonals are not normalised: right
// with up gives (1, 1), which is longer than 1.
xVec2 zPlayerInputHuman::GetDpadAsStick() {
  xVec2 v{0.0f, 0.0f};
  if (On(MISCACTION_RIGHT, false, true)) v.x = 1.0f;
  else if (On(MISCACTION_LEFT, false, true)) v.x = -1.0f;
  if (On(MISCACTION_UP, false, true)) v.y = 1.0f;
  else if (On(MISCACTION_DOWN, false, true)) v.y = -1.0f;
  return v;
}

// Fly mode: on the remote layout the shift chord with a button, on the
// Classic Controller a button of its own, on the GameCube controller its own
// shift chord.
bool zPlayerInputHuman::FlyCheat() {
  if (!globals.enableFriendlyFly) return false;
  if (UsesClassicLayout()) return Pressed(GAMEACTION_FLYCHEAT_CLASSIC, false, true);
  // The GameCube controller changes only the shift chord here; FlyCheatAI also swaps the action
  // button.
  const u32 shift = gamecubeControllerEnabled ? GAMEACTION_FLYCHEAT_SHIFT_GAMECUBE : GAMEACTION_FLYCHEAT_SHIFT;
  return On(shift, false, true) && Pressed(GAMEACTION_FLYCHEAT, false, true);
}

// The Classic layout is tested first, so it decides even if the GameCube flag is set as well.
bool zPlayerInputHuman::FlyCheatAI() {
  if (!globals.enableFriendlyFly) return false;
  if (UsesClassicLayout()) return Pressed(GAMEACTION_FLYCHEATAI_CLASSIC, false, true);
  if (gamecubeControllerEnabled)
    return On(GAMEACTION_FLYCHEAT_SHIFT_GAMECUBE, false, true) && Pressed(GAMEACTION_FLYCHEATAI_GAMECUBE, false, true);
  return On(GAMEACTION_FLYCHEAT_SHIFT, false, true) && Pressed(GAMEACTION_FLYCHEATAI, false, true);
}

// Up and down use On rather than Pressed, so they stay true while held and suit continuous
// movement, where the fly switches above fire once per push.
bool zPlayerInputHuman::FlyCheatUp() {
  if (!globals.enableFriendlyFly) return false;
  return On(UsesClassicLayout() ? GAMEACTION_FLYCHEAT_UP_CLASSIC : GAMEACTION_FLYCHEAT_UP, false, true);
}

bool zPlayerInputHuman::FlyCheatDown() {
  if (!globals.enableFriendlyFly) return false;
  return On(UsesClassicLayout() ? GAMEACTION_FLYCHEAT_DOWN_CLASSIC : GAMEACTION_FLYCHEAT_DOWN, false, true);
}

bool zPlayerInputHuman::FlyCheatBoost() {
  return On(UsesClassicLayout() ? GAMEACTION_FLYCHEAT_TURBO_CLASSIC : GAMEACTION_FLYCHEAT_TURBO, false, true);
}
