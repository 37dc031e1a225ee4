// The gesture combo: one exercise move made of several movements in a fixed
// order (a step to the right, arms up, a step back). Its asset lists the
// gesture pieces to be made one after the other; an entry may instead name a
// sub-chain, a nested list of pieces walked inside that one entry. For each
// movement the combo waits until the awaited piece has just become correct,
// accepts it only once the entry's in-world prompt is ready, then advances,
// scores, counts streaks, shows the next prompt and runs the command lists
// the asset attaches to each step. A step the player misses is found by the
// prompt's own time-out: the combo counts a failure and moves on to the next
// checkpoint.
//
//   combo->Setup();                     // scene set-up
//   combo->ExerciseActionBegin(0);      // a behaviour-tree action starts the move
//   combo->Update(dt);                  // the scene's widget pass, after the pieces
//   u32 score = combo->GetScore(0);
//
// A sub-chain (zGestureSubChain) keeps its own position per player slot; a
// pattern (zGesturePattern) is carried without behaviour. The combo's
// executor runs up to eight command lists at once. Main thread only.
#pragma once

#include "Game/Gesture/zExerciseCmd.h"
#include "Game/Gesture/zQuickGesture.h"

class zGesturePiece;
class zGestureSubChain;

namespace Vuva {

enum eExerciseType : u32 { eExerciseType_MMACombo = 0, eExerciseType_UTM = 1 };
enum eComboMode : u32 { eComboMode_Sequential = 0 };

struct SequentialGestureComboEntry {
  u8 pad1, pad2, pad3;
  u8 unnamed3[5];
  BE<u64> Gesture;               // the step's piece
  BE<u64> NatalGestureFallback;  // not read
  BE<u64> SubChain;              // naming an object: the entry is a sub-chain
  u8 pad4, pad5, pad6;
  u8 unnamed35;
  BE<float> GestureTime;        // the time the prompt gives
  BE<u64> HUDInWorldParams;     // the step's prompt; 0 none
  BE<u64> HUDInWorldParamsP2;   // not read
  u8 pad7, pad8;
  u8 unnamed58[2];
  ExerciseCmdList GestureRecognitionCommands;  // the step becomes the awaited one
  ExerciseCmdList SuccessCommands;             // it is accepted
  ExerciseCmdList SingleFailureCommands;       // it is missed
  ExerciseCmdList TooFastCommands;             // it is made before its prompt was ready
  u8 pad92[4];
};
static_assert(sizeof(SequentialGestureComboEntry) == 96 && offsetof(SequentialGestureComboEntry, SubChain) == 24 &&
              offsetof(SequentialGestureComboEntry, GestureTime) == 36 &&
              offsetof(SequentialGestureComboEntry, HUDInWorldParams) == 40 &&
              offsetof(SequentialGestureComboEntry, GestureRecognitionCommands) == 60 &&
              offsetof(SequentialGestureComboEntry, TooFastCommands) == 84);

struct GestureComboType {
  BE<u32> type;  // eComboMode; not read
  Schema::Array<SequentialGestureComboEntry> Combo;
};
static_assert(sizeof(GestureComboType) == 12);

// The asset of a combo (72 bytes).
struct zGestureComboAsset {
  xBaseAsset base;
  BE<u32> ExerciseType;          // eExerciseType; not read
  BE<float> GestureIgnoreTime;   // after a step, no new one is looked for this long
  BE<u64> ReturnGesture;         // a piece to make after each step; 0 none
  GestureComboType ComboType;
  BE<u32> ComboSizeOverride;     // steps the HUD shows; 0: the entry count
  u8 GoodEnoughGestureEnabled;
  u8 pad7, pad8, pad9;
  BE<s32> GoodEnoughNumGesturesReq;
  ExerciseCmdList FailureCommands;      // on every missed step
  ExerciseCmdList FullSuccessCommands;  // a whole pass without a miss

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zGestureComboAsset) == 72 && offsetof(zGestureComboAsset, ReturnGesture) == 24 &&
              offsetof(zGestureComboAsset, ComboType) == 32 && offsetof(zGestureComboAsset, ComboSizeOverride) == 44 &&
              offsetof(zGestureComboAsset, GoodEnoughNumGesturesReq) == 52 &&
              offsetof(zGestureComboAsset, FailureCommands) == 56 &&
              offsetof(zGestureComboAsset, FullSuccessCommands) == 64);

struct GestureComboEntry {
  BE<u64> Gesture;  // 0: walked, but not a displayed step
  BE<u64> NatalGestureFallback;  // not read
  BE<float> GestureTime;
  u8 pad20[4];
  BE<u64> HUDInWorldParams;
  ExerciseCmdList AwaitingGestureCommands;
  ExerciseCmdList SuccessCommands;
  ExerciseCmdList SingleFailureCommands;
  ExerciseCmdList TooFastCommands;
};
static_assert(sizeof(GestureComboEntry) == 64 && offsetof(GestureComboEntry, HUDInWorldParams) == 24 &&
              offsetof(GestureComboEntry, TooFastCommands) == 56);

// The asset of a sub-chain (32 bytes).
struct zGestureSubChainAsset {
  xBaseAsset base;
  BE<float> SubchainGestureIgnoreTime;  // 0 or more: replaces the combo's ignore time
  Schema::Array<GestureComboEntry> Combo;
  u8 pad28[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zGestureSubChainAsset) == 32 && offsetof(zGestureSubChainAsset, Combo) == 20);

// The asset of a pattern (24 bytes): its PatternPiece records, which
// nothing reads, are carried as bytes.
struct zGesturePatternAsset {
  xBaseAsset base;
  Schema::Array<u8> Pattern;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zGesturePatternAsset) == 24);

extern const Schema::Record kGestureComboRecord;
extern const Schema::Record kGestureSubChainRecord;
extern const Schema::Record kGesturePatternRecord;

}  // namespace Vuva

class zGestureSubChain : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GestureSubChain;

  zGestureSubChain(World::EntityHandleBase* handle, const Vuva::zGestureSubChainAsset* asset);
  ~zGestureSubChain() override;

  void Init(const Vuva::zGestureSubChainAsset* asset);
  // One piece pointer per sub-entry, then Reset.
  void Setup();
  void Deactivate();
  // Every slot inactive (-1) and without a miss; the pieces looked up again.
  void Reset();
  void DebugReset();
  // "DebugReset" and "Reset"; others are ignored.
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);

  void RestartSubChain(int player);
  // One sub-entry on; whether the sub-chain is now past its last.
  bool NextGesture(int player);
  bool IsSubChainComplete(int player) const;
  bool IsSubChainOnLastGesture(int player) const;
  bool IsSubChainActive(int player) const;
  // The current sub-entry's prompt when active, else null.
  xBase* GetNextInWorldHUDParams(int player) const;
  bool GetHasInWorldHUDParams() const;
  // The sub-entries with a piece uid.
  int GetDisplayComboSize() const;
  // The sub-entries with a piece uid before the current one (0 when complete).
  int GetCurrentDisplayIndex(int player) const;
  // Some sub-entry's piece exists and is not a timer.
  bool HasNonFaithGestures() const;

  int Count() const { return static_cast<int>(asset->Combo.count); }
  // The sub-entry, null outside the list.
  const Vuva::GestureComboEntry* Entry(int index) const;
  // The current sub-entry when active, else null.
  const Vuva::GestureComboEntry* CurrentEntry(int player) const;
  // The piece of the current sub-entry when active, else null.
  zGesturePiece* CurrentPiece(int player) const;
  zGesturePiece* Piece(int index) const;

  const Vuva::zGestureSubChainAsset* asset = nullptr;
  s32 currentIndex[kGesturePlayerSlots] = {};
  bool hasFailedAGesture[kGesturePlayerSlots] = {};
  zGesturePiece** gesturePieces = nullptr;

 private:
  void AllocatePieces();
  void FreePieces();
  int pieceCount = 0;
};

class zGesturePattern : public World::xJQEntity {
 public:
  zGesturePattern(World::EntityHandleBase* handle, const Vuva::zGesturePatternAsset* asset);
  void Init(const Vuva::zGesturePatternAsset* asset);

  const Vuva::zGesturePatternAsset* asset = nullptr;
};

class zGestureCombo : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GestureCombo;
  static constexpr int kCmdSlots = 8;
  static constexpr u32 kEventComboFailure = 0x01A14B72;

  // The state of one player slot.
  struct PlayerState {
    bool isInExerciseAction;
    bool hasStarted;  // a step was accepted or missed since the last reset
    s32 currentComboIndex;
    s32 lastComboIndex;
    s32 numGesturesPerformed;
    float failureTimer;
    float ignoreGestureTimer;  // since the last accepted or missed step
    float gestureTimer;
    bool waitingForReturn;
    bool comboFailed;
    bool comboPaused;
    bool comboComplete;
    s32 numGoodGestures;
    bool goodEnoughMotionDetected;
    bool goodEnoughGestureDetected;
    bool goodEnoughIgnore;
    float goodEnoughIgnoreTimer;
    float goodEnoughIdleTimer;
    float goodEnoughMovementTimer;
    bool natalMaskIsTracking;
    bool natalFallbackDetected;
    bool prevHUDWasReady;
    bool prevHUDWasFadingIn;
    u32 currentScore;
    s32 gestureStreak;
    s32 repStreak;
    bool missedGestureThisRep;
    s32 uncappedGestureStreak;
    s32 highestGestureStreak;
    s32 uncappedRepStreak;
    s32 highestRepStreak;
    s32 numGesturesAttempted;
    s32 numGesturesComplete;
    bool missedGestureThisCombo;
    s32 numCombosAttempted;
    s32 numCombosComplete;
    bool playedUTMAnim;
    bool waitingForUTMAnim;
    bool waitingForMPUTMTimer;
  };

  struct CmdSlot {
    u32 cmdIdx;
    u32 cmdPlayerIdx;  // the owning player slot
    float cmdRemainingTime;
    bool cmdWasFaithBased;
    const Vuva::ExerciseCmdList* cmdsList;  // null: free
  };

  zGestureCombo(World::EntityHandleBase* handle, const Vuva::zGestureComboAsset* asset);
  ~zGestureCombo() override;

  void Init(const Vuva::zGestureComboAsset* asset);
  // One piece pointer per entry, then Reset.
  void Setup();
  void Deactivate();
  void DebugReset();
  // "DebugReset", "Reset" and the combo-failure event (slot 0 fails unless
  // paused or failed already); others are ignored.
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Reset();
  void Update(float dt);

  void ExerciseActionBegin(int player);
  void ExerciseActionEnd(int player);
  void PauseComboWidget(int player);
  void UnpauseComboWidget(int player, bool restart);
  void SetCurrentComboIndex(int player, int targetIndex);

  void SetScore(int player, u32 value);
  u32 GetScore(int player) const;
  u32 CalculateMaxScorePossible();
  u32 GetMaxScorePossible() const { return maxScorePossible; }
  u32 GetDisplayComboSize() const;
  bool GetAllGesturesAreFaithBased() const;
  bool GetGestureIsFaithBased(int player, int index, bool unused = false) const;

  int Count() const { return static_cast<int>(asset->ComboType.Combo.count); }
  const Vuva::SequentialGestureComboEntry* Entry(int index) const;
  bool IsSubChain(int index) const;
  zGestureSubChain* GetSubChain(int index) const;
  zGesturePiece* GetGesturePiece(int player, int index) const;
  float GetGestureIgnoreTime(int index) const;
  xBase* GetInWorldHUDParams(int player, int index) const;
  float GetComboGestureTime(int player, int index, bool adjustForFadeIn) const;
  bool CanUseGoodEnoughGesture(int player) const;
  int GetNextFailureCheckpoint(int player, int index);
  int CheckForNextGesture(int player, float dt);
  // The step number the HUD shows for entry k.
  int DisplayIndex(int player, int k) const;

  void ComboHUDShowUI(int gestureIndex, int playerIdx, bool skipFadeInDelay);
  void ComboHUDGestureSuccess(int playerIdx, int gestureIndex);
  void ComboHUDHideAllUI(bool hideInWorldHUD, int playerToHide, int unused);
  void UpdateHUDGestureAndRepsStreaks(int player);

  void RunStartGestureRecognitionCommands(int player, int index, bool forceChainLevel);
  void RunGestureSuccessCommands(int player, int index, bool forceChainLevel);
  void RunSingleFailureCommands(int player, int index, bool forceChainLevel);
  void RunTooFastCommands(int player, int index);
  void RunFailureCommands(int player);

  // The programme manager's trainer while an exercise is current, else null.
  xBase* GetTrainer() const;
  void PlayTrainerOverlayAnim(int player, u32 stateID);

  // The executor: a list into the first free slot (slot 0 when all eight are
  // busy); each update runs at most one due command per slot of the player.
  void CmdReset();
  void CmdStart(const Vuva::ExerciseCmdList* list, int player, bool faithBased);
  void CmdUpdate(float dt, int player);

  const PlayerState& State(int player) const { return state[player]; }
  PlayerState& MutableState(int player) { return state[player]; }
  const CmdSlot& Cmd(int slot) const { return cmdSlots[slot]; }

  const Vuva::zGestureComboAsset* asset = nullptr;
  zGesturePiece** gesturePieces = nullptr;  // one per entry
  zGesturePiece* returnGesturePiece = nullptr;
  bool beginOccurredBeforeEnd = false;
  u32 HUDVisibleFlags = 0;
  bool hasInWorldHUD = false;
  u32 maxScorePossible = 0;
  void* HUDScaleformPlayer = nullptr;
  bool isMultiplayer = false;  // nothing sets it
  float mpUTMTimer = 0.0f;

 private:
  void AllocatePieces();
  void FreePieces();
  void CheckSlot(int i, float dt);
  void FailStep(int i);
  void AcceptStep(int i, int v);
  void ResetPiece(int player, int index);
  void ClearGoodEnough(PlayerState& s);
  void ClearScoreAndStreaks(PlayerState& s);
  void GrowRepStreak(PlayerState& s);
  void HudCall(const char* method, int value, int player);
  void RestartFirstSubChain(int player);
  void RunCommand(const Vuva::ExerciseCmd& cmd, int player, bool faithBased);

  PlayerState state[kGesturePlayerSlots] = {};
  CmdSlot cmdSlots[kCmdSlots] = {};
  int pieceCount = 0;  // the length of gesturePieces
};
