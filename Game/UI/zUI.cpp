/*
 * Runs one UI element from its asset: visibility, focus and selection, event links, menu
 * navigation, timed motions and pad input. zUI_Init binds the asset and sets the starting state;
 * from then on DoUpdate reads the pads and advances the motion. Signal first lets the element
 * handle an event and then passes it along the asset's links, whereas a direct call of
 * DoHandleEvent does not follow that event's own links. A motion adds its offsets to startMovement
 * and writes the result to current. The input switches, pause type and signal handler are static,
 * so all elements share them.
 */
#include "Game/UI/zUI.h"

#include "Core/x/xMath.h"
#include "Core/x/xserializer.h"
#include "Core/x/xCounter.h"
#include "Core/x/xTRC.h"
#include "Core/x/xTimer.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/UI/zUIMgr.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zNetPlayer.h"

#include <cmath>
#include <cstring>

namespace Vuva {

namespace {
using namespace Schema;

// Describes the asset's layout to the schema, with the embedded base record first. A member added
// to the asset needs a row here before the schema knows of it.
constinit const Field kzUIFields[] = {
    SCHEMA_EMBED(zUI, base, kxBaseAssetRecord),
    ValueField<BE<float>[12]>("Transform", offsetof(zUI, Transform)),
    SCHEMA_VALUE(zUI, anchor),
    SCHEMA_VALUE(zUI, anchorWidget),
    SCHEMA_VALUE(zUI, flags),
    SCHEMA_VALUE(zUI, focusType),
    SCHEMA_VALUE(zUI, color),
    SCHEMA_VALUE(zUI, selectedMotion),
    SCHEMA_VALUE(zUI, unselectedMotion),
    SCHEMA_VALUE(zUI, brightness),
    SCHEMA_VALUE(zUI, autoMenuUp),
    SCHEMA_VALUE(zUI, autoMenuDown),
    SCHEMA_VALUE(zUI, autoMenuLeft),
    SCHEMA_VALUE(zUI, autoMenuRight),
    SCHEMA_VALUE(zUI, customFunction),
    SCHEMA_VALUE(zUI, customFunctionWidget),
};

// The data member is a block of raw bytes whose meaning depends on the command's type; ApplyMotion
// picks it apart with F32 and U8.
constinit const Field kUIMotionCommandFields[] = {
    SCHEMA_VALUE(UIMotionCommandAsset, type),      SCHEMA_VALUE(UIMotionCommandAsset, startTime),
    SCHEMA_VALUE(UIMotionCommandAsset, endTime),   SCHEMA_VALUE(UIMotionCommandAsset, accelTime),
    SCHEMA_VALUE(UIMotionCommandAsset, decelTime), SCHEMA_VALUE(UIMotionCommandAsset, enabled),
    SCHEMA_VALUE(UIMotionCommandAsset, data),
};

constinit const Field kUIMotionFields[] = {
    SCHEMA_EMBED(UI_Motion, base, kxBaseAssetRecord),
    SCHEMA_EMBED(UI_Motion, EventLinksNew, kLinkAssetRecord),
    SCHEMA_VALUE(UI_Motion, cmdCount),
    SCHEMA_VALUE(UI_Motion, in),
    SCHEMA_VALUE(UI_Motion, parameterType),
    SCHEMA_VALUE(UI_Motion, parameterWidget),
    SCHEMA_VALUE(UI_Motion, cmdSize),
    SCHEMA_VALUE(UI_Motion, totalTime),
    SCHEMA_VALUE(UI_Motion, loopTime),
    SCHEMA_VALUE(UI_Motion, lockInput),
};
}  // namespace

constinit const Record kzUIRecord = SCHEMA_RECORD(zUI, "zUI", kzUIFields, 8);
SCHEMA_REGISTER(kzUIRecord, Schema::kWmlCase);
constinit const Record kUIMotionCommandRecord =
    SCHEMA_RECORD(UIMotionCommandAsset, "UIMotionCommandAsset", kUIMotionCommandFields, 4);

namespace {
// The commands are counted by the motion's cmdCount, the same count that ApplyMotion loops over.
constinit const Step kUIMotionSteps[] = {
    Follow("commands", Items(kUIMotionCommandRecord, SCHEMA_COUNT(UI_Motion, cmdCount))),
};
}  // namespace

constinit const Record kUIMotionRecord = SCHEMA_RECORD_STEPS(UI_Motion, "UI_Motion", kUIMotionFields, kUIMotionSteps, 8);
SCHEMA_REGISTER(kUIMotionRecord, Schema::kTypeTable | Schema::kWmlCase);

float UIMotionCommandAsset::F32(u32 at) const {
  // The last offset that still has four bytes behind it is sizeof(data) - 4, and a later one reads
  // as 0. Subtracting on this side matters: at + 4 could wrap round for a huge offset and pass the
  // test.
  if (at > sizeof(data) - 4) return 0.0f;
  return Platform::LoadBE<float>(data + at);
}

}  // namespace Vuva

// With bAllowInput false InputPass returns early for each element; bAllowSelectInput holds back
// just the press and release of Select.
bool zUI::bAllowInput = true;
bool zUI::bAllowSelectInput = true;
Vuva::ePauseType zUI::pauseType = Vuva::PAUSE_NORMAL;
int zUI::activePlayersAtInitiatedPause = 0;
// When set, this handler replaces the normal delivery of links in Signal, and customSignalUser is
// passed back to it untouched.
zUICustomSignalHandler zUI::customSignalHandler = nullptr;
void* zUI::customSignalUser = nullptr;

namespace {

using namespace zUIEvents;

constexpr int kUIPorts = 4;
// Tells for each port whether Start may activate its pad. InputPass asks this for ordinary
// activation; the first Start on the title screen does not depend on it.
bool gAllowPadActivation[kUIPorts] = {true, true, true, true};

// Pad actions (zPlayerInputNS::Action values).
constexpr u32 kActionPause = 10;
constexpr u32 kActionSelect = 99;
// Pad activation listens for kActionPause, while the PadPressStart of the command pass comes from
// kActionStart.
constexpr u32 kActionStart = 100;
constexpr u32 kActionAny = 107;

// Ties one pad action to the signals for its press and release. Rows 0 to 3 of kDirectionsAndFaces
// have to stay up, down, left and right, because InputPass picks them by index for menu
// navigation.
struct PadButtonEvents {
  u32 action;
  u32 press;
  u32 release;
};
// Up, Down, Left, Right, A, B, C, D, then the shoulders.
constexpr PadButtonEvents kDirectionsAndFaces[] = {
    {101, PadPressUp, PadReleaseUp},         {102, PadPressDown, PadReleaseDown},
    {103, PadPressLeft, PadReleaseLeft},     {104, PadPressRight, PadReleaseRight},
    {89, PadPressX, PadReleaseX},            {90, PadPressO, PadReleaseO},
    {91, PadPressSquare, PadReleaseSquare},  {92, PadPressTriangle, PadReleaseTriangle},
};
// Separate from the table above because InputPass sends the press of Select between the two
// groups.
constexpr PadButtonEvents kShoulders[] = {
    {93, PadPressL1, PadReleaseL1},
    {95, PadPressL2, PadReleaseL2},
    {94, PadPressR1, PadReleaseR1},
    {96, PadPressR2, PadReleaseR2},
};

float gAspect = 0.0f;  // 0: not computed yet

void zUIEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // The unchecked cast holds because zUI_Init is the one place that installs this callback, and it
  // does so on a zUI.
  static_cast<zUI*>(to)->DoHandleEvent(from, event, params);
}

// The loaded UI motion of that uid, or null.
const Vuva::UI_Motion* FindMotion(u64 uid) {
  if (!uid) return nullptr;
  World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uid);
  // The type is tested before the cast, so a uid that belongs to another kind of asset gives null
  // and not misread data.
  if (!h || h->typeID != Util::RTTID_UI_Motion || !h->BlobData()) return nullptr;
  return static_cast<const Vuva::UI_Motion*>(h->BlobData());
}

// The asset head of a loaded UI element of that uid, or null.
const Vuva::zUI* FindElementAsset(u64 uid) {
  if (!uid) return nullptr;
  World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uid);
  // The element types are taken as one unbroken run of ids from RTTID_UI_Text to
  // RTTID_ScaleformPlayer. An asset of a type within that run has to begin with the zUI head,
  // since the caller reads its Transform.
  if (!h || h->typeID < Util::RTTID_UI_Text || h->typeID > Util::RTTID_ScaleformPlayer || !h->BlobData())
    return nullptr;
  return static_cast<const Vuva::zUI*>(h->BlobData());
}

// The player index whose console-requirements port is port; -1 for none.
int PlayerOfPort(int port) {
  // The map leads from player to port, so the way back is a search. If two players share a port,
  // the lower index wins.
  for (int p = 0; p < kUIPorts; ++p)
    if (xTRCPadGetPortWithPortPlayerMap(p) == port) return p;
  return -1;
}

// The console-requirements pad table is read slot by slot: slot i holds
// the pad of port xTRCPadGetPadPort(i), which need not be port i.
bool SlotPresent(int slot) { return xTRCPadGetPadStateIdx(slot) == TRC_PadStatePresent; }

// The pad is now active: its state set, the slots reordered and the
// controller message cleared.
void ActivatePad(int port) {
  xTRCPadSetStatePadPort(port, TRC_PadActive);
  xTRCPadReOrder();
  xTRCReset();
}

u32 ReplaceByte(u32 color, int shift, u8 value) {
  // Clears one byte and puts the new one in its place: 0x11223344 with shift 24 and value 0xAA
  // gives 0xAA223344. ApplyMotion uses shift 0 for opacity and 24, 16 and 8 for the colour
  // channels.
  return (color & ~(0xFFu << shift)) | (static_cast<u32>(value) << shift);
}

}  // namespace

// --- Statics --------------------------------------------------------------------------------

void zUI::ResetAllowPadActivationThisFrame() {
  // A denial lasts until this runs, so SetAllowPadActivationThisFrame has to be called after it to
  // have an effect.
  for (bool& b : gAllowPadActivation) b = true;
}

void zUI::SetAllowPadActivationThisFrame(int port, bool allow) {
  if (port >= 0 && port < kUIPorts) gAllowPadActivation[port] = allow;
}

bool zUI::AllowPadActivationThisFrame(int port) { return port >= 0 && port < kUIPorts && gAllowPadActivation[port]; }

void zUISetCustomSignalHandler(zUICustomSignalHandler handler, void* user) {
  zUI::customSignalHandler = handler;
  zUI::customSignalUser = user;
}

void zUISetPauseType(Vuva::ePauseType type) { zUI::pauseType = type; }
void zUISetActivePlayersAtInitiatedPause(int count) { zUI::activePlayersAtInitiatedPause = count; }

// The ratio is computed once and then kept. A screen of 640 by 480 gives 1.333, and a pixel aspect
// of 1.333 turns that into 1.778. A value found before the UI viewport exists is kept as well, so
// a change of display or viewport needs zUIForgetDisplayAspect.
float zUIDisplayAspect() {
  if (gAspect > 0.0f) return gAspect;
  const int h = Graphics::Display::GetScreenHeight();
  float aspect = h > 0 ? static_cast<float>(Graphics::Display::GetScreenWidth()) / static_cast<float>(h) : 4.0f / 3.0f;
  // Without a UI viewport the plain screen ratio stands.
  Graphics::View* screen = Graphics::HackGetScreenView();
  if (Graphics::Viewport* ui = screen ? screen->GetViewport(Graphics::Viewport::VIEWPORT_UI, 0) : nullptr)
    aspect *= ui->pixel_aspect;
  gAspect = aspect;
  return gAspect;
}

void zUIForgetDisplayAspect() { gAspect = 0.0f; }

// Restores the shared switches to the values they start with. The elements themselves are
// untouched, and a new static needs a line here.
void zUIResetStatics() {
  zUI::bAllowInput = true;
  zUI::bAllowSelectInput = true;
  zUI::pauseType = Vuva::PAUSE_NORMAL;
  zUI::activePlayersAtInitiatedPause = 0;
  zUISetCustomSignalHandler(nullptr, nullptr);
  zUI::ResetAllowPadActivationThisFrame();
  zUIForgetDisplayAspect();
}

// --- Life -----------------------------------------------------------------------------------

void zUI_Init(zUI* ui, const Vuva::zUI* asset) {
  xBaseInit(ui, &asset->base);
  // Set before DoInit and DoReset, which both read it. The element keeps the pointer, so the asset
  // has to outlive it.
  ui->asset = asset;
  ui->eventFunc = &zUIEventCB;
  ui->DoInit();
  ui->DoReset();
}

void zUI::DoInit() {
  // The motions are looked up here once; DoReset leaves these pointers as they are.
  selectedMotion = FindMotion(asset->selectedMotion);
  unselectedMotion = FindMotion(asset->unselectedMotion);
  hdrPass = false;
  locked = false;
  port = -1;
  restoreFocus = true;
  UIViewportMask = Graphics::Viewport::VISIBILITY_MASK_UI;
}

void zUI::DoReset() {
  xBaseReset(this, &asset->base);
  DoResetMotion();
  const u32 f = Flags();
  // These states are assigned directly and not through Visible, FocusOn or Select, so a reset
  // sends no signals, starts no motion and does not let one state switch another.
  visible = (f & eUIFlag_VisibleAtReset) != 0;
  focus = (f & eUIFlag_FocusAtReset) != 0;
  selected = (f & eUIFlag_SelectedAtReset) != 0;
  brighten = (f & eUIFlag_BrightAtReset) != 0;
}

// Returns the transform, colour and brightness to the authored values and drops a running motion
// without sending its finished signals.
void zUI::DoResetMotion() {
  const Math::Matrix43 authored(asset->Transform);
  current.scale = authored.GetScale();
  current.position = authored.GetPos();
  Math::Matrix43 rotation;
  // The scale is taken out before the Euler angles are read, because a scaled matrix is no longer
  // a pure rotation.
  Math::SafeNormalize(rotation, authored, Math::_matIdentity, 1e-12f);
  rotation.GetEuler(current.rotation.x, current.rotation.y, current.rotation.z);

  const u32 anchor = asset->anchor;
  if (anchor == Vuva::Widget) {
    if (const Vuva::zUI* widget = FindElementAsset(asset->anchorWidget)) {
      const Math::Vector at = Math::Matrix43(widget->Transform).GetPos();
      // Turns the authored position into one relative to the widget: with the widget at (100, 50),
      // an element at (130, 60) gets (30, 10). The widget's asset is used and not its current
      // state, so the result does not depend on which of the two is reset first or on a motion of
      // the widget.
      current.position.x -= at.x, current.position.y -= at.y, current.position.z -= at.z;
    }
    parent = dynamic_cast<zUI*>(zSceneFindObject(asset->anchorWidget));
  } else {
    const float a = zUIDisplayAspect();
    constexpr float kFourThirds = 1.3333334f;
    if (a > kFourThirds) {
      // On a wider screen, elements anchored left or right move outwards. At 16:9 the term 360 *
      // 1.778 is 640, so the shift is 0.9 * (480 - 640) = -144: left anchors go 144 to the left
      // and right anchors 144 to the right. At 4:3 it would be 0.
      const float shift = 0.9f * (480.0f - 360.0f * a);
      if (anchor == Vuva::TopLeft || anchor == Vuva::Left || anchor == Vuva::BottomLeft) current.position.x += shift;
      if (anchor == Vuva::TopRight || anchor == Vuva::Right || anchor == Vuva::BottomRight) current.position.x -= shift;
    } else if (a < kFourThirds) {
      // The same for a narrower screen, along y. At an aspect of 1.25 the shift is 0.9 * (360 -
      // 384) = -21.6, so top anchors gain 21.6 and bottom anchors lose 21.6.
      const float shift = 0.9f * (360.0f - 480.0f / a);
      if (anchor == Vuva::TopLeft || anchor == Vuva::Top || anchor == Vuva::TopRight) current.position.y -= shift;
      if (anchor == Vuva::BottomLeft || anchor == Vuva::Bottom || anchor == Vuva::BottomRight)
        current.position.y += shift;
    }
  }
  current.color = asset->color;
  current.brightness = asset->brightness;
  motion = nullptr;
  motionTime = 0.0f;
  motionFiredEvent = false;
}

// --- Transforms -----------------------------------------------------------------------------

namespace {
// The transform's rotation and translation, then the parent's chain.
void PlaceAndChain(Math::Matrix43& out, const zUI::State& s, zUI* parent) {
  // Rotation comes before translation, so the element turns about its own origin; in the other
  // order its position would swing round as well.
  Math::Mul(out, out, Math::MatrixOpEuler, s.rotation);
  Math::Mul(out, out, Math::MatrixOpTranslate, s.position);
  if (parent) {
    Math::Matrix43 p;
    // The parent's transform is taken without its scale, so scaling a parent does not stretch its
    // children. The call climbs through the parent's own parents, so the chain has to come to an
    // end.
    parent->GetNoScaleTransform(p);
    Math::Mul(out, out, p);
  }
}
}  // namespace

void zUI::GetTransform(Math::Matrix43& out) {
  out.MakeScale(current.scale.x, current.scale.y, current.scale.z);
  PlaceAndChain(out, current, parent);
}

void zUI::GetNoScaleTransform(Math::Matrix43& out) {
  out.MakeIdentity();
  PlaceAndChain(out, current, parent);
}

Math::Vector3 zUI::ScreenPosition() {
  // The element's own scale and rotation do not move its origin, so only the parents' transforms
  // matter here.
  if (!parent) return current.position;
  Math::Matrix43 p;
  parent->GetNoScaleTransform(p);
  Math::Vector3 out;
  Math::Mul(out, current.position, p);
  return out;
}

float zUI::GetX() { return ScreenPosition().x; }
float zUI::GetY() { return ScreenPosition().y; }

// --- State changes --------------------------------------------------------------------------

void zUI::Visible() {
  // DoApplyMotionFrame comes through here in each frame of a motion that leaves the element
  // visible, so this has to bear repeated calls.
  zUIMgrSignalActive();
  visible = true;
  // Because of those repeated calls, an element with this flag gets its focus back in each visible
  // frame of a motion.
  if (Flags() & eUIFlag_VisibleGivesFocus) focus = true;
}

void zUI::Invisible() {
  visible = false;
  if (Flags() & eUIFlag_InvisibleTakesFocus) focus = false;
}

void zUI::FocusOn() {
  focus = true;
  if (Flags() & eUIFlag_FocusShows) {
    Visible();
    // Signal handles the event as well as sending it, so Visible runs a second time here and sets
    // the same values again. FocusOff does the same with Invisible.
    Signal(zUIEvents::Visible);
  }
}

void zUI::FocusOff() {
  focus = false;
  if (Flags() & eUIFlag_FocusShows) {
    Invisible();
    Signal(zUIEvents::Invisible);
  }
}

// Selecting also ends what Unselect began. With a select motion, RunMotion takes over from the old
// one; with just an unselect motion flagged, that motion is stopped. Unselect mirrors this.
void zUI::Select() {
  selected = true;
  const u32 f = Flags();
  if (f & eUIFlag_SelectRunsMotion) {
    if (selectedMotion)
      RunMotion(selectedMotion, (f & eUIFlag_SelectedMotionLoops) != 0, (f & eUIFlag_SelectedMotionReset) != 0);
  } else if (f & eUIFlag_UnselectRunsMotion) {
    StopMotion();
  }
}

void zUI::Unselect() {
  selected = false;
  const u32 f = Flags();
  if (f & eUIFlag_UnselectRunsMotion) {
    if (unselectedMotion)
      RunMotion(unselectedMotion, (f & eUIFlag_UnselectedMotionLoops) != 0, (f & eUIFlag_UnselectedMotionReset) != 0);
  } else if (f & eUIFlag_SelectRunsMotion) {
    StopMotion();
  }
}

// --- Events ---------------------------------------------------------------------------------

void zUI::Signal(xBase* from, u32 event) {
  // The element's own handling comes first, so objects reached through the links find it already
  // in its new state.
  DoHandleEvent(from, event, nullptr);
  // The array and its count are read again before each link: a handler may
  // have pointed the element at other links.
  for (u32 i = 0; linkArray && i < linkArray->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& link = linkArray->EventLinksArray.data.Get()[i];
    if (link.disabled || static_cast<u32>(link.srcEvent.type.Get()) != event) continue;
    Vuva::EventAny param;
    // The link's record may carry a parameter. has tells whether it does, and without one the
    // receiver gets null and not an empty block.
    const bool has = xLinkRecord(link.dstEvent.v.Get(), this, &param);
    const u32 dstEvent = static_cast<u32>(link.dstEvent.type.Get());
    // The handler gets the target's uid and not an object, so it is called even for a target that
    // is not in the scene; normal delivery skips such links.
    if (customSignalHandler) {
      customSignalHandler(this, link.dstAssetID, dstEvent, has ? &param : nullptr, customSignalUser);
    } else if (xBase* dest = zSceneFindObject(link.dstAssetID)) {
      zEntEvent(from, dest, dstEvent, has ? &param : nullptr);
    }
  }
}

void zUI::DoHandleEvent(xBase*, u32 event, Vuva::EventAny* params) {
  switch (event) {
    case zUIEvents::Visible: Visible(); break;
    case zUIEvents::Invisible: Invisible(); break;
    case UIFocusOn: FocusOn(); break;
    case UIFocusOff: FocusOff(); break;
    case UISelect: Select(); break;
    case UIUnselect: Unselect(); break;
    // A combined event changes the state first and then signals its parts, so links written for
    // the single events run too. As Signal also handles its event, each part runs twice and has to
    // bear repeating.
    case UIFocusOn_Select:
      FocusOn();
      Select();
      Signal(UIFocusOn);
      Signal(UISelect);
      break;
    case UIFocusOff_Unselect:
      FocusOff();
      Unselect();
      Signal(UIFocusOff);
      Signal(UIUnselect);
      break;
    case UIVisible_FocusOn_Select:
      Visible();
      FocusOn();
      Select();
      Signal(zUIEvents::Visible);
      Signal(UIFocusOn);
      Signal(UISelect);
      break;
    case UIFocusOff_Unselect_Invisible:
      FocusOff();
      Unselect();
      Invisible();
      Signal(UIFocusOff);
      Signal(UIUnselect);
      Signal(zUIEvents::Invisible);
      break;
    case UIFlipVisibility:
      if (visible) {
        Invisible();
        Signal(zUIEvents::Invisible);
      } else {
        Visible();
        Signal(zUIEvents::Visible);
      }
      break;
    case UIBrighten: brighten = true; break;
    case UIUnbrighten: brighten = false; break;
    case zUIEvents::Reset:
    case zUIEvents::DebugReset:
    case UIReset: DoReset(); break;
    case UIResetMotion: DoResetMotion(); break;
    case UISetMotion:
      if (!params || params->Size() == 0) {
        StopMotion();
      } else {
        // The uid, then the loop and reset switches as floats.
        const Vuva::UI_Motion* m = FindMotion(params->U64(0));
        // An unknown uid gives a null motion, which RunMotion accepts: the running motion is
        // finished or reset, and none takes its place.
        RunMotion(m, params->F32(8) != 0.0f, params->F32(12) != 0.0f);
      }
      break;
    case zUIEvents::Enable: xBaseEnable(this); break;
    case zUIEvents::Disable: xBaseDisable(this); break;
    default: break;
  }
}

// --- Automatic menu navigation --------------------------------------------------------------

namespace {
// The locked elements one walk has passed, so a cycle of them ends it.
struct AutoMenuVisit {
  zUI* seen[zUIMgrMaxElements];
  int count = 0;
  bool Holds(const zUI* ui) const {
    for (int i = 0; i < count; ++i)
      if (seen[i] == ui) return true;
    return false;
  }
};
// The visited list of the walk in progress, or null between walks. It points into the stack frame
// of the outermost AutoMenu, which clears it before returning.
AutoMenuVisit* gWalk = nullptr;
}  // namespace

void zUI::AutoMenu(BE<u64> Vuva::zUI::*member, u32 directionEvent) {
  // A call made during a walk joins that walk and its list, so locked elements already passed are
  // not walked again. Only the outermost call sets and clears gWalk.
  if (gWalk) {
    AutoMenuWalk(member, directionEvent, 0);
    return;
  }
  AutoMenuVisit walk;
  gWalk = &walk;
  AutoMenuWalk(member, directionEvent, 0);
  gWalk = nullptr;
}

void zUI::AutoMenuWalk(BE<u64> Vuva::zUI::*member, u32 directionEvent, int depth) {
  // The member pointer selects one of the four autoMenu uids, so one routine serves all
  // directions. Without a target, or with itself as target, the element keeps its focus and sends
  // nothing.
  const u64 uid = asset->*member;
  zUI* target = uid ? dynamic_cast<zUI*>(zSceneFindObject(uid)) : nullptr;
  if (!target || target == this) return;
  if (target->locked) {
    // Up and down can pass over a locked target by walking on from it. With A above a locked B
    // above C, B's walk gives C the focus first, and A lets go afterwards. Left and right do not
    // walk on.
    const bool vertical = directionEvent == UIAutoMenuRunUp || directionEvent == UIAutoMenuRunDown;
    if (vertical && !gWalk->Holds(target) && gWalk->count < zUIMgrMaxElements) {
      // Noted before walking on, so a ring of locked elements comes back to a known one and ends.
      // The count test keeps the list within its array.
      gWalk->seen[gWalk->count++] = target;
      target->AutoMenuWalk(member, directionEvent, depth + 1);
    }
    Signal(UIAutoMenuRun);
    Signal(directionEvent);
    DoHandleEvent(this, UIFocusOff_Unselect, nullptr);
    Signal(UIFocusOff_Unselect);
    return;
  }
  // The old element lets go before the target takes the focus, so links run by either one do not
  // find both selected.
  Signal(UIAutoMenuRun);
  Signal(directionEvent);
  DoHandleEvent(this, UIFocusOff_Unselect, nullptr);
  Signal(UIFocusOff_Unselect);
  target->DoHandleEvent(this, UIFocusOn_Select, nullptr);
  target->Signal(this, UIFocusOn_Select);
}

// --- Motions --------------------------------------------------------------------------------

void zUI::RunMotion(const Vuva::UI_Motion* m, bool loop, bool reset) {
  // Either way the element reaches a settled state before DoInitMotion runs: the authored one with
  // reset, otherwise the end pose of the motion being replaced. With looping switched off, that
  // motion also sends its finished signals.
  if (reset) {
    DoResetMotion();
  } else if (motion) {
    // Finished at once: at its length, which counts as finished here.
    motionLoop = false;
    motionTime = motion->totalTime;
    ApplyMotion(true);
  }
  DoInitMotion();
  motionTime = 0.0f;
  motion = m;
  motionFiredEvent = false;
  motionLoop = loop;
  // Applied at once at time 0, so commands that start at 0 show before the next update.
  ApplyMotion();
}

void zUI::StopMotion() {
  if (motion) {
    // ApplyMotion counts a clock-driven motion as finished only past its length. At exactly that
    // length the element takes the end pose but no finished signal goes out.
    motionTime = motion->totalTime;
    ApplyMotion();
  }
  motionTime = 0.0f;
  motion = nullptr;
}

// Gives the distance covered at time t by a move that speeds up over a, cruises and slows down
// over b. With d = 100, s = 0, e = 10 and a = b = 2, the cruise term is 8 and the speed 12.5. Time
// 1 then gives 3.125, time 5 gives 50 and time 9 gives 96.875. The pieces meet at their borders:
// both formulas give 12.5 at time 2.
float zUI::CalcAcceleratedDistance(float t, float d, float s, float e, float a, float b) const {
  const float D = e - s;
  const float tau = t - s;
  const float cruise = D - 0.5f * (a + b);
  if (cruise == 0.0f) {
    // No cruising time to divide by: the command moves linearly.
    if (D <= 0.0f || t >= e) return d;
    return d * tau / D;
  }
  const float v = d / cruise;
  // A phase of length 0 never reaches its division. With a = 0 this test fails for t at or after
  // s, which is what ApplyMotion passes, and with b = 0 the next line takes each t up to e.
  if (t < s + a) return 0.5f * v * tau * tau / a;
  if (t <= e - b) return v * (tau - 0.5f * a);
  if (t <= e) return d - 0.5f * v * (D - tau) * (D - tau) / b;
  return d;
}

// Positions a motion by a game value instead of the clock. With a total time of 2, a timer of
// Value 60 whose seconds are at 15 gives 2 * 45 / 60 = 1.5, and a player with 30 of 120 hit points
// gives 0.5. A missing object or a zero maximum gives 0.
float zUI::ParameterizedMotionTime(float totalTime, u32 parameterType, u64 widget) const {
  auto health = [totalTime](xBase* who) {
    auto* player = dynamic_cast<zNetCommonPlayer*>(who);
    const float max = player ? player->GetGameMaxMaxHealth() : 0.0f;
    return max != 0.0f ? totalTime * player->GetCurHitPoints() / max : 0.0f;
  };
  switch (parameterType) {
    case 1: {
      auto* timer = dynamic_cast<xTimer*>(zSceneFindObject(widget));
      const float value = timer && timer->tasset ? static_cast<float>(timer->tasset->Value) : 0.0f;
      // No timer, or one of no length, gives time 0.
      return value != 0.0f ? totalTime * (value - timer->seconds) / value : 0.0f;
    }
    case 2: return health(zSceneFindObject(widget));
    case 3: return health(zPlayerAt(0));
    case 4: return health(zPlayerAt(1));
    case 6:
      if (auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(widget)))
        return static_cast<float>(counter->GetCount(0));
      return 0.0f;
    default: return 0.0f;
  }
}

void zUI::ApplyMotion() { ApplyMotion(false); }

// Works in four steps: settle the time, gather the effect of all started commands in f, apply f,
// then send signals and wrap a loop. finishNow makes the motion count as finished although its
// time is not past the end. A locked element holds its pose.
void zUI::ApplyMotion(bool finishNow) {
  if (locked || !motion) return;
  // Kept apart from motion, because links run by the signals below may start or stop a motion on
  // this element.
  const Vuva::UI_Motion* m = motion;
  zUIMotionFrame f{};
  // Scales multiply, so they start at 1, while offsets add up from 0. Colour, brightness and
  // visibility start at their present values, so a command that has not begun leaves them alone.
  f.scaleX = f.scaleY = f.textScaleX = f.textScaleY = 1.0f;
  f.color = current.color;
  f.brightness = current.brightness;
  f.visible = visible;
  bool finished = finishNow;
  float o = 0.0f;

  const float total = m->totalTime;
  if (m->parameterType != 0) {
    // Such a motion never finishes by its time: finished stays false unless finishNow is set.
    motionTime = ParameterizedMotionTime(total, m->parameterType, m->parameterWidget);
  } else if (motionTime > total) {
    if (motionLoop && total > 0.0f) {
      // A looping motion of no length stays at time 0.
      o = motionTime - total;
      // Reduces a long overshoot to the part within one length: with a total of 2 and a time of
      // 5.5, o is 3.5 and becomes 1.5.
      if (o > total) o = o - total * std::trunc(o / total);
    }
    // This frame shows the exact end pose; the overshoot in o is used only after the signals.
    motionTime = total;
    finished = true;
  }

  const float t = motionTime;
  for (u32 i = 0; i < m->cmdCount; ++i) {
    const Vuva::UIMotionCommandAsset& c = *m->Command(i);
    const float s = c.startTime, e = c.endTime;
    // A command not yet begun is skipped, but one that has ended still applies with its final
    // values. Otherwise its effect would vanish at its end time.
    if (!c.enabled || t < s) continue;
    const u32 type = c.type;
    // While the element is hidden only Visibility commands run, so they can bring it back. The
    // test reads the state before this frame, not f.visible.
    if (type != Vuva::UIMotionCommandAsset::Visibility && !visible) continue;
    const bool done = t >= e;
    auto eased = [&](float d) { return CalcAcceleratedDistance(t, d, s, e, c.accelTime, c.decelTime); };
    switch (type) {
      case Vuva::UIMotionCommandAsset::Move:
        f.offsetX += done ? c.F32(0) : eased(c.F32(0));
        f.offsetY += done ? c.F32(4) : eased(c.F32(4));
        break;
      case Vuva::UIMotionCommandAsset::Scale: {
        const float ax = c.F32(0), ay = c.F32(4);
        // The easing works on the change from 1: a target of 3 is at 2 halfway through.
        const float fx = done ? ax : 1.0f + eased(ax - 1.0f);
        const float fy = done ? ay : 1.0f + eased(ay - 1.0f);
        const float cx = c.F32(12), cy = c.F32(16);
        // With the byte at 8 clear, the point (cx, cy) stays in place while the element scales. At
        // a factor of 2 and cx = 10 the offset is -10, which brings 10 * 2 back to 10.
        if (!c.U8(8) && (cx != 0.0f || cy != 0.0f)) {
          f.offsetX += (1.0f - fx) * cx;
          f.offsetY += (1.0f - fy) * cy;
        }
        f.scaleX *= fx;
        f.scaleY *= fy;
        break;
      }
      case Vuva::UIMotionCommandAsset::Rotate: {
        f.rotation += done ? c.F32(0) : eased(c.F32(0));
        const float cx = c.F32(4), cy = c.F32(8);
        if (f.rotation != 0.0f && (cx != 0.0f || cy != 0.0f)) {
          float r = f.rotation;
          const float turns = std::trunc(std::trunc(r) / 360.0f);
          // Brings the angle into one turn: 450 becomes 90, and -90 becomes 270.
          r = r > 0.0f ? r - 360.0f * turns : r + 360.0f - 360.0f * turns;
          const float theta = (360.0f - r) * xDEG2RAD;
          const float cs = std::cos(theta), sn = std::sin(theta);
          // The offset is (cx, cy) turned by the rotation, minus itself. For 90 degrees and (10,
          // 0) that is (0, 10) - (10, 0) = (-10, 10). It uses the sum of the rotations so far, not
          // this command's alone.
          f.offsetX += cx * cs + cy * sn - cx;
          f.offsetY += -cx * sn + cy * cs - cy;
        }
        break;
      }
      case Vuva::UIMotionCommandAsset::Opacity: {
        const u8 a0 = c.U8(0), a1 = c.U8(1);
        // The difference is taken as a float, so fading down works: from 200 to 100 the halfway
        // value is 150.
        const u8 a = done ? a1 : static_cast<u8>(std::trunc(a0 + eased(static_cast<float>(a1) - a0)));
        f.color = ReplaceByte(f.color, 0, a);
        break;
      }
      case Vuva::UIMotionCommandAsset::AbsoluteScale: {
        float x = c.F32(8), y = c.F32(12);
        if (!done) {
          // Moves linearly, without the acceleration times. As the command has begun and is not
          // done, e is above s and the division is sound.
          const float k = (t - s) / (e - s);
          x = c.F32(0) + k * (c.F32(8) - c.F32(0));
          y = c.F32(4) + k * (c.F32(12) - c.F32(4));
        }
        if (c.U8(17)) {
          f.textScaleX = x, f.textScaleY = y;
        } else {
          // Assigned and not multiplied, so it overrides the Scale commands that come before it in
          // the list.
          f.scaleX = x, f.scaleY = y;
        }
        break;
      }
      case Vuva::UIMotionCommandAsset::Brightness: {
        const u8 b0 = c.U8(0), b1 = c.U8(1);
        f.brightness = done ? b1 : static_cast<u8>(std::trunc(b0 + eased(static_cast<float>(b1) - b0)));
        break;
      }
      case Vuva::UIMotionCommandAsset::Colour:
        for (int ch = 0; ch < 3; ++ch) {
          const u8 c0 = c.U8(ch), c1 = c.U8(3 + ch);
          const u8 v = done ? c1 : static_cast<u8>(std::trunc(c0 + eased(static_cast<float>(c1) - c0)));
          // Channels 0 to 2 go to shifts 24, 16 and 8. The low byte is left to the Opacity
          // command.
          f.color = ReplaceByte(f.color, 24 - 8 * ch, v);
        }
        break;
      case Vuva::UIMotionCommandAsset::UVScroll:
        f.offsetU = done ? c.F32(0) : eased(c.F32(0));
        f.offsetV = done ? c.F32(4) : eased(c.F32(4));
        break;
      case Vuva::UIMotionCommandAsset::Visibility:
        // Acts only up to its end time. After that the element keeps whatever visibility it has,
        // so events can change it while the motion goes on.
        if (t <= e) f.visible = c.U8(0) != 0;
        break;
      default: break;
    }
  }

  DoApplyMotionFrame(f);

  if (finished) {
    // The motion as a sender: its id and type.
    xBase sender(nullptr);
    sender.id = m->base.id;
    sender.baseType = Util::RTTID_UI_Motion;
    if (!motionFiredEvent && !motionLoop) {
      motionFiredEvent = true;
      // Cleared before the signals, so a link that starts the next motion is not undone here. The
      // return keeps the loop code below away from that new motion.
      motion = nullptr;
      Signal(&sender, UIMotionFinished);
      Signal(&sender, m->in ? UIMotionFinishedIn : UIMotionFinishedOut);
      return;
    }
    if (motionLoop) {
      Signal(&sender, UIMotionLoop);
      // A link may have replaced the motion while the loop signal ran; the new one must not
      // inherit the old overshoot.
      if (motion != m) o = 0.0f;
    }
  }
  if (motion && o > 0.0f) {
    // A loop goes on from loopTime and not from 0. With a total of 4, a time of 5 and a loopTime
    // of 1, the overshoot is 1 and the motion continues at 2. A result past the end starts over at
    // 0.
    motionTime = motion->loopTime + o;
    if (motionTime > motion->totalTime) motionTime = 0.0f;
  }
}

void zUI::DoApplyMotionFrame(const zUIMotionFrame& f) {
  // The frame is relative to startMovement and not to the last frame, so offsets do not pile up
  // from frame to frame. The z position, the z scale and the x and y rotation are left alone.
  current.position.x = startMovement.position.x + f.offsetX;
  current.position.y = startMovement.position.y + f.offsetY;
  current.scale.x = startMovement.scale.x * f.scaleX;
  current.scale.y = startMovement.scale.y * f.scaleY;
  current.rotation.z = startMovement.rotation.z + xDEG2RAD * f.rotation;
  current.color = f.color;
  current.brightness = f.brightness;
  // Called directly and not through Signal, so a change of visibility made by a motion runs no
  // links.
  if (f.visible)
    Visible();
  else
    Invisible();
}

// --- Input and update -----------------------------------------------------------------------

void zUI::DoUpdate(float dt) {
  // Input comes first, so a motion started by a button already moves on by dt in the same frame.
  InputPass();
  if (motion) {
    motionTime += dt;
    ApplyMotion();
  }
}

void zUI::InputPass() {
  const u32 f = Flags();
  if (motion && motion->lockInput) return;
  if (!bAllowInput || zPlayerInputNS::GetDebugPad()) return;
  if (globals.inSystemMessage && !(f & eUIFlag_InputDuringSystemMessage)) return;
  // This tests lastFocus, whereas the activation loop below tests focus itself.
  if (!lastFocus && !(f & eUIFlag_InputWithoutFocus)) return;

  // Pad activation by Start.
  for (int slot = 0; slot < kUIPorts; ++slot) {
    if (!SlotPresent(slot) || xTRCPadGetPadPort(slot) < 0) continue;
    port = xTRCPadGetPadPort(slot);  // the slot's pad's port
    zPlayerInput* in = zPlayerInputNS::GetPadAtGamePort(static_cast<u32>(port));
    if (!in || !focus || !in->Pressed(kActionPause, false, true) || UIMgr::noPressStart ||
        xTRCPadGetStateIdx(slot) != TRC_PadInserted)
      continue;
    // The first Start on the title screen loads the saved scene state and sends PadPressStart.
    // Once firstStartPressed is set, Start merely activates a pad, if globals and the port's
    // permission allow it.
    if (!globals.firstStartPressed && zGameModeGet() == eGameMode_Title) {
      xSerialLoadBackUpBuffer(0, 0);
      zSceneMark(eSceneStep_SceneLoad);
      zSceneLoad(globals.sceneCur, 0, false);
      globals.firstStartPressed = true;
      ActivatePad(port);
      Signal(PadPressStart);
    } else if (globals.allowPadActiveOnStart && AllowPadActivationThisFrame(port)) {
      ActivatePad(port);
    }
  }
  // Without the menu at boot, the pad in slot 0 plays at once.
  if (!globals.showMenuOnBoot && SlotPresent(0)) xTRCPadSetStatePadPort(xTRCPadGetPadPort(0), TRC_PadActive);

  // The command pass.
  for (int slot = 0; slot < kUIPorts; ++slot) {
    // Read again for each slot, because signals sent for the slot before may have changed it.
    // Normal, stats and upgrade listen to active pads. The main menu, and the join screen while
    // paused, accept any pad that is present, and other types accept none.
    const Vuva::ePauseType type = pauseType;
    bool visit;
    if (type == Vuva::PAUSE_NORMAL || type == Vuva::PAUSE_STATS || type == Vuva::PAUSE_UPGRADE)
      visit = xTRCPadGetStateIdx(slot) == TRC_PadActive;
    else
      visit = (type == Vuva::PAUSE_MAINMENU || (type == Vuva::PAUSE_JOIN && zGameIsPaused())) && SlotPresent(slot);
    if (!visit || xTRCPadGetPadPort(slot) < 0) continue;
    port = xTRCPadGetPadPort(slot);
    const u32 focusType = asset->focusType;
    const int player = PlayerOfPort(port);
    // activeUIPads is a mask by port and focusType a mask by player. Player 1 on port 3 needs the
    // bit of value 8 in the first and the bit of value 2 in the second.
    const bool byPlayer = (UIMgr::activeUIPads & (1u << port)) && player >= 0 && (focusType & (1u << player));
    const bool byPrimary = focusType == Vuva::FocusPrimaryPlayer && port == globals.playerPort[0];
    if (!byPlayer && !byPrimary) continue;
    zPlayerInput* in = zPlayerInputNS::GetPadAtGamePort(static_cast<u32>(port));
    if (!in || in->IsPadDisabled()) continue;

    zSystemUIShowingChanged = false;
    for (const PadButtonEvents& b : kDirectionsAndFaces)
      if (in->Released(b.action, false, true)) Signal(b.release);
    for (const PadButtonEvents& b : kShoulders)
      if (in->Released(b.action, false, true)) Signal(b.release);
    if (bAllowSelectInput && in->Released(kActionSelect, false, true)) Signal(PadReleaseSelect);
    if (in->Released(kActionAny, true, true)) Signal(PadReleaseAny);

    // Placed after the releases, so a button let go while the game is paused is still reported,
    // but presses are not. The return ends the pass for the remaining slots too.
    if (zGameIsPaused()) return;
    if (in->Pressed(kActionStart, false, true) && !UIMgr::noPressStart) {
      if (pauseType == Vuva::PAUSE_UPGRADE) return;
      Signal(PadPressStart);
      xTRCClearPadMsg();
    }
    for (const PadButtonEvents& b : kDirectionsAndFaces)
      if (in->Pressed(b.action, false, true)) Signal(b.press);
    if (bAllowSelectInput && in->Pressed(kActionSelect, false, true)) Signal(PadPressSelect);
    for (const PadButtonEvents& b : kShoulders)
      if (in->Pressed(b.action, false, true)) Signal(b.press);
    if (in->Pressed(kActionAny, true, true)) Signal(PadPressAny);

    if (f & eUIFlag_AutoMenu) {
      // Up wins over down and left over right, but one vertical and one horizontal move can both
      // happen in the same pass.
      if (in->Pressed(kDirectionsAndFaces[0].action, false, true))
        AutoMenu(&Vuva::zUI::autoMenuUp, UIAutoMenuRunUp);
      else if (in->Pressed(kDirectionsAndFaces[1].action, false, true))
        AutoMenu(&Vuva::zUI::autoMenuDown, UIAutoMenuRunDown);
      if (in->Pressed(kDirectionsAndFaces[2].action, false, true))
        AutoMenu(&Vuva::zUI::autoMenuLeft, UIAutoMenuRunLeft);
      else if (in->Pressed(kDirectionsAndFaces[3].action, false, true))
        AutoMenu(&Vuva::zUI::autoMenuRight, UIAutoMenuRunRight);
    }
  }
}

// Records read where they lie by the UI elements that run them: their rows make no entity.
static const Util::RTTID_Registrar gUIMotionInPlace(Util::RTTID_UI_Motion, nullptr, &World::CreateNone);
