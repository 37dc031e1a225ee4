// Effect spawners: the records written by the tools and built through their
// rows; the run's chance draw; each entry's timeline (variance in whole
// seconds, the chance, offsets kept until the start); the end and loop rules
// (carrying a cycle's remainder); inert entries; the pooled form over the
// scene tables (exhausted numbers, the 16-entry cap, following a caller's
// position); Kill and "Reset"; the damage table; the spawn-point manager's
// lending, return, reclaim and scene exit.
#include "Game/Effects/zFXSpawn.h"

#include "Core/x/xEvent.h"
#include "Core/x/xLight.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xParticleBatch.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/System/Globals.h"
#include "Game/App/zGlobals.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCFX.h"
#include "Game/Effects/zDecal.h"
#include "Game/Effects/zDecalGather.h"
#include "Game/Effects/zFXBlend.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Game/Effects/zFXRibbon.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Game/Effects/LocatorTestSupport.h"
#include "tests/Game/Effects/ShrapnelTestSupport.h"
#include "tests/Game/Effects/SpawnScriptSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/ViewerHost.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace fx_spawn_test {
namespace {

using FX::eFinishing;
using FX::eNotStarted;
using FX::eRunning;
using FX::eStopped;
using FX::zFXSpawn;

constexpr u32 kLightHash = 0x3FECFDEA;  // xStrHash("light")
// These four ids are compared with xStrHash of "On", "Kill", "Reset" and "PreloadFX" in
// EventsStartStopAndResetTheSpawner, so a wrong constant shows up there and not as an event that
// quietly has no effect in the other tests.
constexpr u32 kEventOn = 0x000028BB;
constexpr u32 kEventKill = 0x0A20012A;
constexpr u32 kEventReset = 0xA8B93047;
constexpr u32 kEventPreloadFX = 0xE6EA975F;

using TestSupport::ScriptBlob;
using Entry = TestSupport::ScriptEntry;
using Script = TestSupport::SpawnScript;

// A particle system: a continuous emitter, or a burst.
std::vector<u8> ParticleBlob(u64 uid, bool burst) {
  Tools::SchemaWriter w(Vuva::kFXParticleSystemRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXParticleSystem"), 1);
  // Equal minimum and maximum leave no range to draw from, so the rate is a steady 10 particles a
  // second. The particle life of 0.5 s set below bounds how long a stopped system lingers, and the
  // waits in the tests are sized for it.
  root.Set("Burst", burst).Set("EmitRate.Min", 10.0f).Set("EmitRate.Max", 10.0f);
  root.Set("EmissionLifetime", 1.0f).Set("LifetimeBase", 0.5f).Set("AxisDirection", 1.0f, 1);
  root.Set("VelocityMagnitude", 1.0f).Set("ScaleMagnitude.Min", 1.0f).Set("ScaleMagnitude.Max", 1.0f);
  root.Set("TextureDataType", Vuva::FXParticleSystem::NoAnimation).Set("Rows", 1).Set("Columns", 1);
  root.Set("Alpha.Min", 1.0f).Set("Alpha.Max", 1.0f).Set("SizeWidth.Min", 1.0f).Set("SizeWidth.Max", 1.0f);
  root.Set("SizeHeight.Min", 1.0f).Set("SizeHeight.Max", 1.0f);
  root.Set("Culling.cullDistance", -1.0f).Set("Culling.cullDistanceTopDown", -1.0f);
  return w.Finish();
}

std::vector<u8> LightBlob(u64 uid) {
  Tools::SchemaWriter w(Vuva::kLightAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kLightHash, 1);
  root.Set("InitiallyOn", 1);
  auto ps = root.Embed("PointSpotAsset");
  ps.Set("color.r", 1.0f).Set("color.g", 1.0f).Set("color.b", 1.0f).Set("intensity", 1.0f);
  ps.Set("lightMask", 0x0F).Set("radius", 5.0f);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// An attach target whose matrix the test moves.
class Carrier : public xEffectAttachIntf {
 public:
  // Starting from the identity lets a test set just the axes and position it needs and leave the
  // rest valid.
  Carrier() : xEffectAttachIntf(nullptr) { xMat4x3Identity(&mat); }
  World::xJQModelHandle* GetModelHandle() override { return nullptr; }
  // Hands out the address of the live member and ignores the bone index. A test moves the target
  // by writing to mat between frames, and the carrier has to outlive the spawner's use of it.
  xMat4x3* GetAttachMat(int) override { return &mat; }
  void* EffectHook() override { return nullptr; }
  const xVec3* GetSoundPosition() override { return &mat.pos; }
  void* GetSurface() override { return nullptr; }
  // Null means the target keeps no motion of its own.
  // AnEntryWithAVelocityScaleInheritsItsTargetsOwnMotion uses this switch to choose between
  // reading dpos and having the spawner measure its own movement.
  xVec3* GetDPos() override { return keepsMotion ? &dpos : nullptr; }
  xMat4x3 mat;
  bool keepsMotion = false;
  xVec3 dpos{0, 0, 0};
};

// A scene with three ready generators (a continuous emitter, a burst and a light) and the pool of
// spawn points. Tests describe a script, turn it into a live spawner with Placed or borrow a
// pooled one, and then step time by hand, because nothing here advances by itself.
class FXSpawnTest : public TestSupport::ObjectWorld {
 protected:
  // Scripts name their generators by these ids. Placed hands out ids from 0x6000 upward, while
  // some tests insert their own at 0x6800 and 0x6900, so one test can place 0x800 = 2048 spawners
  // before it would meet the first of those.
  static constexpr u64 kParticles = 0x5100;
  static constexpr u64 kBurst = 0x5101;
  static constexpr u64 kLight = 0x5102;

  // The generators are activated before any test can place a script that names them. The base
  // set-up comes first because Insert and Activate work on its world.
  void SetUp() override {
    ObjectWorld::SetUp();
    xGameSetHost(&viewers);
    xLightSceneSetup(1);
    xParticleBatchSceneEnter();
    Activate<FX::Particles::zFXParticleSystem>(Insert(kParticles, Tools::TypeHash("FXParticleSystem"),
                                                      ParticleBlob(kParticles, false)));
    Activate<FX::Particles::zFXParticleSystem>(
        Insert(kBurst, Tools::TypeHash("FXParticleSystem"), ParticleBlob(kBurst, true)));
    Activate<xLightEnt>(Insert(kLight, kLightHash, LightBlob(kLight)));
    FX::Particles::SceneEnter(2048);
    zFXSpawn::SceneInit();
    zFXScriptSpawnPtMgr::Setup();
    // Seeded last, after whatever the set-up may have drawn, so each test starts from the same
    // random sequence and its counts repeat from run to run.
    xrand_Seed(1234);
  }
  // Takes the scene down from the users to the systems they use: pooled spawners, placed spawners,
  // the spawner tables, then particles and lights. A spawner gives its instances back while the
  // system that owns them still exists.
  void TearDown() override {
    zFXScriptSpawnPtMgr::SceneExit();
    // The spawner may already have been cleared by its test, or may never have been started, so
    // this call also meets spawners that hold nothing.
    for (zFXSpawn* s : placed) s->ClearOnSceneExit();
    zFXSpawn::SceneExit();
    FX::Particles::SceneExit();
    xLightSceneExit();
    xGameSetHost(nullptr);
    ObjectWorld::TearDown();
  }

  // Writes the script as a record under a fresh id, inserts it as a load would, activates it and
  // sets it up. The result runs already only if the script asks for autoStart; otherwise the test
  // calls Run or sends "On". It is remembered in placed so that TearDown can clear it.
  zFXSpawn* Placed(const Script& s) {
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("FXSpawn"), ScriptBlob(uid, s));
    // A refused record still has a handle, but its typeID is 0, so this catches a bad script here
    // and not later as an odd failure in the test that uses it.
    EXPECT_EQ(h->typeID, Util::RTTID_FXSpawn) << "fixed through its row";
    auto* spawn = Activate<FX::zFXSpawnObject>(h);
    placed.push_back(spawn);
    spawn->Setup();
    return spawn;
  }
  // Frames of dt until t seconds have passed: the spawner, then the
  // particle systems (whose stopped instances end once no particle lives).
  static void Advance(zFXSpawn* s, float t, float dt = 0.05f) {
    // Comparing the middle of the next frame with t keeps rounding in the running sum from adding
    // or losing a frame. For t = 0.1 and dt = 0.05 the values tested are 0.025, 0.075 and 0.125,
    // which gives two frames. A t of zero or less runs none.
    for (float done = 0; done + dt * 0.5f < t; done += dt) {
      s->Update(dt);
      FX::Particles::Update(dt);
    }
  }
  // The pooled counterpart of Advance: the manager updates the spawners it has lent, then the
  // particles move on. A particle system that ends in this frame is therefore noticed by its
  // spawner in the next one.
  static void PooledFrame(float dt) {
    zFXScriptSpawnPtMgr::UpdateAll(dt);
    FX::Particles::Update(dt);
  }
  // The cast is not checked, so the entry's generator has to be a particle system. A null record
  // stays null, which callers test before they read from it.
  static FX::Particles::SystemInstance* Particles(zFXSpawn* s, u32 i) {
    return static_cast<FX::Particles::SystemInstance*>(s->Record(i));
  }

  TestSupport::ViewerHost viewers;
  u64 next = 0x6000;
  std::vector<zFXSpawn*> placed;
};

// --- Records --------------------------------------------------------------------------------------

TEST_F(FXSpawnTest, RecordsWrittenByTheToolsLoadAndBuildTheirObjects) {
  for (u32 row : {Util::RTTID_FXSpawn, Util::RTTID_FXInstance, Util::RTTID_DamageVFXTable})
    EXPECT_NE(Util::g_rttidDataTable[row].createCB, nullptr) << row;

  // The script and its entry carry different values for like-named settings, such as a chance of
  // 0.75 for the run and 0.25 for the entry, and the vectors have unequal components, so a value
  // read from the wrong field would not match.
  Script script{.entries = {{.generator = kParticles, .start = 1.5f, .stop = 2, .varStart = 3, .chance = 0.25f,
                             .offset = {1, 2, 3}, .sound = "fx/spark"},
                            {.generator = kLight, .start = 4}},
                .playTime = 6, .cycleTime = 2, .loop = true, .chance = 0.75f, .autoStart = false,
                .position = {7, 8, 9}};
  zFXSpawn* s = Placed(script);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mNumEvents, 2u);
  EXPECT_EQ(s->AssetData.position.y, 8.0f);
  EXPECT_EQ(static_cast<float>(s->AssetData.Timing.cycleTime), 2.0f);
  EXPECT_EQ(s->AssetData.Timing.loop, 1);
  EXPECT_EQ(static_cast<float>(s->AssetData.Timing.chance), 0.75f);
  const Vuva::FXSpawn::FXWidget& w = s->Widget(0);
  EXPECT_EQ(static_cast<u64>(w.Generator), kParticles);
  EXPECT_EQ(static_cast<float>(w.Offset[2]), 3.0f);
  EXPECT_EQ(static_cast<float>(w.Timing.Variance.Chance), 0.25f);
  // Asserted and not just expected, because the string comparison that follows needs a real
  // pointer.
  ASSERT_NE(w.Sound.Source(), nullptr);
  EXPECT_STREQ(w.Sound.Source(), "fx/spark");
  EXPECT_TRUE(s->HasSound(0));
  EXPECT_FALSE(s->HasSound(1));

  // An instance takes the script's entries and id, its own placement and timing.
  const u64 instanceUid = 0x6800;
  // An instance has its own record layout, so it is written here by hand. It holds no entries;
  // SpawnID names the script they come from.
  Tools::SchemaWriter iw(Vuva::kFXInstanceRecord);
  auto root = iw.Root();
  TestSupport::WriteBase(root.Embed("base"), instanceUid, Tools::TypeHash("FXInstance"), 1);
  // The instance starts itself although the script does not, and its chance of 1 replaces the
  // script's 0.75. The final check relies on both, as it expects a run from one single start.
  root.SetU64("SpawnID", s->id).Set("autoStart", true).Set("position", 5.0f, 0);
  root.Embed("Timing").Set("playTime", -1.0f).Set("chance", 1.0f);
  World::EntityHandleBase* h = Insert(instanceUid, Tools::TypeHash("FXInstance"), iw.Finish());
  auto* inst = Activate<FX::zFXInstance>(h);
  ASSERT_NE(inst, nullptr);
  // This spawner did not come through Placed, so it is added by hand; otherwise TearDown would not
  // clear it and its instances would outlast the clearing of the others.
  placed.push_back(inst);
  EXPECT_EQ(inst->id, s->id) << "the script's id";
  EXPECT_EQ(inst->baseType, Util::RTTID_FXInstance);
  EXPECT_EQ(inst->mNumEvents, 2u);
  EXPECT_EQ(inst->AssetData.position.x, 5.0f);
  EXPECT_EQ(static_cast<float>(inst->AssetData.Timing.playTime), -1.0f);
  inst->Setup();
  EXPECT_TRUE(inst->IsRunning()) << "autoStart from the instance";
}

// --- The run's chance -----------------------------------------------------------------------------

TEST_F(FXSpawnTest, ChanceRunsAboutThatShareOfStartsAndALostDrawCreatesNothing) {
  zFXSpawn* s = Placed({.entries = {{.generator = kParticles}, {.generator = kLight}}, .chance = 0.5f});
  int ran = 0;
  bool sawLost = false;
  // Kill puts the spawner back to stopped before each try, so IsRunning after Run tells the result
  // of this draw and not of an earlier one.
  for (int k = 0; k < 1000; ++k) {
    s->Kill();
    s->Run();
    if (s->IsRunning()) {
      ++ran;
      continue;
    }
    // The first lost draw is examined closely and later ones just go uncounted. No Update has been
    // made before that point, so a started entry, a light or a moved clock could come only from
    // the lost run itself.
    if (sawLost) continue;
    sawLost = true;
    s->Update(0.1f);
    EXPECT_EQ(s->mFxState[0], eNotStarted);
    EXPECT_FALSE(Particles(s, 0)->mIsRunning) << "no particles";
    EXPECT_EQ(xLightTempCount(), 0u) << "no light";
    EXPECT_EQ(s->mTime, 0.0f);
  }
  EXPECT_TRUE(sawLost);
  // With 1000 draws at one half the standard deviation is sqrt(250), about 16, so a margin of 60
  // is nearly four deviations: wide enough for honest chance, narrow enough to show a wrong share.
  EXPECT_NEAR(ran, 500, 60);
}

// --- Timelines ------------------------------------------------------------------------------------

struct VarianceCase {
  // The record's variance in seconds, and the exact set of offsets that may come out of it.
  float range;
  std::set<int> allowed;
};

TEST_F(FXSpawnTest, StartVarianceIsDrawnInWholeSeconds) {
  // The fraction is dropped, not rounded: 0.9 yields only 0, where rounding would also give 1 and
  // -1, and 2.5 yields the five values from -2 to 2 and never 3.
  const VarianceCase cases[] = {{0.9f, {0}}, {2.5f, {-2, -1, 0, 1, 2}}};
  for (const VarianceCase& c : cases) {
    // The start of 3 s is larger than the greatest negative offset, so even a draw of -2 leaves
    // the entry starting at 1 s and there is time to see it waiting.
    zFXSpawn* s = Placed({.entries = {{.start = 3, .stop = 1, .varStart = c.range}}, .playTime = -1});
    std::set<int> seen;
    for (int k = 0; k < 400; ++k) {
      s->Kill();
      s->Run();
      s->Update(0.01f);
      // Read after the first update, by which time the offset has been drawn. That update has also
      // used 0.01 s, which the sums below must count.
      const int drawn = s->mVarianceData[0].mStart;
      seen.insert(drawn);
      // The entry starts exactly at its shifted start time.
      Advance(s, 2.98f + static_cast<float>(drawn) - 0.05f, 0.01f);
      // For a draw of -2 the entry is due at 1 s. The clock is at 0.01 + (2.98 - 2 - 0.05) = 0.94
      // s here, and the next 0.1 s takes it to 1.04 s, so the start is caught between the two
      // checks. A draw of 0 gives 2.94 and 3.04 around 3 s.
      EXPECT_EQ(s->mFxState[0], eNotStarted) << c.range << " drawn " << drawn;
      Advance(s, 0.1f, 0.01f);
      EXPECT_NE(s->mFxState[0], eNotStarted) << c.range << " drawn " << drawn;
    }
    // Equality of the sets checks two things: no offset outside the range was drawn, and each
    // allowed one, the end values included, came up within the 400 tries.
    EXPECT_EQ(seen, c.allowed) << "range " << c.range;
  }
}

// A variance is drawn into a whole count of seconds: a record whose
// variance is not a number within a million is refused at load, naming the
// field, and makes no spawner.
TEST_F(FXSpawnTest, AVarianceThatIsNoCountOfSecondsIsRefusedAtLoad) {
  // The "within" row sits exactly on both limits, so a million itself is accepted. The row with no
  // number matters because a NaN compares false with any bound, so a test written as "greater than
  // the limit" would let it pass.
  const struct {
    const char* what;
    float varStart, varStop;
    const char* field;  // null: loads
  } cases[] = {
      {"within", -1.0e6f, 1.0e6f, nullptr},
      {"a start past a million", 1.0e28f, 0, "Timing.Variance.Start"},
      {"a stop below minus a million", 0, -2.0e6f, "Timing.Variance.Stop"},
      {"a start not a number", std::nanf(""), 0, "Timing.Variance.Start"},
      {"an infinite stop", 0, INFINITY, "Timing.Variance.Stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Inserted directly and not through Placed, which expects the load to succeed and goes on to
    // activate the handle.
    const u64 uid = next++;
    // Made anew for each case, so a report from an earlier row cannot satisfy the checks of this
    // one.
    TestSupport::ReportCapture reports;
    World::EntityHandleBase* h = Insert(
        uid, Tools::TypeHash("FXSpawn"),
        ScriptBlob(uid, {.entries = {{.start = 3, .stop = 1, .varStart = c.varStart, .varStop = c.varStop}},
                         .playTime = -1,
                         .unchecked = true}));
    ASSERT_NE(h, nullptr);
    if (!c.field) {
      EXPECT_EQ(h->typeID, Util::RTTID_FXSpawn) << reports.text();
      continue;
    }
    EXPECT_EQ(h->typeID, 0u) << "refused";
    EXPECT_TRUE(reports.Has("FXSpawn refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.field)) << reports.text();
  }
}

TEST_F(FXSpawnTest, ADrawnOffsetAndChanceAreKeptUntilTheStart) {
  zFXSpawn* s = Placed({.entries = {{.start = 3, .stop = 1, .varStart = 1.5f, .chance = 0.5f}}, .playTime = -1});
  bool found = false;
  // Looks for a try that suits the test: the entry won its chance of one half, so it is still
  // waiting, and drew -1 out of -1, 0 and 1. If offset or chance were drawn again in a later
  // frame, the long wait below would very likely show a change.
  for (int k = 0; k < 200 && !found; ++k) {
    s->Kill();
    s->Run();
    s->Update(0.01f);
    found = s->mFxState[0] == eNotStarted && s->mVarianceData[0].mStart == -1;
  }
  ASSERT_TRUE(found);
  // Many frames before the start at 2 s: nothing is drawn again.
  for (int f = 0; f < 150; ++f) {
    // The loop brings the clock from 0.01 to 1.51 s, still short of the shifted start at 3 - 1 = 2
    // s.
    s->Update(0.01f);
    ASSERT_EQ(s->mFxState[0], eNotStarted) << "frame " << f;
    ASSERT_EQ(s->mVarianceData[0].mStart, -1) << "frame " << f;
  }
  Advance(s, 0.5f, 0.01f);
  EXPECT_EQ(s->mFxState[0], eRunning);
  // The stop is counted from the shifted start: 2 s plus the entry's 1 s is 3 s. Counting from the
  // recorded start of 3 s would give 4.
  EXPECT_NEAR(s->mStopTimes[0], 3.0f + static_cast<float>(s->mVarianceData[0].mStop), 1e-5f);
}

TEST_F(FXSpawnTest, ALostEntryChanceSkipsTheEntryForTheCycle) {
  // A chance of 0 loses its draw, and the first entry then goes straight to stopped instead of
  // staying unstarted. The second, with the same times, shows that the loss touches only its own
  // entry.
  zFXSpawn* s = Placed({.entries = {{.start = 0, .stop = 1, .chance = 0.0f}, {.start = 0, .stop = 1}},
                        .playTime = -1});
  s->Run();
  s->Update(0.1f);
  EXPECT_EQ(s->mFxState[0], eStopped);
  EXPECT_EQ(s->mFxState[1], eRunning);
}

// --- End and loop rules ---------------------------------------------------------------------------

TEST_F(FXSpawnTest, PlayTimeMinusOneEndsWhenTimedEntriesStopOrLoops) {
  for (bool loop : {false, true}) {
    // An entry's stop is a length of time after its start, so the first ends at 1 s and the second
    // at 0.5 + 1.5 = 2 s. At 1.5 s one is still running and keeps the script alive; 0.6 s later
    // both have ended.
    zFXSpawn* s = Placed({.entries = {{.start = 0, .stop = 1}, {.start = 0.5f, .stop = 1.5f}},
                          .playTime = -1, .loop = loop});
    s->Run();
    Advance(s, 1.5f);
    EXPECT_EQ(s->mFxState[0], eStopped);
    EXPECT_EQ(s->mFxState[1], eRunning);
    EXPECT_TRUE(s->IsRunning());
    Advance(s, 0.6f);
    if (!loop) {
      EXPECT_FALSE(s->IsRunning()) << "both stopped: the script ended";
    } else {
      EXPECT_FALSE(s->IsFinishing());
      EXPECT_TRUE(s->IsRunning());
      EXPECT_EQ(s->mIterations, 1u);
      EXPECT_LT(s->mTime, 0.1f);
      s->Update(0.05f);
      EXPECT_EQ(s->mFxState[0], eRunning) << "the next cycle starts its entries";
    }
  }
}

TEST_F(FXSpawnTest, ACycleEndCarriesItsRemainderIntoTheNextCycle) {
  // One update of 2.25 s crosses the 2 s cycle end once and leaves 0.25 s for the new cycle.
  // Within that the entry due at 0.1 s starts, and the one due at 1 s waits.
  zFXSpawn* s = Placed({.entries = {{.start = 0.1f, .stop = 0.05f}, {.start = 1.0f, .stop = 0.5f}},
                        .cycleTime = 2, .loop = true});
  s->Run();
  s->Update(2.25f);
  EXPECT_EQ(s->mIterations, 1u);
  EXPECT_FLOAT_EQ(s->mTime, 0.25f);
  // The entry's stop at 0.1 + 0.05 = 0.15 s lies inside the carried time as well, yet it is still
  // running: the update that starts an entry does not also stop it.
  EXPECT_EQ(s->mFxState[0], eRunning) << "started within the carried 0.25 s";
  EXPECT_EQ(s->mFxState[1], eNotStarted);
  EXPECT_TRUE(s->IsRunning());
}

TEST_F(FXSpawnTest, ATinyCycleDoesNotRunAwayWithTheUpdate) {
  // Taking the cycle off the time again and again could not end here: 10 s holds 1e13 such cycles,
  // and in float 10 - 1e-12 is still 10. The update has to limit its own work, so the test asks
  // for at least one iteration and not an exact count.
  zFXSpawn* s = Placed({.entries = {{.start = 0, .stop = 1}}, .cycleTime = 1e-12f, .loop = true});
  s->Run();
  s->Update(10.0f);  // returns
  EXPECT_GE(s->mIterations, 1u);
}

TEST_F(FXSpawnTest, PlayTimeAndCycleTimeEndTheScript) {
  struct Case {
    const char* what;
    Script s;
    // Seconds after Run by which the script must be over. For the timed rows it is 0.1 s past the
    // exact end (2 becomes 2.1, 1 becomes 1.1); for the burst it is just an upper bound.
    float endsBy;
  };
  const Case cases[] = {
      {"play time 2 over cycles of 0.5", {.entries = {{.start = 0}}, .playTime = 2, .cycleTime = 0.5f, .loop = true},
       2.1f},
      {"play time 0, one cycle of 1", {.entries = {{.start = 0}}, .playTime = 0, .cycleTime = 1}, 1.1f},
      {"play time 0, no cycle, a burst that ends", {.entries = {{.generator = kBurst}}, .playTime = 0}, 3.0f},
      {"no entries", {.playTime = 0}, 0.1f},
  };
  for (const Case& c : cases) {
    zFXSpawn* s = Placed(c.s);
    s->Run();
    // Looks first at 0.15 s before endsBy and then 0.15 s after it, for example at 0.95 and 1.25 s
    // for a cycle of 1 s. The empty script's 0.1 s would give a negative wait, which is held at
    // zero.
    Advance(s, c.endsBy - 0.15f > 0 ? c.endsBy - 0.15f : 0.0f);
    // The early look applies to the rows longer than 1 s. The script without entries is left out,
    // as there is no moment before its end worth checking.
    EXPECT_FALSE(s->IsFinishing() && c.endsBy > 1.0f) << c.what << ": not before its time";
    Advance(s, 0.3f);
    EXPECT_TRUE(s->IsFinishing() || !s->IsRunning()) << c.what;
  }
}

// --- Entries and their instances ------------------------------------------------------------------

TEST_F(FXSpawnTest, InertEntriesAreFinishedWithoutInstanceOrSound) {
  const u64 probe = 0x5900;
  Probe(probe);
  zFXSpawn* s = Placed({.entries = {{.generator = 0, .sound = "fx/a"},
                                    {.generator = 0x7777, .sound = "fx/b"},
                                    {.generator = probe, .sound = "fx/c"}}});
  s->Run();
  s->Update(0.1f);
  // The resource number also tells why an entry is inert: -1 when it names no generator, -2 when
  // the id it names is not found.
  EXPECT_EQ(s->mResourceList[0], -1);
  EXPECT_EQ(s->mResourceList[1], -2);
  // The third entry finds a real object, so it keeps that object's row number, but a dispatcher is
  // no kind of effect and no instance is made for it.
  EXPECT_EQ(s->mResourceList[2], static_cast<s32>(Util::RTTID_Dispatcher));
  // Inert entries still go through their timeline, so their state is running, while IsFinished is
  // already true because there is no instance to wait for.
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(s->mFxState[i], eRunning) << i;
    EXPECT_EQ(s->Record(i), nullptr) << i;
    EXPECT_TRUE(s->IsFinished(i)) << i;
    EXPECT_TRUE(s->HasSound(i)) << i;
    EXPECT_EQ(s->mSoundEvents[i].fmodEvent, nullptr) << "no position, no sound: " << i;
  }
}

TEST_F(FXSpawnTest, ParticleAndLightEntriesStartMoveAndStopTheirInstances) {
  // Stops are lengths, so the particles run from 0 to 1 s and the light from 0.5 to 1.5 s. The
  // looks below fall at 0.1, 0.6, 1.2 and 2.2 s, one on either side of each change.
  zFXSpawn* s = Placed({.entries = {{.generator = kParticles, .start = 0, .stop = 1, .offset = {1, 0, 0}},
                                    {.generator = kLight, .start = 0.5f, .stop = 1, .offset = {0, 2, 0}}},
                        .playTime = -1, .position = {10, 0, 0}});
  s->Run();
  s->Update(0.1f);
  FX::Particles::SystemInstance* p = Particles(s, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->mIsRunning);
  EXPECT_FLOAT_EQ(p->mBaseTransform.transform.pos.x, 11.0f) << "offset from the spawner's place";
  EXPECT_EQ(xLightTempCount(), 0u);
  Advance(s, 0.5f);
  EXPECT_EQ(xLightTempCount(), 1u);
  Advance(s, 0.6f);
  EXPECT_FALSE(p->mIsEmitting) << "stopped after 1 s";
  Advance(s, 1.0f);
  EXPECT_EQ(xLightTempCount(), 0u) << "the light goes with its entry";
}

// A shrapnel entry without a stop time takes its asset's lifetime in whole
// seconds; it launches the burst where the entry stands and ends after that.
TEST_F(FXSpawnTest, AShrapnelEntryLaunchesItsBurstAndStopsAfterTheAssetsLifetime) {
  constexpr u64 kModel = 0x5A00, kShrapnel = 0x5A01;
  Insert(kModel, Tools::TypeHash("UIDModelReference"), TestSupport::ModelReferenceBlob(0));
  // Delay and lifetime of the first fragment make 2.2 s, so the second one's 3.2 s is the longest,
  // and cut to whole seconds it gives the stop time of 3 expected below. The model is inserted
  // first because both fragments refer to it.
  Insert(kShrapnel, Tools::TypeHash("ShrapnelAssetDef"),
         TestSupport::ShrapnelBlob(kShrapnel, 0, {{.lifetime = 1.5f, .delay = 0.7f, .model = kModel},
                                                  {.lifetime = 3.2f, .model = kModel}}));
  // The fixture does not open the shrapnel scene, so this test opens it and closes it again at its
  // end.
  zShrapnel_SceneInit(nullptr);
  zFXSpawn* s = Placed({.entries = {{.generator = kShrapnel, .start = 1, .offset = {0, 2, 0}},
                                    {.generator = kShrapnel, .start = 0, .stop = 0.5f}},
                        .playTime = -1, .position = {10, 0, 0}});
  s->Run();
  EXPECT_EQ(static_cast<float>(s->Widget(0).Timing.Stop), 3.0f) << "the asset's lifetime as the stop time";
  EXPECT_EQ(static_cast<float>(s->Widget(1).Timing.Stop), 0.5f) << "an entry's own stop time stays";
  // Both count as entries that stop by themselves, the first through the time taken from its
  // asset. With a play time of -1 this is what lets the script end.
  EXPECT_EQ(s->mNumEmittersThatStop, 2u);
  s->Update(0.1f);
  // Each burst has two fragments, one per fragment definition, so the count goes from 2 to 4 once
  // the entry at 1 s has started too.
  EXPECT_EQ(zShrapnel_ActiveCount(), 2) << "the second entry's burst";
  Advance(s, 1.0f);
  ASSERT_EQ(zShrapnel_ActiveCount(), 4) << "and the first's";
  // The first active fragment belongs to the burst launched last: its height of 2 is that entry's
  // offset, while the earlier burst stands at height 0.
  const FX::Shrapnel::zFrag* f = zShrapnel_FirstActive();
  EXPECT_FLOAT_EQ(f->info.projectile.model->Mat.pos.x, 10.0f);
  EXPECT_FLOAT_EQ(f->info.projectile.model->Mat.pos.y, 2.0f) << "launched at the entry's place";
  EXPECT_EQ(f->owner, s);
  EXPECT_EQ(s->mFxState[0], eRunning);
  // The clock goes from 1.1 to 3.9 s and then to 4.2 s, on either side of the entry's end at 1 + 3
  // = 4 s.
  Advance(s, 2.8f);
  EXPECT_EQ(s->mFxState[0], eRunning) << "before 1 + 3 s";
  Advance(s, 0.3f);
  EXPECT_EQ(s->mFxState[0], eStopped) << "after 1 + 3 s";
  EXPECT_EQ(zShrapnel_ActiveCount(), 4) << "the fragments live on their own time";
  zShrapnel_SceneExit();
}

TEST_F(FXSpawnTest, KillStopsEverythingAtOnce) {
  zFXSpawn* s = Placed({.entries = {{.generator = kParticles}, {.generator = kLight}}, .playTime = -1});
  s->Run();
  s->Update(0.1f);
  ASSERT_EQ(xLightTempCount(), 1u);
  zEntEvent(s, kEventKill);
  EXPECT_FALSE(s->IsRunning());
  EXPECT_FALSE(s->IsFinishing());
  // The two kinds end differently. A killed light is gone at once, so its entry is stopped;
  // particles are only marked with mKillAll and leave in their system's next update, so their
  // entry stays finishing until then.
  EXPECT_EQ(s->mFxState[0], eFinishing) << "its particles are being killed";
  EXPECT_EQ(s->mFxState[1], eStopped);
  EXPECT_FALSE(Particles(s, 0)->mIsEmitting);
  EXPECT_TRUE(Particles(s, 0)->Data()->mKillAll);
  EXPECT_EQ(xLightTempCount(), 0u);
  const float t = s->mTime;
  s->Update(1.0f);
  EXPECT_EQ(s->mTime, t) << "nothing runs on";
}

TEST_F(FXSpawnTest, EventsStartStopAndResetTheSpawner) {
  const std::pair<const char*, u32> ids[] = {{"On", kEventOn}, {"Kill", kEventKill}, {"Reset", kEventReset},
                                              {"PreloadFX", kEventPreloadFX}};
  // Ties the constants used in these tests to the names that designers' event links carry.
  for (const auto& [name, id] : ids) EXPECT_EQ(xStrHash(name), id) << name;
  zFXSpawn* auto_ = Placed({.entries = {{.start = 0}}, .playTime = -1, .autoStart = true});
  EXPECT_TRUE(auto_->IsRunning()) << "autoStart at set-up";
  auto_->Kill();
  ASSERT_FALSE(auto_->IsRunning());
  // Reset starts a spawner again only if its record asks for autoStart; the manual one below stays
  // stopped until it gets "On".
  zEntEvent(auto_, kEventReset);
  EXPECT_TRUE(auto_->IsRunning()) << "a stopped autoStart spawner starts on Reset";

  zFXSpawn* manual = Placed({.entries = {{.start = 0}}, .playTime = -1});
  zEntEvent(manual, kEventReset);
  EXPECT_FALSE(manual->IsRunning()) << "Reset does not start a stopped manual spawner";
  zEntEvent(manual, kEventOn);
  EXPECT_TRUE(manual->IsRunning());

  // "PreloadFX" runs the script ahead in steps of 1/30 s.
  zFXSpawn* ahead = Placed({.entries = {{.generator = kParticles, .start = 0.5f}}, .playTime = -1});
  Vuva::EventAny seconds(4);
  seconds.SetF32(0, 1.0f);
  zEntEvent(ahead, kEventPreloadFX, &seconds);
  EXPECT_EQ(ahead->mTime, 0.0f) << "not running: nothing";
  ahead->Run();
  zEntEvent(ahead, kEventPreloadFX, &seconds);
  // The preload advances in whole steps, so the clock is allowed to be one step off. Passing 0.5 s
  // on the way also starts the entry, just as ordinary frames would.
  EXPECT_NEAR(ahead->mTime, 1.0f, 1.0f / 30);
  EXPECT_EQ(ahead->mFxState[0], eRunning);
}

// A preload's seconds come from the event: past a minute, or not a number,
// the event is refused at once with a report (every second is 30 updates
// of the whole script).
TEST_F(FXSpawnTest, APreloadPastAMinuteOrNotANumberIsRefusedAtOnce) {
  zFXSpawn* s = Placed({.entries = {{.generator = kParticles, .start = 0.5f}}, .playTime = -1});
  s->Run();
  Vuva::EventAny seconds(4);
  // The values go from just past the limit to ones that no step count could hold: 3e9 s at 30
  // steps a second is 9e10, more than 32 bits, and infinity and NaN have no count at all. The
  // refusal therefore has to come before any conversion to a number of steps.
  for (float v : {61.0f, 1.5e6f, 3e9f, 3.4e38f, INFINITY, std::nanf("")}) {
    seconds.SetF32(0, v);
    TestSupport::ReportCapture reports;
    zEntEvent(s, kEventPreloadFX, &seconds);
    EXPECT_EQ(s->mTime, 0.0f) << v;
    EXPECT_TRUE(reports.Has("preload of")) << v << ": " << reports.text();
    EXPECT_TRUE(reports.Has("is refused (at most 60 s)")) << reports.text();
  }
  // Negative seconds, minus infinity included, are not an error. No step starts below them, so
  // nothing moves and nothing is reported.
  for (float v : {-1.0f, -3e9f, -INFINITY}) {
    seconds.SetF32(0, v);
    TestSupport::ReportCapture reports;
    zEntEvent(s, kEventPreloadFX, &seconds);
    EXPECT_EQ(s->mTime, 0.0f) << v << ": no step";
    EXPECT_EQ(reports.text(), "") << v;
  }
  // The limit itself is allowed, and since this is the same spawner it also shows that the refused
  // events left it running and able to be preloaded.
  seconds.SetF32(0, zFXSpawn::kMaxPreloadSeconds);
  zEntEvent(s, kEventPreloadFX, &seconds);
  EXPECT_NEAR(s->mTime, zFXSpawn::kMaxPreloadSeconds, 1.0f / 30) << "a minute is run";
}

// A preload's steps start at 0, 1/30, 2/30 ... s while that is below its
// seconds: a whole number of thirtieths takes exactly that many steps, a
// little more one step more. The spawner's time has had each step added.
TEST_F(FXSpawnTest, APreloadTakesOneStepForEachThirtiethBelowItsSeconds) {
  // For 0.51 s the steps start at 0, 1/30 and so on up to 15/30 = 0.5, which is still below 0.51,
  // so there are 16; 0.5 s itself gives 15. Values such as 27/30 are listed because rounding in
  // float could easily add or drop a step there.
  constexpr float kStep = 1.0f / 30.0f;
  const struct {
    float seconds;
    int steps;
  } rows[] = {{0.0f, 0},   {kStep, 1},   {0.5f, 15},  {0.51f, 16}, {1.0f, 30},
              {2.0f, 60},  {5.0f, 150},  {27.0f / 30, 27}, {zFXSpawn::kMaxPreloadSeconds, 1800}};
  for (const auto& r : rows) {
    zFXSpawn* s = Placed({.entries = {{.generator = kParticles, .start = 0.5f}}, .playTime = -1});
    s->Run();
    s->Preload(r.seconds);
    // The expected time is built with the same float additions the spawner makes, so the two can
    // be compared exactly. A product of steps and kStep would differ in its last bits, most
    // clearly over 1800 steps.
    float time = 0;
    for (int i = 0; i < r.steps; ++i) time += kStep;
    EXPECT_EQ(s->mTime, time) << r.seconds << " s: " << r.steps << " steps";
  }
}

// "PreloadFX" ages only a running spawner: one killed at once has no time
// to run on, and its particles, still in their batch until their next
// update removes them, are not aged by it either.
TEST_F(FXSpawnTest, APreloadOfASpawnerThatIsNotRunningAgesNothing) {
  zFXSpawn* s = Placed({.entries = {{.generator = kParticles}}, .playTime = -1});
  s->Run();
  s->Update(0.1f);
  ASSERT_NE(Particles(s, 0), nullptr);
  Particles(s, 0)->Update(1.0f / 60, false);  // the particle module's frame: it emits
  const int batch = Particles(s, 0)->mSystem->mBatchSysID;
  // Without a living particle the comparison after the preload would be 0 with 0 and prove
  // nothing.
  ASSERT_GT(xParticleBatchUnitsUsed(batch), 0);
  zEntEvent(s, kEventKill);
  ASSERT_FALSE(s->IsRunning());
  ASSERT_EQ(s->mFxState[0], eFinishing);
  const int particles = xParticleBatchUnitsUsed(batch);
  const float time = s->mTime;
  Vuva::EventAny seconds(4);
  seconds.SetF32(0, 1.0f);
  zEntEvent(s, kEventPreloadFX, &seconds);
  EXPECT_EQ(s->mTime, time);
  EXPECT_EQ(xParticleBatchUnitsUsed(batch), particles) << "its particles were not aged";
  EXPECT_EQ(s->mFxState[0], eFinishing);
}

TEST_F(FXSpawnTest, PausedAndHiddenSpawnersDoNotAdvance) {
  zFXSpawn* s = Placed({.entries = {{.generator = kParticles}}, .playTime = -1});
  s->Run();
  s->Update(0.1f);
  // Pausing hides the effects but keeps their instances, so emission resumes when the pause is
  // lifted. The long updates of 1 s, here and while the spawner is hidden, would stand out in the
  // clock, which counts just the two visible steps of 0.1 s.
  s->SetPaused(true);
  EXPECT_FALSE(Particles(s, 0)->mIsEmitting) << "hidden while paused";
  s->Update(1.0f);
  EXPECT_FLOAT_EQ(s->mTime, 0.1f);
  s->SetPaused(false);
  EXPECT_TRUE(Particles(s, 0)->mIsEmitting);
  s->SetBSPVisible(false);
  s->Update(1.0f);
  EXPECT_FLOAT_EQ(s->mTime, 0.1f);
  s->SetBSPVisible(true);
  s->Update(0.1f);
  EXPECT_FLOAT_EQ(s->mTime, 0.2f);
}

// --- Pooled spawners ------------------------------------------------------------------------------

TEST_F(FXSpawnTest, APooledCopyFollowsTheCallersPositionAndIsTakenBackWhenDone) {
  zFXSpawn* tpl = Placed({.entries = {{.generator = kParticles, .start = 0, .stop = 0.5f, .offset = {0, 1, 0}}},
                          .playTime = -1});
  zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("test");
  ASSERT_NE(s, nullptr);
  // The spawner keeps the address and reads it each frame, which is why the later assignment moves
  // the effect. The variable must therefore outlive the loan.
  xVec3 driver{5, 0, 0};
  s->Init(tpl, nullptr, nullptr, -1, &driver, nullptr, nullptr, nullptr, true, nullptr, 0);
  // A pooled copy's id joins two parts: the slot number in the top 16 bits and the lower 48 bits
  // of the template's id. Copies of one script therefore differ by slot and can still be traced to
  // it.
  EXPECT_EQ(s->id >> 48, static_cast<u64>(s->FXPoolIndex));
  EXPECT_EQ(s->id & 0xFFFFFFFFFFFFull, tpl->id & 0xFFFFFFFFFFFFull);
  // The number is taken in Init, before any update. The placed template has a particle entry of
  // its own and is not counted, so this table numbers pooled entries alone.
  EXPECT_EQ(zFXSpawn::SceneTableInUse(FX::eFXKindParticles), 1u);
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  FX::Particles::SystemInstance* p = Particles(s, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->mBaseTransform.transform.pos.x, 5.0f);
  EXPECT_FLOAT_EQ(p->mBaseTransform.transform.pos.y, 1.0f);
  driver = {8, 0, 2};
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  EXPECT_FLOAT_EQ(p->mBaseTransform.transform.pos.x, 8.0f);
  EXPECT_FLOAT_EQ(p->mBaseTransform.transform.pos.z, 2.0f);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 1u);
  // Waits for the entry's stop and for the last particles to die. The limit of 100 frames, 10 s,
  // turns a spawner that never comes back into a failed check instead of an endless loop.
  for (int f = 0; f < 100 && zFXScriptSpawnPtMgr::LentCount(); ++f) PooledFrame(0.1f);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u) << "done and auto-release: taken back";
  EXPECT_EQ(zFXSpawn::SceneTableInUse(FX::eFXKindParticles), 0u) << "its particle number back";
}

TEST_F(FXSpawnTest, AnAttachedCopyFollowsItsTargetsTurnAndPlace) {
  zFXSpawn* tpl = Placed({.entries = {{.generator = kParticles, .offset = {1, 0, 0}}}, .playTime = -1});
  Carrier carrier;
  // A quarter turn about y: x goes to -z, z to x.
  carrier.mat.left = {0, 0, -1};
  carrier.mat.at = {1, 0, 0};
  carrier.mat.pos = {10, 0, 0};
  zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("carried");
  const xVec3 offset{0, 0, 1};
  ASSERT_TRUE(FX::StartPooled(s, tpl, &carrier, &offset, nullptr));
  EXPECT_FALSE(FX::StartPooled(s, nullptr, &carrier, &offset, nullptr)) << "no script, nothing started";
  // The same loan is started a second time without being returned in between. The null script just
  // before answered false.
  ASSERT_TRUE(FX::StartPooled(s, tpl, &carrier, &offset, nullptr));
  PooledFrame(0.1f);
  FX::Particles::SystemInstance* p = Particles(s, 0);
  ASSERT_NE(p, nullptr);
  // A reference into the instance, so the checks after the next frame read the new place without
  // fetching it again.
  const xVec3& at = p->mBaseTransform.transform.pos;
  // Entry offset (1, 0, 0) and attach offset (0, 0, 1) make (1, 0, 1). The quarter turn sends that
  // to (1, 0, -1), and the carrier's place at x = 10 gives (11, 0, -1). After the move to (20, 0,
  // 5) the same turned offset gives (21, 0, 4).
  EXPECT_NEAR(at.x, 11.0f, 1e-5f);
  EXPECT_NEAR(at.z, -1.0f, 1e-5f);
  carrier.mat.pos = {20, 0, 5};
  PooledFrame(0.1f);
  EXPECT_NEAR(at.x, 21.0f, 1e-5f);
  EXPECT_NEAR(at.z, 4.0f, 1e-5f);
  EXPECT_TRUE(FX::PooledRunning(s));
  // An ordinary return lets living particles finish, so the slot comes back some frames later; the
  // loop gives it up to 5 s.
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(s);
  for (int f = 0; f < 50 && zFXScriptSpawnPtMgr::LentCount(); ++f) PooledFrame(0.1f);
  EXPECT_FALSE(FX::PooledRunning(s));
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u);
}

// An entry with a velocity scale inherits its attach target's own motion
// when the target keeps one; else the spawner's own, measured frame by frame.
TEST_F(FXSpawnTest, AnEntryWithAVelocityScaleInheritsItsTargetsOwnMotion) {
  zFXSpawn* tpl = Placed({.entries = {{.generator = kParticles, .velScale = 0.5f}}, .playTime = -1});
  for (const bool keepsMotion : {true, false}) {
    SCOPED_TRACE(keepsMotion);
    Carrier carrier;
    carrier.keepsMotion = keepsMotion;
    zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("carried");
    ASSERT_TRUE(FX::StartPooled(s, tpl, &carrier, nullptr, nullptr));
    FX::Particles::SystemInstance* p = Particles(s, 0);
    ASSERT_NE(p, nullptr);
    // The instance holds a pointer and not a copy, so it sees each new value as the target or the
    // spawner changes it.
    EXPECT_EQ(p->mBaseTransform.dPos, keepsMotion ? &carrier.dpos : &s->mLocalDPos);
    EXPECT_EQ(p->mBaseTransform.dPosScale, 0.5f);
    EXPECT_EQ((s->mFlags & zFXSpawn::eFlag_OwnDPos) != 0, !keepsMotion) << "the spawner measures its own motion";
    // The carrier moves by (0, 0, 2) in a frame.
    carrier.dpos = {0, 0, 2};
    carrier.mat.pos = {0, 0, 2};
    PooledFrame(0.1f);
    EXPECT_NEAR(p->mBaseTransform.dPos->z, 2.0f, 1e-5f);
    // Returned at once and not left to finish, because the carrier it is attached to goes out of
    // scope at the end of this pass.
    zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(s);
  }
}

TEST_F(FXSpawnTest, PooledCopiesUseSixteenEntriesAndPlayWithoutExhaustedKinds) {
  Script many{.playTime = -1};
  // Four entries more than a pooled copy can hold. A copy takes the first 16 and leaves out the
  // rest, as the mNumEvents check below shows.
  for (int i = 0; i < 20; ++i) many.entries.push_back({.generator = kParticles, .start = 0});
  zFXSpawn* tpl = Placed(many);
  // 64 copies of 16 take every one of the 1023 particle numbers.
  std::vector<zFXSpawn*> lent;
  // 64 x 16 = 1024 entries ask for 1023 numbers, so exactly one goes without: the last entry of
  // the last copy. Init has to cope with that and leave the entry without a record.
  for (int k = 0; k < 64; ++k) {
    zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("fill");
    ASSERT_NE(s, nullptr);
    s->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0);
    EXPECT_EQ(s->mNumEvents, 16u);
    lent.push_back(s);
  }
  EXPECT_EQ(zFXSpawn::SceneTableInUse(FX::eFXKindParticles), 1023u);
  EXPECT_EQ(lent.back()->Record(15), nullptr) << "the 1024th entry found none";

  zFXSpawn* mixed = Placed({.entries = {{.generator = kParticles}, {.generator = kLight}}, .playTime = -1});
  zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("mixed");
  ASSERT_NE(s, nullptr);
  const xVec3 at{1, 2, 3};
  s->Init(mixed, nullptr, nullptr, -1, nullptr, nullptr, &at, nullptr, false, nullptr, 0);
  s->Update(0.1f);
  EXPECT_EQ(s->Record(0), nullptr) << "no particles";
  EXPECT_EQ(s->mFxState[0], eRunning) << "the entry still plays its timeline";
  EXPECT_NE(s->Record(1), nullptr);
  EXPECT_EQ(xLightTempCount(), 1u) << "the other entries show";

  // The first copy got all its 16 numbers, unlike the last, which has 15, so the count falls by
  // exactly 16. The loans go from 65 back to 64.
  zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(lent[0]);
  EXPECT_EQ(zFXSpawn::SceneTableInUse(FX::eFXKindParticles), 1023u - 16u);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 64u);
}

// --- Damage table ---------------------------------------------------------------------------------

TEST_F(FXSpawnTest, TheDamageTableAnswersTheFirstMatchAndNullForAnUnknownPair) {
  zFXSpawn* a = Placed({});
  zFXSpawn* b = Placed({});
  zFXSpawn* c = Placed({});
  struct Row {
    u32 source, subType;
    u64 spawn;
  };
  // The third row repeats the first row's pair with another spawner, which must not win. The last
  // row names a spawner that does not exist, so the pair is found but leads nowhere.
  const Row rows[] = {{Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType1, a->id},
                      {Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType2, b->id},
                      {Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType1, c->id},
                      {Vuva::eHitSourceDOT, Vuva::eHitSourceSubType5, 0x9999}};
  Tools::SchemaWriter w(Vuva::kDamageVFXTableRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x6900, Tools::TypeHash("DamageVFXTable"), 1);
  std::vector<Tools::SchemaWriter::Node> entries = root.Point("DamageVFXMap", 4);
  for (u32 i = 0; i < 4; ++i)
    entries[i].Set("hitSource", rows[i].source).Set("hitSourceSubType", rows[i].subType).SetU64("spawn", rows[i].spawn);
  auto* table = Activate<FX::zFXDamageTable>(Insert(0x6900, Tools::TypeHash("DamageVFXTable"), w.Finish()));
  ASSERT_NE(table, nullptr);
  table->Setup();
  struct Ask {
    u32 source, subType;
    zFXSpawn* expect;
  };
  const Ask asks[] = {{Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType1, a},
                      {Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType2, b},
                      {Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType3, nullptr},
                      {Vuva::eHitSourceMIRB_Frost, Vuva::eHitSourceSubType1, nullptr},
                      {Vuva::eHitSourceDOT, Vuva::eHitSourceSubType5, nullptr}};
  for (const Ask& q : asks) EXPECT_EQ(table->GetFXSpawn(q.source, q.subType), q.expect) << q.source << "/" << q.subType;
  // The row is still found at index 3 although GetFXSpawn answers null for it. A null effect
  // therefore does not mean that the pair is missing from the table.
  EXPECT_EQ(table->GetMapEntryIndex(Vuva::eHitSourceDOT, Vuva::eHitSourceSubType5), 3) << "a missing spawner's row";
  EXPECT_EQ(FX::DamageEffect(table, Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType2), b);
  // The function checks the type of the object it is given, so a spawner passed in place of a
  // table yields null.
  EXPECT_EQ(FX::DamageEffect(a, Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType2), nullptr) << "not a table";

  // A hit's effect: a pooled copy at the hit, given back once it is done.
  xMat3x3 rot;
  xMat3x3Identity(&rot);
  EXPECT_EQ(FX::SpawnHitFX(table, Vuva::eHitSourceMIRB_Frost, 0, {1, 2, 3}, rot), nullptr);
  zFXSpawn* hit = FX::SpawnHitFX(table, Vuva::eHitSourceMIRB_Fire, Vuva::eHitSourceSubType1, {1, 2, 3}, rot);
  ASSERT_NE(hit, nullptr);
  // The hit gets a copy that shares the first matching spawner's asset; the placed spawner itself
  // is neither moved nor started.
  EXPECT_EQ(hit->mAsset, a->mAsset);
  EXPECT_EQ(hit->mBaseTransform.pos.z, 3.0f);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 1u);
  for (int f = 0; f < 5; ++f) PooledFrame(0.1f);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u) << "a script without entries ends at once";
}

// --- Spawn-point manager --------------------------------------------------------------------------

TEST_F(FXSpawnTest, TheSpawnPointManagerLendsReclaimsAndRefusesAfterSceneExit) {
  zFXSpawn* tpl = Placed({.entries = {{.generator = kParticles}}, .playTime = -1});
  // A slot released by one borrower and taken back is not released by the next.
  zFXSpawn* once = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("once");
  // Auto-release is switched on here and the slot is handed straight back. If the setting stayed
  // with the slot, the full pool below would still have one to reclaim and the extra request would
  // not answer null.
  once->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, true, nullptr, 0);
  zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(once);
  // One given back before it was ever started comes back at once.
  zFXSpawn* unused = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("unused");
  ASSERT_EQ(zFXScriptSpawnPtMgr::LentCount(), 1u);
  // A spawner that never ran has no effects to finish, so even the ordinary return frees the slot
  // without waiting for an update.
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(unused);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u);
  std::vector<zFXSpawn*> lent;
  for (u32 k = 0; k < zFXScriptSpawnPtMgr::kSlots; ++k) {
    zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("fill");
    ASSERT_NE(s, nullptr) << k;
    // FXPoolIndex has to name the slot the spawner lives in. Together with the set below this
    // shows that each slot is lent once and none twice.
    EXPECT_EQ(s, zFXScriptSpawnPtMgr::SlotSpawner(static_cast<u32>(s->FXPoolIndex)));
    lent.push_back(s);
  }
  EXPECT_EQ(std::set<zFXSpawn*>(lent.begin(), lent.end()).size(), zFXScriptSpawnPtMgr::kSlots);
  zFXSpawn* const seventh = zFXScriptSpawnPtMgr::SlotSpawner(7);
  // A full pool may take back only a copy that was started with auto-release. None is at this
  // point, so the request fails instead of taking a spawner from its user.
  EXPECT_EQ(zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("513th"), nullptr) << "none auto-release";

  // Makes slot 7 the only one of the full pool that may be reclaimed.
  seventh->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, true, nullptr, 0);
  // The result must not depend on the random sequence: whatever the seed, the search has to find
  // the single slot that may be taken.
  for (u32 seed : {1u, 2u, 3u, 99u, 4242u}) {
    xrand_Seed(seed);
    zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("reclaim");
    EXPECT_EQ(s, seventh) << "seed " << seed;
    EXPECT_FALSE(s->IsRunning()) << "killed for its new borrower";
    // A reclaimed spawner reaches its borrower without the auto-release setting, so it is started
    // with it again; otherwise the next seed would find nothing to take.
    s->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, true, nullptr, 0);
  }

  // The exit ends all loans at once. Later calls must still be accepted: a request answers null,
  // and an update or a late return of an old loan leaves the counts at zero.
  zFXScriptSpawnPtMgr::SceneExit();
  EXPECT_EQ(zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("late"), nullptr);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u);
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(lent[0]);
  EXPECT_EQ(zFXSpawn::SceneTableInUse(FX::eFXKindParticles), 0u) << "every number back";
}

TEST_F(FXSpawnTest, AReturnedSpawnerFinishesItsEffectsBeforeTheSlotComesBack) {
  zFXSpawn* tpl = Placed({.entries = {{.generator = kParticles}}, .playTime = -1});
  zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("hit");
  ASSERT_NE(s, nullptr);
  s->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0);
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  FX::Particles::SystemInstance* p = Particles(s, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->mIsRunning);
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(s);
  EXPECT_TRUE(s->IsFinishing());
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 1u);
  // Set by hand, since this test never updates the particle module. The flag alone plays the part
  // of living particles, so the test decides in which frame the effect ends.
  p->mIsRunning = true;  // particles still alive
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 1u) << "kept while its effect finishes";
  p->mIsRunning = false;
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  zFXScriptSpawnPtMgr::UpdateAll(0.1f);
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u);
}

// --- Object systems, ribbons, decals and blends ------------------------------------------------------

std::vector<u8> ObjectSystemBlob(u64 uid) {
  // At 60 objects a second a frame of 0.05 s adds three, so an early look finds some, and the life
  // of 0.5 s clears the last ones well within the 1 s the test waits after the stop.
  Tools::SchemaWriter w(Vuva::kFXObjectSystemRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXObjectSystem"), 1);
  root.Set("ObjectData.Emit.velDir", 1.0f, 2).Set("ObjectData.Emit.EmitRate", 60.0f);
  root.Set("ObjectData.Emit.Lifetime.Base", 0.5f);
  root.Set("ObjectEmitterParameters.Culling.cullDistance", -1.0f);
  root.Set("ObjectEmitterParameters.Culling.cullDistanceTopDown", -1.0f);
  return w.Finish();
}

std::vector<u8> RibbonBlob(u64 uid) {
  Tools::SchemaWriter w(Vuva::kRibbonRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Ribbon"), 1);
  root.Set("life", 0.5f).Set("size", 1.0f);
  return w.Finish();
}

// The rate decides the behaviour: 0 stamps one decal at the start, while 2 keeps emitting as long
// as its entry runs. A life of 2 s outlasts the one-shot test, so its count of one is not lowered
// by a decal fading away.
std::vector<u8> DecalBlob(u64 uid, float rate) {
  Tools::SchemaWriter w(Vuva::kDecalRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Decal"), 1);
  root.Set("emitRate", rate).Set("life", 2.0f).Set("range", 3.0f).Set("width", 1.0f).Set("height", 1.0f);
  root.Set("animRows", 1u).Set("animCols", 1u);
  return w.Finish();
}

std::vector<u8> BlendBlob(u64 uid, u64 target) {
  Tools::SchemaWriter w(Vuva::kFXBlendRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXBlend"), 1);
  root.Set("FXBlendType", static_cast<u32>(Vuva::FXBlend::Linear)).Set("linear.Duration", 0.5f);
  root.Set("linear.EndBlend", 1.0f).SetU64("Target", target);
  return w.Finish();
}

// The level around any decal: a large triangle, either way round, in each
// axis plane through the projection box's middle, so a decal lands
// whatever its direction.
void Planes(const xVec3& lo, const xVec3& hi, xDecal::TriangleSink sink, void* data) {
  const xVec3 c = (lo + hi) * 0.5f;
  constexpr float r = 50.0f;
  const xVec3 tris[3][3] = {{{c.x, c.y - r, c.z - r}, {c.x, c.y + r, c.z - r}, {c.x, c.y, c.z + r}},
                            {{c.x - r, c.y, c.z - r}, {c.x + r, c.y, c.z - r}, {c.x, c.y, c.z + r}},
                            {{c.x - r, c.y - r, c.z}, {c.x + r, c.y - r, c.z}, {c.x, c.y + r, c.z}}};
  for (const auto& t : tris) {
    // The second call swaps the last two corners, which reverses the winding and with it the side
    // the triangle faces.
    sink(t[0], t[1], t[2], data);
    sink(t[0], t[2], t[1], data);
  }
}

// Adds object systems, ribbons, decals and blends to the base scene, each with a generator to name
// in a script. Time is stepped with Run, which moves these systems but not the particle systems.
class FXSpawnKindsTest : public FXSpawnTest {
 protected:
  static constexpr u64 kObjects = 0x5200, kRibbon = 0x5201, kDecal = 0x5202, kOneShotDecal = 0x5203,
                       kBlend = 0x5204;

  void SetUp() override {
    FXSpawnTest::SetUp();
    // Marks the level of the heap before the systems below allocate. TearDown hands the mark back
    // after they have all been left, which drops what they took.
    level = xMemPushBase();
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    // A stack that is large enough is kept; one that is missing or smaller is replaced with 512
    // KiB.
    if (!stack || stack->bufferEnd - stack->buffer < 512 * 1024) Memory::CreateThreadStack(512 * 1024);
    Activate<FX::Objects::zFXObjectSystem>(
        Insert(kObjects, Tools::TypeHash("FXObjectSystem"), ObjectSystemBlob(kObjects)));
    Activate<FX::Ribbon::zRibbon>(Insert(kRibbon, Tools::TypeHash("Ribbon"), RibbonBlob(kRibbon)));
    decal = Activate<zDecal>(Insert(kDecal, Tools::TypeHash("Decal"), DecalBlob(kDecal, 2.0f)));
    Activate<zDecal>(Insert(kOneShotDecal, Tools::TypeHash("Decal"), DecalBlob(kOneShotDecal, 0.0f)));
    // No object is inserted under 0x5999, so the blend's target cannot be found. The test of a
    // blend that cannot start depends on that.
    Activate<FX::Blend::zFXBlend>(Insert(kBlend, Tools::TypeHash("FXBlend"), BlendBlob(kBlend, 0x5999)));
    FX::Objects::SceneEnter(1);
    FX::Blend::SceneEnter(1);
    FX::Ribbon::scene_enter();
    zFXRibbonPoolInit();
    zFXRibbonPool_SceneReset();
    xDecal::set_gatherer(Planes);
    xDecal::scene_enter();
    Globals::dt = kDt;
    globals.runningCinematic = cinematic.get();  // object systems emit without a camera near
  }
  // The spawners are cleared before any of these systems is left, since they hold instances from
  // them, and the memory level is dropped after that.
  void TearDown() override {
    globals.runningCinematic = nullptr;
    zFXScriptSpawnPtMgr::SceneExit();
    for (zFXSpawn* s : placed) s->ClearOnSceneExit();
    // Emptied so that the base TearDown does not clear the same spawners again once the systems
    // and the memory behind them are gone.
    placed.clear();
    xDecal::scene_exit();
    // The gatherer is global, so the real one is put back; otherwise later tests would go on
    // receiving the made-up planes.
    xDecal::set_gatherer(zDecalGatherLevel);
    zFXRibbonPool_SceneReset();
    FX::Blend::SceneExit();
    FX::Objects::SceneExit();
    Globals::dt = 0;
    xMemPopBase(level);
    FXSpawnTest::TearDown();
  }
  // Frames until t seconds have passed: the spawner, the objects, the trails.
  static void Run(zFXSpawn* s, float t) {
    // Uses the same half-frame comparison as Advance. The spawner goes first, so an entry that
    // starts in a frame is already at work when its own system is updated in that frame.
    for (float done = 0; done + kDt * 0.5f < t; done += kDt) {
      s->Update(kDt);
      FX::Objects::Update(kDt);
      xFXUpdate(kDt);
    }
  }
  static int Trails() {
    int n = 0;
    for (int i = 0; i < kRibbonPoolSize; ++i) n += !zFXRibbonPoolAt(i)->empty();
    return n;
  }

  // Also stored in Globals::dt by SetUp, so code that reads the global frame time sees the step
  // that Run passes on.
  static constexpr float kDt = 0.05f;
  TestSupport::CinematicStandIn cinematic;
  int level = 0;
  zDecal* decal = nullptr;
};

// Each kind's entry runs from 0.1 s to 1 s at an offset of (1, 0, 0) from a
// spawner at (10, 0, 0); what runs is seen in the kind's own system.
// A decal entry's sound plays at the attach bone of the spawner's model;
// without a model it has no place (and so never plays).
TEST_F(FXSpawnKindsTest, ADecalEntrysSoundIsAtTheAttachBone) {
  zFXSpawn* tpl = Placed({.entries = {{.generator = kDecal, .start = 0, .stop = 1}}, .playTime = -1});
  auto jq = std::make_unique<World::xJQModel>();
  xMat4x3Identity(&jq->Mat);
  jq->Mat.pos = {1, 2, 3};
  World::xJQModelRef ref;
  ref.data = jq.get();
  xModelRenderSide& before = xModelRender();
  TestSupport::BoneRenderSide side(4, 4);  // bone i stands 10 i along x
  xModelSetRenderSide(&side);
  const FX::zFXKind* decals = FX::zFXKindOf(Util::RTTID_Decal);
  ASSERT_NE(decals, nullptr);
  ASSERT_NE(decals->soundPos, nullptr);

  zFXSpawn* onBone = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("bone");
  onBone->Init(tpl, nullptr, &ref, 2, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0);
  ASSERT_NE(onBone->Record(0), nullptr);
  xVec3 at{};
  ASSERT_TRUE(decals->soundPos(*onBone, onBone->Record(0), at));
  // Bone 2 stands at x = 20, and the model's place (1, 2, 3) is added to it, giving (21, 2, 3).
  // With the model at (5, 0, 0) the same bone is at x = 25, without a new Init, because the place
  // is worked out on each call.
  EXPECT_NEAR(at.x, 21.0f, 1e-5f);
  EXPECT_NEAR(at.y, 2.0f, 1e-5f);
  EXPECT_NEAR(at.z, 3.0f, 1e-5f);
  jq->Mat.pos = {5, 0, 0};
  ASSERT_TRUE(decals->soundPos(*onBone, onBone->Record(0), at));
  EXPECT_NEAR(at.x, 25.0f, 1e-5f) << "it follows the model";

  zFXSpawn* loose = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("loose");
  loose->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0);
  ASSERT_NE(loose->Record(0), nullptr);
  EXPECT_FALSE(decals->soundPos(*loose, loose->Record(0), at)) << "no model: nowhere";

  zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(onBone);
  zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(loose);
  // The render side lives on this test's stack, so the previous one has to be back before the
  // function ends. The spawners that use the model have been returned by now.
  xModelSetRenderSide(&before);
  ref.autoptr->mParent = nullptr;
  // The reference was filled by hand, so its count is released by hand too. The counter is deleted
  // only when this was the last holder.
  if (--ref.autoptr->mRefCount == 0) delete ref.autoptr;
}

TEST_F(FXSpawnKindsTest, EachKindStartsMovesStopsAndFinishesItsInstance) {
  // Both questions are put to the kind's own system and not to the spawner, so an entry that
  // merely claims to run would not pass.
  struct Case {
    const char* what;
    u64 generator;
    std::function<bool()> working;  // the instance is doing its work
    std::function<bool()> done;     // nothing of it is left running
  };
  auto objects = [] { return FX::Objects::Local::Objects().size; };
  // Shared by the decal's two checks. Each call compares the decal's clock with the value at the
  // previous call and then stores it, so the number and order of calls to working and done matter.
  float lastEmit = 0;
  const Case cases[] = {
      {"object system", kObjects, [&] { return objects() > 0; }, [&] { return objects() == 0; }},
      {"ribbon", kRibbon, [] { return Trails() == 1; }, [] { return Trails() == 0; }},
      {"continuous decal", kDecal,
       [&] {
         // the rate's clock runs only while the spawner keeps emitting
         const bool moved = decal->nextEmit != lastEmit;
         lastEmit = decal->nextEmit;
         return moved;
       },
       [&] {
         const bool still = decal->nextEmit == lastEmit;
         lastEmit = decal->nextEmit;
         return still;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zFXSpawn* s = Placed({.entries = {{.generator = c.generator, .start = 0.1f, .stop = 1, .offset = {1, 0, 0}}},
                          .playTime = -1, .position = {10, 0, 0}});
    s->Run();
    ASSERT_NE(s->Record(0), nullptr) << "an instance of the kind";
    // The looks fall at 0.05, 0.15, 0.25, 0.45 and 1.15 s. The entry starts at 0.1 s and its stop
    // is a length of 1 s, so it ends at 1.1 s, just before the last of them. The further second
    // covers the 0.5 s that objects and ribbons live on.
    Run(s, 0.05f);
    EXPECT_EQ(s->mFxState[0], eNotStarted);
    Run(s, 0.1f);
    ASSERT_EQ(s->mFxState[0], eRunning);
    Run(s, 0.1f);
    EXPECT_TRUE(c.working());
    Run(s, 0.2f);
    EXPECT_TRUE(c.working()) << "still at work while its entry runs";
    Run(s, 0.7f);
    EXPECT_NE(s->mFxState[0], eRunning) << "stopped at 1 s";
    c.done();  // the decal's check compares with its last look
    Run(s, 1.0f);
    EXPECT_EQ(s->mFxState[0], eStopped);
    EXPECT_TRUE(c.done());
    EXPECT_FALSE(s->IsRunning()) << "the script ends with its one timed entry";
    // Gives the instance back before the next row, so what one kind leaves behind is not counted
    // for another.
    s->ClearOnSceneExit();
  }
}

TEST_F(FXSpawnKindsTest, ObjectsAndRibbonsFollowTheEntrysPlaceAndTheForcedAgeRateReachesObjects) {
  zFXSpawn* s = Placed({.entries = {{.generator = kObjects, .offset = {1, 0, 0}},
                                    {.generator = kRibbon, .offset = {0, 2, 0}}},
                        .playTime = -1, .position = {10, 0, 0}});
  s->Run();
  Run(s, 0.1f);
  auto* objects = static_cast<FX::Objects::SystemInstance*>(s->Record(0));
  ASSERT_NE(objects, nullptr);
  EXPECT_TRUE(objects->IsRunning());
  EXPECT_FLOAT_EQ(objects->mBaseTransform.transform.pos.x, 11.0f);
  ASSERT_EQ(Trails(), 1);
  const FX::Ribbon::xFXRibbon* trail = nullptr;
  for (int i = 0; i < kRibbonPoolSize; ++i)
    if (!zFXRibbonPoolAt(i)->empty()) trail = zFXRibbonPoolAt(i);
  ASSERT_NE(trail, nullptr);

  s->SetForcedAgeRate(0.5f);
  // The rate set on the spawner is passed on to the running instance, where the objects' own
  // update can read it.
  EXPECT_FLOAT_EQ(objects->Data()->mForcedAgeRate, 0.5f);
  s->Kill();
  // Kill marks the objects and this update removes them. Their normal life of 0.5 s would have
  // left them alive after a single frame.
  FX::Objects::Update(kDt);
  EXPECT_EQ(FX::Objects::Local::Objects().size, 0) << "killed at once";
  EXPECT_FALSE(objects->IsRunning());
}

TEST_F(FXSpawnKindsTest, AOneShotDecalLandsOnceAtTheStartAndTheEntryEndsAtOnce) {
  zFXSpawn* s = Placed({.entries = {{.generator = kOneShotDecal, .start = 0.1f}}, .playTime = -1,
                        .position = {0, 0, 0}});
  s->Run();
  Run(s, 0.05f);
  EXPECT_EQ(xDecal::live_count(), 0);
  // The second frame brings the clock to the start time of 0.1 s. The decal is stamped in that
  // frame, and the entry skips the running state because a one-shot has nothing left to do; the
  // frame after that finds it stopped.
  Run(s, 0.05f);
  EXPECT_EQ(xDecal::live_count(), 1);
  EXPECT_EQ(s->mFxState[0], eFinishing) << "straight to finishing";
  Run(s, 0.05f);
  EXPECT_EQ(s->mFxState[0], eStopped);
  Run(s, 0.5f);
  EXPECT_EQ(xDecal::live_count(), 1) << "stamped once";
  EXPECT_FALSE(s->IsRunning()) << "a one-shot decal ends its script";
}

// Without its target the blend cannot start: its instance exists,
// registered, finishes at once (a blend ends by itself, so its script
// ends) and goes back with the spawner.
TEST_F(FXSpawnKindsTest, ABlendWithoutItsTargetFinishesAtOnceAndIsGivenBack) {
  zFXSpawn* s = Placed({.entries = {{.generator = kBlend}}, .playTime = -1});
  s->Run();
  auto* blend = static_cast<FX::Blend::SystemInstance*>(s->Record(0));
  ASSERT_NE(blend, nullptr);
  EXPECT_TRUE(blend->isRegistered);
  EXPECT_EQ(FX::Blend::InstanceAt(blend->poolIdx), blend);
  // Copied out first, because the instance is given back by the clearing below and must not be
  // read after it.
  const s32 slot = blend->poolIdx;
  Run(s, 0.2f);
  EXPECT_EQ(s->mFxState[0], eStopped);
  EXPECT_FALSE(s->IsRunning()) << "a blend always ends by itself";
  s->ClearOnSceneExit();
  EXPECT_EQ(FX::Blend::InstanceAt(slot), nullptr);
}

// The NPC effects' spawner over the pool: a one-shot (its flag set) comes
// back to the pool by itself once its effect has ended; any other copy stays
// lent until its user gives it back. Copies start at the given place, follow
// a driver position, or ride a model's bone.
TEST_F(FXSpawnTest, TheNPCEffectSpawnerLendsCopiesAndTakesAOneShotBackOnceItHasEnded) {
  zFXSpawn* burst = Placed({.entries = {{.generator = kParticles, .start = 0, .stop = 0.2f}}, .playTime = -1});
  zFXRegisterNPCSpawner();
  zNPCFXSpawner& fx = zNPCFXSpawnerGet();
  for (bool oneShot : {true, false}) {
    SCOPED_TRACE(oneShot ? "one-shot" : "returned by its user");
    // The interface deals in untyped handles so that its users need not know the spawner class.
    // Behind the handle is a pooled zFXSpawn, which is why the tests may cast it back.
    void* spawn = fx.GetPoolSpawnPoint("zNPCFXOneShotFXScript::Run");
    ASSERT_NE(spawn, nullptr);
    zNPCFXSpawner::Start start;
    start.effect = burst;
    xMat4x3Identity(&start.mat);
    start.mat.pos = {4, 5, 6};
    // The flag becomes the copy's auto-release setting. It does not alter how the effect plays,
    // only whether the slot returns by itself when the effect has ended.
    start.flag = oneShot;
    fx.Init(spawn, start);
    EXPECT_TRUE(fx.IsRunning(spawn));
    EXPECT_FLOAT_EQ(static_cast<zFXSpawn*>(spawn)->mBaseTransform.pos.y, 5.0f);
    // Forty frames of 0.05 s are 2 s, enough for the entry's 0.2 s and the 0.5 s its last
    // particles live.
    for (int f = 0; f < 40; ++f) PooledFrame(0.05f);
    EXPECT_FALSE(fx.IsRunning(spawn)) << "its one timed entry has ended";
    EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), oneShot ? 0u : 1u);
    if (!oneShot) fx.ImmediateReturnPoolSpawnPoint(spawn);
    EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), 0u);
  }

  xVec3 driver{1, 2, 3};
  void* spawn = fx.GetPoolSpawnPoint("Action_PlayFX");
  zNPCFXSpawner::Start follow;
  follow.effect = burst;
  // The position is followed by address, as with a pooled Init, so driver must stay alive while
  // the copy runs.
  follow.driverPos = &driver;
  fx.Init(spawn, follow);
  PooledFrame(0.05f);
  EXPECT_FLOAT_EQ(Particles(static_cast<zFXSpawn*>(spawn), 0)->mBaseTransform.transform.pos.x, 1.0f);
  driver.x = 7;
  PooledFrame(0.05f);
  EXPECT_FLOAT_EQ(Particles(static_cast<zFXSpawn*>(spawn), 0)->mBaseTransform.transform.pos.x, 7.0f)
      << "it follows the driver position";
  fx.SetPaused(spawn, true);
  EXPECT_TRUE(static_cast<zFXSpawn*>(spawn)->mFlags & zFXSpawn::eFlag_Paused);
  fx.ForceStop(spawn);
  fx.ReturnPoolSpawnPoint(spawn);
  PooledFrame(0.05f);
  PooledFrame(0.05f);

  FX::zFXDamageTable* table = nullptr;
  EXPECT_EQ(fx.DamageEffect(table, 1, 1), nullptr);
  // The registration is global and outlives the fixture, so it is taken back here to keep later
  // tests from reaching the pool through it.
  zNPCFXSetSpawner(nullptr);
}

}  // namespace
}  // namespace fx_spawn_test
