// The demos' picture rig: the display started, the render states sent, a
// material depot in use, a 3-D viewport in the game's first 3-D view whose
// scene shows the game's models through their own render side, an
// orthographic view, the build buffer up and the software pipe rasterising;
// all undone in reverse when the rig goes. Draw runs one frame and answers
// the picture shown; ExpectSamePictures compares two runs frame by frame.
//
//   TestSupport::PictureRig pictures(8.0f, 8.0f, -50.0f, 50.0f);  // 8 units wide and high
//   pictures.Look(TestSupport::PictureRig::LookingDown(0, 0));     // from above, +z up the picture
//   ...                                                            // models made and shown
//   run.pictures.push_back(pictures.Draw());                       // 640 x 480 RGB
//   TestSupport::ExpectSamePictures(first.pictures, second.pictures);
#pragma once

#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Math/Matrix.h"
#include "tests/Support/RenderTestSupport.h"

#include <memory>
#include <vector>

namespace TestSupport {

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
  // From 20 units along +z, looking back along -z: +y up the picture and +x
  // to its right.
  static Math::Matrix43 LookingAlongMinusZ();

 private:
  Graphics::MaterialDepot depot_;
  std::unique_ptr<RenderRig> rig_;
};

// Two runs drew the same number of pictures, each the same to the byte.
void ExpectSamePictures(const std::vector<std::vector<u8>>& first, const std::vector<std::vector<u8>>& second);

}  // namespace TestSupport
