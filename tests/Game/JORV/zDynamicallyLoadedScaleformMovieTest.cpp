// The tutorial movie loaded on demand: a domain of its own loaded and the
// movie registered, the same movie asked again changing nothing, a switch
// taking three calls, a request without a free load set waiting, and the
// immediate unload.
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using Strings = std::vector<std::string>;

// The movie under test is a plain member, stepped by hand, and the hooks' log shows what it asked
// of the load sets and the movie player.
class TutorialMovie : public ProgramWorld {
 protected:
  void SetUp() override {
    ProgramWorld::SetUp();
    // These two probes are the movies that can be found. A uid without a probe, such as 0x9999
    // further down, stands for a missing one.
    Probe(0x4000);
    Probe(0x4001);
    // Sets how often a load is asked about before it counts as finished; a high number keeps a
    // domain loading.
    hooks.loadQueries = 1;
  }
  // Updates until the movie is ready (at most n).
  int UpdateUntilReady(int n = 10) {
    // The number of updates used is returned, so a test can check how many calls a request took;
    // -1 means it never became ready.
    for (int i = 1; i <= n; ++i) {
      movie.Update();
      if (movie.IsReady()) return i;
    }
    return -1;
  }
  Strings Take() {
    // The log is emptied on reading, so each check sees just the calls made since the one before
    // it.
    Strings out = hooks.log;
    hooks.log.clear();
    return out;
  }
  zDynamicallyLoadedScaleformMovie movie;
};

TEST_F(TutorialMovie, AMovieInItsOwnDomainLoadsThenIsFoundAndRegistered) {
  EXPECT_EQ(movie.loadID, 0xFFFFFFFFu);
  // Load notes the wish and Update acts on it, so nothing appears in the log until the next line
  // that updates.
  movie.Load("jorv/tutorials/righthand", 0x4000);
  EXPECT_EQ(Take(), Strings{}) << "a request only";
  EXPECT_FALSE(movie.IsReady());
  movie.Update();
  EXPECT_EQ(Take(), (Strings{"loadset create 10", "loadset add 10 jorv/tutorials/righthand", "loadset load 10"}));
  EXPECT_FALSE(movie.IsReady()) << "loading";
  EXPECT_FALSE(movie.IsPlaying());
  movie.Play();
  EXPECT_EQ(Take(), Strings{}) << "no play before it is ready";
  EXPECT_GT(UpdateUntilReady(), 0);
  EXPECT_EQ(Take(), Strings{"movie register 0x4000"});

  // The same movie asked for again: nothing reloads or restarts.
  movie.Load("jorv/tutorials/righthand", 0x4000);
  // Several updates are run because a restart would be spread over more than one of them.
  for (int i = 0; i < 5; ++i) movie.Update();
  EXPECT_EQ(Take(), Strings{});
  EXPECT_TRUE(movie.IsReady());

  movie.Play();
  EXPECT_TRUE(movie.IsPlaying());
  EXPECT_TRUE(movie.Stop()) << "one stop stopped it";
  EXPECT_EQ(Take(), (Strings{"movie play 0x4000", "movie stop 0x4000"}));
}

TEST_F(TutorialMovie, SwitchingDomainsStopsThenReleasesThenLoads) {
  movie.Load("jorv/tutorials/a", 0x4000);
  ASSERT_GT(UpdateUntilReady(), 0);
  movie.Play();
  Take();
  movie.Load("jorv/tutorials/b", 0x4001);
  // The movie goes a call before its domain, so the set is still loaded while the movie is being
  // stopped and taken off the register.
  movie.Update();  // stops and deregisters the old movie; its domain stays
  EXPECT_EQ(Take(), (Strings{"movie stop 0x4000", "movie deregister 0x4000"}));
  // Load sets are numbered from 10 upwards, so 11 shows that a new set was made and the old one
  // not used again.
  movie.Update();  // releases it and starts the new load
  EXPECT_EQ(Take(), (Strings{"loadset unload 10", "loadset create 11", "loadset add 11 jorv/tutorials/b",
                             "loadset load 11"}));
  EXPECT_GT(UpdateUntilReady(), 0);
  EXPECT_EQ(Take(), Strings{"movie register 0x4001"});
  EXPECT_EQ(movie.domainPath, std::string("jorv/tutorials/b"));
}

TEST_F(TutorialMovie, WithoutAFreeLoadSetTheRequestWaitsAndIsAskedAgain) {
  // Each update asks again while no set is free, and the request must survive those refusals.
  hooks.freeLoadSets = false;
  movie.Load("jorv/tutorials/a", 0x4000);
  TestSupport::ReportCapture reports;
  movie.Update();
  movie.Update();
  EXPECT_EQ(Take(), (Strings{"loadset none", "loadset none"}));
  EXPECT_TRUE(reports.Has("no free load set")) << reports.text();
  EXPECT_EQ(movie.loadID, 0xFFFFFFFFu) << "no -1 passed on";
  EXPECT_EQ(movie.dynamicScaleformUID, 0u) << "still pending";
  hooks.freeLoadSets = true;
  EXPECT_GT(UpdateUntilReady(), 0);
  // The refused attempts used up no number, so the first set that is really made is still 10.
  EXPECT_EQ(movie.loadID, 10u);
}

TEST_F(TutorialMovie, AMovieOfTheSceneNeedsNoDomainAndAMissingOneIsNeverReady) {
  // Without a domain path there is nothing to load or register; the movie is looked up in the
  // scene.
  movie.Load(nullptr, 0x4001);
  EXPECT_EQ(UpdateUntilReady(), 2) << "one call takes the request, the next finds it";
  EXPECT_EQ(Take(), Strings{}) << "no load set, no registration";

  movie.Load(nullptr, 0x9999);
  // The empty log at the end also covers this switch: the scene's movie was never registered here,
  // so leaving it must not deregister it.
  EXPECT_EQ(UpdateUntilReady(5), -1);
  EXPECT_FALSE(movie.Stop());
  movie.Play();
  EXPECT_EQ(Take(), Strings{});
}

TEST_F(TutorialMovie, AnImmediateUnloadEmptiesTheObject) {
  movie.Load("jorv/tutorials/a", 0x4000);
  ASSERT_GT(UpdateUntilReady(), 0);
  movie.Play();
  Take();
  // The immediate form does its work inside the call, in the order stop, deregister, unload, with
  // no update in between.
  movie.Unload(true);
  EXPECT_EQ(Take(), (Strings{"movie stop 0x4000", "movie deregister 0x4000", "loadset unload 10"}));
  EXPECT_EQ(movie.loadID, 0xFFFFFFFFu);
  EXPECT_EQ(movie.dynamicScaleform, nullptr);
  EXPECT_EQ(movie.domainPath, nullptr);
  EXPECT_EQ(movie.nextDynamicScaleformUID, 0u);
  // Asking for the current movie normally changes nothing, so the same path and uid are used on
  // purpose: a value left over from before the unload would stop this load from starting.
  movie.Load("jorv/tutorials/a", 0x4000);
  movie.Update();
  EXPECT_EQ(Take(), (Strings{"loadset create 11", "loadset add 11 jorv/tutorials/a", "loadset load 11"}))
      << "afresh: no stale set or movie";
}

TEST_F(TutorialMovie, ARequestWhileADomainStillLoadsReleasesItAtOnce) {
  hooks.loadQueries = 100;  // the first domain never finishes
  movie.Load("jorv/tutorials/a", 0x4000);
  movie.Update();
  movie.Update();
  Take();
  movie.Load("jorv/tutorials/b", 0x4001);
  // The switch takes one update less than with a finished movie, because there is nothing to stop
  // or deregister first.
  movie.Update();  // no movie to stop: the loading set goes and the new one starts
  EXPECT_EQ(Take(), (Strings{"loadset unload 10", "loadset create 11", "loadset add 11 jorv/tutorials/b",
                             "loadset load 11"}));
  hooks.loadQueries = 1;
  EXPECT_GT(UpdateUntilReady(), 0);
  EXPECT_EQ(Take(), Strings{"movie register 0x4001"});
}

TEST_F(TutorialMovie, AskingForNoMovieReleasesTheCurrentOne) {
  movie.Load("jorv/tutorials/a", 0x4000);
  ASSERT_GT(UpdateUntilReady(), 0);
  Take();
  // A uid of 0 asks for no movie, and the path given with it is dropped so that no domain is
  // loaded for nothing.
  movie.Load("jorv/tutorials/ignored", 0);
  EXPECT_EQ(movie.nextDomainPath, nullptr) << "no movie, no domain";
  for (int i = 0; i < 4; ++i) movie.Update();
  // The movie was never played, so no stop is logged before it is deregistered.
  EXPECT_EQ(Take(), (Strings{"movie deregister 0x4000", "loadset unload 10"}));
  EXPECT_EQ(movie.loadID, 0xFFFFFFFFu);
  EXPECT_EQ(movie.dynamicScaleformUID, 0u);
  EXPECT_FALSE(movie.IsReady());
}

TEST(TutorialTable, TheOtherConsolesEntriesAreNamedAtTheirPlaces) {
  using A = Vuva::zExercisePeripheralScreensAsset;
  struct Case {
    int entry;
    std::size_t tableAt, entryAt;
  };
  // Offsets are bytes from the start of the asset: the table's own offset plus the entry number
  // times the entry size must land on the last number. An entry added or moved in an earlier table
  // would shift those that follow.
  const Case cases[] = {
      {A::TwoPlayerBothHandsTwoRemotesLeftHand, offsetof(A, ScreensWii), 240},
      {static_cast<int>(A::PS3Entry::BothHandsLeftHanded), offsetof(A, ScreensPS3), 368},
      {static_cast<int>(A::PS3Entry::TwoPlayerBothHandsLeftHanded), offsetof(A, ScreensPS3), 432},
      {static_cast<int>(A::Xbox360Entry::StandFrontArrows), offsetof(A, ScreensXbox360), 544},
      {static_cast<int>(A::Xbox360Entry::GroundFront), offsetof(A, ScreensXbox360), 576},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.tableAt + sizeof(Vuva::PeripheralEntry) * static_cast<std::size_t>(c.entry), c.entryAt) << c.entryAt;
  EXPECT_EQ(A::kPS3Entries, 12);
  EXPECT_EQ(A::kXbox360Entries, 9);
  // The last table ends exactly where the asset does, so its entry count can't be too small or too
  // large without failing here.
  EXPECT_EQ(offsetof(A, ScreensXbox360) + sizeof(Vuva::PeripheralEntry) * A::kXbox360Entries, sizeof(A));
}

}  // namespace
