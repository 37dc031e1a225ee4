// What the game's start-up and frame ask of the scene layer, and the frame's
// questions to the game clock and the player-resource hop, which are not
// built yet. The bodies are what the game sees while no owner
// has registered one. (The scene's graphics: Game/Scene/zSceneGraphicsServices.h.)
//
//   zServices::Register(static_cast<zSceneServices*>(&myScenes));
//   zServices::Scenes().GameInit(id, path);
//   zServices::SceneFrame().GameTimeAdvance(dt);
#pragma once

#include "Platform/Types.h"

struct xIniFile;

// Scenes, the game frame and the level logic around them.
class zSceneServices {
 public:
  virtual ~zSceneServices() = default;
  virtual void SceneSave(int /*playerIndex*/) {}                                    // zSceneSave(sceneCur, playerIndex)
  // The scene entry and exit steps and the game frame (true: done).
  virtual bool GameInit(u32 /*sceneID*/, const char* /*path*/) { return false; }
  virtual bool GameSetupPart1() { return false; }
  virtual bool GameSetupPart2() { return false; }
  virtual void GameLoopStartup() {}
  virtual int GameLoopBody() { return 0; }  // 0 stay, 1 next scene, 2 front end
  virtual void GameExit() {}
  // Viewports.
  // Settings-file readers of the scene layer.
};

// The frame's questions to the scene's services and its calls with more
// than a step time.
class zSceneFrameServices {
 public:
  virtual ~zSceneFrameServices() = default;

  // The game clock.
  virtual void GameTimeAdvance(float /*dt*/) {}  // iTimeGameAdvance
  // A player-resource reload or a forced portal is pending
  // (g_qebhopReloadQEB, g_qebhopForcePortal).
  virtual bool PlayerReloadOrForcePortal() { return false; }
};

namespace zServices {
zSceneServices& Scenes();
void Register(zSceneServices* services);
void Unregister(zSceneServices* holder);
zSceneFrameServices& SceneFrame();
void Register(zSceneFrameServices* services);
void Unregister(zSceneFrameServices* holder);
}  // namespace zServices
