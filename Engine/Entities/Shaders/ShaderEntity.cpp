/*
 * Turns an asset's material parameters into a filled parameter block, and builds a generic shader
 * on top of that. The cargo is sized, constructed, activated and loaded in that order: textures
 * must be held before loading, since a sampler value is assembled from the texture it will use.
 * Activation and loading pair samplers with held textures by counting, so both need the same
 * parameter list. The shader entity keeps everything in a single heap block and gives its textures
 * back before that block is freed.
 */
#include "Engine/Entities/Shaders/ShaderEntity.h"

#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gGenericShader(Util::RTTID_GenericShader, nullptr, &GenericShaderEntity::Create);

// Shader code is read where it lies by the shaders that name it.
const Util::RTTID_Registrar gShaderCodeBlob(Util::RTTID_ShaderCodeBlob, nullptr, &CreateNone);

using Graphics::PARAM_BYTES, Graphics::PARAM_FLOATS, Graphics::PARAM_SAMPLER, Graphics::PARAM_WORDS;

// The bytes a parameter of type 0 to 3 writes into its block.
u32 ValueBytes(const MaterialParam& p) {
  switch (p.type) {
    case PARAM_WORDS:
    case PARAM_FLOATS: return 4u * p.elementCount;
    case PARAM_BYTES: return p.elementCount;
    // Types above 3 would also end up here and get a sampler's size, so callers filter them out
    // first.
    default: return sizeof(Graphics::SamplerParam);
  }
}

}  // namespace

// --- The parameter cargo ---------------------------------------------------------

ShaderEntity::ParamCargo::CreateInfo ShaderEntity::ParamCargo::GetCreateInfo(const MaterialParam* params, int n) {
  CreateInfo info;
  for (int i = 0; i < n; ++i)
    if (params[i].type == PARAM_SAMPLER) ++info.textureCount;
  info.bufferSize = static_cast<int>(sizeof(EntityRef<TextureResourceEntity>)) * info.textureCount;
  return info;
}

void ShaderEntity::ParamCargo::Create(void* buffer, const CreateInfo& info) {
  textureCount = info.textureCount;
  textureEnts = static_cast<EntityRef<TextureResourceEntity>*>(buffer);
  // The buffer is raw memory, so each reference is constructed in place before Take or Release can
  // use it.
  for (int i = 0; i < textureCount; ++i) new (&textureEnts[i]) EntityRef<TextureResourceEntity>();
}

void ShaderEntity::ParamCargo::Activate(const MaterialParam* params, int n, const char* who, u64 owner) {
  int t = 0;
  // Stopping at textureCount keeps a list with more samplers than Create was told of from running
  // past the array.
  for (int i = 0; i < n && t < textureCount; ++i) {
    if (params[i].type != PARAM_SAMPLER) continue;
    const auto* s = static_cast<const SamplerParamData*>(params[i].data.Get());
    EntityRef<TextureResourceEntity>& ref = textureEnts[t++];
    if (ref.Take(s->textureID, who, owner, true)) continue;
    OSReport("%s %016llx: texture %016llx is not loaded; the fallback texture stands in\n", who,
             static_cast<unsigned long long>(owner), static_cast<unsigned long long>(s->textureID.Get()));
    if (!ref.Take(kFallbackTextureUID, who, owner))
      OSReport("%s %016llx: without the fallback texture the sampler holds none\n", who,
               static_cast<unsigned long long>(owner));
  }
}

// Serves both LoadParamData overloads, which differ only in where offset i comes from: a format
// table or a plain array.
template <class OffsetOf>
void ShaderEntity::ParamCargo::Load(Graphics::ParamData* block, int blockSize, const MaterialParam* params, int n,
                                    int formatCount, OffsetOf offsetOf, const char* who, u64 owner) const {
  int t = 0;
  for (int i = 0; i < n; ++i) {
    const MaterialParam& p = params[i];
    // The counter moves on for every sampler, including one left out below, so it stays in step
    // with Activate. Parameters of the kinds floats, sampler, bytes, sampler get -1, 0, -1, 1.
    const int texture = p.type == PARAM_SAMPLER ? t++ : -1;
    if (p.type > PARAM_SAMPLER) continue;
    const u32 bytes = ValueBytes(p);
    // The index is tested before offsetOf is called, because that reads an array of formatCount
    // entries. In a 64-byte block, four floats at offset 48 end at 64 and are copied; at offset 52
    // they end at 68 and are left out.
    const u32 offset = i < formatCount ? offsetOf(i) : 0;
    if (i >= formatCount || offset + bytes > static_cast<u32>(blockSize)) {
      OSReport("%s %016llx: parameter %d (%u bytes) lies outside its parameter block of %d bytes; left out\n", who,
               static_cast<unsigned long long>(owner), i, bytes, blockSize);
      continue;
    }
    if (p.type != PARAM_SAMPLER) {
      std::memcpy(block->At(static_cast<u16>(offset)), p.data.Get(), bytes);
      continue;
    }
    const auto* s = static_cast<const SamplerParamData*>(p.data.Get());
    Graphics::SamplerContext context;
    context.wad = s->wad;
    context.mipmaplodbias = s->mipmaplodbias;
    Graphics::Sampler sampler;
    TextureResourceEntity* e = GetTextureEntity(texture);
    sampler.Assign(e ? e->GetTexture() : nullptr, context);
    block->Set<Graphics::Sampler>(static_cast<u16>(offset), sampler);
  }
}

void ShaderEntity::ParamCargo::LoadParamData(Graphics::ParamData* block, int blockSize, const MaterialParam* params,
                                             int n, const Graphics::ParamFormatTable& formats, const char* who,
                                             u64 owner) const {
  Load(block, blockSize, params, n, formats.count, [&](int i) -> u32 { return formats.formats[i].offset; }, who,
       owner);
}

void ShaderEntity::ParamCargo::LoadParamData(Graphics::ParamData* block, int blockSize, const MaterialParam* params,
                                             int n, const u16* offsets, int offsetCount, const char* who,
                                             u64 owner) const {
  Load(block, blockSize, params, n, offsetCount, [&](int i) -> u32 { return offsets[i]; }, who, owner);
}

bool ShaderEntity::ParamCargo::KindsFit(const MaterialParam* params, int n, const Graphics::ParamFormatTable& formats,
                                        char* why, size_t whySize) {
  // Parameters past the last format pass here; Load is what leaves them out.
  for (int i = 0; i < n && i < formats.count; ++i) {
    if (params[i].type > PARAM_SAMPLER) continue;  // loads nothing
    if (!SlotFits(params[i].type == PARAM_SAMPLER, ValueBytes(params[i]), formats.formats[i], i, why, whySize))
      return false;
  }
  return true;
}

// Kind is compared before size, and size only for values: three floats, 12 bytes, fit a 16-byte
// slot, while five floats, 20 bytes, do not. The text in why is written only when the result is
// false.
bool ShaderEntity::ParamCargo::SlotFits(bool sampler, u32 bytes, const Graphics::ParamFormat& f, int index, char* why,
                                        size_t whySize) {
  const bool slot = f.type == PARAM_SAMPLER;
  if (sampler != slot) {
    std::snprintf(why, whySize, "parameter %d (\"%s\") is %s where its format holds %s", index, f.name ? f.name : "",
                  sampler ? "a sampler" : "values", slot ? "a sampler" : "values");
    return false;
  }
  if (!sampler && bytes > f.size) {
    std::snprintf(why, whySize, "parameter %d (\"%s\") has %u bytes where its format holds %u", index,
                  f.name ? f.name : "", bytes, f.size);
    return false;
  }
  return true;
}

void ShaderEntity::ParamCargo::Deactivate() {
  // The cargo has no destructor that would release these references, so this has to run before the
  // array's memory goes.
  for (int i = 0; i < textureCount; ++i) textureEnts[i].Release();
}

TextureResourceEntity* ShaderEntity::ParamCargo::GetTextureEntity(int i) const {
  return i >= 0 && i < textureCount ? textureEnts[i].Get() : nullptr;
}

// --- The generic shader ----------------------------------------------------------

GenericShaderEntity::GenericShaderEntity(EntityHandleBase* handle) : ShaderEntity(handle) { typeID = kRTTID; }

Entity* GenericShaderEntity::Create(EntityHandleBase* handle, void* asset) {
  auto& a = *static_cast<GenericShaderAsset*>(asset);
  const MaterialParamFormatTableAsset& formats = a.shaderParamFormats;
  const int paramCount = formats.count;
  const auto* params = reinterpret_cast<const MaterialParam*>(&a + 1);
  const ParamCargo::CreateInfo info = ParamCargo::GetCreateInfo(params, paramCount);
  // This order has to match the arguments of shader.Create below, where the tables are passed by
  // index.
  const StateOpTableAsset* tables[4] = {&a.shaderOps, &a.materialOps, &a.geomOps, &a.rendOps};
  const u32 dataSize = formats.dataSize;

  BlockLayout l;
  // The entity is taken first because Destroy frees the block through the entity's own address.
  const u32 entityAt = l.Take(sizeof(GenericShaderEntity), alignof(GenericShaderEntity));
  l.Align(4);
  u32 tableAt[4];
  // Each size is rounded up to a multiple of 4, so a 10-byte table takes 12 bytes and the next one
  // starts aligned.
  for (int i = 0; i < 4; ++i) tableAt[i] = l.Take((static_cast<u32>(tables[i]->stateSize.Get()) + 3) & ~3u, 4);
  const u32 offsetsAt = l.Take(sizeof(u16) * paramCount, 2);
  const u32 cargoAt = l.Take(static_cast<u32>(info.bufferSize), alignof(EntityRef<TextureResourceEntity>));
  const u32 paramsAt = l.Take(dataSize, 16);

  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_EntShaders, false));
  // Clearing has to precede the placement new, whose work it would otherwise wipe out. It also
  // leaves zeros where a parameter loads nothing.
  std::memset(block, 0, l.Size());
  auto* e = new (block + entityAt) GenericShaderEntity(handle);
  e->memSize = l.Size();
  void* copies[4];
  for (int i = 0; i < 4; ++i) {
    copies[i] = block + tableAt[i];
    std::memcpy(copies[i], tables[i]->states.Get(), static_cast<u32>(tables[i]->stateSize.Get()));
  }
  auto* offsets = reinterpret_cast<u16*>(block + offsetsAt);
  const MaterialParamFormat* entries = formats.entries.Get();
  for (int i = 0; i < paramCount; ++i) offsets[i] = entries[i].offset;
  auto* paramBlock = reinterpret_cast<Graphics::ParamData*>(block + paramsAt);

  const u64 uid = e->GetAssetID();
  e->paramCargo.Create(block + cargoAt, info);
  e->paramCargo.Activate(params, paramCount, "GenericShader", uid);
  e->paramCargo.LoadParamData(paramBlock, static_cast<int>(dataSize), params, paramCount, offsets, paramCount,
                              "GenericShader", uid);
  if (!e->shader.Create(uid, a.featureFlags, copies[0], tables[0]->stateSize, copies[1], tables[1]->stateSize,
                        copies[2], tables[2]->stateSize, copies[3], tables[3]->stateSize, offsets, paramCount,
                        paramBlock, a.flags)) {
    OSReport("GenericShader %016llx: refused\n", static_cast<unsigned long long>(uid));
    // The shader is not attached yet, so Detach is skipped and only the textures are given back
    // before the block is freed.
    e->paramCargo.Deactivate();
    e->Destroy();
    return nullptr;
  }
  e->shader.Attach();
  return e;
}

void GenericShaderEntity::Detach() {
  shader.Detach();
  paramCargo.Deactivate();
}

void GenericShaderEntity::Destroy() {
  // The object was built with placement new, so its destructor is run by hand before the heap
  // takes the block back.
  this->~GenericShaderEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

}  // namespace World
