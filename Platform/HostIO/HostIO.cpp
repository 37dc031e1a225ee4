/*
 * Checks a report's name, joins it to the diagnostics folder in a stack buffer and passes the
 * caller's bytes to the atomic file writer.
 */
#include "Platform/HostIO/HostIO.h"

#include "Platform/Host/HostFile.h"
#include "Platform/Host/Settings.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Allocates nothing: reports are written when the heaps are full.
bool HostIOWriteFile(const char* name, const void* data, u32 size) {
  if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0)
    return false;
  const char* folder = Platform::Settings::GetString(Platform::Settings::DiagDir);
  char path[PATH_MAX];
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder && *folder ? folder : ".", name);
  // snprintf returns the length the whole path needs, so a result of PATH_MAX or more means a
  // cut-off path that would name a different file.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
  return Platform::WriteFileAtomically(static_cast<const char*>(path), data, size);
}
