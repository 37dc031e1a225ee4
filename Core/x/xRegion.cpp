/*
 * Keeps a small fixed table of the language codes registered for the disc, in order of
 * registration and without duplicates. Codes that do not fit are reported and dropped.
 */
#include "Core/x/xRegion.h"

#include "Platform/OS/OS.h"

#include <cstring>

namespace {

// Holds at most 7 characters and the terminator.
constexpr int kCodeSize = 8;  // two letters, '_', two letters, room to spare
char sDiscLanguages[kMaxDiscLanguages][kCodeSize] = {};
int sDiscLanguageCount = 0;

}  // namespace

void xRegionSetDiscLanguage(const char* code) {
  if (!code || !code[0] || xRegionIsDiscLanguage(code)) return;
  if (std::strlen(code) >= kCodeSize) {
    OSReport("xRegion: \"%s\" is too long for a language code; not registered\n", code);
    return;
  }
  if (sDiscLanguageCount >= kMaxDiscLanguages) {
    OSReport("xRegion: more than %d disc languages; \"%s\" not registered\n", kMaxDiscLanguages, code);
    return;
  }
  // The length check above guarantees that the terminator fits too.
  std::strcpy(sDiscLanguages[sDiscLanguageCount++], code);
}

int xRegionDiscLanguageCount() { return sDiscLanguageCount; }

// The pointer leads into the table itself, so a reset empties the string it refers to.
const char* xRegionGetDiscLanguage(int i) {
  return i >= 0 && i < sDiscLanguageCount ? sDiscLanguages[i] : nullptr;
}

// The match is exact, including case.
bool xRegionIsDiscLanguage(const char* code) {
  if (!code) return false;
  for (int i = 0; i < sDiscLanguageCount; ++i)
    if (std::strcmp(sDiscLanguages[i], code) == 0) return true;
  return false;
}

void xRegionReset() {
  std::memset(sDiscLanguages, 0, sizeof sDiscLanguages);
  sDiscLanguageCount = 0;
}
