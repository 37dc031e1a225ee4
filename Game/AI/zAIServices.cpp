#include "Game/AI/zAIServices.h"

#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTNode.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCRegulator.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/AI/zNavLink.h"
#include "Game/AI/zPathFinder.h"
#include "Game/AI/zWallNet.h"
#include "Game/Scene/zSceneHooks.h"

void zAIRegisterServices() {
  // Wall nets measure their boxes, then groups find their nets and the
  // distances between them.
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_WallNet, [](xBase* o, World::EntityHandleBase*) {
    if (auto* net = dynamic_cast<zWallNet*>(o)) net->CalcBoundingBox();
  });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_WallNetGroup, [](xBase* o, World::EntityHandleBase*) {
    if (auto* group = dynamic_cast<zWallNetGroup*>(o)) group->Setup();
  });
  // Cover spots find their wall nets once the nets are set up.
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_CoverSpot, [](xBase* o, World::EntityHandleBase*) {
    if (auto* spot = dynamic_cast<zCoverSpot*>(o)) spot->Setup();
  });
  // Markers find their nets, then links their markers (the search maps are
  // built from both when the modules are set up).
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_NavMarker, [](xBase* o, World::EntityHandleBase*) {
    if (auto* marker = dynamic_cast<zNavMarker*>(o)) marker->Setup();
  });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_NavLink, [](xBase* o, World::EntityHandleBase*) {
    if (auto* link = dynamic_cast<zNavLink*>(o)) link->Setup();
  });
  // Spawners take their links and start without a rule set (a scene reset
  // reaches them by the "Reset" event every object gets).
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_NPCSpawner, [](xBase* o, World::EntityHandleBase*) {
    if (zNPCSpawner* s = zNPCSpawner::Of(o)) s->Setup();
  });
  // Attack regulators take their events and links.
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_NPCRegulator, [](xBase* o, World::EntityHandleBase*) {
    if (zNPCRegulator* r = zNPCRegulator::Of(o)) r->Setup();
  });
  // Moving users get path finders.
  zPathFinderRegisterServices();
  // An extra pack's trees join and leave the running scene.
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_BehaviorTree, [](xBase*, World::EntityHandleBase* h) {
    void* blob = h ? h->BlobData() : nullptr;
    if (blob) zBTDepot::AddTree(zBTBuilder::Build(static_cast<Vuva::BehaviorTree*>(blob)));
  });
  zSceneSetTypeHook(eSceneTypePhase_ExtraClean, Util::RTTID_BehaviorTree, [](xBase*, World::EntityHandleBase* h) {
    if (h) zBTDepot::DeleteTree(h->blobUID);
  });
}
