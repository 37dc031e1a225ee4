// The scene's tree depot: every behaviour tree of the scene's assets (type
// 153, "BehaviorTree") built once at scene initialisation and found by its
// uid; trees of an extra pack join and leave it while the scene runs.
//
//   zBTDepot::SceneInit();               // a scene step, after the packs and the pool
//   zBT* tree = zBTDepot::FindTree(uid);  // null when none
//   zBTDepot::AddTree(tree);              // an extra pack's tree
//   zBTDepot::DeleteTree(uid);              // whoever runs it lets go of it first
//   zBTDepot::SceneExit();                // the trees go with the scene's memory
//
// The depot is a zDepot: entries (tree, source uid) made by item creators,
// one per asset type. Entries from the global heap (tag
// eMemMgrTag_AI_Depot). Main thread only.
#pragma once

#include "Platform/Types.h"

struct zBT;

// Makes the items of one asset type for a depot.
template <class T>
class zDepotItemCreator {
 public:
  virtual ~zDepotItemCreator() = default;
  // The asset type whose assets it turns into items.
  virtual u32 GetSourceAssetType() const = 0;
  // The number of loaded assets of that type.
  virtual int GetItemCount() const = 0;
  // The item of the index-th asset (null when there is none) and its uid
  // (0 when there is no asset).
  virtual T* Create(int index, unsigned long long& sourceID) = 0;

  T* item = nullptr;  // the last item made
};

class zBTDepotItemCreator : public zDepotItemCreator<zBT> {
 public:
  u32 GetSourceAssetType() const override;  // 153
  int GetItemCount() const override;
  zBT* Create(int index, unsigned long long& sourceID) override;
};

class zBTDepot {
 public:
  struct ItemEntry {
    zBT* item;
    u64 sourceID;
  };
  static constexpr int kGrowBy = 8;

  // Registers the tree creator, empties the depot and makes one entry per
  // tree asset: the tree zBTBuilder builds from it (null when refused) under
  // the asset's uid.
  static void SceneInit();
  // Frees the creators and the entries; the depot is empty.
  static void SceneExit();
  // The tree of the first entry with that uid; null when none.
  static zBT* FindTree(unsigned long long uid);
  // Appends the tree under its id, growing the entries by kGrowBy when full.
  static void AddTree(const zBT* tree);
  // Removes the entry of that uid (the last entry takes its place); nothing
  // when there is none. When no other entry holds its tree, every
  // interpreter lets go of the tree first (zBTInterpreter::LetGoOfTree):
  // the characters running it stop it, so its memory may go right after.
  static void DeleteTree(unsigned long long uid);

  // Adds a creator unless one of its asset type is registered (tests).
  static void RegisterCreator(zDepotItemCreator<zBT>* creator);
  static int CreatorCount();

  static ItemEntry* items;
  static s32 itemCount;
  static s32 capacity;
};
