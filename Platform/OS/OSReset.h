// Start-up of the OS, the reset and power buttons, and the console's ways
// out of a program. None of the exits returns; each ends the process with
// its documented status (Platform/OS/OSHost.h).
#pragma once

#include "Platform/Types.h"

typedef void (*OSResetCallback)(void);
typedef void (*OSPowerCallback)(void);

extern "C" {
// Reads the platform settings that shape a run (fixed-step clock, signals).
void OSInit(void);
// Fast integer/float conversion set-up; nothing to do on the host.
void OSInitFastCast(void);

OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);

PLATFORM_NORETURN void OSRestart(u32 resetCode);
PLATFORM_NORETURN void OSReturnToMenu(void);
PLATFORM_NORETURN void OSReturnToDataManager(void);
PLATFORM_NORETURN void OSShutdownSystem(void);

// Launching another program is refused and reported; the call returns.
void OSExecl(const char* path, const char* arg0, ...);
}
