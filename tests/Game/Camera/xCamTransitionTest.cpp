// Camera transitions: the begin event's viewport number and counter, cuts to
// the default camera aimed along the player's heading, timed blends that
// report "Camera Transition Done", curve flights forward and backward with
// their speed profile and bead headings, and the line-of-sight bar.
#include "Game/Camera/xCamTransition.h"

#include "Core/x/xCounter.h"
#include "Engine/Entities/CurveEntity.h"
#include "Game/Camera/xCamSupport.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace camera_transition_test {
namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;
using TestSupport::RecordBytes;

constexpr float kPi = 3.14159265358979f;
const u32 kCounterHash = 0xC72962FC;  // xStrHash("Counter")
// Curve() and Transition() both default to kCurveID, so a test with a single curve links the two
// without naming an id. kDestination also serves as a placeholder in bead lists, which Fly() swaps
// for the real id.
const u64 kProbe = 0x900, kDestination = 0x500, kCurveID = 0xCC;
// The link sends the probe this event instead of Camera Transition Done itself, so finding it in
// the log shows that the transition's links ran.
const u32 kSawDone = 0x2001;

// A camera that never moves: its update is empty, so a change of view during a test comes from the
// blend or flight and not from the source camera. It must outlive the updates of a group that
// holds it, because tests pass it by reference from the stack.
class TestCam : public xCam {
 public:
  explicit TestCam(u64 id) {
    create();
    owner = id;
  }
  void update(xScene&, float) override {}
};

// One heading along a flight. u runs from 0 to 1 in the direction of travel, yaw and pitch are in
// degrees, and id names an object whose heading is used instead; 0 means no object.
struct Bead {
  float u, yaw, pitch;
  u64 id;
};

// Builds the objects a transition needs from records and sends them events as the game would.
// Viewport 0's group is the one most tests watch, and the probe's log is how they see a Done
// report.
class TransitionTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zViewportResetForTests();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
      zCam* g = zViewportGetCamera(i);
      g->viewportIndex = i;
      g->create(nullptr);
    }
    group = zViewportGetCamera(0);
  }
  void TearDown() override {
    // The tests' cameras are gone by now: the groups let go of them unstopped.
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
      zViewportGetCamera(i)->primary = nullptr;
      zViewportGetCamera(i)->destroy();
    }
    zCamFixed::SceneExit();
    zViewportResetForTests();
    PlayerFixture::TearDown();
  }

  // Writes a transition record with one link, from Camera Transition Done to kSawDone on the
  // probe, then inserts and activates it. A curve transition's curve is inserted before this call
  // in these tests, since Setup prepares the flight. Returns null if activation fails.
  xCamTransition* Transition(u64 uid, u32 type, float time, u64 destination, float accel = 0.0f, float decel = 0.0f,
                             const std::vector<Bead>& beads = {}, u64 curveID = kCurveID) {
    RecordBytes b;
    // The order of these calls is the bead's record layout: u, a zero word, yaw, pitch, then the
    // 64-bit id.
    for (const Bead& bead : beads) b.F32(bead.u).U32(0).F32(bead.yaw).F32(bead.pitch).U64(bead.id);
    // Transitions of one test share a single probe, so DoneEvents() counts the reports of them
    // together.
    if (!mgr->FindHandle(kProbe)) Probe(kProbe);
    const u32 hash = Util::g_rttidDataTable[xCamTransition::kRTTID].wmlType;
    const std::vector<u8> blob = CameraObjects::TransitionBlob(
        uid, type, time, destination, {LinkRecipe(kEventCameraTransitionDone, kSawDone, kProbe)}, curveID, accel,
        decel, b.bytes);
    auto* t = Activate<xCamTransition>(Insert(uid, hash, blob));
    // Setup is called by hand here, in the place of the scene's setup hook; the hook itself has
    // its own test below.
    if (t) t->Setup();
    return t;
  }
  // A fixed camera object (base type 95) at the origin turned by yaw: it
  // takes the viewport with a camera of its pool when a transition
  // activates it.
  zCamFixed* Destination(u64 uid, float yaw = 0.0f) {
    CameraObjects::CamRecipe r;
    r.pos = {0, 0, 0};
    r.rotation = {yaw, 0, 0};
    return Activate<zCamFixed>(Insert(uid, PlayerTest::RowHash(zCamFixed::kRTTID), CameraObjects::CameraBlob(uid, r)));
  }
  // The camera a blend on viewport 0 is heading for (null without one).
  xCam* BlendTarget() const {
    auto* blend = dynamic_cast<xCamBlend*>(group->primary);
    return blend ? blend->dst : nullptr;
  }
  void Curve(const std::vector<Math::Vector3>& points, u64 uid = kCurveID) {
    Activate<World::CurveEntity>(
        Insert(uid, Util::g_rttidDataTable[Util::RTTID_Curve].wmlType, TestSupport::PolylineCurve(points, false)));
  }
  xCounter* Counter(u64 uid, s16 value) {
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kCounterHash, eBaseFlag_Enabled);
    root.Set("Value", value);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<xCounter>(Insert(uid, kCounterHash, w.Finish()));
  }
  // Parameters of the begin event: the viewport number in the first four bytes and the counter's
  // id at byte 8, with 0 for no counter. The number counts from 1, so Begin(2) asks for viewport
  // index 1.
  static Vuva::EventAny Begin(s32 viewportNumber, u64 counter = 0) {
    Vuva::EventAny p(16);
    p.SetS32(0, viewportNumber);
    p.SetU64(8, counter);
    return p;
  }
  // The log is not cleared here, so the result is a running total: a test that expects 1 after a
  // second transition is saying that the second one added nothing.
  int DoneEvents() const {
    int n = 0;
    for (const auto& d : ProbeObject::log) n += d.event == kSawDone;
    return n;
  }

  zCam* group = nullptr;
};

TEST_F(TransitionTest, TheBeginEventPicksTheViewportByNumber) {
  xCamTransition* t = Transition(0x100, Vuva::TransType::Time, 0.0f, 0);
  ASSERT_NE(t, nullptr);
  struct Case {
    s32 number;
    // Numbers 1 to 12 map to index number - 1, so 12 gives 11. Zero, a negative number and 13, one
    // past the last, fall back to viewport 0.
    int viewport;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {12, 11}, {13, 0}, {-3, 0}};
  for (const Case& c : cases) {
    // Cleared before each event, or the group left by the previous case could satisfy the check
    // when the event did nothing.
    t->mCamGroup = nullptr;
    Vuva::EventAny p = Begin(c.number);
    zEntEvent(t, kEventCameraTransitionBegin, &p);
    EXPECT_EQ(t->mCamGroup, zViewportGetCamera(c.viewport)) << c.number;
  }
  t->mCamGroup = nullptr;
  zEntEvent(t, kEventCameraTransitionBegin);
  EXPECT_EQ(t->mCamGroup, zViewportGetCamera(0)) << "no parameters: viewport 0";
  t->mCamGroup = nullptr;
  zEntEvent(t, kEventCameraTransitionDone);
  EXPECT_EQ(t->mCamGroup, nullptr) << "other events are ignored";
}

TEST_F(TransitionTest, ACounterLetsTheEventThroughOnceOnViewportZero) {
  xCamTransition* t = Transition(0x100, Vuva::TransType::Time, 0.0f, 0);
  xCounter* zero = Counter(0x300, 0);
  xCounter* two = Counter(0x301, 2);
  // Without a counter, number 4 would choose viewport 3. That makes the later result of viewport 0
  // proof that the counter overrides the number.
  Vuva::EventAny p = Begin(4, zero->id);
  zEntEvent(t, kEventCameraTransitionBegin, &p);
  EXPECT_EQ(t->mCamGroup, nullptr) << "a count of 0: nothing";
  p = Begin(4, two->id);
  zEntEvent(t, kEventCameraTransitionBegin, &p);
  EXPECT_EQ(t->mCamGroup, zViewportGetCamera(0)) << "viewport 0 whatever the number";
  // One event takes the count from 2 straight to 0 and not down to 1, which is why the same event
  // sent again does nothing.
  EXPECT_EQ(two->GetCount(0), 0);
  t->mCamGroup = nullptr;
  zEntEvent(t, kEventCameraTransitionBegin, &p);
  EXPECT_EQ(t->mCamGroup, nullptr) << "the counter is spent";
}

TEST_F(TransitionTest, ACutWithoutDestinationAimsAFollowingDefaultCameraBehindThePlayer) {
  PlayerTest::EntRecipe r;
  r.yaw = 1.2f;
  PlayerTest::TestPlayer* player = Player(0x700, r);
  player->viewportIndex = 0;
  const xMat4x3& pm = *player->GetMat();
  // The angle behind the player is its heading plus half a turn, wrapped into [0, 2 pi). A heading
  // of 1.2 gives about 4.34. It is read from the player's matrix, so it doesn't depend on how yaw
  // was turned into axes.
  const float expected = xrmod(kPi + std::atan2(pm.at.x, pm.at.z));
  struct Case {
    int flags;
    bool aimed;
  } cases[] = {{kCamFlagFollowsPlayers, true}, {kCamFlagFollowsPlayers2, true}, {0, false}};
  // The group's default camera: its follow camera, set up as the scene's
  // entry does.
  group->SceneEnter(nullptr);
  zCamFollow* follow = group->follow_cam;
  ASSERT_NE(follow, nullptr);
  ASSERT_EQ(group->zCamGetDefault(), follow);
  // Lies outside the wrapped range [0, 2 pi), so no real aim can equal it and the untouched value
  // can be compared exactly.
  constexpr float kUnaimed = -1.0f;
  for (const Case& c : cases) {
    // SetFlags takes the bits to set, then the bits to clear. Both follow flags are cleared first
    // so that a case tests its own flag and not one left by the scene's entry or the case before.
    follow->SetFlags(0, kCamFlagFollowsPlayers | kCamFlagFollowsPlayers2);
    follow->SetFlags(c.flags, 0);
    follow->resetBasis.theta = kUnaimed;
    // Adding the flags gives each case's transition an id of its own.
    xCamTransition* t = Transition(0x1000 + c.flags, Vuva::TransType::Time, 0.0f, 0);
    TestSupport::ReportCapture reports;
    zEntEvent(t, kEventCameraTransitionBegin);
    char line[80];
    std::snprintf(line, sizeof line, "Camera transition %016llx: viewport 0 to its follow camera\n",
                  static_cast<unsigned long long>(t->id));
    // The whole captured text is compared, so a second report or a different viewport would fail
    // as well.
    EXPECT_EQ(reports.text(), line);
    EXPECT_EQ(group->primary, follow) << c.flags;
    EXPECT_TRUE(follow->started());
    if (c.aimed) {
      EXPECT_NEAR(follow->resetBasis.theta, expected, 1e-5f) << c.flags;
      EXPECT_GE(follow->resetBasis.theta, 0.0f);
      EXPECT_LT(follow->resetBasis.theta, 2 * kPi);
    } else {
      EXPECT_EQ(follow->resetBasis.theta, kUnaimed) << "a camera that follows no player is not aimed";
    }
    EXPECT_EQ(DoneEvents(), 0) << "a cut reports nothing";
    // The follow camera holding the viewport already: not taken again.
    TestSupport::ReportCapture again;
    zEntEvent(t, kEventCameraTransitionBegin);
    EXPECT_EQ(again.text(), "");
    // Frees the viewport and stops the camera, so the next case has to take and start it again
    // instead of finding it already in place.
    group->primary = nullptr;
    follow->stop();
  }
  // A blend to the default camera does not aim it.
  follow->SetFlags(kCamFlagFollowsPlayers, 0);
  follow->resetBasis.theta = kUnaimed;
  // A time of 0.5 makes this a blend and not a cut, with the same flag and the same default camera
  // as the aimed case.
  zEntEvent(Transition(0x200, Vuva::TransType::Time, 0.5f, 0), kEventCameraTransitionBegin);
  EXPECT_EQ(follow->resetBasis.theta, kUnaimed);
  group->SceneExit();
}

TEST_F(TransitionTest, TargetsAndAimSensitivityFollowTheCamerasPlayer) {
  PlayerTest::TestPlayer* p0 = Player(0x700);
  p0->GetMat()->pos = {2, 0, 0};
  p0->viewportIndex = 1;
  TestCam cam(1);
  cam.SetViewportIndex(1);
  Math::Vector centre;
  GetCenterOfAllPlayers(centre);
  // The two sources of a target must differ, or the checks below could not tell the player's
  // position from the centre.
  ASSERT_NE(centre.x, 2.0f) << "the fixture's player does not count as present";
  xVec3 t0, t1;
  // One viewport: the centre of the players; with split screen the camera's
  // own player, and without one on its viewport the centre again.
  cam.GetTargets(&t0, &t1);
  EXPECT_EQ(t0.x, centre.x);
  EXPECT_EQ(t1.x, centre.x);
  zViewportNS::splitscreenCount = 2;
  cam.GetTargets(&t0, &t1);
  EXPECT_EQ(t0.x, 2.0f);
  EXPECT_EQ(t1.x, 2.0f);
  cam.SetViewportIndex(0);
  // The second target is optional: null is accepted.
  cam.GetTargets(&t0, nullptr);
  EXPECT_EQ(t0.x, centre.x);
  zViewportNS::splitscreenCount = 0;

  EXPECT_EQ(cam.GetAimSensitivityMultiplier(), 1.0f) << "no player on viewport 0";
  cam.SetViewportIndex(1);
  struct Case {
    float sensitivity;
    std::vector<float> table;
    // The table's entries are spread evenly over sensitivity 0 to 1 and read with linear
    // interpolation. In {1, 3, 4} a sensitivity of 0.75 falls at position 1.5, half way from 3 to
    // 4, giving 3.5. An empty table behaves as {0.5, 1, 2}, so 0.25 gives 0.75. A sensitivity of 1
    // must give the last entry.
    float multiplier;
  } cases[] = {{0.5f, {}, 1.0f}, {0.25f, {}, 0.75f}, {1.0f, {}, 2.0f}, {0.0f, {}, 0.5f},
               {0.25f, {1.0f, 3.0f}, 1.5f}, {1.0f, {1.0f, 3.0f, 4.0f}, 4.0f}, {0.75f, {1.0f, 3.0f, 4.0f}, 3.5f}};
  for (const Case& c : cases) {
    // Index 0 belongs to the player and not to the viewport: the camera is on viewport 1 here.
    globals.aimSensitivity[0] = c.sensitivity;
    std::vector<BE<float>> table(c.table.begin(), c.table.end());
    cam.camParams.aimSensitivityMultipliers.count = static_cast<u32>(table.size());
    cam.camParams.aimSensitivityMultipliers.data.Set(table.empty() ? nullptr : table.data());
    EXPECT_NEAR(cam.GetAimSensitivityMultiplier(), c.multiplier, 1e-5f) << c.sensitivity << " " << table.size();
  }
  // A global that outlives the test, so it goes back to 0.5, the value at which the empty table
  // gives 1.
  globals.aimSensitivity[0] = 0.5f;
}

TEST_F(TransitionTest, ATimedBlendReportsDoneThroughItsLinks) {
  TestCam start(1);
  group->transition_to(start, nullptr, false, false);
  Destination(kDestination);
  xCamTransition* t = Transition(0x100, Vuva::TransType::Time, 0.5f, kDestination);
  EXPECT_FALSE(t->IsCut());
  EXPECT_EQ(t->BlendTime(), 0.5f);
  zEntEvent(t, kEventCameraTransitionBegin);
  // Taken while the blend runs, for the comparison with the group's primary after it ends.
  xCam* dest = BlendTarget();
  ASSERT_NE(dest, nullptr) << "the fixed camera object took viewport 0";
  EXPECT_EQ(dest->owner, kDestination);
  EXPECT_EQ(dest->viewportIndex, 0);
  EXPECT_TRUE(t->mActive);
  auto* blend = dynamic_cast<xCamBlend*>(group->primary);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(t->mCamBlend, blend);
  EXPECT_EQ(blend->transition, t);
  EXPECT_EQ(dest->transitionID, t->id);
  // Four steps of 0.125 add up to exactly 0.5, the full blend time, yet nothing is reported. The
  // blend hands over on the update after its time has run out, so the fifth step is the one that
  // counts.
  for (int i = 0; i < 4; ++i) group->update(*scene, 0.125f);
  EXPECT_EQ(DoneEvents(), 0);
  group->update(*scene, 0.125f);
  EXPECT_EQ(group->primary, dest);
  EXPECT_EQ(DoneEvents(), 1) << "Camera Transition Done, passed on by the link";
  EXPECT_FALSE(t->mActive);
  EXPECT_EQ(t->mCamBlend, nullptr);

  // A blend cut short reports nothing.
  Destination(0x501);
  xCamTransition* t2 = Transition(0x101, Vuva::TransType::Time, 0.5f, 0x501);
  zEntEvent(t2, kEventCameraTransitionBegin);
  group->update(*scene, 0.125f);
  TestCam cut(4);
  group->transition_to(cut, nullptr, true, false);
  // Still the one report from the first blend.
  EXPECT_EQ(DoneEvents(), 1);
  EXPECT_EQ(t2->mCamBlend, nullptr);

  // A destination of a kind no camera answers for (a camera kind with no
  // camera object behind it, or no camera kind): nothing.
  for (u32 type : {95u, 101u}) {
    // The type is added to the ids so that the two rounds don't collide. The probe claims a base
    // type without being a camera object, and the viewport must stay with the camera it has.
    const u64 uid = 0x502 + type;
    Probe(uid)->baseType = type;
    zEntEvent(Transition(0x102 + type, Vuva::TransType::Time, 0.5f, uid), kEventCameraTransitionBegin);
    EXPECT_EQ(group->primary, &cut) << type;
  }
}

TEST_F(TransitionTest, TheScenesHooksSetCurveTransitionsUpAndReleaseThem) {
  zCameraRegisterHooks();
  Curve({{0, 0, 0}, {10, 0, 0}});
  xCamTransition* curve = Transition(0x100, Vuva::TransType::Curve, 2.0f, 0);
  xCamTransition* timed = Transition(0x101, Vuva::TransType::Time, 2.0f, 0);
  // Transition() has already called Setup, so this takes the transition back to the state the hook
  // is meant to start from.
  curve->SceneExit();  // as a new scene finds it: not set up
  ASSERT_EQ(curve->mCamBlendBias, nullptr);
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, xCamTransition::kRTTID, curve, curve->GetHandle());
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, xCamTransition::kRTTID, timed, timed->GetHandle());
  EXPECT_NE(curve->mCamBlendBias, nullptr);
  EXPECT_EQ(timed->mCamBlendBias, nullptr) << "a timed transition has no flight";
  EXPECT_TRUE(curve->mCamBlendBias->HasCameraMatrix());
  // The record's 2 seconds are the flight's duration and not a blend time. IsCut therefore can't
  // rest on a zero blend time alone.
  EXPECT_EQ(curve->BlendTime(), 0.0f);
  EXPECT_FALSE(curve->IsCut()) << "a flight is never a cut";
  zSceneRunTypeHook(eSceneTypePhase_SceneExit, xCamTransition::kRTTID, curve, curve->GetHandle());
  EXPECT_EQ(curve->mCamBlendBias, nullptr);
  zSceneRunTypeHook(eSceneTypePhase_ExtraSetup, xCamTransition::kRTTID, curve, curve->GetHandle());
  EXPECT_NE(curve->mCamBlendBias, nullptr) << "a pack joining the scene sets its transitions up";
  // The hook table is shared beyond this test, so the entries for this type are removed again.
  for (zSceneTypePhase phase : {eSceneTypePhase_SceneSetup, eSceneTypePhase_ExtraSetup, eSceneTypePhase_SceneExit})
    zSceneSetTypeHook(phase, xCamTransition::kRTTID, nullptr);
}

TEST_F(TransitionTest, SceneExitLetsTheBlendFinishWithoutTheTransition) {
  TestCam start(1);
  group->transition_to(start, nullptr, false, false);
  Curve({{0, 0, 0}, {10, 0, 0}});
  Destination(kDestination);
  xCamTransition* t = Transition(0x100, Vuva::TransType::Curve, 2.0f, kDestination, 0.0f, 0.0f,
                                 {{0, 0, 0, 0}, {1, 0, 0, kDestination}});
  ASSERT_NE(t->mCamBlendBias, nullptr);
  zEntEvent(t, kEventCameraTransitionBegin);
  auto* blend = dynamic_cast<xCamBlend*>(group->primary);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->bias, t->mCamBlendBias);
  xCam* dest = blend->dst;
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(dest->owner, kDestination);
  group->update(*scene, 0.1f);
  // The flight has run 0.1 of its 2 seconds. The blend must drop both the transition and its bias
  // here, since the bias is released while the blend still holds the viewport.
  t->SceneExit();
  EXPECT_EQ(t->mCamBlendBias, nullptr);
  EXPECT_EQ(blend->transition, nullptr);
  group->update(*scene, 0.1f);
  // One more update is enough: with its flight gone the blend goes to the destination at once and
  // does not wait out the 2 seconds.
  EXPECT_EQ(group->primary, dest);
  EXPECT_EQ(DoneEvents(), 0);
}

// A curve transition removed (its pack unloaded) while its flight is under
// way, begun on one viewport or on two: no blend keeps its bias, each ends on
// its destination, and the transition, gone, reports nothing.
TEST_F(TransitionTest, ATransitionRemovedInFlightLeavesEveryBlendToFinishOnItsDestination) {
  Curve({{0, 0, 0}, {10, 0, 0}});
  Destination(kDestination);
  // One source camera for each viewport, declared outside the loop so that they outlive both
  // rounds.
  TestCam start[2] = {TestCam(1), TestCam(2)};
  for (int viewports : {1, 2}) {
    SCOPED_TRACE(viewports);
    xCamTransition* t = Transition(0x100 + viewports, Vuva::TransType::Curve, 2.0f, kDestination, 0.0f, 0.0f,
                                   {{0, 0, 0, 0}, {1, 0, 0, kDestination}});
    ASSERT_NE(t, nullptr);
    std::vector<xCamBlend*> blends;
    for (int i = 0; i < viewports; ++i) {
      zCam* g = zViewportGetCamera(i);
      g->reset();
      g->transition_to(start[i], nullptr, false, false);
      Vuva::EventAny p = Begin(i + 1);
      zEntEvent(t, kEventCameraTransitionBegin, &p);
      auto* blend = dynamic_cast<xCamBlend*>(g->primary);
      ASSERT_NE(blend, nullptr) << i;
      // With two viewports, both blends point at the same bias, owned by the transition. Releasing
      // it for one viewport alone would leave the other with a dangling pointer.
      ASSERT_EQ(blend->bias, t->mCamBlendBias) << i;
      blends.push_back(blend);
    }
    for (int i = 0; i < viewports; ++i) zViewportGetCamera(i)->update(*scene, 0.1f);
    // From here on t must not be used; the checks go through the blends saved above.
    Deactivate(t->GetHandle());
    for (int i = 0; i < viewports; ++i) {
      zCam* g = zViewportGetCamera(i);
      xCamBlend* blend = blends[static_cast<size_t>(i)];
      // Each blend has fallen back to the time bias it holds itself. This is checked before the
      // update, which ends the blend.
      EXPECT_EQ(blend->bias, &blend->timeBias) << i;
      EXPECT_EQ(blend->transition, nullptr) << i;
      xCam* dest = blend->dst;
      g->update(*scene, 0.1f);
      EXPECT_EQ(g->primary, dest) << i;
    }
  }
  EXPECT_EQ(DoneEvents(), 0);
}

class CurveFlightTest : public TransitionTest {
 protected:
  // A flight from start along the curve (0,0,0)-(10,0,0) to a fixed camera
  // object turned by destYaw, whose camera becomes dest; each flight has
  // objects of its own.
  xCamPathBias* Fly(const xVec3& from, float T, float a, float d, std::vector<Bead> beads, float destYaw = 0.0f) {
    // Ids are spaced 0x10000 apart, with the transition at the base, the curve at +1 and the
    // destination at +2, so a test can fly repeatedly without clashes.
    const u64 base = 0x10000 * ++flights;
    const u64 curve = base + 1, destination = base + 2;
    Curve({{0, 0, 0}, {10, 0, 0}}, curve);
    Destination(destination, destYaw);
    for (Bead& b : beads)
      if (b.id == kDestination) b.id = destination;
    group->reset();
    // Must be set before the begin event, because the group's position decides whether there is a
    // flight and in which direction.
    group->mat.pos = from;
    group->transition_to(start, nullptr, false, false);
    t = Transition(base, Vuva::TransType::Curve, T, destination, a, d, beads, curve);
    zEntEvent(t, kEventCameraTransitionBegin);
    auto* blend = dynamic_cast<xCamBlend*>(group->primary);
    dest = blend ? blend->dst : nullptr;
    return blend ? dynamic_cast<xCamPathBias*>(blend->bias) : nullptr;
  }
  TestCam start{1};
  xCam* dest = nullptr;
  xCamTransition* t = nullptr;
  int flights = 0;
};

TEST_F(CurveFlightTest, AFlightStartedAtTheEndRunsBackward) {
  // Bead positions follow the flight and not the curve: flying backward, u falls from 1 to 0 and
  // the beads are looked up at 1 - u. The first bead stays the source and the last the destination
  // in both directions.
  const std::vector<Bead> beads = {{0, 0, 0, 0}, {0.5f, 90, 0, 0}, {1, 0, 0, kDestination}};
  // The destination camera looks elsewhere than the source.
  xCamPathBias* path = Fly({10, 0, 0.05f}, 2.0f, 0.0f, 0.0f, beads, -1.0f);
  ASSERT_NE(path, nullptr);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(path->isReverse, -1.0f);
  EXPECT_EQ(path->mLastU, 1.0f);
  EXPECT_EQ(path->srcCamera, &start);
  ASSERT_NE(path->targetList, nullptr);
  EXPECT_EQ(path->targetList[0], nullptr);
  EXPECT_EQ(path->targetList[2], zSceneFindObject(dest->owner));
  EXPECT_GT(std::fabs(dest->mat.at.x), 0.5f) << "turned away from the source's +z";
  // Checks the group's forward axis against a slerp from one heading to the other at fraction f,
  // so a blend of Euler angles or of matrix rows would show up as a difference.
  auto expectHeading = [&](const xMat3x3& from, const xMat3x3& to, float f) {
    xQuat qa, qb, q;
    xQuatFromMat(&qa, &from);
    xQuatFromMat(&qb, &to);
    xQuatSlerp(&q, &qa, &qb, f);
    xMat3x3 m;
    xQuatToMat(&q, &m);
    EXPECT_NEAR(group->mat.at.x, m.at.x, 1e-4f) << f;
    EXPECT_NEAR(group->mat.at.z, m.at.z, 1e-4f) << f;
  };
  xMat3x3 bead;
  xMat3x3Euler(&bead, kPi / 2, 0.0f, 0.0f);
  group->update(*scene, 0.5f);
  EXPECT_NEAR(path->mLastU, 0.75f, 1e-4f) << "constant speed L / T = 5 backward";
  EXPECT_NEAR(group->mat.pos.x, 7.5f, 1e-3f);
  // 1 - u = 0.25 lies half way from the first bead (the source's heading)
  // to the bead at 0.5 (yaw 90 degrees).
  expectHeading(start.mat, bead, 0.5f);
  EXPECT_NEAR(path->GetBias(), xSCurve(0.25f), 1e-6f);
  group->update(*scene, 0.5f);
  // 1 - u is now 0.5, exactly on the middle bead, so both ends of the slerp are that bead.
  expectHeading(bead, bead, 1.0f);
  group->update(*scene, 0.25f);
  // 1 - u = 0.625: a quarter of the way from that bead to the destination
  // camera's heading.
  EXPECT_NEAR(path->mLastU, 0.375f, 1e-4f);
  expectHeading(bead, dest->mat, 0.25f);
  // At speed 5 the remaining 3.75 units take 0.75 seconds, two steps, and the handover may need
  // one more. The limit keeps a stuck flight from looping forever.
  for (int i = 0; i < 4 && group->primary != dest; ++i) group->update(*scene, 0.5f);
  EXPECT_EQ(group->primary, dest);
  EXPECT_EQ(DoneEvents(), 1);
  EXPECT_EQ(path->targetList, nullptr) << "cleaned up when done";
}

TEST_F(CurveFlightTest, AFlightStartsOnlyAtAnEndOfTheCurve) {
  struct Case {
    xVec3 at;
    bool flies;
    float dir;
  } cases[] = {{{0, 0, 0.09f}, true, 1.0f}, {{10, 0.09f, 0}, true, -1.0f}, {{0, 0, 0.11f}, false, 0}, {{5, 0, 0}, false, 0}};
  for (const Case& c : cases) {
    xCamPathBias* path = Fly(c.at, 2.0f, 0.0f, 0.0f, {{0, 0, 0, 0}, {1, 0, 0, kDestination}});
    EXPECT_EQ(path != nullptr, c.flies) << c.at.x << " " << c.at.z;
    EXPECT_EQ(group->primary != &start, c.flies) << "the destination takes the viewport only for a flight";
    if (path) {
      EXPECT_EQ(path->isReverse, c.dir);
    }
  }
}

// With ramps that fit, the top speed is 2L / (2T - a - d - 0.3). For T = 2 and a = d = 1 that is
// 20 / 1.7, about 11.76. Half way up the ramp the speed is 5.88, and a step of 0.5 covers 2.94 of
// 10 units, so u is about 0.294. At the constant speed L / T = 5 the same step gives 0.25.
TEST_F(CurveFlightTest, TheSpeedProfileFollowsAccelerationAndDeceleration) {
  // Length 10; one step from the start.
  struct Case {
    float T, a, d, dt;
    float u;  // after the step
  } cases[] = {
      {2.0f, 1.0f, 1.0f, 0.5f, (20.0f / 1.7f) * 0.5f * 0.5f / 10.0f},  // a + d = T: trapezoid, v = vmax t / a
      {2.0f, 1.5f, 1.0f, 0.5f, 0.25f},                                 // a + d > T: L / T
      {2.0f, 0.0f, 0.0f, 0.5f, 0.25f},                                 // no ramps: L / T
      {2.0f, 2.0f, 2.0f, 0.5f, 0.25f},
      {0.2f, 0.1f, 0.1f, 0.01f, 0.05f},  // 2T - a - d within 0.3: L / T, no division by 0
  };
  for (const Case& c : cases) {
    xCamPathBias* path = Fly({0, 0, 0}, c.T, c.a, c.d, {{0, 0, 0, 0}, {1, 0, 0, kDestination}});
    ASSERT_NE(path, nullptr);
    // A single step, so u shows the speed chosen at the end of that step: the clock moves on
    // before the speed is worked out.
    group->update(*scene, c.dt);
    EXPECT_NEAR(path->mLastU, c.u, 1e-4f) << c.a << " " << c.d;
  }
}

TEST_F(CurveFlightTest, NearTheEndTheSpeedStaysAtLeastPointTwo) {
  xCamPathBias* path = Fly({0, 0, 0}, 2.0f, 0.5f, 1.5f, {{0, 0, 0, 0}, {1, 0, 0, kDestination}});
  ASSERT_NE(path, nullptr);
  // Puts the flight 0.01 seconds before its end but only half way along. The deceleration ramp
  // would give less than 0.1 here, so the floor of 0.2 applies and the step moves 0.001 units, or
  // 0.0001 in u.
  path->time = 1.99f;
  path->mLastU = 0.5f;
  path->Update(0.005f);
  EXPECT_NEAR(path->mLastU, 0.5f + 0.2f * 0.005f / 10.0f, 1e-6f);
  // u is still about 0.5, so a value this near 1 shows that the bias follows the clock and not the
  // distance flown.
  EXPECT_GT(path->GetBias(), 0.99f);
}

TEST_F(CurveFlightTest, AFlightOfNoDurationEndsAtOnce) {
  xCamPathBias* path = Fly({0, 0, 0}, 0.0f, 0.0f, 0.0f, {{0, 0, 0, 0}, {1, 0, 0, kDestination}});
  ASSERT_NE(path, nullptr);
  // A duration of 0 must not be divided by: the first update jumps to the end of the curve, and
  // the finite check would catch a NaN or infinity. The viewport passes to the destination on the
  // second update.
  group->update(*scene, 0.1f);
  EXPECT_EQ(path->mLastU, 1.0f);
  EXPECT_FALSE(path->IsActive());
  EXPECT_EQ(path->GetBias(), 1.0f);
  EXPECT_TRUE(std::isfinite(group->mat.pos.x));
  EXPECT_NEAR(group->mat.pos.x, 10.0f, 1e-4f);
  group->update(*scene, 0.1f);
  EXPECT_EQ(group->primary, dest);
}

TEST(xCamSupportLOSBar, TheRailKeepsItsWorldHeightWithinLimits) {
  xCamSupportLOSBar::cfg.rail_ymin = 1.0f;
  xCamSupportLOSBar::cfg.rail_ymax = 3.0f;
  xCamSupportLOSBar bar;
  bar.reset({0, 5, 0}, {0, 5, -2});
  // Origin and rail start at the same height, an offset of 0, which is raised to the minimum of 1.
  // The rail's world height is therefore 6.
  EXPECT_EQ(bar.rail_yoffset, 1.0f);
  bar.begin_update({0, 4, 0});
  EXPECT_EQ(bar.rail_yoffset, 2.0f) << "the origin fell by 1";
  // The offset and origin from before the update are kept beside the new ones.
  EXPECT_EQ(bar.last_rail_yoffset, 1.0f);
  EXPECT_EQ(bar.last_origin.y, 5.0f);
  bar.begin_update({0, 1, 0});
  // Keeping the height of 6 above an origin at 1 would take an offset of 5, so it is cut to 3. The
  // rail drops to 4, and that becomes the height the next update tries to keep.
  EXPECT_EQ(bar.rail_yoffset, 3.0f) << "held at the maximum";
  bar.begin_update({0, 10, 0});
  // 4 - 10 = -6, raised to 1.
  EXPECT_EQ(bar.rail_yoffset, 1.0f) << "held at the minimum";
  bar.precollide();
  const float before = bar.rail_yoffset;
  // The pivot collision reports no hit and must leave the offset as the update set it.
  EXPECT_FALSE(bar.collide_pivot());
  EXPECT_EQ(bar.rail_yoffset, before);
}

}  // namespace
}  // namespace camera_transition_test
