/*
 * Checks whole databases as the manager creates, saves, loads and destroys them, and how loading
 * treats damaged streams. Save and Load wrap the manager's two-step serialisation,
 * FillPlayerDatabase supplies realistic content, and StreamBuilder writes the same format by hand
 * so that single fields can be wrong. A successful Load replaces the database behind the handle,
 * while a failed one must leave that database and its contents untouched. The manager is one
 * shared instance, so the fixture resets it around each test.
 */
#include "Engine/IO/DB/Database.h"

#include "tests/Support/DBTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace DB;
using IO::Serialize::DataZone;
using IO::Serialize::Reader;
using IO::Serialize::Writer;
using Bytes = std::vector<unsigned char>;

using U32Col = Column<DataUInteger<u32>>;
using I32Col = Column<DataInteger<s32>>;
using FloatCol = Column<DataFloating<float>>;
using Str32Col = Column<DataString<32>>;
using DateCol = Column<DataDate>;

class Database_ : public testing::Test {
 protected:
  void SetUp() override { Manager::Reset(); }
  void TearDown() override { Manager::Reset(); }
};

using DBTest::Day;
using DBTest::Name32;

// The size is asked for first and the writer gets exactly that many bytes, so the check at the end
// catches a size pass and a write pass that disagree about the layout.
Bytes Save(const DatabaseHandle& db) {
  Manager* m = Manager::Inst();
  Bytes bytes(m->_GetSerializeSizeLocal(db), 0);
  Writer w(bytes.data(), static_cast<unsigned>(bytes.size()));
  m->_SerializeLocally(db, &w);
  EXPECT_EQ(w.GetWrittenBytes(), bytes.size());
  return bytes;
}

DBResult Load(const Bytes& bytes, DatabaseHandle& db) {
  Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  return Manager::Inst()->_DeserializeLocally(&r, db);
}

// A player database shaped like the game's.
void FillPlayerDatabase(Database* db, int workouts) {
  // Returns void because the ASSERT macros leave the function with a plain return. A failure here
  // ends this helper but not the test that called it.
  Table* users = db->CreateTable("UserTable", 4);
  users->AddColumn<Str32Col>("Name", Name32(""), false, false, true);
  users->AddColumn<FloatCol>("Weight", 0.0f, false, false, false);
  users->PushEntry();
  users->SetFieldOfLast<Str32Col>("Name", Name32("Sam"));
  users->SetFieldOfLast<FloatCol>("Weight", 71.5f);
  // Locking clears the changed marks in the flag bytes. Loading locks its tables too, so a saved
  // database and the same one saved again after loading come out byte for byte equal.
  ASSERT_TRUE(users->Lock());

  Table* body = db->CreateTable("UserDataTable", 64);
  body->AddColumn<DateCol>("Date", Day(0), false, false, true);
  body->AddColumn<FloatCol>("Weight", 0.0f, false, false, false);
  body->Lock();

  Table* work = db->CreateTable("WorkoutDataTable", 256);
  work->AddColumn<DateCol>("Date", Day(0), false, false, true);
  work->AddColumn<I32Col>("Index", 0, false, false, true);
  work->AddColumn<I32Col>("Calories", 0, false, false, false);
  for (int i = 0; i < workouts; ++i) {
    work->PushEntry();
    // Three workouts share a day and the index tells them apart: i = 7 gives day 152386 and index
    // 1. The pair is the key, so it must stay unique for Lock to succeed.
    work->SetFieldOfLast<DateCol>("Date", Day(152384 + i / 3));
    work->SetFieldOfLast<I32Col>("Index", i % 3);
    work->SetFieldOfLast<I32Col>("Calories", 100 + i);
  }
  ASSERT_TRUE(work->Lock());

  Table* tips = db->CreateTable("UserExerciseTipsTable", 128);
  tips->AddColumn<U32Col>("Exercise", 0, false, false, true);
  ASSERT_TRUE(tips->Lock());
}

TEST_F(Database_, EmptyDatabaseWorkedBytes) {
  DatabaseHandle db;
  ASSERT_EQ(Manager::CreateDatabase(4, "Main", db), DBR_Success);
  // The first four bytes are the length of the zone in bits, counting themselves: 4 + 5 for "Main"
  // and its zero + 4 for the version + 4 for the table count = 17 bytes, or 136 bits.
  const Bytes expected = {136, 0, 0, 0, 'M', 'a', 'i', 'n', 0, 4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Save(db), expected);
  DatabaseHandle back;
  ASSERT_EQ(Load(expected, back), DBR_Success);
  ASSERT_TRUE(back.IsValid());
  EXPECT_NE(back.GetObject(), db.GetObject());
  EXPECT_EQ(back.GetObject()->GetTablesNum(), 0u);
  EXPECT_EQ(back.GetObject()->GetVersion(), 4u);
  EXPECT_TRUE(back.GetObject()->CheckName("MAIN"));
}

TEST_F(Database_, SavedLoadedAndReplaced) {
  DatabaseHandle db;
  ASSERT_EQ(Manager::CreateDatabase(4, "Main", db), DBR_Success);
  FillPlayerDatabase(db.GetObject(), 300);
  const Bytes saved = Save(db);

  // Play goes on after the save.
  Database* before = db.GetObject();
  // A second handle to the same database. It has to turn invalid when Load replaces the database
  // through db, instead of pointing at a destroyed object.
  DatabaseHandle other = db;
  // Asking for an existing name returns that table unlocked and ignores the new maximum of 1. The
  // push below then alters the live database, so the load has something to undo.
  Table* work = before->CreateTable("WorkoutDataTable", 1);
  EXPECT_FALSE(work->IsLocked());
  EXPECT_EQ(work->GetMaxEntries(), 256u);
  work->PushEntry();
  work->SetFieldOfLast<I32Col>("Calories", -1);

  ASSERT_EQ(Load(saved, db), DBR_Success);
  ASSERT_TRUE(db.IsValid());
  EXPECT_FALSE(other.IsValid());  // the replaced database is gone
  EXPECT_EQ(Save(db), saved);
  Database* now = db.GetObject();
  EXPECT_EQ(now->GetVersion(), 4u);
  EXPECT_EQ(now->GetTablesNum(), 4u);
  for (Table* t : Elements<Table>(now->GetTables())) EXPECT_TRUE(t->IsLocked()) << t->name;
  Table* w = now->GetTable("WorkoutDataTable");
  ASSERT_EQ(w->GetEntriesNum(), 256u);  // the newest 256 of 300
  // 300 workouts went into room for 256, so the first 44 were dropped and entry 0 is the workout
  // with i = 44, at 144 calories.
  EXPECT_EQ(*w->GetField<I32Col>("Calories", 0), 100 + 44);
  EXPECT_EQ(*w->GetFieldOfLast<I32Col>("Calories"), 399);
  EXPECT_EQ(w->GetFieldOfLast<DateCol>("Date")->ldn, 152384 + 299 / 3);
  EXPECT_STREQ(*now->GetTable("usertable")->GetFieldOfLast<Str32Col>("Name"), "Sam");
  EXPECT_EQ(Manager::Inst()->_GetSerializeSizeLocal(db), saved.size());
}

TEST_F(Database_, ManagerHandles) {
  DatabaseHandle a, b, empty;
  ASSERT_EQ(Manager::CreateDatabase(1, "Same", a), DBR_Success);
  ASSERT_EQ(Manager::CreateDatabase(1, "Same", b), DBR_Success);
  EXPECT_NE(a.GetObject(), b.GetObject());
  EXPECT_EQ(Manager::Inst()->_DestroyDatabase(a), DBR_Success);
  EXPECT_FALSE(a.IsValid());
  // Destroying through a handle that is already invalid reports an error and changes nothing; the
  // handle that was never filled behaves the same way.
  EXPECT_EQ(Manager::Inst()->_DestroyDatabase(a), DBR_Error_DoesntExist);
  EXPECT_EQ(Manager::Inst()->_DestroyDatabase(empty), DBR_Error_DoesntExist);
  EXPECT_EQ(Manager::Inst()->_GetSerializeSizeLocal(empty), 0u);
  EXPECT_TRUE(b.IsValid());

  // More databases than one page holds.
  std::vector<DatabaseHandle> many(70);
  for (auto& h : many) ASSERT_EQ(Manager::CreateDatabase(2, "Many", h), DBR_Success);
  EXPECT_NE(Manager::Inst()->databaseHandleList.firstPage, nullptr);
  for (auto& h : many) EXPECT_EQ(Manager::Inst()->_DestroyDatabase(h), DBR_Success);
  // b is still alive here, so firstPage links just the pages added beyond the room the list has to
  // begin with.
  EXPECT_EQ(Manager::Inst()->databaseHandleList.firstPage, nullptr);  // the emptied page is freed
  EXPECT_TRUE(b.IsValid());
  Manager::Reset();
  EXPECT_FALSE(b.IsValid());
}

TEST_F(Database_, CreateTableReturnsTheExistingTableUnlocked) {
  DatabaseHandle db;
  Manager::CreateDatabase(4, "Main", db);
  Table* t = db.GetObject()->CreateTable("UserTable", 8);
  t->AddColumn<I32Col>("Id", 0, false, false, true);
  t->PushEntry();
  ASSERT_TRUE(t->Lock());
  // The name matches without regard to case and the 64 is ignored: the table keeps its maximum of
  // 8 and its entry, but loses its lock.
  EXPECT_EQ(db.GetObject()->CreateTable("USERTABLE", 64), t);
  EXPECT_FALSE(t->IsLocked());
  EXPECT_EQ(t->GetMaxEntries(), 8u);
  EXPECT_EQ(t->GetEntriesNum(), 1u);
  // 6 is not a power of two, so no table is made and the count stays at 1.
  EXPECT_EQ(db.GetObject()->CreateTable("Other", 6), nullptr);
  EXPECT_EQ(db.GetObject()->GetTablesNum(), 1u);
}

// --- Damaged streams --------------------------------------------------------------------

// Writes database streams field by field, so a test can write what a save
// should never hold.
class StreamBuilder {
 public:
  // The buffer has a fixed 16384 bytes and does not grow, so a test stream has to fit into it.
  StreamBuilder() : buf(1 << 14, 0), w(buf.data(), static_cast<unsigned>(buf.size())) {}
  StreamBuilder& Zone() {
    // The open zones form a stack in an array of 8, which limits the nesting. Database and Table
    // open a zone through this call as well, so each of them needs its own End, innermost first.
    w.StartDataZone(&zones[depth++], 32);
    return *this;
  }
  StreamBuilder& End() {
    w.EndDataZone();
    --depth;
    return *this;
  }
  StreamBuilder& U8(unsigned char v) {
    w.WriteData(&v);
    return *this;
  }
  StreamBuilder& U32(unsigned v) {
    w.WriteData(&v);
    return *this;
  }
  StreamBuilder& Str(const char* s) {
    w.WriteString(s, 32);
    return *this;
  }
  StreamBuilder& Raw(const Bytes& b) {
    w.WriteDataArray(b.data(), static_cast<unsigned>(b.size()));
    return *this;
  }
  // Writes version 4 and the declared number of tables. Nothing compares that number with the
  // tables that follow, which lets a test declare more than it writes.
  StreamBuilder& Database(unsigned tables) { return Zone().Str("Main").U32(4).U32(tables); }
  // As with Database, the counts are written as given. primary tells how many of the first columns
  // form the key.
  StreamBuilder& Table(const char* name, unsigned maxEntries, unsigned columns, unsigned primary) {
    return Zone().Str(name).U32(maxEntries).U32(columns).U32(primary);
  }
  // A 32-bit column header with its default.
  StreamBuilder& U32Column(const char* name, unsigned type = DT_UInt32) {
    // A different type changes just the code byte; the default stays 32 bits wide, so an unknown
    // code can be placed in a header that is otherwise regular.
    return U8(static_cast<unsigned char>(type)).Str(name).U8(0).U8(0).U32(0);
  }
  // An entry of one 32-bit column with its flag byte.
  StreamBuilder& Entry(unsigned v, unsigned char flag = 0) { return U32(v).U8(flag); }
  // A well-formed table of two keyed entries.
  StreamBuilder& GoodTable(const char* name) {
    return Table(name, 4, 1, 1).U32Column("Id").U32(2).Entry(1).Entry(2).End();
  }
  // Returns the part written so far and not the whole buffer; zones should be closed before this.
  Bytes Done() {
    Bytes out(buf.begin(), buf.begin() + w.GetWrittenBytes());
    return out;
  }

 private:
  // Must stay above w: members are initialised in the order of declaration, and w takes its
  // pointer from buf.
  Bytes buf;
  Writer w;
  DataZone zones[8];
  int depth = 0;
};

// A table of 2^23 32-character entries with nothing in it: 45 bytes that
// would take a quarter of a gigabyte.
Bytes HugeTableStream() {
  // The bytes add up as 17 for the database header, 18 for the table header, 6 for the column and
  // 4 for the entry count, 45 in all. The maximum is a power of two, so the limit on table size is
  // what has to stop it.
  return StreamBuilder()
      .Database(1)
      .Table("T", 1u << 23, 1, 1)
      .U8(DT_CharString32).Str("A").U8(0).U8(0).Str("")
      .U32(0)
      .End()
      .End()
      .Done();
}

TEST_F(Database_, DeclaredCapacityAboveTheLargestTableIsRefused) {
  const Bytes stream = HugeTableStream();
  EXPECT_EQ(stream.size(), 45u);
  const int freeBefore = Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY);
  DatabaseHandle db;
  EXPECT_EQ(Load(stream, db), DBR_Error_InvalidData);
  EXPECT_FALSE(db.IsValid());
  EXPECT_EQ(Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY), freeBefore);
  // The largest table the system makes still loads, and no larger one is made.
  const Bytes largest =
      StreamBuilder().Database(1).Table("T", Table::kMaxEntriesLimit, 1, 1).U32Column("Id").U32(0).End().End().Done();
  EXPECT_EQ(Load(largest, db), DBR_Success);
  EXPECT_EQ(db.GetObject()->CreateTable("Bigger", Table::kMaxEntriesLimit * 2), nullptr);
}

TEST_F(Database_, BuilderWritesWhatTheManagerReads) {
  Bytes good = StreamBuilder().Database(2).GoodTable("A").GoodTable("B").End().Done();
  DatabaseHandle db;
  ASSERT_EQ(Load(good, db), DBR_Success);
  // Saving gives back the builder's own bytes, which shows that the builder follows the real
  // format. The damaged cases rely on this: otherwise they might fail for some reason other than
  // the one in their name.
  EXPECT_EQ(Save(db), good);
}

TEST_F(Database_, DamagedStreamsFailAndKeepTheLoadedDatabase) {
  struct Case {
    const char* name;
    Bytes stream;
    DBResult expected;
  };
  auto sb = [] { return StreamBuilder(); };
  // DBR_Error_InvalidData stands for contents that cannot be read or lie out of range, and also
  // for a repeated column. DBR_Error_Internal stands for streams that read well but break a rule
  // of the finished database: a repeated table, no key, or changed entries with equal keys. In the
  // second case the zone claims 16 bits, fewer than the 32 of its own length prefix.
  const Case cases[] = {
      {"no bytes", {}, DBR_Error_InvalidData},
      {"zone shorter than its prefix", {16, 0, 0, 0, 'M', 0, 4, 0, 0, 0, 0, 0, 0, 0}, DBR_Error_InvalidData},
      {"database name without terminator", sb().Zone().Raw(Bytes(40, 'x')).End().Done(), DBR_Error_InvalidData},
      {"unknown type code",
       sb().Database(1).Table("T", 4, 1, 1).U32Column("Id", DT_DataTypeCount).U32(0).End().End().Done(),
       DBR_Error_InvalidData},
      {"type code far out of range",
       sb().Database(1).Table("T", 4, 1, 1).U32Column("Id", 0xFF).U32(0).End().End().Done(), DBR_Error_InvalidData},
      {"same column twice, in another case",
       sb().Database(1).Table("T", 4, 2, 1).U32Column("Id").U32Column("ID").U32(0).End().End().Done(),
       DBR_Error_InvalidData},
      {"same table twice", sb().Database(2).GoodTable("UserTable").GoodTable("usertable").End().Done(),
       DBR_Error_Internal},
      {"table without key", sb().Database(1).Table("T", 4, 1, 0).U32Column("Id").U32(0).End().End().Done(),
       DBR_Error_Internal},
      {"changed entries sharing a key",
       sb().Database(1).Table("T", 4, 1, 1).U32Column("Id").U32(2).Entry(7, 1).Entry(7, 1).End().End().Done(),
       DBR_Error_Internal},
      {"more entries than maxEntries",
       sb().Database(1).Table("T", 2, 1, 1).U32Column("Id").U32(3).Entry(1).Entry(2).Entry(3).End().End().Done(),
       DBR_Error_InvalidData},
      {"entry count beyond the stream",
       sb().Database(1).Table("T", 512, 1, 1).U32Column("Id").U32(512).Entry(1).End().End().Done(),
       DBR_Error_InvalidData},
      {"column count beyond the stream",
       sb().Database(1).Table("T", 4, 0x7FFFFFFF, 1).U32Column("Id").U32(0).End().End().Done(),
       DBR_Error_InvalidData},
      {"table count beyond the stream", sb().Database(0xFFFFFFFF).GoodTable("A").End().Done(),
       DBR_Error_InvalidData},
      {"maxEntries zero", sb().Database(1).Table("T", 0, 1, 1).U32Column("Id").U32(0).End().End().Done(),
       DBR_Error_InvalidData},
      {"maxEntries not a power of two",
       sb().Database(1).Table("T", 100, 1, 1).U32Column("Id").U32(0).End().End().Done(), DBR_Error_InvalidData},
      {"maxEntries beyond the heap",
       sb().Database(1).Table("T", 0x80000000u, 1, 1).U32Column("Id").U32(0).End().End().Done(),
       DBR_Error_InvalidData},
      {"maxEntries above the largest table, within the heap", HugeTableStream(), DBR_Error_InvalidData},
      {"byte array longer than the stream",
       sb().Database(1)
           .Table("T", 4, 2, 1)
           .U32Column("Id")
           .U8(DT_ByteArrayVar).Str("Raw").U8(0).U8(0).U32(0)
           .U32(1).U32(1).U8(0).U32(0x7FFFFFFF).U8(0)
           .End().End().Done(),
       DBR_Error_InvalidData},
      {"table name without terminator",
       sb().Database(1).Zone().Raw(Bytes(40, 't')).End().End().Done(), DBR_Error_InvalidData},
      {"second table damaged",
       sb().Database(2).GoodTable("A").Table("B", 4, 1, 1).U32Column("Id", 30).U32(0).End().End().Done(),
       DBR_Error_InvalidData},
  };

  DatabaseHandle db;
  ASSERT_EQ(Manager::CreateDatabase(4, "Main", db), DBR_Success);
  FillPlayerDatabase(db.GetObject(), 20);
  const Bytes before = Save(db);
  // Kept to show that a failed load leaves the very same object in place and not an equal one
  // built anew.
  Database* const original = db.GetObject();

  // Each stream is loaded twice, over a live database and into an empty handle, because a failure
  // has to preserve the first and must not make the second valid.
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.stream, db), c.expected) << c.name;
    EXPECT_EQ(db.GetObject(), original) << c.name;
    EXPECT_EQ(Save(db), before) << c.name;
    DatabaseHandle empty;
    EXPECT_EQ(Load(c.stream, empty), c.expected) << c.name;
    EXPECT_FALSE(empty.IsValid()) << c.name;
  }

  // A good stream cut short anywhere fails and changes nothing.
  Bytes good = StreamBuilder().Database(2).GoodTable("A").GoodTable("B").End().Done();
  // Covers lengths from 0 to one byte short of the whole. Just the failure is checked and not its
  // code, since the cut can fall in different parts of the format; the comparison after the loop
  // would show a change left by one of the loads.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + n);
    EXPECT_NE(Load(cut, db), DBR_Success) << n;
    EXPECT_EQ(db.GetObject(), original) << n;
  }
  EXPECT_EQ(Save(db), before);
}

}  // namespace
