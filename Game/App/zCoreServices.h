// The game core's services the game's start-up still calls: the
// console-requirements messages and the game clock. The bodies are what the
// game does while no owner has registered one; tests register recorders.
// (The packs are the game core's scene asset service, Core/x/xstransvc.h,
// which the game calls directly.)
//
//   zServices::Register(&myCore);            // null puts the defaults back
//   zServices::Core().InitTRCMessages();
#pragma once

#include "Platform/Types.h"

// The game core: the console-requirements messages and the game clock.
class zCoreServices {
 public:
  virtual ~zCoreServices() = default;
  virtual void InitTRCMessages() {}  // xTRCInitMessages
  virtual void SetGameTime(float /*seconds*/) {}  // iTimeSetGame
};

// The game state the first scene starts in when the menu is skipped, and the
// one gameplay runs in.
constexpr int kGameStateFirstTime = 6;
constexpr int kGameStatePlaying = 7;

namespace zServices {
zCoreServices& Core();
void Register(zCoreServices* services);
void Unregister(zCoreServices* holder);
}  // namespace zServices
