#include "Engine/Util/PoolList.h"

#include "Engine/Util/DebugReport.h"

namespace Util {

PoolListBase::PoolListBase()
    : size(0),
      itemSize(0),
      tail{&tail, &tail},
      freeList(nullptr),
      poolHead(nullptr),
      poolSize(0),
      peakSize(0),
      fresh(0) {}

// The nodes are not linked here: a large pool would be written (and its
// pages taken) whole at set-up. The free nodes are those given back, in
// freeList, then the ones never taken in index order from `fresh`: the
// order in which a list linked whole at set-up would hand them out.
void PoolListBase::SetPool(void* nodes, int count, int nodeSize) {
  size = 0;
  itemSize = nodeSize;
  tail.prev = tail.next = &tail;
  poolHead = count > 0 ? static_cast<NodeHeader*>(nodes) : nullptr;
  freeList = nullptr;
  poolSize = count > 0 ? count : 0;
  fresh = 0;
}

NodeHeader* PoolListBase::TakeFreeNode() {
  NodeHeader* n = freeList;
  if (!n && fresh < poolSize) {
    n = reinterpret_cast<NodeHeader*>(reinterpret_cast<char*>(poolHead) + static_cast<size_t>(fresh) * itemSize);
    n->next = nullptr;
    ++fresh;
  }
  if (!n) {
    DebugReport("PoolList: push refused, all %d nodes in use\n", poolSize);
    return nullptr;
  }
  freeList = n->next;
  ++size;
  if (size > peakSize) peakSize = size;
  return n;
}

NodeHeader* PoolListBase::PushBackNode() { return InsertNode(&tail); }

NodeHeader* PoolListBase::InsertNode(NodeHeader* before) {
  if (!before) return nullptr;
  NodeHeader* n = TakeFreeNode();
  if (!n) return nullptr;
  n->next = before;
  n->prev = before->prev;
  before->prev->next = n;
  before->prev = n;
  return n;
}

NodeHeader* PoolListBase::EraseNode(NodeHeader* node) {
  if (!node || node == &tail || size == 0) return &tail;
  NodeHeader* following = node->next;
  node->prev->next = following;
  following->prev = node->prev;
  node->next = freeList;
  node->prev = nullptr;
  freeList = node;
  --size;
  return following;
}

void PoolListBase::PopFront() { EraseNode(tail.next); }

void PoolListBase::Clear() {
  if (size == 0) return;
  tail.prev->next = freeList;
  freeList = tail.next;
  tail.prev = tail.next = &tail;
  size = 0;
}

}  // namespace Util
