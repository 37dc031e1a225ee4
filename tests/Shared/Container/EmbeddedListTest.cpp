/*
 * Checks a list whose links live inside its elements, reached by the offset of node within Table.
 * The tests compare the order that iteration gives and also read the raw links, down to a head
 * that points at itself once the list is empty.
 */
#include "Shared/Container/EmbeddedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Table {
  int id;
  EmbeddedListNode node;
};
using List = EmbeddedList<Table, offsetof(Table, node)>;

std::vector<int> Ids(const List& l) {
  std::vector<int> ids;
  for (Table* t : l) ids.push_back(t->id);
  return ids;
}

TEST(EmbeddedList, RemovingTheMiddleJoinsItsNeighbours) {
  Table a{1, {}}, b{2, {}}, c{3, {}};
  List l;
  EXPECT_TRUE(l.Empty());
  l.PushBack(&a);
  l.PushBack(&b);
  l.PushBack(&c);
  l.Remove(&b);
  EXPECT_EQ(l.Size(), 2u);
  EXPECT_EQ(a.node.next, &c.node);
  EXPECT_EQ(c.node.prev, &a.node);
  EXPECT_EQ(Ids(l), (std::vector<int>{1, 3}));
}

TEST(EmbeddedList, PushFrontAndIteration) {
  Table a{1, {}}, b{2, {}}, c{3, {}};
  List l;
  l.PushFront(&b);
  l.PushFront(&a);
  l.PushBack(&c);
  EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 3}));
  List::Iterator it;
  l.Begin(it);
  EXPECT_EQ(*it, &a);
  ++it;
  ++it;
  // Three steps from a pass b and c and come back to the head.
  ++it;
  EXPECT_EQ(*it, nullptr);  // the sentinel
  l.Remove(&a);
  l.Remove(&c);
  l.Remove(&b);
  EXPECT_TRUE(l.Empty());
  EXPECT_EQ(l.head.next, &l.head);
  EXPECT_EQ(l.head.prev, &l.head);
}

}  // namespace
