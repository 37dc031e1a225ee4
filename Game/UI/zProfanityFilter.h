// The check of names the player types in the menus ("CheckNameNaughtiness")
// against a list of offensive words in the console's language. The text is
// cut to its first 31 bytes, look-alike symbols and accented letters fold to
// plain letters ("@" to "a", "$" to "s", the table below), letters are
// lowered, and the text is flagged when a table entry stands in it as a
// whole word: no letter (A to Z, a to z) right before or right after it.
// Digits, punctuation, spaces and bytes of 0x80 and above are not letters.
//
//   if (zProfanityFilter::IsNaughty(name)) ...   // the table of xSTGetLocalizationCode()
//
// Tables are arrays of lower-case single-byte entries, ended by an empty
// entry; the first entry that matches decides. No state is kept between calls.
#pragma once

class zProfanityFilter {
 public:
  static constexpr int kBufferSize = 32;  // the text is cut to 31 bytes

  static bool IsNaughty(const char* text);
  // The same check against a given table (ended by an empty entry).
  static bool IsNaughtyIn(const char* text, const char* const* table);
  // The table of a localisation code: "FR_FR", "DE_DE", "ES_ES" and "NL_NL"
  // have their own (exact comparison); every other code the English one.
  static const char* const* TableFor(const char* code);

  // In place: "@" becomes "a", "$" becomes "s", and the two-byte UTF-8
  // sequences of the fold table become one plain character.
  static void RemoveSpecialCharacters(char* buf);
  // A to Z become a to z; every other byte stays.
  static void ConvertToLowerCase(char* buf);

  static const char* const apstrTable_FR[];
  static const char* const apstrTable_DE[];
  static const char* const apstrTable_ES[];
  static const char* const apstrTable_NL[];
  static const char* const apstrTable_EN[];
};
