// The movie-call dispatch (call names, the category compare tree, the method
// chains) and the game's own movie commands, made through the Flash kit
// stand-in as a menu movie makes them.
#include "Core/x/xGameInterface.h"
#include "Core/x/xTRC.h"
#include "Core/x/xstransvc.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/TRCModule.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSaveLoad.h"
#include "Platform/Host/Settings.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/SC/SCHost.h"
#include "Platform/VI/VIHost.h"
#include "tests/Game/UI/MovieCallTestSupport.h"

#include <cstring>
#include <string>

namespace MovieCommandsTest {

using MovieCallTest::Strings;
using zScaleformCalls::Method;
using zScaleformCalls::Pack;
using zScaleformCalls::Table;

// --- Call names and the dispatch table ------------------------------------------------------------

std::string gRan;
// The three handlers differ by the letter they record, so a test can tell which one ran and that
// its argument came through unchanged.
void RanA(zScaleform*, const char* arg) { gRan = std::string("A ") + arg; }
void RanB(zScaleform*, const char* arg) { gRan = std::string("B ") + arg; }
void RanC(zScaleform*, const char* arg) { gRan = std::string("C ") + arg; }

TEST(MovieCallNames, TheCategoryPacksBigEndianWithEachCharacterSignExtended) {
  // Each character takes one byte with the first one highest: M, E, N and U are 4D, 45, 4E and 55.
  // A category therefore compares as one number.
  EXPECT_EQ(Pack("MENU"), 0x4D454E55u);
  EXPECT_EQ(Pack("KWOB"), 0x4B574F42u);
  // In first place the extended sign bits are shifted out of the word, so C1 looks like any other
  // byte. The literal is split because A, B and C are hex digits and would be read as part of the
  // escape.
  EXPECT_EQ(Pack("\xC1" "ABC"), 0xC1414243u);
  // A negative last character spreads its sign over the whole word.
  EXPECT_EQ(Pack("ABC\xC1"), 0xFFFFFFC1u);
  // In second place the sign fills the byte above it, so the A (41) is lost under FF. Names that
  // differ there would pack to the same number.
  EXPECT_EQ(Pack("A\xC1" "BC"), 0xFFC14243u);
}

TEST(MovieCallNames, AMethodRunsOnlyInItsCategoryAndOnlyByItsExactName) {
  static const Method<zScaleformCalls::CommandFn> kOne[] = {{"Stop", &RanA}, {"Go", &RanB}};
  static const Method<zScaleformCalls::CommandFn> kTwo[] = {{"Jump", &RanC}};
  Table<zScaleformCalls::CommandFn> t;
  // Categories added out of order are still found by the search.
  const char* const words[] = {"ZZZZ", "MENU", "AAAA", "SAVE", "KWOB", "CTRL", "BLNC", "SYST"};
  for (const char* w : words) t.Add(Pack(w), std::strcmp(w, "SAVE") == 0 ? kTwo : kOne, 2);
  t.Add(Pack("SAVE"), kTwo, 1);
  // Eight different words were added, and SAVE a second time with one method. The second time
  // replaces the entry, so the count stays at eight and SAVE has one method.
  EXPECT_EQ(t.CategoryCount(), 8);
  EXPECT_EQ(t.MethodCount(Pack("SAVE")), 1u);

  struct Case {
    const char* name;
    const char* ran;  // "" when nothing runs
  };
  // The first four characters are the category and the fifth is skipped whatever it is, so
  // "MENUxStop" runs. The rest must match a method exactly: a trailing space, a missing letter or
  // another case finds nothing. Names too short to hold a method are included because the lookup
  // must not read past their end.
  const Case cases[] = {
      {"MENU:Stop", "A x"}, {"MENU_Stop", "A x"}, {"MENU.Go", "B x"},  {"MENUxStop", "A x"},
      {"ZZZZ Go", "B x"},   {"AAAA:Stop", "A x"}, {"SAVE:Jump", "C x"}, {"SAVE:Stop", ""},
      {"MENU:Jump", ""},    {"MENU:stop", ""},    {"MENU:Stop ", ""},  {"MENU:Sto", ""},
      {"MENU:", ""},        {"MENU", ""},         {"MEN", ""},         {"", ""},
      {"NONE:Stop", ""},    {"menu:Stop", ""},
  };
  for (const Case& c : cases) {
    // Cleared for every row, so a name that runs nothing leaves "" and not the record of the row
    // before.
    gRan.clear();
    if (zScaleformCalls::CommandFn fn = t.Find(c.name)) fn(nullptr, "x");
    EXPECT_EQ(gRan, c.ran) << c.name;
  }
  // Removing a category from the middle must not break the search for those behind it.
  t.Remove(Pack("MENU"));
  EXPECT_EQ(t.Find("MENU:Stop"), nullptr);
  EXPECT_NE(t.Find("ZZZZ:Stop"), nullptr);
}

TEST(MovieCallNames, AFullTableRefusesANewCategoryButKeepsItsOwn) {
  static const Method<zScaleformCalls::CommandFn> kOne[] = {{"Stop", &RanA}};
  Table<zScaleformCalls::CommandFn> t;
  for (int i = 0; i < Table<zScaleformCalls::CommandFn>::kMaxCategories; ++i) {
    // The two middle letters count in base 26, so the names are distinct: 0 gives CAAX, 1 gives
    // CABX and 27 gives CBBX.
    const char w[5] = {'C', static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26), 'X', 0};
    EXPECT_TRUE(t.Add(Pack(w), kOne, 1));
  }
  // A full table answers false and stays as it was, which the lookup of ZZZZ at the end confirms.
  // A known category such as CAAX can still be replaced, since it takes no new place.
  EXPECT_FALSE(t.Add(Pack("ZZZZ"), kOne, 1));
  EXPECT_TRUE(t.Add(Pack("CAAX"), kOne, 1)) << "replacing needs no room";
  EXPECT_NE(t.Find("CABX:Stop"), nullptr);
  EXPECT_EQ(t.Find("ZZZZ:Stop"), nullptr);
}

TEST(MovieCallNames, TheGameRegistersItsCategoriesWithTheirMethodCounts) {
  zScaleformCalls::RegisterGameCategories();
  struct Case {
    const char* category;
    unsigned commands, calls;
  };
  // Commands and calls are kept in two tables, so one category has two counts: SAVE has 14
  // commands and 17 calls. Adding or removing a method means changing its row here.
  const Case cases[] = {
      {"BLNC", 2, 8}, {"CAMR", 0, 0}, {"CHTS", 3, 0}, {"CTRL", 39, 34}, {"DMSK", 3, 0},  {"FRND", 2, 4},
      {"GAME", 12, 11}, {"LOAD", 0, 1}, {"MENU", 23, 16}, {"MPLY", 0, 0}, {"NETW", 1, 1}, {"PLYR", 2, 5},
      {"PROF", 1, 7}, {"SAVE", 14, 17}, {"SNDS", 8, 6}, {"SYSM", 3, 0}, {"SYST", 2, 14}, {"CINE", 0, 5},
      {"ICON", 0, 2}, {"LDRB", 0, 2}, {"GLOB", 0, 1}, {"SCEN", 0, 4}, {"OPTN", 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zScaleformCalls::Commands().MethodCount(Pack(c.category)), c.commands) << c.category;
    EXPECT_EQ(zScaleformCalls::Calls().MethodCount(Pack(c.category)), c.calls) << c.category;
  }
}

// --- Commands through a menu movie ----------------------------------------------------------------

class MovieCommands : public MovieCallTest::Fixture {
 protected:
  // The probe log is shared by the tests and has to be emptied. The globals are copied after the
  // base fixture is up, so the saved values are those a test starts from.
  void SetUp() override {
    Fixture::SetUp();
    TestSupport::ProbeObject::log.clear();
    saved = globals;
  }
  // Fields are put back one by one, and the rest of the globals is left to the base fixture. A
  // test that changes a further field has to add it here or restore it itself. The save requestor
  // is set to null because it may point at a movie that is about to go.
  void TearDown() override {
    globals.gameTimer = saved.gameTimer;
    globals.playerUI = saved.playerUI;
    globals.autoSaveSlot[0] = saved.autoSaveSlot[0];
    globals.needAutoSave = saved.needAutoSave;
    globals.autoSaveRequestor = nullptr;
    globals.option_subtitles = saved.option_subtitles;
    globals.hide_subtitles = saved.hide_subtitles;
    globals.timeGameAfterPortal = saved.timeGameAfterPortal;
    TRC::MsgBoxManager::Instance.Reset();
    Fixture::TearDown();
  }
  // Puts a probe object into the world under the given id and activates it, so that events sent to
  // that id are written to the shared log.
  TestSupport::ProbeObject* Probe(u64 uid) {
    World::EntityHandleBase* h = movies->Activate(
        world.AddHashed(uid, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, 1, {})));
    return dynamic_cast<TestSupport::ProbeObject*>(h->GetEntity());
  }
  // The events the probe at uid received: "event word0".
  static Strings Received(u64 uid) {
    Strings out;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) {
      // The log holds deliveries to all probes, so those for other ids are skipped.
      if (d.to != uid) continue;
      Vuva::EventAny p(d.param.data(), static_cast<u32>(d.param.size()));
      char line[64];
      std::snprintf(line, sizeof line, "%08x %d", d.event, p.S32(0));
      out.push_back(line);
    }
    return out;
  }

  zGlobals saved;
  // The probe's fix routine and create function are registered under the dispatcher's type, so a
  // movie whose recipe names a probe as its dispatcher sends its events there, where they can be
  // read back.
  TestSupport::ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate probeCreate{Util::RTTID_Dispatcher, &TestSupport::ProbeObject::Create};
};

TEST_F(MovieCommands, MenuStopStopsTheMovieWhateverTheFifthCharacter) {
  Menu();
  for (const char* name : {"MENU:Stop", "MENU_Stop", "MENU Stop", "MENUzStop", "MENU\x7FStop"}) {
    ASSERT_TRUE(menu->IsPlaying());
    EXPECT_TRUE(Command(name)) << name;
    EXPECT_FALSE(menu->IsPlaying()) << name;
    // The command has stopped the movie, so it is played again for the next name. A name that
    // failed to stop it would otherwise go unnoticed behind the one before.
    Replay();
    ASSERT_NE(view, nullptr);
  }
  // Short names, unknown categories and methods, and a name of another
  // category do nothing.
  for (const char* name : {"MENU", "MEN", "XXXX:Stop", "MENU:Stopp", "MENU:stop", "SAVE:Stop", "KWOB:Stop"}) {
    Command(name);
    EXPECT_TRUE(menu->IsPlaying()) << name;
  }
  // Neither the accepted names nor the refused ones send anything back to the movie.
  EXPECT_EQ(Replies(), Strings{});
}

TEST_F(MovieCommands, SaveResetResetsSlotZeroOnlyForAnEmptyArgumentOrZero) {
  Menu();
  struct Case {
    const char* arg;
    bool resets;
  };
  for (const Case& c : {Case{"2", false}, Case{"1", false}, Case{"-1", false}, Case{"0", true}, Case{"", true}}) {
    // Both values are set to the opposite of what a reset leaves, so either outcome shows. A reset
    // makes the timer 0 and turns timeGameAfterPortal on.
    globals.gameTimer = 1234;
    globals.timeGameAfterPortal = false;
    Command("SAVE:SaveReset", c.arg);
    EXPECT_EQ(globals.gameTimer == 0, c.resets) << '"' << c.arg << '"';
    EXPECT_EQ(globals.timeGameAfterPortal, c.resets) << '"' << c.arg << '"';
  }
}

TEST_F(MovieCommands, DisablePointersKeepsTheCountForAMaskWithoutPortsButStillSendsTheEvent) {
  Probe(0x40);
  Menu(MovieTest::Recipe(kBlob).Dispatcher(0x40));
  Command("CTRL:EnablePointers", "1");
  EXPECT_EQ(menu->mPointerEnabled, 1);
  // The argument is a mask of ports. 16 is bit 4, beyond the four ports 0 to 3, so the count stays
  // at 1 although the event is still sent.
  Command("CTRL:DisablePointers", "16");
  EXPECT_EQ(menu->mPointerEnabled, 1);
  // Bit 1 is a port, so the count falls to 0. Port 0 was the one enabled: the number counts
  // enables and disables and does not keep track of which port they were for.
  Command("CTRL:DisablePointers", "2");
  EXPECT_EQ(menu->mPointerEnabled, 0);
  Command("CTRL:HidePointers", "3");
  // The argument goes into the event's first word as it was given, so even the mask of 16 that
  // left the count alone arrives here.
  EXPECT_EQ(Received(0x40), (Strings{"cb5a45d5 1", "59dca4fa 16", "59dca4fa 2", "31d838ec 3"}));
}

TEST_F(MovieCommands, RumbleStateGivesFeedbackOnlyOnPortsTheGameHoldsActiveAndTheMovieListensTo) {
  xRumble::Manager& rumble = xRumble::Manager::Get();
  // The manager is shared, so the test starts from a fresh one and puts a fresh one back at the
  // end.
  rumble = xRumble::Manager();
  Menu(MovieTest::Recipe(kBlob).Pads(0x7));
  MovieCallTest::MenuEmitter emitter;
  // The emitter is a local of this test, so the movie's pointer to it must be cleared before the
  // test returns.
  menu->rumbleEmitter = &emitter;
  // The game's pads: port 1 active, port 2 only inserted, port 3 active
  // but not one of the movie's. The console requirements check port 2
  // alone, which does not make it active.
  xTRCPadsClear();
  for (int port : {1, 2, 3}) xTRCPadInsert(port);
  xTRCPadSetState(1, TRC_PadInserted);
  TRC::TRCPadManager& checks = TRC::trcModule->trcPadManager;
  checks.EnforcePadActivity(2);
  Command("CTRL:SetRumbleState", "true");
  for (u32 port = 0; port < 4; ++port) {
    // The switch covers all four ports, whatever pads are there. The feedback that goes with it is
    // narrower and is felt on port 1 alone.
    EXPECT_TRUE(rumble.IsRumblingEnabled(port)) << port;
    EXPECT_EQ(MovieCallTest::Feeling(port), port == 1) << port;
  }
  Command("CTRL:SetRumbleState", "false");
  for (u32 port = 0; port < 4; ++port) EXPECT_FALSE(rumble.IsRumblingEnabled(port)) << port;
  // Undoes the EnforcePadActivity above; the pad manager belongs to the shared module and would
  // keep checking port 2 in later tests.
  checks.DisablePadActivity(2);
  xTRCPadsClear();
  menu->rumbleEmitter = nullptr;
  rumble = xRumble::Manager();
}

TEST_F(MovieCommands, PlayVideoNamesTheSubtitlesByABoundedNameAndSendsItsUid) {
  Probe(0x40);
  Probe(0x77);
  Probe(0x78);
  Menu(MovieTest::Recipe(kBlob).Dispatcher(0x40));
  Name("Movie7_Subtitles_reference", 0x77);
  // "Movie" and 23 characters: the longest name the command forms.
  Name("Movie9xxxxxxxxxxxxxxxxxxxxxx", 0x78);
  // The argument goes between "Movie" and "_Subtitles_reference", which gives the first name
  // registered above and so the id 0x77.
  Command("MENU:PlayVideo", "7");
  // With 61 characters the name is cut at its limit and loses the suffix, leaving "Movie9" and 22
  // of the x's, which is the second name. The event's number is still 9, read from the front of
  // the argument.
  Command("MENU:PlayVideo", ("9" + std::string(60, 'x')).c_str());
  ASSERT_EQ(Received(0x40), (Strings{"ec3f0680 7", "ec3f0680 9"}));
  std::vector<u64> uids;
  for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) {
    Vuva::EventAny p(d.param.data(), static_cast<u32>(d.param.size()));
    // The id of the subtitles lies at offset 16 of the event's data, while Received shows the
    // first word alone.
    if (d.to == 0x40) uids.push_back(p.U64(16));
  }
  EXPECT_EQ(uids, (std::vector<u64>{0x77, 0x78}));
}

TEST_F(MovieCommands, AutoSaveSlotsFollowOnlyTheFirstPlayerAndKeepASlotOutsideOneToThree) {
  Menu();
  // With playerUI at 1 both commands have to leave the slot at 2. Two different commands are sent
  // so that neither a set to 3 nor a clear to 0 can slip through.
  globals.playerUI = 1;
  globals.autoSaveSlot[0] = 2;
  Command("SAVE:SetAutoSaveSlot", "3");
  Command("SAVE:ClearAutoSaveSlot");
  EXPECT_EQ(globals.autoSaveSlot[0], 2u) << "playerUI 1 selects no entry";
  globals.playerUI = 0;
  Command("SAVE:SaveData", "7");
  EXPECT_EQ(globals.autoSaveSlot[0], 7u) << "kept as given; the facade refuses the slot itself";
  EXPECT_TRUE(globals.needAutoSave);
  // The movie that asked is remembered along with the need to save.
  EXPECT_EQ(globals.autoSaveRequestor, menu);
  Command("SAVE:ClearAutoSaveSlot");
  EXPECT_EQ(globals.autoSaveSlot[0], 0u);
}

// The programme manager's answers, recorded.
class Fitness : public zScaleformFitnessHooks {
 public:
  bool CanQuit() override { return canQuit; }
  void PlayerQuit() override { ++quits; }
  // Quitting is allowed unless a test says otherwise.
  bool canQuit = true;
  int quits = 0;
};

TEST_F(MovieCommands, PortalsAndQuitSetThePendingPortalOnlyForAnotherSceneAndWhenQuittingIsAllowed) {
  Fitness fitness;
  // A scene test before this one may have left the game's own answers
  // registered; the reset frees the slot for this test's.
  zScaleformFitnessRegister(nullptr);
  // The registered object is a local of this test, so it is unregistered at the end, before it
  // goes out of scope.
  zScaleformFitnessRegister(&fitness);
  Menu();
  zScene* scene = globals.sceneCur;
  // The running scene is given the id of lv01, so the first portal names the scene the player is
  // already in and the second a different one.
  scene->sceneID = zScenePathToID("/jorv/levels/lv01");
  Command("GAME:Portal", "/jorv/levels/lv01");
  EXPECT_FALSE(scene->pendingPortal.IsPending()) << "the scene already running";
  Command("GAME:Portal", "/jorv/levels/lv02");
  EXPECT_STREQ(scene->pendingPortal.GetScenePath(), "/jorv/levels/lv02");
  // Cleared between the steps, so that a pending portal seen later can only come from the quit.
  scene->pendingPortal.Clear();
  fitness.canQuit = false;
  Command("GAME:Quit");
  EXPECT_FALSE(scene->pendingPortal.IsPending()) << "not while an exercise loads";
  fitness.canQuit = true;
  Command("GAME:Quit");
  EXPECT_EQ(scene->pendingPortal.GetSceneID(), 0x4D4E5553u) << "the front-end menu";
  scene->pendingPortal.Clear();
  scene->sceneID = 0;
  zScaleformFitnessRegister(nullptr);
}

TEST_F(MovieCommands, TheMessageBoxAnimationsReachTheGameInterface) {
  Menu();
  g_gameInterface.messageBoxVisible = true;
  g_gameInterface.messageBoxAnimating = true;
  Command("MENU:AnimFinished", "MessageBoxIn");
  EXPECT_FALSE(g_gameInterface.messageBoxAnimating);
  EXPECT_TRUE(g_gameInterface.messageBoxVisible);
  // The first command has cleared the flag, so it is set again; otherwise an unknown animation
  // name could not be seen to leave it alone.
  g_gameInterface.messageBoxAnimating = true;
  Command("MENU:AnimFinished", "Other");
  EXPECT_TRUE(g_gameInterface.messageBoxAnimating);
  // The end of the animation out clears both flags, where the end of the animation in left the box
  // visible.
  Command("MENU:AnimFinished", "MessageBoxOut");
  EXPECT_FALSE(g_gameInterface.messageBoxVisible);
  EXPECT_FALSE(g_gameInterface.messageBoxAnimating);
}

TEST_F(MovieCommands, SubtitlesAndTheStartScreenFollowTheirCommands) {
  Menu();
  Command("MENU:SetSubtitlesEnabled", "true");
  Command("MENU:SetSubtitlesVisible", "false");
  Command("MENU:SetStartScreen", "4");
  EXPECT_EQ(globals.option_subtitles, 1);
  // The command speaks of visible and the global of hidden, so the value is turned round: "false"
  // stores 1.
  EXPECT_EQ(globals.hide_subtitles, 1);
  EXPECT_EQ(zScaleformNS::sMenuStartScreen, 4);
  // Subtitles were on, so "TRUE" is seen to switch them off: text other than the exact lower-case
  // word counts as false.
  Command("MENU:SetSubtitlesEnabled", "TRUE");
  Command("MENU:SetSubtitlesVisible", "true");
  EXPECT_EQ(globals.option_subtitles, 0) << "only \"true\" is true";
  EXPECT_EQ(globals.hide_subtitles, 0);
  // The start screen is not among the globals that TearDown restores, so it is put back here.
  zScaleformNS::sMenuStartScreen = 0;
}

TEST_F(MovieCommands, SetLanguageTakesOnlyALocaleCode) {
  Menu();
  const std::string before = xSTGetLocalizationCode();
  // A code is two capital letters, an underscore and two capital letters. The bad ones break this
  // in turn: a path, a hyphen, no separator, one letter too many, a digit, and nothing at all.
  // After each the old code must still be in force.
  for (const char* bad : {"../../x", "EN-US", "ENUS", "EN_USA", "E1_US", ""}) {
    Command("SYST:SetLanguage", bad);
    EXPECT_EQ(xSTGetLocalizationCode(), before) << bad;
  }
  Command("SYST:SetLanguage", "FR_FR");
  EXPECT_STREQ(xSTGetLocalizationCode(), "FR_FR");
  // The code is shared by the whole program, so the one found at the start is put back.
  xSTSetLocalizationCode(before.c_str());
}

TEST_F(MovieCommands, TheMotionPlusVideoIsRefusedAndTheScreenComesBack) {
  Menu();
  // Earlier calls to the video interface are dropped, so the list below begins with this command.
  Platform::VI::ClearCalls();
  Command("MENU:PlayMotionPlusVideo");
  Strings calls;
  for (const Platform::VI::Call& c : Platform::VI::Calls())
    if (c.id == Platform::VI::CallId::VISetBlack) calls.push_back(c.arg ? "black" : "shown");
  // Going black and coming back must both happen, in this order. Without the second call the
  // refused video would leave the player with a black screen.
  EXPECT_EQ(calls, (Strings{"black", "shown"}));
  EXPECT_FALSE(Platform::VI::GetState().black);
}

TEST_F(MovieCommands, TheFriendListRepliesToTheMovieThatAskedLast) {
  Menu();
  zScaleform* other = Other(0x30, "friends_ref");
  (void)other;
  Command("FRND:GetFriendList");
  // The array is set before the function is invoked, so the data is in place when the movie is
  // told to update.
  EXPECT_EQ(Replies(), (Strings{"SetArray _root.mainMenu.friendData", "Invoke _root.mainMenu.UpdateFriendData"}));
}

// --- The network check ------------------------------------------------------------------------------

class NetworkCheck : public MovieCommands {
 protected:
  // The network service is brought to a known state before the communication system is initialised
  // on top of it.
  void SetUp() override {
    MovieCommands::SetUp();
    Platform::NWC24::Reset();
    IO::Network::Comm::GetSystem()->ResetForTest();
    IO::Network::Comm::GetSystem()->Initialize();
  }
  // The restriction test changes a console setting, so the overrides are dropped and SC is reset
  // after them, before the base fixture goes down.
  void TearDown() override {
    Platform::NWC24::Reset();
    IO::Network::Comm::GetSystem()->ResetForTest();
    Platform::Settings::ResetOverrides();
    Platform::SC::Reset();
    MovieCommands::TearDown();
  }
  // The text of the message box the check queued; "" for none.
  static std::string Shown() {
    // Looks at the newest box in the queue. An empty queue and a box without a message both give
    // "".
    const TRC::MsgBoxManager& m = TRC::MsgBoxManager::Instance;
    return m.queueSize > 0 && m.msgBoxQueue[m.queueSize - 1]->message ? m.msgBoxQueue[m.queueSize - 1]->message : "";
  }
};

TEST_F(NetworkCheck, EachFailureCodePicksItsTextAndAFailureWithoutNumberShowsNothing) {
  using Platform::NWC24::Call;
  // One text has an entry in the table and the others have none. The row for error -31 therefore
  // shows "Try again later", while the rest show the name of their text.
  StringTable(0x90, {{"UI_TXT_WIICONNECT_ERROR_6", "Try again later"}});
  struct Case {
    Call call;
    NWC24Err err;
    s32 code;
    bool wc24;
    bool answer;
    const char* shown;
  };
  // The code is shown without its sign in six places, filled with zeros when wc24 is true and with
  // blanks when it is not: -5 becomes "000005" or "     5". The error picks the text, separately
  // for each call: -11 gives a text when opening fails and the bare number when the check fails. A
  // failure without a code counts as success.
  const Case cases[] = {
      {Call::OpenLib, -38, -1234, true, false, "001234 - MNUI_SAVELOAD_WII_NAND08"},
      {Call::OpenLib, -16, -5, true, false, "000005 - UI_TXT_WIICONNECT_ERROR_1"},
      {Call::OpenLib, -46, -5, true, false, "000005 - UI_TXT_WIICONNECT_ERROR_1"},
      {Call::OpenLib, -49, -5, true, false, "000005 - UI_TXT_WIICONNECT_ERROR_2"},
      {Call::OpenLib, -11, -5, true, false, "000005 - UI_TXT_WIICONNECT_ERROR_3"},
      {Call::OpenLib, -26, -5, true, false, "000005 - UI_TXT_WIICONNECT_ERROR_4"},
      {Call::OpenLib, -15, -5, true, false, "000005"},
      {Call::OpenLib, -15, -5, false, false, "     5"},
      {Call::OpenLib, -38, Platform::NWC24::kNoErrorCode, true, true, ""},
      {Call::Check, -39, -77, true, false, "000077 - UI_TXT_WIICONNECT_ERROR_5"},
      {Call::Check, -31, -77, true, false, "000077 - Try again later"},
      {Call::Check, -32, -77, true, false, "000077 - UI_TXT_WIICONNECT_ERROR_7"},
      {Call::Check, -6, -77, true, false, "000077 - UI_TXT_WIICONNECT_ERROR_8"},
      {Call::Check, -7, -77, false, false, "    77 - UI_TXT_WIICONNECT_ERROR_12"},
      {Call::Check, -1, -77, true, false, "000077 - UI_TXT_WIICONNECT_ERROR_3"},
      {Call::Check, -11, -77, true, false, "000077"},
  };
  for (const Case& c : cases) {
    // The box and the scripted failure of the row before are removed, so Shown cannot report an
    // old text.
    TRC::MsgBoxManager::Instance.Reset();
    Platform::NWC24::ClearScripts();
    Platform::NWC24::FailNext(c.call, c.err, 1, c.code);
    EXPECT_EQ(zScaleformCalls::CheckWiiConnect(c.wc24), c.answer) << c.err;
    EXPECT_EQ(Shown(), c.shown) << c.err;
    EXPECT_FALSE(Platform::NWC24::IsLibOpen()) << "the check closes the service";
  }
  TRC::MsgBoxManager::Instance.Reset();
  Platform::NWC24::ClearScripts();
  // With no failure scripted the check passes and queues no box, which shows that the failures
  // above came from the scripts.
  EXPECT_TRUE(zScaleformCalls::CheckWiiConnect(true));
  EXPECT_EQ(Shown(), "");
}

TEST_F(NetworkCheck, TheParentalRestrictionAnswersFalseAndAPlayingResultMovieShowsTheText) {
  // The setting is made first and SC reset after it, so that the check sees the restriction.
  Platform::Settings::Set(Platform::Settings::MessageRestriction, "1");
  Platform::SC::Reset();
  StringTable(0x90, {{"MNU_OK", "OK"}});
  Menu();
  zScaleform* board = Other(0x30, "Leaderboard_ref");
  movies->Setup();
  // The result movie has to be playing, and to have had a frame to come up in, before the check is
  // made; that is what sends the text to it and not to a message box.
  ASSERT_TRUE(board->Play());
  Step();
  EXPECT_FALSE(zScaleformCalls::CheckWiiConnect(true));
  EXPECT_EQ(Shown(), "") << "a playing result movie shows it instead of a message box";
  // The call made during the check reaches the movie in this frame, so the logs are read after it.
  Step();
  EXPECT_EQ(Calls(1, {Platform::GFx::ViewCallId::Invoke}, "menu.gfx").size(), 0u);
  // The result movie's log is found through its own running movie, since the menu plays beside it
  // and must have heard nothing.
  const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog(Coord()->GetMovieByAsset(board)->pMovieUpd);
  ASSERT_NE(log, nullptr);
  Strings invokes;
  for (const Platform::GFx::ViewCall& c : log->calls)
    if (c.id == Platform::GFx::ViewCallId::Invoke) invokes.push_back(FlashTest::Fixture::Name(c));
  EXPECT_EQ(invokes, (Strings{"Invoke _root.mainMenu.DialogShow \"109107 - UI_TXT_WIFI_CONNECTION_ERROR_3\""}));
}

}  // namespace MovieCommandsTest
