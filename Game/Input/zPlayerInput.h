// Player input: what every player, menu and gesture test reads of a
// controller. Actions go through a button map into a pad type and a button
// chord; sticks, motion (tilt, swing, shake, MotionPlus), the balance board,
// the pointer, rumble and accessories are answered by the two kinds:
// zPlayerInputHuman over one console controller and zPlayerInputAI, whose
// buttons and sticks are written by code. The pad manager
// (Game/Input/zPlayerInputPadMgr.h) owns four of each and hands them to players.
//
//   zPlayerInput* in = zPlayerInputNS::GetPadAtGamePort(globals.playerPort[0]);
//   if (in && in->Pressed(zPlayerInputNS::GAMEACTION_PAUSE, false, true)) ...   // mapped action
//   if (in && in->On(zPlayerInputNS::PADBUTTON_A, false, false)) ...            // raw button mask
//   int stability = 1000;
//   xVec3 swing = in->GetSwing3D(Vuva::ePad_Primary, stability);
#pragma once

#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Platform/Types.h"

// Forward declarations are enough, as this header handles these classes only through pointers
// before they are defined.
class zNetPlayer;
class zPlayerInput;
class zPlayerInputPadMgr;

namespace Vuva {
// The motion sensor a query reads: the remote itself or its extension.
enum ePad { ePad_Primary = 0, ePad_Secondary = 1 };
enum ePadTilt { ePadTilt_None = 0, ePadTilt_Up = 1, ePadTilt_Down = 2, ePadTilt_Left = 3, ePadTilt_Right = 4 };
// The four directions stand in InputDirection's order but one higher, since 0 means none here:
// ePadSwing_Up is 1 where INPUT_DIR_UP is 0. A cast from one enum to the other would turn each
// direction into its neighbour.
enum ePadSwing {
  ePadSwing_None = 0,
  ePadSwing_Up = 1,
  ePadSwing_Down = 2,
  ePadSwing_Left = 3,
  ePadSwing_Right = 4,
  ePadSwing_Any = 5
};
// Names axes rather than directions, so a shake has no sign. The wildcard is 4 here but 5 in
// ePadSwing, and the two are not interchangeable.
enum ePadShake {
  ePadShake_None = 0,
  ePadShake_UpDown = 1,
  ePadShake_LeftRight = 2,
  ePadShake_ForwardBack = 3,
  ePadShake_Any = 4
};
}  // namespace Vuva

namespace zPlayerInputNS {

// Groups the bindings by use, so one button can serve several groups: START is bound under DEBUG,
// GAME, PAUSE and MISC. PADTYPE_LAST is the count of the real types, not a type to bind.
enum PadType {
  PADTYPE_DEBUG = 0,
  PADTYPE_MENU = 1,
  PADTYPE_GAME = 2,
  PADTYPE_MISC = 3,
  PADTYPE_PAUSE = 4,
  PADTYPE_LAST = 5,
};
using ButtonType = PadType;

// Bit i is the controller layer's button index i (IO::PadButtonIndex).
enum PadButton : u32 {
  PADBUTTON_START = 0x1,
  PADBUTTON_SELECT = 0x2,
  PADBUTTON_LEFT = 0x4,
  PADBUTTON_RIGHT = 0x8,
  PADBUTTON_UP = 0x10,
  PADBUTTON_DOWN = 0x20,
  PADBUTTON_L1 = 0x40,
  PADBUTTON_L2 = 0x80,
  PADBUTTON_R1 = 0x100,
  PADBUTTON_R2 = 0x200,
  PADBUTTON_LSTICK = 0x400,
  PADBUTTON_RSTICK = 0x800,
  PADBUTTON_A = 0x1000,
  PADBUTTON_B = 0x2000,
  PADBUTTON_C = 0x4000,
  PADBUTTON_D = 0x8000,
  // Bound where a layout gives an action no real button, such as GAMEACTION_KWOB_BLOCK on the
  // remote. It is a bit of its own and not an empty mask, so the chord is still non-zero.
  PADBUTTON_UNUSED = 0x10000,
  PADBUTTON_HOME = 0x20000,
  PADBUTTON_CONFIRM = 0x40000,
  // Bits 0 to 15 plus HOME (0xffff | 0x20000). UNUSED and CONFIRM are left out, so a test against
  // this mask does not see them.
  PADBUTTON_ALL = 0x2ffff,
};

enum TapHoldStatus { TapHold_Undetermined = 0, TapHold_Tap = 1, TapHold_Hold = 2 };
// The valid state is 0, so a plain truth test on the status is true for a warning or an error and
// false for a good reading.
enum IRStatus { IR_VALID = 0, IR_WARNING = 1, IR_ERROR = 2 };
// None is 4 and up is 0: compare results of StickOn and SwingOn with INPUT_DIR_NONE, because a
// plain truth test would drop up and accept none.
enum InputDirection { INPUT_DIR_UP = 0, INPUT_DIR_DOWN = 1, INPUT_DIR_LEFT = 2, INPUT_DIR_RIGHT = 3, INPUT_DIR_NONE = 4 };

// The port of an input that has none (an AI input, an unbound human input).
constexpr u32 kNoPort = 0x7fc00000;

// The actions with their bindings: (action, pad type and chord on the remote
// layout, pad type and chord on every other layout and for AI inputs).
#define ZPLAYERINPUT_ACTIONS_BOTH_MAPS(X)                                                       \
  X(MENUACTION_ACTIVATE, MENU, UNUSED, MENU, A)                                                 \
  X(MENUACTION_CANCEL, MENU, UNUSED, MENU, B)                                                   \
  X(MENUACTION_UP, MENU, UP, MENU, UP)                                                          \
  X(MENUACTION_DOWN, MENU, DOWN, MENU, DOWN)                                                    \
  X(MENUACTION_LEFT, MENU, LEFT, MENU, LEFT)                                                    \
  X(MENUACTION_RIGHT, MENU, RIGHT, MENU, RIGHT)                                                 \
  X(GAMEACTION_ACCEPT, GAME, A, GAME, A)                                                        \
  X(GAMEACTION_CANCEL, GAME, UNUSED, GAME, B)                                                   \
  X(GAMEACTION_JUMP, GAME, A, GAME, A)                                                          \
  X(GAMEACTION_CONTEXT, GAME, L1, GAME, B)                                                      \
  X(GAMEACTION_PAUSE, PAUSE, START, PAUSE, START)                                               \
  X(GAMEACTION_LEFT, GAME, LEFT, GAME, LEFT)                                                    \
  X(GAMEACTION_RIGHT, GAME, RIGHT, GAME, RIGHT)                                                 \
  X(GAMEACTION_UP, GAME, UP, GAME, UP)                                                          \
  X(GAMEACTION_DOWN, GAME, DOWN, GAME, DOWN)                                                    \
  X(GAMEACTION_JOIN_DROP, GAME, START, GAME, START)                                             \
  X(GAMEACTION_KWOB_LEFT_JAB, GAME, L1, GAME, L1)                                               \
  X(GAMEACTION_KWOB_RIGHT_JAB, GAME, A, GAME, R1)                                               \
  X(GAMEACTION_KWOB_LEFT_KICK, GAME, L2, GAME, L2)                                              \
  X(GAMEACTION_KWOB_RIGHT_KICK, GAME, B, GAME, R2)                                              \
  X(GAMEACTION_KWOB_BLOCK, GAME, UNUSED, GAME, D)                                               \
  X(GAMEACTION_KWOB_BLOCK_LEFT, GAME, UNUSED, GAME, C)                                          \
  X(GAMEACTION_KWOB_BLOCK_RIGHT, GAME, UNUSED, GAME, B)                                         \
  X(GAMEACTION_KWOB_DODGE_LEFT, GAME, LEFT, GAME, LEFT)                                         \
  X(GAMEACTION_KWOB_DODGE_RIGHT, GAME, RIGHT, GAME, RIGHT)                                      \
  X(GAMEACTION_KWOB_DODGE_BACK, GAME, DOWN, GAME, DOWN)                                         \
  X(GAMEACTION_KWOB_ATTACK_MODIFIER1, GAME, UP, GAME, A)                                        \
  X(GAMEACTION_KWOB_LEFT_HOOK, GAME, L1, GAME, L1)                                              \
  X(GAMEACTION_KWOB_RIGHT_HOOK, GAME, R1, GAME, R1)                                             \
  X(GAMEACTION_KWOB_LEFT_UPPERCUT, GAME, L2, GAME, L2)                                          \
  X(GAMEACTION_KWOB_RIGHT_UPPERCUT, GAME, R2, GAME, R2)                                         \
  X(GAMEACTION_A, GAME, A, GAME, A)                                                             \
  X(GAMEACTION_B, GAME, B, GAME, B)                                                             \
  X(GAMEACTION_C, GAME, C, GAME, C)                                                             \
  X(GAMEACTION_D, GAME, D, GAME, D)                                                             \
  X(GAMEACTION_L1, GAME, L1, GAME, L1)                                                          \
  X(GAMEACTION_R1, GAME, R1, GAME, R1)                                                          \
  X(GAMEACTION_L2, GAME, L2, GAME, L2)                                                          \
  X(GAMEACTION_R2, GAME, R2, GAME, R2)                                                          \
  X(GAMEACTION_LSTICK, GAME, LSTICK, GAME, LSTICK)                                              \
  X(GAMEACTION_RSTICK, GAME, RSTICK, GAME, RSTICK)                                              \
  X(GAMEACTION_SELECT, GAME, SELECT, GAME, SELECT)                                              \
  X(GAMEACTION_START, GAME, START, GAME, START)                                                 \
  X(GAMEACTION_CAMERA_SHIFT, GAME, L1, GAME, SELECT | PADBUTTON_R2)

// The debug, cheat and miscellaneous actions: every layout binds them as the
// remote layout does.
#define ZPLAYERINPUT_ACTIONS_SAME_MAP(X)                             \
  X(GAMEACTION_DEBUG_CAMERA_SHIFT, DEBUG, START)                     \
  X(GAMEACTION_FLYCHEAT_SHIFT, GAME, L1)                             \
  X(GAMEACTION_FLYCHEAT_CLASSIC, GAME, SELECT)                       \
  X(GAMEACTION_FLYCHEATAI_CLASSIC, GAME, L1 | PADBUTTON_L2)          \
  X(GAMEACTION_FLYCHEAT_DOWN_CLASSIC, GAME, C)                       \
  X(GAMEACTION_FLYCHEAT_UP_CLASSIC, GAME, D)                         \
  X(GAMEACTION_FLYCHEAT_TURBO_CLASSIC, GAME, L1)                     \
  X(GAMEACTION_FLYCHEAT_SHIFT_GAMECUBE, GAME, R2)                    \
  X(GAMEACTION_FLYCHEATAI_GAMECUBE, GAME, A)                         \
  X(GAMEACTION_FLYCHEAT, GAME, B)                                    \
  X(GAMEACTION_FLYCHEATAI, GAME, R2)                                 \
  X(GAMEACTION_FLYCHEAT_DOWN, GAME, DOWN)                            \
  X(GAMEACTION_FLYCHEAT_UP, GAME, UP)                                \
  X(GAMEACTION_FLYCHEAT_TURBO, GAME, B)                              \
  X(GAMEACTION_NEXTCHECKPOINT, GAME, UP | PADBUTTON_L2 | PADBUTTON_R2) \
  X(GAMEACTION_PREVCHECKPOINT, GAME, DOWN | PADBUTTON_L2 | PADBUTTON_R2) \
  X(DEBUGACTION_PAGELEFT, DEBUG, L1)                                 \
  X(DEBUGACTION_PAGERIGHT, DEBUG, B)                                 \
  X(DEBUGACTION_CANCEL, DEBUG, R1)                                   \
  X(DEBUGACTION_A, DEBUG, A)                                         \
  X(DEBUGACTION_B, DEBUG, B)                                         \
  X(DEBUGACTION_C, DEBUG, C)                                         \
  X(DEBUGACTION_D, DEBUG, D)                                         \
  X(DEBUGACTION_L1, DEBUG, L1)                                       \
  X(DEBUGACTION_R1, DEBUG, R1)                                       \
  X(DEBUGACTION_L2, DEBUG, L2)                                       \
  X(DEBUGACTION_R2, DEBUG, R2)                                       \
  X(DEBUGACTION_SELECT, DEBUG, SELECT)                               \
  X(DEBUGACTION_START, DEBUG, START)                                 \
  X(DEBUGACTION_RESET_VALUE, DEBUG, B)                               \
  X(DEBUGACTION_RESET_SCENE, DEBUG, SELECT)                          \
  X(DEBUGACTION_HELP, DEBUG, D)                                      \
  X(DEBUGACTION_HIDE, DEBUG, START)                                  \
  X(DEBUGACTION_SUPER_SPEED, DEBUG, L2)                              \
  X(DEBUGACTION_EXPAND_ALL, DEBUG, L2)                               \
  X(DEBUGACTION_LSTICK, DEBUG, LSTICK)                               \
  X(DEBUGACTION_RSTICK, DEBUG, RSTICK)                               \
  X(DEBUGACTION_UP, DEBUG, UP)                                       \
  X(DEBUGACTION_DOWN, DEBUG, DOWN)                                   \
  X(DEBUGACTION_LEFT, DEBUG, LEFT)                                   \
  X(DEBUGACTION_RIGHT, DEBUG, RIGHT)                                 \
  X(DEBUGACTION_TOGGLEDEBUGCAM, DEBUG, L2)                           \
  X(MISCACTION_DEBUGPADMODE, MISC, HOME)                             \
  X(MISCACTION_SKIPASSERT, MISC, SELECT)                             \
  X(MISCACTION_SKIPASSERTEXTRA, MISC, R2)                            \
  X(MISCACTION_A, MISC, A)                                           \
  X(MISCACTION_B, MISC, B)                                           \
  X(MISCACTION_C, MISC, C)                                           \
  X(MISCACTION_D, MISC, D)                                           \
  X(MISCACTION_L1, MISC, L1)                                         \
  X(MISCACTION_R1, MISC, R1)                                         \
  X(MISCACTION_L2, MISC, L2)                                         \
  X(MISCACTION_R2, MISC, R2)                                         \
  X(MISCACTION_LSTICK, MISC, LSTICK)                                 \
  X(MISCACTION_RSTICK, MISC, RSTICK)                                 \
  X(MISCACTION_SELECT, MISC, SELECT)                                 \
  X(MISCACTION_START, MISC, START)                                   \
  X(MISCACTION_UP, MISC, UP)                                         \
  X(MISCACTION_DOWN, MISC, DOWN)                                     \
  X(MISCACTION_LEFT, MISC, LEFT)                                     \
  X(MISCACTION_RIGHT, MISC, RIGHT)                                   \
  X(MISCACTION_HOME, MISC, HOME)                                     \
  X(MISCACTION_CRASHDUMP, MISC, UNUSED)                              \
  X(MISCACTION_ALL, MISC, ALL)

// The two lists are expanded one after the other, so actions with two bindings take 0 to 43 and
// those with one take 44 to 107. An action inserted in the first list renumbers everything behind
// it, in the enum and both button maps alike.
enum Action : u32 {
#define ZPLAYERINPUT_ACTION_BOTH(name, wt, wc, dt, dc) name,
#define ZPLAYERINPUT_ACTION_SAME(name, t, c) name,
  ZPLAYERINPUT_ACTIONS_BOTH_MAPS(ZPLAYERINPUT_ACTION_BOTH) ZPLAYERINPUT_ACTIONS_SAME_MAP(ZPLAYERINPUT_ACTION_SAME)
#undef ZPLAYERINPUT_ACTION_BOTH
#undef ZPLAYERINPUT_ACTION_SAME
      ACTION_ENUM_SIZE
};
// Pins the last action of each list and the total. Adding or removing an action stops the build
// until these numbers are updated, but swapping two actions inside a list passes unnoticed.
static_assert(ACTION_ENUM_SIZE == 108 && GAMEACTION_CAMERA_SHIFT == 43 && MISCACTION_ALL == 107);

// One row of a button map, filled by position, so the field order must match the initialisers in
// the source file. The lists name the first button without its prefix and any further one in full,
// because token pasting reaches only the first: SELECT | PADBUTTON_R2 becomes PADBUTTON_SELECT |
// PADBUTTON_R2, which is 0x202.
struct ButtonMap {
  ButtonType buttonType;  // the pad type the action belongs to
  u32 buttonCombo;        // PadButton chord; several bits must be held together
};

// Used when the controller layout is the remote's (IO::PL_WII).
extern const ButtonMap wiiButtonMap[ACTION_ENUM_SIZE];
// Every other layout, and AI inputs.
extern const ButtonMap defaultButtonMap[ACTION_ENUM_SIZE];

// The pad manager's helpers.
zPlayerInputPadMgr* GetPadManager();
u32 GetGamePort(const zPlayerInput* input);
// Test the result for null before querying it, as the example at the top does.
zPlayerInput* GetPadAtGamePort(u32 port);
zPlayerInput* GetDebugPad();
// Asks the manager's GetPadOwner, whereas zPlayerInput::GetPlayer asks its
// GetPlayerFromPlayerInput. Compare the two lookups before replacing one with the other.
zNetPlayer* GetPadOwner(const zPlayerInput* input);

}  // namespace zPlayerInputNS

// The input of one player. Queries take `which` as an Action when `mapped`
// (translated through the layout's button map) or as a PadButton mask
// otherwise; `any`: one bit of the chord suffices instead of all of them.
class zPlayerInput {
 public:
  using PadType = zPlayerInputNS::PadType;
  using InputDirection = zPlayerInputNS::InputDirection;

  // Lets either kind be destroyed through a zPlayerInput pointer.
  virtual ~zPlayerInput() = default;
  // Queries with a body here are defaults that a kind may inherit; the pure ones must be answered
  // by each kind. An AI input keeps this 0, but the layout does not affect its bindings, since its
  // Chord reads defaultButtonMap directly.
  virtual int GetPadLayout() const { return 0; }     // IO::PadLayout
  virtual int GetPadSubLayout() const { return 0; }  // IO::PadSubLayout
  virtual int GetPadWbcErr() const { return 0; }
  virtual float GetPadWeight() const { return 0.0f; }
  virtual void ResetZeroPoint() {}
  virtual bool GetZeroPointSet() const { return false; }
  virtual bool IsAI() const = 0;
  virtual PadType GetPadType() const = 0;
  // The default ignores the request, so an AI input reports PADTYPE_GAME whatever type is set on
  // it.
  virtual void SetPadType(PadType) {}
  // Once per frame with the slot's game port (Game/Input/zPlayerInputPadMgr.h).
  virtual void Update(u32 /*port*/) {}
  virtual void Reset() {}
  // Has no effect unless a kind overrides it, and IsPadDisabled then stays false. An AI input
  // inherits both and is silenced with ClearButtons instead.
  virtual void DisablePad() {}
  virtual void EnablePad() {}
  virtual bool IsPadDisabled() const { return false; }
  // Like DisablePad, this is ignored by an AI input, for which IsPadTypeDisabled goes on answering
  // false.
  virtual void DisablePadType(PadType, bool) {}
  virtual void EnablePadType(PadType) {}
  virtual bool IsPadTypeDisabled(PadType) const { return false; }
  virtual bool IsButtonInUseByInteraction(u32 /*button*/) const { return false; }
  // With the defaults nothing is recorded, so IsButtonInUseByInteraction answers false even just
  // after a button was marked.
  virtual void SetButtonInUseByInteraction(u32 /*button*/, bool) {}
  // An AI input keeps its press through this call; the press ends when Update ages the mask.
  virtual void ClearPressed(u32 /*button*/) {}

  // The last two arguments are both bool and easily swapped without a compile error. On a layout
  // other than the remote's, GAMEACTION_CAMERA_SHIFT is SELECT with R2: `any` false asks for both
  // buttons and true for either one. An AI input ignores `any` and is content with one bit.
  virtual bool Pressed(u32 which, bool any, bool mapped) = 0;
  // Answers to the state and not to a change: it stays true for as long as the chord is held,
  // where Pressed is true only when it goes down.
  virtual bool On(u32 which, bool any, bool mapped) = 0;
  // For an AI input this is true at the moment of the press, because it forwards to Pressed. Code
  // that starts something on the press and ends it on the release sees both in the same frame
  // there.
  virtual bool Released(u32 which, bool any, bool mapped) = 0;
  virtual float Analog(u32 which) = 0;
  virtual bool TapHold(zPlayerInputNS::TapHoldStatus& status, u32 which) = 0;
  virtual bool ValidateStick(int idx, PadType type) = 0;
  virtual xVec2 GetStickOffset(int idx, PadType type) = 0;
  virtual xVec2 GetStickDir(int idx, PadType type) = 0;
  virtual float GetStickMag(int idx, PadType type) = 0;
  virtual float GetStickNormMag(int idx, PadType type) = 0;
  virtual float GetStickAng(int idx, PadType type) = 0;
  virtual InputDirection StickOn(int idx, PadType type) = 0;
  // `sample` indexes a buffer whose length GetTiltAxisAccelBufferLength gives. Bound loops by that
  // length: it is 0 for an AI input, so such a loop reads nothing.
  virtual xVec3 GetTiltAxisAccel(Vuva::ePad pad, int sample, PadType type) = 0;
  virtual int GetTiltAxisAccelBufferLength(PadType type) = 0;
  // The extension's acceleration (GetTiltAxisAccel of ePad_Secondary).
  virtual xVec3 GetTiltAxisAccelAux(int sample, PadType type) = 0;
  virtual xVec2 GetTiltAngles(Vuva::ePad pad, PadType type) = 0;  // (pitch, roll)
  virtual bool GetTiltAsDigital(Vuva::ePad pad, Vuva::ePadTilt dir, float threshold) = 0;
  virtual float GetTiltAsAnalog(Vuva::ePad pad, Vuva::ePadTilt dir) = 0;
  virtual bool GetTiltIsMoving(Vuva::ePad pad) = 0;
  virtual float GetTiltIdleTime(Vuva::ePad pad) = 0;
  virtual bool GetSwing(Vuva::ePad pad, Vuva::ePadSwing dir, float threshold) = 0;
  virtual xVec2 GetSwing2D(Vuva::ePad pad, int& stability) = 0;
  // The vector and `stability` belong together, so read both from the same call. An AI input gives
  // a zero vector and writes 0 over whatever the caller had put in `stability`.
  virtual xVec3 GetSwing3D(Vuva::ePad pad, int& stability) = 0;
  virtual InputDirection SwingOn(Vuva::ePad pad, PadType type) = 0;
  virtual float GetShakeSpeed(Vuva::ePad pad, Vuva::ePadShake dir) = 0;
  virtual int GetShakeCount(Vuva::ePad pad) = 0;
  virtual int GetAccRecordCount(Vuva::ePad pad) = 0;
  // `i` runs below GetAccRecordCount, and the record comes back through `vec` since there is no
  // return value to signal a missing one.
  virtual void GetAccRecord(Vuva::ePad pad, int i, xVec3& vec) = 0;
  virtual bool IsWiiClassicControllerConnected() = 0;
  virtual bool IsWiiClassicControllerEnabled() = 0;
  virtual bool IsWiiClassicControllerPrevious() = 0;
  virtual void EnableWiiClassicController() = 0;
  virtual void DisableWiiClassicController() = 0;
  virtual void EnableWiiNunchuk() = 0;
  virtual void DisableWiiNunchuk() = 0;
  virtual bool IsGamecubeControllerConnected() = 0;
  virtual bool IsGamecubeControllerEnabled() = 0;
  virtual bool IsGamecubeControllerPrevious() = 0;
  virtual void EnableGamecubeController() = 0;
  virtual void DisableGamecubeController() = 0;
  virtual void EnableWiiMotionPlus(bool extension) = 0;
  virtual void DisableWiiMotionPlus() = 0;
  virtual bool IsWiiMotionPlusConnected() = 0;
  virtual float GetWMPCalibration() = 0;
  virtual void ForceWMPCalibration() = 0;
  virtual float GetWMPYawSpeed(int i) = 0;
  virtual float GetWMPPitchSpeed(int i) = 0;
  virtual float GetWMPRollSpeed(int i) = 0;
  virtual void GetWMPAngularSpeeds(float* yaw, float* pitch, float* roll, int i) = 0;
  virtual float GetWMPGlobalYawSpeed() = 0;
  virtual float GetWMPGlobalPitchSpeed() = 0;
  virtual void GetWMPGlobalAngularSpeeds(float* yaw, float* pitch, float* roll) = 0;
  virtual float GetWMPYawAngle() = 0;
  virtual float GetWMPPitchAngle() = 0;
  virtual float GetWMPRollAngle() = 0;
  virtual void GetWMPAngles(float* yaw, float* pitch, float* roll) = 0;
  virtual xMat3x3 GetWMPOrientation() = 0;
  virtual xVec2 GetWMPLocalSwing2D() = 0;
  virtual xVec2 GetWMPGlobalSwing2D() = 0;
  virtual xVec3 GetWMPCorrectedAcc() = 0;
  // Gives the bound for the index of the four corner queries below; read all four at the same
  // index to get one consistent stance.
  virtual int GetBalanceBoardPressureBufferLength() = 0;
  virtual float GetBalanceBoardFrontRight(int i) = 0;
  virtual float GetBalanceBoardFrontLeft(int i) = 0;
  virtual float GetBalanceBoardBackRight(int i) = 0;
  virtual float GetBalanceBoardBackLeft(int i) = 0;
  // With the defaults this is 0 and IsBalanceBoardAvgWeightSet is false, even after
  // CalculateBalanceBoardAvgWeight. Check that flag before dividing by the weight.
  virtual float GetBalanceBoardAvgWeight() { return 0.0f; }
  virtual void CalculateBalanceBoardAvgWeight() {}
  virtual bool IsBalanceBoardSensorWorking() { return false; }
  virtual bool IsBalanceBoardAvgWeightSet() { return false; }
  virtual int GetBatteryLevel() { return 0; }
  // Look at `status` before using the position: an AI input returns (0, 0) with IR_ERROR, and the
  // vector alone cannot be told from a real reading there.
  virtual xVec2 GetIR(zPlayerInputNS::IRStatus& status, PadType type) = 0;
  virtual xVec2 GetIRToScreen(zPlayerInputNS::IRStatus& status, PadType type) = 0;
  // Does nothing by default, so callers may start and stop rumble on an AI input without checking
  // its kind.
  virtual void StartRumble(float /*intensity*/) {}
  virtual void StopRumble() {}
  virtual bool UserSceneReset() { return false; }
  // May be kNoPort, a value far beyond any port, so compare with it before using the result as an
  // index.
  virtual u32 GetPlayerInputPort() const = 0;
  virtual bool NunchukConnected() { return false; }
  virtual bool NunchukPrevious() { return false; }
  // Separate from IsWiiClassicControllerConnected, which each kind has to implement. This one
  // answers false until overridden, and overriding one leaves the other as it was.
  virtual bool WiiClassicControllerConnected() { return false; }
  virtual bool WiiRemoteConnected() { return false; }
  // An AI input inherits this zero even with direction buttons set: after SetButtons with
  // PADBUTTON_UP, On reports the button but the stick form stays (0, 0).
  virtual xVec2 GetDpadAsStick() { return {0.0f, 0.0f}; }
  // False for an AI input, although its buttons and sticks work. A check on this alone would shut
  // AI inputs out, so pair it with IsAI where they should count.
  virtual bool IsControllerConnected() { return false; }
  // The fly cheat queries do not fall back on the mapped actions: an AI input with B set answers
  // true to On for GAMEACTION_FLYCHEAT and false here.
  virtual bool FlyCheat() { return false; }
  virtual bool FlyCheatAI() { return false; }
  virtual bool FlyCheatUp() { return false; }
  virtual bool FlyCheatDown() { return false; }
  virtual bool FlyCheatBoost() { return false; }
  virtual bool DebugStatsToggle() { return false; }

  // The player that owns this input (null for none).
  zNetPlayer* GetPlayer() const;
  // The owner's viewport index; 0 without an owner or when it has none.
  int GetViewportIndex() const;
};

// An input whose buttons and sticks are written by code (the AI player
// driver). SetButtons replaces the buttons; each Update ages them, so
// Pressed answers only in the frame the buttons were set.
//
//   ai->Update(slot);                                   // the pad manager, each frame
//   ai->SetButtons(zPlayerInputNS::GAMEACTION_A, true);  // the driver
//   ai->Pressed(zPlayerInputNS::GAMEACTION_A, false, true)   // true this frame only
class zPlayerInputAI : public zPlayerInput {
 public:
  // Both masks start at 0, so the first buttons set count as newly pressed.
  zPlayerInputAI();

  // Sticks to (0, 0); the buttons become the old ones and are cleared.
  void ClearButtons();
  // Call it after Update in a frame: called before, the new mask would be copied into the old one
  // and Pressed would miss it. A second call discards the first, so buttons to be held together go
  // in one raw mask, such as PADBUTTON_A | PADBUTTON_B (0x3000) with `mapped` false.
  void SetButtons(u32 which, bool mapped);
  // An index other than 0 or 1 is dropped silently. The value is stored without clamping and,
  // unlike a press, does not age: it stays until it is set again or ClearButtons or Reset centres
  // the sticks.
  void SetAnalog(int idx, const xVec2& value);

  bool IsAI() const override { return true; }
  PadType GetPadType() const override { return zPlayerInputNS::PADTYPE_GAME; }
  // Copies the current mask into the old one and leaves the current one as it is; the port is
  // ignored. After SetButtons with 0x1000 on a cleared input, Pressed and On are true; after the
  // next Update both masks are 0x1000, so On stays true and Pressed turns false.
  void Update(u32 port) override;
  // Unlike ClearButtons alone, this forgets the previous mask too, so a button that was held
  // before can be pressed afresh at once.
  void Reset() override;
  u32 GetPlayerInputPort() const override { return zPlayerInputNS::kNoPort; }

  bool Pressed(u32 which, bool any, bool mapped) override;
  bool On(u32 which, bool any, bool mapped) override;
  bool Released(u32 which, bool any, bool mapped) override;
  // Stays 0 even for a button that On reports as held, so test AI buttons with On or Pressed.
  float Analog(u32) override { return 0.0f; }
  // Returns false with TapHold_Undetermined each time; code that waits for a tap or a hold gets no
  // decision from an AI input.
  bool TapHold(zPlayerInputNS::TapHoldStatus& status, u32) override;
  // True for any index, though only sticks 0 and 1 exist; the stick queries answer (0, 0) for the
  // others instead of reading past the array.
  bool ValidateStick(int, PadType) override { return true; }
  xVec2 GetStickOffset(int idx, PadType) override;
  // The same vector as GetStickOffset, not scaled to length 1: a stick at (0.5, 0) has the
  // direction (0.5, 0). Normalise it where a unit vector is needed.
  xVec2 GetStickDir(int idx, PadType) override;
  float GetStickMag(int idx, PadType) override;
  // The same length as GetStickMag, with no limit at 1: a stick set to (1, 1) gives about 1.41.
  // The driver has to keep its values in range.
  float GetStickNormMag(int idx, PadType) override;
  float GetStickAng(int idx, PadType) override;
  InputDirection StickOn(int, PadType) override { return zPlayerInputNS::INPUT_DIR_NONE; }
  xVec3 GetTiltAxisAccel(Vuva::ePad, int, PadType) override { return {0.0f, 0.0f, 0.0f}; }
  int GetTiltAxisAccelBufferLength(PadType) override { return 0; }
  xVec3 GetTiltAxisAccelAux(int, PadType) override { return {0.0f, 0.0f, 0.0f}; }
  xVec2 GetTiltAngles(Vuva::ePad, PadType) override { return {0.0f, 0.0f}; }
  bool GetTiltAsDigital(Vuva::ePad, Vuva::ePadTilt, float) override { return false; }
  float GetTiltAsAnalog(Vuva::ePad, Vuva::ePadTilt) override { return 0.0f; }
  bool GetTiltIsMoving(Vuva::ePad) override { return false; }
  // Remains 0 although GetTiltIsMoving is false, so a wait for the idle time to build up never
  // ends on an AI input.
  float GetTiltIdleTime(Vuva::ePad) override { return 0.0f; }
  bool GetSwing(Vuva::ePad, Vuva::ePadSwing, float) override { return false; }
  // Stability 0: no swing gesture ever fires for an AI input.
  xVec2 GetSwing2D(Vuva::ePad, int& stability) override;
  xVec3 GetSwing3D(Vuva::ePad, int& stability) override;
  InputDirection SwingOn(Vuva::ePad, PadType) override { return zPlayerInputNS::INPUT_DIR_NONE; }
  float GetShakeSpeed(Vuva::ePad, Vuva::ePadShake) override { return 0.0f; }
  int GetShakeCount(Vuva::ePad) override { return 0; }
  int GetAccRecordCount(Vuva::ePad) override { return 0; }
  // Writes `vec` for any index, even though the record count is 0, so the caller's vector is never
  // left unset.
  void GetAccRecord(Vuva::ePad, int, xVec3& vec) override { vec = {0.0f, 0.0f, 0.0f}; }
  bool IsWiiClassicControllerConnected() override { return false; }
  bool IsWiiClassicControllerEnabled() override { return false; }
  bool IsWiiClassicControllerPrevious() override { return false; }
  // Enabling or disabling an accessory is ignored for an AI input; IsWiiClassicControllerEnabled,
  // for one, is still false afterwards.
  void EnableWiiClassicController() override {}
  void DisableWiiClassicController() override {}
  void EnableWiiNunchuk() override {}
  void DisableWiiNunchuk() override {}
  bool IsGamecubeControllerConnected() override { return false; }
  bool IsGamecubeControllerEnabled() override { return false; }
  bool IsGamecubeControllerPrevious() override { return false; }
  void EnableGamecubeController() override {}
  void DisableGamecubeController() override {}
  void EnableWiiMotionPlus(bool) override {}
  void DisableWiiMotionPlus() override {}
  bool IsWiiMotionPlusConnected() override { return false; }
  // Negative where the speed and angle queries give 0, and ForceWMPCalibration does not change it,
  // so a loop waiting for calibration needs another way out for AI inputs.
  float GetWMPCalibration() override { return -1.0f; }
  void ForceWMPCalibration() override {}
  float GetWMPYawSpeed(int) override { return 0.0f; }
  float GetWMPPitchSpeed(int) override { return 0.0f; }
  float GetWMPRollSpeed(int) override { return 0.0f; }
  // All three pointers are written without a null check, so each must point to a float even when
  // one value is wanted; GetWMPYawSpeed and its siblings return a single one. The same holds for
  // the two queries like it below.
  void GetWMPAngularSpeeds(float* yaw, float* pitch, float* roll, int) override;
  float GetWMPGlobalYawSpeed() override { return 0.0f; }
  float GetWMPGlobalPitchSpeed() override { return 0.0f; }
  void GetWMPGlobalAngularSpeeds(float* yaw, float* pitch, float* roll) override;
  float GetWMPYawAngle() override { return 0.0f; }
  float GetWMPPitchAngle() override { return 0.0f; }
  float GetWMPRollAngle() override { return 0.0f; }
  void GetWMPAngles(float* yaw, float* pitch, float* roll) override;
  // The identity rather than zeros, so a vector turned by it comes out unchanged instead of
  // collapsing to (0, 0, 0).
  xMat3x3 GetWMPOrientation() override;
  xVec2 GetWMPLocalSwing2D() override { return {0.0f, 0.0f}; }
  xVec2 GetWMPGlobalSwing2D() override { return {0.0f, 0.0f}; }
  xVec3 GetWMPCorrectedAcc() override { return {0.0f, 0.0f, 0.0f}; }
  int GetBalanceBoardPressureBufferLength() override { return 0; }
  float GetBalanceBoardFrontRight(int) override { return 0.0f; }
  float GetBalanceBoardFrontLeft(int) override { return 0.0f; }
  float GetBalanceBoardBackRight(int) override { return 0.0f; }
  float GetBalanceBoardBackLeft(int) override { return 0.0f; }
  // (0, 0) with IR_ERROR.
  xVec2 GetIR(zPlayerInputNS::IRStatus& status, PadType) override;
  xVec2 GetIRToScreen(zPlayerInputNS::IRStatus& status, PadType) override;

  xVec2 analog[2];  // sticks 0 and 1
  int buttons;      // PadButton mask of this update
  int oldButtons;   // the mask of the previous update

 private:
  // Turns the arguments of a button query into a mask. Passing an action with `mapped` false is
  // not detected: GAMEACTION_JUMP is 8, which reads as PADBUTTON_RIGHT. The opposite slip,
  // PADBUTTON_A (4096) with `mapped` true, lies beyond the table and gives 0.
  u32 Chord(u32 which, bool mapped) const;
};
