/*
 * Keeps a flat array of tree pointers with their uids, filled by the registered creators at scene
 * start and searched from the front. The array and the creator list are static state that
 * SceneInit builds and SceneExit clears, so lookups find nothing outside that span unless AddTree
 * has put something in. Entries only point at trees: freeing the array frees no tree. Removing a
 * tree also makes the interpreters drop it, once its last entry is gone.
 */
#include "Game/AI/zBTDepot.h"

#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTInterpreter.h"
#include "Game/AI/zBTNode.h"

zBTDepot::ItemEntry* zBTDepot::items = nullptr;
s32 zBTDepot::itemCount = 0;
s32 zBTDepot::capacity = 0;

namespace {

zDepotItemCreator<zBT>** gCreators = nullptr;
s32 gCreatorCount = 0;
s32 gCreatorCapacity = 0;

zBTDepotItemCreator gTreeCreator;

void FreeEntries() {
  // Frees the array alone; the trees it points at are left untouched.
  DeleteArray(Memory::GlobalHeap, zBTDepot::items, zBTDepot::capacity);
  zBTDepot::items = nullptr;
  zBTDepot::itemCount = 0;
  zBTDepot::capacity = 0;
}

}  // namespace

// --- The tree creator ---------------------------------------------------------------------

u32 zBTDepotItemCreator::GetSourceAssetType() const { return Util::RTTID_BehaviorTree; }

int zBTDepotItemCreator::GetItemCount() const { return xSTAssetCountByType(GetSourceAssetType()); }

zBT* zBTDepotItemCreator::Create(int index, unsigned long long& sourceID) {
  World::EntityHandleBase* h = xSTFindHandleByType(GetSourceAssetType(), index);
  void* blob = h ? h->BlobData() : nullptr;
  // The uid is set even when the build gives null, so such an asset still takes an entry, and
  // FindTree returns null for it.
  sourceID = blob ? h->blobUID : 0;
  item = blob ? zBTBuilder::Build(static_cast<Vuva::BehaviorTree*>(blob)) : nullptr;
  return item;
}

// --- The depot ----------------------------------------------------------------------------

void zBTDepot::RegisterCreator(zDepotItemCreator<zBT>* creator) {
  for (s32 i = 0; i < gCreatorCount; ++i) {
    // The first creator of a type stays, so SceneInit can register the tree creator each time
    // without doubling its entries.
    if (gCreators[i]->GetSourceAssetType() == creator->GetSourceAssetType()) return;
  }
  if (gCreatorCount == gCreatorCapacity) {
    const s32 grown = gCreatorCapacity + 4;
    auto** list = NewArray<zDepotItemCreator<zBT>*>(Memory::GlobalHeap, eMemMgrTag_AI_Depot, grown);
    for (s32 i = 0; i < gCreatorCount; ++i) list[i] = gCreators[i];
    DeleteArray(Memory::GlobalHeap, gCreators, gCreatorCapacity);
    gCreators = list;
    gCreatorCapacity = grown;
  }
  gCreators[gCreatorCount++] = creator;
}

int zBTDepot::CreatorCount() { return gCreatorCount; }

void zBTDepot::SceneInit() {
  RegisterCreator(&gTreeCreator);
  FreeEntries();
  s32 total = 0;
  // A negative count adds nothing, so it cannot shrink the room needed by other creators.
  for (s32 c = 0; c < gCreatorCount; ++c) total += gCreators[c]->GetItemCount() > 0 ? gCreators[c]->GetItemCount() : 0;
  if (total <= 0) return;
  items = NewArray<ItemEntry>(Memory::GlobalHeap, eMemMgrTag_AI_Depot, total);
  capacity = total;
  for (s32 c = 0; c < gCreatorCount; ++c) {
    const int n = gCreators[c]->GetItemCount();
    // The count is asked for again here, and the capacity test keeps a larger answer from writing
    // past the array.
    for (int k = 0; k < n && itemCount < capacity; ++k) {
      unsigned long long uid = 0;
      zBT* tree = gCreators[c]->Create(k, uid);
      items[itemCount++] = ItemEntry{tree, uid};
    }
  }
}

void zBTDepot::SceneExit() {
  // Frees the list, not the creators in it. SceneInit adds only the tree creator again; any other
  // must be registered anew.
  DeleteArray(Memory::GlobalHeap, gCreators, gCreatorCapacity);
  gCreators = nullptr;
  gCreatorCount = 0;
  gCreatorCapacity = 0;
  FreeEntries();
}

zBT* zBTDepot::FindTree(unsigned long long uid) {
  for (s32 i = 0; i < itemCount; ++i) {
    if (items[i].sourceID == uid) return items[i].item;
  }
  return nullptr;
}

// Duplicate uids are not refused: an earlier entry keeps winning in FindTree. Growing moves the
// array, so pointers to entries do not survive this call.
void zBTDepot::AddTree(const zBT* tree) {
  if (!tree) return;
  if (itemCount == capacity) {
    const s32 grown = capacity + kGrowBy;
    auto* list = NewArray<ItemEntry>(Memory::GlobalHeap, eMemMgrTag_AI_Depot, grown);
    for (s32 i = 0; i < itemCount; ++i) list[i] = items[i];
    DeleteArray(Memory::GlobalHeap, items, capacity);
    items = list;
    capacity = grown;
  }
  items[itemCount++] = ItemEntry{const_cast<zBT*>(tree), tree->id};
}

// The tree's memory may go right after (its pack's, without destructors):
// once no entry holds it, whatever runs it or holds it lets go of it now.
void zBTDepot::DeleteTree(unsigned long long uid) {
  for (s32 i = 0; i < itemCount; ++i) {
    if (items[i].sourceID != uid) continue;
    const zBT* tree = items[i].item;
    // The tree was read first because this overwrites its entry. Removing A from A, B, C leaves C,
    // B, so order is not kept.
    items[i] = items[--itemCount];
    // Another entry with the same tree clears the pointer, which ends the search and skips the
    // letting go.
    for (s32 k = 0; tree && k < itemCount; ++k)
      if (items[k].item == tree) tree = nullptr;
    if (tree) zBTInterpreter::LetGoOfTreeEverywhere(tree);
    return;
  }
}
