// Groups: items found at set-up, adding and removing, random picks from a
// bag without repeats, passing events on to all items or to picks, the
// renamed "... Group Contents" events, entities shown and hidden at once,
// groups inside groups, entity-handle groups, players, resets and save data.
#include "Core/x/xGroup.h"

#include "Core/x/xGameHost.h"
#include "Core/x/xRand.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;

// Builds groups over probes, calls them directly or sends them events, and checks both the item
// lists and what reached the items. A group is authored with uids, which it turns into items at
// set-up; events sent to it are then handled by the group, passed on, or both. Deliveries gather
// in the static ProbeObject::log, so a test with several sends clears it between them to see each
// one alone.
const u32 kGroupEv = 0xABCD;

using TestSupport::GroupRecipe;

class GroupTest : public TestSupport::ObjectWorld {
 protected:
  // Which probes received the event, in order.
  std::vector<u64> Receivers(u32 event) {
    std::vector<u64> r;
    for (const auto& d : ProbeObject::log) {
      // A probe that got the event twice is listed twice, so comparing the whole vector also
      // catches double deliveries.
      if (d.event == event) r.push_back(d.to);
    }
    return r;
  }
};

TEST_F(GroupTest, SetupFindsTheItemsInOrder) {
  Probe(3);
  Probe(1);
  xGroup* g = Group(0x100, {.items = {1, 0x777, 3}});
  EXPECT_TRUE(g->baseFlags & eBaseFlag_IsGroup);
  // Capacity counts the authored uids, found or not, which leaves room for 0x777 when it turns up
  // later.
  EXPECT_EQ(g->GetMaxCapacity(), 3);
  EXPECT_EQ(g->GetNumItems(), 2u) << "a uid that names nothing is skipped";
  EXPECT_EQ(g->GetItem(0)->id, 1u);
  EXPECT_EQ(g->GetItem(1)->id, 3u);
  EXPECT_EQ(g->GetItem(2), nullptr);
  EXPECT_EQ(g->flg_group, static_cast<u32>(eGroup_SetUp | eGroup_HoldsObjects));
  EXPECT_FALSE(g->IsDynamic());
  // Items loaded later are found once the scene is left.
  Probe(0x777);
  EXPECT_EQ(g->GetNumItems(), 2u);
  xGroup::SceneExit();
  EXPECT_EQ(g->GetNumItems(), 3u);
}

TEST_F(GroupTest, AddingAndRemovingItems) {
  ProbeObject* a = Probe(1);
  ProbeObject* b = Probe(2);
  ProbeObject* c = Probe(3);
  // One authored item and a dynamic size of 2 give room for two items: the larger number counts,
  // not the sum.
  xGroup* g = Group(0x100, {.items = {1}, .maxDynamicSize = 2});
  EXPECT_TRUE(g->IsDynamic());
  EXPECT_EQ(g->GetNumItems(), 1u);
  g->AddItem(a);
  g->AddItem(nullptr);
  EXPECT_EQ(g->GetNumItems(), 1u) << "no repeats, no null";
  Vuva::EventAny add(8);
  // The item travels as a uid at byte 0 of the record, not as a pointer.
  add.SetU64(0, 2);
  zEntEvent(g, eEvent_GroupAddItem, &add);
  EXPECT_EQ(g->GetNumItems(), 2u);
  g->AddItem(c);
  EXPECT_EQ(g->GetNumItems(), 2u) << "full at the larger of item count and dynamic size";
  zEntEvent(g, eEvent_GroupAddItem);  // no record: nothing
  add.SetU64(0, 0x999);
  zEntEvent(g, eEvent_GroupAddItem, &add);
  EXPECT_EQ(g->GetNumItems(), 2u);
  zEntEvent(g, eEvent_GroupRemoveItem, nullptr);
  add.SetU64(0, 1);
  zEntEvent(g, eEvent_GroupRemoveItem, &add);
  EXPECT_EQ(g->GetNumItems(), 1u);
  // Removal does not keep the order: from {1, 2}, taking out 1 leaves 2 at index 0. An index held
  // across a removal may name another item.
  EXPECT_EQ(g->GetItem(0), b) << "the last item moved into the hole";
  zEntEvent(g, eEvent_GroupEmptyList);
  EXPECT_EQ(g->GetNumItems(), 0u);
  EXPECT_TRUE(ProbeObject::log.empty()) << "item events are not passed on";
}

TEST_F(GroupTest, ABagHandsOutEachItemOnceAndNeverOneTwiceRunning) {
  Probe(1);
  Probe(2);
  Probe(3);
  xGroup* g = Group(0x100, {.items = {1, 2, 3}, .flags = eGroupAsset_Random | eGroupAsset_NoRepeats});
  // A fixed seed gives the same picks on each run, so a failing round can be repeated.
  xrand_Seed(5);
  g->GetNumItems();
  u64 previous = 0;
  for (int round = 0; round < 200; ++round) {
    std::set<u64> bag;
    for (int i = 0; i < 3; ++i) {
      xBase* pick = g->GetRandomItem();
      ASSERT_NE(pick, nullptr);
      // previous is carried from one round to the next, so this also covers the refill, where the
      // last item of one bag could otherwise come first in the next. It starts at 0, a uid none of
      // the probes has.
      EXPECT_NE(pick->id, previous) << "round " << round;
      previous = pick->id;
      bag.insert(pick->id);
    }
    EXPECT_EQ(bag.size(), 3u) << "each item once per bag, round " << round;
  }
  xGroup* plain = Group(0x200, {.items = {1, 2}});
  EXPECT_EQ(plain->GetRandomItem(), nullptr) << "not a random group";
  xGroup* empty = Group(0x300, {.flags = eGroupAsset_Random});
  EXPECT_EQ(empty->GetRandomItem(), nullptr);
}

TEST_F(GroupTest, EventsArePassedOnToAllOrToPicks) {
  Probe(1);
  Probe(2);
  Probe(3);
  ProbeObject* sender = Probe(9);
  xGroup* one = Group(0x100, {.items = {1, 2, 3}, .maxItemsToSelect = 1});
  xGroup* two = Group(0x200, {.items = {1, 2, 3}, .maxItemsToSelect = 2});
  xGroup* picks = Group(0x300, {.items = {1, 2, 3}, .flags = eGroupAsset_Random | eGroupAsset_NoRepeats, .maxItemsToSelect = 2});
  for (xGroup* g : {one, two, picks}) g->Setup();  // as the scene does at set-up
  zEntEvent(sender, one, kGroupEv);
  // The limit of 1 does not narrow the delivery here: a group that is not random passes the event
  // to all its items.
  EXPECT_EQ(Receivers(kGroupEv), (std::vector<u64>{1, 2, 3}));
  EXPECT_EQ(ProbeObject::log[0].from, 9u) << "the group's own sender";
  ProbeObject::log.clear();
  zEntEvent(two, kGroupEv);
  EXPECT_TRUE(ProbeObject::log.empty()) << "no picks and more than one to select: nothing";
  zEntEvent(picks, kGroupEv);
  const std::vector<u64> got = Receivers(kGroupEv);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0], got[1]);
}

TEST_F(GroupTest, GroupContentsEventsAreRenamed) {
  ProbeObject* a = Probe(1, {}, 0);
  Probe(2);
  xGroup* g = Group(0x100, {.items = {1, 2}});
  const struct {
    u32 sent, received;
    size_t receivers;  // only enabled items run their functions
  } cases[] = {
      {eEvent_EnableGroupContents, eEvent_Enable, 2},
      {eEvent_DisableGroupContents, eEvent_Disable, 2},
      {eEvent_ResetGroupContents, eEvent_Reset, 0},
      {eEvent_Enable, eEvent_Enable, 2},
  };
  // The order of the cases matters, as each starts from the state the last one left. Probe 1
  // begins disabled and the first case enables it; the second disables both probes, which is why
  // the Reset after it reaches neither. The final Enable shows that disabled items still take that
  // event.
  for (const auto& c : cases) {
    ProbeObject::log.clear();
    zEntEvent(g, c.sent);
    EXPECT_EQ(Receivers(c.received).size(), c.receivers) << xEventName(c.sent);
    EXPECT_EQ(ProbeObject::log.size(), c.receivers) << "nothing else";
  }
  EXPECT_TRUE(xBaseIsEnabled(a));
  ProbeObject::log.clear();
  zEntEvent(g, eEvent_Reset);
  EXPECT_TRUE(ProbeObject::log.empty()) << "Reset resets the group itself";
}

TEST_F(GroupTest, FastVisibilityReachesEntitiesDirectly) {
  TestSupport::ProbeEntity* shown = EntityProbe(1);
  TestSupport::ProbeEntity* off = EntityProbe(2, 0);
  Probe(3);
  xGroup* g = Group(0x100, {.items = {1, 2, 3}});
  zEntEvent(g, eEvent_FastInvisible);
  EXPECT_FALSE(xEntIsVisible(shown));
  EXPECT_EQ(Receivers(eEvent_FastInvisible), (std::vector<u64>{3})) << "an enabled entity gets no event";
  EXPECT_TRUE(xEntIsVisible(off)) << "a disabled entity gets the event, which it ignores while disabled";
  zEntEvent(g, eEvent_FastVisible);
  EXPECT_TRUE(xEntIsVisible(shown));
}

TEST_F(GroupTest, GroupsInsideGroups) {
  ProbeObject* a = Probe(1);
  ProbeObject* b = Probe(2);
  Probe(3);
  xGroup* inner = Group(0x200, {.items = {2}});
  xGroup* outer = Group(0x100, {.items = {1, 0x200}, .maxDynamicSize = 4});
  outer->GetNumItems();
  inner->GetNumItems();
  EXPECT_TRUE(outer->ContainsBase_Recursive(a));
  EXPECT_TRUE(outer->ContainsBase_Recursive(b));
  EXPECT_TRUE(outer->ContainsUID_Recursive(2));
  EXPECT_FALSE(outer->ContainsUID_Recursive(3));
  EXPECT_FALSE(outer->ContainsBase_Recursive(nullptr));
  // A group inside itself ends the search with a report.
  outer->AddItem(outer);
  TestSupport::ReportCapture reports;
  // Uid 3 is in neither group, so no match can end the search early and it follows the nesting
  // down to the depth limit.
  EXPECT_FALSE(outer->ContainsUID_Recursive(3));
  EXPECT_TRUE(reports.Has("nest deeper")) << reports.text();
}

TEST_F(GroupTest, GroupsOfEntityHandles) {
  Insert(0x51, 0xBDE21A8D, std::vector<u8>(8, 1));  // raw blobs: no scripted objects
  Insert(0x52, 0xBDE21A8D, std::vector<u8>(8, 2));
  ProbeObject* p = Probe(1);
  xGroup* g = Group(0x100, {.items = {0x51, 0x52}, .flags = eGroupAsset_Random | eGroupAsset_EntityHandles});
  EXPECT_EQ(g->GetNumItems(), 2u);
  EXPECT_EQ(g->flg_group & eGroup_HoldsHandles, static_cast<u32>(eGroup_HoldsHandles));
  EXPECT_EQ(g->GetItem(0), nullptr) << "a handle is no scripted object";
  EXPECT_EQ(g->GetItemHandle(1)->blobUID, 0x52u);
  EXPECT_TRUE(g->ContainsUID_Recursive(0x52));
  // The group is random, so the null comes from its holding handles; GetRandomHandle is the call
  // that picks from it.
  EXPECT_EQ(g->GetRandomItem(), nullptr);
  ASSERT_NE(g->GetRandomHandle(), nullptr);
  TestSupport::ReportCapture reports;
  g->AddItem(p);
  EXPECT_EQ(g->GetNumItems(), 2u);
  EXPECT_TRUE(reports.Has("entity handles"));
  zEntEvent(g, kGroupEv);  // nothing to deliver to
  EXPECT_TRUE(ProbeObject::log.empty());
}

// The game's players as the game layer would give them.
class Players : public xGameHost {
 public:
  int PlayerCount() override { return static_cast<int>(list.size()); }
  // i has to be from 0 to PlayerCount() - 1, as the vector's operator[] does not check it.
  xBase* Player(int i) override { return list[static_cast<std::size_t>(i)]; }
  std::vector<xBase*> list;
};

TEST_F(GroupTest, TheAllPlayersGroupTakesEveryPlayer) {
  // The top byte of a 32-bit uid moves into the upper word and the low 24 bits stay: 0x8F012CAB
  // becomes 0x8F and 0x012CAB. A value that already has upper bits comes back unchanged.
  EXPECT_EQ(World::UID_Make64Bit(0x8F012CABull), 0x0000008F'00012CABull);
  EXPECT_EQ(World::UID_Make64Bit(0x1'00000005ull), 0x1'00000005ull);
  Players players;
  players.list = {Probe(1), Probe(2)};
  xGameSetHost(&players);
  // The group has to carry the widened uid for AddAllPlayers to find it.
  xGroup* g = Group(World::UID_Make64Bit(xGroup::kAllPlayersGroupUID), {.maxDynamicSize = 4});
  g->Setup();  // the scene sets its groups up first
  xGroup::AddAllPlayers();
  EXPECT_EQ(g->GetNumItems(), 2u);
  xGroup* other = Group(0x100, {.maxDynamicSize = 4});
  other->Setup();
  zEntEvent(other, eEvent_GroupAddAllPlayers);
  EXPECT_EQ(other->GetNumItems(), 2u);
  EXPECT_EQ(Receivers(eEvent_GroupAddAllPlayers).size(), 2u) << "then passed on";
  // The host is a local of this test, so the global pointer to it must be dropped before it goes
  // out of scope.
  xGameSetHost(nullptr);
}

TEST_F(GroupTest, ResetsAndSaveData) {
  Probe(1);
  Probe(2);
  xGroup* g = Group(0x100, {.items = {1, 2}, .flags = eGroupAsset_Random | eGroupAsset_NoRepeats});
  g->Setup();
  g->GetRandomItem();
  // One of the two items has been drawn, so one is left in the bag.
  EXPECT_EQ(g->unusedItems.Size(), 1);
  zEntEvent(g, eEvent_Disable);
  xGroupReset(g);  // at a scene reset
  EXPECT_TRUE(xBaseIsEnabled(g)) << "the authored flags";
  EXPECT_EQ(g->unusedItems.Size(), 0);
  EXPECT_EQ(g->lastRandomItem, nullptr);
  g->AddItem(nullptr);
  zEntEvent(g, eEvent_DebugReset);
  EXPECT_EQ(g->GetNumItems(), 2u);
  EXPECT_TRUE(g->baseFlags & eBaseFlag_IsGroup);

  xSerialReset();
  const u32 tag = xUtil_MakeTag('G', 'L', 'B', 'L');
  // The zero entry ends the table.
  const st_SERIAL_PERCID_SIZE table[] = {{tag, 16}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);
  xSerial s;
  s.setClient(tag, 0);
  xBaseDisable(g);
  xGroupSave(g, &s);
  // The flags are set to the opposite of what was saved, enabled and without the group bit, so the
  // exact match after loading shows that the load cleared the one and put back the other.
  g->baseFlags = eBaseFlag_Enabled;
  // Selecting the client again goes back to the start of its data, so the load reads what the save
  // has just written.
  s.setClient(tag, 0);
  xGroupLoad(g, &s);
  EXPECT_EQ(g->baseFlags, eBaseFlag_IsGroup);
  xSerialShutdown();
  xSerialReset();
}

}  // namespace
