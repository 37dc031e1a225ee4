// What the whole disc holds, for host checks: the bytes of every file under
// the disc folder searched for given byte strings.
#include "Platform/DVD/DVDHost.h"

#include "Platform/Host/HostMemory.h"
#include "Platform/Host/Settings.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace Platform::DVD {

namespace {

// The file's bytes; false when it cannot be read whole.
bool ReadWhole(const std::filesystem::path& file, std::uintmax_t size, HostVector<char>* bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bytes->resize(size);
  std::uintmax_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes->data() + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::uintmax_t>(n);
  }
  ::close(fd);
  bytes->resize(got);
  return got == size;
}

}  // namespace

bool FindOnDisc(const std::vector<std::string>& needles, std::vector<bool>* held) {
  namespace fs = std::filesystem;
  held->assign(needles.size(), false);
  std::error_code error;
  const fs::path root = fs::canonical(Settings::GetString(Settings::DiscRoot), error);
  if (error || !fs::is_directory(root, error)) return false;
  size_t left = needles.size();
  HostVector<char> bytes;
  // Links are not followed: a file the disc reaches through one is not the
  // disc's (the drive refuses names that leave the folder).
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  for (; !error && it != end && left > 0; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error || !fs::is_regular_file(status)) continue;
    const std::uintmax_t size = it->file_size(error);
    if (error || !ReadWhole(it->path(), size, &bytes)) return false;
    const std::string_view text(bytes.data(), bytes.size());
    for (size_t i = 0; i < needles.size(); ++i) {
      if ((*held)[i] || text.find(needles[i]) == std::string_view::npos) continue;
      (*held)[i] = true;
      --left;
    }
  }
  return !error;
}

}  // namespace Platform::DVD
