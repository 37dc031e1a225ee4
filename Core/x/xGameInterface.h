// The game's side of the console-requirement services: the engine's system
// message boxes are shown in the game's shared dialogue movie, the game is
// paused and resumed around them, players are mapped to controller ports, the
// game leaves for the main menu and names its save data.
//
//   TRC::trcModule->RegisterGameInterface(&g_gameInterface);   // at main initialisation
//   xGameInterface_SceneSetup();                               // at every scene set-up
//
// The dialogue, keyboard and friend-selector movies are found through the uid
// map by name; without them those operations do nothing or answer false.
// Main thread only.
#pragma once

#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Platform/Types.h"

struct xBase;

class xGameInterface : public TRC::GameInterface {
 public:
  void LoadMessageBox(TRC::TRCMsgBox* box) override;
  void ShowMessageBox() override;
  void HideMessageBox() override;
  bool IsMessageBoxLoaded() override;
  bool IsMessageBoxVisible() override { return messageBoxVisible; }
  bool IsMessageBoxAnimating() override;
  bool PauseGame(bool force) override;
  void ResumeGame(bool force, bool unused) override;
  int GetPlayerPort(int player) override;
  int GetPlayerIndexFromPort(int port) override;
  int GetPlayerNameTagPort(int player) override { return GetPlayerPort(player); }
  void ReturnToMainMenu() override;
  bool IsInMainMenu() override;
  const char* GetGameName() override;
  const char* GetGameComment() override;
  bool IsSignedIn() override;
  void OnSaveRequested() override {}
  void HideAutosavingIndicator() override;
  void SetAutoSaveSlot(int slot, int player) override;
  bool ShowVirtualKeyboard(const char* title, const char* text, const char* initial, int max) override;
  void ShowFriendSelector() override;

  // What the dialogue movie reports through its calls to the game.
  void MessageBoxOpened() { messageBoxAnimating = false; }
  void MessageBoxClosed() { messageBoxVisible = messageBoxAnimating = false; }
  void ResetPreviousModeAndState();
  // The friend selector started (false when its movie is missing or plays).
  bool StartFriendSelector();

  bool messageBoxVisible = false;
  bool messageBoxAnimating = false;
  bool gameTRCPaused = false;
  bool messageBoxEnabled = false;
  int previousGameMode = 2;   // eGameMode_Game
  int previousGameState = 7;  // eState_Game_Playing
  xBase* messageBox = nullptr;
  xBase* autosavingIndicator = nullptr;
  TRC::TRCMsgBox* curTRCMsgBox = nullptr;
  int pauseReferenceCount = 0;
};

extern xGameInterface g_gameInterface;

// Every scene set-up: the mode and state to return to after a console pause
// go back to Game and Playing, and the movies are looked up anew.
void xGameInterface_SceneSetup();
