// Movie entities over the Flash host: counted play and stop, a play while
// the last run dies, pointer counting, the controllers' input into the movie,
// the pause classes and load on demand; and a demo of three movies of a
// scene, one loaded on demand, through the Flash kit stand-in's log.
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/IO/Pad/Pad.h"
#include "Core/x/xMemMgr.h"
#include "Engine/System/Module.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Game/App/zGameState.h"
#include "Game/Effects/zTextHost.h"
#include "Game/App/zServices.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMainMovie.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TRCTestSupport.h"
#include "tools/RenderAssetWriter.h"
#include "tools/TextureWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace zScaleformEvents;
using zPlayerInputNS::PADBUTTON_CONFIRM;
using zPlayerInputNS::PADBUTTON_DOWN;
using zPlayerInputNS::PADBUTTON_LEFT;
using zPlayerInputNS::PADBUTTON_RIGHT;
using zPlayerInputNS::PADBUTTON_UP;

constexpr u32 kPadA = 1u << 12;

// A controller whose next samples the test writes.
class TestPad : public IO::PadDevice {
 public:
  // Builds the sample from the fields the test last wrote. An absent pad still copies its flags,
  // stick and coordinates, but without PAD_SAMPLE_BIT; likewise x and y are filled in even when no
  // pointer is seen, and only the status says whether they count.
  void Poll(IO::PadInput& in) override {
    connected = on;
    in.flags = flags | (on ? IO::PAD_SAMPLE_BIT : 0);
    in.stick[0].off = stick;
    in.irPointer.status = pointerSeen ? IO::PadIRData::VALID_2 : IO::PadIRData::INVALID;
    in.irPointer.x = x, in.irPointer.y = y;
  }
  void StartRumble(int, float) override {}
  void StopRumble(int) override {}
  // On by default, but SetUp leaves only pad 0 on; a test that needs another one switches it on
  // itself.
  bool on = true;
  int flags = 0;
  Math::Vector2 stick{0, 0};
  bool pointerSeen = false;
  float x = 0, y = 0;
};

// The defaults give a normal movie with no overlay (uid 0) and no links, so a test names only what
// it is about. The result can be chained further, as with Dispatcher or IntoTexture.
MovieTest::Recipe Rec(u64 blob, s32 kind = Vuva::MovieTypeNormal, u64 overlay = 0,
                      std::vector<TestSupport::LinkRecipe> links = {}) {
  return MovieTest::Recipe(blob).Kind(kind).Overlay(overlay).Links(std::move(links));
}

class MovieEntityTest : public FlashTest::Fixture {
 protected:
  // The base fixture comes first because the scene movies are built on its world. The pads are set
  // up and registered between the pad module's two startup calls, so keep the registration inside
  // that pair.
  void SetUp() override {
    Fixture::SetUp();
    // The log is static and would otherwise still hold events from an earlier test, which would
    // upset the size checks.
    TestSupport::ProbeObject::log.clear();
    zUIMgrResetForTests();
    zUIResetStatics();
    movies = std::make_unique<MovieTest::SceneMovies>(world);
    // Looked up by its registered name and used without a check, so the module has to be linked
    // into the test program under exactly this name.
    padModule = System::ModuleRegistrator::Find("IO::PadModule");
    padModule->Startup(0);
    for (int i = 0; i < 4; ++i) {
      pads[i].Setup("TestPad", i);
      pads[i].on = i == 0;
      IO::Pad::RegisterDevice(&pads[i]);
    }
    padModule->Startup(1);
  }
  // Undoes SetUp from the top down: the scene movies go while the world, the host and the pad
  // module are still there, and the base fixture goes last.
  void TearDown() override {
    movies.reset();
    padModule->Shutdown(0);
    zUIMgrResetForTests();
    Fixture::TearDown();
  }

  void Blob(u64 uid, const char* name, bool onDemand = false) { movies->Blob(uid, name, onDemand); }
  zScaleform* Movie(u64 uid, const MovieTest::Recipe& r) { return movies->Movie(uid, r); }
  // Puts an object into the scene that records the events it receives, to serve as the target of
  // links or as a movie's dispatcher. The cast gives null if the entity created under the uid is
  // of another type.
  TestSupport::ProbeObject* Probe(u64 uid) {
    World::EntityHandleBase* h =
        movies->Activate(world.AddHashed(uid, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, 1, {})));
    return dynamic_cast<TestSupport::ProbeObject*>(h->GetEntity());
  }
  // The blobs registered so far instantiated, and the first frame run.
  void Ready() {
    movies->Setup();
    Coord()->LoadTextures();
    Step();
    mod->SwapUpdate(2);
  }
  // Looks the view up anew on each call, because a movie that is stopped and played again can get
  // another view. The result is null when no view belongs to the movie.
  Scaleform::ViewNode* View(zScaleform* m) { return Coord()->GetMovieByAsset(m); }
  // The host steps before the movies update, so each DoUpdate sees what that step changed, such as
  // a dying view that is now gone. The parameter hides the fixture's member of the same name: only
  // the movies passed in are updated.
  void Frame(std::initializer_list<zScaleform*> movies) {
    Step();
    for (zScaleform* m : movies) m->DoUpdate(1.0f / 60.0f);
  }

  std::unique_ptr<MovieTest::SceneMovies> movies;
  // Borrowed from the module registrator; the fixture starts it and shuts it down but does not own
  // it.
  System::Module* padModule = nullptr;
  TestPad pads[4];
  // Probes are loaded under the dispatcher's type id, so their fix-up and creation routines are
  // registered for that id. As members, the two registrations are in place before SetUp and last
  // until after TearDown, so a test may add probes at any point.
  TestSupport::ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate probeCreate{Util::RTTID_Dispatcher, &TestSupport::ProbeObject::Create};
};

// The plays outstanding go 1, 2, 1, 0. Only the stop that reaches 0 ends the movie, clears the
// save requestors and, if asked, fires the links.
TEST_F(MovieEntityTest, PlaysNestAndOnlyTheBalancingStopStopsTheMovieFiringItsStopLinksWhenAsked) {
  Blob(0x10, "menu.gfx");
  Probe(0x30);
  zScaleform* m = Movie(0x20, Rec(0x10, Vuva::MovieTypeNormal, 0, {{Stop, 0xABCD, 0x30}}));
  Ready();
  EXPECT_TRUE(m->Play());
  EXPECT_TRUE(m->Play());
  // Asks for the stop links, yet the log stays empty below, because this stop leaves one play
  // outstanding.
  m->Stop(true);
  EXPECT_TRUE(m->IsPlaying()) << "two plays, one stop";
  ASSERT_NE(View(m), nullptr);
  EXPECT_FALSE(View(m)->destroyed);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
  // Both requestor records are made to name this movie, one by its uid 0x20 and one by pointer, so
  // that the final stop has something to clear.
  zSaveDataNS::requestorID = 0x20;
  globals.autoSaveRequestor = m;
  m->Stop(false);
  EXPECT_FALSE(m->IsPlaying());
  EXPECT_FALSE(m->visible);
  EXPECT_EQ(zSaveDataNS::requestorID, 0u) << "a stopped movie is no one's requestor";
  EXPECT_EQ(globals.autoSaveRequestor, nullptr);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty()) << "no links unless asked";
  m->Stop(true);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty()) << "a stop of a stopped movie does nothing";

  // The stopped movie's view dies over the next frames, and a play during that time would answer
  // false. The frames therefore run until the movie counts as stopped, five at most, before the
  // ASSERT on the new play.
  for (int i = 0; i < 5 && !m->IsStopped(); ++i) Frame({m});
  ASSERT_TRUE(m->Play());
  m->Stop(true);
  // One play and one stop this time, so the stop balances and the link sends its event once, with
  // the movie's uid as the sender.
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, 0xABCDu);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].from, 0x20u);
}

TEST_F(MovieEntityTest, APlayWhileTheLastRunDiesAnswersFalseStaysVisibleAndStartsInALaterUpdate) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  m->Stop(false);
  ASSERT_NE(View(m), nullptr);
  // The view is still there but marked destroyed: this is the state in which a new play cannot
  // start at once.
  ASSERT_TRUE(View(m)->destroyed) << "still dying";
  // False here means "not yet" rather than "refused": the movie becomes visible and the play is
  // kept for a later update.
  EXPECT_FALSE(m->Play());
  EXPECT_TRUE(m->visible);
  EXPECT_FALSE(m->IsPlaying());
  int frames = 0;
  // Limited to ten frames so that a play that never starts fails the check below instead of
  // looping for ever.
  for (; frames < 10 && !m->IsPlaying(); ++frames) Frame({m});
  EXPECT_TRUE(m->IsPlaying()) << "the update played it";
  EXPECT_GT(frames, 0);
  ASSERT_NE(View(m), nullptr);
  EXPECT_FALSE(View(m)->destroyed);
}

TEST_F(MovieEntityTest, SurplusDisablePointersLeavesTheCountAtZeroAndTheOverlayFollows) {
  Blob(0x10, "menu.gfx");
  Blob(0x11, "pointers.gfx");
  // The overlay has uid 0x21, which the menu's recipe names below; playing the menu alone is then
  // enough to play both.
  zScaleform* overlay = Movie(0x21, Rec(0x11, Vuva::MovieTypePointers));
  zScaleform* m = Movie(0x20, Rec(0x10, Vuva::MovieTypeNormal, 0x21));
  Ready();
  ASSERT_TRUE(m->Play());
  EXPECT_TRUE(overlay->IsPlaying()) << "the overlay plays with its movie";
  EXPECT_EQ(m->mPointerEnabled, 1);
  EXPECT_EQ(overlay->mPointerEnabled, 1) << "told to show all four pointers";
  // The play gave a count of 1 and this makes it 2. Four disables would bring it to -2, but it
  // stops at 0, so surplus disables cannot swallow a later enable.
  zEntEvent(m, EnablePointers);
  for (int i = 0; i < 4; ++i) zEntEvent(m, DisablePointers);
  EXPECT_EQ(m->mPointerEnabled, 0);
  EXPECT_EQ(overlay->mPointerEnabled, 0);
}

TEST_F(MovieEntityTest, ButtonsAndSticksReachTheMovieCleanedAndPointersPassWithoutButtonInput) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  struct Case {
    int flags;
    Math::Vector2 stick;
    bool buttons;
    int want;
  };
  // Of two opposite directions the right and the down one win. A stick pushed far enough adds its
  // direction, with positive y as up: (-0.8, 0.9) adds left and up to the button. In the fourth
  // case 0.7 adds right to a held left, and the conflict again leaves right. The last case has
  // button input off, so the movie gets 0.
  const Case cases[] = {
      {PADBUTTON_LEFT | PADBUTTON_RIGHT, {0, 0}, true, PADBUTTON_RIGHT},
      {PADBUTTON_UP | PADBUTTON_DOWN, {0, 0}, true, PADBUTTON_DOWN},
      {static_cast<int>(kPadA), {-0.8f, 0.9f}, true, static_cast<int>(kPadA) | PADBUTTON_LEFT | PADBUTTON_UP},
      {PADBUTTON_LEFT, {0.7f, -0.7f}, true, PADBUTTON_RIGHT | PADBUTTON_DOWN},
      {static_cast<int>(kPadA | PADBUTTON_CONFIRM), {0.9f, 0}, false, 0},
  };
  for (const Case& c : cases) {
    pads[0].flags = c.flags;
    pads[0].stick = c.stick;
    pads[0].pointerSeen = true;
    pads[0].x = 120, pads[0].y = -40;
    // Makes the pad module take the new sample; without it ReadInput would still work on the
    // previous case's values.
    padModule->StepBegin(0);
    m->buttonInputEnabled = c.buttons;
    zUIMgrResetForTests();  // no pointer lock-out from the last case
    m->ReadInput(true);
    EXPECT_EQ(View(m)->buttonState[0], c.want) << "flags " << c.flags;
    EXPECT_FLOAT_EQ(View(m)->mouseX[0], 120.0f) << "the pointer passes";
    EXPECT_FLOAT_EQ(View(m)->mouseY[0], -40.0f);
  }
  // Still the state of the last case: its button word was 0 because button input was off, but
  // confirm arrives all the same as a mouse button.
  EXPECT_EQ(View(m)->mouseButton[0], 1) << "confirm clicks";
  // The lock-out is reset before each read, so this one comes from the last case alone. Its stick
  // at 0.9 counted as a direction even though button input was off. Bit 0 is pad 0.
  EXPECT_NE(zUIMgrGetPointerDisabled() & 1u, 0u) << "a direction locks the pointer out";
  // A new position makes the lock-out visible: the view keeps 120 instead of taking 300.
  pads[0].x = 300;
  padModule->StepBegin(0);
  m->ReadInput(true);
  EXPECT_FLOAT_EQ(View(m)->mouseX[0], 120.0f) << "locked out: the pointer is not handed on";
}

TEST_F(MovieEntityTest, ThePauseClassesPauseOnlyTheirKindsOfMovie) {
  const s32 kinds[] = {Vuva::MovieTypeNormal, Vuva::MovieTypePointers, Vuva::MovieTypeSystem,
                       Vuva::MovieTypeLoadScreen, Vuva::MovieTypePause};
  const char* names[] = {"a.gfx", "b.gfx", "c.gfx", "d.gfx", "e.gfx"};
  // Hides the fixture's member of the same name inside this test; Blob and Movie still work on the
  // member.
  std::vector<zScaleform*> movies;
  // Movie 0x20 + i uses blob 0x10 + i and has kinds[i], so the expected arrays below share that
  // index.
  for (int i = 0; i < 5; ++i) {
    Blob(0x10 + i, names[i]);
    movies.push_back(Movie(0x20 + i, Rec(static_cast<u64>(0x10 + i), kinds[i])));
    zUIMgrAddElement(movies.back());
  }
  Ready();
  EXPECT_FALSE(zScaleform::IsPauseMoviePlaying());
  for (zScaleform* m : movies) ASSERT_TRUE(m->Play());
  EXPECT_TRUE(zScaleform::IsPauseMoviePlaying());
  // Both pauses are switched on together to show that the view keeps them as separate flags: the
  // normal movie has both, the pause movie only the second, and the other three neither.
  zScaleform::PauseMoviesForMenu(true);
  zScaleform::PauseMoviesForTRC(true);
  const bool menuPaused[] = {true, false, false, false, false};
  const bool trcPaused[] = {true, false, false, false, true};
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(View(movies[i]), nullptr);
    EXPECT_EQ(View(movies[i])->paused, menuPaused[i]) << "kind " << kinds[i];
    EXPECT_EQ(View(movies[i])->pausedByTRC, trcPaused[i]) << "kind " << kinds[i];
  }
  // Lifts the menu's pause; the other one was never lifted, so only the paused flag is checked.
  zScaleform::PauseMoviesForMenu(false);
  EXPECT_FALSE(View(movies[0])->paused);
}

TEST_F(MovieEntityTest, AnOnDemandMovieLoadsOnPlayIsNotStoppedWhileLoadingAndUnloadsAfterItsStop) {
  // The last argument marks the blob as load on demand, so Ready() leaves the movie unloaded.
  Blob(0x10, "later.gfx", true);
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  EXPECT_EQ(Coord()->GetMovieByFilename("later.gfx"), nullptr) << "not loaded before its play";
  EXPECT_TRUE(m->Play());
  EXPECT_NE(Coord()->GetMovieByFilename("later.gfx"), nullptr);
  EXPECT_EQ(m->loadState, DLS_Loaded) << "the host instantiates the movie within the play here";
  EXPECT_TRUE(m->IsPlaying());
  // A movie still loading has no view yet: it does not count as stopped.
  m->Stop(false);
  // Unloading follows the stop over some frames, so the loop waits for the load state itself, ten
  // frames at most.
  for (int i = 0; i < 10 && m->loadState != DLS_Unloaded; ++i) Frame({m});
  ASSERT_TRUE(m->IsStopped());
  // The state is set by hand because this host finishes loading inside Play, so a test never sees
  // a movie in the middle of loading.
  m->loadState = DLS_Loading;
  EXPECT_FALSE(m->IsStopped());
  // Puts the true state back; the play below has to start from an unloaded movie to show that it
  // loads again.
  m->loadState = DLS_Unloaded;
  ASSERT_TRUE(m->Play()) << "loads again";
  EXPECT_TRUE(m->IsPlaying());
  m->Stop(false);
  for (int i = 0; i < 10 && m->loadState != DLS_Unloaded; ++i) Frame({m});
  EXPECT_EQ(m->loadState, DLS_Unloaded);
  EXPECT_FALSE(m->visible);
}

}  // namespace

namespace {

// The overlay remembers which pointers it showed last and calls the movie only for the difference,
// which the call log at the end confirms.
TEST_F(MovieEntityTest, ThePointerOverlayShowsThePointersNotLockedOutAndHidesThoseThatAre) {
  Blob(0x11, "pointers.gfx");
  zScaleform* overlay = Movie(0x21, Rec(0x11, Vuva::MovieTypePointers));
  Ready();
  ASSERT_TRUE(overlay->Play());
  EXPECT_EQ(overlay->pointerActiveLastFrame, 0) << "none shown yet";
  overlay->ReadInput(false);
  // 15 is 1 + 2 + 4 + 8, one bit for each of the four pointers.
  EXPECT_EQ(overlay->pointerActiveLastFrame, 15);
  // Locks out pointer 2, whose bit is 1 << 2 = 4, leaving 11 in the mask.
  zUIMgrResetDisabledPointerTimer(2);
  overlay->ReadInput(false);
  EXPECT_EQ(overlay->pointerActiveLastFrame, 15 & ~4);
  zUIMgrResetForTests();
  overlay->ReadInput(false);
  EXPECT_EQ(overlay->pointerActiveLastFrame, 15);
  // Nothing has changed since the last read, so this one must add no call to the list checked
  // below.
  overlay->ReadInput(false);
  // Calls into a movie reach it as the host steps, so a few frames run before the log is read.
  for (int i = 0; i < 3; ++i) Step();
  std::vector<std::string> calls;
  for (const std::string& c : Calls(1, {Platform::GFx::ViewCallId::Invoke}, "pointers.gfx"))
    if (c.find("Mask") != std::string::npos) calls.push_back(c);
  EXPECT_EQ(calls, (std::vector<std::string>{"Invoke EnableMask 15", "Invoke EnableMask 15", "Invoke DisableMask 4",
                                             "Invoke EnableMask 4"}))
      << "the first from the play itself, which shows none yet";
}

TEST_F(MovieEntityTest, WhileTheGameListensForTheFirstPlayersStartOnlyItsPortPointsAndEveryPointerIsMouse0) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  pads[1].on = true;
  // SetUp left pad 1 off. The module is updated after it is switched on, before its pointer
  // samples are taken.
  padModule->Update(0);
  pads[1].pointerSeen = true;
  pads[1].x = 33, pads[1].y = 44;
  padModule->StepBegin(0);
  // Bits 0 and 1: the pointers of ports 0 and 1.
  m->curPointers = 0x3;
  // The first player is being waited for and sits on port 1, so port 1's pointer moves mouse 0
  // instead of mouse 1.
  globals.nextPadIndex = 0;
  globals.playerPort[0] = 1;
  m->ReadInput(false);
  EXPECT_FLOAT_EQ(View(m)->mouseX[0], 33.0f) << "port 1's pointer drives mouse 0";
  // Setting both to -1 ends the listening. The x moves from 33 to 55 so that a fresh value can be
  // told from the old one, and it now arrives at mouse 1, the port's own.
  globals.nextPadIndex = -1;
  globals.playerPort[0] = -1;
  pads[1].x = 55;
  padModule->StepBegin(0);
  m->ReadInput(false);
  EXPECT_FLOAT_EQ(View(m)->mouseX[1], 55.0f) << "not listening: each port its own mouse";
}

TEST_F(MovieEntityTest, TheTextHostAndTheSceneFadeDriveTheirMovies) {
  Blob(0x10, "strap.gfx");
  zScaleform* box = Movie(0x20, Rec(0x10));
  TestSupport::ProbeObject* other = Probe(0x30);
  Ready();
  zTextHost host;
  // The text host takes any scene object; one that is not a movie is ignored and reported as not
  // playing.
  host.MoviePlay(other);
  EXPECT_FALSE(host.MovieIsPlaying(other)) << "not a movie";
  EXPECT_FALSE(host.MovieIsPlaying(box));
  host.MoviePlay(box);
  EXPECT_TRUE(host.MovieIsPlaying(box));
  Step();
  const GFxValue line[2] = {GFxValue("Hello"), GFxValue(1.0)};
  host.MovieInvoke(box, "AddText", line, 2);
  // The scene's fade animates its movie in, then out.
  zSceneVisualReset();
  SceneFade::movie = box;
  // The names run opposite ways: fading the scene out brings the covering movie in, so this gives
  // AnimateIn, and the fade in after it gives AnimateOut.
  zSceneFadeOut(nullptr, false);
  zSceneFadeIn();
  zSceneVisualReset();
  Step();
  EXPECT_EQ(Calls(1, {Platform::GFx::ViewCallId::Invoke}, "strap.gfx"),
            (std::vector<std::string>{"Invoke AddText \"Hello\" 1", "Invoke _root.AnimateIn", "Invoke _root.AnimateOut"}));
  host.MovieStop(box);
  // The stop is not complete at once, so frames run until the host reports it, five at most.
  for (int i = 0; i < 5 && host.MovieIsPlaying(box); ++i) Step();
  EXPECT_FALSE(host.MovieIsPlaying(box));
}

TEST_F(MovieEntityTest, TheUIServicesRunAMovieForMainInitialisationAndAnswerTheFramesQuestions) {
  zUIRegisterServices();
  Blob(0x10, "strap.gfx");
  zScaleform* pause = Movie(0x20, Rec(0x10, Vuva::MovieTypePause));
  Ready();
  // The record of the pause movie that is already in the scene. A second movie object is built
  // from it next, separate from the scene's own.
  const void* asset = World::GetEntityManager()->FindAsset(0x20);
  EXPECT_EQ(zUIMainMovieCreate(nullptr), nullptr);
  zScaleform* strap = zUIMainMovieCreate(asset);
  ASSERT_NE(strap, nullptr);
  EXPECT_NE(strap, pause) << "a movie object of its own";
  strap->Play();
  EXPECT_TRUE(strap->IsPlaying());
  // A step of zero time must not end the movie.
  strap->DoUpdate(0.0f);
  EXPECT_FALSE(strap->IsStopped());
  strap->Stop(false);
  for (int i = 0; i < 5 && !strap->IsStopped(); ++i) Step();
  EXPECT_TRUE(strap->IsStopped());
  // DoExit comes before the delete, and the object goes back through the function that pairs with
  // its creation.
  strap->DoExit();
  zUIMainMovieDelete(strap);

  // The deleted object was made from a pause movie's record, so this also shows that it no longer
  // counts as one that plays.
  EXPECT_FALSE(zScaleform::IsPauseMoviePlaying());
  EXPECT_FALSE(zUIMovieIsPlaying(pause));
  zUIMoviePlay(pause);
  EXPECT_TRUE(zUIMovieIsPlaying(pause));
  EXPECT_TRUE(zScaleform::IsPauseMoviePlaying());
  zEntEvent(pause, DisablePause);
  EXPECT_FALSE(UIMgr::pauseEnabled);
  // The subtitle box's calls: a function with values, then the stop.
  const GFxValue line[2] = {"=VO_INTRO_01", 4.0};
  Step();
  zUIMovieInvoke(pause, "_root.ShowLine", line, 2);
  Step();
  // Reads the second play of the file, since the object created above had the first. The number
  // 4.0 is logged as 4.
  EXPECT_EQ(Calls(2, {Platform::GFx::ViewCallId::Invoke}, "strap.gfx"),
            std::vector<std::string>{"Invoke _root.ShowLine \"=VO_INTRO_01\" 4"});
  zUIMovieStop(pause);
  for (int i = 0; i < 5 && zUIMovieIsPlaying(pause); ++i) Step();
  EXPECT_FALSE(zUIMovieIsPlaying(pause));
}

// Answers every profile question with fixed values and remembers which player was asked about.
class ProfileStub : public zFitnessServices {
 public:
  bool PlayerProfile(int player, s32* gender, s16* age) override {
    asked = player;
    *gender = genderID, *age = years;
    return true;
  }
  // Starts at -1 so that a 0 after the call proves that player 0 was really asked for.
  int asked = -1;
  // The test expects 2 to be read as male and 1 as not male.
  s32 genderID = 2;
  s16 years = 41;
};

TEST_F(MovieEntityTest, TheStringSlotsGrowByPowersOfTwoAndTheSceneInitialisationForgetsThem) {
  xMemInit();
  // The level returned here is handed to the pop at the end of the test, so the two calls must
  // stay paired.
  const int level = xMemPushBase();
  // The count is rounded up to a power of two: 3 gives 4 slots, a request for 4 then changes
  // nothing, and 5 gives 8.
  zScaleformNS::TempStr::AllocIfNeeded(3);
  EXPECT_EQ(zScaleformNS::TempStr::kNumStrAlloc, 4);
  char* first = zScaleformNS::TempStr::Get(0);
  ASSERT_NE(first, nullptr);
  // The slots lie next to each other in one block, so slot 3 starts three slot sizes after slot 0.
  // Index 4 is one past the last and gives null.
  EXPECT_EQ(zScaleformNS::TempStr::Get(3) - first, 3 * zScaleformNS::kTempStrSize);
  EXPECT_EQ(zScaleformNS::TempStr::Get(4), nullptr);
  zScaleformNS::TempStr::AllocIfNeeded(4);
  EXPECT_EQ(zScaleformNS::TempStr::Get(0), first) << "enough already";
  zScaleformNS::TempStr::AllocIfNeeded(5);
  EXPECT_EQ(zScaleformNS::TempStr::kNumStrAlloc, 8);
  std::strcpy(zScaleformNS::gMusicPlaying, "menu_theme");
  std::strcpy(zScaleformNS::gSessionName, "abs");
  // Only a non-null address is needed as a mark; nothing in the test reads through the cast
  // pointer.
  int requestor = 0;
  globals.autoSaveRequestor = reinterpret_cast<xBase*>(&requestor);
  zSaveDataNS::requestorID = 0x77;
  zScaleformNS::SceneInit();
  EXPECT_EQ(zSaveDataNS::requestorID, 0u) << "the save module's requestor forgotten";
  EXPECT_EQ(zScaleformNS::TempStr::kNumStrAlloc, 0);
  EXPECT_EQ(zScaleformNS::TempStr::idStr, nullptr);
  EXPECT_STREQ(zScaleformNS::gMusicPlaying, "");
  EXPECT_STREQ(zScaleformNS::gSessionName, "");
  EXPECT_EQ(globals.autoSaveRequestor, nullptr);
  xMemPopBase(level);
}

TEST_F(MovieEntityTest, ThePlayersProfileComesFromTheFitnessLayerAndIsNoneWithoutIt) {
  EXPECT_FALSE(zScaleformKWOBNS::IsGenderMale());
  EXPECT_EQ(zScaleformKWOBNS::GetPlayerAge(), 0);
  ProfileStub profile;
  zServices::Register(&profile);
  EXPECT_TRUE(zScaleformKWOBNS::IsGenderMale());
  EXPECT_EQ(zScaleformKWOBNS::GetPlayerAge(), 41);
  // The stub began at -1, so the profile was asked for player 0.
  EXPECT_EQ(profile.asked, 0);
  profile.genderID = 1;
  EXPECT_FALSE(zScaleformKWOBNS::IsGenderMale());
  // The stub is a local, so it is taken out of the registry before it dies. The cast tells
  // Register which service the null stands for.
  zServices::Register(static_cast<zFitnessServices*>(nullptr));
}

}  // namespace

namespace {

// A save facade that is busy or idle as the test says.
class BusySaves : public TRC::SaveLoad {
 public:
  // The save operations do nothing and never call back, so no result of a save can reach the movie
  // from here; the events below are sent by hand instead.
  void SaveData(int, const char*, int, TRC::SaveDataHeader&, TRC::SaveLoadCallback, int, bool) override {}
  void LoadData(int, char*, int, TRC::SaveLoadCallback, int) override {}
  void DeleteData(int, int, TRC::SaveLoadCallback) override {}
  void StartBootupCheck(TRC::SaveLoadCallback, int) override {}
  bool IsSaveSystemBusy() override { return busy; }
  bool busy = false;
};

TEST_F(MovieEntityTest, EventsCallTheMoviesFunctionsAndUnpauseStopsTheAutosaveIconUnlessTheSaveServiceIsBusy) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  BusySaves saves;
  zSaveSetFacade(&saves);
  // Nine events but eight calls in the log: Pause changes the view's paused flag and calls no
  // function, while Unpause also stops the autosave icon, as the facade is idle.
  for (u32 ev : {SaveSucceeded, SaveFailed, SaveDisabled, SlotInfoRefreshed, SignInChanged, GuideClosed,
                 DTRBackgroundMovieFinished, zScaleformEvents::Pause, zScaleformEvents::Unpause})
    zEntEvent(m, ev);
  EXPECT_TRUE(View(m)->paused == false) << "paused, then resumed";
  // With the facade busy, a second Unpause must add no further autosavingStop to the list.
  saves.busy = true;
  zEntEvent(m, zScaleformEvents::Unpause);
  // The facade is a local of this test, so it is unhooked before it goes out of scope.
  zSaveSetFacade(nullptr);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(Calls(1, {Platform::GFx::ViewCallId::Invoke}),
            (std::vector<std::string>{"Invoke _root.mainMenu.SaveLoadDone", "Invoke _root.mainMenu.SaveLoadFailed",
                                      "Invoke _root.mainMenu.SaveLoadDisabled", "Invoke _root.mainMenu.SaveLoadRefresh",
                                      "Invoke SignInChanged", "Invoke GuideClosed", "Invoke DTRBackgroundMovieFinished",
                                      "Invoke _root.driver.autosavingStop"}));
}

TEST_F(MovieEntityTest, HidingClearsTheMoviesViewAndInputEventsReachItAtOnce) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  zEntEvent(m, zUIEvents::Invisible);
  EXPECT_FALSE(m->visible);
  EXPECT_TRUE(View(m)->cleared);
  zEntEvent(m, zUIEvents::Visible);
  EXPECT_TRUE(m->visible);
  EXPECT_FALSE(View(m)->cleared);

  pads[0].flags = static_cast<int>(kPadA);
  padModule->StepBegin(0);
  // Cleared by hand so that the button found below can only have come from the event, with no
  // update in between.
  View(m)->buttonState[0] = 0;
  zEntEvent(m, UnpressButton);
  EXPECT_EQ(View(m)->buttonState[0], static_cast<int>(kPadA)) << "read at once";
  zEntEvent(m, ClearInput);
  EXPECT_EQ(View(m)->buttonState[0], 0);
  zEntEvent(m, EnablePause);
  EXPECT_TRUE(UIMgr::pauseEnabled);
  zEntEvent(m, DisablePause);
  EXPECT_FALSE(UIMgr::pauseEnabled);
}

TEST_F(MovieEntityTest, AMovieThatStoppedByItselfSendsStopToItsDispatcherInTheNextUpdate) {
  Blob(0x10, "menu.gfx");
  Probe(0x30);
  zScaleform* m = Movie(0x20, Rec(0x10).Dispatcher(0x30));
  Ready();
  ASSERT_NE(m->dispatcher, nullptr);
  ASSERT_TRUE(m->Play());
  // Called directly, as the notice that the movie ended without a Stop. It only makes a note; the
  // dispatcher hears of it in the next DoUpdate.
  m->MovieStopped();
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
  m->DoUpdate(0.016f);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, zScaleformEvents::Stop);
  // The note is used up by the first update, so the dispatcher is not told twice.
  m->DoUpdate(0.016f);
  EXPECT_EQ(TestSupport::ProbeObject::log.size(), 1u) << "once";
}

TEST_F(MovieEntityTest, OnlyPauseSystemAndPointerMoviesReadInputWhileASystemMessageShowsAndReticlesNever) {
  const s32 kinds[] = {Vuva::MovieTypeNormal, Vuva::MovieTypePause, Vuva::MovieTypeSystem, Vuva::MovieTypeReticle};
  const char* names[] = {"a.gfx", "b.gfx", "c.gfx", "d.gfx"};
  std::vector<zScaleform*> movies;
  for (int i = 0; i < 4; ++i) {
    Blob(0x10 + i, names[i]);
    movies.push_back(Movie(0x20 + i, Rec(static_cast<u64>(0x10 + i), kinds[i])));
  }
  Ready();
  for (zScaleform* m : movies) ASSERT_TRUE(m->Play());
  for (int i = 0; i < 2; ++i) Step();  // the views render and take keys
  pads[0].flags = static_cast<int>(kPadA);
  // One sample serves both rounds of updates; only the system message flag differs between them.
  padModule->StepBegin(0);
  globals.inSystemMessage = true;
  for (zScaleform* m : movies) m->DoUpdate(0.016f);
  // Global state, put back right after the updates it was set for.
  globals.inSystemMessage = false;
  // In the order of kinds: the normal movie and the reticle get nothing, the pause and system
  // movies get the button.
  const int withMessage[] = {0, static_cast<int>(kPadA), static_cast<int>(kPadA), 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(View(movies[i])->buttonState[0], withMessage[i]) << "kind " << kinds[i];
  // Without the message the normal movie reads the button too; the reticle still gets 0.
  for (zScaleform* m : movies) m->DoUpdate(0.016f);
  const int without[] = {static_cast<int>(kPadA), static_cast<int>(kPadA), static_cast<int>(kPadA), 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(View(movies[i])->buttonState[0], without[i]) << "kind " << kinds[i];
}

TEST_F(MovieEntityTest, OnTheWayBackToTheTitleAMovieSendsTheGameToTheMenuSceneUnlessItIsThere) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  UIMgr::returningToTitle = true;
  gGameState = Vuva::eState_Game_Dead;
  // In another scene the update sets the game to playing and points the scene's pending portal at
  // the menu scene. The flag stays up until the menu scene is the current one.
  m->DoUpdate(0.016f);
  EXPECT_EQ(zGameStateGet(), Vuva::eState_Game_Playing);
  EXPECT_STREQ(globals.sceneCur->pendingPortal.GetScenePath(), "/jorv/global_scenes/mnus");
  EXPECT_TRUE(UIMgr::returningToTitle);
  // The id is the scene's four letters as ASCII bytes: 0x4D M, 0x4E N, 0x55 U, 0x53 S. Now that
  // the scene matches, the next update takes the flag down.
  globals.sceneCur->sceneID = 0x4D4E5553;  // 'MNUS'
  m->DoUpdate(0.016f);
  EXPECT_FALSE(UIMgr::returningToTitle);
  zGameStateReset();
}

TEST_F(MovieEntityTest, LeavingTheSceneStopsEveryMovieAndResetsThePointerCount) {
  Blob(0x10, "menu.gfx");
  Blob(0x11, "pointers.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  zScaleform* overlay = Movie(0x21, Rec(0x11, Vuva::MovieTypePointers));
  Ready();
  ASSERT_TRUE(m->Play());
  ASSERT_TRUE(overlay->Play());
  // Moves the overlay's count away from its resting value so that the reset on exit can be seen.
  zEntEvent(overlay, EnablePointers);
  m->DoExit();
  overlay->DoExit();
  // The resting count depends on the kind: 1 for a normal movie, 0 for a pointer overlay.
  EXPECT_EQ(m->mPointerEnabled, 1);
  EXPECT_EQ(overlay->mPointerEnabled, 0);
  // A view may take some frames to go after its stop, so both a missing view and one marked
  // destroyed are accepted.
  EXPECT_TRUE(View(m) == nullptr || View(m)->destroyed);
  EXPECT_TRUE(View(overlay) == nullptr || View(overlay)->destroyed);
}

}  // namespace

namespace {

TEST_F(MovieEntityTest, APendingKeyboardIsShownByTheUpdateAndItsTextReachesTheMovie) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  TestSupport::FakeGame game;
  // The game refuses to show a keyboard but still records the request, which is why one entry is
  // expected. The movie does not ask again.
  game.showKeyboard = false;
  m->keyboardPending = true;
  m->DoUpdate(0.016f);
  EXPECT_FALSE(m->keyboardPending) << "refused: the request is dropped";
  EXPECT_EQ(game.keyboards.size(), 1u);

  game.showKeyboard = true;
  m->keyboardPending = true;
  m->DoUpdate(0.016f);
  EXPECT_EQ(game.keyboards.size(), 2u);
  // The text is written where the keyboard leaves its result, and only then is success reported,
  // because the success handler passes on what it finds there.
  std::strcpy(zScaleformNS::virtualKeyboardCallback.resultText, "Sam");
  IO::VirtualKeyboard_Success();
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(Calls(1, {Platform::GFx::ViewCallId::Invoke}), (std::vector<std::string>{"Invoke _root.KeyboardString \"Sam\""}));
}

}  // namespace

namespace {

TEST_F(MovieEntityTest, AMovieForViewFiveIsDrawnIntoItsTextureAtTheTexturesSize) {
  constexpr u64 kImage = 0x40, kTexture = 0x41;
  Tools::TextureFile image;
  // 16 x 8 pixels of 4 bytes each, 512 bytes in all. Width and height differ so that a swap would
  // show in the view's size.
  image.images.push_back(Tools::TextureImage::FromRgba(GX_TF_RGBA8, 16, 8, std::vector<u8>(16 * 8 * 4, 0x7F)));
  // The image goes in before the texture, whose record refers to it by uid.
  movies->Activate(world.AddHashed(kImage, Tools::TypeHash("RawBlob"), Tools::WriteTextureFile(image)));
  Tools::TextureResourceRecipe tex;
  tex.imageBlobID = kImage;
  World::EntityHandleBase* h = movies->Activate(world.AddHashed(kTexture, Tools::TypeHash("Texture"), Tools::WriteTextureResource(tex)));
  auto* texture = dynamic_cast<World::TextureResourceEntity*>(h->GetEntity());
  ASSERT_NE(texture, nullptr);
  Blob(0x10, "screen.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10).IntoTexture(kTexture));
  Ready();
  ASSERT_TRUE(m->Play());
  EXPECT_EQ(m->GetDTRTexture(), texture->GetTexture());
  EXPECT_EQ(m->dtrTextureID, kTexture);
  ASSERT_NE(m->s2t, nullptr);
  ASSERT_NE(View(m), nullptr);
  EXPECT_EQ(View(m)->viewnum, kTexture) << "the texture's uid is the target";
  EXPECT_EQ(View(m)->width, 16);
  EXPECT_EQ(View(m)->height, 8);
  // The node is gone as soon as Stop returns, without any further frame.
  m->Stop(false);
  EXPECT_EQ(m->s2t, nullptr) << "the render-to-texture node goes with the stop";
}

}  // namespace

namespace {

TEST_F(MovieEntityTest, AMovieEntityThatGoesWhileItsMovieStillPlaysLetsGoOfTheMovie) {
  Blob(0x10, "menu.gfx");
  zScaleform* m = Movie(0x20, Rec(0x10));
  Ready();
  ASSERT_TRUE(m->Play());
  Step();
  World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(0x20);
  ASSERT_NE(h, nullptr);
  // The scene's object lists hold plain pointers to the movie, so it is taken out of them before
  // it is deleted.
  for (BaseInfo& b : movies->scene->baseInfo) b.entz.Remove(m);
  // The test deactivates this handle itself on the next line, so it must no longer be in the list
  // of active ones.
  movies->active.erase(std::find(movies->active.begin(), movies->active.end(), h));
  h->Deactivate(Util::Referrer(movies.get()));  // the entity is deleted
  // The pointer is stale by now and serves only as the key of the lookup.
  EXPECT_EQ(Coord()->GetMovieByAsset(m), nullptr) << "no view names the gone owner";
  Coord()->RefreshViewports();
  for (int i = 0; i < 3; ++i) Step();  // the module never calls it
  // No log of a second run exists, so the refreshed viewports did not start the movie again.
  EXPECT_EQ(Platform::GFx::FindViewLog("menu.gfx", 2), nullptr);
}

}  // namespace
