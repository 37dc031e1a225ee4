// Combat: the damage vocabulary of players, non-player characters and damage
// over time; the attack tables built from a character's combat record; the
// per-character combat state (zCombat) kept in step with its animation every
// frame (attack, grab, spheres on bones, hit window, hit spots); damage
// scaling by a receiver's multipliers; delivery of one hit to its receiver;
// and the frame's combat list.
//
//   zCombatInitAttackTable(combatAsset, &table, &count);
//   combat.Init(nullptr, 1, 0, table, count, nullptr, 0, spots, n, 100.0f, 1.0f, 1.0f, 0);
//   zCombatSystemFrameStart(); zCombatSystemUpdateEntity(npc, dt); zCombatSystemUpdate(dt);
//   zCombatDamageInfo hit(attacker, SetupDamageInfo(10.0f, eHitSourceGENERAL, eHitSourceSubType1, 0));
//   zCombatDamage(target, hit);   // player, NPC, or a "Hit" event to anything else
//
// Only NPCs carry a zCombat (through their combat component); players only
// take damage. An attack's forward movement follows the scene's generic curve
// that its record names. Main thread only.
#pragma once

#include "Core/x/xHierarchyBound.h"
#include "Core/x/xMath3.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

struct xBase;
class xEnt;
struct xSphere;
namespace World {
class xJQModel;
}
namespace GradientCurve {
class zGenericCurve;
}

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
  eHitSourceMIRB_PlayerSpecial_Slowdown = 21,
  eHitSourcePLAYER_MELEE = 22,
  eHitSourceENEMY_SLOW_DOWN2 = 23,
  eHitSourceMIRB_Ballistic = 24,
  eHitSourceMIRB_Energy = 25,
  eHitSourceMIRB_Concussive = 26,
  eHitSourceMIRB_Edged = 27,
  eHitSourceMIRB_Biological = 28,
  eHitSourceMIRB_Sensory = 29,
  eHitSourceMIRB_Blunt = 30,
  eHitSourceMIRB_Chainsaw = 31,
  eHitSourceMIRB_Slashing = 32,
  eHitSourceMIRB_Electrical = 33,
  eHitSourceMIRB_Fire = 34,
  eHitSourceMIRB_Frost = 35,
  eHitSourceMIRB_Piercing = 36,
  eHitSourceMIRB_Acid = 37,
  eHitSourceMIRB_Radiation = 38,
  eHitSourceMIRB_Psych = 39,
  eHitSourceMIRB_Heal = 40,
  eHitSourceMIRB_TeamBuff = 41,
  eHitSourceMIRB_Ipecac = 42,
  eHitSourceMIRB_Crushing = 43,
  END_eHitSourceENUM = 44,
};

enum eHitSourceSubType : u32 {
  eHitSourceSubType1 = 0,
  eHitSourceSubType2 = 1,
  eHitSourceSubType3 = 2,
  eHitSourceSubType4 = 3,
  eHitSourceSubType5 = 4,
};

enum eSettingRequirement : u32 {
  eSettingRequirementDoesNotMatter = 0,
  eSettingRequirementMustBeSet = 1,
  eSettingRequirementMustNotBeSet = 2,
};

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

enum eHitAreaGameType : u32 {
  HIT_AREA_NONE = 0,
  HIT_AREA_VUNT = 1,
  HIT_AREA_KWOB = 2,
  HIT_AREA_MIRB = 3,
  HIT_AREA_MIRB_SAIL = 4,
  HIT_AREA_MIRB_TREX = 5,
};

// A damage record (16 bytes), in assets and built in code alike.
struct DamageStruct {
  BE<float> Damage;
  BE<u32> HitSource;
  BE<u32> HitSourceSubType;
  BE<u32> DamageModifierFlags;
};
static_assert(sizeof(DamageStruct) == 16);

// The modifier bits a receiver's multiplier rows can ask for, in the order
// of their MatchSettings words.
enum : u32 {
  kDamageFlagKnockback = 0x200,
  kDamageFlagDamageOverTime = 0x400,
  kDamageFlagSlowdown = 0x800,
  kDamageFlagMelee = 0x1000,
  kDamageFlagInstantKill = 0x2000,
  kDamageFlagInstantKillNPCOnly = 0x4000,
  kDamageFlagDamagesBoss = 0x80000,
};

struct MatchSettings {
  BE<u32> MatchKnockback;
  BE<u32> MatchDamageOverTime;
  BE<u32> MatchSlowdown;
  BE<u32> MatchMelee;
  BE<u32> MatchInstantKill;
  BE<u32> MatchInstantKillNPCOnly;
  BE<u32> MatchDamagesBoss;
};
static_assert(sizeof(MatchSettings) == 28);
struct ElementalMatchSettings {
  BE<u32> Elemental;
  BE<u32> MatchSetting;
};
struct TargetMatchSettings {
  ElementalMatchSettings ElementalSettings;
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
  TargetMatchSettings MatchTargetSettings;
  DamageModifiers DamageMods;
};
static_assert(sizeof(DamageMult) == 56);

struct ElementalParams {
  BE<u32> Elemental;
  BE<float> DamagePercentTrigger;
  BE<float> DamageWindow;
  BE<float> Duration;
};
static_assert(sizeof(ElementalParams) == 16);

// The hit-area choice of attack spheres and hit spots: the game kind, then
// its area byte.
struct HitAreaUnion {
  BE<u32> type;
  u8 area;
  u8 pad[3];
};
static_assert(sizeof(HitAreaUnion) == 8);

// One sphere of an attack (28 bytes).
struct CombatAttackSphere {
  BE<u16> Bone;
  u8 pad[2];
  BE<float> Offset[3];
  BE<float> Radius;
  Vuva::HitAreaUnion HitArea;
};
static_assert(sizeof(CombatAttackSphere) == 28);

struct QYScreenShake {
  BE<float> MaxScreenShake;
  BE<float> MaxScreenShakeDist;
  BE<float> MinScreenShake;
  BE<float> MinScreenShakeDist;
};
struct RumbleEmitterStruct {
  BE<u64> RumbleEmitterID;
  BE<float> RumbleStartTime;
  QYScreenShake ScreenShake;
  u8 pad[4];
};
static_assert(sizeof(RumbleEmitterStruct) == 32);
struct AttackMovementStruct {
  BE<u64> ForwardCurve;
};

// One attack row of a combat record (120 bytes).
struct CombatAttack {
  BE<u32> Name;  // the animation state id
  BE<float> Cost;
  BE<float> StartTime;
  BE<float> EndTime;
  BE<float> Radius;
  Schema::Array<CombatAttackSphere> Spheres;
  BE<float> Impact;
  BE<u64> ImpactFX;
  BE<u64> CharacterImpactFX;
  DamageStruct DamageInfo;
  BE<u32> ChainAttackState;
  u8 align0[4];
  RumbleEmitterStruct RumbleEmitter;
  AttackMovementStruct AttackMovement;
  u8 HitBSP;
  u8 pad0, pad1, pad2;
  u8 align1[4];
};
static_assert(sizeof(CombatAttack) == 120 && offsetof(CombatAttack, DamageInfo) == 48 &&
              offsetof(CombatAttack, RumbleEmitter) == 72 && offsetof(CombatAttack, AttackMovement) == 104 &&
              offsetof(CombatAttack, HitBSP) == 112);

// One grab row of a combat record.
struct CombatGrab {
  BE<u32> Name;
  BE<float> StartTime;
  BE<float> EndTime;
};
static_assert(sizeof(CombatGrab) == 12);

struct HitSpot;

// A character's combat record (68 bytes); arrays are a count and a reference
// to their first record.
struct NPC_Combat {
  BE<float> HitPoints;
  BE<float> RegenRate;
  BE<float> BuffedMaxYRScale;
  BE<s32> GamePoints;
  Schema::Array<BE<s32>> GamePointsOverride;
  BE<float> MaxTargetRange;
  Schema::Array<Vuva::DamageMult> DamageMult;
  Schema::Array<CombatAttack> Attacks;
  Schema::Array<CombatGrab> Grabs;
  Schema::Array<HitSpot> HitSpots;
  Schema::Array<ElementalParams> Elementals;
};
static_assert(sizeof(NPC_Combat) == 68 && offsetof(NPC_Combat, DamageMult) == 28 &&
              offsetof(NPC_Combat, Attacks) == 36 && offsetof(NPC_Combat, Elementals) == 60);

extern const Schema::Record kNPC_CombatRecord;
extern const Schema::Record kCombatAttackRecord;

}  // namespace Vuva

Vuva::DamageStruct SetupDamageInfo(float damage, u32 source, u32 subType, u32 flags);

struct zCombatHitSpot;

enum zHitTarget : u32 {
  zHT_GENERAL = 0,
  zHT_FRONT = 1,
  zHT_BACK = 2,
  zHT_LEFT = 3,
  zHT_RIGHT = 4,
  zHT_ENTITY = 5,
  zHT_ENV = 6,
  zHT_CRITICAL = 7,
  zHT_COUNT = 8,
};

enum DAMAGE_MODE { DAMAGE_MODE_NORMAL = 0, DAMAGE_MODE_DOT = 1, DAMAGE_MODE_VOLUMETRIC = 2 };

// The damage-over-time parameters a hit carries: spread over `iterations`
// ticks within `duration` seconds, stacked up to `maxStack` starts;
// `damagesApplied` counts the ticks dealt (0: the hit starts it).
struct DOTInfo {
  float duration = 0.0f;
  u32 iterations = 0;
  u32 maxStack = 1;
  u32 damagesApplied = 0;
};
struct VolumetricInfo {
  u32 damagesApplied = 0;
};

// One hit on its way to the receiver.
struct zCombatDamageInfo {
  zCombatDamageInfo() = default;
  zCombatDamageInfo(xBase* from, const Vuva::DamageStruct& damage, const xVec3& knockback = {0, 0, 0},
                    const xVec3& hitLocation = {0, 0, 0}, const xVec3& hitNormal = {0, 1, 0}, u32 attackID = 0);
  zCombatDamageInfo(xBase* from, const Vuva::DamageStruct& damage, zHitTarget target, const xVec3& knockback,
                    const xVec3& hitLocation, const xVec3& hitNormal, u32 attackID, zCombatHitSpot* hitSpot,
                    u32 hitArea);

  const DOTInfo& GetDOT() const { return dot; }
  void SetDOT(const DOTInfo& info) {
    dot = info;
    damageMode = DAMAGE_MODE_DOT;
  }

  xBase* from = nullptr;
  float criticalDamage = 0.0f;
  DOTInfo dot;
  VolumetricInfo volumetric;
  Vuva::DamageStruct damageInfo{};
  zHitTarget target = zHT_GENERAL;
  xVec3 knockback{0, 0, 0};
  xVec3 hitLocation{0, 0, 0};
  xVec3 hitNormal{0, 1, 0};
  u32 attackID = 0;
  zCombatHitSpot* hitSpot = nullptr;
  u32 hitArea = 0;
  DAMAGE_MODE damageMode = DAMAGE_MODE_NORMAL;
  float healthDrainProportion = 0.0f;
};

// The "Hit" event's parameters.
struct EventActionHit {
  Vuva::DamageStruct DamageInfo{};
  xVec3 hitLocation{0, 0, 0};
  xVec3 knockback{0, 0, 0};
  bool SentByDestructable = false;
};

constexpr u32 kAttackLayer = 25;  // eCombatAttackLayer

struct hitBoneInfo {
  float radius = 0.0f;
  u16 bone = 0xFFFF;  // 0xFFFF: slot not used
  xVec3 boneOffset{0, 0, 0};
  u32 hitArea = 0;
};
struct RumbleEffectParams {
  float startTime = 0.0f;
  u64 emitterID = 0;
};

struct zCombatAttack;
using zCombatHitCB = void (*)(xEnt* attacker, zCombatAttack* attack);

// One row of an attack table.
struct zCombatAttack {
  static constexpr u32 kMaxHitBones = 4;
  u32 state = 0;
  float attackStart = 0.0f;
  float attackEnd = 0.0f;
  float attackRadius = 0.0f;
  hitBoneInfo hitBones[kMaxHitBones];
  float cost = 0.0f;
  u32 hitFilter = kAttackLayer;
  Vuva::DamageStruct damageInfo{};
  bool hitsBSP = false;
  float impact = 0.0f;
  u64 impactFX = 0;
  u64 characterImpactFX = 0;
  const GradientCurve::zGenericCurve* forwardMovementCurve = nullptr;
  u16 effect = 0;
  u16 hitEffect = 0;
  float effectStart = 0.0f;
  float effectEnd = 0.0f;
  u32 chainStateID = 0;
  RumbleEffectParams rumbleEffect;
  zCombatHitCB hitCB = nullptr;
};

struct zCombatGrab {
  u32 state = 0;
  float grabStart = 0.0f;
  float grabEnd = 0.0f;
  zCombatHitCB hitCB = nullptr;
};

// Builds an attack table from a combat record, with xMemAlloc (the caller's
// level of the memory stack owns it). No record: null and 0. A row keeps
// the first 4 of its spheres.
void zCombatInitAttackTable(const Vuva::NPC_Combat* asset, zCombatAttack** out, unsigned int* count);

struct zCombat {
  static constexpr int kMaxHitObjects = 24;
  static constexpr u32 kStartsAttack = 0x04000000;
  static constexpr u32 kContinuesAttack = 0x08000000;
  static constexpr u32 kStartsGrab = 0x10000000;

  struct sphereInfo {
    xSphere sphere{};
    xSphere previousSphere{};
  };

  // bounds from the bound data (flags 0), or for count nodes in memory.
  void Setup(const xHierarchyBoundInitData* data, unsigned int count, void* memory);
  void Init(const xHierarchyBoundInitData* boundData, float boundScale, int boundCount, zCombatAttack* stateTable,
            u16 stateTableSize, zCombatGrab* grabTable, u16 grabTableSize, zCombatHitSpot** hitSpots,
            u16 hitSpotCount, float hitPoints, float buffedYRScale, float boundFloat, s32 hitSpotGroup);
  // The frame's step: the combat state of the animation, attacks and
  // grabs, spheres, hit window, rumble, forward movement, hit spots.
  void PostUpdate(xEnt* ent, float dt);

  void StartNewAttack(xEnt* attacker, u32 animationState, float animationTime);
  void ClearRunningAttack(xEnt* attacker);
  void StartNewGrab(xEnt* attacker, u32 animationState, float animationTime);
  void ClearRunningGrab(xEnt* attacker);
  // The first attack row of the state; the last grab row; null for none.
  zCombatAttack* FindAttackState(u32 state) const;
  zCombatGrab* FindGrabState(u32 state) const;
  // The latest of the running attack's hit end, effect end and rumble
  // start; the most negative float without one.
  float GetRunningAttackLastTime() const;
  bool ShouldRunEffect() const;
  void UpdateSphere(xSphere* sphere, int bone, const World::xJQModel* model, const xVec3* boneOffset) const;
  void StartRumble(int playerIndex);
  // The hit tracking forgotten.
  void ResetHitObjects();
  // The live hit objects aged by dt; entries older than a second leave
  // from the oldest end.
  void AgeHitObjects(float dt);

  // Damage scaling of a receiver (see zCombat.cpp).
  static float GetAppliedDamage(xEnt* owner, const zCombatDamageInfo& info, const Vuva::DamageMult* mults,
                                u32 count, Vuva::MatchSettings& outMatch, Vuva::DamageModifiers& outMods,
                                bool& outHasValues);
  static float TransformDamage(xEnt* owner, const Vuva::DamageMult* mults, u32 count, const zCombatDamageInfo& info,
                               float sourceDamage, Vuva::MatchSettings& outMatch, Vuva::DamageModifiers& outMods,
                               bool& outHasValues, float defaultDamageMultiplier);
  static bool DoAllSourceSettingsMatch(const Vuva::DamageMult* mults, u32 index, const zCombatDamageInfo& info);
  static bool DoAllTargetSettingsMatch(const Vuva::DamageMult* mults, u32 index, const zCombatDamageInfo& info,
                                       xEnt* owner);
  static bool DoesElementalSettingMatch(xEnt* owner, Vuva::eElemental elemental);
  static bool IsResistanceSetOK(Vuva::eSettingRequirement requirement, bool bitSet);

  xBase* currentEngagedEnemy = nullptr;
  s32 hitSpotGroup = 0;
  xHierarchyBound bounds{};
  u32 lastBoundUpdateTime = 0;
  EventActionHit collParams{};
  float currentHitPoints = 0.0f;
  float maximumHitPoints = 0.0f;
  float buffedMaxYRScale = 0.0f;
  u16 stateTableSize = 0;
  zCombatAttack* stateTable = nullptr;
  u16 grabTableSize = 0;
  zCombatGrab* grabTable = nullptr;
  u32 animationStateID = 0;
  u32 animationStateFlags = 0;
  zCombatAttack* runningAttack = nullptr;
  u32 currentRunningAttackBone = 0;
  float runningAttackTimer = 0.0f;
  zCombatGrab* runningGrab = nullptr;
  float runningGrabTimer = 0.0f;
  bool grabSuccessful = false;
  xEnt* lastNPCDamaged = nullptr;
  float combatMovement = 0.0f;
  float combatMovementPrevTime = 0.0f;
  bool disableMovement = false;
  bool runningEffect = false;
  bool runningBlur = false;
  bool hitting = false;
  bool hitEnv = false;
  bool hitObject = false;
  bool forceReset = false;
  bool hasCombatMovement = false;
  u8 hitObjectCount = 0;
  s8 firstValidHitObjectIndex = -1;
  s8 lastValidHitObjectIndex = -1;
  xBase* hitObjects[kMaxHitObjects] = {};
  float hitObjectsTime[kMaxHitObjects] = {};
  float currentDamage = 0.0f;
  Vuva::DamageStruct lastDamageInfo{};
  zHitTarget lastHitTarget = zHT_GENERAL;
  sphereInfo location[zCombatAttack::kMaxHitBones];
  u32 effectParam = 0;
  zCombatHitSpot** hitSpots = nullptr;
  u16 hitSpotCount = 0;
  u16 hitProfile = 0;
};

// Delivers a hit to its receiver by the receiver's kind.
void zCombatDamage(xBase* target, const zCombatDamageInfo& info);
// The combat state of a fighting object: an NPC's combat component's, a
// player's (none), null for anything else.
zCombat* zCombatGetFrom(xBase* object);

// The frame's combat list (at most 96 entities).
constexpr int kCombatSystemMaxEntities = 96;
void zCombatSystemReset();
void zCombatSystemFrameStart();
void zCombatSystemUpdateEntity(xEnt* ent, float dt);
void zCombatSystemUpdate(float dt);
int zCombatSystemListedCount();
