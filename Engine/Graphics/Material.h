// Materials and the tables the material depot builds for them: per material
// a pass table (bucket, depth-sort method and shader-reference key of each
// pass), per effect technique a level-of-detail feature table.
#pragma once

#include "Engine/Graphics/Node.h"

namespace Graphics {

class Effect;
class LightGradient;
class RenderMode;
struct ParamData;
struct RenderMode2;

// One pass of a material: its draw bucket, how its entries are depth sorted
// and the shader reference that draws it.
struct PassInfo {
  u16 bucket;
  u8 sortMethod;
  u8 passIndex;
  u32 shaderRefKey;
};
static_assert(sizeof(PassInfo) == 8);

// Depth sort methods of a pass.
enum SortMethod : u8 {
  SORT_NONE = 0,
  SORT_NEAREST_FIRST = 1,
  SORT_FARTHEST_FIRST = 2,
  SORT_Z_TRANSLATION = 3,
  SORT_SUBMISSION = 4,
};

// A material's pass table.
struct MaterialLookup {
  u8 numPasses;
  u8 shadowMapPass;
  u8 stencilShadowPass;
  u8 pad;
  PassInfo passes[1];  // numPasses of them
};

// Which passes one technique draws for a level of detail, feature set and
// opacity.
struct EffectLodFeatureLookup {
  struct Entry {
    u8 count;
    u8 offset;
    u8 hasDepthFirst;
    u8 requireDepthFirst;
  };
  Entry data[2][4][2];
  const Entry& GetEntry(int lod, int featureSet, int isAlpha) const { return data[lod][featureSet][isAlpha]; }
};
static_assert(sizeof(EffectLodFeatureLookup) == 64);

// One pass of an effect as the depot enumerates them.
struct EffectPreprocessLookup {
  u8 techIndex, lodIndex, featureSet, isAlpha, stageID, passIndex, shaderHandle, pad;
};
static_assert(sizeof(EffectPreprocessLookup) == 8);

// Material flags.
enum : u16 {
  MATERIAL_LIGHT_KIT = 0x01,
  MATERIAL_SHADOW_CASTER = 0x02,
  MATERIAL_SHADOW_VISIBLE = 0x04,
  MATERIAL_REFLECTION_VISIBLE = 0x20,
  MATERIAL_DYNAMIC_LIGHTS = 0x40,
  MATERIAL_DECAL_RECEIVER = 0x80,
};

class Material : public Node {
 public:
  Material() : Node(T_Material) {}
  // Registers with the material depot / leaves it.
  void RenderAttach() override;
  void RenderDetach() override;

  u16 GetMaterialFlags() const { return materialFlags; }
  Effect* GetEffect() const { return effect; }
  // The first pass of the pass table, null before the depot has built it.
  const PassInfo* GetPasses() const { return matLookup ? matLookup->passes : nullptr; }

  u64 originalMatID = 0;
  // The depot's link.
  struct DepotLink {
    DepotLink* prev = nullptr;
    DepotLink* next = nullptr;
    Material* owner = nullptr;
  } listNode;
  MaterialLookup* matLookup = nullptr;
  u8 skipDepthFirst = 1;
  LightGradient* gradientA = nullptr;
  LightGradient* gradientB = nullptr;
  u8 pad = 0;
  u16 materialFlags = 0;
  Effect* effect = nullptr;
  RenderMode* renderMode = nullptr;
  RenderMode2* rmode2 = nullptr;
  ParamData* paramData = nullptr;
  float depthBias = 0.0f;
};

}  // namespace Graphics
