// Immediate geometry built from written assets: the entity's parameters,
// frame contexts (which geometry serves which vertex format, memory from the
// caller, index widening at commit, the alpha multiplier when added to a
// scene), prototypes, instances and the global effects entity.
#include "Engine/Entities/ImmediateGeometry.h"

#include "Engine/Entities/GlobalFXEntity.h"
#include "Engine/Entities/Shaders/MaterialEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/LineAA.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using TestSupport::RenderAssets;
using World::EntityHandleBase;
using World::ImmediateContext;
using World::ImmediateGeometryEntity;
using World::ImmediatePrototypeEntity;

// The prototype lists the colour geometry first and the position geometry second, so the tests
// below reach them as index 0 and index 1, and index 2 is the first one past the end.
constexpr u64 kColourGeometry = 0xA00, kPositionGeometry = 0xA01, kPrototype = 0xB00;
// The material drawing positions alone (RenderAssets::kFrameMaterial draws
// the coloured format).
constexpr u64 kPositionMaterial = 0x6C8;

// Caller memory for frame geometry: geometry objects, vertices, indices.
struct Prealloc {
  // Only the geometry size varies, so a test can make that one buffer run out while vertices and
  // indices still have room. The index buffer is 4096 bytes but its size is given as 2048, the
  // number of u16 entries it holds.
  explicit Prealloc(int geomBytes = 4096) : geom(geomBytes), vertices(4096), indices(4096) {
    mem.geomMem = geom.data;
    mem.geomMemSize = geomBytes;
    mem.vertexMem = vertices.data;
    mem.vertexMemSize = 4096;
    mem.indexMem = reinterpret_cast<u16*>(indices.data);
    mem.indexMemSize = 2048;
  }
  // mem points into these three buffers, so a Prealloc has to stay alive as long as anything built
  // in it is in use. The tests that commit geometry declare it in a scope that outlasts their
  // EndFrame call.
  TestSupport::Aligned32 geom, vertices, indices;
  Graphics::PreallocImmediateGeomMem mem;
};

class ImmediateGeometryTest : public TestSupport::RenderFixture {
 protected:
  // The prototype names both geometries and each geometry names its material, so a test only has
  // to activate the prototype to have all of them loaded, and only has to deactivate it to let
  // them go.
  void SetUp() override {
    StartRender();
    assets.AddShading();
    assets.AddFrameShading();
    assets.AddFrameShading(kPositionMaterial, RenderAssets::FrameVertices::Positions);
    AddGeometry(kColourGeometry, World::kImmediateVertexDeclHash, RenderAssets::kFrameMaterial);
    AddGeometry(kPositionGeometry, World::kVertexPosDeclHash, kPositionMaterial);
    assets.Add(kPrototype, Util::RTTID_ImmediateModel,
               Tools::WriteImmediatePrototype({kColourGeometry, kPositionGeometry}));
  }
  void TearDown() override {
    StopRender();
  }

  // The four default multipliers differ from one another, so a component read from the wrong
  // offset shows up in a comparison. They are also exact in binary, as are their products with 0,
  // 0.5 and 1, which lets the tests compare floats with EXPECT_EQ.
  void AddGeometry(u64 uid, u32 declHash, u64 material, std::vector<float> alphaMul = {0.5f, 0.25f, 0.75f, 0.0f}) {
    Tools::ImmediateGeometryRecipe g;
    g.materialID = material;
    g.vertexDeclHash = declHash;
    // Parameters are matched to the effect's slots by position, not by name. The sampler lands in
    // geomTex and the bytes in geomValue; below, the four floats land in alphaMultiplier and the
    // single 0.5 in rendValue.
    g.geomParams = {Tools::ParamRecipe::Sampler(RenderAssets::kTexture), Tools::ParamRecipe::Bytes({9, 8, 7, 6})};
    g.rendParams = {Tools::ParamRecipe::Floats(alphaMul), Tools::ParamRecipe::Floats({0.5f})};
    g.streamMap = {0, 1, 2, 3};
    assets.Add(uid, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
  }
  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  // A frame drawn and ended: the frame's geometry goes.
  static void EndFrame() {
    // The tests call this before deactivating the prototype, so that frame geometry is gone before
    // the entity it was built from is released.
    Graphics::SceneGraph::RenderFrame();
    Graphics::SceneGraph::DetachFrameNodes();
  }
  // The lists are brought up to date before counting, since the counts would otherwise be those of
  // the last update. The sum covers every list of the scene, so a test should compare two calls
  // rather than expect a fixed number.
  int Renderables() const {
    rig->scene.UpdateRendLists();
    int n = 0;
    for (s32 c : rig->scene.rendCounts) n += c;
    return n;
  }
  // The handle is used without a null check, so the uid must have been added to the world first;
  // the fallback texture, for instance, needs AddFallbackTexture.
  int Activations(u64 uid) { return Handle(uid)->rc.count; }

  // world has to be declared before assets, whose initializer takes it. Members are destroyed in
  // reverse order, so assets also goes first.
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

TEST_F(ImmediateGeometryTest, TheEntityLoadsItsParametersAndFindsThemByName) {
  auto* p = assets.Activate<ImmediatePrototypeEntity>(Handle(kPrototype));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->geomCount, 2);
  ImmediateGeometryEntity* g = p->GetImmediateGeometry(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->vertexDeclHash, World::kImmediateVertexDeclHash);
  EXPECT_EQ(p->GetImmediateGeometry(1)->vertexDeclHash, World::kVertexPosDeclHash);
  // An index equal to geomCount and a negative one both give null, so a caller can pass an
  // unchecked index and test the result.
  EXPECT_EQ(p->GetImmediateGeometry(2), nullptr);
  EXPECT_EQ(p->GetImmediateGeometry(-1), nullptr);

  // Renderable parameters first, then the material's, then the geometry's.
  Graphics::ParamData* block = nullptr;
  // FindParam returns a byte offset and sets block to the parameter block it belongs to. The
  // offset means nothing without that block, which is why each check looks at the block as well as
  // the value.
  const u16 rend = g->FindParam("rendValue", &block);
  ASSERT_NE(rend, Graphics::kNoParam);
  EXPECT_EQ(block, g->builderData.rendParamData);
  EXPECT_EQ(block->Get<float>(rend), 0.5f);
  const u16 bytes = g->FindParam("geomValue", &block);
  EXPECT_EQ(block, g->builderData.geomParamData);
  EXPECT_EQ(block->At(bytes)[0], 9);
  g->FindParam("matColor", &block);
  EXPECT_EQ(block, g->GetMaterial()->paramData);
  EXPECT_EQ(g->FindParam("absent", &block), Graphics::kNoParam);
  EXPECT_EQ(g->FindTexID("geomTex"), RenderAssets::kTexture);
  EXPECT_EQ(g->FindTexID("diffuseMap"), RenderAssets::kTexture);
  EXPECT_EQ(g->FindTexID("absent"), 0u);

  // The test made a single activation, of the prototype. Dropping it has to unwind through the
  // geometries and the material down to the texture, so a count left above 0 points at the link
  // that kept its reference.
  assets.Deactivate(Handle(kPrototype));
  for (u64 uid : {kColourGeometry, kPositionGeometry, RenderAssets::kMaterial, RenderAssets::kTexture})
    EXPECT_EQ(Activations(uid), 0) << std::hex << uid;
}

TEST_F(ImmediateGeometryTest, ContextsForAnotherFormatOrAMissingGeometryOrWithoutMemoryAreInvalid) {
  auto* p = assets.Activate<ImmediatePrototypeEntity>(Handle(kPrototype));
  ASSERT_NE(p, nullptr);
  // The last case repeats the first one's request with 64 bytes of geometry memory instead of
  // 4096, so the memory is the only thing that can make it fail.
  Prealloc room, tiny(64);
  struct Case {
    const char* name;
    int geometry;
    bool positions;  // Vuva::VertexPos rather than Vuva::ImmediateVertex
    Prealloc* memory;
    bool valid;
  };
  const Case cases[] = {
      {"coloured vertices of the coloured geometry", 0, false, &room, true},
      {"positions of the position geometry", 1, true, &room, true},
      {"positions of the coloured geometry", 0, true, &room, false},
      {"coloured vertices of the position geometry", 1, false, &room, false},
      {"a geometry past the prototype", 2, false, &room, false},
      {"geometry memory too small", 0, false, &tiny, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both positions are taken again for each case because room is shared: the two valid cases
    // have already used part of it when the refused ones run.
    const s32 frameBefore = Memory::updateFrameAllocator.pos;
    const s32 geomBefore = c.memory->mem.geomMemUsed;
    Graphics::Renderable* r = nullptr;
    bool valid = false;
    if (c.positions) {
      // The three numbers are vertices, primitives and indices: one triangle of 3 vertices and 3
      // indices. The vertex type is a template argument, so the two formats need separate
      // branches.
      ImmediateContext<Vuva::VertexPos> ctx(p, c.geometry, 3, 1, 3, false, &c.memory->mem, nullptr,
                                            Graphics::PRIM_TRILIST);
      // Valid is read before Commit because Commit moves the state on. A valid context ends in
      // state 1, while an invalid one stays at -1 and its Commit returns null.
      valid = ctx.Valid();
      r = ctx.Commit();
      EXPECT_EQ(ctx.state, valid ? 1 : -1);
    } else {
      ImmediateContext<Vuva::ImmediateVertex> ctx(p, c.geometry, 3, 1, 3, false, &c.memory->mem, nullptr,
                                                  Graphics::PRIM_TRILIST);
      valid = ctx.Valid();
      r = ctx.Commit();
    }
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(r != nullptr, c.valid);
    EXPECT_EQ(Memory::updateFrameAllocator.pos, frameBefore) << "nothing taken from the frame";
    // Only a refusal must leave the caller's geometry memory as it was; a valid context is
    // expected to take some of it.
    if (!c.valid) {
      EXPECT_EQ(c.memory->mem.geomMemUsed, geomBefore);
    }
  }
  EndFrame();
  assets.Deactivate(Handle(kPrototype));
}

// The shader reads three indexed attributes, so each index written becomes
// three equal entries at commit.
TEST_F(ImmediateGeometryTest, CommitWidensEachIndexToOneCopyPerIndexedAttribute) {
  auto* p = assets.Activate<ImmediatePrototypeEntity>(Handle(kPrototype));
  ASSERT_NE(p, nullptr);
  Prealloc room;
  // A quad as two triangles: 4 vertices, 2 primitives and 6 indices, with vertices 0 and 2 shared
  // by both.
  ImmediateContext<Vuva::ImmediateVertex> ctx(p, 0, 4, 2, 6, false, &room.mem, nullptr, Graphics::PRIM_TRILIST);
  ASSERT_TRUE(ctx.Valid());
  // Three copies of a 16-bit index make 6 bytes for each index written, the step used to walk the
  // list below.
  EXPECT_EQ(ctx.igeomCtxt.indexStride, 6);
  EXPECT_TRUE(ctx.igeomCtxt.flushVertexData);
  ASSERT_NE(ctx.indices, nullptr);
  ASSERT_NE(ctx.verts, nullptr);
  const u16 written[6] = {0, 1, 2, 0, 2, 3};
  // The caller writes one plain index per corner and knows nothing of the copies; the widening is
  // left to Commit, so the list is read only after it.
  for (int i = 0; i < 6; ++i) ctx.indices[i] = written[i];
  ctx.verts[3].x = 5.0f;
  ASSERT_NE(ctx.Commit(), nullptr);
  const u8* list = static_cast<const u8*>(ctx.igeomCtxt.indexData);
  // The list is in the pipe's big-endian order whatever the host, hence LoadBE. For example, the
  // last index written, 3, has to appear at bytes 30, 32 and 34 of the list.
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(Platform::LoadBE<u16>(list + 6 * i + 2 * k), written[i]) << "index " << i << " copy " << k;
  // The display list's header counts the vertices drawn.
  const u8* header = list - 4;
  // The word before the list holds the primitive type in its upper half and the count in its lower
  // half. The count is 6, one for each index, while the geometry's own vertexCount stays at the 4
  // vertices stored.
  EXPECT_EQ(Platform::LoadBE<u32>(header), 6u | (static_cast<u32>(Graphics::PRIM_TRILIST) << 16));
  EXPECT_EQ(ctx.geom->vertexCount, 4);
  EndFrame();
  assets.Deactivate(Handle(kPrototype));
}

// The pipe reads a frame geometry's vertices and list as the effect's shader
// (from the disc) lays them out; the engine writes them as the caller's
// vertex type and the shader's channel count say. A shader that lays them
// out otherwise for the use at hand refuses that frame geometry (no memory
// taken, nothing drawn), said once for the geometry: the pipe would read
// past the vertices, or other vertices or indices than were written. Each
// case changes the coloured format's channels (position at 0, colour at 12,
// uv at 16, 24 bytes apart, three channels).
TEST_F(ImmediateGeometryTest, FrameGeometryWhoseShaderReadsItOtherwiseThanWrittenIsRefused) {
  using Layout = RenderAssets::FrameLayout;
  // A plain function pointer is enough for change because the lambdas capture nothing; each edits
  // a fresh copy of the good layout, so the cases don't build on one another.
  struct Case {
    const char* name;
    void (*change)(Layout&);
    const char* byIndex;  // the report of an indexed frame geometry; null: made
    const char* direct;   // of one with its vertices in the list
  };
  // Strides and offsets matter only when vertices are fetched by index, so those cases are still
  // made with the vertices in the list. The limits are tight: a 4-byte colour at offset 21 ends at
  // 25, one past the 24-byte vertex. Sent directly, the channels must add up to the vertex
  // instead: 12 + 4 + 8 is 24, and without the colour it is 20.
  const Case cases[] = {
      {"as written", [](Layout&) {}, nullptr, nullptr},
      {"position stride 255", [](Layout& l) { l.pos.vstride = 255; },
       "its position channel reads vertices 255 bytes apart; they are 24", nullptr},
      {"position stride 20", [](Layout& l) { l.pos.vstride = 20; },
       "its position channel reads vertices 20 bytes apart; they are 24", nullptr},
      {"uv offset 240", [](Layout& l) { l.uv[0].voffset = 240; },
       "its uv 0 channel (offset 240, 8 bytes) reaches past the 24-byte vertex", nullptr},
      {"colour offset 21", [](Layout& l) { l.colour.voffset = 21; },
       "its colour channel (offset 21, 4 bytes) reaches past the 24-byte vertex", nullptr},
      {"two channels counted of three", [](Layout& l) { l.channelCount = 2; },
       "its list vertex holds 3 indices; 2 are written", nullptr},
      {"colour by an 8-bit index", [](Layout& l) { l.colour.ifmt = GX_INDEX8; },
       "its colour channel is read by descriptor 2, not by a 16-bit index as written", nullptr},
      {"uv sent directly", [](Layout& l) { l.uv[0].ifmt = GX_DIRECT; },
       "its uv 0 channel is read by descriptor 1", nullptr},
      {"a position-matrix index", [](Layout& l) { l.posMtx = 1; },
       "its list vertex holds a position-matrix index, which is not written", nullptr},
      {"a texture-matrix index", [](Layout& l) { l.texMtxCount = 1; },
       "its list vertex holds a texture-matrix index, which is not written", nullptr},
      {"uv over stream 1", [](Layout& l) { l.uv[0].vindex = 1; },
       "its uv 0 channel reads vertex stream 1; the vertices are stream 0", nullptr},
      {"normal, binormal and tangent at three indices",
       [](Layout& l) {
         // Normal, binormal and tangent are nine floats, 36 bytes, which sent directly bring the
         // vertex from 24 to 60 bytes. The channel count goes up with them, so that the report is
         // about the normal and not about a miscounted list vertex.
         l.normal = Tools::IndexedChannel(GX_F32, 0, 0, GX_NRM_NBT3, GX_INDEX16, 0, 24);
         l.channelCount = 4;
       },
       "its normal channel is read at three indices; one is written",
       "its channels sent directly make vertices of 60 bytes in the display list, which holds vertices of 24"},
      {"no colour, two channels", [](Layout& l) { l.colour = Tools::NoChannel(), l.channelCount = 2; }, nullptr,
       "its channels sent directly make vertices of 20 bytes in the display list, which holds vertices of 24"},
      {"colour in a format the pipe cannot read", [](Layout& l) { l.colour.vtype = 9; },
       "its colour channel is in a format the pipe cannot read (count 1, type 9)",
       "its colour channel is in a format the pipe cannot read (count 1, type 9)"},
  };
  // Each case gets its own block of 8 ids, with the material at 0xD02, the geometry at 0xD03 and
  // the prototype at 0xD04 in the first. A new geometry per case matters because a refusal is
  // reported once for a geometry; reusing one would silence later cases.
  u64 uid = 0xD00;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u64 material = uid + 2, geometry = uid + 3, prototype = uid + 4;
    uid += 8;
    Layout layout = RenderAssets::FrameChannels(RenderAssets::FrameVertices::Coloured);
    c.change(layout);
    assets.AddFrameShading(material, layout);
    AddGeometry(geometry, World::kImmediateVertexDeclHash, material);
    assets.Add(prototype, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({geometry}));
    auto* p = assets.Activate<ImmediatePrototypeEntity>(Handle(prototype));
    ASSERT_NE(p, nullptr);
    // Both ways run on the same geometry, and a layout wrong for both is expected to be reported
    // in each. The single report is therefore counted separately for indexed vertices and for
    // vertices in the list.
    for (const bool indexed : {true, false}) {
      SCOPED_TRACE(indexed ? "by index" : "in the list");
      const char* expected = indexed ? c.byIndex : c.direct;
      TestSupport::ReportCapture reports;
      // A fresh block of memory for each way, so its counters start at 0 and the check for a
      // refusal can compare with 0 directly.
      Prealloc room;
      // Twice: a refusal is said once.
      for (int k = 0; k < 2; ++k) {
        // An index count of 0 is what asks for the vertices to be put in the display list itself.
        // The context is never committed here, since the refusal is already decided when it is
        // built.
        ImmediateContext<Vuva::ImmediateVertex> ctx(p, 0, 3, 1, indexed ? 3 : 0, false, &room.mem, nullptr,
                                                    Graphics::PRIM_TRILIST);
        EXPECT_EQ(ctx.Valid(), expected == nullptr);
      }
      if (expected) {
        EXPECT_EQ(room.mem.geomMemUsed + room.mem.vertexMemUsed + room.mem.numIndicesUsed, 0) << "no memory taken";
        // The longest text is 86 characters with the 16-digit uid and the display list wording, so
        // it fits with its terminator; a cut text would still be found but would check less.
        char said[96];
        std::snprintf(said, sizeof said, "ImmediateGeometry %016llx: not drawn (24-byte vertices %s): ",
                      static_cast<unsigned long long>(geometry), indexed ? "by index" : "in the display list");
        const std::string text = reports.text();
        const size_t at = text.find(said);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_TRUE(reports.Has(expected)) << text;
        // The search starts one past the first match, so any hit is a second report. If there was
        // no first match, npos + 1 wraps to 0 and the whole text is searched again, which finds
        // nothing; the failure is then the one reported above.
        EXPECT_EQ(text.find(said, at + 1), std::string::npos) << "said once: " << text;
      } else {
        EXPECT_FALSE(reports.Has("not drawn")) << reports.text();
      }
    }
    EndFrame();
    assets.Deactivate(Handle(prototype));
  }
}

TEST_F(ImmediateGeometryTest, AddingToASceneScalesTheAlphaMultiplierByTheDiffuseTexturesAlphaScale) {
  struct Case {
    const char* name;
    float alphaScale;
    float p3;
    float expectX;  // p0 = 0.5 times the diffuse alpha scale (1 in place of 0 when p3 is set)
  };
  // The last two cases differ only in p3. With it at 0 the scale of 0 is used as it is and the
  // result is 0; with it at 1 the scale counts as 1 and the 0.5 comes through unchanged.
  const Case cases[] = {
      {"alpha scale 0.5", 0.5f, 0.0f, 0.25f},
      {"alpha scale 0, p3 0", 0.0f, 0.0f, 0.0f},
      {"alpha scale 0, p3 set", 0.0f, 1.0f, 0.5f},
  };
  u64 uid = 0xC00;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four new ids per case, 0xC01 to 0xC04 and then 0xC05 to 0xC08, so no case finds an entity
    // loaded with another's alpha scale.
    const u64 texture = ++uid, material = ++uid, geometry = ++uid, prototype = ++uid;
    assets.AddTexture(texture, RenderAssets::kImage, c.alphaScale);
    Tools::MaterialRecipe m = RenderAssets::Material(texture);
    // The material draws with the effect of the coloured frame format, whose id is one below
    // kFrameMaterial. Without it the context's vertices would not be matched to a shader that
    // reads them.
    m.effectID = RenderAssets::kFrameMaterial - 1;
    assets.Add(material, Util::RTTID_Material, Tools::WriteMaterial(m));
    AddGeometry(geometry, World::kImmediateVertexDeclHash, material, {0.5f, 0.25f, 0.75f, c.p3});
    assets.Add(prototype, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({geometry}));
    auto* p = assets.Activate<ImmediatePrototypeEntity>(Handle(prototype));
    ASSERT_NE(p, nullptr);
    Prealloc room;
    ImmediateContext<Vuva::ImmediateVertex> ctx(p, 0, 3, 1, 3, false, &room.mem, nullptr, Graphics::PRIM_TRILIST);
    // AddToScene is called without a Commit before it and leaves the context in state 2, where
    // Commit alone leaves 1.
    Graphics::Renderable* r = ctx.AddToScene(&rig->scene);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ctx.state, 2);
    EXPECT_EQ(r->localAlphaMul.x, c.expectX);
    EXPECT_EQ(r->localAlphaMul.y, 0.0f) << "no light map: its scale is 0";
    EXPECT_EQ(r->localAlphaMul.z, 0.75f);
    EXPECT_EQ(r->localAlphaMul.w, c.p3);
    EXPECT_EQ(r->viewAttrib.spaceFilter, 1);
    EXPECT_EQ(r->scene, &rig->scene);
    const int inScene = Renderables();
    EXPECT_GE(inScene, 1);
    // Compared with the count taken just before, so that anything else in the scene does not
    // disturb the check.
    EndFrame();
    EXPECT_EQ(Renderables(), inScene - 1) << "out of the scene at the frame's end";
    assets.Deactivate(Handle(prototype));
  }
}

// An immediate instance record of kPrototype, written and fixed in place.
struct InstanceRecord {
  // The asset is written to bytes, copied into aligned storage and fixed there. Fix is given the
  // address of that storage, so the record holds only while the buffer stays where it is. The
  // check is an EXPECT because the ASSERT macros return from the function, which a constructor
  // does not allow.
  explicit InstanceRecord(const std::vector<std::vector<Tools::ParamRecipe>>& renderables)
      : bytes(Tools::WriteImmediateInstance(kPrototype, renderables)), copy(bytes) {
    EXPECT_TRUE(Schema::Fix(World::kImmediateInstanceAssetRecord, copy.data, static_cast<u32>(bytes.size()),
                            Platform::AddressToWord(copy.data)));
  }
  const World::ImmediateInstanceAsset& asset() const {
    return *reinterpret_cast<const World::ImmediateInstanceAsset*>(copy.data);
  }
  // bytes has to come before copy, which is initialized from it; swapping the two would copy from
  // a vector not yet built.
  std::vector<u8> bytes;
  TestSupport::Aligned32 copy;
};

TEST_F(ImmediateGeometryTest, InstancesKeepParametersPerRenderable) {
  // Nothing is registered under 0xBAD, so the sampler of renderable 1 falls back to this texture,
  // which must exist before the instance is created.
  assets.AddFallbackTexture();
  using Tools::ParamRecipe;
  // Renderable 1's sampler in "diffuseMap1" (format 5), after four that
  // load nothing.
  const InstanceRecord record({{ParamRecipe::Floats({1, 2, 3, 4}), ParamRecipe::Floats({7})},
                               {ParamRecipe::Floats({5, 6, 7, 8}), ParamRecipe::Other(4), ParamRecipe::Other(4),
                                ParamRecipe::Other(4), ParamRecipe::Other(4), ParamRecipe::Sampler(0xBAD)}});
  const World::ImmediateInstanceAsset& asset = record.asset();

  // GetCreateInfo already activates the prototype, before any article exists. BufferCreate takes
  // that reference over and BufferDestroy gives it back, so each info made for a real prototype
  // needs both calls to balance the count.
  World::ImmediateInstanceArticle::CreateInfo info = World::ImmediateInstanceArticle::GetCreateInfo(asset);
  EXPECT_GT(info.size, 0u);
  EXPECT_EQ(info.align, 16u);
  EXPECT_EQ(Activations(kPrototype), 1);
  World::ImmediateInstanceArticle* a = World::ImmediateInstanceArticle::BufferCreate(nullptr, asset, info);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->rendCount, 2);
  const Graphics::Effect* fx = a->protoEnt->GetImmediateGeometry(0)->GetEffect();
  const u16 alpha = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "alphaMultiplier");
  const u16 value = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "rendValue");
  // Offsets are in bytes, so 12 past the start of alphaMultiplier is its fourth float, the 4 of
  // {1, 2, 3, 4}. In the same way 4 past it, further down, is the second float of {5, 6, 7, 8}.
  EXPECT_EQ(a->paramDatas[0]->Get<float>(static_cast<u16>(alpha + 12)), 4.0f);
  EXPECT_EQ(a->paramDatas[0]->Get<float>(value), 7.0f);
  EXPECT_EQ(a->paramDatas[1]->Get<float>(alpha), 5.0f);
  // The cargo numbers its textures from 0, apart from the parameters: the sampler is parameter 5
  // but texture 0.
  EXPECT_EQ(a->paramCargos[1].GetTextureEntity(0)->GetAssetID(), World::kFallbackTextureUID);

  // Applied over a renderable's parameters.
  TestSupport::ParamBlock block(*fx, Graphics::EXPOSURE_RENDERABLE);
  Graphics::Renderable rend;
  rend.paramData = block.Get();
  a->ApplyToRenderable(&rend, 1);
  EXPECT_EQ(rend.paramData->Get<float>(static_cast<u16>(alpha + 4)), 6.0f);
  a->ApplyToRenderable(&rend, 2);  // out of range: nothing
  EXPECT_EQ(rend.paramData->Get<float>(static_cast<u16>(alpha + 4)), 6.0f);

  a->BufferDestroy();
  EXPECT_EQ(Activations(kPrototype), 0);
  EXPECT_EQ(Activations(World::kFallbackTextureUID), 0);

  // Without a prototype: nothing to build, and destroying frees the block.
  World::ImmediateInstanceAsset none{};
  World::ImmediateInstanceArticle::CreateInfo empty = World::ImmediateInstanceArticle::GetCreateInfo(none);
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.align, 1u);
  EXPECT_FALSE(empty.proto);
  World::ImmediateInstanceArticle* b = World::ImmediateInstanceArticle::BufferCreate(nullptr, none, empty);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->rendCount, 0);
  b->BufferDestroy();
}

// An instance's parameters must be of the kind of their slots and fit them,
// as a geometry's own must: a renderable whose parameters do not keeps its
// defaults (nothing loaded, nothing applied, no texture held), with a
// report; the other renderables keep theirs.
TEST_F(ImmediateGeometryTest, InstanceParametersNotOfTheirSlotsKindOrSizeAreNotApplied) {
  using Tools::ParamRecipe;
  // A filler that occupies a slot without loading it. Since parameters go by position, five of
  // them are needed to bring the next one to slot 5, diffuseMap1.
  const ParamRecipe none = ParamRecipe::Other(4);
  struct Case {
    const char* name;
    std::vector<ParamRecipe> params;  // renderable 0's
    const char* report;               // null: applied
  };
  // One bad parameter refuses the renderable's whole set. In the rendValue cases the four floats
  // for alphaMultiplier are correct, yet they must not be applied either.
  const Case cases[] = {
      {"four floats and one", {ParamRecipe::Floats({1, 2, 3, 4}), ParamRecipe::Floats({7})}, nullptr},
      {"a sampler in its slot", {none, none, none, none, none, ParamRecipe::Sampler(RenderAssets::kTexture)}, nullptr},
      {"a sampler in rendValue's slot",
       {ParamRecipe::Floats({1, 2, 3, 4}), ParamRecipe::Sampler(RenderAssets::kTexture)},
       "parameter 1 (\"rendValue\") is a sampler where its format holds values"},
      {"two floats in rendValue's four bytes", {ParamRecipe::Floats({1, 2, 3, 4}), ParamRecipe::Floats({7, 8})},
       "parameter 1 (\"rendValue\") has 8 bytes where its format holds 4"},
      {"floats in diffuseMap1's slot", {none, none, none, none, none, ParamRecipe::Floats({1, 2, 3})},
       "parameter 5 (\"diffuseMap1\") is values where its format holds a sampler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Renderable 1 gets the same good floats in each case, to show that a refusal of renderable 0
    // stops there.
    const InstanceRecord record({c.params, {ParamRecipe::Floats({5, 6, 7, 8})}});
    // The capture starts before GetCreateInfo, so a report is caught whichever of the two creation
    // steps makes it.
    TestSupport::ReportCapture reports;
    World::ImmediateInstanceArticle::CreateInfo info = World::ImmediateInstanceArticle::GetCreateInfo(record.asset());
    World::ImmediateInstanceArticle* a = World::ImmediateInstanceArticle::BufferCreate(nullptr, record.asset(), info);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->rendCount, 2);
    const Graphics::Effect* fx = a->protoEnt->GetImmediateGeometry(0)->GetEffect();
    const u16 alpha = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "alphaMultiplier");
    ASSERT_NE(a->paramDatas[1], nullptr);
    EXPECT_EQ(a->paramDatas[1]->Get<float>(alpha), 5.0f) << "the other renderable's parameters stand";

    // Applied over renderable defaults of 9s.
    TestSupport::ParamBlock block(*fx, Graphics::EXPOSURE_RENDERABLE);
    Graphics::Renderable rend;
    rend.paramData = block.Get();
    const int size = fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE);
    // A known fill makes any write visible: comparing the whole block byte by byte afterwards
    // shows a partly applied set too, not just a change to one parameter.
    std::memset(rend.paramData, 9, static_cast<size_t>(size));
    a->ApplyToRenderable(&rend, 0);
    const std::vector<u8> nines(static_cast<size_t>(size), 9);
    const bool untouched = std::memcmp(rend.paramData, nines.data(), nines.size()) == 0;
    if (!c.report) {
      EXPECT_NE(a->paramDatas[0], nullptr);
      EXPECT_FALSE(untouched);
      EXPECT_FALSE(reports.Has("refused")) << reports.text();
    } else {
      // The refused set is left as a null entry, and the ApplyToRenderable call above must have
      // accepted that and written nothing.
      EXPECT_EQ(a->paramDatas[0], nullptr);
      EXPECT_TRUE(untouched) << "the renderable keeps its defaults";
      EXPECT_TRUE(reports.Has("renderable 0 of immediate model")) << reports.text();
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
      EXPECT_EQ(a->paramCargos[0].GetTextureEntity(0), nullptr) << "no texture held for refused parameters";
    }
    a->BufferDestroy();
    EXPECT_EQ(Activations(kPrototype), 0);
    EXPECT_EQ(Activations(RenderAssets::kTexture), 0);
  }
}

TEST_F(ImmediateGeometryTest, TheGlobalEffectsEntityHandsItsModelsToTheRenderersAndTakesThemBack) {
  // The line model's geometry 0 has both lookup parameters in its
  // renderable exposure.
  Tools::EffectRecipe fx = RenderAssets::Effect();
  // The two names are added to the renderable table because that is where the line renderer's
  // lookups, checked after activation, have to find them.
  fx.tables[2].Add("diffuseMap", 12, 3).Add("lightMap", 12, 3);
  fx.ReadAll();
  assets.Add(0x410, Util::RTTID_Effect, Tools::WriteEffect(fx));
  Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
  m.effectID = 0x410;
  assets.Add(0x610, Util::RTTID_Material, Tools::WriteMaterial(m));
  AddGeometry(0xA10, World::kImmediateVertexDeclHash, 0x610);
  assets.Add(0xB10, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({0xA10}));
  // The model's place in this list decides its use, and 0 leaves a place empty, so the test fills
  // in just the ones it looks at.
  std::vector<u64> models(12, 0);
  models[8] = kPrototype;  // the screen quad
  models[11] = 0xB10;      // lines
  models[0] = 0xB99;       // not loaded, never looked at
  EntityHandleBase* h = assets.Add(0xF00, Util::RTTID_GlobalFX, Tools::WriteGlobalFX(models));

  auto* e = assets.Activate<World::GlobalFXEntity>(h);
  ASSERT_NE(e, nullptr);
  // Activation publishes the entity and its models through static pointers, which the renderers
  // read without holding the entity themselves.
  EXPECT_EQ(Graphics::PostProcess::s_globFXEnt, e);
  EXPECT_EQ(e->ScreenQuadImmProtEnt.Get(), Handle(kPrototype)->GetEntity());
  EXPECT_EQ(Graphics::LineAA::s_protEnt, Handle(0xB10)->GetEntity());
  EXPECT_GE(Graphics::LineAA::s_paramLookupA, 0);
  EXPECT_GE(Graphics::LineAA::s_paramLookupB, 0);
  EXPECT_EQ(Activations(kPrototype), 1);
  EXPECT_EQ(Activations(0xB10), 1);

  assets.Deactivate(h);
  // The statics have to be cleared when the entity goes, or the renderers would keep pointers to
  // models that have been released. The counts below show that both references were returned as
  // well.
  EXPECT_EQ(Graphics::PostProcess::s_globFXEnt, nullptr);
  EXPECT_EQ(Graphics::LineAA::s_protEnt, nullptr);
  EXPECT_EQ(Activations(kPrototype), 0);
  EXPECT_EQ(Activations(0xB10), 0);
}

}  // namespace
