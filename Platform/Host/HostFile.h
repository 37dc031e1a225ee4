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
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
// The same without allocating (for threads that must not touch the system's
// heaps); it also fails when the path is longer than PATH_MAX. Without
// `durable` the bytes are not flushed to the disk before the rename:
// readers still see the old file or the whole new one, but a power cut may
// lose both (for files a run can make again, such as frame images).
bool WriteFileAtomically(const char* path, const void* data, size_t size, bool durable = true);

// Makes a folder and its missing parents. On failure errno tells why and
// failed (when given) receives the folder that could not be made.
bool MakeFolders(const char* path, char* failed = nullptr, size_t size = 0);

// Makes a folder when it is missing and checks that a file can be written in
// it (one is made and removed). On failure errno tells why and failed
// receives the folder or file that failed.
bool MakeWritableFolder(const char* path, char* failed, size_t size);

// Takes an exclusive lock on a folder, held until the process ends; false
// when another process holds it (errno EWOULDBLOCK) or the folder cannot be
// opened (errno tells why).
bool LockFolder(const char* path);

}  // namespace Platform
