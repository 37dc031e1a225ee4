// NPC steering: the budget that avoidance never shares, gravity and outside
// forces inside the budget, impulses past the speed limits, knockback by
// frames, a set velocity under the control's constraint, heading rules and
// the turn spring, the post-update that moves the NPC, the attach protocol,
// and the arithmetic the controls share (accumulation, the direction limit,
// the friction brake, destinations that follow or copy).
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/AI/zNPCSteeringControls.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace npc_steering_test {

// One frame at 60 frames per second. Many accelerations below are multiples of 60, so that one
// step gives round speeds: 60 adds 1 m/s, 120 adds 2 m/s.
constexpr float kDt = 1.0f / 60.0f;

// Checks each component against an absolute tolerance. The checks are non-fatal and a failure is
// reported at these lines, not at the caller's, which is why tests with several similar calls put
// a SCOPED_TRACE around them.
void ExpectVec(const xVec3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// A control that asks for fixed accelerations and, when told to, caps the
// wanted velocity's x; it records the calls of the attach protocol.
class FixedControl : public zNPCSteeringControl {
 public:
  // Keeps every control handed over as the predecessor, null included, so a test can check both
  // how often the control was entered and what it replaced.
  void Enter(zNPCSteeringControl* previous) override { entered.push_back(previous); }
  void Exit() override { ++exits; }
  void CalculateAcc(xVec3* out, float) override { *out = acc; }
  void CalculateAvoidanceAcc(xVec3* out, float) override { *out = avoidance; }
  // Answers false and leaves the output unwritten while the cap is off. With the cap on, the
  // output starts as the integrated velocity and x is cut from above, so a negative x passes
  // unchanged.
  bool CalculateVelConstraints(const xVec3&, const xVec3& integrated, float, xVec3* constrained) override {
    if (capX < 0.0f) return false;
    *constrained = integrated;
    if (constrained->x > capX) constrained->x = capX;
    return true;
  }

  xVec3 acc{0, 0, 0};
  xVec3 avoidance{0, 0, 0};
  // Negative means no cap; 0 is a real cap that stops movement towards +x.
  float capX = -1.0f;
  std::vector<zNPCSteeringControl*> entered;
  int exits = 0;
};

// Sets up one NPC at the origin facing +z, a pooled single steering attached to it, and a
// FixedControl whose limits lie far above the values used. A test therefore meets a limit when it
// lowers that limit itself. TearDown undoes the steps in reverse.
class SteeringTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    xMat4x3Identity(&model.Mat);
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(nullptr);
    // The model belongs to the fixture and the NPC borrows it. TearDown clears this pointer before
    // it deletes the NPC.
    npc->jqModel.data = &model;
    npc->Attached(&npc->npcStatus);
    // The steering comes from the NPC pool, so it has to go back through zNPCPool::Destroy and not
    // through the heap delete used for the NPC.
    steering = zNPCPool::Create<zNPCSingleSteering>(Memory::eFactoryMemType_NPCSteering);
    npc->npcSteering = steering;
    steering->Attach(npc, &npc->npcStatus);
    // Gravity is off by default so that the expected velocities contain nothing but what a test
    // asks for; the gravity tests switch it on.
    control.gravityEnabled = false;
    control.SetMaxAcc(1000.0f);
    control.speedLimitXZ = 100.0f;
    control.speedLimitY = 100.0f;
    steering->SetControl(&control);
  }
  void TearDown() override {
    // The steering is detached while the NPC and its status still exist, then destroyed, and the
    // NPC's pointer to it is cleared before the NPC itself is detached.
    steering->Detach(&npc->npcStatus);
    zNPCPool::Destroy(steering);
    npc->npcSteering = nullptr;
    npc->Detached(&npc->npcStatus);
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    // Counted after the steering and the NPC are gone but before the pool shuts down, so a block
    // that either of them left behind fails the test that caused it.
    EXPECT_EQ(zNPCPool::BlocksInUse(), 0);
    zNPCPool::Exit();
    ObjectWorld::TearDown();
  }
  // Runs the NPC's pre-update with the fixed step. Tests that write the frame's velocities by hand
  // go without it.
  void StartFrame() { npc->PreUpdate(kDt); }

  World::xJQModel model;
  zNPCBase* npc = nullptr;
  zNPCSingleSteering* steering = nullptr;
  FixedControl control;
};

// The budget counts magnitudes, avoidance first, and the rest scales the control's own sum. That
// sum (8, -19.6, 0) is about 21.17 long, so a budget of 3 + 10.58 leaves half of it, (4, -9.8, 0),
// beside the full avoidance of 3. With a budget of 0 the avoidance still goes through.
TEST_F(SteeringTest, TheBudgetServesAvoidanceInFullAndCutsGravityAndOutsideForces) {
  npc->collisionType = eNPCEntityCollType_CharacterProxy;  // gravity applies to a colliding NPC
  control.gravityEnabled = true;
  control.acc = xVec3{6, 0, 0};
  control.avoidance = xVec3{0, 0, 3};
  struct Case {
    float maxAcc;
    xVec3 wantedAcc;  // what reaches the wanted velocity, per second
  };
  // The control's own acceleration: (6, 0, 0) + outside (2, 0, 0) and
  // gravity (0, -19.6, 0).
  const float g = 19.6f;
  const xVec3 own{8, -g, 0};
  const float ownLen = own.length();
  const Case cases[] = {
      {0.0f, {0, 0, 3}},                                    // avoidance alone
      {3.0f, {0, 0, 3}},                                    // all spent on avoidance
      {3.0f + ownLen, own + xVec3{0, 0, 3}},                // room for everything
      {3.0f + 0.5f * ownLen, own * 0.5f + xVec3{0, 0, 3}},  // half of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxAcc);
    StartFrame();
    control.SetMaxAcc(c.maxAcc);
    steering->ApplyExternalForce(xVec3{100, 0, 0});  // 100 / 50 = 2
    // A step of one second makes the wanted velocity equal to the acceleration in number, so the
    // table can be compared directly. The speed limits of 100 are not reached.
    steering->ApplySteering(1.0f);
    ExpectVec(steering->wantedVel, c.wantedAcc.x, c.wantedAcc.y, c.wantedAcc.z, 1e-4f);
    // Without avoidance and budget, everything the control and the outside
    // asked for.
    ExpectVec(steering->wantedVelWithoutAvoidance, 8, -g, 0, 1e-4f);
    // The outside force lasts one step. Were it kept, the second case would already start with 4
    // in x where 2 is expected.
    ExpectVec(steering->externalAccAccum, 0, 0, 0);
  }
}

TEST_F(SteeringTest, GravityFollowsHoveringFlyingAndTheControlsFlags) {
  struct Case {
    eNPCEntityCollType coll;
    bool gravityEnabled, forceApplyGravity, flying, hovering;
    bool pulled;
  };
  const Case cases[] = {
      {eNPCEntityCollType_CharacterProxy, true, false, false, false, true},
      {eNPCEntityCollType_None, true, false, false, false, false},
      {eNPCEntityCollType_CharacterProxy, false, false, false, false, false},
      {eNPCEntityCollType_CharacterProxy, true, false, true, false, false},
      {eNPCEntityCollType_CharacterProxy, true, true, true, false, true},
      {eNPCEntityCollType_None, false, false, true, true, true},  // hovering always falls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coll << c.gravityEnabled << c.forceApplyGravity << c.flying << c.hovering);
    StartFrame();
    npc->collisionType = c.coll;
    npc->flying = c.flying;
    npc->hovering = c.hovering;
    control.gravityEnabled = c.gravityEnabled;
    control.forceApplyGravity = c.forceApplyGravity;
    steering->ApplySteering(0.5f);
    EXPECT_FLOAT_EQ(steering->wantedVel.y, c.pulled ? -9.8f : 0.0f);
  }
}

// The impulse of 50 becomes a change of 1 m/s, not scaled by the step, and lands after the limits,
// so y may exceed 0.5. In x the acceleration alone would give 100 / 60 = 1.67, which is cut to 1.
TEST_F(SteeringTest, AnImpulseIsAddedOnceAfterTheSpeedLimits) {
  control.speedLimitY = 0.5f;
  control.speedLimitXZ = 1.0f;
  control.acc = xVec3{100, 0, 0};
  StartFrame();
  steering->ApplyExternalImpulse(xVec3{0, 50, 0});
  steering->ApplySteering(kDt);
  {
    SCOPED_TRACE("y is 1 past the 0.5 limit");
    ExpectVec(steering->wantedVel, 1, 1, 0);
  }
  // No post-update ran in between, so this step starts from the same NPC velocity as the first. A
  // y of 0 therefore shows that the impulse was emptied and not merely limited.
  steering->ApplySteering(kDt);
  {
    SCOPED_TRACE("consumed");
    ExpectVec(steering->wantedVel, 1, 0, 0);
  }
}

// Half a second at 60 steps per second is 30 frames. The loop runs 10 frames longer to catch a
// knockback that does not end.
TEST_F(SteeringTest, KnockbackIsAddedForItsTimeInFrames) {
  // The NPC carries the knockback in its velocity; the speed limit shows
  // whether a frame added it (3 m/s) or integrated it (cut to 1 m/s).
  control.speedLimitXZ = 1.0f;
  steering->knockbackVelocity = xVec3{0, 0, 3};
  steering->knockbackTime = 0.5f;
  int frames = 0;
  for (int i = 0; i < 40; ++i) {
    // Written afresh on every pass, because nothing here moves the wanted velocity back into the
    // NPC.
    npc->frame->oldvel = xVec3{0, 0, 3};
    steering->ApplySteering(kDt);
    if (steering->wantedVel.z == 3.0f) ++frames;
  }
  EXPECT_EQ(frames, 30);
  EXPECT_LE(steering->knockbackTime, 0.0f);
}

// The impulse is worth 10 m/s in z and the acceleration 1, yet z comes out as 2, since the set
// velocity replaces the whole result. The constraint runs after that and cuts x from 7 to 4.
TEST_F(SteeringTest, ASetVelocityReplacesOnceAfterImpulsesUnderTheConstraint) {
  control.acc = xVec3{0, 0, 60};  // 1 in z per frame
  control.capX = 4.0f;
  StartFrame();
  steering->ApplyExternalImpulse(xVec3{0, 0, 500});
  steering->SetExternalVelocity(xVec3{7, 0, 2});
  steering->ApplySteering(kDt);
  {
    SCOPED_TRACE("the set velocity, capped; the impulse gone");
    ExpectVec(steering->wantedVel, 4, 0, 2);
  }
  EXPECT_FALSE(steering->willSetVelocity);
  // Without a new set velocity the step falls back to the plain acceleration. A z of 1, and not
  // 11, also shows that the replaced impulse was used up and does not come back later.
  steering->ApplySteering(kDt);
  {
    SCOPED_TRACE("once only");
    ExpectVec(steering->wantedVel, 0, 0, 1);
  }
}

// Two gates stand before a turn. The squared horizontal length must exceed 0.1: (0.3, 0.05) gives
// 0.0925 and is refused, 0.33 gives 0.1089 and passes. The heading must also differ enough from
// the present one: the cosine of 0.8 degrees is about 0.99990, just above the 0.9999 at which no
// turn is made.
TEST_F(SteeringTest, HeadingsThatAreTooShortOrTooCloseDoNotTurn) {
  struct Case {
    xVec3 heading;
    float springK;
    bool turns;
    bool snaps;
  };
  const float close = 0.8f * 3.1415927f / 180.0f;  // 0.8 degrees: dot above 0.9999
  const Case cases[] = {
      {{0.3f, 0, 0.05f}, 100.0f, false, false},                      // shorter than sqrt(0.1)
      {{std::sin(close), 0, std::cos(close)}, 100.0f, false, false},  // within 0.81 degrees
      {{0.33f, 0, 0}, 100.0f, true, true},                            // just long enough
      {{1, 0, 0}, 100.0f, true, true},
      {{1, 5, 0}, 250.0f, true, true},  // y is ignored
      {{1, 0, 0}, 10.0f, true, false},  // through the spring: part of the way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heading.x << "," << c.heading.z << " k " << c.springK);
    xMat4x3Identity(&model.Mat);
    // The spring keeps its angle between cases, so after the matrix is reset the spring has to be
    // brought back to that heading too. Otherwise a case would start from where the one before it
    // ended.
    steering->SnapTurnSpring();
    steering->turnSpringK = c.springK;
    steering->ApplyHeadingToNPC(c.heading, npc, kDt, true);
    const xVec3 at = npc->GetHeading();
    if (!c.turns) {
      ExpectVec(at, 0, 0, 1);
      EXPECT_EQ(steering->curTurnRate, 0.0f);
      continue;
    }
    if (c.snaps) {
      ExpectVec(at, 1, 0, 0);
      // A quarter turn within one frame is 1.5708 * 60, about 94.2 radians per second. At that
      // size the tolerance has to be wider than for the unit vectors.
      EXPECT_NEAR(steering->curTurnRate, 1.5707964f / kDt, 1e-2f);
    } else {
      EXPECT_GT(at.x, 0.0f);
      EXPECT_GT(at.z, 0.0f) << "still short of +x";
      EXPECT_NE(steering->curTurnRate, 0.0f);
    }
  }
}

// From rest, an acceleration of -60 gives a velocity of -1 after one frame, and the table follows
// from these two. UseVelAcc is their mean: (-60 - 1) / 2 = -30.5. No post-update runs, so every
// case starts from rest and with the same heading.
TEST_F(SteeringTest, HeadingRulesPickVelocityAccelerationOrAPoint) {
  control.acc = xVec3{0, 0, -60};
  control.speedLimitXZ = 100.0f;
  // The NPC stands at the origin, so this point read as a direction and the way from the NPC to it
  // as a position are the same vector. That is why both custom rules expect (5, 0, 0).
  const xVec3 point{5, 0, 0};
  zNPCSteeringDest custom;
  custom.Set(point);
  control.SetCustomHeading(custom);
  struct Case {
    eHeadingCalcType rule;
    xVec3 heading;
  };
  const Case cases[] = {
      {eHeadingCalcType_UsePreviousFrameHeading, {0, 0, 1}},
      {eHeadingCalcType_UseAcc, {0, 0, -60}},
      {eHeadingCalcType_UseVel, {0, 0, -1}},
      {eHeadingCalcType_UseVelNeg, {0, 0, 1}},
      {eHeadingCalcType_UseVelAcc, {0, 0, -30.5f}},
      {eHeadingCalcType_UsePercTarget, {0, 0, 1}},  // no perception: the current heading
      {eHeadingCalcType_UseCustomDir, {5, 0, 0}},
      {eHeadingCalcType_UseCustomPos, {5, 0, 0}},
      {eHeadingCalcType_UseCustomCalculation, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    StartFrame();
    control.headingCalcType = c.rule;
    steering->ApplySteering(kDt);
    ExpectVec(steering->wantedHeading, c.heading.x, c.heading.y, c.heading.z, 1e-4f);
  }
}

TEST_F(SteeringTest, ThePostUpdateMovesTheNPCOncePerApplySteering) {
  control.acc = xVec3{0, 0, 120};  // 2 m/s after one frame
  control.headingCalcType = eHeadingCalcType_UseVel;
  StartFrame();
  steering->ApplySteering(kDt);
  // Set by hand between the two phases, so it can reach the position only through the post-update:
  // 6 / 60 = 0.1 in x, with nothing left in the kept velocity.
  steering->externalMomentumlessVelAccum = xVec3{6, 0, 0};
  steering->PostUpdate(kDt);
  // Moved by the wanted velocity plus the one-frame velocity; the kept
  // velocity is the wanted one.
  ExpectVec(npc->GetPosition(), 6 * kDt, 0, 2 * kDt);
  ExpectVec(npc->GetVelocity(), 0, 0, 2);
  ExpectVec(steering->externalMomentumlessVelAccum, 0, 0, 0);
  // Nothing more until ApplySteering runs again.
  StartFrame();
  // The NPC still has a velocity of 2 in z. A post-update that moved by velocity alone would go
  // another 0.033 here.
  steering->PostUpdate(kDt);
  ExpectVec(npc->GetPosition(), 6 * kDt, 0, 2 * kDt);

  // Animation physics keeps control of the velocity while it changes it.
  StartFrame();
  // A non-zero animation velocity change keeps the post-update from writing the wanted velocity to
  // the NPC. Steering still integrates 2 + 2 = 4, but the NPC stays at 2.
  npc->animPhysicsDVel = xVec3{0, 0, 1};
  steering->ApplySteering(kDt);
  steering->PostUpdate(kDt);
  ExpectVec(npc->GetVelocity(), 0, 0, 2);
  EXPECT_NEAR(steering->wantedVel.z, 4.0f, 1e-5f);
}

// The control's back pointers are filled in on attaching and cleared on exit, so a control that
// was replaced no longer refers to the steering or the NPC.
TEST_F(SteeringTest, AttachingExitsThePreviousControlAndEntersTheNewOne) {
  ASSERT_EQ(control.entered, std::vector<zNPCSteeringControl*>{nullptr});
  EXPECT_EQ(control.steering, steering);
  EXPECT_EQ(control.npcBase, npc);
  EXPECT_EQ(control.npcEntity, npc);
  EXPECT_EQ(control.wallNetPosition, &steering->wallNetPosition);
  // A single steering ignores the control it already has: no exit and no second enter. A swarm
  // treats the same request differently; see the swarm test below.
  steering->SetControl(&control);
  EXPECT_EQ(control.entered.size(), 1u) << "the attached control again: left alone";

  FixedControl next;
  steering->SetControl(&next);
  EXPECT_EQ(control.exits, 1);
  EXPECT_EQ(control.steering, nullptr);
  EXPECT_EQ(control.npcBase, nullptr);
  EXPECT_EQ(next.entered, std::vector<zNPCSteeringControl*>{&control});
  EXPECT_EQ(steering->curControl, &next);

  // Removal goes by identity, so a control that has already been replaced cannot take its
  // successor off.
  steering->RemoveControl(&control);  // not the attached one
  EXPECT_EQ(steering->curControl, &next);
  steering->RemoveControl(&next);
  EXPECT_EQ(steering->curControl, nullptr);
  EXPECT_EQ(next.exits, 1);
  // No control: ApplySteering leaves everything.
  steering->wantedVel = xVec3{1, 2, 3};
  steering->ApplySteering(kDt);
  ExpectVec(steering->wantedVel, 1, 2, 3);
  // The local control is already off the steering. The fixture's control goes back on, as at the
  // end of the other tests that attach one of their own.
  steering->SetControl(&control);
}

TEST_F(SteeringTest, AStopControlBrakesByItsBudgetAndNotAtZero) {
  // Lives on the stack while the steering holds a plain pointer to it. The fixture's control has
  // to be attached again before this one goes out of scope, since TearDown still detaches the
  // steering.
  zNPCSteeringStopControl stop;
  stop.gravityEnabled = false;
  steering->SetControl(&stop);
  struct Case {
    float maxAcc;
    float speed;
    float after;
  };
  // A budget of 60 takes 1 m/s off per frame: 3 becomes 2, while 0.5 ends at 0 and does not turn
  // into -0.5. With a budget of 0 there is no brake and the speed stays 3.
  const Case cases[] = {{0.0f, 3.0f, 3.0f}, {60.0f, 3.0f, 2.0f}, {60.0f, 0.5f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxAcc);
    stop.SetMaxAcc(c.maxAcc);
    // Both frame velocities are written because StartFrame is not used here.
    npc->frame->vel = npc->frame->oldvel = xVec3{c.speed, 0, 0};
    steering->ApplySteering(kDt);
    EXPECT_NEAR(steering->wantedVel.x, c.after, 1e-5f);
  }
  steering->SetControl(&control);
}

// The correction is a sideways term plus a speed term. For a target behind, the sideways direction
// is nearly zero, as with x = -0.1 against z = -4, yet the term comes out at the full 1 towards
// that side. Straight behind has no side of its own and gives +1, so the NPC still turns.
TEST_F(SteeringTest, TurningStyleTurnsAtFullRateTowardsATargetBehind) {
  zNPCSteeringMoveToControl c;
  steering->SetControl(&c);
  c.movementStyle = 1;
  // Limits of 100 lie well above the terms expected here, so the result shows the formula and not
  // the limiter.
  c.accLimiter.Set(100.0f, 100.0f, 100.0f);
  npc->frame->vel = xVec3{0, 0, 1};  // facing +z, moving at 1
  struct Case {
    xVec3 desired;
    xVec3 acc;  // per second, dt 1: side on x, speed difference on z
  };
  const Case cases[] = {
      {{0, 0, -4}, {1, 0, 3}},      // straight behind: side +1
      {{-0.1f, 0, -4}, {-1, 0, 3}}, // behind on the left: side -1
      {{3, 0, 0}, {1, 0, 2}},       // abeam: side 1, no full-rate clamp needed
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.desired.x);
    zNPCSteeringVec out;
    ASSERT_TRUE(c.GetVelCorrectionAcc(k.desired, c.accLimiter, &out, 1.0f, false));
    const xVec3 got = out.dir * out.mag;
    // Taken from the real length and not from the table: for (-0.1, 0, -4) the length is 4.00125,
    // and the difference of 3.00125 misses a rounded 3 by more than the tolerance of 0.001.
    const float speedDiff = k.desired.length() - 1.0f;
    ExpectVec(got, k.acc.x, 0, speedDiff, 1e-3f);
  }
  // Already at the wanted velocity: no term.
  zNPCSteeringVec out;
  // False tells the caller that there is nothing to add, so the output is not examined.
  EXPECT_FALSE(c.GetVelCorrectionAcc(xVec3{0, 0, 1}, c.accLimiter, &out, 1.0f, false));
  steering->SetControl(&control);
}

// The deviation scales with distance / 10 up to a factor of 1. At 5 units, half of 0.5 is 0.25; at
// 0.01 units, a thousandth of it is 0.0005. At 10 units and beyond the full angle applies.
TEST_F(SteeringTest, TheDrunkenDeviationFadesOutApproachingTheDestination) {
  zNPCSteeringMoveToControl c;
  steering->SetControl(&c);
  steering->maxDrunkenAngle = 0.5f;
  // With no change allowed per step the angle stays where the test puts it, which makes the
  // direction predictable.
  steering->maxDrunkenAngleChange = 0.0f;
  steering->drunkenTaperDistance = 10.0f;
  npc->frame->vel = xVec3{0, 0, 0};
  const float cases[][2] = {{40.0f, 0.5f}, {10.0f, 0.5f}, {5.0f, 0.25f}, {0.01f, 0.0005f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k[0]);
    steering->drunkenAngle = 0.5f;
    c.destination.Set(xVec3{0, 0, k[0]});
    zNPCSteeringVec out;
    ASSERT_TRUE(c.GetSeekAcc(&out, kDt));
    // Measured from +z towards +x, the direction of the destination being angle 0.
    EXPECT_NEAR(std::atan2(out.dir.x, out.dir.z), k[1], 1e-4f);
    // The taper affects the direction and not the stored angle. If it were written back, the
    // deviation would shrink again on every frame near the destination.
    EXPECT_FLOAT_EQ(steering->drunkenAngle, 0.5f);
  }
  steering->maxDrunkenAngle = 0.0f;
  steering->SetControl(&control);
}

// The tolerance is compared in squares, so 0.01 stands for a distance of 0.1. Inside it the
// control ignores the small remaining way to +x and pushes against the velocity, towards -x. The
// 16 is the limit a newly built control has; the test does not set one.
TEST_F(SteeringTest, ArrivingWithinToleranceBrakesAtTheFullLimit) {
  zNPCSteeringMoveToControl c;
  steering->SetControl(&c);
  c.arriveToDest = 1;
  npc->frame->vel = xVec3{3, 0, 0};
  c.destination.Set(xVec3{0.05f, 0, 0});  // 0.0025 within 0.01
  zNPCSteeringVec out;
  ASSERT_TRUE(c.GetArriveAcc(&out, kDt));
  ExpectVec(out.dir, -1, 0, 0);
  EXPECT_FLOAT_EQ(out.mag, 16.0f);
  // Outside the tolerance the controller pulls towards the destination.
  npc->frame->vel = xVec3{0, 0, 0};
  c.destination.Set(xVec3{0, 0, 5});
  ASSERT_TRUE(c.GetArriveAcc(&out, kDt));
  EXPECT_GT(out.dir.z, 0.99f);
  // Through CalculateAcc the brake is the acceleration asked for.
  npc->frame->vel = xVec3{3, 0, 0};
  c.destination.Set(xVec3{0.05f, 0, 0});
  xVec3 acc{0, 0, 0};
  c.CalculateAcc(&acc, kDt);
  ExpectVec(acc, -16, 0, 0, 1e-4f);
  steering->SetControl(&control);
}

// The launch is given as an acceleration that yields the whole velocity in one step, which is why
// the result is multiplied by kDt. The destination is 2 up and the apex 1 above it, so the rise is
// 3 and the launch speed sqrt(2 * 3 * 19.6), about 10.84.
TEST_F(SteeringTest, AJumpLaunchesOnceAfterItsWindup) {
  zNPCSteeringJumpControl jump;
  jump.apexHeight = 1.0f;
  jump.maxLaunchVelY = 100.0f;
  // One and a half frames: the first update falls short and the second passes it by half a frame,
  // so rounding cannot move the launch to another frame.
  jump.windupTime = 1.5f * kDt;
  jump.SetDestination(nullptr);
  const xVec3 up2{0, 2, 0};
  jump.SetDestination(&up2);
  steering->SetControl(&jump);
  npc->frame->vel = xVec3{0, 0, 0};
  const float launch = std::sqrt(2.0f * 3.0f * 19.6f);
  int launches = 0;
  for (int i = 0; i < 4; ++i) {
    xVec3 acc{0, 0, 0};
    jump.CalculateAcc(&acc, kDt);
    if (acc.length2() > 0.0f) {
      ++launches;
      EXPECT_EQ(i, 1) << "after the wind-up";
      ExpectVec(acc * kDt, 0, launch, 0, 1e-3f);
    }
  }
  EXPECT_EQ(launches, 1);
  EXPECT_NEAR(launch, 10.84f, 0.01f);
  // Entering again re-arms it.
  steering->SetControl(&control);
  // A control that has launched stays spent while it is attached. Entering clears both the flag
  // and the clock, so the same object can be used for another jump.
  steering->SetControl(&jump);
  EXPECT_FALSE(jump.jumped);
  EXPECT_EQ(jump.timeSinceStart, 0.0f);
  steering->SetControl(&control);
}

// By height, the apex is counted from the higher of the two ends, and the flight time is the rise
// plus the fall. By speed, the horizontal distance fixes the time t, and the vertical speed is
// height / t + g * t / 2.
TEST(SteeringArithmetic, JumpVelocitiesByHeightOrBySpeed) {
  zNPCSteeringJumpControl jump;
  jump.apexHeight = 1.0f;
  jump.maxLaunchVelY = 100.0f;
  const float g = 19.6f;
  xVec3 v;
  jump.useHeight = true;
  ASSERT_TRUE(jump.GetJumpVel(xVec3{0, 0, 0}, xVec3{0, 2, 0}, g, &v));
  ExpectVec(v, 0, std::sqrt(2.0f * 3.0f * g), 0, 1e-4f);
  // Down 3 with apex 1: rise 1, fall 4; horizontal over the whole flight.
  ASSERT_TRUE(jump.GetJumpVel(xVec3{0, 3, 0}, xVec3{6, 0, 0}, g, &v));
  const float tRise = std::sqrt(2.0f / g), tFall = std::sqrt(8.0f / g);
  ExpectVec(v, 6.0f / (tRise + tFall), tRise * g, 0, 1e-4f);
  jump.maxLaunchVelY = 5.0f;
  // The uncapped launch would be about 10.84. The cap cuts it to 5 and the call still succeeds,
  // although this jump no longer reaches the apex.
  ASSERT_TRUE(jump.GetJumpVel(xVec3{0, 0, 0}, xVec3{0, 2, 0}, g, &v));
  EXPECT_FLOAT_EQ(v.y, 5.0f);
  // By speed: 4 across at 2 per second is 2 s in the air.
  jump.useHeight = false;
  jump.launchVelXZ = 2.0f;
  jump.maxLaunchVelY = 100.0f;
  ASSERT_TRUE(jump.GetJumpVel(xVec3{0, 0, 0}, xVec3{0, 1, 4}, g, &v));
  // With t = 4 / 2 = 2 and a height of 1, y is 1 / 2 + 19.6 * 2 / 2 = 20.1.
  ExpectVec(v, 0, 0.5f + g, 2, 1e-4f);
  // Straight up by speed: nothing to cover horizontally, no launch.
  EXPECT_FALSE(jump.GetJumpVel(xVec3{0, 0, 0}, xVec3{0, 3, 0}, g, &v));
}

TEST_F(SteeringTest, FleeingRunsHorizontallyAwayAndFollowPathBrakesWithoutAPath) {
  zNPCSteeringFleeControl flee;
  // Wandering is off so that the acceleration is the flight direction alone.
  flee.wanderData.enabled = false;
  flee.SetMaxAcc(16.0f);
  steering->SetControl(&flee);
  npc->frame->vel = xVec3{0, 0, 0};
  xVec3 acc{0, 0, 0};
  flee.CalculateAcc(&acc, kDt);
  ExpectVec(acc, 0, 0, 0);  // nothing to flee
  flee.fleeDestination.Set(xVec3{3, 7, 4});
  flee.CalculateAcc(&acc, kDt);
  // The height of 7 is dropped before normalising: (3, 4) has length 5, which gives (0.6, 0.8),
  // turned away and scaled by 16.
  ExpectVec(acc, -16 * 0.6f, 0, -16 * 0.8f, 1e-4f);

  zNPCSteeringFollowPathControl follow;
  steering->SetControl(&follow);
  xVec3 constrained;
  // Without a path the constraint applies and takes the horizontal 0.1 away within this step,
  // while the vertical speed passes through.
  ASSERT_TRUE(follow.CalculateVelConstraints(xVec3{}, xVec3{0, 1, 0.1f}, kDt, &constrained));
  ExpectVec(constrained, 0, 1, 0);
  steering->SetControl(&control);
}

// Begin attaches the action's own stop control, set up from the record, and End takes it off
// again, leaving no control at all. The instant stop completes in its first update; braking keeps
// the action running.
TEST_F(SteeringTest, TheStopActionBrakesByItsRecordOrStopsAtOnce) {
  struct Case {
    u8 instantly;
    eTaskState answer;
    float speedAfter;  // 3 m/s braked by 60 over one frame: 2
  };
  const Case cases[] = {{1, eTaskState_Complete, 0.0f}, {0, eTaskState_Running, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instantly);
    Vuva::Action_NPC_Stop rec{};
    rec.Acceleration = 60.0f;
    rec.Heading = eHeadingCalcType_UseVel;
    rec.StopInstantly = c.instantly;
    zNPCBTStopAction stop;
    stop.Initialize();
    stop.npcBase = npc;
    stop.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(&rec);
    stop.Setup(stop.actionAsset);
    stop.Begin();
    EXPECT_EQ(steering->curControl, &stop.stopControl);
    EXPECT_EQ(stop.stopControl.maxAcc, 60.0f);
    EXPECT_EQ(stop.stopControl.headingCalcType, eHeadingCalcType_UseVel);
    npc->frame->vel = npc->frame->oldvel = xVec3{3, 0, 0};
    EXPECT_EQ(stop.Update(kDt), c.answer);
    // The instant stop writes the NPC's velocity directly. Braking shows up in the steering's
    // wanted velocity, because no post-update has carried it to the NPC yet.
    const float speed = c.instantly ? npc->frame->vel.x : steering->wantedVel.x;
    EXPECT_NEAR(speed, c.speedAfter, 1e-5f);
    stop.End();
    EXPECT_EQ(steering->curControl, nullptr);
  }
  steering->SetControl(&control);
}

// Walks the action's states, one update per step: the wind-up is passed at once, the air phase
// waits for the floor, landing takes one update, and the next completes. Both animations must be
// missing for this sequence, hence the fatal checks first.
TEST_F(SteeringTest, AJumpWithoutStartOrEndAnimationsFliesAtOnceAndLandsOnTheFloor) {
  ASSERT_FALSE(npc->DoesAnimExist("JUMP_START"));
  ASSERT_FALSE(npc->DoesAnimExist("JUMP_END"));
  Vuva::Action_NPC_Jump rec{};
  rec.Height = 1.0f;
  rec.VelocityXZ = 5.0f;
  rec.MaxVelocityY = 100.0f;
  zNPCBTJumpAction jump;
  jump.Initialize();
  jump.npcBase = npc;
  jump.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(&rec);
  npc->floorCollision = false;
  npc->frame->vel = npc->frame->oldvel = xVec3{0, 0, 0};
  jump.Begin();
  EXPECT_EQ(steering->curControl, &jump.jumpControl);
  EXPECT_TRUE(jump.jumpControl.useHeight);
  // The record's vertical maximum also becomes the control's speed limit, so the launch of about
  // 6.26 is not cut by the limit that the integration applies.
  EXPECT_EQ(jump.jumpControl.speedLimitY, 100.0f);
  EXPECT_EQ(jump.Update(kDt), eTaskState_Running);
  EXPECT_EQ(jump.jumpState, zNPCBTJumpAction::kInTheAir) << "no wind-up animation";
  EXPECT_NEAR(steering->wantedVel.y, std::sqrt(2.0f * 19.6f), 1e-3f) << "launched in full in the first update";
  EXPECT_EQ(jump.Update(kDt), eTaskState_Running);
  EXPECT_EQ(jump.jumpState, zNPCBTJumpAction::kInTheAir) << "no floor yet";
  // Nothing collides in this test, so touching the ground is played by setting the flag.
  npc->floorCollision = true;
  EXPECT_EQ(jump.Update(kDt), eTaskState_Running);
  EXPECT_EQ(jump.jumpState, zNPCBTJumpAction::kLanding);
  // Some sideways speed is given first, so that the zero velocity below is the work of the landing
  // and not a leftover.
  npc->frame->vel = xVec3{1, 0, 0};
  EXPECT_EQ(jump.Update(kDt), eTaskState_Complete) << "no landing animation";
  ExpectVec(npc->frame->vel, 0, 0, 0);
  jump.End();
  EXPECT_EQ(steering->curControl, nullptr);
  npc->floorCollision = false;
  steering->SetControl(&control);
}

TEST_F(SteeringTest, ATeleportWithoutItsEventFailsWithoutMovingAndFlagsAreSetByTheirRecords) {
  npc->GetMat()->pos = xVec3{1, 2, 3};
  Vuva::Action_NPC_Teleport key{};
  key.EventVariable = 7;
  zNPCBTTeleportAction teleport;
  teleport.npcBase = npc;
  teleport.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(&key);
  teleport.Setup(teleport.actionAsset);
  EXPECT_EQ(teleport.destVar, 7u);
  EXPECT_EQ(teleport.Update(kDt), eTaskState_Fail);  // no board holds the event
  ExpectVec(npc->GetPosition(), 1, 2, 3);

  // Key 0: to the blackboard's destination, the rotation kept.
  zNPCBTClient client;
  // The blackboard gets its storage first, then its variables, and then the value that the
  // teleport reads.
  client.blackboard.Init(zBTClient::kBlackboardSize);
  client.RegisterVariables();
  client.blackboard.Write<xVec3>(NPC_VAR_CURRENT_DESTINATION, xVec3{5, 0, -4});
  // The NPC is turned beforehand; with an identity rotation, a teleport that reset it would go
  // unnoticed.
  xMat3x3Euler(npc->GetMat(), 0.8f, 0.0f, 0.0f);
  const xVec3 at = npc->GetMat()->at;
  key.EventVariable = 0;
  teleport.btClient = &client;
  // Setup carries the record's key into destVar, so it has to run again whenever the test changes
  // the key.
  teleport.Setup(teleport.actionAsset);
  EXPECT_EQ(teleport.Update(kDt), eTaskState_Complete);
  ExpectVec(npc->GetPosition(), 5, 0, -4);
  ExpectVec(npc->GetMat()->at, at.x, at.y, at.z);
  ExpectVec(npc->GetVelocity(), 0, 0, 0);
  // A key whose variable holds no teleport event fails where it stands.
  key.EventVariable = NPC_VAR_CURRENT_DESTINATION;
  teleport.Setup(teleport.actionAsset);
  EXPECT_EQ(teleport.Update(kDt), eTaskState_Fail);
  ExpectVec(npc->GetPosition(), 5, 0, -4);
  // The client is declared after the action and so is destroyed before it; the pointer is cleared
  // first.
  teleport.btClient = nullptr;

  for (const u8 value : {u8{1}, u8{0}}) {
    SCOPED_TRACE(value);
    // On a little-endian machine the low byte comes first in memory, so 1 and 0 land in the byte
    // that the actions read.
    const u32 rec = value;  // the flag in the record's first byte
    zNPCBTSetFlyingAction flying;
    zNPCBTSetHoveringAction hovering;
    flying.npcBase = hovering.npcBase = npc;
    flying.actionAsset = hovering.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(&rec);
    // Both flags start as the opposite of the value, so an action that did nothing would fail the
    // checks.
    npc->flying = npc->hovering = value == 0;
    EXPECT_EQ(flying.Update(kDt), eTaskState_Complete);
    EXPECT_EQ(hovering.Update(kDt), eTaskState_Complete);
    EXPECT_EQ(npc->flying, value != 0);
    EXPECT_EQ(npc->hovering, value != 0);
  }
}

// --- Shared arithmetic ----------------------------------------------------------------------

TEST(SteeringArithmetic, AccumulationServesTermsInOrderUntilTheBudgetIsSpent) {
  zNPCSteeringAccumulator acc;
  zNPCSteeringVec x, z, y;
  x.Set(xVec3{1, 0, 0}, 5.0f);
  z.Set(xVec3{0, 0, 1}, 5.0f);
  y.Set(xVec3{0, 1, 0}, 1.0f);
  EXPECT_FALSE(acc.Accumulate(8.0f, x));
  EXPECT_TRUE(acc.Accumulate(8.0f, z));
  ExpectVec(acc.curAccumulatedVec, 5, 0, 3);
  EXPECT_EQ(acc.curAccumulatedMag, 8.0f);
  EXPECT_TRUE(acc.Accumulate(8.0f, y));
  ExpectVec(acc.curAccumulatedVec, 5, 0, 3);
  // A tiny term adds nothing and does not fill the budget.
  acc.Reset();
  zNPCSteeringVec tiny;
  tiny.Set(xVec3{0, 0, 0.000001f});
  EXPECT_FALSE(acc.Accumulate(8.0f, tiny));
  EXPECT_EQ(acc.curAccumulatedMag, 0.0f);
  // Set normalises and keeps the length.
  zNPCSteeringVec v;
  v.Set(xVec3{3, 0, 4});
  ExpectVec(v.dir, 0.6f, 0, 0.8f);
  EXPECT_FLOAT_EQ(v.mag, 5.0f);
}

// Get returns how far the limit reaches in a direction; the length of the argument does not
// matter, as left * 3 still gives 2. On the diagonal the ellipsoid gives 20 / sqrt(52), about
// 2.77, much closer to the short axis than the mean of 6.
TEST(SteeringArithmetic, TheLimiterIsAnEllipsoidInTheNPCsFrameOrASphere) {
  xMat3x3 frame;
  xMat3x3Identity(&frame);
  xMat3x3Euler(&frame, 0.7f, 0.0f, 0.0f);  // turned: the limit follows the NPC
  zNPCSteeringVecLimiter limiter;
  limiter.Set(2, 10, 10);
  EXPECT_NEAR(limiter.Get(frame.left * 3.0f, frame), 2.0f, 1e-4f) << "sideways";
  EXPECT_NEAR(limiter.Get(frame.at, frame), 10.0f, 1e-4f) << "forwards";
  EXPECT_NEAR(limiter.Get(frame.up * -1.0f, frame), 10.0f, 1e-4f);
  const xVec3 diagonal = (frame.left + frame.at) * 0.70710677f;
  const float want = 2.0f * 10.0f / std::sqrt(0.5f * 100.0f + 0.5f * 4.0f);
  EXPECT_NEAR(limiter.Get(diagonal, frame), want, 1e-4f);
  limiter.isSphere = true;
  // As a sphere the first of the three values holds in every direction, so forwards drops from 10
  // to 2.
  EXPECT_EQ(limiter.Get(frame.at, frame), 2.0f);
}

// Friction takes friction * step off the horizontal speed and leaves y alone. Speed 1 against 10 *
// 0.2 = 2 stops; speed 10 against 1 is scaled by 0.9 to (5.4, 7.2). Without horizontal movement
// the answer is false and the output is left untouched, while zero friction still answers true and
// copies the velocity.
TEST(SteeringArithmetic, FrictionStopsWithinTheStepOrSlowsAlongTheGround) {
  xVec3 out{9, 9, 9};
  EXPECT_FALSE(zNPCSteeringControl::ApplyFrictionVel(10.0f, xVec3{0, 5, 0}, 0.1f, &out));
  ExpectVec(out, 9, 9, 9);
  EXPECT_TRUE(zNPCSteeringControl::ApplyFrictionVel(10.0f, xVec3{0.6f, 2, 0.8f}, 0.2f, &out));
  {
    SCOPED_TRACE("would stop within the step");
    ExpectVec(out, 0, 2, 0);
  }
  EXPECT_TRUE(zNPCSteeringControl::ApplyFrictionVel(10.0f, xVec3{6, 2, 8}, 0.1f, &out));
  ExpectVec(out, 5.4f, 2, 7.2f);
  EXPECT_TRUE(zNPCSteeringControl::ApplyFrictionVel(0.0f, xVec3{6, 2, 8}, 0.1f, &out));
  ExpectVec(out, 6, 2, 8);
}

// The horizontal part (30, 40) has length 50 and is scaled to 5, which keeps its direction: (3,
// 4). The vertical part is clamped by itself to 2 in either direction, so a fast fall does not
// slow the movement along the ground.
TEST(SteeringArithmetic, IntegrationLimitsHorizontalSpeedAndVerticalSpeedApart) {
  xVec3 v;
  zNPCSteering::IntegrateAcc(xVec3{30, 40, 40}, xVec3{0, 0, 0}, 5.0f, 2.0f, v, 1.0f);
  ExpectVec(v, 3, 2, 4);
  zNPCSteering::IntegrateAcc(xVec3{0, -40, 0}, xVec3{1, 0, 1}, 5.0f, 2.0f, v, 1.0f);
  ExpectVec(v, 1, -2, 1);
}

// A set destination points at a point inside the same object. A plain member-by-member copy would
// point into the source and read 7, 7, 7 after the source changed, so copying and assigning both
// have to redirect the pointer. A destination that follows an entity keeps that entity instead.
TEST(SteeringArithmetic, ACopiedDestinationPointsAtItsOwnPointOrKeepsFollowing) {
  zNPCSteeringDest a;
  a.Set(xVec3{1, 2, 3});
  zNPCSteeringDest b = a;
  a.Set(xVec3{7, 7, 7});
  ASSERT_NE(b.Get(), nullptr);
  EXPECT_EQ(b.Get(), &b.dest);
  ExpectVec(*b.Get(), 1, 2, 3);
  zNPCSteeringDest c;
  c = a;
  EXPECT_EQ(c.Get(), &c.dest);

  World::xJQModel model;
  xMat4x3Identity(&model.Mat);
  xEnt ent(nullptr);
  ent.jqModel.data = &model;
  zNPCSteeringDest follow;
  follow.SetEnt(&ent);
  zNPCSteeringDest copy = follow;
  // Moved after the copy was made, so the copy must read the entity's position when asked and not
  // hold an earlier one.
  model.Mat.pos = xVec3{4, 5, 6};
  {
    SCOPED_TRACE("still following the entity");
    ExpectVec(*copy.Get(), 4, 5, 6);
  }
  ent.jqModel.data = nullptr;
  zNPCSteeringDest none;
  EXPECT_FALSE(none.IsSet());
}

}  // namespace npc_steering_test

// --- A swarm --------------------------------------------------------------------------------

namespace npc_steering_test {

// A swarm owner reporting up to three member bodies.
class SwarmOwner : public zNPCBase {
 public:
  SwarmOwner() : zNPCBase(nullptr) {}
  int GetSwarmMemberCount() override { return count; }
  // Null past the count, so an index that the owner does not report yields no body.
  zNPCEntity* GetSwarmMember(int i) override { return i < count ? members[i] : nullptr; }
  int count = 0;
  zNPCEntity* members[3] = {};
};

// Three members with bodies and models of their own, and an owner that merely lists them. The
// single swarm steering is attached to the owner, not to the members.
class SwarmTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    owner = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) SwarmOwner;
    for (int i = 0; i < 3; ++i) {
      xMat4x3Identity(&models[i].Mat);
      // Starting positions at x = 0, 1 and 2 tell the members apart and show up again in the
      // expected positions.
      models[i].Mat.pos = xVec3{static_cast<float>(i), 0, 0};
      members[i] = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(nullptr);
      members[i]->jqModel.data = &models[i];
      members[i]->Attached(&members[i]->npcStatus);
      members[i]->enabled = true;
      owner->members[i] = members[i];
      controls[i].gravityEnabled = false;
      controls[i].speedLimitXZ = controls[i].speedLimitY = 1000.0f;
    }
    // The owner's member list is complete before the swarm attaches, so the swarm finds three
    // members from the start.
    owner->count = 3;
    swarm = zNPCPool::Create<zNPCSwarmSteering>(Memory::eFactoryMemType_NPCSteering);
    swarm->Attach(owner, &owner->npcStatus);
  }
  void TearDown() override {
    // The swarm is detached and destroyed before the members and the owner are deleted, so it is
    // gone before the bodies it steers.
    swarm->Detach(&owner->npcStatus);
    zNPCPool::Destroy(swarm);
    for (zNPCBase* m : members) {
      m->Detached(&m->npcStatus);
      m->jqModel.data = nullptr;
      Memory::Delete(Memory::GlobalHeap, m);
    }
    Memory::Delete(Memory::GlobalHeap, owner);
    zNPCPool::Exit();
    ObjectWorld::TearDown();
  }

  World::xJQModel models[3];
  zNPCBase* members[3] = {};
  SwarmOwner* owner = nullptr;
  zNPCSwarmSteering* swarm = nullptr;
  FixedControl controls[3];
};

// The force adds 2 in x to the enabled members. Over half a second, member 0 gets (1, 0, 3) and
// moves by (0.5, 0, 1.5); member 1 gets (6 + 2) / 2 = 4 and goes from x = 1 to 3. The disabled
// member 2 keeps zero velocity and stays at x = 2.
TEST_F(SwarmTest, EachMemberFollowsItsControlAndOneOutsideForceActsOnAll) {
  zNPCSteeringControl* list[3] = {&controls[0], &controls[1], &controls[2]};
  swarm->SetControls(list, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(controls[i].npcEntity, members[i]);
    // In a swarm the two pointers differ: the entity is the member's body, while the base is the
    // owner they share.
    EXPECT_EQ(controls[i].npcBase, owner);
    EXPECT_EQ(controls[i].wallNetPosition, &swarm->wallNetPositions[i]);
  }
  controls[0].acc = xVec3{0, 0, 6};
  controls[1].acc = xVec3{6, 0, 0};
  controls[2].acc = xVec3{0, 0, -6};
  members[2]->enabled = false;  // a disabled member is left alone
  for (zNPCBase* m : members) m->PreUpdate(0.5f);
  swarm->ApplyExternalForce(xVec3{100, 0, 0});  // 2 per second squared for everyone
  swarm->ApplySteering(0.5f);
  ExpectVec(swarm->wantedVels[0], 1, 0, 3);
  ExpectVec(swarm->wantedVels[1], 4, 0, 0);
  ExpectVec(swarm->wantedVels[2], 0, 0, 0);
  ExpectVec(swarm->externalAccAccum, 0, 0, 0);
  swarm->PostUpdate(0.5f);
  ExpectVec(members[0]->GetPosition(), 0.5f, 0, 1.5f);
  ExpectVec(members[1]->GetPosition(), 3, 0, 0);
  ExpectVec(members[2]->GetPosition(), 2, 0, 0);

  // Giving a member its own control again exits and enters it again; a
  // null where nothing is attached is skipped.
  swarm->SetControls(list, 3);
  EXPECT_EQ(controls[0].exits, 1);
  EXPECT_EQ(controls[0].entered, (std::vector<zNPCSteeringControl*>{nullptr, &controls[0]}));
  swarm->RemoveControls(list, 3);
  EXPECT_EQ(swarm->curControls[1], nullptr);
  zNPCSteeringControl* none[3] = {};
  swarm->SetControls(none, 3);
  // One exit came from setting the same list again and one from the removal. The list of nulls
  // adds none, since the members have no control left by then.
  EXPECT_EQ(controls[1].exits, 2);
}

// --- Wall nets ------------------------------------------------------------------------------

TEST_F(SteeringTest, TheAssetsWallNetIsWalkedAndSwitchWallNetMovesToAnother) {
  constexpr u64 kFirst = 0xE1, kSecond = 0xE2;
  // Builds a small grid net, shifts it along x, stores it under the uid and activates it, so that
  // the steering can find it by that uid.
  auto netOf = [&](u64 uid, float x0) {
    Tools::WallNetDescription d = Tools::GridWallNet(2, 2);
    d.uid = uid;
    for (xVec3& v : d.vertices) v.x += x0;
    return Activate<zWallNet>(Insert(uid, Tools::kWallNetTypeHash, Tools::WriteWallNet(d)));
  };
  zWallNet* first = netOf(kFirst, 0.0f);
  zWallNet* second = netOf(kSecond, 10.0f);
  ASSERT_TRUE(first && second);
  Vuva::NPCAsset asset{};
  npc->SetNPCAsset(&asset);
  // Inside the first net. The second lies 10 further along x, yet switching to it succeeds with
  // the NPC standing here.
  model.Mat.pos = xVec3{0.5f, 0, 0.5f};

  // No net named: outside any net.
  steering->AllAttached();
  EXPECT_EQ(steering->wallNet, nullptr);
  EXPECT_FALSE(steering->wallNetPosition.IsOnWallNet());
  // A uid that names nothing: no net, the spring left as it was.
  asset.WallNet = 0xDEAD;
  // An angle that differs from the NPC's heading of 0, so a spring that was left alone can be told
  // from one that was snapped to the heading.
  steering->turnSpring.SnapTo(1.0f);
  steering->AllAttached();
  EXPECT_EQ(steering->wallNet, nullptr);
  EXPECT_EQ(steering->turnSpring.mCurrent, 1.0f);
  // The named net, the position set up on it, the spring on the heading.
  asset.WallNet = kFirst;
  steering->AllAttached();
  EXPECT_EQ(steering->wallNet, first);
  EXPECT_TRUE(steering->wallNetPosition.IsOnWallNet());
  EXPECT_EQ(steering->turnSpring.mCurrent, 0.0f);

  // "Switch WallNet" to another net; never consumed.
  Vuva::EventAny p(8);
  // The uid fills the event's whole eight bytes, starting at offset 0.
  p.SetU64(0, kSecond);
  EXPECT_FALSE(steering->SystemEvent(nullptr, npc, 0x6A4E593B, &p));
  EXPECT_EQ(steering->wallNet, second);
  EXPECT_EQ(steering->wallNetPosition.curWallNet, second);
  p.SetU64(0, 0xDEAD);
  EXPECT_FALSE(steering->SystemEvent(nullptr, npc, 0x6A4E593B, &p));
  EXPECT_EQ(steering->wallNet, second) << "a uid that names no net changes nothing";
  // The asset is a local, so the NPC lets go of it before it goes out of scope; TearDown still
  // uses the NPC.
  npc->SetNPCAsset(nullptr);
}

}  // namespace npc_steering_test
