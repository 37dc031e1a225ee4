// The audio library's start-up and master volume (the rest of the audio
// library is the audio kit's business). Volumes are 16-bit, 0x8000 is unity gain, 0 mute.
//
//   u16 v = AXGetMasterVolume();
//   AXSetMasterVolume(0);          // silence everything
//   AXSetMasterVolume(v);
//
// Headless there is no sound device; the volume is kept and read back, and
// Platform/AX/AXHost.h lets tests see every change.
#pragma once

#include "Platform/Types.h"

#define AX_MAX_VOLUME 0xFFFF
#define AX_UNITY_VOLUME 0x8000

extern "C" {
// The audio interface and the audio library started; a second start does
// nothing. AXIsInit answers whether the library was started.
void AIInit(u8* stack);
BOOL AIIsInit(void);
void AXInit(void);
BOOL AXIsInit(void);
u16 AXGetMasterVolume(void);
void AXSetMasterVolume(u16 volume);
}
