/*
 * Forwards the game's questions and commands about fitness to the program manager that GetEPM()
 * returns, the player databases, the gesture prompt and a few other classes. The two service
 * objects hold no data of their own, so the state stays with the classes they call.
 * zJORVRegisterServices hands these objects to the service registry and installs callbacks keyed
 * by object type, scene step or frame step. The game then reaches this layer only through those
 * interfaces and callbacks. Callbacks that receive a plain xBase narrow it to the expected type
 * first and skip an object of another type.
 */
#include "Game/JORV/zJORVServices.h"

#include "Game/App/zFitnessServices.h"
#include "Game/App/zFrameHooks.h"
#include "Engine/TRC/DiscError.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zChallengeList.h"
#include "Game/JORV/zScaleformKWOB.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zGestureHUD.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/JORV/zPropSwap.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneHooks.h"

namespace {

// The manager is fetched anew in each method that needs it, so no pointer to it or to its current
// exercise is kept from one call to the next.
class FitnessServices : public zFitnessServices, public zFitnessFrameServices {
 public:
  void BuildPlayerDatabases() override { PlayerDatabases::BuildDatabase_ForAllPlayers(); }
  // The last row of "UserTable" of the player's "Main"; an empty table gets
  // its first row (with the column defaults) first.
  bool PlayerProfile(int player, s32* genderID, s16* age) override {
    DB::DatabaseHandle db = PlayerDatabases::GetDatabase(JORVDatabase::kMainName, player);
    DB::Table* t = db.GetObject() ? db.GetObject()->FindTable("UserTable") : nullptr;
    // Without a database or its table both outputs stay unwritten, so a caller may read them only
    // after a true result.
    if (!t) return false;
    // The table's lock is released for PushEntry and taken again before the fields are read. A
    // table with 0 entries goes through here once, after which there is a last row for the two
    // reads below.
    if (t->GetEntriesNum() == 0) {
      t->Unlock();
      t->PushEntry();
      t->Lock();
    }
    // The column type in each read matches the output it feeds, 32 bits for the gender and 16 for
    // the age. A field that is not found gives a null pointer and becomes 0, and the method still
    // returns true, so 0 does not tell a stored zero from an absent field.
    const s32* gender = t->GetFieldOfLast<MainColumn<DB::DT_Int32>>("gender_id_fk");
    const s16* years = t->GetFieldOfLast<MainColumn<DB::DT_Int16>>("age");
    *genderID = gender ? *gender : 0;
    *age = years ? *years : 0;
    return true;
  }
  void SetupProgramManager() override { GetEPM()->Setup(); }
  bool NeedLoadingScreenDelay() override { return GetEPM()->NeedLoadingScreenDelay(); }
  bool SceneSettingUp() override { return GetEPM()->StudioSettingUp(); }
  int SessionType() override { return static_cast<int>(GetEPM()->sessionType); }
  bool IsInExercise() override { return GetEPM()->IsInExercise(); }
  u32 CurrentTargetPoints() override { return static_cast<u32>(GetEPM()->GetTargetPoints(-1)); }
  bool IsEnduranceGoal() override {
    // Between exercises the pointer may be null, which counts as no endurance goal. IsWarmupGoal
    // follows the same rule.
    const zExercise* e = GetEPM()->currentExercise;
    return e && e->IsEnduranceGoal();
  }
  // The argument is ignored: the manager is asked with -1 whatever the caller passes.
  int TargetReps(int) override { return GetEPM()->GetTargetReps(-1); }
  xBase* Trainer() override { return GetEPM()->GetOurTrainer(); }
  // Asked of zExercise2 and not of the manager, like the two girls below, so the answer has a
  // different source from Trainer's.
  xBase* StudioTrainer() override { return zExercise2::GetOurTrainer(); }
  xBase* GirlLeft() override { return zExercise2::GetGirlLeft(); }
  xBase* GirlRight() override { return zExercise2::GetGirlRight(); }
  void ExerciseDone(int player, bool skipSummaryScreen, bool shouldForceFailure) override {
    GetEPM()->ExerciseDone(player, skipSummaryScreen, shouldForceFailure);
  }
  bool IsInBonus(int player) override { return GetEPM()->IsInBonus(player); }
  float CurrentExerciseWeight() override { return GetEPM()->GetCurrentExerciseWeight(); }
  void IncrementRepCounter(int player) override { GetEPM()->IncrementRepCounter(player); }
  // Accomplishment events and progress go to the object behind zWorkout(), not to the manager that
  // serves the calls around them.
  void AwardAccomplishmentEvent(int index) override { zWorkout().AwardAccomplishmentEvent(index); }
  void SetAccomplishmentProgress(int index, int value, bool forced, int player) override {
    zWorkout().SetProgressCount(index, value, forced, player);
  }
  float ProgramPercent() override { return GetEPM()->GetProgramPercent(); }
  int DisplayNumExercisesInSession() override { return GetEPM()->GetDisplayNumExercisesInSession(); }
  int HudTimeToNextScreen() override {
    // Without a HUD the answer is 0, which a caller cannot tell from a HUD whose time has reached
    // 0.
    const zHudJORV* hud = zHudJORV::Get();
    return hud ? hud->timeToNextScreen : 0;
  }
  int DisplayCurExerciseInSession() override { return GetEPM()->GetDisplayCurExerciseInSession(); }

  // What the scene's dispatchers and conditionals ask.
  bool IsWarmupGoal() override {
    const zExercise* e = GetEPM()->currentExercise;
    return e && e->IsWarmupGoal();
  }
  int SessionExerciseCount() override { return static_cast<int>(GetEPM()->customSession.totalExerciseIDs); }
  // The range test runs before the array is touched. With totalExerciseIDs at 3, indices 0 to 2
  // read a stored result, while -1 and 3 give 0. SessionScore works the same way.
  float SessionCalories(int i) override { return InSession(i) ? GetEPM()->customSession.caloriesResults[i] : 0.0f; }
  u32 SessionScore(int i) override { return InSession(i) ? GetEPM()->customSession.scoreResults[i] : 0; }
  void SessionContinue() override { GetEPM()->SessionStart(true); }
  void SessionSetupBegin(bool subsession) override { GetEPM()->customSession.SessionSetupBegin(subsession); }
  // The three int arguments become unsigned on the way, so a part2Widget of -1 reaches the session
  // as 4294967295.
  void AddExerciseToSession(u64 exercise, int intensity, int part2Widget, int segment) override {
    GetEPM()->customSession.AddExerciseToSession(exercise, static_cast<u32>(intensity), static_cast<u32>(part2Widget),
                                                 static_cast<u32>(segment));
  }
  void PrepareForPortal() override { GetEPM()->customSession.PrepareForPortal(); }
  void SessionStart(bool continueSession) override { GetEPM()->SessionStart(continueSession); }
  void SetupHUD() override { GetEPM()->SetupHUD(); }
  // The int is turned into the enum without a range test, so the caller must pass a value of
  // eExerciseState. ProgramManagerState makes the opposite conversion.
  void SetState(int state) override { GetEPM()->SetState(static_cast<eExerciseState>(state)); }
  void ExerciseStart() override { GetEPM()->ExerciseStart(); }
  // The index becomes signed here, so a caller's 0xFFFFFFFF arrives as -1.
  void ShowHideTrainerParts(u32 action, u32 index) override {
    GetEPM()->ShowHideTrainerParts(action, static_cast<s32>(index));
  }
  // Leads from a part-two object back to the exercise that holds it: the exercise's id, and the
  // place of the object among that exercise's part-two widgets. An object of another type, or one
  // with no exercise attached, gives false and leaves both outputs as they were.
  bool Exercise2Exercise(xBase* obj, u64& exercise, int& part2Widget) override {
    auto* part2 = dynamic_cast<zExercise2*>(obj);
    if (!part2 || !part2->exercise1) return false;
    exercise = part2->exercise1->id;
    part2Widget = part2->exercise1->FindIndexForPart2Widget(part2);
    return true;
  }

 private:
  // Uses the same total that SessionExerciseCount reports, so a loop from 0 up to that count stays
  // in range. The total is read at each call and therefore follows a session that is still being
  // filled.
  static bool InSession(int i) { return i >= 0 && static_cast<u32>(i) < GetEPM()->customSession.totalExerciseIDs; }

 public:

  // The in-world gesture prompt.
  bool PromptIsReady(xBase* o) override { return zGesturePrompt::IsReady(o); }
  // The prompt calls pass the object on as a plain xBase; telling whether it really is a prompt is
  // left to zGesturePrompt.
  void PromptShow(xBase* o, int player, const zGesturePromptShow& how) override { zGesturePrompt::Show(o, player, how); }
  void PromptHide(xBase* o, int player, bool green, bool red) override { zGesturePrompt::Hide(o, player, green, red); }
  void PromptNotReady(xBase* o, int player) override { zGesturePrompt::NotReady(o, player); }
  void PromptHideNow(xBase* o, int player) override { zGesturePrompt::HideNow(o, player); }
  void PromptSetOrientationHold(xBase* o, int player, float remaining, float percent) override {
    zGesturePrompt::SetOrientationHold(o, player, remaining, percent);
  }
  bool PromptIsFadingInOrReady(xBase* o) override { return zGesturePrompt::IsFadingInOrReady(o); }
  bool PromptFailedByTimeout(xBase* o) override { return zGesturePrompt::FailedByTimeout(o); }
  void PromptClearFailedByTimeout(xBase* o) override { zGesturePrompt::ClearFailedByTimeout(o); }
  float PromptTimeLeft(xBase* o) override { return zGesturePrompt::TimeLeft(o); }
  bool PromptFadeIn(xBase* o, float& seconds) override { return zGesturePrompt::FadeIn(o, seconds); }

  // The fitness player's second input.
  zPlayerInput* SecondPlayerInput(const zNetPlayer* player) override {
    // Only a zJORVPlayer has a second input. A null player or one of another class fails the cast
    // and gives null, so callers have to test the result.
    const auto* p = dynamic_cast<const zJORVPlayer*>(player);
    return p ? p->GetSecondPlayerInput() : nullptr;
  }

  bool CustomSessionLoaded() override { return GetEPM()->customSession.InitalLoadFinished(); }
  int ProgramManagerState() override { return static_cast<int>(GetEPM()->GetState()); }
  void SkipCurrentExercise() override { GetEPM()->SkipCurrentExercise(); }
  void ShowTutorialIfWasShowing() override { GetEPM()->ShowTutorialIfWasShowing(); }
  bool P2ReadyScreenShowing() override { return GetEPM()->isP2ReadyScreenShowing; }
  bool CanQuit() override { return GetEPM()->CanQuit(); }
  void HideTutorialIfIsShowing() override { GetEPM()->HideTutorialIfIsShowing(); }
};

// Has static storage, so the pointers registered below stay valid while the game runs.
FitnessServices gFitness;

// The programme manager's and the player database's parts of the save data.
class FitnessSaveHooks : public zSaveFitnessHooks {
 public:
  void ProgramManagerSave(xSerial* s, int playerIndex) override { GetEPM()->Save(s, playerIndex); }
  void ProgramManagerLoad(xSerial* s, int playerIndex) override { GetEPM()->Load(s, playerIndex); }
  // Calls a static check instead of the manager's Load, and drops the player index, so a stream is
  // examined in the same way for each player.
  bool ProgramManagerIntact(xSerial* s, int, char* why, int whyLen) override {
    return ExerciseProgramManager::LoadIntact(s, why, whyLen);
  }
  // Only player 0 has a challenge list.
  void ChallengeListSave(xSerial* s, int playerIndex) override {
    // Saving and loading skip a player without a list by the same test. The two must stay alike:
    // if only one side skipped, the reads that follow would start at the wrong place in the
    // stream.
    if (zChallengeList* l = zChallengeList::GetInstance(playerIndex)) l->Save(s);
  }
  void ChallengeListLoad(xSerial* s, int playerIndex) override {
    if (zChallengeList* l = zChallengeList::GetInstance(playerIndex)) l->Load(s);
  }
  // The stored handle of the player's "Main", so that a loaded database
  // takes its place.
  DB::DatabaseHandle* PlayerDatabase(int playerIndex) override {
    // Takes a reference to the stored handle, not a copy, because the caller replaces the database
    // through the returned address. An empty slot gives null instead of the address of an empty
    // handle.
    DB::DatabaseHandle& h = PlayerDatabases::GetDatabaseRef(PlayerDatabases::kMainSlot, playerIndex);
    return h.GetObject() ? &h : nullptr;
  }
  void CheckDatabaseVersions(int playerIndex) override { PlayerDatabases::CheckCurrentDatabaseVersions(playerIndex); }
  u32 WorkoutSecondsTotal(int playerIndex) override {
    // Zero and negative results both become 0 before the conversion; a plain cast would turn -1
    // into 4294967295 seconds.
    const int seconds = ExerciseProgramManager::GetDataFromWorkoutTable("time_spent_secs", playerIndex);
    return seconds > 0 ? static_cast<u32>(seconds) : 0;
  }
};

FitnessSaveHooks gFitnessSave;

// Fits a class's Save to the signature of a scene save hook. T must have a Save that takes the
// stream and the player index; zExerciseProgram's takes the stream alone, so it is registered with
// lambdas instead.
template <class T>
void SaveObject(xBase* o, xSerial* s, int playerIndex) {
  if (auto* t = dynamic_cast<T*>(o)) t->Save(s, playerIndex);
}

// The counterpart of SaveObject. An object that is not a T reads nothing, just as it wrote
// nothing.
template <class T>
void LoadObject(xBase* o, xSerial* s, int playerIndex) {
  if (auto* t = dynamic_cast<T*>(o)) t->Load(s, playerIndex);
}

// The disc-error service's answer: whether an exercise is being performed
// (as the last update left it) and its retry, which a thread other than the
// main one only queues.
const TRC::ExerciseRetryHook kRetry = {[] { return GetEPM()->exercisingNow.load(); },
                                       [] { GetEPM()->RetryCurrentExercise(); }};

}  // namespace

// The lambdas installed here capture nothing and call GetEPM() only when they run, so installing
// them does not fetch the manager.
void zJORVRegisterServices() {
  zScaleformKWOBRegister();
  zChallengeListRegister();
  // The object implements two interfaces that are registered separately, and each cast selects the
  // one its address is registered as.
  zServices::Register(static_cast<zFitnessServices*>(&gFitness));
  zServices::Register(static_cast<zFitnessFrameServices*>(&gFitness));
  zServices::Register(static_cast<zSaveFitnessHooks*>(&gFitnessSave));
  zSceneSetSaveHook(zExercise::kRTTID, SaveObject<zExercise>, LoadObject<zExercise>);
  zSceneSetSaveHook(zExerciseSession::kRTTID, SaveObject<zExerciseSession>, LoadObject<zExerciseSession>);
  // Lets the stored data of a session be examined apart from loading it. An object that is not a
  // session passes the check, so it cannot fail a save on its own.
  zSceneSetCheckHook(zExerciseSession::kRTTID, [](xBase* o, xSerial* s, int, char* why, int whyLen) {
    const auto* session = dynamic_cast<zExerciseSession*>(o);
    return !session || session->LoadIntact(s, why, whyLen);
  });
  zPlayerResourcesSetCreateFunc(1, zExercisePlayerCreate);
  zSceneSetSaveHook(zAccomplishment::kRTTID, SaveObject<zAccomplishment>, LoadObject<zAccomplishment>);
  zSceneSetSaveHook(
      zExerciseProgram::kRTTID,
      [](xBase* o, xSerial* s, int) {
        if (auto* p = dynamic_cast<zExerciseProgram*>(o)) p->Save(s);
      },
      [](xBase* o, xSerial* s, int) {
        if (auto* p = dynamic_cast<zExerciseProgram*>(o)) p->Load(s);
      });
  // Passes the address of a constant with static storage, so it remains valid after this function
  // returns.
  TRC::SetExerciseRetryHook(&kRetry);
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneInit, [](zScene*) { GetEPM()->SceneInit(); });
  zSceneSetStepHook(eSceneStep_ProgramManagerTakePorts, [](zScene*) { GetEPM()->TakeExitPorts(); });
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneExit, [](zScene*) { GetEPM()->SceneExit(); });
  zSceneSetStepHook(eSceneStep_PropSwapPreLoad, [](zScene*) { zPropSwap::PreLoad(); });
  zFrameSetStepHook(eFrameStep_ProgramManagerUpdate, [](float dt) { GetEPM()->Update(dt); });
  // In the same phase an exercise gets Reset while a part-two object gets Setup; the registrations
  // are separate and state no order between the two types.
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zExercise::kRTTID,
                    [](xBase* o, World::EntityHandleBase*) {
                      if (auto* e = dynamic_cast<zExercise*>(o)) e->Reset();
                    });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zExercise2::kRTTID,
                    [](xBase* o, World::EntityHandleBase*) {
                      if (auto* e = dynamic_cast<zExercise2*>(o)) e->Setup();
                    });
  // Kept as a named function because two phases use it, which gives a prompt the same set-up
  // whether it starts with the scene or joins later.
  const zSceneTypeFn setUpPrompt = [](xBase* o, World::EntityHandleBase*) {
    if (zGestureHUD* p = zGestureHUDFrom(o)) p->Setup();
  };
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_KWOBGestureHUD, setUpPrompt);
  // A prompt whose pack joins the running scene finds its pool of models too.
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_KWOBGestureHUD, setUpPrompt);
  // Runs for a single prompt with the frame's time step, unlike the frame step hooks, which
  // receive no object.
  zFrameSetUpdateHook(Util::RTTID_KWOBGestureHUD, [](xBase* o, zScene*, float dt) {
    if (zGestureHUD* p = zGestureHUDFrom(o)) p->Update(dt);
  });
  // The time step is dropped, so the pass does not depend on the length of the frame.
  zFrameSetStepHook(eFrameStep_AccomplishmentsUpdate, [](float) { zAccomplishment::UpdateAccomplishments(false); });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zExerciseProgram::kRTTID, [](xBase* o, World::EntityHandleBase*) {
    if (auto* p = dynamic_cast<zExerciseProgram*>(o)) p->Setup();
  });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zAccomplishment::kRTTID, [](xBase* o, World::EntityHandleBase*) {
    if (auto* a = dynamic_cast<zAccomplishment*>(o)) a->Reset();
  });
  // Repeats the scene set-up's Setup for a part-two object that joins later. The Leave in the
  // clean-up phase below is its other half, so the two hooks belong together.
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, zExercise2::kRTTID, [](xBase* o, World::EntityHandleBase*) {
    if (auto* part2 = dynamic_cast<zExercise2*>(o)) part2->Setup();
  });
  // A part-two object whose domain goes leaves its exercise, so no pointer
  // outlives it.
  zSceneSetTypeHook(eSceneTypePhase_ExtraClean, zExercise2::kRTTID, [](xBase* o, World::EntityHandleBase*) {
    if (auto* part2 = dynamic_cast<zExercise2*>(o)) part2->Leave();
  });
}
