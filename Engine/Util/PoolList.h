// Doubly linked lists whose nodes come from a fixed pool the owner supplies
// (PoolList) or that lives inside the list object (StaticPoolList). No
// operation allocates. A push on a full list is refused: it answers null and,
// in debug builds, reports.
//
//   Util::PoolList<Job> jobs;
//   jobs.SetPool(nodes, 64);                // nodes: Util::PoolList<Job>::NodeType[64]
//   if (Job* j = jobs.PushBack()) j->id = 7;
//   for (auto it = jobs.Begin(); it != jobs.End(); ) it = (it->done ? jobs.Erase(it) : ++it);
//
//   Util::StaticPoolList<Msg, 32> msgs;     // its own 32 nodes
#pragma once

#include "Platform/Types.h"

namespace Util {

struct NodeHeader {
  NodeHeader* prev;
  NodeHeader* next;
};

class PoolListBase {
 public:
  PoolListBase();
  PoolListBase(const PoolListBase&) = delete;
  PoolListBase& operator=(const PoolListBase&) = delete;

  // Takes over count nodes of itemSize bytes, all free; the list is empty.
  // peakSize keeps its value.
  void SetPool(void* nodes, int count, int itemSize);

  // Links a free node at the back, or in front of before; null when full.
  NodeHeader* PushBackNode();
  NodeHeader* InsertNode(NodeHeader* before);
  // Unlinks node, gives it back and answers the node after it. The sentinel
  // is never erased.
  NodeHeader* EraseNode(NodeHeader* node);
  void PopFront();
  // Gives every node back at once.
  void Clear();

  bool Full() const { return freeList == nullptr && fresh == poolSize; }
  bool Empty() const { return size == 0; }
  int Size() const { return size; }
  int PoolSize() const { return poolSize; }
  int PeakSize() const { return peakSize; }
  NodeHeader* BeginNode() { return tail.next; }
  NodeHeader* EndNode() { return &tail; }
  const NodeHeader* BeginNode() const { return tail.next; }
  const NodeHeader* EndNode() const { return &tail; }

  s32 size;
  s32 itemSize;
  NodeHeader tail;          // sentinel: next is the first node, prev the last
  NodeHeader* freeList;     // nodes given back, through next, null-terminated
  NodeHeader* poolHead;
  s32 poolSize;
  s32 peakSize;
  s32 fresh;                // nodes from this index on were never taken (free)

 private:
  NodeHeader* TakeFreeNode();
};

template <class T>
class PoolList : public PoolListBase {
 public:
  struct NodeType {
    NodeHeader header;
    T value;
  };

  class Iterator {
   public:
    Iterator() = default;
    explicit Iterator(NodeHeader* n) : node(n) {}
    T& operator*() const { return reinterpret_cast<NodeType*>(node)->value; }
    T* operator->() const { return &reinterpret_cast<NodeType*>(node)->value; }
    Iterator& operator++() {
      node = node->next;
      return *this;
    }
    Iterator& operator--() {
      node = node->prev;
      return *this;
    }
    bool operator==(const Iterator& o) const { return node == o.node; }
    bool operator!=(const Iterator& o) const { return node != o.node; }
    NodeType* Node() const { return reinterpret_cast<NodeType*>(node); }

    NodeHeader* node = nullptr;
  };

  void SetPool(NodeType* nodes, int count) { PoolListBase::SetPool(nodes, count, sizeof(NodeType)); }

  // The new last element, for the owner to fill; null when full.
  T* PushBack() { return ValueOf(PushBackNode()); }
  T* PushBack(const T& value) {
    T* v = PushBack();
    if (v) *v = value;
    return v;
  }
  // A new element in front of before; null when full.
  T* Insert(Iterator before) { return ValueOf(InsertNode(before.node)); }
  // Removes the element and answers the one after it.
  Iterator Erase(Iterator it) { return Iterator(EraseNode(it.node)); }

  Iterator Begin() { return Iterator(BeginNode()); }
  Iterator End() { return Iterator(EndNode()); }
  Iterator begin() { return Begin(); }
  Iterator end() { return End(); }
  T& Front() { return *Begin(); }
  T& Back() { return reinterpret_cast<NodeType*>(tail.prev)->value; }

 private:
  static T* ValueOf(NodeHeader* n) { return n ? &reinterpret_cast<NodeType*>(n)->value : nullptr; }
};

// A pool list with its N nodes inside the object.
template <class T, int N>
class StaticPoolList : public PoolList<T> {
 public:
  StaticPoolList() { PoolList<T>::SetPool(buffer, N); }

  typename PoolList<T>::NodeType buffer[N];
};

}  // namespace Util
