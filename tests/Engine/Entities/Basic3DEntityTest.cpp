// Basic 3-D entities built from written assets through the entity world: the
// model shown in the primary scene or not, the prototype held exactly while
// the model exists, the list of live entities; bone masks and clips holding
// their records.
#include "Engine/Entities/Basic3DEntity.h"

#include "Engine/Entities/BoneMaskEntity.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/World/Assets/AnimNodeAsset.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TestSupport::RenderAssets;
using World::Basic3DEntity;
using World::EntityHandleBase;

constexpr u64 kB3Proto = 0xA100, kB3MissingProto = 0xA1FF;

std::vector<u8> WriteBasic3D(u64 proto, bool visible, float x) {
  Tools::SchemaWriter w(Vuva::kBasic3DRecord);
  auto root = w.Root();
  // Identity rotation, translation (x, 2, 3) in the fourth column.
  root.Set("transform", 1, 0).Set("transform", x, 3).Set("transform", 1, 5).Set("transform", 2, 7);
  root.Set("transform", 1, 10).Set("transform", 3, 11).Set("hackVisible", visible ? 1 : 0);
  root.Embed("model").SetU64("modelPrototypeID", proto);
  return w.Finish();
}

class Basic3DEntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Graphics::SceneGraph::scenesRender.Capacity() == 0) Graphics::SceneGraph::CreateLists();
    sceneMem.resize(static_cast<size_t>(Graphics::Scene::GetCreateSize(1, 16, 4, 1)));
    ASSERT_TRUE(scene.Create(sceneMem.data(), static_cast<int>(sceneMem.size()), 1, 16, 4, 1));
    World::WorldPrivate::primaryScene = &scene;
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    p.shadowMaxDepth = 0.0f;
    assets.Add(kB3Proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  void TearDown() override {
    World::WorldPrivate::primaryScene = nullptr;
    scene.Destroy();
  }

  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  int Activations(u64 uid) { return Handle(uid)->rc.count; }
  Basic3DEntity* Make(u64 uid, u64 proto, bool visible, float x = 1.0f) {
    return assets.Activate<Basic3DEntity>(assets.Add(uid, Util::RTTID_Basic3D, WriteBasic3D(proto, visible, x)));
  }
  void Release(Basic3DEntity* b) { b->GetHandle()->Deactivate(Util::Referrer(&assets)); }

  Graphics::Scene scene;
  std::vector<u8> sceneMem;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

TEST_F(Basic3DEntityTest, AVisibleOneIsShownPlacedAndHoldsItsPrototypeUntilTeardown) {
  Basic3DEntity* b = Make(0xB1, kB3Proto, true, 5.0f);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->typeID, Util::RTTID_Basic3D);
  EXPECT_TRUE(b->Hook());
  EXPECT_TRUE(b->modelValid);
  EXPECT_TRUE(b->hackVisible);
  EXPECT_EQ(b->scene, &scene);
  EXPECT_EQ(b->protoHandle, Handle(kB3Proto));
  EXPECT_EQ(Activations(kB3Proto), 1);
  EXPECT_EQ(b->visibleMask, 1u);
  EXPECT_FALSE(b->visibleMaskSet);
  EXPECT_EQ(b->lastPickID, 0u);
  EXPECT_GT(b->modelMemSize, 0);
  EXPECT_EQ(b->startMat.GetRow(3).x, 5.0f);
  EXPECT_EQ(b->startMat.GetRow(3).z, 3.0f);
  Graphics::Model& m = b->modelArt.model;
  ASSERT_EQ(m.GetRenderableCount(), 1);
  EXPECT_EQ(m.GetVisibleCount(), 1);
  EXPECT_EQ(m.GetRenderable(0)->scene, &scene);
  EXPECT_EQ(m.GetRootTransform().GetRow(3).x, 5.0f) << "placed at the asset's transform";
  EXPECT_EQ(m.GetRootTransform().GetRow(3).y, 2.0f);
  Release(b);
  EXPECT_EQ(Handle(0xB1)->GetEntity(), nullptr);
  EXPECT_EQ(Activations(kB3Proto), 0) << "teardown gives the prototype back";
  EXPECT_EQ(World::g_basic3DList.Size(), 0u);
}

TEST_F(Basic3DEntityTest, AnInvisibleOneIsBuiltButNeverShown) {
  Basic3DEntity* b = Make(0xB2, kB3Proto, false);
  ASSERT_TRUE(b->modelValid);
  EXPECT_FALSE(b->hackVisible);
  EXPECT_EQ(b->modelArt.model.GetVisibleCount(), 0);
  EXPECT_EQ(b->modelArt.model.GetRenderable(0)->scene, nullptr);
  EXPECT_EQ(Activations(kB3Proto), 1);
  Release(b);
  EXPECT_EQ(Activations(kB3Proto), 0);
}

TEST_F(Basic3DEntityTest, TeardownReleasesOnlyItsOwnHoldAndCallsTheReincarnationHook) {
  assets.Activate<World::Entity>(Handle(kB3Proto));  // another holder
  Basic3DEntity* b = Make(0xB3, kB3Proto, true);
  EXPECT_EQ(Activations(kB3Proto), 2);
  struct Seen {
    u64 uid = 0;
    int calls = 0;
  } seen;
  b->reincarnateCtxt = &seen;
  b->reincarnateCB = [](u64 uid, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->uid = uid;
    ++s->calls;
  };
  Release(b);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.uid, 0xB3u);
  EXPECT_EQ(Activations(kB3Proto), 1);
  EXPECT_NE(Handle(kB3Proto)->GetEntity(), nullptr) << "the prototype lives on for its other holder";
  Handle(kB3Proto)->Deactivate(Util::Referrer(&assets));
}

TEST_F(Basic3DEntityTest, WithoutItsPrototypeTheEntityStaysWithoutAModel) {
  Basic3DEntity* b = Make(0xB4, kB3MissingProto, true);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->modelValid);
  EXPECT_FALSE(b->hackVisible);
  EXPECT_EQ(b->protoHandle, nullptr);
  b->UpdateRender();
  EXPECT_EQ(World::g_basic3DList.Size(), 1u);
  Release(b);
  EXPECT_EQ(World::g_basic3DList.Size(), 0u);
}

TEST_F(Basic3DEntityTest, TheListKeepsLiveEntitiesInCreationOrder) {
  Basic3DEntity* a = Make(0xB5, kB3Proto, false);
  Basic3DEntity* b = Make(0xB6, kB3MissingProto, false);
  Basic3DEntity* c = Make(0xB7, kB3Proto, true);
  std::vector<Basic3DEntity*> order;
  for (Basic3DEntity* e : World::g_basic3DList) order.push_back(e);
  EXPECT_EQ(order, (std::vector<Basic3DEntity*>{a, b, c}));
  Release(b);
  order.clear();
  for (Basic3DEntity* e : World::g_basic3DList) order.push_back(e);
  EXPECT_EQ(order, (std::vector<Basic3DEntity*>{a, c}));
  Release(a);
  Release(c);
  EXPECT_TRUE(World::g_basic3DList.Empty());
  EXPECT_EQ(Activations(kB3Proto), 0);
}

TEST_F(Basic3DEntityTest, BoneMasksAndClipsHoldTheirRecords) {
  Tools::SchemaWriter mask(World::kBoneMaskAssetRecord);
  mask.Root().PointData("BoneWeightData", Tools::BigEndianFloats({1.0f, 0.5f, 0.0f}));
  auto* m = assets.Activate<World::BoneMaskEntity>(assets.Add(0xD1, Util::RTTID_BoneMask, mask.Finish()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->typeID, 2u) << "a bone mask keeps the base type number";
  EXPECT_EQ(m->asset->BoneWeightCount, 3);
  EXPECT_EQ(m->asset->BoneWeightData.Get()[1].Get(), 0.5f);

  Tools::SchemaWriter clip(Vuva::kClipRecord);
  clip.Root().SetU64("camera", 0xCA);
  auto* c = assets.Activate<World::ClipEntity>(assets.Add(0xD2, Util::RTTID_Clip, clip.Finish()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->typeID, Util::RTTID_Clip);
  EXPECT_EQ(c->clip->camera, 0xCAu);
  for (u64 uid : {0xD1, 0xD2}) {
    Handle(uid)->Deactivate(Util::Referrer(&assets));
    EXPECT_EQ(Handle(uid)->GetEntity(), nullptr);
  }
}

}  // namespace
