/*
 * Resolves an object to its behaviour client by dynamic type, trying player before NPC; null in
 * gives null out.
 */
#include "Game/AI/zBTClientLookup.h"

#include "Game/AI/zNPCBase.h"
#include "Game/Player/zNetCommonPlayer.h"

zBTClient* zBTClientOf(xBase* object) {
  if (auto* player = object ? dynamic_cast<zNetCommonPlayer*>(object) : nullptr) return &player->playerAI;
  const zNPCBase* npc = object ? dynamic_cast<const zNPCBase*>(object) : nullptr;
  return npc ? npc->GetBTClient() : nullptr;
}
