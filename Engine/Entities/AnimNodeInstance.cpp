/*
 * Layers the animations of a blend node over a pose supplied by the caller. CreateTree builds one
 * playing instance per blend record, PlayChild starts one with its fade times, and Update passes
 * the elapsed time to the instances. Evaluate then normalises the blended children against the
 * base pose and adds the additive ones on top. Evaluating also changes state: an instance found
 * past its end rewinds or stops there, so a second Evaluate without an Update can give a different
 * pose.
 */
#include "Engine/Entities/AnimNodeInstance.h"

#include "Engine/Entities/AnimNode.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/ComboAnimAsset.h"

#include <algorithm>

namespace World {

namespace {

// Weights are compared by magnitude, so negative ones count; anything this small is treated as no
// layer at all, which also keeps the blend from dividing by a sum near zero.
constexpr float kMinLayerWeight = 0.00001f;

// A fade time of 0 fades at once: no division by it.
float Ratio(float num, float den) { return den != 0.0f ? num / den : 0.0f; }

int SkeletonGroupCount(const Graphics::Skeleton* s) { return s ? s->groupCount : 0; }

// A layer of the root's blend: the child's pose and its fade weight.
struct Layer {
  // Indexes the blend record and the child alike.
  int index;
  float fade;
  // Heap block owned by the root's Evaluate, which deletes it once the layer is mixed in.
  PoseScratch* pose;
};

}  // namespace

// --- Instances ---------------------------------------------------------------------

void AnimBaseNodeInstance::Activate(bool force, bool looping, bool mirror) {
  // Without force, a running instance keeps its time and its flags.
  if (!force && m_isActive) return;
  m_isActive = true;
  m_time = 0.0f;
  m_isLooping = looping;
  m_isMirror = mirror;
}

// Past its end (a non-looping instance is evaluated once more before it
// stops) the fade-out's (d - t) / fo would turn negative and push the pose
// away from the layer: it gives no weight instead.
float AnimBaseNodeInstance::GetFadeWeight(float fi, float fo) const {
  const float d = GetDuration();
  const float t = m_time;
  const float out = std::max(0.0f, Ratio(d - t, fo));
  // True when the fades leave a plateau: with d = 1 and both fades 0.15, the weight rises until
  // 0.15, stays 1 until 0.85, then falls.
  if (fi < d - fo) {
    if (t < fi) return Ratio(t, fi);
    if (t < d - fo) return 1.0f;
    return out;
  }
  // The fades overlap, so the ramps are cut where they meet. With d = 0.2 and both fades 0.15, m =
  // 0.1, and either ramp gives about 0.67 there; full weight is never reached.
  const float m = Ratio(fi * d, fo + fi);
  return t < m ? Ratio(t, fi) : out;
}

void AnimNodeInstance::Evaluate(const Graphics::Skeleton* skeleton, Math::Quaternion* rot, Math::Vector* scale,
                                Math::Vector* tran) {
  if (!m_isActive || !m_animNodeEntity) return;
  m_animNodeEntity->Evaluate(m_time, skeleton, rot, scale, tran);
  // Tested after the pose is made, so the evaluation that passes the end still delivers one. A
  // loop restarts at exactly 0 and drops the overshoot.
  if (m_animNodeEntity->m_duration < m_time) {
    if (m_isLooping) {
      m_time = 0.0f;
    } else {
      m_isActive = false;
    }
  }
}

float AnimNodeInstance::GetDuration() const { return m_animNodeEntity ? m_animNodeEntity->m_duration : 0.0f; }

void AnimClipNodeInstance::Evaluate(const Graphics::Skeleton* skeleton, Math::Quaternion* rot, Math::Vector* scale,
                                    Math::Vector* tran) {
  if (!m_isActive || !m_v2data) return;
  int last = skeleton ? skeleton->groupCount + skeleton->skinJointTotal : 0;
  if (last > kPoseJoints) last = kPoseJoints;
  SetIdentityPose(rot, scale, tran, m_v2data->jointCount, last);
  m_v2data->RefEvalJoints(m_time, &rot[0].v.x, scale ? &scale[0].x : nullptr, &tran[0].x, sizeof(Math::Vector));
  if (m_isMirror && skeleton) skeleton->ApplyMirror(tran, rot, scale, m_v2data->GetAnimAdditive(), kPoseJoints);
  if (m_time > m_v2data->duration) {
    if (m_isLooping) {
      m_time = 0.0f;
    } else {
      m_isActive = false;
    }
  }
}

bool AnimClipNodeInstance::HasScale() const { return m_v2data && m_v2data->HasScale(); }

float AnimClipNodeInstance::GetDuration() const { return m_v2data ? static_cast<float>(m_v2data->duration) : 0.0f; }

// --- The root ------------------------------------------------------------------------

AnimRootNodeInstance::AnimRootNodeInstance() {
  // These defaults hold for a child until PlayChild stores its own fade times.
  for (int i = 0; i < kMaxChildren; ++i) m_fadeInTime[i] = m_fadeOutTime[i] = 0.15f;
}

// A null node leaves the tree empty, and Evaluate then yields just the base pose.
void AnimRootNodeInstance::CreateTree(AnimBlendNode* node) {
  DestroyTree();
  if (!node) return;
  m_animRootBlendNode = node;
  const int n = node->AnimationCount();
  m_numChildren = n > kMaxChildren ? kMaxChildren : n;
  for (int i = 0; i < m_numChildren; ++i) {
    // A record that resolves to neither a clip nor a node leaves its slot null, so child and
    // record indices stay equal.
    const AnimRef a = ResolveAnim(node->Record(i).Animation);
    if (a.clip) {
      m_child[i] = new (Memory::GlobalHeap, eMemMgrTag_Anim) AnimClipNodeInstance(a.clip);
    } else if (a.node) {
      m_child[i] = new (Memory::GlobalHeap, eMemMgrTag_Anim) AnimNodeInstance(a.node);
    }
  }
}

void AnimRootNodeInstance::DestroyTree() {
  for (AnimBaseNodeInstance*& c : m_child) {
    Memory::Delete(Memory::GlobalHeap, c);
    c = nullptr;
  }
  m_animRootBlendNode = nullptr;
  m_numChildren = 0;
}

// The index and the tree are checked before the record is read. The weight is looked up on each
// call, so a change to the record takes effect at once.
bool AnimRootNodeInstance::Guarded(int index) const {
  return index >= 0 && index < kMaxChildren && m_animRootBlendNode && index < m_animRootBlendNode->AnimationCount() &&
         Math::abs(m_animRootBlendNode->Record(index).BlendWeight.Get()) > kMinLayerWeight && m_child[index];
}

void AnimRootNodeInstance::PlayChild(int index, bool looping, bool mirror, float fadeInTime, float fadeOutTime) {
  if (!Guarded(index)) return;
  m_fadeInTime[index] = fadeInTime;
  m_fadeOutTime[index] = fadeOutTime;
  // Forced, so playing a child that is already active restarts it from time 0.
  m_child[index]->Activate(true, looping, mirror);
}

void AnimRootNodeInstance::StopChild(int index) {
  if (Guarded(index)) m_child[index]->Deactivate();
}

// Ignores the blend weight, unlike PlayChild and StopChild.
bool AnimRootNodeInstance::IsChildActive(int index) const {
  if (index < 0 || index >= kMaxChildren || !m_animRootBlendNode || index >= m_animRootBlendNode->AnimationCount())
    return false;
  return m_child[index] && m_child[index]->IsActive();
}

void AnimRootNodeInstance::Update(float dt) {
  for (AnimBaseNodeInstance* c : m_child) {
    if (c) c->Update(dt);
  }
}

// Expects a tree and an index below m_numChildren; Evaluate ensures both. A child refused here is
// not evaluated, so its end is not noticed either.
bool AnimRootNodeInstance::Takes(int i, s32 op) const {
  const AnimBlendNodeAsset::AnimBlend& r = m_animRootBlendNode->Record(i);
  return r.Operation == op && Math::abs(r.BlendWeight.Get()) > kMinLayerWeight && m_child[i] && m_child[i]->IsActive();
}

void AnimRootNodeInstance::Evaluate(const AnimRSTNode& rst, const Graphics::Skeleton* skeleton, Math::Quaternion* rot,
                                    Math::Vector* scale, Math::Vector* tran) {
  auto& base = const_cast<AnimRSTNode&>(rst);  // the base node only reads its arrays
  if (!m_animRootBlendNode) {
    base.Evaluate(0.0f, skeleton, rot, scale, tran);
    return;
  }
  const int groups = SkeletonGroupCount(skeleton);
  auto evaluateChild = [&](int i) {
    AnimBaseNodeInstance* c = m_child[i];
    auto* pose = new (Memory::GlobalHeap, eMemMgrTag_Anim) PoseScratch(scale && c->HasScale());
    c->Evaluate(skeleton, pose->rot, pose->scale, pose->tran);
    // The fade is read after evaluation, hence from the rewound time if the child has just looped.
    return Layer{i, c->GetFadeWeight(m_fadeInTime[i], m_fadeOutTime[i]), pose};
  };

  // Blend pass: the base pose keeps the weight the children leave, max(0, 1 - s).
  Layer layers[kMaxChildren];
  int count = 0;
  for (int i = 0; i < m_numChildren; ++i) {
    if (Takes(i, AnimBlendNodeAsset::BlendOp_Normalize)) layers[count++] = evaluateChild(i);
  }
  base.Evaluate(0.0f, skeleton, rot, scale, tran);
  float acc[kPoseJoints];
  for (int j = 0; j < kPoseJoints; ++j) {
    float s = 0.0f;
    for (int k = 0; k < count; ++k) {
      const AnimBlendNodeAsset::AnimBlend& r = m_animRootBlendNode->Record(layers[k].index);
      const float w = layers[k].fade * r.BlendWeight * GetBoneWeight(r, j, groups);
      // Must drop the same weights as the mixing loop below, or the base's share would not match
      // what is mixed in.
      if (Math::abs(w) > kMinLayerWeight) s += w;
    }
    acc[j] = s < 1.0f ? 1.0f - s : 0.0f;
  }
  for (int k = 0; k < count; ++k) {
    const Layer& l = layers[k];
    const AnimBlendNodeAsset::AnimBlend& r = m_animRootBlendNode->Record(l.index);
    for (int j = 0; j < kPoseJoints; ++j) {
      const float w = l.fade * r.BlendWeight * GetBoneWeight(r, j, groups);
      if (!(Math::abs(w) > kMinLayerWeight)) continue;
      acc[j] += w;
      if (!(Math::abs(acc[j]) > kMinLayerWeight)) continue;  // weights that cancel out
      // acc is the weight mixed so far, so each step moves by the layer's share of it. Weights 0.5
      // and 0.25 leave the base 0.25; the steps are 0.5 / 0.75 and 0.25 / 1, ending at shares
      // 0.25, 0.5 and 0.25. Weights 1 and 1 leave the base nothing and end at half each.
      MoveJointToward(rot, scale, tran, *l.pose, j, w / acc[j]);
    }
    Memory::Delete(Memory::GlobalHeap, l.pose);
  }

  // Add pass: each child scaled by weight, fade and bone mask towards the
  // identity and added on.
  for (int i = 0; i < m_numChildren; ++i) {
    if (!Takes(i, AnimBlendNodeAsset::BlendOp_Add)) continue;
    // Evaluated before its weight is tested, so a child faded to nothing still loops or stops.
    const Layer l = evaluateChild(i);
    const AnimBlendNodeAsset::AnimBlend& r = m_animRootBlendNode->Record(i);
    const float a = r.BlendWeight * l.fade;
    if (Math::abs(a) > kMinLayerWeight) {
      for (int j = 0; j < kPoseJoints; ++j) AddJoint(rot, scale, tran, *l.pose, j, a * GetBoneWeight(r, j, groups));
    }
    Memory::Delete(Memory::GlobalHeap, l.pose);
  }
}

void AnimRootNodeInstance::Evaluate(const AnimRSTNode& rst, const Graphics::Skeleton* skeleton, float* outRot,
                                    float* outScale, float* outTran, int vec3stride, int boneCount) {
  // The blend runs in scratch arrays and is copied out last, so the outputs may be the arrays that
  // rst reads.
  PoseScratch out(outScale != nullptr);
  Evaluate(rst, skeleton, out.rot, out.scale, out.tran);
  const int n = boneCount < 0 ? 0 : boneCount > kPoseJoints ? kPoseJoints : boneCount;
  // Bytes to floats: a stride of 16 steps 4 floats. Rotations are packed and ignore it.
  const int stride = vec3stride / 4;
  for (int j = 0; j < n; ++j) {
    float* r = outRot + 4 * j;
    r[0] = out.rot[j].v.x;
    r[1] = out.rot[j].v.y;
    r[2] = out.rot[j].v.z;
    r[3] = out.rot[j].v.w;
    out.tran[j].CopyToArray(outTran + j * stride);
    if (outScale) out.scale[j].CopyToArray(outScale + j * stride);
  }
}

}  // namespace World
