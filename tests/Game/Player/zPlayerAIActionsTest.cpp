// The AI-player actions on a player driven by its AI input, with a path
// finder the test scripts: the move-to action's goal hold-off, arrival,
// stick, retries, stuck jump and jump presses; writing the nearest human's
// position; turning to face a target; cancelling the command.
#include "Game/Player/zPlayerAINodes.h"

#include "Core/x/xEnt.h"
#include "Core/x/xMath.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Player/zPlayerAICommand.h"
#include "tests/Game/Player/PlayerAITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace player_ai_actions_test {

using PlayerAITest::AIWorld;
// Runs the AI player's behaviour-tree actions one Update at a time and reads what they leave
// behind: stick and jump button on the pad, the turn in the entity's frame, and values on the
// blackboard. Each action is made by name, begun, then stepped with a fixed time. For the move-to
// action the destination goes in through the blackboard, whose observer takes the goal during the
// write, and a scripted path finder supplies the path results and counts the requests. The other
// actions get their settings from a raw record or none at all.
constexpr float kDt = 1.0f / 60.0f;

class MoveToTest : public AIWorld {
 protected:
  // Takes the finder that belongs to the action just made, so Last() must be read right after
  // Action(). Tests that make an action in each round of a loop get a new finder each time and
  // have to set its result after this call.
  zPlayerAIActionMoveTo* MoveTo() {
    auto* a = static_cast<zPlayerAIActionMoveTo*>(Action("Action_MoveTo"));
    finder = &finders.Last();
    return a;
  }
  // The running action sees the write before this returns, so a test can check the finder's
  // requests on its next line without a step.
  void Dest(xVec3 d) { ai->playerAI.blackboard.Write<xVec3>(PLAYERAI_VAR_CURR_DEST, d); }
  // One frame of the player: its buttons cleared, then the action. "1" when
  // the jump button went down.
  char Step(zBTAction* a, eTaskState expect = eTaskState_Running) {
    // Clearing first means a '1' stands for a press made in this very frame, not one left from the
    // frame before.
    pad.ClearButtons();
    EXPECT_EQ(a->Update(kDt), expect);
    return pad.On(zPlayerAIActionMoveTo::kJumpButton, false, true) ? '1' : '0';
  }
  // Gives one character per frame, so a whole press pattern can be compared as text. Each of the
  // steps is also expected to leave the action running.
  std::string Steps(zBTAction* a, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Step(a);
    return s;
  }
  xVec2 Stick() { return pad.GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME); }

  PlayerAITest::ScriptedPathFinder* finder = nullptr;
};

TEST_F(MoveToTest, ANewGoalNeedsMoreThanOneUnitAndWaitsHalfASecondAfterASearch) {
  zPlayerAIActionMoveTo* move = MoveTo();
  ai->GetMat()->pos = {-20, 0, 0};
  move->Begin();
  EXPECT_TRUE(finder->requests.empty()) << "the destination is still at the goal";
  Dest({5, 0, 0});
  ASSERT_EQ(finder->requests.size(), 1u) << "the write itself takes the goal";
  EXPECT_EQ(move->goal.x, 5.0f);
  // 31 frames of 1/60 s are about 0.517 s, just past the half second, so the next refusal is down
  // to distance alone.
  for (int i = 0; i < 31; ++i) Step(move);  // past the hold-off
  // Only 0.9 from the goal in XZ, but about 7.06 with the height counted; a distance in three
  // dimensions would have started a search.
  Dest({5.9f, 7.0f, 0});
  EXPECT_EQ(finder->requests.size(), 1u) << "0.9 away in XZ, whatever the height";
  EXPECT_EQ(move->goal.x, 5.0f);
  Dest({6.1f, 0, 0});
  ASSERT_EQ(finder->requests.size(), 2u) << "1.1 away";
  EXPECT_EQ(finder->requests.back().x, 6.1f);
  // At 2.9 units from the goal this is far enough, so only the hold-off can refuse it.
  Dest({9, 0, 0});
  EXPECT_EQ(finder->requests.size(), 2u) << "right after a search";
  for (int i = 0; i < 24; ++i) Step(move);  // 0.4 s
  Dest({9, 0, 0});
  EXPECT_EQ(finder->requests.size(), 2u) << "0.4 s after it";
  // With the 24 frames before, this makes 31 since the last search, again about 0.517 s.
  for (int i = 0; i < 7; ++i) Step(move);
  Dest({9, 0, 0});
  EXPECT_EQ(finder->requests.size(), 3u) << "past 0.5 s";

  // A jump step is not interrupted by a new destination.
  for (int i = 0; i < 31; ++i) Step(move);
  finder->result = ePathEvalResult_Ok;
  finder->nextCode = eNavLinkActionCode_Jump;
  finder->next = {-19, 0, 0};
  // The action takes over the finder's jump code during an update, so one step is needed before
  // the write. The hold-off has run out by then, which leaves the jump step as the only reason to
  // refuse.
  Step(move);
  Dest({30, 0, 0});
  EXPECT_EQ(finder->requests.size(), 3u);
  // Ends the run: the search is cancelled once and the observer removed, so even a destination far
  // from the goal is no longer noticed.
  move->End();
  EXPECT_EQ(finder->cancels, 1);
  Dest({-30, 0, 0});
  EXPECT_EQ(finder->requests.size(), 3u) << "the observer went with the run";
}

TEST_F(MoveToTest, ArrivalIsJudgedInXZ) {
  struct Case {
    xVec3 at;
    eTaskState state;
  };
  // The XZ distances are about 0.071, 0.099, 0.2 and 0.11. The first two arrive and the others do
  // not, so the limit lies between 0.099 and 0.11. The second arrives although it is 13 units
  // below the goal.
  for (const Case& c : {Case{{0.05f, 0, 0.05f}, eTaskState_Complete}, Case{{0.07f, -3, 0.07f}, eTaskState_Complete},
                        Case{{0.2f, 10, 0}, eTaskState_Running}, Case{{0, 0, 0.11f}, eTaskState_Running}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
    ai->GetMat()->pos = {20, 0, 0};
    Dest({0, 0, 0});
    zPlayerAIActionMoveTo* move = MoveTo();
    move->Begin();
    move->goal = {50, 0, 50};  // the goal a run keeps from before
    // The write is more than one unit from the goal set above, so it is taken; a destination near
    // the old goal would be ignored and no search requested.
    Dest({0, 10, 0});
    ASSERT_EQ(finder->requests.size(), 1u);
    // The player is moved only after the goal is taken, so the step judges this place against the
    // new goal.
    ai->GetMat()->pos = c.at;
    Step(move, c.state);
  }
}

TEST_F(MoveToTest, TheStickIsAUnitVectorBeyondOneUnitAndScaledForWalkingWithin) {
  ai->moveSpeedNormal[4] = 0.75f;
  struct Case {
    xVec3 goal;
    xVec2 stick;
  };
  // Stick x runs opposite to world x: a goal at +3, +4 is 5 away and gives -0.6, 0.8. Within one
  // unit the length is 0.6 here, for a distance of 0.5 (-0.36, 0.48) as well as for 0.9 (0, -0.6).
  // Heights change nothing.
  for (const Case& c : {Case{{3, 0, 4}, {-0.6f, 0.8f}}, Case{{-30, 2, 0}, {1.0f, 0.0f}},
                        Case{{0.3f, 5, 0.4f}, {-0.36f, 0.48f}}, Case{{0, -1, -0.9f}, {0.0f, -0.6f}}}) {
    SCOPED_TRACE(testing::Message() << c.goal.x << "," << c.goal.z);
    ai->GetMat()->pos = {0, 0, 0};
    Dest({0, 0, 0});
    zPlayerAIActionMoveTo* move = MoveTo();
    finder->result = ePathEvalResult_PathEnd;  // straight for the goal
    move->Begin();
    move->goal = {50, 0, 50};  // far from every case: the write below is taken
    Dest(c.goal);
    EXPECT_EQ(Step(move), '0');
    EXPECT_NEAR(Stick().x, c.stick.x, 1e-5f);
    EXPECT_NEAR(Stick().y, c.stick.y, 1e-5f);
  }
}

TEST_F(MoveToTest, WithoutAUsablePathTheInputStaysAndASearchFollowsAfterOneSecond) {
  ai->GetMat()->pos = {0, 0, 0};
  zPlayerAIActionMoveTo* move = MoveTo();
  move->Begin();
  Dest({10, 0, 0});
  ASSERT_EQ(finder->requests.size(), 1u);
  // None of these results gives a direction, so the stick stays at zero.
  for (ePathEvalResult r : {ePathEvalResult_Searching, ePathEvalResult_NoPath_NoConnection,
                            ePathEvalResult_NoPath_InvalidSetup}) {
    finder->result = r;
    Step(move);
    EXPECT_EQ(Stick().x, 0.0f) << r;
  }
  // Off every net, towards a goal on none.
  finder->result = ePathEvalResult_NoPath_OutsideOfWallNet;
  finder->goalOnNet = false;
  const size_t before = finder->requests.size();
  int frames = 0;
  // The cap of 120 frames ends the loop even if no search comes; the bounds below then report the
  // failure.
  while (finder->requests.size() == before && frames < 120) {
    Step(move);
    EXPECT_EQ(Stick().x, 0.0f);
    ++frames;
  }
  // More than 1 s of frames without a path, two of them before the loop.
  EXPECT_GE(frames, 59);
  // At 1/60 s a frame, 61 frames are the first to exceed one second. Less the two already spent on
  // NoPath results that leaves 59, and one more is allowed.
  EXPECT_LE(frames, 60);
  // The goal on a net: straight for it.
  finder->goalOnNet = true;
  // The finder still reports the player outside the net; only goalOnNet has changed, and that is
  // enough to steer at the goal on +x.
  Step(move);
  EXPECT_NEAR(Stick().x, -1.0f, 1e-6f);
}

TEST_F(MoveToTest, StandingStillForMoreThanHalfASecondStartsAStuckJump) {
  // Both rounds stand still equally long. With control off the timer stays at zero, since a player
  // that may not move is not stuck.
  for (bool controlOff : {false, true}) {
    SCOPED_TRACE(controlOff);
    ai->GetMat()->pos = {1, 0, 0};
    ai->controlOff = controlOff ? 1u : 0u;
    zPlayerAIActionMoveTo* move = MoveTo();
    finder->result = ePathEvalResult_PathEnd;
    move->Begin();
    Dest({10, 0, 0});
    // The first frame takes the player's place; then 36 frames (0.6 s) on it.
    const std::string presses = Steps(move, 37);
    if (controlOff) {
      EXPECT_EQ(presses, std::string(37, '0'));
      EXPECT_EQ(move->stuckTimer, 0.0f);
      EXPECT_FALSE(move->doingStuckJump);
    } else {
      // The frame whose timer passes 0.5 s (31 steps of 1/60 s, or 30 where
      // the float sum lands just above 0.5).
      const size_t first = presses.find('1');
      // Index 0 only notes the place, so index n is the n-th timed frame: index 30 has 0.5 s
      // behind it and index 31 about 0.517 s.
      EXPECT_GE(first, 30u) << presses;
      EXPECT_LE(first, 31u) << presses;
      // 37 frames are just enough for this: from index 31, the latest allowed, exactly six
      // characters remain.
      EXPECT_EQ(presses.substr(first, 6), "101010") << "from then on every step is a jump step";
      EXPECT_TRUE(move->doingStuckJump);
      EXPECT_NEAR(Stick().x, -1.0f, 1e-6f) << "towards the goal";
    }
  }
  // Moving on resets the timer.
  ai->controlOff = 0;
  ai->GetMat()->pos = {1, 0, 0};
  zPlayerAIActionMoveTo* move = MoveTo();
  finder->result = ePathEvalResult_PathEnd;
  move->Begin();
  Dest({10, 0, 0});
  std::string presses;
  for (int i = 0; i < 60; ++i) {
    presses += Step(move);
    // A shift of half a unit every 20 frames leaves at most about a third of a second of standing
    // still, so the timer never reaches 0.5 s although the whole run lasts a second.
    if (i % 20 == 19) ai->GetMat()->pos.x += 0.5f;
  }
  EXPECT_EQ(presses, std::string(60, '0'));
}

TEST_F(MoveToTest, AJumpStepPressesOnItsFirstFrameAndEverySecondOneAfter) {
  ai->GetMat()->pos = {0, 0, 0};
  zPlayerAIActionMoveTo* move = MoveTo();
  move->Begin();
  Dest({10, 0, 0});
  finder->result = ePathEvalResult_Ok;
  finder->next = {2, 0, 0};
  finder->nextCode = eNavLinkActionCode_Jump;
  // The button goes down on frames 0, 2 and 4 of the jump step, giving 10101.
  std::string presses = Steps(move, 5);
  EXPECT_NEAR(Stick().x, -1.0f, 1e-6f) << "a jump steers as a run";
  // One frame without an action code ends the jump step and presses nothing; the jump after it
  // begins with a press again.
  finder->nextCode = eNavLinkActionCode_None;
  presses += Steps(move, 1);
  finder->nextCode = eNavLinkActionCode_Jump;
  presses += Steps(move, 3);
  EXPECT_EQ(presses, "10101" "0" "101");
  // The swing code is not a jump step, so the player goes on steering without touching the button.
  finder->nextCode = eNavLinkActionCode_Swing;
  EXPECT_EQ(Steps(move, 2), "00") << "a swing is run";
}

TEST_F(MoveToTest, AGroupJumpStepCloserThanFiveUnitsIsTakenAtOnce) {
  ai->GetMat()->pos = {0, 0, 0};
  zPlayerAIActionMoveTo* move = MoveTo();
  move->Begin();
  Dest({20, 0, 0});
  finder->result = ePathEvalResult_Ok;
  finder->next = {1, 0, 0};
  struct Case {
    bool step;
    xVec3 at;
    eNavLinkActionCode code;
    bool forced;
  };
  // The first case is 4.9 away in XZ but over 10 with its height, and it is taken. The second is
  // exactly 5 (3, 4, 5) and is not, so the limit itself is excluded. The last two fail on the code
  // and on the absence of a group step, though both are only one unit away.
  for (const Case& c : {Case{true, {4.9f, 9, 0}, eNavLinkActionCode_Jump, true},  // XZ distance
                        Case{true, {3, 0, 4}, eNavLinkActionCode_Jump, false},    // exactly 5
                        Case{true, {1, 0, 0}, eNavLinkActionCode_Swing, false},
                        Case{false, {1, 0, 0}, eNavLinkActionCode_Jump, false}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.z << " " << c.code);
    finder->groupStep = c.step;
    finder->groupStepAt = c.at;
    finder->groupStepCode = c.code;
    // One finder serves all four cases, so its count has to start from zero in each.
    finder->forcedAdvances = 0;
    Step(move);
    EXPECT_EQ(finder->forcedAdvances, c.forced ? 1 : 0);
  }
}

TEST_F(MoveToTest, AResetTakesThePlayersPlaceAsTheGoalAndEndsAJumpStep) {
  ai->GetMat()->pos = {4, 0, 4};
  zPlayerAIActionMoveTo* move = MoveTo();
  move->Begin();
  Dest({20, 0, 0});
  ASSERT_EQ(finder->requests.size(), 1u);
  finder->result = ePathEvalResult_Ok;
  finder->nextCode = eNavLinkActionCode_Jump;
  // Puts the action into the jump step; without it the reset would have nothing to end.
  Step(move);
  ASSERT_EQ(move->actionCode, eNavLinkActionCode_Jump);
  move->Reset();
  EXPECT_EQ(move->goal.x, 4.0f);
  EXPECT_EQ(move->currGoal.z, 4.0f);
  EXPECT_EQ(move->actionCode, eNavLinkActionCode_None);
  EXPECT_EQ(move->updateGoalTimer, 0.0f);
  // From the new goal at (4, 4) this is about 0.71 away. The goal from before the reset, at x =
  // 20, would have been more than a unit off and would have let the write through.
  Dest({4.5f, 0, 4.5f});
  EXPECT_EQ(finder->requests.size(), 1u) << "within 1 of the player's place";
  // Two units from the goal and no frames stepped since the reset: a timer or jump code left over
  // would have refused it.
  Dest({6, 0, 4});
  EXPECT_EQ(finder->requests.size(), 2u) << "no hold-off and no jump step after the reset";
}

TEST_F(MoveToTest, TheActionGivesItsPathFinderBackAtCleanup) {
  zPlayerAIActionMoveTo* move = MoveTo();
  // Destroyed without ever having begun, the action must still clean up its finder once and
  // release it. The checks go on reading the finder afterwards, so it has to outlive the action.
  ai->playerAI.actions.Destroy(move);
  EXPECT_EQ(finder->cleanups, 1);
  ASSERT_EQ(finders.released.size(), 1u);
  EXPECT_EQ(finders.released[0], finder);
  Dest({10, 0, 0});  // no observer is left behind
  EXPECT_TRUE(finder->requests.empty());
}

// --- Writing the human's position ----------------------------------------------------------------

class WritePlayerPosTest : public AIWorld {
 protected:
  static std::vector<u8> Period(float seconds) {
    // The record starts zeroed and only the period is filled in. Its bytes are copied into the
    // vector, so nothing refers to the local once this returns.
    Vuva::Action_PlayerAI_Write_PlayerPos r{};
    r.UpdatePeriod = seconds;
    const u8* b = reinterpret_cast<const u8*>(&r);
    return {b, b + sizeof r};
  }
  // The steps (dt each) in which the destination was written.
  std::string Writes(zBTAction* a, int steps, float dt, eTaskState* last) {
    std::string s;
    for (int i = 0; i < steps; ++i) {
      // The destination is zeroed before each update, so a '1' means it was written in this step
      // and not merely left from an earlier one.
      ai->playerAI.blackboard.Write<xVec3>(PLAYERAI_VAR_CURR_DEST, {0, 0, 0});
      *last = a->Update(dt);
      xVec3 d{0, 0, 0};
      ai->playerAI.blackboard.Read<xVec3>(PLAYERAI_VAR_CURR_DEST, d);
      s += d.x == 7.0f && d.y == 1.0f && d.z == 2.0f ? '1' : '0';
      // Stops only after the step has been noted, so an action that completes at once gives "1"
      // even when more steps were asked for.
      if (*last != eTaskState_Running) break;
    }
    return s;
  }
};

TEST_F(WritePlayerPosTest, OnceOrEveryPeriodTheHumansLastSupportedPositionIsTheDestination) {
  PlayerTest::TestCommonPlayer* human = Human(0x100, {3, 0, 0});
  human->lastSupportedPos = {7, 1, 2};  // where it last stood, not where it is
  struct Case {
    float period, dt;
    int steps;
    const char* writes;
    eTaskState last;
  };
  // A period of -1 writes once and completes, and 0 writes in every step. With 0.25 and steps of
  // 0.1 the writes fall on steps 0 and 4: the three steps between add up to 0.3 s, the first sum
  // past the period, and the write follows in the next one.
  for (const Case& c : {Case{-1.0f, 0.1f, 3, "1", eTaskState_Complete}, Case{0.0f, 0.1f, 4, "1111", eTaskState_Running},
                        Case{0.25f, 0.1f, 6, "100010", eTaskState_Running}}) {
    SCOPED_TRACE(c.period);
    zBTAction* a = Action("Action_PlayerAI_Write_PlayerPos", Period(c.period));
    a->Begin();
    eTaskState last = eTaskState_Running;
    EXPECT_EQ(Writes(a, c.steps, c.dt, &last), c.writes);
    EXPECT_EQ(last, c.last);
  }
  // Without a human it fails.
  zPlayerInputAI otherPad;
  // A player whose input is an AI pad no longer counts as the human, so the action finds nobody to
  // follow.
  human->SetPlayerInput(&otherPad);
  zBTAction* a = Action("Action_PlayerAI_Write_PlayerPos", Period(-1.0f));
  a->Begin();
  EXPECT_EQ(a->Update(0.1f), eTaskState_Fail);
}

// --- Turning to face -----------------------------------------------------------------------------

class RotateToFaceTest : public AIWorld {
 protected:
  static constexpr u32 kFaceVar = 0x7E57F00D;
  // Builds the action's raw record. Target 0 is the other player, 1 the closest NPC and 2 a
  // blackboard variable; asPos makes a vector variable a place to look at instead of a direction.
  static std::vector<u8> Record(u32 target, bool stop, u32 variable = kFaceVar, bool asPos = false) {
    Vuva::Action_PlayerAI_RotateToFace r{};
    r.TargetType = target;
    r.StopIfFacing = stop ? 1 : 0;
    r.VariableName = variable;
    r.VecAsPos = asPos ? 1 : 0;
    const u8* b = reinterpret_cast<const u8*>(&r);
    return {b, b + sizeof r};
  }
  // The entity's step: the frame's turn about y applied to the matrix.
  void ApplyTurn() {
    xEntFrame* f = ai->frame;
    const float a = f->drot.angle;
    xMat4x3* m = ai->GetMat();
    const xVec3 at = m->at;
    // A positive angle swings +z towards +x: (0, 0, 1) becomes (sin a, 0, cos a).
    m->at = {at.x * std::cos(a) + at.z * std::sin(a), at.y, -at.x * std::sin(a) + at.z * std::cos(a)};
    // The turn is used up once applied, so it cannot be added to the matrix again in the next
    // step.
    f->drot.angle = 0.0f;
  }
  // For unit vectors this is the cosine of the angle left to turn, the value the action compares
  // with 0.95.
  float Dot(const xVec3& d) { return ai->GetMat()->at.dot(d); }
};

TEST_F(RotateToFaceTest, WithStopIfFacingItCompletesAtADotOf095AndWithoutItNever) {
  ASSERT_NE(ai->frame, nullptr);
  // The length is 2 on purpose, so that the facing can be seen to be normalised.
  ai->playerAI.blackboard.Register<xVec3>(kFaceVar, xVec3{2, 0, 0}, false, false);
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    ai->GetMat()->at = {0, 0, 1};
    auto* a = static_cast<zPlayerAIActionRotateToFace*>(Action("Action_PlayerAI_RotateToFace", Record(2, stop)));
    ASSERT_TRUE(a->valid);
    EXPECT_NEAR(a->desiredFacing.x, 1.0f, 1e-6f) << "the vector itself, normalised";
    a->Begin();
    int turns = 0;
    eTaskState s = eTaskState_Running;
    for (; turns < 20; ++turns) {
      // Taken before the update because the action judges the facing it finds, not the one its own
      // turn will lead to.
      const float before = Dot(a->desiredFacing);
      s = a->Update(0.01f);
      if (s != eTaskState_Running) {
        EXPECT_GE(before, 0.95f);
        break;
      }
      // Without the stop flag the bound is 2, which a dot of two unit vectors cannot reach, so the
      // check then limits nothing.
      EXPECT_LT(before, stop ? 0.95f : 2.0f);
      ApplyTurn();
    }
    if (stop) {
      EXPECT_EQ(s, eTaskState_Complete);
      // The start is a quarter turn away, so after n turns the dot is sin(0.2 n): about 0.932
      // after six and 0.985 after seven. The update that completes is not followed by a turn and
      // is not counted.
      EXPECT_EQ(turns, 7) << "0.2 rad a step: sin(1.4) is the first at or above 0.95";
    } else {
      EXPECT_EQ(s, eTaskState_Running);
      // Twenty steps of 0.2 rad would be 4 rad, far beyond the quarter turn of about 1.57, so the
      // last turns must shrink for it to end on the target.
      EXPECT_NEAR(Dot(a->desiredFacing), 1.0f, 1e-4f) << "it keeps turning until it faces the target";
    }
  }
}

TEST_F(RotateToFaceTest, TheTargetIsChosenOnceByTypeAndAMissingOneFails) {
  ai->GetMat()->pos = {1, 0, 1};
  ai->playerAI.blackboard.Register<xVec3>(kFaceVar, xVec3{1, 3, 5}, false, false);
  constexpr u32 kPlayerVar = 0x7E57F00E, kIntVar = 0x7E57F00F;
  ai->playerAI.blackboard.Register<zNetPlayer*>(kPlayerVar, nullptr, false, false);
  ai->playerAI.blackboard.Register<int>(kIntVar, 1, false, false);
  struct Case {
    std::vector<u8> record;
    bool valid;
    xVec3 facing;
  };
  // The target is looked up when the action is made, so valid and desiredFacing can be read before
  // any Begin. From (1, 0, 1) the vector (1, 3, 5) taken as a position gives an offset of (0, 3,
  // 4), which is (0, 0.6, 0.8) at unit length.
  const Case withoutHuman[] = {
      {Record(0, true), false, {}},                        // no other player
      {Record(2, true, kFaceVar, true), true, {0, 0.6f, 0.8f}},  // the vector as a position
      {Record(2, true, kPlayerVar), false, {}},            // an empty player variable
      {Record(2, true, kIntVar), false, {}},               // another kind
      {Record(2, true, 0x1234), false, {}},                // no such variable
      {Record(1, true), false, {}},                        // no NPC in the scene
      {Record(3, true), false, {}},                        // no such target type
  };
  for (const Case& c : withoutHuman) {
    auto* a = static_cast<zPlayerAIActionRotateToFace*>(Action("Action_PlayerAI_RotateToFace", c.record));
    EXPECT_EQ(a->valid, c.valid);
    if (c.valid) {
      EXPECT_NEAR(a->desiredFacing.y, c.facing.y, 1e-6f);
      EXPECT_NEAR(a->desiredFacing.z, c.facing.z, 1e-6f);
    } else {
      // An action without a target can still be updated; it reports failure instead of turning.
      EXPECT_EQ(a->Update(0.01f), eTaskState_Fail);
    }
  }
  // The offset from the AI player is (3, 9, 4). Chosen as the other player it is flattened to (3,
  // 0, 4) and becomes (0.6, 0, 0.8).
  PlayerTest::TestCommonPlayer* human = Human(0x100, {4, 9, 5});
  // The same player through a variable: the offset keeps its 9 units of height, so y is 9 over the
  // root of 106, about 0.874.
  ai->playerAI.blackboard.Write<zNetPlayer*>(kPlayerVar, human);
  auto* toHuman = static_cast<zPlayerAIActionRotateToFace*>(Action("Action_PlayerAI_RotateToFace", Record(0, true)));
  ASSERT_TRUE(toHuman->valid);
  EXPECT_NEAR(toHuman->desiredFacing.x, 0.6f, 1e-6f) << "height dropped";
  EXPECT_EQ(toHuman->desiredFacing.y, 0.0f);
  EXPECT_NEAR(toHuman->desiredFacing.z, 0.8f, 1e-6f);
  auto* toVar = static_cast<zPlayerAIActionRotateToFace*>(Action("Action_PlayerAI_RotateToFace", Record(2, true, kPlayerVar)));
  ASSERT_TRUE(toVar->valid);
  EXPECT_NEAR(toVar->desiredFacing.y, 9.0f / std::sqrt(9.0f + 81.0f + 16.0f), 1e-6f) << "height kept";
  // Chosen once: a human moving afterwards changes nothing.
  human->GetMat()->pos = {-9, 0, 0};
  EXPECT_NEAR(toHuman->desiredFacing.x, 0.6f, 1e-6f);
}

TEST_F(RotateToFaceTest, TheClosestNPCIsFacedInThreeDimensions) {
  ai->GetMat()->pos = {0, 0, 0};
  struct Npc {
    World::xJQModel model;
    zNPCBase* npc = nullptr;
  };
  Npc npcs[2];
  const xVec3 at[2] = {{0, 6, 8}, {0, 3, 4}};  // the second is nearer
  for (int i = 0; i < 2; ++i) {
    npcs[i].npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(nullptr);
    xMat4x3Identity(&npcs[i].model.Mat);
    npcs[i].model.Mat.pos = at[i];
    // The NPC's place comes from the model's matrix, so a model is attached before the NPC is put
    // into the scene's list, where the action looks for it.
    npcs[i].npc->jqModel.data = &npcs[i].model;
    scene->baseInfo[Util::RTTID_NPC_Base].entz.Append(npcs[i].npc);
  }
  auto* a = static_cast<zPlayerAIActionRotateToFace*>(Action("Action_PlayerAI_RotateToFace", Record(1, true)));
  ASSERT_TRUE(a->valid);
  // The NPC at (0, 3, 4) is 5 away, which gives 3/5 and 4/5.
  EXPECT_NEAR(a->desiredFacing.y, 0.6f, 1e-6f) << "height kept";
  EXPECT_NEAR(a->desiredFacing.z, 0.8f, 1e-6f);
  for (Npc& n : npcs) {
    scene->baseInfo[Util::RTTID_NPC_Base].entz.Remove(n.npc);
    // The model is part of the local array and not the NPC's own, so it is detached before the NPC
    // is deleted. The NPC has already left the scene's list by then.
    n.npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, n.npc);
  }
}

// --- Cancelling ----------------------------------------------------------------------------------

class SimpleActionsTest : public AIWorld {};

TEST_F(SimpleActionsTest, CancelDropsTheCommandAndTheOthersPressNothing) {
  zPlayerAICommand command{nullptr, nullptr};
  ai->playerAI.SetAICommand(&command);
  // A number other than 0 is written first, so that the 0 read back shows the cancel cleared it.
  ai->playerAI.blackboard.Write<int>(PLAYERAI_VAR_COMMAND, 2);
  zBTAction* cancel = Action("Action_PlayerAI_CancelAICommand");
  EXPECT_EQ(cancel->Update(kDt), eTaskState_Complete);
  EXPECT_EQ(ai->playerAI.activeCommand, nullptr);
  // Starts at -1, so a read that delivers nothing cannot pass for a cleared command.
  int number = -1;
  ai->playerAI.blackboard.Read<int>(PLAYERAI_VAR_COMMAND, number);
  EXPECT_EQ(number, 0);

  struct Case {
    const char* type;
    eTaskState state;
  };
  for (const Case& c : {Case{"Action_Idle", eTaskState_Running}, Case{"Action_Jump", eTaskState_Complete},
                        Case{"Action_JumpTo", eTaskState_Complete}}) {
    SCOPED_TRACE(c.type);
    zBTAction* a = Action(c.type);
    // Cleared before Begin and not between the updates, so a press made anywhere in the run would
    // still show at the end.
    pad.ClearButtons();
    a->Begin();
    // The state must be the same on each of three updates: idling keeps running, while the two
    // jump actions complete every time without pressing jump.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->Update(kDt), c.state);
    EXPECT_FALSE(pad.On(zPlayerAIActionMoveTo::kJumpButton, false, true));
    EXPECT_EQ(pad.GetStickMag(0, zPlayerInputNS::PADTYPE_GAME), 0.0f);
  }
}

}  // namespace player_ai_actions_test
