// The line-of-sight cache: its module, the hash, entries shared by the two
// orders of a pair and by a reused point address, the lifetime, and the
// answers that need no test.
#include "Core/x/xEnt.h"
#include "Engine/System/Module.h"
#include "Game/AI/LosCache.h"
#include "Game/World/ExpiringHashtable.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr s64 kSecond = OS_TIMER_CLOCK;

int gTests = 0;
bool gAnswer = true;
bool CountingTest(const xVec3&, const xVec3&, const xEnt*, const xEnt*) {
  ++gTests;
  return gAnswer;
}

class LosCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::UseFixedStepClock(kSecond / 60, 1000);
    System::ModuleRegistrator::Find("LosCache")->Startup(0);
    LosCache::SetLineTest(CountingTest);
    gTests = 0;
    gAnswer = true;
    a = std::make_unique<xEnt>(nullptr);
    b = std::make_unique<xEnt>(nullptr);
  }
  void TearDown() override {
    LosCache::SetLineTest(nullptr);
    Platform::UseRealClock();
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

TEST_F(LosCacheTest, SameObjectAnswersTrueWithoutTheCache) {
  gAnswer = false;
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), a.get()));
  EXPECT_EQ(gTests, 0);
  for (int i = 0; i < LosCache::losCache->hashtableSize; ++i) EXPECT_EQ(LosCache::losCache->hashtable[i].key, 0u);
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), static_cast<const xEnt*>(nullptr)));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(nullptr, b.get()));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), static_cast<const xVec3*>(nullptr)));
  EXPECT_EQ(gTests, 0);
}

TEST_F(LosCacheTest, BothOrdersShareOneEntryReusedForItsLifetime) {
  gAnswer = false;
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  EXPECT_EQ(gTests, 1);
  gAnswer = true;  // the scene changed; the cache does not know yet
  Platform::AdvanceClockTicks(kSecond * 6 / 10);
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(b.get(), a.get()));
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  EXPECT_EQ(gTests, 1);
  Platform::AdvanceClockTicks(kSecond * 2 / 10);  // 0.8 s after the test
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(b.get(), a.get()));
  EXPECT_EQ(gTests, 2);
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  EXPECT_EQ(gTests, 2);
}

TEST_F(LosCacheTest, APointIsCachedByItsAddressWhateverItsValue) {
  auto point = std::make_unique<xVec3>(xVec3{1, 2, 3});
  gAnswer = false;
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), point.get()));
  *point = xVec3{-50, 0, 50};
  gAnswer = true;
  EXPECT_FALSE(LosCache::CheckCachedLineOfSight(a.get(), point.get()));
  EXPECT_EQ(gTests, 1);
  // Another entity and the same point: another entry.
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(b.get(), point.get()));
  EXPECT_EQ(gTests, 2);
}

TEST_F(LosCacheTest, WithoutARegisteredTestEveryLineIsClear) {
  LosCache::SetLineTest(nullptr);
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), b.get()));
  auto p = std::make_unique<xVec3>(xVec3{0, 0, 0});
  EXPECT_TRUE(LosCache::CheckCachedLineOfSight(a.get(), p.get()));
}

}  // namespace
