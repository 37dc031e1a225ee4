// The game modules of the NPC layer: the NPC manager, the NPC attack-slot
// manager and the search manager. Their scene phases and steps are the NPC
// layer's; until it fills them they keep the base's empty operations. The
// NPC manager answers the sphere search over the scene's NPCs.
#pragma once

#include "Game/App/zModuleMgr.h"

struct xVec3;
struct zNPCList;

enum eNPCType : u32 { eNPCType_NPCGeneric = 0 };

class zNPCManager : public zModule {
 public:
  // Empties the list, then adds, in the scene's list order, every
  // activated, present NPC of the type whose squared distance from position
  // lies between minRange² and maxRange², both included; an NPC with a
  // combat component only when its combat reports it dead. At most 32.
  static void _GetAllNPCsWithinSphereRangeByType(eNPCType type, xVec3* position, float minRange, float maxRange,
                                                 zNPCList* result);
};
class zNPCNinjaManager : public zModule {};
class zSearchManager : public zModule {};

extern zNPCManager gNPCManager;
extern zNPCNinjaManager gNPCNinjaManager;
extern zSearchManager gSearchManager;
