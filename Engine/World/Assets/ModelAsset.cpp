/*
 * Describes the model prototype and the model instance to the schema code as constant tables of
 * values, pointers and following arrays. The length of an array comes from a count in the same
 * record, so a row names the member that sizes its data. Instance parameter records vary in
 * length, so a function here walks them to find where they end. The prototype is registered as a
 * type of its own; the instance is exported for the records that embed it.
 */
#include "Engine/World/Assets/ModelAsset.h"

#include "Engine/World/Assets/GeometryAsset.h"

namespace World {

using namespace Schema;

namespace {

// count records, each as long as its key's lowest byte says.
bool CheckInstanceParams(const u8* data, u32 avail, u32 count, u32* extent) {
  // Kept in 64 bits because avail may lie near the u32 limit, where adding 8 or a record size of
  // up to 1040 would wrap and pass the tests.
  u64 at = 0;
  for (u32 i = 0; i < count; ++i) {
    // The key must lie inside before its byte 7 is read; it is big-endian, so its lowest byte d
    // comes last. With d = 3 the record takes 24 + 8 * 1 = 32 bytes: 16 for key and mask, 16 for
    // four words.
    if (at + 8 > avail) return false;
    at += InstanceParamRecordSize(data[at + 7]);
    // Keeps the position within avail after each record, so the narrowing to u32 at the end loses
    // nothing.
    if (at > avail) return false;
  }
  *extent = static_cast<u32>(at);
  return true;
}

}  // namespace

constinit const Special kInstanceParamsSpecial = {
    "instance parameter records past the end of the blob", 0, &CheckInstanceParams, nullptr, {}, 0,
};

namespace {

// The customizers have a fixed size, so their count alone gives the length (3 of them take 48
// bytes), while instanceParams needs the walk above.
constinit const Field kModelInstanceFields[] = {
    SCHEMA_VALUE(ModelInstanceAsset, modelPrototypeID),
    SCHEMA_VALUE(ModelInstanceAsset, lightKitID),
    SCHEMA_VALUE(ModelInstanceAsset, parentID),
    SCHEMA_VALUE(ModelInstanceAsset, shadowOverrideID),
    SCHEMA_VALUE(ModelInstanceAsset, selfShadowID),
    SCHEMA_VALUE(ModelInstanceAsset, instanceParamCount),
    SCHEMA_VALUE(ModelInstanceAsset, renderCustomizerCount),
    SCHEMA_POINTER(ModelInstanceAsset, instanceParams,
                   SpecialOf(kInstanceParamsSpecial, SCHEMA_COUNT(ModelInstanceAsset, instanceParamCount), 8)),
    SCHEMA_POINTER(ModelInstanceAsset, renderCustomizers,
                   Data(sizeof(PackCustomizerInfo), SCHEMA_COUNT(ModelInstanceAsset, renderCustomizerCount), 8)),
    SCHEMA_VALUE(ModelInstanceAsset, modelInstFlags),
    SCHEMA_VALUE(ModelInstanceAsset, shadowType),
    SCHEMA_VALUE(ModelInstanceAsset, shadowFlags),
    SCHEMA_VALUE(ModelInstanceAsset, shadowColorOverride),
    SCHEMA_VALUE(ModelInstanceAsset, shadowMaxDepthOverride),
};

#define PROTO(m) SCHEMA_VALUE(ModelPrototypeAsset, m)
#define PROTO_COUNT(m) SCHEMA_COUNT(ModelPrototypeAsset, m)

// A model without collision has 0 in allCollKDTree, and the condition on that row keeps the zero
// from being treated as a tree.
constinit const Field kModelPrototypeFields[] = {
    PROTO(geomCount),
    PROTO(rendCount),
    PROTO(childTransformCount),
    PROTO(refModelInstanceCount),
    PROTO(modelPartCount),
    PROTO(segmentedModel),
    PROTO(shadowRotate),
    PROTO(lightMask),
    PROTO(sectorPointCount),
    PROTO(sectorSpotCount),
    PROTO(instanceParamCount),
    PROTO(shadowPriority),
    PROTO(shadowDirectionType),
    PROTO(shadowDynamicLit),
    PROTO(shadowMaxPitchSin),
    PROTO(shadowColor),
    PROTO(shadowMaxDepth),
    PROTO(shadowStartDepth),
    PROTO(shadowBlurDepth),
    PROTO(shadowBlurRadius),
    PROTO(shadowMinBlur),
    PROTO(shadowMaxBlur),
    PROTO(shadowHeightRange),
    PROTO(shadowHeightScale),
    PROTO(skeletonID),
    PROTO(collmeshID),
    PROTO(shadowTextureID),
    PROTO(shadowTextureLength),
    PROTO(shadowTextureWidth),
    PROTO(shadowCalculatedLength),
    PROTO(shadowCalculatedWidth),
    PROTO(shadowTextureOffsetX),
    PROTO(shadowTextureOffsetZ),
    PROTO(connectTriCount),
    PROTO(jointNameMapCount),
    SCHEMA_POINTER(ModelPrototypeAsset, allCollKDTree, SpecialOf(kCollKDTreeSpecial))
        .When(NonZero(PROTO_COUNT(allCollKDTree))),
    PROTO(allCollAABB),
    PROTO(allCollSphere),
    PROTO(rtuLodHackOffDist),
    PROTO(rtuLodHackVertLodDist),
};

// The arrays after the header, in their order.
constinit const Step kModelPrototypeSteps[] = {
    AlignTo(16, NonZero(PROTO_COUNT(childTransformCount), PROTO_COUNT(sectorPointCount), PROTO_COUNT(sectorSpotCount))),
    Follow("childTransforms", Data(48, PROTO_COUNT(childTransformCount))),
    Follow("sectorPointBounds", Data(16, PROTO_COUNT(sectorPointCount))),
    Follow("sectorSpotBounds", Data(32, PROTO_COUNT(sectorSpotCount))),
    AlignTo(8),
    Follow("geometryIDs", Data(8, PROTO_COUNT(geomCount))),
    Follow("referenceIDs", Data(8, PROTO_COUNT(refModelInstanceCount))),
    Follow("instanceParamKeys", Data(8, PROTO_COUNT(instanceParamCount))),
    Follow("instanceParamData", Data(sizeof(ModelInstanceParamData), PROTO_COUNT(instanceParamCount))),
    Follow("rendToGeom", Data(2, PROTO_COUNT(rendCount))),
    Follow("childParents", Data(2, PROTO_COUNT(childTransformCount))),
    Follow("rendToTransform", Data(2, PROTO_COUNT(rendCount))),
    Follow("referenceAttach", Data(2, PROTO_COUNT(refModelInstanceCount))),
    Follow("referenceCollFilters", Data(2, PROTO_COUNT(refModelInstanceCount))),
    AlignTo(8),
    Follow("modelParts", Data(sizeof(ModelPartDefinition), PROTO_COUNT(modelPartCount))),
    Follow("jointNameMap", Data(sizeof(ModelJointNameMap), PROTO_COUNT(jointNameMapCount))),
    Follow("connectTris", Data(sizeof(ModelConnectTri), PROTO_COUNT(connectTriCount))),
    Follow("referenceCollisionOnly", Data(1, PROTO_COUNT(refModelInstanceCount))),
};

#undef PROTO
#undef PROTO_COUNT

}  // namespace

constinit const Record kModelInstanceAssetRecord =
    SCHEMA_RECORD(ModelInstanceAsset, "ModelInstanceAsset", kModelInstanceFields, 8);
// The steps carry on from the end of the 184-byte header, so their order is the data's layout. One
// child transform is aligned from 184 to 192 and ends at 240, where geometryIDs begin; with all
// three 16-byte-aligned arrays empty, geometryIDs begin at 184.
constinit const Record kModelPrototypeAssetRecord =
    SCHEMA_RECORD_STEPS(ModelPrototypeAsset, "Model", kModelPrototypeFields, kModelPrototypeSteps, 8);

SCHEMA_REGISTER(kModelPrototypeAssetRecord, kTypeTable);

}  // namespace World
