// System message boxes: the queue of boxes the console's requirements ask for
// (controller prompts, save errors, friend messages, the game's own), shown
// one at a time through the game interface, most urgent first.
//
//   TRC::TRCMsgBox box;                       // owned by the caller
//   box.message = "=UI_TXT_RECONNECT_CONTROLLER_1";
//   box.msgType = TRC::TRCMsgBox::MsgType_Controller;
//   TRC::MsgBoxManager::Instance.Add(&box);  // shown at a later update
//   ...
//   TRC::MsgBoxManager::Instance.Remove(&box);
//
// The game reports the player's answer with MsgBoxManager::Response. Texts are
// localisation keys beginning with '='.
#pragma once

#include "Platform/Types.h"

namespace TRC {

class TRCMsgBox {
 public:
  enum ImageType { Image_None = 0, Image_Caution = 1, Image_Danger = 2, Image_Join = 3, Image_Save = 4 };
  enum ButtonPromptType {
    Button_None = 0,
    Button_OK = 1,
    Button_OK_Back = 2,
    Button_Yes_No = 3,
    Button_Yes_No_Large = 4,
    Button_Yes_No_Base = 5,
    Button_No = 6,
    Button_3_Options = 7,
  };
  // The priority: lower values are shown first.
  enum MessageType {
    MsgType_HighPriority = 0,
    MsgType_SaveLoad_Status = 1,
    MsgType_Controller = 2,
    MsgType_MidPriority = 3,
    MsgType_SaveLoad_Input = 4,
    MsgType_Nunchuk = 5,
    MsgType_Move = 6,
    MsgType_LowPriority = 7,
  };
  enum ResponseType {
    Response_Preempted = -1,
    Response_None = 0,
    Response_Yes = 1,
    Response_OK = 1,
    Response_No = 2,
    Response_Back = 2,
    Response_Other = 3,
  };
  enum InputType {
    InputTypeNone = 0,
    InputTypeP1 = 1,
    InputTypeP2 = 2,
    InputTypeP3 = 4,
    InputTypeP4 = 8,
    InputTypeAllPads = 64,
    InputTypePrimary = 128,
  };
  enum VisibleState { State_Hidden = 0, State_Loading = 1, State_Opening = 2, State_Visible = 3, State_Closing = 4 };

  // Told every new state of the box.
  using StateCallback = void (*)(VisibleState state, void* cbData);

  // Every field cleared, msgType MsgType_LowPriority.
  TRCMsgBox();
  virtual ~TRCMsgBox() = default;
  TRCMsgBox(const TRCMsgBox&) = delete;
  TRCMsgBox& operator=(const TRCMsgBox&) = delete;

  // Runs when the box has been hidden; nothing by default.
  virtual void OnHidden() {}
  // Starts loading the box's movie (state Loading).
  virtual void Load();
  // Shows the loaded box (state Opening); does nothing while it still loads.
  virtual void Show();
  // Stores the answer and starts closing the box (state Closing).
  virtual void Close(ResponseType response);
  // The box is gone from the screen (state Hidden).
  virtual void Hidden();

  const char* message;
  const char* yesText;
  const char* noText;
  const char* otherText;
  const char* header;
  ImageType image;
  ButtonPromptType promptType;
  MessageType msgType;
  ResponseType responseType;
  int inputType;  // InputType bits
  bool defaultNo;
  void* userData;
  VisibleState state;
  StateCallback cb;
  void* cbData;

  // Enters a state and tells cb.
  void SetState(VisibleState newState);
};

class MsgBoxManager {
 public:
  static constexpr int kQueueSize = 16;

  // Queues a box behind those of equal or more urgent priority. A box already
  // queued stays where it is; a full queue refuses the box with a report.
  // False when the box is not queued.
  bool Add(TRCMsgBox* box);
  // Takes a box out of the queue, keeping the order; unknown boxes are ignored.
  void Remove(TRCMsgBox* box);
  bool IsInQueue(const TRCMsgBox* box) const;
  // Some queued box offers only a back button.
  bool IsBackoutMessageVisible() const;
  // Once per step: moves the current box through its states, and shows the
  // head of the queue when nothing else is on screen.
  void Update();
  // The player's answer to the current box: the box closes and leaves the queue.
  void Response(TRCMsgBox::ResponseType response);
  // Empties the queue and forgets the current box (tests).
  void Reset();

  TRCMsgBox* msgBoxQueue[kQueueSize] = {};
  s32 queueSize = 0;
  TRCMsgBox* curMsgBox = nullptr;

  static MsgBoxManager Instance;
};

// While the game's loading screen is up no new box is shown. The game's UI
// installs the test at start-up (zUIRegisterServices); without one there is
// no loading screen.
using LoadingScreenTest = bool (*)();
void SetLoadingScreenTest(LoadingScreenTest test);

}  // namespace TRC
