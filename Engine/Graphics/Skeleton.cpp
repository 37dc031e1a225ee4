#include "Engine/Graphics/Skeleton.h"

#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/ComboAnimAsset.h"

#include <cmath>

namespace Graphics {

namespace {

const Math::Matrix43POD& InvBind(const Skeleton::SkinCluster& c, int joint) {
  return reinterpret_cast<const Math::Matrix43POD*>(c.invBindMat.Get())[joint];
}

// v reflected in the plane through the origin with unit normal n.
Math::Vector Reflect(const Math::Vector& v, const Math::Vector& n) { return v - n * (2.0f * v.Dot(n)); }

}  // namespace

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
  totalTransformCount = groupCount + skinJointTotal;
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
    int k = 0;
    for (int s = 0; s < cl.sectionCount; ++s) {
      for (int n = 0; n < sections[s].size && k < joints; ++n, ++k) {
        Math::Matrix43 world, local;
        Math::Invert(world, Math::Matrix43(InvBind(cl, k)), Math::HintOrthogonal);
        const int p = cl.parentIndices.Get()[k];
        if (p == kNone || p >= joints) {
          local = world;
        } else {
          Math::Matrix43 parentWorld, parentInverse;
          Math::Invert(parentWorld, Math::Matrix43(InvBind(cl, p)), Math::HintOrthogonal);
          Math::Invert(parentInverse, parentWorld, Math::HintOrthogonal);
          Math::Mul(local, world, parentInverse);
        }
        int t = groupCount + cl.jointStart + k;
        t = t < 0 ? 0 : t > kMaxTransforms - 1 ? kMaxTransforms - 1 : t;
        local.Decompose(bindTran[t], bindRot[t], bindScale[t]);
      }
    }
  }
  for (int g = 0; g < groupCount; ++g) {
    const int t = groups[g].evalIndex;
    if (t >= kMaxTransforms) continue;
    bindTran[t] = Math::Vector(0, 0, 0);
    bindRot[t] = Math::quatIdentity;
    bindScale[t] = Math::Vector(1, 1, 1);
  }
}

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
  auto parentAxis = [&](int i) {
    const int p = GetParentIndex(i);
    return p < 0 || p == kNone || p >= i ? plusX : axis[p];
  };
  for (int i = 0; i < n; ++i) {
    Math::Quaternion inv;
    Math::Conjugate(inv, bindRot[i]);
    Math::Rotate(axis[i], inv, parentAxis(i));
  }
  Math::Vector newTran[kMaxTransforms], newScale[kMaxTransforms];
  Math::Quaternion newRot[kMaxTransforms];
  for (int i = 0; i < n; ++i) {
    int m = GetMirrorIndex(i);
    if (m >= n) m = kNone;  // a partner outside the pose mirrors nothing in
    const int src = m == kNone ? i : m;
    // The source's translation offset, reflected in its parent's plane.
    Math::Vector d = additive ? tran[src] : tran[src] - bindTran[src];
    d = Reflect(d, parentAxis(src));
    newTran[i] = additive ? d : bindTran[i] + d;
    if (scale) newScale[i] = scale[src];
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
    const float w = q.v.w > 1.0f ? 1.0f : q.v.w < -1.0f ? -1.0f : q.v.w;
    const float angle = 2.0f * std::acos(w);
    Math::Vector ax(q.v.x, q.v.y, q.v.z);
    ax.SafeNormalize(plusX, 1.1920929e-7f);
    ax = Reflect(ax, axis[i]);
    Math::Quaternion turn;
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

}  // namespace Graphics
