// An intrusive circular doubly linked list with a sentinel head and a count.
// The element carries its links in an EmbeddedListNode member at byte
// position Offset; the list never allocates.
//
//   struct Table { EmbeddedListNode node; ... };
//   EmbeddedList<Table, offsetof(Table, node)> tables;
//   tables.PushBack(t);
//   for (Table* t : tables) ...
//   tables.Remove(t);                      // t must be in this list
#pragma once

#include "Platform/Types.h"

#include <cstddef>

struct EmbeddedListNode {
  EmbeddedListNode* next;
  EmbeddedListNode* prev;
};

template <class T, std::size_t Offset>
class EmbeddedList {
 public:
  class Iterator {
   public:
    Iterator() = default;
    Iterator(const EmbeddedList* l, EmbeddedListNode* n) : list(l), node(n) {}
    // The current element, or null at the sentinel.
    T* operator*() const { return node == &list->head ? nullptr : ElementOf(node); }
    Iterator& operator++() {
      node = node->next;
      return *this;
    }
    bool operator==(const Iterator& o) const { return node == o.node; }
    bool operator!=(const Iterator& o) const { return node != o.node; }

    const EmbeddedList* list = nullptr;
    EmbeddedListNode* node = nullptr;
  };

  constexpr EmbeddedList() : head{&head, &head}, size(0) {}
  EmbeddedList(const EmbeddedList&) = delete;
  EmbeddedList& operator=(const EmbeddedList&) = delete;

  void PushBack(T* element) {
    EmbeddedListNode* n = NodeOf(element);
    n->next = &head;
    n->prev = head.prev;
    head.prev->next = n;
    head.prev = n;
    ++size;
  }
  void PushFront(T* element) {
    EmbeddedListNode* n = NodeOf(element);
    n->prev = &head;
    n->next = head.next;
    head.next->prev = n;
    head.next = n;
    ++size;
  }
  // Joins the element's neighbours; its own links are left as they were.
  void Remove(T* element) {
    EmbeddedListNode* n = NodeOf(element);
    n->prev->next = n->next;
    n->next->prev = n->prev;
    --size;
  }

  void Begin(Iterator& it) const { it = Begin(); }
  Iterator Begin() const { return Iterator(this, head.next); }
  Iterator End() const { return Iterator(this, const_cast<EmbeddedListNode*>(&head)); }
  Iterator begin() const { return Begin(); }
  Iterator end() const { return End(); }
  u32 Size() const { return size; }
  bool Empty() const { return size == 0; }

  static EmbeddedListNode* NodeOf(T* e) {
    return reinterpret_cast<EmbeddedListNode*>(reinterpret_cast<char*>(e) + Offset);
  }
  static T* ElementOf(EmbeddedListNode* n) { return reinterpret_cast<T*>(reinterpret_cast<char*>(n) - Offset); }

  EmbeddedListNode head;
  u32 size;
};
