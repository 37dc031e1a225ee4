/*
 * Checks a global effects record against its schema, then holds the screen-quad and line models it
 * names and connects them to the post-process and line renderers. Deactivate undoes this in
 * reverse: the renderers let go first, then the references are released and the entity is freed.
 */
#include "Engine/Entities/GlobalFXEntity.h"

#include "Engine/Graphics/LineAA.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/LightAsset.h"
#include "Platform/OS/OS.h"

namespace World {

namespace {

const Util::RTTID_Registrar gGlobalFX(Util::RTTID_GlobalFX, nullptr, &GlobalFXEntity::Create);

}  // namespace

GlobalFXEntity::GlobalFXEntity(EntityHandleBase* handle, const Vuva::GlobalFX* asset)
    : Entity(handle), mAsset(asset) {
  typeID = kRTTID;
}

Entity* GlobalFXEntity::Create(EntityHandleBase* handle, void* asset) {
  const u32 size = handle ? static_cast<u32>(handle->blobSize) : sizeof(Vuva::GlobalFX);
  if (!Schema::Check(Vuva::kGlobalFXRecord, asset, size)) return nullptr;
  const auto* a = static_cast<const Vuva::GlobalFX*>(asset);
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Graphics) GlobalFXEntity(handle, a);
  const u64 uid = e->GetAssetID();
  // A zero id is skipped, and a model that cannot be taken leaves just its own renderer
  // unconnected; the entity is still returned.
  if (a->ScreenQuad && e->ScreenQuadImmProtEnt.Take(a->ScreenQuad, "GlobalFX", uid, true))
    Graphics::PostProcess::EntityRenderInit(e);
  if (a->LineAAImmediateModel && e->LineAAImmProtEnt.Take(a->LineAAImmediateModel, "GlobalFX", uid, true))
    Graphics::LineAA::EntityInit(e->LineAAImmProtEnt.Get());
  return e;
}

void GlobalFXEntity::Deactivate() {
  // Cleared only while it still points here, so another entity that has taken the slot keeps it.
  if (Graphics::PostProcess::s_globFXEnt == this) Graphics::PostProcess::s_globFXEnt = nullptr;
  Graphics::LineAA::EntityRelease(LineAAImmProtEnt.Get());
  ScreenQuadImmProtEnt.Release();
  LineAAImmProtEnt.Release();
  GlobalFXEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
