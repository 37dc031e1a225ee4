// Every engine record kind, written by the schema writer from its own
// declaration, fixed up through its type-table row and read back field by
// field through the structs that mirror it.
#include "Engine/Math/Collide.h"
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
#include "Engine/World/Assets/TemplateAsset.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

using TestSupport::AssetFixture;

// A fixture copied into memory of its own and fixed there.
class FixedAsset {
 public:
  // Members are initialised in the order they are declared, f before mem, so mem can copy the
  // bytes of f. The bytes in f stay as written and serve as the "before" side of comparisons.
  explicit FixedAsset(const std::string& name) : f(TestSupport::EngineAssetFixture(name)), mem(f.bytes) {}
  explicit FixedAsset(AssetFixture fixture) : f(std::move(fixture)), mem(f.bytes) {}

  // A fixture with a type id is fixed by that id, as a blob; one with tid 0 has no id to look up,
  // so its record is passed directly along with the base address. Any FixBlob result other than
  // Fixed comes back as false.
  bool Fix() {
    if (f.tid != 0) return Schema::FixBlob(f.tid, mem.data(), Size()) == Schema::FixResult::Fixed;
    return Schema::Fix(*f.record, mem.data(), Size(), Base());
  }
  template <class T>
  T& At(u32 offset = 0) {
    // Views the bytes in place with no bounds check, so offset plus the size of T has to stay
    // within mem. Writes by Fix() show through a reference taken earlier.
    return *reinterpret_cast<T*>(mem.data() + offset);
  }
  // The start of mem as a 32-bit word, the form in which a fixed reference holds its target.
  // Before Fix() a reference holds an offset instead, so the two can't be compared directly.
  u32 Base() const { return Platform::AddressToWord(mem.data()); }
  u32 Size() const { return static_cast<u32>(mem.size()); }
  // The address where the fixture put what key names.
  u32 Addr(const std::string& key) const { return Base() + f.at.at(key); }
  // For blobs built inside a test, which have no named places and know their targets by offset.
  u32 Addr(u32 offset) const { return Base() + offset; }

  AssetFixture f;
  // Must not be resized after Fix(), because the fixed references hold addresses inside this
  // buffer.
  std::vector<u8> mem;
};

// Needs a FixedAsset named a in the calling scope; helpers and tests name their variables to suit.
// Raw() is compared, so the check doesn't follow the pointer.
#define EXPECT_POINTS_AT(ptr, key) EXPECT_EQ((ptr).Raw(), a.Addr(key)) << #ptr

// Takes the address from a fixed reference and loads the float as big-endian, since Fix() leaves
// the pointed-to data in its stored byte order.
float FloatAt(u32 address) { return Platform::LoadBE<float>(Platform::WordToAddress(address)); }

// The words the check tells a visitor about.
class OffsetCollector : public Schema::Visitor {
 public:
  // Receives byte offsets from the start of the blob; the set lets the test look up a word by its
  // offset.
  void Offset(u32 at) override { offsets.insert(at); }
  std::set<u32> offsets;
};

TEST(EngineRecordFixup, EveryKindIsFixedThroughItsTypeRow) {
  for (const AssetFixture& fixture : TestSupport::EngineAssetFixtures()) {
    SCOPED_TRACE(fixture.name);
    if (fixture.tid != 0) {
      // Asserted before the fix, so that a type row without a callback is reported as such and not
      // as a failed fix.
      ASSERT_NE(Util::g_rttidDataTable[fixture.tid].fixCB, nullptr);
    }
    FixedAsset a(fixture);
    EXPECT_TRUE(a.Fix());
  }
}

// Only reference words (and the base header's type word and a collision
// tree's two header words) change; every other byte stays as loaded.
TEST(EngineRecordFixup, FixChangesOnlyTheWordsItConverts) {
  for (const AssetFixture& fixture : TestSupport::EngineAssetFixtures()) {
    SCOPED_TRACE(fixture.name);
    OffsetCollector words;
    // The check runs on the fixture's own unfixed bytes and reports the reference words to the
    // collector. It has to come first, as after a fix those words hold addresses rather than
    // offsets.
    ASSERT_TRUE(Schema::Check(*fixture.record, fixture.bytes.data(), static_cast<u32>(fixture.bytes.size()), &words));
    std::set<u32> allowed = words.offsets;
    for (const char* tree : {"collKDTree", "allCollKDTree"}) {
      if (fixture.at.count(tree)) {
        // The tree's two header words are added by hand: for a tree at byte 200 they are the words
        // at 204 and 212.
        allowed.insert(fixture.at.at(tree) + 4);
        allowed.insert(fixture.at.at(tree) + 12);
      }
    }
    if (fixture.name == "TemplateInst") allowed.insert(offsetof(World::TemplateAsset, base.baseType));
    FixedAsset a(fixture);
    ASSERT_TRUE(a.Fix());
    for (u32 i = 0; i < a.Size(); ++i) {
      if (a.mem[i] != fixture.bytes[i]) {
        // Rounds the byte's offset down to its word: a change at byte 103 is looked up as word
        // 100. One changed byte is therefore enough to demand that the whole word is listed.
        EXPECT_TRUE(allowed.count(i & ~3u)) << "byte " << i;
      }
    }
  }
}

// The fixtures write parameters in a cycle of three kinds, so the index alone tells what to
// expect: 0 is three floats, 1 is five single-byte values, 2 is a sampler, and 3 would be floats
// again.
void ExpectParam(FixedAsset& a, const World::MaterialParam& p, const std::string& key, u32 index) {
  SCOPED_TRACE(key);
  EXPECT_EQ(p.data.Raw(), a.Addr(key));
  switch (index % 3) {
    case 0:
      EXPECT_EQ(p.type, 0);
      EXPECT_EQ(p.elementCount.Get(), 3);
      // The third float lies 2 x 4 = 8 bytes into the data. Reading the last element shows that
      // the pointer leads to the start of the data and not merely near it.
      EXPECT_EQ(FloatAt(p.data.Raw() + 8), 3.0f);
      break;
    case 1:
      EXPECT_EQ(p.type, 2);
      EXPECT_EQ(p.elementCount.Get(), 5);
      EXPECT_EQ(static_cast<const u8*>(p.data.Get())[4], 5);
      break;
    case 2: {
      EXPECT_EQ(p.type, 3);
      const auto* s = static_cast<const World::SamplerParamData*>(p.data.Get());
      // Both halves of the 64-bit id are nonzero, so a swapped or lost half would fail here.
      EXPECT_EQ(s->textureID.Get(), 0x0000000300000245ull);
      EXPECT_EQ(s->mipmaplodbias.Get(), -0.5f);
      break;
    }
  }
}

void ExpectParams(FixedAsset& a, const World::MaterialParam* p, u32 n, const std::string& prefix) {
  // Builds the fixture's key for each entry, such as "geomParams[1]". The index restarts at 0 for
  // each list, so each list begins with the float kind.
  for (u32 i = 0; i < n; ++i) ExpectParam(a, p[i], prefix + "[" + std::to_string(i) + "]", i);
}

TEST(EngineRecordFixup, MaterialParametersAroundTheRenderModeAndShaderRecords) {
  FixedAsset a("Material");
  ASSERT_TRUE(a.Fix());
  const auto& m = a.At<World::MaterialAsset>();
  EXPECT_EQ(m.materialParamCount, 2);
  EXPECT_EQ(m.depthBias.Get(), 0.25f);
  // The parameters have no pointer of their own: they follow the record directly, starting at byte
  // 56.
  const auto* params = reinterpret_cast<const World::MaterialParam*>(&m + 1);
  ExpectParams(a, params, 2, "materialParams");
  // 56 + 2 x 12 parameters, the 6-byte render mode, one 12-byte shader
  // record, rounded up to 4: the geometry parameters start at byte 100.
  EXPECT_EQ(a.f.at.at("renderMode2"), 80u);
  EXPECT_EQ(a.f.at.at("geomParams"), 100u);
  ExpectParams(a, &a.At<World::MaterialParam>(100), 3, "geomParams");
  // Three geometry parameters of 12 bytes end at 100 + 36 = 136, where the next list begins with
  // no gap.
  ExpectParams(a, &a.At<World::MaterialParam>(136), 1, "rendParams");
  EXPECT_EQ(a.At<u8>(80), 1);  // the render mode record as loaded
}

TEST(EngineRecordFixup, GenericShaderTablesFormatsAndParameters) {
  FixedAsset a("GenericShader");
  ASSERT_TRUE(a.Fix());
  const auto& s = a.At<World::GenericShaderAsset>();
  EXPECT_POINTS_AT(s.shaderOps.states, "shaderOps");
  EXPECT_POINTS_AT(s.materialOps.states, "materialOps");
  EXPECT_POINTS_AT(s.geomOps.states, "geomOps");
  EXPECT_POINTS_AT(s.rendOps.states, "rendOps");
  EXPECT_EQ(s.rendOps.stateSize.Get(), 20);
  EXPECT_POINTS_AT(s.shaderParamFormats.entries, "entries");
  // The format table is reached through the pointer just checked, so its strings can be read only
  // after the fix has converted both the table's pointer and each entry's id.
  const World::MaterialParamFormat* formats = s.shaderParamFormats.entries;
  EXPECT_STREQ(formats[0].id.Get(), "diffuseMap");
  EXPECT_STREQ(formats[2].id.Get(), "lightMap");
  EXPECT_EQ(formats[2].offset.Get(), 32);
  // These parameters lie directly behind the record, so their position comes from the size of the
  // struct and not from a stored reference.
  ExpectParams(a, reinterpret_cast<const World::MaterialParam*>(&s + 1), 3, "shaderParams");
}

TEST(EngineRecordFixup, EffectShadersTechniquesAndFormatTables) {
  FixedAsset a("Effect");
  ASSERT_TRUE(a.Fix());
  const auto& e = a.At<World::EffectAsset>();
  // Shaders follow the effect record and techniques follow the shaders. A struct whose size
  // differs from the stored record would shift everything read after it.
  const auto* shaders = reinterpret_cast<const World::EffectShaderAsset*>(&e + 1);
  for (int s = 0; s < 2; ++s) {
    for (int x = 0; x < 3; ++x) {
      const std::string key = "shaders[" + std::to_string(s) + "].paramIndices[" + std::to_string(x) + "]";
      EXPECT_POINTS_AT(shaders[s].paramIndices[x], key);
      EXPECT_EQ(shaders[s].paramIndices[x].Get()[x], x);  // the last index of exposure x
    }
  }
  // Skips exactly the two shaders of this fixture; the techniques start where the second one ends.
  const auto* techs = reinterpret_cast<const World::EffectTechniqueAsset*>(shaders + 2);
  EXPECT_STREQ(techs[0].name.Get(), "Default");
  EXPECT_STREQ(techs[1].name.Get(), "Shadow");
  EXPECT_EQ(techs[1].lodMax, 1);
  for (int x = 0; x < 3; ++x) {
    EXPECT_POINTS_AT(e.paramFormats[x].entries, "paramFormats[" + std::to_string(x) + "]");
    EXPECT_EQ(e.paramFormats[x].count, 2 + x);
    // Table x has 2 + x entries, so its last index is 1 + x. For x = 2 that is four entries, and
    // entry 3 is named "param23".
    const std::string last = "param" + std::to_string(x) + std::to_string(1 + x);
    EXPECT_STREQ(e.paramFormats[x].entries.Get()[1 + x].id.Get(), last.c_str());
  }
  EXPECT_EQ(e.featureCount.Get(), 1);
  EXPECT_EQ(e.passCount.Get(), 2);
}

// Shared by static and skin geometry, which both embed this record as geom. The parameter has to
// be called a for EXPECT_POINTS_AT, and the keys carry no prefix because each fixture holds just
// one such part.
void ExpectGeometryPart(FixedAsset& a, const World::GeometryAsset& g) {
  EXPECT_EQ(g.materialID.Get(), 0x1111u);
  EXPECT_EQ(g.boundSphere[3].Get(), 1.5f);
  EXPECT_POINTS_AT(g.geomParams, "geomParams");
  // The list is walked with the count stored in the record, so a count of 0 would check nothing
  // here.
  ExpectParams(a, g.geomParams.Get(), g.geomParamCount, "geomParams");
  EXPECT_POINTS_AT(g.rendParams, "rendParams");
  ExpectParams(a, g.rendParams.Get(), g.rendParamCount, "rendParams");
  EXPECT_POINTS_AT(g.streams, "streams");
  EXPECT_EQ(g.streams.Get()[0].vertexBufferID.Get(), 0x7001u);
  EXPECT_EQ(g.streams.Get()[1].offset.Get(), 64u);
  EXPECT_POINTS_AT(g.streamMapBuffer, "streamMapBuffer");
  EXPECT_EQ(g.indexInfo.indexBufferID.Get(), 0x7002u);
  // The collision tree: its pointer, then its own header.
  EXPECT_POINTS_AT(g.collKDTree, "collKDTree");
  const auto* tree = static_cast<const Math::CollKDTree*>(g.collKDTree.Get());
  EXPECT_EQ(tree->branchList.Raw(), a.Addr("collKDTree") + 16);
  // Behind the 16-byte header come the branches, 16 bytes each, and then the triangles. With one
  // branch the triangles start 32 bytes into the tree, with two at 48.
  EXPECT_EQ(tree->triangleList.Raw(), a.Addr("collKDTree") + 16 + 16 * tree->branchCount.Get());
  EXPECT_POINTS_AT(g.batches, "batches");
  EXPECT_EQ(g.matRTU.Raw(), 0u);  // conditional: 0 stays 0
}

TEST(EngineRecordFixup, StaticGeometryAndItsConditionalLists) {
  FixedAsset a("StaticGeometry");
  ASSERT_TRUE(a.Fix());
  const auto& s = a.At<World::StaticGeometryAsset>();
  ExpectGeometryPart(a, s.geom);
  // Whether one of these lists is fixed depends on its counts: one nonzero count out of two is
  // enough. With both at 0 the word isn't treated as a reference, whatever it holds.
  EXPECT_POINTS_AT(s.silTriList, "silTriList");
  EXPECT_POINTS_AT(s.silLoneList, "silLoneList");  // only its second count is set
  EXPECT_EQ(s.silEdgeList.Raw(), 0x44u);           // both counts 0: left as loaded
  EXPECT_EQ(s.silToonList.Raw(), 0u);
}

TEST(EngineRecordFixup, SkinGeometryPalettesMorphsAndMaps) {
  FixedAsset a("SkinGeometry");
  ASSERT_TRUE(a.Fix());
  const auto& s = a.At<World::SkinGeometryAsset>();
  ExpectGeometryPart(a, s.geom);
  EXPECT_POINTS_AT(s.influenceSections, "influenceSections");
  EXPECT_POINTS_AT(s.staticStreamMap, "staticStreamMap");
  EXPECT_POINTS_AT(s.skinBufferMap, "skinBufferMap");
  EXPECT_POINTS_AT(s.animBoundBoneIndexData, "animBoundBoneIndexData");
  EXPECT_POINTS_AT(s.animBoundSphereData, "animBoundSphereData");
  EXPECT_EQ(s.dynStreamMap[1], -1);
  EXPECT_POINTS_AT(s.splitPaletteList, "splitPaletteList");
  for (int i = 0; i < 2; ++i) {
    // The reference is inside an element that is itself reached by reference. Get() on the outer
    // list works only after the fix, and the second element also shows that the element size is
    // right.
    EXPECT_POINTS_AT(s.splitPaletteList.Get()[i].matList, "splitPaletteList[" + std::to_string(i) + "].matList");
    EXPECT_EQ(s.splitPaletteList.Get()[i].matCount.Get(), 2 + i);
  }
  EXPECT_POINTS_AT(s.morphList, "morphList");
  EXPECT_POINTS_AT(s.morphList.Get()[0].runList, "morphList[0].runList");
  EXPECT_POINTS_AT(s.morphList.Get()[0].data, "morphList[0].data");
  EXPECT_EQ(s.morphList.Get()[0].runCount.Get(), 2u);
  EXPECT_POINTS_AT(s.silNayList, "silNayList");
  EXPECT_EQ(s.silEdgeList.Raw(), 0u);
}

TEST(EngineRecordFixup, ImmediateGeometryAndInstance) {
  FixedAsset g("ImmediateGeometry");
  ASSERT_TRUE(g.Fix());
  {
    // The macro looks for the name a, so this block lends it to g; the inner scope ends before the
    // second fixture takes the name.
    FixedAsset& a = g;
    const auto& r = a.At<World::ImmediateGeometryAsset>();
    EXPECT_EQ(r.vertexDeclHash.Get(), 0x6AA32ECBu);
    EXPECT_POINTS_AT(r.geomParams, "geomParams");
    ExpectParams(a, r.geomParams.Get(), 2, "geomParams");
    ExpectParams(a, r.rendParams.Get(), 3, "rendParams");
    EXPECT_POINTS_AT(r.streamMapBuffer, "streamMapBuffer");
  }
  FixedAsset a("ImmediateInstance");
  ASSERT_TRUE(a.Fix());
  const auto& r = a.At<World::ImmediateInstanceAsset>();
  EXPECT_POINTS_AT(r.rendSettings, "rendSettings");
  for (int i = 0; i < 2; ++i) {
    const std::string key = "rendSettings[" + std::to_string(i) + "].rendParams";
    EXPECT_POINTS_AT(r.rendSettings.Get()[i].rendParams, key);
    // Entry i has 1 + i parameters, so the second entry also reaches the byte kind.
    ExpectParams(a, r.rendSettings.Get()[i].rendParams.Get(), 1 + i, key);
  }
}

// The prefix is the path to the place where the instance is embedded, as the fixture names it:
// empty for a blob of its own, "model." inside a larger record. Keys are completed with it, so one
// check serves them all.
void ExpectModelInstance(FixedAsset& a, const World::ModelInstanceAsset& m, const std::string& prefix) {
  SCOPED_TRACE(prefix);
  EXPECT_EQ(m.modelPrototypeID.Get(), 0x5555u);
  EXPECT_EQ(m.instanceParamCount.Get(), 2u);
  EXPECT_POINTS_AT(m.instanceParams, prefix + "instanceParams");
  // The second record (d = 3) after the first (24 bytes): its key's low byte.
  EXPECT_EQ(m.instanceParams.Get()[24 + 7], 3);
  EXPECT_POINTS_AT(m.renderCustomizers, prefix + "renderCustomizers");
  EXPECT_EQ(m.renderCustomizerCount.Get(), 2u);
  EXPECT_EQ(m.shadowFlags.Get(), 0x41);
}

TEST(EngineRecordFixup, ModelInstancesWhereverTheyAreEmbedded) {
  {
    FixedAsset a("ModelInstance");
    ASSERT_TRUE(a.Fix());
    ExpectModelInstance(a, a.At<World::ModelInstanceAsset>(), "");
  }
  {
    FixedAsset a("Basic3D");
    ASSERT_TRUE(a.Fix());
    const auto& b = a.At<Vuva::Basic3D>();
    ExpectModelInstance(a, b.model, "model.");
    EXPECT_EQ(b.hackVisible.Get(), 1u);
    EXPECT_EQ(b.transform[10].Get(), 1.0f);
  }
  {
    FixedAsset a("UIDModelReference");
    ASSERT_TRUE(a.Fix());
    const auto& r = a.At<Vuva::UIDModelReference>();
    ExpectModelInstance(a, r.mia, "mia.");
    EXPECT_EQ(r.location[2].Get(), 3.0f);
  }
  {
    FixedAsset a("Clip");
    ASSERT_TRUE(a.Fix());
    const auto& c = a.At<Vuva::Clip>();
    EXPECT_POINTS_AT(c.parts.data, "parts");
    // The parts lie in an array behind a pointer, so each model's references are found only by
    // stepping through the elements; the second part would show a wrong step.
    for (int i = 0; i < 2; ++i)
      ExpectModelInstance(a, c.parts.data.Get()[i].model, "parts[" + std::to_string(i) + "].model.");
    EXPECT_EQ(c.camera.Get(), 0xCAu);
  }
  {
    FixedAsset a("volumeUnion");
    ASSERT_TRUE(a.Fix());
    ExpectModelInstance(a, a.At<Vuva::volumeUnion>().model, "model.");
  }
}

TEST(EngineRecordFixup, ModelPrototypeCollisionTree) {
  FixedAsset a("Model");
  ASSERT_TRUE(a.Fix());
  const auto& m = a.At<World::ModelPrototypeAsset>();
  EXPECT_POINTS_AT(m.allCollKDTree, "allCollKDTree");
  const auto* tree = static_cast<const Math::CollKDTree*>(m.allCollKDTree.Get());
  // The model's pointer leads to the tree, and the tree's own header has to be converted as well:
  // its branches begin right after 16 bytes.
  EXPECT_EQ(tree->branchList.Raw(), a.Addr("allCollKDTree") + 16);
  EXPECT_EQ(m.childTransformCount.Get(), 2);
  EXPECT_EQ(m.geomCount.Get(), 2);
  EXPECT_EQ(m.connectTriCount.Get(), 1u);
  EXPECT_EQ(m.shadowMaxDepth.Get(), 10.0f);
}

TEST(EngineRecordFixup, SkeletonSkinClusters) {
  FixedAsset a("SkeletonBlob");
  ASSERT_TRUE(a.Fix());
  const auto& s = a.At<World::SkeletonBlobAsset>();
  EXPECT_EQ(s.evalCount, 2);
  EXPECT_EQ(s.skinCount, 2);
  // 12-byte header, 2 evaluators, 1 group: the clusters start at byte 24.
  const auto* skins = &a.At<World::SkeletonBlobAsset::SkinCluster>(24);
  for (int i = 0; i < 2; ++i) {
    const std::string k = "skins[" + std::to_string(i) + "].";
    // Each cluster holds seven references of its own. Going through both clusters catches a wrong
    // cluster size, which the first one alone would hide.
    EXPECT_POINTS_AT(skins[i].parentIndices, k + "parentIndices");
    EXPECT_POINTS_AT(skins[i].mirrorIndices, k + "mirrorIndices");
    EXPECT_POINTS_AT(skins[i].sections, k + "sections");
    EXPECT_POINTS_AT(skins[i].invBindMat, k + "invBindMat");
    EXPECT_POINTS_AT(skins[i].descaleInvBindMat, k + "descaleInvBindMat");
    EXPECT_POINTS_AT(skins[i].rendIndices, k + "rendIndices");
    EXPECT_POINTS_AT(skins[i].wiiVBoneList, k + "wiiVBoneList");
    EXPECT_EQ(skins[i].jointCount, 2 + i);
    EXPECT_EQ(skins[i].invBindMat.Get()[11].Get(), 1.0f);
  }
}

TEST(EngineRecordFixup, SkeletonWithoutSkinsIsLeftUnchanged) {
  Tools::SchemaWriter w(World::kSkeletonBlobAssetRecord);
  auto root = w.Root();
  // A nonzero joint total doesn't stand for any cluster: no cluster is written, so there is no
  // reference to convert.
  root.Set("skinJointTotal", 3);
  root.FollowData("evaluators", TestSupport::CountingBytes(4));
  // The last field, the table of named places, is left empty, so this test compares whole blobs
  // instead of looking up keys.
  FixedAsset a(AssetFixture{"bones", &World::kSkeletonBlobAssetRecord, Util::RTTID_SkeletonBlob, w.Finish(), {}});
  ASSERT_TRUE(a.Fix());
  EXPECT_EQ(a.mem, a.f.bytes);
}

TEST(EngineRecordFixup, SingleWordReferences) {
  const struct {
    const char* fixture;
    u32 wordAt;
    const char* key;
  } cases[] = {
      {"ShaderCodeBlob", 4, "code"},     {"CollisionMesh", 36, "data"},        {"BasicCurve", 4, "data"},
      {"BasicPolygon", 4, "data"},       {"DTRMovieSettings", 0, "MovieName"}, {"SoundBankWrap", 0, "file"},
      {"BoneMask", 4, "BoneWeightData"}, {"CameraFly", 12, "breakKeys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    FixedAsset a(c.fixture);
    ASSERT_TRUE(a.Fix());
    // The kind of target doesn't matter here: only the raw word is compared, so one pointer type
    // serves all the rows.
    EXPECT_EQ(a.At<Pointer32<u8>>(c.wordAt).Raw(), a.Addr(c.key));
  }
  FixedAsset a("DTRMovieSettings");
  ASSERT_TRUE(a.Fix());
  // Follows the fixed pointer to the text, which a comparison of addresses alone wouldn't do.
  EXPECT_STREQ(a.At<Vuva::DTRMovieSettings>().MovieName.Get(), "intro");
}

TEST(EngineRecordFixup, SchemaArrays) {
  const struct {
    const char* fixture;
    u32 arrayAt;
    const char* key;
    u32 count;
  } cases[] = {
      {"Curve", offsetof(Vuva::Curve, Coefficients), "Coefficients", 4},
      {"Curve", offsetof(Vuva::Curve, SegmentLengths), "SegmentLengths", 1},
      // No elements: the data pointer is fixed all the same.
      {"Curve", offsetof(Vuva::Curve, ParamValues), "ParamValues", 0},
      {"TextureAnimationSettings", offsetof(Vuva::TextureAnimationSettings, TextureFrameTable), "TextureFrameTable", 3},
      {"ShadowSettings", offsetof(Vuva::ShadowSettings, multiShadow), "multiShadow", 2},
      {"AnimSequenceNode", offsetof(Vuva::AnimSequenceNodeAsset, Animations), "Animations", 3},
      {"AnimParamNode", offsetof(Vuva::AnimParamNodeAsset, Animations), "Animations", 3},
      {"AnimSelectNode", offsetof(Vuva::AnimSelectNodeAsset, Animations), "Animations", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.key);
    FixedAsset a(c.fixture);
    ASSERT_TRUE(a.Fix());
    // Only the count and the data pointer are read, never an element, so viewing each array as one
    // of bytes is enough. This relies on the array header having the same layout for any element
    // type.
    const auto& array = a.At<Schema::Array<u8>>(c.arrayAt);
    EXPECT_EQ(array.count.Get(), c.count);
    EXPECT_EQ(array.data.Raw(), a.Addr(c.key));
  }
  FixedAsset a("AnimParamNode");
  ASSERT_TRUE(a.Fix());
  EXPECT_EQ(a.At<Vuva::AnimParamNodeAsset>().Parameter.Get(), 0.5f);
}

TEST(EngineRecordFixup, BlendNodeFixesCustomBoneWeightsOnly) {
  FixedAsset a("AnimBlendNode");
  ASSERT_TRUE(a.Fix());
  const auto& n = a.At<World::AnimBlendNodeAsset>();
  EXPECT_POINTS_AT(n.AnimationData, "AnimationData");
  // The two blends differ in how they are weighted: the first has a weight per bone and needs its
  // pointer converted, the second has one weight for all, so its pointer word is mere data.
  const auto* blends = n.AnimationData.Get();
  EXPECT_POINTS_AT(blends[0].BoneWeightData, "AnimationData[0].BoneWeightData");
  EXPECT_EQ(blends[0].BoneWeightData.Get()[1].Get(), 0.5f);
  EXPECT_EQ(blends[1].BoneWeightData.Raw(), 0x1234u);  // uniform weight: left as loaded
  EXPECT_EQ(blends[1].UniformBoneWeight.Get(), 0.75f);
}

// References here count from different starts: the tables from the blob, animations from their
// chunk, and a camera's break keys from the camera. After the fix they are all plain addresses, so
// the same comparison fits each of them.
TEST(EngineRecordFixup, CinematicChunksCountFromTheChunkAndCamerasFromThemselves) {
  FixedAsset a("Cinematic");
  ASSERT_TRUE(a.Fix());
  const auto& c = a.At<World::CinematicAsset>();
  EXPECT_POINTS_AT(c.dataBlock, "dataBlock");
  EXPECT_POINTS_AT(c.chunkTOC, "chunkTOC");
  EXPECT_EQ(c.clipsTable[0].clipID.Get(), 0xC1u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_POINTS_AT(c.ModelTable()[i].model, "modelTable[" + std::to_string(i) + "].model");
    // The model's own places are named "model0." and "model1.", unlike the table entry that leads
    // to it, "modelTable[0].model".
    ExpectModelInstance(a, *c.ModelTable()[i].model.Get(), "model" + std::to_string(i) + ".");
  }
  for (u32 k = 0; k < 2; ++k) {
    const std::string key = "chunk" + std::to_string(k);
    const World::CinematicChunkHeader* chunk = c.Chunk(k);
    EXPECT_EQ(Platform::AddressToWord(chunk), a.Addr(key));
    // The times are 1.5 and 2.5, which tells the two chunks apart.
    EXPECT_EQ(chunk->chunkTime.Get(), 1.5f + k);
    EXPECT_POINTS_AT(chunk->cameraAnim, key + ".cameraAnim");
    EXPECT_POINTS_AT(chunk->cameraAnim.Get()->breakKeys, key + ".camera.breakKeys");
    EXPECT_EQ(chunk->cameraAnim.Get()->breakKeys.Get()[0].Get(), 1u);
    for (int n = 0; n < 2; ++n) {
      EXPECT_POINTS_AT(chunk->Anims()[n].anim, key + ".anims[" + std::to_string(n) + "]");
      EXPECT_EQ(chunk->Anims()[n].modelIndex.Get(), static_cast<u32>(n));
    }
  }
}

// A chunk at byte 4096 of the data block with an animation offset of 64: the
// animation lies 64 bytes past the chunk's start.
TEST(EngineRecordFixup, CinematicAnimationOffsetsAreRelativeToTheChunk) {
  Tools::SchemaWriter w(World::kCinematicAssetRecord);
  auto root = w.Root();
  root.Follow("modelTable", 1)[0].Point("model");
  auto toc = root.Point("chunkTOC", 1);
  // Taken once the table of contents is written, so the data block starts at the current end of
  // the blob.
  const u32 dataBlock = w.Size();
  root.PointAt("dataBlock", dataBlock);
  // Pads so that the next record written, the chunk, lands 4096 bytes into the data block; the
  // assertion below confirms it.
  w.PadTo(dataBlock + 4096);
  auto chunk = toc[0].Point("chunkOffset")[0];
  ASSERT_EQ(chunk.Offset(), dataBlock + 4096);
  auto anims = chunk.Follow("anims", 1);
  // Leaves the animation exactly 64 bytes past the chunk's start, behind the chunk's header and
  // animation table.
  w.PadTo(chunk.Offset() + 64);
  const std::vector<u8> clip = TestSupport::SmallComboClip();
  anims[0].PointData("anim", clip, static_cast<u32>(clip.size()));
  chunk.Point("cameraAnim")[0].FollowData("keys", std::vector<u8>(56, 0));
  FixedAsset a(AssetFixture{"chunk", &World::kCinematicAssetRecord, Util::RTTID_CinematicBlob, w.Finish(), {}});
  // Before the fix the word holds the bare distance 64. The animation table begins 16 bytes into
  // the chunk.
  EXPECT_EQ(a.At<World::CinematicAnim>(dataBlock + 4096 + 16).anim.Raw(), 64u);
  // Before the fix chunkTOC is still an offset into the blob, which is why it can be passed to
  // At(). Afterwards it would be an address and far out of range.
  EXPECT_EQ(a.At<World::CinematicChunkTOC>(a.At<World::CinematicAsset>().chunkTOC.Raw()).chunkOffset.Get(), 4096u);
  ASSERT_TRUE(a.Fix());
  const World::CinematicChunkHeader* c = a.At<World::CinematicAsset>().Chunk(0);
  EXPECT_EQ(Platform::AddressToWord(c), a.Addr(dataBlock + 4096));
  // The three distances add up: data block, plus 4096 to the chunk, plus 64 to the animation.
  EXPECT_EQ(c->Anims()[0].anim.Raw(), a.Addr(dataBlock + 4096 + 64));
}

// The animations of a chunk are combo clips, checked as loaded clips are: a
// clip without frames refuses the whole cinematic, which stays as loaded.
TEST(EngineRecordFixup, CinematicWithAMalformedAnimationIsRefused) {
  FixedAsset a("Cinematic");
  // The second animation of the second chunk is the one spoilt. A fix that wrote while it was
  // still checking could already have changed other words by then.
  const u32 clip = a.f.at.at("chunk1.anims[1]");
  Platform::StoreBE<u32>(&a.mem[clip + offsetof(World::ComboAnimBlobAssetV2, frameDuration)], 0);
  // Copied after the frame duration is set to 0, so the comparison leaves out the test's own edit
  // and shows only what Fix() wrote.
  const std::vector<u8> before = a.mem;
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(a.Fix());
  EXPECT_TRUE(reports.Has("ComboAnimBlob: cinematic animation refused: no frames")) << reports.text();
  EXPECT_TRUE(a.mem == before);
}

TEST(EngineRecordFixup, TemplateBaseHeaderAndLinks) {
  FixedAsset a("TemplateInst");
  ASSERT_TRUE(a.Fix());
  const auto& t = a.At<World::TemplateAsset>();
  EXPECT_EQ(t.base.baseType.Get(), static_cast<u32>(Util::RTTID_TemplateInst));  // hash -> type index
  EXPECT_EQ(t.base.id.Get(), 0x7777u);
  EXPECT_EQ(t.childStartUID.Get(), 0x10000u);
  EXPECT_POINTS_AT(t.links.EventLinksArray.data, "EventLinksArray");
  for (int i = 0; i < 2; ++i) {
    const Vuva::LinkAssetBaseNew& link = t.links.EventLinksArray.data.Get()[i];
    // The event types have no case: only the two pointers are fixed.
    EXPECT_POINTS_AT(link.srcEvent.v, "links[" + std::to_string(i) + "].src");
    EXPECT_POINTS_AT(link.dstEvent.v, "links[" + std::to_string(i) + "].dst");
    // The event type keeps its loaded value, although the pointer beside it is converted.
    EXPECT_EQ(link.srcEvent.type.Get(), 0x2C9D0683);
    EXPECT_EQ(link.dstAssetID.Get(), 0x8000u + i);
    // Follows the pointer and compares all 12 bytes, so the event's data must be both found and
    // unchanged.
    EXPECT_EQ(std::memcmp(link.dstEvent.v.Get(), TestSupport::CountingBytes(12).data(), 12), 0);
  }
}

TEST(EngineRecordFixup, BaseTypeHashNotInTheTableBecomesZero) {
  AssetFixture f = TestSupport::EngineAssetFixture("TemplateInst");
  // Patched in the fixture before FixedAsset copies it. An unknown hash doesn't refuse the blob:
  // the fix succeeds and the word becomes 0.
  Platform::StoreBE<u32>(&f.bytes[offsetof(World::TemplateAsset, base.baseType)], 0x12345678);
  FixedAsset a(f);
  ASSERT_TRUE(a.Fix());
  EXPECT_EQ(a.At<World::TemplateAsset>().base.baseType.Get(), 0u);
}

TEST(EngineRecordFixup, VolumeOfAnotherKindIsNotTouched) {
  AssetFixture f = TestSupport::EngineAssetFixture("volumeUnion");
  // The first word selects the kind of volume. With 3 in place of the model's kind, the words that
  // would be model references are other data, so the whole blob has to stay equal.
  Platform::StoreBE<u32>(&f.bytes[0], 3);
  FixedAsset a(f);
  ASSERT_TRUE(a.Fix());
  EXPECT_EQ(a.mem, a.f.bytes);
}

// The lighting records as the writer lays them out, read through their structs.
TEST(EngineRecordFixup, LightRecordsReadThroughTheirStructs) {
  FixedAsset kit("LightKit");
  ASSERT_TRUE(kit.Fix());
  const auto& k = kit.At<World::LightKitAsset>();
  // The conversions to float and u64 read the stored big-endian fields as native values.
  EXPECT_EQ(float(k.ambientColor.g), 0.5f);
  EXPECT_EQ(float(k.dir[1].color.g), 1.0f);
  EXPECT_EQ(float(k.dir[1].orientation[2]), 1.5f);
  EXPECT_EQ(k.cameraFollow, 1);
  EXPECT_EQ(u64(k.lookupTex), 0x77u);
  EXPECT_EQ(u64(k.gradients[0]), 0u);
  EXPECT_EQ(u64(k.gradients[1]), 0x81u);

  FixedAsset gradient("LightGradient");
  ASSERT_TRUE(gradient.Fix());
  const auto& g = gradient.At<World::LightGradientAsset>();
  // 63 / 64 is 0.984375, which a float holds exactly, so plain equality needs no tolerance.
  EXPECT_EQ(float(g.data[63].r), 63 / 64.0f);
  EXPECT_EQ(float(g.data[63].a), 1.0f);

  FixedAsset scene("LightKitScene");
  ASSERT_TRUE(scene.Fix());
  EXPECT_EQ(u64(scene.At<Vuva::LightKitSceneAsset>().Environment), 0x40u);

  FixedAsset fx("GlobalFX");
  ASSERT_TRUE(fx.Fix());
  EXPECT_EQ(u64(fx.At<Vuva::GlobalFX>().LineAAImmediateModel), 0x52u);
}

// Records without references are still checked against the blob.
TEST(EngineRecordFixup, RecordsWithoutReferencesAreCheckedAndLeftAsLoaded) {
  for (const char* name :
       {"RenderMode", "VertexDecl", "Texture", "ImmediateModel", "LightGradient", "LightKit", "LightKitScene",
        "GlobalFX"}) {
    SCOPED_TRACE(name);
    FixedAsset a(name);
    ASSERT_TRUE(a.Fix());
    EXPECT_EQ(a.mem, a.f.bytes);
    // Cutting 8 bytes off the end leaves a blob too short for its record, though the bytes that
    // remain are unchanged.
    std::vector<u8> cut(a.f.bytes.begin(), a.f.bytes.end() - 8);
    // Calls FixBlob directly because Fix() would turn any failure into false; here the result has
    // to be Refused.
    EXPECT_EQ(Schema::FixBlob(a.f.tid, cut.data(), static_cast<u32>(cut.size())), Schema::FixResult::Refused);
  }
}

}  // namespace
