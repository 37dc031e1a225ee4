#include "tests/Game/Scene/PlacedPlayerScene.h"

#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "tests/Support/SceneTestSupport.h"
#include "tools/SchemaWriter.h"

#include <string>

namespace SceneTest {

std::vector<u8> UIDReferenceBlob(const char* name, u64 uid) {
  Tools::SchemaWriter r(Vuva::kUIDReferenceRecord);
  r.Root().Set("nameHash", xStrHash(name)).SetU64("aid", uid);
  return r.Finish();
}

void PlacedPlayerScene::SetUp() {
  PackedScene::SetUp();
  zGameRegisterSteps();
  zPlayerRegisterServices();
  zPlayerResourcesReset();
  zPlayerResourcesSetCreateFunc(1, zExercisePlayerCreate);
  const std::string settings = "ScenePlayerMapping = LV01 PLYX\n";
  xIniFile* ini = xIniParse(const_cast<char*>(settings.data()), static_cast<int>(settings.size()));
  zPlayerResourcesParseScenePlayerMapping(ini);
  xIniDestroy(ini);
  zPlayerResourcesSetNextScene(LV01);
}

void PlacedPlayerScene::TearDown() {
  if (globals.sceneCur) zGameExit();
  zPlayerResourcesReset();
  zServices::Register(static_cast<zPlayerServices*>(nullptr));
  PackedScene::TearDown();
}

}  // namespace SceneTest
