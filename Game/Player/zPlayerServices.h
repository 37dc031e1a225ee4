// What the game still asks of the players through a hook: the top-down
// camera's parameters (the top-down camera is not built). Everything else
// calls the player resources (the scene's player content), the player
// container (zPlayerCount, zPlayerAt, zPlayerUpdate, zPlayerPlace) and the
// players themselves. The defaults are what the game sees while no owner has
// registered one.
//
//   zServices::Register(static_cast<zPlayerServices*>(&myPlayers));
//   zServices::Players().SetTopDownCamParams(uid);
#pragma once

#include "Platform/Types.h"

// The scene's questions to the players.
class zPlayerServices {
 public:
  virtual ~zPlayerServices() = default;
  // Each player's top-down camera operation receives the camera parameters.
  virtual void SetTopDownCamParams(u64 /*uid*/) {}
};

namespace zServices {
zPlayerServices& Players();
void Register(zPlayerServices* services);
void Unregister(zPlayerServices* holder);
}  // namespace zServices
