// The animation graph through the entity world: blend, sequence,
// parameterised and select nodes over combo clips (and over each other),
// their durations, selections and visibility, the live update, the instances
// with their fades and ends, and the root instance's layering over a base pose.
#include "Engine/Entities/AnimNode.h"
#include "Engine/Entities/AnimNodeInstance.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

using TestSupport::BlendRecord;
using World::AnimBlendNodeAsset;
using World::EntityHandleBase;
using World::kPoseJoints;

constexpr s32 kNormalize = AnimBlendNodeAsset::BlendOp_Normalize;
constexpr s32 kAdd = AnimBlendNodeAsset::BlendOp_Add;

Math::Quaternion AboutZ(float angle) {
  Math::Quaternion q;
  q.MakeAxisAngle(Math::Vector(0, 0, 1), angle);
  return q;
}

void ExpectVec(const Math::Vector& v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

void ExpectQuat(const Math::Quaternion& q, const Math::Quaternion& e, float tol = 2e-4f) {
  const float s = Math::Dot4(q, e) < 0 ? -1.0f : 1.0f;  // q and -q are one rotation
  EXPECT_NEAR(q.v.x, s * e.v.x, tol);
  EXPECT_NEAR(q.v.y, s * e.v.y, tol);
  EXPECT_NEAR(q.v.z, s * e.v.z, tol);
  EXPECT_NEAR(q.v.w, s * e.v.w, tol);
}

struct Pose {
  Math::Quaternion rot[kPoseJoints];
  Math::Vector tran[kPoseJoints];
  Math::Vector scale[kPoseJoints];
  Pose() {
    for (int j = 0; j < kPoseJoints; ++j) {
      rot[j] = Math::Quaternion(9, 9, 9, 9);
      tran[j] = scale[j] = Math::Vector(9, 9, 9);
    }
  }
};

class AnimNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skel = std::make_unique<Graphics::Skeleton>();
    for (int j = 0; j < Graphics::Skeleton::kMaxTransforms; ++j) {
      skel->bindTran[j] = Math::Vector(static_cast<float>(j), 0, 0);
      skel->bindRot[j] = Math::quatIdentity;
      skel->bindScale[j] = Math::Vector(1, 1, 1);
    }
  }
  void TearDown() override {
    for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
  }
  u64 Clip(u64 uid, const Tools::ComboClip& clip) {
    world.Add(uid, Util::RTTID_ComboAnimBlob, Tools::WriteComboAnim(clip));
    return uid;
  }
  // A clip of one second holding tran on joints 0 .. 3.
  u64 Hold(u64 uid, const Math::Vector& tran, const Math::Quaternion& rot = Math::quatIdentity,
           const Math::Vector& scale = Math::Vector(1, 1, 1), float duration = 1.0f) {
    return Clip(uid, TestSupport::ConstantClip(4, rot, tran, scale, duration));
  }
  // A clip whose joint 0 moves along x from x0, one unit a second.
  u64 Ramp(u64 uid, float x0, float duration) {
    return Clip(uid, TestSupport::RampClip(1, Math::Vector(x0, 0, 0), Math::Vector(x0 + duration, 0, 0), duration,
                                           static_cast<u32>(duration * 10)));
  }
  template <class N>
  N* Node(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    EntityHandleBase* h = world.Add(uid, tid, bytes);
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return static_cast<N*>(h->GetEntity());
  }
  // Activates the handle of an entered uid until the test ends.
  World::Entity* Activate(u64 uid) {
    EntityHandleBase* h = World::GetEntityManager()->FindHandle(uid);
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h->GetEntity();
  }
  World::AnimBlendNode* Blend(u64 uid, const std::vector<BlendRecord>& records) {
    return Node<World::AnimBlendNode>(uid, Util::RTTID_AnimBlendNode, TestSupport::BlendNodeBlob(records));
  }

  TestSupport::EntityWorld world;
  std::unique_ptr<Graphics::Skeleton> skel;
  std::vector<EntityHandleBase*> active;
};

// --- Blend nodes ------------------------------------------------------------------

TEST_F(AnimNodeTest, ARecordBelowTheWeightThresholdTakesNoPart) {
  Hold(0xA, Math::Vector(5, 5, 5));
  auto* normal = Blend(0x100, {{0xA, kNormalize, 0.000005f}});
  auto* add = Blend(0x101, {{0xA, kAdd, 0.000005f}});
  Pose p;
  normal->Evaluate(0.5f, skel.get(), p.rot, p.scale, p.tran);
  for (int j = 0; j < 4; ++j) ExpectVec(p.tran[j], static_cast<float>(j), 0, 0);  // the bind pose
  Pose q;
  add->Evaluate(0.5f, skel.get(), q.rot, q.scale, q.tran);
  ExpectVec(q.tran[2], 2, 0, 0);
  ExpectQuat(q.rot[2], Math::quatIdentity);
}

TEST_F(AnimNodeTest, OneNormalisingLayerReplacesTheBindPoseButHalvesAgainstARootsBase) {
  const Math::Quaternion r = AboutZ(1.0f);
  Hold(0xA, Math::Vector(4, 2, 0), r, Math::Vector(2, 2, 2));
  auto* node = Blend(0x100, {{0xA, kNormalize, 0.5f}});
  Pose p;
  node->Evaluate(0.25f, skel.get(), p.rot, p.scale, p.tran);
  for (int j = 0; j < 4; ++j) {
    ExpectVec(p.tran[j], 4, 2, 0);
    ExpectQuat(p.rot[j], r);
    ExpectVec(p.scale[j], 2, 2, 2);
  }
  // The same layer under a root instance at full fade: half the base pose.
  World::AnimRootNodeInstance root;
  root.CreateTree(node);
  root.PlayChild(0, true, false, 0.0f, 0.0f);
  root.Update(0.25f);
  float rot[4][4] = {}, tran[4][3] = {}, scale[4][3];
  for (int j = 0; j < 4; ++j) {
    rot[j][3] = 1;
    tran[j][1] = 10;
    scale[j][0] = scale[j][1] = scale[j][2] = 1;
  }
  World::AnimRSTNode base(rot[0], scale[0], tran[0], 12, 4);
  root.EvaluateX(base, skel.get(), rot[0], scale[0], tran[0], 12, 4);
  Math::Quaternion half;
  Math::Nlerp(half, Math::quatIdentity, r, 0.5f);
  for (int j = 0; j < 4; ++j) {
    ExpectVec(Math::Vector(tran[j][0], tran[j][1], tran[j][2]), 2, 6, 0);
    ExpectQuat(Math::Quaternion(rot[j][0], rot[j][1], rot[j][2], rot[j][3]), half);
    ExpectVec(Math::Vector(scale[j][0], scale[j][1], scale[j][2]), 1.5f, 1.5f, 1.5f);
  }
}

TEST_F(AnimNodeTest, BoneWeightsGroupsAlwaysWeighOneAndJointsPastTheListNothing) {
  BlendRecord custom{0xA, kNormalize, 1.0f, 0.3f, {0.25f, 0.75f}};
  auto* node = Blend(0x100, {custom, {0xB, kNormalize, 1.0f, 0.3f}});
  struct Case {
    int record, joint;
    float weight;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{0, 1, 1}, Case{0, 2, 0.25f}, Case{0, 3, 0.75f}, Case{0, 4, 0},
                        Case{0, 254, 0}, Case{1, 1, 1}, Case{1, 2, 0.3f}, Case{1, 200, 0.3f}}) {
    EXPECT_FLOAT_EQ(World::GetBoneWeight(node->Record(c.record), c.joint, 2), c.weight) << c.record << " " << c.joint;
  }
  // Through the blend: layer B over A by B's mask (0, 1, then nothing).
  Hold(0xA, Math::Vector(0, 0, 0));
  Hold(0xB, Math::Vector(8, 0, 0));
  auto* masked = Blend(0x101, {{0xA, kNormalize, 1.0f}, {0xB, kNormalize, 1.0f, 1.0f, {0.0f, 1.0f}}});
  Pose p;
  masked->Evaluate(0.0f, skel.get(), p.rot, nullptr, p.tran);
  EXPECT_NEAR(p.tran[0].x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.tran[1].x, 4.0f, 1e-6f) << "equal weights: the average";
  EXPECT_NEAR(p.tran[2].x, 0.0f, 1e-6f);
  EXPECT_EQ(p.scale[0].x, 9.0f) << "no scale asked for, none written";
}

TEST_F(AnimNodeTest, AdditiveLayersScaleTowardsTheIdentityAndAddOn) {
  const Math::Quaternion r = AboutZ(1.5707963f);
  Hold(0xA, Math::Vector(1, 1, 1), Math::quatIdentity, Math::Vector(2, 2, 2));
  Hold(0xC, Math::Vector(2, 0, 0), r, Math::Vector(3, 3, 3));
  auto* node = Blend(0x100, {{0xA, kNormalize, 1.0f}, {0xC, kAdd, 0.5f}});
  EXPECT_FALSE(node->IsAdditive()) << "a blend node keeps the base's flag";
  Pose p;
  node->Evaluate(0.0f, skel.get(), p.rot, p.scale, p.tran);
  Math::Quaternion half;
  Math::Nlerp(half, Math::quatIdentity, r, 0.5f);
  ExpectVec(p.tran[3], 2, 1, 1);
  ExpectQuat(p.rot[3], half);
  ExpectVec(p.scale[3], 4, 4, 4);
  // Joints the clips do not animate: the bind pose, then nothing added.
  ExpectVec(p.tran[100], 0, 0, 0);
}

TEST_F(AnimNodeTest, AnimationsThatDoNotResolveContributeNothing) {
  auto* node = Blend(0x100, {{0xDEAD, kNormalize, 1.0f}, {0xBEEF, kAdd, 1.0f}});
  EXPECT_EQ(node->GetAnimDuration(), 0.0f);
  Pose p;
  node->Evaluate(0.3f, skel.get(), p.rot, nullptr, p.tran);
  ExpectVec(p.tran[7], 7, 0, 0);  // the bind pose
  u8 part = 0;
  EXPECT_FALSE(node->EvalVisibility(0.3f, 0, part));
  EXPECT_EQ(node->GetVisibilityCount(0.3f), 0);
  auto* none = Blend(0x101, {});
  Pose q;
  none->Evaluate(0.3f, skel.get(), q.rot, q.scale, q.tran);
  EXPECT_EQ(q.tran[0].x, 9.0f) << "a node without animations leaves the outputs alone";
}

// --- Sequences ---------------------------------------------------------------------

TEST_F(AnimNodeTest, SequencesCrossFadeIntoEachAnimationOverItsBlendTime) {
  Ramp(0xA, 0, 2);
  Ramp(0xB, 10, 2);
  Ramp(0xC, 20, 2);
  auto* seq = Node<World::AnimSequenceNode>(0x100, Util::RTTID_AnimSequenceNode,
                                            TestSupport::SequenceNodeBlob({{0xA, 0.5f}, {0xB, 0.5f}, {0xC, 0.5f}}));
  EXPECT_FLOAT_EQ(seq->GetAnimDuration(), 6.0f) << "blend times are not taken off";
  EXPECT_EQ(seq->m_startTime[1], 2.0f);
  EXPECT_EQ(seq->m_startTime[2], 4.0f);
  struct Case {
    float time, x;
  };
  for (const Case& c :
       {Case{0.1f, 0.1f}, Case{2.25f, 5.25f},     // half of A at 0.25 (wrapped), half of B at 0.25
        Case{2.5f, 10.5f}, Case{4.0f, 10.0f},     // the fade into C begins: B at 2 s, wrapped to 0
        Case{4.6f, 20.6f}, Case{-1.0f, 0.0f}}) {  // A alone at -1 s, the remainder's sign kept: its first frame
    SCOPED_TRACE(c.time);
    Pose p;
    seq->Evaluate(c.time, skel.get(), p.rot, nullptr, p.tran);
    EXPECT_NEAR(p.tran[0].x, c.x, 1e-4f);
  }
  EXPECT_EQ(seq->GetPrimaryAnimationIndex(3.9f), 1);
  EXPECT_EQ(seq->GetPrimaryAnimationIndex(-0.5f), 0);
}

TEST_F(AnimNodeTest, NodesNestAndKeepWhatTheyNameActive) {
  Ramp(0xA, 0, 2);
  Ramp(0xB, 10, 2);
  EntityHandleBase* clip = World::GetEntityManager()->FindHandle(0xA);
  auto* seq = Node<World::AnimSequenceNode>(0x100, Util::RTTID_AnimSequenceNode,
                                            TestSupport::SequenceNodeBlob({{0xA, 0.0f}, {0xB, 0.0f}}));
  EXPECT_EQ(clip->rc.count, 1);
  EntityHandleBase* seqHandle = seq->GetHandle();
  {
    EntityHandleBase* h = world.Add(0x101, Util::RTTID_AnimBlendNode, TestSupport::BlendNodeBlob({{0x100}}));
    h->Activate(Util::Referrer(this));
    auto* blend = static_cast<World::AnimBlendNode*>(h->GetEntity());
    EXPECT_EQ(seqHandle->rc.count, 2);
    EXPECT_FLOAT_EQ(blend->GetAnimDuration(), 4.0f);
    Pose p;
    blend->Evaluate(3.0f, skel.get(), p.rot, nullptr, p.tran);
    EXPECT_NEAR(p.tran[0].x, 11.0f, 1e-4f) << "the sequence at 3 s: B at 1 s";
    h->Deactivate(Util::Referrer(this));
    EXPECT_EQ(seqHandle->rc.count, 1);
  }
}

// A node of kind tid naming the uids, each with a parameter of its place.
std::vector<u8> NodeNaming(unsigned tid, const std::vector<u64>& uids) {
  std::vector<std::pair<u64, float>> entries;
  std::vector<BlendRecord> records;
  for (u64 uid : uids) {
    entries.push_back({uid, static_cast<float>(entries.size())});
    records.push_back(BlendRecord(uid));
  }
  switch (tid) {
    case Util::RTTID_AnimBlendNode:
      return TestSupport::BlendNodeBlob(records);
    case Util::RTTID_AnimSequenceNode:
      return TestSupport::SequenceNodeBlob(entries);
    case Util::RTTID_AnimParamNode:
      return TestSupport::ParamNodeBlob(0.5f, false, entries);
    default:
      return TestSupport::SelectNodeBlob(0.5f, entries);
  }
}

// A node that names itself, directly or through other nodes, would evaluate
// without end and hold itself active for ever: it is refused when it is
// made, whatever its kind, and leaves nothing active behind. A node that
// only names such a ring is made; the ring's nodes are refused.
TEST_F(AnimNodeTest, NodesThatNameThemselvesAreRefusedAndLeaveNothingActive) {
  constexpr unsigned kBlend = Util::RTTID_AnimBlendNode, kSeq = Util::RTTID_AnimSequenceNode,
                     kParam = Util::RTTID_AnimParamNode, kSelect = Util::RTTID_AnimSelectNode;
  constexpr u64 kClip = 0x50;
  Hold(kClip, Math::Vector(3, 0, 0));
  struct Named {
    unsigned tid;
    std::vector<u64> names;  // below 16: the case's nodes; else a uid as it is
  };
  struct Case {
    const char* name;
    std::vector<Named> nodes;  // node 0 is activated
    bool made;
    bool refusal;  // of node 0 or of a node it names
  } cases[] = {
      {"a blend node naming itself", {{kBlend, {kClip, 0}}}, false, true},
      {"a sequence naming itself twice", {{kSeq, {0, 0}}}, false, true},
      {"a parameterised node naming itself", {{kParam, {kClip, 0}}}, false, true},
      {"a select node naming itself", {{kSelect, {0, kClip}}}, false, true},
      {"two nodes naming each other", {{kBlend, {1}}, {kSeq, {0, kClip}}}, false, true},
      {"a ring of three", {{kSelect, {kClip, 1}}, {kParam, {2}}, {kBlend, {kClip, 0}}}, false, true},
      {"a node naming a ring it is not on", {{kBlend, {kClip, 1}}, {kSeq, {2}}, {kSeq, {1, kClip}}}, true, true},
      {"a node naming another twice", {{kSeq, {1, 1}}, {kBlend, {kClip}}}, true, false},
  };
  u64 base = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base += 0x100;
    std::vector<EntityHandleBase*> handles;
    for (const Named& n : c.nodes) {
      std::vector<u64> uids;
      for (u64 name : n.names) uids.push_back(name < 16 ? base + name : name);
      handles.push_back(world.Add(base + handles.size(), n.tid, NodeNaming(n.tid, uids)));
    }
    TestSupport::ReportCapture reports;
    handles[0]->Activate(Util::Referrer(this));
    EXPECT_EQ(handles[0]->GetEntity() != nullptr, c.made);
    EXPECT_EQ(reports.Has("refused: it names itself"), c.refusal) << reports.text();
    if (c.made) {
      Pose p;
      static_cast<World::AnimBaseNode*>(handles[0]->GetEntity())->Evaluate(0.5f, skel.get(), p.rot, nullptr, p.tran);
      EXPECT_NEAR(p.tran[0].x, 3.0f, 1e-5f);
    }
    handles[0]->Deactivate(Util::Referrer(this));
    EXPECT_EQ(World::GetEntityManager()->FindHandle(kClip)->rc.count, 0);
    for (EntityHandleBase* h : handles) {
      EXPECT_EQ(h->rc.count, 0);
      EXPECT_EQ(h->GetEntity(), nullptr);
    }
  }
}

// A ring closed after its first node is made: the node that closes it
// finds the made node's record naming it and is refused, so the made node
// neither evaluates round the ring nor holds itself active.
TEST_F(AnimNodeTest, ANodeClosingARingAroundAMadeNodeIsRefused) {
  Hold(0x50, Math::Vector(3, 0, 0));
  auto* first = Blend(0x100, {{0x50}, {0x101}});
  ASSERT_NE(first, nullptr) << "what it names is not loaded yet";
  EntityHandleBase* firstHandle = first->GetHandle();
  world.Add(0x101, Util::RTTID_AnimSequenceNode, TestSupport::SequenceNodeBlob({{0x100, 0.0f}}));
  TestSupport::ReportCapture reports;
  EXPECT_EQ(Activate(0x101), nullptr);
  EXPECT_TRUE(reports.Has("node 0000000000000101 refused: it names itself")) << reports.text();
  EXPECT_EQ(firstHandle->rc.count, 1);
  Pose p;
  first->Evaluate(0.5f, skel.get(), p.rot, nullptr, p.tran);
  EXPECT_NEAR(p.tran[0].x, 3.0f, 1e-5f);
}

// A node's evaluation follows every path through the nodes it names, so a
// chain of nodes each naming the next twice doubles its work at every step.
// A node that unfolds to more than 4096 animations (itself, the nodes and
// clips on every path) is refused when it is made.
TEST_F(AnimNodeTest, NodesThatUnfoldToTooManyAnimationsAreRefused) {
  Hold(0xA, Math::Vector(3, 0, 0));
  struct Case {
    int chain;  // nodes; the last names the clip twice
    bool made;
  } cases[] = {{11, true}, {12, false}};  // 2^12 - 1 and 2^13 - 1 animations
  u64 base = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    base += 0x100;
    for (int k = 0; k < c.chain; ++k) {
      const u64 next = k + 1 < c.chain ? base + static_cast<u64>(k) + 1 : 0xA;
      const unsigned tid = k % 2 ? Util::RTTID_AnimBlendNode : Util::RTTID_AnimSequenceNode;
      world.Add(base + static_cast<u64>(k), tid, NodeNaming(tid, {next, next}));
    }
    TestSupport::ReportCapture reports;
    auto* top = static_cast<World::AnimBaseNode*>(Activate(base));
    EXPECT_EQ(top != nullptr, c.made);
    EXPECT_EQ(reports.Has("refused: it unfolds to too many animations"), !c.made) << reports.text();
    if (!top) continue;
    Pose p;
    top->Evaluate(0.5f, skel.get(), p.rot, nullptr, p.tran);
    EXPECT_NEAR(p.tran[0].x, 3.0f, 1e-5f);
  }
}

// A node counts what it names only as loaded when it is made: nodes made one
// by one from the top down each see nothing below them. Their evaluation
// still ends: past 4096 nodes under one outermost evaluation, a node gives
// nothing. T names S, which names a doubling chain and then W, which holds
// 3; with the chain's clip at 0, S averages 0 and 3 while the chain is
// short, and has nothing left for W once the chain is long.
TEST_F(AnimNodeTest, NodesMadeBeforeWhatTheyNameStillEvaluateWithinABound) {
  Hold(0xA, Math::Vector(0, 0, 0));
  Hold(0xB, Math::Vector(3, 0, 0));
  struct Case {
    int chain;
    float x;
  } cases[] = {{4, 1.5f}, {13, 0.0f}};
  u64 base = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    base += 0x100;
    const u64 t = base, s = base + 1, w = base + 2, chain = base + 0x10;
    World::AnimBlendNode* top = Blend(t, {{s}});
    ASSERT_NE(top, nullptr);
    ASSERT_NE(Blend(s, {{chain}, {w}}), nullptr);
    ASSERT_NE(Blend(w, {{0xB}}), nullptr);
    for (int k = 0; k < c.chain; ++k) {
      const u64 next = k + 1 < c.chain ? chain + static_cast<u64>(k) + 1 : 0xA;
      ASSERT_NE(Blend(chain + static_cast<u64>(k), {{next}, {next}}), nullptr) << k;
    }
    Pose p;
    top->Evaluate(0.5f, skel.get(), p.rot, nullptr, p.tran);
    EXPECT_NEAR(p.tran[0].x, c.x, 1e-5f);
  }
}

// --- Parameterised and select nodes -------------------------------------------------

TEST_F(AnimNodeTest, ParameterisedNodesBlendTheTwoAnimationsAroundTheParameter) {
  Hold(0xA, Math::Vector(0, 0, 0));
  Hold(0xB, Math::Vector(10, 0, 0));
  Hold(0xC, Math::Vector(20, 0, 0));
  auto* node = Node<World::AnimParamNode>(0x100, Util::RTTID_AnimParamNode,
                                          TestSupport::ParamNodeBlob(0.5f, false, {{0xC, 2}, {0xA, 0}, {0xB, 1}}));
  EXPECT_EQ(node->paramMap[0].animIdx, 1);
  EXPECT_EQ(node->paramMap[2].animIdx, 0);
  struct Case {
    float parameter;
    int evals;
    float x;
  };
  for (const Case& c : {Case{0.5f, 2, 5}, Case{1.0f, 1, 10}, Case{1.25f, 2, 12.5f}, Case{-3.0f, 1, 0},
                        Case{7.0f, 1, 20}, Case{std::nanf(""), 1, 0}}) {
    SCOPED_TRACE(c.parameter);
    node->SetParameter(c.parameter);
    EXPECT_EQ(node->m_maxAnimEvals, c.evals);
    Pose p;
    node->Evaluate(0.2f, skel.get(), p.rot, nullptr, p.tran);
    EXPECT_NEAR(p.tran[2].x, c.x, 1e-4f);
  }
}

TEST_F(AnimNodeTest, TimeWarpStretchesBothAnimationsToTheBlendedLength) {
  Ramp(0xA, 0, 1);
  Ramp(0xB, 10, 2);
  auto* node = Node<World::AnimParamNode>(0x100, Util::RTTID_AnimParamNode,
                                          TestSupport::ParamNodeBlob(0.5f, true, {{0xA, 0}, {0xB, 1}}));
  EXPECT_NEAR(node->m_timeWarpedSpeed[0], 1.0f / 1.5f, 1e-6f);
  EXPECT_NEAR(node->m_timeWarpedSpeed[1], 2.0f / 1.5f, 1e-6f);
  EXPECT_FLOAT_EQ(node->GetAnimDuration(), 2.0f);
  Pose p;
  node->Evaluate(0.75f, skel.get(), p.rot, nullptr, p.tran);
  EXPECT_NEAR(p.tran[0].x, (0.5f + 11.0f) / 2, 1e-4f) << "A at 0.5 s, B at 1 s";
  node->SetParameter(0.0f);
  EXPECT_EQ(node->m_timeWarpedSpeed[0], 1.0f) << "one animation plays at its own speed";
}

TEST_F(AnimNodeTest, SelectNodesPickTheNearestAnimationTheUpperAtHalfway) {
  Hold(0xA, Math::Vector(1, 0, 0));
  Hold(0xB, Math::Vector(2, 0, 0));
  auto* node = Node<World::AnimSelectNode>(0x100, Util::RTTID_AnimSelectNode,
                                           TestSupport::SelectNodeBlob(0.25f, {{0xB, 1}, {0xA, 0}}));
  EXPECT_EQ(node->m_animIdxToEval, 1);
  struct Case {
    float parameter;
    int index;
  };
  for (const Case& c : {Case{0.0f, 1}, Case{0.49f, 1}, Case{0.5f, 0}, Case{1.0f, 0}, Case{-2.0f, 1}, Case{9.0f, 0}}) {
    node->SetParameter(c.parameter);
    EXPECT_EQ(node->m_animIdxToEval, c.index) << c.parameter;
  }
  Pose p;
  node->Evaluate(0.1f, skel.get(), p.rot, nullptr, p.tran);
  EXPECT_NEAR(p.tran[0].x, 2.0f, 1e-6f);
}

// The animations' parameter values are sorted into the node's map: a node
// holding one that is not a finite number is refused when it is loaded (a
// value that is not a number, or two infinities, would break the sort's
// order), and a live update bringing one keeps the values the node has.
TEST_F(AnimNodeTest, ParameterValuesThatAreNotFiniteNumbersAreRefused) {
  Hold(0xA, Math::Vector(1, 0, 0));
  const float nan = std::nanf("");
  // Nine entries: more than the sort's insertion-sorted runs.
  auto entries = [](float odd, int at) {
    std::vector<std::pair<u64, float>> e;
    for (int i = 0; i < 9; ++i) e.push_back({0xA, i == at ? odd : static_cast<float>(9 - i)});
    return e;
  };
  struct Case {
    float odd;
    int at;
  } cases[] = {{nan, 0}, {nan, 4}, {-nan, 8}, {INFINITY, 2}, {-INFINITY, 6}};
  u64 uid = 0x200;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.odd << " at " << c.at);
    for (unsigned tid : {Util::RTTID_AnimParamNode, Util::RTTID_AnimSelectNode}) {
      const std::vector<u8> blob = tid == Util::RTTID_AnimParamNode
                                       ? TestSupport::ParamNodeBlob(0.5f, false, entries(c.odd, c.at))
                                       : TestSupport::SelectNodeBlob(0.5f, entries(c.odd, c.at));
      TestSupport::ReportCapture reports;
      EXPECT_EQ(Node<World::AnimBaseNode>(++uid, tid, blob), nullptr);
      EXPECT_TRUE(reports.Has("refused: an animation's parameter is not a finite number")) << reports.text();
    }
  }
  // A sound node, then a live update of the same shape with one value that
  // is not a number: the map keeps its values.
  auto* node = Node<World::AnimParamNode>(0x2F0, Util::RTTID_AnimParamNode,
                                          TestSupport::ParamNodeBlob(0.5f, false, entries(0.0f, -1)));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->paramMap[0].parameter, 1.0f);
  EXPECT_EQ(node->paramMap[8].parameter, 9.0f);
  const std::vector<u8> update = TestSupport::ParamNodeBlob(0.75f, true, entries(nan, 3));
  u8* fresh = NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_RealTimeUpdate, static_cast<int>(update.size()), 16);
  std::memcpy(fresh, update.data(), update.size());
  TestSupport::ReportCapture reports;
  node->RTUDebugReset(0x2F0, *reinterpret_cast<World::Asset*>(fresh));
  EXPECT_TRUE(reports.Has("keeps its animations' parameters")) << reports.text();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(node->paramMap[i].parameter, static_cast<float>(i + 1)) << i;
  EXPECT_EQ(node->m_asset->Parameter, 0.75f) << "the node's own parameter is taken";
  Memory::FreeGlobalHeap(fresh, Memory::GlobalHeap);
}

// --- Types, visibility, the live update -------------------------------------------------

TEST_F(AnimNodeTest, AdditiveFlagComesFromTheFirstAnimation) {
  Tools::ComboClip additive =
      TestSupport::ConstantClip(1, Math::quatIdentity, Math::Vector(0, 0, 0), Math::Vector(1, 1, 1));
  additive.flags |= World::ComboAnimBlobAssetV2::kFlagAdditive;
  Clip(0xA, additive);
  Hold(0xB, Math::Vector(0, 0, 0));
  auto seq = [&](u64 uid, std::vector<std::pair<u64, float>> e) {
    return Node<World::AnimSequenceNode>(uid, Util::RTTID_AnimSequenceNode, TestSupport::SequenceNodeBlob(e));
  };
  EXPECT_TRUE(seq(0x100, {{0xA, 0}, {0xB, 0}})->IsAdditive());
  EXPECT_FALSE(seq(0x101, {{0xB, 0}, {0xA, 0}})->IsAdditive());
  EXPECT_TRUE(seq(0x102, {{0xDEAD, 0}, {0xB, 0}})->IsAdditive()) << "the first does not resolve: stays true";
  EXPECT_FALSE(seq(0x103, {})->IsAdditive()) << "no animations: the flag as it was";
}

TEST_F(AnimNodeTest, VisibilityIsAskedOfOneAnimation) {
  Tools::ComboClip clip;
  clip.duration = 1;
  clip.timeToFrames = 4;
  clip.frameDuration = 4;
  clip.visCount = 2;
  clip.visParts = {5, 6};
  clip.visBits = {false, false, false, false, false, false, false, true};  // channel 1 at frame 3 only
  Clip(0xA, clip);
  Hold(0xB, Math::Vector(0, 0, 0));
  auto* blend = Blend(0x100, {{0xA}, {0xB}});
  u8 part = 0;
  EXPECT_TRUE(blend->EvalVisibility(1.8f, 1, part)) << "wrapped to 0.8 s: frame 3";
  EXPECT_EQ(part, 6);
  EXPECT_FALSE(blend->EvalVisibility(1.3f, 1, part)) << "wrapped to 0.3 s: frame 1";
  EXPECT_EQ(blend->GetVisibilityCount(0.0f), 2);
  auto* seq = Node<World::AnimSequenceNode>(0x101, Util::RTTID_AnimSequenceNode,
                                            TestSupport::SequenceNodeBlob({{0xB, 0}, {0xA, 0}}));
  EXPECT_TRUE(seq->EvalVisibility(1.8f, 1, part)) << "A from 1 s: 0.8 s into it";
  EXPECT_TRUE(seq->EvalVisibility(2.3f, 1, part)) << "A's local time 1.3 is not wrapped: its last frame";
  EXPECT_EQ(seq->GetVisibilityCount(0.5f), 0) << "B has no visibility channels";
  auto* select =
      Node<World::AnimSelectNode>(0x102, Util::RTTID_AnimSelectNode, TestSupport::SelectNodeBlob(0, {{0xA, 0}}));
  EXPECT_TRUE(select->EvalVisibility(0.8f, 1, part));
}

TEST_F(AnimNodeTest, ALiveUpdateTakesTheTunableValuesOfARecordOfTheSameShape) {
  Hold(0xA, Math::Vector(1, 0, 0));
  Hold(0xB, Math::Vector(3, 0, 0), Math::quatIdentity, Math::Vector(1, 1, 1), 2.0f);
  auto* node = Blend(0x100, {{0xA, kNormalize, 1.0f, 0.5f}, {0xB, kNormalize, 1.0f, 1.0f, {0.5f, 0.5f}}});
  auto fresh = [](const std::vector<u8>& bytes) {
    u8* mem = NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_RealTimeUpdate, static_cast<int>(bytes.size()), 16);
    std::memcpy(mem, bytes.data(), bytes.size());
    return mem;
  };
  u8* same =
      fresh(TestSupport::BlendNodeBlob({{0xA, kAdd, 0.25f, 0.75f}, {0xB, kNormalize, 2.0f, 1.0f, {0.1f, 0.2f}}}));
  node->RTUDebugReset(0x100, *reinterpret_cast<World::Asset*>(same));
  EXPECT_EQ(node->Record(0).Operation, kAdd);
  EXPECT_EQ(node->Record(0).BlendWeight, 0.25f);
  EXPECT_EQ(node->Record(0).UniformBoneWeight, 0.75f);
  EXPECT_EQ(node->Record(1).BlendWeight, 2.0f);
  EXPECT_FLOAT_EQ(node->Record(1).BoneWeightData.Get()[1], 0.2f);
  EXPECT_FLOAT_EQ(node->GetAnimDuration(), 2.0f) << "reset after the update";
  u8* other = fresh(TestSupport::BlendNodeBlob({{0xA, kNormalize, 9.0f}}));
  node->RTUDebugReset(0x100, *reinterpret_cast<World::Asset*>(other));
  EXPECT_EQ(node->Record(0).BlendWeight, 0.25f) << "another count: nothing taken";
  std::vector<u8> broken = TestSupport::BlendNodeBlob({{0xA}});
  Platform::StoreBE<u32>(&broken[4], 0x7FFF0000);
  u8* bad = fresh(broken);
  TestSupport::ReportCapture reports;
  node->RTUDebugReset(0x100, *reinterpret_cast<World::Asset*>(bad));
  EXPECT_TRUE(reports.Has("live update of 0000000000000100 refused")) << reports.text();
  for (u8* m : {same, other, bad}) Memory::FreeGlobalHeap(m, Memory::GlobalHeap);
}

// --- Instances -------------------------------------------------------------------------

TEST_F(AnimNodeTest, FadeWeights) {
  Hold(0xA, Math::Vector(0, 0, 0));
  World::AnimClipNodeInstance inst(
      static_cast<const World::ComboAnimBlobAssetV2*>(World::GetEntityManager()->FindAsset(0xA)));
  ASSERT_EQ(inst.GetDuration(), 1.0f);
  struct Case {
    float fadeIn, fadeOut, time, weight;
  };
  const Case cases[] = {
      {0.2f, 0.2f, 0.1f, 0.5f},
      {0.2f, 0.2f, 0.5f, 1.0f},
      {0.2f, 0.2f, 0.9f, 0.5f},
      // Overlapping fades cross at fadeIn x duration / (fadeIn + fadeOut).
      {0.6f, 0.6f, 0.5f, 0.8333333f},
      {0.6f, 0.6f, 0.4f, 0.6666667f},
      {0.8f, 0.4f, 0.6f, 0.75f},
      // No fades at all: full weight until the end.
      {0.0f, 0.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, 0.99f, 1.0f},
      {0.0f, 0.0f, 1.0f, 0.0f},
      // Past the end (a non-looping instance is evaluated once more before
      // it stops): no weight, never a negative one that would push the pose
      // away from the layer.
      {0.2f, 0.2f, 1.125f, 0.0f},
      {0.6f, 0.6f, 1.2f, 0.0f},
      {0.0f, 0.0f, 1.5f, 0.0f},
  };
  for (const Case& c : cases) {
    inst.m_time = c.time;
    EXPECT_NEAR(inst.GetFadeWeight(c.fadeIn, c.fadeOut), c.weight, 1e-5f)
        << c.fadeIn << " " << c.fadeOut << " " << c.time;
  }
}

TEST_F(AnimNodeTest, InstancesPastTheirEndStopOrStartAgain) {
  Ramp(0xA, 0, 1);
  const auto* clip = static_cast<const World::ComboAnimBlobAssetV2*>(World::GetEntityManager()->FindAsset(0xA));
  skel->groupCount = 1;
  skel->skinJointTotal = 4;
  World::AnimClipNodeInstance once(clip), loop(clip);
  once.Activate(false, false, false);
  loop.Activate(false, true, false);
  once.Update(1.25f);
  loop.Update(1.25f);
  Pose p;
  once.Evaluate(skel.get(), p.rot, p.scale, p.tran);
  EXPECT_NEAR(p.tran[0].x, 1.0f, 1e-5f) << "the clip's end";
  ExpectVec(p.tran[4], 0, 0, 0);  // joints up to the skeleton's last: identity
  ExpectVec(p.scale[4], 1, 1, 1);
  ExpectVec(p.scale[5], 9, 9, 9);
  EXPECT_FALSE(once.IsActive()) << "deactivated during that evaluation";
  loop.Evaluate(skel.get(), p.rot, p.scale, p.tran);
  EXPECT_TRUE(loop.IsActive());
  EXPECT_EQ(loop.m_time, 0.0f) << "the overshoot is dropped";
  // Activating an active instance without force leaves it as it is.
  loop.Update(0.5f);
  loop.Activate(false, false, true);
  EXPECT_EQ(loop.m_time, 0.5f);
  EXPECT_TRUE(loop.m_isLooping);
  loop.Activate(true, false, true);
  EXPECT_EQ(loop.m_time, 0.0f);
  EXPECT_TRUE(loop.m_isMirror);
}

TEST_F(AnimNodeTest, AnRSTNodeHoldsAtMost255Bones) {
  std::vector<float> rot(4 * 300, 0.5f), tran(3 * 300, 2.0f);
  World::AnimRSTNode big(rot.data(), nullptr, tran.data(), 12, 300);
  EXPECT_EQ(big.m_numBones, 255);
  World::AnimRSTNode none(rot.data(), nullptr, tran.data(), 12, -4);
  EXPECT_EQ(none.m_numBones, 0);
  Pose p;
  big.Evaluate(0, nullptr, p.rot, p.scale, p.tran);
  ExpectVec(p.tran[254], 2, 2, 2);
  EXPECT_EQ(p.scale[0].x, 9.0f);
  World::AnimRSTNode strided(rot.data(), tran.data(), tran.data(), 24, 2);
  EXPECT_EQ(strided.m_vec3stride, 6);
}

TEST_F(AnimNodeTest, RootInstancesPlayTheirChildrenByTheBlendNodesRecords) {
  Hold(0xA, Math::Vector(4, 0, 0));
  Hold(0xC, Math::Vector(1, 0, 0));
  auto* seq =
      Node<World::AnimSequenceNode>(0x100, Util::RTTID_AnimSequenceNode, TestSupport::SequenceNodeBlob({{0xA, 0}}));
  (void)seq;
  auto* node = Blend(0x101, {{0xA, kNormalize, 1.0f}, {0x100, kNormalize, 0.0f}, {0xDEAD}, {0xC, kAdd, 1.0f}});
  World::AnimRootNodeInstance root;
  root.CreateTree(node);
  ASSERT_EQ(root.m_numChildren, 4);
  EXPECT_NE(dynamic_cast<World::AnimClipNodeInstance*>(root.m_child[0]), nullptr);
  EXPECT_NE(dynamic_cast<World::AnimNodeInstance*>(root.m_child[1]), nullptr);
  EXPECT_EQ(root.m_child[2], nullptr);
  EXPECT_EQ(root.m_fadeInTime[0], 0.15f);
  // Ignored: outside the records, a record without weight, a record without a child.
  for (int i : {-1, 1, 2, 4, 128}) {
    root.PlayChild(i, true, false, 0, 0);
    EXPECT_FALSE(root.IsChildActive(i)) << i;
  }
  root.PlayChild(0, true, false, 0.0f, 0.0f);
  root.PlayChild(3, true, false, 0.0f, 0.0f);
  EXPECT_TRUE(root.IsChildActive(0));
  root.Update(0.5f);
  float rot[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}}, tran[2][3] = {{0, 0, 0}, {0, 0, 0}};
  World::AnimRSTNode base(rot[0], nullptr, tran[0], 12, 2);
  root.EvaluateX(base, skel.get(), rot[0], nullptr, tran[0], 12, 2);
  EXPECT_NEAR(tran[1][0], 5.0f, 1e-5f) << "A in full, then C added";
  root.StopChild(3);
  EXPECT_FALSE(root.IsChildActive(3));
  // A new tree replaces the old one.
  root.CreateTree(Blend(0x102, {{0xC}}));
  EXPECT_EQ(root.m_numChildren, 1);
  EXPECT_EQ(root.m_child[3], nullptr);
  root.DestroyTree();
  EXPECT_EQ(root.m_numChildren, 0);
  EXPECT_EQ(root.m_animRootBlendNode, nullptr);
}

}  // namespace
