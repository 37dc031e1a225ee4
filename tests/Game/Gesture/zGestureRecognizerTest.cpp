// Gesture pieces and the recogniser over game frames: the edge one frame
// after the motion, candidates, the best score and ties, timers restarted
// by any match, the controller-slot table, AI players, activation
// conditions and capacities, groups, resets and the records' fix-up.
#include "tests/Support/GestureTestSupport.h"

#include "Engine/IO/Pad/PadNative.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace GameTest;
using Vuva::ePad_Primary;
using Vuva::ePad_Secondary;

// Runs scripted remote input through whole game frames and checks which gesture piece the
// recogniser picks, when its edge shows, and what the registration and active lists hold. A
// typical test builds pieces from quick gestures, activates a group listing them, polls the ones
// it wants considered, lets one frame pass so that the poll takes effect, and then plays a swing.
// The match is read from the recogniser, while the correct, changed, polled and candidate flags
// and the timers are read from the pieces. The order of calls matters: a piece that is not in the
// active group, or not polled a frame earlier, cannot match.
class GestureRecognizerTest : public GestureWorld {
 protected:
  // A piece of one swing quick gesture along dir on the main remote.
  zGesturePiece* SwingPiece(u64 uid, xVec3 dir, float tolerance,
                            Vuva::eSwingType type = Vuva::eSwingType_NORMAL) {
    // The quick gesture takes the uid right after the piece's, so callers must leave uid + 1 free:
    // piece 0x200 also uses 0x201.
    QuickGesture(uid + 1, Swing(dir, tolerance, type));
    return Piece(uid, {{uid + 1}});
  }
  // The main remote's swing along swing: judged in the frame it crosses 20.
  void SwingRemote(xVec3 swing) {
    // A crossing needs an earlier value below 20, so stability 0 is shown for one frame first. The
    // 20 set afterwards is only seen in the caller's next Frame, which is where the swing is
    // judged.
    input.SetSwing(ePad_Primary, swing, 0);
    Frame();
    input.SetStability(ePad_Primary, 20);
  }
};

TEST_F(GestureRecognizerTest, TheEdgeComesInTheSceneUpdateAfterTheMotionAndLastsOneFrame) {
  zGesturePiece* piece = SwingPiece(0x200, {1, 0, 0}, 30);
  Activate(Group(0x300, {0x200}));
  // Poll keeps asking for the piece in each later frame until the polled list is cleared, which
  // keeps it a candidate through the whole swing.
  Poll(piece);
  Frame();  // polled: a candidate from the next update
  SwingRemote({1, 0, 0});
  Frame();  // frame n: the scene update sees nothing, the begin-update matches
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0x200u);
  Frame();  // frame n + 1: the edge, then the match is cleared before recognising again
  EXPECT_EQ(edges, std::vector<u64>{0x200});
  // An edge needs both flags: correct says the gesture is on, changed says it was not on the frame
  // before.
  EXPECT_TRUE(piece->gestureCorrect[0] && piece->gestureChanged[0]);
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0u);
  Frame();
  EXPECT_TRUE(edges.empty());
  // Correct drops after its single frame while changed stays set, so changed by itself must not be
  // read as a press; GesturePressed is false here.
  EXPECT_FALSE(piece->gestureCorrect[0]);
  EXPECT_TRUE(piece->gestureChanged[0]) << "the falling edge";
  EXPECT_FALSE(piece->GesturePressed(0));
}

TEST_F(GestureRecognizerTest, APieceNobodyPolledIsNoCandidate) {
  zGesturePiece* polledPiece = SwingPiece(0x200, {1, 0, 0}, 90);
  // The swing below lies exactly on this direction and would score 1, while the polled piece along
  // x scores 0.5 * (1 + 0.8) = 0.9. Only the missing poll keeps this one from winning.
  zGesturePiece* ignored = SwingPiece(0x400, {0.8f, 0.6f, 0}, 10);  // would score higher
  Activate(Group(0x300, {0x200, 0x400}));
  Poll(polledPiece);
  Frame();
  SwingRemote({0.8f, 0.6f, 0});
  Frame();
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0x200u) << "the lower-scoring candidate is taken";
  EXPECT_FALSE(ignored->isCandidate[0]);
  // Polled once, a piece is a candidate for one update only.
  polled.clear();
  // Asking a piece directly counts as a poll, just as Poll does, but happens once. The first Frame
  // turns it into candidacy and the second, with no new poll, takes it away.
  ignored->GestureCorrect(0);
  Frame();
  EXPECT_TRUE(ignored->isCandidate[0]);
  Frame();
  EXPECT_FALSE(ignored->isCandidate[0]);
  EXPECT_FALSE(polledPiece->isCandidate[0]);
}

TEST_F(GestureRecognizerTest, TheHighestScoreWinsAndTheEarlierRegistrationOnATie) {
  // Scores 0.5 (1 + d) for a swing along x: d 0.8 scores 0.9, d 0.4 scores 0.7.
  const xVec3 d08{0.8f, 0.6f, 0}, d04{0.4f, 0.9165151f, 0}, d06{0.6f, 0.8f, 0}, d06b{0.6f, -0.8f, 0};
  struct Case {
    const char* what;
    xVec3 dirA, dirB;  // piece A registers first
    bool omniA;
    char winner;
  };
  // In the last row the omnidirectional piece A scores 0 whatever the swing, so B wins with 0.7
  // although A registers first and its direction lies closer to the swing.
  const Case cases[] = {
      {"0.9 beats 0.7", d08, d04, false, 'A'},
      {"0.9 beats 0.7, registered second", d04, d08, false, 'B'},
      {"0.8 against 0.8: the earlier registration", d06, d06b, false, 'A'},
      {"a directed swing beats an omnidirectional one", d08, d04, true, 'B'},
  };
  u64 base = 0x10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own uid range because the pieces of earlier cases are not removed from
    // the world between rounds.
    base += 0x10000;
    // The previous case's pieces are dropped from the polled list, so only this round's two are
    // asked for.
    polled.clear();
    // Tolerance 90 admits both pieces in each row (d 0.4 is about 66 degrees off), so the score
    // decides and not the tolerance test.
    zGesturePiece* a = SwingPiece(base + 0xA00, c.dirA, 90,
                                  c.omniA ? Vuva::eSwingType_OMNIDIRECTIONAL : Vuva::eSwingType_NORMAL);
    zGesturePiece* b = SwingPiece(base + 0xB00, c.dirB, 90);
    Activate(Group(base + 0x300, {base + 0xA00, base + 0xB00}));
    Poll(a);
    Poll(b);
    Frame();
    SwingRemote({1, 0, 0});
    Frame();
    EXPECT_EQ(recognizer()->MatchedGesture(0), base + (c.winner == 'A' ? 0xA00 : 0xB00));
  }
}

TEST_F(GestureRecognizerTest, ADoubleSwingOutranksASingleSwingOfTheSameFrame) {
  zGesturePiece* single = SwingPiece(0x200, {1, 0, 0}, 10);
  // Both hands swing along x against a wanted y, 90 degrees off and just within tolerance. Each
  // hand then adds 0.5 * (1 + 0) on top of the fixed 1 of a double swing, giving 2 against the
  // single swing's perfect 1.
  QuickGesture(0x401, DoubleSwing({0, 1, 0}, {0, 1, 0}, 90));
  zGesturePiece* both = Piece(0x400, {{0x401}});
  Activate(Group(0x300, {0x200, 0x400}));
  Poll(single);
  Poll(both);
  Frame();
  // Both sensors start below the crossing and pass it in the same frame, so the single and the
  // double swing match together and compete.
  input.SetSwing(ePad_Primary, {1, 0, 0}, 0);
  input.SetSwing(ePad_Secondary, {1, 0, 0}, 0);
  Frame();
  input.SetStability(ePad_Primary, 20);
  input.SetStability(ePad_Secondary, 20);
  Frame();
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0x400u) << "1 + 0.5 + 0.5 against 1";
}

TEST_F(GestureRecognizerTest, AnyMatchRestartsTheTimersOfEveryRegistration) {
  // A ten second hold cannot complete in this test, so the orientation piece gathers hold time but
  // never causes the match itself.
  QuickGesture(0x201, Orientation(60, 120, 10.0f));
  zGesturePiece* holding = Piece(0x200, {{0x201}});
  QuickGesture(0x401, Timer(0.05f));
  zGesturePiece* timed = Piece(0x400, {{0x401}});
  Activate(Group(0x300, {0x200, 0x400}));
  input.SetAngle(ePad_Primary, 90);
  Poll(holding);
  Frame(30);  // no candidate timer yet: the timer piece is not asked for
  // This is a reference into the live instance data, so the checks after the second run of frames
  // see the current timer and not a copy.
  const auto& hold = holding->quickGestures[0].instanceData[0].orientation;
  ASSERT_TRUE(hold.isWithinGoal);
  EXPECT_GT(hold.holdTimer, 0.2f);
  EXPECT_TRUE(holding->QuickGestureOrientationWithinGoal(0));
  // Registered quick gestures advance whether or not their piece is polled; polling only decides
  // which of them may be taken as the match.
  EXPECT_GT(timed->quickGestures[0].instanceData[0].timer.timer, 0.05f) << "updated though not a candidate";
  Poll(timed);
  // The first frame makes the timer piece a candidate and the second matches it, its delay having
  // run out long before.
  Frame(2);
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0x400u);
  EXPECT_EQ(hold.holdTimer, 0.0f) << "another piece's match restarted the hold";
  EXPECT_EQ(timed->quickGestures[0].instanceData[0].timer.timer, 0.0f);
  EXPECT_TRUE(timed->IsQuickGestureTimer());
  EXPECT_FALSE(holding->IsQuickGestureTimer());
}

TEST_F(GestureRecognizerTest, ControllerSlotsByConfiguration) {
  ScriptedInput second;
  // Makes the second scripted input available as another player's remote, next to the fixture's
  // own.
  services.second = &second;
  zPlayerInput* main = &input;
  using I = zGestureRecognizer::SlotInputs;
  struct Case {
    int slot;
    I single, two;
  };
  // With one controller, slots 0 and 1 pair the main remote with its Nunchuk in either order; with
  // two, they pair the primary pads of both remotes. Slots 2 and 3 name one Nunchuk each and do
  // not depend on the configuration. Slots outside 0 to 3 give no input.
  const Case cases[] = {
      {0, {main, ePad_Primary, main, ePad_Secondary}, {main, ePad_Primary, &second, ePad_Primary}},
      {1, {main, ePad_Secondary, main, ePad_Primary}, {&second, ePad_Primary, main, ePad_Primary}},
      {2, {main, ePad_Secondary, nullptr, ePad_Primary}, {main, ePad_Secondary, nullptr, ePad_Primary}},
      {3, {&second, ePad_Secondary, nullptr, ePad_Primary}, {&second, ePad_Secondary, nullptr, ePad_Primary}},
      {4, {nullptr, ePad_Primary, nullptr, ePad_Primary}, {nullptr, ePad_Primary, nullptr, ePad_Primary}},
      {-1, {nullptr, ePad_Primary, nullptr, ePad_Primary}, {nullptr, ePad_Primary, nullptr, ePad_Primary}},
  };
  // Without a second input its pad has no meaning, so pad2 is compared only when input2 is set.
  auto same = [](const I& a, const I& b) {
    return a.input1 == b.input1 && a.pad1 == b.pad1 && a.input2 == b.input2 && (!a.input2 || a.pad2 == b.pad2);
  };
  EXPECT_FALSE(recognizer()->IsTwoControllersConfiguration()) << "no option counter: one controller";
  for (const Case& c : cases) EXPECT_TRUE(same(recognizer()->InputsForSlot(c.slot, main, &second), c.single)) << c.slot;
  OptionCounter("Wii_UseTwoControllersCounterRef", 0x900, 1);
  // SceneInit runs again after the counter is made; the two-controller answer is expected from
  // then on.
  recognizer()->SceneInit();
  EXPECT_TRUE(recognizer()->IsTwoControllersConfiguration());
  for (const Case& c : cases) EXPECT_TRUE(same(recognizer()->InputsForSlot(c.slot, main, &second), c.two)) << c.slot;

  // In use: slot 1 reads the second remote's own sensor.
  QuickGesture(0x201, Swing({1, 0, 0}, 10));
  zGesturePiece* piece = Piece(0x200, {{0x201, 1}});
  Activate(Group(0x300, {0x200}));
  Poll(piece);
  Frame();
  // The main remote's Nunchuk makes the right swing as a decoy while the second remote goes the
  // opposite way. A slot 1 still read from the Nunchuk would match here.
  input.SetSwing(ePad_Secondary, {1, 0, 0}, 0);
  second.SetSwing(ePad_Primary, {-1, 0, 0}, 0);
  Frame();
  input.SetStability(ePad_Secondary, 20);
  second.SetStability(ePad_Primary, 20);
  Frame();
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0u) << "the second remote swung the wrong way";
  // Going back to stability 0 arms a new swing; without that frame the later 20 would follow a 20
  // and not count as a crossing.
  second.SetSwing(ePad_Primary, {1, 0, 0}, 0);
  Frame();
  second.SetStability(ePad_Primary, 20);
  Frame();
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0x200u);
}

TEST_F(GestureRecognizerTest, APlayerDrivenByTheAIIsNeverRecognised) {
  // A delay of 0 matches as soon as it is evaluated, so five frames without a match show that
  // nothing was evaluated.
  QuickGesture(0x201, Timer(0.0f));
  zGesturePiece* piece = Piece(0x200, {{0x201}});
  Activate(Group(0x300, {0x200}));
  Poll(piece);
  services.body.ai = true;
  Frame(5);
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0u);
  EXPECT_EQ(piece->quickGestures[0].instanceData[0].timer.timer, 0.0f) << "not even advanced";
  services.body.ai = false;
  // One frame for candidacy and one for the match; the piece had neither while the AI was in
  // control.
  Frame(2);
  EXPECT_EQ(recognizer()->MatchedGesture(0), 0x200u);
}

TEST_F(GestureRecognizerTest, EntriesCountUnderTheirConditions) {
  QuickGesture(0x901, Timer(0));
  struct Case {
    const char* what;
    bool twoControllers;
    std::vector<int> registeredEntries;  // of entries with conditions 0 to 4
  };
  // Read from the results here and in the board test: 0 always counts, 1 needs a balance board, 2
  // needs its absence, 3 needs one controller and 4 needs two. So two controllers without a board
  // keep entries 0, 2 and 4.
  const Case cases[] = {
      {"one controller, no board", false, {0, 2, 3}},
      {"two controllers, no board", true, {0, 2, 4}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.twoControllers) {
      OptionCounter("Wii_UseTwoControllersCounterRef", 0x800, 1);
      recognizer()->SceneInit();
    }
    const u64 uid = 0x1000 + 0x100 * n++;
    zGesturePiece* piece = Piece(uid, {{0x901, 0, false, 0},
                                       {0x901, 0, false, 1},
                                       {0x901, 0, false, 2},
                                       {0x901, 0, false, 3},
                                       {0x901, 0, false, 4},
                                       {0x999, 0, false, 0}});  // no such quick gesture
    // Activating the second case's group first deactivates the earlier one, so the registrations
    // read below belong to this piece alone.
    Activate(Group(uid + 1, {uid}));
    std::vector<int> registered;
    for (int i = 0; i < recognizer()->QuickGestureCount(); ++i) {
      // The pointer difference turns a registered instance back into its index in the piece's
      // entries. Entry 5, whose quick gesture does not exist, must not appear.
      registered.push_back(static_cast<int>(recognizer()->Registration(i).quickGesture - piece->quickGestures));
    }
    EXPECT_EQ(registered, c.registeredEntries);
    // Entry 1 wants a board, which neither case has, so its instance is not even set up.
    EXPECT_FALSE(piece->quickGestures[1].IsInitialized());
  }
}

TEST_F(GestureRecognizerTest, TheBalanceBoardConditions) {
  Play("connect 0 remote\nconnect 3 board\nrest 0 4\nweight 3 70 4\nrest 3 10\n");
  PlayerInputTest::Frame(8);
  // Checked first, because without a recognised board the entries would register the other way
  // round and the result below would mean nothing.
  ASSERT_TRUE(recognizer()->HasBalanceBoard());
  QuickGesture(0x901, Timer(0));
  zGesturePiece* piece = Piece(0x200, {{0x901, 0, false, 1}, {0x901, 0, false, 2}});
  Activate(Group(0x300, {0x200}));
  ASSERT_EQ(recognizer()->QuickGestureCount(), 1);
  // Conditions 1 and 2 exclude each other, so with the board present the first entry registers and
  // the second does not.
  EXPECT_EQ(recognizer()->Registration(0).quickGesture, &piece->quickGestures[0]);
}

TEST_F(GestureRecognizerTest, RegistrationsAreKeptOnceInOrderAndRemovedByPiece) {
  zQuickGestureInstance a, b;
  zGestureRecognizer* r = recognizer();
  r->AddQuickGesture(0x10, &a, 0, false);
  r->AddQuickGesture(0x20, &b, 1, false);
  r->AddQuickGesture(0x10, &a, 0, false);  // the same four values
  // Only the last flag differs from the first registration, which is enough to keep it as a
  // separate one. The next call reuses instance a under another piece and is kept too.
  r->AddQuickGesture(0x10, &a, 0, true);
  r->AddQuickGesture(0x30, &a, 2, false);
  ASSERT_EQ(r->QuickGestureCount(), 4);
  // Removal goes by piece, so both registrations of 0x10 go at once and the remaining two keep
  // their order.
  r->RemoveQuickGestures(0x10);
  ASSERT_EQ(r->QuickGestureCount(), 2);
  EXPECT_EQ(r->Registration(0).pieceID, 0x20u);
  EXPECT_EQ(r->Registration(1).pieceID, 0x30u);
  // Two registrations are left, so 14 more fill the table to its 16; the next one must be refused
  // and reported without changing the count.
  for (int i = 0; i < 14; ++i) r->AddQuickGesture(0x100 + i, &a, 0, false);
  TestSupport::ReportCapture report;
  r->AddQuickGesture(0x999, &b, 0, false);
  EXPECT_EQ(r->QuickGestureCount(), 16);
  EXPECT_TRUE(report.Has("refused")) << report.text();
  // The recogniser holds pointers to a and b, which live only in this test, so everything is
  // unregistered before they go out of scope.
  r->RemoveQuickGestures(0x20);
  r->RemoveQuickGestures(0x30);
  for (int i = 0; i < 14; ++i) r->RemoveQuickGestures(0x100 + i);
  EXPECT_EQ(r->QuickGestureCount(), 0);
}

TEST_F(GestureRecognizerTest, ASeventeenthActivePieceIsRefused) {
  QuickGesture(0x901, Timer(0));
  std::vector<u64> uids;
  for (u64 i = 0; i < 17; ++i) {
    Piece(0x1000 + i * 0x10, {{0x901}});
    uids.push_back(0x1000 + i * 0x10);
  }
  TestSupport::ReportCapture report;
  Activate(Group(0x300, uids));
  EXPECT_EQ(zGesturePiece::ActivePieceCount(), 16);
  EXPECT_EQ(recognizer()->QuickGestureCount(), 16);
  // The pieces run from 0x1000 in steps of 0x10, so the seventeenth is 0x1000 + 16 * 0x10 =
  // 0x1100. The sixteen before it stay active.
  EXPECT_TRUE(report.Has("0x1100 not activated")) << report.text();
}

TEST_F(GestureRecognizerTest, GroupsActivateTheirPiecesAndResetTheirWidgets) {
  zGesturePiece* first = SwingPiece(0x200, {1, 0, 0}, 30);
  zGesturePiece* second = SwingPiece(0x400, {1, 0, 0}, 30);
  SwingPiece(0x600, {1, 0, 0}, 30);
  RateRecipe recipe;
  recipe.entries = {{0x200}};
  zGestureRate* rate = Rate(0x700, recipe);
  // Puts the widget into a state that a reset visibly ends.
  rate->ExerciseActionBegin(0);
  ASSERT_TRUE(rate->State(0).isInExerciseAction);
  // The list mixes two pieces with an unknown uid and a rate widget. The unknown one is skipped
  // and the widget is reset but takes no place among the active pieces.
  Activate(Group(0x300, {0x200, 0x999, 0x700, 0x400}, 2.5f, 3.5f));
  EXPECT_FALSE(rate->State(0).isInExerciseAction) << "the group's widget is reset";
  ASSERT_EQ(zGesturePiece::ActivePieceCount(), 2);
  EXPECT_EQ(zGesturePiece::ActivePiece(0), first);
  EXPECT_EQ(zGesturePiece::ActivePiece(1), second);
  // Membership follows the group's list and not the active pieces, so the widget counts as a
  // member too.
  EXPECT_TRUE(zGesturePiece::IsInActiveGroup(0x700));
  EXPECT_FALSE(zGesturePiece::IsInActiveGroup(0x600));
  // AnyGestureCorrect polls in activation order up to the first correct one.
  EXPECT_FALSE(zGesturePiece::AnyGestureCorrect(0));
  // Neither piece was correct, so the search went through both and left its poll mark on each.
  EXPECT_TRUE(first->wasPolled[0] && second->wasPolled[0]);
  first->gestureForcedCorrect[0] = true;
  Frame();
  // The mark is cleared by hand so that the next call would show if it went on past the first, now
  // correct, piece.
  second->wasPolled[0] = false;
  EXPECT_TRUE(zGesturePiece::AnyGestureCorrect(0));
  EXPECT_FALSE(second->wasPolled[0]);
  // Another group first deactivates everything.
  Activate(Group(0x310, {0x600}));
  EXPECT_EQ(zGesturePiece::ActivePieceCount(), 1);
  EXPECT_EQ(recognizer()->QuickGestureCount(), 1);
  zGesturePiece::DeactivateGesturePieces();
  EXPECT_EQ(recognizer()->QuickGestureCount(), 0);
  EXPECT_EQ(zGesturePiece::ActivatedGroup(), nullptr);
  // Outside the active group a piece's update does nothing.
  first->gestureForcedCorrect[0] = true;
  Frame();
  // The forced flag is still set because no update has taken it up; inside the active group one
  // Frame would have turned it into a correct gesture.
  EXPECT_TRUE(first->gestureForcedCorrect[0]);
}

TEST_F(GestureRecognizerTest, ResetEventsAndAPieceThatGoesWhileActive) {
  zGesturePiece* piece = SwingPiece(0x200, {1, 0, 0}, 30);
  SwingPiece(0x400, {1, 0, 0}, 30);
  Activate(Group(0x300, {0x200, 0x400}));
  // Forcing a gesture sets both the plain and the mirrored result, which gives the reset two flags
  // to clear.
  piece->gestureForcedCorrect[0] = true;
  Frame();
  ASSERT_TRUE(piece->gestureCorrect[0] && piece->mirroredGestureCorrect[0]);
  zEntEvent(piece, eEvent_Reset);
  EXPECT_FALSE(piece->gestureCorrect[0] || piece->mirroredGestureCorrect[0]);
  EXPECT_EQ(recognizer()->QuickGestureCount(), 1) << "the reset piece left the recogniser";
  // Reset only clears results and registrations; DebugReset also builds the instances again, so
  // the one initialised by activation is blank once more.
  zEntEvent(piece, eEvent_DebugReset);
  EXPECT_EQ(piece->modelCount, 1);
  EXPECT_FALSE(piece->quickGestures[0].IsInitialized()) << "set up afresh";
  // A piece removed while active takes its registrations and its place along.
  Activate(Group(0x310, {0x200, 0x400}));
  // Piece 0x200 was made first and so stands at the front of the fixture's own list. It is taken
  // out before its object goes, so that the list does not name a piece that no longer exists.
  pieces.erase(pieces.begin());
  objects.Deactivate(objects.mgr->FindHandle(0x200));
  EXPECT_EQ(zGesturePiece::ActivePieceCount(), 1);
  EXPECT_EQ(recognizer()->QuickGestureCount(), 1);
  EXPECT_EQ(recognizer()->Registration(0).pieceID, 0x400u);
}

TEST_F(GestureRecognizerTest, SceneExitFreesTheInstancesAndTheActiveList) {
  zGesturePiece* piece = SwingPiece(0x200, {1, 0, 0}, 30);
  Activate(Group(0x300, {0x200}));
  // SceneExit also drops the instances of pieces that are still active, so the recogniser's
  // registrations of them must go in the same call.
  zGesturePiece::SceneExit();
  EXPECT_EQ(piece->quickGestures, nullptr);
  EXPECT_EQ(recognizer()->QuickGestureCount(), 0);
  TestSupport::ReportCapture report;
  // With no instances to use, activation has to stop with a report.
  piece->ActivatePiece(0, 0, 0);
  EXPECT_TRUE(report.Has("no scene has started")) << report.text();
  // Starts a scene again, so that whatever runs after this test finds the instances available.
  zGesturePiece::SceneInit();
}

}  // namespace
