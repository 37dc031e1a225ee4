/*
 * Loads the console font, sets the graphics pipeline up for flat glyph quads and shows wrapped
 * text a frame at a time. BeginErrorMessage takes the render lock, then InitDisplay either borrows
 * the renderer's frame buffers or makes new ones; createdDisplay remembers which, and
 * DestroyDisplay acts on it. A DrawTextBox call is a full frame: RenderBegin, one textured quad
 * per character through DrawString, then RenderEnd, which copies the picture out and swaps
 * buffers. All state is static, so one such screen exists at a time and the calls must come in the
 * order begin, update, end.
 */
#include "Engine/Graphics/RomFont.h"

#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/SystemSettings.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OSCache.h"
#include "Platform/OS/OSFont.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

#include <cstring>

OSFontHeader* RomFont::fontData = nullptr;
const GXRenderModeObj* RomFont::renderMode = nullptr;
void* RomFont::WiiFifoBuffer = nullptr;
void* RomFont::WiiFrameBuffer1 = nullptr;
void* RomFont::WiiFrameBuffer2 = nullptr;
void* RomFont::WiiCurrentBuffer = nullptr;
u32 RomFont::fbSize = 0;
bool RomFont::createdDisplay = false;
// GX reads textures from 32-byte aligned memory, and DCStoreRange works on whole 32-byte cache
// lines. 24 * 24 / 2 gives 288 bytes, exactly nine lines, so no neighbouring variable shares one.
alignas(32) u8 RomFont::textureBuffer[RomFont::kTextureBufferSize];
float RomFont::romFontScale = 1.0f;
int RomFont::oldCullMode = GX_CULL_NONE;

namespace {
GXTexObj gTexObj;

// Without a loaded font the cell size falls back to 24, so layout code can ask for it at any time.
int CellWidth() { return RomFont::fontData ? static_cast<int>(RomFont::fontData->cellWidth) : RomFont::kGlyphTexels; }
int CellHeight() { return RomFont::fontData ? static_cast<int>(RomFont::fontData->cellHeight) : RomFont::kGlyphTexels; }

// A viewport over the whole frame, moved by half a line on alternate fields
// when the mode renders fields.
void FrameViewport(const GXRenderModeObj* rm) {
  if (rm->field_rendering)
    GXSetViewportJitter(0.0f, 0.0f, rm->fbWidth, rm->efbHeight, 0.0f, 1.0f, VIGetNextField());
  else
    GXSetViewport(0.0f, 0.0f, rm->fbWidth, rm->efbHeight, 0.0f, 1.0f);
}
}  // namespace

void RomFont::BeginErrorMessage() {
  Graphics::RenderLoopEnterCS();
  GXCullMode cull;
  GXGetCullMode(&cull);
  // InitGX turns culling off, so the renderer's mode has to be saved before InitDisplay runs.
  oldCullMode = cull;
  InitDisplay();
  DrawBlackScreen();
}

void RomFont::UpdateErrorMessage(const char* text) { DrawTextBox(25, 100, 600, 300, text); }

void RomFont::EndErrorMessage() {
  GXSetCullMode(static_cast<GXCullMode>(oldCullMode));
  // LoadTex sends texture coordinate 0 through its own scaling matrix; the identity takes that
  // scaling away before the lock is released and the renderer draws again.
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  CleanupDisplay();
  Graphics::RenderLoopExitCS();
}

void RomFont::InitFont() {
  if (fontData) return;
  const u16 encode = OSGetFontEncode();
  const u32 size = encode == OS_FONT_ENCODE_ANSI ? kFontSizeAnsi : encode == OS_FONT_ENCODE_SJIS ? kFontSizeSjis : kFontSizeOther;
  const u32 loadSize = encode == OS_FONT_ENCODE_ANSI ? kLoadBufferAnsi : kLoadBufferOther;
  fontData = static_cast<OSFontHeader*>(Memory::AllocGlobalHeap(size, Memory::GlobalHeap, 32, eMemMgrTag_RomFont, false));
  // This second buffer is work space for OSLoadFont and goes back to the heap at once, while the
  // font itself stays until DestroyFont.
  void* load = Memory::AllocGlobalHeap(loadSize, Memory::GlobalHeap, 32, eMemMgrTag_RomFont, false);
  OSLoadFont(fontData, load);
  Memory::FreeGlobalHeap(load, Memory::GlobalHeap);
}

void RomFont::DestroyFont() {
  Memory::FreeGlobalHeap(fontData, Memory::GlobalHeap);
  // The null pointer lets a later InitFont load the font again.
  fontData = nullptr;
}

const GXRenderModeObj* RomFont::ChooseRenderMode(u32 tvFormat, bool progressive) {
  switch (tvFormat) {
    case VI_PAL: return &GXPal528IntDf;
    case VI_MPAL: return progressive ? &GXMpal480ProgSoft : &GXMpal480IntDf;
    case VI_EURGB60: return &GXEurgb60Hz480IntDf;
    default: return progressive ? &GXNtsc480ProgSoft : &GXNtsc480IntDf;
  }
}

void RomFont::InitDisplay() {
  InitFont();
  if (Graphics::DisplayExists()) {
    renderMode = Graphics::displayRenderMode;
    WiiFrameBuffer1 = Graphics::WiiFrameBuffer1;
    WiiFrameBuffer2 = Graphics::WiiFrameBuffer2;
    WiiCurrentBuffer = Graphics::WiiCurrentBuffer;
    createdDisplay = false;
  } else {
    CreateDisplay();
  }
  InitGX();
  // The clear colour takes effect with the next clearing copy, so DrawBlackScreen's copy is what
  // leaves the embedded buffer black for the first text frame.
  GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
  Mtx44 projection;
  // Top is 0 and bottom is the buffer height, so y grows downwards and one unit is one pixel.
  // DrawTextBox's coordinates are therefore plain screen pixels.
  MTXOrtho(projection, 0.0f, renderMode->efbHeight, 0.0f, renderMode->fbWidth, 0.0f, -100.0f);
  GXSetProjection(projection, GX_ORTHOGRAPHIC);
  Mtx model;
  MTXIdentity(model);
  GXLoadPosMtxImm(model, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
  GXSetNumChans(0);
  GXSetNumTevStages(1);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  // Source and destination are added, so the black part of a glyph cell leaves a neighbouring
  // glyph under it intact.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_S16, 0);
}

void RomFont::CreateDisplay() {
  VIInit();
  // The progressive setting read next comes from the system settings, so they must have arrived
  // first.
  System::WaitForSystemSettings();
  const bool progressive = SCGetProgressiveMode() == SC_PROGRESSIVE_MODE_ON && VIGetDTVStatus() != 0;
  renderMode = ChooseRenderMode(VIGetTvFormat(), progressive);
  // The width is rounded up to a multiple of 16 and a pixel takes two bytes: 640 by 480 gives
  // 614400 bytes. The size is kept because DestroyDisplay has to free with the same value.
  fbSize = ((static_cast<u32>(renderMode->fbWidth) + 15u) & ~15u) * renderMode->xfbHeight * 2u;
  WiiFifoBuffer = Memory::AllocPhysicalMemory(kFifoSize, eMemMgrTag_Graphics, 32, Memory::PHYS_MEM_MAIN);
  WiiFrameBuffer1 = Memory::AllocPhysicalMemory(fbSize, eMemMgrTag_Graphics, 32, Memory::PHYS_MEM_SECONDARY);
  WiiFrameBuffer2 = Memory::AllocPhysicalMemory(fbSize, eMemMgrTag_Graphics, 32, Memory::PHYS_MEM_SECONDARY);
  GXInit(WiiFifoBuffer, kFifoSize);
  VIConfigure(renderMode);
  VISetNextFrameBuffer(WiiFrameBuffer1);
  // The first buffer is on screen, so drawing starts in the second.
  WiiCurrentBuffer = WiiFrameBuffer2;
  VIFlush();
  // Let the video settle: long when the scan mode did not become what was
  // asked for, two retraces for a non-interlaced mode, one otherwise.
  int retraces;
  if (progressive != (VIGetScanMode() == VI_PROGRESSIVE))
    retraces = 100;
  else
    retraces = (renderMode->viTVmode & 3u) != 0 ? 2 : 1;
  while (retraces-- > 0) VIWaitForRetrace();
  createdDisplay = true;
}

void RomFont::InitGX() {
  const GXRenderModeObj* rm = renderMode;
  GXSetViewport(0.0f, 0.0f, rm->fbWidth, rm->efbHeight, 0.0f, 1.0f);
  GXSetScissor(0, 0, rm->fbWidth, rm->efbHeight);
  GXSetDispCopySrc(0, 0, rm->fbWidth, rm->efbHeight);
  GXSetDispCopyDst(rm->fbWidth, rm->xfbHeight);
  GXSetDispCopyYScale(GXGetYScaleFactor(rm->efbHeight, rm->xfbHeight));
  GXSetCopyFilter(rm->aa, rm->sample_pattern, GX_TRUE, rm->vfilter);
  GXSetPixelFmt(rm->aa ? GX_PF_RGB565_Z16 : GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  GXCopyDisp(WiiCurrentBuffer, GX_TRUE);
  GXSetDispCopyGamma(GX_GM_1_0);
  GXSetCullMode(GX_CULL_NONE);
}

void RomFont::RenderBegin() {
  FrameViewport(renderMode);
  GXInvalidateVtxCache();
  GXInvalidateTexAll();
}

void RomFont::RenderEnd() {
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  // The clear that goes with the copy writes just what the update flags allow, so depth and colour
  // writes are both on before it.
  GXSetColorUpdate(GX_TRUE);
  GXCopyDisp(WiiCurrentBuffer, GX_TRUE);
  // Waits until the GPU has finished the copy; otherwise a half-written buffer could be shown.
  GXDrawDone();
  SwapBuffers();
}

void RomFont::NextBuffer() { WiiCurrentBuffer = WiiCurrentBuffer == WiiFrameBuffer1 ? WiiFrameBuffer2 : WiiFrameBuffer1; }

void RomFont::SwapBuffers() {
  VISetNextFrameBuffer(WiiCurrentBuffer);
  // The screen stays black while the count runs down. With a count of 1 the first swap lowers it
  // to 0 and the second lifts the black.
  if (Graphics::WiiBlankFrames != 0)
    --Graphics::WiiBlankFrames;
  else
    VISetBlack(FALSE);
  VIFlush();
  // The new buffer address takes effect at the retrace. Without the wait, NextBuffer would hand
  // out a buffer that is still being scanned out.
  VIWaitForRetrace();
  NextBuffer();
}

void RomFont::DrawBlackScreen() {
  RenderBegin();
  GXCopyDisp(WiiCurrentBuffer, GX_TRUE);
  GXDrawDone();
  VISetNextFrameBuffer(WiiCurrentBuffer);
  VISetBlack(TRUE);
  VIFlush();
  VIWaitForRetrace();
  NextBuffer();
}

void RomFont::LoadTex(void* texels) {
  GXInitTexObj(&gTexObj, texels, kGlyphTexels, kGlyphTexels, GX_TF_I4, GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&gTexObj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&gTexObj, GX_TEXMAP0);
  // Texture coordinates are sent in texels; the matrix turns them into 0..1.
  Mtx scale;
  MTXIdentity(scale);
  // Texel 12 of 24 becomes 0.5, for example.
  scale[0][0] = scale[1][1] = 1.0f / static_cast<float>(kGlyphTexels);
  GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
}

void RomFont::DrawCell(int x, int y) {
  const int w = CellWidth(), h = CellHeight();
  // The vertices run clockwise from the top left, and position comes before texture coordinate as
  // the vertex description in InitDisplay demands.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3s16(static_cast<s16>(x), static_cast<s16>(y), 0);
  GXTexCoord2s16(0, 0);
  GXPosition3s16(static_cast<s16>(x + w), static_cast<s16>(y), 0);
  GXTexCoord2s16(static_cast<s16>(w), 0);
  GXPosition3s16(static_cast<s16>(x + w), static_cast<s16>(y + h), 0);
  GXTexCoord2s16(static_cast<s16>(w), static_cast<s16>(h));
  GXPosition3s16(static_cast<s16>(x), static_cast<s16>(y + h), 0);
  GXTexCoord2s16(0, static_cast<s16>(h));
  GXEnd();
  // DrawString reuses one texel buffer for the next character, so the GPU must be done with this
  // one before the CPU overwrites it.
  GXDrawDone();
}

int RomFont::DrawString(int x, int y, const char* text) {
  while (*text) {
    std::memset(textureBuffer, 0, sizeof textureBuffer);
    s32 width = 0;
    // The font call answers the position after the character it took, so the loop also steps
    // correctly over characters of more than one byte.
    text = OSGetFontTexel(text, textureBuffer, 0, kGlyphTexels / 4, &width);
    // The GPU reads main memory and not the CPU's cache, so the fresh texels have to be written
    // back first.
    DCStoreRange(textureBuffer, sizeof textureBuffer);
    width = static_cast<s32>(static_cast<float>(width) * romFontScale);
    LoadTex(textureBuffer);
    DrawCell(x, y);
    x += width;
  }
  return x;
}

int RomFont::GetWidth(const char* text) {
  int total = 0;
  while (*text) {
    s32 width = 0;
    text = OSGetFontWidth(text, &width);
    // Scaling and cutting to an integer happens per character, exactly as in DrawString. Scaling
    // the sum instead would make the measured width drift from the drawn one.
    total += static_cast<int>(static_cast<float>(width) * romFontScale);
  }
  return total;
}

void RomFont::DrawTextBox(int left, int top, int width, int height, const char* text) {
  // A null text returns before RenderBegin, so no frame is drawn and the last picture stays.
  if (!text) return;
  RenderBegin();
  const int space = GetWidth(" ");
  const int lineHeight = CellHeight();
  char copy[kWorkingCopySize];
  // strtok_r writes terminators into its input, so the work is done on a copy; strncpy alone would
  // leave a long text without its final zero.
  std::strncpy(copy, text, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';

  int y = top;
  char* lineSave = nullptr;
  for (char* line = strtok_r(copy, "\n", &lineSave); line; line = strtok_r(nullptr, "\n", &lineSave)) {
    int x = left;
    char* wordSave = nullptr;
    // Lines and words are split at the same time, which is why each level has its own save
    // pointer. With top 100, height 300 and 24-pixel lines, the last line drawn starts at 388.
    for (char* word = strtok_r(line, " ", &wordSave); word && y < top + height; word = strtok_r(nullptr, " ", &wordSave)) {
      const int w = GetWidth(word);
      // With left 25 and width 600 the right edge is 625: a 40-pixel word at x 600 would end at
      // 640 and goes to the next line. A word wider than the box is not split.
      if (x + w > left + width) {
        y += lineHeight;
        x = left;
        if (y >= top + height) break;
      }
      DrawString(x, y, word);
      x += space + w;
    }
    y += lineHeight;
  }
  RenderEnd();
}

void RomFont::DestroyDisplay() {
  VISetBlack(TRUE);
  VIFlush();
  VIWaitForRetrace();
  if (createdDisplay) {
    // Buffers are freed here just when CreateDisplay allocated them; borrowed ones still belong to
    // the renderer. Pool, tag and size must match the allocation.
    Memory::FreePhysicalMemory(WiiFrameBuffer1, fbSize, eMemMgrTag_Graphics, Memory::PHYS_MEM_SECONDARY);
    Memory::FreePhysicalMemory(WiiFrameBuffer2, fbSize, eMemMgrTag_Graphics, Memory::PHYS_MEM_SECONDARY);
    Memory::FreePhysicalMemory(WiiFifoBuffer, kFifoSize, eMemMgrTag_Graphics, Memory::PHYS_MEM_MAIN);
    WiiFrameBuffer1 = WiiFrameBuffer2 = WiiCurrentBuffer = WiiFifoBuffer = nullptr;
    createdDisplay = false;
    Graphics::WiiBlankFrames = 1;
  } else {
    // The renderer goes on from the buffer the screen would have drawn into
    // next and shows its third flipped frame.
    Graphics::WiiBlankFrames = 3;
    Graphics::WiiCurrentBuffer = WiiCurrentBuffer;
  }
}

void RomFont::CleanupDisplay() {
  DestroyDisplay();
  DestroyFont();
}
