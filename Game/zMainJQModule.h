// The game's host module, "EngineJQModule": the whole game layer runs inside
// this one engine module. Its Update (pass 2, after the console-requirements
// module and before the cinematic module) drives the application state
// machine: main initialisation, the front-end menu, scene initialisation,
// gameplay and the way back.
//
//   eMainInit -> eGameInit -> eSceneInit -> eSceneNetworkInit -> eSceneGameplay
//   eSceneGameplay -> eSceneExit -> eSceneInit         (a portal to another scene)
//   eSceneGameplay -> eGameShutdown -> eGameInit       (back to the front end)
#pragma once

#include "Engine/System/Module.h"

namespace EngineJQ {

enum eModGameState {
  eNoState = 0,
  eMainInit = 1,
  eGameInit = 2,
  eSceneInit = 3,
  eSceneNetworkInit = 4,
  eSceneGameplay = 5,
  eSceneExit = 6,
  eGameShutdown = 7,
  eMainShutdown = 8,
};

class zMainJQModule : public System::Module {
 public:
  zMainJQModule();
  // After "Display" and "Memory::AllocModule" for Startup; after "TRCModule"
  // and before "CinematicModule" for Update.
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  // The model updaters, then every decal.
  void StepEnd(int phase) override;
  void FirstUpdate(int phase) override;
  void Update(int phase) override;
  void RenderStartup(int phase) override;
  void RenderShutdown(int phase) override;

  // One step of the application state machine.
  void UpdateGameApp();

  eModGameState gameState = eMainInit;

 private:
  mutable System::RelativePriority relations[4];
};

}  // namespace EngineJQ

// True while the state is eGameInit or eSceneGameplay: the movie host draws
// render-to-texture movies only then.
extern bool enableDTRMovies;
