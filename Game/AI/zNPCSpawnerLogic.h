// The logics of a spawner's rule kinds: when the spawner spawns, and the
// counts of its NPCs.
//   populate  keeps MaxActive NPCs alive, a delay between spawns, an optional
//             total (MaxSpawned);
//   wave      spawns waves of NPCsPerWave, waits until a wave is beaten down
//             to MinNPCsPerWave, pauses WaveDelay, spawns the next;
//   queue     spawns as many NPCs as "NPC Spawner: Queue Increment" queued,
//             SpawnDelay apart.
// The logics learn of their NPCs by the events the NPCs send their spawner
// ("NPC Spawner: NPC Spawned", "... NPC Killed", "... NPC Defeated") and
// announce their milestones from the spawner to itself ("NPC Spawner:
// Empty", "Done", "Complete", "Wave Spawned", "Wave Defeated"). Counts never
// go below 0: an NPC's death without its spawn leaves a 0 at 0.
//
// Main thread only.
#pragma once

#include "Game/AI/zNPCSpawner.h"

class zNPCSpawnerLogic {
 public:
  enum eState : u32 { SPAWNING = 0, SPAWNED = 1, WAITING = 2, EMPTY = 3, COMPLETE = 4 };

  explicit zNPCSpawnerLogic(zNPCSpawner* s) : spawner(s) {}
  virtual ~zNPCSpawnerLogic() = default;

  // The logic of the spawner's current rule's kind, new or as a copy of
  // keep's counts and timers; null for a rule of no known kind.
  static zNPCSpawnerLogic* Create(zNPCSpawner* spawner, const zNPCSpawnerLogic* keep);

  virtual bool CanSwitchGameMode() const = 0;
  virtual void Update(float dt) = 0;
  virtual void EventFunc(xBase* from, u32 event, Vuva::EventAny* params) = 0;
  virtual u32 GetSpawnedCount() const = 0;
  virtual u32 GetUnspawnedCount() const = 0;
  virtual eState State() const = 0;

  zNPCSpawner* spawner;

 protected:
  // The event from the spawner to itself.
  void Announce(u32 event) const;
  // The pool has a free NPC and some template of the rule may spawn.
  bool PoolAndTemplateReady() const;
};

class zNPCSpawnerLogicPopulate : public zNPCSpawnerLogic {
 public:
  explicit zNPCSpawnerLogicPopulate(zNPCSpawner* s);
  zNPCSpawnerLogicPopulate(zNPCSpawner* s, const zNPCSpawnerLogicPopulate& keep);

  bool CanSwitchGameMode() const override { return state < EMPTY; }
  void Update(float dt) override;
  void EventFunc(xBase* from, u32 event, Vuva::EventAny* params) override;
  u32 GetSpawnedCount() const override { return npcsActive; }
  u32 GetUnspawnedCount() const override;
  eState State() const override { return state; }

  bool IsLimited() const { return rule->MaxSpawned != 0u; }
  bool IsMaxActive() const { return npcsActive >= rule->MaxActive; }
  bool IsEmpty() const { return IsLimited() && npcsSpawned >= rule->MaxSpawned; }
  bool IsComplete() const { return IsEmpty() && npcsActive == 0; }
  bool IsDone() const { return IsEmpty() && npcsAlive == 0; }
  bool CanSpawnNPC() const;
  // The next delay: uniform in [SpawnDelay, SpawnDelayMax] when the
  // maximum is larger, else SpawnDelay.
  float NextDelay() const;

  const Vuva::NPCSpawnerRulePopulate* rule;
  eState state = SPAWNING;
  float spawnTimer = 0.0f;
  u32 npcsSpawned = 0, npcsActive = 0, npcsAlive = 0;
};

class zNPCSpawnerLogicWave : public zNPCSpawnerLogic {
 public:
  explicit zNPCSpawnerLogicWave(zNPCSpawner* s);
  zNPCSpawnerLogicWave(zNPCSpawner* s, const zNPCSpawnerLogicWave& keep);

  bool CanSwitchGameMode() const override { return state < EMPTY; }
  void Update(float dt) override;
  void EventFunc(xBase* from, u32 event, Vuva::EventAny* params) override;
  u32 GetSpawnedCount() const override { return npcsActive; }
  u32 GetUnspawnedCount() const override;
  eState State() const override { return state; }

  bool IsLimited() const { return rule->MaxWaves != 0u; }
  bool IsWaveSpawned() const { return npcsSpawned >= rule->NPCsPerWave; }
  bool IsWaveDefeated() const { return IsWaveSpawned() && npcsActive <= rule->MinNPCsPerWave; }
  bool IsEmpty() const { return IsLimited() && wavesSpawned >= rule->MaxWaves; }
  bool IsComplete() const { return IsEmpty() && npcsActive == 0; }
  bool IsDone() const { return IsEmpty() && npcsAlive == 0; }
  bool CanSpawnNPC() const;

  const Vuva::NPCSpawnerRuleWave* rule;
  eState state = SPAWNING;
  float waveTimer = 0.0f;
  u32 wavesSpawned = 0, npcsActive = 0, npcsAlive = 0;
  u32 npcsSpawned = 0;  // in the current wave
  float spawnTimer = 0.0f;
};

class zNPCSpawnerLogicQueue : public zNPCSpawnerLogic {
 public:
  explicit zNPCSpawnerLogicQueue(zNPCSpawner* s);
  zNPCSpawnerLogicQueue(zNPCSpawner* s, const zNPCSpawnerLogicQueue& keep);

  bool CanSwitchGameMode() const override { return state < EMPTY; }
  void Update(float dt) override;
  void EventFunc(xBase* from, u32 event, Vuva::EventAny* params) override;
  u32 GetSpawnedCount() const override { return npcsActive; }
  u32 GetUnspawnedCount() const override { return npcsInQueue; }
  eState State() const override { return state; }

  bool CanSpawnNPC() const { return PoolAndTemplateReady(); }

  const Vuva::NPCSpawnerRuleQueue* rule;
  eState state = WAITING;
  float spawnTimer = 0.0f;
  u32 npcsActive = 0, npcsAlive = 0, npcsInQueue = 0;
};
