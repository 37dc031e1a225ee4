/*
 * Keeps tables in databases and databases in one manager, and moves a whole database to and from a
 * stream. A database owns the tables on its list and finds them by name hash; the manager owns the
 * databases in a paged container and gives out weak handles. Writing nests zones: the outer one
 * holds the database's name, version and table count, each inner one a table's name, maxEntries
 * and contents. Sizing runs through the same templates as writing. Reading builds a separate
 * database and swaps it in behind the handle only when complete.
 */
#include "Engine/IO/DB/Database.h"

#include "Core/x/xString.h"

#include <new>

namespace DB {

namespace {

// The fewest bits a saved table can take: its zone prefix, an empty name,
// maxEntries, the two column counts and the entry count.
constexpr u64 kMinTableBits = 32 + 8 + 32 + 32 + 32 + 32;
constexpr unsigned kZoneWidth = 32;

// A zone holding the object's name, one 32-bit word and the object's own
// stream form: the layout of a database and of each of its tables.
template <class S, class T>
void WriteNamedZone(S* stream, const T* object, const unsigned int* word) {
  IO::Serialize::DataZone zone;
  stream->StartDataZone(&zone, kZoneWidth);
  stream->WriteString(object->name, sizeof(object->name));
  stream->WriteData(word);
  // Only this call depends on the stream type; sharing the rest keeps the counted size in step
  // with the written bytes.
  if constexpr (std::is_same_v<S, IO::Serialize::Writer>) {
    object->SerializeLocally(stream);
  } else {
    object->FindSizeLocally(stream);
  }
  stream->EndDataZone();
}

}  // namespace

// --- Database --------------------------------------------------------------------------

Database::Database(unsigned int databaseVersion, const char* databaseName) : version(databaseVersion) {
  CopyDBName(name, databaseName);
  // Hashes the stored copy rather than the argument, so the hash belongs to the text that is later
  // saved.
  nameHash = xStrHash(name);
}

Database::~Database() { DestroyAllTables(); }

bool Database::CheckName(const char* databaseName) const { return xStrHash(databaseName) == nameHash; }

Table* Database::CreateTable(const char* tableName, unsigned int maxEntries) {
  if (Table* existing = FindTable(tableName)) {
    // An existing table is handed back unlocked with its entries, and the maxEntries argument is
    // ignored.
    existing->Unlock();
    return existing;
  }
  Table* table = Table::Create(tableName, maxEntries);
  if (table) tableList.PushBack(table);
  return table;
}

Table* Database::FindTable(const char* tableName) const { return FindTable(xStrHash(tableName)); }

Table* Database::FindTable(unsigned int tableNameHash) const {
  // Compares hashes alone, so a table's identity within a database is its name hash.
  for (Table* t : Elements<Table>(tableList))
    if (t->nameHash == tableNameHash) return t;
  return nullptr;
}

void Database::DestroyAllTables() {
  while (!tableList.Empty()) {
    auto* table = static_cast<Table*>(*tableList.Begin());
    // The link node lives inside the table, so the table must leave the list before it is
    // destroyed.
    tableList.Remove(table);
    Table::Destroy(table);
  }
}

template <class S>
void Database::WriteTables(S* stream) const {
  unsigned int count = tableList.Size();
  stream->WriteData(&count);
  for (Table* t : Elements<Table>(tableList)) WriteNamedZone(stream, t, &t->maxEntries);
}

void Database::SerializeLocally(IO::Serialize::Writer* stream) const { WriteTables(stream); }
void Database::FindSizeLocally(IO::Serialize::SizeFinder* stream) const { WriteTables(stream); }

DBResult Database::DeserializeLocally(IO::Serialize::Reader* stream) {
  unsigned int count;
  if (!stream->ReadData(&count)) return DBR_Error_InvalidData;
  // Rejects an impossible count before any table is created. The minimum is 168 bits, so a count
  // of 10 needs at least 1680 bits left; the product is computed in 64 bits and can't overflow.
  if (count * kMinTableBits > stream->GetBitsLeft().size) return DBR_Error_InvalidData;
  for (unsigned int i = 0; i < count; ++i) {
    IO::Serialize::DataZone zone;
    if (!stream->StartDataZone(&zone, kZoneWidth)) return DBR_Error_InvalidData;
    char tableName[32];
    unsigned int maxEntries;
    if (!stream->ReadString(tableName, sizeof(tableName)) || !stream->ReadData(&maxEntries) ||
        !Table::IsValidMaxEntries(maxEntries)) {
      // Once a zone has been started, each way out of this loop body ends it first.
      stream->EndDataZone();
      return DBR_Error_InvalidData;
    }
    Table* table = Table::Create(tableName, maxEntries);
    if (!table) {
      stream->EndDataZone();
      return DBR_Error_OutOfMemory;
    }
    DBResult result = table->DeserializeLocally(stream);
    // Ended before the result is examined, so one call serves both success and failure.
    stream->EndDataZone();
    if (result != DBR_Success) {
      Table::Destroy(table);
      return result;
    }
    // The new table isn't on the list yet, so a match here is a different table with the same name
    // hash. Until PushBack the table belongs to this function, which must destroy it on failure.
    if (FindTable(table->nameHash)) {
      Table::Destroy(table);
      return DBR_Error_Internal;
    }
    tableList.PushBack(table);
  }
  return DBR_Success;
}

// --- Manager -------------------------------------------------------------------------------

Manager* Manager::Inst() {
  // Built on the first call; its destructor frees the databases still held at program exit.
  static Manager instance;
  return &instance;
}

void Manager::Reset() { Inst()->DestroyAll(); }

Manager::~Manager() { DestroyAll(); }

void Manager::Free(Database* db) {
  // Accepting null lets DestroyAll pass on the result of TakeFromContainer unchecked.
  if (!db) return;
  db->DestroyAllTables();
  Memory::Delete(Memory::GlobalHeap, db);
}

Database* Manager::TakeFromContainer(const DatabaseHandle& handle) {
  // The main page is part of the container itself, so unlike the further pages it is never freed
  // when empty.
  if (Database* db = databaseHandleList.mainPage.Remove(handle)) return db;
  using Page = Util::SmartSolePtrContainer<Database, 64>::Page;
  // Walks the pointers that lead to the pages, so unlinking the first page and a later one is the
  // same assignment.
  for (Page** link = &databaseHandleList.firstPage; *link; link = &(*link)->next) {
    Page* page = *link;
    Database* db = page->Remove(handle);
    if (!db) continue;
    // A further page left empty goes back to the heap.
    if (page->count == 0) {
      *link = page->next;
      // The page is gone after this, so the function has to return without advancing link.
      Memory::Delete(Memory::GlobalHeap, page);
    }
    return db;
  }
  return nullptr;
}

void Manager::DestroyAll() {
  auto& main = databaseHandleList.mainPage;
  while (main.count) Free(TakeFromContainer(DatabaseHandle(main.solePtrs[main.count - 1])));
  // Reads firstPage afresh on each pass, because taking a page's last database already unlinks and
  // frees that page.
  while (auto* page = databaseHandleList.firstPage) {
    if (page->count) {
      Free(TakeFromContainer(DatabaseHandle(page->solePtrs[0])));
    } else {
      databaseHandleList.firstPage = page->next;
      Memory::Delete(Memory::GlobalHeap, page);
    }
  }
}

DBResult Manager::CreateDatabase(unsigned int databaseVersion, const char* databaseName, DatabaseHandle& outHandle) {
  return Inst()->_CreateDatabase(databaseVersion, databaseName, outHandle);
}

DBResult Manager::_CreateDatabase(unsigned int databaseVersion, const char* databaseName, DatabaseHandle& outHandle) {
  // Checked before new, so that a lack of room comes back as an error code.
  if (!HeapHasRoomFor(sizeof(Database))) return DBR_Error_OutOfMemory;
  auto* db = new (Memory::GlobalHeap, eMemMgrTag_Database) Database(databaseVersion, databaseName);
  DatabaseHandle handle = databaseHandleList.Own(db);
  if (!handle.IsValid()) {
    // An invalid handle means the container didn't take the database, so it is still ours to free.
    Free(db);
    return DBR_Error_OutOfMemory;
  }
  outHandle = handle;
  return DBR_Success;
}

DBResult Manager::_DestroyDatabase(const DatabaseHandle& databaseHandle) {
  if (!databaseHandle.IsValid()) return DBR_Error_DoesntExist;
  Database* db = TakeFromContainer(databaseHandle);
  if (!db) return DBR_Error_DoesntExist;
  Free(db);
  return DBR_Success;
}

unsigned int Manager::_GetSerializeSizeLocal(const DatabaseHandle& databaseHandle) {
  IO::Serialize::SizeFinder finder;
  // Uses a fresh finder, so the total covers this database alone.
  _FindSizeLocally(databaseHandle, &finder);
  return finder.GetWrittenBytes();
}

void Manager::_SerializeLocally(const DatabaseHandle& databaseHandle, IO::Serialize::Writer* stream) {
  if (const Database* db = databaseHandle.GetObject()) WriteNamedZone(stream, db, &db->version);
}

void Manager::_FindSizeLocally(const DatabaseHandle& databaseHandle, IO::Serialize::SizeFinder* stream) {
  if (const Database* db = databaseHandle.GetObject()) WriteNamedZone(stream, db, &db->version);
}

DBResult Manager::_DeserializeLocally(IO::Serialize::Reader* stream, DatabaseHandle& outputHandle) {
  IO::Serialize::DataZone zone;
  if (!stream->StartDataZone(&zone, kZoneWidth)) return DBR_Error_InvalidData;
  char databaseName[32];
  unsigned int databaseVersion;
  if (!stream->ReadString(databaseName, sizeof(databaseName)) || !stream->ReadData(&databaseVersion)) {
    stream->EndDataZone();
    return DBR_Error_InvalidData;
  }
  if (!HeapHasRoomFor(sizeof(Database))) {
    stream->EndDataZone();
    return DBR_Error_OutOfMemory;
  }
  // Stays outside the container while it is being read, so a failure can free it together with the
  // tables loaded so far.
  auto* db = new (Memory::GlobalHeap, eMemMgrTag_Database) Database(databaseVersion, databaseName);
  DBResult result = db->DeserializeLocally(stream);
  stream->EndDataZone();
  if (result != DBR_Success) {
    Free(db);
    return result;
  }
  DatabaseHandle handle = databaseHandleList.Own(db);
  if (!handle.IsValid()) {
    Free(db);
    return DBR_Error_OutOfMemory;
  }
  // The old database goes only after the new one is owned, so both are in memory for a while.
  // Table pointers into the old one dangle from here on, and other handles to it read null instead
  // of following to the new one.
  if (outputHandle.IsValid()) _DestroyDatabase(outputHandle);
  outputHandle = handle;
  return DBR_Success;
}

}  // namespace DB
