/*
 * Checks the life of a pad from attaching to shutdown: connection and loss, button flags,
 * extensions, rumble, the Classic Controller and the accessory check. Most cases load a text
 * script whose lines begin with a step and a port, then call Start, which plays step 0, and Step,
 * which plays the following ones. Results are read from the port's input record through In. Time
 * limits are counted in steps of a sixtieth of a second, so 30 steps are 500 ms and 60 are 1000
 * ms.
 */
#include "Engine/TRC/PowerControl.h"
#include "tests/Support/Stops.h"
#include "tests/Support/PadTestSupport.h"

#include "Platform/WPAD/WPAD.h"

#include <vector>

namespace {

using IO::PadInput;
using TestSupport::PadTest;
using TestSupport::Samples;

// Button names are indices and must be shifted to become flag bits, while PAD_SAMPLE_BIT is a mask
// already. A press of A also sets CONFIRM and one of B also sets CANCEL, so the cases below expect
// them in pairs.
constexpr int A = 1 << IO::PAD_BUTTON_INDEX_A, B = 1 << IO::PAD_BUTTON_INDEX_B,
              CONFIRM = 1 << IO::PAD_BUTTON_INDEX_CONFIRM, CANCEL = 1 << IO::PAD_BUTTON_INDEX_CANCEL,
              HOME = 1 << IO::PAD_BUTTON_INDEX_HOME, L1 = 1 << IO::PAD_BUTTON_INDEX_L1,
              START = 1 << IO::PAD_BUTTON_INDEX_START, SAMPLE = IO::PAD_SAMPLE_BIT;

TEST_F(PadTest, ConnectedRemoteIsAttachedAtStartUpAndOthersWhenTheyArrive) {
  // Port 0 is there at step 0 and must be attached by Start itself; port 2 arrives at step 2,
  // while the pads are running.
  Load("0 0 connect\n" + Samples(0, 0, 3, "acc=0,-1,0") + "2 2 connect\n" + Samples(2, 2, 3, "acc=0,-1,0") +
       Samples(3, 2, 3, "acc=0,-1,0"));
  Start();
  EXPECT_NE(IO::GetAttachedPadFromPort(0), nullptr);
  EXPECT_EQ(IO::GetPadFromPort(2), nullptr);
  EXPECT_EQ(IO::GetPadFromPort(4), nullptr) << "four devices: port 4 is beyond them";
  EXPECT_EQ(IO::Pad::deviceCount, 4);
  EXPECT_STREQ(IO::Pad::devices[3]->name, "ConsolePad3");
  EXPECT_EQ(IO::GetAttachedPadFromPort(0)->GetDevicePort(), 0);
  EXPECT_EQ(In(0).padLayout, IO::PL_WII);

  Step(2);  // step 2: port 2 connects and delivers samples
  IO::Pad* pad2 = IO::GetAttachedPadFromPort(2);
  ASSERT_NE(pad2, nullptr);
  EXPECT_EQ(pad2->GetDevicePort(), 2);
  // The link runs both ways: the pad knows its device and the device its owner.
  EXPECT_EQ(pad2->device->owner, pad2);
}

// Port 1 connects only at step 30, so after one step no port may have a pad. A port that was never
// connected must not pass for one that was lost within the last 500 ms, though less time than that
// has gone by on the clock.
TEST_F(PadTest, NoGhostPadsWhileTheClockIsYoung_HostTimeBaseStartsNearZero) {
  Load("30 1 connect\n");
  Start();
  Step();
  for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(IO::GetPadFromPort(p), nullptr) << p;
}

TEST_F(PadTest, ChangedHoldsExactlyTheButtonsThatMovedSinceThePreviousPoll) {
  // In btn, 0x800 is A and 0x400 is B, so 0xC00 holds both. Step 5 is left without samples on
  // purpose, to tell "nothing arrived" from "nothing pressed".
  Load("0 0 connect\n" + Samples(0, 0, 3, "") + Samples(1, 0, 3, "") + Samples(2, 0, 3, "btn=0x800") +
       Samples(3, 0, 3, "btn=0xC00") + Samples(4, 0, 3, "") + /* step 5: no sample */ Samples(6, 0, 3, "btn=0x400"));
  Start();
  Step();  // 1
  EXPECT_EQ(In(0).flags, SAMPLE);
  EXPECT_EQ(In(0).changed, SAMPLE) << "the attach poll found no sample left; this one has";
  Step();  // 2: A down
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM);
  EXPECT_EQ(In(0).changed, A | CONFIRM);
  EXPECT_EQ(In(0).pressure[IO::PAD_BUTTON_INDEX_A], 1.0f);
  Step();  // 3: A held, B down
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM | B | CANCEL);
  // From A to A and B: the held A is in flags but not in changed.
  EXPECT_EQ(In(0).changed, B | CANCEL);
  Step();  // 4: both up
  EXPECT_EQ(In(0).flags, SAMPLE);
  // A release counts as a change just as a press does, so both pairs appear here although flags no
  // longer has them.
  EXPECT_EQ(In(0).changed, A | CONFIRM | B | CANCEL);
  EXPECT_EQ(In(0).pressure[IO::PAD_BUTTON_INDEX_A], 0.0f);
  Step();  // 5: no sample: nothing changed, flags as they were
  EXPECT_EQ(In(0).flags, SAMPLE);
  EXPECT_EQ(In(0).changed, 0);
  Step();  // 6
  // Compared with the flags step 5 kept from step 4, so only B's pair has moved.
  EXPECT_EQ(In(0).changed, B | CANCEL);
}

TEST_F(PadTest, SamplesWithALibraryErrorAreSkipped) {
  // In step 1 the failed sample with B comes after the good one with A, so taking simply the
  // newest would report B. Step 2 has failed samples only.
  Load("0 0 connect\n" + Samples(0, 0, 3, "") + "1 0 sample btn=0x800\n1 0 sample err=-3 btn=0x400\n" +
       Samples(2, 0, 2, "err=-2 btn=0x400"));
  Start();
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM) << "the newest good sample counts";
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM) << "a step without a good sample keeps the last one";
  EXPECT_EQ(In(0).changed, 0);
  // The motion buffer is not carried over like the flags: without a good sample it is empty.
  EXPECT_EQ(In(0).tilt[IO::PAD_TILT_MAIN].gForceBufferLength, 0);
}

TEST_F(PadTest, DisconnectedRemoteReportsTheSampleBitAloneFor500msThenGoes) {
  std::string body = "0 0 connect\n";
  // A is held up to the last sample before the loss, so a button that stayed stuck would show in
  // the flags.
  for (int s = 0; s <= 5; ++s) body += Samples(s, 0, 3, "btn=0x800");
  body += "6 0 disconnect\n";
  Load(body);
  Start();
  Step(5);
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM);
  Step();  // 6: gone
  ASSERT_NE(IO::GetAttachedPadFromPort(0), nullptr);
  EXPECT_EQ(In(0).flags, SAMPLE);
  // The loss appears as a release of the held buttons, so code that waits for a release still gets
  // one.
  EXPECT_EQ(In(0).changed, A | CONFIRM);
  // Lost at step 6, the pad lasts through step 35 and goes at step 36: 30 steps, or 500 ms.
  Step(29);  // 35: 29 steps after the disconnection
  ASSERT_NE(IO::GetAttachedPadFromPort(0), nullptr);
  EXPECT_EQ(In(0).flags, SAMPLE);
  Step();  // 36: 500 ms have passed
  EXPECT_EQ(IO::GetPadFromPort(0), nullptr);
}

// Both remotes drop at step 1, so their 500 ms end together at step 31, the very step in which
// port 2 connects. An update that detaches pads attaches none, so port 2 has to wait until step
// 32.
TEST_F(PadTest, TwoRemotesDroppingInOneStepLetNoPadAttachInThatStep) {
  std::string body = "0 0 connect\n0 1 connect\n";
  body += Samples(0, 0, 3, "") + Samples(0, 1, 3, "");
  body += "1 0 disconnect\n1 1 disconnect\n";
  // Port 2 connects just when the two grace periods run out (30 steps later).
  body += "31 2 connect\n";
  // Samples run on past step 31, so that port 2 still delivers when its turn comes one step later.
  for (int s = 31; s < 40; ++s) body += Samples(s, 2, 3, "");
  Load(body);
  Start();
  ASSERT_NE(IO::GetPadFromPort(0), nullptr);
  ASSERT_NE(IO::GetPadFromPort(1), nullptr);
  Step(30);
  EXPECT_NE(IO::GetPadFromPort(0), nullptr);
  Step();
  EXPECT_EQ(IO::GetPadFromPort(0), nullptr);
  EXPECT_EQ(IO::GetPadFromPort(1), nullptr);
  EXPECT_EQ(IO::GetPadFromPort(2), nullptr) << "no attach in the update that detached";
  Step();
  EXPECT_NE(IO::GetPadFromPort(2), nullptr);
}

TEST_F(PadTest, ExtensionUnknownAfterConnectionWaits1000ms) {
  std::string body = "0 0 connect\n";
  for (int s = 0; s < 70; ++s) body += Samples(s, 0, 3, "");
  Load(body);
  // Has to be set before Start, because the remote connects, and is probed, at step 0.
  Platform::Pad::SetProbeError(0, WPAD_ERR_TRANSFER);  // the connection's probe fails
  Start();
  // A probe would succeed from here on, yet the extension stays at 255, unknown, and no pad
  // attaches until the wait is over.
  Platform::Pad::SetProbeError(0, WPAD_ERR_NONE);
  EXPECT_EQ(IO::PadNative::wiiExtensionStatus[0].extensionStatus, 255u);
  Step(59);
  EXPECT_EQ(IO::GetPadFromPort(0), nullptr);
  Step();  // 1000 ms have passed: taken as a bare remote
  EXPECT_NE(IO::GetPadFromPort(0), nullptr);
  EXPECT_EQ(IO::PadNative::wiiExtensionStatus[0].extensionStatus, 0u);
  EXPECT_EQ(Platform::Pad::DataFormat(0), WPAD_FMT_CORE_ACC_DPD);
}

// While an extension is being plugged in the probe answers busy, and the pad must neither vanish
// nor be read in a format that is about to change. The last record stands until the probe names
// the extension.
TEST_F(PadTest, BusyProbeKeepsThePadWithoutReading) {
  std::string body = "0 0 connect\n";
  for (int s = 0; s < 4; ++s) {
    // The extension lines go in before the step's samples: 255 for busy at step 2, then 1 for the
    // Nunchuk at step 3.
    if (s == 2) body += "2 0 extension 255\n";
    if (s == 3) body += "3 0 extension 1\n";
    body += Samples(s, 0, 3, s == 1 ? "btn=0x800" : "");
  }
  Load(body);
  Start();
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM);
  Step();  // attaching: the probe answers busy
  // Step 2's samples have no button down, so A still showing proves that they were not read.
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM);
  EXPECT_EQ(In(0).changed, 0);
  Step();
  EXPECT_EQ(In(0).padSubLayout, IO::PSL_WII_NUNCHUK);
  EXPECT_EQ(Platform::Pad::DataFormat(0), WPAD_FMT_NUNCHUK_ACC_DPD);
}

TEST_F(PadTest, ResetRecordLeavesSticksCentredPointingRight) {
  // The fields are first filled with values other than their resting ones, so that a field Reset
  // forgets is noticed.
  PadInput in;
  in.stick[1].off.Assign(0.5f, 0.5f);
  in.stick[1].dir.Assign(0.7f, 0.7f);
  in.flags = 7;
  in.tilt[0].swing2Stability = 12;
  in.Reset();
  for (const IO::PadStick& s : in.stick) {
    EXPECT_EQ(s.off.x, 0.0f);
    EXPECT_EQ(s.off.y, 0.0f);
    // The direction rests at (1, 0) and not at (0, 0), so it keeps unit length even with the stick
    // centred.
    EXPECT_EQ(s.dir.x, 1.0f);
    EXPECT_EQ(s.dir.y, 0.0f);
  }
  EXPECT_EQ(in.flags, 0);
  // Here -1 stands for "no value", since 0 can be a real reading: a connected MotionPlus reports a
  // calibration of 0 or more.
  EXPECT_EQ(in.tilt[0].swing2Stability, -1);
  EXPECT_EQ(in.tilt[0].wmp_calibration, -1.0f);
  EXPECT_EQ(in.irPointer.distanceFromBar, -1.0f);
  EXPECT_EQ(in.extendedDPDState.lastDist, 1.0f);
}

TEST_F(PadTest, RumbleAndSpeakerCallback) {
  Load("0 1 connect\n" + Samples(0, 1, 3, ""));
  Start();
  IO::Pad* pad = IO::GetAttachedPadFromPort(1);
  ASSERT_NE(pad, nullptr);
  pad->device->StartRumble(1, 0.1f);
  EXPECT_TRUE(Platform::Pad::MotorOn(1));
  IO::ConsolePadDevice::StopAllRumble();
  EXPECT_FALSE(Platform::Pad::MotorOn(1));
  // Port -1 counts the calls for all ports: one from StartRumble and four from StopAllRumble,
  // which addresses every port whether its motor runs or not.
  EXPECT_EQ(Platform::Pad::CountCalls(Platform::Pad::Call::ControlMotor, -1), 5);

  // Static, because the lambda is passed without captures and can then reach only variables that
  // outlive the function's frame. A static also keeps its contents when the test is repeated in
  // one process, hence the clear.
  static std::vector<std::pair<int, bool>> calls;
  calls.clear();
  IO::PadNative::SetWiimoteSpeakerCB(nullptr);
  EXPECT_TRUE(calls.empty());
  IO::PadNative::SetWiimoteSpeakerCB([](int a, bool b) { calls.emplace_back(a, b); });
  // Setting a callback calls it at once with (4, true), while setting null calls nothing.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(4, true));
  // A connection calls it again, unless the query set below says that the HOME menu is up.
  IO::PadNative::WiimoteConnectCallback(2, WPAD_ERR_NONE);
  EXPECT_EQ(calls.size(), 2u);
  IO::PadNative::SetHomeMenuActiveQuery([] { return true; });
  IO::PadNative::WiimoteConnectCallback(2, WPAD_ERR_NONE);
  EXPECT_EQ(calls.size(), 2u) << "not while the HOME menu is up";
}

// --- Buttons of the Classic Controller and the start-up accessory check ----------------

class FakeAccessoryChecks : public IO::PadAccessoryChecks {
 public:
  // Answers from the public fields, which a case may change between steps, and records the types
  // the pad code chooses. In these cases type 1 is the bare remote and type 2 the Classic
  // Controller.
  bool CheckInitialAccessoryPrep(int) override { return prep; }
  bool CheckInitialAccessory(int) override { return initial; }
  bool CheckLockToHolding() override { return locked; }
  bool CheckHolding(int type) override { return holding == type; }
  void SetupInitialHoldingType(int type) override { chosen.push_back(type); }
  bool CheckPadAccessoryChangeConfirm(int) override { return confirming; }
  bool CheckPreviousAccessoryActivity(int, int type) override { return previous == type; }

  // By default no check is running or locked, and type 0 matches neither accessory.
  bool prep = false, initial = false, locked = false, confirming = false;
  int holding = 0, previous = 0;
  std::vector<int> chosen;
};

TEST_F(PadTest, ClassicControllerButtonsTriggersAndSticks) {
  std::string body = "0 1 connect 2\n" + Samples(0, 1, 2, "");
  // In cbtn 0x10 is A and 0x40 is B. The values straddle the limits: 0.8 is past the trigger's
  // threshold of 0.6 and 0.5 is short of it, while 0.02 lies inside the stick's dead zone of 0.05.
  body += Samples(1, 1, 2, "cbtn=0x10 ltrig=0.8 rtrig=0.5 lstick=0.5,-0.99 rstick=0.02,1");
  body += Samples(2, 1, 2, "ltrig=1 btn=0x8400");  // remote B and HOME beside the Classic
  body += Samples(3, 1, 2, "cbtn=0x40");          // Classic B
  body += Samples(4, 1, 2, "cbtn=0x10");
  Load(body);
  // The permission is given per port; without it the Classic's buttons stay unread, as the end of
  // this case shows.
  IO::PadNative::SetGameCanUseWiiClassicController(true, 1);
  Start();
  Step();
  // A reference to the live record, so the checks after later steps see new values through it.
  const PadInput& in = In(1);
  EXPECT_EQ(in.padSubLayout, IO::PSL_WII_CLASSIC);
  EXPECT_EQ(in.flags, SAMPLE | A | CONFIRM | L1);
  // The travel beyond 0.6 is stretched over the full range: 0.2 / 0.4 = 0.5.
  EXPECT_FLOAT_EQ(in.pressure[IO::PAD_BUTTON_INDEX_L1], (0.8f - 0.6f) / 0.4f);
  EXPECT_EQ(in.pressure[IO::PAD_BUTTON_INDEX_R1], 0.0f);
  EXPECT_FLOAT_EQ(in.stick[0].off.x, (0.5f - 0.05f) / (0.99f - 0.05f));
  // Full travel is reached at 0.99, so -0.99 already gives -1.
  EXPECT_EQ(in.stick[0].off.y, -1.0f);
  EXPECT_EQ(in.stick[1].off.x, 0.0f) << "inside the dead zone";
  EXPECT_EQ(in.stick[1].off.y, 1.0f);
  EXPECT_NEAR(in.stick[1].ang, 3.14159265f / 2, 1e-6);
  Step();
  EXPECT_EQ(in.pressure[IO::PAD_BUTTON_INDEX_L1], 1.0f);
  // 0x8400 is HOME, 0x8000, together with the remote's B, 0x400.
  EXPECT_EQ(in.flags, SAMPLE | HOME | L1) << "the remote's B is taken back, its HOME stays";
  Step();
  EXPECT_EQ(in.flags, SAMPLE | B | CANCEL);

  // Without the permission the Classic's buttons are not read at all.
  IO::PadNative::SetGameCanUseWiiClassicController(false, 1);
  // Step 4 has the Classic's A down, which would show if it were read.
  Step();
  EXPECT_EQ(In(1).flags, SAMPLE);
}

TEST_F(PadTest, StartUpAccessoryCheckChoosesWhatThePlayerPressesOn) {
  std::string body = "0 0 connect 2\n" + Samples(0, 0, 2, "");
  // The trigger is fully in, so L1 would appear in the flags if the check did not hide the
  // triggers.
  body += Samples(1, 0, 2, "cbtn=0x10 ltrig=1");  // Classic A, L trigger fully in
  body += Samples(2, 0, 2, "btn=0x10");           // remote PLUS (START)
  body += Samples(3, 0, 2, "cbtn=0x10 btn=0x10");
  Load(body);
  FakeAccessoryChecks checks;
  checks.prep = true;
  IO::PadNative::SetAccessoryChecks(&checks);
  IO::PadNative::SetGameCanUseWiiClassicController(true, 0);
  Start();
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | A | CONFIRM) << "triggers read as released during the check";
  ASSERT_EQ(checks.chosen.size(), 1u);
  // The press came from the Classic, so type 2 is chosen; PLUS on the remote then chooses type 1.
  EXPECT_EQ(checks.chosen[0], 2);
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | START);
  ASSERT_EQ(checks.chosen.size(), 2u);
  EXPECT_EQ(checks.chosen[1], 1);

  // Locked to the remote: the Classic is not read.
  checks.locked = true;
  checks.holding = 1;
  IO::PadNative::SetAccessoryChecks(&checks);
  // Step 3 presses A on the Classic and PLUS on the remote together; only START may come through.
  Step();
  EXPECT_EQ(In(0).flags, SAMPLE | START);
  EXPECT_EQ(checks.chosen.back(), 1);
  // The checks object lives on this function's stack, so PadNative must let go of it before the
  // function returns.
  IO::PadNative::SetAccessoryChecks(nullptr);
}

TEST_F(PadTest, MotionControlNeedDependsOnPortZerosPermissionsOnly) {
  Load("0 0 connect 2\n" + Samples(0, 0, 2, ""));
  Start();
  EXPECT_TRUE(IO::PadNative::IsMotionControlNeeded()) << "a connected Classic alone does not count";
  // A permission for port 1 leaves the answer as it was; the same one for port 0 turns it round.
  IO::PadNative::SetGameCanUseWiiClassicController(true, 1);
  EXPECT_TRUE(IO::PadNative::IsMotionControlNeeded());
  IO::PadNative::SetGameCanUseWiiClassicController(true, 0);
  EXPECT_FALSE(IO::PadNative::IsMotionControlNeeded());
  EXPECT_TRUE(IO::PadNative::CanGameUseWiiClassicController(0));
  IO::PadNative::SetGameCanUseWiiClassicController(false, 0);
  // With the Classic's permission withdrawn, the GameCube controller's alone is enough.
  IO::PadNative::SetGameCanUseGamecubeController(true, 0);
  EXPECT_FALSE(IO::PadNative::IsMotionControlNeeded());
}

}  // namespace

namespace {
// A shutdown stops every motor before the program leaves.
TEST_F(PadTest, ShutdownStopsAllRumble) {
  // Two motors run, so stopping just the first port's would not pass.
  Load("0 0 connect\n0 1 connect\n" + Samples(0, 0, 1, "") + Samples(0, 1, 1, ""));
  Start();
  Step();
  for (unsigned port : {0u, 1u}) {
    IO::Pad* pad = IO::GetAttachedPadFromPort(port);
    ASSERT_NE(pad, nullptr);
    pad->device->StartRumble(static_cast<int>(port), 1.0f);
    EXPECT_TRUE(Platform::Pad::MotorOn(static_cast<s32>(port)));
  }
  // Clears shutdown state an earlier test may have left; the call at the end does the same for
  // later ones.
  TRC::ResetShutdownStateForTests();
  TRC::PowerCallback();
  // In place of ending the process, the exit arrives here as a StopError with the exit status, so
  // the motors can still be looked at afterwards.
  try {
    TRC::ProcessShutdown();
  } catch (const TestSupport::StopError& e) {
    EXPECT_EQ(e.status(), Platform::kExitPowerOff);
  }
  EXPECT_FALSE(Platform::Pad::MotorOn(0));
  EXPECT_FALSE(Platform::Pad::MotorOn(1));
  TRC::ResetShutdownStateForTests();
}
}  // namespace
