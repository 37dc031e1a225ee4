/*
 * Exercises the animation effect runner: states of an owner start, run, loop and stop their visual
 * effects, sounds and one-liners, and the tests compare the resulting events with expected text.
 * Most tests build an EffectSet and pass old and new state times straight to the AnimEffect
 * functions, while two go through a real animation player. Owner and effect set together select a
 * pair in a visual queue and a sound queue, and a pair remembers what has started. The fixture
 * sets up the services, queues and scene assets that the cases share, and the last test checks the
 * ring queue alone.
 */
#include "Game/Effects/zAnimFX.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/Effects/zFXSpawn.h"
#include "tests/Game/Effects/AnimFXTestSupport.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace anim_fx_test {

using AnimFXTest::EffectSet;
using AnimFXTest::Owner;

// The event text shows spawner ids in hex without a prefix, so kSpark reads as "spawn 900" and
// kSplash as "spawn 902".
constexpr u64 kSpark = 0x900, kDust = 0x901, kSplash = 0x902, kLine = 0x950;

// Sounds are heard through the audio stand-in; kLine is a scene one-liner of
// priority 3 (it interrupts its own speaker's line) saying "line".
class AnimEffectsTest : public TestSupport::AnimWorld {
 protected:
  // Scripts and the one-liner are placed before the effect queues and the one-liner system are
  // initialised. The final Take throws away whatever was recorded on the way, so a test's first
  // Take holds its own events only.
  void SetUp() override {
    AnimWorld::SetUp();
    sound.Start(AnimFXTest::EffectSounds());
    for (u64 uid : {kSpark, kDust, kSplash})
      scripts.push_back(Activate<FX::zFXSpawnObject>(
          Insert(uid, Tools::TypeHash("FXSpawn"), TestSupport::PooledEffects::ScriptRecord(uid))));
    PlaceLine(kLine);
    zAnimRegisterServices();
    InitAnimFXInstances();
    zOneLinerSystem::SceneInit();
    rec.Take();
  }
  void TearDown() override {
    // Pairs go first, while the spawners they hold and the scripts behind those still exist.
    DeInitAnimFXInstances(false);
    zFXScriptSpawnPtMgr::Reset();  // the copies go before their scripts
    for (FX::zFXSpawn* s : scripts) s->ClearOnSceneExit();
    zOneLinerSystem::Reset();
    xAnimSetEffectRunner(nullptr);
    zSceneClearHooks();
    globals.NoSoundFX = false;
    sound.Stop();
    AnimWorld::TearDown();
  }
  // A one-liner record written by the tools, loaded in the scene (on a row
  // borrowed for the test: one-liners have none of their own).
  void PlaceLine(u64 uid) {
    // The record gets priority 3 and one simple sound source, and is then inserted under the Timer
    // type, which lineFix and lineCreate direct to the one-liner's own fix routine and create
    // function.
    Tools::SchemaWriter w(Vuva::kOneLinerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Timer"), 1);
    root.Set("Priority", 3).Set("OneLinerType.type", Vuva::eOneLinerType_Simple);
    TestSupport::WriteSoundSource(root.Embed("OneLinerType.SimpleOneLiner.SoundSource"),
                                  {0, AnimFXTest::kLineSource}, "FX.fdp");
    // A fatal assertion returns from PlaceLine alone; SetUp would carry on, with the test already
    // marked as failed.
    ASSERT_NE(Activate<zOneLiner>(Insert(uid, Tools::TypeHash("Timer"), w.Finish())), nullptr);
  }

  // As fixture members, these two exist before SetUp runs and until after TearDown, so the Timer
  // row already serves one-liners when PlaceLine activates its asset.
  TestSupport::ScopedFix lineFix{Util::RTTID_Timer, &Schema::FixRoutine<Vuva::kOneLinerRecord>};
  TestSupport::ScopedCreate lineCreate{Util::RTTID_Timer, &Vuva::zOneLinerAsset::Create};
  TestSupport::SoundStage sound;
  // Take returns the events since the previous Take and clears them, so an expected "" means that
  // nothing happened in between. Taken is a count of spawners currently out: it falls again when
  // they are returned.
  AnimFXTest::Records rec;
  std::vector<FX::zFXSpawn*> scripts;
  // The owner ids show up in hex in the event text, hence "for a" and "for b"; Emitters reports
  // the same ids as numbers.
  Owner a{0xA}, b{0xB};
};

TEST_F(AnimEffectsTest, TwoStatesOfAnOwnerGetTwoPairsAndTheSameStateAgainReusesItsPair) {
  EffectSet idle, wave;
  idle.Vfx(0.0f, 0.0f, kSpark).Sound(0.0f, 0.0f, 1);
  wave.Vfx(0.0f, 0.0f, kDust).Sound(0.0f, 0.0f, 2);
  AnimEffectStart(&a, &idle.fx, 0.1f, "Idle");
  AnimEffectStart(&a, &wave.fx, 0.1f, "Wave");
  EXPECT_EQ(xAnimVFXPairs().size, 2);
  EXPECT_EQ(xAnimSFXPairs().size, 2);
  // Both spawns stand ahead of both sounds although idle was started before wave, so the text does
  // not give the order of calls across the two kinds.
  EXPECT_EQ(rec.Take(), "spawn 900, spawn 901, play 1 for a, play 2 for a");

  AnimEffectStart(&a, &idle.fx, 0.2f, "Idle");
  AnimEffectRun(&a, &idle.fx, 0.2f, 0.5f, "Idle");
  EXPECT_EQ(xAnimVFXPairs().size, 2);
  EXPECT_EQ(xAnimSFXPairs().size, 2);
  EXPECT_EQ(rec.Take(), "") << "the pair remembers what started";

  AnimEffectStart(&b, &idle.fx, 0.1f, "Idle");
  EXPECT_EQ(xAnimVFXPairs().size, 3) << "another owner of the same set has its own pair";
  EXPECT_EQ(rec.Take(), "spawn 900, play 1 for b");
}

TEST_F(AnimEffectsTest, AnEndTimeOfZeroKeepsTheSpawnerUntilTheStateStopsOrLoops) {
  EffectSet s;
  // The spark starts at 0.2 with no end, the dust runs from 0.1 to 0.5. The step from 0 to 0.3
  // passes both starts, and the step from 0.3 to 0.6 passes the one end.
  s.Vfx(0.2f, 0.0f, kSpark).Vfx(0.1f, 0.5f, kDust);
  AnimEffectStart(&a, &s.fx, 0.0f, "Hop");
  EXPECT_EQ(rec.Take(), "") << "neither has reached its start";
  AnimEffectRun(&a, &s.fx, 0.0f, 0.3f, "Hop");
  EXPECT_EQ(rec.Take(), "spawn 900, spawn 901");
  AnimEffectRun(&a, &s.fx, 0.3f, 0.6f, "Hop");
  EXPECT_EQ(rec.Take(), "return 901") << "the second ends at 0.5";
  AnimEffectRun(&a, &s.fx, 0.6f, 50.0f, "Hop");
  EXPECT_EQ(rec.Take(), "") << "an end time of 0 has no end";

  AnimEffectLoop(&a, &s.fx, 50.0f, 60.0f, "Hop");
  EXPECT_EQ(rec.Take(), "return 900");
  EXPECT_EQ(xAnimVFXPairs().size, 0);
  // The new time is smaller than the old one, as after a wrap. The loop call has removed the pair,
  // so this run has to make a fresh one, and 0.25 lies past both starts.
  AnimEffectRun(&a, &s.fx, 60.0f, 0.25f, "Hop");
  EXPECT_EQ(rec.Take(), "spawn 900, spawn 901") << "both start again in the next loop";

  AnimEffectStop(&a, &s.fx);
  EXPECT_EQ(rec.Take(), "return 900, return 901");
  EXPECT_EQ(rec.Taken(), 0);
}

TEST_F(AnimEffectsTest, ASurfaceChangeRestartsTheEffectsWithTheOverrideSpawner) {
  int grass = 0, water = 0, stone = 0;
  rec.surfaces[&grass] = {3, "grass"};
  rec.surfaces[&water] = {7, "water"};
  EffectSet s;
  // The pairs in braces map a surface type to a replacement spawner: water is type 7 and gets
  // kSplash, while grass is type 3, matches neither entry and keeps kSpark.
  s.Vfx(0.0f, 0.0f, kSpark, {{7, kSplash}, {9, kDust}}).Sound(0.0f, 0.0f, AnimFXTest::kSurfaceSource);
  a.surface = &grass;
  AnimEffectStart(&a, &s.fx, 0.1f, "Run");
  EXPECT_EQ(rec.Take(), "spawn 900, play grass for a")
      << "no override for type 3: the base spawner; the surface names the sound";
  AnimEffectRun(&a, &s.fx, 0.1f, 0.2f, "Run");
  EXPECT_EQ(rec.Take(), "");

  a.surface = &water;
  AnimEffectRun(&a, &s.fx, 0.2f, 0.3f, "Run");
  EXPECT_EQ(rec.Take(), "return 900, spawn 902") << "sounds are not restarted by a surface";

  a.surface = &stone;  // a surface whose type is not known
  AnimEffectRun(&a, &s.fx, 0.3f, 0.4f, "Run");
  EXPECT_EQ(rec.Take(), "return 902, spawn 900");
  // Leaving the surface restarts the effect even though stone and no surface both lead to the base
  // spawner: 900 is returned and spawned again.
  a.surface = nullptr;
  AnimEffectRun(&a, &s.fx, 0.4f, 0.5f, "Run");
  EXPECT_EQ(rec.Take(), "return 900, spawn 900");
}

TEST_F(AnimEffectsTest, WithAFullSoundQueueANewOwnerPlaysNeitherSoundsNorOneLiners) {
  EffectSet s;
  s.Sound(0.0f, 0.0f, 1);
  std::vector<std::unique_ptr<Owner>> owners;
  for (int i = 0; i < kAnimSFXPairs; ++i) {
    // Pairs are looked up by the owner's address, so each Owner is allocated separately and stays
    // put when the vector grows.
    owners.push_back(std::make_unique<Owner>(0x100 + i));
    AnimEffectStart(owners.back().get(), &s.fx, 0.1f, "Talk");
  }
  ASSERT_EQ(xAnimSFXPairs().size, kAnimSFXPairs);
  rec.Take();

  EffectSet talk;
  talk.Sound(0.0f, 0.0f, 2).Line(0.0f, kLine).Vfx(0.0f, 0.0f, kSpark);
  AnimEffectStart(&a, &talk.fx, 0.1f, "Talk");
  EXPECT_EQ(rec.Take(), "spawn 900") << "visual effects have their own queue";
  EXPECT_EQ(xAnimSFXPairs().size, kAnimSFXPairs);

  // Once a pair is free the owner is heard.
  AnimEffectStop(owners[0].get(), &s.fx);
  rec.Take();
  // An old time of -1 puts the line's start time of 0 inside this step. The spark is not spawned
  // again, because its visual pair from the earlier start is still there.
  AnimEffectRun(&a, &talk.fx, -1.0f, 0.2f, "Talk");
  EXPECT_EQ(rec.Take(), "play 2 for a, play line for a") << "a's line is said by a";
}

TEST_F(AnimEffectsTest, TheVisualPairBeyond128TakesOverTheOldestAndHandsBackItsSpawners) {
  EffectSet s;
  s.Vfx(0.0f, 0.0f, kSpark).Vfx(0.0f, 0.0f, kDust);
  std::vector<std::unique_ptr<Owner>> owners;
  // One owner more than there are pairs: the first kAnimVFXPairs fill the queue and the last one
  // has to displace owners[0].
  for (int i = 0; i <= kAnimVFXPairs; ++i) owners.push_back(std::make_unique<Owner>(0x100 + i));
  for (int i = 0; i < kAnimVFXPairs; ++i) AnimEffectStart(owners[i].get(), &s.fx, 0.1f, "Glow");
  EXPECT_EQ(rec.Taken(), 2 * kAnimVFXPairs);
  rec.Take();

  AnimEffectStart(owners[kAnimVFXPairs].get(), &s.fx, 0.1f, "Glow");
  EXPECT_EQ(rec.Take(), "return 900, return 901, spawn 900, spawn 901");
  EXPECT_EQ(xAnimVFXPairs().size, kAnimVFXPairs);
  // Two spawners came back and two went out, so the total stays at two for each pair.
  EXPECT_EQ(rec.Taken(), 2 * kAnimVFXPairs) << "no spawner is lost with the displaced pair";
  EXPECT_EQ(FindPair(owners[0].get(), &s.fx, xAnimVFXPairs()), nullptr);
  EXPECT_NE(FindPair(owners[1].get(), &s.fx, xAnimVFXPairs()), nullptr);
  EXPECT_NE(FindPair(owners[kAnimVFXPairs].get(), &s.fx, xAnimVFXPairs()), nullptr);
}

TEST_F(AnimEffectsTest, ALoopLetsOneShotSoundsPlayOutAndStartAgainWhileLoopingOnesPlayOn) {
  EffectSet s;  // 1 is the one-shot
  // The third sound starts at 0.5 but ends at 0.3, so no time is both past its start and before
  // its end. The other two have an end of 0, which means no end.
  s.Sound(0.1f, 0.0f, 1).Sound(0.0f, 0.0f, 2).Sound(0.5f, 0.3f, 3);
  AnimEffectStart(&a, &s.fx, 0.2f, "Step");
  EXPECT_EQ(rec.Take(), "play 1 for a, play 2 for a") << "a sound starts after its start time, before its end";
  AnimEffectRun(&a, &s.fx, 0.2f, 0.9f, "Step");
  EXPECT_EQ(rec.Take(), "") << "the third's end lies before its start";

  using Ids = std::vector<u64>;
  AnimEffectLoop(&a, &s.fx, 0.9f, 1.0f, "Step");
  EXPECT_EQ(rec.Take(), "") << "nothing stops";
  EXPECT_EQ(AnimFXTest::Records::Emitters("s1"), Ids{0}) << "the one-shot plays out detached";
  EXPECT_EQ(AnimFXTest::Records::Emitters("s2"), Ids{0xA}) << "the looping one plays on with its owner";
  // At 0.15 the one-shot's start of 0.1 is passed again. Sound 2 is still playing from the
  // previous loop and must not be started a second time.
  AnimEffectRun(&a, &s.fx, 1.0f, 0.15f, "Step");
  EXPECT_EQ(rec.Take(), "play 1 for a") << "the one-shot starts again";
  // Emitter 0 is the detached sound of the first loop, and 0xA is the new one that follows its
  // owner.
  EXPECT_EQ(AnimFXTest::Records::Emitters("s1"), (Ids{0, 0xA}));

  AnimEffectStop(&a, &s.fx);
  EXPECT_EQ(rec.Take(), "stop 2 fade") << "a one-shot plays out when its state stops";
  EXPECT_EQ(AnimFXTest::Records::Emitters("s1"), (Ids{0, 0})) << "detached";
  EXPECT_EQ(xAnimSFXPairs().size, 0);
}

TEST_F(AnimEffectsTest, AOneLinerInALoopingStateFiresOncePerLoop) {
  EffectSet s;
  s.Line(0.5f, kLine);
  xAnimTable* table = xAnimTableNew("Lines", 0, nullptr, nullptr);
  xAnimState* talk = State(table, "Talk", kAnimStateEndLoop, RampFile("T", 0, 1, 1.0f));
  // The effects hang on the state here, so the player drives them by its own updates and the test
  // calls no AnimEffect function.
  talk->FXData = s.fx;
  xAnimPlay* play = xAnimPoolAlloc(&players, &a, table, nullptr);
  std::vector<int> firedAt;
  // The step is 1/16, which a float holds exactly, so the times add up without rounding and the
  // frame numbers can be compared exactly. The 100 frames end before the seventh loop reaches 0.5,
  // at frame 104.
  for (int frame = 1; frame <= 100; ++frame) {
    xAnimPlayUpdate(play, 0.0625f, true);
    if (!rec.Take().empty()) firedAt.push_back(frame);
  }
  xAnimPoolFree(play);
  // 16 frames a loop: 0.5 s is reached at frame 8, then in each loop after.
  EXPECT_EQ(firedAt, (std::vector<int>{8, 24, 40, 56, 72, 88}));
}

TEST_F(AnimEffectsTest, AnOwnersPairsGoWhateverTheirSetAndOthersStay) {
  EffectSet one, two;
  one.Vfx(0.0f, 0.0f, kSpark).Sound(0.0f, 0.0f, 1);
  two.Vfx(0.0f, 0.0f, kDust).Sound(0.0f, 0.0f, 2);
  AnimEffectStart(&a, &one.fx, 0.1f, "One");
  AnimEffectStart(&a, &two.fx, 0.1f, "Two");
  AnimEffectStart(&b, &one.fx, 0.1f, "One");
  rec.Take();

  // Removal goes by owner alone, so both of a's sets are dropped while b's pair on the shared set
  // stays. Sounds stop at once, including the one-shot 1 that AnimEffectStop would let play out.
  xAnimVFX_RemovePairs(&a);
  xAnimSFX_RemovePairs(&a);
  EXPECT_EQ(rec.Take(), "return 900, return 901, stop 2 now, stop 1 now");
  EXPECT_EQ(xAnimVFXPairs().size, 1);
  EXPECT_EQ(xAnimSFXPairs().size, 1);
  EXPECT_NE(FindPair(&b, &one.fx, xAnimVFXPairs()), nullptr);
  EXPECT_NE(FindPair(&b, &one.fx, xAnimSFXPairs()), nullptr);

  AnimEffectStart(&a, &one.fx, 0.1f, "One");
  EXPECT_EQ(rec.Take(), "spawn 900, play 1 for a") << "a fresh pair starts everything again";
}

TEST_F(AnimEffectsTest, AnEntryRunsItsFirstFourSoundsAndVisualEffects) {
  EffectSet s;
  // Six of each are added and entries 4 and 5 are ignored. Repeating the same spawner is no
  // obstacle: kSpark is spawned four times for one pair.
  for (int i = 0; i < 6; ++i) s.Vfx(0.0f, 0.0f, kSpark).Sound(0.0f, 0.0f, i);
  AnimEffectStart(&a, &s.fx, 0.1f, "Many");
  EXPECT_EQ(rec.Taken(), 4);
  EXPECT_EQ(rec.Take(),
            "spawn 900, spawn 900, spawn 900, spawn 900, play 0 for a, play 1 for a, play 2 for a, play 3 for a");
}

TEST_F(AnimEffectsTest, NoSoundFXLeavesOnlyTheVisualEffects) {
  // The flag lives in the globals and outlasts the test, so TearDown clears it again.
  globals.NoSoundFX = true;
  EffectSet s;
  s.Vfx(0.0f, 0.0f, kSpark).Sound(0.0f, 0.0f, 1).Line(0.0f, kLine);
  AnimEffectStart(&a, &s.fx, 0.1f, "Quiet");
  EXPECT_EQ(rec.Take(), "spawn 900");
  EXPECT_EQ(xAnimSFXPairs().size, 0);
}

TEST_F(AnimEffectsTest, MissingSpawnersAndAnEmptyPoolSkipTheirEffects) {
  EffectSet s;
  // Neither 0x999 nor 0x998 exists in the scene. The missing spawner is skipped without holding up
  // the spark listed after it.
  s.Vfx(0.0f, 0.0f, 0x999).Vfx(0.0f, 0.0f, kSpark).Line(0.0f, 0x998);
  rec.Exhaust();
  AnimEffectStart(&a, &s.fx, 0.1f, "Gone");
  EXPECT_EQ(rec.Take(), "");
  rec.Release();
  // The step from 0.1 to 0.2 does not contain the start time of 0, yet the spark starts: a visual
  // effect that is due but not started is tried again on a later run.
  AnimEffectRun(&a, &s.fx, 0.1f, 0.2f, "Gone");
  EXPECT_EQ(rec.Take(), "spawn 900") << "an effect the pool could not serve starts once it can";
}

// The scene's exit and reset de-initialise the instances, its start
// initialises them.
TEST_F(AnimEffectsTest, TheSceneCallsStopEverythingAndEmptyTheQueues) {
  EffectSet s;  // 1 is the one-shot: stopped too
  s.Vfx(0.0f, 0.0f, kSpark).Sound(0.0f, 0.0f, 1).Sound(0.0f, 0.0f, 2);
  // The second round shows that the queues accept new pairs after a de-initialisation, with no
  // initialise call in between.
  for (int round = 0; round < 2; ++round) {
    AnimEffectStart(&a, &s.fx, 0.1f, "Any");
    rec.Take();
    DeInitAnimFXInstances(true);
    EXPECT_EQ(rec.Take(), "return 900, stop 1 now, stop 2 now") << "round " << round;
    EXPECT_EQ(xAnimVFXPairs().size + xAnimSFXPairs().size, 0);
  }
  AnimEffectStart(&a, &s.fx, 0.1f, "Any");
  // Initialising empties the queues as well, even with pairs in them, and puts the ring's first
  // index back to 0.
  InitAnimFXInstances();
  EXPECT_EQ(xAnimVFXPairs().size + xAnimSFXPairs().size, 0);
  EXPECT_EQ(xAnimVFXPairs().first, 0);
}

TEST_F(AnimEffectsTest, ThePlayersReachTheRunnerOnceItIsRegistered) {
  EffectSet s;
  s.Vfx(0.0f, 0.0f, kSpark);
  xAnimTable* table = xAnimTableNew("Reach", 0, nullptr, nullptr);
  State(table, "Glow", kAnimStateEndHold, RampFile("G", 0, 1, 1.0f))->FXData = s.fx;
  xAnimPlay* play = xAnimPoolAlloc(&players, &a, table, nullptr);
  xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(rec.Take(), "spawn 900");
  // Freeing the player is enough to return the spawner; no stop call is made by the test.
  xAnimPoolFree(play);
  EXPECT_EQ(rec.Take(), "return 900") << "a player given back leaves its state";
}

TEST_F(AnimEffectsTest, ASecondHolderOfTheEffectServicesIsRefusedAndTheFirstKeepsAnswering) {
  // Counts the questions it is asked, so that a count of 0 at the end proves the refused object
  // was not consulted.
  struct Late : zAnimFXServices {
    bool SurfaceInfo(const void*, u32*, const char**) override {
      ++asked;
      return false;
    }
    int asked = 0;
  } late;
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(zAnimFXSetServices(&late)) << "the fixture's recorder holds the services";
  EXPECT_TRUE(reports.Has("AnimFXServices is already held by another object")) << reports.text();
  EXPECT_TRUE(zAnimFXSetServices(&rec)) << "its holder again is no second holder";

  int grass = 0;
  rec.surfaces[&grass] = {3, "grass"};
  a.surface = &grass;
  EffectSet s;
  s.Sound(0.0f, 0.0f, AnimFXTest::kSurfaceSource);
  AnimEffectStart(&a, &s.fx, 0.1f, "Idle");
  EXPECT_EQ(rec.Take(), "play grass for a") << "the first holder keeps answering";
  EXPECT_EQ(late.asked, 0);
}

TEST(AnimQueue, RemovingExchangesWithTheLastAndAnEmptyRingStartsAtZero) {
  zQueue<int, 4> q;
  // The push returns the slot to write. Five values in four slots leave 5, 2, 3, 4 in memory with
  // first at 1, so offset 0 reads 2 and offset 3 wraps round to slot 0 and reads 5.
  for (int v : {1, 2, 3, 4, 5}) *q.push_back_overwrite() = v;
  EXPECT_EQ(q.size, 4);
  EXPECT_EQ(q.first, 1) << "the fifth took over the oldest";
  EXPECT_EQ(*q.fetch_queue_ptr_offset(0), 2);
  EXPECT_EQ(*q.fetch_queue_ptr_offset(3), 5);
  int out = 0;
  // Removal copies the element out and moves the last one into the gap, so 2, 3, 4, 5 becomes 5,
  // 3, 4. Code that removes entries can't rely on the rest keeping their order.
  q.get_queue(out, 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(*q.fetch_queue_ptr_offset(0), 5) << "the last takes the removed one's place";
  EXPECT_EQ(*q.fetch_queue_ptr_offset(1), 3);
  // Going down from the highest offset takes the last element each time, so nothing is moved and
  // the remaining offsets stay valid.
  for (int i = 2; i >= 0; --i) q.get_queue(out, i);
  EXPECT_EQ(q.size, 0);
  EXPECT_EQ(q.first, 0);
  EXPECT_EQ(q.fetch_queue_ptr_offset(0), nullptr);
}

}  // namespace anim_fx_test
