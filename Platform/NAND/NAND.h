// Internal-storage library: files on the console's internal storage, with the
// console's path limits and result codes.
//
//   NANDFileInfo fi;
//   s32 r = NANDCreate("/tmp/memcache00", NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0);
//   if (r == NAND_RESULT_OK || r == NAND_RESULT_EXISTS) r = NANDOpen("/tmp/memcache00", &fi, NAND_ACCESS_RW);
//   if (r == NAND_RESULT_OK) { NANDWrite(&fi, buf, 64); NANDClose(&fi); }
//
// The plain calls are synchronous and answer NAND_RESULT_OK (0), a byte count
// or position, or a negative NAND_RESULT_*. Paths are absolute ("/tmp/x"), at
// most NAND_MAX_PATH - 1 characters, with components of at most
// NAND_MAX_NAME characters.
//
// Each ...Async call hands the same request to the storage's own context and
// answers at once whether it was accepted (NAND_RESULT_OK) or not; the
// request's result then arrives through the callback, which runs in the
// storage's context, never on the caller's thread. A callback should only
// record the result for its owner. The command block carries the request and
// the caller's user data and must stay in place until the callback has run.
//
//   NANDSetUserData(&block, this);
//   NANDGetTypeAsync("/title/.../data/banner.bin", &type, TypeDone, &block);
//   void TypeDone(s32 result, NANDCommandBlock* b) { static_cast<Owner*>(NANDGetUserData(b))->next = ...; }
//
// Safe files: NANDSimpleSafeOpen for writing works on a copy of the file;
// NANDSimpleSafeClose replaces the file with the copy in one step and
// NANDSimpleSafeCancel drops the copy. Until the safe close has succeeded the
// previous content stays whole, whatever fails (or loses power) meanwhile.
// Plain NANDOpen writes in place.
//
// This is the console-facing face of the storage stand-in; the host folder and
// the hooks tests use are in Platform/NAND/NANDHost.h.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

#define NAND_MAX_PATH 64  // bytes of a path, the terminating zero included
#define NAND_MAX_NAME 12  // characters of one path component
#define NAND_MAX_OPEN 15  // files open at once
#define NAND_BLOCK_SIZE 16384  // bytes of one storage block, the unit of NANDCheck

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

enum {
  NAND_TYPE_FILE = 1,
  NAND_TYPE_DIR = 2,
};

// Answer bits of NANDCheck: which limit the asked-for blocks or files
// (inodes) would pass.
enum {
  NAND_CHECK_HOME_NO_SPACE = 0x01,  // the title's home directory: blocks
  NAND_CHECK_HOME_NO_INODE = 0x02,  // the title's home directory: files
  NAND_CHECK_SYS_NO_SPACE = 0x04,   // the whole storage: free blocks
  NAND_CHECK_SYS_NO_INODE = 0x08,   // the whole storage: free files
};

// An open file. fileDescriptor is -1 while closed.
struct NANDFileInfo {
  s32 fileDescriptor;
  u8 accessType;
  char path[NAND_MAX_PATH];
};

struct NANDCommandBlock;
typedef void (*NANDAsyncCallback)(s32 result, NANDCommandBlock* block);

// One asynchronous request. The caller owns the record; apart from userData
// its fields belong to the library while a request runs.
struct NANDCommandBlock {
  void* userData;
  NANDCommandBlock* next;  // queue link
  s32 command;
  s32 done;                // the request has finished (or was dropped)
  NANDAsyncCallback callback;
  NANDFileInfo* info;
  void* buf;
  u32 length;
  u32 fsBlock;
  u32 inode;
  u32* answer;
  u8* type;
  u8 permission;
  u8 attribute;
  u8 accessType;
  char path[NAND_MAX_PATH];
};

inline void NANDSetUserData(NANDCommandBlock* block, void* data) { block->userData = data; }
inline void* NANDGetUserData(const NANDCommandBlock* block) { return block->userData; }

// The save banner the console's data manager shows for a title's saves: a
// 160-byte header with the title and a comment, the banner image, and up to
// eight icon images. A banner with n icons is NAND_BANNER_SIZE(n) bytes; the
// icons past n are not part of it (a record of that size may be treated as a
// NANDBanner as long as only its first n icons are used).
#define NAND_BANNER_SIGNATURE 0x53424E52u  // "SBNR"
#define NAND_BANNER_COMMENT_MAX 32          // UTF-16 units of the title and the comment, zero included
#define NAND_BANNER_TEXTURE_SIZE 0x6000     // banner image bytes
#define NAND_BANNER_ICON_SIZE 0x1200        // bytes of one icon image
#define NAND_BANNER_ICON_MAX 8
#define NAND_BANNER_HEADER_SIZE 0xA0
#define NAND_BANNER_SIZE(icons) (NAND_BANNER_HEADER_SIZE + NAND_BANNER_TEXTURE_SIZE + (icons) * NAND_BANNER_ICON_SIZE)

enum {
  NAND_BANNER_FLAG_NONE = 0,
};

struct NANDBanner {
  BE<u32> signature;
  BE<u32> flag;
  BE<u16> iconSpeed;  // two bits per icon, icon 0 in the lowest; 0 ends the animation there
  u8 reserved[22];
  BE<u16> comment[2][NAND_BANNER_COMMENT_MAX];  // [0] the title, [1] the comment
  u8 bannerTexture[NAND_BANNER_TEXTURE_SIZE];
  u8 iconTexture[NAND_BANNER_ICON_MAX][NAND_BANNER_ICON_SIZE];
};
static_assert(offsetof(NANDBanner, flag) == 4 && offsetof(NANDBanner, iconSpeed) == 8);
static_assert(offsetof(NANDBanner, comment) == 0x20 && offsetof(NANDBanner, bannerTexture) == NAND_BANNER_HEADER_SIZE);
static_assert(offsetof(NANDBanner, iconTexture) == NAND_BANNER_HEADER_SIZE + NAND_BANNER_TEXTURE_SIZE);
static_assert(NAND_BANNER_SIZE(1) == 29344);

inline void NANDSetIconSpeed(NANDBanner* banner, int icon, u16 speed) {
  const int shift = 2 * icon;
  banner->iconSpeed = static_cast<u16>((banner->iconSpeed & ~(3u << shift)) | ((speed & 3u) << shift));
}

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

// The title's home directory ("/title/00010000/<title id>/data"), made when
// missing; path has room for NAND_MAX_PATH characters.
s32 NANDGetHomeDir(char* path);
// NAND_TYPE_FILE or NAND_TYPE_DIR in *type; NAND_RESULT_NOEXISTS when there
// is nothing at path.
s32 NANDGetType(const char* path, u8* type);
// Whether fsBlock more blocks and inode more files fit: *answer is 0 when
// they do, else NAND_CHECK_* bits.
s32 NANDCheck(u32 fsBlock, u32 inode, u32* answer);

// Safe files (see the top). buf (length bytes, at least one) is the work
// buffer of the copy. The file must exist.
s32 NANDSimpleSafeOpen(const char* path, NANDFileInfo* info, u8 accessType, void* buf, u32 length);
s32 NANDSimpleSafeClose(NANDFileInfo* info);
s32 NANDSimpleSafeCancel(NANDFileInfo* info);

// Fills the banner's header: signature, flags, title and comment (UTF-16,
// zero-terminated, cut to NAND_BANNER_COMMENT_MAX - 1 units), icon speeds 0.
// The images are left as they are.
void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment);

// Asynchronous forms: the callback receives what the plain call returns.
s32 NANDGetTypeAsync(const char* path, u8* type, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDCheckAsync(u32 fsBlock, u32 inode, u32* answer, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDCreateAsync(const char* path, u8 permission, u8 attribute, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 accessType, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDCloseAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDSimpleSafeOpenAsync(const char* path, NANDFileInfo* info, u8 accessType, void* buf, u32 length,
                            NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDSimpleSafeCloseAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDSimpleSafeCancelAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block);
}
