/*
 * Sets up twelve pairs of 3-D and UI viewports and one full-screen UI viewport, and adds them to
 * the screen view. zViewportInit creates and configures them all and comes before zViewportAttach.
 * The pairs start with rendering off, and each viewport's visibility mask selects what it shows.
 */
#include "Game/zViewport.h"

#include "Engine/Graphics/View.h"
#include "Engine/Math/Vector.h"
#include "Platform/SC/SC.h"

#include <cmath>

namespace zViewportNS {
zViewport viewports[kViewportCount];
Graphics::Viewport ViewportFullUI(Graphics::Viewport::VIEWPORT_UI);
}  // namespace zViewportNS

using namespace zViewportNS;
using Graphics::Viewport;

zViewport::zViewport() : viewport3D(Viewport::VIEWPORT_3D), viewportUI(Viewport::VIEWPORT_UI) {}

namespace {

// Looks down -Z from 2000.001 units out, X reversed.
Math::Matrix43 UICamera() { return Math::Matrix43(-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 2000.001f); }

// At (-4, 0, -4) looking at the origin.
Math::Matrix43 Default3DCamera() {
  Math::Matrix43 m;
  // The offset to the origin has length sqrt(32), about 5.657, so this is the unit vector (0.707,
  // 0, 0.707).
  m.MakeLookForward(Math::Vector(4.0f, 0.0f, 4.0f) * (1.0f / std::sqrt(32.0f)));
  m.SetPos(-4.0f, 0.0f, -4.0f);
  return m;
}

void InitUIViewport(Viewport& vp, u32 visibleMask) {
  vp.Create(nullptr);
  // UI takes the first sixteenth of the depth range and 3-D the rest, so the two ranges do not
  // overlap.
  vp.SetDepthRange(0.0f, 0.0625f);
  vp.SetProjectionMode(Viewport::PROJ_ORTHO);
  // The far plane lies 0.001 beyond the camera's distance, so the plane z = 0 is just inside the
  // view.
  vp.SetProjectionZ(720.0f, 720.0f, 0.0f, 2000.002f);
  vp.SetVisibleMask(visibleMask);
  vp.SetCameraMatrix(UICamera());
}

}  // namespace

void zViewportInit(Graphics::ScreenView& view) {
  InitUIViewport(ViewportFullUI, Viewport::VISIBILITY_MASK_UI);
  for (int i = 0; i < kViewportCount; ++i) {
    Viewport& ui = viewports[i].viewportUI;
    InitUIViewport(ui, 1u << (Viewport::VISIBILITY_MASK_UI_VIEW_BEGIN_BIT_INDEX + i));
    ui.SetRendering(false);
    if (i == 0) ui.SetRelativeCorner(0, 0, 1, 1);
  }
  const Math::Matrix43 camera = Default3DCamera();
  for (int i = 0; i < kViewportCount; ++i) {
    Viewport& vp = viewports[i].viewport3D;
    vp.Create(&viewports[i].postProc3D);
    vp.SetDepthRange(0.0625f, 1.0f);
    vp.SetCameraMatrix(camera);
    vp.SetRendering(false);
    // One bit of its own plus bit 0, which all the 3-D viewports share.
    vp.SetVisibleMask((1u << (Viewport::VISIBILITY_MASK_3D_VIEW_BEGIN_BIT_INDEX + i)) | 1u);
    if (i == 0) vp.SetRelativeCorner(0, 0, 1, 1);
  }
  for (zViewport& r : viewports) view.AddViewport(&r.viewport3D);
  for (zViewport& r : viewports) view.AddViewport(&r.viewportUI);
  view.AddViewport(&ViewportFullUI);
  // The first value is the second times 4/3: 0.95 * 4/3 = 1.2666667.
  const float pixelAspect = SCGetAspectRatio() == 1 ? 1.2666667f : 0.95f;
  ViewportFullUI.SetPixelAspect(pixelAspect);
  for (zViewport& r : viewports) {
    r.viewport3D.SetPixelAspect(pixelAspect);
    r.viewportUI.SetPixelAspect(pixelAspect);
  }
  for (zViewport& r : viewports) {
    float w, h;
    // A view angle of 45 degrees at 4:3.
    Viewport::ConvertFovyAspectToWidthHeight(w, h, 3.14159265f / 4.0f, 4.0f / 3.0f);
    r.viewport3D.SetProjectionMode(Viewport::PROJ_PERSP);
    r.viewport3D.SetProjectionZ(w, h, 0.01f, 300.0f);
  }
}

void zViewportAttach() {
  ViewportFullUI.Attach();
  for (zViewport& r : viewports) {
    r.viewportUI.Attach();
    r.viewport3D.Attach();
  }
}

// The index must lie between 0 and 11, here and in the next function.
zViewport* zViewportGet3DViewport(int index) { return &viewports[index]; }
Viewport* zViewportGetUIViewport(int index) { return &viewports[index].viewportUI; }
Viewport* zViewportGetFullscreenUIViewport() { return &ViewportFullUI; }
