// The common player: when damage is refused and what it leaves behind, the
// reaction by hit source, healing through "ApplyDamage" and GiveHealth, safe
// positions, hit types within a frame, gravity on an airborne player, save
// data of the maximum health, and player templates with their jump data.
#include "Game/Player/zNetCommonPlayer.h"

#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/World/zCollidable.h"
#include "Game/World/zPlatform.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Support/PlatformFixtures.h"
#include "Core/x/xFFX.h"
#include "tools/SchemaWriter.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/WallNetFixtures.h"
#include "tests/Support/DirectionTestSupport.h"

#include "Game/Sound/zOneLiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using PlayerTest::RowHash;
using PlayerTest::TestCommonPlayer;

class CommonPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  // Damage arrives with no attacker unless one is given, and knockback is left for the test to
  // fill in on the returned value.
  static zCombatDamageInfo Hit(float damage, u32 source = Vuva::eHitSourceGENERAL, u32 flags = 0,
                               xBase* from = nullptr) {
    return zCombatDamageInfo(from, SetupDamageInfo(damage, source, 0, flags));
  }
};

// A running cinematic that holds the players still (it lets nothing update).
struct Cinematic {
  // This puts a raw pointer to the member into the globals. The test must clear it before the
  // object goes out of scope, as the end of the loop body does.
  void Run() { globals.runningCinematic = still.get(); }
  TestSupport::CinematicStandIn still;
};

// Damage refuses in two stages. A dead, hidden or flying player and the setting turned off are
// caught before lastDamageInfo is written; a cinematic or lost control is caught after it. Moving
// a check across that write changes the recorded column.
TEST_F(CommonPlayerTest, RefusedDamageLeavesTheLastDamageOnlyAfterTheFirstChecks) {
  struct Case {
    const char* what;
    void (*arrange)(TestCommonPlayer*, Cinematic&);
    bool recorded;  // lastDamageInfo changed
  };
  const Case cases[] = {
      {"dead", [](TestCommonPlayer* p, Cinematic&) { p->SetCurHitPoints(0.0f); }, false},
      {"hidden", [](TestCommonPlayer* p, Cinematic&) { p->hidden = true; }, false},
      {"flying", [](TestCommonPlayer* p, Cinematic&) { p->cheatMode = true; }, false},
      {"no damage taken", [](TestCommonPlayer*, Cinematic&) { globals.settings.TakeDamage = 0; }, false},
      {"a cinematic holds the players", [](TestCommonPlayer*, Cinematic& c) { c.Run(); }, true},
      {"control off", [](TestCommonPlayer* p, Cinematic&) { p->TurnControlOff(CONTROL_OWNER_EVENT, true, true); },
       true},
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    container.empty();
    Cinematic cine;
    TestCommonPlayer* p = CommonPlayer(uid++, 50.0f);
    c.arrange(p, cine);
    // The 3 is a marker: the refused hit carries 10, so the value found afterwards tells whether
    // the hit was written down.
    p->combat->lastDamageInfo = SetupDamageInfo(3.0f, 7, 0, 0);
    const float before = p->GetCurHitPoints();
    EXPECT_FALSE(p->Damage(Hit(10.0f, Vuva::eHitSourceENEMY_HEAVY)));
    EXPECT_FLOAT_EQ(p->GetCurHitPoints(), before);
    EXPECT_FLOAT_EQ(p->combat->lastDamageInfo.Damage, c.recorded ? 10.0f : 3.0f);
    // A heavy source would normally set a hit type, so None shows that a refused hit starts no
    // reaction, even when it was recorded.
    EXPECT_EQ(p->GetHitType(), zNetCommonPlayer::eHitType_None);
    // Both globals are put back so that the next row is refused for its own reason and not for the
    // one before.
    globals.settings.TakeDamage = 1;
    globals.runningCinematic = nullptr;
  }
}

TEST_F(CommonPlayerTest, ControlOffStillTakesDamageMarkedToPassIt) {
  TestCommonPlayer* p = CommonPlayer(0x100, 50.0f);
  p->TurnControlOff(CONTROL_OWNER_EVENT, true, true);
  // Flag 0x1 passes the control check that refused the same kind of hit above: 50 - 10 leaves 40.
  EXPECT_TRUE(p->Damage(Hit(10.0f, Vuva::eHitSourceGENERAL, 0x1)));
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 40.0f);
  EXPECT_FLOAT_EQ(p->hitTimer, 0.0f) << "bit 0x1 marks the hit, then the invincibility timer starts (0 here)";
}

TEST_F(CommonPlayerTest, TheReactionFollowsTheHitSource) {
  struct Case {
    u32 source;
    u32 flags;
    zNetCommonPlayer::HitType type;
    float push;  // the velocity given along the knockback
  };
  // The flags outrank the source. Enemy laser fire gives no reaction by itself but a heavy one
  // with 0x200, and 0x20 silences a light hit. Rows without a reaction also get no push.
  const Case cases[] = {
      {Vuva::eHitSourceLASER_PLAYER, 0, zNetCommonPlayer::eHitType_Light, 10.0f},
      {Vuva::eHitSourceENEMY_LIGHT, 0, zNetCommonPlayer::eHitType_Light, 10.0f},
      {Vuva::eHitSourceDOT, 0, zNetCommonPlayer::eHitType_Light, 10.0f},
      {Vuva::eHitSourceLASER_ENEMY, 0, zNetCommonPlayer::eHitType_None, 0.0f},
      {Vuva::eHitSourceENEMY_HEAVY, 0, zNetCommonPlayer::eHitType_BackPlayerHit, 1.0f},
      {Vuva::eHitSourceGENERAL, 0, zNetCommonPlayer::eHitType_BackPlayerHit, 1.0f},
      {Vuva::eHitSourceLASER_ENEMY, 0x200, zNetCommonPlayer::eHitType_BackPlayerHit, 1.0f},
      {Vuva::eHitSourceENEMY_LIGHT, 0x20, zNetCommonPlayer::eHitType_None, 0.0f},
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " flags " + std::to_string(c.flags));
    container.empty();
    TestCommonPlayer* p = CommonPlayer(uid++);
    zCombatDamageInfo hit = Hit(5.0f, c.source, c.flags);
    hit.knockback = {0, 0, 2};  // along the player's forward row
    // Damage reports that health was lost, not that the player reacted, so it is true for the rows
    // with no hit type as well.
    EXPECT_TRUE(p->Damage(hit));
    EXPECT_EQ(p->GetHitType(), c.type);
    // The knockback of 2 is scaled by the kind of reaction: a light hit gives 2 x 10 = 20, a heavy
    // one 2 x 1 = 2.
    EXPECT_FLOAT_EQ(p->accumulatedExternalVelocity.z, 2.0f * c.push);
    EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 95.0f);
  }
  container.empty();
  TestCommonPlayer* p = CommonPlayer(uid++);
  zCombatDamageInfo back = Hit(5.0f, Vuva::eHitSourceGENERAL);
  // The hit type names the side that was struck. A push along the forward row means a blow from
  // behind, and a push against it means one from the front.
  back.knockback = {0, 0, -2};
  p->Damage(back);
  EXPECT_EQ(p->GetHitType(), zNetCommonPlayer::eHitType_FrontPlayerHit) << "pushed against its forward row";
}

TEST_F(CommonPlayerTest, ASecondHitInOneFrameKeepsTheHitType) {
  TestCommonPlayer* p = CommonPlayer(0x100);
  p->Damage(Hit(1.0f, Vuva::eHitSourceENEMY_LIGHT));
  ASSERT_EQ(p->GetHitType(), zNetCommonPlayer::eHitType_Light);
  zCombatDamageInfo heavy = Hit(1.0f, Vuva::eHitSourceENEMY_HEAVY);
  // Pushed backwards, this hit alone would give the front type. It does so after ClearHitType,
  // which shows that the first hit's type, and not the hit itself, held it back.
  heavy.knockback = {0, 0, -1};
  p->Damage(heavy);
  EXPECT_EQ(p->GetHitType(), zNetCommonPlayer::eHitType_Light);
  p->ClearHitType();
  p->Damage(heavy);
  EXPECT_EQ(p->GetHitType(), zNetCommonPlayer::eHitType_FrontPlayerHit);
}

TEST_F(CommonPlayerTest, HealingStopsAtTheMaximum) {
  TestCommonPlayer* p = CommonPlayer(0x100, 90.0f, 100.0f);
  // The event's bytes are read by offset: the amount is a float at 0 and the source an unsigned
  // integer at 4.
  Vuva::EventAny heal(20);
  // A negative amount heals. Here 50 is offered to a player at 90 of 100, so 10 is applied, and
  // the same 10 is subtracted from the damage statistic.
  heal.SetF32(0, -50.0f);
  heal.SetU32(4, Vuva::eHitSourceGENERAL);
  zEntEvent(nullptr, p, zEntEvents::ApplyDamage, &heal);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 100.0f);
  EXPECT_FLOAT_EQ(p->playStats.damageTaken, -10.0f) << "healed by only 10";

  heal.SetF32(0, 0.0f);
  zEntEvent(nullptr, p, zEntEvents::ApplyDamage, &heal);
  EXPECT_FLOAT_EQ(p->playStats.damageTaken, -10.0f) << "an amount of 0 does nothing";

  struct Case {
    float current;
    float give;
    float after;
  };
  // The last row has less than one point and is still healed, to 5.5: being alive means being
  // above 0, not holding a whole point.
  for (const Case c : {Case{98, 5, 100}, Case{100, 5, 100}, Case{50, 5, 55}, Case{0.5f, 5, 5.5f}}) {
    p->SetCurHitPoints(c.current);
    p->GiveHealth(c.give, false);
    EXPECT_FLOAT_EQ(p->GetCurHitPoints(), c.after) << c.current;
  }
  p->SetCurHitPoints(0.0f);
  p->GiveHealth(5, false);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 0.0f) << "the dead are not healed";
  p->SetCurHitPoints(10.0f);
  p->GiveHealth(5, true);
  // The second argument marks the health as a pickup, and that is what sets this flag.
  EXPECT_TRUE(p->has_picked_up_health);
}

// A reset refills a living player's health; a dead one comes back to full
// health only outside gameplay.
TEST_F(CommonPlayerTest, AResetRevivesADeadPlayerUnlessTheGameModeIsGameplay) {
  struct Case {
    eGameMode mode;
    float before, after;
  };
  TestCommonPlayer* p = CommonPlayer(0x100, 30.0f, 100.0f);
  // In gameplay a player at 30 is refilled but one at 0 stays at 0. The other modes bring the dead
  // back to 100.
  for (const Case c : {Case{eGameMode_Game, 30, 100}, Case{eGameMode_Game, 0, 0}, Case{eGameMode_Title, 0, 100},
                       Case{eGameMode_Pause, 0, 100}, Case{eGameMode_Count, 0, 100}}) {
    gGameMode = c.mode;
    p->SetCurHitPoints(c.before);
    p->Reset();
    EXPECT_FLOAT_EQ(p->GetCurHitPoints(), c.after) << "mode " << c.mode << " from " << c.before;
  }
  // The mode is a global that outlives this test, so it must not stay at the last row's value by
  // accident.
  gGameMode = eGameMode_Count;
}

// The squared distance between entries 0 and 1 decides how the new position goes in. Close entries
// mean that entry 0 is overwritten and the rest kept, a moderate gap shifts the history by one,
// and a large gap fills entries 1 to 3 with the old entry 0.
TEST_F(CommonPlayerTest, SafePositionsKeepAHistoryByDistance) {
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {7, 0, 0}});
  struct Case {
    float apart;    // entries 0 and 1
    float want[4];  // x of the entries afterwards
  };
  const Case cases[] = {
      {0.5f, {7, 1.5f, 2, 3}},  // squared 0.25: only entry 0 replaced
      {1.0f, {7, 1, 2, 2}},     // squared 1: shifted by one
      {2.0f, {7, 1, 1, 1}},     // squared 4: restarted from entry 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.apart);
    p->floor_safe_vec[0] = {1, 0, 0};
    // For the row with 1.0 the entries start as 1, 2, 2, 3. The shift moves 1, 2 and 2 up one
    // place, drops the 3 and puts the player's 7 in front.
    p->floor_safe_vec[1] = {1 + k.apart, 0, 0};
    p->floor_safe_vec[2] = {2, 0, 0};
    p->floor_safe_vec[3] = {3, 0, 0};
    p->SetAsSafePos();
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p->floor_safe_vec[i].x, k.want[i]) << i;
  }
  // After the last row the 7 stands in entry 0 alone, so the safe position is the newest entry.
  EXPECT_FLOAT_EQ(p->GetSafePos().x, 7.0f);
}

TEST_F(CommonPlayerTest, AnAirbornePlayerFallsAndAPlayerOnTheFloorDoesNot) {
  scene->gravity = 30.0f;  // the setting's sign does not matter
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 10, 0}});
  zPlayerInputHuman input;
  p->playerInput = &input;
  float last = p->GetPosition().y;
  for (int frame = 0; frame < 5; ++frame) {
    // The floor flag is cleared before each move, so gravity acts in all five frames.
    p->zPlayerFlags &= ~kPlayerFloorCollision;  // nothing under it
    xEntMove(p, scene.get(), 0.1f);
    EXPECT_LT(p->GetPosition().y, last) << frame;
    last = p->GetPosition().y;
  }
  // Five frames of 0.1 s at 30 give about -15, well past the -10 asked for.
  EXPECT_LT(p->frame->vel.y, -10.0f);
  // The fall's speed has to go first, or the player would keep sinking by its old velocity and the
  // check could not tell that from gravity.
  p->frame->vel = {0, 0, 0};
  p->SetFloorCollision();
  xEntMove(p, scene.get(), 0.1f);
  EXPECT_FLOAT_EQ(p->GetPosition().y, last);
  // The input is a local of this test while the player belongs to the fixture, so the pointer must
  // be dropped before the input is destroyed.
  p->playerInput = nullptr;
}

TEST_F(CommonPlayerTest, AFullFrameRunsThroughTheCurrentAction) {
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 1, 0}});
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 0u);
  // The 9s are a marker the player does not stand at. A new safe position lands in entry 0
  // whichever way the history is updated, so a y of 1 there proves that the frame stored one.
  p->floor_safe_vec[0] = {9, 9, 9};
  zPlayerUpdate(p, scene.get(), 1.0f / 60.0f);
  EXPECT_TRUE(p->GetFloorSupported());
  EXPECT_FLOAT_EQ(p->floor_safe_vec[0].y, 1.0f) << "standing on the floor is a safe position";
  EXPECT_FLOAT_EQ(p->update_dt, 1.0f / 60.0f);
}

TEST_F(CommonPlayerTest, APlayerOnAMovingPlatformFollowsItFromTheFirstUpdate) {
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 1, 0}});
  auto* platform = Ent(0x200);
  // The base type decides whether a floor counts as a platform, so the plain test entity is given
  // a platform's type.
  platform->baseType = Util::RTTID_Platform;
  p->floor_object = {FLOOR_XENT, static_cast<World::xJQEntity*>(platform)};
  p->DefaultBeginUpdate(1.0f / 60.0f);
  EXPECT_EQ(p->drv.driver, platform) << "stepping on mounts at once";
  EXPECT_EQ(p->drv.influenceOfDriver, 1.0f);
  // The platform is moved by hand between two begin-updates. The first has remembered where the
  // player stood relative to it, so the second can carry the player the whole 2 units.
  platform->GetMat()->pos += xVec3{2, 0, 0};
  p->DefaultBeginUpdate(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(p->drivenBydpos.x, 2.0f) << "the platform's whole step, measured around the drive";
  EXPECT_FLOAT_EQ(p->drv.dLoc.x, 2.0f);

  p->floor_object = {FLOOR_UNKNOWN, nullptr};
  p->DefaultBeginUpdate(1.0f / 60.0f);
  EXPECT_EQ(p->drv.driver, nullptr);
  EXPECT_EQ(p->drv.oldDriver, nullptr) << "off a platform: no fade, the pull ends at once";
}

TEST_F(CommonPlayerTest, APlayerMountsAMovingPlatformOnlyWhileRideableAndShakesOneThatAsks) {
  // The shake takes its entries from these two pools, so they have to exist before a platform is
  // landed on.
  xFFXPoolInit(4);
  xFFXShakePoolInit(2);
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 1, 0}});
  for (u16 motionFlags : {u16{0}, u16{kPlatMotionShakeOnLand}}) {
    SCOPED_TRACE(motionFlags);
    // The bytes are declared before the platform and are therefore destroyed after it.
    const std::vector<u8> blob = TestSupport::PlatformBlob(0x300, kPlatFM, motionFlags);
    std::unique_ptr<zPlatform> platform(
        dynamic_cast<zPlatform*>(Vuva::xPlatformAsset::Create(nullptr, const_cast<u8*>(blob.data()))));
    ASSERT_NE(platform, nullptr);
    platform->baseType = Util::RTTID_Platform;  // the blob is not fixed up
    zPlatform_Setup(platform.get(), nullptr);

    // The flag is cleared after the setup, so the platform is complete and differs from a rideable
    // one in this bit alone.
    platform->plat_flags &= static_cast<u16>(~kPlatRideable);
    p->floor_object = {FLOOR_XENT, static_cast<World::xJQEntity*>(platform.get())};
    p->DefaultBeginUpdate(1.0f / 60.0f);
    p->DefaultBeginUpdate(1.0f / 60.0f);
    EXPECT_EQ(p->drv.driver, nullptr) << "not rideable: not mounted";
    EXPECT_EQ(platform->ffx, nullptr) << "nor shaken";

    platform->plat_flags |= kPlatRideable;
    p->DefaultBeginUpdate(1.0f / 60.0f);
    // The second update stands for staying on the platform. A shake started on every frame, rather
    // than on mounting, would leave a second entry in the list.
    p->DefaultBeginUpdate(1.0f / 60.0f);
    EXPECT_EQ(p->drv.driver, platform.get());
    if (motionFlags) {
      ASSERT_NE(platform->ffx, nullptr) << "landing shakes it";
      EXPECT_EQ(platform->ffx->next, nullptr) << "once, on landing";
      const auto* shake = static_cast<const xFFXShakeState*>(platform->ffx->fdata);
      EXPECT_FLOAT_EQ(shake->disp.y, -0.2f);
      // The frequency is stored in radians a second: 6 swings x 2 pi is about 37.7.
      EXPECT_NEAR(shake->freq, 6.0f * 2.0f * 3.14159265f, 1e-3f);
      EXPECT_FLOAT_EQ(shake->dur, 1.0f);
      EXPECT_FLOAT_EQ(shake->alpha, -7.0f);
    } else {
      EXPECT_EQ(platform->ffx, nullptr);
    }
    // Stepping off clears the driver before the platform is destroyed at the end of the iteration.
    p->floor_object = {FLOOR_UNKNOWN, nullptr};
    p->DefaultBeginUpdate(1.0f / 60.0f);
    EXPECT_EQ(p->drv.driver, nullptr);
  }
}

TEST_F(CommonPlayerTest, APlayerOnABreakawayPlatformsBodyRidesItAndMountsThePlatform) {
  // The owner of a collision body, of the given base type; it logs the
  // events its body passes on.
  struct BodyOwner : World::xJQEntity {
    explicit BodyOwner(u32 type) : xJQEntity(nullptr) {
      xBaseInit(this);
      baseType = type;
      baseFlags = eBaseFlag_Enabled;
      // The handler is a lambda without captures, so it finds its log through the receiving
      // object.
      eventFunc = [](xBase* from, xBase* to, u32 event, Vuva::EventAny*) {
        static_cast<BodyOwner*>(to)->got.push_back({from, event});
      };
    }
    std::vector<std::pair<xBase*, u32>> got;
  };
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 1, 0}});
  for (u32 type : {Util::RTTID_BreakawayPlatform, Util::RTTID_Platform}) {
    SCOPED_TRACE(type);
    BodyOwner owner(type);
    zCollidable body(nullptr);
    // The player stands on the body, not on the owner. The body's link to its owner is what lets
    // the drive look up the owner's type and pass the mount event on.
    body.SetupOwner(&owner);
    body.SetupCollision(xBox{});
    xMat4x3 at;
    xMat4x3Identity(&at);
    body.ResetMat(at);
    p->floor_object = {FLOOR_XENT, static_cast<World::xJQEntity*>(&body)};
    p->DefaultBeginUpdate(1.0f / 60.0f);
    const bool breakaway = type == Util::RTTID_BreakawayPlatform;
    EXPECT_EQ(p->drv.driver, breakaway ? &body : nullptr) << "only a breakaway platform's body is ridden";
    EXPECT_EQ(owner.got.size(), breakaway ? 1u : 0u);
    if (breakaway) {
      EXPECT_EQ(owner.got[0].first, p) << "the platform hears Mount from the player";
      EXPECT_EQ(owner.got[0].second, zEntEvents::Mount);
      // The body sinks by 0.5 through its collision update, and the next begin-update has to hand
      // that step to the player.
      at.pos = {0, -0.5f, 0};
      body.UpdateCollision(at);
      p->DefaultBeginUpdate(1.0f / 60.0f);
      EXPECT_FLOAT_EQ(p->drv.dLoc.y, -0.5f) << "the player goes down with the body";
    }
    p->floor_object = {FLOOR_UNKNOWN, nullptr};
    p->DefaultBeginUpdate(1.0f / 60.0f);
    EXPECT_EQ(p->drv.driver, nullptr);
    // The body is a local of this iteration, and the drive may still remember it as the driver it
    // came from. Clearing the pointer keeps a dead object out of the next round.
    p->drv.oldDriver = nullptr;
  }
}

// A platform's link carries a player whatever its floor says: the player
// sends the platform "DrivenBy", the platform's step moves the player in the
// same frame's drive pass, and the next begin-update counts that step as the
// drive's movement. Jumping, falling or flying players are not carried.
TEST_F(CommonPlayerTest, APlayerAPlatformDrivesByItsLinkMovesWithEachStepUnlessInTheAir) {
  struct Case {
    const char* what;
    u32 action;  // the player's current action while the platform moves
    bool cheat;
    bool carried;
  };
  // Flying is set by the cheat flag with the action left at 0, so it has to be refused by a check
  // of its own, apart from the two action ids.
  const Case cases[] = {
      {"standing", 0, false, true},
      {"jumping", 3, false, false},
      {"falling", 4, false, false},
      {"flying", 0, true, false},
  };
  // Stands for the action with the case's id while the platform moves.
  struct Airborne : zPlayerAction {
    void AddTransitionsFrom(xAnimTable*, const char*, zPlayerActionCheck, xAnimTransitionCallback, u16, float, u32,
                            u32, SpecialActions) override {}
    u32 GetActionID() override { return id; }
    void AddStates(xAnimTable*) override {}
    void AddActionTransitions(xAnimTable*) override {}
    u32 id = 0;
  };
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    container.empty();
    zVazUruvinLink::Init();
    TestCommonPlayer* p = CommonPlayer(uid++, 100, 100, {.pos = {0, 1, 0}});
    const std::vector<u8> blob = TestSupport::PlatformBlob(0x300, kPlatFM, 0);
    std::unique_ptr<zPlatform> platform(
        dynamic_cast<zPlatform*>(Vuva::xPlatformAsset::Create(nullptr, const_cast<u8*>(blob.data()))));
    ASSERT_NE(platform, nullptr);
    platform->baseType = Util::RTTID_Platform;  // the blob is not fixed up
    zPlatform_Setup(platform.get(), nullptr);
    zEntEvent(p, platform.get(), eDriveEvent_DrivenBy);  // no parameters: the sender rides
    ASSERT_TRUE(platform->isDriving);

    Airborne now;
    now.id = c.action;
    zPlayerAction* const before = p->actionManager.currentAction;
    p->actionManager.currentAction = &now;
    p->cheatMode = c.cheat;
    const xVec3 start = p->GetPosition();
    Vuva::EventAny move(16);
    move.SetF32(0, 2.0f);  // 2 along world x over half a second
    move.SetF32(4, 0.5f);
    zEntEvent(platform.get(), platform.get(), xStrHash("TranslWorldX"), &move);
    const float platformFrom = platform->GetMat()->pos.x;
    // The order matters: the platform's update makes the step and ProcessMoves then passes it to
    // the riders. Called the other way round, the player would not yet have a step to follow.
    zPlatform_Update(platform.get(), nullptr, 0.125f);
    zVazUruvinLink::ProcessMoves(0.125f);
    // The step is measured from the platform instead of being worked out from 2 units in half a
    // second, so the test holds whatever curve the motion follows.
    const float step = platform->GetMat()->pos.x - platformFrom;
    ASSERT_GT(step, 0.0f);
    EXPECT_FLOAT_EQ(p->GetPosition().x - start.x, c.carried ? step : 0.0f);
    EXPECT_FLOAT_EQ(p->GetPosition().y, start.y) << "a level step keeps the player's height";
    EXPECT_EQ(p->neoMountMoved, c.carried);

    p->actionManager.currentAction = before;
    p->cheatMode = false;
    // The begin-update turns the step already taken into the drive's movement and clears
    // neoMountMoved, so one step is not counted twice.
    p->DefaultBeginUpdate(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(p->drivenBydpos.x, c.carried ? step : 0.0f) << "the step counts as the drive's movement";
    EXPECT_FALSE(p->neoMountMoved) << "once";

    // The link is removed while the platform still exists. Destroying the platform first would
    // leave the link naming an object that is gone.
    zEntEvent(p, platform.get(), eDriveEvent_DrivenbyDestroy);
    platform.reset();
    zVazUruvinLink::Clear();
  }
}

TEST_F(CommonPlayerTest, TheWallNetPositionFollowsThePlayerOntoNetsPlayersMayUseAndMarksSupportAwayFromWalls) {
  // A net around the start at the player's height, and beside it one for
  // NPCs only.
  const auto square = [](float x0, u32 flags) {
    // The net is a level square of 4 by 4 at height 1, cut into two triangles along a diagonal.
    // Its borders serve as the walls in the distances below.
    Tools::WallNetDescription d;
    d.flags = flags;
    d.vertices = {{x0, 1, -2}, {x0 + 4, 1, -2}, {x0 + 4, 1, 2}, {x0, 1, 2}};
    d.triangles = {{0, 1, 2}, {0, 2, 3}};
    return d;
  };
  // The open net covers x from -2 to 2 and the other one x from 2 to 6, so they meet at x = 2 and
  // differ in their flags.
  TestSupport::LoadedWallNet open(square(-2, 1)), npcOnly(square(2, 3));
  // The scene's list holds plain pointers to the nets. This guard is declared after them, so it
  // empties the list before they are destroyed, even when an assertion ends the test early.
  struct Listed {
    explicit Listed(zScene* s) : list(s->baseInfo[zWallNet::kRTTID].entz) {}
    ~Listed() { list.Release(); }
    zSceneObjectList& list;
  } listed(scene.get());
  listed.list.Append(open.net.get());
  listed.list.Append(npcOnly.net.get());

  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 1, 0}});
  EXPECT_TRUE(p->curWallNetPosition.isOnWallNet) << "set up at the reset";
  EXPECT_EQ(p->curWallNetPosition.curWallNet, open.net.get());
  p->GetMat()->pos = xVec3{1.5f, 1, 1.0f};
  p->DefaultBeginUpdate(1.0f / 60.0f);
  EXPECT_TRUE(p->curWallNetPosition.isOnWallNet);
  EXPECT_NEAR(p->curWallNetPosition.curPos.x, 1.5f, 1e-3f) << "updated to the player's position";
  // Supported on the net 0.5 from its wall: a supported position; 0.1 from
  // it: not.
  p->DefaultEndUpdate(1.0f / 60.0f);
  EXPECT_NEAR(p->lastSupportedPos.x, 1.5f, 1e-3f);
  // At x = 1.9 the wall at x = 2 is 0.1 away. The player is still on the net, but lastSupportedPos
  // keeps the 1.5 from the frame before.
  p->GetMat()->pos = xVec3{1.9f, 1, 1.0f};
  p->DefaultBeginUpdate(1.0f / 60.0f);
  p->DefaultEndUpdate(1.0f / 60.0f);
  EXPECT_TRUE(p->curWallNetPosition.isOnWallNet);
  EXPECT_NEAR(p->lastSupportedPos.x, 1.5f, 1e-3f) << "too near the wall";
  p->GetMat()->pos = xVec3{3.0f, 1, 1.0f};
  p->DefaultBeginUpdate(1.0f / 60.0f);
  EXPECT_FALSE(p->curWallNetPosition.isOnWallNet) << "the net beyond is for NPCs";
  // Leaving the usable net does not forget it: the net and the last place on it, x = 1.9, stay
  // available although the player is at x = 3.
  EXPECT_EQ(p->curWallNetPosition.curWallNet, open.net.get());
  EXPECT_NEAR(p->curWallNetPosition.curPosOnWallNet.x, 1.9f, 1e-3f);
}

// "SetPlayerPosition" naming a direction marker, as checkpoints send it,
// places the player at the marker's place and yaw; a uid naming nothing
// leaves the player where it is.
TEST_F(CommonPlayerTest, SetPlayerPositionPlacesThePlayerAtADirectionMarker) {
  TestCommonPlayer* p = CommonPlayer(0x100, 100, 100, {.pos = {0, 1, 0}});
  Activate<zDirection>(Insert(0x300, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x300, {1, 2, 3}, -0.5f)));
  struct Case {
    u64 target;
    xVec3 pos;
    float yaw;
  } cases[] = {{0x300, {1, 2, 3}, -0.5f}, {0x999, {1, 2, 3}, -0.5f}};
  for (const Case& c : cases) {
    // Nine bytes hold the marker's 64-bit uid at offset 0 and one flag at offset 8.
    Vuva::EventAny move(9);
    move.SetU64(0, c.target);
    move.SetBool(8, true);
    zEntEvent(nullptr, p, zEntEvents::SetPlayerPosition, &move);
    const xVec3 at = p->GetPosition();
    EXPECT_FLOAT_EQ(at.x, c.pos.x) << std::hex << c.target;
    EXPECT_FLOAT_EQ(at.y, c.pos.y) << std::hex << c.target;
    EXPECT_FLOAT_EQ(at.z, c.pos.z) << std::hex << c.target;
    ASSERT_NE(p->frame, nullptr);
    EXPECT_FLOAT_EQ(p->frame->rot.angle, c.yaw) << std::hex << c.target;
  }
}

TEST_F(CommonPlayerTest, SaveDataHoldsTheMaximumHealth) {
  TestCommonPlayer* p = CommonPlayer(0x100, 30.0f, 80.0f);
  // The table gives the client its id and size, and a pair of zeros ends it.
  static const st_SERIAL_PERCID_SIZE kTable[] = {{0x504C5945, 64}, {0, 0}};  // 'PLYE'
  xSerialReset();
  ASSERT_EQ(xSerialStartup(1, kTable), 1);
  xSerial s;
  s.setClient(0x504C5945, 0);
  p->Save(&s);
  // Both values are spoilt after saving, so the numbers checked below can come from nowhere but
  // the load.
  p->SetMaxHitPoints(10.0f);
  p->SetCurHitPoints(1.0f);
  xSerial r;
  r.setClient(0x504C5945, 0);
  p->Load(&r);
  xSerialReset();
  EXPECT_FLOAT_EQ(p->GetMaxHitPoints(), 80.0f);
  // The player was saved at 30 of 80. Loading returns the maximum and fills the current health up
  // to it, so 30 is not restored.
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 80.0f);
}

TEST_F(CommonPlayerTest, AnimationFollowersAreLimitedToFour) {
  TestCommonPlayer* p = CommonPlayer(0x100);
  PlayerTest::TestEnt* e[5];
  for (int i = 0; i < 5; ++i) e[i] = Ent(0x200 + i);
  TestSupport::ReportCapture reports;
  // Free entries are taken from index 3 down: e[0] goes to 3, e[1] to 2, e[2] to 1 and e[3] to 0.
  // The fifth object finds no room and is refused with a report.
  for (PlayerTest::TestEnt* x : e) p->AddAnimSyncObject(x);
  p->AddAnimSyncObject(e[0]);
  EXPECT_EQ(p->animSyncObjects[3], e[0]) << "the last free entry first";
  EXPECT_EQ(p->animSyncObjects[0], e[3]);
  EXPECT_TRUE(reports.Has("refused"));
  p->RemoveAnimSyncObject(e[1]);
  // Removal leaves a hole at the object's own index and does not move the others.
  EXPECT_EQ(p->animSyncObjects[2], nullptr);
}

// --- Templates ---------------------------------------------------------------------------------

TEST(JumpParams, DerivedFromHeightAndAirTime) {
  zJumpParams j;
  Vuva::PlayerTemplate::JumpData d{};
  d.Height = 2.1f;
  d.AirTime = 0.775f;
  j.Setup(&d);
  // The apex comes at half the air time, 0.775 / 2. The starting speed is 2 x 2.1 / 0.3875, about
  // 10.839, and the deceleration is that speed over the apex time, made negative.
  EXPECT_FLOAT_EQ(j.timeApex, 0.3875f);
  EXPECT_NEAR(j.initialVelocity, 10.839f, 1e-3f);
  EXPECT_NEAR(j.deceleration, -27.971f, 1e-3f);
  // Rising at that speed against that deceleration tops out at the height.
  EXPECT_NEAR(j.initialVelocity * j.timeApex + 0.5f * j.deceleration * j.timeApex * j.timeApex, 2.1f, 1e-4f);
  zJumpParams none;
  none.Setup(nullptr);
  // Without a record the setup falls back to a jump with the same starting speed as the data
  // above.
  EXPECT_FLOAT_EQ(none.initialVelocity, j.initialVelocity);
}

class TemplateTest : public PlayerTest::PlayerFixture {
 protected:
  std::vector<u8> TemplateBlob(u64 uid, u64 combat, float jumpHeight) {
    Tools::SchemaWriter w(Vuva::kPlayerTemplateRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, RowHash(Util::RTTID_PlayerTemplate), 1);
    root.SetU64("CombatAsset", combat).Set("MaxMaximumHealth", 150.0).Set("BuffedMaxHPScale", 1.5);
    root.PointText("JawFlapName", "PlayerJaw");
    std::vector<u8> blob = w.Finish();
    // The jump's height and air time are written big-endian straight into the finished blob, at
    // offsets 132 and 136. These numbers must follow the record's layout if it changes.
    Platform::StoreBE<float>(blob.data() + 132, jumpHeight);
    Platform::StoreBE<float>(blob.data() + 136, 1.0f);
    return blob;
  }
};

TEST_F(TemplateTest, ATemplateResolvesItsCombatAssetAndJumps) {
  TestSupport::RecordBytes combat;
  // The first two floats of the combat record are read as the hit points and the regeneration
  // rate.
  combat.F32(250.0f).F32(2.0f).At(68);
  Insert(0x900, RowHash(Util::RTTID_RawBlob), combat.bytes);
  auto* with = Activate<zPlayerTemplate>(Insert(0x910, RowHash(Util::RTTID_PlayerTemplate), TemplateBlob(0x910, 0x900, 3.0f)));
  // Nothing is inserted under 0x999, so this template has to live without a combat record: 1 hit
  // point, no regeneration and an empty attack table.
  auto* without =
      Activate<zPlayerTemplate>(Insert(0x911, RowHash(Util::RTTID_PlayerTemplate), TemplateBlob(0x911, 0x999, 3.0f)));
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  EXPECT_NE(with->combatAsset, nullptr);
  EXPECT_FLOAT_EQ(with->combatParams.hitPoints, 250.0f);
  EXPECT_FLOAT_EQ(with->combatParams.regenRate, 2.0f);
  EXPECT_EQ(without->combatAsset, nullptr);
  EXPECT_FLOAT_EQ(without->combatParams.hitPoints, 1.0f);
  EXPECT_FLOAT_EQ(without->combatParams.regenRate, 0.0f);
  EXPECT_EQ(without->combatParams.attackTable, nullptr);
  EXPECT_EQ(without->combatParams.attackTableSize, 0u);
  EXPECT_FLOAT_EQ(with->jumpParams.timeApex, 0.5f);
  // Height 3 with an air time of 1 s puts the apex at 0.5 s, and 2 x 3 / 0.5 gives 12.
  EXPECT_FLOAT_EQ(with->jumpParams.initialVelocity, 12.0f);
  EXPECT_FLOAT_EQ(with->GetMaxMaximumHealth(), 150.0f);
  EXPECT_STREQ(with->GetJawFlapName(), "PlayerJaw");
  EXPECT_EQ(with->baseType, Util::RTTID_PlayerTemplate);
}

TEST_F(TemplateTest, APlayerFlapsItsJawUnderItsTemplatesNameWhileInTheScene) {
  zOneLinerSystem::SceneInit();
  auto* t = Activate<zPlayerTemplate>(Insert(0x910, RowHash(Util::RTTID_PlayerTemplate), TemplateBlob(0x910, 0, 2.0f)));
  TestCommonPlayer* p = CommonPlayer(0x100, 140.0f, 150.0f);
  p->m_playerTemplate = t;
  p->SceneEnter(nullptr);
  // The id packs the first four characters, one byte each with the first in the highest: 50, 6C,
  // 61, 79. Names that share those four letters would get the same id.
  EXPECT_EQ(zOneLinerSystem::GetJawFlapperID(p), 0x506C6179u) << "\"Play\" of \"PlayerJaw\"";
  p->SceneExit(nullptr);
  EXPECT_EQ(zOneLinerSystem::GetJawFlapperID(p), 0u);
  // Leaving the scene must also lower the registry's count, not merely make the lookup return 0.
  EXPECT_EQ(zOneLinerSystem::jawFlapRegistryCount, 0);
}

TEST_F(TemplateTest, TheBuffedScaleRaisesTheHealingLimit) {
  auto* t = Activate<zPlayerTemplate>(Insert(0x910, RowHash(Util::RTTID_PlayerTemplate), TemplateBlob(0x910, 0, 2.0f)));
  TestCommonPlayer* p = CommonPlayer(0x100, 140.0f, 150.0f);
  p->m_playerTemplate = t;
  Vuva::EventAny heal(20);
  heal.SetF32(0, -100.0f);
  zEntEvent(nullptr, p, zEntEvents::ApplyDamage, &heal);
  // 140 + 100 would be 240, so the limit cuts it to 150.
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 150.0f) << "limited by the template's highest maximum";
  // The byte at offset 16 marks the heal as buffed. The same event then offers 100 on top of 150,
  // and the raised limit stops it at 225 instead of 250.
  heal.SetU8(16, 1);
  zEntEvent(nullptr, p, zEntEvents::ApplyDamage, &heal);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 225.0f) << "150 x 1.5 while buffed";
}

TEST_F(TemplateTest, WithoutARecordTheDefaultTuning) {
  zPlayerTemplate t(nullptr, nullptr);
  // A null record is replaced by default tuning, so code reading templateAsset finds values there.
  ASSERT_NE(t.templateAsset, nullptr);
  EXPECT_FLOAT_EQ(t.GetCapsuleRadius(), 0.7f);
  EXPECT_FLOAT_EQ(t.GetCapsuleHeight(), 2.0f);
  EXPECT_FLOAT_EQ(t.GetMaxMaximumHealth(), 1.0f);
  EXPECT_FLOAT_EQ(t.templateAsset->GroundMovement.MaxSpeed, 4.4f);
  EXPECT_FLOAT_EQ(t.jumpParams.height, 2.1f);
}

}  // namespace
