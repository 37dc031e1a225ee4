// Handles a test's entity world holds, entered in the game core's pack table
// as one ready pack, so that the game's look-ups by type and by pack find
// them as they find a loaded pack's. The pack goes with the object.
//
//   TestSupport::LoadedPack trees;                  // pack 'TPAK'
//   trees.Add(world.Add(0x10, Util::RTTID_BehaviorTree, bytes));
//   xSTFindHandleByType(Util::RTTID_BehaviorTree, 0);   // that handle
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

 private:
  void Enter();

  u32 id_;
  std::vector<World::EntityHandleBase*> handles_;
};

}  // namespace TestSupport
