// Combo animation clips for tests, written by the tools' clip writer, and
// blob memory at the alignment a loaded blob has.
//
//   TestSupport::AlignedBlob clip(Tools::WriteComboAnim(TestSupport::RampClip(3, from, to)));
//   clip.Clip()->RefEvalJoints(0.5f, rot, nullptr, tran, 12);
#pragma once

#include "Engine/Math/Quaternion.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "tools/ComboAnimWriter.h"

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
