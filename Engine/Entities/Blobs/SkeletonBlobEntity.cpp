/*
 * A skeleton entity is built from a blob whose tables lie one after another behind the header.
 * Create walks them, refuses bad skin clusters, then sets up and attaches the skeleton; Deactivate
 * undoes this in reverse. The entity and its evaluators' callback flags share one heap block, so
 * they are freed together.
 */
#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"

#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gSkeletonBlob(Util::RTTID_SkeletonBlob, nullptr, &SkeletonBlobEntity::Create);

// The block: the entity, then a callback flag per evaluator.
u32 BlockSize(int evalCount) { return static_cast<u32>(sizeof(SkeletonBlobEntity) + evalCount); }

}  // namespace

SkeletonBlobEntity::SkeletonBlobEntity(EntityHandleBase* handle) : BlobEntity(handle) { typeID = kRTTID; }

Entity* SkeletonBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto* blob = static_cast<const SkeletonBlobAsset*>(asset);
  const int evalCount = blob->evalCount, groupCount = blob->groupCount, skinCount = blob->skinCount;
  // The tables follow the header: evaluators, groups, skin clusters, then the
  // transform-to-group map (the fix-up has checked that they fit the blob).
  const u8* at = reinterpret_cast<const u8*>(blob + 1);
  // Evaluators and groups take 4 bytes each: with 3 evaluators and 2 groups, the groups start 12
  // bytes past the header and the skin clusters 20.
  const auto* evals = reinterpret_cast<const Graphics::Skeleton::EvaluatorInfo*>(at);
  at += 4 * evalCount;
  const auto* groups = reinterpret_cast<const Graphics::Skeleton::GroupNode*>(at);
  at += 4 * groupCount;
  const auto* skins = reinterpret_cast<const Graphics::Skeleton::SkinCluster*>(at);
  at += sizeof(Graphics::Skeleton::SkinCluster) * skinCount;
  int cluster = 0;
  // Clusters are checked before anything is allocated, so a refusal has nothing to free and
  // returns null.
  if (const char* why = Graphics::Skeleton::CheckClusters(skins, skinCount, blob->skinJointTotal, &cluster)) {
    OSReport("SkeletonBlob %016llx: refused: %s (cluster %d)\n",
             static_cast<unsigned long long>(handle ? handle->blobUID : 0), why, cluster);
    return nullptr;
  }

  void* block = Memory::AllocGlobalHeap(BlockSize(evalCount), Memory::GlobalHeap, 16, eMemMgrTag_EntBlobs, false);
  auto* e = new (block) SkeletonBlobEntity(handle);
  auto* callbacks = reinterpret_cast<Graphics::Skeleton::EvaluatorCallback*>(e + 1);
  // The flags lie right behind the entity, outside its constructor's reach, so they are cleared by
  // hand.
  std::memset(callbacks, 0, static_cast<std::size_t>(evalCount));
  e->skel.Create(handle, evals, evalCount, callbacks, groups, groupCount, skins, skinCount, blob->skinJointTotal,
                 reinterpret_cast<const s8*>(at), static_cast<int>(blob->morphWeightTotal));
  // The map runs to the end of the blob.
  const std::ptrdiff_t used = at - static_cast<const u8*>(asset);
  // The extent is what remains after the header and tables: 200 bytes used of 260 leave 60 for the
  // map. It is set before Attach, and not at all without a handle, which is where the blob's size
  // comes from.
  if (handle && used < handle->blobSize) e->skel.SetTransformToGroupExtent(static_cast<int>(handle->blobSize - used));
  e->skel.Attach();
  return e;
}

// The skeleton is detached while it still exists. The block came from a raw allocation with
// placement new, so the destructor is called explicitly before the memory is freed.
void SkeletonBlobEntity::Deactivate() {
  skel.Detach();
  this->~SkeletonBlobEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

}  // namespace World
