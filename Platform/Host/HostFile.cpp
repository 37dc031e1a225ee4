#include "Platform/Host/HostFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
std::atomic<unsigned> gTempCounter{0};
}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  return WriteFileAtomically(path.c_str(), data, size);
}

bool WriteFileAtomically(const char* path, const void* data, size_t size) {
  char tmp[PATH_MAX];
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
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp, path) != 0) {
    int saved = errno;
    ::unlink(tmp);
    errno = saved;
    return false;
  }
  return true;
}

bool MakeFolders(const char* path) {
  char buf[PATH_MAX];
  const int n = std::snprintf(buf, sizeof buf, "%s", path);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) {
    errno = n <= 0 ? ENOENT : ENAMETOOLONG;
    return false;
  }
  for (char* p = buf + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    if (::mkdir(buf, 0777) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  if (::mkdir(buf, 0777) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::stat(buf, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace Platform
