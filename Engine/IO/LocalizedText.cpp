/*
 * Forwards each text look-up to a registered function, one kept for string keys and one for key
 * hashes, and answers null while the matching function is unset.
 */
#include "Engine/IO/LocalizedText.h"

namespace IO {
namespace {
FindStringFunction gFindString = nullptr;
FindStringByHashFunction gFindStringByHash = nullptr;
}  // namespace

void SetFindStringFunction(FindStringFunction function) { gFindString = function; }
void SetFindStringByHashFunction(FindStringByHashFunction function) { gFindStringByHash = function; }

const char* FindLocalizedString(const char* key, unsigned int* length) {
  // When this guard returns null, *length is left unwritten.
  if (!gFindString || !key) return nullptr;
  return gFindString(key, length);
}

const char* FindLocalizedString(unsigned int keyHash, unsigned int* length) {
  if (!gFindStringByHash) return nullptr;
  return gFindStringByHash(keyHash, length);
}

}  // namespace IO
