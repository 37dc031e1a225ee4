/*
 * Sets up drawing on the Wii's embedded frame buffer, adds a bloom to the finished frame, copies
 * it out to the display or to textures, and times the flip. A frame starts with the clear colour,
 * is drawn, may pass through the bloom, and is then copied to a display buffer; the flip follows
 * in a separate call, which acts only if such a copy was made. The bloom uses a corner of the
 * frame itself as scratch space and keeps its levels in one shared memory block. Texture targets
 * can place their texels in that same block, so the contents last only until its next user writes
 * there.
 */
#include "Engine/Graphics/RenderTarget.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/Memory.h"
#include "Platform/GX/GX.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OSCache.h"
#include "Platform/VI/VI.h"

namespace Graphics {

// Raised by Finish once the display copy is queued and lowered by DelayedFlip, so each finished
// frame is flipped at most once.
bool ScreenRenderTargetWii::delayedFlipPending = false;
// One block with several users: the bloom levels are laid out from its start, and so are the
// texels of targets with TEXTARGET_SHARED. None of them may expect its texels to survive another's
// use.
u8* ScreenRenderTargetWii::SharedBuffer = nullptr;
u32 ScreenRenderTargetWii::SharedBufferSize = 0;

namespace {
// The retrace count at the last flip; taken at the first call.
bool lastRetraceTaken = false;
u32 lastRetrace = 0;

// Truncates and does not clamp, so the channel must lie in 0 to 1: 0.5 gives 127.5 and is stored
// as 127.
u8 ClearChannel(float c) { return static_cast<u8>(c * 255.0f); }
}  // namespace

// Viewport, scissor and projection are set together, so clipping always matches the rectangle
// being drawn to. The scissor takes unsigned values, so the rectangle must not start at a negative
// position.
void RenderTarget::SetViewport(Viewport* viewport) {
  const Rect2D& r = viewport->GetRect();
  float zmin, zmax;
  viewport->GetDepthRange(zmin, zmax);
  GXSetViewport(static_cast<f32>(r.x), static_cast<f32>(r.y), static_cast<f32>(r.w), static_cast<f32>(r.h), zmin,
                zmax);
  GXSetScissor(static_cast<u32>(r.x), static_cast<u32>(r.y), static_cast<u32>(r.w), static_cast<u32>(r.h));
  LoadProjection(*viewport);
}

void LoadProjection(const Viewport& viewport) {
  const ViewMatrix& p = viewport.GetProjectionMatrix();
  Mtx44 m;
  // The indices are swapped on purpose: the matrix is read as (column, row) and stored as
  // [row][column], the layout GX expects.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) m[row][col] = p.Get(col, row);
  GXSetProjection(m, viewport.projMode == Viewport::PROJ_PERSP ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
}

void RenderTarget::TweakDepthRange(Viewport* viewport, float, float) {
  float zmin, zmax;
  viewport->GetDepthRange(zmin, zmax);
}

void ScreenRenderTargetCommon::Create(int w, int h) {
  width = widthUI = w;
  height = heightUI = h;
}

namespace {

GXTexObj* NewTexObj() {
  return static_cast<GXTexObj*>(
      Memory::AllocGlobalHeap(sizeof(GXTexObj), Memory::GlobalHeap, 32, eMemMgrTag_ShadowAndHDRShared, false));
}

// Takes the pointer by reference and nulls it, so a second call on the same slot does nothing.
void FreeTexObj(GXTexObj*& obj) {
  if (obj) Memory::FreeGlobalHeap(obj, Memory::GlobalHeap);
  obj = nullptr;
}

// A clamped, linearly filtered texture object over data.
void InitTexObj(GXTexObj* obj, void* data, u32 w, u32 h, u32 fmt) {
  GXInitTexObj(obj, data, static_cast<u16>(w), static_cast<u16>(h), static_cast<GXTexFmt>(fmt), GX_CLAMP, GX_CLAMP,
               GX_FALSE);
  GXInitTexObjLOD(obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

const GXRenderModeObj& Mode() { return *Display::GetRenderModeObj(); }

}  // namespace

// Fills HDRtexDataSize, which Create later uses to place the levels, and raises the shared size if
// the levels need more. Create has to run this before it allocates.
void ScreenRenderTargetWii::HDRSize() {
  const u32 W = Mode().fbWidth, H = Mode().efbHeight;
  u32 sum = 0;
  for (int i = 0; i < kHDRTextures; ++i) {
    HDRtexDataSize[i] = GXGetTexBufferSize(static_cast<u16>(W / wiiHdrSizes[i]), static_cast<u16>(H / wiiHdrSizes[i]),
                                           GX_TF_RGBA8, GX_FALSE, 0);
    sum += HDRtexDataSize[i];
  }
  // The size is only ever raised here, so this and ShadowSize can run in either order. A sum of
  // 0x58000 asks for 0x68000 bytes.
  if (sum + 0x10000 > SharedBufferSize) SharedBufferSize = sum + 0x10000;
}

void ScreenRenderTargetWii::ShadowSize() {
  if (SharedBufferSize < 0x60000) SharedBufferSize = 0x60000;
}

void ScreenRenderTargetWii::Create(int w, int h) {
  ScreenRenderTargetCommon::Create(w, h);
  // Must come before the sizing calls, because it resets SharedBufferSize to 0 as well as freeing
  // the old block.
  Destroy();
  HDRSize();
  ShadowSize();
  if (SharedBufferSize) {
    SharedBuffer = static_cast<u8*>(
        Memory::AllocGlobalHeap(SharedBufferSize, Memory::GlobalHeap, 32, eMemMgrTag_ShadowAndHDRShared, false));
    // Drops cached lines over the block, so that a later write-back by the CPU cannot land on
    // texels the graphics chip has copied there.
    DCInvalidateRange(SharedBuffer, SharedBufferSize);
  }
  const u32 W = Mode().fbWidth, H = Mode().efbHeight;
  u8* data = SharedBuffer;
  for (int i = 0; i < kHDRTextures; ++i) {
    // The levels lie back to back in the shared block, each starting where the previous one ends.
    HDRtexData[i] = data;
    data += HDRtexDataSize[i];
    HDRtexObj[i] = NewTexObj();
    InitTexObj(HDRtexObj[i], HDRtexData[i], W / wiiHdrSizes[i], H / wiiHdrSizes[i], GX_TF_RGBA8);
    HDRtexture[i].Create(HDRtexObj[i]);
  }
  for (int b = 0; b < 2; ++b) {
    // The two blur-work objects own no memory. They are second views of levels 1 and 2 at half the
    // width and height, used while those blocks hold a smaller image than usual.
    GXTexObj*& obj = HDRtexObj[kHDRTextures + b];
    obj = NewTexObj();
    InitTexObj(obj, HDRtexData[b + 1], W / (2 * wiiHdrSizes[b + 1]), H / (2 * wiiHdrSizes[b + 1]), GX_TF_RGBA8);
    HDRtexture_BlurWork[b].Create(obj);
  }
}

// Also runs at the start of Create, so it has to cope with null objects and a null buffer. The
// level pointers lead into the shared block and are only cleared, not freed one by one.
void ScreenRenderTargetWii::Destroy() {
  for (int i = 0; i < kHDRTextures + 2; ++i) FreeTexObj(HDRtexObj[i]);
  for (int i = 0; i < kHDRTextures; ++i) {
    HDRtexture[i].Create(nullptr);
    HDRtexData[i] = nullptr;
  }
  for (Texture& t : HDRtexture_BlurWork) t.Create(nullptr);
  if (SharedBuffer) Memory::FreeGlobalHeap(SharedBuffer, Memory::GlobalHeap);
  SharedBuffer = nullptr;
  SharedBufferSize = 0;
}

namespace {
// The filter state last sent; -1 equals neither on nor off, so the first call always reaches GX.
int lastCopyFilter = -1;
}

void ScreenRenderTargetWii::WiiCopyFilter(bool on) {
  // The state is remembered for the whole program, so a GXSetCopyFilter call made elsewhere would
  // leave this check out of date.
  if (lastCopyFilter == (on ? 1 : 0)) return;
  lastCopyFilter = on ? 1 : 0;
  const GXRenderModeObj& rm = Mode();
  if (on)
    GXSetCopyFilter(rm.aa, rm.sample_pattern, GX_TRUE, rm.vfilter);
  else
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
}

bool ScreenRenderTargetWii::RenderPostEffects(PostProcess* postProcess) {
  if (postProcess->enabled) {
    // The copy filter acts on texture copies too and would mix neighbouring lines into each bloom
    // level. It is therefore off during the bloom and on again for the display copy.
    WiiCopyFilter(false);
    ApplyWiiHDR(postProcess);
    WiiCopyFilter(true);
  }
  return postProcess->IsReady();
}

// --- Bloom -------------------------------------------------------------------------

void WiiTexgenOffsets(int width, int height, const float (*offsets)[2], int n) {
  // One generator and one stage per offset, so each stage samples the same texture at its own
  // shift.
  GXSetNumTexGens(static_cast<u8>(n));
  GXSetNumTevStages(static_cast<u8>(n));
  for (int i = 0; i < n; ++i) {
    Mtx m;
    PSMTXIdentity(m);
    // Offsets are in texels of the given size, while texture coordinates run from 0 to 1. At width
    // 80 an offset of 1.5 becomes 0.01875.
    m[0][3] = offsets[i][0] / static_cast<float>(width);
    m[1][3] = offsets[i][1] / static_cast<float>(height);
    // Texture matrix numbers are three apart, one for each matrix row, so four offsets use
    // GX_TEXMTX0 plus 0, 3, 6 and 9.
    const u32 slot = GX_TEXMTX0 + 3u * static_cast<u32>(i);
    GXLoadTexMtxImm(m, slot, GX_MTX2x4);
    GXSetTexCoordGen(static_cast<GXTexCoordID>(i), GX_TG_MTX2x4, GX_TG_TEX0, slot);
    GXSetTevOrder(static_cast<GXTevStageID>(i), static_cast<GXTexCoordID>(i), GX_TEXMAP0, GX_COLOR_NULL);
  }
}

// Draws the whole bound texture over the rectangle, with its top-left texel at (x, y). It relies
// on the vertex layout set in ApplyWiiHDR: a direct float position followed by one direct float
// texture coordinate.
void WiiScreenQuad(float x, float y, float w, float h) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition2f32(x, y + h);
  GXTexCoord2f32(0.0f, 1.0f);
  GXPosition2f32(x + w, y + h);
  GXTexCoord2f32(1.0f, 1.0f);
  GXPosition2f32(x + w, y);
  GXTexCoord2f32(1.0f, 0.0f);
  GXPosition2f32(x, y);
  GXTexCoord2f32(0.0f, 0.0f);
  GXEnd();
}

namespace {

// A copy of a rectangle of the frame into a bloom block, halved with the box
// filter when asked; the copied texture is then safe to read.
void CopyTo(u32 x, u32 y, u32 w, u32 h, u8* dest, bool halved) {
  // The source keeps its full size and the destination is given halved: 640 x 480 is written as
  // 320 x 240.
  GXSetTexCopySrc(static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(w), static_cast<u16>(h));
  GXSetTexCopyDst(static_cast<u16>(halved ? w / 2 : w), static_cast<u16>(halved ? h / 2 : h), GX_TF_RGBA8,
                  halved ? GX_TRUE : GX_FALSE);
  // The frame is not cleared, because later steps still read or blend with what is there.
  GXCopyTex(dest, GX_FALSE);
  // Makes later drawing wait for the copy. The texture cache is then dropped because the same
  // blocks are refilled several times per frame, and old texels could otherwise be sampled.
  GXPixModeSync();
  GXInvalidateTexAll();
}

void Scissor(u32 x, u32 y, u32 w, u32 h) { GXSetScissor(x, y, w, h); }
void Bind(const Texture& t) { GXLoadTexObj(t.tex, GX_TEXMAP0); }

// The stages' alpha: colour register 2's.
void AlphaFromReg2(int stages) {
  for (int s = 0; s < stages; ++s) {
    GXSetTevAlphaIn(static_cast<GXTevStageID>(s), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2);
    GXSetTevAlphaOp(static_cast<GXTevStageID>(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  }
}

void ColorStage(int s, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d,
                GXTevScale scale = GX_CS_SCALE_1, GXTevRegID out = GX_TEVPREV) {
  // A stage computes d + (1 - c) x a + c x b, then applies the scale. With c at one half it
  // averages a and b; with a and d at zero it multiplies b by c.
  GXSetTevColorIn(static_cast<GXTevStageID>(s), a, b, c, d);
  GXSetTevColorOp(static_cast<GXTevStageID>(s), GX_TEV_ADD, GX_TB_ZERO, scale, GX_TRUE, out);
}

// Four taps: the average of stage pairs, kept in register 0, averaged again.
void FourTapBlur(const Texture& t, u32 w, u32 h) {
  // The offsets add up to zero on both axes, so the blur spreads the image without moving it.
  static const float kOffsets[4][2] = {{1.5f, 0.5f}, {-1.5f, -0.5f}, {0.5f, -1.5f}, {-0.5f, 1.5f}};
  Scissor(0, 0, w, h);
  Bind(t);
  ColorStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  // The first average goes to register 0 because stage 2 overwrites the previous-stage register.
  // Taps of 40, 80, 120 and 160 give 60 here, and stage 3 makes (140 + 60) / 2 = 100.
  ColorStage(1, GX_CC_TEXC, GX_CC_CPREV, GX_CC_HALF, GX_CC_ZERO, GX_CS_SCALE_1, GX_TEVREG0);
  ColorStage(2, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  ColorStage(3, GX_CC_TEXC, GX_CC_CPREV, GX_CC_HALF, GX_CC_C0, GX_CS_DIVIDE_2);
  AlphaFromReg2(4);
  WiiTexgenOffsets(static_cast<int>(w), static_cast<int>(h), kOffsets, 4);
  WiiScreenQuad(0, 0, static_cast<float>(w), static_cast<float>(h));
}

// The texture times register 2's colour over the area, the area kept at
// register 2's alpha: source x 1 + destination x source alpha.
void WeightedOver(const Texture& t, GXColor weights, u32 w, u32 h) {
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_SRCALPHA, GX_LO_NOOP);
  GXSetTevColor(GX_TEVREG2, weights);
  Scissor(0, 0, w, h);
  Bind(t);
  ColorStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C2, GX_CC_ZERO);
  AlphaFromReg2(1);
  WiiScreenQuad(0, 0, static_cast<float>(w), static_cast<float>(h));
}

void Replace() {
  // Takes colour and alpha straight from the texture, undoing the weights and register alpha of
  // earlier passes.
  GXSetNumTevStages(1);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
}

}  // namespace

void ScreenRenderTargetWii::ApplyWiiHDR(PostProcess*) {
  // The steps below fill levels 0 to 4 at 1/2, 1/2, 1/4, 1/8 and 1/16 of the frame's width and
  // height. The divisors in wiiHdrSizes must agree, since they set the texture objects' dimensions
  // and the block sizes.
  const u32 W = Mode().fbWidth, H = Mode().efbHeight;
  u8* const* D = HDRtexData;
  const Texture* T = HDRtexture;
  const Texture* B = HDRtexture_BlurWork;

  // 1. State for screen quads.
  GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
  GXSetAlphaUpdate(GX_TRUE);
  GXSetDstAlpha(GX_FALSE, 0);
  GXSetFog(GX_FOG_NONE, 0.0f, 1.0f, 0.1f, 1.0f, GXColor{0, 0, 0, 0});
  // The mask is in the frame's alpha, which exists only in the RGBA6 layout, so the frame must be
  // read in this format.
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  Mtx44 ortho;
  // Top 0 and bottom H make quad coordinates plain pixels with y pointing down.
  C_MTXOrtho(ortho, 0.0f, static_cast<f32>(H), 0.0f, static_cast<f32>(W), 0.0f, -100.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetViewport(0.0f, 0.0f, static_cast<f32>(W), static_cast<f32>(H), 0.0f, 1.0f);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(0);

  // 2. The frame at half size, its mask in alpha.
  CopyTo(0, 0, W, H, D[1], true);

  // 3. Three quarters of the frame redrawn in the final RGB8 layout.
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  Replace();
  // The top-left quarter is left out: it becomes the work area and is redrawn from its saved copy
  // in step 15.
  const u32 quarters[3][2] = {{W / 2, 0}, {0, H / 2}, {W / 2, H / 2}};
  for (const auto& q : quarters) {
    // Changing the pixel format does not convert pixels already in the frame. Each quarter is
    // therefore copied out as RGBA6 and drawn back as RGB8, and the format is switched back for
    // the next copy.
    CopyTo(q[0], q[1], W / 2, H / 2, D[0], false);
    Bind(T[0]);
    Scissor(q[0], q[1], W / 2, H / 2);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    WiiScreenQuad(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(W / 2),
                  static_cast<float>(H / 2));
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  }

  // 4. The top-left quarter saved and made the work area.
  Scissor(0, 0, W / 2, H / 2);
  // Level 0 has finished its turn as scratch for the other quarters. From here until step 15 it
  // holds the only copy of this part of the frame and must not be written.
  CopyTo(0, 0, W / 2, H / 2, D[0], false);
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);

  // 5. Bright pass: colour times the mask.
  static const float kNoOffset[1][2] = {{0.0f, 0.0f}};
  Bind(T[1]);
  GXSetTevColor(GX_TEVREG2, GXColor{255, 255, 255, 255});
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
  // Multiplies the colour by the mask: a channel of 200 under a mask of 128 comes out near 100,
  // and a mask of 0 leaves black.
  ColorStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
  AlphaFromReg2(1);
  WiiTexgenOffsets(static_cast<int>(W / 2), static_cast<int>(H / 2), kNoOffset, 1);
  WiiScreenQuad(0, 0, static_cast<float>(W / 2), static_cast<float>(H / 2));

  // 6.
  CopyTo(0, 0, W / 2, H / 2, D[2], true);
  // Saves the corner of the bright pass that the first blur is about to draw over. Step 13 puts it
  // back through B[0], which makes the bright pass whole again. Level 1 is free for this because
  // step 5 has already read it.
  CopyTo(0, 0, W / 4, H / 4, D[1], false);

  // 7. First blur, two taps.
  static const float kTwoTaps[2][2] = {{0.5f, -0.5f}, {-0.5f, 0.5f}};
  Scissor(0, 0, W / 4, H / 4);
  Bind(T[2]);
  ColorStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  // Averages the two taps, which lie at opposite offsets and so keep the image in place.
  ColorStage(1, GX_CC_TEXC, GX_CC_CPREV, GX_CC_HALF, GX_CC_ZERO);
  AlphaFromReg2(2);
  WiiTexgenOffsets(static_cast<int>(W / 4), static_cast<int>(H / 4), kTwoTaps, 2);
  WiiScreenQuad(0, 0, static_cast<float>(W / 4), static_cast<float>(H / 4));

  // 8.
  CopyTo(0, 0, W / 4, H / 4, D[3], true);
  // The same saving one level down: the second blur overwrites this corner of the first blur, and
  // B[1] restores it in step 13. It must follow step 7, which still reads level 2.
  CopyTo(0, 0, W / 8, H / 8, D[2], false);

  // 9. Second blur.
  FourTapBlur(T[3], W / 8, H / 8);

  // 10.
  CopyTo(0, 0, W / 8, H / 8, D[3], false);
  // The second blur is now stored whole in level 3, so the third may draw over its corner without
  // a further save.
  CopyTo(0, 0, W / 8, H / 8, D[4], true);

  // 11. Third blur.
  FourTapBlur(T[4], W / 16, H / 16);
  CopyTo(0, 0, W / 16, H / 16, D[4], false);

  // 12. One stage, one generator, generators back to the identity.
  GXSetNumTevStages(1);
  // The four-tap blur leaves four stages and shifted generators behind; the plain quads that
  // follow need a single unshifted one.
  GXSetNumTexGens(1);
  for (int i = 0; i < 4; ++i)
    GXSetTexCoordGen(static_cast<GXTexCoordID>(i), GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);

  // 13. Recombination of the levels.
  Scissor(0, 0, W / 8, H / 8);
  // Restores the saved corner, so the W/4 x H/4 area again holds the complete first blur for the
  // weighting below.
  Bind(B[1]);
  Replace();
  WiiScreenQuad(0, 0, static_cast<float>(W / 8), static_cast<float>(H / 8));

  // Adds the second blur at 98/255 to the first blur kept at 49/255. Where every level holds 100,
  // this gives about 38 + 19 = 57.
  WeightedOver(T[3], GXColor{98, 98, 98, 49}, W / 4, H / 4);

  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
  // The stage set up by WeightedOver is still active, so a new register colour is enough to weight
  // the third blur. At 196/255 it adds about 77 to the 57 above.
  GXSetTevColor(GX_TEVREG2, GXColor{196, 196, 196, 255});
  Bind(T[4]);
  WiiScreenQuad(0, 0, static_cast<float>(W / 4), static_cast<float>(H / 4));

  // Has to happen before the next quad, which covers this area with the saved corner of the bright
  // pass.
  CopyTo(0, 0, W / 4, H / 4, D[2], false);

  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
  Bind(B[0]);
  Replace();
  WiiScreenQuad(0, 0, static_cast<float>(W / 4), static_cast<float>(H / 4));

  // The combined blurs go in at full strength over the bright pass kept at 24/255, roughly a
  // tenth.
  WeightedOver(T[2], GXColor{255, 255, 255, 24}, W / 2, H / 2);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);

  // 14. The finished bloom at half size.
  CopyTo(0, 0, W / 2, H / 2, D[1], false);

  // 15. The saved quarter of the frame drawn back.
  Replace();
  GXSetDither(GX_FALSE);
  Bind(T[0]);
  // One times source plus zero times destination is a plain overwrite, so nothing of the work area
  // remains.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
  WiiScreenQuad(0, 0, static_cast<float>(W / 2), static_cast<float>(H / 2));

  // 16. The bloom stretched over the whole frame and added.
  Scissor(0, 0, W, H);
  GXSetDither(GX_TRUE);
  Bind(T[1]);
  // The sum saturates: a frame value of 200 plus a bloom of 80 ends at 255.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
  WiiScreenQuad(0, 0, static_cast<float>(W), static_cast<float>(H));

  // 17.
  Scissor(0, 0, W, H);
  GXSetDither(GX_TRUE);
  // Depth testing and writing return and alpha writes go off, with the frame left in RGB8.
  // Projection, viewport and vertex layout stay as set for the quads, so later drawing has to load
  // its own.
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  GXSetAlphaUpdate(GX_FALSE);
}

// --- Texture targets -------------------------------------------------------------

void TextureRenderTargetCommon::Create(int w, int h, u32 fmt, u32) {
  // Only records the request; no texture memory is taken until CreateTexture.
  width = w;
  height = h;
  format = fmt;
}

void TextureRenderTargetCommon::Create(int w, int h, Texture* t) {
  texture.Create(t ? t->tex : nullptr);
  width = w;
  height = h;
}

void TextureRenderTargetCommon::SetTexture(Texture* t) { texture.Create(t ? t->tex : nullptr); }

u32 TextureRenderTargetWii::CopyFormat(u32 fmt) {
  // The low byte picks the format and the flags above it are ignored. A format not listed falls
  // back to RGBA8.
  switch (fmt & 0xFF) {
    case TEXTARGET_RGB5A3: return GX_TF_RGB5A3;
    case TEXTARGET_RGB565: return GX_TF_RGB565;
    case TEXTARGET_I8: return GX_TF_I8;
    case TEXTARGET_IA8: return GX_TF_IA8;
    default: return GX_TF_RGBA8;
  }
}

TextureRenderTargetWii::~TextureRenderTargetWii() { DestroyTexture(); }

void TextureRenderTargetWii::Create(int w, int h, u32 fmt, u32 count) {
  TextureRenderTargetCommon::Create(w, h, fmt, count);
  numTextures = count;
}

void TextureRenderTargetWii::CreateImmediate(int w, int h, u32 fmt) {
  width = w;
  height = h;
  format = fmt;
  CreateTexture(fmt);
}

void TextureRenderTargetWii::CreateTexture(u32 fmt) {
  // Runs before the format is replaced below, because the release reads it to tell owned texels
  // from shared or caller-owned ones.
  DestroyTexture();
  format = fmt;
  const u32 copy = CopyFormat(fmt);
  // With four textures each one covers half the target per axis and is halved again by the copy,
  // so 640 x 480 gives 160 x 120. A single texture is 320 x 240, or the full size when the caller
  // supplies it.
  if (numTextures == 4) {
    destWidth = static_cast<u32>(width) / 4, destHeight = static_cast<u32>(height) / 4;
  } else if (fmt & TEXTARGET_CALLER_TEXTURE) {
    destWidth = static_cast<u32>(width), destHeight = static_cast<u32>(height);
  } else {
    destWidth = static_cast<u32>(width) / 2, destHeight = static_cast<u32>(height) / 2;
  }
  texDataSize = GXGetTexBufferSize(static_cast<u16>(destWidth), static_cast<u16>(destHeight), copy, GX_FALSE, 0);
  texture.width = static_cast<s32>(destWidth);
  texture.height = static_cast<s32>(destHeight);
  texture.numTextures = static_cast<s32>(numTextures);
  // No texels are allocated here; SetTexture supplies them, and until then Finish returns at once.
  if (fmt & TEXTARGET_CALLER_TEXTURE) {
    texData = nullptr;
    return;
  }
  const bool shared = (fmt & TEXTARGET_SHARED) != 0;
  // Shared quarters follow one another from the start of the block, so the screen target must
  // already have created it and they must fit in it together.
  u8* next = ScreenRenderTargetWii::SharedBuffer;
  auto make = [&](Texture& t, u8*& data, GXTexObj*& obj) {
    obj = NewTexObj();
    if (shared) {
      data = next;
      next += texDataSize;
    } else {
      data = static_cast<u8*>(Memory::AllocGlobalHeap(texDataSize, Memory::GlobalHeap, 32, eMemMgrTag_Texture, false));
    }
    InitTexObj(obj, data, destWidth, destHeight, copy);
    t.tex = obj;
    t.width = static_cast<s32>(destWidth);
    t.height = static_cast<s32>(destHeight);
  };
  make(texture, texData, texObj[0]);
  // Without TEXTARGET_ALL_QUARTERS only the first quarter gets a block, and Finish skips the
  // others because their data pointers stay null.
  if ((fmt & TEXTARGET_ALL_QUARTERS) && numTextures == 4) {
    make(texture2, texData2, texObj[1]);
    make(texture3, texData3, texObj[2]);
    make(texture4, texData4, texObj[3]);
  }
}

void TextureRenderTargetWii::DestroyTexture() {
  if (format & TEXTARGET_CALLER_TEXTURE) {
    // The texels are the caller's; only the object over them is the target's.
    if (texObj[0]) FreeTexObj(texObj[0]);
    texObj[0] = nullptr;
    texture.tex = nullptr;
    texData = nullptr;
    return;
  }
  // Shared texels belong to the screen target's block, so their pointers are cleared without
  // freeing anything.
  const bool shared = (format & TEXTARGET_SHARED) != 0;
  u8** data[4] = {&texData, &texData2, &texData3, &texData4};
  Texture* tex[4] = {&texture, &texture2, &texture3, &texture4};
  for (int i = 0; i < 4; ++i) {
    if (!texObj[i]) continue;
    FreeTexObj(texObj[i]);
    tex[i]->tex = nullptr;
    if (!shared && *data[i]) Memory::FreeGlobalHeap(*data[i], Memory::GlobalHeap);
    *data[i] = nullptr;
  }
}

void TextureRenderTargetWii::Finish() {
  if (!texData) return;
  const bool callerTexture = (format & TEXTARGET_CALLER_TEXTURE) != 0;
  // The source is the full target, or one quarter of it when four textures are filled; the copy
  // then halves it to the size CreateTexture chose.
  const u32 sw = numTextures == 4 ? static_cast<u32>(width) / 2 : static_cast<u32>(width);
  const u32 sh = numTextures == 4 ? static_cast<u32>(height) / 2 : static_cast<u32>(height);
  if (callerTexture) {
    // Alpha is stored in the frame only in RGBA6, so the format is changed for a caller's texture
    // and set back to RGB8 after the copy.
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetAlphaUpdate(GX_TRUE);
  }
  const u32 copy = CopyFormat(format);
  auto copyTo = [&](u32 x, u32 y, u8* data) {
    if (!data) return;
    DCInvalidateRange(data, texDataSize);
    GXSetTexCopySrc(static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(sw), static_cast<u16>(sh));
    GXSetTexCopyDst(static_cast<u16>(destWidth), static_cast<u16>(destHeight), static_cast<GXTexFmt>(copy),
                    callerTexture ? GX_FALSE : GX_TRUE);
    // Clears the copied area as it goes, so the next drawing there starts from the copy-clear
    // colour and depth.
    GXCopyTex(data, GX_TRUE);
    GXPixModeSync();
    DCFlushRange(data, texDataSize);
  };
  copyTo(0, 0, texData);
  if (numTextures == 4) {
    // The order is top right, bottom left, bottom right, after the top left above.
    copyTo(sw, 0, texData2);
    copyTo(0, sh, texData3);
    copyTo(sw, sh, texData4);
  }
  if (callerTexture) GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

// Points the target at the texels of an existing texture, taking address, size and format from its
// GX object. The target's format must carry TEXTARGET_CALLER_TEXTURE, or DestroyTexture would free
// memory it does not own. A null texture changes nothing.
void TextureRenderTargetWii::SetTexture(Texture* t) {
  if (!t || !t->tex) return;
  const GXTexObj& src = *t->tex;
  texData = reinterpret_cast<u8*>(static_cast<uintptr_t>(src.image));
  width = src.width;
  height = src.height;
  destWidth = src.width;
  destHeight = src.height;
  texDataSize = GXGetTexBufferSize(src.width, src.height, src.format, GX_FALSE, 0);
  // The target keeps its own object over the caller's texels and reuses it on later calls.
  if (!texObj[0]) texObj[0] = NewTexObj();
  GXInitTexObj(texObj[0], texData, src.width, src.height, static_cast<GXTexFmt>(src.format),
               static_cast<GXTexWrapMode>(src.wrapS), static_cast<GXTexWrapMode>(src.wrapT), GX_FALSE);
  texture.tex = texObj[0];
  texture.width = src.width;
  texture.height = src.height;
}

void ScreenRenderTargetWii::StartScreenRenderTarget(bool) {
  // Takes effect at the next copy that clears. Alpha is cleared to 0, so pixels nobody draws carry
  // an empty bloom mask, and depth is cleared to the farthest value.
  GXSetCopyClear(GXColor{ClearChannel(backgroundColor.r), ClearChannel(backgroundColor.g), ClearChannel(backgroundColor.b), 0},
                 0xFFFFFF);
}

void ScreenRenderTargetWii::Finish() {
  // The clear that goes with the display copy obeys the depth, colour and alpha write switches, so
  // all three must be on or parts of the old frame would remain.
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  GXSetColorUpdate(GX_TRUE);
  GXSetAlphaUpdate(GX_TRUE);
  GXCopyDisp(WiiCurrentBuffer, GX_TRUE);
  delayedFlipPending = true;
  GXSetAlphaUpdate(GX_FALSE);
}

void ScreenRenderTargetWii::DelayedFlip() {
  if (!lastRetraceTaken) {
    lastRetrace = VIGetRetraceCount();
    lastRetraceTaken = true;
  }
  if (!delayedFlipPending) return;
  delayedFlipPending = false;
  // Waits until the graphics chip has finished, including the display copy, so an incomplete
  // buffer is never shown.
  GXDrawDone();
  const u32 due = lastRetrace + numVSyncWaitWii;
  // Arriving exactly on the due retrace still counts as on time. With the last flip at 100 and a
  // wait of 2, a frame ready at 101 waits for 102, while one ready at 103 goes on without waiting.
  const bool onTime = VIGetRetraceCount() <= due;
  // The retrace count moves with each retrace; waiting for retraces until it
  // is due is the busy wait of the console.
  if (onTime)
    while (VIGetRetraceCount() < due) VIWaitForRetrace();
  VISetNextFrameBuffer(WiiCurrentBuffer);
  // Counts down once per flip and lifts the black screen when it reaches zero, so the first frames
  // stay hidden.
  if (WiiBlankFrames > 0 && --WiiBlankFrames == 0) VISetBlack(FALSE);
  VIFlush();
  if (onTime) {
    // The new buffer address takes effect at a retrace. Waiting for it means the other buffer is
    // off screen before it becomes the next copy target; a late frame skips both the wait and the
    // swap.
    VIWaitForRetrace();
    WiiCurrentBuffer = OtherFrameBuffer(WiiCurrentBuffer);
  }
  lastRetrace = VIGetRetraceCount();
}

// Drops a waiting flip and makes the next DelayedFlip take a fresh retrace count as its starting
// point.
void ScreenRenderTargetWii::ResetFlipState() {
  delayedFlipPending = false;
  lastRetraceTaken = false;
  lastRetrace = 0;
}

}  // namespace Graphics
