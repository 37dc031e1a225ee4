// What the game registers with the engine at start-up (zGameRegisterServices),
// seen through the engine's own services: the disc-error service asks the
// game whether it is paused before it restarts an exercise.
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// An exercise under way, counting its restarts.
std::atomic<int> gExerciseRestarts{0};
const TRC::ExerciseRetryHook kExerciseUnderWay = {[] { return true; }, [] { ++gExerciseRestarts; }};

class GameServicesTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    System::LoadDefaultStartupConfig();
    watch.Start(DiscPath("boot.ini"));
    savedMode = gGameMode;
    zGameRegisterServices();
    TRC::SetExerciseRetryHook(&kExerciseUnderWay);
  }
  void TearDown() override {
    gGameMode = savedMode;
    watch.Stop();
    DiscFixture::TearDown();
  }

  TestSupport::DiscErrorWatch watch;
  eGameMode savedMode = eGameMode_Count;
};

TEST_F(GameServicesTest, ADiscErrorRestartsTheExerciseOnlyWhileTheGameIsNotPaused) {
  const struct Case {
    const char* what;
    eGameMode mode;
    int restarts;
  } cases[] = {{"the game runs", eGameMode_Game, 1}, {"the game is paused", eGameMode_Pause, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gGameMode = c.mode;
    gExerciseRestarts = 0;
    TestSupport::DiscErrorWatch::retraces = 0;
    Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
    EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, true), TRC::WiiDVD_NoDisk);
    EXPECT_GE(TestSupport::DiscErrorWatch::retraces, 3) << "the error screen showed";
    EXPECT_EQ(gExerciseRestarts, c.restarts);
    TRC::RestorePreviousMasterVolume();
  }
}

}  // namespace
