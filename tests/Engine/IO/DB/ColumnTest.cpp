/*
 * Checks a single database column: its creation from a type code, its ring of entries, its index
 * and type checks, its text access and the release of its memory. Make builds a column through
 * CreateColumn and hands it to a pointer that frees it with DestroyColumn; the tests then reach
 * the typed class by static_cast. That cast is unchecked, so the class must match the code given
 * to Make. A default value has to be set before PushEntry or Resize, because new entries take it.
 */
#include "Engine/IO/DB/Column.h"

#include "Core/x/xString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace DB;

using Int32Column = Column<DataInteger<s32>>;
using UInt32Column = Column<DataUInteger<u32>>;
using VarColumn = Column<DataByteArrayVar>;
using DateColumn = Column<DataDate>;

struct ColumnDeleter {
  void operator()(ColumnBase* c) const { DestroyColumn(c); }
};
using ColumnPtr = std::unique_ptr<ColumnBase, ColumnDeleter>;

ColumnPtr Make(DataType type, const char* name, unsigned capacity = 8, bool primary = false) {
  return ColumnPtr(CreateColumn(type, name, false, false, capacity, primary));
}

std::vector<s32> Values(const Int32Column* c) {
  std::vector<s32> v;
  for (unsigned i = 0; i < c->GetEntriesNum(); ++i) v.push_back(c->Entry(i).data);
  return v;
}

TEST(Column, RegistryCreatesEveryTypeByCode) {
  for (int code = 0; code < DT_DataTypeCount; ++code) {
    EXPECT_EQ(gColumnRegistry[code].type, code);
    ColumnPtr c = Make(static_cast<DataType>(code), "Field");
    ASSERT_NE(c, nullptr) << code;
    EXPECT_EQ(c->GetElementType(), code);
    EXPECT_EQ(c->GetEntriesNum(), 0u);
    // The field is created as "Field" but hashed as "FIELD", so lookups by hash do not depend on
    // case.
    EXPECT_EQ(c->nameHash, xStrHash("FIELD"));
  }
  EXPECT_EQ(CreateColumn(DT_DataTypeCount, "Bad", false, false, 8, false), nullptr);
  EXPECT_EQ(CreateColumn(static_cast<DataType>(200), "Bad", false, false, 8, false), nullptr);
  DestroyColumn(nullptr);
}

TEST(Column, NameIsKeptToItsFirst31Characters) {
  const char* forty = "0123456789012345678901234567890123456789";
  ColumnPtr c = Make(DT_UInt8, forty);
  EXPECT_EQ(std::string(c->name), std::string(forty, 31));
  EXPECT_EQ(c->nameHash, xStrHash(std::string(forty, 31).c_str()));
}

TEST(Column, EntriesRingFromOldestToNewest) {
  // With a capacity of 4, three pushes hold 10, 11 and 12. PopFront drops 10, and the next two
  // pushes take the last slot and then the one 10 had.
  ColumnPtr base = Make(DT_Int32, "Reps", 4);
  auto* c = static_cast<Int32Column*>(base.get());
  c->defaultValue.data = -1;
  for (int i = 0; i < 3; ++i) {
    c->PushEntry();
    c->Entry(i).data = 10 + i;
  }
  c->PopFront();
  EXPECT_EQ(Values(c), (std::vector<s32>{11, 12}));  // the former entry 1 is entry 0
  c->PushEntry();
  c->PushEntry();  // wraps round the end of the storage
  EXPECT_EQ(Values(c), (std::vector<s32>{11, 12, -1, -1}));
  c->PushEntry();  // full: the owner must pop first
  EXPECT_EQ(c->GetEntriesNum(), 4u);
  c->PopEntry();
  EXPECT_EQ(Values(c), (std::vector<s32>{11, 12, -1}));
  // Resize grows a column but does not shrink it: asked for 2 it keeps its 3 entries, and asked
  // for 100 it stops at the capacity of 4.
  c->Resize(2);
  EXPECT_EQ(c->GetEntriesNum(), 3u);
  c->Resize(100);
  EXPECT_EQ(c->GetEntriesNum(), 4u);
  c->ClearEntries();
  EXPECT_EQ(c->GetEntriesNum(), 0u);
  EXPECT_EQ(c->columnStorage.start, 0u);
}

TEST(Column, IndexAndTypeChecks) {
  ColumnPtr a = Make(DT_Int32, "A");
  ColumnPtr u = Make(DT_UInt32, "U");
  auto* ia = static_cast<Int32Column*>(a.get());
  ia->defaultValue.data = 7;
  a->Resize(2);
  u->Resize(2);
  ia->Entry(0).data = 42;

  EXPECT_FALSE(a->AreEntriesSame(0, 2));
  EXPECT_FALSE(a->AreEntriesSame(0, 1));
  EXPECT_TRUE(a->CopyEntryFrom(1, a.get(), 0));  // from itself
  EXPECT_TRUE(a->AreEntriesSame(0, 1));
  // Both columns hold 32-bit values, so the sizes match and the type code is what makes the copy
  // fail.
  EXPECT_FALSE(u->CopyEntryFrom(0, a.get(), 0));  // same width, different type
  EXPECT_FALSE(a->CopyEntryFrom(2, a.get(), 0));
  EXPECT_FALSE(a->CopyEntryFrom(0, a.get(), 5));

  char text[16];
  EXPECT_TRUE(a->ToString(0, text, sizeof(text)));
  EXPECT_STREQ(text, "42");
  EXPECT_FALSE(a->ToString(2, text, sizeof(text)));
  EXPECT_TRUE(a->FromString(0, "-5"));
  EXPECT_EQ(ia->Entry(0).data, -5);
  EXPECT_TRUE(a->FromString(0, nullptr));  // a missing text sets the default
  EXPECT_EQ(ia->Entry(0).data, 7);
  EXPECT_FALSE(a->FromString(3, "1"));

  // Byte arrays: no text form, but a missing text still sets the default.
  ColumnPtr bytes = Make(DT_ByteArray16, "Blob");
  bytes->Resize(1);
  EXPECT_FALSE(bytes->FromString(0, "00ff"));
  EXPECT_TRUE(bytes->FromString(0, nullptr));
}

TEST(Column, DatesStartAtDayZeroAndVariableArraysEmpty) {
  ColumnPtr d = Make(DT_Date, "Day");
  auto* dc = static_cast<DateColumn*>(d.get());
  EXPECT_EQ(dc->defaultValue.data.ldn, 0);
  for (unsigned i = 0; i < dc->GetCapacity(); ++i) EXPECT_EQ(dc->columnStorage.pool[i].data.ldn, 0);

  ColumnPtr v = Make(DT_ByteArrayVar, "Raw");
  auto* vc = static_cast<VarColumn*>(v.get());
  EXPECT_EQ(vc->defaultValue.data.size, 0u);
  EXPECT_EQ(vc->defaultValue.data.data, nullptr);
}

TEST(Column, VariableArraysGiveTheirBuffersBack) {
  Memory::InitializeMemory();
  // Read before the column exists and compared after the inner block has destroyed it, so a buffer
  // lost in between shows up as less free memory.
  const int before = Memory::GetPhysicalMemoryFreeMax(1);
  {
    ColumnPtr v = Make(DT_ByteArrayVar, "Raw", 4);
    auto* vc = static_cast<VarColumn*>(v.get());
    ASSERT_TRUE(vc->defaultValue.FixDataSize(100));
    std::memset(vc->defaultValue.data.data, 0xAB, 100);
    vc->Resize(4);
    for (unsigned i = 0; i < 4; ++i) {
      ASSERT_EQ(vc->Entry(i).data.size, 100u);
      EXPECT_NE(vc->Entry(i).data.data, vc->defaultValue.data.data);  // each copy owns its bytes
    }
    // PopFront turns entry 1 into entry 0, so the copy below has to replace these 5000 bytes with
    // the 100 of the new entry 3.
    ASSERT_TRUE(vc->Entry(1).FixDataSize(5000));
    vc->PopFront();
    vc->PushEntry();  // into the slot just released
    EXPECT_TRUE(vc->CopyEntryFrom(0, vc, 3));
    EXPECT_TRUE(vc->AreEntriesSame(0, 3));
    vc->PopEntry();
    vc->ClearEntries();
    vc->Resize(2);
  }
  EXPECT_EQ(Memory::GetPhysicalMemoryFreeMax(1), before);
}

TEST(Column, StorageTheHeapCannotHoldIsRefused) {
  // 2^30 entries of 32 bytes are 2^35 bytes, which is 0 in 32-bit arithmetic; the second count,
  // 2^31, turns negative as a signed int.
  EXPECT_EQ(CreateColumn(DT_CharString32, "Huge", false, false, 1u << 30, false), nullptr);
  EXPECT_EQ(CreateColumn(DT_UInt8, "Huge", false, false, 0x80000000u, false), nullptr);
}

}  // namespace
