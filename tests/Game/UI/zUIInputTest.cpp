// The input pass of UI elements: button events in their order, Start, the
// pads the pause type visits, the focus type's players, activation by Start
// and automatic navigation from the direction buttons. The console
// requirements' pad table is walked slot by slot, each slot's pad on its own
// port (slot i need not hold port i).
#include "Core/x/xTRC.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Game/UI/UITestSupport.h"

#include <set>

namespace {

using namespace UITest;
using namespace zUIEvents;

// An input whose presses and releases of this frame the test names.
class ScriptedInput : public zPlayerInputAI {
 public:
  bool Pressed(u32 which, bool, bool) override { return pressed.count(which) != 0; }
  bool Released(u32 which, bool, bool) override { return released.count(which) != 0; }
  std::set<u32> pressed, released;
};

class UIInputTest : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zUIMgrResetForTests();
    saved = zPlayerInputNS::padManager.humanPads[0];
    savedSecond = zPlayerInputNS::padManager.humanPads[1];
    zPlayerInputNS::padManager.humanPads[0].pad = &input;
    zPlayerInputNS::padManager.humanPads[0].gamePort = 0;
    // The console requirements' pad table: port 0 present and active in
    // slot 0, player 0's.
    xTRCPadsClear();
    xTRCPadInsert(0);
    xTRCPadSetPortPlayerMap(0, 0);
    globals.showMenuOnBoot = true;
    globals.playerPort[0] = 0;
  }
  void TearDown() override {
    zPlayerInputNS::padManager.humanPads[0] = saved;
    zPlayerInputNS::padManager.humanPads[1] = savedSecond;
    xTRCPadsClear();
    globals.showMenuOnBoot = false;
    globals.firstStartPressed = false;
    globals.playerPort[0] = -1;
    zGameStateReset();
    zUIMgrResetForTests();
    Fixture::TearDown();
  }
  // A focused element, as at the start of a frame.
  Element* Focused(u64 uid, Recipe r = {}) {
    r.flags |= eUIFlag_FocusAtReset | eUIFlag_VisibleAtReset;
    Element* e = Make(uid, r);
    e->lastFocus = true;
    return e;
  }
  // The pad events an element raised on itself this frame.
  std::vector<u32> PadEvents(Element* e) {
    handled.clear();
    e->DoUpdate(0.016f);
    std::vector<u32> out;
    for (const Handled& h : handled)
      if (h.to == e->id && h.event != UIFocusOff && h.event != UIUnselect) out.push_back(h.event);
    return out;
  }

  // A second pad, on game port 2.
  void SecondPadOnPortTwo() {
    zPlayerInputNS::padManager.humanPads[1].pad = &second;
    zPlayerInputNS::padManager.humanPads[1].gamePort = 2;
  }
  // Slot 0 holds port 2 and slot 1 port 0, both in the state given.
  static void PortTwoBeforePortZero(_tagTRCState state) {
    xTRCPadsClear();
    xTRCPadInsert(2);
    xTRCPadInsert(0);
    xTRCPadSetState(0, state);
    xTRCPadSetState(1, state);
  }

  ScriptedInput input, second;
  zPlayerInputPadMgr::PadData saved, savedSecond;
};

TEST_F(UIInputTest, ReleasesThenPressesAreRaisedInTheirOrderWithSelectOnlyWhileAllowed) {
  Element* e = Focused(0x100);
  input.released = {104, 89, 101, 96, 99, 107};
  input.pressed = {94, 102, 92, 99, 107};
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadReleaseUp, PadReleaseRight, PadReleaseX, PadReleaseR2,
                                             PadReleaseSelect, PadReleaseAny, PadPressDown, PadPressTriangle,
                                             PadPressSelect, PadPressR1, PadPressAny}));
  zUI::bAllowSelectInput = false;
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadReleaseUp, PadReleaseRight, PadReleaseX, PadReleaseR2, PadReleaseAny,
                                             PadPressDown, PadPressTriangle, PadPressR1, PadPressAny}));
}

TEST_F(UIInputTest, StartIsRaisedAndClearsTheMessageUnlessItIsOffOrTheUpgradePauseEndsThePass) {
  Element* e = Focused(0x100);
  input.pressed = {100, 89};
  TRC::MsgBoxManager& boxes = TRC::MsgBoxManager::Instance;
  xTRCPadDisplayMessage(1, 1);
  ASSERT_EQ(boxes.queueSize, 1);
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadPressStart, PadPressX}));
  EXPECT_EQ(boxes.queueSize, 0) << "the controller message is taken away";
  xTRCPadDisplayMessage(1, 1);
  UIMgr::noPressStart = true;
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadPressX}));
  EXPECT_EQ(boxes.queueSize, 1) << "no Start: the message stays";
  UIMgr::noPressStart = false;
  zUISetPauseType(Vuva::PAUSE_UPGRADE);
  EXPECT_TRUE(PadEvents(e).empty()) << "the pass ends at Start";
}

TEST_F(UIInputTest, APausedGameTakesOnlyTheReleases) {
  Element* e = Focused(0x100);
  input.released = {101};
  input.pressed = {102};
  gGameMode = eGameMode_Pause;
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadReleaseUp}));
}

TEST_F(UIInputTest, ThePauseTypeChoosesActiveOrPresentPadsAndTheFocusTypeThePlayers) {
  input.pressed = {89};
  struct Case {
    Vuva::ePauseType type;
    bool paused;
    _tagTRCState slotState;   // console-requirements state of port 0
    u32 focusType;
    u32 activePads;
    bool raised;
  };
  const Case cases[] = {
      {Vuva::PAUSE_NORMAL, false, TRC_PadActive, Vuva::FocusAll, 0xFFFFFFFF, true},
      {Vuva::PAUSE_NORMAL, false, TRC_PadInserted, Vuva::FocusAll, 0xFFFFFFFF, false},  // present, not active
      {Vuva::PAUSE_MAINMENU, false, TRC_PadInserted, Vuva::FocusAll, 0xFFFFFFFF, true},
      {Vuva::PAUSE_JOIN, false, TRC_PadInserted, Vuva::FocusAll, 0xFFFFFFFF, false},
      {Vuva::PAUSE_NORMAL, false, TRC_PadActive, Vuva::FocusSecondPlayer, 0xFFFFFFFF, false},
      {Vuva::PAUSE_NORMAL, false, TRC_PadActive, Vuva::FocusAll, 0xFFFFFFFE, false},
      {Vuva::PAUSE_NORMAL, false, TRC_PadActive, Vuva::FocusPrimaryPlayer, 0, true},
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    Recipe r;
    r.focusType = c.focusType;
    Element* e = Focused(uid++, r);
    zUISetPauseType(c.type);
    xTRCPadSetState(0, c.slotState);
    UIMgr::activeUIPads = c.activePads;
    const std::vector<u32> got = PadEvents(e);
    EXPECT_EQ(!got.empty(), c.raised) << "pause type " << c.type << " state " << c.slotState << " focus "
                                      << c.focusType << " pads " << c.activePads;
  }
}

TEST_F(UIInputTest, StartOnAnInsertedPadActivatesItOnlyWhenThisFrameAllowsIt) {
  Element* e = Focused(0x100);
  // Slot 0 holds port 2, slot 1 port 0; both inserted, neither active.
  xTRCPadsClear();
  xTRCPadInsert(2);
  xTRCPadInsert(0);
  xTRCPadSetState(0, TRC_PadInserted);
  xTRCPadSetState(1, TRC_PadInserted);
  input.pressed = {10};
  globals.firstStartPressed = true;
  zUI::SetAllowPadActivationThisFrame(0, false);
  e->DoUpdate(0.016f);
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadInserted);
  EXPECT_EQ(xTRCPadGetPadPort(0), 2);
  xTRCPadDisplayMessage(0, 1);
  ASSERT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1);
  zUI::ResetAllowPadActivationThisFrame();
  e->DoUpdate(0.016f);
  // Activated: the slot set active and moved ahead of the inserted one, and
  // the console-requirements layer's reset took the controller message.
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 0) << "the controller message cleared";
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadActive);
  EXPECT_EQ(xTRCPadGetPadPort(0), 0);
  EXPECT_EQ(xTRCPadGetStatePort(2), TRC_PadInserted);
}

TEST_F(UIInputTest, StartOnTwoInsertedPadsActivatesThemInSlotOrderSoTheFirstSlotsPadIsPlayerOne) {
  Element* e = Focused(0x100);
  SecondPadOnPortTwo();
  PortTwoBeforePortZero(TRC_PadInserted);
  input.pressed = second.pressed = {10};
  globals.firstStartPressed = true;
  ASSERT_TRUE(globals.allowPadActiveOnStart);
  e->DoUpdate(0.016f);
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadActive);
  EXPECT_EQ(xTRCPadGetStatePort(2), TRC_PadActive);
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(0), 2) << "slot 0's pad (port 2) is activated first";
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(1), 0);
}

TEST_F(UIInputTest, WithoutTheMenuAtBootThePadInSlotZeroPlaysWhateverItsPort) {
  Element* e = Focused(0x100);
  PortTwoBeforePortZero(TRC_PadInserted);
  globals.showMenuOnBoot = false;
  e->DoUpdate(0.016f);
  EXPECT_EQ(xTRCPadGetPadPort(0), 2);
  EXPECT_EQ(xTRCPadGetStatePort(2), TRC_PadActive);
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadInserted) << "port 0 is in slot 1";
}

TEST_F(UIInputTest, TheCommandPassVisitsTheSlotsInOrderEachOnItsPadsPort) {
  Element* e = Focused(0x100);
  SecondPadOnPortTwo();
  PortTwoBeforePortZero(TRC_PadActive);
  xTRCPadSetPortPlayerMap(0, 0);
  xTRCPadSetPortPlayerMap(2, 1);
  second.pressed = {89};  // port 2: A
  input.pressed = {102};  // port 0: Down
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadPressX, PadPressDown}));
  EXPECT_EQ(e->port, 0) << "the last slot visited holds port 0";
  // Slot 0 (port 2) only inserted, slot 1 (port 0) active: port 0 is still
  // read, port 2 is not.
  xTRCPadSetState(0, TRC_PadInserted);
  EXPECT_EQ(PadEvents(e), (std::vector<u32>{PadPressDown}));
}

TEST_F(UIInputTest, TheDirectionButtonsNavigateElementsThatAskForIt) {
  Element* a = Focused(0x100, Recipe().Flags(eUIFlag_AutoMenu).Down(0x101));
  Element* b = Make(0x101);
  input.pressed = {102};
  a->DoUpdate(0.016f);
  EXPECT_FALSE(a->focus);
  EXPECT_TRUE(b->focus);
  Element* c = Focused(0x102, Recipe().Down(0x101));
  b->focus = false;
  c->DoUpdate(0.016f);
  EXPECT_FALSE(b->focus) << "without the flag no navigation";
}

}  // namespace
