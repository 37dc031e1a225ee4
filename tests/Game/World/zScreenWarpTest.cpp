// Screen warps: both records written by the tools are fixed up through their
// rows and build their objects with the record's settings; a level's warp is
// seen in every viewport, follows no position and keeps its links; an effect
// script's warp starts at the origin, and a script's entry naming it keeps a
// copy of its settings that the script never holds up.
#include "Game/World/zScreenWarp.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "tests/Game/Effects/SpawnScriptSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

namespace screen_warp_test {
namespace {

class ScreenWarpTest : public TestSupport::ObjectWorld {
 protected:
  // Writes, inserts and activates one effect warp. The result is null if activation fails, so
  // callers check it before use. The record is given no links, which is why the built object is
  // expected to have no link array.
  FXScreenWarp* EffectWarp(u64 uid) {
    Tools::SchemaWriter w(Vuva::kFXScreenWarpRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXScreenWarp"), eBaseFlag_Enabled);
    root.Set("type", 2).Set("infinite", 1).Set("radius", 1.25f).Set("cullDistance", 30.0f);
    root.Set("intensity", 0.5f).Set("frequency", 8.0f).Set("duration", 0.4f);
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("FXScreenWarp"), w.Finish());
    EXPECT_EQ(h->typeID, Util::RTTID_FXScreenWarp) << "fixed through its row";
    return Activate<FXScreenWarp>(h);
  }
};

TEST_F(ScreenWarpTest, ALevelsWarpIsBuiltFromItsRecordAndIsSeenInEveryViewport) {
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("ScreenWarp")), Util::RTTID_ScreenWarp);
  const u64 target = 0x7100;
  Probe(target);
  Tools::SchemaWriter w(Vuva::kScreenWarpRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x7000, Tools::TypeHash("ScreenWarp"), eBaseFlag_Enabled);
  root.Set("type", 3).Set("infinite", 1).Set("screenSpace", 1);
  // Three different values, so a component stored at the wrong index would show.
  root.Set("location", 4.0f, 0).Set("location", 5.0f, 1).Set("location", 6.0f, 2);
  root.Set("radius", 2.5f).Set("cullDistance", 40.0f).Set("intensity", 0.75f).Set("frequency", 3.0f);
  // The test makes no object with this uid: the warp is built all the same, and the uid is just
  // read back from the record.
  root.Set("duration", 1.5f).SetU64("attachTo", 0x7200);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {{xStrHash("Run"), xStrHash("Reset"), target}});
  World::EntityHandleBase* h = Insert(0x7000, Tools::TypeHash("ScreenWarp"), w.Finish());
  ASSERT_EQ(h->typeID, Util::RTTID_ScreenWarp) << "fixed through its row";
  auto* warp = Activate<zScreenWarp>(h);
  ASSERT_NE(warp, nullptr);

  EXPECT_EQ(warp->id, 0x7000u);
  EXPECT_EQ(warp->baseType, Util::RTTID_ScreenWarp);
  EXPECT_EQ(warp->mViewportMask, 0xFFFF) << "every viewport";
  for (int viewport = 0; viewport < 16; ++viewport) EXPECT_TRUE(warp->mViewportMask & (1u << viewport)) << viewport;
  // In a level's warp this is a pointer, and null means that there is no position to follow. The
  // effect warp in the next test holds its location by value instead, so it starts at zero.
  EXPECT_EQ(warp->mLocationOG, nullptr);
  EXPECT_EQ(warp->mScreenWarpFlags, 0);
  EXPECT_EQ(warp->eventFunc, nullptr);
  ASSERT_NE(warp->mAsset, nullptr);
  const Vuva::ScreenWarp& a = *warp->mAsset;
  EXPECT_EQ(a.type, 3);
  EXPECT_EQ(a.infinite, 1);
  EXPECT_EQ(a.screenSpace, 1);
  EXPECT_FLOAT_EQ(a.location[1], 5.0f);
  EXPECT_FLOAT_EQ(a.radius, 2.5f);
  EXPECT_FLOAT_EQ(a.cullDistance, 40.0f);
  EXPECT_FLOAT_EQ(a.intensity, 0.75f);
  EXPECT_FLOAT_EQ(a.frequency, 3.0f);
  EXPECT_FLOAT_EQ(a.duration, 1.5f);
  EXPECT_EQ(static_cast<u64>(a.attachTo), 0x7200u);
  ASSERT_NE(warp->linkArray, nullptr);
  // Stops the test unless there is exactly one link, so that reading element 0 below stays within
  // the array.
  ASSERT_EQ(warp->linkArray->EventLinksArray.count, 1u);
  EXPECT_EQ(static_cast<u64>(warp->linkArray->EventLinksArray.data.Get()[0].dstAssetID), target);
}

TEST_F(ScreenWarpTest, AnEffectScriptsWarpIsBuiltFromItsRecordAtTheOrigin) {
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("FXScreenWarp")), Util::RTTID_FXScreenWarp);
  FXScreenWarp* warp = EffectWarp(0x7300);
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(warp->id, 0x7300u);
  EXPECT_EQ(warp->eventFunc, nullptr);
  EXPECT_EQ(warp->linkArray, nullptr);
  EXPECT_EQ(warp->mScreenWarpFlags, 0);
  EXPECT_FLOAT_EQ(warp->mLocationOG.x, 0.0f);
  EXPECT_FLOAT_EQ(warp->mLocationOG.y, 0.0f);
  EXPECT_FLOAT_EQ(warp->mLocationOG.z, 0.0f);
  ASSERT_NE(warp->mAsset, nullptr);
  EXPECT_EQ(warp->mAsset->type, 2);
  EXPECT_EQ(warp->mAsset->infinite, 1);
  EXPECT_FLOAT_EQ(warp->mAsset->radius, 1.25f);
  EXPECT_FLOAT_EQ(warp->mAsset->cullDistance, 30.0f);
  EXPECT_FLOAT_EQ(warp->mAsset->intensity, 0.5f);
  EXPECT_FLOAT_EQ(warp->mAsset->frequency, 8.0f);
  EXPECT_FLOAT_EQ(warp->mAsset->duration, 0.4f);
}

TEST_F(ScreenWarpTest, AScriptEntryNamingAWarpKeepsACopyOfItsSettingsAndNeverHoldsTheScriptUp) {
  FXScreenWarp* warp = EffectWarp(0x7400);
  ASSERT_NE(warp, nullptr);
  // Must be set before the script is activated and run, since the entry takes its copy of the
  // location and flags then.
  warp->mLocationOG = {1, 2, 3};  // what the placed warp holds when the entry is built
  warp->mScreenWarpFlags = 0x5;
  FX::zFXSpawn::SceneInit();
  TestSupport::SpawnScript script;
  script.entries = {{.generator = 0x7400, .start = 0.1f, .stop = 0.1f}};
  script.playTime = -1;
  World::EntityHandleBase* h = Insert(0x7500, Tools::TypeHash("FXSpawn"), TestSupport::ScriptBlob(0x7500, script));
  auto* spawn = Activate<FX::zFXSpawnObject>(h);
  ASSERT_NE(spawn, nullptr);
  spawn->Setup();
  spawn->Run();
  EXPECT_EQ(spawn->mResourceList[0], static_cast<s32>(Util::RTTID_FXScreenWarp));
  // The cast fits only an entry made for an effect warp, which the type checked just above
  // confirms. The copy shares the placed warp's asset pointer; its location and flags are its own.
  const auto* copy = static_cast<const FXScreenWarpCopy*>(spawn->Record(0));
  ASSERT_NE(copy, nullptr) << "the entry has its record";
  EXPECT_EQ(copy->mAsset, warp->mAsset);
  EXPECT_FLOAT_EQ(copy->mLocationOG.y, 2.0f);
  EXPECT_EQ(copy->mScreenWarpFlags, 0x5);
  warp->mLocationOG = {7, 7, 7};
  EXPECT_FLOAT_EQ(copy->mLocationOG.y, 2.0f) << "a copy, not a view of the placed warp";

  // After the four updates the script's time is 0.06, 0.12, 0.18 and 0.24. The entry is due at
  // 0.1, so it runs from the second update. It still runs at 0.18 and has stopped by 0.24, which
  // fits a stop time counted from the start: 0.1 + 0.1 = 0.2. The warp's own record says infinite,
  // with a duration of 0.4, yet neither keeps the entry going.
  const FX::eFXState want[] = {FX::eNotStarted, FX::eRunning, FX::eRunning, FX::eStopped};
  for (int frame = 0; frame < 4; ++frame) {
    spawn->Update(0.06f);
    EXPECT_EQ(spawn->mFxState[0], want[frame]) << "frame " << frame;
  }
  EXPECT_TRUE(spawn->IsFinished(0));
  // The entry is finished by the fourth update; the script's own state is checked after one more.
  spawn->Update(0.06f);
  EXPECT_FALSE(spawn->IsRunning()) << "the script ends with its one timed entry";
  // The spawn lets go of what it holds before SceneExit ends what SceneInit began above.
  spawn->ClearOnSceneExit();
  FX::zFXSpawn::SceneExit();
}

}  // namespace
}  // namespace screen_warp_test
