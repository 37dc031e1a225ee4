/*
 * Drives the NPCs of the current scene: builds them from their assets, forwards the scene phases
 * to groups, NPCs and the generic type, and updates them each frame by level of detail. Timestep
 * ranks all NPCs first, then applies each one's result and recounts the activated ones. Beside
 * that it keeps a linked list of animation tables keyed by uid and answers the sphere search.
 */
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zNPCCombat.h"

#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCGroup.h"
#include "Game/AI/zNPCSceneObjects.h"
#include "Game/AI/zNPCType.h"
#include "Core/x/xAnimTable.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

zNPCManager gNPCManager;
zNPCNinjaManager gNPCNinjaManager;

void zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType type, xVec3* position, float minRange,
                                                     float maxRange, zNPCList* result) {
  if (!result) return;
  result->count = 0;
  zScene* scene = globals.sceneCur;
  if (!scene || !position || type != eNPCType_NPCGeneric) return;
  // Squared limits spare a square root per NPC: a range of 2 to 5 accepts squared distances from 4
  // to 25. Squaring also drops the sign, so a minRange of -2 acts like 2.
  const float min2 = minRange * minRange, max2 = maxRange * maxRange;
  for (xBase* o = scene->baseInfo[Util::RTTID_NPCGeneric].entz.head; o && result->count < zNPCList::kCapacity;
       o = zSceneObjectList::Next(o)) {
    auto* npc = xClassOf<zNPCBase>(o);
    if (!npc || !npc->IsActivated() || !npc->present) continue;
    if (npc->npcCombat && !npc->npcCombat->IsDead()) continue;
    const xVec3& p = npc->GetPosition();
    const float dx = p.x - position->x, dy = p.y - position->y, dz = p.z - position->z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 >= min2 && d2 <= max2) result->items[result->count++] = npc;
  }
}

xAnimTable* zNPCManager::animTables = nullptr;

xAnimTable* zNPCManager::GetAnimTable(u64 animationSetId) { return _GetAnimTable(animationSetId); }

namespace {

u32 NeverTransition(xAnimTransition*, xAnimSingle*, xBase*) { return 0; }

// Yields 0 for a table without a key, which looks the same as a real uid of 0; callers therefore
// test UserContext before they compare.
u64 TableUid(const xAnimTable* t) { return t->UserContext ? *static_cast<const u64*>(t->UserContext) : 0; }

}  // namespace

xAnimTable* zNPCManager::_CreateAnimTable(Vuva::AnimationSet::eAnimSetType animSetType, u64 uid) {
  zNPCType* type = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric);
  xAnimTable* table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  if (!table) return nullptr;
  if (type->animSetType == animSetType) type->CreateAnimTable(table);
  xAnimTableNewState(table, "ERROR", 0, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, 0, 0);
  xAnimTableNewTransition(table, "*", "ERROR", &NeverTransition, nullptr, nullptr, 0x10, 0, 0.0f, 0.0f, 0, 0, 0.1f,
                          nullptr);
  _AddAnimTable(table, uid);
  return table;
}

void zNPCManager::_DestroyAnimTable(Vuva::AnimationSet::eAnimSetType, u64 uid) { _RemoveAnimTable(uid); }

void zNPCManager::_AddAnimTable(xAnimTable* table, u64 uid) {
  if (!table) return;
  // The uid lives in a small heap block hung on UserContext. If that allocation fails the table is
  // still linked, but lookup and removal pass over it.
  auto* key = static_cast<u64*>(Memory::AllocGlobalHeap(sizeof(u64), Memory::GlobalHeap, eMemMgrTag_ContextObjs, false));
  if (key) *key = uid;
  table->UserContext = key;
  table->Next = animTables;
  animTables = table;
}

xAnimTable* zNPCManager::_GetAnimTable(u64 uid) {
  for (xAnimTable* t = animTables; t; t = t->Next)
    if (t->UserContext && TableUid(t) == uid) return t;
  return nullptr;
}

bool zNPCManager::_RemoveAnimTable(u64 uid) {
  // link addresses the pointer that leads to the table, so the head and a later entry are unlinked
  // alike. Only the key block is freed here; UserContext is cleared so that nothing reads the
  // freed key through the table.
  for (xAnimTable** link = &animTables; *link; link = &(*link)->Next) {
    xAnimTable* t = *link;
    if (!t->UserContext || TableUid(t) != uid) continue;
    Memory::FreeGlobalHeap(t->UserContext, Memory::GlobalHeap);
    t->UserContext = nullptr;
    *link = t->Next;
    t->Next = nullptr;
    return true;
  }
  return false;
}

namespace {

// Every NPC of the current scene.
template <class Fn>
void ForEachNPC(Fn&& fn) {
  zForEachSceneObjectOfType(Util::RTTID_NPC_Base, [&](xBase* o) {
    if (auto* npc = xClassOf<zNPCBase>(o)) fn(npc);
  });
}

}  // namespace

namespace {
zNPCType& GenericType() { return *zNPCRegistry::GetNPCType(eNPCType_NPCGeneric); }
}  // namespace

void zNPCManager::ModulePrepUse() {
  flg_skipRenders = 1;
  flg_updateInCinematic = 1;
  flg_updateWhenPaused = 0;
  GenericType().InitTypeParameters();
  animTables = nullptr;
}

zNPCManager& zNPCManager::Manager() { return gNPCManager; }

int zNPCManager::_FindNumberOfBases() {
  return globals.sceneCur ? static_cast<int>(globals.sceneCur->SubTypeCount(Util::RTTID_NPC_Base)) : 0;
}

void zNPCManager::ScenePrepare() {
  // Live NPC objects still occupy the present pool, so no new one is reserved beneath them; the
  // type's hook runs on either path.
  if (zNPCPool::BlocksInUse() > 0) {
    OSReport("zNPCManager: %d NPC blocks still in use; the scene keeps the pool it has\n", zNPCPool::BlocksInUse());
    GenericType().ScenePrepare();
    return;
  }
  if (!zNPCPool::Reserve(kFactoryBytes))
    OSReport("zNPCManager: no block of %u bytes for the scene's NPCs; a smaller one is made when needed\n",
             kFactoryBytes);
  GenericType().ScenePrepare();
}
void zNPCManager::SceneFinish() { GenericType().SceneFinish(); }
void zNPCManager::SceneInit() { GenericType().SceneInit(); }
void zNPCManager::ScenePostInit() { GenericType().ScenePostInit(); }
void zNPCManager::ScenePostSetup() { GenericType().ScenePostSetup(); }

void zNPCManager::SceneSetup() {
  zNPCGroupBase::ForEach([](zNPCGroupBase* g) {
    g->Setup();
    for (unsigned i = 0; i < g->npcsNum; ++i) g->npcs[i]->parentGroup = g;
  });
  GenericType().SceneSetup();
  ForEachNPC([](zNPCBase* npc) { npc->SceneSetup(); });
  numActive = 0;
}

void zNPCManager::SceneReset() {
  ForEachNPC([](zNPCBase* npc) {
    npc->BaseDeactivate(false, true);
    npc->BaseReset();
    npc->npcUpdateLOD.Reset(npc, npc->GetNPCAsset());
  });
  zNPCGroupBase::ForEach([](zNPCGroupBase* g) { g->SceneReset(); });
  GenericType().SceneReset();
  numActive = 0;
}

void zNPCManager::SceneExit() {
  // Two separate passes: the whole scene is deactivated before the first NPC is uninitialised, so
  // no deactivation here runs beside an NPC already torn down.
  ForEachNPC([](zNPCBase* npc) { npc->BaseDeactivate(true, false); });
  ForEachNPC([](zNPCBase* npc) { npc->SceneExitUninitialize(); });
  zNPCGroupBase::ForEach([](zNPCGroupBase* g) { g->SceneExit(); });
  GenericType().SceneExit();
  // Comes last because the passes and hooks above still work on the NPC objects.
  zNPCPool::Exit();
}

void zNPCManager::Timestep(float dt) {
  zNPCGroupBase::ForEach([dt](zNPCGroupBase* g) { g->Update(dt); });
  zNPCUpdateLOD::AssignLODStatus();
  int count = 0;
  ForEachNPC([&](zNPCBase* npc) {
    // Result 0 is a plain update and 2 carries the call flags below. With another result the NPC
    // gets no call this frame, yet it still counts if it is activated.
    const zNPCUpdateLODResult r = npc->npcUpdateLOD.CheckLOD();
    if (r.result == 0) {
      npc->BaseUpdate(dt);
    } else if (r.result == 2) {
      bool applied = true;
      // An NPC that is already activated skips BaseActivate and still gets the remaining calls.
      // After a failed activation the NPC is deactivated again and the other flags are ignored.
      if (r.callActivate && !npc->IsActivated() && !npc->BaseActivate(true)) {
        npc->BaseDeactivate(true, true);
        applied = false;
      }
      if (applied) {
        // Several flags can apply in one frame, in this fixed order: with update and pause both
        // set, the NPC is updated once and then paused.
        if (r.callResume) npc->BaseResumed();
        if (r.callUpdate) npc->BaseUpdate(dt);
        if (r.callPause) npc->BasePaused();
        if (r.callDeactivate) {
          // Recorded before BaseDeactivate, while the NPC still holds the settings and spawner
          // links the sleeping entry needs. A dead NPC is not recorded, so it does not wake again
          // later.
          if (npc->IsRecyclable() && npc->alive) zNPCGenericPool::SleepingNpcListAddNpc(npc);
          npc->BaseDeactivate(false, true);
        }
      }
    }
    if (npc->IsActivated()) ++count;
  });
  // Stored only after the loop, so code called from within it still reads the previous total in
  // numActive.
  numActive = count;
}

zNPCBase* zNPCManager::CreateNPC(World::EntityHandleBase* handle, Vuva::NPCAsset* asset) {
  if (!asset) return nullptr;
  zNPCType* generic = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric);
  // An asset whose base type differs from the generic type's id falls back to the default type; if
  // that has no allocate function, npc stays null and the asset is skipped with a report.
  zNPCType* type = static_cast<u32>(asset->base.baseType) == generic->npcTID_ID ? generic : &zNPCRegistry::npcDefaultType;
  zNPCBase* npc = type->allocateNPCFunction ? type->allocateNPCFunction(handle) : nullptr;
  if (!npc) {
    OSReport("zNPCManager: no NPC can be built for asset %016llx (base type %u); skipped\n",
             static_cast<unsigned long long>(asset->base.id), static_cast<unsigned>(asset->base.baseType));
    return nullptr;
  }
  zNPCAsset_Prepare(asset);
  npc->XBaseInit(asset);
  // Type and asset are set before BaseInitialize runs. Without a character asset that call is left
  // out and the object waits as a recyclable NPC for a template.
  npc->type = type;
  npc->SetNPCAsset(asset);
  if (zNPCAsset_GetCharacterAsset(asset, false))
    npc->BaseInitialize();
  else
    npc->recyclable = true;
  return npc;
}
