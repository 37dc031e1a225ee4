// The scene's visual controls: the screen fade and its callback, the
// black-and-white switch, the transparency control and the environment
// object.
#include "Core/x/xModel.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Scene.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Sound/zSoundModule.h"
#include "tests/Game/App/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fade takes a plain function pointer, so the callback can't carry a test object with it and
// has to count in a static. That static outlives each test, and SetUp zeroes it so that one test's
// calls don't show up in the next.
class SceneVisualTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    callbacks = 0;
  }
  static void Callback() { ++callbacks; }
  static int callbacks;
};
int SceneVisualTest::callbacks = 0;

TEST_F(SceneVisualTest, FadeOutCallsBackOnceWhenBlack) {
  zSceneFadeOut(Callback, true);
  EXPECT_EQ(SceneFade::state, eScreenFadeStateFadeDown);
  EXPECT_FALSE(zSceneIsNotFading());
  // The fade lasts one second: 0.6 leaves it short of black, and the further 0.4 brings it to
  // exactly 1.0, where the callback runs.
  zSceneFadeUpdate(0.6f);
  EXPECT_EQ(callbacks, 0);
  zSceneFadeUpdate(0.4f);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(SceneFade::state, eScreenFadeStateWait);
  // Held black until a fade in.
  zSceneFadeUpdate(5.0f);
  // The long wait neither repeats the callback nor ends the fade: a held black screen still counts
  // as fading.
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(zSceneIsNotFading());
  // Already black: the callback at once.
  zSceneFadeOut(Callback, false);
  EXPECT_EQ(callbacks, 2);
  EXPECT_EQ(SceneFade::state, eScreenFadeStateWait);
  zSceneFadeIn();
  EXPECT_EQ(SceneFade::state, eScreenFadeStateFadeUp);
  zSceneFadeUpdate(0.99f);
  EXPECT_FALSE(zSceneIsNotFading());
  zSceneFadeUpdate(0.01f);
  EXPECT_TRUE(zSceneIsNotFading());
}

TEST_F(SceneVisualTest, FadeOutDuringAFadeOutOnlyReplacesTheCallback) {
  // Only a lambda without captures converts to a function pointer, so the second counter has to be
  // static as well. It is zeroed by hand because a repeated run of the test would find the old
  // value.
  static int other = 0;
  other = 0;
  zSceneFadeOut(Callback, false);
  zSceneFadeUpdate(0.5f);
  zSceneFadeOut([] { ++other; }, false);
  // Half a second is enough here because the second call did not restart the fade: 0.5 + 0.5 makes
  // the full second. The first callback is dropped, not queued behind the new one.
  zSceneFadeUpdate(0.5f);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(other, 1);
}

TEST_F(SceneVisualTest, FadeMovieAndSoundFollowTheFade) {
  StartScene({ProbeHandle(0x900)});
  SceneFade::movie = zSceneFindObject(0x900ull);
  ASSERT_NE(SceneFade::movie, nullptr);
  zSoundModule& sound = GlobalGetSoundModule();
  sound.ResetForTests();
  // Starts as true so that the false expected below can only come from the fade out.
  sound.isFadeIn = true;
  // A null callback is accepted: the full second below runs to black with nothing to call.
  zSceneFadeOut(nullptr, true);
  // The master fades out over the fade's second...
  EXPECT_FALSE(sound.isFadeIn);
  EXPECT_EQ(sound.fadeTotalTime, 1.0f);
  EXPECT_EQ(sound.fadeFraction, 1.0f);
  zSceneFadeUpdate(1.0f);
  zSceneFadeIn();
  // ...and back in.
  EXPECT_TRUE(sound.isFadeIn);
  EXPECT_EQ(sound.fadeCurrentTime, 1.0f);
  EXPECT_EQ(sound.fadeFraction, 0.0f);
  // The sound module is shared by the whole program, so its fade is cleared again before another
  // test sees it.
  sound.ResetForTests();
}

TEST_F(SceneVisualTest, BlackAndWhiteSwitchTimeline) {
  const Math::Vector3 tint(0.3f, 0.5f, 0.2f);
  BWSwitchParams& p = globals.bwSwitchParams;
  // Reversing while off is ignored.
  zSceneSetBWSwitchParams(2.0f, true, tint);
  EXPECT_FALSE(zSceneBlackAndWhite.Enabled);

  zSceneSetBWSwitchParams(2.0f, false, tint);
  EXPECT_TRUE(zSceneBlackAndWhite.Enabled);
  // BlendParams holds two things: the tint starting at x, and in w the amount, which is the
  // elapsed time over SwitchTime. After 0.5 s of 2 s the amount is 0.25.
  EXPECT_FLOAT_EQ(zSceneBlackAndWhite.BlendParams.x, 0.3f);
  zSceneBWSwitchUpdate(0.5f);
  EXPECT_FLOAT_EQ(zSceneBlackAndWhite.BlendParams.w, 0.25f);
  // Switching on while on is ignored.
  zSceneSetBWSwitchParams(9.0f, false, tint);
  EXPECT_FLOAT_EQ(p.SwitchTime, 2.0f);
  // Completes the first switch, 0.5 + 1.5 = 2 s. Had the ignored call's 9 s been taken, the amount
  // would still be far below 1.
  zSceneBWSwitchUpdate(1.5f);
  EXPECT_FLOAT_EQ(zSceneBlackAndWhite.BlendParams.w, 1.0f);
  zSceneBWSwitchUpdate(0.5f);  // past the end: the amount stays
  EXPECT_TRUE(zSceneBlackAndWhite.Enabled);
  EXPECT_FLOAT_EQ(zSceneBlackAndWhite.BlendParams.w, 1.0f);

  // Back from on over 1 s.
  zSceneSetBWSwitchParams(1.0f, true, tint);
  zSceneBWSwitchUpdate(0.25f);
  // In reverse the amount is one minus the elapsed share: 1 - 0.25 / 1 = 0.75.
  EXPECT_FLOAT_EQ(zSceneBlackAndWhite.BlendParams.w, 0.75f);
  // Runs to 1.25 s, past the end. Unlike the forward switch, which stays enabled at full amount,
  // the reversed one turns the effect off and clears its own flag.
  zSceneBWSwitchUpdate(1.0f);
  EXPECT_FALSE(zSceneBlackAndWhite.Enabled);
  EXPECT_FALSE(p.SwitchReversed);

  zSceneSetBWSwitchParams(1.0f, false, tint);
  // The reset drops a switch that has only just begun; no update is needed for the effect to go
  // off.
  zSceneResetBWSwitch();
  EXPECT_FALSE(zSceneBlackAndWhite.Enabled);
  EXPECT_EQ(p.SwitchTime, 0.0f);
}

TEST_F(SceneVisualTest, TransparencyEventDelaysFadesAndSendsOff) {
  StartScene({EntityProbeHandle(0x910)});
  auto* ent = static_cast<World::xJQEntity*>(zSceneFindObject(0x910ull));
  ASSERT_NE(ent, nullptr);
  World::xJQModel model;
  // Any value but 1 would do: it makes the write done by Reset visible.
  model.colorMultiplier.w = 0.5f;
  // The model lives on this test's stack and the entity only borrows it. The pointer is cleared at
  // the end of the test, before the model goes away and the fixture tears the scene down.
  ent->jqModel.data = &model;
  zTransparentHelper h;
  h.Reset(ent, true);
  EXPECT_EQ(model.GetColorMulAlpha(), 1.0f) << "the model's alpha back to 1";
  h.HandleEvent(0.0f, 1.0f, 0.5f, true);
  // Cleared so that the count at the end covers only what the updates below send.
  SceneTest::Log().clear();
  const float dt = 1.0f / 60;
  int frames = 0;
  // The wait and the fade together take 1.5 s, or 90 frames. The cap of 200 ends the loop if the
  // alpha never reaches 0.
  while (h.CurrentMulAlpha > 0.0f && frames < 200) {
    h.Update(dt, ent);
    EXPECT_EQ(model.GetColorMulAlpha(), h.CurrentMulAlpha) << "the model's alpha follows";
    ++frames;
  }
  // Two and a half frames either way, so 88 to 92 frames pass; adding up 1/60 in floats need not
  // land on an exact frame.
  EXPECT_NEAR(frames * dt, 1.5f, 2.5f * dt);
  EXPECT_EQ(h.CurrentMulAlpha, 0.0f);
  EXPECT_EQ(model.GetColorMulAlpha(), 0.0f);
  EXPECT_FALSE(h.isHandlingEvent);
  EXPECT_EQ(Count("event 2320 Collision_Visible_Off"), 1);
  ent->jqModel.data = nullptr;
}

TEST_F(SceneVisualTest, TransparencyFromCameraStopsAtATenthAndComesBack) {
  zTransparentHelper h;
  h.Reset(nullptr, true);
  for (int i = 0; i < 100; ++i) {
    // Update clears this flag, so a camera that stays in contact has to set it again before every
    // update.
    h.collidingWithCamera = true;
    h.Update(0.1f, nullptr);
  }
  // Ten seconds of contact is far more than the fade needs, so what is left is the floor of 0.1,
  // not a value on the way down.
  EXPECT_FLOAT_EQ(h.CurrentMulAlpha, 0.1f);
  EXPECT_FALSE(h.collidingWithCamera);
  // Without contact the alpha rises by 1 per second: 0.1 + 0.5 = 0.6. The next half second would
  // give 1.1 and is held at 1.
  h.Update(0.5f, nullptr);
  EXPECT_FLOAT_EQ(h.CurrentMulAlpha, 0.6f);
  h.Update(0.5f, nullptr);
  EXPECT_FLOAT_EQ(h.CurrentMulAlpha, 1.0f);
}

TEST_F(SceneVisualTest, OnlyTheFirstEnvironmentObjectCounts) {
  StartScene();
  Graphics::Scene graphics;
  // Points the global at a local scene, so it has to be put back to null before this function
  // returns.
  World::WorldPrivate::primaryScene = &graphics;
  // A direction that differs from straight down, so that a write by zEnvInit can be told from no
  // write.
  graphics.defaultShadowDir = Math::Vector(1, 0, 0);
  // Copies the three components into a vector, which the test macros can compare and print.
  const auto dir = [&] {
    const Math::Vector& d = graphics.defaultShadowDir;
    return std::vector<float>{d.x, d.y, d.z};
  };
  Vuva::xEnvAsset a{}, b{};
  a.base.id = 0x920;
  b.base.id = 0x921;
  b.shadowDirection = 0x930;  // names no marker
  zEnv first(nullptr), second(nullptr);
  zEnvInit(&first, &a);
  EXPECT_EQ(dir(), (std::vector<float>{0, -1, 0})) << "no marker: straight down";
  // Put back so that the second call is tested alone: its marker is missing too, so if it counted,
  // the direction would become straight down again.
  graphics.defaultShadowDir = Math::Vector(1, 0, 0);
  zEnvInit(&second, &b);
  EXPECT_EQ(globals.sceneCur->zen, &first);
  // The second object still gets its asset; it just doesn't become the scene's environment.
  EXPECT_EQ(second.envAsset, &b);
  EXPECT_EQ(dir(), (std::vector<float>{1, 0, 0})) << "the second leaves the direction";
  World::WorldPrivate::primaryScene = nullptr;
  // The scene still points at the local object, which ends with this function, before the
  // fixture's teardown.
  globals.sceneCur->zen = nullptr;
}

}  // namespace
