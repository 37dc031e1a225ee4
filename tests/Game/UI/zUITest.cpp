// UI elements: motions (time, looping, finishing, easing, locking, the
// visibility command), anchors at the display's aspect, automatic menu
// navigation over locked elements, and when pad input starts after focus.
#include "Core/x/xTRC.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/View.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Game/UI/UITestSupport.h"

#include <cmath>

namespace {

using namespace UITest;
using namespace zUIEvents;

class UIElementTest : public Fixture {};

TEST_F(UIElementTest, ALoopingMotionIsAppliedAtItsEndRaisesLoopAndGoesOnFromTheLoopTimePlusTheOvershoot) {
  Element* e = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset).At(10, 20));
  const Vuva::UI_Motion* m = Motion(0x200, 1.0f, {Move(0, 1, 100, 0)}, 0.25f);
  e->RunMotion(m, true, false);
  // Puts the motion just short of its end. The 0.3 s step reaches 1.2 s, 0.2 s past the length, so
  // the motion is applied at 1 s (10 + 100 = 110) and goes on from 0.25 + 0.2 = 0.45.
  e->motionTime = 0.9f;
  handled.clear();
  e->DoUpdate(0.3f);
  EXPECT_FLOAT_EQ(e->current.position.x, 110.0f) << "applied at 1 s";
  EXPECT_EQ(EventsOf(0x100), (std::vector<u32>{UIMotionLoop}));
  EXPECT_EQ(handled[0].from, 0x200u) << "the motion is the sender";
  EXPECT_NEAR(e->motionTime, 0.45f, 1e-5f);
  EXPECT_EQ(e->GetMotion(), m);
  // Three more seconds cross the end four times, since each pass from the loop time lasts only
  // 0.75 s.
  for (int i = 0; i < 10; ++i) e->DoUpdate(0.3f);
  for (u32 ev : EventsOf(0x100)) EXPECT_NE(ev, UIMotionFinished) << "no finished events while it loops";
}

TEST_F(UIElementTest, AMotionPastItsLengthIsAppliedAtItsEndAndSendsItsFinishedEventsOnce) {
  struct Case {
    bool in;
    u32 second;
  };
  // The motion's last argument selects the second finished event: In when true, Out when false.
  // Separate uids keep the two rounds' elements and motions apart.
  for (const Case& c : {Case{false, UIMotionFinishedOut}, Case{true, UIMotionFinishedIn}}) {
    handled.clear();
    const u64 uid = c.in ? 0x101 : 0x102;
    Element* e = Make(uid, Recipe().Flags(eUIFlag_VisibleAtReset));
    const Vuva::UI_Motion* m = Motion(uid + 0x100, 1.0f, {Move(0, 1, 100, -40)}, 0, c.in);
    e->RunMotion(m, false, false);
    // The step overshoots the 1 s length by 0.7 s. The position must stop at 100 and -40 instead
    // of running on to 170 and -68.
    e->DoUpdate(1.7f);
    EXPECT_FLOAT_EQ(e->current.position.x, 100.0f);
    EXPECT_FLOAT_EQ(e->current.position.y, -40.0f);
    EXPECT_EQ(EventsOf(uid), (std::vector<u32>{UIMotionFinished, c.second}));
    EXPECT_EQ(e->GetMotion(), nullptr);
    e->DoUpdate(1.0f);
    EXPECT_EQ(EventsOf(uid).size(), 2u) << "once";
  }
}

// RunMotion itself completes the running motion and applies the new one's first frame, so the
// checks after it need no further update. At 0.5 s the old move stands at 50 and is carried to
// 100.
TEST_F(UIElementTest, RunningAMotionOverARunningOneFinishesTheOldOneBeforeTheNewOnesFirstFrame) {
  Element* e = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset));
  const Vuva::UI_Motion* a = Motion(0x200, 1.0f, {Move(0, 1, 100, 0)});
  const Vuva::UI_Motion* b = Motion(0x201, 1.0f, {Opacity(0, 1, 0, 255)}, 0, true);
  e->RunMotion(a, false, false);
  e->DoUpdate(0.5f);
  handled.clear();
  e->RunMotion(b, false, false);
  // The old motion is an Out motion and the new one an In motion, so the Out event shows whose
  // finish was raised.
  EXPECT_EQ(EventsOf(0x100), (std::vector<u32>{UIMotionFinished, UIMotionFinishedOut}));
  EXPECT_EQ(handled[0].from, 0x200u) << "the old motion's events";
  EXPECT_FLOAT_EQ(e->current.position.x, 100.0f) << "the old motion ended where it ends, the new one starts there";
  EXPECT_EQ(e->current.color & 0xFF, 0u) << "the new motion's first frame";
  EXPECT_EQ(e->GetMotion(), b);
}

TEST_F(UIElementTest, EasedDistancesFollowTheTrapezoidAndMoveLinearlyWithoutRampsOrCruise) {
  Element* e = Make(0x100);
  struct Case {
    // Time, total distance, start, end, the two ramp lengths, and the distance expected at that
    // time.
    float t, d, s, e, a, b, want;
  };
  // With ramps of 0.25 over one second, distance 1 needs a cruise speed of 1 / (1 - 0.125 - 0.125)
  // = 4/3. The first ramp then covers half of 0.25 * 4/3, which is 1/6, and the middle of the
  // cruise adds 1/3 to reach 0.5. A span of zero length yields the whole distance at once.
  const Case cases[] = {
      {0.0f, 100, 0, 1, 0, 0, 0.0f},          {0.25f, 100, 0, 1, 0, 0, 25.0f},
      {0.5f, 100, 0, 1, 0, 0, 50.0f},         {1.0f, 100, 0, 1, 0, 0, 100.0f},
      {1.5f, 100, 1, 3, 0, 0, 25.0f},         {0.25f, 1, 0, 1, 0.25f, 0.25f, 1.0f / 6.0f},
      {0.5f, 1, 0, 1, 0.25f, 0.25f, 0.5f},    {1.0f, 1, 0, 1, 0.25f, 0.25f, 1.0f},
      {0.25f, 100, 0, 1, 1, 1, 25.0f},  // half of the ramps is the whole duration: linear
      {1.0f, 100, 0, 1, 1, 1, 100.0f},        {0.0f, 100, 0, 0, 0, 0, 100.0f},
  };
  for (const Case& c : cases) {
    const float got = e->CalcAcceleratedDistance(c.t, c.d, c.s, c.e, c.a, c.b);
    // Two kinds of row would make a plain formula divide by zero: start equal to end, and ramps
    // whose halves use up the whole duration.
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, c.want, 1e-4f) << "t " << c.t << " over " << c.s << "-" << c.e << " ramps " << c.a << "/" << c.b;
  }
}

TEST_F(UIElementTest, ALockedElementShowsNoMotionChange) {
  Element* e = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset).At(5, 6));
  // The lock is set before the motion starts, so neither the first frame in RunMotion nor the
  // later update may touch position or colour.
  e->locked = true;
  e->RunMotion(Motion(0x200, 1.0f, {Move(0, 1, 100, 100), Opacity(0, 1, 255, 0)}), false, false);
  e->DoUpdate(0.5f);
  EXPECT_FLOAT_EQ(e->current.position.x, 5.0f);
  EXPECT_FLOAT_EQ(e->current.position.y, 6.0f);
  EXPECT_EQ(e->current.color, 0xFFFFFFFFu);
}

TEST_F(UIElementTest, OnlyTheVisibilityCommandActsOnAnInvisibleElement) {
  Element* hidden = Make(0x100, Recipe().At(5, 6));
  ASSERT_FALSE(hidden->visible);
  hidden->RunMotion(Motion(0x200, 1.0f, {Move(0, 1, 100, 0), Opacity(0, 1, 255, 0)}), false, false);
  // Halfway through, a visible element would stand at x 55 with a reduced alpha; this one keeps
  // its authored position and full white.
  hidden->DoUpdate(0.5f);
  EXPECT_FLOAT_EQ(hidden->current.position.x, 5.0f);
  EXPECT_EQ(hidden->current.color, 0xFFFFFFFFu);
  EXPECT_FALSE(hidden->visible);

  Element* shown = Make(0x101, Recipe().At(5, 6));
  // The command window of Show opens at time 0, so visibility changes within RunMotion. The move
  // follows the motion's own time: at 0.5 s it adds half of 100 to the authored 5.
  shown->RunMotion(Motion(0x201, 1.0f, {Move(0, 1, 100, 0), Show(0, 0.2f, true)}), false, false);
  EXPECT_TRUE(shown->visible) << "the visibility command acts on the invisible element";
  EXPECT_FLOAT_EQ(shown->current.position.x, 5.0f);
  shown->DoUpdate(0.5f);
  EXPECT_FLOAT_EQ(shown->current.position.x, 55.0f) << "visible now, the move acts";
}

TEST_F(UIElementTest, TheSetMotionEventFindsTheMotionByUidAndStopsItWithoutParameters) {
  Element* e = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset));
  const Vuva::UI_Motion* m = Motion(0x200, 1.0f, {Move(0, 1, 100, 0)});
  // The payload is 16 bytes: the motion's uid at offset 0 and a float at offset 8 that turns
  // looping on when it is 1.
  Vuva::EventAny p(16);
  p.SetU64(0, 0x200);
  p.SetF32(8, 1.0f);
  zEntEvent(e, UISetMotion, &p);
  EXPECT_EQ(e->GetMotion(), m);
  EXPECT_TRUE(e->motionLoop);
  // No update has run since the motion started, so x reaches 100 only because stopping applies the
  // motion's end, even for a looping one.
  zEntEvent(e, UISetMotion);
  EXPECT_EQ(e->GetMotion(), nullptr);
  EXPECT_FLOAT_EQ(e->current.position.x, 100.0f) << "stopped at its end";
}

// --- Anchors ---------------------------------------------------------------------------------

class UIAnchorTest : public Fixture {
 protected:
  // The screen view set by Screen is a member of this fixture, so the global pointer must be taken
  // back before the members are destroyed.
  void TearDown() override {
    Graphics::HackSetScreenView(nullptr);
    Fixture::TearDown();
  }
  // A screen whose UI viewport makes the display aspect a.
  void Screen(float a) {
    view.Create();
    view.AddViewport(&ui);
    const int w = Graphics::Display::GetScreenWidth(), h = Graphics::Display::GetScreenHeight();
    const float base = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 4.0f / 3.0f;
    // The ratio wanted is divided by the screen's own, so that their product is a again: 16:9 on a
    // 4:3 screen needs a pixel aspect of 4/3. A screen height of zero falls back to 4:3 for the
    // base.
    ui.SetPixelAspect(a / base);
    Graphics::HackSetScreenView(&view);
    // The aspect is cached, so without this the value of an earlier screen would remain in use.
    zUIForgetDisplayAspect();
  }
  Graphics::ScreenView view;
  Graphics::Viewport ui{Graphics::Viewport::VIEWPORT_UI};
};

TEST_F(UIAnchorTest, AnchoredElementsMoveTowardsTheEdgesTheAspectWidensOrNarrows) {
  struct Case {
    float aspect;
    u32 anchor;
    float dx, dy;
  };
  // The offsets fit a 4:3 area of 864 by 648 units. At 16:9 its width becomes 1152, which is 144
  // more on each side; at 1:1 its height becomes 864, which is 108 more above and below. A wider
  // display thus shifts only left and right anchors, a narrower one only top and bottom anchors,
  // and y grows upwards.
  const Case cases[] = {
      {16.0f / 9.0f, Vuva::Left, -144, 0},      {16.0f / 9.0f, Vuva::Right, 144, 0},
      {16.0f / 9.0f, Vuva::TopLeft, -144, 0},   {16.0f / 9.0f, Vuva::BottomRight, 144, 0},
      {16.0f / 9.0f, Vuva::Top, 0, 0},          {16.0f / 9.0f, Vuva::Center, 0, 0},
      {4.0f / 3.0f, Vuva::Left, 0, 0},          {4.0f / 3.0f, Vuva::Top, 0, 0},
      {1.0f, Vuva::Top, 0, 108},                {1.0f, Vuva::BottomLeft, 0, -108},
      {1.0f, Vuva::Left, 0, 0},
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    // The screen has to be set before Make, because the anchor's offset is already in the position
    // when Make returns.
    Screen(c.aspect);
    Element* e = Make(uid++, Recipe().Anchor(c.anchor).At(10, 20));
    EXPECT_NEAR(e->current.position.x, 10 + c.dx, 1e-3f) << "aspect " << c.aspect << " anchor " << c.anchor;
    EXPECT_NEAR(e->current.position.y, 20 + c.dy, 1e-3f) << "aspect " << c.aspect << " anchor " << c.anchor;
  }
}

TEST_F(UIAnchorTest, WithoutAUIViewportTheAspectIsThePlainScreenRatioAndIsKept) {
  // Drops an aspect that an earlier test may have left cached, since this first check has to see a
  // fresh computation without a UI viewport.
  zUIForgetDisplayAspect();
  const int w = Graphics::Display::GetScreenWidth(), h = Graphics::Display::GetScreenHeight();
  const float want = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 4.0f / 3.0f;
  EXPECT_FLOAT_EQ(zUIDisplayAspect(), want);
  Screen(16.0f / 9.0f);
  EXPECT_FLOAT_EQ(zUIDisplayAspect(), 16.0f / 9.0f);
  // The pixel aspect changes without zUIForgetDisplayAspect, so the cached 16:9 must come back.
  ui.SetPixelAspect(3.0f);
  EXPECT_FLOAT_EQ(zUIDisplayAspect(), 16.0f / 9.0f) << "computed once";
}

// --- Navigation ------------------------------------------------------------------------------

TEST_F(UIElementTest, VerticalNavigationPassesOverLockedElementsAndAHorizontalOneStops) {
  // Both Down and Left of the first element lead to the locked one, so the two walks differ only
  // in direction. Downwards, the locked element's own Down link carries the walk on to 0x102.
  Element* a = Make(0x100, Recipe().Flags(eUIFlag_FocusAtReset).Down(0x101).Left(0x101));
  Element* b = Make(0x101, Recipe().Down(0x102));
  Element* c = Make(0x102);
  b->locked = true;
  // The member pointer says which link to follow at every element, and the event is the
  // direction's own, raised after the general UIAutoMenuRun.
  a->AutoMenu(&Vuva::zUI::autoMenuDown, UIAutoMenuRunDown);
  EXPECT_FALSE(a->focus);
  EXPECT_FALSE(b->focus) << "the locked element gets no focus";
  EXPECT_TRUE(c->focus);
  EXPECT_TRUE(c->selected);
  std::vector<u32> ofA = EventsOf(0x100);
  ASSERT_GE(ofA.size(), 3u);
  EXPECT_EQ(ofA[0], UIAutoMenuRun);
  EXPECT_EQ(ofA[1], UIAutoMenuRunDown);

  // Restores the starting focus by hand for the second walk. There the first element gives up its
  // focus although no other element receives it.
  a->focus = true;
  c->focus = false;
  a->AutoMenu(&Vuva::zUI::autoMenuLeft, UIAutoMenuRunLeft);
  EXPECT_FALSE(a->focus);
  EXPECT_FALSE(b->focus);
  EXPECT_FALSE(c->focus) << "left and right do not pass over a locked element";
}

TEST_F(UIElementTest, ACycleOfLockedElementsEndsTheWalkWithNoElementFocused) {
  Element* a = Make(0x100, Recipe().Flags(eUIFlag_FocusAtReset).Up(0x101));
  Element* b = Make(0x101, Recipe().Up(0x102));
  Element* c = Make(0x102, Recipe().Up(0x101));
  // The Up links run from 0x100 to 0x101 to 0x102 and back to 0x101. With both targets locked, a
  // walk that merely followed links would never return, so it has to notice the cycle.
  b->locked = c->locked = true;
  a->AutoMenu(&Vuva::zUI::autoMenuUp, UIAutoMenuRunUp);
  EXPECT_FALSE(a->focus);
  EXPECT_FALSE(b->focus);
  EXPECT_FALSE(c->focus);
}

// --- Input after focus -----------------------------------------------------------------------

// Pad 0 present: the input pass activates it, which shows the pass ran.
TEST_F(UIElementTest, AnElementFocusedDuringAFrameTakesPadInputOnlyFromTheNextFrameUnlessItAsksForMore) {
  globals.showMenuOnBoot = false;
  // Without the menu on boot, the input pass makes the present pad 0 active.
  for (u32 flags : {0u, static_cast<u32>(eUIFlag_InputWithoutFocus)}) {
    xTRCPadsClear();
    xTRCPadInsert(0);
    // The slot goes back to inserted for each flag value; otherwise the active state left by the
    // first round would satisfy the second.
    xTRCPadSetState(0, TRC_PadInserted);
    Element* e = Make(flags ? 0x101 : 0x100, Recipe().Flags(eUIFlag_VisibleAtReset | flags));
    e->lastFocus = e->focus;  // the manager's start of the frame
    // Focus arrives after lastFocus was taken, so focus is true while lastFocus is still false.
    // This update must then ignore the pad unless the element carries eUIFlag_InputWithoutFocus.
    zEntEvent(e, UIFocusOn);
    e->DoUpdate(0.016f);
    EXPECT_EQ(xTRCPadGetStatePort(0), flags ? TRC_PadActive : TRC_PadInserted) << "flags " << flags;
    e->lastFocus = e->focus;  // the next frame
    e->DoUpdate(0.016f);
    EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadActive);
  }
  xTRCPadsClear();
}

}  // namespace

namespace {

TEST_F(UIElementTest, TheStateEventsChangeVisibilityFocusSelectionAndBrightnessAsTheFlagsSay) {
  struct Case {
    u32 flags;
    std::vector<u32> events;
    bool visible, focus, selected, brighten;
  };
  // Each element starts from its AtReset flags, then takes the events in order, and only the final
  // state is compared. The pair with Invisible shows that focus is lost only with
  // eUIFlag_InvisibleTakesFocus; the last row shows UIReset returning to the flags' state.
  const Case cases[] = {
      {0, {UIFocusOn_Select}, false, true, true, false},
      {eUIFlag_FocusShows, {UIFocusOn}, true, true, false, false},
      {eUIFlag_FocusShows | eUIFlag_VisibleAtReset, {UIFocusOff}, false, false, false, false},
      {eUIFlag_VisibleGivesFocus, {zUIEvents::Visible}, true, true, false, false},
      {eUIFlag_InvisibleTakesFocus | eUIFlag_FocusAtReset, {zUIEvents::Invisible}, false, false, false, false},
      {eUIFlag_FocusAtReset, {zUIEvents::Invisible}, false, true, false, false},
      {0, {UIVisible_FocusOn_Select, UIBrighten}, true, true, true, true},
      {eUIFlag_VisibleAtReset | eUIFlag_FocusAtReset | eUIFlag_SelectedAtReset | eUIFlag_BrightAtReset,
       {UIFocusOff_Unselect_Invisible, UIUnbrighten},
       false, false, false, false},
      {0, {UIFlipVisibility}, true, false, false, false},
      {eUIFlag_VisibleAtReset, {UIFlipVisibility}, false, false, false, false},
      {eUIFlag_VisibleAtReset, {UIFocusOn_Select, UIReset}, true, false, false, false},
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    Element* e = Make(uid++, Recipe().Flags(c.flags));
    for (u32 ev : c.events) zEntEvent(e, ev);
    EXPECT_EQ(e->visible, c.visible) << "flags " << c.flags << " first event " << c.events[0];
    EXPECT_EQ(e->focus, c.focus) << "flags " << c.flags << " first event " << c.events[0];
    EXPECT_EQ(e->selected, c.selected) << "flags " << c.flags << " first event " << c.events[0];
    EXPECT_EQ(e->brighten, c.brighten) << "flags " << c.flags << " first event " << c.events[0];
  }
}

TEST_F(UIElementTest, SelectionRunsTheSelectionMotionsOrStopsTheRunningOne) {
  const Vuva::UI_Motion* grow = Motion(0x200, 1.0f, {Move(0, 1, 0, 30)});
  const Vuva::UI_Motion* shrink = Motion(0x201, 1.0f, {Move(0, 1, 0, -30)});
  // The looping flag belongs to the selected motion alone, so the unselected one must run with
  // motionLoop false.
  Recipe r = Recipe().Flags(eUIFlag_VisibleAtReset | eUIFlag_SelectRunsMotion | eUIFlag_UnselectRunsMotion |
                            eUIFlag_SelectedMotionLoops);
  r.selectedMotion = 0x200, r.unselectedMotion = 0x201;
  Element* e = Make(0x100, r);
  zEntEvent(e, UISelect);
  EXPECT_EQ(e->GetMotion(), grow);
  EXPECT_TRUE(e->motionLoop);
  zEntEvent(e, UIUnselect);
  EXPECT_EQ(e->GetMotion(), shrink);
  EXPECT_FALSE(e->motionLoop);

  // Without eUIFlag_SelectRunsMotion, selecting starts nothing but still ends what is running. No
  // time passes here, so y 30 is the end of the looping motion applied by the stop.
  Recipe stopOnly = Recipe().Flags(eUIFlag_VisibleAtReset | eUIFlag_UnselectRunsMotion);
  stopOnly.unselectedMotion = 0x201;
  Element* f = Make(0x101, stopOnly);
  f->RunMotion(grow, true, false);
  zEntEvent(f, UISelect);
  EXPECT_EQ(f->GetMotion(), nullptr) << "selecting stops the running motion";
  EXPECT_FLOAT_EQ(f->current.position.y, 30.0f) << "at its end";
}

TEST_F(UIElementTest, SignalRaisesOnTheElementThenFiresItsLinksOrTheCustomHandler) {
  Probe(0x300);
  // Each link names the event it listens for, the event it sends, and the target's uid. Signalling
  // UIFocusOn may fire only the first: the second is disabled and the third waits for UISelect.
  Element* e = Make(0x100, Recipe().Links({{UIFocusOn, 0x1111, 0x300},
                                           TestSupport::LinkRecipe(UIFocusOn, 0x2222, 0x300).Disabled(),
                                           {UISelect, 0x3333, 0x300}}));
  e->Signal(UIFocusOn);
  EXPECT_TRUE(e->focus) << "the element's own handler first";
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u) << "the disabled link and the other event's link stay";
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, 0x1111u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].from, 0x100u);

  struct Seen {
    u64 to;
    u32 event;
    void* user;
  };
  // Static storage lets the lambda below reach the vector without a capture. It also survives a
  // repeated run of the test, hence the clear.
  static std::vector<Seen> seen;
  seen.clear();
  int user = 0;
  zUISetCustomSignalHandler([](zUI*, u64 to, u32 event, Vuva::EventAny*, void* u) { seen.push_back({to, event, u}); },
                            &user);
  // The handler receives the link's target and outgoing event, plus the user pointer it was
  // installed with; the probe's log must not grow.
  e->Signal(UISelect);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].to, 0x300u);
  EXPECT_EQ(seen[0].event, 0x3333u);
  EXPECT_EQ(seen[0].user, &user);
  EXPECT_EQ(TestSupport::ProbeObject::log.size(), 1u) << "the handler replaces delivery";
}

TEST_F(UIElementTest, AWidgetAnchoredElementIsPlacedRelativeToItsParent) {
  Element* parent = Make(0x100, Recipe().At(100, 50));
  Element* child = nullptr;
  {
    // The anchor widget's uid sits in the record's anchorWidget field.
    Tools::SchemaWriter w(kElementRecord);
    auto root = w.Root();
    auto ui = root.Embed("ui");
    TestSupport::WriteBase(ui.Embed("base"), 0x101, kElementHash, 1);
    // Three rows of four, with the position in the last column: x 130 and y 40, and a scale of 10.
    // Against the parent at 100, 50 this gives the relative position 30, -10.
    const float transform[12] = {10, 0, 0, 130, 0, 10, 0, 40, 0, 0, 1, 0};
    for (u32 i = 0; i < 12; ++i) ui.Set("Transform", transform[i], i);
    ui.Set("anchor", Vuva::Widget).SetU64("anchorWidget", 0x100);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    child = Activate<Element>(Insert(0x101, kElementHash, w.Finish()));
  }
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, parent);
  EXPECT_FLOAT_EQ(child->current.position.x, 30.0f) << "relative to the widget's authored place";
  EXPECT_FLOAT_EQ(child->current.position.y, -10.0f);
  // Only the parent moves. The child's own position stays relative, and GetX and GetTransform add
  // the parent's current place: 200 + 30 = 230, while y remains 50 - 10 = 40.
  parent->current.position.x = 200;
  EXPECT_FLOAT_EQ(child->GetX(), 230.0f);
  EXPECT_FLOAT_EQ(child->GetY(), 40.0f);
  Math::Matrix43 m;
  child->GetTransform(m);
  EXPECT_FLOAT_EQ(m.GetPos().x, 230.0f);
  EXPECT_FLOAT_EQ(m.GetScale().x, 10.0f);
}

}  // namespace

namespace {

TEST_F(UIElementTest, MotionAndMovieRecordsAreDeclaredForTheFixUpAndTheWritersAndABadMotionIsRefused) {
  EXPECT_EQ(Schema::FindWmlCase(kMotionHash), &Vuva::kUIMotionRecord);
  EXPECT_EQ(Schema::FindWmlCase(0x798E1FDB), &Vuva::kzScaleformAssetRecord);  // "ScaleformPlayer"
  EXPECT_EQ(Vuva::kUIMotionRecord.size, 56u);
  EXPECT_EQ(Vuva::kUIMotionCommandRecord.size, 44u);
  EXPECT_EQ(Vuva::kzScaleformAssetRecord.size, 256u);
  EXPECT_EQ(Vuva::kzUIRecord.size, 168u);

  // Three commands announced, one written: the blob is refused and its
  // uid names no motion.
  Tools::SchemaWriter w(Vuva::kUIMotionRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x200, kMotionHash, 1);
  root.Set("cmdCount", 1).Set("totalTime", 1.0f);
  root.Follow("commands", 1)[0].Set("type", 0).Set("endTime", 1.0f).Set("enabled", 1);
  // The record is written with a matching count of 1 and altered only afterwards, so the count is
  // the one thing wrong with it.
  std::vector<u8> blob = w.FinishUnchecked();
  blob[24] = 3;  // cmdCount
  World::EntityHandleBase* h = Insert(0x200, kMotionHash, blob);
  ASSERT_NE(h, nullptr);
  // Insertion still returns a handle, but with type 0. Setting a motion by this uid must then
  // leave the element without one.
  EXPECT_EQ(h->typeID, 0u);
  Element* e = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset));
  Vuva::EventAny p(16);
  p.SetU64(0, 0x200);
  zEntEvent(e, UISetMotion, &p);
  EXPECT_EQ(e->GetMotion(), nullptr);
}

}  // namespace
