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
namespace Vuva::AnimationSet {
enum eAnimSetType : int;
}
enum eNPCType : int { eNPCType_Unknown = -1, eNPCType_NPCGeneric = 0, eNPCTypeCount = 1 };

class zNPCManager : public zModule {
 public:
  // The per-scene block of the NPC pool's factory (zNPCPool): 1.5 MB of
  // objects sized for 4-byte pointers, doubled for this host's.
  static constexpr u32 kFactoryBytes = 0x180000 * 2;

  static zNPCManager& Manager();
  // Skips renders, runs in cinematics, not while paused; the generic type's
  // parameters.
  void ModulePrepUse() override;
  // The NPC pool's factory over a block of its own (kept while blocks of
  // the last one are still in use), then the type's hook.
  void ScenePrepare() override;
  // The generic type's scene hooks (it does nothing in them). Set-up first
  // sets every group up (its members learn their group), then zeroes
  // numActive.
  void SceneFinish() override;
  void SceneInit() override;
  void ScenePostInit() override;
  void SceneSetup() override;
  void ScenePostSetup() override;
  // Every NPC deactivated and reset, every group's hook, then the type's.
  void SceneReset() override;
  // Every NPC deactivated, then uninitialised, every group's hook, the
  // type's, then the NPC pool's factory dropped.
  void SceneExit() override;
  // Every group's tick; the update level of detail ranks every NPC, then
  // each NPC is updated, or activated, resumed, updated, paused or
  // deactivated as its level of detail says (a failed activation is
  // undone; a recyclable NPC deactivated alive is first put to sleep
  // in the pool's sleeping list); numActive counts the
  // activated ones.
  void Timestep(float dt) override;
  // The scene's NPCs (every type deriving from the NPC base).
  static int _FindNumberOfBases();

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
  // The animation table built for the animation set with that uid, or none.
  static xAnimTable* GetAnimTable(u64 animationSetId);
  // A table "NPC" for the animation set: the states of the type whose
  // animation-set type it is (none for another), then "ERROR" and a
  // transition from any state to it that never fires; kept under the uid,
  // newest first.
  static xAnimTable* _CreateAnimTable(Vuva::AnimationSet::eAnimSetType animSetType, u64 uid);
  static void _DestroyAnimTable(Vuva::AnimationSet::eAnimSetType animSetType, u64 uid);
  static void _AddAnimTable(xAnimTable* table, u64 uid);
  static xAnimTable* _GetAnimTable(u64 uid);
  // Forgets the newest table of the uid (its memory is the animation
  // set's); false when none has it.
  static bool _RemoveAnimTable(u64 uid);

  // NPCs activated at the end of the last Timestep.
  int numActive = 0;
  // The tables made by _CreateAnimTable, newest first (linked by Next).
  static xAnimTable* animTables;
};
// The attack-slot module ('NNMG'): four exclusive attack slots, each held
// by one NPC for the time it asked, with a first-come queue per slot that a
// waiting NPC must renew between two steps of the module
// (Game/AI/zNPCNinjaManager.cpp).
class zNPCNinjaManager : public zModule {
 public:
  static constexpr int kSlots = 4;
  static constexpr int kQueueLength = 32;
  struct NinjaSlot {
    const zNPCBase* requestor;
    u32 requestedThisFrame;
  };

  void ModulePrepUse() override;
  void Timestep(float dt) override;
  // True when npc holds the slot (now or still); otherwise it waits in the
  // slot's queue. A slot outside 0 to 3 is never granted.
  static bool RequestAttack(const zNPCBase* npc, int slot, float duration);
  // The holder lets the slot go, at once or after the delay.
  static void ReleaseAttack(const zNPCBase* npc, int slot, float delay);

  bool _RequestAttack(const zNPCBase* npc, int slot, float duration);
  void _ReleaseAttack(const zNPCBase* npc, int slot, float delay);
  void _AddToWaitingQueue(const zNPCBase* npc, int slot);

  NinjaSlot waitingQueue[kSlots][kQueueLength] = {};
  int waitingCount[kSlots] = {};
  const zNPCBase* curAttacker[kSlots] = {};
  float remainingAttackTime[kSlots] = {};
  float delayReleaseTime[kSlots] = {};

 private:
  void Free(int slot);
};

extern zNPCManager gNPCManager;
extern zNPCNinjaManager gNPCNinjaManager;
