// The storage stand-in: a host folder is the console's internal storage.
#include "Platform/NAND/NAND.h"
#include "Platform/NAND/NANDHost.h"

#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Platform::NAND::Call;

constexpr int kCalls = static_cast<int>(Call::Count);

struct OpenFile {
  bool used;
  int fd;
};

// Guarded by gLock.
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
OpenFile gOpen[NAND_MAX_OPEN];
int gCallCount[kCalls];
bool gInjected[kCalls];
s32 gInjectedResult[kCalls];

s32 Unsupported(const char* what, const char* path) {
  OSReport("NAND: unsupported request: %s \"%s\"\n", what, path ? path : "(null)");
  return NAND_RESULT_UNKNOWN;
}

// Makes a folder and its parents; false when one cannot be made.
bool MakeFolders(const char* path) {
  char buf[PATH_MAX];
  if (std::snprintf(buf, sizeof buf, "%s", path) >= static_cast<int>(sizeof buf)) return false;
  for (char* p = buf + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    if (::mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  return ::mkdir(buf, 0755) == 0 || errno == EEXIST;
}

// The storage's folders exist: the root and "/tmp".
s32 Prepare() {
  const char* root = Platform::Settings::GetString(Platform::Settings::NandRoot);
  char tmp[PATH_MAX];
  if (std::snprintf(tmp, sizeof tmp, "%s/tmp", root) >= static_cast<int>(sizeof tmp) || !MakeFolders(tmp)) {
    OSReport("NAND: cannot prepare the storage folder \"%s\": %s\n", root, std::strerror(errno));
    return NAND_RESULT_FATAL_ERROR;
  }
  return NAND_RESULT_OK;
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
  const char* root = Platform::Settings::GetString(Platform::Settings::NandRoot);
  if (std::snprintf(out, size, "%s%s", root, path) >= static_cast<int>(size)) return NAND_RESULT_INVALID;
  return NAND_RESULT_OK;
}

// Counts the call and takes its injected result, if one is armed.
bool Begin(Call call, s32* injected) {
  int i = static_cast<int>(call);
  pthread_mutex_lock(&gLock);
  ++gCallCount[i];
  bool armed = gInjected[i];
  gInjected[i] = false;
  *injected = gInjectedResult[i];
  pthread_mutex_unlock(&gLock);
  return armed;
}

OpenFile* FileOf(const NANDFileInfo* info) {
  if (!info || info->fileDescriptor < 0 || info->fileDescriptor >= NAND_MAX_OPEN) return nullptr;
  OpenFile* f = &gOpen[info->fileDescriptor];
  return f->used ? f : nullptr;
}

// The host descriptor of an open file, -1 when the file is not open.
int HostFd(const NANDFileInfo* info) {
  pthread_mutex_lock(&gLock);
  OpenFile* f = FileOf(info);
  int fd = f ? f->fd : -1;
  pthread_mutex_unlock(&gLock);
  return fd;
}

s32 Transfer(Call call, NANDFileInfo* info, void* buf, u32 length) {
  s32 injected = 0;
  bool armed = Begin(call, &injected);
  if (armed && injected < 0) return injected;
  const bool reading = call == Call::Read;
  int fd = HostFd(info);
  if (fd < 0) return NAND_RESULT_INVALID;
  if (!(info->accessType & (reading ? NAND_ACCESS_READ : NAND_ACCESS_WRITE))) return NAND_RESULT_ACCESS;
  if (!buf || length > 0x7FFFFFFFu) return NAND_RESULT_INVALID;
  size_t want = length;
  if (armed && static_cast<u32>(injected) < length) want = static_cast<u32>(injected);
  size_t done = 0;
  while (done < want) {
    ssize_t r = reading ? ::read(fd, static_cast<char*>(buf) + done, want - done)
                        : ::write(fd, static_cast<const char*>(buf) + done, want - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Platform::NAND::ResultFromHostError(errno);
    if (r == 0) break;  // end of the file
    done += static_cast<size_t>(r);
  }
  return static_cast<s32>(done);
}

}  // namespace

extern "C" {

s32 NANDInit(void) { return Prepare(); }

s32 NANDCreate(const char* path, u8 permission, u8 attribute) {
  (void)permission;  // kept by the console; the host's owner may always read and write
  (void)attribute;
  s32 injected = 0;
  if (Begin(Call::Create, &injected) && injected < 0) return injected;
  char host[PATH_MAX];
  s32 r = HostPath(path, host, sizeof host);
  if (r != NAND_RESULT_OK) return r;
  int fd = ::open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Platform::NAND::ResultFromHostError(errno);
  ::close(fd);
  return NAND_RESULT_OK;
}

s32 NANDOpen(const char* path, NANDFileInfo* info, u8 accessType) {
  s32 injected = 0;
  if (Begin(Call::Open, &injected) && injected < 0) return injected;
  if (!info) return NAND_RESULT_INVALID;
  info->fileDescriptor = -1;
  int flags;
  switch (accessType) {
    case NAND_ACCESS_READ: flags = O_RDONLY; break;
    case NAND_ACCESS_WRITE: flags = O_WRONLY; break;
    case NAND_ACCESS_RW: flags = O_RDWR; break;
    default: return NAND_RESULT_INVALID;
  }
  char host[PATH_MAX];
  s32 r = HostPath(path, host, sizeof host);
  if (r != NAND_RESULT_OK) return r;
  int fd = ::open(host, flags | O_CLOEXEC);
  if (fd < 0) return Platform::NAND::ResultFromHostError(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NAND_RESULT_INVALID;
  }
  pthread_mutex_lock(&gLock);
  int slot = -1;
  for (int i = 0; i < NAND_MAX_OPEN; ++i) {
    if (!gOpen[i].used) {
      slot = i;
      break;
    }
  }
  if (slot >= 0) gOpen[slot] = {true, fd};
  pthread_mutex_unlock(&gLock);
  if (slot < 0) {
    ::close(fd);
    return NAND_RESULT_MAXFD;
  }
  info->fileDescriptor = slot;
  info->accessType = accessType;
  std::snprintf(info->path, sizeof info->path, "%s", path);
  return NAND_RESULT_OK;
}

s32 NANDClose(NANDFileInfo* info) {
  s32 injected = 0;
  bool armed = Begin(Call::Close, &injected);
  pthread_mutex_lock(&gLock);
  OpenFile* f = FileOf(info);
  int fd = f ? f->fd : -1;
  if (f) f->used = false;
  pthread_mutex_unlock(&gLock);
  if (fd < 0) return NAND_RESULT_INVALID;
  info->fileDescriptor = -1;
  s32 r = ::close(fd) == 0 ? NAND_RESULT_OK : Platform::NAND::ResultFromHostError(errno);
  return armed && injected < 0 ? injected : r;
}

s32 NANDRead(NANDFileInfo* info, void* buf, u32 length) { return Transfer(Call::Read, info, buf, length); }

s32 NANDWrite(NANDFileInfo* info, const void* buf, u32 length) {
  return Transfer(Call::Write, info, const_cast<void*>(buf), length);
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence) {
  s32 injected = 0;
  if (Begin(Call::Seek, &injected) && injected < 0) return injected;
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
  s32 injected = 0;
  if (Begin(Call::Delete, &injected) && injected < 0) return injected;
  char host[PATH_MAX];
  s32 r = HostPath(path, host, sizeof host);
  if (r != NAND_RESULT_OK) return r;
  struct stat st;
  if (::stat(host, &st) != 0) return Platform::NAND::ResultFromHostError(errno);
  if (!S_ISREG(st.st_mode)) return Unsupported("delete of a directory", path);
  if (::unlink(host) != 0) return Platform::NAND::ResultFromHostError(errno);
  return NAND_RESULT_OK;
}

}  // extern "C"

namespace Platform::NAND {

void Reset() {
  pthread_mutex_lock(&gLock);
  for (OpenFile& f : gOpen) {
    if (f.used) ::close(f.fd);
    f.used = false;
  }
  for (int i = 0; i < kCalls; ++i) {
    gCallCount[i] = 0;
    gInjected[i] = false;
  }
  pthread_mutex_unlock(&gLock);
}

void InjectResult(Call call, s32 result) {
  pthread_mutex_lock(&gLock);
  gInjected[static_cast<int>(call)] = true;
  gInjectedResult[static_cast<int>(call)] = result;
  pthread_mutex_unlock(&gLock);
}

int CallCount(Call call) {
  pthread_mutex_lock(&gLock);
  int n = gCallCount[static_cast<int>(call)];
  pthread_mutex_unlock(&gLock);
  return n;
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
