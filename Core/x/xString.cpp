#include "Core/x/xString.h"

namespace {
inline u32 HashStep(u32 h, char c) {
  u8 b = static_cast<u8>(c);
  if ((b & 0x60) == 0x60) b = static_cast<u8>(b - 0x20);
  return h * 131u + static_cast<u32>(static_cast<s32>(static_cast<s8>(b)));
}
}  // namespace

u32 xStrHash(const char* text) {
  u32 h = 0;
  if (!text) return h;
  for (; *text; ++text) h = HashStep(h, *text);
  return h;
}

u32 xStrHash(const char* text, u32 count) {
  u32 h = 0;
  if (!text) return h;
  for (u32 i = 0; i < count && text[i]; ++i) h = HashStep(h, text[i]);
  return h;
}
