// Objectives from their asset factory: a zeroed object whose icon and
// screen slots are none, handed to Init, which keeps the record and calls
// the registered hook once.
#include "Engine/Util/RTTID.h"
#include "Game/World/zObjective.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace objective_test {

struct HookCall {
  zObjective* objective;
  const Vuva::Objective* asset;
  u8 iconSlot;
};
std::vector<HookCall> gCalls;

void RecordInit(zObjective* objective, const Vuva::Objective* asset) {
  gCalls.push_back({objective, asset, objective->iconSlot});
}

class ObjectiveTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    gCalls.clear();
  }
  void TearDown() override {
    zObjectiveSetInitHook(nullptr);
    ObjectWorld::TearDown();
  }
  zObjective* Objective(u64 uid) {
    std::vector<u8> blob(sizeof(Vuva::Objective), 0);
    for (int i = 0; i < 8; ++i) blob[i] = static_cast<u8>(uid >> (56 - 8 * i));
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_Objective].wmlType;
    return Activate<zObjective>(Insert(uid, hash, blob));
  }
};

TEST_F(ObjectiveTest, TheFactoryBuildsAnObjectiveWithoutSlotsAndInitKeepsItsRecord) {
  zObjectiveSetInitHook(&RecordInit);
  zObjective* o = Objective(0x4100);
  ASSERT_NE(o, nullptr);
  const auto* asset = static_cast<const Vuva::Objective*>(World::GetEntityManager()->FindAsset(0x4100));
  EXPECT_EQ(o->objectiveAsset, asset);
  EXPECT_EQ(o->iconSlot, zObjective::kNoSlot);
  EXPECT_EQ(o->screenSlot, zObjective::kNoSlot);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].objective, o);
  EXPECT_EQ(gCalls[0].asset, asset);
  EXPECT_EQ(gCalls[0].iconSlot, zObjective::kNoSlot) << "the slot is none before Init";

  // Without a hook, Init keeps the record and nothing more.
  zObjectiveSetInitHook(nullptr);
  zObjective* other = Objective(0x4200);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_NE(other->objectiveAsset, nullptr);
}

}  // namespace objective_test
