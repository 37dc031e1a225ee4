#include "Engine/IO/LocalizedText.h"

namespace IO {
namespace {
FindStringFunction gFindString = nullptr;
}  // namespace

void SetFindStringFunction(FindStringFunction function) { gFindString = function; }

const char* FindLocalizedString(const char* key, unsigned int* length) {
  if (!gFindString || !key) return nullptr;
  return gFindString(key, length);
}

}  // namespace IO
