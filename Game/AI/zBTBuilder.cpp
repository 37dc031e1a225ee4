/*
 * Builds a live tree from a flat asset, in which nodes lie in arrays by kind and links have no
 * direction. Build sizes a hash table of node records from the array counts; ParseAsset fills it
 * and works out parents by spreading from the root; Validate checks child order and node types;
 * BuildNodes then creates and joins the nodes. The later steps rely on what the earlier ones
 * proved and test little again. The working tables are static and live on the scratch stack, so
 * one build must finish before another starts.
 */
#include "Game/AI/zBTBuilder.h"

#include "Core/x/xMemMgr.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTDecorators.h"
#include "Game/AI/zBTNodes.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <new>

// Set only while Build runs. The table has exactly one slot per node of the asset, and an id of 0
// marks a free slot.
zBTBuilder::NodeRecord* zBTBuilder::records = nullptr;
int zBTBuilder::nodeCount = 0;

namespace {

// Link ends as table indices; these two stand for the tree's entry (0) and
// for an end the builder ignores (-1).
constexpr int kEntry = -2;
constexpr int kIgnored = -3;

// An end is an index into the record table or one of the negative constants above, so a test for
// below 0 catches both constants at once.
struct LinkEnds {
  int a, b;
};

// Read by Refuse for its report, so it must be set before the first check that can refuse.
u64 gTreeID = 0;
LinkEnds* gLinks = nullptr;
int gLinkCount = 0;

// A tree refused is a record of the disc that did not load: the run cannot
// go on as the tree's users would lead it (an NPC, the trainer, that never
// acts), so it ends at once, as for any record refused at load.
bool Refuse(const char* why, s32 nodeID = 0) {
  // Node id 0 leaves the node part out of the message. No valid node has that id, so nothing is
  // lost.
  char node[32] = "";
  if (nodeID) std::snprintf(node, sizeof node, " (node %d)", nodeID);
  OSReport("zBTBuilder: tree %016llx refused: %s%s\n", static_cast<unsigned long long>(gTreeID), why, node);
  const World::EntityManager* entities = World::GetEntityManager();
  char reason[300];
  std::snprintf(reason, sizeof reason, "%s%s", why, node);
  Domains::EndForRefusedRecord(gTreeID, entities ? entities->FindHandle(gTreeID) : nullptr, "behaviour tree", reason);
  return false;
}

// count elements of T from the scratch stack, zeroed; null when they do not fit.
template <class T>
T* Scratch(u64 count) {
  // The size is worked out in 64 bits and bounded before it is narrowed to the int that the stack
  // takes.
  if (count * sizeof(T) > 0x7FFFFFF0u) return nullptr;
  auto* p = static_cast<T*>(Memory::PushThreadStackAligned(static_cast<int>(count * sizeof(T)), alignof(T)));
  // The callers depend on the zeros: they mean a free slot, no children yet, not parsed and not
  // taken.
  if (p) std::memset(static_cast<void*>(p), 0, static_cast<std::size_t>(count * sizeof(T)));
  return p;
}

template <class T>
T* NewNode() {
  // Nodes come from the static heap and not from scratch, since they outlive the build.
  return new (xMemStatic, eMemMgrTag_AI_BT, 0) T;
}

}  // namespace

// --- The id table -------------------------------------------------------------------------

int zBTBuilder::FindIndex(int id) {
  // Linear probing from id modulo table size: with 5 slots, id 7 starts at 2 and moves on to 3 if
  // another id is there. The unsigned cast keeps the start in range for negative ids. nodeCount
  // must not be 0.
  const int start = static_cast<int>(static_cast<u32>(id) % static_cast<u32>(nodeCount));
  // The count of steps ends the search for an absent id once the table is full and has no free
  // slot to stop at.
  for (int n = 0, i = start; n < nodeCount; ++n, i = (i + 1) % nodeCount) {
    if (records[i].id == id) return i;
    if (records[i].id == 0) break;  // records are never removed: the probe ends at a free slot
  }
  return -1;
}

int zBTBuilder::FindEmptyIndex(int id) {
  const int start = static_cast<int>(static_cast<u32>(id) % static_cast<u32>(nodeCount));
  for (int n = 0, i = start; n < nodeCount; ++n, i = (i + 1) % nodeCount) {
    if (records[i].id == 0) return i;
  }
  return -1;
}

// --- Parsing ------------------------------------------------------------------------------

namespace {

// Every record of one kind, in array order.
template <class R, class Fn>
void ForEach(const Schema::Array<R>& a, Fn&& fn) {
  for (const R& r : Vuva::Nodes(a)) fn(r.base);
}

}  // namespace

bool zBTBuilder::ParseAsset(const Vuva::BehaviorTree* asset) {
  // 1. Every record, kinds in order.
  bool ok = true;
  // Makes the entering function for one node kind. After the first refusal the rest of the records
  // are passed over, so only one fault is reported.
  auto enter = [&](eNodeType type) {
    return [&ok, type](const Vuva::BTNodeBase& base) {
      if (!ok) return;
      const s32 id = base.id;
      if (id == 0) {
        ok = Refuse("a node with id 0");
        return;
      }
      if (FindIndex(id) >= 0) {
        ok = Refuse("two nodes with one id", id);
        return;
      }
      // A free slot is certain: there are as many slots as records, and each record takes one.
      NodeRecord& r = records[FindEmptyIndex(id)];
      r.nodeAsset = &base;
      r.nodeType = type;
      r.id = id;
      // parentId has three meanings: -1 not reached yet, 0 the root, any other value the parent's
      // id. This is a further reason why no node may use id 0.
      r.parentId = -1;
      r.childOrder = base.order;
    };
  };
  ForEach(asset->sequenceNodes, enter(eNodeType_Sequence));
  ForEach(asset->selectorNodes, enter(eNodeType_Selector));
  ForEach(asset->parallelNodes, enter(eNodeType_Parallel));
  ForEach(asset->decoratorNodes, enter(eNodeType_Decorator));
  ForEach(asset->conditionNodes, enter(eNodeType_Condition));
  ForEach(asset->actionNodes, enter(eNodeType_Action));
  ForEach(asset->referenceNodes, enter(eNodeType_Reference));
  if (!ok) return false;

  // 2. The links' ends as table indices, and the root: the one link to the
  // tree's entry.
  int rootIndex = -1, entryLinks = 0;
  int k = 0;
  for (const Vuva::BTLink& l : Vuva::Nodes(asset->edges)) {
    // Ids become indices once here, so the passes below compare plain ints and need no look-up per
    // link.
    int ends[2];
    const s32 ids[2] = {l.a, l.b};
    for (int e = 0; e < 2; ++e) {
      if (ids[e] == 0) {
        ends[e] = kEntry;
      } else if (ids[e] == -1) {
        ends[e] = kIgnored;
      } else if ((ends[e] = FindIndex(ids[e])) < 0) {
        return Refuse("a link to a node that does not exist", ids[e]);
      }
    }
    gLinks[k++] = LinkEnds{ends[0], ends[1]};
    if (ends[0] != kEntry && ends[1] != kEntry) continue;
    ++entryLinks;
    // If both ends are the entry, this picks the second, which is negative too, and the link is
    // refused below.
    const int root = ends[0] == kEntry ? ends[1] : ends[0];
    if (root < 0) return Refuse("the root link names no node");
    rootIndex = root;
  }
  if (entryLinks == 0) return Refuse("no root link");
  if (entryLinks > 1) return Refuse("several root links");
  records[rootIndex].parentId = 0;

  // 3. Parents and child counts, spreading from the root until a pass finds
  // nothing new. A node reached twice makes no tree.
  for (bool changed = true; changed;) {
    // A link does not say which end is the parent; the end reached first becomes it. A child at a
    // higher index than its parent is expanded in the same pass, one at a lower index in the next.
    changed = false;
    for (int i = 0; i < nodeCount; ++i) {
      NodeRecord& r = records[i];
      // Each reached node is expanded once only, or its children would be counted again.
      if (r.parentId == -1 || r.parsed) continue;
      for (int j = 0; j < gLinkCount; ++j) {
        int other;
        if (gLinks[j].a == i) {
          other = gLinks[j].b;
        } else if (gLinks[j].b == i) {
          other = gLinks[j].a;
        } else {
          continue;
        }
        if (other == kIgnored || other == kEntry) continue;
        // The root's parentId is 0, which no record has, so nothing is skipped for it.
        if (records[other].id == r.parentId) continue;  // the link to its parent
        // With links A-B, B-C and C-A and root A, both B and C get A as parent, and B then finds C
        // already claimed. A link from a node to itself ends here too.
        if (records[other].parentId != -1) return Refuse("a node reached twice (a cycle or a repeated link)", records[other].id);
        records[other].parentId = r.id;
        ++r.childCount;
      }
      r.parsed = true;
      changed = true;
    }
  }
  return true;
}

bool zBTBuilder::Validate() {
  // Where each parent's children start in one array of slots.
  int* slotBase = Scratch<int>(static_cast<u64>(nodeCount));
  bool* taken = Scratch<bool>(static_cast<u64>(nodeCount));
  if (!slotBase || !taken) return Refuse("no scratch memory for its checks");
  // Running sum of child counts: counts 2, 0, 3 give bases 0, 2, 2. Each reached node except the
  // root is counted once, so the sum stays below nodeCount and fits in taken.
  for (int i = 0, next = 0; i < nodeCount; ++i) {
    slotBase[i] = next;
    next += records[i].childCount;
  }
  for (int i = 0; i < nodeCount; ++i) {
    const NodeRecord& r = records[i];
    if (r.parentId == -1) return Refuse("a node not reached from the root", r.id);
    if (r.parentId != 0) {
      const int p = FindIndex(r.parentId);
      // Orders in range and without repeats, as many as there are children, fill each place from 0
      // to childCount - 1 exactly once. BuildNodes relies on this to leave no gap in a children
      // array.
      if (r.childOrder < 0 || r.childOrder >= records[p].childCount) {
        return Refuse("an order outside its parent's children", r.id);
      }
      bool& slot = taken[slotBase[p] + r.childOrder];
      if (slot) return Refuse("two children with one order", r.id);
      slot = true;
    }
    if (r.nodeType == eNodeType_Selector) {
      // The cast holds because the common head is the first member of every node record and
      // nodeType tells which array the record came from.
      const auto* s = reinterpret_cast<const Vuva::SelectorNode*>(r.nodeAsset);
      if (s->selectorType > Vuva::eSelectorType_Random2) return Refuse("an unknown selector type", r.id);
      // The weights are looked at only for this type, since other types use those bytes
      // differently. More weights than children are accepted.
      if (s->selectorType == Vuva::eSelectorType_Probability &&
          static_cast<u32>(s->likelihoods.count) < static_cast<u32>(r.childCount)) {
        return Refuse("a probability selector with fewer weights than children", r.id);
      }
    }
    if (r.nodeType == eNodeType_Decorator) {
      const auto* d = reinterpret_cast<const Vuva::DecoratorNode*>(r.nodeAsset);
      if (d->decoratorType > Vuva::eDecoratorType_TryAndCatch) return Refuse("an unknown decorator type", r.id);
    }
  }
  return true;
}

// --- Building -----------------------------------------------------------------------------

bool zBTBuilder::BuildNodes() {
  // Two passes, because a parent can lie behind its child in the table: all nodes are made first
  // and joined afterwards.
  for (int i = 0; i < nodeCount; ++i) {
    NodeRecord& r = records[i];
    switch (r.nodeType) {
      case eNodeType_Sequence:
        r.node = NewNode<zBTNodeSequence>();
        break;
      case eNodeType_Selector:
        switch (reinterpret_cast<const Vuva::SelectorNode*>(r.nodeAsset)->selectorType) {
          case Vuva::eSelectorType_Priority:
            r.node = NewNode<zBTNodePrioritySelector>();
            break;
          case Vuva::eSelectorType_Probability:
            r.node = NewNode<zBTNodeProbabilitySelector>();
            break;
          case Vuva::eSelectorType_Random:
            r.node = NewNode<zBTNodeRandomSelector>();
            break;
          // Only Random2 can arrive here, as Validate has refused higher values. The decorator
          // switch below uses its default for TryAndCatch in the same way. A new type needs a case
          // here and a new limit there.
          default:
            r.node = NewNode<zBTNodeRandom2Selector>();
            break;
        }
        break;
      case eNodeType_Parallel:
        r.node = NewNode<zBTNodeParallel>();
        break;
      case eNodeType_Condition:
        r.node = NewNode<zBTNodeCondition>();
        break;
      case eNodeType_Action:
        r.node = NewNode<zBTNodeAction>();
        break;
      case eNodeType_Reference:
        r.node = NewNode<zBTNodeReference>();
        break;
      case eNodeType_Decorator:
        switch (reinterpret_cast<const Vuva::DecoratorNode*>(r.nodeAsset)->decoratorType) {
          case Vuva::eDecoratorType_Loop:
            r.node = NewNode<zBTNodeLoopDecorator>();
            break;
          case Vuva::eDecoratorType_ForceStatus:
            r.node = NewNode<zBTNodeForceStatusDecorator>();
            break;
          case Vuva::eDecoratorType_Timer:
            r.node = NewNode<zBTNodeTimerDecorator>();
            break;
          case Vuva::eDecoratorType_RandomChance:
            r.node = NewNode<zBTNodeRandomChanceDecorator>();
            break;
          case Vuva::eDecoratorType_TimeDelay:
            r.node = NewNode<zBTNodeTimeDelayDecorator>();
            break;
          default:
            r.node = NewNode<zBTNodeTryAndCatchDecorator>();
            break;
        }
        break;
    }
    // Setup runs with the child count and array in place, but the array is not filled and the
    // parent not set until the second pass.
    r.node->childCount = r.childCount;
    r.node->children = r.childCount ? NewArray<zBTNode*>(xMemStatic, eMemMgrTag_AI_BT, r.childCount) : nullptr;
    r.node->Setup(r.nodeAsset);
  }
  for (int i = 0; i < nodeCount; ++i) {
    NodeRecord& r = records[i];
    if (r.parentId == 0) {
      r.node->parent = nullptr;
      continue;
    }
    zBTNode* parent = records[FindIndex(r.parentId)].node;
    r.node->parent = parent;
    parent->children[r.childOrder] = r.node;
  }
  return true;
}

zBT* zBTBuilder::Build(Vuva::BehaviorTree* asset) {
  if (!asset) return nullptr;
  // Summed in 64 bits so that seven 32-bit counts cannot wrap round.
  u64 total = 0;
  total += asset->sequenceNodes.count;
  total += asset->selectorNodes.count;
  total += asset->parallelNodes.count;
  total += asset->decoratorNodes.count;
  total += asset->actionNodes.count;
  total += asset->conditionNodes.count;
  total += asset->referenceNodes.count;
  // A null asset or one without nodes gives null with no report and does not end the run. It also
  // keeps the modulo in the id table from dividing by 0.
  if (total == 0) return nullptr;
  gTreeID = asset->id;
  if (total > 0x00FFFFFFu) {
    Refuse("too many nodes");
    return nullptr;
  }

  // Stands before the first scratch request, so its scope covers the tables made here and those of
  // Validate.
  Memory::ThreadStackMarkSentry sentry(Memory::ThreadStack);
  nodeCount = static_cast<int>(total);
  records = Scratch<NodeRecord>(total);
  gLinkCount = static_cast<int>(static_cast<u32>(asset->edges.count));
  // One element more than the links, so an asset without links still asks for memory and is then
  // refused for its missing root.
  gLinks = Scratch<LinkEnds>(static_cast<u64>(gLinkCount) + 1);
  zBT* tree = nullptr;
  if (!records || !gLinks) {
    Refuse("no scratch memory for its working table");
  } else if (ParseAsset(asset) && Validate()) {
    tree = NewNode<zBT>();
    tree->id = asset->id;
    if (!BuildNodes()) {
      tree = nullptr;
    } else {
      tree->nodeCount = nodeCount;
      tree->nodes = NewArray<zBTNode*>(xMemStatic, eMemMgrTag_AI_BT, nodeCount);
      // The nodes keep the order of the hash table, not that of the asset: ids 5, 1, 2 entered in
      // 3 slots end up as 2, 1, 5, because 2 finds its slot taken and wraps to 0.
      for (int i = 0; i < nodeCount; ++i) {
        tree->nodes[i] = records[i].node;
        if (records[i].parentId == 0) tree->root = records[i].node;
      }
    }
  }
  // These pointers lead into scratch memory that goes with the sentry, so they are cleared on
  // success and refusal alike.
  records = nullptr;
  nodeCount = 0;
  gLinks = nullptr;
  gLinkCount = 0;
  return tree;
}
