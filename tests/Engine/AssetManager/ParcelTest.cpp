// Parcels read through a load stream and cut into blobs: tables of contents
// in order, language variants, fast-memory copies, the 2 MB reserve, and
// malformed or unreadable parcels refused without a handle.
#include "Engine/AssetManager/Parcel.h"

#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/SectionQuery.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using Domains::ActLoadParcel;
using Domains::DomainPriv;
using Tools::BlobRecipe;
using Tools::SectionRecipe;
using Tools::SectionTag;

const char kParcelPack[] = "packs/parcels.pak";

// The payload takes the string's terminating zero with it, so Text can read a blob back as a C
// string and "one" makes a blob of 4 bytes, the size the first test expects.
BlobRecipe Blob(u64 uid, const std::string& text, u16 flags = 1) {
  return BlobRecipe{uid, Tools::TypeHash("RawBlob"), std::vector<u8>(text.begin(), text.end() + 1), flags, 0, 32};
}

// Uids repeat across the sections and the tests depend on it: 1 is in alpha's main and language 5
// parcels, 2 in alpha's main parcel and in beta's, 10 in both fast parcels. Without the repeats
// the replace and skip paths would not be reached.
Tools::PackRecipe ParcelPack() {
  Tools::ParcelRecipe p;
  p.AddTable() = {Blob(1, "one"), Blob(2, "two", 0)};
  // Puts a slice between the first data slice and the second table, so the parcel has five slices:
  // table, data, dropped, table, data. The malformed cases address them by these numbers, 0 to 4.
  p.AddDropped(2, std::vector<u8>(40, 0xEE));
  p.AddTable() = {Blob(3, "three")};
  Tools::ParcelRecipe fast;
  fast.AddTable() = {Blob(10, "fast blob")};
  Tools::ParcelRecipe french;
  french.AddTable() = {Blob(1, "un")};
  Tools::ParcelRecipe other;
  other.AddTable() = {Blob(2, "two again")};
  Tools::DomainRecipe alpha{"Alpha", 1, 0, {}};
  alpha.sections = {SectionRecipe::Parcel(SectionTag("P"), p), SectionRecipe::Parcel(SectionTag("PFST"), fast),
                    SectionRecipe::Parcel(SectionTag("P"), french, 5), SectionRecipe::Bytes(SectionTag("P"), {})};
  alpha.sections.back().userKey = 9;  // an empty section
  Tools::DomainRecipe beta{"Beta", 2, 0, {}};
  beta.sections = {SectionRecipe::Parcel(SectionTag("PFST"), fast), SectionRecipe::Parcel(SectionTag("P"), other)};
  return Tools::PackRecipe{kParcelPack, 2048, {alpha, beta}};
}

ActLoadParcel::Config Config(Domains::enSectionTypeTag type, u16 lang = 0, s32 key = 0) {
  ActLoadParcel::Config c;
  c.type = type;
  c.langID = lang;
  c.userKey = key;
  return c;
}

class ParcelTest : public AssetTest::LoaderFixture {
 protected:
  void SetUp() override {
    LoaderFixture::SetUp();
    Util::RTTID_TableInit();
    Loader::mstQueryModule.Startup(0);
    Loader::lsPoolModule.Startup(0);
    World::entityMgrModule.Startup(0);
    image = WritePack(ParcelPack());
    RegisterDirectory({ParcelPack()});
    Name(alpha, "alpha", 0x4);
    Name(beta, "beta", 0x8);
  }
  void TearDown() override {
    World::entityMgrModule.Shutdown(0);
    Loader::lsPoolModule.Shutdown(0);
    Loader::mstQueryModule.Shutdown(0);
    LoaderFixture::TearDown();
  }
  // Sets the name the section is looked up under and the bit the domain adds to the handles it
  // refers to. The recipe says "Alpha" where the domain says "alpha", and the lookup is expected
  // to succeed.
  static void Name(DomainPriv& d, const char* name, u32 mask) {
    std::snprintf(d.domainName, sizeof d.domainName, "%s", name);
    d.refMask = mask;
  }
  // Runs one parcel activity to its end as a domain's queue would; before
  // each step `poke` may change the world.
  void Load(DomainPriv& d, const ActLoadParcel::Config& c, const std::function<void(ActLoadParcel&)>& poke = {}) {
    ActLoadParcel a(c);
    a.Prepare(&d);
    ASSERT_TRUE(Pump([&] {
      // Both modules are updated before the activity steps, so that Execute sees the answers and
      // finished reads of this pass, and `poke` sees the state that Execute is about to act on.
      Loader::mstQueryModule.Update(0);
      Loader::lsPoolModule.Update(0);
      if (poke) poke(a);
      a.Execute(&d);
      return a.IsDone();
    }));
    a.Finish(&d);
    // The stream may need more updates after Finish to close its file. Waiting here lets the next
    // Load start with an empty pool and block counts be taken when nothing is under way.
    ASSERT_TRUE(Pump([&] {
      Loader::lsPoolModule.Update(0);
      return Loader::lsPoolModule.InUse() == 0;
    })) << "the stream goes back";
  }
  World::EntityManager* Mgr() { return World::GetEntityManager(); }
  const char* Text(u64 uid) { return static_cast<const char*>(Mgr()->FindHandle(uid)->BlobData()); }

  Tools::PackImage image;
  DomainPriv alpha, beta;
};

TEST_F(ParcelTest, TwoTablesOfContentsBecomeHandlesInOrder) {
  Load(alpha, Config(Domains::SECTTAG_PARCEL));
  ASSERT_EQ(alpha.GetEntitiesCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(alpha.GetEntityUID(i), static_cast<u64>(i + 1)) << "the first table's blobs first";
    EXPECT_EQ(alpha.GetEntityStatus(i), DomainPriv::ES_Inactive);
  }
  EXPECT_STREQ(Text(1), "one");
  EXPECT_STREQ(Text(2), "two");
  EXPECT_STREQ(Text(3), "three") << "the dropped slice between the tables changes nothing";
  World::EntityHandleBase* h = Mgr()->FindHandle(1);
  EXPECT_EQ(h->typeID, static_cast<u32>(Util::RTTID_RawBlob));
  EXPECT_EQ(h->blobSize, 4);
  EXPECT_EQ(h->blobFlags, 1);
  EXPECT_EQ(Mgr()->FindHandle(2)->blobFlags, 0);
  EXPECT_EQ(h->domRefMaskList, 0x4u);
  EXPECT_EQ(h->GetMemHandle()->GetMark(), alpha.mark) << "blobs carry the parcel's load number";
  EXPECT_EQ(alpha.mark, Domains::ParcelLoadCounter());
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 3) << "only the blobs: parcel block, tables and reserve are gone";
  EXPECT_EQ(alpha.reserveData, nullptr);
  EXPECT_EQ(alpha.loadStream, nullptr);
}

// Two rules for a uid that is already loaded: within one domain the later variant takes over the
// handle; for another domain the loaded blob stays, the newcomer's node is marked skipped and only
// its reference bit is added, 0x4 | 0x8 = 0xC.
TEST_F(ParcelTest, ALaterLanguageVariantReplacesABlobAndAnotherDomainSkipsIt) {
  Load(alpha, Config(Domains::SECTTAG_PARCEL));
  Load(alpha, Config(Domains::SECTTAG_PARCEL, 5));
  EXPECT_STREQ(Text(1), "un");
  EXPECT_EQ(Mgr()->FindHandle(1)->langID, 5);
  EXPECT_EQ(alpha.GetEntitiesCount(), 3) << "one node per uid";
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 3) << "the replaced blob's block went";

  Load(beta, Config(Domains::SECTTAG_PARCEL));
  ASSERT_EQ(beta.GetEntitiesCount(), 1);
  EXPECT_EQ(beta.GetEntityStatus(0), DomainPriv::ES_Skipped);
  EXPECT_STREQ(Text(2), "two") << "the first domain's blob is kept";
  EXPECT_EQ(Mgr()->FindHandle(2)->domRefMaskList, 0xCu);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 3) << "the skipped copy is released";
}

TEST_F(ParcelTest, FastMemoryParcelsCopyTheirBlobsOutOfTheVolume) {
  Load(alpha, Config(Domains::SECTTAG_PARCEL_MEM_FAST));
  World::EntityHandleBase* h = Mgr()->FindHandle(10);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->IsCustomAlloc());
  EXPECT_EQ(h->GetMemHandle(), nullptr);
  EXPECT_STREQ(Text(10), "fast blob");
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);

  // Measured once alpha's copy of uid 10 exists, so the figure should change only if beta's load
  // of the same uid keeps memory.
  const int freeBefore = Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY);
  Load(beta, Config(Domains::SECTTAG_PARCEL_MEM_FAST));
  EXPECT_EQ(beta.GetEntityStatus(0), DomainPriv::ES_Skipped);
  EXPECT_EQ(Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY), freeBefore) << "a skipped blob leaves no copy";
}

TEST_F(ParcelTest, MissingAndEmptyParcelsEndAtOnce) {
  // Marks where the drive's log stands before the two loads, so the loop below looks at their
  // requests alone. Reads of the tables are allowed; only a read at the offset of section 3, the
  // empty one, fails the test.
  const int served = Platform::DVD::ServedCount();
  Load(alpha, Config(Domains::SECTTAG_PARCEL_TEXTURE));
  Load(alpha, Config(Domains::SECTTAG_PARCEL, 0, 9));
  EXPECT_EQ(alpha.GetEntitiesCount(), 0);
  for (int i = served; i < Platform::DVD::ServedCount(); ++i) {
    Platform::DVD::ServedRequest r{};
    ASSERT_TRUE(Platform::DVD::GetServed(i, &r));
    EXPECT_FALSE(r.command == static_cast<u32>(DVD_COMMAND_READ) && r.offset == image.domains[0].sectionOffsets[3])
        << "an empty section is never read";
  }
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
}

// The limit is 0x200000 bytes, 2097152: a section one 2048-byte sector shorter gets the reserve, a
// section of exactly that size does not. In both cases none is left at the end, so it has to be
// observed while the load is under way.
TEST_F(ParcelTest, SmallParcelsKeepATwoMegabyteReserveBesideThem) {
  struct Case {
    int sectionBytes;
    bool reserve;
  };
  for (Case c : {Case{0x200000 - 2048, true}, Case{0x200000, false}}) {
    SCOPED_TRACE(c.sectionBytes);
    Tools::ParcelRecipe big;
    // The blob fills what is left after a 32-byte table head and one 32-byte entry; in the first
    // case that is 2095104 - 64 = 2095040 bytes. The ASSERT on the section's length below checks
    // the sum.
    big.AddTable() = {BlobRecipe{77, Tools::TypeHash("RawBlob"), std::vector<u8>(static_cast<std::size_t>(c.sectionBytes - 64), 7), 1, 0, 32}};
    Tools::PackRecipe pack{"packs/big.pak", 2048, {Tools::DomainRecipe{"Big", 3, 0, {SectionRecipe::Parcel(SectionTag("P"), big)}}}};
    const Tools::PackImage im = WritePack(pack);
    ASSERT_EQ(im.bytes.size() - static_cast<std::size_t>(im.domains[0].sectionOffsets[0]), static_cast<std::size_t>(c.sectionBytes));
    Loader::mstQueryModule.Shutdown(0);
    Loader::mstQueryModule.Startup(0);
    RegisterDirectory({pack});
    DomainPriv d;
    Name(d, "big", 0x10);
    // The drive is held once the stream is connected, so that the parcel's
    // read waits and its stage can be seen; it is let go there.
    TestSupport::DriveHold hold;
    bool sawWait = false, sawReserve = false;
    Load(d, Config(Domains::SECTTAG_PARCEL), [&](ActLoadParcel& a) {
      // `poke` runs before Execute, so holding the drive here, with the stream connected but the
      // activity still in CONNECTING, catches the parcel's own read, which follows.
      if (!sawWait && a.stage == ActLoadParcel::CONNECTING && d.loadStream && d.loadStream->IsConnected() == 1) hold.Hold();
      if (a.stage == ActLoadParcel::DOM_DATA_LOAD_ALL_WAIT && hold.Held()) {
        sawWait = true;
        sawReserve = d.reserveData != nullptr;
        hold.Release();
      }
    });
    // Guards the next check: had the wait stage not been seen, sawReserve would still be false and
    // the second case would pass for nothing.
    ASSERT_TRUE(sawWait);
    EXPECT_EQ(sawReserve, c.reserve);
    EXPECT_FALSE(d.preserveBlock);
    EXPECT_EQ(Platform::LoadBE<u8>(Mgr()->FindHandle(77)->BlobData()), 7);
    EXPECT_EQ(d.reserveData, nullptr);
    // Both passes use uid 77 and the entity manager lives through them, so the blob has to go,
    // under the bit 0x10 it was loaded with, before the next pass loads its own.
    Domains::BlobGlob::RemoveBlobloid(Mgr()->FindHandle(77), 0x10);
  }
}

// ---------------------------------------------------------------------------
// Refusals: nothing of a malformed or unreadable parcel becomes a handle.

struct Damage {
  const char* what;
  // `psl` points at the first section's parcel-slice record and `section` at that section's first
  // byte, both inside the image passed in, so a change lands in the bytes written to the disc.
  std::function<void(Tools::PackImage&, u8* psl, u8* section)> apply;
  const char* why = "";  // a part of the report, when it matters
};

TEST_F(ParcelTest, MalformedParcelsAreRefusedWithoutAnyHandle) {
  // Slice records are 16 bytes each after a 16-byte head, so slice 3 is at psl + 64. Entries of
  // the table of contents are 32 bytes each after a 32-byte head, so entry 1 is at section + 64.
  auto slice = [](u8* psl, int k) { return reinterpret_cast<Domains::ParcelSlice*>(psl + 16 + 16 * k); };
  auto entry = [](u8* section, int i) { return reinterpret_cast<Domains::TOCEntry*>(section + 32 + 32 * i); };
  const Damage cases[] = {
      {"no parcel-slice record", [](Tools::PackImage&, u8* psl, u8*) { psl[2] = 'X'; }},
      {"slice count past the record", [](Tools::PackImage&, u8* psl, u8*) { Platform::StoreBE<s32>(psl + 8, 1000); }},
      {"negative slice size", [&](Tools::PackImage&, u8* psl, u8*) { slice(psl, 1)->sliceSize = -32; }},
      {"slice past the section", [&](Tools::PackImage&, u8* psl, u8*) { slice(psl, 3)->sliceSize = 0x10000; }},
      {"slice not where the last ended", [&](Tools::PackImage&, u8* psl, u8*) { slice(psl, 1)->sliceStart = 0; }},
      {"more data slices than tables", [&](Tools::PackImage&, u8* psl, u8*) { slice(psl, 0)->sliceType = 5; }},
      {"table of contents off a word boundary",
       [&](Tools::PackImage&, u8* psl, u8*) {
         // Moving the later starts along with the longer slice keeps each slice beginning where
         // the last one ended. The placement check then passes and the word-boundary check has to
         // refuse the parcel, which this case confirms by its message.
         slice(psl, 2)->sliceSize = slice(psl, 2)->sliceSize.Get() + 1;  // the dropped slice
         for (int k : {3, 4}) slice(psl, k)->sliceStart = slice(psl, k)->sliceStart.Get() + 1;
       },
       "table of contents off a word boundary, slice (3)"},
      {"table count past its slice", [](Tools::PackImage&, u8*, u8* section) { Platform::StoreBE<s32>(section, 500); }},
      {"element past its data slice", [&](Tools::PackImage&, u8*, u8* section) { entry(section, 1)->elementSize = 4096; }},
      {"element out of place", [&](Tools::PackImage&, u8*, u8* section) { entry(section, 1)->elementOffset = 0; }},
      {"blob larger than its element", [&](Tools::PackImage&, u8*, u8* section) { entry(section, 0)->blobSize = 33; }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Tools::PackImage im = image;
    const int table = im.domains[0].tableOffset;
    // The first table entry follows a 32-byte table head, and its metaRecord holds an offset from
    // the table's start. The ASSERT on "PSL" proves the pointer before a case writes through it.
    auto* e = reinterpret_cast<KZStructs::TableEntry*>(im.bytes.data() + table + 32);
    u8* psl = im.bytes.data() + table + e->metaRecord.Raw();
    ASSERT_EQ(std::memcmp(psl, "PSL", 4), 0);
    c.apply(im, psl, im.bytes.data() + im.domains[0].sectionOffsets[0]);
    WriteDiscFile(kParcelPack, im.bytes);
    Loader::GetTableManager()->DiscardSectionTable(kParcelPack);  // read the damaged tables again
    TestSupport::ReportCapture reports;
    DomainPriv d;
    Name(d, "alpha", 0x4);
    Load(d, Config(Domains::SECTTAG_PARCEL));
    EXPECT_TRUE(reports.Has("parcel of \"alpha\" refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.why)) << reports.text();
    EXPECT_EQ(d.GetEntitiesCount(), 0);
    EXPECT_EQ(Mgr()->HandleCount(), 0);
    EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0) << "every block of the parcel is released";
  }
}

TEST_F(ParcelTest, AParcelWhoseReadFailsIsNotCut) {
  TestSupport::ReportCapture reports;
  Load(alpha, Config(Domains::SECTTAG_PARCEL), [&](ActLoadParcel& a) {
    // Once the stream is connected the table reads are over, so the injected result goes to the
    // parcel's own read; injected sooner, it would strike the lookup instead.
    if (a.stage == ActLoadParcel::CONNECTING && alpha.loadStream->IsConnected() == 1) Platform::DVD::InjectReadResult(-1);
  });
  EXPECT_TRUE(reports.Has("reading a parcel of \"alpha\" failed"));
  EXPECT_EQ(alpha.GetEntitiesCount(), 0);
  EXPECT_EQ(Mgr()->HandleCount(), 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_MAIN), 0);
}

// What did not load is noted for the checks that judge other data by what
// did (a save's programme by the programmes loaded): a parcel that failed,
// as a pack (it may have held a record of any type); a record that its
// type's checks refused, by its type. A parcel loaded whole notes nothing.
TEST_F(ParcelTest, WhatDidNotLoadIsNotedAsAPackOrAsTheRefusedRecordsType) {
  const unsigned programme = Util::RTTID_FindTypeByHash(Tools::TypeHash("ExerciseProgram"));
  const unsigned exercise = Util::RTTID_FindTypeByHash(Tools::TypeHash("Exercise"));
  ASSERT_NE(programme, 0u);
  ASSERT_NE(exercise, 0u);
  struct Case {
    const char* name;
    const char* cutType;  // a record of this type cut short beside the parcel's own; null: none
    bool readFails;
    bool programmeMayLack, exerciseMayLack;
  } cases[] = {
      {"loaded whole", nullptr, false, false, false},
      {"a programme record cut short", "ExerciseProgram", false, true, false},
      {"an exercise record cut short", "Exercise", false, false, true},
      {"its read failing", nullptr, true, true, true},
  };
  // Uid and mask move on from case to case because the handles of earlier cases stay loaded: a
  // repeated uid would meet an old handle. The masks run 0x10, 0x20, 0x40, 0x80.
  u64 uid = 100;
  u32 mask = 0x10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Domains::ForgetNotLoaded();
    Tools::ParcelRecipe parcel;
    std::vector<BlobRecipe>& table = parcel.AddTable();
    table.push_back(Blob(uid++, "kept"));
    if (c.cutType) table.push_back(BlobRecipe{uid++, Tools::TypeHash(c.cutType), std::vector<u8>(8, 0), 1, 0, 32});
    const Tools::PackRecipe pack{"packs/cut.pak", 2048,
                                 {Tools::DomainRecipe{"Cut", 3, 0, {SectionRecipe::Parcel(SectionTag("P"), parcel)}}}};
    WritePack(pack);
    Loader::mstQueryModule.Shutdown(0);
    Loader::mstQueryModule.Startup(0);
    RegisterDirectory({pack});
    DomainPriv d;
    Name(d, "cut", mask);
    mask <<= 1;
    Load(d, Config(Domains::SECTTAG_PARCEL), [&](ActLoadParcel& a) {
      if (c.readFails && a.stage == ActLoadParcel::CONNECTING && d.loadStream->IsConnected() == 1)
        Platform::DVD::InjectReadResult(-1);
    });
    // A refused record still has its node in the domain: the two middle cases count 2 entities,
    // the kept blob and the cut record. Only the failed read leaves none.
    EXPECT_EQ(d.GetEntitiesCount(), c.readFails ? 0 : static_cast<int>(table.size()));
    EXPECT_EQ(Domains::MayLack(programme), c.programmeMayLack);
    EXPECT_EQ(Domains::MayLack(exercise), c.exerciseMayLack);
  }
  Domains::ForgetNotLoaded();
}

}  // namespace
