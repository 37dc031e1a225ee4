// The custom session: entries and their results, the HUD timer segments of
// a premade session, the studio portal names, the extra domain a portal
// loads, and the streaming loader's three slots.
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSceneDependency.h"
#include "Platform/OS/RunOutcome.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using Strings = std::vector<std::string>;

// Two marks make a warm-up in these tests: the portal test gives its exercises this goal type,
// while the segment test leaves the goal 0 and sets the recipe's warmupOrCooldown flag.
constexpr u32 kWarmup = Vuva::eGoalType_Warmup;
constexpr u32 kEndurance = Vuva::eGoalType_Endurance;
constexpr u32 kTutorial = Vuva::eGoalType_Tutorial;

class CustomSessionTest : public ProgramWorld {
 protected:
  zMyCustomSession& cs() { return epm().customSession; }
  // The loads and unloads the scene asset service was asked for.
  static Strings Loads() {
    Strings out;
    // rfind with position 0 can match only at the start, which makes it a prefix test; other kinds
    // of log lines are dropped and the order of the requests is kept. The log keeps growing, so a
    // test that wants the later requests clears it first.
    for (const std::string& l : SceneTest::Log())
      if (l.rfind("load ", 0) == 0 || l.rfind("unload ", 0) == 0) out.push_back(l);
    return out;
  }
  // A pack for a part-two domain, holding nothing.
  void DomainPack(const std::string& domain) { assets.AddPack(xStrHash(domain.c_str()), domain, {}); }
  static Strings ExtraDomains() {
    Strings out;
    // A name before :: is looked up among namespaces, types and templates, so this reaches the
    // ExtraDomains namespace although the function around it has the same name.
    const auto& set = ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Scene];
    for (u32 i = 0; i < set.waitQueueSize; ++i) out.push_back(set.waitQueue[i].domainName);
    return out;
  }
};

TEST_F(CustomSessionTest, EntriesKeepTheirIntensityWithinOneToThreeAndStartWithEmptyResults) {
  MakeExercise({.uid = 0x100});
  cs().SessionSetupBegin(false);
  const struct {
    u32 given, stored;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (const auto& c : cases) {
    const int i = cs().AddExerciseToSession(0x100, c.given, 2, 9);
    ASSERT_GE(i, 0);
    EXPECT_EQ(cs().exerciseIDs[i].intensity, c.stored) << c.given;
    EXPECT_EQ(cs().exerciseIDs[i].variant, 2u);
    EXPECT_EQ(cs().exerciseIDs[i].hudTimerSegmentID, 9u);
    EXPECT_EQ(cs().gradeResults[i], 4);
    EXPECT_EQ(cs().medalResults[i], 0);
  }
  // The loop left five entries, 0 to 4, so both indices exist; the other three scores are still 0
  // and the sum is 5 + 7 = 12.
  cs().scoreResults[1] = 5;
  cs().scoreResults[4] = 7;
  cs().caloriesResults[1] = 3.5f;
  EXPECT_EQ(cs().GetSessionScore(), 12u);
  cs().RetryExercise(1);
  EXPECT_EQ(cs().scoreResults[1], 0u);
  EXPECT_EQ(cs().caloriesResults[1], 3.5f) << "a retry keeps the calories";
  EXPECT_EQ(cs().currExercise, -1);
  EXPECT_TRUE(cs().isPendingPortal);
}

TEST_F(CustomSessionTest, TheEightyFirstEntryIsRefused) {
  MakeExercise({.uid = 0x100});
  cs().SessionSetupBegin(false);
  // The returned index equals the number of entries before the call, so the fill runs through 0 to
  // 79.
  for (u32 i = 0; i < zMyCustomSession::kMaxExercises; ++i) ASSERT_EQ(cs().AddExerciseToSession(0x100, 1, 0, 0), int(i));
  TestSupport::ReportCapture reports;
  EXPECT_EQ(cs().AddExerciseToSession(0x100, 1, 0, 0), -1);
  EXPECT_EQ(cs().totalExerciseIDs, 80u);
  EXPECT_TRUE(reports.Has("a session holds 80 exercises")) << reports.text();
}

// A warm-up exercise before the first main one counts up from segment 1 and sticks at 4, a main
// one counts from 5 and sticks at 13, and a warm-up exercise after a main one counts as a
// cool-down, from 14 and stuck at 17. In "short", w w m m w w therefore gives 1 2 5 6 14 15. A
// tutorial gets 0 and uses up no number, as the warm-up after it still gets 1.
TEST_F(CustomSessionTest, APremadeSessionsSegmentsRunOneToFourFiveToThirteenAndFourteenToSeventeen) {
  struct Case {
    const char* name;
    std::vector<char> kinds;  // w warm-up exercise, m main, t tutorial
    std::vector<u32> segments;
  };
  const Case cases[] = {
      {"short", {'w', 'w', 'm', 'm', 'w', 'w'}, {1, 2, 5, 6, 14, 15}},
      {"long opening", {'w', 'w', 'w', 'w', 'w', 'w', 'm'}, {1, 2, 3, 4, 4, 4, 5}},
      {"long main", {'m', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm'}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 13, 13}},
      {"main then many cool-downs", {'m', 'w', 'w', 'w', 'w', 'w'}, {5, 14, 15, 16, 17, 17}},
      {"tutorial", {'t', 'w', 'm'}, {0, 1, 5}},
  };
  u64 uid = 0x1000;
  for (const Case& c : cases) {
    SessionRecipe session{.uid = uid++};
    for (char k : c.kinds) {
      const u64 e = uid++;
      // Two empty variants make variant 2 of the entry below a valid choice; with just one, the
      // record would be refused.
      MakeExercise({.uid = e, .goal = k == 't' ? kTutorial : 0u, .warmupOrCooldown = k == 'w', .variants = {{}, {}}});
      session.exercises.push_back({e, 2});
    }
    auto* s = Activate<zExerciseSession>(Insert(session.uid, SessionHash(), SessionBlob(session)));
    // The two calls together replace whatever the previous case left in the shared session, so the
    // entry count below matches this case alone.
    s->PremadeSessionPrepare(0);
    s->PremadeSessionAddExercises(0, false);
    ASSERT_EQ(cs().totalExerciseIDs, c.segments.size()) << c.name;
    for (u32 i = 0; i < cs().totalExerciseIDs; ++i) {
      EXPECT_EQ(cs().exerciseIDs[i].hudTimerSegmentID, c.segments[i]) << c.name << " " << i;
      EXPECT_EQ(cs().exerciseIDs[i].variant, 1u) << "the 1-based variant, 0-based";
      EXPECT_EQ(cs().exerciseIDs[i].intensity, 1u) << "intensity 0 becomes 1";
    }
    EXPECT_EQ(cs().sourceSession, s);
    EXPECT_STREQ(cs().portalName, "/JORV/Levels/GBCD") << "studio 0 by day";
  }
}

// A premade session's record names each exercise and its 1-based variant.
// An entry that names an exercise the disc lacks, or a variant the exercise
// does not have (as many as its part-two variants, at most five slots, or its
// one part two), could never be played: the studio would wait for it. The
// record is refused, named with the entry and field, the run ends at once,
// and nothing of the session is built. A saved session (its exercises from
// the save, its variants from the record's entries) is checked the same way.
TEST_F(CustomSessionTest, ASessionRecordNamingWhatTheDiscLacksIsRefusedAndNothingBuilt) {
  // The three exercises cover the ways the upper limit comes about: 0x100 relies on its one part
  // two and allows 1, 0x101 has two variants, and 0x102 has six but stops at the five slots.
  MakeExercise({.uid = 0x100});
  MakeExercise({.uid = 0x101, .variants = {{}, {}}});
  MakeExercise({.uid = 0x102, .variants = {{}, {}, {}, {}, {}, {}}});
  // The case with 0xFF000001 shows that the whole 32-bit value is checked: its low byte alone
  // would be 1, a valid variant. Written in decimal the value is 4278190081.
  struct Case {
    const char* name;
    std::vector<std::pair<u64, u32>> entries;
    std::string why;  // "": held
  } cases[] = {
      {"held", {{0x100, 1}, {0x101, 2}, {0x102, 5}}, ""},
      {"a variant past the exercise's one part two", {{0x100, 1}, {0x100, 2}},
       "its Exercises[1].Variant, 2, names no variant of the exercise 0000000000000100 (its variants are 1 to 1)"},
      {"variant 0", {{0x101, 0}},
       "its Exercises[0].Variant, 0, names no variant of the exercise 0000000000000101 (its variants are 1 to 2)"},
      {"a variant's high byte changed", {{0x101, 0xFF000001}},
       "its Exercises[0].Variant, 4278190081, names no variant of the exercise 0000000000000101 (its variants are 1 "
       "to 2)"},
      {"a sixth variant past the five slots", {{0x102, 6}},
       "its Exercises[0].Variant, 6, names no variant of the exercise 0000000000000102 (its variants are 1 to 5)"},
      {"an exercise the disc lacks", {{0x100, 1}, {0x999, 1}},
       "its Exercises[1].Exercise, 0000000000000999, names no exercise the disc holds"},
      {"a uid of another kind", {{0x5000, 1}},
       "its Exercises[0].Exercise, 0000000000005000, names no exercise the disc holds"},
  };
  // The first session takes the uid 0x5000, which the last case then names as an exercise: the
  // object exists, but it is a session, so it must be refused like an unknown uid.
  u64 uid = 0x5000;
  for (const bool saved : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(saved ? "a saved session" : "a premade session");
      // A damaged-pack exit noted by one case would otherwise still be there when the next one
      // checks for it.
      Platform::RunOutcome::Reset();
      auto* s = MakeSession({.uid = uid, .saved = saved, .exercises = c.entries});
      if (saved) {
        // The save names the record's exercises.
        zSavedExerciseData& d = *s->persistentData[0].savedExercises;
        // The ids now come from the save while the variants stay in the record's entries, so count
        // and order must match the entries or the wrong pair would be checked.
        d.mNumExercises = static_cast<int>(c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) d.mExerciseIDs[i] = c.entries[i].first;
      }
      char why[200] = {};
      EXPECT_EQ(s->EntriesHeld(why, sizeof why), c.why.empty());
      EXPECT_EQ(why, c.why);
      TestSupport::ReportCapture reports;
      s->PremadeSessionPrepare(0);
      s->PremadeSessionAddExercises(0, false);
      // The held case runs first in each pass and leaves three entries, so the 0 after the next
      // case also shows that a refused session does not keep what was there.
      EXPECT_EQ(cs().totalExerciseIDs, c.why.empty() ? c.entries.size() : 0u);
      EXPECT_EQ(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged), !c.why.empty());
      char said[120];
      std::snprintf(said, sizeof said,
                    "the run cannot go on without the ExerciseSession %016llx, pressing the power button",
                    static_cast<unsigned long long>(uid));
      EXPECT_EQ(reports.Has(said), !c.why.empty()) << reports.text();
      ++uid;
    }
  }
  Platform::RunOutcome::Reset();
}

TEST_F(CustomSessionTest, PortalNamesFollowStudioAndTimeOfDay) {
  const struct {
    eStudio studio;
    eTimeOfDay time;
    const char* portal;
  } cases[] = {
      {eStudio_GBC, eTimeOfDay_Day, "/JORV/Levels/GBCD"},     {eStudio_GDL, eTimeOfDay_Afternoon, "/JORV/Levels/GDLA"},
      {eStudio_GHH, eTimeOfDay_Night, "/JORV/Levels/GHHN"},   {END_eStudio_ENUM, eTimeOfDay_Day, ""},
  };
  for (const auto& c : cases) {
    // A leftover name makes sure that the unknown studio's empty string was written and not merely
    // found.
    std::strcpy(cs().portalName, "stale");
    TestSupport::ReportCapture reports;
    cs().SetStudio(c.studio, c.time);
    EXPECT_STREQ(cs().portalName, c.portal) << c.studio << " " << c.time;
    EXPECT_EQ(reports.Has("the portal name is left empty"), c.portal[0] == 0) << reports.text();
  }
  for (int setting : {2, 3, 4}) {
    globals.chooseSceneByTime = static_cast<char>(setting);
    EXPECT_EQ(zMyCustomSession::getStudioTimeIndex(eTimeOfDay_Default), setting - 2);
  }
  EXPECT_EQ(zMyCustomSession::GetStudioByName("/jorv/levels/gdln"), eStudio_GDL) << "without regard to case";
  EXPECT_EQ(zMyCustomSession::GetStudioByName("/JORV/Levels/XXXX"), END_eStudio_ENUM);

  const std::string longName(400, 'x');
  cs().SetStudio(longName.c_str());
  EXPECT_EQ(std::strlen(cs().portalName), 255u) << "cut and terminated";
  char out[8];
  cs().SetStudio("/JORV/Levels/GHHA");
  // The studio is worked out from the full stored name, not from the copy: the 8-byte buffer holds
  // just seven characters and the terminator, "/JORV/L", yet GHH is still recognised.
  EXPECT_EQ(cs().GetStudio(out, sizeof out), eStudio_GHH);
  EXPECT_STREQ(out, "/JORV/L");
}

TEST_F(CustomSessionTest, APortalLoadsTheFirstMainExercisesDomainOnlyAfterWarmUps) {
  MakeExercise({.uid = 0x100, .goal = kWarmup, .part2Scene = "jorv/ex/warm"});
  MakeExercise({.uid = 0x101, .goal = kWarmup, .part2Scene = "jorv/ex/warm2"});
  MakeExercise({.uid = 0x200, .part2Scene = "jorv/ex/main"});
  const struct {
    const char* name;
    std::vector<u64> entries;
    Strings extra;
  } cases[] = {
      {"only warm-ups", {0x100, 0x101}, {}},
      {"warm-ups first", {0x100, 0x101, 0x200}, {"jorv/ex/main"}},
      {"main first", {0x200, 0x100}, {}},
  };
  for (const auto& c : cases) {
    ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Scene].Reset();
    cs().SessionSetupBegin(false);
    for (u64 e : c.entries) cs().AddExerciseToSession(e, 1, 0, 0);
    // The queue is filled from the entries already added, so this call comes last. In the second
    // case the two warm-up domains are passed over and just jorv/ex/main is queued; when the main
    // exercise is the first entry, nothing is.
    cs().PrepareForPortal();
    EXPECT_EQ(ExtraDomains(), c.extra) << c.name;
  }
}

// The loader moves domains through loadInfo: LoadNextExercise fills slot 2, ExerciseFinish shifts
// slot 2 to 1 and slot 1 to 0, and PrepareNextExercise unloads slot 0 and then asks for the next
// domain.
class StreamingTest : public CustomSessionTest {
 protected:
  // Entries of exercises by domain, the manager playing entry `current`.
  void Session(const std::vector<std::string>& domains, int current) {
    cs().SessionSetupBegin(false);
    cs().isPendingPortal = false;
    u64 uid = 0x100;
    for (const std::string& d : domains) {
      MakeExercise({.uid = uid, .part2Scene = d});
      if (!d.empty()) DomainPack(d);
      cs().AddExerciseToSession(uid++, 1, 0, 0);
    }
    // The session's index, the manager's index and the manager's exercise pointer are set
    // together, so that the loader sees one consistent current exercise. With current -1 nothing
    // plays yet and the unsigned index becomes 0xFFFFFFFF.
    cs().currExercise = current;
    epm().currentExerciseInSession = static_cast<u32>(current);
    epm().currentExercise = cs().ExerciseAt(current);
  }
};

TEST_F(StreamingTest, TheNextDomainIsSkippedWhenItIsTheCurrentOneExceptInAWrapUp) {
  Session({"jorv/ex/a", "jorv/ex/a", "jorv/ex/b"}, 0);
  cs().LoadNextExercise();
  EXPECT_EQ(Loads(), Strings{"load jorv/ex/b"}) << "the second exercise shares the first's domain";
  EXPECT_EQ(cs().loadInfo[2].state, LOADING);
  EXPECT_EQ(cs().loadInfo[2].domainNameHash, xStrHash("jorv/ex/b"));

  SceneTest::Log().clear();
  // Slot 2 is still marked LOADING from the first call; setting it idle by hand lets the second
  // call use it again.
  cs().loadInfo[2].state = IDLE;
  epm().exerciseState = eES_WrapUp;
  cs().LoadNextExercise();
  EXPECT_EQ(Loads(), Strings{"load jorv/ex/a"}) << "in a wrap-up the domain is loaded again";
}

TEST_F(StreamingTest, AnExerciseWithoutADomainCountsAsLoadedAtOnce) {
  Session({"jorv/ex/a", ""}, 0);
  cs().LoadNextExercise();
  EXPECT_EQ(cs().loadInfo[2].state, LOADEDPERM);
  EXPECT_EQ(cs().loadInfo[2].domainNameHash, xStrHash(""));
  EXPECT_EQ(cs().loadInfo[2].bucketId, 0) << "no bucket";
  EXPECT_EQ(Loads(), Strings{});
  cs().ExerciseFinish();
  EXPECT_EQ(cs().currExercise, 1);
  EXPECT_EQ(cs().loadInfo[1].state, LOADEDPERM);
}

TEST_F(StreamingTest, ADomainTheSceneHoldsAlreadyIsNotLoadedAgain) {
  Session({"", "jorv/ex/a"}, 0);
  // The entry tells the loader that the pack already belongs to a load set of the scene, so slot 2
  // ends as loaded without a request.
  hooks.packLoadSets[xStrHash("jorv/ex/a")] = 77;
  cs().LoadNextExercise();
  EXPECT_EQ(cs().loadInfo[2].state, LOADEDPERM);
  EXPECT_EQ(Loads(), Strings{});
}

TEST_F(StreamingTest, TheSlotsShiftAsExercisesFinishAndTheOldDomainIsUnloaded) {
  Session({"jorv/ex/a", "jorv/ex/b", "jorv/ex/c"}, -1);
  cs().subsessionLowWatermark = 0;
  assets.loadSteps = 2;
  // The first frame starts the first exercise's domain; the session is not
  // ready until it is in.
  EXPECT_FALSE(cs().UpdateExerciseLoad());
  EXPECT_EQ(cs().loadInfo[2].state, LOADING);
  EXPECT_FALSE(cs().InitalLoadFinished());
  EXPECT_TRUE(cs().UpdateExerciseLoad());
  // Finishing the first load also makes its entry current: the index goes from -1 to 0, the slot
  // content moves from 2 to 1, and slot 2 is free again.
  EXPECT_EQ(cs().currExercise, 0);
  EXPECT_EQ(cs().loadInfo[1].state, LOADED);
  EXPECT_EQ(cs().loadInfo[2].state, IDLE);
  EXPECT_TRUE(cs().InitalLoadFinished());
  assets.loadSteps = 1;

  epm().currentExercise = cs().ExerciseAt(0);
  cs().PrepareNextExercise();  // slot 0 is idle: straight on to the next
  EXPECT_EQ(cs().loadInfo[2].state, LOADING);
  cs().UpdateExerciseLoad();
  EXPECT_EQ(cs().loadInfo[2].state, LOADED);
  cs().ExerciseFinish();
  EXPECT_EQ(cs().currExercise, 1);
  EXPECT_EQ(cs().loadInfo[0].domainNameHash, xStrHash("jorv/ex/a"));

  SceneTest::Log().clear();
  epm().currentExercise = cs().ExerciseAt(1);
  cs().PrepareNextExercise();
  EXPECT_EQ(cs().loadInfo[0].state, UNLOADING);
  // Just the unload is asked for: the load of c waits until slot 0 is empty, so the old domain is
  // gone before the new one is requested.
  EXPECT_EQ(Loads(), Strings{"unload jorv/ex/a"});
  EXPECT_TRUE(cs().IsExerciseLoading());
  EXPECT_FALSE(cs().CanSkip()) << "while a domain unloads";
  cs().UpdateExerciseLoad();  // its load set reports unloaded: the next is asked for
  EXPECT_EQ(cs().loadInfo[0].state, IDLE);
  EXPECT_EQ(Loads(), (Strings{"unload jorv/ex/a", "load jorv/ex/c"}));
}

TEST_F(StreamingTest, AStreamedPartTwoObjectJoinsItsExerciseAndLeavesItWithItsDomain) {
  constexpr u32 kStudio = 0x47424344;  // 'GBCD'
  // Exercise and part-two object name each other by uid, 0x100 and 0x200, but sit in different
  // packs, so the link can be made only after the domain has joined.
  assets.AddPack(kStudio, "/JORV/Levels/GBCD", {ExerciseHandle({.uid = 0x100, .part2 = 0x200, .part2Scene = "jorv/ex/a"}),
                                                ExerciseHandle({.uid = 0x101})});
  assets.AddPack(xStrHash("jorv/ex/a"), "jorv/ex/a", {Part2Handle({.uid = 0x200, .part1 = 0x100})});
  ASSERT_TRUE(InitScene(kStudio, "/JORV/Levels/GBCD"));
  cs().SessionSetupBegin(false);
  cs().AddExerciseToSession(0x100, 1, 0, 0);
  cs().AddExerciseToSession(0x101, 1, 0, 0);
  cs().isPendingPortal = false;
  ASSERT_TRUE(cs().UpdateExerciseLoad());
  auto* e = dynamic_cast<zExercise*>(zSceneFindObject(0x100));
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->exercise2[0], nullptr) << "set up as its domain joined the scene";
  EXPECT_EQ(e->exercise2[0]->exercise1, e);

  cs().LoadNextExercise();  // the second exercise has no domain
  cs().ExerciseFinish();
  epm().currentExercise = cs().ExerciseAt(1);
  cs().PrepareNextExercise();  // the first exercise's domain goes
  EXPECT_EQ(cs().loadInfo[0].state, UNLOADING);
  // The pointers are checked while slot 0 is still UNLOADING: they must be cleared before the
  // domain's memory goes, not after the unload has finished.
  EXPECT_EQ(e->exercise2[0], nullptr) << "no pointer to the part-two object outlives its domain";
  EXPECT_EQ(e->asset2[0], nullptr);
}

}  // namespace
