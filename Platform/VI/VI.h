// The video interface: TV format, render-mode configuration, black output,
// frame-buffer flips and vertical retraces.
//
// Headless, a retrace is the end of a video frame: each VIWaitForRetrace
// counts one frame and presses the power button when the frame limit is
// reached (Platform/VI/VIHost.h). With the real clock it waits, as on the
// console, until the next retrace is due in host time (60 frames a second,
// 50 for PAL); with the fixed-step clock it advances the clock by 1/60 s and
// returns at once, so runs go as fast as the host allows.
#pragma once

#include "Platform/GX/GXRenderMode.h"
#include "Platform/Types.h"

enum { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };
enum { VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2 };

extern "C" {
void VIInit(void);
void VIConfigure(const GXRenderModeObj* rm);
void VISetBlack(BOOL black);
void VIFlush(void);
void VIWaitForRetrace(void);
void VISetNextFrameBuffer(void* fb);
void* VIGetCurrentFrameBuffer(void);
u32 VIGetTvFormat(void);
u32 VIGetDTVStatus(void);
u32 VIGetScanMode(void);
u32 VIGetNextField(void);
u32 VIGetRetraceCount(void);
}
