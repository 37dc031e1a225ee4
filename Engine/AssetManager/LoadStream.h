// Load streams: the loader's connection to one section of a pack file. A
// stream asks the section query, opens the pack file, positions itself at the
// section's first sector and then reads runs of whole sectors on request, all
// as stage machines that advance without blocking (the media thread does the
// work). Reads stay inside the section.
//
//   Loader::LoadStream* s = Loader::GrabLoadStream();          // null when all 16 are in use
//   s->Connect('P   ', "boot", 0, 0, KZStructs::PARCEL_TYPE_EXCLUSIVE, nullptr, false);
//   ... each update: s->IsConnected() is 2 while working, 1 when connected, 0 after an error ...
//   s->ReadSectors(buffer, n, -1);                              // from the section's first sector
//   ... s->ReadIsDone() ...
//   s->Disconnect();  ... s->IsDisconnected() ...
//   Loader::FreeLoadStream(s);
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/SectionQuery.h"

namespace Loader {

class LoadStream;
class ConnectInfo;

class OurQueryCB : public QueryAnswerCB {
 public:
  void QueryDone(SectionKey* key, QueryResults* results) override;
  void HandleError(enError error) override;

  LoadStream* stream = nullptr;
  ConnectInfo* connect = nullptr;
  enError errorStatus = LOADERROR_NONE;
};

class ConnectInfo {
 public:
  enum enStage {
    START = 0,
    STAGE_QUERY_FOR_PACKFILE = 1,
    STAGE_QUERY_FOR_PACKFILE_WAIT = 2,
    STAGE_PF_FILEOPEN = 3,
    STAGE_PF_FILEOPEN_WAIT = 4,
    STAGE_PF_FILESEEK = 5,
    STAGE_PF_FILESEEK_WAIT = 6,
    STAGE_ERROR = 7,
    STAGE_DONE = 8,
  };
  enStage stage = START;
  SectionKey sectionKey = {};
  char sectionName[128] = {};
  char fromDomainName[128] = {};
  OurQueryCB ourQuery;
  IO::MediaObject::enPriority readPriority = IO::MediaObject::PRIORITY_NORMAL;
};

class TransferInfo {
 public:
  enum enStage {
    STAGE_BLANK = 0,
    STAGE_SEEK = 1,
    STAGE_SEEK_WAIT = 2,
    STAGE_TRANSFER = 3,
    STAGE_TRANSFER_WAIT = 4,
    STAGE_DONE = 5,
  };
  enStage stage = STAGE_BLANK;
  char* destBuffer = nullptr;
  s32 startSector = 0;
  s32 numSectors = 0;
};

class DisconnectInfo {
 public:
  enum enStage { STAGE_NONE = 0, STAGE_PF_CLOSE = 1, STAGE_PF_CLOSE_WAIT = 2, STAGE_DONE = 3 };
  enStage stage = STAGE_NONE;
};

class LSWorker {
 public:
  enum enWorkState {
    WORK_STATE_UNSPECIFIED = 0,
    WORK_STATE_CONNECT = 1,
    WORK_STATE_TRANSFER = 2,
    WORK_STATE_DISCONNECT = 3,
  };
  s32 status = 0;
  enWorkState workState = WORK_STATE_UNSPECIFIED;
  bool isError = false;
  ConnectInfo connect;
  TransferInfo transfer;
  DisconnectInfo disconnect;
};

class LoadStream {
 public:
  // Back to the state of a fresh stream.
  void Reset();

  void Connect(int sectTypeID, const char* sectName, int userKey, unsigned short langID,
               KZStructs::enParcelType parType, const char* fromDomName, bool isPriortyIO);
  // numSectors whole sectors into dest, from startSector sectors past the
  // section's start, or from the current position when startSector < 0.
  void ReadSectors(char* dest, int numSectors, int startSector);
  void Disconnect();

  // 0 after an error, 1 when that work is done, 2 while it is working.
  int IsConnected() const;
  int ReadIsDone() const;
  int IsDisconnected() const;

  // The copy of the section's meta records and their count; null and 0
  // when the section has none.
  void* GetMetaRecords(int* count) const;
  int CurrSectorSize() const { return sectorSize; }
  int GetSectionSize() const { return myTableEntry.sizeOnDisk; }
  const KZStructs::TableEntry& TableEntry() const { return myTableEntry; }
  // Advances the current work (also done by the pool module every update).
  void Update();
  // True while the media thread holds a request of this stream.
  bool Busy();

  IO::MediaFile mediaFile;
  LSWorker worker;
  s32 baseOffset = 0;
  s32 sectorSize = 2048;
  KZStructs::TableEntry myTableEntry = {};
  IO::enMediaTarget myMediaTarget = IO::MEDIA_TGT_HDLOCAL;
  char myPackfileName[256] = {};
  Domains::MemHandle* myMetaDataMem = nullptr;
  // Kept beside the Part's fields: where the next read starts, and whether
  // the pack file is open (so that a freed stream closes it first).
  s64 position = 0;
  bool fileOpen = false;
  bool releasePending = false;
  // The block a read of a freed stream may still be writing into: released
  // when the stream goes back, once its request has ended.
  Domains::MemHandle* readBlock = nullptr;

 private:
  friend class OurQueryCB;
  bool StepConnect();
  bool StepTransfer();
  bool StepDisconnect();
  // The media object's state: true while busy, else false with ok telling
  // whether the last request succeeded.
  bool Waiting(bool& ok);
  bool MakeMetaDataCopy(const KZStructs::TableEntry& entry);
  // A read of numSectors from byte `from` stays inside the section; else the
  // stream fails with a report.
  bool TransferFits(s64 from, int numSectors);
};

class LSPoolModule : public System::Module {
 public:
  static constexpr int kMaxStreams = 16;

  LSPoolModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  void Update(int phase) override;

  Util::PoolList<LoadStream> streamList;
  int InUse() const { return streamList.Size(); }

 private:
  Util::PoolList<LoadStream>::NodeType* pool = nullptr;
};

extern LSPoolModule lsPoolModule;

// A fresh stream from the pool, or null (with a report) when all are in use.
LoadStream* GrabLoadStream();
// Releases the meta copy and gives the stream back; a stream whose media
// request is still running, or whose pack file is open, goes back once the
// request has finished and the file is closed. readBlock, the block the
// stream's reads went into, is released with it: at once when no request is
// running, else when the stream goes back (a read under way still writes
// into it, and a block released under it could be handed to another owner).
void FreeLoadStream(LoadStream* stream, Domains::MemHandle* readBlock = nullptr);

}  // namespace Loader
