// Internal-storage library: files on the console's internal storage, with the
// console's path limits and result codes.
//
//   NANDFileInfo fi;
//   s32 r = NANDCreate("/tmp/memcache00", NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0);
//   if (r == NAND_RESULT_OK || r == NAND_RESULT_EXISTS) r = NANDOpen("/tmp/memcache00", &fi, NAND_ACCESS_RW);
//   if (r == NAND_RESULT_OK) { NANDWrite(&fi, buf, 64); NANDClose(&fi); }
//
// Every call is synchronous and answers NAND_RESULT_OK (0), a byte count or
// position, or a negative NAND_RESULT_*. Paths are absolute ("/tmp/x"), at
// most NAND_MAX_PATH - 1 characters, with components of at most
// NAND_MAX_NAME characters.
//
// This is the console-facing face of the storage stand-in; the host folder and
// the hooks tests use are in Platform/NAND/NANDHost.h.
#pragma once

#include "Platform/Types.h"

#define NAND_MAX_PATH 64  // bytes of a path, the terminating zero included
#define NAND_MAX_NAME 12  // characters of one path component
#define NAND_MAX_OPEN 15  // files open at once

enum {
  NAND_RESULT_OK = 0,
  NAND_RESULT_ACCESS = -1,
  NAND_RESULT_ALLOC_FAILED = -2,
  NAND_RESULT_BUSY = -3,
  NAND_RESULT_CORRUPT = -4,
  NAND_RESULT_ECC_CRIT = -5,
  NAND_RESULT_EXISTS = -6,
  NAND_RESULT_INVALID = -8,
  NAND_RESULT_MAXBLOCKS = -9,
  NAND_RESULT_MAXFD = -10,
  NAND_RESULT_MAXFILES = -11,
  NAND_RESULT_NOEXISTS = -12,
  NAND_RESULT_NOTEMPTY = -13,
  NAND_RESULT_OPENFD = -14,
  NAND_RESULT_AUTHENTICATION = -15,
  NAND_RESULT_MAXDEPTH = -16,
  NAND_RESULT_UNKNOWN = -64,
  NAND_RESULT_FATAL_ERROR = -128,
};

enum {
  NAND_PERM_OTHER_READ = 0x01,
  NAND_PERM_OTHER_WRITE = 0x02,
  NAND_PERM_GROUP_READ = 0x04,
  NAND_PERM_GROUP_WRITE = 0x08,
  NAND_PERM_OWNER_READ = 0x10,
  NAND_PERM_OWNER_WRITE = 0x20,
};

enum {
  NAND_ACCESS_READ = 1,
  NAND_ACCESS_WRITE = 2,
  NAND_ACCESS_RW = 3,
};

enum {
  NAND_SEEK_SET = 0,
  NAND_SEEK_CUR = 1,
  NAND_SEEK_END = 2,
};

// An open file. fileDescriptor is -1 while closed.
struct NANDFileInfo {
  s32 fileDescriptor;
  u8 accessType;
  char path[NAND_MAX_PATH];
};

extern "C" {
// Prepares the storage (the host folder and its "/tmp"). Other calls do it
// themselves when needed.
s32 NANDInit(void);
// Makes an empty file; NAND_RESULT_EXISTS when there is one already,
// NAND_RESULT_NOEXISTS when its directory is missing.
s32 NANDCreate(const char* path, u8 permission, u8 attribute);
// Opens an existing file at its start; the file is not truncated.
s32 NANDOpen(const char* path, NANDFileInfo* info, u8 accessType);
s32 NANDClose(NANDFileInfo* info);
// Bytes read or written, or a result code.
s32 NANDRead(NANDFileInfo* info, void* buf, u32 length);
s32 NANDWrite(NANDFileInfo* info, const void* buf, u32 length);
// The new position, or a result code.
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence);
// Deletes a file.
s32 NANDDelete(const char* path);
}
