// Effects: how a family of materials is drawn. An effect names its
// parameters in three exposures (material, geometry, renderable), its
// techniques with their render stages, levels of detail, features and
// passes, and the shader references the passes use; a shader reference binds
// one shader to a render mode and to the parameters that shader reads.
// Effects and materials register with the material depot, which builds each
// effect's level-of-detail feature tables.
//
//   Graphics::Effect effect;
//   if (effect.Create(refs, refCount, formats, techs, techCount, flags))
//     effect.Attach();                                  // registered with the depot
//   u16 colour = effect.FindParam(Graphics::EXPOSURE_RENDERABLE, "colorMultiplier");
//   Math::Vector4 c = block->Get<Math::Vector4>(colour);
#pragma once

#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Math/Vector.h"
#include "Platform/BigEndian.h"

#include <cstring>

namespace Graphics {

class RenderMode;
class Shader;
struct StateOp;

enum ExposureEnum : int {
  EXPOSURE_MATERIAL = 0,
  EXPOSURE_GEOMETRY = 1,
  EXPOSURE_RENDERABLE = 2,
  EXPOSURE_COUNT = 3,
};

enum StandardTechniqueEnum : int {
  STDTECH_WIREFRAME = 0,
  STDTECH_SHADOW_CAST = 1,
  STDTECH_SHADOW_RECEIVE = 2,
  STDTECH_DECAL_RECEIVE = 3,
  STDTECH_LIGHT_RECEIVE = 4,
  STDTECH_WII = 5,
  STDTECH_SHADOW_DEPTH = 6,
  STDTECH_SHADOW_LINEAR = 7,
  STDTECH_SSAO = 8,
  STDTECH_SSAO_OCCLUDE = 9,
  STDTECH_COUNT = 10,
};
extern const char* const standardTechniqueNames[STDTECH_COUNT];

constexpr u16 kNoParam = 0xFFFF;

// A parameter block: raw memory of an exposure's data size (rounded up to
// 16), each parameter at its format's byte offset. Values are kept in the
// console's byte order: floats and words big-endian, samplers as
// SamplerParam (a texture's 32-bit address and its context), uv-set and
// composite matrices as 8 floats.
struct ParamData {
  const u8* At(u16 offset) const { return reinterpret_cast<const u8*>(this) + offset; }
  u8* At(u16 offset) { return reinterpret_cast<u8*>(this) + offset; }

  template <typename T>
  T Get(u16 offset) const;
  template <typename T>
  void Set(u16 offset, const T& value);
  // count floats from offset.
  void GetFloats(u16 offset, float* out, int count) const;
};

template <>
inline float ParamData::Get<float>(u16 offset) const {
  return Platform::LoadBE<float>(At(offset));
}
template <>
inline void ParamData::Set<float>(u16 offset, const float& v) {
  Platform::StoreBE<float>(At(offset), v);
}
template <>
inline Math::Vector4 ParamData::Get<Math::Vector4>(u16 offset) const {
  float f[4];
  GetFloats(offset, f, 4);
  return Math::Vector4(f[0], f[1], f[2], f[3]);
}
template <>
inline void ParamData::Set<Math::Vector4>(u16 offset, const Math::Vector4& v) {
  for (int i = 0; i < 4; ++i) Platform::StoreBE<float>(At(static_cast<u16>(offset + 4 * i)), v[i]);
}
// A sampler's offset comes from loaded formats and need not be on a word
// boundary: it is copied through an aligned record.
template <>
inline Sampler ParamData::Get<Sampler>(u16 offset) const {
  SamplerParam p;
  std::memcpy(&p, At(offset), sizeof p);
  return p.Get();
}
template <>
inline void ParamData::Set<Sampler>(u16 offset, const Sampler& s) {
  SamplerParam p;
  p.Set(s);
  std::memcpy(At(offset), &p, sizeof p);
}
inline void ParamData::GetFloats(u16 offset, float* out, int count) const {
  for (int i = 0; i < count; ++i) out[i] = Platform::LoadBE<float>(At(static_cast<u16>(offset + 4 * i)));
}

// A parameter's type, in its format and in the records that give its value:
// words, floats, bytes, or a sampler (the slot a texture's address goes in).
enum ParamType : u8 { PARAM_WORDS = 0, PARAM_FLOATS = 1, PARAM_BYTES = 2, PARAM_SAMPLER = 3 };

// One parameter of an exposure.
struct ParamFormat {
  const char* name;
  u16 size;
  u8 count;
  u8 type;  // ParamType
  u16 offset;  // of the parameter's data in a block
  u16 pad2;
};

struct ParamFormatTable {
  ParamFormat* formats = nullptr;
  s32 count = 0;
  s32 dataSize = 0;  // bytes of a block of this exposure
};

class Effect : public Node {
 public:
  struct ShaderRef {
    Shader* shader = nullptr;
    RenderMode* renderMode = nullptr;
    // Per exposure: the indices (into that exposure's formats) of the
    // parameters the shader reads, and their data offsets.
    u8* paramIndices[EXPOSURE_COUNT] = {nullptr, nullptr, nullptr};
    u16* paramOffsets[EXPOSURE_COUNT] = {nullptr, nullptr, nullptr};
    u8 paramCount[EXPOSURE_COUNT] = {0, 0, 0};
    u8 pad = 0;
    u32 shaderRefKey = 0;  // run key, from the material depot

    // The shader reads material or geometry parameters.
    bool MaterialCounts() const { return paramCount[EXPOSURE_MATERIAL] != 0 || paramCount[EXPOSURE_GEOMETRY] != 0; }
  };
  struct Pass {
    ShaderRef* shaderRef = nullptr;
  };
  struct Feature {
    Pass* passes = nullptr;
    s32 passCount = 0;
    u32 featureFlags = 0;
  };
  struct LOD {
    Feature* features = nullptr;
    s32 featureCount = 0;
  };
  struct RenderStageEntry {
    LOD* lods = nullptr;  // lodMax + 1 of them
  };
  struct Technique {
    const char* name = nullptr;
    s32 lodMax = 0;
    s32 renderStageFlags = 0;  // bit s: stage s supported
    RenderStageEntry stages[4];
  };

  Effect() : Node(T_Effect) {}
  // Registers with the material depot / leaves it.
  void RenderAttach() override;
  void RenderDetach() override;

  // Stores the tables, resolves the standard techniques and looks up the
  // well-known parameters. A pass naming a shader reference outside refs,
  // a shader reference whose parameter indices or state-op settings name
  // parameters outside its exposure's formats, or a parameter read by name
  // that holds another kind than is read there (a value named "diffuseMap",
  // "lightMap" or "reflectionMap", a sampler or too few bytes named as a
  // multiplier or the blend factor) refuses the effect (with a report;
  // nothing is stored).
  bool Create(ShaderRef* refs, int count, const ParamFormatTable tables[EXPOSURE_COUNT], Technique* techs,
              int techCount, u16 effectFlags);

  u16 FindParam(ExposureEnum exposure, const char* name) const;
  int FindTechnique(const char* name) const;
  const Technique* GetTechnique(int i) const { return &techs[i]; }
  int GetTechniqueCount() const { return techCount; }
  int GetMaxLOD(int tech) const { return techs[tech].lodMax; }
  bool IsStageSupported(int tech, int stage) const { return (techs[tech].renderStageFlags >> stage) & 1; }
  int GetStandardTechniqueHandle(int i) const { return standardTechShaders[i]; }
  static const Feature* FindFeature(const LOD* lod, int featureSet);
  static const Feature* GetFeature(const LOD* lod, int featureSet) { return FindFeature(lod, featureSet); }
  // The index of the shader reference that pass `pass` of the feature uses.
  int GetShader(const Feature* feature, int pass) const {
    return static_cast<int>(feature->passes[pass].shaderRef - shaderList);
  }
  const ShaderRef& GetShaderRef(int i) const { return shaderList[i]; }
  ShaderRef& GetShaderRef(int i) { return shaderList[i]; }
  int GetShaderRefCount() const { return shaderListSize; }
  Shader* GetShaderObject(int i) const { return shaderList[i].shader; }
  RenderMode* GetRenderMode(int i) const { return shaderList[i].renderMode; }
  int GetParamCount(int exposure, int i) const { return shaderList[i].paramCount[exposure]; }
  const u16* GetParamOffsets(int exposure, int i) const { return shaderList[i].paramOffsets[exposure]; }
  // Bytes of a parameter block of an exposure (its data size rounded up to 16).
  int GetParamDataSize(int exposure) const { return (params[exposure].dataSize + 15) & ~15; }
  bool IsKnockoutEffect() const { return (effectFlags & 2) != 0; }
  bool RequiresDepthFirst() const { return (effectFlags & 1) != 0; }
  // The console geometry record of the first shader reference's shader,
  // when it is a generic shader; else null.
  const StateOp* GetWiiGeomStateOp() const;

  // Per-geometry shader contexts: a pointer per shader reference (host
  // pointers, sized by sizeof), then each shader's context at its alignment.
  int GetGeometryContextListSize(int& align) const;
  void** CreateGeometryContextList(void* mem, int size, const u8* streams) const;

  // The depot's link.
  struct DepotLink {
    DepotLink* prev = nullptr;
    DepotLink* next = nullptr;
    Effect* owner = nullptr;
  } listNode;
  const EffectLodFeatureLookup* depotLodFeat = nullptr;
  s32 depotPreprocessCount = 0;
  const EffectPreprocessLookup* depotPreprocess = nullptr;
  ShaderRef* shaderList = nullptr;
  s32 shaderListSize = 0;
  ParamFormatTable params[EXPOSURE_COUNT];
  Technique* techs = nullptr;
  s32 techCount = 0;
  s8 standardTechIndices[STDTECH_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  u8 standardTechShaders[STDTECH_COUNT] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  u16 effectFlags = 0;
  u16 colorMulHandle = kNoParam, alphaMulHandle = kNoParam, diffuseMapHandle = kNoParam, lightMapHandle = kNoParam;
  u16 textureBlendFactorHandle = kNoParam, textureBlendTextureHandle = kNoParam,
      textureBlendSpecularHandle = kNoParam;
  u8 diffuseMapExposure = 0, lightMapExposure = 0;

 private:
  static constexpr int kNone = -1, kConflict = -2;
  void ResolveStandardTechniques();
  int StandardShader(int tech, const int* stages, int stageCount) const;
};

}  // namespace Graphics
