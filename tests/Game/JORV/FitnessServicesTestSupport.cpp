/*
 * Empties the service slots and hooks the fitness layer takes, by registering null in each, once
 * the challenge list is reset.
 */
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include "Engine/TRC/DiscError.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zServices.h"
#include "Game/JORV/zChallengeList.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/UI/zScaleformCalls.h"

namespace TestSupport {

void ReleaseFitnessServices() {
  zChallengeList::ResetForTest();
  zChallengeListHooksRegister(nullptr);
  zScaleformFitnessRegister(nullptr);
  // A bare nullptr has no interface type, so the cast chooses the slot to empty.
  zServices::Register(static_cast<zSaveFitnessHooks*>(nullptr));
  zServices::Register(static_cast<zFitnessServices*>(nullptr));
  zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
  TRC::SetExerciseRetryHook(nullptr);
  // Hooks on other scene steps are untouched, so a test that sets those clears them itself.
  zSceneSetStepHook(eSceneStep_PropSwapPreLoad, nullptr);
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneInit, nullptr);
  zSceneSetStepHook(eSceneStep_ProgramManagerTakePorts, nullptr);
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneExit, nullptr);
}

}  // namespace TestSupport
