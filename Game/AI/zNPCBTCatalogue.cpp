/*
 * Expands the two row lists of the catalogue into type-id definitions, then into tables of names
 * and creators that are registered during static initialisation. Name lookup reads the same
 * tables, so a row added to a list reaches all three. The probability condition's schema record
 * and evaluation also live here.
 */
#include "Game/AI/zNPCBTCatalogue.h"

#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTClient.h"

// The variadic tail swallows the differing trailing columns, letting one macro serve both action
// and condition rows.
#define ZBT_NPC_TYPE_ID(name, cls, ...) ZBT_DEFINE_TYPE_ID(cls, name)
ZBT_NPC_ACTIONS(ZBT_NPC_TYPE_ID)
ZBT_NPC_CONDITIONS(ZBT_NPC_TYPE_ID)
#undef ZBT_NPC_TYPE_ID

namespace Vuva {

namespace {

constinit const Schema::Field kProbabilityFields[] = {
    SCHEMA_EMBED(Condition_NPC_Probability, Probability, kFloatValueUnionRecord),
};

}  // namespace

constinit const Schema::Record kCondition_NPC_ProbabilityRecord =
    SCHEMA_RECORD(Condition_NPC_Probability, "Condition_NPC_Probability", kProbabilityFields, 4);
SCHEMA_REGISTER(kCondition_NPC_ProbabilityRecord, Schema::kWmlCase);

}  // namespace Vuva

bool zNPCBTProbabilityCondition::Evaluate() {
  const auto* record = reinterpret_cast<const Vuva::Condition_NPC_Probability*>(asset);
  if (!record) return false;
  float p = 0.0f;
  // An unreadable value returns before the draw, so it uses up no random number.
  if (!BT_Utility::GetFloatFromUnion(btClient ? &btClient->blackboard : nullptr, &record->Probability, &p))
    return false;
  // Strict comparison: with p = 0.25 a draw of 0.2 passes and 0.25 fails.
  return xurand() < p;
}

namespace {

#define ZBT_NPC_CREATE_N(cls) &zNPCBTAction::Create<cls>
#define ZBT_NPC_CREATE_F(cls) &zBTCreateAction<cls>
// Pastes the creation column onto the prefix, so N selects ZBT_NPC_CREATE_N; another letter needs
// its own macro.
#define ZBT_NPC_ACTION_ROW(name, cls, base, creation, decl) {name, ZBT_NPC_CREATE_##creation(cls)},
#define ZBT_NPC_CONDITION_ROW(name, cls, base, decl) {name, &zNPCBTCondition::Create<cls>},
const zBTCatalogueActionRow kActionRows[] = {ZBT_NPC_ACTIONS(ZBT_NPC_ACTION_ROW)};
const zBTCatalogueConditionRow kConditionRows[] = {ZBT_NPC_CONDITIONS(ZBT_NPC_CONDITION_ROW)};
#undef ZBT_NPC_CONDITION_ROW
#undef ZBT_NPC_ACTION_ROW

[[maybe_unused]] const bool gRegistered = zBTRegisterCatalogue(kActionRows, kConditionRows);

}  // namespace

const char* zNPCBTCatalogueTypeName(u32 typeId) { return zBTCatalogueRowName(kActionRows, kConditionRows, typeId); }
