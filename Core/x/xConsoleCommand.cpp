/*
 * Registers, during static initialisation, a factory that places the object on the global heap and
 * ignores the asset pointer it receives.
 */
#include "Core/x/xConsoleCommand.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"

World::Entity* Vuva::xConsoleCommandAsset::Create(World::EntityHandleBase* handle, void*) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) xConsoleCommand(handle);
}

static const Util::RTTID_Registrar gConsoleCommandRegistrar(Util::RTTID_ConsoleCommand, nullptr,
                                                            &Vuva::xConsoleCommandAsset::Create);
