/*
 * Describes immediate geometry, the prototype that lists several of them and the instance that
 * refers to a prototype, as constant schema tables. Geometry and instance reach their lists
 * through pointers, while the prototype's list lies directly behind its header and is described by
 * a step. Material parameters use the shared kMaterialParamRecord. Geometry and prototype are
 * registered in kTypeTable; the instance record is only exported.
 */
#include "Engine/World/Assets/ImmediateAsset.h"

namespace World {

using namespace Schema;

namespace {

// vertexDeclHash is a plain 32-bit value, so the vertex format is named here and not pointed to.
// Both parameter lists and the stream map carry their own counts.
constinit const Field kImmediateGeometryFields[] = {
    SCHEMA_VALUE(ImmediateGeometryAsset, materialID),
    SCHEMA_VALUE(ImmediateGeometryAsset, geomParamCount),
    SCHEMA_VALUE(ImmediateGeometryAsset, rendParamCount),
    SCHEMA_VALUE(ImmediateGeometryAsset, streamMapBufferCount),
    SCHEMA_VALUE(ImmediateGeometryAsset, vertexDeclHash),
    SCHEMA_POINTER(ImmediateGeometryAsset, geomParams,
                   Items(kMaterialParamRecord, SCHEMA_COUNT(ImmediateGeometryAsset, geomParamCount))),
    SCHEMA_POINTER(ImmediateGeometryAsset, rendParams,
                   Items(kMaterialParamRecord, SCHEMA_COUNT(ImmediateGeometryAsset, rendParamCount))),
    SCHEMA_POINTER(ImmediateGeometryAsset, streamMapBuffer,
                   Data(1, SCHEMA_COUNT(ImmediateGeometryAsset, streamMapBufferCount))),
};

constinit const Field kImmediatePrototypeFields[] = {
    SCHEMA_VALUE(ImmediatePrototypeAsset, geomCount),
};
// The header is padded to 8 bytes, so the 64-bit uids start right behind it on their own boundary.
// A geomCount of 3 gives 8 + 3 * 8 = 32 bytes in all.
constinit const Step kImmediatePrototypeSteps[] = {
    Follow("geometryIDs", Data(8, SCHEMA_COUNT(ImmediatePrototypeAsset, geomCount)), 8),
};

constinit const Field kRenderableSettingsFields[] = {
    SCHEMA_VALUE(ImmediateRenderableSettings, rendParamCount),
    SCHEMA_POINTER(ImmediateRenderableSettings, rendParams,
                   Items(kMaterialParamRecord, SCHEMA_COUNT(ImmediateRenderableSettings, rendParamCount))),
};
constinit const Record kRenderableSettingsRecord =
    SCHEMA_RECORD(ImmediateRenderableSettings, "RenderableSettings", kRenderableSettingsFields, 4);

// Nests two levels: a rendCount of 2 leads to two 8-byte settings, and each of those has its own
// rendParamCount and its own parameter list.
constinit const Field kImmediateInstanceFields[] = {
    SCHEMA_VALUE(ImmediateInstanceAsset, immediatePrototypeID),
    SCHEMA_VALUE(ImmediateInstanceAsset, rendCount),
    SCHEMA_POINTER(ImmediateInstanceAsset, rendSettings,
                   Items(kRenderableSettingsRecord, SCHEMA_COUNT(ImmediateInstanceAsset, rendCount))),
};

}  // namespace

constinit const Record kImmediateGeometryAssetRecord =
    SCHEMA_RECORD(ImmediateGeometryAsset, "ImmediateGeometry", kImmediateGeometryFields, 8);
// The prototype's table name.
constinit const Record kImmediatePrototypeAssetRecord = SCHEMA_RECORD_STEPS(
    ImmediatePrototypeAsset, "ImmediateModel", kImmediatePrototypeFields, kImmediatePrototypeSteps, 8);
constinit const Record kImmediateInstanceAssetRecord =
    SCHEMA_RECORD(ImmediateInstanceAsset, "ImmediateInstanceAsset", kImmediateInstanceFields, 8);

SCHEMA_REGISTER(kImmediateGeometryAssetRecord, kTypeTable);
SCHEMA_REGISTER(kImmediatePrototypeAssetRecord, kTypeTable);

}  // namespace World
