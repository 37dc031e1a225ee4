// Ribbon trails: tail trimming to the life time (the oldest joint slides,
// or goes when it has nothing to slide along), tip normals from the
// neighbours, fading, the default strip, trails longer than any fixed
// array, and the limits of the shared activity records.
#include "Core/x/xFXRibbon.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Memory/ThreadStack.h"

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
    // Building takes its working arrays from the thread's scratch stack.
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 512 * 1024) Memory::CreateThreadStack(512 * 1024);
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

// Tail trimming with a 1 s life: joints laid at x = 0, 1, 2 at their birth
// times, the ribbon then aged to the end time; the joints kept and where
// the tail lies.
TEST_F(RibbonTest, TheOldestJointSlidesToExactlyOneLifeOrGoesWithNothingToSlideAlong) {
  struct Case {
    const char* what;
    std::vector<float> born;
    float end;
    int kept;
    float tail;
  };
  const Case cases[] = {
      {"aged 1.5, 1.0, 0.5: the oldest slides all the way to the next, none is dropped", {0, 0.5f, 1.0f}, 1.5f, 3,
       1.0f},
      {"the two oldest of one frame, exactly a life old: no span to slide along, the oldest goes", {0, 0, 0.5f}, 1.0f,
       2, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xFXRibbon r = Make();
    float now = 0.0f;
    for (size_t i = 0; i < c.born.size(); ++i) {
      if (c.born[i] > now) r.update(c.born[i] - now);
      now = c.born[i];
      r.insert({static_cast<float>(i), 0, 0}, {0, 1, 0}, 0);
    }
    r.update(c.end - now);
    ASSERT_EQ(r.size(), c.kept);
    std::vector<strip_vertex> v = Build(r);
    ASSERT_EQ(v.size(), 2u * static_cast<size_t>((c.kept - 1) * 4 + 1));
    for (const strip_vertex& s : v) {
      EXPECT_TRUE(std::isfinite(s.pos.x) && std::isfinite(s.pos.y) && std::isfinite(s.pos.z));
      EXPECT_TRUE(std::isfinite(s.u) && std::isfinite(s.v));
    }
    EXPECT_FLOAT_EQ(v[0].pos.x, c.tail);
    EXPECT_FLOAT_EQ(v.back().pos.x, static_cast<float>(c.born.size() - 1));
    r.clear();
  }
}

// A trail adds a joint a frame and may hold every joint of the shared
// blocks: one of thousands of joints is built whole, its texture tiling on
// from step to step.
TEST_F(RibbonTest, ATrailOfThousandsOfJointsIsBuiltWhole) {
  constexpr int kJoints = 5000;
  xFXRibbon r = Make();
  for (int i = 0; i < kJoints; ++i) r.insert({static_cast<float>(i), 0, 0}, {0, 1, 0}, 0);
  ASSERT_EQ(r.size(), kJoints);
  const int steps = (kJoints - 1) * 4 + 1;
  std::vector<strip_vertex> v(2 * static_cast<size_t>(steps));
  ASSERT_EQ(r.build(v.data(), steps), steps);
  for (int k = 0; k < kJoints; k += 499) EXPECT_FLOAT_EQ(v[2 * 4 * static_cast<size_t>(k)].pos.x, k) << k;
  // Mode 0: the step before the newest has u 0, each older step a quarter
  // of its joint's distance more (a joint added while extending measures to
  // the joint two back: 1 or 2 here), all the way to the oldest.
  EXPECT_FLOAT_EQ(v[2 * static_cast<size_t>(steps - 2)].u, 0.0f);
  int tiled = 0;
  for (int st = 0; st + 2 < steps; ++st) {
    const float rise = v[2 * static_cast<size_t>(st)].u - v[2 * static_cast<size_t>(st + 1)].u;
    tiled += rise == 0.25f || rise == 0.5f;
  }
  EXPECT_EQ(tiled, steps - 2) << "every step tiles on from the next";
  EXPECT_FLOAT_EQ(v[1].u, v[0].u) << "both sides of a step";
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
