// What a scene loads besides its own pack: the dependency table from the
// settings file and the load and unload lists built from it, the extra-domain
// sets, and the sub-domain mapping.
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneDependency.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ExtraDomains::gExtraDomainSets;
using SceneTest::Log;
using Lines = std::vector<std::string>;

using SceneTest::LV01;
using SceneTest::LV02;
using SceneTest::LVBS;
using SceneTest::MNUS;

// The two helpers drain the load and unload lists into text a test can compare whole. The lists
// and the dependency table are static state of zSceneDependency, so one helper call can leave
// something behind for the next, as a prepared load list does.
class SceneDependencies : public SceneTest::SceneFixture {
 protected:
  // The packs of the current list, in load order, as "ID path".
  static Lines LoadOrder(u32 id, const char* path) {
    zSceneDependency::BuildSceneList(id, path);
    zSceneDependency::PrepareForLoad();
    Lines out;
    // Room for the longest layer path the table stores: 127 characters and the terminator.
    char text[128];
    // The assignment is the loop's test: id 0 ends the list. An id of 0 passed to LoadOrder
    // therefore gives no lines at all.
    while (const u32 pack = zSceneDependency::NextSceneToLoad(text))
      out.push_back(std::string(xUtil_idtag2string(pack, 0)) + " " + text);
    return out;
  }
  // `next` is the scene to be entered after this exit, 0 for none. A scene id also prepares that
  // scene's load list, which a later LoadOrder may use up.
  static Lines UnloadOrder(u32 next) {
    zSceneDependency::PrepareForUnload(next);
    Lines out;
    while (const u32 pack = zSceneDependency::NextSceneToUnload()) out.push_back(xUtil_idtag2string(pack, 0));
    return out;
  }
};

TEST_F(SceneDependencies, TheBasePackLoadsFirstAndUnloadsLast) {
  // The two lines differ in case and in separator, a comma in one and a blank in the other, and
  // both must give an entry. "lv02x" has one character too many for an id.
  ReadSettings(
      "[Scene Dependencies]\n"
      "SceneDependency = JORV/Levels/LVBS, lv01\n"
      "SceneDependency = jorv/levels/lvbs lv02x\n");
  ASSERT_EQ(zSceneDependency::sceneDependencyCount, 2);
  EXPECT_STREQ(zSceneDependency::sceneDependencies[0].baseScene.sceneLayer, "jorv/levels/lvbs") << "lower case";
  EXPECT_EQ(zSceneDependency::sceneDependencies[1].sceneID, LV02) << "the first four characters";

  // The caller names LV01 alone; its table entry puts LVBS ahead of it, and the unload below runs
  // the same two backwards.
  EXPECT_EQ(LoadOrder(LV01, "jorv/levels/lv01"), (Lines{"LVBS jorv/levels/lvbs", "LV01 jorv/levels/lv01"}));
  EXPECT_EQ(UnloadOrder(0), (Lines{"LV01", "LVBS"}));
  // A null path leaves the text empty, hence the blank at the end of "MNUS ".
  EXPECT_EQ(LoadOrder(MNUS, nullptr), (Lines{"MNUS "})) << "no dependency: one pack, found by its id";
  EXPECT_EQ(LoadOrder(0, "x"), Lines{});
}

TEST_F(SceneDependencies, TheListAnExitPreparesServesOnlyItsScene) {
  ReadSettings("[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n");
  EXPECT_EQ(LoadOrder(LV02, "jorv/levels/lv02").size(), 1u);
  EXPECT_EQ(UnloadOrder(LV01), (Lines{"LV02"})) << "the portal leads to LV01";
  // The two entries are LVBS and LV01, built while LV02 was being unloaded.
  EXPECT_EQ(zSceneDependency::nextSceneLoadListCount, 2);
  EXPECT_EQ(LoadOrder(LV01, "jorv/levels/lv01"), (Lines{"LVBS jorv/levels/lvbs", "LV01 jorv/levels/lv01"}));
  // The order above would be the same for a list built afresh, so the count back at 0 is what
  // shows that the prepared list was taken.
  EXPECT_EQ(zSceneDependency::nextSceneLoadListCount, 0) << "used once";

  // Prepared for LV01, but the front end chose the menu scene: the menu's
  // own pack loads, not LV01's under the menu's name.
  UnloadOrder(LV01);
  EXPECT_EQ(LoadOrder(MNUS, "/jorv/global_scenes/mnus"), (Lines{"MNUS /jorv/global_scenes/mnus"}));
}

TEST_F(SceneDependencies, BadValuesAreRefusedAndTheTableStaysWithinItsSize) {
  std::string text = "[Scene Dependencies]\n";
  text += "SceneDependency = jorv/levels/lvbs\n";            // no dependent scene
  text += "SceneDependency = ../outside/lvbs, LV03\n";      // climbs out
  text += "SceneDependency = /jorv/../lvbs, LV04\n";        // climbs out from the root
  text += "SceneDependency = jorv\\levels\\lvbs, LV05\n";  // the other delimiter
  text += "SceneDependency = ab, cd\n";                     // short names
  text += "SceneDependency = jorv/" + std::string(200, 'x') + "/lvbs, LV06\n";
  // The four bad paths above store nothing, so "ab, cd" is entry 0 and the long path entry 1. S0
  // to S61 then fill entries 2 to 63, and S62 to S69 find the table full.
  for (int i = 0; i < 70; ++i) text += "SceneDependency = jorv/p" + std::to_string(i) + ", S" + std::to_string(i) + "\n";
  text += "[Other]\nSceneDependency = jorv/levels/late, LV07\n";
  TestSupport::ReportCapture reports;
  ReadSettings(text);
  EXPECT_TRUE(reports.Has("\"jorv/levels/lvbs\" refused: it names no dependent scene")) << reports.text();
  EXPECT_TRUE(reports.Has("\"../outside/lvbs\" refused")) << reports.text();
  EXPECT_TRUE(reports.Has("\"/jorv/../lvbs\" refused")) << reports.text();
  EXPECT_TRUE(reports.Has("refused: the table holds 64 dependencies")) << reports.text();
  ASSERT_EQ(zSceneDependency::sceneDependencyCount, 64);
  const DependencyEntry& shortNames = zSceneDependency::sceneDependencies[0];
  // Names are raised to upper case, and one shorter than four characters is filled up with zero
  // bytes.
  EXPECT_EQ(shortNames.sceneID, xUtil_MakeTag('C', 'D', 0, 0));
  EXPECT_EQ(shortNames.baseScene.sceneID, xUtil_MakeTag('A', 'B', 0, 0));
  const DependencyEntry& longPath = zSceneDependency::sceneDependencies[1];
  // The path written was 210 characters long: 5 for "jorv/", 200 of x and 5 for "/lvbs".
  EXPECT_EQ(std::string(longPath.baseScene.sceneLayer).size(), 127u) << "cut and terminated";
  EXPECT_EQ(zSceneDependency::sceneDependencies[63].sceneID, xUtil_MakeTag('S', '6', '1', 0));
  for (int i = 0; i < zSceneDependency::sceneDependencyCount; ++i)
    EXPECT_NE(zSceneDependency::sceneDependencies[i].sceneID, xUtil_MakeTag('L', 'V', '0', '7')) << "another section";
}

// --- Extra domains ---------------------------------------------------------------------------------

class ExtraDomainSets : public SceneTest::SceneFixture {
 protected:
  // The pack's id is the hash of its name, the same hash a queue entry keeps in domainNameHash.
  u32 Pack(const std::string& name) {
    const u32 id = xStrHash(name.c_str());
    assets.AddPack(id, name, {});
    return id;
  }
  // The bound of 100 steps makes a set that never finishes fail the test instead of hanging it.
  static bool Load(ExtraDomains::ExtraDomainSet& set) {
    set.StartLoad();
    for (int i = 0; i < 100; ++i)
      if (set.LoadStep()) return true;
    return false;
  }
};

TEST_F(ExtraDomainSets, PacksLoadOneAtATimeMostRecentFirstAndUnloadLastFirst) {
  ExtraDomains::ExtraDomainSet& set = gExtraDomainSets[ExtraDomainLoadType_Scene];
  for (const char* n : {"a", "b", "c"}) Pack(n);
  // With more than one step to a pack, the test can look at the set while c is still under way.
  assets.loadSteps = 2;
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "a");
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "b");
  // The repeat neither adds an entry nor moves the first one: had "a" moved behind "b", the loads
  // would run c, a, b.
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "a");  // already waiting
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "c");
  EXPECT_TRUE(set.shouldStartLoad);
  EXPECT_EQ(set.waitQueueSize, 3u);
  const int depth = Depth();

  set.StartLoad();
  EXPECT_FALSE(set.doneLoading);
  EXPECT_EQ(Log(), (Lines{"load c"}));
  EXPECT_FALSE(set.LoadStep()) << "c is still loading";
  EXPECT_EQ(Log().size(), 1u);
  // The body is empty because the condition does the stepping; doneLoading then tells whether ten
  // steps were enough.
  for (int i = 0; i < 10 && !set.LoadStep(); ++i) {
  }
  EXPECT_TRUE(set.doneLoading);
  EXPECT_EQ(Log(), (Lines{"load c", "load b", "load a"}));
  EXPECT_EQ(set.loadSize, 3u);
  EXPECT_EQ(Depth(), depth + 3) << "a level for each pack";

  // Queued again after it has loaded: it loads a second time.
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "a");
  ASSERT_TRUE(Load(set));
  EXPECT_EQ(Count("load a"), 2);

  Log().clear();
  set.Unload();
  // The loads ran c, b, a, a, so the exact reverse starts with both copies of a. Each load needs
  // its own unload, or the depth and the loaded count below would not return to their starting
  // values.
  EXPECT_EQ(Log(), (Lines{"unload a", "unload a", "unload b", "unload c"}));
  EXPECT_EQ(set.loadSize, 0u);
  EXPECT_EQ(Depth(), depth);
  EXPECT_EQ(assets.LoadedCount(), 0);
}

TEST_F(ExtraDomainSets, TheFortyNinthNameIsDroppedAndLongNamesAreCut) {
  ExtraDomains::ExtraDomainSet& set = gExtraDomainSets[ExtraDomainLoadType_Player];
  // p0 to p47 take the 48 places, and p48 is dropped without disturbing them.
  for (int i = 0; i < 49; ++i) zSceneAddExtraDomainLoad(ExtraDomainLoadType_Player, ("p" + std::to_string(i)).c_str());
  EXPECT_EQ(set.waitQueueSize, 48u);
  EXPECT_STREQ(set.waitQueue[47].domainName, "p47");
  set.Reset();
  const std::string longName(80, 'n');
  set.AddLoad(longName.c_str());
  EXPECT_EQ(std::string(set.waitQueue[0].domainName), longName.substr(0, 59));
  // The hash is taken after the cut, so a pack registered under the full 80 characters would have
  // a different id.
  EXPECT_EQ(set.waitQueue[0].domainNameHash, xStrHash(longName.substr(0, 59).c_str()));
  EXPECT_EQ(set.waitQueue[0].memStaticStackNum, -1);
  // An empty set is done at once.
  set.Reset();
  EXPECT_TRUE(Load(set));
  EXPECT_TRUE(Log().empty());
}

// --- Sub-domains --------------------------------------------------------------------------------------

class SubDomainMappings : public SceneTest::SceneFixture {
 protected:
  // Gives the names in queue order, which is the reverse of the order they load in.
  static Lines Queued() {
    const ExtraDomains::ExtraDomainSet& set = gExtraDomainSets[ExtraDomainLoadType_Scene];
    Lines out;
    for (u32 i = 0; i < set.waitQueueSize; ++i) out.push_back(set.waitQueue[i].domainName);
    return out;
  }
};

TEST_F(SubDomainMappings, TheFirstMappedSceneQueuesItsSubDomainsInTheOrderWritten) {
  // The lower-case id, the double blank and the tab must all be accepted. "../bad" is left out,
  // yet the name after it on the line is still read.
  ReadSettings(
      "SubDomainMapping =  lv01 jorv/sub/one\tjorv/sub/two ../bad jorv/sub/three\n"
      "SubDomainMapping = LV02 jorv/sub/four\n");
  zHandleSubDomainsSceneLoad(MNUS);
  EXPECT_TRUE(Queued().empty());
  EXPECT_TRUE(SubDomains::gIsFirstLoad) << "an unmapped scene leaves the first load";
  zHandleSubDomainsSceneLoad(LV01);
  // The set loads the last queued first: the first written loads first.
  EXPECT_EQ(Queued(), (Lines{"jorv/sub/three", "jorv/sub/two", "jorv/sub/one"}));
  EXPECT_FALSE(SubDomains::gIsFirstLoad);
  zHandleSubDomainsSceneLoad(LV02);
  // LV02 has a mapping of its own, so a fourth name would show here if LV01 had not ended the
  // first load.
  EXPECT_EQ(Queued().size(), 3u) << "only the first mapped scene of the run";
}

TEST_F(SubDomainMappings, ASecondMappingForOneSceneEndsTheReading) {
  ReadSettings(
      "SubDomainMapping = LV01 jorv/sub/a\n"
      "SubDomainMapping = LV01 jorv/sub/b\n"
      "SubDomainMapping = LV02 jorv/sub/c\n");
  // The count is needed besides the checks in the loop, which an empty list would pass. It also
  // shows that LV02's line, after the repeated one, was not read.
  int mappings = 0;
  for (const SubDomains::SubDomainMapping* m = SubDomains::gSubDomainMappings; m; m = m->next) {
    ++mappings;
    EXPECT_EQ(m->sceneTag, LV01);
    ASSERT_NE(m->firstSubDomain, nullptr);
    EXPECT_STREQ(m->firstSubDomain->subDomainName, "jorv/sub/a");
    EXPECT_EQ(m->firstSubDomain->next, nullptr);
  }
  EXPECT_EQ(mappings, 1);
}

TEST_F(SubDomainMappings, WithTheMenuOnBootNothingIsReadOrApplied) {
  globals.showMenuOnBoot = true;
  ReadSettings("SubDomainMapping = LV01 jorv/sub/a\n");
  EXPECT_EQ(SubDomains::gSubDomainMappings, nullptr);
  // The mapping is read with the flag off and applied with it on, so the empty queue below comes
  // from the check made on scene load, not from a missing mapping.
  globals.showMenuOnBoot = false;
  ReadSettings("SubDomainMapping = LV01 jorv/sub/a\n");
  ASSERT_NE(SubDomains::gSubDomainMappings, nullptr);
  globals.showMenuOnBoot = true;
  zHandleSubDomainsSceneLoad(LV01);
  EXPECT_TRUE(Queued().empty());
  EXPECT_TRUE(SubDomains::gIsFirstLoad);
}

TEST_F(SubDomainMappings, MappedSubDomainsLoadAfterTheScenePacks) {
  // The mapping names the base pack LVBS, not the scene entered, and still takes effect when LV01
  // brings LVBS in.
  ReadSettings(
      "[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n"
      "[Mappings]\nSubDomainMapping = LVBS jorv/sub/x\n");
  assets.AddPack(LVBS, "LVBS", {});
  assets.AddPack(LV01, "LV01", {});
  // The id comes from the sub-domain's path, while the log shows the pack's name, "X".
  assets.AddPack(xStrHash("jorv/sub/x"), "X", {});
  ASSERT_TRUE(InitScene(LV01, "jorv/levels/lv01"));
  EXPECT_EQ(Starting("load "), (Lines{"load PLYD", "load LVBS", "load LV01", "load X"}));
  zSceneExit(0);
  // The exit is the exact mirror of the entry: the sub-domain goes before the packs it was loaded
  // after, and the player's pack goes last.
  EXPECT_EQ(Starting("unload "), (Lines{"unload X", "unload LV01", "unload LVBS", "unload PLYD"}));
}

}  // namespace
