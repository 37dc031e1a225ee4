/*
 * Checks the manager that gives pads to input slots and inputs to players. It keeps a human and an
 * AI table with matching slot numbers; a frame binds attached pads to human inputs, and players
 * are entered as owners of slots in either table. Tests advance scripted controllers with Frame,
 * or call the manager directly where no controller is needed. Much of the state is global, such as
 * the chosen ports, the pad mask and the console requirements' record of each port, so tests seed
 * those values before the call whose effect they check.
 */
#include "Core/x/xString.h"
#include "Engine/IO/Pad/Pad.h"
#include "Game/App/zGlobals.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/PlayerInputTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace {

using namespace zPlayerInputNS;
using GameTest::PlayerInputTest;
using PadData = zPlayerInputPadMgr::PadData;

class PadManager : public PlayerInputTest {
 protected:
  // Refers to the global manager that the zPlayerInput functions also work on, so what those
  // functions do to the slots shows up here, and owners written here are seen by them.
  zPlayerInputPadMgr& mgr = padManager;
  // Two real players (in no container); the pad manager asks them their
  // index, viewport and input.
  TestSupport::StandingPlayer body1, body2;
  zNetPlayer* const player1 = &body1;
  zNetPlayer* const player2 = &body2;
};

TEST_F(PadManager, TheGamePortFollowsTheConsolePortOfTheRemote) {
  Play(
      "connect 2 remote\n"
      "rest 2 4\n"
      "sync\n"
      "connect 1 remote\n"  // at step 4
      "rest 1 10\n"
      "disconnect 1\n"      // at step 14
      "rest 2 60\n");
  // The controller layer attaches devices in the order of its device list;
  // here console port 1's device comes first, so the remote on port 1 is the
  // pad found at port 0.
  std::swap(IO::Pad::devices[0], IO::Pad::devices[1]);
  Frame(4);  // step 4
  ASSERT_NE(IO::GetAttachedPadFromPort(0), nullptr);
  EXPECT_EQ(IO::GetAttachedPadFromPort(0)->GetDevicePort(), 1);
  zPlayerInputHuman& first = Human(0);
  ASSERT_NE(first.GetPad(), nullptr) << "slot 0 took the pad found at its game port";
  // Two port numbers are in play: the pad is found at port 0, while its remote sits on console
  // port 1. The slot takes the console port, and slot 1 gets 0 in exchange, so that no two slots
  // claim the same game port.
  EXPECT_EQ(first.GetPlayerInputPort(), 1u) << "the console port of its remote";
  EXPECT_EQ(mgr.humanPads[0].gamePort, 1u) << "the two slots swapped game ports";
  EXPECT_EQ(mgr.humanPads[1].gamePort, 0u);
  EXPECT_EQ(mgr.humanPads[2].gamePort, 2u);
  EXPECT_EQ(GetPadAtGamePort(1), &first);
  EXPECT_EQ(GetGamePort(&first), 1u);
  EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadActive) << "the console requirements hold its console port";
  EXPECT_EQ(xTRCPadGetStatePort(2), TRC_PadActive) << "and slot 2's remote";
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_Unknown) << "the port it was found at keeps no record";

  // The exchange must not be repeated in later frames, or the ports would flip back and forth.
  Frame(2);
  EXPECT_EQ(mgr.humanPads[0].gamePort, 1u) << "settled";
  EXPECT_EQ(Human(1).GetPad(), nullptr) << "the pad is slot 0's";
  EXPECT_EQ(Human(2).GetPlayerInputPort(), 2u);

  // The remote goes: the controller layer detaches it after its grace, and
  // the slot lets it go.
  Frame(40);
  // The disconnect comes at step 14 and this is step 46. The 32 steps between them last about 534
  // ms, which is longer than the 500 ms for which a departed remote is kept.
  EXPECT_EQ(first.GetPad(), nullptr);
  EXPECT_TRUE(first.IsPadDisabled());
  // It is let go under its console port (1), whose record was active:
  // the remote is now missing, and no record is left under port 0.
  EXPECT_EQ(xTRCPadGetStatePort(1), TRC_PadMissing);
  EXPECT_EQ(xTRCPadGetStatePort(0), TRC_Unknown);
  EXPECT_EQ(xTRCPadCount(TRC_PadMissing), 1);
  EXPECT_FALSE(first.Pressed(PADBUTTON_ALL, true, false));
}

TEST_F(PadManager, WithARemoteAndABoardTheBalancePadIsTheBoardsInput) {
  Play("connect 0 remote\nconnect 3 board\nrest 0 4\nweight 3 70 4\nrest 3 10\n");
  EXPECT_EQ(mgr.GetBalancePad(), nullptr) << "nothing bound yet";
  Frame(8);
  ASSERT_NE(Human(0).GetPad(), nullptr);
  ASSERT_NE(Human(3).GetPad(), nullptr);
  zPlayerInput* board = mgr.GetBalancePad();
  EXPECT_EQ(board, &Human(3));
  ASSERT_NE(board, nullptr);
  // The sum is compared because the weight is spread over four sensors. An index of -1 asks each
  // for its current reading.
  const float corners = board->GetBalanceBoardFrontRight(-1) + board->GetBalanceBoardBackRight(-1) +
                        board->GetBalanceBoardFrontLeft(-1) + board->GetBalanceBoardBackLeft(-1);
  EXPECT_NEAR(corners, 70.0f, 0.01f);
  ASSERT_GT(board->GetBalanceBoardPressureBufferLength(), 0);
  EXPECT_FLOAT_EQ(board->GetBalanceBoardFrontRight(100),
                  board->GetBalanceBoardFrontRight(board->GetBalanceBoardPressureBufferLength() - 1))
      << "past the buffer's end: its last entry";
  EXPECT_FALSE(Human(0).NunchukConnected());
  Human(3).DisablePad();
  EXPECT_EQ(mgr.GetBalancePad(), nullptr) << "a disabled board is no balance pad";
}

TEST_F(PadManager, AssignmentRecordsTheControllersThePlayerChooses) {
  Play(
      "connect 0 remote\nconnect 1 remote\n"
      "rest 0 2\npress 0 A 2\nrest 0 2\npress 0 A 2\nrest 0 6\n"  // port 0: A at steps 2 and 6
      "rest 1 10\npress 1 A 2\nrest 1 10\n");                     // port 1: A at step 10
  // nextPadIndex says whose controller is being chosen: 0 the main player's, 1 the second
  // player's, -1 nobody's. playerUI starts at 3 so that the 0 expected later must have been
  // written by the assignment.
  globals.nextPadIndex = 0;
  globals.playerUI = 3;
  Frame(2);  // step 2: the main remote's A
  EXPECT_EQ(globals.playerPort[0], 0);
  EXPECT_EQ(globals.playerUI, 0);
  EXPECT_EQ(globals.playerPort2[0], -1);
  // padTrcEnforced holds a bit per port: 1 for port 0 here and 2 for port 1 once the second
  // controller is chosen.
  EXPECT_TRUE(TRC::trcModule->trcPadManager.padTrcEnforced & 1);

  globals.nextPadIndex = 1;
  // The controller already chosen for the main player cannot be taken for the second one too, so
  // its press leaves playerPort2 at -1 and the choice stays open for another remote.
  Frame(4);  // step 6: the main remote's A again changes nothing
  EXPECT_EQ(globals.playerPort[0], 0);
  EXPECT_EQ(globals.playerPort2[0], -1);
  Frame(4);  // step 10: the second remote's A
  EXPECT_EQ(globals.playerPort2[0], 1);
  EXPECT_TRUE(TRC::trcModule->trcPadManager.padTrcEnforced & 2);

  globals.nextPadIndex = -1;
  globals.playerPort2[0] = -1;
  Frame(4);
  EXPECT_EQ(globals.playerPort2[0], -1) << "no assignment in progress";
}

// In the front-end menu the avatar has no control: its input's game and
// pause types are off. The menu's controller assignment still takes the A
// press, and play stays off afterwards.
TEST_F(PadManager, AssignmentTakesTheAPressWhileTheMenuHoldsControlOff) {
  Play("connect 0 remote\nrest 0 2\npress 0 A 2\nrest 0 6\n");
  // Switched off before the first frame, so the A press at step 2 arrives with control already
  // off.
  Human(0).DisablePadType(PADTYPE_GAME, true);
  Human(0).DisablePadType(PADTYPE_PAUSE, true);
  globals.nextPadIndex = 0;
  Frame(2);  // step 2: A
  EXPECT_EQ(globals.playerPort[0], 0);
  EXPECT_TRUE(Human(0).IsPadTypeDisabled(PADTYPE_GAME)) << "the avatar's control stays off";
  EXPECT_TRUE(Human(0).IsPadTypeDisabled(PADTYPE_PAUSE));
  EXPECT_FALSE(Human(0).Pressed(GAMEACTION_A, false, true)) << "the game's own queries answer nothing";
}

TEST_F(PadManager, TheFirstInputInTheDebugTypeIsTheDebugPad) {
  zPlayerInputUpdate();
  EXPECT_EQ(GetDebugPad(), nullptr);
  // Slot 3 is switched before slot 2 on purpose: the answer is slot 2, so the lowest slot wins and
  // not the one that entered the debug type first.
  Human(3).SetPadType(PADTYPE_DEBUG);
  Human(2).SetPadType(PADTYPE_DEBUG);
  zPlayerInputUpdate();
  EXPECT_EQ(GetDebugPad(), &Human(2));
  Human(2).SetPadType(PADTYPE_GAME);
  Human(3).SetPadType(PADTYPE_MENU);
  zPlayerInputUpdate();
  EXPECT_EQ(GetDebugPad(), nullptr);
}

TEST_F(PadManager, AnAIInputPressesOnlyInTheFrameItsButtonsAreSet) {
  zPlayerInputAI& ai = AI(1);
  // Frame by frame: a new button is pressed and on, the same button again is on but not pressed,
  // cleared it is neither, and set once more it is pressed anew.
  const std::pair<bool, bool> pressedOn[] = {{true, true}, {false, true}, {false, false}, {true, true}};
  for (int frame = 0; frame < 4; ++frame) {
    // The update separates one frame from the next and comes before the buttons are set, so
    // Pressed compares the new buttons with those the previous frame ended with.
    zPlayerInputUpdate();
    if (frame == 2) ai.ClearButtons();
    else ai.SetButtons(GAMEACTION_A, true);
    EXPECT_EQ(ai.Pressed(GAMEACTION_A, false, true), pressedOn[frame].first) << "frame " << frame;
    EXPECT_EQ(ai.Released(GAMEACTION_A, false, true), pressedOn[frame].first) << "answers as Pressed";
    EXPECT_EQ(ai.On(GAMEACTION_A, false, true), pressedOn[frame].second) << "frame " << frame;
  }
  zPlayerInputUpdate();
  // With false the value is taken as a raw button mask; with true it is an action that is
  // translated first.
  ai.SetButtons(PADBUTTON_B | PADBUTTON_A, false);
  EXPECT_TRUE(ai.Pressed(GAMEACTION_B, false, true)) << "a new bit of the raw mask";
  EXPECT_TRUE(ai.On(GAMEACTION_KWOB_BLOCK_RIGHT, false, true)) << "B in the default map";
  // Setting replaces the whole mask: A and B from the call above are gone and R1 alone remains.
  ai.SetButtons(GAMEACTION_KWOB_RIGHT_JAB, true);
  EXPECT_EQ(ai.buttons, static_cast<int>(PADBUTTON_R1)) << "the default map, never the remote's";

  // Unlike a human input with its game type off, which leaves the caller's value alone, the AI
  // input writes 0 here.
  int stability = 1000;
  ai.GetSwing3D(Vuva::ePad_Primary, stability);
  EXPECT_EQ(stability, 0) << "no swing gesture fires for an AI input";
  ai.SetAnalog(0, {1.0f, 0.0f});
  EXPECT_FLOAT_EQ(ai.GetStickAng(0, PADTYPE_GAME), 3.1415927f / 2.0f) << "measured from the y axis";
  EXPECT_FLOAT_EQ(ai.GetStickMag(0, PADTYPE_GAME), 1.0f);
  EXPECT_EQ(ai.GetPlayerInputPort(), kNoPort);
  EXPECT_EQ(ai.GetWMPCalibration(), -1.0f);
  EXPECT_TRUE(ai.IsAI());
  ai.Reset();
  EXPECT_EQ(ai.GetStickMag(0, PADTYPE_GAME), 0.0f);
  EXPECT_EQ(ai.oldButtons, 0);
}

TEST_F(PadManager, PlayersTakeAndGiveBackTheirInputs) {
  player2->playerIndex = 1;
  player2->viewportIndex = 3;
  player1->viewportIndex = -1;
  // No player, or a slot outside 0 to 3, gives nullptr and takes no slot.
  EXPECT_EQ(mgr.SetNewPlayerToPort(nullptr, 0), nullptr);
  EXPECT_EQ(mgr.SetNewPlayerToPort(player1, 4), nullptr);
  EXPECT_EQ(mgr.SetNewPlayerToPort(player1, 0), &Human(0));
  EXPECT_EQ(mgr.SetNewPlayerToPort(player2, 0), nullptr) << "slot 0 has its owner";
  // An AI entry is given out only where the human entry of the same slot is free too. AI(0) has no
  // owner, but slot 0 belongs to player 1 as a human, so player 2 gets slot 1.
  EXPECT_EQ(mgr.SetNewPlayer(player2, true), &AI(1)) << "the first slot with no owner at all";
  EXPECT_EQ(mgr.aiPads[1].gamePort, kNoPort);
  EXPECT_FALSE(mgr.IsAI(0));
  EXPECT_TRUE(mgr.IsAI(1));
  EXPECT_EQ(mgr.GetPlayerFromPlayerInput(&AI(1)), player2);
  EXPECT_EQ(AI(1).GetPlayer(), player2);
  EXPECT_EQ(AI(1).GetViewportIndex(), 3);
  EXPECT_EQ(Human(0).GetViewportIndex(), 0) << "an owner without a viewport";
  EXPECT_EQ(Human(1).GetViewportIndex(), 0) << "no owner";
  EXPECT_EQ(mgr.GetGamePort(&AI(1)), kNoPort);
  EXPECT_EQ(mgr.FindPadData(player1), &mgr.humanPads[0]);

  // The common player takes the AI input of its slot and gives it back.
  player1->playerInput = &Human(0);
  EXPECT_EQ(mgr.RestoreHumanPad(player1), nullptr) << "its input is human already";
  // Claiming adds an owner to the AI entry and leaves the human one in place, so the slot stays
  // reserved for the player's return. For that time player 1 owns both entries of slot 0.
  EXPECT_EQ(mgr.ClaimAIPad(player1), &AI(0));
  EXPECT_EQ(mgr.aiPads[0].owner, player1);
  EXPECT_EQ(mgr.FindPadData(player1), &mgr.humanPads[0]) << "the human entry first";
  player1->playerInput = &AI(0);
  EXPECT_EQ(mgr.ClaimAIPad(player1), nullptr);
  EXPECT_EQ(mgr.RestoreHumanPad(player1), &Human(0));
  EXPECT_EQ(mgr.aiPads[0].owner, nullptr);

  EXPECT_TRUE(mgr.ClearPlayer(player2, false));
  EXPECT_FALSE(mgr.resortPlayersToo);
  EXPECT_EQ(mgr.aiPads[1].owner, nullptr);
  EXPECT_FALSE(mgr.ClearPlayer(player2, false)) << "nothing left to free";
  EXPECT_TRUE(mgr.ClearPlayer(nullptr, false));

  // Scene exit frees every slot.
  mgr.SetNewPlayer(player2, false);
  zPlayerInputSceneExit();
  for (int i = 0; i < zPlayerInputPadMgr::kSlots; ++i)
    EXPECT_TRUE(mgr.humanPads[i].owner == nullptr && mgr.aiPads[i].owner == nullptr) << i;
}

TEST_F(PadManager, AFifthPadIsRefusedWithAReport) {
  std::array<IO::Pad, 5> pads;
  // Created before the first pad is offered, so it also shows that the null and duplicate requests
  // were turned down without a report.
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(mgr.AcquirePad(nullptr));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(mgr.AcquirePad(&pads[i])) << i;
  EXPECT_TRUE(pads[0].isActive);
  EXPECT_FALSE(mgr.AcquirePad(&pads[1])) << "already acquired";
  EXPECT_FALSE(reports.Has("refused"));
  EXPECT_FALSE(mgr.AcquirePad(&pads[4]));
  EXPECT_TRUE(reports.Has("a fifth pad is refused")) << reports.text();
  // Releasing one pad makes room, and the pad that was refused is accepted at the end. Releasing
  // the same pad twice fails, while releasing nullptr counts as done.
  EXPECT_TRUE(mgr.ReleasePad(&pads[2]));
  EXPECT_FALSE(mgr.ReleasePad(&pads[2])) << "not acquired any more";
  EXPECT_TRUE(mgr.ReleasePad(nullptr));
  EXPECT_TRUE(mgr.AcquirePad(&pads[4]));
}

TEST_F(PadManager, ADroppedPlayerIsHandedToTheAI) {
  // The join script and the two text boxes of the scene.
  TestSupport::ObjectRig rig;
  rig.Start();
  for (u64 uid : {11, 12, 13}) rig.Probe(uid);
  player2->playerIndex = 1;
  TestSupport::LoadedPack names;
  // The three names lead the drop to the probes with uids 11, 12 and 13, whose received events are
  // compared at the end.
  names.Name("JoinDrop_P2JoinScriptOtherPlatformRef", 11);
  names.Name("JoinDrop_P2_Join_TextBox_ref", 12);
  names.Name("JoinDrop_P2NoAchievementTextBoxRef", 13);
  zPlayerInputSceneSetup();
  mgr.SetNewPlayerToPort(player1, 0);
  globals.playerPort[0] = 0;
  globals.playerPort2[0] = 1;
  TRC::trcModule->trcPadManager.EnforcePadActivity(0);
  ASSERT_TRUE(player1->CanJoinDrop()) << "under control, player 1 may join and drop";
  // Stands for an open question about slot 0 that has been answered with yes. The conditions below
  // are then broken one at a time, each of which must stop the drop.
  mgr.joinDropBoxInUse = 0;
  mgr.joinDropMsgBox.responseType = TRC::TRCMsgBox::Response_Yes;

  EXPECT_EQ(mgr.CheckForJoinDrop(player1), nullptr) << "one human player is never dropped";
  mgr.SetNewPlayerToPort(player2, 1);
  // The wait is counted in calls: this one finds 1, lowers it to 0 and returns without looking at
  // the answer.
  mgr.joinDropWait = 1;
  EXPECT_EQ(mgr.CheckForJoinDrop(player1), nullptr) << "waiting";
  EXPECT_EQ(mgr.joinDropWait, 0u);
  EXPECT_EQ(mgr.CheckForJoinDrop(player2), nullptr) << "the box asks about slot 0";
  mgr.joinDropMsgBox.responseType = TRC::TRCMsgBox::Response_No;
  EXPECT_EQ(mgr.CheckForJoinDrop(player1), nullptr);
  EXPECT_EQ(mgr.joinDropBoxInUse, -1) << "no closes the question";

  // The refusal closed the question, so it has to be opened again for the remaining cases.
  mgr.joinDropBoxInUse = 0;
  mgr.joinDropMsgBox.responseType = TRC::TRCMsgBox::Response_Yes;
  player1->controlOff = 1;
  EXPECT_EQ(mgr.CheckForJoinDrop(player1), nullptr) << "a player out of control is not dropped";
  EXPECT_EQ(mgr.humanPads[0].owner, player1);
  // Being out of control did not use up the question: the yes is still pending, and the drop below
  // goes through without its being set again.
  player1->controlOff = 0;
  // All eight low bits are set first, so the 2 expected later shows that the mask was rebuilt:
  // player 1's port is gone and the second player's port 1 gives 1 << 1.
  zUIMgrSetActivePadMask(0xFFu);
  xTRCPadSetPortPlayerMap(0, 0);
  EXPECT_EQ(mgr.CheckForJoinDrop(player1), &AI(0));
  EXPECT_EQ(mgr.humanPads[0].owner, nullptr);
  EXPECT_EQ(mgr.aiPads[0].owner, player1);
  EXPECT_EQ(player1->GetPlayerInput(), &AI(0)) << "the dropped player reads the AI input";
  EXPECT_EQ(player1->viewportIndex, -1) << "and gave its viewport up";
  EXPECT_EQ(player1->prevViewportIndex, 0);
  EXPECT_EQ(globals.playerPort[0], -1);
  // A fresh wait follows the drop, so the next four calls would return early in the same way as
  // above.
  EXPECT_EQ(mgr.joinDropWait, 4u);
  EXPECT_EQ(mgr.joinDropBoxInUse, -1);
  EXPECT_FALSE(TRC::trcModule->trcPadManager.padEnabled & 1) << "port 0 is no longer checked";
  EXPECT_EQ(zUIMgrGetActivePadMask(), 2u) << "the UI hears only the second player's port";
  // The trace lists each receiver's uid with the event number in decimal, in the order of arrival.
  // The two hash checks below tie those numbers to the event names.
  EXPECT_EQ(rig.Trace(), "11:" + std::to_string(0x8397793cu) + " 12:" + std::to_string(0xe86017a9u) + " 13:" +
                             std::to_string(0xe86017a9u))
      << "the join script reset, both text boxes off";
  EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(0), -1) << "player 0 has no port any more";
  EXPECT_EQ(xStrHash("ScriptReset"), 0x8397793cu);
  EXPECT_EQ(xStrHash("TextboxOff"), 0xe86017a9u);
  rig.Stop();
}

TEST_F(PadManager, ThePadMaskHasABitPerPortBelow32) {
  struct Case {
    int port, port2;
    // Ports act as a shift within 64 bits, cut to the lower 32: 65 wraps round to bit 1 and gives
    // 2, while 40 and 63 land above bit 31 and vanish. For 40 and 3 this leaves 8, and a port of
    // -1 adds nothing.
    u32 mask;
  } cases[] = {{-1, -1, 0}, {0, -1, 1}, {2, 1, 6}, {65, -1, 2}, {40, 3, 8}, {31, 63, 0x80000000u}};
  for (const Case& c : cases) {
    globals.playerPort[0] = c.port;
    globals.playerPort2[0] = c.port2;
    // A mask with mixed bits is set before each case, so bits left over from it would show in the
    // result.
    zUIMgrSetActivePadMask(0xA5A5A5A5u);
    mgr.RefreshPadMask(nullptr);
    EXPECT_EQ(zUIMgrGetActivePadMask(), c.mask) << c.port << " " << c.port2;
  }
}

TEST_F(PadManager, WithStatusUpdatesOffNoPadIsBoundButAVanishedOneIsLetGo) {
  Play(
      "connect 0 remote\n"
      "rest 0 5\n"
      "disconnect 0\n"  // at step 5; detached 500 ms later
      "sync\n"
      "connect 1 remote\n"
      "rest 1 50\n");
  Frame();
  ASSERT_NE(Human(0).GetPad(), nullptr);
  // Switched off after port 0's remote is bound, so the test has one pad to lose and, later, one
  // that must not be taken.
  mgr.UpdatePadStatus(false);
  // The remote left at step 5, about 83 ms before this point, so it is still within its grace of
  // 500 ms.
  Frame(9);  // step 10: the remote on port 1 is attached
  ASSERT_NE(IO::GetAttachedPadFromPort(1), nullptr);
  EXPECT_EQ(Human(1).GetPad(), nullptr) << "not bound while status updates are off";
  EXPECT_NE(Human(0).GetPad(), nullptr) << "the departing remote is kept through its grace";
  // Now 35 steps, about 584 ms, have passed since the remote left, which is more than the grace.
  Frame(30);  // step 40: port 0's pad has been detached
  EXPECT_EQ(IO::GetPadFromPort(0), nullptr);
  EXPECT_EQ(Human(0).GetPad(), nullptr) << "a detached pad is let go even now";
  mgr.UpdatePadStatus(true);
  // Switching the updates on binds nothing by itself; the waiting pad on port 1 is picked up by
  // the next frame.
  Frame();
  EXPECT_NE(Human(1).GetPad(), nullptr);
}

TEST_F(PadManager, SceneResetEnablesTheGameTypeAndFreesAIEntriesOfHumanSlots) {
  mgr.SetNewPlayerToPort(player1, 2);
  // Written straight into the table to get both situations: slot 2 has a human and an AI owner,
  // slot 3 an AI owner alone. The reset frees the AI entry in the first case and must keep it in
  // the second.
  mgr.aiPads[2].owner = player1;
  mgr.aiPads[3].owner = player2;
  Human(2).DisablePadType(PADTYPE_GAME, true);
  mgr.joinDropWait = 3;
  mgr.dropDelay = 1.0f;
  zPlayerInputReset();
  EXPECT_EQ(mgr.aiPads[2].owner, nullptr);
  EXPECT_EQ(mgr.aiPads[3].owner, player2) << "an AI player keeps its input";
  EXPECT_EQ(mgr.humanPads[2].owner, player1);
  EXPECT_FALSE(Human(2).disabledTypes[PADTYPE_GAME]);
  EXPECT_EQ(mgr.joinDropWait, 0u);
  EXPECT_EQ(mgr.dropDelay, 0.0f);
}

}  // namespace
