// Inside the software pipe: how a draw travels from its vertices to the
// pixels of the EFB.
//
// The vertex stage (RasterDraw.cpp) runs when a draw is made: it
// transforms, lights, clips and projects the vertices and sets each
// triangle up, exactly as before: edge functions on 1/16-pixel positions,
// planes of depth (double precision), of 1/w and of the varyings over w,
// all from the triangle's first vertex. The triangle goes into a queue
// with the draw's pixel job (what the pixel stage reads: combiner stages,
// textures, alpha compare, depth mode, blending), and into the bins of the
// 64 x 64 tiles its box touches.
//
// The queue is drawn (RasterQueue.cpp) when something reads or changes the
// EFB other than a draw (a copy, a clear, a test reading a pixel), when it
// grows large, or when drawing stops. Each tile is drawn by one thread,
// its triangles in the order they were made, so the bytes are the same
// whatever the number of threads. Inside a tile (RasterPixel.cpp) a
// triangle is covered in 8 x 8 blocks: blocks outside an edge are passed
// over, blocks inside all three take every pixel, the rest test each pixel
// with the integer edge functions stepped across the block. A block's row
// of eight pixels then runs through the pixel stage side by side, each
// value computed with the same operations in the same order as one pixel
// alone would (a plane's value is its value at the column plus its change
// down to the row), so every byte is what the one-pixel reference path
// (kept for the pipe's tests) makes.
//
// Most opaque draws leave in a pixel the colour of the last triangle whose
// depth passed there, computed from that triangle alone: no blending, an
// alpha compare that passes every value, the depth compared before
// texturing. Their triangles are only depth-tested as they come, each
// covered pixel noting the triangle that last passed there; the pixels are
// shaded once, by the triangles they name, before anything else draws in
// the tile and when the tile is done. The colour each pixel ends with is
// the one drawing every triangle in turn gives, with each hidden pixel
// shaded no more.
#pragma once

#include "Platform/GX/Raster.h"

#include <cstring>

namespace Platform::GX::Raster {

// Varyings: the two colour channels (RGBA, 0 to 255), then s, t, q of every
// texture coordinate generator.
constexpr int kColorVars = 8;
constexpr int kMaxVars = kColorVars + 3 * GX_MAX_TEXCOORD;

constexpr int kTileSize = 64;
constexpr int kTilesX = (kEfbWidth + kTileSize - 1) / kTileSize;
constexpr int kTilesY = (kEfbHeight + kTileSize - 1) / kTileSize;
constexpr int kTiles = kTilesX * kTilesY;

// A value over the screen: at the first vertex, and its change per pixel
// across and down.
struct Plane {
  f32 c, x, y;
};

// TEV inputs are read from a small file of values: the four registers,
// the stage's texture, rasterised and constant colours, and three fixed
// values. An input names a slot and whether it spreads the slot's alpha.
enum Slot : u8 { kSlotPrev = 0, kSlotReg0, kSlotReg1, kSlotReg2, kSlotTex, kSlotRas, kSlotKonst, kSlotOne, kSlotHalf, kSlotZero, kSlots };

struct Input {
  u8 slot;
  bool alpha;
};

struct StagePlan {
  Input color[4], alpha[4];
  int konst[4];  // the stage's constant colour and alpha
  u8 colorShape, alphaShape;  // TevShape bits of each half
  u16 slotsRead;              // bit per Slot an input reads
};

// What a half of a stage leaves out without changing a value: a zero term
// of d + lerp(a, b, c), and the clamp of a result that is always 0 to 255.
enum TevShape : u8 {
  kAZero = 1,      // a reads zero: lerp = (b c + 127) / 255
  kBZero = 2,      // b reads zero: lerp = (a (255 - c) + 127) / 255
  kCZero = 4,      // c reads zero: lerp = a
  kCOne = 8,       // c reads 255: lerp = b
  kDZero = 16,     // d reads zero
  kInRange = 32,   // adds lerp to zero without bias or scale: 0 to 255, no clamp
};

// What the pixel stage of a draw reads. Built zeroed, so that two draws
// with the same pixel work compare equal byte for byte and share one job.
struct PixelJob {
  int numStages;
  Stage stage[GX_MAX_TEVSTAGE];
  StagePlan plan[GX_MAX_TEVSTAGE];
  s16 reg[4][4];  // TevReg x RGBA, as each pixel starts
  u8 swap[4][4];
  u8 alphaComp[2], alphaRef[2], alphaOp;
  bool zBeforeTexture, zCompare, zUpdate;
  u32 zFunc;
  u32 blendMode, blendSrc, blendDst, logicOp;
  bool colorUpdate, alphaUpdate, dstAlphaEnable;
  u8 dstAlpha;
  u32 pixelFormat;
  int numTexGens;
  bool divideByQ[GX_MAX_TEXCOORD];  // projective or post-transformed: s and t over q
  Sampler sampler[GX_MAX_TEXMAP];
  const DecodedTexture* tex[GX_MAX_TEXMAP];
  // Taken from the above.
  bool usesGen[GX_MAX_TEXCOORD];
  bool usesChan[2];
  bool anyDerivatives;  // a sampler needs the level of detail
  bool earlyZ;          // depth compared before texturing
  bool onlyAddSub;      // no stage compares
  u8 registersRead;     // bit r: register r (kRegPrev to kReg2) is read before a stage writes it
  bool alphaAlways;     // the alpha compare passes every value
  u8 alphaPasses[32];   // bit a: alpha a passes
  bool deferrable;      // a pixel's colour is its last passing triangle's, from that triangle alone
  // Fog, blended into the colour after the alpha compare by the eye
  // distance the pixel's depth gives (SetFogJob tells how).
  bool fog;
  bool fogOrtho;
  u8 fogCurve;          // the fog type's low bits: 2 linear, 4 exp, 5 exp2, 6 reverse exp, 7 reverse exp2
  u8 fogColor[3];
  bool fogRange;        // the distance grows across the screen from fogCenter by fogAdjust
  s32 fogCenter;
  u16 fogAdjust[10];
  f32 fogNear, fogFar, fogStart, fogEnd;
};

// Fog's share of a pixel at column x with depth z (0 to kMaxDepth), in
// 256ths (0: no fog, 256: the fog colour alone).
int FogAmount(const PixelJob& j, int x, u32 z);
// A colour channel held to 0..255.
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The pixel's colour with its fog blended in (alpha unchanged).
inline void ApplyFog(const PixelJob& j, int x, u32 z, int color[4]) {
  const int f = FogAmount(j, x, z);
  for (int k = 0; k < 3; ++k) color[k] = (color[k] * (256 - f) + j.fogColor[k] * f + 128) >> 8;
}

// A triangle set up for the pixel stage: the pixels whose centres it may
// hold (inside the scissor), its edge functions at the centre of the box's
// first pixel, and its planes from its first vertex.
struct TriJob {
  u32 job;         // its draw's PixelJob
  u32 vars;        // its first varying plane in the queue's planes (nv of them)
  s32 x0, y0, x1, y1;  // pixel box, inclusive
  s32 aX, aY;          // the first vertex, in 1/16 pixel
  s64 e[3];            // edge i (opposite vertex i) at (x0, y0)
  s64 stepX[3], stepY[3];
  s64 bias[3];         // 0 on a top or left edge, else 1
  f64 z, zx, zy;       // depth plane
  Plane w;             // 1/w
  u8 flags;
  u32 fillColor;  // with kFill: the colour word every pixel takes
  u32 fillDepth;  // with kFill and kFillDepth: the depth every pixel takes
};

enum TriFlags : u8 {
  kConstantW = 1,   // 1/w is the same everywhere: one reciprocal serves the triangle
  kFill = 2,        // every covered pixel takes fillColor (flat, untextured, written without reading the EFB)
  kFillDepth = 4,   // ... and fillDepth
  kFillNoColor = 8  // ... but no colour (the alpha compare fails it)
};

// An upper bound of the depths in each 8 x 8 block of the EFB, so that a
// triangle whose depths in a block all lie beyond it can pass the block
// over when the depth test keeps the nearer or equal depths. A depth
// written through such a test never rises, so the bound holds; writes that
// could raise a depth raise the bound, and a block a triangle covers whole
// takes the exact greatest of its depths.
constexpr int kBlocksX = kEfbWidth / 8, kBlocksY = kEfbHeight / 8;
extern u32 efbDepthBound[kBlocksY][kBlocksX];
// The bounds of the blocks that the rectangle x0, y0 to x1, y1 (inclusive)
// touches are raised to at least `depth`; blocks wholly inside it take
// `depth` itself when `exact`.
void RaiseDepthBound(int x0, int y0, int x1, int y1, u32 depth, bool exact);

// The words from first up to (not including) last set to value, eight at a
// time where they can be (a fill the compiler leaves one word a step).
inline void FillWords(u32* first, u32* last, u32 value) {
  const u64 pair = value | (static_cast<u64>(value) << 32);
  const u64 eight[4] = {pair, pair, pair, pair};
  for (; last - first >= 8; first += 8) std::memcpy(first, eight, sizeof eight);
  for (; first < last; ++first) *first = value;
}
// Whether a pixel's colour word is made from the source alone, with
// nothing of what the EFB held: no blending, and every part of the word
// written (the alpha of the RGBA6 layout too).
inline bool WordFromSource(const PixelJob& j) {
  return j.blendMode == GX_BM_NONE && j.colorUpdate &&
         (j.alphaUpdate || j.dstAlphaEnable || j.pixelFormat != GX_PF_RGBA6_Z24);
}
// Whether every depth a test with this function lets through is at most
// the one stored.
inline bool KeepsDepthsDown(u32 zFunc) {
  return zFunc == GX_LESS || zFunc == GX_LEQUAL || zFunc == GX_EQUAL || zFunc == GX_NEVER;
}

// A clear waiting in a tile for the tile's next drawing (or any reading of
// the EFB): the rectangle x0, y0 to x1, y1 (inclusive) takes the colour
// and depth. The thread that draws the tile fills it just before the
// tile's triangles, while the tile is in its cache.
struct TileClear {
  bool waiting;
  s32 x0, y0, x1, y1;
  u32 color, depth;
};

// Tiles drawn again from memory (RasterRecall.cpp). A tile's drawing reads
// nothing of the EFB but the tile: its words and depth bounds, as far as
// its waiting clear leaves them, then its triangles in order (their set-up,
// planes and pixel jobs) and the drawing path; and it writes only the
// tile. The last drawings of each tile are kept, each known by a
// description of that work (RasterQueue.cpp writes it); a tile whose work
// is described alike, over the same words and bounds, is not drawn again:
// the words and bounds that drawing left are written back, the same bytes.
// Only the thread drawing a tile reads or writes the tile's drawings.
// A pixel job's name in descriptions: the same number for jobs of the same
// bytes whose textures are the same decodings, and only for those.
u64 NameJob(const PixelJob& job);
// True when the tile's work was drawn before over the same EFB: the EFB
// then holds what it left (the clear is done too).
bool RecallTile(int tile, const HostVector<u8>& description);
// Whether the tile's drawing now is described and looked up at all: not
// while the tile stands aside for finding no repeats (RasterRecall.cpp).
bool RecallTried(int tile);
// Otherwise the drawing is kept in place of the tile's oldest: called
// before it (the description is taken, the EFB it reads copied) and after
// it (what it left copied), with the kept drawing's number.
int RememberBefore(int tile, const TileClear& clear, HostVector<u8>& description);
void RememberAfter(int tile, int kept);
// Every writing of the EFB but a drawing's says so: a tile's clear or
// drawing not kept, or the whole EFB (the kept drawings stay; the tile is
// no longer known to hold one as it left it).
void TileWritten(int tile);
void TileCleared(int tile, const TileClear& clear);  // the clear filled now
// Whether the tile holds what the clear would leave: cleared whole with the
// same colour and depth, and written by nothing since.
bool TileHoldsClear(int tile, const TileClear& clear);
void EfbWritten();
// A number for the tile's words (changed by the tile's drawing thread in a
// flush, or by the pipe's caller between flushes): the same number, the
// same words. A tile written back from a kept drawing takes the number it
// took when that drawing was made; a tile a clear fills whole, one made of
// the clear's colour and depth.
u64 TileEpoch(int tile);

// The queue (RasterQueue.cpp). Nothing here locks: the graphics stand-in
// calls it with its lock held.
PixelJob* NewJob();                   // zeroed, to be filled, then committed
u32 CommitJob();                      // its index (one equal to the last job's is shared)
const PixelJob& Job(u32 index);
TriJob* NewTriangle(int planes, Plane** vars);  // room for one more, with `planes` varying planes
void CommitTriangle();                // bins the triangle NewTriangle gave
void DropTriangle();                  // or gives it back
bool Pending();
void Flush();
// Runs task(part, arg) for parts 0 to parts - 1 on the drawing threads
// (the caller's among them), as many of them as `useful` parts can keep
// busy, and returns when every part is done.
void Share(int parts, int useful, void (*task)(int part, void* arg), void* arg);
// The rectangle x0, y0 to x1, y1 (inclusive, inside the EFB) takes the
// colour word and the depth: at once as far as anything can tell, filled
// by the tiles' threads when they next draw (Flush).
void ClearRect(int x0, int y0, int x1, int y1, u32 color, u32 depth);

// A tile as one thread draws it (RasterPixel.cpp): its rectangle, and the
// triangles of deferrable draws whose pixels wait to be shaded, each
// pixel naming the last of them (1 up) that passed there, 0 for none.
constexpr u32 kMaxWaiting = 1024;
// A row of owner words: eight that stay 0xFFFFFFFF (no triangle's), then
// the tile's columns.
constexpr int kOwnerPad = 8, kOwnerStride = kOwnerPad + kTileSize;
struct TileWork {
  int rx0, ry0, rx1, ry1;
  int wx0, wy0, wx1, wy1;  // the rectangle the waiting triangles touch
  u32 waiting;
  struct Waiting {
    const TriJob* t;
    const PixelJob* j;
    const Plane* vars;
  } tris[kMaxWaiting];
  alignas(32) u32 owner[kTileSize][kOwnerStride];
};
// The pixel stage: a tile's drawing begins, its triangles are drawn in
// order (the part inside the tile), and it ends with every pixel shaded.
void BeginTile(TileWork& tile, int tileIndex);
void DrawInTile(TileWork& tile, const TriJob& tri, const PixelJob& job, const Plane* vars);
void EndTile(TileWork& tile);
// Draws every pixel of triangles one at a time through the general path
// (the pipe's tests compare the two).
extern bool gOnePixelAtATime;
// Draws with the x86-64 base instructions even where the processor has
// AVX2 (the pipe's tests compare the two).
extern bool gBaseInstructionsOnly;
bool UseAvx2();

// Texture memory a queued draw may still read is freed after the queue is
// drawn (RasterTexture.cpp).
void FreeRetiredTextures();

// The alpha compare and the depth compare, as the pixel stage and the
// set-up use them.
bool Compare(u32 func, u32 a, u32 b);
bool AlphaPasses(const PixelJob& j, int alpha);
// The colour the combiner stages make for one pixel from its rasterised
// colours and texture coordinates.
struct Coord {
  f32 u, v;
  f32 dudx, dvdx, dudy, dvdy;  // only where a sampler needs the level of detail
};
void RunTev(const PixelJob& j, const int ras[2][4], const Coord* coords, int out[4]);
// Blends and writes a pixel's colour as the job says.
void WritePixel(const PixelJob& j, int x, int y, const int src[4]);

}  // namespace Platform::GX::Raster
