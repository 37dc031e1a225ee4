/*
 * Keeps rows of typed columns in step with one flag byte per row, proves primary keys unique, and
 * turns a table into a stream and back. Row operations repeat the same step on each column in
 * columnList, so index i means the same row in the columns and in entryFlags. Changes mark a row
 * with kEntryChanged; Lock checks the marked rows, clears the marks and blocks further changes
 * until Unlock. Primary columns stand first in columnList, so key loops stop at the first other
 * column. Writing and size finding share templates, and reading rebuilds columns, then rows, then
 * locks.
 */
#include "Engine/IO/DB/Table.h"

#include "Core/x/xString.h"

namespace DB {

namespace {

// The fewest bits a saved column header can take: type code, an empty name,
// the two flags and a one-byte default value.
constexpr u64 kMinColumnHeaderBits = 8 + 8 + 16 + 8;
// The fewest bits a saved field can take: a one-byte value and its flag byte.
constexpr u64 kMinFieldBits = 8 + 8;

// These overloads let one template body serve both passes, so the size found and the data written
// follow the same field order.
void WriteDefault(IO::Serialize::Writer* s, const ColumnBase* c) { c->SerializeDefault(s); }
void WriteDefault(IO::Serialize::SizeFinder* s, const ColumnBase* c) { c->FindSizeDefault(s); }
void WriteValue(IO::Serialize::Writer* s, const ColumnBase* c, unsigned int i) { c->SerializeEntry(s, i); }
void WriteValue(IO::Serialize::SizeFinder* s, const ColumnBase* c, unsigned int i) { c->FindSizeEntry(s, i); }

}  // namespace

Table::Table(const char* tableName, unsigned int maxEntryCount)
    : ListLink<Table>{{nullptr, nullptr}}, entryFlags(maxEntryCount), maxEntries(maxEntryCount) {
  CopyDBName(name, tableName);
  // Hashes the stored copy, not the argument, so a name that was cut short is found by its cut
  // form.
  nameHash = xStrHash(name);
}

// The table owns its columns. RemoveColumn unlinks the one it destroys, which is what ends the
// first loop.
Table::~Table() {
  while (!columnList.Empty()) RemoveColumn(static_cast<ColumnBase*>(*columnList.Begin()));
  while (entryFlags.size) entryFlags.PopFront();
  entriesCount = 0;
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero
// would pass that test too, so it is ruled out first.
bool Table::IsValidMaxEntries(unsigned int n) { return n != 0 && n <= kMaxEntriesLimit && (n & (n - 1)) == 0; }

Table* Table::Create(const char* tableName, unsigned int maxEntryCount) {
  if (!IsValidMaxEntries(maxEntryCount)) return nullptr;
  // Counts one flag byte per entry plus the object itself; columns are allocated later and are not
  // covered.
  if (!HeapHasRoomFor(static_cast<u64>(maxEntryCount) + sizeof(Table))) return nullptr;
  return new (Memory::GlobalHeap, eMemMgrTag_Database) Table(tableName, maxEntryCount);
}

void Table::Destroy(Table* table) {
  if (table) Memory::Delete(Memory::GlobalHeap, table);
}

// --- Structure -------------------------------------------------------------------------

ColumnBase* Table::NewColumn(DataType type, const char* columnName, bool shouldWriteToExternalDatabase,
                             bool shouldReadFromExternalDatabase, unsigned int maxSize, bool isPrimary) {
  ColumnBase* column =
      CreateColumn(type, columnName, shouldWriteToExternalDatabase, shouldReadFromExternalDatabase, maxSize, isPrimary);
  if (!column) return nullptr;
  if (!isPrimary) {
    columnList.PushBack(column);
    return column;
  }
  // A primary column goes just before the first non-primary one: turn the
  // list round once, putting it in on the way.
  bool placed = false;
  // Each pass moves the front column to the back, so one full turn restores the order. Adding
  // primary Q to P A B gives A B P, then B P Q A, then P Q A B.
  for (u32 n = columnList.Size(); n; --n) {
    auto* front = static_cast<ColumnBase*>(*columnList.Begin());
    columnList.Remove(front);
    if (!placed && !front->isPrimary) {
      columnList.PushBack(column);
      placed = true;
    }
    columnList.PushBack(front);
  }
  // Reached with an empty list or one of primary columns only, where the end is the right place.
  if (!placed) columnList.PushBack(column);
  return column;
}

void Table::RemoveColumn(ColumnBase* column) {
  // Unlinked first, so the list never refers to a destroyed column.
  columnList.Remove(column);
  DestroyColumn(column);
}

bool Table::CheckColumn(const ColumnBase* column, DataType type, bool isPrimary) {
  return column->GetElementType() == type && column->isPrimary == isPrimary;
}

// Columns are matched by name hash alone; the text is not compared.
ColumnBase* Table::FindColumn(const char* columnName) const { return FindColumn(xStrHash(columnName)); }

ColumnBase* Table::FindColumn(unsigned int columnNameHash) const {
  for (ColumnBase* c : Elements<ColumnBase>(columnList))
    if (c->nameHash == columnNameHash) return c;
  return nullptr;
}

unsigned int Table::GetPrimaryColumnsNum() const {
  unsigned int n = 0;
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) {
    if (!c->isPrimary) break;
    ++n;
  }
  return n;
}

// --- Entries ---------------------------------------------------------------------------

bool Table::PushEntry() {
  // Dropping the oldest row moves every remaining index down by one. On a locked table PopFront
  // refuses, the count stays at the maximum and the next test fails the push.
  if (entriesCount == maxEntries) PopFront();
  if (isLocked || entriesCount >= maxEntries) return false;
  ++entriesCount;
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) c->PushEntry();
  // A new row starts out marked, so the next Lock checks its key.
  entryFlags.PushBack(kEntryChanged);
  return true;
}

bool Table::PopFront() {
  if (isLocked || entriesCount == 0) return false;
  --entriesCount;
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) c->PopFront();
  entryFlags.PopFront();
  return true;
}

bool Table::CopyEntries(unsigned int fromIndex, unsigned int toIndex) {
  if (isLocked) return false;
  // Copying a row onto itself succeeds without marking it as changed.
  if (fromIndex == toIndex) return true;
  if (fromIndex >= entriesCount || toIndex >= entriesCount) return false;
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) c->CopyEntryFrom(toIndex, c, fromIndex);
  // The target now holds the source's key: the next Lock checks it.
  SetEntryFlag(toIndex, kEntryChanged, true);
  return true;
}

bool Table::GetEntryFlag(unsigned int entryIndex, unsigned char flag) const {
  if (entryIndex >= entryFlags.size) return false;
  return (entryFlags.At(entryIndex) & flag) != 0;
}

void Table::SetEntryFlag(unsigned int entryIndex, unsigned char flag, bool enable) {
  if (entryIndex >= entryFlags.size) return;
  unsigned char& f = entryFlags.At(entryIndex);
  // Only the given bits move: clearing 1 in a byte of 5 leaves 4.
  f = static_cast<unsigned char>(enable ? (f | flag) : (f & ~flag));
}

void Table::SetAllEntryFlag(unsigned char flag, bool enable) {
  for (unsigned int i = 0; i < entriesCount; ++i) SetEntryFlag(i, flag, enable);
}

// --- Locking ---------------------------------------------------------------------------

bool Table::Lock() {
  if (isLocked) return true;
  // Without key columns ArePrimaryKeysSame would call every pair of rows equal, so such a table
  // cannot be locked.
  if (GetPrimaryColumnsNum() == 0) return false;
  for (ColumnBase* c : Elements<ColumnBase>(columnList))
    if (c->GetEntriesNum() != entriesCount) return false;
  if (entryFlags.size != entriesCount) return false;
  // On failure the table stays unlocked, and the rows that passed before the clash have already
  // lost their marks.
  if (!LockChangedEntries()) return false;
  isLocked = true;
  return true;
}

bool Table::LockChangedEntries() {
  unsigned int changed = 0;
  for (unsigned int i = 0; i < entriesCount; ++i) changed += GetEntryFlag(i, kEntryChanged) ? 1 : 0;
  // A few changed entries are compared with every other entry directly.
  if (changed <= kDirectCheckLimit || entriesCount > kMaxEntriesLimit) {
    // This path also takes tables too large for the fixed arrays below. With 8 changed rows among
    // 512 it makes at most 8 * 511 = 4088 key comparisons.
    for (unsigned int i = 0; i < entriesCount; ++i)
      if (!LockEntry(i)) return false;
    return true;
  }
  // Otherwise entries are grouped by a hash of their key that equal keys
  // share, and each changed entry is compared only with the entries of its
  // group. An entry with a key field equal to nothing (a NaN) has no group:
  // it clashes with no entry, as the comparison of every pair finds.
  constexpr u16 kNone = 0xFFFF;
  // 1024 buckets, a power of two, so a mask with 1023 picks the bucket. Row indexes stay below 512
  // and cannot be mistaken for kNone.
  constexpr unsigned int kBuckets = 2 * kMaxEntriesLimit;
  u32 hashes[kMaxEntriesLimit];
  u16 chain[kMaxEntriesLimit];
  bool grouped[kMaxEntriesLimit];
  u16 buckets[kBuckets];
  for (u16& b : buckets) b = kNone;
  for (unsigned int j = 0; j < entriesCount; ++j) {
    u32 h = 0;
    bool ok = true;
    for (ColumnBase* c : Elements<ColumnBase>(columnList)) {
      if (!c->isPrimary) break;
      u32 field;
      if (!c->EntryKeyHash(j, &field)) {
        ok = false;
        break;
      }
      // Folds the fields in column order, with the running hash in the high half and the new field
      // in the low half.
      h = Hash::Mix((static_cast<u64>(h) << 32) | field);
    }
    hashes[j] = h;
    grouped[j] = ok;
    if (!ok) continue;
    u16& head = buckets[h & (kBuckets - 1)];
    // Links the row in front of its bucket: if rows 3 and 7 share one, the bucket holds 7,
    // chain[7] is 3 and chain[3] is kNone. Ungrouped rows are never linked, so their unset chain
    // entries are never read.
    chain[j] = head;
    head = static_cast<u16>(j);
  }
  for (unsigned int i = 0; i < entriesCount; ++i) {
    if (!GetEntryFlag(i, kEntryChanged)) continue;
    if (grouped[i]) {
      // Different keys can share a bucket or even a hash, so equal hashes only select the pairs
      // that get the real comparison.
      for (u16 j = buckets[hashes[i] & (kBuckets - 1)]; j != kNone; j = chain[j])
        if (j != i && hashes[j] == hashes[i] && ArePrimaryKeysSame(j, i)) return false;
    }
    // Clearing is sound while later rows are still unchecked: this row has no clash now, and each
    // row still marked is itself checked against the others.
    SetEntryFlag(i, kEntryChanged, false);
  }
  return true;
}

bool Table::LockEntry(unsigned int entryIndex) {
  if (!GetEntryFlag(entryIndex, kEntryChanged)) return true;
  // A clashing row keeps its mark, so the next Lock examines it again.
  if (FindSamePrimaryKeyEntry(entryIndex) != kNoEntry) return false;
  SetEntryFlag(entryIndex, kEntryChanged, false);
  return true;
}

unsigned int Table::FindSamePrimaryKeyEntry(unsigned int entryIndex) const {
  for (unsigned int j = 0; j < entriesCount; ++j) {
    if (j != entryIndex && ArePrimaryKeysSame(j, entryIndex)) return j;
  }
  return kNoEntry;
}

bool Table::ArePrimaryKeysSame(unsigned int entryIndex1, unsigned int entryIndex2) const {
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) {
    if (!c->isPrimary) break;
    if (!c->AreEntriesSame(entryIndex1, entryIndex2)) return false;
  }
  return true;
}

// --- Serialisation -----------------------------------------------------------------------

template <class S>
void Table::WriteColumnHeaders(S* stream) const {
  unsigned int columnsCount = columnList.Size();
  unsigned int primaryColumnsCount = GetPrimaryColumnsNum();
  stream->WriteData(&columnsCount);
  // The primary flag is not saved per column. Since primary columns come first, this count alone
  // tells the reader which ones they are.
  stream->WriteData(&primaryColumnsCount);
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) {
    unsigned char type = static_cast<unsigned char>(c->GetElementType());
    stream->WriteData(&type);
    stream->WriteString(c->name, sizeof(c->name));
    stream->WriteData(&c->shouldWriteToExternalDatabase);
    stream->WriteData(&c->shouldReadFromExternalDatabase);
    WriteDefault(stream, c);
  }
}

template <class S>
void Table::WriteEntry(S* stream, unsigned int entryNum) const {
  // No range check is made here, so entryNum must be an existing row.
  unsigned char flag = entryFlags.At(entryNum);
  // The row's flag byte is repeated after each field, and the reader expects it there.
  for (ColumnBase* c : Elements<ColumnBase>(columnList)) {
    WriteValue(stream, c, entryNum);
    stream->WriteData(&flag);
  }
}

template <class S>
void Table::WriteTable(S* stream) const {
  WriteColumnHeaders(stream);
  stream->WriteData(&entriesCount);
  for (unsigned int i = 0; i < entriesCount; ++i) WriteEntry(stream, i);
}

void Table::SerializeColumnHeaders(IO::Serialize::Writer* stream) const { WriteColumnHeaders(stream); }
void Table::FindSizeColumnHeaders(IO::Serialize::SizeFinder* stream) const { WriteColumnHeaders(stream); }
void Table::SerializeEntryLocally(IO::Serialize::Writer* stream, unsigned int entryNum) const {
  WriteEntry(stream, entryNum);
}
void Table::FindSizeEntryLocally(IO::Serialize::SizeFinder* stream, unsigned int entryNum) const {
  WriteEntry(stream, entryNum);
}
void Table::SerializeLocally(IO::Serialize::Writer* stream) const { WriteTable(stream); }
void Table::FindSizeLocally(IO::Serialize::SizeFinder* stream) const { WriteTable(stream); }

DBResult Table::DeserializeColumnHeaders(IO::Serialize::Reader* stream) {
  // Needs a fresh table. Columns made before a later error stay in it, so a second attempt on the
  // same table is refused here.
  if (isLocked || entriesCount || !columnList.Empty()) return DBR_Error_Internal;
  unsigned int columnsCount, primaryColumnsCount;
  if (!stream->ReadData(&columnsCount) || !stream->ReadData(&primaryColumnsCount)) return DBR_Error_InvalidData;
  // Each header needs at least 40 bits: with 100 bits left, 2 columns pass and 3 do not. The
  // product is 64 bits wide and cannot wrap.
  if (columnsCount * kMinColumnHeaderBits > stream->GetBitsLeft().size) return DBR_Error_InvalidData;
  for (unsigned int i = 0; i < columnsCount; ++i) {
    bool isPrimary = i < primaryColumnsCount;
    unsigned char type;
    char columnName[32];
    bool writeExternal, readExternal;
    // The range is checked before the byte is cast to DataType.
    if (!stream->ReadData(&type) || type >= DT_DataTypeCount) return DBR_Error_InvalidData;
    if (!stream->ReadString(columnName, sizeof(columnName))) return DBR_Error_InvalidData;
    if (!stream->ReadData(&writeExternal) || !stream->ReadData(&readExternal)) return DBR_Error_InvalidData;
    // A repeated name is refused because lookup by name could only ever reach the first column.
    if (FindColumn(columnName)) return DBR_Error_InvalidData;
    ColumnBase* column =
        NewColumn(static_cast<DataType>(type), columnName, writeExternal, readExternal, maxEntries, isPrimary);
    if (!column) return DBR_Error_OutOfMemory;
    if (!column->DeserializeDefault(stream)) return DBR_Error_InvalidData;
  }
  return DBR_Success;
}

DBResult Table::DeserializeLocally(IO::Serialize::Reader* stream) {
  DBResult result = DeserializeColumnHeaders(stream);
  if (result != DBR_Success) return result;
  unsigned int count;
  if (!stream->ReadData(&count)) return DBR_Error_InvalidData;
  // More entries than the table holds, or than the stream can carry.
  if (count > maxEntries) return DBR_Error_InvalidData;
  // 64 rows of 3 columns need at least 64 * 3 * 16 = 3072 bits. With no columns the product is 0
  // and passes, but Lock then fails for lack of a key.
  if (static_cast<u64>(count) * columnList.Size() * kMinFieldBits > stream->GetBitsLeft().size)
    return DBR_Error_InvalidData;
  for (unsigned int i = 0; i < count; ++i) {
    // The table began empty and count fits, so no row is dropped and the new row's index is i.
    if (!PushEntry()) return DBR_Error_Internal;
    for (ColumnBase* c : Elements<ColumnBase>(columnList)) {
      unsigned char flag;
      if (!c->DeserializeEntry(stream, i) || !stream->ReadData(&flag)) return DBR_Error_InvalidData;
      // Replaces the mark PushEntry has just set with the saved flags.
      entryFlags.At(i) = flag;
    }
  }
  // A loaded table is left locked; call Unlock before changing it.
  return Lock() ? DBR_Success : DBR_Error_Internal;
}

}  // namespace DB
