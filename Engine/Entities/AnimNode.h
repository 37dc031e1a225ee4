// The engine's animation graph: node entities built from the animation node
// assets. Each names animations by uid, combo clips or other nodes, so nodes
// nest; a node keeps the animations it names active while it lives.
//
// - Blend node: mixes its records' animations with weights and per-bone
//   masks, a normalising pass over the bind pose, then an additive pass.
// - Sequence node: plays its animations one after another, cross-fading into
//   each over its blend time.
// - Parameterised node: the one or two animations whose parameter values
//   bracket the node's parameter, blended (optionally warping their speeds).
// - Select node: the one animation nearest to the parameter.
// - RST node: the caller's own pose arrays as a node (the base of a root
//   instance's layering, Engine/Entities/AnimNodeInstance.h).
//
// Poses are the arrays of Engine/Entities/AnimPose.h.
//
//   auto* node = static_cast<World::AnimBaseNode*>(handle->GetEntity());
//   node->Evaluate(t, skeleton, rot, scale, tran);     // scale may be null
#pragma once

#include "Engine/Entities/AnimPose.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/World/Assets/AnimNodeAsset.h"
#include "Engine/World/Entity.h"

namespace World {

class AnimBaseNode : public Entity {
 public:
  // The most animations a sequence, parameterised or select node plays.
  static constexpr int kMaxAnims = 128;

  explicit AnimBaseNode(EntityHandleBase* handle);
  // Releases the animations it named, then the node goes.
  void Deactivate() override;
  // Live update: the fresh record (a global-heap block as the live-update
  // link hands it over) is checked and fixed against its own address; with
  // as many animations as the current record, its tunable values are taken
  // over; then the node is reset.
  void RTUDebugReset(u64 uid, Asset& newAsset) override;
  // The same with the fresh record's size given.
  void RTUDebugReset(u64 uid, void* newRecord, u32 size);
  virtual void Reset();
  // Writes the node's pose at time into the outputs (scale may be null);
  // a node without animations leaves them as they are.
  virtual void Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot,
                        Math::Vector* outScale, Math::Vector* outTran);
  virtual bool EvalVisibility(float time, u32 vis, u8& partIndex);
  virtual int GetVisibilityCount(float time);
  virtual void CalculateAnimDuration() {}
  virtual void CheckAnimationType() {}
  // Activates the handle of every animation the node names.
  virtual void Activate();

  float GetAnimDuration() const { return m_duration; }
  bool IsAdditive() const { return m_isAdditive; }

  // The animations the node names.
  virtual int AnimationCount() const { return 0; }
  virtual u64 AnimationUID(int i) const {
    (void)i;
    return 0;
  }

  float m_duration = 0.0f;
  bool m_isAdditive = false;

 protected:
  // The largest duration of the animations, or their sum.
  float MaxDuration() const;
  // Additive when the first animation is (true when it does not resolve).
  void CheckFirstAnimationType();
  // Asks animation i about visibility; local: a clip's time is not wrapped.
  bool AnimVisibility(int i, float time, u32 vis, u8& partIndex, bool local) const;
  int AnimVisibilityCount(int i, float time) const;
  // The record type, for the live update.
  virtual const Schema::Record* LiveRecord() const { return nullptr; }
  // Takes over the tunable values of the fresh (fixed) record: those of its
  // animations only when it has as many as the current record.
  virtual void TakeTunables(const void* fresh) { (void)fresh; }

 private:
  // The handles this node activated, by animation.
  EntityHandleBase** activated_ = nullptr;
  int activatedCount_ = 0;
};

// One record of a blend node's weight for joint j of a skeleton whose first
// groupCount joints are groups (which always weigh 1).
float GetBoneWeight(const AnimBlendNodeAsset::AnimBlend& record, int j, int groupCount);

class AnimBlendNode : public AnimBaseNode {
 public:
  AnimBlendNode(EntityHandleBase* handle, AnimBlendNodeAsset* asset);
  void Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  bool EvalVisibility(float time, u32 vis, u8& partIndex) override;
  int GetVisibilityCount(float time) override;
  void CalculateAnimDuration() override { m_duration = MaxDuration(); }
  int AnimationCount() const override;
  u64 AnimationUID(int i) const override;
  const AnimBlendNodeAsset::AnimBlend& Record(int i) const { return m_asset->AnimationData.Get()[i]; }

  AnimBlendNodeAsset* m_asset;

 protected:
  const Schema::Record* LiveRecord() const override { return &kAnimBlendNodeAssetRecord; }
  void TakeTunables(const void* fresh) override;
};

// The nodes over a schema array of animations (128 at most played).
template <class Asset>
class AnimListNode : public AnimBaseNode {
 public:
  AnimListNode(EntityHandleBase* handle, Asset* asset) : AnimBaseNode(handle), m_asset(asset) {}
  void CheckAnimationType() override { CheckFirstAnimationType(); }
  int AnimationCount() const override;
  u64 AnimationUID(int i) const override;

  Asset* m_asset;
};

class AnimSequenceNode : public AnimListNode<Vuva::AnimSequenceNodeAsset> {
 public:
  AnimSequenceNode(EntityHandleBase* handle, Vuva::AnimSequenceNodeAsset* asset);
  void Reset() override;
  void Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  bool EvalVisibility(float time, u32 vis, u8& partIndex) override;
  int GetVisibilityCount(float time) override;
  void CalculateAnimDuration() override;
  void CalculateAnimStart();
  // The animation playing at time: the last that has started, or 0.
  int GetPrimaryAnimationIndex(float time) const;

  float m_startTime[kMaxAnims] = {};

 protected:
  const Schema::Record* LiveRecord() const override { return &Vuva::kAnimSequenceNodeRecord; }
  void TakeTunables(const void* fresh) override;
};

struct AnimParamMap {
  float parameter;
  s32 animIdx;
};
static_assert(sizeof(AnimParamMap) == 8);

// The nodes that choose by a parameter: their animations sorted by their
// parameter values.
template <class Asset>
class AnimParamMapNode : public AnimListNode<Asset> {
 public:
  using AnimListNode<Asset>::AnimListNode;
  void Reset() override;
  void CalculateAnimDuration() override { this->m_duration = this->MaxDuration(); }
  void SetParameter(float p) { SelectAnims(p); }
  virtual void SelectAnims(float p) = 0;
  void PopulateParamMap();

  AnimParamMap paramMap[AnimBaseNode::kMaxAnims] = {};

 protected:
  // Where p lies in the sorted map of n animations: the entry at or below it
  // (the first or the last outside the map), and the fraction to the next.
  struct Bracket {
    int i;
    bool single;
    float f;
  };
  Bracket Locate(float p) const;
  void TakeTunables(const void* fresh) override;
};

class AnimParamNode : public AnimParamMapNode<Vuva::AnimParamNodeAsset> {
 public:
  AnimParamNode(EntityHandleBase* handle, Vuva::AnimParamNodeAsset* asset);
  void Reset() override;
  void Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  bool EvalVisibility(float time, u32 vis, u8& partIndex) override;
  int GetVisibilityCount(float time) override;
  void SelectAnims(float p) override;

  s32 m_maxAnimEvals = 0;
  s32 m_animsToEval[2] = {0, 0};
  float m_blendWeight = 0.0f;
  float m_timeWarpedSpeed[2] = {1.0f, 1.0f};

 protected:
  const Schema::Record* LiveRecord() const override { return &Vuva::kAnimParamNodeRecord; }
  void TakeTunables(const void* fresh) override;

 private:
  int VisibleAnim() const;
};

class AnimSelectNode : public AnimParamMapNode<Vuva::AnimSelectNodeAsset> {
 public:
  AnimSelectNode(EntityHandleBase* handle, Vuva::AnimSelectNodeAsset* asset);
  void Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  bool EvalVisibility(float time, u32 vis, u8& partIndex) override;
  int GetVisibilityCount(float time) override;
  void SelectAnims(float p) override;

  s32 m_animIdxToEval = -1;

 protected:
  const Schema::Record* LiveRecord() const override { return &Vuva::kAnimSelectNodeRecord; }
};

// The caller's pose arrays as a node: rotations of four floats per joint,
// translations and scales starting every vec3stride bytes. Built on the
// caller's stack; it belongs to no handle.
class AnimRSTNode : public AnimBaseNode {
 public:
  // numBones is held to 0 .. 255; scale may be null.
  AnimRSTNode(float* rot, float* scale, float* tran, int vec3stride, int numBones);
  // Joints 0 .. numBones - 1 copied into the outputs (scale when both exist).
  void Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* outRot, Math::Vector* outScale,
                Math::Vector* outTran) override;
  void Deactivate() override {}

  float* m_rot;
  float* m_scale;
  float* m_tran;
  int m_vec3stride;  // floats between consecutive vectors
  int m_numBones;
};

// Whether a handle's type is one of the animation nodes.
bool IsAnimNodeType(unsigned tid);

}  // namespace World
