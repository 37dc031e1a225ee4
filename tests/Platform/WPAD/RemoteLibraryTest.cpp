/*
 * Plays short recordings through the remote library and checks what a program sees through the
 * KPAD, WPAD and WBC calls. The fixture puts the platform on a fixed-step clock and resets the
 * pads; Load then installs a recording and the callbacks. Moving the clock makes recorded steps
 * due, and Pad::Update or a library call such as WPADProbe or KPADRead plays them. The callbacks
 * append to gEvents in the order they run, which is how the tests see connections, extensions and
 * answers that come a step later.
 */
#include "Platform/Host/Settings.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/WBC/WBC.h"
#include "Platform/WPAD/WPAD.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Support/TempFile.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Platform;

struct Event {
  s32 chan, value;
  char what;  // 'c' connect callback, 'e' extension, 'm' MotionPlus, 'b' board control
};
// A global because the library's callbacks are plain functions with no argument for the test's own
// data. SetUp empties it for each test.
std::vector<Event> gEvents;
void OnConnect(s32 chan, s32 result) { gEvents.push_back({chan, result, 'c'}); }
void OnExtension(s32 chan, s32 type) { gEvents.push_back({chan, type, 'e'}); }
void OnMpls(s32 chan, s32 result) { gEvents.push_back({chan, result, 'm'}); }
void OnBoard(s32 chan, s32 result) { gEvents.push_back({chan, result, 'b'}); }
// Counts calls of OnEnded, which serves both as the hook for a recording's end and as the power
// callback.
int gEnded = 0;
void OnEnded() { ++gEnded; }

class RemoteLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // With this step length one AdvanceClock is exactly one recorded step.
    Platform::UseFixedStepClock(Pad::kTicksPerStep);
    Pad::Reset();
    gEvents.clear();
    gEnded = 0;
  }
  void TearDown() override {
    Pad::Reset();
    Platform::UseRealClock();
  }

  // One engine step: the clock moves on (except before the first) and the
  // library plays what is due.
  void Step() {
    if (stepped_) Platform::AdvanceClock();
    stepped_ = true;
    Pad::Update();
  }
  // Stays set when a test resets the pads midway, so the next Step does move the clock. That does
  // no harm: the first update after a reset plays step 0 wherever the clock stands.
  bool stepped_ = false;

  void Load(const std::string& body) {
    std::string error;
    ASSERT_TRUE(Pad::LoadRecordingText("motion-recording 1\n" + body, &error)) << error;
    for (s32 c = 0; c < 4; ++c) {
      KPADSetConnectCallback(c, OnConnect);
      KPADSetControlMplsCallback(c, OnMpls);
      WPADSetExtensionCallback(c, OnExtension);
    }
  }
};

TEST_F(RemoteLibrary, PlaysStepsInOrderAndHandsSamplesOutNewestFirst) {
  Load("1 1 connect 1\n"
       "1 1 sample acc=1,0,0\n1 1 sample acc=2,0,0\n1 1 sample acc=3,0,0\n"
       "3 1 sample acc=4,0,0\n");
  u32 type = 99;
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(Pad::CurrentStep(), 0) << "the first library call plays step 0";
  // One tick short of a step leaves step 0 in place, and the single tick after it makes step 1
  // due.
  Platform::AdvanceClockTicks(Pad::kTicksPerStep - 1);
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER);
  Platform::AdvanceClockTicks(1);
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NONE) << "step 1 is due and played by the call";
  EXPECT_EQ(Pad::CurrentStep(), 1);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].what, 'c');
  EXPECT_EQ(gEvents[0].value, WPAD_ERR_NONE);
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NONE);
  EXPECT_EQ(type, u32{WPAD_DEV_NUNCHUK});

  KPADStatus s[KPAD_MAX_READ_BUFS];
  // The three samples of step 1 come back newest first, so acc.x runs 3, 2, 1.
  ASSERT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 3);
  EXPECT_EQ(s[0].acc.x, 3.0f);
  EXPECT_EQ(s[2].acc.x, 1.0f);
  EXPECT_EQ(s[0].dev_type, WPAD_DEV_NUNCHUK);
  EXPECT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 0) << "a read drains the queue";

  Platform::AdvanceClock();  // step 2: nothing recorded
  EXPECT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 0);
  EXPECT_FALSE(Pad::RecordingEnded());
  Platform::AdvanceClock();  // step 3, the last
  EXPECT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 1);
  // Playing the last step does not end the recording; that takes one step more.
  EXPECT_FALSE(Pad::RecordingEnded());
  EXPECT_EQ(gEnded, 0);

  // A slow step plays every step that fell due, samples piling up.
  Pad::Reset();
  Load("0 0 connect\n1 0 sample dist=1\n2 0 sample dist=2\n3 0 sample dist=3\n");
  // Fixes step 0 at the present time. Without this update the read after the jump would itself
  // play step 0, and steps 1 to 3 would not be due.
  Pad::Update();
  Platform::AdvanceClockTicks(3 * Pad::kTicksPerStep);
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 3);
  EXPECT_EQ(s[0].dist, 3.0f);
}

TEST_F(RemoteLibrary, RecordingEndedHookRunsOnceAfterTheLastStep) {
  Load("0 0 connect\n1 0 sample\n");
  Pad::SetRecordingEndedHook(OnEnded);
  Step();
  Step();
  EXPECT_EQ(gEnded, 0);
  EXPECT_FALSE(Pad::RecordingEnded());
  // Steps 0 and 1 are played by now, and this third step is the first one past the end.
  Step();
  EXPECT_EQ(gEnded, 1);
  EXPECT_TRUE(Pad::RecordingEnded());
  Step();
  EXPECT_EQ(gEnded, 1);

  // Without a recording nothing ends.
  Pad::Reset();
  Pad::SetRecordingEndedHook(OnEnded);
  Step();
  EXPECT_FALSE(Pad::RecordingEnded());

  // Without a hook the end presses the power button.
  Pad::Reset();
  Load("0 0 connect\n");
  OSSetPowerCallback(OnEnded);
  // The first part left the count at 1, and here it counts presses of the power button.
  gEnded = 0;
  Step();  // step 0, the last
  EXPECT_EQ(gEnded, 0);
  Step();
  EXPECT_EQ(gEnded, 1);
  Step();
  EXPECT_EQ(gEnded, 1);
  Platform::ResetButtons();
}

TEST_F(RemoteLibrary, UnreadSamplesPileUpToSixteenOldestDropped) {
  // A step may record at most 16 samples a port, so overfilling the queue takes two steps left
  // unread. They number their 20 samples 0 to 19; the read gives 19 down to 4, and 0 to 3 are
  // lost.
  std::string body = "0 0 connect\n";
  for (int step = 0; step < 2; ++step)
    for (int i = 0; i < 10; ++i) body += std::to_string(step) + " 0 sample dist=" + std::to_string(step * 10 + i) + "\n";
  Load(body);
  Step();
  Step();
  KPADStatus s[KPAD_MAX_READ_BUFS];
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 16);
  EXPECT_EQ(s[0].dist, 19.0f);
  EXPECT_EQ(s[15].dist, 4.0f);
}

TEST_F(RemoteLibrary, ExtensionsAndDisconnection) {
  Load("0 0 connect\n1 0 extension 255\n2 0 extension 2\n3 0 disconnect\n");
  Step();
  Step();
  u32 type;
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_BUSY);
  Step();
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
  EXPECT_EQ(type, u32{WPAD_DEV_CLASSIC});
  Step();
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NO_CONTROLLER);
  // One connect, two extension changes and one disconnect. The disconnect arrives through the
  // connect callback, with WPAD_ERR_NO_CONTROLLER as its result.
  ASSERT_EQ(gEvents.size(), 4u);
  EXPECT_EQ(gEvents[1].what, 'e');
  EXPECT_EQ(gEvents[1].value, WPAD_DEV_UNKNOWN);
  EXPECT_EQ(gEvents[2].value, WPAD_DEV_CLASSIC);
  EXPECT_EQ(gEvents[3].what, 'c');
  EXPECT_EQ(gEvents[3].value, WPAD_ERR_NO_CONTROLLER);
}

TEST_F(RemoteLibrary, DisconnectRequestTakesEffectNextStepAndSilencesTheRemote) {
  Load("0 0 connect\n1 0 sample\n2 0 sample\n3 0 disconnect\n4 0 connect\n4 0 sample\n");
  Step();
  // The request only takes hold when the next step is played, so the remote still counts as
  // connected on the next line.
  WPADDisconnect(0);
  EXPECT_TRUE(Pad::IsConnected(0));
  Step();
  EXPECT_FALSE(Pad::IsConnected(0));
  KPADStatus s[KPAD_MAX_READ_BUFS];
  EXPECT_EQ(KPADRead(0, s, 16), 0) << "the recorded sample of a switched-off remote is lost";
  Step();
  Step();
  // This plays step 4, whose recorded connect brings the remote back. The recorded disconnect in
  // step 3 met a remote that was already off.
  Step();
  EXPECT_TRUE(Pad::IsConnected(0));
  EXPECT_EQ(KPADRead(0, s, 16), 1);
  // The call log counts the program's own request and not the disconnect in the recording.
  EXPECT_EQ(Pad::CountCalls(Pad::Call::Disconnect, 0), 1);
}

TEST_F(RemoteLibrary, MotionPlusStartsOnlyWhenPluggedIn) {
  Load("0 0 connect 1\n0 1 connect\n0 1 motionplus 1\n5 1 motionplus 0\n");
  Step();
  // Drops the connect events of step 0, so that the size checked below counts only what enabling
  // MotionPlus brings.
  gEvents.clear();
  KPADEnableMpls(0, KPAD_MPLS_MODE_MPLS_NUNCHUK);
  KPADEnableMpls(1, KPAD_MPLS_MODE_MPLS_NUNCHUK);
  Step();
  ASSERT_EQ(gEvents.size(), 1u) << "port 0 has no MotionPlus";
  EXPECT_EQ(gEvents[0].chan, 1);
  EXPECT_EQ(gEvents[0].value, KPAD_MPLS_CB_STARTED);
  EXPECT_EQ(KPADGetMplsStatus(0), 0);
  EXPECT_EQ(KPADGetMplsStatus(1), KPAD_MPLS_MODE_MPLS_NUNCHUK);
  u32 type;
  WPADProbe(1, &type);
  EXPECT_EQ(type, u32{WPAD_DEV_MPLS});

  EXPECT_LT(KPADWorkMplsCalibration(1), 0.0f);
  KPADStartMplsCalibration(1);
  // These are steps 2 to 4. There is no room for more, as the recording pulls the MotionPlus out
  // in step 5.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_GT(KPADWorkMplsCalibration(1), 0.0f);
  EXPECT_EQ(KPADGetMplsStatus(1), KPAD_MPLS_MODE_MPLS_NUNCHUK);
  Step();  // step 5: pulled out
  EXPECT_EQ(KPADGetMplsStatus(1), 0);
  WPADProbe(1, &type);
  EXPECT_EQ(type, u32{WPAD_DEV_CORE});

  // A queued callback is delivered in the next step, even on port 0, which has no MotionPlus
  // plugged in.
  Pad::QueueMplsCallback(0, KPAD_MPLS_CB_EXTENSION_BLOCKED);
  gEvents.clear();
  Step();
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].value, KPAD_MPLS_CB_EXTENSION_BLOCKED);
}

TEST_F(RemoteLibrary, BalanceBoardRawStateControlAndCalibration) {
  Load("0 3 connect 3\n0 3 sample w=1,1,1,1 press=2100,2200,2300,2400 temp=21 battery=220\n");
  Step();
  WPADBLStatus raw;
  WPADRead(3, &raw);
  EXPECT_EQ(raw.err, WPAD_ERR_NONE);
  EXPECT_EQ(raw.press[1], 2200);
  EXPECT_EQ(raw.battery, 220);
  EXPECT_EQ(WBCGetBatteryLevel(raw.battery), 4);
  EXPECT_EQ(WBCGetBatteryLevel(50), 0);
  // The failure of a raw read is told in the status it fills in, so err has to be looked at before
  // the other fields.
  WPADRead(0, &raw);
  EXPECT_EQ(raw.err, WPAD_ERR_NO_CONTROLLER);

  EXPECT_EQ(WBCGetCalibrationStatus(), 0);
  EXPECT_EQ(WBCSetupCalibration(), WBC_OK);
  EXPECT_EQ(WBCGetCalibrationStatus(), 1);

  f64 zero[4] = {2000, 2000, 2000, 2000};
  EXPECT_EQ(WBCSetZEROPoint(zero, 4), WBC_OK);
  WPADRead(3, &raw);
  f64 kg[4];
  ASSERT_EQ(WBCRead(&raw, kg, 4), WBC_OK);
  // The weights come from the raw sensors less the zero point, at 100 units a kilogram: 2100 -
  // 2000 gives 1 and 2400 - 2000 gives 4. The recorded w field says 1 for all four, so the 4
  // cannot come from there.
  EXPECT_DOUBLE_EQ(kg[0], 1.0);
  EXPECT_DOUBLE_EQ(kg[3], 4.0);
  f64 corrected = 0;
  EXPECT_EQ(WBCGetTGCWeight(10.0, &corrected, &raw), WBC_OK);
  EXPECT_EQ(corrected, 10.0);
  Pad::SetTGCWeightResult(WBC_ERROR);
  EXPECT_EQ(WBCGetTGCWeight(10.0, &corrected, &raw), WBC_ERROR);
  Pad::SetZeroPointResult(WBC_ERROR);
  EXPECT_EQ(WBCSetZEROPoint(zero, 4), WBC_ERROR);

  // Board commands answer in the next step, with the queued results in order.
  Pad::QueueBalanceBoardControlResult(WPAD_BLC_RETRY);
  EXPECT_EQ(WPADControlBLC(3, WPAD_BLC_UPDATE_TEMP, OnBoard), WPAD_ERR_NONE);
  // Only the request has been accepted so far. The list may already hold the board's connect
  // event, so the check is on the kind of the last event.
  EXPECT_TRUE(gEvents.empty() || gEvents.back().what != 'b');
  Step();
  ASSERT_EQ(gEvents.back().what, 'b');
  EXPECT_EQ(gEvents.back().value, WPAD_BLC_RETRY);
  // The first command used up the one queued result, so this one gets the ordinary WPAD_BLC_OK.
  WPADControlBLC(3, WPAD_BLC_UPDATE_TEMP, OnBoard);
  Step();
  EXPECT_EQ(gEvents.back().value, WPAD_BLC_OK);
  // With no device on the channel the command is refused at once, by its return value.
  EXPECT_EQ(WPADControlBLC(2, WPAD_BLC_UPDATE_TEMP, OnBoard), WPAD_ERR_NO_CONTROLLER);
}

TEST_F(RemoteLibrary, RecordsMotorPointerAndFormatCalls) {
  Load("0 0 connect\n");
  Step();
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  EXPECT_TRUE(Pad::MotorOn(0));
  WPADControlMotor(0, WPAD_MOTOR_STOP);
  EXPECT_FALSE(Pad::MotorOn(0));
  KPADEnableDPD(2);
  EXPECT_TRUE(Pad::DPDEnabled(2));
  KPADDisableDPD(2);
  EXPECT_FALSE(Pad::DPDEnabled(2));
  WPADSetDataFormat(0, WPAD_FMT_CORE_ACC_DPD);
  EXPECT_EQ(Pad::DataFormat(0), WPAD_FMT_CORE_ACC_DPD);
  EXPECT_EQ(Pad::DataFormat(1), -1);
  WPADSetAutoSleepTime(0);
  EXPECT_EQ(Pad::CountCalls(Pad::Call::ControlMotor, 0), 2);
  // The one call was made for channel 2, so a channel of -1 counts calls on any channel.
  EXPECT_EQ(Pad::CountCalls(Pad::Call::EnableDPD, -1), 1);
  const std::vector<Pad::CallRecord>& log = Pad::CallLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().call, Pad::Call::SetAutoSleepTime);
  EXPECT_EQ(log.front().step, 0);
  Pad::ClearCallLog();
  EXPECT_TRUE(Pad::CallLog().empty());

  Pad::SetProbeError(0, WPAD_ERR_TRANSFER);
  // The set error wins over the connected remote until WPAD_ERR_NONE takes it away. The type
  // pointer may be null when only the result matters.
  EXPECT_EQ(WPADProbe(0, nullptr), WPAD_ERR_TRANSFER);
  Pad::SetProbeError(0, WPAD_ERR_NONE);
  EXPECT_EQ(WPADProbe(0, nullptr), WPAD_ERR_NONE);
}

TEST_F(RemoteLibrary, KPADInitLoadsTheSettingsRecordingOrStops) {
  TestSupport::TempFile file("motion-recording 1\n3 2 connect\n");
  Settings::Set(Settings::Motion, file.Path());
  KPADInit();
  EXPECT_TRUE(Pad::HasRecording());
  // Four steps play 0 to 3, and the file connects port 2 in step 3.
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_TRUE(Pad::IsConnected(2));

  // A recording loaded by the host first is kept.
  Pad::Reset();
  ASSERT_TRUE(Pad::LoadRecordingText("motion-recording 1\n0 1 connect\n", nullptr));
  KPADInit();
  Pad::Update();
  // The setting still names the file that connects port 2, so port 1 shows that KPADInit kept the
  // host's recording.
  EXPECT_TRUE(Pad::IsConnected(1));

  file.Write("motion-recording 1\n0 0 connect\n0 0 sample acc=1\n");
  Pad::Reset();
  EXPECT_SYSTEM_STOP(KPADInit(), "line 3");
  // The fixture does not restore settings, and the path would otherwise stay set for later tests.
  Settings::Set(Settings::Motion, nullptr);
}

// The program reads the setting's recording ahead, while the system starts:
// KPADInit then takes what was read, or refuses it, as it would have read
// it itself; a reading that is not the one KPADInit wants, or that nobody
// takes before a reset, is dropped.
TEST_F(RemoteLibrary, ARecordingReadAheadIsTakenOrRefusedByKPADInitAsItWouldReadIt) {
  // Each good file connects a port of its own, 2 or 1, so the port that comes up tells which file
  // was played.
  TestSupport::TempFile good("motion-recording 1\n3 2 connect\n"), bad("motion-recording 1\n0 0 connect\n0 0 sample acc=1\n"),
      other("motion-recording 1\n0 1 connect\n");
  struct Case {
    const char* name;
    const char* readAhead;  // the setting when the program reads ahead
    const char* atInit;     // the setting at KPADInit
    bool resetBetween;
    const char* stop;  // KPADInit's refusal, or null
    int connected;     // the port the recording connects
  } cases[] = {
      {"taken", good.Path(), good.Path(), false, nullptr, 2},
      {"refused", bad.Path(), bad.Path(), false, "line 3", -1},
      {"another file by then", good.Path(), other.Path(), false, nullptr, 1},
      {"dropped by a reset", bad.Path(), good.Path(), true, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pad::Reset();
    Settings::Set(Settings::Motion, c.readAhead);
    Pad::ReadRecordingAhead();
    if (c.resetBetween) Pad::Reset();
    Settings::Set(Settings::Motion, c.atInit);
    if (c.stop) {
      // The bad file was already read by ReadRecordingAhead, which did not stop the program; the
      // refusal waits until KPADInit.
      EXPECT_SYSTEM_STOP(KPADInit(), c.stop);
      EXPECT_FALSE(Pad::HasRecording());
      continue;
    }
    KPADInit();
    ASSERT_TRUE(Pad::HasRecording());
    for (int i = 0; i < 4; ++i) Step();
    // Checks all four ports, so a recording left over from the case before or from the file read
    // ahead would show as a second connection.
    for (int port = 0; port < 4; ++port) EXPECT_EQ(Pad::IsConnected(port), port == c.connected) << port;
  }
  Pad::Reset();
  Settings::Set(Settings::Motion, nullptr);
}

}  // namespace
