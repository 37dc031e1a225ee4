/*
 * Defines the standard render modes as plain global data, each initialised in the field order of
 * GXRenderModeObj, so reordering that struct would silently change what these numbers mean. The
 * objects are not const: a write to one is seen by all its users.
 */
#include "Platform/GX/GXRenderMode.h"

namespace {
// Sample pattern of a non-antialiased mode and the default vertical filters.
#define GX_PLAIN_SAMPLES {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}}
// Seven weights for vfilter that add up to 64, as they do in each filter here.
#define GX_FILTER_DF {8, 8, 10, 12, 10, 8, 8}
// The outer weights are zero, so only the middle three count: 21 + 22 + 21 = 64.
#define GX_FILTER_PROG {0, 0, 21, 22, 21, 0, 0}
#define GX_FILTER_PROG_SOFT {8, 8, 10, 12, 10, 8, 8}
}  // namespace

GXRenderModeObj GXNtsc480IntDf = {VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
                                  GX_PLAIN_SAMPLES,  GX_FILTER_DF};
GXRenderModeObj GXNtsc480Prog = {VI_TVMODE_NTSC_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
                                 GX_PLAIN_SAMPLES,   GX_FILTER_PROG};
// The one mode here with 528 lines and a vertical origin other than 0.
GXRenderModeObj GXPal528IntDf = {VI_TVMODE_PAL_INT, 640, 528, 528, 40, 23, 640, 528, VI_XFBMODE_DF, 0, 0,
                                 GX_PLAIN_SAMPLES,  GX_FILTER_DF};
GXRenderModeObj GXEurgb60Hz480IntDf = {VI_TVMODE_EURGB60_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
                                       GX_PLAIN_SAMPLES,      GX_FILTER_DF};
GXRenderModeObj GXMpal480IntDf = {VI_TVMODE_MPAL_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
                                  GX_PLAIN_SAMPLES,  GX_FILTER_DF};
GXRenderModeObj GXNtsc480ProgSoft = {VI_TVMODE_NTSC_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
                                     GX_PLAIN_SAMPLES,   GX_FILTER_PROG_SOFT};
GXRenderModeObj GXMpal480ProgSoft = {VI_TVMODE_MPAL_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
                                     GX_PLAIN_SAMPLES,   GX_FILTER_PROG_SOFT};
GXRenderModeObj GXEurgb60Hz480ProgSoft = {VI_TVMODE_EURGB60_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
                                          GX_PLAIN_SAMPLES,      GX_FILTER_PROG_SOFT};
