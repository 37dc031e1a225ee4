/*
 * Registers the prompt's asset layout, then runs the prompt as timers and small indices into a
 * fixed array of scene objects. Setup must fill that array before anything can be drawn.
 * ShowHUDElement takes objects for the roles and starts the timers, Update advances them each
 * frame, and HideHUDElement passes the role objects to fade-out slots, which Update empties as
 * their alpha reaches zero. An object's alpha and visibility double as its in-use mark, so
 * showing, hiding and pool search depend on each other. The zGesturePrompt functions at the end
 * forward calls on a plain xBase to these methods.
 */
#include "Game/JORV/zGestureHUD.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Util/RTTID.h"
#include "Game/Camera/zCam.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zExercise.h"
#include "Game/App/zFitnessServices.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxValue.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zNetPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace Vuva {

namespace {
using namespace Schema;
// The tables run bottom up, because a Record has to be declared before the field list that embeds
// it. Padding members of the structs get no entry.
constinit const Field kHUDLocationFields[] = {
    SCHEMA_VALUE(uHUDLocation, type),
    SCHEMA_VALUE(uHUDLocation, v),
};
constinit const Record kHUDLocationRecord = SCHEMA_RECORD(uHUDLocation, "uHUDLocation", kHUDLocationFields, 4);
constinit const Field kLocationAndOrientationFields[] = {
    SCHEMA_EMBED(LocationAndOrientationParams, Location, kHUDLocationRecord),
    SCHEMA_VALUE(LocationAndOrientationParams, YawOffset),
    SCHEMA_VALUE(LocationAndOrientationParams, PitchOffset),
    SCHEMA_VALUE(LocationAndOrientationParams, RollOffset),
};
constinit const Record kLocationAndOrientationRecord =
    SCHEMA_RECORD(LocationAndOrientationParams, "LocationAndOrientationParams", kLocationAndOrientationFields, 4);
constinit const Field kTimerParamsFields[] = {
    SCHEMA_VALUE(HUDTimerParams, TimerLocXTutorial),     SCHEMA_VALUE(HUDTimerParams, TimerLocYTutorial),
    SCHEMA_VALUE(HUDTimerParams, TimerLocXTutorialWide), SCHEMA_VALUE(HUDTimerParams, TimerLocYTutorialWide),
    SCHEMA_VALUE(HUDTimerParams, TimerScaleTutorial),    SCHEMA_VALUE(HUDTimerParams, TimerLocXExercise),
    SCHEMA_VALUE(HUDTimerParams, TimerLocYExercise),     SCHEMA_VALUE(HUDTimerParams, TimerLocXExerciseWide),
    SCHEMA_VALUE(HUDTimerParams, TimerLocYExerciseWide), SCHEMA_VALUE(HUDTimerParams, TimerScaleExercise),
    SCHEMA_VALUE(HUDTimerParams, IsVertical),
};
constinit const Record kTimerParamsRecord = SCHEMA_RECORD(HUDTimerParams, "HUDTimerParams", kTimerParamsFields, 4);
constinit const Field kHUDTimerFields[] = {
    SCHEMA_VALUE(uHUDTimer, type),
    SCHEMA_EMBED(uHUDTimer, TimerParams, kTimerParamsRecord),
};
constinit const Record kHUDTimerRecord = SCHEMA_RECORD(uHUDTimer, "uHUDTimer", kHUDTimerFields, 4);
constinit const Field kGestureHUDFields[] = {
    SCHEMA_EMBED(zKWOBGestureHUDAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, HUDModelType),
    SCHEMA_EMBED(zKWOBGestureHUDAsset, HUDLocation, kHUDLocationRecord),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, FadeInTime),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, FadeInDelay),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, FadeOutTime),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, IsCameraFacing),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, YawOffset),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, PitchOffset),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, RollOffset),
    SCHEMA_EMBED(zKWOBGestureHUDAsset, SouthpawParams, kLocationAndOrientationRecord),
    SCHEMA_EMBED(zKWOBGestureHUDAsset, MultiplayerParams, kLocationAndOrientationRecord),
    SCHEMA_EMBED(zKWOBGestureHUDAsset, MultiplayerSouthpawParams, kLocationAndOrientationRecord),
    SCHEMA_VALUE(zKWOBGestureHUDAsset, ScaleModifier),
    SCHEMA_EMBED(zKWOBGestureHUDAsset, HasHUDTimer, kHUDTimerRecord),
    SCHEMA_POINTER(zKWOBGestureHUDAsset, TextPrompt, Text()),
};
}  // namespace

// Stands outside the unnamed namespace because the header declares it extern.
constinit const Record kzKWOBGestureHUDAssetRecord =
    SCHEMA_RECORD(zKWOBGestureHUDAsset, "KWOBGestureHUD", kGestureHUDFields, 8);
SCHEMA_REGISTER(kzKWOBGestureHUDAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

// Only constructs and binds the asset. The object array stays null until Setup is called, and
// until then the drawing helpers find no model and do nothing.
World::Entity* zKWOBGestureHUDAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* prompt = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zGestureHUD(handle);
  prompt->Init(static_cast<const zKWOBGestureHUDAsset*>(asset));
  return prompt;
}

namespace {
const Util::RTTID_Registrar gGestureHUDRegistrar(Util::RTTID_KWOBGestureHUD, nullptr, &zKWOBGestureHUDAsset::Create);
}  // namespace

}  // namespace Vuva

namespace {

constexpr u32 kEventPlaySound = 0x3835F5B0;
// The baseType that PlaySound starts with eEvent_Run; other sound objects get kEventPlaySound.
constexpr u32 kSoundObjectRunType = 118;
// Alpha at or below this counts as zero. The 0.01 given to waiting models lies well above it,
// which keeps them marked as in use.
constexpr float kEpsilon = 1e-5f;
// Length in seconds of the too-early flash: orange holds for the first kFlashHalf, then blends
// back over the second.
constexpr float kFlashTime = 0.5f;
constexpr float kFlashHalf = 0.25f;
constexpr float kTrackingTime = 0.25f;
// World y offset for models that are fading out. It has an effect only with camera-relative
// placement, since a fixed scene place ignores the offset.
constexpr float kFadeOutLift = -0.001f;

constexpr const char* kReadySound = "InWorldHUD_Ready_SFX_Ref";
constexpr const char* kSuccessSound = "InWorldHUD_Success_SFX_Ref";
constexpr const char* kFailedSound = "InWorldHUD_Move_Failed_SFX_Ref";
constexpr const char* kTooFastSound = "InWorldHUD_Too_Fast_SFX_Ref";
constexpr const char* kHoldMovieName = "Orientation_Hold_HUD_Scaleform_Player_Ref";

// The pool: two series (nine and ten) and one single name.
const char* const kPoolNames[zGestureHUD::kPoolSize] = {
    "GestureHUD_Pool_A1", "GestureHUD_Pool_A2", "GestureHUD_Pool_A3", "GestureHUD_Pool_A4", "GestureHUD_Pool_A5",
    "GestureHUD_Pool_A6", "GestureHUD_Pool_A7", "GestureHUD_Pool_A8", "GestureHUD_Pool_A9", "GestureHUD_Pool_B1",
    "GestureHUD_Pool_B2", "GestureHUD_Pool_B3", "GestureHUD_Pool_B4", "GestureHUD_Pool_B5", "GestureHUD_Pool_B6",
    "GestureHUD_Pool_B7", "GestureHUD_Pool_B8", "GestureHUD_Pool_B9", "GestureHUD_Pool_B10", "GestureHUD_Pool_C",
};

// Four named shapes plus arrows 1 to 20, so valid types are 0 to 23.
constexpr int kModelTypes = 24;
constexpr int kTableKinds = 5;  // outline, fill, glow, failure glow, too-fast glow
const char* const kKindNames[kTableKinds] = {"Outline", "Fill", "Glow", "FailGlow", "TooFastGlow"};
constexpr const char* kOrientationBarModel = "GestureHUD_OrientationBar";

bool NearZero(float v) { return std::fabs(v) <= kEpsilon; }

bool PlayerInRange(int playerIndex) {
  return playerIndex >= 0 && playerIndex < zPlayerCount();
}

}  // namespace

// --- Set-up -----------------------------------------------------------------------------------------

zGestureHUD::zGestureHUD(World::EntityHandleBase* handle) : xJQEntity(handle) {}

// A null asset is accepted: base set-up is skipped and later methods test asset before reading it.
// The event callback receives a plain xBase, so the cast drops events sent to anything but a
// prompt.
void zGestureHUD::Init(const Vuva::zKWOBGestureHUDAsset* a) {
  if (a) xBaseInit(this, &a->base);
  asset = a;
  eventFunc = [](xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
    if (auto* prompt = dynamic_cast<zGestureHUD*>(to)) prompt->HandleEvent(from, event, params);
  };
}

const char* zGestureHUD::PoolObjectName(int i) { return i >= 0 && i < kPoolSize ? kPoolNames[i] : ""; }

// Type 1 with kind 2 gives "GestureHUD_Curved_Glow"; type 4 with kind 1 gives
// "GestureHUD_Arrow1_Fill". The orientation bar has one model for all types, so its kind is tested
// before the type's range.
void zGestureHUD::ModelName(u32 modelType, int kind, char* out, size_t size) {
  if (kind == eModel_OrientationBar) {
    std::snprintf(out, size, "%s", kOrientationBarModel);
  } else if (modelType < kModelTypes && kind >= 0 && kind < kTableKinds) {
    static const char* const kTypeNames[4] = {"Straight", "Curved", "CurvedVertical", "JumpingJacks"};
    if (modelType < 4)
      std::snprintf(out, size, "GestureHUD_%s_%s", kTypeNames[modelType], kKindNames[kind]);
    else
      std::snprintf(out, size, "GestureHUD_Arrow%u_%s", modelType - 3, kKindNames[kind]);
  } else {
    // An empty name is the signal for an unknown type or kind, and SwapRenderModel tests for it.
    // The buffer must hold at least one character.
    out[0] = 0;
  }
}

// A name that is missing from the scene, or is no xEnt, leaves a null entry, which Object and
// Model pass on as null. Reset comes second because it has to hide the objects just found.
void zGestureHUD::Setup() {
  for (int i = 0; i < kPoolSize; ++i) objects[i] = dynamic_cast<xEnt*>(zSceneFindObject(kPoolNames[i]));
  Reset();
}

void zGestureHUD::Reset() {
  outlineObjectUsed = fillObjectUsed = glowObjectUsed = orientationBarObjectUsed = -1;
  prevHoldPerc = percTimeLeft = 0.0f;
  // Must run before curState and isShowingHoldHUD are cleared, because HideHUDElement returns at
  // once when invisible and hides the hold movie only while the flag is set. The role indices are
  // already -1 here, so the loop below is what hides their objects.
  HideHUDElement(0, true, false, false);
  for (int i = 0; i < kPoolSize; ++i) Vanish(i, true);
  std::fill(std::begin(fadeOutObjectUsed), std::end(fadeOutObjectUsed), static_cast<s8>(-1));
  curState = eState_Invisible;
  fadeInTimer = UVScrollTimer = visibleTimer = 0.0f;
  const float fadeOut = asset ? static_cast<float>(asset->FadeOutTime) : 0.0f;
  // Alpha lost per second: a FadeOutTime of 0.5 gives 2.0. A zero time or a missing asset gives
  // 1.0, a fade of one second, and avoids the division by zero.
  fadeOutSpeed = NearZero(fadeOut) ? 1.0f : 1.0f / fadeOut;
  failedByTimeout = false;
  failCounter = 0;
  gestureTimeoutTimer = gestureFullTime = 0.0f;
  isShowingHoldHUD = false;
  matFor3DSpace = {};
  // A fixed scene place does not depend on the camera, so its matrix is built once here and copied
  // at each placement. A changed HUDLocation takes effect at the next Reset.
  if (asset && asset->HUDLocation.type == Vuva::eHUDLoc_ThreeD) {
    const xVec3 o = asset->HUDLocation.Orientation();
    xMat3x3Euler(&matFor3DSpace, o.x, o.y, o.z);
    matFor3DSpace.pos = asset->HUDLocation.Pos();
  }
}

void zGestureHUD::DebugReset() {
  // Read before Reset, which sets the index to -1.
  const bool wasShowing = fillObjectUsed >= 0;
  Reset();
  // The time of -1 shows the prompt again without a timeout, since Update counts down only when
  // gestureFullTime is above zero.
  if (wasShowing) ShowHUDElement(0, -1.0f, false, false, 0.0f, false, false);
}

void zGestureHUD::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_Reset) Reset();
  else if (event == eEvent_DebugReset) DebugReset();
}

// --- Objects and models -----------------------------------------------------------------------------

World::xJQModel* zGestureHUD::Model(int index) const {
  // Gives null for -1, an index out of range or an empty pool entry. Callers rely on this and pass
  // role and slot indices unchecked.
  xEnt* e = Object(index);
  return e ? e->jqModel.data : nullptr;
}

// An object is free when it has a model, its entity is hidden, its alpha is near zero and no role
// holds it. Models still fading out are kept off by their alpha.
int zGestureHUD::FindUnusedObject() const {
  for (int i = 0; i < kPoolSize; ++i) {
    const World::xJQModel* m = Model(i);
    if (!m || xEntIsVisible(objects[i]) || !NearZero(m->GetColorMulAlpha())) continue;
    // A role just taken still has alpha 0 until the end of ShowHUDElement. Without this test
    // outline, fill and glow would all be given the same object.
    if (i == outlineObjectUsed || i == fillObjectUsed || i == glowObjectUsed || i == orientationBarObjectUsed) continue;
    return i;
  }
  return -1;
}

int zGestureHUD::FindUnusedFadeOutIndex() const {
  for (int k = 0; k < kFadeOutSlots; ++k)
    if (fadeOutObjectUsed[k] == -1) return k;
  return -1;
}

s8 zGestureHUD::TakeObject() {
  const int i = FindUnusedObject();
  if (i >= 0 && objects[i]) return static_cast<s8>(i);
  // Object 0 stands in; without it the role has no object.
  if (World::xJQModel* m = Model(0)) {
    m->SetColorMulAlpha(0.0f);
    m->Hide();
    return 0;
  }
  return -1;
}

// The model is looked up by the hash of its name. When the name is empty or the lookup fails, the
// object keeps the model it had.
void zGestureHUD::SwapRenderModel(int index, int kind) {
  xEnt* e = Object(index);
  if (!e || !asset) return;
  // The longest name, "GestureHUD_CurvedVertical_TooFastGlow", has 37 characters and fits.
  char name[64];
  ModelName(asset->HUDModelType, kind, name, sizeof name);
  if (!name[0]) return;
  if (const World::ModelInstanceAsset* model = xUIDMgrFindModelInstanceAsset(xStrHash(name)))
    e->jqModel.SwapRenderModel(*model);
}

// Besides placing the model this also shows it, so calling it on a hidden object brings that
// object back. With camera-relative placement it has to be repeated each frame to follow the
// camera. If there is no camera, the old matrix stays.
void zGestureHUD::SetObjectOrientationAndPosition(int playerIndex, int index, float yOffset) {
  World::xJQModel* m = Model(index);
  if (!m || !asset) return;
  if (asset->HUDLocation.type == Vuva::eHUDLoc_Custom) {
    zNetPlayer* player = zPlayerAt(playerIndex);
    // A missing player or a negative viewport index falls back to viewport 0.
    const int viewport = player ? player->viewportIndex : 0;
    if (const zCam* cam = zViewportGetCamera(viewport < 0 ? 0 : viewport)) {
      const xMat4x3& c = cam->mat;
      float pitch = asset->SouthpawParams.PitchOffset;
      // Facing the camera takes a quarter turn off the pitch: an offset of 15 degrees becomes -75.
      if (asset->IsCameraFacing) pitch -= 90.0f;
      // Starts from the camera's axes and multiplies in yaw, pitch and roll, in that order;
      // another order gives another orientation. The product is written over its own first
      // operand, so xMat3x3Mul has to allow that.
      xMat3x3 rot = c;
      xMat3x3 turn;
      xMat3x3RotY(&turn, asset->YawOffset * xDEG2RAD);
      xMat3x3Mul(&rot, &rot, &turn);
      xMat3x3RotX(&turn, pitch * xDEG2RAD);
      xMat3x3Mul(&rot, &rot, &turn);
      xMat3x3RotZ(&turn, asset->RollOffset * xDEG2RAD);
      xMat3x3Mul(&rot, &rot, &turn);
      static_cast<xMat3x3&>(m->Mat) = rot;
      const Vuva::uHUDLocation& at = asset->HUDLocation;
      // Offsets run along the camera's own axes. The left axis is subtracted, so a positive
      // HUDLocX moves the prompt away from the camera's left. The yOffset added next is along
      // world y instead.
      m->Mat.pos = c.pos - c.left * at.HUDLocX() + c.up * at.HUDLocY() + c.at * at.HUDLocZ();
      m->Mat.pos.y += yOffset;
    }
  } else {
    m->Mat = matFor3DSpace;
  }
  m->Show();
}

void zGestureHUD::SetAlpha(int index, float alpha) {
  if (World::xJQModel* m = Model(index)) m->SetColorMulAlpha(alpha);
}

// Passes the current alpha back in, so a colour change does not disturb a fade in progress.
void zGestureHUD::SetColor(int index, float r, float g, float b) {
  if (World::xJQModel* m = Model(index)) m->SetColorMultiplier(r, g, b, m->GetColorMulAlpha());
}

void zGestureHUD::SetScale(int index, float factor) {
  if (World::xJQModel* m = Model(index); m && asset)
    m->Scale = {asset->ScaleModifier[0] * factor, asset->ScaleModifier[1] * factor, asset->ScaleModifier[2] * factor};
}

void zGestureHUD::SetFillUVScroll(float u, float v) { fillUVScroll = {u, v}; }

// Alpha 0 and a hidden entity are both needed before FindUnusedObject will hand the object out
// again. An index of -1 does nothing.
void zGestureHUD::Vanish(int index, bool hideEntity) {
  World::xJQModel* m = Model(index);
  if (m) {
    m->SetColorMulAlpha(0.0f);
    m->Hide();
  }
  if (hideEntity && Object(index)) xEntHide(objects[index]);
}

// Jumps a running transition to its end state, so that a lost or found result survives when the
// blend is cut short.
void zGestureHUD::SettleTracking() {
  if (playerTrackingState == eTracking_Found_Transition) playerTrackingState = eTracking_Found_Idle;
  if (playerTrackingState == eTracking_Lost_Transition) playerTrackingState = eTracking_Lost_Idle;
}

// Ends the flash and any tracking blend, then sets the colour the model fades out in: orange for
// failure, blue for a faith-based success, green for other successes.
void zGestureHUD::SetModelColorBeforeFade(int index, bool success) {
  if (!Model(index)) return;
  tooFastGesturePerformed = false;
  SettleTracking();
  playerTrackingTimer = 0.0f;
  if (!success) SetColorOrange(index);
  else if (isFaithBased) SetColorBlue(index);
  else SetColorGreen(index);
}

// A sound object that is not in the scene is skipped silently.
void zGestureHUD::PlaySound(const char* name) {
  xBase* sound = zSceneFindObject(name);
  if (!sound) return;
  zEntEvent(sound, sound->baseType == kSoundObjectRunType ? eEvent_Run : kEventPlaySound);
}

// --- Showing and hiding -----------------------------------------------------------------------------

void zGestureHUD::ShowHUDElement(int playerIndex, float MMAFadeOutTime, bool skipFade, bool failIfAlreadyShowing,
                                 float UTMAnimDuration, bool faithBased, bool skipFadeInDelay) {
  // A bad player index or a missing asset leaves everything as it was, including the exercise
  // manager's notice.
  if (!PlayerInRange(playerIndex) || !asset) return;
  GetEPM()->GestureHudElementShown();
  prevHoldPerc = 0.0f;
  percTimeLeft = 1.0f;
  isFaithBased = faithBased;
  float delay = 0.0f;
  // With an animation length the wait is that length less FadeInDelay: 2.0 s and 0.5 s give 1.5 s,
  // never below zero. Without one the wait is FadeInTime.
  if (!skipFadeInDelay)
    delay = NearZero(UTMAnimDuration) ? static_cast<float>(asset->FadeInTime)
                                      : std::max(0.0f, UTMAnimDuration - asset->FadeInDelay);
  // Has to come before any TakeObject call: it moves the old objects to the fade-out slots and
  // sets the roles to -1, so that old and new prompt can overlap.
  if (fillObjectUsed >= 0) HideHUDElement(playerIndex, false, false, failIfAlreadyShowing);
  bool newOutline = false;
  if (outlineObjectUsed < 0) {
    outlineObjectUsed = TakeObject();
    newOutline = true;
  }
  fillObjectUsed = TakeObject();
  glowObjectUsed = TakeObject();
  if (newOutline) {
    SwapRenderModel(outlineObjectUsed, eModel_Outline);
    SetObjectOrientationAndPosition(playerIndex, outlineObjectUsed, 0.0f);
  }
  SwapRenderModel(fillObjectUsed, eModel_Fill);
  SwapRenderModel(glowObjectUsed, eModel_Glow);
  SetObjectOrientationAndPosition(playerIndex, fillObjectUsed, 0.0f);
  SetObjectOrientationAndPosition(playerIndex, glowObjectUsed, 0.0f);
  for (int role : {outlineObjectUsed, fillObjectUsed, glowObjectUsed}) SetScale(role, 1.4f);
  tooFastGesturePerformed = false;
  tooFastTimer = 0.0f;
  playerTrackingTimer = 0.0f;
  // The starting state matches the starting colour: lost goes with blue, found with green.
  playerTrackingState = faithBased ? eTracking_Lost_Idle : eTracking_Found_Idle;
  for (int role : {fillObjectUsed, glowObjectUsed}) faithBased ? SetColorBlue(role) : SetColorGreen(role);
  if (!skipFade) {
    curState = eState_FadeIn;
    fadeInDelayTimer = delay;
    visibleTimer = asset->FadeInTime;
    // The alpha ramp outlasts visibleTimer by 0.1 s. With a FadeInTime of 0.4 the state turns
    // visible after 0.4 s, when the fill's ramp is at 0.4 / 0.5 = 0.8. The extra time also keeps
    // the divisor in Update above zero.
    fadeInTimer = totalFadeInTime = UVScrollTimer = totalUVScrollTime = asset->FadeInTime + 0.1f;
    if (newOutline) SetAlpha(outlineObjectUsed, 0.01f);
    // Nearly invisible but above kEpsilon, so the pool search and the slot clean-up in
    // HideHUDElement still see the object as in use.
    SetAlpha(fillObjectUsed, 0.01f);
    SetAlpha(glowObjectUsed, 0.01f);
    SetFillUVScroll(0.0f, 0.75f);
  } else {
    curState = eState_Visible;
    if (newOutline) SetAlpha(outlineObjectUsed, 1.0f);
    SetAlpha(fillObjectUsed, 1.0f);
    SetAlpha(glowObjectUsed, 0.01f);
    SetFillUVScroll(0.0f, 0.0f);
  }
  failedByTimeout = false;
  // Zero or a negative value means no time limit; percTimeLeft then stays at 1. The countdown
  // starts once the fade-in state has ended.
  gestureTimeoutTimer = gestureFullTime = MMAFadeOutTime;
}

// Does nothing unless the prompt is visible or fading in, so a second call is harmless. An
// ordinary hide only recolours the models and hands them over; Update does the fading. If both
// colours are asked for, green wins, and with neither the models fade in their present colour.
void zGestureHUD::HideHUDElement(int, bool immediately, bool turnGreen, bool turnRed) {
  if (curState != eState_Visible && curState != eState_FadeIn) return;
  tooFastGesturePerformed = false;
  SettleTracking();
  // A fade needs all three main objects; if one is missing, the rest are removed at once.
  if (!Object(outlineObjectUsed) || !Object(fillObjectUsed) || !Object(glowObjectUsed)) immediately = true;
  if (immediately) {
    for (int role : {outlineObjectUsed, fillObjectUsed, glowObjectUsed, orientationBarObjectUsed}) Vanish(role, true);
    // An immediate hide also ends the fades of earlier prompts.
    for (s8& slot : fadeOutObjectUsed) {
      Vanish(slot, true);
      slot = -1;
    }
  } else {
    // The glow may still carry the too-fast model from GesturePerformedNotReady, so the normal one
    // is put back before the fade.
    SwapRenderModel(glowObjectUsed, eModel_Glow);
    s8 slotOf[4] = {-1, -1, -1, -1};
    const s8 roles[4] = {outlineObjectUsed, fillObjectUsed, glowObjectUsed, orientationBarObjectUsed};
    for (int r = 0; r < 4; ++r) {
      if (roles[r] < 0) continue;
      int k = FindUnusedFadeOutIndex();
      // Seven slots hold two prompts of three models with one to spare. If a third is hidden while
      // both still fade, its outline takes slot 6, and its fill and glow take over slots 1 and 2,
      // whose old models are blanked first.
      if (k < 0) {
        k = r;  // slots 0 to 3 are taken over in role order
        if (World::xJQModel* m = Model(fadeOutObjectUsed[k])) {
          m->SetColorMulAlpha(0.0f);
          m->Hide();
        }
      }
      fadeOutObjectUsed[k] = roles[r];
      slotOf[r] = static_cast<s8>(k);
    }
    if (turnGreen) {
      // Full alpha first, so the result fades from full strength even if the prompt was still
      // fading in. A faith-based glow keeps its alpha.
      SetAlpha(outlineObjectUsed, 1.0f);
      SetAlpha(fillObjectUsed, 1.0f);
      if (!isFaithBased) SetAlpha(glowObjectUsed, 1.0f);
      SetModelColorBeforeFade(fillObjectUsed, true);
      SetModelColorBeforeFade(glowObjectUsed, true);
      // A success ends the run of failures. The red branch does not count one; the timeout in
      // Update does that itself.
      UpdateFailCounter(false);
      PlaySound(kSuccessSound);
    } else if (turnRed) {
      SwapRenderModel(glowObjectUsed, eModel_FailGlow);
      SetObjectOrientationAndPosition(0, glowObjectUsed, 0.0f);
      for (int role : {outlineObjectUsed, fillObjectUsed, glowObjectUsed}) SetAlpha(role, 1.0f);
      SetModelColorBeforeFade(fillObjectUsed, false);
      SetModelColorBeforeFade(glowObjectUsed, false);
      PlaySound(kFailedSound);
    }
    // Frees the slots of models that are already invisible, as there is nothing to fade. The loop
    // covers the three main roles, which are sure to have a slot here; slotOf[3] stays -1 when no
    // orientation bar was in use.
    for (int r = 0; r < 3; ++r) {
      const s8 k = slotOf[r];
      const int i = fadeOutObjectUsed[k];
      if (Model(i) && !xEntIsVisible(objects[i]) && NearZero(Model(i)->GetColorMulAlpha())) fadeOutObjectUsed[k] = -1;
    }
  }
  if (UsesHoldTimer() && isShowingHoldHUD) HideHoldTimer();
  curState = eState_Invisible;
  // From here the slots alone keep track of the fading models, and the next ShowHUDElement takes
  // new objects.
  outlineObjectUsed = fillObjectUsed = glowObjectUsed = orientationBarObjectUsed = -1;
}

// Accepts a gesture during the last fifth of the fade-in. With a FadeInTime of 0.5 that is once
// visibleTimer is down to 0.1, about 0.4 s after the delay has ended.
bool zGestureHUD::IsReadyForGesture() const {
  if (curState == eState_Visible) return true;
  return curState == eState_FadeIn && asset && visibleTimer <= 0.2f * asset->FadeInTime && fadeInDelayTimer <= 0.0f;
}

bool zGestureHUD::IsFadingInOrReady() const {
  return curState == eState_Visible || (curState == eState_FadeIn && fadeInDelayTimer <= 0.0f);
}

// Starts the flash, or restarts it if one is running. Tracking is settled first because Update
// runs either the flash or a tracking blend, and the flash needs a final state to pick the colour
// it returns to.
void zGestureHUD::GesturePerformedNotReady(int playerIndex) {
  if (!PlayerInRange(playerIndex)) return;
  tooFastGesturePerformed = true;
  tooFastTimer = 0.0f;
  SettleTracking();
  playerTrackingTimer = 0.0f;
  if (Object(fillObjectUsed)) SetColorOrange(fillObjectUsed);
  if (Object(glowObjectUsed)) {
    SwapRenderModel(glowObjectUsed, eModel_TooFastGlow);
    SetAlpha(glowObjectUsed, 1.0f);
    SetColorOrange(glowObjectUsed);
  }
  PlaySound(kTooFastSound);
}

void zGestureHUD::UpdateFailCounter(bool isFail) {
  zHudBase* hud = Hud::Get();
  const zExercise* exercise = GetEPM()->currentExercise;
  // Without a HUD or a current exercise the counter stays unchanged.
  if (!hud || !exercise) return;
  if (isFail) {
    // The equality test sends the event once per run of failures: with HelpBoxReps at 3 the third
    // failure shows the box and the fourth sends nothing. A success restarts the count.
    if (++failCounter == exercise->asset->HelpBoxReps) zEntEvent(hud, zHudJORVEvents::ShowHelpBox);
  } else {
    failCounter = 0;
    zEntEvent(hud, zHudJORVEvents::HideHelpBox);
  }
}

bool zGestureHUD::UsesHoldTimer() const { return asset && asset->HasHUDTimer.type == Vuva::eHUDTimer_HasTimer; }

// --- The frame --------------------------------------------------------------------------------------

void zGestureHUD::Update(float dt) {
  const bool haveFill = Object(fillObjectUsed) != nullptr;
  // 1. Fade-in.
  if (Object(outlineObjectUsed) && haveFill) {
    // The frame that uses up the delay only counts it down; the ramps start on the following
    // frame.
    if (fadeInDelayTimer > 0.0f) {
      fadeInDelayTimer -= dt;
    } else {
      if (fadeInTimer > 0.0f) {
        fadeInTimer -= dt;
        // Elapsed share of the ramp: a total of 0.5 with 0.3 left gives alpha 0.4.
        const float a = std::clamp((totalFadeInTime - fadeInTimer) / totalFadeInTime, 0.0f, 1.0f);
        SetAlpha(fillObjectUsed, a);
        SetAlpha(outlineObjectUsed, a);
      }
      if (UVScrollTimer > 0.0f) {
        UVScrollTimer -= dt;
        const float s = std::clamp((totalUVScrollTime - UVScrollTimer) / totalUVScrollTime, 0.0f, 1.0f);
        // Scrolls from 0.75 down to 0 as the ramp runs; halfway through it is 0.375.
        SetFillUVScroll(0.0f, std::clamp(0.75f * (1.0f - s), 0.0f, 1.0f));
      }
      if (visibleTimer > 0.0f) {
        visibleTimer -= dt;
        if (visibleTimer <= 0.0f) {
          curState = eState_Visible;
          // Leaves the colour alone during a flash, which sets its own. A prompt that is not
          // faith-based and is in a tracking transition matches neither branch below and is
          // coloured by step 2.
          if (!tooFastGesturePerformed) {
            for (int role : {fillObjectUsed, glowObjectUsed}) {
              if (!isFaithBased && playerTrackingState == eTracking_Found_Idle) SetColorGreen(role);
              else if (isFaithBased || playerTrackingState == eTracking_Lost_Idle) SetColorBlue(role);
            }
          }
          SetAlpha(outlineObjectUsed, 1.0f);
          PlaySound(kReadySound);
        }
      }
    }
  }
  // 2. The too-early flash, else a tracking transition.
  const bool allRoles = Object(outlineObjectUsed) && haveFill && Object(glowObjectUsed);
  if (tooFastGesturePerformed) {
    if (!allRoles) {
      tooFastGesturePerformed = false;
    } else {
      // Capped at kFlashTime so that f ends at exactly 1 and the last frame lands on the final
      // colour.
      const float t = std::min(tooFastTimer + dt, kFlashTime);
      tooFastTimer = t;
      if (t >= kFlashHalf) {
        const float f = (t - kFlashHalf) / kFlashHalf;
        const bool found =
            playerTrackingState == eTracking_Found_Idle || playerTrackingState == eTracking_Found_Transition;
        // Both blends start at orange (1, 0.7, 0). Found ends at green (0.25, 1, 0.25), lost at
        // blue (0.25, 0.25, 1). At t = 0.375 f is 0.5 and the found colour is (0.625, 0.85,
        // 0.125). These constants have to agree with SetColorGreen, SetColorBlue and
        // SetColorOrange.
        for (int role : {fillObjectUsed, glowObjectUsed}) {
          if (found) SetColor(role, 1.0f - 0.75f * f, 0.7f + 0.3f * f, 0.25f * f);
          else SetColor(role, 1.0f - 0.75f * f, 0.7f - 0.45f * f, f);
        }
        // The glow sinks back to its resting 0.01 rather than 0, so its object still counts as in
        // use.
        SetAlpha(glowObjectUsed, std::max(1.0f - f, 0.01f));
      }
      if (t >= kFlashTime) {
        tooFastGesturePerformed = false;
        tooFastTimer = 0.0f;
      }
    }
  } else if (playerTrackingState == eTracking_Lost_Transition || playerTrackingState == eTracking_Found_Transition) {
    if (!allRoles) {
      SettleTracking();
      playerTrackingTimer = 0.0f;
    } else {
      const float t = std::min(playerTrackingTimer + dt, kTrackingTime);
      playerTrackingTimer = t;
      const float f = t / kTrackingTime;
      // Lost runs from green to blue and found from blue to green, with red fixed at 0.25 because
      // both colours share it.
      for (int role : {fillObjectUsed, glowObjectUsed}) {
        if (playerTrackingState == eTracking_Lost_Transition) SetColor(role, 0.25f, 1.0f - 0.75f * f, 0.25f + 0.75f * f);
        else SetColor(role, 0.25f, 0.25f + 0.75f * f, 1.0f - 0.75f * f);
      }
      if (t >= kTrackingTime) {
        SettleTracking();
        playerTrackingTimer = 0.0f;
      }
    }
  }
  // 3. The gesture's time.
  if (curState != eState_FadeIn && gestureFullTime > 0.0f && haveFill) {
    gestureTimeoutTimer -= dt;
    if (gestureTimeoutTimer <= 0.0f) {
      gestureTimeoutTimer = 0.0f;
      HideHUDElement(0, false, false, true);
      // Stays set until the next ShowHUDElement, Reset or ClearFailedByTimeout, so callers can
      // still ask after the prompt has gone.
      failedByTimeout = true;
      UpdateFailCounter(true);
      PlaySound(kFailedSound);
    }
    percTimeLeft = gestureTimeoutTimer / gestureFullTime;
  }
  // 4. Fade-out.
  for (s8& slot : fadeOutObjectUsed) {
    World::xJQModel* m = Model(slot);
    if (!m) continue;
    // Lowers each model from whatever alpha it had, so a dim glow is gone sooner than the fill.
    const float a = std::clamp(m->GetColorMulAlpha() - fadeOutSpeed * dt, 0.0f, 1.0f);
    m->SetColorMulAlpha(a);
    // Hidden with alpha near zero, the object is free for FindUnusedObject again, and its slot is
    // released with it.
    if (NearZero(a)) {
      xEntHide(objects[slot]);
      m->Hide();
      slot = -1;
    } else {
      SetObjectOrientationAndPosition(0, slot, kFadeOutLift);
    }
  }
  // 5. Placement.
  if (curState != eState_Invisible) {
    for (int role : {outlineObjectUsed, fillObjectUsed, glowObjectUsed, orientationBarObjectUsed})
      SetObjectOrientationAndPosition(0, role, 0.0f);
    for (s8 slot : fadeOutObjectUsed) SetObjectOrientationAndPosition(0, slot, kFadeOutLift);
  }
}

// --- The hold timer ---------------------------------------------------------------------------------

zScaleform* zGestureHUD::HoldMovie() {
  // Searched for on each call until it is found, then kept; Reset does not clear it, so the movie
  // object has to outlive its use here.
  if (!HoldHUDScaleformPlayer) HoldHUDScaleformPlayer = dynamic_cast<zScaleform*>(zSceneFindObject(kHoldMovieName));
  return HoldHUDScaleformPlayer;
}

// Does nothing without the movie, so the hold logic runs the same whether or not the scene has
// one. The arguments live only until the call returns.
void zGestureHUD::HoldCall(const char* function, std::initializer_list<double> numbers) {
  zScaleform* movie = HoldMovie();
  if (!movie) return;
  std::vector<GFxValue> args(numbers.begin(), numbers.end());
  Scaleform::SFWrap_InvokeASFunc(movie, function, static_cast<unsigned>(args.size()), args.empty() ? nullptr : args.data());
}

void zGestureHUD::ShowHoldTimer() {
  isShowingHoldHUD = true;
  HoldCall("ShowHoldTimer");
}

void zGestureHUD::HideHoldTimer() {
  isShowingHoldHUD = false;
  HoldCall("HideHoldTimer");
}

// The clock is sent on each call, the seconds only when the number changes and the colour only
// when it flips.
void zGestureHUD::UpdateHoldTimer(float holdPercentage, int secondsLeft, int prevSecondsLeft, bool green,
                                  bool wasGreen) {
  HoldCall("HoldTimerUpdateClock", {holdPercentage});
  if (secondsLeft != prevSecondsLeft) HoldCall("HoldTimerUpdateTimer", {static_cast<double>(secondsLeft)});
  if (green && !wasGreen) HoldCall("HoldTimerSetGreen");
  else if (wasGreen && !green) HoldCall("HoldTimerSetRed");
}

xVec2 zGestureHUD::HoldPosition() const {
  if (!UsesHoldTimer()) return {0.0f, 0.0f};
  const Vuva::HUDTimerParams& t = asset->HasHUDTimer.TimerParams;
  const bool wide = zViewportIsWidescreen();
  if (GetEPM()->IsInExercise())
    return wide ? xVec2{t.TimerLocXExerciseWide, t.TimerLocYExerciseWide} : xVec2{t.TimerLocXExercise, t.TimerLocYExercise};
  return wide ? xVec2{t.TimerLocXTutorialWide, t.TimerLocYTutorialWide} : xVec2{t.TimerLocXTutorial, t.TimerLocYTutorial};
}

// Meant to be called repeatedly as the hold goes on. Returns true only on the call that starts the
// display, and false without a hold timer or before the prompt is ready.
bool zGestureHUD::SetOrientationHold(int playerIdx, float holdTimeRemaining, float holdPercent) {
  if (!UsesHoldTimer() || !IsReadyForGesture()) return false;
  // Rounded up, so 2.3 s shows as 3 and 0 appears only when no time is left.
  int seconds = static_cast<int>(std::ceil(holdTimeRemaining));
  bool started = false;
  // A hold starts when the percentage leaves zero. ShowHUDElement and Reset set prevHoldPerc to 0,
  // so each new prompt can start one.
  if (!isShowingHoldHUD && NearZero(prevHoldPerc) && !NearZero(holdPercent)) {
    orientationBarObjectUsed = TakeObject();
    SwapRenderModel(orientationBarObjectUsed, eModel_OrientationBar);
    SetObjectOrientationAndPosition(playerIdx, orientationBarObjectUsed, 0.0f);
    SetScale(orientationBarObjectUsed, 1.0f);
    SetColorGreen(orientationBarObjectUsed);
    SetAlpha(orientationBarObjectUsed, 1.0f);
    const Vuva::HUDTimerParams& t = asset->HasHUDTimer.TimerParams;
    HoldCall(t.IsVertical ? "HoldTimerSetVertical" : "HoldTimerSetHorizontal");
    const float scale = GetEPM()->IsInExercise() ? t.TimerScaleExercise : t.TimerScaleTutorial;
    // The movie gets a whole percentage: a scale of 1.25 is sent as 125, and a negative one as 0.
    HoldCall("HoldTimerSetScale", {static_cast<double>(static_cast<int>(100.0f * std::max(scale, 0.0f)))});
    const xVec2 at = HoldPosition();
    HoldCall("HoldTimerSetPosition", {std::clamp(at.x, 0.0f, 1.0f), std::clamp(at.y, 0.0f, 1.0f)});
    ShowHoldTimer();
    // Marks that there is no earlier number, so the first update sends the seconds and skips the
    // check for a rising count.
    prevHoldTimeRemaining = -1;
    SetColorGreen(orientationBarObjectUsed);
    HoldCall("HoldTimerSetGreen");
    started = true;
  }
  float p = holdPercent;
  if (isShowingHoldHUD) {
    p = std::clamp(holdPercent, 0.0f, 1.0f);
    const float moved = prevHoldPerc - p;
    // Green while the percentage is changing by more than a 0.00001 part of itself, or is full.
    // Going from 0.40 to 0.45 is green; a second 0.45 is not and turns the bar orange; a steady
    // 1.0 stays green.
    const bool green = moved * moved > 1e-10f * p * p || (p - 1.0f) * (p - 1.0f) <= 1e-10f;
    if (green && !wasHoldHUDGreen) SetColorGreen(orientationBarObjectUsed);
    else if (!green && wasHoldHUDGreen) SetColorOrange(orientationBarObjectUsed);
    // The countdown is not allowed to rise: if 1 was stored and the time now rounds to 3, 0 is
    // shown.
    if (prevHoldTimeRemaining != -1 && seconds > prevHoldTimeRemaining) seconds = 0;
    UpdateHoldTimer(p, seconds, prevHoldTimeRemaining, green, wasHoldHUDGreen);
    wasHoldHUDGreen = green;
  }
  prevHoldPerc = p;
  // Stores the rounded time itself, not a forced 0. In that example 3 is kept, so a repeated 3
  // sends nothing and the 0 stays until the count drops to 2.
  prevHoldTimeRemaining = static_cast<int>(std::ceil(holdTimeRemaining));
  return started;
}

zGestureHUD* zGestureHUDFrom(xBase* object) { return dynamic_cast<zGestureHUD*>(object); }

namespace zGesturePrompt {

// The cast gives null for a null object as well, so that too answers as ready.
bool IsReady(xBase* o) { return !zGestureHUDFrom(o) || zGestureHUDFrom(o)->IsReadyForGesture(); }

void Show(xBase* o, int player, const zGesturePromptShow& how) {
  if (zGestureHUD* p = zGestureHUDFrom(o))
    p->ShowHUDElement(player, how.fadeOutTime, how.skipFade, how.failIfAlreadyShowing, how.animDuration,
                      how.faithBased, how.skipFadeInDelay);
}

void Hide(xBase* o, int player, bool turnGreen, bool turnRed) {
  if (zGestureHUD* p = zGestureHUDFrom(o)) p->HideHUDElement(player, false, turnGreen, turnRed);
}

void HideNow(xBase* o, int player) {
  if (zGestureHUD* p = zGestureHUDFrom(o)) p->HideHUDElement(player, true, false, false);
}

void NotReady(xBase* o, int player) {
  if (zGestureHUD* p = zGestureHUDFrom(o)) p->GesturePerformedNotReady(player);
}

// Drops the result that tells whether the hold display has just started.
void SetOrientationHold(xBase* o, int player, float holdTimeRemaining, float holdPercent) {
  if (zGestureHUD* p = zGestureHUDFrom(o)) p->SetOrientationHold(player, holdTimeRemaining, holdPercent);
}

bool IsFadingInOrReady(xBase* o) { return !zGestureHUDFrom(o) || zGestureHUDFrom(o)->IsFadingInOrReady(); }

bool FailedByTimeout(xBase* o) { return zGestureHUDFrom(o) && zGestureHUDFrom(o)->failedByTimeout; }

void ClearFailedByTimeout(xBase* o) {
  if (zGestureHUD* p = zGestureHUDFrom(o)) p->failedByTimeout = false;
}

// Also 1 for a prompt shown without a time limit, as Update then leaves the value alone.
float TimeLeft(xBase* o) { return zGestureHUDFrom(o) ? zGestureHUDFrom(o)->percTimeLeft : 1.0f; }

// On false, seconds is left as the caller set it.
bool FadeIn(xBase* o, float& seconds) {
  const zGestureHUD* p = zGestureHUDFrom(o);
  if (!p || !p->asset) return false;
  seconds = p->asset->FadeInTime + p->asset->FadeInDelay;
  return true;
}

}  // namespace zGesturePrompt
