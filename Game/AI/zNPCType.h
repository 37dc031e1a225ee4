// NPC types and their registry. An NPC is built through its type: which
// class to allocate, which animation-set type its tables belong to, which
// run-time type its objects have, and hooks at module preparation and at
// every scene phase. The registry holds one type per eNPCType and a default
// type that answers for an empty slot.
//
//   zNPCType* t = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric);
//   zNPCBase* npc = t->allocateNPCFunction ? t->allocateNPCFunction(handle) : nullptr;
//
// Types are static, built before main and never changed.
#pragma once

#include "Game/AI/zNPCManager.h"
#include "Platform/Types.h"

namespace World {
class EntityHandleBase;
}
class zNPCBase;
struct xAnimTable;

namespace Vuva::AnimationSet {
enum eAnimSetType : int {
  TYPE_UNKNOWN = 0,
  TYPE_NONE = 1,
  PLAYER_TYPE_MENU = 2,
  NPC_TYPE_GENERIC = 17,
  OBJ_TYPE_SPRINGBOARD = 20,
  OBJ_TYPE_BREAKAWAY = 21,
};
}  // namespace Vuva::AnimationSet

struct zNPCType {
  using AllocateNPC = zNPCBase* (*)(World::EntityHandleBase*);

  virtual ~zNPCType() = default;
  virtual bool TypeHookTrue() { return true; }
  virtual bool TypeHookFalse() { return false; }
  // Adds the type's animation states and transitions.
  virtual void CreateAnimTable(xAnimTable* /*table*/) {}
  // Once, when the NPC manager module is prepared.
  virtual void InitTypeParameters() {}
  virtual void ScenePrepare() {}
  virtual void SceneFinish() {}
  virtual void SceneInit() {}
  virtual void ScenePostInit() {}
  virtual void SceneSetup() {}
  virtual void ScenePostSetup() {}
  virtual void SceneReset() {}
  virtual void SceneExit() {}

  void Setup(eNPCType type, Vuva::AnimationSet::eAnimSetType animSet, const char* name, AllocateNPC allocate,
             unsigned tid);

  // A zeroed T from the global heap built for the handle; null when the
  // heap has no room.
  template <class T>
  static zNPCBase* sAllocateNPC(World::EntityHandleBase* handle);

  eNPCType npcTypeEnum = eNPCType_Unknown;
  Vuva::AnimationSet::eAnimSetType animSetType = Vuva::AnimationSet::TYPE_UNKNOWN;
  const char* typeName = "";
  AllocateNPC allocateNPCFunction = nullptr;
  unsigned npcTID_ID = 0;
};

class zNPCRegistry {
 public:
  // The registered type of that index, or the default type for an empty
  // or unknown slot.
  static zNPCType* GetNPCType(unsigned index);
  // Puts type into its slot (static initialisation only).
  static void Register(zNPCType* type);

  static zNPCType* npcTypes[eNPCTypeCount];
  static zNPCType npcDefaultType;
};

// Registers a type at static initialisation.
struct zNPCTypeRegistration {
  zNPCTypeRegistration(zNPCType* type, eNPCType e, Vuva::AnimationSet::eAnimSetType animSet, const char* name,
                       zNPCType::AllocateNPC allocate, unsigned tid) {
    type->Setup(e, animSet, name, allocate, tid);
    zNPCRegistry::Register(type);
  }
};

void* zNPCTypeAllocZeroed(unsigned size);

namespace Vuva {
struct NPCTemplate;
struct NPC_Combat;
}  // namespace Vuva
// The template record uid names: loaded, of the NPCTemplate kind and large
// enough; null otherwise (a uid of another kind names a blob laid out some
// other way, its words never fixed as a template's).
const Vuva::NPCTemplate* zNPCTemplateAssetOf(u64 uid);
// The combat record a template names (its CombatAsset uid), when loaded, of
// the NPC_Combat kind and large enough; null otherwise.
const Vuva::NPC_Combat* zNPCTemplateCombatAsset(const Vuva::NPCTemplate* asset);

template <class T>
zNPCBase* zNPCType::sAllocateNPC(World::EntityHandleBase* handle) {
  void* mem = zNPCTypeAllocZeroed(static_cast<unsigned>(sizeof(T)));
  return mem ? ::new (mem) T(handle) : nullptr;
}
