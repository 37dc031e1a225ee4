/*
 * Starts, tracks and ends the spawned effects, sounds and spoken lines that an animation state
 * places on its timeline. Calls arrive through the runner object, are resolved to the owner's
 * attach interface and then work on a pair, which remembers for one owner and effect set which
 * slots have begun. Pairs are taken from two global queues on the first run and given up on a
 * stop, on removal of the owner or when the queues are emptied. One-liners keep no record and
 * depend only on the time window between two runs.
 */
#include "Game/Effects/zAnimFX.h"

#include "Core/x/xEnt.h"
#include "Core/x/xJQEntity.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/OverlayAnimationSetEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServiceSlot.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zOneLiner.h"

#include <algorithm>

namespace Vuva {

namespace {
constinit const Schema::Field kAnimVFXFields[] = {
    SCHEMA_VALUE(AnimVFX, StartTime),
    SCHEMA_VALUE(AnimVFX, EndTime),
    SCHEMA_VALUE(AnimVFX, FXSpawnID),
    SCHEMA_ARRAY(AnimVFX, SurfaceOverrides, Schema::Data(sizeof(AnimVFXSurfaceOverride), {}, 8)),
};
}  // namespace

constinit const Schema::Record kAnimVFXRecord = SCHEMA_RECORD(AnimVFX, "Vuva::AnimVFX", kAnimVFXFields, 8);

}  // namespace Vuva

namespace {

zServiceSlot<zAnimFXServices> gServices;

zAnimVFXQueue gVFXPairs;
zAnimSFXQueue gSFXPairs;

// Null for a null base as well as for an object without the interface, so the entry points need
// just one test of the result.
xEffectAttachIntf* AttachOf(xBase* base) { return dynamic_cast<xEffectAttachIntf*>(base); }

// Slot i of a pair belongs to effect i of the set, so the count is capped before it indexes the
// slots: a set of six runs effects 0 to 3.
u32 Slots(u32 count) { return std::min<u32>(count, kAnimPairSlots); }

const Vuva::AnimVFX* SourceOf(const xAnimVFX_Effect& e) { return static_cast<const Vuva::AnimVFX*>(e.spawnSource); }

// Clears the pointer, so a second call does nothing. mStarted is left set, which keeps an effect
// that reached its end time from starting again in the same pair.
void ReturnSpawner(xAnimVFXPair& pair, int slot) {
  if (!pair.spawnPt[slot]) return;
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(pair.spawnPt[slot]);
  pair.spawnPt[slot] = nullptr;
}

// Every spawner back to the pool, every effect to start again.
void ReturnSpawners(xAnimVFXPair& pair) {
  for (int i = 0; i < kAnimPairSlots; ++i) {
    ReturnSpawner(pair, i);
    pair.mStarted[i] = false;
  }
}

// Every sound stopped at once and detached.
void StopSounds(xAnimSFXPair& pair) {
  for (int i = 0; i < kAnimPairSlots; ++i) {
    if (pair.soundEvent[i].fmodEvent) {
      pair.soundEvent[i].Stop(true);
      pair.soundEvent[i].AttachTo(nullptr);
    }
    pair.bIsPlaying[i] = false;
  }
}

// Finds the pair by address. get_queue moves the last element into the freed place, so a pointer
// to a pair must not be used after this call: it may then show another one.
template <class T, int N>
void RemovePair(zQueue<T, N>& queue, const T* pair) {
  for (int i = 0; i < queue.size; ++i)
    if (queue.fetch_queue_ptr_offset(i) == pair) {
      T gone;
      queue.get_queue(gone, i);
      return;
    }
}

// Removes every pair of the owner after done(pair) has run on it.
template <class T, int N, class Fn>
void RemoveOwnerPairs(zQueue<T, N>& queue, const xBase* owner, Fn done) {
  // Runs backwards because get_queue fills place i with the last element, which has then already
  // been checked. With A, B, C where A and C match, C goes first, B is kept, and removing A moves
  // B to place 0.
  for (int i = queue.size - 1; i >= 0; --i) {
    T* p = queue.fetch_queue_ptr_offset(i);
    if (static_cast<const xBase*>(p->owner) != owner) continue;
    done(*p);
    T gone;
    queue.get_queue(gone, i);
  }
}

// A new pair for the owner's effect set; a full queue gives up its oldest
// pair, whose spawners go back to the pool first.
xAnimVFXPair* NewVFXPair(xEffectAttachIntf* owner, xAnimFX* fxData) {
  // This is the record push_back_overwrite is about to hand out. Init nulls the spawner pointers
  // without returning them, so they must go back before it runs.
  if (gVFXPairs.size == kAnimVFXPairs) ReturnSpawners(gVFXPairs.data[gVFXPairs.first]);
  xAnimVFXPair* p = gVFXPairs.push_back_overwrite();
  p->Init();
  p->owner = owner;
  p->state = fxData;
  return p;
}

// Brings the owner's visual slots up to the given time. A slot starts once its start time is
// reached, not only when it is crossed, so a late first run still starts earlier effects.
void RunVFX(xEffectAttachIntf* owner, xAnimFX* fxData, float time, const char* name) {
  const void* surface = owner->GetSurface();
  xAnimVFXPair* pair = FindPair(owner, fxData, gVFXPairs);
  if (!pair)
    pair = NewVFXPair(owner, fxData);
  else if (pair->lastSurface != surface)
    ReturnSpawners(*pair);  // everything starts again with the new surface's spawners
  const u32 n = Slots(fxData->mNumVFXEffects);
  for (u32 i = 0; i < n; ++i) {
    const xAnimVFX_Effect& e = fxData->VFXEffects[i];
    // An end time of zero or less means no end, and the effect then lasts until a loop, a stop or
    // a surface change. With an end of 2.0, the spawner goes back on the first run after 2.0.
    if (pair->spawnPt[i] && e.endTime > 0.0f && e.endTime < time) {
      ReturnSpawner(*pair, static_cast<int>(i));  // the effect is over
    } else if (!pair->mStarted[i] && e.startTime <= time) {
      xBase* spawner = xAnimVFX_GetSpawn(e, surface);
      // Leaving mStarted false here, and below when the pool gives nothing, makes the next run try
      // this slot again.
      if (!spawner) continue;
      if (!pair->spawnPt[i]) pair->spawnPt[i] = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint(name);
      if (!pair->spawnPt[i]) continue;
      pair->mStarted[i] = true;
      FX::StartPooled(pair->spawnPt[i], spawner, owner, nullptr, nullptr);
    }
  }
  pair->lastSurface = surface;
}

// False when the sound queue is full and the owner's set has no pair: its
// sounds and one-liners are skipped.
bool RunSFX(xEffectAttachIntf* owner, xAnimFX* fxData, float time) {
  xAnimSFXPair* pair = FindPair(owner, fxData, gSFXPairs);
  if (!pair) {
    // Unlike the visual queue, a full sound queue refuses the new pair, so no other owner's record
    // is overwritten while its sounds play.
    if (gSFXPairs.size == kAnimSFXPairs) return false;
    pair = gSFXPairs.push_back_overwrite();
    pair->Init();
    pair->owner = owner;
    pair->state = fxData;
  }
  const char* eventName = nullptr;
  if (const void* surface = owner->GetSurface()) {
    u32 type = 0;
    zAnimFXGetServices().SurfaceInfo(surface, &type, &eventName);
  }
  const u32 n = Slots(fxData->mNumSoundEffects);
  for (u32 i = 0; i < n; ++i) {
    const xAnimSoundEffect& e = fxData->SoundEffects[i];
    // The end time limits when a sound may start and does not stop one that plays. With start 0.5
    // and end 1.0, a run at 0.6 starts it, while runs at exactly 0.5 or 1.0 do not.
    if (!(e.startTime < time) || !(e.endTime <= 0.0f || e.endTime > time) || pair->bIsPlaying[i]) continue;
    if (const auto* source = static_cast<const Vuva::SoundBankSource*>(e.SoundSource))
      pair->soundEvent[i].Play(owner->id, *source, owner, nullptr, nullptr, eventName, nullptr);
    // Set even when there is no sound source, so an empty slot is not looked at again.
    pair->bIsPlaying[i] = true;
  }
  return true;
}

// The owner speaks the line; a switch line's event is looked up under the
// state's name put in front of its own, then under its own.
void RunOneLiners(xEffectAttachIntf* owner, const xAnimFX* fxData, float lastTime, float time, const char* name) {
  for (u32 i = 0; i < fxData->mNumOneLiners; ++i) {
    const AnimOneLiner& l = fxData->OneLiners[i];
    const float start = l.StartTime;
    // Fires when the start lies after lastTime and not after time, or when time has gone back. A
    // line at 0.5 fires on a run from 0.4 to 0.6, not from 0.6 to 0.7, but again from 0.9 to 0.6.
    if (!(start <= time) || !(lastTime < start || lastTime > time)) continue;
    if (auto* line = dynamic_cast<zOneLiner*>(zSceneFindObject(static_cast<u64>(l.OneLiner))))
      line->Play(owner, name, nullptr);
  }
}

// Forwards to the free functions and holds no state, so a single static object serves all owners.
class zAnimEffectRunner : public xAnimEffectRunner {
 public:
  void Start(xBase* owner, xAnimFX* fx, float time, const char* name) override {
    AnimEffectStart(owner, fx, time, name);
  }
  void Run(xBase* owner, xAnimFX* fx, float lastTime, float time, const char* name) override {
    AnimEffectRun(owner, fx, lastTime, time, name);
  }
  void Loop(xBase* owner, xAnimFX* fx, float lastTime, float time, const char* name) override {
    AnimEffectLoop(owner, fx, lastTime, time, name);
  }
  void Stop(xBase* owner, xAnimFX* fx) override { AnimEffectStop(owner, fx); }
};
zAnimEffectRunner gRunner;

}  // namespace

bool zAnimFXSetServices(zAnimFXServices* services) { return gServices.Set(services, "AnimFXServices"); }
zAnimFXServices& zAnimFXGetServices() { return gServices.Get(); }

zAnimVFXQueue& xAnimVFXPairs() { return gVFXPairs; }
zAnimSFXQueue& xAnimSFXPairs() { return gSFXPairs; }

// --- Pairs ---------------------------------------------------------------------------------------

void xAnimVFXPair::Init() {
  xAnimPair::Init();
  for (int i = 0; i < kAnimPairSlots; ++i) {
    spawnPt[i] = nullptr;
    mStarted[i] = false;
  }
}

void xAnimSFXPair::Init() {
  xAnimPair::Init();
  for (int i = 0; i < kAnimPairSlots; ++i) {
    // Puts in a fresh event without calling Stop; ending a playing sound is the work of StopSounds
    // or AnimEffectStopSFX beforehand.
    soundEvent[i] = zSoundEvent{};
    bIsPlaying[i] = false;
  }
}

// Resets the whole arrays, used or not. Spawner pointers are dropped without going back to the
// pool, so DeInitAnimFXInstances(true) has to come first if pairs are still live.
void InitAnimFXInstances() {
  for (xAnimVFXPair& p : gVFXPairs.data) p.Init();
  for (xAnimSFXPair& p : gSFXPairs.data) p.Init();
  gVFXPairs.clear();
  gSFXPairs.clear();
}

void DeInitAnimFXInstances(bool stop) {
  if (stop) {
    for (int i = 0; i < gVFXPairs.size; ++i) ReturnSpawners(*gVFXPairs.fetch_queue_ptr_offset(i));
    for (int i = 0; i < gSFXPairs.size; ++i) StopSounds(*gSFXPairs.fetch_queue_ptr_offset(i));
  }
  // Only the ring's indices are reset. Old records keep their contents until Init runs on them
  // when they are taken again.
  gVFXPairs.clear();
  gSFXPairs.clear();
}

// --- Running -------------------------------------------------------------------------------------

xBase* xAnimVFX_GetSpawn(const xAnimVFX_Effect& effect, const void* surface) {
  const Vuva::AnimVFX* src = SourceOf(effect);
  if (!src) return nullptr;
  u64 uid = src->FXSpawnID;
  u32 type = 0;
  // Without a surface, or when the services do not know it, no override is considered and
  // FXSpawnID stands.
  if (surface && zAnimFXGetServices().SurfaceInfo(surface, &type, nullptr)) {
    const Vuva::AnimVFXSurfaceOverride* o = src->SurfaceOverrides.data.Get();
    for (u32 i = 0; o && i < src->SurfaceOverrides.count; ++i)
      if (static_cast<u32>(o[i].SurfaceType) == type) {
        uid = o[i].FXSpawn;
        break;
      }
  }
  return zSceneFindObject(uid);
}

void AnimEffectStart(xBase* base, xAnimFX* fxData, float time, const char* name) {
  // A last time of -1 lets a one-liner at time 0 count as crossed; the visual effects and sounds
  // do not use the last time.
  AnimEffectRun(base, fxData, -1.0f, time, name);
}

void AnimEffectRun(xBase* base, xAnimFX* fxData, float lastTime, float time, const char* name) {
  xEffectAttachIntf* owner = AttachOf(base);
  if (!owner || !fxData || fxData->Empty()) return;
  if (fxData->mNumVFXEffects > 0) RunVFX(owner, fxData, time, name);
  if (globals.NoSoundFX) return;
  // A refused sound pair ends the run here, after the visual effects have already been handled.
  if (fxData->mNumSoundEffects > 0 && !RunSFX(owner, fxData, time)) return;
  RunOneLiners(owner, fxData, lastTime, time, name);
}

void AnimEffectLoop(xBase* base, xAnimFX* fxData, float lastTime, float time, const char* name) {
  AnimEffectRun(base, fxData, lastTime, time, name);
  xEffectAttachIntf* owner = AttachOf(base);
  if (!owner || !fxData) return;
  // Dropping the visual pair makes every visual effect start anew on the next pass. The sound pair
  // is kept, so that sounds still playing are not started twice.
  AnimEffectStopVFX(owner, fxData);
  if (globals.NoSoundFX) return;
  xAnimSFXPair* pair = FindPair(owner, fxData, gSFXPairs);
  if (!pair) return;
  for (int i = 0; i < kAnimPairSlots; ++i) {
    // An event that ends by itself is let go and its slot freed to play again on the next pass.
    // One that does not stays attached and marked as playing.
    if (!pair->soundEvent[i].fmodEvent || !pair->soundEvent[i].IsSelfTerminating()) continue;
    pair->soundEvent[i].AttachTo(nullptr);  // it plays out on its own
    pair->bIsPlaying[i] = false;
  }
}

void AnimEffectStop(xBase* base, xAnimFX* fxData) {
  xEffectAttachIntf* owner = AttachOf(base);
  // A set with one-liners alone never gets a pair, so there is nothing to stop.
  if (!owner || !fxData || (fxData->mNumSoundEffects == 0 && fxData->mNumVFXEffects == 0)) return;
  AnimEffectStopVFX(owner, fxData);
  if (!globals.NoSoundFX) AnimEffectStopSFX(owner, fxData);
}

void AnimEffectStopVFX(xEffectAttachIntf* owner, xAnimFX* fxData) {
  if (!fxData || fxData->mNumVFXEffects == 0) return;
  xAnimVFXPair* pair = FindPair(owner, fxData, gVFXPairs);
  if (!pair) return;
  for (int i = 0; i < kAnimPairSlots; ++i) ReturnSpawner(*pair, i);
  RemovePair(gVFXPairs, pair);
}

void AnimEffectStopSFX(xEffectAttachIntf* owner, xAnimFX* fxData) {
  if (!fxData || fxData->mNumSoundEffects == 0) return;
  xAnimSFXPair* pair = FindPair(owner, fxData, gSFXPairs);
  if (!pair) return;
  for (int i = 0; i < kAnimPairSlots; ++i) {
    zSoundEvent* ev = &pair->soundEvent[i];
    if (ev->fmodEvent) {
      // Only an event that would not end by itself is told to stop, and with false where
      // StopSounds passes true. Both kinds are detached, since the pair is about to go.
      if (!ev->IsSelfTerminating()) ev->Stop(false);
      ev->AttachTo(nullptr);
    }
    pair->bIsPlaying[i] = false;
  }
  RemovePair(gSFXPairs, pair);
}

void xAnimVFX_RemovePairs(xBase* owner) {
  RemoveOwnerPairs(gVFXPairs, owner, [](xAnimVFXPair& p) { ReturnSpawners(p); });
}

void xAnimSFX_RemovePairs(xBase* owner) {
  RemoveOwnerPairs(gSFXPairs, owner, [](xAnimSFXPair& p) { StopSounds(p); });
}

// --- Registration --------------------------------------------------------------------------------

void zAnimRegisterServices() {
  xAnimSetEffectRunner(&gRunner);
  // Overlay sets build their trees at scene set-up and when a pack joins.
  const zSceneTypeFn setup = [](xBase* o, World::EntityHandleBase*) {
    // The cast makes the hook ignore an object that is not an overlay set.
    if (auto* set = dynamic_cast<OverlayAnimationSetEntity*>(o)) set->Setup();
  };
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_OverlayAnimationSet, setup);
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_OverlayAnimationSet, setup);
}
