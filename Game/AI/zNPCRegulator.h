// The attack regulator: a placed object whose current rule caps how many
// NPCs of a template, or of a group of templates, may attack one player at
// once. A rule lists templates and rule groups with a maximum each; a rule
// group lists templates and further groups. Without a rule the template's
// own MaxAttackers holds. The claim action finds the scene's regulator by
// the name "NPCRegulator_Ref".
//
//   // a link sends "NPC Regulator: Set Rule" with the rule's uid
//   zNPCRegulator* r = zNPCRegulator::OfScene();
//   if (r && r->CanNPCAttack(npc, player)) player->AddAttacker(npc);
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

class zNPCEntity;
class zNetPlayer;

namespace Vuva {

// One entry of a rule: a template or rule group and how many of it may
// attack one player at once.
struct NPCRegulatorRuleEntry {
  BE<u64> TemplateOrGroup;
  BE<s32> MaxAttackers;
  u8 pad[4];
};
static_assert(sizeof(NPCRegulatorRuleEntry) == 16);

struct NPCRegulatorRule {
  xBaseAsset base;
  BE<s32> MaxAttackers;  // for one player from all NPCs; negative: no limit
  Schema::Array<NPCRegulatorRuleEntry> NPCs;
  u8 pad[4];
};
static_assert(sizeof(NPCRegulatorRule) == 32 && offsetof(NPCRegulatorRule, NPCs) == 20);

struct zNPCRegulatorRuleGroupAsset {
  xBaseAsset base;
  Schema::Array<BE<u64>> TemplateOrGroup;  // templates and rule groups, nesting allowed

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zNPCRegulatorRuleGroupAsset) == 24);

struct zNPCRegulatorAsset {
  xBaseAsset base;
  LinkAsset links;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zNPCRegulatorAsset) == 24);

extern const Schema::Record kNPCRegulatorRuleEntryRecord;
extern const Schema::Record kNPCRegulatorRuleRecord;
extern const Schema::Record kNPCRegulatorRuleGroupRecord;
extern const Schema::Record kNPCRegulatorRecord;

}  // namespace Vuva

// The events a regulator hears besides "Enable" and "Disable".
namespace zNPCRegulatorEvents {
constexpr u32 SetRule = 0xA4E396F6;  // "NPC Regulator: Set Rule"
}  // namespace zNPCRegulatorEvents

// A rule group as placed in the scene; the regulator reads only its asset.
class zNPCRegulatorRuleGroup : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 275;
  zNPCRegulatorRuleGroup(World::EntityHandleBase* handle, const Vuva::zNPCRegulatorRuleGroupAsset* asset);

  const Vuva::zNPCRegulatorRuleGroupAsset* asset = nullptr;
};

class zNPCRegulator : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 277;
  // The maximum when nothing limits the attackers.
  static constexpr int kNoLimit = 10000;

  zNPCRegulator(World::EntityHandleBase* handle, const Vuva::zNPCRegulatorAsset* asset);

  // The regulator an object is, or null.
  static zNPCRegulator* Of(xBase* object);
  // The object the uid map names "NPCRegulator_Ref" when it is a regulator.
  static zNPCRegulator* OfScene();

  // Events through the object's EventFunc; links from the asset.
  void Setup();
  virtual void EventFunc(xBase* from, u32 event, Vuva::EventAny* params);

  // The rule's MaxAttackers when a rule is set and it is not negative;
  // otherwise kNoLimit.
  int GetMaxAllowedAttackers() const;
  // The first entry of the rule naming the NPC's template, or a group
  // holding it: that group (null for a template entry) and the entry's
  // maximum. Without a match: null and kNoLimit.
  void GetGroupAndMaxAllowed(const zNPCEntity* npc, const zNetPlayer* player,
                             const Vuva::zNPCRegulatorRuleGroupAsset** group, int* max) const;
  // Whether the player's attackers of the NPC's kind (its group's templates
  // when the rule put it in a group, else its template) are fewer than the
  // maximum; always true while disabled, or without a rule when the
  // template sets no limit.
  bool CanNPCAttack(const zNPCEntity* npc, const zNetPlayer* player) const;

  const Vuva::zNPCRegulatorAsset* asset = nullptr;
  const Vuva::NPCRegulatorRule* rule = nullptr;
};

// Whether the template is listed in the group or in a group it lists, at
// any depth. Every group is looked into once: a group met again (a cycle or
// a second path to it) adds nothing.
bool IsTemplateInGroup(const Vuva::zNPCRegulatorRuleGroupAsset* group, u64 templateUid);
