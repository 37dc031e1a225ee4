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

#include "Core/x/xEnt.h"
#include "Core/x/xMemMgr.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tools/ComboAnimWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <memory>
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
  // One more prototype (its blobs at proto to proto + 9) of the same mesh over
  // the skeleton Add wrote, its parts in other colours: a second character
  // told apart from the first in the pictures.
  static void AddColoured(RenderAssets& assets, u64 proto, u32 body, u32 leftArm, u32 rightArm);
  static Tools::SkeletonRecipe Skeleton();
  static Tools::SkinnedModelRecipe Model(u32 body = kBody, u32 leftArm = kLeftArm, u32 rightArm = kRightArm);
  // One second of arm swinging (8 frames, 4 joints), looping.
  static Tools::ComboClip SwingClip();
  // One second of the character standing still, its arms held straight out.
  static Tools::ComboClip StillClip();
  // One second of the still pose but the left arm held raised at +45 degrees.
  static Tools::ComboClip RaisedArmClip();
  // The left arm's angle at time t of the swing.
  static float LeftArmAngle(float t);
};

// A picture point of model-space x, y under the rendering tests' camera (an
// orthographic 2 x 2 view: model +x on the screen's left).
PicturePoint ToScreen(float x, float y);

// A display whose 3-D view shows the character: the picture rig
// (tests/Support/PictureRig.h) with an orthographic view two units wide and
// high (x from 1 at the left to -1 at the right, as the camera's x is
// reversed; y from 1 at the top down), and an animation system with a pool
// of two plays. rig is the picture rig's render rig while it stands.
class CharacterPictureFixture : public ::testing::Test {
 protected:
  // plays: the characters the pool animates at once.
  void StartPictures(int plays = 2);
  void StopPictures();

  std::unique_ptr<PictureRig> pictures;
  RenderRig* rig = nullptr;
  xMemPool players{};
  AnimSystem anim;
};

// A player (or any entity) drawn as the small skinned character in a
// CharacterPictureFixture's pictures: its model made from an instance of the
// prototype (SkinnedCharacter::kProto, or one of AddColoured) and played
// from the fixture's pool through a table of one looping state holding the
// clip. The model's matrix is the player's, so whatever places the player
// places the picture. Update advances and poses the model (the model's pose
// callbacks run in it); the game's model pass (World::g_modelUpdateDefault)
// then takes it to the picture. The model and its play go with the object.
//
//   PlayerTest::TestPlayer player(nullptr);
//   TestSupport::CharacterOnPlayer drawn(player, players, SkinnedCharacter::kProto, SkinnedCharacter::StillClip());
//   zPlayerPlace(&player, {0.5f, -0.2f, 0}, 0);   // drawn there from the next frame on
//   drawn.Update(dt);
//   World::g_modelUpdateDefault.DoUpdate();
class CharacterOnPlayer {
 public:
  CharacterOnPlayer(xEnt& player, xMemPool& plays, u64 proto, const Tools::ComboClip& clip);
  ~CharacterOnPlayer();
  CharacterOnPlayer(const CharacterOnPlayer&) = delete;
  CharacterOnPlayer& operator=(const CharacterOnPlayer&) = delete;

  bool Ready() const { return model_ && model_->Anim; }
  World::xJQModel* Model() const { return model_; }
  void Update(float dt);

 private:
  xEnt& player_;
  std::vector<u8> record_;
  std::unique_ptr<AlignedBlob> clip_;
  World::xJQModel* model_ = nullptr;
};

}  // namespace TestSupport
