/*
 * Keeps the cheat state and the flag that gates achievement awards. The flag starts false, so
 * zAchievementsMgr::_Award drops requests until zCheatRemoveAll has run. Movie calls are matched
 * by name, and a null retVal only skips the answer.
 */
#include "Game/App/zCheat.h"

#include "Engine/Math/Vector.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Scene/zSceneVisual.h"
#include "Platform/GFx/GFxValue.h"

#include <cstring>

u8 gGameCheats = 0;
u8 gGameCheatsUnlocked = 0;
bool achievmentsAllowed = false;

void zCheatRemoveAll() {
  gGameCheats = 0;
  gGameCheatsUnlocked = 0;
  globals.settings.TakeDamage = 1;
  zSceneSetBWSwitchParams(1.0f, true, Math::Vector3(1.0f, 1.0f, 1.0f));
  achievmentsAllowed = true;
}

bool zCheatAchievementsAllowed() { return achievmentsAllowed; }

bool zCheatExternalInterface(const GFxValue*, unsigned int, GFxValue* retVal, const char* eventName) {
  if (!eventName) return false;
  if (std::strcmp(eventName, "GetNumCheats") == 0) {
    if (retVal) retVal->SetNumber(0.0);
    return true;
  }
  if (std::strcmp(eventName, "IsCheatEnabled") == 0 || std::strcmp(eventName, "IsCheatUnlocked") == 0) {
    if (retVal) retVal->SetBoolean(false);
    return true;
  }
  // Reports the toggle as handled but changes no state and leaves retVal unset.
  return std::strcmp(eventName, "ToggleCheat") == 0;
}
