#include "Game/Player/zPlayerWorld.h"

#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zNPCType.h"

namespace {
zPlayerWorld gDefault;
zPlayerWorld* gWorld = &gDefault;
}  // namespace

void zPlayerWorldRegister(zPlayerWorld* world) { gWorld = world ? world : &gDefault; }
zPlayerWorld& zPlayerWorldGet() { return *gWorld; }

const Vuva::NPC_Combat* zPlayerWorld::NPCCombatAsset(const xEnt* npc) {
  const auto* entity = dynamic_cast<const zNPCEntity*>(npc);
  return entity ? zNPCTemplateCombatAsset(entity->GetNPCTemplateAsset()) : nullptr;
}
