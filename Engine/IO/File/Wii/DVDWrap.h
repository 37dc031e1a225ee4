// The one synchronous disc wrapper: every disc file access of the engine goes
// through here. Each call starts the disc library's request and waits on the
// calling thread in rounds of at most a millisecond, each ended early by the
// request's completion, handing drive errors to the disc-error service
// (Engine/IO/File/Wii/DiscErrorHook.h) before each round and giving up only
// for a console shutdown, checked after each round.
//
//   IO::FileHandleData* h = new (Memory::GlobalHeap, eMemMgrTag_IO) IO::FileHandleData;
//   if (IO::DVDWrap::Open("./boot.ini", h)) {
//     s32 n = IO::DVDWrap::Read(h, buffer, 64, h->curPos);   // bytes, or < 0
//     IO::DVDWrap::Close(h);
//   }
//   Memory::Delete(Memory::GlobalHeap, h);
#pragma once

#include "Platform/DVD/DVD.h"

namespace IO {

// An open disc file with the wrapper's position and completion state. The
// owner allocates it before the open and frees it after the close.
struct FileHandleData : DVDFileInfo {
  FileHandleData();

  s32 curPos;      // byte position of the next read
  s32 lastResult;  // delivered by the last completion (-3: abandoned for a shutdown)
  bool done;       // set by the completion, cleared when a wait has taken it

  // The completion given to the disc library: stores the result, sets done.
  static void DvdCallback(s32 result, DVDFileInfo* info);
  // Waits for the completion (see the file comment) and answers lastResult.
  s32 WaitForCallback();
};

class DVDWrap {
 public:
  static constexpr s32 kShutdownResult = -3;
  static constexpr s32 kDefaultPriority = DVD_PRIO_NORMAL;

  // Nonzero when the file is open; curPos is 0 then. Repeats the open while
  // the drive reports an error.
  static BOOL Open(const char* fileName, FileHandleData* handle);
  static BOOL Close(FileHandleData* handle);
  // Bytes read at offset, a negative disc result, or -3 during a shutdown.
  // A positive result advances curPos by it.
  static s32 Read(FileHandleData* handle, void* buffer, s32 length, s32 offset);
  static s32 ReadPrio(FileHandleData* handle, void* buffer, s32 length, s32 offset, s32 prio);
  // Sets curPos; with moveLaser the drive head moves there first.
  static bool Seek(FileHandleData* handle, s32 offset, bool moveLaser);
  // Test reads that let the disc-error service see the drive's state: the
  // first shows an error it finds, the second only notes it and answers
  // whether there was one. Nothing happens during a shutdown or when the
  // file does not open.
  static void ForceTestRead(const char* fileName);
  static bool ForceTestReadDelayedError(const char* fileName);
};

}  // namespace IO
