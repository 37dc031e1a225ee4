// The combo animation blob: one clip for a skeleton, read in place from its
// parcel and evaluated straight from its compressed keys. It holds joint and
// locator channels (rotation, scale, translation), root motion, per-part
// visibility bits, morph-target weights and texture-blend settings. Its data
// has no pointers to fix: every part lies at an offset computed from counts.
//
// Loaded blobs are checked once, when their handle is made (Validate, the
// type's check routine): every count, offset and index must fit the blob, or
// the blob is refused and never evaluated.
//
//   const auto* clip = static_cast<const World::ComboAnimBlobAssetV2*>(blob);
//   Math::Quaternion rot[255];
//   Math::Vector tran[255];
//   clip->RefEvalJoints(0.5f, &rot[0].v.x, nullptr, &tran[0].x, sizeof(Math::Vector));
//
// Pose arrays: rotations are four floats per joint (x, y, z, w); translations
// and scales are three floats (x, y, z) starting every vec3stride bytes;
// joint j is written only when the clip has a channel for it.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

// Rebuilds a packed quaternion (three shorts, the flag bits in bit 0 of each)
// into x, y, z, w. A rebuilt component whose square would be negative is 0.
void RefQuat3_Decompress(float* out, const BE<s16>* in);
// Blends rotations a and b along the shorter arc: normalised linear when
// nlerpOnly or when they are close, else spherical.
void RefQuat_Lerp(float* o, const float* a, const float* b, float t, bool nlerpOnly);

struct ComboAnimBlobAssetV2 {
  // flags
  enum : u16 {
    kFlagScale = 1u << 0,      // the clip has scale channels
    kFlagIndex16 = 1u << 2,    // channel index lists are u16 (else u8)
    kFlagNlerpOnly = 1u << 3,  // rotation keys blend by normalised lerp only
    kFlagPhysTrans = 1u << 4,  // root motion holds a translation (3 floats)
    kFlagPhysYaw = 1u << 5,    // root motion holds a heading (1 float)
    kFlagPhysQuat = 1u << 6,   // root motion holds a quaternion (4 floats)
    kFlagAdditive = 1u << 9,   // the channels are offsets from the bind pose
  };

  struct SegmentTable {
    BE<u32> frameStart;
    BE<u32> offset;  // from the data base to the segment
  };
  static_assert(sizeof(SegmentTable) == 8);

  // Interleave counts count groups of four channels.
  struct SegmentHeader {
    BE<u16> frameUnique;
    BE<u16> numStreams;
    BE<u16> rotIdent, rotConst, rotInterleave, rotSingle;
    BE<u16> scaleIdent, scaleConst, scaleInterleave, scaleSingle, scaleRaw;
    BE<u16> tranIdent, tranConst, tranInterleave, tranSingle, tranRaw;
  };
  static_assert(sizeof(SegmentHeader) == 32);

  // Key records; a stream's keys follow one another in frame order, and the
  // decoders are given the first key of the pair around the frame.
  struct RotSingleKey {
    BE<s16> q[3];  // packed quaternion
    BE<u16> frame;
  };
  struct RotInterleaveKey {
    BE<s16> c[12];  // component c of channel j at 4c + j
    BE<u16> frame;
  };
  struct VecSingleKey {
    BE<s16> v[3];  // units of 1/16384
    BE<u16> frame;
    void RefLerp(float* out, float frame) const;
  };
  struct VecInterleaveKey {
    BE<s16> v[12];  // channel j's x, y, z at 3j, 3j + 1, 3j + 2; units of 1/16384
    BE<u16> frame;
    void RefLerp(float** outs, float frame) const;
  };
  struct VecRawKey {
    BE<float> v[3];
    BE<u32> frame;
    void RefLerp(float* out, float frame) const;
  };
  static_assert(sizeof(RotSingleKey) == 8 && sizeof(RotInterleaveKey) == 26 && sizeof(VecSingleKey) == 8 &&
                sizeof(VecInterleaveKey) == 26 && sizeof(VecRawKey) == 16);

  BE<float> duration;      // seconds
  BE<float> timeToFrames;  // frames per second
  BE<u32> frameDuration;   // frames
  BE<float> texMergeStartTime;
  BE<float> texMergeEndTime;
  u8 pad0[4];
  BE<u64> destBlendTexture;
  BE<u64> destSpecularBlendTexture;
  Pointer32<const ComboAnimBlobAssetV2> rtuData;  // the replacement blob after a live update; 0 on disc
  Pointer32<u8> morphData;                        // the held morph clip the animation player hands over; 0 on disc
  BE<float> morphTime;
  BE<float> currentMorphTime;
  BE<u16> jointCount;
  BE<u16> locatorCount;
  BE<u16> visCount;
  BE<u16> userCount;
  BE<u16> morphCount;  // entries of the morph weight output
  BE<u16> flags;
  BE<u16> numJointSegments;
  BE<u16> numLocatorSegments;
  BE<u16> numUserSegments;
  BE<u16> numMorphs;         // morph channels stored
  SegmentTable segments[1];  // the first joint segment; the tables go on past the header
  u8 pad1[4];

  // The most joints a pose holds (joints 0 to 254).
  static constexpr int kMaxJoints = 255;
  // The most morph weights a pose holds.
  static constexpr int kMaxMorphs = 255;
  // Bytes of the header a live replacement copies.
  static constexpr u32 kHeaderSize = 88;

  // Whether size bytes at blob hold a clip whose every count, offset and
  // index fits inside them. Reports the first fault (naming the clip by
  // what) and answers false.
  static bool Validate(const void* blob, u32 size, const char* what = "clip");

  // The blob the data is read from: the replacement after a live update,
  // else this one.
  const ComboAnimBlobAssetV2* DataBase() const { return rtuData.Raw() != 0 ? rtuData.Get() : this; }

  const SegmentTable* GetJointTable() const { return DataBase()->segments; }
  void GetOffsets(const float*& anData, const BE<u32>*& visPartIndices, const BE<u32>*& visFlags,
                  const BE<u32>*& locatorTags) const;
  bool GetAnimAdditive() const { return (flags & kFlagAdditive) != 0; }
  bool HasScale() const { return (flags & kFlagScale) != 0; }
  bool GetAnimPhysFlagTrans() const { return (flags & kFlagPhysTrans) != 0; }
  bool GetAnimPhysFlagYaw() const { return (flags & kFlagPhysYaw) != 0; }
  bool GetAnimPhysFlagQuat() const { return (flags & kFlagPhysQuat) != 0; }
  // Floats per root-motion frame.
  int GetAnPhStride() const { return 3 * GetAnimPhysFlagTrans() + GetAnimPhysFlagYaw() + 4 * GetAnimPhysFlagQuat(); }

  // The channels of the segment covering time. outScale may be null (scale
  // channels are then skipped); vec3stride is in bytes.
  void RefEvalJoints(float time, float* outRot, float* outScale, float* outTran, int vec3stride) const;
  void RefEvalLocators(float time, float* outRot, float* outScale, float* outTran, int vec3stride) const;
  // Whether visibility channel vis is on at time; partIndex receives the
  // model part it drives. A channel the clip does not have answers false.
  bool RefEvalVisibility(float time, u32 vis, u8& partIndex) const;
  // weights[0 .. morphCount - 1].
  void RefEvalMorphWeights(float time, float* weights) const;
  // Root motion at time (clamped to the clip); each output is written only
  // when the clip holds that part and the pointer is given.
  void RefEvalAnimationPhysics(float time, float* trans, float* heading, float* quat) const;
  // The motion from time0 to time1.
  void RefEvalAnimationPhysicsDelta(float time0, float time1, float* trans, float* heading, float* quat) const;

 private:
  void EvalSegments(const SegmentTable* table, int count, float time, float* outRot, float* outScale, float* outTran,
                    int vec3stride) const;
};
static_assert(sizeof(ComboAnimBlobAssetV2) == 88 && offsetof(ComboAnimBlobAssetV2, rtuData) == 40 &&
              offsetof(ComboAnimBlobAssetV2, jointCount) == 56 && offsetof(ComboAnimBlobAssetV2, segments) == 76);

// The check of a combo blob as a structure inside another record (the
// animations of a cinematic chunk): count is the blob's size.
extern const Schema::Special kComboAnimBlobSpecial;

}  // namespace World
