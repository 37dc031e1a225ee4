/*
 * Sends an event to the NPCs near an object, by walking one base type's list in the current scene,
 * asking GetPos for both positions and calling zEntEvent for those in range.
 */
#include "Game/Scene/zEvent.h"

#include "Core/x/xMath3.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

bool zNPC::IsNPCBase(const xBase* b) { return Util::IsType(b->baseType, Util::RTTID_NPC_Base); }

const xVec3* GetPos(const xBase* b) {
  if (!b || (b->baseType != Util::RTTID_NPCGeneric && b->baseType != Util::RTTID_NPC_Base)) return nullptr;
  const auto* npc = dynamic_cast<const zNPCBase*>(b);
  return npc && npc->IsActivated() ? &npc->GetPosition() : nullptr;
}

void SendEventToAllWithinDistance(xBase* from, unsigned int fromEvent, unsigned int toEvent, Vuva::EventAny* params,
                                  float distance, unsigned int baseType) {
  zScene* scene = globals.sceneCur;
  if (!scene || baseType >= kSceneBaseTypes) return;
  const xVec3* p = GetPos(from);
  for (xBase* r = scene->baseInfo[baseType].entz.head; r;) {
    // Read before the event goes out, because a handler may unlink r.
    xBase* next = zSceneObjectList::Next(r);
    if (r != from && p) {
      if (const xVec3* q = GetPos(r)) {
        const float dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
        // Comparing squares avoids a root: with distance 10, an offset of (6, 0, 7) gives 85 and
        // passes, while (6, 0, 8) gives 100 and does not.
        if (dx * dx + dy * dy + dz * dz < distance * distance) zEntEvent(from, fromEvent, r, toEvent, params, FE_NO);
      }
    }
    r = next;
  }
}
