// The software pipe's geometry and pixel stages.
#include "Platform/GX/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Platform::GX::Raster {
EfbPixel efb[kEfbHeight][kEfbWidth];
}  // namespace Platform::GX::Raster

namespace {

using namespace Platform::GX;
using namespace Platform::GX::Raster;

// Varyings: the two colour channels (RGBA, 0 to 255), then s, t, q of every
// texture coordinate generator.
constexpr int kColorVars = 8;
constexpr int kMaxVars = kColorVars + 3 * GX_MAX_TEXCOORD;
// Geometry is clipped at twice the viewport's extent around its centre;
// inside that, the scissor decides.
constexpr f32 kGuardBand = 2.0f;
constexpr f32 kMaxScreen = 16384.0f;

struct ClipVertex {
  f32 c[4];  // clip-space position
  f32 v[kMaxVars];
};

struct ScreenVertex {
  s32 X, Y;  // 1/16 pixel
  f64 z;     // 0 to 0xFFFFFF
  f32 iw;    // 1 / w
  f32 v[kMaxVars];  // varyings divided by w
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
};

struct Ctx {
  const Setup* s;
  int nv;
  f32 halfW, halfH, left, top;
  f64 zScale, zOffset;
  const DecodedTexture* tex[GX_MAX_TEXMAP];
  bool usesGen[GX_MAX_TEXCOORD];
  bool usesChan[2];
  bool anyDerivatives;
  StagePlan plan[GX_MAX_TEVSTAGE];
};

// --- Small helpers -----------------------------------------------------------------------

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline s32 FloorDiv16(s64 v) { return static_cast<s32>(v >= 0 ? v / 16 : -((-v + 15) / 16)); }
inline s32 CeilDiv16(s64 v) { return static_cast<s32>(v >= 0 ? (v + 15) / 16 : -((-v) / 16)); }

inline bool Compare(u32 func, u32 a, u32 b) {
  switch (func) {
    case GX_NEVER: return false;
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return true;
  }
}

// log2(r) in sixteenths, from the exponent and a table of 2^(k/16).
int Log2Sixteenths(f32 r) {
  static const f32 kSteps[16] = {1.0f,        1.04427373f, 1.09050775f, 1.13878858f, 1.18920708f, 1.24185777f,
                                 1.29683959f, 1.35425556f, 1.41421354f, 1.47682619f, 1.54221082f, 1.61049032f,
                                 1.68179286f, 1.75625217f, 1.8340081f,  1.91520655f};
  if (!(r > 1.0e-20f)) return -16 * 64;
  if (!(r < 1.0e20f)) r = 1.0e20f;
  int e;
  const f32 m2 = std::frexp(r, &e) * 2.0f;
  int frac = 0;
  while (frac < 15 && m2 >= kSteps[frac + 1]) ++frac;
  return (e - 1) * 16 + frac;
}

// --- Textures ---------------------------------------------------------------------------

inline int Wrap(int i, int size, u32 mode) {
  if (i >= 0 && i < size) return i;
  if (mode == GX_CLAMP) return i < 0 ? 0 : (i >= size ? size - 1 : i);
  if (mode == GX_MIRROR) {
    const int period = 2 * size;
    int m = i % period;
    if (m < 0) m += period;
    return m < size ? m : period - 1 - m;
  }
  int m = i % size;
  return m < 0 ? m + size : m;
}

// Texel coordinates are kept well inside the integer range.
inline f32 ClampCoord(f32 v) { return v > 1.0e6f ? 1.0e6f : (v < -1.0e6f ? -1.0e6f : (v == v ? v : 0.0f)); }

inline void SampleLevel(const Sampler& sm, const DecodedTexture& dt, u32 level, bool linear, f32 u, f32 v, int out[4]) {
  const int w = static_cast<int>(LevelExtent(sm.width, level)), h = static_cast<int>(LevelExtent(sm.height, level));
  const u8* base = dt.rgba + static_cast<size_t>(dt.levelOffset[level]) * 4;
  auto texel = [&](int x, int y) { return base + (static_cast<size_t>(Wrap(y, h, sm.wrapT)) * w + Wrap(x, w, sm.wrapS)) * 4; };
  const f32 tu = ClampCoord(u * static_cast<f32>(w)), tv = ClampCoord(v * static_cast<f32>(h));
  if (!linear) {
    const u8* p = texel(static_cast<int>(std::floor(tu)), static_cast<int>(std::floor(tv)));
    out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
    return;
  }
  // Bilinear between the four texel centres around the point, with 8-bit weights.
  const int fu = static_cast<int>(std::floor((tu - 0.5f) * 256.0f));
  const int fv = static_cast<int>(std::floor((tv - 0.5f) * 256.0f));
  const int x0 = fu >> 8, y0 = fv >> 8, wx = fu & 255, wy = fv & 255;
  const u8* c00 = texel(x0, y0);
  const u8* c10 = texel(x0 + 1, y0);
  const u8* c01 = texel(x0, y0 + 1);
  const u8* c11 = texel(x0 + 1, y0 + 1);
  for (int k = 0; k < 4; ++k) {
    const int top = c00[k] * (256 - wx) + c10[k] * wx;
    const int bottom = c01[k] * (256 - wx) + c11[k] * wx;
    out[k] = (top * (256 - wy) + bottom * wy + 32768) >> 16;
  }
}

struct Coord {
  f32 u, v;
  f32 dudx, dvdx, dudy, dvdy;  // only where a sampler needs the level of detail
};

inline void Sample(const Sampler& sm, const DecodedTexture* dt, const Coord& c, int out[4]) {
  if (!dt) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const DecodedTexture& lv = *dt;
  if (!sm.needsLod) {
    SampleLevel(sm, lv, 0, sm.magFilter == GX_LINEAR, c.u, c.v, out);
    return;
  }
  const f32 w = static_cast<f32>(sm.width), h = static_cast<f32>(sm.height);
  f32 rho = std::fabs(c.dudx) * w;
  rho = std::fmax(rho, std::fabs(c.dvdx) * h);
  rho = std::fmax(rho, std::fabs(c.dudy) * w);
  rho = std::fmax(rho, std::fabs(c.dvdy) * h);
  int lod = Log2Sixteenths(rho) + static_cast<int>(std::floor(sm.lodBias * 16.0f + 0.5f));
  if (lod <= 0) {
    SampleLevel(sm, lv, 0, sm.magFilter == GX_LINEAR, c.u, c.v, out);
    return;
  }
  const int minLod = static_cast<int>(std::floor(sm.minLod * 16.0f + 0.5f));
  int maxLod = static_cast<int>(std::floor(sm.maxLod * 16.0f + 0.5f));
  if (maxLod > static_cast<int>(sm.levels - 1) * 16) maxLod = static_cast<int>(sm.levels - 1) * 16;
  if (lod < minLod) lod = minLod;
  if (lod > maxLod) lod = maxLod;
  if (lod < 0) lod = 0;
  const u32 f = sm.minFilter;
  const bool linear = f == GX_LINEAR || f == GX_LIN_MIP_NEAR || f == GX_LIN_MIP_LIN;
  if (f == GX_NEAR || f == GX_LINEAR || sm.levels == 1) {
    SampleLevel(sm, lv, 0, linear, c.u, c.v, out);
  } else if (f == GX_NEAR_MIP_NEAR || f == GX_LIN_MIP_NEAR) {
    u32 level = static_cast<u32>((lod + 8) >> 4);
    if (level > sm.levels - 1) level = sm.levels - 1;
    SampleLevel(sm, lv, level, linear, c.u, c.v, out);
  } else {
    const u32 l0 = static_cast<u32>(lod >> 4);
    const int frac = lod & 15;
    SampleLevel(sm, lv, l0, linear, c.u, c.v, out);
    if (frac && l0 + 1 < sm.levels) {
      int next[4];
      SampleLevel(sm, lv, l0 + 1, linear, c.u, c.v, next);
      for (int k = 0; k < 4; ++k) out[k] = (out[k] * (16 - frac) + next[k] * frac + 8) >> 4;
    }
  }
}

// --- Colour combiner ---------------------------------------------------------------------

inline int KonstFraction(u8 sel) {
  static const int kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
  return kFractions[sel & 7];
}

void KonstColor(const Setup& s, u8 sel, int out[4]) {
  if (sel < 8) {
    out[0] = out[1] = out[2] = KonstFraction(sel);
  } else if (sel >= 12 && sel <= 15) {
    const GXColor& k = s.konst[sel - 12];
    out[0] = k.r, out[1] = k.g, out[2] = k.b;
  } else if (sel >= 16 && sel <= 31) {
    const GXColor& k = s.konst[(sel - 16) & 3];
    const u8 comps[4] = {k.r, k.g, k.b, k.a};
    out[0] = out[1] = out[2] = comps[(sel - 16) >> 2];
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

int KonstAlpha(const Setup& s, u8 sel) {
  if (sel < 8) return KonstFraction(sel);
  if (sel >= 16 && sel <= 31) {
    const GXColor& k = s.konst[(sel - 16) & 3];
    const u8 comps[4] = {k.r, k.g, k.b, k.a};
    return comps[(sel - 16) >> 2];
  }
  return 0;
}

// d ± lerp(a, b, c), biased, scaled and clamped; a, b and c are 8-bit.
inline int Combine(int a, int b, int c, int d, const Combiner& m) {
  a &= 255, b &= 255, c &= 255;
  const int lerp = static_cast<int>((static_cast<unsigned>(a * (255 - c) + b * c) + 127u) / 255u);
  int v = m.op == kOpSub ? d - lerp : d + lerp;
  if (m.bias == kBiasAddHalf) v += 128;
  else if (m.bias == kBiasSubHalf) v -= 128;
  switch (m.scale) {
    case kScale2: v *= 2; break;
    case kScale4: v *= 4; break;
    case kDivide2: v >>= 1; break;
    default: break;
  }
  return v;
}

inline int ClampRegister(int v, bool clamp) {
  if (clamp) return Clamp255(v);
  return v < -1024 ? -1024 : (v > 1023 ? 1023 : v);
}

// The comparison operations: c is added where a compares true against b
// (per component, or a whole 8, 16 or 24-bit value read from r, g, b).
bool CompareTrue(u8 op, const int a[4], const int b[4], int comp) {
  const bool gt = (op & 1) == 0;
  auto wide = [](const int v[4], int n) {
    u32 x = 0;
    for (int i = n - 1; i >= 0; --i) x = (x << 8) | static_cast<u32>(v[i] & 255);
    return x;
  };
  u32 x, y;
  switch (op) {
    case kOpCompR8Gt:
    case kOpCompR8Eq: x = wide(a, 1), y = wide(b, 1); break;
    case kOpCompGR16Gt:
    case kOpCompGR16Eq: x = wide(a, 2), y = wide(b, 2); break;
    case kOpCompBGR24Gt:
    case kOpCompBGR24Eq: x = wide(a, 3), y = wide(b, 3); break;
    default: x = static_cast<u32>(a[comp] & 255), y = static_cast<u32>(b[comp] & 255); break;
  }
  return gt ? x > y : x == y;
}

Input ColorInput(u8 arg) {
  switch (arg) {
    case kCPrev: return {kSlotPrev, false};
    case kAPrev: return {kSlotPrev, true};
    case kC0: return {kSlotReg0, false};
    case kA0: return {kSlotReg0, true};
    case kC1: return {kSlotReg1, false};
    case kA1: return {kSlotReg1, true};
    case kC2: return {kSlotReg2, false};
    case kA2: return {kSlotReg2, true};
    case kTexC: return {kSlotTex, false};
    case kTexA: return {kSlotTex, true};
    case kRasC: return {kSlotRas, false};
    case kRasA: return {kSlotRas, true};
    case kOne: return {kSlotOne, false};
    case kHalf: return {kSlotHalf, false};
    case kKonstC: return {kSlotKonst, false};
    default: return {kSlotZero, false};
  }
}

Input AlphaInput(u8 arg) {
  const u8 slots[8] = {kSlotPrev, kSlotReg0, kSlotReg1, kSlotReg2, kSlotTex, kSlotRas, kSlotKonst, kSlotZero};
  return {slots[arg & 7], true};
}

void PlanStages(Ctx* ctx) {
  const Setup& s = *ctx->s;
  for (int i = 0; i < s.numStages; ++i) {
    const Stage& st = s.stage[i];
    StagePlan& p = ctx->plan[i];
    const u8 cargs[4] = {st.color.a, st.color.b, st.color.c, st.color.d};
    const u8 aargs[4] = {st.alpha.a, st.alpha.b, st.alpha.c, st.alpha.d};
    for (int j = 0; j < 4; ++j) {
      p.color[j] = ColorInput(cargs[j]);
      p.alpha[j] = AlphaInput(aargs[j]);
    }
    KonstColor(s, st.kcolor, p.konst);
    p.konst[3] = KonstAlpha(s, st.kalpha);
  }
}

inline int Read(const int v[kSlots][4], const Input& in, int k) { return v[in.slot][in.alpha ? 3 : k]; }

void RunTev(const Ctx& ctx, const int ras[2][4], const Coord* coords, int out[4]) {
  const Setup& s = *ctx.s;
  int v[kSlots][4];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) v[kSlotPrev + r][k] = s.reg[r][k];
  for (int k = 0; k < 4; ++k) v[kSlotOne][k] = 255, v[kSlotHalf][k] = 128, v[kSlotZero][k] = 0;
  int lastColor = 0, lastAlpha = 0;
  for (int i = 0; i < s.numStages; ++i) {
    const Stage& st = s.stage[i];
    const StagePlan& p = ctx.plan[i];
    if (st.readsTexture) {
      int texel[4];
      Sample(s.sampler[st.map], ctx.tex[st.map], coords[st.coord], texel);
      const u8* swap = s.swap[st.texSwap & 3];
      for (int k = 0; k < 4; ++k) v[kSlotTex][k] = texel[swap[k]];
    }
    if (st.channel < 2) {
      const u8* swap = s.swap[st.rasSwap & 3];
      for (int k = 0; k < 4; ++k) v[kSlotRas][k] = ras[st.channel][swap[k]];
    } else {
      for (int k = 0; k < 4; ++k) v[kSlotRas][k] = 0;
    }
    for (int k = 0; k < 4; ++k) v[kSlotKonst][k] = p.konst[k];
    int result[4];
    for (int k = 0; k < 4; ++k) {
      const Combiner& m = k < 3 ? st.color : st.alpha;
      const Input* in = k < 3 ? p.color : p.alpha;
      const int d = Read(v, in[3], k);
      int r;
      if (m.op <= kOpSub) {
        r = Combine(Read(v, in[0], k), Read(v, in[1], k), Read(v, in[2], k), d, m);
      } else {
        // The comparisons read whole inputs a and b.
        int a[4], b[4];
        for (int j = 0; j < 4; ++j) a[j] = Read(v, in[0], j), b[j] = Read(v, in[1], j);
        r = d + (CompareTrue(m.op, a, b, k) ? (Read(v, in[2], k) & 255) : 0);
      }
      result[k] = ClampRegister(r, m.clamp);
    }
    for (int k = 0; k < 3; ++k) v[kSlotPrev + (st.color.out & 3)][k] = result[k];
    v[kSlotPrev + (st.alpha.out & 3)][3] = result[3];
    lastColor = st.color.out & 3;
    lastAlpha = st.alpha.out & 3;
  }
  out[0] = Clamp255(v[kSlotPrev + lastColor][0]);
  out[1] = Clamp255(v[kSlotPrev + lastColor][1]);
  out[2] = Clamp255(v[kSlotPrev + lastColor][2]);
  out[3] = Clamp255(v[kSlotPrev + lastAlpha][3]);
}

// --- Pixel operations --------------------------------------------------------------------

bool AlphaPasses(const Setup& s, int alpha) {
  const bool a = Compare(s.alphaComp[0], static_cast<u32>(alpha), s.alphaRef[0]);
  const bool b = Compare(s.alphaComp[1], static_cast<u32>(alpha), s.alphaRef[1]);
  switch (s.alphaOp) {
    case kAlphaOr: return a || b;
    case kAlphaXor: return a != b;
    case kAlphaXnor: return a == b;
    default: return a && b;
  }
}

// A blend factor; `other` is the colour on the far side (the destination
// for a source factor and the source for a destination factor).
inline int Factor(u32 code, const int src[4], const int other[4], const int dst[4], int k) {
  switch (code) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case GX_BL_SRCCLR: return other[k];
    case GX_BL_INVSRCCLR: return 255 - other[k];
    case GX_BL_SRCALPHA: return src[3];
    case GX_BL_INVSRCALPHA: return 255 - src[3];
    case GX_BL_DSTALPHA: return dst[3];
    default: return 255 - dst[3];
  }
}

inline int Logic(u32 op, int s, int d) {
  int v;
  switch (op) {
    case GX_LO_CLEAR: v = 0; break;
    case GX_LO_AND: v = s & d; break;
    case GX_LO_REVAND: v = s & ~d; break;
    case GX_LO_COPY: v = s; break;
    case GX_LO_INVAND: v = ~s & d; break;
    case GX_LO_NOOP: v = d; break;
    case GX_LO_XOR: v = s ^ d; break;
    case GX_LO_OR: v = s | d; break;
    case GX_LO_NOR: v = ~(s | d); break;
    case GX_LO_EQUIV: v = ~(s ^ d); break;
    case GX_LO_INV: v = ~d; break;
    case GX_LO_REVOR: v = s | ~d; break;
    case GX_LO_INVCOPY: v = ~s; break;
    case GX_LO_INVOR: v = ~s | d; break;
    case GX_LO_NAND: v = ~(s & d); break;
    default: v = 255; break;
  }
  return v & 255;
}

void WritePixel(const Setup& s, int x, int y, const int src[4]) {
  u32& word = efb[y][x].color;
  const GXColor d = DecodeColor(word, s.pixelFormat);
  const int dst[4] = {d.r, d.g, d.b, d.a};
  int out[4];
  switch (s.blendMode) {
    case GX_BM_BLEND:
      for (int k = 0; k < 4; ++k) {
        const int sf = Factor(s.blendSrc, src, dst, dst, k);
        const int df = Factor(s.blendDst, src, src, dst, k);
        const int v = static_cast<int>((static_cast<unsigned>(src[k] * sf + dst[k] * df) + 127u) / 255u);
        out[k] = v > 255 ? 255 : v;
      }
      break;
    case GX_BM_SUBTRACT:
      for (int k = 0; k < 4; ++k) out[k] = Clamp255(dst[k] - src[k]);
      break;
    case GX_BM_LOGIC:
      for (int k = 0; k < 4; ++k) out[k] = Logic(s.logicOp, src[k], dst[k]);
      break;
    default:
      for (int k = 0; k < 4; ++k) out[k] = src[k];
      break;
  }
  if (s.dstAlphaEnable) out[3] = s.dstAlpha;
  GXColor c{static_cast<u8>(s.colorUpdate ? out[0] : dst[0]), static_cast<u8>(s.colorUpdate ? out[1] : dst[1]),
            static_cast<u8>(s.colorUpdate ? out[2] : dst[2]),
            static_cast<u8>(s.alphaUpdate || s.dstAlphaEnable ? out[3] : dst[3])};
  if (!s.colorUpdate && !s.alphaUpdate && !s.dstAlphaEnable) return;
  word = EncodeColor(c, s.pixelFormat);
}

// --- Triangles ---------------------------------------------------------------------------

struct Plane {
  f32 c, x, y;  // value at the first vertex, change per pixel across and down
};

struct Edge {
  s64 value;  // at the first pixel centre of the row being scanned
  s64 stepX, stepY;
  s64 bias;  // 0 on a top or left edge, 1 elsewhere: a centre on the edge belongs to one triangle only
};

Edge MakeEdge(const ScreenVertex& a, const ScreenVertex& b, s32 x, s32 y) {
  const s64 dx = static_cast<s64>(b.X) - a.X, dy = static_cast<s64>(b.Y) - a.Y;
  Edge e;
  e.value = dx * (static_cast<s64>(y) - a.Y) - dy * (static_cast<s64>(x) - a.X);
  e.stepX = -dy * 16;
  e.stepY = dx * 16;
  e.bias = (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1;
  return e;
}

void RasterTriangle(const Ctx& ctx, const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c, bool cull) {
  const Setup& s = *ctx.s;
  s64 area2 = (static_cast<s64>(b->X) - a->X) * (static_cast<s64>(c->Y) - a->Y) -
              (static_cast<s64>(c->X) - a->X) * (static_cast<s64>(b->Y) - a->Y);
  if (area2 == 0) return;
  if (cull) {
    // Clockwise on the screen is the front.
    const bool front = area2 > 0;
    if (s.cullMode == GX_CULL_ALL || (s.cullMode == GX_CULL_BACK && !front) || (s.cullMode == GX_CULL_FRONT && front))
      return;
  }
  if (area2 < 0) {
    const ScreenVertex* t = b;
    b = c, c = t;
    area2 = -area2;
  }
  // Pixels whose centres lie in the bounding box, inside the scissor.
  const s32 minX = std::min(a->X, std::min(b->X, c->X)), maxX = std::max(a->X, std::max(b->X, c->X));
  const s32 minY = std::min(a->Y, std::min(b->Y, c->Y)), maxY = std::max(a->Y, std::max(b->Y, c->Y));
  const s32 px0 = std::max(CeilDiv16(static_cast<s64>(minX) - 8), s.scissor[0]);
  const s32 px1 = std::min(FloorDiv16(static_cast<s64>(maxX) - 8), s.scissor[2] - 1);
  const s32 py0 = std::max(CeilDiv16(static_cast<s64>(minY) - 8), s.scissor[1]);
  const s32 py1 = std::min(FloorDiv16(static_cast<s64>(maxY) - 8), s.scissor[3] - 1);
  if (px0 > px1 || py0 > py1) return;

  // Edge functions at the first pixel centre; edge i lies opposite vertex i.
  const s32 sx = px0 * 16 + 8, sy = py0 * 16 + 8;
  Edge e[3] = {MakeEdge(*b, *c, sx, sy), MakeEdge(*c, *a, sx, sy), MakeEdge(*a, *b, sx, sy)};

  // Planes of depth (double), 1/w and the varyings over w, from the first vertex.
  const f32 dx1 = static_cast<f32>(b->X - a->X) * 0.0625f, dy1 = static_cast<f32>(b->Y - a->Y) * 0.0625f;
  const f32 dx2 = static_cast<f32>(c->X - a->X) * 0.0625f, dy2 = static_cast<f32>(c->Y - a->Y) * 0.0625f;
  const f32 invArea = 1.0f / (static_cast<f32>(area2) * 0.00390625f);
  auto plane = [&](f32 v0, f32 v1, f32 v2) {
    const f32 d1 = v1 - v0, d2 = v2 - v0;
    return Plane{v0, (d1 * dy2 - d2 * dy1) * invArea, (d2 * dx1 - d1 * dx2) * invArea};
  };
  const f64 ddx1 = dx1, ddy1 = dy1, ddx2 = dx2, ddy2 = dy2;
  const f64 dArea = ddx1 * ddy2 - ddx2 * ddy1;
  const f64 zd1 = b->z - a->z, zd2 = c->z - a->z;
  const f64 zx = (zd1 * ddy2 - zd2 * ddy1) / dArea, zy = (zd2 * ddx1 - zd1 * ddx2) / dArea;
  const Plane w = plane(a->iw, b->iw, c->iw);
  Plane vars[kMaxVars];
  for (int k = 0; k < ctx.nv; ++k) vars[k] = plane(a->v[k], b->v[k], c->v[k]);

  const bool earlyZ = s.zBeforeTexture || (s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
  const bool zUpdate = s.zCompare && s.zUpdate;  // without the compare the pipe writes no depth
  for (s32 py = py0; py <= py1; ++py) {
    s64 e0 = e[0].value, e1 = e[1].value, e2 = e[2].value;
    const f32 fy = static_cast<f32>(py * 16 + 8 - a->Y) * 0.0625f;
    for (s32 px = px0; px <= px1; ++px, e0 += e[0].stepX, e1 += e[1].stepX, e2 += e[2].stepX) {
      if (((e0 - e[0].bias) | (e1 - e[1].bias) | (e2 - e[2].bias)) < 0) continue;
      const f32 fx = static_cast<f32>(px * 16 + 8 - a->X) * 0.0625f;
      f64 zf = a->z + zx * static_cast<f64>(fx) + zy * static_cast<f64>(fy);
      zf = zf < 0.0 ? 0.0 : (zf > kMaxDepth ? kMaxDepth : zf);
      const u32 z = QuantiseDepth(static_cast<u32>(zf + 0.5), s.pixelFormat);
      u32& stored = efb[py][px].depth;
      if (s.zCompare && earlyZ) {
        if (!Compare(s.zFunc, z, stored)) continue;
        if (zUpdate) stored = z;
      }

      const f32 wv = w.c + w.x * fx + w.y * fy;
      const f32 inv = 1.0f / wv;
      int ras[2][4];
      for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 4 && ctx.usesChan[ch]; ++k) {
          const Plane& p = vars[ch * 4 + k];
          const f32 v = (p.c + p.x * fx + p.y * fy) * inv;
          ras[ch][k] = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f));
        }
      Coord coords[GX_MAX_TEXCOORD];
      for (int g = 0; g < s.numTexGens; ++g) {
        if (!ctx.usesGen[g]) continue;
        const Plane& ps = vars[kColorVars + 3 * g];
        const Plane& pt = vars[kColorVars + 3 * g + 1];
        const f32 sv = ps.c + ps.x * fx + ps.y * fy, tv = pt.c + pt.x * fx + pt.y * fy;
        Coord& co = coords[g];
        // The divisor: q for a projecting generator (w cancels), else w.
        f32 rq, dqx, dqy;
        if (s.texGen[g].projective || s.texGen[g].post) {
          const Plane& pq = vars[kColorVars + 3 * g + 2];
          rq = 1.0f / (pq.c + pq.x * fx + pq.y * fy), dqx = pq.x, dqy = pq.y;
        } else {
          rq = inv, dqx = w.x, dqy = w.y;
        }
        co.u = sv * rq;
        co.v = tv * rq;
        if (ctx.anyDerivatives) {
          co.dudx = (ps.x - co.u * dqx) * rq;
          co.dudy = (ps.y - co.u * dqy) * rq;
          co.dvdx = (pt.x - co.v * dqx) * rq;
          co.dvdy = (pt.y - co.v * dqy) * rq;
        }
      }
      int color[4];
      RunTev(ctx, ras, coords, color);
      if (!AlphaPasses(s, color[3])) continue;
      if (s.zCompare && !earlyZ) {
        if (!Compare(s.zFunc, z, stored)) continue;
        if (zUpdate) stored = z;
      }
      WritePixel(s, px, py, color);
    }
    e[0].value += e[0].stepY, e[1].value += e[1].stepY, e[2].value += e[2].stepY;
  }
}

// --- Vertices, clipping, primitives ------------------------------------------------------

// The vertex's normal in view space, through the normal matrix (not made a
// unit vector again: the matrix is expected to keep lengths).
void ViewNormal(const Setup& s, const Vertex& in, f32 out[3]) {
  const f32* n = in.nbt[0];
  for (int r = 0; r < 3; ++r) out[r] = s.nrmMtx[r][0] * n[0] + s.nrmMtx[r][1] * n[1] + s.nrmMtx[r][2] * n[2];
}

inline f32 Dot(const f32 a[3], const f32 b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Component k (0 to 255 each) of the light that the lights of a channel
// half's mask bring to a vertex at `pos` with normal `n` (both in view
// space): each light's colour times its diffuse factor and attenuation.
//  - Diffuse: 1 (none), the cosine between the normal and the direction to
//    the light (sign), or that cosine but not below zero (clamp).
//  - Spot attenuation: max(0, a0 + a1 c + a2 c^2) / (k0 + k1 d + k2 d^2), c
//    the cosine between the light's direction and the way from the light to
//    the vertex (not below zero), d the distance.
//  - Specular attenuation: where the normal faces the light, c is the cosine
//    between the normal and the reverse of the light's direction (its
//    half-angle direction; not below zero) and the attenuation
//    max(0, a0 + a1 c + a2 c^2) / (k0 + k1 c + k2 c^2); else 0.
//  - No attenuation: 1.
f32 LightsReaching(const Setup& s, const ChannelHalf& h, const f32 pos[3], const f32 n[3], int k) {
  f32 sum = 0.0f;
  for (int i = 0; i < 8; ++i) {
    if (!(h.lightMask & (1u << i))) continue;
    const Light& l = s.light[i];
    f32 to[3] = {l.pos[0] - pos[0], l.pos[1] - pos[1], l.pos[2] - pos[2]};
    const f32 distance = sqrtf(Dot(to, to));
    if (distance > 0.0f) to[0] /= distance, to[1] /= distance, to[2] /= distance;
    const f32 facing = Dot(n, to);
    f32 diffuse = 1.0f;
    if (h.diffuse == GX_DF_SIGN) diffuse = facing;
    else if (h.diffuse == GX_DF_CLAMP) diffuse = facing > 0.0f ? facing : 0.0f;
    f32 attn = 1.0f;
    if (h.attn == GX_AF_SPOT || h.attn == GX_AF_SPEC) {
      f32 c, d;
      if (h.attn == GX_AF_SPOT) {
        c = -Dot(to, l.dir);
        c = c > 0.0f ? c : 0.0f;
        d = distance;
      } else {
        c = facing >= 0.0f ? -Dot(n, l.dir) : 0.0f;
        c = c > 0.0f ? c : 0.0f;
        d = c;
      }
      const f32 angle = l.a[0] + l.a[1] * c + l.a[2] * c * c;
      const f32 falloff = l.k[0] + l.k[1] * d + l.k[2] * d * d;
      attn = angle > 0.0f && falloff > 0.0f ? angle / falloff : 0.0f;
      if (h.attn == GX_AF_SPEC && facing < 0.0f) attn = 0.0f;
    }
    sum += l.color[k] * diffuse * attn;
  }
  return sum;
}

void Transform(const Ctx& ctx, const Vertex& in, ClipVertex* out) {
  const Setup& s = *ctx.s;
  const f32 x = in.pos[0], y = in.pos[1], z = in.pos[2];
  const f32(*m)[4] = s.posMtx;
  const f32 vx = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
  const f32 vy = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
  const f32 vz = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
  const f32* p = s.projection;
  if (s.orthographic) {
    out->c[0] = p[0] * vx + p[1];
    out->c[1] = p[2] * vy + p[3];
    out->c[2] = p[4] * vz + p[5];
    out->c[3] = 1.0f;
  } else {
    out->c[0] = p[0] * vx + p[1] * vz;
    out->c[1] = p[2] * vy + p[3] * vz;
    out->c[2] = p[4] * vz + p[5];
    out->c[3] = -vz;
  }
  const f32 view[3] = {vx, vy, vz};
  f32 normal[3];
  bool viewNormal = false;  // made when a lit channel first needs it
  for (int ch = 0; ch < 2; ++ch) {
    f32* v = out->v + ch * 4;
    if (ch >= s.numChans) {
      v[0] = v[1] = v[2] = v[3] = 0.0f;
      continue;
    }
    const u8 vertex[4] = {static_cast<u8>(in.color >> 24), static_cast<u8>(in.color >> 16), static_cast<u8>(in.color >> 8),
                          static_cast<u8>(in.color)};
    for (int k = 0; k < 4; ++k) {
      const ChannelHalf& h = k < 3 ? s.chan[ch].color : s.chan[ch].alpha;
      const u8 regMat[4] = {h.mat.r, h.mat.g, h.mat.b, h.mat.a};
      const u8 regAmb[4] = {h.amb.r, h.amb.g, h.amb.b, h.amb.a};
      int c = h.matFromVertex ? vertex[k] : regMat[k];
      // Lit: the material times the light, the ambient colour plus the
      // lights of the mask, clamped.
      if (h.lighting) {
        int light = h.ambFromVertex ? vertex[k] : regAmb[k];
        if (h.lightMask) {
          if (!viewNormal) {
            ViewNormal(s, in, normal);
            viewNormal = true;
          }
          const f32 sum = static_cast<f32>(light) + LightsReaching(s, h, view, normal, k);
          light = !(sum > 0.0f) ? 0 : (sum >= 255.0f ? 255 : static_cast<int>(sum + 0.5f));
        }
        c = (c * light + 127) / 255;
      }
      v[k] = static_cast<f32>(c);
    }
  }
  for (int g = 0; g < s.numTexGens; ++g) {
    const TexGen& tg = s.texGen[g];
    f32 src[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (tg.src == GX_TG_POS) {
      src[0] = x, src[1] = y, src[2] = z;
    } else if (tg.src == GX_TG_TEX0) {
      src[0] = in.tex[0], src[1] = in.tex[1];
    } else if (tg.src == GX_TG_NRM || tg.src == GX_TG_BINRM || tg.src == GX_TG_TANGENT) {
      // The vertex's own normal, binormal or tangent, before any matrix.
      const f32* n = in.nbt[tg.src - GX_TG_NRM];
      src[0] = n[0], src[1] = n[1], src[2] = n[2];
    }
    f32* v = out->v + kColorVars + 3 * g;
    for (int r = 0; r < 3; ++r)
      v[r] = tg.m[r][0] * src[0] + tg.m[r][1] * src[1] + tg.m[r][2] * src[2] + tg.m[r][3] * src[3];
    if (!tg.projective) v[2] = 1.0f;
    if (tg.normalize) {
      const f32 length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (length > 0.0f) v[0] /= length, v[1] /= length, v[2] /= length;
    }
    if (tg.post) {
      const f32 a[3] = {v[0], v[1], v[2]};
      for (int r = 0; r < 3; ++r) v[r] = tg.pm[r][0] * a[0] + tg.pm[r][1] * a[1] + tg.pm[r][2] * a[2] + tg.pm[r][3];
    }
  }
}

// Signed distances to the clip planes: near, far, then the guard band.
inline f32 PlaneDistance(const ClipVertex& v, int plane) {
  const f32 x = v.c[0], y = v.c[1], z = v.c[2], w = v.c[3];
  switch (plane) {
    case 0: return z + w;
    case 1: return -z;
    case 2: return kGuardBand * w + x;
    case 3: return kGuardBand * w - x;
    case 4: return kGuardBand * w + y;
    default: return kGuardBand * w - y;
  }
}

// Without clipping the near and far planes cut nothing (geometry behind the
// eye is still dropped when it reaches the screen).
u32 Outcode(const Ctx& ctx, const ClipVertex& v) {
  u32 code = 0;
  for (int p = ctx.s->clip ? 0 : 2; p < 6; ++p)
    if (!(PlaneDistance(v, p) >= 0.0f)) code |= 1u << p;
  return code;
}

void Lerp(const Ctx& ctx, const ClipVertex& a, const ClipVertex& b, f32 t, ClipVertex* out) {
  for (int k = 0; k < 4; ++k) out->c[k] = a.c[k] + (b.c[k] - a.c[k]) * t;
  for (int k = 0; k < ctx.nv; ++k) out->v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
}

bool ToScreen(const Ctx& ctx, const ClipVertex& in, ScreenVertex* out) {
  const f32 w = in.c[3];
  if (!(w > 0.0f)) return false;
  const f32 iw = 1.0f / w;
  const f32 nx = in.c[0] * iw, ny = in.c[1] * iw, nz = in.c[2] * iw;
  const f32 sx = (nx + 1.0f) * ctx.halfW + ctx.left;
  const f32 sy = (1.0f - ny) * ctx.halfH + ctx.top;
  if (!(std::fabs(sx) < kMaxScreen && std::fabs(sy) < kMaxScreen)) return false;
  out->X = static_cast<s32>(std::floor(sx * 16.0f + 0.5f));
  out->Y = static_cast<s32>(std::floor(sy * 16.0f + 0.5f));
  f64 z = (ctx.zOffset + ctx.zScale * static_cast<f64>(nz)) * ctx.s->zScale + ctx.s->zOffset;
  if (!(z >= 0.0)) z = 0.0;
  if (z > kMaxDepth) z = kMaxDepth;
  out->z = z;
  out->iw = iw;
  for (int k = 0; k < ctx.nv; ++k) out->v[k] = in.v[k] * iw;
  return true;
}

void Triangle(const Ctx& ctx, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  const u32 oa = Outcode(ctx, a), ob = Outcode(ctx, b), oc = Outcode(ctx, c);
  if (oa & ob & oc) return;
  ScreenVertex sv[9];
  if (!(oa | ob | oc)) {
    if (ToScreen(ctx, a, &sv[0]) && ToScreen(ctx, b, &sv[1]) && ToScreen(ctx, c, &sv[2]))
      RasterTriangle(ctx, &sv[0], &sv[1], &sv[2], true);
    return;
  }
  // Cut the polygon by each plane it crosses.
  ClipVertex buf[2][9];
  int n = 3;
  buf[0][0] = a, buf[0][1] = b, buf[0][2] = c;
  int cur = 0;
  const u32 crossed = oa | ob | oc;
  for (int p = 0; p < 6 && n >= 3; ++p) {
    if (!(crossed & (1u << p))) continue;
    const ClipVertex* in = buf[cur];
    ClipVertex* out = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const ClipVertex& u = in[i];
      const ClipVertex& v = in[(i + 1) % n];
      const f32 du = PlaneDistance(u, p), dv = PlaneDistance(v, p);
      const bool uin = du >= 0.0f, vin = dv >= 0.0f;
      if (uin && m < 9) out[m++] = u;
      if (uin != vin && m < 9) {
        const f32 t = du / (du - dv);
        if (t == t) Lerp(ctx, u, v, t, &out[m++]);
      }
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return;
  for (int i = 0; i < n; ++i)
    if (!ToScreen(ctx, buf[cur][i], &sv[i])) return;
  for (int i = 1; i + 1 < n; ++i) RasterTriangle(ctx, &sv[0], &sv[i], &sv[i + 1], true);
}

// A screen-space quad of two triangles, never culled (lines and points).
void Quad(const Ctx& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const ScreenVertex& d) {
  RasterTriangle(ctx, &a, &b, &c, false);
  RasterTriangle(ctx, &a, &c, &d, false);
}

ScreenVertex Moved(const ScreenVertex& v, s32 dx, s32 dy) {
  ScreenVertex m = v;
  m.X += dx, m.Y += dy;
  return m;
}

// Lines are widened across their minor axis by the line width.
void Line(const Ctx& ctx, const ClipVertex& a, const ClipVertex& b) {
  f32 t0 = 0.0f, t1 = 1.0f;
  for (int p = ctx.s->clip ? 0 : 2; p < 6; ++p) {
    const f32 da = PlaneDistance(a, p), db = PlaneDistance(b, p);
    if (!(da >= 0.0f) && !(db >= 0.0f)) return;
    if (!(da >= 0.0f)) t0 = std::fmax(t0, da / (da - db));
    else if (!(db >= 0.0f)) t1 = std::fmin(t1, da / (da - db));
  }
  if (!(t0 <= t1)) return;
  ClipVertex ca, cb;
  Lerp(ctx, a, b, t0, &ca);
  Lerp(ctx, a, b, t1, &cb);
  ScreenVertex sa, sb;
  if (!ToScreen(ctx, ca, &sa) || !ToScreen(ctx, cb, &sb)) return;
  const s32 lo = -ctx.s->lineWidth / 2, hi = ctx.s->lineWidth + lo;
  if (std::abs(sb.X - sa.X) >= std::abs(sb.Y - sa.Y))
    Quad(ctx, Moved(sa, 0, lo), Moved(sb, 0, lo), Moved(sb, 0, hi), Moved(sa, 0, hi));
  else
    Quad(ctx, Moved(sa, lo, 0), Moved(sb, lo, 0), Moved(sb, hi, 0), Moved(sa, hi, 0));
}

// Points are squares of the point size.
void Point(const Ctx& ctx, const ClipVertex& a) {
  if (Outcode(ctx, a)) return;
  ScreenVertex s;
  if (!ToScreen(ctx, a, &s)) return;
  const s32 lo = -ctx.s->pointSize / 2, hi = ctx.s->pointSize + lo;
  Quad(ctx, Moved(s, lo, lo), Moved(s, hi, lo), Moved(s, hi, hi), Moved(s, lo, hi));
}

// Scratch space for the transformed vertices of a draw, from the host's own
// heap so that drawing never touches the system's memory.
ClipVertex* gScratch = nullptr;
size_t gScratchCount = 0;

ClipVertex* Scratch(size_t count) {
  if (count > gScratchCount) {
    void* p = std::realloc(gScratch, count * sizeof(ClipVertex));
    if (!p) return nullptr;
    gScratch = static_cast<ClipVertex*>(p);
    gScratchCount = count;
  }
  return gScratch;
}

void PrepareContext(const Setup& s, Ctx* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->s = &s;
  ctx->nv = kColorVars + 3 * s.numTexGens;
  ctx->halfW = s.viewport.width * 0.5f;
  ctx->halfH = s.viewport.height * 0.5f;
  ctx->left = s.viewport.left;
  ctx->top = s.viewport.top;
  ctx->zScale = (static_cast<f64>(s.viewport.farZ) - static_cast<f64>(s.viewport.nearZ)) * kMaxDepth;
  ctx->zOffset = static_cast<f64>(s.viewport.farZ) * kMaxDepth;
  for (int i = 0; i < s.numStages; ++i) {
    const Stage& st = s.stage[i];
    if (!st.readsTexture) continue;
    ctx->usesGen[st.coord] = true;
    const Sampler& sm = s.sampler[st.map];
    if (sm.needsLod) ctx->anyDerivatives = true;
    if (!ctx->tex[st.map]) ctx->tex[st.map] = DecodeTexture(sm);
  }
  for (int i = 0; i < s.numStages; ++i)
    if (s.stage[i].channel < 2) ctx->usesChan[s.stage[i].channel] = true;
  PlanStages(ctx);
}

}  // namespace

namespace Platform::GX::Raster {

void DrawWithSetup(const Setup& setup, u32 primitive, const Vertex* vertices, u32 count) {
  Ctx ctx;
  PrepareContext(setup, &ctx);
  ClipVertex* cv = Scratch(count);
  if (!cv) return;
  for (u32 i = 0; i < count; ++i) Transform(ctx, vertices[i], &cv[i]);
  switch (primitive) {
    case GX_QUADS:
      for (u32 i = 0; i + 3 < count; i += 4) {
        Triangle(ctx, cv[i], cv[i + 1], cv[i + 2]);
        Triangle(ctx, cv[i], cv[i + 2], cv[i + 3]);
      }
      break;
    case GX_TRIANGLES:
      for (u32 i = 0; i + 2 < count; i += 3) Triangle(ctx, cv[i], cv[i + 1], cv[i + 2]);
      break;
    case GX_TRIANGLESTRIP:
      // Every second triangle is sent the other way round; it keeps the
      // strip's winding.
      for (u32 i = 0; i + 2 < count; ++i)
        if (i & 1) Triangle(ctx, cv[i + 1], cv[i], cv[i + 2]);
        else Triangle(ctx, cv[i], cv[i + 1], cv[i + 2]);
      break;
    case GX_TRIANGLEFAN:
      for (u32 i = 1; i + 1 < count; ++i) Triangle(ctx, cv[0], cv[i], cv[i + 1]);
      break;
    case GX_LINES:
      for (u32 i = 0; i + 1 < count; i += 2) Line(ctx, cv[i], cv[i + 1]);
      break;
    case GX_LINESTRIP:
      for (u32 i = 0; i + 1 < count; ++i) Line(ctx, cv[i], cv[i + 1]);
      break;
    case GX_POINTS:
      for (u32 i = 0; i < count; ++i) Point(ctx, cv[i]);
      break;
    default: break;
  }
}

void Submit(const State& state, u32 primitive, const Vertex* vertices, u32 count) {
  static Setup setup;
  BuildSetup(state, &setup);
  DrawWithSetup(setup, primitive, vertices, count);
}

}  // namespace Platform::GX::Raster
