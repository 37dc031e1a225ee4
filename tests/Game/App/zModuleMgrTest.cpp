/*
 * Tests the order in which the module manager calls its modules, and which modules it leaves out.
 * Probe modules append "name.operation" strings to one shared log. The fixture starts the manager
 * before each test and shuts it down after. A test registers its probes, runs a manager operation,
 * then takes the log and compares it with the exact sequence expected. Only probes write to the
 * log, so the game's own modules count in the totals and indexes but never appear in the
 * sequences.
 */
#include "Core/Wii/iSystem.h"
#include "Core/x/xutil.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/App/zModuleMgr.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zSearchManager.h"
#include "tests/Support/GameTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by every probe and test in the file, so SetUp clears it and Take empties it.
std::vector<std::string> calls;

// A module that notes every operation it receives.
class Probe : public zModule {
 public:
  explicit Probe(const char* n) : name(n) {}
  // Produces entries such as "a.SceneInit", so one comparison checks both who was called and in
  // what order.
  void Note(const char* what) { calls.push_back(name + "." + what); }
  void ScenePrepare() override { Note("ScenePrepare"); }
  void SceneFinish() override { Note("SceneFinish"); }
  void SceneInit() override { Note("SceneInit"); }
  void ScenePostInit() override { Note("ScenePostInit"); }
  void SceneSetup() override { Note("SceneSetup"); }
  void ScenePostSetup() override { Note("ScenePostSetup"); }
  void SceneReset() override { Note("SceneReset"); }
  void SceneExit() override { Note("SceneExit"); }
  void Timestep(float) override { Note("Timestep"); }
  void PostPlayerTimestep(float) override { Note("PostPlayerTimestep"); }
  void ModulePrepUse() override { Note("ModulePrepUse"); }
  std::string name;
};

class GameModules : public ::testing::Test {
 protected:
  void SetUp() override {
    GameTest::ResetGame();
    iSystemInit(0);
    // Drops entries left over from an earlier test.
    calls.clear();
    zModule::Mgr_Startup();
  }
  void TearDown() override {
    zModule::Mgr_Shutdown();
    GameTest::ResetGame();
  }
  // All probes share one tag and differ by name. Only the update priority varies; the render
  // priority stays NORMAL.
  void Register(Probe& p, enModulePriority update) {
    zModuleMgr_RegisterModule(&p, static_cast<int>(xUtil_MakeTag('T', 'E', 'S', 'T')), p.name.c_str(), update,
                              MODULE_PRIORITY_NORMAL);
  }
  // The probes' part of the calls of one operation.
  static std::vector<std::string> Take() {
    std::vector<std::string> out;
    // The swap leaves the log empty, so the next Take returns only what was noted after this one.
    out.swap(calls);
    return out;
  }
};

TEST_F(GameModules, TheGamesModulesRegisterInTableOrder) {
  // An assertion rather than an expectation, because the loop below reads indexes 0 to 3.
  ASSERT_EQ(zModuleMgr_Count(), 4);
  const struct {
    zModule* module;
    u32 tag;
    const char* name;
  } want[] = {
      {&gNPCManager, xUtil_MakeTag('N', 'P', 'C', 'M'), "NPC Manager"},
      {&gAchievementsMgr, xUtil_MakeTag('A', 'C', 'H', 'M'), "Achievements Manager"},
      {&gNPCNinjaManager, xUtil_MakeTag('N', 'N', 'M', 'G'), "NPC Ninja Manager"},
      {&gSearchManager, xUtil_MakeTag('S', 'C', 'M', 'G'), "SearchManager"},
  };
  for (int i = 0; i < 4; ++i) {
    zModule* m = zModuleMgr_Get(i);
    EXPECT_EQ(m, want[i].module) << i;
    EXPECT_EQ(static_cast<u32>(m->tag_module), want[i].tag) << i;
    EXPECT_STREQ(m->nam_module, want[i].name);
    EXPECT_EQ(m->updatePriority, MODULE_PRIORITY_NORMAL);
    EXPECT_EQ(m->renderPriority, MODULE_PRIORITY_NORMAL);
  }
}

// The probe is never registered, so its tag is still 0 and nam_module is null even though its own
// name is "p".
TEST_F(GameModules, ANewModuleHasTheDefaultFlags) {
  Probe p("p");
  EXPECT_FALSE(p.flg_skipUpdates);
  EXPECT_FALSE(p.flg_skipRenders);
  EXPECT_TRUE(p.flg_useBucketRender);
  EXPECT_TRUE(p.flg_useLayerRender);
  EXPECT_TRUE(p.flg_updateWhenPaused);
  EXPECT_TRUE(p.flg_updateInCinematic);
  EXPECT_EQ(p.tag_module, 0);
  EXPECT_EQ(p.nam_module, nullptr);
  EXPECT_EQ(p.updatePriority, MODULE_PRIORITY_NORMAL);
  EXPECT_EQ(p.renderPriority, MODULE_PRIORITY_NORMAL);
}

TEST_F(GameModules, EarlyModulesRunFirstAndFinishLast) {
  // Registered in a different order from their priorities, so registration order alone cannot
  // satisfy the checks below.
  Probe late("late"), a("a"), b("b"), early("early");
  Register(late, MODULE_PRIORITY_LATE);
  Register(a, MODULE_PRIORITY_NORMAL);
  Register(b, MODULE_PRIORITY_NORMAL);
  Register(early, MODULE_PRIORITY_EARLY);
  // ModulePrepUse comes from registration itself and therefore follows registration order, not
  // priority.
  EXPECT_EQ(Take(), (std::vector<std::string>{"late.ModulePrepUse", "a.ModulePrepUse", "b.ModulePrepUse",
                                              "early.ModulePrepUse"}));
  // The game's own four NORMAL modules sit between "early" and "a".
  EXPECT_EQ(zModuleMgr_GetUpdate(0), &early);
  EXPECT_EQ(zModuleMgr_GetUpdate(1), &gNPCManager);
  // Eight modules are listed: early at 0, the game's four at 1 to 4, a at 5, b at 6 and late at 7.
  EXPECT_EQ(zModuleMgr_GetUpdate(7), &late);

  // These phases all run forward. SceneFinish is checked separately because it runs in reverse,
  // and the two timesteps because they take arguments.
  struct Phase {
    void (*run)();
    const char* name;
  } phases[] = {
      {zModule::Mgr_ScenePrepare, "ScenePrepare"},     {zModule::Mgr_SceneInit, "SceneInit"},
      {zModule::Mgr_ScenePostInit, "ScenePostInit"},   {zModule::Mgr_SceneSetup, "SceneSetup"},
      {zModule::Mgr_ScenePostSetup, "ScenePostSetup"}, {zModule::Mgr_SceneReset, "SceneReset"},
      {zModule::Mgr_SceneExit, "SceneExit"},
  };
  for (const Phase& ph : phases) {
    ph.run();
    const std::string n = ph.name;
    EXPECT_EQ(Take(), (std::vector<std::string>{"early." + n, "a." + n, "b." + n, "late." + n})) << n;
  }
  zModule::Mgr_SceneFinish();
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"late.SceneFinish", "b.SceneFinish", "a.SceneFinish", "early.SceneFinish"}));
  zModule::Mgr_Timestep(0.016f, 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"early.Timestep", "a.Timestep", "b.Timestep", "late.Timestep"}));
  zModule::Mgr_PostPlayerTimestep(0.016f, 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"early.PostPlayerTimestep", "a.PostPlayerTimestep",
                                              "b.PostPlayerTimestep", "late.PostPlayerTimestep"}));
}

TEST_F(GameModules, PausedStepsOnlyForModulesThatUpdateWhenPaused) {
  Probe keeps("keeps"), stops("stops"), skipped("skipped");
  stops.flg_updateWhenPaused = 0;
  skipped.flg_skipUpdates = 1;
  Register(keeps, MODULE_PRIORITY_NORMAL);
  Register(stops, MODULE_PRIORITY_NORMAL);
  Register(skipped, MODULE_PRIORITY_NORMAL);
  Take();
  // Both nonzero values must act alike: only "keeps" is stepped.
  for (int paused : {1, 2}) {
    zModule::Mgr_Timestep(0.016f, paused);
    zModule::Mgr_PostPlayerTimestep(0.016f, paused);
    EXPECT_EQ(Take(), (std::vector<std::string>{"keeps.Timestep", "keeps.PostPlayerTimestep"})) << paused;
  }
  // Unpaused, "stops" is stepped again, while "skipped" stays out because its flag does not depend
  // on pausing.
  zModule::Mgr_Timestep(0.016f, 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"keeps.Timestep", "stops.Timestep"}));
  // Skipping updates keeps every scene phase.
  zModule::Mgr_SceneSetup();
  // With equal priorities, finishing reverses the registration order.
  zModule::Mgr_SceneFinish();
  EXPECT_EQ(Take(), (std::vector<std::string>{"keeps.SceneSetup", "stops.SceneSetup", "skipped.SceneSetup",
                                              "skipped.SceneFinish", "stops.SceneFinish", "keeps.SceneFinish"}));
}

TEST_F(GameModules, AThirtyThirdRegistrationIsDroppedButPrepared) {
  std::vector<std::unique_ptr<Probe>> probes;
  // The game's four modules plus these 28 fill all 32 places.
  for (int i = 0; i < 28; ++i) {
    // Each probe has its own allocation, so the pointer given to the manager stays valid when the
    // vector grows.
    probes.push_back(std::make_unique<Probe>(("m" + std::to_string(i)).c_str()));
    Register(*probes.back(), MODULE_PRIORITY_LATE);
  }
  EXPECT_EQ(zModuleMgr_Count(), 32);
  Probe extra("extra");
  // Discards the 28 ModulePrepUse entries from the loop.
  Take();
  // Must exist before the registration below so that it catches the report.
  TestSupport::ReportCapture reports;
  // EARLY would put this probe ahead of all the others if it were admitted, which makes the check
  // of update index 0 meaningful.
  Register(extra, MODULE_PRIORITY_EARLY);
  EXPECT_EQ(Take(), (std::vector<std::string>{"extra.ModulePrepUse"}));
  EXPECT_EQ(zModuleMgr_Count(), 32);
  EXPECT_EQ(zModuleMgr_UpdateCount(), 32);
  EXPECT_NE(zModuleMgr_GetUpdate(0), &extra);
  zModule::Mgr_Timestep(0.016f, 0);
  for (const std::string& c : Take()) EXPECT_NE(c, "extra.Timestep");
#ifndef NDEBUG
  // The report is expected only in builds without NDEBUG; the dropped registration is checked in
  // both.
  EXPECT_TRUE(reports.Has("\"extra\" not registered")) << reports.text();
#endif
}

}  // namespace
