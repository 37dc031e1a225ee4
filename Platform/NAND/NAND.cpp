// The storage stand-in: a host folder is the console's internal storage.
#include "Platform/NAND/NAND.h"
#include "Platform/NAND/NANDHost.h"

#include "Platform/Host/HostFile.h"
#include "Platform/Host/HostLock.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

using Platform::NAND::Call;

constexpr int kCalls = static_cast<int>(Call::Count);

using Platform::NAND::kKeptFolder;
using Platform::NAND::kSafeFolder;
using Platform::NAND::kTmpFolder;

// An internal answer: the power failed during the call. Synchronous callers
// see NAND_RESULT_FATAL_ERROR; asynchronous requests never call back.
constexpr s32 kPowerLost = INT32_MIN;

struct OpenFile {
  bool used;
  int fd;          // -1 while the slot is reserved but not yet open
  bool safe;       // opened with NANDSimpleSafeOpen
  bool safeWrite;  // ... for writing: fd is the copy at temp
  char temp[PATH_MAX];
  char target[PATH_MAX];
};

// Guarded by gLock.
std::mutex gLock;
OpenFile gOpen[NAND_MAX_OPEN];
int gCallCount[kCalls];
bool gInjected[kCalls];
s32 gInjectedResult[kCalls];
bool gPowerLossArmed[kCalls];
s32 gPowerLossBytes;
bool gPowerLost;
bool gRefusalArmed;
s32 gRefusal;

s32 Unsupported(const char* what, const char* path) {
  OSReport("NAND: unsupported request: %s \"%s\"\n", what, path ? path : "(null)");
  return NAND_RESULT_UNKNOWN;
}

const char* Root() { return Platform::Settings::GetString(Platform::Settings::NandRoot); }

void HomeDir(char* out, size_t size) {
  const u32 id = static_cast<u32>(Platform::Settings::GetInt(Platform::Settings::NandTitleId));
  std::snprintf(out, size, "/title/00010000/%08x/data", id);
}

// The storage's folders exist: the root, "/tmp", the title's home directory
// and the folder of uncommitted copies.
s32 Prepare() {
  const char* root = Root();
  char home[NAND_MAX_PATH];
  HomeDir(home, sizeof home);
  char paths[3][PATH_MAX];
  const int n[3] = {
      std::snprintf(paths[0], PATH_MAX, "%s/%s", root, kTmpFolder),
      std::snprintf(paths[1], PATH_MAX, "%s%s", root, home),
      std::snprintf(paths[2], PATH_MAX, "%s/%s", root, kSafeFolder),
  };
  for (int i = 0; i < 3; ++i) {
    if (n[i] >= PATH_MAX) {
      OSReport("NAND: the storage folder \"%s\" makes host paths too long\n", root);
      return NAND_RESULT_FATAL_ERROR;
    }
    char failed[PATH_MAX];
    if (!Platform::MakeFolders(paths[i], failed, sizeof failed)) {
      OSReport("NAND: cannot make the storage folder \"%s\": %s\n", failed, std::strerror(errno));
      return NAND_RESULT_FATAL_ERROR;
    }
  }
  return NAND_RESULT_OK;
}

// A host call that failed, in the host's terms: what was done, the host
// path and the host's reason, each failure once in a row (a game that
// retries does not fill the report). A file that is missing or already
// there is an answer the storage gives in its own course and is not
// reported. Returns the storage result.
std::mutex gFailureLock;
std::string gLastFailure;  // the last host failure, until taken

void SayFailure(const char* what, const char* host, const char* reason) {
  static std::string last;
  char failure[PATH_MAX + 160];
  std::snprintf(failure, sizeof failure, "cannot %s \"%s\": %s", what, host, reason);
  std::lock_guard<std::mutex> l(gFailureLock);
  gLastFailure = failure;
  if (last != failure) {
    last = failure;
    OSReport("NAND: %s\n", failure);
  }
}

s32 HostFailure(const char* what, const char* host, int err) {
  if (err != ENOENT && err != EEXIST) SayFailure(what, host, std::strerror(err));
  return Platform::NAND::ResultFromHostError(err);
}

// HostFailure for an open file, named by its storage path.
s32 FileFailure(const char* what, const NANDFileInfo* info, int err) {
  char host[PATH_MAX];
  std::snprintf(host, sizeof host, "%s%s", Root(), info->path);
  return HostFailure(what, host, err);
}

// Checks a storage path against the console's limits and makes its host path.
s32 HostPath(const char* path, char* out, size_t size) {
  if (!path) return NAND_RESULT_INVALID;
  if (path[0] != '/') return Unsupported("relative path", path);
  size_t len = std::strlen(path);
  if (len >= NAND_MAX_PATH || len < 2) return NAND_RESULT_INVALID;
  for (const char* p = path + 1; *p;) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 0 || n > NAND_MAX_NAME) return NAND_RESULT_INVALID;
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return NAND_RESULT_INVALID;
    p += n;
    if (*p == '/') ++p;
  }
  if (path[len - 1] == '/') return NAND_RESULT_INVALID;
  s32 prepared = Prepare();
  if (prepared != NAND_RESULT_OK) return prepared;
  if (std::snprintf(out, size, "%s%s", Root(), path) >= static_cast<int>(size)) return NAND_RESULT_INVALID;
  return NAND_RESULT_OK;
}

void TempPath(int slot, char* out, size_t size) { std::snprintf(out, size, "%s/%s/slot%02d", Root(), kSafeFolder, slot); }

// What a call meets before it does its work.
struct Gate {
  bool dead;       // the power is off
  bool armed;      // an injected result
  s32 injected;
  bool powerLoss;  // the power fails during this call
  s32 lossBytes;
};

// Counts the call and takes its injected result or power loss, if armed.
Gate Begin(Call call) {
  int i = static_cast<int>(call);
  Gate g{};
  gLock.lock();
  ++gCallCount[i];
  g.dead = gPowerLost;
  g.armed = gInjected[i];
  gInjected[i] = false;
  g.injected = gInjectedResult[i];
  g.powerLoss = gPowerLossArmed[i];
  gPowerLossArmed[i] = false;
  g.lossBytes = gPowerLossBytes;
  gLock.unlock();
  return g;
}

// The power fails: every open file is left as it is (copies of safe files
// stay uncommitted) and the storage answers nothing more until Reset.
s32 LosePower() {
  gLock.lock();
  gPowerLost = true;
  for (OpenFile& f : gOpen) {
    if (f.used && f.fd >= 0) ::close(f.fd);
    f.used = false;
  }
  gLock.unlock();
  OSReport("NAND: power lost\n");
  return kPowerLost;
}

// Whether a call ends at its gate (the power is off or fails now, or a
// failure was injected), with its answer.
bool Stopped(const Gate& g, s32* answer) {
  if (g.dead) *answer = NAND_RESULT_FATAL_ERROR;
  else if (g.powerLoss) *answer = LosePower();
  else if (g.armed && g.injected < 0) *answer = g.injected;
  else return false;
  return true;
}

OpenFile* FileOf(const NANDFileInfo* info) {
  if (!info || info->fileDescriptor < 0 || info->fileDescriptor >= NAND_MAX_OPEN) return nullptr;
  OpenFile* f = &gOpen[info->fileDescriptor];
  return f->used && f->fd >= 0 ? f : nullptr;
}

// The host descriptor of an open file, -1 when the file is not open.
int HostFd(const NANDFileInfo* info) {
  gLock.lock();
  OpenFile* f = FileOf(info);
  int fd = f ? f->fd : -1;
  gLock.unlock();
  return fd;
}

// Takes a free file slot (not yet usable: fd -1); -1 when all are taken.
int ReserveSlot() {
  gLock.lock();
  int slot = -1;
  for (int i = 0; i < NAND_MAX_OPEN; ++i) {
    if (!gOpen[i].used) {
      slot = i;
      gOpen[i] = OpenFile{};
      gOpen[i].used = true;
      gOpen[i].fd = -1;
      break;
    }
  }
  gLock.unlock();
  return slot;
}

void ReleaseSlot(int slot) {
  gLock.lock();
  gOpen[slot].used = false;
  gLock.unlock();
}

// Makes a reserved slot usable and fills the caller's record.
void Publish(int slot, int fd, const OpenFile& extra, NANDFileInfo* info, const char* path, u8 accessType) {
  gLock.lock();
  OpenFile& f = gOpen[slot];
  f.safe = extra.safe;
  f.safeWrite = extra.safeWrite;
  std::memcpy(f.temp, extra.temp, sizeof f.temp);
  std::memcpy(f.target, extra.target, sizeof f.target);
  f.fd = fd;
  gLock.unlock();
  info->fileDescriptor = slot;
  info->accessType = accessType;
  std::snprintf(info->path, sizeof info->path, "%s", path);
}

// Takes an open file out of the table; false when it is not open.
bool Detach(NANDFileInfo* info, OpenFile* out) {
  gLock.lock();
  OpenFile* f = FileOf(info);
  if (f) {
    *out = *f;
    f->used = false;
  }
  gLock.unlock();
  if (f) info->fileDescriptor = -1;
  return f != nullptr;
}

// Drops an open file: a safe copy is removed, the original stays.
void Drop(const OpenFile& f) {
  ::close(f.fd);
  if (f.safeWrite) ::unlink(f.temp);
}

s32 Transfer(Call call, NANDFileInfo* info, void* buf, u32 length) {
  Gate g = Begin(call);
  if (g.dead) return NAND_RESULT_FATAL_ERROR;
  if (g.armed && g.injected < 0) return g.injected;
  const bool reading = call == Call::Read;
  if (g.powerLoss && reading) return LosePower();
  int fd = HostFd(info);
  if (fd < 0) return NAND_RESULT_INVALID;
  if (!(info->accessType & (reading ? NAND_ACCESS_READ : NAND_ACCESS_WRITE))) return NAND_RESULT_ACCESS;
  if (!buf || length > 0x7FFFFFFFu) return NAND_RESULT_INVALID;
  size_t want = length;
  if (g.armed && static_cast<u32>(g.injected) < length) want = static_cast<u32>(g.injected);
  if (g.powerLoss && g.lossBytes >= 0 && static_cast<u32>(g.lossBytes) < want) want = static_cast<u32>(g.lossBytes);
  size_t done = 0;
  while (done < want) {
    ssize_t r = reading ? ::read(fd, static_cast<char*>(buf) + done, want - done)
                        : ::write(fd, static_cast<const char*>(buf) + done, want - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return FileFailure(reading ? "read" : "write", info, errno);
    if (r == 0) break;  // end of the file
    done += static_cast<size_t>(r);
  }
  if (g.powerLoss) return LosePower();
  return static_cast<s32>(done);
}

s32 DoCreate(const char* path, u8 permission, u8 attribute) {
  (void)permission;  // kept by the console; the host's owner may always read and write
  (void)attribute;
  Gate g = Begin(Call::Create);
  if (s32 answer; Stopped(g, &answer)) return answer;
  char host[PATH_MAX];
  s32 r = HostPath(path, host, sizeof host);
  if (r != NAND_RESULT_OK) return r;
  int fd = ::open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return HostFailure("create", host, errno);
  ::close(fd);
  return NAND_RESULT_OK;
}

// Opens a regular file on the host; a storage result when that fails. The
// open never waits: a FIFO (or a device) where the storage keeps a file is
// refused at once, not waited on until something opens its other end.
s32 OpenHostFile(const char* host, int flags, int* fd) {
  *fd = ::open(host, flags | O_CLOEXEC | O_NONBLOCK);
  int err = errno;
  struct stat st;
  bool known;
  if (*fd >= 0) known = ::fstat(*fd, &st) == 0;
  else if (err == ENXIO) known = ::stat(host, &st) == 0;  // a FIFO opened for writing that nothing reads
  else return HostFailure("open", host, err);
  if (!known) err = errno;
  if (known && S_ISREG(st.st_mode) && *fd >= 0) {
    ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) & ~O_NONBLOCK);
    return NAND_RESULT_OK;
  }
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
  if (!known) return HostFailure("look at", host, err);
  if (S_ISREG(st.st_mode)) return HostFailure("open", host, ENXIO);
  // A folder (or a FIFO, a device) where the storage keeps a file: named,
  // with its host path.
  SayFailure("open", host, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
  return NAND_RESULT_INVALID;
}

bool AccessFlags(u8 accessType, int* flags) {
  switch (accessType) {
    case NAND_ACCESS_READ: *flags = O_RDONLY; return true;
    case NAND_ACCESS_WRITE: *flags = O_WRONLY; return true;
    case NAND_ACCESS_RW: *flags = O_RDWR; return true;
    default: return false;
  }
}

// The checks of an open: the record, the access and the path (host must
// have PATH_MAX bytes).
s32 CheckOpen(const char* path, NANDFileInfo* info, u8 accessType, char* host, int* flags) {
  if (!info) return NAND_RESULT_INVALID;
  info->fileDescriptor = -1;
  if (!AccessFlags(accessType, flags)) return NAND_RESULT_INVALID;
  return HostPath(path, host, PATH_MAX);
}

s32 DoOpen(const char* path, NANDFileInfo* info, u8 accessType) {
  Gate g = Begin(Call::Open);
  if (s32 answer; Stopped(g, &answer)) return answer;
  char host[PATH_MAX];
  int flags;
  s32 r = CheckOpen(path, info, accessType, host, &flags);
  if (r != NAND_RESULT_OK) return r;
  int fd;
  r = OpenHostFile(host, flags, &fd);
  if (r != NAND_RESULT_OK) return r;
  int slot = ReserveSlot();
  if (slot < 0) {
    ::close(fd);
    return NAND_RESULT_MAXFD;
  }
  Publish(slot, fd, OpenFile{}, info, path, accessType);
  return NAND_RESULT_OK;
}

s32 DoClose(NANDFileInfo* info) {
  Gate g = Begin(Call::Close);
  if (g.dead) return NAND_RESULT_FATAL_ERROR;
  if (g.powerLoss) return LosePower();
  OpenFile f;
  if (!Detach(info, &f)) return NAND_RESULT_INVALID;
  if (f.safe) {
    OSReport("NAND: \"%s\" was opened safely; closing it plainly drops the changes\n", info->path);
    Drop(f);
    return NAND_RESULT_INVALID;
  }
  s32 r = ::close(f.fd) == 0 ? NAND_RESULT_OK : FileFailure("close", info, errno);
  return g.armed && g.injected < 0 ? g.injected : r;
}

// Copies the open host file `from` into `to` through the caller's buffer.
s32 CopyThrough(int from, int to, void* buf, u32 length) {
  for (;;) {
    ssize_t n = ::read(from, buf, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Platform::NAND::ResultFromHostError(errno);
    if (n == 0) return NAND_RESULT_OK;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, static_cast<const char*>(buf) + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Platform::NAND::ResultFromHostError(errno);
      done += w;
    }
  }
}

s32 DoSafeOpen(const char* path, NANDFileInfo* info, u8 accessType, void* buf, u32 length) {
  Gate g = Begin(Call::SafeOpen);
  if (s32 answer; Stopped(g, &answer)) return answer;
  if (!buf || length == 0) return NAND_RESULT_INVALID;
  char host[PATH_MAX];
  int flags;
  s32 r = CheckOpen(path, info, accessType, host, &flags);
  if (r != NAND_RESULT_OK) return r;
  int original;
  r = OpenHostFile(host, O_RDONLY, &original);
  if (r != NAND_RESULT_OK) return r;
  int slot = ReserveSlot();
  if (slot < 0) {
    ::close(original);
    return NAND_RESULT_MAXFD;
  }
  OpenFile extra{};
  extra.safe = true;
  if (accessType == NAND_ACCESS_READ) {
    Publish(slot, original, extra, info, path, accessType);
    return NAND_RESULT_OK;
  }
  extra.safeWrite = true;
  TempPath(slot, extra.temp, sizeof extra.temp);
  std::snprintf(extra.target, sizeof extra.target, "%s", host);
  int copy = ::open(extra.temp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  r = copy < 0 ? HostFailure("make the copy", extra.temp, errno) : CopyThrough(original, copy, buf, length);
  if (r != NAND_RESULT_OK && copy >= 0) HostFailure("copy into", extra.temp, errno);
  ::close(original);
  if (r == NAND_RESULT_OK && ::lseek(copy, 0, SEEK_SET) != 0) r = Platform::NAND::ResultFromHostError(errno);
  if (r != NAND_RESULT_OK) {
    if (copy >= 0) ::close(copy);
    ::unlink(extra.temp);
    ReleaseSlot(slot);
    return r;
  }
  Publish(slot, copy, extra, info, path, accessType);
  return NAND_RESULT_OK;
}

// Makes the copy durable and puts it in place of the original in one step.
s32 Commit(const OpenFile& f) {
  s32 r = ::fsync(f.fd) == 0 ? NAND_RESULT_OK : HostFailure("write", f.target, errno);
  ::close(f.fd);
  if (r == NAND_RESULT_OK && ::rename(f.temp, f.target) != 0) r = HostFailure("replace", f.target, errno);
  if (r != NAND_RESULT_OK) {
    ::unlink(f.temp);
    return r;
  }
  char dir[PATH_MAX];
  std::snprintf(dir, sizeof dir, "%s", f.target);
  if (char* slash = std::strrchr(dir, '/')) *slash = 0;
  int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return NAND_RESULT_OK;
}

// A safe close (commit) or cancel (drop).
s32 DoSafeEnd(Call call, NANDFileInfo* info) {
  Gate g = Begin(call);
  if (g.dead) return NAND_RESULT_FATAL_ERROR;
  if (g.powerLoss) return LosePower();
  gLock.lock();
  OpenFile* open = FileOf(info);
  const bool safe = open && open->safe;
  gLock.unlock();
  OpenFile f;
  if (!safe || !Detach(info, &f)) return NAND_RESULT_INVALID;
  const bool failed = g.armed && g.injected < 0;
  if (call == Call::SafeCancel || failed || !f.safeWrite) {
    Drop(f);
    return failed ? g.injected : NAND_RESULT_OK;
  }
  return Commit(f);
}

s32 DoGetType(const char* path, u8* type) {
  Gate g = Begin(Call::GetType);
  if (s32 answer; Stopped(g, &answer)) return answer;
  if (!type) return NAND_RESULT_INVALID;
  char host[PATH_MAX];
  s32 r = HostPath(path, host, sizeof host);
  if (r != NAND_RESULT_OK) return r;
  struct stat st;
  if (::stat(host, &st) != 0) return HostFailure("look up", host, errno);
  if (S_ISREG(st.st_mode)) *type = NAND_TYPE_FILE;
  else if (S_ISDIR(st.st_mode)) *type = NAND_TYPE_DIR;
  else {
    // A FIFO or a device where the storage keeps a file: named with its host
    // path, as an open names it, so that what failed on it says why.
    SayFailure("use", host, "Not a regular file");
    return NAND_RESULT_INVALID;
  }
  return NAND_RESULT_OK;
}

// Blocks and files (folders included) under a host folder, the folder itself
// and the uncommitted copies and the saves kept aside left out.
struct Usage {
  u64 blocks;
  u64 files;
};

std::mutex gMeasureLock;
Usage gMeasured;  // guarded by gMeasureLock

int CountEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  if (ftw->level == 0) return FTW_CONTINUE;
  if (flag == FTW_D && ftw->level == 1 &&
      (std::strcmp(path + ftw->base, kSafeFolder) == 0 || std::strcmp(path + ftw->base, kKeptFolder) == 0))
    return FTW_SKIP_SUBTREE;
  ++gMeasured.files;
  if (flag == FTW_F) gMeasured.blocks += (static_cast<u64>(st->st_size) + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE;
  return FTW_CONTINUE;
}

Usage Measure(const char* hostFolder) {
  gMeasureLock.lock();
  gMeasured = Usage{};
  ::nftw(hostFolder, CountEntry, 16, FTW_PHYS | FTW_ACTIONRETVAL);
  Usage u = gMeasured;
  gMeasureLock.unlock();
  return u;
}

s32 DoCheck(u32 fsBlock, u32 inode, u32* answer) {
  Gate g = Begin(Call::Check);
  if (s32 answer; Stopped(g, &answer)) return answer;
  if (!answer) return NAND_RESULT_INVALID;
  s32 r = Prepare();
  if (r != NAND_RESULT_OK) return r;
  using Platform::Settings::GetInt;
  char home[NAND_MAX_PATH], host[PATH_MAX];
  HomeDir(home, sizeof home);
  std::snprintf(host, sizeof host, "%s%s", Root(), home);
  const Usage inHome = Measure(host);
  const Usage all = Measure(Root());
  auto over = [](u64 used, u32 more, Platform::Settings::Id limit) {
    return used + more > static_cast<u64>(GetInt(limit));
  };
  u32 a = 0;
  if (over(inHome.blocks, fsBlock, Platform::Settings::NandHomeBlocks)) a |= NAND_CHECK_HOME_NO_SPACE;
  if (over(inHome.files, inode, Platform::Settings::NandHomeFiles)) a |= NAND_CHECK_HOME_NO_INODE;
  if (over(all.blocks, fsBlock, Platform::Settings::NandBlocks)) a |= NAND_CHECK_SYS_NO_SPACE;
  if (over(all.files, inode, Platform::Settings::NandFiles)) a |= NAND_CHECK_SYS_NO_INODE;
  *answer = a;
  return NAND_RESULT_OK;
}

// Removes copies of safe files that no open file owns (left by a power loss).
void RemoveStaleCopies() {
  gLock.lock();
  for (int i = 0; i < NAND_MAX_OPEN; ++i) {
    if (gOpen[i].used) continue;
    char temp[PATH_MAX];
    TempPath(i, temp, sizeof temp);
    ::unlink(temp);
  }
  gLock.unlock();
}

// A synchronous call's answer.
s32 Sync(s32 r) { return r == kPowerLost ? NAND_RESULT_FATAL_ERROR : r; }

// ---------------------------------------------------------------------------
// Asynchronous requests: one storage thread serves the queue in order.

enum Command { kGetType, kCheck, kCreate, kOpen, kClose, kRead, kWrite, kSafeOpen, kSafeClose, kSafeCancel };

std::mutex gQueueLock;
std::condition_variable gQueueWork;
std::condition_variable gQueueDone;
// Guarded by gQueueLock.
NANDCommandBlock* gHead;
NANDCommandBlock* gTail;
NANDCommandBlock* gServing;
bool gHold;
bool gWorkerRunning;
bool gWorkerStop;
pthread_t gWorker;

s32 Serve(NANDCommandBlock* b) {
  switch (b->command) {
    case kGetType: return DoGetType(b->path, b->type);
    case kCheck: return DoCheck(b->fsBlock, b->inode, b->answer);
    case kCreate: return DoCreate(b->path, b->permission, b->attribute);
    case kOpen: return DoOpen(b->path, b->info, b->accessType);
    case kClose: return DoClose(b->info);
    case kRead: return Transfer(Call::Read, b->info, b->buf, b->length);
    case kWrite: return Transfer(Call::Write, b->info, b->buf, b->length);
    case kSafeOpen: return DoSafeOpen(b->path, b->info, b->accessType, b->buf, b->length);
    case kSafeClose: return DoSafeEnd(Call::SafeClose, b->info);
    case kSafeCancel: return DoSafeEnd(Call::SafeCancel, b->info);
    default: return NAND_RESULT_FATAL_ERROR;
  }
}

// Marks every queued request finished without serving it. gQueueLock held.
void DropQueueLocked() {
  for (NANDCommandBlock* b = gHead; b;) {
    NANDCommandBlock* next = b->next;
    b->next = nullptr;
    b->done = 1;
    b = next;
  }
  gHead = gTail = nullptr;
  gQueueDone.notify_all();
}

void* WorkerMain(void*) {
  Platform::CountedThread counted;
  gQueueLock.lock();
  for (;;) {
    while (!gWorkerStop && (!gHead || gHold)) Platform::WaitHeld(gQueueWork, gQueueLock);
    if (gWorkerStop) break;
    NANDCommandBlock* b = gHead;
    gHead = b->next;
    if (!gHead) gTail = nullptr;
    b->next = nullptr;
    gServing = b;
    gQueueLock.unlock();
    const s32 r = Serve(b);
    if (r != kPowerLost && b->callback) b->callback(r, b);
    gQueueLock.lock();
    if (r == kPowerLost) DropQueueLocked();
    b->done = 1;
    gServing = nullptr;
    gQueueDone.notify_all();
  }
  gQueueLock.unlock();
  return nullptr;
}

bool OnWorker() { return gWorkerRunning && pthread_equal(pthread_self(), gWorker); }

// Stops the storage thread once the request it serves is done; the requests
// still queued are dropped. Called on the thread itself, nothing happens.
void StopWorker() {
  gQueueLock.lock();
  const bool stop = gWorkerRunning && !OnWorker();
  if (stop) {
    DropQueueLocked();
    gWorkerStop = true;
    gQueueWork.notify_all();
  }
  gQueueLock.unlock();
  if (!stop) return;
  pthread_join(gWorker, nullptr);
  gQueueLock.lock();
  gWorkerRunning = false;
  gQueueLock.unlock();
}

// Queues a filled request; waits until it has been served unless the storage
// is held or the caller is a callback.
s32 Issue(Call call, Command command, NANDCommandBlock* block, NANDAsyncCallback cb) {
  gLock.lock();
  const bool dead = gPowerLost;
  const bool refused = gRefusalArmed;
  const s32 refusal = gRefusal;
  gRefusalArmed = false;
  if (refused) ++gCallCount[static_cast<int>(call)];
  gLock.unlock();
  if (dead) return NAND_RESULT_FATAL_ERROR;
  if (refused) return refusal;

  block->command = command;
  block->callback = cb;
  block->next = nullptr;
  block->done = 0;
  gQueueLock.lock();
  if (!gWorkerRunning) {
    gWorkerStop = false;
    if (pthread_create(&gWorker, nullptr, WorkerMain, nullptr) != 0) {
      gQueueLock.unlock();
      OSPanic(__FILE__, __LINE__, "NAND: cannot start the storage thread");
    }
    gWorkerRunning = true;
    // A program that returns from main stops the thread before its exit
    // destroys the conditions the thread waits on (which would wait for it).
    static bool stopsAtExit = false;
    if (!stopsAtExit) stopsAtExit = std::atexit(StopWorker) == 0;
  }
  if (gTail) gTail->next = block;
  else gHead = block;
  gTail = block;
  gQueueWork.notify_one();
  if (!gHold && !OnWorker()) {
    while (!block->done) Platform::WaitHeld(gQueueDone, gQueueLock);
  }
  gQueueLock.unlock();
  return NAND_RESULT_OK;
}

// A request on an open file (or one to open), with its buffer.
s32 IssueOnFile(Call call, Command command, NANDFileInfo* info, void* buf, u32 length, NANDAsyncCallback cb,
                NANDCommandBlock* block) {
  if (!block) return NAND_RESULT_INVALID;
  block->info = info;
  block->buf = buf;
  block->length = length;
  return Issue(call, command, block, cb);
}

// Copies a path into the request; false when it cannot be a storage path.
bool TakePath(NANDCommandBlock* block, const char* path) {
  if (!block || !path || std::strlen(path) >= NAND_MAX_PATH) return false;
  std::snprintf(block->path, sizeof block->path, "%s", path);
  return true;
}

}  // namespace

extern "C" {

s32 NANDInit(void) {
  s32 r = Prepare();
  if (r == NAND_RESULT_OK) RemoveStaleCopies();
  return r;
}

s32 NANDCreate(const char* path, u8 permission, u8 attribute) { return Sync(DoCreate(path, permission, attribute)); }

s32 NANDOpen(const char* path, NANDFileInfo* info, u8 accessType) { return Sync(DoOpen(path, info, accessType)); }

s32 NANDClose(NANDFileInfo* info) { return Sync(DoClose(info)); }

s32 NANDRead(NANDFileInfo* info, void* buf, u32 length) { return Sync(Transfer(Call::Read, info, buf, length)); }

s32 NANDWrite(NANDFileInfo* info, const void* buf, u32 length) {
  return Sync(Transfer(Call::Write, info, const_cast<void*>(buf), length));
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence) {
  Gate g = Begin(Call::Seek);
  if (s32 answer; Stopped(g, &answer)) return Sync(answer);
  int hostWhence;
  switch (whence) {
    case NAND_SEEK_SET: hostWhence = SEEK_SET; break;
    case NAND_SEEK_CUR: hostWhence = SEEK_CUR; break;
    case NAND_SEEK_END: hostWhence = SEEK_END; break;
    default: return NAND_RESULT_INVALID;
  }
  int fd = HostFd(info);
  if (fd < 0) return NAND_RESULT_INVALID;
  off_t pos = ::lseek(fd, offset, hostWhence);
  if (pos < 0) return Platform::NAND::ResultFromHostError(errno);
  if (pos > 0x7FFFFFFF) return NAND_RESULT_INVALID;
  return static_cast<s32>(pos);
}

s32 NANDDelete(const char* path) {
  Gate g = Begin(Call::Delete);
  if (s32 answer; Stopped(g, &answer)) return Sync(answer);
  char host[PATH_MAX];
  s32 r = HostPath(path, host, sizeof host);
  if (r != NAND_RESULT_OK) return r;
  struct stat st;
  if (::lstat(host, &st) != 0) return HostFailure("look up", host, errno);
  // A folder may hold the user's files: the storage removes none. Anything
  // else (a FIFO or a device where it keeps a file) holds nothing of its own
  // and goes as a file does.
  if (S_ISDIR(st.st_mode)) {
    SayFailure("delete", host, "Is a directory (the storage removes no folders)");
    return NAND_RESULT_UNKNOWN;
  }
  if (::unlink(host) != 0) return HostFailure("delete", host, errno);
  return NAND_RESULT_OK;
}

s32 NANDGetHomeDir(char* path) {
  if (!path) return NAND_RESULT_INVALID;
  s32 r = Prepare();
  if (r != NAND_RESULT_OK) return r;
  HomeDir(path, NAND_MAX_PATH);
  return NAND_RESULT_OK;
}

s32 NANDGetType(const char* path, u8* type) { return Sync(DoGetType(path, type)); }

s32 NANDCheck(u32 fsBlock, u32 inode, u32* answer) { return Sync(DoCheck(fsBlock, inode, answer)); }

s32 NANDSimpleSafeOpen(const char* path, NANDFileInfo* info, u8 accessType, void* buf, u32 length) {
  return Sync(DoSafeOpen(path, info, accessType, buf, length));
}

s32 NANDSimpleSafeClose(NANDFileInfo* info) { return Sync(DoSafeEnd(Call::SafeClose, info)); }

s32 NANDSimpleSafeCancel(NANDFileInfo* info) { return Sync(DoSafeEnd(Call::SafeCancel, info)); }

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment) {
  std::memset(static_cast<void*>(banner), 0, NAND_BANNER_HEADER_SIZE);
  banner->signature = NAND_BANNER_SIGNATURE;
  banner->flag = flag;
  const u16* texts[2] = {title, comment};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; texts[t] && i < NAND_BANNER_COMMENT_MAX - 1 && texts[t][i]; ++i) banner->comment[t][i] = texts[t][i];
  }
}

s32 NANDGetTypeAsync(const char* path, u8* type, NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!TakePath(block, path)) return NAND_RESULT_INVALID;
  block->type = type;
  return Issue(Call::GetType, kGetType, block, cb);
}

s32 NANDCheckAsync(u32 fsBlock, u32 inode, u32* answer, NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!block) return NAND_RESULT_INVALID;
  block->fsBlock = fsBlock;
  block->inode = inode;
  block->answer = answer;
  return Issue(Call::Check, kCheck, block, cb);
}

s32 NANDCreateAsync(const char* path, u8 permission, u8 attribute, NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!TakePath(block, path)) return NAND_RESULT_INVALID;
  block->permission = permission;
  block->attribute = attribute;
  return Issue(Call::Create, kCreate, block, cb);
}

s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 accessType, NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!TakePath(block, path)) return NAND_RESULT_INVALID;
  block->accessType = accessType;
  return IssueOnFile(Call::Open, kOpen, info, nullptr, 0, cb, block);
}

s32 NANDCloseAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return IssueOnFile(Call::Close, kClose, info, nullptr, 0, cb, block);
}

s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return IssueOnFile(Call::Read, kRead, info, buf, length, cb, block);
}

s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return IssueOnFile(Call::Write, kWrite, info, const_cast<void*>(buf), length, cb, block);
}

s32 NANDSimpleSafeOpenAsync(const char* path, NANDFileInfo* info, u8 accessType, void* buf, u32 length,
                            NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!TakePath(block, path)) return NAND_RESULT_INVALID;
  block->accessType = accessType;
  return IssueOnFile(Call::SafeOpen, kSafeOpen, info, buf, length, cb, block);
}

s32 NANDSimpleSafeCloseAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return IssueOnFile(Call::SafeClose, kSafeClose, info, nullptr, 0, cb, block);
}

s32 NANDSimpleSafeCancelAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return IssueOnFile(Call::SafeCancel, kSafeCancel, info, nullptr, 0, cb, block);
}

}  // extern "C"

namespace Platform::NAND {

void Reset() {
  gQueueLock.lock();
  DropQueueLocked();
  gHold = false;
  while (gServing) Platform::WaitHeld(gQueueDone, gQueueLock);
  gQueueLock.unlock();
  StopWorker();

  gLock.lock();
  for (OpenFile& f : gOpen) {
    if (f.used && f.fd >= 0) ::close(f.fd);
    f.used = false;
  }
  for (int i = 0; i < kCalls; ++i) {
    gCallCount[i] = 0;
    gInjected[i] = false;
    gPowerLossArmed[i] = false;
  }
  gPowerLost = false;
  gRefusalArmed = false;
  gLock.unlock();
  RemoveStaleCopies();
}

void InjectResult(Call call, s32 result) {
  gLock.lock();
  gInjected[static_cast<int>(call)] = true;
  gInjectedResult[static_cast<int>(call)] = result;
  gLock.unlock();
}

void InjectRefusal(s32 result) {
  gLock.lock();
  gRefusalArmed = true;
  gRefusal = result;
  gLock.unlock();
}

void InjectPowerLoss(Call call, s32 bytes) {
  gLock.lock();
  gPowerLossArmed[static_cast<int>(call)] = true;
  gPowerLossBytes = bytes;
  gLock.unlock();
}

bool PowerLost() {
  gLock.lock();
  bool lost = gPowerLost;
  gLock.unlock();
  return lost;
}

void HoldRequests(bool hold) {
  gQueueLock.lock();
  gHold = hold;
  if (!hold) {
    gQueueWork.notify_one();
    if (!OnWorker()) {
      while (gHead || gServing) Platform::WaitHeld(gQueueDone, gQueueLock);
    }
  }
  gQueueLock.unlock();
}

int WaitingRequests() {
  gQueueLock.lock();
  int n = 0;
  for (NANDCommandBlock* b = gHead; b; b = b->next) ++n;
  gQueueLock.unlock();
  return n;
}

int CallCount(Call call) {
  gLock.lock();
  int n = gCallCount[static_cast<int>(call)];
  gLock.unlock();
  return n;
}

bool KeepAside(const char* path, char* kept, size_t size) {
  char host[PATH_MAX];
  if (HostPath(path, host, sizeof host) != NAND_RESULT_OK) return false;
  char folder[PATH_MAX];
  std::snprintf(folder, sizeof folder, "%s/%s", Root(), kKeptFolder);
  char failed[PATH_MAX];
  if (!Platform::MakeFolders(folder, failed, sizeof failed)) {
    HostFailure("make the folder", failed, errno);
    return false;
  }
  const char* name = std::strrchr(path, '/') + 1;
  char target[2 * PATH_MAX];
  for (int n = 1; n < 1000; ++n) {
    if (n == 1) std::snprintf(target, sizeof target, "%s/%s", folder, name);
    else std::snprintf(target, sizeof target, "%s/%s.%d", folder, name, n);
    struct stat st;
    if (::lstat(target, &st) == 0) continue;
    if (::rename(host, target) != 0) {
      HostFailure("move aside", host, errno);
      return false;
    }
    std::snprintf(kept, size, "%s", target);
    return true;
  }
  return false;
}

void TakeLastFailure(char* out, size_t size) {
  std::lock_guard<std::mutex> l(gFailureLock);
  if (out && size) std::snprintf(out, size, "%s", gLastFailure.c_str());
  gLastFailure.clear();
}

s32 ResultFromHostError(int hostErrno) {
  switch (hostErrno) {
    case 0: return NAND_RESULT_OK;
    case ENOENT: return NAND_RESULT_NOEXISTS;
    case EEXIST: return NAND_RESULT_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF: return NAND_RESULT_ACCESS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return NAND_RESULT_MAXBLOCKS;
    case EMFILE:
    case ENFILE: return NAND_RESULT_MAXFD;
    case ENOTEMPTY: return NAND_RESULT_NOTEMPTY;
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
    case EISDIR: return NAND_RESULT_INVALID;
    case ELOOP: return NAND_RESULT_MAXDEPTH;
    case ENOMEM: return NAND_RESULT_ALLOC_FAILED;
    case EBUSY:
    case EAGAIN: return NAND_RESULT_BUSY;
    case EIO: return NAND_RESULT_ECC_CRIT;
    default:
      OSReport("NAND: host error %d (%s) has no storage result\n", hostErrno, std::strerror(hostErrno));
      return NAND_RESULT_UNKNOWN;
  }
}

}  // namespace Platform::NAND
