// The blend node and bone mask records of the animation graph (the sequence,
// parameterised and select nodes are schema records: Engine/Schema/EngineRecords.h).
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

class Entity;
class EntityHandleBase;

struct AnimBlendNodeAsset {
  enum BlendOperation : s32 { BlendOp_Normalize = 0, BlendOp_Add = 1 };
  enum BoneWeightType : s32 { BoneWeight_Uniform = 0, BoneWeight_Custom = 1 };

  struct AnimBlend {
    BE<u64> Animation;  // uid of a combo animation blob or a node
    BE<s32> Operation;
    BE<float> BlendWeight;
    BE<s32> boneWeightType;
    BE<float> UniformBoneWeight;
    BE<s32> BoneWeightCount;
    Pointer32<BE<float>> BoneWeightData;  // only for BoneWeight_Custom
  };

  BE<s32> AnimationCount;
  Pointer32<AnimBlend> AnimationData;

  // The type's create routine: the node entity (Engine/Entities/AnimNode.h).
  static Entity* Create(EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(AnimBlendNodeAsset) == 8 && sizeof(AnimBlendNodeAsset::AnimBlend) == 32);

struct BoneMaskAsset {
  BE<s32> BoneWeightCount;
  Pointer32<BE<float>> BoneWeightData;  // a weight per bone

  // The type's create routine: the bone mask entity (Engine/Entities/BoneMaskEntity.h).
  static Entity* Create(EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(BoneMaskAsset) == 8);

extern const Schema::Record kAnimBlendNodeAssetRecord;
extern const Schema::Record kBoneMaskAssetRecord;

}  // namespace World
