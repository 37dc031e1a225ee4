// Entity motion: the mechanism's trapezoid profiles and state machine
// (slides, returns, waits, turning round, rotation and scale), move-point legs
// with their speed control and stops, and curve following.
#include "Core/x/xEntMotion.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xutil.h"
#include "Engine/Entities/CurveEntity.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/CurveFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 30.0f;
const u32 kMotionPointHash = 0x683317AB;  // xStrHash("MovePoint")

// What reached the moving entity.
std::vector<u32> gMotionEvents;
// Installed as the entity's eventFunc. It keeps only the event number, so the tests can count
// events and ignore sender and data.
void RecordEvent(xBase*, xBase*, u32 event, Vuva::EventAny*) { gMotionEvents.push_back(event); }

int Count(u32 event) {
  int n = 0;
  for (u32 e : gMotionEvents) n += e == event;
  return n;
}

// Builds a slide along axis 0, which is x here, with all other fields zero: no delays, no rotation
// and no scale. Tests for the other mechanisms start from this asset too and then overwrite
// MechType and the fields they need.
xEntMotionAsset Slide(float distance, float duration, float accel, float decel, u8 flags) {
  xEntMotionAsset a{};
  a.type = kEntMotionMech;
  a.mech.MechType = kMechSlide;
  a.mech.flags = flags;
  a.mech.SlideAxis = 0;
  a.mech.SlideDistance = distance;
  a.mech.SlideDuration = duration;
  a.mech.SlideAccelTime = accel;
  a.mech.SlideDecelTime = decel;
  return a;
}

class EntMotionTest : public TestSupport::EntWorld {
 protected:
  void SetUp() override {
    EntWorld::SetUp();
    gMotionEvents.clear();
    ent = Ent(0x10, 4);
    ent->eventFunc = &RecordEvent;
  }
  // Runs the whole set-up sequence in the order the tests rely on. The asset is kept by address
  // and the init may write corrected durations into it, so the caller's asset has to outlive the
  // steps that follow.
  void Start(xEntMotionAsset& a) {
    asset = &a;
    xEntMotionInit(&motion, ent, &a);
    xEntMotionReallyReset(&motion, nullptr);
    xEntMotionSetup(&motion, nullptr);
    xEntMotionReset(&motion, nullptr);
  }
  // One frame as the entity's update runs it: the frame's change applied.
  bool Step(float dt = kFrame) {
    // Cleared first, so that after the step dpos holds this frame's change alone. A leftover would
    // be added to the position a second time.
    ent->frame->dpos = {0, 0, 0};
    const bool moved = xEntMotionMove(&motion, nullptr, dt, ent->frame, ent->GetMat());
    // Only the position is applied here. Rotation and scale reach the matrix inside
    // xEntMotionMove.
    ent->GetMat()->pos += ent->frame->dpos;
    return moved;
  }
  // Writes a move-point record, inserts it and activates it. Children are given as uids and mean
  // nothing until LinkPoints runs, so a point may name one that is created later. An empty speed
  // list leaves the record's speed field unset.
  xMovePoint* Point(u64 uid, xVec3 pos, std::vector<u64> children, const std::vector<u8>& speed = {}) {
    Tools::SchemaWriter w(Vuva::kMovePointRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kMotionPointHash, eBaseFlag_Enabled);
    root.Set("Pos", pos.x, 0).Set("Pos", pos.y, 1).Set("Pos", pos.z, 2).Set("Weight", 1).Set("flags", 1);
    if (!speed.empty()) root.SetBytes("speed", speed.data(), static_cast<u32>(speed.size()));
    TestSupport::RecordBytes uids;
    for (u64 id : children) uids.U64(id);
    root.PointData("Connections", uids.bytes);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* mp = Activate<xMovePoint>(Insert(uid, kMotionPointHash, w.Finish()));
    points.push_back(mp);
    return mp;
  }
  // Call this once all points exist and their flags are final. Each stage finishes for every point
  // before the next begins, because connections and splines reach across points.
  void LinkPoints() {
    for (xMovePoint* mp : points) mp->SetupChildren();
    for (xMovePoint* mp : points) mp->SetupParents();
    for (xMovePoint* mp : points) mp->SplinePreSetup();
    for (xMovePoint* mp : points) mp->SplineSetup();
  }

  TestSupport::TestEnt* ent = nullptr;
  xEntMotion motion{};
  xEntMotionAsset* asset = nullptr;
  std::vector<xMovePoint*> points;
};

TEST_F(EntMotionTest, ASlideFollowsItsTrapezoidAndEndsExactlyAtItsDistance) {
  xEntMotionAsset a = Slide(10, 2, 0.5f, 0.5f, kMechStopsAtEnd);
  Start(a);
  // The peak speed is the distance divided by the duration less half of each ramp: 10 / (2 - 0.25
  // - 0.25) = 10 / 1.5, about 6.67.
  EXPECT_FLOAT_EQ(motion.mech.sliding_speed, 10.0f / 1.5f);
  EXPECT_EQ(motion.mech.state, kMechSlideForth);
  EXPECT_EQ(motion.mech.num_iterations, 1);
  float peak = 0, travelled = 0;
  // 60 frames make exactly 2 s. The 61st carries the slide over its end even if the summed frame
  // times fall slightly short.
  for (int i = 0; i < 61; ++i) {
    Step();
    peak = std::max(peak, ent->frame->dpos.x / kFrame);
    travelled += ent->frame->dpos.x;
  }
  EXPECT_NEAR(peak, 10.0f / 1.5f, 1e-3f);
  // An exact comparison: the end is set to the destination, so rounding from the summed steps does
  // not remain in the offset.
  EXPECT_EQ(motion.mech.current_diff.x, 10.0f) << "the last step lands on the end";
  EXPECT_EQ(ent->frame->accumRelMat.pos.x, 10.0f);
  EXPECT_NEAR(travelled, 10.0f, 1e-4f);
  EXPECT_EQ(motion.mech.state, kMechStoppedFar);
  EXPECT_FALSE(Step()) << "stopped at the far end";
  // The first ramp: the speed grows linearly over the acceleration time.
  xEntMotionAsset b = Slide(10, 2, 0.5f, 0.5f, kMechStopsAtEnd);
  Start(b);
  // Halfway through the 0.5 s ramp the speed is half the peak, and the average up to there is half
  // of that: 0.5 x 3.33 x 0.25 = 0.417 units.
  Step(0.25f);
  EXPECT_NEAR(ent->frame->dpos.x, 0.5f * (10.0f / 1.5f) * 0.5f * 0.25f, 1e-5f);
}

TEST_F(EntMotionTest, DurationsTooShortForTheirRampsAreClampedAtInit) {
  // Ramps that do not fit are both set to half the duration, not shrunk in proportion: 0.8 and 0.6
  // in a 1 s slide become 0.5 and 0.5. Ramps that fit are kept, as in the last row, where 1 + 1
  // fits once the rotation has taken over the slide's 3 s.
  struct Case {
    const char* what;
    u8 kind;
    float slideDur, slideAcc, slideDec, rotDur, rotAcc, rotDec;
    float wantSlideDur, wantSlideAcc, wantRotDur, wantRotAcc;
  } cases[] = {
      {"ramps longer than the slide", kMechSlide, 1.0f, 0.8f, 0.6f, 1, 0, 0, 1.0f, 0.5f, 1, 0},
      {"no duration: one second", kMechSlide, 0.0f, 0, 0, 0, 0, 0, 1.0f, 0, 1, 0},
      {"ramps longer than the rotation", kMechRotate, 1, 0, 0, 2.0f, 1.5f, 1.0f, 1, 0, 2.0f, 1.0f},
      {"slide and rotate share the slide's duration", kMechSlideRotate, 3.0f, 0, 0, 1.0f, 1.0f, 1.0f, 3, 0, 3.0f, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh asset for each row, because the init corrects the times in the asset itself and the
    // checks below read them there.
    xEntMotionAsset a = Slide(5, k.slideDur, k.slideAcc, k.slideDec, 0);
    a.mech.MechType = k.kind;
    a.mech.RotationDuration = k.rotDur;
    a.mech.RotationAccelTime = k.rotAcc;
    a.mech.RotationDecelTime = k.rotDec;
    xEntMotionInit(&motion, ent, &a);
    EXPECT_FLOAT_EQ(a.mech.SlideDuration, k.wantSlideDur);
    EXPECT_FLOAT_EQ(a.mech.SlideAccelTime, k.wantSlideAcc);
    EXPECT_FLOAT_EQ(a.mech.SlideDecelTime, k.wantSlideAcc);
    EXPECT_FLOAT_EQ(a.mech.RotationDuration, k.wantRotDur);
    EXPECT_FLOAT_EQ(a.mech.RotationAccelTime, k.wantRotAcc);
    EXPECT_FLOAT_EQ(a.mech.RotationDecelTime, k.wantRotAcc);
  }
}

TEST_F(EntMotionTest, AReturningSlideWaitsComesBackAndWaitsBeforeTheNextCycle) {
  xEntMotionAsset a = Slide(3, 0.99f, 0, 0, kMechReturns);
  a.mech.ReturnDelay = 0.5f;
  a.mech.EndCycleDelay = 0.25f;
  Start(a);
  // 29 frames last 0.967 s, just short of the 0.99 s slide. The 30th frame reaches 1.0 s and has
  // 0.01 s left over, which the wait timer starts with.
  for (int i = 0; i < 29; ++i) Step();
  EXPECT_EQ(motion.mech.state, kMechSlideForth);
  Step();  // crosses the end at 0.99 s
  EXPECT_EQ(motion.mech.state, kMechWaitReturn);
  EXPECT_NEAR(motion.tmr, 30 * kFrame - 0.99f, 1e-5f) << "the rest of the frame is spent waiting";
  EXPECT_EQ(motion.mech.current_diff.x, 3.0f);
  EXPECT_LT(motion.mech.sliding_speed, 0.0f) << "speeds turned round for the way back";

  std::vector<int> states;
  // These 2 s cover the remaining 0.49 s of waiting, 0.99 s back and 0.25 s before the next cycle,
  // and end about 0.27 s into the new slide. Only changes of state are listed.
  for (int i = 0; i < 60; ++i) {
    Step();
    if (states.empty() || states.back() != motion.mech.state) states.push_back(motion.mech.state);
  }
  EXPECT_EQ(states, (std::vector<int>{kMechWaitReturn, kMechSlideBack, kMechWaitCycle, kMechSlideForth}));
  EXPECT_EQ(motion.mech.num_iterations, 1) << "down on the way back, up again with the new cycle";
  EXPECT_GT(motion.mech.sliding_speed, 0.0f);

  xEntMotionAsset b = Slide(3, 1, 0, 0, kMechReturns | kMechStopsAtEnd);
  b.mech.ReturnDelay = 0.1f;
  // The entity still carries the travel of the first asset, while the last check measures its
  // position from zero.
  ent->GetMat()->pos = {0, 0, 0};
  Start(b);
  // Out, wait and back take 1 + 0.1 + 1 = 2.1 s, so 3 s is enough to reach the stop. With both
  // flags set, the stop comes at the start and not at the far end.
  for (int i = 0; i < 90; ++i) Step();
  EXPECT_EQ(motion.mech.state, kMechStoppedStart);
  EXPECT_EQ(motion.mech.current_diff.x, 0.0f);
  EXPECT_NEAR(ent->GetPosition().x, 0.0f, 1e-5f) << "back where it started";
}

TEST_F(EntMotionTest, EachKindRunsItsStatesInOrder) {
  // The numbers are the values motion.mech.state takes, in order. A return runs the two parts
  // backwards: 0, 1 on the way out comes home as 4, 3, and 1, 0 comes home as 3, 4.
  struct Case {
    const char* what;
    u8 kind, flags;
    float endCycleDelay;
    std::vector<int> states;
  } cases[] = {
      {"slide then rotate, returning", kMechSlideThenRotate, kMechReturns, 0.5f, {0, 1, 2, 4, 3, 5, 0}},
      {"rotate then slide, returning", kMechRotateThenSlide, kMechReturns, 0.5f, {1, 0, 2, 3, 4, 5, 1}},
      {"slide and rotate, stopping", kMechSlideRotate, kMechStopsAtEnd, 0.5f, {0, 6}},
      {"rotate with a pause between turns", kMechRotate, 0, 0.5f, {1, 5, 1, 5, 1}},
      {"scale, returning", kMechScale, kMechReturns, 0.5f, {8, 2, 9, 5, 8}},
      {"scale and slide, stopping back", kMechScaleSlide, kMechReturns | kMechStopsAtEnd, 0.5f, {8, 2, 9, 7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // All rows share one entity, so the turn or scale left by the previous row has to go.
    xMat4x3Identity(ent->GetMat());
    xEntMotionAsset a = Slide(2, 1, 0, 0, k.flags);
    a.mech.MechType = k.kind;
    a.mech.RotationAxis = 1;
    a.mech.RotationDistance = 90;
    a.mech.RotationDuration = 1;
    a.mech.ScaleAmount = 2;
    a.mech.ScaleDuration = 1;
    a.mech.ReturnDelay = 0.5f;
    a.mech.EndCycleDelay = k.endCycleDelay;
    Start(a);
    // The list opens with the state chosen by Start, before any time has passed.
    std::vector<int> states = {motion.mech.state};
    // The loop ends as soon as enough states are seen. The longest row needs about 5 s (four moves
    // of 1 s and two waits of 0.5 s), so the 6 s limit is reached only when a state fails to come.
    for (int i = 0; i < 30 * 6 && states.size() < k.states.size(); ++i) {
      Step();
      if (states.back() != motion.mech.state) states.push_back(motion.mech.state);
    }
    EXPECT_EQ(states, k.states);
  }
  // Without flags or a pause, a rotation turns on from the angle it reached.
  xMat4x3Identity(ent->GetMat());
  xEntMotionAsset r = Slide(0, 1, 0, 0, 0);
  r.mech.MechType = kMechRotate;
  r.mech.RotationAxis = 1;
  r.mech.RotationDistance = 90;
  r.mech.RotationDuration = 1;
  Start(r);
  // 1.5 s at 90 degrees a second gives 135 degrees, or 3 pi / 4. The second turn adds to the angle
  // of the first, so the angle does not fall back to zero at the one second mark.
  for (int i = 0; i < 45; ++i) Step();
  EXPECT_EQ(motion.mech.state, kMechRotateForth);
  EXPECT_NEAR(motion.our_rotation.x, 3 * 3.14159265f / 4, 1e-4f) << "one and a half quarter turns";
}

TEST_F(EntMotionTest, TurningRoundMidwayKeepsThePlaceOnTheProfile) {
  xEntMotionAsset a = Slide(4, 2, 0.5f, 0.5f, kMechStopsAtEnd);
  Start(a);
  for (int i = 0; i < 15; ++i) Step();  // 0.5 s: the end of the ramp
  const float reached = motion.mech.current_diff.x;
  // Turning round mirrors the time within the 2 s profile: 0.5 s done becomes 2 - 0.5 = 1.5 s on
  // the way back. The same distance from the start is then left to cover, and the iteration count
  // drops back to 0.
  xEntMechReverse(&motion);
  EXPECT_EQ(motion.mech.state, kMechSlideBack);
  EXPECT_NEAR(motion.tmr, 1.5f, 1e-5f);
  EXPECT_EQ(motion.mech.num_iterations, 0);
  Step();
  EXPECT_LT(ent->frame->dpos.x, 0.0f);
  EXPECT_LT(motion.mech.current_diff.x, reached);
  // Only 0.5 s of the way back remained, so 31 frames are more than enough to reach the start and
  // stop there.
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(motion.mech.state, kMechStoppedStart);
  EXPECT_EQ(motion.mech.current_diff.x, 0.0f);
  // From a standstill at the start there is no place on the profile to keep, so the timer begins
  // at 0 and the speed turns positive again.
  xEntMechForward(&motion);
  EXPECT_EQ(motion.mech.state, kMechSlideForth);
  EXPECT_EQ(motion.tmr, 0.0f);
  EXPECT_GT(motion.mech.sliding_speed, 0.0f);
  // Stopping suspends the motion, and running it again lets the next step move.
  xEntMotionStop(&motion);
  EXPECT_FALSE(Step());
  EXPECT_TRUE(xEntMotionIsStopped(&motion));
  xEntMotionRun(&motion);
  EXPECT_TRUE(Step());
}

TEST_F(EntMotionTest, RotationAndScaleMechanisms) {
  xEntMotionAsset a = Slide(0, 1, 0, 0, kMechStopsAtEnd);
  a.mech.MechType = kMechRotate;
  a.mech.RotationAxis = 1;
  a.mech.RotationDistance = 90;
  a.mech.RotationDuration = 1;
  Start(a);
  EXPECT_EQ(motion.mech.state, kMechRotateForth);
  EXPECT_EQ(motion.mech.entity_rotation_angle, &motion.our_rotation.x) << "the y axis drives the yaw";
  for (int i = 0; i < 31; ++i) Step();
  EXPECT_EQ(motion.mech.state, kMechStoppedFar);
  EXPECT_FLOAT_EQ(motion.our_rotation.x, 3.14159265f / 2);
  EXPECT_NEAR(ent->GetMat()->at.x, 1.0f, 1e-5f) << "a quarter turn about y";
  // An entity placed turned keeps its placement under the mechanism's turn.
  TestSupport::TestEnt* turned = Ent(0x11, 4, {.ang = {3.14159265f / 2, 0, 0}});
  xEntMotion m2{};
  // A copy of its own, since the init writes to the asset it is given.
  xEntMotionAsset a2 = a;
  xEntMotionInit(&m2, turned, &a2);
  xEntMotionSetup(&m2, nullptr);
  xEntMotionReset(&m2, nullptr);
  // Step serves only the fixture's entity, so the move is called directly. The turn still shows,
  // as the move writes it to the matrix.
  for (int i = 0; i < 31; ++i) xEntMotionMove(&m2, nullptr, kFrame, turned->frame, turned->GetMat());
  EXPECT_NEAR(turned->GetMat()->at.z, -1.0f, 1e-5f) << "a quarter turn on top of the placed quarter turn";

  xEntMotionAsset s = Slide(0, 1, 0, 0, kMechStopsAtEnd);
  s.mech.MechType = kMechScale;
  s.mech.ScaleAxis = 3;  // x and y
  s.mech.ScaleAmount = 2;
  s.mech.ScaleDuration = 1;
  // Removes the quarter turn of the first part, so the row lengths below start from 1.
  xMat4x3Identity(ent->GetMat());
  Start(s);
  EXPECT_EQ(motion.mech.state, kMechScaleForth);
  // Halfway through, the scale is 1 + 0.5 x (2 - 1) = 1.5. The two steps after it reach the end
  // and then pass it, and the mechanism stops at exactly 2.
  Step(0.5f);
  EXPECT_FLOAT_EQ(ent->GetMat()->left.length(), 1.5f);
  Step(0.5f);
  Step(0.5f);
  EXPECT_FLOAT_EQ(ent->GetMat()->left.length(), 2.0f);
  EXPECT_FLOAT_EQ(ent->GetMat()->up.length(), 2.0f);
  EXPECT_FLOAT_EQ(ent->GetMat()->at.length(), 1.0f);
  EXPECT_EQ(motion.mech.state, kMechStoppedFar);
}

TEST_F(EntMotionTest, AMechanismsVectorsTurnWithItsEntity) {
  xEntMotionAsset a = Slide(4, 1, 0, 0, 0);
  Start(a);
  // Half of a 4 unit slide: the covered offset is 2 long, the destination 4 and the direction 1,
  // which are the lengths expected after the turn.
  Step(0.5f);
  xMat4x3 quarter;
  xMat4x3Identity(&quarter);
  xMat3x3RotY(&quarter, 3.14159265f / 2);
  xEntMotionTranslate(&motion, nullptr, &quarter);
  for (const xVec3* v : {&motion.mech.destination_diff, &motion.mech.current_diff, &motion.mech.direction}) {
    EXPECT_NEAR(v->x, 0.0f, 1e-5f);
    // A quarter turn about y takes x into z. The absolute value leaves open which way round, so
    // only the axis and the lengths are checked.
    EXPECT_NEAR(std::fabs(v->z), v == &motion.mech.current_diff ? 2.0f : v == &motion.mech.direction ? 1.0f : 4.0f,
                1e-5f);
  }
}

TEST_F(EntMotionTest, AMovePointLegDeceleratesInTimeAndOnce) {
  // Start 4, deceleration 2, end 0: braking takes 16 / (2 x 2) = 4 units.
  TestSupport::RecordBytes speed;
  speed.U8(1).At(4).F32(4).F32(0).F32(4).F32(2).F32(0);
  Point(1, {0, 0, 0}, {2}, speed);
  Point(2, {10, 0, 0}, {3});
  Point(3, {20, 0, 0}, {});
  LinkPoints();
  xEntMotionAsset a{};
  a.type = kEntMotionMovePoint;
  a.mp.StartingMovePoint = 1;
  a.mp.DestinationMovePoint = 3;
  a.mp.Speed = 4;
  Start(a);
  EXPECT_EQ(motion.mp.speed_data.dest, points[1]);
  EXPECT_FLOAT_EQ(motion.mp.speed_data.dist, 10.0f);
  float startedAt = -1;
  for (int i = 0; i < 240 && startedAt < 0; ++i) {
    // Read before the step, because the event is sent inside it. The first frame that starts at 6
    // units or more sends it, and a frame covers at most 4 / 60 units, which gives the upper limit
    // below.
    const float before = motion.mp.speed_data.curdist;
    Step(1.0f / 60);
    if (Count(eEvent_OnStartDecelerate) == 1) startedAt = before;
  }
  EXPECT_GE(startedAt, 6.0f) << "4 units before the point, within a step";
  EXPECT_LT(startedAt, 6.0f + 4.0f / 60);
  EXPECT_EQ(Count(eEvent_OnDepart), 1);
  // Braking from 4 at 2 a second takes 2 s, which is these 120 frames. The event must not be sent
  // again while braking goes on.
  for (int i = 0; i < 120; ++i) Step(1.0f / 60);
  EXPECT_EQ(Count(eEvent_OnStartDecelerate), 1);
  EXPECT_LT(motion.mp.speed_data.speed, 0.5f);
}

TEST_F(EntMotionTest, AMovePointMotionStopsAtItsDestination) {
  Point(1, {0, 0, 0}, {2});
  xMovePoint* b = Point(2, {0, 0, 5}, {3});
  Point(3, {0, 0, 10}, {});
  LinkPoints();
  // Both passes use the same linked points and the same entity, so the event list is emptied and
  // Start has to place the entity at the first point again.
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    gMotionEvents.clear();
    xEntMotionAsset a{};
    a.type = kEntMotionMovePoint;
    a.MotionFlags = stop ? kEntMotionStopAtEnd : 0;
    a.mp.StartingMovePoint = 1;
    a.mp.DestinationMovePoint = 2;
    a.mp.Speed = 6;
    Start(a);
    EXPECT_EQ(ent->GetPosition().z, 0.0f) << "placed at the start";
    // 6.6 units at speed 6, beyond the point at 5. With the stop flag the entity stays near 5;
    // without it the leg to the third point is already under way.
    for (int i = 0; i < 33; ++i) Step();  // 1.1 s: past the point
    EXPECT_EQ(Count(eEvent_OnArrive), 1);
    EXPECT_EQ(xEntMotionIsStopped(&motion), stop);
    if (stop) {
      EXPECT_EQ(motion.mp.speed_data.dest, b) << "no next point chosen";
      EXPECT_NEAR(ent->GetPosition().z, 5.0f, 0.5f);
      EXPECT_FALSE(Step());
    } else {
      EXPECT_EQ(motion.mp.speed_data.src, b);
      EXPECT_EQ(motion.mp.speed_data.dest, points[2]);
      EXPECT_GT(ent->GetPosition().z, 5.0f);
    }
  }
}

TEST_F(EntMotionTest, ALegFacingItsTravelTurnsInItsFirstSixth) {
  Point(1, {0, 0, 0}, {2});
  Point(2, {6, 0, 0}, {});
  LinkPoints();
  xEntMotionAsset a{};
  a.type = kEntMotionMovePoint;
  a.MotionFlags = kEntMotionFaceTravel;
  a.mp.StartingMovePoint = 1;
  a.mp.Speed = 6;
  Start(a);
  // The turn is spread over the first sixth of the leg, here 1 unit of 6. At 0.5 units it is half
  // done: 45 degrees from z towards x, so both parts are the square root of 0.5.
  Step(1.0f / 12);  // curdist 0.5 of 6: half the turn
  EXPECT_NEAR(ent->GetMat()->at.x, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(ent->GetMat()->at.z, std::sqrt(0.5f), 1e-4f);
  Step(1.0f / 12);
  EXPECT_NEAR(ent->GetMat()->at.x, 1.0f, 1e-5f) << "facing along the leg after a sixth of it";
  EXPECT_NEAR(ent->GetPosition().x, 1.0f, 1e-5f);
}

TEST_F(EntMotionTest, ASmoothChainIsFollowedAsOneCurvedLeg) {
  const u16 smooth = 0x3;
  Point(1, {0, 0, 0}, {2});
  Point(2, {5, 0, 5}, {3});
  Point(3, {10, 0, 5}, {4});
  xMovePoint* e = Point(4, {15, 0, 0}, {});
  // The smooth flags must be written before LinkPoints, which builds the splines. The spline is
  // then found on the first smooth point, although the leg starts at the point before it.
  for (int i : {1, 2}) const_cast<Vuva::xMovePointAsset*>(points[i]->asset)->flags = smooth;
  LinkPoints();
  ASSERT_NE(points[1]->spl, nullptr);
  xEntMotionAsset a{};
  a.type = kEntMotionMovePoint;
  a.mp.StartingMovePoint = 1;
  a.mp.Speed = 6;
  Start(a);
  EXPECT_EQ(motion.mp.spl, points[1]->spl);
  EXPECT_EQ(motion.mp.speed_data.dest, e) << "the leg runs to the end of the chain";
  const float length = motion.mp.speed_data.dist;
  // The straight line between the end points is 15 long, and the path by way of the points is 7.07
  // + 5 + 7.07 = 19.14. The curve lies between the two.
  EXPECT_GT(length, 15.0f);
  EXPECT_LT(length, 20.0f);
  float highest = 0;
  // The time limit ends the loop even if no arrival event is ever sent.
  while (!Count(eEvent_OnArrive) && motion.t < 10) {
    Step();
    highest = std::max(highest, ent->GetPosition().z);
  }
  // 3.75 is the middle of a cubic with Bezier heights 0, 5, 5, 0: 3/8 x 5 + 3/8 x 5. The path
  // therefore stays below the two inner points.
  EXPECT_NEAR(highest, 3.75f, 0.05f) << "the arch of the segment through the chain's points";
  EXPECT_NEAR(ent->GetPosition().x, 15.0f, 0.25f);
  EXPECT_TRUE(xEntMotionIsStopped(&motion)) << "the end point leads nowhere";
}

TEST_F(EntMotionTest, BankingLeansAgainstGravityWhateverItsSign) {
  Point(1, {0, 0, 0}, {2});
  Point(2, {5, 0, 5}, {3});
  Point(3, {10, 0, 5}, {4});
  Point(4, {15, 0, 0}, {});
  for (int i : {1, 2}) const_cast<Vuva::xMovePointAsset*>(points[i]->asset)->flags = 0x3;
  LinkPoints();
  const xSpline3* spl = points[1]->spl;
  ASSERT_NE(spl, nullptr);
  xEntMotionAsset a{};
  a.type = kEntMotionMovePoint;
  a.mp.StartingMovePoint = 1;
  Start(a);
  // Speed and distance are set by hand because the spline position is asked for directly below,
  // without stepping the motion.
  motion.mp.speed_data.speed = 1;
  motion.mp.speed_data.curdist = 2;
  // Static, since the gravity source is a plain function and its lambda cannot capture a local
  // variable.
  static float gravity;
  xEntMotionSetGravitySource([] { return gravity; });
  for (float g : {30.0f, -30.0f}) {
    SCOPED_TRACE(g);
    gravity = g;
    // Start from an upright matrix in each pass, so the lean of one sign of gravity does not carry
    // into the next.
    xMat4x3Identity(ent->GetMat());
    xVec3 pos;
    EXPECT_TRUE(xGetSplinePos(1.0f, &pos, nullptr, ent->GetMat(), &motion, spl, kEntMotionFaceTravel, 16));
    EXPECT_GT(ent->GetMat()->up.y, 0.99f) << "up stays up";
  }
  // The source is shared by all motions, so it is taken away again here. The last check also needs
  // it gone: with no gravity to hold it upright, the fast turn alone decides the lean.
  xEntMotionSetGravitySource(nullptr);
  motion.mp.speed_data.speed = 1000;
  xMat4x3Identity(ent->GetMat());
  xVec3 pos;
  xGetSplinePos(1.0f, &pos, nullptr, ent->GetMat(), &motion, spl, kEntMotionFaceTravel, 16);
  EXPECT_LT(std::fabs(ent->GetMat()->up.y), 0.1f) << "without gravity a fast turn lies over on its side";
}

TEST_F(EntMotionTest, ACurveIsFollowedToItsEndOrRoundAgain) {
  Activate<World::CurveEntity>(
      Insert(0xCC, Util::g_rttidDataTable[Util::RTTID_Curve].wmlType, TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false)));
  // Declared outside the loop, so the address kept by Start stays valid for the switch to the
  // second curve.
  xEntMotionAsset a{};
  for (u16 flags : {u16{0}, u16{kEntMotionLoopCurve}}) {
    SCOPED_TRACE(flags);
    a = {};
    a.type = kEntMotionSpline;
    a.MotionFlags = flags;
    a.spline.StartingCurve = 0xCC;
    a.spline.Speed = 5;
    // Placed away from the curve, so the checks after Start show that starting moves the entity
    // onto it.
    ent->GetMat()->pos = {3, 3, 3};
    Start(a);
    ASSERT_NE(motion.spl.spline, nullptr);
    EXPECT_EQ(ent->GetPosition().x, 0.0f) << "placed at the curve's start";
    EXPECT_EQ(ent->GetPosition().y, 0.0f);
    Step(1.0f);
    EXPECT_NEAR(motion.spl.u, 0.5f, 1e-5f);
    EXPECT_NEAR(ent->GetPosition().x, 5.0f, 1e-4f);
    // The second step would reach 12.5 units on a curve of 10. Without looping, u stops at 1; with
    // looping it goes to exactly 0 and the extra 2.5 units are dropped.
    Step(1.5f);
    if (flags) {
      EXPECT_EQ(motion.spl.u, 0.0f) << "round again";
      EXPECT_FALSE(motion.spl.arrived);
    } else {
      EXPECT_EQ(motion.spl.u, 1.0f);
      EXPECT_TRUE(motion.spl.arrived);
      EXPECT_FALSE(Step(1.0f)) << "an arrived motion stays";
    }
  }
  // Onto another curve, part way along it.
  Activate<World::CurveEntity>(Insert(0xCD, Util::g_rttidDataTable[Util::RTTID_Curve].wmlType,
                                      TestSupport::PolylineCurve({{0, 0, 0}, {0, 0, 8}}, false)));
  // A quarter of the 8 unit curve puts the entity at z = 2 at once. The speed of 5 is still in
  // force, so the next half second adds 2.5.
  xEntSplineSwitch(&motion, nullptr, 0xCD, 0.25f);
  EXPECT_FALSE(motion.spl.arrived);
  EXPECT_EQ(motion.t, 0.0f);
  EXPECT_NEAR(ent->GetPosition().z, 2.0f, 1e-5f);
  EXPECT_NEAR(ent->GetPosition().x, 0.0f, 1e-5f);
  Step(0.5f);
  EXPECT_NEAR(ent->GetPosition().z, 4.5f, 1e-4f);
}

}  // namespace
