// Tables of the table database: a named, bounded history of entries (rows)
// over typed columns.
//
// A full table forgets its oldest entry when a new one arrives. The primary
// columns form a key that Lock proves unique among the changed entries before
// the table refuses every change; Unlock allows changes again. Entries are
// addressed by index, 0 being the oldest. The writer's pattern:
//
//   using Int32Column = DB::Column<DB::DataInteger<s32>>;
//   table->Unlock();
//   table->PushEntry();
//   table->SetFieldOfLast<Int32Column>("Calories", 250);
//   if (!table->Lock()) ...  // a key is taken twice
//   const s32* kcal = table->GetFieldOfLast<Int32Column>("Calories");
#pragma once

#include "Engine/IO/DB/Column.h"

namespace DB {

class Table : public ListLink<Table> {
 public:
  // Bit 0 of an entry's flag byte: changed since the table was last locked.
  static constexpr unsigned char kEntryChanged = 1;
  static constexpr unsigned int kNoEntry = 0xFFFFFFFFu;
  // The most entries a table may hold: the largest table the system makes (a
  // player's history of 512 days). A saved table declaring more is refused
  // before anything is allocated for it.
  static constexpr unsigned int kMaxEntriesLimit = 512;

  // maxEntries must be a power of two from 1 to kMaxEntriesLimit
  // (IsValidMaxEntries); the name is kept to 31 characters. Use Create where
  // the heap may be short.
  Table(const char* name, unsigned int maxEntries);
  ~Table();

  static bool IsValidMaxEntries(unsigned int maxEntries);
  // A new table from the global heap; null when maxEntries is not valid or
  // the heap cannot hold the table and its flag storage.
  static Table* Create(const char* name, unsigned int maxEntries);
  static void Destroy(Table* table);

  // --- Structure ---------------------------------------------------------------------
  // Creates and links a column (primary columns before the others); checks
  // neither the lock nor the name. Null when it cannot be created.
  ColumnBase* NewColumn(DataType type, const char* name, bool shouldWriteToExternalDatabase,
                        bool shouldReadFromExternalDatabase, unsigned int maxSize, bool isPrimary);
  static bool CheckColumn(const ColumnBase* column, DataType type, bool isPrimary);
  ColumnBase* FindColumn(const char* name) const;
  ColumnBase* FindColumn(unsigned int columnNameHash) const;
  unsigned int GetPrimaryColumnsNum() const;
  unsigned int GetColumnsNum() const { return columnList.Size(); }

  // --- Entries -------------------------------------------------------------------------
  bool PushEntry();
  bool PopFront();
  // Copies every column of entry fromIndex over entry toIndex, which is then
  // marked changed (flag bytes are not copied).
  bool CopyEntries(unsigned int fromIndex, unsigned int toIndex);
  bool GetEntryFlag(unsigned int entryIndex, unsigned char flag) const;
  void SetEntryFlag(unsigned int entryIndex, unsigned char flag, bool enable);
  void SetAllEntryFlag(unsigned char flag, bool enable);
  unsigned int GetEntriesNum() const { return entriesCount; }
  unsigned int GetMaxEntries() const { return maxEntries; }

  // --- Locking -------------------------------------------------------------------------
  // Proves that no changed entry shares its primary key with another entry,
  // then locks. Fails without a primary column or with columns out of step.
  bool Lock();
  void Unlock() { isLocked = false; }
  bool IsLocked() const { return isLocked; }
  // The plain check of one entry: compared with every other entry.
  bool LockEntry(unsigned int entryIndex);
  unsigned int FindSamePrimaryKeyEntry(unsigned int entryIndex) const;
  bool ArePrimaryKeysSame(unsigned int entryIndex1, unsigned int entryIndex2) const;

  // --- Typed access (C is a Column<V>; fields are V's data) --------------------------------
  template <class C>
  C* AddColumn(const char* name, const typename C::FieldType& defaultValue, bool shouldWriteToExternalDatabase,
               bool shouldReadFromExternalDatabase, bool isPrimary);
  template <class C>
  C* GetColumn(const char* name) const;
  template <class C>
  const typename C::FieldType* GetField(const char* name, unsigned int entryIndex) const;
  template <class C>
  const typename C::FieldType* GetFieldOfLast(const char* name) const {
    return entriesCount ? GetField<C>(name, entriesCount - 1) : nullptr;
  }
  template <class C>
  bool SetField(const char* name, unsigned int entryIndex, const typename C::FieldType& data);
  template <class C>
  bool SetFieldOfLast(const char* name, const typename C::FieldType& data) {
    return entriesCount ? SetField<C>(name, entriesCount - 1, data) : false;
  }

  // --- Serialisation ---------------------------------------------------------------------
  void SerializeColumnHeaders(IO::Serialize::Writer* stream) const;
  void FindSizeColumnHeaders(IO::Serialize::SizeFinder* stream) const;
  void SerializeEntryLocally(IO::Serialize::Writer* stream, unsigned int entryNum) const;
  void FindSizeEntryLocally(IO::Serialize::SizeFinder* stream, unsigned int entryNum) const;
  void SerializeLocally(IO::Serialize::Writer* stream) const;
  void FindSizeLocally(IO::Serialize::SizeFinder* stream) const;
  // Into an empty, unlocked table. Counts are checked against the stream
  // before anything is created.
  DBResult DeserializeColumnHeaders(IO::Serialize::Reader* stream);
  DBResult DeserializeLocally(IO::Serialize::Reader* stream);

  const char* GetName() const { return name; }
  u32 GetNameHash() const { return nameHash; }
  const LinkList<ColumnBase>& GetColumns() const { return columnList; }

  Util::DynamicCircularQueue<unsigned char, eMemMgrTag_Database> entryFlags;
  char name[32];
  u32 nameHash;  // xStrHash of name: tables are found by it
  LinkList<ColumnBase> columnList;
  unsigned int entriesCount = 0;
  unsigned int maxEntries;
  bool isLocked = false;

 private:
  // Up to this many changed entries, Lock compares each with every entry.
  static constexpr unsigned int kDirectCheckLimit = 8;
  // The key check of Lock: for each changed entry in index order, fails at
  // the first one whose key another entry shares and clears the bit of each
  // before it (LockEntry on every entry, with fewer comparisons).
  bool LockChangedEntries();
  template <class S>
  void WriteColumnHeaders(S* stream) const;
  template <class S>
  void WriteEntry(S* stream, unsigned int entryNum) const;
  template <class S>
  void WriteTable(S* stream) const;
  void MarkAllChanged() { SetAllEntryFlag(kEntryChanged, true); }
  void RemoveColumn(ColumnBase* column);
};

// --- Typed access ---------------------------------------------------------------------------

namespace Detail {
// Stores a field into a value; false when a variable byte array cannot get
// its buffer.
template <class V>
bool AssignField(V& value, const decltype(V::data)& field) {
  if constexpr (std::is_same_v<V, DataByteArrayVar>) {
    if (value.data.size == field.size) {
      if (field.size) std::memmove(value.data.data, field.data, field.size);
      return true;
    }
    // A new buffer first, so a failed allocation keeps the old value.
    DataByteArrayVar fresh;
    if (!fresh.FixDataSize(field.size)) return false;
    std::memcpy(fresh.data.data, field.data, field.size);
    value.Destroy();
    value.data = fresh.data;
    fresh.data = {0, nullptr};
  } else if constexpr (std::is_array_v<decltype(V::data)>) {
    std::memcpy(value.data, field, sizeof(value.data));
  } else {
    value.data = field;
  }
  return true;
}
}  // namespace Detail

template <class C>
C* Table::AddColumn(const char* columnName, const typename C::FieldType& defaultValue,
                    bool shouldWriteToExternalDatabase, bool shouldReadFromExternalDatabase, bool isPrimary) {
  if (isLocked) return nullptr;
  if (ColumnBase* existing = FindColumn(columnName)) {
    return CheckColumn(existing, C::kType, isPrimary) ? static_cast<C*>(existing) : nullptr;
  }
  auto* column = static_cast<C*>(NewColumn(C::kType, columnName, shouldWriteToExternalDatabase,
                                            shouldReadFromExternalDatabase, maxEntries, isPrimary));
  if (!column) return nullptr;
  if (!Detail::AssignField(column->defaultValue, defaultValue)) {
    RemoveColumn(column);
    return nullptr;
  }
  if (entriesCount) column->Resize(entriesCount);
  MarkAllChanged();
  return column;
}

template <class C>
C* Table::GetColumn(const char* columnName) const {
  if (!columnName) return nullptr;
  ColumnBase* column = FindColumn(columnName);
  if (!column || column->GetElementType() != C::kType) return nullptr;
  return static_cast<C*>(column);
}

template <class C>
const typename C::FieldType* Table::GetField(const char* columnName, unsigned int entryIndex) const {
  C* column = GetColumn<C>(columnName);
  if (!column || entryIndex >= column->GetEntriesNum()) return nullptr;
  return &column->Entry(entryIndex).data;
}

template <class C>
bool Table::SetField(const char* columnName, unsigned int entryIndex, const typename C::FieldType& data) {
  if (isLocked) return false;
  C* column = GetColumn<C>(columnName);
  if (!column || entryIndex >= column->GetEntriesNum()) return false;
  if (!Detail::AssignField(column->Entry(entryIndex), data)) return false;
  SetEntryFlag(entryIndex, kEntryChanged, true);
  return true;
}

}  // namespace DB
