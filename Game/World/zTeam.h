// Teams: the side of a player or generic NPC, whether one side is hostile to
// another, and the statistics of the player teams 1 to 8 (kept in the game's
// global record, mirrored into the scene's team counters).
//
//   if (zTeamIsUnitBHostileToUnitA(npc, player)) ...        // b hostile to a
//   zTeamAddStats(MIRB_TEAM_1, zTeamStats::eBonusCounter, 5);
//
// The team of a player is its own, that of a generic NPC its team number;
// every other object, and none, has MIRB_TEAM_NONE. Main thread only.
#pragma once

#include "Game/World/zTeamTypes.h"

class xBase;

// Each player team's statistics set up against the current scene (game
// set-up), and their player lists refreshed (a player changed team).
void zTeamSetup();
void zTeamUpdatePlayers();
// The player slots i below the number of players whose TeamsArray[i] is t;
// indexes holds one entry per player.
void zTeamGetPlayersOnSameTeam(Teams_MIRB t, int* indexes, int* count);

bool zTeamIsPlayerTeam(Teams_MIRB t);
// Whether b's side is hostile to a's (not symmetric: a team-less b is never
// hostile, a team-less a sees every side as hostile).
bool zTeamIsTeamBHostileToTeamA(Teams_MIRB a, Teams_MIRB b);
// True when either is missing.
bool zTeamIsUnitBHostileToUnitA(const xBase* a, const xBase* b);
Teams_MIRB zTeamGetTeam(const xBase* obj);
// Sets a generic NPC's team; players (set through the player) and other
// objects are left alone.
void zTeamSetTeam(xBase* obj, Teams_MIRB t);

// The statistics of a player team; null for any other team, whose adds and
// resets change nothing.
zTeamStats* zTeamGetStats(Teams_MIRB t);
void zTeamAddStats(Teams_MIRB t, zTeamStats::StatsEnum s, int value);
void zTeamResetStats(Teams_MIRB t, zTeamStats::StatsEnum s);

// The menu movie's "UpdateStats": the screen keeps the movie (null clears
// it), so that hiding reaches it. Hide calls its "HideTeamStats".
void zTeamStatsScreenUpdate(zScaleform* movie);
void zTeamStatsScreenHide();
