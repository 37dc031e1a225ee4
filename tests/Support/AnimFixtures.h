// Animation fixtures for tests: combo clips written by the tools' clip
// writer, animation node records written by the schema writer, and blob
// memory at the alignment a loaded blob has.
//
//   TestSupport::AlignedBlob clip(Tools::WriteComboAnim(TestSupport::RampClip(3, from, to)));
//   clip.Clip()->RefEvalJoints(0.5f, rot, nullptr, tran, 12);
//   world.Add(0x90, Util::RTTID_AnimSequenceNode, TestSupport::SequenceNodeBlob({{0x10, 0.5f}, {0x11, 0.5f}}));
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "tools/ComboAnimWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <array>
#include <utility>
#include <vector>

namespace TestSupport {

// A clip of the given length whose joints 0 .. joints - 1 hold one rotation,
// translation and scale throughout (constant channels; identity rotations
// are identity channels). frames frames at frames / duration per second.
Tools::ComboClip ConstantClip(u16 joints, const Math::Quaternion& rot, const Math::Vector& tran,
                              const Math::Vector& scale, float duration = 1.0f, u32 frames = 10);
// A clip whose joints' translations run in a straight line from `from` at 0
// to `to` at duration (raw keys), with identity rotations and no scale.
Tools::ComboClip RampClip(u16 joints, const Math::Vector& from, const Math::Vector& to, float duration = 1.0f,
                          u32 frames = 10);

// A skeleton blob (tools/SkinnedModelWriter.h): groupCount groups and one
// skin cluster of joints placed by their bind matrices.
using Tools::SkeletonRecipe;
std::vector<u8> SkeletonBlob(const SkeletonRecipe& recipe);
// One group (transform 0) and three joints (transforms 1 to 3): a root at
// (0, 1, 0) and two children turned +-90 degrees about Y at (+-1, 1, 0),
// partners of each other; sections {1, 2} and {3, 1}.
SkeletonRecipe ThreeJointSkeleton();
std::vector<u8> ThreeJointSkeletonBlob();
// The world placement turned by yaw about Y, at pos.
Math::Matrix43 YawAt(float yaw, const Math::Vector& pos);
// A translation.
Math::Matrix43 Translation(float x, float y, float z);
// Every element of a within tol of b's.
bool MatrixNear(const Math::Matrix43& a, const Math::Matrix43& b, float tol = 1e-4f);

// Node records.
struct BlendRecord {
  BlendRecord(u64 animation_, s32 operation_ = 0, float weight_ = 1.0f, float uniformBoneWeight_ = 1.0f,
              std::vector<float> boneWeights_ = {})
      : animation(animation_),
        operation(operation_),
        weight(weight_),
        uniformBoneWeight(uniformBoneWeight_),
        boneWeights(std::move(boneWeights_)) {}
  u64 animation;
  s32 operation;  // World::AnimBlendNodeAsset::BlendOp_...
  float weight;
  float uniformBoneWeight;
  std::vector<float> boneWeights;  // custom bone weights when not empty
};
std::vector<u8> BlendNodeBlob(const std::vector<BlendRecord>& records);
// Sequence entries: animation uid and the blend time into it.
std::vector<u8> SequenceNodeBlob(const std::vector<std::pair<u64, float>>& entries);
// Parameterised and select entries: animation uid and parameter value.
std::vector<u8> ParamNodeBlob(float parameter, bool timeWarp, const std::vector<std::pair<u64, float>>& entries);
std::vector<u8> SelectNodeBlob(float parameter, const std::vector<std::pair<u64, float>>& entries);

// A copy of blob bytes at a 16-byte aligned address of the global heap.
class AlignedBlob {
 public:
  explicit AlignedBlob(const std::vector<u8>& bytes);
  ~AlignedBlob();
  AlignedBlob(const AlignedBlob&) = delete;
  AlignedBlob& operator=(const AlignedBlob&) = delete;

  u8* Data() const { return data_; }
  u32 Size() const { return size_; }
  const World::ComboAnimBlobAssetV2* Clip() const {
    return reinterpret_cast<const World::ComboAnimBlobAssetV2*>(data_);
  }
  World::ComboAnimBlobAssetV2* Clip() { return reinterpret_cast<World::ComboAnimBlobAssetV2*>(data_); }

 private:
  u8* data_;
  u32 size_;
};

}  // namespace TestSupport
