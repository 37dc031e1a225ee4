/*
 * Answers the console-requirement layer by driving UI movies and the game's pause state through
 * the host from xGameGetHost. Loading a box stores it in curTRCMsgBox and starts the dialogue
 * movie; showing it sends the texts to that movie, and hiding it only asks the movie to play out.
 * The visible flag falls when the movie reports closing or when a poll finds it stopped. Pauses
 * are counted: the outermost one records the mode and state, and the last resume works from that
 * record.
 */
#include "Core/x/xGameInterface.h"

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGameHost.h"
#include "Core/x/xString.h"
#include "Core/x/xText.h"
#include "Core/x/xUIDMgr.h"
#include "Core/Wii/iFMV.h"
#include "Platform/GFx/GFxValue.h"

xGameInterface g_gameInterface;

namespace {

// Game modes and states the console pause moves between.
constexpr int kModeTitle = 0;
constexpr int kModePause = 1;
constexpr int kModeGame = 2;
constexpr int kStateTitleStart = 0;
constexpr int kStatePauseTRC = 3;
constexpr int kStatePlaying = 7;

constexpr u32 kDisablePointers = 0x59DCA4FA;  // "Disable Pointers"

// The movies' uid-map names, hashed once.
const u32 kMessageBoxName = xStrHash("SharedDialogueBox_reference");
const u32 kAutosavingName = xStrHash("AutosavingIndicator_reference");
const u32 kKeyboardName = xStrHash("VirtualKeyboard_reference");
const u32 kFriendSelectorName = xStrHash("FriendSelector_reference");

// A name missing from the uid map gives 0, and the scene is then not searched.
xBase* FindMovie(u32 nameHash) {
  const u64 uid = xUIDMgrFindUID(nameHash);
  return uid ? zSceneFindObject(uid) : nullptr;
}

// The pointer is kept after the first hit, while a miss is looked up again on the next call.
xBase* MessageBoxMovie(xGameInterface& gi) {
  if (!gi.messageBox) gi.messageBox = FindMovie(kMessageBoxName);
  return gi.messageBox;
}

const char* ImageName(TRC::TRCMsgBox::ImageType image) {
  switch (image) {
    case TRC::TRCMsgBox::Image_Caution:
      return "caution";
    case TRC::TRCMsgBox::Image_Danger:
      return "danger";
    case TRC::TRCMsgBox::Image_Join:
      return "join";
    case TRC::TRCMsgBox::Image_Save:
      return "save";
    default:
      return "";
  }
}

const char* LocalisedOr(const char* key, const char* fallback) {
  const char* t = xTextFindString(key);
  return t ? t : fallback;
}

}  // namespace

// The box is kept by pointer, not copied, so it must stay alive until ShowMessageBox has read it.
// A null box starts the movie with no pad or pointer in control.
void xGameInterface::LoadMessageBox(TRC::TRCMsgBox* box) {
  xBase* movie = MessageBoxMovie(*this);
  if (!movie) return;
  curTRCMsgBox = box;
  xGameHost& host = xGameGetHost();
  const u32 input = box ? static_cast<u32>(box->inputType) : 0u;
  host.MovieSetInput(movie, input, input);
  host.MoviePlay(movie);
  if (box && !box->yesText) {
    Vuva::EventAny p;
    p.SetS32(0, 1);
    zEntEvent(movie, kDisablePointers, &p);
  }
}

void xGameInterface::ShowMessageBox() {
  xBase* movie = MessageBoxMovie(*this);
  if (!movie) return;
  messageBoxVisible = messageBoxAnimating = true;
  const TRC::TRCMsgBox* box = curTRCMsgBox;
  xGameHost& host = xGameGetHost();
  host.MovieSetVariable(movie, "_root.promptType", box ? static_cast<int>(box->promptType) : 0);
  // The movie function takes these by position, so their order and the count of 7 must change
  // together with it. Absent texts go as null.
  const char* args[7] = {
      box ? box->message : nullptr,
      box ? box->header : nullptr,
      box ? box->yesText : nullptr,
      box ? box->noText : nullptr,
      ImageName(box ? box->image : TRC::TRCMsgBox::Image_None),
      box && box->defaultNo ? "1" : nullptr,
      box ? box->otherText : nullptr,
  };
  host.MovieInvoke(movie, "_root.PlayMessageBoxIn", 7, args);
}

// messageBoxVisible stays set here because the box is still on screen while it plays out;
// IsMessageBoxAnimating or MessageBoxClosed clears it later.
void xGameInterface::HideMessageBox() {
  messageBoxAnimating = true;
  if (xBase* movie = MessageBoxMovie(*this)) xGameGetHost().MovieInvoke(movie, "_root.PlayMessageBoxOut", 0, nullptr);
}

bool xGameInterface::IsMessageBoxLoaded() {
  xBase* movie = MessageBoxMovie(*this);
  return movie && xGameGetHost().MovieIsLoaded(movie);
}

// The movie decides the answer, not the messageBoxAnimating flag. The query also changes state:
// once the movie has stopped it clears both flags, so polling it is what completes a hide.
bool xGameInterface::IsMessageBoxAnimating() {
  xBase* movie = MessageBoxMovie(*this);
  if (!movie) return false;
  if (xGameGetHost().MovieIsPlaying(movie)) return true;
  MessageBoxClosed();
  return false;
}

bool xGameInterface::PauseGame(bool force) {
  // Only the step from 0 to 1 pauses anything. A second call finds 1, raises the count to 2 and
  // reports the pause in force, leaving the recorded mode and state untouched.
  if (pauseReferenceCount++ > 0) return gameTRCPaused;
  xGameHost& host = xGameGetHost();
  previousGameMode = host.GameMode();
  previousGameState = host.GameState();
  iFMVHandleSystemMsg(true);
  // A game already in its own pause mode only has its state switched to 3 by event. Any other
  // mode, or a pause mode already in state 3, takes the longer path.
  if (previousGameMode != kModePause || previousGameState == kStatePauseTRC) {
    host.PauseMoviesForTRC(true);
    if (previousGameMode == kModeTitle) {
      host.PauseMoviesForMenu(true);
    } else if (!force) {
      if (!host.GamePauseIfPossible(kStatePauseTRC)) {
        // A refusal drops the count to 0, so the next PauseGame counts as the outermost again and
        // asks the game anew.
        pauseReferenceCount = 0;
        return false;
      }
    } else {
      host.GamePause(kStatePauseTRC);
    }
  } else {
    host.GameStateSwitchEvent(kStatePauseTRC);
    host.PauseMoviesForTRC(true);
  }
  gameTRCPaused = true;
  return true;
}

void xGameInterface::ResumeGame(bool force, bool) {
  // The count never goes below 0. After two pauses the first resume leaves 1 and returns; the
  // second reaches 0 and goes on.
  if (pauseReferenceCount > 0) --pauseReferenceCount;
  if (pauseReferenceCount > 0) return;
  xGameHost& host = xGameGetHost();
  iFMVHandleSystemMsg(false);
  if (!gameTRCPaused) return;
  gameTRCPaused = false;
  // Without force, the recorded state is restored only while the game is still in state 3, so a
  // state set by something else meanwhile is not overwritten. A game now at state 0 skips the
  // restore but still has its movies resumed.
  if (host.GameState() == kStatePauseTRC || force) {
    host.GameStateSwitch(previousGameState);
    if (previousGameMode == kModeTitle) host.PauseMoviesForMenu(false);
  } else if (host.GameState() != kStateTitleStart) {
    return;
  }
  host.PauseMoviesForTRC(false);
}

int xGameInterface::GetPlayerPort(int player) { return xGameGetHost().PlayerPort(player); }

int xGameInterface::GetPlayerIndexFromPort(int port) { return xGameGetHost().PlayerOfPadPort(port); }

void xGameInterface::ReturnToMainMenu() {
  xGameHost& host = xGameGetHost();
  host.GameStateSwitch(kStatePlaying);
  host.PortalToMainMenu();
}

bool xGameInterface::IsInMainMenu() { return xGameGetHost().InMainMenu(); }

const char* xGameInterface::GetGameName() { return LocalisedOr("NAM_GAME_NAME_SAVE", "GAME_NAME"); }

const char* xGameInterface::GetGameComment() { return LocalisedOr("NAM_GAME_NAME_SAVE_2", "GAME_NAME"); }

// Slot 0 counts as having no save, so such a player is not signed in even when not forced to be a
// guest.
bool xGameInterface::IsSignedIn() {
  xGameHost& host = xGameGetHost();
  const int player = host.PlayerUI();
  return !host.PlayerForceGuest(player) && host.AutoSaveSlot(player) != 0;
}

void xGameInterface::HideAutosavingIndicator() {
  if (autosavingIndicator)
    xGameGetHost().MovieInvoke(autosavingIndicator, "_root.RequestHideAutosavingIndicator", 0, nullptr);
}

void xGameInterface::SetAutoSaveSlot(int slot, int player) {
  xGameGetHost().SetAutoSaveSlot(player, static_cast<u32>(slot));
}

bool xGameInterface::ShowVirtualKeyboard(const char* title, const char* text, const char* initial, int max) {
  xBase* movie = FindMovie(kKeyboardName);
  xGameHost& host = xGameGetHost();
  // A keyboard already in use is refused, so a second request cannot replace its title and text.
  if (!movie || host.MovieIsPlaying(movie)) return false;
  host.MoviePlay(movie);
  const GFxValue args[4] = {title, text, initial, static_cast<double>(max)};
  host.MovieInvokeValues(movie, "_root.Init", 4, args);
  return true;
}

bool xGameInterface::StartFriendSelector() {
  xBase* movie = FindMovie(kFriendSelectorName);
  xGameHost& host = xGameGetHost();
  if (!movie || host.MovieIsPlaying(movie)) return false;
  host.MoviePlay(movie);
  return true;
}

void xGameInterface::ShowFriendSelector() { StartFriendSelector(); }

void xGameInterface::ResetPreviousModeAndState() {
  previousGameMode = kModeGame;
  previousGameState = kStatePlaying;
}

// The pause count and gameTRCPaused are not reset here, so a pause held across the scene change
// resumes to Playing, not to a state of the old scene.
void xGameInterface_SceneSetup() {
  g_gameInterface.ResetPreviousModeAndState();
  // The scene's movies are those of the new scene.
  g_gameInterface.messageBox = nullptr;
}
