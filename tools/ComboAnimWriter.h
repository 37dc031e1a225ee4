// Writes combo animation blobs (World::ComboAnimBlobAssetV2) from a readable
// description of the clip: its header values, its joint and locator segments
// with their channels and keys, root motion, locator tags, visibility and
// morphs. The writer lays out every part (segment tables, 16-byte aligned
// constants, frame table, stream rows, index list, keys) as the engine reads
// it, for a blob placed at a 16-byte aligned address, and pads the blob to a
// multiple of 16 bytes. Mistakes (a stream with one key, an interval no key
// pair covers, a count that does not fit) stop with a report.
//
//   Tools::ComboClip clip;
//   clip.frameDuration = 10;  clip.timeToFrames = 10;  clip.duration = 1;  clip.jointCount = 2;
//   Tools::ComboSegment& seg = clip.joints.emplace_back();
//   seg.frames = {0, 10};
//   seg.rotIdent = {0};
//   seg.tran.single.push_back({1, {{0, {0, 0, 0}}, {10, {1, 0, 0}}}});
//   std::vector<u8> blob = Tools::WriteComboAnim(clip);   // checked by the engine
#pragma once

#include "Platform/Types.h"

#include <array>
#include <vector>

namespace Tools {

// A packed quaternion's three shorts, flag bits included.
struct PackedQuat {
  s16 v[3];
};
// Packs a unit quaternion: the largest component is left out and rebuilt.
PackedQuat PackQuat(float x, float y, float z, float w);
// A turn of `radians` about the x (axis 0), y (1) or z (2) axis, packed.
PackedQuat PackTurn(int axis, float radians);

struct ComboSegment {
  struct RotConst {
    u16 joint;
    PackedQuat q;
  };
  struct RotKey {
    u16 frame;
    PackedQuat q;
  };
  struct RotStream {
    u16 joint;
    std::vector<RotKey> keys;
  };
  struct RotGroupKey {
    u16 frame;
    std::array<PackedQuat, 4> q;
  };
  struct RotGroup {
    std::array<u16, 4> joints;
    std::vector<RotGroupKey> keys;
  };
  struct VecConst {
    u16 joint;
    std::array<float, 3> v;
  };
  // Single keys store the values in units of 1/16384, raw keys as floats.
  struct VecKey {
    u32 frame;
    std::array<float, 3> v;
  };
  struct VecStream {
    u16 joint;
    std::vector<VecKey> keys;
  };
  struct VecGroupKey {
    u16 frame;
    std::array<std::array<float, 3>, 4> v;
  };
  struct VecGroup {
    std::array<u16, 4> joints;
    std::vector<VecGroupKey> keys;
  };
  struct VecChannels {
    std::vector<u16> ident;
    std::vector<VecConst> cons;
    std::vector<VecGroup> interleave;
    std::vector<VecStream> single;
    std::vector<VecStream> raw;
  };

  u32 frameStart = 0;
  std::vector<u16> frames;  // the frame table, relative to frameStart
  std::vector<u16> rotIdent;
  std::vector<RotConst> rotConst;
  std::vector<RotGroup> rotInterleave;
  std::vector<RotStream> rotSingle;
  VecChannels scale;
  VecChannels tran;
};

struct ComboClip {
  float duration = 1.0f;
  float timeToFrames = 30.0f;
  u32 frameDuration = 30;
  float texMergeStartTime = 0.0f;
  float texMergeEndTime = 0.0f;
  u64 destBlendTexture = 0;
  u64 destSpecularBlendTexture = 0;
  u16 jointCount = 0;
  u16 locatorCount = 0;
  u16 visCount = 0;
  u16 userCount = 0;
  u16 morphCount = 0;
  u16 flags = 0;  // World::ComboAnimBlobAssetV2::kFlag...
  std::vector<ComboSegment> joints;
  std::vector<ComboSegment> locators;
  std::vector<ComboSegment> users;
  std::vector<float> rootMotion;  // (frameDuration + 1) frames of the flags' stride
  std::vector<u32> locatorTags;   // locatorCount
  std::vector<u32> visParts;      // visCount
  std::vector<bool> visBits;      // channel v at frame f at v + visCount * f; the rest off
  std::vector<u8> morphTargets;   // one per stored morph channel
  std::vector<u8> morphWeights;   // (frameDuration + 1) rows of morphTargets.size()
};

// The blob, after the engine's check has accepted it.
std::vector<u8> WriteComboAnim(const ComboClip& clip);
// The blob as laid out, unchecked (for faulty clips made on purpose).
std::vector<u8> WriteComboAnimUnchecked(const ComboClip& clip);

}  // namespace Tools
