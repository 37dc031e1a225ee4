/*
 * Gives an entity hit points and a row of damage states, each reached at a percentage of damage.
 * zDestructible_Init builds the runtime object from its record and resets it;
 * zDestructible_RegisterFX looks up its effect spawners in the scene. Events enter through
 * zDestructible_EventCB: a hit becomes a whole damage number, UpdateState adds it to a running
 * total and walks the states, and a total of 100 percent raises a Destroy event that OnDestroy
 * carries out. Model changes are only requested here, through swapModel and modelInstanceSwap.
 */
#include "Game/World/zDestructible.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zCollectibleSpawner.h"
#include "Game/World/zExplosion.h"
#include "Game/World/zTeam.h"
#include "Game/Scene/zRecordOfKind.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <limits>
#include <new>

namespace Vuva {

namespace {

using HitFX = decltype(DestructibleAssetState::HitFXType);

constinit const Schema::Field kHitFXFields[] = {
    SCHEMA_VALUE(HitFX, DestructibleHitFXType),
    SCHEMA_VALUE(HitFX, HitFXScript),
};
constinit const Schema::Record kHitFXRecord = SCHEMA_RECORD(HitFX, "DestructibleHitFXType", kHitFXFields, 8);

constinit const Schema::Field kStateFields[] = {
    SCHEMA_VALUE(DestructibleAssetState, Percent),
    SCHEMA_VALUE(DestructibleAssetState, PhysicsDamageThreshold),
    SCHEMA_EMBED(DestructibleAssetState, ModelInstanceReference, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(DestructibleAssetState, IdleFXScript),
    SCHEMA_EMBED(DestructibleAssetState, HitFXType, kHitFXRecord),
    SCHEMA_VALUE(DestructibleAssetState, SwitchFXScript),
    SCHEMA_EMBED(DestructibleAssetState, SoundIdle, kSoundBankSourceRecord),
    SCHEMA_EMBED(DestructibleAssetState, SoundHit, kSoundBankSourceRecord),
    SCHEMA_EMBED(DestructibleAssetState, SoundSwitch, kSoundBankSourceRecord),
    SCHEMA_VALUE(DestructibleAssetState, SwitchExplosion),
    SCHEMA_VALUE(DestructibleAssetState, ExplosionOffset),
    SCHEMA_VALUE(DestructibleAssetState, CollectibleSpawner),
};

constinit const Schema::Field kDestructibleFields[] = {
    SCHEMA_EMBED(DestructibleAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(DestructibleAsset, HitPoints),
    SCHEMA_VALUE(DestructibleAsset, GamePoints),
    SCHEMA_VALUE(DestructibleAsset, ExtraGamePoints),
    SCHEMA_VALUE(DestructibleAsset, DefaultDamageMultiplier),
    SCHEMA_ARRAY(DestructibleAsset, DamageMult, Schema::Data(sizeof(Vuva::DamageMult), {}, 4)),
    SCHEMA_VALUE(DestructibleAsset, PlayerFilter),
    SCHEMA_ARRAY(DestructibleAsset, States, Schema::Items(kDestructibleAssetStateRecord)),
    SCHEMA_VALUE(DestructibleAsset, InitialHitFX),
    SCHEMA_VALUE(DestructibleAsset, HitFxIfNoDamage),
    SCHEMA_VALUE(DestructibleAsset, RepairFX),
    SCHEMA_VALUE(DestructibleAsset, TeamBased),
    SCHEMA_VALUE(DestructibleAsset, ShowProgress),
    SCHEMA_VALUE(DestructibleAsset, Repairable),
    SCHEMA_VALUE(DestructibleAsset, DestroyedByKnockback),
    SCHEMA_VALUE(DestructibleAsset, Scaleform),
    SCHEMA_EMBED(DestructibleAsset, SoundIdle, kSoundBankSourceRecord),
};

}  // namespace

constinit const Schema::Record kDestructibleAssetStateRecord =
    SCHEMA_RECORD(DestructibleAssetState, "DestructibleAssetState", kStateFields, 8);
constinit const Schema::Record kDestructibleAssetRecord =
    SCHEMA_RECORD(DestructibleAsset, "Destructible", kDestructibleFields, 8);
SCHEMA_REGISTER(kDestructibleAssetStateRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kDestructibleAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

namespace {

namespace Flag = EventActionDestructableFlag;
namespace HitRec = EventActionHitRecord;
namespace DestructibleEv = zDestructibleEvents;

constexpr u32 kBaseTypePlatform = 112, kBaseTypeSimpleObject = 119;

// A float as a whole number toward zero, kept inside int's range (NaN: 0).
int ToWhole(double v) {
  // Casting NaN or an out-of-range double to int is undefined, so those cases return before the
  // cast. The cast itself drops the fraction: 0.9 gives 0.
  if (!(v == v)) return 0;
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  if (v <= lo) return std::numeric_limits<int>::min();
  if (v >= hi) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// Zero counts as positive, so the result is never 0, the value lastTeamSign has after a reset.
int Sign(int v) { return v < 0 ? -1 : 1; }

// False for -1, the value of currentStateNum before any state is reached, and for every index
// while totalStateNum is 0.
bool Valid(const zDestructible* d, int i) { return i >= 0 && static_cast<u32>(i) < d->totalStateNum; }

// The destructible's own parameters: its flag, and the state to swap to.
Vuva::EventAny OwnParams(int nextState = 0) {
  Vuva::EventAny p(Flag::kSize);
  // zDestructible_SentByDestructible reads this flag back, which tells events raised here from
  // those of others.
  p.SetU8(Flag::kSentByDestructable, 1);
  p.SetS32(Flag::kNextState, nextState);
  return p;
}

void SendOwn(World::xJQEntity* ent, xBase* from, u32 event, int nextState = 0) {
  Vuva::EventAny p = OwnParams(nextState);
  zEntEvent(from, ent, event, &p);
}

void Play(zSoundEvent& e, const Vuva::SoundBankSource* source, World::xJQEntity* ent) {
  if (!source || source->Count() <= 0 || !ent) return;
  e.Play(ent->id, *source, ent);
}

void Restart(zSoundEvent& e, const Vuva::SoundBankSource* source, World::xJQEntity* ent) {
  // The stop comes first and does not depend on source, so an empty source still silences the old
  // sound.
  e.Stop(true);
  Play(e, source, ent);
}

FX::zFXSpawn* FindSpawner(u64 uid) {
  if (!uid) return nullptr;
  xBase* b = zSceneFindObject(uid);
  return b && (b->baseType == Util::RTTID_FXSpawn || b->baseType == Util::RTTID_FXInstance)
             ? dynamic_cast<FX::zFXSpawn*>(b)
             : nullptr;
}

void ReturnIdleFX(zDestructible* d) {
  // Idle effects are spawned without autorelease, so they have to be handed back to the pool here;
  // clearing the pointer keeps one from being returned twice.
  if (d->currentIdleFX) zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(d->currentIdleFX);
  d->currentIdleFX = nullptr;
}

// The spawner placed from the record drops its collectibles where the owner
// stands.
void RequestCollectibles(World::xJQEntity* ent, const Vuva::CollectibleSpawnerAsset& record) {
  xBase* b = zSceneFindObject(record.base.id);
  auto* spawner = b && b->baseType == zCollectibleSpawner::kRTTID ? dynamic_cast<zCollectibleSpawner*>(b) : nullptr;
  if (!spawner) return;
  const xMat4x3* m = ent ? ent->DriveGetCurMat(-1) : nullptr;
  // An entity without a matrix drops them at the world origin.
  spawner->AddRequest("zDestructible", m ? m->pos : xVec3{0, 0, 0}, xVec3{1, 1, 1}, ent);
}

bool IsPlayer(const xBase* b) { return b && b->baseType == kBaseTypePlayer; }

void AwardPoints(xBase* hitter, int points) {
  const Teams_MIRB team = zTeamGetTeam(hitter);
  // A hitter without a player team awards nothing.
  if (team < MIRB_TEAM_1 || team > MIRB_TEAM_8) return;
  zTeamAddStats(team, zTeamStats::eBonusCounter, points);
  if (auto* p = dynamic_cast<zNetPlayer*>(hitter)) p->playStats.score += points;
}

void OnDestroy(World::xJQEntity* ent, xBase* from, zDestructible* d, const Vuva::EventAny* params) {
  // A second Destroy does nothing until a reset or a repair sets active again.
  if (!d->active) return;
  zDestructible::StopAllIdleSounds(d);
  zDestructible::StopStateSounds(d);
  const Vuva::DestructibleAsset* a = d->asset;
  if (a->TeamBased && IsPlayer(d->root_ent)) {
    AwardPoints(d->root_ent, a->GamePoints);
    if (d->teamDomination) AwardPoints(d->root_ent, a->ExtraGamePoints);
  }
  // An index out of range, or the -1 used when there are no parameters, leaves the model as it is.
  zDestructible::StateSwap(ent, d, params ? params->S32(Flag::kNextState) : -1);
  // A current state at exactly 100 or -100 percent is taken as the destroyed look, so the entity
  // stays visible and plays that state's hit sound. Otherwise the entity vanishes: the pending
  // swap is cancelled, then it is told to drop collision, turn invisible and, last, disable
  // itself.
  const bool whole = Valid(d, d->currentStateNum) && std::abs(d->states[d->currentStateNum].percent) == 100;
  if (whole) {
    zDestructibleState& s = d->states[d->currentStateNum];
    Restart(s.soundHit, s.soundHitSource, ent);
  } else {
    d->swapModel = false;
    SendOwn(ent, ent, eEvent_CollisionOff);
    SendOwn(ent, ent, eEvent_Invisible);
  }
  // Cleared before the Destroy event goes out, so if that event comes back through
  // zDestructible_EventCB, the test at the top of this function ends it instead of looping.
  d->active = false;
  OSReport("Destructible %016llx: destroyed\n", static_cast<unsigned long long>(ent->id));
  SendOwn(ent, from, DestructibleEv::Destroy);
  if (!whole) SendOwn(ent, ent, eEvent_Disable);
}

// The damage a hit's parameters give through the record's multiplier rows.
int HitDamage(World::xJQEntity* ent, xBase* hitter, const zDestructible* d, const Vuva::EventAny& p,
              xVec3& hitLocation) {
  Vuva::DamageStruct dmg{};
  dmg.Damage = p.F32(HitRec::kDamageInfo);
  dmg.HitSource = p.U32(HitRec::kDamageInfo + 4);
  dmg.HitSourceSubType = p.U32(HitRec::kDamageInfo + 8);
  dmg.DamageModifierFlags = p.U32(HitRec::kDamageInfo + 12);
  hitLocation = {p.F32(HitRec::kHitLocation), p.F32(HitRec::kHitLocation + 4), p.F32(HitRec::kHitLocation + 8)};
  // Two knockback values are read, as x and z; the height is the fixed 3.
  const xVec3 kick{p.F32(HitRec::kKnockback), 3.0f, p.F32(HitRec::kKnockback + 4)};
  const zCombatDamageInfo info(hitter, dmg, kick, hitLocation);
  const Vuva::DestructibleAsset* a = d->asset;
  Vuva::MatchSettings match{};
  Vuva::DamageModifiers mods{};
  bool matched = false;
  const float scaled =
      zCombat::TransformDamage(dynamic_cast<xEnt*>(ent), a->DamageMult.data.Get(), a->DamageMult.count, info,
                               dmg.Damage, match, mods, matched, a->DefaultDamageMultiplier);
  int damage = ToWhole(scaled);
  const u32 flags = dmg.DamageModifierFlags;
  // A matched multiplier row decides how special hits count. An instant kill takes all hit points
  // only if the row demands that flag; otherwise the scaled damage stands. Damage over time is
  // scaled once more, unless the row was made for it: 7 with a multiplier of 0.5 gives 3. Without
  // a matching row an instant kill always takes all hit points.
  if (matched) {
    if (match.MatchInstantKill == Vuva::eSettingRequirementMustBeSet && (flags & Vuva::kDamageFlagInstantKill))
      damage = ToWhole(d->totalHitPoints);
    else if (match.MatchDamageOverTime != Vuva::eSettingRequirementMustBeSet &&
             (flags & Vuva::kDamageFlagDamageOverTime)) {
      damage = ToWhole(static_cast<double>(damage) * static_cast<float>(mods.DOTMultiplier));
      if (damage < 0) damage = 0;
    }
  } else if (flags & Vuva::kDamageFlagInstantKill) {
    damage = ToWhole(d->totalHitPoints);
  }
  return damage;
}

// The owner has a live link that enables it on a hit.
bool EnablesItselfOnHit(const xBase* owner) {
  const Vuva::LinkAsset* links = owner->linkArray;
  if (!links) return false;
  const Vuva::LinkAssetBaseNew* l = links->EventLinksArray.data.Get();
  for (u32 i = 0; l && i < links->EventLinksArray.count; ++i)
    if (!l[i].disabled && static_cast<u32>(l[i].srcEvent.type) == zEntEvents::Hit &&
        static_cast<u32>(l[i].dstEvent.type) == eEvent_Enable && static_cast<u64>(l[i].dstAssetID) == owner->id)
      return true;
  return false;
}

void OnHit(World::xJQEntity* ent, xBase* hitter, zDestructible* d, const Vuva::EventAny* params) {
  const Vuva::DestructibleAsset* a = d->asset;
  if (!d->active && !a->Repairable) return;
  // Has to be set before UpdateState, which takes the team's direction from it, and OnDestroy,
  // which awards it the points.
  d->root_ent = dynamic_cast<World::xJQEntity*>(hitter);
  // A hit without parameters counts as one point and has no location for its effect.
  int damage = 1;
  xVec3 at{0, 0, 0};
  const xVec3* location = nullptr;
  if (params) {
    damage = HitDamage(ent, hitter, d, *params, at);
    location = &at;
  }
  // Zero or negative damage goes on only if it may show an effect or repair something. With
  // hitFxIfNoDamage alone the effect plays, but the test further down keeps the total unchanged.
  if (damage < 1 && !d->hitFxIfNoDamage && !a->Repairable) return;
  OSReport("Destructible %016llx: hit for %d of its %u hit points\n", static_cast<unsigned long long>(ent->id), damage,
           static_cast<unsigned>(d->totalHitPoints));
  FX::zFXSpawn* fx = nullptr;
  if (damage < 0 && a->Repairable)
    fx = d->repairFX;
  else if (Valid(d, d->currentStateNum))
    fx = d->states[d->currentStateNum].hitFX ? d->states[d->currentStateNum].hitFX : d->initialHitFX;
  else
    fx = d->initialHitFX;
  if (fx) zDestructible::FXInit(ent, fx, location, true);
  if (a->Repairable || a->TeamBased || damage >= 1) {
    zDestructible::UpdateState(ent, d, damage, false);
    // Comes after UpdateState, which may have destroyed the entity and sent it eEvent_Disable, so
    // the enable has the last word.
    if (EnablesItselfOnHit(ent)) xBaseEnable(ent);
  }
}

}  // namespace

// --- Set-up ------------------------------------------------------------------------------------------

void zDestructible_Init(u64 assetID, zDestructible*& dest, World::xJQEntity* ent, unsigned) {
  // Stays null when the record or the memory is missing; zDestructible_Reset,
  // zDestructible_RegisterFX and zDestructible_EventCB accept that null.
  dest = nullptr;
  const auto* a = zRecordOfKind<Vuva::DestructibleAsset>(assetID, Util::RTTID_DestructibleAsset);
  if (!a) {
    OSReport("zDestructible: no destructible record %#llx\n", static_cast<unsigned long long>(assetID));
    return;
  }
  void* mem = xMemAlloc(Memory::GlobalHeap, sizeof(zDestructible), 16, eMemMgrTag_Destructible);
  if (!mem) return;
  auto* d = new (mem) zDestructible{};
  d->asset = a;
  d->totalStateNum = a->States.count;
  if (d->totalStateNum) {
    void* sm = xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(zDestructibleState) * d->totalStateNum), 16,
                         eMemMgrTag_Destructible);
    if (!sm) {
      // Without memory for the states the object still works as one that has none, because loops
      // and index checks go by this count.
      d->totalStateNum = 0;
    } else {
      d->states = static_cast<zDestructibleState*>(sm);
      for (u32 i = 0; i < d->totalStateNum; ++i) new (&d->states[i]) zDestructibleState{};
    }
  }
  const Vuva::DestructibleAssetState* rs = a->States.data.Get();
  for (u32 i = 0; i < d->totalStateNum; ++i) {
    zDestructibleState& s = d->states[i];
    s.switchExplosion = zRecordOfKind<Vuva::ExplosionAsset>(rs[i].SwitchExplosion, 0);
    s.collectibleSpawner = zRecordOfKind<Vuva::CollectibleSpawnerAsset>(rs[i].CollectibleSpawner, Util::RTTID_CollectibleSpawner);
    // The sound sources are pointers into the record, not copies, so the record has to stay loaded
    // as long as the object is used.
    s.soundIdleSource = &rs[i].SoundIdle;
    s.soundHitSource = &rs[i].SoundHit;
    s.soundSwitchSource = &rs[i].SoundSwitch;
  }
  d->soundIdleSource = &a->SoundIdle;
  dest = d;
  zDestructible_Reset(dest, ent);
}

void zDestructible_Reset(zDestructible*& dest, World::xJQEntity*) {
  zDestructible* d = dest;
  if (!d) return;
  const Vuva::DestructibleAsset* a = d->asset;
  d->swapModel = d->didSwapModel = d->damageImpulseOccured = false;
  d->modelInstanceSwap = nullptr;
  d->teamDomination = true;
  d->lastTeamSign = 0;
  ReturnIdleFX(d);
  d->currentStateNum = -1;
  d->totalHitPoints = a->HitPoints;
  d->playerFilter = a->PlayerFilter;
  d->active = true;
  d->currentDamageTotal = 0;
  d->hitFxIfNoDamage = a->HitFxIfNoDamage != 0;
  const Vuva::DestructibleAssetState* rs = a->States.data.Get();
  for (u32 i = 0; i < d->totalStateNum; ++i) {
    zDestructibleState& s = d->states[i];
    // Read from the record again at each reset, because the runtime percent may be lowered further
    // down.
    s.percent = rs[i].Percent;
    s.minDamageImpulse = rs[i].PhysicsDamageThreshold;
    s.modelInstance = rs[i].ModelInstanceReference.modelPrototypeID != 0 ? &rs[i].ModelInstanceReference : nullptr;
  }
  if (a->TeamBased && d->totalStateNum) {
    int zero = -1;
    for (u32 i = 0; i < d->totalStateNum; ++i)
      if (d->states[i].percent == 0) zero = static_cast<int>(i);
    // A team-based object starts in the middle, at the last state with 0 percent, or halfway along
    // the row if there is none: index 2 of 5. Hits can then move it either way.
    d->currentStateNum = zero >= 0 ? zero : static_cast<int>(d->totalStateNum / 2);
  }
  if (!a->Repairable && d->totalStateNum) {
    zDestructibleState& last = d->states[d->totalStateNum - 1];
    // A last state without a model has nothing to show when destroyed. Moving it from 100 to 99
    // makes OnDestroy's exact test for 100 fail, so the entity is hidden and disabled instead.
    if (!last.modelInstance && std::abs(last.percent) == 100) last.percent = last.percent < 0 ? -99 : 99;
  }
  if (d->playerFilter == 0) d->playerFilter = 15;
  d->root_ent = nullptr;
}

void zDestructible_RegisterFX(zDestructible* d) {
  if (!d) return;
  const Vuva::DestructibleAsset* a = d->asset;
  // These lookups need the named objects to be in the scene already. A name that finds no spawner
  // leaves null, which plays no effect.
  d->initialHitFX = FindSpawner(a->InitialHitFX);
  d->repairFX = FindSpawner(a->RepairFX);
  d->scaleformPlayer = a->Scaleform ? zSceneFindObject(a->Scaleform) : nullptr;
  const Vuva::DestructibleAssetState* rs = a->States.data.Get();
  for (u32 i = 0; i < d->totalStateNum; ++i) {
    zDestructibleState& s = d->states[i];
    s.idleFX = FindSpawner(rs[i].IdleFXScript);
    s.switchFX = FindSpawner(rs[i].SwitchFXScript);
    // Null unless the state overrides the base effect; OnHit then falls back to initialHitFX.
    s.hitFX = rs[i].HitFXType.DestructibleHitFXType == Vuva::eDestructibleHitFXTypeOverrideBaseSurface
                  ? FindSpawner(rs[i].HitFXType.HitFXScript)
                  : nullptr;
  }
}

// --- Damage ------------------------------------------------------------------------------------------

void zDestructible::UpdateState(World::xJQEntity* ent, zDestructible* d, int damage, bool recursiveCall) {
  if (!d) return;
  const Vuva::DestructibleAsset* a = d->asset;
  const bool teamBased = a->TeamBased != 0;
  const int e = d->currentStateNum;
  // Hits by players of team 1 pull the total down while those of other teams push it up. Recursive
  // calls pass on a remainder that already has its sign, so it must not be turned again.
  if (teamBased && !recursiveCall && IsPlayer(d->root_ent) && zTeamGetTeam(d->root_ent) == MIRB_TEAM_1)
    damage = -damage;
  d->currentDamageTotal += damage;
  if (teamBased) {
    if (d->teamDomination && d->lastTeamSign != 0 && d->currentDamageTotal > 0 &&
        Sign(d->currentDamageTotal) != d->lastTeamSign)
      d->teamDomination = false;
    else
      d->lastTeamSign = Sign(d->currentDamageTotal);
  }
  // The product is taken in 64 bits so that 100 times a large total cannot overflow. Division cuts
  // toward zero: 119 of 200 gives 59, and -119 gives -59. With 0 hit points any update counts as
  // full damage.
  const int h = d->totalHitPoints
                    ? static_cast<int>(100ll * d->currentDamageTotal / static_cast<long long>(d->totalHitPoints))
                    : 100;
  const bool backwards = (teamBased || a->Repairable) && damage < 0;
  const int n = static_cast<int>(d->totalStateNum);
  int l;
  bool advancing;
  if (!backwards) {
    l = e + 1;
    advancing = l < n && h >= d->states[l].percent;
  } else {
    // Nothing lies before the first state, so there l equals e and no step is taken.
    l = e <= 0 ? e : e - 1;
    advancing = l != e && Valid(d, l) && d->states[l].percent >= h;
  }
  if (advancing) {
    if (Valid(d, e)) {
      zDestructibleState& left = d->states[e];
      Restart(left.soundHit, left.soundHitSource, ent);
      left.soundIdle.Stop(false);
    } else {
      d->soundIdle.Stop(false);
    }
    // Full damage jumps straight to the last state, without the sounds, explosions or collectibles
    // of those in between.
    if (h >= 100) l = n - 1;
    zDestructibleState& s = d->states[l];
    Restart(s.soundIdle, s.soundIdleSource, ent);
    Play(s.soundSwitch, s.soundSwitchSource, ent);
    SendOwn(ent, ent, DestructibleEv::StateSwitched);
    if (s.switchExplosion) {
      xMat4x3 m = GetEntityMatrix(ent);
      const Vuva::DestructibleAssetState& r = a->States.data.Get()[l];
      const xVec3 offset{r.ExplosionOffset[0], r.ExplosionOffset[1], r.ExplosionOffset[2]};
      xVec3 world;
      // The offset is in the entity's own space. Its world position replaces the translation in m,
      // so the explosion keeps the entity's rotation.
      xMat4x3ToWorld(&world, &m, &offset);
      m.pos = world;
      zExplosion::Explode(*s.switchExplosion, ent, m, &world, true, 1.0f, 1.0f);
    }
    if (s.collectibleSpawner) RequestCollectibles(ent, *s.collectibleSpawner);
    d->didSwapModel = true;
    // At 100 percent the swap is left to OnDestroy, which gets the same index in kNextState; doing
    // it here too would spawn the switch effect twice.
    if (std::abs(h) < 100) StateSwap(ent, d, l);
    // r is the damage beyond this state's threshold. It is taken off and handed to a recursive
    // call, which adds it back and tests the next state. With 200 hit points, states at 25, 50 and
    // 75 and a hit of 120, h is 60: state 0 leaves 70, state 1 leaves 20, state 2 is not reached,
    // and the total ends at 120. Stepping back below 100 percent makes r zero or negative, so the
    // walk stops after one state.
    const int r = ToWhole(std::ceil(0.01 * d->totalHitPoints * (h - s.percent)));
    d->currentStateNum = l;
    d->currentDamageTotal -= r;
    if (r > 0) UpdateState(ent, d, r, true);
  } else if (!recursiveCall && Valid(d, e)) {
    if (e > 0) {
      // The neighbouring state's hit sound may still be playing from the last change, so it is
      // stopped before this state's own starts.
      const int near = backwards ? e + 1 : e - 1;
      if (Valid(d, near)) d->states[near].soundHit.Stop(false);
    }
    zDestructibleState& s = d->states[e];
    Restart(s.soundHit, s.soundHitSource, ent);
  }
  // Recursive calls skip this, so one hit raises a single Destroy. The absolute value covers a
  // team-based total driven down to -100.
  if (!recursiveCall && std::abs(h) >= 100 && d->active) {
    Vuva::EventAny p = OwnParams(l);
    zDestructible_EventCB(ent, ent, d, DestructibleEv::Destroy, &p);
  }
  if (a->Repairable) {
    // Damage beyond full is cut off, so later repairs need not work it off first: 100 hit points
    // and a hit of 250 leave a total of 100.
    if (d->currentDamageTotal > static_cast<int>(d->totalHitPoints)) d->currentDamageTotal = static_cast<int>(d->totalHitPoints);
    if (damage < 0 && d->currentDamageTotal <= 0) {
      // Active again, so the repaired object can be destroyed once more.
      d->active = true;
      d->currentDamageTotal = 0;
      SendOwn(ent, ent, DestructibleEv::Repaired);
    }
  }
}

void zDestructible::AdvanceToNextState(World::xJQEntity* ent, zDestructible* d, int index) {
  if (!d || !Valid(d, index)) return;
  // Turns the state's percent into a damage total and applies the difference as a hit. Rounding up
  // matters because UpdateState rounds down: 33 percent of 150 is 49.5, and 50 gives 33 again,
  // while 49 would give 32 and miss the state.
  const int target = ToWhole(std::ceil(static_cast<double>(d->totalHitPoints) * d->states[index].percent / 100.0));
  UpdateState(ent, d, target - d->currentDamageTotal, false);
}

void zDestructible::StateSwap(World::xJQEntity* ent, zDestructible* d, int next) {
  if (!d || !Valid(d, next)) return;
  // Done before a new idle effect overwrites currentIdleFX, or the old one would be lost to the
  // pool.
  ReturnIdleFX(d);
  zDestructibleState& s = d->states[next];
  if (s.modelInstance) {
    d->modelInstanceSwap = s.modelInstance;
    d->swapModel = true;
  }
  d->damageImpulseOccured = false;
  if (s.switchFX) FXInit(ent, s.switchFX, nullptr, true);
  if (s.idleFX) d->currentIdleFX = FXInit(ent, s.idleFX, nullptr, false);
}

FX::zFXSpawn* zDestructible::FXInit(World::xJQEntity* ent, FX::zFXSpawn* fx, const xVec3* location, bool autorelease) {
  // fx serves as the template for a spawner taken from the pool. The result is null without a
  // template or a free spawner, and callers accept that. With autorelease false the caller has to
  // return it, as ReturnIdleFX does for the idle effect.
  FX::zFXSpawn* spawn = fx ? zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("zDestructible") : nullptr;
  if (!spawn) return nullptr;
  auto* driver = dynamic_cast<xEffectAttachIntf*>(ent);
  World::xJQModelRef* model = ent && ent->jqModel.data ? &ent->jqModel : nullptr;
  spawn->Init(fx, driver, model, -1, nullptr, nullptr, location, nullptr, autorelease, nullptr, 0);
  return spawn;
}

void zDestructible::Destroy(World::xJQEntity* ent, zDestructible* d, bool) {
  if (!d || !d->active) return;
  // totalStateNum is one past the last index, so StateSwap rejects it and the model stays; a
  // team-based total below 0 names state 0 instead.
  Vuva::EventAny p = OwnParams(d->asset->TeamBased && d->currentDamageTotal < 0 ? 0 : static_cast<int>(d->totalStateNum));
  zDestructible_EventCB(ent, ent, d, DestructibleEv::Destroy, &p);
}

void zDestructible::StopAllIdleSounds(zDestructible* d) {
  d->soundIdle.Stop(false);
  for (u32 i = 0; i < d->totalStateNum; ++i) d->states[i].soundIdle.Stop(false);
}

void zDestructible::StopStateSounds(zDestructible* d) {
  if (!Valid(d, d->currentStateNum)) return;
  d->states[d->currentStateNum].soundIdle.Stop(false);
  d->states[d->currentStateNum].soundHit.Stop(false);
}

xMat4x3 zDestructible::GetEntityMatrix(World::xJQEntity* ent) {
  xMat4x3 m;
  xMat4x3Identity(&m);
  // Other base types get the identity, so an explosion offset then counts as a world position.
  if (ent && (ent->baseType == kBaseTypePlatform || ent->baseType == kBaseTypeSimpleObject))
    if (xMat4x3* cur = ent->DriveGetCurMat(-1)) m = *cur;
  return m;
}

// --- Events ------------------------------------------------------------------------------------------

void zDestructible_EventCB(xBase* from, xBase* to, zDestructible* d, u32 event, Vuva::EventAny* params) {
  // Here from is the entity that owns d, and to is the other party, the hitter in the case of a
  // hit.
  auto* ent = dynamic_cast<World::xJQEntity*>(from);
  if (!d || !ent) return;
  switch (event) {
    case DestructibleEv::SceneBegin:
      Restart(d->soundIdle, d->soundIdleSource, ent);
      break;
    case DestructibleEv::Destroy:
      OnDestroy(ent, to, d, params);
      break;
    case zEntEvents::Hit:
    case DestructibleEv::HitbyProjectile:
    case DestructibleEv::HitById:
      OnHit(ent, to, d, params);
      break;
    case eEvent_Visible:
    case eEvent_FastVisible:
    case eEvent_Collision_Visible_On:
      // Until a state is reached the object's own idle sound plays; after that the current state's
      // does.
      if (Valid(d, d->currentStateNum)) {
        zDestructibleState& s = d->states[d->currentStateNum];
        Restart(s.soundIdle, s.soundIdleSource, ent);
      } else {
        Restart(d->soundIdle, d->soundIdleSource, ent);
      }
      break;
    case eEvent_Invisible:
    case eEvent_FastInvisible:
    case eEvent_Collision_Visible_Off:
      d->soundIdle.Stop(false);
      zDestructible::StopStateSounds(d);
      break;
    default:
      break;
  }
}

void zDestructible_AdvanceState(xBase& owner, u32 nextState) {
  auto* holder = dynamic_cast<zDestructibleOwner*>(&owner);
  auto* ent = dynamic_cast<World::xJQEntity*>(&owner);
  // The upper bound keeps the cast to int from turning a huge index negative. The owner has to be
  // both a zDestructibleOwner and an xJQEntity.
  if (!holder || !ent || nextState > static_cast<u32>(std::numeric_limits<int>::max())) return;
  zDestructible::AdvanceToNextState(ent, holder->GetDestructible(), static_cast<int>(nextState));
}

void zDestructible_Destroy(xBase& owner) {
  auto* holder = dynamic_cast<zDestructibleOwner*>(&owner);
  auto* ent = dynamic_cast<World::xJQEntity*>(&owner);
  if (holder && ent) zDestructible::Destroy(ent, holder->GetDestructible(), true);
}

bool zDestructible_SentByDestructible(u32 event, const Vuva::EventAny* params) {
  if (!params) return false;
  const bool hit = event == zEntEvents::Hit || event == DestructibleEv::HitbyProjectile || event == DestructibleEv::HitById;
  // Hit parameters and the destructible's own parameters hold the flag in different fields, so the
  // event id decides where to read it.
  return params->U8(hit ? HitRec::kSentByDestructable : Flag::kSentByDestructable) != 0;
}

// Records read where they lie by the objects that name them: their rows make no entity.
static const Util::RTTID_Registrar gDestructibleAssetInPlace(Util::RTTID_DestructibleAsset, nullptr,
                                                             &World::CreateNone);
