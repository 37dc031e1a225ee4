// The interaction widget: press, hold and mash attempts over scripted
// inputs, with the range decided by the test; the events it sends itself
// and the player; the cool-down; team filtering; the record written by the
// tools, fixed up and built by its row's create routine.
#include "Game/UI/zInteraction.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zCombat.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace interaction_test {
namespace {

using namespace zPlayerInputNS;

// A human's input whose pressed, held and released actions the test sets.
class ScriptedInput : public zPlayerInputAI {
 public:
  // The base class is the AI input, so this override is what makes the object answer as a human.
  bool IsAI() const override { return false; }
  bool Pressed(u32 which, bool, bool) override { return pressed.count(which) != 0; }
  bool On(u32 which, bool, bool) override { return on.count(which) != 0; }
  bool Released(u32 which, bool, bool) override { return released.count(which) != 0; }
  // Reservations are kept as a set, so reserving the same button on several frames leaves one
  // entry and a single release removes it.
  void SetButtonInUseByInteraction(u32 button, bool inUse) override {
    if (inUse)
      reserved.insert(button);
    else
      reserved.erase(button);
  }
  // Calls are kept in a list rather than a set, so a test can tell one clear from repeated ones.
  void ClearPressed(u32 button) override { cleared.push_back(button); }
  std::set<u32> pressed, on, released, reserved;
  std::vector<u32> cleared;
};

// The two event handlers below are plain functions with no object of their own, so they share this
// log. SetUp empties it, and a test clears it again when only later events matter.
std::vector<std::string> gLog;

// A hash can't be turned back into text, so each known name is hashed and compared. An event
// outside the four is logged as its decimal number.
std::string Name(u32 event) {
  for (const char* n : {"InteractionStart", "InteractionProgressing", "InteractionAborted", "InteractionSuccess"})
    if (xStrHash(n) == event) return n;
  return std::to_string(event);
}

// Stands in as the widget's event function. It logs first and then forwards to HandleEvent, so the
// widget still reacts to its own events and to InterruptInteraction. The cast requires the
// receiver to be a zInteraction.
void LogWidget(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  gLog.push_back("widget " + Name(event));
  static_cast<zInteraction*>(to)->HandleEvent(from, event, p);
}

// Only logs, with nothing passed on, so an event sent to a player has no effect beyond its line in
// the log.
void LogPlayer(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  gLog.push_back("player " + std::to_string(static_cast<zNetPlayer*>(to)->playerIndex) + " " + Name(event));
}

// A widget whose range the test decides.
class Widget : public zInteraction {
 public:
  explicit Widget(const Vuva::zInteractionAsset* a) : zInteraction(nullptr, a) {
    xBaseEnable(this);
    eventFunc = LogWidget;
  }
  bool IsPlayerInRange(int player) override { return inRange.count(player) != 0; }
  // Player indexes that count as in range; empty at first, so a test must fill it before anyone
  // can interact.
  std::set<int> inRange;
};

// Holds two players with scripted inputs and one widget at a time. A test fills in the asset,
// calls Make, sets range and inputs, then advances time with Frames and reads the log and the
// widget's fields.
class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    for (int i = 0; i < 2; ++i) {
      players.list.push_back(&bodies[i]);
      // The index ties the player to its entry in inRange and to the number printed in its log
      // lines.
      bodies[i].playerIndex = i;
      bodies[i].playerInput = &inputs[i];
      bodies[i].eventFunc = LogPlayer;
      xBaseEnable(&bodies[i]);
    }
    asset.base.baseFlags = eBaseFlag_Enabled;
    asset.Button = 0;
    asset.CoolDownTime = 1.0f;
  }
  // The kind is written in both places the asset holds it, so they agree. The timing fields are
  // set by the test before this call. A second call destroys the earlier widget, so references
  // from a previous Make must not be used afterwards.
  Widget& Make(Vuva::eActionType kind) {
    asset.ActionType = kind;
    asset.uActionType.kind = kind;
    widget = std::make_unique<Widget>(&asset);
    widget->Setup();
    return *widget;
  }
  // Frames of 1/60 s.
  void Frames(int n, float dt = 1.0f / 60.0f) {
    for (int k = 0; k < n; ++k) widget->Update(dt);
  }
  // Counts whole-line matches, so the player's number has to be part of the text asked for.
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& s : gLog) n += s == line;
    return n;
  }

  Vuva::zInteractionAsset asset{};
  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer bodies[2];
  ScriptedInput inputs[2];
  // Declared last and so destroyed first, while the asset, players and inputs it was run with
  // still exist.
  std::unique_ptr<Widget> widget;
};

TEST_F(InteractionTest, AHoldOfTwoSecondsSucceedsOnTheFirstFrameItIsReached) {
  asset.uActionType.Hold.HoldTime = 2.0f;
  Widget& w = Make(Vuva::eActionType_Hold);
  EXPECT_EQ(w.listenAction, static_cast<u32>(MISCACTION_A));
  EXPECT_EQ(w.listenButton, static_cast<u32>(PADBUTTON_A));
  w.inRange = {0};
  inputs[0].on = {MISCACTION_A};
  // 0.25 s frames add exactly: the eighth reaches 2.0.
  Frames(7, 0.25f);
  // Seven frames give 7 x 0.25 = 1.75, still short of 2.0, so no success may be logged yet.
  EXPECT_EQ(w.buttonData, 1.75f);
  EXPECT_TRUE(w.isMessageShowing[0]);
  EXPECT_TRUE(w.isMessageSwitchedToProgressing[0]);
  EXPECT_TRUE(inputs[0].reserved.count(PADBUTTON_A)) << "the button is reserved while in range";
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 0);
  Frames(1, 0.25f);
  // The whole log is compared: the start is sent once over eight frames, not once a frame, and
  // success follows it.
  EXPECT_EQ(gLog, (std::vector<std::string>{"widget InteractionStart", "player 0 InteractionSuccess"}));
  EXPECT_EQ(w.buttonData, 0.0f);
  // The timer still has its full value, so the frame that succeeds takes nothing off the
  // cool-down.
  EXPECT_EQ(w.coolDownTimer, 1.0f);
  EXPECT_EQ(w.activePlayerIndex, -1);
  EXPECT_FALSE(w.isMessageShowing[0]);
  EXPECT_TRUE(inputs[0].cleared.empty()) << "a hold leaves the pressed state";
}

TEST_F(InteractionTest, TwoPlayersHoldingTogetherAddOneFrameTimeAFrame) {
  asset.uActionType.Hold.HoldTime = 2.0f;
  asset.IsAllowMultiPlayer = 1;
  Widget& w = Make(Vuva::eActionType_Hold);
  w.inRange = {0, 1};
  inputs[0].on = inputs[1].on = {MISCACTION_A};
  // Four frames add 4 x 0.25 = 1.0. Adding time for each holder would give 2.0 and finish the hold
  // here.
  Frames(4, 0.25f);
  EXPECT_EQ(w.buttonData, 1.0f) << "not 2 x dt a frame";
  EXPECT_EQ(Count("widget InteractionStart"), 1);
  Frames(4, 0.25f);
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 1);
  EXPECT_EQ(Count("player 1 InteractionSuccess"), 0) << "the first holder succeeds";
}

TEST_F(InteractionTest, LeavingOrReleasingDuringAHoldAbortsAndStartsAgain) {
  asset.uActionType.Hold.HoldTime = 2.0f;
  Widget& w = Make(Vuva::eActionType_Hold);
  w.inRange = {0};
  inputs[0].on = {MISCACTION_A};
  Frames(4, 0.25f);
  ASSERT_EQ(w.buttonData, 1.0f);
  // The button stays held, so leaving the range is the only cause of the abort.
  w.inRange.clear();
  Frames(1, 0.25f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"widget InteractionStart", "widget InteractionAborted"}));
  EXPECT_EQ(w.buttonData, 0.0f);
  EXPECT_EQ(w.activePlayerIndex, -1);
  EXPECT_FALSE(w.isMessageShowing[0]);
  EXPECT_FALSE(inputs[0].reserved.count(PADBUTTON_A));

  gLog.clear();
  w.inRange = {0};
  Frames(2, 0.25f);
  EXPECT_EQ(Count("widget InteractionStart"), 1) << "a new attempt starts again";
  // The script doesn't derive one state from another, so letting go means both emptying the held
  // set and filling the released one.
  inputs[0].on.clear();
  inputs[0].released = {MISCACTION_A};
  Frames(1, 0.25f);
  EXPECT_EQ(gLog.back(), "widget InteractionAborted");
  EXPECT_EQ(w.buttonData, 0.0f);
  // The player is still in range, so the prompt stays and only its progressing form is dropped.
  EXPECT_TRUE(w.isMessageShowing[0]);
  EXPECT_FALSE(w.isMessageSwitchedToProgressing[0]);
}

TEST_F(InteractionTest, MashingSucceedsOnTheTenthPressUnlessTheDecayWins) {
  asset.uActionType.Mash.MashIncrement = 10.0f;
  asset.uActionType.Mash.HasProgressEvent = 1;
  Widget& w = Make(Vuva::eActionType_Mash);
  w.inRange = {0};
  // Never cleared between frames, so every frame counts as a new press: nine make 90 and the tenth
  // reaches 100.
  inputs[0].pressed = {MISCACTION_A};
  Frames(9);
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 0);
  EXPECT_EQ(Count("widget InteractionProgressing"), 9);
  Frames(1);
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 1);
  EXPECT_EQ(Count("widget InteractionStart"), 1);
  EXPECT_EQ(inputs[0].cleared, (std::vector<u32>{PADBUTTON_A}));

  // A decay of 50 a second and a press every 0.25 s (15 frames) never gets there.
  asset.uActionType.Mash.MashDecayRate = 50.0f;
  // Without a cool-down, no press in the loop below can be ignored for that reason.
  asset.CoolDownTime = 0.0f;
  Widget& slow = Make(Vuva::eActionType_Mash);
  slow.inRange = {0};
  gLog.clear();
  float best = 0.0f;
  // Each press adds 10, but the 15 frames up to the next take off 50 x 0.25 = 12.5, so progress
  // falls back to 0 each time. Without decay, 40 presses would add up to 400.
  for (int press = 0; press < 40; ++press) {
    inputs[0].pressed = {MISCACTION_A};
    Frames(1);
    best = std::max(best, slow.buttonData);
    inputs[0].pressed.clear();
    Frames(14);
  }
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 0);
  EXPECT_LE(best, 10.0f);
}

TEST_F(InteractionTest, DuringTheCoolDownPressesDoNothingAndThePromptWaits) {
  // Four frames of 0.125 bring 0.5 to exactly 0, and the wait ends only below 0, so the prompt
  // returns on the fifth.
  asset.CoolDownTime = 0.5f;
  Widget& w = Make(Vuva::eActionType_Press);
  w.inRange = {0};
  inputs[0].pressed = {MISCACTION_A};
  Frames(1, 0.125f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"widget InteractionStart", "player 0 InteractionSuccess"}));
  EXPECT_EQ(inputs[0].cleared, (std::vector<u32>{PADBUTTON_A}));
  gLog.clear();
  Frames(4, 0.125f);  // the cool-down falls to 0, still not below
  EXPECT_TRUE(gLog.empty()) << "presses in the cool-down";
  EXPECT_FALSE(w.isMessageShowing[0]) << "the prompt waits for the cool-down to pass";
  // With no press on the fifth frame, the prompt's return is seen by itself before the next
  // attempt.
  inputs[0].pressed.clear();
  Frames(1, 0.125f);
  EXPECT_TRUE(w.isMessageShowing[0]);
  inputs[0].pressed = {MISCACTION_A};
  Frames(1, 0.125f);
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 1);
}

TEST_F(InteractionTest, OnlyTheInteractionsTeamAndPlayersInControlSeeThePrompt) {
  asset.InteractionTeam = MIRB_TEAM_2;
  bodies[0].team = MIRB_TEAM_1;
  bodies[1].team = MIRB_TEAM_2;
  Widget& w = Make(Vuva::eActionType_Press);
  w.inRange = {0, 1};
  inputs[0].pressed = {MISCACTION_A};
  Frames(30);
  EXPECT_FALSE(w.isMessageShowing[0]);
  EXPECT_TRUE(w.isMessageShowing[1]);
  // An empty log also shows that displaying the prompt to player 1 sends no event.
  EXPECT_TRUE(gLog.empty()) << "the other team's press does nothing";
  // Hidden, or not in control: out of range.
  bodies[1].hidden = true;
  Frames(1);
  EXPECT_FALSE(w.isMessageShowing[1]);
  bodies[1].hidden = false;
  bodies[1].controlOff = 1;
  Frames(1);
  EXPECT_FALSE(w.isMessageShowing[1]);
}

TEST_F(InteractionTest, LostHitPointsInterruptAHoldAndEmptyAMash) {
  zCombat combat{};
  combat.currentHitPoints = combat.maximumHitPoints = 100.0f;
  bodies[0].combat = &combat;
  asset.IsInterruptOnDamage = 1;
  asset.uActionType.Hold.HoldTime = 2.0f;
  Widget& w = Make(Vuva::eActionType_Hold);
  w.inRange = {0};
  inputs[0].on = {MISCACTION_A};
  Frames(2, 0.25f);
  ASSERT_EQ(w.buttonData, 0.5f);
  // Only the number changes and no event is sent, so the widget has to notice the loss in its own
  // Update.
  combat.currentHitPoints = 90.0f;
  Frames(1, 0.25f);
  EXPECT_TRUE(w.interruptedByDamage[0]);
  EXPECT_FALSE(w.isMessageSwitchedToProgressing[0]);
  // Eight frames are 2.0 seconds, enough for a complete hold if the interruption didn't block it.
  Frames(8, 0.25f);
  EXPECT_EQ(Count("player 0 InteractionSuccess"), 0) << "an interrupted hold waits for a release";
  inputs[0].on.clear();
  inputs[0].released = {MISCACTION_A};
  Frames(1, 0.25f);
  EXPECT_FALSE(w.interruptedByDamage[0]);
  EXPECT_EQ(w.buttonData, 0.0f);
  // The event interrupts the players still holding.
  inputs[0].released.clear();
  inputs[0].on = {MISCACTION_A};
  Frames(1, 0.25f);
  // No Update runs between the event and the checks, so the interruption must take effect at once.
  zEntEvent(&w, xStrHash("InterruptInteraction"));
  EXPECT_TRUE(w.interruptedByDamage[0]);
  EXPECT_FALSE(w.isMessageShowing[0]);

  asset.uActionType.Mash.MashIncrement = 30.0f;
  asset.uActionType.Mash.MashDecayRate = 0.0f;
  Widget& m = Make(Vuva::eActionType_Mash);
  m.inRange = {0};
  inputs[0].pressed = {MISCACTION_A};
  Frames(2);
  ASSERT_EQ(m.buttonData, 60.0f);
  combat.currentHitPoints = 80.0f;
  Frames(1);
  // Two presses gave 60; without the loss, the third would have made 90.
  EXPECT_EQ(m.buttonData, 30.0f) << "emptied by the loss, then this frame's press";
  zEntEvent(&m, xStrHash("InterruptInteraction"));
  EXPECT_EQ(m.buttonData, 0.0f);
  // The combat record is local to this test while the player belongs to the fixture, so the
  // pointer is dropped before the record goes away.
  bodies[0].combat = nullptr;
}

TEST_F(InteractionTest, WithoutATriggerNobodyIsInRange) {
  asset.Trigger = 0x404;  // names nothing
  // The plain class is used because Widget replaces the range check that this test is about.
  // Enabling it is then left to the test.
  zInteraction plain(nullptr, &asset);
  xBaseEnable(&plain);
  plain.Setup();
  EXPECT_EQ(plain.trigger, nullptr);
  EXPECT_FALSE(plain.IsPlayerInRange(0));
  inputs[0].pressed = {MISCACTION_A};
  plain.Update(0.1f);
  EXPECT_FALSE(plain.isMessageShowing[0]);
  EXPECT_EQ(plain.activePlayerIndex, -1);
}

TEST_F(InteractionTest, ButtonsMapToTheirActionsAndAnUnknownOneKeepsTheMapping) {
  // Order matters: 8 is the unknown button and keeps the mapping set just before it, so it expects
  // the same pair as 7.
  const struct {
    u32 button, action, pad;
  } cases[] = {{0, MISCACTION_A, PADBUTTON_A},   {1, MISCACTION_B, PADBUTTON_B},   {2, MISCACTION_C, PADBUTTON_C},
               {3, MISCACTION_D, PADBUTTON_D},   {4, MISCACTION_L1, PADBUTTON_L1}, {5, MISCACTION_L2, PADBUTTON_L2},
               {6, MISCACTION_R1, PADBUTTON_R1}, {7, MISCACTION_R2, PADBUTTON_R2}, {8, MISCACTION_R2, PADBUTTON_R2}};
  Widget& w = Make(Vuva::eActionType_Press);
  for (const auto& c : cases) {
    asset.Button = c.button;
    // The same widget reads the changed button from the asset again. A new widget for each case
    // would have no earlier mapping to keep.
    w.DebugReset();
    EXPECT_EQ(w.listenAction, c.action) << c.button;
    EXPECT_EQ(w.listenButton, c.pad) << c.button;
  }
}

class InteractionRecordTest : public TestSupport::ObjectWorld {};

TEST_F(InteractionRecordTest, ARecordWrittenByTheToolsLoadsThroughItsRow) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Interaction].createCB, nullptr);
  Tools::SchemaWriter w(Vuva::kInteractionRecord);
  auto root = w.Root();
  const u32 row = Tools::TypeHash("Interaction");
  // The id and row written here are the ones given to Insert below.
  TestSupport::WriteBase(root.Embed("base"), 0x7100, row, eBaseFlag_Enabled);
  root.Set("ActionType", 1u).Set("uActionType.kind", 1u).Set("uActionType.Hold.HoldTime", 2.5f);
  // The numeric values differ from one another, so a field read from the wrong place would show up
  // in the checks.
  root.Set("Button", 5u).SetU64("Trigger", 0x7200).Set("CoolDownTime", 3.0f).Set("InteractionTeam", 4u);
  root.PointText("StringID", "press_me");
  root.Set("IsAllowMultiPlayer", 1);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  auto* widget = Activate<zInteraction>(Insert(0x7100, row, w.Finish()));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->baseType, Util::RTTID_Interaction);
  const Vuva::zInteractionAsset* a = widget->asset;
  EXPECT_EQ(static_cast<float>(a->uActionType.Hold.HoldTime), 2.5f);
  EXPECT_EQ(static_cast<u64>(a->Trigger), 0x7200u);
  EXPECT_EQ(static_cast<float>(a->CoolDownTime), 3.0f);
  EXPECT_EQ(static_cast<u32>(a->InteractionTeam), 4u);
  EXPECT_EQ(a->IsAllowMultiPlayer, 1);
  ASSERT_NE(a->StringID.Get(), nullptr);
  EXPECT_STREQ(a->StringID.Get(), "press_me");
  // This text was never written to the record, so it must load as null rather than as a stray
  // pointer.
  EXPECT_EQ(a->ProgressingStringID.Get(), nullptr);
  widget->Setup();
  // Button 5 in the record becomes L2 through the same mapping as above, so the loaded asset works
  // in Setup too.
  EXPECT_EQ(widget->listenAction, static_cast<u32>(MISCACTION_L2));
}

}  // namespace
}  // namespace interaction_test
