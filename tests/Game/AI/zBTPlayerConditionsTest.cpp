// The common condition that asks about a player's action, over real
// players: the exercise player idle or dead, found as the tree's owner or
// through a player variable or as the primary player; any other kind of
// player answers false.
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTCommonConditions.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTGenericActions.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace player_conditions_test {

using BTNodeTest::TreeRunner;

// The fitness player's idle action.
class ExerciseIdle : public PlayerTest::IdleAction {
 public:
  u32 GetActionID() override { return zBTConditionPlayerIsInAction::kIdleActionID; }
};

class PlayerInActionTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zBTFactory::SceneInit();
  }
  void TearDown() override {
    globals.playerPort[0] = -1;
    zBTFactory::SceneExit();
    PlayerFixture::TearDown();
  }
  // A player whose actions are the exercise idle (10) and another (0).
  PlayerTest::TestCommonPlayer* ExercisePlayer(u64 uid, float hp) {
    PlayerTest::TestCommonPlayer* p = CommonPlayer(uid, hp);
    p->baseType = Util::RTTID_PlayerJQ;  // as the game's players are typed ("Player")
    p->actionManager.Init(14);
    p->actionManager.Add(p, &p->idle);
    p->actionManager.Add(p, &exerciseIdle);
    p->name = PLAYER_KWOB_EXERCISE;
    return p;
  }
  // The condition's answer; the union at the record's start holds the
  // variable's key for a variable target, else the player number.
  bool Evaluate(xBase* owner, u32 targetType, u32 action, zNetPlayer* variable = nullptr, u32 number = 0) {
    const u32 kVar = xStrHash("TestPlayer");
    TreeRunner r;
    r.client.owner = owner;
    r.client.blackboard.Register<zNetPlayer*>(kVar, variable, false, false);
    Vuva::Condition_PlayerIsInAction rec{};
    rec.PlayerTargetType = targetType;
    if (targetType == Vuva::ePlayerTargetType_Variable) {
      rec.VariableName = kVar;
    } else {
      rec.Player = number;
    }
    rec.Action = action;
    zBTConditionBuilder builder(&r.client);
    zBTCondition* c = builder.Build(static_cast<int>(xStrHash("Condition_PlayerIsInAction")),
                                    reinterpret_cast<Vuva::ConditionBase*>(&rec));
    c->Setup(c->conditionAsset);
    const bool holds = c->Evaluate();
    builder.Destroy(c);
    return holds;
  }

  ExerciseIdle exerciseIdle;
};

TEST_F(PlayerInActionTest, TheExercisePlayerIdleOrDeadAsOwnerOrVariable) {
  PlayerTest::TestCommonPlayer* p = ExercisePlayer(0x100, 100.0f);
  const u32 kOwner = Vuva::ePlayerTargetType_Owner, kVariable = Vuva::ePlayerTargetType_Variable;
  p->actionManager.SetCurrentAction(&exerciseIdle);
  EXPECT_TRUE(Evaluate(p, kOwner, 0)) << "idle";
  EXPECT_TRUE(Evaluate(nullptr, kVariable, 0, p)) << "idle, through the variable";
  EXPECT_FALSE(Evaluate(p, kOwner, 11)) << "alive";
  EXPECT_FALSE(Evaluate(p, kOwner, 5)) << "an action the condition does not know";
  p->actionManager.SetCurrentAction(&static_cast<PlayerTest::TestCommonPlayer*>(p)->idle);
  EXPECT_FALSE(Evaluate(p, kOwner, 0)) << "in another action";
  p->SetCurHitPoints(0.0f);
  ASSERT_TRUE(p->IsDead());
  EXPECT_TRUE(Evaluate(p, kOwner, 11)) << "dead";
  EXPECT_TRUE(Evaluate(nullptr, kVariable, 11, p)) << "dead, through the variable";
  p->name = PLAYER_MENU;
  EXPECT_FALSE(Evaluate(p, kOwner, 11)) << "not an exercise player";
  EXPECT_FALSE(Evaluate(nullptr, kVariable, 11, p));
}

TEST_F(PlayerInActionTest, PlayerZeroIsThePrimaryPlayer) {
  zNetCommonPlayer* p = ExercisePlayer(0x100, 100.0f);
  p->actionManager.SetCurrentAction(&exerciseIdle);
  const u32 kPlayer = Vuva::ePlayerTargetType_Player;
  EXPECT_FALSE(Evaluate(nullptr, kPlayer, 0)) << "no player at the first game port";
  zPlayerInputNS::padManager.StartUp();
  zPlayerInputNS::padManager.ClearPlayer(p, false);  // set up with no pads, the player holds a slot already
  ASSERT_NE(zPlayerInputNS::padManager.SetNewPlayerToPort(p, 0), nullptr);
  globals.playerPort[0] = 0;
  ASSERT_EQ(GetPrimaryPlayer(), p);
  EXPECT_TRUE(Evaluate(nullptr, kPlayer, 0));
  EXPECT_FALSE(Evaluate(nullptr, kPlayer, 0, nullptr, 1)) << "only player 0 is served";
}

TEST_F(PlayerInActionTest, AnEventFromAPlayerFillsAPlayerSenderVariable) {
  zNetCommonPlayer* p = ExercisePlayer(0x100, 100.0f);
  const u32 kVar = xStrHash("TestPlayer"), kEvent = 0x5A5E0002;
  TreeRunner r;
  r.client.blackboard.Register<zNetPlayer*>(kVar, nullptr, false, false);
  Vuva::Action_HandleEvent rec{};
  rec.Event.type = static_cast<s32>(kEvent);
  rec.SenderVariable = kVar;
  zBTActionBuilder builder(&r.client);
  zBTAction* a = builder.Build(static_cast<int>(xStrHash("Action_HandleEvent")), reinterpret_cast<Vuva::ActionBase*>(&rec));
  a->Begin();
  EXPECT_EQ(a->Update(0.0f), eTaskState_Suspend);
  r.client.HandleEvent(p, kEvent, nullptr);
  zNetPlayer* got = nullptr;
  r.client.blackboard.Read(kVar, got);
  EXPECT_EQ(got, p);
  EXPECT_EQ(a->Update(0.0f), eTaskState_Complete) << "no parameter block, and still complete";
  builder.Destroy(a);
  EXPECT_EQ(r.client.eventObserverCount, 0);
}

}  // namespace player_conditions_test
