// Model asset records: the model prototype (transform hierarchy, geometries,
// references to other prototypes, collision) and the model instance that
// owners embed in their own records. Big-endian, used in place after the
// fix-up.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

// A render-customiser pair of a model instance.
struct PackCustomizerInfo {
  BE<u64> instanceParamKey;
  BE<u64> customizerUID;
};
static_assert(sizeof(PackCustomizerInfo) == 16);

// instanceParams points at instanceParamCount variable-length records: a u64
// key whose lowest byte is d (data words minus one), a u64 data mask, then
// d + 1 data words, padded to a multiple of 8 bytes (6 + 2 floor(d / 2) words).
struct ModelInstanceAsset {
  BE<u64> modelPrototypeID;
  BE<u64> lightKitID;
  BE<u64> parentID;
  BE<u64> shadowOverrideID[2];
  BE<u64> selfShadowID;
  BE<u32> instanceParamCount;
  BE<u32> renderCustomizerCount;
  Pointer32<u8> instanceParams;
  Pointer32<PackCustomizerInfo> renderCustomizers;
  u8 modelInstFlags;
  u8 shadowType;
  BE<u16> shadowFlags;
  BE<u32> shadowColorOverride;
  BE<float> shadowMaxDepthOverride;
  BE<u32> alignmentPadding;
};
static_assert(sizeof(ModelInstanceAsset) == 80 && offsetof(ModelInstanceAsset, instanceParamCount) == 48 &&
              offsetof(ModelInstanceAsset, instanceParams) == 56 && offsetof(ModelInstanceAsset, modelInstFlags) == 64);

// The bytes of one instance parameter record whose key ends in d.
constexpr u32 InstanceParamRecordSize(u32 d) { return 24 + 8 * (d / 2); }

// One instance parameter record of a model instance, read in place.
struct InstanceParamRecord {
  u64 key;
  u64 mask;
  const BE<u32>* words;  // d + 1 of them
  u32 d;                 // data words minus one
};
// Visits the records of an instance one after another (the fix-up has
// checked that they lie inside the asset).
template <class Visit>
void ForEachInstanceParamRecord(const ModelInstanceAsset& a, Visit visit) {
  const u8* at = a.instanceParams.Get();
  for (u32 i = 0; at && i < a.instanceParamCount; ++i) {
    const u64 key = Platform::LoadBE<u64>(at);
    const u32 d = static_cast<u32>(key & 0xFF);
    visit(InstanceParamRecord{key, Platform::LoadBE<u64>(at + 8), reinterpret_cast<const BE<u32>*>(at + 16), d});
    at += InstanceParamRecordSize(d);
  }
}

struct ModelPrototypeAsset {
  BE<u16> geomCount;
  BE<u16> rendCount;
  BE<u16> childTransformCount;
  BE<u16> refModelInstanceCount;
  BE<u16> modelPartCount;
  u8 segmentedModel;
  u8 shadowRotate;
  BE<u16> lightMask;
  u8 sectorPointCount;
  u8 sectorSpotCount;
  BE<u32> instanceParamCount;
  u8 shadowPriority;
  u8 shadowDirectionType;
  u8 shadowDynamicLit;
  u8 pad;
  BE<float> shadowMaxPitchSin;
  BE<u32> shadowColor;
  BE<float> shadowMaxDepth;
  BE<float> shadowStartDepth;
  BE<float> shadowBlurDepth;
  BE<float> shadowBlurRadius;
  BE<u16> shadowMinBlur;
  BE<u16> shadowMaxBlur;
  BE<float> shadowHeightRange;
  BE<float> shadowHeightScale;
  u8 pad2[4];
  BE<u64> skeletonID;
  BE<u64> collmeshID;
  BE<u64> shadowTextureID;
  BE<float> shadowTextureLength;
  BE<float> shadowTextureWidth;
  BE<float> shadowCalculatedLength;
  BE<float> shadowCalculatedWidth;
  BE<float> shadowTextureOffsetX;
  BE<float> shadowTextureOffsetZ;
  BE<u32> connectTriCount;
  BE<u32> jointNameMapCount;
  Pointer32<void> allCollKDTree;  // a Math::CollKDTree, or 0
  BE<float> allCollAABB[6];
  BE<float> allCollSphere[4];
  BE<float> rtuLodHackOffDist;
  BE<float> rtuLodHackVertLodDist;
  u8 rtuLodHackPad[8];
  u8 pad3[4];  // the record is a multiple of 8 bytes
};
static_assert(sizeof(ModelPrototypeAsset) == 184 && offsetof(ModelPrototypeAsset, instanceParamCount) == 16 &&
              offsetof(ModelPrototypeAsset, skeletonID) == 64 &&
              offsetof(ModelPrototypeAsset, connectTriCount) == 112 &&
              offsetof(ModelPrototypeAsset, allCollKDTree) == 120 &&
              offsetof(ModelPrototypeAsset, allCollSphere) == 148);

struct ModelInstanceParamData {
  BE<u16> rendIndex;
  BE<u16> geomIndex;
  BE<u16> paramIndex;
  BE<u16> paramType;
};
struct ModelPartDefinition {
  BE<u32> partIndex;
  BE<u16> rendStartIndex;
  BE<u16> rendCount;
};
struct ModelJointNameMap {
  char jointName[16];
  BE<u32> jointNameHash;
  BE<u32> jointIndex;
};
struct ModelConnectTri {
  BE<u16> meshIndex;
  BE<u16> vertIndex[3];
  BE<u16> neighbors[3];
};
static_assert(sizeof(ModelInstanceParamData) == 8 && sizeof(ModelPartDefinition) == 8 &&
              sizeof(ModelJointNameMap) == 24 && sizeof(ModelConnectTri) == 14);

// The model instance's parameter records.
extern const Schema::Special kInstanceParamsSpecial;

extern const Schema::Record kModelInstanceAssetRecord;
extern const Schema::Record kModelPrototypeAssetRecord;

}  // namespace World
