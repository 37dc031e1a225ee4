// Messaging stand-in: the friend roster, read from the roster file at each open.
#include "Platform/ENC/ENC.h"
#include "Platform/NWC24/NWC24Internal.h"
#include "Platform/OS/OS.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform::NWC24 {
namespace {

// The name field of a roster line: UTF-8 with "\uXXXX" and "\\" escapes,
// into at most NWC24_FRIEND_NAME_LENGTH UTF-16 units.
bool ParseName(const char* text, u16* name, const char** why) {
  // Alternates between escapes, decoded here one unit at a time, and plain runs handed to the
  // converter; `units` is the write position both share. No terminator is written: a shorter name
  // ends in the zeros ParseLine put there beforehand.
  s32 units = 0;
  const char* p = text;
  while (*p) {
    if (*p == '\\') {
      u32 unit;
      if (p[1] == '\\') {
        unit = '\\';
        p += 2;
      } else if (p[1] == 'u') {
        unit = 0;
        for (int i = 2; i < 6; ++i) {
          // A terminator is not a hex digit, so a cut-off escape stops here before anything past
          // the end of the line is read.
          if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return *why = "bad \\u escape in the name", false;
          // `| 0x20` folds the letter to lower case: 'C' becomes 'c', and 'c' - 'a' + 10 is 12.
          unit = unit * 16 + static_cast<u32>(std::isdigit(static_cast<unsigned char>(p[i])) ? p[i] - '0'
                                                                                            : (p[i] | 0x20) - 'a' + 10);
        }
        p += 6;
      } else {
        return *why = "bad escape in the name", false;
      }
      // A character outside the 16-bit range takes two escapes, one per surrogate, and counts as
      // two units here.
      if (units >= NWC24_FRIEND_NAME_LENGTH) return *why = "name longer than 12 UTF-16 units", false;
      name[units++] = static_cast<u16>(unit);
      continue;
    }
    // The plain text up to the next escape.
    s32 srclen = 0;
    while (p[srclen] && p[srclen] != '\\') ++srclen;
    // Goes in as the room left and is used afterwards as the number of units written: after 5
    // units, 7 remain.
    s32 dstlen = NWC24_FRIEND_NAME_LENGTH - units;
    ENCResult r = ENCConvertStringUtf8ToUtf16(name + units, &dstlen, reinterpret_cast<const u8*>(p), &srclen);
    if (r == ENC_ERR_NO_BUF_LEFT) return *why = "name longer than 12 UTF-16 units", false;
    if (r != ENC_OK) return *why = "the name is not UTF-8", false;
    units += dstlen;
    p += srclen;
  }
  if (units == 0) return *why = "no name", false;
  return true;
}

// Moves `p` past the number only on success. The number must end at a blank or the end of the
// line, so "12x" fails.
bool ParseUnsigned(const char*& p, unsigned long long* out) {
  while (*p == ' ' || *p == '\t') ++p;
  // strtoull would also accept a sign and turn "-1" into a huge value, so the first character must
  // be a digit.
  if (*p < '0' || *p > '9') return false;
  // strtoull sets errno on overflow but does not clear it, so an older error would look like one.
  errno = 0;
  char* end = nullptr;
  *out = std::strtoull(p, &end, 10);
  if (errno != 0 || (*end != ' ' && *end != '\t' && *end != 0)) return false;
  p = end;
  return true;
}

// "<slot> <friend id> <type> <status> <name>"
bool ParseLine(const char* line, u32* slot, NWC24FriendInfo* info, const char** why) {
  const char* p = line;
  unsigned long long s, id, type, status;
  if (!ParseUnsigned(p, &s) || !ParseUnsigned(p, &id) || !ParseUnsigned(p, &type) || !ParseUnsigned(p, &status))
    return *why = "expected <slot> <friend id> <type> <status> <name>", false;
  if (s >= NWC24_FRIEND_SLOTS) return *why = "slot outside 0..99", false;
  if (type > 0xFFFFFFFFull || status > 0xFFFFFFFFull) return *why = "type or status too large", false;
  while (*p == ' ' || *p == '\t') ++p;
  std::memset(info, 0, sizeof *info);
  // The name is the whole rest of the line, so inner and trailing spaces belong to it.
  if (!ParseName(p, info->name, why)) return false;
  *slot = static_cast<u32>(s);
  info->type = static_cast<u32>(type);
  info->status = static_cast<u32>(status);
  info->userId = id;
  return true;
}

}  // namespace

void LoadRoster(Console& c) {
  // Only the flag is cleared; old `info` contents stay behind, so readers must test `present`
  // first.
  for (FriendSlot& s : c.slots) s.present = false;
  if (c.roster.empty()) return;
  std::FILE* f = std::fopen(c.roster.c_str(), "r");
  if (!f) {
    OSReport("NWC24: the roster file \"%s\" cannot be read (%s); no friends\n", c.roster.c_str(), std::strerror(errno));
    return;
  }
  // Room for 510 characters, the newline and the terminator.
  char line[512];
  int number = 0;
  while (std::fgets(line, sizeof line, f)) {
    ++number;
    size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
    // A missing newline is fine on the last line of the file. Elsewhere the line did not fit, and
    // its rest is drained so that it is not parsed as a line of its own and `number` stays right.
    if (!whole && !std::feof(f)) {
      OSReport("NWC24: %s:%d: line too long; skipped\n", c.roster.c_str(), number);
      int ch;
      while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      }
      continue;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0 || *p == '#') continue;
    u32 slot;
    NWC24FriendInfo info;
    const char* why = "";
    if (!ParseLine(p, &slot, &info, &why)) {
      OSReport("NWC24: %s:%d: %s; skipped\n", c.roster.c_str(), number, why);
      continue;
    }
    if (c.slots[slot].present) OSReport("NWC24: %s:%d: slot %u given again; the later line holds\n", c.roster.c_str(), number, slot);
    c.slots[slot].present = true;
    c.slots[slot].info = info;
  }
  std::fclose(f);
}

}  // namespace Platform::NWC24

using namespace Platform::NWC24;

extern "C" {

NWC24Err NWC24GetNumFriendInfos(u32* count) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::GetNumFriendInfos)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (!count) return Finish(c, NWC24_ERR_INVALID_VALUE);
  *count = NWC24_FRIEND_SLOTS;
  return Finish(c, NWC24_OK);
}

s32 NWC24IsFriendInfoThere(u32 index) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::IsFriendInfoThere)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (index >= NWC24_FRIEND_SLOTS) return Finish(c, NWC24_ERR_INVALID_VALUE);
  // The answer is 1 or 0 rather than an error code, so success is recorded separately before
  // returning.
  Finish(c, NWC24_OK);
  return c.slots[index].present ? 1 : 0;
}

NWC24Err NWC24ReadFriendInfo(NWC24FriendInfo* info, u32 index) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::ReadFriendInfo)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  // A bad index is an invalid value; a valid index with no friend is reported as not found below.
  if (!info || (reinterpret_cast<uintptr_t>(info) % 32) != 0 || index >= NWC24_FRIEND_SLOTS)
    return Finish(c, NWC24_ERR_INVALID_VALUE);
  if (!c.slots[index].present) return Finish(c, NWC24_ERR_NOT_FOUND);
  *info = c.slots[index].info;
  return Finish(c, NWC24_OK);
}

}  // extern "C"
