// Handles a test's entity world holds, entered in the game core's pack table
// as one ready pack, so that the game's look-ups by type, by pack and by
// name (the uid map) find them as they find a loaded pack's. The pack goes
// with the object; its name records stay in the world, which frees them.
//
//   TestSupport::LoadedPack trees;                  // pack 'TPAK'
//   trees.Add(world.Add(0x10, Util::RTTID_BehaviorTree, bytes));
//   xSTFindHandleByType(Util::RTTID_BehaviorTree, 0);   // that handle
//   trees.Name("Spawn_ref", 0x10);                   // xUIDMgrFindUID(xStrHash("Spawn_ref")) == 0x10
#pragma once

#include "Core/x/xutil.h"
#include "Engine/World/Entity.h"

#include <vector>

namespace TestSupport {

class LoadedPack {
 public:
  explicit LoadedPack(u32 id = xUtil_MakeTag('T', 'P', 'A', 'K'));
  ~LoadedPack();
  LoadedPack(const LoadedPack&) = delete;
  LoadedPack& operator=(const LoadedPack&) = delete;

  // The handle listed in the pack (its table of contents built again).
  World::EntityHandleBase* Add(World::EntityHandleBase* handle);
  // A uid-map record (in the running entity world) naming uid, added to the
  // pack.
  void Name(const char* name, u64 uid);
  void Name(u32 nameHash, u64 uid);

 private:
  void Enter();

  u32 id_;
  std::vector<World::EntityHandleBase*> handles_;
};

}  // namespace TestSupport
