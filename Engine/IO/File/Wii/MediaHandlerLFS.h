// The local-file-system media handler: its thread "MediaHandler" reads disc
// files through the disc wrapper. Requests go into one of two buckets of
// jobs: 48 normal files and 8 stream files; stream requests always run
// before normal ones.
#pragma once

#include "Engine/IO/File/MediaHandler.h"
#include "Engine/Util/PoolList.h"

namespace IO {

struct FileHandleData;
class LFSJobBucket;
class MediaHandlerLFS;
class MediaLFSJob;

class MediaLFSTask {
 public:
  enum enTaskStatus {
    TASK_NONE = 0,
    TASK_READY = 1,
    TASK_IN_QUEUE = 2,
    TASK_COMPLETE = 3,
  };
  enum enTaskType {
    TASK_TYPE_NONE = 0,
    TASK_TYPE_FILE_OPEN = 1,
    TASK_TYPE_FILE_CLOSE = 2,
    TASK_TYPE_FILE_READ = 3,
    TASK_TYPE_FILE_WRITE = 4,
    TASK_TYPE_FILE_SEEK = 5,
    TASK_TYPE_NOMORE = 6,
  };

  struct TaskFileOpen {
    char filename[kMediaNameLength];
    bool isPatch;
    int modeFlags;
  };
  struct TaskFileClose {};
  struct TaskFileRead {
    int cntRemain;
    int numToReadTotal;
    char* tgtBuffer;
  };
  struct TaskFileWrite {
    int cntRemain;
    int numToWriteTotal;
    const char* srcBuffer;
  };
  struct TaskFileSeek {
    MediaFile::enSeekOrigin seekFrom;
    int byteOffset;
  };

  // One step of the task; true when it is done.
  bool ExecuteStep();
  void Clear() {
    status = TASK_NONE;
    taskType = TASK_TYPE_NONE;
  }

  enTaskStatus status = TASK_NONE;
  enTaskType taskType = TASK_TYPE_NONE;
  union {
    TaskFileOpen openData;
    TaskFileClose closeData;
    TaskFileRead readData;
    TaskFileWrite writeData;
    TaskFileSeek seekData;
  };
  MediaLFSJob* ownJob = nullptr;

 private:
  bool StepOpen();
  bool StepClose();
  bool StepRead();
  bool StepSeek();
};

// One open file of the media thread.
class MediaLFSJob : public MediaData {
 public:
  MediaLFSJob(MediaObject* owner, LFSJobBucket* bucket);
  ~MediaLFSJob() { mediaObject = nullptr; }

  // Replaces the job's task with the command's.
  void InputCommand(const MediaCmd* cmd);
  // Clears the task, lets the owner go when the job is to be destroyed, and
  // tells the owner: ready (or aborted) or error.
  void TaskDoneConfirmed(bool aborted);
  // Sets the owner's error code and reports the failure to the disc-error
  // service when an access kind is given (negative: none).
  void Fail(MediaError::enErrorCode code, int access, const char* name);

  MediaObject* mediaObject;
  LFSJobBucket* ownerBucket;
  FileHandleData* fileHandle = nullptr;
  bool markedForDestroy = false;
  bool inQueue = false;  // in the bucket's job queue
  MediaLFSTask task;
};

class LFSJobBucket {
 public:
  enum { FLAG_STEP_EVERY_TASK = 1 };

  LFSJobBucket() = default;
  LFSJobBucket(const LFSJobBucket&) = delete;
  LFSJobBucket& operator=(const LFSJobBucket&) = delete;

  // Pools for capacity jobs and as many queue entries, from the global heap.
  void Create(int capacity, int flags);
  void Destroy();

  // A new job at the end of the job list; null when every slot is taken.
  MediaLFSJob* NewJob(MediaObject* owner);
  // Unqueue finished tasks, destroy old jobs, queue ready tasks, step the
  // queued ones. Each is true when it changed a job or a task.
  bool Update();
  bool UnqueueDone();
  bool DestroyOld();
  bool QueueReady();
  bool UpdateQueued();
  // Confirms a queued job's task as aborted and unqueues it.
  void Abort(MediaLFSJob* job);

  bool HasTask();
  bool Empty() const { return jobList.Empty(); }
  int JobCount() const { return jobList.Size(); }

  Util::PoolList<MediaLFSJob> jobList;    // open jobs in creation order
  Util::PoolList<MediaLFSJob*> jobQueue;  // jobs whose task is queued, in queue order
  int bucketFlags = 0;
};

class MediaThreadLFS : public System::Thread::Runnable {
 public:
  static constexpr int kNormalJobs = 48;
  static constexpr int kStreamJobs = 8;

  void Run() override;
  void RunBegin();
  // True when the thread is to stop.
  bool RunUpdate();
  // True when a command was taken.
  bool ProcessCmdQueue(bool wait);
  void ParseCmd(MediaCmd* cmd);
  // True when a job or a task changed.
  bool ProcessBuckets();
  void KillBuckets();

  MediaHandlerLFS* handler = nullptr;
  bool haltCmdReceived = false;
  bool passProgressed = false;  // the last pass took a command or changed a job or task
  LFSJobBucket bucketNormal;
  LFSJobBucket bucketStream;
};

class MediaHandlerLFS : public MediaHandler {
 public:
  System::Thread::Runnable* CreateRunner() override;
  void MediaGuide(MediaMemGuide* guide) override;
};

// "IO::MediaModuleLFS": makes the handler and registers it for
// MEDIA_TGT_HDLOCAL in Startup phase 0 (after the media module); deletes it
// in Shutdown phase 0, after the media module has stopped its thread.
class MediaModuleLFS : public System::Module {
 public:
  MediaModuleLFS();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;

  MediaHandlerLFS* handlerLFS = nullptr;
};

extern MediaModuleLFS mediaModuleLFS;

}  // namespace IO
