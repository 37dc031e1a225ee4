// The game core's string services: the name hash, tokenisers, comparisons
// that ignore case, and the non-owning slice `substr` with its helpers.
//
// Every identifier of the game layer (event ids, type ids, database, table
// and column names) becomes a 32-bit id through xStrHash. Lower-case letters
// hash as their upper-case forms:
//
//   xStrHash("Enable") == xStrHash("ENABLE") == 0x2C9D0683
//
//   char* save;
//   for (char* t = xStrTok(line, " \t", &save); t; t = xStrTok(nullptr, " \t", &save)) Use(t);
//
// Nothing here allocates; the tokenisers work in the caller's memory.
#pragma once

#include "Platform/Types.h"

// h = h * 131 + c for each character c, read as a signed byte; a byte with
// both bits 0x40 and 0x20 set first loses 0x20. Null or empty text gives 0.
u32 xStrHash(const char* text);
// The same over at most count characters, stopping earlier at a zero byte.
u32 xStrHash(const char* text, u32 count);

// Tokeniser that writes a terminator over the delimiter ending each token.
// A null string continues at *saved. Returns the token, or null when only
// delimiters were left.
char* xStrTok(char* string, const char* delimiters, char** saved);
// Counts the tokens xStrTok would return; the longest token's length goes to
// *longest when it is given.
int xStrTokCount(const char* string, const char* delimiters, u32* longest);
// Tokeniser that leaves the string untouched: the buffer starts with the
// saved position (a pointer) and the token is copied, terminated, behind it.
// The buffer must hold the pointer, the longest token and its terminator.
char* xStrTokBuffer(const char* string, const char* delimiters, void* buffer);
// Bytes of the token buffer that xStrTokBuffer needs for tokens of at most
// longest characters.
constexpr u32 xStrTokBufferSize(u32 longest) { return static_cast<u32>(sizeof(const char*)) + longest + 1; }

// -1, 0 or 1, with a to z folded to upper case; a string that ends first is
// smaller.
int xStricmp(const char* a, const char* b);
// Fold a to z to upper case, or A to Z to lower case, in place.
char* xStrupr(char* text);
char* xStrlwr(char* text);
// The C library's decimal conversion (atof), in single precision.
float xStrParseFloat(const char* text);

// Compares count characters after lowering A to Z: the difference of the
// first differing pair, 0 when all are equal.
int imemcmp(const void* a, const void* b, u32 count);

// A slice of characters it does not own. A slice also ends at a zero byte:
// the helpers below stop there even when size is larger.
struct substr {
  const char* text;
  u32 size;

  static substr create(const char* text, u32 size) { return substr{text, size}; }
};

// imemcmp over the shorter slice; on a tie the shorter slice is smaller.
int icompare(const substr& a, const substr& b);
// The hexadecimal value of the slice: an optional "0x" (either case), then at
// most 8 digits up to the first other character; digits gets their number.
u32 atox(const substr& s, u32& digits);
u32 atox(const substr& s);
// The first character of s equal to c (or to any character of set), or null.
const char* find_char(const substr& s, char c);
const char* find_char(const substr& s, const substr& set);

// White space of the slice helpers: tab, line feed and space only.
inline bool is_ws(char c) { return c == '\t' || c == '\n' || c == ' '; }
// Drop leading, trailing, or leading and then trailing white space.
void skip_ws(const char*& text, u32& size);
void rskip_ws(const char*& text, u32& size);
void trim_ws(const char*& text, u32& size);
inline void skip_ws(substr& s) { skip_ws(s.text, s.size); }
inline void rskip_ws(substr& s) { rskip_ws(s.text, s.size); }
inline void trim_ws(substr& s) { trim_ws(s.text, s.size); }
