// The skeleton of a model, over the tables of its loaded skeleton blob: the
// transforms (groups first, then the joints of the skin clusters, 256 at
// most), their bind pose, parents and left-right partners, and what an
// animation pose needs of them: the bind pose to start from or to add an
// additive clip to, and mirroring left for right.
//
// Poses are plain per-transform arrays: translations and scales as
// Math::Vector (three floats), rotations as Math::Quaternion (x, y, z, w).
//
//   skeleton->Create(handle, evals, evalCount, callbacks, groups, groupCount, skins, skinCount,
//                    skinJointTotal, transformToGroupMap, morphWeightTotal);
//   skeleton->ApplyMirror(tran, rot, scale, clip->GetAnimAdditive(), 255);
//
// Evaluating an animation for a model fills the model's joint buffer with
// skinning matrices (joint world matrix after the inverse bind), moves the
// renderables that follow rigid groups, and hands the joint matrices and
// morph weights to the skinned geometry:
//
//   skeleton->Evaluate(model, clip, time, mirror);
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/World/Assets/BlobAssets.h"

namespace Math {
struct Matrix43;
struct Matrix43POD;
}  // namespace Math

namespace World {
class EntityHandleBase;
struct ComboAnimBlobAssetV2;
}  // namespace World

namespace Graphics {

class Model;
class Renderable;

class Skeleton : public Node {
 public:
  static constexpr int kMaxTransforms = 256;
  // A parent or partner index that names none.
  static constexpr int kNone = 255;

  struct EvaluatorInfo {
    u8 transformCount, tranChannel, quatChannel, scaleChannel;
  };
  struct EvaluatorCallback {
    bool userScale;
  };
  // parent: -1 none, below groupCount a group, else groupCount + a skin joint.
  struct GroupNode {
    BE<u16> evalIndex;
    BE<s16> parent;
  };
  struct EvaluatorSkinSection {
    BE<u16> start;  // the first evaluated transform
    u8 size;
    u8 pad;
  };
  using SkinCluster = World::SkeletonBlobAsset::SkinCluster;
  static_assert(sizeof(GroupNode) == 4 && sizeof(EvaluatorSkinSection) == 4);

  Skeleton() : Node(T_Skeleton) {}

  // What does not fit in a skeleton blob's skin clusters, or null: every
  // cluster's joints must lie in the joint-matrix array (jointStart +
  // jointCount at most skinJointTotal), and virtual bone v of a cluster must
  // blend matrices that exist when it is made: the cluster's joints and its
  // virtual bones before v (source indices below jointCount + v).
  static const char* CheckClusters(const SkinCluster* skins, int skinCount, int skinJointTotal, int* clusterAt);

  // Keeps the tables (they stay in the blob) and works out the bind pose.
  void Create(World::EntityHandleBase* handle, const EvaluatorInfo* evals, int evalCount,
              const EvaluatorCallback* callbacks, const GroupNode* groups, int groupCount, const SkinCluster* skins,
              int skinCount, int skinJointTotal, const s8* transformToGroupMap, int morphWeightTotal);
  // How many entries of the transform-to-group map lie inside its blob
  // (none until it is said): renderables past them follow no group.
  void SetTransformToGroupExtent(int entries) { transformToGroupCount = entries > 0 ? entries : 0; }

  // A group's parent field; for a skin joint its parent's transform number,
  // or kNone; kNone for anything else.
  int GetParentIndex(int i) const;
  // kNone for groups; for a skin joint its partner's transform number, or kNone.
  int GetMirrorIndex(int i) const;
  int GetSkinJointTotal() const { return skinJointTotal; }
  int GetMorphWeightTotal() const { return morphWeightTotal; }

  // tran += bind translation, rot = bind rotation x rot, scale *= bind scale
  // (when given), for every transform.
  void ApplyBind(Math::Vector* tran, Math::Quaternion* rot, Math::Vector* scale) const;
  // Mirrors the pose across the plane x = 0, left for right, in place, over
  // the first count transforms (all of them when count is negative). Scale
  // may be null. additive: the pose holds offsets from the bind pose.
  void ApplyMirror(Math::Vector* tran, Math::Quaternion* rot, Math::Vector* scale, bool additive, int count = -1) const;
  // hasScale = bit 0 of the clip's flags; answers it.
  static bool StreamHasScale(bool& hasScale, const World::ComboAnimBlobAssetV2* anim);

  // The whole evaluation for one model at time (seconds): this update
  // frame's joint buffer (handed to the skinned geometry when fresh), the
  // morph weights, the group transforms and the skinning matrices.
  void Evaluate(Model& model, const World::ComboAnimBlobAssetV2* anim, float time, bool mirror) const;
  // Samples the clip and builds groupCount group matrices and skinJointTotal
  // joint world matrices (before the inverse bind).
  void Evaluate(Math::Matrix43* groupMats, Math::Matrix43* jointMats, const World::ComboAnimBlobAssetV2* anim,
                float time, bool withScale, bool mirror) const;
  // Local matrices (scale, then rotation, then translation) down the joint
  // and group hierarchies; scale may be null.
  void ProcessEvaluatedJoints(Math::Matrix43* groupMats, Math::Matrix43* jointMats, const Math::Vector* tran,
                              const Math::Quaternion* rot, const Math::Vector* scale) const;
  // Each joint matrix becomes its inverse bind matrix then the joint's world
  // matrix.
  void ApplyInverseBind(Math::Matrix43* jointMats) const;
  // The inverse bind matrix of a joint of the joint buffer (numbered over
  // every cluster); null when no cluster holds it.
  const Math::Matrix43POD* GetInvBind(int joint) const;
  // Renderables that follow a group take its matrix (their model transform,
  // marked dirty); group 0 moves the model when it differs; then the
  // inverse bind.
  void SendTransformToRenderables(Model& model, Math::Matrix43* groupMats, Math::Matrix43* jointMats) const;
  // Every renderable a cluster lists gets the cluster's joint matrices and
  // a dirty bound. Indices past count are skipped, and so is a mesh with
  // more joints than the cluster (it would read past the cluster's
  // matrices), with a report.
  void SetSkinMatrices(Math::Matrix43* jointMats, Renderable* const* renderables, int count) const;
  void AmendSkinMatrices(Math::Matrix43* jointMats, Model& model) const;
  // Each skinned renderable, in order, takes the next run of its mesh's
  // morph-target count; runs past morphWeightTotal are not handed out.
  void SetMorphWeights(float* weights, Renderable* const* renderables, int count) const;
  void AmendMorphWeights(float* weights, Model& model) const;
  // The clusters' virtual bones for their renderables' skinned geometry;
  // only a mesh with the cluster's joint count takes them (the bones' source
  // indices count the cluster's joints), others are reported.
  void InitWiiVBones(Model& model) const;

  Math::Vector bindTran[kMaxTransforms];
  Math::Quaternion bindRot[kMaxTransforms];
  Math::Vector bindScale[kMaxTransforms];
  const EvaluatorInfo* evals = nullptr;
  s32 evalCount = 0;
  const EvaluatorCallback* evalCBs = nullptr;
  s32 totalTransformCount = 0;  // groups and skin joints
  const GroupNode* groups = nullptr;
  s32 groupCount = 0;
  const SkinCluster* skins = nullptr;
  s32 skinCount = 0;
  s32 skinJointTotal = 0;
  s32 morphWeightTotal = 0;
  const s8* transformToGroupMap = nullptr;
  s32 transformToGroupCount = 0;  // entries of the map inside its blob
  bool userScale = false;
  Math::Matrix43* hackEvalResults = nullptr;

 private:
  // The cluster that holds transform i and i's joint number in it.
  const SkinCluster* ClusterOf(int i, int& joint) const;
};

}  // namespace Graphics
