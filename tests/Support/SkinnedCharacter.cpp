/*
 * Builds a three-joint character from tool recipes, registers the written blobs as assets, and
 * puts the character on an entity so that tests can find its parts in a picture by colour. The
 * recipes share the shoulder and arm constants, which keeps skeleton, mesh and clips in step.
 * Clips count the skeleton's group as transform 0, so joint n of the mesh is transform n + 1 in a
 * clip. A CharacterOnPlayer takes its play from the fixture's pool, so it is made after
 * StartPictures and goes before StopPictures.
 */
#include "tests/Support/SkinnedCharacter.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Platform/GX/GX.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/AnimFixtures.h"

#include <cmath>
#include <cstdlib>

namespace TestSupport {

namespace {

using C = SkinnedCharacter;
constexpr float kShoulderX = C::kShoulderX, kShoulderY = C::kShoulderY, kArmLength = C::kArmLength,
                kArmHalf = C::kArmHalf, kSwing = C::kSwing;
constexpr u32 kBody = C::kBody, kLeftArm = C::kLeftArm, kRightArm = C::kRightArm;

// A positive turn raises the left arm, which reaches along +x, but lowers the right arm, which
// reaches along -x, so mirrored poses take opposite signs.
Tools::PackedQuat AboutZ(float angle) { return Tools::PackTurn(2, angle); }

// Transform 0 the skeleton's group, 1 the body, 2 and 3 the arms. Over one
// second the left arm swings from down (-45 degrees) up to +45 at 0.5 s and
// back; the right arm mirrors it. Rotations are about the model's z axis.
}  // namespace

void SkinnedCharacter::Add(RenderAssets& assets) {
  assets.Add(kSkeleton, Util::RTTID_SkeletonBlob, Tools::WriteSkeleton(Skeleton()));
  AddColoured(assets, kProto, kBody, kLeftArm, kRightArm);
}

void SkinnedCharacter::AddColoured(RenderAssets& assets, u64 proto, u32 body, u32 leftArm, u32 rightArm) {
  std::vector<Tools::TypedBlob> blobs;
  std::string why;
  // ADD_FAILURE marks the test failed without leaving, so the loop still adds whatever blobs there
  // are.
  if (!Tools::WriteSkinnedModel(proto, Model(body, leftArm, rightArm), blobs, &why)) ADD_FAILURE() << why;
  for (const Tools::TypedBlob& b : blobs) assets.Add(b.uid, b.tid, b.bytes);
}

// The skeleton: the group, the body at the origin and the two shoulders,
// every joint bound unturned.
Tools::SkeletonRecipe SkinnedCharacter::Skeleton() {
  Tools::SkeletonRecipe r;
  r.groupCount = 1;
  r.worlds = {TestSupport::Translation(0, 0, 0), TestSupport::Translation(kShoulderX, kShoulderY, 0),
              TestSupport::Translation(-kShoulderX, kShoulderY, 0)};
  r.parents = {0xFF, 0, 0};
  r.mirrors = {0xFF, 2, 1};
  return r;
}

// Body (joint 0) from (-0.2, -0.6) to (0.2, 0.4); each arm (joints 1 and 2)
// a bar reaching out from its shoulder.
Tools::SkinnedModelRecipe SkinnedCharacter::Model(u32 body, u32 leftArm, u32 rightArm) {
  Tools::SkinnedModelRecipe m;
  m.skeleton = kSkeleton;
  m.jointCount = 3;
  m.parts = {{0, -0.2f, -0.6f, 0.2f, 0.4f, body},
             {1, kShoulderX, kShoulderY - kArmHalf, kShoulderX + kArmLength, kShoulderY + kArmHalf, leftArm},
             {2, -kShoulderX - kArmLength, kShoulderY - kArmHalf, -kShoulderX, kShoulderY + kArmHalf, rightArm}};
  return m;
}

Tools::ComboClip SkinnedCharacter::SwingClip() {
  Tools::ComboClip clip;
  clip.duration = 1.0f;
  clip.frameDuration = 8;
  clip.timeToFrames = 8.0f;
  clip.jointCount = 4;
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  // At 8 frames a second key 4 falls at 0.5 s; key 8 repeats key 0, so the loop closes without a
  // jump.
  seg.frames = {0, 4, 8};
  seg.rotIdent = {0, 1};
  seg.rotSingle = {{2, {{0, AboutZ(-kSwing)}, {4, AboutZ(kSwing)}, {8, AboutZ(-kSwing)}}},
                   {3, {{0, AboutZ(kSwing)}, {4, AboutZ(-kSwing)}, {8, AboutZ(kSwing)}}}};
  seg.tran.ident = {0, 1};
  seg.tran.cons = {{2, {kShoulderX, kShoulderY, 0}}, {3, {-kShoulderX, kShoulderY, 0}}};
  return clip;
}

Tools::ComboClip SkinnedCharacter::StillClip() {
  Tools::ComboClip clip = SwingClip();
  Tools::ComboSegment& seg = clip.joints.front();
  // Both arms move from the keyed list to the identity list, so each transform keeps exactly one
  // source of rotation. The shoulder offsets stay as in the swing.
  seg.rotIdent = {0, 1, 2, 3};
  seg.rotSingle.clear();
  return clip;
}

Tools::ComboClip SkinnedCharacter::RaisedArmClip() {
  Tools::ComboClip clip = SwingClip();
  Tools::ComboSegment& seg = clip.joints.front();
  seg.rotIdent = {0, 1, 3};
  // Three equal keys hold the arm at +45 degrees on the swing's own key frames.
  seg.rotSingle = {{2, {{0, AboutZ(kSwing)}, {4, AboutZ(kSwing)}, {8, AboutZ(kSwing)}}}};
  return clip;
}

// The left arm's angle at time t of the clip (linear between the keys).
float SkinnedCharacter::LeftArmAngle(float t) {
  // For example, 1.25 wraps to 0.25 and gives -kSwing + kSwing = 0, the arm level on its way up;
  // 0.75 gives 0 on the way down. fmod keeps the sign, so t must not be negative.
  t = std::fmod(t, 1.0f);
  return t <= 0.5f ? -kSwing + 4.0f * kSwing * t : kSwing - 4.0f * kSwing * (t - 0.5f);
}


void CharacterPictureFixture::StartPictures(int plays) {
  pictures = std::make_unique<PictureRig>(2.0f, 2.0f, -10.0f, 10.0f);
  rig = &pictures->Rig();
  anim.Start(&players, plays);
}

void CharacterPictureFixture::StopPictures() {
  anim.Stop();
  // Points into pictures, so it is cleared before its owner is freed.
  rig = nullptr;
  pictures.reset();
}

CharacterOnPlayer::CharacterOnPlayer(xEnt& player, xMemPool& plays, u64 proto, const Tools::ComboClip& clip)
    : player_(player), clip_(std::make_unique<AlignedBlob>(Tools::WriteComboAnim(clip))) {
  const World::ModelInstanceAsset* instance = ModelInstanceRecord(proto, record_);
  // A constructor cannot use ASSERT, which returns a value, so each check is an EXPECT followed by
  // a plain return that leaves model_ null.
  EXPECT_NE(instance, nullptr);
  if (!instance) return;
  model_ = player.jqModel.Create(*instance, World::eDontCastShadow);
  EXPECT_NE(model_, nullptr);
  if (!model_) return;
  xAnimTable* table = xAnimTableNew("Player", 0, nullptr, nullptr);
  xAnimState* state = xAnimTableNewState(table, "Stand01", kAnimStateEndLoop, 0, 1.0f, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  state->Data = xAnimFileNew(clip_->Clip(), "Stand01", 0, nullptr, nullptr);
  EXPECT_NE(xAnimPoolAlloc(&plays, &player, table, model_), nullptr);
  model_->Show();
}

CharacterOnPlayer::~CharacterOnPlayer() {
  // Runs before the members are destroyed, so the model goes while clip_ and record_ still stand.
  if (model_) player_.jqModel.Destroy();  // gives its play back
}

void CharacterOnPlayer::Update(float dt) {
  if (!model_) return;
  // Time advances first, so the pose worked out next belongs to the new time.
  xModelUpdate(model_, dt);
  xModelEval(model_);
}

// x from 1 to -1 maps to 0 to 640, and y from 1 to -1 to 0 to 456. The left shoulder (0.25, 0.3)
// lands at (240, 159.6).
PicturePoint ToScreen(float x, float y) { return {320.0f - 320.0f * x, 228.0f - 228.0f * y}; }

}  // namespace TestSupport
