/*
 * Builds small binary assets with fixed contents, gathers them in one list and finds one by name.
 * The builders pass Written a name, a record, a type id and a callback that fills in the root
 * node; the text assets wrap the bytes of their own writers instead. The callbacks enter offsets
 * of data they placed in the fixture's `at` map, under the path of the field, so that a resolved
 * pointer can be compared with them. Data that lies directly behind a record has to be written
 * before anything that record points to, because the blob grows at its end.
 */
#include "tests/Support/AssetFixtures.h"

#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/AnimNodeAsset.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/World/Assets/GeometryAsset.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Engine/World/Assets/LightAsset.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/UI/Font.h"
#include "Engine/UI/Strings.h"
#include "Engine/World/Assets/TemplateAsset.h"
#include "Platform/OS/OS.h"
#include "tools/ComboAnimWriter.h"
#include "tools/KDTreeWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/TextWriter.h"

namespace TestSupport {

using Tools::BigEndianFloats;
using Tools::BigEndianWords;
using Node = Tools::SchemaWriter::Node;
using namespace Util;

// The values count up from `first` and wrap at 256, since the sum is cut to a byte: n = 3 with
// first = 0x40 gives 40 41 42 in hex. Neighbouring bytes differ, so data read from a shifted
// offset does not compare equal. n = 0 gives an empty vector.
std::vector<u8> CountingBytes(u32 n, u8 first) {
  std::vector<u8> out(n);
  for (u32 i = 0; i < n; ++i) out[i] = static_cast<u8>(first + i);
  return out;
}

// Sets two timing fields and leaves the rest of the clip at the writer's defaults. Cinematic uses
// the bytes as the payload of its animations.
std::vector<u8> SmallComboClip() {
  Tools::ComboClip clip;
  clip.frameDuration = 2;
  clip.timeToFrames = 2;
  return Tools::WriteComboAnim(clip);
}

// Makes one record per entry of the argument, back to back. An entry d stands for d + 1 data
// words, so a record without data cannot be asked for. {0, 3} gives a first record with the key
// word 0xABC000 and the data word 100, and a second with 0xABC103 and the words 100 to 103.
std::vector<u8> InstanceParamRecords(const std::vector<u8>& dataWordsMinusOne) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < dataWordsMinusOne.size(); ++i) {
    const u8 d = dataWordsMinusOne[i];
    // The buffer starts zeroed, so bytes not stored below stay 0. The size has to cover 16 bytes
    // of key and mask plus 4 * (d + 1) bytes of data, which is 20 for d = 0 and 32 for d = 3.
    std::vector<u8> rec(World::InstanceParamRecordSize(d), 0);
    // The shift binds tighter than the bitwise or, so the index goes into the bits above the
    // lowest byte and d fills that byte. The index keeps the keys of one list apart even where d
    // repeats.
    Platform::StoreBE<u64>(&rec[0], (u64{0xABC0} + i) << 8 | d);  // key, d in the lowest byte
    Platform::StoreBE<u64>(&rec[8], 0xFFFFFFFFFFFFFFFFull);       // data mask
    // The bound is inclusive because d is the number of words less one.
    for (u32 k = 0; k <= d; ++k) Platform::StoreBE<u32>(&rec[16 + 4 * k], 100 + k);
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

namespace {

// A material parameter of each kind of value: words, bytes, a sampler.
void WriteParams(AssetFixture& f, std::vector<Node> params, const std::string& prefix) {
  // The kind goes by the index modulo 3, so a list needs three parameters to hold each kind: one
  // parameter gives floats alone, two give floats and bytes. The parameter records must already be
  // in place, as the values are added to the blob behind them. Offsets are entered as "prefix[i]",
  // for example "geomParams[2]" for a sampler.
  for (std::size_t i = 0; i < params.size(); ++i) {
    Node& p = params[i];
    const std::string key = prefix + "[" + std::to_string(i) + "]";
    switch (i % 3) {
      case 0:
        p.Set("type", 0).Set("debugIndex", static_cast<double>(i)).Set("hasDataMask", 1);
        f.at[key] = p.PointData("data", BigEndianFloats({1.0f, 2.0f, 3.0f}));
        break;
      case 1:
        p.Set("type", 2);
        // Five bytes is not a multiple of four, so whatever is written next and needs alignment
        // cannot start straight after this value.
        f.at[key] = p.PointData("data", CountingBytes(5));
        break;
      // The value is a record of its own here, so it is made with Point and filled field by field,
      // and the offset entered is that of the sampler record. The braces are needed because `s` is
      // declared inside a case.
      case 2: {
        p.Set("type", 3);
        Node s = p.Point("data")[0];
        s.SetU64("textureID", 0x0000000300000245ull).Set("wad", 7).Set("mipmaplodbias", -0.5);
        f.at[key] = s.Offset();
        break;
      }
    }
  }
}

// Two triangles of three vertices each, the second about five units along x from the first. With
// at most one triangle to a leaf they cannot share one, so the tree has to split. Callers take the
// `tree` part of the result.
Tools::KDTreeBlob SmallTree() {
  Tools::KDTreeBlob blob;
  std::vector<Math::Vector3> pos = {Math::Vector3(0, 0, 0), Math::Vector3(1, 0, 0), Math::Vector3(0, 1, 0),
                                    Math::Vector3(5, 0, 0), Math::Vector3(6, 0, 0), Math::Vector3(5, 1, 0)};
  Tools::KDTreeOptions options;
  options.maxLeafTriangles = 1;
  // A failed build halts here, so callers never get a half-filled tree and need no check of their
  // own.
  if (!Tools::BuildKDTree(pos, {{0, 1, 2}, {3, 4, 5}}, blob, options)) OSHalt("fixture tree");
  return blob;
}

AssetFixture ShaderCodeBlob() {
  return Written("ShaderCodeBlob", World::kShaderCodeBlobAssetRecord, RTTID_ShaderCodeBlob,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.Set("header", 0x20);
                   f.at["code"] = root.PointData("code", CountingBytes(32));
                 });
}

AssetFixture CollisionMesh() {
  return Written("CollisionMesh", World::kCollisionMeshBlobAssetRecord, RTTID_CollisionMeshBlob,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   const std::vector<u8> head = CountingBytes(36, 0x40);
                   // The header is stored inside the record itself, so it has no offset in `at`,
                   // unlike the pointed data below. The length 36 has to match the vector above.
                   root.SetBytes("header", head.data(), 36);
                   f.at["data"] = root.PointData("data", CountingBytes(24));
                 });
}

// Three blocks follow the record (evaluators, groups, skins), and both skin records are reserved
// before either one's arrays are written. Skin 0 has 2 joints and skin 1 has 3, which add up to
// the skinJointTotal of 5.
AssetFixture SkeletonBlob() {
  return Written("SkeletonBlob", World::kSkeletonBlobAssetRecord, RTTID_SkeletonBlob,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.Set("skinJointTotal", 5).Set("totalTransformCount", 6).Set("morphWeightTotal", 2);
                   root.FollowData("evaluators", CountingBytes(8));
                   root.FollowData("groups", CountingBytes(4));
                   auto skins = root.Follow("skins", 2);
                   for (int i = 0; i < 2; ++i) {
                     Node& c = skins[i];
                     // The array lengths below derive from this count: one byte per joint for
                     // parents and mirrors, 12 floats for the inverse bind matrix and 9 for the
                     // descaling one. Skin 1 with 3 joints thus gets 36 and 27 floats.
                     const u32 joints = 2 + i;
                     const std::string k = "skins[" + std::to_string(i) + "].";
                     c.Set("jointStart", 3 * i);
                     f.at[k + "parentIndices"] = c.PointData("parentIndices", CountingBytes(joints));
                     // Counting from 9 instead of 0 keeps the mirror bytes different from the
                     // parent bytes of the same length.
                     f.at[k + "mirrorIndices"] = c.PointData("mirrorIndices", CountingBytes(joints, 9));
                     f.at[k + "sections"] = c.PointData("sections", CountingBytes(8));
                     f.at[k + "invBindMat"] =
                         c.PointData("invBindMat", BigEndianFloats(std::vector<float>(12 * joints, 1.0f)));
                     f.at[k + "descaleInvBindMat"] =
                         c.PointData("descaleInvBindMat", BigEndianFloats(std::vector<float>(9 * joints, 2.0f)));
                     f.at[k + "rendIndices"] = c.PointData("rendIndices", CountingBytes(3));
                     f.at[k + "wiiVBoneList"] = c.PointData("wiiVBoneList", CountingBytes(4));
                   }
                 });
}

AssetFixture GenericShader() {
  return Written("GenericShader", World::kGenericShaderAssetRecord, RTTID_GenericShader,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.SetU64("vertexCodeID", 0xC0DE).Set("featureFlags", 3).Set("flags", 5);
                   // The format table is embedded in the root record, so its fields are set in
                   // place and only its entries and their names are separate data.
                   auto table = root.Embed("shaderParamFormats");
                   table.Set("dataSize", 32);
                   // The trailing parameters first (they follow the record), then the rest.
                   table.Set("count", 3);
                   WriteParams(f, root.Follow("shaderParams", 3), "shaderParams");
                   const char* names[] = {"diffuseMap", "colorMul", "lightMap"};
                   // All three entries are reserved together before a name is written, which keeps
                   // them one unbroken array; the names land behind it.
                   auto formats = table.Point("entries", 3);
                   f.at["entries"] = formats[0].Offset();
                   for (int i = 0; i < 3; ++i) {
                     formats[i].Set("type", i).Set("count", 1).Set("offset", 16 * i);
                     f.at["entries[" + std::to_string(i) + "].id"] = formats[i].PointText("id", names[i]);
                   }
                   const char* tables[] = {"shaderOps", "materialOps", "geomOps", "rendOps"};
                   // The four tables get 8, 12, 16 and 20 bytes, so no two have the same length
                   // and one taken for another shows in its size.
                   for (int i = 0; i < 4; ++i)
                     f.at[tables[i]] = root.Embed(tables[i]).PointData("states", CountingBytes(8 + 4 * i));
                 });
}

AssetFixture Material() {
  return Written("Material", World::kMaterialAssetRecord, RTTID_Material,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.SetU64("effectID", 0xEFF)
                       .SetU64("materialOriginalID", 0x0A1)
                       .Set("depthBias", 0.25)
                       .Set("effectShaderCount", 1);
                   // Everything that follows the record first, then what its parameters name.
                   auto materialParams = root.Follow("materialParams", 2);
                   const std::vector<u8> rmode = {1, 2, 3, 4, 5, 6};
                   // Six bytes sit between two blocks that follow the record, so the blocks after
                   // this one start at an offset that depends on its length.
                   f.at["renderMode2"] = root.FollowData("renderMode2", rmode);
                   root.FollowData("effectShaders", CountingBytes(12));
                   // The nodes taken from Follow are still filled after more data has been added,
                   // so they stay usable while the blob grows. The three lists have 2, 3 and 1
                   // parameters: only the geometry list reaches the sampler kind of WriteParams.
                   auto geomParams = root.Follow("geomParams", 3);
                   auto rendParams = root.Follow("rendParams", 1);
                   f.at["materialParams"] = materialParams[0].Offset();
                   f.at["geomParams"] = geomParams[0].Offset();
                   f.at["rendParams"] = rendParams[0].Offset();
                   WriteParams(f, materialParams, "materialParams");
                   WriteParams(f, geomParams, "geomParams");
                   WriteParams(f, rendParams, "rendParams");
                 });
}

AssetFixture RenderMode() {
  return Written("RenderMode", World::kRenderModeAssetRecord, RTTID_RenderMode,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   // Nothing is entered in `at` here, as the states follow the record and are not
                   // reached by a pointer. The layer is negative, so a reader that drops the sign
                   // gets a wrong value.
                   root.Set("spaceLayer", -2).Set("sortOrder", 3);
                   root.FollowData("renderStates", CountingBytes(16));
                 });
}

AssetFixture Effect() {
  return Written(
      "Effect", World::kEffectAssetRecord, RTTID_Effect, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
        // The three formats get 2, 3 and 4 entries. The counts are set here, but the entries
        // themselves are written near the end, once everything that follows the record is in
        // place.
        for (int e = 0; e < 3; ++e) root.Embed("paramFormats", e).Set("count", 2 + e).Set("dataSize", 16);
        root.Set("effectFlags", 1);
        auto shaders = root.Follow("shaders", 2);
        auto techs = root.Follow("techniques", 2);
        root.FollowData("features", CountingBytes(8));
        root.FollowData("lods", CountingBytes(4));
        root.FollowData("passes", CountingBytes(4));
        for (int s = 0; s < 2; ++s) {
          shaders[s].SetU64("shaderID", 0x5000 + s);
          // List e holds the indices 0 to e, so the lengths are 1, 2 and 3. Each index stays below
          // the 2 + e entries of the format with the same number: for e = 2 the highest index is 2
          // and there are 4 entries.
          for (int e = 0; e < 3; ++e) {
            // The element number is part of the field name for PointData, whereas Set takes it as
            // its last argument; both address element e.
            const std::string field = "paramIndices[" + std::to_string(e) + "]";
            std::vector<u8> indices;
            for (int i = 0; i <= e; ++i) indices.push_back(static_cast<u8>(i));
            shaders[s].Set("paramCount", static_cast<double>(indices.size()), e);
            f.at["shaders[" + std::to_string(s) + "]." + field] = shaders[s].PointData(field.c_str(), indices);
          }
        }
        for (int t = 0; t < 2; ++t) {
          techs[t].Set("lodMax", t);
          f.at["techniques[" + std::to_string(t) + "].name"] = techs[t].PointText("name", t ? "Shadow" : "Default");
        }
        // Embed is called again to reach the same formats as at the start; the counts set there
        // must equal the lengths given to Point. The ids are built from both numbers, so entry 2
        // of format 1 is "param12" and is entered under "paramFormats[1][2].id".
        for (int e = 0; e < 3; ++e) {
          auto formats = root.Embed("paramFormats", e).Point("entries", 2 + e);
          f.at["paramFormats[" + std::to_string(e) + "]"] = formats[0].Offset();
          for (std::size_t i = 0; i < formats.size(); ++i) {
            f.at["paramFormats[" + std::to_string(e) + "][" + std::to_string(i) + "].id"] =
                formats[i].PointText("id", ("param" + std::to_string(e) + std::to_string(i)).c_str());
          }
        }
      });
}

// The geometry part: three material parameters per geometry, one per
// renderable, two streams, a collision tree and batches; no matRTU (0 stays 0).
void WriteGeometry(AssetFixture& f, Node g) {
  // StaticGeometry and SkinGeometry both call this on their embedded geometry before adding their
  // own data. The keys carry no prefix, so one fixture can hold only one such geometry without
  // overwriting its entries in `at`.
  g.Set("boundSphere", 1.5, 3).SetU64("materialID", 0x1111).SetU64("parentID", 0x2222).Set("vertexCount", 3);
  g.Set("prim", 3);
  auto geomParams = g.Point("geomParams", 3);
  f.at["geomParams"] = geomParams[0].Offset();
  WriteParams(f, geomParams, "geomParams");
  auto rendParams = g.Point("rendParams", 1);
  f.at["rendParams"] = rendParams[0].Offset();
  WriteParams(f, rendParams, "rendParams");
  auto streams = g.Point("streams", 2);
  f.at["streams"] = streams[0].Offset();
  // The two streams differ on purpose of the fields they set: the first has a buffer id and no
  // offset, the second an offset of 64 and no buffer id.
  streams[0].SetU64("vertexBufferID", 0x7001).Set("stride", 12);
  streams[1].Set("stride", 8).Set("offset", 64);
  f.at["streamMapBuffer"] = g.PointData("streamMapBuffer", CountingBytes(6));
  g.Embed("indexInfo").SetU64("indexBufferID", 0x7002).Set("indexCount", 6);
  g.Embed("lodInfo").Set("offDist", 100).Set("lodMax", 2);
  f.at["collKDTree"] = g.PointData("collKDTree", SmallTree().tree);
  f.at["batches"] = g.PointData("batches", CountingBytes(16));
  // The batches went in as 16 plain bytes, so the number of batches is set apart from their length
  // and has to be kept in step by hand.
  g.Set("batchCount", 1);
}

AssetFixture StaticGeometry() {
  return Written("StaticGeometry", World::kStaticGeometryAssetRecord, RTTID_StaticGeometry,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   WriteGeometry(f, root.Embed("geom"));
                   // Triangles and lone edges listed; edge and toon counts 0, the edge list's
                   // word not 0 (it stays as it is).
                   root.Set("silTriCount", 2, 0).Set("silLoneCount", 1, 1);
                   f.at["silTriList"] = root.PointData("silTriList", CountingBytes(12));
                   f.at["silLoneList"] = root.PointData("silLoneList", CountingBytes(8));
                   // PointAt stores the given word without adding data, and no key goes into `at`,
                   // because 0x44 is not the offset of anything written here.
                   root.PointAt("silEdgeList", 0x44);
                 });
}

AssetFixture SkinGeometry() {
  return Written(
      "SkinGeometry", World::kSkinGeometryAssetRecord, RTTID_SkinGeometry,
      [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
        WriteGeometry(f, root.Embed("geom"));
        // The last argument picks the array element, so the dynamic stream map becomes 0, -1.
        root.Set("jointCount", 4).Set("animBoundDataCount", 2).Set("dynStreamMap", 0, 0).Set("dynStreamMap", -1, 1);
        f.at["influenceSections"] = root.PointData("influenceSections", CountingBytes(8));
        f.at["staticStreamMap"] = root.PointData("staticStreamMap", std::vector<u8>{1});
        f.at["skinBufferMap"] = root.PointData("skinBufferMap", CountingBytes(5));
        // The count of 2 set above covers this array and the next together: two index bytes here,
        // and two groups of four floats in animBoundSphereData, (0, 0, 0, 1) and (1, 1, 1, 2).
        f.at["animBoundBoneIndexData"] = root.PointData("animBoundBoneIndexData", CountingBytes(2));
        f.at["animBoundSphereData"] = root.PointData("animBoundSphereData", BigEndianFloats({0, 0, 0, 1, 1, 1, 1, 2}));
        // Both palette records are reserved first, then their lists of 4 and 6 bytes are added
        // behind them.
        auto palettes = root.Point("splitPaletteList", 2);
        f.at["splitPaletteList"] = palettes[0].Offset();
        for (int i = 0; i < 2; ++i) {
          palettes[i].Set("drawCallSize", 4);
          f.at["splitPaletteList[" + std::to_string(i) + "].matList"] =
              palettes[i].PointData("matList", CountingBytes(4 + 2 * i));
        }
        auto morphs = root.Point("morphList", 1);
        f.at["morphList"] = morphs[0].Offset();
        f.at["morphList[0].runList"] = morphs[0].PointData("runList", CountingBytes(16));
        f.at["morphList[0].data"] = morphs[0].PointData("data", CountingBytes(36));
        // Only element 1 of the count is set, to 3; the list holds 12 bytes, or 4 for each.
        root.Set("silNayCount", 3, 1);
        f.at["silNayList"] = root.PointData("silNayList", CountingBytes(12));
      });
}

AssetFixture VertexDecl() {
  return Written("VertexDecl", World::kVertexDeclAssetRecord, RTTID_VertexDecl,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   root.FollowData("channels", CountingBytes(12));
                   // Three single bytes end the blob's data, so its length need not be a multiple
                   // of four.
                   root.FollowData("strides", std::vector<u8>{12, 8, 4});
                 });
}

AssetFixture Texture() {
  return Written("Texture", World::kTextureResourceAssetRecord, RTTID_Texture,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   root.SetU64("imageBlobID", 0x99).Set("tileX", 1).Set("alphaScale", 0.5);
                 });
}

AssetFixture LightGradient() {
  return Written("LightGradient", World::kLightGradientAssetRecord, RTTID_LightGradient,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   // Dividing by 64.0 keeps the fraction, where integer division would give 0
                   // throughout. Red climbs from 0 to 63/64 = 0.984375 and never reaches 1; each
                   // step is exact in binary, so a test can compare without a tolerance.
                   for (u32 i = 0; i < 64; ++i) root.Embed("data", i).Set("r", i / 64.0).Set("a", 1.0);
                 });
}

AssetFixture LightKit() {
  return Written("LightKit", World::kLightKitAssetRecord, RTTID_LightKit,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   root.Embed("ambientColor").Set("r", 0.25).Set("g", 0.5).Set("b", 0.75);
                   // Embed hands the chain on to the nested node: the orientation is set on the
                   // second light direction, while g lands in the colour inside it.
                   root.Embed("dir", 1).Set("orientation", 1.5, 2).Embed("color").Set("g", 1.0);
                   root.Set("cameraFollow", 1).SetU64("lookupTex", 0x77).SetU64("gradients", 0x81, 1);
                 });
}

AssetFixture LightKitScene() {
  return Written("LightKitScene", Vuva::kLightKitSceneAssetRecord, RTTID_LightKitScene,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   root.SetU64("NPC", 0x10).SetU64("Environment", 0x40);
                 });
}

AssetFixture GlobalFX() {
  return Written("GlobalFX", Vuva::kGlobalFXRecord, RTTID_GlobalFX,
                 [&](AssetFixture&, Tools::SchemaWriter&, Node root) {
                   root.SetU64("ScreenQuad", 0x51).SetU64("LineAAImmediateModel", 0x52);
                 });
}

AssetFixture ImmediateGeometry() {
  return Written("ImmediateGeometry", World::kImmediateGeometryAssetRecord, RTTID_ImmediateGeometry,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.SetU64("materialID", 0x3333).Set("vertexDeclHash", 0x6AA32ECB);
                   auto geomParams = root.Point("geomParams", 2);
                   f.at["geomParams"] = geomParams[0].Offset();
                   WriteParams(f, geomParams, "geomParams");
                   // Three parameters here and two in the geometry list, so the sampler kind
                   // occurs only among these.
                   auto rendParams = root.Point("rendParams", 3);
                   f.at["rendParams"] = rendParams[0].Offset();
                   WriteParams(f, rendParams, "rendParams");
                   f.at["streamMapBuffer"] = root.PointData("streamMapBuffer", CountingBytes(4));
                 });
}

AssetFixture ImmediateModel() {
  return Written(
      "ImmediateModel", World::kImmediatePrototypeAssetRecord, RTTID_ImmediateModel,
      [&](AssetFixture&, Tools::SchemaWriter&, Node root) { root.FollowData("geometryIDs", CountingBytes(16)); });
}

AssetFixture ImmediateInstance() {
  return Written("ImmediateInstance", World::kImmediateInstanceAssetRecord, 0,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.SetU64("immediatePrototypeID", 0x4444);
                   // Both settings are reserved before their parameters, which keeps the array
                   // unbroken. Setting 0 then gets one parameter and setting 1 gets two, with keys
                   // such as "rendSettings[1].rendParams[1]".
                   auto settings = root.Point("rendSettings", 2);
                   f.at["rendSettings"] = settings[0].Offset();
                   for (int i = 0; i < 2; ++i) {
                     auto params = settings[i].Point("rendParams", 1 + i);
                     f.at["rendSettings[" + std::to_string(i) + "].rendParams"] = params[0].Offset();
                     WriteParams(f, params, "rendSettings[" + std::to_string(i) + "].rendParams");
                   }
                 });
}

// A model instance with parameters and customisers; keys prefix the names.
void WriteModelInstance(AssetFixture& f, Node m, const std::string& prefix) {
  // The prefix has to end with its own dot, as it is joined straight to the field name: "mia."
  // gives "mia.instanceParams", and an empty prefix is for an instance that is the root.
  m.SetU64("modelPrototypeID", 0x5555).SetU64("lightKitID", 0x6666).Set("shadowType", 2).Set("shadowFlags", 0x41);
  // The final 2 is the number of records, which matches the two entries 0 and 3. It is passed
  // explicitly because the records vary in length, so the byte size does not give it.
  f.at[prefix + "instanceParams"] = m.PointData("instanceParams", InstanceParamRecords({0, 3}), 2);
  f.at[prefix + "renderCustomizers"] = m.PointData("renderCustomizers", CountingBytes(32));
}

AssetFixture ModelInstance() {
  return Written("ModelInstance", World::kModelInstanceAssetRecord, 0,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) { WriteModelInstance(f, root, ""); });
}

AssetFixture Model() {
  return Written("Model", World::kModelPrototypeAssetRecord, RTTID_Model,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   // The transforms' count decides the alignment before them.
                   root.Set("shadowMaxDepth", 10).Set("rendCount", 2).Set("childTransformCount", 2);
                   // 24 floats for the 2 transforms counted above, 12 for each. The blocks from
                   // here to referenceCollisionOnly lie behind the record in the order of these
                   // calls, so moving a call moves the data.
                   root.FollowData("childTransforms", BigEndianFloats(std::vector<float>(24, 1.0f)));
                   root.FollowData("geometryIDs", CountingBytes(16));
                   root.FollowData("referenceIDs", CountingBytes(8));
                   root.FollowData("instanceParamKeys", CountingBytes(8));
                   root.FollowData("instanceParamData", CountingBytes(8));
                   root.FollowData("rendToGeom", CountingBytes(4));
                   root.FollowData("childParents", CountingBytes(4));
                   root.FollowData("rendToTransform", CountingBytes(4));
                   root.FollowData("referenceAttach", CountingBytes(2));
                   root.FollowData("referenceCollFilters", CountingBytes(2));
                   root.FollowData("modelParts", CountingBytes(8));
                   root.FollowData("jointNameMap", CountingBytes(24));
                   root.FollowData("connectTris", CountingBytes(14));
                   root.FollowData("referenceCollisionOnly", CountingBytes(1));
                   // The tree is reached by a pointer, so it comes last; written earlier it would
                   // land among the blocks that follow the record.
                   f.at["allCollKDTree"] = root.PointData("allCollKDTree", SmallTree().tree);
                 });
}

AssetFixture Curve() {
  return Written("Curve", Vuva::kCurveRecord, RTTID_Curve, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    // The last argument of the second call is the element, so the first high bound becomes 4.
    root.Set("ClosedCurve", 1).Set("HighBounds", 4, 0);
    f.at["Coefficients"] = root.PointData("Coefficients", BigEndianFloats(std::vector<float>(12, 0.5f)));
    f.at["SegmentLengths"] = root.PointData("SegmentLengths", BigEndianFloats({2.0f}));
    // No parameter values: the array's data word still points into the blob.
    f.at["ParamValues"] = root.PointData("ParamValues", {});
  });
}

// One layout serves two type ids, BasicCurve and BasicPolygon, so the name and the id come from
// the caller while the record stays the same.
AssetFixture BasicCurve(const char* name, unsigned tid) {
  return Written(name, Vuva::kBasicCurveRecord, tid, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    root.Set("header", 2);
    f.at["data"] = root.PointData("data", BigEndianFloats({1, 2, 3, 4, 5, 6}));
  });
}

AssetFixture Basic3D() {
  return Written("Basic3D", Vuva::kBasic3DRecord, RTTID_Basic3D, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    // Elements 0, 5 and 10 are the diagonal of a matrix stored in rows of four.
    root.Set("transform", 1, 0).Set("transform", 1, 5).Set("transform", 1, 10).Set("hackVisible", 1);
    WriteModelInstance(f, root.Embed("model"), "model.");
  });
}

AssetFixture UIDModelReference() {
  return Written("UIDModelReference", Vuva::kUIDModelReferenceRecord, RTTID_UIDModelReference,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.Set("nameHash", 0x1234).Set("location", 3, 2);
                   WriteModelInstance(f, root.Embed("mia"), "mia.");
                 });
}

AssetFixture Clip() {
  return Written("Clip", Vuva::kClipRecord, RTTID_Clip, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    root.SetU64("camera", 0xCA);
    // Both parts are reserved before either model's data is added, so that data lies behind the
    // whole array. The keys come out as "parts[0].model.instanceParams" and so on.
    auto parts = root.Point("parts", 2);
    f.at["parts"] = parts[0].Offset();
    for (int i = 0; i < 2; ++i)
      WriteModelInstance(f, parts[i].Embed("model"), "parts[" + std::to_string(i) + "].model.");
  });
}

AssetFixture TextureAnimationSettings() {
  return Written("TextureAnimationSettings", Vuva::kTextureAnimationSettingsRecord, RTTID_TextureAnimationSettings,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.Set("TextureRows", 4).Set("TextureColumns", 4).Set("BaseFrames", 6);
                   f.at["TextureFrameTable"] = root.PointData("TextureFrameTable", BigEndianWords({1, 6, 2, 6, 3, 12}));
                 });
}

// For records whose only data here is one text. `field` serves both as the record's field name and
// as the key in `at`, so it has to be spelled as the record spells it.
AssetFixture TextField(const char* name, const Schema::Record& r, unsigned tid, const char* field) {
  return Written(name, r, tid, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    f.at[field] = root.PointText(field, "intro");
  });
}

AssetFixture ShadowSettings() {
  return Written("ShadowSettings", Vuva::kShadowSettingsRecord, RTTID_ShadowSettings,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   root.Set("shadowColor", 0x80808040).Set("shadowPriority", -1);
                   f.at["multiShadow"] = root.PointData("multiShadow", CountingBytes(32));
                 });
}

AssetFixture AnimBlendNode() {
  return Written(
      "AnimBlendNode", World::kAnimBlendNodeAssetRecord, RTTID_AnimBlendNode,
      [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
        auto blends = root.Point("AnimationData", 2);
        f.at["AnimationData"] = blends[0].Offset();
        // boneWeightType decides how the BoneWeightData word is read: with custom weights it is a
        // reference, so the three floats are written and their offset is entered.
        blends[0].SetU64("Animation", 0xA1).Set("boneWeightType", World::AnimBlendNodeAsset::BoneWeight_Custom);
        f.at["AnimationData[0].BoneWeightData"] =
            blends[0].PointData("BoneWeightData", BigEndianFloats({1, 0.5f, 0.25f}));
        // A uniform weight: its data word is not a reference and stays as it is.
        blends[1].SetU64("Animation", 0xA2).Set("boneWeightType", World::AnimBlendNodeAsset::BoneWeight_Uniform);
        blends[1].Set("UniformBoneWeight", 0.75).Set("Operation", 1);
        blends[1].PointAt("BoneWeightData", 0x1234);
      });
}

AssetFixture AnimListNode(const char* name, const Schema::Record& r, unsigned tid) {
  return Written(name, r, tid, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    // The test is on the type id, so a record passed with any other id than the sequence node's
    // needs a Parameter field.
    if (tid != RTTID_AnimSequenceNode) root.Set("Parameter", 0.5);
    f.at["Animations"] = root.PointData("Animations", CountingBytes(48));
  });
}

AssetFixture BoneMask() {
  return Written("BoneMask", World::kBoneMaskAssetRecord, RTTID_BoneMask,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
                   f.at["BoneWeightData"] = root.PointData("BoneWeightData", BigEndianFloats({1, 1, 0}));
                 });
}

// Shared by CameraFly and the chunks of Cinematic. The keys follow the camera record directly, so
// this has to be called before anything else is written behind that record; the break keys are
// pointed to and come after.
void WriteCamera(AssetFixture& f, Node cam, const std::string& prefix) {
  cam.Set("fps", 30);
  // Three keys of 56 zero bytes, 168 in all. Cinematic counts the same three keys in its
  // cameraSize, so a change here has to be made there too.
  cam.FollowData("keys", std::vector<u8>(56 * 3, 0));
  f.at[prefix + "breakKeys"] = cam.PointData("breakKeys", BigEndianWords({1}));
}

AssetFixture CameraFly() {
  return Written("CameraFly", World::kCameraFlyAssetRecord, RTTID_CameraFlyBlob,
                 [&](AssetFixture& f, Tools::SchemaWriter&, Node root) { WriteCamera(f, root, ""); });
}

// Two models and two chunks, each chunk with a camera and animations of both
// models; the data block starts after the model instance records.
AssetFixture Cinematic() {
  return Written("Cinematic", World::kCinematicAssetRecord, RTTID_CinematicBlob,
                 [&](AssetFixture& f, Tools::SchemaWriter& w, Node root) {
                   root.Set("numClips", 1).Embed("clipsTable", 0).SetU64("clipID", 0xC1).Set("endFrame", 30);
                   // The table follows the root record, so both entries are reserved before the
                   // model instances they point to.
                   auto models = root.Follow("modelTable", 2);
                   for (int i = 0; i < 2; ++i) {
                     models[i].Set("modelSize", 80);
                     auto m = models[i].Point("model")[0];
                     f.at["modelTable[" + std::to_string(i) + "].model"] = m.Offset();
                     WriteModelInstance(f, m, "model" + std::to_string(i) + ".");
                   }
                   auto toc = root.Point("chunkTOC", 2);
                   f.at["chunkTOC"] = toc[0].Offset();
                   // The blob's size at this moment is the offset where the next data can start,
                   // so it has to be read after the models and the chunk table and before the
                   // first chunk. Nothing is written between the two calls of Size, so the map and
                   // the stored word agree.
                   f.at["dataBlock"] = w.Size();
                   root.PointAt("dataBlock", w.Size());
                   for (int c = 0; c < 2; ++c) {
                     auto chunk = toc[c].Point("chunkOffset")[0];
                     const std::string k = "chunk" + std::to_string(c);
                     f.at[k] = chunk.Offset();
                     chunk.Set("chunkTime", 1.5 + c);
                     // Each chunk has an order of its own: the animation records follow it
                     // directly, then come the camera with its keys, and the clips last.
                     auto anims = chunk.Follow("anims", 2);
                     // No data may be added between this call and WriteCamera, whose keys must
                     // come directly behind the camera record; the lines between only set fields
                     // and map entries.
                     auto cam = chunk.Point("cameraAnim")[0];
                     // 16 + 3 * 56 = 184 bytes, which takes in the three keys but not the break
                     // keys, as those are reached by a pointer.
                     chunk.Set("cameraSize", 16 + 3 * 56);
                     f.at[k + ".cameraAnim"] = cam.Offset();
                     WriteCamera(f, cam, k + ".camera.");
                     for (int a = 0; a < 2; ++a) {
                       anims[a].Set("modelIndex", a);
                       // The clip is a ready-made blob, so its size in bytes is passed as the
                       // count.
                       const std::vector<u8> clip = SmallComboClip();
                       f.at[k + ".anims[" + std::to_string(a) + "]"] =
                           anims[a].PointData("anim", clip, static_cast<u32>(clip.size()));
                     }
                   }
                 });
}

AssetFixture TemplateInst() {
  return Written(
      "TemplateInst", World::kTemplateAssetRecord, RTTID_TemplateInst,
      [&](AssetFixture& f, Tools::SchemaWriter& w, Node root) {
        // A double holds any 32-bit value exactly, so the cast loses nothing; 64-bit ids go
        // through SetU64, as a double is exact only up to 2^53. The base's linkCount is 0 because
        // the two links below belong to the template's own array.
        root.Embed("base").SetU64("id", 0x7777).Set("baseType", static_cast<double>(0xFE17E3ACu)).Set("linkCount", 0);
        root.Set("widgetCount", 3).SetU64("childStartUID", 0x10000);
        auto links = root.Embed("links").Point("EventLinksArray", 2);
        f.at["EventLinksArray"] = links[0].Offset();
        for (int i = 0; i < 2; ++i) {
          links[i].SetU64("dstAssetID", 0x8000 + i);
          // Event parameter records whose types have no case: only the pointers.
          const u32 src = w.Append(CountingBytes(8), 4);
          const u32 dst = w.Append(CountingBytes(12), 4);
          links[i].SlotAt("srcEvent", 0x2C9D0683, src);
          links[i].SlotAt("dstEvent", 0x71E42988, dst);
          f.at["links[" + std::to_string(i) + "].src"] = src;
          f.at["links[" + std::to_string(i) + "].dst"] = dst;
        }
      });
}

AssetFixture VolumeUnion() {
  return Written("volumeUnion", Vuva::kvolumeUnionRecord, 0, [&](AssetFixture& f, Tools::SchemaWriter&, Node root) {
    // The kind says which member of the union is in use, so it has to name the model, the member
    // filled on the next line.
    root.Set("kind", Vuva::volumeUnion::kModelKind);
    WriteModelInstance(f, root.Embed("model"), "model.");
  });
}

// Text assets, laid out by their own writers: a string table, a glyph blob
// and a font.
AssetFixture TextAsset(const char* name, const Schema::Record& r, unsigned tid, std::vector<u8> bytes) {
  // The bytes are taken over as they are and `at` stays empty, so there are no offsets to compare
  // for these assets. The fixture keeps the address of the record, so `r` must outlive it; a
  // temporary would leave it dangling.
  return AssetFixture{name, &r, tid, std::move(bytes), {}};
}

}  // namespace

// Builds the whole set afresh on each call, so a caller may change its blobs without touching
// those of another. A new builder has to be added to this list, or EngineAssetFixture cannot find
// it. Names must be unique, since the lookup stops at the first match.
std::vector<AssetFixture> EngineAssetFixtures() {
  return {
      ShaderCodeBlob(),
      CollisionMesh(),
      SkeletonBlob(),
      GenericShader(),
      Material(),
      RenderMode(),
      Effect(),
      StaticGeometry(),
      SkinGeometry(),
      VertexDecl(),
      Texture(),
      LightGradient(),
      LightKit(),
      LightKitScene(),
      GlobalFX(),
      ImmediateGeometry(),
      ImmediateModel(),
      ImmediateInstance(),
      ModelInstance(),
      Model(),
      Curve(),
      BasicCurve("BasicCurve", RTTID_BasicCurve),
      BasicCurve("BasicPolygon", RTTID_BasicPolygon),
      Basic3D(),
      UIDModelReference(),
      Clip(),
      TextureAnimationSettings(),
      TextField("DTRMovieSettings", Vuva::kDTRMovieSettingsRecord, RTTID_DTRMovieSettings, "MovieName"),
      TextField("SoundBankWrap", Vuva::kSoundBankWrapRecord, RTTID_SoundBankWrap, "file"),
      ShadowSettings(),
      AnimBlendNode(),
      AnimListNode("AnimSequenceNode", Vuva::kAnimSequenceNodeRecord, RTTID_AnimSequenceNode),
      AnimListNode("AnimParamNode", Vuva::kAnimParamNodeRecord, RTTID_AnimParamNode),
      AnimListNode("AnimSelectNode", Vuva::kAnimSelectNodeRecord, RTTID_AnimSelectNode),
      BoneMask(),
      CameraFly(),
      Cinematic(),
      TemplateInst(),
      VolumeUnion(),
      TextAsset("StringsAsset", World::kStringsBlobAssetRecord, RTTID_StringsAsset,
                Tools::WriteStringTable({{"MNU_OK", "OK"}, {"MNU_BINK_SKIP", "Skip"}, {"MNU_EMPTY", ""}})),
      TextAsset("FontAssetBlob", UI::kFontAssetAssetHeaderRecord, RTTID_FontAssetBlob,
                Tools::WriteGlyphBlob({16, 12, {{'A', 1, 10, 2, 12, 2, {0, 0, 0.5f, 1}}, {' ', 1, 0, 3, 0, 0, {}}}, 0, {}})),
      TextAsset("Font", World::kFontAssetRecord, RTTID_Font, Tools::WriteFont(0x1234, 0x5678)),
  };
}

// Builds the full list and returns a copy of the one asked for, so calling it in a loop repeats
// all that work. The comparison is exact: the union's fixture is found as "volumeUnion", with a
// small v.
AssetFixture EngineAssetFixture(const std::string& name) {
  for (AssetFixture& f : EngineAssetFixtures()) {
    if (f.name == name) return f;
  }
  // An unknown name ends in a halt and not in an empty fixture. There is no return after it, so
  // this relies on OSHalt not coming back.
  OSHalt("no such asset fixture");
}

}  // namespace TestSupport
