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
//   GetEPM()->SceneExit();
//
// Requests made in a state's entry actions take effect in the same frame:
// Update loops StateChange while the new state asks for its successor.
// Main thread only (the disc-error thread's retry waits for the main thread).
#pragma once

#include "Game/JORV/zDynamicallyLoadedScaleformMovie.h"
#include "Game/JORV/zExerciseSession.h"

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
  void SceneExit();
  void Save(xSerial* s, int program);
  void Load(xSerial* s, int program);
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
  // Command lists are not run here: no list starts.
  void RunExerciseStartCommandList() {}
  void RunMusicSelectionScript();
  void SetPeripheralScreensAsset(const Vuva::zExercisePeripheralScreensAsset* asset) { peripheralScreens = asset; }
  void LoadPeripheralTutorial();
  bool ShouldShowPeripheralTutorial(u64 uid) const;
  bool NeedLoadingScreenDelay() const;
  void StopLoadingScreen();
  void ShowPlayerMaskAt(const char* name);

  // The workout's flow, as far as the states need it.
  void SessionStart(bool continueSession);
  void ExerciseSetup();
  void ExerciseStart();
  void ExerciseDone(int player, bool skipSummaryScreen, bool shouldForceFailure);
  void SuccessContinue() { receivedSuccessContinueEvent = true; }
  bool SkipCurrentExercise();
  void ExerciseFinish();
  void SessionFinish();
  void SessionCleanup();
  bool ShouldStreamLoadDuringWrapUp() const;
  int GetCurrentVariantID() const;
  // The current exercise's goals for a variant (negative: the current one);
  // 60 points and -1 repetitions without a current exercise.
  int GetTargetPoints(int variant) const;
  int GetTargetReps(int variant) const;
  bool NeedsTwoInputs() const;
  const Vuva::zExercise2Asset* CurrentPart2Asset() const;
  zExercise2* CurrentPart2() const;
  // The studio trainer when the current variant has a part-two object.
  xBase* GetOurTrainer() const;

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

 private:
  bool StateChange();
  void LeaveState(eExerciseState s);
  void EnterState(eExerciseState s);
  void StateUpdate(float dt, bool runOut, bool justExpired);
  u32 Configuration() const;
  bool RequiresSecondController() const;
  bool RequiresNunchuck() const;
  void EnterInput();
  void ControllerChecks();
  // The overlay screens give back the saved pair of states.
  void ReturnFromOverlay();
  void PortThreeCheck();
};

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
