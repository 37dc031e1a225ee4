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

}  // namespace Platform
