/*
 * Lends out floating collectibles from a fixed set of slots and takes them back when they ask to
 * be freed. GetInstance queues a slot and links its collectible into the active list; UpdateAll
 * steps the queue and returns those marked toFree; Reset returns all of them. The queue and the
 * active list must name the same collectibles, so both change together. Setup must run before the
 * other calls have any effect.
 */
#include "Game/World/zCollectibleInstancer.h"

#include "Engine/Memory/Memory.h"

namespace {
zCollectibleInstancer* gInstancer = nullptr;
}

void zCollectibleInstancer::Setup() {
  if (gInstancer) return;
  gInstancer = new (Memory::GlobalHeap, eMemMgrTag_FXScript) zCollectibleInstancer;
  zCollectibleInstancer& in = *gInstancer;
  in.pool.clear();
  // GetInstance reads the slot pointer out of the queue entry it is given and does not write one,
  // so each entry needs its slot beforehand.
  for (int i = 0; i < kSlots; ++i) in.pool.data[i] = &in.slotsStorage[i];
}

void zCollectibleInstancer::Shutdown() {
  if (!gInstancer) return;
  Reset();
  Memory::Delete(Memory::GlobalHeap, gInstancer);
  gInstancer = nullptr;
}

zFloatingCollectible* zCollectibleInstancer::GetInstance(const char* /*name*/, zCollectibleSpawner* owner, u32 id) {
  if (!gInstancer) return nullptr;
  zCollectibleInstancer& in = *gInstancer;
  // Read before the push, since afterwards a queue that has just become full looks the same as one
  // that had to overwrite.
  const bool full = in.pool.size >= kSlots;
  Slot* slot = *in.pool.push_back_overwrite();
  if (full) {
    // The oldest in use comes back first.
    in.RemoveFromActiveList(&slot->instance);
    slot->instance.Free();
  }
  slot->freeFlag = 0;
  slot->owner = owner;
  slot->instance.collectibleID = id;
  // A flag left set would make the next UpdateAll take the collectible back at once.
  slot->instance.toFree = false;
  in.AddToActiveList(&slot->instance);
  return &slot->instance;
}

void zCollectibleInstancer::_ReturnSlot(zFloatingCollectible* c, int i) {
  RemoveFromActiveList(c);
  c->toFree = false;
  c->Free();
  // The slot is looked up before get_queue takes entry i out of the queue.
  Slot* slot = *pool.fetch_queue_ptr_offset(i);
  slot->freeFlag = 1;
  slot->owner = nullptr;
  pool.get_queue(freeSlot, i);
}

void zCollectibleInstancer::UpdateAll(float dt) {
  if (!gInstancer) return;
  zCollectibleInstancer& in = *gInstancer;
  for (int i = 0; i < in.pool.size;) {
    zFloatingCollectible& c = (*in.pool.fetch_queue_ptr_offset(i))->instance;
    if (c.toFree) {
      in._ReturnSlot(&c, i);
      // The index stays, because the queue is now one shorter and another entry stands at i.
      continue;
    }
    c.Update(dt);
    ++i;
  }
}

void zCollectibleInstancer::Reset() {
  if (!gInstancer) return;
  zCollectibleInstancer& in = *gInstancer;
  while (in.pool.size > 0) {
    Slot* slot = *in.pool.fetch_queue_ptr_offset(in.pool.size - 1);
    in._ReturnSlot(&slot->instance, in.pool.size - 1);
  }
  in.pool.clear();
  in.collectibles = nullptr;
}

int zCollectibleInstancer::InUse() { return gInstancer ? gInstancer->pool.size : 0; }

zFloatingCollectible* zCollectibleInstancer::Active() { return gInstancer ? gInstancer->collectibles : nullptr; }

void zCollectibleInstancer::AddToActiveList(zFloatingCollectible* c) {
  c->nextCollectible = collectibles;
  collectibles = c;
}

void zCollectibleInstancer::RemoveFromActiveList(zFloatingCollectible* c) {
  // Walks the links themselves rather than the nodes, so the head needs no special case. A
  // collectible that is not in the list changes nothing.
  for (zFloatingCollectible** at = &collectibles; *at; at = &(*at)->nextCollectible) {
    if (*at != c) continue;
    *at = c->nextCollectible;
    c->nextCollectible = nullptr;
    return;
  }
}
