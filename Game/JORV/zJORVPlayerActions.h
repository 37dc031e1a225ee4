// The fitness players' actions (Game/Player/zPlayerAction.h): each adds its
// own animation states and transitions to the player's table, and the
// manager runs whichever owns the current state.
//   - idle (id 10): "Idle01", looping;
//   - play animation (11): plays any state of the player's animation set
//     once and holds it (Stop), once and back to idle (Tran) or looped
//     (Loop), through two states of each kind filled alternately, so a new
//     request can blend from the state playing into the other one;
//   - orientation match (12): the animation frame follows how far the player
//     has turned a controller (a gesture orientation), in two sets of an
//     idle and a move state;
//   - rate (13): a blend of a slow and a fast animation stretched to a
//     wanted duration.
// The player's play-animation and stop-animation events drive the
// play-animation action; nothing in the game starts the orientation-match
// and rate actions, whose inputs are filled through StartMatching and
// PlayRate.
//
//   player->PlayAnimAction()->PlayAnimWithSpeedMult(xStrHash("Wave01"), true, -1.0f, 0, 1.0f);
//   // the next transition check moves the player into "PlayAnimLoop01"
//
// Main thread only.
#pragma once

#include "Game/Player/zPlayerAction.h"

class zJORVPlayer;
class zGestureOrientation;
class xAnimFile;

class zJORVPlayerAction : public zPlayerAction {
 protected:
  zJORVPlayer* JORVPlayer() const;
  // The first single of the player's animation player, or null.
  xAnimSingle* FirstSingle() const;
  // The player's table (its own, else its model's); null without one.
  xAnimTable* Table() const;
};

// --- Idle ------------------------------------------------------------------------------------

class zJORVPlayerIdle : public zJORVPlayerAction {
 public:
  void AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                          xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags, u32 userFlags,
                          SpecialActions special) override;
  u32 GetActionID() override { return 10; }
  void AddStates(xAnimTable* table) override;
  void AddActionTransitions(xAnimTable* table) override;
  // "Idle01" on the first single at time 0; the idle action current.
  void Reset() override;
};

class zExercisePlayerIdle : public zJORVPlayerIdle {
 public:
  void AddActionTransitions(xAnimTable* table) override;
};

// --- Play animation ----------------------------------------------------------------------------

class zJORVPlayerPlayAnim : public zJORVPlayerAction {
 public:
  enum eAnimEndType { eAnimEnd_Stop = 0, eAnimEnd_Tran = 1, eAnimEnd_Loop = 2 };
  static constexpr float kDefaultBlend = 0.15f;
  // A stopped animation lets the orientation match take over after this.
  static constexpr float kOrientationHandOver = 0.2f;

  void AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                          xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags, u32 userFlags,
                          SpecialActions special) override;
  u32 GetActionID() override { return 11; }
  void AddStates(xAnimTable* table) override;
  void AddInternalTransitions(xAnimTable* table) override;
  void AddActionTransitions(xAnimTable* table) override;
  void Reset() override;
  void Update(float dt) override;
  void Setup() override;
  void Begin() override;
  void End() override { Reset(); }

  // A request: the six values stored, pending, not quitting.
  void PlayAnim(u32 stateID, eAnimEndType endType, float blend, u32 substateID, float timeLimit, float speedMult);
  void PlayAnimWithSpeedMult(u32 stateID, bool loop, float blend, u32 substateID, float speed);
  void Quit() { quit = true; }
  // A Stop animation held on its last frame.
  bool IsAnimStopped() const;
  // Fills the state of kind endType at that kind's back buffer from the
  // player's state stateID and flips the back buffer.
  void SetAnim();
  // The transition's blend from `blend`: negative 0.15 s, 0 a cut.
  void SetBlend(xAnimTransition* tran) const;

  // The tests of the transitions (public for the table's callbacks).
  static u32 StartStop(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 StartTran(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 StartLoop(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 QuitTest(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 OrientationQuitTest(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static void Finishing(xAnimState* state, xAnimSingle* s, xBase* o);

  float timer = 0.0f;
  float timeLimit = -1.0f;
  float hasFinishedTimer = 0.0f;
  float speedMultiplier = 1.0f;
  u32 stateID = 0;
  u32 substateID = 0;
  bool newAnim = false;
  eAnimEndType endType = eAnimEnd_Stop;
  bool quit = false;
  float blend = -1.0f;
  xAnimState* stopStates[2] = {};
  xAnimState* tranStates[2] = {};
  xAnimState* loopStates[2] = {};
  u32 stopBackBuffer = 0;
  u32 tranBackBuffer = 0;
  u32 loopBackBuffer = 0;
  bool prepared = false;  // the pending request's state is filled

 private:
  // The entry test of a kind: on success the request's state is filled
  // (once per request) and the blend set.
  u32 Start(xAnimTransition* t, eAnimEndType kind);
  // From the source states into each of the two states `to`, each with
  // its back-buffer test.
  void AddKindTransitions(xAnimTable* table, const char* from, const char* const to[2],
                          zPlayerActionCheck bufferTests[2], u32 flags);
};

class zExercisePlayerPlayAnim : public zJORVPlayerPlayAnim {
 public:
  void AddActionTransitions(xAnimTable* table) override;
};

// --- Orientation match ------------------------------------------------------------------------------

class zJORVPlayerPlayOrientationMatchAnim : public zJORVPlayerAction {
 public:
  static constexpr float kBlend = 0.5f;

  void AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                          xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags, u32 userFlags,
                          SpecialActions special) override;
  u32 GetActionID() override { return 12; }
  void AddStates(xAnimTable* table) override;
  void AddInternalTransitions(xAnimTable* table) override;
  void AddActionTransitions(xAnimTable* table) override;
  void Reset() override;
  void Update(float dt) override;
  void Setup() override;
  void Begin() override;
  void End() override { startOrientationMatching = false; }

  // The inputs nothing in the game fills: the idle and move states of the
  // player's set (0: none), the orientation followed, and the request to
  // start; SwitchSet asks for the other set, Quit for idle.
  void StartMatching(u32 idleState, u32 moveState, zGestureOrientation* orientation);
  void SwitchSet() { pendingSwitchSet = true; }
  void Quit() { quit = true; }
  // aStates[i] (and aStates[i + 1] for the move state) from the player's
  // states stateID and moveStateID.
  void SetAnimForState(u32 i);

  static u32 EntryTest(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 QuitTest(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 CompleteTest(xAnimTransition* t, xAnimSingle* s, xBase* o);

  u32 stateID = 0;
  u32 moveStateID = 0;
  xAnimState* aStates[4] = {};
  u32 currentSet = 0;
  bool startOrientationMatching = false;
  bool quit = false;
  bool complete = false;
  bool pendingSwitchSet = false;
  float currentPercent = 0.0f;
  u32 numIdleAnims = 1;
  zGestureOrientation* gestureOrientation = nullptr;
  xAnimFile* ownFiles[4] = {};  // the states' files while they play a single clip
};

// --- Rate ---------------------------------------------------------------------------------------------

class zExercisePlayerPlayRateAnim : public zJORVPlayerAction {
 public:
  void AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                          xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags, u32 userFlags,
                          SpecialActions special) override;
  u32 GetActionID() override { return 13; }
  void AddStates(xAnimTable* table) override;
  void AddInternalTransitions(xAnimTable* table) override;
  void AddActionTransitions(xAnimTable* table) override;
  void Reset() override;
  void Update(float dt) override;
  void Setup() override;
  void Begin() override;
  void End() override { Reset(); }

  // The inputs nothing in the game fills: the slow and fast states, the
  // wanted duration of one pass, pending.
  void PlayRate(u32 slowState, u32 fastState, float seconds);
  void Quit() { quit = true; }
  // The next state filled with the two clips stretched to `duration`.
  void SetAnim();

  static u32 EntryTest(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 QuitTest(xAnimTransition* t, xAnimSingle* s, xBase* o);
  static u32 NewAnimTest(xAnimTransition* t, xAnimSingle* s, xBase* o);

  u32 slowStateID = 0;
  u32 fastStateID = 0;
  float blendWeight = 0.0f;
  bool newAnim = false;
  bool quit = false;
  float duration = 0.0f;
  xAnimState* animStates[2] = {};
  u32 animBackBuffer = 0;
  xAnimFile* ownFiles[2] = {};  // the states' grids of two clips
};
