// Domains, the domain manager and the coordinator, over packs written by
// tools/PackWriter, on the fixed-step clock: the first domain loads and its
// entities are made in slices of 0.1 s, shared blobs survive an unload, load
// sets' ids go stale, dropped and failed loads leave nothing behind.
#include "Engine/AssetManager/Coordinator.h"

#include "Engine/AssetManager/Configs.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/Parcel.h"
#include "Engine/AssetManager/SectionQuery.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Util/StringHash.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Engine/System/Time.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ModuleChecks.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Domains::Domain;
using Domains::DomainPriv;
using TestSupport::CountedEntity;

// Each entity takes 0.03 s of console time to make.
World::Entity* SlowCreate(World::EntityHandleBase* h, void* blob) {
  // The clock moves before the entity is made, so the cost already counts when the maker next
  // looks at its time. The multiplication comes first because 3 / 100 alone would be 0 in
  // integers.
  Platform::AdvanceClockTicks(OS_TIMER_CLOCK * 3 / 100);
  return CountedEntity::Create(h, blob);
}

// Builds a section holding a one-table parcel with one blob per uid, in the order given. The type
// and language go to the section, not to the blobs, so variants of a blob are made by calling this
// again with the same uid and another language.
Tools::SectionRecipe Parcel(std::vector<u64> uids, u32 type = Tools::SectionTag("P"), u16 lang = 0) {
  Tools::ParcelRecipe p;
  std::vector<Tools::BlobRecipe>& blobs = p.AddTable();
  for (u64 uid : uids) {
    // The text names both uid and language, so two variants of one uid differ in their bytes: uid
    // 300 in language 5 holds "blob 300 lang 5".
    const std::string text = "blob " + std::to_string(uid) + " lang " + std::to_string(lang);
    blobs.push_back(Tools::BlobRecipe{uid, Tools::TypeHash("RawBlob"), std::vector<u8>(text.begin(), text.end() + 1), 1, 0, 32});
  }
  return Tools::SectionRecipe::Parcel(type, p, lang);
}

// The contents are chosen for the tests: Boot's ten blobs need several slices, uid 5000 lies in
// both Left and Right, Lingo holds language variants of 300 and 301, and Empty has no section at
// all. Changing a uid or a count here changes expected numbers throughout the tests below.
Tools::PackRecipe TestPack() {
  std::vector<u64> ten;
  for (u64 i = 1; i <= 10; ++i) ten.push_back(i);
  return Tools::PackRecipe{"packs/world.pak",
                         2048,
                         {Tools::DomainRecipe{"Boot", 1, 0, {Parcel(ten)}},
                          Tools::DomainRecipe{"Left", 2, 0, {Parcel({100, 5000})}},
                          Tools::DomainRecipe{"Right", 3, 0, {Parcel({200, 5000})}},
                          Tools::DomainRecipe{"Lingo", 4, 0,
                                            {Parcel({300, 301}), Parcel({300}, Tools::SectionTag("PFST"), 5),
                                             Parcel({301}, Tools::SectionTag("P"), 0x405)}},
                          Tools::DomainRecipe{"Empty", 5, 0, {}}}};
}

// Gives each test a freshly written pack and a directory that lists it. Tests then load through
// the coordinator's sets or directly through the domain functions, and drive the work with Update,
// UpdateUntil or Pump.
class DomainTest : public AssetTest::LoadSetFixture {
 protected:
  void SetUp() override {
    LoadSetFixture::SetUp();
    // The counts are static and would otherwise carry over from the test that ran before in the
    // same process.
    CountedEntity::ResetCounts();
    WritePack(TestPack());
    // The directory is made from the same recipe as the pack, so that a domain found in it is also
    // in the file.
    RegisterDirectory({TestPack()});
  }
  // Hands the text over as boot.ini. The vector gives a writable buffer, and the size is passed
  // because no terminator is added. Call it before the coordinator's FirstUpdate, which is where
  // the tests expect FirstDomain to take effect.
  void BootINI(const std::string& text) {
    std::vector<char> bytes(text.begin(), text.end());
    Configs::GetConfigManager()->AddINIFile("boot.ini", bytes.data(), static_cast<int>(bytes.size()));
  }
  static World::EntityManager* Mgr() { return World::GetEntityManager(); }
  static Domain* Find(const char* name) { return Domains::GetDomainMgr()->FindDomain(name); }

  // Updates until the parcel activity of "boot" that reads its parcel waits
  // for that read, which the drive holds; null when it never does. The drive
  // is held from the update in which the domain's table came in: the reads
  // before it are the pack's tables', and the parcel's read is sent in a
  // later update (by the domain module, which runs first), so it is the
  // first request the held drive keeps.
  Domains::ActLoadParcel* UpdateUntilTheParcelReadWaits(TestSupport::DriveHold& hold) {
    // Written by the condition below on each update, so after a success it is the activity seen in
    // the last update.
    Domains::ActLoadParcel* parcel = nullptr;
    const bool waits = UpdateUntil([&] {
      // The hold is taken once. Holding earlier would stop the table reads, and the domain would
      // not get as far as its parcel.
      if (!hold.Held() && Loader::GetTableManager()->FindByHash(Util::StringHash("boot"), Loader::TableTrack::TYPE_DOMAIN))
        hold.Hold();
      Domain* d = Find("boot");
      // Only the front of the queue is looked at. The domain may not exist yet and its queue may
      // be empty; both give null, which the cast passes on as null.
      Domains::Activity* a = d && !d->domainPriv->activityQueue.Empty() ? d->domainPriv->activityQueue.Front() : nullptr;
      parcel = dynamic_cast<Domains::ActLoadParcel*>(a);
      // All four conditions are needed: the activity can be at the front without having sent its
      // read, and the single queued request shows that the held read is this parcel's and nothing
      // else's.
      return hold.Held() && parcel && parcel->stage == Domains::ActLoadParcel::DOM_DATA_LOAD_ALL_WAIT &&
             Platform::DVD::QueuedRequests() == 1;
    });
    // The pointer can be set although the wait failed, for instance when a parcel activity was at
    // the front but sent no read, so it is returned only on success.
    return waits ? parcel : nullptr;
  }
};

// A block owner for the test's own blocks.
Domains::MemCallbacks gTestBlocks;

// Follows the first domain from the INI line through load, activation and unload. The set's id
// comes from the coordinator, since the test does not create the set itself.
TEST_F(DomainTest, TheFirstDomainLoadsAndMakesItsEntitiesInSlices) {
  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &SlowCreate);
  BootINI("FirstDomain = \"Boot\"\n");
  TestSupport::ReportCapture reports;
  Overseer::coordinatorModule.FirstUpdate(0);
  const unsigned id = Overseer::GetCoordinator()->firstDomainSet;
  ASSERT_NE(id, Overseer::kNoLoadSet);
  std::vector<int> slices;
  ASSERT_TRUE(Pump([&] {
    // Compares the count around one update, so only updates that made entities enter the list;
    // those spent on reading do not add zeros.
    const int before = CountedEntity::created;
    Update();
    if (CountedEntity::created != before) slices.push_back(CountedEntity::created - before);
    return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_LOADED;
  }));
  // At 0.03 s an entity, three take 0.09 s and leave time for a fourth, which ends at 0.12 s and
  // closes the slice. Ten entities therefore come as 4, 4 and 2.
  EXPECT_EQ(slices, (std::vector<int>{4, 4, 2})) << "at most 0.1 s of console time per update";
  EXPECT_EQ(CountedEntity::alive, 10);
  Domain* boot = Find("boot");
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->GetAssetCount(), 10);
  EXPECT_EQ(boot->LoadError(), 0) << "the sections the pack does not hold are no failure";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(boot->domainPriv->GetEntityStatus(i), DomainPriv::ES_Active);
  // Asked in capitals on purpose: the name's case must not matter here.
  EXPECT_TRUE(Domains::IsDomainLoaded("BOOT"));
  EXPECT_EQ(Domains::LoadingDomain(), nullptr);
  EXPECT_TRUE(reports.Has("Coordinator: loading the first domain \"Boot\""));
  EXPECT_TRUE(reports.Has("first domain \"Boot\" loaded and activated: 10 assets"));

  // The set releases itself when unloaded.
  Overseer::LoadSetUnload(id);
  // INVALID rather than UNLOADED is the sign of a released set, because the id no longer names
  // one.
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_INVALID; }))
      << "the set releases itself once its unload is done";
  EXPECT_EQ(Find("boot"), nullptr);
  EXPECT_EQ(CountedEntity::alive, 0);
  EXPECT_EQ(Mgr()->HandleCount(), 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
  EXPECT_EQ(Loader::GetTableManager()->Count(), 0) << "the pack's tables are discarded with the domain";
}

// The master table's entry of "boot" keeps boot's hash but names "boox": the
// read of the domain's table would be queued under one name and waited for
// under the other. Each parcel's query fails instead, the load ends, the
// domain knows it failed and says why.
TEST_F(DomainTest, ADomainTableEntryNamedOtherThanItsHashFailsTheLoadInsteadOfWaiting) {
  // Keeps the image that was written, so it can be changed in memory and put back on the disc.
  Tools::PackImage image = WritePack(TestPack());
  const auto master = image.bytes.begin() + image.masterOffset;
  const std::string boot("boot");
  auto name = std::search(master, master + image.masterSize, boot.begin(), boot.end() + 1);
  ASSERT_NE(name, master + image.masterSize);
  // Turns "boot" into "boox". The length stays the same, so nothing behind the name moves and the
  // stored hash is the only thing that disagrees with it.
  name[3] = 'x';
  WriteDiscFile("packs/world.pak", image.bytes);

  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &CountedEntity::Create);
  TestSupport::ReportCapture reports;
  const unsigned id = LoadSet("Boot", true);
  // LOADED only says that the set's load has ended. Whether the domain got its parcels has to be
  // read from LoadError, as done below.
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_LOADED; }))
      << reports.text();
  EXPECT_TRUE(reports.Has("the table entry of domain \"boot\" is named \"boox\", whose hash is not the entry's"));
  EXPECT_TRUE(reports.Has("parcel 'PFST' (language 0, key 0) of \"boot\" not loaded: LOADERROR_NO_MASTER_ENTRY"))
      << "the first parcel asked for fails, and says so";
  EXPECT_EQ(Find("boot")->LoadError(), Loader::LoadErrorCB::LOADERROR_NO_MASTER_ENTRY);
  EXPECT_EQ(Find("boot")->GetAssetCount(), 0);
  EXPECT_EQ(CountedEntity::created, 0);
  // Queries that failed must have left both queues; one still listed would be waiting for a table
  // that does not come.
  EXPECT_TRUE(Loader::mstQueryModule.queryList.Empty());
  EXPECT_TRUE(Loader::mstQueryModule.loadQueue.Empty());

  Overseer::LoadSetUnload(id);
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_INVALID; }));
  EXPECT_EQ(Find("boot"), nullptr);
  EXPECT_EQ(Loader::lsPoolModule.InUse(), 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
}

// A first domain that cannot load ends the program with a report naming the
// domain and why: its pack file missing or cut short, or the domain not in
// the directory. Each section of the domain asks for the pack again; the
// loader says what is wrong once.
TEST_F(DomainTest, AFirstDomainThatDoesNotLoadStopsTheProgramSayingWhy) {
  // One way of failing per row, with the loader's own line kept apart from the program's stop
  // text, since both are checked separately.
  struct Case {
    const char* name;
    const char* first;
    const char* pack;  // what the pack file becomes: "missing", or its first bytes kept
    const char* loader;  // the loader's line
    const char* stop;
  } cases[] = {
      {"pack missing", "Boot", "missing", "Loader: \"packs/world.pak\": cannot open the pack file (LOADERROR_FILE_NOT_FOUND)",
       "the first domain \"Boot\" did not load: its pack file \"packs/world.pak\" (LOADERROR_FILE_NOT_FOUND)"},
      {"pack cut short", "Boot", "short", "pack file shorter than its header sector (LOADERROR_READING_HEADER)",
       "the first domain \"Boot\" did not load: its pack file \"packs/world.pak\" (LOADERROR_READING_HEADER)"},
      {"domain not listed", "Nowhere", "", "Loader: the domain directory lists no domain \"nowhere\"",
       "the first domain \"Nowhere\" did not load: the domain directory lists no such domain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePack(TestPack());
    // The pack is written whole for each case and spoiled afterwards, so that no damage from the
    // case before remains.
    if (std::string(c.pack) == "missing") std::remove(DiscPath("packs/world.pak").c_str());
    if (std::string(c.pack) == "short") std::ofstream(DiscPath("packs/world.pak"), std::ios::binary) << "short";
    // Drops the INI of the case before; otherwise two FirstDomain lines would be in the
    // configuration.
    Configs::GetConfigManager()->Free();
    BootINI(std::string("FirstDomain = \"") + c.first + "\"\n");
    TestSupport::ReportCapture reports;
    Overseer::coordinatorModule.FirstUpdate(0);
    // The condition is never true, so only the stop can end the wait as expected. The load fails
    // during updates, not inside FirstUpdate.
    EXPECT_SYSTEM_STOP(UpdateUntil([] { return false; }), c.stop);
    std::string text = reports.text();
    size_t count = 0;
    // Counts the occurrences of the loader's line by searching on from one character behind the
    // last find. Exactly one is wanted, although several sections ask for the same pack.
    for (size_t at = text.find(c.loader); at != std::string::npos; at = text.find(c.loader, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_EQ(text.find("loaded and activated"), std::string::npos) << text;
    // The fixture is set up once for all three cases, so the failed domain and the coordinator's
    // first-domain state must be cleared by hand. Left as they are, the next case would start with
    // a set and a report flag that belong to this one.
    Domains::UnloadDomainAll(c.first, nullptr);
    ASSERT_TRUE(UpdateUntil([&] { return Find(c.first) == nullptr; }));
    Overseer::GetCoordinator()->firstDomainSet = Overseer::kNoLoadSet;
    Overseer::GetCoordinator()->firstDomainReported = false;
  }
}

TEST_F(DomainTest, WithoutFirstDomainNothingLoads) {
  // An INI file is present, only without the FirstDomain key, so the test covers a missing key and
  // not a missing file.
  BootINI("[Options]\nLockFramerate = 30\n");
  Overseer::coordinatorModule.FirstUpdate(0);
  for (int i = 0; i < 10; ++i) Update();
  EXPECT_EQ(Overseer::GetCoordinator()->firstDomainSet, Overseer::kNoLoadSet);
  EXPECT_TRUE(Domains::GetDomainMgr()->domainList.Empty());
}

// Uid 5000 is in both packs' parcels. Left loads first and its copy is the one in use; Right only
// refers to it until Left goes, and then has to take over ownership without the entity being lost.
TEST_F(DomainTest, ABlobSharedByTwoDomainsSurvivesTheUnloadOfOne) {
  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &CountedEntity::Create);
  const unsigned left = LoadSet("Left");
  ASSERT_TRUE(SetLoaded(left));
  const unsigned right = LoadSet("Right");
  ASSERT_TRUE(SetLoaded(right));
  World::EntityHandleBase* shared = Mgr()->FindHandle(5000);
  ASSERT_NE(shared, nullptr);
  Domain* l = Find("left");
  Domain* r = Find("right");
  // The two masks answer different questions: memOwnerRefMask names the domain whose memory the
  // blob lies in, domRefMaskList every domain that refers to it. So the first has Left's bit alone
  // and the second has both.
  EXPECT_EQ(shared->memOwnerRefMask, l->RefMask());
  EXPECT_EQ(shared->domRefMaskList, l->RefMask() | r->RefMask());
  EXPECT_EQ(r->domainPriv->FindEntity(5000), -1) << "Right has it as skipped";
  EXPECT_EQ(shared->rc.count, 2) << "each domain holds one activation";

  Overseer::LoadSetUnload(left);
  ASSERT_TRUE(UpdateUntil([&] { return Find("left") == nullptr; }));
  // Uid 100 was Left's alone, so its handle goes with the domain, while the shared one stays.
  EXPECT_EQ(Mgr()->FindHandle(100), nullptr);
  // The same handle address is required, not just a handle with the same uid, so that pointers
  // taken before the unload still hold.
  ASSERT_EQ(Mgr()->FindHandle(5000), shared);
  EXPECT_EQ(shared->memOwnerRefMask, r->RefMask());
  // The lookup gave -1 while Left owned the blob. A valid index now shows that Right has moved it
  // from its skipped blobs to its entities.
  const int i = r->domainPriv->FindEntity(5000);
  ASSERT_GE(i, 0);
  EXPECT_EQ(r->domainPriv->GetEntityStatus(i), DomainPriv::ES_Active) << "Right lists it as active now";
  EXPECT_NE(shared->GetEntity(), nullptr);

  Overseer::LoadSetUnload(right);
  ASSERT_TRUE(UpdateUntil([&] { return Find("right") == nullptr; }));
  EXPECT_EQ(Mgr()->HandleCount(), 0);
  EXPECT_EQ(CountedEntity::alive, 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
}

// Tells two kinds of set apart: one that stays with its caller after an unload and can load again
// under the same id, and one that releases itself, after which its id must be refused even when
// its place in the pool is in use again.
TEST_F(DomainTest, StaleLoadSetIdsAreRefusedWhileAnUnreleasedSetLoadsAgain) {
  const unsigned keep = LoadSet("Left");
  ASSERT_TRUE(SetLoaded(keep));
  Overseer::LoadSetUnload(keep);
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(keep) == Overseer::LOADSETSTATUS_UNLOADED; }));
  // The set's status and the domain's removal are waited for separately, since the second load
  // should start with the domain gone.
  ASSERT_TRUE(UpdateUntil([&] { return Find("left") == nullptr; }));
  // No domain is added again: the set kept its slot for Left through the unload.
  Overseer::LoadSetLoad(keep);
  EXPECT_TRUE(SetLoaded(keep)) << "an unloaded set that did not release itself loads again";
  EXPECT_NE(Find("left"), nullptr);

  const unsigned gone = LoadSet("Right", true);
  ASSERT_TRUE(SetLoaded(gone));
  Overseer::LoadSetUnload(gone);
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(gone) == Overseer::LOADSETSTATUS_INVALID; }));
  const unsigned taken = Overseer::LoadSetCreate(false);
  // The upper 16 bits of an id are the place in the pool and the rest tells one use of that place
  // from the next. That is how an old id is recognised although the place is taken.
  EXPECT_EQ(taken >> 16, gone >> 16) << "the same place in the pool";
  EXPECT_NE(taken, gone) << "its reuse counter moved on";
  EXPECT_EQ(Overseer::LoadSetGetStatus(gone), Overseer::LOADSETSTATUS_INVALID);
  Overseer::LoadSetAddDomain(gone, "Right", 0);
  Overseer::LoadSetLoad(gone);
  // Nothing is expected to happen, so there is no condition to wait for; twenty updates give a
  // wrongly accepted load time to show.
  for (int i = 0; i < 20; ++i) Update();
  EXPECT_EQ(Find("right"), nullptr) << "the stale id loads nothing";
  EXPECT_EQ(Overseer::LoadSetGetStatus(taken), Overseer::LOADSETSTATUS_UNLOADED);
  // 0x400000 >> 16 is 64, one past the last of the pool's 64 places, so the index itself is out of
  // range here and not just the counter.
  EXPECT_EQ(Overseer::LoadSetGetStatus(0x400000), Overseer::LOADSETSTATUS_INVALID);
}

// The domain is unloaded while the drive still owes it a read. The stream must outlive the
// domain's request, and the memory being read into must not be handed out before the read is over.
TEST_F(DomainTest, ADroppedLoadGivesBackItsStreamAndBlocks) {
  Domain* d = Domains::LoadDomainAll("Boot", nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Domains::LoadingDomain(), d);
  // Unloaded while the parcel's read is under way.
  TestSupport::DriveHold hold;
  Domains::ActLoadParcel* parcel = UpdateUntilTheParcelReadWaits(hold);
  ASSERT_NE(parcel, nullptr);
  EXPECT_GT(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
  Domains::UnloadDomainAll("boot", nullptr);
  EXPECT_EQ(Domains::LoadingDomain(), nullptr) << "another domain may load";

  // What the volume hands out meanwhile is not where the read still writes:
  // the largest free run, filled, keeps its bytes once the read has ended.
  Domains::MemHandle* other =
      Domains::DynaMem::Acquire(Volume(Domains::MEMVOL_IDX_MAIN).LargestFreeRun(), -1, &gTestBlocks, Domains::MEMVOL_IDX_MAIN);
  ASSERT_NE(other, nullptr);
  // Fills the whole block with one known byte, so a late write by the old read would show at any
  // position.
  std::memset(other->Data(), 0x5A, static_cast<std::size_t>(other->Size()));
  // With the drive held the read cannot end, so the stream has to be still in use after these
  // updates.
  for (int i = 0; i < 3; ++i) Update();
  EXPECT_EQ(Loader::lsPoolModule.InUse(), 1) << "the stream goes back only once its read has ended";
  hold.Release();
  // Both are waited for, because the domain and its stream need not be given up in the same
  // update.
  ASSERT_TRUE(UpdateUntil([&] { return Find("boot") == nullptr && Loader::lsPoolModule.InUse() == 0; }));
  const u8* bytes = static_cast<const u8*>(other->Data());
  EXPECT_TRUE(std::all_of(bytes, bytes + other->Size(), [](u8 b) { return b == 0x5A; }))
      << "the dropped parcel's read wrote into a block handed out after the unload";
  // The test's own block lies in the same volume and must go before the count of remaining blocks
  // can be expected to be 0.
  Domains::DynaMem::Release(other);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
  EXPECT_EQ(Mgr()->HandleCount(), 0);
  // A null here would mean that the dropped load still blocks the loading of other domains.
  EXPECT_NE(Domains::LoadDomainAll("Left", nullptr, 0), nullptr);
}

TEST_F(DomainTest, AFailedReadLeavesNoHalfMadeEntities) {
  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &CountedEntity::Create);
  TestSupport::ReportCapture reports;
  const unsigned id = LoadSet("Boot");
  // The parcel's read waits at the drive, which then fails it.
  TestSupport::DriveHold hold;
  Domains::ActLoadParcel* parcel = UpdateUntilTheParcelReadWaits(hold);
  ASSERT_NE(parcel, nullptr);
  // The pack has no 'PFST' section for Boot, so that parcel needs no read of its own and the one
  // waiting at the drive is the plain 'P' parcel.
  EXPECT_EQ(parcel->config.type, Domains::SECTTAG_PARCEL);
  // The result is set while the read is still held; after the release it could already have
  // finished well.
  Platform::DVD::InjectReadResult(-1);
  hold.Release();
  // The set counts as loaded although the read failed, since the load is over. The failure shows
  // in the report and in LoadError, and nothing of the parcel may remain.
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_LOADED; }));
  EXPECT_TRUE(reports.Has("parcel 'P   ' (language 0, key 0) of \"boot\" not loaded: reading it failed")) << reports.text();
  EXPECT_EQ(Find("boot")->GetAssetCount(), 0);
  EXPECT_EQ(Find("boot")->LoadError(), Loader::LoadErrorCB::LOADERROR_READING_FILE) << "the domain knows it failed";
  EXPECT_EQ(Mgr()->HandleCount(), 0);
  EXPECT_EQ(CountedEntity::created, 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
}

TEST_F(DomainTest, LanguageIdsChooseTheVariantsLoaded) {
  struct Case {
    u16 lang;
    int activities;  // four parcels per variant and the checkpoint
  };
  // A language stands for itself, its base in the low byte, and 0. So 0x0405 asks for 0x0405, 5
  // and 0, which is 3 * 4 + 1 = 13 activities; 5 asks for two variants, giving 9. With 0 or 0x0400
  // the base is 0 and one variant remains, giving 5.
  for (Case c : {Case{0x0405, 13}, Case{5, 9}, Case{0, 5}, Case{0x0400, 5}}) {
    Domain* d = Domains::LoadDomainAll("Lingo", nullptr, c.lang);
    ASSERT_NE(d, nullptr);
    // Checked before any update, as updates take finished activities out of the queue.
    EXPECT_EQ(d->domainPriv->activityQueue.Size(), c.activities) << c.lang;
    ASSERT_TRUE(UpdateUntil([&] { return d->domStatus == Domain::READY; }));
    EXPECT_EQ(d->LoadError(), 0) << "variants the pack does not hold are no failure";
    if (c.lang == 0x405) {
      // Blob 300 exists for languages 0 and 5 only, so 5 is the closest to 0x405. Blob 301 has a
      // variant for 0x405 itself and must end up with that one.
      EXPECT_EQ(Mgr()->FindHandle(300)->langID, 5) << "the base language replaced variant 0";
      EXPECT_TRUE(Mgr()->FindHandle(300)->IsCustomAlloc());
      EXPECT_EQ(Mgr()->FindHandle(301)->langID, 0x405);
    }
    Domains::UnloadDomainAll("lingo", nullptr);
    ASSERT_TRUE(UpdateUntil([&] { return Find("lingo") == nullptr; }));
  }
  EXPECT_EQ(Mgr()->HandleCount(), 0);
}

// Counts the updates and notes the one in which each report came.
struct UpdateProgress : Domains::ProgressCB {
  // The number is that of the update under way, because the test counts up before it calls Update.
  void DomainLoaded(u64, Domain*) override { loadedAt.push_back(update); }
  void DomainReady(u64, Domain*) override { readyAt.push_back(update); }
  void DomainUnloaded(u64, Domain*) override {}
  // Moved on by the test, not by the callbacks; a report made outside an update would carry the
  // number of the last one.
  int update = 0;
  // Lists instead of single numbers, so a report that came twice would make the comparison fail.
  std::vector<int> loadedAt, readyAt;
};

TEST_F(DomainTest, ACheckpointRunsInTheUpdateInWhichTheActivityBeforeItFinishes) {
  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &SlowCreate);
  UpdateProgress progress;
  // Twelve parcel activities (three variants), the last ones finding no
  // section, then the load checkpoint; later the registration (three
  // updates of entity making, one to finish) and its checkpoint.
  Domain* d = Domains::LoadDomainAll("Lingo", &progress, 0x405);
  ASSERT_NE(d, nullptr);
  // A reference into the domain, used to watch the queue from outside. It must not be used once
  // the domain is unloaded.
  auto& queue = d->domainPriv->activityQueue;
  ASSERT_EQ(queue.Size(), 13);
  auto step = [&] {
    ++progress.update;
    Update();
    // The checkpoint never waits alone for the next update.
    EXPECT_NE(queue.Size(), 1) << "update " << progress.update;
  };
  // Pump and not UpdateUntil, since step already runs the update and counts it; a second one in
  // between would spoil the numbers.
  ASSERT_TRUE(Pump([&] {
    step();
    return queue.Size() == 0;
  }));
  // The queue emptied in this update, so a single report with this number shows that the
  // checkpoint ran in the same update as the parcel before it.
  EXPECT_EQ(progress.loadedAt, std::vector<int>{progress.update}) << "in the update the last parcel finished";
  EXPECT_EQ(d->domStatus, Domain::READY);

  Domains::ActivateDomain("lingo", &progress);
  // The registration and the checkpoint behind it are queued at once by the call, before any
  // update.
  ASSERT_EQ(queue.Size(), 2);
  const int activatedAt = progress.update;
  ASSERT_TRUE(Pump([&] {
    step();
    return queue.Size() == 0;
  }));
  // Two entities: made in the first update, the right given up in the second,
  // which also reports the domain ready.
  EXPECT_EQ(progress.readyAt, std::vector<int>{activatedAt + 2});
  Domains::UnloadDomainAll("lingo", nullptr);
  ASSERT_TRUE(UpdateUntil([&] { return Find("lingo") == nullptr; }));
}

// Kept outside the test because the create function is a plain function pointer and has nothing
// else to write to. It has to be cleared before use.
std::vector<u64> gMadeOrder;
World::Entity* RecordingSlowCreate(World::EntityHandleBase* h, void* blob) {
  // Noted before the entity is made, so the list gives the order in which the makings began.
  gMadeOrder.push_back(h->blobUID);
  return SlowCreate(h, blob);
}

TEST_F(DomainTest, DomainsActivatedTogetherMakeTheirEntitiesOneAfterTheOther) {
  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &RecordingSlowCreate);
  gMadeOrder.clear();
  for (const char* name : {"Boot", "Left"}) {
    Domain* d = Domains::LoadDomainAll(name, nullptr, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(UpdateUntil([&] { return d->domStatus == Domain::READY; }));
  }
  // Left is activated first although Boot was loaded first. The order of the entities then tells
  // whether the manager's list or the order of the calls decides.
  Domains::ActivateDomain("left", nullptr);
  Domains::ActivateDomain("boot", nullptr);
  ASSERT_TRUE(UpdateUntil([&] { return Find("left")->domStatus == Domain::READY && Find("boot")->domStatus == Domain::READY; }));
  EXPECT_EQ(gMadeOrder, (std::vector<u64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 5000}))
      << "the first domain in the manager's list takes the right; never interleaved";
  EXPECT_EQ(Domains::RegistrationRightHolder(), nullptr);

  Domains::ActivateDomain("left", nullptr);
  ASSERT_TRUE(UpdateUntil([&] { return Find("left")->domStatus == Domain::READY; }));
  // Boot does not hold uid 100, so the count comes from Left alone, which by now was activated
  // twice.
  EXPECT_EQ(Mgr()->FindHandle(100)->rc.count, 1) << "a domain holds one activation however often it is activated";
}

// ---------------------------------------------------------------------------
// The domain manager

TEST_F(DomainTest, TheManagerNamesDomainsInLowerCaseAndLoadsOneAtATime) {
  Domain* a = Domains::LoadDomainAll("LEFT", nullptr, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->Name(), "left");
  EXPECT_EQ(a->RefMask(), 0x4u);
  EXPECT_EQ(Domains::LoadDomainAll("Right", nullptr, 0), nullptr) << "another domain is loading";
  Domain* b = Find("right");
  ASSERT_NE(b, nullptr) << "the refused request made the domain";
  // Bits are given out upwards, 0x4 to the first domain and 0x8 to the second, even though the
  // second one's load was refused.
  EXPECT_EQ(b->RefMask(), 0x8u);
  EXPECT_FALSE(Domains::IsDomainLoaded("right"));
  ASSERT_TRUE(UpdateUntil([&] { return a->domStatus == Domain::READY; }));

  EXPECT_EQ(Domains::LoadDomainAll("left", nullptr, 0), a) << "loaded already: the request only counts";
  EXPECT_EQ(Domains::LoadingDomain(), nullptr);
  // Left was asked for twice, so the first unload takes the count from 2 to 1 and leaves the
  // domain ready. Only the second one starts the unloading.
  Domains::UnloadDomainAll("Left", nullptr);
  EXPECT_EQ(a->domStatus, Domain::READY) << "one unload only counts down";
  Domains::UnloadDomainAll("Left", nullptr);
  EXPECT_EQ(a->domStatus, Domain::UNLOADING);
  EXPECT_TRUE(Domains::IsDomainUnloading());
  EXPECT_EQ(Domains::LoadDomainAll("left", nullptr, 0), nullptr) << "refused while unloading";
  // An unloading domain does not stop another from loading. Left still has 0x4 at this point and
  // Right 0x8, so Empty gets 0x10.
  Domain* c = Domains::LoadDomainAll("Empty", nullptr, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(UpdateUntil([&] { return Find("left") == nullptr; })) << "removed in the update that ends it";
  EXPECT_EQ(Domains::GetDomainWithRefMask(0x4), nullptr);
  EXPECT_EQ(Domains::GetDomainWithRefMask(0x10), c);
  Domain* d = Domains::GetDomainMgr()->CreateDomain("fourth");
  // Left's bit is free again after its removal and is given out before any higher one.
  EXPECT_EQ(d->RefMask(), 0x4u) << "the lowest free bit, with 0x8 and 0x10 taken";
}

// ---------------------------------------------------------------------------
// The coordinator

TEST_F(DomainTest, LoadsRunOneAfterAnotherAndUnloadsStartBeforeNewLoads) {
  const unsigned first = LoadSet("Left");
  const unsigned second = LoadSet("Right");
  Update();
  EXPECT_EQ(Overseer::LoadSetGetStatus(first), Overseer::LOADSETSTATUS_LOADING);
  // The status of a waiting set does not tell that it was queued; it stays UNLOADED until its own
  // load starts.
  EXPECT_EQ(Overseer::LoadSetGetStatus(second), Overseer::LOADSETSTATUS_UNLOADED) << "waits: one load at a time";
  // Only created here. It is not loaded until the end of the test, when it must finish without any
  // domain to wait for.
  const unsigned empty = Overseer::LoadSetCreate(false);
  ASSERT_TRUE(SetLoaded(first));
  EXPECT_NE(Overseer::LoadSetGetStatus(second), Overseer::LOADSETSTATUS_LOADED);
  ASSERT_TRUE(SetLoaded(second));
  Update();  // the finished load leaves the process queue

  // An unload asked while a load waits starts first.
  const unsigned third = LoadSet("Empty");
  // Asked for after the load of the third set but started before it. When the third is loaded, the
  // unload must be over, which is checked below.
  Overseer::LoadSetUnload(first);
  EXPECT_EQ(Overseer::LoadSetGetStatus(first), Overseer::LOADSETSTATUS_UNLOADING);
  EXPECT_EQ(Overseer::LoadSetGetStatus(third), Overseer::LOADSETSTATUS_UNLOADED) << "not started yet";
  ASSERT_TRUE(SetLoaded(third));
  EXPECT_EQ(Overseer::LoadSetGetStatus(first), Overseer::LOADSETSTATUS_UNLOADED);

  Overseer::LoadSetLoad(empty);
  ASSERT_TRUE(UpdateUntil([&] { return Overseer::LoadSetGetStatus(empty) == Overseer::LOADSETSTATUS_LOADED; }))
      << "a set without domains goes straight to loaded";
}

// The wait queue takes 8 loads; the ninth request is refused and says so, the
// set stays its caller's: loaded later, or given back.
TEST_F(DomainTest, ALoadBeyondTheWaitingEightIsRefusedAndTheCallerToldSo) {
  Overseer::Coordinator* c = Overseer::GetCoordinator();
  // The first set carries a domain, the others stay empty, so the queue can be filled to its limit
  // without needing eight domains.
  std::vector<unsigned> accepted{Overseer::LoadSetCreate(false)};
  Overseer::LoadSetAddDomain(accepted[0], "Left", 0);
  while (accepted.size() < static_cast<std::size_t>(Overseer::Coordinator::kLoadWaiting)) accepted.push_back(Overseer::LoadSetCreate(false));
  // No update runs between these calls, so nothing leaves the queue and all eight places are taken
  // at the ninth request.
  for (unsigned id : accepted) ASSERT_TRUE(Overseer::LoadSetLoad(id)) << std::hex << id;
  EXPECT_FALSE(Overseer::LoadSetLoad(Overseer::kNoLoadSet)) << "an invalid id is not queued";

  TestSupport::ReportCapture reports;
  const unsigned later = Overseer::LoadSetCreate(false);
  Overseer::LoadSetAddDomain(later, "Right", 0);
  EXPECT_FALSE(Overseer::LoadSetLoad(later));
  EXPECT_TRUE(reports.Has("refused: 8 loads are waiting")) << reports.text();
  EXPECT_EQ(Overseer::LoadSetGetStatus(later), Overseer::LOADSETSTATUS_UNLOADED) << "untouched, still the caller's";

  // The first domain asked for now is refused as well: its set, which
  // releases itself, is free again, and the program stops saying why.
  const int before = LoadSetsInUse();
  BootINI("FirstDomain = \"Boot\"\n");
  EXPECT_SYSTEM_STOP(Overseer::coordinatorModule.FirstUpdate(0),
                     "the first domain \"Boot\" is not loaded: the coordinator refused its load; the game cannot start");
  EXPECT_EQ(c->firstDomainSet, Overseer::kNoLoadSet);
  // Giving the set back takes updates, so the count is waited for instead of compared at once.
  ASSERT_TRUE(UpdateUntil([&] { return LoadSetsInUse() == before; })) << "the refused first domain's set is given back";

  // The accepted loads still load; the refused set loads when asked again.
  for (unsigned id : accepted) ASSERT_TRUE(SetLoaded(id)) << std::hex << id;
  EXPECT_NE(Find("left"), nullptr);
  EXPECT_EQ(Find("boot"), nullptr);
  // The refused set must not have slipped into the queue: it is still unloaded after all the
  // accepted ones are done, and only a new request loads it.
  EXPECT_EQ(Overseer::LoadSetGetStatus(later), Overseer::LOADSETSTATUS_UNLOADED);
  ASSERT_TRUE(Overseer::LoadSetLoad(later));
  EXPECT_TRUE(SetLoaded(later));
  EXPECT_NE(Find("right"), nullptr);
}

TEST_F(DomainTest, SlotsAndThePoolHaveTheirBounds) {
  const unsigned id = Overseer::LoadSetCreate(false);
  // Adding Left twice uses one slot. Were it two, Right would find none, because the set has two
  // slots and Empty is refused as the third name.
  Overseer::LoadSetAddDomain(id, "Left", 0);
  Overseer::LoadSetAddDomain(id, "Left", 0);
  Overseer::LoadSetAddDomain(id, "Right", 0);
  TestSupport::ReportCapture reports;
  Overseer::LoadSetAddDomain(id, "Empty", 0);
  EXPECT_TRUE(reports.Has("no slot left"));
  Overseer::LoadSet* s = Overseer::GetCoordinator()->SetOf(id);
  EXPECT_STREQ(s->domainLoads[0].path, "Left") << "one slot for one name";
  EXPECT_STREQ(s->domainLoads[1].path, "Right");
  // The uid joins the slot that already has the name Left, and the language is stored for the
  // whole set, not for the slot.
  Overseer::LoadSetAddUID(id, 77, "Left", 3);
  EXPECT_EQ(s->domainLoads[0].uidsCount, 1);
  EXPECT_EQ(s->langID, 3);
  // Starts at 1 because the set created above already takes one of the 64 places.
  for (int i = 1; i < 64; ++i) EXPECT_NE(Overseer::LoadSetCreate(false), Overseer::kNoLoadSet) << i;
  EXPECT_EQ(Overseer::LoadSetCreate(false), Overseer::kNoLoadSet) << "the 65th";
}

TEST(AssetModules, AreRegisteredWithTheirRelations) {
  using ET = System::Module::EventType;
  const u32 SU = System::Module::EventBit(ET::Startup), SD = System::Module::EventBit(ET::Shutdown),
            FU = System::Module::EventBit(ET::FirstUpdate), UP = System::Module::EventBit(ET::Update);
  EXPECT_EQ(System::ModuleRegistrator::Find("DomainModule")->events.stage[0], SU | SD | UP);
  EXPECT_EQ(System::ModuleRegistrator::Find("CoordinatorModule")->events.stage[0], SU | SD | FU | UP);
  const int A = System::PRIORITY_AFTER, B = System::PRIORITY_BEFORE;
  const TestSupport::RelationWant relations[] = {
      {"DomainModule", A, "BootStrapModule", SU},
      {"DomainModule", B, "BootStrapModule", SD},
      {"CoordinatorModule", A, "DomainModule", SU},
      {"CoordinatorModule", B, "DomainModule", SD},
  };
  TestSupport::ExpectModuleRelations(relations);
}

}  // namespace
