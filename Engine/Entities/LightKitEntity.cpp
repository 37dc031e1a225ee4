/*
 * Turns light assets into the renderer's gradients and kits and keeps a scene's kits in slots. A
 * gradient entity copies its asset and attaches the result. A kit entity takes hold of its two
 * gradients and an optional lookup texture before it builds its kit from them. The scene entity
 * takes hold of kits by uid, and AmendApplyLightKitScene gathers the slots into an array for the
 * renderer.
 */
#include "Engine/Entities/LightKitEntity.h"

#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace World {

namespace {

// These three are built during static initialization and hand each Create function over under its
// type id.
const Util::RTTID_Registrar gLightGradient(Util::RTTID_LightGradient, nullptr, &LightGradientEntity::Create);
const Util::RTTID_Registrar gLightKit(Util::RTTID_LightKit, nullptr, &LightKitEntity::Create);
const Util::RTTID_Registrar gLightKitScene(Util::RTTID_LightKitScene, nullptr, &LightKitSceneEntity::Create);

}  // namespace

// --- Gradients -------------------------------------------------------------------

LightGradientEntity::LightGradientEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* LightGradientEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Light) LightGradientEntity(handle);
  std::memcpy(&e->gradient.data, asset, sizeof(LightGradientAsset));
  e->gradient.Attach();
  return e;
}

void LightGradientEntity::DeferDestroy() {
  gradient.Detach();
  LightGradientEntity* self = this;
  // The entity is gone after this call, so nothing of it may be touched afterwards.
  Memory::Delete(Memory::GlobalHeap, self);
}

// --- Kits ----------------------------------------------------------------------------

LightKitEntity::LightKitEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* LightKitEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const LightKitAsset*>(asset);
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Light) LightKitEntity(handle);
  const u64 uid = e->GetAssetID();
  Graphics::Texture* lookup = nullptr;
  // The lookup texture is optional: when it is not named or cannot be taken, lookup stays null and
  // the kit is still made.
  if (a.lookupTex && e->lookupTexEnt.Take(a.lookupTex, "LightKit", uid)) lookup = e->lookupTexEnt->GetTexture();
  bool ok = true;
  // Take stands before "&& ok" so that the second gradient is tried even when the first failed.
  for (int i = 0; i < 2; ++i) ok = e->gradientEnt[i].Take(a.gradients[i], "LightKit", uid) && ok;
  if (!ok) {
    OSReport("LightKit %016llx: without both gradients no kit is made\n", static_cast<unsigned long long>(uid));
    // The kit is not attached yet, so this path gives the references back and deletes directly
    // instead of going through DeferDestroy, which would detach it.
    e->lookupTexEnt.Release();
    for (auto& g : e->gradientEnt) g.Release();
    LightKitEntity* self = e;
    Memory::Delete(Memory::GlobalHeap, self);
    return nullptr;
  }
  // The gradients passed here live inside the entities that gradientEnt holds.
  e->lightKit.Create(a, uid, lookup, &e->gradientEnt[0]->gradient, &e->gradientEnt[1]->gradient);
  e->lightKit.Attach();
  return e;
}

void LightKitEntity::Deactivate() {
  lookupTexEnt.Release();
  for (auto& g : gradientEnt) g.Release();
  DeferDestroy();
}

void LightKitEntity::DeferDestroy() {
  lightKit.Detach();
  LightKitEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

// --- The kits of a scene -----------------------------------------------------------------

LightKitSceneEntity::LightKitSceneEntity(EntityHandleBase* handle, const Vuva::LightKitSceneAsset& a)
    : Entity(handle), asset(a) {
  typeID = kRTTID;
}

Entity* LightKitSceneEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const Vuva::LightKitSceneAsset*>(asset);
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Light) LightKitSceneEntity(handle, a);
  e->Reset();
  return e;
}

void LightKitSceneEntity::Deactivate() {
  for (int slot = 0; slot < kSlots; ++slot) DeactivateOneKit(slot);
  LightKitSceneEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void LightKitSceneEntity::SetNewLightkit(u64 uid, bool setNPC, bool setPlayer, bool setObject, bool setEnvironment) {
  // Indexed by slot number, so the order must follow the Slot enum; the leading false stands for
  // slot 0. With setNPC and setPlayer true, slots 1 and 2 change and 3 and 4 keep their kits.
  const bool set[kSlots] = {false, setNPC, setPlayer, setObject, setEnvironment};
  for (int slot = kSlotNPC; slot < kSlots; ++slot)
    if (set[slot]) ActivateOneKit(slot, uid);
}

void LightKitSceneEntity::Reset() {
  ActivateOneKit(kSlotNPC, asset.NPC);
  ActivateOneKit(kSlotPlayer, asset.Player);
  ActivateOneKit(kSlotObject, asset.Object);
  ActivateOneKit(kSlotEnvironment, asset.Environment);
}

void LightKitSceneEntity::ActivateOneKit(int slot, u64 uid) {
  if (slot < 0 || slot >= kSlots) return;
  // Released before the new uid is tried, so uid 0 or a failed Take leaves the slot empty and not
  // with its former kit.
  lightKits[slot].Release();
  if (uid) lightKits[slot].Take(uid, "LightKitScene", GetAssetID());
}

void LightKitSceneEntity::DeactivateOneKit(int slot) {
  if (slot >= 0 && slot < kSlots) lightKits[slot].Release();
}

LightKitEntity* LightKitSceneEntity::GetKit(int slot) const {
  return slot >= 0 && slot < kSlots ? lightKits[slot].Get() : nullptr;
}

}  // namespace World

namespace Graphics {

// The scene's graphics take the light-kit scene's kits; it lives with the
// entity, which the graphics do not know.
void Scene::AmendApplyLightKitScene(const World::LightKitSceneEntity* kits) {
  if (!kits) return;
  // Starts as all null, so an empty slot reaches ApplyLightKitScene as a null entry at its own
  // index.
  const LightKitData* data[kLightKits] = {};
  for (int i = 0; i < kLightKits && i < World::LightKitSceneEntity::kSlots; ++i)
    if (World::LightKitEntity* k = kits->GetKit(i)) data[i] = &k->lightKit.data;
  ApplyLightKitScene(data);
}

}  // namespace Graphics
