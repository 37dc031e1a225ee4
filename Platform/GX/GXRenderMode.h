// Render-mode descriptions shared by the graphics pipe and the video
// interface.
#pragma once

#include "Platform/Types.h"

enum VITVMode : u32 {
  VI_TVMODE_NTSC_INT = 0,
  VI_TVMODE_NTSC_DS = 1,
  VI_TVMODE_NTSC_PROG = 2,
  VI_TVMODE_PAL_INT = 4,
  VI_TVMODE_PAL_DS = 5,
  VI_TVMODE_EURGB60_INT = 20,
  VI_TVMODE_EURGB60_DS = 21,
  VI_TVMODE_EURGB60_PROG = 22,
  VI_TVMODE_MPAL_INT = 8,
  VI_TVMODE_MPAL_DS = 9,
  VI_TVMODE_MPAL_PROG = 10,
};

enum VIXFBMode : u32 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };

struct GXRenderModeObj {
  VITVMode viTVmode;
  u16 fbWidth;
  u16 efbHeight;
  u16 xfbHeight;
  u16 viXOrigin;
  u16 viYOrigin;
  u16 viWidth;
  u16 viHeight;
  VIXFBMode xFBmode;
  u8 field_rendering;
  u8 aa;
  u8 sample_pattern[12][2];
  u8 vfilter[7];
};

// The standard modes the system uses.
extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXMpal480IntDf;
// Progressive modes with the soft vertical filter.
extern GXRenderModeObj GXNtsc480ProgSoft;
extern GXRenderModeObj GXMpal480ProgSoft;
extern GXRenderModeObj GXEurgb60Hz480ProgSoft;
