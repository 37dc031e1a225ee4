/*
 * Builds graphs from the scene's wall nets and wall-net groups, and searches them with A*. The
 * creators turn triangles or member nets into nodes, and shared edges or navigation links into
 * links. A strategy takes its memory in Init, is loaded with one map, start and goal by Prepare,
 * and then expands one node per Step until it is done; GetPath afterwards turns the result into
 * steps. Search state lives in the strategy's own records, found by hashing node ids, so the map
 * is only read during a search. The group creator also writes to the loaded nets and navigation
 * links.
 */
#include "Game/AI/zSearchMap.h"

#include "Core/x/xMemMgr.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNavLink.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace {

float MapDist2(const xVec3& a, const xVec3& b) {
  // The square root is left out because callers only compare distances with each other.
  const xVec3 d = a - b;
  return d.dot(d);
}

bool Same(const xVec3& a, const xVec3& b) { return !(a != b); }

// The index-th object of the base type in the current scene's list.
xBase* NthOfType(u32 type, int index) {
  zScene* scene = globals.sceneCur;
  if (!scene || index < 0) return nullptr;
  for (xBase* o = scene->baseInfo[type].entz.head; o; o = zSceneObjectList::Next(o))
    if (index-- == 0) return o;
  return nullptr;
}

int CountOfType(u32 type) {
  zScene* scene = globals.sceneCur;
  return scene ? static_cast<int>(scene->baseInfo[type].entz.count) : 0;
}

// Every navigation link of the scene, in list order.
template <class F>
void ForEachNavLink(F&& f) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[zNavLink::kRTTID].entz.head; o; o = zSceneObjectList::Next(o))
    if (zNavLink* link = zNavLinkFrom(o)) f(link);
}

template <class T>
T* SceneArray(int count) {
  return count > 0 ? static_cast<T*>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(count * sizeof(T)), 0,
                                               eMemMgrTag_AI))
                   : nullptr;
}

// The member index of the net a marker lies on, or -1.
int MemberOf(const zWallNetGroup* group, const zNavMarker* marker) {
  // A marker that lies on no net gives -1, as does a null marker, so callers need only test the
  // sign.
  return marker && marker->wallNet ? group->GetIndexOfWallNet(marker->wallNet) : -1;
}

}  // namespace

xVec3 zNavLinkMidpoint(const zNavLink* link) {
  xVec3 s, e;
  link->GetStartPos(s);
  link->GetEndPos(e);
  return (s + e) * 0.5f;
}

// --- Paths ------------------------------------------------------------------------------------

bool zSearchPath::AddStep(const zSearchMapNode* node, const zSearchMapLink* link) {
  // tail is the index of the last step, not a count, so the next step would go to tail + 1.
  if (tail + 1 >= kMaxSteps) return false;
  ++tail;
  path[tail] = Step{node, link};
  return true;
}

// --- The open list ----------------------------------------------------------------------------

template <class T>
void zBinaryHeap<T>::SiftUp(int i) {
  while (i > 0) {
    // Children of i sit at 2i + 1 and 2i + 2, so the item at 5 or 6 has its parent at 2, and that
    // one has its parent at 0.
    const int parent = (i - 1) / 2;
    if (!Above(heapArray[i], heapArray[parent])) break;
    T* t = heapArray[i];
    heapArray[i] = heapArray[parent];
    heapArray[parent] = t;
    i = parent;
  }
}

template <class T>
void zBinaryHeap<T>::SiftDown(int i) {
  for (;;) {
    const int left = 2 * i + 1, right = left + 1;
    if (left >= heapSize) return;
    // The child that belongs higher; the right one when they tie.
    int child = left;
    if (right < heapSize && !Above(heapArray[left], heapArray[right])) child = right;
    if (!Above(heapArray[child], heapArray[i])) return;
    T* t = heapArray[i];
    heapArray[i] = heapArray[child];
    heapArray[child] = t;
    i = child;
  }
}

template <class T>
bool zBinaryHeap<T>::Insert(T* item) {
  if (heapSize >= maxHeapSize) return false;
  heapArray[heapSize] = item;
  SiftUp(heapSize++);
  return true;
}

template <class T>
T* zBinaryHeap<T>::RemoveTop() {
  if (heapSize <= 0) return nullptr;
  T* top = heapArray[0];
  // The last item fills the hole at the root and sinks to its place. With a single item this
  // copies it onto itself, and SiftDown returns at once because the size is already 0.
  heapArray[0] = heapArray[--heapSize];
  SiftDown(0);
  return top;
}

template <class T>
bool zBinaryHeap<T>::Resort(const T* item) {
  // A linear search by pointer, as items do not know their position. The root is left out: an item
  // there whose cost has dropped is already in place, and the result is false for it.
  for (int i = 1; i < heapSize; ++i) {
    if (heapArray[i] != item) continue;
    if (Above(heapArray[i], heapArray[(i - 1) / 2])) SiftUp(i);
    else SiftDown(i);
    return true;
  }
  return false;
}

// The member templates are defined in this source file, so the one instance needed elsewhere has
// to be generated here.
template struct zBinaryHeap<zSearchStrategyAStar::SearchNode>;

// --- A* -----------------------------------------------------------------------------------------

bool zSearchStrategyAStar::Init(int capacity) {
  Cleanup();
  // A power of two, as the table's hash needs.
  int n = 1;
  while (n * 2 <= capacity) n *= 2;
  // Records are split into blocks that each fit a pool page. The block size is a power of two as
  // well: if 85 records fit in a page, a block takes 64. Both sizes being powers of two, the
  // division into blocks below leaves no remainder.
  recordsPerBlock = 1;
  while (recordsPerBlock * 2 * static_cast<int>(sizeof(SearchNode)) <= static_cast<int>(zBTFactory::kPageSize))
    recordsPerBlock *= 2;
  if (recordsPerBlock > n) recordsPerBlock = n;
  const int blocks = n / recordsPerBlock;
  // Cleanup has already run, so a refusal here leaves the strategy empty with maxNodes at 0.
  if (blocks > kMaxRecordBlocks) return false;
  open.heapArray =
      static_cast<SearchNode**>(zBTFactory::Allocate(static_cast<unsigned>(n * sizeof(SearchNode*))));
  open.heapType = zBinaryHeap<SearchNode>::eHeapType_Min;
  // One place per record is enough, since the flags keep a record from being in the open list
  // twice.
  open.maxHeapSize = open.heapArray ? n : 0;
  open.heapSize = 0;
  bool ok = open.heapArray != nullptr;
  for (int b = 0; b < blocks && ok; ++b) {
    recordBlocks[b] =
        static_cast<SearchNode*>(zBTFactory::Allocate(static_cast<unsigned>(recordsPerBlock * sizeof(SearchNode))));
    ok = recordBlocks[b] != nullptr;
  }
  if (!ok) {
    Cleanup();
    return false;
  }
  maxNodes = n;
  // Init drops the cost calculator, so it must be set after this call. Without one, Step treats
  // each link as impassable. The heuristic is left as it was.
  costCalculator = nullptr;
  return true;
}

void zSearchStrategyAStar::Cleanup() {
  zBTFactory::Destroy(open.heapArray);
  open.heapArray = nullptr;
  open.maxHeapSize = open.heapSize = 0;
  for (SearchNode*& block : recordBlocks) {
    zBTFactory::Destroy(block);
    block = nullptr;
  }
  // With no records, a later Prepare ends at once as done and without a path.
  maxNodes = 0;
}

int zSearchStrategyAStar::FindEmptyNodeIndex(int nodeId) const {
  // Linear probing: from the hashed slot onwards, wrapping by the mask. In a table of 8, a probe
  // that starts at 7 goes on to 0 and then 1. A null mapNode marks an empty slot.
  for (int n = 0, i = Hash(nodeId); n < maxNodes; ++n, i = (i + 1) & (maxNodes - 1))
    if (!Record(i)->mapNode) return i;
  return -1;
}

int zSearchStrategyAStar::FindMatchingNodeIndex(int nodeId) const {
  for (int n = 0, i = Hash(nodeId); n < maxNodes; ++n, i = (i + 1) & (maxNodes - 1)) {
    const SearchNode* r = Record(i);
    // An empty slot ends the probe. This holds because Prepare fills the table once and no record
    // is taken out during a search.
    if (!r->mapNode) return -1;
    if (r->mapNode->id == nodeId) return i;
  }
  return -1;
}

zSearchStrategyAStar::SearchNode* zSearchStrategyAStar::RecordOf(const zSearchMapNode* node) const {
  const int i = node ? FindMatchingNodeIndex(node->id) : -1;
  return i >= 0 ? Record(i) : nullptr;
}

void zSearchStrategyAStar::AddToOpen(SearchNode* record) {
  record->flags |= kOpen;
  open.Insert(record);
}

zSearchStrategyAStar::SearchNode* zSearchStrategyAStar::GetBestFromOpen() {
  SearchNode* best = open.RemoveTop();
  // Until Step closes it, the record is now in neither list.
  if (best) best->flags &= static_cast<u8>(~kOpen);
  return best;
}

void zSearchStrategyAStar::Prepare(const zSearchMap* m, const zSearchMapNode* start, const zSearchMapNode* g) {
  map = m;
  goal = g;
  // A null pathStart together with isDone means that no path was found; the early exits below all
  // end in that state.
  pathStart = nullptr;
  isDone = false;
  open.Clear();
  if (maxNodes <= 0) {
    isDone = true;
    return;
  }
  // Wiping the records empties the hash table and also clears the flags, parents and userData left
  // by the previous search.
  for (int i = 0; i < maxNodes; ++i) std::memset(Record(i), 0, sizeof(SearchNode));
  if (!m || !start || !g) {
    isDone = true;
    return;
  }
  if (m->nodeCount > maxNodes) {
    // Every node needs a record of its own: such a map is not searched.
    OSReport("zSearchStrategyAStar: a map of %d nodes is not searched with %d search records\n", m->nodeCount,
             maxNodes);
    isDone = true;
    return;
  }
  for (zSearchMap::NodeIterator it(m); !it.IsDone(); it.Next()) {
    // The size check above guarantees an empty slot for each node, so the index cannot be -1 here.
    SearchNode* r = Record(FindEmptyNodeIndex(it.Current()->id));
    r->mapNode = it.Current();
  }
  SearchNode* s = RecordOf(start);
  if (!s) {
    isDone = true;
    return;
  }
  s->g = 0.0f;
  // Without a heuristic f equals g, and the search spreads by cost alone.
  s->f = calcHeuristic ? calcHeuristic->CalculateHeuristic(m, start, g) : 0.0f;
  AddToOpen(s);
}

void zSearchStrategyAStar::Step() {
  if (isDone) return;
  SearchNode* current = GetBestFromOpen();
  // The open list has run out before the goal was reached, so there is no path and pathStart stays
  // null.
  if (!current) {
    isDone = true;
    return;
  }
  // The goal is tested when it leaves the open list, not when it is first reached, so a cheaper
  // way found in between still counts.
  if (current->mapNode == goal) {
    // The parents point back from the goal: turned round, each points to
    // the next node from the start.
    SearchNode* next = nullptr;
    // For start S, then A, then goal G, the parents G to A to S become S to A to G, and the goal's
    // parent ends up null. The records can no longer be searched after this, which isDone
    // prevents.
    for (SearchNode* r = current; r;) {
      SearchNode* parent = r->parent;
      r->parent = next;
      next = r;
      r = parent;
    }
    pathStart = next;
    isDone = true;
    return;
  }
  const zSearchMapNode* node = current->mapNode;
  // Null when expanding the start node, so a cost calculator must accept a missing previous node.
  const zSearchMapNode* prev = current->parent ? current->parent->mapNode : nullptr;
  for (int l = 0; l < node->linkCount; ++l) {
    const zSearchMapLink* link = node->links + l;
    SearchNode* child = RecordOf(link->target);
    if (!child) continue;
    const float cost = costCalculator
                           ? costCalculator->CalculateCost(map, prev, node, link, current->userData, child->userData)
                           : -1.0f;
    // A cost of exactly -1 means the link cannot be taken.
    if (cost == -1.0f) continue;
    const float newG = current->g + cost;
    if (IsInClose(child) || IsInOpen(child)) {
      // On equal cost the parent found first stays.
      if (!(newG < child->g)) continue;
      // A cheaper way: the same heuristic on the new cost.
      const float h = child->f - child->g;
      child->g = newG;
      child->f = newG + h;
      child->parent = current;
      if (IsInOpen(child)) {
        ResortInOpen(child);
      } else {
        // A closed node goes back to the open list, so that its own links are tried again with the
        // lower cost.
        RemoveFromClose(child);
        AddToOpen(child);
      }
    } else {
      child->g = newG;
      child->f = newG + (calcHeuristic ? calcHeuristic->CalculateHeuristic(map, link->target, goal) : 0.0f);
      child->parent = current;
      AddToOpen(child);
    }
  }
  AddToClose(current);
}

bool zSearchStrategyAStar::GetPath(zSearchPath* path, const xVec3* currentPos) {
  if (!isDone || !pathStart || !path) return false;
  path->Clear();
  path->map = map;
  // After the reversal in Step, parent means the next node on the path. Records do not keep the
  // link that was used, so it is chosen again here from those leading to the next node. The last
  // step has no link.
  for (const SearchNode* r = pathStart; r; r = r->parent) {
    const zSearchMapLink* chosen = nullptr;
    if (r->parent) {
      float best = 0.0f;
      const zSearchMapNode* node = r->mapNode;
      for (int l = 0; l < node->linkCount; ++l) {
        const zSearchMapLink* link = node->links + l;
        if (link->target != r->parent->mapNode) continue;
        const zNavLink* nav = zNavLinkFrom(link->linkData);
        // A link without a navigation link is a plain shared edge and wins at once.
        if (!nav) {
          chosen = link;
          break;
        }
        // Among several navigation links, the one whose midpoint is nearest to currentPos is
        // taken. Without a position each distance is 0 and the first link stays.
        const float d2 = currentPos ? MapDist2(zNavLinkMidpoint(nav), *currentPos) : 0.0f;
        if (!chosen || d2 < best) {
          chosen = link;
          best = d2;
        }
      }
    }
    // A path with too many steps fails here, leaving the steps added so far in path and EndPath
    // not called.
    if (!path->AddStep(r->mapNode, chosen)) return false;
  }
  path->EndPath();
  return true;
}

// --- Map building -------------------------------------------------------------------------------

u32 zSearchMapCreatorNavMesh::GetSourceAssetType() const { return zWallNet::kRTTID; }
int zSearchMapCreatorNavMesh::GetItemCount() const { return CountOfType(zWallNet::kRTTID); }

zSearchMap* zSearchMapCreatorNavMesh::Create(int index, unsigned long long& sourceID) {
  auto* net = dynamic_cast<zWallNet*>(NthOfType(zWallNet::kRTTID, index));
  if (!net) return item = nullptr;
  const int triangles = net->GetNumberOfTriangles();
  auto* map = SceneArray<zSearchMap>(1);
  map->nodeCount = triangles;
  map->nodes = SceneArray<zSearchMapNode>(triangles);

  struct Mark {
    bool marked;
    xBase* link;
  };
  // One mark per triangle, so a node gets at most one link to each target. Navigation links are
  // marked after the shared edges and replace them, and the last one in the list wins.
  Mark scratch[zWallNetAsset::kMaxTriangles];
  for (int i = 0; i < triangles; ++i) {
    zSearchMapNode& node = map->nodes[i];
    node.id = i;
    std::memset(scratch, 0, sizeof(scratch));
    int count = 0;
    const auto mark = [&](int tri, xBase* link) {
      if (!scratch[tri].marked) ++count;
      scratch[tri].marked = true;
      scratch[tri].link = link;
    };
    for (int k = 0; k < 3; ++k) {
      const int n = net->GetTriConx(i, k);
      if (n != zWallNet::kNoTriangle && n < triangles) mark(n, nullptr);
    }
    ForEachNavLink([&](zNavLink* link) {
      xVec3 s, e;
      link->GetStartPos(s);
      link->GetEndPos(e);
      // The ends are located by position. Both must lie on this net and in different triangles;
      // otherwise the link adds nothing to this map.
      const int c = net->FindTriangleID(s), d = net->FindTriangleID(e);
      if (c == zWallNet::kNoTriangle || d == zWallNet::kNoTriangle || c == d) return;
      // A one-way link from triangle 4 to 9 gives node 4 a link to 9, but node 9 none back.
      if (c == i) mark(d, link);
      else if (d == i && link->IsBothWay()) mark(c, link);
    });
    node.linkCount = count;
    node.links = SceneArray<zSearchMapLink>(count);
    // Links come out in ascending triangle order. They point into the node array, which must
    // therefore stay where it is.
    for (int t = 0, l = 0; t < triangles && l < count; ++t)
      if (scratch[t].marked) node.links[l++] = zSearchMapLink{map->nodes + t, scratch[t].link};
  }
  map->id = sourceID = net->id;
  map->source = net;
  return item = map;
}

u32 zSearchMapCreatorNavMeshGroup::GetSourceAssetType() const { return zWallNetGroup::kRTTID; }
int zSearchMapCreatorNavMeshGroup::GetItemCount() const { return CountOfType(zWallNetGroup::kRTTID); }

zSearchMap* zSearchMapCreatorNavMeshGroup::Create(int index, unsigned long long& sourceID) {
  auto* group = dynamic_cast<zWallNetGroup*>(NthOfType(zWallNetGroup::kRTTID, index));
  if (!group) return item = nullptr;
  const int members = group->count;
  auto* map = SceneArray<zSearchMap>(1);
  map->nodeCount = members;
  map->nodes = SceneArray<zSearchMapNode>(members);
  for (int i = 0; i < members; ++i) map->nodes[i].id = i;

  // The links between two different members: counted, then filled in the
  // same order.
  const auto between = [&](zNavLink* link, int& from, int& to) {
    // Members are found through the link's markers here, not by position as for a single net.
    from = MemberOf(group, link->start);
    to = MemberOf(group, link->end);
    return from >= 0 && to >= 0 && from != to;
  };
  ForEachNavLink([&](zNavLink* link) {
    int a, b;
    if (!between(link, a, b)) return;
    ++map->nodes[a].linkCount;
    if (link->IsBothWay()) ++map->nodes[b].linkCount;
  });
  for (int i = 0; i < members; ++i) {
    // The count from the first pass sizes the array, then restarts at 0 as the fill position: a
    // node with 3 links gets 3 places and counts back up to 3. Both passes must accept the same
    // links, or the filling would overrun. Parallel links between two members are all kept, which
    // lets GetPath choose the nearest.
    map->nodes[i].links = SceneArray<zSearchMapLink>(map->nodes[i].linkCount);
    map->nodes[i].linkCount = 0;
  }
  ForEachNavLink([&](zNavLink* link) {
    int a, b;
    if (!between(link, a, b)) return;
    zSearchMapNode& na = map->nodes[a];
    na.links[na.linkCount++] = zSearchMapLink{map->nodes + b, link};
    if (!link->IsBothWay()) return;
    zSearchMapNode& nb = map->nodes[b];
    nb.links[nb.linkCount++] = zSearchMapLink{map->nodes + a, link};
  });

  // Edges two members share become link edges where a navigation link
  // between the two crosses them; the nearest link by midpoint is the one.
  for (int j = 0; j < members; ++j) {
    const zWallNet* nj = group->GetWallNet(j);
    for (int k = 0; k < members && nj; ++k) {
      const zWallNet* nk = group->GetWallNet(k);
      // Each pair is visited in both orders. Setting the flags twice does no harm, and the edge
      // vertices are stored only in the visit where j holds the link's start.
      if (k == j || !nk) continue;
      for (int ej = 0; ej < nj->GetNumberOfEdges(); ++ej) {
        const zWallNetEdge* edgeJ = nj->GetEdge(ej);
        const xVec3 a = nj->GetVertex(edgeJ->srcVertex), b = nj->GetVertex(edgeJ->dstVertex);
        for (int ek = 0; ek < nk->GetNumberOfEdges(); ++ek) {
          const zWallNetEdge* edgeK = nk->GetEdge(ek);
          const xVec3 c = nk->GetVertex(edgeK->srcVertex), d = nk->GetVertex(edgeK->dstVertex);
          // The two nets may store the shared edge in opposite directions, so both orders of its
          // ends are compared.
          const bool same = (Same(a, c) && Same(b, d)) || (Same(a, d) && Same(b, c));
          if (!same) continue;
          const xVec3 mid = (a + b) * 0.5f;
          zNavLink* nearest = nullptr;
          float best = 0.0f;
          ForEachNavLink([&](zNavLink* link) {
            const int s = MemberOf(group, link->start), e = MemberOf(group, link->end);
            if (!((s == j && e == k) || (s == k && e == j))) return;
            const float d2 = MapDist2(zNavLinkMidpoint(link), mid);
            if (!nearest || d2 < best) {
              nearest = link;
              best = d2;
            }
          });
          // A shared edge with no navigation link between the two nets keeps its flags.
          if (!nearest) continue;
          if (MemberOf(group, nearest->start) == j) {
            // The vertices are taken from the net on which the link starts, as pointers into its
            // loaded asset.
            nearest->edgeVertex1 = nj->wallNetAsset->vertices.Get() + edgeJ->srcVertex;
            nearest->edgeVertex2 = nj->wallNetAsset->vertices.Get() + edgeJ->dstVertex;
          }
          // The loaded nets' data changes: both edges stop being walls.
          const_cast<zWallNetEdge*>(edgeJ)->flags = static_cast<u16>(edgeJ->flags | zWallNetEdge::kLinkEdge);
          const_cast<zWallNetEdge*>(edgeK)->flags = static_cast<u16>(edgeK->flags | zWallNetEdge::kLinkEdge);
        }
      }
    }
  }
  map->id = sourceID = group->id;
  map->source = group;
  return item = map;
}
