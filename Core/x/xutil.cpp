/*
 * Counts start-ups without a lower bound and formats tags into static buffers, one per slot.
 */
#include "Core/x/xutil.h"

#include "Platform/OS/OS.h"

#include <cctype>

namespace {
int gUtilStartupCount = 0;

constexpr int kTagSlots = 6;
char gTagText[kTagSlots][10];
}  // namespace

int xUtilStartup() { return ++gUtilStartupCount; }
int xUtilShutdown() { return --gUtilStartupCount; }

const char* xUtil_idtag2string(u32 tag, int slot) {
  if (slot < 0 || slot >= kTagSlots) {
    OSReport("xUtil_idtag2string: slot %d is outside 0 to %d; slot 0 is used\n", slot, kTagSlots - 1);
    slot = 0;
  }
  char* text = gTagText[slot];
  const bool reversed = slot >= 4;
  for (int i = 0; i < 4; ++i) {
    // For 0x48423031 slots 0 to 3 shift by 24, 16, 8, 0 and give "HB01"; slots 4 and 5 shift by 0,
    // 8, 16, 24 and give "10BH".
    const int shift = reversed ? 8 * i : 24 - 8 * i;
    const unsigned char c = static_cast<unsigned char>(tag >> shift);
    text[i] = std::isprint(c) ? static_cast<char>(c) : '?';
  }
  text[4] = '\0';
  return text;
}
