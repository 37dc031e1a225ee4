// The typed-slot fix-up's cases of game records: every declaration whose
// schema name the fix-up lists is its case, the records known by other names
// are found by those, and sub-objects in a link's slot are fixed through them.
#include "Core/x/xString.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Game/Camera/xCam.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(TypedSlotCases, EveryListedDeclarationIsItsCase) {
  const char* names[] = {
      // Registered for their type-table rows or as records of their own.
      "PlayerCustomizationMaster", "PlayerCustomizationTrainer", "PlayerCustomizationBodyType",
      "PlayerCustomizationColorSet", "PlayerCustomizationFighter", "PlayerCustomizationLoadSet",
      "PlayerCustomizationMaterialSet", "PlayerCustomizationPreset", "PlayerCustomizationTattooSet",
      "PlayerCustomizationTextureSet", "Exercise", "Exercise2", "ExerciseProgram", "ExerciseSession", "Accomplishment",
      "PlayerTemplate", "PlayerRespawnPoint", "OverlayAnimationSet", "SoundFX", "SoundFXMultiple", "SoundCue",
      "AnimList", "AnimSound", "CamDriverParamWrap", "zUI", "xEntAsset",
      // Known by the fix-up's names.
      "LoadingScreenElement", "NetProxy", "CamBaseParamWrap",
      // The header alone.
      "CylinderAsset", "NPC_FB_Brain_Move_Base", "NPC_FB_Brain_Move_Single", "ProjectileSpawner", "SoundEntity",
      "Surface", "xBaseEnt", "zUIMessageTarget", "ZZTestMaterial"};
  for (const char* name : names) {
    EXPECT_TRUE(Schema::IsListedCase(name)) << name;
    EXPECT_NE(Schema::FindWmlCase(xStrHash(name)), nullptr) << name;
  }
  for (const char* header : {"Surface", "xBaseEnt", "ZZTestMaterial"})
    EXPECT_EQ(Schema::FindWmlCase(xStrHash(header)), &Vuva::kxBaseAssetRecord) << header;
  // The old names are no cases.
  for (const char* old : {"LoadingScreenSlide", "xNetProxyAsset", "_CamBaseParams", "PlayerCustomizationBody"}) {
    EXPECT_FALSE(Schema::IsListedCase(old)) << old;
    EXPECT_EQ(Schema::FindWmlCase(xStrHash(old)), nullptr) << old;
  }
  EXPECT_FALSE(Schema::IsListedCase(nullptr));
}

// A link record whose destination slot holds a sub-object of type
// (written by fill), fixed up as a loaded blob; the fixed blob lives as long
// as the result.
struct FixedLink {
  std::unique_ptr<u8[]> bytes;
  u32 size = 0;
  const Vuva::LinkAssetBaseNew* link() const { return reinterpret_cast<const Vuva::LinkAssetBaseNew*>(bytes.get()); }
  const u8* sub() const { return static_cast<const u8*>(link()->dstEvent.v.Get()); }
  u32 SubWord(u32 at) const { return Platform::LoadBE<u32>(sub() + at); }
  u32 BlobWord(u32 offset) const { return Platform::AddressToWord(bytes.get()) + offset; }
};

template <class Fill>
FixedLink Link(const Schema::Record& type, u32 typeHash, Fill fill) {
  Tools::SchemaWriter w(Vuva::kLinkAssetBaseNewRecord);
  auto root = w.Root();
  root.SlotAt("srcEvent", 1, 0);
  fill(root.Slot("dstEvent", type, typeHash));
  const std::vector<u8> blob = w.Finish();
  FixedLink out;
  out.size = static_cast<u32>(blob.size());
  out.bytes = std::make_unique<u8[]>(blob.size());
  std::memcpy(out.bytes.get(), blob.data(), blob.size());
  EXPECT_TRUE(Schema::Fix(Vuva::kLinkAssetBaseNewRecord, out.bytes.get(), out.size,
                          Platform::AddressToWord(out.bytes.get())));
  return out;
}

TEST(TypedSlotCases, SubObjectsAreFixedThroughTheirCases) {
  // A loading screen's slide: its immediate instance's settings.
  const Schema::Record* slide = Schema::FindWmlCase(xStrHash("LoadingScreenElement"));
  ASSERT_NE(slide, nullptr);
  u32 settingsAt = 0;
  FixedLink a = Link(*slide, xStrHash("LoadingScreenElement"), [&](Tools::SchemaWriter::Node n) {
    settingsAt = n.Embed("ImmediateData").Point("rendSettings", 2)[0].Offset();
  });
  const auto* element = reinterpret_cast<const Vuva::LoadingScreenSlide*>(a.sub());
  EXPECT_EQ(element->ImmediateData.rendCount, 2);
  EXPECT_EQ(Platform::AddressToWord(element->ImmediateData.rendSettings.Get()), a.BlobWord(settingsAt));

  // The camera's base parameters: the sensitivity multipliers' data.
  const Schema::Record* cam = Schema::FindWmlCase(xStrHash("CamBaseParamWrap"));
  ASSERT_NE(cam, nullptr);
  u32 dataAt = 0;
  FixedLink b = Link(*cam, xStrHash("CamBaseParamWrap"), [&](Tools::SchemaWriter::Node n) {
    dataAt = n.PointData("aimSensitivityMultipliers", Tools::BigEndianFloats({1.5f, 2.0f}));
  });
  const auto* params = reinterpret_cast<const _CamBaseParams*>(b.sub());
  ASSERT_EQ(params->aimSensitivityMultipliers.count, 2u);
  EXPECT_EQ(Platform::AddressToWord(params->aimSensitivityMultipliers.data.Get()), b.BlobWord(dataAt));
  EXPECT_EQ(params->aimSensitivityMultipliers.data.Get()[1], 2.0f);

  // A surface holds the header alone: its type hash becomes the type's index.
  const u32 surface = xStrHash("Surface");
  struct Case {
    u32 baseType;
    unsigned index;
  };
  const Case cases[] = {{Tools::TypeHash("Counter"), Util::RTTID_FindTypeByHash(Tools::TypeHash("Counter"))},
                        {0x12345679u, 0}};
  ASSERT_NE(cases[0].index, 0u);
  for (const Case& c : cases) {
    FixedLink s = Link(*Schema::FindWmlCase(surface), surface, [&](Tools::SchemaWriter::Node n) {
      n.Set("baseType", c.baseType).SetU64("id", 0x77);
    });
    EXPECT_EQ(static_cast<u32>(s.link()->dstEvent.type.Get()), surface);
    EXPECT_EQ(s.SubWord(8), c.index) << std::hex << c.baseType;
    EXPECT_EQ(Platform::LoadBE<u64>(s.sub()), 0x77u) << "the rest of the header as it was";
  }
}

}  // namespace
