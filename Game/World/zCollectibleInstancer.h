// The collectible instancer: one fixed pool of 128 dynamic floating
// collectibles that collectible spawners emit. A request beyond 128 takes
// the oldest collectible in use again (freeing it first). Updated once a
// frame by the effects step; emptied at scene reset and exit. Main thread.
//
//   zCollectibleInstancer::Setup();                                  // once
//   zFloatingCollectible* c = zCollectibleInstancer::GetInstance("", spawner, 0);
//   c->Instance(templ); c->Setup(&pos);
//   zCollectibleInstancer::UpdateAll(dt);                            // each frame
#pragma once

#include "Engine/World/Entity.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/World/zFloatingCollectible.h"

class zCollectibleSpawner;

class zCollectibleInstancer {
 public:
  static constexpr int kSlots = 128;

  struct Slot {
    zCollectibleSpawner* owner = nullptr;
    World::EntityHandleBase dummyHandle{};
    zFloatingCollectible instance{&dummyHandle, nullptr};  // dynamic
    int freeFlag = 1;
  };

  // Made on the first call (later calls keep it); the slots free, queued in
  // order.
  static void Setup();
  // Frees the instancer (program end and tests); Setup makes it again.
  static void Shutdown();
  // The next slot's collectible (the oldest one in use, freed first, when
  // all are taken), joined to the active list; null before Setup.
  static zFloatingCollectible* GetInstance(const char* name, zCollectibleSpawner* owner, u32 id);
  // Each queued collectible: returned once it is to be freed, else updated.
  static void UpdateAll(float dt);
  // Every slot in use returned; the queue and the active list emptied.
  static void Reset();
  // How many collectibles are in use.
  static int InUse();
  // The head of the active list (newest first).
  static zFloatingCollectible* Active();

  Slot* freeSlot = nullptr;
  Slot slotsStorage[kSlots];
  zQueue<Slot*, kSlots> pool;
  u32 nextCollectibleID = 0;
  zFloatingCollectible* collectibles = nullptr;

 private:
  void _ReturnSlot(zFloatingCollectible* c, int i);
  void AddToActiveList(zFloatingCollectible* c);
  void RemoveFromActiveList(zFloatingCollectible* c);
};
