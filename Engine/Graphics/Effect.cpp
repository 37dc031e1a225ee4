#include "Engine/Graphics/Effect.h"

#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/Shader.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Graphics {

const char* const standardTechniqueNames[STDTECH_COUNT] = {
    "wireframe", "shadow_cast", "shadow_receive", "decal_receive", "light_receive",
    "wii",       "shadow_depth", "shadow_linear", "ssao",          "ssao_occlude",
};

void Effect::RenderAttach() {
  if (MaterialDepot* d = MaterialDepot::GetInstance()) d->AddEffect(this);
}

void Effect::RenderDetach() {
  if (MaterialDepot* d = MaterialDepot::GetInstance()) d->RemoveEffect(this);
}

namespace {

// The largest settings byte (not 255) of a table's console record, or -1.
int LargestRole(const StateOp* rec, const World::Wii_MaterialSettings* mat) {
  if (!rec) return -1;
  int largest = -1;
  const u8* roles = mat->Roles();
  for (int i = 0; i < World::Wii_MaterialSettings::kRoles; ++i)
    if (roles[i] != 255 && roles[i] > largest) largest = roles[i];
  return largest;
}

// What each role of the settings reads of the parameter it names: a sampler
// (the texture roles), or values of at least `bytes` (floats, read as words);
// 0 bytes for the roles only tested for being there (any parameter will do).
struct RoleNeed {
  const char* name;
  bool sampler;
  u16 bytes;
};
const RoleNeed kRoleNeeds[World::Wii_MaterialSettings::kRoles] = {
    {"diffuse map", true, sizeof(SamplerParam)},
    {"light map", true, sizeof(SamplerParam)},
    {"environment map", true, sizeof(SamplerParam)},
    {"colour multiplier", false, 0},
    {"glow map", true, sizeof(SamplerParam)},
    {"environment-map scale", false, 4},
    {"uv set 1 matrix", false, 32},
    {"uv set 2 matrix", false, 32},
    {"alpha multiplier", false, 0},
    {"ambient scale", false, 12},
    {"diffuse map 1", true, sizeof(SamplerParam)},
    {"blend map", true, sizeof(SamplerParam)},
    {"texture blend factor", false, 4},
    {"bump map", true, sizeof(SamplerParam)},
    {"environment-map mask", true, sizeof(SamplerParam)},
    {"rim light colour", false, 16},
    {"sweat diffuse factor", false, 12},
    {"sweat parameters", false, 4},
    {"composite map 0", true, sizeof(SamplerParam)},
    {"composite map 1", true, sizeof(SamplerParam)},
    {"composite map 2", true, sizeof(SamplerParam)},
    {"composite map 3", true, sizeof(SamplerParam)},
    {"composite uv matrix 0", false, 32},
    {"composite uv matrix 1", false, 32},
    {"composite uv matrix 2", false, 32},
    {"composite uv matrix 3", false, 32},
    {"reflection map", true, sizeof(SamplerParam)},
    {"reflection blend factor", false, 4},
};

// Whether a parameter's format holds what a reader of it reads: a sampler,
// or values of at least `bytes`.
bool FormatFits(const ParamFormat& f, bool sampler, u16 bytes) {
  return (f.type == PARAM_SAMPLER) == sampler && f.size >= bytes;
}

// "<lead> parameter "name" (type t, n bytes), not a sampler" and the like.
void TellUnfit(char* why, size_t whySize, const char* lead, const ParamFormat& f, bool sampler) {
  std::snprintf(why, whySize, "%s parameter \"%s\" (type %u, %u bytes), not %s%s", lead, f.name ? f.name : "",
                f.type, f.size, sampler ? "a sampler" : "values", sampler ? "" : " of enough bytes");
}

// Whether each role of a record's settings names a parameter of the kind it
// reads (the parameter list's entry, by the formats of the exposure): false
// with why written.
bool RolesFitTheirParameters(const char* record, const World::Wii_MaterialSettings& mat,
                             const Effect::ShaderRef& ref, int exposure, const ParamFormatTable& table, char* why,
                             size_t whySize) {
  const u8* roles = mat.Roles();
  for (int i = 0; i < World::Wii_MaterialSettings::kRoles; ++i) {
    if (roles[i] == 255) continue;
    const RoleNeed& need = kRoleNeeds[i];
    const ParamFormat& f = table.formats[ref.paramIndices[exposure][roles[i]]];
    if (need.bytes == 0 || FormatFits(f, need.sampler, need.bytes)) continue;
    char lead[80];
    std::snprintf(lead, sizeof lead, "the %s record's %s role names", record, need.name);
    TellUnfit(why, whySize, lead, f, need.sampler);
    return false;
  }
  return true;
}

// The parameters read by name, the exposures they are looked up in, and what
// is read there: the maps' samplers (the diffuse and light maps wherever
// they are, the reflection map set in the renderable's block), and the
// renderable's multipliers and blend factor, values. A format of such a
// name holding something else would have a value taken for a texture's
// address, a texture's address overwritten by a value, or a read run past
// the parameter's slot.
struct NamedNeed {
  const char* name;
  u8 exposures;  // bit x: looked up in exposure x
  bool sampler;
  u16 bytes;
};
constexpr u8 kEveryExposure = 7, kRenderableExposure = 1 << EXPOSURE_RENDERABLE;
const NamedNeed kNamedNeeds[] = {
    {"diffuseMap", kEveryExposure, true, sizeof(SamplerParam)},
    {"lightMap", kEveryExposure, true, sizeof(SamplerParam)},
    {"reflectionMap", kRenderableExposure, true, sizeof(SamplerParam)},
    {"colorMultiplier", kRenderableExposure, false, 16},
    {"alphaMultiplier", kRenderableExposure, false, 16},
    {"textureBlendFactor", kRenderableExposure, false, 4},
};

// Whether every format of a name read by name holds what is read there:
// false with why written.
bool NamedParametersFit(const ParamFormatTable tables[EXPOSURE_COUNT], char* why, size_t whySize) {
  static const char* const kExposureNames[EXPOSURE_COUNT] = {"material", "geometry", "renderable"};
  for (int x = 0; x < EXPOSURE_COUNT; ++x)
    for (int i = 0; i < tables[x].count; ++i) {
      const ParamFormat& f = tables[x].formats[i];
      if (!f.name) continue;
      for (const NamedNeed& need : kNamedNeeds) {
        if (!((need.exposures >> x) & 1) || std::strcmp(f.name, need.name) != 0 ||
            FormatFits(f, need.sampler, need.bytes))
          continue;
        char lead[40];
        std::snprintf(lead, sizeof lead, "the %s exposure has", kExposureNames[x]);
        TellUnfit(why, whySize, lead, f, need.sampler);
        return false;
      }
    }
  return true;
}

// Whether a sampler's slot in an exposure's block is shared with another
// parameter, whose value would overwrite the texture's address; a sampler
// takes at least a SamplerParam.
bool SamplerSlotShared(const ParamFormatTable& table) {
  for (int i = 0; i < table.count; ++i) {
    const ParamFormat& s = table.formats[i];
    if (s.type != PARAM_SAMPLER) continue;
    const u32 begin = s.offset, end = begin + std::max<u32>(s.size, sizeof(SamplerParam));
    for (int j = 0; j < table.count; ++j) {
      const ParamFormat& o = table.formats[j];
      const u32 oEnd = o.offset + std::max<u32>(o.size, o.type == PARAM_SAMPLER ? sizeof(SamplerParam) : 0);
      if (j != i && o.offset < end && begin < oEnd) return true;
    }
  }
  return false;
}

// What is wrong with a shader reference of an effect, or null (a role naming
// a parameter of another kind is told in why).
const char* CheckShaderRef(const Effect::ShaderRef& ref, const ParamFormatTable tables[EXPOSURE_COUNT], char* why,
                           size_t whySize) {
  for (int x = 0; x < EXPOSURE_COUNT; ++x) {
    if (ref.paramCount[x] && (!ref.paramIndices[x] || !ref.paramOffsets[x])) return "parameters without their lists";
    for (int i = 0; i < ref.paramCount[x]; ++i)
      if (ref.paramIndices[x][i] >= tables[x].count) return "a parameter index past its exposure's formats";
  }
  if (!ref.shader || ref.shader->GetType() != Node::T_GenericShader) return nullptr;
  const auto* gs = static_cast<const GenericShader*>(ref.shader);
  // The settings bytes of the material, geometry and renderable records name
  // entries of the reference's lists of those exposures.
  const auto* matRec = reinterpret_cast<const Wii_MaterialStateOp*>(gs->materialOps.First(STATEOP_WII_MATERIAL));
  const auto* geoRec =
      reinterpret_cast<const World::Wii_GeometryStateOp*>(gs->geomOps.First(STATEOP_WII_GEOMETRY));
  const auto* rendRec = reinterpret_cast<const Wii_MaterialStateOp*>(gs->rendOps.First(STATEOP_WII_MATERIAL));
  if (matRec && LargestRole(&matRec->header, &matRec->mat) >= ref.paramCount[EXPOSURE_MATERIAL])
    return "a material setting past the shader's material parameters";
  if (geoRec && LargestRole(&geoRec->header, &geoRec->mat) >= ref.paramCount[EXPOSURE_GEOMETRY])
    return "a geometry setting past the shader's geometry parameters";
  if (rendRec && LargestRole(&rendRec->header, &rendRec->mat) >= ref.paramCount[EXPOSURE_RENDERABLE])
    return "a renderable setting past the shader's renderable parameters";
  if ((matRec && !RolesFitTheirParameters("material", matRec->mat, ref, EXPOSURE_MATERIAL,
                                          tables[EXPOSURE_MATERIAL], why, whySize)) ||
      (geoRec && !RolesFitTheirParameters("geometry", geoRec->mat, ref, EXPOSURE_GEOMETRY,
                                          tables[EXPOSURE_GEOMETRY], why, whySize)) ||
      (rendRec && !RolesFitTheirParameters("renderable", rendRec->mat, ref, EXPOSURE_RENDERABLE,
                                           tables[EXPOSURE_RENDERABLE], why, whySize)))
    return why;
  return nullptr;
}

const char* CheckTechniques(const Effect::Technique* techs, int techCount, const Effect::ShaderRef* refs,
                            int refCount) {
  for (int t = 0; t < techCount; ++t) {
    const Effect::Technique& tech = techs[t];
    if (tech.lodMax < 0 || tech.lodMax > 1) return "a technique with a level of detail other than 0 or 1";
    for (int s = 0; s < Shader::RENDER_STAGE_COUNT; ++s) {
      if (!((tech.renderStageFlags >> s) & 1)) continue;
      if (!tech.stages[s].lods) return "a supported stage without levels of detail";
      for (int m = 0; m <= tech.lodMax; ++m) {
        const Effect::LOD& lod = tech.stages[s].lods[m];
        if (lod.featureCount < 0 || (lod.featureCount > 0 && !lod.features)) return "a level of detail without features";
        for (int f = 0; f < lod.featureCount; ++f) {
          const Effect::Feature& feat = lod.features[f];
          if (feat.passCount < 0 || feat.passCount > 255 || (feat.passCount > 0 && !feat.passes))
            return "a feature without its passes";
          for (int p = 0; p < feat.passCount; ++p)
            if (feat.passes[p].shaderRef < refs || feat.passes[p].shaderRef >= refs + refCount)
              return "a pass naming no shader reference of the effect";
        }
      }
    }
  }
  return nullptr;
}

}  // namespace

bool Effect::Create(ShaderRef* refs, int count, const ParamFormatTable tables[EXPOSURE_COUNT], Technique* techList,
                    int techListCount, u16 flags) {
  const char* problem = nullptr;
  char why[192];
  if (count < 0 || count > 255 || (count > 0 && !refs) || techListCount < 0 || (techListCount > 0 && !techList))
    problem = "counts out of range";
  for (int x = 0; x < EXPOSURE_COUNT && !problem; ++x)
    if (SamplerSlotShared(tables[x])) problem = "a sampler's parameter slot shared with another parameter";
  if (!problem && !NamedParametersFit(tables, why, sizeof why)) problem = why;
  for (int i = 0; i < count && !problem; ++i) problem = CheckShaderRef(refs[i], tables, why, sizeof why);
  if (!problem) problem = CheckTechniques(techList, techListCount, refs, count);
  if (problem) {
    OSReport("Effect: refused: %s\n", problem);
    return false;
  }
  listNode = DepotLink{};
  listNode.owner = this;
  shaderList = refs;
  shaderListSize = count;
  for (int x = 0; x < EXPOSURE_COUNT; ++x) params[x] = tables[x];
  techs = techList;
  techCount = techListCount;
  effectFlags = flags;
  depotLodFeat = nullptr;
  depotPreprocess = nullptr;
  depotPreprocessCount = 0;
  ResolveStandardTechniques();

  colorMulHandle = FindParam(EXPOSURE_RENDERABLE, "colorMultiplier");
  alphaMulHandle = FindParam(EXPOSURE_RENDERABLE, "alphaMultiplier");
  textureBlendFactorHandle = FindParam(EXPOSURE_RENDERABLE, "textureBlendFactor");
  textureBlendTextureHandle = FindParam(EXPOSURE_RENDERABLE, "diffuseMap1");
  textureBlendSpecularHandle = FindParam(EXPOSURE_RENDERABLE, "specularMap1");
  auto findAnywhere = [this](const char* name, u16& handle, u8& exposure) {
    handle = kNoParam;
    exposure = 0;
    for (int x = 0; x < EXPOSURE_COUNT; ++x) {
      const u16 h = FindParam(static_cast<ExposureEnum>(x), name);
      if (h != kNoParam) {
        handle = h;
        exposure = static_cast<u8>(x);
        return;
      }
    }
  };
  findAnywhere("diffuseMap", diffuseMapHandle, diffuseMapExposure);
  findAnywhere("lightMap", lightMapHandle, lightMapExposure);
  return true;
}

u16 Effect::FindParam(ExposureEnum exposure, const char* name) const {
  const ParamFormatTable& t = params[exposure];
  for (int i = 0; i < t.count; ++i)
    if (t.formats[i].name && std::strcmp(t.formats[i].name, name) == 0) return t.formats[i].offset;
  return kNoParam;
}

int Effect::FindTechnique(const char* name) const {
  for (int i = 0; i < techCount; ++i)
    if (techs[i].name && std::strcmp(techs[i].name, name) == 0) return i;
  return -1;
}

const Effect::Feature* Effect::FindFeature(const LOD* lod, int featureSet) {
  if (!lod) return nullptr;
  u32 all = 0;
  for (int i = 0; i < lod->featureCount; ++i) all |= lod->features[i].featureFlags;
  const u32 want = static_cast<u32>(featureSet) & all;
  for (int i = 0; i < lod->featureCount; ++i)
    if (want == (want & lod->features[i].featureFlags)) return &lod->features[i];
  return nullptr;
}

// The one shader reference all passes of the given stages use, over every
// level of detail; kConflict when a level has several features, a feature
// several passes, or two passes differ; kNone when the stages use none.
int Effect::StandardShader(int t, const int* stages, int stageCount) const {
  int shader = -1;
  const Technique& tech = techs[t];
  for (int k = 0; k < stageCount; ++k) {
    const int s = stages[k];
    if (!IsStageSupported(t, s)) continue;
    for (int m = 0; m <= tech.lodMax; ++m) {
      const LOD& lod = tech.stages[s].lods[m];
      if (lod.featureCount > 1) return kConflict;
      if (lod.featureCount == 0) continue;
      const Feature& f = lod.features[0];
      if (f.passCount > 1) return kConflict;
      if (f.passCount == 0) continue;
      const int ref = GetShader(&f, 0);
      if (shader >= 0 && shader != ref) return kConflict;
      shader = ref;
    }
  }
  return shader < 0 ? kNone : shader;
}

void Effect::ResolveStandardTechniques() {
  static const int kFirst[] = {Shader::RENDER_STAGE_DEPTH_FIRST, Shader::RENDER_STAGE_COLOR};
  static const int kAll[] = {Shader::RENDER_STAGE_DEPTH_FIRST, Shader::RENDER_STAGE_SHADOW_MAP,
                             Shader::RENDER_STAGE_STENCIL_SHADOW, Shader::RENDER_STAGE_COLOR};
  for (int i = 0; i < STDTECH_COUNT; ++i) {
    const int t = FindTechnique(standardTechniqueNames[i]);
    standardTechIndices[i] = static_cast<s8>(t);
    standardTechShaders[i] = 255;
    if (t < 0) continue;
    int shader = StandardShader(t, kFirst, 2);
    if (shader == kNone) shader = StandardShader(t, kAll, 4);
    standardTechShaders[i] = shader >= 0 ? static_cast<u8>(shader) : 255;
  }
}

const StateOp* Effect::GetWiiGeomStateOp() const {
  if (shaderListSize == 0 || !shaderList[0].shader || shaderList[0].shader->GetType() != T_GenericShader)
    return nullptr;
  return static_cast<const GenericShader*>(shaderList[0].shader)->geomOps.First(STATEOP_WII_GEOMETRY);
}

namespace {
int AlignUp(int v, int a) { return (v + a - 1) & ~(a - 1); }
}  // namespace

int Effect::GetGeometryContextListSize(int& align) const {
  align = static_cast<int>(alignof(void*)) > 4 ? static_cast<int>(alignof(void*)) : 4;
  int size = static_cast<int>(sizeof(void*)) * shaderListSize;
  for (int i = 0; i < shaderListSize; ++i) {
    int a = 4;
    const int n = shaderList[i].shader->GetGeometrySize(a);
    if (a > align) align = a;
    size = AlignUp(size, a) + n;
  }
  return size;
}

void** Effect::CreateGeometryContextList(void* mem, int size, const u8* streams) const {
  auto** list = static_cast<void**>(mem);
  int at = static_cast<int>(sizeof(void*)) * shaderListSize;
  for (int i = 0; i < shaderListSize; ++i) {
    const Shader* shader = shaderList[i].shader;
    int a = 4;
    const int n = shader->GetGeometrySize(a);
    at = AlignUp(at, a);
    if (at + n > size) {
      OSReport("Effect: %d bytes are too few for the geometry contexts\n", size);
      for (int k = i; k < shaderListSize; ++k) list[k] = nullptr;
      return list;
    }
    list[i] = shader->CreateGeometryContext(streams, static_cast<u8*>(mem) + at, n);
    at += n;
    if (streams) streams += shader->vertexStreamCount;
  }
  return list;
}

}  // namespace Graphics
