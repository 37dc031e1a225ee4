#include "Engine/Util/StringHash.h"

namespace Util {

namespace {
// Characters above 127 add a negative value, as signed chars do.
unsigned int Step(unsigned int h, char c) { return h * 131u + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(c))); }
}  // namespace

unsigned int StringHash(const char* text) {
  unsigned int h = 0;
  if (!text) return h;
  for (; *text; ++text) h = Step(h, *text);
  return h;
}

unsigned int StringHash(const char* text, int length) {
  unsigned int h = 0;
  for (int i = 0; text && i < length; ++i) h = Step(h, text[i]);
  return h;
}

}  // namespace Util
