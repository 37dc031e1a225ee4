#include "Game/AI/zAIServices.h"

#include "Game/AI/zBTFactory.h"
#include "Game/Scene/zSceneHooks.h"

void zAIRegisterServices() {
  zSceneSetStepHook(eSceneStep_BTFactorySceneInit, [](zScene*) { zBTFactory::SceneInit(); });
  zSceneSetStepHook(eSceneStep_BTFactorySceneExit, [](zScene*) { zBTFactory::SceneExit(); });
}
