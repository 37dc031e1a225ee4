// Models and model prototypes: instances built in the caller's block, world
// transforms down the hierarchy, parts, joint and morph buffers, instance
// parameters, texture swaps and refused prototypes.
#include "Engine/Graphics/Model.h"

#include "Engine/Graphics/Builders/ShapeBuilder.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Math/Collide.h"
#include "Engine/System/Globals.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/ShadingFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Graphics;
using TestSupport::Translation;

// Exercises models built from a prototype, from the size and layout of the caller's block to the
// scene lists left empty after Destroy. The fixture owns the arrays that describe the prototype;
// MakePrototype hands them over and Build then places an instance in a block sized from the
// result, so they run in that order. Most transform tests change a matrix, mark it dirty, commit,
// and compare world positions along x. Renderables are followed through the transform, geometry
// and scene pointers they hold. Refusals are read from a captured report.
Math::Matrix43POD Pod(const Math::Matrix43& m) {
  Math::Matrix43POD p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) p.v[r][c] = m.v[r][c];
  return p;
}

// Compares row by row with a tolerance of 1e-5, since world matrices come from chained float
// products; the first row outside it settles the answer.
bool Same(const Math::Matrix43& a, const Math::Matrix43& b) {
  for (int r = 0; r < 3; ++r)
    if (!Math::Equal4(a.v[r], b.v[r], 1e-5f)) return false;
  return true;
}

// The prototype fixture: two shape geometries and six renderables over a
// tree of four own child transforms and one reference sub-model placed once
// with two transforms:
//   0 root -> 1 -> 2 -> 3;   0 -> 4 -> 5 (reference) -> 6 (reference)
// Renderable j hangs on transform {0, 2, 3, 4, 5, 6}[j] and draws geometry
// {0, 0, 1, 1, 0, 1}[j]. Parts: number 1 is renderables 1 and 2, number 5
// renderable 5 (unreachable: the part count is 2).
class ModelTest : public ::testing::Test {
 public:
  // kN counts the model's own child transforms and kC adds the reference ones: 4 + 1 placement * 2
  // transforms = 6. The root is not in either, so arrays of world matrices need kC + 1 entries,
  // with the root at index 0.
  static constexpr int kN = 4, kC = 6, kRends = 6;

  // Builds from the bottom up: the effect needs the shader, the material needs the effect, and the
  // shapes need both. The prototype itself is left to each test, which may alter the arrays first.
  void SetUp() override {
    // The scene lists are global and outlive a test, so they are created only when no earlier test
    // in the process has done so.
    if (SceneGraph::scenesRender.Capacity() == 0) SceneGraph::CreateLists();
    ASSERT_TRUE(shader.Create(1, 0));
    effect.AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16).AddParam(EXPOSURE_RENDERABLE, "diffuseMap", 12, 3);
    ASSERT_TRUE(effect.Create());
    // 77 is the material number that the texture swap test passes to pick out this material.
    material = std::make_unique<TestSupport::MaterialKit>(effect.effect, nullptr, 77);
    // Both shapes share one effect and one material, so a swap on that material reaches the
    // renderables of both geometries.
    for (ShapeBuilder& b : shapes)
      b.Create(&effect.effect, &material->material, nullptr, nullptr, Renderable::RenderAttrib{}, nullptr);
    builders[0] = &shapes[0];
    builders[1] = &shapes[1];
    // Entry i holds the parent of transform i + 1, because the root has no entry. parents[3] = 0
    // hangs transform 4 on the root, and parents[4] = 4 hangs transform 5 on transform 4. A parent
    // must have a lower number than its child.
    const u16 parents[kC] = {0, 1, 2, 0, 4, 5};
    const u16 geomOf[kRends] = {0, 0, 1, 1, 0, 1};
    const u16 xformOf[kRends] = {0, 2, 3, 4, 5, 6};
    for (int i = 0; i < kC; ++i) {
      childParents[i] = parents[i];
      // Each child moves along x by its own number, so a world x tells which chain was walked:
      // transform 3 under a root at 100 lands at 100 + 1 + 2 + 3 = 106.
      childMats[i] = Pod(Translation(static_cast<float>(i + 1), 0.0f, 0.0f));
    }
    for (int j = 0; j < kRends; ++j) rendGeom[j] = geomOf[j], rendXform[j] = xformOf[j];
    parts[0].partIndex = 1, parts[0].rendStartIndex = 1, parts[0].rendCount = 2;
    // This part ends exactly at the last renderable, 5 + 1 = 6. One more would run past the end,
    // which the malformed prototype test makes use of.
    parts[1].partIndex = 5, parts[1].rendStartIndex = 5, parts[1].rendCount = 1;
    // The keys must be in ascending order for the bisection. The run of three 9s tests that the
    // first match and the count are found, and the last key has its top bit set, so a signed
    // comparison would sort it before all the others.
    const u64 keys[5] = {3, 9, 9, 9, 0xF000000000000000ull};
    for (int k = 0; k < 5; ++k) {
      paramKeys[k] = keys[k];
      paramData[k].rendIndex = static_cast<u16>(k);
    }
    refEntry = ModelPrototype::ReferenceModelEntry{42, nullptr, refInstances, 2, 1, 0, 0, 0};
    const int scene3D = 16;
    // GetCreateSize and Create must be given the same four counts, or the memory would not match
    // what the scene lays out in it.
    sceneMem.resize(static_cast<size_t>(Scene::GetCreateSize(1, scene3D, 4, 1)));
    ASSERT_TRUE(scene.Create(sceneMem.data(), static_cast<int>(sceneMem.size()), 1, scene3D, 4, 1));
  }
  void TearDown() override { scene.Destroy(); }

  // Creates the prototype from the fixture's arrays as they stand, so a test can edit an array or
  // the flag and call this again on the same proto. With segmented true each instance carries its
  // own child matrices, which adds kC matrices to createSize; with false it reads the prototype's.
  // The parameter lookup returns addresses inside paramData, so the arrays have to outlive the
  // prototype's use.
  bool MakePrototype(bool segmented, Skeleton* skeleton = nullptr) {
    return proto.Create(builders, rendGeom, childMats, childParents, rendXform, &refEntry, 2, kRends, kN, 1, 5,
                        paramKeys, paramData, parts, 2, nullptr, 0, nullptr, 0, skeleton, segmented);
  }

  // An instance in a block of exactly createSize bytes, with guard bytes
  // behind it.
  struct Instance {
    // The 64 extra bytes begin right at createSize, so a write even one byte past the promised
    // size changes a guard.
    explicit Instance(const ModelPrototype& p) : block(static_cast<size_t>(p.createSize) + 64) {
      std::memset(block.data + p.createSize, 0x5A, 64);
    }
    bool GuardsIntact(const ModelPrototype& p) const {
      for (int i = 0; i < 64; ++i)
        if (block.data[p.createSize + i] != 0x5A) return false;
      return true;
    }
    // Declared before the model and so destroyed after it: the model's transforms, geometries and
    // renderables live inside this block.
    TestSupport::Aligned32 block;
    Model model;
  };

  // Needs a prototype that was created first, as the block takes its size from createSize. It uses
  // EXPECT because ASSERT cannot return from a function with a result. The default root at x = 100
  // is not the identity, which keeps renderable 0 on the model's own root transform.
  std::unique_ptr<Instance> Build(const Math::Matrix43& root = Translation(100, 0, 0)) {
    auto inst = std::make_unique<Instance>(proto);
    EXPECT_TRUE(proto.CreateModel(inst->model, inst->block.data, proto.createSize, root, false, nullptr));
    return inst;
  }

  TestSupport::ShaderKit shader;
  // Takes the address of the shader kit's shader, so the shader has to be declared above it.
  TestSupport::EffectKit effect{{&shader.shader}};
  std::unique_ptr<TestSupport::MaterialKit> material;
  ShapeBuilder shapes[2];
  Builder* builders[2];
  BE<u16> childParents[kC], rendGeom[kRends], rendXform[kRends];
  Math::Matrix43POD childMats[kC];
  World::ModelPartDefinition parts[2];
  BE<u64> paramKeys[5];
  World::ModelInstanceParamData paramData[5];
  ModelPrototype::ReferenceModelEntry::Instance refInstances[1] = {{4, 0}};
  ModelPrototype::ReferenceModelEntry refEntry;
  ModelPrototype proto;
  // Backs the scene, and is declared before it so that the memory is released after the scene is
  // gone.
  std::vector<u8> sceneMem;
  Scene scene;
};

// Two instances of one prototype are built side by side, so the test can check both that each fits
// its own block and that they share no geometry or renderable.
TEST_F(ModelTest, AnInstanceIsBuiltInsideTheCallersBlockFromThePrototype) {
  ASSERT_TRUE(MakePrototype(true));
  EXPECT_EQ(proto.refInstanceCount, 1);
  EXPECT_EQ(proto.refTransformCount, 2);
  EXPECT_EQ(proto.GetChildTransformCount(), kC);
  EXPECT_EQ(proto.createAlign, 16);
  // At least the transforms, the private matrices and the shape geometries.
  EXPECT_GE(proto.createSize, static_cast<int>((kN + 1 + 2) * sizeof(RenderableTransform) +
                                                kC * sizeof(Math::Matrix43) + 2 * sizeof(ShapeGeometry)));

  auto a = Build(), b = Build();
  for (const Instance* inst : {a.get(), b.get()}) {
    const Model& m = inst->model;
    EXPECT_TRUE(inst->GuardsIntact(proto));
    const u8* lo = inst->block.data;
    const u8* hi = lo + proto.createSize;
    // The range is half open: a pointer equal to hi is already in the guard bytes and counts as
    // outside.
    auto inside = [&](const void* p) { return p >= lo && p < hi; };
    EXPECT_EQ(m.GetRenderableCount(), kRends);
    EXPECT_EQ(m.GetChildTransformCount(), kC);
    EXPECT_EQ(m.GetVisibleCount(), 0);
    EXPECT_TRUE(m.HasOwnChildTransforms());
    EXPECT_TRUE(inside(m.childTransforms) && inside(m.xforms) && inside(m.xformDirtyBits));
    for (int j = 0; j < kRends; ++j) {
      const Renderable* r = m.GetRenderable(j);
      EXPECT_TRUE(inside(r));
      // The prototype's geometry number is turned into a pointer to this instance's own copy, so
      // renderables 0, 1 and 4 share geometry 0 of the same model.
      EXPECT_EQ(r->geom, m.GetGeometry(rendGeom[j]));
      EXPECT_EQ(r->GetShowScene(), nullptr);
    }
    for (int g = 0; g < 2; ++g) {
      EXPECT_TRUE(inside(m.GetGeometry(g)));
      EXPECT_EQ(m.GetGeometry(g)->builder, &shapes[g]);
      EXPECT_TRUE(m.GetGeometry(g)->Attached());
    }
    // Every transform starts dirty.
    for (int i = 0; i <= kC; ++i) EXPECT_TRUE(m.XformIsDirty(i));
    // The counters split the dirty children into own and reference transforms, 4 + 2 = 6. The root
    // is dirty as well but is in neither count.
    EXPECT_EQ(m.dirtyNonRefChildTransformCount, kN);
    EXPECT_EQ(m.dirtyRefChildTransformCount, 2);
  }
  // Each instance has its own geometries and renderables.
  EXPECT_NE(a->model.GetGeometry(0), b->model.GetGeometry(0));
  EXPECT_NE(a->model.GetRenderable(0), b->model.GetRenderable(0));

  // Too small or misaligned blocks are refused with a report.
  TestSupport::ReportCapture reports;
  Instance c(proto);
  // One byte short is enough for a refusal, even though the real block has 64 spare bytes: only
  // the size passed in counts.
  EXPECT_FALSE(proto.CreateModel(c.model, c.block.data, proto.createSize - 1, Math::_matIdentity, false, nullptr));
  // Here the size is right and only the start is wrong: 8 bytes further on, the block no longer
  // meets the alignment of 16.
  EXPECT_FALSE(proto.CreateModel(c.model, c.block.data + 8, proto.createSize, Math::_matIdentity, false, nullptr));
  EXPECT_TRUE(reports.Has("refused"));
  // Destroyed while the blocks still exist, since the renderables and geometries being given back
  // are stored in them.
  a->model.Destroy();
  b->model.Destroy();
}

TEST_F(ModelTest, AModelSharingThePrototypesMatricesNeedsNoRoomForThem) {
  ASSERT_TRUE(MakePrototype(true));
  // Kept in a local because the next MakePrototype overwrites createSize in the same proto.
  const int segmented = proto.createSize;
  ASSERT_TRUE(MakePrototype(false));
  EXPECT_EQ(segmented - proto.createSize, kC * static_cast<int>(sizeof(Math::Matrix43)));
  auto a = Build();
  // With no matrices of its own the model can only read the prototype's, and a write would show in
  // every instance that shares them. SetChildTransform therefore refuses, and transform 3 still
  // reads x = 3.
  EXPECT_FALSE(a->model.HasOwnChildTransforms());
  EXPECT_FALSE(a->model.SetChildTransform(1, Math::_matIdentity));  // the prototype's stay as loaded
  EXPECT_TRUE(Same(a->model.GetChildTransform(3), Translation(3, 0, 0)));
  a->model.Destroy();
}

// A new instance starts with every transform dirty, so a single commit has to fill all seven world
// matrices, hand them to the renderables and clear the marks.
TEST_F(ModelTest, TheFirstCommitComputesEveryWorldMatrix) {
  ASSERT_TRUE(MakePrototype(true));
  auto a = Build();
  Model& m = a->model;
  m.CommitWorldTransformAttached();
  // World x along each chain: the sum of the translations on the way.
  const float x[kC + 1] = {100, 101, 103, 106, 104, 109, 115};
  // Transform 6 shows the longest sum through the reference sub-model: 100 + 4 + 5 + 6 = 115.
  for (int i = 0; i <= kC; ++i) EXPECT_TRUE(Same(m.GetWorldTransform(i).worldMat, Translation(x[i], 0, 0))) << i;
  for (int j = 0; j < kRends; ++j) EXPECT_EQ(m.GetRenderable(j)->xform, &m.GetWorldTransform(rendXform[j])) << j;
  for (int i = 0; i <= kC; ++i) EXPECT_FALSE(m.XformIsDirty(i));
  EXPECT_EQ(m.dirtyNonRefChildTransformCount + m.dirtyRefChildTransformCount, 0);

  Math::Matrix43 world[kC + 1];
  // Writes into the caller's array, which needs room for the root and all children. It gives the
  // same matrices although nothing is dirty any more.
  m.CalcWorldChildTransforms(world);
  for (int i = 0; i <= kC; ++i) EXPECT_TRUE(Same(world[i], Translation(x[i], 0, 0))) << i;
  a->model.Destroy();
}

TEST_F(ModelTest, DirtyTransformsPropagateOncePerChange) {
  ASSERT_TRUE(MakePrototype(true));
  auto a = Build();
  Model& m = a->model;
  // Uses up the marks every instance starts with, so that the counts below come only from this
  // test's own changes.
  m.CommitWorldTransformAttached();

  // Transform 1 changes and is marked; transform 4 changes unmarked: only
  // 1 and its descendants 2 and 3 are recomputed.
  ASSERT_TRUE(m.SetChildTransform(1, Translation(11, 0, 0)));
  ASSERT_TRUE(m.SetChildTransform(4, Translation(44, 0, 0)));
  // SetChildTransform stores the matrix but marks nothing, so XformSetDirty has to follow it or
  // the commit keeps the old world matrix.
  m.XformSetDirty(1);
  m.XformSetDirty(1);  // marked twice, counted once
  EXPECT_EQ(m.dirtyNonRefChildTransformCount, 1);
  m.CommitWorldTransformAttached();
  // The new offset runs down the chain: 100 + 11 = 111, then + 2 = 113, then + 3 = 116.
  EXPECT_FLOAT_EQ(m.GetWorldTransform(1).worldMat.GetPos().x, 111);
  EXPECT_FLOAT_EQ(m.GetWorldTransform(2).worldMat.GetPos().x, 113);
  EXPECT_FLOAT_EQ(m.GetWorldTransform(3).worldMat.GetPos().x, 116);
  EXPECT_FLOAT_EQ(m.GetWorldTransform(4).worldMat.GetPos().x, 104);  // not marked: stale
  EXPECT_FLOAT_EQ(m.GetWorldTransform(5).worldMat.GetPos().x, 109);
  // A second commit with nothing marked recomputes nothing.
  m.CommitWorldTransformAttached();
  EXPECT_FLOAT_EQ(m.GetWorldTransform(4).worldMat.GetPos().x, 104);

  // Only a reference transform marked: it and its descendant are
  // recomputed, and only the renderables on marked reference transforms
  // are handed their transforms again.
  for (int j = 0; j < kRends; ++j) m.GetRenderable(j)->SetTransform(&RenderableTransform::g_identity, false);
  ASSERT_TRUE(m.SetChildTransform(5, Translation(55, 0, 0)));
  m.XformSetDirty(5);
  EXPECT_EQ(m.dirtyRefChildTransformCount, 1);
  m.CommitWorldTransformAttached();
  // The parent's committed matrix is used, not its pending local one: transform 4 still stands at
  // 104, so 5 lands at 104 + 55 = 159 and 6 at 159 + 6 = 165.
  EXPECT_FLOAT_EQ(m.GetWorldTransform(5).worldMat.GetPos().x, 159);
  EXPECT_FLOAT_EQ(m.GetWorldTransform(6).worldMat.GetPos().x, 165);
  // Renderables 0 to 3 hang on the root and own transforms, so they keep the identity planted
  // above; had the commit handed transforms to all of them, it would be gone.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(m.GetRenderable(j)->xform, &RenderableTransform::g_identity) << j;
  EXPECT_EQ(m.GetRenderable(4)->xform, &m.GetWorldTransform(5));
  EXPECT_EQ(m.GetRenderable(5)->xform, &m.GetWorldTransform(6));

  // The root moved: everything below it follows, including the stale 4.
  m.SetRootTransform(Translation(200, 0, 0));
  // Unlike SetChildTransform, SetRootTransform marks the transform itself when the matrix differs
  // enough.
  EXPECT_TRUE(m.XformIsDirty(0));
  Math::Matrix43 world[kC + 1];
  m.CalcWorldChildTransforms(world);  // computed, not committed
  // The calculation starts from the current local matrices, so it picks up the 44 that no commit
  // has seen yet, while the stored world matrix below still reads 165.
  EXPECT_FLOAT_EQ(world[6].GetPos().x, 200 + 44 + 55 + 6);
  EXPECT_FLOAT_EQ(m.GetWorldTransform(6).worldMat.GetPos().x, 165);
  m.CommitWorldTransformAttached();
  const float x[kC + 1] = {200, 211, 213, 216, 244, 299, 305};
  for (int i = 0; i <= kC; ++i) EXPECT_FLOAT_EQ(m.GetWorldTransform(i).worldMat.GetPos().x, x[i]) << i;
  a->model.Destroy();
}

// Without a root offset the renderable on the root can point at one shared identity transform;
// once the root moves it must go back to the model's own.
TEST_F(ModelTest, ARootWithinToleranceStaysCleanAndAnIdentityRootSharesTheIdentityTransform) {
  ASSERT_TRUE(MakePrototype(false));
  auto a = Build(Math::_matIdentity);
  Model& m = a->model;
  m.CommitWorldTransformAttached();
  EXPECT_EQ(m.GetRenderable(0)->xform, &RenderableTransform::g_identity);
  // Only the root is replaced by the shared identity. Transform 2 stands at 1 + 2 = 3, so its
  // renderable keeps the model's own transform.
  EXPECT_EQ(m.GetRenderable(1)->xform, &m.GetWorldTransform(2));
  // The two offsets lie on either side of the tolerance: 0.000009 is taken as no change and marks
  // nothing, 0.00002 marks the root dirty.
  Math::Matrix43 near = Math::_matIdentity;
  near.SetPos(0.000009f, 0, 0);
  m.SetRootTransform(near);
  EXPECT_FALSE(m.XformIsDirty(0));
  near.SetPos(0.00002f, 0, 0);
  m.SetRootTransform(near);
  EXPECT_TRUE(m.XformIsDirty(0));
  m.CommitWorldTransformAttached();
  // The pointer changes only with the commit, which finds a root that is no longer the identity.
  EXPECT_EQ(m.GetRenderable(0)->xform, &m.GetWorldTransform(0));
  a->model.Destroy();
}

// The visible count has to follow the number of renderables really in a scene, so repeated,
// unknown and out-of-range requests must leave it alone.
TEST_F(ModelTest, PartsAreShownAndHidden) {
  ASSERT_TRUE(MakePrototype(false));
  auto a = Build();
  Model& m = a->model;
  m.Show(&scene);
  EXPECT_EQ(m.GetVisibleCount(), kRends);
  m.Show(&scene);  // twice in the same scene: nothing more
  EXPECT_EQ(m.GetVisibleCount(), kRends);
  for (int j = 0; j < kRends; ++j) {
    EXPECT_EQ(m.GetRenderable(j)->scene, &scene);
    EXPECT_EQ(m.GetRenderable(j)->GetShowScene(), &scene);
  }
  m.Hide(&scene);
  EXPECT_EQ(m.GetVisibleCount(), 0);
  for (int j = 0; j < kRends; ++j) EXPECT_EQ(m.GetRenderable(j)->scene, nullptr);

  EXPECT_EQ(m.GetPartCount(), 2);
  m.ShowPart(&scene, 5);  // a definition carries 5, but 5 is past the part count
  EXPECT_EQ(m.GetVisibleCount(), 0);
  m.ShowPart(&scene, 1);
  EXPECT_EQ(m.GetVisibleCount(), 2);
  // Part 1 starts at renderable 1 and holds two, so exactly 1 and 2 enter the scene.
  for (int j = 0; j < kRends; ++j) EXPECT_EQ(m.GetRenderable(j)->scene != nullptr, j == 1 || j == 2) << j;
  m.ShowPart(&scene, 1);
  EXPECT_EQ(m.GetVisibleCount(), 2);
  m.HidePart(&scene, 0);  // no definition of part 0
  EXPECT_EQ(m.GetVisibleCount(), 2);
  m.HidePart(&scene, 1);
  EXPECT_EQ(m.GetVisibleCount(), 0);
  EXPECT_EQ(m.GetRenderable(1)->scene, nullptr);
  a->model.Destroy();
}

// The tree is set on the prototype, yet it enters the scene's shadow list through an instance's
// Show and leaves it through Hide.
TEST_F(ModelTest, AWholeModelCollisionTreeIsRegisteredForShadowsWhileShown) {
  ASSERT_TRUE(MakePrototype(false));
  Math::CollKDTree tree{};
  BE<float> box[6], sphere[4];
  const float corners[6] = {-1, -2, -3, 4, 5, 6};
  // The box holds the lower corner first and then the upper one, x, y, z each: corners[1] = -2 is
  // read back as lower.y and corners[5] = 6 as upper.z.
  for (int i = 0; i < 6; ++i) box[i] = corners[i];
  proto.SetAllCollTree(&tree, box, sphere);
  auto a = Build();
  a->model.Show(&scene);
  // A second Show must not register the tree again, or one Hide would leave an entry behind.
  a->model.Show(&scene);
  ASSERT_EQ(scene.shadowBSPs.Size(), 1);
  EXPECT_EQ(scene.shadowBSPs[0].tree, &tree);
  EXPECT_FLOAT_EQ(scene.shadowBSPs[0].lower.y, -2);
  EXPECT_FLOAT_EQ(scene.shadowBSPs[0].upper.z, 6);
  a->model.Hide(&scene);
  EXPECT_EQ(scene.shadowBSPs.Size(), 0);
  a->model.Destroy();
}

// The Next calls move a ring on when the buffer's stamp differs from the update frame number, and
// the Get calls only read the current buffer. Writers in the same frame thus share one buffer.
TEST_F(ModelTest, JointAndMorphBuffersAdvanceOncePerUpdateFrame) {
  Skeleton skeleton;
  skeleton.skinJointTotal = 3;
  skeleton.morphWeightTotal = 4;
  ASSERT_TRUE(MakePrototype(false, &skeleton));
  auto a = Build();
  Model& m = a->model;
  Math::Matrix43* first = m.GetJointMatrices();
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(first[i].IsIdentity());
  const float* weights = m.GetMorphWeights();
  // The weights start as a ramp: 0, 0.25, 0.5, 0.75.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(weights[i], i / 4.0f);

  // A ring of two buffers (the model's own and one more).
  Math::Matrix43 second[3];
  // The new buffer points back to the model's own, and the line below closes the ring the other
  // way. Its stamp of 0 differs from the frame numbers used here.
  ModelJointBuffer other{second, m.joints, 0};
  m.joints->next = &other;

  // The frame number is global, so it is put back after the ring checks to leave other tests
  // undisturbed.
  const u32 saved = Globals::updateFrameNumber;
  Globals::updateFrameNumber = 7;
  bool changed = false;
  EXPECT_EQ(m.NextJointMatrices(changed), second);
  EXPECT_TRUE(changed);
  EXPECT_EQ(m.NextJointMatrices(changed), second);  // same frame: same buffer
  EXPECT_FALSE(changed);
  EXPECT_EQ(m.GetJointMatrices(), second);  // reading never moves the ring
  EXPECT_EQ(m.GetJointMatrices(), second);
  Globals::updateFrameNumber = 8;
  // A new frame number alone does not switch buffers; that waits for the next call to
  // NextJointMatrices.
  EXPECT_EQ(m.GetJointMatrices(), second);
  EXPECT_EQ(m.NextJointMatrices(changed), first);
  EXPECT_TRUE(changed);
  EXPECT_EQ(m.joints->updateFrame, 8u);
  // The morph ring of one buffer is stamped the same way.
  EXPECT_EQ(m.NextMorphWeights(changed), weights);
  // True although the address is the same as before: changed reports the first call in a frame,
  // not a different pointer.
  EXPECT_TRUE(changed);
  EXPECT_EQ(m.NextMorphWeights(changed), weights);
  EXPECT_FALSE(changed);
  Globals::updateFrameNumber = saved;

  // Without a skeleton there are no buffers.
  ASSERT_TRUE(MakePrototype(false));
  auto b = Build();
  EXPECT_EQ(b->model.GetJointMatrices(), nullptr);
  EXPECT_EQ(b->model.NextJointMatrices(changed), nullptr);
  EXPECT_FALSE(changed);
  a->model.Destroy();
  b->model.Destroy();
}

// The lookup returns how many entries carry the key and points d at the first of them: key 9 gives
// 3 and entry 1.
TEST_F(ModelTest, InstanceParametersAreFoundByBisection) {
  ASSERT_TRUE(MakePrototype(false));
  const World::ModelInstanceParamData* d = nullptr;
  EXPECT_EQ(proto.InstanceParamLookup(9, d), 3);
  EXPECT_EQ(d, &paramData[1]);
  EXPECT_EQ(proto.InstanceParamLookup(3, d), 1);
  EXPECT_EQ(d, &paramData[0]);
  EXPECT_EQ(proto.InstanceParamLookup(0xF000000000000000ull, d), 1);  // compared unsigned
  EXPECT_EQ(d, &paramData[4]);
  // Cleared first so that the last check can show a miss leaves d untouched. Key 4 falls between
  // two keys, and the other lies beyond the last one.
  d = nullptr;
  EXPECT_EQ(proto.InstanceParamLookup(4, d), 0);
  EXPECT_EQ(proto.InstanceParamLookup(0xF000000000000001ull, d), 0);
  EXPECT_EQ(d, nullptr);
}

TEST_F(ModelTest, LevelOfDetailScalesTheGeometrysDistances) {
  ASSERT_TRUE(MakePrototype(false));
  auto a = Build();
  Model& m = a->model;
  m.GetGeometry(0)->offDist = 10.0f;
  m.GetGeometry(0)->vertLodDist = 4.0f;
  m.GetGeometry(1)->offDist = 0.0f;
  m.AmendLODScale(2.0f);
  // Distances are scaled first and then squared: (10 * 2)^2 = 400, and for the vertex distance (4
  // * 2)^2 = 64.
  EXPECT_FLOAT_EQ(m.GetRenderable(0)->GetLodData().offDistSqr, 400.0f);
  EXPECT_FLOAT_EQ(m.GetRenderable(0)->GetLodData().vertLodDistSqr, 64.0f);
  m.DisableLOD();
  // Disabling raises the squared distance beyond 1e30, so no ordinary view distance reaches it.
  EXPECT_GT(m.GetRenderable(0)->GetLodData().offDistSqr, 1e30f);
  a->model.Destroy();
}

TEST_F(ModelTest, ADiffuseTextureIsSwappedOnTheRenderablesOfAMaterial) {
  ASSERT_TRUE(MakePrototype(false));
  auto a = Build();
  Model& m = a->model;
  const u16 handle = effect.effect.FindParam(EXPOSURE_RENDERABLE, "diffuseMap");
  // 0xFFFF is the handle for a parameter that was not found; reading through it would make the
  // checks below meaningless.
  ASSERT_NE(handle, 0xFFFF);
  auto tex = std::make_unique<Texture>(), other = std::make_unique<Texture>();
  Texture& t = *tex;
  Texture& u = *other;
  m.SwapTexture(TEXTURE_SWAP_DIFFUSE, &t, 5);  // another material: nothing
  EXPECT_EQ(m.GetRenderable(0)->paramData->Get<Sampler>(handle).texture, nullptr);
  m.SwapTexture(TEXTURE_SWAP_DIFFUSE, &t, 77);
  for (int j = 0; j < kRends; ++j) EXPECT_EQ(m.GetRenderable(j)->paramData->Get<Sampler>(handle).texture, &t);
  // Material 0 matches everything, so only the swap type can be what stops this call.
  m.SwapTexture(static_cast<TextureSwapType>(1), &u, 0);  // only the diffuse swap exists
  EXPECT_EQ(m.GetRenderable(0)->paramData->Get<Sampler>(handle).texture, &t);
  m.SwapTexture(TEXTURE_SWAP_DIFFUSE, &u, 0);  // every material
  EXPECT_EQ(m.GetRenderable(3)->paramData->Get<Sampler>(handle).texture, &u);
  a->model.Destroy();
}

TEST_F(ModelTest, MalformedPrototypesAreRefusedWithAReport) {
  // The name doubles as the text expected in the report. Each case breaks one rule by the smallest
  // step: geometry 2 where 0 and 1 exist, transform 7 where 6 is the last, a transform that is its
  // own parent, or a part ending at 5 + 2 = 7 of 6 renderables.
  struct Case {
    const char* name;
    void (*spoil)(ModelTest& t);
  } cases[] = {
      {"renderable names a geometry", [](ModelTest& t) { t.rendGeom[3] = 2; }},
      {"renderable hangs on a transform", [](ModelTest& t) { t.rendXform[5] = kC + 1; }},
      {"parent does not come before", [](ModelTest& t) { t.childParents[2] = 3; }},
      {"parent does not come before", [](ModelTest& t) { t.childParents[0] = 1; }},
      {"part past the renderables", [](ModelTest& t) { t.parts[1].rendCount = 2; }},
      {"geometry without a builder", [](ModelTest& t) { t.builders[1] = nullptr; }},
  };
  // Only another name for this fixture, not a copy, so the arrays must be copied below before the
  // first case spoils them.
  const ModelTest& saved = *this;
  BE<u16> parents[kC], geoms[kRends], xforms[kRends];
  World::ModelPartDefinition partsCopy[2];
  std::memcpy(parents, saved.childParents, sizeof parents);
  std::memcpy(geoms, saved.rendGeom, sizeof geoms);
  std::memcpy(xforms, saved.rendXform, sizeof xforms);
  std::memcpy(partsCopy, saved.parts, sizeof partsCopy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil(*this);
    // Created anew for each case, so a report from an earlier one cannot satisfy the check.
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(MakePrototype(false));
    EXPECT_TRUE(reports.Has(c.name)) << reports.text();
    Instance inst(proto);
    // A refused prototype must also refuse to build instances, even with a block of the size it
    // states.
    EXPECT_FALSE(proto.CreateModel(inst.model, inst.block.data, proto.createSize, Math::_matIdentity, false, nullptr));
    std::memcpy(childParents, parents, sizeof parents);
    std::memcpy(rendGeom, geoms, sizeof geoms);
    std::memcpy(rendXform, xforms, sizeof xforms);
    std::memcpy(parts, partsCopy, sizeof partsCopy);
    // The builder pointer is not among the copied arrays and is put back by hand.
    builders[1] = &shapes[1];
  }
  EXPECT_TRUE(MakePrototype(false));  // restored, it is accepted again
}

TEST_F(ModelTest, DestroyGivesEveryRenderableAndGeometryBackAndLeavesTheScene) {
  ASSERT_TRUE(MakePrototype(false));
  auto a = Build();
  a->model.Show(&scene);
  // Kept only to compare addresses after Destroy; it must not be followed from then on.
  Renderable* r = a->model.GetRenderable(2);
  a->model.Destroy();
  EXPECT_EQ(a->model.GetRenderableCount(), 0);
  // No reference to a destroyed renderable is left in the scene.
  const QuadArray& q = scene.rendurablez.reg_cast;
  for (int i = 0; i < q.loCount; ++i) EXPECT_NE(q.lo[i].rend, r);
  // The array keeps entries under two counts, and both have to be zero for the model to have left
  // entirely.
  EXPECT_EQ(q.loCount + q.hiCount, 0);
}

}  // namespace
