// Pack files, section tables and the domain directory, read through the media
// file from packs written by tools/PackWriter; malformed files refused.
#include "Engine/AssetManager/PackFile.h"

#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/Readers.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/Util/StringHash.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "tests/Support/GuardedBlock.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using AssetTest::ErrorLog;
using KZStructs::TableEntry;
using Loader::LoadErrorCB;
using Loader::SectionTable;
using Loader::TableHeader;
using Loader::TableTrack;
using Tools::MetaRecipe;
using Tools::SectionRecipe;
using Tools::SectionTag;

// Path shared by the writer, the readers and the table names. RegisterMaster adds the master table
// under this exact string, and DiscardSectionTable must be given the same spelling to find it.
const char kPack[] = "packs/test.pak";

// Builds the pack that the fixture-based pack tests start from. Tests address its domains by
// position: 0 is alpha with three sections, 1 is beta with one, 2 is empty with none. Reordering
// them, or adding a section or string, changes the counts and indices expected further down.
Tools::PackRecipe PackFilePack() {
  Tools::PackRecipe pack;
  pack.path = kPack;
  Tools::DomainRecipe alpha;
  alpha.name = "Alpha";
  alpha.uid = 0x100000001ull;
  SectionRecipe p = SectionRecipe::Bytes(SectionTag("P"), std::vector<u8>(100, 0xAB));
  // Just this first section carries an extern name, a from name and meta records, so entry 0
  // covers converted and kept offsets while entries 1 and 2 cover the -1 case. Damages aimed at
  // meta records or the extern name rely on entry 0 having them.
  p.externName = "ext.bin";
  p.fromName = "art/alpha.src";
  p.metas = {MetaRecipe{"PSL", std::vector<u8>(16, 1)}, MetaRecipe{"XY", {1, 2}}};
  alpha.sections.push_back(p);
  SectionRecipe tex = SectionRecipe::Bytes(SectionTag("PTEX"), std::vector<u8>(3000, 0xCD));
  tex.userKey = 1;
  alpha.sections.push_back(tex);
  SectionRecipe excluded = SectionRecipe::Bytes(SectionTag("P"), {1, 2, 3});
  excluded.attributeFlags = KZStructs::kAttrExcluded;
  alpha.sections.push_back(excluded);
  Tools::DomainRecipe beta;
  beta.name = "Beta";
  beta.sections.push_back(SectionRecipe::Bytes(SectionTag("PFST"), {9, 9}));
  // A domain without sections gives a table that is nothing but its 32-byte header, with no
  // entries and no string area.
  Tools::DomainRecipe empty;
  empty.name = "Empty";
  pack.domains = {alpha, beta, empty};
  return pack;
}

// Reaches entry i of a table at a byte offset in an image that still holds disc-form offsets. The
// header takes 32 bytes and an entry 64, so entry 1 of a table at 2048 lies at 2048 + 32 + 64 =
// 2144. The reference points into the vector and dies with the next resize; i is not range
// checked.
TableEntry& EntryAt(std::vector<u8>& b, int tableOffset, int i) {
  return *reinterpret_cast<TableEntry*>(b.data() + tableOffset + sizeof(TableHeader) + i * sizeof(TableEntry));
}
TableHeader& HeaderAt(std::vector<u8>& b, int tableOffset) {
  return *reinterpret_cast<TableHeader*>(b.data() + tableOffset);
}
// The file header sits at byte 0 of the pack, so a test can alter the sector size or the master
// table's place before the image is written again.
Loader::FileHeader& FileHeaderOf(std::vector<u8>& b) { return *reinterpret_cast<Loader::FileHeader*>(b.data()); }

// Drives the loader's readers to their end and registers what they deliver. The Read helpers
// return a block that then belongs to the caller; the Register helpers pass it on to the table
// manager, which frees it on discard.
class PackFileTest : public AssetTest::LoaderFixture {
 protected:
  void SetUp() override {
    LoaderFixture::SetUp();
    tables.Init();
  }
  // Undoes SetUp in reverse: the tables and the directory let go of their blocks before the base
  // fixture is torn down.
  void TearDown() override {
    tables.Done();
    dirs.Reset();
    LoaderFixture::TearDown();
  }

  // Reads a pack's master table; null (with the errors logged) on failure.
  Domains::MemHandle* ReadMaster(const char* pack, ErrorLog& log) {
    Loader::ExtractMastST x;
    // The reader is given the address of the log, so errors raised during any later Update land in
    // the caller's object, which has to outlive the pump.
    x.Init(Domains::MEMVOL_IDX_TRACK, &file, Loader::GetMemCallbacks_SectionTable(), &log);
    x.Begin(pack);
    // This Update reports 0 once there is nothing left to do, on failure as well as on success, so
    // the pump ending says nothing about the outcome. The handle and the log do.
    EXPECT_TRUE(Pump([&] { return x.Update() == 0; }));
    // The handle and the sector size are taken while the reader is still set up, before Done.
    Domains::MemHandle* h = x.GetTableMem();
    // A side effect RegisterMaster depends on: the sector size found in the pack's header is left
    // in the fixture for the AddSectionTable call that follows.
    sectorSize = x.GetPFInfo().sectorSize;
    x.Done();
    return h;
  }
  // Takes the table's place as a byte offset and its stated size in bytes. The sector size is
  // passed separately because the read is rounded up to whole sectors: 32 bytes with 512-byte
  // sectors reads 512.
  Domains::MemHandle* ReadDomain(const char* pack, int offset, int size, int sector, ErrorLog& log) {
    Loader::ExtractNormST x;
    x.Init(Domains::MEMVOL_IDX_TRACK, &file, Loader::GetMemCallbacks_SectionTable(), &log);
    x.Begin(pack, offset, size, sector);
    EXPECT_TRUE(Pump([&] { return x.Update() == 0; }));
    Domains::MemHandle* h = x.GetTableMem();
    x.Done();
    return h;
  }
  Domains::MemHandle* ReadWhole(const char* name, ErrorLog& log, int* size) {
    Loader::WholeFile w;
    w.Init(Domains::MEMVOL_IDX_WORK, &file, Loader::GetMemCallbacks_DomainDirectory(), &log);
    w.Begin(name);
    // Here a true result means finished, the opposite sense to the two table readers, whose Update
    // returns 0 at the end.
    EXPECT_TRUE(Pump([&] { return w.Update(); }));
    Domains::MemHandle* h = w.GetLoaded(size);
    w.Done();
    return h;
  }
  // Reads and registers the master table. ReadMaster has to run first since it fills in
  // sectorSize. The null parent is what makes the record a master rather than a domain table.
  TableTrack* RegisterMaster() {
    ErrorLog log;
    Domains::MemHandle* h = ReadMaster(kPack, log);
    EXPECT_TRUE(log.codes.empty());
    return h ? tables.AddSectionTable(kPack, h, sectorSize, nullptr) : nullptr;
  }
  // Follows the master's entry to the domain table it describes. The master must already be
  // registered, because the entry's name is usable as a pointer only after its offsets have been
  // converted.
  TableTrack* RegisterDomain(TableTrack* master, int index) {
    TableEntry& e = master->GetSectionTable()->Entry(index);
    ErrorLog log;
    // The entry counts in sectors and the reader wants bytes: a start sector of 3 with 2048-byte
    // sectors becomes 6144.
    Domains::MemHandle* h =
        ReadDomain(kPack, master->sectorSize * e.startSector, e.sizeOnDisk, master->sectorSize, log);
    EXPECT_TRUE(log.codes.empty());
    return h ? tables.AddSectionTable(e.namePtr.Get(), h, master->sectorSize, master) : nullptr;
  }

  IO::MediaFile file;
  Loader::TableManager tables;
  Loader::DomainDirMgr dirs;
  // Stays 0 until ReadMaster has run.
  int sectorSize = 0;
};

TEST_F(PackFileTest, DirectoryIsReadAndFindsDomainsByFoldedName) {
  Tools::PackRecipe other;
  other.path = "packs/other.pak";
  // A second pack in the same directory shows that a lookup returns the pack of the matching
  // domain, not just the first one listed.
  other.domains.push_back(Tools::DomainRecipe{"Gamma_1", 7, 0, {}});
  WriteDirectory({PackFilePack(), other});
  ErrorLog log;
  int size = 0;
  Domains::MemHandle* dir = ReadWhole("domainUID.dir", log, &size);
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(log.codes.empty());
  // The reported size is the file's exact length, without any sector rounding. Register is given
  // this size as the limit for its checks.
  EXPECT_EQ(size, static_cast<int>(Tools::BuildDirectory({PackFilePack(), other}).size()));
  ASSERT_TRUE(dirs.Register(dir, size, "domainUID.dir"));

  struct Case {
    const char* name;
    const char* pack;
  };
  // Case is folded, so three spellings of alpha find the same pack. Folding goes no further:
  // "gamma-1" does not match "Gamma_1", and the prefix "Alph" does not match "Alpha".
  for (Case c : {Case{"Alpha", kPack}, Case{"ALPHA", kPack}, Case{"alpha", kPack}, Case{"beta", kPack},
                 Case{"gamma_1", "packs/other.pak"}, Case{"GAMMA_1", "packs/other.pak"}, Case{"gamma-1", nullptr},
                 Case{"Alph", nullptr}, Case{"", nullptr}}) {
    const char* got = dirs.PackFilePath(c.name);
    if (!c.pack) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      EXPECT_STREQ(got, c.pack) << c.name;
    }
  }
  // Beta's recipe sets no uid and reads back 0, so a uid of 0 does not mean that the domain is
  // absent.
  EXPECT_EQ(dirs.GetDirectory()->FindEntry("beta")->domainUID.Get(), 0u);
  // The value needs more than 32 bits, so losing either half of the stored uid would show here.
  EXPECT_EQ(dirs.GetDirectory()->FindEntry("Alpha")->domainUID.Get(), 0x100000001ull);
  // A second registration is refused while one is held. The block stays with the directory manager
  // after the first success, which is why the test does not release it.
  EXPECT_FALSE(dirs.Register(dir, size, "again")) << "a directory is registered once";
}

TEST_F(PackFileTest, MasterAndDomainTablesAreReadAndConverted) {
  const Tools::PackImage image = WritePack(PackFilePack());
  TableTrack* master = RegisterMaster();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->tableType, TableTrack::TYPE_MASTER);
  EXPECT_EQ(master->sectorSize, 2048);
  EXPECT_EQ(master->GetTableNameHash(), Util::StringHash(kPack));
  SectionTable* mt = master->GetSectionTable();
  ASSERT_EQ(mt->EntryCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const TableEntry& e = mt->Entry(i);
    EXPECT_EQ(static_cast<u32>(e.sectionType.Get()), Loader::kSectionTag);
    // Start sectors count from the start of the file, so multiplying by the sector size gives the
    // byte offset the writer recorded.
    EXPECT_EQ(e.startSector.Get() * 2048, image.domains[i].tableOffset);
    EXPECT_EQ(e.sizeOnDisk.Get(), image.domains[i].tableSize);
    // The stored hash is that of the lower-case name in the table, not of the mixed-case name in
    // the recipe.
    EXPECT_EQ(e.nameHash.Get(), Util::StringHash(e.namePtr.Get()));
  }
  EXPECT_STREQ(mt->Entry(0).namePtr.Get(), "alpha") << "names reach the tables in lower case";
  // Each name record is hashed and in the tree.
  EXPECT_EQ(master->hashStrings.Size(), 3u);
  // A name pointer leads to the text, not to its record. The record starts 12 bytes earlier and
  // holds its hash at byte 8, directly before the text.
  const auto* rec = reinterpret_cast<const Loader::HashString*>(mt->Entry(1).namePtr.Get() - 12);
  EXPECT_EQ(rec->hash.Get(), Loader::HashStringHash("beta"));

  TableTrack* alpha = RegisterDomain(master, 0);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->tableType, TableTrack::TYPE_DOMAIN);
  // The parent link is what lets discarding the master find and drop this table.
  EXPECT_EQ(alpha->parentTable, master);
  EXPECT_STREQ(alpha->tableName, "alpha");
  SectionTable* at = alpha->GetSectionTable();
  ASSERT_EQ(at->EntryCount(), 3);
  const TableEntry& p = at->Entry(0);
  // A section's entry carries its domain's name, so it reads "alpha" just like the entry in the
  // master table.
  EXPECT_STREQ(p.namePtr.Get(), "alpha");
  EXPECT_STREQ(p.externName.Get(), "ext.bin");
  EXPECT_EQ(p.startSector.Get() * 2048, image.domains[0].sectionOffsets[0]);
  // The size is the section's own 100 bytes, not the sector it occupies.
  EXPECT_EQ(p.sizeOnDisk.Get(), 100);
  // The from name keeps its stored offset: the text is there, counted from
  // the table's start, and the word is not an address.
  const char* tableStart = static_cast<const char*>(static_cast<void*>(at));
  ASSERT_LT(p.fromNamePtr.Raw(), static_cast<u32>(image.domains[0].tableSize)) << "never converted";
  EXPECT_STREQ(tableStart + p.fromNamePtr.Raw(), "art/alpha.src");
  EXPECT_EQ(p.fromNameHash.Get(), Util::StringHash("art/alpha.src"));
  EXPECT_TRUE(at->Entry(1).fromNamePtr.IsNone()) << "-1 kept";
  ASSERT_EQ(p.metaBlockCount.Get(), 2);
  const KZStructs::MetaRecord* meta = p.metaRecord.Get();
  // Four bytes are compared, so the terminating zero after the three letters counts as part of the
  // type.
  EXPECT_EQ(std::memcmp(meta->metaType, "PSL", 4), 0);
  // The size includes the record's own 8-byte head of type and size: 8 + 16 bytes of data = 24.
  EXPECT_EQ(meta->metaSize.Get(), 24);
  // Entry 0 is the first entry with meta records, so the header's pointer and the entry's pointer
  // must convert to the same address.
  EXPECT_EQ(at->header.firstMetaRec.Get(), meta);
  EXPECT_GT(reinterpret_cast<const char*>(meta), tableStart);
  EXPECT_LT(reinterpret_cast<const char*>(meta), tableStart + image.domains[0].tableSize);
  EXPECT_TRUE(at->Entry(1).metaRecord.IsNone()) << "-1 kept";
  EXPECT_TRUE(at->Entry(1).externName.IsNone()) << "-1 kept";
  // An excluded section keeps its place in the table and is merely flagged, so code walking the
  // entries has to test for it.
  EXPECT_TRUE(at->Entry(2).Excluded());

  TableTrack* empty = RegisterDomain(master, 2);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->GetSectionTable()->header.firstString.IsNone()) << "no string area: -1 kept";
  EXPECT_EQ(empty->hashStrings.Size(), 0u);
}

TEST_F(PackFileTest, TablesAreReadInWholeSectors) {
  Tools::PackRecipe pack = PackFilePack();
  // A sector size other than 2048 shows that the rounding follows the pack and not a fixed value.
  pack.sectorSize = 512;
  const Tools::PackImage image = WritePack(pack);
  ErrorLog log;
  Domains::MemHandle* h = ReadDomain(kPack, image.domains[2].tableOffset, image.domains[2].tableSize, 512, log);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(image.domains[2].tableSize, 32) << "a table of only its header";
  // The 32 stated bytes are rounded up to one 512-byte sector, and the block is as large as the
  // read.
  EXPECT_EQ(h->Size(), 512);
  Platform::DVD::ServedRequest last{};
  // The newest request served is at ServedCount() - 1. Checking it proves that the drive was asked
  // for the rounded length, not just that the block was made larger.
  ASSERT_TRUE(Platform::DVD::GetServed(Platform::DVD::ServedCount() - 1, &last));
  EXPECT_EQ(last.command, static_cast<u32>(DVD_COMMAND_READ));
  EXPECT_EQ(last.offset, image.domains[2].tableOffset);
  EXPECT_EQ(last.length, 512);
  // This block was never registered, so nothing else would release it.
  Domains::DynaMem::Release(h);
}

TEST_F(PackFileTest, TheStringWalkEndsAtTheEndMarker) {
  Tools::PackRecipe pack = PackFilePack();
  pack.strings.endMarker = true;
  // These records follow the zero word that ends the list, yet still lie inside the table's stated
  // size. A walk bounded by the size alone would go on into them.
  pack.strings.pastMarker = {"never reached", "nor this"};
  const Tools::PackImage image = WritePack(pack);
  TableTrack* master = RegisterMaster();
  ASSERT_NE(master, nullptr);
  TableTrack* alpha = RegisterDomain(master, 0);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(master->hashStrings.Size(), 3u) << "the three domain names, not the records past the marker";
  EXPECT_EQ(alpha->hashStrings.Size(), 3u) << "alpha, ext.bin and the from name";
  EXPECT_STREQ(alpha->GetSectionTable()->Entry(0).externName.Get(), "ext.bin");
  // The records past the marker stay as they were written: the disc marker
  // in their node slot, nothing in their hash slot.
  const struct {
    TableTrack* table;
    // The stated table sizes bound the search, leaving out the rest of the block that came from
    // sector rounding.
    int size;
  } tables[] = {{master, image.masterSize}, {alpha, image.domains[0].tableSize}};
  for (const auto& t : tables) {
    // Built with an explicit length because table bytes contain zeros, which would otherwise end
    // the string early. It is a copy taken after registration, so it shows what registration did
    // to the table.
    const std::string bytes(static_cast<const char*>(t.table->tableMem->Data()), static_cast<std::size_t>(t.size));
    for (const char* name : {"never reached", "nor this"}) {
      SCOPED_TRACE(std::string(t.table->tableName) + ": " + name);
      const std::size_t at = bytes.find(name);
      ASSERT_NE(at, std::string::npos);
      // Guards the two steps back below: 12 bytes to the record's start and 16 to the end marker's
      // word.
      ASSERT_GE(at, 16u);
      // From the text back to the record: the node slot is at byte 0, the hash slot at byte 8 and
      // the text at byte 12.
      const u8* record = reinterpret_cast<const u8*>(bytes.data()) + at - 12;
      EXPECT_EQ(Platform::LoadBE<u32>(record), Loader::HashString::kDiscMarker);
      EXPECT_EQ(Platform::LoadBE<u32>(record + 8), 0u) << "not hashed";
    }
    // The marker is the 4-byte word directly before the first record behind it, so it lies 12 + 4
    // = 16 bytes before that record's text.
    const std::size_t first = bytes.find("never reached");
    EXPECT_EQ(Platform::LoadBE<u32>(bytes.data() + first - 16), 0u) << "the end marker before them";
  }
}

TEST_F(PackFileTest, AMasterTableIsReadInWholeSectorsAndCheckedAgainstTheBytesRead) {
  // Stated as 1 byte: read as one sector, and checked as the sector.
  Tools::PackImage image = WritePack(PackFilePack());
  FileHeaderOf(image.bytes).masterTable.tableSize = 1;
  WriteDiscFile(kPack, image.bytes);
  TableTrack* master = RegisterMaster();
  ASSERT_NE(master, nullptr);
  // One stated byte is rounded up to one sector of 2048, and this is the size the table's contents
  // are then checked against.
  EXPECT_EQ(master->tableMem->Size(), 2048);
  ASSERT_EQ(master->GetSectionTable()->EntryCount(), 3);
  // The last entry and its name lie far beyond the single stated byte, so both would be refused if
  // the stated size were the limit.
  EXPECT_STREQ(master->GetSectionTable()->Entry(2).namePtr.Get(), "empty");
  ASSERT_NE(RegisterDomain(master, 1), nullptr);

  struct Case {
    const char* what;
    s32 sectorSize;
    s32 statedSize;
    int cutAfterTable;  // file bytes kept after the master table's start; 0: all
    LoadErrorCB::enError error;
    const char* report;
  };
  // The first two sizes are refused from the file header alone. In the third, one stated byte is
  // rounded up to a 32-byte sector, but the file ends 20 bytes after the table's start, so the
  // 32-byte table header is incomplete and the failure counts as a reading error.
  const Case cases[] = {
      {"a table of no bytes", 2048, 0, 0, LoadErrorCB::LOADERROR_NO_MASTER_TABLE, "the table's size is not above 0"},
      {"a negative size", 2048, -1, 0, LoadErrorCB::LOADERROR_NO_MASTER_TABLE, "the table's size is not above 0"},
      {"a sector the file ends inside, before the table's header ends", 32, 1, 20,
       LoadErrorCB::LOADERROR_READING_MASTER_TABLE, "shorter than its header, bytes (20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tools::PackRecipe pack = PackFilePack();
    pack.sectorSize = c.sectorSize;
    Tools::PackImage damaged = WritePack(pack);
    FileHeaderOf(damaged.bytes).masterTable.tableSize = c.statedSize;
    // Cuts the file relative to the master table's start, keeping that many of the table's bytes.
    // This comes after the header edit, whose reference would not outlive a reallocation.
    if (c.cutAfterTable) damaged.bytes.resize(static_cast<std::size_t>(damaged.masterOffset + c.cutAfterTable));
    WriteDiscFile(kPack, damaged.bytes);
    // The capture has to exist before the read starts, since the report is made during it.
    TestSupport::ReportCapture reports;
    ErrorLog log;
    EXPECT_EQ(ReadMaster(kPack, log), nullptr);
    EXPECT_EQ(log.codes, std::vector<LoadErrorCB::enError>{c.error});
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
  }
}

TEST_F(PackFileTest, DiscardingAMasterTakesItsDomainTablesAlong) {
  WritePack(PackFilePack());
  TableTrack* master = RegisterMaster();
  ASSERT_NE(master, nullptr);
  ASSERT_NE(RegisterDomain(master, 0), nullptr);
  ASSERT_NE(RegisterDomain(master, 1), nullptr);
  // One master and two domain tables, each with a block of its own in the track volume.
  EXPECT_EQ(tables.Count(), 3);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_TRACK), 3);

  // Discarding a domain table leaves its master and its sibling in place; the dependency runs from
  // the master down only.
  tables.DiscardSectionTable("beta");
  EXPECT_EQ(tables.Count(), 2);
  tables.DiscardSectionTable("PACKS/TEST.PAK");  // names are exact
  EXPECT_EQ(tables.Count(), 2);
  // The master goes and takes the remaining alpha table with it, so count and blocks both drop
  // from 2 to 0.
  tables.DiscardSectionTable(kPack);
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_TRACK), 0);
  // Discarding a name that is no longer registered is harmless and changes nothing.
  tables.DiscardSectionTable(kPack);
  EXPECT_EQ(tables.Count(), 0);
}

TEST_F(PackFileTest, TheFiftyFirstTableIsRefused) {
  // A table without entries is enough to be accepted and fits the 64-byte blocks below.
  const std::vector<u8> bytes = Tools::BuildSectionTable({});
  TestSupport::ReportCapture reports;
  std::vector<Domains::MemHandle*> blocks;
  // Runs one time more than there are records: i from 0 to 49 fills all 50, and i = 50 is the
  // refused one.
  for (int i = 0; i <= Loader::TableManager::kMaxTables; ++i) {
    Domains::MemHandle* h =
        Domains::DynaMem::Acquire(64, -1, Loader::GetMemCallbacks_SectionTable(), Domains::MEMVOL_IDX_TRACK);
    std::memcpy(h->Data(), bytes.data(), bytes.size());
    // Every table gets a name of its own, so the refusal comes from the full record list and not
    // from a repeated name.
    const std::string name = "t" + std::to_string(i);
    TableTrack* t = tables.AddSectionTable(name.c_str(), h, 2048, nullptr);
    if (i < Loader::TableManager::kMaxTables) {
      EXPECT_NE(t, nullptr) << i;
    } else {
      EXPECT_EQ(t, nullptr);
      EXPECT_TRUE(reports.Has("all 50 section-table records are in use"));
      // A refused table is not taken over, so its block still belongs to the caller. The accepted
      // blocks are left to the table manager.
      Domains::DynaMem::Release(h);
    }
  }
  EXPECT_EQ(tables.Count(), 50);
}

TEST_F(PackFileTest, WholeFileFailuresHandOverNothing) {
  ErrorLog missing;
  int size = -1;
  EXPECT_EQ(ReadWhole("nothing.ini", missing, &size), nullptr);
  EXPECT_EQ(missing.codes, std::vector<LoadErrorCB::enError>{LoadErrorCB::LOADERROR_FILE_NOT_FOUND});

  WriteDiscFile("boot.ini", std::vector<u8>(100, 'x'));
  // Makes the read fail although the file exists, which separates a read error from a missing
  // file.
  Platform::DVD::InjectReadResult(-1);
  ErrorLog failed;
  EXPECT_EQ(ReadWhole("boot.ini", failed, &size), nullptr);
  EXPECT_EQ(failed.codes, std::vector<LoadErrorCB::enError>{LoadErrorCB::LOADERROR_READING_FILE});
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_WORK), 0) << "the failed read's block is released";

  // At 65536 bytes the file is over what a whole-file read accepts. It is refused with the same
  // code as a failed read.
  WriteDiscFile("big.ini", std::vector<u8>(0x10000, 'x'));
  ErrorLog tooBig;
  EXPECT_EQ(ReadWhole("big.ini", tooBig, &size), nullptr);
  EXPECT_EQ(tooBig.codes, std::vector<LoadErrorCB::enError>{LoadErrorCB::LOADERROR_READING_FILE});

  WriteDiscFile("empty.ini", {});
  ErrorLog none;
  // An empty file is a success: the caller gets the shared null handle object with size 0, not a
  // null pointer. Code that tests for failure must compare with nullptr and not with the size.
  EXPECT_EQ(ReadWhole("empty.ini", none, &size), &Domains::gNullMemHandle);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(none.codes.empty());
}

// ---------------------------------------------------------------------------
// Malformed packs: each damage is refused with one error and a report, and
// no block is left behind.

struct PackDamage {
  const char* what;
  bool domainTable;  // read alpha's domain table instead of the master table
  LoadErrorCB::enError error;
  // Alters the image before it is written again. Left null, the pack stays intact and the table's
  // read is made to fail instead.
  std::function<void(Tools::PackImage&)> damage;
};

TEST_F(PackFileTest, MalformedPacksAreRefused) {
  const int d0 = 0;
  // The expected code tells how far the loader got. A place or size that cannot fit the file gives
  // a "no table" error before the table is read; a failed read, or contents that do not hold
  // together, gives a "reading" error. The case with a domain table past the end moves just the
  // offset handed to ReadDomain, not a byte of the file.
  const PackDamage cases[] = {
      {"file shorter than the header sector", false, LoadErrorCB::LOADERROR_READING_HEADER,
       [](Tools::PackImage& im) { im.bytes.resize(1000); }},
      {"sector size not a power of two", false, LoadErrorCB::LOADERROR_NO_MASTER_TABLE,
       [](Tools::PackImage& im) { FileHeaderOf(im.bytes).formatInfo.sectorSize = 1000; }},
      {"master table starts past the end", false, LoadErrorCB::LOADERROR_NO_MASTER_TABLE,
       [](Tools::PackImage& im) { FileHeaderOf(im.bytes).masterTable.startSector = 1000; }},
      {"negative master table start", false, LoadErrorCB::LOADERROR_NO_MASTER_TABLE,
       [](Tools::PackImage& im) { FileHeaderOf(im.bytes).masterTable.startSector = -1; }},
      {"master table larger than the file", false, LoadErrorCB::LOADERROR_NO_MASTER_TABLE,
       [](Tools::PackImage& im) { FileHeaderOf(im.bytes).masterTable.tableSize = 0x7FFFFFF0; }},
      {"file cut inside the master table", false, LoadErrorCB::LOADERROR_NO_MASTER_TABLE,
       [](Tools::PackImage& im) { im.bytes.resize(static_cast<std::size_t>(im.masterOffset + 64)); }},
      {"entry count past the table", false, LoadErrorCB::LOADERROR_READING_MASTER_TABLE,
       [](Tools::PackImage& im) { HeaderAt(im.bytes, im.masterOffset).entryCount = 1000000; }},
      {"negative entry count", false, LoadErrorCB::LOADERROR_READING_MASTER_TABLE,
       [](Tools::PackImage& im) { HeaderAt(im.bytes, im.masterOffset).entryCount = -2; }},
      {"string area outside the table", false, LoadErrorCB::LOADERROR_READING_MASTER_TABLE,
       [](Tools::PackImage& im) { HeaderAt(im.bytes, im.masterOffset).stringTableSize = 5000; }},
      {"entry name outside the table", false, LoadErrorCB::LOADERROR_READING_MASTER_TABLE,
       [](Tools::PackImage& im) { EntryAt(im.bytes, im.masterOffset, 1).namePtr.SetRaw(0x10000); }},
      {"last name not terminated", false, LoadErrorCB::LOADERROR_READING_MASTER_TABLE,
       [](Tools::PackImage& im) {
         // Fills the last three bytes of the table's stated size, so the last name runs to the
         // table's end without a terminator.
         const int end = im.masterOffset + im.masterSize;
         for (int i = end - 3; i < end; ++i) im.bytes[static_cast<std::size_t>(i)] = 'x';
       }},
      {"read of the master table fails", false, LoadErrorCB::LOADERROR_READING_MASTER_TABLE, nullptr},
      {"meta count past the table", true, LoadErrorCB::LOADERROR_READING_SECTION_TABLE,
       [d0](Tools::PackImage& im) { EntryAt(im.bytes, im.domains[d0].tableOffset, 0).metaBlockCount = 400; }},
      {"meta record smaller than its header", true, LoadErrorCB::LOADERROR_READING_SECTION_TABLE,
       [d0](Tools::PackImage& im) {
         // The image still holds disc offsets counted from the table's start, so the table's own
         // place in the file is added to reach the record.
         KZStructs::MetaRecord* m = reinterpret_cast<KZStructs::MetaRecord*>(
             im.bytes.data() + im.domains[d0].tableOffset + EntryAt(im.bytes, im.domains[d0].tableOffset, 0).metaRecord.Raw());
         // A record's type and size alone take 8 bytes, so a size of 4 would put the next record
         // inside this one.
         m->metaSize = 4;
       }},
      {"meta records counted without a place", true, LoadErrorCB::LOADERROR_READING_SECTION_TABLE,
       [d0](Tools::PackImage& im) { EntryAt(im.bytes, im.domains[d0].tableOffset, 0).metaRecord.SetRaw(~0u); }},
      {"negative section size", true, LoadErrorCB::LOADERROR_READING_SECTION_TABLE,
       [d0](Tools::PackImage& im) { EntryAt(im.bytes, im.domains[d0].tableOffset, 1).sizeOnDisk = -5; }},
      {"extern name outside the table", true, LoadErrorCB::LOADERROR_READING_SECTION_TABLE,
       [d0](Tools::PackImage& im) { EntryAt(im.bytes, im.domains[d0].tableOffset, 0).externName.SetRaw(0x7FFFFFF0); }},
      {"domain table past the end of the file", true, LoadErrorCB::LOADERROR_NO_SECTION_TABLE,
       [d0](Tools::PackImage& im) { im.domains[d0].tableOffset = static_cast<int>(im.bytes.size()) + 2048; }},
      {"read of the domain table fails", true, LoadErrorCB::LOADERROR_READING_SECTION_TABLE, nullptr},
  };
  for (const PackDamage& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pack is written for each case, so no damage carries over into the next.
    Tools::PackImage image = WritePack(PackFilePack());
    if (c.damage) {
      c.damage(image);
      WriteDiscFile(kPack, image.bytes);
    }
    TestSupport::ReportCapture reports;
    ErrorLog log;
    Domains::MemHandle* got = nullptr;
    if (c.domainTable) {
      // A domain table takes a single read, so the failure can be set up before the reader starts.
      if (!c.damage) Platform::DVD::InjectReadResult(-1);
      got = ReadDomain(kPack, image.domains[d0].tableOffset, image.domains[d0].tableSize, 2048, log);
    } else {
      if (!c.damage) {
        // The header read passes; the table read fails.
        Loader::ExtractMastST x;
        x.Init(Domains::MEMVOL_IDX_TRACK, &file, Loader::GetMemCallbacks_SectionTable(), &log);
        x.Begin(kPack);
        ASSERT_TRUE(Pump([&] {
          // Set up just when the reader is about to read the table. Done before Begin, the failure
          // would hit the header read and give the header's error code.
          if (x.Stage() == Loader::ExtractMastST::READ_MST) Platform::DVD::InjectReadResult(-1);
          return x.Update() == 0;
        }));
        got = x.GetTableMem();
        x.Done();
      } else {
        got = ReadMaster(kPack, log);
      }
    }
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(log.codes, std::vector<LoadErrorCB::enError>{c.error});
    EXPECT_TRUE(reports.Has("Loader:")) << reports.text();
    // A block acquired before the fault was found has to be released by the reader, since the
    // caller gets null and could not do it.
    EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_TRACK), 0);
    EXPECT_EQ(tables.Count(), 0);
  }
}

struct DirDamage {
  const char* what;
  std::function<void(std::vector<u8>&)> damage;
  // Text expected in addition to the general one. A case sets its own where it must be refused for
  // one particular reason.
  const char* report = "domain directory";
};

TEST_F(PackFileTest, MalformedDirectoriesAreRefused) {
  // Builds a directory that is well formed except for the given pack name, so a refusal can come
  // from the name check alone.
  auto dirWithPack = [](const char* pack) {
    Tools::PackRecipe p;
    p.path = pack;
    p.domains.push_back(Tools::DomainRecipe{"x", 1, 0, {}});
    return Tools::BuildDirectory({PackFilePack(), p});
  };
  auto header = [](std::vector<u8>& b) -> Loader::MAPHeader& { return *reinterpret_cast<Loader::MAPHeader*>(b.data()); };
  // Entries follow a 32-byte header and take 24 bytes each, so entry 2 starts at 32 + 48 = 80.
  auto entry = [](std::vector<u8>& b, int i) -> Loader::MAPEntry& {
    return *reinterpret_cast<Loader::MAPEntry*>(b.data() + 32 + 24 * i);
  };
  const DirDamage cases[] = {
      {"shorter than its header", [](std::vector<u8>& b) { b.resize(16); }},
      {"entry count past the file", [&](std::vector<u8>& b) { header(b).numEntry = 100; }},
      {"negative entry count", [&](std::vector<u8>& b) { header(b).numEntry = -1; }},
      {"domain name outside the file", [&](std::vector<u8>& b) { entry(b, 1).domainPath.SetRaw(5000); }},
      {"pack name outside the file", [&](std::vector<u8>& b) { entry(b, 2).packFileName.SetRaw(0xFFFFFFF0u); }},
      {"last name not terminated", [](std::vector<u8>& b) {
         while (!b.empty() && b.back() == 0) b.pop_back();
       }},
      {"pack name climbing out", [&](std::vector<u8>& b) { b = dirWithPack("packs/../../evil.pak"); }},
      {"absolute pack name", [&](std::vector<u8>& b) { b = dirWithPack("/etc/evil.pak"); }},
      {"empty pack name", [&](std::vector<u8>& b) { b = dirWithPack(""); }},
      // A pack name in entry 0's reserved bytes running over entry 1's uid
      // up to its name word: checked as "packs/evil.pakXX" while that word
      // holds an offset, it would be read on into the address the fix-up
      // puts there.
      {"pack name running onto a name word",
       [&](std::vector<u8>& b) {
         // Entry 0 covers bytes 32 to 55, so the name starts at 48 in its last 8 bytes. Its 16
         // characters run to byte 63 and entry 1's name word begins at 64. The name has no
         // terminator of its own and ends only because that word's first byte is 0.
         entry(b, 0).packFileName.SetRaw(32 + 16);
         std::memcpy(b.data() + 32 + 16, "packs/evil.pakXX", 16);
         ASSERT_EQ(b[32 + 24 + 8], 0) << "entry 1's name word starts with a 0 byte while it is an offset";
       },
       "a name lies on the words its entries' fix-up changes"},
  };
  for (const DirDamage& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes = Tools::BuildDirectory({PackFilePack()});
    c.damage(bytes);
    WriteDiscFile("domainUID.dir", bytes);
    ErrorLog log;
    int size = 0;
    Domains::MemHandle* dir = ReadWhole("domainUID.dir", log, &size);
    // The file reader passes damaged contents on without looking at them. Checking is Register's
    // work, even for the file that is shorter than its header.
    ASSERT_NE(dir, nullptr);
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(dirs.Register(dir, size, "domainUID.dir"));
    EXPECT_TRUE(reports.Has("domain directory")) << reports.text();
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    // A refusal leaves no half-registered directory behind, and lookups simply find nothing.
    EXPECT_EQ(dirs.GetDirectory(), nullptr);
    EXPECT_EQ(dirs.PackFilePath("alpha"), nullptr);
    // The block was not taken over, so the caller releases it.
    Domains::DynaMem::Release(dir);
  }
}

// ---------------------------------------------------------------------------
// Regions on changed words: registering a table converts its pointer words
// and writes a tree node and a hash into each name record. A meta record or
// a name lying on such a word would be checked as one thing and used as
// another; each is refused before anything changes, and the check reads
// nothing outside the table (which ends against a page that may not be
// touched).

std::vector<u8> SmallDomainTable() {
  // Builds a bare table without a pack around it, so offsets count from byte 0 of the vector.
  // Entry 0 has an extern name and two meta records, and both entries are named alpha.
  Tools::TableEntryRecipe p;
  p.sectionType = SectionTag("P");
  p.parcelType = KZStructs::PARCEL_TYPE_EXCLUSIVE;
  p.name = "alpha";
  p.externName = "ext.bin";
  p.metas = {MetaRecipe{"PSL", std::vector<u8>(16, 1)}, MetaRecipe{"XY", {1, 2}}};
  Tools::TableEntryRecipe tex;
  tex.sectionType = SectionTag("PTEX");
  tex.name = "alpha";
  return Tools::BuildSectionTable({p, tex});
}

struct TableDamage {
  const char* what;
  std::function<void(std::vector<u8>&)> damage;
  const char* report;
};

TEST(SectionTableCheck, RegionsOnWordsRegistrationChangesAreRefused) {
  const std::vector<u8> good = SmallDomainTable();
  auto entry = [](std::vector<u8>& b, int i) -> TableEntry& { return EntryAt(b, 0, i); };
  auto header = [](std::vector<u8>& b) -> TableHeader& { return HeaderAt(b, 0); };
  // Where entry 0's name record lies: its name, and 12 bytes before it the
  // node and hash slots.
  const u32 alphaName = reinterpret_cast<const TableEntry*>(good.data() + 32)->namePtr.Raw();
  // The cases differ in which changed word is hit: a pointer word in an entry, or a hash slot in a
  // name record. Offsets are worked out as 32 for the header plus 64 for each entry before the one
  // meant.
  const TableDamage cases[] = {
      {"a meta record whose size word is an entry's name pointer",
       [&](std::vector<u8>& b) {
         // A meta record's size is its second word, so starting the record on nameHash puts the
         // size on the name pointer in the next word. Converting that pointer would turn a checked
         // size into an address.
         entry(b, 0).metaRecord.SetRaw(32 + offsetof(TableEntry, nameHash));
         // One record is enough, and the check then cannot stumble over a second one first.
         entry(b, 0).metaBlockCount = 1;
       },
       "a meta record lies on a word registration changes"},
      {"a string area over the table header",
       [&](std::vector<u8>& b) {
         std::memset(header(b).tableTypeTag, 0xEE, 4);
         // Offset 0 makes the string area begin at the table header itself, so writing nodes and
         // hashes there would overwrite the header and entries.
         header(b).firstString.SetRaw(0);
       },
       "string area over the header or the entries"},
      {"a meta record whose size word is a name record's hash slot",
       [&](std::vector<u8>& b) {
         // Puts a believable size of 16 into the hash slot, 4 bytes before the name. With the
         // record starting 8 bytes before the name, its size word is that slot, and only the
         // overlap is left to object to.
         Platform::StoreBE<u32>(b.data() + alphaName - 4, 16);
         entry(b, 0).metaRecord.SetRaw(alphaName - 8);
         entry(b, 0).metaBlockCount = 1;
       },
       "a meta record lies on a word registration changes"},
      {"an extern name on an entry's name pointer",
       [&](std::vector<u8>& b) { entry(b, 1).externName.SetRaw(32 + 64 + offsetof(TableEntry, namePtr)); },
       "a name of an entry lies on a word registration changes"},
      {"an extern name on a name record's hash slot",
       [&](std::vector<u8>& b) { entry(b, 1).externName.SetRaw(alphaName - 4); },
       "a name of an entry lies on a word registration changes"},
      {"meta records off a word boundary",
       [&](std::vector<u8>& b) { entry(b, 0).metaRecord.SetRaw(entry(b, 0).metaRecord.Raw() + 2); },
       "meta records not on a word boundary"},
  };
  // The cases change bytes in place and keep the table's length, so one block sized for the good
  // table serves them all.
  TestSupport::GuardedBlock block(static_cast<u32>(good.size()));
  {
    const auto* table = reinterpret_cast<const SectionTable*>(block.AgainstEnd(good));
    // The undamaged table has to pass first; otherwise the refusals below could have a cause other
    // than the damage.
    EXPECT_TRUE(table->Validate(static_cast<u32>(good.size()), "good"));
  }
  for (const TableDamage& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes = good;
    c.damage(bytes);
    const auto* table = reinterpret_cast<const SectionTable*>(block.AgainstEnd(bytes));
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(table->Validate(static_cast<u32>(bytes.size()), "damaged.pak"));
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    // Validation works on the disc form and must leave it alone, so a refused table is still byte
    // for byte what was read.
    EXPECT_EQ(std::memcmp(table, bytes.data(), bytes.size()), 0) << "nothing changed";
  }
}

TEST_F(PackFileTest, TheMetaCopyTakesRoundedRoomButReadsOnlyTheStatedBytes) {
  Tools::TableEntryRecipe p;
  p.sectionType = SectionTag("P");
  p.name = "alpha";
  p.metas = {MetaRecipe{"PSL", std::vector<u8>(8, 1)}, MetaRecipe{"AB", {7, 9}}};  // 16 and 10 bytes
  std::vector<u8> bytes = Tools::BuildSectionTable({p});
  // The table ends where the last record does; the two bytes the writer
  // padded it with lie past that end, in the rest of the table's sector.
  const u32 stated = static_cast<u32>(bytes.size() - 2);
  // The padding is made non-zero so that reading it would show up in the copy's last two bytes.
  bytes[stated] = bytes[stated + 1] = 0xAB;
  // The header's meta size has to shrink along with the table, from 28 to the 26 bytes the two
  // records really take.
  HeaderAt(bytes, 0).metaDataSize = HeaderAt(bytes, 0).metaDataSize - 2;
  Domains::MemHandle* h =
      Domains::DynaMem::Acquire(2048, -1, Loader::GetMemCallbacks_SectionTable(), Domains::MEMVOL_IDX_TRACK);
  ASSERT_NE(h, nullptr);
  std::memcpy(h->Data(), bytes.data(), bytes.size());
  auto* table = static_cast<SectionTable*>(h->Data());
  // Validation comes before conversion, because it checks offsets and conversion replaces them
  // with addresses.
  ASSERT_TRUE(table->Validate(stated, "meta.pak"));
  table->ConvertOffsets(reinterpret_cast<char*>(table));

  // The stream pool has to be started before a stream can be taken from it.
  Loader::lsPoolModule.Startup(0);
  Loader::LoadStream* s = Loader::GrabLoadStream();
  ASSERT_NE(s, nullptr);
  Loader::OurQueryCB& answer = s->worker.connect.ourQuery;
  // The callback is wired up by hand and called directly, as if a query had just been answered, so
  // no query has to run.
  answer.stream = s;
  answer.connect = &s->worker.connect;
  Loader::QueryResults results{&table->Entry(0), nullptr, IO::MEDIA_TGT_HDLOCAL, "meta.pak", 2048};
  answer.QueryDone(nullptr, &results);
  // The answer was accepted, and the next step of connecting is to open the pack file.
  EXPECT_EQ(s->worker.connect.stage, Loader::ConnectInfo::STAGE_PF_FILEOPEN);
  int count = 0;
  const u8* copy = static_cast<const u8*>(s->GetMetaRecords(&count));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(count, 2);
  // Both records, 16 + 10 = 26 bytes, are copied in one piece with their heads.
  EXPECT_EQ(std::memcmp(copy, table->Entry(0).metaRecord.Get(), 26), 0);
  EXPECT_EQ(copy[26], 0) << "room for 28 bytes, only the 26 stated are read";
  EXPECT_EQ(copy[27], 0);
  // The stream goes back before its pool is shut down, and the table block its query result
  // pointed into is released last.
  Loader::FreeLoadStream(s);
  Loader::lsPoolModule.Shutdown(0);
  Domains::DynaMem::Release(h);
}

TEST(ContentRelativeNames, OnlyPlainRelativeNamesPass) {
  struct Case {
    const char* name;
    bool ok;
  };
  // Names are judged by their parts, with both slashes as separators. A part that is exactly "."
  // or ".." is refused, while "..a" is an ordinary name. An empty part is refused too, which
  // covers a leading, doubled or trailing slash, and so is a drive-like colon.
  for (Case c : {Case{"packs/a.pak", true}, Case{"a.pak", true}, Case{"x\\y.pak", true}, Case{"..a/b", true},
                 Case{"../a.pak", false}, Case{"a/../../b", false}, Case{"a\\..\\b", false}, Case{"/a.pak", false},
                 Case{"\\a.pak", false}, Case{"a//b", false}, Case{"./a", false}, Case{"a/", false},
                 Case{"c:a", false}, Case{"", false}}) {
    EXPECT_EQ(Loader::IsContentRelativeName(c.name), c.ok) << c.name;
  }
}

TEST(NameHashes, FoldTheWayEachTableSays) {
  EXPECT_EQ(Loader::DirectoryNameHash("Boot"), Loader::DirectoryNameHash("bOOT"));
  EXPECT_NE(Loader::DirectoryNameHash("Boot"), Loader::DirectoryNameHash("Boot_"));
  // Each step multiplies the hash so far by 131 and adds the next character: 97 * 131 + 98 =
  // 12805.
  EXPECT_EQ(Loader::DirectoryNameHash("ab"), ('a' * 131u) + 'b');
  // The string-area hash folds every byte with bits 5 and 6 set.
  EXPECT_EQ(Loader::HashStringHash("abc"), Loader::HashStringHash("ABC"));
  // Folding clears bit 5, so 0x7F becomes 0x5F although it is not a letter.
  EXPECT_EQ(Loader::HashStringHash("\x7f"), 0x5Fu);
  // Bytes above 0x7F are folded as well: 0xE9 has bits 5 and 6 set and becomes 0xC9.
  EXPECT_EQ(Loader::HashStringHash("\xe9"), 0xC9u) << "unsigned bytes";
  // As a signed byte 0xE9 is -23, so it enters the sum sign-extended and not as 233. The two
  // hashes therefore cannot stand in for each other.
  EXPECT_NE(Loader::DirectoryNameHash("\xe9"), 0xE9u) << "signed bytes";
}

}  // namespace
