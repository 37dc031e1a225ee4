// The NPC's behaviour client and logic component: the standard variables
// with their kinds and defaults, a second registration, distances with and
// without height, the manager's start, tick and detach, "Hit" for one tick,
// melee contacts and flee points; the animation names of the movement
// styles, the stuck check and the stuck range multiplier.
#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBTManager.h"
#include "Game/AI/zNPCBase.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace npc_bt_manager_test {

// Each fixture test runs against a real NPC wired by hand to three parts: a bare model, a
// behaviour client and a logic manager. Events and ticks go into the manager, and their effects
// are read back from the client's blackboard, which is the state the two share. The manager has to
// be attached before it reacts to events and detached before it is destroyed. The utility tests at
// the end need no world: they feed numbers straight into small value objects and check the fields
// afterwards.
class NPCBTManagerTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    xMat4x3Identity(&model.Mat);
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(nullptr);
    npc->jqModel.data = &model;
    npc->Attached(&npc->npcStatus);
    npc->eventFunc = zNPCBase::EventWrapper;
    npc->baseFlags |= eBaseFlag_Enabled;
    // The client and the NPC are linked both ways before the manager attaches, since the first
    // test expects the manager to hold this client as soon as SetUp is done.
    client.owner = npc;
    npc->btClient = &client;
    manager = zNPCPool::Create<zNPCBTManager>(Memory::eFactoryMemType_NPCLogic);
    npc->npcLogic = manager;
    manager->Attach(npc, &npc->npcStatus);
    manager->AllAttached();
  }
  // Undoes SetUp in reverse. The model and client are members of the fixture and only lent to the
  // NPC, so their pointers are cleared before the NPC is deleted from the heap it was allocated
  // on. The manager came from the NPC pool, so it goes back there before the pool exits.
  void TearDown() override {
    manager->Detach(&npc->npcStatus);
    zNPCPool::Destroy(manager);
    npc->npcLogic = nullptr;
    npc->btClient = nullptr;
    npc->Detached(&npc->npcStatus);
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    zNPCPool::Exit();
    ObjectWorld::TearDown();
  }
  int Hit() const {
    // Starts at -1, which is neither flag state, so a read that leaves v untouched cannot pass for
    // 0 or 1.
    int v = -1;
    client.blackboard.Read(NPC_VAR_HIT_EVENT_RECEIVED, v);
    return v;
  }

  World::xJQModel model;
  zNPCBase* npc = nullptr;
  zNPCBTClient client;
  zNPCBTManager* manager = nullptr;
};

TEST_F(NPCBTManagerTest, TheClientRegistersTheTwentyFiveStandardVariables) {
  ASSERT_EQ(manager->btClient, &client);
  const zBlackboard& bb = client.blackboard;
  struct Row {
    const char* name;
    eVarType kind;
    float value;  // the default (floats and integers); 0 for the others
  };
  const Row rows[] = {
      {"NPC_VAR_CURRENT_DESTINATION", eVarType_xVec3, 0},
      {"NPC_VAR_LOCKED_PLAYER", eVarType_zPlayerPtr, 0},
      {"NPC_VAR_SPECIAL_ABILITY_PLAYER", eVarType_zPlayerPtr, 0},
      {"NPC_VAR_MELEE_PLAYER", eVarType_zPlayerPtr, 0},
      {"NPC_VAR_TARGET_MP", eVarType_xMovePointPtr, 0},
      {"NPC_VAR_FINAL_MP", eVarType_xMovePointPtr, 0},
      {"NPC_VAR_CURRENT_PLAYER", eVarType_zPlayerPtr, 0},
      {"NPC_VAR_HIT_EVENT_RECEIVED", eVarType_S32, 0},
      {"NPC_VAR_NEXT_TARGET_MP", eVarType_xMovePointPtr, 0},
      {"NPC_VAR_PATH_SHIFT_PERCENT", eVarType_F32, 0},
      {"NPC_VAR_NEED_COMBAT_CLEANUP", eVarType_S32, 0},
      {"NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP", eVarType_S32, 0},
      {"NPC_VAR_HIT_COUNT", eVarType_S32, 0},
      {"NPC_VAR_ROTATE_TO_FACE_POS", eVarType_xVec3, 0},
      {"NPC_VAR_FLEE_POS", eVarType_xVec3, 0},
      {"NPC_VAR_FLEE_DIR", eVarType_xVec3, 0},
      {"NPC_VAR_THREAT_RATING", eVarType_F32, 0},
      {"NPC_VAR_DETECTS_STEALTH", eVarType_S32, 0},
      {"NPC_VAR_STEALTH", eVarType_S32, 0},
      {"NPC_VAR_IN_COVER", eVarType_S32, 0},
      {"NPC_VAR_COVER_SPOT", eVarType_UID, 0},
      {"NPC_VAR_DESTROYS_DESTRUCTIBLES_ON_COLLISION", eVarType_S32, 0},
      {"NPC_VAR_DECLUMPING_PUSH_RANGE", eVarType_F32, 8.0f},
      {"NPC_VAR_DECLUMPING_FORCE", eVarType_F32, 1500.0f},
      {"NPC_VAR_DECLUMPING_ENABLED", eVarType_S32, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The key is hashed from the spelled-out name, so a variable registered under another spelling
    // fails the lookup below.
    const u32 key = xStrHash(r.name);
    const zVariableBase* v = bb.Find(key);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, r.kind);
    EXPECT_EQ(v->flags, 0u) << "neither persistent nor LOD-persistent";
    // Only floats and integers have their default compared; for vectors, pointers and uids the
    // kind and flags are the whole check. The -1 start values differ from every default in the
    // table.
    if (r.kind == eVarType_F32) {
      float f = -1;
      bb.Read(key, f);
      EXPECT_EQ(f, r.value);
    } else if (r.kind == eVarType_S32) {
      int i = -1;
      bb.Read(key, i);
      EXPECT_EQ(i, static_cast<int>(r.value));
    }
  }
}

TEST_F(NPCBTManagerTest, ASecondRegistrationKeepsTheValueAndAFullBoardRefuses) {
  zBlackboard& bb = client.blackboard;
  ASSERT_TRUE(bb.Write<float>(NPC_VAR_THREAT_RATING, 4.5f));
  // Registering again reports success but changes nothing: 4.5 is kept over the offered 9, and the
  // flags stay 0 although both persistence arguments are true.
  EXPECT_TRUE(bb.Register<float>(NPC_VAR_THREAT_RATING, 9.0f, true, true));
  float f = 0;
  bb.Read(NPC_VAR_THREAT_RATING, f);
  EXPECT_EQ(f, 4.5f);
  EXPECT_EQ(bb.Find(NPC_VAR_THREAT_RATING)->flags, 0u);

  zBlackboard small;
  // Room for two variables, so the third registration below is refused. The first two each set one
  // persistence argument, showing that the third argument becomes flag 1 and the fourth flag 2.
  small.Init(2);
  EXPECT_TRUE(small.Register<xVec3>(1, xVec3{1, 2, 3}, true, false));
  EXPECT_TRUE(small.Register<Vuva::uid>(2, Vuva::uid{7}, false, true));
  EXPECT_FALSE(small.Register<float>(3, 1.0f, false, false));
  EXPECT_EQ(small.Find(1)->flags, 1u);
  EXPECT_EQ(small.Find(2)->flags, 2u);
  small.Exit();
}

TEST_F(NPCBTManagerTest, DistancesAreMeasuredFromTheNPCWithOrWithoutHeight) {
  model.Mat.pos = xVec3{1, 5, 1};
  // The offsets are 3, -4 and 4, giving 41 with height. Passing true drops the middle term and
  // leaves 25.
  EXPECT_FLOAT_EQ(client.CalcDistanceSquareFromPos(xVec3{4, 1, 5}, false), 9 + 16 + 16);
  EXPECT_FLOAT_EQ(client.CalcDistanceSquareFromPos(xVec3{4, 1, 5}, true), 9 + 16);
}

TEST_F(NPCBTManagerTest, HitRaisesTheFlagForOneTickAndIsConsumed) {
  EXPECT_EQ(Hit(), 0);
  EXPECT_TRUE(manager->SystemEvent(nullptr, npc, xStrHash("Hit"), nullptr));
  EXPECT_EQ(Hit(), 1);
  // Update must leave the flag standing and PostUpdate clear it; clearing it any earlier would
  // hide the hit from the tree.
  manager->Update(1.0f / 60);
  EXPECT_EQ(Hit(), 1) << "the tree sees it this tick";
  manager->PostUpdate(1.0f / 60);
  EXPECT_EQ(Hit(), 0);
  // Through the NPC: the logic component is asked first.
  zEntEvent(npc, xStrHash("Hit"));
  EXPECT_EQ(Hit(), 1);
  EXPECT_FALSE(manager->SystemEvent(nullptr, npc, xStrHash("Something Else"), nullptr));
}

TEST_F(NPCBTManagerTest, MeleeContactsNameOnlyPlayersAndFleePointsNeedTheirObject) {
  zNetPlayer* none = nullptr;
  xBase stranger(nullptr);
  stranger.baseType = 5;
  // The event is consumed even though the sender is no player; what changes is that the melee
  // player reads as null.
  EXPECT_TRUE(manager->SystemEvent(&stranger, npc, zNPCBTManager::kEventMeleeContact, nullptr));
  // A non-null marker that is never dereferenced: the read has to overwrite it with null for the
  // comparison to pass.
  zNetPlayer* melee = reinterpret_cast<zNetPlayer*>(0x1);
  client.blackboard.Read(NPC_VAR_MELEE_PLAYER, melee);
  EXPECT_EQ(melee, none);

  // A known position is stored first, so an unresolved uid can be seen to leave it alone. The
  // event still counts as consumed.
  client.blackboard.Write<xVec3>(NPC_VAR_FLEE_POS, xVec3{1, 2, 3});
  Vuva::EventAny p(8);
  p.SetU64(0, 0xDEAD);  // nothing of that uid
  EXPECT_TRUE(manager->SystemEvent(nullptr, npc, xStrHash("NPC Set Flee Point"), &p));
  xVec3 flee{0, 0, 0};
  client.blackboard.Read(NPC_VAR_FLEE_POS, flee);
  EXPECT_EQ(flee.x, 1.0f);
  EXPECT_EQ(flee.z, 3.0f);
}

TEST_F(NPCBTManagerTest, WithoutAClientTheComponentDoesNothingAndConsumesNothing) {
  manager->Detach(&npc->npcStatus);
  EXPECT_EQ(manager->btClient, nullptr);
  EXPECT_FALSE(manager->SystemEvent(nullptr, npc, xStrHash("Hit"), nullptr));
  EXPECT_FALSE(manager->IsUpdating());
  // With no client attached, both ticks must simply return.
  manager->Update(1.0f);
  manager->PostUpdate(1.0f);
  // Attached again because TearDown detaches the manager once more; it also shows that a detached
  // component finds its client anew.
  manager->Attach(npc, &npc->npcStatus);
  manager->AllAttached();
  EXPECT_EQ(manager->btClient, &client);
}

// --- Utilities ------------------------------------------------------------------------------

TEST(NPCActionAnim, MovementStylesNameTheirAnimations) {
  struct Case {
    eNPCMoveType type;
    const char* custom;
    const char* want;
  };
  // The named styles must ignore the custom text "X". Only the custom style uses it, and the value
  // 9, which matches no style listed here, falls back to the last argument.
  const Case cases[] = {
      {eNPCMoveType_Mosey, "X", "MOSEY"},   {eNPCMoveType_Walk, "X", "WALK"},
      {eNPCMoveType_Jog, "X", "JOG"},       {eNPCMoveType_Run, "X", "RUN"},
      {eNPCMoveType_Sprint, "X", "SPRINT"}, {eNPCMoveType_Stalk, "X", "STALK"},
      {eNPCMoveType_Charge, "X", "CHARGE"}, {eNPCMoveType_Reposition, "X", "REPOSITION"},
      {eNPCMoveType_Custom, "Wave", "Wave"}, {static_cast<eNPCMoveType>(9), "X", "Other"},
  };
  for (const Case& c : cases) {
    zNPCBTActionAnim a;
    // Both times start at values SetAnimation must replace, with a 0.2 blend and a start of 0.
    a.blendTime = 1.0f;
    a.animStartTime = 2.0f;
    a.SetAnimation(c.type, c.custom, "Other");
    EXPECT_STREQ(a.animationName, c.want);
    EXPECT_EQ(a.animStateID, xStrHash(c.want));
    EXPECT_FLOAT_EQ(a.blendTime, 0.2f);
    EXPECT_EQ(a.animStartTime, 0.0f);
  }
  zNPCBTActionAnim custom;
  // A custom style with a null or empty name gives state id 0 and does not fall back to "Other".
  custom.SetAnimation(eNPCMoveType_Custom, nullptr, "Other");
  EXPECT_EQ(custom.animStateID, 0u);
  custom.SetAnimation(eNPCMoveType_Custom, "", "Other");
  EXPECT_EQ(custom.animStateID, 0u);
  // Init takes a bare state id, so there is no text to show and the name becomes "UNKNOWN".
  custom.Init(0x1234u, 0.5f, 0.25f);
  EXPECT_EQ(custom.animStateID, 0x1234u);
  EXPECT_STREQ(custom.animationName, "UNKNOWN");
}

TEST(NPCStuckCheck, TheTimerGrowsByTheAveragedDurationWhenTooSlowOrTooFarOff) {
  const float deg = 3.1415927f / 180.0f;
  struct Case {
    const char* what;
    xVec3 actual;  // against a wanted (0, 0, 4)
    bool stuck;
  };
  // The wanted speed is 4, so the limit of a quarter is 1, and exactly 1 already counts as stuck.
  // The angled cases keep the full speed of 4, so direction alone decides, with the limit
  // somewhere between 84 and 86 degrees. In the last case the total speed is about 9, but only 1
  // of it is horizontal.
  const Case cases[] = {
      {"on course", {0, 0, 4}, false},
      {"a quarter of the speed", {0, 0, 1}, true},
      {"a little more than a quarter", {0, 0, 1.01f}, false},
      {"86 degrees off", {4 * std::sin(86 * deg), 0, 4 * std::cos(86 * deg)}, true},
      {"84 degrees off", {4 * std::sin(84 * deg), 0, 4 * std::cos(84 * deg)}, false},
      {"height does not count", {0, 9, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zNPCBTStuckCheck s;
    s.timer = 0.3f;
    // Four frames are only gathered; the fifth closes the window and judges the average. A stuck
    // window adds its whole length, 0.3 + 5 * 0.1 = 0.8, while a good one resets the timer to 0.
    // Either way the frame count and summed duration start over.
    for (int i = 0; i < 4; ++i) s.Update(xVec3{0, 0, 4}, c.actual, 0.1f, nullptr);
    EXPECT_EQ(s.timer, 0.3f) << "nothing before the fifth frame";
    s.Update(xVec3{0, 0, 4}, c.actual, 0.1f, nullptr);
    EXPECT_NEAR(s.timer, c.stuck ? 0.8f : 0.0f, 1e-5f);
    EXPECT_EQ(s.framesAveraged, 0);
    EXPECT_EQ(s.durationOfAveragedFrames, 0.0f);
  }
  // Wanting to stand still is never stuck.
  zNPCBTStuckCheck still;
  still.timer = 2.0f;
  // The wanted velocity is purely vertical, so horizontally nothing is asked for and the old 2
  // seconds are cleared.
  for (int i = 0; i < 5; ++i) still.Update(xVec3{0, 3, 0}, xVec3{0, 0, 0}, 0.1f, nullptr);
  EXPECT_EQ(still.timer, 0.0f);
}

TEST(NPCStuckRange, TheMultiplierGrowsToItsLimitWhileSlowAndFallsBackOnMoving) {
  zNPCBTStuckRangeMultiplier m;
  // A horizontal speed of about 0.14 still counts as slow, and one second of it brings the
  // multiplier to 3.
  m.Update(xVec3{0.1f, 0, 0.1f}, 1.0f);
  EXPECT_FLOAT_EQ(m.curMultiplier, 3.0f);
  // Far more slow time than the climb needs, so the exact 20 shows the cap and not a sum that
  // happens to end there.
  for (int i = 0; i < 20; ++i) m.Update(xVec3{0, 0, 0}, 1.0f);
  EXPECT_EQ(m.curMultiplier, 20.0f);
  // A speed of 0.4 counts as moving, and a single update drops the multiplier straight to 1
  // instead of easing it down.
  m.Update(xVec3{0, 0, 0.4f}, 1.0f);
  EXPECT_EQ(m.curMultiplier, 1.0f);
}

}  // namespace npc_bt_manager_test
