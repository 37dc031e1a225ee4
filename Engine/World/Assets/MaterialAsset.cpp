/*
 * Describes materials, render modes, shaders and effects as constant schema tables, along with the
 * parameter records that geometry shares. Fields cover the fixed header of each struct; Steps
 * cover the blocks packed behind it, whose lengths come from counts in that header. Small records
 * are defined first because the larger ones embed them or list them. Most checks look only at the
 * record in hand, but an effect's shaders also look back at the effect that contains them. Four
 * records are registered in kTypeTable at the end.
 */
#include "Engine/World/Assets/MaterialAsset.h"

namespace World {

using namespace Schema;

namespace {

constinit const Field kSamplerParamDataFields[] = {
    SCHEMA_VALUE(SamplerParamData, textureID),
    SCHEMA_VALUE(SamplerParamData, wad),
    SCHEMA_VALUE(SamplerParamData, mipmaplodbias),
};

}  // namespace

// Alignment 8 suits the 64-bit textureID. A MaterialParam of type 3 points to this record.
constinit const Record kSamplerParamDataRecord =
    SCHEMA_RECORD(SamplerParamData, "SamplerParamData", kSamplerParamDataFields, 8);

namespace {

// One data pointer, fixed for every type; what it points at depends on it.
constinit const Field kMaterialParamFields[] = {
    SCHEMA_VALUE(MaterialParam, type),
    SCHEMA_VALUE(MaterialParam, debugIndex),
    SCHEMA_VALUE(MaterialParam, elementCount),
    SCHEMA_VALUE(MaterialParam, hasDataMask),
    SCHEMA_POINTER(MaterialParam, data, Data(4, SCHEMA_COUNT(MaterialParam, elementCount), 4))
        .When(Below(SCHEMA_COUNT(MaterialParam, type), 2)),
    SCHEMA_POINTER(MaterialParam, data, Data(1, SCHEMA_COUNT(MaterialParam, elementCount)))
        .When(Equals(SCHEMA_COUNT(MaterialParam, type), 2)),
    SCHEMA_POINTER(MaterialParam, data, Items(kSamplerParamDataRecord))
        .When(Equals(SCHEMA_COUNT(MaterialParam, type), 3)),
    SCHEMA_POINTER(MaterialParam, data, Opaque()).When(AtLeast(SCHEMA_COUNT(MaterialParam, type), 4)),
};

constinit const Field kMaterialParamFormatFields[] = {
    SCHEMA_POINTER(MaterialParamFormat, id, Text()), SCHEMA_VALUE(MaterialParamFormat, type),
    SCHEMA_VALUE(MaterialParamFormat, rows),         SCHEMA_VALUE(MaterialParamFormat, cols),
    SCHEMA_VALUE(MaterialParamFormat, count),        SCHEMA_VALUE(MaterialParamFormat, size),
    SCHEMA_VALUE(MaterialParamFormat, offset),
};

}  // namespace

// The same data pointer appears four times in the table above, under conditions that do not
// overlap, so one entry applies for a given type. With an elementCount of 4, types 0 and 1 cover 4
// * 4 = 16 bytes and type 2 covers 4 bytes. Type 3 leads to a sampler record and does not use
// elementCount, and types from 4 up are Opaque. A new type needs its own condition and a matching
// change to the AtLeast bound, or two entries would apply to one pointer.
constinit const Record kMaterialParamRecord = SCHEMA_RECORD(MaterialParam, "MaterialParam", kMaterialParamFields, 4);
constinit const Record kMaterialParamFormatRecord =
    SCHEMA_RECORD(MaterialParamFormat, "MaterialParamFormat", kMaterialParamFormatFields, 4);

namespace {

// The table's length is count, in records and not bytes. dataSize is a plain value and bounds
// nothing here.
constinit const Field kMaterialParamFormatTableFields[] = {
    SCHEMA_POINTER(MaterialParamFormatTableAsset, entries,
                   Items(kMaterialParamFormatRecord, SCHEMA_COUNT(MaterialParamFormatTableAsset, count))),
    SCHEMA_VALUE(MaterialParamFormatTableAsset, count),
    SCHEMA_VALUE(MaterialParamFormatTableAsset, dataSize),
};

constinit const Field kMaterialFields[] = {
    SCHEMA_VALUE(MaterialAsset, effectID),          SCHEMA_VALUE(MaterialAsset, renderModeID),
    SCHEMA_VALUE(MaterialAsset, lightGradients),    SCHEMA_VALUE(MaterialAsset, materialOriginalID),
    SCHEMA_VALUE(MaterialAsset, depthBias),         SCHEMA_VALUE(MaterialAsset, materialParamCount),
    SCHEMA_VALUE(MaterialAsset, effectShaderCount), SCHEMA_VALUE(MaterialAsset, geomParamCount),
    SCHEMA_VALUE(MaterialAsset, rendParamCount),    SCHEMA_VALUE(MaterialAsset, materialFlags),
};

// No offsets are stored for these blocks, so each is found by adding up those before it, and a
// reordered step or a wrong element size would misplace everything after it. The AlignTo step
// rounds the position up for the parameter records, which need alignment 4: a position of 50
// becomes 52, while 52 stays. materialParams, geomParams and rendParams share one record type but
// use three separate counts.
constinit const Step kMaterialSteps[] = {
    Follow("materialParams", Items(kMaterialParamRecord, SCHEMA_COUNT(MaterialAsset, materialParamCount))),
    Follow("renderMode2", Data(sizeof(RenderModeRecord))),
    Follow("effectShaders", Data(12, SCHEMA_COUNT(MaterialAsset, effectShaderCount))),
    AlignTo(4),
    Follow("geomParams", Items(kMaterialParamRecord, SCHEMA_COUNT(MaterialAsset, geomParamCount))),
    Follow("rendParams", Items(kMaterialParamRecord, SCHEMA_COUNT(MaterialAsset, rendParamCount))),
};

constinit const Field kRenderModeFields[] = {
    SCHEMA_VALUE(RenderModeAsset, spaceLayer),
    SCHEMA_VALUE(RenderModeAsset, sortOrder),
    SCHEMA_VALUE(RenderModeAsset, renderStateCount),
};

// The states follow the header directly, aligned to 2, and renderStateCount gives their number, so
// the blob's length varies with it.
constinit const Step kRenderModeSteps[] = {
    Follow("renderStates", Data(sizeof(RenderStateDelta), SCHEMA_COUNT(RenderModeAsset, renderStateCount), 2)),
};

// stateSize is a length in bytes, not a number of operations: the element size is 1. The block
// itself must still start on a multiple of 4.
constinit const Field kStateOpTableFields[] = {
    SCHEMA_POINTER(StateOpTableAsset, states, Data(1, SCHEMA_COUNT(StateOpTableAsset, stateSize), 4)),
    SCHEMA_VALUE(StateOpTableAsset, stateSize),
};

}  // namespace

constinit const Record kMaterialParamFormatTableRecord =
    SCHEMA_RECORD(MaterialParamFormatTableAsset, "MaterialParamFormatTableAsset", kMaterialParamFormatTableFields, 4);
constinit const Record kMaterialAssetRecord =
    SCHEMA_RECORD_STEPS(MaterialAsset, "Material", kMaterialFields, kMaterialSteps, 8);
constinit const Record kRenderModeAssetRecord =
    SCHEMA_RECORD_STEPS(RenderModeAsset, "RenderMode", kRenderModeFields, kRenderModeSteps, 4);

namespace {

constinit const Record kStateOpTableRecord =
    SCHEMA_RECORD(StateOpTableAsset, "StateOpTableAsset", kStateOpTableFields, 4);

// The four operation tables share one record and differ only in where they are embedded.
// shaderParamFormats is embedded too, and its count is used again by the step below.
constinit const Field kGenericShaderFields[] = {
    SCHEMA_VALUE(GenericShaderAsset, vertexCodeID),
    SCHEMA_VALUE(GenericShaderAsset, pixelCodeID),
    SCHEMA_VALUE(GenericShaderAsset, vertexDeclID),
    SCHEMA_EMBED(GenericShaderAsset, shaderOps, kStateOpTableRecord),
    SCHEMA_EMBED(GenericShaderAsset, materialOps, kStateOpTableRecord),
    SCHEMA_EMBED(GenericShaderAsset, geomOps, kStateOpTableRecord),
    SCHEMA_EMBED(GenericShaderAsset, rendOps, kStateOpTableRecord),
    SCHEMA_EMBED(GenericShaderAsset, shaderParamFormats, kMaterialParamFormatTableRecord),
    SCHEMA_VALUE(GenericShaderAsset, featureFlags),
    SCHEMA_VALUE(GenericShaderAsset, flags),
};

// There is one parameter for each format, so the count is taken from inside the embedded table: a
// shaderParamFormats.count of 6 means 6 parameters behind the header.
constinit const Step kGenericShaderSteps[] = {
    Follow("shaderParams", Items(kMaterialParamRecord, SCHEMA_COUNT(GenericShaderAsset, shaderParamFormats.count))),
};

// Each exposure's parameter indices name formats of that exposure's table.
constexpr Field ParamIndices(const char* name, u32 exposure) {
  // Builds the entry for one element of three parallel arrays. For exposure 1 the pointer is 4
  // bytes into paramIndices, its length is the byte paramCount[1] of the same shader, and its
  // limit is the count in paramFormats[1] of the effect. If that count is 5, indices 0 to 4 pass.
  // Scope::Self is the shader and Scope::Root the enclosing asset, which must therefore be an
  // EffectAsset.
  return PointerField(name, offsetof(EffectShaderAsset, paramIndices) + 4 * exposure,
                      Indices(1, RefOf<u8>(Scope::Self, offsetof(EffectShaderAsset, paramCount) + exposure),
                              RefOf<u8>(Scope::Root, offsetof(EffectAsset, paramFormats) +
                                                         sizeof(MaterialParamFormatTableAsset) * exposure +
                                                         offsetof(MaterialParamFormatTableAsset, count))));
}

// The pointers need one entry per exposure because each has a different length and limit, while
// paramCount is plain data and one entry covers the array. Another exposure would need another
// ParamIndices entry.
constinit const Field kEffectShaderFields[] = {
    SCHEMA_VALUE(EffectShaderAsset, shaderID), SCHEMA_VALUE(EffectShaderAsset, renderModeID),
    ParamIndices("paramIndices[0]", 0),        ParamIndices("paramIndices[1]", 1),
    ParamIndices("paramIndices[2]", 2),        SCHEMA_VALUE(EffectShaderAsset, paramCount),
};

constinit const Field kEffectTechniqueFields[] = {
    SCHEMA_POINTER(EffectTechniqueAsset, name, Text()),
    SCHEMA_VALUE(EffectTechniqueAsset, stages),
    SCHEMA_VALUE(EffectTechniqueAsset, lodMax),
    SCHEMA_VALUE(EffectTechniqueAsset, renderStageFlags),
};

// Usable only inside an effect, since its index limits are read from the root asset at EffectAsset
// offsets. Under another root those offsets would land on unrelated bytes.
constinit const Record kEffectShaderRecord = SCHEMA_RECORD(EffectShaderAsset, "EffectShader", kEffectShaderFields, 8);
constinit const Record kEffectTechniqueRecord =
    SCHEMA_RECORD(EffectTechniqueAsset, "EffectTechnique", kEffectTechniqueFields, 4);

// paramFormats is an array with one table per exposure, and the shaders' index limits are read
// from its counts. Moving it within the struct is handled by offsetof, but its elements must stay
// MaterialParamFormatTableAsset.
constinit const Field kEffectFields[] = {
    SCHEMA_VALUE(EffectAsset, originalID),
    SCHEMA_VALUE(EffectAsset, vertexStreamID),
    SCHEMA_VALUE(EffectAsset, paramExposureID),
    SCHEMA_EMBED(EffectAsset, paramFormats, kMaterialParamFormatTableRecord),
    SCHEMA_VALUE(EffectAsset, techCount),
    SCHEMA_VALUE(EffectAsset, lodCount),
    SCHEMA_VALUE(EffectAsset, featureCount),
    SCHEMA_VALUE(EffectAsset, passCount),
    SCHEMA_VALUE(EffectAsset, shaderCount),
    SCHEMA_VALUE(EffectAsset, effectFlags),
};

// The five lists lie one behind another in this order, each sized by its own header count. The
// shaders come first and start on a multiple of 8 for their uids; features ask for 4, lods and
// passes for 2. A count of 0 takes no room, so with no shaders the techniques come next after the
// header.
constinit const Step kEffectSteps[] = {
    Follow("shaders", Items(kEffectShaderRecord, SCHEMA_COUNT(EffectAsset, shaderCount)), 8),
    Follow("techniques", Items(kEffectTechniqueRecord, SCHEMA_COUNT(EffectAsset, techCount))),
    Follow("features", Data(sizeof(EffectFeatureAsset), SCHEMA_COUNT(EffectAsset, featureCount), 4)),
    Follow("lods", Data(sizeof(EffectLodAsset), SCHEMA_COUNT(EffectAsset, lodCount), 2)),
    Follow("passes", Data(sizeof(EffectPassAsset), SCHEMA_COUNT(EffectAsset, passCount), 2)),
};

}  // namespace

constinit const Record kGenericShaderAssetRecord =
    SCHEMA_RECORD_STEPS(GenericShaderAsset, "GenericShader", kGenericShaderFields, kGenericShaderSteps, 8);
constinit const Record kEffectAssetRecord = SCHEMA_RECORD_STEPS(EffectAsset, "Effect", kEffectFields, kEffectSteps, 8);

// Parameter, format, sampler and technique records have no line here; they are reached through the
// records that embed, point to or list them.
SCHEMA_REGISTER(kMaterialAssetRecord, kTypeTable);
SCHEMA_REGISTER(kRenderModeAssetRecord, kTypeTable);
SCHEMA_REGISTER(kGenericShaderAssetRecord, kTypeTable);
SCHEMA_REGISTER(kEffectAssetRecord, kTypeTable);

}  // namespace World
