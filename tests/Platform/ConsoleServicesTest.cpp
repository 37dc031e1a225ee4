/*
 * Exercises the console's time, checksum, video, settings and exit services through their public
 * calls. The Platform host calls put the clock, video and settings into a known state first, and
 * in places read back what was recorded. That state outlives a single test, so the video tests
 * share a fixture that resets it on both sides, and the settings test undoes its own overrides.
 * Exits are observed as a thrown StopError carrying a status, except in the last test, where a
 * child process really ends.
 */
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/SC/SCHost.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <cstring>

namespace {

TEST(Calendar, KnownDatesAndRoundTrip) {
  // Months, weekdays (Sunday is 0) and days of the year count from zero, while mday counts from
  // one. So 2000-03-01 has mon 2 and yday 60: 31 days of January plus 29 of a leap February.
  struct Case {
    const char* text;
    int year, mon, mday, wday, yday;
  } cases[] = {
      {"2000-01-01 00:00:00", 2000, 0, 1, 6, 0},   {"2000-03-01", 2000, 2, 1, 3, 60},
      {"2010-03-05 12:34:56", 2010, 2, 5, 5, 63},  {"2026-12-14 08:00:00", 2026, 11, 14, 1, 347},
      {"2099-12-31 23:59:59", 2099, 11, 31, 4, 364}, {"2024-02-29 07:30", 2024, 1, 29, 4, 59},
  };
  for (const Case& c : cases) {
    OSTime t;
    ASSERT_TRUE(Platform::ParseCalendarText(c.text, &t)) << c.text;
    OSCalendarTime td;
    OSTicksToCalendarTime(t, &td);
    EXPECT_EQ(td.year, c.year) << c.text;
    EXPECT_EQ(td.mon, c.mon) << c.text;
    EXPECT_EQ(td.mday, c.mday) << c.text;
    EXPECT_EQ(td.wday, c.wday) << c.text;
    EXPECT_EQ(td.yday, c.yday) << c.text;
    EXPECT_EQ(OSCalendarTimeToTicks(&td), t) << c.text;
  }
  OSCalendarTime td;
  // Ticks count from 2000-01-01 00:00:00. 90061 seconds are 86400 + 3600 + 60 + 1, one of each
  // unit, so a mix-up between day, hour, minute and second carries shows.
  OSTicksToCalendarTime(OSSecondsToTicks(s64{90061}) + OSMillisecondsToTicks(s64{250}), &td);
  EXPECT_EQ(td.mday, 2);
  EXPECT_EQ(td.hour, 1);
  EXPECT_EQ(td.min, 1);
  EXPECT_EQ(td.sec, 1);
  EXPECT_EQ(td.msec, 250);
  OSTime t;
  // Each text breaks one rule: a month, day or hour out of range, a year before 2000, no date at
  // all, or something left over after a valid date.
  for (const char* bad : {"", "2000-13-01", "1999-12-31", "2001-01-01 24:00:00", "hello", "2026-02-30 09:00:00",
                          "2023-02-29", "2026-04-31", "2026-01-05 09:00:00 tomorrow", "2026-01-05x"})
    EXPECT_FALSE(Platform::ParseCalendarText(bad, &t)) << bad;
}

TEST(Crc32, StandardCheckValues) {
  EXPECT_EQ(OSCalcCRC32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(OSCalcCRC32("", 0), 0u);
  // Zero bytes still change the result because the register starts as all ones; starting from zero
  // would give the same value for a zero run of any length.
  const unsigned char zeros[4] = {};
  EXPECT_EQ(OSCalcCRC32(zeros, 4), 0x2144DF1Cu);
}

// Eight bytes at a time as one byte at a time: every length from 0 to 40
// and a long run, from every start within a word.
TEST(Crc32, EveryLengthAndStartGivesTheBytewiseValue) {
  // The reference works bit by bit, low bit first, with the reflected polynomial, and inverts the
  // register at both ends.
  auto bytewise = [](const unsigned char* p, u32 n) {
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
  };
  std::vector<unsigned char> bytes(5000);
  u32 seed = 7;
  // A fixed seed gives the same bytes on every run, so a failure repeats. The top byte is taken
  // because the low bits of such a generator cycle quickly.
  for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
  for (u32 start = 0; start < 8; ++start) {
    for (u32 n = 0; n <= 40; ++n) EXPECT_EQ(OSCalcCRC32(&bytes[start], n), bytewise(&bytes[start], n)) << start << " " << n;
    // The furthest read ends at 7 + 4900 = 4907, inside the 5000 bytes.
    EXPECT_EQ(OSCalcCRC32(&bytes[start], 4900), bytewise(&bytes[start], 4900)) << start;
  }
}

class VideoFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::VI::Reset();
    Platform::ResetButtons();
    presses = 0;
  }
  void TearDown() override {
    Platform::Settings::ResetOverrides();
    Platform::VI::Reset();
    Platform::ResetButtons();
    Platform::UseRealClock();
  }
  // Static because the power callback is a plain function with no object to count in; SetUp must
  // therefore zero it for each test.
  static int presses;
  static void CountPress() { ++presses; }
};
int VideoFrames::presses = 0;

TEST_F(VideoFrames, FrameLimitPressesPowerOnce) {
  Platform::Settings::Set(Platform::Settings::Frames, "3");
  OSSetPowerCallback(CountPress);
  // With a limit of 3, retraces 1 and 2 do nothing and the third presses. The five after it must
  // not press again, though they still count, giving 8.
  for (int i = 0; i < 2; ++i) VIWaitForRetrace();
  EXPECT_EQ(presses, 0);
  VIWaitForRetrace();
  EXPECT_EQ(presses, 1);
  for (int i = 0; i < 5; ++i) VIWaitForRetrace();
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(VIGetRetraceCount(), 8u);
}

TEST_F(VideoFrames, FixedClockAdvancesOneSixtiethPerRetrace) {
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 1000);
  EXPECT_EQ(OSGetTime(), 1000);
  EXPECT_EQ(OSGetTime(), 1000);  // no drift within a frame
  VIWaitForRetrace();
  VIWaitForRetrace();
  EXPECT_EQ(OSGetTime(), 1000 + 2 * (OS_TIMER_CLOCK / 60));
}

TEST_F(VideoFrames, FixedClockCanMoveOnEachReadingOfOneThread) {
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 1000);
  Platform::AdvanceClockOnEachReading(10);
  // The 10 ticks are added before the value is returned, so the first reading is already 1010.
  EXPECT_EQ(OSGetTime(), 1010);
  EXPECT_EQ(OSGetTime(), 1020);
  OSTime elsewhere = 0;
  std::thread other([&] { elsewhere = OSGetTime(); });
  // Joining first makes the other thread's write to elsewhere visible here without a race.
  other.join();
  EXPECT_EQ(elsewhere, 1020) << "another thread's reading leaves it";
  Platform::AdvanceClock();  // the step goes on as before
  EXPECT_EQ(OSGetTime(), 1020 + OS_TIMER_CLOCK / 60 + 10);
  Platform::AdvanceClockOnEachReading(0);
  EXPECT_EQ(OSGetTime(), 1030 + OS_TIMER_CLOCK / 60);
  EXPECT_EQ(OSGetTime(), 1030 + OS_TIMER_CLOCK / 60);
  // Choosing a clock stops it.
  Platform::AdvanceClockOnEachReading(10);
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 1000);
  EXPECT_EQ(OSGetTime(), 1000);
  EXPECT_EQ(OSGetTime(), 1000);
}

TEST_F(VideoFrames, FlushShowsTheNextBufferAndBlackIsRecorded) {
  // Static, since the video state still holds these addresses when TearDown runs, after the test
  // body has returned.
  static char fb1[16], fb2[16];
  VIInit();
  VIConfigure(&GXNtsc480Prog);
  EXPECT_EQ(VIGetScanMode(), static_cast<u32>(VI_PROGRESSIVE));
  VISetNextFrameBuffer(fb1);
  // Setting the next buffer only queues it; the flush makes it current, here without waiting for a
  // retrace.
  EXPECT_EQ(VIGetCurrentFrameBuffer(), nullptr);
  VIFlush();
  EXPECT_EQ(VIGetCurrentFrameBuffer(), fb1);
  VISetNextFrameBuffer(fb2);
  VISetBlack(TRUE);
  VIFlush();
  Platform::VI::State s = Platform::VI::GetState();
  EXPECT_EQ(s.currentFrameBuffer, fb2);
  EXPECT_TRUE(s.black);
  EXPECT_EQ(s.blackCount, 1u);
  EXPECT_EQ(s.flushCount, 2u);
}

TEST(SystemSettings, BusyThenReadyAndValues) {
  Platform::Settings::Set(Platform::Settings::ScBusyPolls, "2");
  Platform::Settings::Set(Platform::Settings::Language, "3");
  Platform::Settings::Set(Platform::Settings::AspectRatio, "1");
  Platform::SC::Reset();
  // A setting of 2 means two busy answers, then ready on the third poll.
  EXPECT_EQ(SCCheckStatus(), static_cast<u32>(SC_STATUS_BUSY));
  EXPECT_EQ(SCCheckStatus(), static_cast<u32>(SC_STATUS_BUSY));
  EXPECT_EQ(SCCheckStatus(), static_cast<u32>(SC_STATUS_READY));
  EXPECT_EQ(SCGetLanguage(), SC_LANG_FRENCH);
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
  EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_STEREO);
  EXPECT_FALSE(SCCheckPCMessageRestriction());
  // There is no fixture here to clean up. The checks above are EXPECTs, which carry on after a
  // failure, so this is still reached; an ASSERT would return early and leave the overrides to
  // later tests.
  Platform::Settings::ResetOverrides();
  Platform::SC::Reset();
}

TEST(ConsoleExits, EachLeavesWithItsStatus) {
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*exit)();
    int status;
  } cases[] = {
      {[] { OSRestart(0); }, Platform::kExitRestart},
      {[] { OSReturnToMenu(); }, Platform::kExitReturnToMenu},
      {[] { OSReturnToDataManager(); }, Platform::kExitDataManager},
      {[] { OSShutdownSystem(); }, Platform::kExitPowerOff},
  };
  for (const Case& c : cases) {
    // Stays -1 if the call returns instead of throwing, so an exit that does not stop fails the
    // comparison.
    int status = -1;
    try {
      c.exit();
    } catch (const TestSupport::StopError& e) {
      status = e.status();
    }
    EXPECT_EQ(status, c.status);
  }
}

TEST(ConsoleExits, PowerOffEndsTheProcessWithZero) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(STOP_FOR_REAL(OSShutdownSystem()), testing::ExitedWithCode(0), "");
}

}  // namespace
