#include "Engine/IO/DB/Table.h"

#include "tests/Support/DBTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DB;
using IO::Serialize::Reader;
using IO::Serialize::SizeFinder;
using IO::Serialize::Writer;

using U8Col = Column<DataUInteger<u8>>;
using I16Col = Column<DataInteger<s16>>;
using I32Col = Column<DataInteger<s32>>;
using U32Col = Column<DataUInteger<u32>>;
using I64Col = Column<DataInteger64>;
using FloatCol = Column<DataFloating<float>>;
using Str32Col = Column<DataString<32>>;
using DateCol = Column<DataDate>;
using VarCol = Column<DataByteArrayVar>;

struct TableDeleter {
  void operator()(Table* t) const { Table::Destroy(t); }
};
using TablePtr = std::unique_ptr<Table, TableDeleter>;

TablePtr MakeTable(unsigned maxEntries, const char* name = "WorkoutDataTable") {
  return TablePtr(Table::Create(name, maxEntries));
}

std::vector<std::string> ColumnNames(const Table& t) {
  std::vector<std::string> names;
  for (ColumnBase* c : Elements<ColumnBase>(t.GetColumns())) names.push_back(c->name);
  return names;
}

using DBTest::Day;
using DBTest::Name32;

TEST(Table, CreationChecksMaxEntries) {
  EXPECT_EQ(Table::Create("T", 0), nullptr);
  EXPECT_EQ(Table::Create("T", 3), nullptr);
  EXPECT_EQ(Table::Create("T", 0x80000000u), nullptr);  // a power of two the heap cannot hold
  EXPECT_EQ(Table::Create("T", Table::kMaxEntriesLimit * 2), nullptr);  // more than any table of the system
  EXPECT_NE(TablePtr(Table::Create("T", Table::kMaxEntriesLimit)), nullptr);
  TablePtr t = MakeTable(1);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->IsLocked());
  EXPECT_EQ(t->GetEntriesNum(), 0u);
}

TEST(Table, PrimaryColumnsComeFirstInTheOrderAdded) {
  TablePtr t = MakeTable(4);
  ASSERT_NE(t->AddColumn<I32Col>("A", 0, false, false, false), nullptr);
  ASSERT_NE(t->AddColumn<I32Col>("P1", 0, false, false, true), nullptr);
  ASSERT_NE(t->AddColumn<I32Col>("B", 0, false, false, false), nullptr);
  ASSERT_NE(t->AddColumn<I32Col>("P2", 0, false, false, true), nullptr);
  EXPECT_EQ(ColumnNames(*t), (std::vector<std::string>{"P1", "P2", "A", "B"}));
  EXPECT_EQ(t->GetPrimaryColumnsNum(), 2u);
  EXPECT_EQ(t->FindColumn("p1"), t->FindColumn("P1"));  // names are found by their case-folded hash
}

TEST(Table, AddColumnOfAnExistingName) {
  TablePtr t = MakeTable(4);
  I32Col* c = t->AddColumn<I32Col>("Calories", 10, false, false, false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(t->AddColumn<I32Col>("Calories", 99, true, true, false), c);
  EXPECT_EQ(c->defaultValue.data, 10);
  EXPECT_EQ(t->AddColumn<U32Col>("Calories", 1, false, false, false), nullptr);
  EXPECT_EQ(t->AddColumn<I32Col>("Calories", 1, false, false, true), nullptr);
  EXPECT_EQ(t->GetColumnsNum(), 1u);
}

TEST(Table, AddColumnFillsExistingEntriesAndMarksThemChanged) {
  TablePtr t = MakeTable(8);
  t->AddColumn<I32Col>("Id", 0, false, false, true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t->PushEntry());
    ASSERT_TRUE(t->SetFieldOfLast<I32Col>("Id", i));
  }
  ASSERT_TRUE(t->Lock());
  for (unsigned i = 0; i < 3; ++i) EXPECT_FALSE(t->GetEntryFlag(i, Table::kEntryChanged));
  EXPECT_EQ(t->AddColumn<FloatCol>("Weight", 1.5f, false, false, false), nullptr);  // locked
  t->Unlock();
  ASSERT_NE(t->AddColumn<FloatCol>("Weight", 1.5f, false, false, false), nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(*t->GetField<FloatCol>("Weight", i), 1.5f);
    EXPECT_TRUE(t->GetEntryFlag(i, Table::kEntryChanged));
  }
}

TEST(Table, KeepsTheNewestEntriesOfAHistory) {
  TablePtr t = MakeTable(4);
  t->AddColumn<I32Col>("Id", -1, false, false, true);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(t->PushEntry());
    ASSERT_TRUE(t->SetFieldOfLast<I32Col>("Id", 100 + i));
  }
  ASSERT_EQ(t->GetEntriesNum(), 4u);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(*t->GetField<I32Col>("Id", i), static_cast<s32>(102 + i));

  // With a maximum of one entry a push replaces the entry by the defaults.
  TablePtr one = MakeTable(1);
  one->AddColumn<I32Col>("Id", -1, false, false, true);
  one->PushEntry();
  one->SetFieldOfLast<I32Col>("Id", 5);
  ASSERT_TRUE(one->PushEntry());
  EXPECT_EQ(one->GetEntriesNum(), 1u);
  EXPECT_EQ(*one->GetFieldOfLast<I32Col>("Id"), -1);
}

TEST(Table, ALockedTableRefusesChanges) {
  TablePtr t = MakeTable(2);
  t->AddColumn<I32Col>("Id", 0, false, false, true);
  for (int i = 0; i < 2; ++i) {
    t->PushEntry();
    t->SetFieldOfLast<I32Col>("Id", i);
  }
  ASSERT_TRUE(t->Lock());
  EXPECT_TRUE(t->Lock());  // already locked
  EXPECT_FALSE(t->PushEntry());
  EXPECT_EQ(t->GetEntriesNum(), 2u);
  EXPECT_EQ(*t->GetField<I32Col>("Id", 0), 0);
  EXPECT_FALSE(t->PopFront());
  EXPECT_FALSE(t->SetField<I32Col>("Id", 0, 9));
  EXPECT_FALSE(t->CopyEntries(0, 0));
  EXPECT_FALSE(t->CopyEntries(0, 1));
  EXPECT_NE(t->GetField<I32Col>("Id", 1), nullptr);  // reading stays possible
  t->SetEntryFlag(0, 0x80, true);                     // and flags can be set
  EXPECT_TRUE(t->GetEntryFlag(0, 0x80));
}

TEST(Table, LockProvesPrimaryKeysUnique) {
  TablePtr none = MakeTable(4);
  none->AddColumn<I32Col>("Value", 0, false, false, false);
  EXPECT_FALSE(none->Lock());

  TablePtr t = MakeTable(8);
  t->AddColumn<I32Col>("User", 0, false, false, true);
  t->AddColumn<DateCol>("Day", Day(0), false, false, true);
  t->AddColumn<I32Col>("Calories", 0, false, false, false);
  auto add = [&](s32 user, int day, s32 kcal) {
    ASSERT_TRUE(t->PushEntry());
    ASSERT_TRUE(t->SetFieldOfLast<I32Col>("User", user));
    ASSERT_TRUE(t->SetFieldOfLast<DateCol>("Day", Day(day)));
    ASSERT_TRUE(t->SetFieldOfLast<I32Col>("Calories", kcal));
  };
  add(1, 100, 250);
  add(2, 100, 300);
  add(1, 101, 120);  // differs in the second key column
  EXPECT_TRUE(t->Lock());
  t->Unlock();
  add(2, 100, 999);  // same key as entry 1, and changed
  EXPECT_FALSE(t->Lock());
  EXPECT_FALSE(t->IsLocked());
  // Both copies unchanged: the key check does not look at them.
  t->SetAllEntryFlag(Table::kEntryChanged, false);
  EXPECT_TRUE(t->Lock());
  t->Unlock();
  // Resolving the clash by copying: the copy takes entry 2's key, so it is
  // checked again like any changed entry.
  ASSERT_TRUE(t->SetField<I32Col>("Calories", 1, 999));
  ASSERT_TRUE(t->CopyEntries(2, 3));
  EXPECT_EQ(*t->GetField<I32Col>("Calories", 3), 120);
  EXPECT_TRUE(t->GetEntryFlag(3, Table::kEntryChanged));
  EXPECT_FALSE(t->GetEntryFlag(2, Table::kEntryChanged)) << "the source is not changed";
  EXPECT_FALSE(t->Lock());
  ASSERT_TRUE(t->SetField<DateCol>("Day", 3, Day(102)));
  EXPECT_TRUE(t->Lock());
}

TEST(Table, TypedFieldsOfTheTypesTheGameUses) {
  TablePtr t = MakeTable(16, "UserTable");
  t->AddColumn<Str32Col>("Name", Name32(""), false, false, true);
  t->AddColumn<U8Col>("Age", 30, false, false, false);
  t->AddColumn<I16Col>("Height", 170, false, false, false);
  t->AddColumn<I32Col>("Points", 0, false, false, false);
  t->AddColumn<I64Col>("Steps", 0, false, false, false);
  t->AddColumn<FloatCol>("Weight", 70.0f, false, false, false);
  t->AddColumn<DateCol>("Since", Day(152384), false, false, false);

  EXPECT_EQ(t->GetFieldOfLast<U8Col>("Age"), nullptr);
  EXPECT_FALSE(t->SetFieldOfLast<U8Col>("Age", 1));

  ASSERT_TRUE(t->PushEntry());
  ASSERT_TRUE(t->SetFieldOfLast<Str32Col>("Name", Name32("Alex")));
  ASSERT_TRUE(t->SetFieldOfLast<U8Col>("Age", 41));
  ASSERT_TRUE(t->SetFieldOfLast<I64Col>("Steps", 1LL << 40));
  EXPECT_STREQ(*t->GetFieldOfLast<Str32Col>("Name"), "Alex");
  EXPECT_EQ(*t->GetFieldOfLast<U8Col>("Age"), 41);
  EXPECT_EQ(*t->GetFieldOfLast<I16Col>("Height"), 170);
  EXPECT_EQ(*t->GetFieldOfLast<I64Col>("Steps"), 1LL << 40);
  EXPECT_EQ(*t->GetFieldOfLast<FloatCol>("Weight"), 70.0f);
  EXPECT_EQ(t->GetFieldOfLast<DateCol>("Since")->ldn, 152384);

  // The type code is checked on every access.
  EXPECT_EQ(t->GetFieldOfLast<I32Col>("Age"), nullptr);
  EXPECT_FALSE(t->SetFieldOfLast<U32Col>("Points", 5));
  EXPECT_EQ(t->GetColumn<U8Col>(nullptr), nullptr);
  EXPECT_EQ(t->GetField<U8Col>("Missing", 0), nullptr);
  EXPECT_EQ(t->GetField<U8Col>("Age", 1), nullptr);
  EXPECT_TRUE(t->Lock());
}

TEST(Table, VariableByteArrayFieldsAreCopied) {
  TablePtr t = MakeTable(2);
  t->AddColumn<I32Col>("Id", 0, false, false, true);
  unsigned char bytes[3] = {1, 2, 3};
  t->AddColumn<VarCol>("Raw", ByteArrayVar{3, bytes}, false, false, false);
  t->PushEntry();
  bytes[0] = 9;  // the column holds its own copies
  const ByteArrayVar* raw = t->GetFieldOfLast<VarCol>("Raw");
  ASSERT_EQ(raw->size, 3u);
  EXPECT_EQ(raw->data[0], 1);
  unsigned char other[5] = {5, 4, 3, 2, 1};
  ASSERT_TRUE(t->SetFieldOfLast<VarCol>("Raw", ByteArrayVar{5, other}));
  raw = t->GetFieldOfLast<VarCol>("Raw");
  EXPECT_EQ(raw->size, 5u);
  EXPECT_NE(raw->data, other);
  EXPECT_EQ(raw->data[4], 1);
}

// --- Serialised form -----------------------------------------------------------------

std::vector<unsigned char> Save(const Table& t) {
  SizeFinder sf;
  t.FindSizeLocally(&sf);
  std::vector<unsigned char> bytes(sf.GetWrittenBytes(), 0);
  Writer w(bytes.data(), static_cast<unsigned>(bytes.size()));
  t.SerializeLocally(&w);
  EXPECT_EQ(w.GetWrittenBytes(), bytes.size());
  return bytes;
}

TEST(Table, WorkedLayout) {
  TablePtr t = MakeTable(4);
  t->AddColumn<U8Col>("Id", 0, false, true, true);
  t->AddColumn<I16Col>("Kcal", -2, true, false, false);
  t->PushEntry();
  t->SetFieldOfLast<U8Col>("Id", 5);
  t->PushEntry();
  t->SetFieldOfLast<U8Col>("Id", 6);
  t->SetFieldOfLast<I16Col>("Kcal", 0x0102);
  ASSERT_TRUE(t->Lock());
  t->SetEntryFlag(1, 0x40, true);
  const std::vector<unsigned char> expected = {
      2, 0, 0, 0,                       // columns
      1, 0, 0, 0,                       // primary columns
      0, 'I', 'd', 0, 0, 1, 0,          // DT_UInt8 "Id", write no, read yes, default 0
      5, 'K', 'c', 'a', 'l', 0, 1, 0, 0xFE, 0xFF,  // DT_Int16 "Kcal", default -2
      2, 0, 0, 0,                       // entries
      5, 0x00, 0xFE, 0xFF, 0x00,        // entry 0: Id, flag, Kcal, flag
      6, 0x40, 0x02, 0x01, 0x40,        // entry 1, flag byte repeated per column
  };
  EXPECT_EQ(Save(*t), expected);
}

TEST(Table, RoundTripsEveryColumnType) {
  TablePtr t = MakeTable(8);
  for (int code = 0; code < DT_DataTypeCount; ++code) {
    std::string name = "C" + std::to_string(code);
    ASSERT_NE(t->NewColumn(static_cast<DataType>(code), name.c_str(), code & 1, code & 2, 8, code == 2), nullptr);
  }
  // Defaults are left to the creator: read them from a zeroed stream.
  const unsigned char zeros[64] = {};
  for (ColumnBase* c : Elements<ColumnBase>(t->GetColumns())) {
    Reader zero(zeros, sizeof(zeros));
    ASSERT_TRUE(c->DeserializeDefault(&zero));
  }
  for (unsigned i = 0; i < 3; ++i) t->PushEntry();
  for (ColumnBase* c : Elements<ColumnBase>(t->GetColumns())) {
    for (unsigned i = 0; i < 3; ++i) {
      char text[8];
      std::snprintf(text, sizeof(text), "%u", 7 * i + 1);
      if (!c->FromString(i, text)) {
        c->FromString(i, nullptr);
      }
    }
  }
  static_cast<Column<DataDate>*>(t->FindColumn("C17"))->Entry(1).data.ldn = 152384;
  static_cast<VarCol*>(t->FindColumn("C13"))->Entry(2).FixDataSize(9);
  std::memset(static_cast<VarCol*>(t->FindColumn("C13"))->Entry(2).data.data, 0x5A, 9);
  ASSERT_TRUE(t->Lock());
  std::vector<unsigned char> bytes = Save(*t);

  TablePtr back = MakeTable(8);
  Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  ASSERT_EQ(back->DeserializeLocally(&r), DBR_Success);
  EXPECT_TRUE(back->IsLocked());
  EXPECT_EQ(back->GetEntriesNum(), 3u);
  EXPECT_EQ(back->GetPrimaryColumnsNum(), 1u);
  EXPECT_EQ(Save(*back), bytes);
  for (ColumnBase* c : Elements<ColumnBase>(back->GetColumns())) {
    ColumnBase* original = t->FindColumn(c->name);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(c->GetElementType(), original->GetElementType());
    EXPECT_EQ(c->shouldWriteToExternalDatabase, original->shouldWriteToExternalDatabase);
    EXPECT_EQ(c->shouldReadFromExternalDatabase, original->shouldReadFromExternalDatabase);
  }
}

TEST(Table, ReadingHeaders) {
  // The first primaryColumnsCount columns read are primary.
  TablePtr src = MakeTable(4);
  src->AddColumn<I32Col>("A", 0, false, false, true);
  src->AddColumn<I32Col>("B", 0, false, false, true);
  src->AddColumn<I32Col>("C", 0, false, false, false);
  std::vector<unsigned char> bytes = Save(*src);
  TablePtr t = MakeTable(4);
  Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  ASSERT_EQ(t->DeserializeColumnHeaders(&r), DBR_Success);
  EXPECT_TRUE(t->FindColumn("A")->isPrimary);
  EXPECT_TRUE(t->FindColumn("B")->isPrimary);
  EXPECT_FALSE(t->FindColumn("C")->isPrimary);

  // Into a table that has a column already: nothing is added.
  TablePtr busy = MakeTable(4);
  busy->AddColumn<I32Col>("Z", 0, false, false, true);
  Reader r2(bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_EQ(busy->DeserializeColumnHeaders(&r2), DBR_Error_Internal);
  EXPECT_EQ(busy->GetColumnsNum(), 1u);
  busy->Lock();
  Reader r3(bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_EQ(busy->DeserializeLocally(&r3), DBR_Error_Internal);
}

}  // namespace
