// The engine's settings files ("boot.ini"): sections in square brackets, one
// key, '=' and a value per line, values optionally in double quotes, comments
// after '#', ';' or "//" (anywhere in a line, also inside quotes); keys before
// the first section belong to the section "Default". A file is parsed once
// when the boot strap hands it over; section and key names are compared by
// their Util::StringHash (case-sensitive); a repeated key keeps its first
// value. Lines that break the syntax are ignored; parsing never fails.
//
// Reading a key of a section:
//   int fps = Configs::ReadValueInt("boot.ini", "Options", "LockFramerate", 60);
//
// or, for several keys, through an access object:
//   Configs::INIAccess ini;
//   if (ini.FindINI(System::config->loader.bootINIFile) && ini.GotoSection("Options"))
//     fps = ini.GetValueInt("LockFramerate", 60);
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

namespace Domains {
class MemHandle;
}

namespace Configs {

struct INIEntry {
  INIEntry* next;
  u32 keyHash;
  char* keyString;
  char* valueString;
  int line;    // the file's line (from 1)
  bool asked;  // a look-up asked for the key
};

struct INISection {
  INISection* next;
  u32 nameHash;
  char* name;
  INIEntry* entryList;  // in file order
  INIEntry* lastEntry;

  // The first entry whose key hash is that of key, or null.
  INIEntry* FindEntry(const char* key) const;
};

struct ParseState {
  INISection* currSection;
  char* currLineBeg;
  char* currLineEnd;
  bool lastByteEOF;
};

struct INIFile {
  INIFile* next;
  char iniName[64];
  INISection* sectionList;  // "Default" first, then in order of first appearance
  INISection* lastSection;

  // Parses size bytes in place (line ends and zero bytes become 0).
  void Parse(char* data, int size);
  INISection* FindSection(u32 nameHash) const;
  INISection* AddSection(const char* name, int length);
  void Free();
};

class ConfigManager {
 public:
  // Registers a parsed copy of size bytes of data under name (at most 63
  // characters are kept).
  INIFile* AddINIFile(const char* name, char* data, int size);
  // The first file registered under exactly this name, or null.
  INIFile* FindINI(const char* name) const;
  void Free();

  INIFile* iniFileList = nullptr;
};

class INIAccess {
 public:
  // Selects the file and its section "Default"; false (nothing selected)
  // when there is no such file.
  bool FindINI(const char* name);
  // Selects the section whose name hash is that of name; false when none.
  bool GotoSection(const char* name);
  // The first entry of the current section with that key, or null.
  INIEntry* FindEntry(const char* key) const;
  const char* GetValue(const char* key, const char* def) const;
  int GetValueInt(const char* key, int def) const;
  static int GetValueInt(const INIEntry* entry);

  INIFile* currINI = nullptr;
  INISection* currSection = nullptr;
};

void Startup();
void Shutdown();
// The manager between Startup and Shutdown, else null.
ConfigManager* GetConfigManager();
// Parses size bytes of the block as a settings file registered under name,
// then releases the block.
void HandoffINIFile(const char* name, Domains::MemHandle* data, int size);

// Says each key of the registered file that no look-up has asked for (a
// misspelt key, say), once, with its line and section. Called once every
// key the engine reads has been read.
void ReportUnaskedKeys(const char* name);

// One key of one section of a registered file, or def.
const char* ReadValue(const char* ini, const char* section, const char* key, const char* def);
int ReadValueInt(const char* ini, const char* section, const char* key, int def);

// The standard atoi over text: leading white space, an optional sign,
// decimal digits up to the first other character (clamped to int).
int AtoI(const char* text);

}  // namespace Configs
