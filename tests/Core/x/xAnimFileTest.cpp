// Animation files and pose evaluation: directions and grids of clips,
// blending (plain, towards the identity, staggered, per bone), the skeleton's
// share (additive clips, bind pose for bones a file lacks, mirroring and the
// one rig whose mirror is corrected), and what a player hands to its model:
// joint matrices down the hierarchy, rigid transforms, morph weights held
// from a morph clip, texture merge, UV offsets from locators and part
// visibility.
#include "Core/x/xAnimFile.h"

#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Graphics/Skeleton.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Arr3 = std::array<float, 3>;

// Constant translations per joint, identity rotations, no scale.
Tools::ComboClip PoseClip(const std::vector<Arr3>& trans, float duration = 1.0f, u16 flags = 0) {
  // The whole clip always spans ten frames, so timeToFrames shrinks as the duration grows: a 4 s
  // clip runs at 2.5 frames per second.
  Tools::ComboClip clip;
  clip.duration = duration;
  clip.frameDuration = 10;
  clip.timeToFrames = 10.0f / duration;
  clip.jointCount = static_cast<u16>(trans.size());
  clip.flags = flags;
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  for (u16 j = 0; j < trans.size(); ++j) {
    // Every joint is listed in both tracks, so the file supplies its rotation and translation;
    // with constant tracks the pose is the same at any sample time.
    seg.rotIdent.push_back(j);
    seg.tran.cons.push_back({j, trans[j]});
  }
  return clip;
}

// One joint at x, and one visibility track on part that is on throughout.
Tools::ComboClip VisibleAt(float x, u32 part, bool on = true) {
  Tools::ComboClip clip = PoseClip({{x, 0, 0}});
  clip.visCount = 1;
  // The part number doubles as a tag: a clip that was evaluated leaves its part in the visibility
  // records.
  clip.visParts = {part};
  // One bit per frame, ten in all, each with the same value.
  clip.visBits.assign(clip.frameDuration, on);
  return clip;
}

void ExpectNear(const xVec3& a, const xVec3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectMatrixNear(const Math::Matrix43& a, const Math::Matrix43& b, float tol = 1e-5f) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.v[r][c], b.v[r][c], tol) << "element " << r << "," << c;
}

class AnimFileTest : public TestSupport::AnimWorld {
 protected:
  // The result points into the blob entity, so it lives only as long as that entity does; a failed
  // activation gives null.
  const Graphics::Skeleton* Skeleton(u64 uid, const std::vector<u8>& blob) {
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_SkeletonBlob].wmlType;
    auto* e = Activate<World::SkeletonBlobEntity>(Insert(uid, hash, blob));
    return e ? &e->skel : nullptr;
  }
  xAnimFile* File(const Tools::ComboClip& clip, u32 flags = 0) {
    return xAnimFileNew(Clip(clip), "F", flags, nullptr, nullptr);
  }
  // x of joint 0 of the file at time t.
  float X(const xAnimFile* f, float t, const float* bilinear = nullptr, ModelVisibility* vis = nullptr) {
    // A fresh work block is used for each sample and no skeleton is passed, so the result is the
    // file's own translation with no bind pose or mirroring mixed in.
    xAnimWorkBlock w;
    xAnimFileEval(f, t, bilinear, w.tran, w.scale, w.quat, w.morphs, nullptr, vis, 1.0f);
    return w.tran[0].x;
  }
};

TEST_F(AnimFileTest, DirectionsAndTheClampedTime) {
  // The ramp runs from x = 0 to 1 in one second, so the sampled x reads directly as the clip time
  // that was used.
  World::ComboAnimBlobAssetV2* ramp = Clip(TestSupport::RampClip(1, {0, 0, 0}, {1, 0, 0}, 1.0f, 10));
  xAnimFile* plain = xAnimFileNew(ramp, "Plain", 0, nullptr, nullptr);
  xAnimFile* back = xAnimFileNew(ramp, "Back", kAnimFileBackAndForth, nullptr, nullptr);
  xAnimFile* rev = xAnimFileNew(ramp, "Rev", kAnimFileReversed, nullptr, nullptr);
  // The clip is played out and back, which doubles its one second.
  EXPECT_EQ(back->Duration, 2.0f);
  EXPECT_EQ(plain->BoneCount, 1);
  EXPECT_EQ(plain->GridCount(), 1u);
  EXPECT_EQ(plain->ID, xStrHash("Plain"));
  struct Case {
    const xAnimFile* f;
    float t, x;
  };
  // Times outside the file are clamped: plain at 5 gives 1 and at -1 gives 0. On the way back the
  // clip time is 2 - t, so 1.5 gives 0.5 and 1.75 gives 0.25; reversed it is 1 - t, so 0.75 gives
  // 0.25.
  const Case cases[] = {
      {plain, 0.25f, 0.25f}, {plain, 5.0f, 1.0f}, {plain, -1.0f, 0.0f}, {back, 0.5f, 0.5f},
      {back, 1.5f, 0.5f},    {back, 1.75f, 0.25f}, {rev, 0.0f, 1.0f},   {rev, 0.75f, 0.25f},
  };
  for (const Case& c : cases) EXPECT_NEAR(X(c.f, c.t), c.x, 1e-5f) << c.f->Name << " at " << c.t;

  // A file's clips can be replaced; the duration follows clip 0.
  xAnimState* s = State(xAnimTableNew("T", 0, nullptr, nullptr), "S", 0, back);
  // The new clip lasts 3 s and the file still goes back and forth, hence 6 s; the bone count is
  // taken from the new clip too.
  xAnimSetRawData(s, Clip(TestSupport::RampClip(2, {0, 0, 0}, {1, 0, 0}, 3.0f, 10)), 0);
  EXPECT_EQ(back->Duration, 6.0f);
  EXPECT_EQ(back->BoneCount, 2);
  // This file has a single cell, index 0. Had index 1 been accepted as a replacement for the clip,
  // the duration would have dropped back to 2.
  xAnimSetRawData(s, ramp, 1);  // outside the grid: ignored
  EXPECT_EQ(back->Duration, 6.0f);
  xAnimFile* noGravity = xAnimFileNew(ramp, "G", kAnimFileNoGravity, nullptr, nullptr);
  EXPECT_TRUE(noGravity->IsFlagNoGravity());
  EXPECT_FALSE(plain->IsFlagNoGravity());
}

TEST_F(AnimFileTest, AGridInterpolatesOnlyTheCornersThatCarryWeight) {
  // The x values 0, 10 and 20 show the blend, while parts 100 to 102 show which clips were sampled
  // for it.
  World::ComboAnimBlobAssetV2* clips[3] = {Clip(VisibleAt(0, 100)), Clip(VisibleAt(10, 101)), Clip(VisibleAt(20, 102))};
  xAnimFile* f = xAnimFileNewBilinear(clips, "Grid", 7, 0, nullptr, 3, 1, 1, nullptr);
  EXPECT_TRUE(f->IsFlagBilinear());
  EXPECT_EQ(f->ID, 7u);
  struct Case {
    float p;
    float x;
    std::vector<int> parts;  // the clips evaluated, by their visibility parts
  };
  // Position 1.5 is halfway between 10 and 20, so 15 from two clips. 7 and -2 are clamped to the
  // last and first clip, and 1.000001 is close enough to 1 that the next clip is not sampled.
  const Case cases[] = {{1.0f, 10, {101}}, {1.5f, 15, {101, 102}}, {7.0f, 20, {102}}, {-2.0f, 0, {100}},
                        {1.000001f, 10, {101}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    ModelVisibility vis{};
    const float pos[3] = {c.p, 0, 0};
    EXPECT_NEAR(X(f, 0.5f, pos, &vis), c.x, 1e-4f);
    // x alone could not reveal a clip that was evaluated at zero weight; the list of parts does.
    std::vector<int> parts;
    for (int i = 0; i < vis.visCount; ++i) parts.push_back(vis.visParts[i].partIndex);
    EXPECT_EQ(parts, c.parts);
  }
  // Without a position only the first clip plays.
  EXPECT_NEAR(X(f, 0.5f), 0.0f, 1e-6f);

  // Two axes: X first, then Y.
  World::ComboAnimBlobAssetV2* sq[4] = {Clip(PoseClip({{0, 0, 0}})), Clip(PoseClip({{4, 0, 0}})),
                                        Clip(PoseClip({{8, 0, 0}})), Clip(PoseClip({{16, 0, 0}}))};
  // Clips are laid out along X first: 0 and 1 form the row at Y = 0, 2 and 3 the row at Y = 1.
  xAnimFile* g = xAnimFileNewBilinear(sq, "Square", 1, 0, nullptr, 2, 2, 1, nullptr);
  const float mid[3] = {0.5f, 0.25f, 0};
  // Halfway along X the rows give 2 (of 0 and 4) and 12 (of 8 and 16); a quarter of the way along
  // Y that makes 4.5.
  EXPECT_NEAR(X(g, 0.1f, mid), 0.75f * 2 + 0.25f * 12, 1e-4f);
  // Speed multipliers scale each clip's own time.
  World::ComboAnimBlobAssetV2* ramp = Clip(TestSupport::RampClip(1, {0, 0, 0}, {1, 0, 0}, 1.0f, 10));
  xAnimFile* h = xAnimFileNew(ramp, "Fast", 0, nullptr, nullptr);
  // At 0.25 s a multiplier of 2 samples the clip at 0.5 s, where the ramp stands at 0.5.
  h->SpeedMultiplier[0] = 2.0f;
  EXPECT_NEAR(X(h, 0.25f), 0.5f, 1e-5f);
}

TEST_F(AnimFileTest, BlendWeightsPlainInvertedStaggeredAndPerBone) {
  const xVec3 zero{0, 0, 0};
  // Blends two bones from x = from towards x = 1, or, without a second pose, against the identity.
  // Both bones start alike, so a difference in the result comes from the offsets or the table.
  auto blend = [&](float bf, float recip, const u16* offsets, const float* table, bool withTwo, float from) {
    xVec3 a[2] = {{from, 0, 0}, {from, 0, 0}}, b[2] = {{1, 0, 0}, {1, 0, 0}}, out[2];
    xQuat qa[2] = {g_IQ, g_IQ}, qb[2] = {g_IQ, g_IQ}, qo[2];
    xAnimBlend(bf, recip, offsets, table, 2, a, nullptr, qa, withTwo ? b : nullptr, nullptr, withTwo ? qb : nullptr,
               out, nullptr, qo);
    return std::array<float, 2>{out[0].x, out[1].x};
  };
  (void)zero;
  // Each bone takes a pair, a delay and a rate, in units of 1/1024. Bone 0 waits until 0.5 and
  // then rises at twice the speed, so 0.75 gives (0.75 - 0.5) * 2 = 0.5. Bone 1 has rate 0 and
  // jumps to full weight at 0.25.
  const u16 stagger[] = {512, 2048, 256, 0, 0xFFFF, 0};
  struct Case {
    const char* what;
    float bf, recip;
    const u16* offsets;
    bool table;
    bool withTwo;
    float from;
    std::array<float, 2> expect;
  };
  const float half[2] = {0.5f, 1.0f};
  // The weight is bf * recip, held to at most 1: 0.25 * 2 gives 0.5. Without pose 2 it is the
  // share pose 1 keeps, so 4 becomes 1. A negative factor counts down from 1: -0.25 gives 0.75, so
  // 4 becomes 3, and 0 blended with 1 becomes 0.75. The bone table multiplies the weight per bone.
  const Case cases[] = {
      {"plain", 0.25f, 2.0f, nullptr, false, true, 0, {0.5f, 0.5f}},
      {"clamped", 2.0f, 2.0f, nullptr, false, true, 0, {1.0f, 1.0f}},
      {"towards the identity", 0.25f, 1.0f, nullptr, false, false, 4, {1.0f, 1.0f}},
      {"negative factor", -0.25f, 1.0f, nullptr, false, false, 4, {3.0f, 3.0f}},
      {"negative with pose 2", -0.25f, 1.0f, nullptr, false, true, 0, {0.75f, 0.75f}},
      {"stagger before", 0.25f, 1.0f, stagger, false, true, 0, {0.0f, 1.0f}},
      {"stagger half", 0.75f, 1.0f, stagger, false, true, 0, {0.5f, 1.0f}},
      {"stagger end", 1.0f, 1.0f, stagger, false, true, 0, {1.0f, 1.0f}},
      {"rate 0 before its delay", 0.2f, 1.0f, stagger, false, true, 0, {0.0f, 0.0f}},
      {"bone table", 1.0f, 1.0f, nullptr, true, true, 0, {0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = blend(c.bf, c.recip, c.offsets, c.table ? half : nullptr, c.withTwo, c.from);
    EXPECT_NEAR(got[0], c.expect[0], 1e-6f);
    EXPECT_NEAR(got[1], c.expect[1], 1e-6f);
  }
  float a[3] = {0, 1, 2}, b[3] = {2, 1, 0}, o[3];
  // A factor of 1.5 overshoots the second set: 0 + 1.5 * (2 - 0) = 3 and 2 + 1.5 * (0 - 2) = -1.
  xAnimBlendMorphs(1.5f, 3, a, b, o);
  EXPECT_EQ(o[0], 3.0f) << "not clamped";
  EXPECT_EQ(o[2], -1.0f);
}

TEST_F(AnimFileTest, TheSkeletonsShareAdditiveBindPoseAndMirroring) {
  const Graphics::Skeleton* skel = Skeleton(0x30, TestSupport::ThreeJointSkeletonBlob());
  ASSERT_NE(skel, nullptr);
  const std::vector<Arr3> offsets = {{0, 0, 0}, {0.1f, 0.2f, 0}, {0.3f, 0, 0.1f}, {0, 0, 0.4f}};
  // Eight entries are filled with -9 before each evaluation, so an entry that the file and
  // skeleton leave alone can be told from one that was written.
  auto eval = [&](const xAnimFile* f, xAnimWorkBlock& w, float retarget = 1.0f) {
    for (int i = 0; i < 8; ++i) {
      w.tran[i] = {-9, -9, -9};
      w.quat[i] = {{0, 0, 0}, 1};
    }
    xAnimFileEval(f, 0.5f, nullptr, w.tran, w.scale, w.quat, nullptr, skel, nullptr, retarget);
  };
  // Additive: the pose is added to the bind pose.
  xAnimWorkBlock w;
  eval(File(PoseClip(offsets, 1.0f, World::ComboAnimBlobAssetV2::kFlagAdditive)), w);
  for (int i = 0; i < 4; ++i)
    ExpectNear(w.tran[i], xVec3{skel->bindTran[i].x, skel->bindTran[i].y, skel->bindTran[i].z} +
                              xVec3{offsets[i][0], offsets[i][1], offsets[i][2]});
  // Bones past the file's, up to the cluster's joint count, hold the bind pose.
  eval(File(PoseClip({{1, 1, 1}, {2, 2, 2}})), w);
  // Entry 1 is still the file's; entry 2 is the first that falls to the bind pose.
  ExpectNear(w.tran[1], {2, 2, 2});
  ExpectNear(w.tran[2], {skel->bindTran[2].x, skel->bindTran[2].y, skel->bindTran[2].z});
  ExpectNear(w.tran[3], {-9, -9, -9});  // past the cluster's three joints
  // Retargeting scales the file's translations.
  eval(File(PoseClip({{1, 2, 3}})), w, 2.0f);
  ExpectNear(w.tran[0], {2, 4, 6});

  // Mirroring is the skeleton's, when exactly one of the two flags asks.
  std::vector<Arr3> absolute;
  // The same offsets are added to the bind pose here by hand, because this clip is not additive
  // and must carry the full translations.
  for (int i = 0; i < 4; ++i)
    absolute.push_back({skel->bindTran[i].x + offsets[i][0], skel->bindTran[i].y + offsets[i][1],
                        skel->bindTran[i].z + offsets[i][2]});
  xAnimWorkBlock plain, mirrored, both, temp;
  xAnimFile* p = File(PoseClip(absolute));
  eval(p, plain);
  xAnimFile* m = File(PoseClip(absolute), kAnimFileMirror);
  eval(m, mirrored);
  // The flags are changed on the same file objects, so the plain and the mirrored pose must be
  // evaluated before this point.
  m->UserFlags = kAnimFileUserTempMirror;
  eval(m, both);
  p->UserFlags = kAnimFileUserTempMirror;
  eval(p, temp);
  // The expected pose is the unmirrored result put through the skeleton's own mirror, so the test
  // checks when mirroring happens and not how it is computed.
  xAnimWorkBlock expect = plain;
  skel->ApplyMirror(reinterpret_cast<Math::Vector*>(expect.tran), reinterpret_cast<Math::Quaternion*>(expect.quat),
                    reinterpret_cast<Math::Vector*>(expect.scale), false, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectNear(mirrored.tran[i], expect.tran[i]);
    ExpectNear(temp.tran[i], expect.tran[i]);
    // With both flags set the two requests cancel out and the pose stays as authored.
    ExpectNear(both.tran[i], plain.tran[i]);
  }
  // If the mirror left this pose unchanged, the comparisons above would hold whether or not it was
  // applied.
  EXPECT_GT(std::fabs(expect.tran[1].x - plain.tran[1].x), 0.1f) << "the mirror moves something";
}

// 104 joints, all children of joint 0 except 67 and 86 (children of 1);
// bone 86 sits 0.5 beyond reference 43 along x, bone 67 likewise beyond 53.
TestSupport::SkeletonRecipe Rig(u8 parentOf67) {
  // The parent of bone 67 is the one thing that varies between the two rigs built here, so a
  // different result for bone 86 can only come from that link in the hierarchy.
  TestSupport::SkeletonRecipe recipe;
  recipe.worlds.assign(104, TestSupport::YawAt(0, {0, 0, 0}));
  recipe.parents.assign(104, 0);
  // 0xFF marks the root as having no parent.
  recipe.parents[0] = 0xFF;
  // No bone is given a mirror partner, so a bone's reflected pose stays with the bone itself.
  recipe.mirrors.assign(104, 0xFF);
  recipe.worlds[1] = TestSupport::YawAt(0, {0, 1, 0});
  recipe.worlds[43] = TestSupport::YawAt(0, {1, 2, 0});
  // Worlds are model-space: bone 86 at x = 1.5 lies 0.5 beyond bone 43 at x = 1, although the two
  // have different parents.
  recipe.worlds[86] = TestSupport::YawAt(0, {1.5f, 2, 0});
  recipe.worlds[53] = TestSupport::YawAt(0, {-1, 2, 0});
  recipe.worlds[67] = TestSupport::YawAt(0, {-0.5f, 2, 0});
  recipe.parents[67] = parentOf67;
  recipe.parents[86] = 1;
  recipe.sections = {{0, 104}};
  return recipe;
}

TEST_F(AnimFileTest, TheMirroredRigKeepsTwoBonesBesideTheirReferences) {
  // The uid takes in the parent index, so the two skeletons are inserted under separate ids, 0x41
  // and 0x40.
  for (u8 parentOf67 : {u8{1}, u8{0}}) {
    SCOPED_TRACE(parentOf67);
    const Graphics::Skeleton* skel = Skeleton(0x40 + parentOf67, TestSupport::SkeletonBlob(Rig(parentOf67)));
    ASSERT_NE(skel, nullptr);
    // The bind pose with reference 43 moved 0.3 along x: mirrored, it moves
    // the other way and leaves 86 behind.
    std::vector<Arr3> pose;
    for (int i = 0; i < 104; ++i) pose.push_back({skel->bindTran[i].x, skel->bindTran[i].y, skel->bindTran[i].z});
    // This takes bone 43 from its bind position of x = 1 to 1.3, while bone 86 keeps its place at
    // 1.5.
    pose[43][0] += 0.3f;
    xAnimWorkBlock w;
    xAnimFileEval(File(PoseClip(pose), kAnimFileMirror), 0.5f, nullptr, w.tran, w.scale, w.quat, nullptr, skel,
                  nullptr, 1.0f);
    const xVec3 p1 = w.tran[1];
    const float ref43 = w.tran[43].x;
    // Bone 86 is a child of bone 1 and bone 43 a child of joint 0, so bone 1's offset has to be
    // added before the two can be compared. Plain addition is enough because the rotations are all
    // identity.
    const float bone86 = p1.x + w.tran[86].x;
    // The shift of 0.3 changes sign in the mirror, 1 - 0.3, on both rigs.
    EXPECT_NEAR(ref43, 0.7f, 1e-5f);
    if (parentOf67 == 1) {
      // Bone 86 has been moved from 1.5 to 1.2, that is 0.7 + 0.5.
      EXPECT_NEAR(bone86 - ref43, 0.5f, 1e-5f) << "put back 0.5 beyond its reference";
    } else {
      // Bone 86 is still at 1.5, so the gap has grown to 1.5 - 0.7 = 0.8.
      EXPECT_NEAR(bone86 - ref43, 0.8f, 1e-5f) << "another rig: left where the mirror put it";
    }
  }
}

// Evaluates a player on a model and checks what the model hands on. A test first sets up the probe
// (skeleton, bone, rigid and morph counts), then calls Play once, then evaluates and reads the
// probe back.
class PlayerEvalTest : public TestSupport::AnimWorld {
 protected:
  void SetUp() override {
    AnimWorld::SetUp();
    table = xAnimTableNew("Eval", 0, nullptr, nullptr);
  }
  void TearDown() override {
    // The player goes back to its pool before the base class takes its world down; it is still
    // null if a test ended before Play.
    if (play) xAnimPoolFree(play);
    AnimWorld::TearDown();
  }
  const Graphics::Skeleton* Skeleton(u64 uid, const std::vector<u8>& blob) {
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_SkeletonBlob].wmlType;
    auto* e = Activate<World::SkeletonBlobEntity>(Insert(uid, hash, blob));
    return e ? &e->skel : nullptr;
  }
  xAnimFile* File(const Tools::ComboClip& clip) { return xAnimFileNew(Clip(clip), "F", 0, nullptr, nullptr); }
  // The table is empty until now, so the state added here heads StateList and is the one started.
  // A second call would replace the play pointer, and TearDown would free only the later player.
  void Play(xAnimFile* file, float time = 0.0f) {
    State(table, "S", kAnimStateEndLoop, file);
    play = xAnimPoolAlloc(&players, nullptr, table, &model);
    xAnimPlaySetState(&play->Single[0], table->StateList, time);
  }

  // Set by a test as the model's render side before evaluation, and afterwards holding the
  // matrices, weights and log of calls that came out.
  TestSupport::RenderSideProbe side;
  World::xJQModel model;
  xAnimTable* table = nullptr;
  xAnimPlay* play = nullptr;
};

// Scale comes first, then rotation. The position is set last and directly, so it is neither scaled
// nor turned.
Math::Matrix43 Local(const Math::Quaternion& q, const Math::Vector& t, const Math::Vector& s) {
  Math::Matrix43 scale, rot, out;
  scale.MakeScale(s.x, s.y, s.z);
  rot.MakeQuaternion(q);
  Math::Mul(out, scale, rot);
  out.SetPos(t);
  return out;
}

TEST_F(PlayerEvalTest, JointMatricesGoDownTheHierarchyIntoTheModel) {
  side.skeleton = Skeleton(0x31, TestSupport::ThreeJointSkeletonBlob());
  side.bones = 4;  // the group and the three joints
  // A pose of four transforms: the group, then the three joints.
  Math::Quaternion q[4];
  const Math::Vector t[4] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0.5f}, {-1, 0.25f, 0}};
  // Uneven scales together with tilted rotations make the order of the products matter: swapping
  // parent and child would give other matrices.
  const Math::Vector s[4] = {{1, 1, 1}, {1, 2, 1}, {1, 1, 3}, {0.5f, 1, 1}};
  for (int i = 0; i < 4; ++i) q[i].MakeAxisAngle(Math::Vector(0.2f * i, 1, 0.1f), 0.3f * i);
  Tools::ComboClip clip;
  clip.duration = 1;
  clip.frameDuration = 10;
  clip.timeToFrames = 10;
  clip.jointCount = 4;  // the file's bone count must be the model's
  clip.flags = World::ComboAnimBlobAssetV2::kFlagScale;
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  for (u16 j = 0; j < 4; ++j) {
    seg.rotConst.push_back({j, Tools::PackQuat(q[j].v.x, q[j].v.y, q[j].v.z, q[j].v.w)});
    seg.tran.cons.push_back({j, {t[j].x, t[j].y, t[j].z}});
    seg.scale.cons.push_back({j, {s[j].x, s[j].y, s[j].z}});
  }
  Play(xAnimFileNew(Clip(clip), "Pose", 0, nullptr, nullptr));
  // The callback has no captures so that it can serve as a plain function pointer, hence a static
  // counter; it is zeroed because a static keeps its value if the test is run again in the same
  // process.
  static int afterCalls;
  afterCalls = 0;
  play->AfterAnimMatrices = [](xAnimPlay*, Math::Matrix43*, xQuat*, xVec3*, xVec3*, int bones) {
    // Counts a call only if it reports four bones, so the later check covers the argument as well
    // as the number of calls.
    afterCalls += bones == 4;
  };
  xAnimPlayEval(play, &model.visModel);
  ASSERT_EQ(side.jointBuffers, 1);
  EXPECT_EQ(side.inverseBinds, 1);
  EXPECT_EQ(afterCalls, 1);
  ASSERT_EQ(side.joints.size(), 4u);

  // What the clip gave each transform, rebuilt (packed rotations are close,
  // not exact).
  xAnimWorkBlock w;
  // Sampled at time 0, where Play started the state, and with the same skeleton, so it yields the
  // transforms the player worked from.
  xAnimFileEval(play->Single[0].State->Data, 0, nullptr, w.tran, w.scale, w.quat, nullptr, side.skeleton, nullptr, 1);
  auto local = [&](int e) {
    return Local(Math::Quaternion(w.quat[e].v.x, w.quat[e].v.y, w.quat[e].v.z, w.quat[e].s),
                 Math::Vector(w.tran[e].x, w.tran[e].y, w.tran[e].z),
                 Math::Vector(w.scale[e].x, w.scale[e].y, w.scale[e].z));
  };
  // Slots: entry 1 (the root), entry 2 and entry 3 (children of slot 0).
  const Math::Matrix43 m0 = local(1);
  Math::Matrix43 m1, m2;
  Math::Mul(m1, local(2), m0);  // the child's local first, then its parent's
  Math::Mul(m2, local(3), m0);
  ExpectMatrixNear(side.joints[0], m0);
  ExpectMatrixNear(side.joints[1], m1);
  ExpectMatrixNear(side.joints[2], m2);
  ExpectMatrixNear(side.joints[3], Math::_matZero);  // three joints: the fourth slot is not written

  // A file whose bone count is not the model's writes nothing.
  EXPECT_EQ(xAnimSetModelBones(&model, w.quat, w.tran, w.scale, 3), nullptr);
  EXPECT_EQ(side.jointBuffers, 1);
}

TEST_F(PlayerEvalTest, AModelWithoutSkeletonTakesRigidTransforms) {
  side.rigid = 2;
  // Three transforms for two rigid parts: the one for the root has a translation too, which must
  // not turn up among the parts.
  Play(File(PoseClip({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}})));
  xAnimPlayEval(play, &model.visModel);
  EXPECT_EQ(side.jointBuffers, 0);
  ASSERT_EQ(side.rigidLocal.size(), 2u);
  EXPECT_EQ(side.rigidLocal.count(0), 0u) << "transform 0 is the model's root";
  EXPECT_EQ(side.rigidLocal[1].GetPos().x, 1.0f);
  EXPECT_EQ(side.rigidLocal[2].GetPos().y, 2.0f);
  // The two transforms are written first and then committed together, once.
  EXPECT_EQ(side.commits, 1);
}

TEST_F(PlayerEvalTest, TextureMergeFollowsTheFirstClip) {
  // The merge runs from 0 to 2 s of a 4 s clip, so at 1 s the blend is 0.5, whereas measured
  // against the whole clip it would be 0.25.
  Tools::ComboClip clip = PoseClip({{0, 0, 0}}, 4.0f);
  clip.texMergeStartTime = 0;
  clip.texMergeEndTime = 2;
  clip.destBlendTexture = 0xAB;
  clip.destSpecularBlendTexture = 0xCD;
  Play(File(clip), 1.0f);
  xAnimPlayEval(play, nullptr);
  EXPECT_FLOAT_EQ(side.textureBlend, 0.5f);
  EXPECT_EQ(side.TakeLog(), "merge 0xab 0xcd");
  model.overrideAnimTexMerge = 1;
  // -1 is a value the blend would not produce here, so finding it again shows that nothing was
  // written while the override is on.
  side.textureBlend = -1;
  xAnimPlayEval(play, nullptr);
  EXPECT_EQ(side.textureBlend, -1.0f);
  EXPECT_EQ(side.TakeLog(), "");
}

TEST_F(PlayerEvalTest, LocatorsDriveUVOffsets) {
  Tools::ComboClip clip = PoseClip({{0, 0, 0}});
  clip.locatorCount = 2;
  clip.locatorTags = {1, 9};
  Tools::ComboSegment& loc = clip.locators.emplace_back();
  loc.rotIdent = {0, 1};
  // A locator's x and y serve as the U and V offsets. The second locator, tagged 9, carries 5s
  // that would stand out if it were picked by mistake.
  loc.tran.cons = {{0, {0.25f, 0.75f, 0}}, {1, {5, 5, 5}}};
  Play(File(clip));
  ModelVisibility& vis = model.visModel;
  vis.locUVInfo.Clear(1);
  // 255 is the mark of an unmapped entry after Clear.
  EXPECT_EQ(vis.locUVInfo.uvMap[3], 255);
  vis.locUVInfo.flags = 1;
  // These entries tie uvList[0] to index 1, the tag of the first locator; the Blend calls below
  // likewise read and write index 1.
  vis.locUVInfo.uvMap[0] = 1;
  vis.locUVInfo.uvMap[1] = 0;
  xAnimPlayEval(play, &vis);
  EXPECT_FLOAT_EQ(vis.locUVInfo.uvList[0].translate[0], 0.25f);
  EXPECT_FLOAT_EQ(vis.locUVInfo.uvList[0].translate[1], 0.75f);

  // Stepped slots of two poses: the higher z wins.
  xVec3 a[3] = {}, b[3] = {}, o[3] = {};
  a[1] = {1, 0, 2};
  b[1] = {3, 0, 5};
  vis.locUVInfo.uvList[0].frameAnim = 1;
  vis.locUVInfo.Blend(0.5f, a, nullptr, nullptr, b, nullptr, nullptr, o, nullptr, nullptr);
  // A stepped slot takes one pose whole: z is 5 against 2, so x is 3 and not the average of 2.
  EXPECT_EQ(o[1].x, 3.0f);
  vis.locUVInfo.uvList[0].frameAnim = 0;
  // In z, kUnset says that the pose has no value for this slot, so B's x of 3 is left out despite
  // the 0.5 weight.
  b[1].z = xAnimLocatorUVInfo::kUnset;
  vis.locUVInfo.Blend(0.5f, a, nullptr, nullptr, b, nullptr, nullptr, o, nullptr, nullptr);
  EXPECT_EQ(o[1].x, 1.0f) << "only A is set";
  b[1].z = 2;
  vis.locUVInfo.Blend(0.5f, a, nullptr, nullptr, b, nullptr, nullptr, o, nullptr, nullptr);
  // With both poses set and no stepping, x is the even mix of 1 and 3.
  EXPECT_EQ(o[1].x, 2.0f);
}

// Two morph weights from one channel each, ramping from 0 to full.
Tools::ComboClip MorphClip(u16 flags, u8 last0, u8 last1) {
  Tools::ComboClip clip = PoseClip({{0, 0, 0}});
  clip.flags = flags;
  clip.morphCount = 2;
  clip.morphTargets = {0, 1};
  // Runs to frameDuration inclusive, which makes eleven samples with the two weights side by side
  // in each. Frame 5 of a channel ending at 255 holds 127, and the last frame holds the full
  // value.
  for (u32 f = 0; f <= clip.frameDuration; ++f) {
    clip.morphWeights.push_back(static_cast<u8>(last0 * f / clip.frameDuration));
    clip.morphWeights.push_back(static_cast<u8>(last1 * f / clip.frameDuration));
  }
  return clip;
}

TEST_F(PlayerEvalTest, AMorphClipsLastWeightsAreHeldByTheClipsAfterIt) {
  TestSupport::SkeletonRecipe recipe;
  recipe.worlds = {TestSupport::YawAt(0, {0, 0, 0})};
  recipe.parents = {0xFF};
  recipe.mirrors = {0xFF};
  recipe.sections = {{0, 1}};
  // One weight more than the two the clips carry, to show what becomes of a weight the file does
  // not reach.
  recipe.morphWeightTotal = 3;
  side.skeleton = Skeleton(0x32, TestSupport::SkeletonBlob(recipe));
  side.bones = 1;
  side.morphs = 3;
  // The weights are bytes out of 255, so the channels end at 1.0 and at 51 / 255 = 0.2.
  World::ComboAnimBlobAssetV2* face = Clip(MorphClip(0x80, 255, 51));
  // Its own weights are zero throughout, so any other value seen while it plays must come from the
  // face clip.
  World::ComboAnimBlobAssetV2* walk = Clip(MorphClip(0, 0, 0));
  Play(xAnimFileNew(face, "Face", 0, nullptr, nullptr), 0.5f);
  xAnimPlayEval(play, nullptr);
  EXPECT_EQ(model.morphOverride, face);
  // Play started at 0.5, yet evaluation moves the time far past the 1 s clip. Sampling is clamped
  // to the end, which gives the last weights and not those of the middle.
  EXPECT_EQ(play->Single[0].Time, 100.0f);
  EXPECT_EQ(side.morphWeights, (std::vector<float>{1.0f, 0.2f, 0.0f})) << "at its end; the third is past the file";

  xAnimState* next = State(table, "Walk", kAnimStateEndLoop, xAnimFileNew(walk, "Walk", 0, nullptr, nullptr));
  xAnimPlaySetState(&play->Single[0], next, 0.3f);
  xAnimPlayEval(play, nullptr);
  // The hold works by pointing the walk clip's morph data at the face clip, so it is state kept in
  // the clip asset itself.
  EXPECT_EQ(walk->morphData.Get(), reinterpret_cast<u8*>(face));
  EXPECT_EQ(side.morphWeights, (std::vector<float>{1.0f, 0.2f, 0.0f})) << "held";

  // A model that remembers none clears what a clip held.
  model.morphOverride = nullptr;
  xAnimPlayEval(play, nullptr);
  // The link in the asset has to be cleared as well, or the walk clip would go on showing the face
  // clip's weights.
  EXPECT_EQ(walk->morphData.Raw(), 0u);
  EXPECT_EQ(side.morphWeights, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(PlayerEvalTest, PartsFollowTheAnimationOnceEach) {
  // Both clips drive part 5 and are otherwise the same, so exchanging them changes nothing but its
  // visibility.
  World::ComboAnimBlobAssetV2* hidden = Clip(VisibleAt(0, 5, false));
  World::ComboAnimBlobAssetV2* shown = Clip(VisibleAt(0, 5, true));
  xAnimFile* file = xAnimFileNew(hidden, "Vis", 0, nullptr, nullptr);
  Play(file);
  xModelEval(&model);
  EXPECT_EQ(side.TakeLog(), "hidepart 5");
  xModelEval(&model);
  EXPECT_EQ(side.TakeLog(), "") << "already hidden";
  // The clip is swapped directly in the file; that is enough because the duration and bone count,
  // which follow the clip, are equal for both.
  file->RawData[0] = shown;
  xModelEval(&model);
  EXPECT_EQ(side.TakeLog(), "showpart 5");
  xModelEval(&model);
  EXPECT_EQ(side.TakeLog(), "");
  EXPECT_EQ(model.visModel.visCount, 1);

  // Requests outlast the animation; a record back to normal is dropped.
  model.Flags &= static_cast<u16>(~kModelEvalAnim);
  // Part 9 has no record yet and gets one through this call, so two records go into the update.
  model.visModel.GetPartVisibility(9)->stateMask = kPartVisHideRequest;
  model.visModel.GetPartVisibility(5)->stateMask = kPartVisShown;
  xModelUpdatePartsVis(&model);
  EXPECT_EQ(side.TakeLog(), "hidepart 9");
  // The record that remains is the one for part 9, kept because its request still stands.
  EXPECT_EQ(model.visModel.visCount, 1) << "part 5 was back to normal";
  xModelUpdatePartsVis(&model);
  EXPECT_EQ(side.TakeLog(), "");
  // Part 9 is now at index 0, since part 5's record is gone. Hidden without a request means the
  // part has to be shown again, after which its record is dropped too.
  model.visModel.visParts[0].stateMask = kPartVisHidden;  // the request withdrawn
  xModelUpdatePartsVis(&model);
  EXPECT_EQ(side.TakeLog(), "showpart 9");
  EXPECT_EQ(model.visModel.visCount, 0);
  model.visModel.disableVisibilityAnim = true;
  // The same kind of request that hid part 9 has no effect on part 3 while visibility animation is
  // disabled.
  model.visModel.GetPartVisibility(3)->stateMask = kPartVisHideRequest;
  xModelUpdatePartsVis(&model);
  EXPECT_EQ(side.TakeLog(), "");
}

}  // namespace
