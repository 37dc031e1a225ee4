// The software pipe's vertex stage: transform, lighting and texture
// coordinates per vertex, clipping, projection, culling and the set-up of
// each triangle for the pixel stage (Platform/GX/RasterInternal.h).
#include "Platform/GX/RasterInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Platform::GX;
using namespace Platform::GX::Raster;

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

struct Ctx {
  const Setup* s;
  const PixelJob* job;  // the draw's, while it is being set up
  int nv;
  f32 halfW, halfH, left, top;
  f64 zScale, zOffset;
  bool canFill;  // a flat triangle's pixels can be written as spans
};

// --- Small helpers -----------------------------------------------------------------------

inline s32 FloorDiv16(s64 v) { return static_cast<s32>(v >= 0 ? v / 16 : -((-v + 15) / 16)); }
inline s32 CeilDiv16(s64 v) { return static_cast<s32>(v >= 0 ? (v + 15) / 16 : -((-v) / 16)); }

// --- The pixel job ---------------------------------------------------------------------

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

// The terms a stage's half leaves out (TevShape).
u8 ShapeOf(const Input in[4], const Combiner& m) {
  auto zero = [](const Input& x) { return x.slot == kSlotZero; };
  u8 shape = 0;
  if (zero(in[0])) shape |= kAZero;
  if (zero(in[1])) shape |= kBZero;
  if (zero(in[2])) shape |= kCZero;
  if (in[2].slot == kSlotOne) shape |= kCOne;
  if (zero(in[3])) shape |= kDZero;
  if (zero(in[3]) && m.op == kOpAdd && m.bias == kBiasZero && m.scale == kScale1) shape |= kInRange;
  return shape;
}

// The pixel stage's view of a draw's set-up, with its textures decoded.
// A fog the pixels can blend: a known type, an eye range that starts before
// it ends and clip planes with the near one in front of the far one; any
// other fog draws none.
void SetFogJob(const Fog& f, PixelJob* j) {
  const u32 curve = f.type & 7;
  if (f.type == GX_FOG_NONE || curve < 2 || curve == 3 || !(f.endZ > f.startZ) || !(f.farZ > f.nearZ) ||
      (!(f.type & 8) && !(f.nearZ > 0.0f)))
    return;
  j->fog = true;
  j->fogOrtho = (f.type & 8) != 0;
  j->fogCurve = static_cast<u8>(curve);
  j->fogColor[0] = f.color.r, j->fogColor[1] = f.color.g, j->fogColor[2] = f.color.b;
  j->fogRange = f.rangeAdjust;
  j->fogCenter = static_cast<s32>(f.center);
  std::memcpy(j->fogAdjust, f.adjust, sizeof j->fogAdjust);
  j->fogNear = f.nearZ, j->fogFar = f.farZ, j->fogStart = f.startZ, j->fogEnd = f.endZ;
}

void BuildJob(const Setup& s, PixelJob* j) {
  j->numStages = s.numStages;
  for (int i = 0; i < s.numStages; ++i) {
    const Stage& st = s.stage[i];
    j->stage[i] = st;
    StagePlan& p = j->plan[i];
    const u8 cargs[4] = {st.color.a, st.color.b, st.color.c, st.color.d};
    const u8 aargs[4] = {st.alpha.a, st.alpha.b, st.alpha.c, st.alpha.d};
    for (int k = 0; k < 4; ++k) {
      p.color[k] = ColorInput(cargs[k]);
      p.alpha[k] = AlphaInput(aargs[k]);
    }
    KonstColor(s, st.kcolor, p.konst);
    p.konst[3] = KonstAlpha(s, st.kalpha);
    p.colorShape = ShapeOf(p.color, st.color);
    p.alphaShape = ShapeOf(p.alpha, st.alpha);
    for (int k = 0; k < 4; ++k) p.slotsRead |= static_cast<u16>((1u << p.color[k].slot) | (1u << p.alpha[k].slot));
    if (st.readsTexture) {
      j->usesGen[st.coord] = true;
      if (!j->tex[st.map]) {
        j->sampler[st.map] = s.sampler[st.map];
        j->tex[st.map] = DecodeTexture(s.sampler[st.map]);
      }
      if (s.sampler[st.map].needsLod) j->anyDerivatives = true;
    }
    if (st.channel < 2) j->usesChan[st.channel] = true;
  }
  std::memcpy(j->reg, s.reg, sizeof j->reg);
  std::memcpy(j->swap, s.swap, sizeof j->swap);
  for (int k = 0; k < 2; ++k) j->alphaComp[k] = s.alphaComp[k], j->alphaRef[k] = s.alphaRef[k];
  j->alphaOp = s.alphaOp;
  j->zBeforeTexture = s.zBeforeTexture;
  j->zCompare = s.zCompare;
  j->zUpdate = s.zCompare && s.zUpdate;  // without the compare the pipe writes no depth
  j->zFunc = s.zFunc;
  j->blendMode = s.blendMode, j->blendSrc = s.blendSrc, j->blendDst = s.blendDst, j->logicOp = s.logicOp;
  j->colorUpdate = s.colorUpdate, j->alphaUpdate = s.alphaUpdate;
  j->dstAlphaEnable = s.dstAlphaEnable, j->dstAlpha = s.dstAlpha;
  j->pixelFormat = s.pixelFormat;
  j->numTexGens = s.numTexGens;
  for (int g = 0; g < s.numTexGens; ++g) j->divideByQ[g] = s.texGen[g].projective || s.texGen[g].post;
  j->earlyZ = s.zBeforeTexture || (s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
  j->onlyAddSub = true;
  for (int i = 0; i < s.numStages; ++i)
    if (s.stage[i].color.op > kOpSub || s.stage[i].alpha.op > kOpSub) j->onlyAddSub = false;
  // The registers a stage reads before any stage has written them: their
  // colour part (inputs that do not spread the alpha) or their alpha.
  bool colourWritten[4] = {}, alphaWritten[4] = {};
  for (int i = 0; i < s.numStages; ++i) {
    const StagePlan& p = j->plan[i];
    for (int k = 0; k < 4; ++k)
      for (const Input& in : {p.color[k], p.alpha[k]})
        if (in.slot <= kSlotReg2 && !(in.alpha ? alphaWritten[in.slot] : colourWritten[in.slot]))
          j->registersRead |= static_cast<u8>(1u << in.slot);
    colourWritten[s.stage[i].color.out & 3] = true;
    alphaWritten[s.stage[i].alpha.out & 3] = true;
  }
  j->alphaAlways = true;
  for (int a = 0; a < 256; ++a)
    if (AlphaPasses(*j, a)) j->alphaPasses[a >> 3] |= static_cast<u8>(1u << (a & 7));
    else j->alphaAlways = false;
  // Every pixel whose depth passes takes a word made from the source
  // alone: the last triangle to pass decides the colour.
  j->deferrable = j->alphaAlways && (j->earlyZ || !j->zCompare) && WordFromSource(*j);
  SetFogJob(s.fog, j);
}

// Whether a draw's flat triangles can be written as spans: no texture, the
// colour written without reading the EFB (or not written), the depth not
// compared or always passing.
bool CanFill(const PixelJob& j) {
  if (j.fog) return false;  // the colour changes with the depth
  for (int i = 0; i < j.numStages; ++i)
    if (j.stage[i].readsTexture) return false;
  const bool colourFromSource = WordFromSource(j);
  const bool noColour = !j.colorUpdate && !j.alphaUpdate && !j.dstAlphaEnable;
  return (colourFromSource || noColour) && (!j.zCompare || j.zFunc == GX_ALWAYS);
}

// For a triangle of a draw that CanFill: when its colours and depth are the
// same at every pixel, works out the one pixel they all take and marks the
// triangle for spans. False when the triangle draws nothing at all.
bool PlanFill(const Ctx& ctx, TriJob& t, const Plane* vars) {
  const PixelJob& j = *ctx.job;
  if (!(t.flags & kConstantW)) return true;
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 4 && j.usesChan[ch]; ++k)
      if (vars[ch * 4 + k].x != 0.0f || vars[ch * 4 + k].y != 0.0f) return true;
  if (j.zCompare && (t.zx != 0.0 || t.zy != 0.0)) return true;
  // A plane's value at a pixel is c + x fx + y fy: with x and y zero, c.
  const f32 inv = 1.0f / t.w.c;
  int ras[2][4] = {};
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 4 && j.usesChan[ch]; ++k) {
      const f32 v = vars[ch * 4 + k].c * inv;
      ras[ch][k] = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f));
    }
  int color[4];
  RunTev(j, ras, nullptr, color);
  f64 z = t.z;
  z = z < 0.0 ? 0.0 : (z > kMaxDepth ? kMaxDepth : z);
  t.fillDepth = QuantiseDepth(static_cast<u32>(z + 0.5), j.pixelFormat);
  // Depth is written before the alpha compare when it is compared early,
  // else only where the compare passes.
  const bool passes = AlphaPasses(j, color[3]);
  const bool writesDepth = j.zCompare && j.zUpdate && (passes || j.earlyZ);
  const bool writesColour = passes && (j.colorUpdate || j.alphaUpdate || j.dstAlphaEnable);
  if (!writesDepth && !writesColour) return false;
  const u8 alpha = static_cast<u8>(j.dstAlphaEnable ? j.dstAlpha : color[3]);
  t.fillColor = EncodeColor(GXColor{static_cast<u8>(color[0]), static_cast<u8>(color[1]), static_cast<u8>(color[2]), alpha},
                            j.pixelFormat);
  t.flags |= kFill | (writesDepth ? kFillDepth : 0) | (writesColour ? 0 : kFillNoColor);
  return true;
}

// --- Triangles ---------------------------------------------------------------------------

struct Edge {
  s64 value;  // at the first pixel centre of the box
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

// Sets a triangle up for the pixel stage and queues it.
void EmitTriangle(const Ctx& ctx, const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c, bool cull) {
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
  Plane* vars;
  TriJob& t = *NewTriangle(ctx.nv, &vars);
  for (int k = 0; k < ctx.nv; ++k) vars[k] = plane(a->v[k], b->v[k], c->v[k]);
  t.x0 = px0, t.y0 = py0, t.x1 = px1, t.y1 = py1;
  t.aX = a->X, t.aY = a->Y;
  for (int i = 0; i < 3; ++i) t.e[i] = e[i].value, t.stepX[i] = e[i].stepX, t.stepY[i] = e[i].stepY, t.bias[i] = e[i].bias;
  t.z = a->z, t.zx = zx, t.zy = zy;
  t.w = w;
  t.flags = (w.x == 0.0f && w.y == 0.0f) ? kConstantW : 0;
  if (ctx.canFill && !PlanFill(ctx, t, vars)) {
    DropTriangle();
    return;
  }
  CommitTriangle();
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
      EmitTriangle(ctx, &sv[0], &sv[1], &sv[2], true);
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
  for (int i = 1; i + 1 < n; ++i) EmitTriangle(ctx, &sv[0], &sv[i], &sv[i + 1], true);
}

// A screen-space quad of two triangles, never culled (lines and points).
void Quad(const Ctx& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const ScreenVertex& d) {
  EmitTriangle(ctx, &a, &b, &c, false);
  EmitTriangle(ctx, &a, &c, &d, false);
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
  PixelJob* job = NewJob();
  BuildJob(s, job);
  ctx->job = job;
  ctx->canFill = CanFill(*job);
  CommitJob();
}

// Transforms and sets up a draw's primitives into the queue.
void Enqueue(const Setup& setup, u32 primitive, const Vertex* vertices, u32 count) {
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

}  // namespace

namespace Platform::GX::Raster {

void DrawWithSetup(const Setup& setup, u32 primitive, const Vertex* vertices, u32 count) {
  Enqueue(setup, primitive, vertices, count);
  Flush();
}

void Submit(const State& state, u32 primitive, const Vertex* vertices, u32 count) {
  static Setup setup;
  BuildSetup(state, &setup);
  Enqueue(setup, primitive, vertices, count);
}

}  // namespace Platform::GX::Raster
