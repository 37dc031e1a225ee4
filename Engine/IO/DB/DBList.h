// The intrusive lists that link a table's columns and a database's tables.
//
// Columns and tables are not standard-layout classes, so their link lives in
// a small standard-layout base, and the list runs over that base:
//
//   class Table : public DB::ListLink<Table> { ... };
//   DB::LinkList<Table> tables;
//   for (Table* t : DB::Elements(tables)) ...
#pragma once

#include "Shared/Container/EmbeddedList.h"

#include <cstddef>

namespace DB {

template <class T>
struct ListLink {
  EmbeddedListNode listNode;
};

template <class T>
using LinkList = EmbeddedList<ListLink<T>, offsetof(ListLink<T>, listNode)>;

// Iterates a link list as its elements.
template <class T>
class Elements {
 public:
  class Iterator {
   public:
    explicit Iterator(typename LinkList<T>::Iterator i) : it(i) {}
    T* operator*() const { return static_cast<T*>(*it); }
    Iterator& operator++() {
      ++it;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return it != o.it; }

   private:
    typename LinkList<T>::Iterator it;
  };

  explicit Elements(const LinkList<T>& l) : list(l) {}
  Iterator begin() const { return Iterator(list.Begin()); }
  Iterator end() const { return Iterator(list.End()); }

 private:
  const LinkList<T>& list;
};

}  // namespace DB
