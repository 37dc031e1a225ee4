/*
 * Folds and lowers a private copy of the text, then searches that copy for each table entry until
 * one stands as a whole word. The caller's text is never changed. The two clean-up steps must run
 * before the search, because the comparison is byte for byte and the entries are plain lower case.
 */
#include "Game/UI/zProfanityFilter.h"

#include "Core/x/xstransvc.h"

#include <cstring>

namespace {

// The plain C locale's isalpha of a signed byte: bytes of 0x80 and above are
// negative and never letters.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Fold {
  unsigned char first;
  unsigned char second;
  char plain;
};
// Both bytes must match a row. A sequence without a row stays as it is, and its bytes then count
// as non-letters beside a word.
constexpr Fold kFolds[] = {
    {0xC2, 0xA1, '!'}, {0xC2, 0xB0, '*'}, {0xC2, 0xBF, '?'},
    {0xC3, 0x84, 'a'}, {0xC3, 0xA0, 'a'}, {0xC3, 0xA1, 'a'}, {0xC3, 0xA2, 'a'}, {0xC3, 0xA4, 'a'},
    {0xC3, 0x96, 'o'}, {0xC3, 0xB2, 'o'}, {0xC3, 0xB3, 'o'}, {0xC3, 0xB4, 'o'}, {0xC3, 0xB6, 'o'},
    {0xC3, 0x9C, 'u'}, {0xC3, 0xB9, 'u'}, {0xC3, 0xBA, 'u'}, {0xC3, 0xBB, 'u'}, {0xC3, 0xBC, 'u'},
    {0xC3, 0x9F, 'b'}, {0xC3, 0xA7, 'c'},
    {0xC3, 0xA8, 'e'}, {0xC3, 0xA9, 'e'}, {0xC3, 0xAA, 'e'}, {0xC3, 0xAB, 'e'},
    {0xC3, 0xAD, 'i'}, {0xC3, 0xAE, 'i'}, {0xC3, 0xAF, 'i'},
    {0xC3, 0xB1, 'n'},
};

// Whether the entry stands as a whole word anywhere in the text: every
// occurrence is examined, so one inside a longer word does not hide a later
// one that stands alone.
bool HoldsWord(const char* text, const char* entry) {
  const std::size_t len = std::strlen(entry);
  for (const char* at = std::strstr(text, entry); at; at = std::strstr(at + 1, entry)) {
    // The test against text comes first so that at[-1] is never read before the buffer. The search
    // resumes one byte further on, so overlapping occurrences are found too.
    if (at != text && IsLetter(at[-1])) continue;
    if (at[len] == 0 || !IsLetter(at[len])) return true;
  }
  return false;
}

}  // namespace

void zProfanityFilter::RemoveSpecialCharacters(char* buf) {
  for (char* p = buf; *p; ++p) {
    if (*p == '@') {
      *p = 'a';
      continue;
    }
    if (*p == '$') {
      *p = 's';
      continue;
    }
    // The last byte cannot start a pair, and skipping it keeps p + 2 inside the string for the
    // fold below.
    if (p[1] == 0) continue;
    const auto first = static_cast<unsigned char>(p[0]);
    const auto second = static_cast<unsigned char>(p[1]);
    for (const Fold& f : kFolds) {
      if (f.first != first || f.second != second) continue;
      *p = f.plain;
      // The tail moves down one byte with its terminator, so C3 A9 74 00 becomes 65 74 00.
      std::memmove(p + 1, p + 2, std::strlen(p + 2) + 1);
      break;
    }
  }
}

void zProfanityFilter::ConvertToLowerCase(char* buf) {
  for (char* p = buf; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

const char* const* zProfanityFilter::TableFor(const char* code) {
  if (!code) return apstrTable_EN;
  if (std::strcmp(code, "FR_FR") == 0) return apstrTable_FR;
  if (std::strcmp(code, "DE_DE") == 0) return apstrTable_DE;
  if (std::strcmp(code, "ES_ES") == 0) return apstrTable_ES;
  if (std::strcmp(code, "NL_NL") == 0) return apstrTable_NL;
  return apstrTable_EN;
}

bool zProfanityFilter::IsNaughtyIn(const char* text, const char* const* table) {
  if (!text || !table) return false;
  char buffer[kBufferSize];
  // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
  std::strncpy(buffer, text, kBufferSize - 1);
  buffer[kBufferSize - 1] = 0;
  RemoveSpecialCharacters(buffer);
  ConvertToLowerCase(buffer);
  // The loop ends on an entry whose first character is zero, so a table without an empty entry
  // would be read past its end.
  for (const char* const* entry = table; **entry; ++entry)
    if (HoldsWord(buffer, *entry)) return true;
  return false;
}

bool zProfanityFilter::IsNaughty(const char* text) { return IsNaughtyIn(text, TableFor(xSTGetLocalizationCode())); }
