// The HUD base over real movie entities: showing waits for a movie still
// loading, calls reach only playing movies that exist, clip paths, the menu
// scene shows nothing, the events the base answers (and leaves to a derived
// HUD), and the pause menu opened by an event or a player's pause press.
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Engine/Memory/Memory.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/GFx/GFxValue.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/ScenePlayers.h"

#include <optional>
#include <string>
#include <vector>

namespace HudBaseTests {

using Strings = std::vector<std::string>;

// A HUD whose hooks record their calls and whose movies the test gives.
class RecordingHud : public zHudBase {
 public:
  using zHudBase::zHudBase;
  // Returning true keeps the base from answering the event. consumed starts at 0, so an event with
  // another number is logged here and still goes on to the base.
  bool DoHandleEvent(xBase*, u32 event, Vuva::EventAny*) override {
    log.push_back("event " + std::to_string(event));
    return event == consumed;
  }
  void doPreUpdate(float) override { log.push_back("pre update"); }
  void doPostUpdate(float) override { log.push_back("post update"); }
  void doPreSetup() override { log.push_back("pre setup"); }
  void doShutdown() override { log.push_back("shutdown"); }
  void doSceneReset() override { log.push_back("scene reset"); }
  void doShow(bool shown) override { log.push_back(shown ? "show shown" : "show not shown"); }

  Strings log;
  u32 consumed = 0;
};

class HudBaseTest : public FlashTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zUIMgrResetForTests();
    zUIResetStatics();
    movies = std::make_unique<MovieTest::SceneMovies>(world);
    hud = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) RecordingHud(nullptr, 0x500);
    xBaseEnable(hud);  // as its record would
  }
  // The order matters: the HUD goes before the slot array its mPlayers points to, and the tracker
  // lets go of its movie before movies is destroyed, since the tracker outlives the test.
  void TearDown() override {
    if (hud) Memory::Delete(Memory::GlobalHeap, hud);
    EXPECT_EQ(Hud::Get(), nullptr) << "the HUD's deletion clears the current HUD";
    DeleteArray(Memory::GlobalHeap, slots, 2);
    zIconTracker::Get()->ScaleformPlayer = nullptr;
    movies.reset();
    zUIMgrResetForTests();
    globals.sceneCur = nullptr;
    Fixture::TearDown();
  }

  // The HUD's movie slots hold these movies.
  void Slots(std::initializer_list<zScaleform*> list) {
    // The array has two elements whatever the list holds, because TearDown frees it as two; a list
    // may therefore name at most two movies.
    slots = NewArray<zScaleform*>(Memory::GlobalHeap, eMemMgrTag_HUD, 2);
    int n = 0;
    for (zScaleform* m : list) slots[n++] = m;
    hud->mPlayers = slots;
    hud->mNumPlayers = n;
  }
  void Ready() {
    movies->Setup();
    Coord()->LoadTextures();
    Step();
    mod->SwapUpdate(2);
  }
  // The log is not emptied between calls, so each result also holds the calls that earlier checks
  // already saw, oldest first.
  Strings Invokes(const char* file, int play = 1) {
    for (int i = 0; i < 3; ++i) Step();
    return Calls(play, {Platform::GFx::ViewCallId::Invoke}, file);
  }

  std::unique_ptr<MovieTest::SceneMovies> movies;
  // Whether the icon tracker's movie is cleared (hidden with the HUD).
  bool IconsCleared(zScaleform* movie) {
    // A movie without a view gives false, so a true answer proves both that the view exists and
    // that it is cleared.
    Scaleform::ViewNode* v = Coord()->GetMovieByAsset(movie);
    return v && v->cleared;
  }
  RecordingHud* hud = nullptr;
  zScaleform** slots = nullptr;
};

TEST_F(HudBaseTest, TheHudIsTheCurrentOneAndSetupClearsTheShownFlagsBeforeItsHook) {
  EXPECT_EQ(Hud::Get(), hud);
  EXPECT_EQ(hud->typeID, 2u) << "an object without a handle";
  hud->mShown = hud->deferShow = true;
  // Called without an object, so it has to reach the HUD through the current one checked above.
  // The flags were raised by hand to make their clearing visible.
  Hud::Setup();
  EXPECT_FALSE(hud->mShown);
  EXPECT_FALSE(hud->deferShow);
  EXPECT_EQ(hud->log, (Strings{"pre setup"}));
  hud->Shutdown();
  EXPECT_EQ(hud->log.back(), "shutdown");
}

TEST_F(HudBaseTest, AShowWhileAMovieLoadsWaitsForTheFirstUpdateAfterItLoaded) {
  movies->Blob(0x10, "hud.gfx", true);  // loads on its first play
  movies->Blob(0x11, "hud2.gfx");
  zScaleform* later = movies->Movie(0x20, MovieTest::Recipe(0x10));
  zScaleform* now = movies->Movie(0x21, MovieTest::Recipe(0x11));
  Ready();
  // One movie plays and the other is not loaded, so the show has to wait for the slower one and
  // may not start with the first.
  Slots({now, later});
  ASSERT_TRUE(now->Play());
  zIconTracker::Get()->ScaleformPlayer = now;  // the icons share the playing HUD movie
  zIconTracker::Get()->Hide();
  ASSERT_TRUE(IconsCleared(now));
  zEntEvent(hud, Hud::Events::ShowHUD);
  EXPECT_FALSE(hud->mShown);
  EXPECT_TRUE(hud->deferShow);
  EXPECT_TRUE(IconsCleared(now)) << "the icons wait for the HUD";
  Hud::Update(1.0f / 60.0f);
  EXPECT_TRUE(hud->deferShow) << "still loading";
  EXPECT_FALSE(hud->mShown);
  ASSERT_TRUE(later->Play());
  ASSERT_TRUE(later->IsLoaded());
  // The entries of the earlier update are dropped, so the comparison below covers this update
  // alone. It shows that a waiting show runs between the two update hooks.
  hud->log.clear();
  Hud::Update(1.0f / 60.0f);
  EXPECT_TRUE(hud->mShown);
  EXPECT_FALSE(hud->deferShow);
  EXPECT_EQ(hud->log, (Strings{"pre update", "show shown", "post update"}));
  EXPECT_FALSE(IconsCleared(now)) << "shown with the HUD";
  EXPECT_EQ(Invokes("hud2.gfx"), (Strings{"Invoke ShowHud"})) << "once, at the update after loading";
  EXPECT_EQ(Invokes("hud.gfx"), (Strings{"Invoke ShowHud"}));
  Hud::Update(1.0f / 60.0f);
  zEntEvent(hud, Hud::Events::ShowHUD);
  EXPECT_EQ(Invokes("hud2.gfx"), (Strings{"Invoke ShowHud"})) << "a shown HUD is not shown again";
  zEntEvent(hud, Hud::Events::SceneEnd);
  zEntEvent(hud, Hud::Events::HideHUD);
  EXPECT_FALSE(hud->mShown);
  EXPECT_EQ(Invokes("hud2.gfx"), (Strings{"Invoke ShowHud", "Invoke HideHud"})) << "hidden once";
  EXPECT_TRUE(IconsCleared(now)) << "hidden with the HUD";
}

// The last argument of Call picks the movies: -1 reaches each of them and 0 the first, while 1
// with a single movie and -2 reach none. A dropped call shows by having no entry in the log.
TEST_F(HudBaseTest, CallsReachOnlyPlayingMoviesThatExist) {
  movies->Blob(0x10, "hud.gfx");
  zScaleform* m = movies->Movie(0x20, MovieTest::Recipe(0x10));
  Ready();
  // The same movie fills both elements, so a call that went by the array and not by mNumPlayers
  // would show up as "Second 7".
  Slots({m, m});
  hud->mNumPlayers = 1;  // the array's second slot is past the HUD's movies
  const GFxValue n(7.0);
  hud->Call("BeforePlay", 1, &n, -1);
  ASSERT_TRUE(m->Play());
  hud->Call("Every", 1, &n, -1);
  hud->Call("First", 1, &n, 0);
  hud->Call("Second", 1, &n, 1);
  hud->Call("Negative", 1, &n, -2);
  EXPECT_EQ(Invokes("hud.gfx"), (Strings{"Invoke Every 7", "Invoke First 7"}));
  hud->mPlayers = nullptr;
  hud->Call("NoArray", 1, &n, -1);
  hud->mPlayers = slots;
  EXPECT_EQ(Invokes("hud.gfx").size(), 2u);
}

TEST_F(HudBaseTest, ClipPathsAndNames) {
  char out[64];
  // The last argument is the number added to the clip's name: 3 gives Icon3, while -1 adds
  // nothing. The second argument, 0 or 2 here, leaves no trace in the path.
  EXPECT_TRUE(hud->GetMovieClipPath(Hud::eMovieClipType_Icon, 0, out, 3));
  EXPECT_STREQ(out, "_root.Icon3");
  EXPECT_TRUE(hud->GetMovieClipPath(Hud::eMovieClipType_Icon, 2, out, -1));
  EXPECT_STREQ(out, "_root.Icon");
  const struct {
    int type;
    const char* name;
  } kCases[] = {{1, "DamageFx"}, {4, "Lifebar"}, {7, "Special"}, {12, "Energy"}, {16, "PointFeedback"},
                {17, ""},        {18, "Timer"},  {26, "Screen"},  {27, ""},       {-1, ""}};
  // The types 17, 27 and -1 have no name and must give an empty string: EXPECT_STREQ fails when a
  // null pointer is compared with "".
  for (const auto& c : kCases)
    EXPECT_STREQ(hud->GetMovieClipNameFromType(static_cast<Hud::eMovieClipType>(c.type)), c.name) << c.type;
}

TEST_F(HudBaseTest, TheMenuSceneShowsNothingAndCallsNoHook) {
  movies->Blob(0x10, "hud.gfx");
  zScaleform* m = movies->Movie(0x20, MovieTest::Recipe(0x10));
  Ready();
  Slots({m});
  ASSERT_TRUE(m->Play());
  movies->scene->sceneID = xUtil_MakeTag('M', 'N', 'U', 'S');
  hud->Show();
  EXPECT_FALSE(hud->mShown);
  // An empty log means that doShow was not called at all, not even with false.
  EXPECT_TRUE(hud->log.empty());
  movies->scene->sceneID = xUtil_MakeTag('S', 'T', 'D', '1');
  hud->Show();
  EXPECT_TRUE(hud->mShown);
  EXPECT_EQ(hud->log, (Strings{"show shown"}));
}

TEST_F(HudBaseTest, VisibilityEventsClearAndUnclearTheMoviesAndADerivedHudMayConsumeAnEvent) {
  movies->Blob(0x10, "hud.gfx");
  zScaleform* m = movies->Movie(0x20, MovieTest::Recipe(0x10));
  // The icons get a movie of their own here, so that clearing it can be told from what happens to
  // the HUD's movie.
  zScaleform* icons = movies->Movie(0x22, MovieTest::Recipe(0x10));
  Ready();
  Slots({m});
  ASSERT_TRUE(m->Play());
  ASSERT_TRUE(icons->Play());
  zIconTracker::Get()->ScaleformPlayer = icons;
  zEntEvent(hud, Hud::Events::Invisible);
  EXPECT_FALSE(hud->mGlobalVisibility);
  EXPECT_FALSE(m->visible);
  zEntEvent(hud, Hud::Events::Visible);
  EXPECT_TRUE(hud->mGlobalVisibility);
  EXPECT_TRUE(m->visible);
  EXPECT_TRUE(IconsCleared(icons)) << "both visibility events hide the icons";
  zEntEvent(hud, Hud::Events::SceneReset);
  EXPECT_EQ(hud->log.back(), "scene reset");
  // The same event is sent twice, first consumed and then not. This shows that the derived hook is
  // asked first and that the base answers SceneBegin by showing the HUD.
  hud->consumed = Hud::Events::SceneBegin;
  zEntEvent(hud, Hud::Events::SceneBegin);
  EXPECT_FALSE(hud->mShown) << "consumed by the derived HUD";
  hud->consumed = 0;
  zEntEvent(hud, Hud::Events::SceneBegin);
  EXPECT_TRUE(hud->mShown);
}

// The pause menu: a pause-menu movie named by the uid map, and one test
// player whose input reports its pause press.
class HudPauseTest : public HudBaseTest {
 protected:
  // The uid 0x30 ties the menu movie to the name PauseMenuUIDRef. playerUI starts at 3, so that a
  // change to player 0 can be seen, and a port of -1 means that none is recorded.
  void SetUp() override {
    HudBaseTest::SetUp();
    scenePlayers.emplace();
    scenePlayers->Add(players.body, -1, &input);
    zServices::Register(static_cast<zFitnessFrameServices*>(&players));
    movies->Blob(0x10, "pause.gfx");
    menu = movies->Movie(0x30, MovieTest::Recipe(0x10).Kind(Vuva::MovieTypePause));
    Ready();
    names.Name("PauseMenuUIDRef", 0x30);
    Playing();
    globals.playerPort[0] = -1;
    globals.playerUI = 3;
  }
  // The pause menu stopped and its run ended, so that it may play again.
  void StopMenu() {
    menu->Stop(false);
    // Stopping may take several updates. The limit of ten rounds keeps a movie that does not stop
    // from hanging the test.
    for (int i = 0; i < 10 && !menu->IsStopped(); ++i) {
      Step();
      menu->DoUpdate(1.0f / 60.0f);
    }
  }
  static void Playing() {
    gGameMode = eGameMode_Game;
    gGameState = Vuva::eState_Game_Playing;
  }
  // The scene players and the registered services refer to members of this fixture, so both are
  // let go while those members still exist. The globals are put back because they outlive the
  // test.
  void TearDown() override {
    scenePlayers.reset();
    zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
    zGameStateReset();
    globals.playerPort[0] = -1;
    globals.nextPadIndex = -1;
    globals.playerUI = 0;
    globals.prevPlayerUI = -1;
    zScaleform::PauseMoviesForMenu(false);
    HudBaseTest::TearDown();
  }

  struct PauseInput : GameTest::ScriptedInput {
    bool Pressed(u32 which, bool, bool) override { return pressed && which == zPlayerInputNS::GAMEACTION_PAUSE; }
    // Port 1 appears in the menu's pad and pointer masks as 1 << 1 = 2.
    u32 GetPlayerInputPort() const override { return 1; }
    bool pressed = false;
  };
  struct Players : GameTest::GestureServices {
    bool P2ReadyScreenShowing() override { return p2Ready; }
    bool CanQuit() override { return canQuit; }
    void HideTutorialIfIsShowing() override { ++tutorialHides; }
    bool p2Ready = false;
    bool canQuit = true;
    int tutorialHides = 0;
  };


  Players players;  // the scene's one player: its body
  std::optional<TestSupport::ScenePlayers> scenePlayers;
  PauseInput input;
  TestSupport::LoadedPack names;  // the scene's names
  zScaleform* menu = nullptr;
};

TEST_F(HudPauseTest, APadReportedMissingInGameplayACutsceneTheMenuOrAMovieAsksForThePauseMenu) {
  // The status is the event's first word. 1 and 6 lie just outside the pausing range of 2 to 5, so
  // both ends of the range are checked.
  for (u32 status : {0u, 1u, 6u}) {
    Vuva::EventAny p(4);
    p.SetU32(0, status);
    zEntEvent(hud, Hud::Events::PadStatus, &p);
    EXPECT_FALSE(zGameIsPaused()) << status;
  }
  for (u32 status : {2u, 3u, 4u, 5u}) {
    // The playing state is set again and the menu stopped before each status, or the checks would
    // pass on the pause left by the one before.
    Playing();
    StopMenu();
    Vuva::EventAny p(4);
    p.SetU32(0, status);
    zEntEvent(hud, Hud::Events::PadStatus, &p);
    EXPECT_TRUE(zGameIsPaused()) << status;
    EXPECT_TRUE(menu->IsPlaying()) << status;
    EXPECT_EQ(globals.nextPadIndex, -1) << "player 0";
    EXPECT_EQ(globals.playerUI, 0);
  }
  EXPECT_EQ(players.tutorialHides, 4);
}

TEST_F(HudPauseTest, APausePressOpensTheMenuForThatPlayerUnlessSomethingForbidsIt) {
  Hud::Update(1.0f / 60.0f);
  EXPECT_FALSE(zGameIsPaused()) << "no press";
  input.pressed = true;
  // Each of the first five rows changes one thing that forbids the pause and leaves the rest
  // permitting it, so a failure names its cause. A recorded port blocks when it differs from the
  // input's port 1, and -1 blocks nothing.
  const struct {
    const char* what;
    bool ai, cheating, p2Ready, canQuit;
    int recordedPort;
    bool pauses;
  } kCases[] = {
      {"an AI player", true, false, false, true, -1, false},
      {"a cheating player", false, true, false, true, -1, false},
      {"the second player's ready screen", false, false, true, true, -1, false},
      {"quitting not allowed", false, false, false, false, -1, false},
      {"another port recorded", false, false, false, true, 2, false},
      {"its own port recorded", false, false, false, true, 1, true},
      {"no port recorded", false, false, false, true, -1, true},
  };
  for (const auto& c : kCases) {
    Playing();
    StopMenu();
    players.body.ai = c.ai, players.body.cheatMode = c.cheating, players.p2Ready = c.p2Ready, players.canQuit = c.canQuit;
    globals.playerPort[0] = c.recordedPort;
    // Set anew for each case, because a pause moves the old value to prevPlayerUI and writes 0
    // here.
    globals.playerUI = 3;
    Hud::Update(1.0f / 60.0f);
    EXPECT_EQ(zGameIsPaused(), c.pauses) << c.what;
    EXPECT_EQ(menu->IsPlaying(), c.pauses) << c.what;
    if (!c.pauses) continue;
    EXPECT_EQ(globals.prevPlayerUI, 3) << c.what;
    EXPECT_EQ(globals.playerUI, 0) << c.what;
    EXPECT_EQ(menu->curPads, 2u) << "the bit of the input's port";
    EXPECT_EQ(menu->curPointers, 2u);
  }
}

TEST_F(HudPauseTest, NothingPausesWhenTheGameMayNotPause) {
  // pauseEnabled is shared with other tests, so it is put back before the checks run and not after
  // them.
  UIMgr::pauseEnabled = false;
  Hud::PauseGame(1, true, 0);
  UIMgr::pauseEnabled = true;
  EXPECT_FALSE(zGameIsPaused());
  EXPECT_FALSE(menu->IsPlaying());
  EXPECT_EQ(players.tutorialHides, 0);
}

}  // namespace HudBaseTests
