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
#define PLATFORM_SETTING(id, name, kind, def, help) id,
#include "Platform/Host/SettingsList.h"
#undef PLATFORM_SETTING
  kCount
};

enum class Kind { Int, Bool, String };

const char* Name(Id id);
Kind KindOf(Id id);

s64 GetInt(Id id);
bool GetBool(Id id);
const char* GetString(Id id);

// Overrides a setting for this process (tests); null removes the override.
void Set(Id id, const char* value);
// Removes every override.
void ResetOverrides();

// Parses a value of the setting's kind; false when it is malformed.
bool ParseInt(const char* text, s64* out);
bool ParseBool(const char* text, bool* out);

// Reads the platform's options from a command line: "--name=value" for any
// setting and "--help". Arguments that are not platform options are left for
// the game (which ignores what it does not know). An unknown "--" option or a
// malformed value is reported and ends the program; "--help" prints the
// options and ends it with status 0.
void ReadCommandLine(int argc, char** argv);

void PrintHelp(std::FILE* out);

}  // namespace Platform::Settings
