// Command records of the media thread and the queue that carries them.
//
//   IO::MediaCmd* cmd = queue->CmdAcquire(IO::MEDIA_CMD_FILE_READDATA, file);   // blocks while full
//   cmd->readInfo.tgtBuffer = buffer;  cmd->readInfo.numBytesToRead = n;
//   queue->CmdCommit(cmd);            // the owner is STATUS_BUSY from here on
//
//   media thread:  while (IO::MediaCmd* c = queue->CmdReceive(wait)) { handle c; queue->CmdAcknowledge(); }
#pragma once

#include "Engine/IO/File/MediaFile.h"

namespace IO {

enum enMediaCmdType {
  MEDIA_SYSCMD_UNKNOWN = 0,
  MEDIA_SYSCMD__TAG_START = 256,
  MEDIA_SYSCMD_HALT_THREAD = 257,
  MEDIA_SYSCMD_DUMP_STATUS = 258,
  MEDIA_SYSCMD__TAG_END = 259,
  MEDIA_CMD_FILE__TAG_START = 512,
  MEDIA_CMD_FILE_OPEN = 513,
  MEDIA_CMD_FILE_CLOSE = 514,
  MEDIA_CMD_FILE_SEEK = 515,
  MEDIA_CMD_FILE_READDATA = 516,
  MEDIA_CMD_FILE_WRITEDATA = 517,
  MEDIA_CMD_FILE_ABORT = 518,
  MEDIA_CMD_FILE__TAG_END = 519,
  MEDIA_CMD_DIR__TAG_START = 768,
  MEDIA_CMD_DIR_OPEN = 769,
  MEDIA_CMD_DIR_CLOSE = 770,
  MEDIA_CMD_DIR_NEXTITEM = 771,
  MEDIA_CMD_DIR__TAG_END = 772,
  MEDIA_CMD_NOMORE = 773,
};

enum enHaltType {
  HALT_GRACEFUL = 0,
  HALT_HATEFUL = 1,
};

enum enMediaPath {
  PATH_BOOT = 0,
  PATH_INI = 1,
  PATH_LOG = 2,
  PATH_UNCFILE = 3,
  PATH_NOMORE = 4,
};

constexpr int kMediaNameLength = 256;

struct MediaCmdHeader {
  enMediaCmdType cmdType;
  MediaObject* owner;  // null for the halt
};

struct MediaSysHalt {
  enHaltType haltType;
};

struct MediaCmdOpen {
  char filename[kMediaNameLength];  // fully qualified, always terminated
  int openFlags;
  bool isPatch;
  MediaObject::enPriority priority;

  // Stores the fully qualified name, the flags and the priority. A name too
  // long for the record is not cut: it is reported and left empty, so that
  // the open fails instead of opening another file.
  void Set(const char* name, int openFlags, MediaObject::enPriority priority);
  // The content root and the name joined with the path delimiter, every '/'
  // and '\\' turned into the delimiter. False (and an empty buffer) when the
  // result does not fit in length characters with its terminator.
  static bool FullyQualify(char* buffer, int length, const char* name);
};

struct MediaCmdClose {};
struct MediaCmdAbort {};

struct MediaCmdRead {
  char* tgtBuffer;
  int numBytesToRead;
};

struct MediaCmdWrite {
  const char* srcBuffer;
  int numBytesToWrite;
};

struct MediaCmdSeek {
  MediaFile::enSeekOrigin seekType;
  int offset;
};

struct MediaCmd {
  MediaCmdHeader header;
  union {
    MediaSysHalt haltInfo;
    MediaCmdOpen openInfo;
    MediaCmdClose closeInfo;
    MediaCmdAbort abortInfo;
    MediaCmdRead readInfo;
    MediaCmdWrite writeInfo;
    MediaCmdSeek seekInfo;
  };
};

class CmdQueue {
 public:
  // Runs on the committing thread after a request is handed to the media
  // thread, except on a thread that receives commands (the media thread's
  // own follow-up requests). The program installs one that, with the
  // fixed-step clock, waits until the media thread's work has settled, so a
  // request completes, its callback included, before the call that made it
  // returns: what the game sees of it later in the step never depends on how
  // the host schedules the threads. None is installed by default.
  using CommitHook = void (*)();
  static void SetCommitHook(CommitHook hook);

  CmdQueue() = default;
  CmdQueue(const CmdQueue&) = delete;
  CmdQueue& operator=(const CmdQueue&) = delete;

  // A ring of size bytes from the global heap.
  void Init(int size);
  // Reserves a whole command record, blocking while the ring is full.
  MediaCmd* CmdAcquire(enMediaCmdType type, MediaObject* owner);
  // Sets the owner busy, then hands the command to the media thread.
  void CmdCommit(MediaCmd* cmd);
  // The next command, or null; with wait, blocks until one arrives.
  MediaCmd* CmdReceive(bool wait);
  // Frees the command last received.
  void CmdAcknowledge();
  void Done();

  System::CommChannel commChan;

 private:
  char* pool = nullptr;
  int poolSize = 0;
};

}  // namespace IO
