// Basic 3-D entities built from written assets through the entity world: the
// model shown in the primary scene or not, the prototype held exactly while
// the model exists, the list of live entities; bone masks and clips holding
// their records.
#include "Engine/Entities/Basic3DEntity.h"

#include "Engine/Entities/BoneMaskEntity.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/AnimNodeAsset.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TestSupport::RenderAssets;
using World::Basic3DEntity;
using World::EntityHandleBase;

// Each test writes a record, registers it under a uid with the asset fixture and activates it, so
// the entity is built by the world from the record alone. The fixture supplies what that build
// looks up: a primary scene, shading, one square geometry and a prototype with one renderable.
// Hold counts are read from the handles, which shows who keeps a prototype or a customiser alive.
// Each test gives back its holds before the fixture clears the scene pointer and destroys the
// scene.
constexpr u64 kB3Proto = 0xA100, kB3MissingProto = 0xA1FF, kB3UVKey = 0x2200, kB3UV = 0x3000;

// The transform is indexed as rows of four floats, so the translation lands at 3, 7 and 11.
// Loading turns it round: with x = 5 the entity's start matrix holds 5 and 3 as the x and z of its
// row 3.
std::vector<u8> WriteBasic3D(u64 proto, bool visible, float x, bool customised = false) {
  Tools::SchemaWriter w(Vuva::kBasic3DRecord);
  auto root = w.Root();
  // Identity rotation, translation (x, 2, 3) in the fourth column.
  root.Set("transform", 1, 0).Set("transform", x, 3).Set("transform", 1, 5).Set("transform", 2, 7);
  root.Set("transform", 1, 10).Set("transform", 3, 11).Set("hackVisible", visible ? 1 : 0);
  auto model = root.Embed("model");
  model.SetU64("modelPrototypeID", proto);
  if (customised) {
    // The UV movement on the renderables' "uvMatrix".
    u8 pair[16];
    // The key takes the first 8 bytes and the settings' uid the last 8. They are stored big-endian
    // by hand because the block goes in as raw bytes. The key must equal the prototype's parameter
    // key, or the movement finds no parameter.
    Platform::StoreBE<u64>(pair, kB3UVKey);
    Platform::StoreBE<u64>(pair + 8, kB3UV);
    model.PointData("renderCustomizers", std::vector<u8>(pair, pair + 16));
  }
  return w.Finish();
}

class Basic3DEntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The render list is static and outlives the fixture, so only the first test to find it
    // without capacity creates it.
    if (Graphics::SceneGraph::scenesRender.Capacity() == 0) Graphics::SceneGraph::CreateLists();
    // The scene lives in memory supplied by its caller. The four numbers must match those given to
    // Create below, or the size would belong to another layout.
    sceneMem.resize(static_cast<size_t>(Graphics::Scene::GetCreateSize(1, 16, 4, 1)));
    ASSERT_TRUE(scene.Create(sceneMem.data(), static_cast<int>(sceneMem.size()), 1, 16, 4, 1));
    // Set before any entity is made, since a visible entity takes its scene from here.
    World::WorldPrivate::primaryScene = &scene;
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    // One renderable, drawn with geometry 0 at transform 0. Entry i of paramKeys belongs to entry
    // i of paramData.
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    p.paramKeys = {kB3UVKey};
    p.paramData = {{0, 0, 3, 0}};  // renderable 0's "uvMatrix"
    p.shadowMaxDepth = 0.0f;
    assets.Add(kB3Proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    Tools::SchemaWriter uv(Vuva::kUVMovementSettingsRecord);
    uv.Root().Set("InitialScale", 1, 0).Set("InitialScale", 1, 1).Set("TranslatePerSec", 0.25, 0);
    assets.Add(kB3UV, Util::RTTID_UVMovementSettings, uv.Finish());
  }
  // Runs while the members still exist, so the scene is destroyed before its memory goes. The time
  // step is global and would otherwise carry over into the next test.
  void TearDown() override {
    Globals::dt = 0.0f;
    World::WorldPrivate::primaryScene = nullptr;
    scene.Destroy();
  }

  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  // The uid must be one already added, as the handle is used without a null check.
  int Activations(u64 uid) { return Handle(uid)->rc.count; }
  Basic3DEntity* Make(u64 uid, u64 proto, bool visible, float x = 1.0f, bool customised = false) {
    return assets.Activate<Basic3DEntity>(
        assets.Add(uid, Util::RTTID_Basic3D, WriteBasic3D(proto, visible, x, customised)));
  }
  // Gives back the one hold that Make took, with the same referrer. The entity is destroyed by it,
  // so b must not be used afterwards.
  void Release(Basic3DEntity* b) { b->GetHandle()->Deactivate(Util::Referrer(&assets)); }

  Graphics::Scene scene;
  std::vector<u8> sceneMem;
  TestSupport::EntityWorld world;
  // Declared after the world it is built on, and so destroyed before it.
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
  // From here on the checks go through the handles, which outlive the entity.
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
  // Hidden means that the renderable belongs to no scene; the model and its hold on the prototype
  // are the same as for a visible one.
  EXPECT_EQ(b->modelArt.model.GetRenderable(0)->scene, nullptr);
  EXPECT_EQ(Activations(kB3Proto), 1);
  Release(b);
  EXPECT_EQ(Activations(kB3Proto), 0);
}

TEST_F(Basic3DEntityTest, TeardownReleasesOnlyItsOwnHoldAndCallsTheReincarnationHook) {
  // Taken first, so the count of 2 below is this hold plus the entity's own.
  assets.Activate<World::Entity>(Handle(kB3Proto));  // another holder
  Basic3DEntity* b = Make(0xB3, kB3Proto, true);
  EXPECT_EQ(Activations(kB3Proto), 2);
  struct Seen {
    u64 uid = 0;
    int calls = 0;
  } seen;
  b->reincarnateCtxt = &seen;
  // The lambda captures nothing; its state arrives through reincarnateCtxt, and the entity is
  // named by uid because it is being torn down.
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
  // The record asks for visible, yet both flags end up false because no model could be built.
  EXPECT_FALSE(b->modelValid);
  EXPECT_FALSE(b->hackVisible);
  EXPECT_EQ(b->protoHandle, nullptr);
  // Has to cope with an entity that has no model.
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
  // The one without a model is listed and removed like the others.
  Release(b);
  order.clear();
  for (Basic3DEntity* e : World::g_basic3DList) order.push_back(e);
  EXPECT_EQ(order, (std::vector<Basic3DEntity*>{a, c}));
  Release(a);
  Release(c);
  EXPECT_TRUE(World::g_basic3DList.Empty());
  EXPECT_EQ(Activations(kB3Proto), 0);
}

TEST_F(Basic3DEntityTest, UpdateRenderAppliesTheCustomisersOfABuiltModel) {
  Globals::dt = 0.5f;
  Basic3DEntity* b = Make(0xB8, kB3Proto, true, 1.0f, true);
  ASSERT_TRUE(b->modelValid);
  ASSERT_EQ(b->modelArt.model.renderCustomizerCount, 1);
  EXPECT_EQ(Activations(kB3UV), 1);
  Graphics::Renderable* r = b->modelArt.model.GetRenderable(0);
  const u16 uvm = r->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "uvMatrix");
  // Reads the parameter afresh at each call, so it sees what the latest UpdateRender wrote.
  const auto u = [&] { return r->paramData->Get<float>(static_cast<u16>(uvm + 8)); };
  b->UpdateRender();
  EXPECT_EQ(u(), 0.125f) << "a quarter a second for half a second";
  // The offset accumulates: 0.25 * 0.5 = 0.125 for each step, so 0.25 after two.
  b->UpdateRender();
  EXPECT_EQ(u(), 0.25f);
  Release(b);
  EXPECT_EQ(Activations(kB3UV), 0) << "the customiser goes back with the model";
}

TEST_F(Basic3DEntityTest, BoneMasksAndClipsHoldTheirRecords) {
  Tools::SchemaWriter mask(World::kBoneMaskAssetRecord);
  // Only the weights are written; the count of 3 read back below follows from the three floats.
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
