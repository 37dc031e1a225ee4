// The sides players and NPCs belong to, and the records the game's global
// record keeps for them (the statistics of the player teams and the
// statistics screen). The operations are in Game/World/zTeam.h.
#pragma once

#include "Platform/Types.h"

class xCounter;
class zScaleform;

enum Teams_MIRB : u32 {
  MIRB_TEAM_NONE = 0,
  MIRB_TEAM_1 = 1,
  MIRB_TEAM_2 = 2,
  MIRB_TEAM_3 = 3,
  MIRB_TEAM_4 = 4,
  MIRB_TEAM_5 = 5,
  MIRB_TEAM_6 = 6,
  MIRB_TEAM_7 = 7,
  MIRB_TEAM_8 = 8,
  MIRB_BADDY_NPCS = 9,
  MIRB_SLASHER = 10,
  MIRB_PLAYER_FRIENDLY = 11,
  END_Teams_MIRBENUM = 12
};

// One player team's statistics, mirrored into the scene's counters named
// "Team<t>_Enemies_Killed_UIDRef", "Team<t>_Points_UIDRef" and
// "Team<t>_Bonus_UIDRef" when it has them.
struct zTeamStats {
  enum StatsEnum {
    eEnemyKillCounter = 0,
    ePointCounter = 1,
    eBonusCounter = 2,
    eTeamKillCounter = 3,
    eTeamConsecutiveKillCounter = 4,
    eNumTeamStats = 5
  };

  // The team and its counters looked up in the current scene; the
  // statistics are kept.
  void Setup(Teams_MIRB t);
  // The players of the game's list on team t: the first one's index kept,
  // all of them counted.
  void UpdatePlayerTeams(Teams_MIRB t);
  // Adds value (wrapping) and mirrors it; statistics past the last ignored.
  void AddStats(StatsEnum s, u32 value);
  void ResetStats(StatsEnum s);

  Teams_MIRB mTeam = MIRB_TEAM_NONE;
  u32 mStats[eNumTeamStats] = {};
  xCounter* mCounters[eNumTeamStats] = {};  // not owned; entries 3 and 4 stay null
  int mPlayersOnTeam[1] = {};
  int mNumPlayersOnTeam = 0;
};

// The menu movie showing the team statistics, or null.
struct zTeamStatsScreen {
  void Hide();
  zScaleform* mSFPlayer = nullptr;
};
