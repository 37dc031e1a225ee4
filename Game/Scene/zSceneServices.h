// What the game's start-up and frame ask of the scene layer and of the
// services the scene runs (cinematics, scripts, saves and portals, the update
// cull, the primary graphics scene and direction markers). The bodies are what
// the game sees while no owner has registered one.
//
//   zServices::Register(static_cast<zSceneServices*>(&myScenes));
//   zServices::Scenes().GameInit(id, path);
//   zServices::SceneFrame().CinematicLets(eCinematicLets_Players);
#pragma once

#include "Platform/Types.h"

struct xIniFile;
struct xBase;
struct xVec3;
struct xUpdateCullMgr;
class xGroup;
namespace Math {
struct Vector;
struct Vector3;
}
namespace World {
class xJQModel;
}
namespace Graphics {
class SceneLocal;
}

// Scenes, the game frame and the level logic around them.
class zSceneServices {
 public:
  virtual ~zSceneServices() = default;
  // zSceneLoadPackFile(id, options, false, path): starts loading a pack (an
  // empty path finds it by id). Without a scene asset service nothing loads:
  // the default reports the pack and answers false.
  virtual bool LoadPackFile(u32 packID, int options, const char* path);
  // zSceneLoadPackFileStep: true once the pack's load has finished.
  virtual bool LoadPackFileStep(u32 /*packID*/, int /*options*/) { return true; }
  virtual void StartLoadingScreen(u32 /*previousSceneID*/, u32 /*nextSceneID*/) {}  // zSceneStartLoadingScreen
  virtual void SceneSave(int /*playerIndex*/) {}                                    // zSceneSave(sceneCur, playerIndex)
  virtual void SetBWSwitchParams(float /*time*/, bool /*reversed*/, const Math::Vector3& /*tint*/) {
  }  // zSceneSetBWSwitchParams
  // The scene entry and exit steps and the game frame (true: done).
  virtual bool GameInit(u32 /*sceneID*/, const char* /*path*/) { return false; }
  virtual bool GameSetupPart1() { return false; }
  virtual bool GameSetupPart2() { return false; }
  virtual void GameLoopStartup() {}
  virtual int GameLoopBody() { return 0; }  // 0 stay, 1 next scene, 2 front end
  virtual void GameExit() {}
  virtual void GameStateSwitch(int /*state*/) {}  // zGameStateSwitch (eState_Game_FirstTime 6)
  // Viewports.
  virtual void DisableSplitScreens() {}
  virtual void EnableSplitScreens() {}
  virtual void SetSplitScreenMode(int /*mode*/, int /*orientation*/) {}
  // Settings-file readers of the scene layer.
  virtual void ParseNetworkUI(const xIniFile* /*ini*/) {}          // "MatchMakingLevels"
  virtual void ParseSubDomainMapping(const xIniFile* /*ini*/) {}   // "SubDomainMapping"
  virtual void ParseSceneDependencies(const xIniFile* /*ini*/) {}  // [Scene Dependencies] "SceneDependency"
};

// What a running cinematic lets update (zCinematic::PlayersGetUpdated and
// its siblings).
enum zCinematicLets : int {
  eCinematicLets_Players,
  eCinematicLets_Physics,
  eCinematicLets_Effects,
  eCinematicLets_AllObjects,
  eCinematicLets_SimpleObjects,
  eCinematicLets_Platforms,
};

// The frame's questions to the scene's services and its calls with more
// than a step time.
class zSceneFrameServices {
 public:
  virtual ~zSceneFrameServices() = default;

  // The running cinematic (globals.runningCinematic).
  virtual bool CinematicLets(zCinematicLets /*what*/) { return false; }
  virtual float CinematicTimeScale() { return 1.0f; }
  virtual void CinematicPause(bool /*pause*/) {}
  // An event to the running cinematic.
  virtual void CinematicEvent(u32 /*event*/) {}

  // Saves and the game clock.
  // The scene's own save data and checkpoints (Game/Scene/zSceneSave.h).
  virtual void SaveGameIfPossible();                   // zSceneSaveGameIfPossible
  virtual void SaveCurrentSerialBufferToFile(int);     // zSaveCurrentSerialBufferToFile
  virtual void SerialWipeMainBuffer() {}               // xSerialWipeMainBuffer(0)
  virtual void StoreCheckPoint();                      // zSceneStoreCheckPoint(0)
  virtual void GameTimeAdvance(float /*dt*/) {}        // iTimeGameAdvance
  // A player-resource reload or a forced portal is pending
  // (g_qebhopReloadQEB, g_qebhopForcePortal).
  virtual bool PlayerReloadOrForcePortal() { return false; }
  // The direction markers of the current scene's pending portal (at most
  // max ids); the count.
  virtual int PortalMarkers(u64* ids, int max);

  // The squared switch-off distance of a model's first renderable; negative
  // when the model has no renderable.
  virtual float ModelOffDistSqr(const World::xJQModel& /*model*/) { return -1.0f; }
  virtual void SetColorMulAlpha(World::xJQModel& /*model*/, float /*alpha*/) {}

  // Graphics: the primary graphics scene (null for none) and its default
  // shadow direction; the direction of a direction marker.
  virtual Graphics::SceneLocal* PrimaryScene() { return nullptr; }
  virtual void SetDefaultShadowDir(const Math::Vector& /*dir*/) {}
  virtual bool DirectionOf(xBase* /*marker*/, xVec3& /*dir*/) { return false; }  // zDirection::GetDirection
  virtual bool MarkerPlace(xBase* /*marker*/, xVec3& /*pos*/, float& /*yaw*/) { return false; }
};

namespace zServices {
zSceneServices& Scenes();
void Register(zSceneServices* services);
void Unregister(zSceneServices* holder);
zSceneFrameServices& SceneFrame();
void Register(zSceneFrameServices* services);
void Unregister(zSceneFrameServices* holder);
}  // namespace zServices
