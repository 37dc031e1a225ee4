/*
 * Carries each load stream through connecting, reading and disconnecting as three stage machines,
 * with workState choosing the one that Update advances. Connecting goes from the section query
 * through QueryDone, which fills in the pack file name, offset and sector size, to opening the
 * file and seeking to the section. Reads then move whole sectors and keep `position` in step with
 * the file. The media thread does the work, and the steps here poll its status, so callers start
 * one job and ask for its result before starting the next. The pool module advances live streams
 * on its updates and holds back freed ones until their request and file are finished.
 */
#include "Engine/AssetManager/LoadStream.h"

#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>

namespace Loader {

LSPoolModule lsPoolModule;
System::ModuleRegistrator gLSPoolModuleRegistration(&lsPoolModule, "LSPoolModule");

namespace {
Domains::MemCallbacks gMetaCopyCallbacks;
// Expects n of 0 or more and a positive `to`. A section of 5000 bytes in 2048-byte sectors gives
// (5000 + 2047) / 2048 = 3 sectors, so 6144 bytes.
s64 RoundUpTo(s64 n, s64 to) { return (n + to - 1) / to * to; }
}  // namespace

// ---------------------------------------------------------------------------
// The query's answer

void OurQueryCB::QueryDone(SectionKey*, QueryResults* results) {
  if (!results || !results->tableEntry) {
    HandleError(LOADERROR_UNKNOWN);
    return;
  }
  const KZStructs::TableEntry& e = *results->tableEntry;
  LoadStream& s = *stream;
  // The product is formed in 64 bits because the stream keeps its base in 32. With 2048-byte
  // sectors, start sector 1048575 gives 2147481600 and passes, while 1048576 gives 2147483648 and
  // is refused.
  const s64 base = static_cast<s64>(results->sectorSize) * e.startSector.Get();
  if (results->sectorSize <= 0 || base > 0x7FFFFFFF) {
    OSReport("Loader: section of \"%s\" in \"%s\" lies past 2 GB\n", connect->sectionName, results->packfileName);
    HandleError(LOADERROR_UNKNOWN);
    return;
  }
  std::memcpy(static_cast<void*>(&s.myTableEntry), &e, sizeof e);
  // The three pointer words lead into the section table. Clearing them leaves plain values in the
  // stream's copy, so nothing can follow them once that table is gone.
  s.myTableEntry.namePtr.SetRaw(0);
  s.myTableEntry.externName.SetRaw(0);
  s.myTableEntry.metaRecord.SetRaw(0);
  s.baseOffset = static_cast<s32>(base);
  s.position = base;
  s.sectorSize = results->sectorSize;
  s.myMediaTarget = results->onMediaTarget;
  std::snprintf(s.myPackfileName, sizeof s.myPackfileName, "%s", results->packfileName ? results->packfileName : "");
  // This takes the table's entry e, not the stream's copy, whose metaRecord word was cleared just
  // above.
  if (!s.MakeMetaDataCopy(e)) {
    HandleError(LOADERROR_UNKNOWN);
    return;
  }
  // Moving the stage on comes last: StepConnect rests in the query's wait stage until this write,
  // and the open that follows needs the name and target stored above.
  connect->stage = ConnectInfo::STAGE_PF_FILEOPEN;
}

// Serves both the query and QueryDone's own refusals. The error stage lets StepConnect close
// whatever is open before the connect work ends.
void OurQueryCB::HandleError(enError error) {
  errorStatus = error;
  stream->worker.isError = true;
  connect->stage = ConnectInfo::STAGE_ERROR;
}

// ---------------------------------------------------------------------------
// Streams

void LoadStream::Reset() {
  // Pool nodes are used again, so all state of the previous user must go. The two memory handles
  // are dropped here without being released; whoever ends a stream has to release them first.
  mediaFile.Reset();
  worker.status = 0;
  worker.workState = LSWorker::WORK_STATE_UNSPECIFIED;
  worker.isError = false;
  worker.connect = ConnectInfo{};
  worker.transfer = TransferInfo{};
  worker.disconnect = DisconnectInfo{};
  baseOffset = 0;
  sectorSize = 2048;
  std::memset(static_cast<void*>(&myTableEntry), 0, sizeof myTableEntry);
  myMediaTarget = IO::MEDIA_TGT_HDLOCAL;
  myPackfileName[0] = 0;
  myMetaDataMem = nullptr;
  position = 0;
  fileOpen = false;
  releasePending = false;
  readBlock = nullptr;
}

bool LoadStream::MakeMetaDataCopy(const KZStructs::TableEntry& e) {
  const int count = e.metaBlockCount;
  if (count <= 0 || e.metaRecord.IsNone()) return true;
  // The records' places, as the table's check walked them: the copy takes
  // the sum of their sizes rounded up to 4, and reads from the first
  // record's start to the last one's stated end (the rest stays 0).
  const u8* first = reinterpret_cast<const u8*>(e.metaRecord.Get());
  s64 total = 0, read = 0;
  for (int i = 0; i < count; ++i) {
    // The size is a big-endian word 4 bytes into the record. The sums are 64-bit, and a size below
    // the fixed record is refused, so the walk moves forward at each step.
    const s64 size = Platform::LoadBE<s32>(first + total + 4);
    if (size < static_cast<s64>(sizeof(KZStructs::MetaRecord)) || total + size > 0x7FFFFFFF) {
      OSReport("Loader: meta record %d of \"%s\" refused: size %lld\n", i, worker.connect.sectionName,
               static_cast<long long>(size));
      return false;
    }
    read = total + size;
    // Records of 41 and 50 bytes give read = 41, total = 44 and then read = 94, total = 96. So 96
    // bytes are acquired, 94 copied and the last 2 set to zero.
    total += RoundUpTo(size, 4);
  }
  // Tested again because rounding the last record up can carry total past the limit the loop
  // checked: a single size of 0x7FFFFFFE becomes 0x80000000.
  myMetaDataMem = total <= 0x7FFFFFFF ? Domains::DynaMem::Acquire(static_cast<int>(total), -1, &gMetaCopyCallbacks,
                                                                 Domains::MEMVOL_IDX_WORK)
                                      : nullptr;
  if (!myMetaDataMem || !myMetaDataMem->Data()) {
    OSReport("Loader: no room in the work volume for %lld bytes of meta records of \"%s\"\n",
             static_cast<long long>(total), worker.connect.sectionName);
    myMetaDataMem = nullptr;
    return false;
  }
  std::memcpy(myMetaDataMem->Data(), first, static_cast<std::size_t>(read));
  std::memset(static_cast<u8*>(myMetaDataMem->Data()) + read, 0, static_cast<std::size_t>(total - read));
  return true;
}

// The block still belongs to the stream, so the returned pointer is good until FreeLoadStream or
// the pool's shutdown releases it.
void* LoadStream::GetMetaRecords(int* count) const {
  const bool any = myMetaDataMem && myMetaDataMem->Data();
  if (count) *count = any ? myTableEntry.metaBlockCount.Get() : 0;
  return any ? myMetaDataMem->Data() : nullptr;
}

bool LoadStream::Busy() { return mediaFile.GetStatus() == IO::MediaObject::STATUS_BUSY; }

bool LoadStream::Waiting(bool& ok) {
  // The status is read once, so both answers describe the same moment even if the media thread
  // finishes in between. While the object is busy, ok is false too.
  const IO::MediaObject::enOpStatus s = mediaFile.GetStatus();
  ok = s == IO::MediaObject::STATUS_READY;
  return s == IO::MediaObject::STATUS_BUSY;
}

void LoadStream::Connect(int sectTypeID, const char* sectName, int userKey, unsigned short langID,
                         KZStructs::enParcelType parType, const char* fromDomName, bool isPriortyIO) {
  ConnectInfo& c = worker.connect;
  // The key is built from the stream's own copies, so the caller's strings need not outlive this
  // call. Names longer than 127 characters are cut.
  std::snprintf(c.sectionName, sizeof c.sectionName, "%s", sectName ? sectName : "");
  std::snprintf(c.fromDomainName, sizeof c.fromDomainName, "%s", fromDomName ? fromDomName : "");
  c.sectionKey = SectionKey{sectTypeID, c.sectionName, langID, userKey, parType, c.fromDomainName};
  c.readPriority = isPriortyIO ? IO::MediaObject::PRIORITY_STREAM : IO::MediaObject::PRIORITY_NORMAL;
  c.stage = ConnectInfo::STAGE_QUERY_FOR_PACKFILE;
  worker.workState = LSWorker::WORK_STATE_CONNECT;
  // The first steps run inside this call, so an early failure can already show in IsConnected when
  // it returns.
  Update();
}

// Starts a read and returns before it is finished. The destination must stay valid until
// ReadIsDone stops answering 2, because the media thread writes into it meanwhile.
void LoadStream::ReadSectors(char* dest, int numSectors, int startSector) {
  TransferInfo& t = worker.transfer;
  t.destBuffer = dest;
  t.numSectors = numSectors;
  t.startSector = startSector;
  // A negative startSector skips the seek and continues where the previous read ended.
  t.stage = startSector < 0 ? TransferInfo::STAGE_TRANSFER : TransferInfo::STAGE_SEEK;
  worker.workState = LSWorker::WORK_STATE_TRANSFER;
  Update();
}

void LoadStream::Disconnect() {
  worker.disconnect.stage = DisconnectInfo::STAGE_PF_CLOSE;
  worker.workState = LSWorker::WORK_STATE_DISCONNECT;
  Update();
}

int LoadStream::IsConnected() const {
  // The error flag has to be tested first, because a failed connect also finishes in STAGE_DONE.
  // Reset is what clears the flag, so after one failure all three queries keep answering 0.
  if (worker.isError) return 0;
  return worker.connect.stage == ConnectInfo::STAGE_DONE ? 1 : 2;
}

int LoadStream::ReadIsDone() const {
  if (worker.isError) return 0;
  return worker.transfer.stage == TransferInfo::STAGE_DONE ? 1 : 2;
}

int LoadStream::IsDisconnected() const {
  // An error from earlier work also gives 0 here, even when the close itself succeeded, so a
  // caller waiting for the end should wait for an answer other than 2.
  if (worker.isError) return 0;
  return worker.disconnect.stage == DisconnectInfo::STAGE_DONE ? 1 : 2;
}

// Runs the chosen machine until a step has to wait or has nothing left to do. The other machines
// keep their last stage, which is why IsConnected still answers 1 during a read.
void LoadStream::Update() {
  switch (worker.workState) {
    case LSWorker::WORK_STATE_CONNECT:
      while (StepConnect()) {
      }
      break;
    case LSWorker::WORK_STATE_TRANSFER:
      while (StepTransfer()) {
      }
      break;
    case LSWorker::WORK_STATE_DISCONNECT:
      while (StepDisconnect()) {
      }
      break;
    default: break;
  }
}

// Each step answers whether the machine may go on at once.
bool LoadStream::StepConnect() {
  ConnectInfo& c = worker.connect;
  bool ok = false;
  switch (c.stage) {
    case ConnectInfo::START: return false;
    case ConnectInfo::STAGE_QUERY_FOR_PACKFILE:
      c.ourQuery.stream = this;
      c.ourQuery.connect = &c;
      c.ourQuery.errorStatus = LoadErrorCB::LOADERROR_NONE;
      // The wait stage is set before the query is made. If the answer arrives inside the call,
      // QueryDone's new stage stands; setting it afterwards would overwrite that and leave the
      // stream waiting.
      c.stage = ConnectInfo::STAGE_QUERY_FOR_PACKFILE_WAIT;
      FindSection(&c.ourQuery, &c.sectionKey);
      return true;
    case ConnectInfo::STAGE_QUERY_FOR_PACKFILE_WAIT: return false;
    case ConnectInfo::STAGE_PF_FILEOPEN:
      if (!mediaFile.OpenAsync(myPackfileName, 1, myMediaTarget, c.readPriority, nullptr)) {
        OSReport("Loader: no media handler serves \"%s\"\n", myPackfileName);
        worker.isError = true;
        c.stage = ConnectInfo::STAGE_ERROR;
        return true;
      }
      c.stage = ConnectInfo::STAGE_PF_FILEOPEN_WAIT;
      return true;
    case ConnectInfo::STAGE_PF_FILEOPEN_WAIT: {
      if (Waiting(ok)) return false;
      if (!ok) {
        ReportOnce("Loader: cannot open pack file \"%s\"\n", myPackfileName);
        worker.isError = true;
        c.stage = ConnectInfo::STAGE_ERROR;
        return true;
      }
      // Set once the open has succeeded, so the error and disconnect paths request a close just
      // for a file that did open.
      fileOpen = true;
      // The section's whole sectors must lie inside what the drive serves.
      const s64 end = baseOffset + RoundUpTo(myTableEntry.sizeOnDisk.Get(), sectorSize);
      // The file size is rounded up to 32 before comparing. A section at 4096 with 5000 bytes in
      // 2048-byte sectors ends at 10240: a file of 10230 bytes rounds to 10240 and passes, one of
      // 10200 rounds to 10208 and is refused.
      if (end > RoundUpTo(mediaFile.fileData.size, 32)) {
        ReportOnce("Loader: section of \"%s\" runs past the end of \"%s\" (%lld of %d bytes)\n", c.sectionName,
                 myPackfileName, static_cast<long long>(end), mediaFile.fileData.size);
        worker.isError = true;
        c.stage = ConnectInfo::STAGE_ERROR;
        return true;
      }
      c.stage = ConnectInfo::STAGE_PF_FILESEEK;
      return true;
    }
    case ConnectInfo::STAGE_PF_FILESEEK:
      mediaFile.SeekAsync(IO::MediaFile::ORIGIN_START, baseOffset);
      c.stage = ConnectInfo::STAGE_PF_FILESEEK_WAIT;
      return true;
    case ConnectInfo::STAGE_PF_FILESEEK_WAIT:
      if (Waiting(ok)) return false;
      if (!ok) {
        worker.isError = true;
        c.stage = ConnectInfo::STAGE_ERROR;
        return true;
      }
      // A read with a negative startSector begins here, so position has to match where the seek
      // left the file.
      position = baseOffset;
      c.stage = ConnectInfo::STAGE_DONE;
      return true;
    case ConnectInfo::STAGE_ERROR:
      // A stream that failed after opening its file closes it before it
      // reports done, so nothing stays open behind the error.
      if (fileOpen) {
        if (Waiting(ok)) return false;
        mediaFile.CloseAsync();
        fileOpen = false;
        // Pauses until the next Update, which finds fileOpen false and waits below for the close.
        // The result of the close is ignored, since the stream has already failed.
        return false;
      }
      if (Waiting(ok)) return false;
      c.stage = ConnectInfo::STAGE_DONE;
      return true;
    case ConnectInfo::STAGE_DONE: return false;
  }
  return false;
}

bool LoadStream::TransferFits(s64 from, int numSectors) {
  const s64 sectionEnd = baseOffset + RoundUpTo(myTableEntry.sizeOnDisk.Get(), sectorSize);
  // With base 4096, 5000 bytes and 2048-byte sectors the section ends at 10240. Three sectors from
  // 4096 end exactly there and pass; four would end at 12288 and fail. Zero sectors are accepted,
  // even at the very end.
  if (numSectors >= 0 && from >= baseOffset && from + static_cast<s64>(numSectors) * sectorSize <= sectionEnd) return true;
  OSReport("Loader: read of %d sectors at byte %lld refused: outside the section of \"%s\" in \"%s\"\n", numSectors,
           static_cast<long long>(from), worker.connect.sectionName, myPackfileName);
  worker.isError = true;
  // Leaving the transfer state stops Update from trying the refused request again, while isError
  // makes ReadIsDone answer 0.
  worker.workState = LSWorker::WORK_STATE_UNSPECIFIED;
  return false;
}

bool LoadStream::StepTransfer() {
  TransferInfo& t = worker.transfer;
  bool ok = false;
  switch (t.stage) {
    case TransferInfo::STAGE_BLANK: return false;
    case TransferInfo::STAGE_SEEK: {
      // Start sectors count from the section's first sector, not from the start of the pack file.
      const s64 at = baseOffset + static_cast<s64>(t.startSector) * sectorSize;
      if (!TransferFits(at, t.numSectors)) return false;
      position = at;
      mediaFile.SeekAsync(IO::MediaFile::ORIGIN_START, static_cast<int>(at));
      t.stage = TransferInfo::STAGE_SEEK_WAIT;
      return true;
    }
    case TransferInfo::STAGE_SEEK_WAIT:
      if (Waiting(ok)) return false;
      if (!ok) {
        worker.isError = true;
        worker.workState = LSWorker::WORK_STATE_UNSPECIFIED;
        return false;
      }
      t.stage = TransferInfo::STAGE_TRANSFER;
      return true;
    case TransferInfo::STAGE_TRANSFER: {
      // Checked here as well as before a seek, because reads from the current position arrive
      // without passing the seek stage.
      if (!TransferFits(position, t.numSectors)) return false;
      const s64 bytes = static_cast<s64>(t.numSectors) * sectorSize;
      mediaFile.ReadAsync(t.destBuffer, static_cast<int>(bytes));
      // Advanced when the read is requested, not when it ends. From 4096, two sectors of 2048
      // bytes move it to 8192, where the next sequential read begins.
      position += bytes;
      t.stage = TransferInfo::STAGE_TRANSFER_WAIT;
      return true;
    }
    case TransferInfo::STAGE_TRANSFER_WAIT:
      if (Waiting(ok)) return false;
      if (!ok) {
        worker.isError = true;
        worker.workState = LSWorker::WORK_STATE_UNSPECIFIED;
        return false;
      }
      t.stage = TransferInfo::STAGE_DONE;
      return true;
    case TransferInfo::STAGE_DONE: return false;
  }
  return false;
}

bool LoadStream::StepDisconnect() {
  DisconnectInfo& d = worker.disconnect;
  bool ok = false;
  switch (d.stage) {
    case DisconnectInfo::STAGE_NONE: return false;
    case DisconnectInfo::STAGE_PF_CLOSE:
      // The outcome of that request does not matter here; it just has to end before the file is
      // closed under it.
      if (Waiting(ok)) return false;  // a request of this stream is still running
      // A connect that failed has nothing open or has closed the file itself, so disconnecting is
      // finished at once.
      if (!fileOpen) {
        d.stage = DisconnectInfo::STAGE_DONE;
        return true;
      }
      mediaFile.CloseAsync();
      fileOpen = false;
      d.stage = DisconnectInfo::STAGE_PF_CLOSE_WAIT;
      return true;
    case DisconnectInfo::STAGE_PF_CLOSE_WAIT:
      if (Waiting(ok)) return false;
      if (!ok) {
        worker.isError = true;
        worker.workState = LSWorker::WORK_STATE_UNSPECIFIED;
        return false;
      }
      d.stage = DisconnectInfo::STAGE_DONE;
      return true;
    case DisconnectInfo::STAGE_DONE: return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The pool

LSPoolModule::LSPoolModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

// Streams depend on the media module for their requests, so this one starts after it and shuts
// down before it. Otherwise Shutdown would wait on requests and closes with nobody left to carry
// them out.
const System::RelativePriority* LSPoolModule::GetPriority(int& count) const {
  using System::ModuleRegistrator;
  static System::RelativePriority rel[2];
  rel[0] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::MediaModule"), EventBit(EventType::Startup)};
  rel[1] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("IO::MediaModule"), EventBit(EventType::Shutdown)};
  count = 2;
  return rel;
}

// A repeated call while the pool exists changes nothing, so streams in use keep their nodes.
void LSPoolModule::Startup(int) {
  if (pool) return;
  pool = NewArray<Util::PoolList<LoadStream>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kMaxStreams);
  streamList.SetPool(pool, kMaxStreams);
}

void LSPoolModule::Shutdown(int) {
  if (!pool) return;
  // Every stream ends: its running request finishes and its file closes.
  for (LoadStream& s : streamList) {
    while (s.Busy()) OSYieldThread();
    // Released after the wait above, since a running read may still be writing into the block.
    Domains::DynaMem::Release(s.readBlock);
    s.readBlock = nullptr;
    if (s.fileOpen) {
      s.mediaFile.CloseAsync();
      s.fileOpen = false;
      while (s.Busy()) OSYieldThread();
    }
    Domains::DynaMem::Release(s.myMetaDataMem);
    s.myMetaDataMem = nullptr;
  }
  // The list lets go of the nodes before their array is deleted. Stream pointers handed out
  // earlier are invalid from here on.
  streamList.SetPool(nullptr, 0);
  DeleteArray(Memory::GlobalHeap, pool, kMaxStreams);
  pool = nullptr;
}

void LSPoolModule::Update(int) {
  if (!pool) return;
  for (auto it = streamList.Begin(); it != streamList.End();) {
    LoadStream& s = *it;
    if (!s.releasePending) {
      s.Update();
      ++it;
      continue;
    }
    // A freed stream goes back once its request is over and its file closed.
    if (s.Busy()) {
      ++it;
      continue;
    }
    Domains::DynaMem::Release(s.readBlock);
    // A stream that still has to close its file passes here again on a later update, and the
    // cleared handle keeps the block from being released twice.
    s.readBlock = nullptr;
    if (s.fileOpen) {
      s.mediaFile.CloseAsync();
      s.fileOpen = false;
      // The node stays until the close has finished. A stream freed during a read thus waits out
      // the read, has its block released and its close requested, and leaves the list on a later
      // update.
      ++it;
    } else {
      it = streamList.Erase(it);
    }
  }
}

LoadStream* GrabLoadStream() {
  // A pool size of 0 means the module has not started or has shut down; that ends in the same null
  // result as a full pool.
  LoadStream* s = lsPoolModule.streamList.PoolSize() ? lsPoolModule.streamList.PushBack() : nullptr;
  if (!s) {
    OSReport("Loader: no load stream free (%d in use)\n", lsPoolModule.streamList.Size());
    return nullptr;
  }
  s->Reset();
  return s;
}

void FreeLoadStream(LoadStream* s, Domains::MemHandle* readBlock) {
  if (!s || !s->Busy()) {
    Domains::DynaMem::Release(readBlock);
    // Cleared so that the deferred path below does not store a block that was already released. A
    // null stream is accepted, and then just the block is released.
    readBlock = nullptr;
  }
  if (!s) return;
  // A query still waiting for this stream is forgotten.
  if (s->worker.connect.stage == ConnectInfo::STAGE_QUERY_FOR_PACKFILE_WAIT) mstQueryModule.CancelQuery(&s->worker.connect.ourQuery);
  Domains::DynaMem::Release(s->myMetaDataMem);
  s->myMetaDataMem = nullptr;
  // Keeps the stage machines from issuing further requests for a stream its user has given up.
  s->worker.workState = LSWorker::WORK_STATE_UNSPECIFIED;
  // An idle stream with an open file is deferred too, because the close is a request of its own
  // that needs the node until it ends.
  if (s->Busy() || s->fileOpen) {
    s->readBlock = readBlock;
    s->releasePending = true;
    return;
  }
  // Erase needs a list position, so the node is found by its address.
  for (auto it = lsPoolModule.streamList.Begin(); it != lsPoolModule.streamList.End(); ++it) {
    if (&*it == s) {
      lsPoolModule.streamList.Erase(it);
      return;
    }
  }
}

}  // namespace Loader
