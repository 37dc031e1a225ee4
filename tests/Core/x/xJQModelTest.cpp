// The model bridge over a model instance article built from written assets:
// only changed matrices reach the render model, showing adds each renderable
// to the world scene once, the updater keeps only models with something
// visible, the part-visibility pass shows and hides parts once, the LOD
// scale and colour alpha follow their rules, and a model over a skeleton that
// plays a table gets each frame's pose in its joint buffer as skinning
// matrices (inverse bind, then the pose's world placement), its bone count
// numbering the transforms as the clip does. Colours reset to the
// instance's or the geometry's, updaters switch, locators named by a
// renderable's UV matrix move its UVs, and a handle swaps its render model
// keeping what the game gave the old one.
#include "Core/x/xJQModel.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;
using World::xJQModel;

constexpr u64 kModelProto = 0xA100;

class xJQModelTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartModelRender();
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    assets.Add(kModelProto, Util::RTTID_Model, Tools::WriteModelPrototype(Prototype()));
    asset = Instance(kModelProto, record);
    ASSERT_NE(asset, nullptr);
    model = xJQModel::Create(*asset, World::eDontCastShadow, nullptr);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    if (model) model->DeferDestroy();
    StopModelRender();
  }
  Graphics::Renderable* Rend(int i) { return model->mModelArt.model.GetRenderable(i); }
  // Two renderables of one geometry, each its own part.
  virtual Tools::ModelPrototypeRecipe Prototype() {
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(2);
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

constexpr u64 kModelSkeleton = 0x30;

// The model's prototype over a skeleton blob (a group and three joints), and
// the animation pools.
class xJQModelAnimTest : public xJQModelTest {
 protected:
  void SetUp() override {
    world.Add(kModelSkeleton, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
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
    p.skeletonID = kModelSkeleton;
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

// Floats as instance parameter words.
std::vector<u32> Words(std::initializer_list<float> fs) {
  std::vector<u32> w;
  for (float f : fs) w.push_back(std::bit_cast<u32>(f));
  return w;
}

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

// The shadow switches move a shadow caster's renderables into and out of the
// shadow viewport only: the 3-D view and the UI views they are in stay as
// they were. A model that casts no shadow keeps its masks.
TEST_F(xJQModelTest, TheShadowSwitchesMoveOnlyTheShadowViewportsBit) {
  xJQModel* caster = xJQModel::Create(*asset, World::eCastSimpleShadowIfNeeded, nullptr);
  ASSERT_NE(caster, nullptr);
  constexpr u32 kShadow = Graphics::Viewport::VISIBILITY_MASK_SHADOW;
  const u32 shown = Graphics::Viewport::VISIBILITY_MASK_DEFAULT | Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1;
  struct Case {
    xJQModel* m;
    bool casts;
  };
  for (const Case& c : {Case{caster, true}, Case{model, false}}) {
    SCOPED_TRACE(c.casts ? "a shadow caster" : "no shadow");
    for (int r = 0; r < 2; ++r) {
      Graphics::Renderable* rend = c.m->mModelArt.model.GetRenderable(r);
      rend->blockVisibleMask = 0xFFFFFFFF;  // a material that may cast
      rend->AmendViewportVisibleMask(shown);
    }
    c.m->EnableShadow();
    for (int r = 0; r < 2; ++r)
      EXPECT_EQ(c.m->mModelArt.model.GetRenderable(r)->viewportVisibleMask, c.casts ? shown | kShadow : shown);
    c.m->DisableShadow();
    for (int r = 0; r < 2; ++r) EXPECT_EQ(c.m->mModelArt.model.GetRenderable(r)->viewportVisibleMask, shown);
  }
  caster->DeferDestroy();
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

// --- Colours, viewport fades and updaters ------------------------------------------------------

namespace {

using Colour = std::array<float, 4>;
Colour ColourOf(const Math::Vector4& v) { return {v.x, v.y, v.z, v.w}; }

}  // namespace

TEST_F(xJQModelTest, ResettingTheColourGivesEachRenderableItsInstanceColourOrItsGeometrysDefault) {
  // Renderable 0 over a geometry whose own colour is tinted, 1 and 2 over
  // the plain one (white); the instance gives renderable 1 a colour.
  constexpr u64 kTinted = 0xA600, kColoured = 0xA700, kColourKey = 0x5100;
  Tools::StaticGeometryRecipe tinted = RenderAssets::Square(RenderAssets::kMaterial);
  tinted.rendParams[2] = Tools::ParamRecipe::Floats({0.5f, 0.25f, 1, 0.75f});
  assets.Add(kTinted, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(tinted));
  Tools::ModelPrototypeRecipe p;
  p.geometries = {kTinted, RenderAssets::kGeometry};
  p.rendToGeom = {0, 1, 1};
  p.rendToTransform = {0, 0, 0};
  p.paramKeys = {kColourKey | 3};
  p.paramData = {{1, 1, 2, 0}};  // renderable 1's "colorMultiplier"
  assets.Add(kColoured, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  Tools::ModelInstanceRecipe inst;
  inst.modelPrototypeID = kColoured;
  inst.params = {{kColourKey, Words({0.25f, 0.5f, 0.75f, 0.5f})}};
  std::vector<u8> store, plainStore;
  const World::ModelInstanceAsset* coloured = TestSupport::ModelInstanceRecord(inst, store);
  const World::ModelInstanceAsset* plain = Instance(kColoured, plainStore);
  ASSERT_NE(coloured, nullptr);
  ASSERT_NE(plain, nullptr);
  World::xJQModelHandle handle;
  xJQModel* m = handle.Create(*coloured, World::eDontCastShadow);
  ASSERT_TRUE(m->mModelArt.Valid());
  using Colours = std::array<Colour, 3>;
  auto colours = [&] {
    Colours out;
    for (int r = 0; r < 3; ++r) out[r] = ColourOf(m->mModelArt.model.GetRenderable(r)->localColorMul);
    return out;
  };
  const Colours made = {Colour{0.5f, 0.25f, 1, 0.75f}, Colour{0.25f, 0.5f, 0.75f, 0.5f}, Colour{1, 1, 1, 1}};
  ASSERT_EQ(colours(), made);

  // The model-wide multiplier: a component outside 0 to 1 keeps its value.
  m->SetColorMultiplier(0.5f, 1.5f, 0.5f, 0.5f);
  EXPECT_EQ(ColourOf(m->colorMultiplier), (Colour{0.5f, 1, 0.5f, 0.5f}));
  EXPECT_EQ(colours()[0], (Colour{0.25f, 0.25f, 0.5f, 0.375f}));

  struct Case {
    const char* name;
    const World::ModelInstanceAsset* asset;
    bool alphaOnly;
    Colours want;
  };
  const Case cases[] = {
      {"alpha only: the colours keep the multiplier", coloured, true,
       {Colour{0.25f, 0.25f, 0.5f, 0.75f}, Colour{0.125f, 0.5f, 0.375f, 0.5f}, Colour{0.5f, 1, 0.5f, 1}}},
      {"everything: back to what creation gave", coloured, false, made},
      {"an instance without a colour: the geometry's", plain, false, {made[0], Colour{1, 1, 1, 1}, made[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->SetColorMultiplier(0.5f, 1, 0.5f, 0.5f);
    m->ResetColorMultiplier(*c.asset, c.alphaOnly);
    EXPECT_EQ(ColourOf(m->colorMultiplier), (Colour{1, 1, 1, 1}));
    EXPECT_EQ(colours(), c.want);
  }
}

TEST_F(xJQModelTest, ASwitchedModelIsUpdatedOnlyByItsNewUpdaterAndFadesReachEveryRenderable) {
  model->Show();
  ASSERT_EQ(World::g_modelUpdateDefault.Count(), 1);
  model->UpdaterSwitch(&World::g_modelUpdateNone);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
  EXPECT_EQ(World::g_modelUpdateNone.Count(), 1);
  model->Mat.pos = {1, 2, 3};
  World::g_modelUpdateDefault.DoUpdate();
  World::g_modelUpdateNone.DoUpdate();
  EXPECT_EQ(Rend(0)->xform, &Graphics::RenderableTransform::g_identity) << "never updated";
  model->Hide();
  EXPECT_EQ(World::g_modelUpdateNone.Count(), 0);
  model->UpdaterSwitch(&World::g_modelUpdateDefault);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0) << "nothing of it is visible";
  model->Show();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1);
  EXPECT_EQ(Rend(1)->GetWorldMatrix().v[1].w, 2.0f);

  model->SetViewportAlphaFade(0x20000 | 0x80000, 0.5f);
  const Colour fades = {1, 0.5f, 1, 0.5f};
  EXPECT_EQ((Colour{model->viewportAlphaFade[0], model->viewportAlphaFade[1], model->viewportAlphaFade[2],
                    model->viewportAlphaFade[3]}),
            fades);
  for (int r = 0; r < 2; ++r) {
    const float* f = Rend(r)->hackViewportFade;
    EXPECT_EQ((Colour{f[0], f[1], f[2], f[3]}), fades) << r;
  }
}

// --- Locator UV animation ------------------------------------------------------------------------

namespace {

// "uvMatrix1": an identity UV matrix whose fourth float names a locator and
// whose eighth says whether it steps at 30 per second.
std::vector<u32> UVMatrixNaming(float locator, float stepped) { return Words({1, 0, 0, locator, 0, 1, 0, stepped}); }
constexpr u16 kUVMatrix1 = 6;  // its index among the effect's renderable parameters

}  // namespace

TEST_F(xJQModelTest, OnlyRenderablesWhoseUVMatrixNamesALocatorGetUVSlotsAndAtMostTwo) {
  constexpr u64 kUV = 0xA800, kUVKey = 0x5200;
  struct Named {
    float locator, stepped;
    int slot;  // -1: none
  };
  const Named named[] = {{0, 0, -1}, {3, 0, 0}, {9, 1, -1}, {5, 1, 1}, {2, 0, -1} /* both slots taken */};
  Tools::ModelPrototypeRecipe p;
  p.geometries = {RenderAssets::kGeometry};
  // Two rigid transforms, no skeleton.
  p.childTransforms = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
  p.childParents = {0, 1};
  Tools::ModelInstanceRecipe inst;
  inst.modelPrototypeID = kUV;
  for (u16 r = 0; r < 5; ++r) {
    p.rendToGeom.push_back(0);
    p.rendToTransform.push_back(0);
    const u64 key = kUVKey + 0x100u * r;
    p.paramKeys.push_back(key | 7);
    p.paramData.push_back({r, 0, kUVMatrix1, 0});
    inst.params.push_back({key, UVMatrixNaming(named[r].locator, named[r].stepped)});
  }
  assets.Add(kUV, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  std::vector<u8> store;
  const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(inst, store);
  ASSERT_NE(a, nullptr);
  World::xJQModelHandle handle;
  xJQModel* m = handle.Create(*a, World::eDontCastShadow);
  ASSERT_TRUE(m->mModelArt.Valid());

  const xAnimLocatorUVInfo& uv = m->visModel.locUVInfo;
  EXPECT_EQ(uv.jointCount, 2) << "the locators come after the rigid transforms' slots";
  EXPECT_EQ(uv.uvMap[0], 2);
  EXPECT_EQ(uv.flags, 3) << "one continuous, one stepped";
  const u16 handleOf = m->mModelArt.model.GetRenderable(0)->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE,
                                                                                     "uvMatrix1");
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    const Named& n = named[r];
    if (n.slot < 0) continue;
    const xAnimLocatorUVInfo::UVAnim& e = uv.uvList[n.slot];
    EXPECT_EQ(e.rend, m->mModelArt.model.GetRenderable(r));
    EXPECT_EQ(e.handle, handleOf);
    EXPECT_EQ(e.frameAnim, n.stepped != 0 ? 1 : 0);
    EXPECT_EQ(uv.uvMap[static_cast<int>(n.locator)], n.slot);
  }
  for (int id : {1, 2, 4, 6, 7}) EXPECT_EQ(uv.uvMap[id], 255) << id;
}

TEST_F(xJQModelAnimTest, AnAnimatedLocatorMovesTheUVsOfTheRenderableThatNamesIt) {
  // The skeleton's prototype again, its renderable naming locator 2.
  constexpr u64 kNamed = 0xA810, kUVKey = 0x5300;
  Tools::ModelPrototypeRecipe p = Prototype();
  p.paramKeys = {kUVKey | 7};
  p.paramData = {{0, 0, kUVMatrix1, 0}};
  assets.Add(kNamed, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  Tools::ModelInstanceRecipe inst;
  inst.modelPrototypeID = kNamed;
  inst.params = {{kUVKey, UVMatrixNaming(2, 0)}};
  std::vector<u8> store;
  const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(inst, store);
  ASSERT_NE(a, nullptr);
  World::xJQModelHandle handle;
  xJQModel* m = handle.Create(*a, World::eDontCastShadow);
  ASSERT_EQ(m->visModel.locUVInfo.jointCount, 4) << "after the bones";
  ASSERT_EQ(m->visModel.locUVInfo.flags, 1);

  // Locator 5 (named by nothing) stays at (9, 9); locator 2 runs from (0, 0)
  // to (1, 0.5) over the second.
  Tools::ComboClip clip = TestSupport::RampClip(4, {0, 1, 0}, {0, 1, 0}, 1.0f, 10);
  clip.locatorCount = 2;
  clip.locatorTags = {5, 2};
  Tools::ComboSegment& loc = clip.locators.emplace_back();
  loc.frames = {0, 10};
  loc.rotIdent = {0, 1};
  loc.tran.raw = {{0, {{0, {9, 9, 0}}, {10, {9, 9, 0}}}}, {1, {{0, {0, 0, 0}}, {10, {1, 0.5f, 0}}}}};
  xAnimTable* table = xAnimTableNew("Scroller", 0, nullptr, nullptr);
  State(table, "Scroll01", File(clip, "Scroll01"));
  ASSERT_NE(xAnimPoolAlloc(&players, nullptr, table, m), nullptr);

  Graphics::Renderable* r = m->mModelArt.model.GetRenderable(0);
  const u16 uvm = r->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "uvMatrix1");
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    ++Globals::updateFrameNumber;
    xModelUpdate(m, 0.25f);
    xModelEval(m);
    const float t = 0.25f * static_cast<float>(frame);
    float f[8];
    r->paramData->GetFloats(uvm, f, 8);
    EXPECT_NEAR(f[2], t, 1e-5f) << "the u translation";
    EXPECT_NEAR(f[6], 0.5f * t, 1e-5f) << "the v translation";
    EXPECT_EQ(f[3], 2.0f) << "the locator stays named";
    EXPECT_EQ(f[0], 1.0f);
  }
}

// --- Swapping the render model --------------------------------------------------------------------

TEST_F(xJQModelAnimTest, ASwappedRenderModelKeepsThePlacementPlayerColourAndLODOfTheOld) {
  // From the skeleton's model (four bones) to a flat one of two renderables.
  constexpr u64 kFlat = 0xA900;
  Tools::ModelPrototypeRecipe flat;
  flat.geometries = {RenderAssets::kGeometry};
  flat.rendToGeom = {0, 0};
  flat.rendToTransform = {0, 0};
  assets.Add(kFlat, Util::RTTID_Model, Tools::WriteModelPrototype(flat));
  std::vector<u8> flatStore;
  const World::ModelInstanceAsset* flatAsset = Instance(kFlat, flatStore);
  ASSERT_NE(flatAsset, nullptr);
  xAnimTable* table = xAnimTableNew("Walker", 0, nullptr, nullptr);
  State(table, "Walk01", File(TestSupport::RampClip(4, {0, 1, 0}, {2, 1, 0}, 1.0f, 10), "Walk01"));

  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    World::xJQModelHandle handle;
    xJQModel* old = handle.Create(*asset, World::eDontCastShadow);
    xAnimPlay* play = xAnimPoolAlloc(&players, nullptr, table, old);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->BoneCount, 4);
    // Turned a quarter about y, scaled by 2, at (1, 2, 3).
    old->Mat.left = {0, 0, -1};
    old->Mat.at = {1, 0, 0};
    old->Mat.pos = {1, 2, 3};
    old->Scale = {2, 2, 2};
    old->Flags = kModelEvalAnim | kModelUpdateAnim;
    old->renderCustomizerMask = 0x5;
    old->SetLODScale(2.5f);
    old->SetColorMultiplier(0.5f, 0.25f, 1, 0.75f);
    old->HidePart(0);
    if (shown) old->Show();
    World::g_modelUpdateDefault.DoUpdate();
    const Math::Matrix43 root = old->mModelArt.model.rootTransform;
    World::xJQModelRefPtr weak = handle.GetWeakPtr();

    handle.SwapRenderModel(*flatAsset);
    xJQModel* m = handle.data;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(weak.Get(), m);
    EXPECT_EQ(m->Mat.pos.z, 3.0f);
    EXPECT_EQ(m->Mat.at.x, 1.0f);
    EXPECT_EQ(m->Scale.y, 2.0f);
    EXPECT_EQ(m->Flags, kModelEvalAnim | kModelUpdateAnim);
    EXPECT_EQ(m->renderCustomizerMask, 0x5u);
    EXPECT_EQ(m->Anim, play);
    EXPECT_EQ(play->ModelInst, m);
    EXPECT_EQ(play->BoneCount, 0) << "the flat model's count";
    EXPECT_EQ(m->lodScale, 2.5f);
    EXPECT_EQ(m->visModel.visCount, 0) << "part visibility starts afresh";
    EXPECT_EQ(ColourOf(m->colorMultiplier), (Colour{0.5f, 0.25f, 1, 0.75f}));
    Graphics::Model& render = m->mModelArt.model;
    ASSERT_EQ(render.GetRenderableCount(), 2);
    for (int r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      const Graphics::Renderable* rend = render.GetRenderable(r);
      EXPECT_EQ(ColourOf(rend->localColorMul), (Colour{0.5f, 0.25f, 1, 0.75f}));
      EXPECT_TRUE(MatrixNear(rend->GetWorldMatrix(), root)) << "the old placement, committed";
      EXPECT_EQ(rend->GetShowScene(), shown ? &rig->scene : nullptr);
    }
    EXPECT_EQ(render.GetVisibleCount(), shown ? 2 : 0);
    EXPECT_EQ(World::g_modelUpdateDefault.Count(), shown ? 1 : 0) << "the new model alone";
    // The player goes on driving the new model.
    ++Globals::updateFrameNumber;
    xModelUpdate(m, 0.25f);
    xModelEval(m);
    EXPECT_NEAR(play->Single[0].Time, 0.25f, 1e-6f);
  }
  // A handle without a model swaps nothing.
  World::xJQModelHandle empty;
  empty.SwapRenderModel(*flatAsset);
  EXPECT_EQ(empty.data, nullptr);
}

TEST_F(xJQModelAnimTest, SwapXModelRebindsThePlayerAndTheOtherModelLosesIt) {
  World::xJQModelHandle other;
  std::vector<u8> store;
  Tools::ModelPrototypeRecipe flat = xJQModelTest::Prototype();
  xJQModel* from = AddModel(0xA910, flat, store, other);
  ASSERT_NE(from, nullptr);
  xAnimTable* table = xAnimTableNew("Walker", 0, nullptr, nullptr);
  State(table, "Walk01", File(TestSupport::RampClip(4, {0, 1, 0}, {2, 1, 0}, 1.0f, 10), "Walk01"));
  xAnimPlay* play = xAnimPoolAlloc(&players, nullptr, table, from);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->BoneCount, 0);
  int tree = 0;
  from->AnimTree = &tree;
  from->HidePart(1);
  const xAnimLocatorUVInfo uvBefore = model->visModel.locUVInfo;

  model->SwapXModel(*from);
  EXPECT_EQ(model->Anim, play);
  EXPECT_EQ(play->ModelInst, model);
  EXPECT_EQ(play->BoneCount, 4);
  EXPECT_EQ(model->AnimTree, &tree);
  EXPECT_EQ(from->Anim, nullptr);
  EXPECT_EQ(from->AnimTree, nullptr);
  ASSERT_EQ(model->visModel.visCount, 1);
  EXPECT_EQ(model->visModel.visParts[0].partIndex, 1);
  EXPECT_EQ(model->visModel.locUVInfo.jointCount, uvBefore.jointCount) << "its own UV slots stay";
  model->AnimTree = nullptr;
}
