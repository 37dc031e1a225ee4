// The game frame reaches the fitness layer above it through the steps the
// layer registers at start-up, and runs every other step itself: no step
// waits on a hook that nothing in the program registers.
#include "Game/App/zFrameHooks.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneHooks.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FitnessStartUp, TheFramesHookedStepsAreThoseTheFitnessLayerRegisters) {
  zFrameClearHooks();
  zJORVRegisterServices();
  for (int i = 0; i < eFrameStep_Count; ++i) {
    const auto step = static_cast<zFrameStep>(i);
    EXPECT_EQ(zFrameGetStepHook(step) != nullptr, !zFrameStepIsOwn(step))
        << zFrameStepName(step) << (zFrameStepIsOwn(step) ? ": the game runs it itself"
                                                          : ": the frame hands it to a hook");
  }
  zFrameClearHooks();
  zSceneClearHooks();
  zSaveHooksClear();
  TestSupport::ReleaseFitnessServices();
}

}  // namespace
