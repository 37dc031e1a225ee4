// Accomplishments: progress by goal kind, the progress calls by id, the
// award passes with their events and the message movie, the goal-8 tip
// row, and the save record.
#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xString.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/zAccomplishment.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace AccomplishmentTests {

using namespace ProgramTest;
using Strings = std::vector<std::string>;
using A = zAccomplishment;

constexpr u64 kMovie = 0x9900, kProbe = 0x9800;

class AccomplishmentTest : public WorkoutTest::WorkoutWorld {
 protected:
  // Accomplishment state is static and outlives a test. A nonzero auto-save slot is needed before
  // a pass awards anything, so it is given here and taken back in TearDown; a leftover needUpdate
  // would let an unforced pass run without cause.
  void SetUp() override {
    WorkoutWorld::SetUp();
    globals.autoSaveSlot[0] = 1;
    A::needUpdate = false;
  }
  void TearDown() override {
    globals.autoSaveSlot[0] = 0;
    WorkoutWorld::TearDown();
  }

  // Made, registered and reset as at scene set-up.
  zAccomplishment* Make(const AccomplishmentRecipe& r) {
    // Reset is skipped when activation gives null, so the caller can check the result itself.
    auto* a = Activate<zAccomplishment>(Insert(r.uid, AccomplishmentHash(), AccomplishmentBlob(r)));
    if (a) a->Reset();
    return a;
  }
  xGroup* Group(u64 uid, const std::vector<u64>& items) {
    auto* g = Activate<xGroup>(Insert(uid, GroupHash(), GroupBlob(uid, items)));
    g->Setup();
    return g;
  }
  // The message movie of the scene.
  void Movie() {
    // The probe takes the movie's place in the scene, and the name makes the accomplishment's
    // lookup find it. Tests that don't call this have no message movie.
    EntityProbe(kMovie);
    assets.Name(A::kMessageMovie, kMovie);
  }
  Strings MovieLog() const {
    Strings out;
    // With a start position of 0, rfind can match just at the beginning, so this is a prefix test
    // and other hooks' lines are left out.
    for (const std::string& l : hooks.log)
      if (l.rfind("movie", 0) == 0) out.push_back(l);
    return out;
  }

  TestSupport::ReportCapture reports;
};

TEST_F(AccomplishmentTest, WithoutAnAutoSaveSlotNothingIsAwardedButProgressGrows) {
  // Portals count from 1 and ids from 0, so portal 5 is reached as id 4 and portal 6 as id 5.
  zAccomplishment* a = Make({.uid = 0xA000, .portal = 5, .goal = eGoal_PROGRAMMER_HOOKUP, .required = 10});
  zAccomplishment* counted = Make({.uid = 0xA001, .portal = 6, .goal = eGoal_AWARD_THROUGH_EVENT});
  ASSERT_EQ(A::GetAccomplishment(4), a);
  globals.autoSaveSlot[0] = 0;
  // Two increases of 6 make 12, past the required 10, so the missing slot is what holds the award
  // back.
  A::IncreaseProgressCount(4, 6, 0);
  A::IncreaseProgressCount(4, 6, 0);
  A::AwardAccomplishmentEvent(5);
  EXPECT_TRUE(A::needUpdate);
  // The forced pass awards nothing without a slot, yet it still clears needUpdate. That is why the
  // unforced update further down has no reason to run, even though a slot is there by then.
  A::UpdateAccomplishments(true);
  EXPECT_FALSE(a->WasAwarded(0));
  EXPECT_FALSE(counted->WasAwarded(0));
  EXPECT_EQ(a->GetProgressCount(0), 12);
  EXPECT_FALSE(A::needUpdate);

  // With a slot, the next pass awards both: the event's award was kept.
  globals.autoSaveSlot[0] = 2;
  A::UpdateAccomplishments(false);
  EXPECT_FALSE(a->WasAwarded(0)) << "no pass without a reason";
  A::UpdateAccomplishments(true);
  EXPECT_TRUE(a->WasAwarded(0));
  EXPECT_TRUE(counted->WasAwarded(0));
  // The event left a count of 1 behind, which is what let a later pass make the award.
  EXPECT_EQ(counted->GetProgressCount(0), 1);

  // Awarded: progress calls are ignored.
  A::IncreaseProgressCount(4, 100, 0);
  // Even a forced set is refused after the award, so the count stays at 12 and not 1.
  A::SetProgressCount(4, 1, true, 0);
  EXPECT_EQ(a->GetProgressCount(0), 12);
}

TEST_F(AccomplishmentTest, TwoReachingTheirGoalsInOneFrameAreAwardedInTwoPassesOfOneUpdate) {
  Movie();
  // Slot 0 waits for slot 1's award; slot 1 reaches its goal now.
  zAccomplishment* first = Make({.uid = 0xA001, .portal = 2, .goal = eGoal_PROGRAMMER_HOOKUP, .required = 3,
                                 .name = "First", .description = "three"});
  Group(0xB000, {0xA001});
  zAccomplishment* awards = Make({.uid = 0xA000, .portal = 1, .goal = eGoal_ACCOMPLISHMENTS_AWARDED, .source = 0xB000,
                                  .name = "Second", .description = "after the first"});
  A::SetProgressCount(1, 3, false, 0);
  // A pass takes the slots in order, so slot 0 is looked at before slot 1 has its award. A second
  // pass within the same update must pick it up; with a single pass the second award would wait
  // for another reason to update.
  A::UpdateAccomplishments(false);
  EXPECT_TRUE(first->WasAwarded(0));
  EXPECT_TRUE(awards->WasAwarded(0));
  EXPECT_EQ(MovieLog(), (Strings{"movie play 0x9900", "movie call 0x9900 ShowAccomplishment First three",
                                 "movie call 0x9900 ShowAccomplishment Second after the first"}))
      << "the movie plays once; it was still playing for the second";
}

TEST_F(AccomplishmentTest, AnAwardSendsItsEventsAndShowsTheMessage) {
  Movie();
  // Both links point at the same probe, so its log shows that one award sends both events, and in
  // which order.
  const TestSupport::LinkRecipe links[] = {{A::kEventAwarded, eEvent_Increment, kProbe},
                                           {A::kEventAwardedMP, eEvent_Decrement, kProbe}};
  Probe(kProbe);
  Make({.uid = 0xA000, .portal = 1, .goal = eGoal_AWARD_THROUGH_EVENT, .unlock = true, .description = "studio open",
        .links = {links[0], links[1]}});
  Make({.uid = 0xA001, .portal = 2, .goal = eGoal_AWARD_THROUGH_EVENT, .name = "Well done", .description = "a day"});
  // What the probe received during set-up is dropped, so the size check counts the award's own
  // events.
  TestSupport::ProbeObject::log.clear();
  // No update call follows: with a slot present, the event awards at once.
  A::AwardAccomplishmentEvent(0);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 2u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, static_cast<u32>(eEvent_Increment));
  EXPECT_EQ(TestSupport::ProbeObject::log[1].event, static_cast<u32>(eEvent_Decrement));
  A::AwardAccomplishmentEvent(1);
  // The unlock flag picks ShowUnlock, which carries the description alone; without it
  // ShowAccomplishment carries the name and the description.
  EXPECT_EQ(MovieLog(), (Strings{"movie play 0x9900", "movie call 0x9900 ShowUnlock studio open",
                                 "movie call 0x9900 ShowAccomplishment Well done a day"}));
  // Once awarded, another event changes nothing; bad ids are ignored.
  hooks.log.clear();
  // Ids 0 and 1 are already awarded, -1 and 64 lie outside the slots 0 to 63, and 30 is a slot
  // that holds nothing.
  for (int id : {0, 1, -1, 64, 30}) A::AwardAccomplishmentEvent(id);
  A::UpdateAccomplishments(true);
  EXPECT_TRUE(MovieLog().empty());
  EXPECT_EQ(A::GetAccomplishmentCount(), 2);
  EXPECT_EQ(A::GetAccomplishment(64), nullptr);
}

TEST_F(AccomplishmentTest, SetProgressNeverLowersUnlessForced) {
  MakeCounter(0xC000, 0);
  // One accomplishment keeps its own count and the other reads counter 0xC000, and both must
  // follow the same rule. The required 1000 is far above the values used, so neither gets awarded,
  // which would make it ignore further calls.
  zAccomplishment* hookup = Make({.uid = 0xA000, .portal = 1, .goal = eGoal_PROGRAMMER_HOOKUP, .required = 1000});
  zAccomplishment* counter = Make({.uid = 0xA001, .portal = 2, .goal = eGoal_COUNTER, .source = 0xC000, .required = 1000});
  // The steps build on each other: 5 after 10 is refused, a forced 5 lowers the count, 7 then
  // raises it without force, and 0 needs force again.
  const struct {
    int value;
    bool forced;
    int after;
  } steps[] = {{10, false, 10}, {5, false, 10}, {5, true, 5}, {7, false, 7}, {0, true, 0}};
  for (const auto& s : steps) {
    A::SetProgressCount(0, s.value, s.forced, 0);
    A::SetProgressCount(1, s.value, s.forced, 0);
    EXPECT_EQ(hookup->GetProgressCount(0), s.after) << s.value << (s.forced ? " forced" : "");
    EXPECT_EQ(counter->GetProgressCount(0), s.after) << s.value << (s.forced ? " forced" : "");
  }
  // A counter's increase keeps its count.
  A::IncreaseProgressCount(1, 50, 0);
  // A set is written through to the source counter but an increase is not, so adding 50 to 0
  // leaves 0.
  EXPECT_EQ(counter->GetProgressCount(0), 0);
}

TEST_F(AccomplishmentTest, CounterTypesReadTheInternalCounter) {
  // The type decides how the stored number is read. Seconds become whole minutes or hours: 119 + 1
  // = 120 gives 2, and 7199 + 2 = 7201 gives 2. For the bitwise type a set value is a bit number,
  // so 0, 3, 3 and 31 leave three bits on, the increase adds nothing, and numbers outside 0 to 31
  // are ignored. Type 2 reads as 0.
  const struct {
    s32 type;
    std::vector<int> sets;  // SetProgressCount values in order
    int increase;
    int progress;
  } cases[] = {
      {eCounterType_INTEGER, {100}, 25, 125},
      {eCounterType_MINUTE_SECOND, {119}, 1, 2},
      {eCounterType_HOUR_SECOND, {7199}, 2, 2},
      {eCounterType_BITWISE, {0, 3, 3, 31}, 9, 3},
      {eCounterType_BITWISE, {32, -1, 40}, 0, 0},
      {2, {500}, 0, 0},
  };
  u64 uid = 0xA000;
  int portal = 1;
  for (const auto& c : cases) {
    // Each case takes a portal of its own, because a slot stays with the first object that claimed
    // it. The huge requirement keeps the goal out of reach.
    zAccomplishment* a =
        Make({.uid = uid++, .portal = portal, .goal = eGoal_PROGRAMMER_HOOKUP, .extra = c.type, .required = 1 << 30});
    for (int v : c.sets) A::SetProgressCount(portal - 1, v, false, 0);
    A::IncreaseProgressCount(portal - 1, c.increase, 0);
    EXPECT_EQ(a->GetProgressCount(0), c.progress) << "type " << c.type;
    ++portal;
  }
  EXPECT_EQ(A::BitCount(0xF0F0000Fu), 12);
}

TEST_F(AccomplishmentTest, GroupGoalsCountTheirExercisesAndSessions) {
  const u64 ex[] = {0x1000, 0x2000, 0x3000, 0x4000};
  // With 100 required over four exercises, each one's share is 25. The each-repetition goal
  // therefore counts 10, 25, 25 and 25, which is 85, while the total goal adds the plain numbers
  // to 165.
  const u32 reps[] = {10, 30, 25, 100};
  for (int i = 0; i < 4; ++i) {
    // The first exercise alone gets a completion counter; a uid of 0 makes none.
    zExercise* e = Add({.uid = ex[i], .completion = i == 0 ? 0xC100u : 0u});
    e->persistentData[0].tracking.TotalReps = reps[i];
  }
  dynamic_cast<xCounter*>(zSceneFindObject(0xC100))->SetCount(4, 0);  // the first exercise done four times
  MakeSession({.uid = 0x5000});
  dynamic_cast<zExerciseSession*>(zSceneFindObject(0x5000))->persistentData[0].completionCount = 3;
  Group(0xB000, {ex[0], ex[1], ex[2], ex[3]});
  // An empty group has no exercises to share the requirement among, and its progress must come out
  // as 0.
  Group(0xB001, {});
  // This group mixes an exercise, a session and a plain counter. Its completion count is 4 + 3 =
  // 7, so the counter's own 4 is left out, and the completed goal counts the exercise and the
  // session once each.
  Group(0xB002, {ex[0], 0x5000, 0xC000});
  MakeCounter(0xC000, 4);
  const struct {
    u32 goal;
    u64 group;
    int required;
    int progress;
  } cases[] = {
      {eGoal_EXERCISE_EACH_REP_COUNT, 0xB000, 100, 10 + 25 + 25 + 25},
      {eGoal_EXERCISE_EACH_REP_COUNT, 0xB001, 100, 0},
      {eGoal_EXERCISE_TOTAL_REP_COUNT, 0xB000, 1000, 165},
      {eGoal_ITEMS_UNLOCKED, 0xB002, 10, 2},
      {eGoal_EXERCISE_COMPLETION_COUNT, 0xB002, 10, 4 + 3},
      {eGoal_EXERCISES_COMPLETED, 0xB002, 10, 2},
      {eGoal_EXERCISES_ANY_MEDAL, 0xB002, 10, 1},
      {eGoal_EXERCISES_GOLD_MEDAL, 0xB000, 10, 0},
      {eGoal_NONE, 0xB000, 10, 0},
  };
  u64 uid = 0xA000;
  int portal = 1;
  for (const auto& c : cases) {
    zAccomplishment* a = Make({.uid = uid++, .portal = portal++, .goal = c.goal, .source = c.group, .required = c.required});
    EXPECT_EQ(a->GetProgressCount(0), c.progress) << "goal " << c.goal << " over " << std::hex << c.group;
  }
  // Portals were given out in case order, so id 0 has the full group 0xB000 and id 1 the empty
  // 0xB001.
  EXPECT_TRUE(A::GroupContains(0, ex[2]));
  EXPECT_FALSE(A::GroupContains(1, ex[2]));
}

TEST_F(AccomplishmentTest, ATipGoalAddsItsRowOnce) {
  MakeCounter(0xC000, 2);
  zAccomplishment* a = Make({.uid = 0xA000, .portal = 1, .goal = eGoal_EXERCISE_TIP, .source = 0xC000, .extra = 7,
                             .required = 5});
  // Without a source and with tip id 0 it must read as 0 and add no row, so the single row below
  // belongs to the other accomplishment.
  zAccomplishment* none = Make({.uid = 0xA001, .portal = 2, .goal = eGoal_EXERCISE_TIP, .extra = 0});
  DB::Table* tips = Table("UserExerciseTipsTable");
  ASSERT_NE(tips, nullptr);
  // Reading the progress is what adds the row, here at 2 of 5 and so before the goal is reached.
  // The second read must find the row and not add another.
  EXPECT_EQ(a->GetProgressCount(0), 2);
  EXPECT_EQ(a->GetProgressCount(0), 2);
  EXPECT_EQ(none->GetProgressCount(0), 0);
  ASSERT_EQ(tips->GetEntriesNum(), 1u);
  EXPECT_EQ((Field<DB::DT_Int32>("UserExerciseTipsTable", "exercise_tip_id_pfk", 0)), 7);
  // Adding the row needs the table open, and it has to be locked again afterwards.
  EXPECT_TRUE(tips->IsLocked());
}

TEST_F(AccomplishmentTest, TheRecordIsOneBitAndAWord) {
  SerialClient serial;
  zAccomplishment* a = Make({.uid = 0xA000, .portal = 1, .goal = eGoal_PROGRAMMER_HOOKUP, .required = 5});
  zAccomplishment* b = Make({.uid = 0xA001, .portal = 2, .goal = eGoal_PROGRAMMER_HOOKUP, .required = 5});
  // A large negative number uses the full width of the word and shows that the sign survives. It
  // also stays below the required 5, so one record is saved unawarded and the other awarded.
  A::SetProgressCount(0, -123456, true, 0);
  A::SetProgressCount(1, 7, true, 0);
  A::UpdateAccomplishments(true);
  ASSERT_TRUE(b->WasAwarded(0));
  xSerial& w = serial.Rewind();
  a->Save(&w, 0);
  b->Save(&w, 0);
  // One award bit and a 32-bit count make 33 bits. Nothing is padded between records, so the
  // second starts in the middle of a byte and loading must follow the order of saving.
  EXPECT_EQ(w.bittally, 2 * 33);
  a->Reset();
  b->Reset();
  xSerial& r = serial.Rewind();
  a->Load(&r, 0);
  b->Load(&r, 0);
  EXPECT_FALSE(a->WasAwarded(0));
  EXPECT_EQ(a->GetProgressCount(0), -123456);
  EXPECT_TRUE(b->WasAwarded(0));
  EXPECT_EQ(b->GetProgressCount(0), 7);
}

TEST_F(AccomplishmentTest, ResetEventsClearTheAwardAndTheCounter) {
  zAccomplishment* a = Make({.uid = 0xA000, .portal = 1, .goal = eGoal_PROGRAMMER_HOOKUP, .required = 5});
  const struct {
    const char* name;
    u32 event;
    s16 param;
    bool cleared;
  } cases[] = {{"Reset MP for player 1", eEvent_ResetMP, 1, true},
               {"Reset MP for another", eEvent_ResetMP, 2, false},
               {"Reset", eEvent_Reset, 0, true},
               {"debug reset", eEvent_DebugReset, 0, true}};
  for (const auto& c : cases) {
    // The count is brought to 0 and then to 9, above the required 5, so each case starts from a
    // fresh award.
    A::SetProgressCount(0, 0, true, 0);
    A::SetProgressCount(0, 9, false, 0);
    A::UpdateAccomplishments(false);
    ASSERT_TRUE(a->WasAwarded(0)) << c.name;
    Vuva::EventAny p(2);
    // The player number in the event counts from 1, so 1 means the player with index 0 and 2
    // leaves that player's award alone.
    p.SetS16(0, c.param);
    zEntEvent(a, c.event, &p);
    EXPECT_EQ(a->WasAwarded(0), !c.cleared) << c.name;
    EXPECT_EQ(a->GetProgressCount(0), c.cleared ? 0 : 9) << c.name;
    // The case that keeps its award would otherwise spoil the next one, since an awarded
    // accomplishment ignores the progress calls that open the loop.
    a->persistentData[0] = {};
  }
}

TEST_F(AccomplishmentTest, SlotsGoToTheFirstOfAnIdAndLeaveWithTheirObject) {
  zAccomplishment* first = Make({.uid = 0xA000, .portal = 3, .goal = eGoal_AWARD_THROUGH_EVENT});
  zAccomplishment* second = Make({.uid = 0xA001, .portal = 3, .goal = eGoal_AWARD_THROUGH_EVENT});
  // Portals 0 and 65 fall just outside the valid 1 to 64. Like the second object on portal 3,
  // these take no slot, so the count stays at 1.
  Make({.uid = 0xA002, .portal = 0, .goal = eGoal_AWARD_THROUGH_EVENT});
  Make({.uid = 0xA003, .portal = 65, .goal = eGoal_AWARD_THROUGH_EVENT});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(A::GetAccomplishment(2), first);
  EXPECT_EQ(A::GetAccomplishmentCount(), 1);
  Deactivate(zSceneFindObject(0xA000)->GetHandle());
  // The second object on portal 3 is still there, but it does not move into the slot that came
  // free.
  EXPECT_EQ(A::GetAccomplishment(2), nullptr);
  EXPECT_EQ(A::GetAccomplishmentCount(), 0);
}

}  // namespace AccomplishmentTests
