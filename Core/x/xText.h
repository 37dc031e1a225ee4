// Localised text for the game core, and the text depot: 32 numbered strings
// that scripts set at run time and that game text shows through its "depot"
// tag.
//
//   const char* t = xTextFindString("MNU_BINK_SKIP");   // null: no such text
//   gTextDepot.SetString(3, playerName);
//   const char* s = gTextDepot.GetString(3);            // "" while unset
#pragma once

#include "Platform/Types.h"

// The localised string of a key hash or a text key, from the strings
// service; null when no loaded string table has it. length, when given,
// receives the text's length in bytes.
const char* xTextFindString(u32 id, u32* length = nullptr);
const char* xTextFindString(const char* key, u32* length = nullptr);

class xTextDepot {
 public:
  static constexpr int kNumStrings = 32;
  static constexpr int kBufferSize = 1024;

  // The slot's string; "" when unset. A slot outside 0 to 31 is refused with
  // a report and gives "".
  const char* GetString(int slot) const;
  // Replaces the slot's string. A slot outside 0 to 31, a null text, or a
  // text that does not fit in the buffer once the slot's old text is gone,
  // is refused with a report; the depot is then unchanged.
  void SetString(int slot, const char* text);

  char* strings[kNumStrings] = {};
  char characterBuffer[kBufferSize] = {};
  s32 characterCount = 0;  // characters in use, terminators included
};

extern xTextDepot gTextDepot;
