// Turns one behaviour-tree asset (Game/AI/zBTAsset.h) into a runtime tree: one
// node per record, each with its parent and its children in their `order`,
// whatever the direction in which the links were stored. The tree, its nodes
// and their arrays come from the scene's memory (the watermark stack, tag
// eMemMgrTag_AI_BT) and go with it; the working table lives on the thread's
// scratch stack for the call.
//
//   zBT* tree = zBTBuilder::Build(asset);   // null: no records, or refused
//
// Loaded trees are outside input: a tree that is not one tree is refused with
// a report (null): no root link or several, a link to a node that does not
// exist, a node reached twice (a cycle or a duplicate link), a node not
// reached, a zero or duplicate id, an order outside its parent's children or
// shared by two children, an unknown selector or decorator type, or a
// probability selector with fewer weights than children. Not re-entrant;
// main thread only.
#pragma once

#include "Platform/Types.h"

struct zBT;
class zBTNode;
namespace Vuva {
struct BehaviorTree;
struct BTNodeBase;
}  // namespace Vuva

class zBTBuilder {
 public:
  enum eNodeType : s32 {
    eNodeType_Sequence = 0,
    eNodeType_Selector = 1,
    eNodeType_Parallel = 2,
    eNodeType_Decorator = 3,
    eNodeType_Condition = 4,
    eNodeType_Action = 5,
    eNodeType_Reference = 6,
  };

  // One per node record.
  struct NodeRecord {
    const Vuva::BTNodeBase* nodeAsset;
    zBTNode* node;
    eNodeType nodeType;
    s32 id;
    s32 parentId;  // -1 not yet known, 0 the tree's entry
    s32 childOrder;
    s32 childCount;
    bool parsed;
  };

  static zBT* Build(Vuva::BehaviorTree* asset);

 private:
  static bool ParseAsset(const Vuva::BehaviorTree* asset);
  static bool Validate();
  static bool BuildNodes();
  static int FindIndex(int id);
  static int FindEmptyIndex(int id);

  static NodeRecord* records;
  static int nodeCount;
};
