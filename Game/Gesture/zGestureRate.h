// The gesture rate widget: exercises in which the player repeats movements
// as fast or as steadily as they can (punches, steps in a cycle). It
// recognises the movements of its list (gesture pieces) in a fixed cycle
// (sequential mode) or in any order (non-sequential mode), takes each
// accepted movement through a small move state machine with a queue for
// movements made while the previous one is still being handled, runs the
// command lists of each movement, shows the in-world prompts, and keeps the
// times between the last 5 accepted movements, from which it answers the
// player's rate. When no movement is accepted for a configured time it
// records a failure and may restart its cycle.
//
//   rate->Setup();                      // scene set-up
//   rate->ExerciseActionBegin(0);       // a behaviour-tree action starts the exercise
//   rate->Update(dt);                   // the scene's widget pass, after the pieces
//   float perSecond = rate->GetAverageGesturesPerSec(0);   // -1 before two movements
//
// The widget plays no animation: a move completes in the update after it
// started. Main thread only.
#pragma once

#include "Game/Gesture/zExerciseCmd.h"
#include "Game/Gesture/zQuickGesture.h"

class zGesturePiece;

namespace Vuva {

enum eInterruptType : u32 {
  eInterruptType_NoInterrupt = 0,
  eInterruptType_StartAnim = 1,
  eInterruptType_ChainAnim = 2,
};
enum eRateMode : u32 { eRateMode_Sequential = 0, eRateMode_NonSequential = 1 };

struct SequentialGestureRateEntry {
  u8 SubChainStart;  // the cycle restarts here after a failure
  u8 pad1, pad2, pad3;
  u8 unnamed4[4];
  BE<u64> Gesture;  // the gesture piece
  BE<u32> IdleAnimID;
  BE<u32> AnimID;  // the move's start animation
  BE<u32> ChainAnimSlowID;
  BE<u32> ChainAnimFastID;
  BE<u32> RecoverAnimID;  // back to idle
  u8 pad36[4];
  BE<u64> HUDIcon;     // not used
  u8 HUDLocation[16];  // not read
  BE<u64> HUDInWorldParams;  // the movement's prompt (zGestureHUD); 0 none
  u8 ShowQuickOrientationHUD;
  u8 pad4, pad5, pad6;
  ExerciseCmdList GestureRecognitionCommands;  // the movement becomes the awaited one
  ExerciseCmdList SuccessCommands;             // it is taken as a move
  ExerciseCmdList AnimSuccessCommands;         // its move completes
  u8 pad100[4];
};
static_assert(sizeof(SequentialGestureRateEntry) == 104 && offsetof(SequentialGestureRateEntry, Gesture) == 8 &&
              offsetof(SequentialGestureRateEntry, HUDInWorldParams) == 64 &&
              offsetof(SequentialGestureRateEntry, GestureRecognitionCommands) == 76 &&
              offsetof(SequentialGestureRateEntry, AnimSuccessCommands) == 92);

// A chain from a previous movement (numbered from 1) into this one.
struct GestureRateChain {
  BE<u32> PreviousGesture;
  BE<u32> ChainAnimSlowID;
  BE<u32> ChainAnimFastID;
};
static_assert(sizeof(GestureRateChain) == 12);

struct NonSequentialGestureRateEntry {
  BE<u64> Gesture;
  BE<u32> AnimID;
  BE<u32> RecoverAnimID;
  Schema::Array<GestureRateChain> Chains;
  ExerciseCmdList SuccessCommands;
  ExerciseCmdList AnimSuccessCommands;
};
static_assert(sizeof(NonSequentialGestureRateEntry) == 40 && offsetof(NonSequentialGestureRateEntry, Chains) == 16);

struct SequentialRate {
  u8 StartOnAny;  // while idle, any movement may start the cycle
  u8 pad[3];
  Schema::Array<SequentialGestureRateEntry> Gestures;
};
static_assert(sizeof(SequentialRate) == 12);

struct NonSequentialRate {
  BE<u32> IdleAnimID;
  ExerciseCmdList GestureRecognitionCommands;
  Schema::Array<NonSequentialGestureRateEntry> Gestures;
};
static_assert(sizeof(NonSequentialRate) == 20);

// The asset of a rate widget: 84 bytes of fields, stored in 88.
struct zGestureRateAsset {
  xBaseAsset base;
  BE<float> GestureIgnoreTime;  // no new movement is looked for this long after one
  u8 pad20[4];
  BE<u64> ReturnGesture;                 // a piece to make after each movement; 0 none
  BE<u32> ReturnToIdleInterruptable;     // eInterruptType
  BE<u32> RateType;                      // eRateMode: the member of u in use
  union {
    SequentialRate sequential;
    NonSequentialRate nonSequential;
  } u;
  u8 GoodEnoughGestureEnabled;  // sequential mode only
  u8 pad1, pad2, pad3;
  BE<s32> GoodEnoughNumGesturesReq;
  BE<float> FailureTime;  // 0 or less: never fails
  u8 FailureRestart;
  u8 pad4, pad5, pad6;
  ExerciseCmdList FailureCommands;
  u8 pad84[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zGestureRateAsset) == 88 && offsetof(zGestureRateAsset, ReturnGesture) == 24 &&
              offsetof(zGestureRateAsset, u) == 40 && offsetof(zGestureRateAsset, GoodEnoughGestureEnabled) == 60 &&
              offsetof(zGestureRateAsset, FailureTime) == 68 && offsetof(zGestureRateAsset, FailureCommands) == 76);

extern const Schema::Record kGestureRateRecord;

}  // namespace Vuva

class zGestureRate : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GestureRate;
  static constexpr int kStoredTimes = 5;
  static constexpr int kQueueSize = 5;
  static constexpr int kMaxQueuedNonSequential = 3;
  static constexpr int kCmdSlots = 4;

  enum zMoveState { eRate_Idle = 0, eRate_PerformingMove = 1, eRate_ReturningToIdle = 2 };

  // The state of one player slot.
  struct PlayerState {
    bool isInExerciseAction;
    bool hasStarted;  // a movement was accepted since the last start, failure or unpause
    s32 currentGestureIndex;
    s32 lastGestureIndex;
    float gestureTimer;  // since the last accepted movement
    bool waitingForReturn;
    zMoveState rateState;
    bool rateComplete;
    bool rateFailed;
    bool ratePaused;
    s8 numQueued;
    s8 lastSubChainIndex;
    u32 HUDVisibleFlags;
    s32 numGoodGestures;
    bool goodEnoughGestureDetected;
    bool goodEnoughIgnore;
    float goodEnoughIgnoreTimer;
    float goodEnoughIdleTimer;
    float goodEnoughMovementTimer;
    float storedTimes[kStoredTimes];  // -1: empty
    s8 lastStoredTime;                // ring position of the newest; -1 none
    s8 nonSequentialRateQueue[kQueueSize];  // -1: empty
  };

  struct CmdSlot {
    u32 cmdIdx;
    float cmdRemainingTime;
    const Vuva::ExerciseCmdList* cmdsList;  // null: free
  };

  zGestureRate(World::EntityHandleBase* handle, const Vuva::zGestureRateAsset* asset);
  ~zGestureRate() override;

  void Init(const Vuva::zGestureRateAsset* asset);
  // One piece pointer per movement, then Reset.
  void Setup();
  // "DebugReset" runs Setup, "Reset" Reset; others are ignored.
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  // Every slot's state cleared, the stored times emptied, the pieces looked
  // up again.
  void Reset();
  void Update(float dt);

  void ExerciseActionBegin(int player);
  void ExerciseActionEnd(int player);
  void PauseRateWidget(int player);
  void UnpauseRateWidget(int player, bool restart);

  // The mean of the stored intervals above 0; -1 when there is none.
  float GetAverageSecsPerGesture(int player) const;
  float GetAverageGesturesPerSec(int player) const;

  int GetAssetNumGestures() const;
  int GetNumQueued(int player) const;
  bool CanStartOnAnyGesture() const;
  bool CanUseGoodEnoughGesture(int player) const;
  bool GoodEnoughGestureWasDetected(int player) const;
  bool GetIsSubChainStart(int index) const;
  xBase* GetInWorldHUDParams(int index) const;
  u32 GetIdleAnimID(int index) const;
  u32 GetStartAnimID(int index) const;
  u32 GetSlowChainAnimID(int from, int to) const;
  u32 GetFastChainAnimID(int from, int to) const;
  u32 GetIdleRecoveryAnimID(int index) const;
  int GetNextSequentialGesture(int player) const;

  void PushIndexQueue(int player, int index);
  int PopIndexQueue(int player, int current);
  int GetIndexQueueFront(int player, int current) const;

  void RunStartGestureRecognitionCommands(int index);
  void RunGestureSuccessCommands(int index);
  void RunAnimationSuccessCommands(int index);

  void RateHUDShowUI(int index, int player);
  void RateHUDGestureSuccess(int index);
  void RateHUDShowStartingUI();
  void RateHUDHideAllUI(bool hideInWorldHUD);
  void RateHUDHideAllInWorldHUD();

  // The executor: a list into the last free slot (slot 0 when all are busy);
  // each update runs at most one due command per slot.
  void CmdStart(const Vuva::ExerciseCmdList* list);
  void CmdUpdate(float dt);

  const PlayerState& State(int player) const { return state[player]; }
  const CmdSlot& Cmd(int slot) const { return cmdSlots[slot]; }

  const Vuva::zGestureRateAsset* asset = nullptr;
  zGesturePiece** gesturePieces = nullptr;  // one per movement
  zGesturePiece* returnGesturePiece = nullptr;
  bool showFirstHUD = false;
  bool allHUDIconsShowing = false;
  bool hasInWorldHUD = false;  // not used

 private:
  bool Sequential() const;
  bool NonSequential() const;
  const Vuva::SequentialGestureRateEntry* SequentialEntry(int index) const;
  const Vuva::NonSequentialGestureRateEntry* NonSequentialEntry(int index) const;
  zGesturePiece* Piece(int index) const;
  u32 ChainAnimID(int from, int to, bool fast) const;
  int CheckForNextGesture(int player, float dt);
  void UpdateSlot(int i, float dt);
  void RunMoveStates(int i, PlayerState& s);
  void EmptyStoredTimes(PlayerState& s);
  void EmptyQueue(PlayerState& s);
  void ClearGoodEnough(PlayerState& s);
  void HidePrompt(int index);
  void RunCommand(const Vuva::ExerciseCmd& cmd);
  void FreePieces();

  PlayerState state[kGesturePlayerSlots] = {};
  CmdSlot cmdSlots[kCmdSlots] = {};
  int pieceCount = 0;  // the length of gesturePieces
};
