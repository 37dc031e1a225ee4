// Test support of AI-driven players: the player fixture with the behaviour
// pool, a human player in the container and an AI-driven common player
// outside it (on its own AI input), and a path finder the test scripts.
//
//   class MyTest : public PlayerAITest::AIWorld {};
//   TEST_F(MyTest, X) {
//     ai->playerAI.SendMoveToCommand({1, 0, 0}, {0, 0, 1});
//     zBTCondition* c = Condition("Condition_PlayerAI_CurrentCommandIs", Word(2));
//   }
#pragma once

#include "Game/AI/zBTAsset.h"
#include "Game/AI/zPathFinderServices.h"
#include "Game/Input/zPlayerInput.h"
#include "tests/Support/PlayerTestSupport.h"

#include <map>
#include <vector>

namespace PlayerAITest {

// A path finder whose evaluation the test sets; it records its requests.
class ScriptedPathFinder : public zIPathFinder {
 public:
  void FindPath(const zWallNetPosition*, const xVec3* end, float, eWallNetUserType) override { requests.push_back(*end); }
  ePathEvalResult EvaluatePath(const xVec3*, xVec3* currGoal, float, eNavLinkActionCode* code) override {
    ++evaluations;
    *currGoal = next;
    *code = nextCode;
    return result;
  }
  bool GetNextWNGStep(xVec3* at, eNavLinkActionCode* code) const override {
    if (!groupStep) return false;
    *at = groupStepAt;
    *code = groupStepCode;
    return true;
  }
  bool ForceWNGAdvanceToNextStep() override {
    ++forcedAdvances;
    return true;
  }
  bool HasGoalWallNet() const override { return goalOnNet; }
  void CancelSearch() override { ++cancels; }
  void Reset() override {}
  void Cleanup() override { ++cleanups; }

  ePathEvalResult result = ePathEvalResult_Searching;
  xVec3 next{0, 0, 0};
  eNavLinkActionCode nextCode = eNavLinkActionCode_None;
  bool goalOnNet = true;
  // The next step of a path across a group of nets, when groupStep.
  bool groupStep = false;
  xVec3 groupStepAt{0, 0, 0};
  eNavLinkActionCode groupStepCode = eNavLinkActionCode_None;
  int forcedAdvances = 0;
  std::vector<xVec3> requests;
  int evaluations = 0, cancels = 0, cleanups = 0;
};

// Hands out one path finder per request for one.
class ScriptedPathFinders : public zPathFinderServices {
 public:
  zIPathFinder* Create(xBase*) override {
    made.push_back(std::make_unique<ScriptedPathFinder>());
    return made.back().get();
  }
  void Release(zIPathFinder* finder) override { released.push_back(finder); }
  ScriptedPathFinder& Last() { return *made.back(); }
  std::vector<std::unique_ptr<ScriptedPathFinder>> made;
  std::vector<zIPathFinder*> released;
};

class AIWorld : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An AI-driven common player at pos on pad, outside the container.
  PlayerTest::TestCommonPlayer* AIPlayer(u64 uid, xVec3 pos, zPlayerInputAI& input);
  // A common player made on its asset, outside the container: initialised
  // with a combat state, reset, on the AI input, at pos.
  void DriveByAI(zNetCommonPlayer* p, xVec3 pos, zPlayerInputAI& input);
  // A human common player at pos in the container.
  PlayerTest::TestCommonPlayer* Human(u64 uid, xVec3 pos);
  // A node of ai's builders with the record (kept alive by the fixture);
  // conditions are set up from it as their task would.
  zBTCondition* Condition(const char* type, std::vector<u8> record = {});
  zBTAction* Action(const char* type, std::vector<u8> record = {});
  static std::vector<u8> Word(s32 v);
  static std::vector<u8> Float(float v);

  zPlayerInputAI pad;
  PlayerTest::TestCommonPlayer* ai = nullptr;
  ScriptedPathFinders finders;

 private:
  std::vector<std::unique_ptr<std::vector<u8>>> records_;
  std::vector<zBTAction*> actions_;
  std::vector<zBTCondition*> conditions_;
};

}  // namespace PlayerAITest
