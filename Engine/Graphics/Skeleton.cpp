/*
 * Turns a sampled animation pose into the matrices that skin and move a model. Create keeps
 * pointers into the blob's tables and derives a local bind pose from the inverse bind matrices;
 * that bind pose later serves additive clips and mirroring. Evaluating a model samples the clip
 * into scratch arrays, builds world matrices down the joint and group hierarchies, then passes
 * group matrices to the renderables and converts the joint buffer to skinning matrices in place.
 * The joint buffer therefore changes meaning during an evaluation: world matrices first, skinning
 * matrices at the end. Geometry holds pointers into the joint and weight buffers, so it is told
 * again when the model supplies a fresh one.
 */
#include "Engine/Graphics/Skeleton.h"

#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

namespace {

// The joint number counts from the cluster's own first joint, not from the start of the joint
// buffer, and is not range-checked here.
const Math::Matrix43POD& InvBind(const Skeleton::SkinCluster& c, int joint) {
  return reinterpret_cast<const Math::Matrix43POD*>(c.invBindMat.Get())[joint];
}

// v reflected in the plane through the origin with unit normal n.
Math::Vector Reflect(const Math::Vector& v, const Math::Vector& n) { return v - n * (2.0f * v.Dot(n)); }

}  // namespace

// Stops at the first problem. clusterAt then names the offending cluster; after a clean pass it
// holds the last cluster looked at, and with no clusters it is left untouched.
const char* Skeleton::CheckClusters(const SkinCluster* skins, int skinCount, int skinJointTotal, int* clusterAt) {
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    if (clusterAt) *clusterAt = c;
    if (cl.jointStart + cl.jointCount > skinJointTotal) return "a cluster's joints past the joint total";
    const auto* vbones = reinterpret_cast<const World::SkeletonBlobAsset::WiiSkinVBone*>(cl.wiiVBoneList.Get());
    // Virtual bone v takes matrix number jointCount + v. In a cluster of 20 joints, bone 0 may
    // blend matrices 0 to 19, and bone 1 may also use 20, which is bone 0's result.
    for (int v = 0; v < cl.wiiVBoneCount; ++v)
      for (int k = 0; k < 2; ++k)
        if (vbones[v].srcBone[k] >= cl.jointCount + v)
          return "a virtual bone blending a matrix that is neither a joint nor an earlier virtual bone";
  }
  return nullptr;
}

void Skeleton::Create(World::EntityHandleBase*, const EvaluatorInfo* evals_, int evalCount_,
                      const EvaluatorCallback* callbacks, const GroupNode* groups_, int groupCount_,
                      const SkinCluster* skins_, int skinCount_, int skinJointTotal_, const s8* transformToGroupMap_,
                      int morphWeightTotal_) {
  evals = evals_;
  evalCount = evalCount_;
  evalCBs = callbacks;
  groups = groups_;
  groupCount = groupCount_;
  skins = skins_;
  skinCount = skinCount_;
  skinJointTotal = skinJointTotal_;
  morphWeightTotal = morphWeightTotal_;
  transformToGroupMap = transformToGroupMap_;
  // The map's extent starts again at zero, so SetTransformToGroupExtent has to be called after
  // Create; before that no renderable follows a group.
  transformToGroupCount = 0;
  totalTransformCount = groupCount + skinJointTotal;
  // The bind arrays and the mirror's stack arrays have kMaxTransforms entries, and loops over
  // transforms rely on this cap to stay inside them.
  if (totalTransformCount > kMaxTransforms) totalTransformCount = kMaxTransforms;
  userScale = evalCount > 0 && callbacks && callbacks[0].userScale;

  // Transforms no table sets keep the identity.
  for (int i = 0; i < kMaxTransforms; ++i) {
    bindTran[i] = Math::Vector(0, 0, 0);
    bindRot[i] = Math::quatIdentity;
    bindScale[i] = Math::Vector(1, 1, 1);
  }
  // Each joint's local bind transform from the world bind matrices: the
  // inverse of its inverse bind matrix, relative to its parent's.
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    const int joints = cl.jointCount;
    const auto* sections = reinterpret_cast<const EvaluatorSkinSection*>(cl.sections.Get());
    // k numbers the cluster's joints across its sections. The sections only limit how many joints
    // get a bind transform here; the slot written comes from jointStart, not from a section's
    // start.
    int k = 0;
    for (int s = 0; s < cl.sectionCount; ++s) {
      for (int n = 0; n < sections[s].size && k < joints; ++n, ++k) {
        Math::Matrix43 world, local;
        Math::Invert(world, Math::Matrix43(InvBind(cl, k)), Math::HintOrthogonal);
        const int p = cl.parentIndices.Get()[k];
        // A joint without a parent inside the cluster is a root, so its world bind matrix already
        // is its local one.
        if (p == kNone || p >= joints) {
          local = world;
        } else {
          Math::Matrix43 parentWorld, parentInverse;
          Math::Invert(parentWorld, Math::Matrix43(InvBind(cl, p)), Math::HintOrthogonal);
          Math::Invert(parentInverse, parentWorld, Math::HintOrthogonal);
          // In these products the left operand applies first, so world = local x parentWorld and
          // local = world x parentInverse. ProcessEvaluatedJoints rebuilds the world matrix in the
          // same order, and the two must agree.
          Math::Mul(local, world, parentInverse);
        }
        // With 3 groups, a jointStart of 10 and k = 4 the slot is 17. The clamp on the next line
        // keeps the write inside the arrays when the tables describe more than 256 transforms.
        int t = groupCount + cl.jointStart + k;
        t = t < 0 ? 0 : t > kMaxTransforms - 1 ? kMaxTransforms - 1 : t;
        local.Decompose(bindTran[t], bindRot[t], bindScale[t]);
      }
    }
  }
  // Groups have no inverse bind matrix to derive a pose from, so their bind is the identity. This
  // runs after the joints, so a group's slot ends as identity whatever was written there before.
  for (int g = 0; g < groupCount; ++g) {
    const int t = groups[g].evalIndex;
    if (t >= kMaxTransforms) continue;
    bindTran[t] = Math::Vector(0, 0, 0);
    bindRot[t] = Math::quatIdentity;
    bindScale[t] = Math::Vector(1, 1, 1);
  }
}

// Clusters are searched in order and the first whose range holds i wins. joint is written only on
// success.
const Skeleton::SkinCluster* Skeleton::ClusterOf(int i, int& joint) const {
  for (int c = 0; c < skinCount; ++c) {
    const int first = groupCount + skins[c].jointStart;
    if (i >= first && i < first + skins[c].jointCount) {
      joint = i - first;
      return &skins[c];
    }
  }
  return nullptr;
}

// A group's parent comes back raw and may be -1, while a missing joint parent is kNone, so callers
// have to test for both. Joint parents are stored relative to the cluster: with 2 groups,
// jointStart 30 and a stored parent of 5, the answer is 37.
int Skeleton::GetParentIndex(int i) const {
  if (i < 0) return kNone;
  if (i < groupCount) return groups[i].parent;
  int k = 0;
  const SkinCluster* c = ClusterOf(i, k);
  if (!c) return kNone;
  const int p = c->parentIndices.Get()[k];
  return p == kNone ? kNone : groupCount + c->jointStart + p;
}

int Skeleton::GetMirrorIndex(int i) const {
  if (i < groupCount) return kNone;
  int k = 0;
  const SkinCluster* c = ClusterOf(i, k);
  if (!c) return kNone;
  const int m = c->mirrorIndices.Get()[k];
  return m == kNone ? kNone : groupCount + c->jointStart + m;
}

// A transform still holding the neutral values (zero offset, identity rotation, scale 1) ends
// exactly at its bind pose, which is what an additive clip means by leaving it alone.
void Skeleton::ApplyBind(Math::Vector* tran, Math::Quaternion* rot, Math::Vector* scale) const {
  for (int i = 0; i < totalTransformCount; ++i) {
    tran[i] += bindTran[i];
    Math::Mul(rot[i], bindRot[i], rot[i]);
    if (scale) Math::Mul(scale[i], scale[i], bindScale[i]);
  }
}

void Skeleton::ApplyMirror(Math::Vector* tran, Math::Quaternion* rot, Math::Vector* scale, bool additive,
                           int count) const {
  const int n = count < 0 || count > totalTransformCount ? totalTransformCount : count;
  const Math::Vector plusX(1, 0, 0);
  // The mirror normal in each transform's bind frame, parents first.
  Math::Vector axis[kMaxTransforms];
  // A parent that is missing or not numbered below i has no axis worked out yet, so the transform
  // is treated as a root and mirrors across x = 0.
  auto parentAxis = [&](int i) {
    const int p = GetParentIndex(i);
    return p < 0 || p == kNone || p >= i ? plusX : axis[p];
  };
  for (int i = 0; i < n; ++i) {
    Math::Quaternion inv;
    // The inverse bind rotation carries the parent's normal into this transform's own frame. A
    // root bound half a turn about Z gets -X, which describes the same plane as +X.
    Math::Conjugate(inv, bindRot[i]);
    Math::Rotate(axis[i], inv, parentAxis(i));
  }
  // Results go to separate arrays because partners read each other. Written in place, the second
  // of a left-right pair would read its partner's already mirrored pose.
  Math::Vector newTran[kMaxTransforms], newScale[kMaxTransforms];
  Math::Quaternion newRot[kMaxTransforms];
  for (int i = 0; i < n; ++i) {
    int m = GetMirrorIndex(i);
    if (m >= n) m = kNone;  // a partner outside the pose mirrors nothing in
    const int src = m == kNone ? i : m;
    // The source's translation offset, reflected in its parent's plane.
    Math::Vector d = additive ? tran[src] : tran[src] - bindTran[src];
    // Only the offset from the bind position is mirrored, then put on the target's own bind
    // position. With +X as normal, a source bound at x = 5 and now at 7 has offset 2, which
    // becomes -2; a target bound at -5 ends at -7.
    d = Reflect(d, parentAxis(src));
    newTran[i] = additive ? d : bindTran[i] + d;
    if (scale) newScale[i] = scale[src];
    // A paired transform takes its partner's rotation relative to the partner's bind and applies
    // it to its own bind, with no reflection of the rotation itself. An additive pose already
    // holds that difference, so it is copied.
    if (src != i) {
      if (additive) {
        newRot[i] = rot[m];
      } else {
        Math::Quaternion delta;
        Math::Diff(delta, bindRot[m], rot[m]);
        Math::Mul(newRot[i], bindRot[i], delta);
      }
      continue;
    }
    // Self-mirrored: the rotation's axis reflected in the transform's own
    // plane, turned the other way.
    Math::Quaternion q = rot[i];
    if (!additive) Math::Diff(q, bindRot[i], rot[i]);
    // Rounding can push w slightly outside -1 to 1, where acos would return NaN.
    const float w = q.v.w > 1.0f ? 1.0f : q.v.w < -1.0f ? -1.0f : q.v.w;
    const float angle = 2.0f * std::acos(w);
    Math::Vector ax(q.v.x, q.v.y, q.v.z);
    // Near zero rotation the vector part has no usable direction. Any unit axis will do there, as
    // the angle is about zero too.
    ax.SafeNormalize(plusX, 1.1920929e-7f);
    ax = Reflect(ax, axis[i]);
    Math::Quaternion turn;
    // With +X as normal, 30 degrees about Y keeps its axis and becomes -30. About X, the axis
    // flips and so does the angle, which leaves the same rotation, as a mirror across x = 0
    // should.
    turn.MakeAxisAngle(ax, -angle);
    if (additive) {
      newRot[i] = turn;
    } else {
      Math::Mul(newRot[i], bindRot[i], turn);
    }
  }
  for (int i = 0; i < n; ++i) {
    tran[i] = newTran[i];
    rot[i] = newRot[i];
    if (scale) scale[i] = newScale[i];
  }
}

bool Skeleton::StreamHasScale(bool& hasScale, const World::ComboAnimBlobAssetV2* anim) {
  hasScale = anim && anim->HasScale();
  return hasScale;
}

// --- Evaluation ---------------------------------------------------------------------------

namespace {

// scale, then rotation, then translation.
Math::Matrix43 LocalMatrix(const Math::Vector& tran, const Math::Quaternion& rot, const Math::Vector* scale) {
  Math::Matrix43 m;
  m.MakeQuaternion(rot);
  if (scale) {
    // The product needs its input apart from its destination, hence the copy. The position is set
    // afterwards so that the scale does not stretch the translation.
    Math::Matrix43 r = m;
    Math::Mul(m, Math::MatrixOpScale, r, *scale);
  }
  m.SetPos(tran);
  return m;
}

// count entries of T from the thread's scratch stack; null when it is full.
template <typename T>
T* Scratch(int count) {
  // No constructors run, so the caller must fill the entries. The memory belongs to the caller's
  // stack mark and must not be used after that mark goes out of scope. A count of zero also gives
  // null, so null alone does not mean the stack is full.
  if (count <= 0) return nullptr;
  return static_cast<T*>(Memory::PushThreadStackAligned(static_cast<int>(sizeof(T)) * count, 16));
}

SkinGeometry* SkinnedGeometry(Renderable* r) {
  return r && r->geom && r->geom->GetType() == Node::T_SkinGeometry ? static_cast<SkinGeometry*>(r->geom) : nullptr;
}

}  // namespace

// Joints are built before groups because a group may hang from a skin joint. Within each list a
// parent must come before its children, as each product reads the parent's finished world matrix.
void Skeleton::ProcessEvaluatedJoints(Math::Matrix43* groupMats, Math::Matrix43* jointMats, const Math::Vector* tran,
                                      const Math::Quaternion* rot, const Math::Vector* scale) const {
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    Math::Matrix43* joints = jointMats + static_cast<int>(cl.jointStart);
    const auto* sections = reinterpret_cast<const EvaluatorSkinSection*>(cl.sections.Get());
    int k = 0;
    for (int s = 0; s < cl.sectionCount; ++s)
      for (int t = sections[s].start; t < sections[s].start + sections[s].size && k < cl.jointCount; ++t, ++k) {
        // The joint is passed over but k still advances, so the joints after it keep their places
        // in the buffer.
        if (t >= totalTransformCount) continue;
        const Math::Matrix43 local = LocalMatrix(tran[t], rot[t], scale ? &scale[t] : nullptr);
        const int p = cl.parentIndices.Get()[k];
        // A parent at or after k has not been built in this pass, so its matrix cannot be used and
        // the joint is treated as a root.
        if (p == kNone || p >= k)
          joints[k] = local;
        else
          Math::Mul(joints[k], local, joints[p]);
      }
  }
  for (int g = 0; g < groupCount; ++g) {
    const int t = groups[g].evalIndex;
    const Math::Matrix43 local = t < totalTransformCount ? LocalMatrix(tran[t], rot[t], scale ? &scale[t] : nullptr)
                                                         : Math::_matIdentity;
    const int p = groups[g].parent;
    // With 4 groups, parent 2 is group 2, parent 6 is joint 2 of the joint buffer, and -1 is a
    // root. A group not yet built, or a joint past the buffer, also leaves the group as a root.
    if (p < 0 || (p < groupCount && p >= g) || p - groupCount >= skinJointTotal)
      groupMats[g] = local;
    else if (p < groupCount)
      Math::Mul(groupMats[g], local, groupMats[p]);
    else
      Math::Mul(groupMats[g], local, jointMats[p - groupCount]);
  }
  // This is a borrowed pointer to the caller's buffer from the latest evaluation. When a model is
  // evaluated, that buffer is turned into skinning matrices afterwards, so it does not keep
  // holding world matrices.
  const_cast<Skeleton*>(this)->hackEvalResults = jointMats;
}

// Works in place and must run once per evaluation: a second pass would apply the inverse bind
// twice. A joint standing at its bind pose comes out as the identity, so its vertices stay where
// they were modelled.
void Skeleton::ApplyInverseBind(Math::Matrix43* jointMats) const {
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    Math::Matrix43* joints = jointMats + static_cast<int>(cl.jointStart);
    for (int k = 0; k < cl.jointCount; ++k) {
      const Math::Matrix43 world = joints[k];
      Math::Mul(joints[k], Math::Matrix43(InvBind(cl, k)), world);
    }
  }
}

const Math::Matrix43POD* Skeleton::GetInvBind(int joint) const {
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    // Both operands are signed, so a joint before this cluster gives a negative k and fails the
    // range test. Joint 23 in a cluster starting at 20 is its joint 3.
    const int k = joint - static_cast<int>(cl.jointStart);
    if (k >= 0 && k < static_cast<int>(cl.jointCount)) return &InvBind(cl, k);
  }
  return nullptr;
}

// jointMats must hold world matrices on entry and holds skinning matrices on return.
void Skeleton::SendTransformToRenderables(Model& model, Math::Matrix43* groupMats, Math::Matrix43* jointMats) const {
  if (transformToGroupMap)
    for (int i = 0; i < model.GetRenderableCount() && i < transformToGroupCount; ++i) {
      // The map's entries are signed; a negative one means the renderable follows no group.
      const int group = transformToGroupMap[i];
      if (group < 0 || group >= groupCount) continue;
      const int x = model.renderableTransformMap[i];
      if (x > 0 && model.SetChildTransform(x, groupMats[group])) model.XformSetDirty(x);
    }
  if (groupCount > 0) model.SetRootTransform(groupMats[0]);
  ApplyInverseBind(jointMats);
}

void Skeleton::SetSkinMatrices(Math::Matrix43* jointMats, Renderable* const* renderables, int count) const {
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    for (int i = 0; i < cl.rendCount; ++i) {
      const int r = cl.rendIndices.Get()[i];
      if (r >= count) continue;
      SkinGeometry* g = SkinnedGeometry(renderables[r]);
      if (!g) continue;
      if (g->jointCount > cl.jointCount) {
        OSReport("Skeleton: renderable %d skins to %d joints, its cluster has %d; it keeps its rest pose\n", r,
                 static_cast<int>(g->jointCount), static_cast<int>(cl.jointCount));
        continue;
      }
      // The geometry keeps this pointer rather than a copy, so later evaluations into the same
      // buffer reach it without another call, and the buffer must outlive that use.
      g->skinMat = jointMats + static_cast<int>(cl.jointStart);
      g->SetDirtyBound(true);
    }
  }
}

void Skeleton::AmendSkinMatrices(Math::Matrix43* jointMats, Model& model) const {
  SetSkinMatrices(jointMats, model.renderables, model.GetRenderableCount());
}

void Skeleton::SetMorphWeights(float* weights, Renderable* const* renderables, int count) const {
  int next = 0;
  for (int i = 0; i < count; ++i) {
    SkinGeometry* g = SkinnedGeometry(renderables[i]);
    if (!g) continue;
    const int n = static_cast<int>(g->GetSkinBuilder()->morphCount);
    g->morphWeights = n > 0 && next + n <= morphWeightTotal ? weights + next : nullptr;
    // The position advances even when a run did not fit. With room for 10 weights and meshes of 4,
    // 8 and 3 targets, the first gets weights 0 to 3, the second would end at 12 and gets null,
    // and the third starts at 12 and gets null too.
    next += n;
  }
}

void Skeleton::AmendMorphWeights(float* weights, Model& model) const {
  SetMorphWeights(weights, model.renderables, model.GetRenderableCount());
}

void Skeleton::InitWiiVBones(Model& model) const {
  for (int c = 0; c < skinCount; ++c) {
    const SkinCluster& cl = skins[c];
    if (cl.wiiVBoneCount == 0) continue;
    for (int i = 0; i < cl.rendCount; ++i) {
      const int r = cl.rendIndices.Get()[i];
      if (r >= model.GetRenderableCount()) continue;
      if (SkinGeometry* g = SkinnedGeometry(model.renderables[r])) {
        // Stricter than SetSkinMatrices, which accepts a mesh with fewer joints: virtual bones are
        // numbered from the joint count up, so a different count would shift what their source
        // indices refer to.
        if (g->jointCount != cl.jointCount) {
          OSReport("Skeleton: renderable %d skins to %d joints, its cluster has %d; it takes no virtual bones\n", r,
                   static_cast<int>(g->jointCount), static_cast<int>(cl.jointCount));
          continue;
        }
        g->wiiVBoneCount = cl.wiiVBoneCount;
        g->wiiVBoneList = reinterpret_cast<const World::SkeletonBlobAsset::WiiSkinVBone*>(cl.wiiVBoneList.Get());
      }
    }
  }
}

void Skeleton::Evaluate(Math::Matrix43* groupMats, Math::Matrix43* jointMats, const World::ComboAnimBlobAssetV2* anim,
                        float time, bool withScale, bool mirror) const {
  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  const int n = totalTransformCount;
  // The clip writes every joint it holds; room for the most it can hold.
  const int room = std::max(n, static_cast<int>(World::ComboAnimBlobAssetV2::kMaxJoints));
  auto* tran = Scratch<Math::Vector>(room);
  auto* rot = Scratch<Math::Quaternion>(room);
  auto* scale = withScale ? Scratch<Math::Vector>(room) : nullptr;
  // Returning here leaves both output buffers as they were.
  if (!tran || !rot || (withScale && !scale)) {
    OSReport("Skeleton: the scratch stack is full; the pose is not evaluated\n");
    return;
  }
  // These neutral values stand for whatever the clip does not write. Without a clip they are the
  // whole pose.
  for (int i = 0; i < room; ++i) {
    tran[i] = Math::Vector(0, 0, 0);
    rot[i] = Math::quatIdentity;
    if (scale) scale[i] = Math::Vector(1, 1, 1);
  }
  const bool additive = anim && anim->GetAnimAdditive();
  if (anim)
    anim->RefEvalJoints(time, &rot[0].v.x, scale ? &scale[0].x : nullptr, &tran[0].x,
                        static_cast<int>(sizeof(Math::Vector)));
  if (additive) ApplyBind(tran, rot, scale);
  if (mirror) ApplyMirror(tran, rot, scale, additive);
  ProcessEvaluatedJoints(groupMats, jointMats, tran, rot, scale);
}

void Skeleton::Evaluate(Model& model, const World::ComboAnimBlobAssetV2* anim, float time, bool mirror) const {
  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  bool hasScale = false;
  const bool withScale = userScale || StreamHasScale(hasScale, anim);
  Math::Matrix43* groupMats = groupCount > 0 ? Scratch<Math::Matrix43>(groupCount) : nullptr;
  bool fresh = false;
  Math::Matrix43* jointMats = model.NextJointMatrices(fresh);
  // Without a joint buffer or group scratch space the model is left with its current transforms
  // and weights.
  if (!jointMats || (groupCount > 0 && !groupMats)) return;
  // Only the buffer's address is handed over, so this can come before the matrices are computed.
  if (fresh) AmendSkinMatrices(jointMats, model);
  Evaluate(groupMats, jointMats, anim, time, withScale, mirror);
  if (morphWeightTotal > 0) {
    bool freshWeights = false;
    float* weights = model.NextMorphWeights(freshWeights);
    if (weights && freshWeights) AmendMorphWeights(weights, model);
    if (weights) {
      // Clearing first covers a missing clip and one with fewer targets than the model: with 8
      // weights and a clip of 5, the last three stay 0.
      for (int i = 0; i < morphWeightTotal; ++i) weights[i] = 0.0f;
      const int clipMorphs = anim ? static_cast<int>(anim->morphCount) : 0;
      if (clipMorphs > 0 && clipMorphs <= morphWeightTotal) {
        anim->RefEvalMorphWeights(time, weights);
      } else if (clipMorphs > morphWeightTotal) {
        // A clip with more morph outputs than the model holds writes into
        // scratch; the model keeps the weights it has room for.
        if (float* all = Scratch<float>(clipMorphs)) {
          anim->RefEvalMorphWeights(time, all);
          for (int i = 0; i < morphWeightTotal; ++i) weights[i] = all[i];
        }
      }
    }
  }
  // groupMats lies on the scratch stack, so it has to be consumed before the mark at the top of
  // this function is released.
  SendTransformToRenderables(model, groupMats, jointMats);
}

}  // namespace Graphics
