/*
 * Turns combat records into runtime attack tables, steps each listed character's combat state
 * along with its animation, and scales and delivers damage. A frame runs in a fixed order: the
 * list is emptied, animated entities that have a combat state are added, and one update then calls
 * PostUpdate on each. PostUpdate compares the animation's state id and time with what it stored
 * last frame and from that starts, continues, chains or clears the running attack and grab. The
 * find, start and clear methods share the running row, its timer and the ring of hit objects.
 * Damage takes a separate path: a hit description goes to zCombatDamage, which picks the route by
 * the receiver's base type, while the scaling functions are static and work only from their
 * arguments.
 */
#include "Game/Player/zCombat.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zGradientCurve.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Platform/OS/OS.h"

#include <cfloat>
#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kCombatAttackSphereFields[] = {
    SCHEMA_VALUE(CombatAttackSphere, Bone),
    SCHEMA_VALUE(CombatAttackSphere, Radius),
};
constinit const Schema::Record kCombatAttackSphereRecord =
    SCHEMA_RECORD(CombatAttackSphere, "CombatAttackSphere", kCombatAttackSphereFields, 4);

constinit const Schema::Field kAttackMovementFields[] = {
    SCHEMA_VALUE(AttackMovementStruct, ForwardCurve),
};
constinit const Schema::Record kAttackMovementRecord =
    SCHEMA_RECORD(AttackMovementStruct, "AttackMovementStruct", kAttackMovementFields, 8);

constinit const Schema::Field kCombatAttackFields[] = {
    SCHEMA_VALUE(CombatAttack, Name),
    SCHEMA_VALUE(CombatAttack, Cost),
    SCHEMA_VALUE(CombatAttack, StartTime),
    SCHEMA_VALUE(CombatAttack, EndTime),
    SCHEMA_VALUE(CombatAttack, Radius),
    SCHEMA_ARRAY(CombatAttack, Spheres, Schema::Items(kCombatAttackSphereRecord)),
    SCHEMA_VALUE(CombatAttack, Impact),
    SCHEMA_VALUE(CombatAttack, ImpactFX),
    SCHEMA_VALUE(CombatAttack, CharacterImpactFX),
    SCHEMA_VALUE(CombatAttack, ChainAttackState),
    SCHEMA_EMBED(CombatAttack, AttackMovement, kAttackMovementRecord),
    SCHEMA_VALUE(CombatAttack, HitBSP),
};
constinit const Schema::Field kCombatGrabFields[] = {
    SCHEMA_VALUE(CombatGrab, Name),
    SCHEMA_VALUE(CombatGrab, StartTime),
    SCHEMA_VALUE(CombatGrab, EndTime),
};
constinit const Schema::Record kCombatGrabRecord = SCHEMA_RECORD(CombatGrab, "CombatGrab", kCombatGrabFields, 4);

constinit const Schema::Field kNPC_CombatFields[] = {
    SCHEMA_VALUE(NPC_Combat, HitPoints),
    SCHEMA_VALUE(NPC_Combat, RegenRate),
    SCHEMA_VALUE(NPC_Combat, BuffedMaxYRScale),
    SCHEMA_VALUE(NPC_Combat, GamePoints),
    SCHEMA_ARRAY(NPC_Combat, GamePointsOverride, Schema::Data(4, {}, 4)),
    SCHEMA_VALUE(NPC_Combat, MaxTargetRange),
    SCHEMA_ARRAY(NPC_Combat, DamageMult, Schema::Data(sizeof(DamageMult), {}, 4)),
    SCHEMA_ARRAY(NPC_Combat, Attacks, Schema::Items(kCombatAttackRecord)),
    SCHEMA_ARRAY(NPC_Combat, Grabs, Schema::Items(kCombatGrabRecord)),
    SCHEMA_ARRAY(NPC_Combat, HitSpots, Schema::Items(kHitSpotRecord)),
    SCHEMA_ARRAY(NPC_Combat, Elementals, Schema::Data(sizeof(ElementalParams), {}, 4)),
};
}  // namespace

constinit const Schema::Record kCombatAttackRecord =
    SCHEMA_RECORD(CombatAttack, "CombatAttack", kCombatAttackFields, 8);
constinit const Schema::Record kNPC_CombatRecord = SCHEMA_RECORD(NPC_Combat, "NPC_Combat", kNPC_CombatFields, 8);
SCHEMA_REGISTER(kNPC_CombatRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

Vuva::DamageStruct SetupDamageInfo(float damage, u32 source, u32 subType, u32 flags) {
  Vuva::DamageStruct d{};
  d.Damage = damage;
  d.HitSource = source;
  d.HitSourceSubType = subType;
  d.DamageModifierFlags = flags;
  return d;
}

// criticalDamage starts out equal to the ordinary damage, so a critical spot adds nothing by
// itself until the caller raises that field.
zCombatDamageInfo::zCombatDamageInfo(xBase* f, const Vuva::DamageStruct& damage, const xVec3& kb,
                                     const xVec3& location, const xVec3& normal, u32 attack)
    : from(f),
      criticalDamage(damage.Damage),
      damageInfo(damage),
      knockback(kb),
      hitLocation(location),
      hitNormal(normal),
      attackID(attack) {}

zCombatDamageInfo::zCombatDamageInfo(xBase* f, const Vuva::DamageStruct& damage, zHitTarget t, const xVec3& kb,
                                     const xVec3& location, const xVec3& normal, u32 attack, zCombatHitSpot* spot,
                                     u32 area)
    : from(f),
      criticalDamage(damage.Damage),
      damageInfo(damage),
      target(t),
      knockback(kb),
      hitLocation(location),
      hitNormal(normal),
      attackID(attack),
      hitSpot(spot),
      hitArea(area) {}

// --- Attack tables -------------------------------------------------------------------------------

void zCombatInitAttackTable(const Vuva::NPC_Combat* asset, zCombatAttack** out, unsigned int* count) {
  *out = nullptr;
  *count = 0;
  // Both outputs are already cleared, so every early return below leaves the caller with a null
  // table and a count of 0, never a half-filled pair.
  if (!asset) return;
  const u32 n = asset->Attacks.count;
  const Vuva::CombatAttack* rows = asset->Attacks.data.Get();
  if (n == 0 || !rows) return;
  // All rows share one block, and the rows point into no further allocations of their own.
  auto* table = static_cast<zCombatAttack*>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(n * sizeof(zCombatAttack)), 0, eMemMgrTag_Attack));
  if (!table) return;
  for (u32 i = 0; i < n; ++i) {
    const Vuva::CombatAttack& r = rows[i];
    // The block is raw memory, so each row is constructed in place before it is filled. The
    // defaults matter: unused bone slots keep 0xFFFF, which PostUpdate skips, and effectStart and
    // effectEnd both stay 0, which ShouldRunEffect reads as no effect.
    zCombatAttack& a = *new (&table[i]) zCombatAttack{};
    a.state = r.Name;
    a.attackStart = r.StartTime;
    a.attackEnd = r.EndTime;
    a.attackRadius = r.Radius;
    u32 spheres = r.Spheres.count;
    const Vuva::CombatAttackSphere* s = r.Spheres.data.Get();
    // A count without data is treated as no spheres, so the copy loop never reads through null.
    if (!s) spheres = 0;
    // hitBones has room for four entries, so a row with six spheres is reported and its last two
    // are dropped instead of being written past the array.
    if (spheres > zCombatAttack::kMaxHitBones) {
      OSReport("zCombatInitAttackTable: attack %08x has %u spheres; the first %u are used\n", a.state, spheres,
               zCombatAttack::kMaxHitBones);
      spheres = zCombatAttack::kMaxHitBones;
    }
    for (u32 j = 0; j < spheres; ++j) {
      hitBoneInfo& b = a.hitBones[j];
      b.radius = s[j].Radius;
      b.bone = s[j].Bone;
      b.boneOffset = {s[j].Offset[0], s[j].Offset[1], s[j].Offset[2]};
      // The area byte is kept only when the union's type is 1. For any other type the sphere gets
      // area 0.
      b.hitArea = static_cast<u32>(s[j].HitArea.type) == 1 ? s[j].HitArea.area : 0;
    }
    a.damageInfo = r.DamageInfo;
    a.cost = r.Cost;
    a.impact = r.Impact;
    a.impactFX = r.ImpactFX;
    a.characterImpactFX = r.CharacterImpactFX;
    // An id of 0 means the attack has no forward movement. The curve is looked up once here and
    // only the pointer is kept, so the curve must outlive the table.
    const u64 curve = r.AttackMovement.ForwardCurve;
    a.forwardMovementCurve = curve ? GradientCurve::zGenericCurve::Find(curve) : nullptr;
    a.chainStateID = r.ChainAttackState;
    a.hitFilter = kAttackLayer;
    a.rumbleEffect.emitterID = r.RumbleEmitter.RumbleEmitterID;
    a.rumbleEffect.startTime = r.RumbleEmitter.RumbleStartTime;
    a.hitsBSP = r.HitBSP != 0;
  }
  *out = table;
  *count = n;
}

// --- Per-character combat state ----------------------------------------------------------------

void zCombat::Setup(const xHierarchyBoundInitData* data, unsigned int count, void* memory) {
  if (data)
    xHierarchyBoundSetup(&bounds, data, 0, nullptr);
  else
    xHierarchyBoundSetup(&bounds, count, memory);
}

// The attack, grab and spot tables are kept by pointer, not copied, so they must stay alive as
// long as this state uses them. The stored animation id becomes 0, so the first PostUpdate that
// sees a nonzero state id treats it as a state change and can start an attack from it.
void zCombat::Init(const xHierarchyBoundInitData* boundData, float boundScale, int boundCount,
                   zCombatAttack* attacks, u16 attackCount, zCombatGrab* grabs, u16 grabCount,
                   zCombatHitSpot** spots, u16 spotCount, float hitPoints, float buffedYRScale, float boundFloat,
                   s32 group) {
  hitSpotGroup = group;
  if (boundData)
    xHierarchyBoundInit(&bounds, boundData, boundScale, boundCount, boundFloat);
  else
    bounds = {};
  stateTable = attacks;
  stateTableSize = attackCount;
  grabTable = grabs;
  grabTableSize = grabCount;
  hitSpots = spots;
  hitSpotCount = spotCount;
  hitProfile = 0;
  currentHitPoints = maximumHitPoints = hitPoints;
  buffedMaxYRScale = buffedYRScale;
  animationStateID = animationStateFlags = 0;
  runningAttack = nullptr;
  forceReset = hasCombatMovement = false;
  currentEngagedEnemy = nullptr;
}

// With duplicate states the earliest row wins, the opposite of FindGrabState.
zCombatAttack* zCombat::FindAttackState(u32 state) const {
  for (u16 i = 0; i < stateTableSize; ++i)
    if (stateTable[i].state == state) return &stateTable[i];
  return nullptr;
}

zCombatGrab* zCombat::FindGrabState(u32 state) const {
  // The index is a signed int so that the countdown can reach -1 and stop. An empty table starts
  // at -1 and skips the loop.
  for (int i = static_cast<int>(grabTableSize) - 1; i >= 0; --i)
    if (grabTable[i].state == state) return &grabTable[i];
  return nullptr;
}

// Marks the moment after which PostUpdate may move on to the chained attack. With attackEnd 0.8,
// effectEnd 0 and a rumble start of 1.1 the result is 1.1, so the chain waits for the rumble too.
float zCombat::GetRunningAttackLastTime() const {
  if (!runningAttack) return -FLT_MAX;
  float last = runningAttack->attackEnd;
  if (runningAttack->effectEnd > last) last = runningAttack->effectEnd;
  if (runningAttack->rumbleEffect.startTime > last) last = runningAttack->rumbleEffect.startTime;
  return last;
}

bool zCombat::ShouldRunEffect() const {
  if (!runningAttack) return false;
  const zCombatAttack& a = *runningAttack;
  // Equal start and end mean no effect. An end before the start means an open window: start 0.5
  // with end 0.2 runs from 0.5 onward, while start 0.2 with end 0.5 runs only between those times,
  // both ends included.
  return a.effectStart != a.effectEnd && a.effectStart <= runningAttackTimer &&
         (a.effectEnd <= a.effectStart || a.effectEnd >= runningAttackTimer);
}

void zCombat::ResetHitObjects() {
  hitObjectCount = 0;
  firstValidHitObjectIndex = lastValidHitObjectIndex = -1;
}

// The hit objects form a ring of 24 slots that begins at firstValidHitObjectIndex and wraps past
// the end. With first at 22 and four entries, the slots in use are 22, 23, 0 and 1.
void zCombat::AgeHitObjects(float dt) {
  if (hitObjectCount == 0 || firstValidHitObjectIndex < 0) return;
  auto slot = [&](int k) {
    int s = firstValidHitObjectIndex + k;
    if (s >= kMaxHitObjects) s -= kMaxHitObjects;
    return s;
  };
  for (int k = 0; k < hitObjectCount; ++k) hitObjectsTime[slot(k)] += dt;
  // Dropping stops at the first entry that is not over a second old, which relies on the entries
  // being ordered from oldest to newest. With first at 23 and aged times 1.2, 0.7 and 0.3, one
  // entry leaves, the count becomes 2 and first wraps to slot 0.
  int dropped = 0;
  while (dropped < hitObjectCount && hitObjectsTime[slot(dropped)] > 1.0f) ++dropped;
  hitObjectCount = static_cast<u8>(hitObjectCount - dropped);
  if (hitObjectCount == 0)
    ResetHitObjects();
  else
    firstValidHitObjectIndex = static_cast<s8>(slot(dropped));
}

// Forgets the hit objects and hit flags along with the attack, so the next attack begins with no
// record of whom the last one struck. It also lowers forceReset, which completes a requested
// restart.
void zCombat::ClearRunningAttack(xEnt*) {
  runningAttackTimer = 0.0f;
  ResetHitObjects();
  hitEnv = hitObject = false;
  runningAttack = nullptr;
  runningEffect = runningBlur = false;
  lastNPCDamaged = nullptr;
  forceReset = false;
  grabSuccessful = false;
}

// The clear must come first, because it zeroes the timer and drops the row that are set next. If
// the state has no row, the timer is still set but no attack runs and no cost event is sent.
void zCombat::StartNewAttack(xEnt* attacker, u32 state, float time) {
  ClearRunningAttack(attacker);
  runningAttackTimer = time;
  runningAttack = FindAttackState(state);
  // Starting the movement clock at the current time makes the first curve difference zero, so an
  // attack entered partway through its animation does not jump forward.
  combatMovementPrevTime = time;
  if (!runningAttack) return;
  currentDamage = runningAttack->damageInfo.Damage;
  // The event carries a single four-byte float, the cost. It is sent on every start, including
  // chained ones, but not when PostUpdate merely carries an attack into a continuing state.
  Vuva::EventAny cost(4);
  cost.SetF32(0, runningAttack->cost);
  static const u32 kHandleAttackCost = xStrHash("HandleAttackCost");
  zEntEvent(attacker, kHandleAttackCost, &cost);
}

// Also lowers forceReset. When a state continues an attack, neither attack method is called, so
// this is where a forced reset ends.
void zCombat::ClearRunningGrab(xEnt*) {
  runningGrabTimer = 0.0f;
  runningGrab = nullptr;
  forceReset = false;
  grabSuccessful = false;
}

void zCombat::StartNewGrab(xEnt* attacker, u32 state, float time) {
  ClearRunningGrab(attacker);
  runningGrabTimer = time;
  runningGrab = FindGrabState(state);
}

// The offset is turned and scaled by the bone's matrix and then added to the bone's position. The
// radius is multiplied in place by the mean of the three axis scales: 0.5 on a bone scaled by 1, 1
// and 4 becomes about 1.0. The caller must therefore set the radius before every call, or the
// scale would build up from frame to frame.
void zCombat::UpdateSphere(xSphere* sphere, int bone, const World::xJQModel* model, const xVec3* offset) const {
  xMat4x3 m{};
  xModelGetBoneMatScaled(&m, model, bone);
  xVec3 v{};
  xMat3x3RMulVec(&v, &m, offset);
  sphere->center = m.pos + v;
  xVec3 scale{};
  xMat3x3GetScale(&m, &scale);
  sphere->r *= 0.333333f * (scale.x + scale.y + scale.z);
}

void zCombat::StartRumble(int playerIndex) {
  if (!runningAttack) return;
  // Any of the three emitter kinds a pack places: the spherical one's row is
  // a plain entity's, not a scene object's.
  xBase* emitter = zSceneFindObjectOrAsset(runningAttack->rumbleEffect.emitterID);
  if (!emitter) return;
  zPlayerContainer* players = zPlayerContainerGet();
  zNetPlayer* p = players ? (*players)[playerIndex] : nullptr;
  // Rumble goes to the player's input, so empty slots and AI players are passed over.
  if (!p || p->IsAI()) return;
  xRumbleAdd(emitter, p->GetPlayerInput());
}

namespace {

// The defaults describe a model with no current animation. Id 0 without flags makes PostUpdate
// clear any running attack and grab on the change, and speed 1 leaves the time step unscaled.
struct CombatState {
  u32 id = 0;
  u32 flags = 0;
  float time = 0.0f;
  float speed = 1.0f;
};

// The state, flags, time and speed of the model's current animation.
CombatState ReadCombatState(const World::xJQModel* model) {
  CombatState s;
  if (!model || !model->Anim || model->Anim->NumSingle == 0) return s;
  const xAnimSingle& single = model->Anim->Single[0];
  if (!single.State) return s;
  s.id = single.State->ID;
  s.flags = single.State->Flags;
  s.time = single.Time;
  s.speed = single.CurrentSpeed;
  return s;
}

}  // namespace

// The order of the steps matters. Rumble is tested against last frame's timer before that timer
// moves, the running attack is settled before movement and spheres read it, and hit spots are
// updated before the early return because they need no attack.
void zCombat::PostUpdate(xEnt* ent, float dt) {
  const World::xJQModel* model = ent ? ent->jqModel.data : nullptr;
  for (u8 i = 0; i < bounds.count && bounds.nodes; ++i)
    xModelGetBoneLocationNoScale(&bounds.nodes[i].sphere.center, model, bounds.nodes[i].bone);
  hitting = false;

  const CombatState st = ReadCombatState(model);
  animationStateFlags = st.flags;
  // Attack time follows the animation's playback speed, so at half speed a step of 0.033 advances
  // the attack by about 0.017.
  const float dtp = dt * st.speed;
  const float time = st.time;

  // Fires on the one step that crosses the start time. With the timer at 0.48, a step of 0.033 and
  // a start of 0.5, it fires now; next frame the timer is about 0.513, already past the start.
  // Modifier bit 0x100 suppresses the rumble.
  if (runningAttack && !(static_cast<u32>(runningAttack->damageInfo.DamageModifierFlags) & 0x100) &&
      runningAttack->rumbleEffect.emitterID != 0 && runningAttackTimer < runningAttack->rumbleEffect.startTime &&
      runningAttack->rumbleEffect.startTime <= runningAttackTimer + dtp) {
    if (zPlayerContainer* players = zPlayerContainerGet())
      for (int i = 0; i < players->numPlayers; ++i) StartRumble(i);
  }

  bool resetSphere = false;
  // A new state id, or a forced reset within the same state, decides afresh what is running.
  // Otherwise the branches further down only advance or rewind what is there.
  if (st.id != animationStateID || forceReset) {
    animationStateID = st.id;
    if (st.flags & kContinuesAttack) {
      zCombatAttack* found = FindAttackState(st.id);
      const bool wasRunning = runningAttack != nullptr;
      // A continuing state takes over only if it has a row of its own or nothing was running. This
      // path skips StartNewAttack, so the hit objects survive and no second cost is sent.
      if (!wasRunning || found) {
        runningAttackTimer = time;
        runningAttack = found;
        if (found) currentDamage = found->damageInfo.Damage;
        combatMovementPrevTime = time;
      } else {
        // The old row stays in force while the animation's time now belongs to another state, so
        // the timer advances by the step instead of copying that time.
        runningAttackTimer += dtp;
      }
      // Spheres that were already tracking keep their previous position, so the path between the
      // two frames stays unbroken across the state change.
      resetSphere = !wasRunning;
    } else {
      if (st.flags & kStartsAttack)
        StartNewAttack(ent, st.id, time);
      else
        ClearRunningAttack(ent);
      resetSphere = true;
    }
    if (st.flags & kStartsGrab)
      StartNewGrab(ent, st.id, time);
    else
      ClearRunningGrab(ent);
  } else if ((st.flags & kContinuesAttack) && runningAttack && runningAttack->state != st.id) {
    // Later frames of a continuing state that has no row. An attack at 0.60 goes on to about 0.63
    // even if the new state's own time is only 0.03; copying that time would throw the attack back
    // to its beginning.
    runningAttackTimer += dtp;
    resetSphere = false;
    runningGrabTimer = time;
  } else {
    // A timer ahead of the animation time means the animation has looped or been rewound. Only
    // rows with modifier bit 0x40 can strike afresh on each loop; others keep their hit objects
    // and just have the timer set back.
    if (runningAttackTimer > time) {
      if (runningAttack && (static_cast<u32>(runningAttack->damageInfo.DamageModifierFlags) & 0x40)) {
        // When the row belongs to this state, forgetting the hits is enough, with no new cost and
        // no break in the spheres. When a chained row is running instead, the loop starts again
        // from the animation's own row.
        if (runningAttack->state == st.id) {
          ResetHitObjects();
          hitEnv = hitObject = false;
          lastNPCDamaged = nullptr;
          resetSphere = false;
        } else {
          StartNewAttack(ent, st.id, time);
          resetSphere = true;
        }
      }
    } else if (runningAttack && runningAttack->chainStateID != 0 && GetRunningAttackLastTime() < time) {
      // The chained row runs on the same animation's clock, not from zero. If the first row is
      // finished at 0.5 and the time is 0.52, the next starts with its timer at 0.52, and a hit
      // window of 0.7 to 0.9 opens later in the same animation.
      StartNewAttack(ent, runningAttack->chainStateID, time);
      resetSphere = true;
    }
    runningAttackTimer = time;
    runningGrabTimer = time;
  }

  // combatMovement keeps its old value when no curve applies, so it should be read only while this
  // flag is true.
  hasCombatMovement = false;
  if (runningAttack && runningAttack->forwardMovementCurve) {
    // The curve wraps or clamps the times it is given: copies go in.
    float now = time, before = combatMovementPrevTime;
    const GradientCurve::zGenericCurve& curve = *runningAttack->forwardMovementCurve;
    const float rise = curve.Evaluate(now);
    // The curve gives the total distance so far and the difference is this frame's share: 1.5 now
    // and 1.2 before gives 0.3.
    combatMovement = rise - curve.Evaluate(before);
    hasCombatMovement = true;
    combatMovementPrevTime = time;
  }

  if (hitSpots)
    for (u16 i = 0; i < hitSpotCount; ++i)
      if (hitSpots[i]) hitSpots[i]->Update(static_cast<u8>(hitProfile & 0xFF));

  if (!runningAttack) return;
  const zCombatAttack& a = *runningAttack;
  for (u32 i = 0; i < zCombatAttack::kMaxHitBones; ++i) {
    const hitBoneInfo& b = a.hitBones[i];
    if (b.bone == 0xFFFF) continue;
    // The old sphere must be saved before it is overwritten, since the pair describes the movement
    // between two frames.
    location[i].previousSphere = location[i].sphere;
    // The radius is set anew each frame because UpdateSphere scales it in place. A sphere without
    // a positive radius takes the attack's general one.
    location[i].sphere.r = b.radius > 0.0f ? b.radius : a.attackRadius;
    UpdateSphere(&location[i].sphere, b.bone, model, &b.boneOffset);
    // On a fresh start the stored sphere belongs to an earlier attack or to none, so both ends are
    // made equal to avoid a long false sweep.
    if (resetSphere) location[i].previousSphere = location[i].sphere;
  }
  // An attackEnd at or before attackStart leaves the window open-ended. Hit objects age only
  // inside the window and only with modifier bit 0x80, so without that bit an entry stays until
  // the tracking is reset.
  if (runningAttackTimer >= a.attackStart && (a.attackEnd <= a.attackStart || runningAttackTimer <= a.attackEnd) &&
      (static_cast<u32>(a.damageInfo.DamageModifierFlags) & 0x80))
    AgeHitObjects(dtp);
  runningEffect = ShouldRunEffect();
}

// --- Damage scaling ------------------------------------------------------------------------------

bool zCombat::IsResistanceSetOK(Vuva::eSettingRequirement requirement, bool bitSet) {
  switch (requirement) {
    case Vuva::eSettingRequirementMustBeSet:
      return bitSet;
    case Vuva::eSettingRequirementMustNotBeSet:
      return !bitSet;
    // Any value other than the two demands places no condition, so a row full of zeros accepts
    // every hit.
    default:
      return true;
  }
}

// Every pair in the table must hold. Flags 0x1200 carry knockback and melee, so a row that demands
// melee but forbids knockback is rejected at the first pair.
bool zCombat::DoAllSourceSettingsMatch(const Vuva::DamageMult* mults, u32 index, const zCombatDamageInfo& info) {
  const Vuva::MatchSettings& m = mults[index].MatchDamageSettings;
  const u32 flags = info.damageInfo.DamageModifierFlags;
  const struct {
    u32 requirement;
    u32 bit;
  } checks[] = {
      {m.MatchKnockback, Vuva::kDamageFlagKnockback},
      {m.MatchDamageOverTime, Vuva::kDamageFlagDamageOverTime},
      {m.MatchSlowdown, Vuva::kDamageFlagSlowdown},
      {m.MatchMelee, Vuva::kDamageFlagMelee},
      {m.MatchInstantKill, Vuva::kDamageFlagInstantKill},
      {m.MatchInstantKillNPCOnly, Vuva::kDamageFlagInstantKillNPCOnly},
      {m.MatchDamagesBoss, Vuva::kDamageFlagDamagesBoss},
  };
  for (const auto& c : checks)
    if (!IsResistanceSetOK(static_cast<Vuva::eSettingRequirement>(c.requirement), (flags & c.bit) != 0))
      return false;
  return true;
}

// All needs each of the three elements to affect the owner, Any needs one, and None needs all
// three absent. A value outside the enum matches nothing.
bool zCombat::DoesElementalSettingMatch(xEnt* owner, Vuva::eElemental elemental) {
  const Vuva::eElemental kinds[] = {Vuva::eElementalFire, Vuva::eElementalIce, Vuva::eElementalElectricity};
  switch (elemental) {
    case Vuva::eElementalFire:
    case Vuva::eElementalIce:
    case Vuva::eElementalElectricity:
      return AffectedByElemental(owner, elemental);
    case Vuva::eElementalAll:
      for (auto k : kinds)
        if (!AffectedByElemental(owner, k)) return false;
      return true;
    case Vuva::eElementalAny:
      for (auto k : kinds)
        if (AffectedByElemental(owner, k)) return true;
      return false;
    case Vuva::eElementalNone:
      for (auto k : kinds)
        if (AffectedByElemental(owner, k)) return false;
      return true;
  }
  return false;
}

bool zCombat::DoAllTargetSettingsMatch(const Vuva::DamageMult* mults, u32 index, const zCombatDamageInfo&,
                                       xEnt* owner) {
  const Vuva::ElementalMatchSettings& e = mults[index].MatchTargetSettings.ElementalSettings;
  const u32 setting = e.MatchSetting;
  // Without an owner there is nothing to test, so the row is accepted. Unlike IsResistanceSetOK,
  // an unknown requirement is refused at the end.
  if (!owner || setting == Vuva::eSettingRequirementDoesNotMatter) return true;
  const bool m = DoesElementalSettingMatch(owner, static_cast<Vuva::eElemental>(static_cast<u32>(e.Elemental)));
  if (setting == Vuva::eSettingRequirementMustBeSet) return m;
  // The negation covers the whole condition: MustNotBeSet with None means at least one element
  // affects the owner, and with All it fails only when all three do.
  if (setting == Vuva::eSettingRequirementMustNotBeSet) return !m;
  return false;
}

// At most one row is applied, and multipliers never combine. outMatch and outMods are written only
// when a row matches, so callers must check outHasValues before reading them.
float zCombat::TransformDamage(xEnt* owner, const Vuva::DamageMult* mults, u32 count, const zCombatDamageInfo& info,
                               float sourceDamage, Vuva::MatchSettings& outMatch, Vuva::DamageModifiers& outMods,
                               bool& outHasValues, float defaultMultiplier) {
  outHasValues = false;
  if (count == 0 || !mults) return sourceDamage * defaultMultiplier;
  const u32 source = info.damageInfo.HitSource;
  // The first pass looks for rows naming the hit's exact source and the second falls back to
  // GENERAL, so a specific row wins even when listed later. With GENERAL at 0.5 listed before
  // PLAYER_MELEE at 2, a melee-source hit of 10 becomes 20. Within a pass, the first matching row
  // wins.
  for (int pass = 0; pass < 2; ++pass)
    for (u32 i = 0; i < count; ++i) {
      const u32 type = mults[i].SourceType;
      const bool candidate =
          pass == 0 ? (type != Vuva::eHitSourceGENERAL && type == source) : type == Vuva::eHitSourceGENERAL;
      if (!candidate || !DoAllSourceSettingsMatch(mults, i, info) || !DoAllTargetSettingsMatch(mults, i, info, owner))
        continue;
      outMatch = mults[i].MatchDamageSettings;
      outMods = mults[i].DamageMods;
      outHasValues = true;
      return sourceDamage * static_cast<float>(mults[i].DamageMods.DamageMultiplier);
    }
  return sourceDamage * defaultMultiplier;
}

// Melee hits ignore the hit spot entirely, both its critical damage and its scale. With damage 10,
// critical damage 25, a critical spot of scale 2 and a multiplier of 0.5, an ordinary hit gives 25
// × 0.5 × 2 = 25, while a melee hit gives 10 × 0.5 = 5.
float zCombat::GetAppliedDamage(xEnt* owner, const zCombatDamageInfo& info, const Vuva::DamageMult* mults, u32 count,
                                Vuva::MatchSettings& outMatch, Vuva::DamageModifiers& outMods, bool& outHasValues) {
  const bool melee = (static_cast<u32>(info.damageInfo.DamageModifierFlags) & Vuva::kDamageFlagMelee) != 0;
  const bool spotCounts = info.hitSpot && !melee;
  const float base =
      spotCounts && info.hitSpot->bCritcalSpot ? info.criticalDamage : static_cast<float>(info.damageInfo.Damage);
  const float scaled = TransformDamage(owner, mults, count, info, base, outMatch, outMods, outHasValues, 1.0f);
  return spotCounts ? scaled * info.hitSpot->damageScale : scaled;
}

// --- Delivering a hit ----------------------------------------------------------------------------

namespace {

// An NPC base by its base type or by what it is.
bool IsNPCBaseObject(xBase* b) { return b && (b->baseType == zNPCBase::kRTTID || dynamic_cast<zNPCBase*>(b)); }

// The payload follows the field order of EventActionHit: 16 bytes of damage, the location at 16 to
// 27, the knockback at 28 to 39 and one bool at 40, hence 41 bytes. Changing that struct means
// changing these offsets.
void SendHitEvent(xBase* target, const zCombatDamageInfo& info) {
  Vuva::EventAny p(41);
  p.SetF32(0, info.damageInfo.Damage);
  p.SetU32(4, info.damageInfo.HitSource);
  p.SetU32(8, info.damageInfo.HitSourceSubType);
  p.SetU32(12, info.damageInfo.DamageModifierFlags);
  const xVec3 vs[] = {info.hitLocation, info.knockback};
  for (int v = 0; v < 2; ++v) {
    p.SetF32(16 + 12 * v, vs[v].x);
    p.SetF32(20 + 12 * v, vs[v].y);
    p.SetF32(24 + 12 * v, vs[v].z);
  }
  p.SetBool(40, false);
  zEntEvent(info.from, target, zEntEvents::Hit, &p);
}

}  // namespace

void zCombatDamage(xBase* target, const zCombatDamageInfo& info) {
  if (!target) return;
  xEnt* receiver = xBaseIsEntity(target) ? static_cast<xEnt*>(target) : nullptr;
  xBase* from = info.from;
  // An attacking NPC is told before the receiver is examined, so it hears of the hit even if a
  // dead or hidden player then ignores it. Receivers that are not entities skip this step.
  if (from && receiver)
    if (auto* attacker = dynamic_cast<zNPCBase*>(from)) attacker->NPCGivesDamage(attacker, receiver, info);

  switch (target->baseType) {
    case kBaseTypePlayer: {
      auto* player = dynamic_cast<zNetPlayer*>(target);
      if (!player || player->IsDead() || player->IsHidden()) return;
      // The attacker gets no events when Damage returns false, when there is no attacker, or when
      // players hurt themselves.
      if (!player->Damage(info) || !from || from == target) return;
      if (from->baseType == zNPCEntity::kRTTID) {
        zEntEvent(player, from, 0xE099C4DDu);
        // The player was alive at the check above, so being dead here means that this hit was the
        // fatal one.
        if (player->IsDead()) zEntEvent(player, from, 0xB7637C85u);
      } else if (from->baseType == kBaseTypePlayer) {
        zEntEvent(player, from, zEntEvents::HitPlayer);
        if (player->IsDead()) zEntEvent(player, from, zEntEvents::KilledPlayer);
      }
      return;
    }
    case zNPCBase::kRTTID:
      // An object of exactly this base type takes no damage and gets no Hit event either.
      return;
    case zNPCEntity::kRTTID:
      if (zNPCBase* npc = zNPCBaseFrom(target))
        if (npc->IsActivated()) npc->GiveNPCDamage(receiver, info);
      return;
    default:
      // Catches objects that derive from the NPC base but carry another base type, so they are not
      // sent the generic Hit event.
      if (IsNPCBaseObject(target)) return;
      break;
  }
  SendHitEvent(target, info);
}

zCombat* zCombatGetFrom(xBase* object) {
  if (!object) return nullptr;
  if (object->baseType == kBaseTypePlayer) {
    auto* p = dynamic_cast<zNetPlayer*>(object);
    return p ? p->GetCombat() : nullptr;
  }
  if (object->baseType == zNPCEntity::kRTTID) {
    zNPCBase* npc = zNPCBaseFrom(object);
    // An NPC may lack a combat component, so that is checked before the state inside it is
    // fetched.
    return npc && npc->GetCombat() ? npc->GetCombat()->GetCombat() : nullptr;
  }
  return nullptr;
}

// --- The frame's combat list ---------------------------------------------------------------------

namespace {
// Borrowed pointers, good for the current frame only. Entities must stay alive from being listed
// until the update has run.
xEnt* sCombatList[kCombatSystemMaxEntities];
int sCombatListCount = 0;
}  // namespace

void zCombatSystemReset() {
  sCombatListCount = 0;
  globals.boundUpdateTime = 0;
}

void zCombatSystemFrameStart() { sCombatListCount = 0; }

// A current animation state or an animation tree alone is enough to qualify. Entities beyond the
// 96th are left out without notice, and nothing checks for duplicates, so one listed twice would
// be stepped twice in the frame.
void zCombatSystemUpdateEntity(xEnt* ent, float) {
  if (!ent) return;
  const World::xJQModel* model = ent->jqModel.data;
  const bool animated =
      model && ((model->Anim && model->Anim->NumSingle > 0 && model->Anim->Single[0].State) || model->AnimTree);
  if (!animated || !zCombatGetFrom(ent)) return;
  if (sCombatListCount < kCombatSystemMaxEntities) sCombatList[sCombatListCount++] = ent;
}

void zCombatSystemUpdate(float dt) {
  if (sCombatListCount == 0) return;
  // The counter moves only on frames that have something to update, and before any PostUpdate
  // runs.
  ++globals.boundUpdateTime;
  // The combat state is looked up again here, so an entity that has lost it since being listed is
  // skipped. The list is not emptied afterwards; zCombatSystemFrameStart must do that, or the same
  // entities would be stepped again.
  for (int i = 0; i < sCombatListCount; ++i)
    if (zCombat* c = zCombatGetFrom(sCombatList[i])) c->PostUpdate(sCombatList[i], dt);
}

int zCombatSystemListedCount() { return sCombatListCount; }

// Records read where they lie by the templates that name them: their rows make no entity.
static const Util::RTTID_Registrar gNPCCombatInPlace(Util::RTTID_NPC_Combat, nullptr, &World::CreateNone);
