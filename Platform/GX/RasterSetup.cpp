// The pipe's rules a draw must keep, and the set-up the rasteriser takes from
// the recorded state.
#include "Platform/GX/Raster.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Platform::GX::Raster {

namespace {

constexpr u32 kMaxTextureSize = 1024;

char gProblem[160];

const char* Problem(const char* fmt, u32 a = 0, u32 b = 0) {
  std::snprintf(gProblem, sizeof gProblem, fmt, a, b);
  return gProblem;
}

bool KnownPrimitive(u32 p) {
  switch (p) {
    case GX_QUADS:
    case GX_TRIANGLES:
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS: return true;
    default: return false;
  }
}

bool TevModeReadsTexture(u32 mode) { return mode != GX_PASSCLR; }

// The matrix a texture coordinate generator names: a position matrix, a
// texture matrix or the identity; null for any other id.
const f32 (*TexGenMatrix(const State& s, u32 id))[4] {
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id == GX_IDENTITY) return kIdentity;
  if (id % 3 != 0) return nullptr;
  if (id <= GX_PNMTX9) return s.posMtx[id / 3];
  if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9) return s.texMtx[(id - GX_TEXMTX0) / 3];
  return nullptr;
}

// The filter of a minification filter without its mipmap part.
u32 BaseFilter(u32 f) { return (f == GX_NEAR || f == GX_NEAR_MIP_NEAR || f == GX_NEAR_MIP_LIN) ? GX_NEAR : GX_LINEAR; }

u32 FullChain(u32 w, u32 h) {
  u32 levels = 1;
  while (w > 1 || h > 1) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, ++levels;
  return levels;
}

// A colour combiner as one of the pipe's five shortcut modes sets it: the
// first stage combines with the rasterised colour, later ones with the
// previous stage's result.
void TevFromMode(u32 mode, bool first, Stage* st) {
  const u8 carg = first ? kRasC : kCPrev;
  const u8 aarg = first ? kRasAA : kAPrevA;
  Combiner c{kZeroC, kZeroC, kZeroC, carg, kOpAdd, kBiasZero, kScale1, true, kRegPrev};
  Combiner a{kZeroA, kZeroA, kZeroA, aarg, kOpAdd, kBiasZero, kScale1, true, kRegPrev};
  switch (mode) {
    case GX_MODULATE:
      c.b = kTexC, c.c = carg, c.d = kZeroC;
      a.b = kTexAA, a.c = aarg, a.d = kZeroA;
      break;
    case GX_DECAL:
      c.a = carg, c.b = kTexC, c.c = kTexA, c.d = kZeroC;
      break;
    case GX_BLEND:
      c.a = carg, c.b = kOne, c.c = kTexC, c.d = kZeroC;
      a.b = kTexAA, a.c = aarg, a.d = kZeroA;
      break;
    case GX_REPLACE:
      c.d = kTexC;
      a.d = kTexAA;
      break;
    default:  // GX_PASSCLR
      break;
  }
  st->color = c;
  st->alpha = a;
}

}  // namespace

const char* CheckDraw(const Draw& draw, u32 announced) {
  const State& s = draw.state;
  if (draw.vertices.size() != announced) return "GXEnd: the draw sent a different number of vertices than announced";
  if (!KnownPrimitive(draw.primitive)) return Problem("GXEnd: no such primitive (0x%02x)", draw.primitive);
  if (s.numTevStages < 1 || s.numTevStages > GX_MAX_TEVSTAGE)
    return Problem("GXEnd: %u TEV stages (the pipe draws with 1 to 16)", s.numTevStages);
  if (s.numTexGens > GX_MAX_TEXCOORD) return Problem("GXEnd: %u texture coordinate generators (at most 8)", s.numTexGens);
  if (s.numChans > 2) return Problem("GXEnd: %u colour channels (at most 2)", s.numChans);
  for (u32 i = 0; i < s.numTexGens; ++i) {
    const TexCoordGen& g = s.texGen[i];
    if (g.func != GX_TG_MTX3x4 && g.func != GX_TG_MTX2x4)
      return Problem("GXEnd: texture coordinate %u has a generator of no known kind (%u)", i, g.func);
    if (!TexGenMatrix(s, g.mtx)) return Problem("GXEnd: texture coordinate %u names no matrix (%u)", i, g.mtx);
  }
  for (u32 i = 0; i < s.numTevStages; ++i) {
    const TevStage& t = s.tev[i];
    if (t.mode > GX_PASSCLR) return Problem("GXEnd: TEV stage %u has no known mode (%u)", i, t.mode);
    if (!TevModeReadsTexture(t.mode)) continue;
    if (t.coord >= s.numTexGens)
      return Problem("GXEnd: TEV stage %u reads texture coordinate %u, which is not generated", i, t.coord);
    if (t.map >= GX_MAX_TEXMAP) return Problem("GXEnd: TEV stage %u reads texture map %u, which does not exist", i, t.map);
    const Texture& tex = s.texMap[t.map];
    TexelLayout layout;
    if (!tex.loaded || !tex.image) return Problem("GXEnd: TEV stage %u reads texture map %u, which holds no texture", i, t.map);
    if (!LayoutOf(tex.format, &layout)) return Problem("GXEnd: texture map %u has no known texel format (%u)", t.map, tex.format);
    if (tex.width < 1 || tex.height < 1 || tex.width > kMaxTextureSize || tex.height > kMaxTextureSize)
      return Problem("GXEnd: texture map %u is %u texels wide or high (1 to 1024)", t.map,
                     tex.width < 1 || tex.width > kMaxTextureSize ? tex.width : tex.height);
    if (IsPaletteFormat(tex.format)) return Problem("GXEnd: texture map %u is a colour-index texture without a palette", t.map);
  }
  return nullptr;
}

void BuildSetup(const State& s, Setup* out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->posMtx, s.posMtx[s.currentMtx / 3 < kPosMatrices ? s.currentMtx / 3 : 0], sizeof out->posMtx);
  // The pipe keeps six terms of the projection: the scale and offset of x,
  // y and z; a perspective takes w = -z and its offsets from z.
  const f32(*p)[4] = s.projection;
  out->orthographic = s.projectionType == GX_ORTHOGRAPHIC;
  const f32 terms[6] = {p[0][0], out->orthographic ? p[0][3] : p[0][2], p[1][1], out->orthographic ? p[1][3] : p[1][2],
                        p[2][2], p[2][3]};
  std::memcpy(out->projection, terms, sizeof terms);
  out->viewport = s.viewport;
  const u64 x1 = static_cast<u64>(s.scissor.left) + s.scissor.width, y1 = static_cast<u64>(s.scissor.top) + s.scissor.height;
  out->scissor[0] = static_cast<int>(s.scissor.left < kEfbWidth ? s.scissor.left : kEfbWidth);
  out->scissor[1] = static_cast<int>(s.scissor.top < kEfbHeight ? s.scissor.top : kEfbHeight);
  out->scissor[2] = static_cast<int>(x1 < kEfbWidth ? x1 : kEfbWidth);
  out->scissor[3] = static_cast<int>(y1 < kEfbHeight ? y1 : kEfbHeight);
  out->cullMode = s.cullMode;

  // Colour channels: without lighting, the vertex colour when the vertex
  // carries one, else the material colour.
  out->numChans = static_cast<int>(s.numChans);
  out->chan[0] = {s.vtxDesc[GX_VA_CLR0] != GX_NONE, GXColor{255, 255, 255, 255}};
  out->chan[1] = {false, GXColor{255, 255, 255, 255}};

  out->numTexGens = static_cast<int>(s.numTexGens);
  for (int i = 0; i < out->numTexGens; ++i) {
    TexGen& g = out->texGen[i];
    g.projective = s.texGen[i].func == GX_TG_MTX3x4;
    g.src = s.texGen[i].src;
    std::memcpy(g.m, TexGenMatrix(s, s.texGen[i].mtx), sizeof g.m);
  }

  out->numStages = static_cast<int>(s.numTevStages);
  for (int i = 0; i < out->numStages; ++i) {
    const TevStage& t = s.tev[i];
    Stage& st = out->stage[i];
    TevFromMode(t.mode, i == 0, &st);
    st.readsTexture = TevModeReadsTexture(t.mode);
    st.coord = static_cast<u8>(t.coord);
    st.map = static_cast<u8>(t.map);
    st.channel = t.color == GX_COLOR0A0 || t.color == GX_COLOR0 || t.color == GX_ALPHA0   ? 0
                 : t.color == GX_COLOR1A1 || t.color == GX_COLOR1 || t.color == GX_ALPHA1 ? 1
                                                                                          : kNoChannel;
    st.kcolor = 0;
    st.kalpha = 0;
    if (st.readsTexture && !out->sampler[st.map].image) {
      const Texture& tex = s.texMap[st.map];
      Sampler& sm = out->sampler[st.map];
      sm.image = reinterpret_cast<const u8*>(static_cast<std::uintptr_t>(tex.image));
      sm.format = tex.format;
      sm.width = tex.width;
      sm.height = tex.height;
      sm.wrapS = tex.wrapS;
      sm.wrapT = tex.wrapT;
      sm.minFilter = tex.minFilter;
      sm.magFilter = tex.magFilter;
      sm.minLod = tex.minLod;
      sm.maxLod = tex.maxLod;
      sm.lodBias = tex.lodBias;
      sm.checksum = tex.checksum;
      sm.levels = 1;
      if (tex.mipmap) {
        const u32 chain = FullChain(tex.width, tex.height);
        const u32 byLod = tex.maxLod > 0.0f ? static_cast<u32>(tex.maxLod < 16.0f ? tex.maxLod : 16.0f) + 1 : 1;
        sm.levels = byLod < chain ? byLod : chain;
      }
      sm.needsLod = sm.levels > 1 || BaseFilter(sm.minFilter) != sm.magFilter;
    }
  }
  // The swap tables as the pipe starts: as is, then red, green and blue
  // spread over the colour.
  const u8 swaps[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
  std::memcpy(out->swap, swaps, sizeof swaps);
  out->alphaComp[0] = out->alphaComp[1] = GX_ALWAYS;
  out->alphaOp = kAlphaAnd;
  out->zBeforeTexture = true;
  out->zCompare = s.zCompare;
  out->zUpdate = s.zUpdate;
  out->zFunc = s.zFunc;
  out->blendMode = s.blendMode;
  out->blendSrc = s.blendSrc;
  out->blendDst = s.blendDst;
  out->logicOp = s.logicOp;
  out->colorUpdate = s.colorUpdate;
  out->alphaUpdate = s.alphaUpdate;
  out->pixelFormat = s.pixelFormat;
}

}  // namespace Platform::GX::Raster
