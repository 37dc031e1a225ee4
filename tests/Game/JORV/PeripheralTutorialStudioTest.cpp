// The controller tutorial in a studio written with the tools: the studio's
// pack places an exercise worn on the belt, its part two and the tutorial
// table, whose belt entry names a movie in a domain of its own beside the
// studio's. Entered through the game's scene entry, the table's row hands
// the table to the programme manager; the scene's frames run the manager,
// which loads the tutorial's domain, registers its movie and plays it
// before the exercise starts. Leaving the studio takes the table back with
// its pack.
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Engine/IO/DB/Database.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zDynamicallyLoadedScaleformMovie.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/UI/zScaleform.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/JORV/ProgrammeStudio.h"

#include <gtest/gtest.h>

namespace peripheral_tutorial_studio {
namespace {

constexpr u64 kExercise = 0x0000000700000120, kTable = 0x0000000700000130, kMovie = 0x0000000700000141;

// A belt exercise (configuration 9) with its part two and repetition
// counter, and the tutorial table, whose belt entry (1) names the movie of
// the domain "jorv/tutorials/belt": 30 frames long, on the full-screen UI.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
blob 0x0000000700000120 Exercise flags 1 record base.baseFlags=3 "DisplayName=Belt Walk" Goal=1 \
    Intensity[0].Time=60 Intensity[0].TargetReps=5 Part2=0x0000000700000121 Input.Configuration=9 IsUnlocked=1
blob 0x0000000700000121 Exercise2 flags 1 record Part1=0x0000000700000120 RepCounter=0x0000000700000122
blob 0x0000000700000122 Counter flags 1 record Value=0
blob 0x0000000700000130 ExercisePeripheralScreens flags 1 record ScreensWii[1].Scaleform=0x0000000700000141 \
    ScreensWii[1].ScaleformScene=jorv/tutorials/belt
domain jorv/tutorials/belt uid 3
parcel P
table
blob 0x0000000700000140 ScaleformBlob flags 1 movie belt-tutorial.swf frames 30
blob 0x0000000700000141 ScaleformPlayer flags 1 record scaleformVQ=0x0000000700000140 viewnum=4
)";

ExerciseProgramManager& epm() { return StudioTest::ProgrammeManager(); }

class TutorialStudio : public StudioTest::ProgrammeStudio {
 protected:
  const char* Description() const override { return kStudio; }
  // The session of the studio's exercise, as the menu's choice starts it.
  static void StartSession() {
    epm().customSession.SessionSetupBegin(false);
    epm().customSession.AddExerciseToSession(kExercise, 1, 0, 0);
    epm().SessionStart(false);
    epm().SetState(eES_Setup);
  }
};

TEST_F(TutorialStudio, TheTablePlacedByTheStudiosPackPlaysTheBeltTutorialBeforeTheExercise) {
  ASSERT_TRUE(Enter());
  World::EntityHandleBase* table = World::GetEntityManager()->FindHandle(kTable);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->GetEntity(), nullptr) << "the table's row made its placeholder";
  EXPECT_EQ(static_cast<const void*>(epm().peripheralScreens), table->BlobData()) << "and handed the manager the table";
  EXPECT_EQ(zSceneFindObject(kMovie), nullptr) << "the tutorial's domain is not loaded with the studio";

  StartSession();
  zScaleform* movie = nullptr;
  int frames = 0;
  for (; frames < 600 && !(movie && movie->IsPlaying()); ++frames) {
    GameFrame();
    if (!movie) movie = dynamic_cast<zScaleform*>(zSceneFindObject(kMovie));
  }
  ASSERT_NE(movie, nullptr) << "the tutorial's domain was loaded";
  EXPECT_EQ(dynamic_cast<zScaleform*>(epm().tutorialMovie.dynamicScaleform), movie) << "and its movie found";
  ASSERT_TRUE(movie->IsPlaying()) << "the tutorial plays, after " << frames << " frames";
  EXPECT_EQ(epm().GetState(), eES_Input);

  // The exercise waits while the tutorial plays; the movie's own stop
  // command (which its last frame sends) ends it, and the exercise starts.
  for (int i = 0; i < 120; ++i) GameFrame();
  EXPECT_EQ(epm().GetState(), eES_Input) << "waiting for the tutorial";
  movie->SendEvent(nullptr, "MENU:Stop", "");
  EXPECT_FALSE(movie->IsPlaying());
  for (int i = 0; i < 5 && epm().GetState() != eES_Exercising; ++i) GameFrame();
  EXPECT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(epm().lastPeripheralTutorialDisplayed, kMovie);
  EXPECT_TRUE(epm().isFirstTutorialPlay);
}

TEST_F(TutorialStudio, LeavingTheStudioTakesTheTableBackWithItsPack) {
  ASSERT_TRUE(Enter());
  ASSERT_NE(epm().peripheralScreens, nullptr);
  ASSERT_TRUE(Leave(0));
  EXPECT_EQ(epm().peripheralScreens, nullptr) << "no table of a gone pack is kept";
}

}  // namespace
}  // namespace peripheral_tutorial_studio
