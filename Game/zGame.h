// The game's own scene steps between the application state machine and the
// scene: entering a scene (zGameInit, zGameSetupPart1, zGameSetupPart2),
// entering gameplay (zGameLoopStartup) and leaving (zGameExit). Each
// resumable step is called once per engine step until it answers true.
//
//   while (!zGameInit(id, path)) Next();        // loading screen, scene, players, viewports
//   while (!zGameSetupPart1()) Next();          // sound preload, set-up, PreSceneBegin
//   zGameSetupPart2();                          // SceneBegin, RoomBegin, SceneEnter
//   zGameLoopStartup();
//   ...
//   zGameExit();
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

namespace Vuva {
struct Game;
}
namespace World {
class EntityHandleBase;
}

// The game object of the current scene (globals.gameCur), made at each
// scene entry.
struct zGame {
  // The parameters are the asset that the first UIDReference asset names.
  zGame();
  // The entity handle registered under the parameters' uid, or null.
  World::EntityHandleBase* GetCameraParamHandle() const;

  const Vuva::Game* parameters = nullptr;
  u64 parametersUID = 0;
};

// True while zGameInit runs.
extern bool gInGameInit;

bool zGameInit(unsigned int sceneID, const char* path);
bool zGameSetupPart1();
bool zGameSetupPart2();
void zGameLoopStartup();
void zGameExit();
// Binds each player that exists to the scene's player template filed under
// its index.
void zGameInitPlayer(unsigned int sceneID);
bool zGame_AnAutoSaveSlotIsSet();

// The real scene service and the game core's scene asset service (its packs,
// the uid map, the domain state and object ids), registered with
// Game/zServices.h at start-up.
void zGameRegisterServices();

// The steps' state back to the start (tests).
void zGameResetStatics();
