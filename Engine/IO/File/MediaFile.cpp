/*
 * Turns open, close, read and seek calls into commands for the media thread and tracks whether
 * each object is busy. OpenAsync picks the handler by target and stores it; the later requests
 * reuse it through Acquire, fill the record they get and commit it to that handler's queue. The
 * media thread ends a request through TellWaiter. Status changes here go through ChangeStatus,
 * which also keeps one count of busy objects for the whole program.
 */
#include "Engine/IO/File/MediaFile.h"

#include <atomic>

#include "Engine/IO/File/MediaHandler.h"
#include "Platform/OS/OSHost.h"

namespace IO {

// --- MediaObject -----------------------------------------------------------------------

MediaObject::MediaObject()
    : mediaData(nullptr), opStatus(STATUS_READY), notice{this}, callBack(nullptr), haveWaitState(false) {
  critStatus.Create();
  waitState.Create();
}

MediaObject::enOpStatus MediaObject::GetStatus() {
  System::CriticalSection::Sentry lock(critStatus);
  return opStatus;
}

namespace {
std::atomic<int> gOutstanding{0};
}  // namespace

void MediaObject::SetStatus(enOpStatus status) {
  System::CriticalSection::Sentry lock(critStatus);
  ChangeStatus(status);
}

void MediaObject::ChangeStatus(enOpStatus status) {
  // Only a step into or out of STATUS_BUSY counts, so setting busy twice adds one. With two
  // objects busy, the first to finish takes the count from 2 to 1, the second to 0, and only then
  // is the platform told.
  if (opStatus != STATUS_BUSY && status == STATUS_BUSY) ++gOutstanding;
  if (opStatus == STATUS_BUSY && status != STATUS_BUSY && --gOutstanding == 0) Platform::FixedStepWorkSettled();
  opStatus = status;
}

int MediaObject::OutstandingRequests() { return gOutstanding.load(); }

void MediaObject::Notify::TellWaiter(enOpStatus status, CB::Status cbStatus) {
  MediaObject* const object = mo;
  // Runs before critStatus is taken, so pollers see the old status until the callback has
  // returned.
  if (CB* cb = object->callBack) {
    object->callBack = nullptr;  // once; the callback may set a new one
    cb->Complete(cbStatus);
  }
  // The last touch of the object: its lock is released with the status out.
  System::CriticalSection::Sentry lock(object->critStatus);
  // Signalled with the lock held: a woken waiter that calls GetStatus blocks until the new status
  // is stored.
  if (object->haveWaitState) object->waitState.Signal();
  object->ChangeStatus(status);
}

// --- MediaFile ------------------------------------------------------------------------------

MediaFile::MediaFile() : fileData{-1, -1}, handler(nullptr) { Reset(); }

void MediaFile::Reset() {
  handler = nullptr;
  error.errCode = MediaError::ERR_NONE;
}

bool MediaFile::OpenAsync(const char* fileName, int openFlags, enMediaTarget target, enPriority priority, CB* cb) {
  MediaHandler* found = mediaModule.mogul ? mediaModule.mogul->FindHandler(target) : nullptr;
  if (!found) return false;
  error.errCode = MediaError::ERR_NONE;
  callBack = cb;
  handler = found;
  MediaCmd* cmd = handler->cmdQueue->CmdAcquire(MEDIA_CMD_FILE_OPEN, this);
  cmd->openInfo.Set(fileName, openFlags, priority);
  handler->cmdQueue->CmdCommit(cmd);
  return true;
}

namespace {

// Acquires a command for a file that was opened, or fails it at once.
MediaCmd* Acquire(MediaFile* file, enMediaCmdType type, MediaError::enErrorCode failure) {
  // An error left by the previous request is cleared first. CloseAsync leaves handler set, so a
  // null here means no open since construction or Reset.
  file->error.errCode = MediaError::ERR_NONE;
  if (!file->handler) {
    file->error.errCode = failure;
    file->SetStatus(MediaObject::STATUS_ERROR);
    return nullptr;
  }
  return file->handler->cmdQueue->CmdAcquire(type, file);
}

}  // namespace

bool MediaFile::CloseAsync() {
  MediaCmd* cmd = Acquire(this, MEDIA_CMD_FILE_CLOSE, MediaError::ERR_CLOSE_FAIL);
  if (!cmd) return false;
  handler->cmdQueue->CmdCommit(cmd);
  return true;
}

bool MediaFile::ReadAsync(char* buffer, int count) {
  MediaCmd* cmd = Acquire(this, MEDIA_CMD_FILE_READDATA, MediaError::ERR_READ_FAIL);
  if (!cmd) return false;
  cmd->readInfo.tgtBuffer = buffer;
  cmd->readInfo.numBytesToRead = count;
  handler->cmdQueue->CmdCommit(cmd);
  return true;
}

bool MediaFile::SeekAsync(enSeekOrigin origin, int offset) {
  MediaCmd* cmd = Acquire(this, MEDIA_CMD_FILE_SEEK, MediaError::ERR_SEEK_FAIL);
  if (!cmd) return false;
  cmd->seekInfo.seekType = origin;
  cmd->seekInfo.offset = offset;
  handler->cmdQueue->CmdCommit(cmd);
  return true;
}

}  // namespace IO
