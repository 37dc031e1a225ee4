// Head tracking: which requests the tracker accepts, its state machine and
// eased half-second blend in and out, the turn of the head chain, yaw-only
// mode, and the point-of-interest history that makes the look trail.
#include "Game/Player/zBoneTracker.h"

#include "Engine/Math/Matrix.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kTrackerDt = 0.1f;
constexpr int kTrackerBones = 4;
constexpr int kTrackerNeck = 1, kTrackerHead = 2, kTrackerHat = 3;

// A skeleton in model space: a body at the origin, the neck at 1.5, the
// head (the facing bone) above and a little in front of it, a bone on top
// of the head that is not in the chain.
struct TrackerPose {
  // The rotations start as identity, so at rest each bone faces +z and HeadYaw is atan2(0, 1) = 0.
  // A target toward +x gives a positive yaw, one toward -x a negative yaw.
  Math::Matrix43 mats[kTrackerBones];
  TrackerPose() {
    const xVec3 at[kTrackerBones] = {{0, 0, 0}, {0, 1.5f, 0}, {0, 1.7f, 0.1f}, {0, 2.0f, 0.1f}};
    for (int i = 0; i < kTrackerBones; ++i) {
      xMat4x3 m;
      xMat4x3Identity(&m);
      m.pos = at[i];
      xMat4x3ToVQMatrix(&mats[i], &m);
    }
  }
  xMat4x3 Bone(int i) const {
    xMat4x3 m;
    xMat4x3FromVQMatrix(&m, &mats[i]);
    return m;
  }
  float HeadYaw() const {
    const xVec3 at = Bone(kTrackerHead).at;
    return std::atan2(at.x, at.z);
  }
};

// Holds one tracker whose state carries over from frame to frame, while the pose is new each time.
// With the model at the origin and unturned, world and model coordinates are the same unless a
// test replaces `model`.
class BoneTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tracker.InitBoneTracker(kTrackerNeck, kTrackerHead, kTrackerHead, {0, 1.7f, 0});
    // The 45-degree targets used below (0.785 rad) fit inside both angle ranges, the narrower of
    // which ends at 0.8, and at about 7 units they are well within the distance of 20.
    tracker.SetLimits(-0.8f, 0.8f, -1.5f, 1.5f, 20.0f, false);
  }
  // One frame of an owner: the state step, the request (when given), the
  // bones built afresh and turned. Answers the pose.
  TrackerPose Frame(const xVec3* target, bool blend = false) {
    // The order gives each request a frame of delay: it is accepted while the bones are turned,
    // after this frame's Update, so only the next frame's Update can start the look. Tests that
    // count frames depend on this.
    tracker.Update(kTrackerDt);
    if (target) tracker.LookAtLocation(*target, blend, false);
    // A new rest pose each frame keeps turns from adding up; what the head shows comes from the
    // tracker's state alone.
    TrackerPose pose;
    tracker.ApplyBoneModification(model, pose.mats, kTrackerBones);
    return pose;
  }

  zBoneTracker tracker;
  xMat4x3 model = PlayerTest::PlacedAt({0, 0, 0}, 0);
};

TEST_F(BoneTrackerTest, TheInitialLimitsRefuseEveryRequest) {
  // Initialising again discards the limits from SetUp. The target is straight ahead and 3 units
  // away, so it would lie within those limits.
  tracker.InitBoneTracker(kTrackerNeck, kTrackerHead, kTrackerHead, {0, 1.7f, 0});
  const xVec3 ahead{0, 1.7f, 3};
  for (int i = 0; i < 5; ++i) {
    const TrackerPose pose = Frame(&ahead);
    EXPECT_EQ(tracker.GetState(), zBoneTracker::TRACKING_OFF);
    EXPECT_EQ(pose.HeadYaw(), 0.0f);
    EXPECT_EQ(pose.Bone(kTrackerHead).pos.z, 0.1f);
  }
}

TEST_F(BoneTrackerTest, RequestsBeyondTheDistanceOrTheAnglesAreRefused) {
  // The targets are judged from the aim origin at height 1.7. The point at z = 21 is dead ahead,
  // so distance alone rules it out. The one behind has a yaw of about -2.98 rad. The one far below
  // is 16.7 down and 1 forward, about 1.51 rad of pitch at a distance still under 20.
  struct Case {
    const char* what;
    xVec3 target;
    bool accepted;
  } cases[] = {
      {"ahead and to the side", {3, 1.7f, 3}, true},
      {"beyond the stop distance", {0, 1.7f, 21}, false},
      {"behind, past the yaw range", {-0.5f, 1.7f, -3}, false},
      {"straight above, past the pitch range", {0, 30, 1}, false},
      {"far below, past the pitch range", {0, -15, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Turns off a look left by the previous case but keeps the limits, which the accepted case
    // needs.
    tracker.Reset();
    Frame(&c.target);
    // The second frame makes no request; its Update is what reveals whether the first frame's
    // request was accepted.
    Frame(nullptr);
    EXPECT_EQ(tracker.GetState(), c.accepted ? zBoneTracker::TRACKING_BEGIN_LOOK_AT : zBoneTracker::TRACKING_OFF);
  }
}

TEST_F(BoneTrackerTest, TheLookBlendsInOverHalfASecondWithAnEasedWeight) {
  const xVec3 target{5, 1.7f, 5};  // 45 degrees to the side, level with the aim origin
  const float yaw = std::atan2(5.0f, 5.0f);
  std::vector<float> yaws;
  std::vector<zBoneTracker::eTrackingState> states;
  // Seven frames cover the accepting frame (0), the blend (1 to 4) and two more in which the look
  // must hold.
  for (int f = 0; f < 7; ++f) {
    yaws.push_back(Frame(&target).HeadYaw());
    states.push_back(tracker.GetState());
  }
  EXPECT_EQ(states[0], zBoneTracker::TRACKING_OFF) << "the request is accepted at the first bones";
  EXPECT_EQ(yaws[0], 0.0f);
  EXPECT_EQ(states[1], zBoneTracker::TRACKING_BEGIN_LOOK_AT) << "and the next Update starts the look";
  // Frames 1 to 4 take the weight to 1 (0.25 a frame), eased by a half cosine.
  for (int f = 1; f <= 4; ++f) {
    const float weight = 0.25f * static_cast<float>(f);
    // The easing is slow at both ends: weight 0.25 gives 0.146, 0.5 gives 0.5 and 0.75 gives
    // 0.854, so the yaws for 0.785 rad are about 0.115, 0.393 and 0.670.
    const float eased = (1.0f - std::cos(3.1415927f * weight)) * 0.5f;
    EXPECT_NEAR(yaws[f], eased * yaw, 1e-3f) << "frame " << f;
  }
  EXPECT_NEAR(yaws[4], yaw, 1e-4f) << "the head reaches the target after 0.5 s";
  EXPECT_EQ(states[6], zBoneTracker::TRACKING_LOOK_AT);
  EXPECT_NEAR(yaws[6], yaw, 1e-4f);
}

TEST_F(BoneTrackerTest, TheChainTurnsAboutItsRootAndBonesPastItStay) {
  const xVec3 target{-5, 1.7f, 5};
  TrackerPose pose;
  // Six frames are one to accept the request, four to blend in and one at full weight.
  for (int f = 0; f < 6; ++f) pose = Frame(&target);
  // Never passed to the tracker, so it shows where the bones lie untouched.
  const TrackerPose rest;
  const float turn = std::atan2(-5.0f, 5.0f);
  EXPECT_NEAR(pose.HeadYaw(), turn, 1e-4f);
  // The neck keeps its place; the head's offset from it turns with the look.
  const xVec3 neck = pose.Bone(kTrackerNeck).pos, head = pose.Bone(kTrackerHead).pos;
  EXPECT_NEAR(neck.x, 0.0f, 1e-5f);
  EXPECT_NEAR(neck.y, 1.5f, 1e-5f);
  EXPECT_NEAR(head.y, 1.7f, 1e-5f);
  // At rest the head is 0.1 in front of the neck. Turning that offset by -45 degrees gives x =
  // -0.071 and z = 0.071, and the height stays because the target is level with the aim origin.
  EXPECT_NEAR(head.x, 0.1f * std::sin(turn), 1e-4f);
  EXPECT_NEAR(head.z, 0.1f * std::cos(turn), 1e-4f);
  EXPECT_EQ(pose.Bone(kTrackerHat).pos.z, rest.Bone(kTrackerHat).pos.z) << "bones past the chain are not touched";
  EXPECT_EQ(pose.Bone(kTrackerHat).at.x, 0.0f);
}

TEST_F(BoneTrackerTest, TheTargetIsMeasuredInTheModelsFrame) {
  // The model stands at (10, 0, -4) turned a quarter to the left; the
  // target lies ahead of it and 45 degrees to its side.
  model = PlayerTest::PlacedAt({10, 0, -4}, 1.5707964f);
  // The target is written in the model's frame and converted, so the tracker receives only the
  // world point and has to undo the placement to arrive at 45 degrees again.
  xVec3 local{5, 1.7f, 5}, world;
  xMat4x3ToWorld(&world, &model, &local);
  TrackerPose pose;
  for (int f = 0; f < 6; ++f) pose = Frame(&world);
  EXPECT_NEAR(pose.HeadYaw(), std::atan2(5.0f, 5.0f), 1e-3f);
}

TEST_F(BoneTrackerTest, StoppingBlendsOutTowardTheLastLiveDirectionThenOff) {
  const xVec3 target{5, 1.7f, 5};
  // Frame 0 only accepts the request, so three frames of blending leave the weight at 0.75 and the
  // stop comes before the look is complete.
  for (int f = 0; f < 4; ++f) Frame(&target);  // weight 0.75
  const float lastYaw = std::atan2(5.0f, 5.0f);
  std::vector<float> yaws;
  std::vector<zBoneTracker::eTrackingState> states;
  for (int f = 0; f < 8; ++f) {
    yaws.push_back(Frame(nullptr).HeadYaw());
    states.push_back(tracker.GetState());
  }
  EXPECT_EQ(states[0], zBoneTracker::TRACKING_BEGIN_LOOK_AT) << "the last accepted look still counts";
  EXPECT_EQ(states[1], zBoneTracker::TRACKING_END_LOOK_AT);
  // Starts at 2 so that each yaw is compared with one already blending out; frame 0 still belongs
  // to the look. The loop ends when the state leaves END_LOOK_AT, and the checks after it require
  // OFF by the last frame.
  for (size_t f = 2; f < yaws.size() && states[f] == zBoneTracker::TRACKING_END_LOOK_AT; ++f) {
    EXPECT_LE(yaws[f], yaws[f - 1] + 1e-6f) << "frame " << f;
    EXPECT_GE(yaws[f], 0.0f);
    EXPECT_LE(yaws[f], lastYaw);
  }
  EXPECT_EQ(states.back(), zBoneTracker::TRACKING_OFF);
  EXPECT_EQ(yaws.back(), 0.0f) << "off: the pose is the animation's";
  EXPECT_EQ(tracker.blendAmt, 0.0f);
}

TEST_F(BoneTrackerTest, ABlendingRequestWhileLookingRestartsFromTheLastResult) {
  const xVec3 first{5, 1.7f, 5}, second{-5, 1.7f, 5};
  for (int f = 0; f < 7; ++f) Frame(&first);
  ASSERT_EQ(tracker.GetState(), zBoneTracker::TRACKING_LOOK_AT);
  const float from = std::atan2(5.0f, 5.0f), to = std::atan2(-5.0f, 5.0f);
  // The state changes within this same frame, unlike a first look, which waits for the next
  // Update.
  Frame(&second, true);
  EXPECT_EQ(tracker.GetState(), zBoneTracker::TRACKING_BLEND_LOOK_AT);
  // The targets lie at +45 and -45 degrees. A yaw strictly between them shows that the head
  // neither stayed nor jumped.
  const float mid = Frame(&second, true).HeadYaw();
  EXPECT_LT(mid, from);
  EXPECT_GT(mid, to) << "on the way from the last result to the new target";
}

TEST_F(BoneTrackerTest, YawOnlyModeKeepsTheStartsPitch) {
  tracker.SetYawOnlyMode(true);
  // The point is 3 above the aim origin and 5.66 away horizontally, a pitch of about 0.49 rad.
  // That is within the limits, so the request is accepted and the level result comes from the
  // mode.
  const xVec3 target{4, 4.7f, 4};  // to the side and well above
  TrackerPose pose;
  for (int f = 0; f < 6; ++f) pose = Frame(&target);
  const xVec3 at = pose.Bone(kTrackerHead).at;
  EXPECT_NEAR(at.y, 0.0f, 1e-4f) << "no pitch";
  EXPECT_NEAR(std::atan2(at.x, at.z), std::atan2(4.0f, 4.0f), 1e-3f);
}

TEST_F(BoneTrackerTest, AChainPastTheBoneCountIsCutToTheBones) {
  // The chain's last index is 40 but the pose has 4 bones, so the turn must stop at index 3 to
  // stay inside the array. The hat, outside the chain in the other tests, now turns too.
  tracker.InitBoneTracker(kTrackerNeck, 40, kTrackerHead, {0, 1.7f, 0});
  // Needed again because InitBoneTracker puts back limits that refuse every request.
  tracker.SetLimits(-0.8f, 0.8f, -1.5f, 1.5f, 20.0f, false);
  const xVec3 target{5, 1.7f, 5};
  TrackerPose pose;
  for (int f = 0; f < 6; ++f) pose = Frame(&target);
  EXPECT_NEAR(pose.HeadYaw(), std::atan2(5.0f, 5.0f), 1e-4f);
  EXPECT_NEAR(std::atan2(pose.Bone(kTrackerHat).at.x, pose.Bone(kTrackerHat).at.z), std::atan2(5.0f, 5.0f), 1e-4f)
      << "every bone up to the last one the model has";
}

// --- The point-of-interest history ------------------------------------------------------

TEST(HeadTrackDataTest, TheLookTrailsTheNewestPointByTheHistoryLength) {
  // Point i has x = i, so the answer is the newest index minus the lag. History 4 with 10 points
  // gives 9 - 4 = 5; with only 3 points the oldest, 0, is answered. History 100 behaves like 31:
  // 39 - 31 = 8.
  struct Case {
    unsigned history;
    int points;
    float expected;  // x of the point answered
  } cases[] = {{0, 1, 0}, {0, 10, 9}, {4, 10, 5}, {4, 3, 0}, {31, 40, 8}, {100, 40, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "history " << c.history << ", " << c.points << " points");
    zHeadTrackData data;
    data.Reset(c.history);
    for (int i = 0; i < c.points; ++i) {
      const xVec3 p{static_cast<float>(i), 0, 0};
      data.HeadTrackingSetFocusVec(&p, false);
    }
    xVec3 poi;
    data.GetPOI(poi);
    EXPECT_EQ(poi.x, c.expected);
    // A lag of n needs n + 1 points, the newest included, up to the fixed capacity. This is an
    // upper bound because a short run fills less.
    EXPECT_LE(data.HistoryCount(), std::min(c.history + 1, zHeadTrackData::kHistorySize));
  }
}

TEST(HeadTrackDataTest, PausedPointsAreIgnoredAndAnEmptyHistoryIsTheOrigin) {
  zHeadTrackData data;
  data.Reset(0);
  // Starts at 9 so that the zeros show GetPOI writes its output even with no points.
  xVec3 poi{9, 9, 9};
  data.GetPOI(poi);
  EXPECT_EQ(poi.x, 0.0f);
  EXPECT_EQ(poi.y, 0.0f);
  const xVec3 a{1, 0, 0}, b{2, 0, 0};
  data.HeadTrackingSetFocusVec(&a, true);
  EXPECT_TRUE(data.IsHeadTrackingOn());
  EXPECT_TRUE(data.headTrackBlendToLookAt);
  data.Pause();
  // Dropped, not queued: the answer stays at 1 until b is set again after Resume.
  data.HeadTrackingSetFocusVec(&b, false);
  data.GetPOI(poi);
  EXPECT_EQ(poi.x, 1.0f) << "set while paused";
  data.Resume();
  EXPECT_TRUE(data.ShouldResetBlend());
  data.HeadTrackingSetFocusVec(&b, false);
  data.GetPOI(poi);
  EXPECT_EQ(poi.x, 2.0f);
  // A null point is how the caller turns tracking off.
  data.HeadTrackingSetFocusVec(nullptr, false);
  EXPECT_FALSE(data.IsHeadTrackingOn());
}

TEST(HeadTrackDataTest, ANewOverrideEntityAsksForAFreshBlend) {
  zHeadTrackData data;
  data.Reset(1);
  // No entity lives at these addresses; they serve only as distinct identities to store and
  // compare.
  auto* first = reinterpret_cast<xEnt*>(0x1000);
  auto* second = reinterpret_cast<xEnt*>(0x2000);
  data.SetHeadTrackOverrideEnt(first);
  EXPECT_TRUE(data.ShouldResetBlend());
  // Clears the request raised by the first call; otherwise the check for the same entity would
  // still see it.
  data.ClearResetBlendInfo();
  data.SetHeadTrackOverrideEnt(first);
  EXPECT_FALSE(data.ShouldResetBlend()) << "the same entity again";
  data.SetHeadTrackOverrideEnt(second);
  EXPECT_TRUE(data.ShouldResetBlend());
  EXPECT_EQ(data.headTrackOverrideEntPrev, first);
  // Drops both the entity and the blend request still pending from the change to `second`.
  data.ClearLookAt();
  EXPECT_EQ(data.GetHeadTrackOverrideEnt(), nullptr);
  EXPECT_FALSE(data.ShouldResetBlend());
}

}  // namespace
