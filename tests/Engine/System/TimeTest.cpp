/*
 * Checks tick-to-second conversion, unsigned tick arithmetic and the time counted since start-up.
 * The conversion factors and the start tick are globals in TimePrivate, so a test sets them
 * through Setup, Reset or the Time module's Startup before it converts anything. The fixture puts
 * those globals and the platform clock back after each test, so none depends on the order they run
 * in.
 */
#include "Engine/System/Time.h"

#include "Engine/System/Module.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

using System::Time;
namespace TP = System::TimePrivate;

class TimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TP::Reset();
    Platform::UseRealClock();
  }
};

TEST_F(TimeTest, ConversionsFollowTheBusClock) {
  for (u32 bus : {243000000u, 162000000u, 4000u}) {
    TP::Setup(bus);
    SCOPED_TRACE(bus);
    EXPECT_DOUBLE_EQ(TP::secondsPerTick, 4.0 / bus);
    EXPECT_DOUBLE_EQ(TP::millisecondsPerTick, 4000.0 / bus);
    // A tick is four bus cycles, so bus / 4 ticks make one second: 1000 ticks at a bus of 4000.
    EXPECT_FLOAT_EQ(Time::FromTicks(bus / 4).GetSeconds(), 1.0f);
    EXPECT_FLOAT_EQ(Time::FromTicks(bus / 4).GetMilliseconds(), 1000.0f);
    EXPECT_NEAR(Time(0.5f).GetSeconds(), 0.5f, 1e-6f);
    // seconds / secondsPerTick, truncated: may land one tick short.
    EXPECT_NEAR(static_cast<double>(Time(2.0f).ticks), static_cast<double>(bus / 4) * 2, 1.0);
    // Truncation can only lose a tick, so the count must not exceed the exact one.
    EXPECT_LE(Time(2.0f).ticks, static_cast<u64>(bus / 4) * 2);
  }
  TP::Setup(OS_BUS_CLOCK);
  EXPECT_EQ(Time(0.0f).ticks, 0u);
  EXPECT_EQ(Time(-1.0f).ticks, 0u);  // no negative durations
}

TEST_F(TimeTest, DifferencesAreUnsigned) {
  TP::Setup(OS_BUS_CLOCK);
  Time early = Time::FromTicks(1000), late = Time::FromTicks(61750000);
  EXPECT_EQ((late - early).ticks, 61749000u);
  EXPECT_GT((late - early).GetSeconds(), 0.0f);
  EXPECT_LT(early, late);
  EXPECT_EQ((early + late).ticks, 61751000u);
  // 1000 - 61750000 gives 2^64 - 61749000.
  Time backwards = early - late;  // wraps to a huge count
  EXPECT_GT(backwards.ticks, 1ull << 63);
  EXPECT_GT(backwards.GetSeconds(), 1e11f);
}

TEST_F(TimeTest, BeforeStartUpConversionsGiveAlmostZero) {
  TP::Reset();
  EXPECT_EQ(TP::secondsPerTick, static_cast<double>(FLT_MIN));
  EXPECT_LT(Time::FromTicks(OS_TIMER_CLOCK * 1000ull).GetSeconds(), 1e-25f);
}

TEST_F(TimeTest, StartupTimeCountsFromTheTimeModule) {
  Platform::UseFixedStepClock(1000);
  // A start tick other than zero keeps base time and start-up time distinguishable.
  Platform::AdvanceClockTicks(5000);
  System::Module* timeModule = System::ModuleRegistrator::Find("Time");
  ASSERT_NE(timeModule, nullptr);
  timeModule->Startup(0);
  EXPECT_DOUBLE_EQ(TP::secondsPerTick, 1.0 / (OS_BUS_CLOCK / 4));
  EXPECT_EQ(TP::startupTicks.ticks, 5000u);
  EXPECT_EQ(System::GetBaseTime().ticks, 5000u);
  EXPECT_EQ(System::GetStartupTime().ticks, 0u);
  // Two steps of 1000 take the clock from 5000 to 7000, which is 2000 past the start tick.
  Platform::AdvanceClock();
  Platform::AdvanceClock();
  EXPECT_EQ(System::GetStartupTime().ticks, 2000u);
  EXPECT_EQ(System::GetBaseTime().ticks, 7000u);
}

}  // namespace
