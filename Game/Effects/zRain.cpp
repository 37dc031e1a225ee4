/*
 * Simulates rain as streaks in each viewport's screen space and draws them as quads. The state is
 * shared by the whole module: a zRainControl copies its record into it through Setup and switches
 * it through events, so the control set up last decides the look. Each frame OnSceneUpdate moves
 * the amount and the look towards their targets, places the splash effect, ages and moves the
 * streaks and then draws them with the camera pose that the simulation has just stored.
 * OnSceneEnter must come first, as it resets the state and finds the prototype that drawing needs.
 */
#include "Game/Effects/zRain.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kFloatColorRGBAFields[] = {
    SCHEMA_VALUE(FloatColorRGBA, r),
    SCHEMA_VALUE(FloatColorRGBA, g),
    SCHEMA_VALUE(FloatColorRGBA, b),
    SCHEMA_VALUE(FloatColorRGBA, a),
};
constinit const Record kFloatColorRGBARecord =
    SCHEMA_RECORD(FloatColorRGBA, "FloatColorRGBA", kFloatColorRGBAFields, 4);
constinit const Field kScreenEffectFields[] = {
    SCHEMA_VALUE(_ScreenEffect, speed),
    SCHEMA_VALUE(_ScreenEffect, life),
    SCHEMA_VALUE(_ScreenEffect, length),
    SCHEMA_VALUE(_ScreenEffect, width),
    SCHEMA_EMBED(_ScreenEffect, color, kFloatColorRGBARecord),
    SCHEMA_VALUE(_ScreenEffect, texture),
    SCHEMA_VALUE(_ScreenEffect, minDist),
    SCHEMA_VALUE(_ScreenEffect, maxDist),
    SCHEMA_VALUE(_ScreenEffect, nearFadeRange),
    SCHEMA_VALUE(_ScreenEffect, farFadeRange),
    SCHEMA_VALUE(_ScreenEffect, bottomFadeStart),
    SCHEMA_VALUE(_ScreenEffect, bottomFadeEnd),
};
constinit const Record kScreenEffectRecord = SCHEMA_RECORD(_ScreenEffect, "_ScreenEffect", kScreenEffectFields, 8);
constinit const Field kRainControlFields[] = {
    SCHEMA_EMBED(RainControl, base, kxBaseAssetRecord),
    SCHEMA_VALUE(RainControl, intensity),
    SCHEMA_VALUE(RainControl, fadeIn),
    SCHEMA_VALUE(RainControl, fadeOut),
    SCHEMA_VALUE(RainControl, direction),
    SCHEMA_VALUE(RainControl, SplashFX),
    SCHEMA_EMBED(RainControl, ScreenEffect, kScreenEffectRecord),
};
}  // namespace

constinit const Record kRainControlRecord = SCHEMA_RECORD(RainControl, "RainControl", kRainControlFields, 8);
// Placed from packs through the row it was given (91).
SCHEMA_REGISTER(kRainControlRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* RainControl::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<Rain::zRainControl, RainControl>(handle, asset);
}

namespace {
const Util::RTTID_Registrar gRainControlRegistrar(Util::RTTID_RainControl, nullptr, &RainControl::Create);
}  // namespace

}  // namespace Vuva

namespace Rain {

namespace Local {
bool sEnabled = false, sWasEnabled = false;
// The share of streaks alive, from 0 to 1, and the progress of the look's blend, where 1 means
// finished.
float sCurrentAmount = 0.0f, sTransitionAmount = 1.0f;
Info sInfo{}, sTargetInfo{};
float sFadeInRate = 1.0f, sFadeOutRate = 1.0f;
float sIntensity = 0, sMinDist = 0, sMaxDist = 1, sNearFadeDist = 0, sFarFadeDist = 1, sBottomAlphaFadeStart = 1,
      sBottomAlphaFadeEnd = 1;
xVec3 dirVariation[kVariations] = {};
xVec3 sScreenDirection[kMaxViewports][kVariations] = {};
// Split evenly between the active viewports: the share of viewport v starts at v * (kMaxLines /
// viewports), with its live streaks packed at the front. randomPickedIndex runs parallel to it and
// holds each slot's direction, or -1 for none chosen yet.
Line sScreenLines[kMaxLines] = {};
int sNumScreenLines[kMaxViewports] = {};
s8 randomPickedIndex[kMaxLines] = {};
xVec3 sCamPosPrevFrame[kMaxViewports] = {};
float sCamYawPrevFrame[kMaxViewports] = {}, sCamPitchPrevFrame[kMaxViewports] = {};
// One bit per viewport. It gates drawing only; the streaks are simulated in every active viewport.
u32 viewportEnableFlags = 0;
Graphics::Texture* sRainTexture = nullptr;
xBase* sSpawnResource = nullptr;
void* sSpawnPt = nullptr;
World::ImmediatePrototypeEntity* sScreenImmProto = nullptr;
}  // namespace Local

using namespace Local;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

xVec3 ToVec(const Math::Vector& v) { return {v.x, v.y, v.z}; }

// The fractional part, in [0, 1) also for negative values.
float Frac(float v) {
  const float f = v - std::floor(v);
  return f >= 1.0f ? 0.0f : f;
}

u8 Byte(float c) { return static_cast<u8>(static_cast<int>(255.0f * std::clamp(c, 0.0f, 1.0f))); }

// Without this the first frame after a pause would take the whole distance travelled since as
// camera movement and throw the streaks across the screen. SimulateViewport skips the parallax
// while the stored values are kNoPose.
void ForgetPose() {
  for (int v = 0; v < kMaxViewports; ++v) {
    sCamPosPrevFrame[v] = {kNoPose, kNoPose, kNoPose};
    sCamYawPrevFrame[v] = sCamPitchPrevFrame[v] = kNoPose;
  }
}

void ReturnSpawnPoint() {
  if (sSpawnPt) Splash::Return(sSpawnPt);
  sSpawnPt = nullptr;
}

void ScatterDirections() {
  for (xVec3& d : dirVariation) {
    d = sTargetInfo.mDir;
    d.x += 0.3f * (xurand() - 0.5f);
    d.y += 0.3f * (xurand() - 0.5f);
    d.z += 0.3f * (xurand() - 0.5f);
    d.NormalizeSafe();
  }
}

void ClearChoices() {
  for (s8& c : randomPickedIndex) c = -1;
}

// The player numbered n (from 1), when it exists and has a viewport below 32.
zNetPlayer* PlayerWithViewport(int n) {
  zNetPlayer* p = n >= 1 && n <= zPlayerCount() ? zPlayerAt(n - 1) : nullptr;
  return p && p->HasViewport() && p->viewportIndex < 32 ? p : nullptr;
}

u32 AllPlayersFlags() {
  u32 flags = 0;
  for (int n = 1; n <= zPlayerCount(); ++n)
    if (zNetPlayer* p = PlayerWithViewport(n)) flags |= 1u << p->viewportIndex;
  return flags;
}

int ActiveViewports() { return std::clamp(zViewportGetActiveCount(), 0, kMaxViewports); }

float FadeBand() { return sInfo.mLifetime < 0.5f ? 0.4f * sInfo.mLifetime : 0.2f; }

// Width over height of the integer rectangle as the streaks see it (4/3 is 1).
float Aspect(const Graphics::Viewport& vp) {
  const Graphics::Rect2D& r = vp.GetRect();
  // Height over width, scaled by 4/3: 1280 by 720 gives 0.75 and a tall 640 by 720 gives 1.5.
  return r.w > 0 ? 4.0f * (static_cast<float>(r.h) / static_cast<float>(r.w)) / 3.0f : 1.0f;
}

void CameraAngles(const Math::Matrix43& cam, float& yaw, float& pitch) {
  float p = 0.0f, roll = 0.0f;
  cam.GetEuler(yaw, p, roll);
  // Taken from the forward row in place of the Euler pitch: looking straight down gives +pi/2. The
  // clamp keeps asin defined when rounding carries the component past 1.
  pitch = -std::asin(std::clamp(cam.GetRow(2).y, -1.0f, 1.0f));
}

void UpdateAmount(float dt) {
  if (sEnabled) {
    if (sCurrentAmount < sIntensity)
      sCurrentAmount = std::min(sIntensity, sCurrentAmount + dt * sFadeInRate);
    else if (sCurrentAmount > sIntensity)
      sCurrentAmount = std::max(sIntensity, sCurrentAmount - dt * sFadeOutRate);
  } else {
    sCurrentAmount = std::max(0.0f, sCurrentAmount - dt * sFadeOutRate);
  }
}

void UpdateLook(float dt) {
  if (!sEnabled || sTransitionAmount >= 1.0f) return;
  const float old = sTransitionAmount;
  const float next = old + dt * sFadeInRate;
  if (next >= 1.0f) {
    sInfo = sTargetInfo;
    sTransitionAmount = 1.0f;
    ScatterDirections();
    return;
  }
  // The share of the gap still open, which makes the repeated steps add up to a straight line:
  // from 0.5 to 0.6 the step is 0.1 / 0.5 = 0.2 of what remains.
  const float f = (next - old) / (1.0f - old);
  sInfo.mDir += (sTargetInfo.mDir - sInfo.mDir) * f;
  for (xVec3& d : dirVariation) d += (sTargetInfo.mDir - sInfo.mDir) * f;
  sInfo.mSpeed += f * (sTargetInfo.mSpeed - sInfo.mSpeed);
  sInfo.mLifetime += f * (sTargetInfo.mLifetime - sInfo.mLifetime);
  sInfo.mLength += f * (sTargetInfo.mLength - sInfo.mLength);
  sInfo.mWidth += f * (sTargetInfo.mWidth - sInfo.mWidth);
  for (int i = 0; i < 3; ++i)
    sInfo.mColor[i] = static_cast<u8>(sInfo.mColor[i] + static_cast<int>(f * (sTargetInfo.mColor[i] - sInfo.mColor[i])));
  sTransitionAmount = next;
}

void TakeSplash() {
  if (sEnabled && sSpawnResource && !sSpawnPt) sSpawnPt = Splash::Take("Rain_FX", sSpawnResource);
}

void PlaceSplash(int viewports) {
  if (!sSpawnPt) return;
  if (!(sCurrentAmount > 0.0f)) {
    ReturnSpawnPoint();
    return;
  }
  // The splash follows the first viewport's camera alone. Its amount is divided by the number of
  // viewports: 0.8 over two gives 0.4.
  const zViewport* vp = zViewportGet3DViewport(0);
  if (!vp || viewports <= 0) return;
  const Math::Matrix43& cam = vp->viewport3D.GetCameraMatrix();
  xMat4x3 at;
  xMat4x3FromVQMatrix(&at, &cam);
  // Five metres ahead, never below the camera.
  xVec3 ahead = at.at * 5.0f;
  ahead.y = std::max(ahead.y, 0.0f);
  at.pos += ahead;
  Splash::Place(sSpawnPt, at, sCurrentAmount / static_cast<float>(viewports));
}

void DrawViewport(int v) {
  const int count = sNumScreenLines[v];
  Graphics::Scene* scene = World::WorldPrivate::primaryScene;
  if (!scene || count <= 0) return;
  // Must agree with the split in SimulateViewport, or another viewport's streaks would be drawn.
  const int first = v * (kMaxLines / ActiveViewports());
  World::ImmediateContext<Vuva::ImmediateVertex> ctx(sScreenImmProto, 0, 4 * count, 2 * count, 6 * count, false,
                                                      nullptr, nullptr, Graphics::PRIM_TRILIST);
  if (!ctx.Valid()) return;
  static const float kUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  static const u16 kTris[6] = {3, 1, 0, 3, 2, 1};
  for (int i = 0; i < count; ++i) {
    const Line& line = sScreenLines[first + i];
    xVec3 q[4];
    StreakCorners(v, line, q);
    const u32 rgba = static_cast<u32>(sInfo.mColor[0]) << 24 | static_cast<u32>(sInfo.mColor[1]) << 16 |
                     static_cast<u32>(sInfo.mColor[2]) << 8 | static_cast<u32>(StreakAlpha(v, line));
    for (int k = 0; k < 4; ++k) ctx.verts[4 * i + k].Assign(q[k].x, q[k].y, q[k].z, rgba, kUV[k][0], kUV[k][1]);
    for (int k = 0; k < 6; ++k) ctx.indices[6 * i + k] = static_cast<u16>(4 * i + kTris[k]);
  }
  Graphics::Renderable* r = ctx.Commit();
  if (!r) return;
  r->SetViewportVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1 << v);
  Graphics::ParamData* block = nullptr;
  const u16 h = ctx.geomEnt->FindParam("diffuseMap", &block);
  if (h != Graphics::kNoParam && r->paramData) {
    Graphics::Sampler sampler = r->paramData->Get<Graphics::Sampler>(h);
    sampler.Assign(sRainTexture, sampler.context);
    r->SetEffectParam(h, sampler);
  }
  ctx.geomEnt->AddToScene(scene, r, ctx.igeomCtxt);
}

}  // namespace

// --- The control ---------------------------------------------------------------------------------

zRainControl::zRainControl(World::EntityHandleBase* handle, const Vuva::RainControl* a)
    : World::xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  eventFunc = &Local::EventWrapper;
  viewportEnableFlags = 0;
}

void Local::EventWrapper(xBase*, xBase* to, u32 id, Vuva::EventAny* params) {
  if (auto* c = dynamic_cast<zRainControl*>(to)) c->HandleEvent(id, params);
}

void zRainControl::Setup() {
  const Vuva::RainControl& a = *asset;
  const Vuva::_ScreenEffect& fx = a.ScreenEffect;
  ReturnSpawnPoint();
  sSpawnResource = nullptr;
  const bool hadTexture = sRainTexture != nullptr;

  xVec3 dir = {a.direction[0], a.direction[1], a.direction[2]};
  if (dir.length2() > 0.0f)
    dir.NormalizeSafe();
  else
    dir = {0.0f, -0.5f, -0.5f};
  sTargetInfo.mDir = dir;
  sTargetInfo.mSpeed = fx.speed, sTargetInfo.mLifetime = fx.life, sTargetInfo.mLength = fx.length;
  sTargetInfo.mWidth = fx.width * 0.5f;
  sTargetInfo.mColor[0] = Byte(fx.color.r), sTargetInfo.mColor[1] = Byte(fx.color.g);
  sTargetInfo.mColor[2] = Byte(fx.color.b), sTargetInfo.mColor[3] = Byte(fx.color.a);

  // Rates per second: 4 seconds give 0.25. A time of zero or less gives a rate of 1, which for the
  // fade-in also skips the blend further down.
  sFadeInRate = a.fadeIn > 0.0f ? 1.0f / a.fadeIn : 1.0f;
  sFadeOutRate = a.fadeOut > 0.0f ? 1.0f / a.fadeOut : 1.0f;
  // More than all of a viewport's share of the streaks is never asked for.
  sIntensity = std::clamp(static_cast<float>(a.intensity), 0.0f, 1.0f);
  sMinDist = fx.minDist;
  sMaxDist = fx.maxDist;
  // SimulateViewport divides by this distance, so it is kept at 1 or more.
  if (sMaxDist - sMinDist < 1.0f) sMaxDist = sMinDist + 1.0f;
  sNearFadeDist = sMinDist + fx.nearFadeRange;
  sFarFadeDist = sMaxDist - fx.farFadeRange;
  // The record counts up from the bottom of the screen and streaks count down from the top: 0.1
  // becomes 0.9.
  sBottomAlphaFadeStart = 1.0f - fx.bottomFadeStart;
  sBottomAlphaFadeEnd = 1.0f - fx.bottomFadeEnd;

  if (a.SplashFX != 0u) sSpawnResource = zSceneFindObject(static_cast<u64>(a.SplashFX));
  if (a.ScreenEffect.texture != 0u) {
    World::EntityManager* mgr = World::GetEntityManager();
    World::EntityHandleBase* h = mgr ? mgr->FindHandle(a.ScreenEffect.texture) : nullptr;
    auto* tex = h ? dynamic_cast<World::TextureResourceEntity*>(h->GetEntity()) : nullptr;
    sRainTexture = tex ? tex->GetTexture() : nullptr;
  }

  if (sCurrentAmount == 0.0f || sFadeInRate == 1.0f) {
    sInfo = sTargetInfo;
    sTransitionAmount = 1.0f;
  } else {
    sTransitionAmount = 0.0f;
    if (hadTexture != (sRainTexture != nullptr)) {
      sInfo.mWidth = sTargetInfo.mWidth;
      for (int i = 0; i < 4; ++i) sInfo.mColor[i] = sTargetInfo.mColor[i];
    }
  }
  ScatterDirections();
  ClearChoices();
}

void zRainControl::HandleEvent(u32 id, Vuva::EventAny* params) {
  const int player = params ? params->S16(0) : 0;
  switch (id) {
    case kEventOnForPlayer:
      OSReport("Rain %016llx: on for player %d\n", static_cast<unsigned long long>(this->id), player);
      if (zNetPlayer* p = PlayerWithViewport(player)) viewportEnableFlags |= 1u << p->viewportIndex;
      // Runs on each such event, even with the rain already on, so the shared look is taken from
      // the control that received it.
      Setup();
      SetEnabled(true);
      break;
    case kEventOffForPlayer:
      if (zNetPlayer* p = PlayerWithViewport(player)) viewportEnableFlags &= ~(1u << p->viewportIndex);
      // The rain stops when the last viewport has left it; until then only this viewport stops
      // drawing it.
      if (viewportEnableFlags == 0) SetEnabled(false);
      break;
    case kEventRainRestore:
      // Works after a single off event, which recorded that the rain was on. A second one records
      // that it was off, and the restore then does nothing.
      if (!sWasEnabled) break;
      viewportEnableFlags |= AllPlayersFlags();
      SetEnabled(true);
      break;
    case kEventRainOff:
      viewportEnableFlags &= ~AllPlayersFlags();
      SetEnabled(false);
      break;
    case zEntEvents::Kill:
      sEnabled = false;
      for (int& n : sNumScreenLines) n = 0;
      sCurrentAmount = 0.0f;
      break;
    case eEvent_DebugReset: {
      World::EntityManager* mgr = World::GetEntityManager();
      if (const auto* a = mgr ? static_cast<const Vuva::RainControl*>(mgr->FindAsset(this->id)) : nullptr) asset = a;
      if (sEnabled) Setup();
      break;
    }
    default:
      break;
  }
}

// --- The module ------------------------------------------------------------------------------------

void SetEnabled(bool on) {
  sWasEnabled = sEnabled;
  if (on == sEnabled) return;
  sEnabled = on;
  ForgetPose();
}

void OnSceneEnter() {
  sEnabled = sWasEnabled = false;
  sCurrentAmount = 0.0f;
  sTransitionAmount = 1.0f;
  for (int& n : sNumScreenLines) n = 0;
  ClearChoices();
  ForgetPose();
  sSpawnPt = nullptr;
  sSpawnResource = nullptr;
  sRainTexture = nullptr;
  sScreenImmProto = nullptr;
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h =
      mgr ? mgr->FindHandle(xUIDMgrFindUID(xStrHash("ScreenEffect_Rain_UIDRef"))) : nullptr;
  World::Entity* e = h ? h->GetEntity() : nullptr;
  if (e && e->typeID == Util::RTTID_ImmediateModel) sScreenImmProto = static_cast<World::ImmediatePrototypeEntity*>(e);
}

void OnSceneExit() {
  ReturnSpawnPoint();
  sSpawnResource = nullptr;
  sScreenImmProto = nullptr;
  sRainTexture = nullptr;
}

void OnSceneUpdate(float dt) {
  const int viewports = ActiveViewports();
  TakeSplash();
  UpdateAmount(dt);
  UpdateLook(dt);
  PlaceSplash(viewports);
  // At amount 0, with no viewport to share out between or no life to fade
  // over, nothing lives.
  if (viewports <= 0 || !(sInfo.mLifetime > 0.0f) || !(sCurrentAmount > 0.0f)) {
    for (int& n : sNumScreenLines) n = 0;
    return;
  }
  for (int v = 0; v < viewports; ++v) SimulateViewport(v, viewports, dt);
  if (!sScreenImmProto || !sRainTexture) return;
  for (int v = 0; v < viewports; ++v)
    if (viewportEnableFlags & (1u << v)) DrawViewport(v);
}

// --- Streaks -----------------------------------------------------------------------------------------

void Local::SimulateViewport(int v, int viewportCount, float dt) {
  const zViewport* zvp = zViewportGet3DViewport(v);
  if (!zvp) return;
  const Graphics::Viewport& vp = zvp->viewport3D;
  const Math::Matrix43& cam = vp.GetCameraMatrix();
  const xVec3 right = ToVec(cam.GetRow(0)), up = ToVec(cam.GetRow(1)), fwd = ToVec(cam.GetRow(2));
  const xVec3 pos = ToVec(cam.GetPos());
  float yaw = 0.0f, pitch = 0.0f;
  CameraAngles(cam, yaw, pitch);

  // Parallax of the camera's move and turn since the last frame.
  float px = 0, py = 0, pz = 0, h = 0, rx = 0, ry = 0;
  const xVec3 delta = pos - sCamPosPrevFrame[v];
  // Skipped for tiny moves and for a forgotten pose. Moving 2 to the right gives px = -0.5, which
  // is later divided by depth, so near streaks shift more than far ones.
  if (sCamPosPrevFrame[v].x < kNoPose && delta.length2() > 0.00001f) {
    px = -0.25f * right.dot(delta);
    py = 0.25f * up.dot(delta);
    pz = -fwd.dot(delta);
    // The horizontal part of the view: 1 when level, 0 when looking straight up or down, which
    // switches the spread from the centre off.
    h = 1.0f - fwd.y * fwd.y;
  }
  if (sCamYawPrevFrame[v] < kNoPose && (std::fabs(sCamYawPrevFrame[v] - yaw) > 0.00001f ||
                                        std::fabs(sCamPitchPrevFrame[v] - pitch) > 0.00001f)) {
    // The sine keeps a yaw that jumps by a full turn from moving the streaks.
    rx = 0.25f * std::sin(sCamYawPrevFrame[v] - yaw);
    ry = 0.9f * std::sin(sCamPitchPrevFrame[v] - pitch);
  }
  for (int i = 0; i < kVariations; ++i) {
    const xVec3& d = dirVariation[i];
    sScreenDirection[v][i] = {right.dot(d), -up.dot(d), fwd.dot(d)};
  }
  const float a = Aspect(vp);
  const float s = a > 1.0f ? sInfo.mSpeed / a : sInfo.mSpeed;

  const float b = FadeBand();
  // Ages run from -b to life, which makes up the full lifetime: for a lifetime of 1, from -0.2 to
  // 0.8.
  const float life = sInfo.mLifetime - b;
  const float range = sMaxDist - sMinDist;
  const int share = kMaxLines / viewportCount;
  const int first = v * share;
  int& n = sNumScreenLines[v];
  // A viewport keeps to its share of the slots when the split changes.
  n = std::min(n, share);
  for (int i = first; i < first + n;) {
    Line& l = sScreenLines[i];
    if (randomPickedIndex[i] < 0) randomPickedIndex[i] = static_cast<s8>(xrand_RandomChoice(kVariations));
    const xVec3& d = sScreenDirection[v][randomPickedIndex[i]];
    const float w = 1.0f / l.z;
    const float x = l.x, y = l.y;
    // Fall and camera shift shrink with depth, though the fall keeps a tenth of its speed here
    // however far away. The h term spreads streaks from the centre as the camera moves forward: pz
    // is then negative, so x = 0.75 moves outwards.
    l.x = x + dt * d.x * s * (0.9f * w + 0.1f) * a + px * w + h * (-(x - 0.5f) * w * pz) * 0.25f + rx;
    l.y = y + dt * d.y * s * (0.8f * w + 0.2f) + py * w + h * (-(y - 0.5f) * w * pz) * 0.25f + ry;
    l.z += s * dt * d.z + pz;
    if (l.age < 0.0f) {
      l.age += dt;
      // Once faded in, a streak gets a random age in the first half of its fully visible time.
      // Streaks born together thus die apart, and the alpha does not jump, as the age fade is 1
      // over that whole stretch.
      if (l.age > 0.0f) l.age = xurand() * 0.5f * (life - b);
    } else {
      l.age += dt;
    }
    if (l.age > life) {
      // The last live streak fills the gap and takes over the direction of this slot; its old slot
      // chooses again when next used.
      const int last = first + n - 1;
      l = sScreenLines[last];
      randomPickedIndex[last] = -1;
      --n;
      continue;  // the streak moved here is simulated next
    }
    if (l.z < sMinDist || l.z > sMaxDist) {
      // A streak leaving the depth range comes back in at the other end, at a new place on the
      // screen: with a range of 2 to 10, depth 11 becomes 3.
      l.x = xurand();
      l.y = xurand();
      l.z = sMinDist + Frac((l.z - sMinDist) / range) * range;
    } else if (l.x < 0.0f || l.x > 1.0f || l.y < 0.0f || l.y > 1.0f) {
      l.x = Frac(l.x);
      l.y = Frac(l.y);
    }
    ++i;
  }

  // At half amount over two viewports this is a quarter of kMaxLines. As the amount does not
  // exceed 1, the target stays within the share.
  const int target = static_cast<int>(static_cast<float>(kMaxLines) * sCurrentAmount) / viewportCount;
  if (n > target) n = target;
  for (; n < target; ++n) {
    Line& l = sScreenLines[first + n];
    l.z = sMinDist + xurand() * range;
    l.y = xurand();
    l.x = xurand();
    l.age = -b;
  }
  // Stored last, after the parallax has used the old pose. StreakAlpha reads these as the current
  // pose, so drawing must follow simulation.
  sCamPosPrevFrame[v] = pos;
  sCamYawPrevFrame[v] = yaw;
  sCamPitchPrevFrame[v] = pitch;
}

int Local::StreakAlpha(int v, const Line& l) {
  const float b = FadeBand();
  const float life = sInfo.mLifetime - b;
  float age = 1.0f;
  // With a lifetime of 1, age 0.7 gives (0.8 - 0.7) / 0.2 = 0.5, and so does age -0.1.
  if (l.age > life - b)
    age = (life - l.age) / b;
  else if (l.age < 0.0f)
    age = 1.0f + l.age / b;

  float depth = 1.0f;
  // With no fade range both limits coincide, the test fails for depths inside the range and
  // nothing is divided by zero.
  if (l.z < sNearFadeDist)
    depth = (l.z - sMinDist) / (sNearFadeDist - sMinDist);
  else if (l.z > sFarFadeDist)
    depth = (sMaxDist - l.z) / (sMaxDist - sFarFadeDist);

  // Streaks beyond the ground in front of the player fade as the camera looks down.
  const int slot = zViewportGetNextPlayer(v, -1);
  const zNetPlayer* player = slot >= 0 ? zPlayerAt(slot) : nullptr;
  const float D = player ? (player->GetPosition() - sCamPosPrevFrame[v]).length() : 0.0f;
  // p is the angle between the view and straight down, e the same for the ray through the streak.
  // D * cos(p) is the height above a ground the view meets at distance D, and dividing by cos(e)
  // gives the distance at which the ray meets it.
  const float p = kPi / 2 - sCamPitchPrevFrame[v];
  const float e = p - std::atan(l.y - 0.5f);
  // Beyond that distance streaks vanish at angles up to 60 degrees and come back by 80: 70 degrees
  // gives 0.5. This replaces the near and far fade.
  if (p > 0.0f && p < 80.0f * kDeg && e < 80.0f * kDeg && l.z > D * std::cos(p) / std::cos(e))
    depth = p > 60.0f * kDeg ? (p - 60.0f * kDeg) / (20.0f * kDeg) : 0.0f;

  float bottom = 1.0f;
  if (l.y > sBottomAlphaFadeEnd)
    bottom = 0.0f;
  else if (l.y > sBottomAlphaFadeStart)
    bottom = (sBottomAlphaFadeEnd - l.y) / (sBottomAlphaFadeEnd - sBottomAlphaFadeStart);

  const float f = std::min({age, depth, bottom});
  return static_cast<int>(255.0f * std::clamp(f, 0.0f, 1.0f));
}

void Local::StreakCorners(int v, const Line& l, xVec3 (&out)[4]) {
  const zViewport* zvp = zViewportGet3DViewport(v);
  if (!zvp) return;
  const Graphics::Viewport& vp = zvp->viewport3D;
  const Graphics::Rect2D& r = vp.GetRect();
  const float W = static_cast<float>(std::max(r.w, 1)), H = static_cast<float>(std::max(r.h, 1));
  const float n = vp.znear, f = vp.zfar;
  const float iz = 1.0f / l.z;
  // Both width and length shrink with depth, the width more gently close up: at depth 2 it is 0.5
  // * 1.5 = 0.75 of that at depth 1, the length 0.5.
  const float k = Aspect(vp) * sInfo.mWidth * iz * (2.0f - iz);
  const float len = sInfo.mLength * iz;
  const float cx = 2.0f * l.x, cy = 2.0f * l.y;
  // (ex, ey) is perpendicular to the length (gx, gy), since -k * len / (H * W) and k * len / (W *
  // H) cancel out.
  const float ex = -k / H, ey = k / W, gx = len / W, gy = len / H;
  const float q[4][2] = {{cx - ex, cy - ey}, {cx + ex, cy + ey}, {cx + gx + ex, cy + gy + ey}, {cx + gx - ex, cy + gy - ey}};
  // Perspective depth: l.z at the near plane gives 0, at the far plane 1.
  const float depth = f * (l.z - n) / (l.z * (f - n));
  // Turns the 0 to 2 range around, so that y = 0 at the top lands on 1 and y = 1 on -1.
  for (int i = 0; i < 4; ++i) out[i] = {1.0f - q[i][0], 1.0f - q[i][1], depth};
}

}  // namespace Rain
