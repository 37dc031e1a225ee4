// Immediate geometry records: a geometry whose vertices the game writes each
// frame (material, parameters, vertex format), the prototype that groups them,
// and the instance record that game records embed.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Engine/World/Assets/MaterialAsset.h"

namespace World {

struct ImmediateGeometryAsset {
  BE<u64> materialID;
  u8 geomParamCount;
  u8 rendParamCount;
  BE<u16> streamMapBufferCount;
  BE<u32> vertexDeclHash;
  BE<u32> pad2;
  Pointer32<MaterialParam> geomParams;
  Pointer32<MaterialParam> rendParams;
  Pointer32<u8> streamMapBuffer;
};
static_assert(sizeof(ImmediateGeometryAsset) == 32 && offsetof(ImmediateGeometryAsset, geomParams) == 20);

// Followed, from the next 8-byte boundary, by geomCount geometry uids.
struct ImmediatePrototypeAsset {
  BE<u16> geomCount;
  u8 pad[6];
};
static_assert(sizeof(ImmediatePrototypeAsset) == 8);

struct ImmediateRenderableSettings {
  u8 rendParamCount;
  u8 pad[3];
  Pointer32<MaterialParam> rendParams;
};
static_assert(sizeof(ImmediateRenderableSettings) == 8);

struct ImmediateInstanceAsset {
  BE<u64> immediatePrototypeID;
  BE<u16> rendCount;
  BE<u16> pad;
  Pointer32<ImmediateRenderableSettings> rendSettings;
};
static_assert(sizeof(ImmediateInstanceAsset) == 16);

extern const Schema::Record kImmediateGeometryAssetRecord;
extern const Schema::Record kImmediatePrototypeAssetRecord;
extern const Schema::Record kImmediateInstanceAssetRecord;

}  // namespace World
