// The player's motion history and the predictions made from it: samples
// every 0.05 s into a ring of 64, past positions by step and by time, the
// smoothed speed and turn rate, straight and turning predictions and the
// ballistic height.
#include "Game/Player/zNetPlayer.h"

#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kHistoryStepSecs = zNetPlayer::kHistoryStep;
const float kPredictBlendShare = 1.0f - std::pow(0.1f, 0.05f);

class PredictionTest : public PlayerTest::PlayerFixture {
 protected:
  PlayerTest::TestPlayer* Ready() {
    PlayerTest::TestPlayer* p = Player(0x100);
    p->Init(p->asset);
    p->Reset();
    return p;
  }
  // Records count samples, the player at where(i) for sample i.
  template <typename F>
  static void Walk(zNetPlayer* p, int count, F&& where) {
    for (int i = 0; i < count; ++i) {
      p->GetMat()->pos = where(i);
      p->Update_Prediction(kHistoryStepSecs);
    }
  }
  static ::testing::AssertionResult Near(const xVec3& a, const xVec3& b, float tol) {
    if ((a - b).length() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within " << tol
                                         << " of (" << b.x << ", " << b.y << ", " << b.z << ")";
  }

};

TEST_F(PredictionTest, TheRingKeepsTheNewestSamplesAndAnswersZeroOutsideIt) {
  PlayerTest::TestPlayer* p = Ready();
  Walk(p, 70, [](int i) { return xVec3{static_cast<float>(i + 1), 2.0f, 0.0f}; });
  EXPECT_EQ(p->GetPastPosition(0)->x, 70.0f) << "sample 0 is the newest";
  EXPECT_EQ(p->GetPastPosition(5)->x, 65.0f);
  EXPECT_EQ(p->GetPastPosition(63)->x, 7.0f) << "the oldest of the 64 kept";
  for (int n : {64, -1, 1000}) {
    EXPECT_EQ(p->GetPastPosition(n), &xVec3::m_Null) << n;
  }
  // By time: the newest sample is already a little old; between samples
  // the answer lies on the line between them.
  p->Update_Prediction(0.02f);
  xVec3 pos;
  p->GetPastPosition(0.02f, &pos);
  EXPECT_NEAR(pos.x, 70.0f, 1e-4f);
  p->GetPastPosition(0.02f + 0.0125f, &pos);
  EXPECT_NEAR(pos.x, 69.75f, 1e-4f);
}

TEST_F(PredictionTest, ALongFrameTakesAtMost64SamplesAndCarriesTheRest) {
  PlayerTest::TestPlayer* p = Ready();
  const int start = p->positionBufferPos;
  p->GetMat()->pos = {9.0f, 0.0f, 0.0f};
  p->Update_Prediction(4.0f);
  EXPECT_EQ(p->positionBufferPos, start) << "64 samples go once round the ring";
  EXPECT_NEAR(p->positionBufferTimeSinceUpdate, 0.8f, 1e-4f);
  for (int n = 0; n < 64; ++n) EXPECT_EQ(p->GetPastPosition(n)->x, 9.0f) << n;
  // The next frames catch up: 16 samples are still owed.
  p->Update_Prediction(0.0f);
  EXPECT_EQ(p->positionBufferPos, (start + 16) % 64);
  EXPECT_LT(p->positionBufferTimeSinceUpdate, kHistoryStepSecs);
}

TEST_F(PredictionTest, TheBeginUpdateRecordsFramesOfMeasurableLength) {
  PlayerTest::TestPlayer* p = Ready();
  const int start = p->positionBufferPos;
  p->DefaultBeginUpdate(1e-6f);
  EXPECT_EQ(p->positionBufferTimeSinceUpdate, 0.0f) << "a frame under 1e-5 s is not recorded";
  p->GetMat()->pos = {1.0f, 2.0f, 3.0f};
  p->DefaultBeginUpdate(kHistoryStepSecs);
  EXPECT_EQ(p->positionBufferPos, (start + 1) % 64);
  EXPECT_TRUE(Near(*p->GetPastPosition(0), {1.0f, 2.0f, 3.0f}, 1e-4f));
}

TEST_F(PredictionTest, AStandingPlayerKeepsItsFacingAndItsDelayedPosition) {
  PlayerTest::TestPlayer* p = Ready();
  xMat3x3Euler(p->GetMat(), 0.7f, 0.0f, 0.0f);
  Walk(p, 64, [](int) { return xVec3{3.0f, 0.0f, -2.0f}; });
  p->predictCurrVel = 2.0f;
  xVec3 pos;
  p->Predict(&pos, 1.0f, 1.0f, true, false, 0.2f);
  EXPECT_NEAR(p->predictCurrVel, 2.0f * (1.0f - kPredictBlendShare), 1e-5f) << "the speed decays towards 0";
  EXPECT_TRUE(Near(pos, {3.0f, 0.0f, -2.0f}, 1e-4f));
  int calls = 1;
  for (; p->predictCurrVel > 0.01f && calls < 100; ++calls) p->Predict(&pos, 1.0f, 1.0f, true, false, 0.2f);
  EXPECT_LT(calls, 100) << "the speed falls away geometrically";
  p->Predict(&pos, 1.0f, 1.0f, true, false, 0.2f);
  EXPECT_TRUE(Near(p->predictCurrDir, p->GetMat()->at, 1e-4f)) << "standing: the direction is the facing";
  EXPECT_TRUE(Near(pos, {3.0f, 0.0f, -2.0f}, 1e-4f));
}

TEST_F(PredictionTest, SteadyStraightMotionIsLearntAndFollowed) {
  PlayerTest::TestPlayer* p = Ready();
  // 4 units per second along +X.
  Walk(p, 64, [](int i) { return xVec3{0.2f * static_cast<float>(i), 0.0f, 0.0f}; });
  const xVec3 now = *p->GetPastPosition(0);
  xVec3 pos;
  p->Predict(&pos, 1.0f, 1.0f, false, false, 0.0f);
  EXPECT_NEAR(p->predictCurrVel, 0.435f, 1e-4f) << "one step of the smoothing from 0";
  EXPECT_TRUE(Near(p->predictCurrDir, {1, 0, 0}, 1e-4f));
  EXPECT_TRUE(Near(pos, now + xVec3{0.435f, 0, 0}, 1e-4f));
  for (int i = 0; i < 200; ++i) p->Predict(&pos, 1.0f, 1.0f, false, false, 0.0f);
  EXPECT_NEAR(p->predictCurrVel, 4.0f, 1e-3f);
  EXPECT_TRUE(Near(pos, now + xVec3{4.0f, 0, 0}, 1e-2f));
  // With useTurn and no turn the answer is the same line.
  xVec3 turned;
  p->Predict(&turned, 0.5f, 2.0f, true, false, 0.0f);
  EXPECT_LT(std::fabs(p->predictAngV), 0.01f);
  EXPECT_TRUE(Near(turned, now + xVec3{4.0f, 0, 0}, 1e-2f));
}

TEST_F(PredictionTest, ATurningPlayerIsPredictedAlongItsCircle) {
  PlayerTest::TestPlayer* p = Ready();
  // Round a circle of radius 5 about (1, 0, 2) at 1 radian per second,
  // counter-clockwise seen from above.
  const xVec3 centre{1.0f, 0.0f, 2.0f};
  const auto onCircle = [&](float angle) { return centre + xVec3{5.0f * std::cos(angle), 0.0f, -5.0f * std::sin(angle)}; };
  Walk(p, 64, [&](int i) { return onCircle(kHistoryStepSecs * static_cast<float>(i)); });
  xVec3 pos;
  for (int i = 0; i < 300; ++i) p->Predict(&pos, 0.5f, 1.0f, true, false, 0.0f);
  EXPECT_NEAR(p->predictAngV, 1.0f, 0.01f);
  EXPECT_NEAR(p->predictCurrVel, 5.0f, 0.05f);
  // The direction comes from the chord between the last two samples, half
  // a step behind the player: the centre and the prediction carry that lag.
  EXPECT_TRUE(Near(p->predictTranslate, centre, 0.15f));
  EXPECT_TRUE(Near(pos, onCircle(kHistoryStepSecs * 63.0f + 0.5f), 0.1f));
  // Without useTurn the prediction runs straight along the tangent.
  xVec3 straight;
  p->Predict(&straight, 0.5f, 1.0f, false, false, 0.0f);
  EXPECT_GT((straight - centre).length(), 5.1f);
}

TEST_F(PredictionTest, AnAirbornePredictionFallsUnlessGravityIsOff) {
  PlayerTest::TestPlayer* p = Ready();
  scene->gravity = 30.0f;  // the setting's magnitude: the fall is downward either way
  p->GetMat()->pos = {0.0f, 10.0f, 0.0f};
  ASSERT_NE(p->frame, nullptr);
  p->frame->vel = {0.0f, 4.0f, 0.0f};
  EXPECT_NEAR(p->PredictY(1.0f), 10.0f + 4.0f - 15.0f, 1e-4f);
  scene->gravity = -30.0f;
  EXPECT_NEAR(p->PredictY(1.0f), -1.0f, 1e-4f);
  Walk(p, 64, [](int) { return xVec3{0.0f, 10.0f, 0.0f}; });
  xVec3 pos;
  p->Predict(&pos, 1.0f, 2.0f, false, true, 0.0f);
  EXPECT_NEAR(pos.y, 10.0f + 8.0f - 60.0f, 1e-3f) << "the height at timeIntoFuture x leadFactor";
  p->zPlayerFlags |= kPlayerGravityDisabled;
  EXPECT_NEAR(p->PredictY(1.0f), 14.0f, 1e-4f);
}

}  // namespace
