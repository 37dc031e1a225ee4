// Messaging stand-in: the friend roster, read from the roster file at each open.
#include "Platform/NWC24/NWC24Internal.h"
#include "Platform/OS/OS.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform::NWC24 {
namespace {

// One UTF-8 sequence at p (n bytes left) → code point and its length; false
// for a malformed sequence.
bool DecodeUtf8(const unsigned char* p, size_t n, u32* cp, size_t* len) {
  u32 c = p[0];
  size_t k;
  u32 min;
  if (c < 0x80) {
    *cp = c;
    *len = 1;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    k = 2, c &= 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    k = 3, c &= 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    k = 4, c &= 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (n < k) return false;
  for (size_t i = 1; i < k; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *cp = c;
  *len = k;
  return true;
}

// The name field of a roster line: UTF-8 with "\uXXXX" and "\\" escapes,
// into at most NWC24_FRIEND_NAME_LENGTH UTF-16 units.
bool ParseName(const char* text, u16* name, const char** why) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t left = std::strlen(text);
  int units = 0;
  auto put = [&](u32 unit) {
    if (units >= NWC24_FRIEND_NAME_LENGTH) return false;
    name[units++] = static_cast<u16>(unit);
    return true;
  };
  while (left > 0) {
    if (p[0] == '\\') {
      if (left >= 2 && p[1] == '\\') {
        if (!put('\\')) return *why = "name longer than 12 UTF-16 units", false;
        p += 2, left -= 2;
        continue;
      }
      if (left >= 6 && p[1] == 'u') {
        char hex[5] = {static_cast<char>(p[2]), static_cast<char>(p[3]), static_cast<char>(p[4]),
                       static_cast<char>(p[5]), 0};
        char* end = nullptr;
        unsigned long v = std::strtoul(hex, &end, 16);
        if (end != hex + 4) return *why = "bad \\u escape in the name", false;
        if (!put(static_cast<u32>(v))) return *why = "name longer than 12 UTF-16 units", false;
        p += 6, left -= 6;
        continue;
      }
      return *why = "bad escape in the name", false;
    }
    u32 cp;
    size_t len;
    if (!DecodeUtf8(p, left, &cp, &len)) return *why = "the name is not UTF-8", false;
    bool ok = cp < 0x10000 ? put(cp) : (put(0xD800 + ((cp - 0x10000) >> 10)) && put(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    if (!ok) return *why = "name longer than 12 UTF-16 units", false;
    p += len, left -= len;
  }
  if (units == 0) return *why = "no name", false;
  return true;
}

bool ParseUnsigned(const char*& p, unsigned long long* out) {
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return false;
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
  if (!ParseName(p, info->name, why)) return false;
  *slot = static_cast<u32>(s);
  info->type = static_cast<u32>(type);
  info->status = static_cast<u32>(status);
  info->userId = id;
  return true;
}

}  // namespace

void LoadRoster(Console& c) {
  for (FriendSlot& s : c.slots) s.present = false;
  if (c.roster.empty()) return;
  std::FILE* f = std::fopen(c.roster.c_str(), "r");
  if (!f) {
    OSReport("NWC24: the roster file \"%s\" cannot be read (%s); no friends\n", c.roster.c_str(), std::strerror(errno));
    return;
  }
  char line[512];
  int number = 0;
  while (std::fgets(line, sizeof line, f)) {
    ++number;
    size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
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
  Finish(c, NWC24_OK);
  return c.slots[index].present ? 1 : 0;
}

NWC24Err NWC24ReadFriendInfo(NWC24FriendInfo* info, u32 index) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::ReadFriendInfo)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  if (!info || (reinterpret_cast<uintptr_t>(info) % 32) != 0 || index >= NWC24_FRIEND_SLOTS)
    return Finish(c, NWC24_ERR_INVALID_VALUE);
  if (!c.slots[index].present) return Finish(c, NWC24_ERR_NOT_FOUND);
  *info = c.slots[index].info;
  return Finish(c, NWC24_OK);
}

}  // extern "C"
