// Databases of tables and the manager that owns them.
//
// The manager is the sole owner of every database and hands out weak handles
// that read null once the database is destroyed. A database is written whole
// into a buffer and read back in place of the one behind a handle:
//
//   Util::SmartWeakPtr<DB::Database> db;
//   DB::Manager::CreateDatabase(4, "Main", db);
//   DB::Table* t = db.GetObject()->CreateTable("UserTable", 1);
//   ...
//   DB::Manager* m = DB::Manager::Inst();
//   unsigned n = m->_GetSerializeSizeLocal(db);
//   IO::Serialize::Writer w(buffer, n);       // buffer zeroed
//   m->_SerializeLocally(db, &w);
//   IO::Serialize::Reader r(buffer, n);
//   if (m->_DeserializeLocally(&r, db) != DB::DBR_Success) ...  // db unchanged
#pragma once

#include "Engine/IO/DB/Table.h"
#include "Engine/Util/SmartPtr.h"

namespace DB {

class Database {
 public:
  Database(unsigned int version, const char* name);
  ~Database();

  bool CheckName(const char* name) const;
  unsigned int GetVersion() const { return version; }
  const char* GetName() const { return name; }

  // The table of that name, unlocked and as it is (its own maxEntries); else
  // a new empty table. Null when maxEntries is not a power of two or the
  // heap cannot hold the table.
  Table* CreateTable(const char* name, unsigned int maxEntries);
  Table* GetTable(const char* name) const { return FindTable(name); }
  Table* FindTable(const char* name) const;
  Table* FindTable(unsigned int tableNameHash) const;
  unsigned int GetTablesNum() const { return tableList.Size(); }
  const LinkList<Table>& GetTables() const { return tableList; }
  void DestroyAllTables();

  // The table count and each table in its own zone.
  void SerializeLocally(IO::Serialize::Writer* stream) const;
  void FindSizeLocally(IO::Serialize::SizeFinder* stream) const;
  // Appends the tables read; those read before a failure stay.
  DBResult DeserializeLocally(IO::Serialize::Reader* stream);

  LinkList<Table> tableList;
  char name[32];
  u32 nameHash;
  unsigned int version;

 private:
  template <class S>
  void WriteTables(S* stream) const;
};

typedef Util::SmartWeakPtr<Database> DatabaseHandle;

class Manager {
 public:
  // The one manager.
  static Manager* Inst();
  // Destroys every database (every handle reads null afterwards); for tests.
  static void Reset();

  static DBResult CreateDatabase(unsigned int databaseVersion, const char* databaseName, DatabaseHandle& outHandle);

  // A new empty database; names need not be unique.
  DBResult _CreateDatabase(unsigned int databaseVersion, const char* databaseName, DatabaseHandle& outHandle);
  DBResult _DestroyDatabase(const DatabaseHandle& databaseHandle);
  // The bytes _SerializeLocally writes (0 for an empty handle).
  unsigned int _GetSerializeSizeLocal(const DatabaseHandle& databaseHandle);
  // The database in a zone: name, version, tables. Nothing for an empty handle.
  void _SerializeLocally(const DatabaseHandle& databaseHandle, IO::Serialize::Writer* stream);
  void _FindSizeLocally(const DatabaseHandle& databaseHandle, IO::Serialize::SizeFinder* stream);
  // Reads a whole database and, only on success, puts it in place of the one
  // outputHandle referred to; on failure outputHandle and its database stay.
  DBResult _DeserializeLocally(IO::Serialize::Reader* stream, DatabaseHandle& outputHandle);

  Util::SmartSolePtrContainer<Database, 64> databaseHandleList;

 private:
  Manager() = default;
  ~Manager();
  static void Free(Database* db);
  // Removes the database from the container (freeing a further page left
  // empty); null when the container does not hold it.
  Database* TakeFromContainer(const DatabaseHandle& handle);
  void DestroyAll();
};

}  // namespace DB
