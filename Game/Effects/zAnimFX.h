// The timed effects of animation states: visual effects spawned on the
// owner between a start and an end time (the spawner chosen by the surface
// the owner stands on), sounds started at their start time, and voice
// one-liners. The players call the runner as their singles start, advance,
// loop and leave a state; what runs is remembered per (owner, effect set) in
// two fixed global queues of pair records, 128 visual-effect pairs and 256
// sound pairs. A pair has four slots of each kind, so an effect set runs at
// most its first four visual effects and four sounds.
//
//   zAnimRegisterServices();          // at start-up: the runner and its scene steps
//   xAnimEffects().Run(owner, &state->FXData, lastTime, time, state->Name);
//   xAnimVFX_RemovePairs(owner);      // an owner reset or disabled
//
// Pooled spawners come from the script spawn-point manager's pool;
// sounds play as sound events attached to their owner, one-liners are asked
// of the scene's one-liner objects with the owner as speaker and the state's
// name as prefix; a surface's type and sound event name go through
// zAnimFXServices, which tests replace. Main thread only; nothing is
// allocated while effects run.
#pragma once

#include "Core/x/xAnimFX.h"
#include "Engine/Schema/Schema.h"
#include "Engine/World/Entity.h"
#include "Game/Sound/zSoundEvent.h"

class xEffectAttachIntf;
namespace FX {
class zFXSpawn;
}

namespace Vuva {

// A surface type's own spawner for a visual effect (16 bytes).
struct AnimVFXSurfaceOverride {
  BE<u32> SurfaceType;
  u8 pad[4];
  BE<u64> FXSpawn;
};
static_assert(sizeof(AnimVFXSurfaceOverride) == 16);

// A visual effect of an animation (24 bytes).
struct AnimVFX {
  BE<float> StartTime;
  BE<float> EndTime;
  BE<u64> FXSpawnID;
  Schema::Array<AnimVFXSurfaceOverride> SurfaceOverrides;
};
static_assert(sizeof(AnimVFX) == 24 && offsetof(AnimVFX, SurfaceOverrides) == 16);

extern const Schema::Record kAnimVFXRecord;

// A scene sound object an animation sends an event (16 bytes).
struct AnimSoundFXM {
  BE<u64> SoundFX;
  u8 eSendEvent;  // xAnimSoundEvent
  u8 pad[7];
};
static_assert(sizeof(AnimSoundFXM) == 16);

}  // namespace Vuva

// What the effects ask of the surface code. The default knows no surface's
// type or event name (the surface record's layout is not declared).
class zAnimFXServices {
 public:
  virtual ~zAnimFXServices() = default;
  // A surface's type and its sound event name; false when they are not known.
  virtual bool SurfaceInfo(const void* /*surface*/, u32* /*type*/, const char** /*soundEventName*/) { return false; }
};
// One holder at a time (see Game/App/zServiceSlot.h): while another object
// holds the services, a registration is reported and refused (false); null
// puts the defaults back.
bool zAnimFXSetServices(zAnimFXServices* services);
zAnimFXServices& zAnimFXGetServices();

// A fixed ring: logical element i lives at data[(first + i) mod N].
template <class T, int N>
struct zQueue {
  int first = 0;
  int size = 0;
  T data[N];

  int next_offset(int i) const { return (first + i) % N; }
  T* fetch_queue_ptr_offset(int i) { return size == 0 ? nullptr : &data[next_offset(i)]; }
  // Removes logical element i by exchanging it with the last, then popping
  // the last into elem; order is not kept.
  void get_queue(T& elem, int i) {
    T& at = data[next_offset(i)];
    T& last = data[next_offset(size - 1)];
    if (&at != &last) {
      T held = at;
      at = last;
      last = held;
    }
    elem = last;
    if (--size == 0) first = 0;
  }
  // A new element at the end; null when the ring is full.
  T* push_back() { return size < N ? &data[next_offset(size++)] : nullptr; }
  // A new element at the end; a full ring takes over its oldest (first advances).
  T* push_back_overwrite() {
    if (size < N) return &data[next_offset(size++)];
    T* oldest = &data[first];
    first = (first + 1) % N;
    return oldest;
  }
  void clear() {
    first = 0;
    size = 0;
  }
};

constexpr int kAnimPairSlots = 4;

struct xAnimPair {
  virtual ~xAnimPair() = default;
  virtual void Init() { lastSurface = nullptr; }

  xEffectAttachIntf* owner = nullptr;
  xAnimFX* state = nullptr;
  const void* lastSurface = nullptr;  // a Vuva::SurfaceGamePlay
};

struct xAnimVFXPair : xAnimPair {
  void Init() override;
  FX::zFXSpawn* spawnPt[kAnimPairSlots] = {};  // pooled spawners
  bool mStarted[kAnimPairSlots] = {};
};

struct xAnimSFXPair : xAnimPair {
  void Init() override;
  zSoundEvent soundEvent[kAnimPairSlots] = {};
  bool bIsPlaying[kAnimPairSlots] = {};
};

constexpr int kAnimVFXPairs = 128;
constexpr int kAnimSFXPairs = 256;
using zAnimVFXQueue = zQueue<xAnimVFXPair, kAnimVFXPairs>;
using zAnimSFXQueue = zQueue<xAnimSFXPair, kAnimSFXPairs>;
zAnimVFXQueue& xAnimVFXPairs();
zAnimSFXQueue& xAnimSFXPairs();

// The first queued pair of that owner and effect set, or null.
template <class T, int N>
T* FindPair(const xEffectAttachIntf* owner, const xAnimFX* fxData, zQueue<T, N>& queue) {
  for (int i = 0; i < queue.size; ++i) {
    T* p = queue.fetch_queue_ptr_offset(i);
    if (p->owner == owner && p->state == fxData) return p;
  }
  return nullptr;
}

// Both queues initialised and emptied (scene initialisation).
void InitAnimFXInstances();
// With stop, every pair's spawners go back to the pool and its sounds stop
// at once; then both queues are emptied (scene exit and reset).
void DeInitAnimFXInstances(bool stop);

void AnimEffectStart(xBase* base, xAnimFX* fxData, float time, const char* name);
void AnimEffectRun(xBase* base, xAnimFX* fxData, float lastTime, float time, const char* name);
void AnimEffectLoop(xBase* base, xAnimFX* fxData, float lastTime, float time, const char* name);
void AnimEffectStop(xBase* base, xAnimFX* fxData);
void AnimEffectStopVFX(xEffectAttachIntf* owner, xAnimFX* fxData);
void AnimEffectStopSFX(xEffectAttachIntf* owner, xAnimFX* fxData);
// Every pair of the owner, whatever its effect set: spawners returned,
// sounds stopped at once.
void xAnimVFX_RemovePairs(xBase* owner);
void xAnimSFX_RemovePairs(xBase* owner);

// The spawner object of a visual effect: the asset's FXSpawnID, or with a
// surface the first override for the surface's type; null when the scene has
// no such object.
xBase* xAnimVFX_GetSpawn(const xAnimVFX_Effect& effect, const void* surface);

// The entity of a loaded asset (animation sets, blend nodes, subtitles) as
// a T, or null.
template <class T>
T* zAnimEntityOf(u64 uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  return h ? dynamic_cast<T*>(h->GetEntity()) : nullptr;
}

// The runner above as the players' effects runner, its scene steps and the
// overlay sets' set-up.
void zAnimRegisterServices();
