// The demos' picture rig: the display started, the render states sent, a
// material depot in use, a 3-D viewport in the game's first 3-D view whose
// scene shows the game's models through their own render side, an
// orthographic view, the build buffer up and the software pipe rasterising;
// all undone in reverse when the rig goes. Draw runs one frame and answers
// the picture shown; ExpectSamePictures compares two runs frame by frame.
// The pictures are measured by colour (FindColour), and Seen and Measure
// turn places of the world into picture points and back.
//
//   TestSupport::PictureRig pictures(8.0f, 8.0f, -50.0f, 50.0f);  // 8 units wide and high
//   pictures.Look(TestSupport::PictureRig::LookingDown(0, 0));     // from above, +z up the picture
//   ...                                                            // models made and shown
//   run.pictures.push_back(pictures.Draw());                       // 640 x 480 RGB
//   TestSupport::ColourBlob red = TestSupport::FindColour(run.pictures.back(), 0xFF0000FFu);
//   EXPECT_NEAR(red.x, pictures.Seen(redAt).x, 1.5f);             // drawn where it stands
//   TestSupport::ExpectSamePictures(first.pictures, second.pictures);
#pragma once

#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Math/Matrix.h"
#include "tests/Support/RenderTestSupport.h"

#include <memory>
#include <vector>

namespace TestSupport {

// A point of a picture in pixels: x from its left, y from its top.
struct PicturePoint {
  float x, y;
};
// Whether an RGB pixel lies within 8 of the colour's red, green and blue.
bool NearColour(const u8* rgb, u32 rgba);
// The pixels of a 640 x 456 picture near a colour (in rows top to bottom - 1):
// how many and their centre.
struct ColourBlob {
  int count = 0;
  float x = 0, y = 0;
  float xx = 0, xy = 0, yy = 0;  // its spread: the mean products of the offsets from its middle
};
ColourBlob FindColour(const std::vector<u8>& rgb, u32 rgba, int top = 0, int bottom = 456);

class PictureRig {
 public:
  // The view width by height units, from nearZ to farZ; room for rend3D
  // renderables in the scene.
  PictureRig(float width, float height, float nearZ, float farZ, int rend3D = RenderRig::k3D);
  ~PictureRig();
  PictureRig(const PictureRig&) = delete;
  PictureRig& operator=(const PictureRig&) = delete;

  RenderRig& Rig() { return *rig_; }
  void Look(const Math::Matrix43& camera) { rig_->viewport.SetCameraMatrix(camera); }
  // One frame drawn and shown (the pipe not misused): its RGB picture.
  std::vector<u8> Draw();

  // From 20 units above the floor's (x, z), looking down: +z up the picture
  // and +x to its left.
  static Math::Matrix43 LookingDown(float x, float z);
  // From a place (20 units along +z unless told), looking along -z: +y up
  // the picture and +x to its right.
  static Math::Matrix43 LookingAlongMinusZ(const Math::Vector3& from = Math::Vector3(0, 0, 20));

  // The picture point of a place seen through the view as it stands now, or
  // through the given camera: the orthographic view's width across the 640
  // pixels and its height over the 456 lines, the camera's x to the left and
  // its y up.
  PicturePoint Seen(const Math::Vector3& at) const;
  PicturePoint Seen(const Math::Vector3& at, const Math::Matrix43& camera) const;

  // A colour's pixels turned back into the view's units, under its camera now
  // or the given one: the place of their middle (on the plane through the
  // camera, across its look), and the slope of their long axis in radians,
  // from the picture's right towards its top.
  struct Shape {
    Math::Vector3 middle;
    float slope;
  };
  Shape Measure(const ColourBlob& blob) const;
  Shape Measure(const ColourBlob& blob, const Math::Matrix43& camera) const;

 private:
  Graphics::MaterialDepot depot_;
  std::unique_ptr<RenderRig> rig_;
};

// Two runs drew the same number of pictures, each the same to the byte.
void ExpectSamePictures(const std::vector<std::vector<u8>>& first, const std::vector<std::vector<u8>>& second);

}  // namespace TestSupport
