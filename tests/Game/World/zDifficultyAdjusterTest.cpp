// The difficulty adjuster: its record, written by the tools and fixed as a
// typed sub-object under its schema name, and the object its factory builds.
#include "Game/World/zDifficultyAdjuster.h"

#include "Core/x/xString.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Carries one record through its whole life: the schema writer lays it out, the bytes go to an
// aligned buffer and are fixed up there, and the typed view and the factory's object then read
// that same buffer. The pointers inside can be followed only after the fix-up succeeds. The object
// keeps the record's address, so the buffer has to outlive it.
TEST(DifficultyAdjusterTest, TheToolsWriteItsRecordAndTheFactoryKeepsIt) {
  const u32 hash = xStrHash("DifficultyAdjuster");
  ASSERT_EQ(Schema::FindWmlCase(hash), &Vuva::kDifficultyAdjusterRecord);

  Tools::SchemaWriter w(Vuva::kDifficultyAdjusterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x0000000300000041ull, hash, 1);
  root.PointData("CoopNPCHealthScale", Tools::BigEndianFloats({1.0f, 1.5f}));
  root.PointData("CoopNPCDamageScale", Tools::BigEndianFloats({1.0f, 0.75f, 0.5f}));
  root.PointData("MultiNPCDamageScale", Tools::BigEndianFloats({2.0f}));
  const std::vector<u8> written = w.Finish();

  std::vector<u8> store(written.size() + 8, 0);
  // Rounds the address up to a multiple of 8: one ending in 3 becomes 10, and the mask brings it
  // down to 8. The shift is at most 7 bytes, which the 8 spare bytes of the store cover.
  u8* blob = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
  std::memcpy(blob, written.data(), written.size());
  ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(blob), static_cast<int>(hash), blob,
                               static_cast<u32>(written.size())));
  const auto* asset = reinterpret_cast<const Vuva::zDifficultyAdjusterAsset*>(blob);
  ASSERT_EQ(asset->CoopNPCHealthScale.count, 2u);
  EXPECT_EQ(asset->CoopNPCHealthScale.data.Get()[1], 1.5f);
  ASSERT_EQ(asset->CoopNPCDamageScale.count, 3u);
  EXPECT_EQ(asset->CoopNPCDamageScale.data.Get()[2], 0.5f);
  // Nothing was written for this array, so it has to come back empty, while its three neighbours
  // keep their own counts.
  EXPECT_EQ(asset->MultiNPCHealthScale.count, 0u);
  ASSERT_EQ(asset->MultiNPCDamageScale.count, 1u);
  EXPECT_EQ(asset->MultiNPCDamageScale.data.Get()[0], 2.0f);

  World::Entity* e = Vuva::zDifficultyAdjusterAsset::Create(nullptr, blob);
  auto* adjuster = dynamic_cast<zDifficultyAdjuster*>(e);
  ASSERT_NE(adjuster, nullptr);
  EXPECT_EQ(adjuster->asset, asset);
  EXPECT_EQ(adjuster->id, 0x0000000300000041ull);
  EXPECT_EQ(adjuster->baseFlags, 1u);
  EXPECT_EQ(adjuster->linkArray, nullptr);
  adjuster->Deactivate();

  // A null record yields no object at all, not one with default values.
  EXPECT_EQ(Vuva::zDifficultyAdjusterAsset::Create(nullptr, nullptr), nullptr);
}

}  // namespace
