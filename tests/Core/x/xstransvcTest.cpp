// The scene asset service over packs written with tools/PackWriter and loaded
// through the engine's load sets: a pack's objects found by uid and by type,
// pack names, counts across slots, an asset of two domains listed once, the
// 33rd slot refused, a load the coordinator refuses, unloading, the last
// shutdown, the uid map and the choice of language id.
#include "Core/x/xstransvc.h"

#include "Core/x/xBase.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xutil.h"
#include "Engine/AssetManager/Coordinator.h"
#include "Engine/Schema/EngineRecords.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using TestSupport::ProbeObject;

constexpr u32 MNUS = xUtil_MakeTag('M', 'N', 'U', 'S');
constexpr u32 BULK = xUtil_MakeTag('B', 'U', 'L', 'K');
constexpr u32 LV01 = xUtil_MakeTag('L', 'V', '0', '1');
const u32 kSpawnName = xStrHash("Spawn_reference");

// The address the entity manager holds for a uid. Comparing against it shows that the service
// returns the loaded asset itself, not a copy.
const void* mgrAsset(u64 uid) { return World::GetEntityManager()->FindAsset(uid); }

Tools::BlobRecipe Blob(u64 uid, const char* type, std::vector<u8> bytes) {
  return Tools::BlobRecipe{uid, Tools::TypeHash(type), std::move(bytes), 1, 0, 32};
}
Tools::BlobRecipe ProbeBlob(u64 uid) { return Blob(uid, "Dispatcher", TestSupport::ProbeBlob(uid, 1, {})); }
Tools::BlobRecipe Raw(u64 uid) { return Blob(uid, "RawBlob", std::vector<u8>(16, 7)); }
// A record that ties a name's hash to the uid aid; the uid map tests look up the hash and expect
// that uid.
Tools::BlobRecipe UIDRef(u64 uid, u32 nameHash, u64 aid) {
  Tools::SchemaWriter w(Vuva::kUIDReferenceRecord);
  w.Root().Set("nameHash", nameHash).SetU64("aid", aid);
  return Blob(uid, "UIDReference", w.Finish());
}

// An empty blob list gives a domain without sections: the table is added only when there are
// blobs, and the section only when the parcel has pieces. "Spare" is made this way.
Tools::DomainRecipe Domain(const std::string& name, u64 uid, std::vector<Tools::BlobRecipe> blobs) {
  Tools::ParcelRecipe p;
  if (!blobs.empty()) p.AddTable() = std::move(blobs);
  std::vector<Tools::SectionRecipe> sections;
  if (!p.pieces.empty()) sections.push_back(Tools::SectionRecipe::Parcel(Tools::SectionTag("P"), p));
  return Tools::DomainRecipe{name, uid, 0, sections};
}

// One pack file that holds all the domains the tests load. A domain's name is what a load asks
// for, by default the scene tag, then the locale for a localized pack, then ".HO". Uid 0x60 is in
// both "Left" and "Right" on purpose, and 0x11 comes before 0x10 so that a table left in file
// order would be noticed.
Tools::PackRecipe ScenePack() {
  Tools::PackRecipe pack{"packs/scenes.pak", 2048, {}};
  TestSupport::AssetFixture model = TestSupport::EngineAssetFixture("UIDModelReference");
  pack.domains.push_back(Domain("MNUS.HO", 1,
                                {ProbeBlob(0x11), ProbeBlob(0x10), Raw(0x20), UIDRef(0x30, kSpawnName, 0x10),
                                 Blob(0x31, "UIDModelReference", model.bytes),
                                 Blob(0x32, "UIDReference", std::vector<u8>(8, 0))}));  // too short: refused
  pack.domains.push_back(Domain("MNUSEN_US.HO", 2, {ProbeBlob(0x40), Raw(0x41)}));
  pack.domains.push_back(Domain("BULK.HO", 3, {ProbeBlob(0x50), ProbeBlob(0x51), ProbeBlob(0x52)}));
  pack.domains.push_back(Domain("BULKFR_CA.HO", 4, {Raw(0x53)}));
  pack.domains.push_back(Domain("Left", 5, {ProbeBlob(0x60), Raw(0x61)}));
  pack.domains.push_back(Domain("Right", 6, {ProbeBlob(0x60), Raw(0x62)}));
  pack.domains.push_back(Domain("Spare", 7, {}));
  return pack;
}

class SceneAssetTest : public AssetTest::LoadSetFixture {
 protected:
  void SetUp() override {
    LoadSetFixture::SetUp();
    ProbeObject::log.clear();
    // The service's state is global; after the reset this fixture is its first user, so startup
    // must return 1.
    xSTReset();
    ASSERT_EQ(xSTStartup(), 1);
    WritePack(ScenePack());
    RegisterDirectory({ScenePack()});
  }
  void TearDown() override {
    // The service lets go of its slots before the base class takes down the load sets they refer
    // to.
    xSTReset();
    LoadSetFixture::TearDown();
  }
  // Updates the loader until every pack is in.
  static bool AllIn() {
    // Tag 0 asks about all the packs together instead of one scene's.
    return UpdateUntil([] { return xSTLoadStep(0) >= 1.0f; });
  }
  // loadlock has one bit for each slot, bit 0 for slot 0, so the number of set bits is the number
  // of slots taken.
  static int SlotsInUse() { return __builtin_popcount(g_xstdata.loadlock); }

  // While the fixture lives, records of the Dispatcher type are fixed up and created as probe
  // objects, which is what makes the ProbeBlob entries of the pack come alive.
  TestSupport::ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate probeCreate{Util::RTTID_Dispatcher, &ProbeObject::Create};
};

TEST_F(SceneAssetTest, APackLoadsIntoASlotAndItsObjectsAreFoundByUid) {
  int userdata = 0;
  TestSupport::ReportCapture reports;
  ASSERT_EQ(xSTPreLoadScene(MNUS, &userdata, kSTPackBase, nullptr), kSTLoadStarted);
  const st_STRAN_SCENE& slot = g_xstdata.qebscn[0];
  EXPECT_STREQ(slot.fnam, "MNUS.HO");
  EXPECT_EQ(slot.userdata, &userdata);
  // Starting a load only takes the slot and queues the work. Until the loader is updated there is
  // no progress and no object to find.
  EXPECT_EQ(xSTLoadStep(MNUS), 0.0f) << "still loading";
  EXPECT_EQ(zSceneFindObject(0x10), nullptr);
  ASSERT_TRUE(AllIn());
  EXPECT_EQ(xSTLoadStep(MNUS), kSTLoadDone);
  EXPECT_TRUE(reports.Has("UIDReference")) << "the short record is refused: " << reports.text();

  // The objects are live and talk.
  ASSERT_NE(zSceneFindObject(0x10), nullptr);
  zEntEvent(0x11, eEvent_Reset, nullptr);
  // The trace writes uids in decimal, so 0x11 appears as 17.
  EXPECT_EQ(TestSupport::ProbeTrace(), "17:Reset");

  // The table of contents: by type, then uid; the refused record has type 0.
  ASSERT_TRUE(slot.initialized);
  // The refused record keeps its place in the list, so all six blobs of the domain count.
  EXPECT_EQ(slot.numAssets, 6);
  for (int i = 1; i < slot.numAssets; ++i) {
    const World::EntityHandleBase* a = slot.assetList[i - 1].goodie;
    const World::EntityHandleBase* b = slot.assetList[i].goodie;
    // The comparison is strict, so it also fails if a handle is listed twice.
    EXPECT_TRUE(a->typeID < b->typeID || (a->typeID == b->typeID && a->blobUID < b->blobUID)) << i;
  }
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 2);
  u64 uid = 0;
  u32 size = 0;
  const void* first = xSTFindAssetByType(Util::RTTID_Dispatcher, 0, &size, &uid);
  EXPECT_EQ(uid, 0x10u);
  EXPECT_EQ(first, mgrAsset(0x10));
  EXPECT_EQ(size, static_cast<u32>(World::GetEntityManager()->FindHandle(0x10)->blobSize));
  // Dispatcher entries have the indexes 0 and 1. Past the end the result is null and the size is
  // set to 0, so no old size is left behind.
  EXPECT_EQ(xSTFindAssetByType(Util::RTTID_Dispatcher, 2, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(xSTFindHandleByType(Util::RTTID_Dispatcher, -1), nullptr);
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Counter), 0);
  u32 type = 0;
  World::EntityHandleBase* handle = nullptr;
  // Index 5 is the last of the six entries. The uid, type and handle handed back must all describe
  // the same asset.
  EXPECT_NE(xSTFindAssetByScene(MNUS, 5, nullptr, &type, &uid, &handle), nullptr);
  EXPECT_EQ(handle, World::GetEntityManager()->FindHandle(uid));
  EXPECT_EQ(type, handle->typeID);
  EXPECT_EQ(xSTFindAssetByScene(MNUS, 6, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(xSTFindAssetByScene(BULK, 0, nullptr, nullptr, nullptr, nullptr), nullptr);

  EXPECT_EQ(xSTQueueSceneAssets(MNUS, kSTPackBase), 1);
  EXPECT_EQ(xSTQueueSceneAssets(MNUS, kSTPackLocalized), 0);
  EXPECT_EQ(xSTGetLoadSetID(MNUS), slot.loadSetID);
  EXPECT_EQ(xSTGetLoadSetID(BULK), 0u);
  EXPECT_NE(xSTGetDomainGroupRefMask(MNUS), 0u);
  EXPECT_TRUE(xSTFileExists("MNUS.HO"));
  EXPECT_FALSE(xSTFileExists("NOPE.HO"));

  // The uid map.
  EXPECT_EQ(xUIDMgrFindUID(kSpawnName), 0x10u);
  EXPECT_EQ(xUIDMgrFindUID(xStrHash("Nothing")), 0u);
  EXPECT_EQ(xUIDMgrFindAsset(kSpawnName, &size), mgrAsset(0x10));
  EXPECT_EQ(xUIDMgrFindAsset(xStrHash("Nothing"), &size), nullptr);
  EXPECT_EQ(size, 0u);
  const auto* ref = static_cast<const Vuva::UIDModelReference*>(mgrAsset(0x31));
  EXPECT_EQ(xUIDMgrFindModelInstanceAsset(0x1234), &ref->mia);
  EXPECT_EQ(xUIDMgrFindModelInstanceAsset(0x1235), nullptr);

  // Rebuilding replaces the list instead of adding to it, so the counts stay at 6 and 2.
  xSTRebuildTOC(MNUS);
  EXPECT_EQ(g_xstdata.qebscn[0].numAssets, 6);
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 2);
}

TEST_F(SceneAssetTest, PackNamesComeFromTheSceneIdAndTheLocale) {
  ASSERT_EQ(xSTPreLoadScene(BULK, nullptr, kSTPackBase, ""), kSTLoadStarted);
  EXPECT_STREQ(g_xstdata.qebscn[0].fnam, "BULK.HO");
  // The locale becomes part of the pack name when the load starts, so it has to be set before the
  // localized load.
  xSTSetLocalizationCode("FR_CA");
  ASSERT_EQ(xSTPreLoadScene(BULK, nullptr, kSTPackLocalized, nullptr), kSTLoadStarted);
  EXPECT_STREQ(g_xstdata.qebscn[1].fnam, "BULKFR_CA.HO");
  {
    TestSupport::ReportCapture reports;
    EXPECT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackLocalized, nullptr), 0) << "no MNUSFR_CA.HO on the disc";
    EXPECT_TRUE(reports.Has("the disc does not hold MNUSFR_CA.HO")) << reports.text();
  }
  // Only the two BULK loads hold slots: the base pack in slot 0 and the localized one in slot 1.
  EXPECT_EQ(SlotsInUse(), 2) << "the refused pack leaves no slot locked";
  ASSERT_TRUE(AllIn());
  EXPECT_EQ(xSTQueueSceneAssets(BULK, kSTPackLocalized), 1);
}

// Slots count in slot order: 3 assets in the first pack, 2 in the second.
TEST_F(SceneAssetTest, QueriesRunAcrossSlotsInSlotOrder) {
  ASSERT_EQ(xSTPreLoadScene(BULK, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  ASSERT_TRUE(AllIn());
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 5);
  u64 uid = 0;
  ASSERT_NE(xSTFindAssetByType(Util::RTTID_Dispatcher, 3, nullptr, &uid), nullptr);
  EXPECT_EQ(uid, 0x10u) << "index 3 is the first of the second slot";
  // Uid order holds only within a slot: 0x52 at index 2 comes before 0x10 at index 3.
  xSTFindAssetByType(Util::RTTID_Dispatcher, 2, nullptr, &uid);
  EXPECT_EQ(uid, 0x52u);
}

TEST_F(SceneAssetTest, AnAssetOfBothDomainsIsListedOnce) {
  // The last argument replaces the name made from the tag, while MNUS stays the id by which the
  // slot is found.
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, "Left"), kSTLoadStarted);
  // The second domain joins the same load set before the loader is updated, so the slot's table is
  // built from both.
  Overseer::LoadSetAddDomain(xSTGetLoadSetID(MNUS), "Right", 0);
  ASSERT_TRUE(AllIn());
  const st_STRAN_SCENE& slot = g_xstdata.qebscn[0];
  // The two domains hold four records, but 0x60 occurs in both. The three assets left are of two
  // types, Dispatcher and RawBlob.
  EXPECT_EQ(slot.numAssets, 3) << "0x60, 0x61, 0x62";
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 1);
  EXPECT_EQ(slot.numTypes, 2);
}

// Tags SLA0, SLA1, ... for packs of the empty domain "Spare".
u32 SpareTag(int i) {
  // The tens pick the letter and the units the digit, so 31 gives "SLD1". The tags must differ
  // because a scene's slot is looked up by its tag.
  return xUtil_MakeTag('S', 'L', static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10));
}

TEST_F(SceneAssetTest, TheThirtyThirdSlotIsRefused) {
  // The slots are taken when the loads start; the coordinator is given the
  // time to take each load (it keeps no more than 8 waiting).
  TestSupport::ReportCapture reports;
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    ASSERT_EQ(xSTPreLoadScene(SpareTag(i), nullptr, kSTPackBase, "Spare"), kSTLoadStarted) << i;
    // Goes on only when the coordinator's queue has room again. Otherwise a load could be refused
    // there, before the 32 slots are full.
    ASSERT_TRUE(UpdateUntil([] { return !Overseer::GetCoordinator()->loadWaitQueue.Full(); }));
  }
  EXPECT_EQ(g_xstdata.loadlock, 0xFFFFFFFFu);
  EXPECT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), 0);
  EXPECT_TRUE(reports.Has("all 32 slots are in use")) << reports.text();
  // The refused load must not disturb the slots already taken: all 32 bits are still set.
  EXPECT_EQ(g_xstdata.loadlock, 0xFFFFFFFFu);
  EXPECT_TRUE(AllIn());
}

// More loads in one frame than the coordinator keeps waiting: the one refused
// is reported and leaves neither its slot nor its load set taken, so the
// loads wait for the accepted ones only, and a later start uses the slot.
TEST_F(SceneAssetTest, ALoadTheCoordinatorRefusesFreesItsSlotAndItsLoadSet) {
  constexpr int kTaken = Overseer::Coordinator::kLoadWaiting;
  // There is no update between these starts, so the waiting queue fills up and the next load is
  // the one refused.
  for (int i = 0; i < kTaken; ++i) ASSERT_EQ(xSTPreLoadScene(SpareTag(i), nullptr, kSTPackBase, "Spare"), kSTLoadStarted) << i;
  TestSupport::ReportCapture reports;
  EXPECT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), 0);
  EXPECT_TRUE(reports.Has("refused the load of MNUS.HO; its slot is free again")) << reports.text();
  // The accepted loads hold the lowest slots. With 8 of them the mask is 0xFF, and bit 8, taken
  // for a moment by the refused load, is clear again.
  EXPECT_EQ(g_xstdata.loadlock, (1u << kTaken) - 1) << "the refused load's slot is unlocked";
  EXPECT_EQ(xSTGetLoadSetID(MNUS), 0u);

  ASSERT_TRUE(AllIn()) << "the loads do not wait for the refused one";
  EXPECT_EQ(LoadSetsInUse(), kTaken) << "the refused load's set is free again";
  for (int i = 0; i < kTaken; ++i) {
    EXPECT_TRUE(g_xstdata.qebscn[i].initialized) << i;
    EXPECT_EQ(Overseer::LoadSetGetStatus(xSTGetLoadSetID(SpareTag(i))), Overseer::LOADSETSTATUS_LOADED) << i;
  }

  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  // Slots 0 to kTaken - 1 are still in use, so the new load gets slot kTaken, the one given back
  // above.
  EXPECT_EQ(g_xstdata.qebscn[kTaken].scnid, MNUS) << "the freed slot";
  ASSERT_TRUE(AllIn());
  EXPECT_NE(zSceneFindObject(0x10), nullptr);
}

TEST_F(SceneAssetTest, UnloadingByKind) {
  xSTSetLocalizationCode("EN_US");
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackLocalized, nullptr), kSTLoadStarted);
  ASSERT_TRUE(AllIn());
  EXPECT_STREQ(g_xstdata.qebscn[1].fnam, "MNUSEN_US.HO");
  // The id is kept now because the slot will be free by the time the load set is watched.
  const u32 base = g_xstdata.qebscn[0].loadSetID;
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 3);
  // The mask selects kinds of packs: bit 0 the base pack and bit 2 the localized one. The value 2
  // matches neither, so both slots stay.
  xSTUnLoadSceneMany(MNUS, 2);  // bit 1 means nothing
  EXPECT_EQ(SlotsInUse(), 2);
  xSTUnLoadSceneMany(MNUS, 1);
  EXPECT_EQ(g_xstdata.loadlock, 0x2u) << "the base pack's slot is free";
  // The slot is free at once, but the load set goes away only while the loader is updated, so the
  // objects are checked after this wait.
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(base) == Overseer::LOADSETSTATUS_INVALID; }));
  EXPECT_EQ(zSceneFindObject(0x10), nullptr);
  EXPECT_NE(zSceneFindObject(0x40), nullptr);
  // Two probes came from the base pack and one, 0x40, from the localized pack; only the latter is
  // left.
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 1);
  xSTUnLoadSceneMany(MNUS, 4);
  EXPECT_EQ(g_xstdata.loadlock, 0u);
}

TEST_F(SceneAssetTest, TheLastShutdownFreesTheTablesButKeepsTheLoadSets) {
  ASSERT_EQ(xSTStartup(), 2) << "later users only count";
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  ASSERT_TRUE(AllIn());
  // Read before the shutdown, because the slot table can no longer answer afterwards.
  const u32 set = xSTGetLoadSetID(MNUS);
  // Shutdown returns the number of users left. With one left the slot stays in use; at zero the
  // tables are freed.
  EXPECT_EQ(xSTShutdown(), 1);
  EXPECT_EQ(SlotsInUse(), 1);
  EXPECT_EQ(xSTShutdown(), 0);
  EXPECT_EQ(g_xstdata.loadlock, 0u);
  EXPECT_EQ(g_xstdata.qebscn[0].assetList, nullptr);
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_Dispatcher), 0);
  EXPECT_EQ(Overseer::LoadSetGetStatus(set), Overseer::LOADSETSTATUS_LOADED);
  EXPECT_NE(zSceneFindObject(0x10), nullptr) << "the content stays loaded";
  // The count starts again from zero, so this is a first user once more.
  EXPECT_EQ(xSTStartup(), 1);
}

// Handles the world already holds, entered as a ready pack: found by type,
// by pack and by name like a loaded pack's, next to a loaded one, and gone
// with the unload.
TEST_F(SceneAssetTest, APackOfHandlesTheWorldHoldsIsEnteredAsReady) {
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  ASSERT_TRUE(AllIn());
  // Handles of the world the fixture runs (a world of the test's own would
  // take the memory volumes away under the fixture's load sets).
  auto Add = [](u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    return TestSupport::AddBlob(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  };
  const u32 kName = xStrHash("Entered_reference");
  Tools::SchemaWriter ref(Vuva::kUIDReferenceRecord);
  ref.Root().Set("nameHash", kName).SetU64("aid", 0x72);
  // Deliberately awkward input: a null among the handles, and 0x72 ahead of 0x70, so that both the
  // skipping and the sorting show.
  World::EntityHandleBase* handles[] = {Add(0x72, Util::RTTID_RawBlob, std::vector<u8>(16, 1)), nullptr,
                                        Add(0x71, Util::RTTID_UIDReference, ref.Finish()),
                                        Add(0x70, Util::RTTID_RawBlob, std::vector<u8>(16, 2))};
  const int before = xSTAssetCountByType(Util::RTTID_RawBlob);
  ASSERT_EQ(xSTEnterLoadedPack(BULK, kSTPackBase, handles, 4), 1);
  EXPECT_EQ(xSTLoadStep(0), kSTLoadDone) << "ready at once";
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_RawBlob), before + 2);
  // The loaded pack has one RawBlob, so this is index 1. It is 0x70, the handle passed last,
  // because the entered pack is sorted by uid too.
  EXPECT_EQ(xSTFindHandleByType(Util::RTTID_RawBlob, before), handles[3]) << "after the loaded pack's, by uid";
  std::vector<u64> inPack;
  u64 uid = 0;
  // The query returns null past the last entry, which ends the loop.
  for (int i = 0; xSTFindAssetByScene(BULK, i, nullptr, nullptr, &uid, nullptr); ++i) inPack.push_back(uid);
  EXPECT_EQ(inPack.size(), 3u) << "the null handle is not listed";
  EXPECT_EQ(xUIDMgrFindUID(kName), 0x72u);
  EXPECT_EQ(xUIDMgrFindUID(kSpawnName), 0x10u) << "the loaded pack's names still count";
  EXPECT_FALSE(xSTLoadFailed(BULK));
  EXPECT_EQ(xSTGetDomainGroupRefMask(BULK), 0u) << "no domain";
  // Unloading an entered pack takes its assets and names out of the queries and frees its slot;
  // the loaded pack keeps the other one.
  xSTUnLoadSceneMany(BULK, kSTPackBase);
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_RawBlob), before);
  EXPECT_EQ(xUIDMgrFindUID(kName), 0u);
  EXPECT_EQ(SlotsInUse(), 1);
}

// Packs held in memory, in after a number of load steps; every call heard.
class MemoryPacks : public xSTPackSource {
 public:
  bool Holds(const char* path) override { return std::string(path) != "absent"; }
  // Records the request and restarts the countdown for Loaded. The call is noted even when it
  // fails, which it does for a scene without an entry in packs.
  bool Load(u32 sid, int flg, const char* name) override {
    calls.push_back("load " + std::string(name) + " " + std::to_string(flg));
    stepsLeft = steps;
    return packs.count(sid) != 0;
  }
  // Each call uses up one step before it answers: with steps at 2 the first call says no and the
  // second says yes.
  bool Loaded(u32, int) override { return --stepsLeft <= 0; }
  // Hands out a pointer into the source's own vector, which is good only until that vector
  // changes; an unknown scene gets an empty list.
  int Contents(u32 sid, int, World::EntityHandleBase* const** handles) override {
    *handles = packs[sid].data();
    return static_cast<int>(packs[sid].size());
  }
  void Unload(u32 sid, int flg) override { calls.push_back("unload " + std::to_string(sid) + " " + std::to_string(flg)); }
  bool LoadFailed(u32, int) override { return failed; }
  u32 RefMask(u32, int) override { return 0x30; }

  std::map<u32, std::vector<World::EntityHandleBase*>> packs;
  std::vector<std::string> calls;
  int steps = 2;
  int stepsLeft = 0;
  bool failed = false;
};

TEST_F(SceneAssetTest, PacksFromASourceInMemoryTakeTheSameSlotsAndQueries) {
  auto Raw = [](u64 uid) {
    return TestSupport::AddBlob(uid, Util::g_rttidDataTable[Util::RTTID_RawBlob].wmlType, std::vector<u8>(16, 3));
  };
  MemoryPacks source;
  // Listed with the higher uid first, so the handle expected at index 0 is the vector's second
  // one.
  source.packs[LV01] = {Raw(0x81), Raw(0x80)};
  // From here on the service asks this object instead of the disc. It is a local variable, so it
  // has to be taken out again before the test ends.
  xSTSetPackSource(&source);
  EXPECT_TRUE(xSTFileExists("jorv/levels/lv01"));
  EXPECT_FALSE(xSTFileExists("absent"));
  {
    TestSupport::ReportCapture reports;
    // The source does not object to the path, since Holds refuses only "absent". The failure comes
    // from Load, which knows no MNUS, and so this attempt is in the list of calls checked further
    // down.
    EXPECT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), 0) << "the source does not hold it";
    EXPECT_NE(reports.text().find("xSTPreLoadScene: the disc does not hold MNUS.HO"), std::string::npos);
    EXPECT_EQ(SlotsInUse(), 0);
  }
  ASSERT_EQ(xSTPreLoadScene(LV01, nullptr, kSTPackBase, "jorv/levels/lv01"), kSTLoadStarted);
  EXPECT_EQ(xSTLoadStep(LV01), 0.0f) << "in at its second step";
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_RawBlob), 0);
  EXPECT_EQ(xSTLoadStep(LV01), kSTLoadDone);
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_RawBlob), 2);
  EXPECT_EQ(xSTFindHandleByType(Util::RTTID_RawBlob, 0), source.packs[LV01][1]) << "listed by uid";
  EXPECT_EQ(xSTGetDomainGroupRefMask(LV01), 0x30u);
  EXPECT_FALSE(xSTLoadFailed(LV01));
  // The answer is asked of the source each time, so changing the flag after the load shows at
  // once.
  source.failed = true;
  EXPECT_TRUE(xSTLoadFailed(LV01));

  // The table is built again from what the source holds now; a pack of
  // entered handles keeps its own list.
  World::EntityHandleBase* entered[] = {Raw(0x90)};
  ASSERT_EQ(xSTEnterLoadedPack(BULK, kSTPackBase, entered, 1), 1);
  source.packs[LV01].push_back(Raw(0x82));
  xSTRebuildTOC(LV01);
  xSTRebuildTOC(BULK);
  // The rebuilt LV01 table has three handles now, and BULK keeps its single entered one: 3 + 1 =
  // 4.
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_RawBlob), 4);

  // 5 asks for the base and the localized pack together. Only a base pack is in a slot, so the
  // source hears a single unload, with flag 1.
  xSTUnLoadSceneMany(LV01, 5);
  xSTUnLoadSceneMany(BULK, 1);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"load MNUS.HO 1", "load jorv/levels/lv01 1",
                                                    "unload " + std::to_string(LV01) + " 1"}))
      << "an entered pack is not the source's";
  EXPECT_EQ(SlotsInUse(), 0);
  EXPECT_EQ(xSTAssetCountByType(Util::RTTID_RawBlob), 0);

  // Without the source the disc answers again.
  xSTSetPackSource(nullptr);
  ASSERT_EQ(xSTPreLoadScene(MNUS, nullptr, kSTPackBase, nullptr), kSTLoadStarted);
  ASSERT_TRUE(AllIn());
  // Still the two loads and the unload from before: the source is no longer asked.
  EXPECT_EQ(source.calls.size(), 3u);
}

TEST(SceneAssetLocale, LanguageIdsFromLocaleCodes) {
  xSTReset();
  EXPECT_STREQ(xSTGetLocalizationCode(), "US");
  EXPECT_EQ(xSTGetLocalizationEnum(), 0);
  // Each row gives the code set, the code kept and the language id. At most five characters are
  // kept, so "EN_USA" becomes "EN_US" and still finds 1033. The letters keep their case, but the
  // lookup ignores it. A country that is not known can still get an id by its language, as EN_IE
  // and EN_NZ both give 9; an unknown language gives 0xFFFF.
  const struct {
    const char* code;
    const char* kept;
    u16 id;
  } cases[] = {
      {"en_us", "en_us", 1033}, {"EN_IE", "EN_IE", 9},      {"XX_YY", "XX_YY", 0xFFFF}, {"FR_CA", "FR_CA", 3084},
      {"FR", "FR", 12},         {"EN_NZ", "EN_NZ", 9},      {"US", "US", 0},            {"ES_MX", "ES_MX", 2058},
      {"EN_USA", "EN_US", 1033}, {"E", "E", 0xFFFF},        {"ABCD_", "ABCD_", 0xFFFF}, {"PT_BZ", "PT_BZ", 1046},
  };
  for (const auto& c : cases) {
    xSTSetLocalizationCode(c.code);
    EXPECT_STREQ(xSTGetLocalizationCode(), c.kept) << c.code;
    EXPECT_EQ(xSTGetLocalizationEnum(), c.id) << c.code;
  }
  const char *a = nullptr, *b = nullptr, *c = nullptr;
  xSTGetFontMapping(1041, &a, &b, &c);
  EXPECT_STREQ(a, "Helvetica CE 55 Roman");
  EXPECT_STREQ(c, "Helvetica CE 55 Roman");
  // The locale is global, so it is put back to its default for the tests that follow.
  xSTReset();
}

}  // namespace
