// Typed platform settings with defaults (Platform/Host/SettingsList.h).
//
//   s64 bytes = Platform::Settings::GetInt(Platform::Settings::Mem1Size);
//   Platform::Settings::Set(Platform::Settings::Mem1Size, "8M");   // tests
//
// Settings are read on first use, which may be during static initialisation
// (the memory arenas are sized from them), so this code allocates nothing.
#pragma once

#include "Platform/Types.h"

#include <cstdio>

namespace Platform::Settings {

enum Id : int {
#define PLATFORM_SETTING(id, name, kind, def, range, help) id,
#include "Platform/Host/SettingsList.h"
#undef PLATFORM_SETTING
  kCount
};

enum class Kind { Int, Bool, Date, IntList, Folder, Storage, OptionalStorage, File };

const char* Name(Id id);
Kind KindOf(Id id);
const char* DefaultOf(Id id);

s64 GetInt(Id id);
bool GetBool(Id id);
// The text of any setting (a path, a date, a list).
const char* GetString(Id id);
// An IntList setting: up to max values into out; the number of values.
int GetIntList(Id id, s64* out, int max);

// Overrides a setting for this process (tests); null removes the override.
void Set(Id id, const char* value);
// Removes every override.
void ResetOverrides();

// Parses a value of the setting's kind; false when it is malformed.
bool ParseInt(const char* text, s64* out);
bool ParseBool(const char* text, bool* out);

// Checks a value against the setting's kind and range. A Storage folder is
// made when missing and a file is written in it and removed. On failure,
// why says what is wrong ("-1 is outside 0..2147483647").
bool CheckValue(Id id, const char* value, char* why, size_t size);

// Reports "platform setting \"name\": why" and ends the program with status 7.
[[noreturn]] void Refuse(Id id, const char* why);

// Reads the platform's options from a command line: "--name=value" or
// "--name value" for any setting, "--help" or "-h". Besides those only the
// game's own arguments are taken: "-path=" (its content root, which must name
// a folder inside the disc) and "-server="; anything else is refused. Then
// every setting's value (from the command line, the environment or the
// default) is checked, and the disc must hold each of discFiles (a list ending
// with null) under the content root. Only then are the storage folders made,
// and the storage folder is locked for this process: a second program on the
// same folder is refused. A refusal reports what is wrong, naming the option,
// and ends the program with status 7; "--help" prints the options and ends it
// with status 0.
void ReadCommandLine(int argc, char** argv, const char* const* discFiles = nullptr);

void PrintHelp(std::FILE* out);

}  // namespace Platform::Settings
