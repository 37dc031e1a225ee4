// Section queries (answered in order, one table read per table) and load
// streams (connect, read sectors, disconnect) over packs written by
// tools/PackWriter.
#include "Engine/AssetManager/SectionQuery.h"

#include "Engine/AssetManager/LoadStream.h"
#include "Engine/Memory/Memory.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Loader::LoadErrorCB;
using Tools::SectionRecipe;
using Tools::SectionTag;

const s32 kP = static_cast<s32>(KZStructs::FourCC('P', ' ', ' ', ' '));
const s32 kPTEX = static_cast<s32>(KZStructs::FourCC('P', 'T', 'E', 'X'));

// Each seed gives its own run of bytes, wrapping at 256: Pattern(3, 1) is 1, 14, 27. Reads are
// checked by building the same pattern again.
std::vector<u8> Pattern(std::size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(seed + i * 13);
  return v;
}

// The sections of "One" differ in size, key, language or flag, so sizeOnDisk can tell which entry
// answered: 5000 is the first section, 100 the one with user key 1. The section in language 5 also
// has user key 3, so a query needs both to match it.
Tools::PackRecipe PackA() {
  Tools::PackRecipe pack{"packs/a.pak", 2048, {}};
  Tools::DomainRecipe one{"One", 1, 0, {}};
  SectionRecipe p0 = SectionRecipe::Bytes(SectionTag("P"), Pattern(5000, 1));
  p0.parcelType = KZStructs::PARCEL_TYPE_EXCLUSIVE;
  // Each record is a 4-byte tag and a 4-byte size that counts those 8 bytes too, then the payload:
  // 8 + 8, 8 + 2 and 8 + 0.
  p0.metas = {{"AAA", std::vector<u8>(8, 1)}, {"BBB", {2, 2}}, {"CCC", {}}};  // 16, 10 and 8 bytes
  SectionRecipe p1 = SectionRecipe::Bytes(SectionTag("P"), Pattern(100, 2));
  p1.userKey = 1;
  SectionRecipe tex = SectionRecipe::Bytes(SectionTag("PTEX"), Pattern(64, 3));
  tex.attributeFlags = KZStructs::kAttrExcluded;
  SectionRecipe lang = SectionRecipe::Bytes(SectionTag("P"), Pattern(64, 4));
  lang.langID = 5;
  lang.userKey = 3;
  one.sections = {p0, p1, tex, lang};
  Tools::DomainRecipe two{"Two", 2, 0, {SectionRecipe::Bytes(SectionTag("P"), Pattern(10, 5))}};
  pack.domains = {one, two};
  return pack;
}

// The sector size of 1024, against 2048 in the other pack, lets a test see that an answer carries
// the size of the pack it came from.
Tools::PackRecipe PackB() {
  return Tools::PackRecipe{"packs/b.pak", 1024, {Tools::DomainRecipe{"Three", 3, 0, {SectionRecipe::Bytes(SectionTag("P"), Pattern(3000, 6))}}}};
}

// Answers in the order they came, by label.
struct Answer : Loader::QueryAnswerCB {
  // `o` may be null when order does not matter; answers that share one list append their labels as
  // they are called. QueryDone and HandleError both add to calls, so 1 means a single callback of
  // either kind and 2 would show a query ended twice.
  Answer(std::vector<std::string>* o, const char* l) : order(o), label(l) {}
  void QueryDone(Loader::SectionKey*, Loader::QueryResults* r) override {
    entry = r->tableEntry;
    pack = r->packfileName;
    sector = r->sectorSize;
    ++calls;
    if (order) order->push_back(label);
  }
  void HandleError(enError e) override {
    error = e;
    ++calls;
    if (order) order->push_back(label);
  }
  std::vector<std::string>* order;
  std::string label;
  KZStructs::TableEntry* entry = nullptr;
  std::string pack;
  int sector = 0;
  int error = -1;
  int calls = 0;
};

// User key comes before language here, the reverse of SectionKey's own order: Key(kP, "one", 3, 5)
// is user key 3 in language 5.
Loader::SectionKey Key(s32 type, const char* domain, int userKey = 0, u16 lang = 0) {
  return Loader::SectionKey{type, domain, lang, userKey, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr};
}

class QueryTest : public AssetTest::LoaderFixture {
 protected:
  void SetUp() override {
    LoaderFixture::SetUp();
    Loader::mstQueryModule.Startup(0);
    Loader::lsPoolModule.Startup(0);
    imageA = WritePack(PackA());
    imageB = WritePack(PackB());
    // Two directory entries that the disc does not bear out: packs/a.pak is written without a
    // table for "Ghost", and packs/missing.pak is not written at all. They make a lookup fail at
    // different points, one after the pack's header was read, the other on the file itself.
    Tools::PackRecipe ghost{"packs/a.pak", 2048, {Tools::DomainRecipe{"Ghost", 9, 0, {}}}};
    Tools::PackRecipe lost{"packs/missing.pak", 2048, {Tools::DomainRecipe{"Lost", 10, 0, {}}}};
    RegisterDirectory({PackA(), PackB(), ghost, lost});
  }
  void TearDown() override {
    Loader::lsPoolModule.Shutdown(0);
    Loader::mstQueryModule.Shutdown(0);
    LoaderFixture::TearDown();
  }
  static void Update() {
    Loader::mstQueryModule.Update(0);
    Loader::lsPoolModule.Update(0);
  }
  // Updates until every answer has come.
  static bool Answered(std::initializer_list<const Answer*> answers) {
    return Pump([&] {
      Update();
      for (const Answer* a : answers)
        if (a->calls == 0) return false;
      return true;
    });
  }
  // Counts by exact offset and length and does not look at the file, so it suits tests in which a
  // single pack is read.
  int ReadsAt(s32 offset, s32 length) {
    int n = 0;
    for (int i = 0; i < Platform::DVD::ServedCount(); ++i) {
      Platform::DVD::ServedRequest r{};
      if (Platform::DVD::GetServed(i, &r) && r.command == static_cast<u32>(DVD_COMMAND_READ) && r.offset == offset && r.length == length) ++n;
    }
    return n;
  }

  Tools::PackImage imageA, imageB;
};

// The first query waits for a master table and a domain table. The second finds both held by the
// table manager, so its callback runs before FindSection returns and it leaves nothing in the
// list.
TEST_F(QueryTest, AQueryWhoseTablesAreInIsAnsweredAtOnce) {
  Loader::SectionKey key = Key(kP, "one");
  Answer first(nullptr, "first");
  Loader::FindSection(&first, &key);
  EXPECT_EQ(first.calls, 0) << "the tables must be read first";
  ASSERT_TRUE(Answered({&first}));
  ASSERT_NE(first.entry, nullptr);
  EXPECT_EQ(first.pack, "packs/a.pak");
  EXPECT_EQ(first.sector, 2048);
  EXPECT_EQ(first.entry->sizeOnDisk.Get(), 5000);

  Answer again(nullptr, "again");
  Loader::FindSection(&again, &key);
  EXPECT_EQ(again.calls, 1) << "answered within FindSection";
  EXPECT_EQ(again.entry, first.entry);
  EXPECT_TRUE(Loader::mstQueryModule.queryList.Empty());
}

// The second query is placed before any table is in, so it has to make do with the reads of the
// first. The two tables counted at the end are the pack's master table and the domain's own.
TEST_F(QueryTest, TwoQueriesOfOneDomainReadEachTableOnce) {
  Loader::SectionKey k0 = Key(kP, "one", 0), k1 = Key(kP, "one", 1);
  Answer a(nullptr, "a"), b(nullptr, "b");
  Loader::FindSection(&a, &k0);
  Loader::FindSection(&b, &k1);
  ASSERT_TRUE(Answered({&a, &b}));
  ASSERT_NE(a.entry, nullptr);
  ASSERT_NE(b.entry, nullptr);
  EXPECT_EQ(b.entry->sizeOnDisk.Get(), 100);
  EXPECT_EQ(ReadsAt(0, 2048), 1) << "one header read";
  EXPECT_EQ(ReadsAt(imageA.domains[0].tableOffset, 2048), 1) << "one domain-table read";
  EXPECT_EQ(Loader::GetTableManager()->Count(), 2);
}

TEST_F(QueryTest, QueriesAreAnsweredInTheirOrder) {
  std::vector<std::string> order;
  // "nowhere" is not in the directory and "two" shares its pack with "one", yet neither may
  // overtake: a query is answered only when those before it are done.
  Loader::SectionKey k3 = Key(kP, "three"), k1 = Key(kP, "one"), k2 = Key(kP, "two"), kx = Key(kP, "nowhere");
  Answer three(&order, "three"), one(&order, "one"), two(&order, "two"), nowhere(&order, "nowhere");
  Loader::FindSection(&three, &k3);
  Loader::FindSection(&one, &k1);
  Loader::FindSection(&nowhere, &kx);
  Loader::FindSection(&two, &k2);
  ASSERT_TRUE(Answered({&three, &one, &two, &nowhere}));
  EXPECT_EQ(order, (std::vector<std::string>{"three", "one", "nowhere", "two"}));
  EXPECT_EQ(three.sector, 1024);
  EXPECT_EQ(nowhere.error, LoadErrorCB::LOADERROR_FILE_NOT_FOUND) << "a domain the directory does not list";
  for (const Answer* a : {&three, &one, &two, &nowhere}) EXPECT_EQ(a->calls, 1) << a->label;
}

TEST_F(QueryTest, EntriesMatchByKindKeyLanguageAndExclusion) {
  struct Case {
    const char* what;
    Loader::SectionKey key;
    int wantSize;  // -1: no entry
  };
  // A user key of -1 matches whatever key the entry has; other values must match exactly, as must
  // language and parcel type. Key 0 with language 5 fails because the first entry has only the key
  // right and the language 5 entry only the language.
  const Case cases[] = {
      {"any user key takes the first of the kind", Key(kP, "one", -1), 5000},
      {"user key 1", Key(kP, "one", 1), 100},
      {"language 5, user key 3", Key(kP, "one", 3, 5), 64},
      {"language 5 does not match language 0", Key(kP, "one", 0, 5), -1},
      {"an excluded entry never matches", Key(kPTEX, "one", -1), -1},
      {"no such user key", Key(kP, "one", 2), -1},
      {"other parcel type", Loader::SectionKey{kP, "one", 0, 0, KZStructs::PARCEL_TYPE_UNDEFINED, nullptr}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader::SectionKey key = c.key;
    Answer a(nullptr, c.what);
    Loader::FindSection(&a, &key);
    ASSERT_TRUE(Answered({&a}));
    EXPECT_EQ(a.calls, 1);
    if (c.wantSize < 0) {
      EXPECT_EQ(a.error, LoadErrorCB::LOADERROR_NO_SECTION_ENTRY);
    } else {
      ASSERT_NE(a.entry, nullptr);
      EXPECT_EQ(a.entry->sizeOnDisk.Get(), c.wantSize);
    }
  }
}

TEST_F(QueryTest, FailuresEndTheQueryOnceAndTheNextGoesOn) {
  std::vector<std::string> order;
  Loader::SectionKey kg = Key(kP, "ghost"), kl = Key(kP, "lost"), k1 = Key(kP, "one");
  Answer ghost(&order, "ghost"), lost(&order, "lost"), one(&order, "one");
  Loader::FindSection(&ghost, &kg);
  Loader::FindSection(&lost, &kl);
  Loader::FindSection(&one, &k1);
  ASSERT_TRUE(Answered({&ghost, &lost, &one}));
  // Answered stops once each query has had a callback; the further updates give a repeated one the
  // chance to come, and the sum of calls would then pass 3.
  for (int i = 0; i < 20; ++i) Update();
  EXPECT_EQ(order, (std::vector<std::string>{"ghost", "lost", "one"}));
  EXPECT_EQ(ghost.error, LoadErrorCB::LOADERROR_NO_MASTER_ENTRY) << "its pack has no table for it";
  EXPECT_EQ(lost.error, LoadErrorCB::LOADERROR_FILE_NOT_FOUND) << "its pack file is missing";
  EXPECT_NE(one.entry, nullptr);
  EXPECT_EQ(ghost.calls + lost.calls + one.calls, 3);
}

// Every failure of a query reaches its callback once: a query whose table
// read ended without a table ends with that read's error when one went to
// it, and with an error of its own when none did.
TEST_F(QueryTest, AQueryWhoseReadEndedWithoutATableIsAnsweredOnce) {
  struct Case {
    const char* what;
    Loader::QueryData::enStatus status;
    bool readReported;
    LoadErrorCB::enError want;
  };
  const Case cases[] = {
      {"domain table, error given", Loader::QueryData::STATUS_LOADING_DST, true, LoadErrorCB::LOADERROR_READING_FILE},
      {"domain table, no error", Loader::QueryData::STATUS_LOADING_DST, false,
       LoadErrorCB::LOADERROR_READING_SECTION_TABLE},
      {"master table, error given", Loader::QueryData::STATUS_LOADING_MST, true, LoadErrorCB::LOADERROR_READING_FILE},
      {"master table, no error", Loader::QueryData::STATUS_LOADING_MST, false,
       LoadErrorCB::LOADERROR_READING_MASTER_TABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader::SectionKey key = Key(kP, "one");
    Answer answer(nullptr, c.what);
    // The query is driven by hand, outside the module: its status is set as if a table read had
    // been under way, and no table is there, so Process has to take the failure path. The read's
    // own error, when there is one, is placed in readErrors first.
    Loader::QueryData q;
    q.Prepare(&answer, &key);
    q.status = c.status;
    if (c.readReported) q.readErrors.HandleError(LoadErrorCB::LOADERROR_READING_FILE);
    TestSupport::ReportCapture reports;
    EXPECT_TRUE(q.Process()) << "the query ends";
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.error, c.want);
    EXPECT_EQ(reports.Has("ended without a table"), !c.readReported) << reports.text();
  }
}

// The list holds eight. The ninth query is refused inside FindSection, before any update, and the
// eight queued ones must still be answered.
TEST_F(QueryTest, AFullQueryListRefusesAtOnce) {
  std::vector<Loader::SectionKey> keys(9, Key(kP, "one"));
  std::vector<Answer> answers;
  // Filled completely before the first FindSection, because the queries are given pointers to
  // these elements and a growing vector would move them.
  for (int i = 0; i < 9; ++i) answers.emplace_back(nullptr, "q");
  TestSupport::ReportCapture reports;
  for (int i = 0; i < 9; ++i) Loader::FindSection(&answers[i], &keys[i]);
  EXPECT_EQ(answers[8].error, LoadErrorCB::LOADERROR_UNKNOWN);
  EXPECT_TRUE(reports.Has("all 8 queries in use"));
  ASSERT_TRUE(Pump([&] {
    Update();
    return Loader::mstQueryModule.queryList.Empty();
  }));
  for (int i = 0; i < 8; ++i) EXPECT_NE(answers[i].entry, nullptr);
}

// ---------------------------------------------------------------------------
// Streams

class StreamTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    buffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, kBuffer, 32);
  }
  void TearDown() override {
    DeleteArray(Memory::GlobalHeap, buffer, kBuffer);
    QueryTest::TearDown();
  }
  // Updates until the state answers other than 2 (working).
  template <class F>
  int Settle(F state) {
    // The states are 2 for working, 1 for done and 0 for failed or refused. Starting from 2 means
    // that if Pump gives up, the caller gets 2 and its own comparison fails as well.
    int r = 2;
    EXPECT_TRUE(Pump([&] {
      Update();
      return (r = state()) != 2;
    }));
    return r;
  }
  static constexpr int kBuffer = 16384;
  unsigned char* buffer = nullptr;
};

TEST_F(StreamTest, ConnectsReadsSectorsAndDisconnects) {
  Loader::LoadStream* s = Loader::GrabLoadStream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->CurrSectorSize(), 2048);
  s->Connect(kP, "one", 0, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, "one", false);
  ASSERT_EQ(Settle([&] { return s->IsConnected(); }), 1);
  EXPECT_EQ(s->GetSectionSize(), 5000);
  EXPECT_EQ(s->baseOffset, imageA.domains[0].sectionOffsets[0]);
  EXPECT_EQ(s->TableEntry().namePtr.Raw(), 0u) << "pointer fields of the copy are cleared";
  EXPECT_EQ(s->TableEntry().metaRecord.Raw(), 0u);

  // The meta records are copied as laid out: 16, 10 (+2) and 8 bytes.
  int count = 0;
  const u8* meta = static_cast<const u8*>(s->GetMetaRecords(&count));
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::memcmp(meta, "AAA", 4), 0);
  EXPECT_EQ(std::memcmp(meta + 16, "BBB", 4), 0);
  // 28 is 16 + 10 + 2 bytes of padding, which bring the third record to a multiple of 4. Its size
  // field of 8 counts the head alone, as it has no payload.
  EXPECT_EQ(std::memcmp(meta + 28, "CCC", 4), 0);
  EXPECT_EQ(Platform::LoadBE<s32>(meta + 28 + 4), 8);

  const std::vector<u8> want = Pattern(5000, 1);
  // Three 2048-byte sectors, 6144 bytes, cover the 5000 of the section, and only those 5000 are
  // compared. With -1 this first read begins at the section's start; the next one names sector 1
  // and so starts at byte 2048.
  s->ReadSectors(reinterpret_cast<char*>(buffer), 3, -1);
  ASSERT_EQ(Settle([&] { return s->ReadIsDone(); }), 1);
  EXPECT_EQ(std::memcmp(buffer, want.data(), want.size()), 0);
  s->ReadSectors(reinterpret_cast<char*>(buffer), 1, 1);
  ASSERT_EQ(Settle([&] { return s->ReadIsDone(); }), 1);
  EXPECT_EQ(std::memcmp(buffer, want.data() + 2048, 2048), 0);

  s->Disconnect();
  ASSERT_EQ(Settle([&] { return s->IsDisconnected(); }), 1);
  Loader::FreeLoadStream(s);
  EXPECT_EQ(Loader::lsPoolModule.InUse(), 0);
  EXPECT_EQ(Blocks(Domains::MEMVOL_IDX_WORK), 1) << "only the directory: the meta copy is released";
}

TEST_F(StreamTest, ReadsOutsideTheSectionAreRefused) {
  Loader::LoadStream* s = Loader::GrabLoadStream();
  s->Connect(kP, "one", 1, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr, true);
  ASSERT_EQ(Settle([&] { return s->IsConnected(); }), 1);
  TestSupport::ReportCapture reports;
  s->ReadSectors(reinterpret_cast<char*>(buffer), 2, -1);  // the section is one sector
  EXPECT_EQ(s->ReadIsDone(), 0);
  EXPECT_TRUE(reports.Has("outside the section"));
  // Freed while connected and with no Disconnect first, so the stream needs further updates to
  // close its file before the pool counts it back.
  Loader::FreeLoadStream(s);
  ASSERT_TRUE(Pump([&] {
    Update();
    return Loader::lsPoolModule.InUse() == 0;
  })) << "the freed stream closes its file and goes back";
}

TEST_F(StreamTest, FailedConnectsEndWithTheErrorAndCloseTheFile) {
  // A section whose sectors pass the end of the file.
  Tools::PackImage bad = imageB;
  auto* entry = reinterpret_cast<KZStructs::TableEntry*>(bad.bytes.data() + bad.domains[0].tableOffset + 32);
  // At 1024 bytes a sector, 1000 sectors are 1024000 bytes, far past the end of a pack that holds
  // a 3000-byte section.
  entry->startSector = 1000;
  WriteDiscFile("packs/b.pak", bad.bytes);
  TestSupport::ReportCapture reports;
  Loader::LoadStream* past = Loader::GrabLoadStream();
  past->Connect(kP, "three", 0, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr, false);
  // A 0 from IsConnected alone is not taken as the end: the state counts as working until the
  // connect stage is DONE too, so that fileOpen is checked after the failed connect has closed its
  // file.
  EXPECT_EQ(Settle([&] { return past->IsConnected() == 0 && past->worker.connect.stage == Loader::ConnectInfo::STAGE_DONE ? 0 : 2; }), 0);
  EXPECT_TRUE(reports.Has("runs past the end")) << reports.text();
  EXPECT_FALSE(past->fileOpen);

  Loader::LoadStream* missing = Loader::GrabLoadStream();
  missing->Connect(kP, "one", 7, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr, false);
  EXPECT_EQ(Settle([&] { return missing->IsConnected(); }), 0);
  EXPECT_EQ(missing->worker.connect.ourQuery.errorStatus, LoadErrorCB::LOADERROR_NO_SECTION_ENTRY);
  Loader::FreeLoadStream(past);
  Loader::FreeLoadStream(missing);
  EXPECT_EQ(Loader::lsPoolModule.InUse(), 0);
}

TEST_F(StreamTest, AStreamFreedWhileItsQueryWaitsIsForgotten) {
  Loader::LoadStream* s = Loader::GrabLoadStream();
  s->Connect(kP, "one", 0, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr, false);
  ASSERT_EQ(s->worker.connect.stage, Loader::ConnectInfo::STAGE_QUERY_FOR_PACKFILE_WAIT);
  Loader::FreeLoadStream(s);
  EXPECT_TRUE(Loader::mstQueryModule.queryList.Empty());
  ASSERT_TRUE(Pump([&] {
    Update();
    return Loader::mstQueryModule.loadQueue.Empty();
  }));
  // Freeing the stream drops its query but not the read already under way, so the master table
  // arrives and is kept; the domain table was not yet asked for, hence 1. The next stream, for
  // another domain of the same pack, must still connect.
  EXPECT_EQ(Loader::GetTableManager()->Count(), 1) << "the master read still registers its table";
  Loader::LoadStream* next = Loader::GrabLoadStream();
  next->Connect(kP, "two", 0, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr, false);
  EXPECT_EQ(Settle([&] { return next->IsConnected(); }), 1);
  Loader::FreeLoadStream(next);
}

TEST_F(StreamTest, SeventeenthStreamIsRefused) {
  std::vector<Loader::LoadStream*> streams;
  for (int i = 0; i < 16; ++i) streams.push_back(Loader::GrabLoadStream());
  TestSupport::ReportCapture reports;
  EXPECT_EQ(Loader::GrabLoadStream(), nullptr);
  EXPECT_TRUE(reports.Has("no load stream free"));
  for (Loader::LoadStream* s : streams) Loader::FreeLoadStream(s);
  EXPECT_EQ(Loader::lsPoolModule.InUse(), 0);
}

}  // namespace
