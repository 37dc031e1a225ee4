/*
 * Describes blend nodes and bone masks to the schema as constant tables of values and pointers,
 * where each pointer's extent comes from a count in the same record. The two root records go into
 * the type table, and the entries of a blend node are reached through its AnimationData.
 */
#include "Engine/World/Assets/AnimNodeAsset.h"

namespace World {

using namespace Schema;

namespace {

using AnimBlend = AnimBlendNodeAsset::AnimBlend;

// The weights are described only for BoneWeight_Custom; with the uniform type the pointer's
// condition fails and BoneWeightCount sizes nothing. A custom count of 20 covers 80 bytes.
constinit const Field kAnimBlendFields[] = {
    SCHEMA_VALUE(AnimBlend, Animation),
    SCHEMA_VALUE(AnimBlend, Operation),
    SCHEMA_VALUE(AnimBlend, BlendWeight),
    SCHEMA_VALUE(AnimBlend, boneWeightType),
    SCHEMA_VALUE(AnimBlend, UniformBoneWeight),
    SCHEMA_VALUE(AnimBlend, BoneWeightCount),
    SCHEMA_POINTER(AnimBlend, BoneWeightData, Data(4, SCHEMA_COUNT(AnimBlend, BoneWeightCount), 4))
        .When(Equals(SCHEMA_COUNT(AnimBlend, boneWeightType), AnimBlendNodeAsset::BoneWeight_Custom)),
};
constinit const Record kAnimBlendRecord = SCHEMA_RECORD(AnimBlend, "AnimBlend", kAnimBlendFields, 8);

constinit const Field kAnimBlendNodeFields[] = {
    SCHEMA_VALUE(AnimBlendNodeAsset, AnimationCount),
    SCHEMA_POINTER(AnimBlendNodeAsset, AnimationData,
                   Items(kAnimBlendRecord, SCHEMA_COUNT(AnimBlendNodeAsset, AnimationCount))),
};

constinit const Field kBoneMaskFields[] = {
    SCHEMA_VALUE(BoneMaskAsset, BoneWeightCount),
    SCHEMA_POINTER(BoneMaskAsset, BoneWeightData, Data(4, SCHEMA_COUNT(BoneMaskAsset, BoneWeightCount), 4)),
};

}  // namespace

constinit const Record kAnimBlendNodeAssetRecord =
    SCHEMA_RECORD(AnimBlendNodeAsset, "AnimBlendNode", kAnimBlendNodeFields, 4);
constinit const Record kBoneMaskAssetRecord = SCHEMA_RECORD(BoneMaskAsset, "BoneMask", kBoneMaskFields, 4);

SCHEMA_REGISTER(kAnimBlendNodeAssetRecord, kTypeTable);
SCHEMA_REGISTER(kBoneMaskAssetRecord, kTypeTable);

}  // namespace World
