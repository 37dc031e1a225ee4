/*
 * Describes static geometry, skinned geometry and vertex declarations as constant tables, from
 * which the schema code can check a loaded blob and fix its pointers in place. Each Field table
 * lists one struct's members and says what a pointer leads to, with its length taken from a count
 * held in the same data. A Record joins such a table to the struct's name and alignment, and other
 * tables embed or point to it, so the tables form a tree from the two mesh records down to
 * streams, morphs and palettes. The collision tree is the exception: it is checked and fixed by
 * functions of its own. The records registered at the end are entered in kTypeTable.
 */
#include "Engine/World/Assets/GeometryAsset.h"

#include "Engine/Math/Collide.h"

namespace World {

using namespace Schema;

namespace {

// Views the bytes as a tree without copying them and, on success, reports through extent how many
// bytes it takes: the header, then the branches, then the triangles. With 2 branches and 3
// triangles that is sizeof(CollKDTree) + 2 * sizeof(Branch) + 3 * sizeof(Triangle). The unnamed
// argument is there only to match the signature Special expects.
bool CheckCollKDTree(const u8* data, u32 avail, u32, u32* extent) {
  const auto* tree = reinterpret_cast<const Math::CollKDTree*>(data);
  // The counts are read for the extent only after Validate has accepted the tree against avail. On
  // refusal extent is left unwritten, so a caller must not read it after false.
  if (!tree->Validate(avail)) return false;
  *extent = sizeof(Math::CollKDTree) + static_cast<u32>(sizeof(Math::CollKDTree::Branch)) * tree->branchCount.Get() +
            static_cast<u32>(sizeof(Math::CollKDTree::Triangle)) * tree->triangleCount.Get();
  return true;
}

void FixCollKDTree(u8* data) { CollKDTree_FixHeader(data); }

}  // namespace

// The offsets in braces are the header's two pointer members, and the 2 after them is their
// number, so the two must change together. The const object has external linkage only because the
// header declares it extern.
constinit const Special kCollKDTreeSpecial = {
    "collision tree refused",
    sizeof(Math::CollKDTree),
    &CheckCollKDTree,
    &FixCollKDTree,
    {offsetof(Math::CollKDTree, branchList), offsetof(Math::CollKDTree, triangleList)},
    2,
};

namespace {

// vertexBufferID is a blob uid and offset a distance into that blob. Both are therefore plain
// values, not pointers to fix.
constinit const Field kVertexStreamFields[] = {
    SCHEMA_VALUE(VertexStream, vertexBufferID),
    SCHEMA_VALUE(VertexStream, stride),
    SCHEMA_VALUE(VertexStream, offset),
};
// The 8 is the alignment that the 64-bit vertexBufferID calls for. At 16 bytes an element,
// consecutive streams in an array stay on that boundary.
constinit const Record kVertexStreamRecord = SCHEMA_RECORD(VertexStream, "VertexStream", kVertexStreamFields, 8);

constinit const Field kIndexInfoFields[] = {
    SCHEMA_VALUE(GeometryIndexInfo, indexBufferID), SCHEMA_VALUE(GeometryIndexInfo, indexCount),
    SCHEMA_VALUE(GeometryIndexInfo, primCount),     SCHEMA_VALUE(GeometryIndexInfo, triCount),
    SCHEMA_VALUE(GeometryIndexInfo, vertCount),     SCHEMA_VALUE(GeometryIndexInfo, skinSectStart),
    SCHEMA_VALUE(GeometryIndexInfo, skinSectCount),
};
constinit const Record kIndexInfoRecord = SCHEMA_RECORD(GeometryIndexInfo, "GeometryIndexInfo", kIndexInfoFields, 8);

constinit const Field kLodInfoFields[] = {
    SCHEMA_VALUE(GeometryLodInfo, offDist),
    SCHEMA_VALUE(GeometryLodInfo, vertLodDist),
    SCHEMA_VALUE(GeometryLodInfo, lodMax),
    SCHEMA_VALUE(GeometryLodInfo, lodIndex),
};
// Alignment 4 is enough here, since the widest members are floats. The record sits at offset 136
// of GeometryAsset.
constinit const Record kLodInfoRecord = SCHEMA_RECORD(GeometryLodInfo, "GeometryLodInfo", kLodInfoFields, 4);

// A pointer left alone while it holds 0.
#define SCHEMA_OPTIONAL_POINTER(T, m, target) SCHEMA_POINTER(T, m, target).When(NonZero(SCHEMA_COUNT(T, m)))

// Each parameter or stream list takes its length from its own count: a streamCount of 3 makes
// streams cover 3 * 16 = 48 bytes. The macro above reads the pointer field itself as a number, so
// collKDTree, batches and matRTU are followed only when they are not 0. batches and matRTU are
// Opaque: their targets have no layout or length described here, and batchCount is listed as a
// plain value.
constinit const Field kGeometryFields[] = {
    SCHEMA_VALUE(GeometryAsset, boundSphere),
    SCHEMA_VALUE(GeometryAsset, lodBoundSphere),
    SCHEMA_VALUE(GeometryAsset, boundAABB),
    SCHEMA_VALUE(GeometryAsset, materialID),
    SCHEMA_VALUE(GeometryAsset, parentID),
    SCHEMA_VALUE(GeometryAsset, selectID),
    SCHEMA_VALUE(GeometryAsset, viewAttrib),
    SCHEMA_VALUE(GeometryAsset, flags),
    SCHEMA_VALUE(GeometryAsset, wiiIndexStride),
    SCHEMA_VALUE(GeometryAsset, wiiIndexSkin),
    SCHEMA_VALUE(GeometryAsset, vertexCount),
    SCHEMA_VALUE(GeometryAsset, prim),
    SCHEMA_VALUE(GeometryAsset, geomParamCount),
    SCHEMA_VALUE(GeometryAsset, rendParamCount),
    SCHEMA_VALUE(GeometryAsset, streamCount),
    SCHEMA_VALUE(GeometryAsset, streamMapBufferCount),
    SCHEMA_VALUE(GeometryAsset, sectorLight),
    SCHEMA_POINTER(GeometryAsset, geomParams, Items(kMaterialParamRecord, SCHEMA_COUNT(GeometryAsset, geomParamCount))),
    SCHEMA_POINTER(GeometryAsset, rendParams, Items(kMaterialParamRecord, SCHEMA_COUNT(GeometryAsset, rendParamCount))),
    SCHEMA_POINTER(GeometryAsset, streams, Items(kVertexStreamRecord, SCHEMA_COUNT(GeometryAsset, streamCount))),
    SCHEMA_POINTER(GeometryAsset, streamMapBuffer, Data(1, SCHEMA_COUNT(GeometryAsset, streamMapBufferCount))),
    SCHEMA_EMBED(GeometryAsset, indexInfo, kIndexInfoRecord),
    SCHEMA_EMBED(GeometryAsset, lodInfo, kLodInfoRecord),
    SCHEMA_OPTIONAL_POINTER(GeometryAsset, collKDTree, SpecialOf(kCollKDTreeSpecial)),
    SCHEMA_OPTIONAL_POINTER(GeometryAsset, batches, Opaque()),
    SCHEMA_OPTIONAL_POINTER(GeometryAsset, matRTU, Opaque()),
    SCHEMA_VALUE(GeometryAsset, pspN3dsTexParam),
    SCHEMA_VALUE(GeometryAsset, batchCount),
    SCHEMA_VALUE(GeometryAsset, gpuLineBufferID),
    SCHEMA_VALUE(GeometryAsset, gpuLineCount),
};

}  // namespace

// Defined outside the unnamed namespace because the header exports it. It is not registered below;
// the static and skinned records embed it as their first member, geom.
constinit const Record kGeometryAssetRecord = SCHEMA_RECORD(GeometryAsset, "Geometry", kGeometryFields, 8);

namespace {

// A silhouette list is there when either of its two counts is not 0.
#define SCHEMA_SILHOUETTE(T, list, counts) \
  SCHEMA_POINTER(T, list, Opaque(4)).When(NonZero(RefOf<u32>(Scope::Self, offsetof(T, counts))))

// The silhouette macro reads two neighbouring 16-bit counts as one u32 and tests it against 0.
// Counts of {0, 5} give the bytes 00 00 00 05, which is not 0, so the list is followed; {0, 0}
// gives 0 and the pointer is skipped. The test holds in either byte order, but it needs the two
// counts to stay adjacent and 16 bits wide.
constinit const Field kStaticGeometryFields[] = {
    SCHEMA_EMBED(StaticGeometryAsset, geom, kGeometryAssetRecord),
    SCHEMA_VALUE(StaticGeometryAsset, silTriCount),
    SCHEMA_VALUE(StaticGeometryAsset, silEdgeCount),
    SCHEMA_VALUE(StaticGeometryAsset, silToonCount),
    SCHEMA_VALUE(StaticGeometryAsset, silLoneCount),
    SCHEMA_SILHOUETTE(StaticGeometryAsset, silTriList, silTriCount),
    SCHEMA_SILHOUETTE(StaticGeometryAsset, silEdgeList, silEdgeCount),
    SCHEMA_SILHOUETTE(StaticGeometryAsset, silToonList, silToonCount),
    SCHEMA_SILHOUETTE(StaticGeometryAsset, silLoneList, silLoneCount),
};

// A runCount of 3 makes runList cover 3 * 8 = 24 bytes, aligned to 4 for the u32 that starts each
// run.
constinit const Field kMorphDataFields[] = {
    SCHEMA_VALUE(MorphData, runCount),
    SCHEMA_POINTER(MorphData, runList, Data(sizeof(MorphRun), SCHEMA_COUNT(MorphData, runCount), 4)),
    // The runs take consecutive 18-byte delta records: their count is the
    // sum of the runs' counts, which no field holds, so the skinned builder
    // checks them against the blob's end.
    SCHEMA_POINTER(MorphData, data, Opaque(2)),
    SCHEMA_VALUE(MorphData, posScale),
};
constinit const Record kMorphDataRecord = SCHEMA_RECORD(MorphData, "MorphData", kMorphDataFields, 4);

// matCount counts byte pairs, not bytes, hence the element size of 2: a matCount of 10 covers 20
// bytes.
constinit const Field kSplitSkinPaletteFields[] = {
    SCHEMA_VALUE(SplitSkinPalette, drawCallSize),
    SCHEMA_VALUE(SplitSkinPalette, lineSize),
    SCHEMA_VALUE(SplitSkinPalette, silSize),
    SCHEMA_VALUE(SplitSkinPalette, matCount),
    SCHEMA_POINTER(SplitSkinPalette, matList, Data(2, SCHEMA_COUNT(SplitSkinPalette, matCount))),
};
constinit const Record kSplitSkinPaletteRecord =
    SCHEMA_RECORD(SplitSkinPalette, "SplitSkinPalette", kSplitSkinPaletteFields, 4);

// Two kinds of list appear here. Indices entries are checked by value as well as by length: with a
// geom.streamCount of 3, a staticStreamMap byte may be 0 to 2. Data entries are checked by length
// alone, and skinBufferMap adds 4 to its count, so 2 static streams need 6 bytes.
// animBoundDataCount sizes two parallel lists, so 4 bounds mean 4 joint bytes and 4 * 16 = 64
// bytes of spheres. Counts are named by member, so an entry may use one listed further down, as
// those two lists do.
constinit const Field kSkinGeometryFields[] = {
    SCHEMA_EMBED(SkinGeometryAsset, geom, kGeometryAssetRecord),
    SCHEMA_VALUE(SkinGeometryAsset, skinFlags),
    SCHEMA_VALUE(SkinGeometryAsset, jointCount),
    SCHEMA_VALUE(SkinGeometryAsset, influenceSectionCount),
    SCHEMA_VALUE(SkinGeometryAsset, staticStreamCount),
    SCHEMA_POINTER(SkinGeometryAsset, influenceSections,
                   Data(4, SCHEMA_COUNT(SkinGeometryAsset, influenceSectionCount), 2)),
    // Each static stream names one of the geometry's streams.
    SCHEMA_POINTER(SkinGeometryAsset, staticStreamMap,
                   Indices(1, SCHEMA_COUNT(SkinGeometryAsset, staticStreamCount),
                           SCHEMA_COUNT(SkinGeometryAsset, geom.streamCount))),
    SCHEMA_POINTER(SkinGeometryAsset, skinBufferMap, Data(1, SCHEMA_COUNT(SkinGeometryAsset, staticStreamCount), 1, 4)),
    // animBoundDataCount bound spheres, each on one of the mesh's joints.
    SCHEMA_POINTER(SkinGeometryAsset, animBoundBoneIndexData,
                   Indices(1, SCHEMA_COUNT(SkinGeometryAsset, animBoundDataCount),
                           SCHEMA_COUNT(SkinGeometryAsset, jointCount))),
    SCHEMA_POINTER(SkinGeometryAsset, animBoundSphereData,
                   Data(16, SCHEMA_COUNT(SkinGeometryAsset, animBoundDataCount), 4)),
    SCHEMA_VALUE(SkinGeometryAsset, dynStreamMap),
    SCHEMA_VALUE(SkinGeometryAsset, dynConfig),
    SCHEMA_VALUE(SkinGeometryAsset, animBoundDataCount),
    SCHEMA_VALUE(SkinGeometryAsset, splitPaletteCount),
    SCHEMA_POINTER(SkinGeometryAsset, splitPaletteList,
                   Items(kSplitSkinPaletteRecord, SCHEMA_COUNT(SkinGeometryAsset, splitPaletteCount))),
    SCHEMA_VALUE(SkinGeometryAsset, morphCount),
    SCHEMA_POINTER(SkinGeometryAsset, morphList, Items(kMorphDataRecord, SCHEMA_COUNT(SkinGeometryAsset, morphCount))),
    SCHEMA_VALUE(SkinGeometryAsset, silNayCount),
    SCHEMA_VALUE(SkinGeometryAsset, silEdgeCount),
    SCHEMA_VALUE(SkinGeometryAsset, silToonCount),
    SCHEMA_VALUE(SkinGeometryAsset, silLoneCount),
    SCHEMA_VALUE(SkinGeometryAsset, silVertExtra),
    SCHEMA_SILHOUETTE(SkinGeometryAsset, silNayList, silNayCount),
    SCHEMA_SILHOUETTE(SkinGeometryAsset, silEdgeList, silEdgeCount),
    SCHEMA_SILHOUETTE(SkinGeometryAsset, silToonList, silToonCount),
    SCHEMA_SILHOUETTE(SkinGeometryAsset, silLoneList, silLoneCount),
};

constinit const Field kVertexDeclFields[] = {
    SCHEMA_VALUE(VertexDeclAsset, channelCount),
    SCHEMA_VALUE(VertexDeclAsset, streamCount),
};
// These blocks have no pointers; each starts where the one before it ends, so the order of the
// steps is part of the format. With 3 channels and 2 streams the header takes 2 bytes, the
// channels 18 and the strides 2, 22 in all.
constinit const Step kVertexDeclSteps[] = {
    Follow("channels", Data(6, SCHEMA_COUNT(VertexDeclAsset, channelCount))),
    Follow("strides", Data(1, SCHEMA_COUNT(VertexDeclAsset, streamCount))),
};

}  // namespace

constinit const Record kStaticGeometryAssetRecord =
    SCHEMA_RECORD(StaticGeometryAsset, "StaticGeometry", kStaticGeometryFields, 8);
constinit const Record kSkinGeometryAssetRecord =
    SCHEMA_RECORD(SkinGeometryAsset, "SkinGeometry", kSkinGeometryFields, 8);
// Alignment 1 fits a header made of two single bytes, with the channel records packed straight
// after it.
constinit const Record kVertexDeclAssetRecord =
    SCHEMA_RECORD_STEPS(VertexDeclAsset, "VertexDecl", kVertexDeclFields, kVertexDeclSteps, 1);

// The names given in the records, such as "StaticGeometry", go into the table with them, so
// renaming one changes what the table holds.
SCHEMA_REGISTER(kStaticGeometryAssetRecord, kTypeTable);
SCHEMA_REGISTER(kSkinGeometryAssetRecord, kTypeTable);
SCHEMA_REGISTER(kVertexDeclAssetRecord, kTypeTable);

}  // namespace World
