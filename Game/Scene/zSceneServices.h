// The frame's questions to the game clock and the player-resource hop,
// which are not built yet. The bodies are what the game sees while no owner
// has registered one. (The scene's graphics: Game/Scene/zSceneGraphicsServices.h.)
//
//   zServices::Register(static_cast<zSceneFrameServices*>(&myFrame));
//   zServices::SceneFrame().GameTimeAdvance(dt);
#pragma once

#include "Platform/Types.h"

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
zSceneFrameServices& SceneFrame();
void Register(zSceneFrameServices* services);
void Unregister(zSceneFrameServices* holder);
}  // namespace zServices
