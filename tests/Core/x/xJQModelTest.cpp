// The model bridge over a model instance article built from written assets:
// only changed matrices reach the render model, showing adds each renderable
// to the world scene once, the updater keeps only models with something
// visible, the part-visibility pass shows and hides parts once, the LOD
// scale and colour alpha follow their rules, and a model over a skeleton that
// plays a table gets each frame's pose in its joint buffer as skinning
// matrices (inverse bind, then the pose's world placement), its bone count
// numbering the transforms as the clip does.
#include "Core/x/xJQModel.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;
using World::xJQModel;

constexpr u64 kProto = 0xA100;

class xJQModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    Graphics::RenderState::Startup();
    Graphics::MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<TestSupport::RenderRig>(Graphics::Viewport::VIEWPORT_3D);
    World::xJQModelSetWorldScene(&rig->scene);
    xModelSetRenderSide(&World::xJQModelRenderSide());
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(Prototype()));
    asset = Instance(kProto, record);
    ASSERT_NE(asset, nullptr);
    model = xJQModel::Create(*asset, World::eDontCastShadow, nullptr);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    if (model) model->DeferDestroy();
    xModelSetRenderSide(nullptr);
    World::xJQModelSetWorldScene(nullptr);
    rig.reset();
    Graphics::MaterialDepot::SetInstance(nullptr);
    TestSupport::StopDisplay();
  }
  Graphics::Renderable* Rend(int i) { return model->mModelArt.model.GetRenderable(i); }
  // Two renderables of one geometry, each its own part.
  virtual Tools::ModelPrototypeRecipe Prototype() {
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0, 0};
    p.rendToTransform = {0, 0};
    p.parts = {{0, 0, 1}, {1, 1, 1}};
    return p;
  }
  // A model instance record of the prototype, fixed in place in store.
  static const World::ModelInstanceAsset* Instance(u64 proto, std::vector<u8>& store) {
    return TestSupport::ModelInstanceRecord(proto, store);
  }
  // A model of prototype p written under proto, owned by handle; its
  // instance record lives in store.
  xJQModel* AddModel(u64 proto, const Tools::ModelPrototypeRecipe& p, std::vector<u8>& store,
                     World::xJQModelHandle& handle) {
    assets.Add(proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    const World::ModelInstanceAsset* a = Instance(proto, store);
    return a ? handle.Create(*a, World::eDontCastShadow) : nullptr;
  }

  Graphics::MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  const World::ModelInstanceAsset* asset = nullptr;
  xJQModel* model = nullptr;
};

TEST_F(xJQModelTest, OnlyAMatrixThatMovedIsPushedToTheRenderables) {
  model->Show();
  ASSERT_EQ(World::g_modelUpdateDefault.Count(), 1);
  EXPECT_EQ(Rend(0)->xform, &Graphics::RenderableTransform::g_identity) << "the identity is shared";

  model->Mat.pos = {1, 2, 3};
  World::g_modelUpdateDefault.DoUpdate();
  Graphics::RenderableTransform* own = &model->mModelArt.model.xforms->data[0];
  ASSERT_EQ(Rend(0)->xform, own);
  EXPECT_EQ(own->worldMat.v[1].w, 2.0f) << "the game's position is the engine's fourth column";

  // Unchanged (or moved by no more than 1e-5): the renderables keep what they have.
  Graphics::RenderableTransform sentinel;
  for (int r = 0; r < 2; ++r) Rend(r)->xform = &sentinel;
  World::g_modelUpdateDefault.DoUpdate();
  model->Mat.pos.x += 5e-6f;
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(Rend(0)->xform, &sentinel);
  EXPECT_EQ(Rend(1)->xform, &sentinel);
  model->Mat.pos.x += 1e-3f;
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(Rend(1)->xform, own);

  // An x scale of 0 means unscaled, whatever the other two say.
  model->Scale = {0, 2, 2};
  model->Mat.pos = {0, 0, 0};
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(own->worldMat.v[1].y, 1.0f);
  model->Scale = {3, 1, 1};
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(own->worldMat.v[0].x, 3.0f);
}

TEST_F(xJQModelTest, ShowingTwiceAddsEachRenderableOnceAndHidingLeavesTheUpdater) {
  model->Show();
  model->Show();
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 2);
  EXPECT_EQ(Rend(0)->GetShowScene(), &rig->scene);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1);
  model->Hide();
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 0);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
  // A model without anything visible is not put on the list.
  model->UpdaterCheckShow();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
}

TEST_F(xJQModelTest, ThePartPassHidesAndShowsAPartOnceAndTheModelStaysListedWhilePartlyVisible) {
  model->Show();
  model->HidePart(1);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1) << "part 0 stays visible";
  xModelUpdatePartsVis(model);
  EXPECT_EQ(Rend(1)->GetShowScene(), nullptr);
  EXPECT_EQ(Rend(0)->GetShowScene(), &rig->scene);
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 1);
  // While the request stands, later passes leave the render model alone.
  Rend(1)->showScene = &rig->scene;  // what a second hide would undo
  xModelUpdatePartsVis(model);
  EXPECT_EQ(Rend(1)->GetShowScene(), &rig->scene);
  Rend(1)->showScene = nullptr;
  model->ShowPart(1);
  xModelUpdatePartsVis(model);
  EXPECT_EQ(Rend(1)->GetShowScene(), &rig->scene);
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 2);
  model->HideAllParts();
  xModelUpdatePartsVis(model);
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 0);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1) << "taken off only by a check once nothing shows";
  model->UpdaterCheckHide();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
}

TEST_F(xJQModelTest, TheLODScaleIsTheLongestAxisOnceAndAlphaOutsideItsRangeChangesNothing) {
  struct Case {
    xVec3 at;
    float expect;
  };
  const Case cases[] = {{{0, 0, 1}, 1.0f}, {{0, 0, 3}, 3.0f}, {{0, 0, 1.00001f}, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    model->lodScale = 0.0f;
    model->Mat.at = c.at;
    model->AutoLODScale();
    EXPECT_EQ(model->lodScale, c.expect);
    model->Mat.at = {0, 0, 7};
    model->AutoLODScale();
    EXPECT_EQ(model->lodScale, c.expect) << "kept once set";
  }
  model->SetColorMulAlpha(1.5f);
  EXPECT_EQ(model->colorMultiplier.w, 1.0f);
  model->SetColorMulAlpha(0.5f);
  EXPECT_EQ(model->colorMultiplier.w, 0.5f);
}

// --- Animation through the bridge -----------------------------------------------------------

constexpr u64 kSkeleton = 0x30;

// The model's prototype over a skeleton blob (a group and three joints), and
// the animation pools.
class xJQModelAnimTest : public xJQModelTest {
 protected:
  void SetUp() override {
    world.Add(kSkeleton, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
    xJQModelTest::SetUp();
    anim.Start(&players, 2);
  }
  void TearDown() override {
    xJQModelTest::TearDown();  // the model gives its player back
    model = nullptr;
    clips.clear();
    anim.Stop();
  }
  Tools::ModelPrototypeRecipe Prototype() override {
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    p.skeletonID = kSkeleton;
    return p;
  }
  xAnimFile* File(const Tools::ComboClip& clip, const char* name) {
    clips.push_back(std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(clip)));
    return xAnimFileNew(clips.back()->Clip(), name, 0, nullptr, nullptr);
  }
  xAnimState* State(xAnimTable* t, const char* name, xAnimFile* file) {
    xAnimState* s = xAnimTableNewState(t, name, kAnimStateEndLoop, 0, 1.0f, nullptr, 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, 0, 0);
    s->Data = file;
    return s;
  }
  // One step of the game: a new update frame, the player's time, the pose
  // into the model.
  void Step(float dt) {
    ++Globals::updateFrameNumber;
    xModelUpdate(model, dt);
    xModelEval(model);
  }
  Graphics::Model& Render() { return model->mModelArt.model; }

  xMemPool players{};
  TestSupport::AnimSystem anim;
  std::vector<std::unique_ptr<TestSupport::AlignedBlob>> clips;
};

using TestSupport::MatrixNear;
using TestSupport::Translation;

TEST_F(xJQModelAnimTest, EachFramesPoseReachesTheRenderModelsJointBufferAsSkinningMatrices) {
  const Graphics::Skeleton* skel = model->mModelArt.model.modelProto->skeleton;
  ASSERT_NE(skel, nullptr);
  // The clip numbers the group and the three joints: so does the model.
  ASSERT_EQ(xModelGetBoneCount(model), 4);

  // Every transform at (2t, 1, 0) over one second.
  xAnimTable* table = xAnimTableNew("Walker", 0, nullptr, nullptr);
  State(table, "Walk01", File(TestSupport::RampClip(4, {0, 1, 0}, {2, 1, 0}, 1.0f, 10), "Walk01"));
  xAnimPlay* play = xAnimPoolAlloc(&players, nullptr, table, model);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->BoneCount, 4);

  // The joints' bind placements (ThreeJointSkeletonBlob).
  const float q = 1.5707963f;
  const Math::Matrix43 binds[3] = {TestSupport::YawAt(0, {0, 1, 0}), TestSupport::YawAt(q, {1, 1, 0}),
                                   TestSupport::YawAt(-q, {-1, 1, 0})};
  const float dt = 0.125f;
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    Step(dt);
    const Math::Matrix43* joints = Render().GetJointMatrices();
    ASSERT_NE(joints, nullptr);
    // The root joint at (x, 1, 0); its children add their placement to it.
    const float x = 2.0f * dt * static_cast<float>(frame);
    const Math::Matrix43 worlds[3] = {Translation(x, 1, 0), Translation(2 * x, 2, 0), Translation(2 * x, 2, 0)};
    for (int k = 0; k < 3; ++k) {
      Math::Matrix43 inv, want;
      Math::Invert(inv, binds[k], Math::HintOrthogonal);
      Math::Mul(want, inv, worlds[k]);
      EXPECT_TRUE(MatrixNear(joints[k], want)) << "joint " << k;
    }
  }
}

TEST_F(xJQModelAnimTest, AClipsTextureMergeBlendsTheRenderablesTowardsItsTexture) {
  Graphics::Renderable* r = Render().GetRenderable(0);
  const Graphics::Effect* fx = r->geom->effect;
  const u16 factor = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "textureBlendFactor");
  const u16 blendMap = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap1");
  ASSERT_NE(factor, Graphics::kNoParam);
  ASSERT_NE(blendMap, Graphics::kNoParam);
  auto* texture = static_cast<World::TextureResourceEntity*>(World::GetEntityManager()->FindHandle(RenderAssets::kTexture)->GetEntity());
  ASSERT_NE(texture, nullptr);

  // Merging to the texture from 0 to 2 seconds of a 4-second clip.
  Tools::ComboClip clip = TestSupport::RampClip(4, {0, 1, 0}, {0, 1, 0}, 4.0f, 10);
  clip.texMergeStartTime = 0;
  clip.texMergeEndTime = 2;
  clip.destBlendTexture = RenderAssets::kTexture;
  xAnimTable* table = xAnimTableNew("Merger", 0, nullptr, nullptr);
  State(table, "Merge01", File(clip, "Merge01"));
  ASSERT_NE(xAnimPoolAlloc(&players, nullptr, table, model), nullptr);
  const float want[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (float w : want) {
    Step(0.5f);
    EXPECT_NEAR(r->paramData->Get<float>(factor), w, 1e-5f);
  }
  EXPECT_EQ(r->paramData->Get<Graphics::Sampler>(blendMap).texture, texture->GetTexture());
  EXPECT_TRUE(model->mModelArt.textureBlend.IsBlendingToTexture(RenderAssets::kTexture));
}

}  // namespace

TEST_F(xJQModelTest, TheBoundCentreHoldsEveryRenderablesSphereWhereTheModelWasLastPlaced) {
  // Two geometries: spheres of radius 1 at the origin and at (3, 0, 0).
  constexpr u64 kFar = 0xA400, kTwo = 0xA500;
  Tools::StaticGeometryRecipe far = RenderAssets::Square(RenderAssets::kMaterial);
  far.boundSphere[0] = 3;
  assets.Add(kFar, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(far));
  Tools::ModelPrototypeRecipe p;
  p.geometries = {RenderAssets::kGeometry, kFar};
  p.rendToGeom = {0, 1};
  p.rendToTransform = {0, 0};
  std::vector<u8> store;
  World::xJQModelHandle handle;
  xJQModel* m = AddModel(kTwo, p, store, handle);
  ASSERT_NE(m, nullptr);
  m->Show();

  // Turned a quarter about y (x goes to -z) and moved to (10, 2, 0).
  m->Mat.left = {0, 0, -1};
  m->Mat.at = {1, 0, 0};
  m->Mat.pos = {10, 2, 0};
  World::g_modelUpdateDefault.DoUpdate();
  xVec3 c{};
  ASSERT_TRUE(xModelRender().GetBoundCenter(*m, &c));
  EXPECT_NEAR(c.x, 10.0f, 1e-4f);
  EXPECT_NEAR(c.y, 2.0f, 1e-4f);
  EXPECT_NEAR(c.z, -1.5f, 1e-4f) << "midway between the two spheres";

  // An entity asks through the same road; a model without a render side has no centre.
  World::ModelInstanceAsset none{};
  World::xJQModelHandle empty;
  xJQModel* bare = empty.Create(none, World::eDontCastShadow);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(xModelRender().GetBoundCenter(*bare, &c));
}

// --- Handles, weak pointers and render-side settings ----------------------------------------------

TEST_F(xJQModelTest, AHandleOwnsItsModelAndItsWeakPointersAnswerUnsetOnceItIsGone) {
  World::xJQModelRefPtr early, copied, assigned;
  {
    World::xJQModelHandle handle;
    World::xJQModel* owned = handle.Create(*asset, World::eDontCastShadow);
    ASSERT_NE(owned, nullptr);
    owned->Show();
    EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1);
    early = handle.GetWeakPtr();
    copied = early;
    assigned = handle;
    EXPECT_EQ(handle.autoptr->mRefCount, 4) << "the handle and three pointers share one record";
    for (const World::xJQModelRefPtr* p : {&early, &copied, &assigned}) {
      EXPECT_TRUE(p->IsSet());
      EXPECT_EQ(p->Get(), owned);
    }
    early.Release();
    EXPECT_FALSE(early.IsSet());
    EXPECT_EQ(handle.autoptr->mRefCount, 3);
  }
  // The handle's end took its model off the updater.
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
  for (const World::xJQModelRefPtr* p : {&copied, &assigned}) {
    EXPECT_FALSE(p->IsSet());
    EXPECT_EQ(p->Get(), nullptr);
  }
  ASSERT_NE(copied.mData, nullptr);
  EXPECT_EQ(copied.mData->mRefCount, 2) << "the record lives while pointers hold it";
}

TEST_F(xJQModelTest, AHandleDestroysTheModelItHeldWhenGivenANewOneOrToldTo) {
  World::xJQModelHandle handle;
  // An asset without a prototype still makes a model, with no render side.
  World::xJQModel* bare = handle.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->mModelArt.Valid());
  bare->Show();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0) << "nothing of it can be visible";
  World::xJQModel* drawn = handle.Create(*asset, World::eDontCastShadow);
  ASSERT_NE(drawn, nullptr);
  drawn->Show();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1);
  World::xJQModelRefPtr weak = handle.GetWeakPtr();
  handle.Destroy();
  EXPECT_EQ(handle.data, nullptr);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
  EXPECT_TRUE(weak.IsSet()) << "the handle itself still stands";
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(xJQModelTest, LightKitViewportMaskAndPrototypeEntityReachEveryRenderable) {
  Graphics::LightKit kit;
  xModelSetLightKit(model, &kit);
  XModelAmendViewportVisibleMask(model, 0x12);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(Rend(r)->lightState.kit, &kit.data);
    EXPECT_EQ(Rend(r)->viewportVisibleMask, 0x12u);
  }
  xModelSetLightKit(model, nullptr);
  EXPECT_EQ(Rend(1)->lightState.kit, nullptr);
  EXPECT_EQ(xJQRenderHelper::GetModelPrototypeEntity(asset), model->mModelArt.protoEnt);
  EXPECT_EQ(xJQRenderHelper::GetModelPrototypeEntity(nullptr), nullptr);
  World::ModelInstanceAsset other{};
  EXPECT_EQ(xJQRenderHelper::GetModelPrototypeEntity(&other), nullptr);
  other.modelPrototypeID = RenderAssets::kGeometry;  // loaded, but no prototype
  EXPECT_EQ(xJQRenderHelper::GetModelPrototypeEntity(&other), nullptr);
}

TEST_F(xJQModelTest, BoneMatricesUndoTheInverseBindAndFallBackOutOfRange) {
  // A prototype with the three-joint skeleton: joint 1 binds at (1, 1, 0).
  constexpr u64 kSkel = 0xA200, kSkinned = 0xA300;
  assets.Add(kSkel, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
  Tools::ModelPrototypeRecipe p;
  p.geometries = {RenderAssets::kGeometry};
  p.rendToGeom = {0};
  p.rendToTransform = {0};
  p.skeletonID = kSkel;
  std::vector<u8> store;
  World::xJQModelHandle handle;
  xJQModel* m = AddModel(kSkinned, p, store, handle);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->mModelArt.Valid());
  // The count numbers every transform as clips do (the group and the three
  // joints); bone matrices number the joint buffer's entries.
  ASSERT_EQ(xModelGetBoneCount(m), 4);
  m->Mat.pos = {10, 0, 0};
  m->Scale = {2, 3, 4};
  xMat4x3 base;
  xMat4x3Identity(&base);
  base.pos = {0, 0, 5};
  struct Case {
    int bone;
    xVec3 local, noScale, scaled, onBase;
  };
  const Case cases[] = {
      {1, {1, 1, 0}, {11, 1, 0}, {12, 3, 0}, {1, 1, 5}},  // a joint not yet posed stands at its bind place
      {0, {0, 1, 0}, {10, 1, 0}, {10, 3, 0}, {0, 1, 5}},
      {3, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 0, 5}},   // out of range: identity, the model, base
      {-1, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 0, 5}},
  };
  auto near = [](const xVec3& a, const xVec3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bone);
    xMat4x3 mat;
    xModelGetLocalBoneMat(&mat, m, c.bone);
    EXPECT_TRUE(near(mat.pos, c.local));
    xVec3 loc;
    xModelGetBoneLocationNoScale(&loc, m, c.bone);
    EXPECT_TRUE(near(loc, c.noScale)) << loc.x << " " << loc.y << " " << loc.z;
    xModelGetBoneLocationScaled(&loc, m, c.bone);
    EXPECT_TRUE(near(loc, c.scaled)) << loc.x << " " << loc.y << " " << loc.z;
    xModelGetBoneMatNoScale(&mat, m, c.bone, &base);
    EXPECT_TRUE(near(mat.pos, c.onBase));
  }
  // Joint 1 turned +90 degrees about Y: its left axis leaves x.
  xMat4x3 turned;
  xModelGetLocalBoneMat(&turned, m, 1);
  EXPECT_NEAR(turned.left.x, 0.0f, 1e-4f);
  // A posed joint: the skinning matrix moved by (0, 0, 2) moves the bone.
  bool changed = false;
  Math::Matrix43* joints = m->mModelArt.model.NextJointMatrices(changed);
  ASSERT_NE(joints, nullptr);
  for (int j = 0; j < 3; ++j) joints[j] = Math::_matIdentity;
  joints[1].v[2].w = 2.0f;
  xVec3 loc;
  xModelGetBoneLocationNoScale(&loc, m, 1);
  EXPECT_TRUE(near(loc, {11, 1, 2})) << loc.x << " " << loc.y << " " << loc.z;
}
