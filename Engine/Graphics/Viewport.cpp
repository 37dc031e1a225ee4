#include "Engine/Graphics/Viewport.h"

#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Math/Math.h"

#include <cmath>
#include <cstddef>

namespace Graphics {

Viewport::LightPointSoA Viewport::lightPointSec[kLightBlocks];
Viewport::LightPointSoA Viewport::lightPointDyn[kLightBlocks];
Viewport::LightSpotSoA Viewport::lightSpotSec[kLightBlocks];
Viewport::LightSpotSoA Viewport::lightSpotDyn[kLightBlocks];
int Viewport::pointSecCount = 0;
int Viewport::spotSecCount = 0;
int Viewport::pointDynCount = 0;
int Viewport::spotDynCount = 0;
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
  const float len = Math::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  const float s = 1.0f / len;
  return Math::Vector4(p.x * s, p.y * s, p.z * s, -p.w * s);
}

}  // namespace

Viewport::Viewport(ViewportIndex index) : Node(T_Viewport), viewportIndex(index) { listNode.owner = this; }

Viewport* Viewport::GetViewport(Util::NodeHeader* node) { return static_cast<ListNode*>(node)->owner; }

bool Viewport::GetRendering(Space*) const {
  if (!rendering) return false;
  const FrameHooks& hooks = GetFrameHooks();
  return hooks.movieBackgroundCheck ? hooks.movieBackgroundCheck(viewportIndex) : true;
}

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

void Viewport::SetRendering(bool on) {
  if (postProc && on != rendering) postProcDirty = true;
  rendering = on;
}

void Viewport::SetPerspProjection(float fovy, float aspect) {
  ConvertFovyAspectToWidthHeight(width, height, fovy, aspect);
  projMode = PROJ_PERSP;
}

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

void Viewport::ConvertFovyAspectToWidthHeight(float& w, float& h, float fovy, float aspect) {
  h = 2.0f * std::sin(fovy / 2.0f) / std::cos(fovy / 2.0f);
  w = h * aspect;
}

void Viewport::ConvertWidthHeightToFovyAspect(float& fovy, float& aspect, float w, float h) {
  aspect = w / h;
  fovy = 2.0f * std::atan(h / 2.0f);
}

void Viewport::MakePerspMatrix(ViewMatrix& out, float w, float h, float n, float f) {
  out.mat.v[0] = Math::Vector4(2.0f / w, 0, 0, 0);
  out.mat.v[1] = Math::Vector4(0, 2.0f / h, 0, 0);
  out.mat.v[2] = Math::Vector4(0, 0, n / (n - f), n * f / (n - f));
  out.col3 = Math::Vector4(0, 0, -1.0f, 0);
}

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
  for (int r = 0; r < 3; ++r) {
    flipped.v[r].x = -flipped.v[r].x;
    flipped.v[r].z = -flipped.v[r].z;
  }
  // Rigid inverse: transposed rotation, translation -R^T p.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) invCamera.v[r][c] = flipped.v[c][r];
    invCamera.v[r].w = -(flipped.v[0][r] * flipped.v[0].w + flipped.v[1][r] * flipped.v[1].w +
                         flipped.v[2][r] * flipped.v[2].w);
  }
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
  if (viewportIndex == VIEWPORT_UI && target->GetType() == T_ScreenRenderTarget) {
    const auto* screen = static_cast<const ScreenRenderTargetCommon*>(target);
    tw = screen->widthUI;
    th = screen->heightUI;
  }
  const int x0 = static_cast<int>(static_cast<float>(tw) * relativeCorner[0][0] + absoluteCorner[0][0]);
  const int y0 = static_cast<int>(static_cast<float>(th) * relativeCorner[0][1] + absoluteCorner[0][1]);
  const int x1 = static_cast<int>(static_cast<float>(tw) * relativeCorner[1][0] + absoluteCorner[1][0]);
  const int y1 = static_cast<int>(static_cast<float>(th) * relativeCorner[1][1] + absoluteCorner[1][1]);
  rect = Rect2D{x0, y0, x1 - x0, y1 - y0};

  if (projMode != PROJ_EXPLICIT) {
    const float rw = static_cast<float>(rect.w), rh = static_cast<float>(rect.h);
    if (aspectMode == ASPECT_WIDTH)
      width = pixel_aspect * height * rw / rh;
    else if (aspectMode == ASPECT_HEIGHT)
      height = width * rh / rw / pixel_aspect;
    ComputeProjectionMatrix(viewMat[1], projMode, width, height, znear, zfar);
  }
  ComputeCameraAndProjectionMatrix(viewMat[0], invCameraMat, cameraMat, viewMat[1], viewportIndex);

  if (projMode == PROJ_PERSP) {
    perspScale = 1.0f / static_cast<float>(rect.h);
    depthFirstPerspFudgeFactor = 250.0f * width / (2.0f * static_cast<float>(rect.w));
    orthoScale = depthFirstOrthoFudgeFactor = 0.0f;
  } else {
    perspScale = depthFirstPerspFudgeFactor = 0.0f;
    orthoScale = height / static_cast<float>(rect.h);
    depthFirstOrthoFudgeFactor = 2.0f * (250.0f / static_cast<float>(rect.w));
  }

  float yaw, pitch, roll;
  cameraMat.GetEuler(yaw, pitch, roll);
  yawCameraMat.MakeEuler(yaw, 0.0f, 0.0f);

  const Math::Vector4 r0 = viewMat[0].Row(0), r1 = viewMat[0].Row(1), r2 = viewMat[0].Row(2), r3 = viewMat[0].Row(3);
  frust.planes[0] = Plane(Add4(r3, r0));
  frust.planes[1] = Plane(Sub4(r3, r0));
  frust.planes[2] = Plane(Sub4(r3, r1));
  frust.planes[3] = Plane(Add4(r3, r1));
  frust.planes[4] = Plane(Add4(r3, r2));
  frust.planes[5] = Plane(Math::Vector4(-r2.x, -r2.y, -r2.z, -r2.w));
  const Math::Vector cam = cameraMat.GetPos();
  frust.campos = Math::Vector4(cam.x, cam.y, cam.z, frust.planes[0].w);
  for (int i = 0; i < 6; ++i) {
    frust.wiiPlaneX[i] = frust.planes[i].x;
    frust.wiiPlaneY[i] = frust.planes[i].y;
    frust.wiiPlaneZ[i] = frust.planes[i].z;
    frust.wiiPlaneW[i] = frust.planes[i].w;
  }
}

void Viewport::Start(RenderTarget*) { followKits = FollowListEnd(); }

void Viewport::Finish() {
  for (LightKitData* k = followKits; k != FollowListEnd() && k;) {
    LightKitData* next = k->followNext;
    k->followNext = nullptr;
    k = next;
  }
  followKits = FollowListEnd();
}

// --- Frustum tests ---------------------------------------------------------------

bool FrustumPlanes::Cull(const Math::Vector4& s) const {
  for (int i = 0; i < 6; ++i)
    if (wiiPlaneX[i] * s.x + wiiPlaneY[i] * s.y + wiiPlaneZ[i] * s.z + s.w - wiiPlaneW[i] < 0.0f) return true;
  return false;
}

bool FrustumPlanes::CullLOD(const Math::Vector4& s, const FrustumLodData& lod, float& fade, int& vertexLod) const {
  if (Cull(s)) return true;
  const float dx = s.x - campos.x, dy = s.y - campos.y, dz = s.z - campos.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 > lod.offDistSqr) return true;
  fade = lod.invFadeDelta * (d2 - lod.offDistSqr);
  vertexLod = d2 > lod.vertLodDistSqr ? 1 : 0;
  return false;
}

void FrustumPlanes::InitLodData(FrustumLodData& lod, float off, float fade, float vert) {
  if (off == 0.0f) {
    lod.offDistSqr = 1e38f;
    lod.invFadeDelta = -1.0f;
  } else {
    if (off < fade) off = fade + 0.1f;
    lod.offDistSqr = off * off;
    lod.invFadeDelta = 1.0f / ((off - fade) * (off - fade) - off * off);
  }
  lod.vertLodDistSqr = vert * vert;
}

// --- Light lanes -----------------------------------------------------------------------

void Viewport::LightPointSoA::Overlap(u32 out[4], const Math::Vector4* sphere, u16 mask) const {
  const Math::Vector4& s = *sphere;
  for (int lane = 0; lane < 4; ++lane) {
    const float dx = posx[lane] - s.x, dy = posy[lane] - s.y, dz = posz[lane] - s.z;
    const float reach = rad[lane] + s.w;
    out[lane] = (mask & lightMask[lane]) && dx * dx + dy * dy + dz * dz - reach * reach <= 0.0f ? 1u : 0u;
  }
}

void Viewport::LightSpotSoA::Overlap(u32 out[4], const Math::Vector4* sphere, u16 mask) const {
  const Math::Vector4& s = *sphere;
  for (int lane = 0; lane < 4; ++lane) {
    const float dx = s.x - posx[lane], dy = s.y - posy[lane], dz = s.z - posz[lane];
    const float reach = rad[lane] + s.w;
    const float t = dx * dirx[lane] + dy * diry[lane] + dz * dirz[lane];
    const float px = dx - t * dirx[lane], py = dy - t * diry[lane], pz = dz - t * dirz[lane];
    const float side = px * px + py * py + pz * pz;
    const float cone = s.w + spotSin[lane] * t;
    out[lane] = (mask & lightMask[lane]) && dx * dx + dy * dy + dz * dz - reach * reach <= 0.0f && t + s.w >= 0.0f &&
                        side * spotCosSqr[lane] - cone * cone <= 0.0f
                    ? 1u
                    : 0u;
  }
}

}  // namespace Graphics
