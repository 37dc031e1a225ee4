// The exercise fades of a studio written with the tools, with no test hooks:
// the studio's pack places an exercise, its part two and the screen fade the
// programme manager finds by its name; entered through the game's scene
// entry, the scene's frames step the fade and run the manager, whose state
// changes wait while the fade darkens the screen and whose skip covers the
// screen at once.
#include "Core/x/xEvent.h"
#include "Core/x/xScreenFade.h"
#include "Engine/IO/DB/Database.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/JORV/ProgrammeStudio.h"
#include "tests/Support/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace studio_fade_test {
namespace {

constexpr u64 kExercise = 0x0000000700000120, kFade = 0x0000000700000150;

// Two exercises of a minute, their part twos and repetition counters, and
// the fade-down object (half a second down, half a second held, half a
// second up) under the name the manager looks for.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
blob 0x0000000700000120 Exercise flags 1 record base.baseFlags=3 "DisplayName=Fade Walk" Goal=1 \
    Intensity[0].Time=60 Intensity[0].TargetReps=5 Part2=0x0000000700000121 IsUnlocked=1
blob 0x0000000700000121 Exercise2 flags 1 record Part1=0x0000000700000120 RepCounter=0x0000000700000122
blob 0x0000000700000122 Counter flags 1 record Value=0
blob 0x0000000700000130 Exercise flags 1 record base.baseFlags=3 "DisplayName=Fade Step" Goal=1 \
    Intensity[0].Time=60 Intensity[0].TargetReps=5 Part2=0x0000000700000131 IsUnlocked=1
blob 0x0000000700000131 Exercise2 flags 1 record Part1=0x0000000700000130 RepCounter=0x0000000700000132
blob 0x0000000700000132 Counter flags 1 record Value=0
blob 0x0000000700000150 ScreenFade flags 1 record base.baseFlags=1 color=0x000000FF Fade_down_time=0.5 \
    Wait_time=0.5 Fade_up_time=0.5
blob 0x0000000700000151 UIDReference flags 1 record nameHash=hash:Exercise_Fade_Down_reference \
    aid=0x0000000700000150
)";

ExerciseProgramManager& epm() { return StudioTest::ProgrammeManager(); }

class FadeStudio : public StudioTest::ProgrammeStudio {
 protected:
  const char* Description() const override { return kStudio; }
  // A session of the exercises played up to the first one's exercising.
  void PlayToExercising(std::initializer_list<u64> exercises) {
    epm().customSession.SessionSetupBegin(false);
    for (u64 e : exercises) epm().customSession.AddExerciseToSession(e, 1, 0, 0);
    epm().SessionStart(false);
    epm().SetState(eES_Setup);
    for (int i = 0; i < 120 && epm().GetState() != eES_Exercising; ++i) GameFrame();
    EXPECT_EQ(epm().GetState(), eES_Exercising);
  }
  // The session of the two exercises played up to the first one's
  // exercising; the studio's fade.
  xScreenFade* Exercising() {
    EXPECT_TRUE(Enter());
    PlayToExercising({kExercise, kExercise + 0x10});
    auto* fade = dynamic_cast<xScreenFade*>(zSceneFindObject(kFade));
    EXPECT_EQ(epm().screenFadeDown, fade) << "found by its name at the exercise's set-up";
    return fade;
  }
};

TEST_F(FadeStudio, AChangeWaitsWhileTheScenesFadeDarkensTheScreen) {
  xScreenFade* fade = Exercising();
  ASSERT_NE(fade, nullptr);
  zEntEvent(fade, eEvent_StartFade);
  ASSERT_EQ(fade->state, eScreenFadeObjFadeDown);
  epm().SetState(eES_WrapUp);
  int frames = 0;
  for (; frames < 120 && epm().GetState() != eES_WrapUp; ++frames) {
    // The scene steps its fades after the manager's update: the frame that
    // ends the fade-down still held the change.
    if (fade->state != eScreenFadeObjFadeDown) {
      EXPECT_EQ(frames, 30) << "the half second of the fade-down";
    }
    GameFrame();
  }
  EXPECT_EQ(epm().GetState(), eES_WrapUp);
  EXPECT_EQ(fade->state, eScreenFadeObjWait) << "changed once the screen was dark";
  EXPECT_EQ(frames, 31) << "the half second of the fade-down, then the change";
}

TEST_F(FadeStudio, AFinishedFullScreenMovieCoversTheScreenAtOnce) {
  xScreenFade* fade = Exercising();
  ASSERT_NE(fade, nullptr);
  ASSERT_EQ(fade->state, eScreenFadeObjOff);
  globals.fmvJustFinished = true;
  epm().SetState(eES_ExerciseMovie);
  GameFrame();
  EXPECT_FALSE(globals.fmvJustFinished);
  EXPECT_EQ(epm().GetState(), eES_ExerciseMovie);
  EXPECT_EQ(static_cast<int>(fade->state), eScreenFadeObjWait) << "its fade-down completed: the colour held";
  EXPECT_TRUE(xScreenFade_FadeInProgress());
}

// Two studios: the first is the one above with a fade-up, the countdown
// movie's and the lighting object's names too (counters stand in for the
// two), the second has a fade-down of its own.
const std::string kTwoStudios = std::string(kStudio) + R"(
blob 0x0000000700000152 ScreenFade flags 1 record base.baseFlags=1 color=0x000000FF Fade_down_time=0.5 \
    Wait_time=0.5 Fade_up_time=0.5
blob 0x0000000700000153 UIDReference flags 1 record nameHash=hash:Exercise_Fade_Up_reference \
    aid=0x0000000700000152
blob 0x0000000700000160 Counter flags 1 record Value=0
blob 0x0000000700000161 UIDReference flags 1 record nameHash=hash:ReadySteadyGo_Reference aid=0x0000000700000160
blob 0x0000000700000162 Counter flags 1 record Value=0
blob 0x0000000700000163 UIDReference flags 1 record nameHash=hash:Exercise_Lighting_Fade_Obj_Ref \
    aid=0x0000000700000162
domain jorv/levels/lv02 uid 3
parcel P
table
blob 0x0000000800000120 Exercise flags 1 record base.baseFlags=3 "DisplayName=Fade Run" Goal=1 \
    Intensity[0].Time=60 Intensity[0].TargetReps=5 Part2=0x0000000800000121 IsUnlocked=1
blob 0x0000000800000121 Exercise2 flags 1 record Part1=0x0000000800000120 RepCounter=0x0000000800000122
blob 0x0000000800000122 Counter flags 1 record Value=0
blob 0x0000000800000150 ScreenFade flags 1 record base.baseFlags=1 color=0x000000FF Fade_down_time=0.5 \
    Wait_time=0.5 Fade_up_time=0.5
blob 0x0000000800000151 UIDReference flags 1 record nameHash=hash:Exercise_Fade_Down_reference \
    aid=0x0000000800000150
)";

class TwoStudios : public FadeStudio {
 protected:
  const char* Description() const override { return kTwoStudios.c_str(); }
};

// Leaving a studio, the manager lets go of the objects it found there: the
// next studio's first state change must not read a fade of the studio that
// was left, and that studio's own fade is found by its set-up.
TEST_F(TwoStudios, LeavingAStudioForgetsItsFadesAndTheNextFindsItsOwn) {
  ASSERT_TRUE(Enter());
  PlayToExercising({kExercise});
  EXPECT_EQ(epm().screenFadeDown, zSceneFindObject(kFade));
  EXPECT_EQ(epm().screenFadeUp, zSceneFindObject(0x0000000700000152));
  EXPECT_EQ(epm().readySteadyGoMovie, zSceneFindObject(0x0000000700000160));
  EXPECT_EQ(epm().lightingFadeObject, zSceneFindObject(0x0000000700000162));
  for (xBase* found : {epm().screenFadeDown, epm().screenFadeUp, epm().readySteadyGoMovie, epm().lightingFadeObject})
    ASSERT_NE(found, nullptr);

  ASSERT_TRUE(Leave(0));
  EXPECT_EQ(epm().screenFadeDown, nullptr);
  EXPECT_EQ(epm().screenFadeUp, nullptr);
  EXPECT_EQ(epm().readySteadyGoMovie, nullptr);
  EXPECT_EQ(epm().lightingFadeObject, nullptr);

  ASSERT_TRUE(Enter(SceneTest::LV02, "jorv/levels/lv02"));
  PlayToExercising({0x0000000800000120});
  auto* fade = dynamic_cast<xScreenFade*>(zSceneFindObject(0x0000000800000150));
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(epm().screenFadeDown, fade) << "the second studio's own";
  EXPECT_EQ(epm().screenFadeUp, nullptr) << "which has none";
  EXPECT_EQ(epm().readySteadyGoMovie, nullptr);
  EXPECT_EQ(epm().lightingFadeObject, nullptr);
  // And its fade holds the manager's changes while it darkens the screen.
  zEntEvent(fade, eEvent_StartFade);
  epm().SetState(eES_WrapUp);
  GameFrame();
  EXPECT_EQ(epm().GetState(), eES_Exercising);
}

}  // namespace
}  // namespace studio_fade_test
