/*
 * Makes clip recipes for the combo animation writer and holds written blobs in aligned heap
 * memory. Both clip makers take their timing from one helper and then fill a single segment with a
 * channel entry per joint.
 */
#include "tests/Support/ComboAnimFixtures.h"

#include "Engine/Memory/Memory.h"

#include <cstring>

namespace TestSupport {

namespace {

std::array<float, 3> Arr(const Math::Vector& v) { return {v.x, v.y, v.z}; }

Tools::ComboClip Frames(u16 joints, float duration, u32 frames) {
  Tools::ComboClip clip;
  clip.duration = duration;
  clip.frameDuration = frames;
  // Frames per second: 10 frames over 2 seconds give 5. The duration must not be zero.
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
  // An exact comparison: the equal rotation (0, 0, 0, -1) is still written as a constant channel.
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
  // Key frames are 16 bits wide here, so frames must not exceed 65535.
  seg.frames = {0, static_cast<u16>(frames)};
  for (u16 j = 0; j < joints; ++j) {
    seg.rotIdent.push_back(j);
    seg.tran.raw.push_back({j, {{0, Arr(from)}, {frames, Arr(to)}}});
  }
  return clip;
}

AlignedBlob::AlignedBlob(const std::vector<u8>& bytes) : size_(static_cast<u32>(bytes.size())) {
  // The 16 extra bytes keep the allocation non-empty for an empty blob; the destructor must pass
  // the same total.
  data_ = NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_EntBlobsAnim, static_cast<int>(bytes.size() + 16), 16);
  std::memcpy(data_, bytes.data(), bytes.size());
}

AlignedBlob::~AlignedBlob() { DeleteArray(Memory::GlobalHeap, data_, static_cast<int>(size_ + 16)); }

}  // namespace TestSupport
