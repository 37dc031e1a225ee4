/*
 * Builds render-mode and material entities, each in a single heap block that starts with the
 * entity itself. A material first takes its effect and optional render mode and checks its
 * parameters against the effect's material formats, and only then allocates and fills its
 * parameter block. Both kinds attach their graphics object as the last step of Create and detach
 * it first when torn down.
 */
#include "Engine/Entities/Shaders/MaterialEntity.h"

#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Entities/Shaders/EffectEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gRenderMode(Util::RTTID_RenderMode, nullptr, &RenderModeEntity::Create);
const Util::RTTID_Registrar gMaterial(Util::RTTID_Material, nullptr, &MaterialEntity::Create);

}  // namespace

// --- Render modes ----------------------------------------------------------------

RenderModeEntity::RenderModeEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* RenderModeEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto* a = static_cast<const RenderModeAsset*>(asset);
  // Without a handle there is no blob size to pass on, so only the fixed record's size is given.
  const u32 size = handle ? static_cast<u32>(handle->blobSize) : sizeof(RenderModeAsset);
  BlockLayout l;
  const u32 entityAt = l.Take(sizeof(RenderModeEntity), alignof(RenderModeEntity));
  const u32 statesAt = l.Take(sizeof(Graphics::RenderState::StateDelta) * a->renderStateCount, 4);
  u8* block =
      static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_RenderModeEnt, false));
  auto* e = new (block + entityAt) RenderModeEntity(handle);
  e->memSize = l.Size();
  // Sixteen hex digits and the terminator take 17 of the 24 bytes.
  char name[24];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(e->GetAssetID()));
  if (!e->renderMode.CreateFromAsset(a, size, reinterpret_cast<Graphics::RenderState::StateDelta*>(block + statesAt),
                                     name)) {
    // Not attached yet, so the entity is only destroyed and its block freed, with no Detach.
    e->~RenderModeEntity();
    Memory::FreeGlobalHeap(block, Memory::GlobalHeap);
    return nullptr;
  }
  e->renderMode.Attach();
  return e;
}

void RenderModeEntity::Deactivate() {
  renderMode.Detach();
  this->~RenderModeEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

// --- Materials -------------------------------------------------------------------

MaterialEntity::MaterialEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* MaterialEntity::Create(EntityHandleBase* handle, void* asset) {
  // Writable because the flag below is set in the asset itself, where it stays even if the
  // material is then refused.
  auto& a = *static_cast<MaterialAsset*>(asset);
  const u64 uid = handle ? handle->blobUID : 0;
  // Every material made here counts as lit by a light kit.
  a.materialFlags = static_cast<u16>(a.materialFlags | Graphics::MATERIAL_LIGHT_KIT);

  // Held in locals until the checks are over, so a refusal releases two references and has no
  // block to free.
  EntityRef<EffectEntity> effect;
  EntityRef<RenderModeEntity> mode;
  if (!effect.Take(a.effectID, "Material", uid) || (a.renderModeID && !mode.Take(a.renderModeID, "Material", uid))) {
    OSReport("Material %016llx: not made\n", static_cast<unsigned long long>(uid));
    mode.Release();
    effect.Release();
    return nullptr;
  }
  Graphics::Effect& fx = effect->effect;
  const int paramCount = a.materialParamCount;
  const auto* params = reinterpret_cast<const MaterialParam*>(&a + 1);
  char why[160];
  if (!ShaderEntity::ParamCargo::KindsFit(params, paramCount, fx.params[Graphics::EXPOSURE_MATERIAL], why,
                                          sizeof why)) {
    OSReport("Material %016llx: not made: %s\n", static_cast<unsigned long long>(uid), why);
    mode.Release();
    effect.Release();
    return nullptr;
  }
  const ShaderEntity::ParamCargo::CreateInfo info = ShaderEntity::ParamCargo::GetCreateInfo(params, paramCount);
  // The size comes from the effect's formats and not from the asset, since the block is laid out
  // as the effect expects.
  const int blockSize = fx.GetParamDataSize(Graphics::EXPOSURE_MATERIAL);

  BlockLayout l;
  const u32 entityAt = l.Take(sizeof(MaterialEntity), alignof(MaterialEntity));
  const u32 cargoAt = l.Take(static_cast<u32>(info.bufferSize), alignof(EntityRef<TextureResourceEntity>));
  const u32 paramsAt = l.Take(static_cast<u32>(blockSize), 16);
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_MaterialEnt, false));
  std::memset(block, 0, l.Size());
  auto* e = new (block + entityAt) MaterialEntity(handle);
  e->memSize = l.Size();
  // The entity's copies are the ones DeferDestroy releases; this path makes no Release call on the
  // locals.
  e->effectEnt = effect;
  e->renderModeEnt = mode;
  auto* paramBlock = reinterpret_cast<Graphics::ParamData*>(block + paramsAt);
  e->paramCargo.Create(block + cargoAt, info);
  e->paramCargo.Activate(params, paramCount, "Material", uid);
  e->paramCargo.LoadParamData(paramBlock, blockSize, params, paramCount, fx.params[Graphics::EXPOSURE_MATERIAL],
                              "Material", uid);

  // Apart from plain values, the material borrows what it points at. The effect and render mode
  // are kept by the entity's references, while rmode2 points into the asset, which must therefore
  // stay in memory as long as the material does. With no render mode of its own, renderMode is
  // null.
  Graphics::Material& m = e->material;
  m.originalMatID = a.materialOriginalID;
  m.effect = &fx;
  m.renderMode = mode ? &mode->renderMode : nullptr;
  // The six-byte render-mode record follows the parameters.
  m.rmode2 = reinterpret_cast<Graphics::RenderMode2*>(const_cast<MaterialParam*>(params + paramCount));
  m.paramData = paramBlock;
  m.depthBias = a.depthBias;
  m.materialFlags = a.materialFlags;
  m.gradientA = m.gradientB = nullptr;
  m.matLookup = nullptr;
  m.skipDepthFirst = 0;
  // Pairs each gradient slot with its member. A gradient that is not named or cannot be taken
  // leaves its pointer null, and the material is still made.
  Graphics::LightGradient** gradients[2] = {&m.gradientA, &m.gradientB};
  for (int i = 0; i < 2; ++i)
    if (a.lightGradients[i] && e->gradientEnt[i].Take(a.lightGradients[i], "Material", uid, true))
      *gradients[i] = &e->gradientEnt[i]->gradient;
  m.Attach();
  return e;
}

void MaterialEntity::Deactivate() { DeferDestroy(); }

// The material is detached while everything it points at is still held. The final free also
// returns the cargo buffer and the parameter data, which share the entity's block.
void MaterialEntity::DeferDestroy() {
  material.Detach();
  paramCargo.Deactivate();
  effectEnt.Release();
  renderModeEnt.Release();
  for (auto& g : gradientEnt) g.Release();
  this->~MaterialEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

}  // namespace World
