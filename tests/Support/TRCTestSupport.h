// A game interface for tests: message boxes animate for a set number of
// queries, every call is counted, and the report output is captured.
//
//   TestSupport::FakeGame game;                 // registered while it lives
//   game.animateQueries = 2;                    // a box takes 2 queries to open or close
//   ... TRC::MsgBoxManager::Instance.Update() ...
//   game.shown.back()->message                  // the boxes loaded, in order
#pragma once

#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/TRCModule.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/ReportCapture.h"

#include <string>
#include <vector>

namespace TestSupport {

class FakeGame : public TRC::GameInterface {
 public:
  FakeGame() { TRC::trcModule->RegisterGameInterface(this); }
  ~FakeGame() override { TRC::trcModule->RegisterGameInterface(nullptr); }

  void LoadMessageBox(TRC::TRCMsgBox* box) override {
    loaded.push_back(box);
    loadingLeft = loadQueries;
  }
  void ShowMessageBox() override {
    ++showCalls;
    animateLeft = animateQueries;
  }
  void HideMessageBox() override {
    ++hideCalls;
    animateLeft = animateQueries;
  }
  bool IsMessageBoxLoaded() override { return loadingLeft-- <= 0; }
  bool IsMessageBoxVisible() override { return animating; }
  // True once the box has opened; false once it has closed.
  bool IsMessageBoxAnimating() override {
    if (animateLeft > 0) {
      --animateLeft;
      return animating;
    }
    animating = showCalls > hideCalls;
    return animating;
  }
  bool PauseGame(bool) override {
    if (refusePauses > 0) {
      --refusePauses;
      return false;
    }
    ++pauses;
    return true;
  }
  void ResumeGame(bool, bool) override { ++resumes; }
  int GetPlayerPort(int index) override { return index; }
  int GetPlayerIndexFromPort(int port) override { return port; }
  int GetPlayerNameTagPort(int index) override { return index; }
  void ReturnToMainMenu() override {}
  bool IsInMainMenu() override { return false; }
  const char* GetGameName() override { return "Game"; }
  const char* GetGameComment() override { return comment.c_str(); }
  bool IsSignedIn() override { return true; }
  void OnSaveRequested() override {}
  void HideAutosavingIndicator() override {}
  void SetAutoSaveSlot(int, int) override {}
  bool ShowVirtualKeyboard(const char* defaultText, const char* titleText, const char* descriptionText,
                           int maxResultTextSize) override {
    keyboards.push_back({defaultText, titleText, descriptionText, maxResultTextSize});
    return showKeyboard;
  }
  void ShowFriendSelector() override {}

  int loadQueries = 0;     // IsMessageBoxLoaded answers false this often after a load
  int animateQueries = 0;  // IsMessageBoxAnimating keeps its old answer this often
  int refusePauses = 0;
  int loadingLeft = 0;
  int animateLeft = 0;
  bool animating = false;
  int showCalls = 0, hideCalls = 0, pauses = 0, resumes = 0;
  std::vector<TRC::TRCMsgBox*> loaded;
  struct Keyboard {
    std::string defaultText, titleText, descriptionText;
    int maxResultTextSize;
  };
  std::vector<Keyboard> keyboards;  // the keyboards asked for
  bool showKeyboard = true;          // what ShowVirtualKeyboard answers
  std::string comment = "Fitness";
};

// Runs the queue until the current box is on screen (at most n updates).
inline TRC::TRCMsgBox* ShowCurrentBox(int n = 20) {
  TRC::MsgBoxManager& m = TRC::MsgBoxManager::Instance;
  for (int i = 0; i < n; ++i) {
    if (m.curMsgBox && m.curMsgBox->state == TRC::TRCMsgBox::State_Visible) return m.curMsgBox;
    m.Update();
  }
  return m.curMsgBox && m.curMsgBox->state == TRC::TRCMsgBox::State_Visible ? m.curMsgBox : nullptr;
}

}  // namespace TestSupport
