// The game modules of the NPC layer: the NPC manager, the NPC attack-slot
// manager and the search manager. Their scene phases and steps are the NPC
// layer's; until it fills them they keep the base's empty operations. The
// NPC manager answers the sphere search over the scene's NPCs.
#pragma once

#include "Game/App/zModuleMgr.h"

struct xVec3;
struct zNPCList;
class zNPCBase;
namespace World {
class EntityHandleBase;
}
namespace Vuva {
struct NPCAsset;
}

struct xAnimTable;
enum eNPCType : int { eNPCType_Unknown = -1, eNPCType_NPCGeneric = 0, eNPCTypeCount = 1 };

class zNPCManager : public zModule {
 public:
  // Skips renders, runs in cinematics, not while paused; the generic type's
  // parameters.
  void ModulePrepUse() override;
  // Every NPC deactivated and reset.
  void SceneReset() override;
  // Every NPC deactivated, then uninitialised.
  void SceneExit() override;
  // Every NPC of the scene: a present, living one is activated when it is
  // not (a failed activation is undone), an activated one updated. Until
  // the update level of detail lands, every NPC counts as in range.
  void Timestep(float dt) override;

  // The NPC object of an NPC asset, built through its type (the generic
  // type when the asset's base type is its run-time type): prepared, and
  // initialised now when its template names a character asset, else left
  // recyclable. Null when the type cannot build one.
  static zNPCBase* CreateNPC(World::EntityHandleBase* handle, Vuva::NPCAsset* asset);

  // Empties the list, then adds, in the scene's list order, every
  // activated, present NPC of the type whose squared distance from position
  // lies between minRange² and maxRange², both included; an NPC with a
  // combat component only when its combat reports it dead. At most 32.
  static void _GetAllNPCsWithinSphereRangeByType(eNPCType type, xVec3* position, float minRange, float maxRange,
                                                 zNPCList* result);
  // The animation table built for the animation set with that uid; none
  // while no NPC type has built its tables.
  static xAnimTable* GetAnimTable(u64 animationSetId);

  // NPCs activated at the end of the last Timestep.
  int numActive = 0;
};
class zNPCNinjaManager : public zModule {};
class zSearchManager : public zModule {};

extern zNPCManager gNPCManager;
extern zNPCNinjaManager gNPCNinjaManager;
extern zSearchManager gSearchManager;
