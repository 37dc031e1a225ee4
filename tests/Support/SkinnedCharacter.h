// The small skinned character of the rendering tests, written with the
// tools' writers into an entity world: a skeleton of a body (joint 0) and
// two arms (joints 1 and 2, at the shoulders), a skinned mesh over it whose
// parts take one texel colour each (body green, left arm red, right arm
// blue), and a model prototype. A clip swings the arms; pictures are found
// by colour.
//
//   TestSupport::RenderAssets assets(world);
//   TestSupport::SkinnedCharacter::Add(assets);           // prototype kProto
//   const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(SkinnedCharacter::kProto, store);
//   TestSupport::ColourBlob body = TestSupport::FindColour(rgb, SkinnedCharacter::kBody);
#pragma once

#include "Core/x/xMemMgr.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tools/ComboAnimWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <vector>

namespace TestSupport {

struct SkinnedCharacter {
  // The prototype's blobs take kProto to kProto + 9 (tools/SkinnedModelWriter.h).
  static constexpr u64 kSkeleton = 0xB000, kProto = 0xB500;
  static constexpr float kShoulderX = 0.25f, kShoulderY = 0.3f, kArmLength = 0.5f, kArmHalf = 0.05f;
  static constexpr float kSwing = 0.7853982f;  // the arms swing between -45 and +45 degrees
  static constexpr u32 kBody = 0x00FF00FFu, kLeftArm = 0xFF0000FFu, kRightArm = 0x0000FFFFu;

  // The skeleton and the skinned model (its mesh, shading and prototype),
  // written by the tools' skinned-model writer.
  static void Add(RenderAssets& assets);
  static Tools::SkeletonRecipe Skeleton();
  static Tools::SkinnedModelRecipe Model();
  // One second of arm swinging (8 frames, 4 joints), looping.
  static Tools::ComboClip SwingClip();
  // The left arm's angle at time t of the swing.
  static float LeftArmAngle(float t);
};

// A picture point of model-space x, y under the rendering tests' camera (an
// orthographic 2 x 2 view: model +x on the screen's left).
struct PicturePoint {
  float x, y;
};
PicturePoint ToScreen(float x, float y);
// Whether an RGB pixel lies within 8 of the colour's red, green and blue.
bool NearColour(const u8* rgb, u32 rgba);
// The pixels of a 640 x 456 picture near a colour (in rows top to bottom - 1):
// how many and their centre.
struct ColourBlob {
  int count = 0;
  float x = 0, y = 0;
};
ColourBlob FindColour(const std::vector<u8>& rgb, u32 rgba, int top = 0, int bottom = 456);

// A display whose 3-D view shows the character: an orthographic view two
// units wide and high (x from 1 at the left to -1 at the right, as the
// camera's x is reversed; y from 1 at the top down) in the game's first 3-D
// view, the models' render side, an animation system with a pool of two
// plays, and the software pipe rasterising.
class CharacterPictureFixture : public RenderFixture {
 protected:
  void StartPictures();
  void StopPictures();

  xMemPool players{};
  AnimSystem anim;
};

}  // namespace TestSupport
