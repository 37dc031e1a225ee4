// Effects: parameter look-up, standard techniques, features, geometry
// contexts, and effects refused at creation when an index names nothing.
#include "Engine/Graphics/Effect.h"

#include "Engine/Graphics/Shader.h"
#include "tests/Support/ShadingFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Graphics;
using TestSupport::EffectKit;
using TestSupport::ShaderKit;

TEST(EffectTest, ParametersAreFoundByExactNameAndTheWellKnownOnesByExposure) {
  ShaderKit shader;
  ASSERT_TRUE(shader.Create(1, 0));
  EffectKit kit({&shader.shader});
  kit.AddParam(EXPOSURE_MATERIAL, "lightMap", 12, 3).AddParam(EXPOSURE_MATERIAL, "specular", 4);
  kit.AddParam(EXPOSURE_GEOMETRY, "diffuseMap", 12, 3);
  kit.AddParam(EXPOSURE_RENDERABLE, "alphaMultiplier", 16).AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16);
  ASSERT_TRUE(kit.Create());
  const Effect& e = kit.effect;
  EXPECT_EQ(e.FindParam(EXPOSURE_MATERIAL, "specular"), 12);
  EXPECT_EQ(e.FindParam(EXPOSURE_MATERIAL, "Specular"), kNoParam);
  EXPECT_EQ(e.FindParam(EXPOSURE_MATERIAL, "specula"), kNoParam);
  EXPECT_EQ(e.FindParam(EXPOSURE_GEOMETRY, "specular"), kNoParam);
  EXPECT_EQ(e.colorMulHandle, 16);
  EXPECT_EQ(e.alphaMulHandle, 0);
  EXPECT_EQ(e.textureBlendFactorHandle, kNoParam);
  EXPECT_EQ(e.diffuseMapHandle, 0);
  EXPECT_EQ(e.diffuseMapExposure, EXPOSURE_GEOMETRY);
  EXPECT_EQ(e.lightMapHandle, 0);
  EXPECT_EQ(e.lightMapExposure, EXPOSURE_MATERIAL);
  EXPECT_EQ(e.GetParamDataSize(EXPOSURE_MATERIAL), 16);   // 16 bytes of data
  EXPECT_EQ(e.GetParamDataSize(EXPOSURE_RENDERABLE), 32);
}

// Techniques built by hand: "shadow_cast" uses shader 0 at one level of
// detail and shader 1 at the other; "wii" shader 1 at both; "shadow_receive"
// has two features; "decal_receive" draws only in the shadow-map stage.
TEST(EffectTest, AStandardTechniqueHasAShaderOnlyWhenItUsesOne) {
  ShaderKit s0, s1;
  ASSERT_TRUE(s0.Create(1, 0));
  ASSERT_TRUE(s1.Create(2, 0));
  Effect::ShaderRef refs[2];
  refs[0].shader = &s0.shader;
  refs[1].shader = &s1.shader;
  Effect::Pass p0{&refs[0]}, p1{&refs[1]};
  Effect::Feature f0{&p0, 1, 0}, f1{&p1, 1, 0}, two[2] = {{&p1, 1, 1}, {&p1, 1, 2}};
  Effect::LOD mixed[2] = {{&f0, 1}, {&f1, 1}}, same[2] = {{&f1, 1}, {&f1, 1}}, several[1] = {{two, 2}};
  Effect::LOD shadowOnly[1] = {{&f0, 1}};
  Effect::Technique techs[4];
  auto tech = [](Effect::Technique& t, const char* name, int lodMax, int stage, Effect::LOD* lods) {
    t.name = name;
    t.lodMax = lodMax;
    t.renderStageFlags = 1 << stage;
    t.stages[stage].lods = lods;
  };
  tech(techs[0], "shadow_cast", 1, Shader::RENDER_STAGE_COLOR, mixed);
  tech(techs[1], "wii", 1, Shader::RENDER_STAGE_COLOR, same);
  tech(techs[2], "shadow_receive", 0, Shader::RENDER_STAGE_COLOR, several);
  tech(techs[3], "decal_receive", 0, Shader::RENDER_STAGE_SHADOW_MAP, shadowOnly);
  const ParamFormatTable none[3] = {};
  Effect e;
  ASSERT_TRUE(e.Create(refs, 2, none, techs, 4, 0));
  EXPECT_EQ(e.standardTechIndices[STDTECH_SHADOW_CAST], 0);
  EXPECT_EQ(e.GetStandardTechniqueHandle(STDTECH_SHADOW_CAST), 255);
  EXPECT_EQ(e.GetStandardTechniqueHandle(STDTECH_WII), 1);
  EXPECT_EQ(e.GetStandardTechniqueHandle(STDTECH_SHADOW_RECEIVE), 255);
  // Only the shadow-map stage draws: found on the second look.
  EXPECT_EQ(e.GetStandardTechniqueHandle(STDTECH_DECAL_RECEIVE), 0);
  EXPECT_EQ(e.standardTechIndices[STDTECH_SSAO], -1);
  EXPECT_EQ(e.GetStandardTechniqueHandle(STDTECH_SSAO), 255);
  EXPECT_EQ(e.FindTechnique("wii"), 1);
  EXPECT_EQ(e.FindTechnique("Wii"), -1);
}

TEST(EffectTest, AFeatureMatchesTheLightsItsFlagsCover) {
  Effect::Feature f[3] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {nullptr, 0, 2}};
  Effect::LOD lod{f, 3};
  EXPECT_EQ(Effect::FindFeature(&lod, 0), &f[0]);
  EXPECT_EQ(Effect::FindFeature(&lod, 1), &f[1]);
  EXPECT_EQ(Effect::FindFeature(&lod, 2), &f[2]);
  EXPECT_EQ(Effect::FindFeature(&lod, 3), nullptr);  // no feature covers both
  EXPECT_EQ(Effect::FindFeature(&lod, 4), &f[0]);    // no feature knows 4
}

TEST(EffectTest, GeometryContextsFollowEachShadersSize) {
  ShaderKit a, b;
  ASSERT_TRUE(a.Create(1, 0));
  ASSERT_TRUE(b.Create(2, 0));
  a.shader.vertexStreamCount = 5;
  b.shader.vertexStreamCount = 2;
  int align = 0;
  EXPECT_EQ(a.shader.GetGeometrySize(align), 8);
  EXPECT_EQ(align, 4);
  EffectKit kit({&a.shader, &b.shader});
  ASSERT_TRUE(kit.Create());
  const int size = kit.effect.GetGeometryContextListSize(align);
  EXPECT_EQ(size, static_cast<int>(2 * sizeof(void*)) + 8 + 4);
  std::vector<u8> mem(static_cast<size_t>(size), 0xEE);
  const u8 streams[7] = {};
  void** list = kit.effect.CreateGeometryContextList(mem.data(), size, streams);
  EXPECT_EQ(static_cast<u8*>(list[0]), mem.data() + 2 * sizeof(void*));
  EXPECT_EQ(static_cast<u8*>(list[1]), mem.data() + 2 * sizeof(void*) + 8);
  EXPECT_EQ(*static_cast<u8*>(list[0]), 0);
  EXPECT_EQ(*static_cast<u8*>(list[1]), 0);
}

// A shader that reads no vertex stream has a context of no bytes: making it
// writes nothing, so the byte after the list (in a geometry's block, the
// first of the raw blob references that follow) stays as it was.
TEST(EffectTest, AShaderWithoutStreamsWritesNoContextByte) {
  ShaderKit a, b;
  ASSERT_TRUE(a.Create(1, 0));
  ASSERT_TRUE(b.Create(2, 0));
  a.shader.vertexStreamCount = 0;
  b.shader.vertexStreamCount = 0;
  EffectKit kit({&a.shader, &b.shader});
  ASSERT_TRUE(kit.Create());
  int align = 0;
  const int size = kit.effect.GetGeometryContextListSize(align);
  EXPECT_EQ(size, static_cast<int>(2 * sizeof(void*)));
  std::vector<u8> mem(static_cast<size_t>(size) + 1, 0xEE);
  void** list = kit.effect.CreateGeometryContextList(mem.data(), size, nullptr);
  EXPECT_EQ(static_cast<u8*>(list[1]), mem.data() + size);
  EXPECT_EQ(mem[static_cast<size_t>(size)], 0xEE) << "nothing written past the list";
}

TEST(EffectTest, IndicesThatNameNothingRefuseTheEffect) {
  TestSupport::ReportCapture reports;
  // A material setting naming parameter 1 of a reference that reads one.
  World::Wii_MaterialSettings roles = Tools::NoMaterialSettings();
  roles.diffuseMapParamIndex = 1;
  ShaderKit shader;
  ASSERT_TRUE(shader.Create(1, 0, roles));
  EffectKit settings({&shader.shader});
  settings.AddParam(EXPOSURE_MATERIAL, "diffuseMap", 12, 3);
  EXPECT_FALSE(settings.Create());
  EXPECT_TRUE(reports.Has("material setting past")) << reports.text();
  settings.AddParam(EXPOSURE_MATERIAL, "lightMap", 12, 3);
  EXPECT_TRUE(settings.Create());

  // A parameter index past its exposure's formats.
  ShaderKit plain;
  ASSERT_TRUE(plain.Create(2, 0));
  EffectKit index({&plain.shader});
  index.AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16);
  ASSERT_TRUE(index.Create());
  index.refs[0].paramIndices[EXPOSURE_RENDERABLE][0] = 1;
  Effect e;
  EXPECT_FALSE(e.Create(index.refs.data(), 1, index.tables, &index.tech, 1, 0));
  EXPECT_TRUE(reports.Has("parameter index past")) << reports.text();

  // A pass naming a reference of another effect.
  EffectKit other({&plain.shader});
  ASSERT_TRUE(other.Create());
  index.refs[0].paramIndices[EXPOSURE_RENDERABLE][0] = 0;
  index.passes[0].shaderRef = &other.refs[0];
  EXPECT_FALSE(e.Create(index.refs.data(), 1, index.tables, &index.tech, 1, 0));
  EXPECT_TRUE(reports.Has("no shader reference")) << reports.text();
  EXPECT_EQ(e.shaderList, nullptr);
}

// Each role of a shader's records reads the parameter it names as what the
// role binds: a texture role a sampler (its texture's address), a matrix
// role eight floats, a factor one. A role naming a parameter of another
// kind, or too small, refuses the effect with a report naming both.
TEST(EffectTest, ARoleNamingAParameterOfAnotherKindRefusesTheEffect) {
  using Role = u8 World::Wii_MaterialSettings::*;
  struct Case {
    const char* name;
    int exposure;
    Role role;
    u8 type;  // 0 words, 1 floats, 2 bytes, 3 sampler
    u16 size;
    const char* report;  // null: made
  };
  using S = World::Wii_MaterialSettings;
  const Case cases[] = {
      {"a diffuse map on a sampler", EXPOSURE_MATERIAL, &S::diffuseMapParamIndex, 3, 12, nullptr},
      {"a reflection map on floats", EXPOSURE_MATERIAL, &S::reflectionMapParamIndex, 1, 12,
       "the material record's reflection map role names parameter \"p\" (type 1, 12 bytes), not a sampler"},
      {"a blend map on floats", EXPOSURE_RENDERABLE, &S::blendMapParamIndex, 1, 16,
       "the renderable record's blend map role names parameter \"p\" (type 1, 16 bytes), not a sampler"},
      {"a geometry's diffuse map on bytes", EXPOSURE_GEOMETRY, &S::diffuseMapParamIndex, 2, 12,
       "the geometry record's diffuse map role names parameter \"p\" (type 2, 12 bytes), not a sampler"},
      {"a sampler too small for its texture", EXPOSURE_MATERIAL, &S::glowMapParamIndex, 3, 2,
       "glow map role names parameter \"p\" (type 3, 2 bytes)"},
      {"a uv matrix on eight floats", EXPOSURE_RENDERABLE, &S::uvSet1ParamIndex, 0, 32, nullptr},
      {"a uv matrix on four floats", EXPOSURE_RENDERABLE, &S::uvSet1ParamIndex, 0, 16,
       "the renderable record's uv set 1 matrix role names parameter \"p\" (type 0, 16 bytes), not values of enough"},
      {"a blend factor on a float", EXPOSURE_MATERIAL, &S::textureBlendFactorIndex, 1, 4, nullptr},
      {"a blend factor on a sampler", EXPOSURE_MATERIAL, &S::textureBlendFactorIndex, 3, 12,
       "texture blend factor role names parameter \"p\" (type 3, 12 bytes), not values"},
      {"a rim colour on one float", EXPOSURE_MATERIAL, &S::rimLightColorParamIndex, 1, 4, "rim light colour role"},
      {"a colour multiplier on anything", EXPOSURE_RENDERABLE, &S::colorMulParamIndex, 3, 12, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::ReportCapture reports;
    World::Wii_MaterialSettings roles = Tools::NoMaterialSettings(), none = Tools::NoMaterialSettings();
    roles.*c.role = 0;
    ShaderKit shader;
    ASSERT_TRUE(shader.Create(1, 0, c.exposure == EXPOSURE_MATERIAL ? roles : none, 0,
                              c.exposure == EXPOSURE_RENDERABLE ? roles : none, 0, 0,
                              c.exposure == EXPOSURE_GEOMETRY ? roles : none));
    EffectKit kit({&shader.shader});
    kit.AddParam(c.exposure, "p", c.size, c.type);
    if (!c.report) {
      EXPECT_TRUE(kit.Create()) << reports.text();
    } else {
      EXPECT_FALSE(kit.Create());
      EXPECT_EQ(kit.effect.shaderList, nullptr);
      EXPECT_TRUE(reports.Has("Effect: refused")) << reports.text();
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    }
  }
}

// Parameter slots of one exposure may lie side by side but not over a
// sampler's: a value written there would stand for the texture's address.
TEST(EffectTest, ASamplerSlotSharedWithAnotherParameterRefusesTheEffect) {
  TestSupport::ReportCapture reports;
  ShaderKit shader;
  ASSERT_TRUE(shader.Create(1, 0));
  EffectKit kit({&shader.shader});
  kit.AddParam(EXPOSURE_GEOMETRY, "map", 12, 3).AddParam(EXPOSURE_GEOMETRY, "value", 4);
  ASSERT_TRUE(kit.Create()) << "side by side";
  struct Case {
    u16 valueOffset;
    u16 mapSize;
    bool refused;
  };
  // The map at 0: a value at 12 is past it; at 8 inside it; at 8 inside it
  // too when the format says only 4 bytes, as a sampler takes 12.
  for (const Case& c : {Case{12, 12, false}, Case{8, 12, true}, Case{8, 4, true}, Case{0, 12, true}}) {
    SCOPED_TRACE(c.valueOffset);
    kit.formats[EXPOSURE_GEOMETRY][1].offset = c.valueOffset;
    kit.formats[EXPOSURE_GEOMETRY][0].size = c.mapSize;
    Effect e;
    EXPECT_EQ(e.Create(kit.refs.data(), 1, kit.tables, &kit.tech, 1, 0), !c.refused);
    EXPECT_EQ(reports.Has("slot shared"), c.refused) << reports.text();
    reports.text().clear();
  }
}


// The parameters read by name must hold what is read there, in every
// exposure they are looked up in: the diffuse and light maps (in all three,
// for the alpha multiplier and the quads' texture) and the reflection map
// (the renderable's) a sampler whole, since a value there would be taken for
// a texture's address; the renderable's multipliers and blend factor values
// of their full size. A parameter of such a name holding anything else
// refuses the effect; the same name in an exposure where it is not looked
// up is an ordinary parameter.
TEST(EffectTest, AParameterReadByNameHoldingAnotherKindRefusesTheEffect) {
  struct Param {
    int exposure;
    const char* name;
    u8 type;  // 0 words, 1 floats, 2 bytes, 3 sampler
    u16 size;
  };
  struct Case {
    const char* name;
    std::vector<Param> params;
    const char* report;  // null: made
  };
  const Case cases[] = {
      {"a diffuse map sampler", {{EXPOSURE_RENDERABLE, "diffuseMap", 3, 12}}, nullptr},
      {"a renderable's diffuse map of one float",
       {{EXPOSURE_RENDERABLE, "diffuseMap", 1, 4}},
       "the renderable exposure has parameter \"diffuseMap\" (type 1, 4 bytes), not a sampler"},
      {"a material's light map of words",
       {{EXPOSURE_MATERIAL, "lightMap", 0, 12}},
       "the material exposure has parameter \"lightMap\" (type 0, 12 bytes), not a sampler"},
      {"a geometry's light map of one float",
       {{EXPOSURE_GEOMETRY, "lightMap", 1, 4}},
       "the geometry exposure has parameter \"lightMap\" (type 1, 4 bytes), not a sampler"},
      {"a diffuse map sampler too small for its texture",
       {{EXPOSURE_GEOMETRY, "diffuseMap", 3, 4}},
       "\"diffuseMap\" (type 3, 4 bytes), not a sampler"},
      {"a material's diffuse map sampler and a renderable's of one float",
       {{EXPOSURE_MATERIAL, "diffuseMap", 3, 12}, {EXPOSURE_RENDERABLE, "diffuseMap", 1, 4}},
       "the renderable exposure has parameter \"diffuseMap\""},
      {"a renderable's reflection map of floats",
       {{EXPOSURE_RENDERABLE, "reflectionMap", 1, 12}},
       "\"reflectionMap\" (type 1, 12 bytes), not a sampler"},
      {"a material's reflection map of floats", {{EXPOSURE_MATERIAL, "reflectionMap", 1, 12}}, nullptr},
      {"a colour multiplier of one float",
       {{EXPOSURE_RENDERABLE, "colorMultiplier", 1, 4}},
       "\"colorMultiplier\" (type 1, 4 bytes), not values of enough bytes"},
      {"a colour multiplier sampler",
       {{EXPOSURE_RENDERABLE, "colorMultiplier", 3, 16}},
       "\"colorMultiplier\" (type 3, 16 bytes), not values"},
      {"an alpha multiplier of three floats",
       {{EXPOSURE_RENDERABLE, "alphaMultiplier", 1, 12}},
       "\"alphaMultiplier\" (type 1, 12 bytes), not values of enough bytes"},
      {"an alpha multiplier of four words", {{EXPOSURE_RENDERABLE, "alphaMultiplier", 0, 16}}, nullptr},
      {"a geometry's colour multiplier of one float", {{EXPOSURE_GEOMETRY, "colorMultiplier", 1, 4}}, nullptr},
      {"a blend factor sampler",
       {{EXPOSURE_RENDERABLE, "textureBlendFactor", 3, 12}},
       "\"textureBlendFactor\" (type 3, 12 bytes), not values"},
      {"a blend factor float", {{EXPOSURE_RENDERABLE, "textureBlendFactor", 1, 4}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::ReportCapture reports;
    ShaderKit shader;
    ASSERT_TRUE(shader.Create(1, 0));
    EffectKit kit({&shader.shader});
    for (const Param& p : c.params) kit.AddParam(p.exposure, p.name, p.size, p.type);
    if (!c.report) {
      EXPECT_TRUE(kit.Create()) << reports.text();
      continue;
    }
    EXPECT_FALSE(kit.Create());
    EXPECT_EQ(kit.effect.shaderList, nullptr);
    EXPECT_EQ(kit.effect.diffuseMapHandle, kNoParam);
    EXPECT_EQ(kit.effect.lightMapHandle, kNoParam);
    EXPECT_TRUE(reports.Has("Effect: refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
  }
}

}  // namespace
