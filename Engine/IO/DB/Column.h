// Columns of the table database: one named field of every entry of a table.
//
// A column keeps its values in a ring whose capacity is the table's maximum
// entry count (a power of two), entry 0 being the oldest, and a default value
// that fills every new entry. Columns are made by type code through the
// factory registry, so a table can rebuild its columns from a save stream:
//
//   DB::ColumnBase* c = DB::CreateColumn(DB::DT_Int32, "Calories", false, false, 64, false);
//   static_cast<DB::Column<DB::DataInteger<s32>>*>(c)->defaultValue.data = 0;
//   DB::DestroyColumn(c);
#pragma once

#include "Engine/IO/DB/DBList.h"
#include "Engine/IO/DB/DBMemory.h"
#include "Engine/IO/DB/DataTypes.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/CircularQueue.h"

namespace DB {

// Copies at most 31 characters of a name and zero-fills the rest.
void CopyDBName(char (&target)[32], const char* name);

class ColumnBase : public ListLink<ColumnBase> {
 public:
  // The name is kept to its first 31 characters.
  ColumnBase(const char* name, bool shouldWriteToExternalDatabase, bool shouldReadFromExternalDatabase,
             bool isPrimary);
  virtual ~ColumnBase() {}

  virtual DataType GetElementType() const = 0;
  virtual unsigned int GetEntriesNum() const = 0;
  virtual bool AreEntriesSame(unsigned int a, unsigned int b) const = 0;
  // A hash of the entry's value that equal values share; false when the
  // value is equal to no value at all (a NaN) or the index is out of range.
  virtual bool EntryKeyHash(unsigned int index, u32* hash) const = 0;
  virtual bool ToString(unsigned int index, char* buffer, unsigned int capacity) const = 0;
  // A null text sets the default value.
  virtual bool FromString(unsigned int index, const char* text) = 0;
  // Only from a column of the same type code; the source may be this column.
  virtual bool CopyEntryFrom(unsigned int index, ColumnBase* source, unsigned int sourceIndex) = 0;
  virtual void SerializeDefault(IO::Serialize::Writer* stream) const = 0;
  virtual void FindSizeDefault(IO::Serialize::SizeFinder* stream) const = 0;
  virtual bool DeserializeDefault(IO::Serialize::Reader* stream) = 0;
  // index must be below the entry count.
  virtual void SerializeEntry(IO::Serialize::Writer* stream, unsigned int index) const = 0;
  virtual void FindSizeEntry(IO::Serialize::SizeFinder* stream, unsigned int index) const = 0;
  virtual bool DeserializeEntry(IO::Serialize::Reader* stream, unsigned int index) = 0;
  // Appends defaults up to count entries (never beyond the capacity).
  virtual void Resize(unsigned int count) = 0;
  virtual void PushEntry() = 0;
  virtual void PopEntry() = 0;
  virtual void PopFront() = 0;
  virtual void ClearEntries() = 0;

  const char* GetName() const { return name; }
  u32 GetNameHash() const { return nameHash; }
  bool IsPrimary() const { return isPrimary; }

  char name[32];
  u32 nameHash;  // xStrHash of name: columns are found by it alone
  bool isPrimary;
  bool shouldWriteToExternalDatabase;
  bool shouldReadFromExternalDatabase;
};

template <class V>
class Column : public ColumnBase {
 public:
  using ValueType = V;
  // The type of one stored field: the value class's data.
  using FieldType = decltype(V::data);
  static constexpr DataType kType = V::kType;

  Column(const char* name, bool shouldWriteToExternalDatabase, bool shouldReadFromExternalDatabase,
         unsigned int maxSize, bool isPrimary)
      : ColumnBase(name, shouldWriteToExternalDatabase, shouldReadFromExternalDatabase, isPrimary),
        columnStorage(maxSize) {}
  ~Column() override {
    while (columnStorage.size) PopEntry();
  }

  DataType GetElementType() const override { return kType; }
  unsigned int GetEntriesNum() const override { return columnStorage.size; }
  unsigned int GetCapacity() const { return columnStorage.mask + 1; }

  V& Entry(unsigned int index) { return columnStorage.At(index); }
  const V& Entry(unsigned int index) const { return columnStorage.At(index); }

  bool AreEntriesSame(unsigned int a, unsigned int b) const override {
    if (a >= GetEntriesNum() || b >= GetEntriesNum()) return false;
    return Entry(a).IsEqual(Entry(b));
  }
  bool EntryKeyHash(unsigned int index, u32* hash) const override {
    return index < GetEntriesNum() && Entry(index).KeyHash(hash);
  }
  bool ToString(unsigned int index, char* buffer, unsigned int capacity) const override {
    if (index >= GetEntriesNum()) return false;
    Entry(index).ToString(buffer, capacity);
    return true;
  }
  bool FromString(unsigned int index, const char* text) override {
    if (index >= GetEntriesNum()) return false;
    if (!text) {
      Entry(index) = defaultValue;
      return true;
    }
    return Entry(index).FromString(text);
  }
  bool CopyEntryFrom(unsigned int index, ColumnBase* source, unsigned int sourceIndex) override {
    if (!source || source->GetElementType() != kType) return false;
    if (index >= GetEntriesNum() || sourceIndex >= source->GetEntriesNum()) return false;
    Entry(index) = static_cast<Column*>(source)->Entry(sourceIndex);
    return true;
  }
  void SerializeDefault(IO::Serialize::Writer* stream) const override { defaultValue.Serialize(stream); }
  void FindSizeDefault(IO::Serialize::SizeFinder* stream) const override { defaultValue.FindSize(stream); }
  bool DeserializeDefault(IO::Serialize::Reader* stream) override { return defaultValue.Deserialize(stream); }
  void SerializeEntry(IO::Serialize::Writer* stream, unsigned int index) const override {
    Entry(index).Serialize(stream);
  }
  void FindSizeEntry(IO::Serialize::SizeFinder* stream, unsigned int index) const override {
    Entry(index).FindSize(stream);
  }
  bool DeserializeEntry(IO::Serialize::Reader* stream, unsigned int index) override {
    if (index >= GetEntriesNum()) return false;
    return Entry(index).Deserialize(stream);
  }
  void Resize(unsigned int count) override {
    if (count > GetCapacity()) count = GetCapacity();
    while (GetEntriesNum() < count) PushEntry();
  }
  void PushEntry() override {
    if (GetEntriesNum() >= GetCapacity()) return;  // the owner pops first
    columnStorage.PushBack(defaultValue);
  }
  void PopEntry() override {
    if (!columnStorage.size) return;
    Release(columnStorage.Back());
    --columnStorage.size;
  }
  void PopFront() override {
    if (!columnStorage.size) return;
    Release(columnStorage.Front());
    columnStorage.PopFront();
  }
  void ClearEntries() override {
    while (columnStorage.size) PopEntry();
    columnStorage.start = 0;
  }

  V defaultValue;
  Util::DynamicCircularQueue<V, eMemMgrTag_Database> columnStorage;

 private:
  // Gives back what a value owns; its slot stays a valid, empty value.
  static void Release(V& value) {
    if constexpr (requires { value.Destroy(); }) value.Destroy();
  }
};

// Allocates a column of class C with storage for maxSize values; null when the
// heap cannot hold it (nothing is left allocated). The type code argument is
// not consulted: the class fixes the type.
template <class C>
ColumnBase* NewColumn(DataType, const char* name, bool shouldWriteToExternalDatabase,
                      bool shouldReadFromExternalDatabase, unsigned int maxSize, bool isPrimary) {
  if (!HeapHasRoomFor(static_cast<u64>(maxSize) * sizeof(typename C::ValueType) + sizeof(C))) return nullptr;
  return new (Memory::GlobalHeap, eMemMgrTag_Database)
      C(name, shouldWriteToExternalDatabase, shouldReadFromExternalDatabase, maxSize, isPrimary);
}

typedef ColumnBase* (*NewColumnFunc)(DataType type, const char* name, bool shouldWriteToExternalDatabase,
                                     bool shouldReadFromExternalDatabase, unsigned int maxSize, bool isPrimary);

struct ColumnRegistry {
  DataType type;
  NewColumnFunc newColumnFP;
};

// One factory per type code, row i for code i.
extern const ColumnRegistry gColumnRegistry[DT_DataTypeCount];

// The factory of the type's row; null for a code of 18 or more.
ColumnBase* CreateColumn(DataType type, const char* name, bool shouldWriteToExternalDatabase,
                         bool shouldReadFromExternalDatabase, unsigned int maxSize, bool isPrimary);
// Destroys and frees a column; null is ignored.
void DestroyColumn(ColumnBase* column);

}  // namespace DB
