// Cinematic locators: the record the tools write read byte by byte (and
// refused when it runs past its blob), built by its type row, the ring of the last 1024, the visibility switches taken
// 0.01 s early and one per frame, and a model the cinematic does not have;
// and a cinematic written by the tools, played from a "Play", whose clip
// change and locator switches fall on their frames.
#include "Game/Scene/zLocator.h"

#include "Engine/Entities/Blobs/CinematicBlobEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Video/Cinematic.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Core/x/xEvent.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zCinematic.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/LocatorWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace locator_test {
namespace {


struct Recipe {
  std::string name = "spark";
  u64 clip = 0xC1;
  s32 model = -1;
  s32 bone = 0;
  float timeMin = 0.0f;
  s32 initialValue = 0;
  std::vector<float> switches;
  std::vector<u8> data;
};

// Written by the tools, placed at (1, 2, 3) with an offset of 0.5 along x,
// the channel running to 10 s.
std::vector<u8> LocatorBlob(const Recipe& r) {
  Tools::LocatorDescription d;
  d.name = r.name;
  d.clipUID = r.clip;
  d.model = r.model;
  d.bone = r.bone;
  d.pos = {1.0f, 2.0f, 3.0f};
  d.offset = {0.5f, 0.0f, 0.0f};
  d.timeMin = r.timeMin;
  d.timeMax = 10.0f;
  d.initialValue = r.initialValue;
  d.switches = r.switches;
  d.animData = r.data;
  return Tools::WriteLocator(d);
}

class LocatorTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Video::cinematicModule.Startup(2);
    zLocators_SceneExit();
    pool = std::make_unique<TestSupport::PooledEffects>();
  }
  void TearDown() override {
    built.clear();
    zLocators_SceneExit();
    pool.reset();
    ObjectWorld::TearDown();
    Video::cinematicModule.Shutdown(2);
  }
  zLocator* Build(const Recipe& r) {
    blobs.push_back(LocatorBlob(r));
    zLocatorRecord rec;
    EXPECT_TRUE(zLocatorRecord::Read(blobs.back().data(), static_cast<u32>(blobs.back().size()), rec));
    built.push_back(std::make_unique<zLocator>(nullptr, rec));
    return built.back().get();
  }
  // Frames of dt until the timer passes until; the pool's running count after each.
  std::vector<std::pair<float, int>> Run(zLocator* l, float dt, int frames) {
    std::vector<std::pair<float, int>> out;
    for (int i = 0; i < frames; ++i) {
      zLocators_Update(dt);
      out.emplace_back(l->currentTimer, static_cast<int>(pool->Lent()));
    }
    return out;
  }

  TestSupport::ScopedFix cinematicFix{Util::RTTID_CinematicBlob, &Schema::FixRoutine<World::kCinematicAssetRecord>};
  // The locators' spawn points (the scripts they name are not loaded here).
  std::unique_ptr<TestSupport::PooledEffects> pool;
  std::vector<std::vector<u8>> blobs;
  std::vector<std::unique_ptr<zLocator>> built;
};

TEST_F(LocatorTest, TheRecordIsReadFieldByField) {
  Recipe r;
  r.name = "abcde";  // P = 6: the channel starts at 64 (62 rounded up)
  r.model = 1;
  r.bone = 7;
  r.switches = {1.0f, 2.5f};
  zLocator* l = Build(r);
  EXPECT_STREQ(l->name, "abcde");
  EXPECT_EQ(l->clipUID, 0xC1u);
  EXPECT_EQ(l->model, 1);
  EXPECT_EQ(l->bone, 7);
  EXPECT_FLOAT_EQ(l->pos.y, 2.0f);
  EXPECT_FLOAT_EQ(l->offset.x, 0.5f);
  EXPECT_FLOAT_EQ(l->visibility.timeMax, 10.0f);
  ASSERT_EQ(l->visibility.transitionsCount, 2);
  EXPECT_FLOAT_EQ(l->visibility.transitions[1], 2.5f);
  EXPECT_EQ(l->assetData, nullptr);
}

TEST_F(LocatorTest, APlacedLocatorIsFixedAndBuiltByItsRowAndJoinsTheRing) {
  Recipe r;
  r.switches = {1.0f};
  ASSERT_EQ(Util::RTTID_FindTypeByHash(Tools::kLocatorTypeHash), Util::RTTID_Locator);
  auto* l = Activate<zLocator>(Insert(0x800, Tools::kLocatorTypeHash, LocatorBlob(r)));
  ASSERT_NE(l, nullptr) << "the row's factory built it";
  EXPECT_STREQ(l->name, "spark");
  EXPECT_EQ(l->visibility.transitionsCount, 1);
  ASSERT_EQ(zLocators().size, 1);
  EXPECT_EQ(*zLocators().fetch_queue_ptr_offset(0), l);
  // The row's fix-up refuses a blob cut short.
  std::vector<u8> cut = LocatorBlob(r);
  const Util::RTTID_FixCB fix = Util::g_rttidDataTable[Util::RTTID_Locator].fixCB;
  ASSERT_NE(fix, nullptr);
  EXPECT_TRUE(fix(cut.data(), 0, static_cast<u32>(cut.size())));
  EXPECT_FALSE(fix(cut.data(), 0, static_cast<u32>(cut.size() - 1)));
}

TEST_F(LocatorTest, ARecordThatRunsPastItsBlobIsRefused) {
  Recipe r;
  r.switches = {1.0f, 2.0f};
  const std::vector<u8> whole = LocatorBlob(r);
  zLocatorRecord rec;
  ASSERT_TRUE(zLocatorRecord::Read(whole.data(), static_cast<u32>(whole.size()), rec));
  for (size_t cut : {size_t{3}, size_t{20}, size_t{62}, size_t{72}, size_t{whole.size() - 5}, size_t{whole.size() - 1}}) {
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(zLocatorRecord::Read(whole.data(), static_cast<u32>(cut), rec)) << cut;
    EXPECT_TRUE(reports.Has("refused")) << cut;
  }
  // Counts that claim more than the blob holds, or less than nothing.
  for (s32 count : {3, -1, 1 << 30}) {
    std::vector<u8> bad = whole;
    const size_t at = 64 + 12;  // transitionsCount
    Platform::StoreBE<s32>(bad.data() + at, count);
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(zLocatorRecord::Read(bad.data(), static_cast<u32>(bad.size()), rec)) << count;
  }
  EXPECT_EQ(Vuva::Locator::Create(nullptr, const_cast<u8*>(whole.data())), nullptr) << "no handle, no size";
}

TEST_F(LocatorTest, TheRingKeepsTheLast1024) {
  for (int i = 0; i < kLocatorRing + 1; ++i) Build(Recipe{});
  zLocatorQueue& q = zLocators();
  EXPECT_EQ(q.size, kLocatorRing);
  EXPECT_EQ(*q.fetch_queue_ptr_offset(0), built[1].get()) << "the first was replaced";
  EXPECT_EQ(*q.fetch_queue_ptr_offset(kLocatorRing - 1), built[kLocatorRing].get());
  zLocators_SceneExit();
  EXPECT_EQ(q.size, 0);
}

TEST_F(LocatorTest, SwitchesAreTakenAHundredthEarlyOnePerFrame) {
  struct Case {
    std::vector<float> switches;
    float dt;
    std::vector<int> runningAt;  // the pool's running count after each frame
  } cases[] = {
      // 1.0 and 2.0 at 0.25 s a frame: on past 0.99 (frame 4, timer 1.0), off past 1.99 (frame 8).
      {{1.0f, 2.0f}, 0.25f, {0, 0, 0, 1, 1, 1, 1, 0, 0}},
      // Two switches closer than a frame go in two consecutive frames.
      {{0.6f, 0.65f}, 0.5f, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    zLocators_SceneExit();
    ASSERT_EQ(pool->Lent(), 0u);
    Recipe r;
    r.switches = c.switches;
    zLocator* l = Build(r);
    zLocators_Init();
    zLocators_SetupClipVFX(0xC1, nullptr);
    EXPECT_EQ(pool->Lent(), 0u) << "initial value 0";
    std::vector<int> got;
    for (auto& [t, n] : Run(l, c.dt, static_cast<int>(c.runningAt.size()))) got.push_back(n);
    EXPECT_EQ(got, c.runningAt);
    EXPECT_EQ(l->currentTimeRange, static_cast<int>(c.switches.size()));
  }
}

TEST_F(LocatorTest, OnlyTheClipsOwnLocatorsStartAndAMissingModelGetsNone) {
  auto* h = Insert(0x700, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType,
                   TestSupport::EngineAssetFixture("Cinematic").bytes);
  auto* cinematic = Activate<World::CinematicBlobEntity>(h);
  ASSERT_NE(cinematic, nullptr);
  Recipe onModel;
  onModel.initialValue = 1;
  onModel.model = 1;  // the fixture has two models
  Recipe missing = onModel;
  missing.model = 2;
  Recipe otherClip = onModel;
  otherClip.clip = 0xC2;
  Recipe free = onModel;
  free.model = -1;
  zLocator* a = Build(onModel);
  zLocator* b = Build(missing);
  zLocator* c = Build(otherClip);
  zLocator* d = Build(free);
  zLocators_Init();
  zLocators_SetupClipVFX(0xC1, cinematic);
  EXPECT_NE(a->spawnPt, nullptr);
  EXPECT_EQ(a->modelArticle, &cinematic->instanceTable[1].modelInstance);
  EXPECT_EQ(b->spawnPt, nullptr) << "model 2 of 2";
  EXPECT_EQ(b->modelArticle, nullptr);
  EXPECT_EQ(c->spawnPt, nullptr) << "another clip";
  ASSERT_NE(d->spawnPt, nullptr);
  EXPECT_EQ(pool->Lent(), 2u);
  // Without a model the effect stands at pos plus offset.
  EXPECT_FLOAT_EQ(d->mat.pos.x, 1.5f);
  EXPECT_FLOAT_EQ(d->mat.pos.y, 2.0f);
  zLocators_StopAll();
  EXPECT_EQ(pool->Lent(), 0u);
}

// The shared engine cinematic cut into two clips, 0xC1 of 10 frames and 0xC2
// of 5.
std::vector<u8> TwoClipCinematic() {
  std::vector<u8> bytes = TestSupport::EngineAssetFixture("Cinematic").bytes;
  auto put = [&bytes](size_t at, u64 v, int n) {
    for (int i = 0; i < n; ++i) bytes.at(at + i) = static_cast<u8>(v >> (8 * (n - 1 - i)));
  };
  put(offsetof(World::CinematicAsset, numClips), 2, 4);
  const size_t clips = offsetof(World::CinematicAsset, clipsTable);
  const u64 table[2][3] = {{0xC1, 0, 9}, {0xC2, 10, 14}};
  for (int i = 0; i < 2; ++i) {
    put(clips + 16 * i, table[i][0], 8);
    put(clips + 16 * i + 8, table[i][1], 4);
    put(clips + 16 * i + 12, table[i][2], 4);
  }
  return bytes;
}

// A cinematic player over the engine cinematic `engine`, with no sound.
std::vector<u8> CinematicPlayerBlob(u64 uid, u64 engine) {
  Tools::SchemaWriter w(Vuva::kzCinematicAssetRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", uid).Set("baseType", zCinematic::kRTTID).Set("baseFlags", 1);
  root.SetU64("CinematicVQ", engine);
  root.Set("objectsType", Vuva::eUpdatable_None);
  return w.Finish();
}

TEST_F(LocatorTest, DemoAWrittenCinematicSwitchesItsClipAndLocatorsOnTheirFramesAndIsRemembered) {
  TestSupport::ScopedFix playerFix{Util::RTTID_CinematicPlayer, &Schema::FixRoutine<Vuva::kzCinematicAssetRecord>};
  auto* engine = Activate<World::CinematicBlobEntity>(
      Insert(0x700, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType, TwoClipCinematic()));
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->asset->numClips, 2u);
  auto* player = Activate<zCinematic>(
      Insert(0x600, Util::g_rttidDataTable[Util::RTTID_CinematicPlayer].wmlType, CinematicPlayerBlob(0x600, 0x700)));
  ASSERT_NE(player, nullptr);
  player->Setup();
  ASSERT_EQ(player->vqCinematic, engine);
  // On in clip 0 from 0.2 s to 0.4 s; on in clip 1 from 0.6 s.
  Recipe first;
  first.switches = {0.2f, 0.4f};
  Recipe second;
  second.clip = 0xC2;
  second.switches = {0.6f};
  zLocator* a = Build(first);
  zLocator* b = Build(second);

  globals.NoCutscenes = false;
  globals.runningCinematic = nullptr;
  zCinematic_SceneInit();
  TestSupport::ProbeObject* script = Probe(0x500);
  TestSupport::ProbeObject::log.clear();
  zEntEvent(script, player, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, player);
  ASSERT_EQ(player->status, zCinematic::eStatus_Started_PlayingNoSound);

  // Frame k of 0.05 s: the clip (f = k + 1 past 10 is clip 1) and the
  // effects running.
  struct Frame {
    u32 clip;
    bool firstOn, secondOn;
  };
  std::vector<Frame> want;
  for (int k = 1; k <= 15; ++k) want.push_back({k >= 10 ? 1u : 0u, k >= 4 && k < 8, k >= 12});
  for (int k = 1; k <= 15; ++k) {
    player->Timestep(0.05f);
    const Frame& w = want[k - 1];
    EXPECT_EQ(player->currentClipIdx, w.clip) << "frame " << k;
    EXPECT_EQ(a->spawnPt != nullptr, w.firstOn) << "frame " << k;
    EXPECT_EQ(b->spawnPt != nullptr, w.secondOn) << "frame " << k;
  }
  EXPECT_EQ(pool->Lent(), 1u) << "the second one's";

  // The engine cinematic's end: "CinematicDone" with the flag clear reaches the script.
  engine->Reset();
  EXPECT_EQ(globals.runningCinematic, nullptr);
  std::vector<int> done;
  for (const auto& d : TestSupport::ProbeObject::log)
    if (d.to == 0x500 && d.event == zCinematicEvents::CinematicDone) done.push_back(d.hadParam ? d.param.at(0) : -1);
  EXPECT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(pool->Lent(), 0u);

  // A save holds it in the seen table.
  ASSERT_EQ(TestSupport::SaveAndReloadSeenTable(), 64 * kCineSkipEntries);
  EXPECT_EQ(gCineSkipTable[0], 0x600u);
  EXPECT_EQ(gCineSkipTable[1], 0u);
}

}  // namespace
}  // namespace locator_test
