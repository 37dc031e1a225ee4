/*
 * Describes the layout of behaviour-tree records as constant tables for the schema code. The
 * tables nest: each node kind embeds the common head, and the tree's table names the node and link
 * records as the items of its arrays, so a walk from the tree reaches them all, down to the typed
 * slots of the leaves. Registrations at the end run at start-up and publish the tree and some of
 * its node records.
 */
#include "Game/AI/zBTAsset.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace Vuva {

namespace {

using Schema::Equals;
using Schema::Items;

// Rows name the members by struct and field, and padding has no row. A member added to a struct in
// the header needs a row here as well, or the tables do not describe it.
constinit const Schema::Field kBTNodeBaseFields[] = {
    SCHEMA_VALUE(BTNodeBase, id),
    SCHEMA_VALUE(BTNodeBase, order),
    SCHEMA_VALUE(BTNodeBase, DebugOption),
};

}  // namespace

constinit const Schema::Record kBTNodeBaseRecord = SCHEMA_RECORD(BTNodeBase, "BTNodeBase", kBTNodeBaseFields, 4);

namespace {

// Lets other rows depend on the selector's type byte, which lies behind the union it decides
// about.
constexpr Schema::FieldRef kSelectorType = SCHEMA_COUNT(SelectorNode, selectorType);

constinit const Schema::Field kSequenceNodeFields[] = {
    SCHEMA_EMBED(SequenceNode, base, kBTNodeBaseRecord),
    SCHEMA_VALUE(SequenceNode, sequenceType),
};
// The weights and the gap share the same bytes, so the conditions choose which one is there: type
// 1 has the array, type 3 the number, and types 0 and 2 have neither. Without them a gap could be
// taken for an array's count and pointer.
constinit const Schema::Field kSelectorNodeFields[] = {
    SCHEMA_EMBED(SelectorNode, base, kBTNodeBaseRecord),
    SCHEMA_ARRAY(SelectorNode, likelihoods, Items(kFloatValueUnionRecord))
        .When(Equals(kSelectorType, eSelectorType_Probability)),
    SCHEMA_VALUE(SelectorNode, gap).When(Equals(kSelectorType, eSelectorType_Random2)),
    SCHEMA_VALUE(SelectorNode, selectorType),
};
constinit const Schema::Field kParallelNodeFields[] = {
    SCHEMA_EMBED(ParallelNode, base, kBTNodeBaseRecord),
    SCHEMA_VALUE(ParallelNode, SuccessPolicy),
    SCHEMA_VALUE(ParallelNode, FailPolicy),
};
// The parameters go in as one block of bytes, whatever the decorator type. That is enough because
// the forms laid over them hold numbers and keys, with nothing to fix up.
constinit const Schema::Field kDecoratorNodeFields[] = {
    SCHEMA_EMBED(DecoratorNode, base, kBTNodeBaseRecord),
    SCHEMA_VALUE(DecoratorNode, params),
    SCHEMA_VALUE(DecoratorNode, decoratorType),
};
// The slot pairs a type id with a record, so the layout of the action's own data is chosen by that
// id and not by this table.
constinit const Schema::Field kActionNodeFields[] = {
    SCHEMA_EMBED(ActionNode, base, kBTNodeBaseRecord),
    SCHEMA_SLOT(ActionNode, action),
};
constinit const Schema::Field kConditionNodeFields[] = {
    SCHEMA_EMBED(ConditionNode, base, kBTNodeBaseRecord),
    SCHEMA_VALUE(ConditionNode, conditionType),
    SCHEMA_SLOT(ConditionNode, condition),
    SCHEMA_VALUE(ConditionNode, Negate),
};
constinit const Schema::Field kReferenceNodeFields[] = {
    SCHEMA_EMBED(ReferenceNode, base, kBTNodeBaseRecord),
    SCHEMA_VALUE(ReferenceNode, ReferenceType),
    SCHEMA_VALUE(ReferenceNode, TaskName),
};
constinit const Schema::Field kBTLinkFields[] = {
    SCHEMA_VALUE(BTLink, unused),
    SCHEMA_VALUE(BTLink, a),
    SCHEMA_VALUE(BTLink, b),
};

}  // namespace

// These stand outside the unnamed namespaces because the header declares them extern; the field
// tables stay private to this file.
constinit const Schema::Record kSequenceNodeRecord =
    SCHEMA_RECORD(SequenceNode, "SequenceNode", kSequenceNodeFields, 4);
constinit const Schema::Record kSelectorNodeRecord =
    SCHEMA_RECORD(SelectorNode, "SelectorNode", kSelectorNodeFields, 4);
constinit const Schema::Record kParallelNodeRecord =
    SCHEMA_RECORD(ParallelNode, "ParallelNode", kParallelNodeFields, 4);
constinit const Schema::Record kDecoratorNodeRecord =
    SCHEMA_RECORD(DecoratorNode, "DecoratorNode", kDecoratorNodeFields, 4);
constinit const Schema::Record kActionNodeRecord = SCHEMA_RECORD(ActionNode, "ActionNode", kActionNodeFields, 4);
constinit const Schema::Record kConditionNodeRecord =
    SCHEMA_RECORD(ConditionNode, "ConditionNode", kConditionNodeFields, 4);
constinit const Schema::Record kReferenceNodeRecord =
    SCHEMA_RECORD(ReferenceNode, "ReferenceNode", kReferenceNodeFields, 4);
constinit const Schema::Record kBTLinkRecord = SCHEMA_RECORD(BTLink, "BTLink", kBTLinkFields, 4);

namespace {

// One array per node kind, then the links. A new node kind needs its array here and also in the
// builder, which counts and enters each array by name.
constinit const Schema::Field kBehaviorTreeFields[] = {
    SCHEMA_VALUE(BehaviorTree, id),
    SCHEMA_VALUE(BehaviorTree, ValidTree),
    SCHEMA_ARRAY(BehaviorTree, sequenceNodes, Items(kSequenceNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, selectorNodes, Items(kSelectorNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, parallelNodes, Items(kParallelNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, decoratorNodes, Items(kDecoratorNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, actionNodes, Items(kActionNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, conditionNodes, Items(kConditionNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, referenceNodes, Items(kReferenceNodeRecord)),
    SCHEMA_ARRAY(BehaviorTree, edges, Items(kBTLinkRecord)),
};

}  // namespace

constinit const Schema::Record kBehaviorTreeRecord =
    SCHEMA_RECORD(BehaviorTree, "BehaviorTree", kBehaviorTreeFields, 8);

// Only the tree carries the type-table flag. The sequence, parallel, decorator, reference and link
// records are not registered and are reached through the tree's arrays.
SCHEMA_REGISTER(kBehaviorTreeRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kSelectorNodeRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kActionNodeRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kConditionNodeRecord, Schema::kWmlCase);

}  // namespace Vuva

// Records read where they lie by the behaviour tree depot: their rows make no entity.
static const Util::RTTID_Registrar gBehaviorTreeInPlace(Util::RTTID_BehaviorTree, nullptr, &World::CreateNone);
