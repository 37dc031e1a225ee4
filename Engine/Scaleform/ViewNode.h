// Movie views: one playing instance of a loaded movie for one owner (a
// World::ScaleformJQAsset) on one target, a screen display index or the uid
// of a texture. Every call from the game into a movie is queued on its view
// as an SFEventNode and applied by the Flash module at the view's next
// update; controller buttons and pointers become the kit's key and mouse
// events at once.
//
//   Scaleform::ViewNode* v = coord->GetMovieByAsset(&owner);
//   v->SetButtonState(0, buttons, false);   // key events for what changed
//   v->SetMouseState(0, x, y, pressed);     // a move, a press or a release
//
// Views are made and dropped by the coordinator (Engine/Scaleform/Coordinator.h).
#pragma once

#include "Engine/Memory/StackAllocator.h"
#include "Engine/Scaleform/DirectAccess.h"
#include "Engine/Util/PoolList.h"
#include "Platform/Types.h"

class GFxMovieView;
class GFxValue;

namespace World {
class ScaleformJQAsset;
}

namespace Scaleform {

struct MovieNode;

enum eSFEventType : u32 {
  eSFEvent_SetTargetLoc = 0,
  eSFEvent_SetViewportNum = 1,
  eSFEvent_SetUserLoggedIn = 2,
  eSFEvent_SetStorageDeviceSelected = 3,
  eSFEvent_SetSaveFileExists = 4,
  eSFEvent_SetPlayerInControl = 5,
  eSFEvent_SendSavedValues = 6,
  eSFEvent_SavingStarted = 7,
  eSFEvent_SavingFinished = 8,
  eSFEvent_TextboxOn = 9,
  eSFEvent_TextboxOff = 10,
  eSFEvent_TextboxRetract = 11,
  eSFEvent_TextboxExpand = 12,
  eSFEvent_TextboxSetString = 13,
  eSFEvent_TextboxSetType = 14,
  eSFEvent_TextboxSetCounter = 15,
  eSFEvent_TextboxSetTotalCounter = 16,
  eSFEvent_TextboxSetMinutes = 17,
  eSFEvent_TextboxSetSeconds = 18,
  eSFEvent_TextboxSetAnimationType = 19,
  eSFEvent_InvokeASFunc = 20,
  eSFEvent_SetASVar = 21,
  eSFEvent_SetASArray = 22,
  eSFEvent_SetMultiplayerIRMouse = 23,
  eSFEvent_Initialize = 24,
  eSFEvent_SaveLoad_Wii_NAND02 = 25,
  eSFEvent_SaveLoad_Wii_NAND03 = 26,
  eSFEvent_SaveLoad_Wii_NAND05 = 27,
  eSFEvent_SaveLoad_Wii_NAND06 = 28,
  eSFEvent_SaveLoad_Wii_NAND07 = 29,
  eSFEvent_SaveLoad_Wii_NAND08 = 30,
  eSFEvent_SaveLoad_Wii_NAND11 = 31,
  eSFEvent_Nunchuk_Disconnected = 32,
  eSFEvent_Nunchuk_Connected = 33,
  eSFEvent_MovieFinished = 34,
  eSFEvent_MovieCancelled = 35,
  eSFEvent_CheckSaveSuccessful = 36,
  eSFEvent_CheckSaveFailed = 37,
};

// One queued call.
struct SFEventNode {
  static constexpr int kMaxPath = 51;

  // An event with numArgs undefined values and the path (null for none);
  // null, with a report, when the path is longer than kMaxPath.
  static SFEventNode* Create(eSFEventType e, unsigned numArgs, const char* path);
  static void Destroy(SFEventNode* node);
  // Argument i becomes a copy of text that the event keeps until it goes.
  void SetOwnedString(unsigned i, const char* text);

  eSFEventType e = eSFEvent_SetTargetLoc;
  GFxValue* arg = nullptr;
  unsigned numArgs = 0;
  char str[kMaxPath + 1] = {};
  char* ownedText = nullptr;
};

// String calls made before their owner's kit view exists, replayed at the
// view's first applied update.
struct SFEventStringBackupNode {
  static constexpr int kMaxArgs = 6;
  World::ScaleformJQAsset* scaleformAsset = nullptr;  // null: a free slot
  int numStringArgs = 0;
  char* funcString = nullptr;
  char* funcStringArgs[kMaxArgs] = {};
};

class SFEventStringBackupList {
 public:
  static constexpr int kSlots = 4;
  ~SFEventStringBackupList();
  // False (with a report) when every slot is taken or there are more than
  // kMaxArgs arguments: the call is dropped.
  bool Add(World::ScaleformJQAsset* owner, const char* funcName, const char* const* args, unsigned numArgs);
  SFEventStringBackupNode* Get(World::ScaleformJQAsset* owner);
  void Remove(SFEventStringBackupNode* node);
  void Remove(World::ScaleformJQAsset* owner);

  SFEventStringBackupNode nodes[kSlots];
};

// Which player controls a controller port; registered by the game (its
// player container). Without it every port belongs to player index 0.
using PlayerIndexForPort = int (*)(unsigned char portNum);
void SetPlayerIndexForPort(PlayerIndexForPort hook);

class ViewNode {
 public:
  static constexpr int kMaxPendingEvents = 256;
  static constexpr int kMaxDisplayObjects = 768;
  static constexpr float kRepeatFirst = 0.5f;
  static constexpr float kRepeatNext = 0.1f;
  static constexpr int kMice = 4;

  ViewNode();
  ~ViewNode();
  ViewNode(const ViewNode&) = delete;
  ViewNode& operator=(const ViewNode&) = delete;

  void SetPersist(bool p) { persist = p; }
  // Appends; false (with a report, the event freed) when the queue is full.
  bool AddPendingEvent(SFEventNode* event);
  void CleanupPendingEvents();
  // Empties the direct-access lists and frees every display-object node,
  // unbinding its proxy.
  void CleanupMovieClips();
  // Applies the owner's target (screen or texture) to the kit view.
  void RefreshViewport();
  void SetButtonState(unsigned char portNum, int newButtonState, bool initState);
  void SetMouseState(unsigned int mouseIdx, float x, float y, int newMouseButtonState);
  // Releases and drops the kit view.
  void ReleaseMovieView();

  GFxMovieView* pMovieUpd = nullptr;
  World::ScaleformJQAsset* curJQAsset = nullptr;
  MovieNode* movie = nullptr;
  Util::PoolList<SFEventNode*> pendingEvents;
  Util::PoolList<DisplayObjectNode*> displayObjects;
  DirectAccess::FrameListContainer frameListOps;
  Memory::StaticStackAllocator memAllocator;
  int top = 0, left = 0, width = 0, height = 0;
  int dispLayer = 0;
  bool destroyed = false;
  bool refreshViewport = false;
  bool refreshNextFrame = false;
  bool renderMovie = false;
  bool paused = false;
  bool pauseCaughtUp = false;
  bool loaded = false;
  bool cleared = false;
  bool firstUpdate = false;
  bool pausedByTRC = false;
  bool markedForRelease = false;
  bool persist = false;
  bool loadPage = false;
  bool viewportOffsetEnabled = false;
  u64 viewnum = 0;
  int offsetX = 0, offsetY = 0;
  int buttonState[1] = {};
  float buttonRepeater[4] = {};
  bool buttonRepeaterEnabled[1] = {true};
  float mouseX[kMice] = {-10.0f, -10.0f, -10.0f, -10.0f};
  float mouseY[kMice] = {-10.0f, -10.0f, -10.0f, -10.0f};
  int mouseButton[kMice] = {};

 private:
  void* block = nullptr;
  void SendKey(bool down, unsigned keyCode, unsigned char keyboardIndex);
  void SendMouse(int type, unsigned int mouseIdx);
};

}  // namespace Scaleform
