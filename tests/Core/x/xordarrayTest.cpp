/*
 * Tests an ordered array of pointers: sorted insertion, lookup by key, appending and sorting. The
 * array refers to items that the test owns, so these must stay in place while it is used. The
 * fixture restarts the memory manager around each test, because the arrays take their storage from
 * it.
 */
#include "Core/x/xordarray.h"

#include "Core/x/xMemMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Item {
  int key;
  int id;
};

// Only the keys are compared, so the ids show where equal items ended up. Subtraction suits the
// small keys used here; keys far apart could overflow an int.
int CompareItems(void* a, void* b) { return static_cast<Item*>(a)->key - static_cast<Item*>(b)->key; }
int TestKey(const void* key, void* element) { return *static_cast<const int*>(key) - static_cast<Item*>(element)->key; }

class OrderedArrayTest : public testing::Test {
 protected:
  void SetUp() override {
    xMemExit();
    xMemInit();
  }
  void TearDown() override { xMemExit(); }
  std::vector<int> Ids(const st_XORDEREDARRAY& a) {
    std::vector<int> out;
    for (int i = 0; i < a.cnt; ++i) out.push_back(static_cast<Item*>(a.list[i])->id);
    return out;
  }
};

TEST_F(OrderedArrayTest, InsertKeepsOrderAndPutsEqualsAfter) {
  st_XORDEREDARRAY a;
  XOrdInit(&a, 5, eMemMgrTag_Scene, 0);
  EXPECT_EQ(a.max, 5);
  EXPECT_TRUE(memWatermark->IsOwned(a.list));
  Item items[6] = {{5, 0}, {1, 1}, {5, 2}, {3, 3}, {1, 4}, {0, 5}};
  for (Item& it : items) XOrdInsert(&a, &it, CompareItems);
  EXPECT_EQ(a.cnt, 5);  // the sixth is ignored: full
  EXPECT_EQ(Ids(a), (std::vector<int>{1, 4, 3, 0, 2}));
  int key = 3;
  EXPECT_EQ(XOrdLookup(&a, &key, TestKey), 2);
  key = 4;
  EXPECT_EQ(XOrdLookup(&a, &key, TestKey), -1);
  // Two items have key 1, at indexes 0 and 1, and the lookup may land on either.
  key = 1;
  const int found = XOrdLookup(&a, &key, TestKey);
  EXPECT_TRUE(found == 0 || found == 1);
  XOrdAppend(&a, &items[5]);  // full: ignored
  EXPECT_EQ(a.cnt, 5);
  XOrdDone(&a, 0);
  EXPECT_EQ(a.list, nullptr);
  EXPECT_EQ(a.max, 0);
}

TEST_F(OrderedArrayTest, ShellSortOrdersAnyCount) {
  for (int n : {0, 1, 2, 3, 4, 5, 13, 14, 40, 41, 100}) {
    st_XORDEREDARRAY a;
    XOrdInit(&a, n, eMemMgrTag_Scene, 1);
    EXPECT_FALSE(memWatermark->IsOwned(a.list));
    // The vector gets its full size before pointers to its items are taken, since growing it would
    // move them.
    std::vector<Item> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // The keys run from -15 to 15 and repeat from the 32nd item on, so the larger counts also
      // sort equal keys.
      items[i] = {(i * 7919) % 31 - 15, i};
      XOrdAppend(&a, &items[i]);
    }
    XOrdSort(&a, CompareItems);
    ASSERT_EQ(a.cnt, n);
    for (int i = 1; i < n; ++i)
      ASSERT_LE(static_cast<Item*>(a.list[i - 1])->key, static_cast<Item*>(a.list[i])->key) << n;
    std::vector<int> ids = Ids(a);
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(ids[i], i);  // a permutation
    XOrdDone(&a, 1);
  }
  st_XORDEREDARRAY one;
  XOrdInit(&one, 0, eMemMgrTag_Scene, 0);  // below 1 counts as 1
  EXPECT_EQ(one.max, 1);
}

}  // namespace
