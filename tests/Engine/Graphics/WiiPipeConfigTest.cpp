// The pipe configuration: feature flags and bound texture kinds choose the
// texture-coordinate generators and colour-combiner stages, and the choice
// reaches the graphics stand-in as set.
#include "Engine/Graphics/WiiPipeConfig.h"

#include "Platform/GX/GXHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Graphics::WiiPipeConfig;

// One row of the table test: the first fields are the arguments for InitTexCoords and InitShader,
// the rest is what the configuration must hold afterwards. Rows are filled by position, so a field
// added or moved here shifts the values in every row.
struct Case {
  const char* what;
  // The two halves of the 64-bit feature flags, joined in the test loop.
  u32 low, high;
  // In the crossed-roles row 0x27 is 00 10 01 11 in bit pairs: the lowest pair, 3, matches the
  // three generators, and the next pairs, 1, 2 and 0, match the generators expected for roles 0, 1
  // and 2.
  u8 uvMapping;
  s8 diffuseType, diffuseType1, envMaskType, lightMapCount, envCount;
  std::vector<u8> kinds;               // generator kinds in order
  // Only the roles listed are compared; an empty list checks nothing about the role mapping.
  std::vector<std::pair<int, u8>> roles;  // role -> generator
  std::vector<u8> stages;              // recipes in order
  u8 channels;
  // Position in the stage list where the bump begins, or -1 for none. The bump row expects 1,
  // where recipe 85 stands.
  s8 bumpStage;
};

// Copies only the entries within the count, so leftovers past it cannot affect a comparison, while
// a wrong count shows up as a different length.
std::vector<u8> Stages(const WiiPipeConfig& c) { return std::vector<u8>(c.tevStage, c.tevStage + c.tevStageCount); }
std::vector<u8> Kinds(const WiiPipeConfig& c) { return std::vector<u8>(c.texCoord, c.texCoord + c.texCoordCount); }

TEST(WiiPipeConfigTest, FlagsAndTextureKindsChooseGeneratorsAndStages) {
  const Case cases[] = {
      {"no uv, no features: one pass-through stage", 0, 0, 0, 0, 0, 0, 0, 0, {}, {}, {0}, 1, -1},
      {"three uv sets, roles crossed", 0, 0, 0x27, 0, 0, 0, 0, 0, {0, 1, 2}, {{0, 1}, {1, 2}, {2, 0}}, {0}, 1, -1},
      {"uv-set matrices replace the plain uv kinds", 0x2000 | 0x4000, 0, 0x03, 0, 0, 0, 0, 0, {13, 14, 2},
       {{0, 0}}, {0}, 1, -1},
      {"unit lookup on role 2", 0x8000, 0, 0, 0, 0, 0, 0, 0, {2}, {{2, 0}}, {0, 87}, 1, -1},
      {"lit, light map, plain diffuse", 0x3, 0, 0x01, 0, 0, 0, 1, 0, {0}, {}, {25, 39}, 1, -1},
      {"lit, light map, two-part diffuse with alpha", 0x3, 0, 0x01, 1, 0, 0, 1, 0, {0}, {}, {25, 37, 40}, 1, -1},
      {"lit, light map and kit, two channels", 0x103, 0, 0x01, 0, 0, 0, 2, 0, {0, 3}, {{3, 1}}, {29, 30, 39, 33}, 2,
       -1},
      {"environment with a bump", 0x800005, 0, 0x01, 0, 0, 0, 0, 1, {0, 7, 8, 6}, {{7, 1}, {8, 2}, {6, 3}},
       {4, 85, 86, 77}, 1, 1},
      {"two-part environment", 0x5, 0, 0x01, 0, 0, 0, 0, 2, {0, 9, 10}, {{9, 1}, {10, 2}}, {4, 89, 90}, 2, -1},
      {"specular", 0x8000001, 0, 0x01, 0, 0, 0, 0, 0, {0}, {}, {4, 112}, 2, -1},
      {"no depth-first fallback: the lit group's second stage", 0x100001, 0, 0x01, 0, 0, 0, 0, 0, {0}, {},
       {6, 20, 88}, 1, -1},
      {"screen space with a light map", 0x400002, 0, 0x01, 0, 0, 0, 0, 0, {0}, {}, {110, 111}, 1, -1},
      {"screen space, lit, third diffuse kind", 0x400001, 0, 0x01, 3, 0, 0, 0, 0, {0}, {}, {97}, 1, -1},
      {"shadow set-up of the high word", 0x1, 0x40, 0x01, 0, 0, 0, 0, 0, {0}, {}, {0}, 1, -1},
      {"projected role and composite kinds", 0, 0x100 | 0x4 | 0x20, 0, 0, 0, 0, 0, 0, {11, 16, 19}, {{11, 0}}, {0}, 1,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object per row keeps one row's choice from carrying over into the next.
    WiiPipeConfig config;
    // The widening comes before the shift because shifting a 32-bit value by 32 is undefined; a
    // high word of 0x40 becomes 0x4000000000.
    const u64 flags = (static_cast<u64>(c.high) << 32) | c.low;
    // Both calls must get the same flags and envCount, since the generators and the stages are
    // checked as one configuration.
    config.InitTexCoords(flags, c.uvMapping, c.envCount);
    config.InitShader(flags, c.diffuseType, c.diffuseType1, c.envMaskType, c.lightMapCount, c.envCount);
    EXPECT_EQ(Kinds(config), c.kinds);
    for (const auto& [role, generator] : c.roles) EXPECT_EQ(config.texMapping[role], generator) << "role " << role;
    EXPECT_EQ(Stages(config), c.stages);
    EXPECT_EQ(config.lightChannelCount, c.channels);
    EXPECT_EQ(config.bumpMapStage, c.bumpStage);
  }
}

TEST(WiiPipeConfigTest, TheConfigurationReachesThePipeAsChosen) {
  // The graphics state is shared by the whole program, so it is cleared before anything is
  // configured.
  Platform::GX::Reset();
  WiiPipeConfig config;
  // The same arguments as the table's bump row, which explains the four generators and four stages
  // expected below.
  const u64 flags = 0x800005;  // lit environment map with a bump
  config.InitTexCoords(flags, 0x01, 1);
  config.InitShader(flags, 0, 0, 0, 0, 1);
  config.ApplyTexCoords();
  config.ApplyShader();
  config.ApplyTevOrder();
  // A copy of the state, so the checks on it are unaffected by the second configuration further
  // down.
  const Platform::GX::State s = Platform::GX::GetState();
  ASSERT_EQ(s.numTexGens, 4u);
  // Generator 1: binormals through texture matrix 0, normalised, then the
  // environment bump's post-transform.
  EXPECT_EQ(s.texGen[1].func, static_cast<u32>(GX_TG_MTX3x4));
  EXPECT_EQ(s.texGen[1].src, static_cast<u32>(GX_TG_BINRM));
  EXPECT_EQ(s.texGen[1].mtx, static_cast<u32>(GX_TEXMTX0));
  EXPECT_TRUE(s.texGen[1].normalize);
  EXPECT_EQ(s.texGen[1].postMtx, static_cast<u32>(GX_PTTEXMTX8));
  // Generator 0: plain uv 0.
  EXPECT_EQ(s.texGen[0].src, static_cast<u32>(GX_TG_TEX0));
  EXPECT_EQ(s.texGen[0].postMtx, static_cast<u32>(GX_PTIDENTITY));
  ASSERT_EQ(s.numTevStages, 4u);
  EXPECT_EQ(s.numChans, 1u);
  // Stage 0: the diffuse texture times the rasterised colour.
  const Platform::GX::TevStage& t0 = s.tev[0];
  // A stage computes d + (1 - c) * a + c * b from inputs 0 to 3, so zero in a leaves texture times
  // raster colour, plus d.
  EXPECT_EQ(t0.colorIn[0], static_cast<u32>(GX_CC_ZERO));
  EXPECT_EQ(t0.colorIn[1], static_cast<u32>(GX_CC_TEXC));
  EXPECT_EQ(t0.colorIn[2], static_cast<u32>(GX_CC_RASC));
  EXPECT_EQ(t0.alphaIn[1], static_cast<u32>(GX_CA_TEXA));
  EXPECT_EQ(t0.colorOut, static_cast<u32>(GX_TEVPREV));
  EXPECT_TRUE(t0.colorClamp);
  EXPECT_EQ(t0.coord, 0u);
  EXPECT_EQ(t0.map, static_cast<u32>(GX_TEXMAP0));
  EXPECT_EQ(t0.color, static_cast<u32>(GX_COLOR0A0));
  // Stage 3: the environment map on its own generator, added to the previous.
  EXPECT_EQ(s.tev[3].coord, 3u);
  EXPECT_EQ(s.tev[3].map, static_cast<u32>(GX_TEXMAP4));
  // Input 3 is the d term, which is added unscaled; this is what keeps the earlier stages' result.
  EXPECT_EQ(s.tev[3].colorIn[3], static_cast<u32>(GX_CC_CPREV));
  // The bump: one indirect stage over uv 0 on map 5 and three stages from 1.
  EXPECT_EQ(s.numIndStages, 1u);
  EXPECT_EQ(s.indOrder[0].map, static_cast<u32>(GX_TEXMAP5));
  EXPECT_FLOAT_EQ(s.indMtx[0].m[0][0], 0.5f);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(s.tev[i].direct) << i;
    EXPECT_EQ(s.tev[i].indBumpST, static_cast<u32>(i)) << i;
  }
  // The bump starts at stage 1, so the diffuse stage must stay free of indirect lookups.
  EXPECT_TRUE(s.tev[0].direct);

  // A configuration without a bump takes the three indirect stages back.
  config.InitTexCoords(0x1, 0x01, 0);
  config.InitShader(0x1, 0, 0, 0, 0, 0);
  // The state is read with no Apply call in between, so the indirect stages have to be released
  // during the Init calls. The same object is reused on purpose: it is the one that held a bump at
  // stage 1.
  const Platform::GX::State after = Platform::GX::GetState();
  EXPECT_EQ(after.numIndStages, 0u);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(after.tev[i].direct) << i;
  EXPECT_EQ(config.bumpMapStage, -1);
}

TEST(WiiPipeConfigTest, StageRecipesReferToTheirTables) {
  // Walks all 122 recipes, because an index out of range in one would otherwise surface only when
  // a configuration happened to choose it.
  for (int r = 0; r < 122; ++r) {
    const Graphics::WiiPipeTevStage& st = Graphics::s_wiiPipeTevStage[r];
    EXPECT_LT(st.op, 11) << r;
    EXPECT_LT(st.alpha, 19) << r;
    EXPECT_LT(st.role, Graphics::TEXROLE_COUNT) << r;
    // 255 is GX_TEXMAP_NULL, a stage without a texture; other values must name one of the eight
    // map slots.
    EXPECT_TRUE(st.map == 255 || st.map < 8) << r;
    EXPECT_TRUE(st.chan == GX_COLOR0A0 || st.chan == GX_COLOR1A1) << r;
  }
  // Recipe 22 adds the light-kit lookup scaled by constant colour 0 into register 1.
  const Graphics::WiiPipeTevStage& kit = Graphics::s_wiiPipeTevStage[22];
  EXPECT_EQ(kit.role, Graphics::TEXROLE_KIT_LOOKUP);
  EXPECT_EQ(kit.map, GX_TEXMAP7);
  EXPECT_EQ(kit.ksel, 12);
  // The output register belongs to the operation, not the recipe, so it is looked up through op,
  // whose range the loop above checks.
  EXPECT_EQ(Graphics::s_wiiPipeOp[kit.op].out, GX_TEVREG1);
}

}  // namespace
