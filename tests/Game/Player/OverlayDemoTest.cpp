// A player's overlay animation seen in the pictures: a common player drawn
// as the small skinned character, standing still, is given an overlay set
// written with the tools (its root blend node plays a clip that raises the
// left arm) by "AnimOverlaySwapSet", then told "AnimOverlayPlayNoSound".
// The software pipe draws each frame: the left arm is straight out before
// the overlay plays, raised while it plays (once faded in), and straight out
// again once it has ended; the body and the right arm never move; two runs
// draw the same frames. With DEMO_FRAME_DIR set the frames are also written
// there as images ("overlay/frame-NN.png").
#include "Core/x/xEnt.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/OverlayAnimationSetEntity.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace overlay_demo_test {

using TestSupport::SkinnedCharacter;

constexpr u64 kPlayer = 0xC000, kClip = 0xC100, kNode = 0xC200, kSet = 0xC300;
constexpr u32 kRaise = 0x52414953;  // the set's one overlay
constexpr float kAt[2] = {0.1f, -0.05f};  // where the player stands
constexpr float kDt = 0.125f;
constexpr int kFrames = 16;
constexpr int kPlayFrame = 4;  // the overlay is told to play before this frame's update
// Frames counted from the play's (its overlay 1/8 s in): the first is still
// within the 0.15 s fade-in, the next five hold the arm fully raised, the
// seventh is within the one-second clip's 0.15 s fade-out, and from the
// eighth (the clip's end, and the frame past it before the overlay stops)
// the arm is straight out again.
constexpr int kRaisedFrom = 1, kRaisedTo = 5, kDownFrom = 7;

u32 RowHash(unsigned tid) { return Util::g_rttidDataTable[tid].wmlType; }

class OverlayDemoTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override { StartPictures(); }
  void TearDown() override {
    for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
    active.clear();
    StopPictures();
  }
  World::Entity* Activate(World::EntityHandleBase* h) {
    if (!h) return nullptr;
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h->GetEntity();
  }
  // The set: its root blend node (one record: the raising clip) and one
  // child, kRaise, in the all-overlays group.
  static std::vector<u8> SetBlob() {
    Tools::SchemaWriter w(Vuva::kOverlayAnimationSetRecord);
    auto r = w.Root();
    r.SetU64("RootBlendNode", kNode);
    auto children = r.Point("Animations", 1);
    children[0].Set("Name", kRaise).Set("Group.type", eOverlayGroup_All);
    return w.Finish();
  }

  struct Run {
    std::vector<std::vector<u8>> pictures;
  };
  Run Play() {
    Run run;
    const auto* asset = static_cast<const Vuva::xEntAsset*>(World::GetEntityManager()->FindAsset(kPlayer));
    EXPECT_NE(asset, nullptr);
    PlayerTest::TestCommonPlayer player(World::GetEntityManager()->FindHandle(kPlayer));
    TestSupport::CharacterOnPlayer drawn(player, players, SkinnedCharacter::kProto, SkinnedCharacter::StillClip());
    EXPECT_TRUE(drawn.Ready());
    if (!asset || !drawn.Ready()) return run;
    TestSupport::ScenePlayers scenePlayers;
    scenePlayers.Add(player);
    player.asset = asset;
    player.InitActions();
    player.Init(asset);  // its pose pass and its events
    player.Reset();      // its idle action current
    zPlayerPlace(&player, {kAt[0], kAt[1], 0.0f}, 0.0f);

    Vuva::EventAny swap(16);
    swap.SetU64(0, kSet);
    zEntEvent(nullptr, &player, zEntEvents::AnimOverlaySwapSet, &swap);
    EXPECT_EQ(player.overlayAnimSet, set) << "the set reaches the player";
    for (int frame = 1; frame <= kFrames; ++frame) {
      ++Globals::updateFrameNumber;
      if (frame == kPlayFrame) {
        Vuva::EventAny play(16);
        play.SetU32(0, kRaise);
        play.SetF32(4, 1.0f);
        zEntEvent(nullptr, &player, zEntEvents::AnimOverlayPlayNoSound, &play);
      }
      player.DefaultUpdate(kDt);  // the overlay trees advance
      drawn.Update(kDt);          // and lay their pose over the still one
      World::g_modelUpdateDefault.DoUpdate();
      run.pictures.push_back(pictures->Draw());
    }
    // The set lets go of the player before it goes.
    Vuva::EventAny none(16);
    zEntEvent(nullptr, &player, zEntEvents::AnimOverlaySwapSet, &none);
    return run;
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  std::vector<World::EntityHandleBase*> active;
  OverlayAnimationSetEntity* set = nullptr;
};

TEST_F(OverlayDemoTest, AnOverlayPlayedWithoutSoundRaisesThePlayersArmInThePicturesWhileItPlays) {
  SkinnedCharacter::Add(assets);
  world.Add(kClip, Util::RTTID_ComboAnimBlob, Tools::WriteComboAnim(SkinnedCharacter::RaisedArmClip()));
  ASSERT_NE(Activate(world.Add(kNode, Util::RTTID_AnimBlendNode, TestSupport::BlendNodeBlob({{kClip}}))), nullptr);
  set = dynamic_cast<OverlayAnimationSetEntity*>(Activate(world.Add(kSet, Util::RTTID_OverlayAnimationSet, SetBlob())));
  ASSERT_NE(set, nullptr);
  set->Setup();  // as the scene sets it up
  TestSupport::EntRecipe placed;
  placed.pos = {kAt[0], kAt[1], 0.0f};
  world.AddHashed(kPlayer, RowHash(Util::RTTID_TriggerEnt),
                  TestSupport::EntBlob(kPlayer, RowHash(Util::RTTID_TriggerEnt), placed));

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("overlay", first.pictures);
  const float reach = SkinnedCharacter::kArmLength / 2;
  const auto armAt = [&](float angle) {
    return TestSupport::ToScreen(kAt[0] + SkinnedCharacter::kShoulderX + reach * std::cos(angle),
                                 kAt[1] + SkinnedCharacter::kShoulderY + reach * std::sin(angle));
  };
  int raised = 0;
  for (int f = 1; f <= kFrames; ++f) {
    SCOPED_TRACE(f);
    const std::vector<u8>& rgb = first.pictures[static_cast<size_t>(f - 1)];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
    const TestSupport::ColourBlob body = TestSupport::FindColour(rgb, SkinnedCharacter::kBody);
    const TestSupport::ColourBlob left = TestSupport::FindColour(rgb, SkinnedCharacter::kLeftArm);
    const TestSupport::ColourBlob right = TestSupport::FindColour(rgb, SkinnedCharacter::kRightArm);
    const TestSupport::PicturePoint bodyAt = TestSupport::ToScreen(kAt[0], kAt[1] - 0.1f);
    const TestSupport::PicturePoint rightAt = TestSupport::ToScreen(
        kAt[0] - SkinnedCharacter::kShoulderX - reach, kAt[1] + SkinnedCharacter::kShoulderY);
    EXPECT_GE(body.count, 20000);
    EXPECT_NEAR(body.x, bodyAt.x, 2.0f);
    EXPECT_NEAR(body.y, bodyAt.y, 2.0f);
    EXPECT_GE(right.count, 3000);
    EXPECT_NEAR(right.x, rightAt.x, 2.0f) << "the right arm stays straight out";
    EXPECT_NEAR(right.y, rightAt.y, 2.0f);
    EXPECT_GE(left.count, 3000);
    const int sincePlay = f - kPlayFrame;
    if (sincePlay >= kRaisedFrom && sincePlay <= kRaisedTo) {
      const TestSupport::PicturePoint want = armAt(SkinnedCharacter::kSwing);
      EXPECT_NEAR(left.x, want.x, 2.0f) << "raised while the overlay plays";
      EXPECT_NEAR(left.y, want.y, 2.0f);
      ++raised;
    } else if (sincePlay < 0 || sincePlay >= kDownFrom) {
      const TestSupport::PicturePoint want = armAt(0.0f);
      EXPECT_NEAR(left.x, want.x, 2.0f) << "straight out before and after";
      EXPECT_NEAR(left.y, want.y, 2.0f);
    } else {
      // Fading in or out: between straight out and raised.
      EXPECT_LT(left.y, armAt(0.0f).y - 2.0f);
      EXPECT_GT(left.y, armAt(SkinnedCharacter::kSwing).y + 2.0f);
    }
  }
  EXPECT_EQ(raised, kRaisedTo - kRaisedFrom + 1);

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

}  // namespace overlay_demo_test
