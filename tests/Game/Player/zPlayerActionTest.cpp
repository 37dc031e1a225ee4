// Player actions: the manager's current action through reset, set-up, exit
// and changes (what the outgoing action sees while it ends), enable words,
// refused ids, the per-frame routing and the change a transition's default
// callback makes.
#include "Game/Player/zPlayerAction.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xMemMgr.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both actions write to this one list, so the order of entries is the order of calls across
// actions as well as within one. It outlives each test, so the fixture clears it before use.
std::vector<std::string> gLog;

// An action that logs its calls; "Idle" makes itself current on reset.
class LogAction : public zPlayerAction {
 public:
  LogAction(u32 id, const char* name, bool idle = false) : id_(id), name_(name), idle_(idle) {}
  // The action's own state name is the destination of the transition. Priority and blend change
  // places on the way to AddActionTransition's order, while the check is dropped and two nulls are
  // passed.
  void AddTransitionsFrom(xAnimTable* t, const char* source, zPlayerActionCheck, xAnimTransitionCallback cb, u16 pri,
                          float blend, u32 flags, u32 userFlags, SpecialActions) override {
    AddActionTransition(t, source, name_, nullptr, nullptr, cb, pri, blend, flags, userFlags);
  }
  u32 GetActionID() override { return id_; }
  void AddStates(xAnimTable* t) override {
    NewState(t, name_, kAnimStateEndLoop, 0, 1.0f, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             0);
  }
  void AddActionTransitions(xAnimTable*) override {}
  // The log entry comes first, so when the idle action makes itself current its "reset" precedes
  // its "begin".
  void Reset() override {
    Log("reset");
    if (idle_) manager->SetCurrentAction(this);
  }
  void Begin() override { Log("begin"); }
  // The two ids are read from the manager while the change is still under way, which lets a test
  // see what an outgoing action sees. After the change nextActionID may already differ.
  void End() override {
    Log("end next " + std::to_string(manager->nextActionID) + " prev " + std::to_string(manager->prevActionID));
  }
  void Exit() override { Log("exit"); }
  void Setup() override { Log("setup"); }
  void Timestep(float) override { Log("timestep"); }
  void BeginUpdate(float) override { Log("begin update"); }

 private:
  void Log(const std::string& what) { gLog.push_back(std::string(name_) + " " + what); }
  u32 id_;
  const char* name_;
  bool idle_;
};

class PlayerActionTest : public PlayerTest::PlayerFixture {
 protected:
  // Ten ids allow actions 0 to 9. The idle action is added first, and the expected lists rely on
  // the manager calling actions in that order.
  void SetUp() override {
    PlayerFixture::SetUp();
    gLog.clear();
    player = Player(0x100);
    mgr = &player->actionManager;
    mgr->Init(10);
    mgr->Add(player, &idle);
    mgr->Add(player, &walk);
  }
  // Returning the log also empties it, so each expectation covers just the calls since the last
  // Take.
  std::vector<std::string> Take() {
    auto out = gLog;
    gLog.clear();
    return out;
  }
  PlayerTest::TestPlayer* player = nullptr;
  zPlayerActionManager* mgr = nullptr;
  LogAction idle{0, "Idle01", true};
  LogAction walk{1, "Walk01"};
};

TEST_F(PlayerActionTest, TheCurrentActionThroughResetSetupAndExit) {
  EXPECT_EQ(mgr->GetCurrentActionID(), zPlayerActionManager::kNoAction);
  EXPECT_FALSE(idle.IsEnabled()) << "everything starts disabled";
  mgr->Reset();
  EXPECT_EQ(Take(), (std::vector<std::string>{"Idle01 reset", "Idle01 begin", "Walk01 reset"}));
  EXPECT_EQ(mgr->GetCurrentActionID(), 0u);
  EXPECT_TRUE(walk.IsEnabled());

  mgr->SetCurrentAction(&walk);
  Take();
  mgr->Reset();
  // The current action ends before any action is reset. Its "prev 0" is left over from the earlier
  // change from idle to walk, as a reset does not store the outgoing id 1.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Walk01 end next 0 prev 0", "Idle01 reset", "Idle01 begin",
                                              "Walk01 reset"}))
      << "the previous action ends exactly once";
  mgr->Setup();
  EXPECT_EQ(mgr->GetCurrentActionID(), zPlayerActionManager::kNoAction);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Idle01 setup", "Walk01 setup"})) << "no end";
  // Set-up left no current action, so this reset makes idle current again and gives Exit one to
  // drop. Exit then calls each action's Exit without an End.
  mgr->Reset();
  Take();
  mgr->Exit();
  EXPECT_EQ(mgr->GetCurrentActionID(), zPlayerActionManager::kNoAction);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Idle01 exit", "Walk01 exit"}));
}

TEST_F(PlayerActionTest, TheOutgoingActionSeesTheIncomingIdWhileItEnds) {
  mgr->Reset();
  Take();
  mgr->SetCurrentAction(&walk);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Idle01 end next 1 prev 0", "Walk01 begin"}));
  // The next id was 1 only while idle ended; once the change is over it is back at 0.
  EXPECT_EQ(mgr->nextActionID, 0u);
  EXPECT_EQ(mgr->prevActionID, 0u);
  mgr->SetCurrentAction(&walk);
  // The previous id already reads 1 here although it was 0 after the last change, so the outgoing
  // id is stored before End is called.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Walk01 end next 1 prev 1", "Walk01 begin"}))
      << "the same action again ends and begins";
  EXPECT_EQ(mgr->prevActionID, 1u);
}

TEST_F(PlayerActionTest, EnableWordsAndRefusedIds) {
  struct Case {
    u32 ids;
    u32 words;
  };
  // The counts fit ids / 32 + 1, so an exact multiple of 32 gets one word more: 31 gives 1, 32
  // gives 2 and 64 gives 3. The highest id must still be enabled by a reset.
  for (const Case c : {Case{10, 1}, Case{31, 1}, Case{32, 2}, Case{64, 3}}) {
    zPlayerActionManager m;
    m.Init(c.ids);
    EXPECT_EQ(m.enableFlagsCount, c.words) << c.ids;
    m.Reset();
    EXPECT_TRUE(m.IsEnabled(c.ids - 1));
  }
  TestSupport::ReportCapture reports;
  // Id 10 is the first one past the range that Init(10) set up. A refused action is not attached,
  // so its manager pointer stays null.
  LogAction far(10, "Far01");
  mgr->Add(player, &far);
  EXPECT_EQ(far.manager, nullptr);
  EXPECT_TRUE(reports.Has("beyond")) << reports.text();
  mgr->BeginUpdate(0.1f);  // no current action: the time steps run, nothing else
  EXPECT_EQ(Take(), (std::vector<std::string>{"Idle01 timestep", "Walk01 timestep"}));
  EXPECT_TRUE(reports.Has("without a current action"));
}

TEST_F(PlayerActionTest, ATransitionIntoAnActionsStateMakesItCurrent) {
  xAnimTable* t = xAnimTableNew("Player", 111, nullptr, nullptr);
  mgr->AddStates(t);
  mgr->AddStandardTransitionsTo(1, t, "Idle01");
  mgr->Reset();
  Take();
  xAnimState* walkState = xAnimTableGetStateByName(t, "Walk01");
  ASSERT_NE(walkState, nullptr);
  EXPECT_EQ(zPlayerAction::OfState(walkState), &walk);
  xAnimTransition* tran = t->TransitionList;
  ASSERT_NE(tran, nullptr);
  EXPECT_EQ(tran->Callback, &zPlayerAction::ActionChange);
  EXPECT_EQ(tran->Priority, 1000);
  EXPECT_FLOAT_EQ(tran->BlendRecip, 1.0f / 0.15f);
  // The callback gets nothing but the transition here, so it has to find the walk action through
  // the transition's destination state.
  tran->Callback(tran, nullptr, nullptr);
  EXPECT_EQ(mgr->GetCurrentActionID(), 1u);
  mgr->BeginUpdate(0.1f);
  // The callback itself makes the change, ahead of the frame. The frame then gives both actions a
  // time step, but only the current one a begin update.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Idle01 end next 1 prev 0", "Walk01 begin", "Idle01 timestep",
                                              "Walk01 timestep", "Walk01 begin update"}));
}

}  // namespace
