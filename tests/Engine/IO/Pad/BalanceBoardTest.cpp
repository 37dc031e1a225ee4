/*
 * Plays scripted balance board samples on port 3 and checks what the pad layer makes of them: the
 * zero point, the weight averaged over two seconds, and the centre of pressure reported as a
 * stick. A case builds a script, starts the pads and lets time pass with Step, reading the pad's
 * record and PadNative's counters in between. Sixty steps make a second, so 12 steps are 200 ms
 * and 120 are 2000 ms.
 */
#include "tests/Support/PadTestSupport.h"

#include "Platform/WBC/WBC.h"
#include "Platform/WPAD/WPAD.h"

#include <cmath>

namespace {

using IO::PadNative;
using TestSupport::PadTest;
using TestSupport::Samples;

// A balance board on port 3, empty for `emptySteps`, then someone of 70 kg
// standing still on it; the pads started; answers the board's pad.
class BoardTest : public PadTest {
 protected:
  // A case that measures the zero point to its end needs emptySteps of at least 1 + 12 + 120 =
  // 133, or the person's weight would be measured as the empty board.
  IO::Pad* StartBoard(int emptySteps, int standSteps) {
    Tools::MotionGenerator g;
    g.Connect(3, Tools::MotionGenerator::Device::Board);
    g.Rest(3, emptySteps);
    g.Weight(3, 70, 1);
    g.Rest(3, standSteps);
    Load(g);
    Start();
    IO::Pad* pad = IO::GetAttachedPadFromPort(3);
    // A fatal gtest assert cannot stand in a function that returns a value, so callers must test
    // the pointer again before using it.
    EXPECT_NE(pad, nullptr);
    return pad;
  }
};

TEST_F(BoardTest, ZeroPointGoesRequestedReadySummingDone) {
  IO::Pad* pad = StartBoard(200, 10);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->istate.padSubLayout, IO::PSL_WII_BALANCE);
  EXPECT_EQ(Platform::Pad::DataFormat(3), WPAD_FMT_BALANCE_BOARD);
  EXPECT_EQ(WBCGetCalibrationStatus(), 1) << "set up when the board connected";

  pad->ResetZeroPoint();
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 1);
  EXPECT_FALSE(pad->istate.zeroPointSet);
  Step();  // the board answers: ready, 200 ms to settle
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 2);
  EXPECT_EQ(pad->istate.battery, 4);
  Step(11);
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 2);
  Step();  // 200 ms
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 4);
  // After 119 steps there are 119 sums and the flag is still clear; step 120 closes the
  // measurement.
  Step(119);
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 4);
  EXPECT_EQ(PadNative::pressureSumLength, 119);
  EXPECT_FALSE(pad->istate.zeroPointSet);
  Step();  // 2000 ms of summing
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 6);
  EXPECT_TRUE(pad->istate.zeroPointSet);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Platform::Pad::ZeroPoint()[k], 2000.0) << "the empty board's readings";

  // Standing on it now reads 70 kg, corrected for temperature and gravity.
  Step(70);
  // 1 + 11 + 1 + 119 + 1 + 70 steps lead to step 203, past the 200 empty ones. The four corners
  // share the load equally: 70 / 4 = 17.5.
  EXPECT_FLOAT_EQ(pad->istate.tgc_weight, 70.0f);
  EXPECT_FLOAT_EQ(pad->istate.pressure[IO::PAD_BUTTON_INDEX_A], 17.5f);
  EXPECT_EQ(pad->istate.pressureBufferLength, 4) << "step 203 holds 4 of the 200 samples a second";
  EXPECT_FLOAT_EQ(pad->istate.pressureBuffer[3][0], 17.5f);
  EXPECT_EQ(pad->istate.flags, IO::PAD_SAMPLE_BIT) << "a board has no buttons";
}

TEST_F(BoardTest, ZeroPointRestartsWhenTheBoardAsksAndFailsWhenItCannotBeSet) {
  IO::Pad* pad = StartBoard(400, 1);
  ASSERT_NE(pad, nullptr);
  // Queued before the request, so that the board's next answer is this one.
  Platform::Pad::QueueBalanceBoardControlResult(WPAD_BLC_RETRY);
  pad->ResetZeroPoint();
  Step();  // the board asks for a restart...
  // ... which the next read of the board makes: requested again.
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 1);
  // The first request and its repeat.
  EXPECT_EQ(Platform::Pad::CountCalls(Platform::Pad::Call::ControlBLC, 3), 2);
  Step();
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 2);

  Platform::Pad::QueueBalanceBoardControlResult(WPAD_BLC_FAILED);
  pad->ResetZeroPoint();
  Step();
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 5);

  Platform::Pad::SetZeroPointResult(WBC_ERROR);
  pad->ResetZeroPoint();
  // The library's error shows only once the full measurement is over: the answer, 200 ms of
  // settling, 2000 ms of summing.
  Step(1 + 12 + 120);
  EXPECT_EQ(PadNative::wiiZeroPointStatus, 5);
  // The flag says that a measurement ended, not that it succeeded; status 5 against 6 tells that.
  EXPECT_TRUE(pad->istate.zeroPointSet) << "the measurement ran";
}

TEST_F(BoardTest, AverageWeightOverTwoSeconds) {
  IO::Pad* pad = StartBoard(140, 300);
  ASSERT_NE(pad, nullptr);
  pad->ResetZeroPoint();
  Step(1 + 12 + 120 + 10);  // zero point set; standing on it since step 141
  ASSERT_EQ(PadNative::wiiZeroPointStatus, 6);
  EXPECT_FALSE(pad->IsBalanceBoardSensorWorking());

  pad->CalculateBalanceBoardAvgWeight();
  EXPECT_FALSE(pad->IsBalanceBoardAvgWeightSet());
  Step(119);
  EXPECT_FALSE(pad->IsBalanceBoardAvgWeightSet());
  Step();  // 2000 ms
  EXPECT_TRUE(pad->IsBalanceBoardAvgWeightSet());
  // 120 steps leave 119 sums, as with the zero point.
  EXPECT_EQ(PadNative::avgWeightSumLength, 119);
  EXPECT_FLOAT_EQ(pad->GetBalanceBoardAvgWeight(), 70.0f);
  EXPECT_TRUE(pad->IsBalanceBoardSensorWorking());
  Step(5);
  EXPECT_EQ(PadNative::avgWeightSumLength, 119) << "no more sums once set";

  // Clearing the count by hand reaches the case of no sums, which must give 0 and not a division
  // by zero.
  PadNative::avgWeightSumLength = 0;
  EXPECT_EQ(PadNative::GetBalanceBoardAvgWeight(), 0.0f);
}

TEST_F(BoardTest, EmptyBoardReadsNothingAndCentreOfPressureFollowsTheWeights) {
  std::string body = "0 3 connect 3\n";
  // 0.4 on each corner, 1.6 in all, is too little to count as someone standing there. Step 2
  // repeats it after a real load, so old pressures would show.
  body += Samples(0, 3, 3, "w=0.4,0.4,0.4,0.4 wavg=0.4,0.4,0.4,0.4");
  body += Samples(1, 3, 3, "w=30,10,20,20 wavg=30,10,20,20");
  body += Samples(2, 3, 3, "w=0.4,0.4,0.4,0.4 wavg=0.4,0.4,0.4,0.4");
  // The board's error value with no weight, and a positive error with none.
  body += Samples(3, 3, 3, "w=0,0,0,0 wavg=10,10,10,10 werr=-5");
  body += Samples(4, 3, 3, "w=0,0,0,0 wavg=0,0,0,0 werr=1");
  // Two good samples come first and the bad one last: the error is taken from the last, the buffer
  // from the first two.
  body += Samples(5, 3, 2, "w=30,10,20,20 wavg=30,10,20,20") + Samples(5, 3, 1, "werr=-1 w=1,1,1,1");
  Load(body);
  Start();
  IO::PadInput& in = In(3);
  Step();
  EXPECT_FLOAT_EQ(in.pressure[IO::PAD_BUTTON_INDEX_A], 30.0f);
  EXPECT_FLOAT_EQ(in.pressure[IO::PAD_BUTTON_INDEX_D], 20.0f);
  // x = ((30 + 10) - (20 + 20)) / 80 = 0, y = ((30 + 20) - (10 + 20)) / 80 = 0.25
  EXPECT_EQ(in.stick[0].off.x, 0.0f);
  // The raw 0.25 is rescaled between a dead zone of 0.05 and full travel at 0.99: 0.20 / 0.94 is
  // about 0.213.
  EXPECT_FLOAT_EQ(in.stick[0].off.y, (0.25f - 0.05f) / (0.99f - 0.05f));
  EXPECT_EQ(in.tgc_weight, 0.0f) << "no zero point yet";
  Step();
  EXPECT_EQ(in.pressure[IO::PAD_BUTTON_INDEX_A], 0.0f);
  EXPECT_EQ(in.stick[0].off.y, 0.0f);
  EXPECT_EQ(in.stick[0].dir.x, 1.0f) << "an empty board's sticks point right";
  EXPECT_EQ(in.tgc_weight, 0.0f);
  Step();
  EXPECT_EQ(in.wbc_err, -5);
  EXPECT_EQ(in.stick[0].off.x, 0.0f) << "no division by zero: the centre";
  EXPECT_EQ(in.stick[0].off.y, 0.0f);
  EXPECT_FALSE(std::isnan(in.stick[0].ang));
  Step();
  EXPECT_EQ(in.wbc_err, 1);
  EXPECT_EQ(in.stick[0].off.x, 0.0f);
  EXPECT_FALSE(std::isnan(in.stick[0].ang));
  Step();
  EXPECT_EQ(in.wbc_err, -1) << "the newest sample's error";
  EXPECT_EQ(in.pressureBufferLength, 2) << "a sample with a negative error is not stored";
}

}  // namespace
