// The loader's resumable readers. Each works over one asynchronous media file
// owned by the caller: initialise, begin, then call Update once per engine
// update (or again while it reports progress) until it ends. Errors reach
// the caller's LoadErrorCB once; a reader that reported an error hands over
// no block (whatever it had read is released).
//
//   Loader::WholeFile reader;
//   reader.Init(Domains::MEMVOL_IDX_WORK, &file, &callbacks, &errors);
//   reader.Begin("boot.ini");
//   while (!reader.Update()) Wait();
//   int size;
//   Domains::MemHandle* data = reader.GetLoaded(&size);   // null after an error
//
//   Loader::ExtractMastST master;   // Update: 0 ended, 1 waiting for the media thread, 2 advanced
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/AssetManager/PackFile.h"
#include "Platform/Types.h"

namespace IO {
class MediaFile;
}

namespace Loader {

class LoadErrorCB {
 public:
  enum enError {
    LOADERROR_NONE = 0,
    LOADERROR_UNKNOWN = 1,
    LOADERROR_FILE_NOT_FOUND = 2,
    LOADERROR_READING_FILE = 3,
    LOADERROR_CLOSING_FILE = 4,
    LOADERROR_READING_HEADER = 5,
    LOADERROR_NO_MASTER_TABLE = 6,
    LOADERROR_READING_MASTER_TABLE = 7,
    LOADERROR_NO_MASTER_ENTRY = 8,
    LOADERROR_NO_SECTION_TABLE = 9,
    LOADERROR_READING_SECTION_TABLE = 10,
    LOADERROR_NO_SECTION_ENTRY = 11,
  };
  virtual ~LoadErrorCB() = default;
  virtual void HandleError(enError error) = 0;
};

const char* LoadErrorName(LoadErrorCB::enError error);

// Reports a line of the loader once. Each section of a domain asks for the
// same pack file, so a pack that cannot be read fails every ask the same way;
// the line is not repeated. The loader forgets what it reported when it
// starts (ForgetReports).
void ReportOnce(const char* fmt, ...) PLATFORM_PRINTF(1, 2);
void ForgetReports();

// What every reader shares: its volume, file, callbacks and first error.
class ReaderBase {
 public:
  void Init(Domains::enVolIdx volume, IO::MediaFile* file, Domains::MemCallbacks* memCB, LoadErrorCB* errorCB);
  bool Failed() const { return failed; }
  void SetErrorCB(LoadErrorCB* cb) { errorCB = cb; }
  const char* FileName() const { return fileName; }

 protected:
  void SetName(const char* name);
  // Reports the error once, to the console and to the callback; later
  // errors of the same read are only logged.
  void Fail(LoadErrorCB::enError error, const char* why);
  Domains::MemHandle* AcquireBlock(int bytes);
  void ReleaseBlock(Domains::MemHandle*& h);
  // The media object's state: true while busy, else false with ok telling
  // whether the last request succeeded.
  bool Busy(bool& ok) const;
  // Starts the open; false (reported) when no media handler serves files.
  bool StartOpen();
  // After the close: reports a failed close, and releases the block when
  // the read failed (a reader that failed hands over nothing).
  void FinishClose(bool ok, Domains::MemHandle*& block);

  Domains::enVolIdx vol = Domains::MEMVOL_IDX_WORK;
  IO::MediaFile* file = nullptr;
  Domains::MemCallbacks* memCB = nullptr;
  LoadErrorCB* errorCB = nullptr;
  bool failed = false;
  char fileName[257] = {};
};

class WholeFile : public ReaderBase {
 public:
  enum enStage { STANDBY, OPEN, OPEN_WAIT, READ, READ_WAIT, CLOSE, CLOSE_WAIT, ENDED, ENDED_WAIT };

  void Begin(const char* fileName);
  // One stage step per call; true once ended.
  bool Update();
  // Hands over the block (null after an error; the null handle for an empty
  // file) with the file's size in bytes, and forgets it.
  Domains::MemHandle* GetLoaded(int* size);
  // Releases a block that was not handed over.
  void Done();

  enStage stage = STANDBY;
  Domains::MemHandle* memHandle = nullptr;
  s32 fileSize = 0;
};

// What is wrong with a table's place in a pack file of fileSize bytes, or
// null when nothing is: the sector size must be a power of two from 32 to
// 1 MB, the table's size above 0 and its whole sectors inside what the drive
// serves. A table is read as its size rounded up to whole sectors, so even a
// table stated as 1 byte is read as one sector.
const char* TablePlaceFault(s64 tableOffset, s64 tableSize, s64 sectorSize, s64 fileSize);
// The bytes of a table's read that come from the file: its size rounded up
// to whole sectors, cut at the file's end. The table is checked against these.
s64 TableBytesRead(s64 tableOffset, s64 tableSize, s64 sectorSize, s64 fileSize);

// The machine both table extractions run: open, (the header sector), seek,
// read the table's whole sectors, validate, close. Its steps are numbered as
// the master table's stages; the domain table has no header steps.
class TableExtract : public ReaderBase {
 public:
  // 0 when ended, 1 while waiting for the media file, 2 after a stage change.
  int Update();
  // Hands over the table's block (null after an error) and forgets it.
  Domains::MemHandle* GetTableMem();
  // Releases the header sector's block (and a table not handed over).
  void Done();

  Domains::MemHandle* headerMem = nullptr;
  Domains::MemHandle* tableMem = nullptr;
  s32 fileSize = 0;
  s32 tableOffset = 0;
  s32 tableSize = 0;
  s32 sectorSize = 0;

 protected:
  enum Step {
    S_STANDBY, S_OPEN, S_OPEN_WAIT, S_HEADER, S_HEADER_WAIT, S_ROOM, S_ROOM_WAIT, S_SEEK, S_SEEK_WAIT,
    S_READ, S_READ_WAIT, S_CLOSE, S_CLOSE_WAIT, S_ENDED, S_ENDED_WAIT,
  };
  void Start(const char* packFileName, bool master);
  // The step's number as a stage of this kind of table.
  virtual int StageOf(Step s) const = 0;

  Step step = S_STANDBY;
  bool master = false;
};

class ExtractMastST : public TableExtract {
 public:
  enum enStage {
    STANDBY = 0,
    OPEN = 1,
    OPEN_WAIT = 2,
    READ_FILEINFO = 3,
    READ_FILEINFO_WAIT = 4,
    MAKE_ROOM_FOR_TABLE = 5,
    MAKE_ROOM_FOR_TABLE_WAIT = 6,
    SEEK_MST = 7,
    SEEK_MST_WAIT = 8,
    READ_MST = 9,
    READ_MST_WAIT = 10,
    CLOSE = 11,
    CLOSE_WAIT = 12,
    ENDED = 13,
    ENDED_WAIT = 14,
  };

  void Begin(const char* packFileName);
  enStage Stage() const { return static_cast<enStage>(StageOf(step)); }
  // What the header said: sector size, master table size and first sector.
  PFInfo GetPFInfo() const;

 protected:
  int StageOf(Step s) const override { return s; }
};

class ExtractNormST : public TableExtract {
 public:
  enum enStage {
    STANDBY = 0,
    OPEN = 1,
    OPEN_WAIT = 2,
    MAKE_ROOM_FOR_TABLE = 3,
    MAKE_ROOM_FOR_TABLE_WAIT = 4,
    SEEK_TABLE = 5,
    SEEK_TABLE_WAIT = 6,
    READ_TABLE = 7,
    READ_TABLE_WAIT = 8,
    CLOSE = 9,
    CLOSE_WAIT = 10,
    ENDED = 11,
    ENDED_WAIT = 12,
  };

  void Begin(const char* packFileName, int tableOffset, int tableSize, int sectorSize);
  enStage Stage() const { return static_cast<enStage>(StageOf(step)); }

 protected:
  int StageOf(Step s) const override { return s <= S_OPEN_WAIT ? s : s - 2; }
};

}  // namespace Loader
