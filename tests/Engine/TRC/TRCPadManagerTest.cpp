/*
 * Feeds scripted Wii controller input through the engine and checks which reconnect prompts a
 * TRCPadManager queues and how it keeps the accessory required of a port. The prompt tests build a
 * recording with MotionGenerator, load it, then alternate an engine step with an update of a
 * manager of their own. The module tests use the manager inside TRC::trcModule and look at the
 * button flags that come out of the pad code. The last test calls a bare manager without a pad.
 * The message box queue and the module's manager outlive a test, so the fixtures put them back to
 * a known state.
 */
#include "Engine/TRC/TRCPadManager.h"

#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/PadTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TRC::MsgBoxManager;
using TRC::TRCMsgBox;
using TRC::TRCPadManager;
using Device = Tools::MotionGenerator::Device;

// The prompts are members of pm, and the global queue is asked about them by address. Emptying the
// queue on both sides keeps one test's boxes from being counted in the next, where queueSize is
// compared with exact values.
class TRCPadManagerTest : public TestSupport::PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    MsgBoxManager::Instance.Reset();
  }
  void TearDown() override {
    MsgBoxManager::Instance.Reset();
    PadTest::TearDown();
  }
  // Engine steps, each followed by the checks.
  void Run(int steps) {
    // The order matters: pm.Update has to see the pad state that this step produced. pm belongs to
    // the fixture, so no engine step updates it, and leaving out the call would leave the queue as
    // it was.
    for (int i = 0; i < steps; ++i) {
      Step();
      pm.Update();
    }
  }
  bool Queued(const TRCMsgBox& box) const { return MsgBoxManager::Instance.IsInQueue(&box); }

  TRCPadManager pm;
};

TEST_F(TRCPadManagerTest, NunchukPromptComesWhenItIsPulledOutAndGoesWhenItIsBack) {
  Tools::MotionGenerator g;
  g.Connect(0, Device::Nunchuk);
  g.Rest(0, 20);
  g.Extension(0, Device::Remote);
  g.Rest(0, 20);
  g.Extension(0, Device::Nunchuk);
  g.Rest(0, 20);
  Load(g);
  Start();
  pm.EnforcePadActivity(0);
  pm.EnableAccessoryActivity(0, TRCPadManager::AccessoryType_Nunchuk);
  TRCMsgBox& prompt = pm.accessoryDisconnectMsgBox[0];
  // 19 steps stay inside the first rest of 20, with the Nunchuk still attached. The 20 after them
  // end at step 39, just before the recording plugs it back in at 40.
  Run(19);
  EXPECT_FALSE(Queued(prompt));
  EXPECT_TRUE(pm.CheckPadConnected(0));
  EXPECT_TRUE(pm.CheckAccessoryConnected(0));

  Run(20);
  ASSERT_TRUE(Queued(prompt));
  // The number at the end of a message is the port plus one: port 0 asks for "_1", and port 3
  // further down asks for "_4".
  EXPECT_STREQ(prompt.message, "=UI_TXT_RECONNECT_NUNCHUK_1");
  EXPECT_EQ(prompt.image, TRCMsgBox::Image_Caution);
  EXPECT_EQ(prompt.promptType, TRCMsgBox::Button_None);
  EXPECT_EQ(prompt.msgType, TRCMsgBox::MsgType_Nunchuk);
  EXPECT_FALSE(pm.CheckAccessoryConnected(0));
  EXPECT_FALSE(Queued(pm.padDisconnectMsgBox[0]));

  // The exact step at which the change shows is left open. The limit of 20 ends the loop if the
  // prompt stays, and the check after it then fails instead of hanging.
  int steps = 0;
  while (Queued(prompt) && steps < 20) Run(1), ++steps;
  EXPECT_FALSE(Queued(prompt)) << "removed at the update that sees the Nunchuk";
  EXPECT_EQ(In(0).padSubLayout, IO::PSL_WII_NUNCHUK);
  EXPECT_TRUE(pm.CheckAccessoryConnected(0));
}

// Takes port 0 through three states: Nunchuk pulled out, remote gone, both back. The two prompts
// are separate boxes of the same port, and the missing remote has to push the Nunchuk's box out of
// the queue, not join it there.
TEST_F(TRCPadManagerTest, DisconnectingTheRemoteReplacesTheNunchukPrompt) {
  Tools::MotionGenerator g;
  g.Connect(0, Device::Nunchuk);
  g.Rest(0, 10);
  g.Extension(0, Device::Remote);
  g.Rest(0, 10);
  g.Disconnect(0);
  g.Rest(1, 60);  // the recording goes on while port 0 is away
  g.Sync();
  g.Connect(0, Device::Nunchuk);
  g.Rest(0, 20);
  Load(g);
  Start();
  pm.EnforcePadActivity(0);
  pm.EnableAccessoryActivity(0, TRCPadManager::AccessoryType_Nunchuk);
  TRCMsgBox& remote = pm.padDisconnectMsgBox[0];
  TRCMsgBox& nunchuk = pm.accessoryDisconnectMsgBox[0];
  Run(19);
  ASSERT_TRUE(Queued(nunchuk));
  // This count runs on through both waiting loops, so the second limit of 150 includes the steps
  // that the first loop used.
  int steps = 0;
  while (!Queued(remote) && steps < 60) Run(1), ++steps;
  ASSERT_TRUE(Queued(remote));
  EXPECT_STREQ(remote.message, "=UI_TXT_RECONNECT_CONTROLLER_1");
  EXPECT_EQ(remote.msgType, TRCMsgBox::MsgType_Controller);
  EXPECT_FALSE(Queued(nunchuk)) << "a missing remote shows its own prompt only";
  EXPECT_FALSE(pm.CheckPadConnected(0));
  // With the remote away the accessory counts as connected, although no Nunchuk is there. That is
  // what keeps the second prompt from being asked for beside the first.
  EXPECT_TRUE(pm.CheckAccessoryConnected(0));
  EXPECT_EQ(MsgBoxManager::Instance.queueSize, 1);

  while (Queued(remote) && steps < 150) Run(1), ++steps;
  EXPECT_FALSE(Queued(remote)) << "gone once the remote is back";
  // More updates after the return, so that a Nunchuk prompt raised a little late would still be
  // caught.
  Run(15);
  EXPECT_FALSE(Queued(nunchuk)) << "it came back with its Nunchuk";
}

TEST_F(TRCPadManagerTest, EachPortIsCheckedAgainstItsOwnRequirement) {
  Tools::MotionGenerator g;
  g.Connect(0, Device::Remote);
  g.Connect(1, Device::Remote);
  g.Connect(2, Device::Classic);
  g.Connect(3, Device::Nunchuk);
  for (int port = 0; port < 4; ++port) g.Rest(port, 20);
  g.Disconnect(3);
  g.Rest(0, 60);
  Load(g);
  Start();
  // One row per port. Port 0 holds a bare remote and asks for two accessory types at once, which
  // queues nothing. Ports 1 and 2 each hold something other than the single type they ask for, and
  // port 3 holds what it asks for. The buttons are compared only in rows that expect a prompt.
  struct Case {
    int port;
    int requirement;
    const char* prompt;  // null: none
    TRCMsgBox::ButtonPromptType buttons;
  } cases[] = {
      {0, TRCPadManager::AccessoryType_Nunchuk | TRCPadManager::AccessoryType_GameCube, nullptr, TRCMsgBox::Button_None},
      {1, TRCPadManager::AccessoryType_Classic, "=UI_TXT_RECONNECT_CLASSIC_2", TRCMsgBox::Button_OK},  // kept
      {2, TRCPadManager::AccessoryType_Nunchuk, "=UI_TXT_RECONNECT_NUNCHUK_3", TRCMsgBox::Button_No},  // escapable
      {3, TRCPadManager::AccessoryType_Nunchuk, nullptr, TRCMsgBox::Button_None},
  };
  pm.SetEscapable(1);
  for (const Case& c : cases) {
    pm.EnforcePadActivity(c.port);
    pm.EnableAccessoryActivity(c.port, static_cast<TRCPadManager::AccessoryType>(c.requirement));
    // Button_OK is set beforehand to show who writes the field. The Classic prompt leaves it as it
    // is, while the Nunchuk prompt replaces it with Button_No because SetEscapable(1) was called.
    // In the first test, without that call, the Nunchuk prompt has Button_None.
    pm.accessoryDisconnectMsgBox[c.port].promptType = TRCMsgBox::Button_OK;
  }
  Run(19);
  for (const Case& c : cases) {
    const TRCMsgBox& box = pm.accessoryDisconnectMsgBox[c.port];
    EXPECT_EQ(Queued(box), c.prompt != nullptr) << "port " << c.port;
    if (!c.prompt) continue;
    EXPECT_STREQ(box.message, c.prompt);
    EXPECT_EQ(box.promptType, c.buttons) << "port " << c.port;
  }

  // With the checks suspended, port 3's disconnection queues nothing.
  pm.SetTRCNoCheck(1);
  // CheckPadConnected still reports the loss while the checks are suspended; just the prompt is
  // held back. One update after the suspension ends is enough to queue it, so the disconnection
  // need not happen again.
  Run(45);
  EXPECT_FALSE(pm.CheckPadConnected(3));
  EXPECT_FALSE(Queued(pm.padDisconnectMsgBox[3]));
  pm.SetTRCNoCheck(0);
  Run(1);
  EXPECT_TRUE(Queued(pm.padDisconnectMsgBox[3]));
  EXPECT_STREQ(pm.padDisconnectMsgBox[3].message, "=UI_TXT_RECONNECT_CONTROLLER_4");

  // Giving up a pad takes its prompts away with it.
  pm.DisablePadTRC(1);
  pm.DisablePadActivity(3);
  EXPECT_FALSE(Queued(pm.accessoryDisconnectMsgBox[1]));
  EXPECT_FALSE(Queued(pm.padDisconnectMsgBox[3]));
  // The Classic Controller is still missing from port 1. The answer is true because the port is no
  // longer checked, not because something was plugged in.
  EXPECT_TRUE(pm.CheckAccessoryConnected(1));
  Run(2);
  EXPECT_FALSE(Queued(pm.accessoryDisconnectMsgBox[1])) << "no longer checked";
  EXPECT_TRUE(Queued(pm.accessoryDisconnectMsgBox[2]));
  pm.DisableAllPadActivity();
  EXPECT_EQ(MsgBoxManager::Instance.queueSize, 0);
}

// The console-requirements module's own pad manager, the module started with
// the pad modules through the module manager as the program starts them (on
// a temporary storage folder: the module starts the save data too).
class ModulePadManagerTest : public TestSupport::PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    storage.Up();
    MsgBoxManager::Instance.Reset();
  }
  // The module's manager is shared by the whole program, so what a test sets on it is undone by
  // hand. The marker is cleared first because a confirmation while it is set would give the port
  // the holding type. The change flag goes down before the requirement becomes None, or that step
  // would be remembered as a pending change. The closing confirmation makes None the last
  // confirmed requirement too.
  void TearDown() override {
    pads.ClearInitialAccessoryPrep(0);
    pads.SetLockToHolding(0);
    pads.SetupInitialHoldingType(TRCPadManager::AccessoryType_None);
    pads.SetPadAccessoryChangeConfirm(0, 0);
    pads.EnableAccessoryActivity(0, TRCPadManager::AccessoryType_None);
    pads.SetPadAccessoryConfirm(0);
    PadTest::TearDown();
    TRC::ResetDiscErrorStateForTests();
    TRC::ResetShutdownStateForTests();
    TRC::g_saveData.Reset();
    TRC::g_saveData.facade = nullptr;
    MsgBoxManager::Instance.Reset();
    storage.Down();
  }

  // Bound when the fixture is constructed, before SetUp runs, so TRC::trcModule must already point
  // to the module by then.
  TRCPadManager& pads = TRC::trcModule->trcPadManager;
  TestSupport::DiscFolders storage;
};

TEST_F(ModulePadManagerTest, ItsStartUpAccessoryCheckChoosesHowPortZerosButtonsAreRead) {
  constexpr int A = 1 << IO::PAD_BUTTON_INDEX_A, CONFIRM = 1 << IO::PAD_BUTTON_INDEX_CONFIRM,
                START = 1 << IO::PAD_BUTTON_INDEX_START, SAMPLE = IO::PAD_SAMPLE_BIT;
  // Sample 0 belongs to the connection. The first Step after Start reads sample 1, so the three
  // Step calls below match samples 1 to 3 in order.
  std::string body = "0 0 connect 2\n" + TestSupport::Samples(0, 0, 2, "");
  body += TestSupport::Samples(1, 0, 2, "cbtn=0x10 ltrig=1");  // Classic A, its L trigger fully in
  body += TestSupport::Samples(2, 0, 2, "btn=0x10");           // the remote's PLUS (START)
  body += TestSupport::Samples(3, 0, 2, "cbtn=0x10 btn=0x10");
  Load(body);
  IO::PadNative::SetGameCanUseWiiClassicController(true, 0);
  Start({"TRCModule"});
  pads.SetupInitialAccessoryPrep(0);  // the menu waits for the player's controller
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM) << "the Classic's own map, its triggers read as released";
  EXPECT_TRUE(pads.CheckHolding(TRCPadManager::AccessoryType_Classic)) << "A on the Classic chose it";
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | START);
  EXPECT_TRUE(pads.CheckHolding(TRCPadManager::AccessoryType_Nunchuk)) << "PLUS on the remote chose the remote";
  // Sample 3 presses both the Classic's A and the remote's PLUS. With the lock on, START alone
  // comes through and the held type stays Nunchuk, where A had switched it to Classic in sample 1.
  pads.SetLockToHolding(1);
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | START) << "locked to the remote: the Classic is not read";
  EXPECT_TRUE(pads.CheckHolding(TRCPadManager::AccessoryType_Nunchuk));
}

// Beside a Classic Controller the remote's B counts only while the player
// confirms a change of controller away from the remote: the module's pad
// manager answers from the requirement last confirmed, not the one asked
// for now. Otherwise the remote's B is taken back, and so is the Classic's
// during a change.
TEST_F(ModulePadManagerTest, BOnTheRemoteBesideAClassicIsAnsweredFromTheConfirmedRequirement) {
  constexpr int B = 1 << IO::PAD_BUTTON_INDEX_B, CANCEL = 1 << IO::PAD_BUTTON_INDEX_CANCEL,
                SAMPLE = IO::PAD_SAMPLE_BIT;
  using A = TRCPadManager::AccessoryType;
  const A remote = TRCPadManager::AccessoryType_Nunchuk, classic = TRCPadManager::AccessoryType_Classic;
  struct Case {
    const char* name;
    bool confirming;
    A confirmed, asked;  // the requirement confirmed, and the one asked for since
    const char* sample;
    int flags;
  } cases[] = {
      {"the remote's B, changing from the remote", true, remote, classic, "btn=0x400", SAMPLE | B},
      {"the remote's B, changing to the remote", true, classic, remote, "btn=0x400", SAMPLE},
      {"the remote's B, no change", false, remote, remote, "btn=0x400", SAMPLE},
      // The buttons taken back are START to B: the Classic's CANCEL stays.
      {"the Classic's B, changing to the remote", true, classic, remote, "cbtn=0x40", SAMPLE | CANCEL},
      {"the Classic's B, no change", false, classic, classic, "cbtn=0x40", SAMPLE | B | CANCEL},
  };
  std::string body = "0 0 connect 2\n" + TestSupport::Samples(0, 0, 2, "");
  int step = 0;
  // Case n reads sample n, counting from 1, because sample 0 is the connection and each pass of
  // the loop below makes exactly one Step.
  for (const Case& c : cases) body += TestSupport::Samples(++step, 0, 2, c.sample);
  Load(body);
  IO::PadNative::SetGameCanUseWiiClassicController(true, 0);
  Start({"TRCModule"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is lowered first so that setting the confirmed requirement is not itself a pending
    // change. It is raised again only before the asked one. In the first case Nunchuk is confirmed
    // and Classic asked for, and the remote's B passes because the answer comes from Nunchuk.
    pads.SetPadAccessoryChangeConfirm(0, 0);
    pads.EnableAccessoryActivity(0, c.confirmed);
    pads.SetPadAccessoryConfirm(0);
    pads.SetPadAccessoryChangeConfirm(0, c.confirming ? 1 : 0);
    pads.EnableAccessoryActivity(0, c.asked);
    Step();
    EXPECT_EQ(In(0).padSubLayout, IO::PSL_WII_CLASSIC);
    EXPECT_EQ(In(0).flags, c.flags);
  }
}

// Follows the bookkeeping alone: the requirement in force, the one last confirmed, the type held
// before a change, and the initial marker. No pad is loaded and Update is not called.
TEST(TRCPadManagerRequirements, ConfirmationHoldingAndTheInitialMarker) {
  using A = TRCPadManager::AccessoryType;
  TRCPadManager pm;
  // A change while a confirmation is pending remembers what the pad held.
  pm.EnableAccessoryActivity(1, TRCPadManager::AccessoryType_Nunchuk);
  pm.SetPadAccessoryConfirm(1);
  EXPECT_TRUE(pm.CheckPreviousAccessoryActivity(1, TRCPadManager::AccessoryType_Nunchuk));
  pm.SetPadAccessoryChangeConfirm(1, 1);
  EXPECT_TRUE(pm.CheckPadAccessoryChangeConfirm(1));
  pm.EnableAccessoryActivity(1, TRCPadManager::AccessoryType_Classic);
  EXPECT_TRUE(pm.CheckHolding(TRCPadManager::AccessoryType_Nunchuk));
  // A second change before the confirmation. The requirement went from Nunchuk to Classic to None,
  // yet the held type stays Nunchuk, the one from before the first change.
  pm.EnableAccessoryActivity(1, TRCPadManager::AccessoryType_None);
  EXPECT_TRUE(pm.CheckHolding(TRCPadManager::AccessoryType_Nunchuk)) << "only the first change is remembered";
  pm.EnableAccessoryActivity(1, TRCPadManager::AccessoryType_Classic);
  pm.SetPadAccessoryConfirm(1);
  EXPECT_TRUE(pm.CheckPreviousAccessoryActivity(1, TRCPadManager::AccessoryType_Classic));
  // Confirming ends the change, so the remembered type is dropped as well.
  EXPECT_TRUE(pm.CheckHolding(TRCPadManager::AccessoryType_None));
  pm.DisableAccessoryActivity(1, TRCPadManager::AccessoryType_Classic);
  EXPECT_FALSE(pm.CheckAccessoryActivity(1, TRCPadManager::AccessoryType_Classic));

  // The initial marker is kept in pad 0's entries whatever pad is named; a
  // confirmation while it is set gives the pad the holding type.
  pm.SetupInitialAccessoryPrep(3);
  pm.SetupInitialAccessory(2);
  EXPECT_TRUE(pm.CheckInitialAccessoryPrep(1));
  EXPECT_TRUE(pm.CheckInitialAccessory(0));
  EXPECT_EQ(pm.lastAccessoryEnabled[0], TRCPadManager::kInitialAccessoryMarker);
  pm.SetupInitialHoldingType(TRCPadManager::AccessoryType_Classic);
  // Pad 2 had no requirement of its own. The confirmation writes Classic as both its current and
  // its confirmed requirement, then uses up the holding type, which reads None afterwards.
  pm.SetPadAccessoryConfirm(2);
  EXPECT_TRUE(pm.CheckAccessoryActivity(2, TRCPadManager::AccessoryType_Classic));
  EXPECT_TRUE(pm.CheckPreviousAccessoryActivity(2, TRCPadManager::AccessoryType_Classic));
  EXPECT_TRUE(pm.CheckHolding(TRCPadManager::AccessoryType_None));
  pm.ClearInitialAccessoryPrep(2);
  EXPECT_FALSE(pm.CheckInitialAccessoryPrep(0));

  // Pads outside 0 to 3 change nothing.
  pm.EnforcePadActivity(-1);
  pm.EnforcePadActivity(4);
  pm.EnableAccessoryActivity(-2, TRCPadManager::AccessoryType_Nunchuk);
  // No valid port was enforced earlier in this test, so 0 shows that the calls for -1 and 4 set no
  // bit, and that the EnableAccessoryActivity calls leave padEnabled alone.
  EXPECT_EQ(pm.padEnabled, 0);
  EXPECT_FALSE(pm.CheckPadConnected(7));
  EXPECT_FALSE(pm.CheckAccessoryActivity(-2, static_cast<A>(7)));
  pm.SetLockToHolding(1);
  pm.SetEscapable(2);
  EXPECT_TRUE(pm.CheckLockToHolding());
  EXPECT_FALSE(pm.CheckEscapable()) << "only 1 counts";
}

}  // namespace
