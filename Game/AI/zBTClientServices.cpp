/*
 * Default answers of the behaviour client service: a client is found by dynamic type, player
 * before NPC, and the sphere search is passed on to the NPC manager.
 */
#include "Game/AI/zBTClientServices.h"

#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zServiceSlot.h"
#include "Game/Player/zNetCommonPlayer.h"

zBTClient* zBTClientServices::ClientOf(xBase* object) {
  if (auto* player = object ? dynamic_cast<zNetCommonPlayer*>(object) : nullptr) return &player->playerAI;
  const zNPCBase* npc = object ? dynamic_cast<const zNPCBase*>(object) : nullptr;
  return npc ? npc->GetBTClient() : nullptr;
}

void zBTClientServices::NPCsWithinSphere(const xVec3& center, float minRange, float maxRange, zNPCList& result) {
  // The search gets the address of a local copy, so the caller's point cannot change.
  xVec3 c = center;
  zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType_NPCGeneric, &c, minRange, maxRange, &result);
}

Z_SERVICE_SLOT(zBTClientServices, BTClients)
