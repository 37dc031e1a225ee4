#include "Core/x/xConsoleCommand.h"

#include "Engine/Memory/Memory.h"

World::Entity* Vuva::xConsoleCommandAsset::Create(World::EntityHandleBase* handle, void*) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) xConsoleCommand(handle);
}
