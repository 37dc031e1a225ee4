// Gesture pieces: one movement of an exercise (arms raised, a step to the
// left), standing for the quick gestures that count as that movement, each
// read from a controller slot, optionally mirrored, under a hardware
// condition. An exercise activates a group of pieces; their quick gestures
// then register with the recogniser (Game/Gesture/zGestureRecognizer.h). Each scene
// update a piece turns the recogniser's match of the previous frame into its
// correct flag and a just-became-correct edge, which the widgets poll. A
// piece is only matched while something polls it: polling makes it a
// candidate from its next update on.
//
//   zGesturePiece::SceneInit();                               // scene start
//   zGesturePiece::ActivateGesturePiecesFromGroup(group, uid); // the exercise's group
//   piece->Update(dt);                                        // the scene's entity pass
//   if (piece->GestureCorrect(0)) ...                         // a widget: the edge, and a poll
//   zGesturePiece::DeactivateGesturePieces();
//
// Main thread only.
#pragma once

#include "Game/Gesture/zQuickGesture.h"

namespace Vuva {

// One quick gesture of a piece. Bytes not named are not read here.
struct GestureEntry {
  u8 unread0[16];
  BE<u64> quickGesture;  // uid of the zQuickGesture
  BE<s32> controllerSlot;
  u8 mirrored;  // the swing tests negate x
  u8 unread29[11];
  BE<s32> condition;  // eGestureCondition
  u8 unread44[4];
};
static_assert(sizeof(GestureEntry) == 48 && offsetof(GestureEntry, quickGesture) == 16 &&
              offsetof(GestureEntry, mirrored) == 28 && offsetof(GestureEntry, condition) == 40);

// When an entry counts.
enum eGestureCondition : s32 {
  eGestureCondition_Always = 0,
  eGestureCondition_BalanceBoard = 1,
  eGestureCondition_NoBalanceBoard = 2,
  eGestureCondition_OneController = 3,
  eGestureCondition_TwoControllers = 4,
};

// The debug-pad test of a piece, carried for debug tools.
struct GestureDebugOnlyPad {
  u8 Enable;
  u8 pad[3];
  BE<u32> CheckType;
  Schema::Array<BE<u32>> NotHeld;
  Schema::Array<BE<u32>> Held;
  BE<u32> Pressed;
};
static_assert(sizeof(GestureDebugOnlyPad) == 28);

// The asset of a gesture piece: 76 bytes of fields, stored in 80. Only the
// ForWii list is read on this platform.
struct zGesturePieceAsset {
  xBaseAsset base;
  Schema::Array<BE<u64>> ForNatal;
  Schema::Array<GestureEntry> ForPS3;
  Schema::Array<GestureEntry> ForWii;
  GestureDebugOnlyPad DebugOnlyPad;
  Schema::Array<BE<u32>> DebugPad;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zGesturePieceAsset) == 80 && offsetof(zGesturePieceAsset, ForWii) == 32 &&
              offsetof(zGesturePieceAsset, DebugOnlyPad) == 40 && offsetof(zGesturePieceAsset, DebugPad) == 68);

struct GesturePieceGroupEntry {
  BE<u64> object;  // uid of a piece or a widget
  BE<s32> value;   // handed to the piece's activation
  u8 unread[4];
};
static_assert(sizeof(GesturePieceGroupEntry) == 16);

// A group of pieces and widgets an exercise activates together (no base
// header). The window bounds and the PS3 fields are not used here.
struct GesturePieceGroup {
  BE<s32> WindowLowerBound;
  BE<s32> WindowUpperBound;
  BE<s32> WindowLowerBoundPS3;
  BE<s32> WindowUpperBoundPS3;
  BE<float> SwingSpeedMinMain;
  BE<float> SwingSpeedMinExtended;
  BE<float> SwingSpeedMinMainPS3;
  Schema::Array<GesturePieceGroupEntry> GesturePieces;

  bool Lists(u64 uid) const;
};
static_assert(sizeof(GesturePieceGroup) == 36 && offsetof(GesturePieceGroup, GesturePieces) == 28);

extern const Schema::Record kGestureEntryRecord;
extern const Schema::Record kGesturePieceRecord;
extern const Schema::Record kGesturePieceGroupRecord;

}  // namespace Vuva

class zGesturePiece : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GesturePiece;
  static constexpr int kMaxActivePieces = 16;

  zGesturePiece(World::EntityHandleBase* handle, const Vuva::zGesturePieceAsset* asset);
  // A piece that goes while active leaves the recogniser and the active list.
  ~zGesturePiece() override;

  // Base initialisation, asset and event function.
  void Init(const Vuva::zGesturePieceAsset* asset);
  // One quick-gesture instance per ForWii entry, none in use yet; then Reset.
  void Setup();
  // Correct flags, candidate and poll cleared; the piece deactivated.
  void Reset();
  void DebugReset();
  // "Reset" and "DebugReset"; other events are ignored.
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  // Once per frame: while the piece is listed in the active group, each
  // player slot's correct flag from the recogniser's match (a candidate only
  // if it was polled since the last update), and the edges of slot 0.
  void Update(float dt);

  // Registers the quick gesture of every ForWii entry that resolves and
  // whose condition holds, then joins the active pieces. A seventeenth
  // active piece is refused with a report. The arguments are not used.
  void ActivatePiece(int windowLower, int windowUpper, int value);
  void DeactivatePiece();

  // Marks the piece polled by the player; whether it became correct in its
  // latest update.
  bool GestureCorrect(int player);
  bool GesturePressed(int player) const;
  void ResetGesture(int player);

  // Each on the first initialised instance only; false without one.
  bool QuickGestureOrientationWithinGoal(int player) const;
  bool QuickGestureOrientationComplete(int player) const;
  bool IsQuickGestureTimer() const;
  void ResetQuickGestureTimers(int player);

  // Class operations.
  static void SceneInit();
  static void SceneExit();
  // Deactivates every piece, then activates the pieces of the group and
  // resets its widgets; the group's swing speeds go to the controllers.
  static void ActivateGesturePiecesFromGroup(const Vuva::GesturePieceGroup* group, u64 uid);
  static void DeactivateGesturePieces();
  // Polls the active pieces in activation order up to the first correct one.
  static bool AnyGestureCorrect(int player);
  // The piece with the uid; null for 0, nothing or another kind of object.
  static zGesturePiece* Find(u64 uid);
  // Whether the active group lists the object.
  static bool IsInActiveGroup(u64 uid);
  static int ActivePieceCount() { return activePieceCount; }
  static zGesturePiece* ActivePiece(int i) { return activePieces[i]; }
  static const Vuva::GesturePieceGroup* ActivatedGroup() { return activatedGestureGroup; }

  int modelCount = 0;
  zQuickGestureInstance* quickGestures = nullptr;  // entry i of ForWii
  const Vuva::zGesturePieceAsset* asset = nullptr;
  bool wasPolled[kGesturePlayerSlots] = {};
  bool isCandidate[kGesturePlayerSlots] = {};
  bool gestureChanged[kGesturePlayerSlots] = {};
  bool gestureCorrect[kGesturePlayerSlots] = {};
  bool gestureForcedCorrect[kGesturePlayerSlots] = {};  // nothing sets it
  bool mirroredGestureCorrect[kGesturePlayerSlots] = {};
  bool mirroredGestureChanged[kGesturePlayerSlots] = {};

 private:
  void FreeInstances();
  const zQuickGestureInstance* FirstInitialized() const;

  static zGesturePiece** activePieces;
  static int activePieceCount;
  static const Vuva::GesturePieceGroup* activatedGestureGroup;
};
