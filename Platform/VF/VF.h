// The console's small file system that the messaging library keeps its
// files on. Programs start it once with a work area before the first use of
// the messaging library; here the messaging stand-in keeps its files on the
// host, and starting this library only records that it was started.
//
//   if (!VFIsAvailable()) VFInitEx(workArea, VF_WORK_MEM_SIZE);
#pragma once

#include "Platform/Types.h"

#define VF_WORK_MEM_SIZE 0x4000u

extern "C" {
// True once VFInitEx has run with a usable work area.
BOOL VFIsAvailable(void);
// Starts the file system with a work area the caller keeps while the
// program runs. A null area or one smaller than VF_WORK_MEM_SIZE is refused
// (reported; the library stays unavailable).
void VFInitEx(void* workMemory, u32 size);
}
