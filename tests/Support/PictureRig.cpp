/*
 * Sets up a software-drawn picture for tests and measures what appears in it. The constructor
 * lends its depot and scene to the graphics and model code through global setters, and the
 * destructor withdraws them. Draw gives RGB bytes, FindColour reduces them to pixel moments, and
 * Measure turns those into world units, while Seen maps a world place to a pixel. Seen and Measure
 * are inverses built on the same viewport size and camera rows, so they must change together.
 */
#include "tests/Support/PictureRig.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/RenderState.h"
#include "Platform/GX/GX.h"

#include <cmath>
#include <cstdlib>

namespace TestSupport {

namespace {
// The picture: 640 pixels across, the view over its top 456 lines.
constexpr float kWidth = 640.0f, kLines = 456.0f, kMiddleX = kWidth / 2, kMiddleY = kLines / 2;
}  // namespace

PictureRig::PictureRig(float width, float height, float nearZ, float farZ, int rend3D) {
  StartDisplay();
  Graphics::RenderState::Startup();
  Graphics::MaterialDepot::SetInstance(&depot_);
  rig_ = std::make_unique<RenderRig>(Graphics::Viewport::VIEWPORT_3D, rend3D);
  Graphics::g_renderBuildBuffer.Startup(0x4000, 0x100, 1);
  rig_->viewport.SetOrthoProjection(width, height, nearZ, farZ);
  // Seen and Measure scale the two directions separately, by 640 / width and 456 / height, and so
  // rely on no aspect correction.
  rig_->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
  rig_->viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1);
  World::xJQModelSetWorldScene(&rig_->scene);
  xModelSetRenderSide(&World::xJQModelRenderSide());
  Platform::GX::SetRasterising(true);
}

PictureRig::~PictureRig() {
  Platform::GX::SetRasterising(false);
  xModelSetRenderSide(nullptr);
  // Withdrawn before rig_.reset(), because the address set in the constructor lies inside the rig.
  World::xJQModelSetWorldScene(nullptr);
  rig_.reset();
  Graphics::MaterialDepot::SetInstance(nullptr);
  StopDisplay();
  Graphics::g_renderBuildBuffer.Shutdown();
}

std::vector<u8> PictureRig::Draw() {
  Graphics::SceneGraph::RenderFrame();
  Graphics::g_renderBuildBuffer.Swap();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  return ShownPicture();
}

Math::Matrix43 PictureRig::LookingDown(float x, float z) {
  Math::Matrix43 camera;
  camera.MakeIdentity();
  camera.SetRow(1, Math::Vector3(0, 0, 1));   // up: +z
  camera.SetRow(2, Math::Vector3(0, -1, 0));  // looking down
  camera.SetRow(3, Math::Vector3(x, 20, z));
  return camera;
}

Math::Matrix43 PictureRig::LookingAlongMinusZ(const Math::Vector3& from) {
  Math::Matrix43 camera;
  camera.MakeIdentity();
  // Negated together with row 2, so that row 0 cross row 1 still gives row 2, as in LookingDown.
  camera.SetRow(0, Math::Vector3(-1, 0, 0));
  camera.SetRow(1, Math::Vector3(0, 1, 0));   // up: +y
  camera.SetRow(2, Math::Vector3(0, 0, -1));  // looking along -z
  camera.SetRow(3, from);
  return camera;
}

PicturePoint PictureRig::Seen(const Math::Vector3& at) const { return Seen(at, rig_->viewport.GetCameraMatrix()); }

PicturePoint PictureRig::Seen(const Math::Vector3& at, const Math::Matrix43& camera) const {
  const Graphics::Viewport& v = rig_->viewport;
  const Math::Vector3 d = at - camera.GetPos();
  // Both terms are subtracted because row 0 points to the picture's left and pixel rows run down.
  // In an 8 by 8 view under LookingDown(0, 0), the place (1, 0, 2) lands at (320 - 80, 228 - 57 *
  // 2) = (240, 114).
  return {kMiddleX - kWidth / v.width * Math::Dot3(d, camera.GetRow(0)),
          kMiddleY - kLines / v.height * Math::Dot3(d, camera.GetRow(1))};
}

PictureRig::Shape PictureRig::Measure(const ColourBlob& blob) const {
  return Measure(blob, rig_->viewport.GetCameraMatrix());
}

PictureRig::Shape PictureRig::Measure(const ColourBlob& blob, const Math::Matrix43& camera) const {
  const Graphics::Viewport& v = rig_->viewport;
  const float across = kWidth / v.width, up = kLines / v.height;  // pixels a unit
  const float x = (kMiddleX - blob.x) / across, y = (kMiddleY - blob.y) / up;
  // The spread in units along the picture's right and its top (its rows run
  // down).
  const float xx = blob.xx / (across * across), yy = blob.yy / (up * up), xy = -blob.xy / (across * up);
  // The slope is taken after scaling to units, since a pixel's width and height may differ. In an
  // 8 by 8 view, pixel spreads xx 6400, yy 3249 and xy -4560 become 1, 1 and 1, a slope of pi/4.
  return {camera.GetPos() + camera.GetRow(0) * x + camera.GetRow(1) * y, 0.5f * std::atan2(2.0f * xy, xx - yy)};
}

void ExpectSamePictures(const std::vector<std::vector<u8>>& first, const std::vector<std::vector<u8>>& second) {
  // A length mismatch returns here, so the loop cannot index past the end of second.
  ASSERT_EQ(second.size(), first.size());
  for (size_t f = 0; f < first.size(); ++f) EXPECT_TRUE(second[f] == first[f]) << "frame " << f + 1;
}

bool NearColour(const u8* p, u32 rgba) {
  // Shifts of 24, 16 and 8 pick red, green and blue; alpha is ignored. For 0xFF0000FF, red 247
  // passes and 246 fails.
  for (int c = 0; c < 3; ++c)
    if (std::abs(p[c] - static_cast<int>((rgba >> (24 - 8 * c)) & 0xFF)) > 8) return false;
  return true;
}

ColourBlob FindColour(const std::vector<u8>& rgb, u32 rgba, int top, int bottom) {
  ColourBlob b;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < 640; ++x) {
      if (!NearColour(&rgb[(y * 640 + x) * 3], rgba)) continue;
      const double px = x, py = y;
      ++b.count;
      sx += px;
      sy += py;
      sxx += px * px;
      sxy += px * py;
      syy += py * py;
    }
  // With no match the blob stays all zero, which avoids dividing by zero; callers tell it from a
  // real one by count.
  if (!b.count) return b;
  const double n = b.count, mx = sx / n, my = sy / n;
  b.x = static_cast<float>(mx), b.y = static_cast<float>(my);
  // Mean of the squares less the square of the mean: pixels at x = 10 and 12 give 122 - 121 = 1.
  b.xx = static_cast<float>(sxx / n - mx * mx);
  b.xy = static_cast<float>(sxy / n - mx * my);
  b.yy = static_cast<float>(syy / n - my * my);
  return b;
}

}  // namespace TestSupport
