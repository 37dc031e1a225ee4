/*
 * Owns the table of viewport records and drives it from start-up to the per-frame update.
 * zViewportInit creates the renderer viewports with drawing off; zViewportAttach later links each
 * record's camera group to its 3-D viewport. What draws then depends on shared state: the
 * split-screen count, the disabled flag and the drawing hold, which SetRecordRendering combines
 * with each request. zViewportUpdate moves the cameras and marks the cached view-projection
 * matrices stale, and the next world-to-screen query rebuilds the one it needs.
 */
#include "Game/Scene/zViewport.h"

#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/View.h"
#include "Engine/Math/Vector.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewportWrapper.h"
#include "Platform/SC/SC.h"
#include "Game/Player/zPlayerContainer.h"

#include <cmath>

namespace zViewportNS {
zViewport viewports[kViewportCount];
Graphics::Viewport ViewportFullUI(Graphics::Viewport::VIEWPORT_UI);
// Starting at 0 makes the first request for one screen count as a change, so
// zViewportSetSplitScreenMode does not return early.
int splitscreenCount = 0;
eSplitScreenOrientation splitscreenOrientation = eSplitScreenOrientation_HORIZONTAL;
// Independent of drawingHeld: disabling also makes the records inactive, which stops their updates
// unless they are off-screen views, while a hold only stops the drawing.
bool splitscreenDisabled = false;
bool drawingHeld = false;
}  // namespace zViewportNS

using namespace zViewportNS;
using Graphics::Viewport;

zViewport::zViewport() : viewport3D(Viewport::VIEWPORT_3D), viewportUI(Viewport::VIEWPORT_UI) {}

namespace {

// The player container has one slot.
constexpr int kPlayerSlots = 1;

// Guards the functions that take an index from a caller, so an index outside the table does
// nothing or yields null or false.
bool ValidIndex(int i) { return i >= 0 && i < kViewportCount; }

// Looks down -Z from 2000.001 units out, X reversed.
Math::Matrix43 UICamera() { return Math::Matrix43(-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 2000.001f); }

// At (-4, 0, -4) looking at the origin.
Math::Matrix43 Default3DCamera() {
  Math::Matrix43 m;
  // The vector (4, 0, 4) has length sqrt(32), so the scale makes it the unit vector (0.7071, 0,
  // 0.7071), which points from the camera's place to the origin.
  m.MakeLookForward(Math::Vector(4.0f, 0.0f, 4.0f) * (1.0f / std::sqrt(32.0f)));
  m.SetPos(-4.0f, 0.0f, -4.0f);
  return m;
}

void InitUIViewport(Viewport& vp, u32 visibleMask) {
  vp.Create(nullptr);
  // UI depth takes 0 to 0.0625 and the 3-D viewports take 0.0625 to 1, so the two ranges meet only
  // at their border. Changing one means changing the other.
  vp.SetDepthRange(0.0f, 0.0625f);
  vp.SetProjectionMode(Viewport::PROJ_ORTHO);
  // The UI camera stands 2000.001 units from the plane z = 0 and the far distance is 2000.002, so
  // that plane falls just inside the visible range. Keep the two numbers in step.
  vp.SetProjectionZ(720.0f, 720.0f, 0.0f, 2000.002f);
  vp.SetVisibleMask(visibleMask);
  vp.SetCameraMatrix(UICamera());
}

// A split-screen record's viewports draw when it is on and drawing is not
// held.
void SetRecordRendering(zViewport& r, bool on) {
  // A request made during a hold is written as off and not remembered. zViewportHoldDrawing works
  // out again which records should draw when the hold ends.
  r.viewportUI.AmendRendering(on && !drawingHeld);
  r.viewport3D.AmendRendering(on && !drawingHeld);
}

// Both viewports of a record get the same rectangle, so its UI stays over its 3-D picture. Corners
// are fractions of the screen, from 0 to 1.
void SetRecordCorner(zViewport& r, float x0, float y0, float x1, float y1, bool forceVertexLOD) {
  r.viewport3D.AmendRelativeCorner(x0, y0, x1, y1);
  r.viewportUI.AmendRelativeCorner(x0, y0, x1, y1);
  r.viewport3D.AmendForceVertexLOD(forceVertexLOD);
  r.viewportUI.AmendForceVertexLOD(forceVertexLOD);
}

// The corners of a split-screen layout; none for a count without one.
void LayOut(int count, eSplitScreenOrientation orientation) {
  switch (count) {
    case 1:
      SetRecordCorner(viewports[0], 0, 0, 1, 1, false);
      break;
    case 2:
      // Horizontal splits the height: record 0 gets y from 0 to 0.5 and record 1 the rest.
      // Vertical splits the width in the same way.
      if (orientation == eSplitScreenOrientation_HORIZONTAL) {
        SetRecordCorner(viewports[0], 0, 0, 1, 0.5f, false);
        SetRecordCorner(viewports[1], 0, 0.5f, 1, 1, false);
      } else {
        SetRecordCorner(viewports[0], 0, 0, 0.5f, 1, false);
        SetRecordCorner(viewports[1], 0.5f, 0, 1, 1, false);
      }
      break;
    case 4:
      // Only the four-way layout forces vertex LOD. The other layouts pass false, which clears it
      // again for the records they use.
      SetRecordCorner(viewports[0], 0, 0, 0.5f, 0.5f, true);
      SetRecordCorner(viewports[1], 0.5f, 0, 1, 0.5f, true);
      SetRecordCorner(viewports[2], 0, 0.5f, 0.5f, 1, true);
      SetRecordCorner(viewports[3], 0.5f, 0.5f, 1, 1, true);
      break;
    // Counts such as 0 or 3 leave the corners as the previous layout set them.
    default:
      break;
  }
}

}  // namespace

// --- Start-up -----------------------------------------------------------------------------------------

void zViewportInit(Graphics::ScreenView& view) {
  InitUIViewport(ViewportFullUI, Viewport::VISIBILITY_MASK_UI);
  for (int i = 0; i < kViewportCount; ++i) {
    Viewport& ui = viewports[i].viewportUI;
    // Each record's UI has a visibility bit of its own, so content can be aimed at one record. The
    // full-screen UI uses a separate mask.
    InitUIViewport(ui, 1u << (Viewport::VISIBILITY_MASK_UI_VIEW_BEGIN_BIT_INDEX + i));
    ui.SetRendering(false);
    // Only record 0 gets its corners here; LayOut sets those of the other split-screen records
    // when a layout needs them.
    if (i == 0) ui.SetRelativeCorner(0, 0, 1, 1);
  }
  const Math::Matrix43 camera = Default3DCamera();
  for (int i = 0; i < kViewportCount; ++i) {
    Viewport& vp = viewports[i].viewport3D;
    vp.Create(&viewports[i].postProc3D);
    vp.SetDepthRange(0.0625f, 1.0f);
    vp.SetCameraMatrix(camera);
    vp.SetRendering(false);
    // Besides its own bit, each 3-D viewport carries bit 0, which all the records share, so
    // something marked with that bit alone matches every 3-D view.
    vp.SetVisibleMask((1u << (Viewport::VISIBILITY_MASK_3D_VIEW_BEGIN_BIT_INDEX + i)) | 1u);
    if (i == 0) vp.SetRelativeCorner(0, 0, 1, 1);
  }
  for (zViewport& r : viewports) view.AddViewport(&r.viewport3D);
  for (zViewport& r : viewports) view.AddViewport(&r.viewportUI);
  view.AddViewport(&ViewportFullUI);
  // The two values differ by a factor of 4/3, the ratio between a 16:9 and a 4:3 screen: 0.95 *
  // 4/3 = 1.2667.
  const float pixelAspect = zViewportIsWidescreen() ? 1.2666667f : 0.95f;
  ViewportFullUI.SetPixelAspect(pixelAspect);
  for (zViewport& r : viewports) {
    r.viewport3D.SetPixelAspect(pixelAspect);
    r.viewportUI.SetPixelAspect(pixelAspect);
  }
  for (zViewport& r : viewports) {
    float w, h;
    // The angle is pi/4, or 45 degrees, from top to bottom at an aspect of 4:3. The resulting
    // width and height go to the projection with a near distance of 0.01 and a far distance of
    // 300.
    Viewport::ConvertFovyAspectToWidthHeight(w, h, 3.14159265f / 4.0f, 4.0f / 3.0f);
    r.viewport3D.SetProjectionMode(Viewport::PROJ_PERSP);
    r.viewport3D.SetProjectionZ(w, h, 0.01f, 300.0f);
  }
}

void zViewportAdd3DSceneCollider(Graphics::RenderSceneCollider& collider, int index) {
  if (ValidIndex(index)) collider.AddViewport(&viewports[index].viewport3D);
}

void zViewportAttach() {
  ViewportFullUI.Attach();
  for (int i = 0; i < kViewportCount; ++i) {
    zViewport& r = viewports[i];
    r.viewportUI.Attach();
    r.viewport3D.Attach();
    r.zcam.viewportIndex = i;
    r.zcam.viewport = &r.viewport3D;
    // A camera that is already current when this runs gets its viewport pointer here as well.
    if (r.zcam.iCam) r.zcam.iCam->camViewport = &r.viewport3D;
  }
}

// --- Split screen -------------------------------------------------------------------------------------------

void zViewportSetSplitScreenMode(int count, eSplitScreenOrientation orientation) {
  // Asking again for the present layout costs nothing and leaves the records alone.
  if (count == splitscreenCount && orientation == splitscreenOrientation) return;
  // Only records that drop out are turned off: going from 4 to 2 stops records 2 and 3. A negative
  // count starts at 0, so the loop cannot index before the table.
  for (int i = count < 0 ? 0 : count; i < splitscreenCount && i < kViewportCount; ++i) {
    SetRecordRendering(viewports[i], false);
    viewports[i].SetActive(false);
  }
  LayOut(count, orientation);
  // Only records that join are turned on: going from 1 to 2 starts record 1. While split screens
  // are disabled none are started, but the count is still stored below, and
  // zViewportEnableSplitScreens starts them from it.
  if (!splitscreenDisabled)
    for (int i = splitscreenCount; i < count && i < kViewportCount; ++i) {
      SetRecordRendering(viewports[i], true);
      viewports[i].SetActive(true);
    }
  splitscreenCount = count;
  splitscreenOrientation = orientation;
  // Comes last, when the corners, the flags and the stored count already describe the new layout.
  Scaleform::SFWrap_RefreshViewports();
}

// Leaves splitscreenCount as it is, so zViewportEnableSplitScreens can bring back the same
// records.
void zViewportDisableSplitScreens() {
  for (int i = 0; i < splitscreenCount && i < kViewportCount; ++i) {
    SetRecordRendering(viewports[i], false);
    viewports[i].SetActive(false);
  }
  splitscreenDisabled = true;
}

void zViewportEnableSplitScreens() {
  for (int i = 0; i < splitscreenCount && i < kViewportCount; ++i) {
    SetRecordRendering(viewports[i], true);
    viewports[i].SetActive(true);
  }
  splitscreenDisabled = false;
}

void zViewportHoldDrawing(bool hold) {
  if (hold == drawingHeld) return;
  // Must be set before the loop, because SetRecordRendering reads it. Passing true below therefore
  // turns drawing off when a hold begins and on when it ends.
  drawingHeld = hold;
  for (int i = 0; i < kViewportCount; ++i) {
    zViewport& r = viewports[i];
    const bool splitScreen = !splitscreenDisabled && i < splitscreenCount;
    // The wrapper must still point back at this record; one that has moved on to another viewport
    // does not count. Off-screen records are left out, so a hold does not touch their drawing.
    const bool pictureInPicture = r.wrapper && r.wrapper->viewport == &r && r.isActive && !r.isOffScreen;
    if (splitScreen || pictureInPicture) SetRecordRendering(r, true);
  }
}

void zViewportShowRecord(zViewport& r, bool on) { SetRecordRendering(r, on); }

bool zViewportDrawingHeld() { return drawingHeld; }

int zViewportGetActiveCount() { return splitscreenCount; }
eSplitScreenOrientation zViewportGetActiveOrientation() { return splitscreenOrientation; }

// --- Scene hooks and the frame -------------------------------------------------------------------------

void zViewportSceneEnter(zScene&) {
  // The camera group may change on entry, so the cached matrix is dropped after it.
  for (zViewport& r : viewports) {
    r.zcam.SceneEnter(globals.sceneCur);
    r.InvalidateCache();
  }
}

void zViewportSceneSetup() {
  // Each step covers all records before the next begins. Resuming a camera before the pools stop
  // would let StopAllPools undo it.
  for (zViewport& r : viewports) r.zcam.zCamSceneSetup();
  // The pools stop; a camera a scene object activated while the scene
  // started gets its viewport back.
  zCamPoolBase::StopAllPools();
  for (zViewport& r : viewports) r.zcam.ResumeSceneStartCamera();
}

void zViewportReset() {
  for (zViewport& r : viewports) {
    r.zcam.zCamReset(true);
    r.InvalidateCache();
  }
}

void zViewportSceneExit() {
  for (zViewport& r : viewports) r.zcam.SceneExit();
}

void zViewportUpdate(float dt) {
  // During a cinematic or a camera fly the camera groups are not advanced, but the caches are
  // still dropped below, so a camera moved by other code shows in the next query.
  const bool camerasHeld = globals.runningCinematic || globals.runningCameraFly;
  for (int i = 0; i < kViewportCount; ++i) {
    zViewport& r = viewports[i];
    if (!r.isActive && !r.isOffScreen) continue;
    if (!camerasHeld) r.zcam.zCamUpdate(dt);
    // Has to follow the camera update; otherwise a matrix built from the old position would stay
    // valid for the coming frame.
    r.InvalidateCache();
    // What stands between the camera and the viewport's first player fades.
    if (!r.isActive) continue;
    // Starting after -1 yields the first visible player of this viewport. Off-screen records that
    // are not active have already been skipped, so they fade nothing.
    const int slot = zViewportGetNextPlayer(i, -1);
    zNetPlayer* p = slot >= 0 ? zPlayerAt(slot) : nullptr;
    if (!p) continue;
    Math::Vector target;
    // Falls back to the player's position when no centre is available.
    if (!p->GetCenterPos(target)) target = Math::Vector(p->GetPosition());
    zSceneMarkCameraBlockers(r.viewport3D.GetCameraMatrix().GetPos(), target);
  }
}

// --- Players ------------------------------------------------------------------------------------------------

void zViewportAddPlayer(int viewport, int player) {
  if (!ValidIndex(viewport)) return;
  // The camera group is given the player's own playerIndex, not the slot number passed in. An
  // empty slot adds nothing.
  if (zNetPlayer* p = zPlayerAt(player)) viewports[viewport].zcam.AddPlayerTarget(p->playerIndex);
}

void zViewportRemovePlayer(int viewport, int player) {
  if (!ValidIndex(viewport)) return;
  if (zNetPlayer* p = zPlayerAt(player)) viewports[viewport].zcam.RemovePlayerTarget(p->playerIndex);
}

// Callers walk the players by passing back the last result. With a single slot, after = -1 looks
// at slot 0, and after = 0 starts at slot 1, which is past the end, and returns -1.
int zViewportGetNextPlayer(int viewport, int after) {
  for (int slot = after < 0 ? 0 : after + 1; slot < kPlayerSlots; ++slot) {
    zNetPlayer* p = zPlayerAt(slot);
    if (!p) continue;
    const int index = p->viewportIndex;
    if (index < 0 || p->IsHidden()) continue;
    if (index == viewport) return slot;
  }
  return -1;
}

bool zViewportIsAnyCheating(int viewport) {
  // The walk ends at -1, so a viewport without visible players gives false.
  for (int slot = zViewportGetNextPlayer(viewport, -1); slot >= 0; slot = zViewportGetNextPlayer(viewport, slot))
    if (const zNetPlayer* p = zPlayerAt(slot); p && p->IsCheating()) return true;
  return false;
}

// --- Accessors ----------------------------------------------------------------------------------------------

zCam* zViewportGetCamera(int index) { return ValidIndex(index) ? &viewports[index].zcam : nullptr; }
// Hands out the whole record, camera group and flags included, where the UI accessor below gives
// only the engine viewport.
zViewport* zViewportGet3DViewport(int index) { return ValidIndex(index) ? &viewports[index] : nullptr; }
Viewport* zViewportGetUIViewport(int index) { return ValidIndex(index) ? &viewports[index].viewportUI : nullptr; }
Viewport* zViewportGetFullscreenUIViewport() { return &ViewportFullUI; }
bool zViewportGetIsActive(int index) { return ValidIndex(index) && viewports[index].isActive; }
bool zViewportIsWidescreen() { return SCGetAspectRatio() == 1; }

namespace {

// The pointer to member selects the option, so one body serves both inversion settings. An invalid
// index reads false, even for the horizontal option, which is true by default.
bool GetFlag(int index, bool zViewport::*flag) { return ValidIndex(index) && viewports[index].*flag; }

void SetFlag(int index, bool zViewport::*flag, bool on) {
  // Negative means every record; an index past the end changes nothing.
  if (index < 0) {
    for (zViewport& r : viewports) r.*flag = on;
  } else if (ValidIndex(index)) {
    viewports[index].*flag = on;
  }
}

}  // namespace

bool zViewportGetInvertCameraControlVertical(int index) {
  return GetFlag(index, &zViewport::invertCameraControlVertical);
}
void zViewportSetInvertCameraControlVertical(int index, bool on) {
  SetFlag(index, &zViewport::invertCameraControlVertical, on);
}
bool zViewportGetInvertCameraControlHorizontal(int index) {
  return GetFlag(index, &zViewport::invertCameraControlHorizontal);
}
void zViewportSetInvertCameraControlHorizontal(int index, bool on) {
  SetFlag(index, &zViewport::invertCameraControlHorizontal, on);
}

// --- Projection ---------------------------------------------------------------------------------------------

const Graphics::ViewMatrix& zViewport::GetViewportProjectionMatrix() {
  // Built on demand and kept until InvalidateCache. The camera comes from the camera group's
  // matrix and the projection from the 3-D viewport, so code that changes either must invalidate
  // the cache to see the effect here. invCameraMatrix is refreshed by the same call.
  if (!isCacheValid) {
    Math::Matrix43 camera;
    xMat4x3ToVQMatrix(&camera, &zcam.mat);
    Viewport::ComputeCameraAndProjectionMatrix(viewportProjectionMatrix, invCameraMatrix, camera,
                                               viewport3D.GetProjectionMatrix(), Viewport::VIEWPORT_3D);
    isCacheValid = true;
  }
  return viewportProjectionMatrix;
}

bool zViewportWorldToScreen(int i, const Math::Vector& worldPoint, Math::Vector2& screenPoint, float& invW, bool) {
  if (!ValidIndex(i)) return false;
  const Graphics::ViewMatrix& m = viewports[i].GetViewportProjectionMatrix();
  float o[4];
  for (int row = 0; row < 4; ++row) {
    const Math::Vector4 r = m.Row(row);
    // Multiplies by the point with a fourth coordinate of 1, so r.w adds the translation. o[3] is
    // the divisor for perspective.
    o[row] = r.x * worldPoint.x + r.y * worldPoint.y + r.z * worldPoint.z + r.w;
  }
  if (o[3] == 0.0f) {
    invW = 1e38f;
    return false;
  }
  // For o = (2, -1, -2, 4), invW is 0.25, the screen point (0.5, -0.25) and the depth -0.5 + 1 =
  // 0.5, so the point is on screen.
  invW = 1.0f / o[3];
  screenPoint.x = o[0] * invW;
  screenPoint.y = o[1] * invW;
  const float depth = o[2] * invW + 1.0f;
  // Behind the camera the division by a negative number flips both signs; negating restores the
  // side the point lies on. With o[0] = 2 and o[3] = -4, x goes from -0.5 back to 0.5. invW stays
  // negative.
  if (o[3] < 0.0f) {
    screenPoint.x = -screenPoint.x;
    screenPoint.y = -screenPoint.y;
    return false;
  }
  if (depth < 0.0f || depth > 1.0f) return false;
  // The screen spans -1 to 1 on both axes, borders included. screenPoint is already written, so a
  // caller still learns where an off-screen point lies.
  return screenPoint.x >= -1.0f && screenPoint.x <= 1.0f && screenPoint.y >= -1.0f && screenPoint.y <= 1.0f;
}

bool zViewportWorldToScreen(int i, const xVec3& worldPoint, xVec2& screenPoint, float& invW, bool b) {
  // Starts from the caller's value, so when the other overload leaves the point untouched, copying
  // it back changes nothing.
  Math::Vector2 s(screenPoint.x, screenPoint.y);
  const bool on = zViewportWorldToScreen(i, Math::Vector(worldPoint.x, worldPoint.y, worldPoint.z), s, invW, b);
  screenPoint.x = s.x;
  screenPoint.y = s.y;
  return on;
}

// Undoes the projection's scaling, then turns the result into world space with the camera's axes.
// The camera's position is not used, since only a direction is wanted. An invalid index leaves
// direction as it was.
void zViewportScreenToWorldDir(int i, const Math::Vector2& screenPoint, Math::Vector& direction) {
  if (!ValidIndex(i)) return;
  const zViewport& r = viewports[i];
  const Graphics::ViewMatrix& p = r.viewport3D.GetProjectionMatrix();
  // Screen x runs against the camera's left axis, hence the minus. With P(0,0) = 2, the point (1,
  // 0) gives cx = -0.5 and the ray at - 0.5 * left; the centre (0, 0) gives the at axis itself.
  const float cx = -screenPoint.x / p.Get(0, 0);
  const float cy = screenPoint.y / p.Get(1, 1);
  const xMat4x3& m = r.zcam.mat;
  Math::Vector d(m.left.x * cx + m.up.x * cy + m.at.x, m.left.y * cx + m.up.y * cy + m.at.y,
                 m.left.z * cx + m.up.z * cy + m.at.z);
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The test avoids a division by zero; a zero vector is returned unchanged.
  if (len > 0.0f) d = Math::Vector(d.x / len, d.y / len, d.z / len);
  direction = d;
}

void zViewportResetForTests() {
  for (zViewport& r : viewports) {
    r.isActive = r.isOffScreen = r.isCacheValid = false;
    r.invertCameraControlVertical = false;
    r.invertCameraControlHorizontal = true;
    // Replaces the whole camera group, including the index and viewport pointer that
    // zViewportAttach stored in it. The wrapper pointers and the renderer's viewports are not
    // reset.
    r.zcam = zCam{};
  }
  splitscreenCount = 0;
  splitscreenOrientation = eSplitScreenOrientation_HORIZONTAL;
  splitscreenDisabled = false;
  drawingHeld = false;
}
