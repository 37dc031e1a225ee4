// The plain conditions every behaviour tree can use: blackboard tests (the
// client's own, or a nearby NPC's), a scene conditional, distances to
// players, a player's action, and three that always answer false. The two
// shared constants are in Game/AI/zBTAction.h.
//
//   zBTCondition* c = client.conditionBuilder->Build(xStrHash("Condition_CheckVariable"), record);
//   c->Setup(record);        // the task's call, once
//   bool yes = c->Evaluate();
//
// Comparison operators (the record fields Operator and compOperator): 0
// equal, 1 greater, 2 less, 3 greater-or-equal, 4 less-or-equal, 5 not
// equal; any other value makes the comparison false. The tested value is on
// the left. Every unreadable variable, missing player or unsupported type
// makes a condition false. Main thread only.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/AI/zBTAction.h"

class zBlackboard;

namespace Vuva {

enum eVariableType : u32 {
  eVariableType_Integer = 0,
  eVariableType_Float = 1,
  eVariableType_Boolean = 2,
  eVariableType_Player = 3,
  eVariableType_Vector3 = 4,
  eVariableType_UID = 5,
};
enum eCompareType : u32 { eCompareType_Variable = 0, eCompareType_Value = 1 };

// The reference of a variable test (16 bytes), by the record's VariableType.
union CheckVariableReference {
  struct {
    union {
      BE<s32> Value;
      BE<u32> VariableName;
    };
    BE<u32> CompareType;
    BE<u32> Operator;
  } Integer;
  struct {
    union {
      BE<float> Value;
      BE<u32> VariableName;
    };
    BE<u32> CompareType;
    BE<u32> Operator;
  } Float;
  struct {
    union {
      BE<u32> Value;  // ePlayerType
      BE<u32> VariableName;
    };
    BE<u32> CompareType;
  } Player;
  struct {
    union {
      BE<u64> Value;
      BE<u32> VariableName;
    };
    BE<u32> CompareType;
  } UID;
  u8 bytes[16];
};
static_assert(sizeof(CheckVariableReference) == 16);

// "Condition_CheckVariable" (32 bytes).
struct Condition_CheckVariable {
  BE<u32> VariableName;
  u8 pad[4];
  CheckVariableReference reference;
  BE<u32> VariableType;  // eVariableType
  u8 pad2[4];
};
static_assert(sizeof(Condition_CheckVariable) == 32 && offsetof(Condition_CheckVariable, reference) == 8 &&
              offsetof(Condition_CheckVariable, VariableType) == 24);

enum eSelectionCriteria : u32 {
  eSelectionCriteria_First = 0,
  eSelectionCriteria_Closest = 1,
  eSelectionCriteria_Furthest = 2,
  eSelectionCriteria_Random = 3,
};

// "Condition_CheckExternalVariable" (48 bytes).
struct Condition_CheckExternalVariable {
  BE<u32> VariableName;          // looked up in the other NPC's blackboard
  BE<u32> FoundUIDVariableName;  // receives the uid of the NPC found
  BE<u32> SelectionCriteria;     // eSelectionCriteria
  BE<float> MinRange;
  BE<float> MaxRange;
  u8 pad[4];
  CheckVariableReference reference;
  BE<u32> VariableType;
  u8 pad2[4];
};
static_assert(sizeof(Condition_CheckExternalVariable) == 48 &&
              offsetof(Condition_CheckExternalVariable, reference) == 24 &&
              offsetof(Condition_CheckExternalVariable, VariableType) == 40);

// "Condition_CheckConditional" (8 bytes): the uid of a conditional object.
struct Condition_CheckConditional {
  BE<u64> Conditional;
};
static_assert(sizeof(Condition_CheckConditional) == 8);

// "Condition_DistanceFromPlayer" (12 bytes).
struct Condition_DistanceFromPlayer {
  BE<u32> compOperator;
  BE<float> distance;
  BE<u32> variableName;  // a player or vector variable
};
static_assert(sizeof(Condition_DistanceFromPlayer) == 12);

// "Condition_DistanceFromClosestPlayer" (8 bytes).
struct Condition_DistanceFromClosestPlayer {
  BE<u32> compOperator;
  BE<float> distance;
};
static_assert(sizeof(Condition_DistanceFromClosestPlayer) == 8);

enum ePlayerTargetType : u32 { ePlayerTargetType_Player = 0, ePlayerTargetType_Variable = 1, ePlayerTargetType_Owner = 2 };

// "Condition_PlayerIsInAction" (12 bytes).
struct Condition_PlayerIsInAction {
  union {
    BE<u32> Player;        // player number
    BE<u32> VariableName;  // a player variable
  };
  BE<u32> PlayerTargetType;  // ePlayerTargetType
  BE<u32> Action;            // 0 idle, 11 dead
};
static_assert(sizeof(Condition_PlayerIsInAction) == 12);

extern const Schema::Record kCondition_CheckVariableRecord;
extern const Schema::Record kCondition_CheckExternalVariableRecord;
extern const Schema::Record kCondition_CheckConditionalRecord;
extern const Schema::Record kCondition_DistanceFromPlayerRecord;
extern const Schema::Record kCondition_DistanceFromClosestPlayerRecord;
extern const Schema::Record kCondition_PlayerIsInActionRecord;

}  // namespace Vuva

// The variable test of "Condition_CheckVariable" on one blackboard.
bool zBTVariableTest(const zBlackboard& blackboard, u32 variableName, const Vuva::CheckVariableReference& reference,
                     u32 variableType);

class zBTConditionCheckVariable : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override;
};

class zBTConditionCheckExternalVariable : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  // Some NPC in the record's shell around the owner whose blackboard passes
  // the test, chosen by the record's criterion; its uid is written to the
  // client's blackboard.
  bool Evaluate() override;
  bool VariableEvaluate(const zBlackboard* blackboard) const;
};

class zBTConditionCheckConditional : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  // The conditional object the record's uid names evaluates true; false
  // when the uid names no conditional.
  bool Evaluate() override;
};

class zBTConditionDistanceFromPlayer : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* record) override;
  bool Evaluate() override;

  float dist2 = 0.0f;
  u32 op = 0;
  u32 variableName = 0;
};

class zBTConditionDistanceFromClosestPlayer : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* record) override;
  bool Evaluate() override;

  float dist2 = 0.0f;
  u32 op = 0;
};

class zBTConditionPlayerIsInAction : public zBTConditionBaseFamily {
 public:
  // The fitness player's idle action.
  static constexpr u32 kIdleActionID = 10;

  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* record) override;
  bool Evaluate() override;

  const Vuva::Condition_PlayerIsInAction* asset = nullptr;
};

class zBTConditionIsCoop : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override { return false; }
};

class zBTConditionIsAnyPlayerInCombat : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override { return false; }
};

class zBTConditionPlayerRespondToMove : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override { return false; }
};
