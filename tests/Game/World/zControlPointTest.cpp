// Control points: capture by one team (faster with two capturers), hold
// while both teams stand inside, abandoned captures and destructions,
// destruction by the other team, the bonus score at its period and expiry,
// with the events the point sends itself reaching its links; the record
// written by the tools and built by its row's create routine.
#include "Game/World/zControlPoint.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/World/zTeam.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace control_point_test {
namespace {

constexpr u64 kTrigger = 0x6001, kProbe = 0x6002, kPoint = 0x6100;
constexpr u32 kRowHash = 0x431786EB;  // "ControlPoint"
const xVec3 kInside{0, 0, 0}, kOutside{10, 0, 0};

const char* const kEventNames[] = {
    "ControlPointCaptured",       "ControlPointCapturedTeam1",  "ControlPointCapturedTeam2",
    "ControlPointDestroyed",      "ControlPointDestroyedTeam1", "ControlPointDestroyedTeam2",
    "ControlPointNeutral",        "ControlPointExpired",        "ControlPointExpiredTeam1",
    "ControlPointExpiredTeam2",   "ControlPointDisabled",
};

struct Limits {
  float captureTime = 2.0f;
  float multiplier = 2.0f;
  float expiry = 10.0f;
  float inactivity = 1.0f;
  s32 score = 5;
  s32 period = 3;
};

class ControlPointTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    for (zTeamStats& s : globals.TeamStats) saved.push_back(s);
    for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
    for (int i = 0; i < 4; ++i) {
      players.list.push_back(&bodies[i]);
      bodies[i].playerIndex = i;
      bodies[i].team = i < 2 ? MIRB_TEAM_1 : MIRB_TEAM_2;
      Move(i, kOutside);
    }
    TriggerTest::TriggerRecipe r;
    r.uid = kTrigger;
    r.Sphere({0, 0, 0}, 2.0f);
    trigger = Activate<zTrigger>(Insert(kTrigger, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r)));
    ASSERT_NE(trigger, nullptr);
    // Each event the point sends itself passes on to the probe.
    std::vector<TestSupport::LinkRecipe> links;
    for (const char* n : kEventNames) links.emplace_back(xStrHash(n), xStrHash(n), kProbe);
    probe = Probe(kProbe);
    linksToProbe = links;
  }
  void TearDown() override {
    for (size_t i = 0; i < saved.size(); ++i) globals.TeamStats[i] = saved[i];
    ObjectWorld::TearDown();
  }
  static std::vector<u8> PointBlob(u64 uid, u64 trig, const Limits& l,
                                   const std::vector<TestSupport::LinkRecipe>& links) {
    Tools::SchemaWriter w(Vuva::kControlPointRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kRowHash, eBaseFlag_Enabled);
    root.SetU64("Trigger", trig).Set("CaptureTime", l.captureTime).Set("CaptureMultiplier2P", l.multiplier);
    root.Set("ExpiryTime", l.expiry).Set("InactivityThresholdTime", l.inactivity);
    root.Set("CaptureScore", l.score).Set("CaptureScoreBroadcastTime", l.period);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), links);
    return w.Finish();
  }
  zControlPoint& Make(const Limits& l = {}) {
    const u64 uid = kPoint + 0x10 * made++;
    point = Activate<zControlPoint>(Insert(uid, kRowHash, PointBlob(uid, kTrigger, l, linksToProbe)));
    EXPECT_NE(point, nullptr);
    point->Setup();
    EXPECT_EQ(point->trigger, trigger);
    TestSupport::ProbeObject::log.clear();
    return *point;
  }
  void Move(int i, const xVec3& at) { bodies[i].model.Mat.pos = at; }
  // The players in the area; the others outside.
  void Inside(std::initializer_list<int> who) {
    for (int i = 0; i < 4; ++i) Move(i, kOutside);
    for (int i : who) Move(i, kInside);
  }
  // Frames of 0.25 s (exact in binary).
  void Frames(int n, float dt = 0.25f) {
    for (int k = 0; k < n; ++k) point->Update(dt);
  }
  // The events that reached the links since the last call.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) {
      std::string name = std::to_string(d.event);
      for (const char* n : kEventNames)
        if (xStrHash(n) == d.event) name = n;
      out.push_back(name);
    }
    TestSupport::ProbeObject::log.clear();
    return out;
  }
  u32 Bonus(int team) const { return globals.TeamStats[team - 1].mStats[zTeamStats::eBonusCounter]; }

  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer bodies[4];  // 0, 1: team 1; 2, 3: team 2
  zTrigger* trigger = nullptr;
  zControlPoint* point = nullptr;
  TestSupport::ProbeObject* probe = nullptr;
  std::vector<TestSupport::LinkRecipe> linksToProbe;
  std::vector<zTeamStats> saved;
  int made = 0;
};

using Strings = std::vector<std::string>;

TEST_F(ControlPointTest, OnePlayerCapturesInCaptureTimeAfterTheFirstFrameAndTwoFaster) {
  for (int capturers : {1, 2}) {
    SCOPED_TRACE(capturers);
    zControlPoint& p = Make();
    if (capturers == 1)
      Inside({0});
    else
      Inside({0, 1});
    Frames(1);  // only starts the capture
    EXPECT_EQ(p.captureState, eCompletionState_InProgress);
    EXPECT_EQ(p.captureTeam, MIRB_TEAM_1);
    EXPECT_EQ(p.completionPercent, 0.0f);
    // 2 s alone, 1 s with two (multiplier 2): one frame short, then done.
    const int frames = capturers == 1 ? 8 : 4;
    Frames(frames - 1);
    EXPECT_EQ(p.captureState, eCompletionState_InProgress);
    EXPECT_TRUE(Events().empty());
    Frames(1);
    EXPECT_EQ(p.captureState, eCompletionState_Complete);
    EXPECT_EQ(p.completionPercent, 0.0f);
    EXPECT_EQ(Events(), (Strings{"ControlPointCaptured", "ControlPointCapturedTeam1"}));
    // The owner standing in its own point changes nothing.
    Frames(4);
    EXPECT_EQ(p.destroyState, eCompletionState_Inactive);
    EXPECT_TRUE(Events().empty());
  }
}

TEST_F(ControlPointTest, ACaptureLeftAndResumedInTimeKeepsItsProgressAndTheOtherTeamStartsAfresh) {
  zControlPoint& p = Make();
  Inside({0});
  Frames(5);  // 1 s of progress
  EXPECT_EQ(p.completionPercent, 1.0f);
  Inside({});
  Frames(2);  // 0.5 s away, under the inactivity time
  EXPECT_EQ(p.captureState, eCompletionState_InactivityThreshold);
  Inside({0});
  Frames(1);  // back: resumes, no progress this frame
  EXPECT_EQ(p.captureState, eCompletionState_InProgress);
  EXPECT_EQ(p.completionPercent, 1.0f);
  Frames(4);
  EXPECT_EQ(p.captureState, eCompletionState_Complete);
  EXPECT_EQ(Events(), (Strings{"ControlPointCaptured", "ControlPointCapturedTeam1"}));

  zControlPoint& q = Make();
  Inside({0});
  Frames(5);
  Inside({});
  Frames(2);
  Inside({2});  // team 2 instead
  Frames(1);
  EXPECT_EQ(q.captureTeam, MIRB_TEAM_2);
  EXPECT_EQ(q.completionPercent, 0.0f);
  Frames(8);
  EXPECT_EQ(Events(), (Strings{"ControlPointCaptured", "ControlPointCapturedTeam2"}));
}

TEST_F(ControlPointTest, BothTeamsHoldAndTheOneLeftContinuesFromItsOwnProgressOrFromZero) {
  zControlPoint& p = Make();
  Inside({0});
  Frames(5);  // team 1 at 1 s
  Inside({0, 2});
  Frames(3);
  EXPECT_EQ(p.captureState, eCompletionState_Hold);
  EXPECT_EQ(p.completionPercent, 1.0f);
  // Both leave during the hold: it stays a hold, whatever the time.
  Inside({});
  Frames(20);
  EXPECT_EQ(p.captureState, eCompletionState_Hold);
  EXPECT_TRUE(Events().empty());
  // Team 1 back alone: its own progress.
  Inside({0});
  Frames(1);
  EXPECT_EQ(p.captureState, eCompletionState_InProgress);
  EXPECT_EQ(p.completionPercent, 1.0f);
  // Team 2 alone after a hold: from zero.
  Inside({0, 2});
  Frames(1);
  Inside({2});
  Frames(1);
  EXPECT_EQ(p.captureTeam, MIRB_TEAM_2);
  EXPECT_EQ(p.completionPercent, 0.0f);
}

TEST_F(ControlPointTest, AnAbandonedCaptureTurnsNeutralAndAnAbandonedDestructionReturnsSilently) {
  zControlPoint& p = Make();
  Inside({0});
  Frames(3);
  Inside({});
  Frames(3);  // 0.75 s of the 1 s
  EXPECT_EQ(p.captureState, eCompletionState_InactivityThreshold);
  EXPECT_TRUE(Events().empty());
  Frames(1);  // the frame the area emptied counted: 1 s
  EXPECT_EQ(p.captureState, eCompletionState_Inactive);
  EXPECT_EQ(Events(), Strings{"ControlPointNeutral"});
  // Back after it: from zero.
  Inside({0});
  Frames(1);
  EXPECT_EQ(p.completionPercent, 0.0f);

  Frames(8);
  ASSERT_EQ(p.captureState, eCompletionState_Complete);
  Events();
  Inside({2});
  Frames(3);  // destruction at 0.5 s
  EXPECT_EQ(p.destroyState, eCompletionState_InProgress);
  EXPECT_EQ(p.completionPercent, 0.5f);
  Inside({});
  Frames(4);
  EXPECT_EQ(p.destroyState, eCompletionState_Inactive);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(xBaseIsEnabled(&p));
}

TEST_F(ControlPointTest, TheOtherTeamAloneDestroysAtRateOneAndTheOwnerHoldsOrCallsItOff) {
  zControlPoint& p = Make();
  Inside({0});
  Frames(9);
  ASSERT_EQ(p.captureState, eCompletionState_Complete);
  Events();
  // Two of team 2: still rate 1.
  Inside({2, 3});
  Frames(1);
  EXPECT_EQ(p.destroyState, eCompletionState_InProgress);
  Frames(4);
  EXPECT_EQ(p.completionPercent, 1.0f);
  // The owner arrives: the destruction holds.
  Inside({0, 2, 3});
  Frames(2);
  EXPECT_EQ(p.destroyState, eCompletionState_Hold);
  EXPECT_EQ(p.completionPercent, 1.0f);
  // The other team leaves: called off, progress cleared.
  Inside({0});
  Frames(1);
  EXPECT_EQ(p.destroyState, eCompletionState_Inactive);
  EXPECT_EQ(p.completionPercent, 0.0f);
  // Team 2 back alone: 2 s to destroy.
  Inside({2});
  Frames(8);
  EXPECT_EQ(p.destroyState, eCompletionState_InProgress);
  Frames(1);
  EXPECT_EQ(p.destroyState, eCompletionState_Complete);
  EXPECT_FALSE(xBaseIsEnabled(&p));
  EXPECT_EQ(Events(), (Strings{"ControlPointDestroyed", "ControlPointDestroyedTeam2", "ControlPointDisabled"}));
  // Disabled: inert.
  Inside({0});
  Frames(10);
  EXPECT_TRUE(Events().empty());
  // A reset brings it back neutral (DebugReset reaches a disabled object).
  zEntEvent(&p, eEvent_DebugReset);
  EXPECT_TRUE(xBaseIsEnabled(&p));
  EXPECT_EQ(p.captureState, eCompletionState_Inactive);
  EXPECT_EQ(p.captureTeam, MIRB_TEAM_NONE);
}

TEST_F(ControlPointTest, TheOwnerEarnsTheScoreAtItsPeriodUntilThePointExpires) {
  Limits l;
  l.expiry = 7.0f;
  l.period = 3;
  l.score = 5;
  zControlPoint& p = Make(l);
  Inside({2});
  Frames(9);  // captured by team 2 in the ninth frame; 0.25 s counted
  ASSERT_EQ(p.captureState, eCompletionState_Complete);
  EXPECT_EQ(Events(), (Strings{"ControlPointCaptured", "ControlPointCapturedTeam2"}));
  Inside({});
  Frames(10);  // 2.75 s
  EXPECT_EQ(Bonus(2), 0u);
  Frames(1);  // 3 s
  EXPECT_EQ(Bonus(2), 5u);
  EXPECT_EQ(Bonus(1), 0u);
  Frames(12);  // 6 s
  EXPECT_EQ(Bonus(2), 10u);
  EXPECT_TRUE(Events().empty());
  Frames(3);  // 6.75 s
  EXPECT_TRUE(xBaseIsEnabled(&p));
  Frames(1);  // 7 s: expired
  EXPECT_FALSE(xBaseIsEnabled(&p));
  EXPECT_EQ(Events(), (Strings{"ControlPointExpired", "ControlPointExpiredTeam2", "ControlPointDisabled"}));
  Frames(20);
  EXPECT_EQ(Bonus(2), 10u);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ControlPointTest, APeriodOfZeroAwardsInEveryFrameOfOwnership) {
  Limits l;
  l.period = 0;
  l.score = 2;
  zControlPoint& p = Make(l);
  Inside({0});
  Frames(9);
  ASSERT_EQ(p.captureState, eCompletionState_Complete);
  EXPECT_EQ(Bonus(1), 2u);  // the capturing frame counts
  Frames(4);
  EXPECT_EQ(Bonus(1), 10u);
}

TEST_F(ControlPointTest, AIPlayersAndOtherTeamsTakeNoPart) {
  zControlPoint& p = Make();
  bodies[0].team = MIRB_TEAM_3;
  zPlayerInputAI ai;  // an AI's input
  bodies[2].playerInput = &ai;
  Inside({0, 2});
  Frames(3);
  EXPECT_EQ(p.captureState, eCompletionState_Inactive);
  EXPECT_EQ(p.collisionFlags, 0);
  bodies[2].playerInput = nullptr;
  // A point whose trigger is not there does nothing.
  bodies[0].team = MIRB_TEAM_1;
  p.trigger = nullptr;
  Frames(3);
  EXPECT_EQ(p.captureState, eCompletionState_Inactive);
  EXPECT_EQ(zControlPoint::GetCollisionFlagForTeam(MIRB_TEAM_1), 1);
  EXPECT_EQ(zControlPoint::GetCollisionFlagForTeam(MIRB_TEAM_2), 2);
  EXPECT_EQ(zControlPoint::GetCollisionFlagForTeam(MIRB_TEAM_NONE), 0);
}

TEST_F(ControlPointTest, TheEventIdsAreTheHashesOfTheirNamesAndTheRecordLoadsThroughItsRow) {
  const u32 ids[] = {
      zControlPoint::eEvent_ControlPointCaptured,       zControlPoint::eEvent_ControlPointCapturedTeam1,
      zControlPoint::eEvent_ControlPointCapturedTeam2,  zControlPoint::eEvent_ControlPointDestroyed,
      zControlPoint::eEvent_ControlPointDestroyedTeam1, zControlPoint::eEvent_ControlPointDestroyedTeam2,
      zControlPoint::eEvent_ControlPointNeutral,        zControlPoint::eEvent_ControlPointExpired,
      zControlPoint::eEvent_ControlPointExpiredTeam1,   zControlPoint::eEvent_ControlPointExpiredTeam2,
      zControlPoint::eEvent_ControlPointDisabled,
  };
  for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(ids[i], xStrHash(kEventNames[i])) << kEventNames[i];

  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_ControlPoint].createCB, nullptr);
  Limits l;
  l.captureTime = 4.5f;
  l.multiplier = 1.5f;
  l.expiry = 30.0f;
  l.inactivity = 2.5f;
  l.score = -7;
  l.period = 4;
  auto* cp = Activate<zControlPoint>(Insert(0x6200, kRowHash, PointBlob(0x6200, 0x6201, l, {{1, 2, 3}})));
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->baseType, Util::RTTID_ControlPoint);
  const Vuva::ControlPointAsset* a = cp->asset;
  EXPECT_EQ(static_cast<u64>(a->Trigger), 0x6201u);
  EXPECT_EQ(static_cast<float>(a->CaptureTime), 4.5f);
  EXPECT_EQ(static_cast<float>(a->CaptureMultiplier2P), 1.5f);
  EXPECT_EQ(static_cast<float>(a->ExpiryTime), 30.0f);
  EXPECT_EQ(static_cast<float>(a->InactivityThresholdTime), 2.5f);
  EXPECT_EQ(static_cast<s32>(a->CaptureScore), -7);
  EXPECT_EQ(static_cast<s32>(a->CaptureScoreBroadcastTime), 4);
  EXPECT_EQ(cp->linkArray, &a->EventLinksNew);
  EXPECT_EQ(a->EventLinksNew.EventLinksArray.count, 1u);
  // Its trigger uid names nothing: no trigger, never active.
  cp->Setup();
  EXPECT_EQ(cp->trigger, nullptr);
}

}  // namespace
}  // namespace control_point_test
