// The fitness player's model over written render assets: the sweat level
// goes into the first float of every renderable's "sweatParams", keeping
// the other three, and a model without that parameter is left untouched;
// the model-part events show and hide parts within the part count only.
#include "Game/JORV/zJORVPlayer.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using TestSupport::RenderAssets;

// Keys the prototype that MakePlayer adds to the assets and the instance record it then builds
// from it, so both uses must name the same id.
constexpr u64 kSweatModelProto = 0xA100;

// Each test calls MakePlayer itself, because the effect has to be settled before the model is
// created from it. Until then player and model are null. The model pointer is borrowed from the
// player's jqModel and must not be used after that is destroyed.
class JORVPlayerModelTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    // Rendering is started before the world scene and the render side are set. TearDown clears
    // these in the reverse order and stops rendering last.
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    World::xJQModelSetWorldScene(&rig->scene);
    xModelSetRenderSide(&World::xJQModelRenderSide());
  }
  void TearDown() override {
    // Stays null when a test ends before MakePlayer has built the player. The model is destroyed
    // first, while the render side and the scene it was created with are still set.
    if (player) {
      player->jqModel.Destroy();
      Memory::Delete(Memory::GlobalHeap, player);
    }
    xModelSetRenderSide(nullptr);
    World::xJQModelSetWorldScene(nullptr);
    StopRender();
  }

  // An exercise player (not initialised) whose model has two renderables,
  // each a part of its own, over the effect with or without "sweatParams".
  void MakePlayer(bool sweat) {
    Tools::EffectRecipe fx = RenderAssets::Effect();
    if (sweat) {
      // Sixteen bytes hold the four floats that the tests read back as one Vector4.
      fx.tables[2].Add("sweatParams", 16);
      fx.ReadAll();
    }
    assets.AddShading(0, &fx);
    assets.AddSquare(RenderAssets::kGeometry);
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    // Both renderables use geometry 0 and so share one effect, which is why a handle found through
    // Rend(0) also serves Rend(1).
    p.rendToGeom = {0, 0};
    p.rendToTransform = {0, 0};
    p.parts = {{0, 0, 1}, {1, 1, 1}};
    assets.Add(kSweatModelProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kSweatModelProto, record);
    ASSERT_NE(a, nullptr);
    // Allocated on the global heap to match the Memory::Delete in TearDown.
    player = new (Memory::GlobalHeap, eMemMgrTag_Player) zExercisePlayer(nullptr);
    ASSERT_NE(player->jqModel.Create(*a, World::eDontCastShadow), nullptr);
    model = player->jqModel.data;
    ASSERT_TRUE(model->mModelArt.Valid());
    ASSERT_EQ(model->mModelArt.model.GetRenderableCount(), 2);
  }
  Graphics::Renderable* Rend(int i) { return model->mModelArt.model.GetRenderable(i); }
  // The renderable parameter blocks, byte for byte.
  std::vector<u8> Blocks() {
    // Joins both renderables' blocks, each with the size its effect reports, so comparing two
    // snapshots shows a changed byte at any offset and not just in a known parameter.
    std::vector<u8> out;
    for (int r = 0; r < 2; ++r) {
      const int size = Rend(r)->geom->effect->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE);
      const u8* at = Rend(r)->paramData->At(0);
      out.insert(out.end(), at, at + size);
    }
    return out;
  }
  // Sends a model-part event: word 0 (0 shows), word 1 the part.
  void PartEvent(u32 hide, s32 part) {
    // The block is eight bytes, with the hide word at byte 0 and the part at byte 4. The part is
    // written as signed so that a test can send -1.
    Vuva::EventAny e(8);
    e.SetU32(0, hide);
    e.SetS32(4, part);
    player->HandleEvent(nullptr, zJORVPlayer::kShowHideModelPartEvent, &e);
  }

  // Must stay declared before assets, which is constructed from it.
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  zExercisePlayer* player = nullptr;
  World::xJQModel* model = nullptr;
};

TEST_F(JORVPlayerModelTest, TheSweatLevelIsClampedIntoTheFirstFloatOfEveryRenderablesSweatParams) {
  MakePlayer(true);
  const u16 h = Rend(0)->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "sweatParams");
  ASSERT_NE(h, Graphics::kNoParam);
  // The first float starts at 0.5, which no case expects, so a write that never happens fails. The
  // second is 0.25 in renderable 0 and 1.25 in renderable 1, so copying one whole vector over both
  // would show.
  for (int r = 0; r < 2; ++r) Rend(r)->paramData->Set<Math::Vector4>(h, Math::Vector4(0.5f, 0.25f + r, 0.5f, 0.75f));
  struct Case {
    float asked, stored;
  };
  // One level below the range, one above it and one inside: -0.5 is stored as 0, 3 as 1, and 0.7
  // unchanged.
  for (const Case c : {Case{-0.5f, 0.0f}, Case{3.0f, 1.0f}, Case{0.7f, 0.7f}}) {
    player->SetSweatLevel(c.asked);
    EXPECT_FLOAT_EQ(player->sweatLevel, c.stored) << c.asked;
    for (int r = 0; r < 2; ++r) {
      const Math::Vector4 v = Rend(r)->paramData->Get<Math::Vector4>(h);
      EXPECT_FLOAT_EQ(v[0], c.stored) << c.asked << " renderable " << r;
      EXPECT_FLOAT_EQ(v[1], 0.25f + r) << "y kept";
      EXPECT_FLOAT_EQ(v[2], 0.5f) << "z kept";
      EXPECT_FLOAT_EQ(v[3], 0.75f) << "w kept";
    }
  }
}

TEST_F(JORVPlayerModelTest, AModelWithoutSweatParamsIsLeftAlone) {
  MakePlayer(false);
  ASSERT_EQ(Rend(0)->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "sweatParams"), Graphics::kNoParam);
  const std::vector<u8> before = Blocks();
  // The player still records the level when the effect has no parameter to receive it; just the
  // write to the renderables is skipped.
  player->SetSweatLevel(0.7f);
  EXPECT_FLOAT_EQ(player->sweatLevel, 0.7f);
  EXPECT_EQ(Blocks(), before);
}

TEST_F(JORVPlayerModelTest, PartEventsActWithinThePartCountOnly) {
  MakePlayer(false);
  ASSERT_EQ(model->GetPartCount(), 2);
  model->Show();
  // Applies the part requests before counting, so each expectation sees the event sent just before
  // it. With one renderable to a part, the count equals the number of visible parts.
  auto visible = [&] {
    xModelUpdatePartsVis(model);
    return model->mModelArt.model.GetVisibleCount();
  };
  ASSERT_EQ(visible(), 2);
  // Out of range: the part count itself and a negative index.
  PartEvent(1, 2);
  // A negative index passes a check against the upper bound alone, so it is tried separately from
  // the part count.
  PartEvent(1, -1);
  // The visible count would stay at 2 even if a request for a part that does not exist had been
  // recorded, so the request count is checked as well.
  EXPECT_EQ(model->visModel.visCount, 0) << "no part request was made";
  EXPECT_EQ(visible(), 2);
  PartEvent(1, 1);
  EXPECT_EQ(visible(), 1) << "the last part hidden";
  PartEvent(0, 1);
  EXPECT_EQ(visible(), 2) << "and shown again";
  // This event has no part index; its four bytes are the hide word alone.
  Vuva::EventAny all(4);
  all.SetU32(0, 1);
  player->HandleEvent(nullptr, zJORVPlayer::kShowHideAllModelPartsEvent, &all);
  EXPECT_EQ(visible(), 0);
  all.SetU32(0, 0);
  player->HandleEvent(nullptr, zJORVPlayer::kShowHideAllModelPartsEvent, &all);
  EXPECT_EQ(visible(), 2);
  Vuva::EventAny remember(1);
  remember.SetU8(0, 0);
  player->HandleEvent(nullptr, zJORVPlayer::kRememberPartsVisibilitiesEvent, &remember);
  EXPECT_FALSE(model->rememberPartsVisibilities);
}

}  // namespace
