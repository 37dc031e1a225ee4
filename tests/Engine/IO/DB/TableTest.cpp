/*
 * Checks tables: their creation limits, column order, ring of entries, locking, typed field access
 * and stream form. Entries are pushed and their fields set while a table is unlocked; Lock then
 * checks that changed entries have unique primary keys, clears their changed marks and blocks
 * further edits until Unlock. Save and the reading tests cover the byte layout. The last part
 * builds random tables twice from one recipe and compares Lock with a plain check of every pair,
 * both in the answer and in the flag bytes left behind.
 */
#include "Engine/IO/DB/Table.h"

#include "tests/Support/DBTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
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

// Gives an empty pointer when Table::Create refuses the size, so a test that uses a doubtful size
// has to check for null.
TablePtr MakeTable(unsigned maxEntries, const char* name = "WorkoutDataTable") {
  return TablePtr(Table::Create(name, maxEntries));
}

// Follows the table's own column list, so the result shows the stored order and not the order of
// the AddColumn calls.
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
  // 1 is a power of two and so the smallest size allowed.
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
  // P2 was added last but goes behind P1 and ahead of A. The stream stores just the number of key
  // columns, so the key columns have to come first for a reader to recognise them.
  EXPECT_EQ(ColumnNames(*t), (std::vector<std::string>{"P1", "P2", "A", "B"}));
  EXPECT_EQ(t->GetPrimaryColumnsNum(), 2u);
  EXPECT_EQ(t->FindColumn("p1"), t->FindColumn("P1"));  // names are found by their case-folded hash
}

TEST(Table, AddColumnOfAnExistingName) {
  TablePtr t = MakeTable(4);
  I32Col* c = t->AddColumn<I32Col>("Calories", 10, false, false, false);
  ASSERT_NE(c, nullptr);
  // The same name, type and key role return the existing column; the new default of 99 and the two
  // flags are ignored. A different type or key role gives null, as the two calls below show.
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
  // Locking first clears the changed marks from the pushes, so the marks found at the end of the
  // test can come from AddColumn alone.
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
  // Six pushes into room for four drop 100 and 101 and leave 102 to 105, oldest first.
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
  // The table is full, so a push would normally drop the oldest entry. The refusal has to come
  // before that, which is why the count and entry 0 are checked next.
  EXPECT_FALSE(t->PushEntry());
  EXPECT_EQ(t->GetEntriesNum(), 2u);
  EXPECT_EQ(*t->GetField<I32Col>("Id", 0), 0);
  EXPECT_FALSE(t->PopFront());
  EXPECT_FALSE(t->SetField<I32Col>("Id", 0, 9));
  // Even copying an entry onto itself is refused while the table is locked.
  EXPECT_FALSE(t->CopyEntries(0, 0));
  EXPECT_FALSE(t->CopyEntries(0, 1));
  EXPECT_NE(t->GetField<I32Col>("Id", 1), nullptr);  // reading stays possible
  t->SetEntryFlag(0, 0x80, true);                     // and flags can be set
  EXPECT_TRUE(t->GetEntryFlag(0, 0x80));
}

TEST(Table, LockProvesPrimaryKeysUnique) {
  TablePtr none = MakeTable(4);
  none->AddColumn<I32Col>("Value", 0, false, false, false);
  // Without a primary column there is nothing to tell entries apart, so such a table cannot be
  // locked.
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
  // Entries 1 and 3 both have the key (2, 100). The differing calories do not help, as that column
  // is not part of the key.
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
  // Entries 2 and 3 now both have the key (1, 101). Entry 2 is unchanged, but a changed entry is
  // compared with unchanged ones too, so the clash is found.
  EXPECT_FALSE(t->Lock());
  // Key (1, 102) is free, and entry 1 is now the sole holder of (2, 100), so the next Lock
  // succeeds.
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

  // With no entries there is no last one: reading gives null and writing gives false.
  EXPECT_EQ(t->GetFieldOfLast<U8Col>("Age"), nullptr);
  EXPECT_FALSE(t->SetFieldOfLast<U8Col>("Age", 1));

  ASSERT_TRUE(t->PushEntry());
  ASSERT_TRUE(t->SetFieldOfLast<Str32Col>("Name", Name32("Alex")));
  ASSERT_TRUE(t->SetFieldOfLast<U8Col>("Age", 41));
  ASSERT_TRUE(t->SetFieldOfLast<I64Col>("Steps", 1LL << 40));
  EXPECT_STREQ(*t->GetFieldOfLast<Str32Col>("Name"), "Alex");
  EXPECT_EQ(*t->GetFieldOfLast<U8Col>("Age"), 41);
  // Height was not set after the push and shows its default, 170.
  EXPECT_EQ(*t->GetFieldOfLast<I16Col>("Height"), 170);
  EXPECT_EQ(*t->GetFieldOfLast<I64Col>("Steps"), 1LL << 40);
  EXPECT_EQ(*t->GetFieldOfLast<FloatCol>("Weight"), 70.0f);
  EXPECT_EQ(t->GetFieldOfLast<DateCol>("Since")->ldn, 152384);

  // The type code is checked on every access.
  EXPECT_EQ(t->GetFieldOfLast<I32Col>("Age"), nullptr);
  EXPECT_FALSE(t->SetFieldOfLast<U32Col>("Points", 5));
  EXPECT_EQ(t->GetColumn<U8Col>(nullptr), nullptr);
  // An unknown column and an index past the last entry both give null, so callers have to check
  // the pointer before reading through it.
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
  // Looked up again after the set, because a different length replaces the buffer.
  raw = t->GetFieldOfLast<VarCol>("Raw");
  EXPECT_EQ(raw->size, 5u);
  EXPECT_NE(raw->data, other);
  EXPECT_EQ(raw->data[4], 1);
}

// --- Serialised form -----------------------------------------------------------------

std::vector<unsigned char> Save(const Table& t) {
  // Measures first and then writes into exactly that space. The bytes hold columns and entries but
  // neither the name nor the maximum, so a reader needs a table created with enough room
  // beforehand.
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
  // Set after Lock, which has already cleared the changed marks; the saved flag bytes are
  // therefore 0x00 and 0x40 with no other bit in them. Numbers are stored low byte first, so the
  // default -2, or 0xFFFE, appears as FE FF.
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
    // The low two bits of the code run through the four combinations of the two external flags,
    // and code 2, the 32-bit unsigned type, becomes the one key column.
    ASSERT_NE(t->NewColumn(static_cast<DataType>(code), name.c_str(), code & 1, code & 2, 8, code == 2), nullptr);
  }
  // Defaults are left to the creator: read them from a zeroed stream.
  const unsigned char zeros[64] = {};
  for (ColumnBase* c : Elements<ColumnBase>(t->GetColumns())) {
    // Each column gets a reader of its own that starts at the first zero. 64 bytes are ample,
    // since the longest fixed value takes 32 and a variable array reads a size of 0.
    Reader zero(zeros, sizeof(zeros));
    ASSERT_TRUE(c->DeserializeDefault(&zero));
  }
  for (unsigned i = 0; i < 3; ++i) t->PushEntry();
  for (ColumnBase* c : Elements<ColumnBase>(t->GetColumns())) {
    for (unsigned i = 0; i < 3; ++i) {
      char text[8];
      // Gives 1, 8 and 15 for the three entries, so the key column holds distinct values and the
      // Lock below can succeed. Types that do not accept such a text fall back to their default.
      std::snprintf(text, sizeof(text), "%u", 7 * i + 1);
      if (!c->FromString(i, text)) {
        c->FromString(i, nullptr);
      }
    }
  }
  static_cast<Column<DataDate>*>(t->FindColumn("C17"))->Entry(1).data.ldn = 152384;
  // Entries 0 and 1 of this column stay empty while entry 2 has 9 bytes, so the stream carries
  // entries of different lengths.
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
  // Saving the loaded table must give the same bytes, which covers column order, defaults, values
  // and flags in one comparison.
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
  // The headers carry no key mark per column. The stored count of 2 makes A and B primary and
  // leaves C as an ordinary column.
  ASSERT_EQ(t->DeserializeColumnHeaders(&r), DBR_Success);
  EXPECT_TRUE(t->FindColumn("A")->isPrimary);
  EXPECT_TRUE(t->FindColumn("B")->isPrimary);
  EXPECT_FALSE(t->FindColumn("C")->isPrimary);

  // Into a table that has a column already: nothing is added.
  TablePtr busy = MakeTable(4);
  busy->AddColumn<I32Col>("Z", 0, false, false, true);
  Reader r2(bytes.data(), static_cast<unsigned>(bytes.size()));
  // Columns are read into a table without any. The refusal must leave Z as the sole column, and
  // reading a whole table into the locked one below fails in the same way.
  EXPECT_EQ(busy->DeserializeColumnHeaders(&r2), DBR_Error_Internal);
  EXPECT_EQ(busy->GetColumnsNum(), 1u);
  busy->Lock();
  Reader r3(bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_EQ(busy->DeserializeLocally(&r3), DBR_Error_Internal);
}

// --- The key check against the check of every pair ------------------------------------------

// The straightforward check: every changed entry compared with every other
// entry, in index order, stopping at the first clash.
bool LockByComparingEveryPair(Table& t) {
  if (t.IsLocked()) return true;
  if (t.GetPrimaryColumnsNum() == 0) return false;
  // Columns with differing numbers of entries would make an index mean different entries, so this
  // is ruled out before keys are compared.
  for (ColumnBase* c : Elements<ColumnBase>(t.GetColumns()))
    if (c->GetEntriesNum() != t.GetEntriesNum()) return false;
  // Entries after a clash are not passed to LockEntry, so the flags left by a refusal depend on
  // this order. Table::Lock has to reproduce that state as well as the answer.
  for (unsigned int i = 0; i < t.GetEntriesNum(); ++i)
    if (!t.LockEntry(i)) return false;
  // Set directly, because calling Lock here would run the very check that this function is
  // compared with.
  t.isLocked = true;
  return true;
}

using DoubleCol = Column<DataFloating<double>>;
using Str16Col = Column<DataString<16>>;
using Bytes16Col = Column<DataArray<unsigned char, 16>>;

// Primary-key columns of every kind of equality, each with a few values that
// clash often: NaN (equal to nothing, not even itself), +0 and -0 (equal),
// strings that differ only after their terminator (not equal), byte buffers
// of equal bytes but different lengths.
enum KeyKind { kU8, kI16, kI32, kI64, kFloat, kDouble, kDate, kStr16, kBytes16, kVar, kKindCount };

template <class C>
void Set(Table& t, const char* name, unsigned int entry, const typename C::FieldType& v) {
  // Stops on a refused field and names the column, so a mistake in the test data does not pass for
  // a result of the key check.
  ASSERT_TRUE(t.SetField<C>(name, entry, v)) << name;
}

// The column class chosen here must be the one SetKey uses for the same kind; SetField checks the
// type code and would refuse another. The defaults hardly matter, since Build sets each key field
// afterwards.
void AddKeyColumn(Table& t, KeyKind kind, const char* name) {
  switch (kind) {
    case kU8: t.AddColumn<U8Col>(name, 0, false, false, true); break;
    case kI16: t.AddColumn<I16Col>(name, 0, false, false, true); break;
    case kI32: t.AddColumn<I32Col>(name, 0, false, false, true); break;
    case kI64: t.AddColumn<I64Col>(name, 0, false, false, true); break;
    case kFloat: t.AddColumn<FloatCol>(name, 0.0f, false, false, true); break;
    case kDouble: t.AddColumn<DoubleCol>(name, 0.0, false, false, true); break;
    case kDate: t.AddColumn<DateCol>(name, Day(0), false, false, true); break;
    case kStr16: {
      char empty[16] = {};
      t.AddColumn<Str16Col>(name, empty, false, false, true);
      break;
    }
    case kBytes16: {
      unsigned char zero[16] = {};
      t.AddColumn<Bytes16Col>(name, zero, false, false, true);
      break;
    }
    case kVar: t.AddColumn<VarCol>(name, ByteArrayVar{0, nullptr}, false, false, true); break;
    default: break;
  }
}

// Value v (0 to 7, or any number for the wide integer column) of a kind.
void SetKey(Table& t, KeyKind kind, const char* name, unsigned int entry, u32 v) {
  const float nanF = std::numeric_limits<float>::quiet_NaN();
  const double nanD = std::numeric_limits<double>::quiet_NaN();
  switch (kind) {
    // Gives 0, 1 or 255, so the largest value of the type takes part: v = 5 leaves 2 and stores
    // 255.
    case kU8: Set<U8Col>(t, name, entry, static_cast<u8>(v % 3 == 2 ? 255 : v % 3)); break;
    case kI16: Set<I16Col>(t, name, entry, static_cast<s16>(static_cast<int>(v % 3) - 1)); break;
    case kI32: Set<I32Col>(t, name, entry, static_cast<s32>(v)); break;
    case kI64: {
      // 2^40 and INT64_MIN have the same low 32 bits as 0, namely zero, so a check that looked at
      // half of the number would report clashes that do not exist.
      const s64 values[] = {0, 1, -1, INT64_MIN, INT64_MAX, 1ll << 40, -(1ll << 40), 7};
      Set<I64Col>(t, name, entry, values[v % 8]);
      break;
    }
    case kFloat: {
      // Positions 0, 1 and 7 are zeros of both signs and count as equal, 2 and 6 are both 1, and 3
      // and 4 are NaNs that match nothing. A key check working on raw bytes would go wrong on the
      // zeros and on the NaNs.
      const float values[] = {0.0f, -0.0f, 1.0f, nanF, -nanF, std::numeric_limits<float>::infinity(), 1.0f, -0.0f};
      Set<FloatCol>(t, name, entry, values[v % 8]);
      break;
    }
    case kDouble: {
      const double values[] = {0.0, -0.0, 2.5, nanD, 2.5, -0.0, nanD, 1e300};
      Set<DoubleCol>(t, name, entry, values[v % 8]);
      break;
    }
    case kDate: Set<DateCol>(t, name, entry, Day(static_cast<int>(v % 4) - 1)); break;
    case kStr16: {
      char text[16] = {};
      // Copies three bytes, "ab" with its zero or "abc" without one; the rest of the array is zero
      // already. The values 0, 1 and 2 read as the same text but differ behind it, the last of
      // them just in the final byte, so they must not clash.
      std::memcpy(text, v % 4 == 3 ? "abc" : "ab", 3);
      if (v % 4 == 1) text[5] = 'x';  // the same text, another tail
      if (v % 4 == 2) text[15] = 'y';
      Set<Str16Col>(t, name, entry, text);
      break;
    }
    case kBytes16: {
      unsigned char bytes[16] = {};
      bytes[v % 3] = 1;
      Set<Bytes16Col>(t, name, entry, bytes);
      break;
    }
    case kVar: {
      static unsigned char data[3] = {'a', 'b', 0};
      // The sizes cut one shared array, so the contents agree as far as they go. Sizes 2 and 3
      // differ by a single zero byte and must count as different keys, while positions 2 and 4
      // give equal ones.
      const u32 sizes[] = {0, 1, 2, 3, 2};
      Set<VarCol>(t, name, entry, ByteArrayVar{sizes[v % 5], data});
      break;
    }
    default: break;
  }
}

// A random table: one to three key columns, a column that is no key,
// entries whose keys clash at a chosen rate, and random flag bytes.
struct RandomTable {
  std::vector<KeyKind> kinds;
  u32 spread;                             // values of the wide integer key
  std::vector<std::vector<u32>> values;   // per entry, per key column
  std::vector<unsigned char> flags;

  // Takes the generator by reference, so successive calls give different recipes. The order of the
  // draws is part of the result: adding or moving one changes all tables that follow.
  static RandomTable Make(std::mt19937& rng, unsigned int entries) {
    RandomTable r;
    const int keys = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < keys; ++k) r.kinds.push_back(static_cast<KeyKind>(rng() % kKindCount));
    // With 2 values the wide integer key clashes almost at once, with 8 often, and with 100000
    // seldom, so both accepted and refused tables turn up.
    const u32 spreads[] = {2, 8, 100000};
    r.spread = spreads[rng() % 3];
    const u32 changedRate = 1 + rng() % 100;  // percent
    for (unsigned int i = 0; i < entries; ++i) {
      std::vector<u32> row;
      for (int k = 0; k < keys; ++k) row.push_back(r.kinds[k] == kI32 ? rng() % r.spread : rng() % 8);
      r.values.push_back(row);
      // The mask clears the lowest bit, which is the changed mark, and keeps seven random ones.
      // The next line then sets the mark at the chosen rate, and the other bits show whether Lock
      // disturbs flags it should leave alone.
      unsigned char flag = static_cast<unsigned char>(rng() & 0xFE);
      if (rng() % 100 < changedRate) flag |= Table::kEntryChanged;
      r.flags.push_back(flag);
    }
    return r;
  }

  TablePtr Build() const {
    // Finds the smallest power of two that holds the entries: 47 entries get 64 and none get 1.
    // With less room the pushes would drop old entries and the indices would no longer match the
    // recipe.
    unsigned int capacity = 1;
    while (capacity < values.size()) capacity *= 2;
    TablePtr t = MakeTable(capacity);
    const char* names[] = {"K0", "K1", "K2"};
    for (size_t k = 0; k < kinds.size(); ++k) AddKeyColumn(*t, kinds[k], names[k]);
    // Holds the entry's own index, so rows with equal keys still differ here. A check that
    // included columns outside the key would miss those clashes.
    t->AddColumn<I32Col>("Other", 5, false, false, false);
    for (size_t i = 0; i < values.size(); ++i) {
      t->PushEntry();
      for (size_t k = 0; k < kinds.size(); ++k) SetKey(*t, kinds[k], names[k], static_cast<unsigned>(i), values[i][k]);
      t->SetField<I32Col>("Other", static_cast<unsigned>(i), static_cast<s32>(i));
    }
    // Written last and directly, because pushing an entry and setting its fields mark it as
    // changed and would spoil the recipe's flags.
    for (size_t i = 0; i < flags.size(); ++i) t->entryFlags.At(static_cast<unsigned>(i)) = flags[i];
    return t;
  }
};

TEST(Table, LockAnswersAndClearsFlagsExactlyAsTheCheckOfEveryPair) {
  // The seed is fixed, so a failing round number leads to the same tables on the next run.
  std::mt19937 rng(20240611);
  int locked = 0, refused = 0, large = 0;
  for (int round = 0; round < 3000; ++round) {
    // Every twentieth round has 256 to 512 entries and the others have 0 to 47. That makes 150
    // large rounds out of 3000, well over the 100 asked for at the end.
    const unsigned int entries = round % 20 == 0 ? 256 + rng() % 257 : rng() % 48;
    const RandomTable recipe = RandomTable::Make(rng, entries);
    // Built twice from one recipe because both checks alter flags and the locked state, so they
    // cannot share a table.
    TablePtr fast = recipe.Build();
    TablePtr plain = recipe.Build();
    const bool answer = fast->Lock();
    ASSERT_EQ(answer, LockByComparingEveryPair(*plain)) << "round " << round;
    ASSERT_EQ(fast->IsLocked(), plain->IsLocked()) << "round " << round;
    // Flags are compared after refusals too, where entries checked before the clash may differ
    // from those not reached.
    for (unsigned int i = 0; i < entries; ++i)
      ASSERT_EQ(fast->entryFlags.At(i), plain->entryFlags.At(i)) << "round " << round << ", entry " << i;
    (answer ? locked : refused) += 1;
    if (entries >= 256) ++large;
  }
  // Guards the test data and not the table: if nearly all rounds ended the same way, equal answers
  // would prove little.
  EXPECT_GT(locked, 300);
  EXPECT_GT(refused, 300);
  EXPECT_GE(large, 100);
}

}  // namespace
