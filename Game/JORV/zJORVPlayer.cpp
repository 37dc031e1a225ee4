/*
 * Implements the workout's player in two layers over zNetCommonPlayer. zJORVPlayer sets hit points
 * and sweat, binds pads to ports, turns stick input into a camera-relative direction and answers
 * events for model parts, animations and the AI blackboard. zExercisePlayer adds a body hidden on
 * reset, a behaviour-tree update for human players and its own set of actions. Animation events
 * reach an action through the action manager, so InitActions has to fill it first; blackboard
 * events write into the same playerAI whose tree the begin-update runs.
 */
#include "Game/JORV/zJORVPlayer.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Game/AI/zBlackboard.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/zJORVPlayerActions.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr u32 kSceneACST = 0x41435354;  // 'ACST'
constexpr float kACSTSweat = 0.7f;

float Length(const xVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// v on the ground plane, normalised; fallback when it has no length there.
xVec3 Flattened(xVec3 v, const xVec3& fallback) {
  v.y = 0.0f;
  const float l = Length(v);
  // The length test avoids dividing by zero for a vertical vector. For example (3, 5, 4) drops to
  // (3, 0, 4), length 5, and gives (0.6, 0, 0.8).
  return l > 0.0f ? v / l : fallback;
}

// The play-animation action of a player's manager, null when its id holds
// none.
zJORVPlayerPlayAnim* PlayAnimOf(const zPlayerActionManager& m) {
  return dynamic_cast<zJORVPlayerPlayAnim*>(m.Get(zJORVPlayer::kActionPlayAnim));
}

}  // namespace

// --- Set-up ------------------------------------------------------------------------------------

void zJORVPlayer::Init(const Vuva::xEntAsset* a) {
  zNetCommonPlayer::Init(a);
  if (combat) {
    // The template's hit points win over the combat component's own maximum; either way the player
    // starts with current equal to maximum.
    const float hp = m_playerTemplate ? m_playerTemplate->combatParams.hitPoints : combat->maximumHitPoints;
    combat->maximumHitPoints = hp;
    combat->currentHitPoints = hp;
  }
  secondInput = nullptr;
  const bool acst = globals.sceneCur && globals.sceneCur->sceneID == kSceneACST;
  SetSweatLevel(acst ? kACSTSweat : 0.0f);
}

void zJORVPlayer::Reset() {
  zNetCommonPlayer::Reset();
  // Forgets the animation set asked for by kSwapAnimSetEvent.
  swapAnimSetID = 0;
}

// This offset and the capsule height and radius below come from the player template and are 0
// without one.
float zJORVPlayer::GetCharacterProxyYOffset() const {
  return m_playerTemplate ? m_playerTemplate->GetCapsuleYOffset() : 0.0f;
}

float zJORVPlayer::GetCapsuleHeight() const { return m_playerTemplate ? m_playerTemplate->GetCapsuleHeight() : 0.0f; }

float zJORVPlayer::GetCapsuleRadius() const { return m_playerTemplate ? m_playerTemplate->GetCapsuleRadius() : 0.0f; }

// A scene object registered as "AIOverrideRef" replaces the player's usual behaviour set. The
// lookup is repeated on each call, so the answer follows what is registered at that moment.
u64 zJORVPlayer::GetBehaviorSetID() const {
  const u64 overrideSet = xUIDMgrFindUID(xStrHash("AIOverrideRef"));
  return overrideSet != 0 ? overrideSet : zNetCommonPlayer::GetBehaviorSetID();
}

// Clamps to 0..1, so 1.4 is stored as 1. The level is stored before the model is checked, so it is
// kept even when there is no model to write it to.
void zJORVPlayer::SetSweatLevel(float level) {
  sweatLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
  World::xJQModel* model = jqModel.data;
  if (!model || !model->mModelArt.Valid()) return;
  Graphics::Model& m = model->mModelArt.model;
  for (int r = 0; r < m.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = m.GetRenderable(r);
    // Renderables can have different effects, so the parameter is looked up for each one, and
    // those without it are skipped.
    const Graphics::Effect* fx = rend && rend->geom ? rend->geom->effect : nullptr;
    const u16 h = fx ? fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "sweatParams") : Graphics::kNoParam;
    // Four floats, inside the renderable's block.
    if (h == Graphics::kNoParam || !rend->paramData || h + 16 > fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE))
      continue;
    // Reads the whole vector and changes only its first component, so the other three keep their
    // values.
    Math::Vector4 v = rend->paramData->Get<Math::Vector4>(h);
    v[0] = sweatLevel;
    rend->paramData->Set<Math::Vector4>(h, v);
  }
}

// --- Inputs ------------------------------------------------------------------------------------

namespace {

// The pad at port bound to the player. A pad the player holds already stays
// its own; a pad another player holds (or no pad) is refused with a report
// and the player keeps `keep`.
zPlayerInput* BindPort(zJORVPlayer* player, int port, zPlayerInput* keep, const char* which) {
  zPlayerInputPadMgr& pads = zPlayerInputNS::padManager;
  if (zPlayerInput* in = pads.SetNewPlayerToPort(player, port)) return in;
  // A null from SetNewPlayerToPort does not tell a pad this player already owns from one held by
  // another, so the owner is checked here.
  zPlayerInput* held = pads.Human(port);
  if (held && pads.GetPadOwner(held) == player) return held;
  OSReport("player %d: the pad of port %d is not free for its %s input; the input is unchanged\n",
           player->playerIndex, port, which);
  return keep;
}

}  // namespace

// A negative port means different things for the two inputs: the first is left as it was, the
// second is cleared. So (1, -1) binds port 1 and drops the second input.
void zJORVPlayer::SetPlayerInputPort(int port, int secondPort) {
  if (port >= 0) playerInput = BindPort(this, port, playerInput, "first");
  secondInput = secondPort >= 0 ? BindPort(this, secondPort, secondInput, "second") : nullptr;
}

void zJORVPlayer::GetCameraRelativeInput(float x, float y, xVec3* out) const {
  const zCam* cam = zViewportGetCamera(viewportIndex);
  xVec3 right{1.0f, 0.0f, 0.0f};
  xVec3 at{0.0f, 0.0f, 1.0f};
  if (cam) {
    // The camera stores its left axis, so it is negated to get right. The fallbacks cover an axis
    // that points straight up or down and has no ground direction.
    right = Flattened(-cam->mat.left, {0.0f, 0.0f, 1.0f});
    at = Flattened(cam->mat.at, {1.0f, 0.0f, 0.0f});
  }
  *out = Flattened(right * x + at * y, {0.0f, 0.0f, 0.0f});
}

// --- Control and movement -------------------------------------------------------------------------

void zJORVPlayer::AbsControl(float x, float y, float dt) {
  // Measured separately because the direction d is normalised and no longer carries how far the
  // stick is pushed.
  const float m = playerInput ? playerInput->GetStickMag(0, zPlayerInputNS::PADTYPE_GAME) : 0.0f;
  xVec3 d;
  GetCameraRelativeInput(x, y, &d);
  if (cheatMode)
    CheatControl(m, d, dt);
  else
    NoMoveControl(m, d, dt);
}

// Ignores stick and direction, so outside cheat mode the stick does not steer the player.
void zJORVPlayer::NoMoveControl(float, const xVec3&, float dt) { NoMoveStep(dt); }

void zJORVPlayer::CheatControl(float m, const xVec3& d, float dt) { FlyStep(m, d, dt); }

// Adds velocity times dt to whatever displacement the frame already holds, then sets the flag that
// marks dpos as used. A velocity of 2 over 0.5 seconds adds 1.
void zJORVPlayer::HandleMovement(xScene*, float dt, xEntFrame* f) {
  if (!f) return;
  f->dpos += f->vel * dt;
  f->mode |= kEntFrameDPos;
}

// --- Per frame ---------------------------------------------------------------------------------

void zJORVPlayer::DefaultBeginUpdate(float dt) {
  zNetCommonPlayer::DefaultBeginUpdate(dt);
  // Gestures are recognised for human players only, under their player index.
  if (!IsAI()) zGestureRecognizer::GetInstance()->RecognizeContinuous(dt, playerIndex);
}

// --- Animation ---------------------------------------------------------------------------------

xAnimState* zJORVPlayer::GetAnimationState(u32 id) const {
  // The player's own table takes precedence over the model's, so a state with the same id there
  // hides the model's. Null means neither has it.
  if (playerAnimTable)
    if (xAnimState* s = xAnimTableGetStateByID(playerAnimTable, id)) return s;
  const World::xJQModel* model = jqModel.data;
  const xAnimTable* table = model && model->Anim ? model->Anim->Table : nullptr;
  return table ? xAnimTableGetStateByID(table, id) : nullptr;
}

zJORVPlayerPlayAnim* zJORVPlayer::PlayAnimAction() const { return PlayAnimOf(actionManager); }

// --- Events ------------------------------------------------------------------------------------

void zJORVPlayer::HandleEvent(xBase* from, u32 event, Vuva::EventAny* p) {
  World::xJQModel* model = jqModel.data;
  switch (event) {
    case kShowHideModelPartEvent: {
      if (!p || !model) return;
      const s32 part = p->S32(4);
      // The part number comes from event data, so it is checked against the model before use.
      if (part < 0 || part >= model->GetPartCount()) return;
      // The flag is inverted: 0 shows and any other value hides, here and in the all-parts event.
      if (p->U32(0) == 0)
        model->ShowPart(part);
      else
        model->HidePart(part);
      return;
    }
    case kShowHideAllModelPartsEvent:
      if (!p || !model) return;
      if (p->U32(0) == 0)
        model->ShowAllParts();
      else
        model->HideAllParts();
      return;
    case kRememberPartsVisibilitiesEvent:
      if (p && model) model->rememberPartsVisibilities = p->U8(0) != 0;
      return;
    case kSwapAnimSetEvent:
      // The 64-bit id arrives as two words, high one first: 1 and 2 make 0x0000000100000002.
      if (p) swapAnimSetID = static_cast<u64>(p->U32(0)) << 32 | p->U32(4);
      return;
    case kPlayAnimEvent:
      if (zJORVPlayerPlayAnim* a = PlayAnimAction(); a && p)
        a->PlayAnimWithSpeedMult(p->U32(0), p->Bool(8), p->F32(4), 0, p->F32(12));
      return;
    case kStopAnimEvent:
      if (zJORVPlayerPlayAnim* a = PlayAnimAction()) a->Quit();
      return;
    case kBlackboardWriteEvent: {
      if (!p) return;
      Vuva::BlackboardWritePayload payload;
      static_assert(sizeof payload <= Vuva::EventAny::kCapacity);
      // Copied into a real payload object rather than cast in place, which avoids alignment and
      // aliasing trouble; the assertion above keeps the copy inside the event's capacity.
      std::memcpy(&payload, p->Bytes(), sizeof payload);
      playerAI.blackboard.Write(&payload);
      return;
    }
    default:
      zNetCommonPlayer::HandleEvent(from, event, p);
      return;
  }
}

// --- The exercise player ---------------------------------------------------------------------------

void zExercisePlayer::Init(const Vuva::xEntAsset* a) {
  natalIsMoving = natalIsMovingLimbs = false;
  natalIdleTime = 0.0f;
  zJORVPlayer::Init(a);
}

void zExercisePlayer::Reset() {
  zJORVPlayer::Reset();
  // Hidden after the base reset so nothing done there leaves the player showing. HandleEvent below
  // drops the visibility events that could bring it back.
  HidePlayer();
}

void zExercisePlayer::DefaultBeginUpdate(float dt) {
  // An AI-driven player's tree runs in the common player's begin-update
  // (after its AI buttons are cleared): once a frame either way.
  if (!IsAI()) playerAI.Update(dt);
  // For a human player the tree has already run by now, so it acts before this frame's gesture
  // recognition.
  zJORVPlayer::DefaultBeginUpdate(dt);
}

void zExercisePlayer::HandleEvent(xBase* from, u32 event, Vuva::EventAny* p) {
  if (event == eEvent_Visible || event == eEvent_FastVisible) return;
  zJORVPlayer::HandleEvent(from, event, p);
}

u32 zExercisePlayer::GetBehaviorSetRefHash() const { return xStrHash("ExerciseBehaviorRef"); }

zPlayerCustomization::Preset& zExercisePlayer::GetCustomPreset() { return zPlayerCustomization::GetExercisePreset(); }

void zExercisePlayer::InitActions() {
  // An existing list means the actions are already in place, so a second call adds nothing.
  if (actionManager.actionList) return;
  actionManager.Init(kActionCount);
  actionManager.AddNew<zExercisePlayerIdle>(this);
  // PlayAnimAction casts whatever is held under kActionPlayAnim to zJORVPlayerPlayAnim. An action
  // there of an unrelated type would make the play and stop events do nothing.
  actionManager.AddNew<zExercisePlayerPlayAnim>(this);
  actionManager.AddNew<zJORVPlayerPlayOrientationMatchAnim>(this);
  actionManager.AddNew<zExercisePlayerPlayRateAnim>(this);
}

// Builds the player by placement new in tagged heap memory, so a plain delete does not match it:
// the destructor and the memory release are separate steps. Returns null when the allocation
// fails; the integer argument is ignored.
zNetPlayer* zExercisePlayerCreate(int, World::EntityHandleBase* handle) {
  void* mem = xMemAlloc(Memory::GlobalHeap, sizeof(zExercisePlayer), 0, eMemMgrTag_Player);
  return mem ? new (mem) zExercisePlayer(handle) : nullptr;
}
