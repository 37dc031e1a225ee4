// Where the game reaches up to the fitness programme layer, which registers
// its side at start-up: the player databases and the programme manager, the
// session, the fitness player's second input, the in-world gesture prompt,
// what the gesture widgets ask of the running exercise, and the frame's
// questions about the running programme. Until it registers, there is no
// session, no prompt, no exercise and no trainer.
//
//   zServices::Register(static_cast<zFitnessServices*>(&myFitness));
//   zServices::Fitness().SessionType();
#pragma once

#include "Platform/Types.h"

struct xBase;
class zNetPlayer;
class zPlayerInput;

// The programme manager's state while an exercise runs (eES_Exercising).
constexpr int kExerciseStateExercising = 4;

// How a gesture prompt is shown (zGestureHUD::ShowHUDElement's arguments).
struct zGesturePromptShow {
  float fadeOutTime = -1.0f;  // MMAFadeOutTime
  bool skipFade = false;
  bool failIfAlreadyShowing = false;
  float animDuration = 0.0f;  // UTMAnimDuration
  bool faithBased = false;
  bool skipFadeInDelay = false;
};

// The fitness programme layer.
class zFitnessServices {
 public:
  virtual ~zFitnessServices() = default;
  virtual void BuildPlayerDatabases() {}  // PlayerDatabases::BuildDatabase_ForAllPlayers
  // A player's profile in the database "Main": the last row of "UserTable"
  // (a row added first when the table is empty), its "gender_id_fk" and
  // "age". False while there is no database.
  virtual bool PlayerProfile(int /*player*/, s32* /*genderID*/, s16* /*age*/) { return false; }
  virtual void SetupProgramManager() {}   // GetEPM()->Setup()
  // ExerciseProgramManager::NeedLoadingScreenDelay.
  virtual bool NeedLoadingScreenDelay() { return false; }
  // ExerciseProgramManager::StudioSettingUp: the scene is still setting
  // itself up in gameplay (a studio until its first exercise begins).
  virtual bool SceneSettingUp() { return false; }
  // The programme manager's session type (0 unknown, 4 and 5 challenges).
  virtual int SessionType() { return 0; }
  // The fitness player's second input (zJORVPlayer::GetSecondPlayerInput);
  // null when it has none.
  virtual zPlayerInput* SecondPlayerInput(const zNetPlayer* /*player*/) { return nullptr; }
  // The in-world gesture prompt (zGestureHUD), a scene object: whether it is
  // ready for the movement it asks for (IsReadyForGesture), showing it
  // (ShowHUDElement), hiding it (HideHUDElement, turning green or red) and
  // its feedback for a movement made too early (GesturePerformedNotReady).
  virtual bool PromptIsReady(xBase* /*prompt*/) { return true; }
  virtual void PromptShow(xBase* /*prompt*/, int /*player*/, const zGesturePromptShow& /*how*/) {}
  virtual void PromptHide(xBase* /*prompt*/, int /*player*/, bool /*turnGreen*/, bool /*turnRed*/) {}
  virtual void PromptNotReady(xBase* /*prompt*/, int /*player*/) {}
  // Hidden at once, without its fade and uncoloured (HideHUDElement with
  // the immediate flag).
  virtual void PromptHideNow(xBase* /*prompt*/, int /*player*/) {}
  // Its hold display while an orientation is held (SetOrientationHold).
  virtual void PromptSetOrientationHold(xBase* /*prompt*/, int /*player*/, float /*holdTimeRemaining*/,
                                        float /*holdPercent*/) {}
  // The prompt is showing or fading in with no delay left (IsFadingInOrReady).
  virtual bool PromptIsFadingInOrReady(xBase* /*prompt*/) { return true; }
  // Its time ran out (failedByTimeout); the widget that reads it clears it.
  virtual bool PromptFailedByTimeout(xBase* /*prompt*/) { return false; }
  virtual void PromptClearFailedByTimeout(xBase* /*prompt*/) {}
  // The fraction of its time left (percTimeLeft).
  virtual float PromptTimeLeft(xBase* /*prompt*/) { return 1.0f; }
  // Its asset's FadeInTime plus FadeInDelay; false without an asset.
  virtual bool PromptFadeIn(xBase* /*prompt*/, float& /*seconds*/) { return false; }

  // The programme manager, for the gesture widgets: an exercise runs
  // (IsInExercise), the player's bonus phase, the exercise's weight (-1: none
  // tracked), the current variant's target points, the endurance goal and
  // target repetitions, the trainer of the current exercise (null without
  // one), ending the exercise (player -1: all) and counting a repetition.
  virtual bool IsInExercise() { return false; }
  virtual bool IsInBonus(int /*player*/) { return false; }
  virtual float CurrentExerciseWeight() { return -1.0f; }
  virtual u32 CurrentTargetPoints() { return 60; }
  virtual bool IsEnduranceGoal() { return false; }
  virtual int TargetReps(int /*player*/) { return -1; }
  virtual xBase* Trainer() { return nullptr; }
  // The studio's trainer, left partner and right partner characters
  // (zExercise2::GetOurTrainer, GetGirlLeft, GetGirlRight); null when the
  // scene has none.
  virtual xBase* StudioTrainer() { return nullptr; }
  virtual xBase* GirlLeft() { return nullptr; }
  virtual xBase* GirlRight() { return nullptr; }
  virtual void ExerciseDone(int /*player*/, bool /*skipSummaryScreen*/, bool /*shouldForceFailure*/) {}
  virtual void IncrementRepCounter(int /*player*/) {}
  // zAccomplishment::AwardAccomplishmentEvent and SetProgressCount.
  virtual void AwardAccomplishmentEvent(int /*index*/) {}
  virtual void SetAccomplishmentProgress(int /*index*/, int /*value*/, bool /*forced*/, int /*player*/) {}

  // The programme manager (GetEPM) as the scene's objects see it (IsInExercise
  // and ExerciseDone above serve them too). Before the fitness layer
  // registers there is no session: no exercises, nothing done.
  virtual float ProgramPercent() { return 0.0f; }
  virtual int DisplayNumExercisesInSession() { return 0; }
  virtual int DisplayCurExerciseInSession() { return 0; }  // from 0
  // Seconds until the exercise HUD's next screen (zHudJORV::timeToNextScreen);
  // 0 without the exercise HUD.
  virtual int HudTimeToNextScreen() { return 0; }
  virtual bool IsWarmupGoal() { return false; }
  // The custom session's exercises (totalExerciseIDs) and their results.
  virtual int SessionExerciseCount() { return 0; }
  virtual float SessionCalories(int /*exercise*/) { return 0.0f; }  // caloriesResults
  virtual u32 SessionScore(int /*exercise*/) { return 0; }          // scoreResults
  // The session and exercise flow the dispatcher drives.
  virtual void SessionContinue() {}
  virtual void SessionSetupBegin(bool /*arg*/) {}
  virtual void AddExerciseToSession(u64 /*exercise*/, int /*count*/, int /*part2Widget*/, int /*arg*/) {}
  virtual void PrepareForPortal() {}
  virtual void SessionStart(bool /*arg*/) {}
  virtual void SetupHUD() {}
  virtual void SetState(int /*state*/) {}  // eExerciseState
  virtual void ExerciseStart() {}
  // ShowHideTrainerParts with the ShowHideModelPart record {action, index}.
  virtual void ShowHideTrainerParts(u32 /*action*/, u32 /*index*/) {}
  // The exercise of an Exercise2 object and the index of its part-2 widget;
  // false when it has none.
  virtual bool Exercise2Exercise(xBase* /*obj*/, u64& /*exercise*/, int& /*part2Widget*/) { return false; }
};

// The eExerciseState value the scene's objects set (eES_Setup) and the
// session type of a programme's day (eSessionType_RecommendedProgram); the
// fitness layer's own enumerations carry those names.
constexpr int kExerciseStateSetup = 1;
constexpr int kSessionTypeRecommendedProgram = 1;

// The frame's questions about the running programme.
class zFitnessFrameServices {
 public:
  virtual ~zFitnessFrameServices() = default;

  // The fitness programme layer.
  virtual bool CustomSessionLoaded() { return true; }  // zMyCustomSession::InitalLoadFinished
  virtual int ProgramManagerState() { return 0; }
  virtual void SkipCurrentExercise() {}
  virtual void ShowTutorialIfWasShowing() {}
  // What a pause press asks: the second player's ready screen is up
  // (isP2ReadyScreenShowing), quitting is allowed (CanQuit); and the pause
  // menu hides a running exercise tutorial (HideTutorialIfIsShowing).
  virtual bool P2ReadyScreenShowing() { return false; }
  virtual bool CanQuit() { return true; }
  virtual void HideTutorialIfIsShowing() {}
};

namespace zServices {
zFitnessServices& Fitness();
void Register(zFitnessServices* services);
void Unregister(zFitnessServices* holder);
zFitnessFrameServices& FitnessFrame();
void Register(zFitnessFrameServices* services);
void Unregister(zFitnessFrameServices* holder);
}  // namespace zServices
