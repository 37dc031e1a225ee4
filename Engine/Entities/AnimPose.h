// Skeleton poses as the animation nodes and instances evaluate them: per-joint
// arrays of kPoseJoints entries (joints 0 to 254), rotations as
// Math::Quaternion (x, y, z, w), translations and scales as Math::Vector
// (three floats each; no padding, so a vec3 stride of 12 bytes). The scale
// array is optional: null when the caller wants none. A skeleton's
// renderer reads the same arrays.
//
//   World::PoseScratch layer(withScale);          // identity pose, freed at scope end
//   node->Evaluate(t, skeleton, layer.rot, layer.scale, layer.tran);
//   World::BlendPose(rot, scale, tran, layer, 0.5f);
#pragma once

#include "Engine/Math/Quaternion.h"

namespace Graphics {
class Skeleton;
}

namespace World {

class AnimBaseNode;
struct ComboAnimBlobAssetV2;

constexpr int kPoseJoints = 255;

// One pose of scratch memory (the evaluation work entry), from the global
// heap under the animation tag, set to the identity pose; the scale array
// only when asked for.
class PoseScratch {
 public:
  explicit PoseScratch(bool withScale);
  ~PoseScratch();
  PoseScratch(const PoseScratch&) = delete;
  PoseScratch& operator=(const PoseScratch&) = delete;

  Math::Quaternion* rot;
  Math::Vector* tran;
  Math::Vector* scale;  // null without scale

 private:
  void* block_;
};

// The identity pose: rotation (0, 0, 0, 1), translation 0, scale 1.
void SetIdentityPose(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, int from, int to);
// Joints 0 to 254 copied from src (scale when both have one).
void CopyPose(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& src);
// Each joint moved from a towards b by f (lerp, nlerp, lerp), into the outputs.
void BlendPose(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& a,
               const PoseScratch& b, float f);

// Joint j of the outputs moved towards the layer's by f (lerp, nlerp, and
// lerp of the scale when both have one).
void MoveJointToward(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& layer, int j,
                     float f);
// The layer's joint j scaled by w towards the identity, then added on:
// translation summed, rotation multiplied after, scale multiplied (when both
// have one).
void AddJoint(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& layer, int j, float w);

// What an animation uid names in the entity world.
struct AnimRef {
  const ComboAnimBlobAssetV2* clip = nullptr;
  AnimBaseNode* node = nullptr;
  bool Resolved() const { return clip || node; }
};
AnimRef ResolveAnim(u64 uid);
// A clip's duration, a node's, else 0.
float AnimDuration(const AnimRef& a);
bool AnimAdditive(const AnimRef& a);
// Evaluates into the scratch pose: a clip at time wrapped into its length,
// a node at time as it is. False when the animation contributes nothing (not
// resolved, nodes nested too deep, or too many nodes evaluated under one
// outermost evaluation).
bool EvaluateAnim(const AnimRef& a, float time, const Graphics::Skeleton* skeleton, PoseScratch& out);

}  // namespace World
