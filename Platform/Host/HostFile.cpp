/*
 * Replaces files in one step, creates chains of folders, tests that a folder takes new files, and
 * locks folders. Failures come back as false with the reason in errno, which is why errno is saved
 * around clean-up calls that could overwrite it.
 */
#include "Platform/Host/HostFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
// Together with the process id, this gives concurrent writers in one process different temporary
// names.
std::atomic<unsigned> gTempCounter{0};
}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  return WriteFileAtomically(path.c_str(), data, size);
}

bool WriteFileAtomically(const char* path, const void* data, size_t size, bool durable) {
  char tmp[PATH_MAX];
  // The temporary file goes beside the target because rename cannot cross file systems: for
  // "out/a.png", `folder` is 4 and the name starts with "out/.tmp-".
  const char* slash = std::strrchr(path, '/');
  const int folder = slash ? static_cast<int>(slash - path + 1) : 0;
  const int n = std::snprintf(tmp, sizeof tmp, "%.*s.tmp-%d-%u", folder, path, static_cast<int>(::getpid()),
                              gTempCounter.fetch_add(1));
  if (n < 0 || n >= static_cast<int>(sizeof tmp)) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked, so the loop resumes after those done; an
    // interrupted call is simply retried.
    ssize_t w = ::write(fd, bytes + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      ::unlink(tmp);
      errno = saved;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  // Renaming comes last and only if the steps before it succeed, so `path` never names a
  // half-written file.
  if ((durable && ::fsync(fd) != 0) || ::close(fd) != 0 || ::rename(tmp, path) != 0) {
    int saved = errno;
    ::unlink(tmp);
    errno = saved;
    return false;
  }
  return true;
}

namespace {
void Name(char* out, size_t size, const char* path) {
  if (out && size) std::snprintf(out, size, "%s", path);
}

// One folder: made, or already there as a folder.
bool MakeOne(const char* path) {
  if (::mkdir(path, 0777) == 0) return true;
  // EEXIST is also given for a plain file, so stat decides; it follows links, and a link to a
  // folder is accepted.
  if (errno != EEXIST) return false;
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}
}  // namespace

bool MakeFolders(const char* path, char* failed, size_t size) {
  char buf[PATH_MAX];
  if (!path || !*path || std::snprintf(buf, sizeof buf, "%s", path) >= static_cast<int>(sizeof buf)) {
    errno = path && *path ? ENAMETOOLONG : ENOENT;
    Name(failed, size, path ? path : "");
    return false;
  }
  // A folder already there (the usual case: every start asks again for the
  // folders an earlier start made) is one look, not two calls a level.
  struct stat st;
  if (::stat(buf, &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // Starting at the second character keeps a leading slash from yielding an empty name, and
  // doubled slashes are skipped: "/a//b/c" makes "/a" and "/a//b" here, and the whole path after
  // the loop.
  for (char* p = buf + 1; *p; ++p) {
    if (*p != '/' || p[-1] == '/') continue;
    *p = 0;
    bool made = MakeOne(buf);
    if (!made) Name(failed, size, buf);
    *p = '/';
    if (!made) return false;
  }
  if (MakeOne(buf)) return true;
  Name(failed, size, buf);
  return false;
}

bool MakeWritableFolder(const char* path, char* failed, size_t size) {
  if (!MakeFolders(path, failed, size)) return false;
  char probe[PATH_MAX];
  if (std::snprintf(probe, sizeof probe, "%s/.write-check-XXXXXX", path) >= static_cast<int>(sizeof probe)) {
    errno = ENAMETOOLONG;
    Name(failed, size, path);
    return false;
  }
  // Creating a file and writing one byte also catches a read-only or full disk; mkstemp picks an
  // unused name, so no existing file is touched.
  int fd = ::mkstemp(probe);
  if (fd < 0 || ::write(fd, "", 1) != 1) {
    int saved = errno;
    if (fd >= 0) ::close(fd), ::unlink(probe);
    errno = saved;
    Name(failed, size, path);
    return false;
  }
  ::close(fd);
  ::unlink(probe);
  return true;
}

// Does not wait: if another holder has the lock, it fails at once. On success the descriptor is
// not handed back, so callers cannot release the lock early.
bool LockFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // the descriptor stays open: the lock lives with it
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return false;
}

}  // namespace Platform
