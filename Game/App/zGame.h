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

// The game's host of the game core (its packs, the uid map, the domain state
// and object ids), the movie player's background and the disc-error
// service's question whether the game is paused, set at start-up.
void zGameRegisterServices();

// The steps' state back to the start (tests).
void zGameResetStatics();

// --- The game frame (Game/App/zGameLoop.cpp) ---------------------------------------------------------

// One game frame: 0 stay in gameplay, 1 leave for the next scene, 2 return
// to the front end.
int zGameLoopBody();
// The game-mode logic of a frame: 1 when a portal to another scene was
// accepted.
int zGameUpdateMode();
// The console-requirements layer's question before the program leaves
// (reset, power, HOME menu): true when it may leave now.
bool ShutdownCB();

// The frame's times and counts.
extern float sTimeElapsed;      // this frame's step time, seconds
extern float gRealTimeElapsed;  // before clamping
extern float sTimeCurrent;      // seconds since engine start-up
extern float t0, t1;
extern u32 gFrameCount;
extern u32 gSceneFrameCount;
// The direction markers of a portal into the current scene.
extern u64 sPlayerMarkerStartID[4];
extern int sPlayerMarkerStartTotal;
// Save before the program leaves (set by the save layer's callers).
extern bool saveBeforeShutdown;

// Registers, at start-up, the game's set-up of the scene's lights and their
// visibility test.
void zGameRegisterSteps();
// The game loop's scene start: the load phase's delay and the scene's frame
// count start again.
void zGameLoopSceneStart();
// Every player's statistics reset (the game's first entry, a portal).
void zGamePlayersResetStats();
// The frame's statics back to the start (tests).
void zGameLoopReset();
