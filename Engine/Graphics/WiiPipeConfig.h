// The pipe configuration: the pipe has no programmable shaders, so a
// shader's feature flags and the kinds of textures bound to it choose
// texture-coordinate generators from a fixed catalogue of generator kinds
// and colour-combiner (TEV) stages from a fixed catalogue of stage recipes.
// One configuration, s_curConfig, is current; the state-op tables rebuild it
// when the kind of a bound texture changes.
//
//   WiiPipeConfig& c = WiiPipeConfig::s_curConfig;
//   c.InitTexCoords(flags, uvMapping, envCount);
//   c.InitShader(flags, diffuseType, diffuseType1, envMaskType, lightMapCount, envCount);
//   c.ApplyTexCoords(); c.ApplyShader(); c.ApplyTevOrder();
//
// Flags are a shader record's 64-bit flag word: "low" its low 32 bits, "high"
// its high 32 bits.
#pragma once

#include "Platform/Types.h"

namespace Graphics {

// Texture roles: positions in texMapping.
enum WiiTexRole : u8 {
  TEXROLE_UV0 = 0,
  TEXROLE_UV1 = 1,
  TEXROLE_UV2 = 2,  // also the unit lookup
  TEXROLE_KIT_LOOKUP = 3,
  TEXROLE_LIGHTMAP_BUMP0 = 4,
  TEXROLE_LIGHTMAP_BUMP1 = 5,
  TEXROLE_ENV = 6,
  TEXROLE_ENV_BUMP0 = 7,
  TEXROLE_ENV_BUMP1 = 8,
  TEXROLE_ENV_PART0 = 9,
  TEXROLE_ENV_PART1 = 10,
  TEXROLE_PROJECTED = 11,
  TEXROLE_COUNT = 13,
};

// A generator kind: pipe generator type, source attribute, input matrix and
// post-transform (the pipe's matrix id in the low 7 bits, normalise in bit 7;
// 0 for none).
struct WiiPipeTexCoord {
  u8 typ, src, mtx, mtxpt;
  void Apply(u32 coord) const;
};

// A colour-combiner operation: add or subtract, bias, scale (low 7 bits,
// clamp in bit 7), output register (0 previous, 1 to 3 registers 0 to 2).
struct WiiPipeOp {
  u8 op, bias, scale, out;
};

// The alpha half of a stage: inputs, constant-alpha selection (255 none),
// operation index.
struct WiiPipeAlpha {
  u8 a, b, c, d, ksel, op, pad[2];
};

// A stage recipe: colour inputs, constant-colour selection (255 none),
// texture role and map (255 none), swap table, colour channel, operation and
// alpha recipe.
struct WiiPipeTevStage {
  u8 a, b, c, d, ksel, role, map, swap, chan, op, alpha, pad;
};

extern const WiiPipeTexCoord s_wiiPipeTexCoord[20];
extern const WiiPipeOp s_wiiPipeOp[11];
extern const WiiPipeAlpha s_wiiPipeAlpha[19];
extern const WiiPipeTevStage s_wiiPipeTevStage[122];

// Bump roles from the flags: both false unless low 0x800000 (bump mapping)
// is set; then an environment bump with low 0x4 and an environment count of
// 1, otherwise a light-map bump with low 0x100.
void WiiHasBump(bool& lightBump, bool& envBump, u32 flags, s8 envCount);

struct WiiPipeConfig {
  static constexpr int kMaxTexCoords = 8;
  static constexpr int kMaxTevStages = 16;

  void InitTexCoords(u64 flags, u8 uvMapping, s8 envCount);
  void InitShader(u64 flags, s8 diffuseType, s8 diffuseType1, s8 oldEnvMaskType, s8 oldLightMapCount, s8 envCount);
  void ApplyTexCoords() const;
  void ApplyShader() const;
  void ApplyTevOrder() const;
  // Undoes the bump set-up: no indirect stages, the three bump stages back
  // to direct texturing.
  void ResetIndirect();

  u8 texCoordCount = 0;
  u8 tevStageCount = 0;
  u8 lightChannelCount = 1;
  s8 bumpMapStage = -1;
  u8 texCoord[kMaxTexCoords] = {};
  u8 tevStage[kMaxTevStages] = {};
  u8 texMapping[TEXROLE_COUNT] = {};

  static WiiPipeConfig s_curConfig;

 private:
  u8 AddTexCoord(u8 kind);
  void AddStage(int recipe);
};

}  // namespace Graphics
