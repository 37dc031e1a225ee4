// The game's viewports: twelve records, each a 3-D and a UI viewport of the
// renderer with a camera group, and one full-screen UI viewport for movies
// and menus. Viewport 0 is the main screen; split screen uses records 0 to
// 3, the others serve picture-in-picture and render-to-texture views.
//
//   zViewportInit(screenView);                 // once, at start-up
//   zViewportAttach();                         // at the first update
//   zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
//   zViewportUpdate(dt);                       // each frame
//   if (zViewportWorldToScreen(0, p, screen, invW, false)) ...   // on screen
//
// Main thread only.
#pragma once

#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Viewport.h"
#include "Game/Camera/zCam.h"

namespace Graphics {
class RenderSceneCollider;
class ScreenView;
}  // namespace Graphics
struct xVec2;
struct xVec3;
struct zScene;
class zViewportWrapper;

enum eSplitScreenOrientation {
  eSplitScreenOrientation_HORIZONTAL = 0,  // two screens top and bottom
  eSplitScreenOrientation_VERTICAL = 1,    // side by side
};

struct zViewport {
  zViewport();
  // The 3-D viewport comes first: a record is used as its engine viewport.
  Graphics::Viewport viewport3D;
  Graphics::Viewport viewportUI;
  Graphics::PostProcess postProc3D;
  zCam zcam;
  bool invertCameraControlVertical = false;
  bool invertCameraControlHorizontal = true;
  zViewportWrapper* wrapper = nullptr;
  bool isCacheValid = false;
  Math::Matrix43 invCameraMatrix;
  Graphics::ViewMatrix viewportProjectionMatrix;
  bool isActive = false;
  bool isOffScreen = false;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;

  void SetActive(bool on) { isActive = on; }
  void SetOffscreen(bool on) { isOffScreen = on; }
  void InvalidateCache() { isCacheValid = false; }
  // The camera's view-projection, recomputed when the cache is stale.
  const Graphics::ViewMatrix& GetViewportProjectionMatrix();
};

namespace zViewportNS {
constexpr int kViewportCount = 12;
extern zViewport viewports[kViewportCount];
extern Graphics::Viewport ViewportFullUI;
extern int splitscreenCount;
extern eSplitScreenOrientation splitscreenOrientation;
extern bool splitscreenDisabled;
extern bool drawingHeld;
}  // namespace zViewportNS

void zViewportInit(Graphics::ScreenView& view);
// The 3-D viewport of that index joins the collider's viewports (nothing for
// an index outside the twelve).
void zViewportAdd3DSceneCollider(Graphics::RenderSceneCollider& collider, int index);
void zViewportAttach();

// Split screen.
void zViewportSetSplitScreenMode(int count, eSplitScreenOrientation orientation);
void zViewportDisableSplitScreens();
void zViewportEnableSplitScreens();
// While held, the split-screen viewports and those a wrapper shows as a
// picture in picture keep their cameras running but draw nothing (3-D or
// their own UI): a scene still setting up is not shown. The full-screen UI
// viewport, where a loading screen draws, is not held.
void zViewportHoldDrawing(bool hold);
// Turns a record's two viewports' drawing on or off; on waits while drawing
// is held.
void zViewportShowRecord(zViewport& r, bool on);
bool zViewportDrawingHeld();
int zViewportGetActiveCount();
eSplitScreenOrientation zViewportGetActiveOrientation();

// Scene hooks and the per-frame update.
void zViewportSceneEnter(zScene& scene);
void zViewportSceneSetup();
void zViewportReset();
void zViewportSceneExit();
void zViewportUpdate(float dt);

// Players on a viewport's camera.
void zViewportAddPlayer(int viewport, int player);
void zViewportRemovePlayer(int viewport, int player);
// The first player slot after `after` (from 0 when negative) whose player
// exists, has this viewport and is not hidden; -1 for none.
int zViewportGetNextPlayer(int viewport, int after);
bool zViewportIsAnyCheating(int viewport);

zCam* zViewportGetCamera(int index);
zViewport* zViewportGet3DViewport(int index);
Graphics::Viewport* zViewportGetUIViewport(int index);
Graphics::Viewport* zViewportGetFullscreenUIViewport();
bool zViewportGetIsActive(int index);
bool zViewportIsWidescreen();

// Camera control options; a negative index in a setter sets all twelve.
bool zViewportGetInvertCameraControlVertical(int index);
void zViewportSetInvertCameraControlVertical(int index, bool on);
bool zViewportGetInvertCameraControlHorizontal(int index);
void zViewportSetInvertCameraControlHorizontal(int index, bool on);

// World to screen through viewport i's camera: false when the point is on
// the camera plane (invW 1e38, screenPoint untouched), behind the camera
// (screenPoint mirrored), outside the depth range or off the screen.
bool zViewportWorldToScreen(int i, const Math::Vector& worldPoint, Math::Vector2& screenPoint, float& invW, bool);
bool zViewportWorldToScreen(int i, const xVec3& worldPoint, xVec2& screenPoint, float& invW, bool);
// The world direction through a screen point of viewport i's camera.
void zViewportScreenToWorldDir(int i, const Math::Vector2& screenPoint, Math::Vector& direction);

// The records' state after start-up (no layout, caches stale, flags as
// constructed; tests).
void zViewportResetForTests();
