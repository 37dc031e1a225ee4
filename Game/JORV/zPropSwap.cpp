/*
 * Lets a scene object replace another object's model with an alternative picked by a counter. It
 * works in two phases that both ask ChosenEntry for the pick: PreLoad goes through the prop-swap
 * records and queues the picked entry's domain, and later EventCB leads to SwapModel, which finds
 * the entry's model reference among the loaded handles and passes it to SwapRecurse. The counter
 * is read afresh in each phase. If it changes in between, the second phase looks for the new pick,
 * and the swap happens only if that model reference is loaded as well.
 */
#include "Game/JORV/zPropSwap.h"

#include "Core/x/xCounter.h"
#include "Core/x/xGroup.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneHooks.h"

#include <set>

namespace Vuva {

namespace {

constinit const Schema::Field kPropSwapEntryFields[] = {
    SCHEMA_VALUE(PropSwapEntry, uid),
    SCHEMA_POINTER(PropSwapEntry, domain, Schema::Text()),
};

constinit const Schema::Field kPropSwapKWOBFields[] = {
    SCHEMA_EMBED(PropSwapKWOB, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PropSwapKWOB, TargetObject),
    SCHEMA_VALUE(PropSwapKWOB, Counter),
    SCHEMA_ARRAY(PropSwapKWOB, PropList, Schema::Items(kPropSwapEntryRecord)),
};

}  // namespace

// The field table above already points at this record through the header's extern declaration;
// constinit fixes both records before any dynamic start-up code runs.
constinit const Schema::Record kPropSwapEntryRecord = SCHEMA_RECORD(PropSwapEntry, "PropSwapEntry", kPropSwapEntryFields, 8);
constinit const Schema::Record kPropSwapKWOBRecord = SCHEMA_RECORD(PropSwapKWOB, "PropSwapKWOB", kPropSwapKWOBFields, 8);
SCHEMA_REGISTER(kPropSwapKWOBRecord, Schema::kTypeTable);

World::Entity* PropSwapKWOB::Create(World::EntityHandleBase* handle, PropSwapKWOB* asset) {
  return World::CreateObject<zPropSwap, PropSwapKWOB>(handle, asset);
}

namespace {
World::Entity* CreatePropSwap(World::EntityHandleBase* h, void* a) {
  return PropSwapKWOB::Create(h, static_cast<PropSwapKWOB*>(a));
}
const Util::RTTID_Registrar gPropSwapRegistrar(Util::RTTID_PropSwapKWOB, nullptr, &CreatePropSwap);
}  // namespace

}  // namespace Vuva

namespace {

// The value (index 0) of the counter with that uid; false when there is none.
bool CounterValue(u64 uid, int* value) {
  // A uid that names some other kind of object counts as a missing counter, because the cast gives
  // null.
  auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(uid));
  if (!counter) return false;
  *value = counter->GetCount(0);
  return true;
}

// The entry the counter chooses (1 to the entry count), or null.
const Vuva::PropSwapEntry* ChosenEntry(const Vuva::PropSwapKWOB* a) {
  int n = 0;
  if (!a || !CounterValue(a->Counter, &n)) return nullptr;
  // Testing n < 1 first keeps a negative count from turning into a large unsigned number. With
  // three entries, 3 picks data[2], while 0 and 4 pick nothing.
  if (n < 1 || static_cast<u32>(n) > a->PropList.count) return nullptr;
  return &a->PropList.data[n - 1];
}

void SwapRecurse(xBase* object, const Vuva::UIDModelReference& ref, std::set<xBase*>& groups) {
  if (!object) return;
  switch (object->baseType) {
    case Util::RTTID_Group: {
      auto* group = dynamic_cast<xGroup*>(object);
      // A group reached again (one that holds itself) is not walked twice.
      if (!group || !groups.insert(group).second) return;
      for (u32 i = 0; i < group->GetNumItems(); ++i) SwapRecurse(group->GetItem(i), ref, groups);
      break;
    }
    case Util::RTTID_SimpleObjectJQ:
      if (auto* e = dynamic_cast<World::xJQEntity*>(object)) e->jqModel.SwapRenderModel(ref.mia);
      break;
    case Util::RTTID_NPCGeneric:
      if (auto* npc = dynamic_cast<zNPCBase*>(object)) {
        npc->jqModel.SwapRenderModel(ref.mia);
        const Vuva::NPCAsset* a = npc->GetNPCAsset();
        const World::EntityManager* mgr = World::GetEntityManager();
        const World::EntityHandleBase* h = a && a->LightKitID != 0 && mgr ? mgr->FindHandle(a->LightKitID) : nullptr;
        auto* kit = h ? dynamic_cast<World::LightKitEntity*>(h->GetEntity()) : nullptr;
        // The kit goes onto the model data as it stands after the swap, so this has to follow
        // SwapRenderModel.
        if (kit && npc->jqModel.data) xModelSetLightKit(npc->jqModel.data, &kit->lightKit);
      }
      break;
    default:
      break;
  }
}

}  // namespace

zPropSwap::zPropSwap(World::EntityHandleBase* handle, const Vuva::PropSwapKWOB* a) : xJQEntity(handle), asset(a) {
  // A null asset leaves the base uninitialised here, and SwapModel returns at once for such an
  // object.
  if (a) xBaseInit(this, &a->base);
  eventFunc = EventCB;
}

void zPropSwap::PreLoad() {
  const int n = xSTAssetCountByType(kRTTID);
  for (int i = 0; i < n; ++i) {
    World::EntityHandleBase* h = xSTFindHandleByType(kRTTID, i);
    const auto* a = h ? static_cast<const Vuva::PropSwapKWOB*>(h->BlobData()) : nullptr;
    if (const Vuva::PropSwapEntry* e = ChosenEntry(a))
      if (const char* domain = e->domain.Get()) zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, domain);
  }
}

void zPropSwap::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  if (event != kEventSwap) return;
  if (auto* swap = dynamic_cast<zPropSwap*>(to)) swap->SwapModel();
}

void zPropSwap::SwapModel() {
  if (!asset) return;
  // The record holds a name hash, not a uid; 0 from the map means that the name is unknown.
  const u64 target = xUIDMgrFindUID(asset->TargetObject);
  if (target == 0) return;
  const Vuva::PropSwapEntry* e = ChosenEntry(asset);
  if (!e) return;
  // Only a loaded model reference gives a model.
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(e->uid) : nullptr;
  // The type is checked here because the blob is cast to a UIDModelReference below without any
  // further test.
  const void* blob = h && h->typeID == Util::RTTID_UIDModelReference ? h->BlobData() : nullptr;
  if (!blob) return;
  xBase* object = zSceneFindObject(target);
  if (!object) return;
  SwapModelRecurse(object, *static_cast<const Vuva::UIDModelReference*>(blob));
}

void zPropSwap::SwapModelRecurse(xBase* object, const Vuva::UIDModelReference& ref) {
  // Each swap starts with an empty set, so groups visited by an earlier swap are walked again.
  std::set<xBase*> groups;
  SwapRecurse(object, ref, groups);
}
