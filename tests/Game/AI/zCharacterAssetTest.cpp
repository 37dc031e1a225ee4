// The character record's accessors on a record the tools wrote: its
// animation sets, its jaw flapper's parameters and its texture-swap
// materials.
#include "Game/AI/zNPCEntity.h"

#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Writes each ID with its highest byte first, as the record expects its raw data:
// 0x0000000500000001 becomes 00 00 00 05 00 00 00 01.
std::vector<u8> BigEndianUIDs(const std::vector<u64>& uids) {
  std::vector<u8> out;
  for (u64 v : uids)
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<u8>(v >> (8 * k)));
  return out;
}

class CharacterAssetTest : public ::testing::Test {
 protected:
  // A character record as the tools write it, fixed up in place.
  const zCharacterAsset* Written(const std::vector<u64>& materials) {
    Tools::SchemaWriter w(Vuva::kCharacterAssetsRecord);
    auto root = w.Root();
    root.Embed("ModelInstance").SetU64("modelPrototypeID", 0x00000002000000A0ull);
    root.SetU64("AnimationSet", 0x0000000200000093ull).SetU64("OverlayAnimationSet", 0x0000000200000094ull);
    root.Embed("JawFlap")
        .Set("JawRootBone", 7)
        .Set("Orientation", 3)
        .Set("MouthOpenPitchMax", 42.5)
        .Set("FullyClosedProportion", 0.25);
    // An empty list leaves the field out altogether, which gives the record without materials for
    // the second half of the test.
    if (!materials.empty()) root.PointData("DiffuseTextureSwapMaterials", BigEndianUIDs(materials));
    const std::vector<u8> written = w.Finish();
    // The 8 spare bytes leave room to round the start up to a multiple of 8, which skips at most 7
    // bytes.
    store.assign(written.size() + 8, 0);
    u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
    std::memcpy(at, written.data(), written.size());
    // The fix-up changes the bytes in place, so it has to run before any accessor is used.
    EXPECT_TRUE(Schema::Fix(Vuva::kCharacterAssetsRecord, at, static_cast<u32>(written.size()),
                            Platform::AddressToWord(at)));
    return reinterpret_cast<const zCharacterAsset*>(at);
  }

  // Holds the record that Written returned last. Another call refills it, so earlier pointers must
  // not be used afterwards.
  std::vector<u8> store;
};

TEST_F(CharacterAssetTest, TheAccessorsAnswerTheWrittenFields) {
  const zCharacterAsset* chr = Written({0x0000000500000001ull, 0x0000000500000002ull, 0x0000000500000003ull});
  EXPECT_EQ(chr->GetAnimationSetID(), 0x0000000200000093ull);
  EXPECT_EQ(chr->GetOverlayAnimationSetID(), 0x0000000200000094ull);
  const Vuva::JawFlapParams* jaw = chr->GetJawFlapParams();
  EXPECT_EQ(reinterpret_cast<const u8*>(jaw), reinterpret_cast<const u8*>(chr) + 144)
      << "the jaw flap lies at byte 144 of the record";
  EXPECT_EQ(jaw->JawRootBone, 7);
  EXPECT_EQ(jaw->Orientation, 3);
  EXPECT_EQ(jaw->MouthOpenPitchMax, 42.5f);
  EXPECT_EQ(jaw->FullyClosedProportion, 0.25f);
  // This field was never set by the writer, so it reads as zero.
  EXPECT_EQ(jaw->MouthClosedPitchMin, 0.0f);
  EXPECT_EQ(chr->GetDiffuseTextureSwapMaterialUID(0), 0x0000000500000001ull);
  EXPECT_EQ(chr->GetDiffuseTextureSwapMaterialUID(2), 0x0000000500000003ull);
  EXPECT_EQ(chr->GetDiffuseTextureSwapMaterialUID(3), 0u) << "past the three materials";

  // From here on chr is stale, because both records use the same store.
  const zCharacterAsset* bare = Written({});
  EXPECT_EQ(bare->GetDiffuseTextureSwapMaterialUID(0), 0u);
  EXPECT_EQ(bare->GetOverlayAnimationSetID(), 0x0000000200000094ull);
}

}  // namespace
