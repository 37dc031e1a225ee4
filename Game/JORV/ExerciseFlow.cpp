// The workout's flow: choosing and starting a programme, chaining today's
// sessions into the custom session, portalling to the studio, setting up,
// starting, ending, skipping and retrying each exercise, finishing the
// session and the programme, and the queries of the menu and HUD movies,
// the trainer's trees and the gesture widgets.
#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xModel.h"
#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/UI/zHudBase.h"
#include "Game/Camera/zCam.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zMovieAsset.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunProgress.h"
#include "Platform/OS/RunOutcome.h"

#include <cmath>
#include <cstdio>

namespace {

// These two events go to scene objects through zEntEvent; the kHud ids below go to the HUD
// instead, through HudEvent or HudEventWith.
constexpr u32 kEventMovieUnlock = 0xD8DEAA7F;
constexpr u32 kEventMusicStop = 0x48B5A5BE;

constexpr u32 kHudClearProgressTimer = 0x4150D6DD;
constexpr u32 kHudStartProgressTimer = 0x4528F58E;
constexpr u32 kHudShowGestureCounter = 0xFA714DDC;
constexpr u32 kHudShowRepsCounter = 0x72B8074C;
constexpr u32 kHudShowScoreCounter = 0xA3CBBE08;
constexpr u32 kHudShowStreaks = 0x42B1A2F4;
constexpr u32 kHudShowTimer = 0x946577EB;
constexpr u32 kHudShowExerciseTimer = 0x670A74CB;
constexpr u32 kHudShowOpponentScore = 0x0B33B89F;
constexpr u32 kHudRepCounterUID = 0x07CC1D6D;
constexpr u32 kHudJumpProgress = 0x4C74B349;
constexpr u32 kHudRepGoal = 0x102224D0;
constexpr u32 kHudHideTimer = 0x1BE2DCD2;
constexpr u32 kHudHideConditions = 0xFC72EB7B;
constexpr u32 kHudHideTutorialPrevBest = 0x2A3EF3C8;
constexpr u32 kHudHideWiiBalanceBoard = 0x8B163742;
// What the set-up hides, in order.
constexpr u32 kSetupHides[] = {0xCCB86C1B, kHudHideTimer, 0x9A0F26F7, 0x4F9970E6, 0xAB702D12, kHudHideConditions,
                               0x87175B3B, 0xB7A5606A, kHudHideTutorialPrevBest, 0x08A4E3C9, 0xB1FF53F5,
                               0x752617A7, kHudHideWiiBalanceBoard};
// The timer segments whose exercises show "Timer".
constexpr u32 kTimerSegments[] = {1, 5, 8, 11, 14};

// A further session joins the custom session only while the sum of exercises stays below this, so
// joining ends at 23 at most. The first session is not tested against it.
constexpr int kChunkLimit = 24;
// SelectProgram turns any requested length into one of these two, and SessionFinish picks the
// completion award by them.
constexpr int kProgramWeeksShort = 5;
constexpr int kProgramWeeksLong = 10;
constexpr const char* kMenuScene = "/JORV/Global_Scenes/MNUS";

bool HudExists() { return Hud::Get() != nullptr; }
void HudEvent(u32 event) { zProgram().HudEvent(event); }

// Without a current scene this is false, so a caller that negates it, such as NeedComboHud, gets
// true.
bool SceneIs(char a, char b, char c, char d) {
  return globals.sceneCur && globals.sceneCur->sceneID == xUtil_MakeTag(a, b, c, d);
}

// An object the scene does not hold is passed over silently, so optional movies and groups need no
// check at the call.
void SendByName(const char* name, u32 event) {
  if (xBase* o = zSceneFindObject(name)) zEntEvent(o, event);
}

// The counter's "Set Count" -1 and "Increment" -1: the count goes to 0 and
// its change links fire.
void ZeroRepCounter(xCounter* counter) {
  if (!counter) return;
  Vuva::EventAny set(16);
  set.SetS16(0, -1);
  zEntEvent(counter, eEvent_SetCount, &set);
  Vuva::EventAny inc(2);
  inc.SetS16(0, -1);
  zEntEvent(counter, eEvent_Increment, &inc);
}

// The exercises a session lists: its saved list, else its asset's.
int SessionExerciseCount(const zExerciseSession* s) {
  // A saved list wins even when it holds no exercises; the asset's count is read only when there
  // is no saved list.
  if (const zSavedExerciseData* saved = s->persistentData[0].savedExercises) return saved->mNumExercises;
  return static_cast<int>(s->asset->Exercises.count);
}

// CurrentPart2 and CurrentPart2Asset need this test, since the variant comes from session data and
// indexes arrays of kVariants entries.
bool InSlots(int v) { return v >= 0 && v < zExercise::kVariants; }

// A result entry: negative means the current one; -1 outside the arrays.
int ResultIndex(int i, u32 current) {
  // With the current entry at 3, -1 gives 3 and 5 gives 5; an index of kMaxExercises or more gives
  // -1, which callers must test before they index a result array.
  const int k = i < 0 ? static_cast<int>(current) : i;
  return k >= 0 && static_cast<u32>(k) < zMyCustomSession::kMaxExercises ? k : -1;
}

}  // namespace

// --- Starting a workout -----------------------------------------------------------------------------------

void ExerciseProgramManager::ProgramStart(u64 program) {
  // The id is kept even when the scene has no such object; currentProgram is then null and the
  // programme hooks are not called.
  previousProgramID = 0;
  currentProgramID = program;
  currentProgram = program ? zSceneFindObject(program) : nullptr;
  zWorkoutHooks& w = zWorkout();
  if (currentProgram) {
    w.ProgramSetup(currentProgram);
    w.ProgramStart(currentProgram);
  }
  // The master group holds groups of exercises. Every exercise found in them loses its
  // alternativeInProgram mark, so the new programme does not inherit choices from the last one.
  // Items of another type are skipped.
  if (auto* master = dynamic_cast<xGroup*>(zSceneFindObject("Alternative_Master_Group_reference"))) {
    for (u32 g = 0; g < master->GetNumItems(); ++g) {
      auto* group = dynamic_cast<xGroup*>(master->GetItem(g));
      if (!group) continue;
      for (u32 k = 0; k < group->GetNumItems(); ++k)
        if (auto* e = dynamic_cast<zExercise*>(group->GetItem(k))) e->alternativeInProgram = 0;
    }
  }
  w.AwardAccomplishmentEvent(0);
  auto* started = dynamic_cast<zExerciseProgram*>(currentProgram);
  const char* name = started ? started->GetDisplayName() : nullptr;
  // The name can be null when the object is no zExerciseProgram, and printf's %s needs a real
  // string.
  OSReport("Workout: programme \"%s\" (%#llx) started\n", name ? name : "", static_cast<unsigned long long>(program));
}

// Picks the next programme of this focus and length in rotation: counts the matches, takes the one
// at the stored position and moves the position on. With three matches and position 2 the third is
// chosen and the position returns to 0. Returns 0 when nothing matches.
u64 ExerciseProgramManager::SelectProgram(int length, int focus) {
  // The focus is also the row of programPos, so it must be within 0 to 2 before that array is
  // read.
  if (focus < 0 || focus > 2) {
    OSReport("SelectProgram: focus %d names no programme row; none chosen\n", focus);
    return 0;
  }
  // Only two lengths exist: 5 or less asks for five weeks, 6 or more for ten.
  const int weeks = length > kProgramWeeksShort ? kProgramWeeksLong : kProgramWeeksShort;
  zWorkoutHooks& w = zWorkout();
  auto matches = [&](xBase* p) { return p && w.ProgramType(p) == focus && w.ProgramLength(p) == weeks; };
  int count = 0;
  for (int i = 0; i < w.ProgramCount(); ++i) count += matches(w.ProgramAt(i)) ? 1 : 0;
  if (count == 0) return 0;
  // A reference, so the update below is stored. Column 0 belongs to the ten-week programmes and
  // column 1 to the five-week ones.
  int& slot = programPos[focus][weeks == kProgramWeeksLong ? 0 : 1];
  // The stored position may not fit the present number of matches. Position 4 with three matches
  // falls back to the first and leaves 1 for the next call.
  const int position = slot >= 0 && slot < count ? slot : 0;
  xBase* chosen = nullptr;
  // The second pass counts matches only: seen rises just when matches(p) holds, because && stops
  // before it otherwise.
  for (int i = 0, seen = 0; i < w.ProgramCount() && !chosen; ++i)
    if (xBase* p = w.ProgramAt(i); matches(p) && seen++ == position) chosen = p;
  slot = (position + 1) % count;
  return chosen ? chosen->id : 0;
}

// The id of session i of the programme's current day, counted from 0. The result 0 means there is
// none, and it ends the loops in SetupForPortal and ForLaterProgramExercises.
u64 ExerciseProgramManager::NextSessionID(int i) const {
  if (!currentProgram || i < 0) return 0;
  zWorkoutHooks& w = zWorkout();
  const int day = w.ProgramCurrDayIndex(currentProgram);
  if (day == -1 || w.ProgramDaySessionCount(currentProgram, day) <= i) return 0;
  return w.ProgramDaySession(currentProgram, day, i);
}

// Joins consecutive sessions of today into one custom session, starting at sessionInDay, so that
// they play without a portal between them. A missing session, another studio or too many exercises
// ends the joining.
void ExerciseProgramManager::SetupForPortal(u32 intensity, int sessionInDay) {
  zMyCustomSession& cs = customSession;
  zExerciseSession* previous = nullptr;
  for (int i = sessionInDay;; ++i) {
    const u64 id = NextSessionID(i);
    auto* session = id ? dynamic_cast<zExerciseSession*>(zSceneFindObject(id)) : nullptr;
    if (!session) break;
    if (previous) {
      if (session->GetStudio() != previous->GetStudio()) break;
      // Only what has been added since the low watermark counts. With 10 exercises there, a
      // session of 13 joins (23), while one of 14 reaches 24 and waits for the next portal.
      const int chunk = static_cast<int>(cs.totalExerciseIDs - cs.subsessionLowWatermark);
      if (chunk + SessionExerciseCount(session) >= kChunkLimit) break;
    } else {
      // Only the first session prepares the custom session; those that join it just add their
      // exercises.
      session->PremadeSessionPrepare(i);
    }
    session->PremadeSessionAddExercises(intensity, true);
    // Left at the last session joined, so SessionFinish reaches the first one not yet played by
    // adding one.
    programSessionToday = i;
    previous = session;
  }
  // The portal is prepared once, after the last session has joined, and from that session; with no
  // session found it is left out.
  if (previous) previous->PremadeSessionPrepareForPortal();
  userIntensity = static_cast<int>(intensity);
  ReportSessionBuilt();
}

void ExerciseProgramManager::ReportSessionBuilt() const {
  const zMyCustomSession& cs = customSession;
  OSReport("Workout: session of %u exercises built for the studio \"%s\"\n", cs.totalExerciseIDs - cs.subsessionLowWatermark,
           cs.portalName);
  // Until it finishes, a run that ends has not done the workout.
  char why[400];
  std::snprintf(why, sizeof why, "the workout session built for the studio \"%s\" never finished", cs.portalName);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitSessionUnfinished, why);
}

// Resets the counters for a session or a further part of one. With continueSession the session
// time and the balanceBoardSkip choice carry on; the rest starts again.
void ExerciseProgramManager::SessionStart(bool continueSession) {
  if (sessionType == eSessionType_RecommendedProgram) {
    if (zWorkout().PresetTrainer() == 1) {
      // A movie that the player has unlocked (in this run or in the save it
      // loaded) keeps its flag and is not told again.
      xBase* movie = zSceneFindObject("Movie_v850_ref");
      // An object that is not a zMovieAsset gives null here and still receives the event; only an
      // asset already marked unlocked is left alone.
      const auto* asset = dynamic_cast<const zMovieAsset*>(movie);
      if (movie && !(asset && asset->isUnlocked)) zEntEvent(movie, kEventMovieUnlock);
    }
  } else if (sessionType == eSessionType_Premade && SceneIs('A', 'T', 'Q', 'L')) {
    SendByName("Movie_v612_ref", kEventMovieUnlock);
  }
  // Entries below the low watermark belong to parts already played, so play starts at the
  // watermark and not at 0.
  currentExerciseInSession = customSession.subsessionLowWatermark;
  lastPeripheralTutorialDisplayed = 0;
  exerciseHasStarted = exerciseHasEnded = exerciseWasRestarted = false;
  exerciseRepCount = exerciseScore = P2ExerciseRepCount = 0;
  if (!continueSession) {
    balanceBoardSkip = false;
    timeInSession = 0.0f;
  }
  timeInExercise = timeInExerciseAndPush = fractionalExerciseTime = fractionalCalories = totalCalories = 0.0f;
  hasIncrementedSessionCount = false;
  ReadSessionTotals();
}

// Hands the HUD one timer entry for each exercise of this part. The clear event must come before
// the entries and the start event after them.
void ExerciseProgramManager::SetupHUD() {
  HudEvent(kHudClearProgressTimer);
  for (u32 i = customSession.subsessionLowWatermark; i < customSession.totalExerciseIDs; ++i) {
    const zExercise* e = customSession.ExerciseAt(static_cast<int>(i));
    if (!e) continue;
    zWorkout().HudAddExercise(GetTimeLimit(e, static_cast<int>(customSession.exerciseIDs[i].variant)),
                              e->asset->Goal == Vuva::eGoalType_Speed, 0.0f);
  }
  HudEvent(kHudStartProgressTimer);
}

// Only notes the destination in the scene. SessionFinish calls SetupForPortal first, so that the
// next session is built before its portal name is read.
void ExerciseProgramManager::PortalToNextSession() {
  if (globals.sceneCur) globals.sceneCur->pendingPortal.Set(customSession.portalName);
}

// --- Playing ----------------------------------------------------------------------------------------------

void ExerciseProgramManager::ExerciseSetup() {
  // CmdUpdate returns at once on a null list, so commands left over from the last exercise cannot
  // run in this one.
  cmdsList = nullptr;
  cmdIdx = 0;
  cmdRemainingTime = 0.0f;
  exerciseWasSkipped = exerciseWasFailed = false;
  // This must come before the CurrentPart2 and CurrentPart2Asset calls below, which look up the
  // variant in currentExercise.
  currentExercise = customSession.ExerciseAt(static_cast<int>(currentExerciseInSession));
  screenFadeDown = zSceneFindObject("Exercise_Fade_Down_reference");
  screenFadeUp = zSceneFindObject("Exercise_Fade_Up_reference");
  currentIntensity = 0;
  if (currentExerciseInSession < customSession.totalExerciseIDs) {
    // The session stores the intensity from 1, while currentIntensity counts from 0: 3 becomes 2.
    // A stored 0 wraps to a huge unsigned value and 4 gives 3; both fail the test and become 0.
    const u32 i = customSession.exerciseIDs[currentExerciseInSession].intensity - 1;
    currentIntensity = i <= 2 ? i : 0;
  }
  currentMusicTrackID = 0;
  timeInExercise = timeInExerciseAndPush = fractionalExerciseTime = fractionalCalories = totalCalories = 0.0f;
  // The last exercise's repetitions and score go too: an exercise skipped
  // before its start would otherwise write them a second time.
  exerciseRepCount = exerciseScore = P2ExerciseRepCount = 0;
  zExercise2* part2 = CurrentPart2();
  const Vuva::zExercise2Asset* a2 = CurrentPart2Asset();
  if (part2) {
    // The search comes before GetOurTrainer is asked below.
    part2->FindTrainer();
    ZeroRepCounter(part2->repCounter);
    // True for the first exercise of this part only, so the report appears once and not at each
    // exercise.
    if (xBase* trainer = zExercise2::GetOurTrainer(); trainer && currentExerciseInSession == customSession.subsessionLowWatermark) {
      const char* studio = globals.sceneCur ? xUtil_idtag2string(globals.sceneCur->sceneID, 0) : "";
      OSReport("Workout: the trainer (%016llx) leads the session in the studio '%s'\n",
               static_cast<unsigned long long>(trainer->id), studio);
      if (globals.sceneCur && GetScenePlayerCount(globals.sceneCur->sceneID) == 0)
        OSReport("Workout: the studio '%s' has no player to count the movements: the settings file maps no player pack "
                 "to it (\"ScenePlayerMapping\")\n",
                 studio);
      char why[64];
      std::snprintf(why, sizeof why, "the workout session in the studio '%s' never finished", studio);
      // The same outcome code as in ReportSessionBuilt, so the single Clear in SessionFinish
      // covers both.
      Platform::RunOutcome::Fail(Platform::RunOutcome::kExitSessionUnfinished, why);
    }
  }
  if (HudExists()) {
    // The counter's 64-bit id travels in a signed parameter; the casts keep its bits.
    if (a2) zWorkout().HudEventWith(kHudRepCounterUID, static_cast<s64>(static_cast<u64>(a2->RepCounter)), 0);
    zWorkout().HudEventWith(kHudJumpProgress, currentExerciseInSession, 0);
    for (u32 e : kSetupHides) HudEvent(e);
    zWorkout().HudDisableWiiBalanceBoard();
  }
  readySteadyGoMovie = zSceneFindObject("ReadySteadyGo_Reference");
  lightingFadeObject = zSceneFindObject("Exercise_Lighting_Fade_Obj_Ref");
  // An overlay set id of 0 means the exercise has none, and then the dumbbell parts are left as
  // they are too.
  if (part2 && a2 && a2->TrainerOverlayAnimSetID != 0) {
    if (xBase* trainer = GetOurTrainer()) {
      // Two 64-bit ids, at offsets 0 and 8, fill the 16 bytes.
      Vuva::EventAny p(16);
      p.SetU64(0, a2->TrainerOverlayAnimSetID);
      p.SetU64(8, a2->TrainerOverlaySubAnimSetID);
      zEntEvent(trainer, 0xA07DB32C, &p);
    }
    xBase* player = zProgram().Player0();
    // The flag is 0 when the asset uses the dumbbell and 1 when it does not; each hand has its own
    // model part.
    zProgramShowHidePart(player, a2->UseRightDumbbell ? 0 : 1, 36);
    zProgramShowHidePart(player, a2->UseLeftDumbbell ? 0 : 1, 37);
  }
}

// Begins the timed part of the exercise: clears the clocks, tells the dispatchers, starts music
// and the opening movie, places the lighting fade and switches the HUD to this exercise's
// counters.
void ExerciseProgramManager::ExerciseStart() {
  // Runs once per exercise: a second call finds exerciseHasStarted set. The flag is set before the
  // dispatchers are told, so a call made from one of them returns here too.
  if (exerciseState != eES_Exercising || exerciseHasStarted) return;
  timeInExercise = timeInExerciseAndPush = fractionalExerciseTime = totalCalories = 0.0f;
  exerciseHasStarted = true;
  zExerciseStartNotifyDispatchers();
  RunMusicSelectionScript();
  PlayScaleformMovie(readySteadyGoMovie);
  genericTimer = 0.1f;
  zExercise* e = currentExercise;
  if (e) {
    auto* fade = dynamic_cast<xEnt*>(lightingFadeObject);
    xBase* trainer = GetOurTrainer();
    auto* trainerEnt = dynamic_cast<xEnt*>(trainer);
    if (CurrentPart2() && fade && fade->jqModel.data) {
      xMat4x3* m = fade->GetMat();
      const zCam* cam = zViewportGetCamera(0);
      // Builds an upright frame from the camera's side axis. Crossing with the vertical axis drops
      // the height part, so the object stays level however the camera is tilted.
      xVec3 row = cam ? cam->mat.left : xVec3{1.0f, 0.0f, 0.0f};
      xVec3 right = row.cross_ypos();
      const float len = right.length();
      // The length is 0 when the camera's side axis points straight up or down; the fixed axis
      // then avoids a division by zero.
      right = len > 0.0f ? right / len : xVec3{1.0f, 0.0f, 0.0f};
      m->left = right;
      m->up = {0.0f, 1.0f, 0.0f};
      m->at = right.cross_ypos();
      // Just above the trainer's position; without a trainer entity the object keeps the position
      // it had.
      if (trainerEnt) m->pos = trainerEnt->GetPosition() + xVec3{0.0f, 0.01f, 0.0f};
      xEntShow(fade);
      // Shown but fully transparent at first, since its alpha multiplier starts at 0.
      fade->jqModel.data->SetColorMulAlpha(0.0f);
    }
    e->hasPlayedRepSuccessEffect = false;
  }
  if (HudExists()) {
    // The argument -1 asks for the current variant. Without an exercise the goal sent is -1.
    zWorkout().HudEventWith(kHudRepGoal, static_cast<s16>(e ? GetTargetReps(-1) : -1), 0);
    // Warm-ups and tutorials get no repetition, score or streak display. A missing exercise is
    // treated as an ordinary one.
    if (!e || (!e->IsWarmupGoal() && !e->IsTutorialGoal())) {
      HudEvent(kHudShowRepsCounter);
      HudEvent(kHudShowScoreCounter);
      HudEvent(kHudShowStreaks);
      HudEvent(kHudHideTimer);
      if (sessionType == eSessionType_ChallengeResponse) HudEvent(kHudShowOpponentScore);
      if (NeedComboHud()) HudEvent(kHudShowGestureCounter);
    }
    zWorkout().HudUpdateTimer(timeInSession, timeInExercise, GetTimeLimit(-1), GetTimeSegment());
    HudEvent(kHudHideTutorialPrevBest);
  }
  // ExerciseSetup has zeroed this counter already; doing it again drops anything counted between
  // set-up and start.
  if (zExercise2* part2 = CurrentPart2(); e && part2) ZeroRepCounter(part2->repCounter);
  Platform::RunProgress::Note();
  // Entries count from 0, so the report adds one: entry 0 of 8 reads "1 of 8".
  OSReport("Workout: exercise %u of %u \"%s\" started: %d repetitions in %.1f s\n", currentExerciseInSession + 1,
           customSession.totalExerciseIDs, GetExerciseName(), GetTargetReps(-1), static_cast<double>(GetTimeLimit(-1)));
}

// Adds one repetition for a player through the counter's multiplayer event, which takes the player
// from 1: player 0 is sent as 1. An exercise without a counter ignores the call.
void ExerciseProgramManager::IncrementRepCounter(int player) {
  zExercise2* part2 = CurrentPart2();
  if (!part2 || !part2->repCounter) return;
  Vuva::EventAny p(4);
  p.SetS16(0, static_cast<s16>(player + 1));
  p.SetS16(2, 1);
  zEntEvent(part2->repCounter, eEvent_IncrementMP, &p);
}

// Shows the repetition counter when the first gesture element appears. shownRepCounter holds back
// later calls, and it is set only once there is both an exercise and a HUD.
void ExerciseProgramManager::GestureHudElementShown() {
  if (shownRepCounter || !currentExercise || !HudExists()) return;
  shownRepCounter = true;
  if (NeedComboHud()) HudEvent(kHudShowGestureCounter);
  HudEvent(kHudShowRepsCounter);
}

void ExerciseProgramManager::ShowExerciseTimerHUD() {
  if (!HudExists()) return;
  HudEvent(kHudHideConditions);
  // This is the session's own entry number, not currentExerciseInSession, and it is signed, so
  // both ends are checked before it indexes the list.
  const int entry = customSession.currExercise;
  if (entry >= 0 && static_cast<u32>(entry) < customSession.totalExerciseIDs) {
    const u32 segment = customSession.exerciseIDs[entry].hudTimerSegmentID;
    for (u32 s : kTimerSegments)
      if (segment == s) HudEvent(kHudShowTimer);
  }
  // Tutorials do not get the exercise timer, though the figures below are still sent.
  if (!IsTutorialGoal()) HudEvent(kHudShowExerciseTimer);
  zWorkout().HudUpdateTimer(timeInSession, timeInExercise, GetTimeLimit(-1), GetTimeSegment());
  zWorkout().HudHideExerciseTimerText();
}

// Ends the running exercise: stops its gesture pieces, tells the dispatchers, writes the results
// and leaves the summary and failure choices for the state machine.
void ExerciseProgramManager::ExerciseDone(int, bool skipSummary, bool shouldForceFailure) {
  // An exercise can end only after it has started and only once, so its results are not written
  // twice from here.
  if (exerciseState != eES_Exercising || !exerciseHasStarted || exerciseHasEnded) return;
  // A warm-up is credited with one repetition's calories at its end, before the results are
  // written below.
  if (currentExercise && currentExercise->IsWarmupGoal()) {
    fractionalCalories += caloriesPerRep;
    totalCalories += caloriesPerRep;
  }
  skipSummaryScreen = skipSummary;
  // SkipCurrentExercise and PlayerQuit read this flag to know that the results have been written.
  exerciseHasEnded = true;
  zGesturePiece::DeactivateGesturePieces();
  zExerciseEndNotifyDispatchers();
  WriteDataToDatabase();
  HudEvent(kHudHideWiiBalanceBoard);
  zWorkout().HudDisableWiiBalanceBoard();
  forceFailure = shouldForceFailure;
  genericTimer = 0.1f;
}

// Has an effect only in the failure state; in any other state the call is ignored.
void ExerciseProgramManager::WorkoutDone() {
  if (exerciseState == eES_ExerciseFail) SetState(eES_SceneCleanUp);
}

// Relies on the order of the state enum: every state from eES_Exercising to eES_ExerciseFail
// counts, so a state inserted between them becomes skippable. The session can still refuse.
bool ExerciseProgramManager::CanSkip() const {
  return exerciseState >= eES_Exercising && exerciseState <= eES_ExerciseFail && customSession.CanSkip();
}

// The frames the next exercise waits before its load count as loading too, although the session's
// loader is not busy yet.
bool ExerciseProgramManager::IsExerciseLoading() const {
  return nextExerciseDelay > 0 || customSession.IsExerciseLoading();
}

// Abandons the current exercise: completes the fade, saves what was done and moves to the wrap-up
// or the clean-up. Returns false, with nothing changed, when skipping is not allowed.
bool ExerciseProgramManager::SkipCurrentExercise() {
  if (!CanSkip()) return false;
  CompleteFadeDownNow();
  exerciseWasSkipped = true;
  exerciseWasRestarted = false;
  // ExerciseDone writes the results itself, so an exercise that has ended must not write them
  // again here.
  if (!exerciseHasEnded) WriteDataToDatabase();
  // While the next exercise still waits its frames to load, the wrap-up
  // (which waits for the load) takes the skip: the clean-up would move on
  // with the loader one exercise behind.
  const bool loadPending = nextExerciseDelay > 0;
  // The wrap-up is chosen when the next exercise needs it for loading. If it is already running or
  // already next, the skip goes on to the clean-up instead of starting it again.
  if ((ShouldStreamLoadDuringWrapUp() || loadPending) && exerciseState != eES_WrapUp &&
      nextExerciseState != eES_WrapUp)
    SetState(eES_WrapUp);
  else
    SetState(eES_SceneCleanUp);
  return true;
}

// Can be called from any thread: the retry changes session and state, so a call from outside the
// main thread only leaves a request in retryQueued.
void ExerciseProgramManager::RetryCurrentExercise() {
  const std::thread::id main = mainThread.load();
  // A default thread id means that no main thread has been recorded yet; the retry then runs
  // directly.
  if (main != std::thread::id() && main != std::this_thread::get_id()) {
    retryQueued = true;
    return;
  }
  DoRetry();
}

// The entry number stays as it is, so the set-up state takes the same exercise again. The session
// and the behaviour trees are reset before the state changes.
void ExerciseProgramManager::DoRetry() {
  exerciseWasRestarted = true;
  customSession.RetryExercise(static_cast<int>(currentExerciseInSession));
  if (CurrentPart2()) zExercise2::ResetBehaviorTrees(true, true);
  SetState(eES_Setup);
}

// Counts a session the player leaves early, once and only if calories were burned. After
// SessionFinish the flag is set and nothing is counted again.
void ExerciseProgramManager::PlayerQuit() {
  if (hasIncrementedSessionCount || totalCalories <= 0.0f) return;
  CountSession();
  hasIncrementedSessionCount = true;
  // An exercise that has ended has written its totals already.
  if (!exerciseHasEnded) WriteDataToDatabase();
}

// Moves on to the next entry and finishes the session after the last. Skipping a warm-up passes
// over the warm-ups directly behind it as well.
void ExerciseProgramManager::ExerciseFinish() {
  const bool skipped = exerciseWasSkipped;
  const bool skippedWarmup = skipped && currentExercise && currentExercise->IsWarmupGoal();
  if (skipped) SendByName("Movie_v608_ref", kEventMovieUnlock);
  ++currentExerciseInSession;
  if (skippedWarmup) {
    // With warm-ups at entries 0, 1 and 2, skipping entry 0 continues at entry 3. A missing
    // exercise also stops the search.
    while (currentExerciseInSession < customSession.totalExerciseIDs) {
      zExercise* e = customSession.ExerciseAt(static_cast<int>(currentExerciseInSession));
      if (!e || !e->IsWarmupGoal()) break;
      ++currentExerciseInSession;
      // The session's own entry number follows for the additional warm-ups only; the step past the
      // skipped one is not made here.
      ++customSession.currExercise;
    }
  }
  if (currentExerciseInSession >= customSession.totalExerciseIDs) SessionFinish();
}

// Closes the part just played. If today's programme has another session, that one is built and
// entered at once; otherwise the programme is updated, the summary shown, the session counted and
// a save requested.
void ExerciseProgramManager::SessionFinish() {
  OSReport("Workout: session finished: %u exercises, %u points, %.1f s in the session\n", customSession.totalExerciseIDs,
           customSession.GetSessionScore(), static_cast<double>(timeInSession));
  // The session has finished, so its "unfinished" outcome is withdrawn; the "not saved" one below
  // takes its place.
  Platform::RunOutcome::Clear(Platform::RunOutcome::kExitSessionUnfinished);
  // Its results are the player's once a save holds them: a run that ends
  // before has lost the workout, and says so.
  char session[96], why[160], saved[160];
  std::snprintf(session, sizeof session, "the finished workout session (%u exercises, %u points)",
                customSession.totalExerciseIDs, customSession.GetSessionScore());
  std::snprintf(why, sizeof why, "%s was not saved", session);
  std::snprintf(saved, sizeof saved, "%s was saved", session);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kSessionNotSaved, why, saved);
  zExerciseSessionEndNotifyDispatchers();
  SetState(eES_Unknown);
  zProgram().PadCheck(zProgram().PlayerPort(), true);
  if (customSession.sourceSession) ++customSession.sourceSession->persistentData[0].completionCount;
  zWorkoutHooks& w = zWorkout();
  if (sessionType == eSessionType_RecommendedProgram) {
    // SetupForPortal left this at the last session joined, so one more is the first that has not
    // been played.
    ++programSessionToday;
    if (NextSessionID(programSessionToday) != 0) {
      SetupForPortal(static_cast<u32>(userIntensity), programSessionToday);
      PortalToNextSession();
      g_qebhopForcePortal = true;
      // Returning here leaves the summary, the session count and the save request to the last part
      // of the day.
      return;
    }
    if (currentProgram) w.ProgramSessionFinish(currentProgram);
  }
  lastPeripheralTutorialDisplayed = 0;
  // Indexed by sessionType, so the order must match that enum. A null entry means there is no
  // summary.
  static const char* const kSummaryScreens[] = {nullptr, "workout_summary_ref", "workout_summary_ref",
                                                "workout_summary_ref", "mpChallengeFinished_ref",
                                                "mpChallengeFinished_ref"};
  const char* summary = sessionType < std::size(kSummaryScreens) ? kSummaryScreens[sessionType] : nullptr;
  // A type without a summary, or a scene that lacks the movie, leads to the menu scene instead.
  if (World::Entity* movie = summary ? zSceneFindEntity(summary) : nullptr) {
    // The HUD is shut down before the summary movie starts.
    w.HudShutdown();
    zProgram().MoviePlay(movie);
  } else if (globals.sceneCur) {
    globals.sceneCur->pendingPortal.Set(kMenuScene);
  }
  // Asked only after ProgramSessionFinish above, so that today's session is part of the answer.
  if (sessionType == eSessionType_RecommendedProgram && currentProgram && w.ProgramIsComplete(currentProgram)) {
    const int weeks = w.ProgramLength(currentProgram);
    // Event 0 is ProgramStart's; a completed five-week programme sends 1 and a ten-week one sends
    // 2.
    if (weeks == kProgramWeeksShort) w.AwardAccomplishmentEvent(1);
    if (weeks == kProgramWeeksLong) w.AwardAccomplishmentEvent(2);
    ProgramFinish(false);
  }
  CountSession();
  // Keeps PlayerQuit from counting the same session a second time.
  hasIncrementedSessionCount = true;
  ReportTodaysRow();
  SendByName("Music_Selection_TurnOffAll_Group_reference", kEventMusicStop);
  w.UpdateAccomplishments(true);
  // Requested last, after the counts, the programme and the accomplishments have been brought up
  // to date.
  globals.needAutoSave = true;
  globals.autoSaveRequestor = nullptr;
}

// With false the finished programme stays current and its id is also kept as the previous one;
// with true both ids, the programme object and the current exercise are forgotten.
void ExerciseProgramManager::ProgramFinish(bool clearPreviousProgram) {
  if (currentProgram) zWorkout().ProgramFinish(currentProgram);
  if (clearPreviousProgram) {
    previousProgramID = currentProgramID = 0;
    currentProgram = nullptr;
    currentExercise = nullptr;
    currentMusicTrackID = 0;
  } else {
    previousProgramID = currentProgramID;
  }
}

void ExerciseProgramManager::SessionCleanup() {
  customSession.Cleanup();
  // Otherwise IsExerciseLoading would go on reporting a load for a session that has been cleaned
  // up.
  nextExerciseDelay = 0;
}

// Says whether the next exercise should load during the wrap-up. That is so when the current or
// the next one is a true endurance exercise, leaving out warm-ups and cool-downs; after the last
// entry there is nothing to load.
bool ExerciseProgramManager::ShouldStreamLoadDuringWrapUp() const {
  if (exerciseState == eES_WrapUp) return true;
  if (!currentExercise || !CurrentPart2Asset()) return false;
  const u32 next = currentExerciseInSession + 1;
  if (next >= customSession.totalExerciseIDs) return false;
  auto endurance = [](const zExercise* e) { return e && e->IsEnduranceGoal() && !e->IsWarmupOrCooldownExercise(); };
  return endurance(currentExercise) || endurance(customSession.ExerciseAt(static_cast<int>(next)));
}

// --- Queries ------------------------------------------------------------------------------------------------

bool ExerciseProgramManager::IsFirstDayInProgram() const {
  return currentProgram && zWorkout().ProgramIsOnFirstDay(currentProgram);
}
bool ExerciseProgramManager::IsLastDayInProgram() const {
  return currentProgram && zWorkout().ProgramIsOnLastDay(currentProgram);
}
// -1 when no programme is running; the yes-or-no queries around it answer false in that case.
int ExerciseProgramManager::GetProgramDayNumber() const {
  return currentProgram ? zWorkout().ProgramDayNumberInWeek(currentProgram) : -1;
}
bool ExerciseProgramManager::HasMissedProgramInLastWeek() const {
  return currentProgram && zWorkout().ProgramHasMissedInLastWeek(currentProgram);
}

float ExerciseProgramManager::GetProgramPercent() const {
  if (!currentProgram) return 0.0f;
  const int days = zWorkout().ProgramCalendarItemCount(currentProgram);
  // A programme with an empty calendar gives 0 and avoids the division.
  if (days <= 0) return 0.0f;
  // The current day counts as reached: day 6 of 28 calendar items gives 7 / 28 * 100 = 25.
  return static_cast<float>(zWorkout().ProgramCurrDay(currentProgram) + 1) / static_cast<float>(days) * 100.0f;
}

namespace {

// The entry the current-variant queries read: one earlier in the clean-up,
// entry 0 past the end.
u32 CurrentEntry(const ExerciseProgramManager& m) {
  // ExerciseFinish raises the index but leaves currentExercise alone. In the clean-up, index 3
  // therefore reads entry 2, whose variant belongs to the exercise just played.
  u32 i = m.currentExerciseInSession;
  if (m.exerciseState == eES_SceneCleanUp && i > 0) --i;
  return i < m.customSession.totalExerciseIDs ? i : 0;
}

}  // namespace

int ExerciseProgramManager::GetCurrentVariantID() const {
  if (!currentExercise) return 0;
  return static_cast<int>(customSession.exerciseIDs[CurrentEntry(*this)].variant);
}

// Without a current exercise the entry number itself serves as the segment.
int ExerciseProgramManager::GetTimeSegment() const {
  if (!currentExercise) return static_cast<int>(currentExerciseInSession);
  return static_cast<int>(customSession.exerciseIDs[CurrentEntry(*this)].hudTimerSegmentID);
}

// Null when there is no exercise, when the variant is outside the slots or when the slot is empty,
// so callers must test it.
const Vuva::zExercise2Asset* ExerciseProgramManager::CurrentPart2Asset() const {
  const int v = GetCurrentVariantID();
  return currentExercise && InSlots(v) ? currentExercise->asset2[v] : nullptr;
}

zExercise2* ExerciseProgramManager::CurrentPart2() const {
  const int v = GetCurrentVariantID();
  return currentExercise && InSlots(v) ? currentExercise->exercise2[v] : nullptr;
}

xBase* ExerciseProgramManager::GetOurTrainer() const { return CurrentPart2() ? zExercise2::GetOurTrainer() : nullptr; }

// Gives an empty string in place of null, since ExerciseStart prints the result with %s.
const char* ExerciseProgramManager::GetExerciseName() const {
  const char* name = currentExercise ? currentExercise->asset->DisplayName.Get() : nullptr;
  return name ? name : "";
}

// The best is kept per intensity, so this reads the one for the intensity now being played.
int ExerciseProgramManager::GetBestReps(int player) const {
  return currentExercise ? static_cast<int>(currentExercise->GetMostRepsInThisExercise(
                               static_cast<int>(currentIntensity), static_cast<short>(player)))
                         : 0;
}

zGestureCombo* ExerciseProgramManager::GetComboWidget() const {
  return currentExercise ? currentExercise->GetComboWidget(GetCurrentVariantID()) : nullptr;
}

float ExerciseProgramManager::GetDisplayComboSize() const {
  const zGestureCombo* c = GetComboWidget();
  return c ? static_cast<float>(c->GetDisplayComboSize()) : 0.0f;
}

bool ExerciseProgramManager::GetAllGesturesAreFaithBased() const {
  const zGestureCombo* c = GetComboWidget();
  return c && c->GetAllGesturesAreFaithBased();
}

int ExerciseProgramManager::GetChainScore(int player) const {
  const zGestureCombo* c = GetComboWidget();
  return c ? static_cast<int>(c->GetScore(player)) : 0;
}

int ExerciseProgramManager::GetScorePercentage(int player) const {
  const zGestureCombo* c = GetComboWidget();
  // A combo without possible points gives 0 and avoids the division. The result is cut, not
  // rounded: 2 of 3 points gives 66.
  if (!c || c->GetMaxScorePossible() == 0) return 0;
  return static_cast<int>(static_cast<float>(GetChainScore(player)) / static_cast<float>(c->GetMaxScorePossible()) *
                          100.0f);
}

u32 ExerciseProgramManager::GetEndScore(int) const {
  const int k = ResultIndex(-1, currentExerciseInSession);
  return k < 0 ? 0 : customSession.scoreResults[k];
}

// A negative index reads the current entry; one outside the arrays gives 0.
int ExerciseProgramManager::GetEndCurrentReps(int i) const {
  const int k = ResultIndex(i, currentExerciseInSession);
  return k < 0 ? 0 : customSession.repResults[k];
}

float ExerciseProgramManager::GetEndCaloriesBurned(int i) const {
  const int k = ResultIndex(i, currentExerciseInSession);
  return k < 0 ? 0.0f : customSession.caloriesResults[k];
}

int ExerciseProgramManager::GetEndChainGrade(int i) const {
  const int k = ResultIndex(i, currentExerciseInSession);
  // Grade 4 stands both for a missing entry and for any stored value of 5 or more, so the result
  // does not exceed 4.
  const int grade = k < 0 ? 4 : customSession.gradeResults[k];
  return grade >= 5 ? 4 : grade;
}

// Without an exercise the limit is 60 seconds.
float ExerciseProgramManager::GetTimeLimit(const zExercise* e, int variant) { return e ? e->GetTimeLimit(variant) : 60.0f; }

// A negative variant means the current one, here and in the target queries below; they are called
// with -1 for that.
float ExerciseProgramManager::GetTimeLimit(int variant) const {
  return GetTimeLimit(currentExercise, variant < 0 ? GetCurrentVariantID() : variant);
}

int ExerciseProgramManager::GetTargetReps(const zExercise* e, int variant) { return e ? e->GetTargetReps(variant) : -1; }

int ExerciseProgramManager::GetTargetReps(int variant) const {
  return GetTargetReps(currentExercise, variant < 0 ? GetCurrentVariantID() : variant);
}

int ExerciseProgramManager::GetTargetPoints(int variant) const {
  if (!currentExercise) return 60;
  return currentExercise->GetTargetPoints(variant < 0 ? GetCurrentVariantID() : variant);
}

// GetCount takes the player from 0, unlike the event in IncrementRepCounter, which takes it from
// 1.
int ExerciseProgramManager::GetCurrentReps(int player) const {
  const zExercise2* part2 = CurrentPart2();
  return part2 && part2->repCounter ? part2->repCounter->GetCount(static_cast<short>(player)) : 0;
}

int ExerciseProgramManager::GetRepsRemainingToGoal(int player) const {
  const zExercise2* part2 = CurrentPart2();
  if (!part2 || !part2->repCounter) return 0;
  // Goes below zero past the goal: a target of 10 with 12 done gives -2.
  return GetTargetReps(-1) - GetCurrentReps(player);
}

// True when each exercise that counts reached the target of its own variant. The search starts at
// entry 0, so parts played earlier today are included; tutorials and missing exercises do not
// count, and an empty session passes.
bool ExerciseProgramManager::GetAllExercisesPassed(bool includeWarmups) const {
  for (u32 i = 0; i < customSession.totalExerciseIDs; ++i) {
    const zExercise* e = customSession.ExerciseAt(static_cast<int>(i));
    if (!e || e->IsTutorialGoal()) continue;
    if (!includeWarmups && e->IsWarmupOrCooldownExercise()) continue;
    if (customSession.repResults[i] < e->GetTargetReps(static_cast<int>(customSession.exerciseIDs[i].variant)))
      return false;
  }
  return true;
}

bool ExerciseProgramManager::IsTutorialGoal() const { return currentExercise && currentExercise->IsTutorialGoal(); }
bool ExerciseProgramManager::IsEnduranceGoal() const { return currentExercise && currentExercise->IsEnduranceGoal(); }
bool ExerciseProgramManager::IsWarmupGoal() const { return currentExercise && currentExercise->IsWarmupGoal(); }
bool ExerciseProgramManager::IsFitnessTest() const {
  return currentExercise && currentExercise->asset->Goal == Vuva::eGoalType_FitnessTest;
}
bool ExerciseProgramManager::IsStrengthExercise() const {
  return currentExercise && currentExercise->IsStrengthExercise();
}

// The current exercise must be a strength exercise itself, with none among the entries before it.
bool ExerciseProgramManager::IsFirstStrengthExercise() const {
  if (!IsStrengthExercise()) return false;
  for (u32 i = 0; i < currentExerciseInSession && i < customSession.totalExerciseIDs; ++i)
    if (const zExercise* e = customSession.ExerciseAt(static_cast<int>(i)); e && e->IsStrengthExercise()) return false;
  return true;
}

bool ExerciseProgramManager::IsLastStrengthExercise() const {
  if (!IsStrengthExercise()) return false;
  for (u32 i = currentExerciseInSession + 1; i < customSession.totalExerciseIDs; ++i)
    if (const zExercise* e = customSession.ExerciseAt(static_cast<int>(i)); e && e->IsStrengthExercise()) return false;
  return true;
}

bool ExerciseProgramManager::IsFirstTimeInExercise() const {
  if (!currentExercise) return false;
  // Relies on the order of the state enum. From the results until the clean-up the completion
  // count is expected to include this run, so a first time shows as 1 there and as 0 before.
  const bool afterResults = exerciseState >= eES_ExerciseDone_Transition && exerciseState <= eES_SceneCleanUp;
  return currentExercise->GetCompletionCount() == (afterResults ? 1 : 0);
}

// Decided by the session's first exercise alone: the three leg configurations need no nunchuck,
// any other does, and so does a session without a first exercise.
bool ExerciseProgramManager::NeedsNunchuck() const {
  const zExercise* first = customSession.ExerciseAt(0);
  if (!first) return true;
  const u32 c = first->asset->Input.Configuration;
  return c != Vuva::eControllerPeripheralConfig_RIGHT_LEG && c != Vuva::eControllerPeripheralConfig_LEFT_LEG &&
         c != Vuva::eControllerPeripheralConfig_EITHER_LEG;
}

namespace {

bool BothHands(const zExercise* e) {
  return e && e->asset->Input.Configuration == Vuva::eControllerPeripheralConfig_BOTH_HANDS;
}

// Each exercise of today's programme sessions after the given one.
template <class F>
void ForLaterProgramExercises(const ExerciseProgramManager& m, F f) {
  if (m.sessionType != eSessionType_RecommendedProgram) return;
  // Sessions up to programSessionToday are already in the custom session, so counting starts after
  // it and nothing is counted twice.
  for (int s = m.programSessionToday + 1;; ++s) {
    const u64 id = m.NextSessionID(s);
    const auto* session = id ? dynamic_cast<const zExerciseSession*>(zSceneFindObject(id)) : nullptr;
    if (!session) return;
    const zSavedExerciseData* saved = session->persistentData[0].savedExercises;
    const int n = SessionExerciseCount(session);
    // A saved list is also held to its fixed array size, whatever count it states; the asset's
    // list is bounded by its own count.
    for (int i = 0; i < n && (!saved || i < zSavedExerciseData::kMaxExercises); ++i) {
      const u64 uid = saved ? saved->mExerciseIDs[i] : static_cast<u64>(session->asset->Exercises.data.Get()[i].Exercise);
      // The callback gets null when the exercise is not in the scene, so it must test its
      // argument.
      f(dynamic_cast<const zExercise*>(zSceneFindObject(uid)));
    }
  }
}

}  // namespace

// Asks first whether two controllers are configured at all, then looks for a both-hands exercise
// in the custom session and in the rest of today's programme.
bool ExerciseProgramManager::NeedsTwoInputs() const {
  if (!zGestureRecognizer::GetInstance()->IsTwoControllersConfiguration()) return false;
  for (u32 i = 0; i < customSession.totalExerciseIDs; ++i)
    if (BothHands(customSession.ExerciseAt(static_cast<int>(i)))) return true;
  bool later = false;
  ForLaterProgramExercises(*this, [&](const zExercise* e) { later = later || BothHands(e); });
  return later;
}

// The total shown to the player: warm-ups are left out, later sessions of today are added, and an
// exercise that cannot be found still counts.
int ExerciseProgramManager::GetDisplayNumExercisesInSession() const {
  int n = 0;
  for (u32 i = 0; i < customSession.totalExerciseIDs; ++i) {
    const zExercise* e = customSession.ExerciseAt(static_cast<int>(i));
    if (!e || !e->IsWarmupGoal()) ++n;
  }
  ForLaterProgramExercises(*this, [&](const zExercise* e) {
    if (!e || !e->IsWarmupGoal()) ++n;
  });
  return n;
}

// The number of non-warm-up entries before the current one, so it starts at 0: with one warm-up
// and then two exercises, the last entry gives 1.
int ExerciseProgramManager::GetDisplayCurExerciseInSession() const {
  int n = 0;
  for (u32 i = 0; i < currentExerciseInSession && i < customSession.totalExerciseIDs; ++i) {
    const zExercise* e = customSession.ExerciseAt(static_cast<int>(i));
    if (!e || !e->IsWarmupGoal()) ++n;
  }
  return n;
}

// One scene goes without the combo display; with no scene loaded the answer is true.
bool ExerciseProgramManager::NeedComboHud() const { return !SceneIs('A', 'T', 'Z', 'B'); }
