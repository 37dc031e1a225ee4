/*
 * Packs the start of a scene's name into a 32-bit id, one byte per character, the first character
 * highest.
 */
#include "Game/zScene.h"

#include <cstring>

u32 zSceneFourCharacterID(const char* text) {
  u32 id = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    // Nothing is read past the terminator: "ab" gives 0x61620000.
    const char c = ended ? '\0' : text[i];
    if (c == '\0') ended = true;
    id = (id << 8) | static_cast<u8>(c);
  }
  return id;
}

u32 zScenePathToID(const char* path) {
  if (!path) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  char upper[5] = {};
  for (int i = 0; i < 4 && name[i]; ++i)
    upper[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  return zSceneFourCharacterID(upper);
}
