// The common player's behaviour client: every common player carries one as
// its member `playerAI`. Its tree set is the player's behaviour set
// (zNetCommonPlayer::GetBehaviorSetID), its blackboard holds the AI-player
// variables below next to those the set declares (the fitness programme and
// scene events write them to steer the player's trees), and its builders
// bind the AI-player nodes (family 1, Game/Player/zPlayerAINodes.h) to the
// player. Its trees steer the player by writing the sticks and buttons of
// the player's AI input.
//
//   playerAI.Setup(player);        // the player's initialisation
//   playerAI.Reset();              // every player reset: the root tree again
//   playerAI.Update(dt);           // begin-update of an AI-driven (or exercise) player
//   playerAI.SendMoveToCommand(destination, facing);
//   playerAI.Exit();
//
// An active AI command (Game/Player/zPlayerAICommand.h) picks its action set
// every frame before the trees run. Main thread only.
#pragma once

#include "Core/x/xVec3.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTFamilies.h"

class zNetCommonPlayer;
class zPlayerAICommand;

// The command numbers of PLAYERAI_VAR_COMMAND.
enum ePlayerAICommand : s32 {
  ePlayerAICommand_None = 0,
  ePlayerAICommand_Idle = 1,
  ePlayerAICommand_MoveTo = 2,
  ePlayerAICommand_JumpTo = 4,
};

class zPlayerAI : public zBTClient {
 public:
  static constexpr int kMaxTasks = 256;
  static constexpr int kStartsPerUpdate = 16;
  static constexpr float kStartFollowDist = 4.0f;
  static constexpr float kStopFollowDist = 3.0f;

  zPlayerAI() = default;

  // 256 tasks, 16 starts in one update.
  void SetupInterpreter() override;
  // The active command's frame, then the trees'.
  void Update(float dt) override;
  // The client's reset, no active command, the root tree again.
  void Reset() override;
  // The six AI-player variables, none persistent.
  void RegisterVariables() override;
  xBase* GetOwner() override;
  // Squared 3-D distance from the player's position; ignoreY is not used.
  float CalcDistanceSquareFromPos(const xVec3& pos, bool ignoreY) override;

  // Binds the player, sets the client up over the player's behaviour set
  // and points the builders at this client and player.
  void Setup(zNetCommonPlayer* player);
  // Switching between human and AI control: the client's reset, the active
  // command started again, the root tree again.
  void SwitchReset();

  // The command becomes the active one and starts; null leaves none.
  void SetAICommand(zPlayerAICommand* command);
  // No active command; command number 0 written.
  void CancelActiveCommand();
  // The active command's next action (nothing without one).
  void AICommandDone();
  // Destination, facing and command number 2 written, in this order.
  void SendMoveToCommand(const xVec3& destination, const xVec3& facing);
  // True when the nearest player not driven by AI is farther away than
  // distance (false while following is off or without such a player).
  bool CanFollow(float distance);

  // Every scene reset: following is on again.
  static void SceneReset();
  // Shared by every AI player; nothing turns it off.
  static inline bool follow = true;

  zNetCommonPlayer* thePlayer = nullptr;
  zPlayerAICommand* activeCommand = nullptr;
  zPlayerAIBTActionBuilder actions{this, nullptr};
  zPlayerAIBTConditionBuilder conditions{this, nullptr};
};
