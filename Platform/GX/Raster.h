// The software pipe behind the graphics stand-in (internal to Platform/GX).
//
// Each recorded draw runs through the pipe as the console's would: vertex
// transform and projection, the lighting channels and the texture
// coordinates made from the vertex, clipping, viewport and scissor, culling, edge
// coverage with the top-left rule, perspective-correct interpolation, the
// depth test, texture sampling, the colour combiner (TEV) stages, the alpha
// compare, blending or logic operations and the update masks, into the
// embedded frame buffer (EFB). The display copy resolves the EFB into an
// external frame buffer (XFB) in the video interface's 4:2:2 luma-chroma
// form and clears the EFB when asked.
//
// Screen positions are snapped to 1/16 pixel and covered with exact integer
// edge functions; attributes use single-precision arithmetic in one fixed
// order (the build forbids fused multiply-adds) and colours integer
// arithmetic, so an image is the same byte for byte on every machine and
// with any number of drawing threads. Draws are queued and their pixels
// drawn tile by tile, on several threads, when the EFB is next read
// (Platform/GX/RasterInternal.h tells how).
//
// GX.cpp calls these with its lock held; nothing here locks.
#pragma once

#include "Platform/GX/GXHost.h"
#include "Platform/GX/GXTexel.h"

namespace Platform::GX::Raster {

constexpr int kEfbWidth = 640;
constexpr int kEfbHeight = 528;
constexpr u32 kMaxDepth = 0xFFFFFF;

// TEV argument numbers of the colour and alpha combiners.
enum ColorArg : u8 {
  kCPrev = 0, kAPrev, kC0, kA0, kC1, kA1, kC2, kA2,
  kTexC, kTexA, kRasC, kRasA, kOne, kHalf, kKonstC, kZeroC,
};
enum AlphaArg : u8 { kAPrevA = 0, kA0A, kA1A, kA2A, kTexAA, kRasAA, kKonstA, kZeroA };
// Combiner operations: add and subtract, and the comparisons that add c
// where a compares true against b.
enum TevOp : u8 {
  kOpAdd = 0, kOpSub = 1,
  kOpCompR8Gt = 8, kOpCompR8Eq, kOpCompGR16Gt, kOpCompGR16Eq, kOpCompBGR24Gt, kOpCompBGR24Eq, kOpCompRGB8Gt, kOpCompRGB8Eq,
};
enum TevBias : u8 { kBiasZero = 0, kBiasAddHalf, kBiasSubHalf };
enum TevScale : u8 { kScale1 = 0, kScale2, kScale4, kDivide2 };
enum TevReg : u8 { kRegPrev = 0, kReg0, kReg1, kReg2 };
enum AlphaOp : u8 { kAlphaAnd = 0, kAlphaOr, kAlphaXor, kAlphaXnor };
constexpr u8 kNoChannel = 0xFF;  // a stage without rasterised colour reads zero

struct Combiner {
  u8 a, b, c, d;  // ColorArg or AlphaArg
  u8 op, bias, scale;
  bool clamp;
  u8 out;  // TevReg
};

struct Stage {
  Combiner color, alpha;
  u8 coord, map;      // GX_TEXCOORD_NULL / GX_TEXMAP_NULL when none
  u8 channel;         // 0, 1 or kNoChannel
  u8 kcolor, kalpha;  // constant selections
  u8 rasSwap, texSwap;
  bool readsTexture;
};

struct TexGen {
  bool projective;  // three rows: s and t are divided by q per pixel
  bool normalize;   // the result is made a unit vector
  bool post;        // a post-transform matrix follows (the result is projective)
  u32 src;          // GXTexGenSrc
  f32 m[3][4];
  f32 pm[3][4];     // the post-transform matrix
};

struct Sampler {
  const u8* image;
  u32 format, width, height;
  u32 wrapS, wrapT, minFilter, magFilter;
  u32 levels;  // mipmap levels present (1 without mipmaps)
  f32 minLod, maxLod, lodBias;
  bool needsLod;  // the level of detail decides the filter or the level
  Palette palette;
  u32 checksum;  // of the texels when the texture was loaded
};

// The colour or the alpha half of a lighting channel: the material colour
// (the vertex's or the register's), times the light when lighting is on:
// the ambient colour (the vertex's or the register's) plus each light of
// the mask, clamped to one.
struct ChannelHalf {
  bool matFromVertex, ambFromVertex, lighting;
  GXColor mat, amb;
  u8 lightMask;  // bit i: light i
  u8 diffuse;    // GXDiffuseFn
  u8 attn;       // GXAttnFn
};

// A light as the channels read it, in view space: its colour, position and
// direction (for a specular light, the half-angle direction), and the
// angle (a) and distance (k) attenuation factors.
struct Light {
  f32 color[4];  // 0 to 255
  f32 pos[3], dir[3];
  f32 a[3], k[3];
};
struct Channel {
  ChannelHalf color, alpha;
};

// Everything one draw runs with.
struct Setup {
  f32 posMtx[3][4];
  f32 projection[6];  // the projection's six terms, see Transform
  bool orthographic;
  Viewport viewport;
  int scissor[4];  // x0, y0, x1, y1 (exclusive), inside the EFB
  u32 cullMode;
  bool clip;        // at the near and far planes
  f64 zScale, zOffset;  // applied to the depth (the offset in the depth range's units)
  s32 pointSize, lineWidth;  // sixteenths of a pixel
  int numChans;
  Channel chan[2];
  Light light[8];
  f32 nrmMtx[3][3];  // the normal matrix that goes with posMtx
  int numTexGens;
  TexGen texGen[GX_MAX_TEXCOORD];
  int numStages;
  Stage stage[GX_MAX_TEVSTAGE];
  s16 reg[4][4];    // TevReg x RGBA, as each pixel starts
  GXColor konst[4];
  u8 swap[4][4];    // swap tables: the channel each of R, G, B, A reads
  u8 alphaComp[2], alphaRef[2], alphaOp;
  bool zBeforeTexture;
  bool zCompare, zUpdate;
  u32 zFunc;
  u32 blendMode, blendSrc, blendDst, logicOp;
  bool colorUpdate, alphaUpdate;
  bool dstAlphaEnable;
  u8 dstAlpha;
  u32 pixelFormat;
  Sampler sampler[GX_MAX_TEXMAP];
  Fog fog;  // type GX_FOG_NONE: none
};

// The pipe's rule a draw of `count` vertices (of `announced`) with this
// state breaks (a sentence for the report), or null.
const char* CheckDraw(const State& state, u32 primitive, u32 count, u32 announced);
// The set-up of a draw's recorded state; the draw has passed CheckDraw.
void BuildSetup(const State& state, Setup* out);

// Queues a checked draw for the EFB.
void Submit(const State& state, u32 primitive, const Vertex* vertices, u32 count);
// Draws with a set-up of the caller's (the pipe's own tests), at once.
void DrawWithSetup(const Setup& setup, u32 primitive, const Vertex* vertices, u32 count);
// Draws every queued draw into the EFB.
void DrawQueued();
// A tile whose drawing would repeat one of its last, over the same EFB
// words, is not drawn: the words that drawing left are written back
// (Platform/GX/RasterInternal.h tells how). On unless turned off: by the
// benchmarks of the drawing itself, and by tests comparing the ways of
// drawing. The tiles written back since the start are counted.
// With it, a display copy into a frame buffer with the settings of the
// last copy into it leaves the lines that still hold what that copy wrote
// and read only EFB tiles unwritten since (or written back with the same
// words); copies that leave every line are counted.
extern bool gRecallTiles;
u64 TilesRecalled();
// Tiles looked up among the kept drawings since the start: a tile whose
// last drawings repeated none before stands aside, looked up only now and
// then until one repeats again. RecallAfresh has every tile looked up
// again (a fresh pipe).
u64 TilesLookedUp();
void RecallAfresh();
u64 DisplayCopiesRepeated();
// Threads that draw the tiles (1: the caller's alone); 0 for one per core
// of the host (at most 16).
void SetThreads(int threads);
int Threads();

// Textures as the rasteriser reads them: every level's texels decoded to
// RGBA bytes, rows top to bottom. They are kept from draw to draw, as the
// console's texture cache keeps texels, until the cache is invalidated
// (GXInvalidateTexAll) or a texture with other texels is loaded at the same
// place.
struct DecodedTexture {
  const u8* rgba;
  u32 levelOffset[17];  // texels from the start to each level
  u64 decoding;  // a number no other decoding since the start has had
};
// Null when the host has no memory for it.
const DecodedTexture* DecodeTexture(const Sampler& sampler);
void InvalidateTextures();

// The EFB: per pixel a 24-bit colour word in the layout of the pixel
// format in use (as on the console, a change of format reinterprets the
// bits), and the depth, in two planes. Read them after DrawQueued. Both
// start as zeros; their pages are only mapped once the pipe starts drawing.
extern u32 (&efbColor)[kEfbHeight][kEfbWidth];
extern u32 (&efbDepth)[kEfbHeight][kEfbWidth];
// Maps both planes' pages in one request (the first clear writes them all).
void MapEfb();
inline GXColor DecodeColor(u32 word, u32 pixelFormat) {
  auto expand6 = [](u32 v) { return static_cast<u8>((v << 2) | (v >> 4)); };
  auto expand5 = [](u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); };
  switch (pixelFormat) {
    case GX_PF_RGBA6_Z24:
      return GXColor{expand6((word >> 18) & 63), expand6((word >> 12) & 63), expand6((word >> 6) & 63), expand6(word & 63)};
    case GX_PF_RGB565_Z16: return GXColor{expand5((word >> 11) & 31), expand6((word >> 5) & 63), expand5(word & 31), 255};
    default:  // the 8-bit layouts keep no alpha: it reads as opaque
      return GXColor{static_cast<u8>(word >> 16), static_cast<u8>(word >> 8), static_cast<u8>(word), 255};
  }
}

inline u32 EncodeColor(GXColor c, u32 pixelFormat) {
  switch (pixelFormat) {
    case GX_PF_RGBA6_Z24:
      return (static_cast<u32>(c.r >> 2) << 18) | (static_cast<u32>(c.g >> 2) << 12) | (static_cast<u32>(c.b >> 2) << 6) |
             static_cast<u32>(c.a >> 2);
    case GX_PF_RGB565_Z16:
      return (static_cast<u32>(c.r >> 3) << 11) | (static_cast<u32>(c.g >> 2) << 5) | static_cast<u32>(c.b >> 3);
    default: return (static_cast<u32>(c.r) << 16) | (static_cast<u32>(c.g) << 8) | c.b;
  }
}

// The 16-bit depth of the RGB565 layout keeps the top bits.
inline u32 QuantiseDepth(u32 z, u32 pixelFormat) { return pixelFormat == GX_PF_RGB565_Z16 ? (z & 0xFFFF00u) : z; }

// Power-on contents: black, depth at the far end.
void ClearEfb();
// The display copy of the state's source rectangle into the XFB at dest,
// clearing the rectangle when asked; a null dest copies nothing.
void CopyDisplay(const State& state, void* dest, bool clear);
// The texture copy of the state's texture-copy rectangle into a texture
// image at dest in the copy's format (halved with a 2 x 2 box filter when
// asked), clearing the rectangle when asked.
// A copy made again into the same texture, with the same settings, from a
// source that has changed only in part since, rewrites only the texels
// whose source pixels changed (the texture's bytes are those of a whole
// copy either way).
void CopyTexture(const State& state, void* dest, bool clear);
// Texels the texture copies have written since the process started.
u64 TexelsCopied();

}  // namespace Platform::GX::Raster
