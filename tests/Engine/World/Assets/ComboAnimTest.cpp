// The combo animation blob: packed quaternions and vector keys against worked
// values, channel evaluation of clips written by the tools' writer (segments,
// intervals, every channel kind, times outside the clip, a missing scale
// output, a live replacement), visibility, morphs and root motion; and the
// check that refuses every malformed clip without reading outside it.
#include "Engine/Math/Quaternion.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/GuardedBlock.h"
#include "tests/Support/ReportCapture.h"
#include "tools/ComboAnimWriter.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using Clip = World::ComboAnimBlobAssetV2;
using TestSupport::AlignedBlob;
using Tools::ComboClip;
using Tools::ComboSegment;
using Tools::PackQuat;

constexpr float kTol = 2e-5f;

std::array<BE<s16>, 3> Shorts(s16 a, s16 b, s16 c) { return {BE<s16>(a), BE<s16>(b), BE<s16>(c)}; }

void ExpectQuat(const float* q, float x, float y, float z, float w, float tol = kTol) {
  EXPECT_NEAR(q[0], x, tol);
  EXPECT_NEAR(q[1], y, tol);
  EXPECT_NEAR(q[2], z, tol);
  EXPECT_NEAR(q[3], w, tol);
}

void ExpectVec(const float* v, float x, float y, float z, float tol = kTol) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// --- Decoders ------------------------------------------------------------------

TEST(PackedQuaternion, WorkedValues) {
  struct Case {
    s16 in[3];
    float out[4];
  };
  const float r3 = 0.8660254f;
  const Case cases[] = {
      {{16384, 0, 0}, {0.5f, 0, 0, r3}},                         // k = 0: w rebuilt from x, y, z
      {{16384, 1, 0}, {1.0f / 32768, 0.5f, r3, 0}},              // k = 1: z rebuilt from y, x, w
      {{16384, 0, 1}, {0.5f, 0, 1.0f / 32768, -r3}},             // the third short's bit negates the rebuilt one
      {{16385, 0, 0}, {16385.0f / 32768, r3, 0, 0}},             // k = 2: y rebuilt from x, w, z
      {{16385, 1, 0}, {r3, 16385.0f / 32768, 1.0f / 32768, 0}},  // k = 3: x rebuilt from y, z, w
      {{-16384, 0, 0}, {-0.5f, 0, 0, r3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in[0]) + " " + std::to_string(c.in[1]) + " " + std::to_string(c.in[2]));
    float out[4];
    const auto in = Shorts(c.in[0], c.in[1], c.in[2]);
    World::RefQuat3_Decompress(out, in.data());
    ExpectQuat(out, c.out[0], c.out[1], c.out[2], c.out[3]);
  }
}

TEST(PackedQuaternion, ANegativeRadicandRebuildsZeroNotANumber) {
  // 0.99997^2 x 2 > 1: the stored components overshoot the unit sphere.
  float out[4];
  const auto in = Shorts(32766, 32766, 0);
  World::RefQuat3_Decompress(out, in.data());
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_FALSE(std::isnan(out[0]) || std::isnan(out[1]) || std::isnan(out[2]));
}

TEST(PackedQuaternion, TheWritersPackingRoundTrips) {
  // Every component the largest in turn, both signs.
  const float s = 0.2f, l = std::sqrt(1.0f - 3 * s * s);
  for (int big = 0; big < 4; ++big) {
    for (float sign : {1.0f, -1.0f}) {
      float q[4] = {s, -s, s, s};
      q[big] = sign * l;
      const Tools::PackedQuat p = PackQuat(q[0], q[1], q[2], q[3]);
      float out[4];
      const auto in = Shorts(p.v[0], p.v[1], p.v[2]);
      World::RefQuat3_Decompress(out, in.data());
      ExpectQuat(out, q[0], q[1], q[2], q[3], 1e-4f);
    }
  }
}

TEST(QuatLerp, ShortArcNlerpAndSlerp) {
  const float id[4] = {0, 0, 0, 1};
  const float z90[4] = {0, 0, 0.70710678f, 0.70710678f};
  const float z90neg[4] = {0, 0, -0.70710678f, -0.70710678f};  // the same rotation
  float o[4];
  // Spherical: halfway is 45 degrees.
  World::RefQuat_Lerp(o, id, z90, 0.5f, false);
  ExpectQuat(o, 0, 0, 0.38268343f, 0.92387953f);
  World::RefQuat_Lerp(o, id, z90neg, 0.5f, false);
  ExpectQuat(o, 0, 0, 0.38268343f, 0.92387953f);
  World::RefQuat_Lerp(o, id, z90, 0.25f, false);
  ExpectQuat(o, 0, 0, 0.19509032f, 0.98078528f);
  // Normalised straight blend when asked for: a quarter of the way by weight.
  World::RefQuat_Lerp(o, id, z90, 0.25f, true);
  const float x = 0.25f * 0.70710678f, w = 0.75f + 0.25f * 0.70710678f;
  const float n = std::sqrt(x * x + w * w);
  ExpectQuat(o, 0, 0, x / n, w / n, 1e-4f);
  // A zero-length blend is left as it is.
  const float neg[4] = {0, 0, 0, -1};
  World::RefQuat_Lerp(o, id, neg, 0.5f, true);
  ExpectQuat(o, 0, 0, 0, 1);
}

TEST(VectorKeys, PairsBlendByTheirOwnFrames) {
  // Single keys: (16384, 0, 0) at frame 0 and (0, 16384, 0) at frame 10.
  struct {
    Clip::VecSingleKey k[2];
  } single;
  single.k[0] = {{16384, 0, 0}, 0};
  single.k[1] = {{0, 16384, 0}, 10};
  float out[3];
  single.k[0].RefLerp(out, 5.0f);
  ExpectVec(out, 0.5f, 0.5f, 0.0f);
  single.k[0].RefLerp(out, 10.0f);
  ExpectVec(out, 0.0f, 1.0f, 0.0f);

  struct {
    Clip::VecRawKey k[2];
  } raw;
  raw.k[0] = {{1.0f, 2.0f, 3.0f}, 4};
  raw.k[1] = {{3.0f, 2.0f, -1.0f}, 8};
  raw.k[0].RefLerp(out, 5.0f);
  ExpectVec(out, 1.5f, 2.0f, 2.0f);

  struct {
    Clip::VecInterleaveKey k[2];
  } inter;
  for (int i = 0; i < 12; ++i) {
    inter.k[0].v[i] = static_cast<s16>(1638 * i);
    inter.k[1].v[i] = static_cast<s16>(-1638 * i);
  }
  inter.k[0].frame = 2;
  inter.k[1].frame = 6;
  float vecs[4][3];
  float* outs[4] = {vecs[0], vecs[1], vecs[2], vecs[3]};
  inter.k[0].RefLerp(outs, 3.0f);  // t = 0.25: 0.75 a - 0.25 a = 0.5 a
  for (int j = 0; j < 4; ++j) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(vecs[j][c], 0.5f * 1638 * (3 * j + c) / 16384.0f, 1e-6f) << j << c;
  }
}

// --- Channels ------------------------------------------------------------------

// A clip of 20 frames at 10 per second with every channel kind on joints 0
// to 7 of its first segment (frames 0 to 10) and a second segment from frame
// 10 that holds joint 0 only. Values are multiples of 1/16384, exact in keys.
struct KindsClip {
  Tools::PackedQuat c1 = PackQuat(0, 0.6f, 0, 0.8f);
  Tools::PackedQuat a6 = PackQuat(0, 0, 0, 1), b6 = PackQuat(0, 0, 0.70710678f, 0.70710678f);
  std::array<Tools::PackedQuat, 4> g0, g1;

  ComboClip Make(u16 flags = Clip::kFlagScale) {
    ComboClip clip;
    clip.duration = 2.0f;
    clip.timeToFrames = 10.0f;
    clip.frameDuration = 20;
    clip.jointCount = 12;
    clip.flags = flags;
    for (int j = 0; j < 4; ++j) {
      const float a = 0.1f * static_cast<float>(j + 1);
      g0[j] = PackQuat(0, 0, 0, 1);
      g1[j] = PackQuat(std::sin(a), 0, 0, std::cos(a));
    }
    ComboSegment& s = clip.joints.emplace_back();
    s.frames = {0, 4, 10};
    s.rotIdent = {0};
    s.rotConst = {{1, c1}};
    s.rotInterleave = {{{2, 3, 4, 5}, {{0, g0}, {4, g0}, {10, g1}}}};
    s.rotSingle = {{6, {{0, a6}, {10, b6}}}};
    s.scale.ident = {0};
    s.scale.cons = {{1, {2, 2, 2}}};
    s.scale.single = {{6, {{0, {1, 1, 1}}, {10, {1.5f, 1, 0.5f}}}}};
    s.scale.raw = {{7, {{0, {1, 1, 1}}, {10, {3, 1, 1}}}}};
    s.tran.ident = {0};
    s.tran.cons = {{1, {1, 2, 3}}};
    // 16-bit keys hold values from -2 to just below 2.
    Tools::ComboSegment::VecGroupKey k0{0, {{{0, 0, 0}, {1, 1, 1}, {1.5f, 1.5f, 1.5f}, {0.5f, 0, 0}}}};
    Tools::ComboSegment::VecGroupKey k1{4, {{{0, 0, 0}, {1, 1, 1}, {1.5f, 1.5f, 1.5f}, {0.5f, 0, 0}}}};
    Tools::ComboSegment::VecGroupKey k2{10, {{{1, 0, 0}, {1, 1, 1}, {0, 1.5f, -1.5f}, {0.5f, 0, 1}}}};
    s.tran.interleave = {{{2, 3, 4, 5}, {k0, k1, k2}}};
    s.tran.single = {{6, {{0, {0, 0, 0}}, {10, {0.25f, 0.5f, -1}}}}};
    s.tran.raw = {{7, {{0, {10, 20, 30}}, {10, {20, 40, 60}}}}};
    ComboSegment& s2 = clip.joints.emplace_back();
    s2.frameStart = 10;
    s2.frames = {0, 10};
    s2.tran.raw = {{0, {{0, {100, 0, 0}}, {10, {200, 0, 0}}}}};
    s2.rotIdent = {1};
    return clip;
  }
};

struct Pose {
  float rot[255][4];
  float scale[255][3];
  float tran[255][3];
  Pose() {
    for (int j = 0; j < 255; ++j) {
      for (int c = 0; c < 4; ++c) rot[j][c] = -7.0f;
      for (int c = 0; c < 3; ++c) scale[j][c] = tran[j][c] = -7.0f;
    }
  }
  void Eval(const Clip* clip, float time, bool withScale = true) {
    clip->RefEvalJoints(time, rot[0], withScale ? scale[0] : nullptr, tran[0], 12);
  }
};

TEST(ComboClipChannels, EveryKindInTheFirstSegment) {
  KindsClip kinds;
  AlignedBlob blob(Tools::WriteComboAnim(kinds.Make()));
  Pose p;
  p.Eval(blob.Clip(), 0.7f);  // frame 7 of interval 4..10, t = 0.5

  ExpectQuat(p.rot[0], 0, 0, 0, 1);
  ExpectVec(p.scale[0], 1, 1, 1);
  ExpectVec(p.tran[0], 0, 0, 0);
  ExpectQuat(p.rot[1], 0, 0.6f, 0, 0.8f, 1e-4f);
  ExpectVec(p.scale[1], 2, 2, 2);
  ExpectVec(p.tran[1], 1, 2, 3);
  // The interleaved group: halfway between identity and 0.1(j+1) about X
  // (spherical), so 0.05(j+1).
  for (int j = 0; j < 4; ++j) {
    const float h = 0.05f * static_cast<float>(j + 1);
    ExpectQuat(p.rot[2 + j], std::sin(h), 0, 0, std::cos(h), 1e-4f);
  }
  ExpectVec(p.tran[2], 0.5f, 0, 0);
  ExpectVec(p.tran[3], 1, 1, 1);
  ExpectVec(p.tran[4], 0.75f, 1.5f, 0);
  ExpectVec(p.tran[5], 0.5f, 0, 0.5f);
  // The single streams cover both intervals with one pair: t = 0.7.
  const float a = 0.7f * 3.14159265f / 4;
  ExpectQuat(p.rot[6], 0, 0, std::sin(a), std::cos(a), 1e-4f);
  ExpectVec(p.scale[6], 1.35f, 1, 0.65f);
  ExpectVec(p.tran[6], 0.175f, 0.35f, -0.7f);
  ExpectVec(p.scale[7], 2.4f, 1, 1);
  ExpectVec(p.tran[7], 17, 34, 51, 1e-4f);
  // Joints without channels are not touched.
  for (int j = 8; j < 255; ++j) ExpectQuat(p.rot[j], -7, -7, -7, -7);
  ExpectVec(p.tran[8], -7, -7, -7);
}

TEST(ComboClipChannels, SegmentsIntervalsAndTimesOutsideTheClip) {
  KindsClip kinds;
  AlignedBlob blob(Tools::WriteComboAnim(kinds.Make()));
  struct Case {
    float time;
    float tran0x;  // joint 0: identity in segment 0, 100 -> 200 over frames 10..20 in segment 1
    float tran2x;  // joint 2: 0 until frame 4, then 0 -> 1 by frame 10 (segment 0 only)
  };
  const Case cases[] = {
      {0.0f, 0, 0},          {0.2f, 0, 0}, {0.4f, 0, 0},  // interval 0
      {0.55f, 0, 0.25f},                                  // interval 1
      {-3.0f, 0, 0},                                      // before the clip: frame 0
      {1.5f, 150, 1},                                     // segment 1, frame 5 of it
      {2.0f, 200, 1},                                     // frame 20 = frameDuration: frame 19, frameF 20
      {9.0f, 200, 1},                                     // beyond the clip: the same
      {std::nanf(""), 0, 0},                              // not a number: frame 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Pose p;
    p.Eval(blob.Clip(), c.time);
    if (c.time >= 1.0f) {
      EXPECT_NEAR(p.tran[0][0], c.tran0x, 1e-3f);
      ExpectQuat(p.rot[1], 0, 0, 0, 1);  // segment 1's identity
      ExpectVec(p.tran[2], -7, -7, -7);  // segment 1 has no joint 2
    } else {
      EXPECT_NEAR(p.tran[0][0], c.tran0x, 1e-5f);
      EXPECT_NEAR(p.tran[2][0], c.tran2x, 1e-5f);
    }
  }
}

TEST(ComboClipChannels, ANullScaleSkipsScaleChannelsOnly) {
  KindsClip kinds;
  AlignedBlob blob(Tools::WriteComboAnim(kinds.Make()));
  Pose with, without;
  with.Eval(blob.Clip(), 0.7f, true);
  without.Eval(blob.Clip(), 0.7f, false);
  for (int j = 0; j < 12; ++j) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(with.rot[j][c], without.rot[j][c]) << j;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(with.tran[j][c], without.tran[j][c]) << j;
      EXPECT_EQ(without.scale[j][c], -7.0f) << j;
    }
  }
}

TEST(ComboClipChannels, NlerpOnlyClipsBlendRotationsStraight) {
  KindsClip kinds;
  AlignedBlob blob(Tools::WriteComboAnim(kinds.Make(Clip::kFlagScale | Clip::kFlagNlerpOnly)));
  Pose p;
  p.Eval(blob.Clip(), 0.7f);
  // Single stream: identity to 90 degrees about Z at t = 0.7, blended straight.
  const float z = 0.7f * 0.70710678f, w = 0.3f + 0.7f * 0.70710678f, n = std::sqrt(z * z + w * w);
  ExpectQuat(p.rot[6], 0, 0, z / n, w / n, 1e-4f);
  // Group: halfway straight between identity and a rotation about X.
  for (int j = 0; j < 4; ++j) {
    const float a = 0.1f * static_cast<float>(j + 1);
    const float x = 0.5f * std::sin(a), ww = 0.5f + 0.5f * std::cos(a), m = std::sqrt(x * x + ww * ww);
    ExpectQuat(p.rot[2 + j], x / m, 0, 0, ww / m, 1e-4f);
  }
}

TEST(ComboClipChannels, SixteenBitIndicesAndLocators) {
  ComboClip clip = TestSupport::RampClip(2, Math::Vector(0, 0, 0), Math::Vector(1, 0, 0));
  clip.flags = Clip::kFlagIndex16;
  clip.jointCount = 255;
  clip.joints[0].tran.raw[1].joint = 254;
  clip.joints[0].rotIdent[1] = 254;
  clip.locatorCount = 300;
  clip.locatorTags.assign(300, 0);
  clip.locatorTags[299] = 0xABCD;
  ComboSegment& loc = clip.locators.emplace_back();
  loc.tran.cons = {{299, {4, 5, 6}}};
  AlignedBlob blob(Tools::WriteComboAnim(clip));
  Pose p;
  p.Eval(blob.Clip(), 0.5f);
  EXPECT_NEAR(p.tran[0][0], 0.5f, 1e-6f);
  EXPECT_NEAR(p.tran[254][0], 0.5f, 1e-6f);
  ExpectVec(p.tran[1], -7, -7, -7);
  std::vector<float> rot(4 * 300, -7), tran(3 * 300, -7);
  blob.Clip()->RefEvalLocators(0.5f, rot.data(), nullptr, tran.data(), 12);
  ExpectVec(&tran[3 * 299], 4, 5, 6);
  EXPECT_EQ(tran[0], -7);
  const float* anData;
  const BE<u32>*parts, *bits, *tags;
  blob.Clip()->GetOffsets(anData, parts, bits, tags);
  EXPECT_EQ(tags[299], 0xABCDu);
}

TEST(ComboClipChannels, AReplacementBlobIsReadThroughTheOldHeader) {
  const ComboClip a = TestSupport::RampClip(3, Math::Vector(0, 0, 0), Math::Vector(1, 0, 0));
  const ComboClip b = TestSupport::RampClip(3, Math::Vector(5, 0, 0), Math::Vector(9, 0, 0), 2.0f, 40);
  AlignedBlob oldBlob(Tools::WriteComboAnim(a)), newBlob(Tools::WriteComboAnim(b));
  // What a live replacement does: the new header over the old, the data from the new.
  std::memcpy(oldBlob.Data(), newBlob.Data(), Clip::kHeaderSize);
  oldBlob.Clip()->rtuData = newBlob.Clip();
  std::memset(oldBlob.Data() + Clip::kHeaderSize, 0xEE, oldBlob.Size() - Clip::kHeaderSize);
  Pose p, q;
  p.Eval(oldBlob.Clip(), 1.0f);
  q.Eval(newBlob.Clip(), 1.0f);
  EXPECT_NEAR(p.tran[2][0], 7.0f, 1e-5f);
  EXPECT_EQ(std::memcmp(p.tran, q.tran, sizeof(p.tran)), 0);
  EXPECT_EQ(oldBlob.Clip()->GetJointTable(), newBlob.Clip()->segments);
}

// --- Visibility, morphs, root motion -------------------------------------------------

TEST(ComboClipTracks, VisibilityBitsByChannelAndFrame) {
  ComboClip clip;
  clip.frameDuration = 4;
  clip.timeToFrames = 4;
  clip.duration = 1;
  clip.visCount = 5;
  clip.visParts = {0x107, 1, 2, 0x0309, 4};
  clip.visBits.assign(20, false);
  clip.visBits[13] = true;  // channel 3 at frame 2
  AlignedBlob blob(Tools::WriteComboAnim(clip));
  u8 part = 0;
  EXPECT_TRUE(blob.Clip()->RefEvalVisibility(0.5f, 3, part));  // frame 2
  EXPECT_EQ(part, 9) << "the low byte of the part index";
  EXPECT_FALSE(blob.Clip()->RefEvalVisibility(0.74f, 2, part));
  EXPECT_FALSE(blob.Clip()->RefEvalVisibility(0.25f, 3, part));  // frame 1
  EXPECT_FALSE(blob.Clip()->RefEvalVisibility(0.5f, 4, part));
  EXPECT_EQ(part, 4);
  part = 77;
  EXPECT_FALSE(blob.Clip()->RefEvalVisibility(0.5f, 5, part)) << "a channel the clip does not have";
  EXPECT_EQ(part, 77);
}

TEST(ComboClipTracks, MorphWeightsBlendRowsIntoTheirTargets) {
  ComboClip clip;
  clip.frameDuration = 2;
  clip.timeToFrames = 2;
  clip.duration = 1;
  clip.visCount = 3;  // visibility words lie before the morphs
  clip.visParts = {0, 0, 0};
  clip.morphCount = 6;
  clip.morphTargets = {4, 1};
  clip.morphWeights = {0, 255, /**/ 255, 51, /**/ 102, 0};
  AlignedBlob blob(Tools::WriteComboAnim(clip));
  float w[6];
  std::fill(std::begin(w), std::end(w), -1.0f);
  blob.Clip()->RefEvalMorphWeights(0.25f, w);  // frame 0, u = 0.5
  EXPECT_FLOAT_EQ(w[4], 0.5f);
  EXPECT_FLOAT_EQ(w[1], 0.6f);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[5], 0.0f);
  blob.Clip()->RefEvalMorphWeights(5.0f, w);  // beyond: frame 1, u = 1
  EXPECT_FLOAT_EQ(w[4], 0.4f);
  EXPECT_FLOAT_EQ(w[1], 0.0f);
}

TEST(ComboClipTracks, RootMotionAndItsDelta) {
  ComboClip clip;
  clip.frameDuration = 2;
  clip.timeToFrames = 2;
  clip.duration = 1;
  clip.flags = Clip::kFlagPhysTrans | Clip::kFlagPhysYaw | Clip::kFlagPhysQuat;
  const float s = 0.70710678f;
  clip.rootMotion = {0, 0, 0, 3.0f,  0, 0, 0, 1,  //
                     2, 4, 6, -3.0f, 0, 0, s, s,  //
                     4, 4, 4, -2.0f, 0, 0, 1, 0};
  AlignedBlob blob(Tools::WriteComboAnim(clip));
  EXPECT_EQ(blob.Clip()->GetAnPhStride(), 8);
  float t[3], h, q[4];
  blob.Clip()->RefEvalAnimationPhysics(0.25f, t, &h, q);
  ExpectVec(t, 1, 2, 3);
  EXPECT_NEAR(h, 3.1415927f, 1e-6f) << "3 and -3 meet the short way round";
  ExpectQuat(q, 0, 0, 0.38268343f, 0.92387953f);
  blob.Clip()->RefEvalAnimationPhysics(7.0f, t, &h, q);  // clamped to the clip
  ExpectVec(t, 4, 4, 4);
  EXPECT_NEAR(h, -2.0f, 1e-6f);
  blob.Clip()->RefEvalAnimationPhysics(-1.0f, t, &h, q);
  ExpectVec(t, 0, 0, 0);

  float dt[3], dh, dq[4];
  blob.Clip()->RefEvalAnimationPhysicsDelta(0.0f, 0.5f, dt, &dh, dq);
  ExpectVec(dt, 2, 4, 6);
  EXPECT_NEAR(dh, -6.0f, 1e-6f);
  // From identity to 90 degrees about Z, all four components negated.
  ExpectQuat(dq, 0, 0, -s, -s);

  // Only what the clip holds is written.
  clip.flags = Clip::kFlagPhysYaw;
  clip.rootMotion = {1, 2, 3};
  AlignedBlob yawOnly(Tools::WriteComboAnim(clip));
  t[0] = q[0] = -9;
  yawOnly.Clip()->RefEvalAnimationPhysics(0.5f, t, &h, q);
  EXPECT_NEAR(h, 2.0f, 1e-6f);
  EXPECT_EQ(t[0], -9);
  EXPECT_EQ(q[0], -9);
}

// --- The check ---------------------------------------------------------------------

// Offsets inside a written clip, found from its header as the engine reads it.
struct Where {
  explicit Where(const std::vector<u8>& b) : bytes(b) {}
  u32 U16(u32 at) const { return Platform::LoadBE<u16>(&bytes[at]); }
  u32 Segment(int i) const { return Platform::LoadBE<u32>(&bytes[76 + 8 * i + 4]); }
  // Field f (0 frameUnique, 1 numStreams, 2 rotIdent, ...) of segment i.
  u32 Field(int i, int f) const { return Segment(i) + 2 * f; }
  u32 Frames(int i) const {
    const u32 s = Segment(i);
    u32 a = (s + 32 + 15) / 16 * 16;
    a = (a + 6 * U16(s + 6) + 15) / 16 * 16;
    a = (a + 12 * U16(s + 14) + 15) / 16 * 16;
    return a + 12 * U16(s + 24);
  }
  u32 Rows(int i) const { return Frames(i) + 2 * U16(Segment(i)); }
  u32 Indices(int i) const { return Rows(i) + 2 * (U16(Segment(i)) - 1) * U16(Segment(i) + 2); }
  const std::vector<u8>& bytes;
};

TEST(ComboClipCheck, MalformedClipsAreRefusedWithAReport) {
  KindsClip kinds;
  const std::vector<u8> good = Tools::WriteComboAnim(kinds.Make());
  const Where w(good);
  using Spoil = std::function<void(std::vector<u8>&)>;
  auto u16At = [](u32 at, u16 v) { return Spoil([=](std::vector<u8>& b) { Platform::StoreBE<u16>(&b[at], v); }); };
  auto u32At = [](u32 at, u32 v) { return Spoil([=](std::vector<u8>& b) { Platform::StoreBE<u32>(&b[at], v); }); };
  struct Case {
    const char* name;
    Spoil spoil;
    const char* report;
  };
  const u32 firstKey = w.Indices(0) + 20;  // 19 one-byte indices, then to an even offset
  const Case cases[] = {
      {"cut inside the header", [](std::vector<u8>& b) { b.resize(80); }, "shorter than its header"},
      {"no frames", u32At(8, 0), "no frames"},
      {"a replacement on disc", u32At(40, 0x1000), "a replacement reference on disc"},
      {"256 joints", u16At(56, 256), "more joints than a pose holds"},
      {"a held morph on disc", u32At(44, 0x1000), "a morph reference on disc"},
      {"256 morph weights", u16At(64, 256), "more morph weights than a pose holds"},
      {"segment tables past the end", u16At(68, 0xFFFF), "segment tables past the end"},
      {"segment past the end", u32At(80, static_cast<u32>(good.size()) - 16), "segment header past the end"},
      {"rotation constants past the end", u16At(w.Field(0, 3), 0xFFFF), "segment tables past the end"},
      {"one stream too many", u16At(w.Field(0, 1), 9), "stream count disagrees"},
      {"frames not ascending", u16At(w.Frames(0) + 2, 10), "frame table not ascending"},
      {"joint index out of range", [&](std::vector<u8>& b) { b[w.Indices(0) + 3] = 12; }, "channel index out of range"},
      {"locator index on no locator",
       [&](std::vector<u8>& b) { Platform::StoreBE<u16>(&b[68], 1), Platform::StoreBE<u16>(&b[70], 1); },
       "channel index out of range"},
      {"row past the keys", u16At(w.Rows(0) + 2, 0xFFFF), "key pair outside the segment's keys"},
      {"row into the index list", u16At(w.Rows(0), 0), "key pair outside the segment's keys"},
      {"a pair over no interval", u16At(firstKey + 26 + 24, 0), "key pair without a frame interval"},
      {"visibility past the end", u16At(60, 0xFFFF), "past the end"},
      {"root motion past the end",
       [](std::vector<u8>& b) { Platform::StoreBE<u16>(&b[66], 0x71), Platform::StoreBE<u32>(&b[8], 1000); },
       "past the end"},
      {"morphs past the end", u16At(74, 0x4000), "past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bad = good;
    c.spoil(bad);
    AlignedBlob blob(bad);
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(Clip::Validate(blob.Data(), blob.Size(), "test clip"));
    EXPECT_TRUE(reports.Has("test clip refused: ") && reports.Has(c.report)) << reports.text();
  }
  // A morph target beyond the weights it may write.
  ComboClip morph;
  morph.frameDuration = 1;
  morph.morphCount = 2;
  morph.morphTargets = {2};
  morph.morphWeights = {0, 0};
  AlignedBlob m(Tools::WriteComboAnimUnchecked(morph));
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(Clip::Validate(m.Data(), m.Size(), "m"));
  EXPECT_TRUE(reports.Has("morph target out of range"));
  AlignedBlob ok(good);
  EXPECT_TRUE(Clip::Validate(ok.Data(), ok.Size()));
}

// Every byte of the header and the segments spoiled in turn: whatever the
// check lets through evaluates without a read or write outside the blob and
// the outputs (both sit against pages that may not be touched).
TEST(ComboClipCheck, NothingAcceptedReadsOrWritesOutside) {
  Platform::SetReportSink([](const char*) {});
  KindsClip kinds;
  ComboClip clip = kinds.Make();
  clip.visCount = 3;
  clip.visParts = {1, 2, 3};
  clip.visBits.assign(60, true);
  clip.morphCount = 3;
  clip.morphTargets = {2, 0};
  clip.morphWeights.assign(42, 128);
  clip.flags |= Clip::kFlagPhysTrans | Clip::kFlagPhysYaw;
  clip.rootMotion.assign(21 * 4, 0.5f);
  clip.locatorCount = 2;
  clip.locatorTags = {0, 0};
  ComboSegment& loc = clip.locators.emplace_back();
  loc.frames = {0, 20};
  loc.rotSingle = {{1, {{0, PackQuat(0, 0, 0, 1)}, {20, PackQuat(0, 1, 0, 0)}}}};
  const std::vector<u8> good = Tools::WriteComboAnim(clip);
  const u32 size = static_cast<u32>(good.size());
  TestSupport::GuardedBlock blobRoom(size), rotRoom(0x10000 * 16), scaleRoom(255 * 12), tranRoom(0x10000 * 12);
  int accepted = 0, refused = 0;
  // Output arrays of n entries of bytes each, ending at a guard page.
  auto out = [](TestSupport::GuardedBlock& room, u32 n, u32 bytes) {
    return reinterpret_cast<float*>(room.AgainstEnd(std::vector<u8>(n * bytes, 0)));
  };
  for (u32 at = 0; at < size; ++at) {
    for (u8 v : {u8(0x00), u8(0xFF), u8(0x80), u8(good[at] + 1), u8(good[at] - 1)}) {
      if (v == good[at]) continue;
      std::vector<u8> bad = good;
      bad[at] = v;
      for (bool end : {true, false}) {
        u8* blob = end ? blobRoom.AgainstEnd(bad) : blobRoom.AgainstStart(bad);
        if (!Clip::Validate(blob, size)) {
          ++refused;
          continue;
        }
        ++accepted;
        const Clip* c = reinterpret_cast<const Clip*>(blob);
        for (float time : {-1.0f, 0.0f, 0.45f, 1.01f, 1.99f, 100.0f}) {
          const u32 joints = c->jointCount, locs = c->locatorCount;
          c->RefEvalJoints(time, out(rotRoom, joints, 16), out(scaleRoom, joints, 12), out(tranRoom, joints, 12), 12);
          c->RefEvalJoints(time, out(rotRoom, joints, 16), nullptr, out(tranRoom, joints, 12), 12);
          c->RefEvalLocators(time, out(rotRoom, locs, 16), nullptr, out(tranRoom, locs, 12), 12);
          u8 part;
          for (u32 vis = 0; vis < c->visCount; ++vis) c->RefEvalVisibility(time, vis, part);
          c->RefEvalMorphWeights(time, out(rotRoom, c->morphCount, 4));
          float pt[3], ph, pq[4];
          c->RefEvalAnimationPhysics(time, pt, &ph, pq);
          c->RefEvalAnimationPhysicsDelta(0.0f, time, pt, &ph, pq);
        }
      }
    }
  }
  Platform::SetReportSink(nullptr);
  EXPECT_GT(refused, 1000);
  EXPECT_GT(accepted, 1000);
}

}  // namespace
