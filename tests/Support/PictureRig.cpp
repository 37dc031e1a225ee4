#include "tests/Support/PictureRig.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/RenderState.h"
#include "Platform/GX/GX.h"

namespace TestSupport {

PictureRig::PictureRig(float width, float height, float nearZ, float farZ, int rend3D) {
  StartDisplay();
  Graphics::RenderState::Startup();
  Graphics::MaterialDepot::SetInstance(&depot_);
  rig_ = std::make_unique<RenderRig>(Graphics::Viewport::VIEWPORT_3D, rend3D);
  Graphics::g_renderBuildBuffer.Startup(0x4000, 0x100, 1);
  rig_->viewport.SetOrthoProjection(width, height, nearZ, farZ);
  rig_->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
  rig_->viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1);
  World::xJQModelSetWorldScene(&rig_->scene);
  xModelSetRenderSide(&World::xJQModelRenderSide());
  Platform::GX::SetRasterising(true);
}

PictureRig::~PictureRig() {
  Platform::GX::SetRasterising(false);
  xModelSetRenderSide(nullptr);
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

Math::Matrix43 PictureRig::LookingAlongMinusZ() {
  Math::Matrix43 camera;
  camera.MakeIdentity();
  camera.SetRow(0, Math::Vector3(-1, 0, 0));
  camera.SetRow(1, Math::Vector3(0, 1, 0));   // up: +y
  camera.SetRow(2, Math::Vector3(0, 0, -1));  // looking along -z
  camera.SetRow(3, Math::Vector3(0, 0, 20));
  return camera;
}

void ExpectSamePictures(const std::vector<std::vector<u8>>& first, const std::vector<std::vector<u8>>& second) {
  ASSERT_EQ(second.size(), first.size());
  for (size_t f = 0; f < first.size(); ++f) EXPECT_TRUE(second[f] == first[f]) << "frame " << f + 1;
}

}  // namespace TestSupport
