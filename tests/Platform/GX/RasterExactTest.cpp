// The software pipe's bytes held fixed: random scenes that reach every path
// of the pipe (each primitive, both projections with clipping, every texel
// format, filter, wrap and mipmap choice, combiner inputs, operations and
// swaps, lit and unlit channels, the alpha compare, blending, logic
// operations, depth modes, update masks and pixel formats, texture copies
// read back by later draws, display copies with their filter and scaling)
// give the checksums the pipe has always given.
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/GX/RasterInternal.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OSCrc.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/RasterWorkload.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Watchdog.h"
#include "tools/TexelEncode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// CRC-32 as OSCalcCRC32 computes it, faster.
u32 Crc(const void* data, size_t size) {
  return static_cast<u32>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// The scenes' draws of the generator are each a statement of their own, in
// the order the checksums below were taken with (the later arguments of a
// call drawn first): an argument list's order is the compiler's.
struct Rng {
  u32 s;
  u32 Next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  u32 Below(u32 n) { return Next() % n; }
  bool Chance(u32 percent) { return Below(100) < percent; }
  f32 Unit() { return static_cast<f32>(Next() & 0xFFFF) / 65536.0f; }
  f32 Range(f32 lo, f32 hi) { return lo + (hi - lo) * Unit(); }
  u8 Byte() { return static_cast<u8>(Next()); }
  GXColor Color() { return GXColor{Byte(), Byte(), Byte(), Byte()}; }
};

// Textures of every format, some with mipmaps, some colour-indexed.
struct Image {
  std::vector<u8> texels, palette;
  u16 width, height;
  u32 format, levels;
  u32 tlutFormat, entries;
};

std::vector<Image>& Images() {
  static std::vector<Image> images;
  if (!images.empty()) return images;
  Rng r{777};
  const u32 direct[] = {GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR};
  const u16 sizes[] = {4, 8, 16, 32, 64};
  for (int i = 0; i < 24; ++i) {
    Image im{};
    im.width = sizes[r.Below(5)];
    im.height = sizes[r.Below(5)];
    std::vector<u8> rgba(static_cast<size_t>(im.width) * im.height * 4);
    const u32 kind = r.Below(3);
    for (u32 y = 0; y < im.height; ++y)
      for (u32 x = 0; x < im.width; ++x) {
        u8* p = &rgba[(y * im.width + x) * 4];
        if (kind == 0) {
          p[0] = static_cast<u8>(x * 255 / im.width), p[1] = static_cast<u8>(y * 255 / im.height);
          p[2] = static_cast<u8>((x ^ y) * 16), p[3] = static_cast<u8>(((x + y) & 3) * 85);
        } else if (kind == 1) {
          const bool on = ((x / 2) + (y / 2)) & 1;
          p[0] = on ? 240 : 20, p[1] = on ? 30 : 200, p[2] = static_cast<u8>(x * 7), p[3] = on ? 255 : 100;
        } else {
          p[0] = r.Byte(), p[1] = r.Byte(), p[2] = r.Byte(), p[3] = r.Chance(30) ? r.Byte() : 255;
        }
      }
    if (i < 18) {
      im.format = direct[i % 8];
      const u32 maxLevels = [&] {
        u32 n = 1, w = im.width, h = im.height;
        while (w > 1 || h > 1) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, ++n;
        return n;
      }();
      im.levels = (i % 3 == 0) ? 1 + r.Below(maxLevels) : 1;
      im.texels = im.levels > 1 ? Tools::EncodeMipmaps(im.format, rgba.data(), im.width, im.height, im.levels)
                                : Tools::EncodeTexels(im.format, rgba.data(), im.width, im.height);
    } else {
      const u32 indexed[] = {GX_TF_C4, GX_TF_C8, GX_TF_C14X2};
      im.format = indexed[i % 3];
      im.levels = 1;
      im.entries = im.format == GX_TF_C4 ? 16 : 256;
      im.tlutFormat = r.Below(3);
      std::vector<u16> indices(static_cast<size_t>(im.width) * im.height);
      for (u16& v : indices) v = static_cast<u16>(r.Below(im.entries));
      std::vector<u8> colours(im.entries * 4);
      for (u8& c : colours) c = r.Byte();
      im.texels = Tools::EncodeIndices(im.format, indices.data(), im.width, im.height);
      im.palette = Tools::EncodePalette(im.tlutFormat, colours.data(), im.entries);
    }
    images.push_back(std::move(im));
  }
  return images;
}

alignas(32) u8 gExactList[8192];
alignas(32) u8 gCopied[64 * 64 * 4];

// Loads image i into a map with random filters and wrapping.
void LoadImage(Rng& r, u32 i, u32 map) {
  Image& im = Images()[i];
  static GXTexObj obj;
  const GXTexWrapMode wraps[] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
  const GXTexWrapMode ws = wraps[r.Below(3)], wt = wraps[r.Below(3)];
  if (im.palette.empty()) {
    GXInitTexObj(&obj, im.texels.data(), im.width, im.height, static_cast<GXTexFmt>(im.format), ws, wt,
                 im.levels > 1 ? GX_TRUE : GX_FALSE);
  } else {
    static GXTlutObj tlut;
    const u32 slot = r.Below(4);
    GXInitTlutObj(&tlut, im.palette.data(), static_cast<GXTlutFmt>(im.tlutFormat), static_cast<u16>(im.entries));
    GXLoadTlut(&tlut, slot);
    GXInitTexObjCI(&obj, im.texels.data(), im.width, im.height, static_cast<GXTexFmt>(im.format), ws, wt, GX_FALSE, slot);
  }
  const GXTexFilter min = static_cast<GXTexFilter>(r.Below(6)), mag = static_cast<GXTexFilter>(r.Below(2));
  const f32 bias = r.Chance(60) ? 0.0f : r.Range(-2.0f, 2.0f);
  const f32 minLod = r.Chance(70) ? 0.0f : r.Range(0.0f, 2.0f);
  GXInitTexObjLOD(&obj, min, mag, minLod, im.levels > 1 ? static_cast<f32>(im.levels - 1) : 0.0f, bias, GX_FALSE,
                  GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, static_cast<GXTexMapID>(map));
}

// The texture a texture copy wrote, loaded into a map.
void LoadCopied(u32 map) {
  static GXTexObj obj;
  GXInitTexObj(&obj, gCopied, 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, static_cast<GXTexMapID>(map));
}

void RandomMatrix(Rng& r, Mtx m, bool wild) {
  MTXIdentity(m);
  m[0][0] = r.Range(-2.0f, 2.0f), m[1][1] = r.Range(-2.0f, 2.0f);
  m[0][3] = r.Range(-1.0f, 1.0f), m[1][3] = r.Range(-1.0f, 1.0f);
  if (wild) {
    m[0][1] = r.Range(-0.5f, 0.5f), m[1][0] = r.Range(-0.5f, 0.5f), m[2][2] = r.Range(0.5f, 2.0f);
    m[2][3] = r.Range(0.5f, 2.0f), m[0][2] = r.Range(-0.3f, 0.3f), m[2][0] = r.Range(-0.2f, 0.2f);
  }
}

// Random pixel-pipeline, combiner, channel and texture state for the next draw.
void RandomState(Rng& r, bool lit, bool copiedReady) {
  // Half the draws look like a renderer's: presets, depth by less-or-equal,
  // no alpha compare, opaque or alpha-blended.
  const bool plain = r.Chance(50);
  const GXCullMode culls[] = {GX_CULL_NONE, GX_CULL_NONE, GX_CULL_BACK, GX_CULL_FRONT, GX_CULL_ALL};
  GXSetCullMode(culls[r.Below(r.Chance(97) ? 4 : 5)]);
  if (plain) {
    const GXBool update = r.Chance(80) ? GX_TRUE : GX_FALSE;
    const GXBool compare = r.Chance(80) ? GX_TRUE : GX_FALSE;
    GXSetZMode(compare, GX_LEQUAL, update);
  } else {
    const GXBool update = r.Chance(70) ? GX_TRUE : GX_FALSE;
    const GXCompare func = static_cast<GXCompare>(r.Below(8));
    const GXBool compare = r.Chance(75) ? GX_TRUE : GX_FALSE;
    GXSetZMode(compare, func, update);
  }
  GXSetZCompLoc(r.Chance(60) ? GX_TRUE : GX_FALSE);
  if (!plain && r.Chance(30)) {
    const u8 ref1 = r.Byte();
    const GXCompare comp1 = static_cast<GXCompare>(r.Below(8));
    const GXAlphaOp op = static_cast<GXAlphaOp>(r.Below(4));
    const u8 ref0 = r.Byte();
    const GXCompare comp0 = static_cast<GXCompare>(r.Below(8));
    GXSetAlphaCompare(comp0, ref0, op, comp1, ref1);
  } else {
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  }
  if (plain) {
    if (r.Chance(60)) GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    else GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  } else {
    const u32 mode = r.Chance(45) ? static_cast<u32>(GX_BM_NONE) : r.Below(4);
    const GXLogicOp logic = static_cast<GXLogicOp>(r.Below(16));
    const GXBlendFactor dst = static_cast<GXBlendFactor>(r.Below(8));
    const GXBlendFactor src = static_cast<GXBlendFactor>(r.Below(8));
    GXSetBlendMode(static_cast<GXBlendMode>(mode), src, dst, logic);
  }
  GXSetColorUpdate(plain || r.Chance(90) ? GX_TRUE : GX_FALSE);
  GXSetAlphaUpdate(r.Chance(70) ? GX_TRUE : GX_FALSE);
  const u8 dstAlpha = r.Byte();
  GXSetDstAlpha(!plain && r.Chance(15) ? GX_TRUE : GX_FALSE, dstAlpha);
  if (r.Chance(10)) {
    const f32 offset = r.Range(-0.1f, 0.1f);
    const f32 scale = r.Range(0.5f, 1.5f);
    GXSetZScaleOffset(scale, offset);
  } else {
    GXSetZScaleOffset(1.0f, 0.0f);
  }

  // Channels: unlit mostly, lit by lights of the mask with display-list normals.
  const u32 chans = plain ? 1 + r.Below(2) : r.Below(3);
  GXSetNumChans(static_cast<u8>(chans));
  for (u32 c = 0; c < 4; ++c) {
    const GXChannelID id = static_cast<GXChannelID>(c);
    const bool enable = lit && r.Chance(60);
    const GXAttnFn attn = static_cast<GXAttnFn>(r.Below(3));
    const GXDiffuseFn diffuse = static_cast<GXDiffuseFn>(r.Below(3));
    const u32 lights = enable ? r.Below(256) : 0;
    const GXColorSrc matSrc = static_cast<GXColorSrc>(r.Below(2));
    const GXColorSrc ambSrc = static_cast<GXColorSrc>(r.Below(2));
    GXSetChanCtrl(id, enable ? GX_TRUE : GX_FALSE, ambSrc, matSrc, lights, diffuse, attn);
    GXSetChanAmbColor(id, r.Color());
    GXSetChanMatColor(id, r.Color());
  }
  if (lit)
    for (u32 i = 0; i < 8; ++i) {
      GXLightObj l{};
      GXInitLightColor(&l, r.Color());
      f32 pos[3], dir[3], attn[6];
      for (int k = 2; k >= 0; --k) pos[k] = k == 2 ? r.Range(-200, 900) : r.Range(-800, 800);
      GXInitLightPos(&l, pos[0], pos[1], pos[2]);
      for (int k = 2; k >= 0; --k) dir[k] = r.Range(-1, 1);
      GXInitLightDir(&l, dir[0], dir[1], dir[2]);
      const f32 attnRange[6][2] = {{0, 1}, {0, 1}, {0, 0.5f}, {0.5f, 1}, {0, 0.01f}, {0, 0.0001f}};
      for (int k = 5; k >= 0; --k) attn[k] = r.Range(attnRange[k][0], attnRange[k][1]);
      GXInitLightAttn(&l, attn[0], attn[1], attn[2], attn[3], attn[4], attn[5]);
      GXLoadLightObjImm(&l, 1u << i);
    }

  // Texture coordinates.
  const u32 gens = r.Below(4);
  GXSetNumTexGens(static_cast<u8>(gens));
  for (u32 g = 0; g < gens; ++g) {
    const GXTexGenSrc srcs[] = {GX_TG_TEX0, GX_TG_TEX0, GX_TG_POS, GX_TG_NRM};
    const GXTexGenSrc src = srcs[r.Below(lit ? 4u : 3u)];
    u32 mtx = GX_IDENTITY;
    if (r.Chance(50)) {
      Mtx m;
      RandomMatrix(r, m, src == GX_TG_POS);
      if (src == GX_TG_POS) m[0][0] *= 0.01f, m[1][1] *= 0.01f, m[0][1] *= 0.01f, m[1][0] *= 0.01f;
      mtx = GX_TEXMTX0 + 3 * r.Below(4);
      GXLoadTexMtxImm(m, mtx, GX_MTX3x4);
    }
    const GXTexGenType func = r.Chance(70) ? GX_TG_MTX2x4 : GX_TG_MTX3x4;
    if (r.Chance(20)) {
      Mtx pm;
      RandomMatrix(r, pm, false);
      const u32 post = GX_PTTEXMTX0 + 3 * r.Below(4);
      GXLoadTexMtxImm(pm, post, GX_MTX3x4);
      GXSetTexCoordGen2(static_cast<GXTexCoordID>(g), func, src, mtx, r.Chance(50) ? GX_TRUE : GX_FALSE, post);
    } else {
      GXSetTexCoordGen(static_cast<GXTexCoordID>(g), func, src, mtx);
    }
  }
  for (u32 map = 0; map < 3; ++map) {
    if (map == 2 && copiedReady && r.Chance(60)) LoadCopied(map);
    else LoadImage(r, r.Below(static_cast<u32>(Images().size())), map);
  }

  // Combiner stages.
  const u32 stages = 1 + r.Below(4);
  GXSetNumTevStages(static_cast<u8>(stages));
  for (u32 i = 0; i < stages; ++i) {
    const GXTevStageID st = static_cast<GXTevStageID>(i);
    const bool textured = gens > 0 && r.Chance(75);
    const GXChannelID chanIds[] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR_NULL, GX_COLOR0A0};
    const GXChannelID chan = chanIds[r.Below(4)];
    const GXTexMapID texMap = textured ? static_cast<GXTexMapID>(r.Below(3)) : GX_TEXMAP_NULL;
    const GXTexCoordID texCoord = textured ? static_cast<GXTexCoordID>(r.Below(gens)) : GX_TEXCOORD_NULL;
    GXSetTevOrder(st, texCoord, texMap, chan);
    if (plain || r.Chance(40)) {
      u32 m = r.Below(5);
      if (!textured) m = GX_PASSCLR;
      GXSetTevOp(st, static_cast<GXTevMode>(m));
    } else {
      auto carg = [&] {
        u32 a = r.Below(16);
        if (!textured && (a == GX_CC_TEXC || a == GX_CC_TEXA)) a = GX_CC_RASC;
        return static_cast<GXTevColorArg>(a);
      };
      auto aarg = [&] {
        u32 a = r.Below(8);
        if (!textured && a == GX_CA_TEXA) a = GX_CA_RASA;
        return static_cast<GXTevAlphaArg>(a);
      };
      GXTevColorArg c[4];
      for (int k = 3; k >= 0; --k) c[k] = carg();
      GXSetTevColorIn(st, c[0], c[1], c[2], c[3]);
      GXTevAlphaArg a[4];
      for (int k = 3; k >= 0; --k) a[k] = aarg();
      GXSetTevAlphaIn(st, a[0], a[1], a[2], a[3]);
      // Output register, clamp, scale, bias and operation, drawn in that order.
      auto setOp = [&](void (*set)(GXTevStageID, GXTevOp, GXTevBias, GXTevScale, GXBool, GXTevRegID)) {
        const GXTevRegID out = static_cast<GXTevRegID>(r.Below(4));
        const GXBool clamp = r.Chance(80) ? GX_TRUE : GX_FALSE;
        const GXTevScale scale = static_cast<GXTevScale>(r.Below(4));
        const GXTevBias bias = static_cast<GXTevBias>(r.Below(3));
        const GXTevOp op = static_cast<GXTevOp>(r.Chance(75) ? r.Below(2) : 8 + r.Below(8));
        set(st, op, bias, scale, clamp, out);
      };
      setOp(GXSetTevColorOp);
      setOp(GXSetTevAlphaOp);
    }
    const u32 ksels[] = {0, 3, 7, 12, 13, 14, 15, 16, 21, 26, 31};
    GXSetTevKColorSel(st, ksels[r.Below(11)]);
    GXSetTevKAlphaSel(st, ksels[r.Below(11)]);
    if (!plain && r.Chance(20)) {
      const GXTevSwapSel texSel = static_cast<GXTevSwapSel>(r.Below(4));
      const GXTevSwapSel rasSel = static_cast<GXTevSwapSel>(r.Below(4));
      GXSetTevSwapMode(st, rasSel, texSel);
    } else {
      GXSetTevSwapMode(st, GX_TEV_SWAP0, GX_TEV_SWAP0);
    }
  }
  for (u32 t = 1; t < 4; ++t) {
    GXTevColorChan ch[4];
    for (int k = 3; k >= 0; --k) ch[k] = static_cast<GXTevColorChan>(r.Below(4));
    GXSetTevSwapModeTable(static_cast<GXTevSwapSel>(t), ch[0], ch[1], ch[2], ch[3]);
  }
  for (u32 k = 0; k < 4; ++k) {
    GXSetTevColor(static_cast<GXTevRegID>(k), r.Color());
    GXSetTevKColor(static_cast<GXTevKColorID>(k), r.Color());
  }
}

struct V {
  f32 p[3], n[3], st[2];
  u32 rgba;
};

// A vertex `spread` pixels or less from a centre on the screen, at a depth
// near the centre's; in view space of the frustum for a perspective.
V RandomVertex(Rng& r, bool perspective, const f32 centre[3], f32 spread) {
  V v{};
  const f32 sx = centre[0] + r.Range(-spread, spread), sy = centre[1] + r.Range(-spread, spread);
  if (perspective) {
    if (r.Chance(50)) {
      v.p[2] = centre[2];
    } else {
      const f32 scale = r.Range(0.7f, 1.3f);
      v.p[2] = centre[2] * scale + r.Range(-0.5f, 0.5f);
    }
    const f32 depth = v.p[2] < -1.0f ? -v.p[2] : 1.0f;
    v.p[0] = (sx - 320.0f) / 320.0f * depth;
    v.p[1] = (240.0f - sy) / 240.0f * depth;
  } else {
    v.p[0] = sx, v.p[1] = sy;
    v.p[2] = r.Chance(50) ? centre[2] : centre[2] + r.Range(-0.3f, 0.3f);
  }
  const f32 a = r.Range(0.0f, 6.28f), b = r.Range(-1.0f, 1.0f);
  v.n[0] = b * 0.6f, v.n[1] = 0.8f * std::sin(a) * 0.7f, v.n[2] = 0.7f;
  v.st[0] = r.Range(-1.5f, 2.5f), v.st[1] = r.Range(-1.5f, 2.5f);
  v.rgba = r.Chance(20) ? 0xFFFFFFFFu : r.Next() * 2654435761u;
  return v;
}

u32 VertexCount(Rng& r, u32 prim) {
  switch (prim) {
    case GX_QUADS: return 4 * (1 + r.Below(3));
    case GX_TRIANGLES: return 3 * (1 + r.Below(4));
    case GX_LINES: return 2 * (1 + r.Below(4));
    case GX_POINTS: return 1 + r.Below(8);
    default: return 3 + r.Below(6);
  }
}

// One draw of random vertices, immediate or from a display list with normals.
void RandomDraw(Rng& r, bool perspective, bool fromList) {
  const u32 prims[] = {GX_TRIANGLES, GX_TRIANGLES, GX_QUADS, GX_QUADS, GX_TRIANGLESTRIP, GX_TRIANGLEFAN,
                       GX_LINES, GX_LINESTRIP, GX_POINTS};
  const u32 prim = prims[r.Below(9)];
  const u32 n = VertexCount(r, prim);
  const f32 spread = r.Chance(30) ? 320.0f : r.Chance(60) ? 120.0f : 30.0f;
  const f32 centre[3] = {r.Range(-40.0f, 680.0f), r.Range(-40.0f, 520.0f),
                         perspective ? (r.Chance(10) ? r.Range(-2.0f, 1.0f) : r.Range(-60.0f, -1.5f)) : r.Range(-0.1f, 1.1f)};
  std::vector<V> vs;
  for (u32 i = 0; i < n; ++i) vs.push_back(RandomVertex(r, perspective, centre, spread));
  if (r.Chance(15)) {
    // Flat colour and depth: the spans a fill can write.
    for (V& v : vs) v.rgba = vs[0].rgba, v.p[2] = vs[0].p[2];
  }
  GXSetLineWidth(static_cast<u8>(3 + r.Below(40)), GX_TO_ZERO);
  GXSetPointSize(static_cast<u8>(3 + r.Below(40)), GX_TO_ZERO);
  if (!fromList) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXBegin(static_cast<GXPrimitive>(prim), GX_VTXFMT0, static_cast<u16>(n));
    for (const V& v : vs) {
      GXPosition3f32(v.p[0], v.p[1], v.p[2]);
      GXColor1u32(v.rgba);
      GXTexCoord2f32(v.st[0], v.st[1]);
    }
    GXEnd();
    return;
  }
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  std::memset(gExactList, 0, sizeof gExactList);
  u8* p = gExactList;
  *p++ = static_cast<u8>(prim | GX_VTXFMT1);
  Platform::StoreBE<u16>(p, static_cast<u16>(n));
  p += 2;
  for (const V& v : vs) {
    for (f32 c : v.p) Platform::StoreBE<f32>(p, c), p += 4;
    for (f32 c : v.n) Platform::StoreBE<f32>(p, c), p += 4;
    Platform::StoreBE<u32>(p, v.rgba), p += 4;
    for (f32 c : v.st) Platform::StoreBE<f32>(p, c), p += 4;
  }
  GXCallDisplayList(gExactList, static_cast<u32>((p - gExactList + 31) / 32 * 32));
}

// The projection and viewport of the next draws.
void RandomView(Rng& r, bool perspective) {
  Mtx44 p;
  if (perspective) MTXFrustum(p, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
  else MTXOrtho(p, 0.0f, 480.0f, 0.0f, 640.0f, 0.0f, -1.0f);
  GXSetProjection(p, perspective ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
  if (r.Chance(75)) GXSetViewport(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f);
  else if (r.Chance(50)) {
    const u32 field = r.Below(2);
    const f32 farZ = r.Range(0.6f, 1.0f);
    const f32 nearZ = r.Range(0.0f, 0.3f);
    GXSetViewportJitter(0.0f, 0.0f, 640.0f, 480.0f, nearZ, farZ, field);
  } else {
    const f32 ranges[4][2] = {{-40, 80}, {-40, 80}, {300, 700}, {200, 520}};
    f32 v[4];
    for (int k = 3; k >= 0; --k) v[k] = r.Range(ranges[k][0], ranges[k][1]);
    GXSetViewport(v[0], v[1], v[2], v[3], 0.0f, 1.0f);
  }
  if (r.Chance(70)) {
    GXSetScissor(0, 0, 640, 528);
  } else {
    const u32 h = 40 + r.Below(400);
    const u32 w = 50 + r.Below(500);
    const u32 y = r.Below(250);
    const u32 x = r.Below(300);
    GXSetScissor(x, y, w, h);
  }
  GXSetClipMode(r.Chance(90) ? GX_CLIP_ENABLE : GX_CLIP_DISABLE);
}

// The embedded frame buffer's colour words and depths, as checksums.
u32 EfbChecksum() {
  std::vector<u32> words;
  words.reserve(static_cast<size_t>(Platform::GX::Raster::kEfbWidth) * Platform::GX::Raster::kEfbHeight * 2);
  (void)Platform::GX::EfbDepth(0, 0);  // every draw has reached the buffer
  for (int y = 0; y < Platform::GX::Raster::kEfbHeight; ++y)
    for (int x = 0; x < Platform::GX::Raster::kEfbWidth; ++x) words.push_back(Platform::GX::Raster::efbColor[y][x]);
  for (int y = 0; y < Platform::GX::Raster::kEfbHeight; ++y)
    for (int x = 0; x < Platform::GX::Raster::kEfbWidth; ++x) words.push_back(Platform::GX::Raster::efbDepth[y][x]);
  return Crc(words.data(), words.size() * 4);
}

// Scene number `seed`: a clear, random draws (some reading a texture copied
// from the frame earlier), a display copy; its EFB and XFB checksums.
u32 RandomScene(u32 seed) {
  Rng r{seed * 2654435761u + 1};
  RasterScene::Begin();
  GXSetPixelFmt(static_cast<GXPixelFmt>(r.Chance(70) ? static_cast<u32>(GX_PF_RGB8_Z24) : r.Below(3)), GX_ZC_LINEAR);
  const GXColor clear = r.Color();
  GXSetCopyClear(clear, r.Chance(80) ? 0xFFFFFF : r.Below(0x1000000));
  GXCopyDisp(RasterScene::Xfb(), GX_TRUE);
  const bool perspective = r.Chance(40);
  bool copied = false;
  const u32 draws = 2 + r.Below(12);
  for (u32 d = 0; d < draws; ++d) {
    RandomView(r, perspective);
    const bool fromList = r.Chance(30);
    RandomState(r, fromList, copied);
    if (r.Chance(20)) GXSetPixelFmt(static_cast<GXPixelFmt>(r.Below(3)), GX_ZC_LINEAR);
    RandomDraw(r, perspective, fromList);
    if (!copied && r.Chance(25)) {
      const u16 top = static_cast<u16>(r.Below(400));
      const u16 left = static_cast<u16>(r.Below(500));
      GXSetTexCopySrc(left, top, 64, 64);
      GXSetTexCopyDst(32, 32, GX_TF_RGBA8, GX_TRUE);
      GXCopyTex(gCopied, r.Chance(30) ? GX_TRUE : GX_FALSE);
      GXInvalidateTexAll();
      copied = true;
    }
  }
  u32 sums[2] = {EfbChecksum(), 0};
  static const u8 pattern[12][2] = {};
  u8 vfilter[7];
  for (u8& t : vfilter) t = static_cast<u8>(r.Below(22));
  GXSetCopyFilter(GX_FALSE, pattern, r.Chance(50) ? GX_TRUE : GX_FALSE, vfilter);
  GXSetDispCopySrc(0, 0, 640, static_cast<u16>(r.Chance(70) ? 480 : 456));
  GXSetDispCopyDst(640, static_cast<u16>(r.Chance(70) ? 480 : 542));
  GXSetDispCopyYScale(r.Chance(70) ? 1.0f : GXGetYScaleFactor(456, 542));
  std::memset(RasterScene::Xfb(), 0, 640 * 576 * 2);
  GXCopyDisp(RasterScene::Xfb(), r.Chance(50) ? GX_TRUE : GX_FALSE);
  sums[1] = Crc(RasterScene::Xfb(), 640 * 576 * 2);
  RasterScene::End();
  return Crc(sums, sizeof sums);
}

constexpr u32 kScenes = 240;
constexpr u32 kGroups = 8;

// Checksums of the scenes in groups of thirty (the first `count` of eight).
std::vector<u32> SceneGroups(u32 count) {
  TestSupport::ReportCapture quiet;  // draws that break the pipe's rules are reported
  std::vector<u32> groups;
  for (u32 g = 0; g < count; ++g) {
    std::vector<u32> sums;
    for (u32 i = 0; i < kScenes / kGroups; ++i) sums.push_back(RandomScene(g * (kScenes / kGroups) + i));
    groups.push_back(Crc(sums.data(), static_cast<u32>(sums.size() * 4)));
  }
  return groups;
}

// A change here is a change of the pictures the pipe makes.
constexpr u32 kExpectedGroups[kGroups] = {2407322118u, 256018701u,  1163451356u, 2418478199u,
                                          2882941005u, 2215014119u, 694521929u,  1863260602u};

void ExpectSceneGroups(u32 count = kGroups) {
  const std::vector<u32> groups = SceneGroups(count);
  for (u32 g = 0; g < count; ++g)
    EXPECT_EQ(groups[g], kExpectedGroups[g]) << "scenes " << g * (kScenes / kGroups) << " to "
                                             << (g + 1) * (kScenes / kGroups) - 1;
}

// The benchmark's frame of 500 and 2,000 triangles: the EFB before the
// copy, and the copy.
void ExpectBenchmarkFrames() {
  const struct {
    int triangles;
    u32 efb, xfb;
  } cases[] = {{500, 388208367u, 2706638581u}, {2000, 4250511031u, 2293554484u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.triangles);
    RasterWorkload::Scene scene(c.triangles);
    scene.SetUpPipe();
    scene.DrawTriangles();
    EXPECT_EQ(EfbChecksum(), c.efb);
    GXCopyDisp(scene.xfb.data(), GX_TRUE);
    EXPECT_EQ(Crc(scene.xfb.data(), scene.xfb.size()), c.xfb);
    RasterScene::End();
  }
}

TEST(RasterExact, TheChecksumIsTheConsolesCrc) {
  const char text[] = "123456789";
  EXPECT_EQ(Crc(text, 9), OSCalcCRC32(text, 9));
  EXPECT_EQ(Crc(text, 9), 0xCBF43926u);
}

TEST(RasterExact, RandomScenesKeepTheirBytes) { ExpectSceneGroups(); }

TEST(RasterExact, TheBenchmarkFrameKeepsItsBytes) { ExpectBenchmarkFrames(); }

// Each tile is drawn by one thread, its triangles in order, so the number
// of threads changes no byte; nor does drawing eight pixels side by side
// with the x86-64 base instructions instead of AVX2, or every pixel one at
// a time through the general path. (Every tile is drawn: none is written
// back from a drawing kept from an earlier configuration.)
TEST(RasterExact, TheBytesAreTheSameWithOneTwoOrEightThreadsAndEveryPath) {
  const struct {
    int threads;
    bool onePixel, baseInstructions;
  } configs[] = {{1, false, false}, {2, false, false}, {8, false, false}, {0, false, true}, {1, true, false}};
  Platform::GX::Raster::gRecallTiles = false;
  const u64 recalled = Platform::GX::Raster::TilesRecalled();
  for (const auto& c : configs) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads" << (c.onePixel ? ", one pixel at a time" : "")
                                      << (c.baseInstructions ? ", base instructions" : ""));
    Platform::GX::SetRasterThreads(c.threads);
    Platform::GX::Raster::gOnePixelAtATime = c.onePixel;
    Platform::GX::Raster::gBaseInstructionsOnly = c.baseInstructions;
    ExpectSceneGroups(2);
    ExpectBenchmarkFrames();
  }
  EXPECT_EQ(Platform::GX::Raster::TilesRecalled(), recalled);
  Platform::GX::Raster::gOnePixelAtATime = false;
  Platform::GX::Raster::gBaseInstructionsOnly = false;
  Platform::GX::Raster::gRecallTiles = true;
  Platform::GX::SetRasterThreads(0);
}

// The external frame buffer's luma and chroma to RGB, eight pixels at a
// time (with AVX2 and with the base instructions), against the formula
// worked one pixel at a time, for widths with and without a last odd pixel
// or a last part of eight, writing nothing past the image.
TEST(RasterExact, TheShownFrameTurnsToRgbPixelForPixel) {
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  Rng r{4242};
  for (u32 width : {1u, 2u, 7u, 8u, 9u, 10u, 11u, 16u, 17u, 22u, 640u}) {
    SCOPED_TRACE(width);
    const u32 height = 5, stride = width + 6;
    std::vector<u8> xfb(static_cast<size_t>(stride) * height * 2);
    for (u8& b : xfb) b = r.Byte();
    // One byte past the image stays as it was.
    std::vector<u8> rgb(static_cast<size_t>(width) * height * 3 + 1, 0xA5), base(rgb);
    std::vector<u8> expected(rgb.size() - 1);
    Platform::GX::Raster::gBaseInstructionsOnly = true;
    Platform::GX::XfbToRgb(xfb.data(), stride, width, height, base.data());
    Platform::GX::Raster::gBaseInstructionsOnly = false;
    Platform::GX::XfbToRgb(xfb.data(), stride, width, height, rgb.data());
    EXPECT_EQ(rgb.back(), 0xA5);
    EXPECT_EQ(base.back(), 0xA5);
    rgb.pop_back(), base.pop_back();
    for (u32 y = 0; y < height; ++y)
      for (u32 x = 0; x < width; ++x) {
        const u8* pair = &xfb[(static_cast<size_t>(y) * stride + (x & ~1u)) * 2];
        const int u = pair[1] - 128, v = (x | 1) < width ? pair[3] - 128 : 0;
        const int c = 298 * (xfb[(static_cast<size_t>(y) * stride + x) * 2] - 16);
        u8* e = &expected[(static_cast<size_t>(y) * width + x) * 3];
        e[0] = static_cast<u8>(clamp((c + 409 * v + 128) >> 8));
        e[1] = static_cast<u8>(clamp((c - 100 * u - 208 * v + 128) >> 8));
        e[2] = static_cast<u8>(clamp((c + 516 * u + 128) >> 8));
      }
    EXPECT_EQ(rgb, expected) << "with AVX2 where the processor has it";
    EXPECT_EQ(base, expected) << "with the x86-64 base instructions";
  }
}

// Opaque triangles wait in their tile to be shaded, each pixel by the last
// one whose depth passed there. More of them in one tile than can wait at
// once, with blended triangles among them (which land what waits first),
// inside one tile and across the corner of four under a scissor whose
// edges cut through tiles: the same bytes as drawing every pixel alone,
// triangle by triangle.
TEST(RasterExact, ATileOfManyOverlappingTrianglesDrawsAsEveryPixelAlone) {
  const struct {
    f32 left, top;         // of the 56 x 56 square the triangles' centres lie in
    u32 scissor[4];        // left, top, width, height
  } cases[] = {{4, 4, {0, 0, 640, 528}}, {36, 36, {45, 51, 50, 37}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    Rng r{2024};
    auto triangles = [&](int count, f32 nearest, f32 farthest) {
      RasterWorkload::Scene part(0);
      for (int i = 0; i < count; ++i) {
        RasterWorkload::Tri t{};
        const f32 cx = c.left + r.Range(0, 56), cy = c.top + r.Range(0, 56), radius = r.Range(2, 14);
        t.z = r.Range(nearest, farthest);
        for (int k = 0; k < 3; ++k) {
          const f32 a = r.Range(0, 0.5f) + static_cast<f32>(k) * 2.0943951f;
          t.x[k] = cx + radius * std::cos(a), t.y[k] = cy + radius * std::sin(a);
          t.s[k] = r.Range(0, 2), t.t[k] = r.Range(0, 2);
        }
        part.tris.push_back(t);
      }
      return part;
    };
    // The blended ones lie in front of those before them.
    RasterWorkload::Scene first = triangles(1500, 0.05f, 0.95f), blended = triangles(30, 0.0f, 0.05f),
                          second = triangles(1500, 0.0f, 0.95f);
    u32 sums[2];
    for (int onePixel = 0; onePixel < 2; ++onePixel) {
      Platform::GX::Raster::gOnePixelAtATime = onePixel != 0;
      first.SetUpPipe();
      GXSetScissor(c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
      first.DrawTriangles();
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
      GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, 100});
      GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
      blended.DrawTriangles();
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
      GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
      second.DrawTriangles();
      sums[onePixel] = EfbChecksum();
      RasterScene::End();
    }
    Platform::GX::Raster::gOnePixelAtATime = false;
    EXPECT_EQ(sums[0], sums[1]);
  }
}

// Fogged triangles, leaning in depth, wait in their tile like unfogged
// ones, their fog worked from depths found again when they are shaded, and
// eight pixels take
// their fog side by side: every fog curve, in both projections' terms,
// with and without the range adjustment, makes the same bytes as drawing
// every pixel alone (with the x86-64 base instructions and with AVX2).
TEST(RasterExact, FoggedTrianglesDrawAsEveryPixelAlone) {
  const struct {
    GXFogType type;
    f32 start, end, nearZ, farZ;
  } fogs[] = {{GX_FOG_PERSP_LIN, 2.0f, 10.0f, 1.0f, 100.0f},   {GX_FOG_PERSP_EXP, 2.0f, 10.0f, 1.0f, 100.0f},
              {GX_FOG_PERSP_EXP2, 2.0f, 10.0f, 1.0f, 100.0f},  {GX_FOG_PERSP_REVEXP, 2.0f, 10.0f, 1.0f, 100.0f},
              {GX_FOG_PERSP_REVEXP2, 2.0f, 10.0f, 1.0f, 100.0f}, {GX_FOG_ORTHO_LIN, 0.2f, 0.9f, 0.0f, 1.0f},
              {GX_FOG_ORTHO_EXP2, 0.2f, 0.9f, 0.0f, 1.0f}};
  Platform::GX::Raster::gRecallTiles = false;
  RasterWorkload::Scene scene(2000);
  for (const auto& f : fogs)
    for (bool range : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "fog type " << f.type << (range ? ", range adjusted" : ""));
      u32 sums[3];
      for (int path = 0; path < 3; ++path) {
        Platform::GX::Raster::gOnePixelAtATime = path == 2;
        Platform::GX::Raster::gBaseInstructionsOnly = path == 1;
        scene.SetUpPipe();
        GXSetFog(f.type, f.start, f.end, f.nearZ, f.farZ, RasterWorkload::Scene::kFogColor);
        Mtx44 frustum;
        MTXFrustum(frustum, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
        GXFogAdjTable table;
        GXInitFogAdjTable(&table, 640, frustum);
        GXSetFogRangeAdj(range ? GX_TRUE : GX_FALSE, 320, &table);
        // The workload's triangles, each leaning in depth.
        for (size_t first = 0; first < scene.tris.size(); first += 100) {
          const size_t last = std::min(first + 100, scene.tris.size());
          GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>((last - first) * 3));
          for (size_t i = first; i < last; ++i) {
            const RasterWorkload::Tri& t = scene.tris[i];
            for (int k = 0; k < 3; ++k) {
              GXPosition3f32(t.x[k], t.y[k], t.z + 0.04f * static_cast<f32>(k - 1));
              GXColor1u32(RasterWorkload::kVertexColor);
              GXTexCoord2f32(t.s[k], t.t[k]);
            }
          }
          GXEnd();
        }
        sums[path] = EfbChecksum();
        RasterScene::End();
      }
      EXPECT_EQ(sums[0], sums[2]) << "AVX2 against one pixel at a time";
      EXPECT_EQ(sums[1], sums[2]) << "base instructions against one pixel at a time";
    }
  Platform::GX::Raster::gOnePixelAtATime = false;
  Platform::GX::Raster::gBaseInstructionsOnly = false;
  Platform::GX::Raster::gRecallTiles = true;
}

// The drawing threads hand each frame's tiles back however their number
// changes between frames (a thread started for one frame must not take
// part in the one before or count twice).
TEST(RasterExact, TheNumberOfThreadsCanChangeBetweenAnyTwoFrames) {
  TestSupport::Watchdog dog("frames drawn while the number of drawing threads changes", 60);
  RasterScene::Begin();
  Rng r{99};
  for (int frame = 0; frame < 300; ++frame) {
    Platform::GX::SetRasterThreads(static_cast<int>(r.Below(9)));
    for (int i = 0; i < 4; ++i) {
      const f32 x = r.Range(0, 600), y = r.Range(0, 440);
      RasterScene::Triangle(x, y, x + 40, y, x, y + 40, 0xFF0000FFu + (r.Next() << 8));
    }
    ASSERT_EQ(RasterScene::Pixel(static_cast<int>(r.Below(640)), 500), 0x000000FFu);
  }
  Platform::GX::SetRasterThreads(0);
  RasterScene::End();
}

}  // namespace
