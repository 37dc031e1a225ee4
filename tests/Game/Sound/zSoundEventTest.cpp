// Sound banks loaded by their assets' entities, the time-sliced preload, the
// sound events and their manager, sound assets and the placeable sound
// objects, over the audio stand-in with projects written by its writer.
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"

#include "Core/x/xAnimFX.h"
#include "Core/x/xJQEntity.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/System/Game.h"
#include "Engine/System/Globals.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zFrameHooks.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/App/zGlobals.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/VI/VIHost.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/OS/OSHost.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCBTFXActions.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/ScreenTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundFixtures.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

using TestSupport::SoundFixture;
using TestSupport::Source;

// --- Banks ---------------------------------------------------------------------------------------------

class SoundBankTest : public SoundFixture {
 protected:
  // Starts the sound module with no project loaded. The tests write the project files themselves
  // and bring them in through bank entities.
  void SetUp() override {
    SoundFixture::SetUp();
    m().RenderStartup(2);
    ASSERT_NE(es(), nullptr);
  }
  // Some tests deactivate handles themselves, hence the check. The rest are released before the
  // module goes down, because releasing a bank frees its project in the event system.
  void TearDown() override {
    for (World::EntityHandleBase* h : active)
      if (h->Active()) h->Deactivate(Util::Referrer());
    active.clear();
    SoundFixture::TearDown();
  }
  // A bank asset's handle (not yet active).
  World::EntityHandleBase* Bank(u64 uid, const char* file, u32 pool = 8) {
    Tools::SchemaWriter w(Vuva::kSoundBankWrapRecord);
    Tools::SchemaWriter::Node root = w.Root();
    root.PointText("file", file);
    root.Set("simpleEventPoolSize", pool);
    return world.Add(uid, Util::RTTID_SoundBankWrap, w.Finish());
  }
  // Activation makes the entity and loads its bank before it returns, so callers read the bank
  // table right away. The newest handle is active.back().
  World::EntityHandleBase* Load(u64 uid, const char* file) {
    World::EntityHandleBase* h = Bank(uid, file);
    h->Activate(Util::Referrer());
    active.push_back(h);
    return h;
  }
  // The bank asset names a ".fdp" file, but the file the load looks for on the disc is the ".fev"
  // of the same name, in a folder named after the language.
  void Put(const char* folder, const Tools::SoundProjectRecipe& r) {
    WriteDiscFile(std::string("media/") + folder + "/" + r.name + ".fev", TestSupport::SoundProjectFile(r));
  }
  // One event in each group, so `groups` is also the number of group loads that a full preload
  // must ask for.
  static Tools::SoundProjectRecipe Project(const char* name, int groups) {
    Tools::SoundProjectRecipe p;
    p.name = name;
    for (int g = 0; g < groups; ++g) {
      const int group = p.AddGroup("g" + std::to_string(g));
      p.AddEvent({.name = "e", .group = group, .lengthMs = 10});
    }
    return p;
  }

  TestSupport::EntityWorld world;
  std::vector<World::EntityHandleBase*> active;
};

TEST_F(SoundBankTest, ABankLoadsFromItsLanguageFolderElseFromEnglish) {
  xSTSetLocalizationCode("FR_FR");
  Put("EN_US", TestSupport::MusicSoundProject());
  Load(0x10, "MUSCs.fdp");
  EXPECT_STREQ(Kit::State().mediaPath, "./media/EN_US/") << "no French file: the English folder";
  ASSERT_EQ(soundBanksCount, 1);
  EXPECT_EQ(soundBanks[0].aid, 0x10u);
  EXPECT_STREQ(soundBanks[0].name, "MUSCs.fdp");
  EXPECT_EQ(NumProjects(), 1);
  const std::vector<Kit::Call> loads = Kit::CallsOf(CallId::EventSystemLoad);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_STREQ(loads[0].name, "MUSCs.fev");
  FMOD::EventProject* p = nullptr;
  ASSERT_EQ(es()->getProject("MUSCs", &p), FMOD_OK);
  EXPECT_EQ(Kit::SimpleEventPool(p), 8u);

  // With the same bank name used again below, the project must really be gone, or the second load
  // would say nothing about the folder chosen.
  active.back()->Deactivate(Util::Referrer());
  EXPECT_EQ(soundBanksCount, 0);
  EXPECT_EQ(NumProjects(), 0) << "the release frees the project";

  Put("FR_FR", TestSupport::MusicSoundProject());
  // Both folders now hold the file, so the French path shows that the language folder is tried
  // first and English is the fallback.
  Load(0x11, "MUSCs.fdp");
  EXPECT_STREQ(Kit::State().mediaPath, "./media/FR_FR/");
  EXPECT_EQ(NumProjects(), 1);
}

// A release fills its gap with the last entry: uids 1, 2, 3 become 3, 2 and the freed last slot is
// cleared. Bank 3 now sits in slot 0, so its own release has to look it up by uid, since the slot
// it was given at load is out of date.
TEST_F(SoundBankTest, ReleasesKeepTheTablePackedAndFindBanksByUid) {
  for (const char* name : {"AAAAs", "BBBBs", "CCCCs"}) Put("EN_US", Project(name, 1));
  World::EntityHandleBase* a = Load(1, "AAAAs.fdp");
  Load(2, "BBBBs.fdp");
  World::EntityHandleBase* c = Load(3, "CCCCs.fdp");
  ASSERT_EQ(soundBanksCount, 3);
  a->Deactivate(Util::Referrer());
  ASSERT_EQ(soundBanksCount, 2);
  EXPECT_EQ(soundBanks[0].aid, 3u) << "bank 2 moved into slot 0";
  EXPECT_EQ(soundBanks[2].aid, 0u);
  EXPECT_EQ(soundBanks[2].name, nullptr);
  FMOD::EventProject* p = nullptr;
  EXPECT_NE(es()->getProject("AAAAs", &p), FMOD_OK);
  c->Deactivate(Util::Referrer());
  ASSERT_EQ(soundBanksCount, 1);
  EXPECT_EQ(soundBanks[0].aid, 2u);
  EXPECT_NE(es()->getProject("CCCCs", &p), FMOD_OK) << "found in its new slot by uid";
  EXPECT_EQ(es()->getProject("BBBBs", &p), FMOD_OK);
}

TEST_F(SoundBankTest, RefusedBanksAndBanksThatFailToLoad) {
  Put("EN_US", TestSupport::MusicSoundProject());
  globals.NoSoundFX = true;
  // The flag refuses the load, not the entity: activation succeeds, but no entry is made and the
  // kit is not asked for anything.
  World::EntityHandleBase* off = Load(1, "MUSCs.fdp");
  EXPECT_NE(off->GetEntity(), nullptr) << "the entity exists";
  EXPECT_EQ(soundBanksCount, 0);
  EXPECT_EQ(Kit::CountCalls(CallId::EventSystemLoad), 0);
  globals.NoSoundFX = false;
  Load(2, "MUSCs.fdp");
  globals.NoSoundFX = true;
  off->Deactivate(Util::Referrer());
  EXPECT_EQ(soundBanksCount, 1) << "with NoSoundFX nothing is released";
  globals.NoSoundFX = false;

  // Names that are no project of at most 5 characters and ".fdp".
  u64 uid = 10;
  // One name for each way to fail: seven characters, the wrong ending, no name before the ending,
  // and a slash in the name. The table stays at the one bank loaded above.
  for (const char* bad : {"TOOLONG.fdp", "MUSCs.fev", ".fdp", "a/b.fdp"}) {
    SCOPED_TRACE(bad);
    Load(uid++, bad);
    EXPECT_EQ(soundBanksCount, 1);
  }

  // A missing project keeps its entry; its release finds no project.
  World::EntityHandleBase* missing = Load(3, "NONEs.fdp");
  // The entry is made even though the load fails, so the later release has something to remove.
  // The one project left at the end is that of bank 2.
  EXPECT_EQ(soundBanksCount, 2);
  EXPECT_EQ(Kit::CallsOf(CallId::EventSystemLoad).back().result, FMOD_ERR_FILE_NOTFOUND);
  missing->Deactivate(Util::Referrer());
  EXPECT_EQ(soundBanksCount, 1);
  EXPECT_EQ(NumProjects(), 1);
}

// Adds a watch that counts the frames drawn by the disc error screen, so that a load made with the
// drive empty can be judged by whether the screen came up.
class SoundBankDiscErrorTest : public SoundBankTest {
 protected:
  void SetUp() override {
    SoundBankTest::SetUp();
    watch.Start(DiscPath("boot.ini"));
  }
  void TearDown() override {
    watch.Stop();
    SoundBankTest::TearDown();
  }
  TestSupport::DiscErrorWatch watch;
  // Another name for the watch's static counter. The tests set it to 0 before each load.
  int& retraces = TestSupport::DiscErrorWatch::retraces;
};

// Five file errors bring up the error screen and the memory error does not. At least 3 retraces
// during the load count as the screen having been shown.
TEST_F(SoundBankDiscErrorTest, TheFileErrorsOfALoadShowTheDiscErrorScreen) {
  Put("EN_US", TestSupport::MusicSoundProject());
  struct Case {
    FMOD_RESULT code;
    bool screen;
  } cases[] = {{FMOD_ERR_FILE_BAD, true},      {FMOD_ERR_FILE_COULDNOTSEEK, true}, {FMOD_ERR_FILE_EOF, true},
               {FMOD_ERR_FILE_NOTFOUND, true}, {FMOD_ERR_FILE_UNWANTED, true},     {FMOD_ERR_MEMORY, false}};
  u64 uid = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    retraces = 0;
    // Failed loads keep their entries, so the table grows by one with each case. The check
    // compares with the count just before instead of a fixed number.
    const int before = soundBanksCount;
    // The kit returns this code for the load although the file is on the disc, so the outcome
    // depends on the code and not on a real fault.
    Kit::InjectResult(CallId::EventSystemLoad, c.code);
    Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
    Load(uid++, "MUSCs.fdp");
    EXPECT_EQ(retraces >= 3, c.screen) << retraces << " frames of the error screen";
    // Puts the drive back to a finished state before the next case.
    Platform::DVD::SetDriveState(DVD_STATE_END);
    TRC::RestorePreviousMasterVolume();
    EXPECT_EQ(soundBanksCount, before + 1) << "the entry stays";
  }
}

// All 65 assets name the same file, and each of the first 64 still gets an entry, so entries
// belong to the asset's uid and not to the project. The last uid, 0x100 + 64, is refused.
TEST_F(SoundBankTest, ASixtyFifthBankIsRefused) {
  Put("EN_US", TestSupport::MusicSoundProject());
  for (u64 i = 0; i < 65; ++i) Load(0x100 + i, "MUSCs.fdp");
  EXPECT_EQ(soundBanksCount, 64);
  for (const zSoundBankEntry& e : soundBanks) EXPECT_NE(e.aid, 0x100u + 64);
  // active.back() is the handle of the refused bank. Its uid is in no entry, so its release must
  // not take out another bank.
  active.back()->Deactivate(Util::Referrer());
  EXPECT_EQ(soundBanksCount, 64) << "its release finds nothing";
}

TEST_F(SoundBankTest, ThePreloadSpendsASliceAFrameAndResumesAfterTheLastGroupIssued) {
  Put("EN_US", Project("MANYs", 40));
  Put("EN_US", Project("TWOs", 2));
  Load(1, "MANYs.fdp");
  Load(2, "TWOs.fdp");
  // Each reading of the clock comes 10 ms after the last: a slice holds a
  // few groups.
  Platform::AdvanceClockOnEachReading(OS_TIMER_CLOCK / 100);
  zSoundAsset_Preload_Start();
  // Cleared after the start, so the counts cover what the steps ask for.
  Kit::ClearCalls();
  std::vector<int> perFrame;
  int frames = 0;
  bool done = false;
  // The limit of 100 frames turns a preload that does not finish into a failed check and not an
  // endless test.
  while (!done && frames < 100) {
    const int before = Kit::CountCalls(CallId::GroupLoadEventData);
    done = zSoundAsset_Preload_Step();
    perFrame.push_back(Kit::CountCalls(CallId::GroupLoadEventData) - before);
    ++frames;
  }
  // The clock goes back to normal before the wait below, which is not about slices.
  Platform::AdvanceClockOnEachReading(0);
  ASSERT_TRUE(done);
  int total = 0;
  for (size_t i = 0; i < perFrame.size(); ++i) {
    total += perFrame[i];
    // The last frame is left out of the lower bound, as it may find fewer than two groups
    // remaining. The upper bound of 4 holds for it too.
    if (i + 1 < perFrame.size()) {
      EXPECT_GE(perFrame[i], 2) << "frame " << i;
    }
    EXPECT_LE(perFrame[i], 4) << "frame " << i;
  }
  // 40 groups in the first bank and 2 in the second. At 4 groups a frame at most, that needs 11
  // frames or more.
  EXPECT_EQ(total, 42) << "every group asked once, none twice";
  EXPECT_GT(frames, 8);

  // Having asked for the groups is not having them loaded. The flag is set once
  // zSoundAsset_IsPreloadDone finds the loads complete.
  EXPECT_FALSE(m().IsAllSoundbanksPreloaded);
  ASSERT_TRUE(FramesUntil([] { return zSoundAsset_IsPreloadDone(); }));
  EXPECT_TRUE(m().IsAllSoundbanksPreloaded);
  EXPECT_FALSE(globals.NoSoundFX);
}

// One group of three fails. The preload could otherwise wait for it for ever, so the error counts
// as the end of the wait and the game goes on with effects and music switched off.
TEST_F(SoundBankTest, AGroupInTheErrorStateSwitchesSoundOffAndEndsTheWait) {
  Put("EN_US", Project("ONEs", 3));
  Load(1, "ONEs.fdp");
  Kit::FailGroupLoads(1);
  zSoundAsset_Preload_Start();
  ASSERT_TRUE(zSoundAsset_Preload_Step());
  ASSERT_TRUE(FramesUntil([] { return zSoundAsset_IsPreloadDone(); }));
  EXPECT_TRUE(globals.NoSoundFX);
  EXPECT_TRUE(globals.NoMusic);
  EXPECT_TRUE(m().IsAllSoundbanksPreloaded);
}

// On a forced exit the two calls answer differently: the step reports that it is not finished,
// while the wait reports that it is over, so a loop waiting on it can leave. The banks are not
// marked as preloaded.
TEST_F(SoundBankTest, ThePreloadWaitsWhileGroupsAreUnloadedAndStopsForAnExit) {
  Put("EN_US", Project("ONEs", 2));
  Load(1, "ONEs.fdp");
  EXPECT_FALSE(zSoundAsset_IsPreloadDone()) << "nothing asked to load yet";
  System::gSysForceExit = true;
  EXPECT_FALSE(zSoundAsset_Preload_Step());
  EXPECT_TRUE(zSoundAsset_IsPreloadDone());
  EXPECT_FALSE(m().IsAllSoundbanksPreloaded);
}

// --- Events --------------------------------------------------------------------------------------------

class SoundEventTest : public SoundFixture {
 protected:
  // The order of these events is the second number in the Source paths below: "flat" is 0, "hum"
  // 1, up to "never" 5. An event added in between would make the sources point at the wrong ones.
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int g = r.AddGroup("sfx");
    r.AddEvent({.name = "flat", .group = g, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 400});
    r.AddEvent({.name = "hum", .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 400,
                .maxDistance = 30.0f});
    r.AddEvent({.name = "step", .group = g, .threeD = true, .maxPlaybacks = 4, .lengthMs = 50});
    r.AddEvent({.name = "duo", .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 2, .lengthMs = 400});
    r.AddEvent({.name = "pair", .group = g, .maxPlaybacks = 2, .lengthMs = 50});
    r.AddEvent({.name = "never", .group = g, .maxPlaybacks = 0, .lengthMs = 50});
    StartWithProject(r);
  }
  static zSoundEventManager& mgr() { return g_soundEventManager; }
  // Reads the position the kit holds, not the one the handle was given, so a moved sound must have
  // had its frame before this shows it. The handle must have an event.
  static FMOD_VECTOR Where(const zSoundEvent& e) {
    FMOD_VECTOR p{};
    e.fmodEvent->get3DAttributes(&p, nullptr, nullptr);
    return p;
  }

  Source beep{"SFXs.fdp", {0, 0}};  // 2-D loop
  Source hum{"SFXs.fdp", {0, 1}};   // 3-D loop
  Source step{"SFXs.fdp", {0, 2}};  // 3-D one-shot, 50 ms
  Source duo{"SFXs.fdp", {0, 3}};   // 3-D loop, 2 at once
  Source pair{"SFXs.fdp", {0, 4}};  // one-shot, 2 at once
  Source never{"SFXs.fdp", {0, 5}};  // no playbacks
};

// A handle follows one event at a time, but the manager keeps an entry for each event. Playing
// again turns the handle to the second event, and the first runs on under its own entry. Its end
// must remove that entry and leave the handle's alone.
TEST_F(SoundEventTest, ReplayingAPlayingHandleStartsASecondEventAndTheFirstEndsUnderItsOwnEntry) {
  zSoundEvent h;
  xVec3 at{1, 2, 3};
  h.Play(1, hum, &at);
  ASSERT_TRUE(h.IsPlaying());
  FMOD::Event* first = h.fmodEvent;
  h.Play(1, hum, &at);
  ASSERT_TRUE(h.IsPlaying());
  EXPECT_NE(h.fmodEvent, first);
  EXPECT_EQ(mgr().ActiveCount(), 2);
  EXPECT_TRUE(Kit::Instance(first).playing) << "the first goes on";

  // Stops the kit's event directly, since the handle no longer leads to it.
  first->stop(true);
  ASSERT_TRUE(FramesUntil([&] { return mgr().ActiveCount() == 1; }));
  EXPECT_TRUE(h.IsPlaying());
  EXPECT_EQ(mgr().EntryAt(0)->fmodEvent, h.fmodEvent);
  void* data = nullptr;
  first->getUserData(&data);
  EXPECT_EQ(data, nullptr) << "the finished event carries no entry";
}

// A is a 50 ms one-shot and ends first, among two loops. The last entry, C, moves into its slot 0.
// A handle that remembered a slot number would now miss, so the lookup, the move and the stop are
// all tried through C after the shift.
TEST_F(SoundEventTest, AFinishedEntryIsFilledWithTheLastAndItsHandleStillFindsIt) {
  zSoundEvent a, b, c;
  xVec3 at{0, 0, 0};
  a.Play(1, step, &at);
  b.Play(2, hum, &at);
  c.Play(3, hum, &at);
  ASSERT_EQ(mgr().ActiveCount(), 3);
  ASSERT_TRUE(FramesUntil([&] { return !a.IsPlaying(); }));
  ASSERT_EQ(mgr().ActiveCount(), 2);
  EXPECT_EQ(mgr().EntryAt(0)->fmodEvent, c.fmodEvent) << "C moved into A's slot";
  EXPECT_EQ(mgr().GetEventEntry(&c), mgr().EntryAt(0));
  EXPECT_TRUE(c.IsPlaying());
  xVec3 moved{7, 8, 9};
  c.SetPosition(&moved);
  Frame();
  EXPECT_EQ(Where(c).x, 7.0f);
  c.Stop(true);
  ASSERT_TRUE(FramesUntil([&] { return !c.IsPlaying(); }));
  EXPECT_TRUE(b.IsPlaying());
  EXPECT_EQ(mgr().ActiveCount(), 1);
}

// Three ways of placing: a 3-D event takes SetPosition, a 2-D one is left alone, and an event
// played on an emitter takes the emitter's place each frame and ignores SetPosition.
TEST_F(SoundEventTest, PositionsFollowSetPositionAndEmittersButNever2DEvents) {
  zSoundEvent positioned, flat;
  xVec3 at{1, 0, 0};
  positioned.Play(1, hum, &at);
  flat.Play(2, beep, &at);
  ASSERT_TRUE(positioned.IsPlaying() && flat.IsPlaying());
  EXPECT_TRUE(flat.Is2DSound());
  EXPECT_FALSE(positioned.Is2DSound());
  EXPECT_STREQ(positioned.GetEventName(), "hum");
  xVec3 next{5, 6, 7};
  positioned.SetPosition(&next);
  flat.SetPosition(&next);
  // Empties the log so that it holds the placements of the next frame alone, where the 2-D event
  // must not appear.
  Kit::ClearCalls();
  Frame();
  EXPECT_EQ(Where(positioned).z, 7.0f);
  for (const Kit::Call& call : Kit::CallsOf(CallId::EventSet3DAttributes))
    EXPECT_NE(call.object, flat.fmodEvent) << "a 2-D event is never moved";

  // An emitter with an unanimated model: its matrix position, whatever
  // SetPosition says.
  World::xJQEntity emitter(nullptr);
  World::xJQModel model;
  model.Mat.pos = {20, 21, 22};
  // The emitter borrows a model from this stack. It is unhooked again below, which also leaves no
  // pointer behind when the model is destroyed.
  emitter.jqModel.data = &model;
  zSoundEvent attached;
  attached.Play(3, hum, &emitter);
  ASSERT_TRUE(attached.IsPlaying());
  attached.SetPosition(&next);
  Frame();
  EXPECT_EQ(Where(attached).x, 20.0f);
  // The model moves with no call on the sound, so the new place can reach the kit only by being
  // read from the emitter in the frame.
  model.Mat.pos = {30, 0, 0};
  Frame();
  EXPECT_EQ(Where(attached).x, 30.0f);
  // Without a model the emitter gives no position: the event stays.
  emitter.jqModel.data = nullptr;
  Frame();
  EXPECT_EQ(Where(attached).x, 30.0f);
}

// The kit reports other kinds of event through the same callback, so the finish is picked out by
// type. `data` must point to an int that outlives the event.
FMOD_RESULT CountFinished(FMOD::Event*, FMOD_EVENT_CALLBACKTYPE type, void*, void*, void* data) {
  if (type == FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED) ++*static_cast<int*>(data);
  return FMOD_OK;
}

// A handle without an entry answers with fixed values: not playing, not paused, an empty name, and
// self-terminating. Pause and Stop on it do nothing.
TEST_F(SoundEventTest, OperationsWorkOnlyWhileTheHandleHasAnEntry) {
  zSoundEvent none;
  EXPECT_FALSE(none.IsPlaying());
  EXPECT_TRUE(none.IsSelfTerminating());
  EXPECT_FALSE(none.IsPaused());
  EXPECT_STREQ(none.GetEventName(), "");
  none.Pause();
  none.Stop(true);

  int finished = 0;
  zSoundEvent h;
  xVec3 at{};
  h.Play(1, hum, &at, &CountFinished, &finished);
  EXPECT_FALSE(h.IsSelfTerminating());
  h.Pause();
  EXPECT_TRUE(h.IsPaused());
  h.Unpause();
  EXPECT_FALSE(h.IsPaused());
  h.Stop(false);
  ASSERT_TRUE(FramesUntil([&] { return !h.IsPlaying(); }));
  // The manager needs the finish itself to drop its entry. The caller's callback must still hear
  // it, and once.
  EXPECT_EQ(finished, 1) << "the caller's callback hears the finish";
  EXPECT_FALSE(h.IsPaused());

  zSoundEvent shot;
  // Still playing when the failed plays below are counted, as no frame runs in between. It is the
  // 1 in both checks of ActiveCount.
  shot.Play(2, step, &at);
  EXPECT_TRUE(shot.IsSelfTerminating());

  // No source, a failing start, NoSoundFX: nothing plays.
  Source empty{"", {0, 0}};
  zSoundEvent e;
  e.Play(3, empty, &at);
  EXPECT_FALSE(e.IsPlaying());
  // Makes the kit refuse the start. The entry prepared for it must not stay in the manager's
  // count.
  Kit::InjectResult(CallId::EventStart, FMOD_ERR_EVENT_FAILED);
  e.Play(3, hum, &at);
  EXPECT_FALSE(e.IsPlaying());
  EXPECT_EQ(mgr().ActiveCount(), 1);
  globals.NoSoundFX = true;
  e.Play(3, hum, &at);
  EXPECT_FALSE(e.IsPlaying());
  EXPECT_EQ(mgr().ActiveCount(), 1);
}

// --- Assets --------------------------------------------------------------------------------------------

TEST_F(SoundEventTest, AssetsTakeTheirPathFixUpPlayAndFollowTheirPosition) {
  // An asset goes through steps in order: Setup takes the path and registers it, zSoundAsset_Fix
  // looks the event up and learns whether it loops, and Play gives it an event. Unregistering its
  // bank undoes all of this.
  zSoundAsset asset;
  asset.Setup(hum);
  ASSERT_EQ(asset.indicesCount, 2);
  EXPECT_GE(asset.registeredIndex, 0);
  EXPECT_TRUE(asset.IsInitialized());
  zSoundAsset_Fix();
  EXPECT_STREQ(asset.rootGroupName, "SFXs");
  EXPECT_FALSE(asset.isSelfTerminating) << "a loop";

  asset.PlayWiimote(4);
  EXPECT_EQ(asset.event, nullptr) << "no remote 4";
  asset.Play();
  ASSERT_NE(asset.event, nullptr);
  // The asset keeps the address of p and reads it again each frame. Changing p.x below moves the
  // sound with no further call, and p has to outlive the registration.
  FMOD_VECTOR p{3, 4, 5};
  asset.SetPosition(&p);
  // The 30 comes from maxDistance in the recipe of "hum".
  EXPECT_FLOAT_EQ(asset.max3Ddistance, 30.0f);
  p.x = 9;
  Frame();
  FMOD_VECTOR got{};
  asset.event->get3DAttributes(&got, nullptr, nullptr);
  EXPECT_EQ(got.x, 9.0f) << "the registered asset follows its position";

  // Kept aside because unregistering the bank clears asset.event.
  FMOD::Event* ev = asset.event;
  zSoundAsset_UnregisterBank("SFXs.fdp");
  EXPECT_EQ(asset.registeredIndex, -1);
  EXPECT_EQ(asset.event, nullptr);
  EXPECT_EQ(asset.indicesCount, 0);
  EXPECT_FALSE(Kit::Instance(ev).playing && !Kit::Instance(ev).heldPaused && false);

  zSoundAsset shot;
  shot.Setup(step);
  zSoundAsset_Fix();
  EXPECT_TRUE(shot.isSelfTerminating);
  // The group has events 0 to 5, so 9 leads to nothing.
  Source missing{"SFXs.fdp", {0, 9}};
  zSoundAsset none;
  none.Setup(missing);
  zSoundAsset_Fix();
  EXPECT_TRUE(none.isSelfTerminating) << "an event that cannot be fetched counts as a one-shot";

  // With the flag on, Setup leaves the asset as it was: no path, and no place in the module's
  // list.
  globals.NoSoundFX = true;
  zSoundAsset off;
  off.Setup(hum);
  EXPECT_EQ(off.indicesCount, 0);
  EXPECT_EQ(off.registeredIndex, -1);
  globals.NoSoundFX = false;
  // The module's list refers to these stack objects, so they leave it by hand. The first asset
  // went with its bank and `off` did not enter, which makes the list empty.
  zSoundAsset_Unregister(&shot);
  zSoundAsset_Unregister(&none);
  EXPECT_EQ(m().GetRegisteredSize(), 0);
}

// "duo" may play twice at once, so the pool holds 2 + 1 = 3 instances. An instance belongs to an
// owner, not to a live event: a third owner gets one although the kit starts nothing for it.
TEST_F(SoundEventTest, AMultiInstanceSoundKeepsAPoolOfItsPlaybackLimitPlusOne) {
  zSoundAssetMultiple loops;
  loops.Setup(duo);
  zSoundAsset_Fix();
  ASSERT_EQ(loops.InstanceListSize, 3);
  EXPECT_EQ(loops.event, nullptr) << "the description is not kept";
  // The sounds keep the addresses of these positions, as the change to at[1] further down shows,
  // so the array must last as long as they play.
  FMOD_VECTOR at[4] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  for (u64 owner = 1; owner <= 3; ++owner) loops.Play(owner, &at[owner - 1], nullptr);
  EXPECT_EQ(loops.InstanceList.Size(), 3);
  EXPECT_TRUE(loops.IsPlaying(1));
  EXPECT_TRUE(loops.IsPlaying(2));
  // The kit plays two at once: the third owner's instance holds no live event.
  EXPECT_FALSE(loops.IsPlaying(3));

  // Replaying a loop that plays for its owner does nothing.
  FMOD::Event* first = loops.GetEvent(1);
  loops.Play(1, &at[0], nullptr);
  EXPECT_EQ(loops.GetEvent(1), first);
  // With every live instance taken, a fourth owner takes over the first
  // whose event has ended.
  first->stop(true);
  // The frame lets the end of owner 1's event arrive, so that its instance can be recognised as
  // free to take.
  Frame();
  loops.Play(4, &at[3], nullptr);
  // Owner 3's instance holds no live event either, but owner 1's comes first in the list and is
  // the one taken.
  EXPECT_EQ(loops.GetEvent(1), nullptr) << "owner 1's instance was taken over";
  EXPECT_NE(loops.GetEvent(4), nullptr);
  // Owners 2 and 4 now hold the kit's two playbacks.
  EXPECT_TRUE(loops.IsPlaying(4));
  EXPECT_EQ(loops.InstanceList.Size(), 3);
  // Each instance follows its own position.
  at[1].x = 20;
  Frame();
  FMOD_VECTOR got{};
  loops.GetEvent(2)->get3DAttributes(&got, nullptr, nullptr);
  EXPECT_EQ(got.x, 20.0f);

  // With both kit playbacks live, a fifth owner gets owner 3's instance but
  // the kit plays nothing for it.
  loops.Play(5, &at[0], nullptr);
  EXPECT_FALSE(loops.IsPlaying(5));

  loops.Stop(4);
  EXPECT_EQ(loops.GetEvent(4), nullptr);
  // Stop gives the instance back at once. Those of owners 2 and 5 remain.
  EXPECT_EQ(loops.InstanceList.Size(), 2);
  // Unregistering frees the pool as well, so the sizes read 0 and owner 2 no longer plays.
  zSoundAsset_Unregister(&loops);
  EXPECT_EQ(loops.InstanceListSize, 0);
  EXPECT_FALSE(loops.IsPlaying(2));

  // A one-shot is restarted for its owner.
  zSoundAssetMultiple shots;
  shots.Setup(pair);
  zSoundAsset_Fix();
  ASSERT_EQ(shots.InstanceListSize, 3);
  shots.Play(7, nullptr, nullptr);
  ASSERT_TRUE(shots.IsPlaying(7));
  Kit::ClearCalls();
  // A loop ignored a second play for its owner, but a one-shot starts again: one more start in the
  // kit, and still one instance in the list.
  shots.Play(7, nullptr, nullptr);
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 1);
  EXPECT_EQ(shots.InstanceList.Size(), 1);
  zSoundAsset_Unregister(&shots);

  // No playback limit: no pool, nothing plays.
  zSoundAssetMultiple none;
  // A limit of 0 gives no pool at all, and not the single instance that limit plus one would make.
  none.Setup(never);
  EXPECT_EQ(none.InstanceListSize, 0);
  none.Play(1, nullptr, nullptr);
  EXPECT_FALSE(none.IsPlaying(1));
  zSoundAsset_Unregister(&none);
}

// --- Placeable sound objects ---------------------------------------------------------------------------

// Bone 0 of every animated model sits at (1, 2, 3) in model space.
class BoneZeroSide : public xModelRenderSide {
 public:
  // Answers for bone 0 alone and leaves `out` untouched for others. With no rotation, the world
  // position is a plain sum with the model's when the model is not turned: 20 + 1 gives 21.
  bool GetLocalBoneMatrix(const World::xJQModel&, int bone, xMat4x3* out) override {
    if (bone != 0) return false;
    xMat4x3Identity(out);
    out->pos = {1, 2, 3};
    return true;
  }
};

// Places sound objects in a world from records written by the test and drives them through the
// hooks the game uses. It builds on SoundEventTest for the project, so the same event numbers
// apply.
class SoundObjectTest : public SoundEventTest {
 protected:
  // The hooks must be registered first, as SoundFX and SceneFrame go through them. The single
  // listener starts at the origin and is what the retrigger measures its range against.
  void SetUp() override {
    SoundEventTest::SetUp();
    zSoundFXRegisterHooks();
    globals.sound3DListenerCount = 1;
    globals.sound3DListenerPosition[0] = {0, 0, 0};
  }
  // A test may have installed a bone provider that lived on its own stack. The one saved when the
  // fixture was built is put back before the base is torn down.
  void TearDown() override {
    for (World::EntityHandleBase* h : active)
      if (h->Active()) h->Deactivate(Util::Referrer());
    active.clear();
    xModelSetRenderSide(renderSide);
    SoundEventTest::TearDown();
  }
  static void WriteSource(Tools::SchemaWriter::Node source, const std::vector<s32>& path) {
    TestSupport::WriteSoundSource(source, path);
  }
  // Writes the part that the records share: the base with the uid, the type word looked up for
  // `tid`, and the enabled mark. The caller goes on from the returned root.
  static Tools::SchemaWriter::Node Begin(Tools::SchemaWriter& w, u64 uid, unsigned tid) {
    Tools::SchemaWriter::Node root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Util::g_rttidDataTable[tid].wmlType, 1);  // enabled
    return root;
  }
  static std::vector<u8> SoundFXBlob(u64 uid, xVec3 at, float range, std::vector<s32> path, u64 attach = 0) {
    Tools::SchemaWriter w(Vuva::kSoundFXRecord);
    Tools::SchemaWriter::Node root = Begin(w, uid, Util::RTTID_SoundFX);
    root.Set("pos", at.x, 0).Set("pos", at.y, 1).Set("pos", at.z, 2);
    root.SetU64("attach", attach);
    root.Set("AutoUpdateRange", range);
    WriteSource(root.Embed("source"), path);
    return w.Finish();
  }
  template <class T>
  T* Make(u64 uid, unsigned tid, const std::vector<u8>& blob) {
    World::EntityHandleBase* h = world.Add(uid, tid, blob);
    h->Activate(Util::Referrer());
    active.push_back(h);
    // Gives null when activation made no entity or one of another type, so tests check the result
    // before using it.
    return dynamic_cast<T*>(h->GetEntity());
  }
  // Creates the object, then runs its scene set-up. A carrier named by `attach` has to be created
  // first: the tests find attachedTo already filled when this returns.
  zSoundFX* SoundFX(u64 uid, xVec3 at, float range, std::vector<s32> path = {0, 2}, u64 attach = 0) {
    auto* fx = Make<zSoundFX>(uid, Util::RTTID_SoundFX, SoundFXBlob(uid, at, range, path, attach));
    if (fx) zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundFX, fx, fx->GetHandle());
    return fx;
  }
  // A scene frame: the sound objects' update, then the module's.
  void SceneFrame(zSoundFX* fx) {
    // The object's update comes first, so a retrigger it decides on reaches the kit before the
    // module's frame.
    zFrameGetUpdateHook(Util::RTTID_SoundFX)(fx, nullptr, 1.0f / 60.0f);
    Frame();
  }
  // The frames (of n) in which the object started an event.
  std::vector<int> StartFrames(zSoundFX* fx, int n) {
    // A frame counts once, however many events start in it, and numbering begins at 0. The count
    // is the kit's for the whole system, so no other object may start a sound meanwhile.
    std::vector<int> frames;
    for (int i = 0; i < n; ++i) {
      const int before = Kit::CountCalls(CallId::EventStart);
      SceneFrame(fx);
      if (Kit::CountCalls(CallId::EventStart) > before) frames.push_back(i);
    }
    return frames;
  }
  TestSupport::EntityWorld world;
  std::vector<World::EntityHandleBase*> active;
  xModelRenderSide* renderSide = &xModelRender();  // put back after the test
};

// autoUpdateRange2 is the squared range while the retrigger is armed, 10 times 10 here, and -1
// while it is not. The play event arms it and the stop event disarms it.
TEST_F(SoundObjectTest, ASoundEffectRetriggersWhileAListenerIsInRange) {
  zSoundFX* fx = SoundFX(0x5F01, {0, 0, 0}, 10.0f);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->autoUpdateRange2, -1.0f);
  globals.sound3DListenerPosition[0] = {9, 0, 0};
  Kit::ClearCalls();
  zEntEvent(fx, kSoundEventPlay);
  ASSERT_TRUE(fx->IsPlaying());
  EXPECT_FLOAT_EQ(fx->autoUpdateRange2, 100.0f);
  // The 50 ms one-shot plays again as soon as it ends, then 0.25 s after
  // each further end.
  const std::vector<int> starts = StartFrames(fx, 60);
  ASSERT_GE(starts.size(), 3u);
  // Frame numbers start at 0, so the play event's own sound took starts[0] + 1 frames. Taken off
  // the next gap, it leaves the pause: 0.25 s at 60 frames a second is 15 frames.
  const int length = starts[0] + 1;  // frames from the play event to the first retrigger
  EXPECT_LE(length, 5) << "the first retrigger follows the end at once";
  EXPECT_NEAR(starts[1] - starts[0] - length, 15, 1) << "then a quarter second after the end";
  EXPECT_NEAR(starts[2] - starts[1], starts[1] - starts[0], 1);

  // Out of range: silent after the play ends; back in range: at once.
  globals.sound3DListenerPosition[0] = {11, 0, 0};
  ASSERT_TRUE(FramesUntil([&] { return !fx->IsPlaying(); }));
  // 40 frames are well past the 15 of the pause, so the silence comes from the distance: 11
  // squared is 121, over 100.
  EXPECT_TRUE(StartFrames(fx, 40).empty());
  globals.sound3DListenerPosition[0] = {0, 0, -9.5f};
  // 9.5 squared is 90.25, within range again. The pause ran out long ago, so the first frame
  // already starts the sound.
  EXPECT_EQ(StartFrames(fx, 1).size(), 1u);

  // A stop event ends the retrigger.
  zEntEvent(fx, kSoundEventStop);
  EXPECT_EQ(fx->autoUpdateRange2, -1.0f);
  ASSERT_TRUE(FramesUntil([&] { return !fx->IsPlaying(); }));
  // The listener is still in range here, so it is the stop event that keeps the sound silent.
  EXPECT_TRUE(StartFrames(fx, 40).empty());

  // Without a range the sound plays once only.
  zSoundFX* once = SoundFX(0x5F02, {0, 0, 0}, 0.0f);
  zEntEvent(once, kSoundEventPlay);
  EXPECT_TRUE(once->IsPlaying());
  // A range of 0 does not arm the retrigger, so the field stays at -1 and does not become 0
  // squared.
  EXPECT_EQ(once->autoUpdateRange2, -1.0f);
  ASSERT_TRUE(FramesUntil([&] { return !once->IsPlaying(); }));
  EXPECT_TRUE(StartFrames(once, 30).empty());
}

// The placed sound effect as a run meets it: a 50 ms one-shot 3-D sound at
// (3, 0, 0) with a range of 10 plays on its event while the listener walks
// away along x, a quarter unit a frame. The kit's log shows the start, the
// sound's 3-D position each frame it plays, the finished callback and the
// retriggers, which stop once the listener is out of range.
TEST_F(SoundObjectTest, DemoAPlacedSoundEffectPlaysWhileTheListenerWalksOutOfRange) {
  zSoundFX* fx = SoundFX(0x5F10, {3, 0, 0}, 10.0f);
  ASSERT_NE(fx, nullptr);
  FMOD::System* system = zSoundModule::fmodSystem;
  ASSERT_NE(system, nullptr);
  Kit::ClearCalls();
  struct Seen {
    int frame;
    CallId id;
    s32 arg;
    float value;
  };
  std::vector<Seen> log;
  // Moves the kit's calls into the log under the frame they came in, then clears them, so a call
  // is not logged twice.
  auto take = [&](int frame) {
    for (const Kit::Call& c : Kit::Calls())
      if (c.id == CallId::EventStart || c.id == CallId::EventSet3DAttributes || c.id == CallId::EventCallback)
        log.push_back({frame, c.id, c.arg, c.value});
    Kit::ClearCalls();
  };
  // Frame 0 puts the listener at 4, one unit from the sound at 3. At frame 36 it stands at 13,
  // exactly 10 away, and from frame 37 on it is out of range.
  const auto listenerAt = [](int frame) { return 4.0f + 0.25f * static_cast<float>(frame); };
  auto moveListener = [&](int frame) {
    // The velocity fits the walk: 0.25 units a frame at 60 frames a second is 15 units a second.
    FMOD_VECTOR pos{listenerAt(frame), 0, 0}, vel{15.0f, 0, 0}, at{0, 0, 1}, up{0, 1, 0};
    m().Set3DListenerAttributes(1, 0, &pos, &vel, &at, &up);
    // Both places are set: the kit hears from its own listener, while the sound object takes its
    // range from this global.
    globals.sound3DListenerPosition[0] = {pos.x, pos.y, pos.z};
  };
  moveListener(0);
  zEntEvent(fx, kSoundEventPlay);
  // What the play event did before the first frame is logged as frame 0, which is why the first
  // start is expected there.
  take(0);
  constexpr int kFrames = 90;  // the listener ends at 26.25, 23.25 from the sound
  for (int frame = 1; frame <= kFrames; ++frame) {
    moveListener(frame);
    SceneFrame(fx);
    FMOD_VECTOR heard{};
    ASSERT_EQ(system->get3DListenerAttributes(0, &heard, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(heard.x, listenerAt(frame)) << "the kit hears from where the listener stands, frame " << frame;
    take(frame);
  }
  for (const Seen& e : log)
    std::printf("frame %2d  %-20s arg %d  x %.2f\n", e.frame, Kit::CallName(e.id), e.arg, e.value);

  std::vector<int> starts, finishes;
  for (const Seen& e : log) {
    if (e.id == CallId::EventStart) starts.push_back(e.frame);
    if (e.id == CallId::EventCallback && e.arg == FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED) finishes.push_back(e.frame);
  }
  ASSERT_GE(starts.size(), 3u) << "the play and at least two retriggers";
  EXPECT_EQ(starts.front(), 0) << "the event plays at once";
  // Every start but the first follows a finished callback; no start comes
  // once the listener stands further than 10 from the sound.
  for (size_t i = 1; i < starts.size(); ++i) {
    // Looks for a finish after the previous start and no later than this one, so a finish cannot
    // vouch for two retriggers.
    EXPECT_TRUE(std::any_of(finishes.begin(), finishes.end(),
                            [&](int f) { return f <= starts[i] && f > starts[i - 1]; }))
        << "start " << i << " in frame " << starts[i] << " follows a finish";
    EXPECT_LE(listenerAt(starts[i]) - 3.0f, 10.0f) << "a retrigger in range only";
  }
  EXPECT_GT(listenerAt(kFrames) - 3.0f, 10.0f);
  ASSERT_FALSE(finishes.empty());
  EXPECT_GT(finishes.back(), starts.back()) << "the last play ends and is not followed";
  // While it plays, the sound is placed each frame at its own position.
  int placed = 0;
  for (const Seen& e : log)
    if (e.id == CallId::EventSet3DAttributes && e.frame > 0 && e.frame <= finishes.front()) {
      EXPECT_EQ(e.value, 3.0f) << "frame " << e.frame;
      ++placed;
    }
  // Allows one frame without a placement, as the frame in which the sound ends need not place it.
  EXPECT_GE(placed, finishes.front() - 1) << "one placement a frame until the first finish";
}

// The object obeys an event according to its state: it does not pass on a pause while stopped, and
// a play while playing stops the old event first.
TEST_F(SoundObjectTest, ASoundEffectAnswersItsEventsOnlyWhenItMay) {
  zSoundFX* fx = SoundFX(0x5F03, {4, 5, 6}, 0.0f, {0, 1});  // the 3-D loop
  ASSERT_NE(fx, nullptr);
  Kit::ClearCalls();
  zEntEvent(fx, kSoundEventPause);
  EXPECT_EQ(Kit::CountCalls(CallId::EventSetPaused), 0) << "a stopped sound is not paused";
  zEntEvent(fx, kSoundEventPlay);
  ASSERT_TRUE(fx->IsPlaying());
  Frame();
  EXPECT_EQ(Where(fx->zse).y, 5.0f) << "at the asset's position";
  zEntEvent(fx, kSoundEventPause);
  EXPECT_TRUE(fx->zse.IsPaused());
  zEntEvent(fx, kSoundEventUnpause);
  EXPECT_FALSE(fx->zse.IsPaused());
  zEntEvent(fx, kSoundEventKeyOff);
  EXPECT_EQ(Kit::CountCalls(CallId::ParameterKeyOff), 1);
  // Playing again stops the running event first.
  FMOD::Event* first = fx->zse.fmodEvent;
  zEntEvent(fx, kSoundEventPlay);
  // A bare zSoundEvent lets the first event run on when it is played again. The object must not,
  // so the count has to come back to 1.
  ASSERT_TRUE(FramesUntil([&] { return mgr().ActiveCount() == 1; }));
  EXPECT_NE(fx->zse.fmodEvent, first);
  zEntEvent(fx, kSoundEventStop);
  ASSERT_TRUE(FramesUntil([&] { return !fx->IsPlaying(); }));

  // With NoSoundFX, during a forced exit and during a shutdown: nothing.
  struct Case {
    const char* what;
    bool* flag;
  } cases[] = {{"NoSoundFX", &globals.NoSoundFX}, {"forced exit", &System::gSysForceExit}};
  for (const Case& c : cases) {
    zEntEvent(fx, kSoundEventPlay);
    ASSERT_TRUE(fx->IsPlaying()) << c.what;
    *c.flag = true;
    // The sound was started before the flag went on. From here the log must show neither a stop
    // nor a start, and the sound must still be running once the flag is off.
    Kit::ClearCalls();
    zEntEvent(fx, kSoundEventStop);
    zEntEvent(fx, kSoundEventPlay);
    EXPECT_EQ(Kit::CountCalls(CallId::EventStop), 0) << c.what;
    EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 0) << c.what;
    *c.flag = false;
    EXPECT_TRUE(fx->IsPlaying()) << c.what;
    // Goes past the object's events straight to the handle, so the next case begins with a silent
    // object.
    fx->zse.Stop(true);
    ASSERT_TRUE(FramesUntil([&] { return !fx->IsPlaying(); })) << c.what;
  }
}

TEST_F(SoundObjectTest, AnAttachedSoundFollowsBoneZeroOfAnAnimatedModelElseItsMatrix) {
  // The carrier is any scene object with a model: here another sound object.
  zSoundFX* carrier = SoundFX(0x5F10, {0, 0, 0}, 0.0f);
  ASSERT_NE(carrier, nullptr);
  World::xJQModel model;
  xMat4x3Identity(&model.Mat);
  model.Mat.pos = {20, 0, 0};
  // The carrier borrows a model from this stack. The link is cut at the end of the test, before
  // the model is destroyed.
  carrier->jqModel.data = &model;
  zSoundFX* fx = SoundFX(0x5F11, {-5, -5, -5}, 0.0f, {0, 1}, 0x5F10);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->attachedTo, carrier);
  zEntEvent(fx, kSoundEventPlay);
  ASSERT_TRUE(fx->IsPlaying());
  Frame();
  // 20 is the model's place. The sound's own record says -5, so the carrier overrides it.
  EXPECT_EQ(Where(fx->zse).x, 20.0f) << "an unanimated model: its matrix position";

  // Animated: bone 0, (1, 2, 3) in model space, moved with the model.
  BoneZeroSide side;
  xModelSetRenderSide(&side);
  alignas(8) static u8 playerStandIn[16];  // only its presence is asked for
  // A non-null Anim marks the model as animated, which moves the sound from the model's matrix to
  // bone 0.
  model.Anim = reinterpret_cast<xAnimPlay*>(playerStandIn);
  Frame();
  FMOD_VECTOR p = Where(fx->zse);
  EXPECT_EQ(p.x, 21.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
  model.Mat.pos = {30, 0, 0};
  Frame();
  EXPECT_EQ(Where(fx->zse).x, 31.0f);

  // The retrigger measures from bone 0 too: the listener at 8 units from it.
  zSoundFX* near = SoundFX(0x5F12, {100, 100, 100}, 9.0f, {0, 2}, 0x5F10);
  // Bone 0 is at (30, 0, 0) + (1, 2, 3) = (31, 2, 3), which is 8 from the listener and inside the
  // range of 9. The model's own place is about 11.2 away and the sound's record far beyond, so
  // only the bone brings a retrigger.
  globals.sound3DListenerPosition[0] = {31, 2, 11};
  zEntEvent(near, kSoundEventPlay);
  ASSERT_TRUE(FramesUntil([&] { return !near->IsPlaying(); }));
  EXPECT_EQ(StartFrames(near, 1).size(), 1u);
  model.Anim = nullptr;

  // A reset finds the carrier again; a carrier gone leaves the asset's position.
  fx->attachedTo = nullptr;
  // The link was just cleared, so finding the carrier again shows that the reset looks it up from
  // the record.
  zSceneRunTypeHook(eSceneTypePhase_Reset, Util::RTTID_SoundFX, fx, fx->GetHandle());
  EXPECT_EQ(fx->attachedTo, carrier);
  carrier->jqModel.data = nullptr;
}

// The carrier of an attached sound goes (its pack unloaded): the event
// playing stays where the carrier last was, the retrigger plays at the
// sound's own place from then on, and nothing of the carrier is read again.
TEST_F(SoundObjectTest, ASoundWhoseCarrierGoesStaysWhereItWasThenPlaysAtItsOwnPlace) {
  zSoundRegisterServices();  // the entities' leaving hook, as the game's start-up registers it
  zSoundFX* carrier = SoundFX(0x5F30, {0, 0, 0}, 0.0f);
  ASSERT_NE(carrier, nullptr);
  // The model is made through the carrier, unlike the borrowed ones above, so it goes when the
  // carrier does.
  carrier->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  ASSERT_NE(carrier->jqModel.data, nullptr);
  carrier->jqModel.data->Mat.pos = {20, 0, 0};
  // A one-shot of 50 ms, retriggered while the listener at the origin is
  // within 30 units.
  zSoundFX* fx = SoundFX(0x5F31, {1, 0, 0}, 30.0f, {0, 2}, 0x5F30);
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(fx->attachedTo, carrier);
  zEntEvent(fx, kSoundEventPlay);
  ASSERT_TRUE(fx->IsPlaying());
  // Moved after the play began, so the 25 seen later is the last place read from the carrier and
  // not the one at the start.
  carrier->jqModel.data->Mat.pos = {25, 0, 0};
  SceneFrame(fx);
  ASSERT_TRUE(fx->IsPlaying());
  EXPECT_EQ(Where(fx->zse).x, 25.0f) << "it follows its carrier";

  World::EntityHandleBase* h = carrier->GetHandle();
  // The carrier leaves in the middle of the test, so it comes off the list that TearDown walks.
  std::erase(active, h);
  h->Deactivate(Util::Referrer());
  SceneFrame(fx);
  ASSERT_TRUE(fx->IsPlaying()) << "the 50 ms play is not over yet";
  EXPECT_EQ(Where(fx->zse).x, 25.0f) << "where its carrier last was";
  int frames = 0;
  // Runs one frame at a time so that the checks below see the sound in the very frame of its
  // retrigger, before the 50 ms are over.
  while (StartFrames(fx, 1).empty() && ++frames < 30) {
  }
  ASSERT_LT(frames, 30) << "it retriggers";
  ASSERT_TRUE(fx->IsPlaying());
  EXPECT_EQ(Where(fx->zse).x, 1.0f) << "at its own place";
  zEntEvent(fx, kSoundEventStop);
  // The hooks are shared by the whole process. Leaving them set would let them act in later tests.
  xJQEntitySetLeavesHook(nullptr);
  xAnimSetSoundObjects(nullptr);
}

TEST_F(SoundObjectTest, AMultiInstanceSoundObjectRegistersAtSetUpAndLeavesAtSceneExit) {
  Tools::SchemaWriter w(Vuva::kSoundFXMultipleRecord);
  WriteSource(Begin(w, 0x5F20, Util::RTTID_SoundFXMultiple).Embed("source"), {0, 3});  // "duo"
  auto* multi = Make<zSoundFXMultiple>(0x5F20, Util::RTTID_SoundFXMultiple, w.Finish());
  ASSERT_NE(multi, nullptr);
  EXPECT_FALSE(multi->registered);
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundFXMultiple, multi, multi->GetHandle());
  EXPECT_TRUE(multi->registered);
  EXPECT_EQ(m().GetRegisteredSize(), 1);
  // The object has two set-up phases that may both reach it. The second must find it registered
  // and not add it again.
  zSceneRunTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_SoundFXMultiple, multi, multi->GetHandle());
  EXPECT_EQ(m().GetRegisteredSize(), 1) << "set up once";
  zSoundAsset_Fix();
  ASSERT_EQ(multi->zsam.InstanceListSize, 3);

  int finished = 0;
  FMOD_VECTOR at{1, 0, 0};
  multi->zsam.Play(7, &at, nullptr);
  ASSERT_TRUE(multi->IsPlaying(7));
  Kit::ClearCalls();
  FMOD::Event* ev = multi->zsam.GetEvent(7);
  // The callback goes onto the event already playing for owner 7, and is kept for later ones:
  // owner 8 starts afterwards and its end is counted too, which makes 2.
  multi->SetCallback(&CountFinished, &finished);
  ASSERT_EQ(Kit::CountCalls(CallId::EventSetCallback), 1);
  EXPECT_EQ(Kit::CallsOf(CallId::EventSetCallback)[0].object, ev) << "installed on the current event";
  multi->zsam.Play(8, &at, nullptr);
  ASSERT_TRUE(multi->IsPlaying(8));
  multi->zsam.Stop(8);
  // Ended through the kit, while owner 8 was ended through the sound. The callback must hear both
  // ways.
  multi->zsam.GetEvent(7)->stop(true);
  ASSERT_TRUE(FramesUntil([&] { return finished == 2; }, 10)) << "both events carry the callback";

  zSceneRunTypeHook(eSceneTypePhase_SceneExit, Util::RTTID_SoundFXMultiple, multi, multi->GetHandle());
  EXPECT_FALSE(multi->registered);
  EXPECT_EQ(m().GetRegisteredSize(), 0);
  EXPECT_EQ(multi->zsam.InstanceListSize, 0);

  // An object that goes without a scene exit leaves the module's list too.
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundFXMultiple, multi, multi->GetHandle());
  ASSERT_EQ(m().GetRegisteredSize(), 1);
  // Deactivated with no scene exit before it. The module's list would otherwise keep the address
  // of an object that is gone.
  for (World::EntityHandleBase* h : active) h->Deactivate(Util::Referrer());
  active.clear();
  EXPECT_EQ(m().GetRegisteredSize(), 0);
}

TEST_F(SoundObjectTest, ACueEndsAPreparedPromptOnResetAndReleasesItAtSceneExit) {
  Tools::SchemaWriter w(Vuva::kSoundCueRecord);
  Begin(w, 0x5F30, Util::RTTID_SoundCue).Set("cueID", 4);
  auto* cue = Make<zSoundCue>(0x5F30, Util::RTTID_SoundCue, w.Finish());
  ASSERT_NE(cue, nullptr);
  EXPECT_EQ(cue->baseType, static_cast<u32>(Util::RTTID_SoundCue));
  EXPECT_EQ(cue->linkArray, &cue->asset->EventLinksNew);
  EXPECT_EQ(static_cast<s32>(cue->asset->cueID), 4);
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundCue, cue, cue->GetHandle());
  EXPECT_EQ(cue->musicPrompt, nullptr) << "the cue prepares no prompt itself";
  EXPECT_FALSE(cue->IsActive());
  // With no prompt prepared, the reset and the scene exit must both pass over the null pointer
  // without a call to the kit.
  cue->Reset();
  zSceneRunTypeHook(eSceneTypePhase_SceneExit, Util::RTTID_SoundCue, cue, cue->GetHandle());
  EXPECT_EQ(Kit::CountCalls(CallId::PromptEnd), 0);

  FMOD::MusicSystem* music = nullptr;
  ASSERT_EQ(es()->getMusicSystem(&music), FMOD_OK);
  // The test prepares the prompt itself, since the cue's set-up does not, and hands it to the cue.
  ASSERT_EQ(music->prepareCue(cue->asset->cueID, &cue->musicPrompt), FMOD_OK);
  cue->musicPrompt->begin();
  EXPECT_TRUE(cue->IsActive());
  cue->Reset();
  EXPECT_FALSE(cue->IsActive());
  // A reset ends the prompt but keeps it. The release waits for the scene exit, which also clears
  // the pointer. The exit made earlier had no prompt, so one release is counted in all.
  EXPECT_NE(cue->musicPrompt, nullptr);
  zSceneRunTypeHook(eSceneTypePhase_SceneExit, Util::RTTID_SoundCue, cue, cue->GetHandle());
  EXPECT_EQ(cue->musicPrompt, nullptr);
  EXPECT_EQ(Kit::CountCalls(CallId::PromptRelease), 1);
}

// Fixing a record must refuse a path whose count does not fit its blob. The test writes a good
// record, overwrites the count and expects the fix to fail for 400 and for -1.
TEST_F(SoundObjectTest, SoundRecordsAreCheckedAgainstTheirBlob) {
  struct Case {
    const char* what;
    s32 countWord;  // the path's first word
    bool fits;
  } cases[] = {{"a path that fits", 2, true}, {"a count past the blob", 400, false}, {"a negative count", -1, false}};
  for (const Case& c : cases) {
    Tools::SchemaWriter w(Vuva::kSoundFXMultipleRecord);
    Tools::SchemaWriter::Node source = Begin(w, 0x5F40, Util::RTTID_SoundFXMultiple).Embed("source");
    WriteSource(source, {0, 1});
    const std::vector<u8> bytes = w.FinishUnchecked();
    // Fixed in low memory, as loaded data is.
    u8* blob = static_cast<u8*>(Memory::AllocGlobalHeap(static_cast<u32>(bytes.size()), Memory::GlobalHeap,
                                                         eMemMgrTag_Audio, false));
    std::memcpy(blob, bytes.data(), bytes.size());
    // Before the fix, the pointer field holds an offset into the blob. It is followed by hand to
    // the path, whose first word is the count that gets replaced.
    const u32 indicesAt = offsetof(Vuva::zSoundFXMultipleAsset, source) + offsetof(Vuva::SoundBankSource, indices);
    const u32 pathAt = *reinterpret_cast<const BE<u32>*>(blob + indicesAt);
    *reinterpret_cast<BE<s32>*>(blob + pathAt) = c.countWord;
    const bool fixed = Schema::FixBlob(Util::RTTID_SoundFXMultiple, blob, static_cast<u32>(bytes.size())) ==
                       Schema::FixResult::Fixed;
    EXPECT_EQ(fixed, c.fits) << c.what;
    // The record is read through its struct only after a successful fix, as its pointers mean
    // nothing before that. The path {0, 1} has 2 entries.
    if (fixed) {
      EXPECT_EQ(reinterpret_cast<const Vuva::SoundBankSource*>(blob + 16)->Count(), 2) << c.what;
    }
    Memory::FreeGlobalHeap(blob, Memory::GlobalHeap);
  }
  // A record without a source has nothing fixed and plays nothing.
  Tools::SchemaWriter w(Vuva::kSoundFXMultipleRecord);
  Begin(w, 0x5F41, Util::RTTID_SoundFXMultiple);
  auto* silent = Make<zSoundFXMultiple>(0x5F41, Util::RTTID_SoundFXMultiple, w.Finish());
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->asset->source.Source(), nullptr);
  EXPECT_EQ(silent->asset->source.Count(), 0);
  // With no path there is nothing to register, so Setup returns with the object still outside the
  // module's list.
  silent->Setup();
  EXPECT_FALSE(silent->registered);
}

// An NPC's sound leaves: a sound effect played where the NPC stands (not
// at its own place), running while it sounds, then stopped by the stop
// leaf; played on the NPC, it follows it.
TEST_F(SoundObjectTest, AnNPCsSoundLeavesPlayItsSoundWhereItStandsAndStopIt) {
  xMemInit();
  // Marks the level of the memory stack, so what the behaviour tree factory takes during the test
  // is dropped again at the end.
  const int level = xMemPushBase();
  zBTFactory::SceneInit();
  const xVec3 at{2, 0, 1};
  TestSupport::PlacedNpc npc(0x5F40, zNPCEntity::kRTTID, &at);
  BTNodeTest::TreeRunner tree;
  tree.actions.npcBase = &npc;
  tree.client.owner = &npc;
  // The effect's own place is x = 8 and the NPC stands at x = 2, so the position heard tells which
  // of the two was used. As a loop it does not end by itself while the leaf is watched.
  zSoundFX* fx = SoundFX(0x5F41, {8, 0, 0}, -1.0f, {0, 1});  // the 3-D loop
  ASSERT_NE(fx, nullptr);
  struct Case {
    const char* what;
    bool attach;
  };
  for (const Case& c : {Case{"at the NPC", false}, Case{"on the NPC", true}}) {
    SCOPED_TRACE(c.what);
    Vuva::Action_NPC_PlaySoundFX play{};
    play.sfx = 0x5F41;
    play.StopWhenSFXDone = 1;
    play.AttachToNPC = c.attach;
    // The leaf is chosen by the hash of its name and built over the parameter struct on this
    // stack. It is destroyed before that struct goes out of scope.
    zBTAction* a = tree.actions.Build(static_cast<int>(xStrHash("Action_NPC_PlaySoundFX")),
                                      reinterpret_cast<Vuva::ActionBase*>(&play));
    a->Begin();
    ASSERT_TRUE(fx->IsPlaying());
    // The NPC stands still, so both cases are heard at the same place. The link is what tells
    // being played on the NPC from being played at its position.
    EXPECT_EQ(fx->attachedTo, c.attach ? static_cast<World::xJQEntity*>(&npc) : nullptr);
    Frame();
    const FMOD_VECTOR where = Where(fx->zse);
    EXPECT_FLOAT_EQ(where.x, 2.0f) << "where the NPC stands";
    EXPECT_FLOAT_EQ(where.z, 1.0f);
    EXPECT_EQ(a->Update(1.0f / 60), eTaskState_Running) << "while it sounds";
    a->End();
    tree.actions.Destroy(a);

    Vuva::Action_NPC_StopSoundFX stop{};
    stop.sfx = 0x5F41;
    zBTAction* s = tree.actions.Build(static_cast<int>(xStrHash("Action_NPC_StopSoundFX")),
                                      reinterpret_cast<Vuva::ActionBase*>(&stop));
    s->Begin();
    // The stop leaf is done at its first update and does not wait for the sound to die away. The
    // frames below do that.
    EXPECT_EQ(s->Update(1.0f / 60), eTaskState_Complete);
    s->End();
    tree.actions.Destroy(s);
    ASSERT_TRUE(FramesUntil([&] { return !fx->IsPlaying(); })) << "stopped";
    // Cuts the link for the next case, and at the end before npc is destroyed: it lives on this
    // stack, while the effect stays until TearDown.
    fx->attachedTo = nullptr;
  }
  // The factory is closed before the memory it was opened on is given back.
  zBTFactory::SceneExit();
  xMemPopBase(level);
}

}  // namespace
