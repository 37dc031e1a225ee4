/*
 * Turns rumble assets into emitter entities and plays their effects on the controllers' motors and
 * the viewport cameras. Schema tables describe the assets, and registrars tie each asset type to
 * its factory. An emitter's event callback puts its instance into pad slots, either through
 * SetRunning or directly by controller. Manager::Update then ages the slots and asks each audible
 * instance for its intensity and shake at the player's position. Instances read their effect
 * through the owning emitter, and slots hold plain pointers to instances, so an emitter has to
 * outlive its use in a slot. Clearing slots does not stop a motor; the two are separate steps.
 */
#include "Game/Effects/xRumble.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Effects/zGradientCurve.h"
#include "Game/Camera/zCam.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Vuva {

namespace {
constinit const Schema::Field kScreenShakeFields[] = {
    SCHEMA_VALUE(RumbleScreenShake, magnitude),
    SCHEMA_VALUE(RumbleScreenShake, cycleMax),
    SCHEMA_VALUE(RumbleScreenShake, rotational_magnitude),
    SCHEMA_VALUE(RumbleScreenShake, flags),
};
// The embedded records are named by address, and kScreenShakeRecord is defined further down; its
// extern declaration in the header is what lets this table refer to it.
constinit const Schema::Field kRumbleFields[] = {
    SCHEMA_EMBED(Rumble, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Rumble, time),
    SCHEMA_VALUE(Rumble, intensity),
    SCHEMA_VALUE(Rumble, effectId),
    SCHEMA_VALUE(Rumble, priority),
    SCHEMA_VALUE(Rumble, rumbleType),
    SCHEMA_VALUE(Rumble, flags),
    SCHEMA_VALUE(Rumble, focusType),
    SCHEMA_VALUE(Rumble, param1),
    SCHEMA_VALUE(Rumble, param2),
    SCHEMA_VALUE(Rumble, IntensityCurve),
    SCHEMA_EMBED(Rumble, Screen_Shake, kScreenShakeRecord),
    SCHEMA_EMBED(Rumble, EventLinksNew, kLinkAssetRecord),
};
constinit const Schema::Field kBoxFields[] = {
    SCHEMA_EMBED(Rumble_Box_Emitter, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Rumble_Box_Emitter, effect),
    SCHEMA_VALUE(Rumble_Box_Emitter, min_Corner),
    SCHEMA_VALUE(Rumble_Box_Emitter, max_Corner),
    SCHEMA_VALUE(Rumble_Box_Emitter, flags),
    SCHEMA_EMBED(Rumble_Box_Emitter, EventLinksNew, kLinkAssetRecord),
};
constinit const Schema::Field kSphereFields[] = {
    SCHEMA_EMBED(Rumble_Spherical_Emitter, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Rumble_Spherical_Emitter, effect),
    SCHEMA_VALUE(Rumble_Spherical_Emitter, radius),
    SCHEMA_VALUE(Rumble_Spherical_Emitter, position),
    SCHEMA_VALUE(Rumble_Spherical_Emitter, flags),
    SCHEMA_EMBED(Rumble_Spherical_Emitter, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kScreenShakeRecord =
    SCHEMA_RECORD(RumbleScreenShake, "Screen_Shake", kScreenShakeFields, 4);
constinit const Schema::Record kRumbleRecord = SCHEMA_RECORD(Rumble, "Rumble", kRumbleFields, 8);
constinit const Schema::Record kRumbleBoxEmitterRecord =
    SCHEMA_RECORD(Rumble_Box_Emitter, "Rumble_Box_Emitter", kBoxFields, 8);
constinit const Schema::Record kRumbleSphericalEmitterRecord =
    SCHEMA_RECORD(Rumble_Spherical_Emitter, "Rumble_Spherical_Emitter", kSphereFields, 8);
SCHEMA_REGISTER(kRumbleRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kRumbleBoxEmitterRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kRumbleSphericalEmitterRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Rumble::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xRumble::basicEmitter, Rumble>(handle, asset);
}

World::Entity* Rumble_Box_Emitter::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xRumble::boxEmitter, Rumble_Box_Emitter>(handle, asset);
}

World::Entity* Rumble_Spherical_Emitter::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xRumble::sphericalEmitter, Rumble_Spherical_Emitter>(handle, asset);
}

// These objects are constructed during static initialization, which is when each type id gets its
// factory; nothing else in this file refers to them.
static const Util::RTTID_Registrar gRumbleRegistrar(Util::RTTID_Rumble, nullptr, &Rumble::Create);
static const Util::RTTID_Registrar gBoxRegistrar(Util::RTTID_Rumble_Box_Emitter, nullptr, &Rumble_Box_Emitter::Create);
static const Util::RTTID_Registrar gSphereRegistrar(xRumble::sphericalEmitter::kRTTID, nullptr,
                                                    &Rumble_Spherical_Emitter::Create);

}  // namespace Vuva

namespace xRumble {

namespace {

constexpr u32 kStartByControllerEvent = 0xEF9C3793;

// The name is hashed on the first call and the id kept, so comparing events costs no further
// hashing.
u32 StartEvent() {
  static const u32 id = xStrHash("StartRumbleEffect");
  return id;
}
u32 StopEvent() {
  static const u32 id = xStrHash("StopRumbleEffect");
  return id;
}

xVec3 Vec(const BE<float> v[3]) { return {v[0], v[1], v[2]}; }

// The effect an emitter names, when it is loaded.
const Vuva::Rumble* FindEffect(u64 uid, u64 emitterId) {
  World::EntityManager* mgr = World::GetEntityManager();
  u32 size = 0;
  const void* blob = mgr ? mgr->FindAsset(uid, &size) : nullptr;
  // The size test keeps a blob too short for a Rumble from being read past its end. A null result
  // makes the box or sphere emitter's GetInstance answer null, which its event callback and
  // Manager::Add both accept.
  if (blob && size >= sizeof(Vuva::Rumble)) return static_cast<const Vuva::Rumble*>(blob);
  OSReport("rumble emitter %016llx: effect %016llx is not loaded; its events do nothing\n",
           static_cast<unsigned long long>(emitterId), static_cast<unsigned long long>(uid));
  return nullptr;
}

// The first word of an event's parameters, when it has one: a 1-based
// player or controller number (a float); 0 and below name none.
bool FirstParameter(const Vuva::EventAny* params, int& value) {
  // On false, value is left as it was, so callers preset it.
  if (!params || params->Size() < 4) return false;
  value = params->F32Within(0, 0, INT32_MAX);
  return true;
}

}  // namespace

// --- Instances ------------------------------------------------------------------------------

const GradientCurve::zGenericCurve* emitterBase::IntensityCurve() {
  if (!pIntensityCurve && pEffectAsset && pEffectAsset->IntensityCurve != 0u)
    pIntensityCurve = GradientCurve::zGenericCurve::Find(pEffectAsset->IntensityCurve);
  return pIntensityCurve;
}

// The effect is read through the emitter on each call, not copied. That lets the box and sphere
// instances be constructed before their emitter's constructor has looked up pEffectAsset.
const Vuva::Rumble* SystemInstance::Effect() const { return mSystem ? mSystem->pEffectAsset : nullptr; }

float SystemInstance::GetTimeToLive() const { return Effect() ? static_cast<float>(Effect()->time) : 0.0f; }
u8 SystemInstance::GetPriority() const { return Effect() ? Effect()->priority : 0; }
bool SystemInstance::GetRumbleInPause() const { return Effect() && (Effect()->flags & 1) != 0; }

// Identity is the effect id, not the instance. Two emitters naming the same effect therefore share
// one slot on a pad, and a stop from either ends it. An instance without an effect matches
// nothing, not even itself.
bool SystemInstance::SameAs(const SystemInstance* other) const {
  return other && Effect() && other->Effect() && Effect()->effectId == other->Effect()->effectId;
}

float SystemInstance::GetIntensityFactor(float timeToLive) const {
  const Vuva::Rumble* e = Effect();
  if (!e) return 0.0f;
  // Time since the start. An endless effect has time 0 and a timeToLive that keeps falling below
  // 0, so after 3 seconds this is 0 - (-3) = 3 and the periodic types go on running.
  const float elapsed = e->time - timeToLive;
  const float p1 = e->param1, p2 = e->param2;
  switch (e->rumbleType) {
    case 0:
      return 1.0f;
    // A square pulse: on for param1 seconds, off for param2. With 0.2 and 0.3, elapsed 0.6 leaves
    // 0.1 in the period and gives 1, while 0.8 leaves 0.3 and gives 0. A zero period is caught
    // first because fmod by 0 yields NaN.
    case 1: {
      const float period = p1 + p2;
      if (period == 0.0f) return 1.0f;
      return std::fmod(elapsed, period) < p1 ? 1.0f : 0.0f;
    }
    case 2:
      // A smooth wave from 0 to 1 and back, param1 times a second. With param1 = 2 it starts at 0
      // and peaks at 0.25 s, where the cosine is -1.
      return (1.0f - std::cos(2.0f * xPI * p1 * elapsed)) * 0.5f;
    case 3:
      if (p1 == 0.0f) return 1.0f;
      // Fade-out of a timed effect over its last param1 seconds: with param1 = 2 and 0.5 s left
      // the factor is 0.25.
      return timeToLive <= p1 ? timeToLive / p1 : 1.0f;
    case 4:
      if (p1 == 0.0f) return 1.0f;
      // Fade-in over the first param1 seconds: with param1 = 2 the factor is 0.25 after 0.5 s and
      // stays 1 from 2 s on.
      return elapsed < p1 ? elapsed / p1 : 1.0f;
    case 5: {
      // The intensity curve, found on first use and kept; without one the
      // effect is constant.
      const GradientCurve::zGenericCurve* curve = mSystem ? mSystem->IntensityCurve() : nullptr;
      if (!curve) return 1.0f;
      float t = elapsed;
      // The curve is evaluated at elapsed seconds, not at a 0 to 1 fraction of the effect's time,
      // and the clamp keeps its result a valid factor.
      return std::clamp(curve->Evaluate(t), 0.0f, 1.0f);
    }
    default:
      return 0.0f;
  }
}

bool SystemInstance::GetShakeParams(float factor, float& mag, float& cycle, float& rot, bool& vertical,
                                    bool isCurrent) const {
  const Vuva::Rumble* e = Effect();
  if (!e) return false;
  // The shake follows the same factor as the rumble, including a sphere's distance fall-off, but
  // not the asset's intensity. A magnitude of 0.5 at factor 0.4 shakes with 0.2, and where the
  // effect is not felt the factor 0 gives no shake.
  const float m = factor * e->Screen_Shake.magnitude;
  // Written as a negated comparison so that a NaN magnitude is rejected too. The outputs stay
  // untouched on false, which keeps the candidate taken so far.
  if (!(m > 0.0f) || !(isCurrent || m >= mag)) return false;
  mag = m;
  cycle = factor * e->Screen_Shake.cycleMax;
  rot = factor * e->Screen_Shake.rotational_magnitude;
  vertical = (e->Screen_Shake.flags & 1) != 0;
  return true;
}

bool SystemInstance::FeltBy(int playerIndex, bool floorOnly) const {
  const Vuva::Rumble* e = Effect();
  if (!e) return false;
  // focusType is 1-based: 2 admits playerIndex 1. An input without a player has index -1, so it
  // fails every nonzero focus, but it passes an effect without focus and skips the floor test
  // below.
  if (e->focusType != 0 && e->focusType != playerIndex + 1) return false;
  if (floorOnly && playerIndex >= 0) {
    zNetPlayer* p = zPlayerAt(playerIndex);
    if (!p || !p->IsFloorColliding()) return false;
  }
  return true;
}

void SystemInstance::SetRunning(bool running, const Vuva::EventAny* params) {
  // Repeated starts or stops do nothing. The manager does not touch mIsRunning when an effect's
  // time runs out, so a stop has to come before the next start counts.
  if (mIsRunning == running) return;
  mIsRunning = running;
  const Vuva::Rumble* e = Effect();
  if (!e) return;
  Manager& m = Manager::Get();
  auto apply = [&](zNetPlayer* p) {
    zPlayerInput* input = p ? p->GetPlayerInput() : nullptr;
    if (!input) return;
    if (running)
      m.Add(input, this);
    else
      m.Stop(input, this);
  };
  if (e->focusType > 0) {
    zNetPlayer* p = zPlayerAt(e->focusType - 1);
    // AI and hidden players are barred from starting only. A stop still reaches them, so a player
    // who became hidden while rumbling does not keep the effect. The event's parameter plays no
    // part for a focused effect.
    if (p && (!running || (!p->IsAI() && !p->IsHidden()))) apply(p);
    return;
  }
  int param = 0;
  const bool hasParam = FirstParameter(params, param);
  for (int i = 0, n = zPlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p) continue;
    const int viewport = p->viewportIndex;
    if (running) {
      if (p->IsAI() || p->IsHidden()) continue;
      // The parameter is 1-based, so 2 picks viewport 1. The separate test for -1 is needed
      // because a parameter of 0 would otherwise match a player without a viewport.
      if (hasParam && (viewport == -1 || viewport != param - 1)) continue;
    } else if (hasParam && (viewport == -1 ? 0 : viewport) != param - 1) {
      continue;
    }
    apply(p);
  }
}

// Player and position are ignored: a basic effect has no region, and SetRunning has already
// applied the focus when choosing the pads.
float BasicSystemInstance::GetIntensity(float timeToLive, int, const xVec3&, float& factorOut) {
  factorOut = GetIntensityFactor(timeToLive);
  return Effect() ? Effect()->intensity * factorOut : 0.0f;
}

BoxSystemInstance::BoxSystemInstance(emitterBase* system, const Vuva::Rumble_Box_Emitter* asset)
    : SystemInstance(system) {
  const xVec3 lo = Vec(asset->min_Corner), hi = Vec(asset->max_Corner);
  // Stored as centre and half sizes so that UpdatePosition can move the box by its centre alone.
  // Corners (0,0,0) and (4,2,6) give centre (2,1,3) and extents (2,1,3).
  mCenter = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  mExtents = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
}

float BoxSystemInstance::GetIntensity(float timeToLive, int playerIndex, const xVec3& position, float& factorOut) {
  factorOut = 0.0f;
  const auto* box = static_cast<const boxEmitter*>(mSystem)->pAsset;
  // FeltBy answers false without an effect, so the unchecked Effect() at the end relies on this
  // test coming first. The factor is zeroed before it because the caller uses the factor for the
  // shake.
  if (!FeltBy(playerIndex, (box->flags & 1) != 0)) return 0.0f;
  if (std::fabs(position.x - mCenter.x) > mExtents.x || std::fabs(position.y - mCenter.y) > mExtents.y ||
      std::fabs(position.z - mCenter.z) > mExtents.z)
    return 0.0f;
  factorOut = GetIntensityFactor(timeToLive);
  return Effect()->intensity * factorOut;
}

SphereSystemInstance::SphereSystemInstance(emitterBase* system, const Vuva::Rumble_Spherical_Emitter* asset)
    : SystemInstance(system), mPosition(Vec(asset->position)) {}

float SphereSystemInstance::GetIntensity(float timeToLive, int playerIndex, const xVec3& position,
                                         float& factorOut) {
  factorOut = 0.0f;
  const auto* e = static_cast<const sphericalEmitter*>(mSystem);
  const u32 flags = e->pAsset->flags;
  if (!FeltBy(playerIndex, (flags & Vuva::kRumbleSphereFloorOnly) != 0)) return 0.0f;
  if (flags & Vuva::kRumbleSphereVertical) {
    const float dy = mPosition.y - position.y;
    // Squares stand in for absolute values: the height difference may be at most a tenth of the
    // player's own height coordinate. At y = 20 the band is 2 units either way.
    if (dy * dy > 0.01f * position.y * position.y) return 0.0f;
  }
  const float dx = position.x - mPosition.x, dy = position.y - mPosition.y, dz = position.z - mPosition.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 > e->radiusSqrd) return 0.0f;
  factorOut = GetIntensityFactor(timeToLive);
  // Linear fall-off: at distance 4 in a radius of 10 the factor is multiplied by 0.6, and at the
  // rim by 0. The radius test avoids dividing by zero when player and centre coincide in a sphere
  // of radius 0.
  if ((flags & Vuva::kRumbleSphereFalloff) && e->radiusSqrd > 0.0f)
    factorOut *= 1.0f - std::sqrt(d2) / static_cast<float>(e->pAsset->radius);
  return Effect()->intensity * factorOut;
}

// --- Emitters -------------------------------------------------------------------------------

namespace {
template <class E, class A>
void InitEmitter(E* e, const A* asset) {
  xBaseInit(e, &asset->base);
  e->eventFunc = EmitterEventCB;
  // The link array points into the asset, so the asset must stay in memory as long as the emitter.
  e->linkArray = &asset->EventLinksNew;
}
}  // namespace

// The asset is itself the effect, so no lookup is needed and this emitter's instance is available
// at once.
basicEmitter::basicEmitter(World::EntityHandleBase* handle, const Vuva::Rumble* asset)
    : emitterBase(handle), mInstance(this) {
  InitEmitter(this, asset);
  pEffectAsset = asset;
}

boxEmitter::boxEmitter(World::EntityHandleBase* handle, const Vuva::Rumble_Box_Emitter* asset)
    : emitterBase(handle), pAsset(asset), mInstance(this, asset) {
  InitEmitter(this, asset);
  // The lookup happens once, here. The effect has to be loaded before the emitter is created; a
  // later load is not picked up.
  pEffectAsset = FindEffect(asset->effect, asset->base.id);
}

sphericalEmitter::sphericalEmitter(World::EntityHandleBase* handle, const Vuva::Rumble_Spherical_Emitter* asset)
    : emitterBase(handle), pAsset(asset), mInstance(this, asset) {
  InitEmitter(this, asset);
  const float r = asset->radius;
  radiusSqrd = r * r;
  pEffectAsset = FindEffect(asset->effect, asset->base.id);
}

void EmitterEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  // An unchecked cast: this callback may be installed only on emitterBase objects, as InitEmitter
  // does.
  auto* emitter = static_cast<emitterBase*>(to);
  SystemInstance* instance = emitter->GetInstance();
  if (!instance) return;
  if (event == StartEvent()) {
    instance->SetRunning(true, params);
  } else if (event == StopEvent()) {
    instance->SetRunning(false, params);
  } else if (event == kStartByControllerEvent) {
    int controller = 0;
    // pEffectAsset can be read here because box and sphere emitters have already returned a null
    // instance when it is missing, and a basic emitter uses its own asset.
    if (emitter->pEffectAsset->focusType != 0 || !FirstParameter(params, controller)) return;
    // Controller numbers are 1-based, so 1 asks for index 0 in the map. A negative port means
    // there is no pad to use. The instance goes straight to that one port, without SetRunning's
    // walk over the players.
    const int port = xTRCPadGetPortWithPortPlayerMap(controller - 1);
    Manager& m = Manager::Get();
    if (port < 0 || !m.IsRumblingEnabled(static_cast<u32>(port))) return;
    m.Add(static_cast<u32>(port), instance);
  }
}

// --- Pads -----------------------------------------------------------------------------------

void padInfo::Clear() {
  // Both pointers below point into m_effects and must be reset with it; a leftover exclusive would
  // lead Update to an empty slot's null instance.
  for (effectInternal& e : m_effects) e = effectInternal{};
  m_currentExclusive = nullptr;
  m_shaking = nullptr;
}

void padInfo::FindNewExclusive() {
  effectInternal* best = nullptr;
  u8 bestPriority = 0;
  for (effectInternal& e : m_effects) {
    if (!e.pEmitter || !e.IsLive()) continue;
    const u8 p = e.pEmitter->GetPriority();
    // Starting from 0 with a strict comparison does two things: priority 0 can never win, and the
    // earlier slot keeps its place on a tie.
    if (p > bestPriority) {
      best = &e;
      bestPriority = p;
    }
  }
  m_currentExclusive = best;
}

// --- The manager ----------------------------------------------------------------------------

namespace {
// A null input becomes kNoPort, so the overloads taking an input leave rejection to the port range
// check.
u32 PortOf(const zPlayerInput* input) { return input ? input->GetPlayerInputPort() : zPlayerInputNS::kNoPort; }
}  // namespace

Manager& Manager::Get() {
  static Manager manager;
  return manager;
}

Manager::Manager() {
  for (padInfo& p : m_padInfo) p.Clear();
  // rumbleEnabled has no initializer in the class, so each pad's option is switched on here.
  for (bool& e : rumbleEnabled) e = true;
}

// Puts an instance into one of the pad's slots, restarting the effect if it is there already. The
// pad's own option is not checked here; Update applies it to the motor.
bool Manager::Add(u32 port, SystemInstance* instance) {
  if (!rumbleEnabledAll || !instance || port >= kPads) return false;
  padInfo& pad = m_padInfo[port];
  const float ttl = instance->GetTimeToLive();
  const bool forever = ttl == 0.0f;
  const u8 priority = instance->GetPriority();
  effectInternal* ex = pad.m_currentExclusive;
  if (ex && instance->SameAs(ex->pEmitter)) {
    *ex = {instance, ttl, forever};
    // The match is by effect id, so the new instance may carry a different priority. If it is 0
    // the slot may no longer be exclusive, and another has to be chosen.
    if (priority == 0) pad.FindNewExclusive();
    return true;
  }
  // A running exclusive turns away an effect that neither outranks it nor outlasts it. Against
  // priority 5 with 2 s left, a 1 s effect of priority 3 is refused, but a 3 s one gets a slot and
  // can be heard once the exclusive ends.
  if (ex && (priority == 0 || ex->pEmitter->GetPriority() >= priority) && (ex->rumbleForever || ex->timeToLive >= ttl))
    return false;
  effectInternal* slot = nullptr;
  // An effect already on the pad is restarted in its slot, so it is not added twice to the mix.
  for (effectInternal& e : pad.m_effects)
    if (e.pEmitter && instance->SameAs(e.pEmitter)) {
      slot = &e;
      break;
    }
  if (!slot)
    for (effectInternal& e : pad.m_effects)
      if (!e.rumbleForever && e.timeToLive <= 0.0f) {
        slot = &e;
        break;
      }
  if (!slot) return true;
  *slot = {instance, ttl, forever};
  // With an exclusive already in place, the new effect waits in its slot until FindNewExclusive
  // runs, even if its priority is higher.
  if (!pad.m_currentExclusive && priority > 0) pad.m_currentExclusive = slot;
  return true;
}

bool Manager::Add(zPlayerInput* input, SystemInstance* instance) { return Add(PortOf(input), instance); }

bool Manager::Stop(u32 port, SystemInstance* instance) {
  if (!instance || port >= kPads) return false;
  padInfo& pad = m_padInfo[port];
  for (effectInternal& e : pad.m_effects) {
    if (!e.pEmitter || !instance->SameAs(e.pEmitter)) continue;
    // Ending the slot is enough: the instance pointer stays, and Add may reuse the slot. If it was
    // the exclusive, the next Update sees no time left and chooses another.
    e.timeToLive = 0.0f;
    e.rumbleForever = false;
    // Without this, the same effect added again before the next Update would look like the shake
    // already in progress, and the camera shake would be modified instead of started.
    if (pad.m_shaking == &e) pad.m_shaking = nullptr;
    return true;
  }
  return false;
}

bool Manager::Stop(zPlayerInput* input, SystemInstance* instance) { return Stop(PortOf(input), instance); }

// One frame for one input. The order matters: slots age first, then an expired exclusive is
// replaced, then the intensities are mixed, and last the motor and camera are set from the result.
void Manager::Update(zPlayerInput* input, const xVec3& position, float dt, bool paused) {
  const u32 port = PortOf(input);
  if (port >= kPads) return;
  padInfo& pad = m_padInfo[port];
  // Endless effects age too, since their falling timeToLive is what gives GetIntensityFactor the
  // elapsed time. During a pause, effects that do not rumble in it stand still and resume where
  // they were.
  for (effectInternal& e : pad.m_effects)
    if (e.pEmitter && !(paused && !e.pEmitter->GetRumbleInPause())) e.timeToLive -= dt;

  zNetPlayer* owner = input->GetPlayer();
  const int playerIndex = owner ? owner->playerIndex : -1;
  float intensity = 0.0f, mag = 0.0f, cycle = 0.0f, rot = 0.0f, shakeTime = 0.0f;
  bool vertical = false;
  effectInternal* shaking = nullptr;
  // Endless effects count as FLT_MAX seconds left; their raw timeToLive is 0 or below and would
  // read as expired.
  auto remaining = [](const effectInternal& e) { return e.rumbleForever ? FLT_MAX : e.timeToLive; };
  auto feel = [&](effectInternal& e) {
    float f = 0.0f;
    intensity += e.pEmitter->GetIntensity(e.timeToLive, playerIndex, position, f);
    if (e.pEmitter->GetShakeParams(f, mag, cycle, rot, vertical, &e == pad.m_shaking)) {
      shaking = &e;
      shakeTime = remaining(e);
    }
  };

  // Done after ageing, so that when an exclusive runs out this frame the next one, or the mix, is
  // heard in the same frame.
  if (pad.m_currentExclusive && remaining(*pad.m_currentExclusive) <= 0.0f) pad.FindNewExclusive();
  if (effectInternal* ex = pad.m_currentExclusive) {
    // An exclusive held back by the pause still silences the others; the pad does not fall back to
    // mixing.
    if (!paused || ex->pEmitter->GetRumbleInPause()) feel(*ex);
  } else {
    for (effectInternal& e : pad.m_effects) {
      if (!e.pEmitter || remaining(e) <= 0.0f) continue;
      if (paused && !e.pEmitter->GetRumbleInPause()) continue;
      feel(e);
    }
  }
  // Mixed effects add up, so 0.7 and 0.6 make 1.3, which is cut to 1.
  intensity = std::fmin(intensity, 1.0f);

  // A cinematic or a disabled pad silences the motor only; the effects keep ageing and the camera
  // shake below still runs.
  if (!globals.runningCinematic && std::fabs(intensity) > 1e-5f && rumbleEnabled[port])
    input->StartRumble(intensity);
  else
    input->StopRumble();

  zCam* cam = zViewportGetCamera(input->GetViewportIndex());
  if (mag != 0.0f || (rot != 0.0f && shakeTime > 0.0f)) {
    // The shake is started when a different slot takes over. While the slot stays the same, only
    // its strengths are updated, so they follow the effect's factor from frame to frame.
    if (shaking != pad.m_shaking) {
      pad.m_shaking = shaking;
      if (cam) {
        if (shakeTime > 0.0f)
          cam->shake.Start(shakeTime, mag, cycle, rot, 0.0f, nullptr, nullptr, vertical, true, 0.1f);
        else
          cam->shake.isActive = false;
      }
    } else if (cam) {
      cam->shake.Modify(mag, cycle, rot);
    }
  } else {
    pad.m_shaking = nullptr;
    if (cam) cam->shake.isActive = false;
  }
}

// Also turns the overall switch back on, but leaves each pad's option as the player set it.
void Manager::Reset() {
  rumbleEnabledAll = true;
  StopRumbling();
  for (padInfo& p : m_padInfo) p.Clear();
}

// Stops the motors without touching the slots, so effects still live there start the motors again
// at the next Update. Callers that want lasting quiet clear the slots as well.
void Manager::StopRumbling() {
  for (u32 port = 0; port < kPads; ++port)
    if (zPlayerInput* input = zPlayerInputNS::padManager.GetPadAtGamePort(port)) input->StopRumble();
}

void Manager::ClearRumbling() {
  StopRumbling();
  for (padInfo& p : m_padInfo) p.Clear();
}

void Manager::ClearRumbling(zPlayerInput* input) {
  if (!input) return;
  input->StopRumble();
  ClearRumbling(PortOf(input));
}

// Empties the slots only. The motor keeps its state until StopRumble or the next Update, which
// also ends the camera shake.
void Manager::ClearRumbling(u32 port) {
  if (port < kPads) m_padInfo[port].Clear();
}

void Manager::EnableRumbling(u32 port, bool enabled) {
  if (port < kPads) rumbleEnabled[port] = enabled;
}

bool Manager::IsRumblingEnabled(u32 port) const { return port < kPads && rumbleEnabled[port]; }

void Manager::RumbleSave(xSerial* serial) {
  // Before player 0 has a controller the first pad's option stands for it
  // (rather than saving "off" for a pad that does not exist).
  int port = xTRCPadGetPortWithPortPlayerMap(0);
  if (port < 0 || port >= kPads) port = 0;
  serial->Write(static_cast<char>(IsRumblingEnabled(static_cast<u32>(port)) ? 1 : 0));
}

void Manager::RumbleLoad(xSerial* serial) {
  char byte = 0;
  serial->Read(&byte);
  // The single saved byte sets all four pads, whichever port it was saved from.
  for (bool& e : rumbleEnabled) e = byte != 0;
}

}  // namespace xRumble

// --- Registration -----------------------------------------------------------------------------

void xRumbleClearPorts() {
  for (u32 port = 0; port < xRumble::Manager::kPads; ++port) xRumble::Manager::Get().ClearRumbling(port);
}

void xRumbleStopAndClear() {
  xRumble::Manager::Get().StopRumbling();
  xRumbleClearPorts();
}

void xRumbleAdd(xBase* emitter, zPlayerInput* input) {
  // A null or unrelated object gives a null cast and is ignored; an emitter whose effect is not
  // loaded passes a null instance, which Add refuses.
  auto* e = dynamic_cast<xRumble::emitterBase*>(emitter);
  if (e) xRumble::Manager::Get().Add(input, e->GetInstance());
}

