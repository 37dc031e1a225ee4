// The player's trigger test: its move since the last test swept through the
// scene's trigger list; enter and exit events in order, teleports, one-way
// triggers, teams, kill and one-shot triggers, culling, the script's "this
// player", and NPCs crossing kill triggers.
#include "Game/Player/zNetPlayer.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zCombat.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zTrigger.h"
#include "Game/Scene/zTriggerBSPVisibility.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/TriggerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace PlayerTriggerTests {

using TriggerTest::TriggerRecipe;

// Runs the player's trigger test against triggers built from recipes and checks three results: the
// events sent, the entered bits on each trigger's list entry, and the hits the player takes. A
// trigger is activated, given the recording callback and listed in the scene; the player is then
// reset and placed. A first CollideTrigger call notes the starting place, and each later Frame
// moves the player and tests from there. The recorder's two globals are shared by the tests, so
// they are cleared before each one.
std::vector<u32> gTriggerEvents;
u64 gThisPlayerAtEnter = 0;
// Stores the event before passing it on to zTriggerEventCB, so the list keeps the order of sending
// even if handling one event sends another. gThisPlayer is copied here because it is back to 0
// once the test is over.
void RecordTriggerEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  gTriggerEvents.push_back(event);
  if (event == eTriggerEvent_EnterAny) gThisPlayerAtEnter = gThisPlayer;
  zTriggerEventCB(from, to, event, params);
}

class PlayerTriggerTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    gTriggerEvents.clear();
    gThisPlayerAtEnter = 0;
  }
  void TearDown() override {
    // The triggers are unlisted while the scene is still there; the base TearDown therefore comes
    // last.
    zTriggerSceneExit();
    for (xBase* o : listed_) scene->baseInfo[o->baseType].entz.Remove(o);
    gThisPlayer = 0;
    PlayerFixture::TearDown();
  }
  // A listed trigger whose events are recorded.
  zTrigger* Trigger(TriggerRecipe r) {
    auto* t = Activate<zTrigger>(Insert(r.uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r)));
    EXPECT_NE(t, nullptr);
    // The callback is swapped after activation and before listing, so no event from a player test
    // goes unrecorded.
    t->eventFunc = RecordTriggerEvent;
    List(t);
    return t;
  }
  // Runs the scene's trigger setup again after each append. The tests read listEntry only after
  // this, and listed_ lets TearDown take out exactly what was added.
  void List(zTrigger* t) {
    scene->baseInfo[t->baseType].entz.Append(t);
    listed_.push_back(t);
    zSceneSetupTriggers();
  }
  zTrigger* Box(u64 uid, const xVec3& centre, const xVec3& size) {
    TriggerRecipe r;
    r.uid = uid;
    r.Box(centre, size);
    return Trigger(r);
  }
  // The player, reset (no last test), standing at p, with hit points.
  PlayerTest::TestPlayer* Standing(const xVec3& p) {
    PlayerTest::TestPlayer* player = Player(0x100);
    player->Init(player->asset);
    player->Reset();
    // Hit points are needed because a player with none is not tested against triggers. The combat
    // record belongs to the fixture, so it outlives the calls made on the player.
    combat.currentHitPoints = combat.maximumHitPoints = 100.0f;
    player->combat = &combat;
    MoveTo(player, p);
    return player;
  }
  static void MoveTo(zNetPlayer* p, const xVec3& to) { p->GetMat()->pos = to; }
  // One frame of play: the sweep runs from the place of the previous test to the new one, so the
  // order of the Frame calls matters.
  static void Frame(zNetPlayer* p, const xVec3& to) {
    MoveTo(p, to);
    p->CollideTrigger(nullptr);
  }
  static int Count(u32 event) {
    int n = 0;
    for (u32 e : gTriggerEvents) n += e == event;
    return n;
  }

  zCombat combat;

 private:
  std::vector<xBase*> listed_;
};

TEST_F(PlayerTriggerTest, ASegmentThroughABoxEntersThenExitsInOneFrame) {
  zTrigger* box = Box(0x200, {0, 0, 0}, {2, 2, 2});
  PlayerTest::TestPlayer* p = Standing({-5, 0, 0});
  p->CollideTrigger(nullptr);
  EXPECT_TRUE(gTriggerEvents.empty()) << "the first test only notes where the player stands";
  // The move is 10 units, under the twenty-unit limit, so it is swept as a segment even though
  // both ends lie outside the box.
  Frame(p, {5, 0, 0});
  const std::vector<u32> want = {
      eTriggerEvent_EnterP1,         eTriggerEvent_EnterAny,       eTriggerEvent_EnterOne,
      eTriggerEvent_EnterAll,        eTriggerEvent_EnterAllVisible, eTriggerEvent_EnterAllNonAI,
      eTriggerEvent_ExitP1,          eTriggerEvent_ExitP1P2,       eTriggerEvent_ExitP1P3,
      eTriggerEvent_ExitP1P4,        eTriggerEvent_ExitAny,        eTriggerEvent_ExitOne,
      eTriggerEvent_ExitAllVisible,  eTriggerEvent_ExitAllNonAI,   eTriggerEvent_ExitAll,
  };
  EXPECT_EQ(gTriggerEvents, want);
  // The bit set by the enter is cleared by the exit within the same call.
  EXPECT_EQ(box->listEntry->entered, 0u);
  EXPECT_EQ(gThisPlayerAtEnter, p->id) << "scripts see the crossing player";
  EXPECT_EQ(gThisPlayer, 0u) << "and nobody after the test";

  // Standing still inside: an enter once, then nothing.
  gTriggerEvents.clear();
  // The first frame moves from x = 5 into the box and enters; the second has no movement and must
  // add nothing.
  Frame(p, {0.5f, 0, 0});
  Frame(p, {0.5f, 0, 0});
  EXPECT_EQ(Count(eTriggerEvent_EnterAny), 1);
  EXPECT_EQ(Count(eTriggerEvent_ExitAny), 0);
  EXPECT_EQ(box->listEntry->entered, 0x40u);
}

TEST_F(PlayerTriggerTest, AJumpOfMoreThanTwentyUnitsTestsOnlyTheNewPlace) {
  // Lies at z = -12, between the start at -25 and the landing at 0, so a swept segment would have
  // hit it.
  zTrigger* passed = Box(0x200, {0, 0, -12}, {2, 2, 2});
  zTrigger* landing = Box(0x201, {0, 0, 0}, {2, 2, 2});
  PlayerTest::TestPlayer* p = Standing({0, 0, -25});
  p->CollideTrigger(nullptr);
  Frame(p, {0, 0, 0});  // 25 units: a placement
  EXPECT_EQ(Count(eTriggerEvent_EnterAny), 1);
  EXPECT_EQ(Count(eTriggerEvent_ExitAny), 0);
  EXPECT_EQ(landing->listEntry->entered, 0x40u);
  EXPECT_EQ(passed->listEntry->entered, 0u);

  // Nineteen units is a walk: the segment crosses the trigger on the way.
  gTriggerEvents.clear();
  // The player starts inside the landing trigger, so the walk back gives one exit there, then an
  // enter and an exit at z = -12: one enter and two exits.
  Frame(p, {0, 0, -19});
  EXPECT_EQ(Count(eTriggerEvent_EnterAny), 1) << "through the passed trigger";
  EXPECT_EQ(Count(eTriggerEvent_ExitAny), 2) << "leaving both";
}

TEST_F(PlayerTriggerTest, AOneWayTriggerCountsOnlyCrossingsAgainstItsDirection) {
  TriggerRecipe r;
  r.uid = 0x200;
  r.Box({0, 0, 0}, {2, 2, 2});
  r.hasDir = true;  // yaw 0: along +z
  zTrigger* gate = Trigger(r);
  ASSERT_FLOAT_EQ(gate->trigDir.z, 1.0f);
  PlayerTest::TestPlayer* p = Standing({0, 0, -5});
  p->CollideTrigger(nullptr);
  // The player ends inside the volume, yet its bit stays clear. That is why walking on to z = 5
  // sends no exit either.
  Frame(p, {0, 0, 0.5f});
  EXPECT_TRUE(gTriggerEvents.empty()) << "along the direction";
  EXPECT_EQ(gate->listEntry->entered, 0u);
  Frame(p, {0, 0, 5});
  EXPECT_TRUE(gTriggerEvents.empty());

  // From z = 5 to 0.5 the movement is along -z, opposite to trigDir, and this one counts.
  Frame(p, {0, 0, 0.5f});
  EXPECT_EQ(Count(eTriggerEvent_EnterAny), 1) << "against it";
  EXPECT_EQ(gate->listEntry->entered, 0x40u);
}

TEST_F(PlayerTriggerTest, ATriggerOfAnotherTeamIgnoresThePlayer) {
  TriggerRecipe r;
  r.uid = 0x200;
  r.Box({0, 0, 0}, {2, 2, 2});
  r.team = 2;
  zTrigger* other = Trigger(r);
  // The same recipe is used again, so the two triggers share one box and differ only in uid and
  // team.
  r.uid = 0x201;
  r.team = 1;
  zTrigger* own = Trigger(r);
  PlayerTest::TestPlayer* p = Standing({0, 0, 0});
  p->team = 1;
  // This is the first test after the reset, with no segment to sweep; standing in the volume is
  // enough to enter.
  p->CollideTrigger(nullptr);
  EXPECT_EQ(other->listEntry->entered, 0u);
  EXPECT_EQ(own->listEntry->entered, 0x40u);
  EXPECT_EQ(Count(eTriggerEvent_EnterAny), 1);
}

TEST_F(PlayerTriggerTest, AOneShotKillTriggerKillsOnceAndIsDisabled) {
  TriggerRecipe r;
  r.uid = 0x200;
  r.Box({0, 0, 0}, {2, 2, 2});
  r.kill = true;
  r.killType = Vuva::eKillType_Drowning;
  r.oneShot = true;
  zTrigger* pit = Trigger(r);
  PlayerTest::TestPlayer* p = Standing({-5, 0, 0});
  p->CollideTrigger(nullptr);
  Frame(p, {0, 0, 0});
  ASSERT_EQ(p->hits.size(), 1u);
  EXPECT_EQ(p->hits[0].from, pit);
  EXPECT_EQ(static_cast<u32>(p->hits[0].damageInfo.HitSource), Vuva::eHitSourceDEATHPLANE_DROWN);
  EXPECT_FALSE(xBaseIsEnabled(pit));

  // A player without hit points would not be tested at all, so they are restored: the missing
  // second hit then comes from the disabled trigger alone.
  combat.currentHitPoints = 100.0f;  // back on its feet
  Frame(p, {-5, 0, 0});
  Frame(p, {0, 0, 0});
  EXPECT_EQ(p->hits.size(), 1u) << "disabled: tested no more";
}

TEST_F(PlayerTriggerTest, AFarTriggerIsCulledOutsideButAlwaysTestedInside) {
  zTrigger* t = Box(0x200, {0, 0, 0}, {2, 2, 2});
  PlayerTest::TestPlayer* p = Standing({0, 0, 0});
  // The entry says the trigger is far: outside it is not tested, though
  // the player stands in its volume.
  t->listEntry->center = {500, 0, 0};
  p->CollideTrigger(nullptr);
  EXPECT_TRUE(gTriggerEvents.empty());

  // Inside it, it is always tested: the exit is not missed.
  t->listEntry->entered = 0x40;
  // The exit must come once over both frames: the second repeats the place and finds the bit
  // already clear.
  Frame(p, {0, 50, 0});
  Frame(p, {0, 50, 0});
  EXPECT_EQ(Count(eTriggerEvent_ExitAny), 1);
  EXPECT_EQ(t->listEntry->entered, 0u);
}

TEST_F(PlayerTriggerTest, AScriptLinkAimedAtTheTriggeringPlayerReachesIt) {
  constexpr u64 kScript = 0x300;
  // The script's single job is to send ControlOff to "this player", a receiver known only while a
  // trigger test is running.
  ASSERT_NE(Activate<zScript>(Insert(kScript, xStrHash("Script"),
                                     TriggerTest::ThisPlayerScriptBlob(kScript, zEntEvents::ControlOff))),
            nullptr);

  TriggerRecipe r;
  r.uid = 0x200;
  r.Box({0, 0, 0}, {2, 2, 2});
  // Entering makes the trigger send Run to the script, which then switches off the player's
  // control.
  r.links = {TestSupport::LinkRecipe(eTriggerEvent_EnterAny, zScriptEvents::Run, kScript)};
  Trigger(r);
  PlayerTest::TestPlayer* p = Standing({-5, 0, 0});
  // The player is the scene object of its uid while the test runs.
  struct Findable {
    World::EntityHandleBase* h;
    // Unhooks the player at the end of the scope, also when a failed ASSERT leaves the test early.
    ~Findable() { h->entity = nullptr; }
  } findable{const_cast<World::EntityHandleBase*>(p->GetHandle())};
  ASSERT_NE(findable.h, nullptr);
  findable.h->entity = p;
  ASSERT_EQ(zSceneFindObject(p->id), p);
  p->CollideTrigger(nullptr);
  ASSERT_TRUE(p->IsControlOn());
  Frame(p, {0, 0, 0});
  EXPECT_FALSE(p->IsControlOn()) << "the script's entry for \"this player\" reached the player";
}

TEST_F(PlayerTriggerTest, ReplyLinksAnswerThePlayerAndADeadPlayerKeepsItsBits) {
  TriggerRecipe r;
  r.uid = 0x200;
  r.Box({0, 0, 0}, {2, 2, 2});
  // The reply links name no receiver (uid 0); the answer goes to the player that crossed.
  r.links = {TestSupport::LinkRecipe(eTriggerEvent_EnterReply, zEntEvents::ControlOff, 0),
             TestSupport::LinkRecipe(eTriggerEvent_ExitReply, zEntEvents::ControlOn, 0)};
  zTrigger* t = Trigger(r);
  ASSERT_TRUE(t->hasReplyLink);
  PlayerTest::TestPlayer* p = Standing({-5, 0, 0});
  p->CollideTrigger(nullptr);
  Frame(p, {0, 0, 0});
  EXPECT_FALSE(p->IsControlOn()) << "the enter reply went to the player";

  combat.currentHitPoints = 0.0f;  // dead: not tested, its bit kept
  Frame(p, {-5, 0, 0});
  EXPECT_EQ(t->listEntry->entered, 0x40u);
  combat.currentHitPoints = 100.0f;
  // The place is the same as in the dead frame and only the hit points differ. The kept bit makes
  // the exit due.
  Frame(p, {-5, 0, 0});
  EXPECT_EQ(t->listEntry->entered, 0u) << "the exit comes at the first test after";
  EXPECT_EQ(Count(eTriggerEvent_ExitAny), 1);
}

TEST_F(PlayerTriggerTest, APlayerWithAViewportCountsOnTheBSPOfAVisibilityTrigger) {
  TestSupport::ProbeObject* bsp = Probe(0x400);
  TriggerRecipe r;
  r.uid = 0x200;
  r.Box({0, 0, 0}, {2, 2, 2});
  auto* t = Activate<zTriggerBSPVisibility>(
      Insert(r.uid, TriggerTest::kTriggerBSPHash, TriggerTest::BSPVisibilityBlob(r, bsp->id)));
  ASSERT_NE(t, nullptr);
  // Listed directly and not through Trigger, so its own callback stays in place and the probe's
  // log is the evidence.
  List(t);
  PlayerTest::TestPlayer* p = Standing({-5, 0, 0});
  p->baseType = Util::RTTID_PlayerJQ;  // the test's entity record borrows another row
  p->viewportIndex = 1;
  p->CollideTrigger(nullptr);
  TestSupport::ProbeObject::log.clear();
  Frame(p, {0, 0, 0});
  EXPECT_EQ(t->bsp, bsp);
  ASSERT_NE(t->listEntry, nullptr);
  EXPECT_EQ(t->listEntry->entered, 0x40u);
  Frame(p, {5, 0, 0});
  std::vector<std::pair<u32, u8>> got;
  // A param of any length but four is noted as 0xFF, which matches no expected entry, so a wrong
  // size fails the comparison.
  for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log)
    if (d.to == bsp->id) got.push_back({d.event, d.param.size() == 4 ? d.param[3] : u8{0xFF}});
  const std::vector<std::pair<u32, u8>> want = {{kBSPEvent_Increment, 1}, {kBSPEvent_Decrement, 1}};
  EXPECT_EQ(got, want) << "word 0: the player's viewport";

  // Without a viewport the player counts nothing.
  TestSupport::ProbeObject::log.clear();
  // With a viewport this entry would log an Increment, as the first one did; with -1 the whole log
  // must stay empty.
  p->viewportIndex = -1;
  Frame(p, {0, 0, 0});
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
}

}  // namespace PlayerTriggerTests
