/*
 * Applies scene-wide picture settings and runs the timed effects that change them. The plain
 * setters look up the screen view's viewports or the primary graphics scene on each call and pass
 * the values on. Three effects keep state between frames and move only when their update gets a
 * dt: the black-and-white blend, the screen fade with its callback, and the alpha of each entity's
 * transparency helper. Camera blocking takes two steps: a marking pass sets a flag in the helpers,
 * and the helper's next update outside an event uses it up. The environment object sets the
 * default shadow direction once, when it becomes the scene's.
 */
#include "Game/Scene/zSceneVisual.h"

#include "Core/x/xEvent.h"
#include "Core/x/xModel.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zUIServices.h"
#include "Game/World/zDirection.h"
#include "Game/World/zEntSimpleObj.h"
#include "Game/World/zPlatform.h"

#include <algorithm>
#include <utility>

// BlendParams holds the tint in x, y and z and the blend amount in w, which the update moves
// between 0 and 1.
Graphics::BlackAndWhiteBlendSettings zSceneBlackAndWhite = {false, Math::Vector4(0, 0, 0, 0)};

namespace SceneFade {
// May be null: the fade then still runs its timer, states and callback, but starts neither
// animation nor sound fade.
xBase* movie = nullptr;
// Called once when a fade-out ends, and cleared before the call.
void (*fadeOutCB)() = nullptr;
// Seconds since the running fade began, counting up to kFadeSeconds.
float timer = 0.0f;
// Goes Off, FadeDown, Wait (held black), FadeUp and back to Off. Wait has no time limit; it lasts
// until a fade-in or a reset.
eScreenFadeState state = eScreenFadeStateOff;
}  // namespace SceneFade

namespace {

// Shared by the state timer and the sound module's master fade, so that both take the same time.
constexpr float kFadeSeconds = 1.0f;

// Calls fn on every 3-D viewport of the screen view.
template <class Fn>
void ForEach3DViewport(Fn&& fn) {
  Graphics::View* view = Graphics::HackGetScreenView();
  if (!view) return;
  const int n = view->GetViewportCount(Graphics::Viewport::VIEWPORT_3D);
  for (int i = 0; i < n; ++i)
    if (Graphics::Viewport* vp = view->GetViewport(Graphics::Viewport::VIEWPORT_3D, i)) fn(*vp);
}

Graphics::Scene* PrimaryScene() { return World::WorldPrivate::primaryScene; }

// A given viewport takes the settings alone; the primary scene is used only when vp is null.
void ApplyBW(const Graphics::BlackAndWhiteBlendSettings& bw, Graphics::Viewport* vp) {
  if (vp) {
    vp->AmendBW(&bw);
  } else if (Graphics::Scene* scene = PrimaryScene()) {
    scene->AmendGlobalBW(&bw);
  }
}

}  // namespace

// --- The environment object ---------------------------------------------------------------------------

namespace Vuva {

namespace {
using namespace Schema;
// pad is listed too: it fills offsets 25 to 27, between dofEnabled at 24 and dofBlur at 28.
constinit const Field kxEnvAssetFields[] = {
    SCHEMA_EMBED(xEnvAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xEnvAsset, shadowDirection),
    SCHEMA_VALUE(xEnvAsset, dofEnabled),
    SCHEMA_VALUE(xEnvAsset, pad),
    SCHEMA_VALUE(xEnvAsset, dofBlur),
    SCHEMA_VALUE(xEnvAsset, dofNearFocusPoint),
    SCHEMA_VALUE(xEnvAsset, dofNearFocusFalloff),
    SCHEMA_VALUE(xEnvAsset, dofFarFocusPoint),
    SCHEMA_VALUE(xEnvAsset, dofFarFocusFalloff),
    SCHEMA_EMBED(xEnvAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kxEnvAssetRecord = SCHEMA_RECORD(xEnvAsset, "Env", kxEnvAssetFields, 8);
SCHEMA_REGISTER(kxEnvAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xEnvAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* env = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zEnv(handle);
  zEnvInit(env, static_cast<const xEnvAsset*>(asset));
  return env;
}

namespace {
// Constructed during static initialisation, which ties the type id to Create without any call from
// elsewhere.
const Util::RTTID_Registrar gEnvRegistrar(Util::RTTID_Env, nullptr, &xEnvAsset::Create);
}  // namespace

}  // namespace Vuva

// b must be a zEnv, as the cast is unchecked. Each environment keeps its asset, but only the first
// one of the current scene becomes its zen and sets the shadow direction; later ones return before
// that.
void zEnvInit(xBase* b, const Vuva::xEnvAsset* asset) {
  xBaseInit(b, &asset->base);
  auto* env = static_cast<zEnv*>(b);
  env->envAsset = asset;
  zScene* scene = globals.sceneCur;
  if (!scene || scene->zen) return;
  scene->zen = env;
  // Straight down is the default. It stays when the asset names no marker or the marker yields no
  // direction; markerDir is separate so that a failed lookup cannot change dir.
  xVec3 dir = {0.0f, -1.0f, 0.0f};
  const u64 marker = asset->shadowDirection;
  xVec3 markerDir;
  if (marker != 0 && zDirectionGetDirection(zSceneFindObject(marker), markerDir)) dir = markerDir;
  if (Graphics::Scene* graphics = PrimaryScene()) graphics->SetDefaultShadowDir(Math::Vector(dir.x, dir.y, dir.z));
}

// --- The scene's light kit ------------------------------------------------------------------------

World::LightKitSceneEntity* zSceneLightKitScene() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (!mgr) return nullptr;
  const unsigned n = mgr->CountEntityByType(Util::RTTID_LightKitScene);
  // An entity that fails the cast is passed over and the next index tried, so the result is the
  // first one that really is a LightKitSceneEntity.
  for (unsigned i = 0; i < n; ++i)
    if (auto* kits = dynamic_cast<World::LightKitSceneEntity*>(mgr->FindEntityByType(Util::RTTID_LightKitScene, i)))
      return kits;
  return nullptr;
}

void zSceneLightKitApply() {
  Graphics::Scene* scene = PrimaryScene();
  World::LightKitSceneEntity* kits = zSceneLightKitScene();
  if (scene && kits) scene->AmendApplyLightKitScene(kits);
}

void zSceneLightKitUnapply() {
  if (Graphics::Scene* scene = PrimaryScene()) scene->AmendUnapplyLightKitScene();
}

void zSceneLightKitReset() {
  Graphics::Scene* scene = PrimaryScene();
  World::LightKitSceneEntity* kits = zSceneLightKitScene();
  // Both are checked before anything is unapplied, so a missing kit entity leaves the graphics
  // scene as it was.
  if (!scene || !kits) return;
  // The kits are taken off the scene before they change and put back afterwards, so the change
  // never happens while they are applied.
  scene->AmendUnapplyLightKitScene();
  kits->Reset();
  scene->AmendApplyLightKitScene(kits);
}

void zSceneLightKitSet(u64 uid, bool npc, bool player, bool object, bool environment) {
  Graphics::Scene* scene = PrimaryScene();
  World::LightKitSceneEntity* kits = zSceneLightKitScene();
  if (!scene || !kits) return;
  // Same order as in the reset: unapply, change the slots, apply again.
  scene->AmendUnapplyLightKitScene();
  kits->SetNewLightkit(uid, npc, player, object, environment);
  scene->AmendApplyLightKitScene(kits);
}

// --- Depth planes, fog, level of detail --------------------------------------------------------------

void zSceneSetZPlaneParams(float znear, float zfar) {
  ForEach3DViewport([&](Graphics::Viewport& vp) { vp.AmendZPlanes(znear, zfar); });
}

// Distance fog and height fog are set together, so a caller that wants to change one must pass the
// current values of the other as well.
void zSceneSetFogStartEnd(float start, float end, Vuva::FogInterpolationMode mode, float heightStart, float heightEnd,
                          Vuva::FogInterpolationMode heightMode) {
  ForEach3DViewport([&](Graphics::Viewport& vp) {
    vp.AmendFogStartEnd(start, end, mode);
    vp.AmendHeightFogStartEnd(heightStart, heightEnd, heightMode);
  });
}

void zSceneSetFogColor(float red, float green, float blue) {
  ForEach3DViewport([&](Graphics::Viewport& vp) { vp.AmendFogColor(red, green, blue); });
}

void zSceneToggleLOD(bool enable) {
  ForEach3DViewport([&](Graphics::Viewport& vp) { vp.AmendLodEnabled(enable); });
}

// --- The black-and-white switch ----------------------------------------------------------------------------

void zSceneResetBWSwitch(Graphics::BlackAndWhiteBlendSettings& bw, BWSwitchParams& params, Graphics::Viewport* vp) {
  // Only the switch is cleared here; tint and blend amount stay in BlendParams. The parameters
  // return to their defaults, which ends a running switch.
  bw.Enabled = false;
  ApplyBW(bw, vp);
  params = BWSwitchParams{};
}

void zSceneSetBWSwitchParams(Graphics::BlackAndWhiteBlendSettings& bw, BWSwitchParams& params, Graphics::Viewport* vp,
                             float time, bool reversed, Math::Vector3 tint) {
  // Only on from off, or back from on.
  if (bw.Enabled != reversed) return;
  // SwitchTimerTick counts down what is left, while SwitchTime keeps the full length as the
  // divisor for the blend. A request to switch on while already enabled has returned above, so it
  // does not restart the timer.
  params.SwitchTimerTick = params.SwitchTime = time;
  params.SwitchReversed = reversed;
  bw.Enabled = true;
  bw.BlendParams.x = tint.x;
  bw.BlendParams.y = tint.y;
  bw.BlendParams.z = tint.z;
  ApplyBW(bw, vp);
}

void zSceneBWSwitchUpdate(Graphics::BlackAndWhiteBlendSettings& bw, BWSwitchParams& params, Graphics::Viewport* vp,
                          float dt) {
  if (!bw.Enabled) return;
  // With a time of 2 s and steps of 0.5 s the tick goes 1.5, 1.0, 0.5, 0, and w goes 0.25, 0.5,
  // 0.75, 1. Reversed, w goes 0.75, 0.5, 0.25, 0.
  const float tick = params.SwitchTimerTick - dt;
  if (tick < 0.0f) {
    params.SwitchTimerTick = 0.0f;
    // A finished forward switch stays enabled, and later updates go on applying it. A finished
    // reverse switch turns the effect off; that is applied once below, and the next update returns
    // at the top.
    if (params.SwitchReversed) {
      bw.Enabled = false;
      params.SwitchReversed = false;
    }
  } else {
    params.SwitchTimerTick = tick;
    const float time = params.SwitchTime;
    bw.BlendParams.w = params.SwitchReversed ? tick / time : (time - tick) / time;
  }
  ApplyBW(bw, vp);
}

void zSceneResetBWSwitch() { zSceneResetBWSwitch(zSceneBlackAndWhite, globals.bwSwitchParams, nullptr); }

void zSceneSetBWSwitchParams(float time, bool reversed, Math::Vector3 tint) {
  zSceneSetBWSwitchParams(zSceneBlackAndWhite, globals.bwSwitchParams, nullptr, time, reversed, tint);
}

void zSceneBWSwitchUpdate(float dt) { zSceneBWSwitchUpdate(zSceneBlackAndWhite, globals.bwSwitchParams, nullptr, dt); }

// --- The screen fade ------------------------------------------------------------------------------------

void zScreenFadeSetup() {
  using namespace SceneFade;
  movie = zSceneFindObject("ScreenFade_reference");
  fadeOutCB = nullptr;
  if (movie && !zUIMovieIsPlaying(movie)) zUIMoviePlay(movie);
  // The state must be Off before zSceneFadeIn, which returns at once when it finds a fade-in
  // running; a set-up during one would otherwise not restart it.
  state = eScreenFadeStateOff;
  timer = 0.0f;
  zSceneFadeIn();
}

// Starts from any state but FadeUp. Called during a fade-out, it drops the waiting callback
// without calling it.
void zSceneFadeIn() {
  using namespace SceneFade;
  if (state == eScreenFadeStateFadeUp) return;
  if (movie) {
    zUIMovieInvoke(movie, "_root.AnimateOut");
    GlobalGetSoundModule().SetMasterFade(kFadeSeconds, true, false);
  }
  fadeOutCB = nullptr;
  timer = 0.0f;
  state = eScreenFadeStateFadeUp;
}

// Starts a fade from Off or FadeUp. During a running fade-out the timer goes on and only a
// non-null cb replaces the stored one; when the screen is already black, cb is called before this
// returns.
void zSceneFadeOut(void (*cb)(), bool isFadeOutSound) {
  using namespace SceneFade;
  if (state == eScreenFadeStateFadeDown) {
    if (cb) fadeOutCB = cb;
    return;
  }
  if (state == eScreenFadeStateWait) {
    if (cb) cb();
    return;
  }
  if (movie) {
    zUIMovieInvoke(movie, "_root.AnimateIn");
    if (isFadeOutSound) GlobalGetSoundModule().SetMasterFade(kFadeSeconds, false, false);
  }
  fadeOutCB = cb;
  timer = 0.0f;
  state = eScreenFadeStateFadeDown;
}

void zSceneFadeUpdate(float dt) {
  using namespace SceneFade;
  if (state == eScreenFadeStateFadeDown) {
    timer += dt;
    // The fade ends on the first update that reaches the limit: with steps of 0.4 s the timer
    // reads 0.4, 0.8, 1.2 and the third update ends it. The excess is dropped.
    if (timer < kFadeSeconds) return;
    timer = 0.0f;
    state = eScreenFadeStateWait;
    if (void (*cb)() = fadeOutCB) {
      // State, timer and pointer are settled before the call, so the callback may itself call
      // zSceneFadeIn or zSceneFadeOut; nothing after it overwrites what it starts.
      fadeOutCB = nullptr;
      cb();
    }
  } else if (state == eScreenFadeStateFadeUp) {
    timer += dt;
    if (timer < kFadeSeconds) return;
    timer = 0.0f;
    state = eScreenFadeStateOff;
  }
}

bool zSceneIsNotFading() { return SceneFade::state == eScreenFadeStateOff; }

// --- Transparency ------------------------------------------------------------------------------------------

namespace {

// Without an entity or a model nothing is set, yet the helper's own alpha keeps moving.
void SetAlpha(World::xJQEntity* ent, float alpha) {
  if (ent && ent->jqModel.data) ent->jqModel.data->SetColorMulAlpha(alpha);
}

}  // namespace

// Also ends a running event without sending its Collision_Visible_Off. eventStartAlpha is left
// alone, since HandleEvent sets it before Update reads it.
void zTransparentHelper::Reset(World::xJQEntity* ent, bool goTransparent) {
  isGoTransparent = goTransparent;
  collidingWithCamera = false;
  CurrentMulAlpha = 1.0f;
  SetAlpha(ent, 1.0f);
  isHandlingEvent = false;
  eventTargetAlpha = 1.0f;
  eventFadeTime = 0.0f;
  eventDelayTime = 0.0f;
  sendCollisionVisibleOffWhenEventDone = false;
}

// Replaces any event still running, including its request to send at the end. The target outlives
// the event: it is the alpha to which the entity returns after blocking the camera.
void zTransparentHelper::HandleEvent(float targetAlpha, float fadeTime, float delayTime, bool sendOffWhenDone) {
  isHandlingEvent = true;
  eventTargetAlpha = targetAlpha;
  eventFadeTime = fadeTime;
  eventDelayTime = delayTime;
  sendCollisionVisibleOffWhenEventDone = sendOffWhenDone;
  // Taken now and not after the delay; the two are equal, because Update leaves the alpha alone
  // while the delay runs.
  eventStartAlpha = CurrentMulAlpha;
}

// One of three branches runs per call: an event goes before camera blocking, and blocking before
// recovery. A camera mark set during an event stays set until the first update after it.
void zTransparentHelper::Update(float dt, World::xJQEntity* ent) {
  if (isHandlingEvent) {
    if (eventDelayTime > 0.0f) {
      // The update that uses up the delay does not fade yet: with a delay of 0.5 and steps of
      // 0.25, two updates wait and the third fades.
      eventDelayTime -= dt;
      return;
    }
    const float target = eventTargetAlpha;
    // A fade time of 0 reaches the target at once.
    const float a = eventFadeTime > 0.0f ? CurrentMulAlpha + dt * (target - eventStartAlpha) / eventFadeTime : target;
    // The product is zero or negative once the step reaches or passes the target, for fades up and
    // down alike. From 0.25 towards 0 with a step to -0.05 it is -0.25 * 0.05, so the alpha is set
    // to exactly 0 and the event ends.
    if ((target - CurrentMulAlpha) * (target - a) <= 0.0f) {
      CurrentMulAlpha = target;
      // Cleared before the event is sent, so a new HandleEvent made in response stays in force.
      isHandlingEvent = false;
      if (sendCollisionVisibleOffWhenEventDone) zEntEvent(ent, eEvent_Collision_Visible_Off);
    } else {
      CurrentMulAlpha = a;
    }
    SetAlpha(ent, CurrentMulAlpha);
  } else if (collidingWithCamera) {
    // From 1.0 this takes 0.9 s. An alpha that an event has already put below 0.1 is not raised to
    // the floor.
    if (CurrentMulAlpha > 0.1f) {
      CurrentMulAlpha -= dt;
      if (CurrentMulAlpha < 0.1f) CurrentMulAlpha = 0.1f;
      SetAlpha(ent, CurrentMulAlpha);
    }
    // The mark counts for one update; unless it is set again before the next, the entity starts to
    // recover.
    collidingWithCamera = false;
  } else if (CurrentMulAlpha < eventTargetAlpha) {
    CurrentMulAlpha += dt;
    if (CurrentMulAlpha > eventTargetAlpha) CurrentMulAlpha = eventTargetAlpha;
    SetAlpha(ent, CurrentMulAlpha);
  }
}

// --- Objects that block the camera ----------------------------------------------------------------------

namespace {

// Whether the segment from a to b crosses the box (slabs along each axis).
bool SegmentCrossesBox(const Math::Vector& a, const Math::Vector& b, const Graphics::BroadBound& box) {
  const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  const float lo[3] = {box.lower.x, box.lower.y, box.lower.z}, hi[3] = {box.upper.x, box.upper.y, box.upper.z};
  // The part of the segment inside all slabs so far, as fractions of its length. Starting at 0 to
  // 1 keeps out boxes behind a or beyond b.
  float t0 = 0.0f, t1 = 1.0f;
  for (int k = 0; k < 3; ++k) {
    const float d = to[k] - from[k];
    // Parallel to this slab: dividing by d is impossible, so the start must lie within it, edges
    // included.
    if (d == 0.0f) {
      if (from[k] < lo[k] || from[k] > hi[k]) return false;
      continue;
    }
    // Example: x from 0 to 10 with a box from 4 to 6 gives 0.4 to 0.6; y from 0 to 10 with 7 to 8
    // gives 0.7 to 0.8. Then t0 is 0.7 and t1 is 0.6, so the segment misses.
    float u = (lo[k] - from[k]) / d, v = (hi[k] - from[k]) / d;
    // A segment running towards lower values meets the upper face first.
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    if (t0 > t1) return false;
  }
  return true;
}

// Whether a renderable of the entity's model that is in a scene lies across
// the segment.
bool Blocks(const World::xJQEntity* ent, const Math::Vector& eye, const Math::Vector& target) {
  const World::xJQModel* model = ent ? ent->jqModel.data : nullptr;
  if (!model || !model->mModelArt.Valid()) return false;
  const Graphics::Model& m = model->mModelArt.model;
  for (int i = 0; i < m.GetRenderableCount(); ++i) {
    const Graphics::Renderable* r = m.GetRenderable(i);
    // The test uses the world box and not the mesh, so a segment through an empty corner of the
    // box counts as blocked.
    if (r && r->scene && SegmentCrossesBox(eye, target, r->worldBound)) return true;
  }
  return false;
}

// Only sets marks and never clears them, so calls for several cameras add up until the helpers
// update. T needs a TransparentHelper; the cheap flag is tested before the walk over the
// renderables.
template <class T>
void MarkBlockers(zScene* scene, u32 type, const Math::Vector& eye, const Math::Vector& target) {
  for (xBase* o = scene->baseInfo[type].entz.head; o; o = zSceneObjectList::Next(o)) {
    auto* obj = dynamic_cast<T*>(o);
    if (obj && obj->TransparentHelper.isGoTransparent && Blocks(obj, eye, target))
      obj->TransparentHelper.collidingWithCamera = true;
  }
}

}  // namespace

void zSceneMarkCameraBlockers(const Math::Vector& eye, const Math::Vector& target) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  MarkBlockers<zPlatform>(scene, Util::RTTID_Platform, eye, target);
  MarkBlockers<zEntSimpleObj>(scene, Util::RTTID_SimpleObjectJQ, eye, target);
}

// Writes the statics only: nothing is applied to a viewport or scene, and a waiting fade callback
// is dropped uncalled.
void zSceneVisualReset() {
  zSceneBlackAndWhite = {false, Math::Vector4(0, 0, 0, 0)};
  SceneFade::movie = nullptr;
  SceneFade::fadeOutCB = nullptr;
  SceneFade::timer = 0.0f;
  SceneFade::state = eScreenFadeStateOff;
}
