// Geometry asset records: one drawable mesh (material, vertex streams, index
// buffer, material parameters, bounds, level of detail), with the static and
// skinned additions, and the vertex declaration. Big-endian, used in place
// after the fix-up.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Engine/World/Assets/MaterialAsset.h"

namespace World {

struct VertexStream {
  BE<u64> vertexBufferID;  // raw blob uid, 0 = none
  u8 stride;
  u8 pad[3];
  BE<u32> offset;  // into the blob
};
static_assert(sizeof(VertexStream) == 16);

struct GeometryIndexInfo {
  BE<u64> indexBufferID;  // raw blob uid
  BE<u32> indexCount;
  BE<u16> primCount;
  BE<u16> triCount;
  BE<u16> vertCount;
  u8 skinSectStart;
  u8 skinSectCount;
  u8 pad[4];
};
static_assert(sizeof(GeometryIndexInfo) == 24);

struct GeometryLodInfo {
  BE<float> offDist;
  BE<float> vertLodDist;
  u8 lodMax;
  u8 lodIndex;
  u8 pad[2];
};
static_assert(sizeof(GeometryLodInfo) == 12);

// The geometry part that static and skinned geometry share.
struct GeometryAsset {
  BE<float> boundSphere[4];
  BE<float> lodBoundSphere[4];
  BE<float> boundAABB[6];  // lower x, y, z, upper x, y, z
  BE<u64> materialID;
  BE<u64> parentID;
  BE<u64> selectID;
  u8 viewAttrib;
  u8 flags;
  u8 wiiIndexStride;
  u8 wiiIndexSkin;
  BE<u16> vertexCount;
  u8 prim;
  u8 geomParamCount;
  u8 rendParamCount;
  u8 streamCount;
  BE<u16> streamMapBufferCount;
  BE<u32> sectorLight;
  Pointer32<MaterialParam> geomParams;
  Pointer32<MaterialParam> rendParams;
  Pointer32<VertexStream> streams;
  Pointer32<u8> streamMapBuffer;
  GeometryIndexInfo indexInfo;
  GeometryLodInfo lodInfo;
  Pointer32<void> collKDTree;  // a Math::CollKDTree, or 0
  Pointer32<void> batches;     // or 0
  Pointer32<void> matRTU;      // or 0
  BE<float> pspN3dsTexParam[3];
  BE<u16> batchCount;
  BE<u16> pad;
  BE<u64> gpuLineBufferID;
  BE<u32> gpuLineCount;
  BE<u32> pad2;
};
static_assert(sizeof(GeometryAsset) == 192);
static_assert(offsetof(GeometryAsset, materialID) == 56 && offsetof(GeometryAsset, vertexCount) == 84 &&
              offsetof(GeometryAsset, geomParams) == 96 && offsetof(GeometryAsset, indexInfo) == 112 &&
              offsetof(GeometryAsset, lodInfo) == 136 && offsetof(GeometryAsset, collKDTree) == 148 &&
              offsetof(GeometryAsset, batchCount) == 172 && offsetof(GeometryAsset, gpuLineBufferID) == 176);

struct StaticGeometryAsset {
  GeometryAsset geom;
  BE<u16> silTriCount[2];
  BE<u16> silEdgeCount[2];
  BE<u16> silToonCount[2];
  BE<u16> silLoneCount[2];
  Pointer32<void> silTriList;  // each list only when its two counts are not both 0
  Pointer32<void> silEdgeList;
  Pointer32<void> silToonList;
  Pointer32<void> silLoneList;
};
static_assert(sizeof(StaticGeometryAsset) == 224 && offsetof(StaticGeometryAsset, silTriList) == 208);

struct MorphRun {
  BE<u32> offset;
  BE<u16> count;
  BE<u16> format;
};
static_assert(sizeof(MorphRun) == 8);

struct MorphData {
  BE<u32> runCount;
  Pointer32<MorphRun> runList;
  Pointer32<void> data;  // 18-byte delta records
  BE<float> posScale;
};
static_assert(sizeof(MorphData) == 16);

struct SplitSkinPalette {
  BE<u16> drawCallSize;
  BE<u16> lineSize;
  BE<u16> silSize;
  BE<u16> matCount;
  Pointer32<u8> matList;  // matCount byte pairs
};
static_assert(sizeof(SplitSkinPalette) == 12);

struct SkinGeometryAsset {
  GeometryAsset geom;
  u8 skinFlags;
  u8 jointCount;
  u8 influenceSectionCount;
  u8 staticStreamCount;
  Pointer32<u8> influenceSections;  // 4-byte skin sections
  Pointer32<u8> staticStreamMap;    // a stream index per static stream
  Pointer32<u8> skinBufferMap;      // staticStreamCount + 4 bytes
  Pointer32<void> animBoundBoneIndexData;
  Pointer32<void> animBoundSphereData;
  s8 dynStreamMap[4];
  s8 dynConfig;
  u8 animBoundDataCount;
  BE<u16> splitPaletteCount;
  Pointer32<SplitSkinPalette> splitPaletteList;
  BE<u32> morphCount;
  Pointer32<MorphData> morphList;
  BE<u16> silNayCount[2];
  BE<u16> silEdgeCount[2];
  BE<u16> silToonCount[2];
  BE<u16> silLoneCount[2];
  BE<u32> silVertExtra;
  Pointer32<void> silNayList;
  Pointer32<void> silEdgeList;
  Pointer32<void> silToonList;
  Pointer32<void> silLoneList;
};
static_assert(sizeof(SkinGeometryAsset) == 272 && offsetof(SkinGeometryAsset, dynStreamMap) == 216 &&
              offsetof(SkinGeometryAsset, splitPaletteList) == 224 && offsetof(SkinGeometryAsset, silNayCount) == 236 &&
              offsetof(SkinGeometryAsset, silNayList) == 256);

// channelCount 6-byte channel records follow, then a stride byte per stream.
struct VertexDeclAsset {
  u8 channelCount;
  u8 streamCount;
};
static_assert(sizeof(VertexDeclAsset) == 2);

// A collision KD tree in loaded data (Math::CollKDTree): checked with its own
// rules, its header fixed after the pointer to it.
extern const Schema::Special kCollKDTreeSpecial;

extern const Schema::Record kGeometryAssetRecord;
extern const Schema::Record kStaticGeometryAssetRecord;
extern const Schema::Record kSkinGeometryAssetRecord;
extern const Schema::Record kVertexDeclAssetRecord;

}  // namespace World
