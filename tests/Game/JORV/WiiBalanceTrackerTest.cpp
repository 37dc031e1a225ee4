// The balance tracker: its sampling rhythm, the share of balanced samples
// from a balance board played from a movement script, the best share kept
// across runs, and its one saved value.
#include "Game/JORV/WiiBalanceTracker.h"

#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "tests/Support/PlayerInputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

class BalanceTracker : public GameTest::PlayerInputTest {
 protected:
  // A board on port 3, empty while its zero point is measured (some 130
  // steps), then with 70 kg on it: centred for 60 steps, then its centre of
  // pressure off to the right for the rest.
  void Board() {
    Play("connect 3 board\nrest 3 200\nweight 3 70 4\nrest 3 60\nshift 3 0.8 0 2\nrest 3 200\n");
    Frame(8);
    zPlayerInput* board = zPlayerInputNS::padManager.GetBalancePad();
    ASSERT_NE(board, nullptr);
    board->ResetZeroPoint();
    Frame(205);
    ASSERT_GT(board->GetPadWeight(), 60.0f);
  }
  // One sample with dt 0.02: three quiet steps, the fourth samples.
  static void Sample(WiiBalanceTracker& t) {
    for (int i = 0; i < 4; ++i) t.UpdateBalanceData(0.02f);
  }
  // balanced samples while centred, then off-centre ones.
  void Run(WiiBalanceTracker& t, int balanced, int off) {
    for (int i = 0; i < balanced; ++i) Sample(t);
    if (off == 0) return;
    Frame(60);  // past the shift
    for (int i = 0; i < off; ++i) Sample(t);
  }
};

TEST_F(BalanceTracker, AFreshTrackerSamplesOnEveryFourthStepOfTwoHundredths) {
  WiiBalanceTracker t;
  EXPECT_EQ(t.balanceThresholdSquared, 0.0f);
  const float timers[] = {0.02f, 0.04f, 0.06f, 0.0f, 0.02f, 0.04f, 0.06f, 0.0f};
  const u32 samples[] = {0, 0, 0, 1, 1, 1, 1, 2};
  for (int step = 0; step < 8; ++step) {
    t.UpdateBalanceData(0.02f);
    EXPECT_NEAR(t.dataPointTimer, timers[step], 1e-6f) << step;
    EXPECT_EQ(t.numDataPoints, samples[step]) << step;
  }
  EXPECT_EQ(t.numBalancedDataPoints, 0u) << "no board: every sample counts as unbalanced";
  EXPECT_EQ(t.GetBalancePercent(), 0.0f);
}

TEST_F(BalanceTracker, SharesOfBalancedSamplesAndTheBestOneKept) {
  Board();
  WiiBalanceTracker t;
  t.balanceThresholdSquared = 0.1f * 0.1f;
  Run(t, 7, 0);
  EXPECT_EQ(t.numBalancedDataPoints, 7u) << "a centred board is balanced";
  Run(t, 0, 3);
  EXPECT_EQ(t.numDataPoints, 10u);
  EXPECT_FLOAT_EQ(t.GetBalancePercent(), 0.7f);
  t.ResetData();
  EXPECT_FLOAT_EQ(t.bestBalancePercent, 0.7f);
  EXPECT_EQ(t.numDataPoints, 0u);
  EXPECT_EQ(t.GetBalancePercent(), 0.0f) << "a new run";
}

TEST_F(BalanceTracker, ATieKeepsTheBestAndAHigherShareReplacesIt) {
  // Runs fed directly: numbers of samples and balanced samples.
  const struct {
    u32 samples, balanced;
    float best;
  } runs[] = {{10, 7, 0.7f}, {10, 7, 0.7f}, {0, 0, 0.7f}, {100, 71, 0.71f}, {10, 2, 0.71f}};
  WiiBalanceTracker t;
  float previousBest = -1.0f;
  for (const auto& r : runs) {
    t.numDataPoints = r.samples;
    t.numBalancedDataPoints = r.balanced;
    const float before = t.bestBalancePercent;
    t.ResetData();
    EXPECT_FLOAT_EQ(t.bestBalancePercent, r.best) << r.samples << "/" << r.balanced;
    if (r.best == previousBest) {
      EXPECT_EQ(t.bestBalancePercent, before) << "unchanged, bit for bit";
    }
    previousBest = r.best;
  }
}

TEST_F(BalanceTracker, WithoutAThresholdNoSampleIsBalancedAndANegativeRadiusActsAsItsSquare) {
  Board();
  WiiBalanceTracker never;
  Run(never, 5, 0);
  EXPECT_EQ(never.numDataPoints, 5u);
  EXPECT_EQ(never.numBalancedDataPoints, 0u) << "no squared distance is below 0";

  WiiBalanceTracker negative;
  const float r = -0.2f;
  negative.balanceThresholdSquared = r * r;
  Run(negative, 4, 0);
  EXPECT_EQ(negative.numBalancedDataPoints, 4u);
}

TEST_F(BalanceTracker, SavingClosesTheRunAndWritesOnlyTheBestShare) {
  xMemExit();
  xMemInit();
  xSerialReset();
  constexpr u32 PLYE = xUtil_MakeTag('P', 'L', 'Y', 'E');
  const st_SERIAL_PERCID_SIZE table[] = {{PLYE, 256}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);

  WiiBalanceTracker t;
  t.bestBalancePercent = 0.25f;
  t.numDataPoints = 4;
  t.numBalancedDataPoints = 3;  // a run in the middle of an exercise
  xSerial s;
  s.setClient(PLYE, 0);
  t.SaveBestBalanceData(&s);
  EXPECT_EQ(s.bittally, 32) << "one float";
  EXPECT_FLOAT_EQ(t.bestBalancePercent, 0.75f) << "the counts so far entered the best value";
  EXPECT_EQ(t.numDataPoints, 0u) << "the next share starts from zero";

  WiiBalanceTracker back;
  s.setClient(PLYE, 0);
  back.LoadBestBalanceData(&s);
  EXPECT_EQ(back.bestBalancePercent, 0.75f);
  EXPECT_EQ(back.balanceThresholdSquared, 0.0f) << "the threshold is not saved";
  xSerialReset();
}

TEST_F(BalanceTracker, TheSquaredDistanceIsTakenWithOneFusedMultiplyAdd) {
  // The centre of pressure wanders over the board; in the frames where
  // x*x + y*y rounded twice and rounded once differ, a threshold between the
  // two tells which was used.
  std::string script = "connect 3 board\nrest 3 200\nweight 3 70 4\n";
  for (int i = 1; i <= 150; ++i)
    script += "shift 3 " + std::to_string(((i * 37) % 101 - 50) / 61.0) + " " +
              std::to_string(((i * 53) % 97 - 48) / 59.0) + " 3\n";
  Play(script);
  Frame(8);
  zPlayerInput* board = zPlayerInputNS::padManager.GetBalancePad();
  ASSERT_NE(board, nullptr);
  board->ResetZeroPoint();
  Frame(210);
  int told = 0;
  for (int f = 0; f < 450; ++f) {
    Frame();
    const float x = board->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME).x;
    const float y = board->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME).y;
    const float fused = std::fmaf(x, x, y * y);
    const float xx = x * x, yy = y * y;
    const float twice = xx + yy;
    if (fused == twice) continue;
    ++told;
    WiiBalanceTracker t;
    t.balanceThresholdSquared = std::max(fused, twice);
    Sample(t);
    EXPECT_EQ(t.numBalancedDataPoints, fused < twice ? 1u : 0u) << x << ", " << y;
  }
  EXPECT_GT(told, 10) << "too few frames told the two apart";
}

}  // namespace
