// The AI player's behaviour client: its variables, the follow test through
// the two follow conditions, the command writes in their order and the
// command conditions, and AI commands choosing among their action sets,
// advancing on "done", made active by a human entering their zone, and
// empty when made from scene data.
#include "Game/Player/zPlayerAI.h"

#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"
#include "Platform/BigEndian.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerAICommand.h"
#include "Game/Player/zPlayerAINodes.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "tests/Game/Player/PlayerAITestSupport.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace player_ai_test {

using PlayerAITest::AIWorld;

// Records every write of the variables it observes as "name=value".
struct WriteLog {
  // The blackboard is handed the addresses of this object's own delegates, which are bound to this
  // same object. A log must therefore stay where it was built and go away before the blackboard
  // does.
  explicit WriteLog(zBlackboard& bb) : bb_(bb) {
    dest = Util::DelegateFastP0<void>::Bind<WriteLog, &WriteLog::OnDest>(this);
    facing = Util::DelegateFastP0<void>::Bind<WriteLog, &WriteLog::OnFacing>(this);
    command = Util::DelegateFastP0<void>::Bind<WriteLog, &WriteLog::OnCommand>(this);
    bb.RegisterVariableObserver(PLAYERAI_VAR_CURR_DEST, &dest);
    bb.RegisterVariableObserver(PLAYERAI_VAR_FACING, &facing);
    bb.RegisterVariableObserver(PLAYERAI_VAR_COMMAND, &command);
  }
  ~WriteLog() {
    bb_.UnregisterVariableObserver(PLAYERAI_VAR_CURR_DEST, &dest);
    bb_.UnregisterVariableObserver(PLAYERAI_VAR_FACING, &facing);
    bb_.UnregisterVariableObserver(PLAYERAI_VAR_COMMAND, &command);
  }
  void OnDest() { Vec("dest", PLAYERAI_VAR_CURR_DEST); }
  void OnFacing() { Vec("facing", PLAYERAI_VAR_FACING); }
  // Each callback reads the variable back when it is told of the write, so an entry shows the
  // value at that moment. All three append to one list, which is what lets a test check the order
  // of writes across different variables.
  void OnCommand() {
    int c = -1;
    bb_.Read<int>(PLAYERAI_VAR_COMMAND, c);
    writes.push_back("command=" + std::to_string(c));
  }
  // The vector starts at -1,-1,-1, which no expected text contains, so a read that fills in
  // nothing shows up as a mismatch.
  void Vec(const char* name, u32 key) {
    xVec3 v{-1, -1, -1};
    bb_.Read<xVec3>(key, v);
    // The longest entry fits: "facing=" takes 7 characters, three floats under %g at most 12 each,
    // and the commas 2, which makes 45 plus the terminator.
    char text[64];
    // Rounded (and -0 made 0): marker headings come from sines and cosines.
    auto r = [](float f) { return std::round(f * 1e4f) / 1e4f + 0.0f; };
    // %g drops trailing zeros, so 7.0 prints as "7". A heading of 1.5707964 has a cosine of about
    // -4e-8; scaled by 1e4 it rounds to -0, and adding 0.0f makes it plain 0, so the text reads
    // "facing=1,0,0".
    std::snprintf(text, sizeof text, "%s=%g,%g,%g", name, r(v.x), r(v.y), r(v.z));
    writes.push_back(text);
  }
  std::string Text() const {
    std::string s;
    for (const std::string& w : writes) s += (s.empty() ? "" : " ") + w;
    return s;
  }

  zBlackboard& bb_;
  Util::DelegateFastP0<void> dest, facing, command;
  std::vector<std::string> writes;
};

class PlayerAIClientTest : public AIWorld {};

TEST_F(PlayerAIClientTest, TheSixVariablesAreRegisteredWithTheirKindsAndDefaults) {
  zBlackboard& bb = ai->playerAI.blackboard;
  EXPECT_EQ(bb.GetVariableType(PLAYERAI_VAR_CURR_DEST), eVarType_xVec3);
  EXPECT_EQ(bb.GetVariableType(PLAYERAI_VAR_FACING), eVarType_xVec3);
  EXPECT_EQ(bb.GetVariableType(PLAYERAI_VAR_COMMAND), eVarType_S32);
  // This variable reports eVarType_Invalid even though it is registered, so its type can't show
  // that the entry exists. Find is asked first for that reason.
  ASSERT_NE(bb.Find(PLAYERAI_VAR_INTERACTION), nullptr);
  EXPECT_EQ(bb.GetVariableType(PLAYERAI_VAR_INTERACTION), eVarType_Invalid);
  float start = 0, stop = 0;
  EXPECT_TRUE(bb.Read<float>(PLAYERAI_VAR_START_FOLLOW_DIST, start));
  EXPECT_TRUE(bb.Read<float>(PLAYERAI_VAR_STOP_FOLLOW_DIST, stop));
  EXPECT_EQ(start, 4.0f);
  EXPECT_EQ(stop, 3.0f);
  // None is persistent: a reset takes every one back to its default.
  bb.Write<int>(PLAYERAI_VAR_COMMAND, 4);
  bb.Write<float>(PLAYERAI_VAR_START_FOLLOW_DIST, 9.0f);
  ai->playerAI.Reset();
  // Starting from -1 means that the expected 0 has to come from the blackboard.
  int command = -1;
  bb.Read<int>(PLAYERAI_VAR_COMMAND, command);
  bb.Read<float>(PLAYERAI_VAR_START_FOLLOW_DIST, start);
  EXPECT_EQ(command, 0);
  EXPECT_EQ(start, 4.0f);
}

TEST_F(PlayerAIClientTest, FollowingStartsBeyondFourAndStopsWithinThreeOfTheNearestHuman) {
  ASSERT_EQ(container.numPlayers, 0) << "the AI-driven player is outside the container";
  // With nobody to follow the two conditions give opposite answers: start says no and stop says
  // yes, so a follower whose human has gone comes to rest.
  zBTCondition* start = Condition("Condition_PlayerAI_StartFollow");
  zBTCondition* stop = Condition("Condition_PlayerAI_StopFollow");
  EXPECT_FALSE(start->Evaluate()) << "no human";
  EXPECT_TRUE(stop->Evaluate()) << "no human";

  PlayerTest::TestCommonPlayer* human = Human(0x100, {0, 0, 0});
  ASSERT_EQ(container.numPlayers, 1);
  struct Case {
    float distance;
    bool start, stop;
  };
  // Between the two distances neither condition holds, so at 3.5 a standing player stays put and a
  // moving one keeps going. The last two cases fix the edges: exactly 4 does not start, since
  // start needs more than 4, while exactly 3 does stop.
  for (const Case& c : {Case{3.5f, false, false}, Case{5.0f, true, false}, Case{2.0f, false, true},
                        Case{4.0f, false, false}, Case{3.0f, false, true}}) {
    SCOPED_TRACE(c.distance);
    // The whole offset is put on Y to show that height counts here, unlike in the distance test
    // for the destination.
    human->GetMat()->pos = {0.0f, c.distance, 0.0f};  // the distance is 3-D
    EXPECT_EQ(start->Evaluate(), c.start);
    EXPECT_EQ(stop->Evaluate(), c.stop);
  }

  // The distances are the client's variables.
  human->GetMat()->pos = {3.5f, 0, 0};
  // At 3.5 start was false against the default of 4. With the variable lowered to 3 the same
  // position qualifies, so the condition reads the blackboard on evaluation and holds no fixed
  // number.
  ai->playerAI.blackboard.Write<float>(PLAYERAI_VAR_START_FOLLOW_DIST, 3.0f);
  EXPECT_TRUE(start->Evaluate());

  // A player of the container driven by AI is not a human to follow.
  zPlayerInputAI otherPad;
  human->SetPlayerInput(&otherPad);
  // Nine is beyond both distances, so the input alone can rule this player out. The answers are
  // then the same as with no human at all.
  human->GetMat()->pos = {9, 0, 0};
  EXPECT_FALSE(start->Evaluate());
  EXPECT_TRUE(stop->Evaluate());
  // Without an AI input the player counts as human again, which the last check of this test relies
  // on.
  human->SetPlayerInput(nullptr);

  // Following off: neither follows; a scene reset turns it on again.
  zPlayerAI::follow = false;
  // The human is far enough away to be followed, so a false start can come from the switch alone.
  human->GetMat()->pos = {9, 0, 0};
  EXPECT_FALSE(start->Evaluate());
  EXPECT_TRUE(stop->Evaluate());
  // The switch is static and shared by every client, so turning it back on here also keeps the
  // change from reaching later tests.
  zPlayerAI::SceneReset();
  EXPECT_TRUE(start->Evaluate());
}

TEST_F(PlayerAIClientTest, AMoveToCommandWritesDestinationFacingAndCommandInThisOrder) {
  // The condition's parameter is the command number to compare with. In these tests 0 stands for
  // no command, 1 for idle, 2 for a move and 4 for a jump to a marker.
  zBTCondition* isMove = Condition("Condition_PlayerAI_CurrentCommandIs", AIWorld::Word(2));
  zBTCondition* isNone = Condition("Condition_PlayerAI_CurrentCommandIs", AIWorld::Word(0));
  EXPECT_FALSE(isMove->Evaluate());
  EXPECT_TRUE(isNone->Evaluate());
  WriteLog log(ai->playerAI.blackboard);
  // The command number goes last, so whoever reacts to it finds the new destination and facing
  // already in place.
  ai->playerAI.SendMoveToCommand({1, 2, 3}, {0, 0, 1});
  EXPECT_EQ(log.Text(), "dest=1,2,3 facing=0,0,1 command=2");
  EXPECT_TRUE(isMove->Evaluate()) << "in the same frame";

  // Cancelling with no active command still writes 0.
  ASSERT_EQ(ai->playerAI.activeCommand, nullptr);
  log.writes.clear();
  // SendMoveToCommand writes the variables directly and sets no active command, so cancelling has
  // to clear the number even when there is no command object to drop.
  ai->playerAI.CancelActiveCommand();
  EXPECT_EQ(log.Text(), "command=0");
  EXPECT_TRUE(isNone->Evaluate());

  // A command number of another kind counts as 0.
  ai->playerAI.blackboard.Exit();
  ai->playerAI.blackboard.Init(16);
  // The float holds 2, which would match the move command if it were converted. The condition goes
  // by the variable's kind instead and treats the mismatch as 0.
  ai->playerAI.blackboard.Register<float>(PLAYERAI_VAR_COMMAND, 2.0f, false, false);
  EXPECT_TRUE(isNone->Evaluate());
  EXPECT_FALSE(isMove->Evaluate());
}

TEST_F(PlayerAIClientTest, TheDestinationDistanceIgnoresHeight) {
  zBTCondition* within = Condition("Condition_PlayerAI_DistXZToDestLessThan", AIWorld::Float(0.5f));
  ai->GetMat()->pos = {2, 1, 2};
  struct Case {
    xVec3 dest;
    bool within;
  };
  // Offsets are taken from (2, 2) in X and Z and combined. (2.3, 2.3) is 0.3 off on both axes,
  // about 0.42 away, and passes although the offsets add up to 0.6. (2.3, 2.4) is about 0.5 away
  // and fails although each axis is below the limit. (2.5, 2) is exactly 0.5 away and fails, so
  // the comparison is strict.
  for (const Case& c : {Case{{2, 100, 2}, true}, Case{{2, -40, 2.4f}, true}, Case{{2.3f, 1, 2.3f}, true}, Case{{2.3f, 1, 2.4f}, false},
                        Case{{2.5f, 1, 2}, false}, Case{{2, 1, 2.6f}, false}}) {
    SCOPED_TRACE(testing::Message() << c.dest.x << "," << c.dest.y << "," << c.dest.z);
    ai->playerAI.blackboard.Write<xVec3>(PLAYERAI_VAR_CURR_DEST, c.dest);
    EXPECT_EQ(within->Evaluate(), c.within);
  }
}

TEST_F(PlayerAIClientTest, ControlOnFollowsThePlayersControlOwners) {
  zBTCondition* on = Condition("Condition_PlayerAI_ControlOn");
  EXPECT_TRUE(on->Evaluate());
  // controlOff is a set of bits, and a single one is enough to turn control off; it must be 0 for
  // the condition to hold.
  ai->controlOff = 0x4;
  EXPECT_FALSE(on->Evaluate());
  ai->controlOff = 0;
  EXPECT_TRUE(on->Evaluate());
}

// --- Commands ------------------------------------------------------------------------------------

// A condition the test sets.
struct Flag : CommandCondition {
  // This is the raw answer. Negation is not applied here but by the base's Holds, so a subclass
  // must not look at negate itself.
  bool _Evaluate() override { return value; }
  bool value = false;
};

class PlayerAICommandTest : public AIWorld {
 protected:
  // A command of two sets on the AI player: set 0 (when `first` holds) moves
  // to marker A; set 1 (unconditional) moves to marker B, then jumps to A.
  void SetUp() override {
    AIWorld::SetUp();
    // moveA and jumpA share a marker, so their writes differ in the command number alone: 2 for
    // the move, 4 for the jump.
    moveA.direction = jumpA.direction = markerA.get();
    moveB.direction = markerB.get();
    // The casts give the braced list one element type; the loop could not deduce it from two
    // different action classes.
    for (CommandAction* a : {static_cast<CommandAction*>(&moveA), static_cast<CommandAction*>(&moveB),
                             static_cast<CommandAction*>(&jumpA)})
      a->thePlayer = ai;
    // Each set has its own idle action, sent once its list is used up, and that action needs the
    // player as much as the listed ones do.
    set0.idleAction.thePlayer = set1.idleAction.thePlayer = ai;
    set0.conditions = set0Conditions;
    set0.conditionCount = 1;
    set0.actions = set0Actions;
    set0.actionCount = 1;
    // set1 is given no conditions, and a set without any qualifies at once. That makes it the
    // fallback, so it has to come after set0.
    set1.actions = set1Actions;
    set1.actionCount = 2;
    command.thePlayer = ai;
    command.actionSets = sets;
    command.actionSetCount = 2;
  }

  // A at (1, 0, 0) facing +Z; B at (0, 0, 7) facing +X.
  TestSupport::DirectionMarker markerA{{1, 0, 0}, 0.0f}, markerB{{0, 0, 7}, 1.5707964f};
  CommandActionMoveTo moveA, moveB;
  CommandActionJumpTo jumpA;
  Flag first;
  // The sets and the command take these tables as a pointer and a separate count, so a count set
  // in SetUp must change together with its array.
  CommandCondition* set0Conditions[1] = {&first};
  CommandAction* set0Actions[1] = {&moveA};
  CommandAction* set1Actions[2] = {&moveB, &jumpA};
  CommandActionSet set0, set1;
  CommandActionSet* sets[2] = {&set0, &set1};
  zPlayerAICommand command{nullptr, nullptr};
};

TEST_F(PlayerAICommandTest, TheFirstQualifyingSetSendsItsActionsOneByOneThenIdle) {
  WriteLog log(ai->playerAI.blackboard);
  // This just makes the command active. The search for a set happens in Update, so a command set
  // in the middle of a frame writes nothing until then.
  ai->playerAI.SetAICommand(&command);
  EXPECT_TRUE(log.writes.empty()) << "a set is picked in the player's frame";
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_EQ(log.Text(), "dest=0,0,7 facing=1,0,0 command=2") << "set 1: set 0's condition fails";
  EXPECT_EQ(command.activeSet, 1);
  log.writes.clear();
  // The search runs again on every Update. It passes over set0, reaches set1, finds that it is
  // already active and stops without resending.
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_TRUE(log.writes.empty()) << "the active set is not sent again";

  // Done moves set1 from its first action to its second, and that action is written at once, with
  // no Update in between.
  ai->playerAI.AICommandDone();
  EXPECT_EQ(log.Text(), "dest=1,0,0 facing=0,0,1 command=4") << "the next action: jump to A";
  log.writes.clear();
  // Idle writes the command number and leaves destination and facing as they were.
  ai->playerAI.AICommandDone();
  EXPECT_EQ(log.Text(), "command=1") << "past the last action: idle";
  log.writes.clear();
  ai->playerAI.AICommandDone();
  // The log gains an entry although the value was already 1, so observers are told of every write
  // and not just of changes.
  EXPECT_EQ(log.Text(), "command=1");

  // A set before the active one qualifies: it takes over from its first action.
  log.writes.clear();
  // Earlier sets have priority: the search starts from the front each frame, so set0 can interrupt
  // set1 at any point, even while it idles.
  first.value = true;
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_EQ(log.Text(), "dest=1,0,0 facing=0,0,1 command=2");
  EXPECT_EQ(command.activeSet, 0);
  log.writes.clear();
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_TRUE(log.writes.empty()) << "the active set stops the search: later sets are not looked at";
  EXPECT_EQ(command.activeSet, 0);
  // A negated condition turns the answer over: set 1 again, from its start.
  log.writes.clear();
  first.negate = true;
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_EQ(log.Text(), "dest=0,0,7 facing=1,0,0 command=2");
  // set1 had run past its last action before set0 took over. Becoming active again puts it back to
  // action 0; it does not resume where it left off.
  EXPECT_EQ(set1.currentAction, 0);

  // Switching control restarts the command: its set is sent again.
  log.writes.clear();
  // The command itself stays active and nothing is written yet. The next Update treats its set as
  // newly chosen.
  ai->playerAI.SwitchReset();
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_EQ(log.Text(), "dest=0,0,7 facing=1,0,0 command=2");
  // A player reset drops it.
  ai->playerAI.Reset();
  EXPECT_EQ(ai->playerAI.activeCommand, nullptr);
  // The log is cleared after the reset, so what is judged is the Update that follows and not
  // anything the reset wrote.
  log.writes.clear();
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_TRUE(log.writes.empty());
}

TEST_F(PlayerAICommandTest, NoQualifyingSetChangesNothing) {
  // Both sets now depend on the same false flag, which leaves no fallback.
  set1.conditions = set0Conditions;
  set1.conditionCount = 1;
  WriteLog log(ai->playerAI.blackboard);
  ai->playerAI.SetAICommand(&command);
  for (int i = 0; i < 3; ++i) ai->playerAI.Update(1.0f / 60.0f);
  // With no active set there is nothing to advance, so Done writes nothing, not even idle.
  // Contrast this with a set that has run out of actions.
  ai->playerAI.AICommandDone();
  EXPECT_TRUE(log.writes.empty());
  EXPECT_EQ(command.activeSet, -1);
}

TEST_F(PlayerAICommandTest, TheTriggerAndMountConditionsAskAboutTheNamedPlayer) {
  PlayerTest::TestCommonPlayer* human = Human(0x100, {5, 0, 0});
  World::xJQEntity floor{nullptr};
  floor.id = 0xF100;
  TriggerTest::TriggerRecipe zoneRecipe;
  zoneRecipe.uid = 0xF200;
  // The human at (5, 0, 0) is 0.5 from the centre and inside the radius of 1. Moved to (9, 0, 0)
  // later, it is about 4 away and outside.
  zoneRecipe.Sphere({5, 0, 0.5f}, 1.0f);
  auto* zone = Activate<zTrigger>(Insert(zoneRecipe.uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(zoneRecipe)));
  ASSERT_NE(zone, nullptr);
  CommandConditionCheckInTrigger inside;
  inside.trigger = zone;
  inside.playerName = PLAYER_UNKNOWN;  // the test player's name
  CommandConditionCheckPlayerMount mounted;
  mounted.objectID = 0xF100;
  mounted.playerName = PLAYER_UNKNOWN;
  EXPECT_TRUE(inside._Evaluate());
  EXPECT_FALSE(mounted._Evaluate());
  human->floor_object = {FLOOR_XENT, &floor};
  EXPECT_TRUE(mounted._Evaluate());
  // The object pointer stays the same and just the kind of floor changes, so the condition must
  // check the kind before it compares ids.
  human->floor_object = {FLOOR_UNKNOWN, &floor};
  EXPECT_FALSE(mounted._Evaluate()) << "not standing on an object";
  human->GetMat()->pos = {9, 0, 0};
  EXPECT_FALSE(inside._Evaluate());
  inside.negate = true;
  // Holds turns over the false raw answer, while _Evaluate takes no notice of negate.
  EXPECT_TRUE(inside.Holds());
  // A name no player has.
  inside.negate = false;
  // Moving the human back inside the zone leaves the name as the sole reason to fail.
  human->GetMat()->pos = {5, 0, 0};
  inside.playerName = PLAYER_KWOB_EXERCISE;
  EXPECT_FALSE(inside._Evaluate());
}

TEST_F(PlayerAICommandTest, AHumanEnteringTheZoneMakesTheCommandActiveWhenItMayTriggerIt) {
  PlayerTest::TestCommonPlayer* human = Human(0x100, {5, 0, 0});
  human->baseType = kBaseTypePlayer;
  command.triggeredBy = 1u << PLAYER_MENU;
  struct Case {
    u32 event;
    xBase* who;
    u32 triggeredBy;
    bool takes;
  };
  const Case cases[] = {
      {zPlayerAICommand::kPlayerEntersEvent, human, 1u << PLAYER_UNKNOWN, true},
      {zPlayerAICommand::kPlayerEntersEvent, human, 1u << PLAYER_MENU, false},  // not this player
      {zPlayerAICommand::kPlayerEntersEvent + 1, human, 1u << PLAYER_UNKNOWN, false},  // another event
      {zPlayerAICommand::kPlayerEntersEvent, ai, 1u << PLAYER_UNKNOWN, false},  // an AI-driven player
      {zPlayerAICommand::kPlayerEntersEvent, markerA.get(), 0xFFFFFFFF, false},      // not a player
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.event << " " << c.triggeredBy);
    // Cleared for each case, so that a command taken in an earlier case can't pass for one taken
    // in this one.
    ai->playerAI.activeCommand = nullptr;
    command.triggeredBy = c.triggeredBy;
    // triggeredBy has one bit per player name, at 1 << name. The last case sets all of them, so
    // the mask lets everything through and the refusal comes from the object not being a player.
    command.ZoneCallback(c.event, c.who);
    EXPECT_EQ(ai->playerAI.activeCommand, c.takes ? &command : nullptr);
  }
  command.thePlayer = nullptr;
  command.triggeredBy = 1u << PLAYER_UNKNOWN;
  ai->playerAI.activeCommand = nullptr;
  // Event, human and mask are those of the accepted case above, so the missing player is the one
  // thing that stops it.
  command.ZoneCallback(zPlayerAICommand::kPlayerEntersEvent, human);
  EXPECT_EQ(ai->playerAI.activeCommand, nullptr) << "a command without a player";
}

TEST_F(PlayerAICommandTest, CommandsMadeFromSceneDataHaveNoSetsAndWriteNothing) {
  Tools::SchemaWriter w(Vuva::kPlayerAICommandRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0xC100, xStrHash("PlayerAICommand"), 1);
  root.Set("TriggeredByZuq", 1).Set("SendTo", 3).SetU64("Trigger", 0xC200);
  root.Point("CommandActionSets", 2);
  std::vector<u8> blob = w.Finish();
  // A list longer than the blob holds is refused.
  std::vector<u8> spoiled = blob;
  // The count is overwritten in a copy, in the record's big-endian order, because the intact blob
  // is still needed for the fix that must succeed.
  Platform::StoreBE<u32>(spoiled.data() + offsetof(Vuva::PlayerAICommand, CommandActionSets), 1000);
  EXPECT_FALSE(Schema::Fix(Vuva::kPlayerAICommandRecord, spoiled.data(), static_cast<u32>(spoiled.size()),
                           static_cast<u32>(reinterpret_cast<uintptr_t>(spoiled.data()))));
  const u32 base = static_cast<u32>(reinterpret_cast<uintptr_t>(blob.data()));
  ASSERT_TRUE(Schema::Fix(Vuva::kPlayerAICommandRecord, blob.data(), static_cast<u32>(blob.size()), base));
  auto* made = static_cast<zPlayerAICommand*>(Vuva::PlayerAICommand::Create(nullptr, blob.data()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->id, 0xC100u);
  EXPECT_EQ(made->asset->CommandActionSets.count, 2u);
  EXPECT_EQ(made->actionSetCount, 0) << "nothing builds sets from the record";

  WriteLog log(ai->playerAI.blackboard);
  ai->playerAI.SetAICommand(made);
  ai->playerAI.Update(1.0f / 60.0f);
  ai->playerAI.AICommandDone();
  EXPECT_TRUE(log.writes.empty());

  Tools::SchemaWriter gw(Vuva::kPlayerAICommandGroupRecord);
  auto groot = gw.Root();
  TestSupport::WriteBase(groot.Embed("base"), 0xC300, xStrHash("PlayerAICommandGroup"), 1);
  groot.SetU64("Trigger", 0xC200);
  // Sixteen bytes are read as two entries of eight bytes each, which is the count expected below.
  groot.PointData("Commands", std::vector<u8>(16, 0));
  std::vector<u8> gblob = gw.Finish();
  const u32 gbase = static_cast<u32>(reinterpret_cast<uintptr_t>(gblob.data()));
  ASSERT_TRUE(Schema::Fix(Vuva::kPlayerAICommandGroupRecord, gblob.data(), static_cast<u32>(gblob.size()), gbase));
  auto* group = static_cast<zPlayerAICommandGroup*>(Vuva::PlayerAICommandGroup::Create(nullptr, gblob.data()));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, 0xC300u);
  EXPECT_EQ(group->asset->Commands.count, 2u);
  // The client still points at the made command, so the pointer is dropped before the object is
  // deleted.
  ai->playerAI.activeCommand = nullptr;
  Memory::Delete(Memory::GlobalHeap, group);
  Memory::Delete(Memory::GlobalHeap, made);
}

// The command and the markers as scene objects the player's events name.
class PlayerAIEventsTest : public PlayerAICommandTest {
 protected:
  // Command records borrow this type id for the length of a test: the pair of hooks makes a row of
  // that type get fixed and created as a player AI command. Rows inserted below must carry the
  // same type hash, both in their base and in the Insert call.
  TestSupport::ScopedFix commandFix{Util::RTTID_OyFloatingObject, &Schema::FixRoutine<Vuva::kPlayerAICommandRecord>};
  TestSupport::ScopedCreate commandCreate{Util::RTTID_OyFloatingObject, &Vuva::PlayerAICommand::Create};
};

TEST_F(PlayerAIEventsTest, ThePlayersEventsReachItsAIClient) {
  Tools::SchemaWriter w(Vuva::kPlayerAICommandRecord);
  TestSupport::WriteBase(w.Root().Embed("base"), 0xC100, PlayerTest::RowHash(Util::RTTID_OyFloatingObject), 1);
  World::EntityHandleBase* h = Insert(0xC100, PlayerTest::RowHash(Util::RTTID_OyFloatingObject), w.Finish());
  auto* fromScene = Activate<zPlayerAICommand>(h);
  ASSERT_NE(fromScene, nullptr);
  // The events carry a uid and not a pointer, so the object has to be found in the scene before
  // they can work.
  ASSERT_EQ(zSceneFindObject(0xC100), fromScene);

  Vuva::EventAny params(8);
  params.SetU64(0, 0xC100);
  zEntEvent(ai, ai, zEntEvents::PlayerAICommandSet, &params);
  EXPECT_EQ(ai->playerAI.activeCommand, fromScene);
  params.SetU64(0, 0xDEAD);  // no such object
  // A uid that finds nothing clears the active command; the earlier one is not kept.
  zEntEvent(ai, ai, zEntEvents::PlayerAICommandSet, &params);
  EXPECT_EQ(ai->playerAI.activeCommand, nullptr);

  WriteLog log(ai->playerAI.blackboard);
  ai->playerAI.SetAICommand(&command);
  zEntEvent(ai, ai, zEntEvents::PlayerAICommandCancel, nullptr);
  EXPECT_EQ(ai->playerAI.activeCommand, nullptr);
  EXPECT_EQ(log.Text(), "command=0");
  ai->playerAI.Update(1.0f / 60.0f);
  EXPECT_EQ(log.Text(), "command=0") << "a cancelled command sends nothing";
  ai->playerAI.SetAICommand(&command);
  // This Update picks set1 and sends its move. Without it there would be no active set, and the
  // Done event below would write nothing.
  ai->playerAI.Update(1.0f / 60.0f);
  log.writes.clear();
  zEntEvent(ai, ai, zEntEvents::PlayerAICommandDone, nullptr);
  EXPECT_EQ(log.Text(), "dest=1,0,0 facing=0,0,1 command=4") << "the next action of the set";

  // Actions and conditions of a set find their objects by the record's uid.
  const BE<u64> uid = 0xC100;
  CommandActionJumpTo jump;
  // Setup reads the uid in big-endian order and looks it up in the scene. The command object
  // serves here as any findable object, since just the resulting pointer is compared.
  jump.Setup(&uid);
  EXPECT_EQ(jump.direction, fromScene);
  CommandConditionCheckInTrigger inTrigger;
  inTrigger._Setup(&uid);
  EXPECT_EQ(inTrigger.trigger, fromScene);
  CommandConditionCheckPlayerMount mount;
  mount._Setup(&uid);
  // Unlike the other two, this condition keeps the id itself and not a pointer to the object.
  EXPECT_EQ(mount.objectID, 0xC100u);

  // A move to a marker: its place and direction, then the command.
  auto* marker = Activate<zDirection>(Insert(0xC200, PlayerTest::RowHash(Util::RTTID_Direction),
                                             TestSupport::DirectionBlob(0xC200, {2, 0, 3}, 3.1415927f)));
  ASSERT_NE(marker, nullptr);
  Vuva::EventAny moveTo(16);
  // This event takes its target uid from byte 8 of the parameters, whereas the command-set event
  // reads it from byte 0.
  moveTo.SetU64(8, 0xC200);
  log.writes.clear();
  zEntEvent(ai, ai, zEntEvents::MoveToTarget, &moveTo);
  // A heading of pi has a sine of about 0 and a cosine of -1, which gives a facing of 0,0,-1.
  EXPECT_EQ(log.Text(), "dest=2,0,3 facing=0,0,-1 command=2");
  moveTo.SetU64(8, 0xC100);  // a command is no marker: no place, no heading
  log.writes.clear();
  zEntEvent(ai, ai, zEntEvents::MoveToTarget, &moveTo);
  // A target that is no marker does not stop the event: the move is still sent, with zero vectors
  // for place and heading.
  EXPECT_EQ(log.Text(), "dest=0,0,0 facing=0,0,0 command=2");
  EXPECT_EQ(ai->autoMoveMode, zNetCommonPlayer::eAutoMoveMoving);
}

}  // namespace player_ai_test
