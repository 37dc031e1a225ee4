// Event utilities and event spies: events to the NPCs near a sender (only
// activated NPCs take part, the distance is strict), the NPC flag and base
// types, and the inert event spy with its enabled state and trap count.
#include "Game/Scene/zEvent.h"
#include "Game/Scene/zEventSpy.h"

#include "Core/x/xMath3.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zScene.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSceneUpdate.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/PlacedNpc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks who hears an event sent to NPCs near a sender, what counts as an NPC, and how an event
// spy reacts to events and scene steps. Placed NPCs go on the scene's per-type lists with Hear as
// their handler, so deliveries add lines to the shared gHeard. Tests compare that log, order
// included, and clear it before sending again. The spy belongs to its fixture and joins the
// scene's lists only where a scene step has to find it.
const u32 kAlert = 0x3001;

std::vector<std::string> gHeard;

// A line reads receiver, sender, event, all in decimal: "2 from 1 12289" is 0x3001 sent by object
// 1 to object 2. A null sender is written as 0.
void Hear(xBase* from, xBase* to, u32 event, Vuva::EventAny*) {
  gHeard.push_back(std::to_string(to->id) + " from " + std::to_string(from ? from->id : 0) + " " +
                   std::to_string(event));
}

class EventUtilityTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    gHeard.clear();
    StartScene();
  }
  // An NPC on the scene's list of its type, activated at `at` when given.
  xBase* Npc(u64 uid, u32 type, const xVec3* at) {
    npcs.push_back(std::make_unique<TestSupport::PlacedNpc>(uid, type, at));
    xBase* o = npcs.back().get();
    o->eventFunc = Hear;
    globals.sceneCur->baseInfo[type].entz.Append(o);
    return o;
  }
  // Owns the NPCs. The scene's lists are given plain pointers to them, so entries must not be
  // dropped from here while a list is still in use.
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> npcs;
};

TEST_F(EventUtilityTest, OnlyActivatedNpcsCloserThanTheDistanceHearTheSender) {
  const xVec3 origin{0, 0, 0}, near{3, 0, 4}, exact{0, 5, 0}, far{6, 0, 0};
  xBase* sender = Npc(1, Util::RTTID_NPCGeneric, &origin);
  Npc(2, Util::RTTID_NPCGeneric, &near);    // 5 away
  Npc(3, Util::RTTID_NPCGeneric, &exact);   // 5 away
  Npc(4, Util::RTTID_NPCGeneric, &far);     // 6 away
  Npc(5, Util::RTTID_NPCGeneric, nullptr);  // not activated
  Npc(6, Util::RTTID_NPC_Base, &near);      // another base type
  // With 5.5 the two at distance 5 hear it (3, 0, 4 gives the root of 9 + 16) and the one at 6
  // does not. The sender is on the same list at distance 0 but is missing from the log, so it does
  // not hear itself.
  SendEventToAllWithinDistance(sender, 0, kAlert, nullptr, 5.5f, Util::RTTID_NPCGeneric);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"2 from 1 12289", "3 from 1 12289"}));

  gHeard.clear();
  SendEventToAllWithinDistance(sender, 0, kAlert, nullptr, 5.0f, Util::RTTID_NPCGeneric);
  EXPECT_TRUE(gHeard.empty()) << "at exactly the distance nothing is heard";

  gHeard.clear();
  // NPC 6 stands where NPC 2 does. Only the type argument decides which of them hears, and it need
  // not be the sender's own type.
  SendEventToAllWithinDistance(sender, 0, kAlert, nullptr, 100.0f, Util::RTTID_NPC_Base);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"6 from 1 12289"}));
}

TEST_F(EventUtilityTest, ASenderThatIsNotAnActivatedNpcSendsNothing) {
  const xVec3 origin{0, 0, 0};
  Npc(2, Util::RTTID_NPCGeneric, &origin);
  xBase* sleeping = Npc(3, Util::RTTID_NPCGeneric, nullptr);
  xBase* counter = Npc(4, Util::RTTID_Counter, &origin);  // activated and placed, but not an NPC's type
  // NPC 2 is activated and well within 100, so the silence can only be due to the sender, for
  // which GetPos gives no position.
  for (xBase* sender : {sleeping, counter}) {
    SCOPED_TRACE(sender->id);
    SendEventToAllWithinDistance(sender, 0, kAlert, nullptr, 100.0f, Util::RTTID_NPCGeneric);
    EXPECT_TRUE(gHeard.empty());
  }
  EXPECT_EQ(GetPos(counter), nullptr);
  EXPECT_EQ(GetPos(sleeping), nullptr);
  EXPECT_EQ(GetPos(AddObject(Util::RTTID_NPCGeneric, 5)), nullptr) << "an object of an NPC's type that is no NPC";
}

TEST_F(EventUtilityTest, DisabledNpcsAreNotForced) {
  const xVec3 origin{0, 0, 0}, near{1, 0, 0};
  xBase* sender = Npc(1, Util::RTTID_NPCGeneric, &origin);
  xBase* off = Npc(2, Util::RTTID_NPCGeneric, &near);
  // The NPC is activated and 1 away, well within 10, so being disabled is all that keeps the event
  // from it.
  xBaseDisable(off);
  SendEventToAllWithinDistance(sender, 0, kAlert, nullptr, 10.0f, Util::RTTID_NPCGeneric);
  EXPECT_TRUE(gHeard.empty());
}

TEST(EventUtilities, TheNpcFlagAndTheNpcBaseTypes) {
  Util::RTTID_TableInit();
  FrameTest::PlainObject o(1, Util::RTTID_NPCGeneric);
  // The object already has an NPC's type, yet the answer is false until the flag is set:
  // xBaseIsNPC goes by the flag.
  EXPECT_FALSE(xBaseIsNPC(&o));
  o.baseFlags |= kBaseFlagNPC;
  EXPECT_TRUE(xBaseIsNPC(&o));
  struct Case {
    u32 type;
    bool npc;
  } cases[] = {{Util::RTTID_NPC_Base, true},
               {Util::RTTID_NPCGeneric, true},
               {Util::RTTID_NPC_Entity, false},
               {Util::RTTID_Counter, false}};
  // The NPC flag stays set throughout, so a false answer here shows that IsNPCBase goes by the
  // type and ignores the flag.
  for (const Case& c : cases) {
    o.baseType = c.type;
    EXPECT_EQ(zNPC::IsNPCBase(&o), c.npc) << c.type;
  }
}

class EventSpyTest : public FrameTest::FrameFixture {
 protected:
  Vuva::zEventSpyAsset asset{};
  zEventSpy spy{nullptr};
  void SetUp() override {
    FrameFixture::SetUp();
    asset.base.id = 0x134;
    asset.base.baseType = Util::RTTID_EventSpy;
    asset.base.baseFlags = 1;
    // Both flags are set in the record so that false on the spy means they were not copied, rather
    // than never set.
    asset.FlagLog = asset.FlagSkip = 1;
    spy.Init(&asset);
  }
};

TEST_F(EventSpyTest, ASpyKeepsItsStateAndIgnoresItsRecordsFlags) {
  EXPECT_TRUE(xBaseIsEnabled(&spy));
  EXPECT_FALSE(spy.FlagLog) << "the record's flags are not copied";
  EXPECT_FALSE(spy.FlagSkip);
  spy.timesTrapped = 4;
  zEntEvent(&spy, eEvent_Disable);
  EXPECT_FALSE(xBaseIsEnabled(&spy));
  spy.HandleEvent(nullptr, eEvent_Reset, nullptr);
  EXPECT_FALSE(xBaseIsEnabled(&spy)) << "a reset leaves it disabled";
  EXPECT_EQ(spy.timesTrapped, 0);
  // The count is set anew before each event, so a zero can only come from that event. The spy is
  // still disabled here, and the count is cleared all the same.
  spy.timesTrapped = 2;
  zEntEvent(&spy, eEvent_DebugReset);
  EXPECT_EQ(spy.timesTrapped, 0);
  zEntEvent(&spy, eEvent_Enable);
  EXPECT_TRUE(xBaseIsEnabled(&spy));
  spy.timesTrapped = 3;
  zEntEvent(&spy, kAlert);
  EXPECT_EQ(spy.timesTrapped, 3) << "other events do nothing";
}

TEST_F(EventSpyTest, TheSceneSetUpClearsTheTrapCountAndTheExitTheList) {
  StartScene();
  globals.sceneCur->baseInfo[Util::RTTID_EventSpy].entz.Append(&spy);
  spy.timesTrapped = 5;
  zSceneSetup();
  EXPECT_EQ(spy.timesTrapped, 0);
  // The spy is a member of the fixture, so it is taken off the scene's list before the scene is
  // closed.
  globals.sceneCur->baseInfo[Util::RTTID_EventSpy].entz.Remove(&spy);
  // The array is static, so the exit may only forget the pointer and the count, not free the
  // memory.
  static zEventSpy* list[1] = {&spy};
  zEventSpy::spyList = list;
  zEventSpy::spyCount = 1;
  zSceneExit(0);
  EXPECT_EQ(zEventSpy::spyList, nullptr);
  EXPECT_EQ(zEventSpy::spyCount, 0);
}

}  // namespace
