/*
 * Checks the pointer and MotionPlus: when the pointer counts as seen, how its sensor is switched
 * per port, how MotionPlus is started, calibrated and lost, and how its turn rates carry the
 * pointer on beyond the sensor bar's view. Scripts from the motion generator or from text are
 * played one step at a time. PadNative's per-port status is 1 while MotionPlus is asked for, 3
 * while it runs, 2 after it stopped and 0 when the game does not want it.
 */
#include "tests/Support/PadTestSupport.h"

#include "Platform/KPAD/KPAD.h"
#include "Platform/WPAD/WPAD.h"

#include <cmath>

namespace {

using IO::PadIRData;
using IO::PadNative;
using TestSupport::PadTest;
using TestSupport::Samples;
using Call = Platform::Pad::Call;

TEST_F(PadTest, PointerEntersAndLeavesTheScreen) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Remote);
  // The generator's y grows downwards and the record's upwards, so -0.25 here is read back as
  // 0.25.
  g.Point(0, 2.0f, 0.5f, 1);   // 0: out of view to the right
  g.Point(0, 0.5f, -0.25f, 1); // 1: in
  g.Rest(0, 1);
  g.Point(0, 0.5f, 1.5f, 1);   // 3: out below
  Load(g);
  Start();
  const PadIRData& ir = In(0).irPointer;
  Step();
  EXPECT_EQ(ir.status, PadIRData::VALID_2);
  EXPECT_EQ(ir.x, 0.5f);
  EXPECT_EQ(ir.y, 0.25f) << "up is positive";
  EXPECT_EQ(ir.distanceFromBar, 2.0f);
  EXPECT_EQ(In(0).WMPExtendedIR.x, 0.5f) << "without MotionPlus the pointer as it is";
  // Steps 2 and 3: the pointer is lost at step 3 and keeps x from when it was last seen, so status
  // must be read before position.
  Step(2);
  EXPECT_EQ(ir.status, PadIRData::INVALID);
  EXPECT_EQ(ir.distanceFromBar, -1.0f);
  EXPECT_EQ(ir.x, 0.5f) << "the last position seen";

  // With the pointer sensor off the pointer is not read.
  PadNative::DPDForceOff();
  EXPECT_EQ(PadNative::wiimoteDataMode[0], 1);
  EXPECT_FALSE(Platform::Pad::DPDEnabled(0));
}

TEST_F(PadTest, PointerSensorIsCountedPerPort) {
  Load("0 0 connect\n" + Samples(0, 0, 1, "") + Samples(1, 0, 1, "pos=0.1,0.1 dpd=2 dist=2") +
       Samples(2, 0, 1, "pos=0.1,0.1 dpd=2 dist=2"));
  Start();
  // Two users of one port switch the sensor on once, and it stays on until both have let go.
  PadNative::DPDOn(0);
  PadNative::DPDOn(0);
  EXPECT_EQ(Platform::Pad::CountCalls(Call::EnableDPD, 0), 1);
  PadNative::DPDOff(0);
  EXPECT_TRUE(Platform::Pad::DPDEnabled(0));
  PadNative::DPDOff(0);
  EXPECT_FALSE(Platform::Pad::DPDEnabled(0));
  EXPECT_EQ(PadNative::wiimoteDataMode[0], 1);
  // One call too many must leave the count at 0. At -1 the next DPDOn would only bring it back to
  // 0.
  PadNative::DPDOff(0);
  EXPECT_EQ(PadNative::dpdRefCount[0], 0);
  EXPECT_EQ(Platform::Pad::CountCalls(Call::DisableDPD, 0), 1) << "nothing to switch off";
  // Step 1 does carry a pointer position, so INVALID comes from the data mode and not from the
  // sample.
  Step();
  EXPECT_EQ(In(0).irPointer.status, PadIRData::INVALID) << "pointer data mode off";
  // Without a port the call covers all four.
  PadNative::DPDOn();
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(Platform::Pad::DPDEnabled(c));
  Step();
  EXPECT_EQ(In(0).irPointer.status, PadIRData::VALID_2);
  PadNative::DPDOff();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(PadNative::dpdRefCount[c], 0);
}

TEST_F(PadTest, MotionPlusStartsCalibratesAndLeaves) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Remote, true);
  g.Rest(0, 3);
  // 90 degrees over 12 steps is 7.5 a step, a steady rate.
  g.Rotate(0, Tools::MotionGenerator::Axis::Yaw, 90, 12);  // steps 3-14
  g.MotionPlus(0, false);                                   // 15: pulled out
  g.Rest(0, 5);
  Load(g);
  Start();
  PadNative::SetGameCanUseWiiMotionPlus(true, 0, false);
  EXPECT_EQ(PadNative::wiiMotionPlusStatus[0], 1);
  EXPECT_EQ(PadNative::wiiMotionPlusDesiredMode[0], KPAD_MPLS_MODE_MPLS_ONLY);
  // The request made after Start is answered in the next step, where calibration starts by itself.
  Step();  // the library starts it
  EXPECT_EQ(PadNative::wiiMotionPlusStatus[0], 3);
  EXPECT_EQ(Platform::Pad::DataFormat(0), WPAD_FMT_MPLS);
  EXPECT_EQ(Platform::Pad::CountCalls(Call::StartMplsCalibration, 0), 1);
  const IO::PadTilt& t = In(0).tilt[IO::PAD_TILT_MAIN];
  EXPECT_TRUE(t.wmp_connected);
  EXPECT_GE(t.wmp_calibration, 0.0f);
  EXPECT_EQ(t.wmp_yawVel, 0.0f);
  PadNative::SetGameCanUseWiiMotionPlus(true, 0, false);  // already active: nothing
  EXPECT_EQ(Platform::Pad::CountCalls(Call::EnableMpls, 0), 1);

  Step(6);  // 7: turning
  EXPECT_GT(t.wmp_yawVel, 0.0f);
  EXPECT_GT(t.wmp_yawAngle, 0.0f);
  // At a steady rate, all samples of a step hold the same velocity.
  for (int i = 0; i < t.gForceBufferLength; ++i) EXPECT_EQ(t.wmp_yawVelBuffer[i], t.wmp_yawVel);
  Step(7);  // 14: the turn is done: a quarter turn, facing left
  // Angles are in turns: 90 / 360 = 0.25.
  EXPECT_NEAR(t.wmp_yawAngle, 0.25f, 1e-5);
  EXPECT_NEAR(t.wmp_orientation.GetRow(2).x, 1.0f, 1e-5);
  PadNative::ForceWiiMotionPlusCalibration(0);
  EXPECT_EQ(Platform::Pad::CountCalls(Call::StartMplsCalibration, 0), 2);

  Step();  // 15: pulled out
  EXPECT_EQ(PadNative::wiiMotionPlusStatus[0], 1);
  EXPECT_FALSE(t.wmp_connected);
  EXPECT_EQ(t.wmp_calibration, -1.0f);
  int asked = Platform::Pad::CountCalls(Call::EnableMpls, 0);
  // Status 1 means that MotionPlus is still wanted, so EnableMpls is repeated in every step and
  // plugging it back in needs nothing from the game.
  Step(3);
  EXPECT_EQ(Platform::Pad::CountCalls(Call::EnableMpls, 0), asked + 3) << "asked again every step";

  PadNative::SetGameCanUseWiiMotionPlus(false, 0, false);
  EXPECT_EQ(PadNative::wiiMotionPlusStatus[0], 0);
  EXPECT_EQ(PadNative::wiiMotionPlusDesiredMode[0], 0);
}

TEST_F(PadTest, MotionPlusCallbackResults) {
  Load("0 0 connect 1\n0 0 motionplus 1\n" + Samples(0, 0, 1, "") + Samples(1, 0, 1, ""));
  Start();
  Platform::Pad::QueueMplsCallback(0, KPAD_MPLS_CB_STOPPED);
  // The queued callback is delivered while this step runs.
  Step();
  EXPECT_EQ(PadNative::wiiMotionPlusStatus[0], 2);
  // Blocked by a Nunchuk: MotionPlus is switched off.
  PadNative::WiiMotionPlusConnectCallback(0, KPAD_MPLS_CB_EXTENSION_BLOCKED);
  // The callback is called directly here, so no step is needed before the count.
  EXPECT_EQ(Platform::Pad::CountCalls(Call::DisableMpls, 0), 1);
}

TEST_F(PadTest, ExtendedPointerFollowsMotionPlusOutOfTheSensorBarsView) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Remote, true);
  // These steps give MotionPlus time to connect while the pointer is in view; its last position is
  // the start for what follows.
  g.Point(0, 0.3f, -0.2f, 3);  // steps 0-2, in view
  g.Point(0, 1.2f, -0.2f, 1);  // 3: out of view
  g.Rotate(0, Tools::MotionGenerator::Axis::Yaw, 9, 3);    // 4-6: the tip turns left
  g.Rotate(0, Tools::MotionGenerator::Axis::Pitch, -6, 3);  // 7-9: and up
  Load(g);
  Start();
  PadNative::SetGameCanUseWiiMotionPlus(true, 0, false);
  Step(2);
  const IO::PadInput& in = In(0);
  ASSERT_TRUE(in.tilt[0].wmp_connected);
  EXPECT_EQ(in.WMPExtendedIR.x, in.irPointer.x) << "in view: the pointer itself";
  EXPECT_EQ(in.WMPExtendedIR.y, in.irPointer.y);
  Step();  // 3: out of view, no turn yet: where it was
  EXPECT_EQ(in.irPointer.status, PadIRData::INVALID);
  // With no turn yet, the extended pointer must not jump when the bar is lost: it stays at (0.3,
  // 0.2).
  EXPECT_NEAR(in.WMPExtendedIR.x, 0.3f, 1e-5);
  EXPECT_NEAR(in.WMPExtendedIR.y, 0.2f, 1e-5);

  // At 2 m the angle scale m is 0.6 (1 - 0.5 (2 - 0.75)) + 6.2; a yaw of a
  // turns moves the angle-space x by -m a.
  const float m = 0.6f * (1.0f - 0.5f * (2.0f - 0.75f)) + 6.2f;
  // m is 0.6 * 0.375 + 6.2 = 6.425, so x0 is about 0.0467, the last seen x as an angle.
  const float x0 = std::atan2(0.3f, m);
  Step(3);  // 6: turned 9 degrees to the left
  float yaw = in.tilt[0].wmp_yawAngle;
  EXPECT_NEAR(yaw, 9.0f / 360.0f, 1e-5);
  // 9 degrees are 0.025 turns, so the angle falls by 6.425 * 0.025 = 0.161 to about -0.114, and
  // the tangent times m puts x near -0.735.
  EXPECT_NEAR(in.WMPExtendedIR.x, m * std::tan(x0 - m * yaw), 1e-4);
  EXPECT_LT(in.WMPExtendedIR.x, 0.0f) << "the pointer went left";
  Step(3);  // 9: and up
  // Only the direction is checked here: y has to rise above the 0.2 it had when the bar was lost.
  EXPECT_GT(in.WMPExtendedIR.y, 0.2f);
}

}  // namespace
