#include "tests/Support/PadTestSupport.h"

#include <cmath>

namespace {

using IO::PadTilt;
using TestSupport::PadTest;
using TestSupport::Samples;

constexpr float kDeg = 3.14159265f / 180.0f;

TEST_F(PadTest, SwingStabilityCountsSamplesAndCrossesTwentyTwentySamplesAfterTheSwing) {
  // Flat and still, then at the last sample of step 3 the x reading jumps by
  // 2 g: a change of 2 >= 1.9, faster than any before, so a swing.
  std::string body = "0 0 connect\n";
  for (int s = 0; s < 3; ++s) body += Samples(s, 0, 4, "acc=0,-1,0");
  body += Samples(3, 0, 3, "acc=0,-1,0") + Samples(3, 0, 1, "acc=2,-1,0");
  for (int s = 4; s < 10; ++s) body += Samples(s, 0, 4, "acc=2,-1,0");
  body += Samples(10, 0, 1, "acc=-1,-1,0");  // a faster swing back
  Load(body);
  Start();
  Step(2);
  const PadTilt& t = In(0).tilt[IO::PAD_TILT_MAIN];
  EXPECT_EQ(t.swing2Stability, -1);
  EXPECT_EQ(t.swing3Stability, -1);
  Step();  // 3
  EXPECT_EQ(t.swing2Stability, 0);
  EXPECT_EQ(t.swing3Stability, 0);
  EXPECT_LT(t.swing2D.x, -0.98f) << "x is negated into the screen frame";
  EXPECT_LT(t.swing3D.x, -0.98f);
  Step(4);  // 7: 16 samples later
  EXPECT_EQ(t.swing2Stability, 16);
  Step();  // 8: the 20th sample after the swing is this step's last
  EXPECT_EQ(t.swing2Stability, 20);
  EXPECT_EQ(t.swing3Stability, 20);
  Step(2);  // 10: a change of -3, faster than the decayed peak: a new swing
  EXPECT_EQ(t.swing2Stability, 0);
  EXPECT_GT(t.swing2D.x, 0.98f);
}

TEST_F(PadTest, SwingBelowTheMinimumSpeedNeverCounts) {
  std::string body = "0 0 connect\n";
  for (int s = 0; s < 3; ++s) body += Samples(s, 0, 4, "acc=0,-1,0");
  body += Samples(3, 0, 4, "acc=1.8,-1,0");
  Load(body);
  Start();
  Step(3);
  EXPECT_EQ(In(0).tilt[0].swing2Stability, -1);
  EXPECT_EQ(In(0).tilt[0].swing3Stability, -1);

  // The gesture layer sets the minimum speeds; a negative one is the default.
  IO::PadNative::SetSwingMinSpeeds(1.5f, -1.0f);
  EXPECT_EQ(IO::PadNative::DIR_SPEED_MIN[1], 1.1f);
  EXPECT_EQ(IO::PadNative::DIR_SPEED_MIN[0], 1.5f);
  IO::PadNative::SetSwingMinSpeeds(-1.0f, -1.0f);
  EXPECT_EQ(IO::PadNative::DIR_SPEED_MIN[0], 1.9f);
}

TEST_F(PadTest, SwingAcrossTwoSamplesIsSeenAtTheSecond) {
  // Changes of 1.0 then 1.2: 1.0 alone is too slow; 0.9 x 1.0 + 1.2 = 2.1 is a swing.
  std::string body = "0 0 connect\n";
  for (int s = 0; s < 3; ++s) body += Samples(s, 0, 4, "acc=0,-1,0");
  body += Samples(3, 0, 2, "acc=0,-1,0") + "3 0 sample acc=1,-1,0\n3 0 sample acc=2.2,-1,0\n";
  body += Samples(4, 0, 1, "acc=2.2,-1,0");
  Load(body);
  Start();
  Step(3);
  EXPECT_EQ(In(0).tilt[0].swing2Stability, 0);
  Step();
  EXPECT_EQ(In(0).tilt[0].swing2Stability, 1);
}

TEST_F(PadTest, SaturatedAxisContinuesTheLastChangeDamped_AccelerometerClipsAt3Point4g) {
  std::string body = "0 0 connect 1\n";
  body += Samples(0, 0, 4, "acc=0,-1,0 nacc=0,-1,0");
  body += "1 0 sample acc=2,-1,0 nacc=2,-1,0\n1 0 sample acc=3.4,-1,0 nacc=2.1,-1,0\n";
  body += "2 0 sample acc=-3.5,-1,0 nacc=2.0999,-1,0\n";
  body += "3 0 sample acc=3.3999,-1,0 nacc=0,-1,0\n";
  Load(body);
  Start();
  Step();
  const IO::SwingRecognition& r = In(0).tilt[IO::PAD_TILT_MAIN].swingRecognition;
  const IO::SwingRecognition& n = In(0).tilt[IO::PAD_TILT_EXTENDED].swingRecognition;
  // 3.4 is beyond 3.3999: the change of 2 is damped to 1.2 and carried on.
  EXPECT_FLOAT_EQ(r.deltaAcc.x, 1.2f);
  EXPECT_FLOAT_EQ(r.lastAcc.x, 3.2f);
  EXPECT_EQ(In(0).tilt[0].gForce.x, 3.4f) << "the tilt keeps the raw reading";
  EXPECT_FLOAT_EQ(n.lastAcc.x, 3.2f) << "the Nunchuk clips at 2.1";
  Step();
  // -3.5 is clipped too: the last change, damped again, even against the reading.
  EXPECT_FLOAT_EQ(r.deltaAcc.x, 0.72f);
  EXPECT_FLOAT_EQ(r.lastAcc.x, 3.92f);
  EXPECT_FLOAT_EQ(n.lastAcc.x, 2.0999f) << "2.0999 is within the Nunchuk's range";
  Step();
  EXPECT_FLOAT_EQ(r.lastAcc.x, 3.3999f);
}

TEST_F(PadTest, GeneratedSwingPointsTheWayItWent) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Nunchuk);
  g.Rest(0, 10);
  g.Swing(0, {-1, 0, 0}, 2.0f, 12);  // to the holder's right
  g.Rest(0, 10);
  g.Swing(0, {0, 1, 0}, 2.0f, 12, Tools::MotionGenerator::Body::Nunchuk);  // the Nunchuk goes up
  g.Rest(0, 10);
  Load(g);
  Start();
  Step(10);
  EXPECT_EQ(In(0).tilt[0].swing2Stability, -1);
  EXPECT_FALSE(In(0).tilt[0].moving);
  Step(12);
  const PadTilt& remote = In(0).tilt[IO::PAD_TILT_MAIN];
  const PadTilt& nunchuk = In(0).tilt[IO::PAD_TILT_EXTENDED];
  EXPECT_GE(remote.swing2Stability, 0);
  EXPECT_GT(remote.swing2D.x, 0.9f) << "right on the screen";
  EXPECT_TRUE(remote.moving);
  EXPECT_EQ(nunchuk.swing2Stability, -1);
  Step(10);
  EXPECT_FALSE(remote.moving) << "still again";
  Step(12);
  EXPECT_GE(nunchuk.swing2Stability, 0);
  EXPECT_GT(nunchuk.swing2D.y, 0.9f) << "up on the screen";
  EXPECT_TRUE(nunchuk.moving);
  EXPECT_FALSE(remote.moving);
  EXPECT_EQ(nunchuk.gForceBufferLength, remote.gForceBufferLength);
}

TEST_F(PadTest, MovementNeedsThreeStepsOfChangeToStartAndThreeStillToStop) {
  std::string body = "0 0 connect\n";
  const float x[] = {0, 0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f};
  for (int s = 0; s < 11; ++s) body += Samples(s, 0, 4, "acc=" + std::to_string(x[s]) + ",-1,0");
  Load(body);
  Start();
  const PadTilt& t = In(0).tilt[0];
  Step(4);
  EXPECT_EQ(t.passThresholdCount, 0);
  Step(2);  // averages moved in steps 5 and 6
  EXPECT_EQ(t.passThresholdCount, 2);
  EXPECT_FALSE(t.moving);
  Step();
  EXPECT_EQ(t.passThresholdCount, 3);
  EXPECT_TRUE(t.moving);
  EXPECT_EQ(t.gForceBufferLength, 4);
  EXPECT_FLOAT_EQ(t.gForceAvgLast.x, 0.3f);
  Step(2);
  EXPECT_TRUE(t.moving);
  Step();
  EXPECT_EQ(t.passThresholdCount, 0);
  EXPECT_FALSE(t.moving);
}

TEST_F(PadTest, TiltAnglesFollowTheRemote_PitchFromGravitySeesRollToo) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Nunchuk);
  g.Tilt(0, 30, 0, 10);  // steps 0-9
  g.Rest(0, 2);
  g.Tilt(0, -45, 0, 10, Tools::MotionGenerator::Body::Both);  // 12-21
  g.Rest(0, 2);
  g.Tilt(0, 0, 20, 10, Tools::MotionGenerator::Body::Both);  // 24-33
  g.Rest(0, 2);
  g.Point(0, 3.0f, 0, 1);  // 36: out of the sensor bar's view
  Load(g);
  Start();
  Step(11);
  const PadTilt& t = In(0).tilt[IO::PAD_TILT_MAIN];
  const PadTilt& n = In(0).tilt[IO::PAD_TILT_EXTENDED];
  EXPECT_NEAR(t.pitchAngle, 30 * kDeg, 1e-4);
  EXPECT_NEAR(t.rollAngle, 0.0f, 1e-4);
  EXPECT_NEAR(n.pitchAngle, 0.0f, 1e-4);
  EXPECT_EQ(t.accRecordLength, 1u);
  Step(12);
  EXPECT_NEAR(t.pitchAngle, -45 * kDeg, 1e-4);
  EXPECT_NEAR(n.pitchAngle, -45 * kDeg, 1e-4);
  Step(12);
  EXPECT_NEAR(t.rollAngle, 20 * kDeg, 1e-4) << "from the pointer's horizon";
  // Pitch from gravity is the button face's lean, roll included; with the
  // tip level its sign follows the sign of a z reading of about 0.
  EXPECT_NEAR(std::fabs(t.pitchAngle), 20 * kDeg, 1e-4);
  EXPECT_NEAR(n.rollAngle, 20 * kDeg, 1e-4) << "from gravity";
  EXPECT_EQ(In(0).irPointer.status, IO::PadIRData::VALID_2);
  Step();
  EXPECT_EQ(In(0).irPointer.status, IO::PadIRData::INVALID);
  EXPECT_NEAR(t.rollAngle, 20 * kDeg, 1e-4) << "from gravity";
  // Without MotionPlus the orientation adds nothing but up.
  EXPECT_NEAR(In(0).WMPCorrectedAcc.y, t.gForce.y + 1.0f, 1e-6);
}

}  // namespace
