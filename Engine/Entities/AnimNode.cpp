/*
 * Builds and runs the animation nodes, which combine clips and other nodes, named by uid, into one
 * pose. A create function first walks the graph of names and refuses a node that names itself or
 * unfolds too far; the constructor then activates the named handles and calls Reset to derive
 * durations, start times or parameter maps. Evaluate resolves the names, plays them into scratch
 * poses and merges the results, while visibility follows a single chosen animation. A live update
 * copies tunable values into the live record and runs Reset again, so Reset must rebuild whatever
 * is derived from the record.
 */
#include "Engine/Entities/AnimNode.h"

#include "Engine/Graphics/Skeleton.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/Sort.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace World {

namespace {

// Weights of this magnitude or less count as zero, which also keeps the blend node from dividing
// by a sum close to zero.
constexpr float kMinWeight = 0.00001f;

const Util::RTTID_Registrar gBlendNode(Util::RTTID_AnimBlendNode, nullptr, &AnimBlendNodeAsset::Create);
const Util::RTTID_Registrar gSequenceNode(Util::RTTID_AnimSequenceNode, nullptr, &Vuva::AnimSequenceNodeAsset::Create);
const Util::RTTID_Registrar gParamNode(Util::RTTID_AnimParamNode, nullptr, &Vuva::AnimParamNodeAsset::Create);
const Util::RTTID_Registrar gSelectNode(Util::RTTID_AnimSelectNode, nullptr, &Vuva::AnimSelectNodeAsset::Create);

// Entries of a schema array a node plays: at most kMaxAnims.
template <class T>
int Clamped(const Schema::Array<T>& a) {
  // The comparison is made unsigned, before the cast: a count of 0xFFFFFFFF is cut to kMaxAnims
  // instead of turning into -1.
  const u32 n = a.count;
  return n > static_cast<u32>(AnimBaseNode::kMaxAnims) ? AnimBaseNode::kMaxAnims : static_cast<int>(n);
}

// The animations a node record names, read from the record as loaded.
int NamedCount(const AnimBlendNodeAsset& a) {
  // A negative count means no animations. Unlike the list nodes, a blend node is not cut at
  // kMaxAnims, as it keeps no array of that size per animation here.
  const s32 n = a.AnimationCount;
  return n > 0 ? n : 0;
}
u64 NamedUid(const AnimBlendNodeAsset& a, int i) { return a.AnimationData.Get()[i].Animation; }
template <class Asset>
int NamedCount(const Asset& a) {
  return Clamped(a.Animations);
}
template <class Asset>
u64 NamedUid(const Asset& a, int i) {
  return a.Animations.data.Get()[i].Animation;
}

// f of the record of a node of type tid (one of the four node types).
template <class F>
auto WithNodeRecord(unsigned tid, const void* asset, F f) {
  // The return type is deduced once for the whole function, so f must return the same type for all
  // four records.
  switch (tid) {
    case Util::RTTID_AnimBlendNode:
      return f(*static_cast<const AnimBlendNodeAsset*>(asset));
    case Util::RTTID_AnimSequenceNode:
      return f(*static_cast<const Vuva::AnimSequenceNodeAsset*>(asset));
    case Util::RTTID_AnimParamNode:
      return f(*static_cast<const Vuva::AnimParamNodeAsset*>(asset));
    default:
      return f(*static_cast<const Vuva::AnimSelectNodeAsset*>(asset));
  }
}

// A node's evaluation visits every path through the nodes it names: more
// than this many, counting the node and each animation on every path, and
// the node is refused.
constexpr u64 kMaxUnfolded = 4096;

// Walks the records of the nodes a node names, as loaded (the nodes need
// not be made yet), each once. Answers why the node is refused: it names
// itself, directly or through other nodes (its evaluation would never end
// and it would keep itself active), or it unfolds to more than kMaxUnfolded
// animations. A cycle that does not pass through the node is left to the
// nodes on it, which are refused when they are made.
const char* CheckNamedGraph(u64 self, unsigned tid, const void* asset) {
  struct Step {
    const void* asset;
    unsigned tid;
    int next;
    int count;
    u64 unfolded;  // the node and what its walked names unfold to
    u64 uid;
  };
  // Cannot be mistaken for a total, because the walk stops as soon as a total passes kMaxUnfolded.
  constexpr u64 kOnPath = ~0ull;
  auto stepOf = [](u64 uid, unsigned t, const void* a) {
    return Step{a, t, 0, WithNodeRecord(t, a, [](const auto& r) { return NamedCount(r); }), 1, uid};
  };
  EntityManager* mgr = GetEntityManager();
  std::unordered_map<u64, u64> seen{{self, kOnPath}};  // uid: kOnPath, or what a node walked whole unfolds to
  // An explicit stack replaces recursion, so a long chain of nodes costs heap memory and not call
  // stack. A node that names B twice, where B names three clips, counts 1, then 5 when B (1 + 3)
  // is popped, then 9 when the second mention adds B's stored 4.
  std::vector<Step> path{stepOf(self, tid, asset)};
  while (true) {
    Step& s = path.back();
    if (s.next == s.count) {
      // Copied, because pop_back destroys the step that s refers to.
      const Step done = s;
      path.pop_back();
      if (path.empty()) return nullptr;
      seen[done.uid] = done.unfolded;
      path.back().unfolded += done.unfolded;
      // Each level that names the next one twice doubles the total: eleven such levels above a
      // clip give 4095 and pass, twelve would give 8191 and are refused, though only a dozen
      // records are walked. Both terms of a sum stay within the limit, so the u64 cannot overflow.
      if (path.back().unfolded > kMaxUnfolded) return "it unfolds to too many animations";
      continue;
    }
    const u64 uid = WithNodeRecord(s.tid, s.asset, [&](const auto& r) { return NamedUid(r, s.next); });
    // Advanced before any descent, so the walk goes on with the following name when the child is
    // popped. It also has to happen before push_back, which may move the steps and leave s
    // dangling.
    ++s.next;
    if (uid == self) return "it names itself";
    const auto known = seen.find(uid);
    // The manager is asked only about uids not met before; without a manager each name counts as
    // one animation.
    EntityHandleBase* h = known == seen.end() && mgr ? mgr->FindHandle(uid) : nullptr;
    if (h && IsAnimNodeType(h->typeID) && h->BlobData()) {
      seen.emplace(uid, kOnPath);
      path.push_back(stepOf(uid, h->typeID, h->BlobData()));
      continue;
    }
    // A clip, nothing, or a node walked before (one on a cycle elsewhere
    // counts once).
    s.unfolded += known != seen.end() && known->second != kOnPath ? known->second : 1;
    if (s.unfolded > kMaxUnfolded) return "it unfolds to too many animations";
  }
}

// Every node kind: refused, with a report, when what it names would make
// it name itself or unfold without measure.
template <class Node, class Asset, unsigned kTid>
Entity* CreateNode(EntityHandleBase* handle, void* asset) {
  const u64 uid = handle ? handle->blobUID : 0;
  // The check comes before the allocation, so a refused node leaves nothing to free and has
  // activated nothing.
  if (const char* why = CheckNamedGraph(uid, kTid, asset)) {
    OSReport("Anim: node %016llx refused: %s\n", static_cast<unsigned long long>(uid), why);
    return nullptr;
  }
  return new (Memory::GlobalHeap, eMemMgrTag_Anim) Node(handle, static_cast<Asset*>(asset));
}

// The parameter values of the animations a node plays are finite numbers:
// they are sorted into the node's map, whose order a value that is not a
// number (or two infinities, whose difference is not) would break.
template <class Asset>
bool FiniteParameters(const Asset& a) {
  // Looks at the clamped count, the same entries that later go into the parameter map.
  const int n = Clamped(a.Animations);
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(a.Animations.data.Get()[i].Parameter.Get())) return false;
  return true;
}

void ReportNonFiniteParameters(u64 uid, const char* what) {
  OSReport("Anim: node %016llx %s: an animation's parameter is not a finite number\n",
           static_cast<unsigned long long>(uid), what);
}

// The nodes that choose by a parameter: refused, with a report, when a
// parameter value is not a finite number.
template <class Node, class Asset, unsigned kTid>
Entity* CreateParamNode(EntityHandleBase* handle, void* asset) {
  // Has to come before construction, because the constructor's Reset already sorts the parameters.
  if (!FiniteParameters(*static_cast<const Asset*>(asset))) {
    ReportNonFiniteParameters(handle ? handle->blobUID : 0, "refused");
    return nullptr;
  }
  return CreateNode<Node, Asset, kTid>(handle, asset);
}

int GroupCount(const Graphics::Skeleton* s) { return s ? s->groupCount : 0; }

// Fills all kPoseJoints joints, so a blend starts from defined values whatever the layers
// contribute. Without a skeleton the identity pose stands in; scale may be null when the caller
// wants none.
void SetBindPose(const Graphics::Skeleton* s, Math::Quaternion* rot, Math::Vector* scale, Math::Vector* tran) {
  if (!s) {
    SetIdentityPose(rot, scale, tran, 0, kPoseJoints);
    return;
  }
  for (int j = 0; j < kPoseJoints; ++j) {
    tran[j] = s->bindTran[j];
    rot[j] = s->bindRot[j];
    if (scale) scale[j] = s->bindScale[j];
  }
}

}  // namespace

Entity* AnimBlendNodeAsset::Create(EntityHandleBase* handle, void* asset) {
  return CreateNode<AnimBlendNode, AnimBlendNodeAsset, Util::RTTID_AnimBlendNode>(handle, asset);
}

}  // namespace World

namespace Vuva {

World::Entity* AnimSequenceNodeAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateNode<World::AnimSequenceNode, AnimSequenceNodeAsset, Util::RTTID_AnimSequenceNode>(handle,
                                                                                                          asset);
}
World::Entity* AnimParamNodeAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateParamNode<World::AnimParamNode, AnimParamNodeAsset, Util::RTTID_AnimParamNode>(handle, asset);
}
World::Entity* AnimSelectNodeAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateParamNode<World::AnimSelectNode, AnimSelectNodeAsset, Util::RTTID_AnimSelectNode>(handle,
                                                                                                         asset);
}

}  // namespace Vuva

namespace World {

// Guards the record walk: WithNodeRecord treats an id it does not know as a select node, so other
// types must be kept away from it.
bool IsAnimNodeType(unsigned tid) {
  return tid == Util::RTTID_AnimBlendNode || tid == Util::RTTID_AnimSequenceNode || tid == Util::RTTID_AnimParamNode ||
         tid == Util::RTTID_AnimSelectNode;
}

// Joints below groupCount have full weight whatever the record says, and custom weights are stored
// from joint groupCount on. With groupCount 4, joint 6 reads entry 2; if the record holds just two
// weights, the joint gets 0.
float GetBoneWeight(const AnimBlendNodeAsset::AnimBlend& r, int j, int groupCount) {
  if (j < groupCount) return 1.0f;
  if (r.boneWeightType != AnimBlendNodeAsset::BoneWeight_Custom) return r.UniformBoneWeight;
  const s64 k = j - groupCount;
  return k < r.BoneWeightCount ? r.BoneWeightData.Get()[k].Get() : 0.0f;
}

// --- The base ---------------------------------------------------------------------

AnimBaseNode::AnimBaseNode(EntityHandleBase* handle) : Entity(handle) {}

// Called from the constructors of the derived nodes and not from the base one, since the count and
// the uids come from the derived node's record, which is not in place while the base is being
// built.
void AnimBaseNode::Activate() {
  const int n = AnimationCount();
  EntityManager* mgr = GetEntityManager();
  if (n <= 0 || !mgr) return;
  activated_ = NewArray<EntityHandleBase*>(Memory::GlobalHeap, eMemMgrTag_Anim, n);
  activatedCount_ = n;
  for (int i = 0; i < n; ++i) {
    EntityHandleBase* h = mgr->FindHandle(AnimationUID(i));
    // A handle that was not found is stored as null, so index i here keeps matching
    // AnimationUID(i) when Deactivate compares them.
    activated_[i] = h;
    if (h) h->Activate(Util::Referrer(this));
  }
}

// Only the handles this node activated, and only while they are still the
// ones their uids name.
void AnimBaseNode::Deactivate() {
  EntityManager* mgr = GetEntityManager();
  for (int i = 0; i < activatedCount_; ++i) {
    EntityHandleBase* h = activated_[i];
    if (h && mgr && mgr->FindHandle(AnimationUID(i)) == h) h->Deactivate(Util::Referrer(this));
  }
  DeleteArray(Memory::GlobalHeap, activated_, activatedCount_);
  activated_ = nullptr;
  activatedCount_ = 0;
  AnimBaseNode* self = this;
  // The node frees itself, so nothing may touch it after Deactivate. The heap is the one
  // CreateNode allocated it from.
  Memory::Delete(Memory::GlobalHeap, self);
}

void AnimBaseNode::Reset() {
  CalculateAnimDuration();
  CheckAnimationType();
}

void AnimBaseNode::Evaluate(float, const Graphics::Skeleton*, Math::Quaternion*, Math::Vector*, Math::Vector*) {}

bool AnimBaseNode::EvalVisibility(float, u32, u8&) { return false; }

int AnimBaseNode::GetVisibilityCount(float) { return 0; }

// Starts from 0, so a node without animations has length 0 and a negative length can never win.
float AnimBaseNode::MaxDuration() const {
  float d = 0.0f;
  for (int i = 0; i < AnimationCount(); ++i) {
    const float di = AnimDuration(ResolveAnim(AnimationUID(i)));
    if (di > d) d = di;
  }
  return d;
}

void AnimBaseNode::CheckFirstAnimationType() {
  const int n = AnimationCount();
  if (n == 0) return;
  bool additive = true;
  for (int i = 0; i < n; ++i) {
    const AnimRef a = ResolveAnim(AnimationUID(i));
    if (!a.Resolved()) continue;
    if (i == 0) {
      additive = AnimAdditive(a);
    } else if (AnimAdditive(a) != additive) {
      // The answer is the first animation's kind; a later one that differs ends the search without
      // changing it.
      break;
    }
  }
  m_isAdditive = additive;
}

// With local set, time already counts from the animation's own start and is passed on unchanged;
// otherwise it is wrapped into the clip, so time 5 in a clip of length 2 reads at 1. Nodes get the
// time as it is. The range check makes an index of -1, used for "nothing selected", answer false.
bool AnimBaseNode::AnimVisibility(int i, float time, u32 vis, u8& partIndex, bool local) const {
  if (i < 0 || i >= AnimationCount()) return false;
  const AnimRef a = ResolveAnim(AnimationUID(i));
  if (a.clip) return a.clip->RefEvalVisibility(local ? time : Math::fmod(time, a.clip->duration), vis, partIndex);
  if (a.node) return a.node->EvalVisibility(time, vis, partIndex);
  return false;
}

int AnimBaseNode::AnimVisibilityCount(int i, float time) const {
  if (i < 0 || i >= AnimationCount()) return 0;
  const AnimRef a = ResolveAnim(AnimationUID(i));
  if (a.clip) return a.clip->visCount;
  if (a.node) return a.node->GetVisibilityCount(time);
  return 0;
}

void AnimBaseNode::RTUDebugReset(u64 uid, Asset& newAsset) {
  RTUDebugReset(uid, &newAsset, Memory::GetMemorySize(&newAsset));
}

void AnimBaseNode::RTUDebugReset(u64, void* fresh, u32 size) {
  const Schema::Record* record = LiveRecord();
  if (!record || !fresh) return;
  // The fresh record is converted in place before a value is read from it. When that fails, the
  // live record and the state derived from it stay as they were.
  if (!Schema::Fix(*record, fresh, size, Platform::AddressToWord(fresh))) {
    OSReport("Anim: live update of %016llx refused\n", static_cast<unsigned long long>(GetAssetID()));
    return;
  }
  TakeTunables(fresh);
  // Durations, start times and parameter maps were computed from the old values, so they are
  // derived again.
  Reset();
}

// --- Blend node ---------------------------------------------------------------------

AnimBlendNode::AnimBlendNode(EntityHandleBase* handle, AnimBlendNodeAsset* asset)
    : AnimBaseNode(handle), m_asset(asset) {
  // Activation goes first, so the named animations are active by the time Reset asks for their
  // durations and kinds.
  Activate();
  Reset();
}

int AnimBlendNode::AnimationCount() const { return NamedCount(*m_asset); }

u64 AnimBlendNode::AnimationUID(int i) const { return NamedUid(*m_asset, i); }

void AnimBlendNode::Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* rot, Math::Vector* scale,
                             Math::Vector* tran) {
  const int n = AnimationCount();
  if (n == 0) return;
  const int groups = GroupCount(skeleton);
  // Normalising pass: the first contributing layer replaces the bind pose,
  // the result is the weight-normalised average of the layers.
  SetBindPose(skeleton, rot, scale, tran);
  // Sum of the weights applied so far, kept per joint because bone weights differ between joints.
  // Layers of weight 1 and 3 move a joint by 1/1, which replaces the bind pose, then by 3/4, which
  // leaves shares of 25 and 75 percent.
  float acc[kPoseJoints] = {};
  for (int r = 0; r < n; ++r) {
    const AnimBlendNodeAsset::AnimBlend& rec = Record(r);
    const float bw = rec.BlendWeight;
    // Written as a negated "greater than" so that a weight that is not a number is skipped too.
    if (rec.Operation != AnimBlendNodeAsset::BlendOp_Normalize || !(Math::abs(bw) > kMinWeight)) continue;
    PoseScratch layer(scale != nullptr);
    // A layer that gives no pose adds nothing to the sums, so the remaining layers share its part.
    if (!EvaluateAnim(ResolveAnim(rec.Animation), time, skeleton, layer)) continue;
    for (int j = 0; j < kPoseJoints; ++j) {
      const float w = GetBoneWeight(rec, j, groups) * bw;
      if (!(Math::abs(w) > kMinWeight)) continue;
      acc[j] += w;
      if (!(Math::abs(acc[j]) > kMinWeight)) continue;  // weights that cancel out: no direction to move in
      MoveJointToward(rot, scale, tran, layer, j, w / acc[j]);
    }
  }
  // Additive pass: each layer scaled towards the identity, then added on.
  for (int r = 0; r < n; ++r) {
    const AnimBlendNodeAsset::AnimBlend& rec = Record(r);
    const float bw = rec.BlendWeight;
    if (rec.Operation != AnimBlendNodeAsset::BlendOp_Add || !(Math::abs(bw) > kMinWeight)) continue;
    // Additive weights are not divided by their sum: two layers of weight 1 both apply in full.
    // Running after the first loop makes the result independent of how the two operations are
    // mixed in the record.
    PoseScratch layer(scale != nullptr);
    if (!EvaluateAnim(ResolveAnim(rec.Animation), time, skeleton, layer)) continue;
    for (int j = 0; j < kPoseJoints; ++j) AddJoint(rot, scale, tran, layer, j, bw * GetBoneWeight(rec, j, groups));
  }
}

// Parts cannot be blended by weight, so animation 0 decides, whatever its operation or weight.
bool AnimBlendNode::EvalVisibility(float time, u32 vis, u8& partIndex) {
  return AnimVisibility(0, time, vis, partIndex, false);
}

int AnimBlendNode::GetVisibilityCount(float time) { return AnimVisibilityCount(0, time); }

void AnimBlendNode::TakeTunables(const void* freshRecord) {
  const auto* fresh = static_cast<const AnimBlendNodeAsset*>(freshRecord);
  // The live arrays keep their size, so values are taken only when the counts agree. The animation
  // uids are left alone, because the node holds activated handles for them and its graph was
  // checked with them.
  if (fresh->AnimationCount != m_asset->AnimationCount) return;
  for (int i = 0; i < AnimationCount(); ++i) {
    AnimBlendNodeAsset::AnimBlend& cur = m_asset->AnimationData.Get()[i];
    const AnimBlendNodeAsset::AnimBlend& f = fresh->AnimationData.Get()[i];
    cur.Operation = f.Operation;
    cur.BlendWeight = f.BlendWeight;
    // The type decides whether the uniform weight or the array is read, so a record of the other
    // type has no matching values to take.
    if (cur.boneWeightType != f.boneWeightType) continue;
    if (cur.boneWeightType != AnimBlendNodeAsset::BoneWeight_Custom) {
      cur.UniformBoneWeight = f.UniformBoneWeight;
    } else if (cur.BoneWeightCount == f.BoneWeightCount) {
      for (s32 k = 0; k < cur.BoneWeightCount; ++k) cur.BoneWeightData.Get()[k] = f.BoneWeightData.Get()[k];
    }
  }
}

// --- Nodes over a list of animations ---------------------------------------------------

template <class Asset>
int AnimListNode<Asset>::AnimationCount() const {
  return NamedCount(*m_asset);
}

template <class Asset>
u64 AnimListNode<Asset>::AnimationUID(int i) const {
  return NamedUid(*m_asset, i);
}

// The member templates are defined in this source file, so they are instantiated here for the list
// nodes that use them.
template class AnimListNode<Vuva::AnimSequenceNodeAsset>;
template class AnimListNode<Vuva::AnimParamNodeAsset>;
template class AnimListNode<Vuva::AnimSelectNodeAsset>;

// --- Sequence node ------------------------------------------------------------------

AnimSequenceNode::AnimSequenceNode(EntityHandleBase* handle, Vuva::AnimSequenceNodeAsset* asset)
    : AnimListNode(handle, asset) {
  Activate();
  Reset();
}

void AnimSequenceNode::Reset() {
  AnimBaseNode::Reset();
  CalculateAnimStart();
}

// Animations play one after another, so their lengths add up; blend times do not shorten the
// total. Lengths of 2, 3 and 1 give 6.
void AnimSequenceNode::CalculateAnimDuration() {
  float d = 0.0f;
  for (int i = 0; i < AnimationCount(); ++i) d += AnimDuration(ResolveAnim(AnimationUID(i)));
  m_duration = d;
}

// Each start is the previous start plus the previous length: lengths 2, 3 and 1 start at 0, 2 and
// 5. The last length is not needed, hence the bound i + 1.
void AnimSequenceNode::CalculateAnimStart() {
  m_startTime[0] = 0.0f;
  for (int i = 0; i + 1 < AnimationCount(); ++i) {
    const AnimRef a = ResolveAnim(AnimationUID(i));
    if (a.Resolved()) m_startTime[i + 1] = m_startTime[i] + AnimDuration(a);
  }
}

// Searches from the back for the latest start already reached: with starts 0, 2 and 5, time 4
// gives 1. Times before the first start give 0, as does an empty node, where AnimVisibility then
// rejects the index.
int AnimSequenceNode::GetPrimaryAnimationIndex(float time) const {
  for (int n = AnimationCount() - 1; n >= 0; --n) {
    if (m_startTime[n] <= time) return n;
  }
  return 0;
}

void AnimSequenceNode::Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* rot,
                                Math::Vector* scale, Math::Vector* tran) {
  const int count = AnimationCount();
  if (count == 0) return;
  int n = count - 1;
  while (n >= 0 && !(m_startTime[n] <= time)) --n;
  // These defaults hold when no start has been reached: the first animation plays alone, without a
  // blend.
  int from = -1, into = 0;
  float f = 0.0f;
  if (n >= 0) {
    into = n;
    const float diff = time - m_startTime[n];
    const float blend = m_asset->Animations.data.Get()[n].BlendTime;
    // The blend time belongs to the incoming animation. With a start at 2, a blend time of 0.5 and
    // time 2.1, diff is 0.1 and f is 0.2. As diff is not negative here, passing the test means
    // blend is above zero and the division is sound.
    if (blend > diff && n > 0) {
      from = n - 1;
      f = diff / blend;
    }
  }
  PoseScratch b(scale != nullptr);
  const bool haveInto = EvaluateAnim(ResolveAnim(AnimationUID(into)), time - m_startTime[into], skeleton, b);
  if (from >= 0) {
    PoseScratch a(scale != nullptr);
    // The outgoing animation stays on its own clock, counted from its own start, so it is asked
    // for times past its length during the blend.
    if (EvaluateAnim(ResolveAnim(AnimationUID(from)), time - m_startTime[from], skeleton, a)) {
      if (haveInto) {
        BlendPose(rot, scale, tran, a, b, f);
      } else {
        CopyPose(rot, scale, tran, a);
      }
      return;
    }
  }
  // Reached without a blend or when the outgoing animation gave no pose. If neither gave one, the
  // caller's pose is left untouched.
  if (haveInto) CopyPose(rot, scale, tran, b);
}

bool AnimSequenceNode::EvalVisibility(float time, u32 vis, u8& partIndex) {
  const int n = GetPrimaryAnimationIndex(time);
  // The start is subtracted here, so the time is passed as local and a clip does not wrap it
  // again.
  return AnimVisibility(n, time - m_startTime[n], vis, partIndex, true);
}

int AnimSequenceNode::GetVisibilityCount(float time) {
  const int n = GetPrimaryAnimationIndex(time);
  return AnimVisibilityCount(n, time - m_startTime[n]);
}

void AnimSequenceNode::TakeTunables(const void* freshRecord) {
  const auto* fresh = static_cast<const Vuva::AnimSequenceNodeAsset*>(freshRecord);
  if (fresh->Animations.count != m_asset->Animations.count) return;
  for (int i = 0; i < AnimationCount(); ++i)
    m_asset->Animations.data.Get()[i].BlendTime = fresh->Animations.data.Get()[i].BlendTime;
}

// --- Nodes that choose by a parameter --------------------------------------------------

template <class Asset>
void AnimParamMapNode<Asset>::Reset() {
  // The map comes first, because choosing by the parameter searches it through Locate.
  PopulateParamMap();
  SetParameter(this->m_asset->Parameter);
  AnimBaseNode::Reset();
}

template <class Asset>
void AnimParamMapNode<Asset>::PopulateParamMap() {
  const int n = this->AnimationCount();
  const auto* entries = this->m_asset->Animations.data.Get();
  // Each entry keeps its index in the record, since sorting breaks the link between position and
  // animation. Parameters 3, 1 and 2 become the pairs (1, 1), (2, 2) and (3, 0).
  for (int j = 0; j < n; ++j) paramMap[j] = AnimParamMap{entries[j].Parameter, j};
  Util::QuickSortFloat(paramMap, n, sizeof(AnimParamMap), offsetof(AnimParamMap, parameter));
}

// A parameter that is not a number counts as below the first entry.
template <class Asset>
typename AnimParamMapNode<Asset>::Bracket AnimParamMapNode<Asset>::Locate(float p) const {
  // Needs at least one entry; SelectAnims turns an empty node away first. With parameters 0, 10
  // and 30, p = 15 gives i = 1 and f = 5/20 = 0.25.
  const int n = this->AnimationCount();
  if (!(p > paramMap[0].parameter)) return {0, true, 0.0f};
  // Past this line p lies strictly between the first and last values, so entry i + 1 exists for
  // the division below.
  if (p >= paramMap[n - 1].parameter) return {n - 1, true, 0.0f};
  int i = 0;
  while (i + 1 < n && p >= paramMap[i + 1].parameter) ++i;
  // The search passes over equal parameters to the last of them, so the next value is strictly
  // greater than p and the divisor cannot be zero.
  if (p == paramMap[i].parameter) return {i, true, 0.0f};
  return {i, false, (p - paramMap[i].parameter) / (paramMap[i + 1].parameter - paramMap[i].parameter)};
}

// The node's parameter whatever the count; the animations' values when
// there are as many.
template <class Asset>
void AnimParamMapNode<Asset>::TakeTunables(const void* freshRecord) {
  const auto* fresh = static_cast<const Asset*>(freshRecord);
  Asset* cur = this->m_asset;
  cur->Parameter = fresh->Parameter;
  if (fresh->Animations.count != cur->Animations.count) return;
  // The whole list is checked before the first value is copied, so the live parameters are
  // replaced together or not at all.
  if (!FiniteParameters(*fresh)) {
    ReportNonFiniteParameters(this->GetAssetID(), "keeps its animations' parameters");
    return;
  }
  for (int i = 0; i < this->AnimationCount(); ++i)
    cur->Animations.data.Get()[i].Parameter = fresh->Animations.data.Get()[i].Parameter;
}

template class AnimParamMapNode<Vuva::AnimParamNodeAsset>;
template class AnimParamMapNode<Vuva::AnimSelectNodeAsset>;

AnimParamNode::AnimParamNode(EntityHandleBase* handle, Vuva::AnimParamNodeAsset* asset)
    : AnimParamMapNode(handle, asset) {
  Activate();
  Reset();
}

void AnimParamNode::Reset() {
  // The second choice is written only while two animations blend, so both get a valid index before
  // the first selection.
  m_animsToEval[0] = m_animsToEval[1] = 0;
  AnimParamMapNode::Reset();
}

void AnimParamNode::SelectAnims(float p) {
  if (AnimationCount() == 0) {
    m_maxAnimEvals = 0;
    return;
  }
  const Bracket b = Locate(p);
  m_animsToEval[0] = paramMap[b.i].animIdx;
  // Outside a blend m_blendWeight keeps its old value; its readers look at m_maxAnimEvals first.
  m_maxAnimEvals = b.single ? 1 : 2;
  if (!b.single) {
    m_animsToEval[1] = paramMap[b.i + 1].animIdx;
    m_blendWeight = b.f;
  }
  // Without time warp the speeds may be stale, which does no harm because Evaluate then ignores
  // them.
  if (!m_asset->TimeWarp) return;
  m_timeWarpedSpeed[0] = m_timeWarpedSpeed[1] = 1.0f;
  if (m_maxAnimEvals == 2) {
    const float d0 = AnimDuration(ResolveAnim(AnimationUID(m_animsToEval[0])));
    const float d1 = AnimDuration(ResolveAnim(AnimationUID(m_animsToEval[1])));
    // Both animations are scaled to a common, blended length so that they end together. Lengths 1
    // and 2 at weight 0.5 give d = 1.5 and speeds 0.667 and 1.333: at time 1.5 they stand at 1 and
    // 2, their own ends.
    const float d = d0 + (d1 - d0) * m_blendWeight;
    if (d != 0.0f) {  // two animations without length play at their own speed
      m_timeWarpedSpeed[0] = d0 / d;
      m_timeWarpedSpeed[1] = d1 / d;
    }
  }
}

void AnimParamNode::Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* rot, Math::Vector* scale,
                             Math::Vector* tran) {
  if (AnimationCount() == 0 || m_maxAnimEvals == 0) return;
  bool have[2] = {false, false};
  PoseScratch a(scale != nullptr), b(scale != nullptr);
  PoseScratch* poses[2] = {&a, &b};
  for (int k = 0; k < m_maxAnimEvals; ++k) {
    const AnimRef ref = ResolveAnim(AnimationUID(m_animsToEval[k]));
    // Clips alone are warped; a nested node receives the plain time.
    const float t = ref.clip && m_asset->TimeWarp ? time * m_timeWarpedSpeed[k] : time;
    have[k] = EvaluateAnim(ref, t, skeleton, *poses[k]);
  }
  if (have[0] && have[1]) {
    BlendPose(rot, scale, tran, a, b, m_blendWeight);
  } else if (have[0] || have[1]) {
    // When one of the two gives no pose, the other is used at full strength and not blended with
    // an empty scratch pose.
    CopyPose(rot, scale, tran, have[0] ? a : b);
  }
}

// Picks the animation with the larger share; an even 0.5 goes to the second. The -1 for an empty
// node is turned into "nothing visible" by the range checks of the callers' helpers.
int AnimParamNode::VisibleAnim() const {
  if (m_maxAnimEvals == 0) return -1;
  return m_maxAnimEvals == 1 || m_blendWeight < 0.5f ? m_animsToEval[0] : m_animsToEval[1];
}

bool AnimParamNode::EvalVisibility(float time, u32 vis, u8& partIndex) {
  return AnimVisibility(VisibleAnim(), time, vis, partIndex, false);
}

int AnimParamNode::GetVisibilityCount(float time) { return AnimVisibilityCount(VisibleAnim(), time); }

// The time warp and the three bytes after it go with the parameter.
void AnimParamNode::TakeTunables(const void* freshRecord) {
  const auto* fresh = static_cast<const Vuva::AnimParamNodeAsset*>(freshRecord);
  m_asset->TimeWarp = fresh->TimeWarp;
  m_asset->pad1 = fresh->pad1;
  m_asset->pad2 = fresh->pad2;
  m_asset->pad3 = fresh->pad3;
  AnimParamMapNode::TakeTunables(freshRecord);
}

// --- Select node --------------------------------------------------------------------------

AnimSelectNode::AnimSelectNode(EntityHandleBase* handle, Vuva::AnimSelectNodeAsset* asset)
    : AnimParamMapNode(handle, asset) {
  Activate();
  Reset();
}

void AnimSelectNode::SelectAnims(float p) {
  if (AnimationCount() == 0) {
    m_animIdxToEval = -1;
    return;
  }
  const Bracket b = Locate(p);
  // Takes the nearer neighbour instead of blending. Between parameters 0 and 10, a value of 4 (f =
  // 0.4) picks the lower entry and 5 (f = 0.5) the upper.
  m_animIdxToEval = b.single || b.f < 0.5f ? paramMap[b.i].animIdx : paramMap[b.i + 1].animIdx;
}

void AnimSelectNode::Evaluate(float time, const Graphics::Skeleton* skeleton, Math::Quaternion* rot,
                              Math::Vector* scale, Math::Vector* tran) {
  if (AnimationCount() == 0 || m_animIdxToEval < 0) return;
  // Evaluating into a scratch pose keeps the caller's pose intact when the animation cannot be
  // played.
  PoseScratch pose(scale != nullptr);
  if (EvaluateAnim(ResolveAnim(AnimationUID(m_animIdxToEval)), time, skeleton, pose)) CopyPose(rot, scale, tran, pose);
}

bool AnimSelectNode::EvalVisibility(float time, u32 vis, u8& partIndex) {
  return AnimVisibility(m_animIdxToEval, time, vis, partIndex, false);
}

int AnimSelectNode::GetVisibilityCount(float time) { return AnimVisibilityCount(m_animIdxToEval, time); }

// --- RST node -------------------------------------------------------------------------------

AnimRSTNode::AnimRSTNode(float* rot, float* scale, float* tran, int vec3stride, int numBones)
    : AnimBaseNode(nullptr),
      m_rot(rot),
      m_scale(scale),
      m_tran(tran),
      m_vec3stride(vec3stride / 4),
      m_numBones(numBones < 0             ? 0
                 : numBones > kPoseJoints ? kPoseJoints
                                          : numBones) {}

// Reads the caller's arrays at each call, so they must outlive the node. Rotations are packed four
// floats apart; the vector stride was turned from bytes into floats, so 16 bytes step by 4. The
// bone count was limited to kPoseJoints, which keeps the writes inside the pose, and joints beyond
// it are left as they are.
void AnimRSTNode::Evaluate(float, const Graphics::Skeleton*, Math::Quaternion* rot, Math::Vector* scale,
                           Math::Vector* tran) {
  for (int j = 0; j < m_numBones; ++j) {
    const float* r = m_rot + 4 * j;
    rot[j] = Math::Quaternion(r[0], r[1], r[2], r[3]);
    tran[j].Assign(m_tran + j * m_vec3stride);
    if (scale && m_scale) scale[j].Assign(m_scale + j * m_vec3stride);
  }
}

}  // namespace World
