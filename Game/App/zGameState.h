// The game's two-level state: the game mode (title, pause, game) and the
// combined game state within it, the pause rules and the load phase.
//
//   zGameStateSwitch(Vuva::eState_Game_Playing);        // mode follows the state
//   if (zGamePauseIfPossible(Vuva::eState_Pause_Pause)) ...
//   if (zGameIsPaused()) ...                            // 1 or 2: paused
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

enum eGameMode {
  eGameMode_Title = 0,
  eGameMode_Pause = 1,
  eGameMode_Game = 2,
  eGameMode_Count = 3,
};

namespace Vuva {
enum eGameStateCombined {
  eState_Title_Start = 0,
  eState_Title_Attract = 1,
  eState_Pause_Pause = 2,
  eState_Pause_TRC = 3,
  eState_Pause_Join = 4,
  eState_Pause_Misc = 5,
  eState_Game_FirstTime = 6,
  eState_Game_Playing = 7,
  eState_Game_SceneSwitch = 8,
  eState_Game_Dead = 9,
  eState_Game_Exit = 10,
  END_eState_ENUM = 11,
};
}  // namespace Vuva

enum _GameOstrich {
  eGameOstrich_Loading = 0,
  eGameOstrich_PlayingMovie = 1,
  eGameOstrich_InScene = 2,
  eGameOstrich_Total = 3,
};

// The event every dispatcher receives, forced, when the state changes; its
// parameter is the new state.
constexpr u32 kGameStateEvent = 0xB32A134C;

extern eGameMode gGameMode;                    // eGameMode_Count at start
extern Vuva::eGameStateCombined gGameState;    // eState_Game_Dead at start
extern _GameOstrich gGameOstrich;
extern int ostrich_delay;  // frames before the load phase becomes InScene
extern bool gExitAfterPause;
extern int pause_type;
extern float sGameOverTimer;
// Owned by the letterbox: the bars are showing.
extern bool screenLetterBoxActive;

eGameMode GameModeFromGameState(Vuva::eGameStateCombined s);
Vuva::eGameStateCombined zGameStateGet();
eGameMode zGameModeGet();
_GameOstrich zGameGetOstrich();
void zGameSetOstrich(_GameOstrich o);

// Switches the state; a change of mode runs its side effects first, a change
// of state tells the dispatchers.
void zGameStateSwitch(Vuva::eGameStateCombined s);
// The switch, then the side effects of entering the state.
void zGameStateSwitchEvent(Vuva::eGameStateCombined s);
void TransitioningMode_GameToPause();
void TransitioningMode_PauseToGame();

// 0 not paused; 1 in pause or title mode, in the TRC pause or in a pure
// cinematic; 2 while the custom session's first packs load.
int zGameIsPaused();
bool zGameIsInPureCinematic();
// 0 no, 1 yes, 2 a controller must be reconnected first.
int zGameOkToPause();
void zGamePause(Vuva::eGameStateCombined s);
bool zGamePauseIfPossible(Vuva::eGameStateCombined s);

// Everything above back to its start value (tests).
void zGameStateReset();
