/*
 * Turns a viewport's corners, lens and camera into the matrices, frustum planes and light data
 * that drawing uses. Refresh combines the stored values into the pixel rectangle, viewMat[1]
 * (projection), viewMat[0] (world to clip), invCameraMat and the planes. UpdateLightArrays and
 * Start read those results, so Refresh must come first. LightKitFollow links kits into a list
 * between Start, which empties it, and Finish, which unlinks them. The light tables are static:
 * the viewports share them, and each UpdateLightArrays replaces their contents.
 */
#include "Engine/Graphics/Viewport.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/DynamicEnvMap.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Math/Math.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OSCache.h"

#include <algorithm>

#include <cmath>
#include <cstddef>

namespace Graphics {

// Scene lights in blocks of four, one light to a lane: light 6 of a table sits in block 1, lane 2.
// Sec holds the lights the sector manager accepted, Dyn the others. The counts below are in
// lights, not blocks.
Viewport::LightPointSoA Viewport::lightPointSec[kLightBlocks];
Viewport::LightPointSoA Viewport::lightPointDyn[kLightBlocks];
Viewport::LightSpotSoA Viewport::lightSpotSec[kLightBlocks];
Viewport::LightSpotSoA Viewport::lightSpotDyn[kLightBlocks];
int Viewport::pointSecCount = 0;
int Viewport::spotSecCount = 0;
int Viewport::pointDynCount = 0;
int Viewport::spotDynCount = 0;
// The mask of scene light i, written even for a light that is dark or hidden in this viewport.
u16 Viewport::lightSceneMasks[64];

namespace {

constexpr float kPi = 3.14159265358979323846f;

Math::Vector4 Add4(const Math::Vector4& a, const Math::Vector4& b) {
  return Math::Vector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
Math::Vector4 Sub4(const Math::Vector4& a, const Math::Vector4& b) {
  return Math::Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}

// A plane from a row combination: the fourth component negated, then scaled
// to a unit normal.
Math::Vector4 Plane(const Math::Vector4& p) {
  // The normal's length divides, so it must not be zero. Inside points then satisfy n.p - w >= 0,
  // the sign PlaneDist tests: (0, 0, -2, -6) becomes (0, 0, -1, 3), which holds for z <= -3.
  const float len = Math::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  const float s = 1.0f / len;
  return Math::Vector4(p.x * s, p.y * s, p.z * s, -p.w * s);
}

}  // namespace

// The node carries the viewport's address so that GetViewport can lead back from a list entry; the
// viewport must stay in place while linked.
Viewport::Viewport(ViewportIndex index) : Node(T_Viewport), viewportIndex(index) { listNode.owner = this; }

// The cast is unchecked: node must be the listNode of a viewport.
Viewport* Viewport::GetViewport(Util::NodeHeader* node) { return static_cast<ListNode*>(node)->owner; }

bool Viewport::GetRendering(Space*) const {
  if (!rendering) return false;
  return Movie::BackgroundCheck(viewportIndex);
}

// Resets to the full target, a 90 degree lens and an identity camera, so lens and camera settings
// belong after this call.
void Viewport::Create(PostProcess* pp) {
  postProc = pp;
  postProcDirty = pp != nullptr;
  visibleMask = VISIBILITY_MASK_DEFAULT;
  absoluteCorner[0][0] = absoluteCorner[0][1] = absoluteCorner[1][0] = absoluteCorner[1][1] = 0.0f;
  SetRelativeCorner(0.0f, 0.0f, 1.0f, 1.0f);
  zmin = 0.0f;
  zmax = 1.0f;
  SetPerspProjectionZ(kPi / 2.0f, 1.0f, 0.0f, 1.0f);
  cameraMat = Math::_matIdentity;
  aspectMode = ASPECT_WIDTH;
  fogStart = fogEnd = heightFogStart = heightFogEnd = 1.0f;
  fogMode = heightFogMode = Vuva::FOGMODE_None;
  pixel_aspect = 1.0f;
  isLodEnabled = true;
  hackTransparentDepthWrite = false;
  moBlurSettings = MoBlurSettings();
}

// Only a real change of the switch marks the post process dirty.
void Viewport::SetRendering(bool on) {
  if (postProc && on != rendering) postProcDirty = true;
  rendering = on;
}

void Viewport::SetPerspProjection(float fovy, float aspect) {
  ConvertFovyAspectToWidthHeight(width, height, fovy, aspect);
  projMode = PROJ_PERSP;
}

// The old ratio is passed by value, so it survives while width and height are overwritten. Height
// must not be zero.
void Viewport::SetFOVY(float fovy) { ConvertFovyAspectToWidthHeight(width, height, fovy, width / height); }

void Viewport::SetRelativeCorner(float x0, float y0, float x1, float y1) {
  relativeCorner[0][0] = x0;
  relativeCorner[0][1] = y0;
  relativeCorner[1][0] = x1;
  relativeCorner[1][1] = y1;
}

void Viewport::SetPerspProjectionZ(float fovy, float aspect, float n, float f) {
  float w, h;
  ConvertFovyAspectToWidthHeight(w, h, fovy, aspect);
  projMode = PROJ_PERSP;
  SetProjectionZ(w, h, n, f);
}

void Viewport::SetOrthoProjection(float w, float h, float n, float f) {
  projMode = PROJ_ORTHO;
  SetProjectionZ(w, h, n, f);
}

// Width and height are the image plane's size at distance 1, h = 2 tan(fovy / 2): a 90 degree fovy
// gives h = 2, and an aspect of 1.5 then gives w = 3.
void Viewport::ConvertFovyAspectToWidthHeight(float& w, float& h, float fovy, float aspect) {
  h = 2.0f * std::sin(fovy / 2.0f) / std::cos(fovy / 2.0f);
  w = h * aspect;
}

void Viewport::ConvertWidthHeightToFovyAspect(float& fovy, float& aspect, float w, float h) {
  aspect = w / h;
  fovy = 2.0f * std::atan(h / 2.0f);
}

// View space looks down -Z, and col3, the fourth row, makes clip w equal to -z. Depth runs from -w
// at the near plane to 0 at the far one: with n = 1 and f = 101, z = -1 gives -1 and z = -101
// gives 0. n and f must differ.
void Viewport::MakePerspMatrix(ViewMatrix& out, float w, float h, float n, float f) {
  out.mat.v[0] = Math::Vector4(2.0f / w, 0, 0, 0);
  out.mat.v[1] = Math::Vector4(0, 2.0f / h, 0, 0);
  out.mat.v[2] = Math::Vector4(0, 0, n / (n - f), n * f / (n - f));
  out.col3 = Math::Vector4(0, 0, -1.0f, 0);
}

// Depth again runs from -1 at near to 0 at far, but w stays 1, so size does not shrink with
// distance.
void Viewport::MakeOrthoMatrix(ViewMatrix& out, float w, float h, float n, float f) {
  out.mat.v[0] = Math::Vector4(2.0f / w, 0, 0, 0);
  out.mat.v[1] = Math::Vector4(0, 2.0f / h, 0, 0);
  out.mat.v[2] = Math::Vector4(0, 0, 1.0f / (n - f), f / (n - f));
  out.col3 = Math::Vector4(0, 0, 0, 1.0f);
}

void Viewport::ComputeProjectionMatrix(ViewMatrix& out, ProjectionMode mode, float w, float h, float n, float f) {
  if (mode == PROJ_PERSP)
    MakePerspMatrix(out, w, h, n, f);
  else if (mode == PROJ_ORTHO)
    MakeOrthoMatrix(out, w, h, n, f);
}

void Viewport::ComputeCameraAndProjectionMatrix(ViewMatrix& camProj, Math::Matrix43& invCamera,
                                                const Math::Matrix43& camera, const ViewMatrix& proj,
                                                ViewportIndex) {
  // The camera with its X and Z axes reversed, position kept.
  Math::Matrix43 flipped = camera;
  // Turns a camera that looks along its +Z into a view space that looks down -Z. Flipping two axes
  // keeps the handedness, so this is still a rotation. With an identity rotation at (0, 0, -5),
  // the world origin lands at view z = -5, in front.
  for (int r = 0; r < 3; ++r) {
    flipped.v[r].x = -flipped.v[r].x;
    flipped.v[r].z = -flipped.v[r].z;
  }
  // Rigid inverse: transposed rotation, translation -R^T p.
  for (int r = 0; r < 3; ++r) {
    // The transpose is the inverse only while the camera's axes are perpendicular and of unit
    // length, so the camera must carry no scale.
    for (int c = 0; c < 3; ++c) invCamera.v[r][c] = flipped.v[c][r];
    invCamera.v[r].w = -(flipped.v[0][r] * flipped.v[0].w + flipped.v[1][r] * flipped.v[1].w +
                         flipped.v[2][r] * flipped.v[2].w);
  }
  // Projection times inverse camera. The unstored fourth row of invCamera stands for (0, 0, 0, 1),
  // which is why only the last column adds p.w.
  for (int row = 0; row < 4; ++row) {
    const Math::Vector4 p = proj.Row(row);
    Math::Vector4 out;
    for (int c = 0; c < 4; ++c)
      out[c] = p.x * invCamera.v[0][c] + p.y * invCamera.v[1][c] + p.z * invCamera.v[2][c] + (c == 3 ? p.w : 0.0f);
    if (row < 3)
      camProj.mat.v[row] = out;
    else
      camProj.col3 = out;
  }
}

void Viewport::Refresh(RenderTarget* target) {
  int tw = target->width, th = target->height;
  // The UI viewport is laid out against the screen's UI size instead of the target's own.
  if (viewportIndex == VIEWPORT_UI && target->GetType() == T_ScreenRenderTarget) {
    const auto* screen = static_cast<const ScreenRenderTargetCommon*>(target);
    tw = screen->widthUI;
    th = screen->heightUI;
  }
  // Each corner is a fraction of the target plus a pixel offset, cut to whole pixels: on a width
  // of 640, 0.5 and an offset of 8 give 328. The size is the difference of the cut corners, so
  // neighbours sharing a corner meet without a gap.
  const int x0 = static_cast<int>(static_cast<float>(tw) * relativeCorner[0][0] + absoluteCorner[0][0]);
  const int y0 = static_cast<int>(static_cast<float>(th) * relativeCorner[0][1] + absoluteCorner[0][1]);
  const int x1 = static_cast<int>(static_cast<float>(tw) * relativeCorner[1][0] + absoluteCorner[1][0]);
  const int y1 = static_cast<int>(static_cast<float>(th) * relativeCorner[1][1] + absoluteCorner[1][1]);
  rect = Rect2D{x0, y0, x1 - x0, y1 - y0};

  // An explicit projection keeps the viewMat[1] it was given; the other modes are fitted to the
  // rectangle.
  if (projMode != PROJ_EXPLICIT) {
    const float rw = static_cast<float>(rect.w), rh = static_cast<float>(rect.h);
    // One side follows the other so the picture is not stretched: height 1.5 on 640 by 480 with
    // pixel_aspect 1 makes width 2.
    if (aspectMode == ASPECT_WIDTH)
      width = pixel_aspect * height * rw / rh;
    else if (aspectMode == ASPECT_HEIGHT)
      height = width * rh / rw / pixel_aspect;
    // The reflection's own matrix stays in use when there is no screen view or no 3-D viewport.
    // Otherwise it gets the one from that viewport's latest Refresh.
    ComputeProjectionMatrix(viewMat[1], projMode, width, height, znear, zfar);
    // The reflection looks through the game's first 3-D camera's lens.
    if (viewportIndex == VIEWPORT_REFLECTION)
      if (View* screen = HackGetScreenView())
        if (const Viewport* first = screen->GetViewport(VIEWPORT_3D, 0)) viewMat[1] = first->viewMat[1];
  }
  // viewMat[1] must be final by now, as viewMat[0] is built from it.
  ComputeCameraAndProjectionMatrix(viewMat[0], invCameraMat, cameraMat, viewMat[1], viewportIndex);

  // Each branch fills its own pair of scales and zeroes the other; an explicit projection takes
  // the orthographic pair. The rectangle's width and height divide, so neither may be zero.
  if (projMode == PROJ_PERSP) {
    perspScale = 1.0f / static_cast<float>(rect.h);
    depthFirstPerspFudgeFactor = 250.0f * width / (2.0f * static_cast<float>(rect.w));
    orthoScale = depthFirstOrthoFudgeFactor = 0.0f;
  } else {
    perspScale = depthFirstPerspFudgeFactor = 0.0f;
    orthoScale = height / static_cast<float>(rect.h);
    depthFirstOrthoFudgeFactor = 2.0f * (250.0f / static_cast<float>(rect.w));
  }

  // Keeps only the camera's heading, without pitch or roll, for the light kits that follow it.
  float yaw, pitch, roll;
  cameraMat.GetEuler(yaw, pitch, roll);
  yawCameraMat.MakeEuler(yaw, 0.0f, 0.0f);

  // Clip space keeps a point when x and y lie within -w to w and z within -w to 0. Each bound is a
  // combination of rows of viewMat[0], which gives planes in world space with inward normals, in
  // the order left, right, top, bottom, near, far. GetCorners depends on that order.
  const Math::Vector4 r0 = viewMat[0].Row(0), r1 = viewMat[0].Row(1), r2 = viewMat[0].Row(2), r3 = viewMat[0].Row(3);
  frust.planes[0] = Plane(Add4(r3, r0));
  frust.planes[1] = Plane(Sub4(r3, r0));
  frust.planes[2] = Plane(Sub4(r3, r1));
  frust.planes[3] = Plane(Add4(r3, r1));
  frust.planes[4] = Plane(Add4(r3, r2));
  // The far bound is z <= 0, not z <= w, so the third row is used alone.
  frust.planes[5] = Plane(Math::Vector4(-r2.x, -r2.y, -r2.z, -r2.w));
  const Math::Vector cam = cameraMat.GetPos();
  frust.campos = Math::Vector4(cam.x, cam.y, cam.z, frust.planes[0].w);
  // The same six planes again, with one array for each component.
  for (int i = 0; i < 6; ++i) {
    frust.wiiPlaneX[i] = frust.planes[i].x;
    frust.wiiPlaneY[i] = frust.planes[i].y;
    frust.wiiPlaneZ[i] = frust.planes[i].z;
    frust.wiiPlaneW[i] = frust.planes[i].w;
  }
}

void Viewport::Start(RenderTarget*) {
  followKits = FollowListEnd();
  if (viewportIndex == VIEWPORT_3D) WiiDynamicEnvMap::Update(this);
  if (lights) GXSetArray(GX_LIGHT_ARRAY, lights, sizeof(GXLightObj));
  float projection[4][4];
  viewMat[1].ToMtx44(projection);
  GXFogAdjTable table;
  // Fog depth is measured along the view axis; the table corrects it towards the left and right
  // edges, so it needs the final projection and width. The centre passed below is in target
  // pixels: x = 100 and a width of 440 give 320.
  GXInitFogAdjTable(&table, static_cast<u16>(rect.w), projection);
  for (int i = 0; i < 10; ++i) fogTable.r[i] = table.r[i];
  GXSetFogRangeAdj(GX_TRUE, static_cast<u16>(rect.x + rect.w / 2), &table);
}

// This and the other post-process calls below do nothing on a viewport without one.
void Viewport::RenderAttach() {
  if (postProc) postProc->ApplyAttach();
}

void Viewport::RenderDetach() {
  if (postProc) postProc->ApplyDetach();
}

void Viewport::AddPostProcess() {
  if (postProc) postProc->AddViewport(this);
}

// Compares the size from the latest Refresh.
bool Viewport::CheckPostProcResize() const { return postProc && postProc->CheckResize(rect.w, rect.h); }

void Viewport::PostProcAlloc(PostProcess* previous) {
  if (postProc) postProc->CreateTextures(rect.w, rect.h, previous);
}

void Viewport::AmendDoF(const DoFEffectSettings* s) {
  if (postProc) postProc->AmendDoF(s);
}

void Viewport::AmendBW(const BlackAndWhiteBlendSettings* s) {
  if (postProc) postProc->AmendBW(s);
}

// --- Fog ---------------------------------------------------------------------------

void Viewport::SetFogMode(Vuva::FogInterpolationMode mode) {
  // Indexed by the mode's enum value, so rows and enum must keep the same order, and a new mode
  // needs a row here.
  static const Math::Vector4 kParams[] = {
      {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, -1, 1}, {1, 0, -1, 2}, {0, 0, 1, 1}, {0, 0, 1, 2},
  };
  fogMode = mode;
  if (mode >= Vuva::FOGMODE_None && mode < Vuva::END_FOGMODE_ENUM) fogModeParam = kParams[mode];
}

void Viewport::SetHeightFogMode(Vuva::FogInterpolationMode mode) {
  // SetFogMode writes the distance fog's fields, so they are saved, used for the lookup and put
  // back.
  const Vuva::FogInterpolationMode saved = fogMode;
  const Math::Vector4 savedParam = fogModeParam;
  SetFogMode(mode);
  heightFogMode = fogMode;
  heightFogModeParam = fogModeParam;
  fogMode = saved;
  fogModeParam = savedParam;
}

void Viewport::SetFogStartEnd(float a, float b, Vuva::FogInterpolationMode mode) {
  fogStart = std::min(a, b);
  fogEnd = std::max(a, b);
  // An empty range would divide by zero below, so it switches the fog off.
  if (fogStart == fogEnd || mode == Vuva::FOGMODE_None) {
    fogLerpParam.x = fogLerpParam.y = 0.000001f;
    SetFogMode(Vuva::FOGMODE_None);
    return;
  }
  if (mode >= Vuva::FOGMODE_Linear && mode <= Vuva::FOGMODE_Exponential2) {
    // x + y * d rises from 0 at fogStart to 1 at fogEnd: for 10 and 110, y = 0.01 and x = -0.1, so
    // d = 60 gives 0.5.
    fogLerpParam.y = 1.0f / (fogEnd - fogStart);
    fogLerpParam.x = -fogStart * fogLerpParam.y;
  } else if (mode == Vuva::FOGMODE_InverseExponential || mode == Vuva::FOGMODE_InverseExponential2) {
    // The inverse modes fall from 1 at fogStart to 0 at fogEnd: for 10 and 110, y = -0.01 and x =
    // 1.1.
    fogLerpParam.y = -1.0f / (fogEnd - fogStart);
    fogLerpParam.x = -fogEnd * fogLerpParam.y;
  }
  SetFogMode(mode);
}

void Viewport::SetHeightFogStartEnd(float a, float b, Vuva::FogInterpolationMode mode) {
  heightFogStart = std::min(a, b);
  heightFogEnd = std::max(a, b);
  if (heightFogStart == heightFogEnd || mode == Vuva::FOGMODE_None) {
    heightFogLerpParam.x = heightFogLerpParam.y = 0.000001f;
    SetHeightFogMode(Vuva::FOGMODE_None);
    return;
  }
  if (mode >= Vuva::FOGMODE_Linear && mode <= Vuva::FOGMODE_Exponential2) {
    // Unlike the distance fog, the start is not folded into x but handed over in z below: x + y *
    // (h - z) rises from 0 to 1 here and falls from 1 to 0 in the inverse modes.
    heightFogLerpParam.x = 0.0f;
    heightFogLerpParam.y = 1.0f / (heightFogEnd - heightFogStart);
  } else if (mode == Vuva::FOGMODE_InverseExponential || mode == Vuva::FOGMODE_InverseExponential2) {
    heightFogLerpParam.y = -1.0f / (heightFogEnd - heightFogStart);
    heightFogLerpParam.x = 1.0f;
  }
  SetHeightFogMode(mode);
  heightFogLerpParam.z = heightFogStart;
  heightFogLerpParam.w = heightFogEnd;
}

// --- Lights ------------------------------------------------------------------------

namespace {

// v through m's rotation (and translation when point is set).
Math::Vector Through(const Math::Matrix43& m, float x, float y, float z, bool point) {
  Math::Vector out;
  for (int r = 0; r < 3; ++r)
    out[r] = m.v[r].x * x + m.v[r].y * y + m.v[r].z * z + (point ? m.v[r].w : 0.0f);
  return out;
}

// Zeroes the lanes of a table's last block from count on.
template <typename SoA, typename ClearLane>
void ClearUnusedLanes(SoA* blocks, int count, ClearLane clear) {
  // With a multiple of four there is no partial block, and blocks[count / 4] could lie past the
  // table. With 6 lights, lanes 2 and 3 of block 1 are cleared.
  if (count % 4 == 0) return;
  SoA& b = blocks[count / 4];
  for (int lane = count % 4; lane < 4; ++lane) clear(b, lane);
}

void ClearPointLane(Viewport::LightPointSoA& b, int lane) {
  b.posx[lane] = b.posy[lane] = b.posz[lane] = b.rad[lane] = 0.0f;
  // The zero lightMask keeps an unused lane out: Overlap ANDs it with the caller's mask, so the
  // lane reports 0 whatever its position.
  b.sceneIdx[lane] = b.lightMask[lane] = 0;
}

void ClearSpotLane(Viewport::LightSpotSoA& b, int lane) {
  b.posx[lane] = b.posy[lane] = b.posz[lane] = b.rad[lane] = 0.0f;
  b.dirx[lane] = b.diry[lane] = b.dirz[lane] = b.spotCosSqr[lane] = b.spotSin[lane] = 0.0f;
  b.sceneIdx[lane] = b.lightMask[lane] = 0;
}

// Hands out the next free lane and advances count: a count of 5 gives block 1, lane 1, and becomes
// 6. The caller keeps count within the table.
template <typename SoA>
SoA& Lane(SoA* blocks, int& count, int& lane) {
  lane = count % 4;
  return blocks[count++ / 4];
}

}  // namespace

// A colour channel holds at most 255, so brightness beyond that moves into scale, which the
// attenuation carries. The colour (4, 2, 1) is halved to (2, 1, 0.5); its maximum of 2 becomes the
// scale, and the bytes are 255, 127 and 63.
void Viewport::AdjustLightColor(GXColor& out, float& scale, float r, float g, float b) {
  r *= 0.5f, g *= 0.5f, b *= 0.5f;
  const float m = std::max(r, std::max(g, b));
  float factor;
  if (m <= 1.0f) {
    scale = 1.0f;
    factor = 255.0f;
  } else {
    scale = m;
    factor = 255.0f / m;
  }
  out = GXColor{static_cast<u8>(r * factor), static_cast<u8>(g * factor), static_cast<u8>(b * factor), 255};
}

void Viewport::InitWiiLight(GXLightObj* obj, const LightPointSpot* l) const {
  GXColor color;
  float scale;
  AdjustLightColor(color, scale, l->data.color.x, l->data.color.y, l->data.color.z);
  GXInitLightColor(obj, color);
  // GX takes lights in view space, so position and direction go through the inverse camera.
  const Math::Vector pos = Through(invCameraMat, l->data.posInvRadius.x, l->data.posInvRadius.y,
                                   l->data.posInvRadius.z, true);
  GXInitLightPos(obj, pos.x, pos.y, pos.z);
  float k[3];
  l->WiiDistAtten(k, 0.4f, 0.4f);
  const float A = l->data.color.w, B = l->data.spotDirection.w;
  // The three angular terms add up to scale, so a spot light has its full strength along its axis.
  // With A and B both 0 only the constant term is left, and the light is even in all directions.
  GXInitLightAttn(obj, scale * (1.0f - A - B), scale * A, scale * B, k[0], k[1], k[2]);
  if (l->IsSpot()) {
    const Math::Vector d = Through(invCameraMat, l->data.spotDirection.x, l->data.spotDirection.y,
                                   l->data.spotDirection.z, false);
    GXInitLightDir(obj, d.x, d.y, d.z);
  }
}

void Viewport::UpdateLightArrays(Scene* scene) {
  g_lightSectorManager.ClearAllIndices();
  pointSecCount = spotSecCount = pointDynCount = spotDynCount = 0;
  // The cap matches lightSceneMasks; scene lights past the 64th are left out. A table then fills
  // at most 16 blocks.
  const int lightCount = std::min(scene->lightsPointSpot.Size(), 64);
  const int fxCount = scene->fxLightsPointSpot.Size();
  const int kitCount = LightKitManager::g_instance ? LightKitManager::g_instance->count : 0;
  // The block holds the scene lights, then the fx lights, then four slots for each kit. With 10
  // scene and 3 fx lights, kitLightIndex is 13 and the kit of index 1 starts at slot 17.
  const u32 size = static_cast<u32>(lightCount + fxCount + 4 * kitCount) * sizeof(GXLightObj);
  lights = nullptr;
  kitLightIndex = lightCount + fxCount;
  if (size > 0) {
    VertexBuffer vb;
    lights = static_cast<GXLightObj*>(AllocRenderVertexBuffer(vb, size));
  }
  for (int i = 0; i < lightCount; ++i) lightSceneMasks[i] = scene->lightsPointSpot[i]->flags.lightMask;
  // Without a light block the viewport draws without dynamic lights.
  if (!lights) return;

  // A light counts when this viewport's mask admits it and its colour is not black. A skipped
  // light leaves its slot unwritten, so slot numbers stay equal to scene indices.
  auto lit = [&](const LightPointSpot* l) {
    return (visibleMask & l->flags.viewportVisibleMask) &&
           (l->data.color.x != 0.0f || l->data.color.y != 0.0f || l->data.color.z != 0.0f);
  };
  for (int i = 0; i < lightCount; ++i) {
    const LightPointSpot* l = scene->lightsPointSpot[i];
    if (!lit(l)) continue;
    int lane;
    if (l->IsSpot()) {
      // The sector manager's answer picks the table. The scene index is stored either way, so a
      // lane leads back to its light.
      LightSpotSoA& b = g_lightSectorManager.SectorLightSpot(*l, i) ? Lane(lightSpotSec, spotSecCount, lane)
                                                                    : Lane(lightSpotDyn, spotDynCount, lane);
      b.posx[lane] = l->data.posInvRadius.x, b.posy[lane] = l->data.posInvRadius.y, b.posz[lane] = l->data.posInvRadius.z;
      b.rad[lane] = scene->wiiPointSpotRad[i];
      b.dirx[lane] = l->data.spotDirection.x, b.diry[lane] = l->data.spotDirection.y, b.dirz[lane] = l->data.spotDirection.z;
      b.spotCosSqr[lane] = l->boundData.y * l->boundData.y;
      b.spotSin[lane] = l->boundData.z;
      b.sceneIdx[lane] = static_cast<u16>(i);
      b.lightMask[lane] = l->flags.lightMask;
    } else {
      LightPointSoA& b = g_lightSectorManager.SectorLightPoint(*l, i) ? Lane(lightPointSec, pointSecCount, lane)
                                                                      : Lane(lightPointDyn, pointDynCount, lane);
      b.posx[lane] = l->data.posInvRadius.x, b.posy[lane] = l->data.posInvRadius.y, b.posz[lane] = l->data.posInvRadius.z;
      b.rad[lane] = scene->wiiPointSpotRad[i];
      b.sceneIdx[lane] = static_cast<u16>(i);
      b.lightMask[lane] = l->flags.lightMask;
    }
    InitWiiLight(&lights[i], l);
  }
  // Fx lights get a GX light but no lane, so the overlap tests do not see them.
  for (int j = 0; j < fxCount; ++j) {
    const LightPointSpot* l = scene->fxLightsPointSpot[j];
    if (lit(l)) InitWiiLight(&lights[lightCount + j], l);
  }
  ClearUnusedLanes(lightPointSec, pointSecCount, ClearPointLane);
  ClearUnusedLanes(lightPointDyn, pointDynCount, ClearPointLane);
  ClearUnusedLanes(lightSpotSec, spotSecCount, ClearSpotLane);
  ClearUnusedLanes(lightSpotDyn, spotDynCount, ClearSpotLane);

  // The kits' two lookup lights, at infinity along their directions.
  Math::Matrix43 rotations[3];
  // Indexed by the two-bit selector below: 0 turns a world direction into view space, 1 takes it
  // as already in view space, 2 brings in the camera's heading, and 3 falls back to 1. A camFollow
  // of 0x60 gives light 0 selector 2 and light 1 selector 1.
  rotations[0] = invCameraMat;
  rotations[1] = Math::_matIdentity;
  Math::Mul(rotations[2], yawCameraMat, invCameraMat);
  if (LightKitManager::g_instance)
    for (const LightKitData* kit = LightKitManager::g_instance->head; kit; kit = kit->next) {
      for (int n = 0; n < 2; ++n) {
        // Fills slots 2 and 3 of the kit's four; this method does not write 0 and 1. The kit's
        // index must be below the manager's count to stay inside the block.
        GXLightObj* obj = &lights[kitLightIndex + 4 * kit->index + 2 + n];
        GXColor color;
        float scale;
        const Math::Vector4& c = kit->lookupColor[n];
        AdjustLightColor(color, scale, c.x, c.y, c.z);
        GXInitLightColor(obj, color);
        const int sel = (kit->camFollow >> (4 + 2 * n)) & 3;
        const Math::Matrix43& rot = rotations[sel < 3 ? sel : 1];
        const Math::Vector4& v = kit->lookupVec[1 + n];
        const Math::Vector d = Through(rot, v.x, v.y, v.z, false);
        // From this far the light's direction is the same at every drawn point, and the constant
        // distance term (1, 0, 0) below keeps its strength from fading.
        GXInitLightPos(obj, d.x * 1e18f, d.y * 1e18f, d.z * 1e18f);
        GXInitLightAttn(obj, scale, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
      }
    }
  // The graphics processor reads the lights from main memory, so the cached writes must be stored
  // after the last light is filled in.
  DCStoreRange(lights, size);
}

void Viewport::LightKitFollow(LightKitData* kit) {
  if (kit->camFollow != 0) {
    const Math::Matrix43* mats[4] = {nullptr, &cameraMat, &yawCameraMat, &invCameraMat};
    // Bits 0-1 choose the matrix for specDir, bits 2-3 the one for lookupVec[0], and 0 leaves the
    // vector alone. A camFollow of 6 turns specDir by the heading and lookupVec[0] by the camera.
    // Starting from origVec keeps rotations from piling up over frames.
    const Math::Matrix43* a = mats[kit->camFollow & 3];
    const Math::Matrix43* b = mats[(kit->camFollow >> 2) & 3];
    if (a) {
      const Math::Vector& o = kit->origVec[0];
      const Math::Vector d = Through(*a, o.x, o.y, o.z, false);
      kit->specDir = Math::Vector4(d.x, d.y, d.z, kit->specDir.w);
    }
    if (b) {
      const Math::Vector& o = kit->origVec[1];
      const Math::Vector d = Through(*b, o.x, o.y, o.z, false);
      kit->lookupVec[0] = Math::Vector4(d.x, d.y, d.z, kit->lookupVec[0].w);
    }
  }
  // A kit is linked even when camFollow is 0.
  kit->followNext = followKits;
  followKits = kit;
}

void Viewport::Finish() {
  // The next link is read before it is cleared. The null test ends the walk if a kit was linked
  // twice, as its link is already null the second time.
  for (LightKitData* k = followKits; k != FollowListEnd() && k;) {
    LightKitData* next = k->followNext;
    k->followNext = nullptr;
    k = next;
  }
  followKits = FollowListEnd();
}

// --- Frustum tests ---------------------------------------------------------------

void FrustumPlanes::InitLodData(FrustumLodData& lod, float off, float fade, float vert) {
  // An off distance of 0 stands for no limit.
  if (off == 0.0f) {
    lod.offDistSqr = 1e38f;
    lod.invFadeDelta = -1.0f;
  } else {
    // An off distance below the fade width would start the fade at a negative distance.
    if (off < fade) off = fade + 0.1f;
    lod.offDistSqr = off * off;
    // A far off distance (an immediate geometry's 1e19) loses the band to
    // rounding: the difference of squares taken as fade (fade - 2 off)
    // instead, so the slope stays negative and the object stays faded in.
    float band = (off - fade) * (off - fade) - off * off;
    if (!(band < 0.0f)) band = fade * (fade - 2.0f * off);
    // (d * d - offDistSqr) * invFadeDelta goes from 1 at off - fade to 0 at off: for off 100 and
    // fade 20, band is 6400 - 10000 = -3600, so d = 80 gives 1.
    lod.invFadeDelta = 1.0f / band;
  }
  lod.vertLodDistSqr = vert * vert;
}

void FrustumPlanes::GetCorners(Math::Vector out[8]) const {
  // Corners 0 to 3 lie on the near plane and 4 to 7 on the far one, each set running top left, top
  // right, bottom right, bottom left. kFrustumEdges and ComputeScissorAABB count on this order.
  static const int kPlanes[8][3] = {{0, 2, 4}, {1, 2, 4}, {1, 3, 4}, {0, 3, 4},
                                    {0, 2, 5}, {1, 2, 5}, {1, 3, 5}, {0, 3, 5}};
  for (int c = 0; c < 8; ++c) {
    const Math::Vector4& p1 = planes[kPlanes[c][0]];
    const Math::Vector4& p2 = planes[kPlanes[c][1]];
    const Math::Vector4& p3 = planes[kPlanes[c][2]];
    const Math::Vector n1(p1.x, p1.y, p1.z), n2(p2.x, p2.y, p2.z), n3(p3.x, p3.y, p3.z);
    Math::Vector c23, c31, c12;
    c23.Cross(n2, n3);
    c31.Cross(n3, n1);
    c12.Cross(n1, n2);
    const float det = n1.Dot(c23);
    // Cramer's rule for the point with n.p = w on all three planes; det is zero if the normals do
    // not span space.
    out[c] = (c23 * p1.w + c31 * p2.w + c12 * p3.w) * (1.0f / det);
  }
}

// --- Screen rectangles of boxes ------------------------------------------------------

namespace {

struct Bounds {
  // The bounds start inverted, so the first point added sets all four.
  float minX = 1e38f, minY = 1e38f, maxX = -1e38f, maxY = -1e38f;
  bool any = false;
  void Add(const Math::Vector& ndc) {
    minX = std::min(minX, ndc.x), maxX = std::max(maxX, ndc.x);
    minY = std::min(minY, ndc.y), maxY = std::max(maxY, ndc.y);
    any = true;
  }
};

// Box corners carry x in bit 0, y in bit 1 and z in bit 2, so the two ends of an edge differ in
// one bit.
const int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                              {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
const int kFrustumEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

float PlaneDist(const FrustumPlanes& f, int p, const Math::Vector& v) {
  return f.planes[p].x * v.x + f.planes[p].y * v.y + f.planes[p].z * v.z - f.planes[p].w;
}

// Bit p is set when the point is outside plane p; a point on a plane counts as inside.
int Outcode(const FrustumPlanes& f, const Math::Vector& v) {
  int code = 0;
  for (int p = 0; p < 6; ++p)
    if (PlaneDist(f, p, v) < 0.0f) code |= 1 << p;
  return code;
}

// Two bits for each axis, below lo and above hi: a y above hi alone gives 8.
int BoxCode(const Math::Vector& lo, const Math::Vector& hi, const Math::Vector& v) {
  int code = 0;
  for (int a = 0; a < 3; ++a) {
    if (v[a] < lo[a]) code |= 1 << (2 * a);
    if (v[a] > hi[a]) code |= 2 << (2 * a);
  }
  return code;
}

// The segment a-b cut to the inside of the six planes; false when nothing
// of it is inside.
bool ClipToFrustum(const FrustumPlanes& f, Math::Vector& a, Math::Vector& b) {
  for (int p = 0; p < 6; ++p) {
    // Each plane shortens what the earlier ones left by moving the outside end to the crossing.
    // With da = -1 and db = 3 the factor is 0.25, a quarter of the way from a to b.
    const float da = PlaneDist(f, p, a), db = PlaneDist(f, p, b);
    if (da < 0.0f && db < 0.0f) return false;
    if (da < 0.0f)
      a = a + (b - a) * (da / (da - db));
    else if (db < 0.0f)
      b = a + (b - a) * (da / (da - db));
  }
  return true;
}

// The segment a-b cut to the inside of the box.
bool ClipToBox(const Math::Vector& lo, const Math::Vector& hi, Math::Vector& a, Math::Vector& b) {
  // t0 and t1 bound the part of a + d * t inside the axes handled so far; it is empty once t0
  // passes t1.
  float t0 = 0.0f, t1 = 1.0f;
  const Math::Vector d = b - a;
  for (int axis = 0; axis < 3; ++axis) {
    // A segment parallel to these two faces has no crossing to divide by, so it is in or out as a
    // whole.
    if (d[axis] == 0.0f) {
      if (a[axis] < lo[axis] || a[axis] > hi[axis]) return false;
      continue;
    }
    float ta = (lo[axis] - a[axis]) / d[axis], tb = (hi[axis] - a[axis]) / d[axis];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  const Math::Vector start = a;
  a = start + d * t0;
  b = start + d * t1;
  return true;
}

}  // namespace

// Finds the pixel rectangle covering the part of the box inside the frustum. frustumCorners must
// be in GetCorners order and belong to the current planes. When this returns false, out has a
// width and height of -1.
bool Viewport::ComputeScissorAABB(int out[4], const BroadBound& bound, const Math::Vector* frustumCorners) const {
  out[0] = out[1] = 0;
  out[2] = out[3] = -1;
  Math::Vector lo = bound.lower, hi = bound.upper;
  // Flat boxes are thickened to 1/16 so that clipping has a volume to work on: a box flat at z = 2
  // spans 1.96875 to 2.03125.
  for (int a = 0; a < 3; ++a)
    if (hi[a] - lo[a] < 0.0625f) {
      const float mid = 0.5f * (lo[a] + hi[a]);
      lo[a] = mid - 0.03125f;
      hi[a] = mid + 0.03125f;
    }
  Math::Vector corner[8];
  int code[8];
  // all keeps the planes that every corner is outside of, and one such plane proves the box
  // invisible. any collects the planes that at least one corner is outside of.
  int all = 0x3F, any = 0;
  Bounds b;
  Math::Vector ndc;
  for (int i = 0; i < 8; ++i) {
    corner[i] = Math::Vector((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    code[i] = Outcode(frust, corner[i]);
    all &= code[i];
    any |= code[i];
    // Only inside corners are projected directly; a corner behind the viewer has a negative w and
    // would land on the wrong side.
    if (code[i] == 0) {
      Math::MulProject(ndc, corner[i], viewMat[0]);
      b.Add(ndc);
    }
  }
  if (all) return false;
  if (any) {
    for (const auto& e : kBoxEdges) {
      // An edge with both ends inside is already covered by its corners.
      if (!(code[e[0]] | code[e[1]])) continue;
      Math::Vector p = corner[e[0]], q = corner[e[1]];
      if (!ClipToFrustum(frust, p, q)) continue;
      Math::MulProject(ndc, p, viewMat[0]);
      b.Add(ndc);
      Math::MulProject(ndc, q, viewMat[0]);
      b.Add(ndc);
    }
    // A large box can surround the frustum without one of its own edges entering it, so the
    // frustum's corners and edges are tested against the box too.
    int fcode[8];
    int fall = 0x3F;
    for (int i = 0; i < 8; ++i) {
      fcode[i] = BoxCode(lo, hi, frustumCorners[i]);
      fall &= fcode[i];
      if (fcode[i] == 0) {
        // A near corner inside the box means the box reaches up to the viewer, and the full
        // rectangle is taken.
        if (i < 4) {
          out[0] = rect.x, out[1] = rect.y, out[2] = rect.w, out[3] = rect.h;
          return true;
        }
        Math::MulProject(ndc, frustumCorners[i], viewMat[0]);
        b.Add(ndc);
      }
    }
    if (fall) return false;
    for (const auto& e : kFrustumEdges) {
      Math::Vector p = frustumCorners[e[0]], q = frustumCorners[e[1]];
      if (!ClipToBox(lo, hi, p, q)) continue;
      Math::MulProject(ndc, p, viewMat[0]);
      b.Add(ndc);
      Math::MulProject(ndc, q, viewMat[0]);
      b.Add(ndc);
    }
  }
  if (!b.any) return false;
  // With a post process, pixels here count from the viewport's own corner instead of the target's.
  const int ox = postProc ? 0 : rect.x, oy = postProc ? 0 : rect.y;
  const float w = static_cast<float>(rect.w), h = static_cast<float>(rect.h);
  // Maps -1 to 1 onto pixels, with y turned over because pixel rows run downwards: on a width of
  // 640, a minX of -0.5 gives 160.
  int left = ox + static_cast<int>(0.5f * w * (1.0f + b.minX));
  int right = ox + static_cast<int>(0.5f * w * (1.0f + b.maxX));
  int top = oy + static_cast<int>(0.5f * h * (1.0f - b.maxY));
  int bottom = oy + static_cast<int>(0.5f * h * (1.0f - b.minY));
  // A margin of a pixel or two makes up for the truncation, then the sides are held inside the
  // viewport.
  left = std::max(left - 1, ox);
  top = std::max(top - 1, oy);
  right = std::min(right + 2, ox + rect.w);
  bottom = std::min(bottom + 2, oy + rect.h);
  if (left > right) {
    out[2] = -1;
    return false;
  }
  out[0] = left, out[1] = top, out[2] = right - left, out[3] = bottom - top;
  return true;
}

// --- Light lanes -----------------------------------------------------------------------

void Viewport::LightPointSoA::Overlap(u32 out[4], const Math::Vector4* sphere, u16 mask) const {
  const Math::Vector4& s = *sphere;
  for (int lane = 0; lane < 4; ++lane) {
    const float dx = posx[lane] - s.x, dy = posy[lane] - s.y, dz = posz[lane] - s.z;
    const float reach = rad[lane] + s.w;
    // The spheres overlap when the centres are no farther apart than the sum of the radii: radii 2
    // and 3 at distance 5 still touch.
    out[lane] = (mask & lightMask[lane]) && dx * dx + dy * dy + dz * dz - reach * reach <= 0.0f ? 1u : 0u;
  }
}

void Viewport::LightSpotSoA::Overlap(u32 out[4], const Math::Vector4* sphere, u16 mask) const {
  const Math::Vector4& s = *sphere;
  for (int lane = 0; lane < 4; ++lane) {
    const float dx = s.x - posx[lane], dy = s.y - posy[lane], dz = s.z - posz[lane];
    const float reach = rad[lane] + s.w;
    // t is the sphere centre's distance along the light's axis, and the p vector is the rest, at
    // right angles to it. This needs a unit direction.
    const float t = dx * dirx[lane] + dy * diry[lane] + dz * dirz[lane];
    const float px = dx - t * dirx[lane], py = dy - t * diry[lane], pz = dz - t * dirz[lane];
    const float side = px * px + py * py + pz * pz;
    const float cone = s.w + spotSin[lane] * t;
    // The sphere reaches the cone when its distance from the axis times the cosine is at most
    // cone. With sine 0.6, squared cosine 0.64, t = 10 and radius 1, cone is 7: a distance of 8
    // passes (40.96 against 49), 9 does not (51.84). Requiring t + s.w >= 0 drops spheres wholly
    // behind the light and keeps cone from going negative, so squaring is valid.
    out[lane] = (mask & lightMask[lane]) && dx * dx + dy * dy + dz * dz - reach * reach <= 0.0f && t + s.w >= 0.0f &&
                        side * spotCosSqr[lane] - cone * cone <= 0.0f
                    ? 1u
                    : 0u;
  }
}

// out is indexed by row first, while Get takes the column first.
void ViewMatrix::ToMtx44(float out[4][4]) const {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out[row][col] = Get(col, row);
}

}  // namespace Graphics

namespace Math {

void Mul(Vector4& out, const Vector4& v, const Graphics::ViewMatrix& m) {
  Vector4 r;
  for (int row = 0; row < 4; ++row) {
    const Vector4 a = m.Row(row);
    r[row] = v.x * a.x + v.y * a.y + v.z * a.z + v.w * a.w;
  }
  // Written last, so out may be the same vector as v.
  out = r;
}

// Divides by the transformed w, which must not be zero; ComputeScissorAABB therefore passes only
// points inside or on the frustum.
void MulProject(Vector& out, const Vector& v, const Graphics::ViewMatrix& m) {
  Vector4 r;
  Mul(r, Vector4(v.x, v.y, v.z, 1.0f), m);
  const float inv = 1.0f / r.w;
  out = Vector(r.x * inv, r.y * inv, r.z * inv);
}

}  // namespace Math
