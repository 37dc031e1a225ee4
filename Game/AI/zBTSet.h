// Tree sets: what one behaviour client runs, chosen by a behaviour-set asset
// (Vuva::BehaviorSet, found by uid): the root tree that StartBehavior runs,
// goals (a key and the trees that serve it, one picked at random per open)
// and the variables the set defines on the client's blackboard. A set
// inherits from its parent sets:
//   - root: the most derived set naming a built tree wins; among parents the
//     later one in the list;
//   - goals: the set's own entries first, then its parents' from the last to
//     the first; an entry whose key already has trees is skipped;
//   - variables: the set's own first, then its parents' in order; the first
//     registration of a key (the most derived) wins.
// Trees come from the scene's tree depot (Game/AI/zBTDepot.h).
//
//   zBTSet set;
//   set.Setup(behaviorSetUid, &blackboard);   // nothing when the set is missing
//   zBT* tree = set.FindTree(xStrHash("Attack"));
//   set.Exit();
//
// Loaded sets are outside input: a set met again on the chain of sets being
// walked (a cycle) is reported and not walked again, and so is a chain deeper
// than kMaxDepth; a set reached through two parents is walked each time.
// Arrays from the global heap (tag eMemMgrTag_AI_BT). Main thread only.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/AI/zBlackboard.h"

#include <cstddef>

struct zBT;

namespace Vuva {

// A goal of a behaviour set: its key and the uids of the trees that serve it.
struct BehaviorGoal {
  BE<u32> key;  // xStrHash of the goal's name
  u8 unused[12];
  Schema::Array<BE<u64>> trees;
};
static_assert(sizeof(BehaviorGoal) == 24 && offsetof(BehaviorGoal, trees) == 16);

// A variable a behaviour set defines: its kind, initial value and key.
struct BehaviorVariableDefinition {
  BE<u32> type;  // eBlackboardVariableType
  u8 pad[4];
  union {
    BE<s32> Integer;
    BE<float> Float;
    u8 Boolean;
    BE<u32> Player;  // ePlayerType: the index in the player container
    BE<float> Vector3[3];
    BE<u64> UID;
    BE<u64> MovePoint;  // uid of a move point
    u8 bytes[16];
  } value;
  BE<u32> key;
  u8 LODPersistent;
  u8 unused[3];
};
static_assert(sizeof(BehaviorVariableDefinition) == 32 && offsetof(BehaviorVariableDefinition, key) == 24);

struct BehaviorSet {
  Schema::Array<BehaviorVariableDefinition> VariableDefinitions;
  Schema::Array<BE<u64>> ParentBehaviorSets;
  BE<u64> RootBehavior;
  Schema::Array<BehaviorGoal> Goals;
};
static_assert(sizeof(BehaviorSet) == 32 && offsetof(BehaviorSet, Goals) == 24);

extern const Schema::Record kBehaviorGoalRecord;
extern const Schema::Record kBehaviorVariableDefinitionRecord;
extern const Schema::Record kBehaviorSetRecord;

}  // namespace Vuva

class zBTSet {
 public:
  static constexpr int kMaxDepth = 32;  // sets on one chain of parents

  struct Goal {
    u32 goalID;
    s32 treeCount;
    zBT** trees;  // into the set's trees
  };

  zBTSet() = default;
  zBTSet(const zBTSet&) = delete;
  zBTSet& operator=(const zBTSet&) = delete;

  // The root, goals and variables of the set setID and its ancestors; the
  // variables into blackboard. Nothing when the set does not exist.
  void Setup(unsigned long long setID, zBlackboard* blackboard);
  // One of the trees of the first goal with the key that has trees, picked
  // at random (null when that tree was not built); null when no goal has
  // the key.
  zBT* FindTree(unsigned int goalKey) const;
  // The tree leaves the depot: a root or goal entry naming it names none,
  // as for a tree that was not built.
  void DropTree(const zBT* tree);
  // Frees the arrays; the set is empty again.
  void Exit();

  // The loaded behaviour set with that uid, or null.
  static const Vuva::BehaviorSet* FindBehaviorSet(unsigned long long uid);

  zBT* root = nullptr;
  s32 maxGoalCount = 0;
  s32 goalCount = 0;
  Goal* goals = nullptr;
  s32 maxTreeCount = 0;
  s32 treeCount = 0;
  zBT** trees = nullptr;

 private:
  const Goal* FindGoal(u32 key) const;
  void AddGoals(const Vuva::BehaviorSet* set);
  static void AddVariables(const Vuva::BehaviorSet* set, zBlackboard* blackboard);
};
