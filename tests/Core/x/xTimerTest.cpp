// Timers: counting down to expiry, counting up with and without an end,
// random start times, the run/pause/resume/stop states, adding and setting
// seconds, a disabled timer at its end, save data.
#include "Core/x/xTimer.h"

#include "Core/x/xRand.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;

const u32 kTimerHash = 0xCC5C411D;  // xStrHash("Timer")
const u64 kTimerProbe = 0x900;
const float kTimerFrame = 1.0f / 60.0f;

struct TimerRecipe {
  float value = 0, endTime = 0, randomness = 0;
  bool countUp = false;
};

class TimerTest : public TestSupport::ObjectWorld {
 protected:
  // Writes a timer record from the recipe, inserts it under uid and activates the timer from it.
  // The timer is enabled and its one link passes Expired on to the probe, so an entry in the
  // probe's log means that a timer has expired.
  xTimer* Timer(u64 uid, const TimerRecipe& t) {
    Tools::SchemaWriter w(Vuva::kTimerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kTimerHash, eBaseFlag_Enabled);
    root.Set("Value", t.value).Set("endTime", t.endTime).Set("Randomness", t.randomness);
    root.Set("countUp", t.countUp ? 1 : 0).Set("runsInPause", 1);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {LinkRecipe(eEvent_Expired, eEvent_Expired, kTimerProbe)});
    return Activate<xTimer>(Insert(uid, kTimerHash, w.Finish()));
  }
  // Frames until the probe hears "Expired" (0: not within limit frames).
  int FramesToExpiry(xTimer* t, int limit) {
    // The log is not cleared here: an entry left from an earlier expiry would end the loop at
    // frame 1, whatever this timer does.
    for (int f = 1; f <= limit; ++f) {
      xTimerUpdate(t, nullptr, kTimerFrame);
      if (!ProbeObject::log.empty()) return f;
    }
    return 0;
  }
  void SetUp() override {
    ObjectWorld::SetUp();
    Probe(kTimerProbe);
  }
};

TEST_F(TimerTest, CountingDownExpiresAtTheEndTime) {
  xTimer* t = Timer(1, {.value = 1.01f});
  EXPECT_EQ(t->runsInPause, 1);
  EXPECT_EQ(FramesToExpiry(t, 100), 0) << "not running";
  zEntEvent(t, eEvent_Run);
  // 1.01 s is 60.6 frames, so update 60 leaves about 0.01 s and update 61 reaches the end. The 100
  // updates before the Run event took nothing off.
  EXPECT_EQ(FramesToExpiry(t, 100), 61) << "1.01 s at 60 frames a second";
  EXPECT_EQ(t->seconds, 0.0f);
  EXPECT_EQ(t->state, eTimerState_Stopped) << "its own event function stops it";
  EXPECT_EQ(ProbeObject::log[0].from, 1u) << "sent by the timer to itself";
}

TEST_F(TimerTest, CountingUpEndsOnlyWithAnEndTime) {
  // The end time stays 0 here, which means no end: 600 frames of 1/60 s just add up to 10 s,
  // within float rounding.
  xTimer* endless = Timer(1, {.countUp = true});
  zEntEvent(endless, eEvent_Run);
  EXPECT_EQ(FramesToExpiry(endless, 600), 0);
  EXPECT_NEAR(endless->seconds, 10.0f, 1e-3f);
  xTimer* t = Timer(2, {.value = 0.5f, .endTime = 1.0f, .countUp = true});
  zEntEvent(t, eEvent_Run);
  const int frames = FramesToExpiry(t, 100);
  // From 0.5 s to 1.0 s is 30 frames; rounding in the summed steps can push the end to frame 31.
  // The seconds then read exactly the end time, without the overshoot.
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 31);
  EXPECT_EQ(t->seconds, 1.0f);
}

TEST_F(TimerTest, RandomStartTimesSpreadEitherWay) {
  xrand_Seed(3);
  // A start of 10 with a spread of 0.5 lies from 9.5 up to, but not including, 10.5. The fixed
  // seed makes the 2000 draws repeatable, and they are dense enough to come within 0.01 of both
  // ends.
  xTimer* t = Timer(1, {.value = 10, .randomness = 0.5f});
  float lo = 100, hi = -100;
  for (int i = 0; i < 2000; ++i) {
    xTimerReset(t);
    lo = std::min(lo, t->seconds);
    hi = std::max(hi, t->seconds);
  }
  EXPECT_GE(lo, 9.5f);
  EXPECT_LT(lo, 9.51f);
  EXPECT_LT(hi, 10.5f);
  EXPECT_GT(hi, 10.49f);
  EXPECT_EQ(Timer(2, {.value = 4, .randomness = 0})->seconds, 4.0f);
  EXPECT_EQ(Timer(3, {.value = 4, .randomness = -2})->seconds, 4.0f) << "a negative spread is none";
}

TEST_F(TimerTest, RunPauseResumeStop) {
  xTimer* t = Timer(1, {.value = 5});
  // One timer walks through all the rows, so a row's from state must be the to state of the row
  // before. A new row has to fit into that chain.
  const struct {
    u32 event;
    u8 from, to;
  } steps[] = {
      {eEvent_TimerResume, eTimerState_Stopped, eTimerState_Stopped},
      {eEvent_TimerPause, eTimerState_Stopped, eTimerState_Stopped},
      {eEvent_Run, eTimerState_Stopped, eTimerState_Running},
      {eEvent_TimerPause, eTimerState_Running, eTimerState_Paused},
      {eEvent_Stop, eTimerState_Paused, eTimerState_Paused},
      {eEvent_TimerResume, eTimerState_Paused, eTimerState_Running},
      {eEvent_Stop, eTimerState_Running, eTimerState_Stopped},
      {eEvent_Run, eTimerState_Stopped, eTimerState_Running},
      {eEvent_Expired, eTimerState_Running, eTimerState_Stopped},
  };
  for (const auto& s : steps) {
    ASSERT_EQ(t->state, s.from) << xEventName(s.event);
    zEntEvent(t, s.event);
    EXPECT_EQ(t->state, s.to) << xEventName(s.event);
  }
  // The table leaves the timer stopped and a pause does not change that, so the full second below
  // is not counted.
  zEntEvent(t, eEvent_TimerPause);
  xTimerUpdate(t, nullptr, 1.0f);
  EXPECT_EQ(t->seconds, 5.0f) << "only a running timer moves";
}

TEST_F(TimerTest, AddingAndSettingSeconds) {
  xTimer* t = Timer(1, {.value = 5});
  Vuva::EventAny two(4);
  // Both events take their seconds from the first float of the record: 5 + 2 = 7 when adding, then
  // plain 2 when setting.
  two.SetF32(0, 2.0f);
  zEntEvent(t, eEvent_TimerAdd, &two);
  EXPECT_EQ(t->seconds, 7.0f);
  zEntEvent(t, eEvent_TimerSet, &two);
  EXPECT_EQ(t->seconds, 2.0f);
  zEntEvent(t, eEvent_TimerAdd);
  zEntEvent(t, eEvent_TimerSet);
  EXPECT_EQ(t->seconds, 2.0f) << "no record: nothing";
  zEntEvent(t, eEvent_Run);
  zEntEvent(t, eEvent_Reset);
  EXPECT_EQ(t->seconds, 5.0f);
  EXPECT_EQ(t->state, eTimerState_Stopped);
}

// A disabled timer does not hear its own "Expired": it stays running and
// sends it again each frame until it is enabled.
TEST_F(TimerTest, ADisabledTimerKeepsExpiring) {
  xTimer* t = Timer(1, {.value = 0.01f});
  zEntEvent(t, eEvent_Run);
  xBaseDisable(t);
  // 0.01 s is less than one frame, so the first update already reaches zero and the following ones
  // stay there.
  for (int f = 0; f < 5; ++f) {
    xTimerUpdate(t, nullptr, kTimerFrame);
    EXPECT_EQ(t->state, eTimerState_Running);
    EXPECT_EQ(t->seconds, 0.0f);
  }
  EXPECT_TRUE(ProbeObject::log.empty()) << "a disabled timer's links do not fire";
  xBaseEnable(t);
  xTimerUpdate(t, nullptr, kTimerFrame);
  // Only the update after enabling is heard; the five earlier expiries were not kept for later.
  EXPECT_EQ(ProbeObject::log.size(), 1u);
  EXPECT_EQ(t->state, eTimerState_Stopped);
}

TEST_F(TimerTest, SavesTheBaseBitStateAndSeconds) {
  xSerialReset();
  const u32 tag = xUtil_MakeTag('G', 'L', 'B', 'L');
  const st_SERIAL_PERCID_SIZE table[] = {{tag, 64}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);
  xTimer* a = Timer(1, {.value = 3});
  xTimer* b = Timer(2, {.value = 4});
  zEntEvent(b, eEvent_Run);
  xSerial s;
  s.setClient(tag, 0);
  xTimerSave(a, &s);
  xTimerSave(b, &s);
  // Stopping the timer and clearing its seconds makes sure that the values checked below come from
  // the load.
  zEntEvent(b, eEvent_Stop);
  b->seconds = 0;
  s.setClient(tag, 0);
  // Loading into null still reads past the first timer's data. Without this call b would receive
  // what a saved: stopped, with 3 s.
  xTimerLoad(nullptr, &s);
  xTimerLoad(b, &s);
  EXPECT_EQ(b->state, eTimerState_Running);
  EXPECT_EQ(b->seconds, 4.0f);
  xSerialShutdown();
  xSerialReset();
}

}  // namespace
