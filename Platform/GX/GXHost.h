// Host-facing side of the graphics pipe: the recorded state, the per-frame
// log of calls and draws that tests read, and the reset tests use.
//
//   Platform::GX::Reset();
//   Platform::GX::Recorder recorder;    // the log is kept while this lives
//   ... code draws and calls GXCopyDisp ...
//   Platform::GX::Frame f;
//   if (Platform::GX::LastFrame(&f))
//     for (const Platform::GX::Draw& d : f.draws) ... d.vertices[0].pos[0] ... d.state->cullMode ...
//
// Every frame ends at GXCopyDisp; the last kKeptFrames frames are kept with
// their number and copy. Only while a Recorder lives (tests that read the
// log hold one) does a frame also keep its calls, each a Call (its
// identifier and scalar arguments), and its draws, each a Draw with its
// vertices and the pipe state at that moment. Draws between two state
// changes share one copy of the state; a change after a logged draw copies
// it. A frame's log holds at most kMaxLogBytes; past that, its later calls
// are counted, not kept, and reported. The log lives on the host's heap,
// never in the system's arenas, so keeping it changes nothing the system
// allocates. Calls may come from any thread; the pipe has a lock of its own.
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/GX/GXCallList.h"
#include "Platform/Host/HostMemory.h"
#include "Platform/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace Platform::GX {

constexpr int kPosMatrices = 10;  // ids 0, 3, ... 27
constexpr int kTexMatrices = 10;  // ids 30, 33, ... 57
constexpr int kPostTexMatrices = 20;  // ids 64, 67, ... 121
constexpr int kKeptFrames = 16;
constexpr size_t kMaxLogBytes = 4u << 20;  // of calls, draws, vertices and state copies per frame

using Platform::HostAllocator;
using Platform::HostVector;

struct Viewport {
  f32 left, top, width, height, nearZ, farZ;
  bool jitter;  // set through GXSetViewportJitter
  u32 field;
};

struct Rect {
  u32 left, top, width, height;
};

struct Texture {
  bool loaded;
  u32 image;  // address of the texels
  u16 width, height;
  u32 format, wrapS, wrapT, minFilter, magFilter;
  bool mipmap;
  f32 minLod, maxLod, lodBias;
  u32 tlut;  // palette slot of a colour-index format
  // CRC-32 of the texels as they were when the texture was loaded (the image
  // buffer may be rewritten for the next draw). Made only while the pipe
  // draws or logs, the only readers of it: a texture loaded while neither
  // does is summed (summed false until then) when drawing or logging starts.
  u32 checksum;
  bool summed;
};

struct TexCoordGen {
  u32 func, src, mtx;
  bool normalize;
  u32 postMtx;
};

struct TevStage {
  u32 mode;  // GXTevMode of the last GXSetTevOp
  u32 coord, map, color;
  // Inputs a, b, c, d and the operation of the colour and alpha halves.
  u32 colorIn[4], alphaIn[4];
  u32 colorOp, colorBias, colorScale, colorOut;
  bool colorClamp;
  u32 alphaOp, alphaBias, alphaScale, alphaOut;
  bool alphaClamp;
  u32 kColorSel, kAlphaSel;
  u32 rasSwap, texSwap;
  bool direct;  // no indirect texturing
  // With indirect texturing: the indirect stage and matrix (GXIndTexMtxID),
  // and the stage's place (1 to 3) in a bump-mapped specular triple.
  u32 indStage, indMtx, indBumpST;
};

// A palette slot (GXLoadTlut).
struct PaletteSlot {
  bool loaded;
  u32 data;  // address of the entries
  u32 format, count;
  u32 checksum;  // CRC-32 of the entries when loaded (made as a texture's)
  bool summed;
};

struct IndirectMatrix {
  f32 m[2][3];
  s32 scaleExp;
};

struct IndirectOrder {
  u32 coord, map;
};

// A lighting channel (GX_COLOR0, GX_COLOR1, GX_ALPHA0, GX_ALPHA1).
struct Channel {
  bool enable;
  u32 ambSrc, matSrc, lightMask, diffuse, attn;
  GXColor amb, mat;
};

struct Fog {
  u32 type;
  f32 startZ, endZ, nearZ, farZ;
  GXColor color;
  bool rangeAdjust;
  u32 center;
  u16 adjust[10];
};

struct AttrFormat {
  u32 count, type;
  u8 frac;
};

struct State {
  bool initialised;  // GXInit was called
  u32 fifoBase, fifoSize;
  u32 xfFlush;  // GXSetMisc(GX_MT_XF_FLUSH, n)
  u32 cullMode;
  Viewport viewport;
  Rect scissor;
  u32 projectionType;
  f32 projection[4][4];
  f32 posMtx[kPosMatrices][3][4];
  u32 currentMtx;
  f32 texMtx[kTexMatrices][3][4];
  u32 texMtxType[kTexMatrices];
  f32 postTexMtx[kPostTexMatrices][3][4];
  bool zCompare;
  u32 zFunc;
  bool zUpdate;
  bool colorUpdate, alphaUpdate;
  u32 blendMode, blendSrc, blendDst, logicOp;
  u32 pixelFormat, zFormat;
  u32 numChans, numTexGens, numTevStages;
  TexCoordGen texGen[GX_MAX_TEXCOORD];
  bool texOffsetLine[GX_MAX_TEXCOORD], texOffsetPoint[GX_MAX_TEXCOORD];
  TevStage tev[GX_MAX_TEVSTAGE];
  GXColor tevColor[4];  // GX_TEVPREV, GX_TEVREG0 to 2
  GXColor kColor[4];
  u32 swapTable[4][4];  // per table: the channel read for red, green, blue, alpha
  u32 numIndStages;
  IndirectMatrix indMtx[3];
  IndirectOrder indOrder[4];
  u32 alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
  bool zCompBeforeTex;
  bool dstAlphaEnable;
  u32 dstAlpha;
  bool dither;
  u32 pointSize, pointTexOffset, lineWidth, lineTexOffset;  // sixths of a pixel
  f32 zScale, zOffset;
  bool coPlanar;
  u32 clipMode;
  u32 zTexOp, zTexFormat, zTexBias;
  f32 nrmMtx[kPosMatrices][3][3];
  Channel chan[4];
  GXLightObj lights[8];
  Fog fog;
  u32 arrayBase[GX_MAX_ARRAY];
  u32 arrayStride[GX_MAX_ARRAY];
  // SetArrayEntries: a bit per array whose entries are known, and their number.
  u32 arrayBounded;
  u32 arrayEntries[GX_MAX_ARRAY];
  Rect texCopySrc;
  u32 texCopyDstWidth, texCopyDstHeight, texCopyFormat;
  bool texCopyMipmap;
  u32 vtxDesc[GX_VA_MAX_ATTR];
  AttrFormat vtxAttr[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
  Texture texMap[GX_MAX_TEXMAP];
  PaletteSlot tlut[GX_MAX_TLUT];
  GXColor copyClearColor;
  u32 copyClearZ;
  Rect copySrc;
  u32 copyDstWidth, copyDstHeight;
  f32 copyYScale;
  bool copyAA, copyVFilter;
  u8 samplePattern[12][2];
  u8 vfilter[7];
  u32 gamma;
};

// One vertex as sent: position (z 0 when two components were sent), the
// first texture coordinate and the first colour (0xRRGGBBAA), and the
// normal, binormal and tangent (zero where they were not sent); integer
// values are scaled by the attribute format's fraction bits.
struct Vertex {
  f32 pos[3];
  f32 tex[2];
  u32 color;
  f32 nbt[3][3];  // normal, binormal, tangent
};

// A draw's pipe state: one copy shared by the draws between two changes,
// read as d.state->cullMode or passed as a `const State&`.
class StateRef {
 public:
  StateRef() = default;
  StateRef(const StateRef& other);
  StateRef& operator=(const StateRef& other);
  ~StateRef();
  const State* operator->() const { return &block_->state; }
  const State& operator*() const { return block_->state; }
  operator const State&() const { return block_->state; }

  struct Block {
    std::atomic<int> refs;
    State state;
  };
  explicit StateRef(Block* block);  // takes a reference of its own

 private:
  Block* block_ = nullptr;
};

struct Draw {
  u32 primitive;  // GXPrimitive
  u32 vtxFmt;
  HostVector<Vertex> vertices;
  StateRef state;
};

constexpr int kMaxArgs = 8;

struct Call {
  CallId id;         // which function, e.g. CallId::GXSetCullMode
  const char* name;  // its name, for reports
  int argCount;
  f64 args[kMaxArgs];  // scalars and addresses as numbers
  int draw;            // for GXEnd and GXCallDisplayList: index into Frame::draws (the
                       // list's first draw), else -1
};

struct Frame {
  u32 number;  // 0 for the first frame since the reset
  HostVector<Call> calls;  // while a Recorder lives
  HostVector<Draw> draws;  // while a Recorder lives
  u32 copyDest;  // GXCopyDisp's destination (0 while the frame is open)
  bool copyClear;
  bool drawn;  // the software pipe was on at its copy (SetRasterising)
  u32 unlogged;  // calls past the frame's kMaxLogBytes, counted and not kept
};

// While one lives, frames keep their calls and draws. Any number may live at
// once; Reset leaves them.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
};

// Power-on state, empty log, no misuse counted (recorders stay).
void Reset();

// The pipe's state now.
State GetState();

// Frames ended since the reset, and of them those the software pipe drew.
u32 CompletedFrames();
u32 DrawnFrames();
// Whether the last display copy into the frame buffer (one of the last four
// copied into) was drawn; true for a buffer no copy wrote.
bool DisplayCopyDrawn(const void* xfb);
// The last ended frame; false before the first.
bool LastFrame(Frame* out);
// The ended frames still kept, oldest first.
std::vector<Frame> RecentFrames();
// The frame being recorded (not yet ended by a copy).
Frame CurrentFrame();

// Calls that broke the pipe's rules (a vertex outside GXBegin/GXEnd, a draw
// with a different number of vertices than announced, an id out of range);
// each is also reported.
int MisuseCount();

// The number of times that call was recorded in a frame.
int CountCalls(const Frame& frame, CallId id);

// The software pipe (Platform/GX/Raster.h): while it is on, every draw is
// also rasterised into the embedded frame buffer and every display copy
// writes its external frame buffer. Off at start and after Reset; the frame
// writer turns it on when frames are written (Platform/Host/FrameDump.h).
void SetRasterising(bool on);
bool Rasterising();
// Threads that draw the pipe's tiles: 1 draws on the calling thread alone,
// 0 (the default) one per core the process may use (Platform/Host/HostCores.h),
// at most 16. The pixels are the
// same whatever the number.
void SetRasterThreads(int threads);
int RasterThreads();
// A pixel of the embedded frame buffer as the pixel format in use reads it,
// and its depth (0 to 0xFFFFFF); x < 640, y < 528.
GXColor EfbPixel(int x, int y);
u32 EfbDepth(int x, int y);

// Pixels of an external frame buffer (two pixels in four bytes: luma,
// blue-difference, luma, red-difference; `stride` pixels a line) as RGB
// bytes, width x height x 3.
void XfbToRgb(const void* xfb, u32 stride, u32 width, u32 height, u8* rgb);

}  // namespace Platform::GX
