/*
 * Follows a shutdown request from the button or system callback that raises it to the exit status
 * the program leaves with. A request only marks the shutdown as pending; a later call to
 * ProcessShutdown acts on it, and in these tests the exit arrives as an exception carrying the
 * status. The pending state is global, so it is cleared around each test.
 */
#include "Engine/TRC/PowerControl.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

namespace {

class PowerControl : public ::testing::Test {
 protected:
  void SetUp() override {
    TRC::ResetShutdownStateForTests();
    Platform::ResetButtons();
    Platform::VI::Reset();
    TRC::InitResetCallbacks();
  }
  void TearDown() override {
    TRC::ResetShutdownStateForTests();
    Platform::ResetButtons();
  }
  // The exit status ProcessShutdown leaves with, or -1 when it returns.
  static int Process() {
    // A return without an exception means that nothing was pending or that the game postponed the
    // exit.
    try {
      TRC::ProcessShutdown();
    } catch (const TestSupport::StopError& e) {
      return e.status();
    }
    return -1;
  }
};

TEST_F(PowerControl, EachRequestLeavesItsWay) {
  struct Case {
    void (*request)();
    int status;
  } cases[] = {
      {[] { Platform::PressResetButton(); }, Platform::kExitRestart},
      {[] { Platform::PressPowerButton(); }, Platform::kExitPowerOff},
      {TRC::WiiMenuCallback, Platform::kExitReturnToMenu},
      {TRC::WiiDataMgrCallback, Platform::kExitDataManager},
  };
  for (const Case& c : cases) {
    // The first request wins, so one left over from the previous case would decide this case's
    // status.
    TRC::ResetShutdownStateForTests();
    EXPECT_EQ(Process(), -1);  // nothing pending: nothing happens
    c.request();
    EXPECT_TRUE(TRC::IsShutdownInProgress());
    EXPECT_EQ(Process(), c.status);
  }
}

TEST_F(PowerControl, FirstRequestWins) {
  Platform::PressResetButton();
  Platform::PressPowerButton();
  TRC::WiiMenuCallback();
  EXPECT_EQ(Process(), Platform::kExitRestart);
}

TEST_F(PowerControl, GameCallbackCanPostponeAndScreenGoesBlackEachTry) {
  static int answers;
  answers = 0;
  // Refuses twice and agrees on the third call. The two refused tries black the screen once each,
  // and the third adds two more, making four.
  TRC::SetShutdownCallback([] { return ++answers >= 3; });
  Platform::PressPowerButton();
  EXPECT_EQ(Process(), -1);
  EXPECT_EQ(Process(), -1);
  EXPECT_TRUE(TRC::IsShutdownInProgress());
  EXPECT_EQ(Platform::VI::GetState().blackCount, 2u);
  EXPECT_EQ(Process(), Platform::kExitPowerOff);
  Platform::VI::State s = Platform::VI::GetState();
  EXPECT_EQ(s.blackCount, 4u);  // once for the try, once before leaving
  EXPECT_EQ(s.configureCount, 1u);
  EXPECT_EQ(s.configured, &GXNtsc480IntDf);
}

TEST_F(PowerControl, RestartKeepsTheVideoMode) {
  Platform::PressResetButton();
  EXPECT_EQ(Process(), Platform::kExitRestart);
  EXPECT_EQ(Platform::VI::GetState().configureCount, 0u);
}

}  // namespace
