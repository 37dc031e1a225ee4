#include "Engine/Entities/AnimPose.h"

#include "Engine/Entities/AnimNode.h"
#include "Engine/Entities/Blobs/ComboAnimBlobEntity.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ComboAnimAsset.h"

namespace World {

namespace {

constexpr u32 kVecBytes = sizeof(Math::Vector) * kPoseJoints;
constexpr u32 kRotBytes = sizeof(Math::Quaternion) * kPoseJoints;

// Nodes nested deeper than this contribute nothing. (A node that names
// itself, directly or through others, is refused when it is made; the
// bound stays for a ring closed later, by a blob replaced under its uid.)
constexpr int kMaxNesting = 32;
int gNesting = 0;
// A node is refused when it unfolds to too many animations, but only what
// is loaded when it is made is counted: nodes made before the ones they
// name are held here. Past this many nodes evaluated under one outermost
// evaluation, a node contributes nothing.
constexpr int kMaxNodeEvaluations = 4096;
int gNodeBudget = 0;

}  // namespace

PoseScratch::PoseScratch(bool withScale) {
  const u32 bytes = kRotBytes + kVecBytes * (withScale ? 2 : 1);
  block_ = Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, 16, eMemMgrTag_Anim, false);
  u8* p = static_cast<u8*>(block_);
  rot = reinterpret_cast<Math::Quaternion*>(p);
  tran = reinterpret_cast<Math::Vector*>(p + kRotBytes);
  scale = withScale ? reinterpret_cast<Math::Vector*>(p + kRotBytes + kVecBytes) : nullptr;
  SetIdentityPose(rot, scale, tran, 0, kPoseJoints);
}

PoseScratch::~PoseScratch() { Memory::FreeGlobalHeap(block_, Memory::GlobalHeap); }

void SetIdentityPose(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, int from, int to) {
  for (int j = from; j < to; ++j) {
    rot[j] = Math::quatIdentity;
    tran[j] = Math::Vector(0, 0, 0);
    if (scale) scale[j] = Math::Vector(1, 1, 1);
  }
}

void CopyPose(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& src) {
  for (int j = 0; j < kPoseJoints; ++j) {
    rot[j] = src.rot[j];
    tran[j] = src.tran[j];
    if (scale && src.scale) scale[j] = src.scale[j];
  }
}

void BlendPose(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& a,
               const PoseScratch& b, float f) {
  for (int j = 0; j < kPoseJoints; ++j) {
    Math::Lerp(tran[j], a.tran[j], b.tran[j], f);
    Math::Nlerp(rot[j], a.rot[j], b.rot[j], f);
    if (scale && a.scale && b.scale) Math::Lerp(scale[j], a.scale[j], b.scale[j], f);
  }
}

void MoveJointToward(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& layer, int j,
                     float f) {
  Math::Lerp(tran[j], tran[j], layer.tran[j], f);
  Math::Nlerp(rot[j], rot[j], layer.rot[j], f);
  if (scale && layer.scale) Math::Lerp(scale[j], scale[j], layer.scale[j], f);
}

void AddJoint(Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran, const PoseScratch& layer, int j,
              float w) {
  Math::Vector lt;
  Math::Quaternion lr;
  Math::Lerp(lt, Math::Vector(Math::vec3Zero), layer.tran[j], w);
  Math::Nlerp(lr, Math::quatIdentity, layer.rot[j], w);
  tran[j] += lt;
  Math::Mul(rot[j], rot[j], lr);
  if (scale && layer.scale) {
    Math::Vector ls;
    Math::Lerp(ls, Math::Vector(Math::vec3One), layer.scale[j], w);
    Math::Mul(scale[j], scale[j], ls);
  }
}

AnimRef ResolveAnim(u64 uid) {
  AnimRef a;
  EntityManager* mgr = GetEntityManager();
  EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  if (!h) return a;
  if (Util::IsType<ComboAnimBlobEntity>(h->typeID)) {
    // The handle's type says its blob passed the clip check; its entity, when
    // there is one, holds it (and any live replacement).
    auto* e = static_cast<ComboAnimBlobEntity*>(h->GetEntity());
    a.clip = e ? e->v2data : static_cast<const ComboAnimBlobAssetV2*>(h->BlobData());
  } else if (IsAnimNodeType(h->typeID) && h->GetEntity()) {
    a.node = static_cast<AnimBaseNode*>(h->GetEntity());
  }
  return a;
}

float AnimDuration(const AnimRef& a) {
  if (a.clip) return a.clip->duration;
  if (a.node) return a.node->m_duration;
  return 0.0f;
}

bool AnimAdditive(const AnimRef& a) {
  if (a.clip) return a.clip->GetAnimAdditive();
  return a.node && a.node->m_isAdditive;
}

bool EvaluateAnim(const AnimRef& a, float time, const Graphics::Skeleton* skeleton, PoseScratch& out) {
  if (a.clip) {
    const float t = Math::fmod(time, a.clip->duration);
    a.clip->RefEvalJoints(t, &out.rot[0].v.x, out.scale ? &out.scale[0].x : nullptr, &out.tran[0].x,
                          sizeof(Math::Vector));
    return true;
  }
  if (!a.node || gNesting >= kMaxNesting) return false;
  if (gNesting == 0) gNodeBudget = kMaxNodeEvaluations;
  if (gNodeBudget == 0) return false;
  --gNodeBudget;
  ++gNesting;
  a.node->Evaluate(time, skeleton, out.rot, out.scale, out.tran);
  --gNesting;
  return true;
}

}  // namespace World
