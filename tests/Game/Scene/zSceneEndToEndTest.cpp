// A scene from packs written with the tools, loaded by the engine's loader
// through the game core's scene asset service: the game's scene entry
// initialises and sets it up, its exit unloads it, and a second round leaves
// nothing allocated; and level logic (a script, a conditional, a counter)
// running in such a scene.
#include "Core/x/xCounter.h"
#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xTimer.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xutil.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Memory/Memory.h"
#include "Platform/WPAD/WPADHost.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zGameState.h"
#include "Game/Scene/zConditional.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/App/zServices.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

namespace {

using SceneTest::BULK;
using SceneTest::LV01;
using SceneTest::MNUS;

// The base header and the recipe both carry the hash of the same type string, so the two cannot
// disagree. The fill runs on the same root after the base is written and before Finish takes the
// bytes; it is a plain function pointer, so a lambda passed here must capture nothing.
Tools::BlobRecipe Record(u64 uid, const char* type, const Schema::Record& record, u16 baseFlags,
                       void (*fill)(Tools::SchemaWriter::Node&) = nullptr) {
  Tools::SchemaWriter w(record);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash(type), baseFlags);
  if (fill) fill(root);
  return Tools::BlobRecipe{uid, Tools::TypeHash(type), w.Finish(), 1, 0, 32};
}

// The starting value 3 is what the first test reads back from object 0x200. The flags matter too:
// 0x300 is the one counter built with 0x3 instead of 1, and it is the one the test expects in the
// scene's persistent list.
Tools::BlobRecipe Counter(u64 uid, u16 baseFlags = 1) {
  return Record(uid, "Counter", Vuva::kCounterRecord, baseFlags, [](Tools::SchemaWriter::Node& r) { r.Set("Value", 3); });
}
Tools::BlobRecipe Timer(u64 uid) {
  return Record(uid, "Timer", Vuva::kTimerRecord, 1, [](Tools::SchemaWriter::Node& r) { r.Set("Value", 2.5); });
}

using SceneTest::OneTableDomain;

// The uids tell the domains apart in the checks: 0x1xx is the base level, 0x2xx the scene, 0x3xx
// and 0x4xx the global packs. The test loads the last two itself before entering, and the scene's
// entry brings in the first two.
Tools::PackRecipe Packs() {
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(OneTableDomain("jorv/levels/lvbs", 1, {Counter(0x100)}));
  pack.domains.push_back(OneTableDomain("jorv/levels/lv01", 2, {Counter(0x200), Timer(0x201)}));
  pack.domains.push_back(OneTableDomain("/jorv/global_scenes/bulk", 3, {Counter(0x300, 0x3)}));
  // Named in capitals on the disc.
  pack.domains.push_back(OneTableDomain("/JORV/Global_Scenes/MNUS", 4, {Counter(0x400)}));
  return pack;
}

class SceneFromPacks : public SceneTest::PackedScene {
 protected:
  // The disc's packs.
  Tools::PackRecipe ScenePacks() const override { return Packs(); }
  // The dependency line is what ties the base level to LV01; without it the entry would have no
  // reason to load counter 0x100. The text is held in a local string that outlives the parsed ini.
  void SetUp() override {
    PackedScene::SetUp();
    std::string settings = "[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, LV01\n";
    xIniFile* ini = xIniParse(settings.data(), static_cast<int>(settings.size()));
    zSceneDependency::ParseSceneDependencies(ini);
    xIniDestroy(ini);
  }
  // The first operand is widened before the addition, so the sum of the two is made in 64 bits.
  static s64 FreeBytes() {
    return static_cast<s64>(Memory::GetPhysicalMemoryFreeMax(0)) + Memory::GetPhysicalMemoryFreeMax(1);
  }
};

TEST_F(SceneFromPacks, InitialisesSetsUpAndExitsWithNothingLeftAllocated) {
  ASSERT_TRUE(LoadGlobal(BULK, "/jorv/global_scenes/bulk"));
  ASSERT_TRUE(LoadGlobal(MNUS, "/jorv/global_scenes/mnus")) << "found whatever the case of its name on the disc";
  // Taken with only the global packs loaded; Leave is given this count, so the handles of the
  // scene's own objects must be gone by then while these two remain.
  const int globalHandles = World::GetEntityManager()->HandleCount();
  ASSERT_EQ(globalHandles, 2);

  ASSERT_TRUE(Enter());
  zScene* s = globals.sceneCur;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sceneID, LV01);
  // The four are 0x100, 0x200, 0x300 and 0x400, so a domain that failed to load would show up here
  // as a lower count.
  EXPECT_EQ(s->TypeCount(Util::RTTID_Counter), 4u) << "base, scene and the global packs' counters";
  EXPECT_EQ(s->TypeCount(Util::RTTID_Timer), 1u);
  // Of the five objects only the timer is in the update list; the counters are set up but take no
  // part in the frame update.
  ASSERT_EQ(s->update_list.Count(), 1);
  EXPECT_EQ(s->update_list.Object(0)->id, 0x201u);
  EXPECT_TRUE(s->update_list.ShouldUpdate(0));
  ASSERT_EQ(s->num_global_persistant, 1u);
  EXPECT_EQ(s->global_persistant[0]->id, 0x300u);
  EXPECT_EQ(dynamic_cast<xCounter*>(zSceneFindObject(0x200))->GetCount(0), 3);
  ASSERT_NE(globals.gameCur, nullptr);
  // One bit is set for each loaded pack, so the bits are counted rather than compared with a fixed
  // mask. After the exit the same count must fall to the two global packs.
  EXPECT_EQ(__builtin_popcount(g_xstdata.loadlock), 4) << "two global packs and the scene's two";
  ASSERT_TRUE(Leave(globalHandles));
  EXPECT_EQ(globals.sceneCur, nullptr);
  EXPECT_EQ(zSceneFindObject(0x200), nullptr);
  EXPECT_EQ(__builtin_popcount(g_xstdata.loadlock), 2);

  // The second round starts from what the first left. (The pad stand-in
  // records the calls the scene's exit makes: its record is emptied so that
  // it does not grow.)
  Platform::Pad::ClearCallLog();
  // The baseline is read after a complete round, so whatever is allocated once on the first entry
  // and kept does not count as a leak.
  const int depth = memWatermark->numWatermarks;
  const s64 free = FreeBytes();
  ASSERT_TRUE(Enter());
  // Guards the equality below: if entering took no memory from the measured heaps, finding the
  // same amount free afterwards would prove nothing.
  EXPECT_LT(FreeBytes(), free);
  ASSERT_TRUE(Leave(globalHandles));
  EXPECT_EQ(FreeBytes(), free);
  EXPECT_EQ(memWatermark->numWatermarks, depth);
  EXPECT_EQ(__builtin_popcount(g_xstdata.loadlock), 2);
  EXPECT_EQ(globals.gameCur, nullptr);
}

// The links and the script entry name their targets by uid, and the test looks the objects up by
// the same values, so each is written once here.
constexpr u64 kDemoScript = 0x210, kDemoCondition = 0x220, kDemoCounter = 0x230;
constexpr u32 kDemoScene = SceneTest::LV01;

using SceneTest::PackBlob;

// Runs on SceneBegin; at 0.5 s sends Evaluate to the conditional.
std::vector<u8> DemoScriptBlob() {
  Tools::SchemaWriter w(Vuva::kScriptRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kDemoScript, Tools::TypeHash("Script"), eBaseFlag_Enabled);
  // The event count has to match the length of the ScriptList array written next, here one entry.
  // With a scale of 1.0 the entry's 0.5 is half a second of frame time.
  root.Set("ScaleFactor", 1.0).Set("eventCount", 1);
  auto entry = root.Point("ScriptList", 1)[0];
  entry.Set("time", 0.5).SetU64("dstAssetID", kDemoCondition).Set("Enabled", 1);
  entry.SlotAt("destEvent", zConditionalEvents::Evaluate, w.Append({}, 4));
  // The script is its own link target: when it receives SceneBegin, the link sends Run back to it,
  // so nothing outside the pack has to start it.
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"),
                          {LinkRecipe(zSceneEvent::SceneBegin, zScriptEvents::Run, kDemoScript)});
  return w.Finish();
}

// Always true (variable 17); True increments the counter.
std::vector<u8> DemoConditionBlob() {
  Tools::SchemaWriter w(Vuva::kCondAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kDemoCondition, Tools::TypeHash("Conditional"), eBaseFlag_Enabled);
  root.Embed("Condition").Set("expr1", 17).Set("op", 0).Set("constNum", 1);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"),
                          {LinkRecipe(zConditionalEvents::True, eEvent_Increment, kDemoCounter)});
  return w.Finish();
}

// Ten is the value the test's loop compares against to see whether the increment has arrived. The
// empty link list is still written, as the other two blobs write theirs.
std::vector<u8> DemoCounterBlob() {
  Tools::SchemaWriter w(Vuva::kCounterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kDemoCounter, Tools::TypeHash("Counter"), eBaseFlag_Enabled);
  root.Set("Value", 10);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

Tools::PackRecipe DemoPack() {
  Tools::ParcelRecipe p;
  p.AddTable() = {PackBlob(kDemoScript, "Script", DemoScriptBlob()),
                  PackBlob(kDemoCondition, "Conditional", DemoConditionBlob()),
                  PackBlob(kDemoCounter, "Counter", DemoCounterBlob())};
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(
      Tools::DomainRecipe{"jorv/levels/lv01", 2, 0, {Tools::SectionRecipe::Parcel(Tools::SectionTag("P"), p)}});
  return pack;
}

// Level logic from a pack written with the tools: a script that the scene's
// start runs sends "Evaluate" half a second in to a conditional, whose "True"
// link increments a counter, in the frame whose window holds the entry.
class ScriptDemo : public SceneFromPacks {
 protected:
  Tools::PackRecipe ScenePacks() const override { return DemoPack(); }
  // The test switches the global game state to playing, which outlives the scene, so it is reset
  // once the scene has been torn down.
  void TearDown() override {
    SceneFromPacks::TearDown();
    zGameStateReset();
  }
};

TEST_F(ScriptDemo, TheScriptsEntryEvaluatesTheConditionalWhichIncrementsTheCounterWhenDue) {
  ASSERT_TRUE(Enter());
  zGameStateSwitch(Vuva::eState_Game_Playing);
  auto* script = dynamic_cast<zScript*>(zSceneFindObject(kDemoScript));
  auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(kDemoCounter));
  ASSERT_NE(script, nullptr);
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(dynamic_cast<zConditional*>(zSceneFindObject(kDemoCondition)), nullptr);
  // Checked before the first zSceneUpdate, so the run can only come from the scene's start and not
  // from a frame.
  EXPECT_EQ(script->state, eScriptState_Running) << "the scene's start ran it";
  EXPECT_EQ(counter->GetCount(0), 10);

  const float dt = 1.0f / 60;
  int dueFrame = -1, countedFrame = -1;
  // Stops at the first change of the count, or after one second. A count that changed too early
  // would leave dueFrame at -1 and fail below.
  for (int frame = 0; frame < 60 && countedFrame < 0; ++frame) {
    const float before = script->time;
    zSceneUpdate(dt);
    // The window is closed at its start and open at its end, so exactly one frame can hold 0.5.
    // Frame 30 starts near 30/60, but adding 1/60 repeatedly may round to either side, so the
    // frame is worked out from the script's own time instead of being fixed at 30.
    if (before <= 0.5f && 0.5f < before + dt) dueFrame = frame;
    if (counter->GetCount(0) != 10) countedFrame = frame;
  }
  ASSERT_GE(dueFrame, 0) << "the entry fell due";
  EXPECT_EQ(countedFrame, dueFrame);
  EXPECT_EQ(counter->GetCount(0), 11);
  EXPECT_EQ(script->state, eScriptState_Stopped) << "its only entry sent, the list ended";
}

}  // namespace
