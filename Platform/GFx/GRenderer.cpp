// The recording console renderer, its textures and images.
#include "Platform/GFx/GRenderer.h"

#include "Platform/GFx/GFxInternal.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXRenderMode.h"
#include "Platform/MTX/MTX.h"

#include <new>
#include <vector>

using namespace Platform::GFx;
using namespace Platform::GFx::Detail;

namespace {
// Turns a movie's rectangles and glyph quads into GX draws over the current frame, and wraps
// texture objects and images for the movie player. A renderer needs SetDependentVideoMode and then
// BeginDisplay before it draws: the stored mode, the copied viewport and the in-display flag
// together gate DrawQuads, the one path that both public draw methods share. Most entry points
// also write a record to the kit's log, and the draw methods do so only once something was drawn.
// Textures and images are reference counted, while GX objects and video modes are merely pointed
// to.
constexpr UPInt kCommandBufferSize = 0x10000;  // what the renderer keeps for display lists
constexpr UPInt kRendererHeapId = 3;
}  // namespace

// The renderer owns both the heap made here and the command buffer inside it; the destructor gives
// them back.
GRendererWii* GRendererWii::CreateRenderer() {
  GMemoryHeap* root = GMemory::GetGlobalHeap();
  if (!root) return nullptr;
  GMemoryHeap* heap =
      root->CreateHeap("Renderer", GMemoryHeap::HeapDesc(0, 32, 0x10000, 0x10000, ~UPInt(0), 0, kRendererHeapId));
  auto* r = new GRendererWii;
  r->pHeap = heap;
  r->pCommandBuffer = heap->Alloc(kCommandBufferSize, 32);
  KitCall k;
  k.id = KitCallId::CreateRenderer;
  LogKit(k);
  return r;
}

GRendererWii::~GRendererWii() {
  // The buffer came from pHeap, so it must be freed before the heap is released.
  pHeap->Free(pCommandBuffer);
  pHeap->Release();
}

bool GRendererWii::SetDependentVideoMode(const GXRenderModeObj* mode, GRenderSyncWii*, unsigned, unsigned) {
  // Only the pointer is kept, so the mode must outlive its use here. A null mode is stored too,
  // and makes DrawQuads refuse to draw.
  pMode = mode;
  KitCall k;
  k.id = KitCallId::SetDependentVideoMode;
  k.ok = mode != nullptr;
  if (mode) k.a = mode->fbWidth, k.b = mode->efbHeight;
  LogKit(k);
  return mode != nullptr;
}

GTextureWii* GRendererWii::CreateTexture() {
  auto* t = new GTextureWii;
  KitCall k;
  k.id = KitCallId::CreateTexture;
  LogKit(k);
  return t;
}

// The background colour is ignored: nothing is cleared, and the movie goes over what the frame
// already holds.
void GRendererWii::BeginDisplay(GColor, const GViewport& viewport) {
  InDisplay = true;
  Viewport = viewport;
  ++DisplayCount;
  KitCall k;
  k.id = KitCallId::BeginDisplay;
  k.name = gDisplaySource;
  k.a = viewport.Width;
  k.b = viewport.Height;
  LogKit(k);
}

void GRendererWii::EndDisplay() {
  InDisplay = false;
  KitCall k;
  k.id = KitCallId::EndDisplay;
  LogKit(k);
}

// The viewport's pixels onto the frame (the viewport's buffer stretched over
// the frame): an orthographic view of the viewport's rectangle, depth
// ignored; each quad is the colour (times the texture's alpha when there
// is a texture), blended over what the frame holds. The pipe's viewport, cull
// mode, depth test and blending are given back as they were (the depth
// test and blending as the render path sets them by default), the
// projection is the host's to set again.
void GRendererWii::DrawTexturedQuads(const GXTexObj* texture, const GTexturedQuad* quads, int count, GColor colour) {
  // A null texture has to stop here, because DrawQuads takes null to mean untextured quads.
  if (!texture || !DrawQuads(texture, quads, count, colour)) return;
  KitCall k;
  k.id = KitCallId::DrawTexturedQuads;
  k.a = count;
  LogKit(k);
}

void GRendererWii::DrawFilledRects(const GRectF* rects, int count, GColor colour) {
  // The count is tested before the cast below, which would turn a negative one into a huge size.
  if (!rects || count <= 0) return;
  std::vector<GTexturedQuad> quads(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) quads[static_cast<size_t>(i)].Rect = rects[i];
  if (!DrawQuads(nullptr, quads.data(), count, colour)) return;
  KitCall k;
  k.id = KitCallId::DrawFilledRects;
  k.a = count;
  k.b = colour.Raw;
  LogKit(k);
}

bool GRendererWii::DrawQuads(const GXTexObj* texture, const GTexturedQuad* quads, int count, GColor colour) {
  if (!InDisplay || !quads || count <= 0 || !pMode || Viewport.Width <= 0 || Viewport.Height <= 0) return false;
  f32 viewport[6];
  GXGetViewportv(viewport);
  GXCullMode cull;
  GXGetCullMode(&cull);
  // The viewport's buffer is the whole frame, whatever its size in lines.
  const f32 sx = Viewport.BufferWidth > 0 ? static_cast<f32>(pMode->fbWidth) / static_cast<f32>(Viewport.BufferWidth) : 1.0f;
  const f32 sy =
      Viewport.BufferHeight > 0 ? static_cast<f32>(pMode->efbHeight) / static_cast<f32>(Viewport.BufferHeight) : 1.0f;
  GXSetViewport(sx * static_cast<f32>(Viewport.Left), sy * static_cast<f32>(Viewport.Top),
                sx * static_cast<f32>(Viewport.Width), sy * static_cast<f32>(Viewport.Height), 0.0f, 1.0f);
  GXSetScissor(0, 0, pMode->fbWidth, pMode->efbHeight);
  Mtx44 projection;
  // Top is 0 and bottom is the height, so y grows downwards and (0, 0) is the viewport's own top
  // left corner, not the frame's.
  MTXOrtho(projection, 0.0f, static_cast<f32>(Viewport.Height), 0.0f, static_cast<f32>(Viewport.Width), 0.0f, 1.0f);
  GXSetProjection(projection, GX_ORTHOGRAPHIC);
  Mtx identity;
  MTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetColorUpdate(GX_TRUE);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetNumChans(1);
  // With lighting off and the material taken from the vertex, the rasterised colour is exactly the
  // one sent with each corner.
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetNumTevStages(1);
  if (texture) {
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXLoadTexObj(const_cast<GXTexObj*>(texture), GX_TEXMAP0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    // Modulate multiplies colour as well as alpha by the texel, so the texture must read white for
    // the given colour to come out unchanged.
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  } else {
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  }
  // Cleared first, so that no attribute enabled by an earlier draw is still expected in these
  // vertices.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  if (texture) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  const u8 r = colour.GetRed(), g = colour.GetGreen(), b = colour.GetBlue(), a = colour.GetAlpha();
  // The announced count must match the positions sent below: 3 quads announce 12 vertices.
  GXBegin(GX_QUADS, GX_VTXFMT0, static_cast<u16>(4 * count));
  for (int i = 0; i < count; ++i) {
    const GTexturedQuad& q = quads[i];
    // Corners run clockwise on screen from the top left. V1 goes with the top edge and V0 with the
    // bottom one.
    const f32 corners[4][4] = {{q.Rect.Left, q.Rect.Top, q.U0, q.V1},
                               {q.Rect.Right, q.Rect.Top, q.U1, q.V1},
                               {q.Rect.Right, q.Rect.Bottom, q.U1, q.V0},
                               {q.Rect.Left, q.Rect.Bottom, q.U0, q.V0}};
    for (const auto& c : corners) {
      // The position starts a new vertex, and the colour and texture coordinate then attach to it,
      // so it has to come first.
      GXPosition3f32(c[0], c[1], 0.0f);
      GXColor4u8(r, g, b, a);
      if (texture) GXTexCoord2f32(c[2], c[3]);
    }
  }
  GXEnd();
  // Restoring waits until after GXEnd, which runs the draw with the state as it stands then. The
  // position matrix, alpha compare, colour update, channel, texture and TEV settings are not put
  // back, so later drawing must set its own.
  GXSetViewport(viewport[0], viewport[1], viewport[2], viewport[3], viewport[4], viewport[5]);
  GXSetScissor(0, 0, pMode->fbWidth, pMode->efbHeight);
  GXSetCullMode(cull);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXClearVtxDesc();
  return true;
}

// Keeps pointers to the caller's objects and ignores the ownership flag, so both must outlive the
// texture's use. The size is read once; a null object gives 0 x 0 and false.
bool GTextureWii::InitTextureFromTexObj(GXTexObj* texObj, bool, GXTexObj* alphaObj) {
  pTexObj = texObj;
  pAlphaObj = alphaObj;
  Width = texObj ? texObj->width : 0;
  Height = texObj ? texObj->height : 0;
  KitCall k;
  k.id = KitCallId::InitTextureFromTexObj;
  k.ok = texObj != nullptr;
  k.flag = alphaObj != nullptr;
  k.a = Width;
  k.b = Height;
  LogKit(k);
  return texObj != nullptr;
}

GImageInfo::GImageInfo(GTexture* texture, int width, int height) : pTexture(texture), Width(width), Height(height) {
  if (pTexture) pTexture->AddRef();
}

// Takes its own reference whatever the flag says, so the caller still holds the one it had. A null
// image leaves the size at 0 x 0.
GImageInfo::GImageInfo(GImage* image, bool) : pImage(image) {
  if (pImage) {
    pImage->AddRef();
    Width = pImage->Width;
    Height = pImage->Height;
  }
}

GImageInfo::~GImageInfo() {
  if (pTexture) pTexture->Release();
  if (pImage) pImage->Release();
}

// Creates the texture at most once and keeps the new reference for the destructor to release,
// hence no AddRef. Later calls return the same texture whichever renderer is passed; without a
// texture, the result is null if the image or renderer is missing.
GTexture* GImageInfo::GetTexture(GRenderer* renderer) {
  if (!pTexture && pImage && renderer) pTexture = renderer->CreateTexture();
  return pTexture;
}
