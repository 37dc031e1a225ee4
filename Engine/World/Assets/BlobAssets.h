// Records of blobs the engine uses in place: shader code, skeletons and
// collision meshes (only the references the fix-up turns into addresses are
// described for shader code and collision meshes), and texture resources.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

struct ShaderCodeBlobAsset {
  BE<u32> header;
  Pointer32<const u8> code;  // the word at byte 4
};
static_assert(sizeof(ShaderCodeBlobAsset) == 8);

struct CollisionMeshBlobAsset {
  u8 header[36];
  Pointer32<const u8> data;  // the word at byte 36
};
static_assert(sizeof(CollisionMeshBlobAsset) == 40);

// Followed by evalCount 4-byte evaluator records (transformCount, tranChannel,
// quatChannel, scaleChannel), groupCount 4-byte group nodes (evalIndex u16,
// parent s16) and skinCount skin clusters.
struct SkeletonBlobAsset {
  u8 evalCount;
  u8 groupCount;
  u8 skinCount;
  u8 pad;
  BE<u16> skinJointTotal;
  BE<u16> totalTransformCount;
  BE<u32> morphWeightTotal;

  // A virtual bone: a fixed blend of two joint matrices (weights in units
  // of 1/256), loaded through the palettes like a joint.
  struct WiiSkinVBone {
    u8 srcBone[2];
    u8 srcWeight[2];
  };

  struct SkinCluster {
    Pointer32<u8> parentIndices;             // a byte per joint
    Pointer32<u8> mirrorIndices;             // a byte per joint
    Pointer32<u8> sections;                  // sectionCount 4-byte sections
    Pointer32<BE<float>> invBindMat;         // a 4x3 matrix per joint
    Pointer32<BE<float>> descaleInvBindMat;  // a 3x3 matrix per joint
    Pointer32<u8> rendIndices;               // a byte per renderable
    Pointer32<u8> wiiVBoneList;              // wiiVBoneCount 4-byte records
    BE<u16> rendCount;
    u8 sectionCount;
    u8 jointCount;
    BE<u16> jointStart;
    BE<u16> wiiVBoneCount;
  };
};
static_assert(sizeof(SkeletonBlobAsset) == 12 && sizeof(SkeletonBlobAsset::SkinCluster) == 36 &&
              sizeof(SkeletonBlobAsset::WiiSkinVBone) == 4);

// alphaMask non-zero: an alpha mask follows the record.
struct TextureResourceAsset {
  BE<u64> imageBlobID;
  s8 tileX;
  s8 tileY;
  s8 tileZ;
  s8 alphaMask;
  BE<float> alphaScale;
};
static_assert(sizeof(TextureResourceAsset) == 16);

extern const Schema::Record kShaderCodeBlobAssetRecord;
extern const Schema::Record kCollisionMeshBlobAssetRecord;
extern const Schema::Record kSkeletonBlobAssetRecord;
extern const Schema::Record kTextureResourceAssetRecord;

}  // namespace World
