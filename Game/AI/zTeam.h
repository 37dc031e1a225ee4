// An entity's team and whether one entity is hostile to another.
//
//   if (zTeamIsUnitBHostileToUnitA(npc, player)) ...   // b hostile to a
//
// The team of a player or generic NPC is its own; every other object, and
// none, has MIRB_NO_TEAM. Hostility between teams belongs to the teams'
// own code, which registers its test here; until it does, b is hostile to
// a when either is missing or their teams differ. Main thread only.
#pragma once

#include "Game/AI/zNPCEntity.h"

class xBase;

Teams_MIRB zTeamGetTeam(const xBase* obj);
bool zTeamIsUnitBHostileToUnitA(const xBase* a, const xBase* b);

// The test of two present objects; null puts back the one above.
using zTeamHostilityTest = bool (*)(const xBase* a, const xBase* b);
void zTeamRegisterHostilityTest(zTeamHostilityTest test);
