/*
 * Builds the two action-to-chord tables from the header's action lists, forwards the port and
 * owner helpers to the pad manager, and implements the input whose state is written by code. That
 * AI input turns an action or raw mask into a chord and compares it with its current and previous
 * button masks. Its swing, MotionPlus and pointer queries answer with neutral values.
 */
#include "Game/Input/zPlayerInput.h"

#include "Core/x/xMath.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"

namespace zPlayerInputNS {

// Rows come out in the order of the Action enum, which expands the same two lists in the same
// order; the tables are indexed by action, so the three expansions must stay in step.
const ButtonMap wiiButtonMap[ACTION_ENUM_SIZE] = {
#define ZPLAYERINPUT_WII(name, wt, wc, dt, dc) {PADTYPE_##wt, PADBUTTON_##wc},
#define ZPLAYERINPUT_SAME(name, t, c) {PADTYPE_##t, PADBUTTON_##c},
    ZPLAYERINPUT_ACTIONS_BOTH_MAPS(ZPLAYERINPUT_WII) ZPLAYERINPUT_ACTIONS_SAME_MAP(ZPLAYERINPUT_SAME)
#undef ZPLAYERINPUT_WII
};

const ButtonMap defaultButtonMap[ACTION_ENUM_SIZE] = {
#define ZPLAYERINPUT_DEFAULT(name, wt, wc, dt, dc) {PADTYPE_##dt, PADBUTTON_##dc},
    ZPLAYERINPUT_ACTIONS_BOTH_MAPS(ZPLAYERINPUT_DEFAULT) ZPLAYERINPUT_ACTIONS_SAME_MAP(ZPLAYERINPUT_SAME)
#undef ZPLAYERINPUT_DEFAULT
#undef ZPLAYERINPUT_SAME
};

zPlayerInputPadMgr* GetPadManager() { return &padManager; }
u32 GetGamePort(const zPlayerInput* input) { return padManager.GetGamePort(input); }
zPlayerInput* GetPadAtGamePort(u32 port) { return padManager.GetPadAtGamePort(port); }
zPlayerInput* GetDebugPad() { return padManager.GetDebugPad(); }
zNetPlayer* GetPadOwner(const zPlayerInput* input) { return padManager.GetPadOwner(input); }

}  // namespace zPlayerInputNS

using namespace zPlayerInputNS;

// --- The base ---------------------------------------------------------------------

zNetPlayer* zPlayerInput::GetPlayer() const { return padManager.GetPlayerFromPlayerInput(this); }

int zPlayerInput::GetViewportIndex() const {
  zNetPlayer* owner = GetPlayer();
  if (!owner) return 0;
  int index = owner->viewportIndex;
  return index == -1 ? 0 : index;
}

// --- The AI kind ------------------------------------------------------------------

zPlayerInputAI::zPlayerInputAI() : analog{{0.0f, 0.0f}, {0.0f, 0.0f}}, buttons(0), oldButtons(0) {}

u32 zPlayerInputAI::Chord(u32 which, bool mapped) const {
  if (!mapped) return which;
  // An action beyond the table becomes an empty chord, which Pressed and On can never match.
  return which < ACTION_ENUM_SIZE ? defaultButtonMap[which].buttonCombo : 0;
}

void zPlayerInputAI::ClearButtons() {
  analog[0] = analog[1] = {0.0f, 0.0f};
  // Copied before the clear, so a button set again right after ClearButtons still counts as held
  // and gives no new press.
  oldButtons = buttons;
  buttons = 0;
}

void zPlayerInputAI::SetButtons(u32 which, bool mapped) { buttons = static_cast<int>(Chord(which, mapped)); }

void zPlayerInputAI::SetAnalog(int idx, const xVec2& value) {
  if (idx >= 0 && idx < 2) analog[idx] = value;
}

void zPlayerInputAI::Update(u32) { oldButtons = buttons; }

void zPlayerInputAI::Reset() {
  ClearButtons();
  // ClearButtons has just moved the buttons here; left in place, they would hide the first press
  // after a reset.
  oldButtons = 0;
}

bool zPlayerInputAI::Pressed(u32 which, bool, bool mapped) {
  u32 chord = Chord(which, mapped);
  // One chord bit now and none before: for the chord 0x202, going from 0x200 to 0x202 is no press,
  // while going from 0 to 0x2 is one.
  return (chord & static_cast<u32>(buttons)) != 0 && (chord & static_cast<u32>(oldButtons)) == 0;
}

// Newly set bits, as Pressed: an AI input has no releases of its own.
bool zPlayerInputAI::Released(u32 which, bool any, bool mapped) { return Pressed(which, any, mapped); }

bool zPlayerInputAI::On(u32 which, bool, bool mapped) { return (Chord(which, mapped) & static_cast<u32>(buttons)) != 0; }

bool zPlayerInputAI::TapHold(TapHoldStatus& status, u32) {
  status = TapHold_Undetermined;
  return false;
}

namespace {
const xVec2& Stick(const xVec2 (&analog)[2], int idx) {
  // Static because the result is a reference, which must outlive the call.
  static const xVec2 kNone = {0.0f, 0.0f};
  return idx >= 0 && idx < 2 ? analog[idx] : kNone;
}
float Length(const xVec2& v) { return xsqrt(v.x * v.x + v.y * v.y); }
}  // namespace

xVec2 zPlayerInputAI::GetStickOffset(int idx, PadType) { return Stick(analog, idx); }
xVec2 zPlayerInputAI::GetStickDir(int idx, PadType) { return Stick(analog, idx); }
float zPlayerInputAI::GetStickMag(int idx, PadType) { return Length(Stick(analog, idx)); }
float zPlayerInputAI::GetStickNormMag(int idx, PadType) { return Length(Stick(analog, idx)); }
// Measured from the y axis.
float zPlayerInputAI::GetStickAng(int idx, PadType) {
  const xVec2& s = Stick(analog, idx);
  // With x first, a stick at (0, 1) gives 0 and one at (1, 0) a quarter turn.
  return xatan2(s.x, s.y);
}

xVec2 zPlayerInputAI::GetSwing2D(Vuva::ePad, int& stability) {
  stability = 0;
  return {0.0f, 0.0f};
}

xVec3 zPlayerInputAI::GetSwing3D(Vuva::ePad, int& stability) {
  stability = 0;
  return {0.0f, 0.0f, 0.0f};
}

void zPlayerInputAI::GetWMPAngularSpeeds(float* yaw, float* pitch, float* roll, int) {
  *yaw = *pitch = *roll = 0.0f;
}
void zPlayerInputAI::GetWMPGlobalAngularSpeeds(float* yaw, float* pitch, float* roll) {
  *yaw = *pitch = *roll = 0.0f;
}
void zPlayerInputAI::GetWMPAngles(float* yaw, float* pitch, float* roll) { *yaw = *pitch = *roll = 0.0f; }

xMat3x3 zPlayerInputAI::GetWMPOrientation() {
  xMat3x3 m;
  xMat3x3Identity(&m);
  return m;
}

xVec2 zPlayerInputAI::GetIR(IRStatus& status, PadType) {
  status = IR_ERROR;
  return {0.0f, 0.0f};
}

xVec2 zPlayerInputAI::GetIRToScreen(IRStatus& status, PadType) {
  status = IR_ERROR;
  return {0.0f, 0.0f};
}
