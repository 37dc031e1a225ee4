// The pipe's rules a draw must keep, and the set-up the rasteriser takes from
// the recorded state.
#include "Platform/GX/Raster.h"
#include "Platform/GX/GXVertexFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Platform::GX::Raster {

namespace {

// The limit holds for width and height alike and is inclusive: CheckDraw accepts 1024 and refuses
// 1025.
constexpr u32 kMaxTextureSize = 1024;

// One buffer serves all formatted messages, so text returned by CheckDraw must be used or copied
// before the next failing draw overwrites it. Longer text is cut at 159 characters.
char gProblem[160];

// A format may use both numbers, one or none, since snprintf ignores arguments its format does not
// ask for.
const char* Problem(const char* fmt, u32 a = 0, u32 b = 0) {
  std::snprintf(gProblem, sizeof gProblem, fmt, a, b);
  return gProblem;
}

// A stage reads its texture when an input of either half names it.
bool ReadsTexture(const TevStage& t) {
  // The colour half can take the texture's colour or its alpha, so two selectors count here
  // against one in the alpha half.
  for (u32 in : t.colorIn)
    if (in == GX_CC_TEXC || in == GX_CC_TEXA) return true;
  for (u32 in : t.alphaIn)
    if (in == GX_CA_TEXA) return true;
  return false;
}

bool KnownOp(u32 op) { return op <= kOpSub || (op >= kOpCompR8Gt && op <= kOpCompRGB8Eq); }
// Selections 8 to 11 are a gap: 7 and 12 pass, 8 and 32 do not.
bool KnownKonst(u32 sel) { return sel < 8 || (sel >= 12 && sel <= 31); }

// The first thing wrong with a stage's settings, or null.
const char* StageSettingsProblem(const TevStage& t) {
  // Each phrase returned is fitted into CheckDraw's sentence, as in "TEV stage 2 has a bias the
  // pipe does not know". Values are compared as unsigned, so one upper bound is enough.
  for (u32 in : t.colorIn)
    if (in > GX_CC_ZERO) return "a colour input";
  for (u32 in : t.alphaIn)
    if (in > GX_CA_ZERO) return "an alpha input";
  // BuildSetup later narrows these settings to bytes, where 256 would turn into 0, so values out
  // of range have to be caught here.
  if (!KnownOp(t.colorOp) || !KnownOp(t.alphaOp)) return "an operation";
  if (t.colorBias > GX_TB_SUBHALF || t.alphaBias > GX_TB_SUBHALF) return "a bias";
  if (t.colorScale > GX_CS_DIVIDE_2 || t.alphaScale > GX_CS_DIVIDE_2) return "a scale";
  if (t.colorOut > GX_TEVREG2 || t.alphaOut > GX_TEVREG2) return "an output register";
  if (!KnownKonst(t.kColorSel) || !KnownKonst(t.kAlphaSel)) return "a constant selection";
  if (t.rasSwap > GX_TEV_SWAP3 || t.texSwap > GX_TEV_SWAP3) return "a swap table";
  return nullptr;
}

// The fields are filled by position and must follow the order of ChannelHalf. A source becomes
// true only for the vertex colour; any other value counts as the channel's own colour.
ChannelHalf HalfOf(const Platform::GX::Channel& c) {
  return ChannelHalf{c.matSrc == GX_SRC_VTX, c.ambSrc == GX_SRC_VTX, c.enable, c.mat, c.amb,
                     static_cast<u8>(c.lightMask), static_cast<u8>(c.diffuse), static_cast<u8>(c.attn)};
}

// Widening from an unsigned byte keeps the value positive: 255 stays 255 and does not become -1.
s16 Register(u8 v) { return static_cast<s16>(v); }

// The matrix a texture coordinate generator names: a position matrix, a
// texture matrix or the identity; null for any other id.
const f32 (*TexGenMatrix(const State& s, u32 id))[4] {
  // Static, because the caller gets a pointer to it; the other results point into the State and
  // last only as long as it does.
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id == GX_IDENTITY) return kIdentity;
  // Ids count matrix rows, three to a matrix: 6 gives posMtx[2], while 7 would start inside a
  // matrix and is refused.
  if (id % 3 != 0) return nullptr;
  if (id <= GX_PNMTX9) return s.posMtx[id / 3];
  if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9) return s.texMtx[(id - GX_TEXMTX0) / 3];
  return nullptr;
}

// The filter of a minification filter without its mipmap part.
u32 BaseFilter(u32 f) { return (f == GX_NEAR || f == GX_NEAR_MIP_NEAR || f == GX_NEAR_MIP_LIN) ? GX_NEAR : GX_LINEAR; }

// Halves both sides, holding each at 1, until both are 1. An 8 x 2 texture goes 8x2, 4x1, 2x1,
// 1x1, which is 4 levels.
u32 FullChain(u32 w, u32 h) {
  u32 levels = 1;
  while (w > 1 || h > 1) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, ++levels;
  return levels;
}

}  // namespace

// Returns null for a draw the pipe can take, otherwise the first problem found. BuildSetup relies
// on a null answer for the same state: it uses the counts as loop bounds and the matrices without
// testing them again.
const char* CheckDraw(const State& s, u32 primitive, u32 count, u32 announced) {
  if (count != announced) return "GXEnd: the draw sent a different number of vertices than announced";
  if (!Platform::GX::IsPrimitive(primitive)) return Problem("GXEnd: no such primitive (0x%02x)", primitive);
  // The counts are tested before the loops below index arrays with them. No generators or no
  // channels is allowed, but no stages is not.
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
    if (const char* what = StageSettingsProblem(t)) {
      // Problem takes only numbers, so this message with a string in it is formatted here, into
      // the same buffer.
      std::snprintf(gProblem, sizeof gProblem, "GXEnd: TEV stage %u has %s the pipe does not know", i, what);
      return gProblem;
    }
    // A stage that reads no texture may carry any coordinate or map number, so the checks below
    // are for readers only.
    if (!ReadsTexture(t)) continue;
    if (t.coord >= s.numTexGens)
      return Problem("GXEnd: TEV stage %u reads texture coordinate %u, which is not generated", i, t.coord);
    // Must come before the map number is used as an index on the next line.
    if (t.map >= GX_MAX_TEXMAP) return Problem("GXEnd: TEV stage %u reads texture map %u, which does not exist", i, t.map);
    const Texture& tex = s.texMap[t.map];
    TexelLayout layout;
    if (!tex.loaded || !tex.image) return Problem("GXEnd: TEV stage %u reads texture map %u, which holds no texture", i, t.map);
    if (!LayoutOf(tex.format, &layout)) return Problem("GXEnd: texture map %u has no known texel format (%u)", t.map, tex.format);
    // The message gives the side at fault: 2048 x 64 reports 2048, and 64 x 2048 reports the
    // height.
    if (tex.width < 1 || tex.height < 1 || tex.width > kMaxTextureSize || tex.height > kMaxTextureSize)
      return Problem("GXEnd: texture map %u is %u texels wide or high (1 to 1024)", t.map,
                     tex.width < 1 || tex.width > kMaxTextureSize ? tex.width : tex.height);
    // The palette number is tested first, so that the table is indexed only within its bounds.
    if (IsPaletteFormat(tex.format) && (tex.tlut >= GX_MAX_TLUT || !s.tlut[tex.tlut].loaded))
      return Problem("GXEnd: texture map %u is a colour-index texture without a palette", t.map);
  }
  return nullptr;
}

void BuildSetup(const State& s, Setup* out) {
  // The sampler loop below takes a null image to mean "not filled yet", so the clearing must come
  // first. Generators and stages past their counts also stay zero.
  std::memset(out, 0, sizeof *out);
  // currentMtx counts rows too: 6 selects slot 2, for positions and normals together. A value past
  // the last matrix falls back to slot 0.
  const u32 slot = s.currentMtx / 3 < kPosMatrices ? s.currentMtx / 3 : 0;
  std::memcpy(out->posMtx, s.posMtx[slot], sizeof out->posMtx);
  std::memcpy(out->nrmMtx, s.nrmMtx[slot], sizeof out->nrmMtx);
  // The pipe keeps six terms of the projection: the scale and offset of x,
  // y and z; a perspective takes w = -z and its offsets from z.
  const f32(*p)[4] = s.projection;
  out->orthographic = s.projectionType == GX_ORTHOGRAPHIC;
  const f32 terms[6] = {p[0][0], out->orthographic ? p[0][3] : p[0][2], p[1][1], out->orthographic ? p[1][3] : p[1][2],
                        p[2][2], p[2][3]};
  std::memcpy(out->projection, terms, sizeof terms);
  out->viewport = s.viewport;
  // Summed in 64 bits so that a huge width cannot wrap: left 100 with width 0xFFFFFFFF would give
  // 99 in 32 bits, but here it clamps to the EFB's edge. The ends are exclusive, and a scissor
  // wholly outside clamps to an empty one.
  const u64 x1 = static_cast<u64>(s.scissor.left) + s.scissor.width, y1 = static_cast<u64>(s.scissor.top) + s.scissor.height;
  out->scissor[0] = static_cast<int>(s.scissor.left < kEfbWidth ? s.scissor.left : kEfbWidth);
  out->scissor[1] = static_cast<int>(s.scissor.top < kEfbHeight ? s.scissor.top : kEfbHeight);
  out->scissor[2] = static_cast<int>(x1 < kEfbWidth ? x1 : kEfbWidth);
  out->scissor[3] = static_cast<int>(y1 < kEfbHeight ? y1 : kEfbHeight);
  out->cullMode = s.cullMode;
  out->clip = s.clipMode != GX_CLIP_DISABLE;
  out->zScale = s.zScale;
  out->zOffset = static_cast<f64>(s.zOffset) * kMaxDepth;
  // Turns sixths of a pixel into sixteenths: 6 becomes 16. Multiplying before dividing keeps the
  // fraction, so 7 gives 18.
  out->pointSize = static_cast<s32>(s.pointSize * 16 / 6);
  out->lineWidth = static_cast<s32>(s.lineWidth * 16 / 6);

  // Lighting channels 0 and 1: colour from GX_COLOR0/1, alpha from GX_ALPHA0/1.
  out->numChans = static_cast<int>(s.numChans);
  for (int k = 0; k < 2; ++k) out->chan[k] = {HalfOf(s.chan[GX_COLOR0 + k]), HalfOf(s.chan[GX_ALPHA0 + k])};
  for (int i = 0; i < 8; ++i) {
    const GXLightObj& o = s.lights[i];
    Light& l = out->light[i];
    l.color[0] = o.color.r, l.color[1] = o.color.g, l.color[2] = o.color.b, l.color[3] = o.color.a;
    std::memcpy(l.pos, o.pos, sizeof l.pos);
    std::memcpy(l.dir, o.dir, sizeof l.dir);
    std::memcpy(l.a, o.a, sizeof l.a);
    std::memcpy(l.k, o.k, sizeof l.k);
  }

  out->numTexGens = static_cast<int>(s.numTexGens);
  for (int i = 0; i < out->numTexGens; ++i) {
    TexGen& g = out->texGen[i];
    g.projective = s.texGen[i].func == GX_TG_MTX3x4;
    g.normalize = s.texGen[i].normalize;
    g.src = s.texGen[i].src;
    std::memcpy(g.m, TexGenMatrix(s, s.texGen[i].mtx), sizeof g.m);
    const u32 post = s.texGen[i].postMtx;
    // An id that names no post matrix just turns this step off, whereas CheckDraw refuses a bad
    // generator matrix. GX_PTTEXMTX0 + 6 selects postTexMtx[2].
    g.post = post >= GX_PTTEXMTX0 && post <= GX_PTTEXMTX19 && (post - GX_PTTEXMTX0) % 3 == 0;
    if (g.post) std::memcpy(g.pm, s.postTexMtx[(post - GX_PTTEXMTX0) / 3], sizeof g.pm);
  }

  out->numStages = static_cast<int>(s.numTevStages);
  for (int i = 0; i < out->numStages; ++i) {
    const TevStage& t = s.tev[i];
    Stage& st = out->stage[i];
    st.color = {static_cast<u8>(t.colorIn[0]), static_cast<u8>(t.colorIn[1]), static_cast<u8>(t.colorIn[2]),
                static_cast<u8>(t.colorIn[3]), static_cast<u8>(t.colorOp), static_cast<u8>(t.colorBias),
                static_cast<u8>(t.colorScale), t.colorClamp, static_cast<u8>(t.colorOut)};
    st.alpha = {static_cast<u8>(t.alphaIn[0]), static_cast<u8>(t.alphaIn[1]), static_cast<u8>(t.alphaIn[2]),
                static_cast<u8>(t.alphaIn[3]), static_cast<u8>(t.alphaOp), static_cast<u8>(t.alphaBias),
                static_cast<u8>(t.alphaScale), t.alphaClamp, static_cast<u8>(t.alphaOut)};
    st.readsTexture = ReadsTexture(t);
    st.coord = static_cast<u8>(t.coord);
    st.map = static_cast<u8>(t.map);
    // CheckDraw does not test this selection; whatever names neither channel becomes kNoChannel.
    st.channel = t.color == GX_COLOR0A0 || t.color == GX_COLOR0 || t.color == GX_ALPHA0   ? 0
                 : t.color == GX_COLOR1A1 || t.color == GX_COLOR1 || t.color == GX_ALPHA1 ? 1
                                                                                          : kNoChannel;
    st.kcolor = static_cast<u8>(t.kColorSel);
    st.kalpha = static_cast<u8>(t.kAlphaSel);
    st.rasSwap = static_cast<u8>(t.rasSwap);
    st.texSwap = static_cast<u8>(t.texSwap);
    // Samplers belong to maps, not stages: the first stage that reads a map fills its sampler and
    // later ones share it.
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
      // For other formats the palette stays zero, so the texture cache, which compares palettes
      // too, does not tell such textures apart by a leftover palette number.
      if (IsPaletteFormat(tex.format)) {
        const PaletteSlot& p = s.tlut[tex.tlut];
        sm.palette = {reinterpret_cast<const u8*>(static_cast<std::uintptr_t>(p.data)), p.format, p.count};
      }
      sm.levels = 1;
      if (tex.mipmap) {
        const u32 chain = FullChain(tex.width, tex.height);
        // The largest LOD limits the levels, and so does the chain: 64 x 64 has 7 levels, but a
        // maxLod of 2.5 keeps 3. Capping at 16 first keeps the conversion to an integer in range.
        const u32 byLod = tex.maxLod > 0.0f ? static_cast<u32>(tex.maxLod < 16.0f ? tex.maxLod : 16.0f) + 1 : 1;
        sm.levels = byLod < chain ? byLod : chain;
      }
      // Even a single level needs the LOD when the filters differ, since it decides between
      // minifying and magnifying.
      sm.needsLod = sm.levels > 1 || BaseFilter(sm.minFilter) != sm.magFilter;
    }
  }
  for (int r = 0; r < 4; ++r) {
    const GXColor& c = s.tevColor[r];
    out->reg[r][0] = Register(c.r), out->reg[r][1] = Register(c.g), out->reg[r][2] = Register(c.b), out->reg[r][3] = Register(c.a);
    out->konst[r] = s.kColor[r];
    // Only the low two bits are kept, so each entry names one of four components.
    for (int k = 0; k < 4; ++k) out->swap[r][k] = static_cast<u8>(s.swapTable[r][k] & 3);
  }
  out->alphaComp[0] = static_cast<u8>(s.alphaComp0);
  out->alphaComp[1] = static_cast<u8>(s.alphaComp1);
  out->alphaRef[0] = static_cast<u8>(s.alphaRef0);
  out->alphaRef[1] = static_cast<u8>(s.alphaRef1);
  out->alphaOp = static_cast<u8>(s.alphaOp);
  out->zBeforeTexture = s.zCompBeforeTex;
  out->zCompare = s.zCompare;
  out->zUpdate = s.zUpdate;
  out->zFunc = s.zFunc;
  out->blendMode = s.blendMode;
  out->blendSrc = s.blendSrc;
  out->blendDst = s.blendDst;
  out->logicOp = s.logicOp;
  out->colorUpdate = s.colorUpdate;
  out->alphaUpdate = s.alphaUpdate;
  out->dstAlphaEnable = s.dstAlphaEnable;
  // Only the low byte is kept: 255 is the largest value that passes unchanged.
  out->dstAlpha = static_cast<u8>(s.dstAlpha);
  out->pixelFormat = s.pixelFormat;
  out->fog = s.fog;
}

}  // namespace Platform::GX::Raster
