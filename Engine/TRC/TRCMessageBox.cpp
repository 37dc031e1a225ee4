/*
 * Keeps a priority-ordered queue of message boxes and drives one of them at a time through
 * loading, opening, visible and closing. Add and Remove change only the queue; Update compares the
 * queue's head with curMsgBox and makes the calls into the game interface that bring the screen
 * into line. Each box records its own state through SetState, and Update reads that state to
 * decide the next step. Because of this a box taken out of the queue while on screen is still
 * closed properly, at a later update.
 */
#include "Engine/TRC/TRCMessageBox.h"

#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/TRCModule.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunProgress.h"

#include <string>

namespace TRC {

namespace {
LoadingScreenTest gLoadingScreenTest = nullptr;

GameInterface* Game() { return trcModule ? trcModule->GetGameInterface() : nullptr; }
}  // namespace

void SetLoadingScreenTest(LoadingScreenTest test) { gLoadingScreenTest = test; }

MsgBoxManager MsgBoxManager::Instance;

TRCMsgBox::TRCMsgBox()
    : message(nullptr),
      yesText(nullptr),
      noText(nullptr),
      otherText(nullptr),
      header(nullptr),
      image(Image_None),
      promptType(Button_None),
      msgType(MsgType_LowPriority),
      responseType(Response_None),
      inputType(InputTypeNone),
      defaultNo(false),
      userData(nullptr),
      state(State_Hidden),
      cb(nullptr),
      cbData(nullptr) {}

void TRCMsgBox::SetState(VisibleState newState) {
  state = newState;
  // The state is stored first, so a callback that looks at the box already sees the new one.
  if (cb) cb(newState, cbData);
}

void TRCMsgBox::Load() {
  if (!message) message = "";
  if (GameInterface* game = Game()) game->LoadMessageBox(this);
  SetState(State_Loading);
}

void TRCMsgBox::Show() {
  if (!message) message = "";
  GameInterface* game = Game();
  if (!game || !game->IsMessageBoxLoaded()) return;  // tried again at the next update
  game->ShowMessageBox();
  SetState(State_Opening);
}

void TRCMsgBox::Close(ResponseType response) {
  responseType = response;
  if (GameInterface* game = Game()) game->HideMessageBox();
  SetState(State_Closing);
}

void TRCMsgBox::Hidden() {
  // cb hears State_Hidden before OnHidden runs, and Update clears curMsgBox only after both.
  SetState(State_Hidden);
  OnHidden();
}

namespace {
// The wait a box on screen stands for.
std::string BoxWait(const TRCMsgBox* box) {
  // A null message gives the same text as an empty one, so Load replacing null with "" does not
  // make Remove's text differ from Add's.
  return std::string("an answer to the message box \"") + (box->message ? box->message : "") + "\"";
}
}  // namespace

bool MsgBoxManager::Add(TRCMsgBox* box) {
  if (!box) return false;
  if (IsInQueue(box)) return true;
  if (queueSize >= kQueueSize) {
    OSReport("TRC: message box \"%s\" refused: %d boxes are queued already\n", box->message ? box->message : "",
             queueSize);
    return false;
  }
  int at = 0;
  while (at < queueSize && msgBoxQueue[at]->msgType <= box->msgType) ++at;
  for (int i = queueSize; i > at; --i) msgBoxQueue[i] = msgBoxQueue[i - 1];
  msgBoxQueue[at] = box;
  ++queueSize;
  Platform::RunProgress::Waiting(BoxWait(box));
  return true;
}

void MsgBoxManager::Remove(TRCMsgBox* box) {
  for (int i = 0; i < queueSize; ++i) {
    if (msgBoxQueue[i] != box) continue;
    Platform::RunProgress::Waited(BoxWait(box));
    for (int j = i; j + 1 < queueSize; ++j) msgBoxQueue[j] = msgBoxQueue[j + 1];
    msgBoxQueue[--queueSize] = nullptr;
    return;
  }
}

bool MsgBoxManager::IsInQueue(const TRCMsgBox* box) const {
  for (int i = 0; i < queueSize; ++i)
    if (msgBoxQueue[i] == box) return true;
  return false;
}

// Looks through the whole queue, so a box still waiting its turn counts as well.
bool MsgBoxManager::IsBackoutMessageVisible() const {
  for (int i = 0; i < queueSize; ++i)
    if (msgBoxQueue[i]->promptType == TRCMsgBox::Button_No) return true;
  return false;
}

void MsgBoxManager::Update() {
  GameInterface* game = Game();
  TRCMsgBox* cur = curMsgBox;
  if (cur && game) {
    switch (cur->state) {
      case TRCMsgBox::State_Closing:
        // Once the box is gone, control runs on below, so the next box can start loading in this
        // same update.
        if (!game->IsMessageBoxAnimating()) {
          game->ResumeGame(true, false);
          cur->Hidden();
          curMsgBox = nullptr;
        }
        break;
      case TRCMsgBox::State_Loading:
        cur->Show();
        return;
      case TRCMsgBox::State_Opening:
        if (!game->IsMessageBoxAnimating()) return;
        cur->SetState(TRCMsgBox::State_Visible);
        // The queue emptied while the box was loading or opening, so nobody waits for its answer
        // any more.
        if (queueSize == 0) cur->Close(TRCMsgBox::Response_None);
        return;
      default:
        break;
    }
  }
  if ((gLoadingScreenTest && gLoadingScreenTest()) || !game) return;
  TRCMsgBox* head = queueSize > 0 ? msgBoxQueue[0] : nullptr;
  if (curMsgBox == head) return;
  // A preempted box stays queued if it was not removed, and is loaded again when it is back at the
  // head.
  if (curMsgBox && curMsgBox->state == TRCMsgBox::State_Visible) curMsgBox->Close(TRCMsgBox::Response_Preempted);
  if (curMsgBox && curMsgBox->state != TRCMsgBox::State_Hidden) return;
  // When the game refuses to pause, nothing has changed yet and the next update tries again.
  if (!head || !game->PauseGame(false)) return;
  curMsgBox = head;
  head->Load();
}

void MsgBoxManager::Response(TRCMsgBox::ResponseType response) {
  TRCMsgBox* cur = curMsgBox;
  if (!cur) return;
  cur->Close(response);
  Remove(cur);
}

void MsgBoxManager::Reset() {
  for (TRCMsgBox*& b : msgBoxQueue) b = nullptr;
  queueSize = 0;
  curMsgBox = nullptr;
}

}  // namespace TRC
