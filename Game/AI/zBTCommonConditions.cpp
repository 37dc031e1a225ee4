/*
 * Evaluates leaf conditions of behaviour trees against a client's blackboard, nearby NPCs, scene
 * conditionals and players. Field tables describe the asset records to the schema, and creators
 * are registered under matching type names, which is how a record in an asset leads to the class
 * that evaluates it. Some conditions cache values from their record in Setup; the others read the
 * record again in each Evaluate. A variable that cannot be read, or a player that is not there,
 * makes a test false.
 */
#include "Game/AI/zBTCommonConditions.h"

#include "Core/x/xString.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/AI/zNPCManager.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Scene/zConditional.h"
#include "Game/Scene/zEvent.h"
#include "Game/Player/zPlayerContainer.h"

#include <cmath>

namespace Vuva {

namespace {

// The reference is described by its bytes member, while the test later picks Integer, Float,
// Player or UID from it according to VariableType.
constinit const Schema::Field kCheckVariableFields[] = {
    SCHEMA_VALUE(Condition_CheckVariable, VariableName),
    SCHEMA_VALUE(Condition_CheckVariable, reference.bytes),
    SCHEMA_VALUE(Condition_CheckVariable, VariableType),
};
// FoundUIDVariableName is an output: it names the variable on the client's own blackboard that
// receives the chosen NPC's id. The remaining fields select and test the NPCs.
constinit const Schema::Field kCheckExternalVariableFields[] = {
    SCHEMA_VALUE(Condition_CheckExternalVariable, VariableName),
    SCHEMA_VALUE(Condition_CheckExternalVariable, FoundUIDVariableName),
    SCHEMA_VALUE(Condition_CheckExternalVariable, SelectionCriteria),
    SCHEMA_VALUE(Condition_CheckExternalVariable, MinRange),
    SCHEMA_VALUE(Condition_CheckExternalVariable, MaxRange),
    SCHEMA_VALUE(Condition_CheckExternalVariable, reference.bytes),
    SCHEMA_VALUE(Condition_CheckExternalVariable, VariableType),
};
constinit const Schema::Field kCheckConditionalFields[] = {
    SCHEMA_VALUE(Condition_CheckConditional, Conditional),
};
constinit const Schema::Field kDistanceFromPlayerFields[] = {
    SCHEMA_VALUE(Condition_DistanceFromPlayer, compOperator),
    SCHEMA_VALUE(Condition_DistanceFromPlayer, distance),
    SCHEMA_VALUE(Condition_DistanceFromPlayer, variableName),
};
constinit const Schema::Field kDistanceFromClosestPlayerFields[] = {
    SCHEMA_VALUE(Condition_DistanceFromClosestPlayer, compOperator),
    SCHEMA_VALUE(Condition_DistanceFromClosestPlayer, distance),
};
constinit const Schema::Field kPlayerIsInActionFields[] = {
    SCHEMA_VALUE(Condition_PlayerIsInAction, Player),
    SCHEMA_VALUE(Condition_PlayerIsInAction, PlayerTargetType),
    SCHEMA_VALUE(Condition_PlayerIsInAction, Action),
};

}  // namespace

constinit const Schema::Record kCondition_CheckVariableRecord =
    SCHEMA_RECORD(Condition_CheckVariable, "Condition_CheckVariable", kCheckVariableFields, 4);
constinit const Schema::Record kCondition_CheckExternalVariableRecord = SCHEMA_RECORD(
    Condition_CheckExternalVariable, "Condition_CheckExternalVariable", kCheckExternalVariableFields, 4);
constinit const Schema::Record kCondition_CheckConditionalRecord =
    SCHEMA_RECORD(Condition_CheckConditional, "Condition_CheckConditional", kCheckConditionalFields, 4);
constinit const Schema::Record kCondition_DistanceFromPlayerRecord =
    SCHEMA_RECORD(Condition_DistanceFromPlayer, "Condition_DistanceFromPlayer", kDistanceFromPlayerFields, 4);
constinit const Schema::Record kCondition_DistanceFromClosestPlayerRecord = SCHEMA_RECORD(
    Condition_DistanceFromClosestPlayer, "Condition_DistanceFromClosestPlayer", kDistanceFromClosestPlayerFields, 4);
constinit const Schema::Record kCondition_PlayerIsInActionRecord =
    SCHEMA_RECORD(Condition_PlayerIsInAction, "Condition_PlayerIsInAction", kPlayerIsInActionFields, 4);

SCHEMA_REGISTER(kCondition_CheckVariableRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondition_CheckExternalVariableRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondition_CheckConditionalRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondition_DistanceFromPlayerRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondition_DistanceFromClosestPlayerRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondition_PlayerIsInActionRecord, Schema::kWmlCase);

}  // namespace Vuva

// These names must stay spelled like the schema type names, because the builders look creators up
// by the hash of that name.
ZBT_CONDITION_TYPE("Condition_CheckVariable", zBTCreateCondition<zBTConditionCheckVariable>);
ZBT_CONDITION_TYPE("Condition_CheckExternalVariable", zBTCreateCondition<zBTConditionCheckExternalVariable>);
ZBT_CONDITION_TYPE("Condition_CheckConditional", zBTCreateCondition<zBTConditionCheckConditional>);
ZBT_CONDITION_TYPE("Condition_DistanceFromPlayer", zBTCreateCondition<zBTConditionDistanceFromPlayer>);
ZBT_CONDITION_TYPE("Condition_DistanceFromClosestPlayer", zBTCreateCondition<zBTConditionDistanceFromClosestPlayer>);
ZBT_CONDITION_TYPE("Condition_PlayerIsInAction", zBTCreateCondition<zBTConditionPlayerIsInAction>);
ZBT_CONDITION_TYPE("Condition_IsCoop", zBTCreateCondition<zBTConditionIsCoop>);
ZBT_CONDITION_TYPE("Condition_IsAnyPlayerInCombat", zBTCreateCondition<zBTConditionIsAnyPlayerInCombat>);
ZBT_CONDITION_TYPE("Condition_PlayerRespondToMove", zBTCreateCondition<zBTConditionPlayerRespondToMove>);

ZBT_DEFINE_TYPE_ID(zBTConditionCheckVariable, "Condition_CheckVariable")
ZBT_DEFINE_TYPE_ID(zBTConditionCheckExternalVariable, "Condition_CheckExternalVariable")
ZBT_DEFINE_TYPE_ID(zBTConditionCheckConditional, "Condition_CheckConditional")
ZBT_DEFINE_TYPE_ID(zBTConditionDistanceFromPlayer, "Condition_DistanceFromPlayer")
ZBT_DEFINE_TYPE_ID(zBTConditionDistanceFromClosestPlayer, "Condition_DistanceFromClosestPlayer")
ZBT_DEFINE_TYPE_ID(zBTConditionPlayerIsInAction, "Condition_PlayerIsInAction")
ZBT_DEFINE_TYPE_ID(zBTConditionIsCoop, "Condition_IsCoop")
ZBT_DEFINE_TYPE_ID(zBTConditionIsAnyPlayerInCombat, "Condition_IsAnyPlayerInCombat")
ZBT_DEFINE_TYPE_ID(zBTConditionPlayerRespondToMove, "Condition_PlayerRespondToMove")

// --- Variable tests -----------------------------------------------------------------------

namespace {

// A number variable against a literal (any compare type but 0) or another
// variable of the same blackboard.
template <class T, class Reference>
bool NumberTest(const zBlackboard& bb, u32 name, const Reference& ref) {
  T tested{}, reference{};
  // A failed read makes the test false whatever the operator, so even an inequality does not hold
  // for a variable that cannot be read.
  if (!bb.Read(name, tested)) return false;
  if (ref.CompareType != Vuva::eCompareType_Variable) {
    reference = ref.Value;
  } else if (!bb.Read(static_cast<u32>(ref.VariableName), reference)) {
    return false;
  }
  // The tested variable is the left operand and the reference the right: with 5 stored and a
  // literal 3, Compare receives 5, then 3.
  return BT_Utility::Compare(tested, reference, static_cast<Vuva::eBoolOperators>(static_cast<u32>(ref.Operator)));
}

}  // namespace

// Shared by the test on the client's own variables and the one on a nearby NPC's. Both the tested
// name and a reference variable are looked up in bb, so when bb belongs to another NPC, the
// reference is that NPC's variable too. The type comes from the asset record, not from the
// blackboard.
bool zBTVariableTest(const zBlackboard& bb, u32 name, const Vuva::CheckVariableReference& ref, u32 type) {
  switch (type) {
    case Vuva::eVariableType_Integer:
      return NumberTest<int>(bb, name, ref.Integer);
    case Vuva::eVariableType_Float:
      return NumberTest<float>(bb, name, ref.Float);
    // Read as an int and true at exactly 1; the reference takes no part, so a stored 0 or 2 gives
    // false.
    case Vuva::eVariableType_Boolean: {
      int tested = 0;
      return bb.Read(name, tested) && tested == 1;
    }
    // Players are compared by pointer and for equality alone; no operator is applied. Two null
    // pointers count as equal once both reads succeed.
    case Vuva::eVariableType_Player: {
      zNetPlayer* tested = nullptr;
      zNetPlayer* reference = nullptr;
      if (!bb.Read(name, tested)) return false;
      if (ref.Player.CompareType != Vuva::eCompareType_Variable) {
        reference = BT_Utility::PlayerAt(static_cast<s32>(static_cast<u32>(ref.Player.Value)));
      } else if (!bb.Read(static_cast<u32>(ref.Player.VariableName), reference)) {
        return false;
      }
      return tested == reference;
    }
    // Ids are also compared for equality alone, either with another variable or with the literal.
    case Vuva::eVariableType_UID: {
      Vuva::uid tested = 0, reference = 0;
      if (ref.UID.CompareType == Vuva::eCompareType_Variable) {
        return bb.Read(name, tested) && bb.Read(static_cast<u32>(ref.UID.VariableName), reference) &&
               tested == reference;
      }
      return bb.Read(name, tested) && tested == static_cast<u64>(ref.UID.Value);
    }
    default:
      return false;
  }
}

bool zBTConditionCheckVariable::Evaluate() {
  // The cast is unchecked: it relies on this class having been created for a record of exactly
  // this type.
  const auto* rec = reinterpret_cast<const Vuva::Condition_CheckVariable*>(conditionAsset);
  return rec && btClient && zBTVariableTest(btClient->blackboard, rec->VariableName, rec->reference, rec->VariableType);
}

// --- A nearby NPC's variable --------------------------------------------------------------

bool zBTConditionCheckExternalVariable::VariableEvaluate(const zBlackboard* bb) const {
  const auto* rec = reinterpret_cast<const Vuva::Condition_CheckExternalVariable*>(conditionAsset);
  return rec && bb && zBTVariableTest(*bb, rec->VariableName, rec->reference, rec->VariableType);
}

// Picks one generic NPC within MinRange to MaxRange of the owner whose own blackboard passes the
// test, and stores its id for later nodes. Every false return comes before the write, so the
// variable then keeps its earlier value; use it only after a true answer.
bool zBTConditionCheckExternalVariable::Evaluate() {
  const auto* rec = reinterpret_cast<const Vuva::Condition_CheckExternalVariable*>(conditionAsset);
  if (!rec || !btClient) return false;
  xBase* owner = btClient->GetOwner();
  const xVec3* at = owner ? GetPos(owner) : nullptr;
  if (!at) return false;
  zNPCList found;
  xVec3 center = *at;
  zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType_NPCGeneric, &center, rec->MinRange, rec->MaxRange, &found);
  if (found.count == 0) return false;

  const u32 criterion = rec->SelectionCriteria;
  // The loop treats whatever is neither First nor Closest as Furthest, so values beyond Furthest
  // have to be stopped here.
  if (criterion > Vuva::eSelectionCriteria_Furthest) return false;
  xBase* chosen = nullptr;
  // The start values let a first candidate win: for Furthest even a squared distance of 0 beats
  // -1, and for Closest anything up to 1e8 qualifies, which is 10000 units away.
  float best = criterion == Vuva::eSelectionCriteria_Closest ? 1e8f : -1.0f;
  for (int i = 0; i < found.count && i < zNPCList::kCapacity; ++i) {
    xBase* npc = found.items[i];
    // The owner stands at the centre of its own search and may be among the results, so it is left
    // out by id.
    if (!npc || npc->id == owner->id) continue;
    const xVec3* p = GetPos(npc);
    // An NPC within about 0.003 units of the world origin (squared length up to 1e-5) is passed
    // over, as is one without a position.
    if (!p || p->x * p->x + p->y * p->y + p->z * p->z <= 1e-5f) continue;
    zBTClient* other = zBTClientOf(npc);
    if (!other || !VariableEvaluate(&other->blackboard)) continue;
    // First means first in the search's order, not nearest, so no distance is needed and the loop
    // can end.
    if (criterion == Vuva::eSelectionCriteria_First) {
      chosen = npc;
      break;
    }
    const float dx = p->x - at->x, dy = p->y - at->y, dz = p->z - at->z;
    // Squared distances keep the same order as real ones, so no root is taken. With 9, 4, 4
    // Closest ends on the third NPC; with 4, 9, 9 Furthest does as well.
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Of equally near NPCs the later one wins, both ways.
    if (criterion == Vuva::eSelectionCriteria_Closest ? d2 <= best : d2 >= best) {
      best = d2;
      chosen = npc;
    }
  }
  if (!chosen) return false;
  btClient->blackboard.Write(static_cast<u32>(rec->FoundUIDVariableName), static_cast<Vuva::uid>(chosen->id));
  return true;
}

// --- A scene conditional ------------------------------------------------------------------

bool zBTConditionCheckConditional::Evaluate() {
  const auto* rec = reinterpret_cast<const Vuva::Condition_CheckConditional*>(conditionAsset);
  xBase* o = rec ? zSceneFindObject(static_cast<u64>(rec->Conditional)) : nullptr;
  // Both checks must pass: an object whose baseType differs is refused even if the cast would
  // succeed.
  auto* conditional = o && o->baseType == zConditional::kRTTID ? dynamic_cast<zConditional*>(o) : nullptr;
  return conditional && zConditional_Evaluate(conditional);
}

// --- Distances ----------------------------------------------------------------------------

void zBTConditionDistanceFromPlayer::Setup(const Vuva::ConditionBase* record) {
  const auto* rec = reinterpret_cast<const Vuva::Condition_DistanceFromPlayer*>(record);
  if (!rec) return;
  const float d = rec->distance;
  // Squared once here so that Evaluate can compare it directly with a squared distance: a distance
  // of 5 is kept as 25.
  dist2 = d * d;
  op = rec->compOperator;
  variableName = rec->variableName;
}

// Measures from the client to a point held in a blackboard variable. The variable's stored type
// decides how it is read: a player pointer gives that player's current position, a vector is used
// as it is, and any other type makes the test false.
bool zBTConditionDistanceFromPlayer::Evaluate() {
  if (!btClient) return false;
  const zBlackboard& bb = btClient->blackboard;
  xVec3 point{};
  switch (bb.GetVariableType(variableName)) {
    case eVarType_zPlayerPtr: {
      zNetPlayer* player = nullptr;
      bb.Read(variableName, player);
      if (!player) return false;
      point = player->GetPosition();
      break;
    }
    case eVarType_xVec3:
      bb.Read(variableName, point);
      break;
    default:
      return false;
  }
  // Passing false for ignoreY lets height count: a point 3 across and 4 up gives 25, which equals
  // a configured distance of 5.
  return BT_Utility::Compare(btClient->CalcDistanceSquareFromPos(point, false), dist2, static_cast<Vuva::eBoolOperators>(op));
}

void zBTConditionDistanceFromClosestPlayer::Setup(const Vuva::ConditionBase* record) {
  const auto* rec = reinterpret_cast<const Vuva::Condition_DistanceFromClosestPlayer*>(record);
  if (!rec) return;
  const float d = rec->distance;
  // Kept squared for the same reason as in the player distance condition.
  dist2 = d * d;
  op = rec->compOperator;
}

// Finds the smallest squared distance from the client to a player not driven by AI, then compares
// it with the configured one.
bool zBTConditionDistanceFromClosestPlayer::Evaluate() {
  if (!btClient) return false;
  float best = 1e38f;
  // Records that a player was really measured. Without it, the huge start value would be compared
  // and could satisfy a test for being far away with nobody there.
  bool kept = false;
  for (int i = 0, n = zPlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p || p->IsAI()) continue;
    const float d2 = btClient->CalcDistanceSquareFromPos(p->GetPosition(), false);
    if (d2 < best) {
      best = d2;
      kept = true;
    }
  }
  return kept && BT_Utility::Compare(best, dist2, static_cast<Vuva::eBoolOperators>(op));
}

// --- A player's action --------------------------------------------------------------------

void zBTConditionPlayerIsInAction::Setup(const Vuva::ConditionBase* record) {
  // Keeps the record's address rather than copies of its fields, so the record must live as long
  // as this condition is evaluated.
  asset = reinterpret_cast<const Vuva::Condition_PlayerIsInAction*>(record);
}

// Works in two steps: the target type finds a player, then Action chooses the question put to that
// player. A target that yields no player ends as false.
bool zBTConditionPlayerIsInAction::Evaluate() {
  if (!asset || !btClient) return false;
  zNetPlayer* player = nullptr;
  switch (static_cast<u32>(asset->PlayerTargetType)) {
    case Vuva::ePlayerTargetType_Player:
      // Only a Player value of 0 is resolved, to the primary player; other values leave the
      // pointer null.
      if (asset->Player == 0u) player = GetPrimaryPlayer();
      break;
    case Vuva::ePlayerTargetType_Variable:
      btClient->blackboard.Read(static_cast<u32>(asset->VariableName), player);
      break;
    case Vuva::ePlayerTargetType_Owner: {
      xBase* owner = btClient->GetOwner();
      // The owner counts only when its baseType is the player's own; an NPC owner leaves the
      // pointer null.
      if (owner && owner->baseType == zNetPlayer::kRTTID) player = dynamic_cast<zNetPlayer*>(owner);
      break;
    }
    default:
      break;
  }
  // Only the exercise player (kind 1) answers.
  if (!player || player->GetPlayerName() != PLAYER_KWOB_EXERCISE) return false;
  // Two values are answered: 0 asks whether the current action is the idle one, 11 whether the
  // player is dead. Any other value is false.
  switch (static_cast<u32>(asset->Action)) {
    case 0:
      return player->actionManager.GetCurrentActionID() == kIdleActionID;
    case 11:
      return player->IsDead();
    default:
      return false;
  }
}
