// The decals' gatherer over the level: a BSP entity's floor of static
// geometry with a collision tree, written by the tools, gives its triangles
// in world space when its box meets the query and its entity is visible,
// moved models included, and so does the model's whole-model collision;
// floors whose material takes no decals, or whose entity is hidden, give
// nothing; and a decal emitted onto the floor through
// the gatherer the effects frame installs gets a mesh lying on it.
#include "Game/Effects/zDecalGather.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/Material.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tools/KDTreeWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;

constexpr u64 kDecalMaterial = 0x601, kFloorVertices = 0x701, kFloorIndices = 0x801;
constexpr u64 kDecalFloor = 0x901, kPlainFloor = 0x903, kDecalProto = 0xA100, kPlainProto = 0xA200,
              kCollisionProto = 0xA300;
constexpr float kHalf = 2.0f;  // the floor spans x and z from -2 to 2 at height 0

using Triangle = std::array<xVec3, 3>;

void Collect(const xVec3& a, const xVec3& b, const xVec3& c, void* data) {
  static_cast<std::vector<Triangle>*>(data)->push_back({a, b, c});
}

class DecalGatherTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartModelRender();
    assets.AddShading();
    Tools::MaterialRecipe decal = RenderAssets::Material(RenderAssets::kTexture);
    decal.materialFlags = Graphics::MATERIAL_DECAL_RECEIVER;
    assets.Add(kDecalMaterial, Util::RTTID_Material, Tools::WriteMaterial(decal));
    AddFloorData();
    AddFloor(kDecalFloor, kDecalMaterial, kDecalProto);
    AddFloor(kPlainFloor, RenderAssets::kMaterial, kPlainProto);
    AddCollisionPrototype();
    saved = globals.sceneCur;
    globals.sceneCur = &scene;
  }
  void TearDown() override {
    scene.baseInfo[xBSP::kRTTID].entz.Release();
    globals.sceneCur = saved;
    bsps.clear();
    StopModelRender();
  }

  // The floor's corners sit at stream vertices 0, 3, 6 and 9 (stride 20
  // bytes), so that the collision tree, which steps through its vertices 12
  // bytes at a time, names them as its vertices 0, 5, 10 and 15.
  void AddFloorData() {
    const float corners[4][3] = {{-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {kHalf, 0, kHalf}, {-kHalf, 0, kHalf}};
    std::vector<float> floats(10 * 5, 0.0f);
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 3; ++a) floats[15 * j + a] = corners[j][a];
    assets.Add(kFloorVertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
    std::vector<std::vector<u16>> list;
    for (u16 i : {0, 6, 3, 0, 9, 6}) list.push_back({i, i});
    assets.Add(kFloorIndices, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, list));
    std::vector<Math::Vector3> positions(16, Math::Vector3(0, 0, 0));
    for (int j = 0; j < 4; ++j) positions[5 * j] = Math::Vector3(corners[j][0], corners[j][1], corners[j][2]);
    ASSERT_TRUE(Tools::BuildKDTree(positions, {{0, 10, 5}, {0, 15, 10}}, tree));
  }
  void AddFloor(u64 geometry, u64 material, u64 proto) {
    Tools::StaticGeometryRecipe g = Tools::TexturedSquare(material, RenderAssets::kTexture, kFloorVertices,
                                                          kFloorIndices);
    g.vertexCount = 10;
    g.boundSphere[3] = g.lodBoundSphere[3] = 3.0f;
    const float box[6] = {-kHalf, -0.1f, -kHalf, kHalf, 0.1f, kHalf};
    std::copy(box, box + 6, g.boundAABB);
    g.collKDTree = tree.tree;
    assets.Add(geometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
    p.geometries = {geometry};
    assets.Add(proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  // The plain floor with a whole-model collision tree: a floor 1 below it,
  // in world space, over its own vertex blob.
  void AddCollisionPrototype() {
    std::vector<Math::Vector3> positions;
    for (const auto& c : {std::array<float, 2>{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}})
      positions.emplace_back(c[0], -1.0f, c[1]);
    ASSERT_TRUE(Tools::BuildKDTree(positions, {{0, 2, 1}, {0, 3, 2}}, collision));
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
    p.geometries = {kPlainFloor};
    p.allCollKDTree = collision.tree;
    p.allCollAABB = {-kHalf, -1.0f, -kHalf, kHalf, -1.0f, kHalf};
    assets.Add(World::ModelCollisionVerticesUID(kCollisionProto), Util::RTTID_RawBlob, collision.vertices);
    assets.Add(kCollisionProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  // A visible BSP entity on the scene's list with a shown model of proto at pos.
  xBSP* AddBSP(u64 proto, const xVec3& pos) {
    records.emplace_back();
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(proto, records.back());
    if (!a) return nullptr;
    bsps.push_back(std::make_unique<xBSP>(nullptr, nullptr));
    xBSP* bsp = bsps.back().get();
    World::xJQModel* model = bsp->jqModel.Create(*a, World::eDontCastShadow);
    if (!model) return nullptr;
    bsp->flags = eEntFlag_Visible;
    model->Mat.pos = pos;
    model->Show();
    World::g_modelUpdateDefault.DoUpdate();
    scene.baseInfo[xBSP::kRTTID].entz.Append(bsp);
    return bsp;
  }
  static std::vector<Triangle> Gather(const xVec3& lo, const xVec3& hi) {
    std::vector<Triangle> out;
    zDecalGatherLevel(lo, hi, Collect, &out);
    return out;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  Tools::KDTreeBlob tree, collision;
  std::vector<std::vector<u8>> records;
  std::vector<std::unique_ptr<xBSP>> bsps;
  zScene scene;
  zScene* saved = nullptr;
};

TEST_F(DecalGatherTest, AVisibleDecalFloorGivesItsTrianglesInWorldSpaceWhereverItsModelStands) {
  struct Case {
    const char* name;
    xVec3 pos;
  };
  const Case cases[] = {{"at the origin", {0, 0, 0}}, {"moved", {10, 5, -3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.baseInfo[xBSP::kRTTID].entz.Release();
    ASSERT_NE(AddBSP(kDecalProto, c.pos), nullptr);
    const xVec3 d{1, 1, 1};
    const std::vector<Triangle> got = Gather(c.pos - d, c.pos + d);
    ASSERT_EQ(got.size(), 2u);
    for (const Triangle& t : got)
      for (const xVec3& v : t) {
        EXPECT_NEAR(v.y, c.pos.y, 1e-5f);
        EXPECT_NEAR(std::abs(v.x - c.pos.x), kHalf, 1e-5f);
        EXPECT_NEAR(std::abs(v.z - c.pos.z), kHalf, 1e-5f);
      }
    // Far from the floor: nothing.
    EXPECT_TRUE(Gather(c.pos + xVec3{20, 20, 20}, c.pos + xVec3{21, 21, 21}).empty());
  }
}

TEST_F(DecalGatherTest, HiddenEntitiesAndFloorsWhoseMaterialTakesNoDecalsGiveNothing) {
  xBSP* plain = AddBSP(kPlainProto, {0, 0, 0});
  ASSERT_NE(plain, nullptr);
  const xVec3 lo{-1, -1, -1}, hi{1, 1, 1};
  EXPECT_TRUE(Gather(lo, hi).empty()) << "no decal flag in the material";
  xBSP* decal = AddBSP(kDecalProto, {0, 0, 0});
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(Gather(lo, hi).size(), 2u);
  decal->flags = 0;
  EXPECT_TRUE(Gather(lo, hi).empty()) << "a hidden entity";
}

TEST_F(DecalGatherTest, TheWholeModelCollisionGivesItsTrianglesWhenItsBoxMeetsTheQuery) {
  ASSERT_NE(AddBSP(kCollisionProto, {0, 0, 0}), nullptr);
  const std::vector<Triangle> got = Gather({-1, -1.5f, -1}, {1, -0.5f, 1});
  ASSERT_EQ(got.size(), 2u) << "only the collision floor: the drawn floor takes no decals";
  for (const Triangle& t : got)
    for (const xVec3& v : t) EXPECT_EQ(v.y, -1.0f);
  EXPECT_TRUE(Gather({-1, 0.5f, -1}, {1, 1.5f, 1}).empty()) << "above the collision box";
}

TEST_F(DecalGatherTest, ADecalEmittedDownOntoTheFloorLiesOnIt) {
  ASSERT_NE(AddBSP(kDecalProto, {0, 0, 0}), nullptr);
  xMemInit();
  const auto level = xMemPushBase();
  xDecal::set_gatherer(zDecalGatherLevel);
  xDecal::scene_enter();
  xDecal::emit_context ec{};
  ec.life = 1.0f;
  ec.max_dist = 2.0f;
  ec.size = {1, 1};
  ec.uv[0] = {1, 1};
  ec.uv[1] = {0, 0};
  // x along the first row, up z, at straight down, from 1 above the floor.
  xMat4x3 m{};
  m.left = {1, 0, 0};
  m.up = {0, 0, 1};
  m.at = {0, -1, 0};
  m.pos = {0.5f, 1.0f, 0.5f};
  xDecal::decal_instance* d = xDecal::emit(ec, m, 0x46, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->immediate, nullptr);
  EXPECT_GE(d->immediate->vert_size, 6);
  for (int i = 0; i < d->immediate->vert_size; ++i) {
    const xVec3& v = d->immediate->vert[i];
    EXPECT_NEAR(v.y, 0.01f, 1e-4f) << "on the floor, lifted along its normal";
    EXPECT_GE(v.x, -1e-4f);
    EXPECT_LE(v.x, 1.0f + 1e-4f);
    EXPECT_GE(v.z, -1e-4f);
    EXPECT_LE(v.z, 1.0f + 1e-4f);
  }
  xDecal::scene_exit();
  xDecal::set_gatherer(nullptr);
  xMemPopBase(level);
  xMemExit();
}

}  // namespace
