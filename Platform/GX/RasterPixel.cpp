// The software pipe's pixel stage: a triangle's pixels inside one tile,
// eight pixels of a row side by side, and the general one-pixel path
// beside it (Platform/GX/RasterInternal.h).
#include "Platform/GX/RasterInternal.h"
#include "Platform/GX/RasterLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace Platform::GX::Raster {

bool gOnePixelAtATime = false;

bool Compare(u32 func, u32 a, u32 b) {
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

namespace {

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

inline int Read(const int v[kSlots][4], const Input& in, int k) { return v[in.slot][in.alpha ? 3 : k]; }

}  // namespace

void RunTev(const PixelJob& s, const int ras[2][4], const Coord* coords, int out[4]) {
  int v[kSlots][4];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) v[kSlotPrev + r][k] = s.reg[r][k];
  for (int k = 0; k < 4; ++k) v[kSlotOne][k] = 255, v[kSlotHalf][k] = 128, v[kSlotZero][k] = 0;
  int lastColor = 0, lastAlpha = 0;
  for (int i = 0; i < s.numStages; ++i) {
    const Stage& st = s.stage[i];
    const StagePlan& p = s.plan[i];
    if (st.readsTexture) {
      int texel[4];
      Sample(s.sampler[st.map], s.tex[st.map], coords[st.coord], texel);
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

bool AlphaPasses(const PixelJob& s, int alpha) {
  const bool a = Compare(s.alphaComp[0], static_cast<u32>(alpha), s.alphaRef[0]);
  const bool b = Compare(s.alphaComp[1], static_cast<u32>(alpha), s.alphaRef[1]);
  switch (s.alphaOp) {
    case kAlphaOr: return a || b;
    case kAlphaXor: return a != b;
    case kAlphaXnor: return a == b;
    default: return a && b;
  }
}

namespace {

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

}  // namespace

void WritePixel(const PixelJob& s, int x, int y, const int src[4]) {
  u32& word = efbColor[y][x];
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

// The eye distance comes back from the depth as the projections made it:
// a perspective one stores far (d - near) / (d (far - near)) for distance d,
// an orthographic one (d - near) / (far - near).
int FogAmount(const PixelJob& j, int x, u32 z) {
  const f32 depth = static_cast<f32>(z) / static_cast<f32>(kMaxDepth);
  const f32 span = j.fogFar - j.fogNear;
  f32 eye = j.fogOrtho ? j.fogNear + depth * span : j.fogNear * j.fogFar / (j.fogFar - depth * span);
  if (j.fogRange) {
    const int column = std::min((x > j.fogCenter ? x - j.fogCenter : j.fogCenter - x) / 32, 9);
    eye *= static_cast<f32>(j.fogAdjust[column]) / 256.0f;
  }
  f32 t = (eye - j.fogStart) / (j.fogEnd - j.fogStart);
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  f32 amount;
  switch (j.fogCurve) {
    case 4: amount = 1.0f - std::exp2(-8.0f * t); break;
    case 5: amount = 1.0f - std::exp2(-8.0f * t * t); break;
    case 6: amount = std::exp2(-8.0f * (1.0f - t)); break;
    case 7: amount = std::exp2(-8.0f * (1.0f - t) * (1.0f - t)); break;
    default: amount = t; break;
  }
  return static_cast<int>(amount * 256.0f + 0.5f);
}

// --- The one-pixel path -------------------------------------------------------------------

namespace {

inline f32 Fx(s32 px, s32 aX) { return static_cast<f32>(px * 16 + 8 - aX) * 0.0625f; }

inline u32 DepthOf(f64 zf, u32 pixelFormat) {
  zf = zf < 0.0 ? 0.0 : (zf > kMaxDepth ? kMaxDepth : zf);
  return QuantiseDepth(static_cast<u32>(zf + 0.5), pixelFormat);
}

inline int ColorOf(f32 v) { return v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f)); }

// Every pixel of the triangle in the rectangle, one at a time, each value
// from its plane at the pixel.
void DrawOnePixelAtATime(const TriJob& t, const PixelJob& s, const Plane* vars, int x0, int y0, int x1, int y1) {
  const Plane& w = t.w;
  for (s32 py = y0; py <= y1; ++py) {
    const f32 fy = Fx(py, t.aY);
    for (s32 px = x0; px <= x1; ++px) {
      bool inside = true;
      for (int i = 0; i < 3; ++i)
        inside = inside && t.e[i] + (px - t.x0) * t.stepX[i] + (py - t.y0) * t.stepY[i] - t.bias[i] >= 0;
      if (!inside) continue;
      const f32 fx = Fx(px, t.aX);
      const u32 z = DepthOf(t.z + t.zx * static_cast<f64>(fx) + t.zy * static_cast<f64>(fy), s.pixelFormat);
      u32& stored = efbDepth[py][px];
      if (s.zCompare && s.earlyZ) {
        if (!Compare(s.zFunc, z, stored)) continue;
        if (s.zUpdate) stored = z;
      }
      const f32 wv = w.c + w.x * fx + w.y * fy;
      const f32 inv = 1.0f / wv;
      int ras[2][4];
      for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 4 && s.usesChan[ch]; ++k) {
          const Plane& p = vars[ch * 4 + k];
          ras[ch][k] = ColorOf((p.c + p.x * fx + p.y * fy) * inv);
        }
      Coord coords[GX_MAX_TEXCOORD];
      for (int g = 0; g < s.numTexGens; ++g) {
        if (!s.usesGen[g]) continue;
        const Plane& ps = vars[kColorVars + 3 * g];
        const Plane& pt = vars[kColorVars + 3 * g + 1];
        const f32 sv = ps.c + ps.x * fx + ps.y * fy, tv = pt.c + pt.x * fx + pt.y * fy;
        Coord& co = coords[g];
        // The divisor: q for a projecting generator (w cancels), else w.
        f32 rq, dqx, dqy;
        if (s.divideByQ[g]) {
          const Plane& pq = vars[kColorVars + 3 * g + 2];
          rq = 1.0f / (pq.c + pq.x * fx + pq.y * fy), dqx = pq.x, dqy = pq.y;
        } else {
          rq = inv, dqx = w.x, dqy = w.y;
        }
        co.u = sv * rq;
        co.v = tv * rq;
        if (s.anyDerivatives) {
          co.dudx = (ps.x - co.u * dqx) * rq;
          co.dudy = (ps.y - co.u * dqy) * rq;
          co.dvdx = (pt.x - co.v * dqx) * rq;
          co.dvdy = (pt.y - co.v * dqy) * rq;
        }
      }
      int color[4];
      RunTev(s, ras, coords, color);
      if (!AlphaPasses(s, color[3])) continue;
      if (s.zCompare && !s.earlyZ) {
        if (!Compare(s.zFunc, z, stored)) continue;
        if (s.zUpdate) stored = z;
      }
      if (s.fog) ApplyFog(s, px, z, color);
      WritePixel(s, px, py, color);
    }
  }
}

// --- Eight pixels side by side --------------------------------------------------------------

struct Coords {
  F8 u, v, dudx, dvdx, dudy, dvdy;
};

inline Coord Lane(const Coords& c, int i) { return Coord{c.u[i], c.v[i], c.dudx[i], c.dvdx[i], c.dudy[i], c.dvdy[i]}; }

inline bool PowerOfTwo(u32 n) { return (n & (n - 1)) == 0; }

// Whether a size and wrap mode can be wrapped side by side.
inline bool WrapsSideBySide(u32 size, u32 mode) { return mode == GX_CLAMP || PowerOfTwo(size); }

// A plane in every lane.
struct Plane8 {
  F8 c, x, y;
};

inline Plane8 Spread(const Plane& p) { return Plane8{SplatF(p.c), SplatF(p.x), SplatF(p.y)}; }

// The pixels of a triangle that passed coverage (and an early depth
// test), gathered eight at a time so that every lane of the pixel stage
// has work, with what the pixel stage reads of the triangle in every lane.
struct Batch {
  const TriJob* t;
  const PixelJob* j;
  const Plane* vars;
  F8 inv;  // with a constant 1/w, its reciprocal
  // The pixels to shade next (x, y and depth); the `count` pixels that
  // wait to be shaded lie in the first lanes of px, py and pz.
  alignas(32) s32 x[8], y[8];
  alignas(32) u32 z[8];
  int count;
  I8 px, py, pz;
  Plane8 w, planes[kMaxVars];  // the varyings the pixels read
  // With a constant 1/w, the rasterised colour components whose planes are
  // flat (the same at every pixel: c + 0 fx + 0 fy is c), bit ch * 4 + k,
  // and their values.
  u32 flatColors;
  I8 flat[2][4];
  // The combiner's slots: the registers as each pixel starts them, and the
  // values no stage writes (the fixed ones; the texture, rasterised and
  // constant colours are set by each stage).
  I8 regs[4][4];
  I8 slots[kSlots][4];
  I8 konst[GX_MAX_TEVSTAGE][4];
  // The slot each input a, b, c, d of each stage's red, green, blue and
  // alpha reads.
  const I8* inputs[GX_MAX_TEVSTAGE][4][4];
  // Depth-testing for a tile's waiting triangle `owner`: the tile's owner
  // words (its corner at ownerX, ownerY) take it where pixels pass; null
  // when the pixels are shaded at once.
  u32* owners;
  int ownerX, ownerY;
  u32 owner;
};

inline __attribute__((always_inline)) void StartBatch(const TriJob& t, const PixelJob& j, const Plane* vars, Batch* b) {
  b->t = &t, b->j = &j, b->vars = vars, b->count = 0, b->owners = nullptr;
  std::memset(b->x, 0, sizeof b->x), std::memset(b->y, 0, sizeof b->y);
  b->px = b->py = b->pz = I8{};
  if (t.flags & kConstantW) b->inv = SplatF(1.0f / t.w.c);
  b->w = Spread(t.w);
  b->flatColors = 0;
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 4 && j.usesChan[ch]; ++k) {
      const Plane& p = vars[ch * 4 + k];
      b->planes[ch * 4 + k] = Spread(p);
      if ((t.flags & kConstantW) && p.x == 0.0f && p.y == 0.0f) {
        const f32 v = p.c * (1.0f / t.w.c);
        b->flatColors |= 1u << (ch * 4 + k);
        b->flat[ch][k] = SplatI(v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f)));
      }
    }
  for (int g = 0; g < j.numTexGens; ++g)
    for (int k = 0; k < (j.divideByQ[g] ? 3 : 2) && j.usesGen[g]; ++k)
      b->planes[kColorVars + 3 * g + k] = Spread(vars[kColorVars + 3 * g + k]);
  if (!j.onlyAddSub) return;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) b->regs[r][k] = SplatI(j.reg[r][k]);
  for (int k = 0; k < 4; ++k) {
    b->slots[kSlotOne][k] = SplatI(255), b->slots[kSlotHalf][k] = SplatI(128), b->slots[kSlotZero][k] = SplatI(0);
    b->slots[kSlotTex][k] = b->slots[kSlotRas][k] = b->slots[kSlotKonst][k] = SplatI(0);
  }
  for (int i = 0; i < j.numStages; ++i)
    for (int k = 0; k < 4; ++k) {
      b->konst[i][k] = SplatI(j.plan[i].konst[k]);
      const Input* in = k < 3 ? j.plan[i].color : j.plan[i].alpha;
      for (int m = 0; m < 4; ++m) b->inputs[i][k][m] = &b->slots[in[m].slot][in[m].alpha ? 3 : k];
    }
}

// Whether the depth plane stays within the depth range, by more than one,
// at every pixel of the rectangle, so that no pixel's depth needs clamping:
// the plane is greatest and least at corners, and with slopes below 2^20
// the computed depths (each term below 2^35) stay within 1 of the plane's.
inline __attribute__((always_inline)) bool DepthStaysInRange(const TriJob& t, int x0, int y0, int x1, int y1) {
  if (!(std::fabs(t.zx) < 1048576.0 && std::fabs(t.zy) < 1048576.0)) return false;
  const f64 fx0 = static_cast<f32>(x0 * 16 + 8 - t.aX) * 0.0625f, fx1 = static_cast<f32>(x1 * 16 + 8 - t.aX) * 0.0625f;
  const f64 fy0 = static_cast<f32>(y0 * 16 + 8 - t.aY) * 0.0625f, fy1 = static_cast<f32>(y1 * 16 + 8 - t.aY) * 0.0625f;
  const f64 least = t.z + std::min(t.zx * fx0, t.zx * fx1) + std::min(t.zy * fy0, t.zy * fy1);
  const f64 most = t.z + std::max(t.zx * fx0, t.zx * fx1) + std::max(t.zy * fy0, t.zy * fy1);
  return least > 1.0 && most < kMaxDepth - 1.0;
}

// Edge i at pixel (x, y).
inline s64 EdgeAt(const TriJob& t, int i, s32 x, s32 y) {
  return t.e[i] + static_cast<s64>(x - t.x0) * t.stepX[i] + static_cast<s64>(y - t.y0) * t.stepY[i];
}

// For each mask of eight lanes, the lanes it holds in order, a byte each.
constexpr u64 PackedLanesOf(u32 mask) {
  u64 bytes = 0;
  int n = 0;
  for (u32 i = 0; i < 8; ++i)
    if (mask & (1u << i)) bytes |= static_cast<u64>(i) << (8 * n++);
  return bytes;
}
constexpr auto kPackedLanes = [] {
  std::array<u64, 256> t{};
  for (u32 m = 0; m < 256; ++m) t[m] = PackedLanesOf(m);
  return t;
}();

// Constants of the side-by-side stage.
const I8 kI8_255 = {255, 255, 255, 255, 255, 255, 255, 255};
const F8 kF8Million = {1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f};
const D4 kD4MaxDepth = {kMaxDepth, kMaxDepth, kMaxDepth, kMaxDepth};

// The side-by-side stage for the x86-64 base and for AVX2.
#define RASTER_VARIANT Base
#define RASTER_TARGET
#define RASTER_WITH_AVX2 0
#include "Platform/GX/RasterSideBySide.inc"
#undef RASTER_VARIANT
#undef RASTER_TARGET
#undef RASTER_WITH_AVX2
#define RASTER_VARIANT Avx2
#define RASTER_TARGET __attribute__((target("avx2")))
#define RASTER_WITH_AVX2 1
#include "Platform/GX/RasterSideBySide.inc"
#undef RASTER_VARIANT
#undef RASTER_TARGET
#undef RASTER_WITH_AVX2

inline s64 FloorDiv(s64 a, s64 b) {  // b > 0
  const s64 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A flat triangle: each row's pixels are found from the edges and written
// as one span.
void FillRect(const TriJob& t, int x0, int y0, int x1, int y1) {
  for (s32 y = y0; y <= y1; ++y) {
    s64 lo = x0, hi = x1;
    for (int i = 0; i < 3 && lo <= hi; ++i) {
      // e + (x - x0) stepX - bias >= 0
      const s64 e = EdgeAt(t, i, x0, y) - t.bias[i], step = t.stepX[i];
      if (step == 0) {
        if (e < 0) lo = hi + 1;
      } else if (step > 0) {
        lo = std::max(lo, x0 - FloorDiv(e, step));  // x - x0 >= ceil(-e / step)
      } else {
        hi = std::min(hi, x0 + FloorDiv(e, -step));
      }
    }
    if (lo > hi) continue;
    if (!(t.flags & kFillNoColor)) FillWords(&efbColor[y][lo], &efbColor[y][hi] + 1, t.fillColor);
    if (t.flags & kFillDepth) FillWords(&efbDepth[y][lo], &efbDepth[y][hi] + 1, t.fillDepth);
  }
}

}  // namespace

bool gBaseInstructionsOnly = false;

bool UseAvx2() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2 && !gBaseInstructionsOnly;
}

void BeginTile(TileWork& tile, int tileIndex) {
  tile.rx0 = (tileIndex % kTilesX) * kTileSize, tile.ry0 = (tileIndex / kTilesX) * kTileSize;
  tile.rx1 = std::min(tile.rx0 + kTileSize, kEfbWidth) - 1, tile.ry1 = std::min(tile.ry0 + kTileSize, kEfbHeight) - 1;
  tile.waiting = 0;
  for (u32(&row)[kOwnerStride] : tile.owner) {
    std::memset(row, 0xFF, kOwnerPad * sizeof(u32));
    std::memset(row + kOwnerPad, 0, kTileSize * sizeof(u32));
  }
}

namespace {

void ShadeWaiting(TileWork& tile) {
  if (!tile.waiting) return;
  if (UseAvx2()) Avx2::ShadeWaiting(tile);
  else Base::ShadeWaiting(tile);
}

}  // namespace

void DrawInTile(TileWork& tile, const TriJob& t, const PixelJob& j, const Plane* vars) {
  const int x0 = std::max(t.x0, tile.rx0), x1 = std::min(t.x1, tile.rx1);
  const int y0 = std::max(t.y0, tile.ry0), y1 = std::min(t.y1, tile.ry1);
  if (x0 > x1 || y0 > y1) return;
  if (t.flags & kFill) {
    if (t.flags & kFillDepth) RaiseDepthBound(x0, y0, x1, y1, t.fillDepth, false);
  } else if (j.zUpdate && !KeepsDepthsDown(j.zFunc)) {
    RaiseDepthBound(x0, y0, x1, y1, kMaxDepth, false);
  }
  if (gOnePixelAtATime) {
    DrawOnePixelAtATime(t, j, vars, x0, y0, x1, y1);
    return;
  }
  const bool avx2 = UseAvx2();
  if (!(t.flags & kFill) && j.deferrable) {
    // Depth now, colour when the tile's pixels are shaded.
    if (tile.waiting == kMaxWaiting) ShadeWaiting(tile);
    if (tile.waiting == 0) tile.wx0 = x0, tile.wy0 = y0, tile.wx1 = x1, tile.wy1 = y1;
    tile.wx0 = std::min(tile.wx0, x0), tile.wy0 = std::min(tile.wy0, y0);
    tile.wx1 = std::max(tile.wx1, x1), tile.wy1 = std::max(tile.wy1, y1);
    tile.tris[tile.waiting++] = TileWork::Waiting{&t, &j, vars};
    if (avx2) Avx2::CoverBlocks(t, j, vars, x0, y0, x1, y1, &tile, tile.waiting);
    else Base::CoverBlocks(t, j, vars, x0, y0, x1, y1, &tile, tile.waiting);
    return;
  }
  // What waits lands first: this triangle may read or write its colours.
  ShadeWaiting(tile);
  if (t.flags & kFill) FillRect(t, x0, y0, x1, y1);
  else if (avx2) Avx2::CoverBlocks(t, j, vars, x0, y0, x1, y1, nullptr, 0);
  else Base::CoverBlocks(t, j, vars, x0, y0, x1, y1, nullptr, 0);
}

void EndTile(TileWork& tile) { ShadeWaiting(tile); }

}  // namespace Platform::GX::Raster
