// Texture blend effects on a real model: the record written by the tools and
// built through its row; a start on a model already blending to the texture
// leaves the instance idle; DisableFXStop survives a normal stop but not a
// forced one; a missing target never starts, a target entity's model does;
// a finished or replaced blend ends the instance; the scene table.
#include "Game/Effects/zFXBlend.h"

#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Game/Effects/zGradientCurve.h"
#include "Game/World/zEntSimpleObj.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace fx_blend_test {
namespace {

using FX::Blend::SystemInstance;
using FX::Blend::zFXBlend;
using TestSupport::RenderAssets;
using Vuva::FXBlend;

// kProto is the model prototype every test builds on. kTarget has nothing behind it until the
// target test adds an entity there; the record test only reads it back as a number.
constexpr u64 kProto = 0xA100, kTarget = 0xB100;

// The defaults describe a linear blend from 0 to 1 over half a second without a target. Tests name
// just the fields they change, and designated initialisers must follow the order of declaration
// here.
struct Recipe {
  u32 type = FXBlend::Linear;
  float duration = 0.5f, start = 0, end = 1;
  bool disableStop = false;
  u64 target = 0;
};

std::vector<u8> BlendBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kFXBlendRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXBlend"), 1);
  root.Set("FXBlendType", r.type);
  // The linear values go in only for the type that selects them, so a recipe with type 7 gives a
  // record where duration, start and end are not set.
  if (r.type == FXBlend::Linear)
    root.Set("linear.Duration", r.duration).Set("linear.StartBlend", r.start).Set("linear.EndBlend", r.end);
  root.Set("DisableFXStop", r.disableStop).SetU64("Target", r.target);
  root.SetU64("DestinationTexture", RenderAssets::kTexture);
  return w.Finish();
}

class BlendTest : public TestSupport::RenderFixture {
 protected:
  // The order matters: the model needs its prototype in the assets, and the memory system must be
  // up before a level is pushed. The scene table is entered inside that level, so popping the
  // level in TearDown takes back what was allocated there.
  void SetUp() override {
    StartModelRender();
    zGradientCurveRegisterHooks();
    assets.AddSquareModel(kProto);
    // The buffer handed over is a member, not a local, because tests go on creating further models
    // from asset long after SetUp has returned.
    asset = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(asset, nullptr);
    model = handle.Create(*asset, World::eDontCastShadow);
    ASSERT_NE(model, nullptr);
    model->Show();  // a hidden model's render data is not refreshed
    xMemInit();
    level = xMemPushBase();
    FX::Blend::SceneEnter(2);
  }
  // Undoes SetUp from the inside out. Instances go first, while the scene table and the model they
  // refer to still exist; the table goes before its memory level, and the blend and target
  // entities before the test's model. The time step is global, so it is set back to 0 for
  // whichever test runs next.
  void TearDown() override {
    for (SystemInstance* i : instances) FX::Blend::DestroyInstance(i);
    FX::Blend::SceneExit();
    xMemPopBase(level);
    xMemExit();
    for (World::EntityHandleBase* h : handles) h->Deactivate(Util::Referrer(this));
    handle.Destroy();
    Globals::dt = 0.0f;
    StopModelRender();
  }
  // Each call takes the next uid, from 0x7A00 upwards, and records it in uids, so uids[0] is the
  // first blend and uids.back() the latest. The handle is activated with the fixture as referrer,
  // and TearDown must deactivate it with the same one.
  zFXBlend* Blend(const Recipe& r) {
    const u64 uid = next++;
    World::EntityHandleBase* h = assets.Add(uid, Util::RTTID_FXBlend, BlendBlob(uid, r));
    EXPECT_EQ(h->typeID, Util::RTTID_FXBlend);
    h->Activate(Util::Referrer(this));
    handles.push_back(h);
    uids.push_back(uid);
    return dynamic_cast<zFXBlend*>(h->GetEntity());
  }
  // An instance of the blend on the test's model (or, without, on its target).
  SystemInstance* Instance(u64 uid, bool onModel = true) {
    // Instances are made from the blend's uid, not its pointer. Without a model set here, a start
    // has to find its model through the blend's target.
    SystemInstance* i = FX::Blend::CreateInstance(uid);
    EXPECT_NE(i, nullptr);
    if (onModel) i->SetSpawnedFromModel(handle.GetWeakPtr());
    instances.push_back(i);
    return i;
  }
  // Returns a reference into the live model, so a test can reset or overwrite a blend behind the
  // back of the instance that started it.
  World::ModelInstanceArticleTextureBlend& TextureBlend() { return model->mModelArt.textureBlend; }
  bool Blending() { return TextureBlend().IsBlendingToTexture(RenderAssets::kTexture); }

  // The world must be declared before the assets, which are constructed from it and are destroyed
  // ahead of it.
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<World::EntityHandleBase*> handles;
  std::vector<u8> record;
  const World::ModelInstanceAsset* asset = nullptr;
  World::xJQModelHandle handle;
  // Borrowed from handle, which owns the model; it must not be used once TearDown has called
  // Destroy.
  World::xJQModel* model = nullptr;
  int level = 0;
  u64 next = 0x7A00;
  std::vector<u64> uids;
  std::vector<SystemInstance*> instances;
};

TEST_F(BlendTest, TheRecordIsReadThroughTheMemberItsTypeSelects) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_FXBlend].createCB, nullptr);
  const zFXBlend* linear = Blend({.duration = 2, .start = 0.25f, .end = 0.75f, .target = kTarget});
  ASSERT_NE(linear, nullptr);
  EXPECT_FLOAT_EQ(linear->mAsset->linear.Duration, 2.0f);
  EXPECT_FLOAT_EQ(linear->mAsset->linear.EndBlend, 0.75f);
  EXPECT_EQ(linear->GetTargetUID(), kTarget);
  EXPECT_EQ(static_cast<u64>(linear->mAsset->DestinationTexture), RenderAssets::kTexture);
  // Here the article is a real one, so the refusal can come only from the type. The next check
  // turns this round: a valid blend with no article.
  const zFXBlend* unknown = Blend({.type = 7});
  EXPECT_FALSE(unknown->StartTextureBlend(&model->mModelArt)) << "an unknown type starts nothing";
  EXPECT_FALSE(linear->StartTextureBlend(nullptr)) << "no article";
  EXPECT_FALSE(Blending());
}

TEST_F(BlendTest, AStartOnAModelAlreadyBlendingToTheTextureLeavesTheInstanceIdle) {
  Blend({.duration = 1});
  SystemInstance* first = Instance(uids[0]);
  first->SetRunning(true, false);
  EXPECT_TRUE(first->IsRunning());
  ASSERT_TRUE(Blending());
  // The time field counts down: a blend of 1 s stepped by 0.25 has 0.75 left. A second start that
  // took hold would put it back to 1.
  Globals::dt = 0.25f;
  first->Update();
  const float left = TextureBlend().blendTimeCurrent;
  EXPECT_FLOAT_EQ(left, 0.75f);

  SystemInstance* second = Instance(uids[0]);
  second->SetRunning(true, false);
  EXPECT_FALSE(second->IsRunning());
  EXPECT_FLOAT_EQ(TextureBlend().blendTimeCurrent, left) << "the running blend goes on undisturbed";
  EXPECT_TRUE(first->IsRunning());
}

TEST_F(BlendTest, DisableFXStopSurvivesANormalStopButNotAForcedOne) {
  struct Case {
    bool disableStop;
    bool force;
    bool blendingAfter;
  };
  // In the middle row alone the stop is ignored, and there both the blend and the instance must
  // carry on: an instance that reported itself stopped would no longer match its model.
  const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.disableStop << " " << c.force);
    Blend({.duration = 1, .disableStop = c.disableStop});
    SystemInstance* i = Instance(uids.back());
    i->SetRunning(true, false);
    ASSERT_TRUE(Blending());
    i->SetRunning(false, c.force);
    EXPECT_EQ(Blending(), c.blendingAfter);
    EXPECT_EQ(i->IsRunning(), c.blendingAfter);
    // The middle case leaves its blend running on the shared model. Without this reset the start
    // in the third case would find the texture already blending and be refused.
    TextureBlend().ResetTextureBlend();
  }
}

TEST_F(BlendTest, AFinishedOrReplacedBlendEndsTheInstance) {
  Blend({.duration = 0.5f});
  Blend({.duration = 0.5f, .disableStop = true});
  // Traced for both blends: three updates use up 0.6 s, more than the 0.5 s duration, and the
  // fourth finds the blend done and ends the instance. DisableFXStop makes no difference to a
  // natural end.
  Globals::dt = 0.2f;
  for (u64 uid : uids) {
    SCOPED_TRACE(uid);
    SystemInstance* i = Instance(uid);
    i->SetRunning(true, false);
    int updates = 0;
    // The limit of 10 turns a blend that fails to end into a failed check instead of a hang.
    while (i->IsRunning() && updates < 10) {
      i->Update();
      ++updates;
    }
    EXPECT_FALSE(i->IsRunning());
    EXPECT_EQ(updates, 4) << "0.5 s in steps of 0.2, then the done report";
    TextureBlend().ResetTextureBlend();
  }
  // Another blend took the model over: the instance ends without touching it.
  SystemInstance* i = Instance(uids[0]);
  i->SetRunning(true, false);
  TextureBlend().ResetTextureBlend();
  // A marker value: with the step still at 0.2, an instance that went on advancing this blend
  // would leave 4.8.
  TextureBlend().blendTimeCurrent = 5.0f;
  i->Update();
  EXPECT_FALSE(i->IsRunning());
  EXPECT_FLOAT_EQ(TextureBlend().blendTimeCurrent, 5.0f);
}

TEST_F(BlendTest, AMissingTargetNeverStartsAndATargetEntitysModelDoes) {
  // Reference entities are given the probe's record layout and create function here, so that the
  // target added below becomes a ProbeEntity.
  TestSupport::ScopedFix fix{Util::RTTID_Reference, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate create{Util::RTTID_Reference, &TestSupport::ProbeEntity::Create};
  Blend({.duration = 1, .target = kTarget});
  // One instance is used for all three attempts, which also shows that a refused start does not
  // keep it from starting later, once the target has a model.
  SystemInstance* i = Instance(uids[0], false);
  i->SetRunning(true, false);
  EXPECT_FALSE(i->IsRunning()) << "no entity under the target's uid";

  World::EntityHandleBase* h = assets.Add(kTarget, Util::RTTID_Reference, TestSupport::ProbeBlob(kTarget, 1, {}));
  h->Activate(Util::Referrer(this));
  handles.push_back(h);
  auto* target = dynamic_cast<World::xJQEntity*>(h->GetEntity());
  ASSERT_NE(target, nullptr);
  i->SetRunning(true, false);
  EXPECT_FALSE(i->IsRunning()) << "an entity without a model";
  World::xJQModel* targetModel = target->jqModel.Create(*asset, World::eDontCastShadow);
  ASSERT_NE(targetModel, nullptr);
  i->SetRunning(true, false);
  EXPECT_TRUE(i->IsRunning());
  EXPECT_TRUE(targetModel->mModelArt.textureBlend.IsBlendingToTexture(RenderAssets::kTexture));
  EXPECT_FALSE(Blending()) << "the test's own model untouched";
  i->SetRunning(false, false);
  EXPECT_FALSE(targetModel->mModelArt.textureBlend.IsBlendingToTexture(RenderAssets::kTexture));
  // The test created this model itself, so it destroys it before TearDown deactivates the entity
  // that holds it.
  target->jqModel.Destroy();
}

// A simple object blended as the target is flagged to be drawn anew every
// frame (0x2000) while the blend runs, and when a stop resets its blend.
TEST_F(BlendTest, ABlendOnASimpleObjectTargetSetsItsFlag0x2000) {
  constexpr u64 kSimple = 0xB200;
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("ent").Embed("base"), kSimple, hash, eBaseFlag_Enabled);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  World::EntityHandleBase* h = assets.Add(kSimple, Util::RTTID_SimpleObjectJQ, w.Finish());
  h->Activate(Util::Referrer(this));
  handles.push_back(h);
  auto* simple = dynamic_cast<zEntSimpleObj*>(h->GetEntity());
  ASSERT_NE(simple, nullptr);
  // The entity may already have a model after activation; one is created only if it has none, so
  // an existing model is not replaced.
  if (!simple->jqModel.data) {
    ASSERT_NE(simple->jqModel.Create(*asset, World::eDontCastShadow), nullptr);
  }
  // Cleared before each step that is checked, so that a set bit can only come from the blend.
  simple->sflags &= ~static_cast<u32>(zEntSimpleObj::kRenderEachFrame);

  Blend({.duration = 1, .target = kSimple});
  SystemInstance* i = Instance(uids[0], false);
  i->SetRunning(true, false);
  ASSERT_TRUE(i->IsRunning());
  EXPECT_EQ(simple->sflags & zEntSimpleObj::kRenderEachFrame, 0u) << "not by the start";
  i->Update();
  EXPECT_EQ(simple->sflags & zEntSimpleObj::kRenderEachFrame, zEntSimpleObj::kRenderEachFrame)
      << "a running blend marks its simple-object target";
  simple->sflags &= ~static_cast<u32>(zEntSimpleObj::kRenderEachFrame);
  i->SetRunning(false, false);
  EXPECT_FALSE(simple->jqModel.data->mModelArt.textureBlend.IsBlendingToTexture(RenderAssets::kTexture));
  EXPECT_EQ(simple->sflags & zEntSimpleObj::kRenderEachFrame, zEntSimpleObj::kRenderEachFrame)
      << "marked again as its blend is reset";

  // The model it was spawned from blends instead: the target is not marked.
  simple->sflags &= ~static_cast<u32>(zEntSimpleObj::kRenderEachFrame);
  // The same blend, still naming the simple object as its target, but now with a model of its own
  // to work on. That model takes precedence over the target, so neither the update nor the forced
  // stop may touch the object's flags.
  SystemInstance* own = Instance(uids[0]);
  own->SetRunning(true, false);
  own->Update();
  own->SetRunning(false, true);
  EXPECT_EQ(simple->sflags & zEntSimpleObj::kRenderEachFrame, 0u);
  simple->jqModel.Destroy();
}

TEST_F(BlendTest, TheSceneTableHoldsTheBlendCountPlus1024) {
  Blend({});
  // The 2 is the count SetUp passed to SceneEnter, not the number of blends made: 2 + 1024 = 1026,
  // although only one blend exists here.
  EXPECT_EQ(FX::Blend::MaxSystems(), 1026);
  SystemInstance* i = Instance(uids[0]);
  ASSERT_GT(i->poolIdx, 0);
  EXPECT_EQ(FX::Blend::InstanceAt(i->poolIdx), i);
  // Copied first, so that the lookup below does not depend on what UnregisterSelf leaves in
  // poolIdx.
  const s32 slot = i->poolIdx;
  i->UnregisterSelf();
  EXPECT_EQ(FX::Blend::InstanceAt(slot), nullptr);
  EXPECT_FALSE(i->GetSpawnedFromModel().IsSet()) << "the model reference let go";
  EXPECT_EQ(FX::Blend::CreateInstance(0x1234), nullptr) << "no such blend";
}

}  // namespace
}  // namespace fx_blend_test
