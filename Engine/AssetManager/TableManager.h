// The loaded section tables and the domain directory.
//
// The table manager keeps every section table read from a pack file (at most
// 50 at once): master tables under their pack file's path, domain tables
// under their domain's name with their master as parent. Registering converts
// the table's offsets in place and hashes its name records. Discarding a
// master table discards every table registered under it.
//
//   Loader::TableTrack* t = Loader::GetTableManager()->AddSectionTable("packs/a.pak", block, 2048, nullptr);
//   if (!t) Domains::DynaMem::Release(block);          // full: refused
//   Loader::GetTableManager()->DiscardSectionTable("packs/a.pak");
//
// The directory maps domain names to pack files:
//   if (Loader::RegisterDomainUIDDirectory(block, size)) ...
//   const char* pack = Loader::DomainDirectoryManager()->PackFilePath("boot");   // null when not listed
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/AssetManager/PackFile.h"
#include "Engine/Util/PoolList.h"

namespace Loader {

struct HashStringCmp {
  int operator()(const HashString* a, const HashString* b) const;
};
using HashStringTree = EmbeddedTreeAVL<HashString, HashStringCmp, offsetof(HashString, node)>;

struct TableTrack {
  enum enTableType { TYPE_MASTER = 0, TYPE_DOMAIN = 1 };

  SectionTable* GetSectionTable() const { return tableMem ? static_cast<SectionTable*>(tableMem->Data()) : nullptr; }
  u32 GetTableNameHash() const { return tableNameHash; }

  enTableType tableType = TYPE_MASTER;
  TableTrack* parentTable = nullptr;
  bool loadLocked = false;
  s32 sectorSize = 0;
  char tableName[256] = {};
  u32 tableNameHash = 0;
  Domains::MemHandle* tableMem = nullptr;
  HashStringTree hashStrings;
};

// The callbacks of section-table blocks and of the directory's block. The
// volumes never move a block, so they do nothing.
class MemCB_SectTable : public Domains::MemCallbacks {};
class DomainDirMemCB : public Domains::MemCallbacks {};
Domains::MemCallbacks* GetMemCallbacks_SectionTable();
Domains::MemCallbacks* GetMemCallbacks_DomainDirectory();

class TableManager {
 public:
  static constexpr int kMaxTables = 50;

  // Allocates the 50 records from the global heap.
  void Init();
  // Discards every table and frees the records.
  void Done();

  // Registers a validated table (see SectionTable::Validate): converts its
  // offsets and hashes its name records. Null, with a report, when all 50
  // records are in use; the caller keeps the block then.
  TableTrack* AddSectionTable(const char* name, Domains::MemHandle* table, int sectorSize, TableTrack* parent);
  // Discards the first table registered under name (hash and exact text)
  // and every table registered under it, at any depth.
  void DiscardSectionTable(const char* name);
  void DiscardAllTables(bool);

  // The first registered table of that kind whose name hash is nameHash.
  TableTrack* FindByHash(u32 nameHash, TableTrack::enTableType type);
  int Count() const { return tableList.Size(); }

  Util::PoolList<TableTrack> tableList;
  s32 spaceNeeded = -1;

 private:
  void DiscardTree(TableTrack* t);

  Util::PoolList<TableTrack>::NodeType* pool = nullptr;
};

class DomainDirMgr {
 public:
  // Validates the directory of size bytes, converts it and keeps its block
  // for the program's life. False, with a report, when it is malformed; the
  // caller keeps the block then. A directory is registered once.
  bool Register(Domains::MemHandle* dir, int size, const char* source);
  Directory* GetDirectory() const { return domainDirMem ? static_cast<Directory*>(domainDirMem->Data()) : nullptr; }
  // The pack file of a domain, or null when the directory does not list it.
  const char* PackFilePath(const char* domainName) const;
  // Forgets the directory, releasing its block (start-up and tests).
  void Reset();

  Domains::MemHandle* domainDirMem = nullptr;
};

TableManager* GetTableManager();
DomainDirMgr* DomainDirectoryManager();
// Registers the directory read at boot under the configured name.
bool RegisterDomainUIDDirectory(Domains::MemHandle* dir, int size);

}  // namespace Loader
