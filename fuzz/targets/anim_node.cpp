// Animation nodes: a blend, sequence, parameterised or select node (the
// input's first byte picks the kind, the rest is the node) is made by the
// entity world over loaded clips and another node, its duration and
// visibility are asked for, it is evaluated along its length with its
// parameter swept, and a blend node plays under a root instance.
#include "Engine/Entities/AnimNode.h"
#include "Engine/Entities/AnimNodeInstance.h"
#include "Engine/Graphics/Skeleton.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/EntityTestSupport.h"

#include <cstdio>
#include <memory>

namespace Fuzz {

namespace {

constexpr u64 kClipA = 0xA, kClipB = 0xB, kClipC = 0xC, kInner = 0x90, kNode = 0x100;
// The order is part of the input format: the first byte of an input, and of each seed, is an index
// into this table.
constexpr unsigned kKinds[4] = {Util::RTTID_AnimBlendNode, Util::RTTID_AnimSequenceNode, Util::RTTID_AnimParamNode,
                                Util::RTTID_AnimSelectNode};

TestSupport::EntityWorld* gWorld = nullptr;
Graphics::Skeleton* gSkeleton = nullptr;

// Output room for Evaluate, one entry per joint. Setup makes a single one, which each evaluation
// overwrites; nothing here reads the results.
struct Pose {
  Math::Quaternion rot[World::kPoseJoints];
  Math::Vector tran[World::kPoseJoints];
  Math::Vector scale[World::kPoseJoints];
};
Pose* gPose = nullptr;

void Use(World::AnimBaseNode* node, unsigned kind) {
  const float length = node->GetAnimDuration();
  // A length that is zero, negative, NaN or 100 and more is replaced by 1, so the times stay
  // finite. A length of 2 is sampled at 0, 0.5, 1, 1.5 and 2.
  const float span = length > 0 && length < 100 ? length : 1.0f;
  for (int step = 0; step <= 4; ++step) {
    const float t = span * static_cast<float>(step) / 4.0f;
    // The casts rest on kind being the type the blob was entered under; the time doubles as the
    // parameter, so both sweep together.
    if (kind == Util::RTTID_AnimParamNode) static_cast<World::AnimParamNode*>(node)->SetParameter(t);
    if (kind == Util::RTTID_AnimSelectNode) static_cast<World::AnimSelectNode*>(node)->SetParameter(t);
    node->Evaluate(t, gSkeleton, gPose->rot, gPose->scale, gPose->tran);
    u8 part = 0;
    node->EvalVisibility(t, 1, part);
    node->GetVisibilityCount(t);
  }
  if (kind != Util::RTTID_AnimBlendNode) return;
  World::AnimRootNodeInstance root;
  root.CreateTree(static_cast<World::AnimBlendNode*>(node));
  root.PlayChild(0, true, false, 0.1f, 0.1f);
  float rot[4][4] = {}, tran[4][3] = {}, scale[4][3] = {};
  World::AnimRSTNode base(rot[0], scale[0], tran[0], 12, 4);
  for (int step = 0; step < 3; ++step) {
    root.Update(0.25f);
    root.EvaluateX(base, gSkeleton, rot[0], scale[0], tran[0], 12, 4);
  }
  // The tree goes before Run deactivates the node and checks the reference counts.
  root.DestroyTree();
}

}  // namespace

// Builds what the inputs share and none of them replaces: the skeleton, the pose and four blobs
// that a node can name by uid. The inner sequence node plays clips A and B, so an input naming it
// reaches them through a second node.
void Setup() {
  gWorld = new TestSupport::EntityWorld;
  gSkeleton = new Graphics::Skeleton;
  for (int j = 0; j < Graphics::Skeleton::kMaxTransforms; ++j) {
    gSkeleton->bindTran[j] = Math::Vector(static_cast<float>(j), 0, 0);
    gSkeleton->bindRot[j] = Math::quatIdentity;
    gSkeleton->bindScale[j] = Math::Vector(1, 1, 1);
  }
  gPose = new Pose;
  gWorld->Add(kClipA, Util::RTTID_ComboAnimBlob,
              Tools::WriteComboAnim(TestSupport::ConstantClip(4, Math::quatIdentity, Math::Vector(1, 2, 3),
                                                              Math::Vector(1, 1, 1))));
  gWorld->Add(kClipB, Util::RTTID_ComboAnimBlob,
              Tools::WriteComboAnim(TestSupport::RampClip(2, Math::Vector(0, 0, 0), Math::Vector(2, 0, 0), 2.0f, 20)));
  gWorld->Add(kClipC, Util::RTTID_ComboAnimBlob,
              Tools::WriteComboAnim(TestSupport::RampClip(1, Math::Vector(0, 1, 0), Math::Vector(0, 3, 0), 0.5f, 5)));
  gWorld->Add(kInner, Util::RTTID_AnimSequenceNode, TestSupport::SequenceNodeBlob({{kClipA, 0.2f}, {kClipB, 0.1f}}));
}

void Run(const u8* data, std::size_t size) {
  // At least the kind byte and four bytes of node.
  if (size < 5 || size > 0x10000) return;
  const unsigned kind = kKinds[data[0] % 4];
  // Each input's node takes the same uid, so it must be removed before the next input is added.
  World::EntityHandleBase* h = gWorld->Add(kNode, kind, std::vector<u8>(data + 1, data + size));
  h->Activate(Util::Referrer(gWorld));
  if (auto* node = static_cast<World::AnimBaseNode*>(h->GetEntity())) Use(node, kind);
  h->Deactivate(Util::Referrer(gWorld));
  Domains::BlobGlob::RemoveBlobloid(h, 0x4);
  // Nothing here holds the shared blobs active between inputs, so once the node is gone each count
  // has to be back at zero; anything above is an activation the node took and kept.
  for (u64 uid : {kClipA, kClipB, kClipC, kInner})
    if (World::GetEntityManager()->FindHandle(uid)->rc.count != 0) {
      static char what[80];
      std::snprintf(what, sizeof what, "an activation of %llx is not given back", static_cast<unsigned long long>(uid));
      Finding(what);
    }
}

std::vector<std::vector<u8>> Seeds() {
  auto seed = [](u8 kind, const std::vector<u8>& node) {
    // Braces make a vector holding the one byte kind; parentheses would make kind zero bytes.
    std::vector<u8> s{kind};
    s.insert(s.end(), node.begin(), node.end());
    return s;
  };
  using TestSupport::BlendRecord;
  // One seed follows for each index of kKinds. The blend, sequence and select seeds also name the
  // inner node, and the parameter seed lists its children out of order (0, 1, 0.5).
  const s32 add = World::AnimBlendNodeAsset::BlendOp_Add;
  return {
      seed(0, TestSupport::BlendNodeBlob({{kClipA}, {kClipB, add, 0.5f}, {kInner, 0, 1.0f, 0.3f, {0.25f, 0.75f}}})),
      seed(1, TestSupport::SequenceNodeBlob({{kClipA, 0.2f}, {kClipC, 0.1f}, {kInner, 0.0f}})),
      seed(2, TestSupport::ParamNodeBlob(0.5f, true, {{kClipA, 0.0f}, {kClipB, 1.0f}, {kClipC, 0.5f}})),
      seed(3, TestSupport::SelectNodeBlob(0.0f, {{kClipA, 0.0f}, {kClipB, 1.0f}, {kInner, 2.0f}})),
  };
}

}  // namespace Fuzz
