// NPC spawners: placed objects that bring pooled NPCs into the scene at
// their spawn points (direction markers). A rule set names the rule; the
// rule's kind (populate, wave or queue: Game/AI/zNPCSpawnerLogic.h) decides
// when to spawn, the spawner what (a template drawn by weight among those
// that may still spawn) and where (a free point in range that the
// template's filter admits), and equips each new NPC with its events,
// target, team and cover spot. Spawners are told what to do by events.
//
//   // scene set-up: zNPCSpawner::SystemSetup(); each spawner's Setup()
//   zNPCSpawner::SystemUpdate(dt);   // once a frame, after the triggers
//   // a link sends "NPC Spawner: Set Rule Set" with the rule set's uid
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/AI/zNPCEntity.h"

#include <vector>

class zNPCGeneric;
class zCoverSpot;
class zNPCSpawnerLogic;

namespace Vuva {

// An event sent to each NPC spawned: the event id and its parameters.
struct SpawnedEvent {
  Schema::TypedSlot event;
};
static_assert(sizeof(SpawnedEvent) == 8);

// One template a rule may spawn.
struct NPCStruct {
  BE<u64> NPCTemplate;
  BE<float> Probability;  // weight
  BE<u32> MaxActive;      // at most this many of it present or in use at once
  Schema::Array<SpawnedEvent> SpawnedEvents;
};
static_assert(sizeof(NPCStruct) == 24 && offsetof(NPCStruct, SpawnedEvents) == 16);

// The base of the three rule kinds.
struct NPCSpawnerRule {
  xBaseAsset base;
  Schema::Array<NPCStruct> NPCs;
  u8 SpawnAlert;
  u8 pad[3];
  Schema::Array<SpawnedEvent> SpawnedEvents;
  u8 pad2[4];
};
static_assert(sizeof(NPCSpawnerRule) == 40 && offsetof(NPCSpawnerRule, SpawnedEvents) == 28);

struct NPCSpawnerRulePopulate {
  NPCSpawnerRule rule;
  BE<u32> MaxSpawned;  // 0: no total limit
  BE<u32> MaxActive;
  BE<float> SpawnDelay;
  BE<float> SpawnDelayMax;
};
static_assert(sizeof(NPCSpawnerRulePopulate) == 56);

struct NPCSpawnerRuleWave {
  NPCSpawnerRule rule;
  BE<u32> MaxWaves;  // 0: unlimited
  BE<u32> NPCsPerWave;
  BE<u32> MinNPCsPerWave;  // a wave is beaten when its active NPCs fall to this many
  BE<float> WaveDelay;
  BE<float> SpawnDelay;
  u8 pad[4];
};
static_assert(sizeof(NPCSpawnerRuleWave) == 64);

struct NPCSpawnerRuleQueue {
  NPCSpawnerRule rule;
  BE<float> SpawnDelay;
  u8 pad[4];
};
static_assert(sizeof(NPCSpawnerRuleQueue) == 48);

struct NPCSpawnerRuleSet {
  xBaseAsset base;
  BE<u64> SinglePlayerRule;
  BE<u64> MultiPlayerRule;
  Schema::Array<BE<u64>> RuleForPlayerCount;
};
static_assert(sizeof(NPCSpawnerRuleSet) == 40);

// The templates that may use a spawn point.
struct NPCSpawnerSpawnPointFilter {
  xBaseAsset base;
  Schema::Array<BE<u64>> NPCs;
};
static_assert(sizeof(NPCSpawnerSpawnPointFilter) == 24);

struct LODSettingStruct {
  BE<u32> LODType;
  LODTypeCylinder LODCylinderParams;
  BE<u32> LODTypeTopDown;
  LODTypeCylinder LODCylinderParamsTopDown;
};
static_assert(sizeof(LODSettingStruct) == 32);

struct zNPCSpawnerAsset {
  struct spawnStruct {
    BE<u64> SpawnPoint;   // a direction marker
    BE<u64> SpawnFilter;  // 0: none
    u8 CheckAboveGround;
    u8 DropCollectibles;
    u8 pad[2];
    Schema::Array<SpawnedEvent> SpawnedEvents;
    u8 pad2[4];
  };

  xBaseAsset base;
  LODSettingStruct LODSettings;
  Schema::Array<spawnStruct> SpawnPoints;
  BE<u64> SpawnFX;    // 0: none
  BE<u64> WallNet;    // 0: the one at the spawn point
  BE<u64> MovePoint;
  LinkAsset links;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zNPCSpawnerAsset::spawnStruct) == 32 &&
              offsetof(zNPCSpawnerAsset::spawnStruct, SpawnedEvents) == 20);
static_assert(sizeof(zNPCSpawnerAsset) == 88 && offsetof(zNPCSpawnerAsset, SpawnPoints) == 48 &&
              offsetof(zNPCSpawnerAsset, SpawnFX) == 56 && offsetof(zNPCSpawnerAsset, links) == 80);

extern const Schema::Record kSpawnedEventRecord;
extern const Schema::Record kNPCStructRecord;
extern const Schema::Record kNPCSpawnerRulePopulateRecord;
extern const Schema::Record kNPCSpawnerRuleWaveRecord;
extern const Schema::Record kNPCSpawnerRuleQueueRecord;
extern const Schema::Record kNPCSpawnerRuleSetRecord;
extern const Schema::Record kNPCSpawnerSpawnPointFilterRecord;
extern const Schema::Record kNPCSpawnerRecord;

}  // namespace Vuva

// The events spawners hear and send (ids: the names without spaces and
// punctuation, hashed).
namespace zNPCSpawnerEvents {
constexpr u32 OnOff = 0x75992031;            // "NPC Spawner: On/Off"
constexpr u32 KillAllSpawned = 0x7C42A472;   // "NPC Spawner: Kill All Spawned"
constexpr u32 SetRuleSet = 0x8BBE4867;       // "NPC Spawner: Set Rule Set"
constexpr u32 SetRule = 0x8A57049B;          // "NPC Spawner: Set Rule"
constexpr u32 SpawnPoint = 0xB159482C;       // "NPC Spawner: Spawn Point"
constexpr u32 QueueIncrement = 0x26AEEEE9;   // "NPC Spawner: Queue Increment"
constexpr u32 Empty = 0xC5EDFDB2;            // "NPC Spawner: Empty"
constexpr u32 Done = 0xE410E355;             // "NPC Spawner: Done"
constexpr u32 Complete = 0x5E356C94;         // "NPC Spawner: Complete"
constexpr u32 WaveSpawned = 0x2F4F4FAA;      // "NPC Spawner: Wave Spawned"
constexpr u32 WaveDefeated = 0x1ED77602;     // "NPC Spawner: Wave Defeated"
constexpr u32 SetCoverSpot = 0xB4EA6EFC;     // "NPC Set Cover Spot"
constexpr u32 SetCoverSettings = 0xF5A5BF41; // "NPC Set Cover Settings"
}  // namespace zNPCSpawnerEvents

class zNPCSpawner : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 283;
  static constexpr float checkNPCLeftDelay = 4.0f;
  // Sent with "NPC Set Cover Settings" by the low-population check.
  static constexpr u32 kLowPopulationEvent = 0x2CAFF2CA;

  struct SpawnPointState {
    bool picked = false;  // used since the last rotation reset
    bool aboveGround = false;
    bool good = false;  // may be used
  };

  zNPCSpawner(World::EntityHandleBase* handle, const Vuva::zNPCSpawnerAsset* asset);
  ~zNPCSpawner() override;

  // The spawner an object is, or null.
  static zNPCSpawner* Of(xBase* object);

  // Links from the asset and the set-up state.
  virtual void Setup();
  virtual void Update(float dt);
  virtual void EventFunc(xBase* from, u32 event, Vuva::EventAny* params);
  // The base from the asset again, then the set-up state.
  void Reset();
  void Spawner_Reset();

  // Spawns one NPC by the current rule; none when nothing may spawn.
  zNPCGeneric* SpawnNPC();
  // Kills (or, without kill, sets to zero hit points) every offspring and
  // forgets the sleeping ones.
  void KillAllSpawned(bool kill);
  // The spawner's pack goes from the running scene: the NPCs it spawned
  // leave the world at once and go back to their pool (what they were
  // spawned as, template, model and tree, came with the pack), the
  // sleeping ones are forgotten and the spawner's rule stops.
  void PackLeaves();
  u32 GetSpawnedCount() const;
  u32 GetUnspawnedCount() const;

  u64 PickTemplate();
  u64 PickSpawnPoint(u64 npcTemplate);
  // The rule's entries (indices) that may spawn now.
  bool BuildPossibleNPCsList(std::vector<u32>* out);
  bool BuildPossibleSpawnPointsList(u64 npcTemplate, std::vector<u32>* out, bool testOccupied, bool testRange);
  bool BuildPossibleSpawnPointsListNoob(u64 npcTemplate, std::vector<u32>* out);
  bool HasSpawnPoint(u64 npcTemplate, bool testOccupied, bool testRange);
  bool NPCMatchesSpawnPointFilterForSpawnPoint(u64 npcTemplate, u32 index) const;
  int FindSpawnPointsIndex(u64 spawnPoint) const;
  int FindNPCsIndex(u64 npcTemplate) const;
  bool NeverLODOut() const;
  void SetRuleSetToNextRuleSet();
  void SetRuleFromGameMode();
  void SetRuleFromGameModeAndKeepStats();

  const SpawnPointState& PointState(u32 index) const;
  u32 SpawnPointCount() const { return static_cast<u32>(spawnPointState.size()); }
  const zNPCSpawnerLogic* Logic() const { return logic; }

  static void SystemSetup();
  static void SystemReset();
  static void SystemUpdate(float dt);

  const Vuva::zNPCSpawnerAsset* asset = nullptr;
  const Vuva::NPCSpawnerRuleSet* ruleSet = nullptr;
  const Vuva::NPCSpawnerRule* rule = nullptr;
  std::vector<SpawnPointState> spawnPointState;
  zNPCSpawnerLogic* logic = nullptr;
  const Vuva::NPCSpawnerRuleSet* nextRuleSet = nullptr;
  bool isOn = true;
  u64 target = 0;
  Teams_MIRB targetTeam = MIRB_TEAM_NONE;
  Teams_MIRB team = MIRB_BADDY_NPCS;
  zCoverSpot* coverSpot = nullptr;

  static inline unsigned activePlayerCount = 1;
  static inline unsigned lastActivePlayerCount = 1;
  static inline float checkNPCLeftTimer = 0.0f;
  static inline bool shouldCheckNumNPCLeft = false;
  static inline bool wasLastCheckBelowMin = false;

 private:
  // A logic replaced while it runs (its spawn's or event's links reset the
  // spawner or switch its rule) is kept until it has returned.
  void DeleteLogic();
  template <class Fn>
  void RunLogic(Fn&& fn);
  SpawnPointState badState_;
  int logicRunning_ = 0;
  std::vector<zNPCSpawnerLogic*> retired_;
};

// The asset of a rule set or rule by uid (null when none or of another type).
const Vuva::NPCSpawnerRuleSet* zNPCSpawnerFindRuleSet(u64 uid);
// The rule's run-time type (0 when there is no such asset).
u32 zNPCSpawnerRuleType(u64 uid, const Vuva::NPCSpawnerRule** rule);
