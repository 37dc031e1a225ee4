// An intrusive doubly linked list whose header doubles as its two sentinel
// nodes: {head, tail} is the head sentinel and {tail, tailPrev} the tail
// sentinel, so the last node's next is null and the first node's prev is the
// head sentinel. Each element starts with its next and prev pointers.
//
//   struct Entry : Util::DLListNode { ... };
//   Util::DLList<Entry> list;
//   list.AddHead(&a);
//   list.Insert(&b, &a);                   // after a; null: at the head
//   for (Entry* e = list.First(); e; e = list.Next(e)) ...
//   list.Remove(&a);                       // keeps hint valid
#pragma once

#include <cstddef>

namespace Util {

struct DLListNode {
  DLListNode* next;
  DLListNode* prev;
};

template <class T>
class DLList {
 public:
  DLList() { Reset(); }
  DLList(const DLList&) = delete;
  DLList& operator=(const DLList&) = delete;

  void AddHead(T* node) { Insert(node, nullptr); }

  // Links node after `after`, or first when after is null.
  void Insert(T* node, T* after) {
    DLListNode* n = node;
    DLListNode* a = after ? static_cast<DLListNode*>(after) : HeadNode();
    n->next = a->next;
    n->prev = a;
    a->next->prev = n;
    a->next = n;
  }

  // Unlinks node; a hint on it moves to its predecessor (null when the node
  // was the first).
  void Remove(T* node) {
    DLListNode* n = node;
    if (hint == node) hint = n->prev == HeadNode() ? nullptr : static_cast<T*>(n->prev);
    n->prev->next = n->next;
    n->next->prev = n->prev;
  }

  bool IsEmpty() const { return head->next == nullptr; }

  T* First() const { return IsEmpty() ? nullptr : static_cast<T*>(head); }
  T* Last() const { return IsEmpty() ? nullptr : static_cast<T*>(tailPrev); }
  T* Next(T* node) const {
    DLListNode* n = static_cast<DLListNode*>(node)->next;
    return n->next ? static_cast<T*>(n) : nullptr;
  }
  T* Prev(T* node) const {
    DLListNode* p = static_cast<DLListNode*>(node)->prev;
    return p == HeadNode() ? nullptr : static_cast<T*>(p);
  }

  DLListNode* head;      // first node, or the tail sentinel when empty
  DLListNode* tail;      // always null
  DLListNode* tailPrev;  // last node, or the head sentinel when empty
  T* hint = nullptr;     // a cursor of the owner's

 private:
  DLListNode* HeadNode() const { return reinterpret_cast<DLListNode*>(const_cast<DLListNode**>(&head)); }
  DLListNode* TailNode() const { return reinterpret_cast<DLListNode*>(const_cast<DLListNode**>(&tail)); }
  void Reset() {
    head = TailNode();
    tail = nullptr;
    tailPrev = HeadNode();
  }
};

}  // namespace Util
