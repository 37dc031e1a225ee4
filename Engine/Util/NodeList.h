// Intrusive lists without storage of their own: the caller's nodes start with
// a NodeHeader (Engine/Util/PoolList.h).
//
//   struct Hook : Util::NodeHeader { int order; };
//   Util::NodeList<Hook> hooks;
//   hooks.PushBack(&hook);
//   for (Hook* h = hooks.First(); h; h = hooks.Next(h)) ...
//   hooks.Unlink(&hook);
#pragma once

#include "Engine/Util/PoolList.h"

namespace Util {

class NodeListBase {
 public:
  NodeListBase() : tail{&tail, &tail} {}
  NodeListBase(const NodeListBase&) = delete;
  NodeListBase& operator=(const NodeListBase&) = delete;

  // Links node between the last node and the sentinel.
  void PushBack(NodeHeader* node) {
    node->next = &tail;
    node->prev = tail.prev;
    tail.prev->next = node;
    tail.prev = node;
  }
  // Joins the node's neighbours; the node's own links are left as they were.
  static void Unlink(NodeHeader* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
  }
  bool Empty() const { return tail.prev == &tail; }

  NodeHeader* BeginNode() { return tail.next; }
  NodeHeader* EndNode() { return &tail; }

  NodeHeader tail;
};

template <class T>
class NodeList : public NodeListBase {
 public:
  void PushBack(T* node) { NodeListBase::PushBack(node); }
  void Unlink(T* node) { NodeListBase::Unlink(node); }
  // The first node, the one after node; null at the end.
  T* First() { return Empty() ? nullptr : static_cast<T*>(tail.next); }
  T* Next(T* node) { return node->next == &tail ? nullptr : static_cast<T*>(node->next); }
};

class VoidList : public NodeListBase {
 public:
  class Iterator {
   public:
    explicit Iterator(NodeHeader* n) : node(n) {}
    NodeHeader* operator*() const { return node; }
    Iterator& operator++() {
      node = node->next;
      return *this;
    }
    bool operator==(const Iterator& o) const { return node == o.node; }
    bool operator!=(const Iterator& o) const { return node != o.node; }

    NodeHeader* node;
  };

  VoidList() = default;
  Iterator Begin() { return Iterator(tail.next); }
  Iterator End() { return Iterator(&tail); }
  // Unlinks the node and answers the one after it.
  Iterator Erase(Iterator it) {
    if (it.node == &tail) return it;
    NodeHeader* following = it.node->next;
    Unlink(it.node);
    return Iterator(following);
  }
};

}  // namespace Util
