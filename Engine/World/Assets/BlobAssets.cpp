/*
 * Describes four blob kinds to the schema so that the fix-up can find their pointers and the data
 * behind them. Shader code and collision meshes have one opaque pointer each, with no size given
 * for its target. A skeleton is walked instead: its header counts size three arrays laid end to
 * end, and each skin cluster in the last one points at its own joint tables. All four records are
 * registered in the type table at the end.
 */
#include "Engine/World/Assets/BlobAssets.h"

namespace World {

using namespace Schema;

namespace {

constinit const Field kShaderCodeBlobFields[] = {
    SCHEMA_VALUE(ShaderCodeBlobAsset, header),
    SCHEMA_POINTER(ShaderCodeBlobAsset, code, Opaque()),
};

constinit const Field kCollisionMeshBlobFields[] = {
    SCHEMA_VALUE(CollisionMeshBlobAsset, header),
    SCHEMA_POINTER(CollisionMeshBlobAsset, data, Opaque()),
};

using SkinCluster = SkeletonBlobAsset::SkinCluster;
#define CLUSTER_COUNT(m) SCHEMA_COUNT(SkinCluster, m)

// The counts sit at the end of the cluster but size the arrays that the earlier pointers lead to.
// The matrix widths are floats times 4 bytes: 4x3 gives 48 and 3x3 gives 36, so a cluster of 10
// joints needs 480 and 360 bytes.
constinit const Field kSkinClusterFields[] = {
    SCHEMA_POINTER(SkinCluster, parentIndices, Data(1, CLUSTER_COUNT(jointCount))),
    SCHEMA_POINTER(SkinCluster, mirrorIndices, Data(1, CLUSTER_COUNT(jointCount))),
    SCHEMA_POINTER(SkinCluster, sections, Data(4, CLUSTER_COUNT(sectionCount), 2)),
    SCHEMA_POINTER(SkinCluster, invBindMat, Data(48, CLUSTER_COUNT(jointCount), 4)),
    SCHEMA_POINTER(SkinCluster, descaleInvBindMat, Data(36, CLUSTER_COUNT(jointCount), 4)),
    SCHEMA_POINTER(SkinCluster, rendIndices, Data(1, CLUSTER_COUNT(rendCount))),
    SCHEMA_POINTER(SkinCluster, wiiVBoneList, Data(4, CLUSTER_COUNT(wiiVBoneCount))),
    SCHEMA_VALUE(SkinCluster, rendCount),
    SCHEMA_VALUE(SkinCluster, sectionCount),
    SCHEMA_VALUE(SkinCluster, jointCount),
    SCHEMA_VALUE(SkinCluster, jointStart),
    SCHEMA_VALUE(SkinCluster, wiiVBoneCount),
};
constinit const Record kSkinClusterRecord = SCHEMA_RECORD(SkinCluster, "SkinCluster", kSkinClusterFields, 4);

#undef CLUSTER_COUNT

// A skeleton poses at most 256 transforms, and a morph channel names its
// weight by a byte: larger totals would only size every model instance's
// joint and weight buffers past anything the skeleton can fill.
constinit const Field kSkeletonBlobFields[] = {
    SCHEMA_VALUE(SkeletonBlobAsset, evalCount),
    SCHEMA_VALUE(SkeletonBlobAsset, groupCount),
    SCHEMA_VALUE(SkeletonBlobAsset, skinCount),
    SCHEMA_VALUE(SkeletonBlobAsset, skinJointTotal).Within(0, 256),
    SCHEMA_VALUE(SkeletonBlobAsset, totalTransformCount),
    SCHEMA_VALUE(SkeletonBlobAsset, morphWeightTotal).Within(0, 256),
};
// These arrays have no pointers, so each starts where the one before it ends and the order must
// match the blob. With evalCount 5 and groupCount 3, the evaluators start at byte 12, the groups
// at 32 and the skin clusters at 44.
constinit const Step kSkeletonBlobSteps[] = {
    Follow("evaluators", Data(4, SCHEMA_COUNT(SkeletonBlobAsset, evalCount))),
    Follow("groups", Data(4, SCHEMA_COUNT(SkeletonBlobAsset, groupCount), 2)),
    Follow("skins", Items(kSkinClusterRecord, SCHEMA_COUNT(SkeletonBlobAsset, skinCount))),
};

// The alpha mask that may follow the record is not described by these fields.
constinit const Field kTextureResourceFields[] = {
    SCHEMA_VALUE(TextureResourceAsset, imageBlobID), SCHEMA_VALUE(TextureResourceAsset, tileX),
    SCHEMA_VALUE(TextureResourceAsset, tileY),       SCHEMA_VALUE(TextureResourceAsset, tileZ),
    SCHEMA_VALUE(TextureResourceAsset, alphaMask),   SCHEMA_VALUE(TextureResourceAsset, alphaScale),
};

}  // namespace

constinit const Record kShaderCodeBlobAssetRecord =
    SCHEMA_RECORD(ShaderCodeBlobAsset, "ShaderCodeBlob", kShaderCodeBlobFields, 4);
// The collision mesh's schema name is not its table name.
constinit const Record kCollisionMeshBlobAssetRecord =
    SCHEMA_RECORD(CollisionMeshBlobAsset, "CollisionMesh", kCollisionMeshBlobFields, 4);
constinit const Record kSkeletonBlobAssetRecord =
    SCHEMA_RECORD_STEPS(SkeletonBlobAsset, "SkeletonBlob", kSkeletonBlobFields, kSkeletonBlobSteps, 4);
constinit const Record kTextureResourceAssetRecord =
    SCHEMA_RECORD(TextureResourceAsset, "Texture", kTextureResourceFields, 8);

SCHEMA_REGISTER(kShaderCodeBlobAssetRecord, kTypeTable);
SCHEMA_REGISTER(kCollisionMeshBlobAssetRecord, kTypeTable);
SCHEMA_REGISTER(kSkeletonBlobAssetRecord, kTypeTable);
SCHEMA_REGISTER(kTextureResourceAssetRecord, kTypeTable);

}  // namespace World
