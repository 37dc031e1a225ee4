// The disc stand-in: a host folder is the disc, and one drive thread serves
// the queued requests, most urgent first, calling each request's callback
// from its own context the way the console's drive interrupt does.
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHashList.h"
#include "Platform/DVD/DVDHost.h"

#include "Platform/Host/HostLock.h"
#include "Platform/Host/HostMemory.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunOutcome.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- Open files ------------------------------------------------------------------
// A file's number on the disc (startAddr) is its slot here plus one.
constexpr int kMaxFiles = 1024;

// Whether a file's bytes have been checked against the disc's hash list.
enum FileCheck : u8 { kUnchecked, kCheckedGood, kCheckedDamaged };

struct FileSlot {
  bool used;
  const DVDFileInfo* owner;  // the record the file was opened into
  int fd;
  u32 length;
  char name[64];
  char discName[256];  // its path under the disc folder, as the hash list names it
  FileCheck check;     // set by the drive at the file's first read
};

FileSlot gFiles[kMaxFiles];

// --- Drive state -------------------------------------------------------------------
// Everything below is guarded by gLock. The drive thread waits on gWork for
// something to do; callers of DVDCancel and the synchronous calls wait on
// gFinished for a request to end.
std::mutex gLock;
std::condition_variable gWork;
std::condition_variable gFinished;
int gStatusQueries = 0;  // DVDGetDriveStatus calls since the reset
bool gDriveWaits = false;  // the drive thread waits for work

bool gStarted = false;
bool gStopping = false;
pthread_t gDrive;

DVDCommandBlock* gHead[DVD_PRIO_LEVELS];
DVDCommandBlock* gTail[DVD_PRIO_LEVELS];
int gQueued = 0;
DVDCommandBlock* gCurrent = nullptr;  // being served, until its callback returned

s32 gErrorState = DVD_STATE_END;
int gErrorQueries = -1;  // drive-status queries until recovery; -1: until changed
bool gErrorArmed = false;
s32 gArmedState = DVD_STATE_END;
int gArmedQueries = 0;
bool gReadResultArmed = false;
s32 gArmedReadResult = 0;
bool gHeld = false;

constexpr int kLogKept = 256;
Platform::DVD::ServedRequest gLog[kLogKept];
int gLogCount = 0;

// --- Queues ----------------------------------------------------------------------------
void Append(DVDCommandBlock* b) {
  int p = b->priority;
  b->next = nullptr;
  b->prev = gTail[p];
  if (gTail[p]) gTail[p]->next = b;
  else gHead[p] = b;
  gTail[p] = b;
  ++gQueued;
}

void Unlink(DVDCommandBlock* b) {
  int p = b->priority;
  if (b->prev) b->prev->next = b->next;
  else gHead[p] = b->next;
  if (b->next) b->next->prev = b->prev;
  else gTail[p] = b->prev;
  b->next = b->prev = nullptr;
  --gQueued;
}

DVDCommandBlock* FirstQueued() {
  for (int p = 0; p < DVD_PRIO_LEVELS; ++p)
    if (gHead[p]) return gHead[p];
  return nullptr;
}

s32 StateOfResult(s32 result) {
  if (result >= 0) return DVD_STATE_END;
  if (result == DVD_RESULT_CANCELED) return DVD_STATE_CANCELED;
  if (result == DVD_RESULT_IGNORED) return DVD_STATE_IGNORED;
  return DVD_STATE_FATAL_ERROR;
}

s32 ResultOfBlock(const DVDCommandBlock* b) {
  switch (b->state) {
    case DVD_STATE_END: return static_cast<s32>(b->transferredSize);
    case DVD_STATE_CANCELED: return DVD_RESULT_CANCELED;
    case DVD_STATE_IGNORED: return DVD_RESULT_IGNORED;
    default: return DVD_RESULT_FATAL_ERROR;
  }
}

FileSlot* SlotOf(const DVDFileInfo* fi) {
  if (!fi || fi->startAddr < 1 || fi->startAddr > static_cast<u32>(kMaxFiles)) return nullptr;
  FileSlot* s = &gFiles[fi->startAddr - 1];
  return s->used && s->owner == fi ? s : nullptr;
}

// A block that belongs to a file carries the file's number in its file info.
const FileSlot* SlotOfBlock(const DVDCommandBlock* b) { return SlotOf(reinterpret_cast<const DVDFileInfo*>(b)); }

// Every queued block is a file's; its callback is the file's, taken under the
// lock when the request ends, so a request queued on the block after that
// (from the callback itself or another thread) cannot take its place.
DVDFileInfo* FileOfBlock(DVDCommandBlock* b) { return reinterpret_cast<DVDFileInfo*>(b); }

// --- Serving -------------------------------------------------------------------------------
u32 PaddedLength(u32 length) { return (length + DVD_MIN_TRANSFER_SIZE - 1) & ~static_cast<u32>(DVD_MIN_TRANSFER_SIZE - 1); }

// Runs outside the lock: the slot cannot go away meanwhile, because closing a
// file first waits for its request.
s32 Serve(DVDCommandBlock* b, const FileSlot& file, bool injected, s32 injectedResult) {
  const s64 offset = static_cast<s32>(b->offset);
  if (b->command == DVD_COMMAND_SEEK) {
    if (offset < 0 || offset > static_cast<s64>(file.length)) {
      OSReport("DVD: seek to %lld outside \"%s\" (%u bytes)\n", static_cast<long long>(offset), file.name, file.length);
      return DVD_RESULT_FATAL_ERROR;
    }
    return DVD_RESULT_GOOD;
  }
  if (injected && injectedResult < 0) return injectedResult;
  const s64 padded = PaddedLength(file.length);
  if (offset < 0 || offset > padded) {
    OSReport("DVD: read at %lld outside \"%s\" (%u bytes)\n", static_cast<long long>(offset), file.name, file.length);
    return DVD_RESULT_FATAL_ERROR;
  }
  s64 count = static_cast<s32>(b->length);
  if (count > padded - offset) count = padded - offset;  // short: past the padded end
  if (injected && injectedResult < count) count = injectedResult;
  s64 fromFile = static_cast<s64>(file.length) - offset;
  if (fromFile > count) fromFile = count;
  if (fromFile < 0) fromFile = 0;
  char* dst = static_cast<char*>(b->addr);
  s64 done = 0;
  while (done < fromFile) {
    ssize_t r = ::pread(file.fd, dst + done, static_cast<size_t>(fromFile - done), static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      OSReport("DVD: host read of \"%s\" failed: %s\n", file.name, r < 0 ? std::strerror(errno) : "file shrank");
      return DVD_RESULT_FATAL_ERROR;
    }
    done += r;
  }
  if (count > fromFile) std::memset(dst + fromFile, 0, static_cast<size_t>(count - fromFile));
  return static_cast<s32>(count);
}

void Log(const DVDCommandBlock* b, const FileSlot& file, s32 result) {
  Platform::DVD::ServedRequest& r = gLog[gLogCount % kLogKept];
  r.command = b->command;
  r.offset = static_cast<s32>(b->offset);
  r.length = static_cast<s32>(b->length);
  r.priority = b->priority;
  r.result = result;
  std::memcpy(r.name, file.name, sizeof r.name);
  ++gLogCount;
}

// --- The hash list ---------------------------------------------------------------
// Read by the drive at the first read after a start, and consulted once per
// opened file: the file's verdict is kept in its slot, and per run by its
// name and host identity, so a file opened again is not hashed again unless
// it changed. Everything here is the drive thread's (Reset runs once the
// thread has stopped), and it lives in the host's heap, beside the system.
using HostString = std::basic_string<char, std::char_traits<char>, Platform::HostAllocator<char>>;

enum class ListState { kUnread, kAbsent, kDamaged, kRead };

struct Listed {
  HostString name;
  u64 hash;
  u64 size;
};

struct Verdict {
  HostString name;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  bool good;
};

ListState gListState = ListState::kUnread;
HostString gListRoot;  // the disc folder the list was read from
Platform::HostVector<Listed> gListed;  // sorted by name
Platform::HostVector<Verdict> gVerdicts;

void ForgetHashList() {
  gListState = ListState::kUnread;
  gListRoot.clear();
  gListed.clear();
  gVerdicts.clear();
}

// A list that cannot be read or is damaged: no file can be checked, so
// every file reads as a read error; the list is named as the cause.
void HashListDamaged(const char* what) {
  char cause[256];
  std::snprintf(cause, sizeof cause, "the disc's hash list \"%s\" %s: every file reads as a read error",
                Platform::DVD::kHashListName, what);
  OSReport("DVD: %s\n", cause);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kDiscReadError, cause);
  gListed.clear();
  gListState = ListState::kDamaged;
}

// Reads the list of the disc folder `root` (resolved); a disc without one
// is said once.
void ReadHashList(const char* root) {
  ForgetHashList();
  gListRoot = root;
  const HostString path = gListRoot + "/" + Platform::DVD::kHashListName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    gListState = ListState::kAbsent;
    OSReport("DVD: the disc holds no hash list \"%s\": its files are read unchecked\n", Platform::DVD::kHashListName);
    return;
  }
  HostString text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        char what[160];
        std::snprintf(what, sizeof what, "cannot be read (%s)", std::strerror(errno));
        ::close(fd);
        HashListDamaged(what);
        return;
      }
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (Platform::DVD::CheckHashList(text.data(), text.size()) == Platform::DVD::ListCheck::kFails) {
    HashListDamaged("is damaged: its bytes do not match its own check");
    return;
  }
  size_t at = 0;
  for (int lineNumber = 1; at < text.size(); ++lineNumber) {
    size_t end = text.find('\n', at);
    if (end == HostString::npos) end = text.size();
    Platform::DVD::HashListEntry e;
    const Platform::DVD::HashLine kind = Platform::DVD::ParseHashListLine(text.data() + at, end - at, &e);
    if (kind == Platform::DVD::HashLine::kDamaged) {
      char what[64];
      std::snprintf(what, sizeof what, "is damaged at line %d", lineNumber);
      HashListDamaged(what);
      return;
    }
    if (kind == Platform::DVD::HashLine::kEntry) gListed.push_back({HostString(e.name, e.nameLength), e.hash, e.size});
    at = end + 1;
  }
  std::sort(gListed.begin(), gListed.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  gListState = ListState::kRead;
}

const Listed* FindListed(const char* name) {
  auto it = std::lower_bound(gListed.begin(), gListed.end(), name,
                             [](const Listed& l, const char* n) { return l.name.compare(n) < 0; });
  return it != gListed.end() && it->name == name ? &*it : nullptr;
}

// Hashes the whole file; false (with the reason) when it cannot be read.
bool HashHostFile(int fd, u64 size, u64* hash, const char** why) {
  if (size == 0) {
    *hash = Platform::DVD::HashBytes(nullptr, 0);
    return true;
  }
  void* bytes = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) {
    *why = std::strerror(errno);
    return false;
  }
  *hash = Platform::DVD::HashBytes(bytes, static_cast<size_t>(size));
  ::munmap(bytes, static_cast<size_t>(size));
  return true;
}

// Whether the file's bytes are the ones the disc's hash list gives; a file
// that fails is said once a run, named.
bool CheckAgainstHashList(const FileSlot& file) {
  const char* rootSetting = Platform::Settings::GetString(Platform::Settings::DiscRoot);
  char root[PATH_MAX];
  if (!::realpath(rootSetting, root)) return false;  // the disc went away: the read fails anyway
  if (gListState == ListState::kUnread || gListRoot != root) ReadHashList(root);
  if (gListState == ListState::kAbsent) return true;

  struct stat st;
  if (::fstat(file.fd, &st) != 0) return false;
  for (const Verdict& v : gVerdicts) {
    if (v.name == file.discName && v.device == st.st_dev && v.inode == st.st_ino && v.size == st.st_size &&
        v.modified.tv_sec == st.st_mtim.tv_sec && v.modified.tv_nsec == st.st_mtim.tv_nsec)
      return v.good;
  }
  bool good = false;
  char what[256] = "";  // after the file's name
  if (gListState == ListState::kDamaged) {
    std::snprintf(what, sizeof what, "cannot be checked (the disc's hash list is damaged)");
  } else if (const Listed* l = FindListed(file.discName)) {
    u64 hash = 0;
    const char* why = "";
    if (l->size != static_cast<u64>(st.st_size))
      std::snprintf(what, sizeof what, "is damaged: %lld bytes where the disc's hash list gives %llu",
                    static_cast<long long>(st.st_size), static_cast<unsigned long long>(l->size));
    else if (!HashHostFile(file.fd, l->size, &hash, &why))
      std::snprintf(what, sizeof what, "cannot be checked against the disc's hash list (%s)", why);
    else if (hash != l->hash)
      std::snprintf(what, sizeof what, "is damaged: its bytes do not match the disc's hash list");
    else
      good = true;
  } else {
    std::snprintf(what, sizeof what, "is not on the disc's hash list \"%s\"", Platform::DVD::kHashListName);
  }
  if (!good) {
    OSReport("DVD: \"%s\" %s: a disc read error\n", file.discName, what);
    char cause[400];
    std::snprintf(cause, sizeof cause, "the disc's file \"%s\" fails the disc's check, a disc read error: it %s",
                  file.discName, what);
    Platform::RunOutcome::Fail(Platform::RunOutcome::kDiscReadError, cause);
  }
  gVerdicts.push_back({HostString(file.discName), st.st_dev, st.st_ino, st.st_size, st.st_mtim, good});
  return good;
}

void* DriveMain(void*) {
  Platform::CountedThread counted;
  gLock.lock();
  while (!gStopping) {
    DVDCommandBlock* b = gHeld ? nullptr : FirstQueued();
    if (b && gErrorArmed) {
      gErrorArmed = false;
      gErrorState = gArmedState;
      gErrorQueries = gArmedQueries;
      gFinished.notify_all();  // the drive has met the error: it may have settled
    }
    if (!b || gErrorState != DVD_STATE_END) {
      gDriveWaits = true;
      gFinished.notify_all();
      Platform::WaitHeld(gWork, gLock);
      gDriveWaits = false;
      continue;
    }
    Unlink(b);
    gCurrent = b;
    b->state = DVD_STATE_BUSY;
    const bool injected = gReadResultArmed && b->command == DVD_COMMAND_READ;
    if (injected) gReadResultArmed = false;
    const s32 injectedResult = gArmedReadResult;
    // A queued block's file is open: closing it cancels the block first.
    const FileSlot file = *SlotOfBlock(b);
    gLock.unlock();

    // A file is checked against the disc's hash list before its first read
    // is served; a damaged one fails every read, as an unreadable disc does.
    FileCheck check = file.check;
    if (check == kUnchecked && b->command == DVD_COMMAND_READ)
      check = CheckAgainstHashList(file) ? kCheckedGood : kCheckedDamaged;
    const s32 result = check == kCheckedDamaged ? DVD_RESULT_FATAL_ERROR : Serve(b, file, injected, injectedResult);

    gLock.lock();
    if (check != file.check) SlotOf(FileOfBlock(b))->check = check;
    b->transferredSize = result > 0 ? static_cast<u32>(result) : 0;
    DVDCallback cb = FileOfBlock(b)->callback;
    b->state = StateOfResult(result);
    Log(b, file, result);
    gLock.unlock();
    if (cb) cb(result, FileOfBlock(b));
    gLock.lock();
    gCurrent = nullptr;
    gFinished.notify_all();
  }
  gLock.unlock();
  return nullptr;
}

bool OnDriveThread() { return gStarted && pthread_equal(pthread_self(), gDrive); }

// Stops the drive thread once the request it serves is done. Called on the
// thread itself, it only asks it to stop.
void StopDrive() {
  gLock.lock();
  const bool join = gStarted && !gStopping && !OnDriveThread();
  if (gStarted) {
    gStopping = true;
    gWork.notify_all();
  }
  gLock.unlock();
  if (join) pthread_join(gDrive, nullptr);
}

// The drive waits and has nothing it could do now: no request in service,
// and none it could take up (the queue is empty or held, or the drive waits
// in an error state it has already met). gLock held.
bool SettledLocked() {
  if (!gStarted || gStopping) return true;
  if (gCurrent || !gDriveWaits) return false;
  if (gHeld || !FirstQueued()) return true;
  return gErrorState != DVD_STATE_END && !gErrorArmed;
}

// --- Names ------------------------------------------------------------------------------
// Joins a disc name to the root folder component by component. Refuses
// absolute names, ".." components and names that do not fit.
bool JoinUnderRoot(const char* root, const char* name, char* out, size_t size) {
  if (!name || !*name) return false;
  if (name[0] == '/' || name[0] == '\\') {
    OSReport("DVD: refused absolute name \"%s\"\n", name);
    return false;
  }
  size_t len = std::strlen(root);
  if (len + 1 >= size) return false;
  std::memcpy(out, root, len + 1);
  const char* p = name;
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      OSReport("DVD: refused name with \"..\": \"%s\"\n", name);
      return false;
    }
    if (n > 0 && !(n == 1 && p[0] == '.')) {
      if (len + 1 + n + 1 > size) {
        OSReport("DVD: name too long: \"%s\"\n", name);
        return false;
      }
      out[len++] = '/';
      std::memcpy(out + len, p, n);
      len += n;
      out[len] = 0;
    }
    p += n;
    if (*p == '/') ++p;
  }
  return true;
}

// Opens a disc name as a host file under the root; -1 when there is none or
// the name is refused.
int OpenUnderRoot(const char* name, u32* length, char* discName = nullptr, size_t discNameSize = 0) {
  const char* rootSetting = Platform::Settings::GetString(Platform::Settings::DiscRoot);
  char root[PATH_MAX];
  if (!::realpath(rootSetting, root)) {
    OSReport("DVD: the disc folder \"%s\" is not there: %s\n", rootSetting, std::strerror(errno));
    return -1;
  }
  char joined[PATH_MAX];
  if (!JoinUnderRoot(root, name, joined, sizeof joined)) return -1;
  char real[PATH_MAX];
  if (!::realpath(joined, real)) return -1;  // no such file
  size_t rootLen = std::strlen(root);
  if (std::strcmp(real, root) == 0) return -1;  // the root folder itself
  bool inside = std::strncmp(real, root, rootLen) == 0 && (real[rootLen] == '/' || (rootLen == 1 && root[0] == '/'));
  if (!inside) {
    OSReport("DVD: refused \"%s\": it leaves the disc folder\n", name);
    return -1;
  }
  int fd = ::open(real, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(0x7FFFFFE0)) {
    ::close(fd);
    return -1;
  }
  if (discName) {
    const char* under = real + rootLen + (rootLen == 1 ? 0 : 1);
    if (std::strlen(under) >= discNameSize) {
      ::close(fd);
      OSReport("DVD: name too long: \"%s\"\n", name);
      return -1;
    }
    std::strcpy(discName, under);
  }
  *length = static_cast<u32>(st.st_size);
  return fd;
}

bool CheckStarted(const char* call) {
  if (gStarted) return true;
  OSReport("DVD: %s before DVDInit\n", call);
  return false;
}

BOOL Queue(DVDFileInfo* fi, u32 command, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio,
           const char* call) {
  if (prio < 0 || prio >= DVD_PRIO_LEVELS || length < 0) {
    OSReport("DVD: %s with priority %d and length %d refused\n", call, prio, length);
    return FALSE;
  }
  gLock.lock();
  if (!CheckStarted(call) || !SlotOf(fi)) {
    gLock.unlock();
    return FALSE;
  }
  DVDCommandBlock* b = &fi->cb;
  // A block whose request has ended is free again, even while the drive is
  // still calling that request's callback.
  if (b->state == DVD_STATE_WAITING || b->state == DVD_STATE_BUSY) {
    gLock.unlock();
    OSReport("DVD: %s on a block that is still busy\n", call);
    return FALSE;
  }
  b->command = command;
  b->offset = static_cast<u32>(offset);
  b->length = static_cast<u32>(length);
  b->addr = addr;
  b->currTransferSize = 0;
  b->transferredSize = 0;
  b->priority = prio;
  b->callback = nullptr;  // the file's callback is called
  fi->callback = callback;
  b->state = DVD_STATE_WAITING;
  Append(b);
  gWork.notify_one();
  gLock.unlock();
  return TRUE;
}

// Waits for the file's request to end and answers its result.
s32 WaitFor(DVDFileInfo* fi) {
  gLock.lock();
  while (fi->cb.state == DVD_STATE_WAITING || gCurrent == &fi->cb) Platform::WaitHeld(gFinished, gLock);
  s32 result = ResultOfBlock(&fi->cb);
  gLock.unlock();
  return result;
}

}  // namespace

extern "C" {

void DVDInit(void) {
  gLock.lock();
  if (!gStarted) {
    const char* rootSetting = Platform::Settings::GetString(Platform::Settings::DiscRoot);
    char root[PATH_MAX];
    OSReport("platform: the disc is the folder \"%s\"\n", ::realpath(rootSetting, root) ? root : rootSetting);
    gStopping = false;
    if (pthread_create(&gDrive, nullptr, DriveMain, nullptr) != 0) {
      gLock.unlock();
      OSPanic(__FILE__, __LINE__, "DVD: cannot start the drive thread");
    }
    gStarted = true;
    // A program that returns from main stops the thread before its exit
    // destroys the conditions the thread waits on (which would wait for it).
    static bool stopsAtExit = false;
    if (!stopsAtExit) stopsAtExit = std::atexit(StopDrive) == 0;
  }
  gLock.unlock();
}

s32 DVDConvertPathToEntrynum(const char* fileName) {
  if (!fileName) return -1;
  u32 length = 0;
  int fd = OpenUnderRoot(fileName, &length);
  if (fd < 0) return -1;
  ::close(fd);
  // The number is the name's FNV-1a hash kept non-negative: stable per name.
  u32 h = 2166136261u;
  for (const char* c = fileName; *c; ++c) h = (h ^ static_cast<u8>(*c)) * 16777619u;
  return static_cast<s32>(h & 0x7FFFFFFF);
}

BOOL DVDOpen(const char* fileName, DVDFileInfo* fileInfo) {
  if (!fileInfo) return FALSE;
  gLock.lock();
  bool started = CheckStarted("DVDOpen");
  gLock.unlock();
  if (!started) return FALSE;
  gLock.lock();
  bool reopened = SlotOf(fileInfo) != nullptr;
  gLock.unlock();
  if (reopened) DVDClose(fileInfo);  // opening an open record again
  u32 length = 0;
  char discName[sizeof FileSlot::discName];
  int fd = OpenUnderRoot(fileName, &length, discName, sizeof discName);
  if (fd < 0) return FALSE;
  gLock.lock();
  int slot = -1;
  for (int i = 0; i < kMaxFiles; ++i) {
    if (!gFiles[i].used) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    gLock.unlock();
    ::close(fd);
    OSReport("DVD: more than %d files open at once; \"%s\" refused\n", kMaxFiles, fileName);
    return FALSE;
  }
  FileSlot& s = gFiles[slot];
  s.used = true;
  s.owner = fileInfo;
  s.fd = fd;
  s.length = length;
  std::strncpy(s.name, fileName, sizeof s.name - 1);
  s.name[sizeof s.name - 1] = 0;
  std::memcpy(s.discName, discName, sizeof discName);
  s.check = kUnchecked;
  std::memset(static_cast<void*>(&fileInfo->cb), 0, sizeof fileInfo->cb);
  fileInfo->cb.state = DVD_STATE_END;
  fileInfo->startAddr = static_cast<u32>(slot + 1);
  fileInfo->length = length;
  fileInfo->callback = nullptr;
  gLock.unlock();
  return TRUE;
}

BOOL DVDClose(DVDFileInfo* fileInfo) {
  if (!fileInfo) return FALSE;
  DVDCancel(&fileInfo->cb);
  gLock.lock();
  FileSlot* s = SlotOf(fileInfo);
  if (s) {
    ::close(s->fd);
    s->used = false;
    fileInfo->startAddr = 0;
  }
  gLock.unlock();
  return TRUE;  // like the console's, a close always succeeds
}

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio) {
  if (!fileInfo) return FALSE;
  return Queue(fileInfo, DVD_COMMAND_READ, addr, length, offset, callback, prio, "DVDReadAsyncPrio");
}

BOOL DVDSeekAsyncPrio(DVDFileInfo* fileInfo, s32 offset, DVDCallback callback, s32 prio) {
  if (!fileInfo) return FALSE;
  return Queue(fileInfo, DVD_COMMAND_SEEK, nullptr, 0, offset, callback, prio, "DVDSeekAsyncPrio");
}

s32 DVDReadPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, s32 prio) {
  if (!DVDReadAsyncPrio(fileInfo, addr, length, offset, nullptr, prio)) return DVD_RESULT_FATAL_ERROR;
  return WaitFor(fileInfo);
}

s32 DVDSeekPrio(DVDFileInfo* fileInfo, s32 offset, s32 prio) {
  if (!DVDSeekAsyncPrio(fileInfo, offset, nullptr, prio)) return DVD_RESULT_FATAL_ERROR;
  return WaitFor(fileInfo);
}

s32 DVDCancel(DVDCommandBlock* block) {
  if (!block) return -1;
  gLock.lock();
  for (;;) {
    if (block->state == DVD_STATE_WAITING) {
      Unlink(block);
      block->state = DVD_STATE_CANCELED;
      block->transferredSize = 0;
      DVDCallback cb = FileOfBlock(block)->callback;
      gLock.unlock();
      if (cb) cb(DVD_RESULT_CANCELED, FileOfBlock(block));
      gLock.lock();
      gFinished.notify_all();
    } else if (gCurrent == block && !OnDriveThread()) {
      // Being served: its callback may still queue the block again, which
      // is then cancelled in turn.
      Platform::WaitHeld(gFinished, gLock);
    } else {
      break;
    }
  }
  gLock.unlock();
  return 0;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
  if (!block) return DVD_STATE_FATAL_ERROR;
  gLock.lock();
  s32 state = block->state;
  gLock.unlock();
  return state;
}

s32 DVDGetDriveStatus(void) {
  gLock.lock();
  ++gStatusQueries;
  s32 state;
  if (gErrorState != DVD_STATE_END) {
    state = gErrorState;
    if (gErrorQueries > 0 && --gErrorQueries == 0) {
      gErrorState = DVD_STATE_END;
      gErrorQueries = -1;
      gWork.notify_one();
    }
  } else {
    state = (gCurrent || (gQueued > 0 && !gHeld)) ? DVD_STATE_BUSY : DVD_STATE_END;
  }
  gLock.unlock();
  return state;
}

BOOL DVDIsDiskIdentified(void) {
  gLock.lock();
  BOOL identified = (gErrorState == DVD_STATE_NO_DISK || gErrorState == DVD_STATE_COVER_OPEN) ? FALSE : TRUE;
  gLock.unlock();
  return identified;
}

}  // extern "C"

namespace Platform::DVD {

void Reset() {
  StopDrive();

  gLock.lock();
  for (int p = 0; p < DVD_PRIO_LEVELS; ++p) {
    while (gHead[p]) {
      DVDCommandBlock* b = gHead[p];
      Unlink(b);
      b->state = DVD_STATE_CANCELED;
    }
  }
  gQueued = 0;
  gCurrent = nullptr;
  for (FileSlot& s : gFiles) {
    if (s.used) ::close(s.fd);
    s.used = false;
  }
  gErrorState = DVD_STATE_END;
  gErrorQueries = -1;
  gErrorArmed = false;
  gReadResultArmed = false;
  gHeld = false;
  gLogCount = 0;
  gStatusQueries = 0;
  ForgetHashList();
  gStarted = false;
  gStopping = false;
  gFinished.notify_all();
  gLock.unlock();
}

void SetDriveState(s32 state) {
  gLock.lock();
  gErrorState = state;
  gErrorQueries = -1;
  gWork.notify_all();
  gFinished.notify_all();
  gLock.unlock();
}

void InjectErrorOnNextRequest(s32 state, int driveStatusQueries) {
  gLock.lock();
  gErrorArmed = true;
  gArmedState = state;
  gArmedQueries = driveStatusQueries > 0 ? driveStatusQueries : 1;
  gLock.unlock();
}

void InjectReadResult(s32 result) {
  gLock.lock();
  gReadResultArmed = true;
  gArmedReadResult = result;
  gLock.unlock();
}

void HoldDrive(bool hold) {
  gLock.lock();
  gHeld = hold;
  gWork.notify_all();
  gFinished.notify_all();
  gLock.unlock();
}

void WaitUntilSettled() {
  gLock.lock();
  if (!OnDriveThread())
    while (!SettledLocked()) Platform::WaitHeld(gFinished, gLock);
  gLock.unlock();
}

int QueuedRequests() {
  gLock.lock();
  int n = gQueued;
  gLock.unlock();
  return n;
}

int DriveStatusQueries() {
  gLock.lock();
  int n = gStatusQueries;
  gLock.unlock();
  return n;
}

int ServedCount() {
  gLock.lock();
  int n = gLogCount;
  gLock.unlock();
  return n;
}

bool GetServed(int index, ServedRequest* out) {
  gLock.lock();
  bool ok = index >= 0 && index < gLogCount && index >= gLogCount - kLogKept;
  if (ok) *out = gLog[index % kLogKept];
  gLock.unlock();
  return ok;
}

}  // namespace Platform::DVD
