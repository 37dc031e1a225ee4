// Dispatchers: the game-state request, achievements asked for in range only,
// z planes and fog, the level progression read from the settings file, save
// slots in the text depot, the exercise session started in the programme
// manager's order, pause types, players and the command interface.
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zUI.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zDispatcherRecords.h"

#include "Core/x/xIni.h"
#include "Core/x/xSubtitles.h"
#include "Core/x/xTextBox.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/Scene.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xText.h"
#include "Engine/Graphics/View.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/UI/Strings.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/App/zCheat.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TextTestHost.h"
#include "tools/DiscDescription.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace de = zDispatcherEvents;

// The programme manager's calls, in order.
class SessionRecorder : public zFitnessServices {
 public:
  // Answers with the two fields a test sets. The session start reads this type and the count below
  // to choose between continuing, starting directly and filling a new session.
  int SessionType() override { return sessionType; }
  int SessionExerciseCount() override { return exercises; }
  void SessionContinue() override { Log("SessionContinue"); }
  // A bool is logged as 0 or 1 because std::to_string promotes it to int, so "SessionSetupBegin 0"
  // in an expected list means the argument was false.
  void SessionSetupBegin(bool b) override { Log("SessionSetupBegin " + std::to_string(b)); }
  // The exercise uid is logged in decimal, which is why the expected texts show 73473 instead of a
  // hexadecimal id.
  void AddExerciseToSession(u64 ex, int n, int part2, int arg) override {
    Log("AddExerciseToSession " + std::to_string(ex) + " " + std::to_string(n) + " " + std::to_string(part2) + " " +
        std::to_string(arg));
  }
  void PrepareForPortal() override { Log("PrepareForPortal"); }
  void SessionStart(bool b) override { Log("SessionStart " + std::to_string(b)); }
  void SetupHUD() override { Log("SetupHUD"); }
  void SetState(int s) override { Log("SetState " + std::to_string(s)); }
  void ExerciseStart() override { Log("ExerciseStart"); }
  // The three arguments are logged in declaration order: player index, skip, fail. "ExerciseDone 0
  // 1 0" therefore reads as player 0, skipped, not failed.
  void ExerciseDone(int p, bool skip, bool fail) override {
    Log("ExerciseDone " + std::to_string(p) + " " + std::to_string(skip) + " " + std::to_string(fail));
  }
  // Turns a scene object into an exercise uid and a part number that can be foretold from its id:
  // object 0x1F01 gives 0x11F01, which is 73473, and part 1 from the low four bits. When it
  // returns false, neither output is written, so the caller must not use them.
  bool Exercise2Exercise(xBase* obj, u64& exercise, int& part2) override {
    if (obj->id == 0x1F00) return false;  // an Exercise2 without an exercise
    exercise = obj->id + 0x10000;
    part2 = static_cast<int>(obj->id & 0xF);
    return true;
  }
  // The commands log themselves here. The queries (type, count, Exercise2Exercise) do not, so an
  // expected list holds the commands alone and does not depend on how often the dispatcher asks.
  void Log(const std::string& s) { calls.push_back(s); }

  // Inputs of the session start, set by the test before it sends the event. Both zero describes a
  // session that has still to be filled.
  int sessionType = 0;
  int exercises = 0;
  // Grows over the whole test. A test that sends several requests has to clear it between them to
  // compare each one on its own.
  std::vector<std::string> calls;
};

// Fixture with one dispatcher built from a zeroed asset and a recorder in the programme manager's
// place. Tests drive the dispatcher through Send and read the outcome from globals, viewports, the
// text depot or the recorder's log.
class DispatcherTest : public FrameTest::FrameFixture {
 protected:
  // The base fixture comes up first, then the asset is filled in, because the dispatcher is
  // constructed from its address.
  void SetUp() override {
    FrameFixture::SetUp();
    asset.base.id = 0x103;
    asset.base.baseType = Util::RTTID_Dispatcher;
    asset.base.baseFlags = 1;
    // The dispatcher is given the address of the fixture's asset, and a later reset takes its base
    // back from it. The asset therefore has to outlive the dispatcher, which TearDown ensures by
    // deleting the dispatcher while the fixture still stands.
    dispatcher = new zDispatcherData(nullptr, &asset);
    // The cast names the interface under which the recorder is registered. Without it the argument
    // would have the type SessionRecorder*.
    zServices::Register(static_cast<zFitnessServices*>(&session));
  }
  // Undoes what outlives a test. The recorder and any view set by a test are reached through
  // global pointers, and both die with the test, so the pointers are cleared even if an ASSERT
  // ended the test early. The base fixture goes down last, after the dispatcher is gone.
  void TearDown() override {
    // A bare nullptr carries no interface type, so the cast is what says which service is being
    // withdrawn.
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    Graphics::HackSetScreenView(nullptr);
    delete dispatcher;
    zDispatcherParseINI(nullptr);
    zGameStateReset();
    FrameFixture::TearDown();
  }

  // Delivers an event straight to the dispatcher. Leaving out p sends the event without a
  // parameter record, a case many of the tests check separately.
  void Send(u32 event, Vuva::EventAny* p = nullptr) { zEntEvent(dispatcher, event, p); }
  // Feeds settings text through the real parser into the level progression. The text is taken by
  // value because the parser is handed a writable buffer. The parsed file is destroyed before the
  // tests ask for any level, so what they read back has to have been kept by the dispatcher
  // itself.
  static void ReadLevels(std::string text) {
    xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
    zDispatcherParseINI(ini);
    xIniDestroy(ini);
  }

  Vuva::zDispatcherAsset asset{};
  zDispatcherData* dispatcher = nullptr;
  SessionRecorder session;
};

// A record of 32-bit words, in order.
template <class T>
Vuva::EventAny WordRecord(std::initializer_list<T> values) {
  // Each value takes four bytes, so the record's size follows from the count: Floats({10.0f,
  // 5.0f}) makes 8 bytes, with 10 at offset 0 and 5 at offset 4.
  Vuva::EventAny p(static_cast<u32>(4 * values.size()));
  u32 at = 0;
  for (T v : values) {
    // Decided at compile time by the element type: a float is stored through SetF32 and keeps its
    // float representation, where SetU32 would convert 2.5f to the integer 2.
    if constexpr (std::is_same_v<T, float>)
      p.SetF32(at, v);
    else
      p.SetU32(at, v);
    at += 4;
  }
  return p;
}
// Fixing the element type here lets a test write plain literals such as {2, 0}. They become u32
// constants, where WordRecord on its own would deduce int.
Vuva::EventAny U32s(std::initializer_list<u32> words) { return WordRecord(words); }
Vuva::EventAny Floats(std::initializer_list<float> values) { return WordRecord(values); }

// Each row sends one requested state to a game that is playing. A taken state becomes the current
// one, while a refused one leaves the game playing. The rows run 0 to 8, then 10, 11 and the
// largest u32; state 9 has no row, so nothing is established about it here.
TEST_F(DispatcherTest, TheGameStateRequestTakesGameAndTitleStatesOnly) {
  struct Case {
    u32 state;
    bool taken;
  } cases[] = {{0, true},  {1, true},  {2, false}, {3, false}, {4, false},  {5, false},
               {6, true},  {7, true},  {8, true},  {10, true}, {11, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    zGameStateReset();
    // Every row starts from the same known state. Otherwise a refused request would show whatever
    // the row before it had left behind.
    zGameStateSwitch(Vuva::eState_Game_Playing);
    // Set before each request so that a clear can be seen. The first-time state is expected to
    // clear it, and every other row, taken or refused, to leave it set.
    globals.autoSaveFeature = true;
    Vuva::EventAny p = U32s({c.state});
    Send(de::GameStateSwitch, &p);
    EXPECT_EQ(static_cast<u32>(zGameStateGet()), c.taken ? c.state : static_cast<u32>(Vuva::eState_Game_Playing));
    EXPECT_EQ(globals.autoSaveFeature, c.state != Vuva::eState_Game_FirstTime) << "only the first-time state";
  }
  // Starts again from the reset state, since the last row, a refused request, left the game
  // playing. An event without a record must end in the Dead state and not in a stale one.
  zGameStateReset();
  Send(de::GameStateSwitch);
  EXPECT_EQ(zGameStateGet(), Vuva::eState_Game_Dead) << "no parameters";
}

// The rows probe the limits: types 0 and 51 and users 0 and 5 are refused, while types 1 and 50
// with user 1 are queued. The good rows come last, so the queue has to stay empty through four
// refusals first.
TEST_F(DispatcherTest, AchievementsAreAskedForOnlyWithATypeAndAUserInRange) {
  zCheatRemoveAll();
  // The expected count starts at zero, so the waiting queue has to be empty from this point on.
  gAchievementsMgr.ModulePrepUse();
  globals.autoSaveSlot[0] = 1;
  struct Case {
    u32 type, user;
    bool queued;
  } cases[] = {{0, 1, false}, {51, 1, false}, {1, 5, false}, {1, 0, false}, {1, 1, true}, {50, 1, true}};
  u32 expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.user);
    Vuva::EventAny p = U32s({c.type, c.user});
    Send(de::AwardAchievement, &p);
    // The queue is not emptied between rows, so the expected size is a running total: 0, 0, 0, 0,
    // 1, 2.
    expected += c.queued ? 1 : 0;
    EXPECT_EQ(gAchievementsMgr.waitingQueue->size(), expected);
  }
  // The manager and the save slot are global, so both are put back for the tests that follow.
  gAchievementsMgr.ModulePrepUse();
  globals.autoSaveSlot[0] = 0;
}

TEST_F(DispatcherTest, ZPlanesAndFogReachTheThreeDViewports) {
  // The view and the viewport are locals reached through a global pointer, which is why the
  // pointer is cleared again before the function ends.
  Graphics::ScreenView view;
  view.Create();
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  view.AddViewport(&vp);
  Graphics::HackSetScreenView(&view);

  // The record holds the near plane first and the far plane second. Here 10 lies beyond 5, so the
  // pair is refused as a whole and the viewport keeps the near plane of 1 it started with.
  Vuva::EventAny planes = Floats({10.0f, 5.0f});
  Send(de::SetZPlaneParams, &planes);
  EXPECT_EQ(vp.znear, 1.0f) << "near beyond far: nothing";
  planes = Floats({-1.0f, 5.0f});
  Send(de::SetZPlaneParams, &planes);
  EXPECT_EQ(vp.znear, 1.0f) << "a negative plane: nothing";
  // Sent after the two refusals, this valid pair shows that the same viewport does take planes, so
  // the unchanged values above came from the checks and not from an unconnected view.
  planes = Floats({2.0f, 300.0f});
  Send(de::SetZPlaneParams, &planes);
  EXPECT_EQ(vp.znear, 2.0f);
  EXPECT_EQ(vp.zfar, 300.0f);

  // Start and end are the floats at offsets 0 and 4. The word set next, at offset 8, follows them
  // in the record.
  Vuva::EventAny fog = Floats({40.0f, 40.0f});
  fog.SetU32(8, 1);
  Send(de::SetFogStartEnd, &fog);
  EXPECT_EQ(vp.fogStart, 40.0f) << "start = end is accepted";
  EXPECT_EQ(vp.fogEnd, 40.0f);
  // The new record replaces the old one. 50 lies beyond 45, so the start stays at the 40 that was
  // accepted before.
  fog = Floats({50.0f, 45.0f});
  Send(de::SetFogStartEnd, &fog);
  EXPECT_EQ(vp.fogStart, 40.0f) << "start beyond end: nothing";

  // Channels arrive as integers from 0 to 255 and reach the viewport as fractions: 255 gives 1.0,
  // 128 gives 128/255 = 0.50196 and 0 gives 0.0.
  Vuva::EventAny colour = U32s({255, 128, 0});
  Send(de::SetFogColor, &colour);
  EXPECT_FLOAT_EQ(vp.fogColor.x, 1.0f);
  EXPECT_NEAR(vp.fogColor.y, 0.50196f, 1e-5f);
  EXPECT_FLOAT_EQ(vp.fogColor.z, 0.0f);
  // Has to come before the end of the function, where the view and the viewport are destroyed.
  Graphics::HackSetScreenView(nullptr);
}

// A level's id is made of the last four characters of its path, in upper case, with the first of
// them in the highest byte. "jorv/levels/stu1" gives 'S' 'T' 'U' '1', that is 0x53, 0x54, 0x55,
// 0x31, packed as 0x53545531.
TEST_F(DispatcherTest, TheLevelProgressionPacksEachValuesLastFourCharacters) {
  std::string text;
  // The same key is repeated on every line. Each occurrence adds a level, and the order of the
  // lines gives the indices. "x/Mn" is exactly four characters long, so its slash becomes part of
  // the id, and "Q" is shorter than an id.
  for (const char* v : {"jorv/levels/abcd", "jorv/levels/stu1", "x/Mn", "Q"}) text += std::string("LevelProgression = ") + v + "\n";
  ReadLevels(text);
  ASSERT_EQ(zDispatcher_GetNumLevels(), 4);
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(0), 0x41424344u);  // 'ABCD'
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(1), 0x53545531u);  // 'STU1'
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(2), 0x582F4D4Eu);  // 'X/MN'
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(3), 0x51000000u) << "shorter than four: zero-padded";
  // The search by id is the inverse of the search by index. An id that was not read, here 'LV01',
  // gives -1, which cannot be mistaken for a level because indices start at 0.
  EXPECT_EQ(zDispatcher_FindLevelIndex(0x53545531u), 1);
  EXPECT_EQ(zDispatcher_FindLevelIndex(0x4C563031u), -1);
  ASSERT_NE(zDispatcher_FindLevelStrByIndex(1), nullptr);
  // The string keeps the case it was written in; upper case is applied to the id alone.
  EXPECT_STREQ(zDispatcher_FindLevelStrByIndex(1), "jorv/levels/stu1");
  // With four levels read, 4 is the first index past the end. Indices outside the list give a null
  // string on either side, and an id of 0 from the id lookup.
  EXPECT_EQ(zDispatcher_FindLevelStrByIndex(4), nullptr);
  EXPECT_EQ(zDispatcher_FindLevelStrByIndex(-1), nullptr);
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(31), 0u);

  // More than thirty values keep the first thirty; a long path is cut.
  text.clear();
  // Each value is 70 letters and four digits, 74 characters in all, and the digits count up from
  // 1000. That makes it possible to tell which values were kept and where a path was cut.
  for (int i = 0; i < 32; ++i) text += "LevelProgression = " + std::string(70, 'a') + std::to_string(1000 + i) + "\n";
  ReadLevels(text);
  EXPECT_EQ(zDispatcher_GetNumLevels(), 30);
  // Index 29 is the last one kept and ends in 1029. The digits stand at the very end of a
  // 74-character value, past the 63 characters that are kept of the string, so the id has to be
  // made from the whole value and not from the shortened path.
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(29), 0x31303239u);  // '1029'
  EXPECT_EQ(std::string(zDispatcher_FindLevelStrByIndex(0)).size(), 63u);

  // Settings without the key leave no levels at all: reading again replaces the earlier list of
  // thirty and does not add to it.
  ReadLevels("[Other]\nKey = 1\n");
  EXPECT_EQ(zDispatcher_GetNumLevels(), 0);
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(0), 0u);
  EXPECT_EQ(zDispatcher_FindLevelStrByIndex(0), nullptr);
}

// The highest unlocked level becomes the number of levels read, so two lines in the settings give
// 2.
TEST_F(DispatcherTest, GameFinishedUnlocksTheLevelsRead) {
  ReadLevels("LevelProgression = a/lv01\nLevelProgression = a/lv02\n");
  Send(de::GameFinished);
  EXPECT_EQ(globals.maxLevelUnlocked, 2);
}

TEST_F(DispatcherTest, AnEmptySaveSlotWritesNotAvailableThrice) {
  // Fills all four strings with a known text, so that the one string the event does not name can
  // be seen to stay as it was.
  for (int i = 0; i < 4; ++i) gTextDepot.SetString(i, "old");
  // The first word is the save slot, and the other three say which depot strings take the title,
  // the percentage and the time. Both count from 1, while GetString counts from 0: the words 2, 3,
  // 4 write strings 1, 2, 3, and string 0 keeps "old".
  Vuva::EventAny p = U32s({1, 2, 3, 4});
  Send(de::SaveInfoToTextDepot, &p);
  EXPECT_STREQ(gTextDepot.GetString(0), "old");
  for (int i = 1; i < 4; ++i) EXPECT_STREQ(gTextDepot.GetString(i), "N/A") << i;
  // The text depot is global, so the strings are emptied for the tests that follow.
  for (int i = 0; i < 4; ++i) gTextDepot.SetString(i, "");
}

// The strings tables hold one level title.
const char* OneTitle(unsigned hash, unsigned* length) {
  // Answers for a single name. AB02 is the id of the level path ending in "ab02", so a lookup for
  // any other level finds nothing and the caller has to fall back.
  if (hash != xStrHash("UI_TXT_TITLE_AB02")) return nullptr;
  // The length is optional for the caller. "Studio Two" has 10 characters, and the two have to be
  // changed together.
  if (length) *length = 10;
  return "Studio Two";
}

// Follows a saved header through to the text depot: the scene index picks a level from the
// progression, the level's id completes the title's name, and that name is looked up in the
// strings. The percentage is written with its sign.
TEST_F(DispatcherTest, ASavedSlotWritesItsLevelTitlePercentAndTime) {
  ReadLevels("LevelProgression = jorv/levels/lv01\nLevelProgression = jorv/levels/ab02\n");
  IO::SetFindStringByHashFunction(OneTitle);
  TRC::SaveData& data = TRC::g_saveData;
  // The save data is global, so the header and the file count are copied here and written back at
  // the end.
  const TRC::SaveDataHeader savedHeader = data.headerData[1];
  const s32 savedCount = data.curFileCount;
  data.curFileCount = 3;
  // A reference into the global array, so changing a field further down changes what the next
  // event reads.
  TRC::SaveDataHeader& h = data.headerData[1];  // slot 2
  // Starts from an initialised header, which leaves the fields not set below with defined values,
  // and then marks it as in use.
  h = TRC::MakeInitialisedHeader();
  h.empty = 0;
  // An index into the progression read above: 1 is the path ending in "ab02", the one level for
  // which OneTitle has a text.
  h.sceneIdx = 1;
  h.percentComplete = 42;
  // Slot 2 is headerData[1]. The words 1, 2, 3 name the depot strings 0, 1 and 2.
  Vuva::EventAny p = U32s({2, 1, 2, 3});
  Send(de::SaveInfoToTextDepot, &p);
  EXPECT_STREQ(gTextDepot.GetString(0), "Studio Two");
  EXPECT_STREQ(gTextDepot.GetString(1), "42%");
  EXPECT_STREQ(gTextDepot.GetString(2), "Unknown (TODO)");
  // Level 0 ends in "lv01", whose name OneTitle does not know. The name shown in its place carries
  // the id in upper case.
  h.sceneIdx = 0;
  Send(de::SaveInfoToTextDepot, &p);
  EXPECT_STREQ(gTextDepot.GetString(0), "UI_TXT_TITLE_LV01") << "no text of that name: the name itself";
  // A slot number outside the three is an empty slot.
  p = U32s({4, 1, 2, 3});
  Send(de::SaveInfoToTextDepot, &p);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(gTextDepot.GetString(i), "N/A") << i;
  // OneTitle was installed for the whole process, so the lookups are registered again before the
  // test ends.
  VQStrings::RegisterLookups();
  data.headerData[1] = savedHeader;
  data.curFileCount = savedCount;
  for (int i = 0; i < 3; ++i) gTextDepot.SetString(i, "");
}

// The whole list of calls is compared, so a missing, additional or misplaced call fails the row.
// All three ways into a session end with the same two steps, SetupHUD and SetState 1.
TEST_F(DispatcherTest, TheSessionStartCallsTheProgrammeManagerInOrder) {
  StartScene();
  AddObject(Util::RTTID_Exercise2, 0x1F01);
  // This object has no exercise according to the recorder. It is added between two that do, so the
  // walk over the scene has to skip it and go on, not stop there.
  AddObject(Util::RTTID_Exercise2, 0x1F00);
  AddObject(Util::RTTID_Exercise2, 0x1F02);
  // Type 1 is continued as it stands. Type 2 with 3 exercises is started without any setup. Type 0
  // without exercises is first filled from the scene: 0x1F01 + 0x10000 is 73473 with part 1, and
  // 0x1F02 gives 73474 with part 2. Setup has to begin before the exercises are added, and the
  // portal is prepared before the start.
  struct Case {
    const char* what;
    int type, exercises;
    std::vector<std::string> calls;
  } cases[] = {
      {"a recommended programme", 1, 0, {"SessionContinue", "SetupHUD", "SetState 1"}},
      {"a custom session already filled", 2, 3, {"SessionStart 0", "SetupHUD", "SetState 1"}},
      {"an empty session filled from the scene",
       0,
       0,
       {"SessionSetupBegin 0", "AddExerciseToSession 73473 1 1 0", "AddExerciseToSession 73474 1 2 0",
        "PrepareForPortal", "SessionStart 0", "SetupHUD", "SetState 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder keeps its log across requests, so the calls of the previous row have to go
    // first.
    session.calls.clear();
    session.sessionType = c.type;
    session.exercises = c.exercises;
    Send(de::SessionStart);
    EXPECT_EQ(session.calls, c.calls);
  }
}

TEST_F(DispatcherTest, ExerciseEventsReachTheProgrammeManager) {
  Send(de::ExerciseStart);
  // An 8-byte record with the player as a word at offset 0 and a bool at offset 4. Player 1 in the
  // event is player 0 for the programme manager, and the bool arrives as the skip argument, hence
  // "ExerciseDone 0 1 0".
  Vuva::EventAny end(8);
  end.SetU32(0, 1);
  end.SetBool(4, true);
  Send(de::ExerciseEnd, &end);
  // Without a record the event adds no call: the expected list holds a single ExerciseDone.
  Send(de::ExerciseEnd);
  EXPECT_EQ(session.calls, (std::vector<std::string>{"ExerciseStart", "ExerciseDone 0 1 0"}));
}

// Each row points at one global flag and gives it the opposite of the expected value before the
// event, so an event that did nothing would fail its row.
TEST_F(DispatcherTest, FlagsOfTheGameGlobals) {
  struct Case {
    const char* what;
    u32 event;
    bool* flag;
    bool before, after;
  } cases[] = {
      {"auto-save on", de::EnableAutoSave, &globals.autoSaveFeature, false, true},
      {"auto-save off", de::DisableAutoSave, &globals.autoSaveFeature, true, false},
      {"auto-save now", de::AutoSave, &globals.needAutoSave, false, true},
      {"system message on", de::SystemMessageOn, &globals.inSystemMessage, false, true},
      {"system message off", de::SystemMessageOff, &globals.inSystemMessage, true, false},
      {"camera control off", de::CameraControlOff, &globals.cameraControlOff, false, true},
      {"camera control on", de::CameraControlOn, &globals.cameraControlOff, true, false},
      {"pads active on start, no parameters", de::AllowAllPadActiveOnPressStart, &globals.allowPadActiveOnStart, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *c.flag = c.before;
    Send(c.event);
    EXPECT_EQ(*c.flag, c.after);
  }
  // Set first, so that the event without parameters can be seen to leave it alone and the event
  // with a record to clear it.
  globals.allowDeviceLostTRC = true;
  Send(de::AllowDeviceLostSelection);
  EXPECT_TRUE(globals.allowDeviceLostTRC) << "nothing without parameters";
  // A one-byte record in which nothing is set is read as false, unlike a missing record, which is
  // ignored.
  Vuva::EventAny no(1);
  Send(de::AllowDeviceLostSelection, &no);
  EXPECT_FALSE(globals.allowDeviceLostTRC);
  Vuva::EventAny sub(2);
  // The type travels as a signed 16-bit value in a 2-byte record and is kept in the globals as an
  // unsigned number.
  sub.SetS16(0, 7);
  Send(de::SetSubGameType, &sub);
  EXPECT_EQ(globals.subGameType, 7u);
}

TEST_F(DispatcherTest, ScreenAdjustmentSplitScreenAndPause) {
  // The two offsets start out different, so the copy made when the adjustment is switched on
  // becomes visible.
  offsetx = 0.1f;
  oldOffsetx = 0.0f;
  Send(de::ScreenAdjustOn);
  EXPECT_EQ(enableScreenAdj, 1);
  EXPECT_EQ(oldOffsetx, 0.1f) << "the adjustment to go back to";
  Send(de::ScreenAdjustOff);
  EXPECT_EQ(enableScreenAdj, 0);

  // The count is taken beforehand because the first request has to leave it as it is, whatever it
  // was.
  const int before = zViewportGetActiveCount();
  // The number of viewports is the word at offset 0, and the bool sits at offset 8 behind a second
  // word. The same record is sent twice with the bool changed, so the bool alone decides between
  // ignoring the request and going to 2 viewports.
  Vuva::EventAny split = U32s({2, 0});
  split.SetBool(8, true);
  Send(de::SetSplitScreenMode, &split);
  EXPECT_EQ(zViewportGetActiveCount(), before) << "with its bool set, nothing";
  split.SetBool(8, false);
  Send(de::SetSplitScreenMode, &split);
  EXPECT_EQ(zViewportGetActiveCount(), 2);

  zGameStateReset();
  // The pause is requested from a game being played. It has to change both the state and the mode,
  // which are kept separately.
  zGameStateSwitch(Vuva::eState_Game_Playing);
  Send(de::PauseGame);
  EXPECT_EQ(zGameStateGet(), Vuva::eState_Pause_Pause);
  EXPECT_EQ(zGameModeGet(), eGameMode_Pause);
}

// A camera that stays where it is put.
class StillCam : public xCam {
 public:
  void update(xScene&, float) override {}
};

// The camera commands change the viewports' cameras: the primary camera's
// no-collision flag (viewports 0 to 11), viewport 0's tracking below the
// floor and (from a direction marker only) its default camera's start
// heading, and the depth of field of every viewport's default and active
// cameras.
TEST_F(DispatcherTest, CameraCommandsChangeTheViewportsCameras) {
  zCameraRegisterServices();  // the default camera is the follow camera
  // One camera for each viewport from 0 to 11. They are locals placed in the viewports' global
  // cameras, so the pointers are taken out again at the end.
  StillCam primary[12];
  zCamFollow follow;
  for (int vp = 0; vp < 12; ++vp) zViewportGetCamera(vp)->primary = &primary[vp];
  zCam& first = *zViewportGetCamera(0);
  // Makes this follow camera the default one of viewport 0, where the start heading and the depth
  // of field are read back below.
  first.follow_cam = &follow;
  // Set by hand and not named by any event, so the flag has to survive to the end of the collision
  // checks, including the event sent without a viewport.
  primary[1].SetFlags(0x40, 0);

  // The indices -1 and 12 lie just outside the range on either side, and 0 and 11 are its first
  // and last members. The two outside must change nothing.
  for (s16 vp : {-1, 0, 11, 12}) {
    Vuva::EventAny index(2);
    index.SetS16(0, vp);
    Send(de::CameraCollisionOff, &index);
  }
  EXPECT_EQ(primary[0].GetFlags() & 0x40, 0x40);
  EXPECT_EQ(primary[11].GetFlags() & 0x40, 0x40);
  EXPECT_EQ(primary[5].GetFlags() & 0x40, 0) << "only the viewports named";
  for (s16 vp : {0, 11}) {
    Vuva::EventAny index(2);
    index.SetS16(0, vp);
    Send(de::CameraCollisionOn, &index);
  }
  Send(de::CameraCollisionOn);  // no viewport named: nothing
  EXPECT_EQ(primary[0].GetFlags() & 0x40, 0);
  EXPECT_EQ(primary[11].GetFlags() & 0x40, 0);
  EXPECT_EQ(primary[1].GetFlags() & 0x40, 0x40);

  Send(de::CameraYTrackingOn);
  EXPECT_TRUE(first.sYTrackingBelowFloorEnabled);
  Send(de::CameraYTrackingReset);
  EXPECT_FALSE(first.sYTrackingBelowFloorEnabled);

  // An object that is no direction marker, and no object at all, leave the
  // default camera's start heading alone.
  Probe(0x445);
  // A heading set by hand, so that any write by the two events would show.
  follow.resetBasis.theta = 0.25f;
  Vuva::EventAny object(8);
  object.SetU64(0, 0x445);
  Send(de::SetCameraStartOrientation, &object);
  object.SetU64(0, 0x446);
  Send(de::SetCameraStartOrientation, &object);
  EXPECT_EQ(follow.resetBasis.theta, 0.25f);

  // Six four-byte fields, of which the first is overwritten by the bool on the next line. The rest
  // are blur 3 at offset 4, near focus 1 at 8, near falloff 2 at 12, far focus 4 at 16 and far
  // falloff 9 at 20.
  Vuva::EventAny dof = Floats({0.0f, 3.0f, 1.0f, 2.0f, 4.0f, 9.0f});
  dof.SetBool(0, true);
  Send(de::SetDoF, &dof);
  // The default camera of viewport 0 and the primary cameras at both ends of the range. The casts
  // give the braced list a single element type.
  for (const xCam* c : {static_cast<const xCam*>(&follow), static_cast<const xCam*>(&primary[0]),
                        static_cast<const xCam*>(&primary[11])}) {
    const _CamBaseParams& p = c->camParams;
    EXPECT_EQ(p.dofEnabled, 1);
    EXPECT_EQ(static_cast<float>(p.dofBlur), 3.0f);
    EXPECT_EQ(static_cast<float>(p.dofNearFocusPoint), 1.0f);
    EXPECT_EQ(static_cast<float>(p.dofNearFocusFalloff), 2.0f);
    EXPECT_EQ(static_cast<float>(p.dofFarFocusPoint), 4.0f);
    EXPECT_EQ(static_cast<float>(p.dofFarFocusFalloff), 9.0f);
  }
  EXPECT_EQ(primary[5].camParams.dofEnabled, 1) << "every viewport's";
  // The cameras are destroyed when the test returns, so the viewports must not keep pointing at
  // them.
  for (int vp = 0; vp < 12; ++vp) zViewportGetCamera(vp)->primary = nullptr;
  first.follow_cam = nullptr;
}

// A user from 1 to 4 is turned into a player index by subtracting one, and the player into a port
// through the port map. User 1 is player 0 on port 2, so the third letter changes in "AAIA"; user
// 4 is player 3 on port 1, which gives "AIAA".
TEST_F(DispatcherTest, ResettingThePadStatusPutsOnePlayersOrEveryPadBackToInserted) {
  struct Case {
    const char* what;
    bool withParam;
    u32 user;            // 1 to 4: that player; else every pad
    const char* states;  // of ports 0 to 3: A active, I inserted
    int refused;         // the port whose activation is refused this frame; -1 none
  };
  const Case cases[] = {
      {"user 0: every pad", true, 0, "IIII", -1},
      {"user 1: player 0's pad", true, 1, "AAIA", 2},
      {"user 4: player 3's pad", true, 4, "AIAA", 1},
      {"user 5: every pad", true, 5, "IIII", -1},
      {"no parameter: every pad", false, 0, "IIII", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four active pads; players 0 to 3 on ports 2, 0, 3 and 1.
    xTRCPadsClear();
    // Indexed by player. No player sits on the port of the same number, so mixing up players and
    // ports would reset the wrong pad and fail the row.
    const int portOf[4] = {2, 0, 3, 1};
    for (int port = 0; port < 4; ++port) xTRCPadInsert(port);
    for (int player = 0; player < 4; ++player) xTRCPadSetPortPlayerMap(portOf[player], player);
    // A refusal made in one row would otherwise still count in the next, since no frame passes
    // between them.
    zUI::ResetAllowPadActivationThisFrame();
    Vuva::EventAny who = U32s({c.user});
    Send(de::ResetPadStatus, c.withParam ? &who : nullptr);
    std::string states;
    for (int port = 0; port < 4; ++port) {
      const _tagTRCState s = xTRCPadGetStatePort(port);
      // Any state besides the two expected ones becomes '?', which matches no row.
      states += s == TRC_PadActive ? 'A' : s == TRC_PadInserted ? 'I' : '?';
    }
    EXPECT_EQ(states, c.states);
    // Resetting one player's pad also refuses that port's activation for the frame. Resetting
    // every pad refuses none, which the rows express with -1.
    for (int port = 0; port < 4; ++port)
      EXPECT_EQ(zUI::AllowPadActivationThisFrame(port), port != c.refused) << "port " << port;
  }
  xTRCPadsClear();
  zUI::ResetAllowPadActivationThisFrame();
}

TEST_F(DispatcherTest, PadAndMenuCallsWithTheirRanges) {
  // Sent without an expectation: the test asks no more than that the dispatcher gets through the
  // call.
  Send(de::HideTeamStatsScreen);
  // Hide and show set and clear only the name-tag bit of the icon tracker.
  u32& iconFlags = zIconTracker::Get()->CategoryEnabledFlags;
  // Other category bits are set beforehand to show that they are kept. The name-tag bit cannot be
  // among them, because showing the tags again has to end at exactly 0xF0.
  iconFlags = 0xF0;
  Send(de::IconTrackerHide);
  EXPECT_EQ(iconFlags, 0xF0u | zIconTracker::kCategoryNameTags);
  Send(de::IconTrackerShow);
  EXPECT_EQ(iconFlags, 0xF0u);
  zIconTracker::Get()->Reset();
  zUISetPauseType(Vuva::PAUSE_NORMAL);
  Send(de::SetPauseType);
  EXPECT_EQ(zUI::pauseType, Vuva::PAUSE_NORMAL) << "without parameters: kept";
  // The value 3 in the record is PAUSE_UPGRADE. The type was PAUSE_NORMAL before, so the change
  // can be seen.
  Vuva::EventAny type = U32s({3});
  Send(de::SetPauseType, &type);
  EXPECT_EQ(zUI::pauseType, Vuva::PAUSE_UPGRADE);
  zUISetPauseType(Vuva::PAUSE_NORMAL);
}

// Bobbing fades in and out, so the flags for turning on and turning off are kept apart from the
// flag for being on. The steps build on each other: on with a scale, off, then on again while it
// is still turning off.
TEST_F(DispatcherTest, CameraBobbingTurnsOnAndOff) {
  globals.cameraBobbingOn = false;
  Vuva::EventAny scale = Floats({2.5f});
  Send(de::CameraBobbingOn, &scale);
  EXPECT_TRUE(globals.cameraBobbingOn);
  EXPECT_TRUE(globals.cameraBobbingTurningOn);
  EXPECT_EQ(globals.cameraBobbingPivotScale, 2.5f);
  Send(de::CameraBobbingOff);
  EXPECT_FALSE(globals.cameraBobbingTurningOn);
  EXPECT_TRUE(globals.cameraBobbingTurningOff);
  // Switching off sets the bobbing time to 1 and raises the turning-off flag.
  EXPECT_EQ(globals.cameraBobbingTime, 1.0f);
  // Sent while bobbing is still turning off and without a record: the direction is reversed, and
  // the scale of 2.5 from the first event stays in force.
  Send(de::CameraBobbingOn);
  EXPECT_TRUE(globals.cameraBobbingTurningOn) << "turning off: turns on again";
  EXPECT_EQ(globals.cameraBobbingPivotScale, 2.5f) << "kept without parameters";
}

// The result starts at -7, a value no answering command gives here. A command that leaves it at -7
// wrote nothing, which sets the silent commands apart from the configuration commands that answer
// 0.
TEST_F(DispatcherTest, TheCommandInterfaceAnswersConfigurationStateAndMode) {
  zGameStateReset();
  zGameStateSwitch(Vuva::eState_Game_Playing);
  struct Case {
    en_DISPATCH_COMMAND cmd;
    int expected;
  } cases[] = {{ZDSP_CMD_CTRL_CFGGET, 0},
               {ZDSP_CMD_CTRL_CFGSET, 0},
               {ZDSP_CMD_GSTATE_GET, Vuva::eState_Game_Playing},
               {ZDSP_CMD_GMODE_GET, eGameMode_Game},
               {ZDSP_CMD_CTRL_SUBTGET, -7},
               {ZDSP_CMD_GSTATE_SET, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    int result = -7;
    ZDSP_injectCmd(dispatcher, c.cmd, nullptr, nullptr, &result);
    EXPECT_EQ(result, c.expected);
  }
  ZDSP_injectCmd(dispatcher, ZDSP_CMD_CTRL_CFGSET, nullptr, nullptr, nullptr);  // no result: nothing written
  // Even with a value, the set command leaves the state alone, so the game is still playing
  // afterwards.
  ZDSP_injectCmd(dispatcher, ZDSP_CMD_GSTATE_SET, 3);
  EXPECT_EQ(zGameStateGet(), Vuva::eState_Game_Playing);
}

TEST_F(DispatcherTest, AResetPutsTheBaseBackFromTheAsset) {
  // Disturbs two things the reset has to restore, this field and the enabled state, and checks
  // that the disable took effect before going on.
  dispatcher->placeholder = 5;
  zEntEvent(dispatcher, eEvent_Disable);
  EXPECT_FALSE(xBaseIsEnabled(dispatcher));
  zEntEvent(dispatcher, de::Reset, nullptr);
  // A disabled dispatcher still takes the reset: DebugReset is always run.
  zEntEvent(dispatcher, de::DebugReset);
  EXPECT_TRUE(xBaseIsEnabled(dispatcher));
  EXPECT_EQ(dispatcher->placeholder, 0);
  // The base gets its handler back as well; without it, later events would not reach the
  // dispatcher's own code.
  EXPECT_EQ(dispatcher->eventFunc, &ZDSP_elcb_event);
}

}  // namespace

namespace {

// The dispatcher's events to the game's players.
class DispatcherPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  // The base fixture brings up the world and the container first. The dispatcher is made last,
  // once the player services and the container are in place.
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    // Players that a test puts into the fixture's container are reached by the dispatcher's player
    // events through this global.
    globals.players = &container;  // the game's service over the fixture's container
    asset.base.id = 0x103;
    asset.base.baseType = Util::RTTID_Dispatcher;
    asset.base.baseFlags = 1;
    dispatcher = std::make_unique<zDispatcherData>(nullptr, &asset);
  }
  // The dispatcher goes before the base fixture takes its world down.
  void TearDown() override {
    dispatcher.reset();
    zSceneClearHooks();
    PlayerFixture::TearDown();
  }
  void Send(u32 event, Vuva::EventAny* p = nullptr) { zEntEvent(dispatcher.get(), event, p); }

  // Declared before the dispatcher, so it is destroyed after it: members go in reverse order, and
  // the dispatcher was built from this asset's address.
  Vuva::zDispatcherAsset asset{};
  std::unique_ptr<zDispatcherData> dispatcher;
};

TEST_F(DispatcherPlayerTest, ControlAndVisibilityReachEveryPlayer) {
  PlayerTest::TestCommonPlayer* p = CommonPlayer(0x100);
  ASSERT_TRUE(p->IsControlOn());
  // Switching control off acts at once, while switching it on merely raises a request in the
  // player. That is why the second check reads controlOnEvent and not IsControlOn.
  Send(de::PlayerControlOff);
  EXPECT_FALSE(p->IsControlOn());
  Send(de::PlayerControlOn);
  EXPECT_EQ(p->controlOnEvent, 1u) << "control comes back in the player's next update";
  ASSERT_TRUE(p->IsVisible());
  Send(de::PlayerInvisible);
  EXPECT_FALSE(p->IsVisible());
  Send(de::PlayerVisible);
  EXPECT_FALSE(p->IsVisible()) << "only players the pad manager reports as playing";
}

TEST_F(DispatcherPlayerTest, ReleasingThePlayersPadClearsItsPorts) {
  CommonPlayer(0x100);
  globals.firstStartPressed = true;
  // The port and the three user numbers get values other than -1, so that each one can be seen to
  // be released.
  globals.playerPort[0] = 2;
  globals.playerKinectUser[0] = globals.playerKinectPrevUser[0] = globals.playerKinectEnrollment[0] = 1;
  Send(de::ReleasePlayerPad);
  EXPECT_FALSE(globals.firstStartPressed);
  EXPECT_EQ(globals.playerPort[0], -1);
  EXPECT_EQ(globals.playerKinectUser[0], -1);
  EXPECT_EQ(globals.playerKinectPrevUser[0], -1);
  EXPECT_EQ(globals.playerKinectEnrollment[0], -1);
}

TEST_F(DispatcherPlayerTest, TheEndOfALevelTeleportsThroughTheNamedObject) {
  // The probe logs the events it receives. Uid 0x901 used further down has no object, so the log
  // must hold a single entry after two events.
  Probe(0x900);
  Vuva::EventAny to(8);
  to.SetU64(0, 0x900);
  Send(de::EndOfLevel, &to);
  to.SetU64(0, 0x901);
  Send(de::EndOfLevel, &to);  // nothing named: nothing sent
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  // The named object does not receive the end of the level itself but a teleport event, with the
  // dispatcher, 0x103, as its sender.
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, de::TeleportPlayer);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].from, 0x103u);
}


// The top-down camera operations of a player, logged.
class TopDownPlayer : public PlayerTest::TestPlayer {
 public:
  using TestPlayer::TestPlayer;
  // The parameter is a u64 logged in decimal, so 0x77 appears as "on 119".
  void CameraTopDownOn(u64 params) override { log.push_back("on " + std::to_string(params)); }
  void CameraTopDownOff() override { log.push_back("off"); }
  // std::to_string writes floats with six decimals, hence "1.500000" and "-2.000000" in the
  // expected log.
  void CameraTopDownSetOrientation(float a, float b) override {
    log.push_back("orientation " + std::to_string(a) + " " + std::to_string(b));
  }
  std::vector<std::string> log;
};

TEST_F(DispatcherPlayerTest, TheTopDownRowsReachEachPlayerWithTheirParameters) {
  auto* player = Make<TopDownPlayer>(0x100, {});
  // The type is set by hand so that the object counts as a player of that row.
  player->baseType = Util::RTTID_PlayerJQ;
  container.PushBack(player);  // the container holds one player
  Vuva::EventAny params(8);
  params.SetU64(0, 0x77);
  Send(de::CameraTopDownOn, &params);
  Send(de::CameraTopDownOff);
  Vuva::EventAny orientation(8);
  orientation.SetF32(0, 1.5f);
  orientation.SetF32(4, -2.0f);
  Send(de::CameraTopDownSetOrientation, &orientation);
  // An orientation without a record is not ignored: it reaches the player with both angles at 0,
  // the last entry of the expected log.
  Send(de::CameraTopDownSetOrientation);
  EXPECT_EQ(player->log, (std::vector<std::string>{"on 119", "off", "orientation 1.500000 -2.000000",
                                                   "orientation 0.000000 0.000000"}));
}

TEST_F(DispatcherPlayerTest, SubtitlesShowByUidAndClear) {
  TestSupport::TextTestHost host;
  auto box = std::make_unique<World::xJQEntity>(nullptr);
  host.box = box.get();
  host.boxPlaying = true;
  xSubTitlesReset();
  xSubTitlesInit();
  constexpr unsigned kRow = Util::RTTID_Reserved104;  // subtitles have no row of their own
  // The routines are bound to the borrowed row before the blob is inserted and activated below,
  // since activation depends on them. Both bindings end with the test's scope.
  TestSupport::ScopedFix subtitlesFix{kRow, &Schema::FixRoutine<Vuva::kSubtitlesRecord>};
  TestSupport::ScopedCreate subtitlesCreate{kRow, &Vuva::xSubtitlesAsset::Create};
  TestSupport::ScopedTestStrings strings;
  // The blob names its text by this label, and the scoped strings supply the line shown for it.
  TestSupport::Strings()["SUB_ONE"] = "Line one";
  ActivateHandle(Insert(0x350, PlayerTest::RowHash(kRow),
                            TestSupport::SubtitlesBlob(0x350, PlayerTest::RowHash(kRow), "SUB_ONE", 0.0, 10.0)));
  // Returns what the text box was told since the last call: the calls that add text or hide the
  // box, each with its first argument if it has one. It then empties the host's log, so every
  // expectation covers one step alone.
  auto shown = [&] {
    std::vector<std::string> out;
    for (const auto& c : host.movieCalls)
      if (c.function == "AddText" || c.function == "HideMessageBox")
        out.push_back(c.function + (c.args.empty() ? "" : " " + c.args.at(0)));
    host.movieCalls.clear();
    return out;
  };

  // A zero uid in `none` is a different case from no record at all, and both have to be ignored
  // before the real uid is sent.
  Vuva::EventAny none(8), lines(8);
  lines.SetU64(0, 0x350);
  Send(de::SubtitlesOn);
  Send(de::SubtitlesOn, &none);
  xSubTitlesUpdate(0.25f);
  EXPECT_EQ(shown(), std::vector<std::string>{}) << "no parameters or uid 0: nothing";
  Send(de::SubtitlesOn, &lines);
  xSubTitlesUpdate(0.25f);
  EXPECT_EQ(shown(), std::vector<std::string>{"AddText Line one"});
  // Expecting no call at all covers both halves: the text is not added a second time and the box
  // is not hidden.
  Send(de::SubtitlesOn, &none);
  xSubTitlesUpdate(0.25f);
  EXPECT_EQ(shown(), std::vector<std::string>{}) << "uid 0 leaves the lines showing";
  Send(de::SubtitlesOff);
  xSubTitlesUpdate(0.25f);
  EXPECT_EQ(shown(), std::vector<std::string>{"HideMessageBox"});
  // The subtitle state and the layout cache are global and would outlast the host and the box,
  // which are locals of this test.
  xSubTitlesReset();
  xtextbox::clear_layout_cache();
}

// Movie commands on the primary scene: to the background movie with uid 0,
// else to a registered movie on a texture of that uid.
TEST_F(DispatcherPlayerTest, MovieCommandsGoToTheBackgroundOrARegisteredMovieTexture) {
  // The scene is a local published through a global pointer, which has to be cleared before the
  // function ends.
  Graphics::SceneLocal scene;
  World::WorldPrivate::primaryScene = &scene;
  Graphics::MovieRenderStartup();
  World::EntityHandleBase* h = Insert(0x600, PlayerTest::RowHash(Util::RTTID_RawBlob), std::vector<u8>(8));
  World::DTRMovieEntity texture(h, nullptr);
  // Registers the texture by hand as the single entry of the movie table. The entry points at a
  // local and is removed again at the end.
  Graphics::DTR_MOVIES[0] = &texture;
  Graphics::nDTR_MOVIES = 1;
  // Sends one movie command, with the record taken from the whole structure. The last argument
  // says whether `name` is a file name or the address of a movie in memory.
  auto command = [&](u64 uid, s32 cmd, s32 skip, const char* name, bool fromMemory) {
    Vuva::DTRControls c{};
    c.DTRMovie = uid;
    c.DTRCommand = cmd;
    c.SkipFrames = skip;
    c.NewMovie = name;
    c.NewMovieFromMemory = fromMemory ? 1 : 0;
    Vuva::EventAny p(&c, sizeof c);
    Send(de::DTRControls, &p);
  };

  // The uid differs from the registered one by one. The command must not reach that texture, nor
  // fall back to the background movie.
  command(0x601, Graphics::eMovieForward, 7, "other", false);
  EXPECT_EQ(texture.movieCommand, Graphics::eMovieNoOp) << "no movie of that uid: nothing";
  EXPECT_FALSE(Graphics::movieQueueBackground.HasMovieUpdate());
  command(0x600, Graphics::eMovieForward, 7, "clip2", false);
  EXPECT_EQ(texture.movieCommand, Graphics::eMovieForward);
  EXPECT_EQ(texture.skipStep, 7u);
  EXPECT_STREQ(texture.newMovieFileToLoad, "clip2");
  EXPECT_FALSE(texture.loadNewMovieFromMemory);
  static const char kInMemory[] = "bytes";
  command(0x600, Graphics::eMovieLoadAndPlay, 0, kInMemory, true);
  // Compares addresses, not text: a movie in memory is handed on as the very pointer given, while
  // a file name is compared by its characters.
  EXPECT_EQ(texture.newMovieFileToLoadFromMemory, kInMemory);
  EXPECT_TRUE(texture.loadNewMovieFromMemory);
  EXPECT_FALSE(Graphics::movieQueueBackground.HasMovieUpdate()) << "the background movie is not touched";

  command(0, Graphics::eMovieLoadAndPlay, 0, "intro", false);
  EXPECT_STREQ(Graphics::movieQueueBackground.playing.movie, "intro");
  EXPECT_EQ(Graphics::movieQueueBackground.playing.dispatcherID, 0x103u) << "on the dispatcher's behalf";

  World::WorldPrivate::primaryScene = nullptr;
  // The texture is still registered, but the missing scene stops the command: the movie keeps
  // LoadAndPlay from the earlier step and never sees the pause.
  command(0x600, Graphics::eMoviePause, 0, nullptr, false);
  EXPECT_EQ(texture.movieCommand, Graphics::eMovieLoadAndPlay) << "without a primary scene: nothing";
  Graphics::nDTR_MOVIES = 0;
  Graphics::DTR_MOVIES[0] = nullptr;
  Graphics::MovieRenderStartup();
}

// A dispatcher asset written from a description, its links' records by
// field, fixed up as a loaded blob is; each link's event is then delivered
// with its record as the link would.
TEST_F(DispatcherTest, LinkRecordsWrittenByFieldArriveThroughTheirDeclarations) {
  // Six links, each with an event and its record. Link 0 leaves out the blue channel, which has to
  // arrive as 0. Links 2 and 3 each carry one value out of range. Link 4 gives its event by number
  // and is quoted because its text contains a space. Link 5 names no movie uid, so it goes to the
  // background movie.
  const std::string text =
      "pack p.pak\ndomain D\nparcel P\ntable\n"
      "blob 0x103 Dispatcher record "
      "EventLinksNew.EventLinksArray[0].srcEvent=1 "
      "EventLinksNew.EventLinksArray[0].dstEvent:SetFogColor.r=255 "
      "EventLinksNew.EventLinksArray[0].dstEvent:SetFogColor.g=128 "
      "EventLinksNew.EventLinksArray[1].srcEvent=1 "
      "EventLinksNew.EventLinksArray[1].dstEvent:SetZPlaneParams.Near=10 "
      "EventLinksNew.EventLinksArray[1].dstEvent:SetZPlaneParams.Far=5 "
      "EventLinksNew.EventLinksArray[2].srcEvent=1 "
      "EventLinksNew.EventLinksArray[2].dstEvent:AwardAchievement.type=51 "
      "EventLinksNew.EventLinksArray[2].dstEvent:AwardAchievement.user=1 "
      "EventLinksNew.EventLinksArray[3].srcEvent=1 "
      "EventLinksNew.EventLinksArray[3].dstEvent:AwardAchievement.type=1 "
      "EventLinksNew.EventLinksArray[3].dstEvent:AwardAchievement.user=5 "
      "EventLinksNew.EventLinksArray[4].srcEvent=1 "
      "\"EventLinksNew.EventLinksArray[4].dstEvent:0x0A47D32D.Text=Studio open\" "
      "EventLinksNew.EventLinksArray[5].srcEvent=1 "
      "EventLinksNew.EventLinksArray[5].dstEvent:DTRControls.DTRCommand=5 "
      "EventLinksNew.EventLinksArray[5].dstEvent:DTRControls.NewMovie=intro\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  // The description makes one pack, domain, parcel and blob. Using at() makes a missing level
  // throw at once instead of reading past a vector's end.
  const std::vector<u8>& bytes = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0).bytes;
  // Zeros after the blob: a link's record read without its owner takes a
  // whole event's bytes, which the rest of a loaded pack would give.
  auto blob = std::make_unique<u8[]>(bytes.size() + Vuva::EventAny::kCapacity);
  // The blob is rewritten in place by the next step, so it works on a copy and the recipe's bytes
  // stay as they were.
  std::memcpy(blob.get(), bytes.data(), bytes.size());
  // Given the address at which the copy lies, this step turns the references inside the blob into
  // real addresses. The links' data and texts can be followed only after it.
  ASSERT_TRUE(Schema::Fix(Vuva::kDispatcherRecord, blob.get(), static_cast<u32>(bytes.size()),
                          Platform::AddressToWord(blob.get())));
  // Hides the fixture's asset of the same name. The dispatcher still stands on the fixture's
  // asset, so the links are not its own and are delivered by hand through `fire`.
  const auto* asset = reinterpret_cast<const Vuva::zDispatcherAsset*>(blob.get());
  ASSERT_EQ(asset->EventLinksNew.EventLinksArray.count, 6u);
  const Vuva::LinkAssetBaseNew* links = asset->EventLinksNew.EventLinksArray.data.Get();
  // Copies a link's record out of the blob into an event, with no owner given.
  auto record = [&](int i) {
    Vuva::EventAny p;
    xLinkRecord(links[i].dstEvent.v.Get(), nullptr, &p);
    return p;
  };
  // Sends the event a link names together with its record, which puts the written fields through
  // the dispatcher's own range checks.
  auto fire = [&](int i) {
    Vuva::EventAny p = record(i);
    Send(static_cast<u32>(links[i].dstEvent.type.Get()), &p);
  };
  EXPECT_EQ(static_cast<u32>(links[0].dstEvent.type.Get()), de::SetFogColor) << "the slot holds the event's id";
  // The number written in the description is the unlock message's id, so an event can be given by
  // number as well as by name.
  EXPECT_EQ(static_cast<u32>(links[4].dstEvent.type.Get()), de::UnlockMessage);

  Graphics::ScreenView view;
  view.Create();
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  view.AddViewport(&vp);
  Graphics::HackSetScreenView(&view);
  fire(0);
  EXPECT_FLOAT_EQ(vp.fogColor.x, 1.0f);
  EXPECT_NEAR(vp.fogColor.y, 0.50196f, 1e-5f);
  EXPECT_FLOAT_EQ(vp.fogColor.z, 0.0f);
  fire(1);
  EXPECT_EQ(vp.znear, 1.0f) << "near 10 beyond far 5: nothing";
  Graphics::HackSetScreenView(nullptr);

  zCheatRemoveAll();
  gAchievementsMgr.ModulePrepUse();
  globals.autoSaveSlot[0] = 1;
  fire(2);
  fire(3);
  EXPECT_EQ(gAchievementsMgr.waitingQueue->size(), 0u) << "type 51, user 5: nothing";
  gAchievementsMgr.ModulePrepUse();
  globals.autoSaveSlot[0] = 0;

  // The texts are addresses inside the fixed blob.
  const char* unlock = zDispatcherRecord<Vuva::EventActionOneString>(record(4)).Text.Get();
  ASSERT_NE(unlock, nullptr);
  EXPECT_STREQ(unlock, "Studio open");
  EXPECT_TRUE(unlock > reinterpret_cast<const char*>(blob.get()) &&
              unlock < reinterpret_cast<const char*>(blob.get()) + bytes.size());
  Graphics::SceneLocal scene;
  World::WorldPrivate::primaryScene = &scene;
  Graphics::MovieRenderStartup();
  fire(5);
  EXPECT_STREQ(Graphics::movieQueueBackground.playing.movie, "intro");
  Graphics::MovieRenderStartup();
  World::WorldPrivate::primaryScene = nullptr;
}

// A record has to be found by the id of the event that carries it, because that is all a link
// names. The last two rows find the same text record in two ways: by its event and by the hash of
// its own name.
TEST(DispatcherRecords, EachRecordIsTheCaseOfItsEventAndTheTextRecordsAlsoOfTheirNames) {
  struct Case {
    u32 hash;
    const char* record;
  };
  const Case cases[] = {
      {de::StoreCheckPoint, "EventActionStoreCheckPoint"},
      {de::SetNextScene, "EventActionPortal"},
      {de::SetPlayerCharacter, "EventActionDispatcher_SetPlayerCharacter"},
      {de::SaveInfoToTextDepot, "EventActionSaveInfoToTextDepot"},
      {de::PlayMovie, "EventActionPlayMovie"},
      {de::SetZPlaneParams, "EventActionSetZPlaneParams"},
      {de::SetFogStartEnd, "EventActionSetFogStartEnd"},
      {de::SetFogColor, "EventActionSetFogColor"},
      {de::SwitchToBW, "EventActionSwitchToBW"},
      {de::SetDoF, "EventActionSetDoF"},
      {de::SetLightKitScene, "EventActionLightKitScene"},
      {de::SetSplitScreenMode, "EventActionSetSplitScreenMode"},
      {de::CameraBobbingOn, "EventActionCameraBobbingOn"},
      {de::PlayerConstrainerSetNearFar, "EventActionSetNearFar"},
      {de::AwardAchievement, "EventActionAwardAchievement"},
      {de::DTRControls, "DTRControls"},
      {de::UnlockMessage, "EventActionOneString"},
      {xStrHash("EventActionOneString"), "EventActionOneString"},
  };
  for (const Case& c : cases) {
    const Schema::Record* r = Schema::FindWmlCase(c.hash);
    // Stops the test when nothing is found, since the next line reads through the pointer.
    ASSERT_NE(r, nullptr) << c.record;
    EXPECT_STREQ(r->name, c.record);
  }
  // A text field takes a single 32-bit word in the record, whatever the size of a pointer on the
  // machine running the test.
  EXPECT_EQ(Schema::FindWmlCase(de::UnlockMessage)->size, 4u);
  EXPECT_EQ(Schema::FindWmlCase(de::DTRControls)->size, 24u);
}
}  // namespace

namespace {

// The dispatcher's gesture events: a group of pieces activated by its uid,
// and the rate widgets in an exercise action paused and resumed.
class DispatcherGestureTest : public GameTest::GestureWorld {
 protected:
  // The scene has to be current before the dispatcher is made, and it holds the lists through
  // which the tests make their widgets known.
  void SetUp() override {
    GestureWorld::SetUp();
    scene = std::make_unique<zScene>();
    globals.sceneCur = scene.get();
    asset.base.id = 0x103;
    asset.base.baseType = Util::RTTID_Dispatcher;
    asset.base.baseFlags = 1;
    dispatcher = std::make_unique<zDispatcherData>(nullptr, &asset);
  }
  // The order matters: the widgets leave the scene's lists while the scene still exists, then the
  // scene stops being current, and the scene is destroyed after the dispatcher. The base fixture
  // goes last.
  void TearDown() override {
    for (xBase* o : listed) scene->baseInfo[o->baseType].entz.Remove(o);
    globals.sceneCur = nullptr;
    dispatcher.reset();
    scene.reset();
    GestureWorld::TearDown();
  }
  void Send(u32 event, Vuva::EventAny* p = nullptr) { zEntEvent(dispatcher.get(), event, p); }
  // Enters an object in the scene's list for its type and remembers it, so that TearDown can take
  // it out again.
  void List(xBase* o) {
    scene->baseInfo[o->baseType].entz.Append(o);
    listed.push_back(o);
  }

  std::unique_ptr<zScene> scene;
  Vuva::zDispatcherAsset asset{};
  std::unique_ptr<zDispatcherData> dispatcher;
  std::vector<xBase*> listed;
};

TEST_F(DispatcherGestureTest, AGroupOfPiecesIsActivatedByItsUid) {
  zGesturePiece* piece = Piece(0x500, {});
  Group(0x300, {0x500});
  Vuva::EventAny uid(8);
  // Asks first for a uid one above the real group, so the failed lookup is checked while no piece
  // is active.
  uid.SetU64(0, 0x301);
  Send(de::GesturePieceGroupActivate, &uid);
  EXPECT_EQ(zGesturePiece::ActivePieceCount(), 0) << "no such group";
  uid.SetU64(0, 0x300);
  Send(de::GesturePieceGroupActivate, &uid);
  // Stops the test if the count is wrong, because the next line reads the first active piece.
  ASSERT_EQ(zGesturePiece::ActivePieceCount(), 1);
  EXPECT_EQ(zGesturePiece::ActivePiece(0), piece);
  Send(de::GesturePieceGroupDeactivate);
  EXPECT_EQ(zGesturePiece::ActivePieceCount(), 0);
}

// There are two widgets of each of three kinds, one busy and one idle. A single pause event has to
// reach the rate, combo and orientation widgets alike and pass over the idle ones.
TEST_F(DispatcherGestureTest, WidgetsInAnExerciseActionArePausedAndResumed) {
  Piece(0x500, {});
  GameTest::RateRecipe rates;
  rates.entries = {{0x500}};
  zGestureRate* busy = Rate(0x700, rates);
  zGestureRate* idle = Rate(0x701, rates);
  GameTest::ComboRecipe combos;
  combos.entries = {GameTest::ComboEntryRecipe(0x500)};
  zGestureCombo* busyCombo = Combo(0x710, combos);
  zGestureCombo* idleCombo = Combo(0x711, combos);
  zGestureOrientation* turning = OrientationWidget(0x720, {});
  zGestureOrientation* still = OrientationWidget(0x721, {});
  // The element type is spelled out because the widgets are of three different classes. The
  // dispatcher finds them through the scene's lists, so each has to be listed before the event.
  for (xBase* o : std::initializer_list<xBase*>{busy, idle, busyCombo, idleCombo, turning, still}) List(o);
  busy->ExerciseActionBegin(0);
  busyCombo->ExerciseActionBegin(0);
  // Orientation widgets are made busy by starting an orientation, where the other two kinds begin
  // an exercise action.
  turning->StartOrientation(0);

  Send(de::GestureRatePause);
  EXPECT_TRUE(busy->State(0).ratePaused);
  EXPECT_TRUE(busyCombo->State(0).comboPaused);
  EXPECT_TRUE(turning->paused);
  EXPECT_FALSE(idle->State(0).ratePaused) << "not in an exercise action";
  EXPECT_FALSE(idleCombo->State(0).comboPaused);
  EXPECT_FALSE(still->paused);

  // A one-byte record with its bool set accompanies the resume. The checks cover the lifted pause
  // on all three kinds.
  Vuva::EventAny restart(1);
  restart.SetBool(0, true);
  Send(de::GestureRateUnpause, &restart);
  EXPECT_FALSE(busy->State(0).ratePaused);
  EXPECT_FALSE(busyCombo->State(0).comboPaused);
  EXPECT_FALSE(turning->paused);
}

}  // namespace

namespace {

// Each wall has its own flag, and a wall whose flag is clear keeps its value although the record
// carries a new one. With near set and far clear, the near wall becomes 2.5 and the far wall stays
// at its default of 30.
TEST_F(DispatcherTest, TheConstrainerCommandsSetTheWallsTheirFlagsChooseAndTheTether) {
  struct Case {
    bool setNear, setFar;
    float nearWall, farWall;
  } cases[] = {{true, true, 2.5f, 60.0f}, {true, false, 2.5f, 30.0f}, {false, true, 5.0f, 60.0f},
               {false, false, 5.0f, 30.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setNear << c.setFar);
    // Brings back the defaults, near 5 and far 30, so a wall left alone in one row does not show
    // the value of the row before.
    zPlayerConstrainer::ResetConstraints();
    // Four fields of four bytes each: near flag at offset 0, near wall at 4, far flag at 8 and far
    // wall at 12.
    Vuva::EventAny p(16);
    p.SetBool(0, c.setNear);
    p.SetF32(4, 2.5f);
    p.SetBool(8, c.setFar);
    p.SetF32(12, 60.0f);
    Send(de::PlayerConstrainerSetNearFar, &p);
    EXPECT_EQ(zPlayerConstrainer::sNearWall, c.nearWall);
    EXPECT_EQ(zPlayerConstrainer::sFarWall, c.farWall);
  }
  Vuva::EventAny tether = Floats({3.5f});
  Send(de::PlayerConstrainerSetTether, &tether);
  EXPECT_EQ(zPlayerConstrainer::sTetherRatio, 3.5f);
  Send(de::PlayerConstrainerSetTether);
  EXPECT_EQ(zPlayerConstrainer::sTetherRatio, 3.5f) << "without a value nothing changes";
  // The constraints are static, so they are reset for later tests, and the default tether of 8 is
  // checked on the way out.
  zPlayerConstrainer::ResetConstraints();
  EXPECT_EQ(zPlayerConstrainer::sTetherRatio, 8.0f);
}

}  // namespace
