/*
 * Finds an entity's team from its runtime type and passes questions of hostility to a replaceable
 * test, which at first compares the two teams.
 */
#include "Game/AI/zTeam.h"

#include "Game/AI/zNPCGeneric.h"
#include "Game/Player/zNetPlayer.h"

namespace {

bool TeamsDiffer(const xBase* a, const xBase* b) { return zTeamGetTeam(a) != zTeamGetTeam(b); }

zTeamHostilityTest gHostility = TeamsDiffer;

}  // namespace

Teams_MIRB zTeamGetTeam(const xBase* obj) {
  if (!obj) return MIRB_NO_TEAM;
  if (obj->baseType == zNetPlayer::kRTTID) {
    const auto* player = dynamic_cast<const zNetPlayer*>(obj);
    return player ? static_cast<Teams_MIRB>(player->GetTeam()) : MIRB_NO_TEAM;
  }
  const auto* npc = dynamic_cast<const zNPCGeneric*>(obj);
  return npc ? npc->GetTeam() : MIRB_NO_TEAM;
}

bool zTeamIsUnitBHostileToUnitA(const xBase* a, const xBase* b) {
  // A missing entity counts as hostile before the test is asked, so a registered test gets two
  // non-null pointers.
  if (!a || !b) return true;
  return gHostility(a, b);
}

void zTeamRegisterHostilityTest(zTeamHostilityTest test) { gHostility = test ? test : TeamsDiffer; }
