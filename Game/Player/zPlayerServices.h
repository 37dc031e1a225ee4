// What the scene's loading and exit still ask of the players through a hook
// (the players' content) and the top-down camera's parameters; everything else calls the
// player container (zPlayerCount, zPlayerAt, zPlayerUpdate, zPlayerPlace)
// and the players themselves. The defaults are what the game sees while no
// owner has registered one.
//
//   zServices::Register(static_cast<zPlayerServices*>(&myPlayers));
//   zServices::Players().LoadSceneContent(sceneID);
#pragma once

#include "Platform/Types.h"

// The scene's questions to the players.
class zPlayerServices {
 public:
  virtual ~zPlayerServices() = default;
  // The player resources' part of a scene: the watermark level they own (-1
  // for none), loading the scene's player package and the step that answers
  // true once it is in, and unloading it.
  virtual int PlayerMemDepth() { return -1; }
  virtual void LoadSceneContent(u32 /*sceneID*/) {}
  virtual bool SceneContentLoadStep(u32 /*sceneID*/) { return true; }
  virtual void UnloadSceneContent() {}
  // Each player's top-down camera operation receives the camera parameters.
  virtual void SetTopDownCamParams(u64 /*uid*/) {}
};

namespace zServices {
zPlayerServices& Players();
void Register(zPlayerServices* services);
void Unregister(zPlayerServices* holder);
}  // namespace zServices
