/*
 * Runs the date getters on a fixed-step clock set from calendar text, and checks what iSystemInit
 * leaves in the memory manager and the maths constants. The clock and those globals are shared by
 * the whole program, so each test sets them up and puts them back.
 */
#include "Core/Wii/iSystem.h"

#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

namespace {

class ConsoleCalendar : public testing::Test {
 protected:
  void Start(const char* text, s64 ticksPerStep) {
    OSTime start;
    ASSERT_TRUE(Platform::ParseCalendarText(text, &start)) << text;
    Platform::UseFixedStepClock(ticksPerStep, start);
  }
  // Without this, later tests in the same program would stay on the fixed clock.
  void TearDown() override { Platform::UseRealClock(); }
};

TEST_F(ConsoleCalendar, DateFieldsFromTheClock) {
  struct Case {
    const char* text;
    int day, month, year, wday;
  } cases[] = {
      {"2011-01-02 10:00:00", 2, 1, 2011, 0},   // January is 1; a Sunday is 0
      {"2000-02-29 00:00:00", 29, 2, 2000, 2},  // a Tuesday
      {"2026-12-31 23:59:59", 31, 12, 2026, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Start(c.text, OS_TIMER_CLOCK / 60);
    EXPECT_EQ(iGetDay(), c.day);
    EXPECT_EQ(iGetMonth(), c.month);
    EXPECT_EQ(iGetYear(), c.year);
    EXPECT_EQ(iGetWDay(), c.wday);
  }
}

TEST_F(ConsoleCalendar, EachCallReadsTheClockAfresh) {
  // One step goes from 23:00 to midnight, which changes day, month, year and weekday together, so
  // a value kept from the first call would show.
  Start("2011-12-31 23:00:00", OSSecondsToTicks(s64{3600}));  // one hour a step
  EXPECT_EQ(iGetYear(), 2011);
  Platform::AdvanceClock();
  EXPECT_EQ(iGetYear(), 2012);
  EXPECT_EQ(iGetMonth(), 1);
  EXPECT_EQ(iGetDay(), 1);
  EXPECT_EQ(iGetWDay(), 0);
}

TEST(iSystem, InitialisesTheStackAndTheMathConstants) {
  xMemExit();
  // Zeroed so that the ones found below can only come from iSystemInit.
  g_I3 = {};
  iSystemInit(0);
  ASSERT_NE(memWatermark, nullptr);
  EXPECT_EQ(memWatermark->numWatermarks, 1);
  EXPECT_EQ(g_I3.left.x, 1.0f);
  EXPECT_EQ(g_I3.at.z, 1.0f);
  EXPECT_EQ(SECS_PER_VBLANK, 0.0f);
  xMemExit();
}

}  // namespace
