// The front-end menu: the menu scene ("MNUS") with its own frame. The
// application's game-initialisation states load it, set it up, enter its
// mode and run its frames until a menu sets a pending portal, then leave it.
//
//   while (!zMenuInitLoad(mode, path)) NextFrame();   // the game initialisation, one step a frame
//   zMenuInitSetMode();
//   while (!zMenuSetup()) NextFrame();                // the sound preload, then the scene set-up
//   const char* path = nullptr;
//   u32 next;
//   while ((next = zMenuLoop(0, path)) == 0) NextFrame();
//   zMenuExit();
//
// The menu frame reads the controllers, keeps the console-requirement pad
// checks, updates the scene, the rumble and the viewports and draws the UI;
// players are not updated. Main thread only.
#pragma once

#include "Platform/Types.h"

bool zMenuInitLoad(unsigned mode, const char* path);
bool zMenuSetup();
void zMenuInitSetMode();
// The scene id to go to (and its path), or 0 while the menu stays.
u32 zMenuLoop(int, const char*& nextScenePath);
void zMenuExit();
// On resume the menu clock restarts one vertical blank before now.
void zMenuPause(bool paused);
s32 zFrontEndMenuRunning();
u32 zMenuIsFirstBoot();

// The events every object receives when the menu is set up.
constexpr u32 kMenuSetupEvent0 = 0xD576CA21;
constexpr u32 kMenuSetupEvent1 = 0xD9B20356;

// The menu's statics back to program start (tests).
void zMenuResetForTests();
// The menu clock's last time and the last frame's length, seconds (tests).
float zMenuLastTime();
float zMenuElapsed();
