// The development host's file service: reports that a development console
// writes onto the host computer through its debugger connection (heap dumps
// and the like). Files land in the diagnostics folder (platform setting
// "diag-dir", the working folder by default).
//
//   if (!HostIOWriteFile("memScaleform_01.txt", text, length)) ...   // no report written
#pragma once

#include "Platform/Types.h"

// Writes (replaces) the file. A name is a plain file name: one with a
// folder in it ('/' or '\'), "." or "..", or an empty one is refused.
// False when refused or the file cannot be written.
bool HostIOWriteFile(const char* name, const void* data, u32 size);
