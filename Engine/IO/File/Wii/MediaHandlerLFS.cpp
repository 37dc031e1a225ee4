/*
 * Runs disc requests for media files on one thread. Each pass drains the command queue, where an
 * open makes a job in the bucket of its priority and later commands find that job through the
 * owner's mediaData. The buckets then move each job's single task from ready to queued to
 * complete, and a later pass tells the owner's waiter. A close or a failed open marks the job,
 * which is destroyed once its task is confirmed. Jobs, tasks and buckets are handled by this
 * thread alone, so they carry no locks.
 */
#include "Engine/IO/File/Wii/MediaHandlerLFS.h"

#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/File/Wii/DiscErrorHook.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace IO {

MediaModuleLFS mediaModuleLFS;
static System::ModuleRegistrator mediaModuleLFSReg(&mediaModuleLFS, "IO::MediaModuleLFS");

namespace {

MediaThreadLFS gMediaThreadLFS;

// Given to Fail to set the owner's error without calling the disc-error service.
constexpr int kNoAccess = -1;

MediaFile* OwnerFile(MediaLFSJob* job) { return static_cast<MediaFile*>(job->mediaObject); }

// Ends a request that has no job to run it: the owner gets the error at once.
void FailWithoutJob(MediaObject* owner, MediaError::enErrorCode code, const char* why) {
  OSReport("MediaHandler: %s\n", why);
  owner->error.errCode = code;
  // No task will reach TaskDoneConfirmed for this request, so the waiter has to be told here or it
  // would get no answer.
  owner->notice.TellWaiter(MediaObject::STATUS_ERROR, MediaObject::CB::S_Error);
}

// Picks the error for a request on a file that has no job; reads take the default.
MediaError::enErrorCode FailureOf(enMediaCmdType type) {
  switch (type) {
    case MEDIA_CMD_FILE_CLOSE: return MediaError::ERR_CLOSE_FAIL;
    case MEDIA_CMD_FILE_SEEK: return MediaError::ERR_SEEK_FAIL;
    case MEDIA_CMD_FILE_WRITEDATA: return MediaError::ERR_WRITE_FAIL;
    default: return MediaError::ERR_READ_FAIL;
  }
}

}  // namespace

// --- Task ----------------------------------------------------------------------------------------

bool MediaLFSTask::ExecuteStep() {
  switch (taskType) {
    case TASK_TYPE_FILE_OPEN: return StepOpen();
    case TASK_TYPE_FILE_CLOSE: return StepClose();
    case TASK_TYPE_FILE_READ: return StepRead();
    case TASK_TYPE_FILE_WRITE:
      // Returning true completes the task, so the waiter gets the error through the usual path on
      // a later pass.
      ownJob->Fail(MediaError::ERR_WRITE_FAIL, kNoAccess, nullptr);  // the disc is read-only
      return true;
    case TASK_TYPE_FILE_SEEK: return StepSeek();
    default: return false;
  }
}

bool MediaLFSTask::StepOpen() {
  MediaLFSJob* job = ownJob;
  FileHandleData* h = new (Memory::GlobalHeap, eMemMgrTag_IO) FileHandleData;
  if (!DVDWrap::Open(openData.filename, h)) {
    Memory::Delete(Memory::GlobalHeap, h);
    job->fileHandle = nullptr;
    job->Fail(MediaError::ERR_OPEN_FAIL, DISC_ACCESS_OPEN, openData.filename);
    // A failed open leaves a job without a file. The mark makes TaskDoneConfirmed detach the owner
    // and DestroyOld free the slot; otherwise ParseCmd would refuse the owner's next open as
    // already open.
    job->markedForDestroy = true;
    return true;
  }
  job->fileHandle = h;
  // Size and offset are stored before the task counts as complete, so they are in place when the
  // waiter is told.
  OwnerFile(job)->fileData.size = static_cast<s32>(DVDGetLength(h));
  OwnerFile(job)->fileData.offset = 0;
  return true;
}

// The job is given up whether or not the close succeeds, so a failed close still frees the handle
// and the slot. A job without a handle counts as a failed close.
bool MediaLFSTask::StepClose() {
  MediaLFSJob* job = ownJob;
  bool closed = false;
  if (job->fileHandle) {
    closed = DVDWrap::Close(job->fileHandle) != FALSE;
    Memory::Delete(Memory::GlobalHeap, job->fileHandle);
  }
  if (!closed) job->Fail(MediaError::ERR_CLOSE_FAIL, DISC_ACCESS_CLOSE, nullptr);
  job->fileHandle = nullptr;
  job->markedForDestroy = true;
  return true;
}

bool MediaLFSTask::StepRead() {
  MediaLFSJob* job = ownJob;
  FileHandleData* h = job->fileHandle;
  // The whole remainder is asked for in one call, from the handle's current position. A missing
  // handle takes the same error path as a failed read.
  s32 got = h ? DVDWrap::Read(h, readData.tgtBuffer, readData.cntRemain, h->curPos) : DVD_RESULT_FATAL_ERROR;
  // A short read is a failure, not progress: 2048 bytes for a request of 4096 ends the task with
  // ERR_READ_FAIL. A full 4096 brings the remainder to 0 and completes the task in this step.
  if (got != readData.cntRemain) {
    job->Fail(MediaError::ERR_READ_FAIL, DISC_ACCESS_READ, nullptr);
    return true;
  }
  readData.cntRemain -= got;
  readData.tgtBuffer += got;
  return readData.cntRemain <= 0;
}

bool MediaLFSTask::StepSeek() {
  MediaLFSJob* job = ownJob;
  FileHandleData* h = job->fileHandle;
  bool ok = false;
  if (h) {
    s32 pos;
    // With a size of 1000, a position of 200 and an offset of 50, the target is 50 from the start,
    // 250 from the current position and 950 from the end.
    switch (seekData.seekFrom) {
      case MediaFile::ORIGIN_START: pos = seekData.byteOffset; break;
      case MediaFile::ORIGIN_CURR: pos = h->curPos + seekData.byteOffset; break;
      case MediaFile::ORIGIN_END: pos = static_cast<s32>(DVDGetLength(h)) - seekData.byteOffset; break;
      default: pos = seekData.byteOffset; break;
    }
    ok = DVDWrap::Seek(h, pos, false);
  }
  if (!ok) job->Fail(MediaError::ERR_SEEK_FAIL, DISC_ACCESS_READ, nullptr);
  return true;
}

// --- Job ----------------------------------------------------------------------------------------------

MediaLFSJob::MediaLFSJob(MediaObject* owner, LFSJobBucket* bucket) : mediaObject(owner), ownerBucket(bucket) {
  task.ownJob = this;
  // A non-null mediaData is what ParseCmd takes as an open file. It is set as soon as the job
  // exists, so a second open is refused even while the first still waits to run.
  owner->mediaData = this;
}

void MediaLFSJob::InputCommand(const MediaCmd* cmd) {
  task.Clear();
  switch (cmd->header.cmdType) {
    case MEDIA_CMD_FILE_OPEN:
      task.taskType = MediaLFSTask::TASK_TYPE_FILE_OPEN;
      // The name is copied because the command is acknowledged before the task runs. strncpy adds
      // no terminator when it cuts a long name, so the last byte is set by hand.
      std::strncpy(task.openData.filename, cmd->openInfo.filename, kMediaNameLength - 1);
      task.openData.filename[kMediaNameLength - 1] = 0;
      task.openData.isPatch = cmd->openInfo.isPatch;
      task.openData.modeFlags = cmd->openInfo.openFlags;
      break;
    case MEDIA_CMD_FILE_CLOSE: task.taskType = MediaLFSTask::TASK_TYPE_FILE_CLOSE; break;
    case MEDIA_CMD_FILE_READDATA:
      task.taskType = MediaLFSTask::TASK_TYPE_FILE_READ;
      task.readData.cntRemain = task.readData.numToReadTotal = cmd->readInfo.numBytesToRead;
      // Only the pointer is kept, so the caller's buffer must stay valid until its waiter has been
      // told.
      task.readData.tgtBuffer = cmd->readInfo.tgtBuffer;
      break;
    case MEDIA_CMD_FILE_WRITEDATA:
      task.taskType = MediaLFSTask::TASK_TYPE_FILE_WRITE;
      task.writeData.cntRemain = task.writeData.numToWriteTotal = cmd->writeInfo.numBytesToWrite;
      task.writeData.srcBuffer = cmd->writeInfo.srcBuffer;
      break;
    case MEDIA_CMD_FILE_SEEK:
      task.taskType = MediaLFSTask::TASK_TYPE_FILE_SEEK;
      task.seekData.seekFrom = cmd->seekInfo.seekType;
      task.seekData.byteOffset = cmd->seekInfo.offset;
      break;
    default: return;  // no task
  }
  // Set only for a known command. After an unknown one the status stays TASK_NONE and QueueReady
  // passes the job by.
  task.status = MediaLFSTask::TASK_READY;
}

void MediaLFSJob::Fail(MediaError::enErrorCode code, int access, const char* name) {
  mediaObject->error.errCode = code;
  if (access != kNoAccess) GetDiscErrorHook().showDiscError(static_cast<DiscAccessType>(access), name);
}

void MediaLFSJob::TaskDoneConfirmed(bool aborted) {
  task.Clear();
  // Owner and error code are taken into locals first, since mediaObject may be cleared below and
  // both are still needed for the notice.
  MediaObject* owner = mediaObject;
  const MediaError::enErrorCode code = owner->error.errCode;
  if (markedForDestroy) {
    // Detaching comes before TellWaiter, so a closed file no longer has a job when its waiter
    // wakes. The job itself stays in the list until DestroyOld.
    owner->mediaData = nullptr;
    mediaObject = nullptr;
  }
  MediaObject::enOpStatus status = MediaObject::STATUS_READY;
  MediaObject::CB::Status cbStatus = aborted ? MediaObject::CB::S_Abort : MediaObject::CB::S_Success;
  // An abort outranks an error: the waiter then gets S_Abort with STATUS_READY, even if an error
  // code is set.
  if (!aborted && code != MediaError::ERR_NONE) {
    status = MediaObject::STATUS_ERROR;
    cbStatus = MediaObject::CB::S_Error;
  }
  owner->notice.TellWaiter(status, cbStatus);
}

// --- Bucket ----------------------------------------------------------------------------------------------

void LFSJobBucket::Create(int capacity, int flags) {
  bucketFlags = flags;
  using JobNode = Util::PoolList<MediaLFSJob>::NodeType;
  using QueueNode = Util::PoolList<MediaLFSJob*>::NodeType;
  // The job nodes are raw: a job is built in its node when it is made.
  jobList.SetPool(static_cast<JobNode*>(Memory::AllocGlobalHeap(sizeof(JobNode) * static_cast<u32>(capacity),
                                                                Memory::GlobalHeap, eMemMgrTag_IO, false)),
                  capacity);
  // As many queue entries as jobs are enough, because inQueue keeps a job from being queued twice.
  jobQueue.SetPool(NewArray<QueueNode>(Memory::GlobalHeap, eMemMgrTag_IO, capacity), capacity);
}

void LFSJobBucket::Destroy() {
  // Jobs were built by placement new in raw nodes, so their destructors are run by hand before the
  // memory goes back.
  for (MediaLFSJob& job : jobList) job.~MediaLFSJob();
  jobList.Clear();
  jobQueue.Clear();
  // The blocks are freed through poolHead, so the pools may be reset to null only afterwards.
  Memory::FreeGlobalHeap(jobList.poolHead, Memory::GlobalHeap);
  Memory::FreeGlobalHeap(jobQueue.poolHead, Memory::GlobalHeap);
  jobList.SetPool(nullptr, 0);
  jobQueue.SetPool(nullptr, 0);
}

MediaLFSJob* LFSJobBucket::NewJob(MediaObject* owner) {
  // PushBack hands out a raw node and the job is built in it. On a full list the caller gets null
  // and ParseCmd reports a failed open.
  MediaLFSJob* slot = jobList.Full() ? nullptr : jobList.PushBack();
  return slot ? ::new (static_cast<void*>(slot)) MediaLFSJob(owner, this) : nullptr;
}

bool LFSJobBucket::HasTask() {
  // A complete task still counts until it is confirmed. This keeps the thread from blocking on the
  // command queue while a waiter has yet to be told.
  for (MediaLFSJob& job : jobList)
    if (job.task.status != MediaLFSTask::TASK_NONE) return true;
  return false;
}

bool LFSJobBucket::Update() {
  // The order matters. Confirming first lets DestroyOld remove a closed job in the same pass, and
  // queueing before stepping lets a new command run at once. A task completed by the last step is
  // confirmed on the next update.
  bool changed = UnqueueDone();
  changed |= DestroyOld();
  changed |= QueueReady();
  changed |= UpdateQueued();
  return changed;
}

bool LFSJobBucket::UnqueueDone() {
  bool changed = false;
  for (auto it = jobQueue.Begin(); it != jobQueue.End();) {
    MediaLFSJob* job = *it;
    if (job->task.status != MediaLFSTask::TASK_COMPLETE) {
      ++it;
      continue;
    }
    // Erase returns the next entry, so the loop does not advance on this path.
    it = jobQueue.Erase(it);
    job->inQueue = false;
    job->TaskDoneConfirmed(false);
    changed = true;
  }
  return changed;
}

bool LFSJobBucket::DestroyOld() {
  bool changed = false;
  for (auto it = jobList.Begin(); it != jobList.End();) {
    // A job that got a new task after its close runs it first.
    if (!it->markedForDestroy || it->task.status != MediaLFSTask::TASK_NONE) {
      ++it;
      continue;
    }
    it->~MediaLFSJob();
    it = jobList.Erase(it);
    changed = true;
  }
  return changed;
}

bool LFSJobBucket::QueueReady() {
  bool changed = false;
  for (MediaLFSJob& job : jobList) {
    if (job.task.status != MediaLFSTask::TASK_READY) continue;
    // A task that replaced a queued one keeps the job's place in the queue.
    if (!job.inQueue) {
      if (jobQueue.Full()) return changed;
      jobQueue.PushBack(&job);
      job.inQueue = true;
    }
    job.task.status = MediaLFSTask::TASK_IN_QUEUE;
    changed = true;
  }
  return changed;
}

bool LFSJobBucket::UpdateQueued() {
  // A step does its request's work (the drive's calls return with it), so
  // every step is progress.
  bool stepped = false;
  for (MediaLFSJob* job : jobQueue) {
    MediaLFSTask& task = job->task;
    // Completed tasks stay in the queue until UnqueueDone, so they are skipped here and not run
    // again.
    if (task.status != MediaLFSTask::TASK_IN_QUEUE) continue;
    if (task.ExecuteStep()) task.status = MediaLFSTask::TASK_COMPLETE;
    stepped = true;
    // Without the flag one task is stepped per update, so the thread looks at new commands and
    // stream requests between two normal tasks. With it, each queued task gets a step.
    if (!(bucketFlags & FLAG_STEP_EVERY_TASK)) break;
  }
  return stepped;
}

// Commands are parsed between bucket updates, so no step is under way when a task is dropped. A
// task that has completed but is not yet confirmed is reported as aborted too.
void LFSJobBucket::Abort(MediaLFSJob* job) {
  for (auto it = jobQueue.Begin(); it != jobQueue.End(); ++it) {
    if (*it != job) continue;
    jobQueue.Erase(it);
    job->inQueue = false;
    job->TaskDoneConfirmed(true);
    // The iterator was erased, so the loop must not go on with it.
    return;
  }
}

// --- Thread -------------------------------------------------------------------------------------------------

void MediaThreadLFS::Run() {
  RunBegin();
  // A pass that took a command or moved a task on goes straight on to the
  // next (which tells an ended task's waiter, or waits for a command when no
  // task is left); only a pass that found nothing to do gives up its turn.
  while (!RunUpdate())
    if (!passProgressed) OSYieldThread();
  KillBuckets();
}

void MediaThreadLFS::RunBegin() {
  // The runner is a static object; a flag left from an earlier run would end a new one at once.
  haltCmdReceived = false;
  DVDInit();
  bucketNormal.Create(kNormalJobs, 0);
  bucketStream.Create(kStreamJobs, LFSJobBucket::FLAG_STEP_EVERY_TASK);
}

bool MediaThreadLFS::RunUpdate() {
  // A halt takes effect only when both buckets are empty. Until then passes go on and commands are
  // still taken, so the open files can be closed.
  if (haltCmdReceived && bucketNormal.Empty() && bucketStream.Empty()) return true;
  // Blocking is allowed only when there is nothing to run, confirm or shut down; otherwise the
  // receive would hold up that work until the next command.
  const bool wait = !bucketNormal.HasTask() && !bucketStream.HasTask() && !haltCmdReceived;
  passProgressed = ProcessCmdQueue(wait);
  passProgressed |= ProcessBuckets();
  return false;
}

bool MediaThreadLFS::ProcessCmdQueue(bool wait) {
  CmdQueue* queue = handler->cmdQueue;
  bool received = false;
  // Only the first receive may block. The rest empty the queue, so the buckets see the whole
  // batch.
  for (MediaCmd* cmd = queue->CmdReceive(wait); cmd; cmd = queue->CmdReceive(false)) {
    ParseCmd(cmd);
    // Acknowledged after parsing, since ParseCmd reads the command in place; whatever a task needs
    // later must have been copied by now.
    queue->CmdAcknowledge();
    received = true;
  }
  return received;
}

void MediaThreadLFS::ParseCmd(MediaCmd* cmd) {
  MediaObject* owner = cmd->header.owner;
  switch (cmd->header.cmdType) {
    case MEDIA_CMD_FILE_OPEN: {
      if (owner->mediaData) {
        // A second job would orphan the first and its disc file.
        FailWithoutJob(owner, MediaError::ERR_OPEN_FAIL, "open of a file that is already open; it stays open");
        return;
      }
      LFSJobBucket* bucket = nullptr;
      if (cmd->openInfo.priority == MediaObject::PRIORITY_STREAM) bucket = &bucketStream;
      else if (cmd->openInfo.priority == MediaObject::PRIORITY_NORMAL) bucket = &bucketNormal;
      MediaLFSJob* job = bucket ? bucket->NewJob(owner) : nullptr;
      if (!job) {
        FailWithoutJob(owner, MediaError::ERR_OPEN_FAIL,
                       bucket ? "no job left for another open file" : "open with an unknown priority");
        return;
      }
      job->InputCommand(cmd);
      return;
    }
    case MEDIA_CMD_FILE_CLOSE:
    case MEDIA_CMD_FILE_SEEK:
    case MEDIA_CMD_FILE_READDATA:
    case MEDIA_CMD_FILE_WRITEDATA: {
      MediaLFSJob* job = static_cast<MediaLFSJob*>(owner->mediaData);
      if (!job) {
        FailWithoutJob(owner, FailureOf(cmd->header.cmdType), "request for a file that is not open");
        return;
      }
      job->InputCommand(cmd);
      return;
    }
    case MEDIA_SYSCMD_HALT_THREAD: haltCmdReceived = true; return;
    case MEDIA_CMD_FILE_ABORT: {
      MediaLFSJob* job = owner ? static_cast<MediaLFSJob*>(owner->mediaData) : nullptr;
      // The job knows its bucket, so no search through both is needed.
      if (job) job->ownerBucket->Abort(job);
      return;
    }
    default: return;
  }
}

bool MediaThreadLFS::ProcessBuckets() {
  bool changed = bucketStream.Update();
  // While a stream task is pending or unconfirmed, the normal bucket is not updated at all, so
  // even its finished tasks wait to be confirmed.
  if (!bucketStream.HasTask()) changed |= bucketNormal.Update();
  return changed;
}

void MediaThreadLFS::KillBuckets() {
  // Run gets here only after both buckets are empty, so what is left to release is their pools.
  bucketNormal.Destroy();
  bucketStream.Destroy();
}

// --- Handler and module -------------------------------------------------------------------------------------

System::Thread::Runnable* MediaHandlerLFS::CreateRunner() {
  // The thread reaches its command queue through this pointer, so it must be set before the runner
  // starts.
  gMediaThreadLFS.handler = this;
  return &gMediaThreadLFS;
}

void MediaHandlerLFS::MediaGuide(MediaMemGuide* guide) {
  guide->values[0] = 4;
  guide->values[1] = -1;
  guide->values[2] = 512;
}

MediaModuleLFS::MediaModuleLFS() { events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown); }

const System::RelativePriority* MediaModuleLFS::GetPriority(int& count) const {
  // After the media module in both: its start-up makes the table the handler
  // is registered in, and its shutdown stops the thread that uses the handler.
  static System::RelativePriority relations[] = {
      {System::PRIORITY_AFTER, &mediaModule, EventBit(EventType::Startup) | EventBit(EventType::Shutdown)}};
  count = 1;
  return relations;
}

void MediaModuleLFS::Startup(int phase) {
  if (phase != 0) return;
  handlerLFS = new (Memory::GlobalHeap, eMemMgrTag_IO) MediaHandlerLFS;
  mediaModule.RegisterHandler(MEDIA_TGT_HDLOCAL, handlerLFS);
  // Its thread starts with the media module's second phase; made now, the
  // host has the other modules' first phase to schedule it.
  handlerLFS->ThreadPrepare();
}

void MediaModuleLFS::Shutdown(int phase) {
  if (phase != 0) return;
  Memory::Delete(Memory::GlobalHeap, handlerLFS);
  handlerLFS = nullptr;
}

}  // namespace IO
