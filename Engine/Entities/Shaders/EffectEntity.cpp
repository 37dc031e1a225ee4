/*
 * Turns an effect asset into a live Graphics::Effect held in one heap block. Create checks the
 * asset's index tables, measures every array and string, allocates the block, and fills it from
 * parameter formats through shader references to techniques, so each step can point at what the
 * earlier ones placed. The effect is attached only once everything has succeeded. Deactivate
 * detaches it and then shares Release with the failure path, which drops the shader and
 * render-mode references and frees the block.
 */
#include "Engine/Entities/Shaders/EffectEntity.h"

#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/Shaders/MaterialEntity.h"
#include "Engine/Entities/Shaders/ShaderEntity.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace World {

namespace {

// Hands Create to the registry during static initialisation, so nothing here calls it by name.
const Util::RTTID_Registrar gEffect(Util::RTTID_Effect, nullptr, &EffectEntity::Create);

// The records that follow the effect's header, as the fix-up has checked
// them to lie in the blob.
struct EffectRecords {
  const EffectShaderAsset* shaders;
  const EffectTechniqueAsset* techniques;
  const EffectFeatureAsset* features;
  const EffectLodAsset* lods;
  const EffectPassAsset* passes;

  // The header holds only counts, so each array starts where the previous one ends and the order
  // of these steps is the order in the blob. With 2 shaders and 1 technique, the features begin
  // two shader records and one technique record past the header.
  explicit EffectRecords(const EffectAsset& a) {
    const u8* at = reinterpret_cast<const u8*>(&a) + sizeof(EffectAsset);
    shaders = reinterpret_cast<const EffectShaderAsset*>(at);
    at += sizeof(EffectShaderAsset) * a.shaderCount;
    techniques = reinterpret_cast<const EffectTechniqueAsset*>(at);
    at += sizeof(EffectTechniqueAsset) * a.techCount;
    features = reinterpret_cast<const EffectFeatureAsset*>(at);
    at += sizeof(EffectFeatureAsset) * a.featureCount;
    lods = reinterpret_cast<const EffectLodAsset*>(at);
    at += sizeof(EffectLodAsset) * a.lodCount;
    passes = reinterpret_cast<const EffectPassAsset*>(at);
  }
};

// What does not hold together in the effect's tables, or null.
const char* CheckStructure(const EffectAsset& a, const EffectRecords& r) {
  // Create turns this index straight into an address in refs, so it has to be in range before
  // then.
  for (int i = 0; i < a.passCount; ++i)
    if (r.passes[i].shaderIndex >= a.shaderCount) return "a pass names a shader record that is not there";
  // The end of the range may equal the table size: passIndex 3 with passCount 2 needs at least 5
  // passes in the effect.
  for (int i = 0; i < a.featureCount; ++i)
    if (static_cast<u32>(r.features[i].passIndex) + r.features[i].passCount > a.passCount)
      return "a feature's passes run past the pass table";
  for (int i = 0; i < a.lodCount; ++i)
    if (static_cast<u32>(r.lods[i].featureIndex) + r.lods[i].featureCount > a.featureCount)
      return "a level of detail's features run past the feature table";
  // Indices are per exposure: each list is checked against the format table of its own exposure x,
  // the same table Create later reads the offsets from.
  for (int s = 0; s < a.shaderCount; ++s)
    for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x)
      for (int i = 0; i < r.shaders[s].paramCount[x]; ++i)
        if (r.shaders[s].paramIndices[x].Get()[i] >= a.paramFormats[x].count)
          return "a shader record names a parameter format that is not there";
  for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) {
    const MaterialParamFormatTableAsset& t = a.paramFormats[x];
    // The limit is the data size rounded up to 16 bytes. A dataSize of 20 gives 32, so a format at
    // offset 28 with size 4 just fits, while one at offset 30 is refused.
    const u32 blockSize = (static_cast<u32>(t.dataSize) + 15u) & ~15u;
    for (int i = 0; i < t.count; ++i) {
      const MaterialParamFormat& f = t.entries.Get()[i];
      if (static_cast<u32>(f.offset) + f.size > blockSize) return "a parameter format lies past its block";
    }
  }
  return nullptr;
}

}  // namespace

EffectEntity::EffectEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* EffectEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const EffectAsset*>(asset);
  const EffectRecords r(a);
  const u64 uid = handle ? handle->blobUID : 0;
  // Checked before anything is allocated or referenced, so a refusal here has nothing to undo.
  if (const char* problem = CheckStructure(a, r)) {
    OSReport("Effect %016llx: refused: %s\n", static_cast<unsigned long long>(uid), problem);
    return nullptr;
  }
  const int shaderCount = a.shaderCount, techCount = a.techCount, lodCount = a.lodCount;
  const int featureCount = a.featureCount, passCount = a.passCount;

  // Counts: formats, parameter indices and string bytes.
  int formatCount = 0, indexCount = 0;
  // Must count exactly the strings that copyString copies later, terminators included, because
  // copyString does not check for room.
  u32 stringBytes = 0;
  for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) {
    formatCount += a.paramFormats[x].count;
    for (int i = 0; i < a.paramFormats[x].count; ++i)
      stringBytes += static_cast<u32>(std::strlen(a.paramFormats[x].entries.Get()[i].id.Get())) + 1;
  }
  for (int s = 0; s < shaderCount; ++s)
    for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) indexCount += r.shaders[s].paramCount[x];
  for (int t = 0; t < techCount; ++t) stringBytes += static_cast<u32>(std::strlen(r.techniques[t].name.Get())) + 1;

  using ShaderRefT = EntityRef<GenericShaderEntity>;
  using ModeRefT = EntityRef<RenderModeEntity>;
  // The entity has to come first, since Release passes its own address to the heap as the address
  // of the whole block.
  BlockLayout l;
  const u32 entityAt = l.Take(sizeof(EffectEntity), alignof(EffectEntity));
  const u32 shaderEntsAt = l.Take(sizeof(ShaderRefT) * shaderCount, alignof(ShaderRefT));
  const u32 modeEntsAt = l.Take(sizeof(ModeRefT) * shaderCount, alignof(ModeRefT));
  const u32 refsAt = l.Take(sizeof(Graphics::Effect::ShaderRef) * shaderCount, alignof(Graphics::Effect::ShaderRef));
  const u32 techsAt = l.Take(sizeof(Graphics::Effect::Technique) * techCount, alignof(Graphics::Effect::Technique));
  const u32 lodsAt = l.Take(sizeof(Graphics::Effect::LOD) * lodCount, alignof(Graphics::Effect::LOD));
  const u32 featuresAt = l.Take(sizeof(Graphics::Effect::Feature) * featureCount, alignof(Graphics::Effect::Feature));
  const u32 passesAt = l.Take(sizeof(Graphics::Effect::Pass) * passCount, alignof(Graphics::Effect::Pass));
  const u32 formatsAt = l.Take(sizeof(Graphics::ParamFormat) * formatCount, alignof(Graphics::ParamFormat));
  const u32 offsetsAt = l.Take(sizeof(u16) * indexCount, alignof(u16));
  const u32 indicesAt = l.Take(static_cast<u32>(indexCount));
  const u32 stringsAt = l.Take(stringBytes);

  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_EffectEnt, false));
  // Clearing must come before the constructors below, or it would wipe what they set up.
  std::memset(block, 0, l.Size());
  auto* e = new (block + entityAt) EffectEntity(handle);
  e->memSize = l.Size();
  // Set before anything can fail, because Release uses this count to walk the reference arrays.
  e->shaderCount = shaderCount;
  e->shaderEnts = reinterpret_cast<ShaderRefT*>(block + shaderEntsAt);
  e->renderModeEnts = reinterpret_cast<ModeRefT*>(block + modeEntsAt);
  auto* refs = reinterpret_cast<Graphics::Effect::ShaderRef*>(block + refsAt);
  auto* techs = reinterpret_cast<Graphics::Effect::Technique*>(block + techsAt);
  auto* lods = reinterpret_cast<Graphics::Effect::LOD*>(block + lodsAt);
  auto* features = reinterpret_cast<Graphics::Effect::Feature*>(block + featuresAt);
  auto* passes = reinterpret_cast<Graphics::Effect::Pass*>(block + passesAt);
  auto* formats = reinterpret_cast<Graphics::ParamFormat*>(block + formatsAt);
  auto* offsets = reinterpret_cast<u16*>(block + offsetsAt);
  u8* indices = block + indicesAt;
  char* strings = reinterpret_cast<char*>(block + stringsAt);
  // Every reference is constructed before the first Take, so that after a failure halfway Release
  // can run over the whole array, including entries that were never taken.
  for (int s = 0; s < shaderCount; ++s) {
    new (&e->shaderEnts[s]) ShaderRefT();
    new (&e->renderModeEnts[s]) ModeRefT();
    new (&refs[s]) Graphics::Effect::ShaderRef();
  }
  for (int t = 0; t < techCount; ++t) new (&techs[t]) Graphics::Effect::Technique();
  // Copies the text to the next free place in the string area and moves on, so names point into
  // this block and not into the asset.
  auto copyString = [&strings](const char* text) {
    char* copy = strings;
    const std::size_t n = std::strlen(text) + 1;
    std::memcpy(copy, text, n);
    strings += n;
    return copy;
  };

  // Format tables.
  Graphics::ParamFormatTable tables[Graphics::EXPOSURE_COUNT];
  Graphics::ParamFormat* nextFormat = formats;
  for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) {
    const MaterialParamFormatTableAsset& t = a.paramFormats[x];
    // All exposures share one format array. With counts of 3 and 2, the first table starts at
    // entry 0 and the second at entry 3.
    tables[x] = Graphics::ParamFormatTable{nextFormat, t.count, t.dataSize};
    for (int i = 0; i < t.count; ++i) {
      const MaterialParamFormat& f = t.entries.Get()[i];
      *nextFormat++ = Graphics::ParamFormat{copyString(f.id.Get()), f.size, f.count, f.type, f.offset, 0};
    }
  }

  // Shader references: each shader record's shader and render mode.
  bool ok = true;
  for (int s = 0; s < shaderCount && ok; ++s) {
    const EffectShaderAsset& rec = r.shaders[s];
    Graphics::Effect::ShaderRef& ref = refs[s];
    if (!e->shaderEnts[s].Take(rec.shaderID, "Effect", uid)) {
      ok = false;
      break;
    }
    // A borrowed pointer, valid because shaderEnts keeps its reference until Release.
    ref.shader = e->shaderEnts[s]->GetShader();
    // An ID of zero means the record has no render mode of its own and the shader's default is
    // used. A nonzero ID that cannot be taken refuses the whole effect and does not fall back to
    // the default.
    if (rec.renderModeID && !e->renderModeEnts[s].Take(rec.renderModeID, "Effect", uid)) {
      ok = false;
      break;
    }
    ref.renderMode = e->renderModeEnts[s] ? &e->renderModeEnts[s]->renderMode : ref.shader->GetDefaultRenderMode();
    for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) {
      const int n = rec.paramCount[x];
      // The lists of every shader and exposure lie back to back, with offsets running parallel to
      // indices. For a list of {2, 0} and formats at offsets 0, 16 and 32, the offsets stored are
      // {32, 0}.
      ref.paramIndices[x] = indices;
      ref.paramOffsets[x] = offsets;
      ref.paramCount[x] = static_cast<u8>(n);
      const u8* list = rec.paramIndices[x].Get();
      for (int i = 0; i < n; ++i) {
        indices[i] = list[i];
        offsets[i] = tables[x].formats[list[i]].offset;
      }
      indices += n;
      offsets += n;
    }
  }

  if (ok) {
    // The asset's indices become pointers here, relying on the ranges CheckStructure has already
    // accepted.
    for (int p = 0; p < passCount; ++p) passes[p].shaderRef = &refs[r.passes[p].shaderIndex];
    for (int f = 0; f < featureCount; ++f)
      features[f] = Graphics::Effect::Feature{passes + r.features[f].passIndex, r.features[f].passCount,
                                              r.features[f].featureFlags};
    for (int m = 0; m < lodCount; ++m)
      lods[m] = Graphics::Effect::LOD{features + r.lods[m].featureIndex, r.lods[m].featureCount};
    // Each technique's four stages take the next lodMax + 1 levels of detail
    // in order; a stage whose levels are not there has none.
    int cursor = 0;
    for (int t = 0; t < techCount; ++t) {
      const EffectTechniqueAsset& rec = r.techniques[t];
      Graphics::Effect::Technique& tech = techs[t];
      tech.name = copyString(rec.name.Get());
      tech.lodMax = rec.lodMax;
      tech.renderStageFlags = rec.renderStageFlags;
      for (int k = 0; k < 4; ++k) {
        // With lodMax 1 and 6 levels in all, stages 0 to 2 start at levels 0, 2 and 4, and stage 3
        // gets null because it would need 8. The cursor carries on from one technique to the next
        // and moves even when a stage gets null.
        tech.stages[k].lods = cursor + rec.lodMax + 1 <= lodCount ? lods + cursor : nullptr;
        cursor += rec.lodMax + 1;
      }
    }
    ok = e->effect.Create(refs, shaderCount, tables, techs, techCount, a.effectFlags);
  }
  if (!ok) {
    OSReport("Effect %016llx: refused\n", static_cast<unsigned long long>(uid));
    // The effect has not been attached yet, so this goes to Release directly and not through
    // Deactivate. The entity no longer exists afterwards.
    e->Release();
    return nullptr;
  }
  e->effect.Attach();
  return e;
}

// Detaching comes first because Release destroys the effect along with the entity.
void EffectEntity::Deactivate() {
  effect.Detach();
  Release();
}

// The reference arrays are raw memory in the block, which the entity's destructor does not visit,
// so each hold must be given up by hand before the block is freed.
void EffectEntity::Release() {
  for (int s = 0; s < shaderCount; ++s) {
    renderModeEnts[s].Release();
    shaderEnts[s].Release();
  }
  this->~EffectEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

}  // namespace World
