// The game's side of the console-requirement services.
//
// The engine cannot draw its system message boxes, show a keyboard or name the
// game; the game layer implements this interface and registers it at start-up:
//
//   class MyGame : public TRC::GameInterface { ... };
//   TRC::trcModule->RegisterGameInterface(&myGame);
//
// Until one is registered, message boxes wait in their queue and the save
// banner has an empty title.
#pragma once

namespace TRC {

class TRCMsgBox;

class GameInterface {
 public:
  virtual ~GameInterface() = default;

  // Message boxes: start loading the box's movie with its texts, show it once
  // loaded, start closing it.
  virtual void LoadMessageBox(TRCMsgBox* box) = 0;
  virtual void ShowMessageBox() = 0;
  virtual void HideMessageBox() = 0;
  virtual bool IsMessageBoxLoaded() = 0;
  // The game's box-visible flag.
  virtual bool IsMessageBoxVisible() = 0;
  // The box's movie is on screen: the queue waits for true after
  // ShowMessageBox and for false after HideMessageBox.
  virtual bool IsMessageBoxAnimating() = 0;
  // Pauses the game for a box; false refuses (the queue asks again next update).
  virtual bool PauseGame(bool forcePause) = 0;
  virtual void ResumeGame(bool forceResume, bool unused) = 0;

  // Players and their pad ports.
  virtual int GetPlayerPort(int index) = 0;
  virtual int GetPlayerIndexFromPort(int port) = 0;
  // Answers as GetPlayerPort (the game's name tags use it).
  virtual int GetPlayerNameTagPort(int index) = 0;

  virtual void ReturnToMainMenu() = 0;
  virtual bool IsInMainMenu() = 0;
  // Localised texts, UTF-8: the game's name and the save banner's title.
  virtual const char* GetGameName() = 0;
  virtual const char* GetGameComment() = 0;
  virtual bool IsSignedIn() = 0;
  // Save handling of the game's own code.
  virtual void OnSaveRequested() = 0;
  virtual void HideAutosavingIndicator() = 0;
  virtual void SetAutoSaveSlot(int slot, int playerIndex) = 0;
  // Shows the on-screen keyboard; false when it cannot (its movie is
  // missing or already playing).
  virtual bool ShowVirtualKeyboard(const char* defaultText, const char* titleText, const char* descriptionText,
                                   int maxResultTextSize) = 0;
  virtual void ShowFriendSelector() = 0;
};

}  // namespace TRC
