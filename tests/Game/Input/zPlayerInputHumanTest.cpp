/*
 * Runs a human player's input through scripted controller timelines and checks what its queries
 * answer. A test hands Play a script of steps, and each Frame call advances it by one, so the step
 * reached equals the number of frames run so far. Human(0) answers from the record of the pad
 * bound to it, which happens in the first frame; queries made before that get the answers for no
 * pad. Where the script can't produce a reading, a test writes it into the record after Frame and
 * before the query, because that order lets the query see the written value.
 */
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Game/Scene/zViewport.h"
#include "Game/App/zGlobals.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/WPAD/WPAD.h"
#include "tests/Support/PlayerInputTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using namespace zPlayerInputNS;
using GameTest::PlayerInputTest;

class HumanInput : public PlayerInputTest {
 protected:
  // Returns the live record by reference, so a test can overwrite what the input reads next. The
  // pad pointer is not checked here: a pad must already be attached at the port, which in these
  // tests means at least one Frame has run after Play.
  IO::PadInput& Record(int port) { return IO::GetAttachedPadFromPort(port)->istate; }
};

// The last argument of a query tells an action, looked up in the layout's map, from a raw button
// mask. The middle argument accepts a single bit of a chord when true and demands the whole chord
// when false.
TEST_F(HumanInput, MappedAndRawQueriesFollowTheLayoutsMapAndThePadType) {
  Play(
      "connect 0 remote\n"
      "rest 0 2\n"          // steps 0-1
      "press 0 PLUS 2\n"    // 2-3: START
      "rest 0 2\n"          // 4-5
      "press 0 A+B 2\n"     // 6-7
      "rest 0 2\n"          // 8-9
      "press 0 MINUS 2\n"   // 10-11: SELECT
      "press 0 MINUS+2 2\n" // 12-13: SELECT and R2
      "rest 0 2\n");
  zPlayerInputHuman& in = Human(0);
  EXPECT_FALSE(in.Pressed(PADBUTTON_ALL, true, false)) << "no pad bound yet";
  Frame();  // step 1: the remote is bound
  ASSERT_NE(in.GetPad(), nullptr);
  EXPECT_EQ(in.GetPlayerInputPort(), 0u);
  EXPECT_EQ(in.GetPadLayout(), IO::PL_WII);

  Frame();  // step 2: START goes down
  EXPECT_TRUE(in.Pressed(GAMEACTION_PAUSE, false, true)) << "the pause type answers in the game type";
  EXPECT_FALSE(in.On(GAMEACTION_PAUSE, false, true)) << "held queries of another type do not";
  EXPECT_TRUE(in.Pressed(GAMEACTION_JOIN_DROP, false, true));
  EXPECT_TRUE(in.Pressed(MISCACTION_START, false, true));
  EXPECT_TRUE(in.Pressed(PADBUTTON_START, false, false));
  EXPECT_FALSE(in.Pressed(PADBUTTON_A, false, false));
  // Pressed can be asked repeatedly within one frame, since asking does not use the press up.
  // Switching the type off silences it, and switching the type on again in the same frame brings
  // the same START press back.
  in.DisablePadType(PADTYPE_PAUSE, false);
  EXPECT_FALSE(in.Pressed(GAMEACTION_PAUSE, false, true));
  in.EnablePadType(PADTYPE_PAUSE);
  // Still step 2: only the pad type changes, so the different answers below come from the type and
  // not from the buttons.
  in.SetPadType(PADTYPE_MENU);
  EXPECT_TRUE(in.Pressed(GAMEACTION_PAUSE, false, true));
  EXPECT_FALSE(in.Pressed(GAMEACTION_JOIN_DROP, false, true)) << "a game action in the menu type";
  EXPECT_TRUE(in.Pressed(MISCACTION_START, false, true)) << "miscellaneous actions answer in every type";
  in.SetPadType(PADTYPE_GAME);

  Frame();  // step 3: held
  EXPECT_FALSE(in.Pressed(GAMEACTION_PAUSE, false, true));
  EXPECT_TRUE(in.On(GAMEACTION_START, false, true));
  EXPECT_TRUE(in.On(PADBUTTON_START, false, false));

  Frame();  // step 4: released
  EXPECT_TRUE(in.Released(GAMEACTION_START, false, true));
  EXPECT_TRUE(in.Released(PADBUTTON_START, false, false));
  EXPECT_FALSE(in.Released(GAMEACTION_PAUSE, false, true)) << "releases know no pause type";
  EXPECT_FALSE(in.On(GAMEACTION_START, false, true));

  Frame(2);  // step 6: A and B go down
  EXPECT_TRUE(in.Pressed(GAMEACTION_A, false, true));
  EXPECT_TRUE(in.On(GAMEACTION_KWOB_RIGHT_KICK, false, true)) << "B on the remote layout";
  EXPECT_TRUE(in.Pressed(GAMEACTION_KWOB_RIGHT_JAB, false, true)) << "A on the remote layout";
  in.SetPadType(PADTYPE_MENU);
  EXPECT_FALSE(in.Pressed(MENUACTION_ACTIVATE, false, true)) << "bound to no button on the remote layout";
  in.SetPadType(PADTYPE_GAME);
  // The mark is kept per raw button, so it blocks the action mapped to A and leaves the one mapped
  // to B alone, though both went down in the same step.
  in.SetButtonInUseByInteraction(PADBUTTON_A, true);
  EXPECT_TRUE(in.IsButtonInUseByInteraction(PADBUTTON_A));
  EXPECT_FALSE(in.Pressed(GAMEACTION_A, false, true)) << "an interaction holds A";
  EXPECT_TRUE(in.Pressed(GAMEACTION_B, false, true));
  EXPECT_TRUE(in.Pressed(PADBUTTON_A, false, false)) << "raw queries see every button";
  in.SetButtonInUseByInteraction(PADBUTTON_A, false);
  EXPECT_TRUE(in.On(PADBUTTON_A | PADBUTTON_B, false, false));
  EXPECT_FALSE(in.On(PADBUTTON_A | PADBUTTON_START, false, false)) << "a raw chord needs every bit";
  // Another layout: the controller layer here delivers the remote's only, so
  // the record is given another one; the default map then applies.
  Record(0).padLayout = IO::PL_XBOX;
  // No frame has run since the layout was replaced, so A is still newly down. The jab was A on the
  // remote layout and answered true above; here it is R1, which is not down, so the same query
  // turns false.
  EXPECT_FALSE(in.Pressed(GAMEACTION_KWOB_RIGHT_JAB, false, true)) << "R1 on the other layouts";
  in.SetPadType(PADTYPE_MENU);
  EXPECT_TRUE(in.Pressed(MENUACTION_ACTIVATE, false, true)) << "A on the other layouts";
  in.SetPadType(PADTYPE_GAME);
  // ClearPressed takes the button out of the held state as well, which is why On is the query
  // checked after it.
  in.ClearPressed(PADBUTTON_A);
  EXPECT_FALSE(in.On(GAMEACTION_A, false, true)) << "cleared for this frame";

  // The layout written into the record at step 6 is still in force here and lasts until it is put
  // back below, so the chord of these steps is SELECT+R2.
  Frame(4);  // step 10: SELECT alone
  EXPECT_FALSE(in.On(GAMEACTION_CAMERA_SHIFT, false, true)) << "SELECT+R2 on the other layouts";
  EXPECT_TRUE(in.On(GAMEACTION_CAMERA_SHIFT, true, true)) << "any bit of the chord";
  EXPECT_TRUE(in.Pressed(GAMEACTION_CAMERA_SHIFT, true, true));
  EXPECT_FALSE(in.Pressed(GAMEACTION_CAMERA_SHIFT, false, true));
  Frame(2);  // step 12: R2 joins the held SELECT
  // A chord counts as pressed when all of its bits are down and at least one is new. SELECT has
  // been down since step 10 and R2 arrives at step 12, so the full chord is pressed now although
  // SELECT alone is not new.
  EXPECT_TRUE(in.Pressed(GAMEACTION_CAMERA_SHIFT, false, true)) << "the chord completes with one new bit";
  EXPECT_TRUE(in.On(GAMEACTION_CAMERA_SHIFT, false, true));
  Record(0).padLayout = IO::PL_WII;
  EXPECT_FALSE(in.On(GAMEACTION_CAMERA_SHIFT, false, true)) << "L1 on the remote layout";
  Frame();  // step 13: held, nothing new
  EXPECT_FALSE(in.Pressed(GAMEACTION_SELECT, false, true));
  Frame();  // step 14: both released together
  EXPECT_TRUE(in.Released(PADBUTTON_SELECT | PADBUTTON_R2, false, false));
  EXPECT_TRUE(in.Released(GAMEACTION_SELECT, false, true));
}

// The mask needs two conditions at once: the pad type is the game type and the action is a game
// action. Dropping either one lets the press through.
TEST_F(HumanInput, TheInteractionMaskHoldsBackOnlyGameActionsPressedInTheGameType) {
  Play("connect 0 remote\nrest 0 2\npress 0 A 2\nrest 0 2\n");
  zPlayerInputHuman& in = Human(0);
  Frame(2);  // step 2: A goes down
  in.SetButtonInUseByInteraction(PADBUTTON_A, true);
  // All rows ask about the same A press in the same frame, with the button marked throughout, so a
  // difference between rows can come only from the pad type and the kind of action.
  struct Case {
    PadType type;
    u32 action;
    bool pressed;
  } cases[] = {{PADTYPE_GAME, GAMEACTION_A, false},   // the one masked
               {PADTYPE_GAME, MISCACTION_A, true},    // another type's action in the game type
               {PADTYPE_DEBUG, DEBUGACTION_A, true},  // the pad type's own action, not the game's
               {PADTYPE_DEBUG, MISCACTION_A, true}};
  for (const Case& c : cases) {
    in.SetPadType(c.type);
    EXPECT_EQ(in.Pressed(c.action, false, true), c.pressed) << "type " << c.type << " action " << c.action;
    EXPECT_EQ(in.Pressed(c.action, true, true), c.pressed) << "any bit, type " << c.type << " action " << c.action;
  }
  in.SetPadType(PADTYPE_GAME);
  EXPECT_TRUE(in.On(GAMEACTION_A, false, true)) << "held queries know no mask";
  Frame(2);  // step 4: A comes up
  EXPECT_TRUE(in.Released(GAMEACTION_A, false, true)) << "nor do releases";
  // Unmarked last, because the held and released queries above have to be asked while the button
  // is still marked.
  in.SetButtonInUseByInteraction(PADBUTTON_A, false);
}

// A step lasts about 16.68 ms. The first press spans 18 steps, about 300 ms, and is judged at its
// release. The second reaches the limit after 30 steps, about 500.5 ms, while the button is still
// down.
TEST_F(HumanInput, APressIsATapWhenReleasedWithinHalfASecondAndAHoldAfterIt) {
  Play(
      "connect 0 remote\n"
      "rest 0 2\n"        // steps 0-1
      "press 0 A 18\n"    // 2-19: released at step 20, 300 ms after the press
      "rest 0 10\n"       // 20-29
      "press 0 A 40\n"    // 30-69: 500 ms after the press at step 60, 600 ms at step 66
      "rest 0 5\n");      // 70-74
  Frame();
  std::vector<std::pair<int, TapHoldStatus>> answers;  // step, status of every true answer
  for (int step = 2; step <= 74; ++step) {
    Frame();
    // Seeded with a decided value on purpose: when TapHold returns false it must have overwritten
    // this with TapHold_Undetermined, or the comparison below fails.
    TapHoldStatus status = TapHold_Hold;
    bool decided = Human(0).TapHold(status, GAMEACTION_A);
    EXPECT_EQ(decided, status != TapHold_Undetermined) << "step " << step;
    if (decided) answers.emplace_back(step, status);
  }
  // A tap is answered once, in the frame of the release. A hold is answered in each frame from
  // step 60 until the last held step, 69, and the release at step 70 adds neither a tap nor
  // another hold.
  std::vector<std::pair<int, TapHoldStatus>> expected = {{20, TapHold_Tap}};
  for (int step = 60; step <= 69; ++step) expected.emplace_back(step, TapHold_Hold);
  EXPECT_EQ(answers, expected);
}

TEST_F(HumanInput, TheCameraShiftChordMovesTheNunchukStickToTheCameraStick) {
  Play("connect 0 nunchuk\nrest 0 10\n");
  Frame();
  zPlayerInputHuman& in = Human(0);
  EXPECT_FALSE(in.NunchukConnected()) << "seen from the frame after the pad is bound";
  Frame();
  ASSERT_TRUE(in.NunchukConnected());
  EXPECT_FALSE(in.WiiClassicControllerConnected());
  // The console's controller layer reads neither the Nunchuk's stick nor an
  // L1 button on the remote; the record is given both here.
  auto give = [&](bool shift) {
    // The offsets 0.6 and 0.8 give a length of exactly 1, and an angle of about 53 degrees from
    // the x axis. That lies nearer to up than to right, so StickOn has one clear answer,
    // INPUT_DIR_UP.
    IO::PadInput& r = Record(0);
    r.stick[0].off = {0.6f, 0.8f};
    r.stick[0].mag = 1.0f;
    r.stick[0].ang = std::atan2(0.8f, 0.6f);
    // Added with an OR so that buttons already in the record stay down.
    if (shift) r.flags |= PADBUTTON_L1;
  };
  give(false);
  // Without the shift the one physical stick serves as stick 0, and stick 1 is refused and reads
  // zero. Index 2 is accepted as well.
  EXPECT_TRUE(in.ValidateStick(0, PADTYPE_GAME));
  EXPECT_FALSE(in.ValidateStick(1, PADTYPE_GAME));
  EXPECT_TRUE(in.ValidateStick(2, PADTYPE_GAME));
  EXPECT_FLOAT_EQ(in.GetStickOffset(0, PADTYPE_GAME).x, 0.6f);
  EXPECT_EQ(in.GetStickOffset(1, PADTYPE_GAME).x, 0.0f);
  EXPECT_EQ(in.StickOn(0, PADTYPE_GAME), INPUT_DIR_UP);
  EXPECT_EQ(in.StickOn(1, PADTYPE_GAME), INPUT_DIR_NONE);

  Frame();
  // Written again after the frame, so the queries see these values whatever the frame itself
  // stored in the record.
  give(true);
  // With L1 held the two indices change places: stick 0 goes silent and stick 1 reports the same
  // 0.6 offset. Code that reads movement from stick 0 therefore sees none while the camera is
  // being turned.
  EXPECT_FALSE(in.ValidateStick(0, PADTYPE_GAME));
  EXPECT_TRUE(in.ValidateStick(1, PADTYPE_GAME));
  EXPECT_EQ(in.GetStickOffset(0, PADTYPE_GAME).x, 0.0f);
  EXPECT_FLOAT_EQ(in.GetStickOffset(1, PADTYPE_GAME).x, 0.6f) << "stick 1 answers with the one stick";
  EXPECT_FLOAT_EQ(in.GetStickMag(1, PADTYPE_GAME), 1.0f);
  EXPECT_EQ(in.StickOn(1, PADTYPE_GAME), INPUT_DIR_UP);
  EXPECT_FALSE(in.ValidateStick(3, PADTYPE_GAME));
  in.SetPadType(PADTYPE_DEBUG);
  EXPECT_FALSE(in.ValidateStick(2, PADTYPE_GAME)) << "in the debug type only debug queries have sticks";
  EXPECT_TRUE(in.ValidateStick(2, PADTYPE_DEBUG));
}

TEST_F(HumanInput, WithTheGameTypeOffTheCameraStickAnswersUnlessItWasSwitchedOffToo) {
  Play("connect 0 classic\nrest 0 2\nstick 0 right 0.8 0 2\nrest 0 4\n");
  zPlayerInputHuman& in = Human(0);
  in.EnableWiiClassicController();  // no pad yet: kept, and carried out when one is bound
  EXPECT_EQ(in.shouldEnableWiiClassicController, zPlayerInputHuman::Connect_Enable);
  Frame();
  EXPECT_EQ(in.shouldEnableWiiClassicController, zPlayerInputHuman::Connect_None);
  EXPECT_TRUE(in.IsWiiClassicControllerEnabled());
  EXPECT_TRUE(IO::PadNative::CanGameUseWiiClassicController(0));
  Frame(4);  // step 5: the right stick is over to the right
  EXPECT_TRUE(in.IsWiiClassicControllerConnected());
  EXPECT_TRUE(in.WiiClassicControllerConnected());
  // The raw 0.8 is stretched from the range 0.05 to 0.99 onto 0 to 1, which gives 0.75 / 0.94,
  // about 0.798.
  const float right = (0.8f - 0.05f) / (0.99f - 0.05f);
  EXPECT_NEAR(in.GetStickOffset(1, PADTYPE_GAME).x, right, 1e-5);
  EXPECT_EQ(in.GetStickOffset(0, PADTYPE_GAME).x, 0.0f) << "the Classic Controller's two sticks are apart";

  // The second argument of DisablePadType decides the camera stick. With false, stick 1 goes on
  // answering while stick 0 and the buttons fall silent; with true, stick 1 reads zero too.
  in.DisablePadType(PADTYPE_GAME, false);
  EXPECT_TRUE(in.IsPadTypeDisabled(PADTYPE_GAME));
  EXPECT_NEAR(in.GetStickOffset(1, PADTYPE_GAME).x, right, 1e-5) << "the camera stick still answers";
  EXPECT_FALSE(in.ValidateStick(0, PADTYPE_GAME));
  EXPECT_FALSE(in.Pressed(GAMEACTION_A, true, true));

  // Enabled first, so the second call starts from a type that is on and its argument alone
  // explains the different answer.
  in.EnablePadType(PADTYPE_GAME);
  in.DisablePadType(PADTYPE_GAME, true);
  EXPECT_EQ(in.GetStickOffset(1, PADTYPE_GAME).x, 0.0f) << "switched off with the game type";
  in.EnablePadType(PADTYPE_GAME);
  EXPECT_NEAR(in.GetStickOffset(1, PADTYPE_GAME).x, right, 1e-5);

  // With a pad bound the request takes effect at once; no frame runs before the checks, unlike the
  // enable request above, which had to wait for a pad.
  in.DisableWiiClassicController();
  EXPECT_FALSE(in.IsWiiClassicControllerEnabled());
  EXPECT_FALSE(IO::PadNative::CanGameUseWiiClassicController(0));
}

TEST_F(HumanInput, AccessoryRequestsMadeWithoutAPadWaitForOne) {
  Play("connect 0 nunchuk motionplus\nrest 0 3\nrotate 0 yaw 90 12\nrest 0 5\n");
  zPlayerInputHuman& in = Human(0);
  // The argument has to survive the wait along with the request: it decides the mode asked for at
  // step 1, which is the Nunchuk one.
  in.EnableWiiMotionPlus(true);
  in.DisableGamecubeController();
  // Without a pad the queries fall back to fixed answers: -1 for the calibration, so that it
  // differs from the values of zero and up seen once MotionPlus runs, and 0 for the speed.
  EXPECT_EQ(in.GetWMPCalibration(), -1.0f);
  EXPECT_EQ(in.GetWMPYawSpeed(-1), 0.0f);
  EXPECT_EQ(IO::PadNative::wiiMotionPlusStatus[0], 0);
  Frame();  // step 1: bound, and the requests carried out
  EXPECT_EQ(IO::PadNative::wiiMotionPlusStatus[0], 1);
  EXPECT_EQ(IO::PadNative::wiiMotionPlusDesiredMode[0], KPAD_MPLS_MODE_MPLS_NUNCHUK) << "with the kept argument";
  EXPECT_EQ(in.shouldEnableWiiMotionPlus, zPlayerInputHuman::Connect_None);
  EXPECT_EQ(in.shouldEnableGamecubeController, zPlayerInputHuman::Connect_None);
  EXPECT_FALSE(in.IsGamecubeControllerEnabled());
  Frame();  // step 2: MotionPlus has started
  EXPECT_TRUE(in.IsWiiMotionPlusConnected());
  EXPECT_GE(in.GetWMPCalibration(), 0.0f);

  // The turn starts after three steps of rest and spreads 90 degrees over 12 steps, so step 9
  // falls in the middle of it, where the yaw speed is not zero.
  Frame(7);  // step 9: turning about the yaw axis
  const IO::PadTilt& t = Record(0).tilt[IO::PAD_TILT_MAIN];
  ASSERT_GT(t.wmp_yawVel, 0.0f);
  EXPECT_EQ(in.GetWMPYawSpeed(-1), -t.wmp_yawVel) << "the game turns yaw the other way";
  // An index of -1 asks for the current speed. An index past the end of the buffer is held to the
  // last entry, and the sign is turned for buffered speeds too.
  EXPECT_EQ(in.GetWMPYawSpeed(100), -t.wmp_yawVelBuffer[t.gForceBufferLength - 1]);
  EXPECT_EQ(in.GetWMPLocalSwing2D().x, in.GetWMPYawSpeed(-1));
  // Yaw is negated for angles just as for speeds, while roll is passed on with its sign unchanged.
  EXPECT_EQ(in.GetWMPYawAngle(), -t.wmp_yawAngle);
  EXPECT_EQ(in.GetWMPRollAngle(), t.wmp_rollAngle);
  Frame(6);  // step 15: a quarter turn, facing left
  const xMat3x3 m = in.GetWMPOrientation();
  EXPECT_NEAR(m.left.x, 1.0f, 1e-5) << "the first row is the remote's pointing direction";
  in.ForceWMPCalibration();
  EXPECT_EQ(Platform::Pad::CountCalls(Platform::Pad::Call::StartMplsCalibration, 0), 2);

  in.EnableWiiNunchuk();
  EXPECT_TRUE(TRC::trcModule->trcPadManager.CheckAccessoryActivity(0, TRC::TRCPadManager::AccessoryType_Nunchuk));
  globals.playerPort[0] = 0;
  EXPECT_TRUE(in.IsControllerConnected());
  EXPECT_FALSE(Human(1).IsControllerConnected()) << "nothing on its port";
}

TEST_F(HumanInput, ThePointerKeepsItsLastPositionForFiveSecondsAfterItIsLost) {
  Play(
      "connect 0 remote\n"
      "rest 0 2\n"
      "point 0 0.5 0.25 2\n"  // steps 2-3: on screen, at (0.5, 0.25) by step 3
      "point 0 1.5 0.25 1\n"  // step 4: off the screen
      "rest 0 310\n");
  Frame(3);  // step 3
  zPlayerInputHuman& in = Human(0);
  // Seeded with the error status so that IR_VALID can come only from the query.
  IRStatus status = IR_ERROR;
  xVec2 p = in.GetIR(status, PADTYPE_GAME);
  EXPECT_EQ(status, IR_VALID);
  EXPECT_FLOAT_EQ(p.x, 0.5f);
  EXPECT_FLOAT_EQ(p.y, -0.25f) << "up is positive";

  int lastWarning = -1, firstError = -1;
  // The script has 2 + 2 + 1 + 310 steps, numbered from 0, so 314 is its last one. The loop stops
  // at the first error.
  for (int step = 4; step <= 314 && firstError < 0; ++step) {
    Frame();
    p = in.GetIR(status, PADTYPE_GAME);
    if (status == IR_WARNING) {
      lastWarning = step;
      EXPECT_FLOAT_EQ(p.x, 0.5f) << step;
      EXPECT_FLOAT_EQ(p.y, -0.25f) << step;
    } else if (status == IR_ERROR) {
      firstError = step;
      // After the five seconds the remembered position is given up as well, so a caller that
      // ignores the status gets 0 and not the old point.
      EXPECT_EQ(p.x, 0.0f);
    }
  }
  // 299 steps after the last valid reading are 4.99 s, 300 are 5.005 s.
  EXPECT_EQ(lastWarning, 3 + 299);
  EXPECT_EQ(firstError, 3 + 300);
  in.SetPadType(PADTYPE_DEBUG);
  in.GetIR(status, PADTYPE_GAME);
  EXPECT_EQ(status, IR_ERROR) << "only debug queries in the debug type";
}

TEST_F(HumanInput, ThePointerOnTheScreenIsScaledToTheOwnersUIViewport) {
  Play("connect 0 remote\nrest 0 2\npoint 0 0.5 0.25 2\nrest 0 2\n");
  Frame(4);
  Graphics::Viewport* ui = zViewportGetUIViewport(0);
  // Kept so that the viewport can get its own projection back; it is not owned by this test.
  const float w = ui->width, h = ui->height;
  ui->SetProjection(640.0f, 456.0f);
  IRStatus status = IR_ERROR;
  xVec2 p = Human(0).GetIRToScreen(status, PADTYPE_GAME);
  ui->SetProjection(w, h);
  EXPECT_EQ(status, IR_VALID);
  // A pointer range of -1 to 1 is mapped onto the projection through its half sizes: 0.5 * 320 +
  // 320 = 480 across and 0.25 * 228 + 228 = 285 down. Here y keeps its downward sense, unlike in
  // GetIR, which negates it.
  EXPECT_FLOAT_EQ(p.x, 0.5f * 320.0f + 320.0f);
  EXPECT_FLOAT_EQ(p.y, 0.25f * 228.0f + 228.0f);
}

TEST_F(HumanInput, ARepeatedRumbleIntensityReachesTheMotorOnce) {
  Play("connect 0 remote\nrest 0 5\n");
  Frame();
  zPlayerInputHuman& in = Human(0);
  // Cleared after the pad is bound, so calls made while binding it are not counted with those of
  // the rumble requests.
  Platform::Pad::ClearCallLog();
  auto motor = [] {
    std::vector<s32> values;
    for (const Platform::Pad::CallRecord& c : Platform::Pad::CallLog())
      if (c.call == Platform::Pad::Call::ControlMotor && c.chan == 0) values.push_back(c.value);
    return values;
  };
  in.StartRumble(0.5f);
  in.StartRumble(0.5f);
  in.StartRumble(0.5f * (1.0f + 5e-6f));  // within a relative 1e-5
  EXPECT_EQ(motor(), (std::vector<s32>{WPAD_MOTOR_RUMBLE}));
  EXPECT_TRUE(Platform::Pad::MotorOn(0));
  // A changed intensity is sent again even though the motor value is the same, hence two
  // WPAD_MOTOR_RUMBLE entries in a row. The second StopRumble repeats the first and adds nothing.
  in.StartRumble(0.8f);
  in.StopRumble();
  in.StopRumble();
  EXPECT_EQ(motor(), (std::vector<s32>{WPAD_MOTOR_RUMBLE, WPAD_MOTOR_RUMBLE, WPAD_MOTOR_STOP}));
  in.DisablePad();
  in.StartRumble(1.0f);
  EXPECT_EQ(motor().size(), 3u) << "a disabled input sends nothing";
  in.EnablePad();
  // The request refused while disabled must not be remembered as the current intensity. If it
  // were, this equal one would be taken for a repeat and the motor would stay still.
  in.StartRumble(1.0f);
  EXPECT_EQ(motor().size(), 4u);
}

TEST_F(HumanInput, TheShakeCountCountsPushesAlongTheRemoteAndClearsHalfASecondAfterTheLast) {
  // Each swing's reading along the remote's z axis has one lobe above
  // 1.2 g: a forward swing as it stops, a backward one as it starts.
  std::string script = "connect 0 remote\nrest 0 4\n";
  // Each round takes 12 + 10 + 12 + 10 = 44 steps and holds two swings, so two rounds give four
  // pushes.
  for (int i = 0; i < 2; ++i) script += "swing 0 forward 2.0 12\nrest 0 10\nswing 0 back 2.0 12\nrest 0 10\n";
  script += "rest 0 60\n";
  Play(script);
  std::vector<int> counts;  // every change of the answer
  int frames = 0;
  for (; frames < 4 + 2 * 44 + 58; ++frames) {
    Frame();
    int n = Human(0).GetShakeCount(Vuva::ePad_Primary);
    // Keeping only the changes makes the list show the path of the count: it climbs one at a time,
    // no rest between the swings is long enough to clear it, and it drops from 4 straight to 0.
    if (counts.empty() || counts.back() != n) counts.push_back(n);
  }
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(Human(0).GetShakeCount(Vuva::ePad_Secondary), 0) << "no Nunchuk moved";
}

TEST_F(HumanInput, AShakeCountsWhenTheAccelerationFallsBackNotWhenItRises) {
  Play("connect 0 remote\nrest 0 120\n");
  zPlayerInputHuman& in = Human(0);
  Frame();
  // The remote's z acceleration frame by frame (the recording rests; each
  // frame's reading is replaced) and the count after it. Frames last a
  // little more than 1/60 s: 30 of them pass half a second.
  struct Reading {
    // Traced with a threshold of 1.2: 1.5 rises above it, 1.6 stays above, 1.0 falls back and
    // makes 1. Then 1.3 rises and 1.2 already counts as fallen, making 2. Then 1.21 rises, 1.4
    // stays above and 0.9 makes 3.
    float z;
    int count;
  } readings[] = {
      {1.0f, 0}, {1.5f, 0},  // the first rise starts a shake at 0
      {1.6f, 0}, {1.0f, 1},  // the fall counts
      {1.3f, 1}, {1.2f, 2},  // 1.2 is no longer above
      {1.21f, 2}, {1.4f, 2}, {0.9f, 3},  // the last rise, then the fall two frames later
  };
  for (const Reading& r : readings) {
    Frame();
    // The reading is replaced after the frame and the expected count already includes it, so the
    // count is worked out inside GetShakeCount when it is asked. This is why the query is made in
    // each frame.
    Record(0).tilt[0].gForce.z = r.z;
    EXPECT_EQ(in.GetShakeCount(Vuva::ePad_Primary), r.count) << "z " << r.z;
  }
  // Half a second from the last rise without another ends the shake: 30
  // frames after it, the 28th after the fall.
  int frames = 0;
  // The cap ends the loop if the count never clears; the comparison with 28 then fails instead of
  // the test running on.
  while (frames < 40) {
    Frame();
    ++frames;
    Record(0).tilt[0].gForce.z = 1.0f;
    if (in.GetShakeCount(Vuva::ePad_Primary) == 0) break;
  }
  EXPECT_EQ(frames, 28);
}

TEST_F(HumanInput, SwingDirectionsAnswerWhileTheSwingIsFreshAndSwingOnOnceItIsSettled) {
  Play("connect 0 nunchuk\nrest 0 30\n");
  zPlayerInputHuman& in = Human(0);
  Frame();
  // Index 1 of the tilt records is the Nunchuk's, matching Vuva::ePad_Secondary, and index 0 the
  // remote's. No further frame runs in this test, so values written here stay until the next
  // write.
  IO::PadTilt& t = Record(0).tilt[1];
  const Vuva::ePad nunchuk = Vuva::ePad_Secondary;
  auto swing = [&](float x, float y, int stability) {
    t.swing2D = Math::Vector2(x, y);
    t.swing2Stability = stability;
  };
  // Directions: y up, x right, beyond the threshold (not at it), only for
  // stabilities 20 to 24.
  struct Dirs {
    // The axes are judged separately, so one swing can answer two directions: (0.7, -0.4) is both
    // right and down with a threshold of 0.3.
    float x, y;
    int stability;
    bool up, down, left, right;
  } dirs[] = {
      {0.7f, -0.4f, 20, false, true, false, true},  {-0.5f, 0.6f, 24, true, false, true, false},
      {0.3f, 0.3f, 22, false, false, false, false},  // at the threshold
      {0.7f, -0.4f, 19, false, false, false, false}, {0.7f, -0.4f, 25, false, false, false, false},
  };
  for (const Dirs& d : dirs) {
    swing(d.x, d.y, d.stability);
    SCOPED_TRACE(testing::Message() << "(" << d.x << ", " << d.y << ") stability " << d.stability);
    EXPECT_EQ(in.GetSwing(nunchuk, Vuva::ePadSwing_Up, 0.3f), d.up);
    EXPECT_EQ(in.GetSwing(nunchuk, Vuva::ePadSwing_Down, 0.3f), d.down);
    EXPECT_EQ(in.GetSwing(nunchuk, Vuva::ePadSwing_Left, 0.3f), d.left);
    EXPECT_EQ(in.GetSwing(nunchuk, Vuva::ePadSwing_Right, 0.3f), d.right);
  }
  // Any direction: the sensor's z acceleration crosses the threshold now,
  // whatever the swing's stability.
  swing(0.7f, -0.4f, 0);
  struct Push {
    // A crossing needs the last reading at or below 1.2 and the new one above it. So 1.2 to 1.3
    // counts, 1.0 to 1.2 does not get past the threshold, and 1.3 to 1.5 was above it already.
    float last, now;
    bool any;
  } pushes[] = {{1.0f, 1.5f, true}, {1.2f, 1.3f, true}, {1.3f, 1.5f, false}, {1.0f, 1.2f, false}, {1.5f, 1.0f, false}};
  for (const Push& p : pushes) {
    t.gForceLast.z = p.last;
    t.gForce.z = p.now;
    EXPECT_EQ(in.GetSwing(nunchuk, Vuva::ePadSwing_Any, 1.2f), p.any) << p.last << " -> " << p.now;
  }
  // SwingOn: from stability 20 on, with no upper limit, for a swing of
  // length 0.5 or more.
  struct On {
    // Just one direction is given, that of the larger component. The length limit is inclusive:
    // (0.5, 0) is exactly 0.5 and answers, while (0.4, 0.29) is about 0.494 and does not.
    float x, y;
    int stability;
    InputDirection dir;
  } ons[] = {{0.1f, 0.9f, 20, INPUT_DIR_UP},    {0.1f, -0.9f, 25, INPUT_DIR_DOWN}, {-0.9f, 0.1f, 200, INPUT_DIR_LEFT},
             {0.5f, 0.0f, 30, INPUT_DIR_RIGHT}, {0.4f, 0.29f, 30, INPUT_DIR_NONE}, {0.9f, 0.1f, 19, INPUT_DIR_NONE}};
  for (const On& o : ons) {
    swing(o.x, o.y, o.stability);
    EXPECT_EQ(in.SwingOn(nunchuk, PADTYPE_GAME), o.dir) << "(" << o.x << ", " << o.y << ") stability " << o.stability;
  }
  // In the debug pad type the Nunchuk's swing is not a direction; the
  // remote's still is.
  swing(0.9f, 0.1f, 30);
  Record(0).tilt[0].swing2D = Math::Vector2(0.1f, 0.9f);
  Record(0).tilt[0].swing2Stability = 30;
  in.SetPadType(PADTYPE_DEBUG);
  EXPECT_EQ(in.SwingOn(nunchuk, PADTYPE_DEBUG), INPUT_DIR_NONE);
  EXPECT_EQ(in.SwingOn(Vuva::ePad_Primary, PADTYPE_DEBUG), INPUT_DIR_UP);
  // The Nunchuk's swing was not touched in between, so getting INPUT_DIR_RIGHT back shows that the
  // pad type alone had silenced it.
  in.SetPadType(PADTYPE_GAME);
  EXPECT_EQ(in.SwingOn(nunchuk, PADTYPE_GAME), INPUT_DIR_RIGHT);
}

TEST_F(HumanInput, ShakeSpeedIsHalfTheReversalsPerSecondAlongItsAxis) {
  // Eight swings, left and right by turns, 0.2 s each: 2.5 shakes a second.
  std::string script = "connect 0 remote\nrest 0 4\n";
  for (int i = 0; i < 4; ++i) script += "swing 0 left 2.0 12\nswing 0 right 2.0 12\n";
  script += "rest 0 60\n";
  Play(script);
  zPlayerInputHuman& in = Human(0);
  float first = -1, last = 0;
  int lastNonZero = 0;
  // The swings fill steps 4 to 99 and the rest follows, so the loop sees the speed build up, hold
  // and run out.
  for (int frame = 1; frame < 4 + 96 + 60; ++frame) {
    Frame();
    float speed = in.GetShakeSpeed(Vuva::ePad_Primary, Vuva::ePadShake_LeftRight);
    EXPECT_EQ(in.GetShakeSpeed(Vuva::ePad_Primary, Vuva::ePadShake_UpDown), 0.0f) << "nothing up or down";
    if (speed > 0.0f) {
      if (first < 0) first = static_cast<float>(frame);
      last = speed;
      lastNonZero = frame;
    }
  }
  EXPECT_GT(first, 4.0f) << "one reversal is no shake yet";
  // The ideal is 2.5: a swing of 12 steps lasts 0.2 s, giving five reversals a second and half as
  // many shakes. The bounds leave room for a window that does not hold a whole number of swings.
  EXPECT_GT(last, 2.0f);
  EXPECT_LT(last, 3.5f);
  EXPECT_GT(lastNonZero, 100);
  // Half a second is about 30 frames; the other 10 are slack for where in the last swing the
  // reversal is noticed.
  EXPECT_LT(lastNonZero, 100 + 40) << "half a second after the last reversal the shake is over";
}

TEST_F(HumanInput, MotionQueriesAnswerNothingWithTheGameTypeOff) {
  Play("connect 0 nunchuk\nrest 0 2\nswing 0 right 3.0 18 both\nrest 0 4\n");
  // The swing runs from step 2 for 18 steps, so step 12 falls inside it and there is motion to
  // report.
  Frame(12);
  zPlayerInputHuman& in = Human(0);
  int stability = 1000;
  xVec3 v = in.GetSwing3D(Vuva::ePad_Secondary, stability);
  EXPECT_NE(stability, 1000);
  EXPECT_GT(std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z), 0.5f);
  EXPECT_GT(in.GetAccRecordCount(Vuva::ePad_Primary), 0);
  EXPECT_GT(in.GetTiltAxisAccelBufferLength(PADTYPE_GAME), 0);

  // No frame runs after this, so the record still holds the motion seen above and the empty
  // answers come from the type being off.
  in.DisablePadType(PADTYPE_GAME, true);
  stability = 1000;
  v = in.GetSwing3D(Vuva::ePad_Secondary, stability);
  EXPECT_EQ(stability, 1000) << "the caller's sentinel stays";
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(in.GetAccRecordCount(Vuva::ePad_Primary), 0);
  EXPECT_FALSE(in.GetTiltIsMoving(Vuva::ePad_Primary));
  EXPECT_EQ(in.GetTiltAxisAccelBufferLength(PADTYPE_GAME), 0);
  EXPECT_GT(in.GetTiltAxisAccelBufferLength(PADTYPE_MENU), 0) << "its own type decides";
  xVec2 angles = in.GetTiltAngles(Vuva::ePad_Primary, PADTYPE_GAME);
  EXPECT_EQ(angles.x, Record(0).tilt[0].pitchAngle) << "the angles ask only whether the input is on";
}

}  // namespace
