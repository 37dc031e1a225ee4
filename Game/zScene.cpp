#include "Game/zScene.h"

#include <cstring>

u32 zScenePathToID(const char* path) {
  if (!path) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  u32 id = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    char c = ended ? '\0' : name[i];
    if (c == '\0') ended = true;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    id = (id << 8) | static_cast<u8>(c);
  }
  return id;
}
