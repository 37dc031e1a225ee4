/*
 * Decides whether an NPC may attack a player by counting the player's present attackers of the
 * same kind against a maximum. An event hands the regulator a rule asset, which it reads in place
 * and drops on scene exit. CanNPCAttack asks GetGroupAndMaxAllowed for the entry covering the
 * NPC's template, then counts the attackers whose templates fall in the same group or equal that
 * template. Groups may nest and even refer to each other, so the membership search remembers where
 * it has been. Setup installs the event callback and has to run before the regulator can hear
 * about a rule.
 */
#include "Game/AI/zNPCRegulator.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zNPCType.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zSceneEvents.h"
#include "Platform/OS/OS.h"

#include <vector>

// --- Records ----------------------------------------------------------------------------------

namespace Vuva {

namespace {

constinit const Schema::Field kRuleEntryFields[] = {
    SCHEMA_VALUE(NPCRegulatorRuleEntry, TemplateOrGroup),
    SCHEMA_VALUE(NPCRegulatorRuleEntry, MaxAttackers),
};

}  // namespace

// Outside the unnamed namespace because the header declares it extern; the field table above is
// needed only here.
constinit const Schema::Record kNPCRegulatorRuleEntryRecord =
    SCHEMA_RECORD(NPCRegulatorRuleEntry, "NPCRegulatorRuleEntry", kRuleEntryFields, 8);

namespace {

constinit const Schema::Field kRuleFields[] = {
    SCHEMA_EMBED(NPCRegulatorRule, base, kxBaseAssetRecord),
    SCHEMA_VALUE(NPCRegulatorRule, MaxAttackers),
    SCHEMA_ARRAY(NPCRegulatorRule, NPCs, Schema::Items(kNPCRegulatorRuleEntryRecord)),
};
constinit const Schema::Field kRuleGroupFields[] = {
    SCHEMA_EMBED(zNPCRegulatorRuleGroupAsset, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(zNPCRegulatorRuleGroupAsset, TemplateOrGroup, Schema::Data(8, {}, 8)),
};
constinit const Schema::Field kRegulatorFields[] = {
    SCHEMA_EMBED(zNPCRegulatorAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zNPCRegulatorAsset, links, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kNPCRegulatorRuleRecord =
    SCHEMA_RECORD(NPCRegulatorRule, "NPCRegulatorRule", kRuleFields, 8);
constinit const Schema::Record kNPCRegulatorRuleGroupRecord =
    SCHEMA_RECORD(zNPCRegulatorRuleGroupAsset, "NPCRegulatorRuleGroup", kRuleGroupFields, 8);
constinit const Schema::Record kNPCRegulatorRecord =
    SCHEMA_RECORD(zNPCRegulatorAsset, "NPCRegulator", kRegulatorFields, 8);

// Registered without kTypeTable because an entry is found nested inside a rule, while the other
// three records begin with an asset base of their own.
SCHEMA_REGISTER(kNPCRegulatorRuleEntryRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kNPCRegulatorRuleRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCRegulatorRuleGroupRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCRegulatorRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zNPCRegulatorRuleGroupAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNPCRegulatorRuleGroup, zNPCRegulatorRuleGroupAsset>(handle, asset);
}

World::Entity* zNPCRegulatorAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNPCRegulator, zNPCRegulatorAsset>(handle, asset);
}

static const Util::RTTID_Registrar gRuleGroupRegistrar(Util::RTTID_NPCRegulatorRuleGroup, nullptr,
                                                       &zNPCRegulatorRuleGroupAsset::Create);
static const Util::RTTID_Registrar gRegulatorRegistrar(Util::RTTID_NPCRegulator, nullptr,
                                                       &zNPCRegulatorAsset::Create);

}  // namespace Vuva

// --- Look-ups ---------------------------------------------------------------------------------

namespace {

// The blob of uid when its handle is of the run-time type tid.
const void* AssetOfType(u64 uid, u32 tid) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  return h && h->typeID == tid ? h->BlobData() : nullptr;
}

const Vuva::zNPCRegulatorRuleGroupAsset* GroupOf(u64 uid) {
  return static_cast<const Vuva::zNPCRegulatorRuleGroupAsset*>(AssetOfType(uid, Util::RTTID_NPCRegulatorRuleGroup));
}

bool IsTemplate(u64 uid) { return zNPCTemplateAssetOf(uid) != nullptr; }

u64 TemplateUidOf(const zNPCEntity* npc) {
  const Vuva::NPCAsset* a = npc ? npc->GetNPCAsset() : nullptr;
  return a ? static_cast<u64>(a->NPCTemplate) : 0u;
}

// The template asset of the NPC: its template copy's, else the one its
// asset names.
const Vuva::NPCTemplate* TemplateAssetOf(const zNPCEntity* npc) {
  if (!npc) return nullptr;
  if (const Vuva::NPCTemplate* t = npc->GetNPCTemplateAsset()) return t;
  return zNPCTemplateAssetOf(TemplateUidOf(npc));
}

// Searches depth first. visited is shared by the whole walk and does not shrink, which is what
// ends cycles: if A lists B and C, and B lists A again, the walk goes A, B, back to A (seen, so
// false), then C.
bool InGroup(const Vuva::zNPCRegulatorRuleGroupAsset* group, u64 templateUid,
             std::vector<const Vuva::zNPCRegulatorRuleGroupAsset*>& visited) {
  if (!group) return false;
  for (const auto* seen : visited)
    if (seen == group) return false;
  visited.push_back(group);
  const BE<u64>* items = group->TemplateOrGroup.data.Get();
  for (u32 i = 0; items && i < group->TemplateOrGroup.count; ++i) {
    const u64 uid = items[i];
    if (uid == 0) continue;
    // A uid that resolves to a group is descended into and not compared itself. Any other must
    // equal the wanted uid and also be a template asset. Entries of 0 are skipped, so an NPC
    // without a template, whose uid is 0, is in no group.
    if (const Vuva::zNPCRegulatorRuleGroupAsset* inner = GroupOf(uid)) {
      if (InGroup(inner, templateUid, visited)) return true;
    } else if (uid == templateUid && IsTemplate(uid)) {
      return true;
    }
  }
  return false;
}

void RegulatorEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (zNPCRegulator* r = zNPCRegulator::Of(to)) r->EventFunc(from, event, params);
}

}  // namespace

bool IsTemplateInGroup(const Vuva::zNPCRegulatorRuleGroupAsset* group, u64 templateUid) {
  std::vector<const Vuva::zNPCRegulatorRuleGroupAsset*> visited;
  return InGroup(group, templateUid, visited);
}

// --- Rule groups ------------------------------------------------------------------------------

zNPCRegulatorRuleGroup::zNPCRegulatorRuleGroup(World::EntityHandleBase* handle,
                                               const Vuva::zNPCRegulatorRuleGroupAsset* a)
    : xJQEntity(handle), asset(a) {
  if (a) xBaseInit(this, &a->base);
}

// --- The regulator ----------------------------------------------------------------------------

zNPCRegulator::zNPCRegulator(World::EntityHandleBase* handle, const Vuva::zNPCRegulatorAsset* a)
    : xJQEntity(handle), asset(a) {
  if (a) xBaseInit(this, &a->base);
}

zNPCRegulator* zNPCRegulator::Of(xBase* object) {
  return object && object->baseType == kRTTID ? dynamic_cast<zNPCRegulator*>(object) : nullptr;
}

zNPCRegulator* zNPCRegulator::OfScene() {
  // Looked up afresh on each call, so no pointer is kept here that could outlive the regulator. A
  // missing manager, an unknown name and an object of another type all end in null.
  const u64 uid = xUIDMgrFindUID(xStrHash("NPCRegulator_Ref"));
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  return h ? dynamic_cast<zNPCRegulator*>(h->GetEntity()) : nullptr;
}

void zNPCRegulator::Setup() {
  // RegulatorEventCB turns the receiving object back into a regulator and calls the virtual
  // EventFunc, so a derived class can take over the handling.
  eventFunc = RegulatorEventCB;
  linkArray = asset ? &asset->links : nullptr;
}

void zNPCRegulator::EventFunc(xBase*, u32 event, Vuva::EventAny* params) {
  switch (event) {
    case eEvent_Enable:
      xBaseEnable(this);
      break;
    case eEvent_Disable:
      xBaseDisable(this);
      break;
    case zNPCRegulatorEvents::SetRule: {
      const u64 uid = params ? params->U64(0) : 0u;
      // A uid of 0 clears the rule silently; a uid that names no rule clears it too, but is
      // logged. What is stored is a pointer into the asset's data, not a copy.
      rule = static_cast<const Vuva::NPCRegulatorRule*>(AssetOfType(uid, Util::RTTID_NPCRegulatorRule));
      if (!rule && uid) OSReport("zNPCRegulator %016llx: %016llx is no regulator rule\n",
                                 static_cast<unsigned long long>(id), static_cast<unsigned long long>(uid));
      break;
    }
    case zSceneEvent::SceneExit:
      rule = nullptr;
      break;
    default:
      break;
  }
}

// A total for one player over all NPCs. CanNPCAttack does not apply it; it works with the maxima
// of the entries.
int zNPCRegulator::GetMaxAllowedAttackers() const {
  if (rule && static_cast<s32>(rule->MaxAttackers) >= 0) return rule->MaxAttackers;
  return kNoLimit;
}

void zNPCRegulator::GetGroupAndMaxAllowed(const zNPCEntity* npc, const zNetPlayer*,
                                          const Vuva::zNPCRegulatorRuleGroupAsset** group, int* max) const {
  *group = nullptr;
  *max = kNoLimit;
  const u64 templateUid = TemplateUidOf(npc);
  const Vuva::NPCRegulatorRuleEntry* entries = rule ? rule->NPCs.data.Get() : nullptr;
  // The first match wins, so the order of the entries matters: if a group holding template T with
  // maximum 1 is listed before T itself with maximum 3, the answer is the group and 1.
  for (u32 i = 0; entries && i < rule->NPCs.count; ++i) {
    const u64 uid = entries[i].TemplateOrGroup;
    const Vuva::zNPCRegulatorRuleGroupAsset* g = GroupOf(uid);
    if (g ? IsTemplateInGroup(g, templateUid) : uid == templateUid && IsTemplate(uid)) {
      *group = g;
      *max = entries[i].MaxAttackers;
      return;
    }
  }
}

bool zNPCRegulator::CanNPCAttack(const zNPCEntity* npc, const zNetPlayer* player) const {
  const Vuva::NPCTemplate* t = TemplateAssetOf(npc);
  const int templateMax = t ? static_cast<s32>(t->MaxAttackers) : -1;
  if ((!rule && templateMax < 0) || !xBaseIsEnabled(this)) return true;
  const Vuva::zNPCRegulatorRuleGroupAsset* group = nullptr;
  int max = templateMax;
  // Replaces the template's maximum in every case: a rule without an entry for this template gives
  // kNoLimit, not the template's own MaxAttackers.
  if (rule) GetGroupAndMaxAllowed(npc, player, &group, &max);
  // Without a player there is nobody to count, so the answer is whether the maximum allows even
  // one attacker.
  if (!player) return max > 0;
  const u64 templateUid = TemplateUidOf(npc);
  int count = 0;
  // The NPC itself is counted if it is already among the attackers. Example: the rule puts
  // templates T1 and T2 in one group with maximum 2, and the player has attackers of T1, T2 and
  // T3. The count ends at 2, 2 < 2 is false, and a further T1 is refused.
  for (u32 i = 0; i < player->GetNumAttackers(); ++i) {
    const u64 other = TemplateUidOf(player->GetAttacker(i));
    if (group ? IsTemplateInGroup(group, other) : other == templateUid) ++count;
  }
  return count < max;
}

// Records read where they lie by the regulator a rule is given to: their rows make no entity.
static const Util::RTTID_Registrar gNPCRegulatorRuleInPlace(Util::RTTID_NPCRegulatorRule, nullptr, &World::CreateNone);
