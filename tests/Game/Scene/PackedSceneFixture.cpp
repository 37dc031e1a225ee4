#include "tests/Game/Scene/PackedSceneFixture.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zModuleMgr.h"
#include "Game/App/zServices.h"
#include "Game/Effects/xRumble.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/SceneTestSupport.h"

namespace SceneTest {

void PackedScene::SetUp() {
  LoadSetFixture::SetUp();
  xMemInit();
  zGlobalsReset();
  ResetScenes();
  xSTReset();
  xSTStartup();
  zGameRegisterServices();
  // The game's modules hear of every scene phase, as in the game: the NPC
  // manager's scene exit is what lets go of the scene's NPCs.
  zModule::Mgr_Startup();
  const std::vector<Tools::PackRecipe> packs = DiscPacks();
  for (const Tools::PackRecipe& pack : packs) WritePack(pack);
  RegisterDirectory(packs);
}

void PackedScene::TearDown() {
  if (globals.sceneCur) zGameExit();
  xSTUnLoadSceneMany(BULK, 7);
  xSTUnLoadSceneMany(MNUS, 7);
  UpdateUntil([] { return World::GetEntityManager()->HandleCount() == 0; });
  ResetScenes();
  zModule::Mgr_Shutdown();
  // The options the scene's load read from the empty save buffer.
  xRumble::Manager::Get() = xRumble::Manager();
  xSTReset();
  zGlobalsReset();
  xMemExit();
  LoadSetFixture::TearDown();
}

bool PackedScene::LoadGlobal(u32 id, const char* path) {
  if (!zSceneLoadPackFile(id, 1, false, path)) return false;
  return UpdateUntil([&] { return zSceneLoadPackFileStep(id, 1); });
}

bool PackedScene::Enter() { return Enter(LV01, "jorv/levels/lv01"); }

bool PackedScene::Enter(u32 id, const char* path) {
  if (!UpdateUntil([&] { return zGameInit(id, path); })) return false;
  if (!UpdateUntil([] { return zGameSetupPart1(); })) return false;
  if (!zGameSetupPart2()) return false;
  zGameLoopStartup();
  return true;
}

bool PackedScene::Leave(int handles) {
  zGameExit();
  return UpdateUntil(
      [&] { return !Domains::IsDomainUnloading() && World::GetEntityManager()->HandleCount() == handles; });
}

}  // namespace SceneTest
