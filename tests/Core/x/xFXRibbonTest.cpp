// Ribbon trails: tail trimming to the life time, tip normals from the
// neighbours, fading, the default strip, and the limits of the shared
// activity records.
#include "Core/x/xFXRibbon.h"

#include "Core/x/xMemMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using FX::Ribbon::strip_vertex;
using FX::Ribbon::xFXRibbon;

class RibbonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xMemInit();
    level = xMemPushBase();
    FX::Ribbon::scene_enter();
    xFXRibbon::load_default_config(cfg);
  }
  void TearDown() override {
    xMemPopBase(level);
    xMemExit();
  }
  xFXRibbon Make() {
    xFXRibbon r;
    r.create();
    r.set_config(&cfg);
    return r;
  }
  std::vector<strip_vertex> Build(xFXRibbon& r) {
    std::vector<strip_vertex> v(2 * 512);
    v.resize(2 * static_cast<size_t>(r.build(v.data(), 512)));
    return v;
  }

  xFXRibbon::config_type cfg{};
  int level = 0;
};

TEST_F(RibbonTest, TheTailIsTrimmedToExactlyTheLifeTime) {
  xFXRibbon r = Make();
  r.insert({0, 0, 0}, {0, 1, 0}, 0);
  EXPECT_TRUE(Build(r).empty()) << "one joint draws nothing";
  r.update(0.5f);
  r.insert({5, 0, 0}, {0, 1, 0}, 0);
  ASSERT_EQ(r.size(), 2);
  // At 1.25 s the oldest is 1.25 s old and the other 0.75 s: the oldest
  // slides halfway towards it, so the tail is exactly 1 s old.
  r.update(0.75f);
  ASSERT_EQ(r.size(), 2);
  std::vector<strip_vertex> v = Build(r);
  ASSERT_EQ(v.size(), 2u * 5);
  EXPECT_FLOAT_EQ(v[0].pos.x, 2.5f);
  EXPECT_FLOAT_EQ(v.back().pos.x, 5.0f);
  EXPECT_NEAR(r.time_remaining(), 0.25f, 1e-6f);
  // All joints past their life: the ribbon ends empty but keeps its record.
  r.update(2.0f);
  EXPECT_EQ(r.size(), 0);
  EXPECT_TRUE(r.active());
  r.clear();
  EXPECT_FALSE(r.active());
}

TEST_F(RibbonTest, TheDefaultStripIsWhiteAndOneUnitWide) {
  xFXRibbon r = Make();
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) r.insert({x, 0, 0}, {0, 1, 0}, 0);
  std::vector<strip_vertex> v = Build(r);
  ASSERT_EQ(v.size(), 2u * 13) << "(4 - 1) x 4 + 1 steps";
  for (size_t i = 0; i < v.size(); i += 2) {
    EXPECT_EQ(v[i].color.rgba, 0xFFFFFFFFu);
    EXPECT_NEAR((v[i].pos - v[i + 1].pos).length(), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[i].v, 0.0f);
    EXPECT_FLOAT_EQ(v[i + 1].v, 1.0f);
  }
  // Between inner joints of a straight line the Catmull-Rom points are
  // evenly spaced; the ends repeat the end joints.
  EXPECT_NEAR(v[2 * 5].pos.x, 1.25f, 1e-5f);
  EXPECT_NEAR(v[2 * 6].pos.x, 1.5f, 1e-5f);
  EXPECT_FLOAT_EQ(v[0].pos.x, 0.0f);
  EXPECT_FLOAT_EQ(v[2 * 12].pos.x, 3.0f);
}

TEST_F(RibbonTest, ATipWithoutANormalGetsOnePerpendicularToTheStrip) {
  xFXRibbon r = Make();
  for (float x : {0.0f, 1.0f, 2.0f}) r.insert({x, 0, 0}, 0);
  std::vector<strip_vertex> v = Build(r);
  ASSERT_FALSE(v.empty());
  for (size_t i = 0; i < v.size(); i += 2) {
    const xVec3 across = v[i].pos - v[i + 1].pos;
    EXPECT_NEAR(across.x, 0.0f, 1e-5f) << "step " << i / 2;
    EXPECT_NEAR(across.length(), 1.0f, 1e-5f);
  }
}

TEST_F(RibbonTest, AFadingRibbonIsClearedAfterOneSecond) {
  xFXRibbon r = Make();
  r.insert({0, 0, 0}, {0, 1, 0}, 0);
  r.insert({1, 0, 0}, {0, 1, 0}, 0);
  r.StartFade();
  r.update(0.6f);
  EXPECT_TRUE(r.active());
  std::vector<strip_vertex> v = Build(r);
  ASSERT_FALSE(v.empty());
  EXPECT_NEAR(v[0].color.a(), 102, 1) << "alpha scaled by what is left of the fade";
  r.update(0.6f);
  EXPECT_FALSE(r.active());
  EXPECT_EQ(FX::Ribbon::activities_used(), 0);
}

// A ribbon reset halfway through its fade starts a new trail: drawn whole,
// not at what the fade had left.
TEST_F(RibbonTest, AResetEndsTheFadeAndTheNewTrailIsDrawnWhole) {
  xFXRibbon r = Make();
  r.insert({0, 0, 0}, {0, 1, 0}, 0);
  r.insert({1, 0, 0}, {0, 1, 0}, 0);
  r.StartFade();
  r.update(0.6f);
  r.Reset();
  EXPECT_TRUE(r.active()) << "a reset keeps the ribbon's record";
  EXPECT_EQ(r.size(), 0);
  r.insert({0, 0, 0}, {0, 1, 0}, 0);
  r.insert({1, 0, 0}, {0, 1, 0}, 0);
  r.update(0.6f);
  std::vector<strip_vertex> v = Build(r);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v[0].color.a(), 255);
}

TEST_F(RibbonTest, ThirtyTwoRibbonsHoldJointsAndAThirtyThirdStaysEmpty) {
  std::vector<xFXRibbon> ribbons(33);
  for (xFXRibbon& r : ribbons) {
    r.create();
    r.set_config(&cfg);
    r.insert({0, 0, 0}, {0, 1, 0}, 0);
  }
  EXPECT_EQ(FX::Ribbon::activities_used(), 32);
  EXPECT_EQ(ribbons[31].size(), 1);
  EXPECT_EQ(ribbons[32].size(), 0);
  EXPECT_FALSE(ribbons[32].active());
  // One lets go: its record is free for the next.
  ribbons[5].clear();
  ribbons[32].insert({0, 0, 0}, {0, 1, 0}, 0);
  EXPECT_EQ(ribbons[32].size(), 1);
  // The survivors keep their own joints after the records were swapped.
  EXPECT_EQ(ribbons[31].size(), 1);
  EXPECT_EQ(FX::Ribbon::joints_free(), 127 * 64 - 32 * 64);
}

}  // namespace
