/*
 * Tests containers with fixed or block-wise storage: lists, arrays and allocators over a caller's
 * pool, variants that keep their storage inside the object or on the thread stack, an array that
 * grows by heap blocks, intrusive lists and a bit set. Several cases fill a container to its
 * limit, check that the next request is refused, then give something back and check which storage
 * is reused. Node addresses and public fields are read beside the normal interface, because reuse
 * order and block counts are part of the tested behaviour. The thread-stack cases need the stack
 * that their fixture creates first.
 */
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Util/BitSet.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Engine/Util/DLList.h"
#include "Engine/Util/NodeList.h"
#include "Engine/Util/PoolAllocator.h"
#include "Engine/Util/PoolArray.h"
#include "Engine/Util/PoolList.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string gReported;
// The sink receives text and no context argument, so the text is gathered in a global that a test
// clears before use.
void Capture(const char* text) { gReported += text; }

using namespace Util;

template <class L>
std::vector<int> Values(L& l) {
  std::vector<int> v;
  for (auto it = l.Begin(); it != l.End(); ++it) v.push_back(*it);
  return v;
}

// nodes is declared before list and so destroyed after it: the pool outlives the list that points
// into it.
class PoolListOf64 : public ::testing::Test {
 protected:
  void SetUp() override { list.SetPool(nodes.get(), 64); }
  std::unique_ptr<PoolList<int>::NodeType[]> nodes{new PoolList<int>::NodeType[64]};
  PoolList<int> list;
};

TEST_F(PoolListOf64, AcceptsExactlyItsPoolAndRefusesMore) {
  for (int i = 0; i < 64; ++i) ASSERT_NE(list.PushBack(i), nullptr) << i;
  EXPECT_TRUE(list.Full());
  EXPECT_EQ(list.Size(), 64);
  EXPECT_EQ(list.PushBack(64), nullptr);
  // Insert takes its node from the same pool as PushBack, so a full list refuses it at any
  // position.
  EXPECT_EQ(list.Insert(list.Begin()), nullptr);
  EXPECT_EQ(list.Size(), 64);
  EXPECT_EQ(list.Back(), 63);

  // Erase one; the next push reuses that node.
  auto it = list.Begin();
  ++it;
  // The node is noted before the erase, so the test can show that the next push stores its value
  // in this very node.
  PoolList<int>::NodeType* freed = it.Node();
  auto after = list.Erase(it);
  EXPECT_EQ(*after, 2);
  EXPECT_FALSE(list.Full());
  int* v = list.PushBack(100);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v, &freed->value);
  EXPECT_EQ(list.Back(), 100);
  EXPECT_TRUE(list.Full());
}

TEST_F(PoolListOf64, ClearReturnsEveryNodeAndPeakSurvives) {
  list.Clear();  // empty: nothing changes
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.BeginNode(), list.EndNode());
  for (int i = 0; i < 64; ++i) list.PushBack(i);
  list.Clear();
  EXPECT_EQ(list.Size(), 0);
  // The peak is a high-water mark: neither Clear nor the later SetPool lowers it.
  EXPECT_EQ(list.PeakSize(), 64);
  // All 64 pushes have to succeed again; a node lost by Clear would make the last one fail.
  for (int i = 0; i < 64; ++i) ASSERT_NE(list.PushBack(i), nullptr) << i;
  EXPECT_TRUE(list.Full());
  list.SetPool(nodes.get(), 64);
  EXPECT_EQ(list.PeakSize(), 64);
  EXPECT_TRUE(list.Empty());
}

TEST_F(PoolListOf64, InsertPopFrontAndEraseKeepOrder) {
  list.PushBack(1);
  list.PushBack(3);
  // Insert places the new element before the given position and returns a pointer to its value.
  // From 1, 3 an insert at the 3 gives 1, 2, 3, and one at Begin then puts 0 in front.
  auto it = list.Begin();
  ++it;
  *list.Insert(it) = 2;
  *list.Insert(list.Begin()) = 0;
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
  list.PopFront();
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Erase(list.End()), list.End());  // the sentinel is never erased
  EXPECT_EQ(list.Size(), 3);
  list.PopFront();
  list.PopFront();
  list.PopFront();
  list.PopFront();  // empty: nothing happens
  EXPECT_TRUE(list.Empty());
  // Four elements were in the list at once after the two inserts; the pops do not bring the peak
  // down.
  EXPECT_EQ(list.PeakSize(), 4);
}

TEST_F(PoolListOf64, NodesComeInIndexOrderAfterThoseGivenBackAndUntakenOnesStayUnwritten) {
  // Set-up writes no node: a node is first written when taken.
  std::memset(static_cast<void*>(nodes.get()), 0xA5, sizeof(PoolList<int>::NodeType) * 64);
  // Setting the pool again after the fill means that a write to a node during set-up would show as
  // a changed byte.
  list.SetPool(nodes.get(), 64);
  // Turns a value pointer back into a node index: subtracting the offset of value gives the start
  // of the node, and subtracting the array's start gives its index. A pointer to the value in
  // nodes[2] gives 2.
  auto node = [&](int* v) { return static_cast<int>(reinterpret_cast<PoolList<int>::NodeType*>(
                                                        reinterpret_cast<char*>(v) - offsetof(PoolList<int>::NodeType, value)) -
                                                    nodes.get()); };
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) order.push_back(node(list.PushBack(i)));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  const unsigned char* untaken = reinterpret_cast<const unsigned char*>(&nodes[4]);
  // Nodes 4 to 63 have not been taken, so every byte of those 60 nodes must still be 0xA5.
  EXPECT_EQ(std::count(untaken, untaken + sizeof(PoolList<int>::NodeType) * 60, 0xA5),
            static_cast<std::ptrdiff_t>(sizeof(PoolList<int>::NodeType) * 60));

  // Given back: node 1, then nodes 0, 2 and 3 at once; they are taken again
  // last given back first, before the nodes never taken.
  auto second = list.Begin();
  ++second;
  list.Erase(second);
  order.clear();
  order.push_back(node(list.PushBack(9)));
  EXPECT_EQ(order, (std::vector<int>{1}));
  list.Erase(list.Begin());  // node 0
  list.Clear();               // nodes 2, 3, 1 in list order
  order.clear();
  for (int i = 0; i < 6; ++i) order.push_back(node(list.PushBack(i)));
  // Clear puts the chain 2, 3, 1 ahead of node 0, which was already free. The first four pushes
  // use up that chain and then node 0, and the last two take the fresh nodes 4 and 5.
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 0, 4, 5}));
  EXPECT_EQ(list.Size(), 6);
  EXPECT_FALSE(list.Full());
}

TEST(StaticPoolList, HoldsItsOwnNodes) {
  struct Msg {
    char text[80];
    int n;
  };
  // The 32 nodes are part of the object, so no SetPool call is needed before the first push.
  auto* msgs = new StaticPoolList<Msg, 32>;
  for (int i = 0; i < 32; ++i) ASSERT_NE(msgs->PushBack(), nullptr);
  EXPECT_TRUE(msgs->Full());
  EXPECT_EQ(msgs->PushBack(), nullptr);
  EXPECT_EQ(msgs->PoolSize(), 32);
  // itemSize is the size of a whole node, links included, not the size of Msg.
  EXPECT_EQ(msgs->itemSize, static_cast<int>(sizeof(PoolList<Msg>::NodeType)));
  delete msgs;
}

TEST(PoolArray, RemoveMovesTheLastElementIntoPlace) {
  int a = 1, b = 2, c = 3;
  void* buffer[4];
  PoolArray<void*> arr;
  arr.SetPool(buffer, 4);
  arr.PushBack(&a);
  arr.PushBack(&b);
  arr.PushBack(&c);
  void* out = nullptr;
  // The hole is filled by the last element, with no shifting: removing index 0 from a, b, c leaves
  // c, b. Code that removes while looping by index must therefore look at the same index again.
  EXPECT_TRUE(arr.Remove(0, &out));
  EXPECT_EQ(out, &a);
  ASSERT_EQ(arr.Size(), 2);
  EXPECT_EQ(arr[0], &c);
  EXPECT_EQ(arr[1], &b);
  EXPECT_EQ(arr.Back(), &b);

  EXPECT_FALSE(arr.Remove(5, &out));  // outside the used elements
  // A refused Remove still writes its output, so null replaces the pointer left there by the
  // earlier call.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(arr.Size(), 2);

  PoolArray<void*> empty;
  empty.SetPool(buffer, 4);
  out = &a;
  EXPECT_FALSE(empty.Remove(0, &out));
  EXPECT_EQ(out, nullptr);
}

TEST(PoolArray, PushOnAFullArrayIsRefused) {
  int buffer[3] = {0, 0, 0};
  int guard[1] = {-7};
  PoolArray<int> arr;
  arr.SetPool(buffer, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(arr.PushBack(i));
  EXPECT_TRUE(arr.Full());
  gReported.clear();
  Platform::SetReportSink(Capture);
  EXPECT_FALSE(arr.PushBack(4));
  Platform::SetReportSink(nullptr);
#ifndef NDEBUG
  // The report is expected just in builds without NDEBUG, while the refusal itself is checked in
  // both.
  EXPECT_NE(gReported.find("push refused"), std::string::npos) << gReported;
#endif
  EXPECT_EQ(arr.Size(), 3);
  EXPECT_EQ(guard[0], -7);
  int sum = 0;
  for (int v : arr) sum += v;
  EXPECT_EQ(sum, 6);
}

// Gives each test its own 64 KB thread stack. A stack container has to be built after SetUp and be
// gone before TearDown, which holds for locals of the test body.
class StackPools : public ::testing::Test {
 protected:
  void SetUp() override { Memory::CreateThreadStack(64 * 1024); }
  void TearDown() override { Memory::DestroyThreadStack(); }
  int Used() { return Memory::GetThreadStackAllocator()->Size(); }
};

TEST_F(StackPools, StackPoolArrayReleasesInReverseOrder) {
  const int before = Used();
  {
    StackPoolArray<u32> a(5);  // 20 bytes, rounded to 32
    EXPECT_EQ(a.Capacity(), 5);
    EXPECT_EQ(Used(), before + 32);
    {
      StackPoolArray<u64> b(2);
      // Two u64 values take 16 bytes, already a multiple of 16, so usage rises from 32 to 48.
      EXPECT_EQ(Used(), before + 48);
      // Pushing into a while b lies above it is fine, because the five slots of a were reserved
      // when it was built.
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(a.PushBack(static_cast<u32>(i)));
      EXPECT_FALSE(a.PushBack(9));
    }
    EXPECT_EQ(Used(), before + 32);
  }
  EXPECT_EQ(Used(), before);

  // This asks for 1048576 bytes from a stack of 65536. The failed request takes nothing, so usage
  // stays the same.
  StackPoolArray<u8> tooBig(1 << 20);  // no room: capacity 0, every push refused
  EXPECT_EQ(tooBig.Capacity(), 0);
  EXPECT_FALSE(tooBig.PushBack(1));
  EXPECT_EQ(Used(), before);
}

TEST_F(StackPools, StackPoolAllocatorHandsOutItsBlocks) {
  const int before = Used();
  {
    StackPoolAllocator<u64> pool(3);
    // Three u64 blocks need 24 bytes, rounded up to 32.
    EXPECT_EQ(Used(), before + 32);
    u64* a = pool.Alloc();
    u64* b = pool.Alloc();
    u64* c = pool.Alloc();
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(pool.Alloc(), nullptr);
  }
  EXPECT_EQ(Used(), before);
}

TEST(PoolAllocator, ExhaustsReusesAndRefusesForeignBlocks) {
  struct Node {
    u32 a, b, c;
  };
  std::unique_ptr<Node[]> buffer(new Node[4]);
  PoolAllocator<Node> pool;
  pool.SetPool(buffer.get(), 4);
  EXPECT_TRUE(pool.Empty());
  std::vector<Node*> got;
  for (int i = 0; i < 4; ++i) got.push_back(pool.Alloc());
  EXPECT_EQ(got[0], &buffer[0]);
  EXPECT_EQ(got[3], &buffer[3]);
  EXPECT_EQ(pool.Alloc(), nullptr);
  // size counts the blocks in use, so it doubles as a check that the refused calls to Free change
  // nothing.
  EXPECT_EQ(pool.size, 4);

  Node outside;
  pool.Free(&outside);  // refused
  // A Node is 12 bytes, so this address is inside the buffer but 4 bytes into block 1. A range
  // check alone would accept it; the offset must also be a multiple of the block size.
  pool.Free(reinterpret_cast<Node*>(reinterpret_cast<char*>(got[1]) + 4));  // not a block start
  EXPECT_EQ(pool.size, 4);
  pool.Free(got[2]);
  // A freed block is handed out again at once, and it was the only one free.
  EXPECT_EQ(pool.Alloc(), got[2]);
  EXPECT_EQ(pool.Alloc(), nullptr);

  pool.Reset();
  EXPECT_TRUE(pool.Empty());
  // Reset makes all blocks available without separate frees, and handing out starts again at the
  // first.
  EXPECT_EQ(pool.Alloc(), &buffer[0]);
}

TEST(BlockAllocatorArray, GrowsAndShrinksByWholeBlocks) {
  BlockAllocatorArray<int> arr(Memory::GlobalHeap, eMemMgrTag_Utils, 1024);
  EXPECT_EQ(arr.blockCount, 1);
  EXPECT_EQ(arr.Capacity(), 1024);
  for (int i = 0; i < 1024; ++i) arr.PushBack(i);
  EXPECT_EQ(arr.blockCount, 1);
  // Indexes 0 to 1023 fill the first block, so element 1024 is the first to need a second one.
  arr.PushBack(1024);
  EXPECT_EQ(arr.blockCount, 2);
  EXPECT_EQ(arr[1024], 1024);
  EXPECT_EQ(arr[1023], 1023);
  EXPECT_EQ(arr.Back(), 1024);
  arr.PopBack();
  EXPECT_EQ(arr.Size(), 1024);
  // The second block held one element, and it is released as soon as that element is popped.
  EXPECT_EQ(arr.blockCount, 1);
  EXPECT_EQ(arr.backBlock, arr.blockPool);
  while (arr.Size() > 0) arr.PopBack();
  EXPECT_EQ(arr.blockCount, 1);  // the first block stays
  arr.PopBack();                 // empty: nothing happens
  EXPECT_EQ(arr.Size(), 0);
}

TEST(BlockAllocatorArray, ClearKeepsTheFirstBlockDeleteBlocksFreesAll) {
  BlockAllocatorArray<u64> arr(Memory::GlobalHeap, eMemMgrTag_Utils, 4);
  for (u64 i = 0; i < 10; ++i) arr.PushBack(i * 3);
  // Ten elements in blocks of 4 take three blocks, filled 4, 4 and 2.
  EXPECT_EQ(arr.blockCount, 3);
  u64 expect = 0;
  int n = 0;
  // The iterator tests false past the last element. n is counted because a walk that stopped early
  // would pass every value check.
  for (auto it = arr.CreateIterator(); it; ++it, expect += 3, ++n) EXPECT_EQ(*it, expect);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(arr[9], 27u);

  auto* first = arr.blockPool;
  arr.Clear();
  EXPECT_EQ(arr.Size(), 0);
  EXPECT_EQ(arr.blockCount, 1);
  EXPECT_EQ(arr.blockPool, first);
  EXPECT_EQ(arr.backBlock, first);
  EXPECT_EQ(first->next, nullptr);

  arr.DeleteBlocks();
  EXPECT_EQ(arr.blockCount, 0);
  EXPECT_EQ(arr.blockPool, nullptr);
  EXPECT_EQ(arr.Capacity(), 0);
  arr.PushBack(5);  // takes a new first block
  EXPECT_EQ(arr.blockCount, 1);
  EXPECT_EQ(arr[0], 5u);
}

TEST(BlockAllocatorArray, ElementsAreConstructedAndDestroyed) {
  // Static because a local class cannot use an automatic variable of the function around it.
  static int live = 0;
  struct Counted {
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
  };
  {
    BlockAllocatorArray<Counted> arr(Memory::GlobalHeap, eMemMgrTag_Utils, 2);
    Counted c;
    for (int i = 0; i < 5; ++i) arr.PushBack(c);
    // Five copies in the array plus c itself.
    EXPECT_EQ(live, 6);
    arr.PopBack();
    EXPECT_EQ(live, 5);
    arr.Clear();
    EXPECT_EQ(live, 1);
    // Left in place so that the count can reach 0 after the scope just if the array's destructor
    // destroys it.
    arr.PushBack(c);
  }
  EXPECT_EQ(live, 0);
}

struct Hook : NodeHeader {
  int order;
};

TEST(NodeList, IntrusiveLinks) {
  Hook a, b, c;
  a.order = 1;
  b.order = 2;
  c.order = 3;
  NodeList<Hook> hooks;
  EXPECT_TRUE(hooks.Empty());
  hooks.PushBack(&a);
  hooks.PushBack(&b);
  hooks.PushBack(&c);
  hooks.Unlink(&b);
  std::vector<int> seen;
  // Next gives null after the last element. With b unlinked, the walk must step from a straight to
  // c.
  for (Hook* h = hooks.First(); h; h = hooks.Next(h)) seen.push_back(h->order);
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  hooks.Unlink(&a);
  hooks.Unlink(&c);
  EXPECT_TRUE(hooks.Empty());

  VoidList any;
  any.PushBack(&a);
  any.PushBack(&b);
  // Erase returns the position after the erased element: b here, then End once b has gone too.
  auto it = any.Erase(any.Begin());
  EXPECT_EQ(*it, &b);
  it = any.Erase(it);
  EXPECT_EQ(it, any.End());
  EXPECT_TRUE(any.Empty());
  EXPECT_EQ(any.Erase(any.End()), any.End());
}

struct Entry : DLListNode {
  int id;
};

TEST(DLList, HeaderIsTheTwoSentinels) {
  DLList<Entry> list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.First(), nullptr);
  Entry a, b, c;
  a.id = 1;
  b.id = 2;
  c.id = 3;
  list.AddHead(&b);
  list.AddHead(&a);
  list.Insert(&c, &b);
  EXPECT_FALSE(list.IsEmpty());
  // The address of tail is used as the end node, so the last element points there and not to null.
  // First, Last, Next and Prev turn a sentinel into null for the caller.
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(c.next, reinterpret_cast<DLListNode*>(&list.tail));  // the tail sentinel
  std::vector<int> ids;
  for (Entry* e = list.First(); e; e = list.Next(e)) ids.push_back(e->id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Last(), &c);
  EXPECT_EQ(list.Prev(&a), nullptr);
  EXPECT_EQ(list.Next(&c), nullptr);

  // A hint on the first node becomes null; on another, its predecessor.
  list.hint = &a;
  list.Remove(&a);
  EXPECT_EQ(list.hint, nullptr);
  list.hint = &c;
  list.Remove(&c);
  // a has already gone, but b still comes before c, so hint moves to b and does not stay on a node
  // outside the list.
  EXPECT_EQ(list.hint, &b);
  list.Remove(&b);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(BitSet, WordsAndBits) {
  BitSet<128> bits;
  EXPECT_TRUE(bits.Set(0, true));
  // A bit's word is its index divided by 32 and its place is the remainder: 33 is bit 1 of word 1,
  // hence 2, and 127 is bit 31 of word 3.
  EXPECT_TRUE(bits.Set(33, true));
  EXPECT_TRUE(bits.Set(127, true));
  EXPECT_EQ(bits.data[0], 1u);
  EXPECT_EQ(bits.data[1], 2u);
  EXPECT_EQ(bits.data[3], 0x80000000u);
  EXPECT_FALSE(bits.Set(128, true));  // outside: refused
  EXPECT_FALSE(bits.Set(-1, true));
  EXPECT_FALSE(bits.Get(128));
  bits.Set(33, false);
  EXPECT_FALSE(bits.Get(33));
  // _Tidy writes the given word over every word, so it can set all bits as well as clear them.
  bits._Tidy(0xFFFFFFFFu);
  for (u32 w : bits.data) EXPECT_EQ(w, 0xFFFFFFFFu);
  bits._Tidy(0);
  EXPECT_FALSE(bits.Get(127));
}

}  // namespace
