// Player entities: control owners and pad types, the menu scene's reset,
// "Kill", "Hit" and "DamagePlayer" events turned into damage, death
// bookkeeping, respawn points and check points, NPC perception and attacker
// lists, auto effects, viewports; the player container and its utilities.
#include "Game/Player/zNetPlayer.h"

#include "Core/x/xEvent.h"
#include "Engine/Math/Vector.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Player/zRespawnPoint.h"
#include "Game/App/zServices.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/TriggerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using PlayerTest::EntRecipe;
using PlayerTest::RowHash;
using PlayerTest::TestPlayer;
using zPlayerInputNS::PADTYPE_GAME;
using zPlayerInputNS::PADTYPE_PAUSE;

// A human input that keeps which pad types are off (the real one answers
// "off" for every type while it has no pad).
class TypeInput : public zPlayerInputHuman {
 public:
  // Records the state before passing the call on, so a test can read what the player asked for
  // even with no pad behind the input. A type that was never switched reads false, which means on.
  void DisablePadType(PadType t, bool cameraOff) override {
    off[t] = true;
    zPlayerInputHuman::DisablePadType(t, cameraOff);
  }
  void EnablePadType(PadType t) override {
    off[t] = false;
    zPlayerInputHuman::EnablePadType(t);
  }
  bool off[zPlayerInputNS::PADTYPE_LAST] = {};
};

// Shared ground for the player tests. The scene gets a level's id before a player is made, because
// Reset reads that id and would leave control off in the menu scene. The combat record lives in
// the fixture, so it outlasts the calls that hand it to a player.
class NetPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    scene->sceneID = 0x4C563031;  // 'LV01'
  }
  void TearDown() override {
    // The probes' log is static and would carry its entries into the next test.
    zEntEventDeliveryReset();
    PlayerFixture::TearDown();
  }
  // A player initialised and reset, with a combat state of hp of max.
  TestPlayer* Ready(u64 uid = 0x100, float hp = 100.0f, float max = 100.0f) {
    TestPlayer* p = Player(uid);
    p->Init(p->asset);
    p->Reset();
    // The record is attached after Init and Reset, so neither of them sees these hit points.
    // Players made by Ready share this one record, and a second call fills it again for both.
    combat = {};
    combat.currentHitPoints = hp;
    combat.maximumHitPoints = max;
    p->combat = &combat;
    return p;
  }
  static void zEntEventDeliveryReset() { TestSupport::ProbeObject::log.clear(); }

  zCombat combat;
};

// --- Control -----------------------------------------------------------------------------------

// A human input on a given controller port.
class PortInput : public zPlayerInputHuman {
 public:
  // The port is fixed at construction and reported without a real pad, so two inputs can claim the
  // same port.
  explicit PortInput(u32 p) : port(p) {}
  u32 GetPlayerInputPort() const override { return port; }
  u32 port;
};

TEST_F(NetPlayerTest, APortBelongsToTheFirstPlayerNotRemoteWhoseInputIsOnIt) {
  // The game's container holds one player; the search runs over any list.
  TestPlayer* first = Player(0x100, {}, false);
  TestPlayer* second = Player(0x101, {}, false);
  zNetPlayer* const players[] = {first, second};
  // Two separate inputs on port 0 make both players match it, so which one is returned depends on
  // the activation state and the list order alone.
  PortInput port0(0), alsoPort0(0), port2(2);
  first->playerInput = &port0;
  second->playerInput = &alsoPort0;
  first->SetPlayerActivationState(ePlayerActivationState_Remote);
  second->SetPlayerActivationState(ePlayerActivationState_Local);
  EXPECT_EQ(zPlayerIndexForPort(players, 2, 0), 1) << "the remote player is passed over";
  // 0 is the answer for "nobody" as well as the index of the first player. A caller cannot tell
  // the two apart from the result.
  EXPECT_EQ(zPlayerIndexForPort(players, 2, 1), 0) << "no player on the port";
  first->SetPlayerActivationState(ePlayerActivationState_Local);
  EXPECT_EQ(zPlayerIndexForPort(players, 2, 0), 0) << "the first one on the port";
  second->playerInput = &port2;
  EXPECT_EQ(zPlayerIndexForPort(players, 2, 2), 1);
  second->playerInput = nullptr;
  EXPECT_EQ(zPlayerIndexForPort(players, 2, 2), 0) << "a player without input is on no port";
  // The inputs are locals of this test, so the players must let go of them before it ends.
  first->playerInput = nullptr;

  // The game's: its container's players.
  zPlayerContainer* saved = globals.players;
  // The short form of the search reads the global container, so the fixture's container takes its
  // place here and the saved pointer goes back at the end.
  globals.players = &container;
  TestPlayer* held = Player(0x102);
  held->playerInput = &port2;
  EXPECT_EQ(zPlayerIndexForPort(2), 0);
  // Index 0 comes back both before and after this change: first because the held player sits
  // there, then because nobody matches.
  held->SetPlayerActivationState(ePlayerActivationState_Remote);
  EXPECT_EQ(zPlayerIndexForPort(2), 0);
  held->playerInput = nullptr;
  globals.players = saved;
}

TEST_F(NetPlayerTest, ControlComesBackOnlyWhenNoOwnerHoldsIt) {
  TestPlayer* p = Ready();
  TypeInput input;
  p->playerInput = &input;
  // Two owners take control one after the other. controlOff keeps them as a set, so releasing one
  // leaves the other in it, and the pad types come back on only when the set is empty.
  p->TurnControlOff(CONTROL_OWNER_UI, true, true);
  p->TurnControlOff(CONTROL_OWNER_EVENT, false, true);
  EXPECT_TRUE(input.off[PADTYPE_GAME]);
  EXPECT_TRUE(input.off[PADTYPE_PAUSE]);

  p->TurnControlOn(CONTROL_OWNER_EVENT);
  EXPECT_FALSE(p->IsControlOn());
  EXPECT_EQ(p->controlOff, static_cast<u32>(CONTROL_OWNER_UI));
  EXPECT_TRUE(input.off[PADTYPE_GAME]) << "the UI still holds control";
  EXPECT_TRUE(input.off[PADTYPE_PAUSE]);

  p->TurnControlOn(CONTROL_OWNER_UI);
  EXPECT_TRUE(p->IsControlOn());
  EXPECT_FALSE(input.off[PADTYPE_GAME]);
  EXPECT_FALSE(input.off[PADTYPE_PAUSE]);
  // The input is a local, so the player must not keep a pointer to it.
  p->playerInput = nullptr;
}

// The control-on event only leaves a request, and Update_Control is what gives control back. Code
// that sends the event and reads IsControlOn in the same step still sees it off.
TEST_F(NetPlayerTest, ControlEventsReturnControlOneUpdateLater) {
  TestPlayer* p = Ready();
  zEntEvent(nullptr, p, zEntEvents::ControlOff);
  EXPECT_FALSE(p->IsControlOn());
  EXPECT_FLOAT_EQ(p->controlOffTimer, 1.0f);
  zEntEvent(nullptr, p, zEntEvents::ControlOn);
  EXPECT_FALSE(p->IsControlOn());
  EXPECT_TRUE(globals.AllowIdleExtra);
  p->Update_Control();
  EXPECT_TRUE(p->IsControlOn());
  // The timer was set to 1 by the control-off event, and neither the control-on event nor
  // Update_Control touched it. It counts down here from 1 to 0.6, and then stops at 0 instead of
  // running on to -4.4.
  p->Update_BaseTimers(0.4f);
  EXPECT_FLOAT_EQ(p->controlOffTimer, 0.6f);
  p->Update_BaseTimers(5.0f);
  EXPECT_FLOAT_EQ(p->controlOffTimer, 0.0f);

  // The control-off parameters are single bytes at offsets 0, 1 and 2. Sent without them, as
  // above, the event leaves the idle extras allowed.
  Vuva::EventAny params(8);
  params.SetU8(0, 1);  // letterbox
  params.SetU8(1, 1);  // skippable
  params.SetU8(2, 1);  // no idle extras
  zEntEvent(nullptr, p, zEntEvents::ControlOff, &params);  // the letterbox's part: LetterboxTest
  EXPECT_FALSE(globals.AllowIdleExtra);

  // In the game's dead state control goes off and nothing more.
  zEntEvent(nullptr, p, zEntEvents::ControlOn);
  // The event and this update undo the control-off above, idle extras included. That is why
  // AllowIdleExtra is true again at the end, although the same parameters are sent once more in
  // the dead state.
  p->Update_Control();
  gGameState = Vuva::eState_Game_Dead;
  zEntEvent(nullptr, p, zEntEvents::ControlOff, &params);
  EXPECT_FALSE(p->IsControlOn());
  EXPECT_TRUE(globals.AllowIdleExtra);
}

TEST_F(NetPlayerTest, TheMenuScenesResetLeavesControlOff) {
  // The id has to be changed before Ready, since it is the Reset inside Ready that looks at it.
  scene->sceneID = 0x4D4E5553;  // 'MNUS'
  TestPlayer* p = Ready();
  EXPECT_FALSE(p->IsControlOn());
  EXPECT_EQ(p->controlOff, static_cast<u32>(CONTROL_OWNER_EVENT));
  EXPECT_EQ(p->controlOnEvent, 0u);
  p->Update_Control();
  EXPECT_FALSE(p->IsControlOn()) << "no control-on event is pending";

  scene->sceneID = 0x4C563031;
  // Reset in a level gives control back by itself, even though the event owner still held it and
  // no control-on event came.
  p->Reset();
  EXPECT_TRUE(p->IsControlOn());
}

TEST_F(NetPlayerTest, InitAndResetSetThePlayerUp) {
  TestPlayer* p = Player(0x100, {.pos = {1, 2, 3}});
  p->Init(p->asset);
  EXPECT_EQ(p->playerActivationState, ePlayerActivationState_Local);
  EXPECT_EQ(p->viewportIndex, 0);
  EXPECT_FLOAT_EQ(p->pWeight, 60.0f);
  // -1000 is the resting value of deadPos. A death writes the player's position there, and a
  // respawn through LoadCheckPointB puts -1000 back.
  EXPECT_FLOAT_EQ(p->deadPos.x, -1000.0f);
  EXPECT_TRUE(p->IsVisible());
  EXPECT_TRUE(p->GetCollisionOn());
  EXPECT_TRUE(p->IsCameraFocus());
  EXPECT_EQ(p->eventFunc, &zNetPlayer::zNetPlayerEventCB);
  EXPECT_EQ(p->move, &zPlayerMove);
  p->Reset();
  EXPECT_FLOAT_EQ(p->GetPosition().y, 2.0f);
  EXPECT_FLOAT_EQ(p->floor_pos.z, 3.0f);
  EXPECT_FLOAT_EQ(p->positionBuffer[63].x, 0.0f) << "the past positions are filled before the entity's reset";
  // The first Reset filled the buffer before the player was moved to its record's position, so it
  // held x = 0. The second one starts from x = 1 and fills the buffer with that.
  p->Reset();
  EXPECT_FLOAT_EQ(p->positionBuffer[63].x, 1.0f);
  EXPECT_FLOAT_EQ(p->trigLastFramePos.x, 1e38f);
  EXPECT_EQ(p->drv.flags, 2u);

  // The state alone does not hide the player here; the checks come after the Reset that follows,
  // which leaves an inactive player invisible and disabled.
  p->SetPlayerActivationState(ePlayerActivationState_Inactive);
  p->Reset();
  EXPECT_FALSE(p->IsVisible());
  EXPECT_FALSE(xBaseIsEnabled(p));
}

// --- Damage events -------------------------------------------------------------------------------

TEST_F(NetPlayerTest, KillPicksTheHitSourceFromTheKillTypeAndSender) {
  TestSupport::ProbeObject* trigger = Probe(0x300);
  trigger->baseType = Util::RTTID_TriggerJQ;
  TestSupport::ProbeObject* other = Probe(0x301);
  // One row per way of being killed. kind goes into the event's first word, and only if withParams
  // is set; from is the sender, whose type can change the outcome.
  struct Case {
    const char* what;
    bool withParams;
    u32 kind;
    xBase* from;
    u32 source;
  };
  // The kill type is looked at first and the sender settles the rest: kind 5 from a trigger counts
  // as a death plane, but from another sender as a plain event. An event without parameters is not
  // the same as kind 0, so the kind in the last row is never sent.
  const Case cases[] = {
      {"event kill", true, 0, nullptr, Vuva::eHitSourceEVENT_KILL},
      {"drowned by a trigger", true, 1, trigger, Vuva::eHitSourceDEATHPLANE_DROWN},
      {"death plane", true, 2, other, Vuva::eHitSourceDEATHPLANE},
      {"another kind from a trigger", true, 5, trigger, Vuva::eHitSourceDEATHPLANE},
      {"another kind from another sender", true, 5, other, Vuva::eHitSourceEVENT},
      {"no parameters", false, 0, nullptr, Vuva::eHitSourceEVENT},
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The container takes a single player, so the one from the previous row has to leave before
    // the next is made. Ready then fills the shared combat record back up to 100, which is the
    // damage each row expects.
    container.empty();
    TestPlayer* p = Ready(uid++);
    Vuva::EventAny params(4);
    params.SetU32(0, c.kind);
    zEntEvent(c.from, p, zEntEvents::Kill, c.withParams ? &params : nullptr);
    EXPECT_TRUE(p->IsDead());
    EXPECT_FLOAT_EQ(p->playStats.damageTaken, 100.0f);
    ASSERT_EQ(p->hits.size(), 1u);
    EXPECT_EQ(static_cast<u32>(p->hits[0].damageInfo.HitSource), c.source);
    EXPECT_EQ(static_cast<u32>(p->hits[0].damageInfo.DamageModifierFlags), 0x2001u);
    EXPECT_EQ(p->hits[0].from, c.from);
    // The same event goes to the player who has just died. The number of recorded hits must stay
    // at 1, so a repeated kill adds neither damage nor another death.
    zEntEvent(c.from, p, zEntEvents::Kill, c.withParams ? &params : nullptr);
    EXPECT_EQ(p->hits.size(), 1u) << "a dead player is not killed again";
  }
}

TEST_F(NetPlayerTest, HitTakesItsRecordOrDefaults) {
  TestPlayer* p = Ready();
  zEntEvent(nullptr, p, zEntEvents::Hit);
  ASSERT_EQ(p->hits.size(), 1u);
  // d refers into the player's own list of hits, so it is read here, before the later events add
  // to that list.
  const zCombatDamageInfo& d = p->hits[0];
  EXPECT_FLOAT_EQ(d.damageInfo.Damage, 1.0f);
  EXPECT_EQ(static_cast<u32>(d.damageInfo.HitSource), static_cast<u32>(Vuva::eHitSourceGENERAL));
  EXPECT_FLOAT_EQ(d.hitNormal.y, 1.0f) << "pointing up";
  EXPECT_FLOAT_EQ(p->playStats.damageTaken, 1.0f);

  // Layout of the hit record: the amount at 0, the source at 4, its subtype at 8, another word at
  // 12, and the three floats of the normal from 28. The last float starts at 36, so the record
  // needs all 40 bytes.
  Vuva::EventAny params(40);
  params.SetF32(0, 0.0f);
  zEntEvent(nullptr, p, zEntEvents::Hit, &params);
  EXPECT_EQ(p->hits.size(), 1u) << "an amount of 0 does nothing";

  // With a real amount the record replaces the defaults: the normal now points along x instead of
  // up, and the hit is added to the list as its second entry.
  params.SetF32(0, 7.5f);
  params.SetU32(4, Vuva::eHitSourceENEMY_HEAVY);
  params.SetU32(8, 2);
  params.SetU32(12, 0x10);
  params.SetF32(28, 1.0f);
  params.SetF32(32, 0.0f);
  params.SetF32(36, 0.0f);
  zEntEvent(nullptr, p, zEntEvents::Hit, &params);
  ASSERT_EQ(p->hits.size(), 2u);
  EXPECT_FLOAT_EQ(p->hits[1].damageInfo.Damage, 7.5f);
  EXPECT_EQ(static_cast<u32>(p->hits[1].damageInfo.HitSourceSubType), 2u);
  EXPECT_FLOAT_EQ(p->hits[1].hitNormal.x, 1.0f);
}

TEST_F(NetPlayerTest, DamageTellsThePlayerItWasHurtOrKilled) {
  TestPlayer* p = Ready();
  p->team = 1;
  TestSupport::ProbeObject* from = Probe(0x300);
  TestSupport::ProbeObject::log.clear();
  std::vector<u32> events;
  TestSupport::ProbeObject::onEvent = nullptr;
  auto* saved = p->eventFunc;
  // eventFunc is a plain function pointer, so the lambda cannot capture the local list. It reaches
  // it through this static pointer, which is set again on each run.
  static std::vector<u32>* gEvents;
  gEvents = &events;
  // The event is noted first and then passed to the real handler, so the player still reacts as it
  // does in the game.
  p->eventFunc = [](xBase* f, xBase* to, u32 e, Vuva::EventAny* q) {
    gEvents->push_back(e);
    zNetPlayer::zNetPlayerEventCB(f, to, e, q);
  };
  // The player burns; a hit that does not kill leaves that alone.
  p->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Fire, 30.0f);
  // Fire and frost make two separate entries, which is the size checked after the first hit. The
  // 30 points of fire exceed the 25 asked for below, so the player burns for the 5 passed last.
  p->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Frost, 5.0f);
  ASSERT_TRUE(p->m_elementalManager.AffectedByElemental(Vuva::eElementalFire, 25.0f, 1.0f, 5.0f));
  // 20 less 5 leaves 15, so the player is only hurt. Further down the hit points are set to 5 and
  // the same hit takes them to 0. That hit sends the death event alone, without a damage event
  // before it.
  combat.currentHitPoints = 20.0f;
  p->Damage(zCombatDamageInfo(from, SetupDamageInfo(5.0f, 1, 0, 0)));
  EXPECT_EQ(events, (std::vector<u32>{zEntEvents::PlayerWasDamaged}));
  EXPECT_EQ(p->m_elementalManager.m_elementalDamage.Size(), 2u);
  EXPECT_EQ(p->m_elementalManager.m_fireActiveTime, 5.0f);
  events.clear();
  combat.currentHitPoints = 5.0f;
  // Team numbers start at 1 and the statistics at 0, so the player's team 1 owns entry 0.
  zTeamStats& stats = globals.TeamStats[0];
  stats.mStats[zTeamStats::eTeamConsecutiveKillCounter] = 3;
  stats.mStats[zTeamStats::eEnemyKillCounter] = 2;
  p->Damage(zCombatDamageInfo(from, SetupDamageInfo(5.0f, 1, 0, 0)));
  EXPECT_EQ(events, (std::vector<u32>{zEntEvents::PlayerDeath}));
  EXPECT_EQ(p->playStats.timesDefeated, 1);
  // Death forgets the elemental damage and puts the fire out.
  EXPECT_EQ(p->m_elementalManager.m_elementalDamage.Size(), 0u);
  EXPECT_EQ(p->m_elementalManager.m_fireActiveTime, -1.0f);
  // The team's consecutive kills (statistic 4) start again.
  EXPECT_EQ(stats.mStats[zTeamStats::eTeamConsecutiveKillCounter], 0u);
  EXPECT_EQ(stats.mStats[zTeamStats::eEnemyKillCounter], 2u) << "the other statistics stay";
  // The statistics are global and outlast this test, so the numbers planted above are wiped.
  stats = zTeamStats{};
  EXPECT_FLOAT_EQ(p->deadPos.x, p->GetPosition().x);
  // The replaced handler writes to a list that is a local of this test, so the old one goes back
  // before that list is gone.
  p->eventFunc = saved;
}

TEST_F(NetPlayerTest, APlayerIsAffectedByAnElementOnceAQuarterOfItsHitPointsLieInTheWindow) {
  // No combat record: a quarter of the maximum within 5 s, for 5 s.
  TestPlayer* p = Ready(0x100, 100.0f, 80.0f);
  p->baseType = Util::RTTID_PlayerJQ;  // the record's type is not a player's
  ASSERT_EQ(GetElementalManager(p), &p->m_elementalManager);
  EXPECT_EQ(GetElementalManager(nullptr), nullptr);
  EXPECT_FALSE(AffectedByElemental(nullptr, Vuva::eElementalFire));
  p->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Electrical, 15.0f);
  p->m_elementalManager.Update(1.0f);
  p->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Electrical, 4.0f);
  EXPECT_FALSE(AffectedByElemental(p, Vuva::eElementalElectricity)) << "19 of the 20 needed";
  EXPECT_FALSE(AffectedByElemental(p, Vuva::eElementalFire));
  p->m_elementalManager.Update(1.0f);
  p->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Electrical, 1.0f);
  EXPECT_TRUE(AffectedByElemental(p, Vuva::eElementalElectricity));
  EXPECT_EQ(p->m_elementalManager.m_electricityActiveTime, 5.0f);
  EXPECT_EQ(p->m_elementalManager.m_fireActiveTime, -1.0f);
}

TEST_F(NetPlayerTest, AnEnemyKillCountsForAPlayerTeamOnly) {
  TestPlayer* p = Ready();
  const struct {
    u32 team;
    u32 teamOneKills, teamEightKills;
  } cases[] = {{1, 1, 0}, {8, 1, 1}, {0, 1, 1}, {9, 1, 1}, {11, 1, 1}};
  for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
  int kills = p->playStats.enemiesDefeated;
  for (const auto& c : cases) {
    p->team = c.team;
    p->EnemyKilled(nullptr);
    EXPECT_EQ(globals.TeamStats[0].mStats[zTeamStats::eEnemyKillCounter], c.teamOneKills) << "team " << c.team;
    EXPECT_EQ(globals.TeamStats[7].mStats[zTeamStats::eEnemyKillCounter], c.teamEightKills) << "team " << c.team;
    EXPECT_EQ(p->playStats.enemiesDefeated, ++kills);
  }
  for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
}

}  // namespace

namespace {

class RespawnTest : public NetPlayerTest {
 protected:
  // Builds a respawn point record and adds it to the scene. It names the trigger that must hold
  // the place of death and the directions where the player can be put. Flags of 1 make the point
  // enabled and 0 disabled.
  void Point(u64 uid, u64 trigger, const std::vector<u64>& directions, u16 flags = 1) {
    Tools::SchemaWriter w(kPlayerRespawnPointRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, RowHash(Util::RTTID_PlayerRespawnPoint), flags);
    root.SetU64("Trigger", trigger);
    TestSupport::RecordBytes uids;
    for (u64 d : directions) uids.U64(d);
    root.PointData("RespawnPoints", uids.bytes);
    points.Add(Insert(uid, RowHash(Util::RTTID_PlayerRespawnPoint), w.Finish()));
  }
  TestSupport::LoadedPack points;  // the scene's respawn point records
};

}  // namespace

namespace {

TEST_F(RespawnTest, TheRespawnPointWhoseTriggerHoldsTheDeathWins) {
  // Triggers holding the points within 1 of their centres.
  for (const auto& [uid, x] : {std::pair<u64, float>{0x400, 50.0f}, {0x401, 10.0f}}) {
    TriggerTest::TriggerRecipe r;
    r.uid = uid;
    r.Sphere({x, 0, 0}, 1.0f);
    ASSERT_NE(Activate<zTrigger>(Insert(uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r))), nullptr);
  }
  // Each direction stands at x = uid - 0x40F, so 0x410 is at 1, 0x411 at 2 and 0x412 at 3. The
  // player's x after a respawn therefore tells which direction was used.
  for (u64 uid : {0x410, 0x411, 0x412})
    ASSERT_NE(Activate<zDirection>(Insert(uid, PlayerTest::RowHash(Util::RTTID_Direction),
                                          TestSupport::DirectionBlob(uid, {static_cast<float>(uid - 0x40F), 0, 0},
                                                                     0.0f))),
              nullptr);
  Point(0x500, 0x400, {0x410});
  Point(0x501, 0x401, {0x411}, 0);  // disabled
  Point(0x502, 0x401, {0x412});
  Point(0x503, 0x401, {0x410});     // holds it too, comes later

  TestPlayer* p = Ready();
  xVec3 stored{7, 0, 0};
  // A check point has to be stored first, because without one LoadCheckPointB does nothing at all.
  p->StoreCheckPoint({stored, 0.5f, nullptr}, nullptr);
  // 10.5 lies within 1 of the trigger at 10, so point 0x500, tied to the trigger at 50, is out.
  // Point 0x501 has the right trigger but is disabled. The next, 0x502, wins and puts the player
  // at x = 3; 0x503 would have given x = 1 but comes too late.
  p->deadPos = {10.5f, 0, 0};
  p->LoadCheckPointB(stored, 0.5f);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 3.0f);
  EXPECT_TRUE(p->justSpawned);
  EXPECT_FLOAT_EQ(p->deadPos.x, -1000.0f);
  EXPECT_TRUE(p->GetFloorCollision());
  EXPECT_FLOAT_EQ(p->floor_pos.x, 3.0f);

  p->justSpawned = false;
  p->deadPos = {-200, 0, 0};  // in no trigger
  // With no trigger around the place of death, the position passed in is used, so the player lands
  // at x = 7.
  p->LoadCheckPointB(stored, 0.5f);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 7.0f);
  p->EndUpdate(0.0f);
  EXPECT_FALSE(p->justSpawned) << "cleared at the end of the next frame";
}

TEST_F(RespawnTest, WithoutACheckPointNothingMoves) {
  TestPlayer* p = Player(0x100, {.pos = {4, 5, 6}});
  p->Init(p->asset);
  p->Reset();
  xVec3 somewhere{9, 9, 9};
  // No check point was stored, so the call must leave before it changes anything: the position,
  // justSpawned and deadPos all keep their values.
  p->LoadCheckPointB(somewhere, 1.0f);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 4.0f);
  EXPECT_FALSE(p->justSpawned);
  EXPECT_FLOAT_EQ(p->deadPos.x, -1000.0f);
}

TEST_F(RespawnTest, StoredCheckPointsPlaceThePlayerAtReset) {
  TestPlayer* p = Ready();
  // The angle is a quarter turn in radians. Turning about y swings the forward axis from z to x,
  // so at.x becomes the sine of the angle, which is 1.
  zPlayerCheckPoint cps[1] = {{{3, 4, 5}, 1.5707964f, nullptr}};
  zPlayer_StoreCheckPoint(cps, 0x1234);
  EXPECT_EQ(globals.checkPoint.initCamID, 0x1234u);
  ASSERT_TRUE(p->hasValidCheckPoint);
  // Reset places the player at the stored check point instead of its record's position, and marks
  // it as just spawned.
  p->Reset();
  EXPECT_FLOAT_EQ(p->GetPosition().z, 5.0f);
  EXPECT_NEAR(p->GetMat()->at.x, 1.0f, 1e-5f) << "turned a quarter about y";
  EXPECT_TRUE(p->justSpawned);
}

// --- Lists ---------------------------------------------------------------------------------------

TEST_F(NetPlayerTest, PerceptionIsAnnouncedOnTheFirstAddAndTheLastRemove) {
  TestPlayer* p = Ready();
  std::vector<u32> events;
  static std::vector<u32>* gEvents;
  gEvents = &events;
  p->eventFunc = [](xBase* f, xBase* to, u32 e, Vuva::EventAny* q) {
    gEvents->push_back(e);
    zNetPlayer::zNetPlayerEventCB(f, to, e, q);
  };
  TestSupport::ProbeObject* a = Probe(0x300);
  TestSupport::ProbeObject* b = Probe(0x301);
  TestSupport::ProbeObject* notNPC = Probe(0x302);
  // Only senders of the NPC type are taken into the list. The third probe keeps its own type, so
  // its event arrives but is not counted.
  a->baseType = b->baseType = Util::RTTID_NPC_Base;
  for (xBase* from : {static_cast<xBase*>(a), static_cast<xBase*>(a), static_cast<xBase*>(b),
                      static_cast<xBase*>(notNPC)})
    zEntEvent(from, p, zEntEvents::NPCPerceiveTargetOn);
  // The first probe announced itself twice but is listed once, so four events leave two entries.
  EXPECT_EQ(p->perceivedByNPCsCount, 2);
  for (xBase* from : {static_cast<xBase*>(a), static_cast<xBase*>(a), static_cast<xBase*>(b)})
    zEntEvent(from, p, zEntEvents::NPCPerceiveTargetOff);
  EXPECT_EQ(p->perceivedByNPCsCount, 0);
  // The player's own announcement is sent while the NPC's event is being handled, so it stands
  // right after its cause. It follows the first add, when the list goes from 0 to 1, and the last
  // remove, when it goes from 1 to 0. The repeated and ignored events in between announce nothing.
  const std::vector<u32> want = {zEntEvents::NPCPerceiveTargetOn, zEntEvents::PlayerPerceivedByNPCOn,
                                 zEntEvents::NPCPerceiveTargetOn, zEntEvents::NPCPerceiveTargetOn,
                                 zEntEvents::NPCPerceiveTargetOn, zEntEvents::NPCPerceiveTargetOff,
                                 zEntEvents::NPCPerceiveTargetOff, zEntEvents::NPCPerceiveTargetOff,
                                 zEntEvents::PlayerPerceivedByNPCOff};
  EXPECT_EQ(events, want);
}

TEST_F(NetPlayerTest, ListsRefusePastTheirCapacity) {
  TestPlayer* p = Ready();
  TestSupport::ReportCapture reports;
  static int npcs[64];
  for (int i = 0; i < 17; ++i) p->AddPerceivedByNPC(reinterpret_cast<const zNPCBase*>(&npcs[i]));
  EXPECT_EQ(p->perceivedByNPCsCount, 16);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(p->AddAttacker(reinterpret_cast<zNPCEntity*>(&npcs[i])));
  // The list is full at 40 here and the call still succeeds. The search for an existing entry has
  // to come before the check for room, otherwise a listed attacker would be turned away.
  EXPECT_TRUE(p->AddAttacker(reinterpret_cast<zNPCEntity*>(&npcs[3]))) << "already listed";
  EXPECT_FALSE(p->AddAttacker(reinterpret_cast<zNPCEntity*>(&npcs[40])));
  EXPECT_EQ(p->GetNumAttackers(), 40u);
  EXPECT_TRUE(p->RemoveAttacker(reinterpret_cast<zNPCEntity*>(&npcs[0])));
  // Removal fills the gap with the last entry, so indices do not stay with their attackers. A loop
  // that removes while counting upwards would step over the one moved in.
  EXPECT_EQ(p->GetAttacker(0), reinterpret_cast<zNPCEntity*>(&npcs[39])) << "the last takes its place";
  EXPECT_EQ(p->GetAttacker(39), nullptr);

  TestSupport::PooledEffects fx;
  FX::zFXSpawn* source = fx.Script(0x903);
  // Each call borrows a copy of the source effect. The 33rd is refused without borrowing one, so
  // 32 copies are lent and none is left without an owner.
  for (int i = 0; i < 33; ++i) p->PlayPlayerAutoFX(source, nullptr, nullptr);
  EXPECT_EQ(p->playerAutoFXCount, 32);
  EXPECT_EQ(fx.CopiesOf(0x903), 32u);
  // The second copy ends: it goes back and the last takes its place.
  void* last = p->playerAutoFX[31];
  static_cast<FX::zFXSpawn*>(p->playerAutoFX[1])->Kill();
  // Killing a copy does not take it off the player's list; this update finds the ended one and
  // drops it. The count and the order change only here.
  p->UpdatePlayerAutoFX();
  EXPECT_EQ(p->playerAutoFXCount, 31);
  EXPECT_EQ(p->playerAutoFX[1], last);
  p->StopPlayerAutoFX();
  EXPECT_EQ(p->playerAutoFXCount, 0);
  // Stopping empties the player's list at once, but the pool's count is checked only after frames
  // have run, in which the stopped copies go back.
  fx.Frame(0.1f);
  fx.Frame(0.1f);
  EXPECT_EQ(fx.Lent(), 0u) << "every copy back once stopped";
  EXPECT_TRUE(reports.Has("refused")) << reports.text();
}

TEST_F(NetPlayerTest, ViewportsAndExternalForces) {
  TestPlayer* p = Ready();
  p->SetViewport(2);
  p->SetViewport(-1);
  EXPECT_EQ(p->prevViewportIndex, 2);
  EXPECT_EQ(p->GetPrevViewportIndex(), 2);
  EXPECT_FALSE(p->HasViewport());
  // The previous index becomes -1, since the player had no viewport just before.
  // GetPrevViewportIndex does not hand out that -1 but falls back on the current index, 1.
  p->SetViewport(1);
  EXPECT_EQ(p->prevViewportIndex, -1);
  EXPECT_EQ(p->GetPrevViewportIndex(), 1);

  p->frame = nullptr;
  xEntFrame frame{};
  p->frame = &frame;
  // Forces and impulses are divided by the weight of 60 that Init set. 120 / 60 = 2, and over 0.5
  // s that adds 1 to the velocity along y. The impulse takes no time: 6 / 60 = 0.1 along x.
  p->ImpartForce({0, 120, 0});  // 60 kg
  p->ImpartImpulse({6, 0, 0});
  p->ApplyAccumulatedExternalAcceleration(0.5f);
  p->ApplyAccumulatedExternalVelocity();
  EXPECT_FLOAT_EQ(frame.vel.y, 1.0f);
  EXPECT_FLOAT_EQ(frame.vel.x, 0.1f);
  // This velocity is not divided by the weight. Applying it does not use it up either, so two
  // calls add 2 each and give 4.
  p->ImpartMomentumlessVelocity({0, 0, 2});
  p->ApplyAccumulatedExternalMomentumlessVelocity();
  p->ApplyAccumulatedExternalMomentumlessVelocity();
  EXPECT_FLOAT_EQ(frame.vel.z, 4.0f) << "kept until cleared";
  // The frame is a local of this test, so the player must not keep its address.
  p->frame = nullptr;
}

// --- The container and its utilities ---------------------------------------------------------------

TEST_F(NetPlayerTest, TheContainerHoldsOnePlayerAndOnlyShrinks) {
  zPlayerContainer c;
  EXPECT_EQ(c.numPlayers, 0);
  TestPlayer* p = Player(0x100, {}, false);
  TestSupport::ReportCapture reports;
  c.PushBack(p);
  c.PushBack(p);
  EXPECT_EQ(c.numPlayers, 1);
  EXPECT_TRUE(reports.Has("refused")) << reports.text();
  EXPECT_TRUE(c.ContainsEnt(p));
  // A size above the present count is ignored, so the container cannot claim players it was never
  // given. A smaller one cuts the list, and reading past its end gives null.
  c.SetSize(5);
  EXPECT_EQ(c.numPlayers, 1);
  c.SetSize(0);
  EXPECT_EQ(c.numPlayers, 0);
  EXPECT_EQ(c[0], nullptr);
  EXPECT_FALSE(c.ContainsEnt(p));
}

TEST_F(NetPlayerTest, TheCentreOfThePlayersCountsActiveOnes) {
  TestPlayer* p = Player(0x100, {.pos = {2, 4, 6}});
  p->Init(p->asset);
  p->Reset();
  Math::Vector c;
  GetCenterOfAllPlayers(c);
  EXPECT_FLOAT_EQ(c.y, 4.0f);
  // A hidden player drops out of the centre, and with nobody left the result is the origin instead
  // of a division by zero. The count of playing players does not look at this flag and stays at 1.
  p->hidden = true;
  GetCenterOfAllPlayers(c);
  EXPECT_FLOAT_EQ(c.x, 0.0f);
  EXPECT_FLOAT_EQ(c.y, 0.0f);
  EXPECT_FLOAT_EQ(c.z, 0.0f);
  EXPECT_EQ(GetNumPlayingCount(), 1u);
}

TEST(PlayerUtilities, ElementalParametersDefaultAndTheLastMatchWins) {
  struct Asset {
    Vuva::NPC_Combat combat;
    Vuva::ElementalParams params[3];
  };
  static Asset a{};
  auto set = [](Vuva::ElementalParams& e, u32 type, float p, float w, float d) {
    e.Elemental = type;
    e.DamagePercentTrigger = p;
    e.DamageWindow = w;
    e.Duration = d;
  };
  set(a.params[0], 2, 10, 1, 2);
  set(a.params[1], 3, 11, 1, 2);
  set(a.params[2], 2, 40, 3, 4);
  // The search runs over count entries. The first and third both have type 2 and it does not stop
  // at the first, so the third's 40, 3 and 4 come out.
  a.combat.Elementals.count = 3;
  a.combat.Elementals.data = a.params;
  float percent, window, duration;
  GetElementalParamsFromCombatAsset(&a.combat, static_cast<Vuva::eElemental>(2), percent, window, duration);
  EXPECT_FLOAT_EQ(percent, 40);
  EXPECT_FLOAT_EQ(window, 3);
  EXPECT_FLOAT_EQ(duration, 4);
  // No entry has type 9, so the defaults of 25 percent, 5 s and 5 s overwrite the values left by
  // the call before. A null combat record is accepted and gives the default percentage too.
  GetElementalParamsFromCombatAsset(&a.combat, static_cast<Vuva::eElemental>(9), percent, window, duration);
  EXPECT_FLOAT_EQ(percent, 25);
  EXPECT_FLOAT_EQ(window, 5);
  EXPECT_FLOAT_EQ(duration, 5);
  GetElementalParamsFromCombatAsset(nullptr, static_cast<Vuva::eElemental>(2), percent, window, duration);
  EXPECT_FLOAT_EQ(percent, 25);
}

}  // namespace

namespace {

// Profile names in the three save slots, as an enumeration left them.
class NameCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The save data is global, so the file count and the three headers are copied here and put
    // back in TearDown, where the slot in use also returns to 0.
    saved = TRC::g_saveData.curFileCount;
    for (int i = 0; i < 3; ++i) headers[i] = TRC::g_saveData.headerData[i];
  }
  void TearDown() override {
    TRC::g_saveData.curFileCount = saved;
    for (int i = 0; i < 3; ++i) TRC::g_saveData.headerData[i] = headers[i];
    globals.autoSaveSlot[0] = 0;
  }
  // Slots are numbered from 1 and headers from 0, hence the slot - 1. A null name marks the slot
  // as empty. A name too long for the field is cut off and still ends in a zero.
  static void Slot(int slot, const char* name) {
    TRC::SaveDataHeader& h = TRC::g_saveData.headerData[slot - 1];
    h = TRC::MakeInitialisedHeader();
    h.empty = name ? 0 : 1;
    std::snprintf(h.playerName, sizeof h.playerName, "%s", name ? name : "");
  }
  s32 saved = 0;
  TRC::SaveDataHeader headers[3];
};

TEST_F(NameCheckTest, ANameTakenInAnotherSlotIsRefusedWhateverItsCase) {
  TRC::g_saveData.curFileCount = 3;
  Slot(1, "Robin");
  Slot(2, "Sasha");
  Slot(3, nullptr);
  // Slot 2 is in use, so its own name, Sasha, may be kept. Robin belongs to slot 1 and is refused
  // in both spellings, neither of which matches the stored capitals.
  globals.autoSaveSlot[0] = 2;
  struct Case {
    const char* name;
    bool valid;
  };
  for (const Case c : {Case{"Sasha", true}, Case{"ROBIN", false}, Case{"robin", false}, Case{"Kim", true},
                       Case{"", true}}) {
    EXPECT_EQ(HackimusMaximusIsNameValid(c.name), c.valid) << c.name;
  }
  // With slot 1 in use the answers swap: Robin is now the player's own name and Sasha is taken.
  globals.autoSaveSlot[0] = 1;
  EXPECT_FALSE(HackimusMaximusIsNameValid("sasha"));
  EXPECT_TRUE(HackimusMaximusIsNameValid("robin")) << "the slot in use is skipped";
}

}  // namespace
