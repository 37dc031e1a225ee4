// The exercise programme manager: the one object that runs a workout in a
// studio scene. It owns the custom session (the exercises being played and
// their streaming loader) and the controller-tutorial movie, and once per
// game frame advances the exercise state machine: set-up, the controller
// tutorial, exercising, results, wrap-up (while the next exercise's domain
// streams in) and clean-up, choosing the characters' behaviour trees on the
// way by blackboard writes (Game/JORV/zExercise.h).
//
//   GetEPM()->Setup();                 // once, while the game initialises
//   GetEPM()->SceneInit();             // every scene (a scene step)
//   GetEPM()->SetState(eES_Setup);     // a session starts
//   GetEPM()->Update(dt);              // every game frame of a scene
//   GetEPM()->TakeExitPorts();         // the scene's exit, before the players let go of their pads
//   GetEPM()->SceneExit();
//
// Requests made in a state's entry actions take effect in the same frame:
// Update loops StateChange while the new state asks for its successor.
// Main thread only (the disc-error thread's retry waits for the main thread).
#pragma once

#include "Game/JORV/zDynamicallyLoadedScaleformMovie.h"
#include "Game/JORV/zExerciseSession.h"

#include <atomic>
#include <thread>
#include <vector>

class xCounter;
class xSerial;
struct xBase;
namespace World {
class Entity;
}

enum eExerciseState : u32 {
  eES_Unknown = 0,
  eES_Setup = 1,
  eES_SetupPeripheral = 2,
  eES_Input = 3,
  eES_Exercising = 4,
  eES_ExerciseDone_Transition = 5,
  eES_ExerciseFail = 6,
  eES_WrapUp = 7,
  eES_SceneCleanUp = 8,
  eES_TutorialRevisitPlay = 9,
  eES_TutorialRevisitUpdate = 10,
  eES_ResistanceWeightPlay = 11,
  eES_ResistanceWeightUpdate = 12,
  eES_ExerciseMovie = 13,
  eES_SyncBalanceBoard = 14,
};

enum eSessionType : u32 {
  eSessionType_Unknown = 0,
  eSessionType_RecommendedProgram = 1,
  eSessionType_Custom = 2,
  eSessionType_Premade = 3,
  eSessionType_ChallengeCreate = 4,
  eSessionType_ChallengeResponse = 5,
  eSessionType_END = 6,
};

enum eMETsType : u32 {
  eMETs_CardioLight = 0,
  eMETs_CardioMed = 1,
  eMETs_CardioHard = 2,
  eMETs_StrengthLight = 3,
  eMETs_StrengthMed = 4,
  eMETs_StrengthHard = 5,
  eMETs_WarmupCooldown = 6,
};

enum ePlayerMaskPos : int {
  ePlayerMask_Hidden = -1,
  ePlayerMask_Corner = 0,
  ePlayerMask_LowerLarge = 1,
  ePlayerMask_UpperLarge = 2,
  ePlayerMask_Peripheral = 3,
  ePlayerMask_Count = 4,
};

class ExerciseProgramManager {
 public:
  static constexpr int kNextExerciseDelay = 240;    // frames, the next domain loads after the exercise starts
  static constexpr int kWrapUpExerciseDelay = 30;   // frames, the next domain streams during the wrap-up

  void Setup();
  void SceneInit();
  // The players let go of their pads early in the scene's exit, before the
  // manager's own exit: this takes the ports that exit checks (every
  // player's, and player 0's) while the players still hold them. SceneExit
  // uses them once; without them (the exit run by itself) it reads the
  // players' ports as they are.
  void TakeExitPorts();
  void SceneExit();
  void Save(xSerial* s, int program);
  void Load(xSerial* s, int program);
  // Reads the two programme uids Load would, applying nothing: false, with
  // the uid that names no programme of the disc in why (0 is none). Once a
  // pack of the disc did not load, or a programme record was refused, a uid
  // that names nothing loaded is not held against the save; a movie or a
  // sound project that did not load changes nothing.
  static bool LoadIntact(xSerial* s, char* why, int whyLen);
  void Update(float dt);

  void SetState(eExerciseState s);
  eExerciseState GetState() const { return exerciseState; }
  bool IsInExercise() const { return exerciseState == eES_Exercising && exerciseHasStarted; }
  void DisplayPeripheral();
  void DisplayResistanceWeightScreen();
  void HideTutorialIfIsShowing();
  void ShowTutorialIfWasShowing();
  void NewCamera(u64 camera43, u64 camera169, bool flag);
  void NewMusic(u64 track);
  static void PlayScaleformMovie(xBase* movie);
  static void StopScaleformMovie(xBase* movie);
  void PositionCharacters(u64 marker);
  void ShowHideTrainerParts(u32 action, s32 index);
  // --- Command lists (Game/JORV/ExerciseCommands.cpp): one list runs at a
  // time, one command per frame at most, each after its delay; a state
  // change waits while a list runs.
  // The current variant's ExerciseStartCommands (nothing without a part-two
  // asset).
  void RunExerciseStartCommandList();
  // Starts list (null or empty: nothing to run).
  void CmdReset(const Vuva::ExerciseCmdList* list);
  // Once per frame after the state changes: runs the due command.
  void CmdUpdate(float dt);
  void RunCommand(const Vuva::ExerciseCmd& cmd);
  void RunMusicSelectionScript();
  void SetPeripheralScreensAsset(const Vuva::zExercisePeripheralScreensAsset* asset) { peripheralScreens = asset; }
  void LoadPeripheralTutorial();
  bool ShouldShowPeripheralTutorial(u64 uid) const;
  bool NeedLoadingScreenDelay() const;
  // A studio scene whose loading screen is still up: the programme manager
  // stops it once the first exercise is set up.
  bool KeepsLoadingScreen() const { return NeedLoadingScreenDelay() && !loadingScreenStopped; }
  // A studio scene still setting itself up: its loading screen is up, or its
  // first exercise has not yet begun (the trainer spawned with its chosen
  // model and given its tree, as the tutorial's input or the exercise begins).
  bool StudioSettingUp() const { return NeedLoadingScreenDelay() && (!loadingScreenStopped || !firstExerciseBegun); }
  void StopLoadingScreen();
  void ShowPlayerMaskAt(const char* name);

  // --- Starting a workout (Game/JORV/ExerciseFlow.cpp).
  void SetSessionType(eSessionType type) { sessionType = type; }
  // Starts the programme of that uid (when the scene has it) and clears
  // every exercise's alternative.
  void ProgramStart(u64 program);
  // The uid of the next programme of that length and focus, rotating
  // through those that match; 0 when none does or focus is not 0 to 2.
  u64 SelectProgram(int length, int focus);
  // The uid of session i of today's programme day; 0 without one.
  u64 NextSessionID(int i) const;
  // Chains today's sessions from sessionInDay, in one studio and below 24
  // exercises, into the custom session.
  void SetupForPortal(u32 userIntensity, int sessionInDay);
  // The report lines of a workout: the session just built, an exercise's
  // results, the day's row of the player database.
  void ReportSessionBuilt() const;
  void ReportExerciseResults(int reps, bool passed) const;
  void ReportTodaysRow() const;
  void SessionStart(bool continueSession);
  void SessionContinue() { SessionStart(true); }
  void SetupHUD();
  void PortalToNextSession();

  // --- Playing.
  void ExerciseSetup();
  void ExerciseStart();
  void IncrementRepCounter(int player);
  void GestureHudElementShown();
  void ShowExerciseTimerHUD();
  void ExerciseDone(int player, bool skipSummaryScreen, bool shouldForceFailure);
  void SuccessContinue() { receivedSuccessContinueEvent = true; }
  void WorkoutDone();
  bool SkipCurrentExercise();
  // Off the main thread (the disc-error service) the retry is queued and
  // done by the next Update.
  void RetryCurrentExercise();
  void PlayerQuit();
  void ExerciseFinish();
  void SessionFinish();
  void ProgramFinish(bool clearPreviousProgram);
  void SessionCleanup();
  bool CanSkip() const;
  bool CanQuit() const { return !IsExerciseLoading(); }
  bool IsExerciseLoading() const;
  bool ShouldStreamLoadDuringWrapUp() const;
  void WriteDataToDatabase();
  void StoreAsyncChallengerScore(u32 score) { asyncChallengerScore = score; }
  void ClearLeaderboardID() { customSession.leaderboardID = 0; }

  // --- Queries ("current": the current exercise and variant).
  bool IsRecommendedProgram() const { return sessionType == eSessionType_RecommendedProgram; }
  bool IsProgramRunning() const { return currentProgramID != 0; }
  bool IsFirstDayInProgram() const;
  bool IsLastDayInProgram() const;
  int GetProgramDayNumber() const;
  bool HasMissedProgramInLastWeek() const;
  float GetProgramPercent() const;
  // Slot 0 only; null for another.
  xBase* GetProgram(int i) const { return i == 0 ? currentProgram : nullptr; }
  int GetCurrentVariantID() const;
  int GetTimeSegment() const;
  const char* GetExerciseName() const;
  int GetBestReps(int player) const;
  zGestureCombo* GetComboWidget() const;
  float GetDisplayComboSize() const;
  bool GetAllGesturesAreFaithBased() const;
  int GetChainScore(int player) const;
  int GetScorePercentage(int player) const;
  // Result entries: an index outside the 80 entries answers what a new
  // entry holds (0, grade 4); a negative one means the current entry.
  u32 GetEndScore(int) const;
  int GetEndCurrentReps(int i) const;
  float GetEndCaloriesBurned(int i) const;
  int GetEndChainGrade(int i) const;
  // The current exercise's goals for a variant (negative: the current one);
  // 60 seconds, 60 points and -1 repetitions without a current exercise.
  float GetTimeLimit(int variant) const;
  static float GetTimeLimit(const zExercise* e, int variant);
  int GetTargetPoints(int variant) const;
  int GetTargetReps(int variant) const;
  static int GetTargetReps(const zExercise* e, int variant);
  float GetTimeRemaining() const { return GetTimeLimit(-1) - timeInExercise; }
  int GetCurrentReps(int player) const;
  int GetRepsRemainingToGoal(int player) const;
  bool IsInBonus(int player) const { return GetRepsRemainingToGoal(player) <= 0; }
  bool GetAllExercisesPassed(bool includeWarmups) const;
  bool IsTutorialGoal() const;
  bool IsEnduranceGoal() const;
  bool IsWarmupGoal() const;
  bool IsFitnessTest() const;
  bool IsStrengthExercise() const;
  bool IsFirstStrengthExercise() const;
  bool IsLastStrengthExercise() const;
  bool IsFirstTimeInExercise() const;
  bool RequiresAnyController() const { return Configuration() != 0; }
  bool RequiresSecondController() const;
  bool RequiresNunchuck() const;
  bool NeedsNunchuck() const;
  bool NeedsTwoInputs() const;
  int GetDisplayNumExercisesInSession() const;
  int GetDisplayCurExerciseInSession() const;
  float GetCurrentExerciseWeight() const { return -1.0f; }
  int GetCurrentExerciseWeightLevel() const { return currentExercise ? currentExercise->currentWeightLevel : 0; }
  void SetCurrentExerciseWeight(int level) {
    if (currentExercise) currentExercise->SetWeight(level);
  }
  float GetCurrentChainRate(int) const { return 0.0f; }
  // The chain rate is not kept (every player's reads 0): a rate set by a
  // tree changes nothing.
  void SetCurrentChainRate(int, float) {}
  bool NeedComboHud() const;
  const Vuva::zExercise2Asset* CurrentPart2Asset() const;
  zExercise2* CurrentPart2() const;
  // The studio trainer when the current variant has a part-two object.
  xBase* GetOurTrainer() const;

  // --- Calories, grades and statistics (Game/JORV/ExerciseStats.cpp).
  static float GetMETsValue(u32 type);
  static float CalculateExerciseCalories(u32 type, float pounds, float seconds);
  // A goal of 0 repetitions burns 0 per repetition, with a report.
  static float CalculateCaloriesPerRep(u32 type, float pounds, float seconds, int goalReps);
  static float CalculateExerciseCalories(const zExercise* e);
  static float CalculateTotalSessionCalories(const zExerciseSession* s);
  int GetExerciseGrade() const;
  void AddExerciseStatsToDatabase(float secondsInSession, int database);
  // The sum of a 32-bit column over "WorkoutDataTable" (an empty table gets
  // its first row); 0, with a report, without the table or column.
  static int GetDataFromWorkoutTable(const char* column, int database);
  // The weight of the last "UserDataTable" row, or 180 pounds when it is
  // not above 0.00001.
  static float StoredBodyWeight();

  // The balance tracker of the current exercise.
  float GetBestBalancePercent() const;
  const float& GetWiiBalanceBoardWeightThreshold() const;
  void SetWiiBalanceBoardBalanceThreshold(float r);
  bool CurrentExerciseSupportsBoard() const;

  // --- Fields ---
  bool balanceBoardSkip = false;
  zMyCustomSession customSession;
  bool customSessionSaved = false;

  zExercise* currentExercise = nullptr;
  u32 currentIntensity = 0;
  u64 currentMusicTrackID = 0;
  u32 currentExerciseInSession = 0;
  eExerciseState exerciseState = eES_Unknown;
  eExerciseState nextExerciseState = eES_Unknown;
  eExerciseState savedExerciseState = eES_Unknown;
  eExerciseState savedNextExerciseState = eES_Unknown;
  bool receivedSuccessContinueEvent = false;
  bool showPeripheralTutorial = false;
  bool exerciseHasStarted = false;
  bool exerciseHasEnded = false;
  bool shownRepCounter = false;
  bool skipSummaryScreen = false;
  bool forceFailure = false;
  u64 lastPeripheralTutorialDisplayed = 0;
  float genericTimer = 0.0f;
  u32 cmdIdx = 0;
  float cmdRemainingTime = 0.0f;
  const Vuva::ExerciseCmdList* cmdsList = nullptr;

  u64 previousProgramID = 0;
  u64 currentProgramID = 0;
  xBase* currentProgram = nullptr;

  xBase* screenFadeDown = nullptr;
  xBase* screenFadeUp = nullptr;
  xBase* readySteadyGoMovie = nullptr;
  xBase* lightingFadeObject = nullptr;

  int exerciseRepCount = 0;
  int exerciseScore = 0;
  int P2ExerciseRepCount = 0;
  float timeInSession = 0.0f;
  float timeInExercise = 0.0f;
  float timeInExerciseAndPush = 0.0f;
  float playerWeight = 0.0f;
  float fractionalExerciseTime = 0.0f;
  float fractionalCalories = 0.0f;
  float totalCalories = 0.0f;

  zDynamicallyLoadedScaleformMovie tutorialMovie;
  bool wasPlaying = false;

  eSessionType sessionType = eSessionType_Unknown;
  int quickPlayType = 0;
  bool isP2ReadyScreenShowing = false;
  float balancePercent = 0.0f;
  xBase* syncBoardPlayer = nullptr;
  xBase* resistancePlayer = nullptr;
  bool isFirstTutorialPlay = false;
  const Vuva::zExercisePeripheralScreensAsset* peripheralScreens = nullptr;
  int wasPaused = 0;
  int musicGenreBeforePause = 0;
  bool exerciseWasRestarted = false;
  bool exerciseWasSkipped = false;
  bool exerciseWasFailed = false;
  bool loadingScreenStopped = false;
  // The scene's first exercise has gone past its set-up states.
  bool firstExerciseBegun = false;
  bool shouldAccountStreak = false;
  xCounter* southpawOption = nullptr;
  xCounter* balanceBoardOption = nullptr;
  xCounter* dorvinBarOption = nullptr;
  xCounter* streakCounterForAccomplishment = nullptr;
  xCounter* longestStreakCounter = nullptr;
  int programSessionToday = 0;
  int userIntensity = 0;
  int quickPlayPos[4] = {};
  int programPos[3][2] = {};
  int nextExerciseDelay = 0;
  float caloriesPerRep = 0.0f;
  float P2caloriesPerRep = 0.0f;
  bool hasIncrementedSessionCount = false;
  u32 asyncChallengerScore = 0;
  int overallCaloriesBeforeExerciseStart = 0;
  int overallScoreBeforeExerciseStart = 0;
  int bodyWeightInt = 0;
  xBase* playerMask = nullptr;
  ePlayerMaskPos curPlayerMaskPos = ePlayerMask_Hidden;

  // A retry asked off the main thread, and whether an exercise is being
  // performed as the last update left it (for the disc-error service).
  std::atomic<bool> retryQueued{false};
  std::atomic<bool> exercisingNow{false};
  std::atomic<std::thread::id> mainThread{};

 private:
  void FrameStep(float dt);
  bool StateChange();
  void LeaveState(eExerciseState s);
  void EnterState(eExerciseState s);
  void StateUpdate(float dt, bool runOut, bool justExpired);
  u32 Configuration() const;
  // The exercise step of eES_Exercising and the results step on entering
  // eES_ExerciseDone_Transition.
  void ExerciseStep(float dt, bool runOut, bool justExpired);
  void RecordResults();
  void DoRetry();
  // "sessions_played" of the last "UserTable" row += 1 (a first row for an
  // empty table).
  void CountSession();
  // SessionStart's reading of the database: the weight, the totals of all
  // days and the whole-pound body weight.
  void ReadSessionTotals();
  void EnterInput();
  void ControllerChecks();
  // The Nunchuk check of each of the ports switched off.
  static void NunchukChecksOff(const std::vector<int>& ports);
  // The overlay screens give back the saved pair of states.
  void ReturnFromOverlay();
  // A plain remote (no balance board) on the board's game port 3 is
  // disconnected.
  void PortThreeCheck();
  // The fade-down object, when it is a screen fade, jumps to its hold.
  void CompleteFadeDownNow();

  // The ports TakeExitPorts took for the scene's exit.
  struct ExitPorts {
    bool taken = false;
    int player0 = 0;         // player 0's
    std::vector<int> every;  // every player's that has an input, in player order
  } exitPorts;
};

// "Show hide model part" {action, index} to a character (0 shows, 1 hides).
void zProgramShowHidePart(xBase* to, u32 action, s32 index);

// The exercise-start, session-end and exercise-end events (the last two
// events, each to every dispatcher in turn) to the scene's dispatchers.
void zExerciseStartNotifyDispatchers();
void zExerciseSessionEndNotifyDispatchers();
void zExerciseEndNotifyDispatchers();

// The friend-list refreshes that a challenge's creation asked for and that
// have ended, over the run.
int zFriendListRefreshesCompleted();

// The manager, created on first use and never freed.
ExerciseProgramManager* GetEPM();
// The manager made afresh in place (tests).
void ResetEPM();
