// Viewports: rectangles and projections, frustum tests against clip-space
// samples, level-of-detail distances, fog ramps, light lanes and scissor
// boxes.
#include "Engine/Graphics/Viewport.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace {

using Graphics::Viewport;

constexpr float kPi = 3.14159265f;

// A perspective viewport on a 640 x 456 screen target, looking from
// `eye` with the given yaw and pitch.
struct TestCamera {
  Graphics::ScreenRenderTargetWii target;
  Viewport vp{Viewport::VIEWPORT_3D};
  TestCamera(float yaw = 0.3f, float pitch = -0.2f, Math::Vector eye = Math::Vector(1, 2, -3)) {
    target.Create(640, 456);
    vp.Create(nullptr);
    vp.SetPerspProjectionZ(kPi / 3.0f, 4.0f / 3.0f, 0.5f, 100.0f);
    Math::Matrix43 m;
    m.MakeEuler(yaw, pitch, 0.0f);
    m.SetPos(eye);
    vp.SetCameraMatrix(m);
    vp.Refresh(&target);
  }
  // The point in clip space: inside when -w <= x, y <= w and -w <= z <= 0.
  bool Inside(const Math::Vector& p) const {
    Math::Vector4 c;
    Math::Mul(c, Math::Vector4(p.x, p.y, p.z, 1.0f), vp.GetCameraProjectionMatrix());
    return c.w > 0 && c.x >= -c.w && c.x <= c.w && c.y >= -c.w && c.y <= c.w && c.z >= -c.w && c.z <= 0.0f;
  }
  // All points outside one side of the clip volume.
  bool AllOutsideOneSide(const std::vector<Math::Vector>& pts) const {
    for (int side = 0; side < 6; ++side) {
      bool all = true;
      for (const Math::Vector& p : pts) {
        Math::Vector4 c;
        Math::Mul(c, Math::Vector4(p.x, p.y, p.z, 1.0f), vp.GetCameraProjectionMatrix());
        const float v[6] = {c.x + c.w, c.w - c.x, c.w - c.y, c.y + c.w, c.z + c.w, -c.z};
        if (v[side] >= 0.0f) {
          all = false;
          break;
        }
      }
      if (all) return true;
    }
    return false;
  }
};

TEST(ViewportTest, RefreshFollowsTheTargetAndTheCorners) {
  Graphics::ScreenRenderTargetWii target;
  target.Create(640, 456);
  target.widthUI = 608, target.heightUI = 448;
  Viewport ui(Viewport::VIEWPORT_UI), three(Viewport::VIEWPORT_3D);
  ui.Create(nullptr);
  three.Create(nullptr);
  three.SetRelativeCorner(0.5f, 0.0f, 1.0f, 0.5f);
  ui.Refresh(&target);
  three.Refresh(&target);
  EXPECT_EQ(ui.GetRect().w, 608);
  EXPECT_EQ(ui.GetRect().h, 448);
  EXPECT_EQ(three.GetRect().x, 320);
  EXPECT_EQ(three.GetRect().w, 320);
  EXPECT_EQ(three.GetRect().h, 228);
  // ASPECT_WIDTH: the width follows the rectangle's shape.
  EXPECT_FLOAT_EQ(three.width / three.height, 320.0f / 228.0f);
}

TEST(ViewportTest, FieldOfViewAndProjectionSetters) {
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  vp.SetPerspProjectionZ(kPi / 4.0f, 2.0f, 0.1f, 50.0f);
  vp.AmendFOVY(kPi / 2.0f);
  EXPECT_NEAR(vp.height, 2.0f, 1e-5f);
  EXPECT_NEAR(vp.width / vp.height, 2.0f, 1e-5f);  // the aspect is kept
  vp.AmendPerspProjection(kPi / 3.0f, 1.5f);
  EXPECT_EQ(vp.znear, 0.1f);  // the clip planes are kept
  EXPECT_EQ(vp.zfar, 50.0f);
  float fovy, aspect;
  Viewport::ConvertWidthHeightToFovyAspect(fovy, aspect, vp.width, vp.height);
  EXPECT_NEAR(fovy, kPi / 3.0f, 1e-5f);
  EXPECT_NEAR(aspect, 1.5f, 1e-5f);
}

// Any sphere with a sample point inside the clip volume is kept; any sphere
// whose box lies wholly beyond one side is culled.
TEST(ViewportTest, FrustumCullAgreesWithClipSpaceSamples) {
  TestCamera cam;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-70.0f, 70.0f), rad(0.05f, 12.0f), unit(-1.0f, 1.0f);
  int kept = 0, culled = 0;
  for (int n = 0; n < 3000; ++n) {
    const Math::Vector4 s(pos(rng), pos(rng) * 0.5f, pos(rng), rad(rng));
    bool anyInside = false;
    for (int k = 0; k < 64 && !anyInside; ++k) {
      Math::Vector d(unit(rng), unit(rng), unit(rng));
      if (d.LengthSqr() > 1.0f) continue;
      anyInside = cam.Inside(Math::Vector(s.x + d.x * s.w, s.y + d.y * s.w, s.z + d.z * s.w));
    }
    const bool cull = cam.vp.frust.Cull(s);
    if (anyInside) {
      EXPECT_FALSE(cull) << n;
    }
    std::vector<Math::Vector> box;
    for (int c = 0; c < 8; ++c)
      box.push_back(Math::Vector(s.x + ((c & 1) ? s.w : -s.w), s.y + ((c & 2) ? s.w : -s.w),
                                 s.z + ((c & 4) ? s.w : -s.w)));
    if (cam.AllOutsideOneSide(box)) {
      EXPECT_TRUE(cull) << n;
    }
    (cull ? culled : kept)++;
  }
  EXPECT_GT(kept, 100);
  EXPECT_GT(culled, 100);
}

// The sphere test decides every sphere as a test that takes the planes one
// at a time, in order, and stops at the first the sphere lies beyond: each
// plane's value must come from the same single-precision operations in the
// same order, down to spheres that touch a plane to the last bit, and
// values that are not numbers (which lie beyond no plane).
TEST(ViewportTest, FrustumCullDecidesAsThePlaneByPlaneTestToTheLastBit) {
  TestCamera cam;
  const Graphics::FrustumPlanes& f = cam.vp.frust;
  auto planeByPlane = [&f](const Math::Vector4& s) {
    for (int i = 0; i < 6; ++i) {
      volatile float x = f.wiiPlaneX[i] * s.x;
      volatile float y = f.wiiPlaneY[i] * s.y;
      volatile float z = f.wiiPlaneZ[i] * s.z;
      volatile float sum = x + y;
      sum = sum + z;
      sum = sum + s.w;
      sum = sum - f.wiiPlaneW[i];
      if (sum < 0.0f) return true;
    }
    return false;
  };
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> pos(-120.0f, 120.0f), rad(0.0f, 20.0f);
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  int kept = 0, culled = 0, touching = 0;
  for (int n = 0; n < 20000; ++n) {
    Math::Vector4 s(pos(rng), pos(rng), pos(rng), rad(rng));
    if (n % 4 == 1) {
      // The radius that puts the sphere's surface on a plane, moved a few
      // steps either way: the sum is near zero, where a different rounding
      // would flip the answer.
      const int p = static_cast<int>(rng() % 6);
      float r = f.wiiPlaneW[p] - (f.wiiPlaneX[p] * s.x + f.wiiPlaneY[p] * s.y + f.wiiPlaneZ[p] * s.z);
      for (int step = static_cast<int>(rng() % 7) - 3; step != 0; step += step > 0 ? -1 : 1)
        r = std::nextafter(r, step > 0 ? inf : -inf);
      s.w = r;
      ++touching;
    } else if (n % 97 == 5) {
      s[static_cast<int>(rng() % 4)] = (n & 1) ? nan : ((n & 2) ? inf : -inf);
    }
    const bool want = planeByPlane(s);
    ASSERT_EQ(f.Cull(s), want) << n << ": " << s.x << " " << s.y << " " << s.z << " " << s.w;
    float fade = -1.0f;
    int vl = -1;
    Graphics::FrustumLodData lod;
    if (want) {
      ASSERT_TRUE(f.CullLOD(s, lod, fade, vl)) << n;
    }
    (want ? culled : kept)++;
  }
  EXPECT_GT(kept, 1000);
  EXPECT_GT(culled, 1000);
  EXPECT_GT(touching, 1000);
}

// Boxes: a sample inside the clip volume lies within the scissor rectangle;
// a box wholly beyond one side has none.
TEST(ViewportTest, ScissorBoxesHoldEverySampleInside) {
  TestCamera cam;
  Math::Vector corners[8];
  cam.vp.frust.GetCorners(corners);
  for (const Math::Vector& c : corners)
    for (int p = 0; p < 6; ++p) {
      const Math::Vector4& pl = cam.vp.frust.planes[p];
      EXPECT_GT(pl.x * c.x + pl.y * c.y + pl.z * c.z - pl.w, -1e-2f);
    }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(-40.0f, 40.0f), size(0.01f, 15.0f), unit(0.0f, 1.0f);
  int inside = 0, outside = 0;
  for (int n = 0; n < 800; ++n) {
    Graphics::BroadBound box;
    box.lower = Math::Vector(pos(rng), pos(rng) * 0.5f, pos(rng));
    box.upper = box.lower + Math::Vector(size(rng), size(rng), size(rng));
    int rect[4];
    const bool hit = cam.vp.ComputeScissorAABB(rect, box, corners);
    std::vector<Math::Vector> pts;
    for (int c = 0; c < 8; ++c)
      pts.push_back(Math::Vector((c & 1) ? box.upper.x : box.lower.x, (c & 2) ? box.upper.y : box.lower.y,
                                 (c & 4) ? box.upper.z : box.lower.z));
    if (cam.AllOutsideOneSide(pts)) {
      EXPECT_FALSE(hit) << n;
      ++outside;
      continue;
    }
    for (int k = 0; k < 200; ++k) {
      const Math::Vector p(box.lower.x + unit(rng) * (box.upper.x - box.lower.x),
                           box.lower.y + unit(rng) * (box.upper.y - box.lower.y),
                           box.lower.z + unit(rng) * (box.upper.z - box.lower.z));
      if (!cam.Inside(p)) continue;
      ASSERT_TRUE(hit) << n;
      Math::Vector ndc;
      Math::MulProject(ndc, p, cam.vp.GetCameraProjectionMatrix());
      const float px = 0.5f * 640.0f * (1.0f + ndc.x), py = 0.5f * 456.0f * (1.0f - ndc.y);
      EXPECT_GE(px, static_cast<float>(rect[0]) - 0.01f) << n;
      EXPECT_LE(px, static_cast<float>(rect[0] + rect[2]) + 0.01f) << n;
      EXPECT_GE(py, static_cast<float>(rect[1]) - 0.01f) << n;
      EXPECT_LE(py, static_cast<float>(rect[1] + rect[3]) + 0.01f) << n;
      ++inside;
    }
  }
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 50);
}

TEST(ViewportTest, ScissorBoxBehindTheCameraOrAroundIt) {
  TestCamera cam(0.0f, 0.0f, Math::Vector(0, 0, 0));  // looking down +Z
  Math::Vector corners[8];
  cam.vp.frust.GetCorners(corners);
  int rect[4];
  Graphics::BroadBound behind{Math::Vector(-1, -1, -10), Math::Vector(1, 1, -5)};
  EXPECT_FALSE(cam.vp.ComputeScissorAABB(rect, behind, corners));
  EXPECT_EQ(rect[2], -1);
  Graphics::BroadBound around{Math::Vector(-2, -2, -2), Math::Vector(2, 2, 2)};
  ASSERT_TRUE(cam.vp.ComputeScissorAABB(rect, around, corners));
  EXPECT_EQ(rect[0], 0);
  EXPECT_EQ(rect[1], 0);
  EXPECT_EQ(rect[2], 640);
  EXPECT_EQ(rect[3], 456);
}

TEST(ViewportTest, LevelOfDetailDistances) {
  Graphics::FrustumLodData lod;
  Graphics::FrustumPlanes::InitLodData(lod, 0.0f, 4.0f, 10.0f);
  EXPECT_EQ(lod.offDistSqr, 1e38f);  // never culled by distance
  EXPECT_EQ(lod.vertLodDistSqr, 100.0f);
  Graphics::FrustumPlanes::InitLodData(lod, 3.0f, 4.0f, 0.0f);
  EXPECT_FLOAT_EQ(lod.offDistSqr, 4.1f * 4.1f);  // below the fade distance: fade + 0.1

  TestCamera cam(0.0f, 0.0f, Math::Vector(0, 0, 0));
  Graphics::FrustumPlanes::InitLodData(lod, 50.0f, 4.0f, 20.0f);
  struct Case {
    float z;
    bool culled;
    float fade;
    int vertexLod;
  } cases[] = {
      {10.0f, false, 1.0f, 0},  // before the fade band: the factor exceeds 1
      {46.0f, false, 1.0f, 1},  // where the band starts
      {48.0f, false, (48.0f * 48.0f - 2500.0f) / (46.0f * 46.0f - 2500.0f), 1},
      {50.5f, true, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    float fade = -1.0f;
    int vl = -1;
    const bool culled = cam.vp.frust.CullLOD(Math::Vector4(0, 0, c.z, 0.5f), lod, fade, vl);
    EXPECT_EQ(culled, c.culled);
    if (c.culled) continue;
    if (c.z > 40.0f) {
      EXPECT_NEAR(fade, c.fade, 1e-4f);
    } else {
      EXPECT_GT(fade, 1.0f);
    }
    EXPECT_EQ(vl, c.vertexLod);
  }

  // An off distance so far that its fade band vanishes in the squares'
  // rounding (one-frame geometry uses 1e19) still leaves near objects faded in.
  Graphics::FrustumPlanes::InitLodData(lod, 1e19f, 4.0f, 1e19f);
  EXPECT_LT(lod.invFadeDelta, 0.0f);
  float fade = -1.0f;
  int vl = -1;
  EXPECT_FALSE(cam.vp.frust.CullLOD(Math::Vector4(0, 0, 10.0f, 1e38f), lod, fade, vl));
  EXPECT_GE(fade, 1.0f);
}

TEST(ViewportTest, FogRamps) {
  using Vuva::FogInterpolationMode;
  struct Case {
    const char* name;
    float a, b;
    FogInterpolationMode mode;
    FogInterpolationMode wantMode;
    float x, y;
    Math::Vector4 params;
  } cases[] = {
      {"linear", 10, 30, Vuva::FOGMODE_Linear, Vuva::FOGMODE_Linear, -0.5f, 0.05f, {0, 1, 0, 1}},
      {"swapped ends", 30, 10, Vuva::FOGMODE_Exponential, Vuva::FOGMODE_Exponential, -0.5f, 0.05f, {1, 0, -1, 1}},
      {"inverse", 10, 30, Vuva::FOGMODE_InverseExponential2, Vuva::FOGMODE_InverseExponential2, 1.5f, -0.05f,
       {0, 0, 1, 2}},
      {"equal ends", 5, 5, Vuva::FOGMODE_Linear, Vuva::FOGMODE_None, 0.000001f, 0.000001f, {0, 0, 0, 1}},
      {"no fog", 5, 50, Vuva::FOGMODE_None, Vuva::FOGMODE_None, 0.000001f, 0.000001f, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewport vp(Viewport::VIEWPORT_3D);
    vp.Create(nullptr);
    vp.AmendFogStartEnd(c.a, c.b, c.mode);
    EXPECT_LE(vp.fogStart, vp.fogEnd);
    EXPECT_EQ(vp.fogMode, c.wantMode);
    EXPECT_FLOAT_EQ(vp.fogLerpParam.x, c.x);
    EXPECT_FLOAT_EQ(vp.fogLerpParam.y, c.y);
    EXPECT_TRUE(Math::Equal4(vp.fogModeParam, c.params, 0.0f));
    // The ramp is 0 at the start and 1 at the end (the other way round for
    // the inverse modes).
    if (c.wantMode != Vuva::FOGMODE_None) {
      const float atStart = vp.fogLerpParam.x + vp.fogLerpParam.y * vp.fogStart;
      EXPECT_NEAR(atStart, c.wantMode >= Vuva::FOGMODE_InverseExponential ? 1.0f : 0.0f, 1e-5f);
    }
  }
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  vp.AmendHeightFogStartEnd(8, 4, Vuva::FOGMODE_Linear);
  EXPECT_FLOAT_EQ(vp.heightFogLerpParam.y, 0.25f);
  EXPECT_EQ(vp.heightFogLerpParam.z, 4.0f);
  EXPECT_EQ(vp.heightFogLerpParam.w, 8.0f);
  EXPECT_EQ(vp.heightFogMode, Vuva::FOGMODE_Linear);
  EXPECT_EQ(vp.fogMode, Vuva::FOGMODE_None);  // distance fog untouched
}

TEST(ViewportTest, LightColoursCarryBrightnessInTheScale) {
  struct Case {
    float r, g, b;
    u8 R, G, B;
    float scale;
  } cases[] = {{2, 2, 2, 255, 255, 255, 1}, {4, 2, 0, 255, 127, 0, 2}, {1, 0.5f, 0, 127, 63, 0, 1}};
  for (const Case& c : cases) {
    GXColor out;
    float scale;
    Viewport::AdjustLightColor(out, scale, c.r, c.g, c.b);
    EXPECT_EQ(out.r, c.R);
    EXPECT_EQ(out.g, c.G);
    EXPECT_EQ(out.b, c.B);
    EXPECT_EQ(out.a, 255);
    EXPECT_EQ(scale, c.scale);
  }
}

// Lights into lanes: black and masked lights get no lane; a renderable picks
// the lights its sphere reaches, six at most, earlier lanes first.
class LightLaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics::g_renderBuildBuffer.Startup(0x4000, 0x400, 1);
    manager.Reset();
    Graphics::LightKitManager::g_instance = &manager;
    const int size = Graphics::Scene::GetCreateSize(1, 4, 4, 64);
    storage.reset(new u8[size]);
    Platform::SetReportSink([](const char*) {});
    ASSERT_TRUE(scene.Create(storage.get(), size, 1, 4, 4, 100));  // capped at 64
    Platform::SetReportSink(nullptr);
  }
  void TearDown() override {
    scene.Destroy();
    Graphics::g_renderBuildBuffer.Shutdown();
    Graphics::LightKitManager::g_instance = nullptr;
  }
  Graphics::LightPointSpot& Point(float x, float radius, u16 mask = 1) {
    lights.push_back(std::make_unique<Graphics::LightPointSpot>());
    Graphics::LightPointSpot& l = *lights.back();
    l.data.color = Math::Vector4(1, 1, 1, 0);
    l.data.posInvRadius = Math::Vector4(x, 0, 0, 1.0f / radius);
    l.boundData = Math::Vector4(radius, 0, 0, 1);
    l.flags.lightMask = mask;
    scene.AddLightPointSpot(&l);
    return l;
  }

  Graphics::LightKitManager manager;
  Graphics::Scene scene;
  std::unique_ptr<u8[]> storage;
  std::vector<std::unique_ptr<Graphics::LightPointSpot>> lights;
};

TEST_F(LightLaneTest, LightsFillLanesAndRenderablesPickThemUp) {
  EXPECT_EQ(scene.lightsPointSpot.Capacity(), 64);
  for (int i = 0; i < 8; ++i) Point(static_cast<float>(i), 3.0f);
  Graphics::LightPointSpot& black = Point(0, 3.0f);
  black.data.color = Math::Vector4(0, 0, 0, 0);
  Graphics::LightPointSpot& hidden = Point(0, 3.0f, 2);
  hidden.flags.viewportVisibleMask = 0x100;
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  scene.UpdateLightArrays();
  vp.UpdateLightArrays(&scene);
  ASSERT_NE(vp.lights, nullptr);
  EXPECT_EQ(Viewport::pointDynCount, 8);  // neither the black nor the hidden light
  EXPECT_EQ(Viewport::pointSecCount, 0);
  EXPECT_EQ(Viewport::lightPointDyn[1].sceneIdx[3], 7);
  EXPECT_EQ(Viewport::lightSceneMasks[9], 2);  // written all the same
  EXPECT_GT(scene.wiiPointSpotRad[0], 0.0f);

  Graphics::Material dynamicLit;
  dynamicLit.materialFlags = Graphics::MATERIAL_DYNAMIC_LIGHTS;
  struct Geom : Graphics::Geometry {
    Geom() : Graphics::Geometry(T_StaticGeometry) {}
    bool IsDynamic() const override { return false; }
  } geom;
  geom.material = &dynamicLit;
  Graphics::Renderable r;
  r.geom = &geom;
  r.lightState.lightMask = 1;
  // A light reaches a sphere within its culling radius plus the sphere's.
  const float reach = scene.wiiPointSpotRad[0] + 0.5f;
  ASSERT_GT(reach, 2.0f);
  ASSERT_LT(reach, 7.0f);
  const float cx = -reach + 1.5f;  // lights at x = 0 and 1 reach it
  r.RefreshLightState(Math::Vector4(cx, 0, 0, 0.5f), vp);
  EXPECT_EQ(r.lightState.pointSpotCount, 2);
  EXPECT_EQ(r.lightState.pointSpotIdx[1], 1);
  r.RefreshLightState(Math::Vector4(3.5f, 0, 0, 4.0f), vp);
  EXPECT_EQ(r.lightState.pointSpotCount, 6);  // all eight reach it: six at most
  EXPECT_EQ(r.lightState.pointSpotIdx[0], 0);
  r.lightState.lightMask = 2;
  r.RefreshLightState(Math::Vector4(3.5f, 0, 0, 4.0f), vp);
  EXPECT_EQ(r.lightState.pointSpotCount, 0);
  geom.material = nullptr;  // without dynamic lighting only sectored lights count
  r.lightState.lightMask = 1;
  r.RefreshLightState(Math::Vector4(cx, 0, 0, 0.5f), vp);
  EXPECT_EQ(r.lightState.pointSpotCount, 0);
}

TEST_F(LightLaneTest, WithoutALightBlockTheViewportHasNoDynamicLights) {
  Point(0, 3.0f);
  Graphics::g_renderBuildBuffer.Shutdown();
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  vp.UpdateLightArrays(&scene);
  EXPECT_EQ(vp.lights, nullptr);
  EXPECT_EQ(Viewport::pointDynCount, 0);
}

}  // namespace
