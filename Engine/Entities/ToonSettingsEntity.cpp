/*
 * Creates and frees two kinds of entity without contents: each is taken from the global heap with
 * only its handle, and deletes itself there when deactivated.
 */
#include "Engine/Entities/ToonSettingsEntity.h"

#include "Engine/Memory/Memory.h"

namespace World {

namespace {
const Util::RTTID_Registrar gToonSettings(Util::RTTID_ToonSettings, nullptr, &Vuva::ToonSettings::Create);
const Util::RTTID_Registrar gSSAOSettings(Util::RTTID_SSAOSettings, nullptr, &Vuva::SSAOSettings::Create);
}  // namespace

// The entity is gone once this returns, so the caller must not touch it again.
void ToonSettingsStubEntity::Deactivate() {
  ToonSettingsStubEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void SSAOSettingsStubEntity::Deactivate() {
  SSAOSettingsStubEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World

namespace Vuva {

World::Entity* ToonSettings::Create(World::EntityHandleBase* handle, void*) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) World::ToonSettingsStubEntity(handle);
}

World::Entity* SSAOSettings::Create(World::EntityHandleBase* handle, void*) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) World::SSAOSettingsStubEntity(handle);
}

}  // namespace Vuva
