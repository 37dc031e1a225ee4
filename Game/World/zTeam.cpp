/*
 * Keeps the scores and player lists of the player teams in globals.TeamStats and decides which
 * sides are hostile. A team's slot is its number less one, and zTeamGetStats gives null outside
 * teams 1 to 8, so score calls for other teams do nothing. zTeamSetup ties the scores to the
 * scene's counter objects; zTeamUpdatePlayers has to be called again when players change teams.
 */
#include "Game/World/zTeam.h"

#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"

#include <cstdio>

namespace {

// Goes from name to hash, from hash to uid and from uid to scene object. For team 3 the points
// format gives "Team3_Points_UIDRef". An unknown name, a missing object or one that is not a
// counter gives null, which callers accept as no display. The format must take exactly one int.
xCounter* FindCounter(const char* format, int team) {
  char name[64];
  std::snprintf(name, sizeof(name), format, team);
  const u64 uid = xUIDMgrFindUID(xStrHash(name));
  return uid ? dynamic_cast<xCounter*>(zSceneFindObject(uid)) : nullptr;
}

void SetCounter(xCounter* counter, u32 value) { counter->SetCount(static_cast<int>(value), 0); }

}  // namespace

void zTeamStats::Setup(Teams_MIRB t) {
  mTeam = t;
  mCounters[eEnemyKillCounter] = FindCounter("Team%d_Enemies_Killed_UIDRef", static_cast<int>(t));
  mCounters[ePointCounter] = FindCounter("Team%d_Points_UIDRef", static_cast<int>(t));
  mCounters[eBonusCounter] = FindCounter("Team%d_Bonus_UIDRef", static_cast<int>(t));
  UpdatePlayerTeams(t);
}

void zTeamStats::UpdatePlayerTeams(Teams_MIRB t) {
  // Counted afresh on each call. The count can be larger than the stored list, so it must not be
  // used as the bound for reading mPlayersOnTeam.
  mNumPlayersOnTeam = 0;
  const int count = zPlayerCount();
  for (int i = 0; i < count; ++i) {
    const zNetPlayer* player = zPlayerAt(i);
    if (!player || player->GetTeam() != t) continue;
    // Room for one index: further players are counted only.
    if (mNumPlayersOnTeam < static_cast<int>(sizeof(mPlayersOnTeam) / sizeof(mPlayersOnTeam[0])))
      mPlayersOnTeam[mNumPlayersOnTeam] = i;
    ++mNumPlayersOnTeam;
  }
}

void zTeamStats::AddStats(StatsEnum s, u32 value) {
  if (s < 0 || s >= eNumTeamStats) return;
  mStats[s] += value;
  // The total is already updated at this point, so a team without this counter still keeps its
  // score.
  if (!mCounters[s]) return;
  if (s == eBonusCounter) {
    // The points display shows points and bonus together.
    if (mCounters[ePointCounter]) SetCounter(mCounters[ePointCounter], mStats[ePointCounter] + mStats[eBonusCounter]);
  } else {
    SetCounter(mCounters[s], mStats[s]);
  }
}

void zTeamStats::ResetStats(StatsEnum s) {
  if (s < 0 || s >= eNumTeamStats) return;
  mStats[s] = 0;
  if (mCounters[s]) SetCounter(mCounters[s], 0);
}

void zTeamStatsScreen::Hide() {
  if (mSFPlayer) Scaleform::SFWrap_InvokeASFunc(mSFPlayer, "HideTeamStats", 0, static_cast<const char**>(nullptr));
}

void zTeamSetup() {
  for (u32 t = MIRB_TEAM_1; t <= MIRB_TEAM_8; ++t) globals.TeamStats[t - 1].Setup(static_cast<Teams_MIRB>(t));
}

void zTeamUpdatePlayers() {
  for (u32 t = MIRB_TEAM_1; t <= MIRB_TEAM_8; ++t)
    globals.TeamStats[t - 1].UpdatePlayerTeams(static_cast<Teams_MIRB>(t));
}

// Reads the team array in globals, not the players. The caller's array must have room for as many
// indexes as that array has slots, since no size is passed in.
void zTeamGetPlayersOnSameTeam(Teams_MIRB t, int* indexes, int* count) {
  *count = 0;
  const int players = zPlayerCount();
  constexpr int kSlots = sizeof(globals.TeamsArray) / sizeof(globals.TeamsArray[0]);
  for (int i = 0; i < players && i < kSlots; ++i) {
    if (globals.TeamsArray[i] == t) indexes[(*count)++] = i;
  }
}

bool zTeamIsPlayerTeam(Teams_MIRB t) { return t >= MIRB_TEAM_1 && t <= MIRB_TEAM_8; }

// The order of the arguments matters: a b without a team is never hostile, but an a without a team
// finds a b of team 1 hostile. Two different player teams are hostile to each other, while the
// friendly side and player teams are not.
bool zTeamIsTeamBHostileToTeamA(Teams_MIRB a, Teams_MIRB b) {
  if (b == MIRB_TEAM_NONE) return false;
  if (a == MIRB_PLAYER_FRIENDLY && zTeamIsPlayerTeam(b)) return false;
  if (b == MIRB_PLAYER_FRIENDLY && zTeamIsPlayerTeam(a)) return false;
  return a != b;
}

bool zTeamIsUnitBHostileToUnitA(const xBase* a, const xBase* b) {
  // Decided before the teams are looked up: a null b would otherwise count as having no team and
  // come out as not hostile.
  if (!a || !b) return true;
  return zTeamIsTeamBHostileToTeamA(zTeamGetTeam(a), zTeamGetTeam(b));
}

namespace {

// The generic NPC an object is (an NPC entity made as one), or null.
zNPCGeneric* GenericNPC(const xBase* obj) { return dynamic_cast<zNPCGeneric*>(const_cast<xBase*>(obj)); }

}  // namespace

Teams_MIRB zTeamGetTeam(const xBase* obj) {
  if (!obj) return MIRB_TEAM_NONE;
  if (obj->baseType == zNetPlayer::kRTTID) {
    const auto* player = dynamic_cast<const zNetPlayer*>(obj);
    // An object with the player type that fails the cast has no team; it is not tried as an NPC.
    return player ? static_cast<Teams_MIRB>(player->GetTeam()) : MIRB_TEAM_NONE;
  }
  const zNPCGeneric* npc = GenericNPC(obj);
  return npc ? npc->GetTeam() : MIRB_TEAM_NONE;
}

void zTeamSetTeam(xBase* obj, Teams_MIRB t) {
  if (!obj) return;
  // Changes NPCs alone; for a player or other object the call has no effect. The team is stored
  // without a range check.
  if (zNPCGeneric* npc = GenericNPC(obj)) npc->teamNumber = t;
}

zTeamStats* zTeamGetStats(Teams_MIRB t) { return zTeamIsPlayerTeam(t) ? &globals.TeamStats[t - 1] : nullptr; }

void zTeamAddStats(Teams_MIRB t, zTeamStats::StatsEnum s, int value) {
  // A negative value subtracts: the cast makes it a large unsigned number and the addition wraps,
  // so -5 added to 20 gives 15.
  if (zTeamStats* stats = zTeamGetStats(t)) stats->AddStats(s, static_cast<u32>(value));
}

void zTeamResetStats(Teams_MIRB t, zTeamStats::StatsEnum s) {
  if (zTeamStats* stats = zTeamGetStats(t)) stats->ResetStats(s);
}

// A null movie is accepted and turns the later hide call into a no-op.
void zTeamStatsScreenUpdate(zScaleform* movie) { globals.TeamStatsScreen.mSFPlayer = movie; }

void zTeamStatsScreenHide() { globals.TeamStatsScreen.Hide(); }
