// The manager's flow around an exercise: the wrap-up while the next domain
// streams in, skipping, the overlay screens and their return, a finished
// full-screen movie, the trainer's spawn events, an exercise played alone,
// and the balance-board operations over the session.
#include "Core/x/xString.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/World/zDirection.h"
#include "tests/Game/JORV/EventTap.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using Strings = std::vector<std::string>;

class FlowTest : public ProgramWorld {
 protected:
  void TearDown() override {
    // The flag is a global; left set, it would make the next test's movie step behave as if a
    // movie had just ended.
    globals.fmvJustFinished = false;
    ProgramWorld::TearDown();
  }
  // Exercises by domain and goal, each with a part-two object 0x100 on, the
  // session started and played up to the first exercise's exercising.
  void StartExercising(const std::vector<std::pair<std::string, u32>>& exercises) {
    zMyCustomSession& cs = epm().customSession;
    cs.SessionSetupBegin(false);
    // Exercises get 0x1000, 0x1010 and so on, with their part twos at 0x1100, 0x1110 and so on.
    // The two ranges stay apart for up to 16 exercises.
    u64 uid = 0x1000;
    for (const auto& [domain, goal] : exercises) {
      MakePart2({.uid = uid + 0x100, .part1 = uid, .wrapUpTrainerTree = 0xC0});
      MakeExercise({.uid = uid, .goal = goal, .part2 = uid + 0x100, .part2Scene = domain})->Reset();
      // An exercise with an empty domain has no pack, so there is nothing to stream for it.
      if (!domain.empty()) assets.AddPack(xStrHash(domain.c_str()), domain, {});
      cs.AddExerciseToSession(uid, 1, 0, 0);
      uid += 0x10;
    }
    cs.isPendingPortal = false;
    epm().SessionStart(false);
    epm().SetState(eES_Setup);
    // The frame limit makes a session that gets stuck fail the assertion below instead of looping
    // forever.
    for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
    ASSERT_EQ(epm().GetState(), eES_Exercising);
  }
  static Strings Loads() {
    Strings out;
    // rfind with position 0 matches only at the start of the line, so this is a prefix test. Other
    // scene log lines, such as events, are left out.
    for (const std::string& l : SceneTest::Log())
      if (l.rfind("load ", 0) == 0 || l.rfind("unload ", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(FlowTest, AnEnduranceExerciseStreamsTheNextDomainDuringItsWrapUp) {
  // A probe stands in for the trainer. The scene log prints its id in decimal, so 0x900 appears as
  // 2304 in the check further down.
  hooks.trainer = Probe(0x900);
  StartExercising({{"jorv/ex/a", Vuva::eGoalType_Endurance}, {"jorv/ex/b", 0}});
  EXPECT_EQ(epm().nextExerciseDelay, 0) << "nothing loads while it is played";
  EXPECT_TRUE(epm().ShouldStreamLoadDuringWrapUp());
  SceneTest::Log().clear();
  epm().ExerciseStart();
  epm().ExerciseDone(0, false, false);
  Update(7);  // 0.1 s, then the results step asks for the wrap-up
  epm().SetState(eES_WrapUp);
  Update();
  ASSERT_EQ(epm().GetState(), eES_WrapUp);
  EXPECT_EQ(hooks.trainerBoard.Tree(), 0xC0u) << "the wrap-up tree";
  EXPECT_EQ(hooks.player.Tree(), 0u) << "the player back to its own tree";
  EXPECT_EQ(hooks.player.Flag(), 1);
  EXPECT_EQ(epm().nextExerciseDelay, ExerciseProgramManager::kWrapUpExerciseDelay) << "armed after this frame's count";
  EXPECT_NE(SceneTest::Log().end(), std::find(SceneTest::Log().begin(), SceneTest::Log().end(),
                                              "event 2304 " + SceneTest::EventName(0xA07DB32C)))
      << "the trainer's overlay set cleared";

  // The wrap-up's trainer tree ends it with a success-continue; the domain
  // of the exercise just played is released before the next one loads.
  Update(40);
  EXPECT_EQ(Loads(), (Strings{"unload jorv/ex/a", "load jorv/ex/b"}));
  EXPECT_EQ(epm().GetState(), eES_WrapUp) << "waits for the success-continue";
  // Loading the next domain is not enough to leave the wrap-up; this call plays the part of the
  // trainer's tree reporting that it has finished.
  epm().SuccessContinue();
  for (int i = 0; i < 10 && epm().GetState() == eES_WrapUp; ++i) Update();
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp);
}

TEST_F(FlowTest, SkippingIsRefusedBeforeExercisingWhileLoadingAndAfterASkip) {
  StartExercising({{"", 0}, {"", 0}});
  // The state is written directly, not requested through SetState, so that no entry or exit step
  // runs and only the skip's own conditions are tested.
  epm().exerciseState = eES_Input;
  EXPECT_FALSE(epm().SkipCurrentExercise()) << "before exercising";
  epm().exerciseState = eES_Exercising;
  // Entry 2 is the loader's slot for the next exercise. One loading entry is enough to refuse the
  // skip, and setting it back to IDLE lifts the refusal.
  epm().customSession.loadInfo[2].state = LOADING;
  EXPECT_FALSE(epm().SkipCurrentExercise()) << "while a domain loads";
  epm().customSession.loadInfo[2].state = IDLE;
  EXPECT_TRUE(epm().SkipCurrentExercise());
  EXPECT_TRUE(epm().exerciseWasSkipped);
  EXPECT_EQ(epm().nextExerciseState, eES_WrapUp) << "the next exercise has not begun to load: the wrap-up waits for it";
  EXPECT_FALSE(epm().SkipCurrentExercise()) << "after a skip";
}

TEST_F(FlowTest, TheTutorialOverlayReturnsToTheSavedStates) {
  Probe(0x4000);
  epm().SetPeripheralScreensAsset(ScreensTable({{Vuva::zExercisePeripheralScreensAsset::None, {0x4000, ""}}}));
  StartExercising({{"", 0}});
  epm().tutorialMovie.Load(nullptr, 0x4000);
  // The movie becomes ready only after updates, and the overlay needs it ready.
  Update(2);
  ASSERT_TRUE(epm().tutorialMovie.IsReady());
  // The value 2 marks the interface that was up before the overlay. On return it must move to
  // playerUI and leave prevPlayerUI at -1.
  globals.prevPlayerUI = 2;
  hooks.log.clear();
  epm().DisplayPeripheral();
  Update();
  EXPECT_EQ(epm().GetState(), eES_TutorialRevisitPlay);
  EXPECT_EQ(epm().nextExerciseState, eES_TutorialRevisitUpdate) << "played, the next step asked for";
  Update();
  EXPECT_EQ(epm().GetState(), eES_TutorialRevisitUpdate);
  EXPECT_FALSE(epm().isFirstTutorialPlay);
  // The movie ends by itself after a few frames; the return to exercising is not asked for here.
  for (int i = 0; i < 10 && epm().GetState() != eES_Exercising; ++i) Update();
  EXPECT_EQ(epm().GetState(), eES_Exercising) << "back where it was";
  EXPECT_EQ(epm().nextExerciseState, eES_Exercising);
  EXPECT_EQ(globals.playerUI, 2);
  EXPECT_EQ(globals.prevPlayerUI, -1);
  EXPECT_EQ(globals.nextPadIndex, -1);
  EXPECT_EQ(gGameState, Vuva::eState_Game_Playing);
  EXPECT_EQ(hooks.log.front(), "movie play 0x4000");
}

TEST_F(FlowTest, AFinishedFullScreenMovieGoesStraightToTheCleanUp) {
  StartExercising({{"", 0}, {"", 0}});
  xScreenFade* fade = MakeFade(0x800, 1.0f, 1.0f, 1.0f);
  epm().screenFadeDown = fade;
  globals.fmvJustFinished = true;
  epm().SetState(eES_ExerciseMovie);
  Update();
  EXPECT_EQ(epm().GetState(), eES_ExerciseMovie);
  EXPECT_EQ(epm().nextExerciseState, eES_SceneCleanUp) << "asked for on entry, entered next frame";
  // The fade was given a full second to go down, yet it is already waiting after one frame, so its
  // phase was skipped and not played out.
  EXPECT_EQ(fade->state, eScreenFadeObjWait) << "the fade-down completed at once: the screen covered";
  Update();
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp);
  EXPECT_FALSE(globals.fmvJustFinished);
}

// A change waits while the fade-down object fades down or the fade-up
// object fades up, and goes ahead in every other phase of either.
TEST_F(FlowTest, AFadeInItsActivePhaseDelaysTheChange) {
  StartExercising({{"", 0}, {"", 0}});
  // The three times are those of the fade down, the wait and the fade up. Each update(0.5f) below
  // uses up one whole phase, so the test moves an object by hand from down to wait, up and off.
  xScreenFade* down = MakeFade(0x800, 0.5f, 0.5f, 0.5f);
  xScreenFade* up = MakeFade(0x801, 0.5f, 0.5f, 0.5f);
  epm().screenFadeDown = down;
  epm().screenFadeUp = up;
  zEntEvent(down, eEvent_StartFade);
  ASSERT_EQ(down->state, eScreenFadeObjFadeDown);
  epm().SetState(eES_WrapUp);
  // Five frames are about 0.08 s, well short of the 0.5 s phase, so the fade is surely still
  // running when the state is checked.
  Update(5);
  EXPECT_EQ(epm().GetState(), eES_Exercising) << "waits while the fade-down runs";
  down->update(0.5f);
  ASSERT_EQ(down->state, eScreenFadeObjWait);
  Update();
  EXPECT_EQ(epm().GetState(), eES_WrapUp) << "the screen covered: the change goes ahead";

  zEntEvent(up, eEvent_StartFade);
  // The fade-up object also starts by fading down. This step takes it to its wait, a phase in
  // which it does not hold a change.
  up->update(0.5f);
  EXPECT_EQ(up->state, eScreenFadeObjWait);
  epm().SetState(eES_SceneCleanUp);
  Update();
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp) << "a fade-up object still covering the screen does not hold it";
  up->update(0.5f);
  ASSERT_EQ(up->state, eScreenFadeObjFadeUp);
  epm().SetState(eES_Setup);
  Update(5);
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp) << "waits while the fade-up runs";
  up->update(0.5f);
  ASSERT_EQ(up->state, eScreenFadeObjOff);
  Update();
  EXPECT_EQ(epm().GetState(), eES_Setup);
}

// The trainer is spawned, with its blink overlay, only while it is out of
// the scene; one in the scene is left as it is by every state that asks.
TEST_F(FlowTest, TheTrainerIsSpawnedWithItsBlinkOverlayOnlyWhenItIsNotPresent) {
  zNPCGeneric* trainer = StudioWithTrainer(0x900);
  ASSERT_NE(trainer, nullptr);
  ASSERT_TRUE(trainer->IsPresent()) << "alive and present from the start";
  // The tap is in place before the kill, so the kill is the first event recorded and the manager's
  // own events start at index 1.
  EventTap heard(trainer);
  zEntEvent(trainer, eNPCEvent_KillQuietly);
  ASSERT_FALSE(trainer->IsPresent());
  // The trainer is disabled by a direct call that leaves no event between the kill and the
  // manager's enable.
  xBaseDisable(trainer);
  StartExercising({{"", 0}});
  ASSERT_GE(heard.events.size(), 3u);
  EXPECT_EQ(heard.events[0], static_cast<u32>(eNPCEvent_KillQuietly));
  EXPECT_EQ(heard.events[1], static_cast<u32>(eEvent_Enable)) << "a disabled trainer is enabled first";
  EXPECT_EQ(heard.events[2], static_cast<u32>(eNPCEvent_Spawn));
  // The search starts behind the three events already checked. The size assertion above is what
  // makes begin() + 3 valid.
  const auto overlay = std::find(heard.events.begin() + 3, heard.events.end(), 0xE5C8198Fu);
  ASSERT_NE(overlay, heard.events.end()) << "the blink overlay after the spawn";
  // The tap's params run parallel to its events, so the position of an event also finds its
  // parameter bytes.
  const std::vector<u8>& bytes = heard.params[static_cast<std::size_t>(overlay - heard.events.begin())];
  Vuva::EventAny p(bytes.data(), static_cast<u32>(bytes.size()));
  EXPECT_EQ(p.U32(0), xStrHash("BLINK_TRACK01"));
  EXPECT_EQ(p.U8(4), 1) << "looping";
  EXPECT_EQ(heard.Count(eNPCEvent_Spawn), 1);
  EXPECT_TRUE(trainer->IsPresent());
  // SetState only asks for a change and the next Update carries it out, so each state needs its
  // own frame to run its entry.
  for (eExerciseState again : {eES_Input, eES_Exercising, eES_Input}) {
    epm().SetState(again);
    Update();
    ASSERT_EQ(epm().GetState(), again);
  }
  EXPECT_EQ(heard.Count(eNPCEvent_Spawn), 1) << "present: not spawned again";
}

TEST_F(FlowTest, AnExercisePlayedAloneStartsAFreshSession) {
  zExercise* e = MakeExercise({.uid = 0x1000});
  epm().customSession.SessionSetupBegin(false);
  epm().customSession.AddExerciseToSession(0x1000, 3, 0, 0);
  epm().customSession.AddExerciseToSession(0x1000, 3, 0, 0);
  // This event plays the exercise alone: the two entries queued above at intensity 3 give way to a
  // single one at intensity 1.
  zEntEvent(e, 0xB54589D9);
  EXPECT_EQ(epm().customSession.totalExerciseIDs, 1u);
  EXPECT_EQ(epm().customSession.exerciseIDs[0].intensity, 1u);
  EXPECT_EQ(epm().nextExerciseState, eES_Setup);
  // A different event, which unlocks the exercise; the check reads the record at index 0.
  zEntEvent(e, 0xD8DEAA7F);
  EXPECT_TRUE(e->persistentData[0].isUnlocked);
}

TEST_F(FlowTest, TheBalanceThresholdReachesEveryExerciseOfTheSession) {
  StartExercising({{"", 0}, {"", 0}});
  epm().customSession.AddExerciseToSession(0x7777, 1, 0, 0);  // no such exercise: passed over
  // The tracker keeps the square of the threshold, so the sign is lost and -0.5 is stored as 0.25.
  epm().SetWiiBalanceBoardBalanceThreshold(-0.5f);
  for (u64 uid : {0x1000, 0x1010}) {
    auto* e = dynamic_cast<zExercise*>(zSceneFindObject(uid));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetWiiBalanceTracker(0)->balanceThresholdSquared, 0.25f);
  }
  // The best percentage is not kept by the manager; it is read from the current exercise's
  // tracker.
  epm().currentExercise->GetWiiBalanceTracker(0)->bestBalancePercent = 0.6f;
  EXPECT_EQ(epm().GetBestBalancePercent(), 0.6f);
  EXPECT_EQ(epm().GetWiiBalanceBoardWeightThreshold(), 2.0f);
  EXPECT_FALSE(epm().CurrentExerciseSupportsBoard());
}

TEST_F(FlowTest, TheLastExerciseEndsTheSessionAndCountsItForItsSession) {
  auto* session = Activate<zExerciseSession>(Insert(0x500, SessionHash(), SessionBlob({.uid = 0x500})));
  StartExercising({{"", 0}});
  // The session was filled by hand, so its link to the premade session that receives the
  // completion count is set by hand as well.
  epm().customSession.sourceSession = session;
  epm().ExerciseStart();
  epm().ExerciseDone(0, false, false);
  // With a single exercise there is no next entry to go on to, and the flow runs through to
  // eES_Unknown, its state once a session is over.
  for (int i = 0; i < 120 && epm().GetState() != eES_Unknown; ++i) Update();
  EXPECT_EQ(epm().GetState(), eES_Unknown);
  EXPECT_EQ(session->GetCompletionCount(0), 1u);
  EXPECT_EQ(epm().lastPeripheralTutorialDisplayed, 0u);
}

TEST_F(FlowTest, SkippingAWarmUpSkipsTheWarmUpsThatFollowIt) {
  zMyCustomSession& cs = epm().customSession;
  cs.SessionSetupBegin(false);
  // The exercises get uids 0x1000 to 0x1004 in this order. Skipping index 0 passes over the
  // cool-down at 1 and the warm-up at 2 and stops at 3, the first goal that is neither. The
  // warm-up at 4 comes after it and is not touched.
  const u32 goals[] = {Vuva::eGoalType_Warmup, Vuva::eGoalType_Cooldown, Vuva::eGoalType_Warmup, 0, Vuva::eGoalType_Warmup};
  u64 uid = 0x1000;
  for (u32 g : goals) {
    MakeExercise({.uid = uid, .goal = g});
    cs.AddExerciseToSession(uid++, 1, 0, 0);
  }
  cs.isPendingPortal = false;
  epm().SessionStart(false);
  epm().SetState(eES_Setup);
  for (int i = 0; i < 10 && epm().GetState() != eES_Exercising; ++i) Update();
  // The delay is counted in frames. Without this wait the next entry would not be prepared and the
  // skip would go to the wrap-up, not straight to the clean-up.
  Update(ExerciseProgramManager::kNextExerciseDelay);  // the next entry is prepared
  ASSERT_EQ(cs.loadInfo[2].state, LOADEDPERM);
  ASSERT_TRUE(epm().SkipCurrentExercise());
  Update();
  ASSERT_EQ(epm().GetState(), eES_SceneCleanUp);
  for (int i = 0; i < 60 && epm().GetState() != eES_Exercising; ++i) Update();
  EXPECT_EQ(epm().currentExerciseInSession, 3u) << "the warm-ups after the skipped one are skipped too";
  EXPECT_EQ(epm().currentExercise->id, 0x1003u);
  EXPECT_EQ(cs.currExercise, 3) << "and the loader's current entry moves with them";
}

TEST_F(FlowTest, AVariantOutsideThePartTwoSlotsHasNoPartTwoObject) {
  // The start tree 0xA1 is bait: if this part two were picked by mistake, the player's board would
  // show a tree written.
  MakePart2({.uid = 0x1100, .part1 = 0x1000, .startPlayerTree = 0xA1});
  MakeExercise({.uid = 0x1000, .part2 = 0x1100})->Reset();
  zMyCustomSession& cs = epm().customSession;
  cs.SessionSetupBegin(false);
  // The variant is all ones, which reads as -1 when signed and so falls below the first part-two
  // slot.
  cs.AddExerciseToSession(0x1000, 1, 0xFFFFFFFFu, 0);  // a disc variant 0
  cs.isPendingPortal = false;
  epm().SessionStart(false);
  epm().SetState(eES_Setup);
  Update(2);
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(epm().GetCurrentVariantID(), -1);
  EXPECT_EQ(epm().CurrentPart2(), nullptr);
  EXPECT_EQ(epm().CurrentPart2Asset(), nullptr);
  EXPECT_EQ(hooks.player.Flag(), 0) << "no tree written";
}

TEST_F(FlowTest, ASessionWhoseStudioNobodyKnowsLeavesThePortalEmpty) {
  MakeExercise({.uid = 0x1000});
  SessionRecipe r{.uid = 0x500, .studioOverride = "/JORV/Levels/NOWHERE"};
  r.exercises = {{0x1000, 1}};
  auto* session = Activate<zExerciseSession>(Insert(0x500, SessionHash(), SessionBlob(r)));
  // The end value of the enumeration doubles as "not found". It is 3, the number that appears in
  // the report below.
  EXPECT_EQ(session->GetStudio(), END_eStudio_ENUM);
  TestSupport::ReportCapture reports;
  // The old name is planted so that an empty result proves the portal name was cleared, not merely
  // never set.
  std::strcpy(epm().customSession.portalName, "stale");
  session->PremadeSessionPrepare(0);
  session->PremadeSessionAddExercises(1, false);
  EXPECT_STREQ(epm().customSession.portalName, "");
  EXPECT_TRUE(reports.Has("no studio portal for studio 3")) << reports.text();

  SessionRecipe known{.uid = 0x501, .studioOverride = "/jorv/levels/GHHN"};
  auto* other = Activate<zExerciseSession>(Insert(0x501, SessionHash(), SessionBlob(known)));
  EXPECT_EQ(other->GetStudio(), eStudio_GHH) << "found without regard to case";
}

TEST_F(FlowTest, TheRepetitionSuccessEffectPlaysOncePerExerciseStart) {
  StartExercising({{"", 0}});
  zExercise* e = epm().currentExercise;
  // An exercise without goals falls back to a target of 60, which the counts below straddle.
  ASSERT_EQ(e->GetTargetReps(0), 60) << "no goals: 60";
  epm().ExerciseStart();
  hooks.log.clear();
  // 59 is below the target, 60 reaches it and plays the effect, and 61 is past it but finds the
  // effect already played, so the log holds one entry.
  for (int reps : {59, 60, 61}) e->PlayRepSuccessIfNeeded(reps);
  EXPECT_EQ(hooks.log, Strings{"hud rep success"});
}

TEST_F(FlowTest, ATutorialHiddenByAnOverlayPlaysAgainAfterIt) {
  Probe(0x4000);
  epm().tutorialMovie.Load(nullptr, 0x4000);
  // Two updates make the loaded movie ready, as play needs.
  epm().tutorialMovie.Update();
  epm().tutorialMovie.Update();
  // High enough that the movie does not run out by itself before it is hidden.
  hooks.playQueries = 100;
  epm().tutorialMovie.Play();
  // Set to true so that the replay can be seen to clear it.
  epm().isFirstTutorialPlay = true;
  hooks.log.clear();
  epm().HideTutorialIfIsShowing();
  EXPECT_TRUE(epm().wasPlaying);
  EXPECT_FALSE(epm().tutorialMovie.IsPlaying());
  // The first call goes through the service interface and the second, further down, to the manager
  // itself. Both work on the same wasPlaying flag, which is why the second finds nothing to show.
  zServices::FitnessFrame().ShowTutorialIfWasShowing();
  EXPECT_FALSE(epm().wasPlaying);
  EXPECT_FALSE(epm().isFirstTutorialPlay);
  EXPECT_EQ(hooks.log, (Strings{"movie stop 0x4000", "movie play 0x4000"}));
  hooks.log.clear();
  epm().ShowTutorialIfWasShowing();
  EXPECT_EQ(hooks.log, Strings{}) << "nothing was hidden";
}

TEST_F(FlowTest, MusicAndCamerasFollowTheirObjects) {
  hooks.trainer = Probe(0x900);
  StartExercising({{"", 0}});
  for (u64 uid : {0x700, 0x701, 0x710, 0x711}) Probe(uid);
  TestSupport::ProbeObject::log.clear();
  // A new track stops the old one before it starts, and a zero uid stops without starting
  // anything. The three calls therefore give play, stop, play, stop.
  epm().NewMusic(0x700);
  epm().NewMusic(0x701);
  epm().NewMusic(0);
  // The 4:3 camera is the first argument here, the reverse of the camera command's layout, where
  // the 16:9 one comes first.
  epm().NewCamera(0x710, 0x711, true);  // not widescreen: the 4:3 camera
  epm().NewCamera(0, 0, true);          // no camera: nothing
  std::vector<std::pair<u64, u32>> seen;
  for (const auto& d : TestSupport::ProbeObject::log) seen.emplace_back(d.to, d.event);
  const std::vector<std::pair<u64, u32>> expected = {
      {0x700, 0x3835F5B0}, {0x700, 0x48B5A5BE}, {0x701, 0x3835F5B0}, {0x701, 0x48B5A5BE}, {0x710, 0x8CEBAE88}};
  EXPECT_EQ(seen, expected);
  // The switch record: viewport 1 in the first word, the restart flag in the byte after it.
  const TestSupport::Delivery& sw = TestSupport::ProbeObject::log.back();
  // The switch to 0x710 is the last delivery, as the call without a camera sent nothing. The
  // viewport is a big-endian word, so its value 1 sits in byte 3.
  ASSERT_GE(sw.param.size(), 5u);
  EXPECT_EQ(sw.param[3], 1);
  EXPECT_EQ(sw.param[4], 1) << "the restart flag is the byte at 4";
  EXPECT_EQ(epm().currentMusicTrackID, 0u);

}

// The trainer on a direction marker: the marker's place and heading become
// its frame.
TEST_F(FlowTest, PositioningPutsTheTrainerOnADirectionMarker) {
  zNPCGeneric* trainer = StudioWithTrainer(0x900);
  ASSERT_NE(trainer, nullptr);
  auto* marker = Activate<zDirection>(
      Insert(0x720, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x720, {1.0f, 2.0f, 3.0f}, 0.5f)));
  ASSERT_NE(marker, nullptr);
  // This object exists but is not a direction marker, so its uid must be passed over just like a
  // zero one.
  Probe(0x721);  // no marker
  StartExercising({{"", 0}});
  ASSERT_NE(trainer->GetFrameMat(), nullptr);
  const xVec3 start = trainer->GetFrameMat()->pos;
  epm().PositionCharacters(0);
  epm().PositionCharacters(0x721);
  const xVec3 still = trainer->GetFrameMat()->pos;
  // An exact comparison is right here, because a trainer that is not placed keeps its frame
  // untouched.
  EXPECT_TRUE(still.x == start.x && still.y == start.y && still.z == start.z) << "no marker: the trainer stays";
  epm().PositionCharacters(0x720);
  const xMat4x3& m = *trainer->GetFrameMat();
  EXPECT_NEAR(m.pos.x, 1.0f, 1e-5f);
  EXPECT_NEAR(m.pos.y, 2.0f, 1e-5f);
  EXPECT_NEAR(m.pos.z, 3.0f, 1e-5f);
  // The yaw is the angle of the forward axis in the x-z plane, with zero facing along z, hence x
  // before z in atan2.
  EXPECT_NEAR(std::atan2(m.at.x, m.at.z), 0.5f, 1e-5f) << "facing the marker's yaw";
  EXPECT_NEAR(m.at.y, 0.0f, 1e-5f);
  EXPECT_EQ(trainer->headTracker.GetState(), zBoneTracker::TRACKING_OFF);
}

TEST_F(FlowTest, TheBalanceBoardSyncRemovesTheTrainerPlaysItsMovieAndGoesOn) {
  zNPCGeneric* trainer = StudioWithTrainer(0x900);
  ASSERT_NE(trainer, nullptr);
  StartExercising({{"", 0}});
  // The flow finds the sync movie's player by this name, so the object has to exist before the
  // state is entered.
  xBase* sync = Named("PSCREEN_WII_SYNC_BOARD_ref", 0x910);
  hooks.log.clear();
  // The trainer is already in the scene when the tap starts, so the one spawn it counts belongs to
  // the sync step.
  EventTap heard(trainer);
  epm().SetState(eES_SyncBalanceBoard);
  Update();
  ASSERT_EQ(epm().GetState(), eES_SyncBalanceBoard);
  EXPECT_EQ(epm().syncBoardPlayer, sync);
  EXPECT_EQ(heard.Count(eNPCEvent_Spawn), 1) << "removed, then spawned again by the input step's entry";
  EXPECT_TRUE(trainer->IsPresent());
  EXPECT_FLOAT_EQ(epm().genericTimer, 1.0f - 1.0f / 60.0f) << "the input step's second (no studio)";
  const auto plays = [&] { return std::count(hooks.log.begin(), hooks.log.end(), "movie play 0x910"); };
  // The entry frame has already taken 1/60 s off the second. These 58 bring it to 59/60, so the
  // movie must not have started; the next two frames cover the expiry and any rounding.
  Update(58);
  EXPECT_EQ(plays(), 0);
  Update(2);
  EXPECT_EQ(plays(), 1) << "played as the timer expired";
  EXPECT_EQ(epm().GetState(), eES_SyncBalanceBoard) << "while it plays";
  for (int i = 0; i < 10 && epm().GetState() == eES_SyncBalanceBoard; ++i) Update();
  EXPECT_EQ(epm().GetState(), eES_Exercising) << "no tutorial to show";
  EXPECT_EQ(plays(), 1);
}

TEST_F(FlowTest, TheResistanceWeightOverlayIsOnlyForExercisingAndReturns) {
  StartExercising({{"", 0}});
  epm().resistancePlayer = Probe(0x920);
  epm().exerciseState = eES_Input;
  epm().DisplayResistanceWeightScreen();
  EXPECT_EQ(epm().GetState(), eES_Input) << "refused outside exercising";
  // Both the current and the requested state are put back, so that no pending change is left to
  // disturb the overlay.
  epm().exerciseState = epm().nextExerciseState = eES_Exercising;
  hooks.log.clear();
  epm().DisplayResistanceWeightScreen();
  // The overlay state is entered within the call itself; no frame has passed yet.
  EXPECT_EQ(epm().GetState(), eES_ResistanceWeightPlay);
  for (int i = 0; i < 10 && epm().GetState() != eES_Exercising; ++i) Update();
  EXPECT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(hooks.log, (Strings{"movie play 0x920", "movie stop 0x920"}));
}

TEST_F(FlowTest, AFailedExerciseIsSkippedWhenItsTimerExpires) {
  StartExercising({{"", 0}, {"", 0}});
  // With the next entry prepared, the skip at the end leads to the clean-up and not to a wrap-up
  // that waits for loading.
  Update(ExerciseProgramManager::kNextExerciseDelay);  // the next entry is prepared
  epm().SetState(eES_ExerciseFail);
  Update();
  ASSERT_EQ(epm().GetState(), eES_ExerciseFail);
  // One and a half frames: after the first update about 0.008 s remain, and the second runs the
  // timer out.
  epm().genericTimer = 0.025f;
  Update();
  EXPECT_FALSE(epm().exerciseWasSkipped);
  Update();
  EXPECT_TRUE(epm().exerciseWasSkipped) << "the timer expired";
  EXPECT_EQ(epm().nextExerciseState, eES_SceneCleanUp);
  Update();
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp);
}

class FriendListFlow : public FlowTest, public ::testing::WithParamInterface<eSessionType> {};

TEST_P(FriendListFlow, OnlyCreatingAChallengeRefreshesTheFriendListAfterEachExercise) {
  // The session type is chosen before the session starts, so the whole run, first exercise
  // included, is played under it.
  epm().sessionType = GetParam();
  StartExercising({{"", 0}, {"", 0}});
  // The count of completed refreshes runs on across tests, so only the difference from this point
  // is compared.
  const int before = zFriendListRefreshesCompleted();
  for (int exercise = 0; exercise < 2; ++exercise) {
    // The first exercise is already under way and passes straight through; this wait is for the
    // second, which has to be set up after the first is done.
    for (int i = 0; i < 120 && epm().GetState() != eES_Exercising; ++i) Update();
    epm().ExerciseStart();
    epm().ExerciseDone(0, false, false);
    for (int i = 0; i < 120 && epm().GetState() == eES_Exercising; ++i) Update();
  }
  for (int i = 0; i < 120 && epm().GetState() != eES_Unknown; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Unknown);
  // Two exercises were finished, so creating a challenge gives two refreshes, one for each, and
  // the other session types give none.
  EXPECT_EQ(zFriendListRefreshesCompleted() - before, GetParam() == eSessionType_ChallengeCreate ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, FriendListFlow,
                         ::testing::Values(eSessionType_Custom, eSessionType_Premade, eSessionType_ChallengeCreate,
                                           eSessionType_ChallengeResponse));

}  // namespace
