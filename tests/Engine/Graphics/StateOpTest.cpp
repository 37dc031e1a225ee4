// State-op tables and the generic shader: tables are checked before use,
// material settings bind parameters to texture maps and colours, the pipe
// state changes the configuration only when a texture's kind changes, and a
// run of renderables applies each material and geometry once.
#include "Engine/Graphics/StateOp.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/PipeCache.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/Viewport.h"
#include "Platform/GX/GXHost.h"
#include "Platform/MTX/MTX.h"
#include "tests/Support/ShadingFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tools/StateOpWriter.h"
#include "tools/TextureWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;
using TestSupport::ReportCapture;

int Count(CallId id) { return Platform::GX::CountCalls(Platform::GX::CurrentFrame(), id); }

class StateOpTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    Platform::GX::Reset();
    RenderState::Startup();
    StateOpTable::wiiPipeState.Init();
    Platform::GX::Reset();
  }
  void TearDown() override { StateOpTable::wiiPipeState.Shutdown(); }
};

TEST_F(StateOpTest, MalformedTablesAreRefused) {
  const std::vector<u8> shader = Tools::StateOpTableWriter().Shader(0x1, 0, 1, 1, 1).Bytes();
  const std::vector<u8> withOthers =
      Tools::StateOpTableWriter().Shader(0x1, 0, 1, 1, 1).Record(STATEOP_FOG_PARAMS, std::vector<u8>(8)).Bytes();
  std::vector<u8> tooShort = Tools::StateOpTableWriter().Record(STATEOP_WII_SHADER, std::vector<u8>(4)).Bytes();
  std::vector<u8> zeroSize = withOthers;
  Platform::StoreBE<u16>(zeroSize.data() + 26, 0);
  std::vector<u8> tinySize = withOthers;
  Platform::StoreBE<u16>(tinySize.data() + 26, 3);
  std::vector<u8> pastEnd = withOthers;
  Platform::StoreBE<u16>(pastEnd.data() + 26, 13);
  const struct Case {
    const char* what;
    const std::vector<u8>* bytes;
    int size;
    StateOpTypeEnum type;
    const char* problem;  // null: sound
  } cases[] = {
      {"the console record alone", &shader, static_cast<int>(shader.size()), STATEOP_WII_SHADER, nullptr},
      {"other records carried behind", &withOthers, static_cast<int>(withOthers.size()), STATEOP_WII_SHADER, nullptr},
      {"an empty table", &shader, 0, STATEOP_WII_MATERIAL, nullptr},
      {"a negative size", &shader, -4, STATEOP_WII_SHADER, "negative"},
      {"cut inside the console record", &shader, 20, STATEOP_WII_SHADER, "past the table's end"},
      {"cut inside a header", &withOthers, 26, STATEOP_WII_SHADER, "header past"},
      {"a record of size 0", &zeroSize, static_cast<int>(zeroSize.size()), STATEOP_WII_SHADER, "shorter than its header"},
      {"a record of size 3", &tinySize, static_cast<int>(tinySize.size()), STATEOP_WII_SHADER, "shorter than its header"},
      {"a record past the end", &pastEnd, static_cast<int>(pastEnd.size()), STATEOP_WII_SHADER, "past the table's end"},
      {"another table's console record", &shader, static_cast<int>(shader.size()), STATEOP_WII_MATERIAL,
       "does not start"},
      {"a console record shorter than its fields", &tooShort, static_cast<int>(tooShort.size()), STATEOP_WII_SHADER,
       "shorter than its fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* problem = StateOpTable::Check(c.bytes->data(), c.size, c.type);
    if (!c.problem) {
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      ASSERT_NE(problem, nullptr);
      EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST_F(StateOpTest, AShaderWithAMalformedTableIsRefused) {
  TestSupport::ShaderKit kit;
  ASSERT_TRUE(kit.Create(7, WIIFLAG_LIT));
  EXPECT_EQ(kit.shader.vertexStreamCount, 1);
  EXPECT_EQ(kit.shader.GetType(), Node::T_GenericShader);

  GenericShader other;
  ReportCapture reports;
  std::vector<u8> bad = kit.rendOps;
  Platform::StoreBE<u16>(bad.data() + 2, 50);  // longer than the table
  EXPECT_FALSE(other.Create(8, 0, kit.shaderOps.data(), static_cast<int>(kit.shaderOps.size()), nullptr, 0, nullptr,
                            0, bad.data(), static_cast<int>(bad.size()), nullptr, 0, nullptr, 0));
  EXPECT_TRUE(reports.Has("renderable ops")) << reports.text();
  EXPECT_FALSE(other.Create(9, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(reports.Has("no shader record")) << reports.text();
  EXPECT_EQ(other.shaderOps.states, nullptr);
}

// Channels given an offset of -1 keep the record's fill bytes.
TEST(GeometryStateOpRecord, AbsentChannelsKeepTheirFillBytes) {
  const World::Wii_GeometryStateOp r(24, 0, GX_F32, 0, -1, GX_F32, 12, GX_RGBA8, 16, GX_F32, 0, -1, GX_F32, 0);
  EXPECT_EQ(r.header.type, STATEOP_WII_GEOMETRY);
  EXPECT_EQ(r.header.size, sizeof r);
  const struct {
    const char* name;
    const ChannelInfo& c;
    int offset, components;
  } present[] = {{"position", r.pos, 0, GX_POS_XYZ}, {"colour", r.color, 12, GX_CLR_RGBA}, {"uv0", r.uv[0], 16, GX_TEX_ST}};
  for (const auto& p : present) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.c.voffset, p.offset);
    EXPECT_EQ(p.c.vstride, 24);
    EXPECT_EQ(p.c.vindex, 0);
    EXPECT_EQ(p.c.vcmp, p.components);
    EXPECT_EQ(p.c.ifmt, GX_INDEX16);
  }
  for (const ChannelInfo* absent : {&r.norm, &r.uv[1], &r.uv[2]}) {
    const u8* b = reinterpret_cast<const u8*>(absent);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  }
  EXPECT_EQ(r.mat.diffuseMapParamIndex, 0xFF);
  EXPECT_EQ(r.posMtx, 0);
  EXPECT_EQ(r.texMtxCount, 0);
}

TEST_F(StateOpTest, MutableInitResetsTheCachesOfItsRecords) {
  std::vector<u8> bytes = Tools::StateOpTableWriter()
                              .Shader(0, 0, 1, 1, 0)
                              .Record(STATEOP_LIGHT_FAST, std::vector<u8>(8, 0x11))
                              .Record(STATEOP_PRJ_DECAL, std::vector<u8>(8, 0x22))
                              .Record(STATEOP_USER_FLOAT4, std::vector<u8>(16, 0x33))
                              .Bytes();
  StateOpTable t;
  t.Create(bytes.data(), static_cast<int>(bytes.size()));
  t.MutableInit();
  const u8* fast = bytes.data() + 24;
  EXPECT_EQ(Platform::LoadBE<s32>(fast + 8), -1);
  EXPECT_EQ(Platform::LoadBE<u32>(fast + 4), 0x11111111u);
  const u8* decal = fast + 12;
  EXPECT_EQ(Platform::LoadBE<u16>(decal + 10), 0xFFFF);
  EXPECT_EQ(decal[4], 0x22);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(decal[12 + 4 + i], 0x33);
}

// Texture parameters: wrapped texture objects told apart by their images,
// and a file texture of two sub-textures.
struct TextureSet {
  TextureSet() {
    for (int i = 0; i < 4; ++i) {
      GXInitTexObj(&objs[i], &texels[i * 32], 8, 4, GX_TF_I8, GX_REPEAT, GX_REPEAT, GX_FALSE);
      wrapped[i].Create(&objs[i]);
    }
    Tools::TextureFile f;
    std::vector<u8> rgba(8 * 8 * 4, 0x80);
    f.images.push_back(Tools::TextureImage::FromRgba(GX_TF_RGB565, 8, 8, rgba));
    f.images.push_back(Tools::TextureImage::FromRgba(GX_TF_I8, 8, 8, rgba));
    const std::vector<u8> bytes = Tools::WriteTextureFile(f);
    file = std::make_unique<TestSupport::Aligned32>(bytes.size());
    std::memcpy(file->data, bytes.data(), bytes.size());
    pair.SetImageFromFileInMemory(file->data, static_cast<int>(bytes.size()), false);
  }
  u32 Image(int i) const { return objs[i].image; }
  alignas(32) u8 texels[4 * 32] = {};
  GXTexObj objs[4];
  Texture wrapped[4];
  std::unique_ptr<TestSupport::Aligned32> file;
  Texture pair;
};

// Records follow each other at whatever offsets their sizes give, so a
// record after one of odd size has its header on an odd byte; it is read
// there, and MutableInit resets its cache there. The table itself holds the
// console record in place and must start on a word boundary.
TEST_F(StateOpTest, RecordsAfterOneOfOddSizeAreReadWhereTheyLie) {
  const std::vector<u8> table = Tools::StateOpTableWriter()
                                    .Shader(0, 0, 1, 1, 0)
                                    .Record(STATEOP_USER_BOOL, std::vector<u8>(1, 0x44))
                                    .Record(STATEOP_LIGHT_FAST, std::vector<u8>(8, 0x11))
                                    .Bytes();
  ASSERT_EQ(table.size(), 24u + 5u + 12u);
  std::vector<u32> words((table.size() + 2 + 3) / 4 + 1, 0);  // word-aligned room for a shifted copy
  u8* at = reinterpret_cast<u8*>(words.data());
  std::memcpy(at, table.data(), table.size());
  EXPECT_EQ(StateOpTable::Check(at, static_cast<int>(table.size()), STATEOP_WII_SHADER), nullptr);
  StateOpTable t;
  t.Create(at, static_cast<int>(table.size()));
  t.MutableInit();
  EXPECT_EQ(Platform::LoadBE<s32>(at + 29 + 8), -1);
  EXPECT_EQ(at[28], 0x44);
  std::memmove(at + 2, at, table.size());
  const char* problem = StateOpTable::Check(at + 2, static_cast<int>(table.size()), STATEOP_WII_SHADER);
  ASSERT_NE(problem, nullptr);
  EXPECT_NE(std::string(problem).find("not on a 4-byte boundary"), std::string::npos) << problem;
}

// A sampler's offset in a parameter block comes from loaded formats and may
// lie on any byte: it is written, read and bound from there.
TEST_F(StateOpTest, SamplersAtOffsetsOffAWordAreReadWhereTheyLie) {
  auto set = std::make_unique<TextureSet>();
  std::vector<u32> words(16, 0);
  auto* block = reinterpret_cast<ParamData*>(words.data());
  const u16 offsets[] = {1, 14};
  SamplerContext context;
  context.wad = 0x1C2, context.mipmaplodbias = -0.5f;
  block->Set<Sampler>(1, Sampler{&set->wrapped[0], context});
  block->Set<Sampler>(14, Sampler{&set->wrapped[1], {}});
  const Sampler back = block->Get<Sampler>(1);
  EXPECT_EQ(back.texture, &set->wrapped[0]);
  EXPECT_EQ(back.context.wad, 0x1C2u);
  EXPECT_EQ(back.context.mipmaplodbias, -0.5f);
  EXPECT_EQ(block->Get<Sampler>(14).texture, &set->wrapped[1]);
  World::Wii_MaterialSettings mat = Tools::NoMaterialSettings();
  mat.diffuseMapParamIndex = 0;
  mat.glowMapParamIndex = 1;
  StateOpTable::wiiPipeState.ApplyShader(0, 0, 0);
  StateOpTable::ApplyMaterialOverrides(mat, block, offsets, 2);
  const Platform::GX::State s = Platform::GX::GetState();
  EXPECT_EQ(s.texMap[0].image, set->Image(0));
  EXPECT_EQ(s.texMap[6].image, set->Image(1));
}

TEST_F(StateOpTest, MaterialSettingsBindTheirParametersAndLaterRolesWin) {
  auto set = std::make_unique<TextureSet>();
  // Block: samplers at 0, 12, 24, 36, a float at 48.
  std::vector<u8> bytes(64, 0);
  auto* block = reinterpret_cast<ParamData*>(bytes.data());
  const u16 offsets[] = {0, 12, 24, 36, 48};
  block->Set<Sampler>(0, Sampler{&set->pair, {}});
  block->Set<Sampler>(12, Sampler{&set->wrapped[0], {}});
  block->Set<Sampler>(24, Sampler{&set->wrapped[1], {}});
  block->Set<Sampler>(36, Sampler{&set->wrapped[2], {}});
  block->Set<float>(48, 3.5f);
  World::Wii_MaterialSettings mat = Tools::NoMaterialSettings();
  mat.diffuseMapParamIndex = 0;
  mat.glowMapParamIndex = 1;
  mat.blendMapParamIndex = 2;    // the same map as the glow map: it wins
  mat.envMapScaleParamIndex = 4;
  mat.lightMapParamIndex = 5;    // past the reference's parameters: unbound
  StateOpTable::wiiPipeState.ApplyShader(0, 0, 0);
  StateOpTable::ApplyMaterialOverrides(mat, block, offsets, 5);
  const Platform::GX::State s = Platform::GX::GetState();
  // Two sub-textures fill maps 0 and 1.
  EXPECT_EQ(s.texMap[0].image, set->pair.tex[0].image);
  EXPECT_EQ(s.texMap[1].image, set->pair.tex[1].image);
  EXPECT_EQ(s.texMap[6].image, set->Image(1));
  EXPECT_FALSE(s.texMap[2].loaded);
  EXPECT_FALSE(s.texMap[3].loaded);
  EXPECT_FLOAT_EQ(StateOpTable::wiiPipeState.EMS, 3.5f);
  EXPECT_EQ(Count(CallId::GXLoadTexObj), 4);
}

TEST_F(StateOpTest, UvSetMatricesGoToTheirPostTransformSlots) {
  std::vector<u8> bytes(32, 0);
  auto* block = reinterpret_cast<ParamData*>(bytes.data());
  const float m[8] = {2, 0, 0, 0.25f, 0, 3, 0, 0.5f};
  for (int i = 0; i < 8; ++i) block->Set<float>(static_cast<u16>(4 * i), m[i]);
  const u16 offsets[] = {0};
  World::Wii_MaterialSettings mat = Tools::NoMaterialSettings();
  mat.uvSet2ParamIndex = 0;
  StateOpTable::ApplyMaterialOverrides(mat, block, offsets, 1);
  const Platform::GX::State s = Platform::GX::GetState();
  EXPECT_FLOAT_EQ(s.postTexMtx[1][0][0], 2.0f);
  EXPECT_FLOAT_EQ(s.postTexMtx[1][0][3], 0.25f);
  EXPECT_FLOAT_EQ(s.postTexMtx[1][1][1], 3.0f);
  EXPECT_FLOAT_EQ(s.postTexMtx[1][2][3], 1.0f);
  EXPECT_FLOAT_EQ(s.postTexMtx[1][2][2], 0.0f);
}

// Every role is honoured wherever it lies among the settings, alone, when
// it names the list's last parameter; one past the list binds nothing.
TEST_F(StateOpTest, EachRoleAloneNamingTheListsLastParameterIsApplied) {
  // Parameter 2 (the last of three) at byte 32: eight floats, as a texture
  // matrix, a colour or a single value reads them.
  std::vector<u8> bytes(64, 0);
  auto* block = reinterpret_cast<ParamData*>(bytes.data());
  const float values[8] = {0.75f, 0.5f, 0.25f, 0.125f, 0.0f, 2.0f, 0.0f, 0.5f};
  for (int i = 0; i < 8; ++i) block->Set<float>(static_cast<u16>(32 + 4 * i), values[i]);
  const u16 offsets[] = {0, 16, 32};
  StateOpTable::WiiPipeState& pipe = StateOpTable::wiiPipeState;
  const u8* const at = bytes.data() + 32;
  struct Case {
    const char* role;
    u8 World::Wii_MaterialSettings::*index;
    std::function<bool()> applied;
  };
  auto postMatrix = [](int slot) {
    return [slot] { return Platform::GX::GetState().postTexMtx[slot][1][1] == 2.0f; };
  };
  const Case cases[] = {
      {"environment-map scale", &World::Wii_MaterialSettings::envMapScaleParamIndex,
       [&] { return pipe.EMS == 0.75f; }},
      {"first uv set", &World::Wii_MaterialSettings::uvSet1ParamIndex, postMatrix(0)},
      {"second uv set", &World::Wii_MaterialSettings::uvSet2ParamIndex, postMatrix(1)},
      {"ambient scale", &World::Wii_MaterialSettings::ambientScaleParamIndex,
       [&] { return pipe.AMB.x == 0.75f && pipe.AMB.z == 0.25f; }},
      {"texture blend", &World::Wii_MaterialSettings::textureBlendFactorIndex, [&] { return pipe.TBF == 0.75f; }},
      {"rim light", &World::Wii_MaterialSettings::rimLightColorParamIndex, [&] { return pipe.rimLightColor == at; }},
      {"sweat diffuse", &World::Wii_MaterialSettings::sweatDiffuseFactorParamIndex,
       [&] { return pipe.sweatDiffuseFactor == at; }},
      {"sweat", &World::Wii_MaterialSettings::sweatParamsParamIndex, [&] { return pipe.sweatParams == at; }},
      {"reflection blend", &World::Wii_MaterialSettings::reflectionBlendFactorParamIndex,
       [&] { return pipe.RBF == 0.75f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    for (const u8 index : {u8{2}, u8{3}}) {
      Platform::GX::Reset();
      pipe.ApplyShader(0, 0, 0);
      World::Wii_MaterialSettings mat = Tools::NoMaterialSettings();
      mat.*c.index = index;
      StateOpTable::ApplyMaterialOverrides(mat, block, offsets, 3);
      EXPECT_EQ(c.applied(), index == 2) << "index " << int(index);
    }
  }
  // The composite maps' matrices, the last roles of all.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("composite matrix " + std::to_string(i));
    Platform::GX::Reset();
    World::Wii_MaterialSettings mat = Tools::NoMaterialSettings();
    mat.compositeUVMatrixIndex[i] = 2;
    StateOpTable::ApplyMaterialOverrides(mat, block, offsets, 3);
    EXPECT_TRUE(postMatrix(6 + i)());
  }
}

TEST_F(StateOpTest, TheConfigurationIsRebuiltOnlyWhenATexturesKindChanges) {
  auto set = std::make_unique<TextureSet>();
  StateOpTable::WiiPipeState& pipe = StateOpTable::wiiPipeState;
  pipe.ApplyShader(WIIFLAG_LIT, 1, 0);
  pipe.configDirty = 0;
  pipe.UpdateDiffuse(&set->wrapped[0]);  // type 0 after "unknown"
  EXPECT_EQ(pipe.configDirty, 1);
  pipe.configDirty = 0;
  pipe.UpdateDiffuse(&set->wrapped[1]);  // the same type again
  EXPECT_EQ(pipe.configDirty, 0);
  pipe.UpdateLightMap(&set->pair);  // two sub-textures
  EXPECT_EQ(pipe.oldLightMapCount, 2);
  EXPECT_EQ(pipe.configDirty, 1);
  pipe.configDirty = 0;
  pipe.UpdateEnv(&set->pair);  // not an environment texture: counts 1
  EXPECT_EQ(pipe.oldEnvCount, 1);
  EXPECT_EQ(pipe.configDirty, 1);
}

// Geometries of one unlit shader's material.
class GeometryLayoutTest : public StateOpTest {
 protected:
  void SetUp() override {
    StateOpTest::SetUp();
    ASSERT_TRUE(shader.Create(1, 0));
    ASSERT_TRUE(effect.Create());
    materialKit = std::make_unique<TestSupport::MaterialKit>(effect.effect);
  }
  TestSupport::ShaderKit shader;
  TestSupport::EffectKit effect{{&shader.shader}};
  std::unique_ptr<TestSupport::MaterialKit> materialKit;
  Material& Mat() { return materialKit->material; }
};

// The pipe is sent only what changes: a geometry drawn twice loads its
// layout once, and another of the same vertex format moves only its array.
TEST_F(GeometryLayoutTest, AGeometryDrawnTwiceLoadsItsVertexFormatOnce) {
  TestSupport::MeshKit a(effect.effect, Mat()), b(effect.effect, Mat());
  StateOpTable::WiiPipeState& pipe = StateOpTable::wiiPipeState;
  pipe.ApplyShader(0, 0, 0);
  pipe.UpdateGeom(&a.geometry);
  pipe.UpdateGeom(&a.geometry);
  EXPECT_EQ(Count(CallId::GXSetVtxAttrFmt), 1);
  EXPECT_EQ(Count(CallId::GXSetVtxDesc), 1);
  EXPECT_EQ(Count(CallId::GXSetArray), 1);
  pipe.UpdateGeom(&b.geometry);
  EXPECT_EQ(Count(CallId::GXSetVtxAttrFmt), 1);
  EXPECT_EQ(Count(CallId::GXSetVtxDesc), 1);
  EXPECT_EQ(Count(CallId::GXSetArray), 2);
  EXPECT_EQ(Count(CallId::GXInvalidateVtxCache), 2) << "the vertex cache is invalidated when the array moves";
  const Platform::GX::State s = Platform::GX::GetState();
  EXPECT_EQ(s.vtxDesc[GX_VA_POS], static_cast<u32>(GX_INDEX16));
  EXPECT_EQ(s.vtxDesc[GX_VA_NRM], static_cast<u32>(GX_NONE));
  EXPECT_EQ(s.arrayBase[GX_VA_POS], Platform::AddressToWord(b.vertices.data));
  EXPECT_EQ(s.arrayStride[GX_VA_POS], 12u);
  EXPECT_EQ(s.vtxAttr[GX_VTXFMT0][GX_VA_POS].type, static_cast<u32>(GX_F32));
  // A new run takes nothing the pipe holds for granted.
  pipe.ApplyShader(0, 0, 0);
  pipe.UpdateGeom(&b.geometry);
  EXPECT_EQ(Count(CallId::GXSetVtxAttrFmt), 2);
  EXPECT_EQ(Count(CallId::GXSetArray), 3);
}

// Whatever geometries came before, the pipe's vertex layout after a
// geometry is the one that geometry alone gives: descriptors it lacks are
// none, its formats and arrays are its own. Among them are geometries of
// one record, indexed and direct, one whose buffer is missing (its
// positions are left out), and settings of the layout made in between by
// others (step -1).
TEST_F(GeometryLayoutTest, TheVertexLayoutAfterAnyGeometriesIsTheLastOnesAlone) {
  TestSupport::MeshKit plain(effect.effect, Mat()), other(effect.effect, Mat()),
      rich(effect.effect, Mat()), direct(effect.effect, Mat()), plainDirect(effect.effect, Mat()),
      noBuffer(effect.effect, Mat());
  plainDirect.geometry.wiiDirect = true;
  noBuffer.geometry.vertexBufferCount = 0;
  ReportCapture reports;
  // Positions in 16-bit fixed point, normals as normal-binormal-tangent,
  // colours and one set of texture coordinates.
  World::Wii_GeometryStateOp richRec(24, 0, GX_S16, 8, 6, GX_S8, 15, GX_RGBA8, 19, GX_S16, 10, -1, GX_F32, 0);
  richRec.norm.vcmp = GX_NRM_NBT;
  rich.geometry.wiiGeomStateOp = &richRec.header;
  World::Wii_GeometryStateOp directRec(16, 0, GX_S16, 0, -1, GX_F32, 12, GX_RGBA8, -1, GX_F32, 0, -1, GX_F32, 0);
  direct.geometry.wiiGeomStateOp = &directRec.header;
  direct.geometry.wiiDirect = true;
  Geometry* const all[] = {&plain.geometry,  &other.geometry,       &rich.geometry,
                           &direct.geometry, &plainDirect.geometry, &noBuffer.geometry};
  constexpr int kGeometries = static_cast<int>(std::size(all));

  struct Layout {
    u32 desc[GX_VA_MAX_ATTR];
    Platform::GX::AttrFormat fmt[GX_VA_MAX_ATTR];
    u32 base[GX_VA_MAX_ATTR], stride[GX_VA_MAX_ATTR];
  };
  // Arrays of attributes not sent are left where they were: only those sent
  // are compared.
  auto layoutNow = [] {
    const Platform::GX::State s = Platform::GX::GetState();
    Layout l{};
    for (int a = 0; a < GX_VA_MAX_ATTR; ++a) {
      l.desc[a] = s.vtxDesc[a];
      if (s.vtxDesc[a] == GX_NONE) continue;
      l.fmt[a] = s.vtxAttr[GX_VTXFMT0][a];
      if (s.vtxDesc[a] != GX_DIRECT) l.base[a] = s.arrayBase[a], l.stride[a] = s.arrayStride[a];
    }
    return l;
  };
  auto same = [](const Layout& x, const Layout& y) {
    for (int a = 0; a < GX_VA_MAX_ATTR; ++a)
      if (x.desc[a] != y.desc[a] || x.base[a] != y.base[a] || x.stride[a] != y.stride[a] ||
          x.fmt[a].count != y.fmt[a].count || x.fmt[a].type != y.fmt[a].type || x.fmt[a].frac != y.fmt[a].frac)
        return false;
    return true;
  };
  StateOpTable::WiiPipeState& pipe = StateOpTable::wiiPipeState;
  Layout alone[kGeometries];
  for (int g = 0; g < kGeometries; ++g) {
    Platform::GX::Reset();
    pipe.ApplyShader(0, 0, 0);
    pipe.UpdateGeom(all[g]);
    alone[g] = layoutNow();
  }
  EXPECT_EQ(alone[2].desc[GX_VA_NRM], static_cast<u32>(GX_INDEX16));
  EXPECT_EQ(alone[2].fmt[GX_VA_NRM].count, static_cast<u32>(GX_NRM_NBT));
  EXPECT_EQ(alone[3].desc[GX_VA_CLR0], static_cast<u32>(GX_DIRECT));
  EXPECT_EQ(alone[4].desc[GX_VA_POS], static_cast<u32>(GX_DIRECT));
  EXPECT_EQ(alone[5].desc[GX_VA_POS], static_cast<u32>(GX_NONE));

  const std::vector<int> orders[] = {{0, 2, 0},    {2, 0, 2},    {0, 1, 2, 1}, {2, 3, 2}, {3, 0, 3, 1},
                                     {1, 3, 2, 0}, {0, 4, 1, 4}, {4, 0},       {5, 0},    {0, 5, 1},
                                     {1, 5, 0, 5}, {0, -1, 1},   {4, -1, 1}};
  for (const std::vector<int>& order : orders) {
    Platform::GX::Reset();
    pipe.ApplyShader(0, 0, 0);
    std::string trace;
    for (int g : order) {
      trace += std::to_string(g) + " ";
      SCOPED_TRACE(trace);
      if (g < 0) {
        // Someone else's layout, set through the state cache.
        PipeCache::SetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        PipeCache::SetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_S8, 0);
        continue;
      }
      pipe.UpdateGeom(all[g]);
      EXPECT_TRUE(same(layoutNow(), alone[g]));
    }
  }
}

// The texture-matrix index attributes of a geometry follow the generators
// of the configuration at its draw: when the configuration changes between
// two geometries of one record, the second declares the new ones.
TEST_F(GeometryLayoutTest, TextureMatrixIndicesFollowAChangeOfConfiguration) {
  TestSupport::MeshKit a(effect.effect, Mat()), b(effect.effect, Mat());
  World::Wii_GeometryStateOp rec(12, 0, GX_F32, 0, -1, GX_F32, -1, GX_RGBA8, -1, GX_F32, 0, -1, GX_F32, 0);
  rec.texMtxCount = 2;
  a.geometry.wiiGeomStateOp = b.geometry.wiiGeomStateOp = &rec.header;
  StateOpTable::WiiPipeState& pipe = StateOpTable::wiiPipeState;
  auto indices = [] {
    const Platform::GX::State s = Platform::GX::GetState();
    std::string d;
    for (int g = 0; g < 8; ++g) d += s.vtxDesc[GX_VA_TEX0MTXIDX + g] == GX_DIRECT ? '1' : '0';
    return d;
  };
  // An environment map of one texture, then of two: one generator through
  // texture matrix 0, then two.
  auto configure = [&](const Geometry& g, s8 envCount) {
    pipe.oldEnvCount = envCount;
    pipe.configDirty = 1;
    pipe.Configure(nullptr, &g);
  };
  Platform::GX::Reset();
  pipe.ApplyShader(WIIFLAG_ENVMAP, 1, 0);
  configure(b.geometry, 2);
  const std::string twoAlone = indices();
  pipe.ApplyShader(WIIFLAG_ENVMAP, 1, 0);
  configure(a.geometry, 1);
  const std::string one = indices();
  EXPECT_NE(one, twoAlone) << "the two configurations place different indices";
  configure(b.geometry, 2);
  EXPECT_EQ(indices(), twoAlone);
}

// A list made for a configuration that places two texture-matrix indices,
// drawn under one that places none: the pipe reads the matrix bytes as
// position indices, names entries far past the geometry's three vertices,
// and leaves the draw out instead of reading past the stream.
TEST_F(GeometryLayoutTest, AListReadWithoutItsTextureMatrixIndicesReadsNothingPastTheVertices) {
  TestSupport::MeshKit kit(effect.effect, Mat());
  World::Wii_GeometryStateOp rec(12, 0, GX_F32, 0, -1, GX_F32, -1, GX_RGBA8, -1, GX_F32, 0, -1, GX_F32, 0);
  rec.texMtxCount = 2;
  kit.geometry.wiiGeomStateOp = &rec.header;
  TestSupport::Aligned32 list(32);
  const u8 bytes[] = {GX_TRIANGLES, 0, 3, 30, 33, 0, 0, 30, 33, 0, 1, 30, 33, 0, 2};
  std::memcpy(list.data, bytes, sizeof bytes);
  StateOpTable::WiiPipeState& pipe = StateOpTable::wiiPipeState;
  auto drawUnder = [&](u64 flags, s8 envCount) {
    Platform::GX::Reset();
    PipeCache::Invalidate();
    pipe.ApplyShader(flags, 1, 0);
    pipe.oldEnvCount = envCount;
    pipe.configDirty = 1;
    pipe.Configure(nullptr, &kit.geometry);
    GXCallDisplayList(list.data, 32);
    return Platform::GX::CurrentFrame().draws;
  };
  const auto placed = drawUnder(WIIFLAG_ENVMAP, 2);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].vertices[1].pos[0], 1.0f);
  EXPECT_EQ(placed[0].vertices[2].pos[1], 1.0f);
  EXPECT_TRUE(drawUnder(0, -1).empty());
}

TEST_F(StateOpTest, FogFollowsTheMaterialRecordAndTheViewportsMode) {
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  vp.SetPerspProjectionZ(0.8f, 1.3f, 0.5f, 400.0f);
  vp.SetFogStartEnd(10.0f, 90.0f, Vuva::FOGMODE_Exponential2);
  vp.SetFogColor(1.0f, 0.5f, 0.0f);
  const struct {
    u8 recordFlags;
    Vuva::FogInterpolationMode mode;
    Viewport::ProjectionMode proj;
    u32 type;
  } cases[] = {
      {0x0, Vuva::FOGMODE_Exponential2, Viewport::PROJ_PERSP, GX_FOG_NONE},  // no fog bit: off
      {0x8, Vuva::FOGMODE_Exponential, Viewport::PROJ_PERSP, GX_FOG_PERSP_EXP},
      {0x8, Vuva::FOGMODE_Exponential2, Viewport::PROJ_PERSP, GX_FOG_PERSP_EXP2},
      {0x8, Vuva::FOGMODE_InverseExponential, Viewport::PROJ_PERSP, GX_FOG_PERSP_REVEXP},
      {0x8, Vuva::FOGMODE_InverseExponential2, Viewport::PROJ_ORTHO, GX_FOG_ORTHO_REVEXP2},
      {0x8, Vuva::FOGMODE_Linear, Viewport::PROJ_ORTHO, GX_FOG_ORTHO_LIN},
      {0x8, Vuva::FOGMODE_None, Viewport::PROJ_PERSP, GX_FOG_PERSP_LIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " flags " << int{c.recordFlags});
    vp.fogMode = c.mode;
    vp.projMode = c.proj;
    const std::vector<u8> bytes = Tools::StateOpTableWriter().Material(Tools::NoMaterialSettings(), c.recordFlags).Bytes();
    StateOpTable t;
    t.Create(const_cast<u8*>(bytes.data()), static_cast<int>(bytes.size()));
    t.ApplyMaterial(nullptr, nullptr, 0, &vp);
    const Platform::GX::Fog& f = Platform::GX::GetState().fog;
    EXPECT_EQ(f.type, c.type);
    if (c.type != GX_FOG_NONE) {
      EXPECT_FLOAT_EQ(f.startZ, vp.fogStart);
      EXPECT_FLOAT_EQ(f.endZ, vp.fogEnd);
      EXPECT_FLOAT_EQ(f.nearZ, 0.5f);
      EXPECT_FLOAT_EQ(f.farZ, 400.0f);
      EXPECT_EQ(f.color.r, 255);
      EXPECT_EQ(f.color.g, 127);
      EXPECT_EQ(f.color.b, 0);
      EXPECT_EQ(f.color.a, 255);
    }
  }
}

TEST_F(StateOpTest, RenderableColoursComeFromTheBoundParametersAndTheRenderable) {
  TestSupport::ShaderKit shader;
  World::Wii_MaterialSettings matRoles = Tools::NoMaterialSettings();
  matRoles.ambientScaleParamIndex = 0;
  matRoles.envMapScaleParamIndex = 1;
  World::Wii_MaterialSettings rendRoles = Tools::NoMaterialSettings();
  rendRoles.colorMulParamIndex = 0;
  ASSERT_TRUE(shader.Create(1, WIIFLAG_LIT, matRoles, 0, rendRoles));
  TestSupport::EffectKit effect({&shader.shader});
  effect.AddParam(EXPOSURE_MATERIAL, "ambientScale", 12).AddParam(EXPOSURE_MATERIAL, "envMapScale", 4);
  effect.AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16);
  ASSERT_TRUE(effect.Create());
  TestSupport::MaterialKit material(effect.effect);
  material.material.paramData->Set<Math::Vector4>(0, Math::Vector4(0.5f, 1.0f, 1.0f, 0.0f));
  material.material.paramData->Set<float>(12, 2.0f);
  TestSupport::MeshKit mesh(effect.effect, material.material);
  TestSupport::RenderableKit rend(mesh.geometry, effect.effect);
  rend.rend.localColorMul = Math::Vector4(0.5f, 1.0f, 1.0f, 1.0f);
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);

  const Effect& e = effect.effect;
  auto draw = [&]() {
    shader.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
    shader.shader.materialOps.ApplyMaterial(material.material.paramData, e.GetParamOffsets(0, 0), e.GetParamCount(0, 0),
                                            &vp);
    shader.shader.rendOps.ApplyRenderable(rend.rend.paramData, e.GetParamOffsets(2, 0), e.GetParamCount(2, 0),
                                          &rend.rend, &vp, shader.shader.shaderOps);
    return Platform::GX::GetState();
  };
  Platform::GX::State s = draw();
  // 255.1 a unit: colour (0.5, 1, 1) x 255.1; constant 0 also times the
  // ambient scale and the unlit-light-map multiplier 0.5; constant 1 the
  // environment scale (clamped).
  EXPECT_EQ(s.chan[GX_COLOR0].mat.r, 127);
  EXPECT_EQ(s.chan[GX_COLOR0].mat.g, 255);
  EXPECT_EQ(s.chan[GX_ALPHA0].mat.a, 255);
  EXPECT_EQ(s.kColor[0].r, 31);
  EXPECT_EQ(s.kColor[0].g, 127);
  EXPECT_EQ(s.kColor[1].r, 255);
  EXPECT_EQ(s.kColor[2].r, 0);
  // Colour channel 0 lit, channel 1's material from the constants.
  EXPECT_TRUE(s.chan[GX_COLOR0].enable);
  EXPECT_EQ(s.chan[GX_COLOR1].mat.r, s.kColor[0].r);
  EXPECT_EQ(s.chan[GX_COLOR1].mat.a, s.kColor[1].r);

  rend.rend.hackAlphaFade = 0.5f;  // faded: alpha from the fade only
  s = draw();
  EXPECT_EQ(s.chan[GX_ALPHA0].mat.a, 127);
  EXPECT_EQ(s.kColor[0].a, 0);
}

// The lighting channels and constant colours a renderable leaves in the pipe.
struct ChannelState {
  Platform::GX::Channel chan[4];
  GXColor kColor[4];
};

ChannelState ChannelsNow() {
  const Platform::GX::State s = Platform::GX::GetState();
  ChannelState c;
  for (int i = 0; i < 4; ++i) c.chan[i] = s.chan[i], c.kColor[i] = s.kColor[i];
  return c;
}

void ExpectSameChannels(const ChannelState& got, const ChannelState& want) {
  auto same = [](GXColor a, GXColor b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  for (int i = 0; i < 4; ++i) {
    const Platform::GX::Channel &g = got.chan[i], &w = want.chan[i];
    EXPECT_EQ(g.enable, w.enable) << "channel " << i;
    EXPECT_EQ(g.ambSrc, w.ambSrc) << "channel " << i;
    EXPECT_EQ(g.matSrc, w.matSrc) << "channel " << i;
    EXPECT_EQ(g.lightMask, w.lightMask) << "channel " << i;
    EXPECT_TRUE(same(g.mat, w.mat)) << "channel " << i << " material colour";
    EXPECT_TRUE(same(g.amb, w.amb)) << "channel " << i << " ambient colour";
    EXPECT_TRUE(same(got.kColor[i], want.kColor[i])) << "constant colour " << i;
  }
}

// Renderables of one run whose colour inputs repeat leave the colours and
// channel controls each would leave at the start of a run of its own:
// whatever the last one left, whatever was set through the state cache or
// behind it (with the cache told) in between, and whether its alpha comes
// from its multiplier, its fade or its scene reference.
TEST_F(StateOpTest, EachRenderableOfARunLeavesTheColoursOfItsOwnInputs) {
  TestSupport::ShaderKit shader;
  World::Wii_MaterialSettings rendRoles = Tools::NoMaterialSettings();
  rendRoles.colorMulParamIndex = 0;
  ASSERT_TRUE(shader.Create(1, WIIFLAG_LIT | WIIFLAG_VERTEX_COLOR, Tools::NoMaterialSettings(), 0, rendRoles));
  TestSupport::EffectKit effect({&shader.shader});
  effect.AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16);
  ASSERT_TRUE(effect.Create());
  TestSupport::MaterialKit material(effect.effect);
  TestSupport::MeshKit mesh(effect.effect, material.material);
  TestSupport::RenderableKit a(mesh.geometry, effect.effect), b(mesh.geometry, effect.effect);
  RenderableSceneRef alphaRef;
  alphaRef.sceneRefFlags = SCENEREF_ALPHA;
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  const Effect& e = effect.effect;

  enum Between { kNothing, kThroughTheCache, kBehindTheCache };
  struct Step {
    Renderable* rend;
    Math::Vector4 alphaMul;
    float fade;
    bool sceneAlpha;
    Math::Vector4 colorMul;
    Between between;
  };
  const Math::Vector4 opaque(1, 0, 0, 0), white(1, 1, 1, 1);
  const Step steps[] = {
      {&a.rend, opaque, 1.0f, false, white, kNothing},
      {&a.rend, opaque, 1.0f, false, white, kNothing},                       // the same again
      {&b.rend, opaque, 1.0f, false, white, kNothing},                       // another, the same inputs
      {&b.rend, Math::Vector4(0.5f, 0.25f, 1, 0), 1.0f, false, white, kNothing},  // its multiplier's alpha
      {&b.rend, Math::Vector4(0.5f, 0.25f, 1, 0), 1.0f, false, white, kThroughTheCache},
      {&b.rend, Math::Vector4(1, 0.5f, 0.5f, 0), 1.0f, false, white, kNothing},
      {&b.rend, Math::Vector4(1, 0.5f, 0.5f, 0), 1.0f, true, white, kNothing},  // alpha by its scene reference
      {&a.rend, opaque, 0.5f, false, white, kNothing},                       // faded
      {&a.rend, opaque, 1.0f, false, white, kNothing},                       // not
      {&a.rend, opaque, 1.0f, false, Math::Vector4(0.2f, 0.4f, 0.6f, 0.0f), kNothing},  // transparent colour
      {&a.rend, opaque, 1.0f, false, Math::Vector4(0.2f, 0.4f, 0.6f, 0.0f), kBehindTheCache},
      {&b.rend, opaque, 1.0f, false, white, kNothing},
  };
  auto set = [&](const Step& st) {
    st.rend->localAlphaMul = st.alphaMul;
    st.rend->hackAlphaFade = st.fade;
    st.rend->sceneRef = st.sceneAlpha ? &alphaRef : nullptr;
    st.rend->localColorMul = st.colorMul;
  };
  auto startRun = [&] {
    shader.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
    shader.shader.materialOps.ApplyMaterial(material.material.paramData, e.GetParamOffsets(0, 0),
                                            e.GetParamCount(0, 0), &vp);
  };
  // Through the general draw, or as a run of a plain shader draws.
  bool plain = false;
  auto apply = [&](Renderable& r) {
    const StateOpTable& ops = shader.shader.rendOps;
    const u16* offsets = e.GetParamOffsets(2, 0);
    const int count = e.GetParamCount(2, 0);
    if (!plain) return ops.ApplyRenderable(r.paramData, offsets, count, &r, &vp, shader.shader.shaderOps);
    const StateOpTable::RenderableRun run = ops.PrepareRenderables(offsets, count);
    ASSERT_TRUE(run.plain);
    ops.ApplyPlainRenderable(run, r.paramData, offsets, count, &r, vp);
  };
  std::vector<ChannelState> own;
  for (const Step& st : steps) {
    set(st);
    startRun();
    apply(*st.rend);
    own.push_back(ChannelsNow());
  }
  for (bool asPlain : {false, true}) {
  plain = asPlain;
  startRun();
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(std::string(plain ? "plain" : "general") + " step " + std::to_string(i));
    const Step& st = steps[i];
    set(st);
    if (st.between == kThroughTheCache) {
      PipeCache::SetTevKColor(GX_KCOLOR0, GXColor{1, 2, 3, 4});
      PipeCache::SetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    } else if (st.between == kBehindTheCache) {
      GXSetChanMatColor(GX_COLOR0A0, GXColor{9, 9, 9, 9});
      GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
      PipeCache::Invalidate();
    }
    apply(*st.rend);
    ExpectSameChannels(ChannelsNow(), own[i]);
  }
  }
  // The steps' inputs do give different colours: the memo is not vacuous.
  EXPECT_NE(own[2].chan[GX_ALPHA0].mat.a, own[3].chan[GX_ALPHA0].mat.a);
  EXPECT_NE(own[0].chan[GX_ALPHA0].matSrc, own[7].chan[GX_ALPHA0].matSrc);
  EXPECT_NE(own[5].kColor[0].a, own[6].kColor[0].a);
}

// A material applied within a run changes the scales every renderable's
// colours read: the next renderable of the run leaves the colours it would
// leave at the start of a run of that material, whatever the one before it
// left, through the general draw and through a plain run alike.
TEST_F(StateOpTest, AMaterialWithinARunReachesTheNextRenderablesColours) {
  TestSupport::ShaderKit shader;
  World::Wii_MaterialSettings matRoles = Tools::NoMaterialSettings();
  matRoles.ambientScaleParamIndex = 0;
  matRoles.envMapScaleParamIndex = 1;
  ASSERT_TRUE(shader.Create(1, WIIFLAG_LIT, matRoles, 0, Tools::NoMaterialSettings()));
  TestSupport::EffectKit effect({&shader.shader});
  effect.AddParam(EXPOSURE_MATERIAL, "ambientScale", 12).AddParam(EXPOSURE_MATERIAL, "envMapScale", 4);
  ASSERT_TRUE(effect.Create());
  Effect& e = effect.effect;
  struct Scales {
    Math::Vector4 ambient;
    float env;
  };
  const Scales scales[] = {{Math::Vector4(0.5f, 1.0f, 1.0f, 0.0f), 2.0f},
                           {Math::Vector4(0.5f, 1.0f, 1.0f, 0.0f), 2.0f},  // the same again
                           {Math::Vector4(1.0f, 0.25f, 0.5f, 0.0f), 2.0f},   // another ambient scale
                           {Math::Vector4(1.0f, 0.25f, 0.5f, 0.0f), 0.5f}};  // another environment scale
  std::vector<std::unique_ptr<TestSupport::MaterialKit>> materials;
  for (const Scales& sc : scales) {
    materials.push_back(std::make_unique<TestSupport::MaterialKit>(e));
    materials.back()->material.paramData->Set<Math::Vector4>(0, sc.ambient);
    materials.back()->material.paramData->Set<float>(12, sc.env);
  }
  TestSupport::MeshKit mesh(e, materials[0]->material);
  TestSupport::RenderableKit rend(mesh.geometry, e);
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  const StateOpTable& ops = shader.shader.rendOps;
  auto material = [&](size_t i) {
    shader.shader.materialOps.ApplyMaterial(materials[i]->material.paramData, e.GetParamOffsets(0, 0),
                                            e.GetParamCount(0, 0), &vp);
  };
  auto apply = [&](bool plain) {
    const u16* offsets = e.GetParamOffsets(2, 0);
    const int count = e.GetParamCount(2, 0);
    if (!plain) return ops.ApplyRenderable(rend.rend.paramData, offsets, count, &rend.rend, &vp, shader.shader.shaderOps);
    const StateOpTable::RenderableRun run = ops.PrepareRenderables(offsets, count);
    ASSERT_TRUE(run.plain);
    ops.ApplyPlainRenderable(run, rend.rend.paramData, offsets, count, &rend.rend, vp);
  };
  std::vector<ChannelState> own;
  for (size_t i = 0; i < std::size(scales); ++i) {
    shader.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
    material(i);
    apply(false);
    own.push_back(ChannelsNow());
  }
  EXPECT_NE(own[1].kColor[0].g, own[2].kColor[0].g) << "the ambient scales give different colours";
  EXPECT_NE(own[2].kColor[1].r, own[3].kColor[1].r) << "the environment scales give different colours";
  for (bool plain : {false, true}) {
    shader.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
    for (size_t i = 0; i < std::size(scales); ++i) {
      SCOPED_TRACE(std::string(plain ? "plain" : "general") + " material " + std::to_string(i));
      material(i);
      apply(plain);
      ExpectSameChannels(ChannelsNow(), own[i]);
    }
  }
}

// The pipe reads the reverse of a specular light's direction as its half
// angle: the light must be loaded with the reverse of the half angle between
// the way to the light and the way to the viewer (+z), or it would shine on
// the surfaces turned away from it.
TEST_F(StateOpTest, TheSpecularLightIsLoadedWithTheReverseOfItsHalfAngle) {
  TestSupport::ShaderKit shader;
  ASSERT_TRUE(shader.Create(1, WIIFLAG_LIT | WIIFLAG_SPECULAR));
  TestSupport::EffectKit effect({&shader.shader});
  ASSERT_TRUE(effect.Create());
  TestSupport::MaterialKit material(effect.effect);
  TestSupport::MeshKit mesh(effect.effect, material.material);
  TestSupport::RenderableKit rend(mesh.geometry, effect.effect);
  Viewport vp(Viewport::VIEWPORT_3D);
  Math::Matrix43 camera;
  camera.MakeEuler(0.4f, -0.3f, 0.2f);
  vp.SetCameraMatrix(camera);
  vp.Create(nullptr);
  const Effect& e = effect.effect;
  shader.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
  shader.shader.rendOps.ApplyRenderable(rend.rend.paramData, e.GetParamOffsets(2, 0), e.GetParamCount(2, 0), &rend.rend,
                                        &vp, shader.shader.shaderOps);
  const GXLightObj& l = Platform::GX::GetState().lights[7];
  Math::Vector toLight(l.pos[0], l.pos[1], l.pos[2]);
  ASSERT_GT(toLight.Length(), 1e17f) << "a light at infinity";
  toLight.SafeNormalize(Math::Vector(0, 0, 1), 0.0f);
  Math::Vector half(toLight.x, toLight.y, toLight.z + 1.0f);
  half.SafeNormalize(Math::Vector(0, 0, 1), 0.0f);
  EXPECT_NEAR(-l.dir[0], half.x, 1e-5f);
  EXPECT_NEAR(-l.dir[1], half.y, 1e-5f);
  EXPECT_NEAR(-l.dir[2], half.z, 1e-5f);
  EXPECT_GT(half.y, 0.1f) << "the light comes from above";
}

// An object's matrices are those of its world matrix and the camera at
// each draw, whether or not either changed since its last draw, however
// they changed (in place, unannounced) and whether or not the object faces
// the camera: the same bits as computing them afresh.
TEST_F(StateOpTest, ObjectMatricesFollowTheWorldMatrixAndTheCameraAtEveryDraw) {
  TestSupport::ShaderKit shader;
  ASSERT_TRUE(shader.Create(1, WIIFLAG_LIT));
  TestSupport::EffectKit effect({&shader.shader});
  ASSERT_TRUE(effect.Create());
  TestSupport::MaterialKit material(effect.effect);
  TestSupport::MeshKit mesh(effect.effect, material.material);
  TestSupport::RenderableKit rend(mesh.geometry, effect.effect);
  RenderableTransform xf;
  rend.rend.SetTransform(&xf, false);
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  const Effect& e = effect.effect;

  auto expectFreshMatrices = [&](const char* step) {
    SCOPED_TRACE(step);
    shader.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
    shader.shader.rendOps.ApplyRenderable(rend.rend.paramData, e.GetParamOffsets(2, 0), e.GetParamCount(2, 0),
                                          &rend.rend, &vp, shader.shader.shaderOps);
    const Platform::GX::State s = Platform::GX::GetState();
    Math::Matrix43 view, object;
    rend.rend.ComputeViewMatrix(view, vp);
    rend.rend.ComputeObjectMatrix(object, vp);
    Mtx normal, tex;
    if (!PSMTXInvXpose(view.AsMtx(), normal)) PSMTXIdentity(normal);
    if (!PSMTXInvXpose(object.AsMtx(), tex)) PSMTXIdentity(tex);
    EXPECT_EQ(std::memcmp(s.posMtx[0], view.AsMtx(), sizeof s.posMtx[0]), 0);
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(std::memcmp(s.nrmMtx[0][r], normal[r], sizeof s.nrmMtx[0][r]), 0) << "normal row " << r;
    EXPECT_EQ(std::memcmp(s.texMtx[0], tex, sizeof s.texMtx[0]), 0);
  };

  xf.worldMat.MakeEuler(0.3f, 0.2f, -0.1f);
  xf.worldMat.SetPos(1.0f, 2.0f, 3.0f);
  vp.invCameraMat.MakeEuler(-0.2f, 0.5f, 0.0f);
  vp.invCameraMat.SetPos(0.0f, -1.0f, 10.0f);
  expectFreshMatrices("first draw");
  expectFreshMatrices("nothing changed");
  xf.worldMat.SetPos(4.0f, 2.0f, 3.0f);
  expectFreshMatrices("the object moved");
  vp.invCameraMat.SetPos(0.0f, -1.0f, 12.0f);
  expectFreshMatrices("the camera moved");
  xf.worldMat.v[0].x = 0.0f, xf.worldMat.v[1].x = 0.0f, xf.worldMat.v[2].x = 0.0f;
  expectFreshMatrices("a flattened object: no inverse");
  xf.worldMat.MakeEuler(0.1f, 0.0f, 0.0f);
  vp.cameraMat.MakeEuler(0.0f, 0.7f, 0.0f);
  rend.rend.cameraRelativeFlags = CAMERARELATIVE_Rotate;
  expectFreshMatrices("turned with the camera");
  vp.cameraMat.MakeEuler(0.0f, 0.9f, 0.0f);
  expectFreshMatrices("the camera turned");
  rend.rend.cameraRelativeFlags = 0;
  expectFreshMatrices("placed in the world again");
}

// A screen-space draw (x and y from -1 to 1, z the depth from 0 to 1) lands
// where its position says whatever the draw before it loaded, and its depth
// meets the depth buffer where a perspective lens puts the same distance.
TEST_F(StateOpTest, AScreenSpaceDrawPlacesItsPositionsOnTheScreenWhateverWasDrawnBefore) {
  TestSupport::ShaderKit world, screen;
  ASSERT_TRUE(world.Create(1, 0));
  ASSERT_TRUE(screen.Create(2, 0, Tools::NoMaterialSettings(), 0, Tools::NoMaterialSettings(), 1));
  TestSupport::EffectKit effect({&world.shader});
  ASSERT_TRUE(effect.Create());
  TestSupport::MaterialKit material(effect.effect);
  TestSupport::MeshKit mesh(effect.effect, material.material);
  TestSupport::RenderableKit rend(mesh.geometry, effect.effect);
  RenderableTransform xf;
  xf.worldMat.MakeEuler(0.3f, 0.2f, -0.1f);
  xf.worldMat.SetPos(1.0f, 2.0f, -30.0f);
  rend.rend.SetTransform(&xf, false);
  constexpr float kNear = 0.5f, kFar = 200.0f;
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  const Effect& e = effect.effect;
  auto draw = [&](TestSupport::ShaderKit& k) {
    k.shader.shaderOps.ApplyShader(nullptr, nullptr, 0);
    k.shader.rendOps.ApplyRenderable(rend.rend.paramData, e.GetParamOffsets(2, 0), e.GetParamCount(2, 0), &rend.rend,
                                     &vp, k.shader.shaderOps);
  };
  draw(world);  // an object's matrices in the pipe
  draw(screen);
  const Platform::GX::State s = Platform::GX::GetState();
  ASSERT_EQ(s.projectionType, static_cast<u32>(GX_ORTHOGRAPHIC));
  // The pipe's transform of a position: x, y and depth after the divide.
  auto onScreen = [](const Platform::GX::State& st, const float p[3], float out[3]) {
    float eye[4] = {0, 0, 0, 1}, clip[4];
    for (int r = 0; r < 3; ++r)
      eye[r] = st.posMtx[0][r][0] * p[0] + st.posMtx[0][r][1] * p[1] + st.posMtx[0][r][2] * p[2] + st.posMtx[0][r][3];
    for (int r = 0; r < 4; ++r)
      clip[r] = st.projection[r][0] * eye[0] + st.projection[r][1] * eye[1] + st.projection[r][2] * eye[2] +
                st.projection[r][3] * eye[3];
    for (int i = 0; i < 3; ++i) out[i] = clip[i] / clip[3];
  };
  struct Case {
    float x, y, distance;
  } cases[] = {{-1.0f, 1.0f, kNear}, {0.25f, -0.5f, 3.0f}, {0.9f, 0.1f, 40.0f}, {0.0f, 0.0f, kFar}};
  ViewMatrix persp;
  Viewport::MakePerspMatrix(persp, 1.2f, 0.9f, kNear, kFar);
  Platform::GX::State lens = s;
  persp.ToMtx44(lens.projection);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) lens.posMtx[0][r][c] = r == c ? 1.0f : 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const float depth = kFar * (c.distance - kNear) / (c.distance * (kFar - kNear));
    const float p[3] = {c.x, c.y, depth}, ahead[3] = {0.0f, 0.0f, -c.distance};
    float got[3], want[3];
    onScreen(s, p, got);
    onScreen(lens, ahead, want);
    EXPECT_NEAR(got[0], c.x, 1e-5f);
    EXPECT_NEAR(got[1], c.y, 1e-5f);
    EXPECT_NEAR(got[2], want[2], 1e-5f) << "the depth a perspective lens gives that distance";
  }
}

class ShaderRunTest : public StateOpTest {
 protected:
  void SetUp() override {
    StateOpTest::SetUp();
    ASSERT_TRUE(shader.Create(3, 0));  // unlit: the rasterised colour, no texture
    ASSERT_TRUE(effect.Create());
    vp.Create(nullptr);
  }
  TestSupport::ShaderKit shader;
  TestSupport::EffectKit effect{{&shader.shader}};
  Viewport vp{Viewport::VIEWPORT_3D};
};

TEST_F(ShaderRunTest, ARunAppliesItsMaterialOnceAndEachGeometryWhenItChanges) {
  TestSupport::MaterialKit material(effect.effect);
  TestSupport::MeshKit a(effect.effect, material.material, 0.0f), b(effect.effect, material.material, 5.0f);
  TestSupport::RenderableKit r1(a.geometry, effect.effect), r2(a.geometry, effect.effect), r3(b.geometry, effect.effect);
  // The second renderable has its own render mode: no depth writes.
  RenderState::StateDelta noDepthWrite{RS_ZWRITE, 10, 0};
  RenderMode own;
  own.Create(SPACE_LAYER_OPAQUE, 0, &noDepthWrite, 1);
  r2.rend.instRenderMode = &own;
  Renderable* run[] = {&r1.rend, &r2.rend, &r3.rend};
  shader.shader.Render(&effect.effect, 0, run, 3, &vp);

  EXPECT_EQ(Count(CallId::GXSetFog), 1);            // the material, once
  EXPECT_EQ(Count(CallId::GXSetArray), 2);          // geometry a, then b
  EXPECT_EQ(Count(CallId::GXSetTevSwapModeTable), 1);  // the shader record, once
  EXPECT_EQ(Count(CallId::GXCallDisplayList), 3);
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 3u);
  // The display lists' vertices come from each geometry's own buffer.
  EXPECT_FLOAT_EQ(f.draws[0].vertices[1].pos[0], 1.0f);
  EXPECT_FLOAT_EQ(f.draws[0].vertices[2].pos[1], 1.0f);
  EXPECT_FLOAT_EQ(f.draws[2].vertices[0].pos[2], 5.0f);
  EXPECT_EQ(f.draws[0].primitive, static_cast<u32>(GX_TRIANGLES));
  // Only the second draw is without depth writes.
  EXPECT_TRUE(f.draws[0].state->zUpdate);
  EXPECT_FALSE(f.draws[1].state->zUpdate);
  EXPECT_TRUE(f.draws[2].state->zUpdate);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

TEST_F(ShaderRunTest, EachMaterialOfARunIsAppliedWithItsRenderMode) {
  RenderState::StateDelta noColour{RS_COLORWRITE0, 10, 0};
  RenderMode mode;
  mode.Create(SPACE_LAYER_OPAQUE, 0, &noColour, 1);
  TestSupport::MaterialKit m1(effect.effect), m2(effect.effect, &mode, 2);
  TestSupport::MeshKit a(effect.effect, m1.material), b(effect.effect, m2.material), c(effect.effect, m1.material);
  TestSupport::RenderableKit r1(a.geometry, effect.effect), r2(b.geometry, effect.effect), r3(c.geometry, effect.effect);
  Renderable* run[] = {&r1.rend, &r2.rend, &r3.rend};
  shader.shader.Render(&effect.effect, 0, run, 3, &vp);
  EXPECT_EQ(Count(CallId::GXSetFog), 3);
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 3u);
  EXPECT_TRUE(f.draws[0].state->colorUpdate);
  EXPECT_FALSE(f.draws[1].state->colorUpdate);
  // The second material's states are taken back before the third draws.
  EXPECT_TRUE(f.draws[2].state->colorUpdate);
}

}  // namespace
