// The console-requirements module ("TRCModule"): the controller checks, the
// save data and the system message-box queue, stepped once per step before
// the game frame (Update phase 2, after the pad modules and before the Flash
// module). The game registers its interface at start-up:
//
//   TRC::trcModule->RegisterGameInterface(&myGameInterface);
#pragma once

#include "Engine/System/Module.h"
#include "Engine/TRC/TRCPadManager.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"

namespace TRC {

class GameInterface;

class TRCModule : public System::Module {
 public:
  TRCModule();

  const System::RelativePriority* GetPriority(int& count) const override;
  // The disc-error service, the pad manager's answers to the native pad
  // device's start-up accessory check, then the save facade.
  void Startup(int phase) override;
  // Controller checks, save data, then the message-box queue.
  void Update(int phase) override;

  void RegisterGameInterface(GameInterface* game) { gameInterface = game; }
  GameInterface* GetGameInterface() const { return gameInterface; }

  TRCPadManager trcPadManager;
  SaveLoad saveLoad;
  GameInterface* gameInterface = nullptr;

 private:
  mutable System::RelativePriority relations[3];
};

extern TRCModule* trcModule;

}  // namespace TRC
