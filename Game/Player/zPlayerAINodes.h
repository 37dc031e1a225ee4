// The behaviour-tree nodes that drive or test an AI-driven player (family 1):
// the AI player's builders bind each to the player whose client built it.
// The actions steer the player as a person would, through the sticks and the
// jump button of the player's AI input, by turning the player and by writing
// the destination into the player's AI blackboard; the move-to action walks
// and runs along the paths the path finder gives
// (Game/AI/zPathFinderServices.h), jumps where a step says so and jumps out
// when it is stuck.
//
//   zBTAction* move = player->playerAI.actions.Build(xStrHash("Action_MoveTo"), nullptr);  // bound to player
//   player->playerAI.SendMoveToCommand(dest, facing);   // the action takes the new goal at once
//   move->Begin(); move->Update(dt);                     // running until within 0.1 (XZ) of the goal
//
// Each row is registered with the builders by type id (the xStrHash of its
// schema type name). Main thread only.
#pragma once

#include "Core/x/xVec3.h"
#include "Engine/Schema/Schema.h"
#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zPathFinderServices.h"
#include "Engine/Util/Delegate.h"

class zPlayerInputAI;

namespace Vuva {

// Record "Action_PlayerAI_Write_PlayerPos" (12 bytes): only UpdatePeriod is
// used.
struct Action_PlayerAI_Write_PlayerPos {
  BE<u32> Player;  // the union of ClosestHumanPlayer and SpecificPlayer
  BE<u32> TargetType;
  BE<float> UpdatePeriod;  // seconds; below 0 writes once
};
static_assert(sizeof(Action_PlayerAI_Write_PlayerPos) == 12);

enum eRotateToFaceTarget : u32 {
  eRotateToFaceTarget_HumanPlayer = 0,
  eRotateToFaceTarget_ClosestNPC = 1,
  eRotateToFaceTarget_Variable = 2,
};

// Record "Action_PlayerAI_RotateToFace" (16 bytes).
struct Action_PlayerAI_RotateToFace {
  BE<u32> VariableName;  // the 8-byte union: Variable's key, then VecAsPos
  u8 VecAsPos;
  u8 pad5[3];
  BE<u32> TargetType;  // eRotateToFaceTarget
  u8 StopIfFacing;
  u8 pad13[3];
};
static_assert(sizeof(Action_PlayerAI_RotateToFace) == 16 && offsetof(Action_PlayerAI_RotateToFace, TargetType) == 8);

extern const Schema::Record kAction_PlayerAI_Write_PlayerPosRecord;
extern const Schema::Record kAction_PlayerAI_RotateToFaceRecord;

}  // namespace Vuva

// --- Conditions ------------------------------------------------------------------------------------

#define ZPLAYERAI_CONDITION(cls)                 \
  class cls final : public zPlayerAIBTCondition { \
   public:                                       \
    u32 GetTypeID() const override;              \
    bool Evaluate() override;                    \
  };
// True once the nearest human is farther than PLAYERAI_VAR_START_FOLLOW_DIST.
ZPLAYERAI_CONDITION(zPlayerAIBTConditionStartFollow)
// True once no human is farther than PLAYERAI_VAR_STOP_FOLLOW_DIST (or none).
ZPLAYERAI_CONDITION(zPlayerAIBTConditionStopFollow)
// The destination lies within the record's first float of the player, in XZ.
ZPLAYERAI_CONDITION(zPlayerAIBTConditionDistXZToDestLessThan)
ZPLAYERAI_CONDITION(zPlayerAIBTConditionControlOn)
// Never.
ZPLAYERAI_CONDITION(zPlayerAIBTConditionIsInCombat)
ZPLAYERAI_CONDITION(zPlayerAIBTConditionCombatWhichNPC)
#undef ZPLAYERAI_CONDITION

// The player's command number (0 when missing) equals the record's first word.
class zPlayerAIBTConditionCheckCommand final : public zPlayerAIBTCondition {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* asset) override;
  bool Evaluate() override;

  s32 command = 0;
};

// Keeps the record's first word; never true.
class zPlayerAIBTConditionShouldDoAutoMove final : public zPlayerAIBTCondition {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* asset) override;
  bool Evaluate() override { return false; }

  s32 move = 0;
};

// --- Actions ---------------------------------------------------------------------------------------

// What every AI-player action adds: the player's AI input.
class zPlayerAIActionBase : public zPlayerAIAction {
 public:
  virtual void Reset() {}
  // The player's input when it is an AI input; null otherwise.
  zPlayerInputAI* GetAIPad() const;
};

// Runs until its parent ends it; sets no input.
class zPlayerAIActionIdle final : public zPlayerAIActionBase {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Running; }
};

// Completes at once and presses nothing.
class zPlayerAIActionJump final : public zPlayerAIActionBase {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Complete; }
};
class zPlayerAIActionJumpTo final : public zPlayerAIActionBase {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Complete; }
};

// Cancels the player's AI command (command number 0) and completes.
class zPlayerAIActionCancelAICommand final : public zPlayerAIActionBase {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// Writes the nearest human player's last position on solid ground into
// PLAYERAI_VAR_CURR_DEST, once or every UpdatePeriod seconds.
class zPlayerAIActionWritePlayerPos final : public zPlayerAIActionBase {
 public:
  u32 GetTypeID() const override;
  void Begin() override { timer = -1.0f; }
  eTaskState Update(float dt) override;

  zNetCommonPlayer* targetPlayer = nullptr;  // never set
  float timer = -1.0f;
};

// Turns the player to a facing chosen once at binding.
class zPlayerAIActionRotateToFace final : public zPlayerAIActionBase {
 public:
  static constexpr float kFacingDot = 0.95f;
  static constexpr float kTurnRate = 20.0f;

  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  // Stores the player and computes desiredFacing by the record's target.
  void SetPlayer(zNetCommonPlayer* player) override;
  eTaskState Update(float dt) override;

  const Vuva::Action_PlayerAI_RotateToFace* myAsset = nullptr;
  xVec3 desiredFacing{0, 0, 0};
  bool stopWhenFacing = false;
  bool valid = false;
};

// Walks and runs the player to PLAYERAI_VAR_CURR_DEST along the path
// finder's paths.
class zPlayerAIActionMoveTo final : public zPlayerAIActionBase {
 public:
  static constexpr float kArriveDist2 = 0.01f;     // within 0.1 (XZ)
  static constexpr float kNewGoalDist2 = 1.0f;     // a destination farther than 1 (XZ) from the goal
  static constexpr float kGoalHoldOff = 0.5f;      // no new goal this long after a search
  static constexpr float kRetryAfter = 1.0f;       // no usable path this long: search again
  static constexpr float kStuckDist2 = 0.1f;
  static constexpr float kStuckTime = 0.5f;
  static constexpr float kStuckJumpLength = 3.0f;
  static constexpr float kJumpLookAhead2 = 25.0f;  // a group jump step closer than 5 (XZ) is taken
  static constexpr float kWalkScale = 0.8f;
  static constexpr u32 kJumpButton = 8;            // GAMEACTION_JUMP

  u32 GetTypeID() const override;
  // Binds the player, the goal observer and the path finder.
  void SetPlayer(zNetCommonPlayer* player) override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;
  void Cleanup() override;
  void Reset() override;
  // Takes a new destination (also the observer of PLAYERAI_VAR_CURR_DEST).
  void GetGoal();

  Util::DelegateFastP0<void> observer;
  float updateGoalTimer = 0.0f;
  zIPathFinder* pathFinder = nullptr;
  xVec3 goal{0, 0, 0};
  xVec3 currGoal{0, 0, 0};
  eNavLinkActionCode actionCode = eNavLinkActionCode_None;
  float retryPathingTimer = 0.0f;
  float stuckTimer = 0.0f;
  xVec3 stuckPos{0, 0, 0};
  bool doingStuckJump = false;
  bool actionCodeChanged = false;
  bool jumpPressed = false;

 private:
  enum class Travel { Walk, Run, Jump };
  void StartSearch();
  // False when the path gives nothing to follow this frame.
  bool EvaluatePath(float dt);
  void HandleStuck(float dt);
  void Output(Travel travel);
  void HeadForGoal();
  bool observing_ = false;
};
