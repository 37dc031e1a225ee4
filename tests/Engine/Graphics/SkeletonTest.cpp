// Skeleton evaluation over a loaded skeleton blob: the bind pose gives
// identity skinning matrices (the rest mesh stays put), sampled clips down
// the joint and group hierarchies, the hand-over of joint matrices, morph
// weights and virtual bones to skinned geometry, and a whole evaluation for
// a model.
#include "Engine/Graphics/Skeleton.h"

#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;

using TestSupport::MatrixNear;
using TestSupport::Translation;

// One group (transform 0) and three joints (transforms 1 to 3): a root at
// (0, 1, 0) and two children turned +-90 degrees about Y at (+-1, 1, 0).
class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 256 * 1024) Memory::CreateThreadStack(256 * 1024);
    handle = world.Add(0x30, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
    handle->Activate(Util::Referrer(this));
    skel = &static_cast<World::SkeletonBlobEntity*>(handle->GetEntity())->skel;
    const float q = 1.5707963f;
    worlds = {TestSupport::YawAt(0, {0, 1, 0}), TestSupport::YawAt(q, {1, 1, 0}), TestSupport::YawAt(-q, {-1, 1, 0})};
  }
  void TearDown() override { handle->Deactivate(Util::Referrer(this)); }

  TestSupport::EntityWorld world;
  World::EntityHandleBase* handle = nullptr;
  Skeleton* skel = nullptr;
  std::vector<Math::Matrix43> worlds;
};

TEST_F(SkeletonTest, TheBindPoseGivesIdentitySkinningAndLeavesTheRestMeshInPlace) {
  Math::Matrix43 groups[1], joints[3];
  skel->ProcessEvaluatedJoints(groups, joints, skel->bindTran, skel->bindRot, skel->bindScale);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(MatrixNear(joints[j], worlds[static_cast<size_t>(j)])) << j;
  EXPECT_TRUE(MatrixNear(groups[0], Math::_matIdentity));
  EXPECT_EQ(skel->hackEvalResults, joints);
  skel->ApplyInverseBind(joints);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(MatrixNear(joints[j], Math::_matIdentity)) << j;

  // A rest mesh skinned by them comes out where it was.
  SkinSection section{};
  section.size = 2, section.influenceCount = 2, section.wiiGQRPosScale = 8;
  std::vector<u8> pair(28, 0);
  const s16 pos[3][2] = {{256, -512}, {384, 64}, {-128, 1000}};
  for (int a = 0; a < 3; ++a)
    for (int v = 0; v < 2; ++v) Platform::StoreBE<u16>(&pair[4 * a + 2 * v], static_cast<u16>(pos[a][v]));
  pair[12] = 100, pair[13] = 200, pair[14] = 156, pair[15] = 56;  // weights sum to 256
  Platform::StoreBE<u32>(&pair[20], 0x0201);
  Platform::StoreBE<u32>(&pair[24], 0x0100);
  TestSupport::Aligned32 out(32);
  SkinPos::Transform(out.data, pair.data(), joints, nullptr, &section, 1);
  for (int v = 0; v < 2; ++v)
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(Platform::LoadBE<float>(out.data + 12 * v + 4 * a), pos[a][v] / 256.0f, 1e-4f);
}

TEST_F(SkeletonTest, AClipIsSampledDownTheHierarchyAndHeldAtItsEnds) {
  TestSupport::AlignedBlob clip(
      Tools::WriteComboAnim(TestSupport::RampClip(4, Math::Vector(0, 0, 0), Math::Vector(1, 2, 3), 1.0f)));
  struct Case {
    float time, f;
  } cases[] = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {5.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Math::Matrix43 groups[1], joints[3];
    skel->Evaluate(groups, joints, clip.Clip(), c.time, false, false);
    const Math::Vector t(c.f, 2 * c.f, 3 * c.f);
    EXPECT_TRUE(MatrixNear(groups[0], Translation(t.x, t.y, t.z)));
    EXPECT_TRUE(MatrixNear(joints[0], Translation(t.x, t.y, t.z)));
    EXPECT_TRUE(MatrixNear(joints[1], Translation(2 * t.x, 2 * t.y, 2 * t.z)));  // after its parent
  }
}

TEST_F(SkeletonTest, AGroupUnderASkinJointFollowsItBeforeTheInverseBind) {
  const Skeleton::GroupNode* saved = skel->groups;
  Skeleton::GroupNode onJoint[1] = {};
  onJoint[0].evalIndex = 0;
  onJoint[0].parent = 1 + 2;  // groupCount + joint 2
  skel->groups = onJoint;
  Math::Matrix43 groups[1], joints[3];
  Math::Vector tran[4] = {{0, 0, 5}, skel->bindTran[1], skel->bindTran[2], skel->bindTran[3]};
  Math::Quaternion rot[4] = {Math::quatIdentity, skel->bindRot[1], skel->bindRot[2], skel->bindRot[3]};
  skel->ProcessEvaluatedJoints(groups, joints, tran, rot, nullptr);
  Math::Matrix43 want;
  Math::Mul(want, Translation(0, 0, 5), worlds[2]);
  EXPECT_TRUE(MatrixNear(groups[0], want));
  skel->groups = saved;
}

// Renderables over skinned geometry of a builder with two morph targets.
struct SkinnedParts {
  explicit SkinnedParts(int n) : geoms(static_cast<size_t>(n)), rends(static_cast<size_t>(n)) {
    builder.morphCount = 2;
    for (int i = 0; i < n; ++i) {
      geoms[static_cast<size_t>(i)].builder = &builder;
      rends[static_cast<size_t>(i)].geom = &geoms[static_cast<size_t>(i)];
      ptrs.push_back(&rends[static_cast<size_t>(i)]);
    }
  }
  SkinBuilder builder;
  std::vector<SkinGeometry> geoms;
  std::vector<Renderable> rends;
  std::vector<Renderable*> ptrs;
};

TEST_F(SkeletonTest, JointMatricesAndMorphWeightsReachTheSkinnedGeometry) {
  SkinnedParts parts(3);
  Math::Matrix43 joints[3];
  for (SkinGeometry& g : parts.geoms) g.SetDirtyBound(false);
  skel->SetSkinMatrices(joints, parts.ptrs.data(), 3);
  EXPECT_EQ(parts.geoms[0].skinMat, joints);  // the cluster lists renderable 0
  EXPECT_TRUE(parts.geoms[0].dirtyBound);
  EXPECT_EQ(parts.geoms[1].skinMat, nullptr);
  skel->SetSkinMatrices(joints, parts.ptrs.data(), 0);  // an index past the count is skipped

  // Each skinned renderable takes the next run of two; a run past the total
  // is not handed out.
  float weights[5] = {};
  const s32 savedTotal = skel->morphWeightTotal;
  skel->morphWeightTotal = 5;
  skel->SetMorphWeights(weights, parts.ptrs.data(), 3);
  EXPECT_EQ(parts.geoms[0].morphWeights, weights);
  EXPECT_EQ(parts.geoms[1].morphWeights, weights + 2);
  EXPECT_EQ(parts.geoms[2].morphWeights, nullptr);
  skel->morphWeightTotal = savedTotal;
}

// Matrices are handed only to meshes that read no further than their
// cluster's: the joint matrices to a mesh of at most the cluster's joints,
// the virtual bones (whose sources count the cluster's joints) to a mesh of
// exactly them.
TEST_F(SkeletonTest, AMeshWithMoreJointsThanItsClusterTakesNoneOfItsMatrices) {
  SkinnedParts parts(1);
  // The loaded cluster with one virtual bone; records that 32-bit words
  // point at live on the heap.
  struct Records {
    World::SkeletonBlobAsset::WiiSkinVBone vbone = {{0, 2}, {128, 128}};
    World::SkeletonBlobAsset::SkinCluster cluster;
  };
  auto heap = std::make_unique<Records>();
  const World::SkeletonBlobAsset::WiiSkinVBone& vbone = heap->vbone;
  heap->cluster = skel->skins[0];
  heap->cluster.wiiVBoneList.Set(&heap->vbone.srcBone[0]);
  heap->cluster.wiiVBoneCount = 1;
  const World::SkeletonBlobAsset::SkinCluster* const savedSkins = skel->skins;
  skel->skins = &heap->cluster;
  Model model;
  model.renderables = parts.ptrs.data();
  model.renderableCount = 1;
  Math::Matrix43 joints[3];
  struct Case {
    s32 meshJoints;
    bool skinned, vbones;
  } cases[] = {{3, true, true}, {2, true, false}, {4, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meshJoints);
    SkinGeometry& g = parts.geoms[0];
    g.skinMat = nullptr, g.wiiVBoneCount = 0, g.wiiVBoneList = nullptr;
    g.jointCount = c.meshJoints;
    TestSupport::ReportCapture reports;
    skel->SetSkinMatrices(joints, parts.ptrs.data(), 1);
    skel->InitWiiVBones(model);
    EXPECT_EQ(g.skinMat, c.skinned ? joints : nullptr);
    EXPECT_EQ(g.wiiVBoneCount, c.vbones ? 1 : 0);
    EXPECT_EQ(g.wiiVBoneList, c.vbones ? &vbone : nullptr);
    EXPECT_EQ(reports.Has("its cluster has 3"), !c.skinned || !c.vbones) << reports.text();
  }
  model.renderables = nullptr;
  model.renderableCount = 0;
  skel->skins = savedSkins;
}

// A cluster's joints lie in the joint buffer, and a virtual bone blends
// matrices that exist when it is made: its cluster's joints or the virtual
// bones before it. A skeleton blob that breaks either is refused when it is
// loaded, so no draw reads past its matrix list.
TEST_F(SkeletonTest, ClustersReachingPastTheirMatricesAreRefusedAtLoad) {
  using VBones = std::vector<std::array<u8, 4>>;
  struct Case {
    const char* name;
    VBones vbones;
    u16 jointStart;
    const char* report;  // null: loaded
  } cases[] = {
      {"joints and an earlier virtual bone", {{0, 2, 128, 128}, {3, 1, 64, 192}}, 0, nullptr},
      {"a source past the joints", {{0, 3, 128, 128}}, 0, "virtual bone"},
      {"a source that is the bone itself", {{0, 2, 128, 128}, {4, 0, 128, 128}}, 0, "virtual bone"},
      {"a source past every matrix", {{200, 0, 128, 128}}, 0, "virtual bone"},
      {"joints past the joint total", {}, 1, "past the joint total"},
  };
  u64 uid = 0x300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::SkeletonRecipe recipe = TestSupport::ThreeJointSkeleton();
    recipe.vbones = c.vbones;
    std::vector<u8> blob = TestSupport::SkeletonBlob(recipe);
    // The cluster follows the header, one evaluator and one group.
    Platform::StoreBE<u16>(&blob[20 + offsetof(Skeleton::SkinCluster, jointStart)], c.jointStart);
    World::EntityHandleBase* h = world.Add(++uid, Util::RTTID_SkeletonBlob, blob);
    TestSupport::ReportCapture reports;
    h->Activate(Util::Referrer(this));
    if (!c.report) {
      ASSERT_NE(h->GetEntity(), nullptr);
      EXPECT_EQ(static_cast<World::SkeletonBlobEntity*>(h->GetEntity())->skel.skins[0].wiiVBoneCount.Get(),
                c.vbones.size());
    } else {
      EXPECT_EQ(h->GetEntity(), nullptr);
      EXPECT_TRUE(reports.Has("refused")) << reports.text();
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    }
    h->Deactivate(Util::Referrer(this));
  }
}

// The transform-to-group map has an entry per renderable and runs from the
// skin clusters to the end of the blob: a renderable past its last entry
// follows no group, whatever lies beyond the blob.
TEST_F(SkeletonTest, RenderablesPastTheTransformToGroupMapFollowNoGroup) {
  const std::vector<u8> blob = TestSupport::ThreeJointSkeletonBlob();
  // The header, one evaluator, one group, one cluster.
  const size_t mapAt = sizeof(World::SkeletonBlobAsset) + 4 + 4 + sizeof(Skeleton::SkinCluster);
  EXPECT_EQ(reinterpret_cast<const u8*>(skel->transformToGroupMap), static_cast<const u8*>(handle->BlobData()) + mapAt);
  EXPECT_EQ(skel->transformToGroupCount, static_cast<s32>(blob.size() - mapAt));

  // Three renderables on child transforms 1 to 3, over a map whose entries
  // all name group 0, which is moved.
  ModelPrototype proto;
  proto.nonRefTransformCount = 3;
  Math::Matrix43 locals[3];
  BE<u16> place[3];
  for (u16 i = 0; i < 3; ++i) place[i] = static_cast<u16>(i + 1);
  u32 dirty[1] = {0};
  Model model;
  model.modelProto = &proto;
  model.renderableCount = 3;
  model.childTransformCount = 3;
  model.childTransforms = locals;
  model.renderableTransformMap = place;
  model.xformDirtyBits = dirty;
  const s8 map[8] = {};
  Math::Matrix43 groupMats[1] = {Translation(5, 0, 0)};
  Math::Matrix43 jointMats[3];
  const s8* const loadedMap = skel->transformToGroupMap;
  const s32 loadedCount = skel->transformToGroupCount;
  struct Case {
    int entries;  // inside the blob
    int moved;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    for (Math::Matrix43& m : locals) m.MakeIdentity();
    for (Math::Matrix43& m : jointMats) m.MakeIdentity();
    dirty[0] = 0;
    model.dirtyNonRefChildTransformCount = 0;
    skel->transformToGroupMap = map;
    skel->SetTransformToGroupExtent(c.entries);
    skel->SendTransformToRenderables(model, groupMats, jointMats);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(MatrixNear(locals[i], Translation(5, 0, 0)), i < c.moved) << i;
      EXPECT_EQ(model.XformIsDirty(i + 1), i < c.moved) << i;
    }
  }
  skel->transformToGroupMap = loadedMap;
  skel->SetTransformToGroupExtent(loadedCount);
}

TEST_F(SkeletonTest, AModelsEvaluationFillsItsJointBufferAndMovesItsRoot) {
  // A prototype of one skinned geometry and its renderable over the skeleton.
  SkinBuilder builder;
  SkinSection section{};
  section.size = 2, section.influenceCount = 1, section.wiiGQRPosScale = 8;
  std::vector<u8> input(16, 0);
  const u8 bufferMap[4] = {0, 0, 0, 0};
  SkinBuilder::CreateInfo info;
  info.vertexCount = 2;
  info.vertexBufferCount = 1;
  info.bufferMap = bufferMap;
  info.sections = &section;
  info.sectionCount = 1;
  info.posInput = input.data();
  info.posInputSize = 16;
  info.jointCount = 3;
  ASSERT_TRUE(builder.Create(info));
  Builder* builders[1] = {&builder};
  const BE<u16> zero[1] = {0};
  ModelPrototype proto;
  ASSERT_TRUE(proto.Create(builders, zero, nullptr, nullptr, zero, nullptr, 1, 1, 0, 0, 0, nullptr, nullptr, nullptr,
                           0, nullptr, 0, nullptr, 0, skel, false));
  TestSupport::Aligned32 block(static_cast<size_t>(proto.createSize));
  Model model;
  ASSERT_TRUE(proto.CreateModel(model, block.data, proto.createSize, Math::_matIdentity, false, nullptr));
  model.CommitWorldTransformAttached();
  auto* geom = static_cast<SkinGeometry*>(model.GetGeometry(0));

  TestSupport::AlignedBlob clip(
      Tools::WriteComboAnim(TestSupport::RampClip(4, Math::Vector(0, 0, 0), Math::Vector(1, 2, 3), 1.0f)));
  const u32 savedFrame = Globals::updateFrameNumber;
  Globals::updateFrameNumber = 40;
  skel->Evaluate(model, clip.Clip(), 1.0f, false);
  EXPECT_EQ(geom->skinMat, model.GetJointMatrices());  // the fresh buffer was handed over
  // Each skinning matrix is the inverse bind then the joint's world matrix.
  Math::Matrix43 inv;
  Math::Invert(inv, worlds[0], Math::HintOrthogonal);
  Math::Matrix43 want;
  Math::Mul(want, inv, Translation(1, 2, 3));
  EXPECT_TRUE(MatrixNear(model.GetJointMatrices()[0], want));
  // Group 0 moved: the model's transform follows and is marked.
  EXPECT_TRUE(MatrixNear(model.rootTransform, Translation(1, 2, 3)));
  EXPECT_TRUE(model.XformIsDirty(0));
  model.CommitWorldTransformAttached();
  // Evaluated again at the same pose: group 0 equals the transform, nothing
  // is marked.
  skel->Evaluate(model, clip.Clip(), 1.0f, false);
  EXPECT_FALSE(model.XformIsDirty(0));
  Globals::updateFrameNumber = savedFrame;
  model.Destroy();
}

}  // namespace
