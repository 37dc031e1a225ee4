// The engine's look-up of localised text, for the texts the engine and the
// game core show (message-box texts, default names, text keys in game text).
// The strings service registers its look-ups at start-up; until then no key
// has a text.
//
//   IO::SetFindStringFunction(&VQStrings::FindString);     // at start-up
//   IO::SetFindStringByHashFunction(&VQStrings::FindString);
//   const char* t = IO::FindLocalizedString("MNU_GENERIC_NAME");   // null: no text
#pragma once

namespace IO {

using FindStringFunction = const char* (*)(const char* key, unsigned int* length);
using FindStringByHashFunction = const char* (*)(unsigned int keyHash, unsigned int* length);

// Null removes the look-up.
void SetFindStringFunction(FindStringFunction function);
void SetFindStringByHashFunction(FindStringByHashFunction function);
// The localised text of the key, or null when there is none (or no look-up).
const char* FindLocalizedString(const char* key, unsigned int* length = nullptr);
// The same for a key already hashed by the strings service's key hash.
const char* FindLocalizedString(unsigned int keyHash, unsigned int* length = nullptr);

}  // namespace IO
