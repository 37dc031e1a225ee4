/*
 * Keeps the loaded section tables in a pool of fixed size and holds the one domain directory. A
 * table block becomes usable in two steps: its offsets are converted in place, then its name
 * records are hashed into a tree whose nodes lie inside the block itself. Tables link to a parent,
 * so discarding one takes its descendants along. A block belongs to the manager only once
 * registration succeeds; on refusal it stays with the caller. Init must run before tables are
 * added, because it supplies the pool.
 */
#include "Engine/AssetManager/TableManager.h"

#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/Util/StringHash.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>

namespace Loader {

namespace {
MemCB_SectTable gSectTableCallbacks;
DomainDirMemCB gDomainDirCallbacks;
TableManager gTableManager;
DomainDirMgr gDomainDirMgr;

// Folds ASCII letters alone: 'a' (97) becomes 65, while other bytes come back unchanged, so the
// result does not depend on a locale.
int FoldCase(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
}  // namespace

Domains::MemCallbacks* GetMemCallbacks_SectionTable() { return &gSectTableCallbacks; }
Domains::MemCallbacks* GetMemCallbacks_DomainDirectory() { return &gDomainDirCallbacks; }
TableManager* GetTableManager() { return &gTableManager; }
DomainDirMgr* DomainDirectoryManager() { return &gDomainDirMgr; }

// Orders by hash first, so most comparisons never touch the text. Names with equal hashes are told
// apart by their case-folded bytes, read as unsigned so that bytes from 0x80 up sort after ASCII.
int HashStringCmp::operator()(const HashString* a, const HashString* b) const {
  const u32 ha = a->hash, hb = b->hash;
  if (ha != hb) return ha < hb ? -1 : 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a->name);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b->name);
  for (;; ++p, ++q) {
    const int c = FoldCase(*p), d = FoldCase(*q);
    if (c != d) return c < d ? -1 : 1;
    if (c == 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// Tables

void TableManager::Init() {
  if (pool) Done();
  pool = NewArray<Util::PoolList<TableTrack>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kMaxTables);
  tableList.SetPool(pool, kMaxTables);
  spaceNeeded = -1;
}

void TableManager::Done() {
  DiscardAllTables(true);
  if (pool) DeleteArray(Memory::GlobalHeap, pool, kMaxTables);
  pool = nullptr;
  tableList.SetPool(nullptr, 0);
}

TableTrack* TableManager::AddSectionTable(const char* name, Domains::MemHandle* table, int sectorSize,
                                          TableTrack* parent) {
  if (!table || !table->Data()) return nullptr;
  TableTrack* t = tableList.PushBack();
  if (!t) {
    OSReport("Loader: table \"%s\" refused: all %d section-table records are in use\n", name, kMaxTables);
    return nullptr;
  }
  // Every field of the record is set here, so nothing from an earlier use of the pool slot can
  // show through.
  t->tableType = parent ? TableTrack::TYPE_DOMAIN : TableTrack::TYPE_MASTER;
  t->parentTable = parent;
  t->loadLocked = false;
  t->sectorSize = sectorSize;
  std::snprintf(t->tableName, sizeof t->tableName, "%s", name);
  t->tableNameHash = Util::StringHash(t->tableName);
  t->tableMem = table;
  t->hashStrings.Clear();

  // Offsets must be converted before the walk below, which takes the address of the first name
  // record from the header.
  SectionTable* st = t->GetSectionTable();
  st->ConvertOffsets(reinterpret_cast<char*>(st));

  // Hash the name records; the walk ends at the area's end or at the first
  // record without the disc marker.
  if (!st->header.firstString.IsNone()) {
    u8* at = reinterpret_cast<u8*>(st->header.firstString.Get());
    u8* end = at + st->header.stringTableSize.Get();
    while (at + offsetof(HashString, name) < end) {
      auto* rec = reinterpret_cast<HashString*>(at);
      // The marker is tested before the hash and the tree node are written into the record, so
      // bytes that are not a name record stay untouched.
      if (Platform::LoadBE<u32>(at) != HashString::kDiscMarker) break;
      const std::size_t len = std::strlen(rec->name);
      rec->hash = HashStringHash(rec->name);
      rec->node.Init();
      t->hashStrings.Insert(rec);
      // Steps past the terminator and rounds up to a multiple of four: a name "boot" at 0x100C
      // ends at 0x1011, so the next record starts at 0x1014.
      at = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(rec->name + len + 1) + 3) & ~std::uintptr_t{3});
    }
  }
  return t;
}

TableTrack* TableManager::FindByHash(u32 nameHash, TableTrack::enTableType type) {
  for (TableTrack& t : tableList)
    if (t.tableNameHash == nameHash && t.tableType == type) return &t;
  return nullptr;
}

void TableManager::DiscardTree(TableTrack* t) {
  // Erasing a child invalidates the list iteration, and the recursion may erase several records,
  // so the search restarts from the front after each child until none is left.
  for (bool again = true; again;) {
    again = false;
    for (TableTrack& c : tableList) {
      if (c.parentTable == t) {
        DiscardTree(&c);
        again = true;
        break;
      }
    }
  }
  Domains::DynaMem::Release(t->tableMem);
  t->tableMem = nullptr;
  t->hashStrings.Clear();
  for (auto it = tableList.Begin(); it != tableList.End(); ++it) {
    if (&*it == t) {
      tableList.Erase(it);
      break;
    }
  }
}

void TableManager::DiscardSectionTable(const char* name) {
  if (!name) return;
  const u32 h = Util::StringHash(name);
  for (TableTrack& t : tableList) {
    if (t.tableNameHash == h && std::strcmp(t.tableName, name) == 0) {
      // Returning at once matters: the record the loop stands on has just been erased.
      DiscardTree(&t);
      return;
    }
  }
}

void TableManager::DiscardAllTables(bool) {
  // Parent links need no care here, since every block is released before the list is emptied in
  // one go.
  for (TableTrack& t : tableList) {
    Domains::DynaMem::Release(t.tableMem);
    t.tableMem = nullptr;
    t.hashStrings.Clear();
  }
  tableList.Clear();
}

// ---------------------------------------------------------------------------
// The directory

bool DomainDirMgr::Register(Domains::MemHandle* dir, int size, const char* source) {
  if (domainDirMem) {
    OSReport("Loader: a domain directory is registered already; \"%s\" refused\n", source);
    return false;
  }
  // The stated size may not exceed the block, because Validate is told to work within that many
  // bytes.
  if (!dir || !dir->Data() || size < 0 || size > dir->Size()) {
    OSReport("Loader: domain directory \"%s\" refused: no data\n", source);
    return false;
  }
  auto* d = static_cast<Directory*>(dir->Data());
  if (!d->Validate(static_cast<u32>(size), source)) return false;
  // Fixup rewrites the directory in place, so it runs only after validation, and the block is
  // adopted last.
  d->Fixup(static_cast<long>(Platform::AddressToWord(d)));
  domainDirMem = dir;
  return true;
}

const char* DomainDirMgr::PackFilePath(const char* domainName) const {
  Directory* d = GetDirectory();
  MAPEntry* e = d ? d->FindEntry(domainName) : nullptr;
  return e ? e->packFileName.Get() : nullptr;
}

void DomainDirMgr::Reset() {
  Domains::DynaMem::Release(domainDirMem);
  domainDirMem = nullptr;
}

bool RegisterDomainUIDDirectory(Domains::MemHandle* dir, int size) {
  const char* name = System::config && System::config->loader.domainPathDB ? System::config->loader.domainPathDB
                                                                           : "domainUID.dir";
  return gDomainDirMgr.Register(dir, size, name);
}

}  // namespace Loader
