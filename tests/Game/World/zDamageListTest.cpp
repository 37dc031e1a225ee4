// The damage list: twelve hits at most, each with its scene frame, and
// forgetting hits of earlier frames by filling each gap from the end.
#include "Game/World/zDamageList.h"

#include "Game/App/zGame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The damage doubles as the hit's identity. It is repeated in hitLocation.x so that a copy which
// loses the later fields is noticed.
zNPCGetsDamageInfo Hit(float damage) {
  zNPCGetsDamageInfo info;
  info.damageHP = damage;
  info.hitSource = 7;
  info.hitLocation = xVec3{damage, 1.0f, 2.0f};
  return info;
}

// AddToDamageList stamps each hit with the global gSceneFrameCount. The tests set that counter
// freely, so it is saved and put back for whatever runs next.
class DamageListTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = gSceneFrameCount; }
  void TearDown() override { gSceneFrameCount = saved; }
  // A list holding one hit per frame given, its damage the frame number.
  void Fill(const std::vector<u32>& frames) {
    list.Init();
    for (u32 f : frames) {
      gSceneFrameCount = f;
      list.AddToDamageList(Hit(static_cast<float>(f)));
    }
  }
  // Returns the frames in slot order. The check inside relies on Fill's rule that damage equals
  // frame, so it only suits lists built that way.
  std::vector<u32> Frames() const {
    std::vector<u32> out;
    for (u32 i = 0; i < list.GetDamageListSize(); ++i) {
      EXPECT_EQ(list.GetDamageInfo(i)->damageHP, static_cast<float>(list.damageListFrames[i]))
          << "entry " << i << " moved without its frame";
      out.push_back(list.damageListFrames[i]);
    }
    return out;
  }

  u32 saved = 0;
  zDamageList list;
};

TEST_F(DamageListTest, HitsAreCopiedWithTheirFrameAndTheThirteenthIsIgnored) {
  list.Init();
  EXPECT_EQ(list.GetDamageListSize(), 0u);
  EXPECT_EQ(list.GetDamageInfo(0), nullptr);
  gSceneFrameCount = 40;
  for (int i = 1; i <= 13; ++i) list.AddToDamageList(Hit(static_cast<float>(i)));
  ASSERT_EQ(list.GetDamageListSize(), 12u);
  EXPECT_EQ(list.GetDamageInfo(12), nullptr);
  EXPECT_EQ(list.GetDamageInfo(11)->damageHP, 12.0f) << "the thirteenth hit replaced nothing";
  const zNPCGetsDamageInfo* first = list.GetDamageInfo(0);
  EXPECT_EQ(first->damageHP, 1.0f);
  EXPECT_EQ(first->hitSource, 7u);
  EXPECT_EQ(first->hitLocation.x, 1.0f);
  EXPECT_EQ(list.damageListFrames[0], 40u);
  list.Init();
  EXPECT_EQ(list.GetDamageListSize(), 0u);
}

TEST_F(DamageListTest, ClearingKeepsTheHitsOfTheFrameAndLaterFilledFromTheEnd) {
  struct Case {
    std::vector<u32> frames;
    u32 clearBefore;
    std::vector<u32> kept;  // by slot
  };
  // A frame equal to the limit is kept. In {9, 1, 8, 2, 7, 3} with limit 6, the 3 at the end is
  // itself old and goes, 7 fills the gap left by 1, and 2 goes too, which leaves {9, 7, 8}.
  const Case cases[] = {
      {{5, 9, 3, 10}, 6, {10, 9}},
      {{1, 2, 7, 8}, 6, {8, 7}},
      {{7, 1, 2, 3}, 6, {7}},
      {{6, 7, 8}, 6, {6, 7, 8}},
      {{1, 2, 3}, 6, {}},
      {{}, 6, {}},
      {{9, 1, 8, 2, 7, 3}, 6, {9, 7, 8}},
  };
  for (const Case& c : cases) {
    Fill(c.frames);
    list.ClearHitList(c.clearBefore);
    EXPECT_EQ(Frames(), c.kept) << "case " << &c - cases;
    // Slots between the new size and the old one must carry the removed mark rather than a stale
    // frame.
    for (u32 i = list.GetDamageListSize(); i < c.frames.size(); ++i)
      EXPECT_EQ(list.damageListFrames[i], zDamageList::kRemoved) << "case " << &c - cases << " slot " << i;
  }
}

TEST_F(DamageListTest, AClearedListTakesNewHitsAgain) {
  Fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Only 11 and 12 survive. They move to slots 1 and 0, so the next hit has to land in slot 2, not
  // behind the old twelfth entry.
  list.ClearHitList(11);
  EXPECT_EQ(Frames(), (std::vector<u32>{12, 11}));
  gSceneFrameCount = 13;
  list.AddToDamageList(Hit(13.0f));
  EXPECT_EQ(Frames(), (std::vector<u32>{12, 11, 13}));
}

}  // namespace
