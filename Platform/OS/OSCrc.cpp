#include "Platform/OS/OSCrc.h"

namespace {
struct Table {
  u32 v[256];
  constexpr Table() : v{} {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[i] = c;
    }
  }
};
constexpr Table kTable;
}  // namespace

extern "C" u32 OSCalcCRC32(const void* data, u32 length) {
  const u8* p = static_cast<const u8*>(data);
  u32 crc = 0xFFFFFFFFu;
  for (u32 i = 0; i < length; ++i) crc = kTable.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
