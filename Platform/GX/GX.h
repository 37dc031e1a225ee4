// Graphics pipe: state, immediate-mode vertices, texture objects and the
// copy of the embedded frame buffer to an external one.
//
//   GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
//   GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
//   GXBegin(GX_QUADS, GX_VTXFMT0, 4);
//   GXPosition3s16(0, 0, 0); ...            // one call per vertex and attribute
//   GXEnd();
//   GXCopyDisp(frameBuffer, GX_TRUE);       // the frame is done
//
// Headless, the pipe keeps its state; a frame ends at each GXCopyDisp.
// While a test asks for it, every call and draw is also recorded into a
// per-frame log (Platform/GX/GXHost.h). While frames are written as images,
// the draws and copies are carried out by a software pipe
// (Platform/GX/Raster.h).
#pragma once

#include "Platform/GX/GXRenderMode.h"
#include "Platform/MTX/MTX.h"
#include "Platform/Types.h"

typedef u8 GXBool;
#define GX_TRUE ((GXBool)1)
#define GX_FALSE ((GXBool)0)

struct GXColor {
  u8 r, g, b, a;
};

// The pipe's command FIFO: where the commands would go. Opaque.
struct GXFifoObj {
  u32 base;
  u32 size;
  u8 pad[120];
};
static_assert(sizeof(GXFifoObj) == 128);

// A texture description: image, size, format, wrapping and filtering. The
// image address is kept in 32 bits like every address of the system.
struct GXTexObj {
  u32 image;
  u16 width;
  u16 height;
  u8 format;
  u8 wrapS;
  u8 wrapT;
  u8 mipmap;
  u8 minFilter;
  u8 magFilter;
  u8 tlut;  // the palette slot of a colour-index texture (GXInitTexObjCI)
  u8 pad0;
  f32 minLod;
  f32 maxLod;
  f32 lodBias;
  u8 biasClamp;
  u8 edgeLod;
  u8 maxAniso;
  u8 pad1;
};
static_assert(sizeof(GXTexObj) == 32);

enum GXCullMode { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };

enum GXCompare {
  GX_NEVER = 0,
  GX_LESS = 1,
  GX_EQUAL = 2,
  GX_LEQUAL = 3,
  GX_GREATER = 4,
  GX_NEQUAL = 5,
  GX_GEQUAL = 6,
  GX_ALWAYS = 7,
};

enum GXBlendMode { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };

enum GXBlendFactor {
  GX_BL_ZERO = 0,
  GX_BL_ONE = 1,
  GX_BL_SRCCLR = 2,
  GX_BL_INVSRCCLR = 3,
  GX_BL_SRCALPHA = 4,
  GX_BL_INVSRCALPHA = 5,
  GX_BL_DSTALPHA = 6,
  GX_BL_INVDSTALPHA = 7,
  GX_BL_DSTCLR = GX_BL_SRCCLR,
  GX_BL_INVDSTCLR = GX_BL_INVSRCCLR,
};

enum GXLogicOp {
  GX_LO_CLEAR = 0,
  GX_LO_AND = 1,
  GX_LO_REVAND = 2,
  GX_LO_COPY = 3,
  GX_LO_INVAND = 4,
  GX_LO_NOOP = 5,
  GX_LO_XOR = 6,
  GX_LO_OR = 7,
  GX_LO_NOR = 8,
  GX_LO_EQUIV = 9,
  GX_LO_INV = 10,
  GX_LO_REVOR = 11,
  GX_LO_INVCOPY = 12,
  GX_LO_INVOR = 13,
  GX_LO_NAND = 14,
  GX_LO_SET = 15,
};

enum GXProjectionType { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

// Matrix memory: ten position matrices (ids 0, 3, ... 27) and ten texture
// matrices (ids 30, 33, ... 57).
enum GXPosNrmMtx {
  GX_PNMTX0 = 0,
  GX_PNMTX1 = 3,
  GX_PNMTX2 = 6,
  GX_PNMTX3 = 9,
  GX_PNMTX4 = 12,
  GX_PNMTX5 = 15,
  GX_PNMTX6 = 18,
  GX_PNMTX7 = 21,
  GX_PNMTX8 = 24,
  GX_PNMTX9 = 27,
};
enum GXTexMtx {
  GX_TEXMTX0 = 30,
  GX_TEXMTX1 = 33,
  GX_TEXMTX2 = 36,
  GX_TEXMTX3 = 39,
  GX_TEXMTX4 = 42,
  GX_TEXMTX5 = 45,
  GX_TEXMTX6 = 48,
  GX_TEXMTX7 = 51,
  GX_TEXMTX8 = 54,
  GX_TEXMTX9 = 57,
  GX_IDENTITY = 60,
};
enum GXTexMtxType { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };
// Post-transform matrices of GXSetTexCoordGen2; GX_PTIDENTITY leaves the
// coordinate as it is.
enum GXPTTexMtx {
  GX_PTTEXMTX0 = 64, GX_PTTEXMTX1 = 67, GX_PTTEXMTX2 = 70, GX_PTTEXMTX3 = 73, GX_PTTEXMTX4 = 76,
  GX_PTTEXMTX5 = 79, GX_PTTEXMTX6 = 82, GX_PTTEXMTX7 = 85, GX_PTTEXMTX8 = 88, GX_PTTEXMTX9 = 91,
  GX_PTTEXMTX10 = 94, GX_PTTEXMTX11 = 97, GX_PTTEXMTX12 = 100, GX_PTTEXMTX13 = 103, GX_PTTEXMTX14 = 106,
  GX_PTTEXMTX15 = 109, GX_PTTEXMTX16 = 112, GX_PTTEXMTX17 = 115, GX_PTTEXMTX18 = 118, GX_PTTEXMTX19 = 121,
  GX_PTIDENTITY = 125
};

enum GXTexCoordID {
  GX_TEXCOORD0 = 0,
  GX_TEXCOORD1,
  GX_TEXCOORD2,
  GX_TEXCOORD3,
  GX_TEXCOORD4,
  GX_TEXCOORD5,
  GX_TEXCOORD6,
  GX_TEXCOORD7,
  GX_MAX_TEXCOORD = 8,
  GX_TEXCOORD_NULL = 0xFF,
};

enum GXTexGenType { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1 };

enum GXTexGenSrc {
  GX_TG_POS = 0,
  GX_TG_NRM = 1,
  GX_TG_BINRM = 2,
  GX_TG_TANGENT = 3,
  GX_TG_TEX0 = 4,
  GX_TG_TEX1,
  GX_TG_TEX2,
  GX_TG_TEX3,
  GX_TG_TEX4,
  GX_TG_TEX5,
  GX_TG_TEX6,
  GX_TG_TEX7,
  GX_TG_COLOR0 = 19,
  GX_TG_COLOR1 = 20,
};

enum GXTevStageID {
  GX_TEVSTAGE0 = 0,
  GX_TEVSTAGE1,
  GX_TEVSTAGE2,
  GX_TEVSTAGE3,
  GX_MAX_TEVSTAGE = 16,
};

enum GXTevMode { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };

// Colour-combiner stage inputs, operations and registers: a stage computes
// d + ((1 - c) a + c b) (op add or subtract), plus bias, times scale, into
// its output register.
enum GXTevColorArg {
  GX_CC_CPREV = 0, GX_CC_APREV, GX_CC_C0, GX_CC_A0, GX_CC_C1, GX_CC_A1, GX_CC_C2, GX_CC_A2,
  GX_CC_TEXC, GX_CC_TEXA, GX_CC_RASC, GX_CC_RASA, GX_CC_ONE, GX_CC_HALF, GX_CC_KONST, GX_CC_ZERO,
};
enum GXTevAlphaArg {
  GX_CA_APREV = 0, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO,
};
enum GXTevOp { GX_TEV_ADD = 0, GX_TEV_SUB = 1 };
enum GXTevBias { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum GXTevScale { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };
enum GXTevRegID { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3 };
enum GXTevKColorID { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3 };
// Constant selections: 0 to 7 fixed fractions (1, 7/8, ... 1/8), 0x0C to 0x0F
// the constant colours, 0x10 onwards their single channels.
typedef u32 GXTevKColorSel;
typedef u32 GXTevKAlphaSel;
enum GXTevSwapSel { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan { GX_CH_RED = 0, GX_CH_GREEN = 1, GX_CH_BLUE = 2, GX_CH_ALPHA = 3 };
enum GXAlphaOp { GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3 };

// Indirect texturing: an indirect stage reads a texture whose texels offset
// the texture coordinates of later colour-combiner stages through one of
// three 2 x 3 matrices.
enum GXIndTexStageID { GX_INDTEXSTAGE0 = 0, GX_INDTEXSTAGE1, GX_INDTEXSTAGE2, GX_INDTEXSTAGE3 };
enum GXIndTexScale { GX_ITS_1 = 0 };
enum GXIndTexMtxID { GX_ITM_OFF = 0, GX_ITM_0 = 1, GX_ITM_1 = 2, GX_ITM_2 = 3 };

// Lighting channels.
enum GXColorSrc { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
// Light masks: bit i is light i.
enum GXLightID { GX_LIGHT0 = 0x1, GX_LIGHT_NULL = 0 };

// A light as the pipe loads it: colour, position, direction and the angle
// and distance attenuation factors.
struct GXLightObj {
  GXColor color;
  f32 pos[3];
  f32 dir[3];
  f32 a[3];
  f32 k[3];
  u8 pad[12];
};
static_assert(sizeof(GXLightObj) == 64);

// Fog.
enum GXFogType {
  GX_FOG_NONE = 0x00,
  GX_FOG_PERSP_LIN = 0x02,
  GX_FOG_PERSP_EXP = 0x04,
  GX_FOG_PERSP_EXP2 = 0x05,
  GX_FOG_PERSP_REVEXP = 0x06,
  GX_FOG_PERSP_REVEXP2 = 0x07,
  GX_FOG_ORTHO_LIN = 0x0A,
  GX_FOG_ORTHO_EXP = 0x0C,
  GX_FOG_ORTHO_EXP2 = 0x0D,
  GX_FOG_ORTHO_REVEXP = 0x0E,
  GX_FOG_ORTHO_REVEXP2 = 0x0F,
};
// Range adjustment of fog across the screen: ten factors, one per 32
// columns out from the centre.
struct GXFogAdjTable {
  u16 r[10];
};

enum GXClipMode { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
enum GXTexOffset { GX_TO_ZERO = 0, GX_TO_SIXTEENTH, GX_TO_EIGHTH, GX_TO_FOURTH, GX_TO_HALF, GX_TO_ONE };
enum GXZTexOp { GX_ZT_DISABLE = 0, GX_ZT_ADD = 1, GX_ZT_REPLACE = 2 };

enum GXTexMapID {
  GX_TEXMAP0 = 0,
  GX_TEXMAP1,
  GX_TEXMAP2,
  GX_TEXMAP3,
  GX_TEXMAP4,
  GX_TEXMAP5,
  GX_TEXMAP6,
  GX_TEXMAP7,
  GX_MAX_TEXMAP = 8,
  GX_TEXMAP_NULL = 0xFF,
};

enum GXChannelID {
  GX_COLOR0 = 0,
  GX_COLOR1 = 1,
  GX_ALPHA0 = 2,
  GX_ALPHA1 = 3,
  GX_COLOR0A0 = 4,
  GX_COLOR1A1 = 5,
  GX_COLOR_ZERO = 6,
  GX_COLOR_NULL = 0xFF,
};

enum GXAttr {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX = 1,
  GX_VA_TEX1MTXIDX,
  GX_VA_TEX2MTXIDX,
  GX_VA_TEX3MTXIDX,
  GX_VA_TEX4MTXIDX,
  GX_VA_TEX5MTXIDX,
  GX_VA_TEX6MTXIDX,
  GX_VA_TEX7MTXIDX,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
  GX_VA_TEX1,
  GX_VA_TEX2,
  GX_VA_TEX3,
  GX_VA_TEX4,
  GX_VA_TEX5,
  GX_VA_TEX6,
  GX_VA_TEX7,
  GX_VA_MAX_ATTR = 21,
  // Arrays that GXSetArray may point at besides the vertex attributes.
  GX_POS_MTX_ARRAY = 21,
  GX_NRM_MTX_ARRAY = 22,
  GX_TEX_MTX_ARRAY = 23,
  GX_LIGHT_ARRAY = 24,
  GX_MAX_ARRAY = 25,
  // The normal sent as normal, binormal and tangent (GXSetVtxDesc and
  // GXSetVtxAttrFmt take it for GX_VA_NRM).
  GX_VA_NBT = 25,
};

enum GXAttrType { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };

enum GXVtxFmt {
  GX_VTXFMT0 = 0,
  GX_VTXFMT1,
  GX_VTXFMT2,
  GX_VTXFMT3,
  GX_VTXFMT4,
  GX_VTXFMT5,
  GX_VTXFMT6,
  GX_VTXFMT7,
  GX_MAX_VTXFMT = 8,
};

enum GXCompCnt {
  GX_POS_XY = 0,
  GX_POS_XYZ = 1,
  GX_NRM_XYZ = 0,
  GX_NRM_NBT = 1,
  GX_NRM_NBT3 = 2,
  GX_CLR_RGB = 0,
  GX_CLR_RGBA = 1,
  GX_TEX_S = 0,
  GX_TEX_ST = 1,
};

enum GXCompType {
  GX_U8 = 0,
  GX_S8 = 1,
  GX_U16 = 2,
  GX_S16 = 3,
  GX_F32 = 4,
  GX_RGB565 = 0,
  GX_RGB8 = 1,
  GX_RGBX8 = 2,
  GX_RGBA4 = 3,
  GX_RGBA6 = 4,
  GX_RGBA8 = 5,
};

enum GXPrimitive {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

enum GXPixelFmt {
  GX_PF_RGB8_Z24 = 0,
  GX_PF_RGBA6_Z24 = 1,
  GX_PF_RGB565_Z16 = 2,
  GX_PF_Z24 = 3,
  GX_PF_Y8 = 4,
};

enum GXZFmt16 { GX_ZC_LINEAR = 0, GX_ZC_NEAR = 1, GX_ZC_MID = 2, GX_ZC_FAR = 3 };

enum GXGamma { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

enum GXMiscToken { GX_MT_NULL = 0, GX_MT_XF_FLUSH = 1, GX_MT_DL_SAVE_CONTEXT = 2, GX_MT_ABORT_WAIT_COPYOUT = 3 };

enum GXTexFmt {
  GX_TF_I4 = 0x0,
  GX_TF_I8 = 0x1,
  GX_TF_IA4 = 0x2,
  GX_TF_IA8 = 0x3,
  GX_TF_RGB565 = 0x4,
  GX_TF_RGB5A3 = 0x5,
  GX_TF_RGBA8 = 0x6,
  GX_TF_C4 = 0x8,
  GX_TF_C8 = 0x9,
  GX_TF_C14X2 = 0xA,
  GX_TF_CMPR = 0xE,
};

// Forms of a colour-index texture's palette entries.
enum GXTlutFmt { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };

// A palette as the pipe loads it into one of its palette slots.
struct GXTlutObj {
  u32 data;  // address of the entries (16-bit, big-endian)
  u16 numEntries;
  u8 format;  // GXTlutFmt
  u8 pad;
};
static_assert(sizeof(GXTlutObj) == 8);
enum GXTlut { GX_TLUT0 = 0, GX_MAX_TLUT = 16 };

enum GXTexWrapMode { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };

enum GXTexFilter {
  GX_NEAR = 0,
  GX_LINEAR = 1,
  GX_NEAR_MIP_NEAR = 2,
  GX_LIN_MIP_NEAR = 3,
  GX_NEAR_MIP_LIN = 4,
  GX_LIN_MIP_LIN = 5,
};

enum GXAnisotropy { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2 };

extern "C" {

// Sets the pipe up over a FIFO and every state to its power-on value.
GXFifoObj* GXInit(void* base, u32 size);
// Pipe tuning: with GX_MT_XF_FLUSH, how many vertices the transform unit
// buffers before it flushes.
void GXSetMisc(GXMiscToken token, u32 value);

// Culling, viewport, scissor, projection and matrices.
void GXSetCullMode(GXCullMode mode);
void GXGetCullMode(GXCullMode* mode);
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
// The same, moved down half a line on the odd field of a field-rendered mode.
void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXSetProjection(const Mtx44 m, GXProjectionType type);
void GXLoadPosMtxImm(const Mtx m, u32 id);
void GXSetCurrentMtx(u32 id);
void GXLoadNrmMtxImm(const Mtx m, u32 id);
// The pipe's viewport now: left, top, width, height, near, far.
void GXGetViewportv(f32 viewport[6]);
void GXLoadTexMtxImm(const Mtx m, u32 id, GXTexMtxType type);

// Pixel pipeline.
void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable);
void GXSetColorUpdate(GXBool enable);
void GXSetAlphaUpdate(GXBool enable);
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt);
// Alpha test: (alpha comp0 ref0) op (alpha comp1 ref1) keeps the pixel.
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
// Depth compared before (true) or after texturing.
void GXSetZCompLoc(GXBool beforeTex);
// A constant alpha written to the frame instead of the blended one.
void GXSetDstAlpha(GXBool enable, u8 alpha);
void GXSetDither(GXBool enable);
// Sizes in sixths of a pixel.
void GXSetPointSize(u8 size, GXTexOffset texOffsets);
void GXSetLineWidth(u8 width, GXTexOffset texOffsets);
void GXEnableTexOffsets(GXTexCoordID coord, GXBool line, GXBool point);
void GXSetZScaleOffset(f32 scale, f32 offset);
void GXSetCoPlanar(GXBool enable);
void GXSetClipMode(GXClipMode mode);
void GXSetZTexture(GXZTexOp op, GXTexFmt format, u32 bias);

// Lighting channels, texture coordinates and colour combiner stages.
void GXSetNumChans(u8 count);
void GXSetNumTexGens(u8 count);
void GXSetNumTevStages(u8 count);
void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType func, GXTexGenSrc src, u32 mtx);
void GXSetTexCoordGen2(GXTexCoordID coord, GXTexGenType func, GXTexGenSrc src, u32 mtx, GXBool normalize,
                       u32 postMtx);
// A preset of the stage's inputs and operations (GXSetTevColorIn and the
// others set them one by one).
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha);
// No indirect texturing on the stage / in the pipe.
void GXSetTevDirect(GXTevStageID stage);
void GXSetNumIndStages(u8 count);
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT);
// Indirect matrix: the 2 x 3 offset matrix and its power-of-two scale.
void GXSetIndTexMtx(GXIndTexMtxID mtx, const f32 offset[2][3], s8 scaleExp);
// The texture coordinate and texture map an indirect stage reads.
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map);
// Bump-mapped specular lighting: three stages from `stage` on take the
// indirect stage's offsets through the matrix (the first two only gather
// them, the third uses their sum).
void GXSetTevIndBumpST(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexMtxID matSel);

// Lighting channels and lights.
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffuse, GXAttnFn attn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
void GXInitLightColor(GXLightObj* light, GXColor color);
void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z);
// The direction a spot light shines in; for a specular light, the reverse
// of its half-angle direction (the way a surface faces where it shines most).
void GXInitLightDir(GXLightObj* light, f32 nx, f32 ny, f32 nz);
void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXLoadLightObjImm(const GXLightObj* light, u32 lightId);
// The same from entry `index` of the light array (GXSetArray(GX_LIGHT_ARRAY)).
void GXLoadLightObjIndx(u32 index, u32 lightId);

// Fog, with range adjustment across the screen.
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXInitFogAdjTable(GXFogAdjTable* table, u16 width, const f32 projection[4][4]);
void GXSetFogRangeAdj(GXBool enable, u16 center, const GXFogAdjTable* table);

// Vertex layout and arrays.
void GXSetArray(GXAttr attr, const void* base, u8 stride);
void GXClearVtxDesc(void);
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac);

// Caches.
void GXInvalidateVtxCache(void);
void GXInvalidateTexAll(void);

// Textures.
void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap);
// The levels are held to 0 .. 10 and the bias to -4 .. 3.96875 (1/32 below
// 4), as the object's fields hold them; a value that is not a number gives 0.
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map);
// Colour-index textures and their palettes: the texture names the palette
// slot its colours come from.
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, u32 tlut);
void GXInitTlutObj(GXTlutObj* obj, void* entries, GXTlutFmt format, u16 count);
void GXLoadTlut(const GXTlutObj* obj, u32 tlut);
// Bytes of a texture image of that size and format (tiles of 32 bytes, 64
// for RGBA8), with every smaller level down to maxLod when mipmapped.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod);

// Immediate-mode drawing: GXBegin announces the vertices; each vertex sends
// its position first, then its other attributes; GXEnd closes the draw.
void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 vertexCount);
void GXEnd(void);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition2s16(s16 x, s16 y);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord2s16(s16 s, s16 t);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor1u32(u32 rgba);

// Display lists: commands prepared in memory (32-byte aligned, a multiple of
// 32 bytes long) that the pipe runs as if they were sent one by one. The
// pipe reads no-operation bytes (0) and draw commands: the primitive opcode
// ORed with the vertex format, a 16-bit vertex count, then each vertex's
// attributes in the order of the vertex descriptor (direct values or 8- or
// 16-bit indices into the arrays). Anything else is misuse.
void GXCallDisplayList(const void* list, u32 nbytes);

// The write-gather pipe: while it is redirected into memory, every value
// sent to the pipe (draw commands, vertex attributes and raw values) is
// written to that memory in order, big-endian, instead of being drawn; that
// is how display lists are built in place. Raw values may only be written
// while redirected.
void GXRedirectWriteGatherPipe(void* dest);
void GXRestoreWriteGatherPipe(void);
void GXWGFifoU8(u8 v);
void GXWGFifoU16(u16 v);
void GXWGFifoU32(u32 v);
void GXWGFifoF32(f32 v);

// The copy from the embedded frame buffer to an external one.
void GXSetCopyClear(GXColor color, u32 z);
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetDispCopyDst(u16 width, u16 height);
// Answers the number of lines the copy writes.
u32 GXSetDispCopyYScale(f32 scale);
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vfilterEnable, const u8 vfilter[7]);
void GXSetDispCopyGamma(GXGamma gamma);
// Copies the frame out (and clears it when asked); ends the recorded frame.
void GXCopyDisp(void* dest, GXBool clear);
// The copy of a rectangle of the embedded frame buffer into a texture image
// (halved with a box filter when mipmap is set).
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, GXBool mipmap);
void GXCopyTex(void* dest, GXBool clear);

// Synchronisation: the recording pipe has always finished.
void GXDrawDone(void);
void GXFlush(void);
void GXPixModeSync(void);

}  // extern "C"

namespace Platform::GX {

// How many entries the array of attr holds, for the array GXSetArray last
// set there (which leaves the number unknown). A display-list draw one of
// whose vertices names an entry past them is not drawn: it is reported as a
// misuse (its message once after a reset) and the list goes on with its next
// draw. A host addition: the console reads whatever its index reaches.
void SetArrayEntries(GXAttr attr, u32 entries);

}  // namespace Platform::GX
