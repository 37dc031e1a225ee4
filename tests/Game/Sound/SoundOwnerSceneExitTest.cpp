// The scene's player leaves at the scene exit (the player resources let its
// memory go without its destructor): the instance of a sound of a pack that
// stays, played for the player where the player is, goes with it, and a
// sound event that followed the player is not moved after it in the frame
// that ends it; in the order of the game's own scene exit and with the
// game's own registrations.
#include "Core/x/xAnimFX.h"
#include "Core/x/xJQEntity.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

namespace sound_owner_scene_exit_test {
namespace {

constexpr u64 kHum = 0x500;

class SoundOwnerSceneExitTest : public SceneTest::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "KEEPs";
    r.AddEvent({.name = "hum", .group = r.AddGroup("keep"), .threeD = true, .oneShot = false, .maxPlaybacks = 2,
                .lengthMs = 1000, .maxDistance = 50.0f});
    sound.Start(r);
    // Placed outside the scene's packs: it stays when the scene goes.
    hum = TestSupport::PlaceMultipleSound(*this, kHum, {0, 0}, "KEEPs.fdp");
    ASSERT_NE(hum, nullptr);
    zSoundAsset_Fix();
    zSoundRegisterServices();  // as the game's start-up does
  }
  void TearDown() override {
    if (hum) hum->SceneExit();  // its events stop while the sound stage still runs
    sound.Stop();
    SceneFixture::TearDown();
    xAnimSetSoundObjects(nullptr);
    xJQEntitySetLeavesHook(nullptr);
  }

  TestSupport::SoundStage sound;
  zSoundFXMultiple* hum = nullptr;
};

TEST_F(SoundOwnerSceneExitTest, ThePlayerLeavingWithTheSceneTakesTheSoundsThatFollowItAlong) {
  assets.AddPack(SceneTest::LV01, "LV01", {});
  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body({2, 0, 5});
  body.id = 0x111;
  SceneTest::PlayerToCreate() = &body;
  ASSERT_TRUE(InitScene(SceneTest::LV01, "jorv/levels/lv01"));
  ASSERT_EQ(zPlayerResourcesCreatedPlayer(0), &body) << "the scene's player";

  xAnimSendSoundEvent(&body, kHum, eSendEvent_Play);  // a state of the player's entered
  ASSERT_TRUE(hum->IsPlaying(0x111));
  TestSupport::Source loop{"KEEPs.fdp", {0, 0}};
  zSoundEvent follows;  // an effect's sound on the player
  follows.Play(0x111, loop.record(), &body);
  ASSERT_TRUE(follows.IsPlaying());
  FMOD::Event* followed = follows.fmodEvent;
  GlobalGetSoundModule().Update(2);

  zSceneExit(0);
  EXPECT_FALSE(hum->IsPlaying(0x111));
  EXPECT_EQ(hum->zsam.GetEvent(0x111), nullptr) << "its instance went with its player";
  // The frame after: nothing of the player is read. Were it read, the event
  // would follow the player's model to its new place.
  body.model.Mat.pos = {9, 0, 9};
  GlobalGetSoundModule().Update(2);
  EXPECT_FALSE(follows.IsPlaying()) << "the scene's exit ended it";
  FMOD_VECTOR at{};
  ASSERT_EQ(followed->get3DAttributes(&at, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(at.x, 2.0f) << "where the player last was";
  EXPECT_EQ(at.z, 5.0f);
}

}  // namespace
}  // namespace sound_owner_scene_exit_test
