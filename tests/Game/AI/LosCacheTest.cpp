// The line-of-sight cache: its module, the hash, entries shared by the two
// orders of a pair and by a reused point address, the lifetime, and the
// answers that need no entry. The game's line test finds every line clear,
// so the cache shows itself by the answers stored in it: a stored false is
// answered until it expires.
#include "Core/x/xEnt.h"
#include "Engine/System/Module.h"
#include "Game/AI/LosCache.h"
#include "Game/World/ExpiringHashtable.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/LosAnswers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestSupport::StoredLineOfSight;
using TestSupport::StoreLineOfSight;

constexpr s64 kSecond = OS_TIMER_CLOCK;

class LosCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::UseFixedStepClock(kSecond / 60, 1000);
    System::ModuleRegistrator::Find("LosCache")->Startup(0);
    a = std::make_unique<xEnt>(nullptr);
    b = std::make_unique<xEnt>(nullptr);
  }
  void TearDown() override { Platform::UseRealClock(); }
  bool NoEntries() const {
    for (int i = 0; i < LosCache::losCache->hashtableSize; ++i)
      if (LosCache::losCache->hashtable[i].key != 0) return false;
    return true;
  }
  std::unique_ptr<xEnt> a, b;
};

TEST(LosCacheModule, IsRegisteredForStartUpOfPhaseZero) {
  System::Module* m = System::ModuleRegistrator::Find("LosCache");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->events.stage[0], System::Module::EventBit(System::Module::EventType::Startup));
  for (int p = 1; p < 4; ++p) EXPECT_EQ(m->events.stage[p], 0u);
  m->Startup(0);
  ASSERT_NE(LosCache::losCache, nullptr);
  EXPECT_EQ(LosCache::losCache->hashtableSize, 1024);
  EXPECT_EQ(LosCache::losCache->expirationTimeTicks, static_cast<u64>(0.7f * static_cast<float>(OS_TIMER_CLOCK)));
}

TEST(LosCacheHash, IsTheSixStepIntegerMix) {
  struct Case {
    u32 in, out;
  };
  // Values of the published mix, computed apart from this code.
  for (const Case& c : {Case{0u, 0x6B4ED927u}, Case{1u, 0xB48681B6u}, Case{0x12345678u, 0x027C5489u},
                        Case{0x80000000u, 0x7E7B3C12u}})
    EXPECT_EQ(LosCache::hash32bit(c.in), c.out) << c.in;
}

TEST_F(LosCacheTest, SameObjectAnswersTrueAndNullsFalseWithoutAnEntry) {
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), a.get()));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), static_cast<const xEnt*>(nullptr)));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(nullptr, b.get()));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), static_cast<const xVec3*>(nullptr)));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(static_cast<const xEnt*>(nullptr), static_cast<const xVec3*>(nullptr)));
  EXPECT_TRUE(NoEntries());
}

TEST_F(LosCacheTest, AnUnknownLineIsClearAndItsAnswerKeptForItsLifetime) {
  auto p = std::make_unique<xVec3>(xVec3{0, 0, 0});
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), p.get()));
  bool clear = false;
  EXPECT_TRUE(StoredLineOfSight(a.get(), b.get(), &clear));
  EXPECT_TRUE(clear);
  clear = false;
  EXPECT_TRUE(StoredLineOfSight(a.get(), p.get(), &clear));
  EXPECT_TRUE(clear);
  Platform::AdvanceClockTicks(kSecond * 6 / 10);
  EXPECT_TRUE(StoredLineOfSight(a.get(), b.get(), &clear));
  Platform::AdvanceClockTicks(kSecond * 2 / 10);  // 0.8 s after it was stored
  EXPECT_FALSE(StoredLineOfSight(a.get(), b.get(), &clear));
}

TEST_F(LosCacheTest, BothOrdersShareOneEntryReusedForItsLifetime) {
  StoreLineOfSight(a.get(), b.get(), false);  // a test found the line blocked
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  Platform::AdvanceClockTicks(kSecond * 6 / 10);
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(b.get(), a.get()));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  Platform::AdvanceClockTicks(kSecond * 2 / 10);  // 0.8 s after it was stored: tested again
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(b.get(), a.get()));
  bool clear = false;
  EXPECT_TRUE(StoredLineOfSight(a.get(), b.get(), &clear));  // the new answer, for both orders
  EXPECT_TRUE(clear);
}

TEST_F(LosCacheTest, APointIsCachedByItsAddressWhateverItsValue) {
  auto point = std::make_unique<xVec3>(xVec3{1, 2, 3});
  StoreLineOfSight(a.get(), point.get(), false);
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), point.get()));
  *point = xVec3{-50, 0, 50};
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), point.get()));
  // Another entity and the same point: another entry.
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(b.get(), point.get()));
  // Another point of the same value: another entry.
  auto same = std::make_unique<xVec3>(*point);
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), same.get()));
}

}  // namespace
