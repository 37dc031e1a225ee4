// One camera drawing into a rectangle of a view's render target: camera
// matrix, projection, depth range, fog, the visibility mask that selects the
// renderables it draws, and an optional post-process. Each frame the scene
// graph refreshes it against its target (pixel rectangle, matrices, frustum
// planes), starts it, draws its entries and finishes it.
//
//   Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
//   vp.Create(nullptr);
//   vp.SetPerspProjectionZ(0.785f, 4.0f / 3.0f, 0.01f, 300.0f);
//   view.AddViewport(&vp);
//   vp.AmendCameraMatrix(camera);            // update side, applied at once
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Util/PoolList.h"

#include <cstring>

struct GXLightObj;
struct GXColor;

namespace Vuva {
enum FogInterpolationMode : s32 {
  FOGMODE_None = 0,
  FOGMODE_Linear = 1,
  FOGMODE_Exponential = 2,
  FOGMODE_Exponential2 = 3,
  FOGMODE_InverseExponential = 4,
  FOGMODE_InverseExponential2 = 5,
  END_FOGMODE_ENUM = 6,
};
}

namespace Graphics {

class View;
class Space;
class RenderTarget;
class PostProcess;
class Scene;
class LightPointSpot;
struct LightKitData;
struct BroadBound;
struct DoFEffectSettings;
struct BlackAndWhiteBlendSettings;

// A 4 x 4 matrix: the first three rows in the console's 3 x 4 layout and
// the fourth row apart.
struct ViewMatrix {
  Math::Matrix43 mat = Math::_matIdentity;
  Math::Vector4 col3{0, 0, 0, 1};
  // Row j, column i.
  float Get(int i, int j) const { return j < 3 ? mat.v[j][i] : col3[i]; }
  void Set(int i, int j, float value) {
    if (j < 3)
      mat.v[j][i] = value;
    else
      col3[i] = value;
  }
  Math::Vector4 Row(int j) const { return j < 3 ? mat.v[j] : col3; }
  // As the pipe's 4 x 4 matrix.
  void ToMtx44(float out[4][4]) const;
};

// The six frustum planes (left, right, top, bottom, near, far), each (a, b,
// c, e) with a unit normal and a*x + b*y + c*z - e >= 0 inside, and the same
// planes transposed for the sphere tests.
struct FrustumPlanes {
  using Lanes = float __attribute__((vector_size(16)));

  // The planes as the sphere tests read them, four lanes at a time (planes
  // 0-3, then 4 and 5 twice over), with the camera's position. A loop over
  // many spheres makes one before it starts: its lanes then stay in
  // registers, where the planes themselves would be read again after every
  // store the loop makes.
  struct SphereTest {
    explicit SphereTest(const FrustumPlanes& f);
    // As FrustumPlanes::Cull and CullLOD.
    bool Cull(const Math::Vector4& sphere) const;
    bool CullLOD(const Math::Vector4& sphere, const FrustumLodData& lod, float& fade, int& vertexLod) const;

    Lanes x0, y0, z0, w0, x1, y1, z1, w1;
    float camX, camY, camZ;
  };

  // The sphere (centre, radius) lies outside some plane.
  bool Cull(const Math::Vector4& sphere) const { return SphereTest(*this).Cull(sphere); }
  // Outside, or farther from the camera than the culling distance;
  // otherwise the distance fade (1 to 0 across the fade band) and whether the
  // vertex level of detail applies.
  bool CullLOD(const Math::Vector4& sphere, const FrustumLodData& lod, float& fade, int& vertexLod) const {
    return SphereTest(*this).CullLOD(sphere, lod, fade, vertexLod);
  }
  // Culling and LOD distances: no culling for an off distance of 0; an off
  // distance below the fade distance becomes fade + 0.1.
  static void InitLodData(FrustumLodData& lod, float offDist, float fadeDist, float vertLodDist);
  // The frustum's corners: near left-top, right-top, right-bottom,
  // left-bottom, then the same on the far plane.
  void GetCorners(Math::Vector out[8]) const;

  Math::Vector4 campos{0, 0, 0, 0};
  Math::Vector4 planes[6];
  float wiiPlaneX[6] = {}, wiiPlaneY[6] = {}, wiiPlaneZ[6] = {}, wiiPlaneW[6] = {};
};

inline FrustumPlanes::SphereTest::SphereTest(const FrustumPlanes& f) {
  auto four = [](const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto lastTwo = [](const float* p) { return Lanes{p[4], p[5], p[4], p[5]}; };
  x0 = four(f.wiiPlaneX), y0 = four(f.wiiPlaneY), z0 = four(f.wiiPlaneZ), w0 = four(f.wiiPlaneW);
  x1 = lastTwo(f.wiiPlaneX), y1 = lastTwo(f.wiiPlaneY), z1 = lastTwo(f.wiiPlaneZ), w1 = lastTwo(f.wiiPlaneW);
  camX = f.campos.x, camY = f.campos.y, camZ = f.campos.z;
}

// Every plane is tested: the answer is the one a test that stops at the
// first plane outside gives, as each plane's value comes from the same
// operations in the same order, but without the mispredicted branch on which
// plane, if any, rejects the sphere.
inline bool FrustumPlanes::SphereTest::Cull(const Math::Vector4& s) const {
  using Mask = s32 __attribute__((vector_size(16)));
  const Lanes sx = {s.x, s.x, s.x, s.x}, sy = {s.y, s.y, s.y, s.y}, sz = {s.z, s.z, s.z, s.z};
  const Lanes sw = {s.w, s.w, s.w, s.w};
  const Lanes d0 = x0 * sx + y0 * sy + z0 * sz + sw - w0;
  const Lanes d1 = x1 * sx + y1 * sy + z1 * sz + sw - w1;
  const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Mask outside = (d0 < zero) | (d1 < zero);
#if defined(__SSE__)
  return __builtin_ia32_movmskps(reinterpret_cast<Lanes>(outside)) != 0;
#else
  return (outside[0] | outside[1] | outside[2] | outside[3]) != 0;
#endif
}

inline bool FrustumPlanes::SphereTest::CullLOD(const Math::Vector4& s, const FrustumLodData& lod, float& fade,
                                               int& vertexLod) const {
  if (Cull(s)) return true;
  const float dx = s.x - camX, dy = s.y - camY, dz = s.z - camZ;
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 > lod.offDistSqr) return true;
  fade = lod.invFadeDelta * (d2 - lod.offDistSqr);
  vertexLod = d2 > lod.vertLodDistSqr ? 1 : 0;
  return false;
}

struct Rect2D {
  s32 x = 0, y = 0, w = 0, h = 0;
};

class Viewport : public Node {
 public:
  enum ViewportIndex : s32 {
    VIEWPORT_3D = 0,
    VIEWPORT_UI = 1,
    VIEWPORT_SHADOWMAP = 2,
    VIEWPORT_COLLISION = 3,
    VIEWPORT_PROJECTSHADOW = 4,
    VIEWPORT_CLOUD = 5,
    VIEWPORT_DTR = 6,
    VIEWPORT_REFLECTION = 7,
  };
  enum AspectMode : s32 { ASPECT_NONE = 0, ASPECT_WIDTH = 1, ASPECT_HEIGHT = 2 };
  enum ProjectionMode : s32 { PROJ_EXPLICIT = 0, PROJ_PERSP = 1, PROJ_ORTHO = 2, MAX_PROJ = 3 };
  enum VisibilityMask : u32 {
    VISIBILITY_MASK_DEFAULT = 0x1,
    VISIBILITY_MASK_UI = 0x2,
    VISIBILITY_MASK_SHADOW = 0x4,
    VISIBILITY_MASK_COLLISION = 0x8,
    VISIBILITY_MASK_UI_VIEW1 = 0x10,
    VISIBILITY_MASK_3D_VIEW1 = 0x10000,
    VISIBILITY_MASK_3D_ANY = 0xFFF0000,
    VISIBILITY_MASK_CLOUD = 0x10000000,
    VISIBILITY_MASK_REFLECTION = 0x20000000,
  };
  static constexpr int VISIBILITY_MASK_UI_VIEW_BEGIN_BIT_INDEX = 4;
  static constexpr int VISIBILITY_MASK_3D_VIEW_BEGIN_BIT_INDEX = 16;
  static constexpr int VISIBILITY_MASK_MAX = 12;
  // Any UI bit: a viewport with one of them is of category 1.
  static constexpr u32 kUICategoryMask = 0xFFF2;

  struct MoBlurSettings {
    bool enabled = false;
    float blurAmt = 0.5f;
    float zoomAmt = 1.0f;
    Math::Vector2 blurCenter{0, 0};
    float blurMaskScale = 1.0f;
  };

  explicit Viewport(ViewportIndex index);

  virtual bool GetRendering(Space* space) const;
  virtual bool GetForceVertexLOD() const { return forceVertexLOD; }

  void Create(PostProcess* pp);

  // Setters (the amend forms run them at once).
  void SetVisibleMask(u32 mask) { visibleMask = mask; }
  void AmendVisibleMask(u32 mask) { SetVisibleMask(mask); }
  void SetRendering(bool on);
  void AmendRendering(bool on) { SetRendering(on); }
  void SetForceVertexLOD(bool on) { forceVertexLOD = on; }
  void AmendForceVertexLOD(bool on) { SetForceVertexLOD(on); }
  void SetCameraMatrix(const Math::Matrix43& m) { cameraMat = m; }
  void AmendCameraMatrix(const Math::Matrix43& m) { SetCameraMatrix(m); }
  void SetPerspProjection(float fovy, float aspect);
  void AmendPerspProjection(float fovy, float aspect) { SetPerspProjection(fovy, aspect); }
  void SetFOVY(float fovy);
  void AmendFOVY(float fovy) { SetFOVY(fovy); }
  void SetLodEnabled(bool on) { isLodEnabled = on; }
  void AmendLodEnabled(bool on) { SetLodEnabled(on); }
  void SetZPlanes(float n, float f) { znear = n, zfar = f; }
  void AmendZPlanes(float n, float f) { SetZPlanes(n, f); }
  void SetRelativeCorner(float x0, float y0, float x1, float y1);
  void AmendRelativeCorner(float x0, float y0, float x1, float y1) { SetRelativeCorner(x0, y0, x1, y1); }
  void SetMoBlurSettings(const MoBlurSettings& s) { moBlurSettings = s; }
  void AmendMoBlurSettings(const MoBlurSettings& s) { SetMoBlurSettings(s); }
  // Distance and height fog: the range kept ordered, the ramp and the
  // mode's curve parameters.
  void SetFogStartEnd(float a, float b, Vuva::FogInterpolationMode mode);
  void AmendFogStartEnd(float a, float b, Vuva::FogInterpolationMode mode) { SetFogStartEnd(a, b, mode); }
  void SetFogColor(float r, float g, float b) { fogColor = Math::Vector4(r, g, b, 0.0f); }
  void AmendFogColor(float r, float g, float b) { SetFogColor(r, g, b); }
  void SetHeightFogStartEnd(float a, float b, Vuva::FogInterpolationMode mode);
  void AmendHeightFogStartEnd(float a, float b, Vuva::FogInterpolationMode mode) { SetHeightFogStartEnd(a, b, mode); }
  void SetFogMode(Vuva::FogInterpolationMode mode);
  void SetHeightFogMode(Vuva::FogInterpolationMode mode);
  // Forwarded to the post-process, when there is one.
  void AmendDoF(const DoFEffectSettings* s);
  void AmendBW(const BlackAndWhiteBlendSettings* s);

  void SetProjectionMode(ProjectionMode m) { projMode = m; }
  void SetProjectionZ(float w, float h, float n, float f) { width = w, height = h, znear = n, zfar = f; }
  void SetProjection(float w, float h) { width = w, height = h; }
  void SetPerspProjectionZ(float fovy, float aspect, float n, float f);
  void SetOrthoProjection(float w, float h, float n, float f);
  void SetDepthRange(float mn, float mx) { zmin = mn, zmax = mx; }
  void SetAspectMode(AspectMode m) { aspectMode = m; }
  void SetPixelAspect(float a) { pixel_aspect = a; }
  void SetHackTransparentDepthWrite(bool on) { hackTransparentDepthWrite = on; }

  // Getters.
  ViewportIndex GetViewportIndex() const { return viewportIndex; }
  PostProcess* GetPostProcess() const { return postProc; }
  const FrustumPlanes* GetFrustumPlanes() const { return &frust; }
  const Math::Matrix43* GetInverseCameraMat() const { return &invCameraMat; }
  void GetDepthRange(float& mn, float& mx) const { mn = zmin, mx = zmax; }
  // 1 when the mask has a UI bit, 0 otherwise.
  int GetCategory() const { return (visibleMask & kUICategoryMask) ? 1 : 0; }
  const Rect2D& GetRect() const { return rect; }
  const ViewMatrix& GetProjectionMatrix() const { return viewMat[1]; }
  const ViewMatrix& GetCameraProjectionMatrix() const { return viewMat[0]; }
  const Math::Matrix43& GetCameraMatrix() const { return cameraMat; }

  // Per frame: the pixel rectangle, projection, matrices and frustum planes
  // against the target; then start and finish around the viewport's entries.
  void Refresh(RenderTarget* target);
  void Start(RenderTarget* target);
  void Finish();
  void RenderAttach() override;
  void RenderDetach() override;

  // Post-process hooks.
  void AddPostProcess();
  bool CheckPostProcResize() const;
  void PostProcAlloc(PostProcess* previous);

  // The scene's lights for this viewport: pipe light objects and the
  // four-wide tables renderables test against.
  void UpdateLightArrays(Scene* scene);
  void InitWiiLight(GXLightObj* obj, const LightPointSpot* light) const;
  // Turns the kit's directions into this camera's frame as the kit asks,
  // and lists the kit for the end of the viewport.
  void LightKitFollow(LightKitData* kit);

  // The screen rectangle of a world-space box (x, y, width, height);
  // false when the box is outside the frustum.
  bool ComputeScissorAABB(int out[4], const BroadBound& bound, const Math::Vector* frustumCorners) const;

  // Matrices.
  static void ComputeProjectionMatrix(ViewMatrix& out, ProjectionMode mode, float w, float h, float n, float f);
  static void MakePerspMatrix(ViewMatrix& out, float w, float h, float n, float f);
  static void MakeOrthoMatrix(ViewMatrix& out, float w, float h, float n, float f);
  static void ComputeCameraAndProjectionMatrix(ViewMatrix& camProj, Math::Matrix43& invCamera,
                                               const Math::Matrix43& camera, const ViewMatrix& proj, ViewportIndex index);
  static void ConvertFovyAspectToWidthHeight(float& w, float& h, float fovy, float aspect);
  static void ConvertWidthHeightToFovyAspect(float& fovy, float& aspect, float w, float h);

  static Viewport* GetViewport(Util::NodeHeader* node);

  // Halved colour scaled into bytes; light beyond twice full intensity goes
  // into the scale.
  static void AdjustLightColor(GXColor& out, float& scale, float r, float g, float b);

  // The scene's point and spot lights as four-wide tables, rebuilt for the
  // viewport being prepared; renderables test their spheres against them.
  struct LightPointSoA {
    Math::Vector4 posx, posy, posz, rad;
    u16 sceneIdx[4];
    u16 lightMask[4];
    // out[lane] = 1 when the lane's light shares a mask bit and reaches the sphere.
    void Overlap(u32 out[4], const Math::Vector4* sphere, u16 mask) const;
  };
  struct LightSpotSoA {
    Math::Vector4 posx, posy, posz, rad, dirx, diry, dirz, spotCosSqr, spotSin;
    u16 sceneIdx[4];
    u16 lightMask[4];
    void Overlap(u32 out[4], const Math::Vector4* sphere, u16 mask) const;
  };
  static constexpr int kLightBlocks = 16;  // 64 lights of each kind
  static LightPointSoA lightPointSec[kLightBlocks];
  static LightPointSoA lightPointDyn[kLightBlocks];
  static LightSpotSoA lightSpotSec[kLightBlocks];
  static LightSpotSoA lightSpotDyn[kLightBlocks];
  static int pointSecCount, spotSecCount, pointDynCount, spotDynCount;
  static u16 lightSceneMasks[64];

  // The viewport's link in its view's list, and the way back to it.
  struct ListNode : Util::NodeHeader {
    Viewport* owner = nullptr;
  } listNode;
  u32 visibleMask = 1;
  AspectMode aspectMode = ASPECT_NONE;
  bool isLodEnabled = false;
  bool forceVertexLOD = false;
  bool rendering = true;
  View* parent = nullptr;
  float absoluteCorner[2][2] = {{0, 0}, {0, 0}};
  float relativeCorner[2][2] = {{0, 0}, {1, 1}};
  float zmin = 0.0f, zmax = 1.0f;
  Rect2D rect;
  ProjectionMode projMode = PROJ_EXPLICIT;
  float width = 1.0f, height = 1.0f;
  float znear = 1.0f, zfar = 200.0f;
  float perspScale = 0.0f, orthoScale = 0.0f;
  float pixel_aspect = 1.0f;
  float fogStart = 1.0f, fogEnd = 1.0f;
  float heightFogStart = 1.0f, heightFogEnd = 1.0f;
  ViewportIndex viewportIndex;
  bool hackTransparentDepthWrite = false;
  bool isCullViewport = false;
  u8 cullViewportIndex = 0;
  Math::Matrix43 cameraMat = Math::_matIdentity;
  Math::Matrix43 yawCameraMat = Math::_matIdentity;
  Math::Matrix43 invCameraMat = Math::_matIdentity;
  ViewMatrix viewMat[2];
  Math::Vector4 fogLerpParam{0.000001f, 0.000001f, 0, 0};
  Math::Vector4 fogColor{0.5f, 0.5f, 0.5f, 0};
  Math::Vector4 fogModeParam{0, 0, 0, 1};
  Math::Vector4 heightFogLerpParam{0.000001f, 0.000001f, 0, 0};
  Math::Vector4 heightFogModeParam{0, 0, 0, 1};
  Vuva::FogInterpolationMode fogMode = Vuva::FOGMODE_None;
  Vuva::FogInterpolationMode heightFogMode = Vuva::FOGMODE_None;
  FrustumPlanes frust;
  float depthFirstPerspFudgeFactor = 0.0f;
  float depthFirstOrthoFudgeFactor = 0.0f;
  GXLightObj* lights = nullptr;
  s32 kitLightIndex = 0;
  struct FogAdjTable {
    u16 r[10];
  } fogTable{};
  MoBlurSettings moBlurSettings;
  LightKitData* followKits = FollowListEnd();
  PostProcess* postProc = nullptr;
  bool postProcDirty = false;

  // Ends a viewport's follow list (all bits set).
  static LightKitData* FollowListEnd() { return reinterpret_cast<LightKitData*>(~static_cast<uintptr_t>(0)); }
};

}  // namespace Graphics

namespace Math {
// The four dot products of v with the matrix's rows.
void Mul(Vector4& out, const Vector4& v, const Graphics::ViewMatrix& m);
// (x, y, z, 1) through the matrix, divided by w.
void MulProject(Vector& out, const Vector& v, const Graphics::ViewMatrix& m);
}  // namespace Math
