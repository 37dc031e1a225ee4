// Camera demos through the software pipe: a checkered, textured floor and
// coloured box markers seen through a game camera's matrix and field of
// view, each frame copied out, shown at the next retrace and written by the
// frame writer as frame-NNNNNN.png. With DEMO_FRAME_DIR set the frames are
// kept in a folder of that name under it; otherwise in a temporary folder
// removed at the end.
//
//   CameraFilm::Film film("follow");
//   film.Start();
//   film.Shoot(group->iCam->frame, group->fov, {{playerPos, 0.5f, 0xFF2020FFu}});
//   film.Stop();
//   std::vector<std::vector<u8>> files = film.Files();
#pragma once

#include "Core/x/xMath3.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace CameraFilm {

struct Marker {
  xVec3 pos;   // the middle of its base
  float size;  // edge length
  u32 rgba;
};

constexpr int kWidth = 640, kHeight = 480;

// Where a world point lands on the screen (pixels, y down); false behind
// the camera.
inline bool Project(const xMat4x3& cam, float fov, const xVec3& p, float& sx, float& sy) {
  const xVec3 d = p - cam.pos;
  const xVec3 at = cam.at;
  xVec3 right{at.z, 0, -at.x};
  right *= 1.0f / std::max(right.length(), 1e-6f);
  const xVec3 up{right.y * at.z - right.z * at.y, right.z * at.x - right.x * at.z, right.x * at.y - right.y * at.x};
  const float z = d.dot(at);
  if (z <= 0.01f) return false;
  const float halfW = std::tan(fov * 0.5f), halfH = halfW * 0.75f;
  sx = kWidth * 0.5f * (1.0f - d.dot(right) / z / halfW);
  sy = kHeight * 0.5f * (1.0f - d.dot(up) / z / halfH);
  return true;
}

class Film {
 public:
  explicit Film(const char* name) : name_(name) {}

  void Start() {
    const char* keep = std::getenv("DEMO_FRAME_DIR");
    if (keep && *keep) {
      ::mkdir(keep, 0755);
      folder_ = std::string(keep) + "/" + name_;
      kept_ = true;
    } else {
      folder_ = TestSupport::MakeTempFolder(name_.c_str());
      folder_ += "/frames";
    }
    Platform::Settings::ResetOverrides();
    Platform::VI::Reset();
    Platform::GX::Reset();
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    Platform::Settings::Set(Platform::Settings::FrameDir, folder_.c_str());
    Platform::FrameDump::Start();
    ASSERT_TRUE(Platform::FrameDump::Active());
    VIConfigure(&GXNtsc480Prog);
    VISetBlack(FALSE);
    frames_ = 0;
  }

  // One frame through the camera matrix (at is the view direction) with a
  // horizontal field of view in radians.
  void Shoot(const xMat4x3& cam, float fov, const std::vector<Marker>& markers) {
    Mtx44 p;
    const float fovY = 2.0f * std::atan(std::tan(fov * 0.5f) * 0.75f) * 57.29578f;
    MTXPerspective(p, fovY, 4.0f / 3.0f, 0.1f, 200.0f);
    GXSetProjection(p, GX_PERSPECTIVE);
    Point3d eye{cam.pos.x, cam.pos.y, cam.pos.z};
    Point3d target{cam.pos.x + cam.at.x, cam.pos.y + cam.at.y, cam.pos.z + cam.at.z};
    Vec up{0, 1, 0};
    Mtx view;
    MTXLookAt(view, &eye, &up, &target);
    GXLoadPosMtxImm(view, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0.0f, 0.0f, kWidth, kHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, kWidth, kHeight);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetCullMode(GX_CULL_NONE);

    // The floor: 60 by 60 units, a checker of 2-unit squares from the texture.
    RasterScene::Texture(Checker(), 8, 8, GX_TF_I8, GX_NEAR, GX_REPEAT);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float e = 30.0f, t = e / 2.0f;
    GXPosition3f32(-e, 0, -e);
    GXTexCoord2f32(-t, -t);
    GXPosition3f32(e, 0, -e);
    GXTexCoord2f32(t, -t);
    GXPosition3f32(e, 0, e);
    GXTexCoord2f32(t, t);
    GXPosition3f32(-e, 0, e);
    GXTexCoord2f32(-t, t);
    GXEnd();

    RasterScene::Flat();
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    for (const Marker& m : markers) Box(m);

    GXSetCopyClear(GXColor{40, 60, 90, 255}, 0xFFFFFF);
    GXCopyDisp(RasterScene::Xfb(), GX_TRUE);
    picture_.assign(static_cast<size_t>(kWidth) * kHeight * 3, 0);
    Platform::GX::XfbToRgb(RasterScene::Xfb(), kWidth, kWidth, kHeight, picture_.data());
    VISetNextFrameBuffer(RasterScene::Xfb());
    VIFlush();
    VIWaitForRetrace();
    ++frames_;
  }

  void Stop() {
    Platform::FrameDump::Finish();
    Platform::GX::Reset();
    Platform::VI::Reset();
    Platform::UseRealClock();
    Platform::Settings::ResetOverrides();
  }

  // The written files' bytes, in frame order (the first retrace shows
  // nothing yet: frame n holds the n-th shot from frame 2 on).
  std::vector<std::vector<u8>> Files() const {
    std::vector<std::vector<u8>> files;
    for (int i = 1; i <= frames_; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06d.png", i);
      std::ifstream in(folder_ + name, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  void Remove() {
    if (!kept_ && !folder_.empty()) TestSupport::RemoveFolder(folder_.substr(0, folder_.rfind('/')));
  }

  // The centre of the pixels of the last shot within 40 of colour rgb in
  // each channel; false when there are none.
  bool Find(const u8 (&rgb)[3], float& x, float& y, int* count = nullptr) const {
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = 0; py < kHeight; ++py)
      for (int px = 0; px < kWidth; ++px) {
        const u8* c = &picture_[(static_cast<size_t>(py) * kWidth + px) * 3];
        if (std::abs(c[0] - rgb[0]) < 40 && std::abs(c[1] - rgb[1]) < 40 && std::abs(c[2] - rgb[2]) < 40) {
          sx += px;
          sy += py;
          ++n;
        }
      }
    if (count) *count = n;
    if (n == 0) return false;
    x = static_cast<float>(sx / n);
    y = static_cast<float>(sy / n);
    return true;
  }

  const std::vector<u8>& Picture() const { return picture_; }

 private:
  // 8 x 8 intensities: a 2 x 2 checker of 4-texel squares (I8 tiles of 8 x 4
  // texels, so the rows lie in order).
  static const void* Checker() {
    alignas(32) static u8 texels[64];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) texels[y * 8 + x] = ((x / 4) ^ (y / 4)) ? 200 : 90;
    return texels;
  }

  // A box standing on its base, each side a shade of the colour.
  static void Box(const Marker& m) {
    const float h = m.size * 0.5f;
    const float x0 = m.pos.x - h, x1 = m.pos.x + h, y0 = m.pos.y, y1 = m.pos.y + m.size, z0 = m.pos.z - h,
                z1 = m.pos.z + h;
    auto shade = [&](float f) {
      const u32 r = static_cast<u32>(((m.rgba >> 24) & 0xFF) * f), g = static_cast<u32>(((m.rgba >> 16) & 0xFF) * f),
                b = static_cast<u32>(((m.rgba >> 8) & 0xFF) * f);
      return (r << 24) | (g << 16) | (b << 8) | 0xFF;
    };
    auto quad = [](const float (&v)[4][3], u32 c) {
      GXBegin(GX_QUADS, GX_VTXFMT0, 4);
      for (const auto& p : v) {
        GXPosition3f32(p[0], p[1], p[2]);
        GXColor1u32(c);
      }
      GXEnd();
    };
    const float top[4][3] = {{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}};
    const float front[4][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}};
    const float back[4][3] = {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    const float left[4][3] = {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}};
    const float right[4][3] = {{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}};
    quad(top, shade(1.0f));
    quad(front, shade(0.85f));
    quad(back, shade(0.85f));
    quad(left, shade(0.7f));
    quad(right, shade(0.7f));
  }

  std::string name_;
  std::string folder_;
  bool kept_ = false;
  int frames_ = 0;
  std::vector<u8> picture_;
};

}  // namespace CameraFilm
