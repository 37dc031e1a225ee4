// A demo: an image and a nine-part box of a fixture scene drawn by the
// software pipe through the UI viewport. The image shows its texture (red
// left half, blue right half); of the box's nine parts the corners show the
// same texture at their authored border size and the sides and centre a white
// one, each where its position and size put it on the 640 x 456 screen; the
// frame is written as a PNG file under /tmp and read back.
#include "Engine/Entities/TextureResourceEntity.h"
#include "Platform/PNG/PNGWrite.h"
#include "tests/Game/UI/UIKindsTestSupport.h"
#include "tests/Support/PngImage.h"
#include "tests/Support/TempFile.h"

#include <cstdlib>

namespace ui_kinds_demo {

using namespace UIKindsTest;

class UIKindsDemo : public KindsFixture {
 protected:
  void SetUp() override {
    KindsFixture::SetUp();
    // Room for the box's nine quads and the image.
    rig.reset();
    rig = std::make_unique<TestSupport::RenderRig>(Graphics::Viewport::VIEWPORT_UI, TestSupport::RenderRig::k3D, 16);
    World::xJQModelSetWorldScene(&rig->scene);
    // The UI view: 1280 x 720 units about the origin, seen head on.
    Math::Matrix43 camera;
    camera.MakeScale(-1.0f, 1.0f, -1.0f);
    rig->viewport.SetCameraMatrix(camera);
    rig->viewport.SetOrthoProjection(1280.0f, 720.0f, -10.0f, 10.0f);
    rig->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
    assets.AddFallbackTexture();
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    KindsFixture::TearDown();
  }
};

TEST_F(UIKindsDemo, AnImageAndABoxAppearWhereTheirPlacesPutThem) {
  World::EntityHandleBase* white = World::GetEntityManager()->FindHandle(World::kFallbackTextureUID);
  World::EntityHandleBase* halves = World::GetEntityManager()->FindHandle(RenderAssets::kTexture);
  ASSERT_NE(white, nullptr);
  ASSERT_NE(halves, nullptr);
  white->Activate(Util::Referrer(this));
  halves->Activate(Util::Referrer(this));

  // The image: 400 x 240 units centred at (-320, 120).
  zUIImage* image = Image(0x7100, Place().At(-320, 120).Size(400, 240), kTextProto);
  ASSERT_NE(image, nullptr);
  image->SetTexture(RenderAssets::kTexture);
  ASSERT_TRUE(image->overrideTexture);
  // The box: 320 x 240 units centred at (320, -120), borders of 40.
  BoxRecipe r;
  r.borderWidth = r.borderHeight = 40;
  r.plainUV = true;
  zUIBox* box = Box(0x7400, Place().At(320, -120).Size(320, 240), kTextProto, r);
  ASSERT_NE(box, nullptr);
  // The four corners show the halves texture, the sides and the centre white.
  for (int i = 0; i < zUIBox::kParts; ++i)
    box->SetTexture(i, i <= zUIBox::LR ? RenderAssets::kTexture : World::kFallbackTextureUID);

  image->DoRender();
  box->DoRender();
  ASSERT_EQ(Quads().size(), 10u);
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  const std::vector<u8> rgb = TestSupport::ShownPicture();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

  // x pixel = (x + 640) / 2, y pixel = (360 - y) x 456 / 720.
  TestSupport::ExpectRegions(rgb, {
      {"the image's left half: red", 66, 82, 154, 222, {255, 0, 0}},
      {"the image's right half: blue", 166, 82, 254, 222, {0, 0, 255}},
      {"the box's centre: white", 430, 260, 530, 350, {255, 255, 255}},
      {"a corner's left half: red", 401, 358, 407, 376, {255, 0, 0}},
      {"a corner's right half: blue", 413, 358, 418, 376, {0, 0, 255}},
      {"another corner's left half: red", 541, 232, 547, 250, {255, 0, 0}},
      {"left of the image", 0, 0, 54, 455, {0, 0, 0}},
      {"between them", 266, 0, 394, 455, {0, 0, 0}},
      {"above the box", 400, 0, 639, 222, {0, 0, 0}},
      {"below the image", 0, 236, 390, 455, {0, 0, 0}},
      {"right of the box", 566, 0, 639, 455, {0, 0, 0}},
  });

  u8* png = nullptr;
  size_t size = 0;
  char error[160] = "";
  ASSERT_TRUE(Platform::PNG::Encode(rgb.data(), 640, 456, &png, &size, error, sizeof error)) << error;
  const TestSupport::TempFile file(std::string(reinterpret_cast<const char*>(png), size));
  std::free(png);
  const TestSupport::Image back = TestSupport::ReadPng(file.Path());
  ASSERT_EQ(back.width, 640u);
  ASSERT_EQ(back.height, 456u);
  EXPECT_EQ(back.At(100, 150)[0], 255) << "the image's red half in the file";
  EXPECT_EQ(back.At(480, 300)[2], 255) << "the box's white in the file";

  Graphics::SceneGraph::DetachFrameNodes();
  halves->Deactivate(Util::Referrer(this));
  white->Deactivate(Util::Referrer(this));
}

}  // namespace ui_kinds_demo
