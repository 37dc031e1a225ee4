/*
 * Makes and frees the bone mask and clip entities, each of which only keeps a pointer to its asset
 * record. The registrars tie each create function to its type number. Each teardown, entered
 * through Deactivate, matches the way its memory was taken.
 */
#include "Engine/Entities/BoneMaskEntity.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/World/Assets/AnimNodeAsset.h"

#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gBoneMask(Util::RTTID_BoneMask, nullptr, &BoneMaskAsset::Create);
const Util::RTTID_Registrar gClip(Util::RTTID_Clip, nullptr, &Vuva::Clip::Create);

}  // namespace

Entity* BoneMaskAsset::Create(EntityHandleBase* handle, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_Anim) BoneMaskEntity(handle, static_cast<const BoneMaskAsset*>(asset));
}

void BoneMaskEntity::Destroy() {
  BoneMaskEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World

World::Entity* Vuva::Clip::Create(World::EntityHandleBase* handle, void* asset) {
  using World::ClipEntity;
  constexpr int kSize = static_cast<int>(sizeof(ClipEntity));
  u8* block = NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_Graphics, kSize, static_cast<int>(alignof(ClipEntity)));
  Memory::StackAllocator alloc(block, kSize);
  return new (alloc.Push(kSize)) ClipEntity(handle, static_cast<const Vuva::Clip*>(asset));
}

namespace World {

void ClipEntity::Deactivate() {
  // The entity was placed into a byte array, so its destructor runs by hand and the array is then
  // freed with the size it was allocated with.
  this->~ClipEntity();
  DeleteArray(Memory::GlobalHeap, reinterpret_cast<u8*>(this), static_cast<int>(sizeof(ClipEntity)));
}

}  // namespace World
