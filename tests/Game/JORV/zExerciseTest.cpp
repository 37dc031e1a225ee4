// Exercises and their part-two objects: weights, goals by variant and
// intensity, icon texts, the part-two objects found by variant, the
// behaviour-tree writes into the characters' blackboards, and the saved
// records of exercises, sessions, saved sessions and the manager.
#include "Core/x/xserializer.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xutil.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Platform/OS/RunOutcome.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace ProgramTest;

// These tests need no serial buffer, so the fixture adds nothing; the two further down set one up
// for the saved records.
class ExerciseTest : public ProgramWorld {};

TEST_F(ExerciseTest, WeightLevelsAreKeptWithinTheTableAndTheHudIsTold) {
  zExercise* e = MakeExercise({.uid = 0x100, .hasWeight = true});
  const struct {
    // The levels run from 0 to 11. A level beyond either end is moved to that end, so 12 is stored
    // as 11 and -4 as 0, and the weight is then looked up with the stored level.
    int level, stored;
    float weight;
  } cases[] = {{12, 11, 50.0f}, {11, 11, 50.0f}, {1, 1, 2.5f}, {2, 2, 5.0f}, {3, 3, 10.0f}, {0, 0, 0.0f}, {-4, 0, 0.0f}};
  for (const auto& c : cases) {
    // The log is emptied for each case, so the comparison below also proves that one SetWeight
    // tells the HUD exactly once.
    hooks.log.clear();
    e->SetWeight(c.level);
    EXPECT_EQ(e->currentWeightLevel, c.stored) << c.level;
    EXPECT_EQ(e->GetWeight(), c.weight) << c.level;
    char line[64];
    // %g drops the zeros at the end, so 50.0f is written as 50 and 2.5f as 2.5, which has to match
    // the way the hook writes its line.
    std::snprintf(line, sizeof line, "hud SetResistanceWeight %g", c.weight);
    EXPECT_EQ(hooks.log, std::vector<std::string>{line}) << c.level;
  }
  zExercise* plain = MakeExercise({.uid = 0x101});
  plain->SetWeight(5);
  // -1 sets an exercise without weights apart from one that has them at level 0, whose weight is
  // 0.
  EXPECT_EQ(plain->GetWeight(), -1.0f) << "an exercise without weights";
}

TEST_F(ExerciseTest, GoalsComeFromTheVariantThenTheIntensityThenSixty) {
  // There are two variants and three intensities, so index 2 is past the variants but still within
  // the intensities.
  zExercise* e = MakeExercise({.uid = 0x100,
                               .variants = {{0x200, "jorv/ex/a", 30.0f, 7, 12}, {0x201, "jorv/ex/b", 45.0f, 8, 14}},
                               .intensities = {{0, "", 20.0f, 1, 2}, {0, "", 21.0f, 3, 4}, {0, "", 22.0f, 5, 6}}});
  const struct {
    // The index is not shifted when it passes from one list to the other: 2 finds the third
    // intensity (22 seconds, 5 points, 6 reps) and not the first. 3 and -1 are in neither list and
    // give 60 for all three goals.
    int v;
    float time;
    int points, reps;
  } cases[] = {{0, 30.0f, 7, 12}, {1, 45.0f, 8, 14}, {2, 22.0f, 5, 6}, {3, 60.0f, 60, 60}, {-1, 60.0f, 60, 60}};
  for (const auto& c : cases) {
    EXPECT_EQ(e->GetTimeLimit(c.v), c.time) << c.v;
    EXPECT_EQ(e->GetTargetPoints(c.v), c.points) << c.v;
    EXPECT_EQ(e->GetTargetReps(c.v), c.reps) << c.v;
  }
  EXPECT_STREQ(e->GetExercisePart2Scene(1), "jorv/ex/b");
  EXPECT_STREQ(e->GetExercisePart2Scene(4), "jorv/ex/a") << "out of range: the first entry";
  // Scenes and uids treat a bad index differently from the goals: they go back to the first
  // variant, so there is a part-two object to load whatever index comes in.
  EXPECT_EQ(e->GetExercisePart2UID(9), 0x200u);
  // Without variants the exercise's own part-two uid and scene are used, and the index plays no
  // part.
  zExercise* single = MakeExercise({.uid = 0x101, .part2 = 0x300, .part2Scene = "jorv/ex/single"});
  EXPECT_STREQ(single->GetExercisePart2Scene(3), "jorv/ex/single");
  EXPECT_EQ(single->GetExercisePart2UID(3), 0x300u);
}

TEST_F(ExerciseTest, IconsAreWrittenAsHexadecimalAndTheSmallOneFallsBackToTheLarge) {
  // The first icon needs more than 32 bits, so a conversion through a 32-bit number would lose the
  // leading digits.
  zExercise* both = MakeExercise({.uid = 0x100, .icon = 0xABC0000001ull, .iconSmall = 0x42});
  EXPECT_STREQ(both->mIconID, "0xabc0000001");
  EXPECT_STREQ(both->mSmIconID, "0x42");
  zExercise* large = MakeExercise({.uid = 0x101, .icon = 0x5});
  EXPECT_STREQ(large->mSmIconID, "0x5");
  zExercise* none = MakeExercise({.uid = 0x102});
  // An icon of 0 is written with all sixteen digits, while other values have no leading zeros.
  // Code that compares these texts has to know both forms.
  EXPECT_STREQ(none->mIconID, "0x0000000000000000");
  EXPECT_STREQ(none->mSmIconID, "0x0000000000000000");
}

TEST_F(ExerciseTest, PartTwoObjectsAreFoundPerVariantAndPointBack) {
  // The part-two objects name exercise 0x100 before it exists, so the links cannot be complete
  // until the exercise is there and a set-up has run.
  zExercise2* a = MakePart2({.uid = 0x200, .part1 = 0x100});
  zExercise2* b = MakePart2({.uid = 0x201, .part1 = 0x100});
  zExercise* e = MakeExercise({.uid = 0x100, .variants = {{0x200, "d"}, {0x201, "d"}}});
  a->Setup();  // resets its exercise, as the scene's set-up does
  EXPECT_EQ(e->exercise2[0], a);
  EXPECT_EQ(e->exercise2[1], b);
  EXPECT_EQ(e->asset2[1], b->asset);
  EXPECT_EQ(e->exercise2[2], nullptr) << "past the variants";
  EXPECT_EQ(a->exercise1, e);
  // Setup was called on the first object alone, yet the second points back as well: the reset of
  // the exercise links all of its variants at once.
  EXPECT_EQ(b->exercise1, e);
  EXPECT_EQ(e->FindIndexForPart2Widget(b), 1);
  e->CleanAllExercise2Pointers();
  // The index is found by comparing pointers held in the exercise, so once these are cleared the
  // same object is no longer known.
  EXPECT_EQ(e->FindIndexForPart2Widget(b), -1);
}

TEST_F(ExerciseTest, BehaviourTreesAreChosenByWritingTheTreeAndItsFlag) {
  xBase* trainer = Probe(0x900);
  hooks.trainer = trainer;
  // The part-two object is just the means to run the search. What it finds is held for the whole
  // class, which is why the static calls below work without an object.
  MakePart2({.uid = 0x200})->FindTrainer();
  ASSERT_EQ(zExercise2::GetOurTrainer(), trainer);

  // A tree is requested in two writes, its uid and a flag that tells the behaviour tree to take
  // it. Here the player gets both and the trainer neither.
  zExercise2::SetBehaviorTrees(0xA1, 0);
  EXPECT_EQ(hooks.player.Tree(), 0xA1u);
  EXPECT_EQ(hooks.player.Flag(), 1);
  EXPECT_EQ(hooks.trainerBoard.Flag(), 0) << "uid 0 writes nothing";

  zExercise2::SetBehaviorTrees(0, 0xB2);
  EXPECT_EQ(hooks.trainerBoard.Tree(), 0xB2u);
  EXPECT_EQ(hooks.trainerBoard.Flag(), 1);
  // The player's tree from the first call is still there, so a uid of 0 leaves a character alone
  // and does not clear it.
  EXPECT_EQ(hooks.player.Tree(), 0xA1u);

  // The flag is still 1 from the first request. Unless it is cleared here, the check after the
  // reset could not tell a new write from the old one.
  hooks.player.bb.Write<int>(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, 0);  // the tree took it
  // The reset does write a uid of 0, together with the flag, which SetBehaviorTrees cannot do
  // because it takes 0 as leave alone. The second argument keeps the trainer out of it.
  zExercise2::ResetBehaviorTrees(true, false);
  EXPECT_EQ(hooks.player.Tree(), 0u) << "back to the default tree";
  EXPECT_EQ(hooks.player.Flag(), 1);
  EXPECT_EQ(hooks.trainerBoard.Tree(), 0xB2u);
}

// --- Saved records -------------------------------------------------------------------------------------

class RecordTest : public ProgramWorld {
 protected:
  static constexpr u32 PLYE = xUtil_MakeTag('P', 'L', 'Y', 'E');
  void SetUp() override {
    ProgramWorld::SetUp();
    // The serial system is global, so what an earlier test may have left is dropped before the
    // clients are set up.
    xSerialReset();
    // The row of zeros ends the table and is not counted, hence the 1 passed to xSerialStartup for
    // one client.
    const st_SERIAL_PERCID_SIZE table[] = {{PLYE, 16384}, {0, 0}};
    ASSERT_EQ(xSerialStartup(1, table), 1);
  }
  void TearDown() override {
    // Taken down in the opposite order to the set-up: the buffers go first, then the world they
    // were used in.
    xSerialReset();
    ProgramWorld::TearDown();
  }
  xSerial& Rewind() {
    // Selecting the client again puts the position and the bit count back to the start, so a
    // record can be written and then read with the same stream, and bittally gives its exact size.
    s.setClient(PLYE, 0);
    return s;
  }
  xSerial s;
};

TEST_F(RecordTest, AnExerciseRecordRoundTrips) {
  zExercise* e = MakeExercise({.uid = 0x100, .hasWeight = true});
  auto& p = e->persistentData[0];
  // The three values differ in size as well as place, and the total is their sum, as it would be
  // after real exercises.
  p.tracking.MostReps[0] = 3;
  p.tracking.MostReps[1] = 30;
  p.tracking.MostReps[2] = 300;
  p.tracking.TotalReps = 333;
  p.isUnlocked = true;
  e->currentWeightLevel = 7;
  e->alternativeInProgram = 0x1122334455667788ull;
  p.wiiBalanceTracker.bestBalancePercent = 0.5f;
  e->Save(&Rewind(), 0);
  // One leading bit, three best counts, the total, the unlock word, the weight level, a 64-bit uid
  // and the balance value: 1 + 96 + 96 + 64 + 32 = 289 bits.
  EXPECT_EQ(s.bittally, 1 + 3 * 32 + 32 + 32 + 32 + 64 + 32);

  zExercise* back = MakeExercise({.uid = 0x101, .hasWeight = true});
  back->Load(&Rewind(), 0);
  EXPECT_EQ(back->GetMostRepsInThisExercise(2, 0), 300u);
  EXPECT_EQ(back->GetTotalRepsInThisExercise(0), 333u);
  EXPECT_TRUE(back->persistentData[0].isUnlocked);
  EXPECT_EQ(back->currentWeightLevel, 7);
  EXPECT_EQ(back->alternativeInProgram, 0x1122334455667788ull);
  EXPECT_EQ(back->persistentData[0].wiiBalanceTracker.bestBalancePercent, 0.5f);

  // The same record is loaded into an exercise without weights. The level 7 is read, so the stream
  // stays in step, but it is not taken over.
  zExercise* noWeights = MakeExercise({.uid = 0x102});
  noWeights->Load(&Rewind(), 0);
  EXPECT_EQ(noWeights->currentWeightLevel, 0) << "kept only for an exercise with weights";
}

TEST_F(RecordTest, OnlyTheValueOneUnlocksAnExercise) {
  zExercise* e = MakeExercise({.uid = 0x100});
  for (int word : {0, 1, 2, -1}) {
    xSerial& w = Rewind();
    // The record is written by hand up to the unlock word, as Save would not produce the values 2
    // and -1.
    w.Write_b1(1);
    // These four words are the three best counts and the total, which come before the unlock word.
    for (int i = 0; i < 4; ++i) w.Write(0);
    w.Write(word);
    e->Load(&Rewind(), 0);
    // The test is for exactly 1 and not for anything but 0, so a damaged word does not unlock an
    // exercise.
    EXPECT_EQ(e->persistentData[0].isUnlocked, word == 1) << word;
  }
}

TEST_F(RecordTest, SessionAndSavedSessionRecordsRoundTrip) {
  auto* saved = Activate<zExerciseSession>(Insert(0x500, SessionHash(), SessionBlob({.uid = 0x500, .saved = true})));
  // The next lines write through savedExercises, so the test has to end here if a saved session
  // came up without one.
  ASSERT_NE(saved->GetSavedExercise(0), nullptr);
  auto& p = saved->persistentData[0];
  p.exerciseSessionUnlockableItem.itemUnlocked = true;
  p.completionCount = 9;
  p.bestSessionScore = 1234;
  zSavedExerciseData& d = *p.savedExercises;
  std::strcpy(d.mDisplayName, "Morning stretch");
  d.mStudio = eStudio_GHH;
  d.mNumExercises = 2;
  d.mExerciseIDs[0] = 0x100;
  // The last of the 18 places is filled although the count says 2, to show that the whole array is
  // stored and not just the part in use.
  d.mExerciseIDs[17] = 0xFFFF000011112222ull;
  saved->Save(&Rewind(), 0);
  // The size does not depend on the name's length or on the count: the name takes 32 bytes and the
  // uids 18 * 64 bits, so the record has 1537 bits.
  EXPECT_EQ(s.bittally, 1 + 32 + 32 + 32 + 32 * 8 + 32 + 18 * 64);

  auto* back = Activate<zExerciseSession>(Insert(0x501, SessionHash(), SessionBlob({.uid = 0x501, .saved = true})));
  back->Load(&Rewind(), 0);
  const auto& q = back->persistentData[0];
  EXPECT_TRUE(q.exerciseSessionUnlockableItem.itemUnlocked);
  EXPECT_EQ(q.completionCount, 9u);
  EXPECT_EQ(q.bestSessionScore, 1234u);
  EXPECT_STREQ(q.savedExercises->mDisplayName, "Morning stretch");
  EXPECT_EQ(q.savedExercises->mStudio, eStudio_GHH);
  EXPECT_EQ(q.savedExercises->mNumExercises, 2);
  EXPECT_EQ(q.savedExercises->mExerciseIDs[17], 0xFFFF000011112222ull);
  EXPECT_EQ(back->GetStudio(), eStudio_GHH) << "a saved session's own studio";
}

TEST_F(RecordTest, ASavedSessionWithTooManyExercisesLoadsEmpty) {
  // The array has 18 places, so 18 is the largest count that can be taken; 19 is one too many and
  // -1 is below the range.
  for (int count : {19, -1, 18}) {
    zSavedExerciseData d{};
    d.mNumExercises = count;
    d.mExerciseIDs[3] = 0x77;
    d.Save(&Rewind());
    zSavedExerciseData back{};
    // The mark at place 5 was not in the saved data. It has to be gone after the load, which
    // proves that old uids do not survive among the new ones.
    back.mExerciseIDs[5] = 0x99;
    // The capture belongs to one pass of the loop, so a report about 19 cannot be taken for one
    // about 18.
    TestSupport::ReportCapture reports;
    back.Load(&Rewind());
    if (count == 18) {
      EXPECT_EQ(back.mNumExercises, 18);
      EXPECT_EQ(back.mExerciseIDs[3], 0x77u);
      EXPECT_EQ(back.mExerciseIDs[5], 0u);
      EXPECT_EQ(reports.text(), "");
    } else {
      // A bad count empties the whole session. The uid at place 3 was valid, but without a count
      // it cannot be told how much of the list is meant.
      EXPECT_EQ(back.mNumExercises, 0) << count;
      EXPECT_EQ(back.mExerciseIDs[3], 0u) << count;
      EXPECT_TRUE(reports.Has("the session is left empty")) << reports.text();
    }
  }
}

// What a save's programme manager and saved sessions name is checked before
// any of it is loaded, through the checks the fitness layer registers: a
// programme uid must be 0 or a programme of the disc, a saved session's
// studio one that GetStudioByName can give (0 to 2, 3 for none). Nothing
// is applied and what cannot be is named.
TEST_F(RecordTest, ASaveNamingAProgrammeOrStudioTheGameHasNotCannotBeTheGames) {
  Activate<zExerciseProgram>(Insert(0x7000, ProgramHash(), ProgramBlob({.uid = 0x7000, .days = {{0x500}}})));
  auto* session = Activate<zExerciseSession>(Insert(0x500, SessionHash(), SessionBlob({.uid = 0x500, .saved = true})));
  auto* premade = Activate<zExerciseSession>(Insert(0x501, SessionHash(), SessionBlob({.uid = 0x501})));
  zSaveFitnessHooks& fitness = zServices::SaveFitness();
  const zSceneObjectCheckFn sessionCheck = zSceneGetCheckHook(zExerciseSession::kRTTID);
  ASSERT_NE(sessionCheck, nullptr);

  ExerciseProgramManager& m = epm();
  // The manager holds a programme that the records below mostly do not name, so a check that
  // loaded what it read would change it.
  m.previousProgramID = m.currentProgramID = 0x7000;
  struct Ids {
    // The last case uses 0x500, which does exist but is a session: it is not enough that the uid
    // is known, it has to belong to a programme.
    u64 previous, current;
    const char* why;  // null: intact
  } ids[] = {
      {0, 0, nullptr},
      {0x7000, 0x7000, nullptr},
      {0, 0x7001, "its running programme is 0000000000007001, which the disc holds no programme of"},
      {0x7001, 0x7000, "its last finished programme is 0000000000007001, which the disc holds no programme of"},
      {0, 0x500, "its running programme is 0000000000000500, which the disc holds no programme of"},
  };
  for (const Ids& c : ids) {
    xSerial& w = Rewind();
    // The record starts with the last finished programme and then the running one. The check needs
    // no more than these two uids, so nothing else is written.
    w.Write(static_cast<unsigned long long>(c.previous));
    w.Write(static_cast<unsigned long long>(c.current));
    // The buffer is cleared because an intact record leaves it untouched, and the comparison below
    // then expects an empty text.
    char why[256] = {};
    EXPECT_EQ(fitness.ProgramManagerIntact(&Rewind(), 0, why, sizeof why), c.why == nullptr) << c.current;
    EXPECT_STREQ(why, c.why ? c.why : "");
  }
  EXPECT_EQ(m.currentProgramID, 0x7000u) << "nothing applied";

  zSavedExerciseData& d = *session->persistentData[0].savedExercises;
  d.mNumExercises = 1;
  d.mExerciseIDs[0] = 0x100;
  for (int studio : {0, 1, 2, 3, 4, 7, -1}) {
    // The cast lets the record hold numbers that the enum has no name for, as a damaged save
    // might.
    d.mStudio = static_cast<eStudio>(studio);
    session->Save(&Rewind(), 0);
    // The studio is changed after the save, so the object and the record differ for most of the
    // numbers tried, and a check that applied the record would be noticed.
    d.mStudio = eStudio_GBC;
    char why[256] = {};
    const bool intact = sessionCheck(session, &Rewind(), 0, why, sizeof why);
    EXPECT_EQ(intact, studio >= 0 && studio <= 3) << studio;
    EXPECT_EQ(std::string(why), intact ? "" : "its saved session 0000000000000500 is of the studio " +
                                                   std::to_string(studio) + ", where the studios are 0 to 2 (3: none)");
    EXPECT_EQ(d.mStudio, eStudio_GBC) << "nothing applied";
  }
  // A premade session's record holds no studio: any record passes.
  xSerial& w = Rewind();
  // In a saved session's record a studio of -1 is refused, as seen above. The same words pass here
  // because the session in hand decides whether a studio is looked for.
  for (int i = 0; i < 8; ++i) w.Write(-1);
  char why[256] = {};
  EXPECT_TRUE(sessionCheck(premade, &Rewind(), 0, why, sizeof why));
}

// The scene's check of a whole payload walks 'PLYE' and the 'GLBL' records
// as the load does, through the checks above, and leaves the buffer as it
// was: a payload read from the storage is checked before it reaches it.
class PayloadCheckTest : public ProgramWorld {
 protected:
  static constexpr u32 PLYE = xUtil_MakeTag('P', 'L', 'Y', 'E');
  static constexpr u32 GLBL = xUtil_MakeTag('G', 'L', 'B', 'L');
  void SetUp() override {
    ProgramWorld::SetUp();
    xSerialReset();
    // Two clients this time: the programme manager's record goes into the first and the scene's
    // objects into the second. The closing row of zeros is again not counted.
    const st_SERIAL_PERCID_SIZE table[] = {{PLYE, 256}, {GLBL, 4096}, {0, 0}};
    ASSERT_EQ(xSerialStartup(2, table), 1);
  }
  void TearDown() override {
    xSerialReset();
    ProgramWorld::TearDown();
  }
  // The buffer as a save of the running programme and the session's record
  // (in a 'GLBL' record after one whose object the scene does not have).
  static std::vector<unsigned char> Payload(u64 program, zExerciseSession* session) {
    xSerial s;
    s.setClient(PLYE, 0);
    // The manager's uids follow one bit here, and then come the last finished programme, 0 for
    // none, and the running one, which is the part that the cases vary.
    s.Write_b1(1);
    s.Write(0ull);
    s.Write(static_cast<unsigned long long>(program));
    s.setClient(GLBL, 0);
    for (int i = 0; i < 3; ++i) s.Write('\0');
    s.Write(0);
    s.Write(2);
    // The sizes are not known before the records are written, so a 0 holds the place and its
    // position is kept for later.
    const int totalAt = s.bittally;
    s.Write(0);
    const int start = s.bittally;
    // The first record belongs to an unknown uid. It has its size, 32 bits, and one word, so the
    // check has to use the size to step over it and reach the session behind it.
    s.Write(0x999ull);
    s.Write(32);
    s.Write(-1);
    s.Write(static_cast<unsigned long long>(session->id));
    const int sizeAt = s.bittally;
    s.Write(0);
    const int body = s.bittally;
    // The session writes its own record, so its layout here is the one of a real save; the bits
    // between body and end are its size.
    session->Save(&s, 0);
    const int end = s.bittally;
    // SetLoc goes back to the two places held open. The session's size is counted from after its
    // size word, the total from the first record's uid, so the total includes the headers.
    s.SetLoc(sizeAt);
    s.Write(end - body);
    s.SetLoc(totalAt);
    s.Write(end - start);
    int size = 0;
    auto* buffer = static_cast<unsigned char*>(xSerialGetBuffer(&size, 0));
    // The bytes are copied out before the buffer is wiped. The wipe gives the next payload an
    // empty buffer, so nothing of this one can show through.
    std::vector<unsigned char> out(buffer, buffer + size);
    xSerialWipeMainBuffer(0);
    return out;
  }
};

TEST_F(PayloadCheckTest, APayloadIsCheckedWhereALoadReadsItAndTheBufferKept) {
  Activate<zExerciseProgram>(Insert(0x7000, ProgramHash(), ProgramBlob({.uid = 0x7000, .days = {{0x500}}})));
  auto* session = Activate<zExerciseSession>(Insert(0x500, SessionHash(), SessionBlob({.uid = 0x500, .saved = true})));
  zSavedExerciseData& d = *session->persistentData[0].savedExercises;
  d.mStudio = eStudio_GHH;
  const std::vector<unsigned char> good = Payload(0x7000, session);
  // The session is changed, saved and put back, which gives three payloads that differ in one
  // thing at a time: none, the studio, the programme.
  d.mStudio = static_cast<eStudio>(9);
  const std::vector<unsigned char> studio = Payload(0x7000, session);
  d.mStudio = eStudio_GHH;
  const std::vector<unsigned char> programme = Payload(0x7002, session);

  int size = 0;
  auto* buffer = static_cast<unsigned char*>(xSerialGetBuffer(&size, 0));
  // A pattern fills the buffer, so it is neither empty nor equal to a payload. If the check left
  // its input behind, the comparison at the end of each case would show it.
  std::memset(buffer, 0x5A, static_cast<size_t>(size));
  const std::vector<unsigned char> before(buffer, buffer + size);
  // A save is judged only against content that loaded: once a pack of the
  // disc did not load, or a programme record was refused at load, a
  // programme uid that names nothing loaded may name what did not, and is
  // not held against the save (which is then kept, not set aside). A movie
  // or a sound project that did not load (the run's status of content that
  // did not load noted, nothing else) holds no programme, nor does another
  // kind of record: the save is judged all the same. What cannot be the
  // game's whatever the disc holds (a studio number) always is.
  enum Missing { kNothing, kPack, kProgrammeRecord, kExerciseRecord, kMovie, kSoundProject };
  const char* const forgiven =
      "ExerciseProgramManager: the save's running programme 0000000000007002 is not among what the disc loaded, and "
      "a pack or a programme of the disc did not load: the save is not judged on it";
  const char* const noProgramme = "its running programme is 0000000000007002, which the disc holds no programme of";
  const char* const noStudio =
      "its saved session 0000000000000500 is of the studio 9, where the studios are 0 to 2 (3: none)";
  struct Case {
    const char* name;
    const std::vector<unsigned char>* payload;
    // Of the five kinds, the pack and the programme record alone leave it open whether the
    // programme exists. The last case has a missing pack and a bad studio, and is still refused.
    Missing missing;
    const char* why;   // "": intact
    const char* said;  // "" or a report
  } cases[] = {
      {"intact", &good, kNothing, "", ""},
      {"a studio that is none", &studio, kNothing, noStudio, ""},
      {"a programme the disc lacks", &programme, kNothing, noProgramme, ""},
      {"a programme the disc lacks, a pack not loaded", &programme, kPack, "", forgiven},
      {"a programme the disc lacks, a programme record refused", &programme, kProgrammeRecord, "", forgiven},
      {"a programme the disc lacks, an exercise record refused", &programme, kExerciseRecord, noProgramme, ""},
      {"a programme the disc lacks, a movie refused", &programme, kMovie, noProgramme, ""},
      {"a programme the disc lacks, a sound project missing", &programme, kSoundProject, noProgramme, ""},
      {"a studio that is none, a pack not loaded", &studio, kPack, noStudio, ""},
  };
  constexpr u32 kPackId = xUtil_MakeTag('L', 'V', 'B', 'S');
  assets.AddPack(kPackId, "jorv/levels/lvbs", {});
  // The pack is known to the test's assets but marked to fail, so its load starts in the normal
  // way and goes wrong on the way.
  assets.failedPacks.insert(kPackId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both notes are global and would last into the next case: a pack missing in one would excuse
    // the unknown programme in the cases after it.
    Platform::RunOutcome::Reset();
    Domains::ForgetNotLoaded();
    TestSupport::ReportCapture reports;
    switch (c.missing) {
      case kNothing: break;
      case kPack: {
        // A pack loaded as the game loads one, whose content did not load.
        ASSERT_TRUE(zSceneLoadPackFile(kPackId, kSTPackBase, false, "jorv/levels/lvbs"));
        // The load goes on in steps until it says that it is done. The limit turns a load that
        // never ends into a failed test and not a hanging one.
        int steps = 0;
        while (!zSceneLoadPackFileStep(kPackId, kSTPackBase)) ASSERT_LT(++steps, 100);
        ASSERT_TRUE(reports.Has("game: the run cannot go on without pack 'LVBS'")) << reports.text();
        // The pack is unloaded again before the payload is checked, so the note that it did not
        // load has to outlast the pack itself.
        xSTUnLoadSceneMany(kPackId, 1);
        break;
      }
      // What the loader does with a record its type's checks refused.
      case kProgrammeRecord:
        // The note carries the type of the refused record. That is what separates this case from
        // the next, where an exercise was refused and the programme is still judged.
        Domains::NoteNotLoaded(zExerciseProgram::kRTTID);
        Domains::EndForRefusedRecord(0x7002, nullptr, "ExerciseProgram", "its type's checks found it damaged");
        break;
      case kExerciseRecord:
        Domains::NoteNotLoaded(zExercise::kRTTID);
        Domains::EndForRefusedRecord(0x100, nullptr, "Exercise", "its type's checks found it damaged");
        break;
      // What the Flash kit's and the audio kit's refusals note.
      case kMovie:
        // This sets the run's status and makes no note of a type or a pack. The check must not
        // take the status alone as a reason to excuse a programme.
        Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged,
                                   "the movie \"hud.swf\" (asset 0000000700000042 of the pack of \"/jorv/levels/gbcd\") "
                                   "did not load: GFxLoader: \"hud.swf\" refused: not a movie file");
        break;
      case kSoundProject:
        Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged,
                                   "the sound project \"./media/EN_US/GBCD.fev\" of the sound bank 0000000700000500 "
                                   "did not load (the disc holds no such file)");
        break;
    }
    char why[256] = {};
    // An empty text in the case means intact, so the expected answer and the expected reason come
    // from the same field and cannot disagree.
    EXPECT_EQ(zScenePayloadIntact(c.payload->data(), static_cast<int>(c.payload->size()), why, sizeof why), !*c.why);
    EXPECT_STREQ(why, c.why);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer)) << "the buffer as it was";
    // Excusing a programme must not pass in silence, and the other cases must not claim it, so the
    // report is checked both ways.
    EXPECT_EQ(reports.Has("is not judged on it"), *c.said != 0) << reports.text();
    if (*c.said) {
      EXPECT_TRUE(reports.Has(c.said)) << reports.text();
    }
  }
  // The last case leaves its notes behind, and they would reach tests that run later in the same
  // process.
  Domains::ForgetNotLoaded();
  Platform::RunOutcome::Reset();
  EXPECT_EQ(d.mStudio, eStudio_GHH) << "nothing applied";
}

TEST_F(RecordTest, TheManagersRecordRoundTripsWithAnEmptyProgramsRecord) {
  ExerciseProgramManager& m = epm();
  m.previousProgramID = 0x0102030405060708ull;
  // With no running programme the record still has a programme's full length, filled from an empty
  // one, so the fields after it keep their place.
  m.currentProgramID = 0;
  for (int i = 0; i < 4; ++i) m.quickPlayPos[i] = 10 + i;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) m.programPos[r][c] = 100 * r + c - 50;
  m.Save(&Rewind(), 0);
  // Two uids, the empty programme (a base bit, 1064 words, 210 uids, 350
  // bytes), then 4 + 6 words.
  EXPECT_EQ(s.bittally, 64 + 64 + (1 + 1064 * 32 + 210 * 64 + 350 * 8) + 10 * 32);

  // The manager is made anew, so the values checked below can only come from the record.
  ResetEPM();
  ExerciseProgramManager& back = epm();
  back.Load(&Rewind(), 0);
  EXPECT_EQ(s.bittally, 64 + 64 + (1 + 1064 * 32 + 210 * 64 + 350 * 8) + 10 * 32) << "read exactly what was written";
  EXPECT_EQ(back.previousProgramID, 0x0102030405060708ull);
  EXPECT_EQ(back.currentProgramID, 0u);
  // The uid 0 leads to no programme object, even though a programme's record was read from the
  // stream.
  EXPECT_EQ(back.currentProgram, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back.quickPlayPos[i], 10 + i);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(back.programPos[r][c], 100 * r + c - 50);
}

// --- Loaded records ------------------------------------------------------------------------------------

TEST(FitnessRecords, CutRecordsAreRefusedAndLeftAsTheyWere) {
  const struct {
    const char* name;
    u32 tid;
    std::vector<u8> blob;
    // Cuts within this part are tried in steps of 4 bytes, and those behind it, in the lists and
    // texts, byte by byte.
    u32 fixedPart;
  } cases[] = {
      {"exercise", zExercise::kRTTID,
       ExerciseBlob({.uid = 1, .part2Scene = "jorv/ex/a", .variants = {{2, "jorv/ex/b"}}, .intensities = {{}}}),
       sizeof(Vuva::zExerciseAsset)},
      {"part two", zExercise2::kRTTID, Part2Blob({.uid = 2}), sizeof(Vuva::zExercise2Asset)},
      {"session", zExerciseSession::kRTTID, SessionBlob({.uid = 3, .studioOverride = "x", .exercises = {{1, 1}}}),
       sizeof(Vuva::zExerciseSessionAsset)},
      {"programme", zExerciseProgram::kRTTID, ProgramBlob({.uid = 4, .days = {{1, 2}, {3}}}),
       sizeof(Vuva::zExerciseProgramAsset)},
      {"accomplishment", zAccomplishment::kRTTID,
       AccomplishmentBlob({.uid = 5, .goal = eGoal_COUNTER, .source = 6, .links = {{1, 2, 3}}}),
       sizeof(Vuva::zAccomplishmentAsset)},
  };
  for (const auto& c : cases) {
    // Every cut inside the record or before the last text it points at.
    for (u32 len = 0; len + 8 < c.blob.size(); len += (len < c.fixedPart ? 4 : 1)) {
      // The copy has exactly the cut length, so a check that read past the given size would also
      // leave the vector.
      std::vector<u8> cut(c.blob.begin(), c.blob.begin() + len);
      const std::vector<u8> before = cut;
      EXPECT_EQ(Schema::FixBlob(c.tid, cut.data(), len), Schema::FixResult::Refused) << c.name << " cut at " << len;
      EXPECT_EQ(cut, before) << c.name << " cut at " << len;
    }
    std::vector<u8> whole = c.blob;
    // The uncut record has to pass, otherwise the refusals above could have another cause than the
    // cut. It is a copy, since FixBlob changes the bytes it accepts.
    EXPECT_EQ(Schema::FixBlob(c.tid, whole.data(), static_cast<u32>(whole.size())), Schema::FixResult::Fixed) << c.name;
  }
}

}  // namespace
