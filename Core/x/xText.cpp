/*
 * Keeps the depot's strings packed without gaps in one buffer, with a pointer per slot, and
 * forwards text lookups to the strings service. SetString may move any stored text, so a pointer
 * from GetString holds only until the next SetString.
 */
#include "Core/x/xText.h"

#include "Engine/IO/LocalizedText.h"
#include "Platform/OS/OS.h"

#include <cstring>

xTextDepot gTextDepot;

const char* xTextFindString(u32 id, u32* length) { return IO::FindLocalizedString(id, length); }

const char* xTextFindString(const char* key, u32* length) { return IO::FindLocalizedString(key, length); }

const char* xTextDepot::GetString(int slot) const {
  if (slot < 0 || slot >= kNumStrings) {
    OSReport("xTextDepot: slot %d is outside 0 to %d\n", slot, kNumStrings - 1);
    return "";
  }
  return strings[slot] ? strings[slot] : "";
}

void xTextDepot::SetString(int slot, const char* text) {
  if (slot < 0 || slot >= kNumStrings) {
    OSReport("xTextDepot: slot %d is outside 0 to %d\n", slot, kNumStrings - 1);
    return;
  }
  if (!text) {
    OSReport("xTextDepot: no text for slot %d\n", slot);
    return;
  }
  const s32 length = static_cast<s32>(std::strlen(text));
  // A text taken from the depot itself may move while the gap is closed.
  char copy[kBufferSize];
  if (text >= characterBuffer && text < characterBuffer + kBufferSize) {
    std::memcpy(copy, text, static_cast<std::size_t>(length) + 1);
    text = copy;
  }
  char* old = strings[slot];
  const s32 oldSize = old ? static_cast<s32>(std::strlen(old)) + 1 : 0;
  // Tested before anything changes, with the old text already subtracted: 1000 in use, 11 freed
  // and 31 needed make 1020, which fits in 1024.
  if (characterCount - oldSize + length + 1 > kBufferSize) {
    OSReport("xTextDepot: text of %d characters for slot %d does not fit (%d of %d in use)\n", length, slot,
             characterCount, kBufferSize);
    return;
  }
  if (old) {
    // Close the gap: everything behind the old text moves down, and so do the
    // slots that point there.
    char* behind = old + oldSize;
    // Source and target overlap, hence memmove. With "AB" and "CDE" stored, dropping "AB" moves
    // "CDE" from offset 3 to 0, and its slot's pointer follows.
    std::memmove(old, behind, static_cast<std::size_t>(characterBuffer + characterCount - behind));
    for (char*& s : strings)
      if (s && s > old) s -= oldSize;
    characterCount -= oldSize;
  }
  char* place = characterBuffer + characterCount;
  std::memcpy(place, text, static_cast<std::size_t>(length) + 1);
  strings[slot] = place;
  characterCount += length + 1;
}
