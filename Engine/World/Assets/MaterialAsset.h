// Shading asset records: material parameters and their format tables,
// materials, render modes, generic shaders and effects. Big-endian, used in
// place after the fix-up.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

// The value of a material parameter: types 0 and 1 are elementCount words,
// 2 elementCount bytes, 3 a sampler (SamplerParamData); 4 and above load
// nothing. The data pointer is fixed whatever the type.
struct MaterialParam {
  u8 type;
  u8 debugIndex;
  BE<u16> elementCount;
  BE<u32> hasDataMask;
  Pointer32<void> data;
};
static_assert(sizeof(MaterialParam) == 12);

struct SamplerParamData {
  BE<u64> textureID;
  BE<u32> wad;  // sampler-context word
  BE<float> mipmaplodbias;
};
static_assert(sizeof(SamplerParamData) == 16);

struct MaterialParamFormat {
  Pointer32<const char> id;  // the parameter's name
  u8 type;
  u8 rows;
  u8 cols;
  u8 count;
  BE<u16> size;
  BE<u16> offset;  // of the parameter's data in a parameter block
};
static_assert(sizeof(MaterialParamFormat) == 12);

struct MaterialParamFormatTableAsset {
  Pointer32<MaterialParamFormat> entries;
  u8 count;
  u8 pad;
  BE<u16> dataSize;
};
static_assert(sizeof(MaterialParamFormatTableAsset) == 8);

// Followed by materialParamCount parameters, the 6-byte render-mode record
// (blend, alphaBlend, alphaRef, zcolorMask, cull, lineWidth), effectShaderCount
// 12-byte records, then (on a 4-byte boundary) geomParamCount and
// rendParamCount parameters.
struct MaterialAsset {
  BE<u64> effectID;
  BE<u64> renderModeID;
  BE<u64> lightGradients[2];
  BE<u64> materialOriginalID;
  BE<float> depthBias;
  u8 materialParamCount;
  u8 effectShaderCount;
  u8 geomParamCount;
  u8 rendParamCount;
  BE<u16> materialFlags;
  BE<u16> pad;
  u8 pad2[4];
};
static_assert(sizeof(MaterialAsset) == 56 && offsetof(MaterialAsset, depthBias) == 40 &&
              offsetof(MaterialAsset, materialFlags) == 48);

struct RenderModeRecord {
  u8 blend;
  u8 alphaBlend;
  u8 alphaRef;
  u8 zcolorMask;
  u8 cull;
  u8 lineWidth;
};
static_assert(sizeof(RenderModeRecord) == 6);

struct RenderStateDelta {
  BE<u16> id;
  BE<u16> priority;
  u8 value[4];
};
static_assert(sizeof(RenderStateDelta) == 8);

// Followed by renderStateCount render-state deltas.
struct RenderModeAsset {
  s8 spaceLayer;
  s8 sortOrder;
  u8 renderStateCount;
  u8 pad;
};
static_assert(sizeof(RenderModeAsset) == 4);

struct StateOpTableAsset {
  Pointer32<u8> states;
  BE<s32> stateSize;
};
static_assert(sizeof(StateOpTableAsset) == 8);

// Followed by the shader's shaderParamFormats.count material parameters.
struct GenericShaderAsset {
  BE<u64> vertexCodeID;
  BE<u64> pixelCodeID;
  BE<u64> vertexDeclID;
  StateOpTableAsset shaderOps;
  StateOpTableAsset materialOps;
  StateOpTableAsset geomOps;
  StateOpTableAsset rendOps;
  MaterialParamFormatTableAsset shaderParamFormats;
  BE<s32> featureFlags;
  BE<u32> flags;
};
static_assert(sizeof(GenericShaderAsset) == 72 && offsetof(GenericShaderAsset, shaderParamFormats) == 56);

struct EffectShaderAsset {
  BE<u64> shaderID;
  BE<u64> renderModeID;
  Pointer32<u8> paramIndices[3];  // per exposure: paramCount format indices
  u8 paramCount[3];
  u8 pad;
};
static_assert(sizeof(EffectShaderAsset) == 32 && offsetof(EffectShaderAsset, paramIndices) == 16);

struct EffectTechniqueAsset {
  Pointer32<const char> name;
  u8 stages[4];
  u8 lodMax;
  u8 renderStageFlags;
  u8 pad[2];
};
static_assert(sizeof(EffectTechniqueAsset) == 12);

struct EffectFeatureAsset {
  BE<u16> passIndex;
  u8 passCount;
  u8 pad;
  BE<u32> featureFlags;
};
struct EffectLodAsset {
  BE<u16> featureIndex;
  BE<u16> featureCount;
};
struct EffectPassAsset {
  BE<u16> shaderIndex;
};
static_assert(sizeof(EffectFeatureAsset) == 8 && sizeof(EffectLodAsset) == 4 && sizeof(EffectPassAsset) == 2);

// Followed (from the next 8-byte boundary) by shaderCount shaders, techCount
// techniques, featureCount features, lodCount levels of detail and passCount
// passes. Exposures: 0 material, 1 geometry, 2 renderable.
struct EffectAsset {
  BE<u64> originalID;
  BE<u64> vertexStreamID;
  BE<u64> paramExposureID;
  MaterialParamFormatTableAsset paramFormats[3];
  u8 techCount;
  u8 lodCount;
  BE<u16> featureCount;
  BE<u16> passCount;
  BE<u16> shaderCount;
  BE<u16> effectFlags;
  u8 pad[6];
};
static_assert(sizeof(EffectAsset) == 64 && offsetof(EffectAsset, paramFormats) == 24 &&
              offsetof(EffectAsset, techCount) == 48 && offsetof(EffectAsset, effectFlags) == 56);

extern const Schema::Record kMaterialParamRecord;
extern const Schema::Record kSamplerParamDataRecord;
extern const Schema::Record kMaterialParamFormatRecord;
extern const Schema::Record kMaterialParamFormatTableRecord;
extern const Schema::Record kMaterialAssetRecord;
extern const Schema::Record kRenderModeAssetRecord;
extern const Schema::Record kGenericShaderAssetRecord;
extern const Schema::Record kEffectAssetRecord;

}  // namespace World
