// Collectible spawners: a request (an event, a destructible reaching a
// state, an NPC behaviour) names a position, a scale and an owner; over the
// following frames the spawner emits each of its configured collectibles a
// set number of times, each emission with a probability and a launch
// velocity from one of four patterns. The emitted collectibles are copies of
// template floating collectibles placed in the scene, taken from the
// collectible instancer's fixed pool. Main thread.
//
//   spawner->AddRequest("why", pos, xVec3{1, 1, 1}, owner);   // up to 32 queued
//   spawner->Update(dt);                                      // each frame
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Effects/zAnimFX.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class zFloatingCollectible;

namespace Vuva {

enum eCollectiblePattern : u32 {
  eCollectiblePattern_RandomSphere = 0,
  eCollectiblePattern_RandomRing = 1,
  eCollectiblePattern_Ring = 2,
  eCollectiblePattern_Directional = 3,
};

// One configured collectible of a spawner.
struct CollectibleAsset {
  BE<u64> Collectible;  // the template floating collectible placed in the scene
  // Sphere radius (pattern 0); vertical speed (1, 2); speed along the
  // spawner's up axis (3).
  BE<float> Speed;
  // Ring radius, the horizontal speed (1, 2); speed along the spawner's
  // forward axis (3).
  BE<float> RingSpeed;
  BE<float> RingFraction;  // pattern 2: the part of the full circle spread over the emissions
  BE<u32> Pattern;         // eCollectiblePattern
  BE<float> Delay;         // before the first emission, seconds
  BE<float> Interval;      // between emissions, seconds
  BE<float> Timeout;       // life time of an emitted collectible
  BE<s32> Count;           // emissions per request
  BE<float> Probability;   // of each emission, 0-1
  BE<float> Fadeout;       // fade time of an emitted collectible
  BE<float> TimeUntilCollectible;
  u8 pad[4];
};
static_assert(sizeof(CollectibleAsset) == 56 && offsetof(CollectibleAsset, Speed) == 8 &&
              offsetof(CollectibleAsset, Pattern) == 20 && offsetof(CollectibleAsset, Count) == 36 &&
              offsetof(CollectibleAsset, TimeUntilCollectible) == 48);

struct CollectibleSpawnerAsset {
  xBaseAsset base;
  BE<float> Position[3];
  BE<float> Orientation[3];  // Euler angles, radians
  u8 Driven;                 // emit from the owner's current position
  u8 Autocollect;            // emitted collectibles are collected by player 0 at once
  u8 pad[2];
  Schema::Array<CollectibleAsset> Collectibles;
  BE<float> positionOffset[3];  // added to every emission position
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(CollectibleSpawnerAsset) == 72 && offsetof(CollectibleSpawnerAsset, Orientation) == 28 &&
              offsetof(CollectibleSpawnerAsset, Driven) == 40 && offsetof(CollectibleSpawnerAsset, Collectibles) == 44 &&
              offsetof(CollectibleSpawnerAsset, positionOffset) == 52 &&
              offsetof(CollectibleSpawnerAsset, EventLinksNew) == 64);

extern const Schema::Record kCollectibleAssetRecord;
extern const Schema::Record kCollectibleSpawnerRecord;

}  // namespace Vuva

class zCollectibleSpawner : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 139;
  static constexpr int kMaxRequests = 32;
  static constexpr u32 kMaxCollectibles = 16;

  enum : int { kSlotInUse = 0x1, kSlotFinished = 0x2 };

  // One request.
  struct Slot {
    int count[kMaxCollectibles];  // emissions done per configured collectible
    xVec3 pos;
    xVec3 scale;
    int flags;  // kSlotInUse, kSlotFinished
    float elapsed;
    float initialAngle;  // a fresh random angle at each reset
    World::xJQEntity* owner;
  };

  zCollectibleSpawner(World::EntityHandleBase* handle, const Vuva::CollectibleSpawnerAsset* asset);

  virtual void Init(const Vuva::CollectibleSpawnerAsset* a);
  // Each configured collectible's template found in the scene.
  virtual void Setup();
  // Every queued request dropped.
  void Reset();
  virtual void DebugReset();
  // Steps every queued request; finished ones leave the queue.
  virtual void Update(float dt);
  void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);

  // Queues a request (dropped when 32 are queued); name is for the caller's
  // own reading only.
  void AddRequest(const char* name, const xVec3& pos, const xVec3& scale, World::xJQEntity* owner);

  // One emission of configured collectible index: a copy of toCopyFrom set
  // up at pos plus the spawner's offset, launched by its pattern. count is
  // the emission's number from 1.
  void EmitInternal(zFloatingCollectible* toCopyFrom, xVec3 collectiblePos, xVec3 scale, int collectibleIndex,
                    float initialAngle, int count, u32 id);

  static void random_sphere_offset(xVec3& offset, float radius);
  static void ring_offset(xVec3& out, float angle, float radius);
  static void random_ring_offset(xVec3& out, float radius);

  Slot* freeSlot = nullptr;
  Slot slotsStorage[kMaxRequests] = {};
  zQueue<Slot*, kMaxRequests> pool;
  zFloatingCollectible* ptrs[kMaxCollectibles] = {};
  u32 collectiblesCount = 0;
  u32 healthCollectibleIndex = 0;
  u32 ammoCollectibleIndex = 0;
  const Vuva::CollectibleSpawnerAsset* asset = nullptr;

 private:
  void UpdateSlot(float dt, Slot& slot);
  void ReturnSlot(int i);
  void ResetSlot(Slot& slot);
  const Vuva::CollectibleAsset& Record(u32 i) const;
};
