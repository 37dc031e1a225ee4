// Damage over time, in two forms that both end in zCombatDamage:
// - DamageOverTime: a hit carrying over-time parameters (duration,
//   iterations, stack limit) spread over ticks by its receiver; players and
//   NPCs own one each, players also a HealOverTime that gives health.
// - zCombatDOT: up to 8 effects driven by damage-over-time effect assets,
//   applied through zCombatDOTApply; players and NPCs keep their own,
//   objects with an active destructible share the 128 slots of
//   zCombatDOTSystem.
// DotHitFXPlayer keeps one looping effect on an NPC for the source of its
// most damaging running damage over time.
//
//   zCombatDOTDescription d{hazard, player, dotAssetUid, false};
//   zCombatDOTApply(d);                      // the player's zCombatDOT takes it
//   player->newDotData.Update(player, dt);   // ticks land through zCombatDamage
//
// Main thread only.
#pragma once

#include "Game/Player/zCombat.h"

struct xBase;
class xEnt;

namespace Vuva {
// A damage-over-time effect asset (40 bytes).
struct zDamageOverTimeEffectAsset {
  DamageStruct DamageOverTimeDescription;
  BE<float> DamagePerIteration;
  BE<u32> Iterations;
  BE<float> Interval;
  u8 align[4];
  BE<u64> NPCOverride;
};
static_assert(sizeof(zDamageOverTimeEffectAsset) == 40 && offsetof(zDamageOverTimeEffectAsset, NPCOverride) == 32);
extern const Schema::Record kzDamageOverTimeEffectAssetRecord;
}  // namespace Vuva

class DamageOverTimeBase {
 public:
  void Start(float amount, const zCombatDamageInfo& info, xBase* src);
  // The first seven fields zeroed; the stored hit kept.
  void Reset();
  bool IsDone() const;
  bool IsActive() const { return targetDamage > 0.0f && !IsDone(); }

  xBase* source = nullptr;
  float targetDamage = 0.0f;
  float currentDamage = 0.0f;
  float damageAmount = 0.0f;
  float damagePeriod = 0.0f;
  float damageTimer = 0.0f;
  u32 currentStack = 0;
  zCombatDamageInfo damageInfo;

 protected:
  // The ticks due by now, each handed to tick(); then reset when done.
  template <typename Tick>
  void RunTicks(float dt, Tick tick);
};

class DamageOverTime : public DamageOverTimeBase {
 public:
  void Start(const zCombatDamageInfo& info, float amount) { DamageOverTimeBase::Start(amount, info, info.from); }
  void Update(xBase* target, float dt);
};

class HealOverTime : public DamageOverTimeBase {
 public:
  void Update(xBase* target, float dt);
};

struct zCombatDOTDescription {
  xBase* source = nullptr;
  xBase* target = nullptr;
  u64 dotUID = 0;
  bool noncontinuousSource = false;
};

struct zCombatDOTSingle {
  xBase* source = nullptr;
  float timeUntilNextIteration = 0.0f;
  u32 iterationsApplied = 0;
  s32 totalIterationsApplied = 0;
  bool wasReappliedSinceLastUpdate = false;
  bool wasReappliedSinceLastUpdateByNoncontinuousSource = false;
  const Vuva::zDamageOverTimeEffectAsset* dotAsset = nullptr;
};

class zCombatDOT {
 public:
  static constexpr u32 kMaxEffects = 8;

  void Reset() {
    dotSinglesCount = 0;
    slowdownActive = false;
  }
  void Update(xBase* target, float dt);
  void ApplyDOTEffect(const zCombatDOTDescription& desc, const Vuva::zDamageOverTimeEffectAsset* asset);
  // The asset found by the request's uid.
  void ApplyDOTEffect(const zCombatDOTDescription& desc);
  // The same, with the asset's NPC override when it names one.
  void ApplyDOTEffectOnNPC(const zCombatDOTDescription& desc);
  // The leading damage record of the most damaging effect's asset (the
  // later of two equal ones), or null.
  const Vuva::DamageStruct* GetMostDamagingDotDamage() const;
  bool HasNoActiveEffects() const { return dotSinglesCount == 0; }

  zCombatDOTSingle dotSingles[kMaxEffects];
  u32 dotSinglesCount = 0;
  bool slowdownActive = false;
};

// The damage-over-time effect asset with the uid, or null.
const Vuva::zDamageOverTimeEffectAsset* zCombatDOTFindAsset(u64 uid);

// Hands a request to its target by the target's kind.
void zCombatDOTApply(const zCombatDOTDescription& desc);

// The shared slots of objects with an active destructible.
class zCombatDOTSystem {
 public:
  static constexpr u32 kMaxSlots = 128;
  struct Slot {
    xBase* target;
    zCombatDOT dot;
  };

  static void Init();
  static void DeInit();
  static void Reset();
  static void Update(float dt);
  static void AddCombatDOT(const zCombatDOTDescription& desc);
  static u32 UsedSlots() { return used; }
  static const Slot* SlotAt(u32 i) { return slots && i < used ? &slots[i] : nullptr; }

 private:
  static inline Slot* slots = nullptr;
  static inline u32 used = 0;
};

// The looping effect on an NPC that shows its running damage over time.
class DotHitFXPlayer {
 public:
  void Update(xEnt* attach, void* damageTable, const DamageOverTime& dot, const zCombatDOT& combatDot);
  void Stop();

  void* spawnedDOTFXSpawnPoint = nullptr;
  u32 currentSource = Vuva::eHitSourceEVENT;
  u32 currentSubtype = Vuva::eHitSourceSubType1;
};
