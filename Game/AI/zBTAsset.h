// Behaviour-tree assets (schema type "BehaviorTree", row 153 of the type
// table): flat arrays of node records, one array per node kind, and a list of
// undirected links between node ids; a link with one end 0 marks the root.
// The declarations below drive the fix-up and check of loaded trees (every
// array, every leaf's typed record inside the blob), the writer in tools/
// (tools/BehaviorTreeWriter.h) and the builder (Game/AI/zBTBuilder.h), which
// refuses a tree whose links do not form one tree.
//
//   Vuva::BehaviorTree* asset = ...;                 // a fixed blob of type 153
//   for (const Vuva::ActionNode& a : Vuva::Nodes(asset->actionNodes)) ...
//   zBT* tree = zBTBuilder::Build(asset);            // null when refused
//
// Records are big-endian, read in place.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/AI/zBlackboard.h"

#include <cstddef>
#include <span>

namespace Vuva {

// The record of an action or a condition: its type (the xStrHash of its
// schema type name) says which.
struct ActionBase;
struct ConditionBase;

// The head of every node record.
struct BTNodeBase {
  BE<s32> id;           // never 0
  BE<s32> order;        // index among the parent's children, from 0
  BE<u32> DebugOption;  // not read
};
static_assert(sizeof(BTNodeBase) == 12);

struct SequenceNode {
  BTNodeBase base;
  BE<u32> sequenceType;  // 1: children in random order; any other value in order
};
static_assert(sizeof(SequenceNode) == 16);

enum eSelectorType : u8 {
  eSelectorType_Priority = 0,
  eSelectorType_Probability = 1,
  eSelectorType_Random = 2,
  eSelectorType_Random2 = 3,
};

struct SelectorNode {
  BTNodeBase base;
  union {
    Schema::Array<FloatValueUnion> likelihoods;  // probability: one per child, in child order
    BE<u32> gap;                                 // random2
  };
  u8 selectorType;  // eSelectorType
  u8 pad[3];
};
static_assert(sizeof(SelectorNode) == 24 && offsetof(SelectorNode, selectorType) == 20);

struct ParallelNode {
  BTNodeBase base;
  u8 SuccessPolicy;  // 0: any child; any other value: all children
  u8 FailPolicy;
  u8 pad[2];
};
static_assert(sizeof(ParallelNode) == 16);

enum eDecoratorType : u8 {
  eDecoratorType_Loop = 0,
  eDecoratorType_ForceStatus = 1,
  eDecoratorType_Timer = 2,
  eDecoratorType_RandomChance = 3,
  eDecoratorType_TimeDelay = 4,
  eDecoratorType_TryAndCatch = 5,
};

// The parameters of each decorator kind, laid over DecoratorNode::params
// (offsets from the start of params). Where a value is a literal or the key
// of a blackboard variable, the extended forms say which by their source
// number type: 0 the literal, any other value the variable.
union DecoratorValue {
  BE<s32> Int;
  BE<float> Float;
  BE<u32> Key;
};
static_assert(sizeof(DecoratorValue) == 4);

// A literal or variable source in the extended forms: its type word and value.
struct DecoratorSource {
  BE<u32> type;
  DecoratorValue value;
};
static_assert(sizeof(DecoratorSource) == 8);

// The extended forms: one source for both bounds, or one for each.
struct DecoratorSingleSource {
  DecoratorSource source;
  BE<u32> sourceNumType;
};
struct DecoratorRangeSources {
  DecoratorSource min;
  DecoratorSource max;
  BE<u32> sourceNumTypeMin;
  BE<u32> sourceNumTypeMax;
};
static_assert(sizeof(DecoratorSingleSource) == 12 && sizeof(DecoratorRangeSources) == 24);

enum eLoopType : u32 {
  eLoopType_SingleConst = 0,
  eLoopType_SingleVar = 1,
  eLoopType_Range = 2,
  eLoopType_SingleExtended = 3,
  eLoopType_RangeExtended = 4,  // and any other value
};

struct LoopDecoratorParams {
  BE<s32> loopCount;  // not read
  union {
    BE<s32> loopNum;   // SingleConst
    BE<u32> varName;   // SingleVar
    struct {
      BE<s32> minLoop;
      BE<s32> maxLoop;
    } range;
    DecoratorSingleSource single;
    DecoratorRangeSources rangeExt;
    u8 bytes[24];
  };
  BE<u32> loopType;  // eLoopType
};
static_assert(sizeof(LoopDecoratorParams) == 32 && offsetof(LoopDecoratorParams, loopType) == 28);

struct ForceStatusDecoratorParams {
  u8 status;  // 0 success, 1 failure, 2 invert
  u8 pad[31];
};
static_assert(sizeof(ForceStatusDecoratorParams) == 32);

// Timer (timerType) and time delay (delayType) share one layout; only the
// numbers of their forms differ.
enum eTimerType : u32 {
  eTimerType_Constant = 0,
  eTimerType_Variable = 1,
  eTimerType_Range = 2,
  eTimerType_SingleExtended = 3,
  eTimerType_RangeExtended = 4,  // and any other value
};
enum eDelayType : u32 {
  eDelayType_SingleConst = 0,
  eDelayType_Range = 1,
  eDelayType_RangeExtended = 2,  // and any other value
  eDelayType_SingleExtended = 3,
  eDelayType_SingleVar = 4,
};

struct TimeDecoratorParams {
  union {
    BE<float> value;  // Constant / SingleConst
    BE<u32> varName;  // Variable / SingleVar
    struct {
      BE<float> min;
      BE<float> max;
    } range;
    DecoratorSingleSource single;
    DecoratorRangeSources rangeExt;
    u8 bytes[24];
  };
  BE<u32> type;  // eTimerType or eDelayType
  u8 pad[4];
};
static_assert(sizeof(TimeDecoratorParams) == 32 && offsetof(TimeDecoratorParams, type) == 24);

struct RandomChanceDecoratorParams {
  BE<float> chance;     // single: the chance; range: the minimum (percent)
  BE<float> maxChance;  // range
  BE<u32> chanceType;   // 0 single, any other value range
  u8 pad[20];
};
static_assert(sizeof(RandomChanceDecoratorParams) == 32);

struct TryAndCatchDecoratorParams {
  BE<u32> OnAbort;  // the key of a goal of the client's behaviour set
  u8 pad[28];
};
static_assert(sizeof(TryAndCatchDecoratorParams) == 32);

struct DecoratorNode {
  BTNodeBase base;
  u8 params[32];     // the kind's parameters (numbers and variable keys)
  u8 decoratorType;  // eDecoratorType
  u8 pad[3];
};
static_assert(sizeof(DecoratorNode) == 48 && offsetof(DecoratorNode, decoratorType) == 44);

struct ActionNode {
  BTNodeBase base;
  Schema::TypedSlot action;  // type id and the action's record
};
static_assert(sizeof(ActionNode) == 20);

struct ConditionNode {
  BTNodeBase base;
  BE<u32> conditionType;        // 0 instant, 1 monitoring
  Schema::TypedSlot condition;  // type id and the condition's record
  u8 Negate;
  u8 pad[3];
};
static_assert(sizeof(ConditionNode) == 28 && offsetof(ConditionNode, Negate) == 24);

struct ReferenceNode {
  BTNodeBase base;
  BE<u32> ReferenceType;  // 1: a tree uid read from a blackboard variable; any other value a goal
  BE<u32> TaskName;       // the variable's key or the goal's key
};
static_assert(sizeof(ReferenceNode) == 20);

// An undirected link between two node ids; an end of 0 is the tree's entry.
struct BTLink {
  BE<u32> unused;
  BE<s32> a;
  BE<s32> b;
};
static_assert(sizeof(BTLink) == 12);

struct BehaviorTree {
  BE<u64> id;
  u8 ValidTree;  // not read
  u8 pad[3];
  Schema::Array<SequenceNode> sequenceNodes;
  Schema::Array<SelectorNode> selectorNodes;
  Schema::Array<ParallelNode> parallelNodes;
  Schema::Array<DecoratorNode> decoratorNodes;
  Schema::Array<ActionNode> actionNodes;
  Schema::Array<ConditionNode> conditionNodes;
  Schema::Array<ReferenceNode> referenceNodes;
  Schema::Array<BTLink> edges;
  u8 unused[4];
};
static_assert(sizeof(BehaviorTree) == 80);
static_assert(offsetof(BehaviorTree, sequenceNodes) == 12 && offsetof(BehaviorTree, edges) == 68);

// The elements of a fixed schema array.
template <class T>
std::span<const T> Nodes(const Schema::Array<T>& a) {
  return {a.data.Get(), static_cast<std::size_t>(static_cast<u32>(a.count))};
}

extern const Schema::Record kBTNodeBaseRecord;
extern const Schema::Record kSequenceNodeRecord;
extern const Schema::Record kSelectorNodeRecord;
extern const Schema::Record kParallelNodeRecord;
extern const Schema::Record kDecoratorNodeRecord;
extern const Schema::Record kActionNodeRecord;
extern const Schema::Record kConditionNodeRecord;
extern const Schema::Record kReferenceNodeRecord;
extern const Schema::Record kBTLinkRecord;
extern const Schema::Record kBehaviorTreeRecord;

}  // namespace Vuva
