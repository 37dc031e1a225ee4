#include "Platform/OS/OSCrc.h"

#include <cstring>

namespace {
// Slicing by eight: v[0] is the byte table; v[k][b] is byte b's CRC with
// k zero bytes after it, so that eight bytes take eight look-ups at once.
struct Tables {
  u32 v[8][256];
  constexpr Tables() : v{} {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) v[k][i] = v[0][v[k - 1][i] & 0xFF] ^ (v[k - 1][i] >> 8);
  }
};
constexpr Tables kTables;
}  // namespace

extern "C" u32 OSCalcCRC32(const void* data, u32 length) {
  const u8* p = static_cast<const u8*>(data);
  u32 crc = 0xFFFFFFFFu;
  const auto& t = kTables.v;
  // (The host is little-endian: the first byte is the word's low one.)
  for (; length >= 8; p += 8, length -= 8) {
    u32 lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; length; ++p, --length) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
