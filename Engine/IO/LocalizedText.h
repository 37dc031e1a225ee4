// The engine's look-up of localised text by key, for the few texts the
// engine itself shows (message-box texts, default names). The strings
// service registers its look-up at start-up; until then no key has a text.
//
//   IO::SetFindStringFunction(&VQStrings::FindString);     // at start-up
//   const char* t = IO::FindLocalizedString("MNU_GENERIC_NAME");   // null: no text
#pragma once

namespace IO {

using FindStringFunction = const char* (*)(const char* key, unsigned int* length);

// Null removes the look-up.
void SetFindStringFunction(FindStringFunction function);
// The localised text of the key, or null when there is none (or no look-up).
const char* FindLocalizedString(const char* key, unsigned int* length = nullptr);

}  // namespace IO
