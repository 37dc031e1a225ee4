#include "Core/x/xIni.h"

#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"

#include <cstdlib>
#include <cstring>

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts blanks and tabs from both ends of [begin, end) in place and returns
// the terminated start.
char* Trim(char* begin, char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  *end = '\0';
  return begin;
}

void ParseLine(xIniFile* ini, char* line, int number) {
  char* end = line + std::strlen(line);
  line = Trim(line, end);
  end = line + std::strlen(line);
  if (*line == '\0' || *line == '#') return;
  if (*line == '[') {
    char* close = std::strchr(line, ']');
    if (!close) return;
    char* name = Trim(line + 1, close);
    if (*name == '\0') return;
    xIniSection& s = ini->Sections[ini->NumSections++];
    s.sec = name;
    s.first = ini->NumValues;
    s.count = 0;
    return;
  }
  char* equals = std::strchr(line, '=');
  if (!equals) return;
  char* value = equals + 1;
  char* valueEnd = std::strchr(value, '#');
  if (!valueEnd) valueEnd = end;
  char* key = Trim(line, equals);
  if (*key == '\0') return;
  ini->Lines[ini->NumValues] = number;
  xIniValue& v = ini->Values[ini->NumValues++];
  v.tok = key;
  v.val = Trim(value, valueEnd);
  if (ini->NumSections > 0) ++ini->Sections[ini->NumSections - 1].count;
}

// Splits the text at line ends ("\r\n" is one), numbering the lines on
// from `number`; returns the number of the last one.
int ParseLines(xIniFile* ini, char* text, int number) {
  for (char* line = text;; ++number) {
    char* end = line + std::strcspn(line, "\n\r");
    const char c = *end;
    if (c) *end = '\0';
    ParseLine(ini, line, number);
    if (!c) return number;
    line = end + 1;
    if (c == '\r' && *line == '\n') ++line;
  }
}

}  // namespace

// One block holds the header, room for the pairs and sections, and a copy of
// the last line. Every pair and section sits on a line of its own, and a file
// has at most one line more than it has line-end characters; every section
// line holds a '['.
xIniFile* xIniParse(char* buf, int len) {
  if (!buf || len < 0) len = 0;
  int lineEnds = 0, brackets = 0, last = -1;
  for (int i = 0; i < len; ++i) {
    const char c = buf[i];
    if (c == '\n' || c == '\r') {
      ++lineEnds;
      last = i;
    } else if (c == '[') {
      ++brackets;
    }
  }
  const u32 lines = static_cast<u32>(lineEnds) + 1;
  const u32 tailSize = static_cast<u32>(len - last);  // the last line and its terminator
  const u32 size = static_cast<u32>(sizeof(xIniFile) + sizeof(xIniValue) * lines +
                                    sizeof(xIniSection) * static_cast<u32>(brackets) + sizeof(int) * lines + lines +
                                    tailSize);
  auto* block = static_cast<u8*>(Memory::AllocGlobalHeap(size, Memory::GlobalHeap, 16, eMemMgrTag_IO, false));
  auto* ini = reinterpret_cast<xIniFile*>(block);
  std::memset(ini, 0, sizeof(xIniFile));
  ini->Values = reinterpret_cast<xIniValue*>(block + sizeof(xIniFile));
  ini->Sections = reinterpret_cast<xIniSection*>(block + sizeof(xIniFile) + sizeof(xIniValue) * lines);
  ini->Lines = reinterpret_cast<int*>(ini->Sections + brackets);
  ini->Asked = reinterpret_cast<u8*>(ini->Lines + lines);
  std::memset(ini->Asked, 0, lines);
  char* tail = reinterpret_cast<char*>(ini->Asked + lines);
  std::memcpy(tail, buf + last + 1, tailSize - 1);
  tail[tailSize - 1] = '\0';
  int number = 1;
  if (last >= 0) {
    // The last line end ends the text parsed in place: the line it ends is
    // the one before the copied last line.
    const bool crlf = buf[last] == '\n' && last > 0 && buf[last - 1] == '\r';
    buf[crlf ? last - 1 : last] = '\0';
    number = ParseLines(ini, buf, number) + 1;
  }
  ParseLines(ini, tail, number);
  return ini;
}

void xIniDestroy(xIniFile* ini) {
  if (ini) Memory::FreeGlobalHeap(ini, Memory::GlobalHeap);
}

int xIniGetIndex(const xIniFile* ini, const char* tok, int start) {
  if (start < 0) return -1;
  int found = -1;
  // Every pair of the key is marked asked for, the ones before start too.
  for (int i = 0; i < ini->NumValues; ++i) {
    if (xStricmp(ini->Values[i].tok, tok) != 0) continue;
    ini->Asked[i] = 1;
    if (found < 0 && i >= start) found = i;
  }
  return found;
}

int xIniGetIndex(const xIniFile* ini, const char* tok) { return xIniGetIndex(ini, tok, 0); }

namespace {

// Keeps the first value read as a number that is none.
void NoteMisread(const xIniFile* ini, int i, bool wholly) {
  if (!wholly && ini->misread == 0) ini->misread = i + 1;
}

}  // namespace

int xIniGetInt(const xIniFile* ini, const char* tok, int def) {
  const int i = xIniGetIndex(ini, tok);
  if (i < 0) return def;
  const char* v = ini->Values[i].val;
  char* end = nullptr;
  std::strtol(v, &end, 10);
  NoteMisread(ini, i, end != v && *end == '\0');
  return std::atoi(v);
}

float xIniGetFloat(const xIniFile* ini, const char* tok, float def) {
  const int i = xIniGetIndex(ini, tok);
  if (i < 0) return def;
  const char* v = ini->Values[i].val;
  char* end = nullptr;
  std::strtod(v, &end);
  NoteMisread(ini, i, end != v && *end == '\0');
  return static_cast<float>(std::atof(v));
}

const xIniValue* xIniMisread(const xIniFile* ini) {
  return ini && ini->misread > 0 ? &ini->Values[ini->misread - 1] : nullptr;
}

const char* xIniGetString(const xIniFile* ini, const char* tok, const char* def) {
  const int i = xIniGetIndex(ini, tok);
  return i < 0 ? def : ini->Values[i].val;
}

const char* xIniGetString(const xIniFile* ini, const char* tok, const char* def, int& idx) {
  const int i = xIniGetIndex(ini, tok, idx);
  if (i < 0) {
    idx = -1;
    return def;
  }
  idx = i + 1;
  return ini->Values[i].val;
}

int xIniNextUnasked(const xIniFile* ini, int& idx) {
  for (int i = idx < 0 ? ini->NumValues : idx; i < ini->NumValues; ++i) {
    if (ini->Asked[i]) continue;
    bool before = false;  // the key came earlier: said there
    for (int k = 0; k < i && !before; ++k) before = xStricmp(ini->Values[k].tok, ini->Values[i].tok) == 0;
    if (before) continue;
    idx = i + 1;
    return i;
  }
  idx = -1;
  return -1;
}

xIniSection* xIniGetSection(const xIniFile* ini, const char* name) {
  for (int i = 0; i < ini->NumSections; ++i)
    if (xStricmp(ini->Sections[i].sec, name) == 0) return &ini->Sections[i];
  return nullptr;
}
