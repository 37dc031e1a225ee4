// Combat: the attack state kept in step with the animation (hit window,
// effect window, looping and chained attacks, grab and attack rows, hit
// tracking), attack tables built from records the tools write, damage
// scaling by the receiver's multipliers, hits delivered to players, NPCs
// and other objects, and an attack's rumble started once.
#include "Game/Player/zCombat.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCDamage.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zGradientCurve.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace combat_test {

constexpr u32 kStateA = 0xA0, kStateB = 0xB0, kStateC = 0xC0;
// CostEvents looks for this hash in the delivery log. One such event goes to the attacker for each
// attack started, so counting them tells a new attack from one that merely goes on.
const u32 kAttackCost = xStrHash("HandleAttackCost");

// A model whose animation plays one state on its first single; the test
// sets the state's id, its combat flags and the single's time.
struct AnimRig {
  // The animation is wired by pointers between the rig's own members, and the identity matrix
  // leaves the model at the origin until a test moves it.
  AnimRig() {
    play.NumSingle = 1;
    play.Single = &single;
    play.Table = &table;
    single.State = &state;
    single.CurrentSpeed = 1.0f;
    model.Anim = &play;
    xMat4x3Identity(&model.Mat);
  }
  // A copied rig would keep pointing at the single, state and table of the one it was copied from,
  // so copying is ruled out.
  AnimRig(const AnimRig&) = delete;
  AnimRig& operator=(const AnimRig&) = delete;
  void Set(u32 id, u32 flags, float time) {
    state.ID = id;
    state.Flags = flags;
    single.Time = time;
  }

  xAnimTable table{};
  xAnimState state{};
  xAnimSingle single{};
  xAnimPlay play{};
  World::xJQModel model;
};

// The tests fill the rows first, then call Init, then drive the animation with Step. Init hands
// over the arrays themselves, and runningAttack and runningGrab point into them, so the tests
// identify the chosen row by its address.
class CombatStateTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    attacker = EntityProbe(0x500);
    attacker->jqModel.data = &rig.model;
  }
  void TearDown() override {
    // The model belongs to the rig and is only lent to the attacker. It is taken back before the
    // base fixture tears its objects down.
    attacker->jqModel.data = nullptr;
    ObjectWorld::TearDown();
  }
  // Rows are told apart by their numbers: the first costs 1 and deals 10, the second costs 2 and
  // deals 20. flags go into the row's damage flags. The array has room for four rows, so a test
  // that loops over cases sets count back to 0, and the row is reset because its slot may have
  // been used before.
  zCombatAttack& Row(u32 state, float start = 0.2f, float end = 0.6f, u32 flags = 0) {
    zCombatAttack& a = attacks[count++];
    a = zCombatAttack{};
    a.state = state;
    a.attackStart = start;
    a.attackEnd = end;
    a.cost = static_cast<float>(count);
    a.damageInfo = SetupDamageInfo(10.0f * static_cast<float>(count), 1, 0, flags);
    return a;
  }
  // The counts are passed by value, so rows and grabs added after this call are not seen until
  // Init runs again.
  void Init() { combat.Init(nullptr, 1, 0, attacks, count, grabs, grabCount, nullptr, 0, 100, 1, 1, 0); }
  // One combat step with the animation at (id, flags, time).
  void Step(u32 id, u32 flags, float time, float dt = 0.1f) {
    // time and dt are independent: time is where the animation stands, dt is how much the frame
    // adds to ages and timers. A test may give a dt that does not match the change in time, to
    // make the two effects distinguishable.
    rig.Set(id, flags, time);
    combat.PostUpdate(attacker, dt);
  }
  // Hit objects of the given ages, the run starting at slot first.
  void Seed(int first, const std::vector<float>& ages) {
    // Slots are taken modulo kMaxHitObjects, so a run may cross the end of the ring: three ages
    // from slot 22 land in 22, 23 and 0. Ages are given from the oldest end on. The attacker
    // stands in as the object in each slot, since the tests look only at ages, count and the two
    // end indices.
    combat.firstValidHitObjectIndex = static_cast<s8>(first);
    combat.hitObjectCount = static_cast<u8>(ages.size());
    for (size_t k = 0; k < ages.size(); ++k) {
      const int slot = (first + static_cast<int>(k)) % zCombat::kMaxHitObjects;
      combat.hitObjects[slot] = attacker;
      combat.hitObjectsTime[slot] = ages[k];
      combat.lastValidHitObjectIndex = static_cast<s8>(slot);
    }
  }
  int CostEvents() const {
    int n = 0;
    // The log is static and shared by the probe objects, so the count is limited to deliveries to
    // 0x500, the attacker's uid in SetUp.
    for (const auto& d : TestSupport::ProbeObject::log) n += d.to == 0x500 && d.event == kAttackCost;
    return n;
  }

  AnimRig rig;
  TestSupport::ProbeEntity* attacker = nullptr;
  zCombatAttack attacks[4];
  u16 count = 0;
  zCombatGrab grabs[3];
  u16 grabCount = 0;
  zCombat combat;
};

TEST_F(CombatStateTest, TheHitWindowAgesHitObjectsOnlyWhileOpenAndAnEndNotPastTheStartLeavesItOpen) {
  struct Case {
    const char* what;
    float start, end, time;
    bool open;
  };
  const Case cases[] = {
      {"before the start", 0.5f, 0.8f, 0.4f, false},
      {"inside", 0.5f, 0.8f, 0.6f, true},
      {"past the end", 0.5f, 0.8f, 0.9f, false},
      {"end before the start: open-ended", 0.5f, 0.2f, 5.0f, true},
      {"end at the start: open-ended", 0.5f, 0.5f, 3.0f, true},
      {"open-ended, before its start", 0.5f, 0.2f, 0.4f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    count = 0;
    Row(kStateA, c.start, c.end, 0x80);
    Init();
    // The first step starts the attack just short of the time under test, so the second is an
    // ordinary update of a running attack. The seeded age then shows the result: 0.5 + 0.25 = 0.75
    // if the window is open at the new time, still 0.5 if not.
    Step(kStateA, zCombat::kStartsAttack, c.time - 0.05f);
    Seed(0, {0.5f});
    Step(kStateA, zCombat::kStartsAttack, c.time, 0.25f);
    ASSERT_EQ(combat.runningAttack, &attacks[0]);
    EXPECT_FLOAT_EQ(combat.hitObjectsTime[0], c.open ? 0.75f : 0.5f);
  }
  // Without flag 0x80 the window ages nothing.
  count = 0;
  // Time 0.6 lies inside the window from 0.5 to 0.8, so the missing flag is the only reason the
  // age stays at 0.5.
  Row(kStateA, 0.5f, 0.8f, 0);
  Init();
  Step(kStateA, zCombat::kStartsAttack, 0.55f);
  Seed(0, {0.5f});
  Step(kStateA, zCombat::kStartsAttack, 0.6f, 0.25f);
  EXPECT_FLOAT_EQ(combat.hitObjectsTime[0], 0.5f);
}

TEST_F(CombatStateTest, HitObjectsAgedExactlyOneSecondStayAndOlderOnesLeaveFromTheOldestEnd) {
  Row(kStateA, 0.0f, 0.0f, 0x80);  // open from 0 on
  Init();
  Step(kStateA, zCombat::kStartsAttack, 0.1f);
  // Three entries wrapping round the ring's end: slots 22, 23 and 0; the
  // middle one is older than the first, which alone holds the others back.
  Seed(22, {0.75f, 0.9f, 0.25f});
  // The ages become 1.0, 1.15 and 0.5. The second is already over the limit but is not removed,
  // because removal begins at the oldest end and stops at the first entry that may stay. 0.75 and
  // 0.25 are exact in binary, so the sum is exactly the limit.
  Step(kStateA, zCombat::kStartsAttack, 0.35f, 0.25f);
  EXPECT_EQ(combat.hitObjectCount, 3) << "1.0 s exactly stays";
  EXPECT_FLOAT_EQ(combat.hitObjectsTime[22], 1.0f);
  // Now the ages are 1.1, 1.25 and 0.6. With the first over the limit the second goes too, and the
  // start of the run wraps from slot 22 to slot 0.
  Step(kStateA, zCombat::kStartsAttack, 0.45f, 0.1f);
  EXPECT_EQ(combat.hitObjectCount, 1) << "the two oldest leave, the third stays";
  EXPECT_EQ(combat.firstValidHitObjectIndex, 0);
  EXPECT_FLOAT_EQ(combat.hitObjectsTime[0], 0.6f);
  // 0.6 + 0.5 passes the limit and empties the ring; an empty run is marked by -1 in both indices.
  Step(kStateA, zCombat::kStartsAttack, 1.0f, 0.5f);
  EXPECT_EQ(combat.hitObjectCount, 0);
  EXPECT_EQ(combat.firstValidHitObjectIndex, -1);
  EXPECT_EQ(combat.lastValidHitObjectIndex, -1);
}

TEST_F(CombatStateTest, TheEffectRunsOnlyInsideAWindowOfNonZeroLength) {
  struct Case {
    const char* what;
    float start, end, time;
    bool runs;
  };
  // Equal start and end mean opposite things in the two windows: the effect does not run at all,
  // whereas the hit window stays open from its start on. An end before the start leaves both
  // open-ended, and an effect's end time itself still counts as inside.
  const Case cases[] = {
      {"start equals end, at it", 0.3f, 0.3f, 0.3f, false},
      {"start equals end, later", 0.3f, 0.3f, 0.9f, false},
      {"inside", 0.2f, 0.5f, 0.3f, true},
      {"at the end", 0.2f, 0.5f, 0.5f, true},
      {"past the end", 0.2f, 0.5f, 0.6f, false},
      {"end before start: open-ended", 0.5f, 0.2f, 4.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    count = 0;
    zCombatAttack& a = Row(kStateA);
    a.effectStart = c.start;
    a.effectEnd = c.end;
    Init();
    // The attack is started at time 0 first, so that the second step judges the effect at the
    // case's time with the attack already running.
    Step(kStateA, zCombat::kStartsAttack, 0.0f);
    Step(kStateA, zCombat::kStartsAttack, c.time);
    EXPECT_EQ(combat.runningEffect, c.runs);
  }
}

TEST_F(CombatStateTest, ALoopingAttackWithFlag40ForgetsItsHitObjectsAtTheWrapAndWithoutItKeepsThem) {
  for (const bool loops : {true, false}) {
    SCOPED_TRACE(loops ? "0x40" : "no 0x40");
    count = 0;
    Row(kStateA, 0.0f, 0.0f, loops ? 0x40 : 0);
    Init();
    Step(kStateA, zCombat::kStartsAttack, 0.1f);
    ASSERT_EQ(CostEvents(), 1);
    Step(kStateA, zCombat::kStartsAttack, 0.8f);
    // Seeded after the last step before the wrap, so the only update these entries see is the wrap
    // itself. Neither row has flag 0x80, so their ages play no part.
    Seed(3, {0.2f, 0.1f});
    combat.hitObject = true;
    // The same state with a smaller time, 0.05 after 0.8, is a loop and not a new attack. Flag
    // 0x40 clears the hit objects and the hitObject mark, so that the next pass can hit the same
    // targets again; without it both survive.
    Step(kStateA, zCombat::kStartsAttack, 0.05f);  // the animation wrapped
    EXPECT_EQ(combat.runningAttack, &attacks[0]) << "the attack goes on";
    EXPECT_FLOAT_EQ(combat.runningAttackTimer, 0.05f) << "its timer follows the animation";
    EXPECT_EQ(combat.hitObjectCount, loops ? 0 : 2);
    EXPECT_EQ(combat.firstValidHitObjectIndex, loops ? -1 : 3);
    EXPECT_EQ(combat.hitObject, !loops);
    EXPECT_EQ(CostEvents(), 1) << "no new attack starts";
    // The log would carry this turn's cost event into the next, where the count is expected to be
    // 1 again.
    TestSupport::ProbeObject::log.clear();
  }
}

TEST_F(CombatStateTest, AChainedAttackStartsOnTheFirstFramePastTheRunningAttacksLastTime) {
  zCombatAttack& a = Row(kStateA, 0.1f, 0.4f);
  // The animation stays in state A to the end of the test, so the move to row B comes from this
  // field alone and not from a state change.
  a.chainStateID = kStateB;
  a.effectStart = 0.1f;
  a.effectEnd = 0.45f;
  a.rumbleEffect.startTime = 0.5f;  // the latest of the three
  Row(kStateB, 0.0f, 0.3f);
  Init();
  // The running attack's last time is the largest of the attack's end at 0.4, the effect's end at
  // 0.45 and the rumble's start at 0.5. Reaching 0.5 exactly is not enough to chain; 0.55 is the
  // first step past it.
  const float times[] = {0.0f, 0.3f, 0.45f, 0.5f};
  for (float t : times) {
    Step(kStateA, zCombat::kStartsAttack, t);
    EXPECT_EQ(combat.runningAttack, &attacks[0]) << "at " << t;
  }
  EXPECT_FLOAT_EQ(combat.GetRunningAttackLastTime(), 0.5f);
  Step(kStateA, zCombat::kStartsAttack, 0.55f);
  EXPECT_EQ(combat.runningAttack, &attacks[1]);
  EXPECT_FLOAT_EQ(combat.currentDamage, 20.0f);
  ASSERT_EQ(CostEvents(), 2);
  const TestSupport::Delivery& cost = TestSupport::ProbeObject::log.back();
  Vuva::EventAny param(cost.param.data(), static_cast<u32>(cost.param.size()));
  EXPECT_FLOAT_EQ(param.F32(0), 2.0f) << "the chained row's cost";
  // With no attack running the last time is -FLT_MAX.
  combat.ClearRunningAttack(attacker);
  EXPECT_EQ(combat.GetRunningAttackLastTime(), -FLT_MAX);
}

TEST_F(CombatStateTest, OfTwoGrabRowsOfAStateTheLaterIsUsedAndOfTwoAttackRowsTheEarlier) {
  Row(kStateA);
  Row(kStateA);
  // The two grab rows for state A differ in their windows, and neither window contains the 0.25
  // used below: a grab is picked by its state alone. The row for state C sits between them to show
  // that the search passes over other states and goes on to the last match.
  grabs[0] = {kStateA, 0.1f, 0.2f, nullptr};
  grabs[1] = {kStateC, 0.1f, 0.2f, nullptr};
  grabs[2] = {kStateA, 0.3f, 0.4f, nullptr};
  grabCount = 3;
  Init();
  Step(kStateA, zCombat::kStartsAttack | zCombat::kStartsGrab, 0.25f);
  EXPECT_EQ(combat.runningAttack, &attacks[0]);
  EXPECT_EQ(combat.runningGrab, &grabs[2]);
  EXPECT_FLOAT_EQ(combat.runningGrabTimer, 0.25f);
  // A state entered without the grab and attack flags clears both.
  Step(kStateB, 0, 0.0f);
  EXPECT_EQ(combat.runningAttack, nullptr);
  EXPECT_EQ(combat.runningGrab, nullptr);
}

TEST_F(CombatStateTest, AContinuedAttackKeepsRunningAcrossAStateChangeAndItsSpheresFollowTheirBones) {
  zCombatAttack& a = Row(kStateA, 0.0f, 1.0f);
  // The first hit bone sets no radius of its own and so falls back to this one; the second has its
  // own 2.0. Both follow bone 0, which here moves with the model's matrix, so with the model at x
  // = 3 the first sphere's centre is at (3, 1, 0).
  a.attackRadius = 0.5f;
  a.hitBones[0].bone = 0;
  a.hitBones[0].boneOffset = {0, 1, 0};
  a.hitBones[1].bone = 0;
  a.hitBones[1].radius = 2.0f;
  Init();
  rig.model.Mat.pos = {3, 0, 0};
  Step(kStateA, zCombat::kStartsAttack, 0.2f);
  EXPECT_NEAR(combat.location[0].sphere.r, 0.5f, 1e-5f) << "the row's radius, times the bone's mean scale";
  EXPECT_NEAR(combat.location[1].sphere.r, 2.0f, 1e-5f) << "the hit bone's own radius";
  EXPECT_FLOAT_EQ(combat.location[0].sphere.center.x, 3.0f);
  EXPECT_FLOAT_EQ(combat.location[0].sphere.center.y, 1.0f);
  EXPECT_FLOAT_EQ(combat.location[0].previousSphere.center.x, 3.0f) << "a new attack restarts its spheres";
  // The model moves by 1 between two steps of the same attack. The sphere goes to x = 4 while
  // previousSphere keeps 3, so the pair spans the frame's movement; only a newly started attack
  // sets both to the same place.
  rig.model.Mat.pos = {4, 0, 0};
  // Into state B with the continue flag: attack A keeps running, its timer
  // advancing by the frame.
  Step(kStateB, zCombat::kContinuesAttack, 0.0f, 0.1f);
  EXPECT_EQ(combat.runningAttack, &attacks[0]);
  EXPECT_FLOAT_EQ(combat.runningAttackTimer, 0.3f);
  EXPECT_FLOAT_EQ(combat.location[0].sphere.center.x, 4.0f);
  EXPECT_FLOAT_EQ(combat.location[0].previousSphere.center.x, 3.0f);
  // The timer goes 0.2, 0.3, 0.4 by adding dt, although state B's own animation is only at 0 and
  // then 0.1. Following the animation here, as a looping attack does, would throw the attack back
  // to its beginning.
  Step(kStateB, zCombat::kContinuesAttack, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(combat.runningAttackTimer, 0.4f);
  EXPECT_EQ(CostEvents(), 1);
}

// A human player's pad on game port 0.
class HumanPad : public zPlayerInputAI {
 public:
  // The base is a computer player's input, so no real controller is needed, but the pad must
  // report itself as human and name a port. The test then looks for its rumble in m_padInfo[0],
  // the entry of that port.
  bool IsAI() const override { return false; }
  u32 GetPlayerInputPort() const override { return 0; }
};

// An attack's rumble starts once, on the step whose time crosses its start
// time, not on every step after it, whichever of the three emitter kinds a
// pack places names it: the plain effect, the box and the sphere, each
// through its own row of the type table (the sphere's row is a plain
// entity's, not a scene object's).
TEST_F(CombatStateTest, AnAttacksRumbleStartsOnceOnTheStepThatCrossesItsStartTime) {
  // The plain effect is placed first because the box and the sphere do not describe a rumble
  // themselves; each carries the uid of this effect in its effect field.
  constexpr u64 kEffect = 0x77, kBox = 0x78, kSphere = 0x79;
  auto hash = [](unsigned row) { return Util::g_rttidDataTable[row].wmlType; };
  {
    Tools::SchemaWriter w(Vuva::kRumbleRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kEffect, hash(Util::RTTID_Rumble), 1);
    root.Set("time", 5).Set("intensity", 0.4).Set("effectId", 5);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    ASSERT_NE(Activate<xRumble::basicEmitter>(Insert(kEffect, hash(Util::RTTID_Rumble), w.Finish())), nullptr);
  }
  {
    Tools::SchemaWriter w(Vuva::kRumbleBoxEmitterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kBox, hash(Util::RTTID_Rumble_Box_Emitter), 1);
    root.SetU64("effect", kEffect).Set("min_Corner", -1, 0).Set("max_Corner", 1, 0);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    ASSERT_NE(Activate<xRumble::boxEmitter>(Insert(kBox, hash(Util::RTTID_Rumble_Box_Emitter), w.Finish())), nullptr);
  }
  {
    Tools::SchemaWriter w(Vuva::kRumbleSphericalEmitterRecord);
    auto root = w.Root();
    const unsigned row = xRumble::sphericalEmitter::kRTTID;
    TestSupport::WriteBase(root.Embed("base"), kSphere, hash(row), 1);
    root.SetU64("effect", kEffect).Set("radius", 4);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    ASSERT_NE(Activate<xRumble::sphericalEmitter>(Insert(kSphere, hash(row), w.Finish())), nullptr);
  }
  // One human player in the game's container.
  xRumble::Manager::Get() = xRumble::Manager();
  TestSupport::StandingPlayer body;
  HumanPad pad;
  body.playerInput = &pad;
  zPlayerContainerGet()->PushBack(&body);
  // The container and the rumble manager are global, and the container holds a pointer to the
  // local body. The destructor empties both however the test is left, including by a failed
  // ASSERT, and runs before body and pad are destroyed because it was declared after them.
  struct Leave {
    ~Leave() {
      zPlayerContainerGet()->empty();
      xRumble::Manager::Get() = xRumble::Manager();
    }
  } leave;

  struct Case {
    const char* what;
    u32 state;
    u64 emitter;
  };
  const Case cases[] = {{"the plain effect", kStateA, kEffect}, {"a box", kStateB, kBox}, {"a sphere", kStateC, kSphere}};
  for (const Case& c : cases) {
    // Each emitter kind gets its own row and state, so entering the next case's state starts a
    // fresh attack and the row's index equals the case's.
    zCombatAttack& a = Row(c.state, 0.1f, 0.4f);
    a.rumbleEffect.emitterID = c.emitter;
    a.rumbleEffect.startTime = 0.25f;
  }
  Init();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    std::vector<float> rumbled;
    // Only the step from 0.2 to 0.3 has the start time 0.25 inside it. The later steps run on past
    // the attack's end at 0.4, so a check that merely asked whether the start time had passed
    // would rumble on four steps instead of one.
    for (float t : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) {
      Step(c.state, zCombat::kStartsAttack, t);
      bool live = false;
      for (const xRumble::effectInternal& e : xRumble::Manager::Get().m_padInfo[0].m_effects)
        live = live || (e.pEmitter && e.IsLive());
      if (live) rumbled.push_back(t);
      // Cleared after each step, so a live effect on the next one must have been started by that
      // step and cannot be left over from an earlier one.
      xRumble::Manager::Get().ClearRumbling(0u);
    }
    EXPECT_EQ(combat.runningAttack, &attacks[k]) << "the attack ran throughout";
    EXPECT_EQ(rumbled, std::vector<float>{0.3f}) << "once, on the step from 0.2 to 0.3";
  }
}

// --- Forward movement from a scene's curve --------------------------------------------------------

// A scene whose level pack, written with the tools, places a straight
// generic curve rising from 0 to 3 over times 0 to 1; a combat record
// written by the tools whose first attack names that curve and whose second
// names a uid of no curve; and an attacker playing the attacks.
class CombatSceneTest : public SceneTest::SceneFixture {
 protected:
  static constexpr u64 kCurve = 0x5C, kNoCurve = 0x5D;
  void SetUp() override {
    SceneFixture::SetUp();
    attacker = EntityProbe(0x500);
    attacker->jqModel.data = &rig.model;
  }
  void TearDown() override {
    attacker->jqModel.data = nullptr;
    SceneFixture::TearDown();
  }
  static std::vector<u8> CurveBlob() {
    Tools::SchemaWriter w(Vuva::kGenericCurveRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kCurve, Tools::TypeHash("GenericCurve"), 1);
    // The last argument is the index into the range: x runs from 0 to 1 and y from 0 to 3. With no
    // points in between and linear interpolation towards the end value, the curve is simply 3
    // times the time, which makes the expected movements easy to work out.
    root.Set("xRange", 0.0, 0).Set("xRange", 1.0, 1).Set("yRange", 0.0, 0).Set("yRange", 3.0, 1);
    root.Set("startVal", 0.0).Set("endVal", 3.0).Set("endInterpType", GradientCurve::LINEAR);
    root.Point("points", 0);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return w.Finish();
  }

  AnimRig rig;
  TestSupport::ProbeEntity* attacker = nullptr;
  zCombat combat;
};

// Frame by frame the attacker is moved by the curve's rise since the last
// frame; over the whole attack that is the curve's rise from the attack's
// start to its end.
TEST_F(CombatSceneTest, AnAttacksForwardMovementIsTheRiseOfTheCurveItsScenesPackPlaces) {
  // The scene has to be up before the attack table is built, because the table's rows look their
  // curves up by uid at that moment and keep the pointer they find.
  assets.AddPack(SceneTest::LV01, "jorv/levels/lv01", {Insert(kCurve, Tools::TypeHash("GenericCurve"), CurveBlob())});
  ASSERT_TRUE(InitScene(SceneTest::LV01, "jorv/levels/lv01"));
  const GradientCurve::zGenericCurve* curve = GradientCurve::zGenericCurve::Find(kCurve);
  ASSERT_NE(curve, nullptr) << "the scene's pack brought the curve in";
  // Memory taken from the game's heap from here on is given back by xMemPopBase, so the attack
  // table must not be used after that call.
  const int level = xMemPushBase();
  Tools::SchemaWriter w(Vuva::kNPC_CombatRecord);
  auto rows = w.Root().Point("Attacks", 2);
  rows[0].Set("Name", kStateA).Embed("AttackMovement").SetU64("ForwardCurve", kCurve);
  rows[1].Set("Name", kStateB).Embed("AttackMovement").SetU64("ForwardCurve", kNoCurve);
  TestSupport::AlignedBlob blob(w.Finish());
  ASSERT_TRUE(Schema::Fix(Vuva::kNPC_CombatRecord, blob.Data(), blob.Size(), Platform::AddressToWord(blob.Data())));
  zCombatAttack* table = nullptr;
  unsigned int n = 0;
  zCombatInitAttackTable(reinterpret_cast<const Vuva::NPC_Combat*>(blob.Data()), &table, &n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(table[0].forwardMovementCurve, curve);
  EXPECT_EQ(table[1].forwardMovementCurve, nullptr) << "a uid that names no curve";
  combat.Init(nullptr, 1, 0, table, static_cast<u16>(n), nullptr, 0, nullptr, 0, 100, 1, 1, 0);

  struct Frame {
    float time;
    float moved;  // since the frame before
  };
  // Past the curve's last time the curve holds its end value.
  const Frame frames[] = {{0.2f, 0.0f}, {0.5f, 0.9f}, {0.9f, 1.2f}, {1.5f, 0.3f}, {2.0f, 0.0f}};
  float total = 0.0f;
  // The curve gives 0.6, 1.5, 2.7, 3 and 3 at these times, and each frame moves by the difference
  // from the one before. The first frame has no earlier value and moves by 0, so the 0.6 below the
  // starting time is never applied. The frame at 1.5 gets only the 0.3 that was left.
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "at " << f.time);
    rig.Set(kStateA, zCombat::kStartsAttack, f.time);
    combat.PostUpdate(attacker, 0.1f);
    // Movement is reported as present even on the frames that move by 0; it depends on the attack
    // having a curve, not on the amount.
    ASSERT_TRUE(combat.hasCombatMovement);
    EXPECT_NEAR(combat.combatMovement, f.moved, 0.01f);
    EXPECT_FLOAT_EQ(combat.combatMovementPrevTime, f.time);
    total += combat.combatMovement;
  }
  EXPECT_NEAR(total, 3.0f - 0.6f, 0.01f) << "from the attack's start at 0.2 to the curve's end";
  rig.Set(kStateB, zCombat::kStartsAttack, 0.0f);
  combat.PostUpdate(attacker, 0.1f);
  EXPECT_EQ(combat.runningAttack, &table[1]);
  EXPECT_FALSE(combat.hasCombatMovement) << "an attack without a curve";
  xMemPopBase(level);
  zSceneExit(0);
}

// --- Attack tables from written records ------------------------------------------------------------

class CombatAttackTable : public TestSupport::ObjectWorld {};

TEST_F(CombatAttackTable, ARecordWrittenByTheToolsGivesItsRowsAndARowKeepsItsFirstFourSpheres) {
  const int level = xMemPushBase();
  Tools::SchemaWriter w(Vuva::kNPC_CombatRecord);
  auto root = w.Root();
  root.Set("HitPoints", 80);
  auto rows = root.Point("Attacks", 2);
  rows[0].Set("Name", kStateA).Set("Cost", 3).Set("StartTime", 0.25).Set("EndTime", 0.75).Set("Radius", 0.5);
  rows[0].Set("ChainAttackState", kStateB).Set("HitBSP", 1);
  rows[1].Set("Name", kStateB);
  // Five spheres are written for a row that keeps four. Bones 10 to 14 and radii 0.1 to 0.5 differ
  // from one another, so the checks show that the first four were taken in order and the fifth
  // dropped.
  auto spheres = rows[0].Point("Spheres", 5);
  for (u32 j = 0; j < 5; ++j) spheres[j].Set("Bone", 10 + j).Set("Radius", 0.1 * (j + 1));
  TestSupport::AlignedBlob blob(w.Finish());
  ASSERT_EQ(Schema::FindDeclaration(xStrHash("NPC_Combat")), &Vuva::kNPC_CombatRecord);
  ASSERT_TRUE(Schema::Fix(Vuva::kNPC_CombatRecord, blob.Data(), blob.Size(), Platform::AddressToWord(blob.Data())));
  auto* combat = reinterpret_cast<Vuva::NPC_Combat*>(blob.Data());
  // The fields the declaration leaves to the struct: offsets, hit areas,
  // the damage record and the rumble.
  Vuva::CombatAttack* r = combat->Attacks.data.Get();
  Vuva::CombatAttackSphere* s = r[0].Spheres.data.Get();
  s[0].Offset[1] = 2.0f;
  s[0].HitArea.type = 1;
  s[0].HitArea.area = 7;
  s[1].HitArea.type = 2;
  s[1].HitArea.area = 9;
  r[0].DamageInfo = SetupDamageInfo(12, 11, 1, 0x80);
  r[0].RumbleEmitter.RumbleEmitterID = 0x77;
  r[0].RumbleEmitter.RumbleStartTime = 0.5f;

  zCombatAttack* table = nullptr;
  // A value no result could have, so the check on n shows that the call wrote it.
  unsigned int n = 99;
  zCombatInitAttackTable(combat, &table, &n);
  ASSERT_EQ(n, 2u);
  ASSERT_NE(table, nullptr);
  const zCombatAttack& a = table[0];
  EXPECT_EQ(a.state, kStateA);
  EXPECT_FLOAT_EQ(a.cost, 3.0f);
  EXPECT_FLOAT_EQ(a.attackStart, 0.25f);
  EXPECT_FLOAT_EQ(a.attackEnd, 0.75f);
  EXPECT_FLOAT_EQ(a.attackRadius, 0.5f);
  EXPECT_EQ(a.chainStateID, kStateB);
  EXPECT_TRUE(a.hitsBSP);
  EXPECT_EQ(a.hitFilter, 25u);
  EXPECT_FLOAT_EQ(a.damageInfo.Damage, 12.0f);
  EXPECT_EQ(a.rumbleEffect.emitterID, 0x77u);
  EXPECT_FLOAT_EQ(a.rumbleEffect.startTime, 0.5f);
  EXPECT_EQ(a.effectStart, 0.0f);
  EXPECT_EQ(a.hitCB, nullptr);
  for (u32 j = 0; j < 4; ++j) {
    EXPECT_EQ(a.hitBones[j].bone, 10 + j) << j;
    EXPECT_FLOAT_EQ(a.hitBones[j].radius, 0.1f * static_cast<float>(j + 1)) << j;
  }
  EXPECT_FLOAT_EQ(a.hitBones[0].boneOffset.y, 2.0f);
  EXPECT_EQ(a.hitBones[0].hitArea, 7u) << "area of a union of type 1";
  // This is stricter than GetHitAreaFromHitSpotAsset, which returns the stored area for types 0 to
  // 5; here type 2 already loses its area 9.
  EXPECT_EQ(a.hitBones[1].hitArea, 0u) << "any other type gives 0";
  // 0xFFFF marks a hit bone slot that is not in use.
  for (const hitBoneInfo& b : table[1].hitBones) EXPECT_EQ(b.bone, 0xFFFF) << "a row without spheres";

  // A null record is accepted and resets both outputs, so a caller is not left with the table from
  // an earlier call.
  zCombatInitAttackTable(nullptr, &table, &n);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(n, 0u);
  xMemPopBase(level);
}

// --- Damage scaling --------------------------------------------------------------------------------

Vuva::DamageMult Mult(u32 source, float multiplier) {
  // The remaining settings stay zero, and an entry in that form is not held back by any of them:
  // it applies to whatever hit its source type covers.
  Vuva::DamageMult m{};
  m.SourceType = source;
  m.DamageMods.DamageMultiplier = multiplier;
  return m;
}

TEST(CombatDamageScaling, AnExactSourceEntryBeatsAGeneralOneEvenLaterInTheListWhenItsSettingsMatch) {
  // The general entry comes first on purpose, so taking the first usable entry would give 20 for a
  // light hit instead of 30. The heavy entry also requires the knockback bit, 0x200. A hit without
  // that bit falls back to the general entry, 10 * 2 = 20, and is not left unscaled.
  Vuva::DamageMult mults[3] = {Mult(Vuva::eHitSourceGENERAL, 2.0f), Mult(Vuva::eHitSourceENEMY_HEAVY, 5.0f),
                               Mult(Vuva::eHitSourceENEMY_LIGHT, 3.0f)};
  mults[1].MatchDamageSettings.MatchKnockback = Vuva::eSettingRequirementMustBeSet;
  struct Case {
    const char* what;
    u32 source, flags, count;
    float applied;
    bool has;
  };
  const Case cases[] = {
      {"exact entry later in the list", Vuva::eHitSourceENEMY_LIGHT, 0, 3, 30.0f, true},
      {"no exact entry: the general one", Vuva::eHitSourceDOT, 0, 3, 20.0f, true},
      {"exact entry whose settings fail: the general one", Vuva::eHitSourceENEMY_HEAVY, 0, 3, 20.0f, true},
      {"exact entry whose settings hold", Vuva::eHitSourceENEMY_HEAVY, 0x200, 3, 50.0f, true},
      {"no entries", Vuva::eHitSourceENEMY_LIGHT, 0, 0, 10.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vuva::MatchSettings match{};
    Vuva::DamageModifiers mods{};
    // Starts as the opposite of the expected answer, so the check passes only if the call really
    // sets it.
    bool has = !c.has;
    const zCombatDamageInfo hit(nullptr, SetupDamageInfo(10, c.source, 0, c.flags));
    EXPECT_FLOAT_EQ(zCombat::GetAppliedDamage(nullptr, hit, mults, c.count, match, mods, has), c.applied);
    EXPECT_EQ(has, c.has);
  }
}

TEST(CombatDamageScaling, EachSettingRequirementHoldsAgainstItsOwnBitSetAndClear) {
  // The position in this list is also the position of the matching word in MatchDamageSettings:
  // the first word is tested against 0x200, the last against 0x80000. The order therefore has to
  // follow the struct's.
  const u32 bits[7] = {0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x80000};
  struct Case {
    Vuva::eSettingRequirement requirement;
    bool set, matches;
  };
  // A requirement outside the three known values is treated as met. The elemental setting of a
  // target does the reverse: there the same value 7 makes the entry fail.
  const Case cases[] = {
      {Vuva::eSettingRequirementDoesNotMatter, true, true}, {Vuva::eSettingRequirementDoesNotMatter, false, true},
      {Vuva::eSettingRequirementMustBeSet, true, true},     {Vuva::eSettingRequirementMustBeSet, false, false},
      {Vuva::eSettingRequirementMustNotBeSet, true, false}, {Vuva::eSettingRequirementMustNotBeSet, false, true},
      {static_cast<Vuva::eSettingRequirement>(7), true, true},
  };
  for (int w = 0; w < 7; ++w)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "word " << w << " requirement " << c.requirement << " set " << c.set);
      EXPECT_EQ(zCombat::IsResistanceSetOK(c.requirement, c.set), c.matches);
      Vuva::DamageMult m = Mult(Vuva::eHitSourceGENERAL, 4.0f);
      // The settings are addressed as a row of big-endian 32-bit words, which holds only while the
      // struct consists of exactly these fields without gaps.
      reinterpret_cast<BE<u32>*>(&m.MatchDamageSettings)[w] = c.requirement;
      // Every other bit set, so only this word's own bit decides.
      const u32 others = (0x80000u | 0x4000 | 0x2000 | 0x1000 | 0x800 | 0x400 | 0x200) & ~bits[w];
      // For word 0 with its bit clear the flags are 0x87C00, everything but 0x200. Code that
      // tested a neighbouring bit by mistake would find it set and give the wrong answer.
      const u32 flags = (c.set ? bits[w] : 0u) | others;
      const zCombatDamageInfo hit(nullptr, SetupDamageInfo(1, Vuva::eHitSourceGENERAL, 0, flags));
      EXPECT_EQ(zCombat::DoAllSourceSettingsMatch(&m, 0, hit), c.matches);
    }
}

TEST(CombatDamageScaling, ACriticalSpotGivesTheCriticalDamageAndItsScaleExceptToAMeleeHit) {
  zCombatHitSpotSphere critical, plain;
  critical.bCritcalSpot = true;
  critical.damageScale = 2.0f;
  plain.damageScale = 0.5f;
  const Vuva::DamageMult mult = Mult(Vuva::eHitSourceGENERAL, 3.0f);
  struct Case {
    const char* what;
    zCombatHitSpot* spot;
    u32 flags;
    float applied;
  };
  // A critical spot swaps the base of 10 for the hit's critical damage of 50, then the multiplier
  // 3 and the spot's scale 2 apply: 300. Flag 0x1000 marks a melee hit, which ignores the spot
  // altogether and stays at 10 * 3 = 30. A plain spot changes only the scale: 30 * 0.5 = 15.
  const Case cases[] = {
      {"critical spot", &critical, 0, 50 * 3 * 2.0f},
      {"critical spot, melee: normal damage, no scale", &critical, 0x1000, 10 * 3},
      {"plain spot: its scale", &plain, 0, 10 * 3 * 0.5f},
      {"plain spot, melee", &plain, 0x1000, 10 * 3},
      {"no spot", nullptr, 0, 10 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCombatDamageInfo hit(nullptr, SetupDamageInfo(10, 1, 0, c.flags), zHT_GENERAL, {0, 0, 0}, {0, 0, 0},
                          {0, 0, 0}, 0, c.spot, 0);
    hit.criticalDamage = 50.0f;
    Vuva::MatchSettings match{};
    Vuva::DamageModifiers mods{};
    bool has = false;
    EXPECT_FLOAT_EQ(zCombat::GetAppliedDamage(nullptr, hit, &mult, 1, match, mods, has), c.applied);
  }
}

// --- Delivering hits -------------------------------------------------------------------------------

class CombatDeliveryTest : public PlayerTest::PlayerFixture {};

// An NPC that keeps the hits its base handled and the ones it dealt.
class HitNpc : public TestSupport::PlacedNpc {
 public:
  // Events sent to the NPC go through eventFunc, and the wrapper leads them to the SystemEvent
  // override below, where heard is filled.
  HitNpc(u64 uid, u32 type, const xVec3* at) : PlacedNpc(uid, type, at) { eventFunc = zNPCBase::EventWrapper; }
  // Recorded without calling the base, so a hit leaves the NPC otherwise unchanged and several can
  // be delivered to it in a row.
  void NPCGetsDamage(const zNPCGetsDamageInfo& info) override { taken.push_back(info.hitSource); }
  void NPCGivesDamage(const zNPCGivesDamageInfo&) override { ++dealt; }
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override {
    heard.push_back(event);
    PlacedNpc::SystemEvent(from, to, event, params);
  }
  std::vector<u32> taken;
  std::vector<u32> heard;
  int dealt = 0;
};

TEST_F(CombatDeliveryTest, AHitOnAHiddenOrDeadPlayerDoesNothingButTheNPCAttackerIsStillTold) {
  const xVec3 at{0, 0, 0};
  struct Case {
    const char* what;
    bool hidden, dead;
  };
  const Case cases[] = {{"alive", false, false}, {"hidden", true, false}, {"dead", false, true}};
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The player from the previous case has to leave the container before CommonPlayer makes the
    // next one, which also gets a uid of its own.
    container.empty();
    TestSupport::ProbeObject::log.clear();
    auto* p = CommonPlayer(uid++, 50.0f);
    p->baseType = kBaseTypePlayer;  // as placed players are
    HitNpc npc(0x900, zNPCEntity::kRTTID, &at);
    p->hidden = c.hidden;
    if (c.dead) p->SetCurHitPoints(0.0f);
    // Read after the dead case has set the hit points to 0, so that case expects them to stay at
    // 0.
    const float before = p->GetCurHitPoints();
    zCombatDamage(p, zCombatDamageInfo(&npc, SetupDamageInfo(10, Vuva::eHitSourceENEMY_LIGHT, 0, 0)));
    // NPCGivesDamage is reached before the player's state matters, so a hit that has no effect
    // still counts as dealt; only the event back to the attacker depends on the player having
    // taken it.
    EXPECT_EQ(npc.dealt, 1) << "the attacker hears of the hit it dealt";
    const bool takes = !c.hidden && !c.dead;
    EXPECT_FLOAT_EQ(p->GetCurHitPoints(), takes ? before - 10.0f : before);
    EXPECT_EQ(npc.heard, takes ? std::vector<u32>{0xE099C4DD} : std::vector<u32>{}) << "the player's hit event";
    // A hit that kills tells the attacker so as well.
    if (takes) {
      npc.heard.clear();
      // The player has 40 of 50 hit points left, so 100 is enough to kill. The attacker then hears
      // two events in a fixed order, the ordinary hit and after it the kill.
      zCombatDamage(p, zCombatDamageInfo(&npc, SetupDamageInfo(100, Vuva::eHitSourceENEMY_LIGHT, 0, 0)));
      EXPECT_EQ(npc.heard, (std::vector<u32>{0xE099C4DD, 0xB7637C85}));
    }
    p->hidden = false;
  }
}

TEST_F(CombatDeliveryTest, AHitReachesAnNPCsDamageEntryOnlyWhenActivatedAndAnyOtherObjectAsAHitEvent) {
  const xVec3 at{1, 2, 3};
  HitNpc active(0x901, zNPCEntity::kRTTID, &at);
  // Without a position the NPC is never activated, and its damage entry must stay untouched.
  HitNpc asleep(0x902, zNPCEntity::kRTTID, nullptr);
  // The first vector is the knockback and the second the hit location, but the event carries them
  // the other way round: the location starts at byte 16 and the knockback's z is at 36. The
  // components differ so that a swap would show.
  const zCombatDamageInfo hit(nullptr, SetupDamageInfo(4, Vuva::eHitSourceENEMY_HEAVY, 2, 0x200), {0, 5, 6},
                              {7, 8, 9});
  zCombatDamage(&active, hit);
  zCombatDamage(&asleep, hit);
  EXPECT_EQ(active.taken, std::vector<u32>{Vuva::eHitSourceENEMY_HEAVY});
  EXPECT_TRUE(asleep.taken.empty());

  TestSupport::ProbeObject::log.clear();
  xBase* other = Probe(0x903);
  zCombatDamage(other, hit);
  // Asserted, because the next line takes the first entry.
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  const TestSupport::Delivery& d = TestSupport::ProbeObject::log[0];
  EXPECT_EQ(d.event, static_cast<u32>(zEntEvents::Hit));
  ASSERT_TRUE(d.hadParam);
  Vuva::EventAny p(d.param.data(), static_cast<u32>(d.param.size()));
  EXPECT_FLOAT_EQ(p.F32(0), 4.0f);
  EXPECT_EQ(p.U32(4), static_cast<u32>(Vuva::eHitSourceENEMY_HEAVY));
  EXPECT_EQ(p.U32(8), 2u);
  EXPECT_EQ(p.U32(12), 0x200u);
  EXPECT_FLOAT_EQ(p.F32(16), 7.0f) << "the hit location";
  EXPECT_FLOAT_EQ(p.F32(36), 6.0f) << "the knockback";
  EXPECT_FALSE(p.Bool(40));
}

TEST_F(CombatDeliveryTest, AnEntrysElementalSettingHoldsByWhatTheReceiverIsAffectedBy) {
  auto* burning = CommonPlayer(0x100, 100.0f);
  auto* plain = CommonPlayer(0x101, 100.0f);
  for (auto* p : {burning, plain}) p->baseType = kBaseTypePlayer;
  burning->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Fire, 30.0f);  // over a quarter of 100
  // The table below rests on these two states, so the test stops here if the fire did not take
  // hold.
  ASSERT_TRUE(AffectedByElemental(burning, Vuva::eElementalFire));
  ASSERT_FALSE(AffectedByElemental(plain, Vuva::eElementalFire));
  struct Case {
    Vuva::eElemental elemental;
    u32 setting;
    float burningTakes, plainTakes;
  };
  // The multiplier is 2, so 20 means the entry applied and 10 that it did not. Any is satisfied by
  // fire alone, All is not, and None holds only for the player without an element. DoesNotMatter
  // lets both through whatever the element.
  const Case cases[] = {
      {Vuva::eElementalFire, Vuva::eSettingRequirementMustBeSet, 20, 10},
      {Vuva::eElementalFire, Vuva::eSettingRequirementMustNotBeSet, 10, 20},
      {Vuva::eElementalIce, Vuva::eSettingRequirementMustBeSet, 10, 10},
      {Vuva::eElementalAny, Vuva::eSettingRequirementMustBeSet, 20, 10},
      {Vuva::eElementalAll, Vuva::eSettingRequirementMustBeSet, 10, 10},
      {Vuva::eElementalNone, Vuva::eSettingRequirementMustBeSet, 10, 20},
      {Vuva::eElementalFire, Vuva::eSettingRequirementDoesNotMatter, 20, 20},
      {Vuva::eElementalFire, 7, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "elemental " << c.elemental << " setting " << c.setting);
    Vuva::DamageMult m = Mult(Vuva::eHitSourceGENERAL, 2.0f);
    m.MatchTargetSettings.ElementalSettings.Elemental = c.elemental;
    m.MatchTargetSettings.ElementalSettings.MatchSetting = c.setting;
    const zCombatDamageInfo hit(nullptr, SetupDamageInfo(10, Vuva::eHitSourceENEMY_LIGHT, 0, 0));
    Vuva::MatchSettings match{};
    Vuva::DamageModifiers mods{};
    bool has = false;
    EXPECT_FLOAT_EQ(zCombat::GetAppliedDamage(burning, hit, &m, 1, match, mods, has), c.burningTakes);
    EXPECT_FLOAT_EQ(zCombat::GetAppliedDamage(plain, hit, &m, 1, match, mods, has), c.plainTakes);
  }
}

TEST_F(CombatDeliveryTest, TheFramesCombatListHoldsAnimatedFightersOnlyAndAtMost96) {
  const xVec3 at{0, 0, 0};
  AnimRig rig;
  std::vector<std::unique_ptr<HitNpc>> npcs;
  zNPCCombat component;
  component.baseCombat.Init(nullptr, 1, 0, nullptr, 0, nullptr, 0, nullptr, 0, 10, 1, 1, 0);
  // One more NPC than the list can hold. They share a single combat component and a single
  // animated model, so the limit is shown to count entities and not components.
  for (int i = 0; i < 97; ++i) {
    npcs.push_back(std::make_unique<HitNpc>(0x1000 + i, zNPCEntity::kRTTID, &at));
    npcs.back()->npcCombat = &component;
    npcs.back()->jqModel.data = &rig.model;
  }
  HitNpc unarmed(0x2000, zNPCEntity::kRTTID, &at);
  unarmed.jqModel.data = &rig.model;
  HitNpc still(0x2001, zNPCEntity::kRTTID, &at);  // its own model plays nothing
  still.npcCombat = &component;
  // Any value but 0 would do; it shows that the reset clears the counter.
  globals.boundUpdateTime = 5;
  zCombatSystemReset();
  EXPECT_EQ(globals.boundUpdateTime, 0u);
  zCombatSystemFrameStart();
  zCombatSystemUpdateEntity(&unarmed, 0.1f);
  zCombatSystemUpdateEntity(&still, 0.1f);
  auto* p = CommonPlayer(0x100);
  p->baseType = kBaseTypePlayer;
  zCombat* held = p->combat;  // the fixture's store of hit points; listed without it
  p->combat = nullptr;
  zCombatSystemUpdateEntity(p, 0.1f);
  p->combat = held;
  EXPECT_EQ(zCombatSystemListedCount(), 0) << "no combat state, no animation, a player";
  for (auto& n : npcs) zCombatSystemUpdateEntity(n.get(), 0.1f);
  EXPECT_EQ(zCombatSystemListedCount(), 96);
  rig.Set(kStateA, 0, 0.5f);
  // One update with entries in the list raises the counter by one, not by the number of entries,
  // and passes the state of the shared rig on to the component.
  zCombatSystemUpdate(0.1f);
  EXPECT_EQ(globals.boundUpdateTime, 1u);
  EXPECT_EQ(component.baseCombat.animationStateID, kStateA);
  zCombatSystemFrameStart();
  zCombatSystemUpdate(0.1f);
  EXPECT_EQ(globals.boundUpdateTime, 1u) << "an empty list does not count";
  // component is declared after npcs and so is destroyed first; the NPCs must drop it, and the
  // borrowed model, before their own destructors run.
  for (auto& n : npcs) {
    n->npcCombat = nullptr;
    n->jqModel.data = nullptr;
  }
  unarmed.jqModel.data = nullptr;
  still.npcCombat = nullptr;
}

}  // namespace combat_test
