// The disc's hash list: the console's drive checks what it reads, and the
// disc here is a host folder, so the disc writer lists every file of the
// disc with its length and a 64-bit hash of its bytes, and the drive checks
// each file against the list before it serves the file's first read. A file
// whose bytes do not match (or that the list does not hold) is a disc read
// error, never wrong data. A disc without the list plays unchecked.
//
// The list is a text file at the disc's root, one file a line:
//
//   # disc hash list: <hash, 16 hex digits> <bytes> <name under the disc>
//   5f2c09a4d1e8b7c3 1284 boot.ini
//   0d41e7a99c3b52f0 183552 packs/studio.pak
//
//   # list check: 3b9d0c41a7e2f865
//
// Lines starting with '#' and empty lines are skipped; names are the files'
// paths under the disc folder with '/' between folders, as the game opens
// them. The hash is XXH64 with seed 0. The writer ends the list with its
// own check: the hash of every byte before that line, so a byte changed in
// the list itself is told as the list's damage, not as the damage of the
// file whose line it changed. A list without that line (put together by
// hand) is read unchecked.
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <string>

namespace Platform::DVD {

// The list's name at the disc's root.
inline constexpr const char kHashListName[] = "disc.hashes";
// The line the writer puts first.
inline constexpr const char kHashListHeader[] = "# disc hash list: <hash, 16 hex digits> <bytes> <name under the disc>";

// The hash of bytes that the list holds (XXH64, seed 0).
u64 HashBytes(const void* data, size_t size);

// One line of the list (with its line end).
std::string HashListLine(const std::string& name, u64 size, u64 hash);
// The list's last line, its check of the list's bytes before it (with its
// line end).
std::string HashListCheckLine(const std::string& listBefore);
// Whether the list's text ends with its check line, and whether the check
// holds.
enum class ListCheck { kNone, kHolds, kFails };
ListCheck CheckHashList(const char* text, size_t size);

// What one line of the list holds.
struct HashListEntry {
  u64 hash;
  u64 size;
  const char* name;  // inside the line, not terminated
  size_t nameLength;
};
enum class HashLine { kEntry, kSkipped, kDamaged };
// Reads one line (without its line end; a '\r' before it is ignored): an
// entry, a line to skip (comment or empty), or a line that is neither.
HashLine ParseHashListLine(const char* line, size_t length, HashListEntry* out);

}  // namespace Platform::DVD
