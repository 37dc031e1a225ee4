// UI elements: the base of every 2-D element a scene places (images, texts,
// boxes, models shown in the UI, pad controllers, user strings and Flash
// movies). An element is a scripted object built from an asset record that
// begins with the 168-byte head Vuva::zUI; it keeps the state that is drawn
// (position, size, rotation, colour, brightness), plays authored UI motions
// (timed lists of move, scale, rotate, fade, colour, brightness, UV-scroll and
// visibility commands), keeps focus, selection and visibility, turns
// controller input into events, moves focus between elements with the
// direction buttons and raises events on itself and through its links.
//
// Coordinates are those of a virtual screen 720 units high with the origin at
// its centre and y up; 960 units wide at 4:3, 1280 at 16:9. A position is the
// element's centre, a scale its size in these units.
//
//   class zUIThing : public zUI {               // a kind: the sort key and the drawing
//     u64 GetSortKey() override { return id; }
//     void DoRender() override { ... }
//   };
//   zUI_Init(thing, asset);                     // the kind's factory, after construction
//   thing->RunMotion(motion, false, false);     // frame at time 0 applied now
//   thing->Signal(zUIEvents::UIFocusOn);        // its own handler, then its links
//
// The UI manager (Game/UI/zUIMgr.h) collects, updates and draws the elements.
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

enum eAnchorType : u32 {
  TopLeft = 0,
  Top = 1,
  TopRight = 2,
  Left = 3,
  Center = 4,
  Right = 5,
  BottomLeft = 6,
  Bottom = 7,
  BottomRight = 8,
  Widget = 9,
};

enum eFocusType : u32 {
  FocusFirstPlayer = 1,
  FocusSecondPlayer = 2,
  FocusThirdPlayer = 4,
  FocusFourthPlayer = 8,
  FocusAll = 127,
  FocusPrimaryPlayer = 0x8000,
};

enum ePauseType : u32 {
  PAUSE_NORMAL = 0,
  PAUSE_STATS = 1,
  PAUSE_JOIN = 2,
  PAUSE_UPGRADE = 3,
  PAUSE_MAINMENU = 4,
};

// The head of every UI element's asset (168 bytes); each kind's own fields
// follow at 168.
struct zUI {
  xBaseAsset base;
  Math::Matrix43POD Transform;  // the authored placement
  BE<u32> anchor;               // eAnchorType
  u8 pad0[4];
  BE<u64> anchorWidget;
  BE<u32> flags;      // element flags (zUIFlag)
  BE<u32> focusType;  // eFocusType
  BE<u32> color;      // RGBA, red in the top byte
  u8 pad4[4];
  BE<u64> selectedMotion;
  BE<u64> unselectedMotion;
  u8 brightness;
  u8 pad1, pad2, pad3;
  u8 pad5[4];
  BE<u64> autoMenuUp;
  BE<u64> autoMenuDown;
  BE<u64> autoMenuLeft;
  BE<u64> autoMenuRight;
  BE<u32> customFunction;  // CustomFuncType: authored behaviour codes the kinds do not act on
  u8 pad6[4];
  BE<u64> customFunctionWidget;
};
static_assert(sizeof(zUI) == 168 && offsetof(zUI, Transform) == 16 && offsetof(zUI, anchor) == 64 &&
              offsetof(zUI, anchorWidget) == 72 && offsetof(zUI, flags) == 80 && offsetof(zUI, color) == 88 &&
              offsetof(zUI, selectedMotion) == 96 && offsetof(zUI, brightness) == 112 &&
              offsetof(zUI, autoMenuUp) == 120 && offsetof(zUI, autoMenuRight) == 144 &&
              offsetof(zUI, customFunction) == 152 && offsetof(zUI, customFunctionWidget) == 160);

// One command of a UI motion (44 bytes). The 20 bytes at 24 are read as the
// type names them (the accessors below).
struct UIMotionCommandAsset {
  enum Type : u32 {
    Move = 0,
    Scale = 1,
    Rotate = 2,
    Opacity = 3,
    AbsoluteScale = 4,
    Brightness = 5,
    Colour = 6,
    UVScroll = 7,
    Visibility = 8,
  };
  BE<u32> type;
  BE<float> startTime;
  BE<float> endTime;
  BE<float> accelTime;
  BE<float> decelTime;
  u8 enabled;
  u8 pad[3];
  u8 data[20];

  float F32(u32 at) const;
  u8 U8(u32 at) const { return at < sizeof(data) ? data[at] : 0; }
};
static_assert(sizeof(UIMotionCommandAsset) == 44 && offsetof(UIMotionCommandAsset, enabled) == 20 &&
              offsetof(UIMotionCommandAsset, data) == 24);

// A UI motion (run-time type 259 "UI Motion"): a 56-byte head, then cmdCount
// commands.
struct UI_Motion {
  xBaseAsset base;
  LinkAsset EventLinksNew;
  u8 cmdCount;
  u8 in;                    // non-zero: an "in" motion
  BE<u16> parameterType;    // 0 time-driven; 1-6 time from a game value
  u8 pad0[4];
  BE<u64> parameterWidget;  // the object that supplies the game value
  BE<u32> cmdSize;
  BE<float> totalTime;
  BE<float> loopTime;
  u8 lockInput;             // the element takes no pad input while it runs
  u8 pad1[3];

  const UIMotionCommandAsset* Command(u32 i) const { return reinterpret_cast<const UIMotionCommandAsset*>(this + 1) + i; }
  UIMotionCommandAsset* Command(u32 i) { return reinterpret_cast<UIMotionCommandAsset*>(this + 1) + i; }
};
static_assert(sizeof(UI_Motion) == 56 && offsetof(UI_Motion, cmdCount) == 24 &&
              offsetof(UI_Motion, parameterWidget) == 32 && offsetof(UI_Motion, totalTime) == 44 &&
              offsetof(UI_Motion, lockInput) == 52);

extern const Schema::Record kzUIRecord;
extern const Schema::Record kUIMotionCommandRecord;
extern const Schema::Record kUIMotionRecord;

}  // namespace Vuva

// Element flags (Vuva::zUI::flags).
enum zUIFlag : u32 {
  eUIFlag_VisibleAtReset = 0x1,
  eUIFlag_FocusAtReset = 0x2,
  eUIFlag_SelectedAtReset = 0x4,
  eUIFlag_VisibleGivesFocus = 0x8,
  eUIFlag_InvisibleTakesFocus = 0x10,
  eUIFlag_InputWithoutFocus = 0x20,
  eUIFlag_SelectRunsMotion = 0x40,
  eUIFlag_UnselectRunsMotion = 0x80,
  eUIFlag_FocusShows = 0x100,
  eUIFlag_BrightAtReset = 0x200,
  eUIFlag_AutoMenu = 0x400,
  eUIFlag_SelectedMotionReset = 0x800,
  eUIFlag_UnselectedMotionReset = 0x1000,
  eUIFlag_SelectedMotionLoops = 0x2000,
  eUIFlag_UnselectedMotionLoops = 0x4000,
  eUIFlag_InputDuringSystemMessage = 0x8000,
};

// The events of UI elements (xStrHash of the identifiers).
namespace zUIEvents {
constexpr u32 Visible = 0x27858BA2;
constexpr u32 Invisible = 0xAE72E9E5;
constexpr u32 UIFocusOn = 0x08FA27BB;
constexpr u32 UIFocusOff = 0x980250DF;
constexpr u32 UISelect = 0x7D0F0CB4;
constexpr u32 UIUnselect = 0x80BC88B9;
constexpr u32 UIFocusOn_Select = 0xF9F2A2BC;
constexpr u32 UIFocusOff_Unselect = 0xF72073ED;
constexpr u32 UIVisible_FocusOn_Select = 0xBE78B459;
constexpr u32 UIFocusOff_Unselect_Invisible = 0xC1424617;
constexpr u32 UIFlipVisibility = 0x33C046EF;
constexpr u32 UIBrighten = 0xC664E98B;
constexpr u32 UIUnbrighten = 0x4EF394B8;
constexpr u32 Reset = 0xA8B93047;
constexpr u32 DebugReset = 0x389E01C0;
constexpr u32 UIReset = 0x60C0731F;
constexpr u32 UIResetMotion = 0x7D3E0C05;
constexpr u32 UISetMotion = 0x4345E174;
constexpr u32 Enable = 0x2C9D0683;
constexpr u32 Disable = 0x71E42988;
constexpr u32 UIMotionFinished = 0xF323C568;
constexpr u32 UIMotionFinishedIn = 0xE8EC4E51;
constexpr u32 UIMotionFinishedOut = 0x30EDA992;
constexpr u32 UIMotionLoop = 0x34B182AE;
constexpr u32 UIAutoMenuRun = 0xCB274F31;
constexpr u32 UIAutoMenuRunUp = 0x6E1BC788;
constexpr u32 UIAutoMenuRunDown = 0x21EB5E47;
constexpr u32 UIAutoMenuRunLeft = 0x22FB2418;
constexpr u32 UIAutoMenuRunRight = 0x505F31D3;
constexpr u32 PadPressUp = 0x16143333;
constexpr u32 PadPressDown = 0x0DD4E84A;
constexpr u32 PadPressLeft = 0x0EE4AE1B;
constexpr u32 PadPressRight = 0x08E0D15C;
constexpr u32 PadPressX = 0x67BDB624;
constexpr u32 PadPressO = 0x67BDB61B;
constexpr u32 PadPressSquare = 0x14DB8889;
constexpr u32 PadPressTriangle = 0x91CFF120;
constexpr u32 PadPressL1 = 0x16142E79;
constexpr u32 PadPressL2 = 0x16142E7A;
constexpr u32 PadPressR1 = 0x1614318B;
constexpr u32 PadPressR2 = 0x1614318C;
constexpr u32 PadPressSelect = 0x410346D0;
constexpr u32 PadPressStart = 0x1BE6503E;
constexpr u32 PadPressAny = 0x4C50F5B8;
constexpr u32 PadReleaseUp = 0x257BF0A7;
constexpr u32 PadReleaseDown = 0xBF0FED5E;
constexpr u32 PadReleaseLeft = 0xC01FB32F;
constexpr u32 PadReleaseRight = 0xBA146A98;
constexpr u32 PadReleaseX = 0xF683E0A0;
constexpr u32 PadReleaseO = 0xF683E097;
constexpr u32 PadReleaseSquare = 0xC242F23D;
constexpr u32 PadReleaseTriangle = 0xBB1CC474;
constexpr u32 PadReleaseL1 = 0x257BEBED;
constexpr u32 PadReleaseL2 = 0x257BEBEE;
constexpr u32 PadReleaseR1 = 0x257BEEFF;
constexpr u32 PadReleaseR2 = 0x257BEF00;
constexpr u32 PadReleaseSelect = 0xEE6AB084;
constexpr u32 PadReleaseAny = 0x2E66E814;
}  // namespace zUIEvents

// One frame of a motion, built on the stack each time a motion is applied.
struct zUIMotionFrame {
  float offsetX, offsetY;
  float scaleX, scaleY;
  float textScaleX, textScaleY;
  float rotation;  // degrees
  float offsetU, offsetV;
  u32 color;
  u8 brightness;
  bool visible;
};

class zUI;

// Replaces link delivery in Signal for every element: (sending element,
// destination uid, destination event, the link's parameters or null, user).
using zUICustomSignalHandler = void (*)(zUI* from, u64 to, u32 event, Vuva::EventAny* params, void* user);

class zUI : public World::xJQEntity {
 public:
  struct State {
    Math::Vector position;  // z is the draw depth
    Math::Vector scale;     // x width, y height
    Math::Vector rotation;  // Euler angles in radians (yaw, pitch, roll); z is the in-plane rotation
    u32 color = 0;          // RGBA, red in the top byte, alpha in the low one
    u8 brightness = 0;
    u8 pad[3] = {};
  };

  explicit zUI(World::EntityHandleBase* handle) : xJQEntity(handle) {}

  virtual u64 GetSortKey() = 0;
  virtual bool IsNonImage() { return true; }
  virtual bool IsText() { return false; }
  virtual bool IsForceHDR() { return forcehdr; }
  virtual bool IsRestoreFocus() { return restoreFocus; }
  virtual void SetX(float x) { current.position.x = x; }
  virtual void SetY(float y) { current.position.y = y; }
  virtual void SetWidth(float w) { current.scale.x = w; }
  virtual void SetHeight(float h) { current.scale.y = h; }
  virtual void SetRotation(float r) { current.rotation.z = r; }
  virtual void SetBrightness(u8 b) { current.brightness = b; }
  virtual void SetColor(u32 c) { current.color = c; }
  // The screen position: through the parent's no-scale transform when anchored.
  virtual float GetX();
  virtual float GetY();
  virtual float GetWidth() { return current.scale.x; }
  virtual float GetHeight() { return current.scale.y; }
  virtual float GetRotation() { return current.rotation.z; }
  virtual u8 GetBrightness() { return current.brightness; }
  virtual u32 GetColor() { return current.color; }
  virtual void DoInit();
  virtual void DoSetup() {}
  virtual void DoReset();
  virtual void DoResetMotion();
  virtual void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  virtual void DoRender() = 0;
  virtual void DoUpdate(float dt);
  virtual void DoExit() {}
  virtual void DoInitMotion() { startMovement = current; }
  virtual void DoApplyMotionFrame(const zUIMotionFrame& frame);
  virtual void FocusOn();
  virtual void FocusOff();
  virtual void Select();
  virtual void Unselect();
  virtual void Visible();
  virtual void Invisible();

  void Reset() { DoReset(); }
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) { DoHandleEvent(from, event, params); }
  // Raises an event: the element's own handler, then its links for the event.
  void Signal(u32 event) { Signal(this, event); }
  void Signal(xBase* from, u32 event);

  // Finishes a running motion first (its finished events) unless reset,
  // which rebuilds the state from the asset instead; the new motion's frame
  // at time 0 is applied at once.
  void RunMotion(const Vuva::UI_Motion* m, bool loop, bool reset);
  // The running motion applied at its end, then none.
  void StopMotion();
  const Vuva::UI_Motion* GetMotion() const { return motion; }
  void ApplyMotion();

  void GetTransform(Math::Matrix43& out);
  void GetNoScaleTransform(Math::Matrix43& out);
  // Moves focus to the neighbour whose uid the asset field names.
  void AutoMenu(BE<u64> Vuva::zUI::*member, u32 directionEvent);

  u32 Flags() const { return asset ? static_cast<u32>(asset->flags) : 0; }

  static void ResetAllowPadActivationThisFrame();
  static void SetAllowPadActivationThisFrame(int port, bool allow);
  static bool AllowPadActivationThisFrame(int port);

  // The eased distance at the element's motion time (a trapezoidal velocity
  // profile from s to e with acceleration time a and deceleration time b).
  float CalcAcceleratedDistance(float t, float d, float s, float e, float a, float b) const;

  // Statics of the element family.
  static bool bAllowInput;
  static bool bAllowSelectInput;
  static Vuva::ePauseType pauseType;
  static int activePlayersAtInitiatedPause;
  static zUICustomSignalHandler customSignalHandler;
  static void* customSignalUser;

  u32 UIViewportMask = 0;
  const Vuva::zUI* asset = nullptr;
  State current;
  State startMovement;
  const Vuva::UI_Motion* selectedMotion = nullptr;
  const Vuva::UI_Motion* unselectedMotion = nullptr;
  int port = -1;
  zUI* parent = nullptr;
  bool visible = false;
  bool focus = false;
  bool lastFocus = false;
  bool selected = false;
  bool brighten = false;
  bool hdrPass = false;
  bool locked = false;
  bool forcehdr = false;
  bool restoreFocus = false;
  const Vuva::UI_Motion* motion = nullptr;
  float motionTime = 0.0f;
  bool motionFiredEvent = false;
  bool motionLoop = false;

 private:
  void InputPass();
  Math::Vector3 ScreenPosition();
  // finishNow: the motion counts as finished at its current time.
  void ApplyMotion(bool finishNow);
  float ParameterizedMotionTime(float totalTime, u32 parameterType, u64 widget) const;
  // AutoMenu with a walk guard: each locked element is visited once.
  void AutoMenuWalk(BE<u64> Vuva::zUI::*member, u32 directionEvent, int depth);
};

// The factory's initialisation: base from the asset, event function, DoInit, DoReset.
void zUI_Init(zUI* ui, const Vuva::zUI* asset);
void zUISetCustomSignalHandler(zUICustomSignalHandler handler, void* user);
void zUISetPauseType(Vuva::ePauseType type);
void zUISetActivePlayersAtInitiatedPause(int count);

// The display aspect the anchors adjust for: computed once per run from the
// screen and the UI viewport's pixel aspect, then kept. Forget makes the next
// call compute it again (tests).
float zUIDisplayAspect();
void zUIForgetDisplayAspect();

// Every static of the element family back to its start value (tests).
void zUIResetStatics();
