// Console commands: an inert placeholder object. Its factory leaves the base
// uninitialised (id 0, no links, no event function), so nothing reaches it.
#pragma once

#include "Core/x/xJQEntity.h"

namespace Vuva {
struct xConsoleCommandAsset {
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
}  // namespace Vuva

class xConsoleCommand : public World::xJQEntity {
 public:
  using xJQEntity::xJQEntity;
};
