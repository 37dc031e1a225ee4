// The gesture recogniser: the one object that decides, each frame and for
// each player, which gesture piece the player's motion matched. Active
// pieces register the quick-gesture instances of their entries; in the
// begin-update of every player not driven by the AI the recogniser advances
// every registration against that player's controllers and keeps the
// best-scoring match among the pieces that are being asked for (candidates).
// The pieces read the match in the next scene update, after which the scene
// clears it, so a movement reaches the widgets one frame after it was made.
//
//   zGestureRecognizer* r = zGestureRecognizer::GetInstance();
//   r->SceneInit();                                          // scene initialisation
//   r->AddQuickGesture(pieceUID, &instance, 0, false);       // piece activation
//   r->RecognizePlayer(dt, player);                          // the player's begin-update
//   if (r->Match(pieceUID, 0)) ...                           // the piece's update
//   r->Reset();                                              // end of the scene update
//
// Controller slots of a registration, for the player being recognised (main
// input, second input: the fitness player's second remote):
//   slot 0: main remote;    the other hand: the Nunchuk, or the second remote
//   slot 1: the other hand (Nunchuk, or the second remote); then the main remote
//   slot 2: the main remote's Nunchuk; slot 3: the second remote's Nunchuk
//
// Main thread only.
#pragma once

#include "Game/Gesture/zQuickGesture.h"

class xCounter;
class zNetPlayer;

class zGestureRecognizer {
 public:
  static constexpr int kMaxQuickGestures = 16;

  struct QuickGestureEntry {
    u64 pieceID;
    zQuickGestureInstance* quickGesture;
    int controllerSlot;  // 0 to 3
    bool mirrored;
  };

  static zGestureRecognizer* GetInstance();

  // Scene initialisation: no registrations, no match, and the option
  // counters looked up by name.
  void SceneInit();
  // Scene reset, and the end of every scene update: the match is cleared.
  void Reset();

  // A registration; nothing when the same one exists. A seventeenth is
  // refused with a report.
  void AddQuickGesture(u64 pieceID, zQuickGestureInstance* instance, int controllerSlot, bool mirrored);
  // Removes every registration of the piece; the others keep their order.
  void RemoveQuickGestures(u64 pieceID);

  // One frame of recognition for a player slot: every registration is
  // updated; of the matches whose piece is a candidate the highest score wins
  // (the earlier registration on a tie); any match restarts every
  // registration's timers.
  void RecognizeContinuous(float dt, int player);
  // The fitness player's begin-update step: a player driven by the AI is
  // never recognised; any other is, under its player index.
  void RecognizePlayer(float dt, zNetPlayer* player);

  bool Match(u64 pieceID, int player) const;
  // The option counter "Wii_UseTwoControllersCounterRef" exists and counts 1.
  bool IsTwoControllersConfiguration() const;
  // The pad manager has a balance board.
  bool HasBalanceBoard() const;

  // The inputs and pads a controller slot reads for a player (null inputs
  // when the slot reads nothing).
  struct SlotInputs {
    zPlayerInput* input1;
    Vuva::ePad pad1;
    zPlayerInput* input2;
    Vuva::ePad pad2;
  };
  SlotInputs InputsForSlot(int controllerSlot, zPlayerInput* main, zPlayerInput* second) const;

  int QuickGestureCount() const { return quickGestureCount; }
  const QuickGestureEntry& Registration(int i) const { return quickGestures[i]; }
  u64 MatchedGesture(int player) const;

  // Back to the state before the first scene (tests).
  void ResetForTests();

 private:
  u64 matchedGesture[kGesturePlayerSlots] = {};
  int quickGestureCount = 0;
  QuickGestureEntry quickGestures[kMaxQuickGestures] = {};
  xCounter* twoControllersOption = nullptr;
  xCounter* useWMPOption = nullptr;    // looked up; no rule reads it
  xCounter* leftHandOption = nullptr;  // looked up; no rule reads it
};
