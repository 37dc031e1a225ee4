// Search maps and the A* search over them. A map is a graph made once per
// scene from one wall net (a node per triangle, linked across shared edges
// and by navigation links) or from one wall-net group (a node per member
// net, linked by the navigation links between members). The A* strategy is
// stepped by the search manager (Game/AI/zSearchManager.h) until it is done,
// then read into a search path of at most 32 steps.
//
//   zSearchStrategyAStar astar;
//   astar.Init(256);                                  // records from the behaviour-tree pool
//   astar.SetCostCalculator(&costs);
//   astar.SetHeuristicCalculator(&heuristic);
//   astar.Prepare(map, startNode, goalNode);
//   while (!astar.IsDone()) astar.Step();
//   zSearchPath path;
//   if (astar.GetPath(&path, &currentPos)) ... path.path[0 .. path.tail] ...
//   astar.Cleanup();
//
// Main thread only.
#pragma once

#include "Core/x/xVec3.h"
#include "Game/AI/zBTDepot.h"
#include "Platform/Types.h"

class xBase;
class zNavLink;

struct zSearchMapNode;

struct zSearchMapLink {
  zSearchMapNode* target;
  xBase* linkData;  // the navigation link making the connection, or null for a shared edge
};

struct zSearchMapNode {
  int id;  // the triangle, or the member index in the group
  int linkCount;
  zSearchMapLink* links;  // null when there are none
};

struct zSearchMap {
  // Walks the nodes in order.
  struct NodeIterator {
    explicit NodeIterator(const zSearchMap* map) : owner(map) {}
    bool IsDone() const { return curr >= owner->nodeCount; }
    zSearchMapNode* Current() const { return owner->nodes + curr; }
    void Next() { ++curr; }
    const zSearchMap* owner;
    int curr = 0;
  };

  u64 id;  // the source's id
  int nodeCount;
  zSearchMapNode* nodes;
  xBase* source;  // the wall net or the wall-net group
};

// The node path a search found: up to 32 steps, each a node and the link
// taken out of it (none on the last).
struct zSearchPath {
  static constexpr int kMaxSteps = 32;
  struct Step {
    const zSearchMapNode* node;
    const zSearchMapLink* link;
  };
  struct PathIterator {
    explicit PathIterator(const zSearchPath* path) : owner(path) {}
    bool IsDone() const { return curr > owner->tail; }
    const zSearchMapNode* CurrentNode() const { return owner->path[curr].node; }
    const zSearchMapLink* CurrentLink() const { return owner->path[curr].link; }
    void Next() { ++curr; }
    const zSearchPath* owner;
    int curr = 0;
  };

  void Clear() {
    tail = -1;
    completePath = false;
  }
  // False when 32 steps are stored.
  bool AddStep(const zSearchMapNode* node, const zSearchMapLink* link);
  void EndPath() { completePath = true; }
  bool IsValid() const { return tail >= 0; }

  const zSearchMap* map = nullptr;
  int tail = -1;
  Step path[kMaxSteps] = {};
  bool completePath = false;
};

// The cost of a link, or -1 for impassable. prevNode is the node the search
// reached currNode from (null for the start); the two user-data blocks are
// the search records' of currNode and of the link's target.
class zSearchMapLinkCostCalculator {
 public:
  virtual ~zSearchMapLinkCostCalculator() = default;
  virtual float CalculateCost(const zSearchMap* map, const zSearchMapNode* prevNode, const zSearchMapNode* currNode,
                              const zSearchMapLink* link, void* userData1, void* userData2) const = 0;
};

class zSearchStrategy {
 public:
  virtual ~zSearchStrategy() = default;
  virtual void Prepare(const zSearchMap* map, const zSearchMapNode* start, const zSearchMapNode* goal) = 0;
  virtual void Step() = 0;
  virtual void Reset() = 0;
  virtual const zSearchMap* GetMap() const = 0;
  virtual bool IsDone() const = 0;
  virtual bool IsPathFound() const = 0;
  virtual bool GetPath(zSearchPath* path, const xVec3* currentPos) = 0;
  virtual void SetCostCalculator(const zSearchMapLinkCostCalculator* calculator) = 0;
  virtual void Cleanup() {}
};

// A binary heap of pointers to records with a float key f; comparisons are
// strict. Position 0 is the root.
template <class T>
struct zBinaryHeap {
  enum eHeapType { eHeapType_Min = 0, eHeapType_Max = 1 };

  // Whether a belongs above b.
  bool Above(const T* a, const T* b) const { return heapType == eHeapType_Min ? a->f < b->f : a->f > b->f; }
  // Appends when there is room and sifts it up; false when full.
  bool Insert(T* item);
  // Takes the root away (null when empty).
  T* RemoveTop();
  // Re-establishes the order around the item (found among positions 1 to
  // size - 1; the root stays); false when it is not there.
  bool Resort(const T* item);
  void Clear() { heapSize = 0; }

  void SiftUp(int i);
  void SiftDown(int i);

  eHeapType heapType = eHeapType_Min;
  int maxHeapSize = 0;
  int heapSize = 0;
  T** heapArray = nullptr;
};

class zSearchStrategyAStar : public zSearchStrategy {
 public:
  static constexpr u8 kOpen = 0x1;
  static constexpr u8 kClosed = 0x2;
  static constexpr int kUserDataSize = 13;

  struct SearchNode {
    const zSearchMapNode* mapNode;
    float f;  // g + heuristic
    float g;  // cost from the start
    u8 userData[kUserDataSize];
    u8 flags;
    u8 align[2];
    SearchNode* parent;  // after a successful search: the next node of the path
  };

  class HeuristicCalculator {
   public:
    virtual ~HeuristicCalculator() = default;
    virtual float CalculateHeuristic(const zSearchMap* map, const zSearchMapNode* from,
                                     const zSearchMapNode* to) const = 0;
  };

  // The records come from the behaviour-tree pool in blocks of at most one
  // page; capacity (a power of two) records in all.
  static constexpr int kMaxRecordBlocks = 8;

  // The heap and capacity records (a power of two) from the behaviour-tree
  // pool; false when the pool refuses them.
  bool Init(int capacity);

  void Prepare(const zSearchMap* map, const zSearchMapNode* start, const zSearchMapNode* goal) override;
  void Step() override;
  void Reset() override {
    isDone = false;
    pathStart = nullptr;
  }
  const zSearchMap* GetMap() const override { return map; }
  bool IsDone() const override { return isDone; }
  bool IsPathFound() const override { return pathStart != nullptr; }
  bool GetPath(zSearchPath* path, const xVec3* currentPos) override;
  void SetCostCalculator(const zSearchMapLinkCostCalculator* calculator) override { costCalculator = calculator; }
  void SetHeuristicCalculator(const HeuristicCalculator* calculator) { calcHeuristic = calculator; }
  // The heap array and the records back to the pool.
  void Cleanup() override;

  // The record in slot i.
  SearchNode* Record(int i) const { return recordBlocks[i / recordsPerBlock] + (i % recordsPerBlock); }
  int Hash(int nodeId) const { return nodeId & (maxNodes - 1); }
  // The first slot from the node id's hash without a map node; -1 when full.
  int FindEmptyNodeIndex(int nodeId) const;
  // The slot holding the node id; -1 when none.
  int FindMatchingNodeIndex(int nodeId) const;

  void AddToOpen(SearchNode* record);
  SearchNode* GetBestFromOpen();
  void ResortInOpen(SearchNode* record) { open.Resort(record); }
  void AddToClose(SearchNode* record) { record->flags |= kClosed; }
  void RemoveFromClose(SearchNode* record) { record->flags &= static_cast<u8>(~kClosed); }
  static bool IsInOpen(const SearchNode* record) { return (record->flags & kOpen) != 0; }
  static bool IsInClose(const SearchNode* record) { return (record->flags & kClosed) != 0; }
  SearchNode* RecordOf(const zSearchMapNode* node) const;

  const zSearchMap* map = nullptr;
  const zSearchMapNode* goal = nullptr;
  const zSearchMapLinkCostCalculator* costCalculator = nullptr;
  SearchNode* recordBlocks[kMaxRecordBlocks] = {};
  int recordsPerBlock = 1;
  int maxNodes = 0;
  zBinaryHeap<SearchNode> open;
  SearchNode* pathStart = nullptr;
  const HeuristicCalculator* calcHeuristic = nullptr;
  bool isDone = false;
};

// The maps of a scene's wall nets (one per net) and groups (one per group).
class zSearchMapCreatorNavMesh : public zDepotItemCreator<zSearchMap> {
 public:
  u32 GetSourceAssetType() const override;  // 130
  int GetItemCount() const override;
  zSearchMap* Create(int index, unsigned long long& sourceID) override;
};

class zSearchMapCreatorNavMeshGroup : public zDepotItemCreator<zSearchMap> {
 public:
  u32 GetSourceAssetType() const override;  // 151
  int GetItemCount() const override;
  zSearchMap* Create(int index, unsigned long long& sourceID) override;
};

// The midpoint of a navigation link's two markers.
xVec3 zNavLinkMidpoint(const zNavLink* link);
