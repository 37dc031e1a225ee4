/*
 * Finds sections of domains in the registered section tables and reads missing tables from pack
 * files on the way. The query at the front is run again from the start until it is answered: it
 * looks for the domain's table, else queues a read of it through the pack's master table, else
 * queues a read of the master table. Queued reads run one at a time over a shared work file, and a
 * finished table is registered where the next pass finds it. Reads report errors through an object
 * inside the query's entry, so they must be detached before that entry is removed.
 */
#include "Engine/AssetManager/SectionQuery.h"

#include "Engine/Memory/Memory.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/StringHash.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>

namespace Loader {

MSTQueryModule mstQueryModule;
// Globals in one source file are constructed in order of declaration, so the module exists before
// its address is registered.
System::ModuleRegistrator gMSTQueryModuleRegistration(&mstQueryModule, "MSTQueryModule");

namespace {

// A negative userKey in the key accepts an entry with any user key; the other fields must be
// equal. Excluded entries do not match.
bool EntryMatches(const KZStructs::TableEntry& e, const SectionKey& key, u32 nameHash) {
  return static_cast<s32>(e.sectionType.Get()) == key.sectionTypeID && e.packLangID.Get() == key.packLangID &&
         (key.userKey < 0 || e.userKey.Get() == key.userKey) && e.nameHash.Get() == nameHash && !e.Excluded() &&
         e.parcelType == static_cast<u8>(key.parcelType);
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries

void QueryData::ReadErrors::HandleError(enError error) {
  // Remembers that a read's error has been passed on, so that EndWithoutTable does not send the
  // callback a second one.
  reported = true;
  if (answer) answer->HandleError(error);
}

// Keeps the callback and key as pointers, so both must outlive the query until it is answered or
// cancelled.
void QueryData::Prepare(QueryAnswerCB* cb, SectionKey* key) {
  userAnswerCB = cb;
  userSectionKey = key;
  queryResults = QueryResults{nullptr, nullptr, IO::MEDIA_NOMORE, nullptr, -1};
  status = STATUS_READY;
  readErrors.answer = cb;
  readErrors.reported = false;
}

// Returns true on both paths, so Process can return the result directly as "finished". The given
// error is sent only if the read itself reported none.
bool QueryData::EndWithoutTable(LoadErrorCB::enError error, const char* table) {
  status = STATUS_DONE;
  if (readErrors.reported) return true;  // the read's error went to the callback
  ReportOnce("Loader: the read of the %s for \"%s\" ended without a table\n", table,
             userSectionKey->sectionName ? userSectionKey->sectionName : "");
  userAnswerCB->HandleError(error);
  return true;
}

// Returns true once the callback has been answered and the entry can be removed, false while a
// read is pending. Nothing but the status and the error flag carries over between calls, so each
// call starts again from the tables.
bool QueryData::Process() {
  const char* name = userSectionKey->sectionName ? userSectionKey->sectionName : "";
  const u32 n = Util::StringHash(name);
  TableManager* tables = GetTableManager();

  if (TableTrack* dt = tables->FindByHash(n, TableTrack::TYPE_DOMAIN)) {
    SectionTable* t = dt->GetSectionTable();
    for (int i = 0, count = t->EntryCount(); i < count; ++i) {
      KZStructs::TableEntry& e = t->Entry(i);
      if (!EntryMatches(e, *userSectionKey, n)) continue;
      // The result points at the entry inside the loaded table, not at a copy. The name given is
      // the parent's, which for a domain table is its pack file; a table without a parent gives
      // its own.
      queryResults = QueryResults{&e, dt, IO::MEDIA_TGT_HDLOCAL,
                                  dt->parentTable ? dt->parentTable->tableName : dt->tableName, dt->sectorSize};
      status = STATUS_DONE;
      userAnswerCB->QueryDone(userSectionKey, &queryResults);
      return true;
    }
    // The domain's table is loaded and lacks the section, so reading it again would not help and
    // the query ends here.
    status = STATUS_DONE;
    userAnswerCB->HandleError(LoadErrorCB::LOADERROR_NO_SECTION_ENTRY);
    return true;
  }
  // Must come before the status test below, or a read still under way would be taken for one that
  // ended without a table. The read may belong to another caller; the status then stays as it was,
  // and if that read fails this query queues its own.
  if (mstQueryModule.ReadQueued(false, n)) return false;
  if (status == STATUS_LOADING_DST) return EndWithoutTable(LoadErrorCB::LOADERROR_READING_SECTION_TABLE, "domain table");

  const char* pack = DomainDirectoryManager()->PackFilePath(name);
  if (!pack) {
    ReportOnce("Loader: the domain directory lists no domain \"%s\"\n", name);
    status = STATUS_DONE;
    userAnswerCB->HandleError(LoadErrorCB::LOADERROR_FILE_NOT_FOUND);
    return true;
  }
  const u32 packHash = Util::StringHash(pack);
  if (TableTrack* master = tables->FindByHash(packHash, TableTrack::TYPE_MASTER)) {
    // Records that this query has had its try at the domain table. If a later pass finds neither
    // the table nor a queued read, the query ends instead of reading again forever.
    status = STATUS_LOADING_DST;
    if (mstQueryModule.QueueDSTLoad(master, name, &readErrors)) return false;
    return EndWithoutTable(LoadErrorCB::LOADERROR_NO_SECTION_TABLE, "domain table");
  }
  if (mstQueryModule.ReadQueued(true, packHash)) return false;
  // The master read queued by this query has left the queue and no master table was found above,
  // so it failed.
  if (status == STATUS_LOADING_MST) return EndWithoutTable(LoadErrorCB::LOADERROR_READING_MASTER_TABLE, "master table");
  status = STATUS_LOADING_MST;
  if (mstQueryModule.QueueMSTLoad(pack, &readErrors)) return false;
  return EndWithoutTable(LoadErrorCB::LOADERROR_NO_MASTER_TABLE, "master table");
}

// ---------------------------------------------------------------------------
// The module

MSTQueryModule::MSTQueryModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

// Starts after the media and memory modules and shuts down before them, because Shutdown still
// completes file reads and releases blocks. The array is static so that the returned pointer stays
// valid after the call.
const System::RelativePriority* MSTQueryModule::GetPriority(int& count) const {
  using System::ModuleRegistrator;
  static System::RelativePriority rel[4];
  const u32 su = EventBit(EventType::Startup), sd = EventBit(EventType::Shutdown);
  rel[0] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::MediaModule"), su};
  rel[1] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("IO::MediaModule"), sd};
  rel[2] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("DynaMemModule"), su};
  rel[3] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("DynaMemModule"), sd};
  count = 4;
  return rel;
}

void MSTQueryModule::Startup(int) {
  // The pool pointer doubles as the started flag: a second Startup changes nothing, and Shutdown
  // without a Startup returns at once.
  if (queryPool) return;
  ForgetReports();
  workFileInUse = false;
  queryPool = NewArray<Util::PoolList<QueryData>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kMaxQueries);
  queryList.SetPool(queryPool, kMaxQueries);
  loadPool = NewArray<Util::PoolList<MSTLoadItem>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kMaxTableReads);
  loadQueue.SetPool(loadPool, kMaxTableReads);
  GetTableManager()->Init();
}

void MSTQueryModule::Shutdown(int) {
  if (!queryPool) return;
  // A read in flight finishes first: its block and file belong to it.
  for (MSTLoadItem& item : loadQueue) {
    // Reads that have not begun hold no block and have no request on the work file, so they are
    // simply dropped.
    if (item.status != MSTLoadItem::UPDATE) continue;
    TableExtract& x = item.Extraction();
    while (x.Update() != 0) OSYieldThread();
    // The table was not taken from the reader, so this releases it along with the header block.
    x.Done();
  }
  GetTableManager()->Done();
  DomainDirectoryManager()->Reset();
  // The lists let go of their pools before the arrays behind them are deleted.
  queryList.SetPool(nullptr, 0);
  loadQueue.SetPool(nullptr, 0);
  DeleteArray(Memory::GlobalHeap, queryPool, kMaxQueries);
  DeleteArray(Memory::GlobalHeap, loadPool, kMaxTableReads);
  queryPool = nullptr;
  loadPool = nullptr;
}

void MSTQueryModule::Update(int) {
  // Reads go first, so a table registered in this update can answer the front query in the same
  // update.
  UpdateLoadQueue();
  ProcessQueries();
}

// Returns true when the query was accepted, even if its answer was an error. The callback may run
// before this returns, either on refusal or when the query is finished at once.
bool MSTQueryModule::SubmitQuery(QueryAnswerCB* cb, SectionKey* key) {
  QueryData* q = Running() ? queryList.PushBack() : nullptr;
  if (!q) {
    OSReport("Loader: query for \"%s\" refused: all %d queries in use\n", key && key->sectionName ? key->sectionName : "",
             kMaxQueries);
    cb->HandleError(LoadErrorCB::LOADERROR_UNKNOWN);
    return false;
  }
  q->Prepare(cb, key);
  // Tried at once only when no other query is waiting; otherwise it keeps its turn behind them.
  if (queryList.Size() == 1 && q->Process()) PopQuery();
  return true;
}

namespace {
// The table reads that report to cb report to nobody from now on.
void SilenceReads(Util::PoolList<MSTLoadItem>& reads, LoadErrorCB* cb) {
  for (MSTLoadItem& item : reads) {
    if (item.errorCB != cb) continue;
    // Both copies must go: a read that has begun was given the pointer in Init, while one still
    // waiting takes it from the item later. The read itself goes on and its table is still
    // registered.
    item.errorCB = nullptr;
    if (item.status == MSTLoadItem::UPDATE) item.Extraction().SetErrorCB(nullptr);
  }
}
}  // namespace

// Removes each query that answers to cb, without a final callback.
void MSTQueryModule::CancelQuery(QueryAnswerCB* cb) {
  if (!Running()) return;
  for (auto it = queryList.Begin(); it != queryList.End();) {
    if (it->userAnswerCB != cb) {
      ++it;
      continue;
    }
    // Must precede Erase, as readErrors lives in the entry being erased.
    SilenceReads(loadQueue, &it->readErrors);
    it = queryList.Erase(it);
  }
  // Covers reads queued directly with cb as their error callback, outside any query.
  SilenceReads(loadQueue, cb);
}

void MSTQueryModule::PopQuery() {
  // The entry's place can be reused by a later query, which would otherwise receive errors of a
  // read it did not ask for.
  SilenceReads(loadQueue, &queryList.Front().readErrors);
  queryList.PopFront();
}

void MSTQueryModule::ProcessQueries() {
  if (!Running() || queryList.Empty()) return;
  // Only the front query is worked on, and at most one is finished per update, so queries are
  // answered in the order they were submitted.
  if (queryList.Front().Process()) PopQuery();
}

// Sees the read in progress too, since an item stays in the queue until its table has been dealt
// with. Master reads are compared by pack file name, domain reads by table name.
bool MSTQueryModule::ReadQueued(bool master, u32 nameHash) {
  for (MSTLoadItem& item : loadQueue) {
    if (item.loadingMaster != master) continue;
    if (Util::StringHash(master ? item.packfileName : item.tableName) == nameHash) return true;
  }
  return false;
}

bool MSTQueryModule::QueueMSTLoad(const char* packFile, LoadErrorCB* cb) {
  MSTLoadItem* item = Running() ? loadQueue.PushBack() : nullptr;
  if (!item) {
    OSReport("Loader: read of the master table of \"%s\" refused: all %d table reads in use\n", packFile, kMaxTableReads);
    if (cb) cb->HandleError(LoadErrorCB::LOADERROR_NO_MASTER_TABLE);
    return false;
  }
  item->status = MSTLoadItem::BEGIN;
  item->loadingMaster = true;
  item->errorCB = cb;
  item->parentTrack = nullptr;
  std::snprintf(item->tableName, sizeof item->tableName, "%s", packFile);
  std::snprintf(item->packfileName, sizeof item->packfileName, "%s", packFile);
  // The place is not known yet; the reader takes it from the pack file's header.
  item->tableOffset = item->tableSize = item->pfSectorSize = -1;
  return true;
}

// Looks up the domain's entry in the loaded master table and queues a read of the place it gives.
// Each refusal reports to cb, if there is one, and returns false.
bool MSTQueryModule::QueueDSTLoad(TableTrack* master, const char* domainName, LoadErrorCB* cb) {
  const u32 h = Util::StringHash(domainName);
  SectionTable* t = master->GetSectionTable();
  const KZStructs::TableEntry* sect = nullptr;
  for (int i = 0, n = t->EntryCount(); i < n && !sect; ++i) {
    const KZStructs::TableEntry& e = t->Entry(i);
    if (static_cast<u32>(e.sectionType.Get()) == kSectionTag && e.nameHash.Get() == h && !e.Excluded()) sect = &e;
  }
  if (!sect) {
    ReportOnce("Loader: pack file \"%s\" has no table for domain \"%s\"\n", master->tableName, domainName);
    if (cb) cb->HandleError(LoadErrorCB::LOADERROR_NO_MASTER_ENTRY);
    return false;
  }
  // The read is queued, and its table registered, under the entry's name;
  // the queries look for it by the hash: the two must agree.
  if (!sect->namePtr.IsNone() && Util::StringHash(sect->namePtr.Get()) != h) {
    ReportOnce("Loader: pack file \"%s\": the table entry of domain \"%s\" is named \"%.64s\", whose hash is not the "
               "entry's\n",
               master->tableName, domainName, sect->namePtr.Get());
    if (cb) cb->HandleError(LoadErrorCB::LOADERROR_NO_MASTER_ENTRY);
    return false;
  }
  // Computed in 64 bits and limited to what tableOffset can hold: sector 1048576 of 2048 bytes
  // gives 2147483648, one past the limit, and is refused.
  const s64 offset = static_cast<s64>(master->sectorSize) * sect->startSector.Get();
  if (offset > 0x7FFFFFFF) {
    OSReport("Loader: pack file \"%s\" places the table of domain \"%s\" past 2 GB\n", master->tableName, domainName);
    if (cb) cb->HandleError(LoadErrorCB::LOADERROR_NO_SECTION_TABLE);
    return false;
  }
  MSTLoadItem* item = Running() ? loadQueue.PushBack() : nullptr;
  if (!item) {
    OSReport("Loader: read of the table of \"%s\" refused: all %d table reads in use\n", domainName, kMaxTableReads);
    if (cb) cb->HandleError(LoadErrorCB::LOADERROR_NO_SECTION_TABLE);
    return false;
  }
  item->status = MSTLoadItem::BEGIN;
  item->loadingMaster = false;
  item->errorCB = cb;
  // The track may be gone by the time the read ends, so UpdateLoadQueue looks for it in the table
  // list before using it.
  item->parentTrack = master;
  std::snprintf(item->tableName, sizeof item->tableName, "%s", sect->namePtr.IsNone() ? domainName : sect->namePtr.Get());
  std::snprintf(item->packfileName, sizeof item->packfileName, "%s", master->tableName);
  item->tableOffset = static_cast<s32>(offset);
  item->tableSize = sect->sizeOnDisk;
  item->pfSectorSize = master->sectorSize;
  return true;
}

// Works on the front read alone, because the reads share one work file. The item's status lets a
// later call resume where this one stopped.
void MSTQueryModule::UpdateLoadQueue() {
  if (!Running() || loadQueue.Empty() || TRC::IsShutdownInProgress()) return;
  MSTLoadItem& item = loadQueue.Front();
  if (item.status == MSTLoadItem::BEGIN) {
    workFileInUse = true;
    workFile.Reset();
    TableExtract& x = item.Extraction();
    x.Init(Domains::MEMVOL_IDX_TRACK, &workFile, GetMemCallbacks_SectionTable(), item.errorCB);
    if (item.loadingMaster) {
      item.mst.Begin(item.packfileName);
    } else {
      item.nst.Begin(item.packfileName, item.tableOffset, item.tableSize, item.pfSectorSize);
    }
    item.status = MSTLoadItem::UPDATE;
    if (TRC::IsShutdownInProgress()) return;
  }
  if (item.status == MSTLoadItem::UPDATE) {
    int r;
    // Runs on while the reader makes progress and stops when it waits for the media file (1) or
    // has ended (0). Ended covers failure as well.
    while ((r = item.Extraction().Update()) == 2) {
    }
    if (r == 0) item.status = MSTLoadItem::FINISH;
  }
  if (item.status != MSTLoadItem::FINISH || TRC::IsShutdownInProgress()) return;

  TableExtract& x = item.Extraction();
  // The table and the sector size are taken before Done, which would release a table still held by
  // the reader.
  Domains::MemHandle* table = x.GetTableMem();
  const int sector = x.sectorSize;
  x.Done();
  // Without a table the reader has already reported its error, so there is nothing to add here.
  if (table) {
    TableTrack* added = nullptr;
    if (item.loadingMaster) {
      added = AddMasterSectionTable(item.packfileName, table, sector);
    } else {
      // The master may have been discarded while its domain table was read.
      bool parentKnown = false;
      // Compares addresses only and never looks inside parentTrack, which may no longer point to a
      // live track.
      for (TableTrack& t : GetTableManager()->tableList) parentKnown = parentKnown || &t == item.parentTrack;
      if (parentKnown) added = AddDomainSectionTable(item.parentTrack, item.tableName, table, item.pfSectorSize);
    }
    if (!added) {
      // A table that was not registered still belongs to this function, so it is released here and
      // the error reported.
      Domains::DynaMem::Release(table);
      if (item.errorCB)
        item.errorCB->HandleError(item.loadingMaster ? LoadErrorCB::LOADERROR_READING_MASTER_TABLE
                                                     : LoadErrorCB::LOADERROR_READING_SECTION_TABLE);
    }
  }
  item.status = MSTLoadItem::DONE;
  // The item must not be used after this. From here on ReadQueued no longer finds the read, and a
  // waiting query sees either the table or its absence.
  loadQueue.PopFront();
  workFileInUse = false;
}

// ---------------------------------------------------------------------------
// Functions

void FindSection(QueryAnswerCB* cb, SectionKey* key) { mstQueryModule.SubmitQuery(cb, key); }

// Drops the result, so a caller without a callback does not learn of a refusal.
void LoadMasterSectionTable(const char* packFile, LoadErrorCB* cb) { mstQueryModule.QueueMSTLoad(packFile, cb); }

bool LoadDomainSectionTable(TableTrack* master, const char* domainName, LoadErrorCB* cb) {
  // A null master returns false without calling cb, unlike the refusals inside QueueDSTLoad.
  return master && mstQueryModule.QueueDSTLoad(master, domainName, cb);
}

// A null result leaves the block with the caller, which is how UpdateLoadQueue treats it.
TableTrack* AddMasterSectionTable(const char* name, Domains::MemHandle* table, int sectorSize) {
  return GetTableManager()->AddSectionTable(name, table, sectorSize, nullptr);
}

TableTrack* AddDomainSectionTable(TableTrack* master, const char* name, Domains::MemHandle* table, int sectorSize) {
  return GetTableManager()->AddSectionTable(name, table, sectorSize, master);
}

}  // namespace Loader
