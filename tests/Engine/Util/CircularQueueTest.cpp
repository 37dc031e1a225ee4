/*
 * Checks a ring queue laid over an array the caller supplies, and a variant that allocates its own
 * storage. The tests keep the raw buffer beside the queue, so they can assert which physical slot
 * a push lands in as well as the logical order seen through At, Front, Back and the iterators. The
 * cases run from wrap-around, through the full and empty limits, to capacity rounding and element
 * construction.
 */
#include "Engine/Util/CircularQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Util::CircularQueue;
using Util::DynamicCircularQueue;

// Reads from Begin to End, so comparing its result tests iterator order across the wrap, not order
// in memory.
template <class Q>
std::vector<int> Contents(const Q& q) {
  std::vector<int> v;
  for (auto it = q.Begin(); it != q.End(); ++it) v.push_back(*it);
  return v;
}

TEST(CircularQueue, WrapsAroundTheEndOfTheBuffer) {
  int buf[4] = {};
  CircularQueue<int> q(buf, 4);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(q.PushBack(i));
  EXPECT_TRUE(q.PopFront());
  EXPECT_TRUE(q.PushBack(5));
  // Four pushes filled slots 0 to 3 and the pop freed slot 0, so the fifth element wraps there
  // while its logical index is 3.
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(q.At(3), 5);
  EXPECT_EQ(q.At(0), 2);
  EXPECT_EQ(q.Front(), 2);
  EXPECT_EQ(q.Back(), 5);
  EXPECT_EQ(q.End() - q.Begin(), 4);
  EXPECT_EQ(Contents(q), (std::vector<int>{2, 3, 4, 5}));
  // Keep going round several times.
  for (int i = 6; i < 40; ++i) {
    q.PopFront();
    q.PushBack(i);
    // After each round the queue holds i - 3 to i; for i = 6 that is 3, 4, 5, 6.
    EXPECT_EQ(q.At(0), i - 3);
    EXPECT_EQ(q.Back(), i);
    EXPECT_EQ(q.End() - q.Begin(), 4);
  }
}

TEST(CircularQueue, FullQueueRefusesAndEmptyPopIsIgnored) {
  int buf[5] = {0, 0, 0, 0, -1};  // the last int is a guard past the ring
  CircularQueue<int> q(buf, 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.PushBack(i));
  EXPECT_TRUE(q.Full());
  EXPECT_FALSE(q.PushBack(9));
  EXPECT_FALSE(q.PushFront(9));
  EXPECT_EQ(q.PushBack(), nullptr);
  EXPECT_EQ(Contents(q), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(buf[4], -1);

  q.Clear();
  EXPECT_FALSE(q.PopFront());
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.start, 0u);
}

TEST(CircularQueue, PushFrontOnEmptyUsesTheLastSlot) {
  int buf[8] = {};
  CircularQueue<int> q(buf, 8);
  EXPECT_TRUE(q.PushFront(7));
  // Stepping back from slot 0 wraps to 7. With 6 then put in slot 6, the push of 8 lands in slot
  // 0.
  EXPECT_EQ(q.start, 7u);
  EXPECT_EQ(buf[7], 7);
  q.PushFront(6);
  q.PushBack(8);
  EXPECT_EQ(Contents(q), (std::vector<int>{6, 7, 8}));
  EXPECT_EQ(*q.CreateIterator(&buf[0]), 8);
}

TEST(CircularQueue, CapacityThatIsNotAPowerOfTwoIsTakenDown) {
  int buf[6] = {};
  CircularQueue<int> q(buf, 6);
  // 6 comes down to 4, so the pushes of 4 and 5 below are refused.
  EXPECT_EQ(q.Capacity(), 4u);
  for (int i = 0; i < 6; ++i) q.PushBack(i);
  EXPECT_EQ(q.Size(), 4u);
  EXPECT_EQ(Contents(q), (std::vector<int>{0, 1, 2, 3}));

  CircularQueue<int> none(buf, 0);
  EXPECT_EQ(none.Capacity(), 0u);
  EXPECT_FALSE(none.PushBack(1));
}

struct Date {
  Date() : day(1), month(1) { ++constructed; }
  int day, month;
  static int constructed;
};
int Date::constructed = 0;

TEST(DynamicCircularQueue, OwnsItsBufferAndConstructsPushedElements) {
  {
    DynamicCircularQueue<Date, eMemMgrTag_Database> q(16);
    EXPECT_EQ(q.Capacity(), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.pool) % 16, 0u);
    // Taken once the queue exists, so the difference is just what PushBack constructs.
    const int before = Date::constructed;
    Date* d = q.PushBack();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Date::constructed, before + 1);
    EXPECT_EQ(d, &q.Back());
    d->day = 24;
    q.Back().month = 12;
    EXPECT_EQ(q.At(0).day, 24);
    for (int i = 1; i < 16; ++i) ASSERT_NE(q.PushBack(), nullptr);
    EXPECT_EQ(q.PushBack(), nullptr);
  }
  DynamicCircularQueue<unsigned char, eMemMgrTag_Database> flags(128);
  flags.PushBack(1);
  flags.PushBack(2);
  flags.PopFront();
  EXPECT_EQ(flags.Front(), 2);
}

}  // namespace
