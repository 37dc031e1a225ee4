/*
 * Reads files and pack-file tables over one asynchronous media file without blocking, by way of
 * state machines that do a single step per Update call. Each operation has a step that starts a
 * request and a waiting step that polls the file through Busy. Once the open has succeeded, an
 * error leads to the close step instead of straight to the end, so the file is closed before the
 * caller uses it again. The shared base records the first error, and FinishClose uses that flag to
 * drop a block that must not be handed over. The caller takes the block after the end and calls
 * Done last.
 */
#include "Engine/AssetManager/Readers.h"

#include "Engine/IO/File/MediaFile.h"
#include "Engine/Util/StringHash.h"
#include "Platform/OS/OS.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace Loader {

// Indexes kNames by the error's number, so the strings must stay in the order of enError. A value
// outside the table, such as -1 or 12, gives "LOADERROR_?".
const char* LoadErrorName(LoadErrorCB::enError error) {
  static const char* const kNames[] = {
      "LOADERROR_NONE",          "LOADERROR_UNKNOWN",           "LOADERROR_FILE_NOT_FOUND",
      "LOADERROR_READING_FILE",  "LOADERROR_CLOSING_FILE",      "LOADERROR_READING_HEADER",
      "LOADERROR_NO_MASTER_TABLE", "LOADERROR_READING_MASTER_TABLE", "LOADERROR_NO_MASTER_ENTRY",
      "LOADERROR_NO_SECTION_TABLE", "LOADERROR_READING_SECTION_TABLE", "LOADERROR_NO_SECTION_ENTRY",
  };
  const int i = static_cast<int>(error);
  return i >= 0 && i < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? kNames[i] : "LOADERROR_?";
}

namespace {
// Hashes of the lines reported since the loader started; once it is full,
// lines are reported again.
constexpr int kReportedLines = 64;
unsigned gReported[kReportedLines];
int gReportedCount = 0;
}  // namespace

// Formats the line first and compares hashes of the finished text, so the same message with
// another file name counts as a new line. Text beyond 511 characters is cut before hashing, so
// lines that differ only after that point count as one.
void ReportOnce(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  const unsigned hash = Util::StringHash(line);
  for (int i = 0; i < gReportedCount; ++i)
    if (gReported[i] == hash) return;
  if (gReportedCount < kReportedLines) gReported[gReportedCount++] = hash;
  OSReport("%s", line);
}

// Resetting the count is enough, because ReportOnce reads no hash at or beyond it.
void ForgetReports() { gReportedCount = 0; }

// ---------------------------------------------------------------------------
// Shared reader parts

void ReaderBase::Init(Domains::enVolIdx volume, IO::MediaFile* f, Domains::MemCallbacks* cb, LoadErrorCB* errors) {
  vol = volume;
  file = f;
  memCB = cb;
  errorCB = errors;
  failed = false;
  fileName[0] = 0;
}

// Clears the failure flag as well, so a reader can begin another file without a new Init. Names
// longer than 256 characters are cut.
void ReaderBase::SetName(const char* name) {
  std::snprintf(fileName, sizeof fileName, "%s", name ? name : "");
  failed = false;
}

void ReaderBase::Fail(LoadErrorCB::enError error, const char* why) {
  ReportOnce("Loader: \"%s\": %s (%s)\n", fileName, why, LoadErrorName(error));
  // The first error is the one the callback gets. A failed close after a failed read is logged but
  // does not reach the callback a second time.
  if (failed) return;
  failed = true;
  if (errorCB) errorCB->HandleError(error);
}

Domains::MemHandle* ReaderBase::AcquireBlock(int bytes) {
  return Domains::DynaMem::Acquire(bytes, -1, memCB, vol);
}

void ReaderBase::ReleaseBlock(Domains::MemHandle*& h) {
  Domains::DynaMem::Release(h);
  // Nulling the caller's pointer keeps a later Done from releasing the same block twice.
  h = nullptr;
}

// The value of ok means something only once this returns false; while the file is busy it is false
// too.
bool ReaderBase::Busy(bool& ok) const {
  const IO::MediaObject::enOpStatus s = file->GetStatus();
  ok = s == IO::MediaObject::STATUS_READY;
  return s == IO::MediaObject::STATUS_BUSY;
}

bool ReaderBase::StartOpen() {
  if (file->OpenAsync(fileName, 1, IO::MEDIA_TGT_HDLOCAL, IO::MediaObject::PRIORITY_NORMAL, nullptr)) return true;
  Fail(LoadErrorCB::LOADERROR_FILE_NOT_FOUND, "no media handler serves the file");
  return false;
}

void ReaderBase::FinishClose(bool ok, Domains::MemHandle*& block) {
  if (!ok) Fail(LoadErrorCB::LOADERROR_CLOSING_FILE, "closing the file failed");
  // Tests the flag and not ok, so a block is also dropped when the close succeeded but an earlier
  // step failed. The block is null when none was acquired.
  if (failed && block) ReleaseBlock(block);
}

namespace {
// Rounds n up to a multiple of to, which must be above 0: 100 with sectors of 32 gives 131 / 32 *
// 32 = 128.
s64 RoundUpToSector(s64 n, s64 to) { return (n + to - 1) / to * to; }
}  // namespace

const char* TablePlaceFault(s64 tableOffset, s64 tableSize, s64 sectorSize, s64 fileSize) {
  // Checked first because the rounding below divides by the sector size. A power of two shares no
  // bit with the number one below it.
  if (sectorSize < 32 || sectorSize > kMaxSectorSize || (sectorSize & (sectorSize - 1)) != 0)
    return "the sector size is not a power of two from 32 to 1 MB";
  if (tableOffset < 0 || tableOffset > INT_MAX) return "the table starts outside the file";
  if (tableSize <= 0) return "the table's size is not above 0";
  // The file's size is rounded up to 32 bytes here. With a file of 1000 bytes, a table of 500
  // bytes at 512 in sectors of 512 ends at 1024, which is still accepted because 1000 rounds up to
  // 1024.
  if (tableOffset + RoundUpToSector(tableSize, sectorSize) > RoundUpToSector(fileSize, 32))
    return "the table's sectors run past the end of the file";
  return nullptr;
}

s64 TableBytesRead(s64 tableOffset, s64 tableSize, s64 sectorSize, s64 fileSize) {
  const s64 whole = RoundUpToSector(tableSize, sectorSize);
  const s64 inFile = fileSize - tableOffset;
  // For a 1000-byte file and a 500-byte table at 512 in sectors of 512, a whole sector is read but
  // only 1000 - 512 = 488 bytes come from the file.
  return inFile < whole ? (inFile < 0 ? 0 : inFile) : whole;
}

// ---------------------------------------------------------------------------
// Whole files

void WholeFile::Begin(const char* name) {
  SetName(name);
  memHandle = nullptr;
  fileSize = 0;
  stage = OPEN;
}

// In STANDBY this keeps returning false, so a loop waiting for true needs a Begin before it.
bool WholeFile::Update() {
  bool ok = false;
  switch (stage) {
    case STANDBY: break;
    // A failed open goes straight to the end, as there is nothing to close.
    case OPEN: stage = StartOpen() ? OPEN_WAIT : ENDED; break;
    case OPEN_WAIT:
      if (Busy(ok)) break;
      if (!ok) Fail(LoadErrorCB::LOADERROR_FILE_NOT_FOUND, "cannot open the file");
      stage = ok ? READ : ENDED;
      break;
    case READ: {
      fileSize = file->fileData.size;
      const int bytes = IO::MediaFile::GetReadSize(fileSize);
      memHandle = AcquireBlock(bytes);
      // Closing is the default from here on: it holds when no block was acquired and when there is
      // nothing to read. Only a started read overrides it.
      stage = CLOSE;
      if (!memHandle) {
        Fail(LoadErrorCB::LOADERROR_READING_FILE, "no room for the file in its memory volume");
      } else if (bytes > 0) {
        file->ReadAsync(static_cast<char*>(memHandle->Data()), bytes);
        stage = READ_WAIT;
      }
      break;
    }
    case READ_WAIT:
      if (Busy(ok)) break;
      if (!ok) Fail(LoadErrorCB::LOADERROR_READING_FILE, "reading the file failed");
      stage = CLOSE;
      break;
    case CLOSE:
      file->CloseAsync();
      stage = CLOSE_WAIT;
      break;
    case CLOSE_WAIT:
      if (Busy(ok)) break;
      FinishClose(ok, memHandle);
      stage = ENDED;
      break;
    case ENDED: stage = ENDED_WAIT; break;
    case ENDED_WAIT: return true;
  }
  return false;
}

// The caller owns the block afterwards. Call this before Done, which releases a block that is
// still held.
Domains::MemHandle* WholeFile::GetLoaded(int* size) {
  Domains::MemHandle* h = memHandle;
  memHandle = nullptr;
  if (size) *size = h ? fileSize : 0;
  return h;
}

void WholeFile::Done() {
  if (memHandle) ReleaseBlock(memHandle);
  stage = STANDBY;
}

// ---------------------------------------------------------------------------
// Section tables

void TableExtract::Start(const char* packFileName, bool isMaster) {
  SetName(packFileName);
  master = isMaster;
  headerMem = tableMem = nullptr;
  fileSize = 0;
  step = S_OPEN;
}

// A step that starts a request returns 2, so the caller may call again at once; the waiting step
// after it returns 1 until the file is no longer busy.
int TableExtract::Update() {
  const LoadErrorCB::enError noTable =
      master ? LoadErrorCB::LOADERROR_NO_MASTER_TABLE : LoadErrorCB::LOADERROR_NO_SECTION_TABLE;
  const LoadErrorCB::enError badTable =
      master ? LoadErrorCB::LOADERROR_READING_MASTER_TABLE : LoadErrorCB::LOADERROR_READING_SECTION_TABLE;
  const char* kind = master ? "master table" : "domain table";
  char why[160];
  bool ok = false;
  switch (step) {
    case S_STANDBY: return 0;
    case S_OPEN: step = StartOpen() ? S_OPEN_WAIT : S_ENDED; return 2;
    case S_OPEN_WAIT:
      if (Busy(ok)) return 1;
      if (!ok) {
        Fail(LoadErrorCB::LOADERROR_FILE_NOT_FOUND, "cannot open the pack file");
        step = S_ENDED;
        return 2;
      }
      fileSize = file->fileData.size;
      step = master ? S_HEADER : S_ROOM;
      // A domain table's place came from the caller and can be checked as soon as the file size is
      // known. A master table's place is still in the header.
      if (!master) {
        if (const char* fault = TablePlaceFault(tableOffset, tableSize, sectorSize, fileSize)) {
          std::snprintf(why, sizeof why, "the domain table at byte %d (%d bytes, sectors of %d) refused: %s",
                        tableOffset, tableSize, sectorSize, fault);
          Fail(noTable, why);
          step = S_CLOSE;
        }
      }
      return 2;
    case S_HEADER:
      // Set before the attempts below, so each failure closes the file and only a started read
      // moves on to the wait.
      step = S_CLOSE;
      if (fileSize < kHeaderSectorBytes) {
        Fail(LoadErrorCB::LOADERROR_READING_HEADER, "pack file shorter than its header sector");
      } else if (!(headerMem = AcquireBlock(kHeaderSectorBytes))) {
        Fail(LoadErrorCB::LOADERROR_READING_HEADER, "no room for the header sector");
      } else {
        file->ReadAsync(static_cast<char*>(headerMem->Data()), kHeaderSectorBytes);
        step = S_HEADER_WAIT;
      }
      return 2;
    case S_HEADER_WAIT: {
      if (Busy(ok)) return 1;
      step = S_CLOSE;
      if (!ok) {
        Fail(LoadErrorCB::LOADERROR_READING_HEADER, "reading the header sector failed");
        return 2;
      }
      const auto* h = static_cast<const FileHeader*>(headerMem->Data());
      sectorSize = h->formatInfo.sectorSize;
      tableSize = h->masterTable.tableSize;
      // Multiplied in 64 bits because the product can exceed an int: sector 70000 of 32768 bytes
      // starts at 2293760000.
      const s64 start = static_cast<s64>(h->masterTable.startSector.Get()) * sectorSize;
      if (const char* fault = TablePlaceFault(start, tableSize, sectorSize, fileSize)) {
        std::snprintf(why, sizeof why, "the master table at sector %d (%d bytes, sectors of %d) refused: %s",
                      h->masterTable.startSector.Get(), tableSize, sectorSize, fault);
        Fail(noTable, why);
        return 2;
      }
      // The cast loses nothing, as TablePlaceFault has refused offsets above INT_MAX.
      tableOffset = static_cast<s32>(start);
      step = S_ROOM;
      return 2;
    }
    // The two room steps do no work; they keep the step numbers in line with the
    // MAKE_ROOM_FOR_TABLE stages.
    case S_ROOM: step = S_ROOM_WAIT; return 2;
    case S_ROOM_WAIT: step = S_SEEK; return 2;
    case S_SEEK:
      file->SeekAsync(IO::MediaFile::ORIGIN_START, tableOffset);
      step = S_SEEK_WAIT;
      return 2;
    case S_SEEK_WAIT:
      if (Busy(ok)) return 1;
      // A failed seek closes the file all the same: the work file is used
      // again for the next read.
      std::snprintf(why, sizeof why, "seeking to the %s failed", kind);
      if (!ok) Fail(noTable, why);
      step = ok ? S_READ : S_CLOSE;
      return 2;
    case S_READ: {
      // The block must hold whole sectors because that is what is read: a table of 1 byte in
      // sectors of 2048 needs 2048 bytes.
      const int bytes = static_cast<int>(RoundUpToSector(tableSize, sectorSize));
      step = S_CLOSE;
      if (!(tableMem = AcquireBlock(bytes))) {
        std::snprintf(why, sizeof why, "no room for the %s", kind);
        Fail(badTable, why);
      } else {
        file->ReadAsync(static_cast<char*>(tableMem->Data()), bytes);
        step = S_READ_WAIT;
      }
      return 2;
    }
    case S_READ_WAIT:
      if (Busy(ok)) return 1;
      if (!ok) {
        std::snprintf(why, sizeof why, "reading the %s failed", kind);
        // Validation is limited to the bytes that came from the file, since the end of the last
        // sector may lie past it. A malformed table stays in tableMem until FinishClose releases
        // it.
        Fail(badTable, why);
      } else if (!static_cast<SectionTable*>(tableMem->Data())
                      ->Validate(static_cast<u32>(TableBytesRead(tableOffset, tableSize, sectorSize, fileSize)),
                                 fileName)) {
        std::snprintf(why, sizeof why, "the %s is malformed", kind);
        Fail(badTable, why);
      }
      step = S_CLOSE;
      return 2;
    case S_CLOSE:
      file->CloseAsync();
      step = S_CLOSE_WAIT;
      return 2;
    case S_CLOSE_WAIT:
      if (Busy(ok)) return 1;
      FinishClose(ok, tableMem);
      step = S_ENDED;
      return 2;
    case S_ENDED: step = S_ENDED_WAIT; return 2;
    case S_ENDED_WAIT: return 0;
  }
  return 0;
}

Domains::MemHandle* TableExtract::GetTableMem() {
  Domains::MemHandle* h = tableMem;
  tableMem = nullptr;
  return h;
}

// Take the table with GetTableMem first, or it is released here together with the header block.
void TableExtract::Done() {
  if (headerMem) ReleaseBlock(headerMem);
  if (tableMem) ReleaseBlock(tableMem);
  step = S_STANDBY;
}

void ExtractMastST::Begin(const char* packFileName) {
  Start(packFileName, true);
  // The place is unknown until the header sector has been read.
  tableOffset = tableSize = sectorSize = -1;
}

PFInfo ExtractMastST::GetPFInfo() const {
  PFInfo info = {};
  std::snprintf(info.packFileName, sizeof info.packFileName, "%s", fileName);
  info.sectorSize = sectorSize;
  info.tableSize = tableSize;
  // Gives the start back in sectors, or -1 while no sector size is known.
  info.tableStart = sectorSize > 0 ? tableOffset / sectorSize : -1;
  return info;
}

void ExtractNormST::Begin(const char* packFileName, int offset, int size, int sector) {
  Start(packFileName, false);
  tableOffset = offset;
  tableSize = size;
  sectorSize = sector;
}

}  // namespace Loader

