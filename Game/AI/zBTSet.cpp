/*
 * Flattens a loaded behaviour set and its ancestors into one root pointer, one array of goals and
 * one array of tree pointers, and registers the set's variables on a blackboard. Setup walks the
 * ancestry up to four times, and the visiting order of each walk decides which set wins a
 * conflict. Goals hold no trees of their own: each points into the shared tree array, so both
 * arrays are sized before the first goal is added and freed together by Exit. Tree pointers are
 * looked up in the depot once, during Setup, so trees must be built before it and reported to
 * DropTree when they leave.
 */
#include "Game/AI/zBTSet.h"

#include "Core/x/xRand.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTDepot.h"
#include "Platform/OS/OS.h"

// --- Record declarations ------------------------------------------------------------------

namespace Vuva {

namespace {

constinit const Schema::Field kBehaviorGoalFields[] = {
    SCHEMA_VALUE(BehaviorGoal, key),
    SCHEMA_ARRAY(BehaviorGoal, trees, Schema::Data(8, {}, 8)),
};
// The value goes in as raw bytes because the member that holds it depends on type; AddVariables
// makes that choice when it reads the record.
constinit const Schema::Field kBehaviorVariableDefinitionFields[] = {
    SCHEMA_VALUE(BehaviorVariableDefinition, type),
    SCHEMA_VALUE(BehaviorVariableDefinition, value.bytes),
    SCHEMA_VALUE(BehaviorVariableDefinition, key),
    SCHEMA_VALUE(BehaviorVariableDefinition, LODPersistent),
};

}  // namespace

constinit const Schema::Record kBehaviorGoalRecord = SCHEMA_RECORD(BehaviorGoal, "BehaviorGoal", kBehaviorGoalFields, 4);
constinit const Schema::Record kBehaviorVariableDefinitionRecord =
    SCHEMA_RECORD(BehaviorVariableDefinition, "BehaviorVariableDefinition", kBehaviorVariableDefinitionFields, 8);

namespace {

// The two element records are named here by the arrays that contain them, so a change to either
// element's layout must be made in its own field list above.
constinit const Schema::Field kBehaviorSetFields[] = {
    SCHEMA_ARRAY(BehaviorSet, VariableDefinitions, Schema::Items(kBehaviorVariableDefinitionRecord)),
    SCHEMA_ARRAY(BehaviorSet, ParentBehaviorSets, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(BehaviorSet, RootBehavior),
    SCHEMA_ARRAY(BehaviorSet, Goals, Schema::Items(kBehaviorGoalRecord)),
};

}  // namespace

constinit const Schema::Record kBehaviorSetRecord = SCHEMA_RECORD(BehaviorSet, "BehaviorSet", kBehaviorSetFields, 8);

SCHEMA_REGISTER(kBehaviorSetRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

// --- Walking a set and its ancestors ------------------------------------------------------

namespace {

template <class T>
std::span<const T> Elements(const Schema::Array<T>& a) {
  return Vuva::Nodes(a);
}

enum class Order {
  ParentsThenSelf,          // the root
  SelfThenParents,          // the variables
  SelfThenParentsReversed,  // the goals
};

// Walks a set and its ancestors, keeping the chain of sets being walked. A
// set met again on the chain, a chain deeper than the limit, and more visits
// than a well-formed set ever needs are reported (when asked) and cut off.
class Walker {
 public:
  static constexpr int kMaxVisits = 4096;

  // The uid serves the report only; the walk starts from the set given to Walk. Setup asks for
  // reports on its first walk alone, so that one bad set is not reported again by each later pass.
  Walker(u64 setID, bool report) : setID_(setID), report_(report) {}

  template <class Fn>
  void Walk(const Vuva::BehaviorSet* set, Order order, Fn&& visit) {
    // Only the current chain is compared, not every set visited so far. With A having parents B
    // and C that both name D, D is walked twice, which is allowed; D naming A is a cycle and is
    // cut.
    for (int i = 0; i < depth_; ++i) {
      if (chain_[i] == set) return Cut("a set is its own ancestor (a cycle)");
    }
    if (depth_ == zBTSet::kMaxDepth) return Cut("its parents are nested too deep");
    // The depth limit alone does not bound the work: if each of 20 levels names the next one
    // twice, the last is reached about a million times. The count covers the whole walk and is not
    // lowered on return.
    if (++visits_ > kMaxVisits) return Cut("its parents are reached too many times");
    chain_[depth_++] = set;
    if (order != Order::ParentsThenSelf) visit(set);
    const std::span<const BE<u64>> parents = Elements(set->ParentBehaviorSets);
    const std::size_t n = parents.size();
    for (std::size_t k = 0; k < n; ++k) {
      // In reversed order three parents are taken as 2, 1, 0. A parent that is not loaded is
      // passed over together with its own ancestors, which can't be reached without it.
      const u64 uid = parents[order == Order::SelfThenParentsReversed ? n - 1 - k : k];
      if (const Vuva::BehaviorSet* parent = zBTSet::FindBehaviorSet(uid)) Walk(parent, order, visit);
    }
    if (order == Order::ParentsThenSelf) visit(set);
    // Taking the set off the chain lets a sibling branch visit it again without being mistaken for
    // a cycle. The cuts above return before the push, so they must not come here.
    --depth_;
  }

 private:
  void Cut(const char* why) {
    if (report_ && !reported_) {
      OSReport("zBTSet: behaviour set %016llx: %s; the rest is not walked\n",
               static_cast<unsigned long long>(setID_), why);
    }
    reported_ = true;
  }

  const Vuva::BehaviorSet* chain_[zBTSet::kMaxDepth] = {};
  int depth_ = 0;
  int visits_ = 0;
  u64 setID_;
  bool report_;
  bool reported_ = false;
};

}  // namespace

// --- The tree set -------------------------------------------------------------------------

const Vuva::BehaviorSet* zBTSet::FindBehaviorSet(unsigned long long uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  // A zero uid or an absent entity manager counts as not found. The type is checked before the
  // blob is read as a behaviour set, since a uid may belong to any kind of asset.
  World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  if (!h || h->typeID != Util::RTTID_BehaviorSet) return nullptr;
  return static_cast<const Vuva::BehaviorSet*>(h->BlobData());
}

// The blackboard needs its table before this call, because a table of size zero refuses every
// registration. Calling Setup again replaces the earlier contents.
void zBTSet::Setup(unsigned long long setID, zBlackboard* blackboard) {
  Exit();
  root = nullptr;
  const Vuva::BehaviorSet* set = FindBehaviorSet(setID);
  if (!set) return;

  // 1. The root: parents first, so the most derived set with a built tree wins.
  Walker(setID, true).Walk(set, Order::ParentsThenSelf, [this](const Vuva::BehaviorSet* s) {
    // Each set with a built tree overwrites the previous choice, so the last one visited wins. A
    // set whose root tree is not built leaves the inherited one in place.
    if (zBT* tree = zBTDepot::FindTree(s->RootBehavior)) root = tree;
  });

  // 2. Room for every goal entry and tree uid of the set and its ancestors.
  u64 goalsNeeded = 0, treesNeeded = 0;
  // Every entry is counted, even those AddGoals will skip as duplicates, so the sizes are upper
  // bounds. A set with goals of 2 and 3 trees and a parent with one goal of 1 tree gives room for
  // 3 goals and 6 trees.
  Walker(setID, false).Walk(set, Order::SelfThenParents, [&](const Vuva::BehaviorSet* s) {
    for (const Vuva::BehaviorGoal& g : Elements(s->Goals)) {
      ++goalsNeeded;
      treesNeeded += static_cast<u32>(g.trees.count);
    }
  });
  maxGoalCount = static_cast<s32>(goalsNeeded);
  maxTreeCount = static_cast<s32>(treesNeeded);
  if (maxGoalCount > 0) goals = NewArray<Goal>(Memory::GlobalHeap, eMemMgrTag_AI_BT, maxGoalCount);
  if (maxTreeCount > 0) trees = NewArray<zBT*>(Memory::GlobalHeap, eMemMgrTag_AI_BT, maxTreeCount);

  // 3. The goals: the set's own first, then its parents from the last.
  Walker(setID, false).Walk(set, Order::SelfThenParentsReversed, [this](const Vuva::BehaviorSet* s) { AddGoals(s); });

  // 4. The variables: the first registration of a key wins.
  if (blackboard) {
    Walker(setID, false).Walk(set, Order::SelfThenParents, [blackboard](const Vuva::BehaviorSet* s) {
      AddVariables(s, blackboard);
    });
  }
}

const zBTSet::Goal* zBTSet::FindGoal(u32 key) const {
  for (s32 i = 0; i < goalCount; ++i) {
    // An entry without trees is treated as absent, so a goal left empty by a derived set can still
    // be served by an ancestor's entry with the same key.
    if (goals[i].goalID == key && goals[i].treeCount != 0) return &goals[i];
  }
  return nullptr;
}

void zBTSet::AddGoals(const Vuva::BehaviorSet* set) {
  for (const Vuva::BehaviorGoal& g : Elements(set->Goals)) {
    if (FindGoal(g.key)) continue;  // a more derived entry has trees for the key
    const std::span<const BE<u64>> uids = Elements(g.trees);
    // The counting walk used another parent order, so if the visit limit cut both walks short they
    // may have covered different sets. This check keeps the arrays from overflowing in that case.
    if (goalCount >= maxGoalCount || treeCount + static_cast<s64>(uids.size()) > maxTreeCount) return;
    Goal& goal = goals[goalCount++];
    goal.goalID = g.key;
    goal.treeCount = static_cast<s32>(uids.size());
    goal.trees = trees + treeCount;
    // A tree that is not built is stored as null and still counts. The entry therefore keeps
    // hiding its ancestors' entries for the key, and a random pick may land on the null.
    for (const BE<u64>& uid : uids) trees[treeCount++] = zBTDepot::FindTree(uid);
  }
}

void zBTSet::AddVariables(const Vuva::BehaviorSet* set, zBlackboard* bb) {
  for (const Vuva::BehaviorVariableDefinition& d : Elements(set->VariableDefinitions)) {
    const u32 key = d.key;
    const bool lod = d.LODPersistent != 0;
    switch (static_cast<u32>(d.type)) {
      case Vuva::eBlackboardVariableType_Integer:
        // Register leaves an existing variable alone and answers true, which is what lets the most
        // derived definition win without a check here.
        bb->Register<int>(key, d.value.Integer, false, lod);
        break;
      case Vuva::eBlackboardVariableType_Float:
        bb->Register<float>(key, d.value.Float, false, lod);
        break;
      case Vuva::eBlackboardVariableType_Boolean:
        // Booleans are kept as integers 0 or 1, the same form the blackboard's payload write uses,
        // so both reach the same kind of variable.
        bb->Register<int>(key, d.value.Boolean ? 1 : 0, false, lod);
        break;
      case Vuva::eBlackboardVariableType_Player:
        // The index is turned into a player pointer now, not on each read; an index with no player
        // registers the variable with null.
        bb->Register<zNetPlayer*>(key, BT_Utility::PlayerAt(static_cast<s32>(static_cast<u32>(d.value.Player))),
                                  false, lod);
        break;
      case Vuva::eBlackboardVariableType_Vector3:
        bb->Register<xVec3>(key, xVec3{d.value.Vector3[0], d.value.Vector3[1], d.value.Vector3[2]}, false, lod);
        break;
      case Vuva::eBlackboardVariableType_UID:
        bb->Register<Vuva::uid>(key, d.value.UID, false, lod);
        break;
      case Vuva::eBlackboardVariableType_EventData:
        bb->Register<zVariableEventData>(key, zVariableEventData{}, false, lod);
        break;
      case Vuva::eBlackboardVariableType_MovePoint:
        bb->Register<xMovePoint*>(key, BT_Utility::FindMovePoint(d.value.MovePoint), false, lod);
        break;
      default:  // EvaluateWidget and above define nothing
        break;
    }
  }
}

zBT* zBTSet::FindTree(unsigned int goalKey) const {
  // FindGoal returns only goals with at least one tree, so the upper bound is never below zero.
  const Goal* g = FindGoal(goalKey);
  return g ? g->trees[xrand_RandomRange(0, g->treeCount - 1)] : nullptr;
}

void zBTSet::DropTree(const zBT* tree) {
  if (!tree) return;
  if (root == tree) root = nullptr;
  // Slots are cleared, not closed up, because goals point into this array by position. The tree
  // counts stay the same, so the odds of picking the other trees do not change.
  for (s32 i = 0; i < treeCount; ++i)
    if (trees[i] == tree) trees[i] = nullptr;
}

void zBTSet::Exit() {
  // Trees are counted from goal entries, so a tree array exists only where a goal array does and
  // one test covers both.
  if (goals) {
    DeleteArray(Memory::GlobalHeap, trees, maxTreeCount);
    DeleteArray(Memory::GlobalHeap, goals, maxGoalCount);
  }
  goals = nullptr;
  trees = nullptr;
  maxGoalCount = goalCount = 0;
  maxTreeCount = treeCount = 0;
}

// Records read where they lie by the NPCs and the behaviour tree depot: their rows make no entity.
static const Util::RTTID_Registrar gBehaviorSetInPlace(Util::RTTID_BehaviorSet, nullptr, &World::CreateNone);
