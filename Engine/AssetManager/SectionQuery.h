// Section queries: finding a section of a pack file by kind and name. The
// answer is the section's table entry, the pack file and its sector size;
// finding it may need the pack file's master table and then the domain's
// table read first. Table reads go through one work file, one at a time in
// queue order; queries are answered strictly in order, one at a time; a
// query ends with exactly one QueryDone or HandleError.
//
//   struct Answer : Loader::QueryAnswerCB {
//     void QueryDone(Loader::SectionKey*, Loader::QueryResults* r) override { entry = r->tableEntry; }
//     void HandleError(enError e) override { error = e; }
//   } answer;
//   Loader::SectionKey key{SECTTAG_PARCEL, "boot", 0, -1, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr};
//   Loader::FindSection(&answer, &key);      // key and answer stay valid until it ends
//   ... the module's Update advances it ...
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/Readers.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolList.h"

namespace Loader {

struct SectionKey {
  s32 sectionTypeID;
  const char* sectionName;  // for parcels the domain's (lower-case) name
  u16 packLangID;
  s32 userKey;  // below 0 matches any
  KZStructs::enParcelType parcelType;
  const char* fromDomainName;  // carried, not compared
};

struct QueryResults {
  KZStructs::TableEntry* tableEntry;
  TableTrack* tableContext;
  IO::enMediaTarget onMediaTarget;
  const char* packfileName;
  s32 sectorSize;
};

class QueryAnswerCB : public LoadErrorCB {
 public:
  virtual void QueryDone(SectionKey* key, QueryResults* results) = 0;
};

struct QueryData {
  enum enStatus { STATUS_READY = 0, STATUS_LOADING_MST = 1, STATUS_LOADING_DST = 2, STATUS_DONE = 3 };

  // The error callback of the table reads a query causes: each error goes
  // on to the query's callback, and the query knows that one went, so a
  // read that ends without a table and without an error is still reported.
  struct ReadErrors : LoadErrorCB {
    void HandleError(enError error) override;
    QueryAnswerCB* answer = nullptr;
    bool reported = false;
  };

  void Prepare(QueryAnswerCB* cb, SectionKey* key);
  // One look at the query; true when it has ended (its callback has been
  // answered exactly once).
  bool Process();

  QueryAnswerCB* userAnswerCB;
  SectionKey* userSectionKey;
  QueryResults queryResults;
  enStatus status;
  ReadErrors readErrors;

 private:
  // The end of a query whose table read ended without a table.
  bool EndWithoutTable(LoadErrorCB::enError error, const char* table);
};

struct MSTLoadItem {
  enum enStatus { BEGIN = 0, UPDATE = 1, FINISH = 2, DONE = 3 };

  enStatus status;
  bool loadingMaster;
  LoadErrorCB* errorCB;
  TableTrack* parentTrack;
  char tableName[256];
  char packfileName[256];
  s32 tableOffset;
  s32 tableSize;
  s32 pfSectorSize;
  ExtractMastST mst;
  ExtractNormST nst;

  TableExtract& Extraction() { return loadingMaster ? static_cast<TableExtract&>(mst) : nst; }
};

class MSTQueryModule : public System::Module {
 public:
  static constexpr int kMaxQueries = 8;
  static constexpr int kMaxTableReads = 32;

  MSTQueryModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  void Update(int phase) override;

  bool SubmitQuery(QueryAnswerCB* cb, SectionKey* key);
  // Forgets the queries of that callback, and makes the table reads they
  // caused report to nobody (the reads still register their tables).
  void CancelQuery(QueryAnswerCB* cb);
  // Ends the front query (it has answered): a table read it caused that is
  // still queued reports to nobody.
  void PopQuery();
  bool QueueMSTLoad(const char* packFile, LoadErrorCB* cb);
  bool QueueDSTLoad(TableTrack* master, const char* domainName, LoadErrorCB* cb);
  void UpdateLoadQueue();
  void ProcessQueries();
  // A table read of that kind whose table name hashes to nameHash is queued.
  bool ReadQueued(bool master, u32 nameHash);
  bool Running() const { return queryPool != nullptr; }

  Util::PoolList<QueryData> queryList;
  Util::PoolList<MSTLoadItem> loadQueue;
  bool workFileInUse = false;
  IO::MediaFile workFile;

 private:
  Util::PoolList<QueryData>::NodeType* queryPool = nullptr;
  Util::PoolList<MSTLoadItem>::NodeType* loadPool = nullptr;
};

extern MSTQueryModule mstQueryModule;

// Queues a query; the key and the callback must stay valid until it ends.
// A full query list answers the callback with LOADERROR_UNKNOWN at once.
void FindSection(QueryAnswerCB* cb, SectionKey* key);
void LoadMasterSectionTable(const char* packFile, LoadErrorCB* cb);
// False, after LOADERROR_NO_MASTER_ENTRY to the callback, when the master
// table has no usable 'SECT' entry for the domain (one whose name text does
// not hash to the entry's hash is not usable: the read would be queued under
// a name the queries never look for).
bool LoadDomainSectionTable(TableTrack* master, const char* domainName, LoadErrorCB* cb);
TableTrack* AddMasterSectionTable(const char* name, Domains::MemHandle* table, int sectorSize);
TableTrack* AddDomainSectionTable(TableTrack* master, const char* name, Domains::MemHandle* table, int sectorSize);

}  // namespace Loader
