// Small utilities of the game core: the start-up count and text for
// four-character tags.
//
//   OSReport("scene %s\n", xUtil_idtag2string(sceneId, 0));   // "HB01"
#pragma once

#include "Platform/Types.h"

// A four-character tag: the first character in the most significant byte.
constexpr u32 xUtil_MakeTag(char a, char b, char c, char d) {
  return (static_cast<u32>(static_cast<u8>(a)) << 24) | (static_cast<u32>(static_cast<u8>(b)) << 16) |
         (static_cast<u32>(static_cast<u8>(c)) << 8) | static_cast<u32>(static_cast<u8>(d));
}

// The start-up count after incrementing or decrementing it.
int xUtilStartup();
int xUtilShutdown();

// The tag as text, most significant byte first (slots 4 and 5: least
// significant first), each unprintable byte as '?'. The text lives in the
// slot's buffer (slots 0 to 5) until the next call with the same slot.
const char* xUtil_idtag2string(u32 tag, int slot);

// A table of the ids seen so far, filled from the front (0: a free entry):
// true when id is in it already; otherwise it takes the first free entry
// (none left: it is not kept) and the answer is false.
template <int N>
bool xUtil_MarkSeen(u64 (&table)[N], u64 id) {
  for (u64& entry : table) {
    if (entry == id) return true;
    if (entry == 0) {
      entry = id;
      return false;
    }
  }
  return false;
}
