// The game's viewports: twelve records, each a 3-D and a UI viewport of the
// renderer, and one full-screen UI viewport for movies and menus. Viewport 0
// is the main screen.
//
//   zViewportInit(screenView);    // once, at start-up
//   zViewportAttach();            // at the first update
#pragma once

#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Viewport.h"

namespace Graphics {
class ScreenView;
}

struct zViewport {
  zViewport();
  // The 3-D viewport comes first: a record is used as its engine viewport.
  Graphics::Viewport viewport3D;
  Graphics::Viewport viewportUI;
  Graphics::PostProcess postProc3D;
  bool isActive = false;
  bool isOffScreen = false;
};

namespace zViewportNS {
constexpr int kViewportCount = 12;
extern zViewport viewports[kViewportCount];
extern Graphics::Viewport ViewportFullUI;
}  // namespace zViewportNS

void zViewportInit(Graphics::ScreenView& view);
void zViewportAttach();
zViewport* zViewportGet3DViewport(int index);
Graphics::Viewport* zViewportGetUIViewport(int index);
Graphics::Viewport* zViewportGetFullscreenUIViewport();
