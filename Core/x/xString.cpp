/*
 * Text helpers that work without allocating: a case-folding hash, tokenisers, comparisons that
 * ignore case, and parsing and trimming of slices. The tokenisers share DelimiterSet, where the
 * terminator is a member, so one test ends a token at a delimiter or at the end of the text.
 * Functions that take a substr measure it with Length, so a slice ends at its size or at an
 * earlier zero byte, and null text counts as empty.
 */
#include "Core/x/xString.h"

#include <cstdlib>
#include <cstring>

namespace {

inline u32 HashStep(u32 h, char c) {
  u8 b = static_cast<u8>(c);
  // Folds a to z onto A to Z with one bit test, which also moves the other bytes that have both
  // bits set, such as '{' to '['. Bytes above 0x7F then count as negative. "ab" and "AB" both give
  // 65 * 131 + 66 = 8581.
  if ((b & 0x60) == 0x60) b = static_cast<u8>(b - 0x20);
  return h * 131u + static_cast<u32>(static_cast<s32>(static_cast<s8>(b)));
}

// The bytes of a delimiter string as a 256-bit set; the terminator is always
// a member, so a scan for delimiters also stops at the end of the text.
class DelimiterSet {
 public:
  explicit DelimiterSet(const char* delimiters) {
    bits_[0] = 1;
    if (!delimiters) return;
    // Byte b is bit b & 31 of word b >> 5: a comma, 44, is bit 12 of word 1.
    for (const u8* p = reinterpret_cast<const u8*>(delimiters); *p; ++p) bits_[*p >> 5] |= 1u << (*p & 31);
  }
  bool Has(char c) const {
    const u8 b = static_cast<u8>(c);
    return (bits_[b >> 5] >> (b & 31)) & 1u;
  }
  // The first character that is not a delimiter (the terminator counts as one).
  const char* SkipDelimiters(const char* p) const {
    while (*p && Has(*p)) ++p;
    return p;
  }
  // The delimiter (or terminator) that ends the token starting at p.
  const char* TokenEnd(const char* p) const {
    while (!Has(*p)) ++p;
    return p;
  }

 private:
  u32 bits_[8] = {};
};

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The slice's length up to its size or its first zero byte.
u32 Length(const char* text, u32 size) {
  if (!text) return 0;
  u32 n = 0;
  while (n < size && text[n]) ++n;
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

u32 xStrHash(const char* text) {
  u32 h = 0;
  if (!text) return h;
  for (; *text; ++text) h = HashStep(h, *text);
  return h;
}

u32 xStrHash(const char* text, u32 count) {
  u32 h = 0;
  if (!text) return h;
  for (u32 i = 0; i < count && text[i]; ++i) h = HashStep(h, text[i]);
  return h;
}

// Cuts the text in place by writing a zero over the delimiter that ends the token, and leaves
// *saved just behind it. Runs of delimiters count as one: "a,,b" gives "a", "b", then null.
char* xStrTok(char* string, const char* delimiters, char** saved) {
  char* p = string ? string : *saved;
  if (!p) return nullptr;
  const DelimiterSet set(delimiters);
  char* start = const_cast<char*>(set.SkipDelimiters(p));
  char* end = const_cast<char*>(set.TokenEnd(start));
  if (*end) {
    *end = '\0';
    *saved = end + 1;
  } else {
    *saved = end;
  }
  return end == start ? nullptr : start;
}

int xStrTokCount(const char* string, const char* delimiters, u32* longest) {
  int count = 0;
  u32 maxLength = 0;
  if (string) {
    const DelimiterSet set(delimiters);
    const char* p = string;
    for (;;) {
      const char* start = set.SkipDelimiters(p);
      const char* end = set.TokenEnd(start);
      if (end == start) break;
      ++count;
      const u32 length = static_cast<u32>(end - start);
      if (length > maxLength) maxLength = length;
      p = end;
    }
  }
  if (longest) *longest = maxLength;
  return count;
}

// The buffer holds the resume pointer first and the token copy after it, so the text stays
// unchanged but must outlive the scan. The caller provides room for the pointer, the longest
// token, which xStrTokCount reports, and a terminator. Each new token overwrites the one before.
char* xStrTokBuffer(const char* string, const char* delimiters, void* buffer) {
  char* bytes = static_cast<char*>(buffer);
  const char* p = string;
  if (!p) std::memcpy(&p, bytes, sizeof(p));
  if (!p) return nullptr;
  const DelimiterSet set(delimiters);
  const char* start = set.SkipDelimiters(p);
  const char* end = set.TokenEnd(start);
  const char* next = *end ? end + 1 : end;
  std::memcpy(bytes, &next, sizeof(next));
  if (end == start) return nullptr;
  char* token = bytes + sizeof(const char*);
  const std::size_t length = static_cast<std::size_t>(end - start);
  std::memcpy(token, start, length);
  token[length] = '\0';
  return token;
}

// Compares in upper case, while imemcmp uses lower case, so the two can order differently: '_'
// comes after 'a' here and before it there.
int xStricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char ca = Upper(*a), cb = Upper(*b);
    if (ca != cb) return static_cast<u8>(ca) < static_cast<u8>(cb) ? -1 : 1;
    if (!ca) return 0;
  }
}

char* xStrupr(char* text) {
  for (char* p = text; p && *p; ++p) *p = Upper(*p);
  return text;
}

char* xStrlwr(char* text) {
  for (char* p = text; p && *p; ++p) *p = Lower(*p);
  return text;
}

float xStrParseFloat(const char* text) { return static_cast<float>(std::atof(text)); }

int imemcmp(const void* a, const void* b, u32 count) {
  const u8* pa = static_cast<const u8*>(a);
  const u8* pb = static_cast<const u8*>(b);
  for (u32 i = 0; i < count; ++i) {
    const int d = static_cast<u8>(Lower(static_cast<char>(pa[i]))) - static_cast<u8>(Lower(static_cast<char>(pb[i])));
    if (d) return d;
  }
  return 0;
}

int icompare(const substr& a, const substr& b) {
  const u32 la = Length(a.text, a.size), lb = Length(b.text, b.size);
  // A null text has length 0, so no byte of it is read. When the common part matches, the shorter
  // slice comes first: "ab" before "ABC".
  const int d = imemcmp(a.text, b.text, la < lb ? la : lb);
  if (d) return d;
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

u32 atox(const substr& s, u32& digits) {
  digits = 0;
  if (!s.text) return 0;
  const u32 n = Length(s.text, s.size);
  u32 i = 0;
  if (n >= 2 && s.text[0] == '0' && (s.text[1] == 'x' || s.text[1] == 'X')) i = 2;
  u32 value = 0;
  // Eight digits fill the 32 bits, so a ninth is left unread. "0x1Fz" gives 31 with digits at 2;
  // digits at 0 tells text without a number from a real zero.
  for (; i < n && digits < 8; ++i) {
    const int d = HexDigit(s.text[i]);
    if (d < 0) break;
    value = (value << 4) | static_cast<u32>(d);
    ++digits;
  }
  return value;
}

u32 atox(const substr& s) {
  u32 digits;
  return atox(s, digits);
}

const char* find_char(const substr& s, char c) {
  const u32 n = Length(s.text, s.size);
  for (u32 i = 0; i < n; ++i)
    if (s.text[i] == c) return s.text + i;
  return nullptr;
}

const char* find_char(const substr& s, const substr& set) {
  const u32 setLength = Length(set.text, set.size);
  // Also keeps a null set away from memchr.
  if (setLength == 0) return nullptr;
  const u32 n = Length(s.text, s.size);
  for (u32 i = 0; i < n; ++i)
    if (std::memchr(set.text, s.text[i], setLength)) return s.text + i;
  return nullptr;
}

void skip_ws(const char*& text, u32& size) {
  if (!text) return;
  while (size > 0 && *text && is_ws(*text)) {
    ++text;
    --size;
  }
}

void rskip_ws(const char*& text, u32& size) {
  // Cut at the first zero byte before the scan, so that the trimming starts at the text's last
  // character and not behind its terminator. Null text gets size 0.
  size = Length(text, size);
  while (size > 0 && is_ws(text[size - 1])) --size;
}

void trim_ws(const char*& text, u32& size) {
  skip_ws(text, size);
  rskip_ws(text, size);
}
