// Disc drive library: files on the game disc, asynchronous prioritised reads
// and seeks, cancel, command-block and drive status.
//
//   DVDFileInfo fi;
//   if (DVDOpen("boot.ini", &fi)) DVDReadAsyncPrio(&fi, buf, 32, 0, Done, 2);
//   // Done(result, &fi) runs from the drive's own context when it finished
//
// Requests wait in four priority queues (0 most urgent, 3 least; 2 is the
// usual one) and the drive serves them one at a time, most urgent first and
// in arrival order within a priority. A read may run up to the file's length
// rounded up to 32 bytes; the bytes past the end of the file read as zero.
//
// This is the console-facing face of the disc stand-in; the content root and
// the hooks tests use are in Platform/DVD/DVDHost.h.
#pragma once

#include "Platform/Types.h"

struct DVDCommandBlock;
struct DVDFileInfo;

typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

// One request to the drive. The caller owns it; it must stay in place until
// the request has finished or been cancelled.
struct DVDCommandBlock {
  DVDCommandBlock* next;  // queue links while waiting
  DVDCommandBlock* prev;
  u32 command;            // DVD_COMMAND_*
  s32 state;              // DVD_STATE_*
  u32 offset;             // byte offset in the file
  u32 length;             // bytes asked for
  void* addr;             // destination of a read
  u32 currTransferSize;
  u32 transferredSize;    // bytes moved by the last request
  s32 priority;
  DVDCBCallback callback;
  void* userData;
};

// An open disc file. The command block comes first, so a block that belongs
// to a file can be turned back into the file.
struct DVDFileInfo {
  DVDCommandBlock cb;
  u32 startAddr;  // the disc's number for the file; 0 when not open
  u32 length;     // bytes
  DVDCallback callback;
};

enum {
  DVD_STATE_FATAL_ERROR = -1,
  DVD_STATE_END = 0,         // idle, or the request has finished
  DVD_STATE_BUSY = 1,
  DVD_STATE_WAITING = 2,     // queued behind other requests
  DVD_STATE_COVER_CLOSED = 3,
  DVD_STATE_NO_DISK = 4,
  DVD_STATE_COVER_OPEN = 5,
  DVD_STATE_WRONG_DISK = 6,
  DVD_STATE_MOTOR_STOPPED = 7,
  DVD_STATE_PAUSING = 8,
  DVD_STATE_IGNORED = 9,
  DVD_STATE_CANCELED = 10,
  DVD_STATE_RETRY = 11,
};

enum {
  DVD_RESULT_GOOD = 0,
  DVD_RESULT_FATAL_ERROR = -1,
  DVD_RESULT_IGNORED = -2,
  DVD_RESULT_CANCELED = -3,
};

enum {
  DVD_COMMAND_NONE = 0,
  DVD_COMMAND_READ = 1,
  DVD_COMMAND_SEEK = 2,
};

enum {
  DVD_PRIO_URGENT = 0,
  DVD_PRIO_NORMAL = 2,
  DVD_PRIO_LOWEST = 3,
  DVD_PRIO_LEVELS = 4,
};

#define DVD_MIN_TRANSFER_SIZE 32

extern "C" {
// Starts the drive. Further calls do nothing.
void DVDInit(void);

// Opens a file by its name on the disc. FALSE when there is no such file.
BOOL DVDOpen(const char* fileName, DVDFileInfo* fileInfo);
// The disc entry number of a file: -1 when the content root holds no such
// regular file. Equal names give equal numbers.
s32 DVDConvertPathToEntrynum(const char* fileName);
// Cancels what the file still has queued and closes it. Always TRUE, also
// for a record that is not open.
BOOL DVDClose(DVDFileInfo* fileInfo);

// Queue a read or a seek; the callback gets the bytes read (0 for a seek) or
// a negative DVD_RESULT_*. FALSE when the request cannot be queued (a block
// whose request is still waiting or being served, a file that is not open).
// A request has ended when its callback runs: the callback may queue the
// next request on the same block.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio);
BOOL DVDSeekAsyncPrio(DVDFileInfo* fileInfo, s32 offset, DVDCallback callback, s32 prio);
// The same, waiting on the calling thread for the result.
s32 DVDReadPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, s32 prio);
s32 DVDSeekPrio(DVDFileInfo* fileInfo, s32 offset, s32 prio);

// Cancels a queued request (its callback gets DVD_RESULT_CANCELED before this
// returns) or waits for one that is being served. Once it returns, no
// callback of the block is pending. 0 on success, -1 for a null block.
s32 DVDCancel(DVDCommandBlock* block);

// The block's state; a block waiting in the queue answers DVD_STATE_WAITING.
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);
// The drive's state: an error state while the drive is in trouble, busy while
// it has work, else DVD_STATE_END.
s32 DVDGetDriveStatus(void);
// Whether a disc is in the drive and has been identified.
BOOL DVDIsDiskIdentified(void);
}

inline BOOL DVDReadAsync(DVDFileInfo* fi, void* addr, s32 length, s32 offset, DVDCallback cb) {
  return DVDReadAsyncPrio(fi, addr, length, offset, cb, DVD_PRIO_NORMAL);
}
inline s32 DVDRead(DVDFileInfo* fi, void* addr, s32 length, s32 offset) {
  return DVDReadPrio(fi, addr, length, offset, DVD_PRIO_NORMAL);
}
inline u32 DVDGetLength(const DVDFileInfo* fi) { return fi->length; }
inline s32 DVDGetFileInfoStatus(const DVDFileInfo* fi) { return DVDGetCommandBlockStatus(&fi->cb); }
