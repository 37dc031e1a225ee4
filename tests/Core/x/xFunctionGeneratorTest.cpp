// Function generators: the edges over three seconds of 60 Hz frames, a
// single three-second step, widths that follow the start, middle and end
// values, the frequency override, stopping from an edge, and a cycle too
// short to ever end an update.
#include "Core/x/xFunctionGenerator.h"

#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;

// Runs generators for chosen stretches of time and checks the True, False and Expired events they
// send, along with their current widths and state. Generator() packs a Widths into a schema record
// and links those three events to one probe, whose static ProbeObject::log then holds the
// deliveries in order. Start has to be sent before the updates being measured, because an
// unstarted generator sends nothing.
const u32 kFGHash = 0x6904060C;  // xStrHash("Function_Generator")
// Trace() prints uids in decimal, so this probe appears there as 2304 (9 x 256).
const u64 kGeneratorProbe = 0x900;
const float kGeneratorFrame = 1.0f / 60.0f;

// A cycle is low first and high for its last pulse width, so the defaults give half a second of
// each. With middle and end left false the widths stay at the start values.
struct Widths {
  float startCycle = 1, middleCycle = 1, endCycle = 1;
  float startPulse = 0.5f, middlePulse = 0.5f, endPulse = 0.5f;
  float middleTime = 0, endTime = 0;
  bool middle = false, end = false;
};

class FunctionGeneratorTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Probe(kGeneratorProbe);
  }
  // The links pass True, False and Expired on under the same names, so Start and the other events
  // sent to the generator itself leave no entry in the probe's log.
  xFunctionGenerator* Generator(u64 uid, const Widths& w) {
    Tools::SchemaWriter sw(Vuva::kFunctionGeneratorRecord);
    auto root = sw.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kFGHash, eBaseFlag_Enabled);
    root.Set("startCycleWidth", w.startCycle).Set("middleCycleWidth", w.middleCycle).Set("endCycleWidth", w.endCycle);
    root.Set("startPulseWidth", w.startPulse).Set("middlePulseWidth", w.middlePulse).Set("endPulseWidth", w.endPulse);
    root.Set("middleTime", w.middleTime).Set("endTime", w.endTime);
    root.Set("middleEnabled", w.middle ? 1 : 0).Set("endEnabled", w.end ? 1 : 0);
    TestSupport::WriteLinks(sw, root.Embed("EventLinksNew"),
                            {LinkRecipe(eEvent_True, eEvent_True, kGeneratorProbe), LinkRecipe(eEvent_False, eEvent_False, kGeneratorProbe),
                             LinkRecipe(eEvent_Expired, eEvent_Expired, kGeneratorProbe)});
    return Activate<xFunctionGenerator>(Insert(uid, kFGHash, sw.Finish()));
  }
  // The probe's log as "True@frame False@frame ...".
  static std::string Edges(const std::vector<int>& frames) {
    std::string s;
    for (std::size_t i = 0; i < ProbeObject::log.size(); ++i) {
      if (!s.empty()) s += ' ';
      // Entry i of frames belongs to log entry i, so the hook that fills frames has to be in place
      // before the first event is sent.
      s += std::string(xEventName(ProbeObject::log[i].event)) + '@' + std::to_string(frames[i]);
    }
    return s;
  }
};

// Cycle 0.99 s, pulse 0.255 s: up after 0.735 s of each cycle, down at its
// end; every edge falls well inside a frame.
TEST_F(FunctionGeneratorTest, EdgesOverThreeSecondsOfFrames) {
  xFunctionGenerator* fg = Generator(1, {.startCycle = 0.99f, .startPulse = 0.255f});
  std::vector<int> frames;
  int frame = 0;
  ProbeObject::onEvent = [&](xBase*, xBase*, u32, Vuva::EventAny*) { frames.push_back(frame); };
  fg->Update(kGeneratorFrame);
  EXPECT_TRUE(ProbeObject::log.empty()) << "not started";
  zEntEvent(fg, eEvent_Start);
  // The hook reads this same counter, so an edge is stamped with the frame whose Update sent it.
  for (frame = 1; frame <= 180; ++frame) fg->Update(kGeneratorFrame);
  // The first rise, at 0.735 s, is 44.1 frames in and so goes out in frame 45; the fall at 0.99 s
  // is 59.4 frames in, hence frame 60. The next rise is at 0.99 + 0.735 = 1.725 s, or 103.5
  // frames: frame 104.
  EXPECT_EQ(Edges(frames), "True@45 False@60 True@104 False@119 True@163 False@179");
  EXPECT_FALSE(fg->currentState);
}

TEST_F(FunctionGeneratorTest, OneThreeSecondStepSendsEveryEdgeInOrder) {
  xFunctionGenerator* fg = Generator(1, {.startCycle = 1, .startPulse = 0.25f});
  zEntEvent(fg, eEvent_Start);
  fg->Update(3.0f);
  // Rises come at 0.75, 1.75 and 2.75 s, falls at 1 and 2 s. The fall due at exactly 3 s is not
  // sent in this step, so the output ends high.
  EXPECT_EQ(Trace(), "2304:True 2304:False 2304:True 2304:False 2304:True");
  EXPECT_TRUE(fg->currentState) << "left high";
  EXPECT_EQ(ProbeObject::log[0].from, 1u) << "sent to itself";
}

TEST_F(FunctionGeneratorTest, WidthsFollowTheStartMiddleAndEndValues) {
  xFunctionGenerator* fg = Generator(1, {.startCycle = 1,
                                         .middleCycle = 3,
                                         .endCycle = 5,
                                         .startPulse = 0.5f,
                                         .middlePulse = 1.5f,
                                         .endPulse = 2.5f,
                                         .middleTime = 2,
                                         .endTime = 4,
                                         .middle = true,
                                         .end = true});
  zEntEvent(fg, eEvent_Start);
  fg->Update(1.0f);
  EXPECT_FLOAT_EQ(fg->currentCycleWidth, 2.0f) << "halfway from start to middle";
  EXPECT_FLOAT_EQ(fg->currentPulseWidth, 1.0f);
  fg->Update(2.0f);
  // Now 3 s in: 3 + (5 - 3) x (3 - 2) / (4 - 2) = 4.
  EXPECT_FLOAT_EQ(fg->currentCycleWidth, 4.0f) << "halfway from middle to end";
  EXPECT_TRUE(fg->started);
  ProbeObject::log.clear();
  fg->Update(1.0f);
  EXPECT_FLOAT_EQ(fg->currentCycleWidth, 5.0f);
  EXPECT_EQ(ProbeObject::log.back().event, static_cast<u32>(eEvent_Expired));
  EXPECT_FALSE(fg->started) << "expired at the end time";
  // Without a middle the widths go from start to end.
  xFunctionGenerator* direct = Generator(2, {.startCycle = 1, .endCycle = 3, .endTime = 4, .end = true});
  zEntEvent(direct, eEvent_Start);
  direct->Update(1.0f);
  EXPECT_FLOAT_EQ(direct->currentCycleWidth, 1.5f);
}

TEST_F(FunctionGeneratorTest, TheFrequencyOverride) {
  xFunctionGenerator* fg = Generator(1, {.startCycle = 1, .startPulse = 0.5f});
  zEntEvent(fg, eEvent_Start);
  Vuva::EventAny widths(8);
  // The record holds the cycle width at byte 0 and the pulse width at byte 4.
  widths.SetF32(0, 10.0f);
  widths.SetF32(4, 2.0f);
  zEntEvent(fg, eEvent_FrequencyOverride, &widths);
  fg->Update(5.0f);
  EXPECT_EQ(Trace(), "") << "low for 8 s of the overriding 10 s cycle";
  EXPECT_EQ(fg->currentCycleWidth, 10.0f);
  zEntEvent(fg, eEvent_ResetFrequency);
  fg->Update(0.1f);
  EXPECT_EQ(fg->currentCycleWidth, 10.0f) << "without a middle or end the widths stay as they are";
  EXPECT_FALSE(fg->override);
  // Starting again brings back the start widths, hence the 1.0 checked at the end.
  zEntEvent(fg, eEvent_Start);
  zEntEvent(fg, eEvent_FrequencyOverride);  // no record: nothing
  EXPECT_FALSE(fg->override);
  EXPECT_EQ(fg->currentCycleWidth, 1.0f);
}

TEST_F(FunctionGeneratorTest, AnEdgeThatStopsTheGeneratorEndsTheUpdate) {
  xFunctionGenerator* fg = Generator(1, {.startCycle = 1, .startPulse = 0.25f});
  // The stop arrives while Update is still working through its edges; if it went unnoticed there,
  // the four edges after 0.75 s would follow.
  ProbeObject::onEvent = [&](xBase*, xBase*, u32 event, Vuva::EventAny*) {
    if (event == eEvent_True) zEntEvent(fg, eEvent_Stop);
  };
  zEntEvent(fg, eEvent_Start);
  fg->Update(3.0f);
  EXPECT_EQ(Trace(), "2304:True");
  EXPECT_FALSE(fg->IsEnabled());
  zEntEvent(fg, eEvent_Start);
  zEntEvent(fg, eEvent_Disable);
  EXPECT_FALSE(xBaseIsEnabled(fg)) << "its function disables the base";
  fg->Update(3.0f);
  EXPECT_EQ(Trace(), "2304:True");
}

// Widths of zero would make every update an endless run of edges.
TEST_F(FunctionGeneratorTest, ACycleOfZeroCannotHoldTheUpdate) {
  xFunctionGenerator* fg = Generator(1, {.startCycle = 0, .startPulse = 0});
  zEntEvent(fg, eEvent_Start);
  TestSupport::ReportCapture reports;
  fg->Update(kGeneratorFrame);
  // With no width to step over, time never gets past the next edge, so the limit on edges is what
  // ends the loop.
  EXPECT_EQ(ProbeObject::log.size(), static_cast<size_t>(xFunctionGenerator::kMaxEdgesPerUpdate));
  EXPECT_TRUE(reports.Has("edges in one update")) << reports.text();
}

}  // namespace
