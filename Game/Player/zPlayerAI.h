// The common player's behaviour client: every common player carries one as
// its member `playerAI`. Its tree set is the player's behaviour set
// (zNetCommonPlayer::GetBehaviorSetID), its blackboard is the one the
// fitness programme and scene events write to steer the player's trees, and
// its builders make the nodes the catalogue registers (Game/AI/zBTAction.h).
//
//   playerAI.Setup(player);        // the player's initialisation
//   playerAI.Reset();              // every player reset: the root tree again
//   playerAI.Update(dt);           // begin-update of an AI-driven (or exercise) player
//   playerAI.blackboard.Write(&payload);
//   playerAI.Exit();
//
// The AI commands (SetAICommand and the others the player's events call)
// belong to the AI players' own code: here they change nothing. Main
// thread only.
#pragma once

#include "Game/AI/zBTAction.h"
#include "Game/AI/zBTClient.h"

class zNetCommonPlayer;

class zPlayerAI : public zBTClient {
 public:
  static constexpr int kMaxTasks = 256;
  static constexpr int kStartsPerUpdate = 16;

  zPlayerAI() = default;

  // 256 tasks, 16 starts in one update.
  void SetupInterpreter() override;
  xBase* GetOwner() override;
  // Squared 3-D distance from the player's position; ignoreY is not used.
  float CalcDistanceSquareFromPos(const xVec3& pos, bool ignoreY) override;
  // The client's reset, then the root tree again.
  void Reset() override;

  // Binds the player, sets the client up over the player's behaviour set
  // and points the builders at this client.
  void Setup(zNetCommonPlayer* player);
  // Switching between human and AI control: reset, root tree again.
  void SwitchReset();

  void SetAICommand(xBase*) {}
  void CancelActiveCommand() {}
  void AICommandDone() {}
  void SendMoveToCommand(xBase*) {}

  zNetCommonPlayer* thePlayer = nullptr;
  zBTActionBuilder actions{this};
  zBTConditionBuilder conditions{this};
};
