#include "Engine/Graphics/RenderTarget.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/Viewport.h"
#include "Platform/GX/GX.h"
#include "Platform/VI/VI.h"

namespace Graphics {

bool ScreenRenderTargetWii::delayedFlipPending = false;

namespace {
// The retrace count at the last flip; taken at the first call.
bool lastRetraceTaken = false;
u32 lastRetrace = 0;

u8 Channel(float c) { return static_cast<u8>(c * 255.0f); }
}  // namespace

void RenderTarget::SetViewport(Viewport* viewport) {
  const Rect2D& r = viewport->GetRect();
  float zmin, zmax;
  viewport->GetDepthRange(zmin, zmax);
  GXSetViewport(static_cast<f32>(r.x), static_cast<f32>(r.y), static_cast<f32>(r.w), static_cast<f32>(r.h), zmin,
                zmax);
  GXSetScissor(static_cast<u32>(r.x), static_cast<u32>(r.y), static_cast<u32>(r.w), static_cast<u32>(r.h));
  const ViewMatrix& p = viewport->GetProjectionMatrix();
  Mtx44 m;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) m[row][col] = p.Get(col, row);
  GXSetProjection(m, viewport->projMode == Viewport::PROJ_PERSP ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
}

void RenderTarget::TweakDepthRange(Viewport* viewport, float, float) {
  float zmin, zmax;
  viewport->GetDepthRange(zmin, zmax);
}

void ScreenRenderTargetCommon::Create(int w, int h) {
  width = widthUI = w;
  height = heightUI = h;
}

void ScreenRenderTargetWii::Create(int w, int h) { ScreenRenderTargetCommon::Create(w, h); }

void ScreenRenderTargetWii::StartScreenRenderTarget(bool) {
  GXSetCopyClear(GXColor{Channel(backgroundColor.r), Channel(backgroundColor.g), Channel(backgroundColor.b), 0},
                 0xFFFFFF);
}

void ScreenRenderTargetWii::Finish() {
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
  GXDrawDone();
  const u32 due = lastRetrace + numVSyncWaitWii;
  const bool onTime = VIGetRetraceCount() <= due;
  // The retrace count moves with each retrace; waiting for retraces until it
  // is due is the busy wait of the console.
  if (onTime)
    while (VIGetRetraceCount() < due) VIWaitForRetrace();
  VISetNextFrameBuffer(WiiCurrentBuffer);
  if (WiiBlankFrames > 0 && --WiiBlankFrames == 0) VISetBlack(FALSE);
  VIFlush();
  if (onTime) {
    VIWaitForRetrace();
    WiiCurrentBuffer = OtherFrameBuffer(WiiCurrentBuffer);
  }
  lastRetrace = VIGetRetraceCount();
}

void ScreenRenderTargetWii::ResetFlipState() {
  delayedFlipPending = false;
  lastRetraceTaken = false;
  lastRetrace = 0;
}

}  // namespace Graphics
