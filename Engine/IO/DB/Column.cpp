/*
 * Makes columns by type code through a table of factories and frees them to the same global heap;
 * the base constructor stores a clipped name and its hash.
 */
#include "Engine/IO/DB/Column.h"

#include "Core/x/xString.h"

#include <cstring>

namespace DB {

void CopyDBName(char (&target)[32], const char* name) {
  // At most 31, so the fill below writes at least one zero: a 40-character name gives n = 31 and
  // one terminator.
  std::size_t n = name ? strnlen(name, sizeof(target) - 1) : 0;
  if (n) std::memcpy(target, name, n);
  std::memset(target + n, 0, sizeof(target) - n);
}

ColumnBase::ColumnBase(const char* columnName, bool writeExternal, bool readExternal, bool primary)
    : ListLink<ColumnBase>{{nullptr, nullptr}},
      isPrimary(primary),
      shouldWriteToExternalDatabase(writeExternal),
      shouldReadFromExternalDatabase(readExternal) {
  CopyDBName(name, columnName);
  // Hashes the clipped copy, so names differing only past character 31 share a hash.
  nameHash = xStrHash(name);
}

#define ROW(code) {code, &NewColumn<Column<ValueOf<code>::Type>>}
// Row order must match the codes: CreateColumn indexes by code and does not check the row's type.
const ColumnRegistry gColumnRegistry[DT_DataTypeCount] = {
    ROW(DT_UInt8),        ROW(DT_UInt16),       ROW(DT_UInt32),        ROW(DT_UInt64),         ROW(DT_Int8),
    ROW(DT_Int16),        ROW(DT_Int32),        ROW(DT_Int64),         ROW(DT_Float),          ROW(DT_Double),
    ROW(DT_ByteArray16),  ROW(DT_ByteArray24),  ROW(DT_ByteArray32),   ROW(DT_ByteArrayVar),   ROW(DT_CharString16),
    ROW(DT_CharString24), ROW(DT_CharString32), ROW(DT_Date),
};
#undef ROW

ColumnBase* CreateColumn(DataType type, const char* name, bool shouldWriteToExternalDatabase,
                         bool shouldReadFromExternalDatabase, unsigned int maxSize, bool isPrimary) {
  // As unsigned, a negative code becomes huge and fails this test too.
  if (static_cast<unsigned>(type) >= DT_DataTypeCount) return nullptr;
  return gColumnRegistry[type].newColumnFP(type, name, shouldWriteToExternalDatabase, shouldReadFromExternalDatabase,
                                           maxSize, isPrimary);
}

void DestroyColumn(ColumnBase* column) {
  if (column) Memory::Delete(Memory::GlobalHeap, column);
}

}  // namespace DB
