#include "Engine/Util/StringHash.h"

namespace Util {

unsigned int StringHash(const char* text) {
  unsigned int h = 0;
  if (!text) return h;
  for (; *text; ++text) {
    // Characters above 127 add a negative value, as signed chars do.
    h = h * 131u + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*text)));
  }
  return h;
}

}  // namespace Util
