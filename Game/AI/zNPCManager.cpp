#include "Game/AI/zNPCManager.h"

#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTClientServices.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

zNPCManager gNPCManager;
zNPCNinjaManager gNPCNinjaManager;
zSearchManager gSearchManager;

void zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType type, xVec3* position, float minRange,
                                                     float maxRange, zNPCList* result) {
  if (!result) return;
  result->count = 0;
  zScene* scene = globals.sceneCur;
  if (!scene || !position || type != eNPCType_NPCGeneric) return;
  const float min2 = minRange * minRange, max2 = maxRange * maxRange;
  for (xBase* o = scene->baseInfo[Util::RTTID_NPCGeneric].entz.head; o && result->count < zNPCList::kCapacity;
       o = zSceneObjectList::Next(o)) {
    auto* npc = dynamic_cast<zNPCBase*>(o);
    if (!npc || !npc->IsActivated() || !npc->present) continue;
    if (npc->npcCombat && !zNPCServicesGet().CombatIsDead(npc)) continue;
    const xVec3& p = npc->GetPosition();
    const float dx = p.x - position->x, dy = p.y - position->y, dz = p.z - position->z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 >= min2 && d2 <= max2) result->items[result->count++] = npc;
  }
}
