// The damage vocabulary of players, non-player characters and damage over
// time: the damage record of an asset, one hit as it travels to its
// receiver, and the part of a fighting character's combat state that the
// receivers of damage read (its hit points and the enemy it is engaged
// with). Scaling raw damage by a receiver's multipliers is
// zCombat::GetAppliedDamage.
//
//   zCombatDamageInfo hit(attacker, SetupDamageInfo(10.0f, eHitSourceGENERAL, eHitSourceSubType1, 0));
//   float applied = zCombat::GetAppliedDamage(player, hit, mults, count, match, mods, has);
#pragma once

#include "Core/x/xVec3.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

struct xBase;
class xEnt;

namespace Vuva {

enum eHitSource : u32 {
  eHitSourceEVENT = 0,
  eHitSourceGENERAL = 1,
  eHitSourceLASER_PLAYER = 5,
  eHitSourceLASER_ENEMY = 6,
  eHitSourceSURFACE = 7,
  eHitSourceDEATHPLANE = 8,
  eHitSourceKNOCKBACK = 9,
  eHitSourceENEMY_HEAVY = 10,
  eHitSourceENEMY_LIGHT = 11,
  eHitSourceENEMY_SLOW_DOWN = 13,
  eHitSourceEVENT_KILL = 14,
  eHitSourceDOT = 16,
  eHitSourceDEATHPLANE_DROWN = 20,
  eHitSourcePLAYER_MELEE = 22,
  eHitSourceMIRB_Electrical = 33,
  eHitSourceMIRB_Fire = 34,
  eHitSourceMIRB_Frost = 35,
  END_eHitSourceENUM = 44,
};

enum eHitSourceSubType : u32 {
  eHitSourceSubType1 = 0,
  eHitSourceSubType5 = 4,
};

// A damage record (16 bytes), in assets and built in code alike.
struct DamageStruct {
  BE<float> Damage;
  BE<u32> HitSource;
  BE<u32> HitSourceSubType;
  BE<u32> DamageModifierFlags;
};
static_assert(sizeof(DamageStruct) == 16);

struct MatchSettings {
  BE<u32> words[7];
};
struct DamageModifiers {
  BE<float> DamageMultiplier;
  BE<float> KnockbackMultiplier;
  BE<float> DOTMultiplier;
  BE<float> SlowdownMultiplier;
};
// A receiver's multiplier for one hit source (56 bytes).
struct DamageMult {  // NOLINT
  BE<u32> SourceType;
  MatchSettings MatchDamageSettings;
  BE<u32> Elemental;
  BE<u32> ElementalMatch;
  DamageModifiers DamageMods;
};
static_assert(sizeof(DamageMult) == 56);

// The elements a character can be affected by; Any, All and None are the
// words of conditions and records, not kinds of damage.
enum eElemental : u32 {
  eElementalFire = 0,
  eElementalIce = 1,
  eElementalElectricity = 2,
  eElementalAny = 3,
  eElementalAll = 4,
  eElementalNone = 5,
};

struct ElementalParams {
  BE<u32> Elemental;
  BE<float> DamagePercentTrigger;
  BE<float> DamageWindow;
  BE<float> Duration;
};
static_assert(sizeof(ElementalParams) == 16);

// A character's combat asset (68 bytes); arrays are a count and a reference
// to their first record. Only the fields receivers of damage read are typed.
struct NPC_Combat {
  BE<float> HitPoints;
  BE<float> RegenRate;
  BE<float> BuffedMaxYRScale;
  BE<s32> GamePoints;
  Schema::Array<u8> GamePointsOverride;
  BE<float> MaxTargetRange;
  Schema::Array<Vuva::DamageMult> DamageMult;
  Schema::Array<u8> Attacks;
  Schema::Array<u8> Grabs;
  Schema::Array<u8> HitSpots;
  Schema::Array<ElementalParams> Elementals;
};
static_assert(sizeof(NPC_Combat) == 68 && offsetof(NPC_Combat, DamageMult) == 28 &&
              offsetof(NPC_Combat, Elementals) == 60);

}  // namespace Vuva

Vuva::DamageStruct SetupDamageInfo(float damage, u32 source, u32 subType, u32 flags);

struct zCombatHitSpot;

enum DAMAGE_MODE { DAMAGE_MODE_NORMAL = 0, DAMAGE_MODE_DOT = 1 };

// One hit on its way to the receiver.
struct zCombatDamageInfo {
  zCombatDamageInfo() = default;
  zCombatDamageInfo(xBase* from, const Vuva::DamageStruct& damage, const xVec3& knockback = {0, 0, 0},
                    const xVec3& hitLocation = {0, 0, 0}, const xVec3& hitNormal = {0, 1, 0}, u32 attackID = 0);

  xBase* from = nullptr;
  float criticalDamage = 0.0f;
  Vuva::DamageStruct damageInfo{};
  xVec3 knockback{0, 0, 0};
  xVec3 hitLocation{0, 0, 0};
  xVec3 hitNormal{0, 1, 0};
  u32 attackID = 0;
  zCombatHitSpot* hitSpot = nullptr;
  u32 hitArea = 0;
  DAMAGE_MODE damageMode = DAMAGE_MODE_NORMAL;
  float healthDrainProportion = 0.0f;
};

// What a receiver of damage reads of a fighting character's combat state.
struct zCombat {
  xBase* currentEngagedEnemy = nullptr;
  float currentHitPoints = 0.0f;
  float maximumHitPoints = 0.0f;
  Vuva::DamageStruct lastDamageInfo{};

  // The raw damage of the hit scaled by the receiver's multipliers: the first
  // entry for the hit's exact source, else the first general one (source
  // 1), else 1.0. Entries whose match settings are not all "don't care"
  // (0) are passed over: the settings belong to combat proper.
  static float GetAppliedDamage(xEnt* owner, const zCombatDamageInfo& info, const Vuva::DamageMult* mults,
                                u32 count, Vuva::MatchSettings& outMatch, Vuva::DamageModifiers& outMods,
                                bool& outHasValues);
};
