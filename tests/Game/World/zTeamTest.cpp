// Teams: the hostility table, whose team an object is, the statistics of the
// player teams and their mirroring into the scene's team counters, the
// players on a team, and the statistics screen keeping its movie.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zGlobals.h"
#include "Game/World/zTeam.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace {

// Each row asks whether b is hostile to a, so the first column is the side that judges. Only the
// pairings with MIRB_TEAM_NONE give different answers when swapped here; friendly against baddy is
// listed both ways and is hostile in both.
TEST(TeamHostilityTest, TheTableIsReadInOrderAndIsNotSymmetric) {
  const struct {
    Teams_MIRB a, b;
    bool hostile;
  } cases[] = {
      {MIRB_TEAM_NONE, MIRB_TEAM_1, true},          // a team-less a sees any side as hostile
      {MIRB_TEAM_1, MIRB_TEAM_NONE, false},         // a team-less b never is
      {MIRB_TEAM_NONE, MIRB_TEAM_NONE, false},
      {MIRB_PLAYER_FRIENDLY, MIRB_TEAM_3, false},
      {MIRB_TEAM_3, MIRB_PLAYER_FRIENDLY, false},
      {MIRB_PLAYER_FRIENDLY, MIRB_TEAM_8, false},
      {MIRB_PLAYER_FRIENDLY, MIRB_BADDY_NPCS, true},
      {MIRB_BADDY_NPCS, MIRB_PLAYER_FRIENDLY, true},
      {MIRB_SLASHER, MIRB_PLAYER_FRIENDLY, true},
      {MIRB_TEAM_1, MIRB_TEAM_2, true},
      {MIRB_TEAM_1, MIRB_BADDY_NPCS, true},
      {MIRB_BADDY_NPCS, MIRB_BADDY_NPCS, false},
      {MIRB_PLAYER_FRIENDLY, MIRB_PLAYER_FRIENDLY, false},
      {MIRB_TEAM_5, MIRB_TEAM_5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zTeamIsTeamBHostileToTeamA(c.a, c.b), c.hostile) << c.a << " against " << c.b;
  // Walks each value below END_Teams_MIRBENUM, so a side added to the enum is checked here too.
  // Only 1 to 8 may answer as player teams; 0 and 9 are the nearest values that must not.
  for (u32 t = 0; t < END_Teams_MIRBENUM; ++t)
    EXPECT_EQ(zTeamIsPlayerTeam(static_cast<Teams_MIRB>(t)), t >= 1 && t <= 8) << t;
}

// An object of no side.
struct Thing : World::xJQEntity {
  // Adds nothing to the entity base, so a team lookup on it has no team to find and must fall back
  // to MIRB_TEAM_NONE.
  Thing() : xJQEntity(nullptr) {}
};

// A generic NPC outside any scene.
class LooseNPC : public zNPCGeneric {
 public:
  LooseNPC() : zNPCGeneric(nullptr) {}
};

// Covers the unit-level calls, which find each object's team first and then ask the same question
// as the team table. One object of each kind is used: a generic NPC, a player and a plain entity.
TEST(TeamHostilityTest, UnitsAnswerByTheirTeamsAndOnlyGenericNPCsTakeATeam) {
  LooseNPC npc;
  TestSupport::StandingPlayer player;
  // The rest of the test expects this object to be taken for a player, so it carries zNetPlayer's
  // type id from the start.
  player.baseType = zNetPlayer::kRTTID;
  player.team = MIRB_TEAM_2;
  Thing thing;
  npc.teamNumber = MIRB_BADDY_NPCS;
  EXPECT_EQ(zTeamGetTeam(&npc), MIRB_BADDY_NPCS);
  EXPECT_EQ(zTeamGetTeam(&player), MIRB_TEAM_2);
  EXPECT_EQ(zTeamGetTeam(&thing), MIRB_TEAM_NONE);
  EXPECT_EQ(zTeamGetTeam(nullptr), MIRB_TEAM_NONE);
  // A null unit is hostile in both directions. The table alone would not give this: null has team
  // MIRB_TEAM_NONE, and a team-less b is never hostile, yet the next line expects true with null
  // as b.
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(nullptr, &npc));
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(&npc, nullptr));
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(&player, &npc));
  EXPECT_FALSE(zTeamIsUnitBHostileToUnitA(&npc, &thing)) << "a thing has no team";
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(&thing, &npc));
  EXPECT_EQ(zTeamGetTeam(&thing), MIRB_TEAM_NONE);

  // The NPC changes from baddy to friendly, so the same question that was true for the team 2
  // player above becomes false.
  zTeamSetTeam(&npc, MIRB_PLAYER_FRIENDLY);
  EXPECT_EQ(npc.teamNumber, MIRB_PLAYER_FRIENDLY);
  EXPECT_FALSE(zTeamIsUnitBHostileToUnitA(&player, &npc));
  zTeamSetTeam(&player, MIRB_TEAM_5);
  EXPECT_EQ(player.GetTeam(), static_cast<u32>(MIRB_TEAM_2)) << "a player's team is set through the player";
  // Null and a plain entity are both accepted and ignored by the setter; the lookup on the thing
  // still gives MIRB_TEAM_NONE afterwards.
  zTeamSetTeam(nullptr, MIRB_TEAM_5);
  zTeamSetTeam(&thing, MIRB_TEAM_5);
  EXPECT_EQ(zTeamGetTeam(&thing), MIRB_TEAM_NONE);
}

// The statistics live in globals and outlast a test, so the fixture clears them on both sides of
// each one. Tests create their counters first and call zTeamSetup afterwards, because set-up is
// what ties the named counters to the teams.
class TeamStatsTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Reset();
  }
  void TearDown() override {
    // Clearing comes before the base fixture's teardown, so no team entry still points at a
    // counter of this world while the world is taken down.
    Reset();
    ObjectWorld::TearDown();
  }
  static void Reset() {
    // Assigning a fresh value clears the totals, the counter pointers and the player list of each
    // team in one step.
    for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
    globals.TeamStatsScreen = {};
  }
  // A counter at uid counting from value, named name in the uid map.
  xCounter* Counter(u64 uid, const char* name, s16 value = 0) {
    // Builds the counter as a packed record, with base, start value and an empty link list, and
    // then inserts and activates it like a scene object. The name is registered last; zTeamSetup
    // can find the counter only through it.
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kCounterRow, eBaseFlag_Enabled);
    root.Set("Value", value);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* c = Activate<xCounter>(Insert(uid, kCounterRow, w.Finish()));
    names.Name(name, uid);
    return c;
  }
  const u32 kCounterRow = xStrHash("Counter");
  TestSupport::LoadedPack names;
};

// Follows one team through set-up, adding, a second set-up and a reset. Team 3 gets points, bonus
// and kill counters, while its team kill counter is left out on purpose to show that a missing one
// stays null.
TEST_F(TeamStatsTest, ABonusShowsOnThePointsCounterAndLeavesTheBonusCounter) {
  xCounter* points = Counter(0x710, "Team3_Points_UIDRef");
  xCounter* bonus = Counter(0x711, "Team3_Bonus_UIDRef", 7);
  xCounter* kills = Counter(0x712, "Team3_Enemies_Killed_UIDRef");
  ASSERT_TRUE(points && bonus && kills);
  zTeamSetup();
  zTeamStats* stats = zTeamGetStats(MIRB_TEAM_3);
  // Player teams start at 1 and the array at 0, so team 3 sits at index 2.
  ASSERT_EQ(stats, &globals.TeamStats[2]);
  EXPECT_EQ(stats->mTeam, MIRB_TEAM_3);
  EXPECT_EQ(stats->mCounters[zTeamStats::ePointCounter], points);
  EXPECT_EQ(stats->mCounters[zTeamStats::eTeamKillCounter], nullptr);
  EXPECT_EQ(globals.TeamStats[0].mCounters[zTeamStats::ePointCounter], nullptr) << "team 1 has none";

  zTeamAddStats(MIRB_TEAM_3, zTeamStats::ePointCounter, 10);
  EXPECT_EQ(points->GetCount(0), 10);
  // The points counter shows the sum, 10 + 5 = 15, while mStats keeps the two apart. The bonus
  // counter started at 7 so that an unwanted write of 5 or 12 would be noticed.
  zTeamAddStats(MIRB_TEAM_3, zTeamStats::eBonusCounter, 5);
  EXPECT_EQ(points->GetCount(0), 15) << "points and bonus together";
  EXPECT_EQ(bonus->GetCount(0), 7) << "the bonus counter is left as it was";
  EXPECT_EQ(stats->mStats[zTeamStats::eBonusCounter], 5u);
  zTeamAddStats(MIRB_TEAM_3, zTeamStats::eEnemyKillCounter, 2);
  EXPECT_EQ(kills->GetCount(0), 2);

  // A set-up against the scene again keeps what was counted.
  zTeamSetup();
  EXPECT_EQ(stats->mStats[zTeamStats::ePointCounter], 10u);
  // Resetting the points puts the counter at 0, not at the 5 that the remaining bonus would give:
  // a reset does not show the sum again.
  zTeamResetStats(MIRB_TEAM_3, zTeamStats::ePointCounter);
  EXPECT_EQ(stats->mStats[zTeamStats::ePointCounter], 0u);
  EXPECT_EQ(points->GetCount(0), 0);
  EXPECT_EQ(stats->mStats[zTeamStats::eBonusCounter], 5u);
  // Statistics past the last are ignored.
  stats->AddStats(zTeamStats::eNumTeamStats, 3);
  // eNumTeamStats is one past the last valid index. The player count of the same struct is checked
  // afterwards to see that neither call spilled into it.
  stats->ResetStats(zTeamStats::eNumTeamStats);
  EXPECT_EQ(stats->mNumPlayersOnTeam, 0);
}

// The totals in globals are the real record and the scene counters only a display, so a team must
// count correctly with some or all of its counters absent.
TEST_F(TeamStatsTest, WithoutCountersTheStatisticsAreKeptAndNothingIsMirrored) {
  xCounter* points = Counter(0x720, "Team1_Points_UIDRef", 4);
  zTeamSetup();
  // Team 2 has no counters; team 1's points counter alone takes no bonus.
  zTeamAddStats(MIRB_TEAM_2, zTeamStats::eBonusCounter, 5);
  zTeamAddStats(MIRB_TEAM_1, zTeamStats::eBonusCounter, 5);
  EXPECT_EQ(globals.TeamStats[1].mStats[zTeamStats::eBonusCounter], 5u);
  EXPECT_EQ(globals.TeamStats[0].mStats[zTeamStats::eBonusCounter], 5u);
  EXPECT_EQ(points->GetCount(0), 4) << "without a bonus counter nothing is mirrored";
  // Adds wrap as unsigned.
  zTeamAddStats(MIRB_TEAM_2, zTeamStats::eTeamKillCounter, -1);
  // The total was 0, so adding -1 gives 0xFFFFFFFF; there is no clamp at zero.
  EXPECT_EQ(globals.TeamStats[1].mStats[zTeamStats::eTeamKillCounter], 0xFFFFFFFFu);
  // Teams outside 1 to 8 have no statistics and touch nothing.
  for (Teams_MIRB t : {MIRB_TEAM_NONE, MIRB_BADDY_NPCS, MIRB_PLAYER_FRIENDLY, END_Teams_MIRBENUM}) {
    EXPECT_EQ(zTeamGetStats(t), nullptr) << t;
    zTeamAddStats(t, zTeamStats::ePointCounter, 1);
    zTeamResetStats(t, zTeamStats::eBonusCounter);
  }
  for (const zTeamStats& s : globals.TeamStats) EXPECT_EQ(s.mStats[zTeamStats::ePointCounter], 0u);
  // The loop above also asked for bonus resets on teams without statistics; team 2's 5 surviving
  // shows that none of them landed on a real team.
  EXPECT_EQ(globals.TeamStats[1].mStats[zTeamStats::eBonusCounter], 5u);
}

// SetTeam itself keeps the per-team counts up to date; zTeamSetup is not called here. The stored
// list and the lookup by team are checked separately because only the lookup gives all the
// members.
TEST_F(TeamStatsTest, PlayersOnATeamAreCountedAndTheFirstIsStored) {
  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer a, b, c;
  players.list = {&a, &b, &c};
  // These indexes are what the team lists hold, so each player needs its own before it joins a
  // team.
  for (int i = 0; i < 3; ++i) players.list[i]->playerIndex = i;
  a.SetTeam(MIRB_TEAM_2);
  b.SetTeam(MIRB_TEAM_1);
  c.SetTeam(MIRB_TEAM_2);
  // A reference, so the checks after c changes sides read the updated entry and not an old copy.
  const zTeamStats& two = globals.TeamStats[1];
  EXPECT_EQ(two.mNumPlayersOnTeam, 2) << "the second is counted, not stored";
  EXPECT_EQ(two.mPlayersOnTeam[0], 0);
  EXPECT_EQ(globals.TeamStats[0].mNumPlayersOnTeam, 1);
  EXPECT_EQ(globals.TeamStats[0].mPlayersOnTeam[0], 1);
  EXPECT_EQ(globals.TeamStats[2].mNumPlayersOnTeam, 0);
  // Starts at -1 because 0 is a valid player index and would hide an entry that was never written.
  int indexes[3] = {-1, -1, -1};
  int count = -1;
  // Players a and c are on team 2, so the result is 0 and 2 in list order, including the one that
  // mPlayersOnTeam did not store.
  zTeamGetPlayersOnSameTeam(MIRB_TEAM_2, indexes, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(indexes[0], 0);
  EXPECT_EQ(indexes[1], 2);
  zTeamGetPlayersOnSameTeam(MIRB_TEAM_4, indexes, &count);
  EXPECT_EQ(count, 0);
  // Changing sides takes the player off the old team as well as adding it to the new one: team 2
  // drops from 2 to 1 and team 1 rises from 1 to 2.
  c.SetTeam(MIRB_TEAM_1);
  EXPECT_EQ(two.mNumPlayersOnTeam, 1);
  EXPECT_EQ(globals.TeamStats[0].mNumPlayersOnTeam, 2);
  // The fixture's Reset does not touch TeamsArray, so the sides set here are cleared by hand to
  // keep them from reaching later tests.
  for (auto& t : globals.TeamsArray) t = MIRB_TEAM_NONE;
}

}  // namespace
