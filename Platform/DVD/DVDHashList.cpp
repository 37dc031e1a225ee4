/*
 * Hashes bytes and writes and reads the text lines that hold those hashes. The list text is built
 * from entry lines, and the check line is made last from the finished text, because it hashes all
 * that stands before it. A reader passes the whole text to the check first, then each line to the
 * parser. Both directions share the check prefix and the 16-digit hash form, so a change to either
 * must be made on both sides.
 */
#include "Platform/DVD/DVDHashList.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Platform::DVD {

namespace {

constexpr u64 kPrime1 = 0x9E3779B185EBCA87ull;
constexpr u64 kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr u64 kPrime3 = 0x165667B19E3779F9ull;
constexpr u64 kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr u64 kPrime5 = 0x27D4EB2F165667C5ull;

inline u64 Rotl(u64 x, int r) { return (x << r) | (x >> (64 - r)); }

// The hash reads its input as little-endian words, whatever the host.
inline u64 Read64(const u8* p) {
  u64 v = 0;
  // Starts at the highest byte, so p[0] ends up lowest: bytes 01 02 and six zeros give 0x0201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline u32 Read32(const u8* p) { return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24; }

inline u64 Round(u64 acc, u64 input) {
  acc += input * kPrime2;
  acc = Rotl(acc, 31);
  return acc * kPrime1;
}

inline u64 Merge(u64 acc, u64 lane) {
  acc ^= Round(0, lane);
  return acc * kPrime1 + kPrime4;
}

}  // namespace

u64 HashBytes(const void* data, size_t size) {
  const u8* p = static_cast<const u8*>(data);
  const u8* const end = p + size;
  u64 h;
  if (size >= 32) {
    // The start values for seed 0; the unsigned sums and the negation wrap on purpose.
    u64 v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
    // Takes whole 32-byte blocks and leaves at most 31 bytes. With 70 bytes, two blocks go here,
    // the other 6 as one 4-byte word and two single bytes.
    for (const u8* limit = end - 32; p <= limit; p += 32) {
      v1 = Round(v1, Read64(p));
      v2 = Round(v2, Read64(p + 8));
      v3 = Round(v3, Read64(p + 16));
      v4 = Round(v4, Read64(p + 24));
    }
    h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
    h = Merge(h, v1);
    h = Merge(h, v2);
    h = Merge(h, v3);
    h = Merge(h, v4);
  } else {
    h = kPrime5;
  }
  // The full length goes in, not just the length of the tail.
  h += static_cast<u64>(size);
  for (; end - p >= 8; p += 8) {
    h ^= Round(0, Read64(p));
    h = Rotl(h, 27) * kPrime1 + kPrime4;
  }
  if (end - p >= 4) {
    h ^= static_cast<u64>(Read32(p)) * kPrime1;
    h = Rotl(h, 23) * kPrime2 + kPrime3;
    p += 4;
  }
  for (; p < end; ++p) {
    h ^= *p * kPrime5;
    h = Rotl(h, 11) * kPrime1;
  }
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

std::string HashListLine(const std::string& name, u64 size, u64 hash) {
  char head[64];
  // Zero padding keeps the hash at the 16 digits ReadHash demands. The head needs at most 39 bytes
  // with its terminator; the name is joined outside the buffer, so its length is not limited.
  std::snprintf(head, sizeof head, "%016" PRIx64 " %" PRIu64 " ", hash, size);
  return head + name + "\n";
}

namespace {
constexpr char kCheckPrefix[] = "# list check: ";
constexpr size_t kCheckPrefixLength = sizeof kCheckPrefix - 1;
constexpr size_t kHashDigits = 16;

// The 16 lower-case hex digits a hash is written as, at the text's start.
bool ReadHash(const char* text, size_t length, u64* out) {
  if (length < kHashDigits) return false;
  u64 hash = 0;
  for (size_t i = 0; i < kHashDigits; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    hash = hash << 4 | static_cast<u64>(digit);
  }
  *out = hash;
  return true;
}
}  // namespace

std::string HashListCheckLine(const std::string& listBefore) {
  char line[48];
  std::snprintf(line, sizeof line, "%s%016" PRIx64 "\n", kCheckPrefix, HashBytes(listBefore.data(), listBefore.size()));
  return line;
}

ListCheck CheckHashList(const char* text, size_t size) {
  // The last line (a line end after it is allowed).
  size_t end = size;
  // Only one '\n' is dropped, so a second one makes the last line empty and the answer kNone.
  if (end > 0 && text[end - 1] == '\n') --end;
  size_t start = end;
  while (start > 0 && text[start - 1] != '\n') --start;
  if (end - start < kCheckPrefixLength || std::memcmp(text + start, kCheckPrefix, kCheckPrefixLength) != 0)
    return ListCheck::kNone;
  u64 check = 0;
  const size_t digits = end - start - kCheckPrefixLength;
  if (digits != kHashDigits || !ReadHash(text + start + kCheckPrefixLength, digits, &check)) return ListCheck::kFails;
  // Hashes up to the start of the check line, including the line end before it, which are the
  // bytes HashListCheckLine was given.
  return check == HashBytes(text, start) ? ListCheck::kHolds : ListCheck::kFails;
}

HashLine ParseHashListLine(const char* line, size_t length, HashListEntry* out) {
  if (length > 0 && line[length - 1] == '\r') --length;
  if (length == 0 || line[0] == '#') return HashLine::kSkipped;
  u64 hash = 0;
  if (!ReadHash(line, length, &hash)) return HashLine::kDamaged;
  size_t i = kHashDigits;
  if (i >= length || line[i] != ' ') return HashLine::kDamaged;
  ++i;
  u64 size = 0;
  const size_t digitsAt = i;
  for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i) {
    // Nineteen digits stay below 2^64, so the sum cannot wrap.
    if (i - digitsAt >= 19) return HashLine::kDamaged;  // more than any file holds
    size = size * 10 + static_cast<u64>(line[i] - '0');
  }
  // Needs at least one digit, one space and a name of at least one byte. The name runs to the
  // line's end, so it may hold spaces itself.
  if (i == digitsAt || i >= length || line[i] != ' ' || i + 1 >= length) return HashLine::kDamaged;
  ++i;
  if (std::memchr(line + i, 0, length - i)) return HashLine::kDamaged;
  // Filled in only for a whole entry; the name points into the caller's line and lasts as long as
  // that buffer.
  out->hash = hash;
  out->size = size;
  out->name = line + i;
  out->nameLength = length - i;
  return HashLine::kEntry;
}

}  // namespace Platform::DVD
