// Cheats: this game has none. The state only ever returns to normal play
// (zCheatRemoveAll, at game start), and the menus' cheat calls answer that
// there are none.
//
//   zCheatRemoveAll();
//   if (zCheatAchievementsAllowed()) ...
//   handled = zCheatExternalInterface(args, argc, &ret, "GetNumCheats");   // ret = 0
#pragma once

#include "Platform/Types.h"

class GFxValue;

extern u8 gGameCheats;          // active cheats
extern u8 gGameCheatsUnlocked;  // unlocked cheats
extern bool achievmentsAllowed;

// No cheat active or unlocked, damage taken, the black-and-white switch
// back to normal, achievements allowed.
void zCheatRemoveAll();
bool zCheatAchievementsAllowed();
// Answers the movie calls "GetNumCheats", "IsCheatEnabled", "IsCheatUnlocked"
// and "ToggleCheat"; false for any other call.
bool zCheatExternalInterface(const GFxValue* args, unsigned int argCount, GFxValue* retVal, const char* eventName);
