/*
 * Turns hits and effect assets that work over time into a series of single zCombatDamage calls, or
 * GiveHealth calls for healing, as update time passes. A request enters through zCombatDOTApply,
 * which picks the holder by the target's base type; the holder's zCombatDOT then finds the asset,
 * merges repeats and emits iterations in Update. DamageOverTimeBase is a separate path: Start
 * loads it from a hit and RunTicks spends the total tick by tick. The shared slots are static and
 * take no request before Init. DotHitFXPlayer only reads both paths to choose its effect.
 */
#include "Game/Player/zCombatDOT.h"

#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xMemMgr.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/World/zDestructible.h"

#include <cmath>

namespace Vuva {
namespace {
// constinit makes the compiler reject the table if it needs run-time initialisation, so it is
// complete before any dynamic initialiser can read it.
constinit const Schema::Field kDOTEffectFields[] = {
    SCHEMA_VALUE(zDamageOverTimeEffectAsset, DamagePerIteration),
    SCHEMA_VALUE(zDamageOverTimeEffectAsset, Iterations),
    SCHEMA_VALUE(zDamageOverTimeEffectAsset, Interval),
    SCHEMA_VALUE(zDamageOverTimeEffectAsset, NPCOverride),
};
}  // namespace
constinit const Schema::Record kzDamageOverTimeEffectAssetRecord =
    SCHEMA_RECORD(zDamageOverTimeEffectAsset, "zDamageOverTimeEffectAsset", kDOTEffectFields, 8);
SCHEMA_REGISTER(kzDamageOverTimeEffectAssetRecord, Schema::kWmlCase);
}  // namespace Vuva

namespace {
constexpr u32 kBaseTypePlatform = 112;
constexpr u32 kBaseTypeSimpleObject = 119;
const xVec3 kZero{0, 0, 0};

// A platform or simple object that carries a destructible whose active flag
// is set.
bool HasActiveDestructible(xBase& object) {
  auto* owner = dynamic_cast<zDestructibleOwner*>(&object);
  const zDestructible* d = owner ? owner->GetDestructible() : nullptr;
  return d && d->active;
}
}  // namespace

// --- DamageOverTime and HealOverTime -------------------------------------------------------------

void DamageOverTimeBase::Start(float amount, const zCombatDamageInfo& info, xBase* src) {
  // DamageOverTime::Update builds its ticks from this copy, so a restart also replaces the flags,
  // hit spot and count of damages applied.
  damageInfo = info;
  const DOTInfo& dot = info.GetDOT();
  // No iterations count as one; one tick comes at once, with no period.
  const u32 iterations = dot.iterations ? dot.iterations : 1;
  // The same source restarts the count and keeps its period. Another source sets a new period, and
  // the damage already dealt stays counted.
  if (src == source) {
    currentDamage = 0.0f;
  } else {
    source = src;
    // The first tick lands at time 0, so there is one gap fewer than there are ticks: duration 4
    // with 5 iterations gives a period of 1 and ticks at 0, 1, 2, 3 and 4.
    damagePeriod = iterations > 1 ? dot.duration / static_cast<float>(iterations - 1) : 0.0f;
  }
  // A stack raises the total and the tick size together: 100 over 5 iterations is 20 a tick, and a
  // second equal stack makes it 200 at 40, still 5 ticks from a count of 0. At the limit the
  // amounts stay as they are.
  if (currentStack < dot.maxStack) {
    targetDamage += amount;
    ++currentStack;
    damageAmount += amount / static_cast<float>(iterations);
  }
  damageTimer = 0.0f;
}

void DamageOverTimeBase::Reset() {
  source = nullptr;
  targetDamage = currentDamage = damageAmount = damagePeriod = damageTimer = 0.0f;
  currentStack = 0;
}

// Summed float ticks seldom meet the total exactly, so a relative error of about 0.00001 is
// allowed: a target of 100 is done within about 0.001. A target of 0 means idle, which is not
// done.
bool DamageOverTimeBase::IsDone() const {
  const float d = currentDamage - targetDamage;
  return targetDamage > 0.0f && d * d <= targetDamage * targetDamage * 9.9999994e-11f;
}

// Catches up on the ticks that fell due within dt: with a period of 1 and the timer at 0, a dt of
// 2.5 takes the timer to -2.5 and runs three ticks, leaving 0.5. With a period of 0 the timer
// never rises, and the loop ends through IsDone in the same call.
template <typename Tick>
void DamageOverTimeBase::RunTicks(float dt, Tick tick) {
  if (targetDamage <= 0.0f) return;
  damageTimer -= dt;
  // The narrow band above zero keeps a rounding remainder in the timer from delaying a due tick to
  // the next update.
  while ((std::fabs(damageTimer) <= 0.00001f || damageTimer <= 0.0f) && !IsDone()) {
    damageTimer += damagePeriod;
    tick();
    currentDamage += damageAmount;
    // Without a period or a positive amount the count would never end.
    if (damagePeriod <= 0.0f && damageAmount <= 0.0f) break;
  }
  if (IsDone()) Reset();
}

void DamageOverTime::Update(xBase* target, float dt) {
  RunTicks(dt, [&] {
    const Vuva::DamageStruct& d = damageInfo.damageInfo;
    const Vuva::DamageStruct tick =
        SetupDamageInfo(damageAmount, d.HitSource, d.HitSourceSubType, d.DamageModifierFlags | 0x30u);
    // The tick counts itself before it leaves: a receiver takes a hit whose
    // count is 0 for the start of a new damage over time.
    ++damageInfo.dot.damagesApplied;
    zCombatDamageInfo info(source, tick, zHT_GENERAL, kZero, kZero, kZero, 0xFFFFFFFFu, damageInfo.hitSpot, 0);
    info.SetDOT(damageInfo.dot);
    zCombatDamage(target, info);
  });
}

void HealOverTime::Update(xBase* target, float dt) {
  // For a target that is not a zNetPlayer the ticks still count, so the heal runs out without
  // giving anything.
  auto* player = dynamic_cast<zNetPlayer*>(target);
  RunTicks(dt, [&] {
    if (player) player->GiveHealth(damageAmount, false);
  });
}

// --- zCombatDOT ----------------------------------------------------------------------------------

const Vuva::zDamageOverTimeEffectAsset* zCombatDOTFindAsset(u64 uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (!uid || !mgr) return nullptr;
  u32 size = 0;
  const void* blob = mgr->FindAsset(uid, &size);
  // A blob shorter than the struct is refused, since reading the later fields would run past its
  // end. The result points into the blob, and running effects keep that pointer, so the asset data
  // has to outlive them.
  return blob && size >= sizeof(Vuva::zDamageOverTimeEffectAsset)
             ? static_cast<const Vuva::zDamageOverTimeEffectAsset*>(blob)
             : nullptr;
}

void zCombatDOT::ApplyDOTEffect(const zCombatDOTDescription& desc, const Vuva::zDamageOverTimeEffectAsset* asset) {
  if (!asset) return;
  for (u32 i = 0; i < dotSinglesCount; ++i) {
    zCombatDOTSingle& s = dotSingles[i];
    // The same asset from the same source does not stack; it only marks the running effect, and
    // Update decides whether that restarts it. The same asset from another source gets its own
    // entry.
    if (s.source == desc.source && s.dotAsset == asset) {
      s.wasReappliedSinceLastUpdate = true;
      if (desc.noncontinuousSource) s.wasReappliedSinceLastUpdateByNoncontinuousSource = true;
      return;
    }
  }
  if (dotSinglesCount >= kMaxEffects) return;
  zCombatDOTSingle& s = dotSingles[dotSinglesCount++];
  // Removal and Reset leave old values beyond the count, so the entry is cleared first. The zero
  // timer makes the first iteration due on the next update with a positive dt.
  s = zCombatDOTSingle{};
  s.source = desc.source;
  s.dotAsset = asset;
}

void zCombatDOT::ApplyDOTEffect(const zCombatDOTDescription& desc) {
  ApplyDOTEffect(desc, zCombatDOTFindAsset(desc.dotUID));
}

void zCombatDOT::ApplyDOTEffectOnNPC(const zCombatDOTDescription& desc) {
  const Vuva::zDamageOverTimeEffectAsset* asset = zCombatDOTFindAsset(desc.dotUID);
  // Only one level of override is followed. If the override's asset is not found, the null result
  // drops the request and the base asset is not used.
  if (asset && static_cast<u64>(asset->NPCOverride) != 0) asset = zCombatDOTFindAsset(asset->NPCOverride);
  ApplyDOTEffect(desc, asset);
}

const Vuva::DamageStruct* zCombatDOT::GetMostDamagingDotDamage() const {
  const zCombatDOTSingle* best = nullptr;
  float bestDamage = -1.0f;
  for (u32 i = 0; i < dotSinglesCount; ++i) {
    // The magnitude is compared, so a healing effect of -20 outranks a damaging one of 10.
    // Starting from -1 lets an effect of 0 be chosen too.
    const float d = std::fabs(static_cast<float>(dotSingles[i].dotAsset->DamagePerIteration));
    if (d >= bestDamage) {
      bestDamage = d;
      best = &dotSingles[i];
    }
  }
  return best ? &best->dotAsset->DamageOverTimeDescription : nullptr;
}

// Runs at most one iteration per effect and call; time overrun stays in the timer and is caught up
// by later calls.
void zCombatDOT::Update(xBase* target, float dt) {
  slowdownActive = false;
  for (u32 i = 0; i < dotSinglesCount;) {
    zCombatDOTSingle& s = dotSingles[i];
    const Vuva::zDamageOverTimeEffectAsset& a = *s.dotAsset;
    const u32 flags = a.DamageOverTimeDescription.DamageModifierFlags;
    if (flags & Vuva::kDamageFlagSlowdown) slowdownActive = true;
    s.timeUntilNextIteration -= dt;
    if (s.timeUntilNextIteration >= 0.0f) {
      // A continuous source must reapply right before the due update to restart the effect, so its
      // mark is dropped here. The noncontinuous mark stays until the next iteration, or a single
      // reapplication between two iterations would be lost.
      s.wasReappliedSinceLastUpdate = false;
      ++i;
      continue;
    }
    if (s.wasReappliedSinceLastUpdate || s.wasReappliedSinceLastUpdateByNoncontinuousSource) {
      // Only the restartable count goes back to 0, so the next iteration adds the initial Damage
      // again. The total count runs on.
      s.iterationsApplied = 0;
      s.wasReappliedSinceLastUpdate = s.wasReappliedSinceLastUpdateByNoncontinuousSource = false;
    }
    ++s.iterationsApplied;
    ++s.totalIterationsApplied;
    s.timeUntilNextIteration += a.Interval;
    // With 3 iterations, the first three due times deal damage and the fourth removes the effect,
    // which leaves one more interval in which a reapplication can restart it. The last entry fills
    // the gap, and i stays put so that entry is still updated in this pass.
    if (s.iterationsApplied > static_cast<u32>(a.Iterations)) {
      dotSingles[i] = dotSingles[--dotSinglesCount];
      continue;
    }
    float damage = a.DamagePerIteration;
    if (s.iterationsApplied == 1) damage += a.DamageOverTimeDescription.Damage;
    // The sign is tested after the initial Damage is added: -5 per iteration with an initial 20
    // deals 15 once, then heals 5 each time, and only on players.
    if (damage >= 0.0f) {
      const Vuva::DamageStruct& d = a.DamageOverTimeDescription;
      const u32 tickFlags = (flags & ~Vuva::kDamageFlagSlowdown) | Vuva::kDamageFlagDamageOverTime | 0x10u;
      zCombatDamageInfo info(s.source, SetupDamageInfo(damage, d.HitSource, d.HitSourceSubType, tickFlags),
                             zHT_GENERAL, kZero, kZero, kZero, 0xFFFFFFFFu, nullptr, 0);
      DOTInfo dot;
      dot.duration = 1.0f;
      dot.iterations = 0;
      dot.maxStack = 1;
      // The total was raised above, so even the first hit carries 1 and is not taken for the start
      // of a new damage over time.
      dot.damagesApplied = static_cast<u32>(s.totalIterationsApplied);
      info.SetDOT(dot);
      zCombatDamage(target, info);
    } else if (target && target->baseType == kBaseTypePlayer) {
      if (auto* player = dynamic_cast<zNetPlayer*>(target)) player->GiveHealth(-damage, false);
    }
    ++i;
  }
}

// --- Requests --------------------------------------------------------------------------------------

void zCombatDOTApply(const zCombatDOTDescription& desc) {
  xBase* target = desc.target;
  if (!target) return;
  switch (target->baseType) {
    case zNPCEntity::kRTTID:
      if (zNPCBase* npc = zNPCBaseFrom(target)) npc->ApplyDOTEffect(desc);
      return;
    case kBaseTypePlayer:
      if (auto* player = dynamic_cast<zNetCommonPlayer*>(target)) player->ApplyDOTEffect(desc);
      return;
    case kBaseTypePlatform:
    case kBaseTypeSimpleObject:
      if (HasActiveDestructible(*target)) zCombatDOTSystem::AddCombatDOT(desc);
      return;
    default:
      return;
  }
}

// --- The shared slots ------------------------------------------------------------------------------

void zCombatDOTSystem::Init() {
  slots = static_cast<Slot*>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(kMaxSlots * sizeof(Slot)), 0, eMemMgrTag_CombatDOT));
  // The allocation is raw memory, so each slot is constructed in place before use. If it failed,
  // slots stays null and AddCombatDOT ignores requests.
  if (slots)
    for (u32 i = 0; i < kMaxSlots; ++i) new (&slots[i]) Slot{nullptr, {}};
  used = 0;
}

void zCombatDOTSystem::Reset() {
  for (u32 i = 0; i < used; ++i) {
    slots[i].target = nullptr;
    slots[i].dot.Reset();
  }
  used = 0;
}

void zCombatDOTSystem::DeInit() {
  // Reset writes through slots, so it has to run before the pointer is dropped.
  Reset();
  slots = nullptr;
}

void zCombatDOTSystem::AddCombatDOT(const zCombatDOTDescription& desc) {
  if (!slots) return;
  u32 i = 0;
  while (i < used && slots[i].target != desc.target) ++i;
  // Used slots are packed at the front, so reaching used means a new target. With all slots taken,
  // only targets that already have one are served.
  if (i == used) {
    if (used >= kMaxSlots) return;
    slots[i].dot.Reset();
    slots[i].target = desc.target;
    ++used;
  }
  slots[i].dot.ApplyDOTEffect(desc);
}

void zCombatDOTSystem::Update(float dt) {
  for (u32 i = 0; i < used;) {
    slots[i].dot.Update(slots[i].target, dt);
    if (slots[i].dot.HasNoActiveEffects()) {
      // Moving the last slot here keeps the slots packed. It has not been updated in this pass, so
      // i is not advanced.
      slots[i] = slots[used - 1];
      --used;
      continue;
    }
    ++i;
  }
}

// --- The effect of the running damage over time ---------------------------------------------------

void DotHitFXPlayer::Update(xEnt* attach, void* damageTable, const DamageOverTime& dot, const zCombatDOT& combatDot) {
  if (!attach) return;
  // An active DamageOverTime takes precedence over the asset-driven effects, whatever their
  // damage.
  const Vuva::DamageStruct* shown = dot.IsActive() ? &dot.damageInfo.damageInfo : combatDot.GetMostDamagingDotDamage();
  if (spawnedDOTFXSpawnPoint &&
      (!shown || static_cast<u32>(shown->HitSource) != currentSource ||
       static_cast<u32>(shown->HitSourceSubType) != currentSubtype)) {
    zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(spawnedDOTFXSpawnPoint));
    spawnedDOTFXSpawnPoint = nullptr;
  }
  if (!shown || spawnedDOTFXSpawnPoint) return;
  FX::zFXSpawn* spawn = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("DOTFX");
  spawnedDOTFXSpawnPoint = spawn;
  // With no spawn point to be had, the pointer stays null and the next update tries again.
  if (!spawn) return;
  currentSource = shown->HitSource;
  currentSubtype = shown->HitSourceSubType;
  // If no effect matches, the spawn point is still held, so the lookup is not repeated until the
  // source or subtype changes.
  if (FX::zFXSpawn* effect = FX::DamageEffect(static_cast<xBase*>(damageTable), currentSource, currentSubtype))
    FX::StartPooled(spawn, effect, attach, nullptr, nullptr);
}

void DotHitFXPlayer::Stop() {
  if (!spawnedDOTFXSpawnPoint) return;
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(spawnedDOTFXSpawnPoint));
  spawnedDOTFXSpawnPoint = nullptr;
}
