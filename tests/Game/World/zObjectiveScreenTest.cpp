// The objective screen's slots: two lists of 16, the lowest free slot first,
// state 0 frees a slot, the same objective is listed once.
#include "Engine/Util/RTTID.h"
#include "Game/World/zObjective.h"
#include "Game/World/zObjectiveScreen.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace objective_screen_test {

using Screen = zObjectiveScreen;

// Drives the one shared objective screen through its real calls and reads its slot masks back.
// FreeSlots holds a 16-bit mask per list in which a set bit is a free slot, so a cleared list
// reads 0xFFFF. Create lists an objective and returns its slot, and the Removed state sets the
// slot's bit again. Since Screen::Get() outlives a test, the fixture clears it both before and
// after each one.
class ObjectiveScreenTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Screen::Get()->Clear();
  }
  void TearDown() override {
    Screen::Get()->Clear();
    ObjectWorld::TearDown();
  }
  zObjective* Objective(u64 uid) {
    std::vector<u8> blob(sizeof(Vuva::Objective), 0);
    // The uid goes in high byte first, as records are big-endian: for 0x5100, byte 6 becomes 0x51
    // and byte 7 becomes 0.
    for (int i = 0; i < 8; ++i) blob[i] = static_cast<u8>(uid >> (56 - 8 * i));
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_Objective].wmlType;
    return Activate<zObjective>(Insert(uid, hash, blob));
  }
  static u8 Create(u8 list, zObjective* o) { return Screen::Get()->CreateObjective(list, 5, 1, "text", "hint", o); }
};

TEST_F(ObjectiveScreenTest, ASecondObjectiveTakesTheNextSlotAndAThirdTheSlotARemovedFirstFreed) {
  Screen* s = Screen::Get();
  zObjective* a = Objective(0x5100);
  zObjective* b = Objective(0x5200);
  zObjective* c = Objective(0x5300);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Create(0, a), 0);
  EXPECT_EQ(Create(0, b), 1);
  // Slots 0 and 1 are taken, so bits 0 and 1 are gone: 0xFFFF becomes 0xFFFC.
  EXPECT_EQ(s->FreeSlots[0], 0xFFFC);
  EXPECT_EQ(s->FreeSlots[1], 0xFFFF) << "the other list is untouched";

  s->SetObjectiveState(0, 1, Screen::eObjectiveState_Completed, 1, 1);
  EXPECT_EQ(s->FreeSlots[0], 0xFFFC) << "a completed objective keeps its slot";
  s->SetObjectiveState(0, 0, Screen::eObjectiveState_Removed, 0, 1);
  // Freeing slot 0 sets bit 0 again, while b still holds bit 1: 0xFFFC becomes 0xFFFD.
  EXPECT_EQ(s->FreeSlots[0], 0xFFFD);
  EXPECT_EQ(Create(0, c), 0);
  EXPECT_EQ(Create(1, a), 0) << "each list has its own slots";
}

TEST_F(ObjectiveScreenTest, TheSameObjectiveIsListedOnceAndAFullListGivesNoSlot) {
  Screen* s = Screen::Get();
  zObjective* a = Objective(0x5100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Create(0, a), 0);
  EXPECT_EQ(Create(0, a), Screen::kNoSlot) << "already listed";
  EXPECT_EQ(s->FreeSlots[0], 0xFFFE);

  // A null objective is exempt from the listed-once rule, so fifteen of them can fill slots 1 to
  // 15 behind a.
  for (int i = 1; i < Screen::kSlotsPerList; ++i) EXPECT_EQ(Create(0, nullptr), i);
  EXPECT_EQ(s->FreeSlots[0], 0);
  EXPECT_EQ(Create(0, nullptr), Screen::kNoSlot) << "a 17th";
}

TEST_F(ObjectiveScreenTest, ListsOtherThanZeroAndOneAndSlotsOf16OrMoreChangeNothing) {
  Screen* s = Screen::Get();
  zObjective* a = Objective(0x5100);
  for (u8 list : {u8{2}, u8{7}, u8{255}}) {
    EXPECT_EQ(Create(list, a), Screen::kNoSlot) << int(list);
    s->SetObjectiveState(list, 0, Screen::eObjectiveState_Removed, 0, 0);
    s->Announce(list, 0, true, true, true, true);
  }
  EXPECT_EQ(s->FreeSlots[0], 0xFFFF);
  EXPECT_EQ(s->FreeSlots[1], 0xFFFF);
  EXPECT_EQ(s->objectives[0].count + s->objectives[1].count, 0u);

  EXPECT_EQ(Create(0, a), 0);
  // Slot 16 would lie one past the mask's highest bit, so it has to be refused and not shifted
  // into the mask.
  for (u8 slot : {u8{16}, u8{255}}) s->SetObjectiveState(0, slot, Screen::eObjectiveState_Removed, 0, 0);
  EXPECT_EQ(s->FreeSlots[0], 0xFFFE);
}

}  // namespace objective_screen_test
