// Asynchronous content files, served by the media thread.
//
//   IO::MediaFile file;
//   file.OpenAsync("boot.ini", 1, IO::MEDIA_TGT_HDLOCAL, IO::MediaObject::PRIORITY_NORMAL, nullptr);
//   ... once per update: while (file.GetStatus() == IO::MediaObject::STATUS_BUSY) wait ...
//   if (file.GetStatus() == IO::MediaObject::STATUS_READY) {
//     file.ReadAsync(buffer, IO::MediaFile::GetReadSize(file.fileData.size));   // buffer aligned to 32
//     ... poll again, then file.CloseAsync() and poll ...
//   }
//
// Every request returns at once; the media thread does the work and sets
// the status (STATUS_BUSY from the send until it has finished, then
// STATUS_READY or STATUS_ERROR with error.errCode). One request at a time per
// file.
#pragma once

#include "Engine/System/Multithread.h"

namespace IO {

class MediaHandler;

enum enMediaTarget {
  MEDIA_TGT_CDROM = 0,
  MEDIA_TGT_DVDROM = 1,
  MEDIA_TGT_HDLOCAL = 2,
  MEDIA_TGT_UNCFILE = 3,
  MEDIA_TGT_HDREMOTE = 4,
  MEDIA_TGT_NETBYTESTREAM = 5,
  MEDIA_TGT_HIDE = 6,
  MEDIA_NOMORE = 7,
};

class MediaError {
 public:
  enum enErrorCode {
    ERR_NONE = 0,
    ERR_OPEN_FAIL = 1,
    ERR_CLOSE_FAIL = 2,
    ERR_READ_FAIL = 3,
    ERR_WRITE_FAIL = 4,
    ERR_SEEK_FAIL = 5,
    ERR_WISH_THERE_WAS_MORE_INFO_DONT_YOU = 6,
    ERR_NOMORE = 7,
  };
  enErrorCode errCode = ERR_NONE;
};

// A handler's record for one media object.
struct MediaData {};

// The owner of asynchronous requests.
class MediaObject {
 public:
  enum enOpStatus {
    STATUS_READY = 0,
    STATUS_BUSY = 1,
    STATUS_ERROR = 2,
    STATUS_NOMORE = 3,
  };
  enum enPriority {
    PRIORITY_NORMAL = 0,
    PRIORITY_STREAM = 1,  // served before every normal request
    PRIORITY_NOMORE = 2,
  };

  // Told once when a request has finished; runs on the media thread.
  class CB {
   public:
    enum Status {
      S_Success = 0,
      S_Error = 1,
      S_Abort = 2,
    };
    virtual ~CB() = default;
    virtual void Complete(Status status) = 0;
  };

  struct Notify {
    MediaObject* mo;
    // Ends a request (media thread): calls the callback once and forgets
    // it, then, under the status lock, signals the wait event when the
    // object has one and publishes the new status. Once the status is out
    // the owner may reuse or destroy the object, so nothing of it is read
    // after.
    void TellWaiter(enOpStatus status, CB::Status cbStatus);
  };

  MediaObject();
  virtual ~MediaObject() = default;
  MediaObject(const MediaObject&) = delete;
  MediaObject& operator=(const MediaObject&) = delete;

  enOpStatus GetStatus();
  void SetStatus(enOpStatus status);
  // Requests of all media objects that are sent and not yet finished.
  static int OutstandingRequests();
  // Sets the status with critStatus held, counting requests in flight.
  void ChangeStatus(enOpStatus status);

  MediaError error;
  MediaData* mediaData;  // the handler's record; null while no file is open (media thread only)
  enOpStatus opStatus;   // under critStatus
  Notify notice;
  CB* callBack;
  System::SyncEvent waitState;
  System::CriticalSection critStatus;
  bool haveWaitState;
};

struct FileData {
  s32 size;    // bytes, once an open has succeeded
  s32 offset;  // 0 after an open
};

class MediaFile : public MediaObject {
 public:
  enum enSeekOrigin {
    ORIGIN_CURR = 0,
    ORIGIN_END = 1,
    ORIGIN_START = 2,
    ORIGIN_NOMORE = 3,
  };

  MediaFile();

  // False, and nothing changes, when no handler serves the target. A file
  // that is open already gets STATUS_ERROR (ERR_OPEN_FAIL) and stays open.
  bool OpenAsync(const char* fileName, int openFlags, enMediaTarget target, enPriority priority, CB* callBack);
  // Requests to the handler chosen at open. A file that was never opened
  // gets STATUS_ERROR at once (and false).
  bool CloseAsync();
  bool ReadAsync(char* buffer, int count);
  bool SeekAsync(enSeekOrigin origin, int offset);

  // n rounded up to a multiple of 32: the size of read buffers and counts.
  static int GetReadSize(int n) { return (n + 31) & ~31; }

  void Reset();

  FileData fileData;
  MediaHandler* handler;
};

}  // namespace IO
