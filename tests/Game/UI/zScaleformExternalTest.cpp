// The game's external-interface calls made through the Flash kit stand-in
// as a menu movie makes them: save slots, controller ports and the start
// listener, the software keyboard, localised strings, players, the system
// queries, menu music and the cheats' delegated category.
#include "Core/x/xstransvc.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tests/Game/UI/MovieCallTestSupport.h"

#include <map>
#include <string>

namespace MovieExternalTest {

using Platform::GFx::Value;

// Save headers by slot; a slot without one has no header.
class HeaderFacade : public TRC::SaveLoad {
 public:
  // A slot with no entry in the map answers null, which is how a test stands for a slot without a
  // header. The lookup uses find rather than operator[], so asking about a slot never adds an
  // empty header for it. The pointer leads into the map's own node and holds until that entry is
  // erased.
  const TRC::SaveDataHeader* GetSaveDesc(int slot, int) override {
    auto it = headers.find(slot);
    return it == headers.end() ? nullptr : &it->second;
  }
  // Deletes nothing from headers and never calls the callback. It only notes the request as text,
  // such as "2 of player 0", so a test can compare slot, player and order in one go.
  void DeleteData(int slot, int player, TRC::SaveLoadCallback) override {
    deleted.push_back(std::to_string(slot) + " of player " + std::to_string(player));
  }
  bool IsSaveSystemBusy() override { return false; }
  std::map<int, TRC::SaveDataHeader> headers;
  std::vector<std::string> deleted;
};

// The value-initialised struct zeroes every field not set here. The day is one more than the
// hours, so 12 hours give day 13 and a query that reads the wrong field shows up. snprintf cuts a
// name that is too long and still ends it with a null.
TRC::SaveDataHeader Header(u8 empty, const char* name, s32 hours) {
  TRC::SaveDataHeader h{};
  h.empty = empty;
  std::snprintf(h.playerName, sizeof h.playerName, "%s", name);
  h.totalHours = hours;
  h.lastLoggedInDay = hours + 1;
  return h;
}

// Puts the recording facade behind the save calls and guards the shared globals, so that one
// test's ports and players do not leak into the next.
class MovieCalls : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // Copied after the base set-up, so that TearDown returns to the values the base fixture left.
    saved = globals;
    zSaveSetFacade(&facade);
  }
  void TearDown() override {
    // The facade is a member of this fixture and dies with it, so the save code has to let go of
    // the pointer first.
    zSaveSetFacade(nullptr);
    // Just these fields are put back, not the whole struct. A test that changes another global has
    // to restore it itself, as the split-screen test does.
    globals.playerPort[0] = saved.playerPort[0];
    globals.playerPort2[0] = saved.playerPort2[0];
    globals.nextPadIndex = saved.nextPadIndex;
    globals.playerUI = saved.playerUI;
    std::memcpy(globals.DesiredLevelPath, saved.DesiredLevelPath, sizeof globals.DesiredLevelPath);
    // The music name lives outside globals, so the saved copy does not cover it.
    zScaleformNS::gMusicPlaying[0] = '\0';
    Fixture::TearDown();
  }
  // Text comes out in quotes and numbers without them, so an expected "12" also proves that the
  // answer was a number and not a string.
  static std::string Show(const Value& v) { return v.ToString(); }

  zGlobals saved;
  HeaderFacade facade;
};

// Three answers exist for a slot outside 1 to 3: IsSlotEmpty gives undefined, the hours and day
// queries fall back to slot 1 (slot 9 gives Anna's 12), and GetPlayerName gives a fixed text. Slot
// 3 is in range but has no header, so it checks the null path separately.
TEST_F(MovieCalls, SlotQueriesAnswerOnlyForHeadersAndOutsideOneToThreeReadSlotOneWhereSaid) {
  Menu();
  facade.headers[1] = Header(0, "Anna", 12);
  facade.headers[2] = Header(1, "", 0);
  struct Case {
    const char* name;
    std::vector<GFxValue> args;
    const char* answer;
  };
  const Case cases[] = {
      {"SAVE:IsSlotEmpty", {GFxValue(0.0)}, "undefined"},
      {"SAVE:IsSlotEmpty", {GFxValue(4.0)}, "undefined"},
      {"SAVE:IsSlotEmpty", {GFxValue(3.0)}, "undefined"},  // no header
      {"SAVE:IsSlotEmpty", {GFxValue(2.0)}, "true"},
      {"SAVE:IsSlotEmpty", {GFxValue(1.0)}, "false"},
      {"SAVE:GetTotalHours", {GFxValue(0.0)}, "12"},
      {"SAVE:GetTotalHours", {GFxValue(9.0)}, "12"},
      {"SAVE:GetTotalHours", {GFxValue(2.0)}, "0"},
      {"SAVE:GetLastLoggedInDay", {GFxValue(0.0)}, "13"},
      {"SAVE:GetPlayerName", {GFxValue(1.0)}, "\"Anna\""},
      {"SAVE:GetPlayerName", {GFxValue(5.0)}, "\"DON'T USE!\""},
      {"SAVE:GetPlayerName", {GFxValue(3.0)}, "undefined"},
      {"SAVE:IsDuplicateName", {GFxValue("Anna")}, "true"},
      {"SAVE:IsDuplicateName", {GFxValue("Bert")}, "false"},
      {"SAVE:IsGenderMale", {GFxValue(7.0)}, "undefined"},
      {"SAVE:IsNotSaveOwner", {}, "false"},
  };
  // A case without arguments prints an empty value in the message, because reading args[0] of an
  // empty vector is undefined.
  for (const Case& c : cases) EXPECT_EQ(Show(Call(c.name, c.args)), c.answer) << c.name << " " << Show(Value::Of(c.args.empty() ? GFxValue() : c.args[0]));
}

TEST_F(MovieCalls, DeleteDataReachesTheSaveFacadeWithItsSlotOnlyForSlotsOneToThree) {
  Menu();
  globals.playerUI = 0;
  // Slots 0 and 4 sit just outside the range and must leave no record, while 2 and 3 must arrive
  // in the order they were sent.
  for (const char* slot : {"0", "4", "2", "3"}) Command("SAVE:DeleteData", slot);
  EXPECT_EQ(facade.deleted, (std::vector<std::string>{"2 of player 0", "3 of player 0"}));
}

// The array counts from 0 and the slots from 1, so the header of slot 2 is element 1. The array
// has three elements whichever slots have headers.
TEST_F(MovieCalls, TheHeaderListLeavesSlotsWithoutAHeaderUndefined) {
  Menu();
  facade.headers[2] = Header(0, "Anna", 3);
  GFxValue result;
  // Runs the call directly instead of through Call, to keep the raw result and walk its elements
  // and members.
  zScaleformCalls::Call call{menu, &result, view, nullptr, 0};
  zScaleformCalls::RunCall(call, "SAVE:GetHeaders");
  ASSERT_TRUE(result.IsArray());
  ASSERT_EQ(result.GetArraySize(), 3u);
  GFxValue e;
  ASSERT_TRUE(result.GetElement(0, &e));
  EXPECT_TRUE(e.IsUndefined());
  ASSERT_TRUE(result.GetElement(2, &e));
  EXPECT_TRUE(e.IsUndefined());
  ASSERT_TRUE(result.GetElement(1, &e));
  ASSERT_TRUE(e.IsObject());
  GFxValue member;
  ASSERT_TRUE(e.GetMember("isEmpty", &member));
  // The member is the number 0, not a boolean, which would show as "false".
  EXPECT_EQ(Show(Value::Of(member)), "0");
  ASSERT_TRUE(e.GetMember("sceneID", &member));
  EXPECT_TRUE(member.IsString());
}

TEST_F(MovieCalls, PortsOfTheOneEntryTablesAnswerOnlyForEntryZero) {
  Menu();
  // A port of -1 means that none is assigned, and the movie sees that as undefined rather than as
  // a number.
  globals.playerPort[0] = -1;
  EXPECT_EQ(Show(Call("CTRL:GetPrimaryWandNumber")), "undefined");
  globals.playerPort[0] = 2;
  globals.playerPort2[0] = 3;
  EXPECT_EQ(Show(Call("CTRL:GetPrimaryWandNumber")), "2");
  EXPECT_EQ(Show(Call("CTRL:GetPrimaryWandNumber", {GFxValue(1.0)})), "undefined");
  EXPECT_EQ(Show(Call("CTRL:GetSecondaryWandNumber", {GFxValue(0.0)})), "3");
  // The first argument is the player's entry, the second picks the table: 0 clears playerPort and
  // 1 clears playerPort2.
  Call("CTRL:ClearPortForStart", {GFxValue(1.0), GFxValue(0.0)});
  EXPECT_EQ(globals.playerPort[0], 2) << "index 1 selects no entry";
  Call("CTRL:ClearPortForStart", {GFxValue(0.0), GFxValue(1.0)});
  EXPECT_EQ(globals.playerPort2[0], -1);
  Call("CTRL:ClearPortForStart", {GFxValue(0.0), GFxValue(0.0)});
  EXPECT_EQ(globals.playerPort[0], -1);
}

// The index is twice the player plus one if the second argument is 1. Player 1 with 1 gives 3, and
// player 2 with 5 gives 4, because 5 adds nothing. Fractions are cut off first, so 1.9 counts as
// player 1.
TEST_F(MovieCalls, TheStartListenerIndexCountsTwoPerPlayer) {
  Menu();
  struct Case {
    std::vector<GFxValue> args;
    int next;
  };
  const Case cases[] = {
      {{GFxValue(1.0), GFxValue(1.0)}, 3}, {{GFxValue(1.0), GFxValue(0.0)}, 2}, {{GFxValue(0.0), GFxValue(1.0)}, 1},
      {{GFxValue(2.0), GFxValue(5.0)}, 4}, {{GFxValue(1.9), GFxValue(1.0)}, 3}, {{}, 0},
      {{GFxValue("1"), GFxValue(true)}, 0},  // arguments of another type read as 0
  };
  for (const Case& c : cases) {
    // No case expects -7, so a call that fails to write the index cannot pass on the value left by
    // the case before.
    globals.nextPadIndex = -7;
    Call("CTRL:SetListeningForStart", c.args);
    EXPECT_EQ(globals.nextPadIndex, c.next);
  }
  globals.playerUI = 3;
  Call("CTRL:UnsetListeningForStart");
  EXPECT_EQ(globals.nextPadIndex, -1);
  EXPECT_EQ(globals.playerUI, 0);
  // Hotseat preparation leaves -2, distinct from the -1 that stands after listening is unset.
  Call("CTRL:PrepListeningForHotseat");
  EXPECT_EQ(Show(Call("CTRL:GetNextPadIndex")), "-2");
}

TEST_F(MovieCalls, TheNetworkLayerAsksForTheUIPlayersPortAsTheMenuSetsIt) {
  Menu();
  Call("CTRL:SetListeningForSubSignin", {GFxValue(0.0), GFxValue(2.0)});
  EXPECT_EQ(IO::Network::Comm::GetUIPlayerPort(), 2) << "the sub sign-in's player drives the menus";
  Call("CTRL:UnsetListeningForSubSignin");
  EXPECT_EQ(IO::Network::Comm::GetUIPlayerPort(), 0);
  // A direct write to playerUI is seen at once, so the network layer reads the global on each
  // request and keeps no copy from sign-in.
  globals.playerUI = 3;
  EXPECT_EQ(IO::Network::Comm::GetUIPlayerPort(), 3);
}

// A length is kept only when it is below 255: 254 stays 254, while 255 and 300 both become 256.
TEST_F(MovieCalls, TheKeyboardRequestTakesALengthOnlyBelowTheBuffer) {
  Menu();
  StringTable(0x90, {{"MNU_NAME_TITLE", "Your name"}});
  // A reference to the one shared request, so each ShowKeyboard call below is visible through it
  // without fetching it again.
  const zScaleformNS::VirtualKeyboardCallback& k = zScaleformNS::virtualKeyboardCallback;
  struct Case {
    double length;
    u32 kept;
  };
  for (const Case& c : {Case{255, 256}, Case{254, 254}, Case{300, 256}, Case{8, 8}}) {
    Call("GAME:ShowKeyboard", {GFxValue("Anna"), GFxValue("MNU_NAME_TITLE"), GFxValue("MNU_NOPE"), GFxValue(c.length),
                               GFxValue("PlayerName"), GFxValue(true)});
    EXPECT_EQ(k.maxResultTextSize, c.kept) << c.length;
    EXPECT_STREQ(k.titleText, "Your name");
    // A key missing from the string table is shown as its own text, where the known title key is
    // replaced by "Your name".
    EXPECT_STREQ(k.descriptionText, "MNU_NOPE");
    EXPECT_EQ(k.showType, IO::VirtualKeyboardShowType_PlayerName);
    EXPECT_TRUE(k.dontShowRequiredController);
    EXPECT_EQ(k.owner, menu);
    // Ends this request before the next pass of the loop makes its own.
    IO::VirtualKeyboard_Cancelled();
  }
  // Numbers stand where the title and description keys belong, the type name is unknown and the
  // last argument is left out. The seven letters of "Bertolt" survive whole although the length is
  // 3.
  Call("GAME:ShowKeyboard", {GFxValue("Bertolt"), GFxValue(1.0), GFxValue(2.0), GFxValue(3.0), GFxValue("Klingon")});
  EXPECT_STREQ(k.defaultText, "Bertolt") << "copied before the length is read";
  EXPECT_STREQ(k.titleText, "") << "arguments of another type are not used";
  EXPECT_EQ(k.maxResultTextSize, 3u);
  EXPECT_EQ(k.showType, IO::VirtualKeyboardShowType_Default);
  EXPECT_FALSE(k.dontShowRequiredController);
}

TEST_F(MovieCalls, StringsSkipALeadingEqualsSignAndUnknownKeysAnswerThemselves) {
  Menu();
  StringTable(0x90, {{"MNU_GUEST", "Guest"}});
  EXPECT_EQ(Show(Call("MENU:GetString", {GFxValue("=MNU_GUEST")})), "\"Guest\"");
  EXPECT_EQ(Show(Call("MENU:GetString", {GFxValue("MNU_GUEST")})), "\"Guest\"");
  // The equals sign is dropped before the lookup, so even an unknown key comes back without it.
  EXPECT_EQ(Show(Call("MENU:GetString", {GFxValue("=MNU_NOPE")})), "\"MNU_NOPE\"");
  EXPECT_EQ(Show(Call("MENU:GetString")), "\"\"");
}

TEST_F(MovieCalls, APlayerIndexOutsideThePlayersIsAnAI) {
  Menu();
  // The negative index is the one that a check against the upper end alone would let through.
  for (double i : {-1.0, 0.0, 1.0, 4.0}) EXPECT_EQ(Show(Call("PLYR:IsAI", {GFxValue(i)})), "true") << i;
}

TEST_F(MovieCalls, RunScaleformPlaysOnlyAnIdleMovieAndOnlyThenHandsItTheArguments) {
  zScaleform* pop = Other(0x30, "pop_ref");
  Menu();
  // A nonzero count marks the movie as in use, so the call must neither start it nor raise the
  // count, and the coordinator must not list it.
  pop->playRefCount = 1;
  Call("MENU:RunScaleform", {GFxValue("pop"), GFxValue(1.0), GFxValue("x")});
  EXPECT_FALSE(pop->IsPlaying());
  EXPECT_EQ(pop->playRefCount, 1);
  EXPECT_EQ(Coord()->GetMovieByAsset(pop), nullptr);
  pop->playRefCount = 0;
  Call("MENU:RunScaleform", {GFxValue("pop"), GFxValue(1.0), GFxValue("x")});
  EXPECT_TRUE(pop->IsPlaying());
  // The arguments are looked for only after two steps, not straight after the call. The first
  // argument names the movie and is not passed on, so the array holds just 1 and "x".
  Step();
  Step();
  EXPECT_EQ(Calls(2, {Platform::GFx::ViewCallId::SetVariableArray}), (MovieCallTest::Strings{"SetArray _root.args 1 \"x\""}));
}

TEST_F(MovieCalls, TheSystemQueriesAnswerAsThisConsole) {
  Menu();
  struct Case {
    const char* name;
    const char* answer;
  };
  const Case cases[] = {
      {"SYST:IsWii", "true"},           {"SYST:IsPC", "false"},          {"SYST:IsX360", "false"},
      {"SYST:IsNatal", "false"},        {"SYST:IsPS3", "false"},         {"SYST:IsDebug", "false"},
      {"SYST:CanPostToFacebook", "false"}, {"SYST:IsSpeechActive", "false"}, {"SYST:PostToFacebook", "undefined"},
      {"SYST:IsDemo", "false"},         {"SYST:GetDemoType", "0"},       {"SYST:IsNunchukConnected", "false"},
      {"SYST:IsMac", "undefined"},      {"GLOB:GetMaxLevelUnlocked", "0"},
  };
  // Undefined and "false" are different answers here: IsMac and PostToFacebook give no value at
  // all, whereas IsPC answers a real false.
  for (const Case& c : cases) EXPECT_EQ(Show(Call(c.name)), c.answer) << c.name;
  // The expected code is asked of the localisation itself, so the test holds in whatever language
  // is set.
  EXPECT_EQ(Show(Call("SYST:GetLanguage")), "\"" + std::string(xSTGetLocalizationCode()) + "\"");
}

TEST_F(MovieCalls, MenuMusicKeepsAtMost127CharactersAndNoNameEmptiesIt) {
  Menu();
  const std::string longName(200, 'm');
  Call("SNDS:SetMusic", {GFxValue(longName.c_str())});
  EXPECT_EQ(Show(Call("SNDS:GetMusic")), "\"" + std::string(127, 'm') + "\"");
  // A number is not a name, so it clears the music set before it instead of leaving the 127
  // letters in place.
  Call("SNDS:SetMusic", {GFxValue(3.0)});
  EXPECT_EQ(Show(Call("SNDS:GetMusic")), "\"\"");
}

TEST_F(MovieCalls, TheCheatCategoryIsPassedWholeToTheCheats) {
  Menu();
  // Only the kind is checked, so the test does not depend on how many cheats there are.
  EXPECT_EQ(Call("CHTS:GetNumCheats").kind, Value::Number);
  EXPECT_EQ(Show(Call("CHTS:NoSuchCheatCall")), "undefined");
}

TEST_F(MovieCalls, RumbleFollowsTheFirstPlayersPortAndGivesFeedbackOnlyOnAPortOfTheMovie) {
  xRumble::Manager& rumble = xRumble::Manager::Get();
  // The manager is shared by the whole program, so it starts fresh with all four ports off. Any
  // port found on later was switched on by a call in this test.
  rumble = xRumble::Manager();
  for (u32 port = 0; port < 4; ++port) rumble.EnableRumbling(port, false);
  // The pads are a bit mask: 0x2 has only bit 1 set, so port 1 belongs to the movie and port 0
  // does not.
  Menu(MovieTest::Recipe(kBlob).Pads(0x2));
  MovieCallTest::MenuEmitter emitter;
  menu->rumbleEmitter = &emitter;
  globals.playerPort[0] = 1;
  globals.playerUI = 0;
  Call("CTRL:SetRumbleEnabled", {GFxValue(true), GFxValue(1.0)});
  EXPECT_FALSE(rumble.IsRumblingEnabled(1)) << "index 1 selects no entry";
  EXPECT_FALSE(MovieCallTest::Feeling(1));
  EXPECT_EQ(Show(Call("CTRL:GetRumbleEnabled", {GFxValue(1.0)})), "undefined");
  EXPECT_EQ(Show(Call("CTRL:GetRumbleEnabled")), "false");
  Call("CTRL:SetRumbleEnabled", {GFxValue(true)});
  EXPECT_TRUE(rumble.IsRumblingEnabled(1));
  EXPECT_TRUE(MovieCallTest::Feeling(1)) << "the movie's emitter rumbles on the port as feedback";
  EXPECT_EQ(Show(Call("CTRL:GetRumbleEnabled")), "true");
  EXPECT_EQ(Show(Call("CTRL:GetRumbleState")), "true");
  // Enabling and feedback part ways here: the setting follows the player's port wherever it is,
  // but the emitter stays still on a port outside the mask.
  globals.playerPort[0] = 0;
  Call("CTRL:SetRumbleEnabled", {GFxValue(true), GFxValue(0.0)});
  EXPECT_TRUE(rumble.IsRumblingEnabled(0));
  EXPECT_FALSE(MovieCallTest::Feeling(0)) << "port 0 is not in the movie's pads";
  globals.playerPort[0] = 1;
  Call("CTRL:SetRumbleEnabled", {GFxValue(false)});
  EXPECT_FALSE(rumble.IsRumblingEnabled(1));
  EXPECT_EQ(Show(Call("CTRL:GetRumbleState")), "false");
  globals.playerPort[0] = -1;
  EXPECT_EQ(Show(Call("CTRL:GetRumbleState")), "false");
  // The emitter is a local of this test, so the menu must drop the pointer before it goes out of
  // scope.
  menu->rumbleEmitter = nullptr;
  rumble = xRumble::Manager();
}

TEST_F(MovieCalls, TheFirstBootComesFromTheMenuAndTheScreenStateGoesToTheLoadingScreen) {
  Menu();
  // The first-boot state is reset before the check and again at the end, so the test neither
  // depends on earlier tests nor affects later ones.
  zMenuResetForTests();
  ASSERT_EQ(zMenuIsFirstBoot(), 1u);
  EXPECT_EQ(Show(Call("MENU:IsFirstBoot")), "true");
  gVQLoadingScreen.screenStateUI = eScreenStateUI_Default;
  Call("LOAD:SetScreenState", {GFxValue(2.0)});
  EXPECT_EQ(static_cast<int>(gVQLoadingScreen.screenStateUI), 2);
  // 258 is 0x102, and its low byte is 2.
  Call("LOAD:SetScreenState", {GFxValue(258.0)});
  EXPECT_EQ(static_cast<int>(gVQLoadingScreen.screenStateUI), 2) << "one byte";
  gVQLoadingScreen.screenStateUI = eScreenStateUI_Default;
  zMenuResetForTests();
}

TEST_F(MovieCalls, TheSplitScreenOrientationKeepsTheLowByte) {
  Menu();
  // TearDown does not restore this field, so the test keeps the old value and puts it back at the
  // end.
  const bool before = globals.DesiredSplitScreenOrientation;
  // 257 is 0x101 and keeps 1, while 256 is 0x100 and keeps 0, although it is not zero itself.
  Call("OPTN:SetSplitScreenOrientation", {GFxValue(257.0)});
  EXPECT_EQ(Show(Call("OPTN:GetSplitScreenOrientation")), "1");
  Call("OPTN:SetSplitScreenOrientation", {GFxValue(256.0)});
  EXPECT_EQ(Show(Call("OPTN:GetSplitScreenOrientation")), "0");
  globals.DesiredSplitScreenOrientation = before;
}

TEST_F(MovieCalls, WithoutABalanceBoardEveryBoardQueryIsFalseOrZero) {
  Menu();
  for (const char* name : {"BLNC:IsBoardConnected", "BLNC:IsAvgWeightSet", "BLNC:GetZeroPointSet", "BLNC:WBCRead",
                           "BLNC:IsBoardSensorWorking"})
    EXPECT_EQ(Show(Call(name)), "false") << name;
  for (const char* name : {"BLNC:GetBoardWeight", "BLNC:GetBoardAvgWeight", "BLNC:GetBoardBatteryLevel"})
    EXPECT_EQ(Show(Call(name)), "0") << name;
}

TEST_F(MovieCalls, CinematicCallsQueueTheBackgroundMovieCommandsAndStopIsALoadWithoutAName) {
  // The scene lists are made only if no earlier test has done so, and they stay in place
  // afterwards.
  if (Graphics::SceneGraph::scenesRender.Capacity() == 0) Graphics::SceneGraph::CreateLists();
  // GetCreateSize and Create must be given the same four numbers, or the buffer will not match the
  // scene. The buffer is declared before the scene, so it is destroyed after it.
  std::vector<u8> sceneMem(static_cast<size_t>(Graphics::Scene::GetCreateSize(1, 16, 4, 1)));
  Graphics::Scene scene;
  ASSERT_TRUE(scene.Create(sceneMem.data(), static_cast<int>(sceneMem.size()), 1, 16, 4, 1));
  World::WorldPrivate::primaryScene = &scene;
  Graphics::MovieRenderStartup();
  Menu();
  // Refers to the live background entry, so each call's effect can be read at once without
  // rendering a frame.
  const Graphics::MovieData& m = Graphics::movieQueueBackground.playing;
  Call("CINE:Play", {GFxValue(false)});
  EXPECT_EQ(m.setPause, 1);
  Call("CINE:Play", {GFxValue(true)});
  EXPECT_EQ(m.setPause, 0);
  // Forward by 3 asks for frame 4 with type 1. Rewind by 5 uses type 0 and asks for frame 1 rather
  // than a negative one.
  Call("CINE:Forward", {GFxValue(3.0)});
  EXPECT_EQ(m.setFrame, 4);
  EXPECT_EQ(m.setFrameType, 1);
  Call("CINE:Rewind", {GFxValue(5.0)});
  EXPECT_EQ(m.setFrame, 1);
  EXPECT_EQ(m.setFrameType, 0);
  // The dispatcher arrives as hexadecimal text, and "0x77" is stored as the number 0x77.
  Call("CINE:Start", {GFxValue("V999"), GFxValue("0x77")});
  EXPECT_STREQ(m.movie, "V999");
  EXPECT_EQ(m.dispatcherID, 0x77u);
  EXPECT_NE(m.playIndex, 0u);
  Call("CINE:Stop");
  EXPECT_EQ(m.playIndex, 0u) << "the queue is emptied and nothing new is played";
  // The scene is a local, so the global pointer is cleared before it dies. The second startup then
  // keeps this test's queued commands from reaching the next one.
  World::WorldPrivate::primaryScene = nullptr;
  Graphics::MovieRenderStartup();
}

}  // namespace MovieExternalTest
