/*
 * Fills and copies memory in 4-byte steps, using library copies so that the pointers need no
 * alignment.
 */
#include "Core/x/xMemory.h"

#include <cstring>

void xMemorySetV32A32(void* dst, u32 value, u32 bytes) {
  u8* p = static_cast<u8*>(dst);
  for (u32 i = 0; i < bytes / 4; ++i) std::memcpy(p + 4 * i, &value, 4);
}

void xMemoryCopyUpA32(void* dst, const void* src, u32 bytes) {
  u8* d = static_cast<u8*>(dst);
  const u8* s = static_cast<const u8*>(src);
  // Ascending order keeps an overlapping copy correct when dst lies below src.
  for (u32 i = 0; i < bytes / 4; ++i) std::memmove(d + 4 * i, s + 4 * i, 4);
}
