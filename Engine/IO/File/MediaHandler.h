// Media handlers (one worker thread each), the table that finds them by
// target, and the media module that starts their threads.
#pragma once

#include "Engine/IO/File/MediaCmd.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolArray.h"

namespace IO {

// Filled by a handler's MediaGuide; nothing reads it.
struct MediaMemGuide {
  int values[3];
};

class MediaHandler {
 public:
  static constexpr int kCmdQueueSize = 1024;  // holds three commands

  MediaHandler() = default;
  MediaHandler(const MediaHandler&) = delete;
  MediaHandler& operator=(const MediaHandler&) = delete;

  virtual const char* GetName() { return ""; }
  virtual int GetHandlerFlags() { return 0; }
  virtual ~MediaHandler() = default;
  // What the handler's thread runs.
  virtual System::Thread::Runnable* CreateRunner() = 0;
  virtual void MediaGuide(MediaMemGuide* guide) = 0;
  virtual int GetCmdQueueSize() { return kCmdQueueSize; }

  // Creates the thread "MediaHandler", held at its start (nothing of the
  // handler runs) until ThreadCreate starts it. A new host thread can wait milliseconds to
  // be first scheduled on a busy machine: made early, that wait passes while
  // the rest of the start-up runs. Once only.
  void ThreadPrepare();
  // Creates the thread (unless prepared) and its command queue and starts it.
  void ThreadCreate();
  // Sends the halt: the thread stops once its files are closed.
  void ThreadSendHalt();
  // Halts, waits for the thread to stop and destroys queue and thread (a
  // thread prepared but never started only ends).
  void ThreadDestroy();
  void CmdQueueCreate();
  void CmdQueueDestroy();

  enMediaTarget tgtDevice = MEDIA_NOMORE;
  CmdQueue* cmdQueue = nullptr;
  System::Thread thread;
};

// Root paths per media path; made empty at start-up, read by nothing.
struct MediaConfig {
  static constexpr int kMaxEntries = 32;
  struct Entry {
    enMediaPath tgtPathID;
    char rootpath[kMediaNameLength];
  };
  MediaConfig() { configArray.SetPool(entries, kMaxEntries); }

  Util::PoolArray<Entry> configArray;
  Entry entries[kMaxEntries];
};

class MediaMogul {
 public:
  static constexpr int kMaxHandlers = 32;

  MediaMogul() { handlerArray.SetPool(handlers, kMaxHandlers); }

  // Sets the handler's target and appends it.
  void AddHandler(enMediaTarget target, MediaHandler* handler);
  // The first handler for the target, or null.
  MediaHandler* FindHandler(enMediaTarget target);

  Util::PoolArray<MediaHandler*> handlerArray;
  MediaConfig* mediaConfig = nullptr;

 private:
  MediaHandler* handlers[kMaxHandlers];
};

// "IO::MediaModule": the mogul in Startup phase 0, the handlers' threads in
// phase 1; Shutdown phase 0 stops the threads.
class MediaModule : public System::Module {
 public:
  MediaModule();
  void Startup(int phase) override;
  void Shutdown(int phase) override;

  void RegisterHandler(enMediaTarget target, MediaHandler* handler);

  MediaMogul* mogul = nullptr;
};

extern MediaModule mediaModule;

}  // namespace IO
