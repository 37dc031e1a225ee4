// Animations playing over time. A clip or node instance plays one combo clip
// or one animation node from its own clock; a root instance holds one child
// per record of a blend node (128 at most), fades each in and out, and
// layers them over a base pose that the caller gives as plain arrays (an RST
// node), in place.
//
//   World::AnimRootNodeInstance root;
//   root.CreateTree(blendNode);                    // a child per record
//   root.PlayChild(2, true, false, 0.2f, 0.2f);    // looping, faded in over 0.2 s
//   root.Update(dt);
//   World::AnimRSTNode base(rot, scale, tran, 12, boneCount);
//   root.EvaluateX(base, skeleton, rot, scale, tran, 12, boneCount);
#pragma once

#include "Engine/Entities/AnimPose.h"

namespace World {

class AnimBaseNode;
class AnimBlendNode;
class AnimRSTNode;

class AnimBaseNodeInstance {
 public:
  virtual ~AnimBaseNodeInstance() = default;
  // The instance's pose at its time (nothing while inactive); a non-looping
  // instance that has passed its end deactivates, a looping one starts again.
  virtual void Evaluate(const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                        Math::Vector* outTran) = 0;
  virtual bool HasScale() const { return true; }
  virtual float GetDuration() const = 0;

  // Starts from 0 when forced or inactive; an active instance is otherwise left alone.
  void Activate(bool force, bool looping, bool mirror);
  bool IsActive() const { return m_isActive; }
  void Deactivate() { m_isActive = false; }
  void Update(float dt) {
    if (m_isActive) m_time += dt;
  }
  // 0 to 1 over the fade-in, 1, then back to 0 over the fade-out; fades that
  // overlap cross where their lines meet.
  float GetFadeWeight(float fadeInTime, float fadeOutTime) const;

  bool m_isActive = false;
  float m_time = 0.0f;
  bool m_isLooping = false;
  bool m_isMirror = false;
};

class AnimNodeInstance : public AnimBaseNodeInstance {
 public:
  explicit AnimNodeInstance(AnimBaseNode* node) : m_animNodeEntity(node) {}
  void Evaluate(const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  float GetDuration() const override;

  AnimBaseNode* m_animNodeEntity;
};

class AnimClipNodeInstance : public AnimBaseNodeInstance {
 public:
  explicit AnimClipNodeInstance(const ComboAnimBlobAssetV2* clip) : m_v2data(clip) {}
  // Joints past the clip's up to the skeleton's last are set to the identity
  // first; then the clip at the instance's time (mirrored when asked).
  void Evaluate(const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  bool HasScale() const override;
  float GetDuration() const override;

  const ComboAnimBlobAssetV2* m_v2data;
};

class AnimRootNodeInstance {
 public:
  static constexpr int kMaxChildren = 128;

  AnimRootNodeInstance();
  ~AnimRootNodeInstance() { DestroyTree(); }
  AnimRootNodeInstance(const AnimRootNodeInstance&) = delete;
  AnimRootNodeInstance& operator=(const AnimRootNodeInstance&) = delete;

  // A child per record of node (a clip or node instance; none for an
  // animation not loaded); a tree built before goes first.
  void CreateTree(AnimBlendNode* node);
  void DestroyTree();
  // Ignored for an index outside the node's records, a record without weight
  // or one without a child.
  void PlayChild(int index, bool looping, bool mirror, float fadeInTime, float fadeOutTime);
  void StopChild(int index);
  bool IsChildActive(int index) const;
  void Update(float dt);
  // The blend pass (the base pose from rst, the active normalising children
  // over it by fade, weight and bone mask), then the add pass.
  void Evaluate(const AnimRSTNode& rst, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot,
                Math::Vector* outScale, Math::Vector* outTran);
  // The same into the caller's arrays: boneCount joints, rotations of four
  // floats, translations and scales every vec3stride bytes; outScale may be null.
  void Evaluate(const AnimRSTNode& rst, const Graphics::Skeleton* skeleton, float* outRot, float* outScale,
                float* outTran, int vec3stride, int boneCount);
  void EvaluateX(const AnimRSTNode& rst, const Graphics::Skeleton* skeleton, float* outRot, float* outScale,
                 float* outTran, int vec3stride, int boneCount) {
    Evaluate(rst, skeleton, outRot, outScale, outTran, vec3stride, boneCount);
  }

  float m_fadeInTime[kMaxChildren];
  float m_fadeOutTime[kMaxChildren];
  AnimBaseNodeInstance* m_child[kMaxChildren] = {};
  int m_numChildren = 0;
  AnimBlendNode* m_animRootBlendNode = nullptr;

 private:
  // Whether child i's record has the operation op and a weight.
  bool Takes(int i, s32 op) const;
  bool Guarded(int index) const;
};

}  // namespace World
