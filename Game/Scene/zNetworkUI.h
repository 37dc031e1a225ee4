// The game's network state: whether the current game is networked, the
// scene-start debug hook, and the network UI, which keeps the match-making
// levels of the settings file and forwards lobby synchronisation to the
// front-end movie.
//
//   zNetwork::SetIsNetworkedGame(true);
//   zNetworkUI::Get()->ParseINI(ini);             // "MatchMakingLevels = LV01LV02"
//   u32 level = zNetworkUI::Get()->GetMap(1);     // 'LV02'
//   zNetworkUI::Get()->Invoke_SynchronizeVoteOptions(0x00000102);
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xIniFile;
namespace World {
class ScaleformJQAsset;
}

namespace zNetwork {
extern bool gIsNetworkedGame;
void SetIsNetworkedGame(bool on);
bool IsNetworkedGame();
}  // namespace zNetwork

namespace zNetworkDebug {
// Runs at scene initialisation; there is nothing to set up.
void DebugInit();
}  // namespace zNetworkDebug

enum eNetUIScreenState {
  eNetUIScreenState_Home = 0,
  eNetUIScreenState_Multiplayer = 1,
  eNetUIScreenState_Online = 2,
  eNetUIScreenState_SplitScreen = 3,
  eNetUIScreenState_QuickPlay = 4,
  eNetUIScreenState_MatchVoting = 5,
  eNetUIScreenState_CharacterSelect = 6,
  eNetUIScreenState_LevelSelect = 7,
};

class zNetworkUI {
 public:
  static constexpr int kMaxLevels = 32;

  struct MatchVotingSelectionData {
    u64 playerUID = 0;
    u8 playerSelection = 0;
  };

  // The one instance, made on the first call.
  static zNetworkUI* Get();

  // The match-making levels from "MatchMakingLevels": four-character codes,
  // upper-cased, white space between them skipped; a trailing group shorter
  // than four characters and groups past the 32nd are dropped.
  void ParseINI(const xIniFile* ini);
  // The level code at index; 0 past the table.
  u32 GetMap(u8 index) const;

  // Calls on the active movie (none without one).
  void Invoke_SynchronizeScreen(unsigned int screen);
  // The codes of bytes 2, 1 and 0 of packed, in that order.
  void Invoke_SynchronizeVoteOptions(unsigned int packed);
  void Invoke_ResetVotes();

  // The movie that hosts the lobby screens; nothing sets it in the game.
  World::ScaleformJQAsset* m_pActiveMovie = nullptr;
  u32 m_matchMakingLevels[kMaxLevels] = {};
  u32 m_nextLevel = 0xFFFFFFFF;
  u8 m_randomLevelsList[kMaxLevels] = {};
  u8 m_numMatchMakingLevels = 0;
  MatchVotingSelectionData m_matchVotingSelectionData[8] = {};
  eNetUIScreenState m_screenState = eNetUIScreenState_Home;
};
