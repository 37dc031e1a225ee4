// The expiring table: lifetimes on the console clock, overwriting at the
// home slot, a full table, live entries behind a dead one in a probe
// cluster, and a size below 1 refused.
#include "Game/World/ExpiringHashtable.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The platform timer's ticks in one second, so the tests can give clock advances as fractions of a
// lifetime.
constexpr s64 kSecond = OS_TIMER_CLOCK;

class ExpiringHashtableTest : public ::testing::Test {
 protected:
  // Lifetimes are tested by moving this clock by hand with AdvanceClockTicks, so no test has to
  // sleep.
  void SetUp() override { Platform::UseFixedStepClock(kSecond / 60, 1000); }
  // The clock choice outlives the fixture, so it is put back for whatever test runs next.
  void TearDown() override { Platform::UseRealClock(); }
};

TEST_F(ExpiringHashtableTest, AnswerLivesForItsLifetime) {
  ExpiringHashtable table(8, 1.0f);
  EXPECT_EQ(table.expirationTimeTicks, static_cast<u64>(kSecond));
  table.Insert(5, true);
  bool v = false;
  Platform::AdvanceClockTicks(kSecond / 2);
  ASSERT_TRUE(table.Get(5, &v));
  EXPECT_TRUE(v);
  // Now 1.5 seconds after the insert, past the one-second lifetime.
  Platform::AdvanceClockTicks(kSecond);
  // Cleared so that the check after the failed Get shows it wrote no stale answer.
  v = false;
  EXPECT_FALSE(table.Get(5, &v));
  EXPECT_FALSE(v);
  // Key 5 has its home at 5 % 8 = 5; a key of 0 marks a free slot.
  EXPECT_EQ(table.hashtable[5].key, 0u) << "the dead entry was removed";
  EXPECT_FALSE(table.Get(6, &v));
}

TEST_F(ExpiringHashtableTest, InsertingAKeyAgainOverwritesItsEntry) {
  ExpiringHashtable table(8, 1.0f);
  table.Insert(3, true);
  Platform::AdvanceClockTicks(kSecond * 3 / 4);
  table.Insert(3, false);
  // 1.25 seconds after the first insert but only 0.5 after the second: the entry lives only if its
  // expiry was renewed.
  Platform::AdvanceClockTicks(kSecond / 2);
  // Starts as the opposite of the stored answer, so false can only have come from the table.
  bool v = true;
  ASSERT_TRUE(table.Get(3, &v)) << "the second insert renewed the lifetime";
  EXPECT_FALSE(v);
  // A second copy further along the probe sequence would go unnoticed by Get, so the slots are
  // counted directly.
  int holding = 0;
  for (int i = 0; i < 8; ++i) holding += table.hashtable[i].key == 3;
  EXPECT_EQ(holding, 1);
}

TEST_F(ExpiringHashtableTest, FullTableOverwritesTheNewKeysHomeSlot) {
  ExpiringHashtable table(4, 1.0f);
  for (u32 k = 1; k <= 4; ++k) table.Insert(k, true);  // slots 1, 2, 3, 0
  table.Insert(6, false);                              // home slot 2
  bool v = true;
  ASSERT_TRUE(table.Get(6, &v));
  EXPECT_FALSE(v);
  EXPECT_EQ(table.hashtable[2].key, 6u);
  // Key 2 held slot 2 (6 % 4 = 2) and is the one entry given up.
  EXPECT_FALSE(table.Get(2, &v));
  for (u32 k : {1u, 3u, 4u}) EXPECT_TRUE(table.Get(k, &v)) << k;
}

TEST_F(ExpiringHashtableTest, LiveEntriesBehindADeadOneStayReachable) {
  ExpiringHashtable table(8, 1.0f);
  table.Insert(1, true);  // slot 1, dies first
  Platform::AdvanceClockTicks(kSecond / 2);
  table.Insert(9, true);   // home 1: slot 2
  table.Insert(17, false); // home 1: slot 3
  table.Insert(2, true);   // home 2: slot 4
  Platform::AdvanceClockTicks(kSecond * 3 / 4);  // key 1 is dead, the others live
  bool v = true;
  // The lookup starts at 17 % 8 = 1, where key 1 is 1.25 seconds old, and so triggers the removal
  // checked below; the others are 0.75 seconds old.
  ASSERT_TRUE(table.Get(17, &v));
  EXPECT_FALSE(v);
  EXPECT_EQ(table.hashtable[1].key, 9u) << "the cluster moved up into the dead slot";
  EXPECT_EQ(table.hashtable[2].key, 17u);
  // Key 2 stops one past its home, since 17 now holds slot 2.
  EXPECT_EQ(table.hashtable[3].key, 2u);
  EXPECT_EQ(table.hashtable[4].key, 0u);
  for (u32 k : {9u, 2u}) EXPECT_TRUE(table.Get(k, &v)) << k;
  EXPECT_FALSE(table.Get(1, &v));
}

TEST_F(ExpiringHashtableTest, ASizeBelowOneIsReportedAndGivesATableThatHoldsNothing) {
  for (int size : {0, -3}) {
    // Made before the table, so that it catches what the constructor reports.
    TestSupport::ReportCapture reports;
    ExpiringHashtable table(size, 1.0f);
    EXPECT_TRUE(reports.Has("ExpiringHashtable: a table of " + std::to_string(size) + " entries is refused"))
        << reports.text();
    EXPECT_EQ(table.hashtableSize, 0);
    EXPECT_EQ(table.hashtable, nullptr);
    table.Insert(5, true);
    bool v = false;
    EXPECT_FALSE(table.Get(5, &v));
    EXPECT_FALSE(v);
    // With no array there is no slot to name, so the index helpers answer -1.
    EXPECT_EQ(table.GetHashtableIndexForInserting(5), -1);
    EXPECT_EQ(table.GetHashtableIndexForGetting(5), -1);
    EXPECT_EQ(table.ReHash(0), -1);
  }
  // A table of one entry works.
  ExpiringHashtable one(1, 1.0f);
  // With one slot every key has its home at 0.
  one.Insert(7, true);
  bool v = false;
  EXPECT_TRUE(one.Get(7, &v));
  EXPECT_TRUE(v);
}

}  // namespace
