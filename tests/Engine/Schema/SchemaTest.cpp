// The declaration engine: what its check refuses, how the fix relocates, the
// typed-slot dispatch, and the registrations of the engine's declarations.
#include "Core/x/xString.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/AnimNodeAsset.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>

namespace {

using namespace Schema;

// --- Records of these tests ------------------------------------------------------

struct Leaf {
  BE<u32> count;
  Pointer32<u8> bytes;  // count bytes
};
struct Wide {
  BE<u64> id;
};
struct Pair {
  Pointer32<Leaf> a;
  Pointer32<Leaf> b;
  Pointer32<Wide> wide;
  Pointer32<const char> name;
};
// A chain of typed sub-objects.
struct Link {
  TypedSlot next;
  BE<u32> value;
  BE<u32> pad;
};

constinit const Field kLeafFields[] = {
    SCHEMA_VALUE(Leaf, count),
    SCHEMA_POINTER(Leaf, bytes, Data(1, SCHEMA_COUNT(Leaf, count))),
};
constinit const Record kLeafRecord = SCHEMA_RECORD(Leaf, "Leaf", kLeafFields, 4);
constinit const Field kWideFields[] = {SCHEMA_VALUE(Wide, id)};
constinit const Record kWideRecord = SCHEMA_RECORD(Wide, "Wide", kWideFields, 8);
constinit const Field kPairFields[] = {
    SCHEMA_POINTER(Pair, a, Items(kLeafRecord)),
    SCHEMA_POINTER(Pair, b, Items(kLeafRecord)),
    SCHEMA_POINTER(Pair, wide, Items(kWideRecord)),
    SCHEMA_POINTER(Pair, name, Text()),
};
constinit const Record kPairRecord = SCHEMA_RECORD(Pair, "Pair", kPairFields, 8);
constinit const Field kLinkFields[] = {
    SCHEMA_SLOT(Link, next),
    SCHEMA_VALUE(Link, value),
};
constinit const Record kLinkRecord = SCHEMA_RECORD(Link, "SchemaTestLink", kLinkFields, 4);
const u32 kLinkHash = xStrHash("SchemaTestLink");

// The typed-slot case of the test records, only while a test needs it.
class LinkCase {
 public:
  LinkCase() { SetWmlCase(kLinkHash, &kLinkRecord); }
  ~LinkCase() { SetWmlCase(kLinkHash, nullptr); }
};

// A well-formed pair: a and b name two leaves of 3 and 2 bytes.
std::vector<u8> GoodPair() {
  Tools::SchemaWriter w(kPairRecord);
  auto root = w.Root();
  root.Point("a")[0].PointData("bytes", {1, 2, 3});
  root.Point("b")[0].PointData("bytes", {4, 5});
  root.Point("wide")[0].SetU64("id", 42);
  root.PointText("name", "pair");
  return w.Finish();
}

u32 Word(const std::vector<u8>& blob, u32 at) { return Platform::LoadBE<u32>(&blob[at]); }
void SetWord(std::vector<u8>& blob, u32 at, u32 v) { Platform::StoreBE<u32>(&blob[at], v); }
u32 AddressOf(const std::vector<u8>& blob) { return Platform::AddressToWord(blob.data()); }

// --- The check ---------------------------------------------------------------------

// Each fault leaves the blob unchanged and is reported with the type and field.
TEST(SchemaCheck, RefusesWhatDoesNotFitAndNamesTheField) {
  const std::vector<u8> good = GoodPair();
  const u32 leafA = Word(good, 0), leafB = Word(good, 4);
  const struct {
    const char* what;
    void (*spoil)(std::vector<u8>&, u32 leafA, u32 leafB);
    const char* report;
  } cases[] = {
      {"a past the end", [](std::vector<u8>& b, u32, u32) { SetWord(b, 0, static_cast<u32>(b.size()) + 4); },
       "Pair.a at byte"},
      {"a leaf that runs off the end",
       [](std::vector<u8>& b, u32, u32) { SetWord(b, 0, static_cast<u32>(b.size()) - 4); }, "Pair.a"},
      {"more bytes than the blob", [](std::vector<u8>& b, u32 a, u32) { SetWord(b, a, 0x7FFFFFFF); }, "Leaf.bytes"},
      {"a misaligned leaf", [](std::vector<u8>& b, u32 a, u32) { SetWord(b, 0, a + 2); }, "misaligned"},
      {"a misaligned wide record", [](std::vector<u8>& b, u32, u32) { SetWord(b, 8, Word(b, 8) + 4); }, "Pair.wide"},
      {"a name without its end",
       [](std::vector<u8>& b, u32, u32) {
         b.back() = 'x';
         SetWord(b, 12, static_cast<u32>(b.size()) - 1);
       },
       "not terminated"},
      {"both pointers at one leaf", [](std::vector<u8>& b, u32 a, u32) { SetWord(b, 4, a); }, "word fixed twice"},
      // A leaf at byte 12: its count is the pair's name pointer, which the fix changes.
      {"a count the fix would change", [](std::vector<u8>& b, u32, u32) { SetWord(b, 0, 12); },
       "changed by the fix but read"},
  };
  (void)leafB;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> blob = good;
    c.spoil(blob, leafA, leafB);
    const std::vector<u8> before = blob;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(Fix(kPairRecord, blob.data(), static_cast<u32>(blob.size()), AddressOf(blob)));
    EXPECT_EQ(blob, before);
    EXPECT_TRUE(reports.Has("Pair refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
  }
}

TEST(SchemaCheck, BlobShorterThanItsRecordOrOffWordBoundary) {
  std::vector<u8> blob = GoodPair();
  EXPECT_FALSE(Check(kPairRecord, blob.data(), 12));
  std::vector<u8> shifted(blob.size() + 4);
  std::memcpy(shifted.data() + 2, blob.data(), blob.size());
  EXPECT_FALSE(Check(kPairRecord, shifted.data() + 2, static_cast<u32>(blob.size())));
}

// A fixed blob holds addresses, which no longer lie inside it as offsets.
TEST(SchemaCheck, FixingTwiceIsRefused) {
  TestSupport::AssetFixture f = TestSupport::EngineAssetFixture("Material");
  std::vector<u8> blob = f.bytes;
  ASSERT_EQ(FixBlob(f.tid, blob.data(), static_cast<u32>(blob.size())), FixResult::Fixed);
  const std::vector<u8> fixed = blob;
  TestSupport::ReportCapture reports;
  EXPECT_EQ(FixBlob(f.tid, blob.data(), static_cast<u32>(blob.size())), FixResult::Refused);
  EXPECT_EQ(blob, fixed);
  EXPECT_TRUE(reports.Has("Material refused")) << reports.text();
}

TEST(SchemaCheck, VisitorIsToldEveryOffsetAndCount) {
  struct Collector : Visitor {
    void Offset(u32 at) override { offsets.insert(at); }
    void Count(u32 at, Scalar s) override { counts.insert({at, s}); }
    std::set<u32> offsets;
    std::set<std::pair<u32, Scalar>> counts;
  } v;
  const std::vector<u8> blob = GoodPair();
  ASSERT_TRUE(Check(kPairRecord, blob.data(), static_cast<u32>(blob.size()), &v));
  const u32 leafA = Word(blob, 0), leafB = Word(blob, 4);
  EXPECT_EQ(v.offsets, (std::set<u32>{0, 4, 8, 12, leafA + 4, leafB + 4}));
  EXPECT_EQ(v.counts, (std::set<std::pair<u32, Scalar>>{{leafA, Scalar::U32}, {leafB, Scalar::U32}}));
}

// Floats declared within a range: NaN, the infinities and numbers outside it
// are refused and named; the ends of the range and numbers inside it pass.
struct Timed {
  BE<float> seconds;
  BE<float> pair[2];
};
constinit const Field kTimedFields[] = {
    SCHEMA_VALUE(Timed, seconds).Within(0.0f, 100.0f),
    SCHEMA_VALUE(Timed, pair).Finite(),
};
constinit const Record kTimedRecord = SCHEMA_RECORD(Timed, "Timed", kTimedFields, 4);

TEST(SchemaCheck, FloatsOutsideTheirDeclaredRangeAreRefused) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float seconds, first, second;
    const char* refused;  // the field named, or null when the blob passes
  } cases[] = {
      {0, 0, 0, nullptr},           {100, -3e38f, 3e38f, nullptr}, {2.5f, 1, -1, nullptr},
      {nan, 0, 0, "Timed.seconds"}, {inf, 0, 0, "Timed.seconds"},  {-inf, 0, 0, "Timed.seconds"},
      {-0.5f, 0, 0, "Timed.seconds"}, {100.5f, 0, 0, "Timed.seconds"}, {1, 0, nan, "Timed.pair"},
      {1, -inf, 0, "Timed.pair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " " << c.first << " " << c.second);
    Tools::SchemaWriter w(kTimedRecord);
    w.Root().Set("seconds", c.seconds).Set("pair", c.first, 0).Set("pair", c.second, 1);
    std::vector<u8> blob = w.FinishUnchecked();
    const std::vector<u8> before = blob;
    TestSupport::ReportCapture reports;
    EXPECT_EQ(Fix(kTimedRecord, blob.data(), static_cast<u32>(blob.size()), AddressOf(blob)), c.refused == nullptr);
    EXPECT_EQ(blob, before);
    if (c.refused) {
      EXPECT_TRUE(reports.Has("Timed refused")) << reports.text();
      EXPECT_TRUE(reports.Has(c.refused)) << reports.text();
      EXPECT_TRUE(reports.Has("a number out of range")) << reports.text();
    }
  }
}

// Integers declared within a range, as counts that size memory are: the ends
// pass, one past them is refused. A skeleton's joint and morph-weight totals
// size every instance's buffers, so a damaged skeleton asking for millions of
// weights is refused at load rather than sizing a model block past memory.
struct Counted {
  BE<u32> total;
  BE<s16> shift;
  u8 pad[2];
};
constinit const Field kCountedFields[] = {
    SCHEMA_VALUE(Counted, total).Within(0, 256),
    SCHEMA_VALUE(Counted, shift).Within(-8, 8),
};
constinit const Record kCountedRecord = SCHEMA_RECORD(Counted, "Counted", kCountedFields, 4);

TEST(SchemaCheck, IntegersOutsideTheirDeclaredRangeAreRefused) {
  const struct {
    u32 total;
    s32 shift;
    const char* refused;
  } cases[] = {{0, -8, nullptr}, {256, 8, nullptr}, {257, 0, "Counted.total"}, {0xFFFFFFFFu, 0, "Counted.total"},
               {1, -9, "Counted.shift"}, {1, 9, "Counted.shift"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " " << c.shift);
    Tools::SchemaWriter w(kCountedRecord);
    w.Root().Set("total", c.total).Set("shift", c.shift);
    std::vector<u8> blob = w.FinishUnchecked();
    TestSupport::ReportCapture reports;
    EXPECT_EQ(Fix(kCountedRecord, blob.data(), static_cast<u32>(blob.size()), AddressOf(blob)), c.refused == nullptr);
    if (c.refused) {
      EXPECT_TRUE(reports.Has(c.refused) && reports.Has("a number out of range")) << reports.text();
    }
  }
  const struct {
    const char* field;
    u32 value;
    bool fixed;
  } skeletons[] = {{"skinJointTotal", 256, true}, {"skinJointTotal", 257, false}, {"morphWeightTotal", 256, true},
                   {"morphWeightTotal", 872480768, false}};
  for (const auto& c : skeletons) {
    SCOPED_TRACE(testing::Message() << c.field << " " << c.value);
    Tools::SchemaWriter w(World::kSkeletonBlobAssetRecord);
    w.Root().Set(c.field, c.value);
    std::vector<u8> blob = w.FinishUnchecked();
    TestSupport::ReportCapture reports;
    EXPECT_EQ(FixBlob(Util::RTTID_SkeletonBlob, blob.data(), static_cast<u32>(blob.size())),
              c.fixed ? FixResult::Fixed : FixResult::Refused);
  }
}

// --- The fix -----------------------------------------------------------------------

TEST(SchemaFix, OffsetsBecomeAddressesAndZeroBecomesTheBase) {
  std::vector<u8> blob = GoodPair();
  const std::vector<u8> loaded = blob;
  const u32 base = AddressOf(blob);
  ASSERT_TRUE(Fix(kPairRecord, blob.data(), static_cast<u32>(blob.size()), base));
  const Pair& p = *reinterpret_cast<const Pair*>(blob.data());
  EXPECT_EQ(p.a.Raw(), base + Word(loaded, 0));
  EXPECT_EQ(p.b->bytes.Get()[1], 5);
  EXPECT_EQ(p.wide->id.Get(), 42u);
  EXPECT_STREQ(p.name.Get(), "pair");

  // A bone mask whose weights start at its own first byte: offset 0 is the
  // blob's address.
  Tools::SchemaWriter w(World::kBoneMaskAssetRecord);
  w.Root().Set("BoneWeightCount", 2);
  std::vector<u8> mask = w.Finish();
  ASSERT_EQ(Word(mask, 4), 0u);
  ASSERT_EQ(FixBlob(Util::RTTID_BoneMask, mask.data(), static_cast<u32>(mask.size())), FixResult::Fixed);
  EXPECT_EQ(Word(mask, 4), AddressOf(mask));
}

TEST(SchemaFix, BaseOtherThanTheBlobsAddress) {
  std::vector<u8> blob = GoodPair();
  const u32 a = Word(blob, 0);
  ASSERT_TRUE(Fix(kPairRecord, blob.data(), static_cast<u32>(blob.size()), 0x10000));
  EXPECT_EQ(Word(blob, 0), 0x10000 + a);
}

TEST(SchemaFix, TypeWithoutRoutineIsFixedAsItIs) {
  std::vector<u8> blob = TestSupport::CountingBytes(16);
  EXPECT_EQ(FixBlob(Util::RTTID_RawBlob, blob.data(), 16), FixResult::Fixed);
  EXPECT_EQ(blob, TestSupport::CountingBytes(16));
  EXPECT_EQ(FixBlob(Util::g_rttidMaxType, blob.data(), 16), FixResult::Refused);
}

// --- Typed slots -------------------------------------------------------------------

// A chain of n links, each slot naming the next; the last names nothing.
std::vector<u8> Chain(int n, bool checked = true) {
  Tools::SchemaWriter w(kLinkRecord);
  auto node = w.Root();
  for (int i = 1; i < n; ++i) {
    node.Set("value", i);
    node = node.Slot("next", kLinkRecord);
  }
  return checked ? w.Finish() : w.FinishUnchecked();
}

TEST(SchemaSlots, SubObjectsAreFixedByTheirTypeCase) {
  LinkCase linkCase;
  std::vector<u8> blob = Chain(3);
  const u32 second = Word(blob, 4), third = Word(blob, second + 4);
  const u32 base = AddressOf(blob);
  ASSERT_TRUE(Fix(kLinkRecord, blob.data(), static_cast<u32>(blob.size()), base));
  EXPECT_EQ(Word(blob, 4), base + second);
  EXPECT_EQ(Word(blob, second + 4), base + third);
  EXPECT_EQ(Word(blob, third + 4), base);  // the last one's 0 becomes the base
}

TEST(SchemaSlots, TypeWithoutCaseFixesOnlyThePointer) {
  std::vector<u8> blob = Chain(3);  // no case registered: only the first slot
  const std::vector<u8> loaded = blob;
  const u32 second = Word(blob, 4);
  ASSERT_TRUE(Fix(kLinkRecord, blob.data(), static_cast<u32>(blob.size()), AddressOf(blob)));
  EXPECT_EQ(Word(blob, 4), AddressOf(blob) + second);
  EXPECT_EQ(Word(blob, second + 4), Word(loaded, second + 4));
}

TEST(SchemaSlots, LoopsAndDeepChainsAreRefused) {
  LinkCase linkCase;
  std::vector<u8> loop = Chain(2);
  SetWord(loop, Word(loop, 4) + 4, 0);  // the second names the first again
  SetWord(loop, Word(loop, 4), kLinkHash);
  EXPECT_FALSE(Check(kLinkRecord, loop.data(), static_cast<u32>(loop.size())));
  std::vector<u8> deep = Chain(40, false);
  EXPECT_FALSE(Check(kLinkRecord, deep.data(), static_cast<u32>(deep.size())));
  std::vector<u8> fine = Chain(20);
  EXPECT_TRUE(Check(kLinkRecord, fine.data(), static_cast<u32>(fine.size())));
}

TEST(SchemaSlots, FixWmlTypeDispatchesByTypeNameHash) {
  LinkCase linkCase;
  std::vector<u8> blob = Chain(3);
  const u32 second = Word(blob, 4), third = Word(blob, second + 4);
  const u32 base = AddressOf(blob);
  // The second link as a sub-object of the blob.
  ASSERT_TRUE(Vuva::FixWmlType(base, static_cast<int>(kLinkHash), blob.data() + second, static_cast<u32>(blob.size())));
  EXPECT_EQ(Word(blob, 4), second);  // the first link is not its business
  EXPECT_EQ(Word(blob, second + 4), base + third);
  // A hash without a case does nothing; a sub-object outside the blob is refused.
  std::vector<u8> other = Chain(2);
  const std::vector<u8> loaded = other;
  EXPECT_TRUE(Vuva::FixWmlType(AddressOf(other), 0x12345678, other.data(), static_cast<u32>(other.size())));
  EXPECT_EQ(other, loaded);
  EXPECT_FALSE(Vuva::FixWmlType(AddressOf(other), static_cast<int>(kLinkHash), other.data() + 64, 16));
}

// --- The engine's declarations ------------------------------------------------------

// Every record reachable from the engine's declarations, each once.
void Collect(const Record* r, std::set<const Record*>& out) {
  if (!r || !out.insert(r).second) return;
  for (u16 i = 0; i < r->fieldCount; ++i) {
    Collect(r->fields[i].record, out);
    Collect(r->fields[i].target.record, out);
  }
  for (u16 i = 0; i < r->stepCount; ++i) Collect(r->steps[i].items.record, out);
}

bool InsideRecord(const Record& r, const FieldRef& ref) {
  if (ref.scope != Scope::Self) return true;
  return ref.offset + ScalarSize(ref.scalar) <= r.size && ScalarSize(ref.scalar) != 0;
}

TEST(SchemaDeclarations, EngineRecordsAreWellFormed) {
  std::set<const Record*> all;
  for (const auto& f : TestSupport::EngineAssetFixtures()) Collect(f.record, all);
  EXPECT_GE(all.size(), 40u);
  for (const Record* r : all) {
    SCOPED_TRACE(r->name);
    EXPECT_TRUE(r->align == 1 || r->align == 2 || r->align == 4 || r->align == 8);
    EXPECT_EQ(r->size % r->align, 0u);
    for (u16 i = 0; i < r->fieldCount; ++i) {
      const Field& f = r->fields[i];
      SCOPED_TRACE(f.name);
      EXPECT_LE(f.offset + f.size, r->size);
      if (f.kind != Kind::Value && f.kind != Kind::Embed) {
        EXPECT_EQ(f.offset % 4, 0);
      }
      if (f.kind == Kind::Embed) {
        EXPECT_EQ(f.size, f.record->size * f.elems);
      }
      if (f.kind == Kind::Value && f.scalar != Scalar::None) {
        EXPECT_EQ(f.size, ScalarSize(f.scalar) * f.elems);
      }
      EXPECT_TRUE(InsideRecord(*r, f.target.count));
      EXPECT_TRUE(InsideRecord(*r, f.cond.a));
      EXPECT_TRUE(InsideRecord(*r, f.bound));
      // Records with data following them are pointed at one at a time.
      if (f.target.record) {
        EXPECT_TRUE(f.target.record->stepCount == 0 || f.target.count.scope == Scope::None);
      }
    }
    for (u16 i = 0; i < r->stepCount; ++i) EXPECT_TRUE(InsideRecord(*r, r->steps[i].items.count));
  }
}

TEST(SchemaDeclarations, TableRowsHaveTheirRoutines) {
  using namespace Util;
  const unsigned withRoutine[] = {
      RTTID_VertexDecl,
      RTTID_ShaderCodeBlob,
      RTTID_SkeletonBlob,
      RTTID_GenericShader,
      RTTID_StaticGeometry,
      RTTID_SkinGeometry,
      RTTID_ImmediateGeometry,
      RTTID_Texture,
      RTTID_LightGradient,
      RTTID_LightKit,
      RTTID_LightKitScene,
      RTTID_GlobalFX,
      RTTID_Curve,
      RTTID_RenderMode,
      RTTID_Effect,
      RTTID_Material,
      RTTID_TextureAnimationSettings,
      RTTID_DTRMovieSettings,
      RTTID_Model,
      RTTID_ShadowSettings,
      RTTID_ImmediateModel,
      RTTID_AnimBlendNode,
      RTTID_AnimParamNode,
      RTTID_AnimSelectNode,
      RTTID_AnimSequenceNode,
      RTTID_BoneMask,
      RTTID_CameraFlyBlob,
      RTTID_Clip,
      RTTID_CinematicBlob,
      RTTID_CollisionMeshBlob,
      RTTID_SoundBankWrap,
      RTTID_Basic3D,
      RTTID_BasicCurve,
      RTTID_BasicPolygon,
      RTTID_UIDModelReference,
      RTTID_TemplateInst,
      RTTID_Font,
      // Checked only: a clip's counts, offsets and indices, a movie's name and
      // offsets, a string table's texts, a glyph blob's map and glyphs.
      RTTID_ComboAnimBlob,
      RTTID_ScaleformBlob,
      RTTID_StringsAsset,
      RTTID_FontAssetBlob,
  };
  for (unsigned tid : withRoutine) EXPECT_NE(g_rttidDataTable[tid].fixCB, nullptr) << g_rttidDataTable[tid].tidName;
  // Blobs read as plain data are never visited.
  for (unsigned tid : {RTTID_RawBlob, RTTID_GestureBlob, RTTID_NuiSpeechGrammarBlob}) {
    EXPECT_EQ(g_rttidDataTable[tid].fixCB, nullptr) << g_rttidDataTable[tid].tidName;
  }
  // A declaration's schema name hashes to its row's type hash (the fly-through,
  // collision mesh and cinematic rows are named otherwise).
  for (const auto& f : TestSupport::EngineAssetFixtures()) {
    if (f.tid == 0 || f.name == "BasicPolygon") continue;
    EXPECT_EQ(xStrHash(f.record->name), g_rttidDataTable[f.tid].wmlType) << f.name;
  }
}

TEST(SchemaDeclarations, SchemaRecordsAreTypedSlotCases) {
  for (const char* name :
       {"xBaseAsset", "xBaseScene", "LinkAsset", "LinkAssetBaseNew", "TemplateInst", "Curve", "BasicCurve",
        "BasicPolygon", "Basic3D", "Clip", "UIDModelReference", "volumeUnion", "TextureAnimationSettings",
        "DTRMovieSettings", "SoundBankWrap", "ShadowSettings", "AnimSequenceNode", "AnimParamNode", "AnimSelectNode"}) {
    EXPECT_NE(FindWmlCase(xStrHash(name)), nullptr) << name;
  }
  // Engine layouts that are not schema records have no case.
  for (const char* name : {"Material", "Effect", "StaticGeometry", "Model", "CameraFly"}) {
    EXPECT_EQ(FindWmlCase(xStrHash(name)), nullptr) << name;
  }
}

}  // namespace
