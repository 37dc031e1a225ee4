// The engine's 32-bit name hash: h = h * 131 + c over the characters taken as
// signed bytes, starting from 0, with no case folding. Settings-file section
// and key names, table names and other engine names are hashed this way.
//
//   unsigned id = Util::StringHash("FirstDomain");
#pragma once

namespace Util {

unsigned int StringHash(const char* text);
// The same over exactly length characters (the text need not be terminated).
unsigned int StringHash(const char* text, int length);

}  // namespace Util
