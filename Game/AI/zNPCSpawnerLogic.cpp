/*
 * Decides, frame by frame, when a spawner makes NPCs, with one small state machine per rule kind.
 * Update only spends timers and asks the spawner to spawn; the active and alive counts move in
 * EventFunc, when the spawned, killed and defeated events come back. Those events also change the
 * state that the next Update acts on, so a spawn without its event would leave the logic believing
 * nothing happened. Create picks the machine from the rule's type and can carry counts and timers
 * over from an earlier logic of the same kind.
 */
#include "Game/AI/zNPCSpawnerLogic.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Engine/Util/RTTID.h"

#include <algorithm>
#include <cmath>

namespace {

// A count one lower, stopping at 0.
void Decrement(u32& n) {
  if (n > 0) --n;
}

// Up to `count` spawns by the spawner, each allowed by canSpawn; after each
// turn (also one where nothing was allowed) after() runs. A spawn that fails
// stops the turns.
template <class Can, class After>
void SpawnTurns(zNPCSpawner* spawner, u32 count, Can&& canSpawn, After&& after) {
  for (u32 i = 0; i < count; ++i) {
    // canSpawn is asked anew each turn because a spawn may change the counts it reads. A failed
    // spawn returns before after(), so its delay is not charged and the turn is still due at the
    // next update.
    if (canSpawn() && !spawner->SpawnNPC()) return;
    after();
  }
}

// count, or n when fewer (none for n not above 0): compared as floats, since
// a short delay makes n larger than any count.
u32 AtMost(u32 count, float n) {
  // Written as a negated test so that a NaN also gives 0.
  if (!(n > 0.0f)) return 0u;
  // The comparison comes before the cast: a float too large for u32 has no defined conversion, and
  // here only values below count are converted.
  return n < static_cast<float>(count) ? static_cast<u32>(n) : count;
}

// At most floor(timer / delay) of count, for a positive delay.
u32 DueOf(u32 count, float timer, float delay) {
  // No delay means everything is due, and the division below never sees 0. Otherwise a timer of
  // 0.7 with a delay of 0.3 gives floor(2.33) = 2, cut to count.
  if (delay <= 0.0f) return count;
  return AtMost(count, std::floor(timer / delay));
}

}  // namespace

// --- The base ----------------------------------------------------------------------------------

zNPCSpawnerLogic* zNPCSpawnerLogic::Create(zNPCSpawner* spawner, const zNPCSpawnerLogic* keep) {
  if (!spawner || !spawner->rule) return nullptr;
  switch (zNPCSpawnerRuleType(spawner->rule->base.id, nullptr)) {
    case Util::RTTID_NPCSpawnerRulePopulate:
      // The cast gives null both for no keep and for a keep of another kind, so a changed rule
      // kind starts with fresh counts.
      if (auto* k = dynamic_cast<const zNPCSpawnerLogicPopulate*>(keep)) return new zNPCSpawnerLogicPopulate(spawner, *k);
      return new zNPCSpawnerLogicPopulate(spawner);
    case Util::RTTID_NPCSpawnerRuleWave:
      if (auto* k = dynamic_cast<const zNPCSpawnerLogicWave*>(keep)) return new zNPCSpawnerLogicWave(spawner, *k);
      return new zNPCSpawnerLogicWave(spawner);
    case Util::RTTID_NPCSpawnerRuleQueue:
      if (auto* k = dynamic_cast<const zNPCSpawnerLogicQueue*>(keep)) return new zNPCSpawnerLogicQueue(spawner, *k);
      return new zNPCSpawnerLogicQueue(spawner);
    default:
      return nullptr;
  }
}

void zNPCSpawnerLogic::Announce(u32 event) const { zEntEvent(spawner, spawner, event); }

bool zNPCSpawnerLogic::PoolAndTemplateReady() const {
  return zNPCGenericPool::NPCAvailable() && spawner->BuildPossibleNPCsList(nullptr);
}

// --- Populate ----------------------------------------------------------------------------------

zNPCSpawnerLogicPopulate::zNPCSpawnerLogicPopulate(zNPCSpawner* s)
    : zNPCSpawnerLogic(s), rule(reinterpret_cast<const Vuva::NPCSpawnerRulePopulate*>(s->rule)) {}

zNPCSpawnerLogicPopulate::zNPCSpawnerLogicPopulate(zNPCSpawner* s, const zNPCSpawnerLogicPopulate& keep)
    : zNPCSpawnerLogicPopulate(s) {
  spawnTimer = keep.spawnTimer;
  npcsSpawned = keep.npcsSpawned;
  npcsActive = keep.npcsActive;
  npcsAlive = keep.npcsAlive;
  // The state is worked out again, not copied, since the current rule may have other limits. With
  // 5 spawned and 2 active, a rule of MaxSpawned 5 gives EMPTY, while MaxSpawned 8 and MaxActive 3
  // give SPAWNING.
  state = IsEmpty() ? EMPTY : IsMaxActive() ? SPAWNED : SPAWNING;
}

u32 zNPCSpawnerLogicPopulate::GetUnspawnedCount() const {
  // A MaxSpawned of 0 means no total, reported as the largest u32.
  if (!IsLimited()) return 0xFFFFFFFFu;
  return rule->MaxSpawned > npcsSpawned ? rule->MaxSpawned - npcsSpawned : 0u;
}

bool zNPCSpawnerLogicPopulate::CanSpawnNPC() const {
  // Tests the alive count, not the active one, so an NPC that is killed but not yet defeated
  // already frees its place. The template list is built last, only when the cheaper tests have
  // passed.
  return !IsEmpty() && zNPCGenericPool::NPCAvailable() && npcsAlive < rule->MaxActive &&
         spawner->BuildPossibleNPCsList(nullptr);
}

float zNPCSpawnerLogicPopulate::NextDelay() const {
  const float lo = rule->SpawnDelay, hi = rule->SpawnDelayMax;
  // With 2 and 4 as the bounds, a draw of 0.25 gives 2.5.
  return hi > lo ? lo + (hi - lo) * xurand() : lo;
}

void zNPCSpawnerLogicPopulate::Update(float dt) {
  if (state == SPAWNING) {
    // This timer counts down and may go below 0; how far below tells how many spawns are overdue.
    if (spawnTimer <= 0.0f) {
      const u32 maxActive = rule->MaxActive;
      u32 count = maxActive > npcsAlive ? maxActive - npcsAlive : 0u;
      if (IsLimited()) count = std::min(count, GetUnspawnedCount());
      const float lo = rule->SpawnDelay;
      const float m = std::max(lo, static_cast<float>(rule->SpawnDelayMax));
      if (m > 0.0f) {
        // Catch up after a long frame, no more.
        count = AtMost(count, std::floor(-spawnTimer / ((lo + m) * 0.5f)) + 1.0f);
      }
      SpawnTurns(spawner, count, [this] { return CanSpawnNPC(); }, [this] { spawnTimer += NextDelay(); });
    }
    spawnTimer -= dt;
  } else if (state == SPAWNED) {
    if (spawnTimer > 0.0f) {
      spawnTimer -= dt;
    } else {
      // Held at 0 so that time spent at full strength does not pile up as overdue spawns. WAITING
      // leaves the timer alone until a kill sets SPAWNING again.
      spawnTimer = 0.0f;
      state = WAITING;
    }
  }
}

void zNPCSpawnerLogicPopulate::EventFunc(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case eNPCEvent_NPCSpawnerNPCSpawned:
      ++npcsActive;
      ++npcsAlive;
      ++npcsSpawned;
      if (IsMaxActive()) state = SPAWNED;
      // Tested after the MaxActive check so that EMPTY wins when the last allowed spawn also fills
      // the last place.
      if (IsEmpty()) {
        Announce(zNPCSpawnerEvents::Empty);
        state = EMPTY;
      }
      break;
    case eNPCEvent_NPCSpawnerNPCKilled:
      Decrement(npcsAlive);
      if (IsDone()) Announce(zNPCSpawnerEvents::Done);
      // A kill reopens spawning even while the dead NPC still counts as active; that count falls
      // only with the defeated event. A used up total keeps the state from going back.
      if (!IsEmpty() && npcsAlive < rule->MaxActive) state = SPAWNING;
      break;
    case eNPCEvent_NPCSpawnerNPCDefeated:
      Decrement(npcsActive);
      if (IsComplete()) {
        Announce(zNPCSpawnerEvents::Complete);
        state = COMPLETE;
      }
      break;
    default:
      break;
  }
}

// --- Wave --------------------------------------------------------------------------------------

zNPCSpawnerLogicWave::zNPCSpawnerLogicWave(zNPCSpawner* s)
    : zNPCSpawnerLogic(s), rule(reinterpret_cast<const Vuva::NPCSpawnerRuleWave*>(s->rule)) {
  spawnTimer = rule->SpawnDelay;  // the first spawn is due at once
}

zNPCSpawnerLogicWave::zNPCSpawnerLogicWave(zNPCSpawner* s, const zNPCSpawnerLogicWave& keep)
    : zNPCSpawnerLogicWave(s) {
  waveTimer = keep.waveTimer;
  wavesSpawned = keep.wavesSpawned;
  npcsActive = keep.npcsActive;
  npcsAlive = keep.npcsAlive;
  spawnTimer = keep.spawnTimer;
  npcsSpawned = rule->NPCsPerWave;
  state = IsEmpty() ? EMPTY : IsWaveDefeated() ? SPAWNING : SPAWNED;
}

u32 zNPCSpawnerLogicWave::GetUnspawnedCount() const {
  if (!IsLimited()) return 0xFFFFFFFFu;
  const u32 left = rule->MaxWaves > wavesSpawned ? rule->MaxWaves - wavesSpawned : 0u;
  // Counted in whole waves: 3 waves of 4 with 1 spawned leave 8, and a wave under way counts in
  // full until its last NPC is out.
  return rule->NPCsPerWave * left;
}

bool zNPCSpawnerLogicWave::CanSpawnNPC() const {
  return !IsEmpty() && zNPCGenericPool::NPCAvailable() && npcsSpawned < rule->NPCsPerWave &&
         spawner->BuildPossibleNPCsList(nullptr);
}

void zNPCSpawnerLogicWave::Update(float dt) {
  const float delay = rule->SpawnDelay;
  if (state == SPAWNING) {
    if (spawnTimer >= delay) {
      const u32 perWave = rule->NPCsPerWave;
      // This timer counts up. With a delay of 2, a timer of 5 and 4 NPCs left in the wave, 2 spawn
      // and the timer keeps 1 toward the next.
      const u32 count = DueOf(perWave > npcsSpawned ? perWave - npcsSpawned : 0u, spawnTimer, delay);
      SpawnTurns(spawner, count, [this] { return CanSpawnNPC(); }, [this, delay] { spawnTimer -= delay; });
    }
    spawnTimer += dt;
  } else if (state == WAITING) {
    if (waveTimer >= rule->WaveDelay) {
      npcsSpawned = npcsActive;  // the survivors count toward the next wave
      // Makes the first spawn of the new wave due at the next update. With NPCsPerWave 5 and 2
      // survivors, that wave adds 3.
      spawnTimer = delay;
      state = SPAWNING;
    }
    waveTimer += dt;
  }
}

void zNPCSpawnerLogicWave::EventFunc(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case eNPCEvent_NPCSpawnerNPCSpawned:
      ++npcsActive;
      ++npcsAlive;
      ++npcsSpawned;
      if (IsWaveSpawned()) {
        // Raised before the IsEmpty test below, which would otherwise miss that this was the last
        // wave.
        ++wavesSpawned;
        Announce(zNPCSpawnerEvents::WaveSpawned);
        state = SPAWNED;
      }
      if (IsEmpty()) {
        Announce(zNPCSpawnerEvents::Empty);
        state = EMPTY;
      }
      break;
    case eNPCEvent_NPCSpawnerNPCKilled:
      Decrement(npcsAlive);
      // Here a kill lowers the active count too, unlike in the populate logic, so the defeated
      // event has nothing left to count and only announces completion.
      Decrement(npcsActive);
      if (IsDone()) Announce(zNPCSpawnerEvents::Done);
      // Holds only once the wave is fully spawned, so early kills cannot end a wave that is still
      // coming out.
      if (IsWaveDefeated()) {
        waveTimer = 0.0f;
        Announce(zNPCSpawnerEvents::WaveDefeated);
        state = WAITING;
      }
      // Comes after the wave test so that a finished rule ends in COMPLETE, not in WAITING, from
      // where Update would go on to another wave.
      if (IsComplete()) state = COMPLETE;
      break;
    case eNPCEvent_NPCSpawnerNPCDefeated:
      if (IsComplete()) Announce(zNPCSpawnerEvents::Complete);
      break;
    default:
      break;
  }
}

// --- Queue -------------------------------------------------------------------------------------

zNPCSpawnerLogicQueue::zNPCSpawnerLogicQueue(zNPCSpawner* s)
    : zNPCSpawnerLogic(s), rule(reinterpret_cast<const Vuva::NPCSpawnerRuleQueue*>(s->rule)) {
  spawnTimer = rule->SpawnDelay;
}

zNPCSpawnerLogicQueue::zNPCSpawnerLogicQueue(zNPCSpawner* s, const zNPCSpawnerLogicQueue& keep)
    : zNPCSpawnerLogicQueue(s) {
  spawnTimer = keep.spawnTimer;
  npcsActive = keep.npcsActive;
  npcsAlive = keep.npcsAlive;
  npcsInQueue = keep.npcsInQueue;
  // An empty queue resumes in SPAWNED, where Update lets the rest of the delay pass before
  // WAITING.
  state = npcsInQueue == 0 ? SPAWNED : SPAWNING;
}

void zNPCSpawnerLogicQueue::Update(float dt) {
  const float delay = rule->SpawnDelay;
  switch (state) {
    case SPAWNING:
      if (spawnTimer >= delay) {
        const u32 count = DueOf(npcsInQueue, spawnTimer, delay);
        for (u32 i = 0; i < count; ++i) {
          // A blocked turn stops the loop without paying the delay, unlike SpawnTurns. The timer
          // keeps growing meanwhile, so with a delay of 1, a timer of 4.5 and 3 queued, all 3 may
          // come out in one update once spawning is possible.
          if (!CanSpawnNPC() || !spawner->SpawnNPC()) break;
          spawnTimer -= delay;
        }
      }
      spawnTimer += dt;
      break;
    case SPAWNED:
      if (spawnTimer < delay) {
        spawnTimer += dt;
      } else {
        // The delay after the last spawn is served in full even if new requests arrive, and the
        // timer stops at the delay so that idle time earns no extra spawns.
        spawnTimer = delay;
        state = WAITING;
      }
      break;
    case WAITING:
      if (npcsInQueue != 0) state = SPAWNING;
      break;
    default:
      break;
  }
}

void zNPCSpawnerLogicQueue::EventFunc(xBase*, u32 event, Vuva::EventAny* params) {
  if (event == zNPCSpawnerEvents::QueueIncrement) {
    // The increment is signed and may take requests back: 2 queued and -5 give 0, not a wrapped
    // count. The state is left alone, since Update looks at the queue when it reaches WAITING.
    const int queued = static_cast<int>(npcsInQueue) + (params ? params->S16(0) : 0);
    npcsInQueue = queued > 0 ? static_cast<u32>(queued) : 0u;
    return;
  }
  switch (event) {
    case eNPCEvent_NPCSpawnerNPCSpawned:
      ++npcsActive;
      ++npcsAlive;
      // The request is used up by the spawned event, not by the call in Update, so a failed spawn
      // stays queued.
      Decrement(npcsInQueue);
      if (npcsInQueue == 0) state = SPAWNED;
      break;
    case eNPCEvent_NPCSpawnerNPCKilled:
      Decrement(npcsAlive);
      break;
    case eNPCEvent_NPCSpawnerNPCDefeated:
      Decrement(npcsActive);
      break;
    default:
      break;
  }
}
