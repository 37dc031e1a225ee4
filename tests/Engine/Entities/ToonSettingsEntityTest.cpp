// A toon settings asset activates to an entity with no behaviour and gives it
// back when its last user goes.
#include "Engine/Entities/ToonSettingsEntity.h"

#include "tests/Support/AssetFixtures.h"
#include "tests/Support/EntityTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ToonSettingsEntityTest, AnAssetBecomesAStubEntityWhileItIsUsed) {
  TestSupport::EntityWorld world;
  World::EntityHandleBase* h = world.Add(0x39, Util::RTTID_ToonSettings, TestSupport::CountingBytes(16));
  const Util::Referrer a(&world), b(&h);
  h->Activate(a);
  h->Activate(b);
  auto* e = dynamic_cast<World::ToonSettingsStubEntity*>(h->GetEntity());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->typeID, static_cast<u32>(Util::RTTID_ToonSettings));
  EXPECT_EQ(e->GetAssetID(), 0x39u);
  h->Deactivate(a);
  EXPECT_EQ(h->GetEntity(), e) << "still used";
  h->Deactivate(b);
  EXPECT_EQ(h->GetEntity(), nullptr);
}

}  // namespace
