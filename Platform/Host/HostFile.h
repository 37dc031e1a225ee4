// Host file helpers shared by the stand-ins and tools.
#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// Writes the bytes to a temporary file beside path (named uniquely per
// process and call, so programs sharing a folder never collide), flushes it
// to the disk and renames it into place: readers see the old file or the
// whole new one, never a part. On failure the temporary file is removed, the
// old file is untouched and errno tells why.
// The same without allocating (for threads that must not touch the
// system's heaps); false also when the path is longer than PATH_MAX.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
bool WriteFileAtomically(const char* path, const void* data, size_t size);

// Makes a folder and the folders above it that are missing; true when the
// path is then a folder. Allocates nothing.
bool MakeFolders(const char* path);

}  // namespace Platform
