// The console-requirement glue: the controller slots (unplugging, re-insertion
// over successive updates, reordering, counts, the port-to-player map) and
// the game interface (pausing around console boxes, the dialogue movie's
// message boxes, players and ports, the keyboard movie).
#include "Core/x/xTRC.h"

#include "Core/x/xGameHost.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xScreenFade.h"
#include "Platform/GFx/GFxValue.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trc_glue_test {

// The game as the glue sees it, recording what it is asked to do.
class RecordingGame : public xGameHost {
 public:
  int GameMode() override { return mode; }
  int GameState() override { return state; }
  bool GamePauseIfPossible(int s) override {
    // Logged before the answer is known, so a refused request still leaves an entry.
    log.push_back("pause-if-possible " + std::to_string(s));
    if (!pausable) return false;
    Enter(s);
    return true;
  }
  void GamePause(int s) override {
    log.push_back("pause " + std::to_string(s));
    Enter(s);
  }
  void GameStateSwitch(int s) override {
    log.push_back("switch " + std::to_string(s));
    Enter(s);
  }
  void GameStateSwitchEvent(int s) override {
    log.push_back("switch-event " + std::to_string(s));
    Enter(s);
  }
  bool CinematicRunning() override { return cinematic; }
  void SetAllowUIInput(bool allow) override { allowInput = allow; }
  void SetUIDisabledWhenPadMissing(bool disabled) override { padMissing = disabled; }
  void PauseMoviesForTRC(bool pause) override { log.push_back(pause ? "movies-trc on" : "movies-trc off"); }
  void PauseMoviesForMenu(bool pause) override { log.push_back(pause ? "movies-menu on" : "movies-menu off"); }
  bool MoviePlay(xBase*) override {
    log.push_back("play");
    // Stays set until a test clears it, which is how a test lets the movie end.
    playing = true;
    return true;
  }
  bool MovieIsPlaying(xBase*) override { return playing; }
  void MovieSetInput(xBase*, u32 pads, u32 pointers) override {
    log.push_back("input " + std::to_string(pads) + " " + std::to_string(pointers));
  }
  void MovieSetVariable(xBase*, const char* path, int value) override {
    log.push_back(std::string("set ") + path + " " + std::to_string(value));
  }
  void MovieInvoke(xBase*, const char* function, u32 count, const char** args) override {
    std::string line = std::string("call ") + function;
    // A null argument is written as "null" so that it can be told from an empty string.
    for (u32 i = 0; i < count; ++i) line += std::string(" [") + (args[i] ? args[i] : "null") + "]";
    log.push_back(line);
  }
  void MovieInvokeValues(xBase*, const char* function, u32 count, const GFxValue* args) override {
    std::string line = std::string("values ") + function;
    // Strings are logged as they are and everything else as a number cut to an integer.
    for (u32 i = 0; i < count; ++i)
      line += args[i].IsString() ? std::string(" ") + args[i].GetString()
                                 : " " + std::to_string(static_cast<int>(args[i].GetNumber()));
    log.push_back(line);
  }
  void EventToAllMovies(u32 event) override { events.push_back(event); }
  // Only player 0 has a port; other players get -1.
  int PlayerPort(int player) override { return player == 0 ? port0 : -1; }

  void Enter(int s) {
    state = s;
    // Keeps the mode in step with the state: 0 gives mode 0, the console pause 3 gives mode 1 and
    // the playing state 7 gives mode 2.
    mode = s <= 0 ? 0 : s <= 5 ? 1 : 2;  // title, pause and game states as the game groups them
  }

  int mode = 2, state = 7, port0 = 0;
  // allowInput and padMissing start at the opposite of what a finished activation leaves, so a
  // test can see that they were really set.
  bool pausable = true, cinematic = false, allowInput = false, padMissing = true, playing = false;
  std::vector<std::string> log;
  std::vector<u32> events;
};

// The two events count differently: this one goes by slot and the next by port. A pad on port 1
// sitting in slot 0 is announced as activated pad 2.
constexpr u32 kPad3Unplugged = 0xBD06BCDF;
constexpr u32 kPad2Activated = 0xC378439E;

class TRCGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host, the pad table, the fade count and the interface are all global, so each test puts
    // them back to a known start.
    xGameSetHost(&game);
    xTRCPadsClear();
    ScreenFade::GlobalData::cnt_fadesInProgress = 0;
    g_gameInterface = xGameInterface{};
  }
  void TearDown() override {
    // The host dies with the fixture, so the global pointer to it is dropped here.
    xGameSetHost(nullptr);
    xTRCPadsClear();
  }
  RecordingGame game;
};

TEST_F(TRCGlueTest, PadsTakeFreeSlotsAndAnUnpluggedOneMovesToSlotZero) {
  for (int port : {0, 1, 2}) xTRCPadInsert(port);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(xTRCPadGetPadPort(slot), slot);
    EXPECT_EQ(xTRCPadGetStateIdx(slot), TRC_PadActive);
    EXPECT_EQ(xTRCPadGetPadStateIdx(slot), TRC_PadStatePresent);
  }
  // The event number comes from the slot held before the swap: slot 2 is announced as 3. The slot
  // then trades places with slot 0, which puts port 2 first and port 0 in slot 2.
  xTRCPadRemove(2);
  EXPECT_EQ(game.events, std::vector<u32>{kPad3Unplugged}) << "the slot's number, counted from 1";
  EXPECT_EQ(xTRCPadGetPadPort(0), 2);
  EXPECT_EQ(xTRCPadGetStateIdx(0), TRC_PadMissing);
  EXPECT_EQ(xTRCPadGetPadStateIdx(0), TRC_PadStateMissingDuringGameplay);
  EXPECT_EQ(xTRCPadGetPadPort(2), 0) << "swapped with slot 0";
  EXPECT_EQ(xTRCPadGetPadStatePort(2), TRC_PadStateMissingDuringGameplay);
  EXPECT_EQ(xTRCPadGetPadStatePort(3), TRC_PadStateUnknown) << "no slot holds port 3";
  EXPECT_TRUE(xTRCPadIsPort(3, TRC_Unknown));

  // A pad that never became active is simply let go.
  xTRCPadsClear();
  xTRCPadInsert(1);
  // Puts the state back by hand, since an insert into a free slot makes the pad active straight
  // away.
  xTRCPadSetStatePadPort(1, TRC_PadPreInserted);
  xTRCPadRemove(1);
  EXPECT_EQ(xTRCPadGetPadPort(0), -1);
  EXPECT_EQ(xTRCPadGetStateIdx(0), TRC_Unknown);

  // Four slots taken: a fifth port only takes slot 0's id.
  xTRCPadsClear();
  for (int port : {0, 1, 2, 3}) xTRCPadInsert(port);
  // No slot is free, so port 0 is overwritten in slot 0 while the state there stays active.
  xTRCPadInsert(7);
  EXPECT_EQ(xTRCPadGetPadPort(0), 7);
  EXPECT_EQ(xTRCPadGetStateIdx(0), TRC_PadActive);
}

TEST_F(TRCGlueTest, ReinsertionGoesPreInsertedThenInsertedThenActiveAndMapsThePort) {
  xTRCPadInsert(0);
  xTRCPadInsert(1);
  xTRCPadSetPortPlayerMap(0, 0);
  xTRCPadRemove(1);
  // The removed pad must be in slot 0 now, because the update below is given that slot.
  ASSERT_EQ(xTRCPadGetPadPort(0), 1);
  // Drops the unplugged event so that the later checks see only what the re-insertion sends.
  game.events.clear();

  // The port's slot is still marked missing, so this insert starts the slower path: one update
  // makes it inserted and the next makes it active.
  xTRCPadInsert(1);
  EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadPreInserted);
  const int slot = 0;
  xTRCUpdate(slot);
  EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadInserted);
  EXPECT_TRUE(game.events.empty());
  EXPECT_FALSE(game.allowInput);
  int at = 0;
  // The argument is both the slot to start from and the slot found, so it has to be a variable.
  ASSERT_TRUE(xTRCPadFindFirst(at, TRC_PadInserted));
  xTRCUpdate(at);
  EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadActive);
  EXPECT_EQ(xTRCPadGetPadStatePort(1), TRC_PadStatePresent);
  EXPECT_EQ(game.events, std::vector<u32>{kPad2Activated}) << "named by the port, counted from 1";
  // Player 0 already belongs to port 0, so port 1 gets player 1.
  EXPECT_EQ(xTRCPadGetPortPlayerMapOfPort(1), 1) << "the first free player";
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(0), 0);
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(4), -1);
  EXPECT_TRUE(game.allowInput) << "no slot is missing any more";
  EXPECT_FALSE(game.padMissing);
}

TEST_F(TRCGlueTest, UIInputStaysOffWhileAFadeACinematicOrAnotherMissingPadHoldsIt) {
  for (int blocker = 0; blocker < 3; ++blocker) {
    xTRCPadsClear();
    // SetUp runs once for the whole loop, so each round resets the state itself. Assigning into
    // the same object keeps the registered host pointer valid.
    game = RecordingGame{};
    ScreenFade::GlobalData::cnt_fadesInProgress = blocker == 0 ? 1 : 0;
    game.cinematic = blocker == 1;
    for (int port : {0, 1}) xTRCPadInsert(port);
    xTRCPadRemove(1);
    // This second removal moves port 0 to the front and port 1 back to slot 1, so the returning
    // pad is not in the same slot for each blocker.
    if (blocker == 2) xTRCPadRemove(0);
    xTRCPadInsert(1);
    // Two rounds are needed: the first takes the pad from pre-inserted to inserted, the second to
    // active.
    for (int round = 0; round < 2; ++round)
      for (int slot = 0; slot < kTRCPadSlots; ++slot) xTRCUpdate(slot);
    // The pad itself is activated whatever the blocker; only the UI input is held back.
    EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadActive) << blocker;
    EXPECT_FALSE(game.allowInput) << blocker;
  }
}

TEST_F(TRCGlueTest, CountsAndReordering) {
  struct Case {
    std::vector<_tagTRCState> states;
    std::vector<_tagTRCPadState> padstates;
    // Pads lost during play or in the main menu count along with the present ones. The last row
    // gives 2 although both states are only inserted, because the pad states still say missing.
    int wereActive;
  } cases[] = {
      {{}, {}, 0},
      {{TRC_PadActive}, {TRC_PadStatePresent}, 1},
      {{TRC_PadActive, TRC_PadMissing}, {TRC_PadStatePresent, TRC_PadStateMissingDuringGameplay}, 2},
      {{TRC_PadActive, TRC_PadActive}, {TRC_PadStatePresent, TRC_PadStatePresent}, 2},
      {{TRC_PadMissing}, {TRC_PadStateMissingDuringMainMenu}, 1},
      {{TRC_PadInserted, TRC_PadInserted}, {TRC_PadStateMissingDuringGameplay, TRC_PadStateMissingDuringGameplay}, 2},
  };
  for (const Case& c : cases) {
    xTRCPadsClear();
    for (size_t i = 0; i < c.states.size(); ++i) {
      // Writes the table directly to reach combinations without going through insert and remove.
      // Slots beyond the row stay cleared.
      gTrcPad[i].id = static_cast<int>(i);
      gTrcPad[i].state = c.states[i];
      gTrcPad[i].padstate = c.padstates[i];
    }
    EXPECT_EQ(xTRCPadCountWereActiveTotal(), c.wereActive) << c.states.size();
  }

  // Active first, then pre-inserted ahead of them, then the pads missing
  // during play ahead of all.
  xTRCPadsClear();
  const _tagTRCPadInfo slots[4] = {{0, TRC_Unknown, TRC_PadStateUnknown},
                                   {1, TRC_PadActive, TRC_PadStatePresent},
                                   {2, TRC_PadMissing, TRC_PadStateMissingDuringGameplay},
                                   {3, TRC_PadPreInserted, TRC_PadStatePresent}};
  for (int i = 0; i < 4; ++i) gTrcPad[i] = slots[i];
  // Ports 0, 1, 2, 3 end up as 2, 3, 1, 0, with the unknown slot last.
  xTRCPadReOrder();
  EXPECT_EQ(xTRCPadGetPadPort(0), 2);
  EXPECT_EQ(xTRCPadGetPadPort(1), 3);
  EXPECT_EQ(xTRCPadGetPadPort(2), 1);
  EXPECT_EQ(xTRCPadGetPadPort(3), 0);
  int i = 1;
  // The search begins at the given slot. Slot 1 holds port 3, which is present, so the index does
  // not move.
  EXPECT_TRUE(xTRCPadFindFirstPadState(i, TRC_PadStatePresent));
  EXPECT_EQ(i, 1);
  i = 3;
  // The active pad is in slot 2, behind the start at 3. The search does not wrap round, and a miss
  // sets the index to -1.
  EXPECT_FALSE(xTRCPadFindFirst(i, TRC_PadActive));
  EXPECT_EQ(i, -1);
}

TEST_F(TRCGlueTest, ResetToInsertedTakesAnActivePadOutOfTheMap) {
  for (int port : {0, 1}) xTRCPadInsert(port);
  xTRCPadSetPortPlayerMap(0, 0);
  xTRCPadSetPortPlayerMap(1, 1);
  // The map and the host both give port 0 to player 0, and that is the pad the reset leaves
  // active.
  game.port0 = 0;
  xTRCResetAllPadStateToInserted();
  EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadInserted) << "player 1's pad waits to be activated again";
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(1), -1);
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadActive) << "player 0's own port stays";
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(0), 0);
}

// The layer's reset follows the game's own changes to the table (a pad made
// active, the attract mode's return to the title): only the controller
// message goes, the states, slots and map set just before stay.
TEST_F(TRCGlueTest, TheResetTakesTheControllerMessageAndKeepsThePadsTheGameSet) {
  // Inserting port 2 first puts it in slot 0, so a reset that rebuilt the table in port order
  // would be noticed.
  for (int port : {2, 0}) xTRCPadInsert(port);
  xTRCPadSetStatePadPort(2, TRC_PadInserted);
  xTRCPadSetPortPlayerMap(0, 0);
  xTRCPadDisplayMessage(1, 1);
  // Checked first, because an empty queue after the reset would prove nothing if no message had
  // been queued.
  ASSERT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1);
  xTRCReset();
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 0);
  EXPECT_EQ(xTRCPadGetPadPort(0), 2);
  EXPECT_EQ(xTRCPadGetStatePort(2), TRC_PadInserted);
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadActive);
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(0), 0);
  // The full clear, unlike the reset, forgets the ports and the player map too.
  xTRCPadsClear();
  EXPECT_TRUE(xTRCPadIsPort(0, TRC_Unknown));
  EXPECT_TRUE(xTRCPadIsPort(2, TRC_Unknown));
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(0), -1);
}

TEST_F(TRCGlueTest, TwoPausesAndOneResumeStayPaused) {
  xGameInterface& gi = g_gameInterface;
  EXPECT_TRUE(gi.PauseGame(false));
  EXPECT_EQ(game.state, 3) << "the console pause";
  // A second pause only raises the count; it asks the host for nothing, so the log below holds a
  // single pause.
  EXPECT_TRUE(gi.PauseGame(false));
  EXPECT_EQ(gi.pauseReferenceCount, 2);
  gi.ResumeGame(false, false);
  EXPECT_EQ(game.state, 3);
  gi.ResumeGame(false, false);
  EXPECT_EQ(game.state, 7) << "back to where it was";
  // Only the last resume acts. It switches to the state saved by the first pause, 7, before the
  // movies go on again.
  EXPECT_EQ(game.log, (std::vector<std::string>{"movies-trc on", "pause-if-possible 3", "switch 7",
                                                "movies-trc off"}));
}

TEST_F(TRCGlueTest, ARefusedPauseAnswersFalseAndCountsNothing) {
  game.pausable = false;
  EXPECT_FALSE(g_gameInterface.PauseGame(false));
  EXPECT_EQ(g_gameInterface.pauseReferenceCount, 0);
  EXPECT_FALSE(g_gameInterface.gameTRCPaused);
  game.log.clear();
  // Forcing goes through GamePause, which cannot refuse, instead of GamePauseIfPossible.
  EXPECT_TRUE(g_gameInterface.PauseGame(true)) << "forced, the game pauses";
  EXPECT_EQ(game.log, (std::vector<std::string>{"movies-trc on", "pause 3"}));

  // In the title mode the menu movies pause too, and resume with it.
  g_gameInterface = xGameInterface{};
  game = RecordingGame{};
  // Enter is called directly so that getting to the title leaves nothing in the log.
  game.Enter(0);
  EXPECT_TRUE(g_gameInterface.PauseGame(false));
  g_gameInterface.ResumeGame(true, false);
  // No pause entry appears, as the title is never moved to the pause state. The movie pauses are
  // undone in reverse order.
  EXPECT_EQ(game.log, (std::vector<std::string>{"movies-trc on", "movies-menu on", "switch 0", "movies-menu off",
                                                "movies-trc off"}));
}

TEST_F(TRCGlueTest, PlayersAndSignIn) {
  // A port other than 0 shows that the answer comes from the host and is not just a default.
  game.port0 = 2;
  EXPECT_EQ(g_gameInterface.GetPlayerPort(0), 2);
  EXPECT_EQ(g_gameInterface.GetPlayerNameTagPort(0), 2);
  EXPECT_NE(g_gameInterface.GetGameName(), nullptr);
  EXPECT_FALSE(g_gameInterface.IsSignedIn()) << "no auto-save slot";
  EXPECT_FALSE(g_gameInterface.ShowVirtualKeyboard("t", "x", "i", 8)) << "no keyboard movie in the scene";
  EXPECT_FALSE(g_gameInterface.IsMessageBoxAnimating());
}

}  // namespace trc_glue_test

namespace trc_glue_test {

// The dialogue movie: a probe object standing for the scene's movie.
class MessageBoxTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    // The base goes first because the probe below is created in its world.
    ObjectWorld::SetUp();
    xGameSetHost(&game);
    g_gameInterface = xGameInterface{};
    g_gameInterface.messageBox = Probe(0x700);
  }
  void TearDown() override {
    // Lets go of the probe before the base takes its world down.
    g_gameInterface = xGameInterface{};
    xGameSetHost(nullptr);
    ObjectWorld::TearDown();
  }
  RecordingGame game;
};

TEST_F(MessageBoxTest, ABoxWithoutYesTextDisablesPointersAfterItsMovieStarts) {
  TRC::TRCMsgBox box;
  box.message = "Insert the disc";
  box.inputType = TRC::TRCMsgBox::InputTypeP1 | TRC::TRCMsgBox::InputTypePrimary;
  g_gameInterface.LoadMessageBox(&box);
  // Input is set up before the movie starts, with the same value for pads and pointers.
  EXPECT_EQ(game.log, (std::vector<std::string>{"input 129 129", "play"}));
  // The size is asserted before the first entry is read, so a missing event fails the test instead
  // of reading past the end.
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  const TestSupport::Delivery& d = TestSupport::ProbeObject::log[0];
  EXPECT_EQ(d.event, 0x59DCA4FAu) << "\"Disable Pointers\"";
  ASSERT_GE(d.param.size(), 4u);
  // With the high byte first, a four-byte 1 is 00 00 00 01, so it shows at index 3.
  EXPECT_EQ(d.param[3], 1) << "its first word is 1";

  // The probe's log is shared by the whole class, so the first box's event has to be cleared
  // before the second box is loaded.
  TestSupport::ProbeObject::log.clear();
  box.yesText = "OK";
  g_gameInterface.LoadMessageBox(&box);
  // With a yes text the pointers stay enabled, so no event is delivered.
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
}

TEST_F(MessageBoxTest, ShowingPassesTheTextsAndTheImageName) {
  TRC::TRCMsgBox box;
  box.message = "Saving";
  box.header = "Save";
  box.yesText = "Yes";
  box.image = TRC::TRCMsgBox::Image_Save;
  box.promptType = static_cast<TRC::TRCMsgBox::ButtonPromptType>(2);
  box.defaultNo = true;
  g_gameInterface.LoadMessageBox(&box);
  // Drops the input and play entries left by loading, so that only the showing is compared.
  game.log.clear();
  g_gameInterface.ShowMessageBox();
  EXPECT_TRUE(g_gameInterface.messageBoxVisible);
  EXPECT_TRUE(g_gameInterface.messageBoxAnimating);
  // The prompt type is set before the movie is told to come in. Texts that were not set arrive as
  // null, the image goes by name and defaultNo is passed as the string "1".
  EXPECT_EQ(game.log, (std::vector<std::string>{
                          "set _root.promptType 2",
                          "call _root.PlayMessageBoxIn [Saving] [Save] [Yes] [null] [save] [1] [null]"}));
  EXPECT_TRUE(g_gameInterface.IsMessageBoxAnimating()) << "while its movie plays";
  // Loading started the movie through the host, so it counts as playing until this line.
  game.playing = false;
  // The query also changes state: finding the movie stopped, it marks the box as no longer
  // visible, which the next check relies on.
  EXPECT_FALSE(g_gameInterface.IsMessageBoxAnimating());
  EXPECT_FALSE(g_gameInterface.messageBoxVisible) << "a stopped movie closes the box";
}

}  // namespace trc_glue_test
