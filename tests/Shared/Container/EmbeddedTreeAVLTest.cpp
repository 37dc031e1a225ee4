#include "Shared/Container/EmbeddedTreeAVL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

struct Item {
  u32 key;
  int id;
  EmbeddedTreeNode node;
};

struct ItemCmp {
  int operator()(const Item* a, const Item* b) const { return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0); }
};

using Tree = EmbeddedTreeAVL<Item, ItemCmp, offsetof(Item, node)>;

// Elements live on the heap: the tree keeps their addresses in 32-bit words.
class Items {
 public:
  explicit Items(int n) : items(new Item[n]) {
    for (int i = 0; i < n; ++i) items[i] = Item{static_cast<u32>(i), i, {}};
  }
  Item* operator[](int i) { return &items[i]; }

 private:
  std::unique_ptr<Item[]> items;
};

// Checks order and balance; answers the subtree height.
int CheckSubtree(const Item* e, const Item* lo, const Item* hi, u32& count) {
  if (!e) return 0;
  ++count;
  if (lo) {
    EXPECT_LT(lo->key, e->key);
  }
  if (hi) {
    EXPECT_GT(hi->key, e->key);
  }
  int hl = CheckSubtree(Tree::Left(e), lo, e, count);
  int hr = CheckSubtree(Tree::Right(e), e, hi, count);
  int bal = Tree::NodeOf(e)->GetBalance();
  EXPECT_EQ(bal, hr - hl) << "key " << e->key;
  EXPECT_LE(std::abs(hr - hl), 1) << "key " << e->key;
  return 1 + std::max(hl, hr);
}

std::vector<u32> InOrder(const Tree& t) {
  std::vector<u32> keys;
  Tree::Iterator it;
  for (t.Begin(it); *it; ++it) keys.push_back((*it)->key);
  return keys;
}

void ExpectValid(const Tree& t, const std::set<u32>& model) {
  u32 count = 0;
  CheckSubtree(t.Root(), nullptr, nullptr, count);
  EXPECT_EQ(count, t.Size());
  EXPECT_EQ(t.Size(), model.size());
  EXPECT_EQ(InOrder(t), std::vector<u32>(model.begin(), model.end()));
}

TEST(EmbeddedTreeAVL, AscendingInsertsGiveAPerfectTree) {
  Items items(8);
  Tree t;
  for (int k = 1; k <= 7; ++k) t.Insert(items[k]);
  ASSERT_EQ(t.Root(), items[4]);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(Tree::NodeOf(items[k])->GetBalance(), 0) << k;
  EXPECT_EQ(Tree::Left(items[4]), items[2]);
  EXPECT_EQ(Tree::Right(items[4]), items[6]);
  ExpectValid(t, {1, 2, 3, 4, 5, 6, 7});
}

TEST(EmbeddedTreeAVL, EqualKeyTakesTheOldElementsPlace) {
  Items items(8);
  Tree t;
  for (int k = 1; k <= 7; ++k) t.Insert(items[k]);
  Item twin{2, 99, {}};
  Item* heapTwin = new Item(twin);
  t.Insert(heapTwin);
  EXPECT_EQ(t.Size(), 7u);
  EXPECT_EQ(Tree::Left(items[4]), heapTwin);
  EXPECT_EQ(Tree::Left(heapTwin), items[1]);
  EXPECT_EQ(Tree::Right(heapTwin), items[3]);
  EXPECT_EQ(t.Find(items[2]), heapTwin);
  Tree::Iterator it;
  t.Begin(it);
  ++it;
  EXPECT_EQ(*it, heapTwin);
  // Inserting an element that is already in the tree leaves it as it was.
  t.Insert(items[5]);
  EXPECT_EQ(t.Size(), 7u);
  ExpectValid(t, {1, 2, 3, 4, 5, 6, 7});
  delete heapTwin;
}

TEST(EmbeddedTreeAVL, DeletingTheRootPromotesItsPredecessor) {
  Items items(4);
  Tree t;
  t.Insert(items[2]);
  t.Insert(items[1]);
  t.Insert(items[3]);
  t.Delete(items[2]);
  EXPECT_EQ(t.Root(), items[1]);
  EXPECT_EQ(Tree::Right(items[1]), items[3]);
  ExpectValid(t, {1, 3});
  t.Delete(items[2]);  // not in the tree: nothing changes
  ExpectValid(t, {1, 3});
}

TEST(EmbeddedTreeAVL, RotationOverABalancedSiblingKeepsTheHeight) {
  Items items(6);
  Tree t;
  for (int k : {2, 1, 4, 3, 5}) t.Insert(items[k]);
  ASSERT_EQ(t.Root(), items[2]);
  ASSERT_EQ(Tree::NodeOf(items[4])->GetBalance(), 0);
  t.Delete(items[1]);
  EXPECT_EQ(t.Root(), items[4]);
  EXPECT_EQ(Tree::NodeOf(items[4])->GetBalance(), -1);
  EXPECT_EQ(Tree::NodeOf(items[2])->GetBalance(), 1);
  EXPECT_EQ(Tree::Right(items[2]), items[3]);
  ExpectValid(t, {2, 3, 4, 5});
}

TEST(EmbeddedTreeAVL, EmptyTreeIteratesNothing) {
  Tree t;
  Tree::Iterator it;
  t.Begin(it);
  EXPECT_EQ(*it, nullptr);
  ++it;
  EXPECT_EQ(*it, nullptr);
  EXPECT_EQ(t.Find(nullptr), nullptr);
}

TEST(EmbeddedTreeAVL, RandomInsertsAndDeletesMatchStdSet) {
  constexpr int kKeys = 400;
  Items items(kKeys);
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> key(0, kKeys - 1);
  for (int round = 0; round < 3; ++round) {
    Tree t;
    std::set<u32> model;
    for (int step = 0; step < 1500; ++step) {
      int k = key(rng);
      // Grow early, shrink late, so both directions reach deep trees.
      bool insert = (rng() % 100) < (step < 900 ? 70u : 30u);
      if (insert) {
        t.Insert(items[k]);
        model.insert(static_cast<u32>(k));
      } else {
        t.Delete(items[k]);
        model.erase(static_cast<u32>(k));
      }
      ASSERT_NO_FATAL_FAILURE(ExpectValid(t, model)) << "step " << step;
      if (::testing::Test::HasFailure()) return;
    }
    for (u32 k : model) EXPECT_EQ(t.Find(items[static_cast<int>(k)]), items[static_cast<int>(k)]);
  }
}

}  // namespace

// The links live in the elements, where damaged data can reach them: a tree
// whose links loop back (or chain deeper than a sound tree can be) is
// refused by every operation, which leaves it as it was, instead of looping
// or recursing for ever.
TEST(EmbeddedTreeAVL, ATreeThatLoopsIsRefusedAndLeftAsItWas) {
  Items items(8);
  for (int i = 2; i < 8; ++i) {
    Tree t;
    for (int k = 2; k < 8; ++k) t.Insert(items[k]);
    // The smallest element's left link goes back to the root.
    Item* least = items[2];
    Tree::NodeOf(least)->SetLeft(t.Root());
    const u32 size = t.Size();
    SCOPED_TRACE(i);
    Item probe{0, -1, {}};
    EXPECT_EQ(t.Find(&probe), nullptr);
    EXPECT_FALSE(t.Insert(items[0]));
    EXPECT_FALSE(t.Delete(items[1]));
    EXPECT_EQ(t.Size(), size);
    EXPECT_EQ(Tree::Left(least), t.Root()) << "the loop is left as it was";
    EXPECT_EQ(t.Find(items[i]), items[i]) << "what lies off the loop is still found";
  }
  // A chain of kMaxDepth + 1 elements, each the left child of the one
  // before, is deeper than any sound tree.
  Items chain(Tree::kMaxDepth + 2);
  Tree t;
  t.Insert(chain[Tree::kMaxDepth + 1]);
  for (int k = Tree::kMaxDepth; k >= 1; --k) {
    Tree::NodeOf(chain[k])->Init();
    Tree::NodeOf(chain[k + 1])->SetLeft(chain[k]);
  }
  EXPECT_FALSE(t.Insert(chain[0]));
  EXPECT_EQ(Tree::Left(chain[1]), nullptr);
  EXPECT_EQ(t.Find(chain[0]), nullptr);
  Tree sound;
  EXPECT_TRUE(sound.Insert(chain[0]));
  EXPECT_TRUE(sound.Delete(chain[0]));
}
