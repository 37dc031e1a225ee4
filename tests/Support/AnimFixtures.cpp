/*
 * Builds small animation assets in memory so that tests need no asset files. Clips and the
 * skeleton start as plain recipe structs that the tools' writers turn into bytes, while the node
 * builders fill a schema record and return its finished blob directly. Node entries are packed by
 * hand in big-endian order before they go in as raw data. AlignedBlob then holds such bytes at a
 * fixed address, from which they can be read as a clip.
 */
#include "tests/Support/AnimFixtures.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/World/Assets/AnimNodeAsset.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "tools/SchemaWriter.h"

#include <cmath>
#include <cstring>

namespace TestSupport {

namespace {

std::array<float, 3> Arr(const Math::Vector& v) { return {v.x, v.y, v.z}; }

// Fills the timing fields the clip builders share. The duration must not be zero, because the
// frame rate is frames / duration: 10 frames over 0.5 seconds give 20 frames per second.
Tools::ComboClip Frames(u16 joints, float duration, u32 frames) {
  Tools::ComboClip clip;
  clip.duration = duration;
  clip.frameDuration = frames;
  clip.timeToFrames = static_cast<float>(frames) / duration;
  clip.jointCount = joints;
  return clip;
}

}  // namespace

Tools::ComboClip ConstantClip(u16 joints, const Math::Quaternion& rot, const Math::Vector& tran,
                              const Math::Vector& scale, float duration, u32 frames) {
  Tools::ComboClip clip = Frames(joints, duration, frames);
  clip.flags = World::ComboAnimBlobAssetV2::kFlagScale;
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  // The test is exact, so a quaternion of (0, 0, 0, -1), though it is the same rotation, is stored
  // as a packed constant and not as an identity channel.
  const bool identity = rot.v.x == 0 && rot.v.y == 0 && rot.v.z == 0 && rot.v.w == 1;
  for (u16 j = 0; j < joints; ++j) {
    if (identity) {
      seg.rotIdent.push_back(j);
    } else {
      seg.rotConst.push_back({j, Tools::PackQuat(rot.v.x, rot.v.y, rot.v.z, rot.v.w)});
    }
    seg.scale.cons.push_back({j, Arr(scale)});
    seg.tran.cons.push_back({j, Arr(tran)});
  }
  return clip;
}

Tools::ComboClip RampClip(u16 joints, const Math::Vector& from, const Math::Vector& to, float duration, u32 frames) {
  Tools::ComboClip clip = Frames(joints, duration, frames);
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  // The segment covers the whole clip, and its bounds are 16-bit, so frames must not exceed 65535.
  seg.frames = {0, static_cast<u16>(frames)};
  for (u16 j = 0; j < joints; ++j) {
    seg.rotIdent.push_back(j);
    seg.tran.raw.push_back({j, {{0, Arr(from)}, {frames, Arr(to)}}});
  }
  return clip;
}

Math::Matrix43 YawAt(float yaw, const Math::Vector& pos) {
  Math::Matrix43 m;
  m.MakeEuler(yaw, 0, 0);
  m.SetPos(pos);
  return m;
}

Math::Matrix43 Translation(float x, float y, float z) {
  Math::Matrix43 m = Math::_matIdentity;
  m.SetPos(x, y, z);
  return m;
}

bool MatrixNear(const Math::Matrix43& a, const Math::Matrix43& b, float tol) {
  // Compares three rows of four elements and stops at the first that is too far off; a difference
  // of exactly tol still passes.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.v[r][c] - b.v[r][c]) > tol) return false;
  return true;
}

std::vector<u8> SkeletonBlob(const SkeletonRecipe& recipe) { return Tools::WriteSkeleton(recipe); }

SkeletonRecipe ThreeJointSkeleton() {
  const float q = 1.5707963f;
  SkeletonRecipe recipe;
  recipe.groupCount = 1;
  recipe.worlds = {YawAt(0, {0, 1, 0}), YawAt(q, {1, 1, 0}), YawAt(-q, {-1, 1, 0})};
  // Parents and mirrors are joint indices, not transform indices. Joint 0 has 0xFF in both lists,
  // for no parent and no partner; joints 1 and 2 have joint 0 as parent and name each other.
  recipe.parents = {0xFF, 0, 0};
  recipe.mirrors = {0xFF, 2, 1};
  recipe.sections = {{1, 2}, {3, 1}};
  return recipe;
}

std::vector<u8> ThreeJointSkeletonBlob() { return SkeletonBlob(ThreeJointSkeleton()); }

std::vector<u8> BlendNodeBlob(const std::vector<BlendRecord>& records) {
  Tools::SchemaWriter w(World::kAnimBlendNodeAssetRecord);
  auto blends = w.Root().Point("AnimationData", static_cast<u32>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const BlendRecord& r = records[i];
    blends[i].SetU64("Animation", r.animation).Set("Operation", r.operation).Set("BlendWeight", r.weight);
    blends[i].Set("UniformBoneWeight", r.uniformBoneWeight);
    // Without custom weights the type and data fields stay unset. The fields every record needs
    // are written above this line, so skipping the rest loses nothing.
    if (r.boneWeights.empty()) continue;
    blends[i].Set("boneWeightType", World::AnimBlendNodeAsset::BoneWeight_Custom);
    blends[i].PointData("BoneWeightData", Tools::BigEndianFloats(r.boneWeights));
  }
  return w.Finish();
}

namespace {

// 16-byte entries: uid, a float, 4 bytes of filler.
std::vector<u8> Entries(const std::vector<std::pair<u64, float>>& entries) {
  // Zero filling covers the last 4 bytes of each entry, which the loop does not write. Entry 1 has
  // its uid at byte 16, its float at byte 24 and zeros from byte 28.
  std::vector<u8> out(16 * entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Platform::StoreBE<u64>(&out[16 * i], entries[i].first);
    Platform::StoreBE<float>(&out[16 * i + 8], entries[i].second);
  }
  return out;
}

}  // namespace

std::vector<u8> SequenceNodeBlob(const std::vector<std::pair<u64, float>>& entries) {
  Tools::SchemaWriter w(Vuva::kAnimSequenceNodeRecord);
  w.Root().PointData("Animations", Entries(entries));
  return w.Finish();
}

std::vector<u8> ParamNodeBlob(float parameter, bool timeWarp, const std::vector<std::pair<u64, float>>& entries) {
  Tools::SchemaWriter w(Vuva::kAnimParamNodeRecord);
  w.Root().Set("Parameter", parameter).Set("TimeWarp", timeWarp ? 1 : 0).PointData("Animations", Entries(entries));
  return w.Finish();
}

std::vector<u8> SelectNodeBlob(float parameter, const std::vector<std::pair<u64, float>>& entries) {
  Tools::SchemaWriter w(Vuva::kAnimSelectNodeRecord);
  w.Root().Set("Parameter", parameter).PointData("Animations", Entries(entries));
  return w.Finish();
}

AlignedBlob::AlignedBlob(const std::vector<u8>& bytes) : size_(static_cast<u32>(bytes.size())) {
  // The 16 extra bytes lie past Size() and keep the allocation from being empty when bytes is. The
  // destructor has to pass the same count, size_ + 16.
  data_ = NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_EntBlobsAnim, static_cast<int>(bytes.size() + 16), 16);
  std::memcpy(data_, bytes.data(), bytes.size());
}

AlignedBlob::~AlignedBlob() { DeleteArray(Memory::GlobalHeap, data_, static_cast<int>(size_ + 16)); }

}  // namespace TestSupport
