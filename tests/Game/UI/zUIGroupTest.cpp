// UI groups: activation scripts chosen by event, deactivation that finishes
// at once or after its timer, handing over to the next group and coming
// back, and forwarding of the events a group does not handle (to every
// widget in order, or to exactly one at random).
#include "tests/Game/UI/UIKindsTestSupport.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace ui_group_test {

using namespace UIKindsTest;
using TestSupport::ProbeObject;
using namespace zUIGroupEvents;

// Drives zUIGroup by sending it events and judges the outcome from two sources: the group's own
// flags and fields, and the log shared by the probe objects that serve as its scripts and widgets.
// P packs an event's parameters, Send delivers it, and Trace returns the log as text and empties
// it. Because of that, each Trace expectation covers only what has run since the log was last
// cleared. Probes log their uid in decimal, so 0x7D01 shows up as 32001.
class UIGroupTest : public KindsFixture {
 protected:
  // p0-p3, then a uid.
  static Vuva::EventAny P(float p0, float p1 = 0, float p2 = 0, float p3 = 0, u64 uid = 0) {
    // 24 bytes: four floats at offsets 0, 4, 8 and 12, then the 64-bit uid at 16.
    Vuva::EventAny p(24);
    p.SetF32(0, p0);
    p.SetF32(4, p1);
    p.SetF32(8, p2);
    p.SetF32(12, p3);
    p.SetU64(16, uid);
    return p;
  }
  static void Send(zUIGroup* g, u32 event, Vuva::EventAny* p = nullptr) { zEntEvent(g, event, p); }
  static std::string Trace() {
    std::string s = TestSupport::ProbeTrace();
    ProbeObject::log.clear();
    return s;
  }
  // Returns void because ASSERT_NE needs a function without a return value. A failure ends this
  // helper, not the test that called it.
  void Probes(std::initializer_list<u64> uids) {
    for (u64 u : uids) ASSERT_NE(Probe(u), nullptr);
  }
};

TEST_F(UIGroupTest, ActivationRunsTheScriptTheEventNamesOneBased) {
  Probes({0x7D01, 0x7D02, 0x7D10});
  zUIGroup* g = Group(0x7C00, {0x7D10}, {0x7D01, 0x7D02}, {});
  ASSERT_NE(g, nullptr);
  struct Case {
    const char* name;
    float p0;
    std::string runs;
  };
  const Case cases[] = {
      {"0: the first script", 0, "32001:Run"},
      {"2: the second", 2, "32002:Run"},
      {"-1: none", -1, ""},
      {"3: past the scripts, none", 3, ""},
      {"past every integer: none", 3e9f, ""},
      {"below every integer: none", -3e9f, ""},
      {"infinite: none", INFINITY, ""},
      {"not a number: as 0, the first", std::nanf(""), "32001:Run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case from an inactive group, so the kActive check below proves that this event
    // set the flag, even when no script ran.
    g->flags = 0;
    Vuva::EventAny p = P(c.p0);
    Send(g, UIGroupActivate, &p);
    EXPECT_EQ(Trace(), c.runs) << "the widget does not see the group's own events";
    EXPECT_TRUE(g->flags & zUIGroup::kActive);
  }
  Vuva::EventAny none;
  Send(g, UIGroupActivate, &none);
  EXPECT_EQ(Trace(), "32001:Run") << "no parameters read as zeros";
}

TEST_F(UIGroupTest, WithoutDeactivationScriptsGoingNextActivatesTheNextGroupInTheSameEvent) {
  zUIGroup* a = Group(0x7C00, {}, {}, {});
  zUIGroup* b = Group(0x7C01, {}, {}, {});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Vuva::EventAny on = P(0);
  Send(a, UIGroupActivate, &on);
  // The uid at offset 16 names the next group; the four zeros choose no transitions.
  Vuva::EventAny next = P(0, 0, 0, 0, 0x7C01);
  Send(a, UIGroupSetNextGroup, &next);
  ASSERT_EQ(a->nextGroup, b);
  Send(a, UIGroupGotoNextGroup);
  // Comparing the whole word also proves that kActive and kDeactivating are clear.
  EXPECT_EQ(a->flags, static_cast<u32>(zUIGroup::kHandedOver)) << "inactive, handed over";
  EXPECT_TRUE(b->flags & zUIGroup::kActive);
  EXPECT_EQ(b->previousGroup, a);
}

TEST_F(UIGroupTest, GoingNextAndBackRunsTheAgreedScriptsClearsTheHandOverAndForgetsTheWay) {
  // A's activation scripts 0x7D01, 0x7D02; B's deactivation scripts 0x7D21, 0x7D22.
  Probes({0x7D01, 0x7D02, 0x7D21, 0x7D22});
  zUIGroup* a = Group(0x7C00, {}, {0x7D01, 0x7D02}, {});
  zUIGroup* b = Group(0x7C01, {}, {}, {0x7D21, 0x7D22});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // To B: A leaves with no script of its own, comes back with its second
  // activation script; B leaves backwards with its second deactivation script.
  Vuva::EventAny next = P(-1, 2, -1, 2, 0x7C01);
  // Choices arrive one-based and are stored zero-based: the 2s become index 1, while the -1s stay
  // -1 for none.
  Send(a, UIGroupSetNextGroup, &next);
  EXPECT_EQ(a->toNext, -1);
  EXPECT_EQ(a->fromNext, 1);
  EXPECT_EQ(a->nextActivateTransition, -1);
  EXPECT_EQ(a->nextDeactivateTransition, 1);
  // A has no deactivation scripts, so B is already active when this call returns.
  Send(a, UIGroupGotoNextGroup);
  EXPECT_EQ(Trace(), "") << "no scripts on the way there";
  ASSERT_TRUE(b->flags & zUIGroup::kActive);
  EXPECT_EQ(b->toPrevious, 1);
  EXPECT_TRUE(a->flags & zUIGroup::kHandedOver);

  // Index 1 picks 0x7D22 (32034) from B's deactivation scripts and 0x7D02 (32002) from A's
  // activation scripts. The trace also fixes the order: B leaves before A returns.
  Send(b, UIGroupGotoPreviousGroup);
  EXPECT_EQ(Trace(), "32034:Run 32002:Run") << "B's second deactivation script, then A's second activation script";
  EXPECT_FALSE(b->flags & zUIGroup::kActive);
  EXPECT_EQ(b->previousGroup, nullptr) << "B forgets A";
  EXPECT_TRUE(a->flags & zUIGroup::kActive);
  EXPECT_FALSE(a->flags & zUIGroup::kHandedOver);

  // B is already inactive but still runs its chosen deactivation script. A's script is absent from
  // the trace because B no longer has a way back.
  Send(b, UIGroupGotoPreviousGroup);
  EXPECT_EQ(Trace(), "32034:Run") << "without a previous group it only deactivates";
  EXPECT_FALSE(a->flags & zUIGroup::kHandedOver);
}

TEST_F(UIGroupTest, ADeactivationWithoutAScriptToRunFinishesAtOnce) {
  Probes({0x7D21});
  zUIGroup* g = Group(0x7C00, {}, {}, {0x7D21});
  ASSERT_NE(g, nullptr);
  struct Case {
    const char* name;
    float p0;
    std::string runs;
  };
  const Case cases[] = {
      {"the script: it has no length, so it is over at once", 1, "32033:Run"},
      {"past the scripts", 2, ""},
      {"none asked", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vuva::EventAny on = P(0);
    // The previous case left the group inactive, so each one activates it again. With no
    // activation scripts, this adds nothing to the trace.
    Send(g, UIGroupActivate, &on);
    ASSERT_TRUE(g->flags & zUIGroup::kActive);
    Vuva::EventAny off = P(c.p0);
    Send(g, UIGroupDeactivate, &off);
    EXPECT_EQ(Trace(), c.runs);
    EXPECT_EQ(g->flags & (zUIGroup::kActive | zUIGroup::kDeactivating), 0u) << "finished";
  }
}

TEST_F(UIGroupTest, ARunningDeactivationFinishesWhenItsTimerRunsOut) {
  zUIGroup* g = Group(0x7C00, {}, {}, {});
  ASSERT_NE(g, nullptr);
  // The state is set by hand because a deactivation with no script length to wait for finishes at
  // once and leaves no timer running.
  g->flags = zUIGroup::kActive | zUIGroup::kDeactivating;
  g->deactivateTimer = 0.5f;
  zUIGroupUpdate(g, nullptr, 0.3f);
  EXPECT_TRUE(g->flags & zUIGroup::kDeactivating);
  EXPECT_NEAR(g->deactivateTimer, 0.2f, 1e-6f);
  // 0.2 left minus 0.3 would be -0.1; the timer ends at exactly 0 and both flags are cleared.
  zUIGroupUpdate(g, nullptr, 0.3f);
  EXPECT_EQ(g->flags, 0u);
  EXPECT_EQ(g->deactivateTimer, 0.0f);
}

TEST_F(UIGroupTest, EventsTheGroupDoesNotHandleGoToEveryWidgetOrToExactlyOneAtRandom) {
  Probes({0x7D10, 0x7D11, 0x7D12});
  zUIGroup* all = Group(0x7C00, {0x7D10, 0x7D11, 0x7D12}, {}, {});
  zUIGroup* one = Group(0x7C01, {0x7D10, 0x7D11, 0x7D12}, {}, {}, true);
  zUIGroup* empty = Group(0x7C02, {}, {}, {}, true);
  ASSERT_NE(all, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(one->flags, static_cast<u32>(zUIGroup::kRandom));
  Send(all, eEvent_Increment);
  EXPECT_EQ(Trace(), "32016:Increment 32017:Increment 32018:Increment");
  int hits[3] = {};
  for (int i = 0; i < 60; ++i) {
    Send(one, eEvent_Increment);
    ASSERT_EQ(ProbeObject::log.size(), 1u) << "exactly one widget each time";
    // The widget uids are consecutive, so subtracting 0x7D10 gives an index from 0 to 2. The size
    // check above must come first, as log[0] needs an entry.
    ++hits[ProbeObject::log[0].to - 0x7D10];
    ProbeObject::log.clear();
  }
  EXPECT_EQ(hits[0] + hits[1] + hits[2], 60);
  // A random choice among zero widgets has to be skipped, not attempted.
  Send(empty, eEvent_Increment);
  EXPECT_EQ(Trace(), "") << "no widgets: nothing";
}

TEST_F(UIGroupTest, TransitionIndicesAreOneBasedZeroKeepsAndNegativeMeansNone) {
  struct Case {
    float v;
    int before, after;
  };
  // The value is truncated before it is judged: 3.7 becomes 3 and gives index 2, while -0.5
  // becomes 0 and keeps the old index. Values too large for an int saturate, giving INT32_MAX - 1
  // after the step to zero-based. -2147483904 is the nearest float below the int range and still
  // has to mean none.
  const Case cases[] = {{0, 4, 4},
                        {1, 4, 0},
                        {3.7f, 0, 2},
                        {-1, 2, -1},
                        {-0.5f, 2, 2},
                        {3e9f, 0, INT32_MAX - 1},
                        {INFINITY, 0, INT32_MAX - 1},
                        {-3e9f, 2, -1},
                        {-2147483904.0f, 2, -1},
                        {std::nanf(""), 2, 2}};
  for (const Case& c : cases) {
    int m = c.before;
    zUIGroup::ChooseTransition(c.v, m);
    EXPECT_EQ(m, c.after) << c.v;
  }
}

}  // namespace ui_group_test
