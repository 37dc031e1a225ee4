#include "Game/JORV/zJORVServices.h"

#include "Game/App/zFitnessServices.h"
#include "Game/App/zFrameHooks.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/Scene/zSceneHooks.h"

namespace {

class FitnessServices : public zFitnessServices, public zFitnessFrameServices {
 public:
  void SetupProgramManager() override { GetEPM()->Setup(); }
  bool NeedLoadingScreenDelay() override { return GetEPM()->NeedLoadingScreenDelay(); }
  int SessionType() override { return static_cast<int>(GetEPM()->sessionType); }
  bool IsInExercise() override { return GetEPM()->IsInExercise(); }
  u32 CurrentTargetPoints() override { return static_cast<u32>(GetEPM()->GetTargetPoints(-1)); }
  bool IsEnduranceGoal() override {
    const zExercise* e = GetEPM()->currentExercise;
    return e && e->IsEnduranceGoal();
  }
  int TargetReps(int) override { return GetEPM()->GetTargetReps(-1); }
  xBase* Trainer() override { return GetEPM()->GetOurTrainer(); }
  void ExerciseDone(int player, bool skipSummaryScreen, bool shouldForceFailure) override {
    GetEPM()->ExerciseDone(player, skipSummaryScreen, shouldForceFailure);
  }

  bool CustomSessionLoaded() override { return GetEPM()->customSession.InitalLoadFinished(); }
  int ProgramManagerState() override { return static_cast<int>(GetEPM()->GetState()); }
  void SkipCurrentExercise() override { GetEPM()->SkipCurrentExercise(); }
  void ShowTutorialIfWasShowing() override { GetEPM()->ShowTutorialIfWasShowing(); }
};

FitnessServices gFitness;

}  // namespace

void zJORVRegisterServices() {
  zServices::Register(static_cast<zFitnessServices*>(&gFitness));
  zServices::Register(static_cast<zFitnessFrameServices*>(&gFitness));
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneInit, [](zScene*) { GetEPM()->SceneInit(); });
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneExit, [](zScene*) { GetEPM()->SceneExit(); });
  zFrameSetStepHook(eFrameStep_ProgramManagerUpdate, [](float dt) { GetEPM()->Update(dt); });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zExercise::kRTTID,
                    [](xBase* o, World::EntityHandleBase*) {
                      if (auto* e = dynamic_cast<zExercise*>(o)) e->Reset();
                    });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zExercise2::kRTTID,
                    [](xBase* o, World::EntityHandleBase*) {
                      if (auto* e = dynamic_cast<zExercise2*>(o)) e->Setup();
                    });
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, zExercise2::kRTTID, [](xBase* o, World::EntityHandleBase*) {
    if (auto* part2 = dynamic_cast<zExercise2*>(o)) part2->Setup();
  });
  // A part-two object whose domain goes leaves its exercise, so no pointer
  // outlives it.
  zSceneSetTypeHook(eSceneTypePhase_ExtraClean, zExercise2::kRTTID, [](xBase* o, World::EntityHandleBase*) {
    if (auto* part2 = dynamic_cast<zExercise2*>(o)) part2->Leave();
  });
}
