// Static geometry and vertex declarations built from written assets through
// the entity world: the builder over the raw blobs, the parameters, the
// collision tree over the first stream, and the geometry depot's trees.
#include "Engine/Entities/GeometryEntity.h"

#include "Engine/Entities/Shaders/MaterialEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/World/Assets/GeometryAsset.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OSReset.h"
#include "Platform/OS/RunOutcome.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tools/KDTreeWriter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace {

using TestSupport::RenderAssets;
using World::EntityHandleBase;
using World::GeometryDepot;
using World::StaticGeometryEntity;

class GeometryEntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets.AddShading();
    square = assets.AddSquare(RenderAssets::kGeometry);
  }
  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  int Activations(u64 uid) { return Handle(uid)->rc.count; }
  // The square as changed by change, over the square's blobs.
  template <class Change>
  EntityHandleBase* AddSquare(u64 uid, Change change) {
    Tools::StaticGeometryRecipe recipe = RenderAssets::Square(RenderAssets::kMaterial);
    change(recipe);
    return assets.Add(uid, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(recipe));
  }

  // Shading for skinned meshes: positions (three floats, 12 bytes a vertex)
  // from buffer 0, where the frame's skinning writes them, texture
  // coordinates (8 bytes a vertex) from buffer 1, a static stream.
  static constexpr u64 kSkinShader = 0x730, kSkinEffect = 0x731, kSkinMaterial = 0x732;
  void AddSkinShading() {
    const Graphics::ChannelInfo pos = Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 12);
    const Graphics::ChannelInfo uv = Tools::IndexedChannel(GX_F32, 0, 1, GX_TEX_ST, GX_INDEX16, 0, 8);
    assets.Add(kSkinShader, Util::RTTID_GenericShader,
               Tools::WriteGenericShader(Tools::TexturedShader(0, pos, uv, Tools::NoChannel())));
    assets.Add(kSkinEffect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(kSkinShader)));
    assets.Add(kSkinMaterial, Util::RTTID_Material,
               Tools::WriteMaterial(Tools::TexturedMaterial(kSkinEffect, RenderAssets::kTexture)));
  }
  // Triangles over vertices 0 to n - 1 in turn (the last repeated to fill
  // the last triangle), each corner by position and texture-coordinate
  // index.
  static std::vector<u8> SkinList(u16 n) {
    std::vector<std::vector<u16>> corners;
    for (u16 v = 0; v < (n + 2) / 3 * 3; ++v) corners.push_back(std::vector<u16>(2, std::min<u16>(v, n - 1)));
    return Tools::WriteDisplayList(GX_TRIANGLES, corners);
  }
  // A skinned mesh over the skinned shading: n one-influence vertices whose
  // positions come from raw blob input (stride bytes a vertex, one section)
  // and one static stream from raw blob statics (8 bytes a vertex), drawn by
  // raw blob list.
  static Tools::SkinGeometryRecipe SkinnedMesh(u16 n, u8 stride, u64 input, u64 statics, u64 list) {
    Tools::SkinGeometryRecipe g;
    static_cast<Tools::StaticGeometryRecipe&>(g) = RenderAssets::Square(kSkinMaterial);
    g.vertexCount = n;
    g.streams = {Tools::StreamRecipe{input, stride, 0}, Tools::StreamRecipe{statics, 8, 0}};
    g.indexBufferID = list;
    g.sections = {{n, 1, 8}};
    g.staticStreamMap = {1};
    g.skinBufferMap = {0, 0, 0, 0, 1};
    return g;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  EntityHandleBase* square = nullptr;
};

TEST_F(GeometryEntityTest, TheBuilderDrawsFromTheRawBlobsWithTheMaterialsEffect) {
  EntityHandleBase* h = square;
  auto* e = assets.Activate<StaticGeometryEntity>(h);
  ASSERT_NE(e, nullptr);
  Graphics::StaticBuilder& b = e->builder;
  EXPECT_TRUE(b.Attached());
  const auto* material = static_cast<World::MaterialEntity*>(Handle(RenderAssets::kMaterial)->GetEntity());
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(b.GetMaterial(), &material->material);
  const Graphics::StaticGeometry& g = b.geom;
  EXPECT_EQ(g.effect, material->material.effect);
  EXPECT_EQ(g.primType, Graphics::PRIM_TRILIST);
  EXPECT_EQ(g.vertexCount, 4);
  EXPECT_EQ(g.indexInfo.indexCount, 6);
  EXPECT_EQ(g.indexInfo.triCount, 2);
  EXPECT_EQ(g.indexInfo.indexBuffer.handle.displayList, Handle(RenderAssets::kIndices)->BlobData());
  EXPECT_EQ(g.indexInfo.indexBuffer.handle.GetSize(), 32u);
  ASSERT_EQ(g.vertexBufferCount, 1);
  EXPECT_EQ(b.fixedVertexBuffers[0].buffer, Handle(RenderAssets::kVertices)->BlobData());
  EXPECT_EQ(b.viewAttrib.spaceFilter, 1);

  // Per-geometry parameters: the sampler's texture and the four bytes; the
  // per-renderable ones are the builder's defaults for its renderables.
  const Graphics::Effect& fx = *g.effect;
  const u16 tex = fx.FindParam(Graphics::EXPOSURE_GEOMETRY, "geomTex");
  const u16 bytes = fx.FindParam(Graphics::EXPOSURE_GEOMETRY, "geomValue");
  const auto* texture = static_cast<World::TextureResourceEntity*>(Handle(RenderAssets::kTexture)->GetEntity());
  EXPECT_EQ(g.paramData->Get<Graphics::Sampler>(tex).texture, texture->GetTexture());
  EXPECT_EQ(g.paramData->At(bytes)[3], 4);
  const u16 rend = fx.FindParam(Graphics::EXPOSURE_RENDERABLE, "rendValue");
  ASSERT_NE(b.rendParamData, nullptr);
  EXPECT_EQ(b.rendParamData->Get<float>(rend), 0.5f);

  // Both blobs are held, marked and owned by the geometry.
  for (u64 uid : {RenderAssets::kVertices, RenderAssets::kIndices}) EXPECT_EQ(Activations(uid), 1) << uid;
  EXPECT_EQ(e->builderData.indexBlob.owner.res, h);

  // In the depot's normal trees, ordered by material and by model.
  GeometryDepot& depot = GeometryDepot::g_inst;
  EXPECT_EQ(depot.treeMat.Find(e), e);
  EXPECT_EQ(depot.treeGeo.Find(e), e);
  EXPECT_EQ(depot.treeMatError.Size(), 0u);
  EXPECT_EQ(e->originalMatID, 0xA1u);
  EXPECT_EQ(e->modelProtoID, 0x77u);
  EXPECT_FALSE(e->isErrorMaterial);

  assets.Deactivate(h);
  EXPECT_EQ(depot.treeMat.Size() + depot.treeGeo.Size(), 0u);
  for (u64 uid : {RenderAssets::kVertices, RenderAssets::kIndices, RenderAssets::kMaterial, RenderAssets::kTexture})
    EXPECT_EQ(Activations(uid), 0) << uid;
}

TEST_F(GeometryEntityTest, NoIndexBufferAndEmptyStreamsBuildWithNothingBound) {
  EntityHandleBase* h = AddSquare(0x901, [](Tools::StaticGeometryRecipe& s) {
    s.indexBufferID = 0;
    s.streams.push_back(Tools::StreamRecipe{0, 8, 0});
  });
  auto* e = assets.Activate<StaticGeometryEntity>(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->builder.geom.indexInfo.indexBuffer.handle.displayList, nullptr);
  EXPECT_EQ(e->builder.geom.indexInfo.indexBuffer.handle.GetSize(), 0u);
  ASSERT_EQ(e->builderData.streamCount, 2);
  EXPECT_TRUE(e->builderData.streamBlobs[0].Held());
  EXPECT_FALSE(e->builderData.streamBlobs[1].Held());
  EXPECT_EQ(Activations(RenderAssets::kIndices), 0);
  assets.Deactivate(h);
}

TEST_F(GeometryEntityTest, TheCollisionTreeIsFixedOverTheFirstStreamOnlyForIndexedTriangles) {
  Tools::KDTreeBlob tree;
  ASSERT_TRUE(Tools::BuildKDTree({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, tree));
  struct Case {
    const char* name;
    u8 prim;
    bool indexed;
    bool fixed;
  };
  const Case cases[] = {
      {"triangle list", 3, true, true},
      {"triangle strip", 4, true, true},
      {"triangle fan", 5, true, false},
      {"triangle list without indices", 3, false, false},
  };
  u64 uid = 0x910;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityHandleBase* h = AddSquare(++uid, [&](Tools::StaticGeometryRecipe& s) {
      s.prim = c.prim;
      s.collKDTree = tree.tree;
      if (!c.indexed) s.indexCount = 0;
      s.silCounts[0][0] = 2;
      s.silLists[0] = std::vector<u8>(8, 1);
    });
    const auto* asset = static_cast<const World::StaticGeometryAsset*>(h->BlobData());
    const auto* loaded = static_cast<const Math::CollKDTree*>(asset->geom.collKDTree.Get());
    ASSERT_NE(loaded, nullptr);
    const u32 firstOffset = loaded->triangleList.Get()[0].v0.Raw();
    auto* e = assets.Activate<StaticGeometryEntity>(h);
    ASSERT_NE(e, nullptr);
    const Graphics::StaticBuilder& b = e->builder;
    const u8* vertices = static_cast<const u8*>(Handle(RenderAssets::kVertices)->BlobData());
    if (c.fixed) {
      EXPECT_EQ(b.colltree.triangleCount.Get(), 2u);
      EXPECT_EQ(reinterpret_cast<const u8*>(loaded->triangleList.Get()[0].v0.Get()), vertices + firstOffset);
      EXPECT_EQ(b.silhouettes.triCount[0], 2);
      EXPECT_NE(b.silhouettes.triList, nullptr);
      EXPECT_EQ(b.silhouettes.vertices, vertices);
    } else {
      EXPECT_EQ(b.colltree.triangleCount.Get(), 0u);
      EXPECT_EQ(b.silhouettes.triCount[0], 0);
      EXPECT_EQ(b.silhouettes.triList, nullptr);
    }
    assets.Deactivate(h);
    EXPECT_EQ(loaded->triangleList.Get()[0].v0.Raw(), firstOffset) << "the vertex offsets are given back";
  }
}

TEST_F(GeometryEntityTest, AGeometryWhoseOnlyTextureIsTheFallbackSitsInTheErrorTrees) {
  assets.AddFallbackTexture();
  EntityHandleBase* error = AddSquare(0x920, [](Tools::StaticGeometryRecipe& s) {
    s.geomParams = {Tools::ParamRecipe::Sampler(0xBAD), Tools::ParamRecipe::Bytes({1, 2, 3, 4})};
  });
  EntityHandleBase* good = assets.Add(0x921, Util::RTTID_StaticGeometry,
                                      Tools::WriteStaticGeometry(RenderAssets::Square(RenderAssets::kMaterial)));
  auto* e = assets.Activate<StaticGeometryEntity>(error);
  auto* f = assets.Activate<StaticGeometryEntity>(good);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(f, nullptr);
  GeometryDepot& depot = GeometryDepot::g_inst;
  EXPECT_TRUE(e->isErrorMaterial);
  EXPECT_EQ(depot.treeMatError.Find(e), e);
  EXPECT_EQ(depot.treeGeoError.Find(e), e);
  EXPECT_EQ(depot.treeMat.Find(e), nullptr);
  EXPECT_FALSE(f->isErrorMaterial);
  EXPECT_EQ(depot.treeMat.Find(f), f);
  EXPECT_EQ(depot.treeMatError.Find(f), nullptr);
  assets.Deactivate(error);
  assets.Deactivate(good);
  EXPECT_EQ(depot.treeMatError.Size() + depot.treeGeoError.Size() + depot.treeMat.Size() + depot.treeGeo.Size(), 0u);
}

TEST_F(GeometryEntityTest, AGeometryWhoseStreamRunsPastItsBlobIsNotMade) {
  EntityHandleBase* h = AddSquare(0x930, [](Tools::StaticGeometryRecipe& s) { s.streams[0].offset = 8; });
  TestSupport::ReportCapture reports;
  h->Activate(Util::Referrer(this));
  EXPECT_EQ(h->GetEntity(), nullptr);
  EXPECT_TRUE(reports.Has("stream 0 needs 88 bytes")) << reports.text();
  h->Deactivate(Util::Referrer(this));
  for (u64 uid : {RenderAssets::kVertices, RenderAssets::kIndices, RenderAssets::kMaterial})
    EXPECT_EQ(Activations(uid), 0) << uid;
  EXPECT_EQ(GeometryDepot::g_inst.treeMat.Size(), 0u);
}

// What the shader's record makes the pipe read of a geometry is checked
// when the geometry is made: nine vertices, positions and texture
// coordinates in stream 0 (20 bytes each), normal bytes in stream 1 (4
// each), a list of two triangles naming vertices up to the last (8), each
// corner by position, normal and texture-coordinate index (the draw at byte
// 0, its 6 vertices of 6 bytes from byte 3 to 39, no-operation bytes to 64).
// Each case changes one thing; a geometry whose draw would read past a
// stream or its list, name a vertex it lacks, or run a list the pipe would
// run otherwise is not made, with a report, and gives back what it took:
// a record of the disc refused at load, which ends the run naming it.
TEST_F(GeometryEntityTest, AGeometryWhoseDrawWouldReadPastItsStreamsOrListIsRefused) {
  using Spoil = void (*)(std::vector<u8>& list, Tools::StaticGeometryRecipe& g);
  struct Case {
    const char* name;
    u8 posStride, uvOffset, normalStream, normalStride;
    u16 firstPosition, secondNormal;
    u8 format;
    const char* report;  // null: made
    u8 normalInput = GX_INDEX16;
    u8 normalCount = GX_NRM_XYZ;  // GX_NRM_NBT3: three normal indices a corner
    u8 normalBytes = 4;           // of a vertex in stream 1
    Spoil spoil = nullptr;
  };
  const Case cases[] = {
      {"sound: the texture coordinates end exactly at the stream's end", 20, 12, 1, 4, 0, 4, 0, nullptr},
      {"texture coordinates one byte past", 20, 13, 1, 4, 0, 4, 0,
       "uv 0 channel (offset 13, stride 20) reaches byte 181 of stream 0, which holds 180"},
      {"a normal stride of 64 over a stream of stride 4", 20, 12, 1, 64, 0, 4, 0,
       "normal channel (offset 0, stride 64) reaches byte 515 of stream 1, which holds 36"},
      {"a position stride of 60 over a stream of stride 20", 60, 12, 1, 4, 0, 4, 0,
       "position channel (offset 0, stride 60) reaches byte 492 of stream 0, which holds 180"},
      {"the list's first position index 12 of 9 vertices", 20, 12, 1, 4, 12, 4, 0,
       "names position vertex 12 at byte 3, of 9 vertices"},
      {"a normal index one past the last vertex", 20, 12, 1, 4, 0, 9, 0, "names normal vertex 9 at byte 11, of 9 vertices"},
      {"normals in a stream the geometry lacks", 20, 12, 2, 4, 0, 4, 0, "normal channel reads vertex stream 2, of 2"},
      // Left out of the pipe's layout, the direct normal would leave the
      // list's indices read otherwise than sent.
      {"direct normals in a stream the geometry lacks", 20, 12, 2, 4, 0, 4, 0,
       "normal channel reads vertex stream 2, of 2", GX_DIRECT},
      {"a draw in another vertex format", 20, 12, 1, 4, 0, 4, 1, "draws in vertex format 1 at byte 0"},
      // Normal, binormal and tangent by three indices, each reading a third
      // of the value: the last vertex's block (3 bytes at 24) ends exactly
      // at the stream's end; one more byte of stride reaches past it.
      {"sound: three-index normals ending exactly at the stream's end", 20, 12, 1, 3, 0, 8, 0, nullptr, GX_INDEX16,
       GX_NRM_NBT3, 3},
      {"three-index normals a byte of stride too long", 20, 12, 1, 4, 0, 8, 0,
       "normal channel (offset 0, stride 4) reaches byte 35 of stream 1, which holds 27", GX_INDEX16, GX_NRM_NBT3, 3},
      // The list itself, as the pipe would run it.
      {"a command the pipe does not run from a list, after the draw", 20, 12, 1, 4, 0, 4, 0,
       "holds a command the pipe does not run from a list (0x08) at byte 39", GX_INDEX16, GX_NRM_XYZ, 4,
       [](std::vector<u8>& list, Tools::StaticGeometryRecipe&) { list[39] = 0x08; }},
      {"a count past the list's end", 20, 12, 1, 4, 0, 4, 0,
       "draw at byte 0 of 12 vertices (72 bytes) runs past the end at byte 64", GX_INDEX16, GX_NRM_XYZ, 4,
       [](std::vector<u8>& list, Tools::StaticGeometryRecipe&) { list[2] = 12; }},
      {"a count of no whole triangles, inside the list", 20, 12, 1, 4, 0, 4, 0,
       "draw at byte 0 has 7 vertices, not whole primitives of 3", GX_INDEX16, GX_NRM_XYZ, 4,
       [](std::vector<u8>& list, Tools::StaticGeometryRecipe&) { list[2] = 7; }},
      {"a second draw naming a vertex past the last", 20, 12, 1, 4, 0, 4, 0,
       "names position vertex 9 at byte 42, of 9 vertices", GX_INDEX16, GX_NRM_XYZ, 4,
       [](std::vector<u8>& list, Tools::StaticGeometryRecipe&) {
         const u8 second[] = {0x90, 0, 3, 0, 9, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 2, 0, 2};
         std::copy(std::begin(second), std::end(second), list.begin() + 39);
       }},
      {"a list ending inside a draw command", 20, 12, 1, 4, 0, 4, 0, "ends inside the draw command at byte 62",
       GX_INDEX16, GX_NRM_XYZ, 4, [](std::vector<u8>& list, Tools::StaticGeometryRecipe&) { list[62] = 0x90; }},
      {"a list of no whole 32-byte blocks", 20, 12, 1, 4, 0, 4, 0,
       "display list of 48 bytes is not one the pipe runs", GX_INDEX16, GX_NRM_XYZ, 4,
       [](std::vector<u8>& list, Tools::StaticGeometryRecipe&) { list.resize(48); }},
      // A channel's array is sent over its stream whatever it reads of it.
      {"a channel sent by none over a stream without vertices", 20, 12, 1, 4, 0, 4, 0,
       "normal channel reads vertex stream 1, which has no vertices", GX_NONE, GX_NRM_XYZ, 4,
       [](std::vector<u8>&, Tools::StaticGeometryRecipe& g) { g.streams[1].vertexBufferID = 0; }},
      {"a direct channel over a stream without vertices", 20, 12, 1, 4, 0, 4, 0,
       "normal channel reads vertex stream 1, which has no vertices", GX_DIRECT, GX_NRM_XYZ, 4,
       [](std::vector<u8>&, Tools::StaticGeometryRecipe& g) { g.streams[1].vertexBufferID = 0; }},
  };
  static int presses;
  const OSPowerCallback installed = OSSetPowerCallback([] { ++presses; });
  u64 uid = 0x5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u64 shader = uid, effect = uid + 1, material = uid + 2, vertices = uid + 3, normals = uid + 4,
              list = uid + 5, geometry = uid + 6;
    uid += 0x10;
    const Graphics::ChannelInfo uv = Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, c.uvOffset, 20);
    const Graphics::ChannelInfo normal =
        Tools::IndexedChannel(GX_S8, 6, c.normalStream, c.normalCount, c.normalInput, 0, c.normalStride);
    assets.Add(shader, Util::RTTID_GenericShader,
               Tools::WriteGenericShader(Tools::TexturedShader(
                   0, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, c.posStride), uv, normal)));
    assets.Add(effect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(shader)));
    assets.Add(material, Util::RTTID_Material, Tools::WriteMaterial(Tools::TexturedMaterial(effect, RenderAssets::kTexture)));
    assets.Add(vertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(std::vector<float>(9 * 5, 0.5f)));
    assets.Add(normals, Util::RTTID_RawBlob, std::vector<u8>(9u * c.normalBytes, 0x20));
    const int normalIndices = c.normalCount == GX_NRM_NBT3 ? 3 : 1;
    std::vector<std::vector<u16>> corners;
    for (u16 v : {0, 4, 8, 1, 2, 3}) corners.push_back(std::vector<u16>(2 + normalIndices, v));
    corners[0][0] = c.firstPosition;
    corners[1][1] = c.secondNormal;
    std::vector<u8> drawn = Tools::WriteDisplayList(GX_TRIANGLES, corners);
    drawn[0] |= c.format;
    Tools::StaticGeometryRecipe g = RenderAssets::Square(material);
    g.vertexCount = 9;
    g.streams = {Tools::StreamRecipe{vertices, 20, 0}, Tools::StreamRecipe{normals, c.normalBytes, 0}};
    g.indexBufferID = list;
    if (c.spoil) c.spoil(drawn, g);
    assets.Add(list, Util::RTTID_RawBlob, drawn);
    EntityHandleBase* h = assets.Add(geometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));

    Platform::RunOutcome::Reset();
    presses = 0;
    TestSupport::ReportCapture reports;
    h->Activate(Util::Referrer(this));
    if (!c.report) {
      auto* e = static_cast<StaticGeometryEntity*>(h->GetEntity());
      ASSERT_NE(e, nullptr) << reports.text();
      EXPECT_EQ(e->builder.geom.vertexCount, 9);
      EXPECT_FALSE(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged));
      EXPECT_EQ(presses, 0);
    } else {
      EXPECT_EQ(h->GetEntity(), nullptr);
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
      EXPECT_TRUE(reports.Has("not made")) << reports.text();
      // Refused at load: the run ends at once, naming the geometry.
      EXPECT_TRUE(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged));
      EXPECT_EQ(presses, 1);
      char said[120];
      std::snprintf(said, sizeof said, "the run cannot go on without the StaticGeometry %016llx, pressing the power",
                    static_cast<unsigned long long>(geometry));
      EXPECT_TRUE(reports.Has(said)) << reports.text();
    }
    h->Deactivate(Util::Referrer(this));
    for (u64 held : {vertices, normals, list, material}) EXPECT_EQ(Activations(held), 0) << held;
    EXPECT_EQ(GeometryDepot::g_inst.treeMat.Size(), 0u);
  }
  OSSetPowerCallback(installed);
  Platform::RunOutcome::Reset();
}

// A two-vertex skinned mesh: positions in fixed point with one influence
// each (one pair record), one static stream.
TEST_F(GeometryEntityTest, ASkinnedMeshIsBuiltOverItsStreamsOrRefusedWhole) {
  std::vector<u8> pair(16, 0);
  Platform::StoreBE<u16>(&pair[0], 256);  // x of vertex 0: 1.0 with 8 fraction bits
  assets.Add(0x710, Util::RTTID_RawBlob, pair);
  assets.Add(0x711, Util::RTTID_RawBlob, std::vector<u8>(16, 7));
  assets.Add(0x712, Util::RTTID_RawBlob, SkinList(2));
  AddSkinShading();
  auto recipe = [](u8 joints) {
    Tools::SkinGeometryRecipe g = SkinnedMesh(2, 8, 0x710, 0x711, 0x712);
    g.jointCount = joints;
    return g;
  };
  EntityHandleBase* good = assets.Add(0x950, Util::RTTID_SkinGeometry, Tools::WriteSkinGeometry(recipe(1)));
  EntityHandleBase* bad = assets.Add(0x951, Util::RTTID_SkinGeometry, Tools::WriteSkinGeometry(recipe(0)));
  auto* e = assets.Activate<World::SkinGeometryEntity>(good);
  ASSERT_NE(e, nullptr);
  const Graphics::SkinBuilder& b = e->builder;
  EXPECT_TRUE(b.Valid());
  EXPECT_TRUE(b.Attached());
  EXPECT_EQ(b.posInput, Handle(0x710)->BlobData());
  EXPECT_EQ(b.posInputSize, 16);
  ASSERT_EQ(b.staticVertexBufferCount, 1);
  EXPECT_EQ(b.staticVertexBufferSizes[0], 16);
  EXPECT_EQ(b.staticVertexBuffers[0].buffer, Handle(0x711)->BlobData());
  EXPECT_EQ(b.sectionCount, 1);
  EXPECT_EQ(b.sections[0].size, 2);
  EXPECT_EQ(GeometryDepot::g_inst.treeMat.Find(e), e);
  assets.Deactivate(good);
  EXPECT_EQ(GeometryDepot::g_inst.treeMat.Size(), 0u);

  // A joint past the joint count: the builder refuses, nothing is held.
  TestSupport::ReportCapture reports;
  bad->Activate(Util::Referrer(this));
  EXPECT_EQ(bad->GetEntity(), nullptr);
  EXPECT_TRUE(reports.Has("skinned builder refused")) << reports.text();
  bad->Deactivate(Util::Referrer(this));
  for (u64 uid : {u64{0x710}, u64{0x711}, u64{0x712}, kSkinMaterial})
    EXPECT_EQ(Activations(uid), 0) << uid;
}

// The counts of a skinned mesh's record give its bound spheres and their
// joints an extent and a bound that the fix-up checks; the morph deltas,
// counted by the runs, are checked by the builder against the blob's end,
// and each run against the records it rewrites. A damaged blob is refused
// whole: no entity, nothing held.
TEST_F(GeometryEntityTest, ASkinnedMeshWhoseCountsOrRunsReachPastItsRecordsIsRefused) {
  // Six one-influence vertices with positions and normals: three 20-byte
  // pair records at 0, 20 and 40, every joint index 0.
  assets.Add(0x720, Util::RTTID_RawBlob, std::vector<u8>(60, 0));
  assets.Add(0x721, Util::RTTID_RawBlob, std::vector<u8>(48, 7));
  assets.Add(0x722, Util::RTTID_RawBlob, SkinList(6));
  AddSkinShading();
  Tools::SkinGeometryRecipe g = SkinnedMesh(6, 10, 0x720, 0x721, 0x722);
  g.dynConfig = 1;
  g.jointCount = 2;
  g.animBounds = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 0.5f}, 1}};
  g.morphs = {{{{0, 2, 0}}, std::vector<u8>(36, 1), 1.0f}};
  const std::vector<u8> good = Tools::WriteSkinGeometry(g);
  auto word = [&](size_t at) { return Platform::LoadBE<u32>(&good[at]); };
  const u32 bones = word(offsetof(World::SkinGeometryAsset, animBoundBoneIndexData));
  const u32 run = word(word(offsetof(World::SkinGeometryAsset, morphList)) + offsetof(World::MorphData, runList));
  using Spoil = void (*)(std::vector<u8>&, u32 bones, u32 run);
  const struct Case {
    const char* name;
    Spoil spoil;
    const char* report;  // null: made
  } cases[] = {
      {"sound", [](std::vector<u8>&, u32, u32) {}, nullptr},
      {"more bound spheres than the blob holds",
       [](std::vector<u8>& b, u32, u32) { b[offsetof(World::SkinGeometryAsset, animBoundDataCount)] = 200; },
       "elements past the end of the blob"},
      {"bound spheres running past the blob's end",
       [](std::vector<u8>& b, u32, u32) {
         Platform::StoreBE<u32>(&b[offsetof(World::SkinGeometryAsset, animBoundSphereData)],
                                static_cast<u32>(b.size()) - 16);
       },
       "elements past the end of the blob"},
      {"a bound sphere on a joint past the mesh's", [](std::vector<u8>& b, u32 at, u32) { b[at + 1] = 2; },
       "index out of range"},
      {"a run longer than its deltas in the blob",
       [](std::vector<u8>& b, u32, u32 at) { Platform::StoreBE<u16>(&b[at + offsetof(World::MorphRun, count)], 3); },
       "morph deltas past the end of the blob"},
      {"a run starting inside a record, over its joint indices",
       [](std::vector<u8>& b, u32, u32 at) { Platform::StoreBE<u32>(&b[at + offsetof(World::MorphRun, offset)], 8); },
       "does not start at a record"},
      {"a run of the other form",
       [](std::vector<u8>& b, u32, u32 at) { Platform::StoreBE<u16>(&b[at + offsetof(World::MorphRun, format)], 1); },
       "format is not that of its records"},
  };
  u64 uid = 0x960;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bytes = good;
    c.spoil(bytes, bones, run);
    TestSupport::ReportCapture reports;
    EntityHandleBase* h = assets.Add(++uid, Util::RTTID_SkinGeometry, bytes);
    h->Activate(Util::Referrer(this));
    if (!c.report) {
      auto* e = static_cast<World::SkinGeometryEntity*>(h->GetEntity());
      ASSERT_NE(e, nullptr) << reports.text();
      EXPECT_EQ(e->builder.animBoundDataCount, 2);
      EXPECT_EQ(e->builder.morphCount, 1u);
    } else {
      EXPECT_EQ(h->GetEntity(), nullptr);
      EXPECT_TRUE(reports.Has("refused")) << reports.text();
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    }
    h->Deactivate(Util::Referrer(this));
    for (u64 held : {u64{0x720}, u64{0x721}, u64{0x722}, kSkinMaterial})
      EXPECT_EQ(Activations(held), 0) << held;
  }
}

// A skinned mesh's display list is checked as a static one's when the mesh
// is made, against the stream its skinning builds each frame and its static
// streams: four vertices, two triangles (the draw at byte 0, its 6 vertices
// of 4 bytes from byte 3 to 27). A damaged command, count or index (as a
// byte of the disc changed) refuses it at load, ending the run naming it.
TEST_F(GeometryEntityTest, ASkinnedMeshWhoseListThePipeWouldRunOtherwiseIsRefused) {
  std::vector<u8> pairs(32, 0);
  assets.Add(0x740, Util::RTTID_RawBlob, pairs);
  assets.Add(0x741, Util::RTTID_RawBlob, std::vector<u8>(32, 7));
  AddSkinShading();
  using Spoil = void (*)(std::vector<u8>&);
  const struct Case {
    const char* name;
    Spoil spoil;
    const char* report;  // null: made
  } cases[] = {
      {"sound", [](std::vector<u8>&) {}, nullptr},
      {"the draw command in another vertex format", [](std::vector<u8>& l) { l[0] ^= 0x04; },
       "draws in vertex format 4 at byte 0"},
      {"a count past the list's end", [](std::vector<u8>& l) { l[2] = 9; },
       "draw at byte 0 of 9 vertices (36 bytes) runs past the end at byte 32"},
      {"a count of no whole triangles", [](std::vector<u8>& l) { l[2] = 7; },
       "draw at byte 0 has 7 vertices, not whole primitives of 3"},
      {"an index past the mesh's vertices", [](std::vector<u8>& l) { l[4] = 4; },
       "names position vertex 4 at byte 3, of 4 vertices"},
      {"a command the pipe does not run from a list", [](std::vector<u8>& l) { l[27] = 0x41; },
       "holds a command the pipe does not run from a list (0x41) at byte 27"},
  };
  static int presses;
  const OSPowerCallback installed = OSSetPowerCallback([] { ++presses; });
  u64 uid = 0x770;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u64 list = uid, mesh = uid + 1;
    uid += 2;
    std::vector<u8> drawn = SkinList(4);
    c.spoil(drawn);
    assets.Add(list, Util::RTTID_RawBlob, drawn);
    EntityHandleBase* h =
        assets.Add(mesh, Util::RTTID_SkinGeometry, Tools::WriteSkinGeometry(SkinnedMesh(4, 8, 0x740, 0x741, list)));
    Platform::RunOutcome::Reset();
    presses = 0;
    TestSupport::ReportCapture reports;
    h->Activate(Util::Referrer(this));
    if (!c.report) {
      auto* e = static_cast<World::SkinGeometryEntity*>(h->GetEntity());
      EXPECT_NE(e, nullptr) << reports.text();
      EXPECT_TRUE(e && e->builder.Attached());
      EXPECT_TRUE(e && GeometryDepot::g_inst.treeMat.Find(e) == e);
      EXPECT_FALSE(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged));
      EXPECT_EQ(presses, 0);
    } else {
      EXPECT_EQ(h->GetEntity(), nullptr);
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
      char said[120];
      std::snprintf(said, sizeof said, "SkinGeometry %016llx: not made: its display list",
                    static_cast<unsigned long long>(mesh));
      EXPECT_TRUE(reports.Has(said)) << reports.text();
      EXPECT_TRUE(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged));
      EXPECT_EQ(presses, 1);
    }
    h->Deactivate(Util::Referrer(this));
    for (u64 held : {u64{0x740}, u64{0x741}, list, kSkinMaterial}) EXPECT_EQ(Activations(held), 0) << held;
    EXPECT_EQ(GeometryDepot::g_inst.treeMat.Size(), 0u);
  }
  OSSetPowerCallback(installed);
  Platform::RunOutcome::Reset();
}

// A damaged shader that reads no vertex stream has a geometry context of no
// bytes. Made over one to four such shaders and one to three streams (so
// that the end of the context list falls on every boundary of the block),
// each geometry keeps its raw blob references whole: releasing them gives
// back exactly the activations taken (a reference written over would stop
// the program).
TEST(GeometryEntityStreamlessShaderTest, TheRawBlobReferencesAfterTheContextsStayWhole) {
  for (int shaders = 1; shaders <= 4; ++shaders)
    for (int streams = 1; streams <= 3; ++streams) {
      SCOPED_TRACE(testing::Message() << shaders << " shaders, " << streams << " streams");
      TestSupport::EntityWorld world;
      RenderAssets assets(world);
      Tools::GenericShaderRecipe shader = RenderAssets::Shader(0);
      shader.shaderOps = Tools::StateOpTableWriter().Shader(0, 0, 2, 0, 1).Bytes();
      Tools::EffectRecipe effect = RenderAssets::Effect();
      while (static_cast<int>(effect.shaders.size()) < shaders) effect.shaders.push_back(effect.shaders[0]);
      assets.AddImage(RenderAssets::kImage, 4, 4, std::vector<u8>(64, 0x80));
      assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
      assets.Add(RenderAssets::kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(shader));
      assets.Add(RenderAssets::kEffect, Util::RTTID_Effect, Tools::WriteEffect(effect));
      assets.Add(RenderAssets::kMaterial, Util::RTTID_Material,
                 Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)));
      assets.AddSquare(RenderAssets::kGeometry);
      Tools::StaticGeometryRecipe recipe = RenderAssets::Square(RenderAssets::kMaterial);
      recipe.streams.assign(static_cast<size_t>(streams), recipe.streams[0]);
      EntityHandleBase* g = assets.Add(0x901, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(recipe));
      EntityHandleBase* vertices = World::GetEntityManager()->FindHandle(RenderAssets::kVertices);
      ASSERT_NE(assets.Activate<StaticGeometryEntity>(g), nullptr);
      EXPECT_EQ(vertices->rc.count, streams);
      assets.Deactivate(g);
      EXPECT_EQ(vertices->rc.count, 0);
    }
}

TEST_F(GeometryEntityTest, AVertexDeclarationCopiesItsStrides) {
  EntityHandleBase* h = assets.Add(0x940, Util::RTTID_VertexDecl, Tools::WriteVertexDecl(std::vector<u8>(12, 0), {20, 8}));
  auto* e = assets.Activate<World::VertexDeclEntity>(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->streamCount, 2);
  EXPECT_EQ(e->vertexDecl.streamCount, 2);
  EXPECT_EQ(e->vertexDecl.strides[0], 20);
  EXPECT_EQ(e->vertexDecl.strides[1], 8);
  EXPECT_TRUE(e->vertexDecl.Attached());
  assets.Deactivate(h);
}

}  // namespace
