// The game's settings file reader ("jorv.ini").
//
// Lines of "key = value" (a '#' after the '=' starts a comment), "[section]"
// lines and '#' comment lines. Keys are looked up in file order ignoring
// case; a key may repeat, and the indexed look-up walks its values. Quotation
// marks have no meaning and stay part of keys and values.
//
//   xIniFile* ini = xIniParse(text, length);            // text is cut up in place
//   int n = xIniGetInt(ini, "Players", 1);
//   int idx = 0;
//   while (const char* v = xIniGetString(ini, "Pack", nullptr, idx)) Load(v);
//   xIniDestroy(ini);                                   // then free text
#pragma once

#include "Platform/Types.h"

struct xIniValue {
  char* tok;  // the key
  char* val;  // the value
};

struct xIniSection {
  char* sec;  // the section name
  int first;  // index of the first pair after the section line
  int count;  // pairs up to the next section line
};

struct xIniFile {
  int NumValues;
  int NumSections;
  xIniValue* Values;      // in file order
  xIniSection* Sections;  // in file order
  char name[256];         // not filled by the reader
  char pathname[256];     // not filled by the reader
  mutable int misread;    // 1 + the index of the first value read as a number that is none; 0 while none is
  int* Lines;             // the file's line of each pair (from 1)
  u8* Asked;              // per pair: a look-up asked for its key
};

// Parses len bytes of buf (no terminator needed). buf is cut up in place and
// must outlive every string the file hands out; the last line is copied into
// the parsed file's own block.
xIniFile* xIniParse(char* buf, int len);
void xIniDestroy(xIniFile* ini);

// Index of the first pair from start on whose key equals tok ignoring case,
// or -1 (also for a negative start).
int xIniGetIndex(const xIniFile* ini, const char* tok);
int xIniGetIndex(const xIniFile* ini, const char* tok, int start);
// atoi / atof of the first matching value, or def when the key is absent. A
// value that is not wholly a number (a whole one for xIniGetInt) is read
// so all the same, and the first such one is kept for xIniMisread.
int xIniGetInt(const xIniFile* ini, const char* tok, int def);
float xIniGetFloat(const xIniFile* ini, const char* tok, float def);
// The first pair whose value was read as a number and is none, or null.
const xIniValue* xIniMisread(const xIniFile* ini);
const char* xIniGetString(const xIniFile* ini, const char* tok, const char* def);
// Searches from idx: on a match returns the value and sets idx past it,
// otherwise returns def and sets idx to -1.
const char* xIniGetString(const xIniFile* ini, const char* tok, const char* def, int& idx);
// The first section named name ignoring case, or null.
xIniSection* xIniGetSection(const xIniFile* ini, const char* name);
// The pairs whose key no look-up has asked for (the game does not read
// them: a misspelt key, say), each key once, in file order: from idx on,
// the next one's index (idx is set past it), or -1. Its line is
// ini->Lines[index].
int xIniNextUnasked(const xIniFile* ini, int& idx);
