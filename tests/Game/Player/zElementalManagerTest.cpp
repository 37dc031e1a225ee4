// The elemental manager: which hits are elemental, merging a frame's hits,
// the 32-entry queue, ageing, and an element becoming active once enough of
// its damage lies within the window, until its time runs out.
#include "Game/Player/zElementalManager.h"

#include <gtest/gtest.h>

namespace {

using namespace Vuva;

// An element type is written through the out parameter and the return value says whether the
// source counts. The numeric neighbours 32 and 36 are listed so that a widened range check would
// fail here, and a refused source must also leave the queue empty.
TEST(ElementalManagerTest, OnlyElectricalFireAndFrostHitsAreElemental) {
  struct Case {
    u32 source;
    bool elemental;
    eElemental type;
  };
  const Case cases[] = {
      {33, true, eElementalElectricity}, {34, true, eElementalFire}, {35, true, eElementalIce},
      {0, false, eElementalNone},        {1, false, eElementalNone}, {22, false, eElementalNone},
      {32, false, eElementalNone},       {36, false, eElementalNone},
  };
  for (const Case& c : cases) {
    eElemental out = eElementalNone;
    EXPECT_EQ(zElementalManager::GetElementalType(static_cast<eHitSource>(c.source), out), c.elemental) << c.source;
    EXPECT_EQ(out, c.type) << c.source;
    zElementalManager m;
    m.AddElementalDamage(static_cast<eHitSource>(c.source), 10.0f);
    EXPECT_EQ(m.m_elementalDamage.Size(), c.elemental ? 1u : 0u) << c.source;
  }
}

// Comparing addresses shows that the function returns a reference to the member itself. Whatever
// is neither ice nor electricity falls through to the fire timer, so writing through the result
// for the any, all or none value would change fire's time.
TEST(ElementalManagerTest, EachWordHasItsActiveTime) {
  zElementalManager m;
  EXPECT_EQ(&m.GetAssociatedTime(eElementalIce), &m.m_iceActiveTime);
  EXPECT_EQ(&m.GetAssociatedTime(eElementalElectricity), &m.m_electricityActiveTime);
  for (eElemental e : {eElementalFire, eElementalAny, eElementalAll, eElementalNone})
    EXPECT_EQ(&m.GetAssociatedTime(e), &m.m_fireActiveTime) << e;
  for (eElemental e : {eElementalFire, eElementalIce, eElementalElectricity})
    EXPECT_EQ(m.GetAssociatedTime(e), -1.0f) << "not active at the start: " << e;
}

// Merging depends on age: a hit joins an entry of its own element that is still at age 0. Fire 10
// and fire 5 therefore become 15 in entry 0, although a frost hit came between them.
TEST(ElementalManagerTest, HitsOfOneElementInOneFrameMakeOneEntry) {
  zElementalManager m;
  m.AddElementalDamage(eHitSourceMIRB_Fire, 10.0f);
  m.AddElementalDamage(eHitSourceMIRB_Frost, 3.0f);
  m.AddElementalDamage(eHitSourceMIRB_Fire, 5.0f);
  ASSERT_EQ(m.m_elementalDamage.Size(), 2u);
  EXPECT_EQ(m.m_elementalDamage.At(0).m_type, eElementalFire);
  EXPECT_EQ(m.m_elementalDamage.At(0).m_damage, 15.0f);
  EXPECT_EQ(m.m_elementalDamage.At(1).m_damage, 3.0f);

  // The next frame's fire is an entry of its own, and the windows tell them
  // apart by age.
  m.Update(0.5f);
  m.AddElementalDamage(eHitSourceMIRB_Fire, 4.0f);
  EXPECT_EQ(m.m_elementalDamage.Size(), 3u);
  // The window includes its end: the 15 aged exactly 0.5 counts, giving 15 + 4 = 19. With a window
  // of 0.4 just the new 4 is left.
  EXPECT_EQ(m.GetTotalElementalDamage(eElementalFire, 0.5f), 19.0f);
  EXPECT_EQ(m.GetTotalElementalDamage(eElementalFire, 0.4f), 4.0f);
  EXPECT_EQ(m.GetTotalElementalDamage(eElementalIce, 1.0f), 3.0f);
  EXPECT_EQ(m.GetTotalElementalDamage(eElementalElectricity, 1.0f), 0.0f);
}

TEST(ElementalManagerTest, TheThirtyThirdEntryDropsTheOldest) {
  zElementalManager m;
  for (int i = 1; i <= 33; ++i) {
    m.AddElementalDamage(eHitSourceMIRB_Electrical, static_cast<float>(i));
    m.Update(0.01f);  // a frame apart: no merging
  }
  ASSERT_EQ(m.m_elementalDamage.Size(), 32u);
  EXPECT_EQ(m.m_elementalDamage.At(0).m_damage, 2.0f);
  EXPECT_EQ(m.m_elementalDamage.At(31).m_damage, 33.0f);
  // The damages 1 to 33 add up to 561, and the dropped first entry takes 1 away, which leaves 560.
  // The window of 100 seconds is far longer than the total age, so nothing is left out for being
  // old.
  EXPECT_FLOAT_EQ(m.GetTotalElementalDamage(eElementalElectricity, 100.0f), 33.0f * 34.0f / 2.0f - 1.0f);
}

TEST(ElementalManagerTest, EnoughDamageInTheWindowActivatesTheElementUntilItsTimeRunsOut) {
  zElementalManager m;
  m.AddElementalDamage(eHitSourceMIRB_Fire, 25.0f);
  m.AddElementalDamage(eHitSourceMIRB_Frost, 6.0f);
  m.Update(0.5f);
  EXPECT_FALSE(m.AffectedByElemental(eElementalFire, 26.0f, 1.0f, 3.0f)) << "not enough";
  EXPECT_FALSE(m.AffectedByElemental(eElementalFire, 20.0f, 0.4f, 3.0f)) << "older than the window";
  EXPECT_EQ(m.m_fireActiveTime, -1.0f);
  ASSERT_TRUE(m.AffectedByElemental(eElementalFire, 20.0f, 1.0f, 3.0f));
  EXPECT_EQ(m.m_fireActiveTime, 3.0f);
  // A threshold of 1000 over an empty window could not be met by the queue, so a true result
  // proves that a running timer answers before any damage is summed. The 9 seconds passed in are
  // ignored.
  EXPECT_TRUE(m.AffectedByElemental(eElementalFire, 1000.0f, 0.0f, 9.0f)) << "already active";
  EXPECT_EQ(m.m_fireActiveTime, 3.0f) << "the running time is kept";

  // While fire is active its hits are not recorded and nothing ages; other
  // elements' hits still are.
  m.AddElementalDamage(eHitSourceMIRB_Fire, 50.0f);
  m.AddElementalDamage(eHitSourceMIRB_Frost, 2.0f);
  m.Update(2.9f);
  EXPECT_NEAR(m.m_fireActiveTime, 0.1f, 1e-5f);
  // The three entries are fire 25, frost 6 and frost 2. The second frost hit stays separate
  // because the first already has an age of 0.5.
  ASSERT_EQ(m.m_elementalDamage.Size(), 3u);
  EXPECT_EQ(m.GetTotalElementalDamage(eElementalFire, 0.5f), 25.0f);
  EXPECT_EQ(m.m_elementalDamage.At(0).m_age, 0.5f);
  EXPECT_EQ(m.m_elementalDamage.At(2).m_age, 0.0f);

  // Time up: everything is forgotten.
  m.Update(0.2f);
  EXPECT_EQ(m.m_elementalDamage.Size(), 0u);
  for (eElemental e : {eElementalFire, eElementalIce, eElementalElectricity})
    EXPECT_EQ(m.GetAssociatedTime(e), -1.0f) << e;
  // This is the same call that succeeded earlier. It fails now because the 25 points of fire went
  // with the queue, so an element needs fresh damage to become active again.
  EXPECT_FALSE(m.AffectedByElemental(eElementalFire, 20.0f, 1.0f, 3.0f));
}

TEST(ElementalManagerTest, OnlyTheFirstActiveElementCountsDown) {
  zElementalManager m;
  m.AddElementalDamage(eHitSourceMIRB_Frost, 10.0f);
  m.AddElementalDamage(eHitSourceMIRB_Electrical, 10.0f);
  ASSERT_TRUE(m.AffectedByElemental(eElementalIce, 10.0f, 1.0f, 2.0f));
  ASSERT_TRUE(m.AffectedByElemental(eElementalElectricity, 10.0f, 1.0f, 5.0f));
  // Both timers are running, yet one update takes a second from ice alone: 2 becomes 1 while
  // electricity stays at 5.
  m.Update(1.0f);
  EXPECT_EQ(m.m_iceActiveTime, 1.0f);
  EXPECT_EQ(m.m_electricityActiveTime, 5.0f);
  m.Update(1.0f);  // ice runs out: electricity goes with it
  EXPECT_EQ(m.m_iceActiveTime, -1.0f);
  EXPECT_EQ(m.m_electricityActiveTime, -1.0f);
  EXPECT_EQ(m.m_elementalDamage.Size(), 0u);
}

}  // namespace
