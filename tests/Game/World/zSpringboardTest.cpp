// Springboards: visibility and collision events, reset, the "Springboard"
// table driven by the board's state (compressing, a charge board's
// compressed hold, launching, failing back to idle), the tables kept per
// animation set and reached through the registered object tables; the record
// written by the tools and built by its row's create routine.
#include "Game/World/zSpringboard.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "Game/Effects/xJQAnimationSetEntity.h"
#include "Game/World/zObjectAnimTables.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace springboard_test {
namespace {

constexpr u32 kRowHash = 0xFED791AD;  // "Springboard"

const char* const kStates[] = {"SpringboardIdle01", "SpringboardCompress01", "SpringboardCompressed01",
                               "SpringboardLaunch01"};

class SpringboardTest : public TestSupport::AnimWorld {
 protected:
  static std::vector<u8> BoardBlob(u64 uid, u32 type, float angle, float yaw, const xVec3& at) {
    Tools::SchemaWriter w(Vuva::kSpringboardRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kRowHash, eBaseFlag_Enabled);
    root.Set("Type", type).Set("Angle", angle).Set("AngleYaw", yaw).Set("Size", 2.0f);
    for (int i = 0; i < 3; ++i) root.Set("Location", (&at.x)[i], static_cast<u32>(i));
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return w.Finish();
  }
  zSpringboard* Board(u64 uid, u32 type = 0, float angle = 90.0f, float yaw = 0.0f, const xVec3& at = {0, 0, 0}) {
    return Activate<zSpringboard>(Insert(uid, kRowHash, BoardBlob(uid, type, angle, yaw, at)));
  }
  // The table of a set, each state with a file of 1 s.
  xAnimTable* Table(u64 set) {
    xAnimTable* t = zSpringboard::CreateAnimTable(set);
    for (const char* s : kStates) xAnimTableAddFile(t, RampFile(s, 0, 1, 1.0f), s);
    return t;
  }
  void TearDown() override {
    if (play) xAnimPoolFree(play);
    for (u64 set : {0x51ull, 0x52ull}) zSpringboard::RemoveAnimTable(set);
    AnimWorld::TearDown();
  }
  std::string Now() const { return play->Single[0].State ? play->Single[0].State->Name : "none"; }
  // Updates of 0.25 s, as a model's update runs its player.
  void Step(int n) {
    for (int k = 0; k < n; ++k) {
      xAnimPlayChooseTransition(play);
      xAnimPlayUpdate(play, 0.25f, true);
    }
  }

  xAnimPlay* play = nullptr;
};

TEST_F(SpringboardTest, VisibilityAndCollisionEventsShowHideAndSwitchTheChecks) {
  zSpringboard* b = Board(0x5100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->chkby, zSpringboard::kCollisionChecks);
  EXPECT_EQ(b->collType, 2);
  EXPECT_TRUE(b->subType & 0x40);
  EXPECT_EQ(b->state, zSpringboard::Idle);
  const struct {
    u32 event;
    bool visible;
    u8 checks;
  } cases[] = {
      {eEvent_Collision_Visible_Off, false, 0},  {eEvent_Collision_Visible_On, true, 0x18},
      {eEvent_Invisible, false, 0x18},           {eEvent_CollisionOff, false, 0},
      {eEvent_Visible, true, 0},                 {eEvent_CollisionOn, true, 0x18},
      {eEvent_Collision_Visible_Off, false, 0},  {eEvent_Reset, true, 0x18},
  };
  for (const auto& c : cases) {
    zEntEvent(b, c.event);
    EXPECT_EQ((b->flags & eEntFlag_Visible) != 0, c.visible) << std::hex << c.event;
    EXPECT_EQ(b->chkby, c.checks) << std::hex << c.event;
  }
  EXPECT_EQ(xStrHash("Collision_Visible_On"), 0x34716A29u);
  EXPECT_EQ(xStrHash("Collision_Visible_Off"), 0xD6094F29u);
}

TEST_F(SpringboardTest, TheRecordLoadsThroughItsRowAndTheBoardTakesItsAngles) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Springboard].createCB, nullptr);
  EXPECT_EQ(Tools::TypeHash("Springboard"), kRowHash);
  zSpringboard* b = Board(0x5101, 1, 135.0f, 90.0f, {3, 4, 5});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->baseType, Util::RTTID_Springboard);
  EXPECT_EQ(b->id, 0x5101u);
  EXPECT_EQ(b->linkArray, &b->springboardAsset->EventLinksNew);
  EXPECT_EQ(static_cast<u32>(b->springboardAsset->Type), 1u);
  EXPECT_EQ(static_cast<float>(b->springboardAsset->Size), 2.0f);
  EXPECT_NEAR(b->anglePitch, 0.785398f, 1e-5f) << "45 degrees past upright";
  EXPECT_NEAR(b->angleYaw, 1.570796f, 1e-5f);
  // Each board keeps its own entity record: a second board does not move
  // the first one's reset.
  zSpringboard* other = Board(0x5102, 0, 90.0f, 0.0f, {-7, 0, 0});
  ASSERT_NE(other, nullptr);
  zEntEvent(b, eEvent_Reset);
  EXPECT_EQ(b->id, 0x5101u);
  EXPECT_EQ(b->asset->base.id, 0x5101u);
}

TEST_F(SpringboardTest, TheTableHasFourStatesAndOneTablePerAnimationSet) {
  xAnimTable* t = zSpringboard::CreateAnimTable(0x51);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(zSpringboard::CreateAnimTable(0x51), t) << "the set's table again";
  EXPECT_EQ(zSpringboard::FindAnimTable(0x51), t);
  const u32 flags[] = {kAnimStateEndLoop, kAnimStateEndDefault, kAnimStateEndLoop, kAnimStateEndDefault};
  for (int i = 0; i < 4; ++i) {
    xAnimState* s = xAnimTableGetStateByName(t, kStates[i]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Flags & kAnimStateEndMask, flags[i]) << kStates[i];
  }
  EXPECT_STREQ(xAnimTableGetStateByIndex(t, 0)->Name, "SpringboardIdle01") << "players start idle";
  EXPECT_EQ(xAnimTableGetStateByIndex(t, 4), nullptr);
  // Through the registered object tables, as an animation set of springboards
  // asks for its table.
  zObjectAnimTablesRegister();
  xAnimTable* other = xAnimSetGetObjectTables().CreateSpringboardTable(0x52);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, t);
  xAnimSetGetObjectTables().RemoveSpringboardTable(0x52);
  EXPECT_EQ(zSpringboard::FindAnimTable(0x52), nullptr);
  EXPECT_EQ(zSpringboard::FindAnimTable(0x51), t);
  xAnimSetSetObjectTables(nullptr);
}

TEST_F(SpringboardTest, AChargeBoardCompressesThenHoldsCompressedThenLaunchesBackToIdle) {
  zSpringboard* b = Board(0x5103, 1);
  ASSERT_NE(b, nullptr);
  play = xAnimPoolAlloc(&players, b, Table(0x51), nullptr);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(Now(), "SpringboardIdle01");
  Step(8);
  EXPECT_EQ(Now(), "SpringboardIdle01") << "idle loops";
  b->state = zSpringboard::Compressing;
  Step(1);
  EXPECT_EQ(Now(), "SpringboardCompress01");
  Step(1);
  EXPECT_EQ(b->state, zSpringboard::Compressing);
  EXPECT_EQ(Now(), "SpringboardCompress01");
  Step(4);  // the compress animation ends: a charge board holds compressed
  EXPECT_EQ(Now(), "SpringboardCompressed01");
  EXPECT_EQ(b->state, zSpringboard::Compressed);
  Step(8);
  EXPECT_EQ(Now(), "SpringboardCompressed01") << "held";
  b->state = zSpringboard::Launching;
  Step(2);
  EXPECT_EQ(Now(), "SpringboardLaunch01");
  Step(6);  // the launch ends: back to idle
  EXPECT_EQ(Now(), "SpringboardIdle01");
  EXPECT_EQ(b->state, zSpringboard::Idle);
}

TEST_F(SpringboardTest, AFailedCompressionReturnsToIdleAndAPlainBoardLaunchesFromIdle) {
  zSpringboard* b = Board(0x5104, 0);
  ASSERT_NE(b, nullptr);
  play = xAnimPoolAlloc(&players, b, Table(0x51), nullptr);
  ASSERT_NE(play, nullptr);
  b->state = zSpringboard::Compressing;
  Step(2);
  ASSERT_EQ(Now(), "SpringboardCompress01");
  b->state = zSpringboard::Failed;
  Step(2);
  EXPECT_EQ(Now(), "SpringboardIdle01");
  EXPECT_EQ(b->state, zSpringboard::Idle);
  b->state = zSpringboard::Launching;
  Step(1);
  EXPECT_EQ(Now(), "SpringboardLaunch01");
  // Compressing again during the launch.
  b->state = zSpringboard::Compressing;
  Step(2);
  EXPECT_EQ(Now(), "SpringboardCompress01");
}

// A reset while the board's animation compresses puts the animation back to
// idle: a charge board's compression, left to end, would set it compressed
// again with nobody on it.
TEST_F(SpringboardTest, AResetMidCompressionPutsTheAnimationBackToIdle) {
  zSpringboard* b = Board(0x5105, 1);
  ASSERT_NE(b, nullptr);
  play = xAnimPoolAlloc(&players, b, Table(0x51), nullptr);
  ASSERT_NE(play, nullptr);
  World::xJQModel model;
  b->jqModel.data = &model;
  model.Anim = play;
  b->state = zSpringboard::Compressing;
  Step(2);
  ASSERT_EQ(Now(), "SpringboardCompress01");
  zEntEvent(b, eEvent_Reset);
  EXPECT_EQ(b->state, zSpringboard::Idle);
  EXPECT_EQ(Now(), "SpringboardIdle01");
  Step(8);
  EXPECT_EQ(Now(), "SpringboardIdle01") << "the compression does not end";
  EXPECT_EQ(b->state, zSpringboard::Idle);
  b->state = zSpringboard::Compressing;
  Step(6);
  EXPECT_EQ(Now(), "SpringboardCompressed01") << "and compresses again";
  model.Anim = nullptr;
  b->jqModel.data = nullptr;
}

}  // namespace
}  // namespace springboard_test

namespace springboard_test {
namespace {

// The board's use by a player of the game: a player in the container,
// placed by the test, and boards without an animation (the board moves its
// own states on). The scene's gravity is 30.
class SpringboardUseTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    scene->gravity = 30.0f;
    player = CommonPlayer(0x100);
    ASSERT_NE(player, nullptr);
  }
  zSpringboard* Board(u64 uid, float angle, float yaw, const xVec3& at) {
    Tools::SchemaWriter w(Vuva::kSpringboardRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kRowHash, eBaseFlag_Enabled);
    root.Set("Angle", angle).Set("AngleYaw", yaw).Set("Size", 2.0f).Set("Top", 0.5f);
    for (int i = 0; i < 3; ++i) root.Set("Location", (&at.x)[i], static_cast<u32>(i));
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<zSpringboard>(Insert(uid, kRowHash, w.Finish()));
  }
  void Place(const xVec3& p) { player->jqModel.data->Mat.pos = p; }
  // Board updates of 0.05 s, as the scene's entity update runs them.
  void Run(zSpringboard* b, int n) {
    for (int i = 0; i < n; ++i) xEntUpdate(b, scene.get(), 0.05f);
  }

  PlayerTest::TestCommonPlayer* player = nullptr;
};

TEST_F(SpringboardUseTest, APlayerOnTheBoardCompressesItAndIsLaunchedAlongItsAngles) {
  struct Row {
    float angle, yaw;
    xVec3 velocity;
  };
  const Row rows[] = {{90, 0, {0, 6, 0}}, {60, 90, {3, 5.196f, 0}}, {45, 0, {0, 4.243f, 4.243f}}};
  u64 uid = 0x5200;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.angle);
    zSpringboard* b = Board(uid++, r.angle, r.yaw, {10, 1, 10});
    ASSERT_NE(b, nullptr);
    player->Reset();
    Place({10.5f, 1.6f, 9.5f});  // on its top (1.5), within its width
    Run(b, 1);
    EXPECT_EQ(b->state, zSpringboard::Compressing);
    EXPECT_FALSE(player->IsLaunched());
    Run(b, 3);
    EXPECT_EQ(b->state, zSpringboard::Compressing) << "0.2 s to compress";
    Run(b, 2);
    EXPECT_EQ(b->state, zSpringboard::Launching);
    ASSERT_TRUE(player->IsLaunched());
    EXPECT_NEAR(player->launchVelocity.x, r.velocity.x, 1e-3f);
    EXPECT_NEAR(player->launchVelocity.y, r.velocity.y, 1e-3f);
    EXPECT_NEAR(player->launchVelocity.z, r.velocity.z, 1e-3f);
    Run(b, 7);
    EXPECT_EQ(b->state, zSpringboard::Idle) << "back to idle after the launch";
    EXPECT_EQ(b->rider, nullptr) << "a launched player does not compress it again";
  }
}

TEST_F(SpringboardUseTest, APlayerBesideOrAboveTheBoardOrSteppingOffIsNotLaunched) {
  zSpringboard* b = Board(0x5210, 90, 0, {0, 0, 0});
  ASSERT_NE(b, nullptr);
  for (const xVec3& p : {xVec3{1.1f, 0.5f, 0}, xVec3{0, 0.9f, 0}, xVec3{0.7f, 0.1f, 0.7f}}) {
    SCOPED_TRACE(p.x + p.y);
    Place(p);
    Run(b, 2);
    EXPECT_EQ(b->state, zSpringboard::Idle);
  }
  Place({0, 0.5f, 0});
  zSpringboard::EventCB(nullptr, b, eEvent_CollisionOff, nullptr);
  Run(b, 2);
  EXPECT_EQ(b->state, zSpringboard::Idle) << "no collisions: nothing stands on it";
  zSpringboard::EventCB(nullptr, b, eEvent_CollisionOn, nullptr);
  Run(b, 2);
  ASSERT_EQ(b->state, zSpringboard::Compressing);
  Place({0, 0.5f, 1.2f});  // carried off before the launch
  Run(b, 1);
  EXPECT_EQ(b->state, zSpringboard::Idle) << "failed, and without an animation idle at once";
  Run(b, 8);
  EXPECT_FALSE(player->IsLaunched());
}

// A reset, or a debug reset, while the board compresses under a player or
// launches one leaves it idle and free: the next player on it is launched.
TEST_F(SpringboardUseTest, AResetInTheMiddleOfItsUseLeavesItReadyForTheNextRider) {
  const struct {
    u32 event;
    int frames;  // of use before the reset
    zSpringboard::State during;
  } rows[] = {
      {eEvent_Reset, 1, zSpringboard::Compressing},
      {eEvent_DebugReset, 1, zSpringboard::Compressing},
      {eEvent_Reset, 6, zSpringboard::Launching},
  };
  u64 uid = 0x5220;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.frames);
    zSpringboard* b = Board(uid++, 90, 0, {0, 0, 0});
    ASSERT_NE(b, nullptr);
    player->Reset();
    Place({0, 0.5f, 0});
    Run(b, r.frames);
    ASSERT_EQ(b->state, r.during);
    zEntEvent(b, r.event);
    EXPECT_EQ(b->state, zSpringboard::Idle);
    EXPECT_FALSE(b->inUse);
    EXPECT_EQ(b->rider, nullptr);
    player->Reset();
    Place({0, 0.5f, 0});
    Run(b, 1);
    EXPECT_EQ(b->state, zSpringboard::Compressing) << "the next rider compresses it";
    Run(b, 5);
    EXPECT_EQ(b->state, zSpringboard::Launching);
    EXPECT_TRUE(player->IsLaunched()) << "and is launched";
  }
}

// The flight: up under the scene's gravity, no driver carrying it, down to
// the height it left from, where it lands and is carried again.
TEST_F(SpringboardUseTest, ALaunchedPlayerFliesUnderGravityAndLandsWhereItLeft) {
  Place({0, 2, 0});
  player->Launch({0, 6, 3});  // in the air 0.4 s, 1.2 m forward
  ASSERT_TRUE(player->IsLaunched());
  float top = 0.0f;
  int frames = 0;
  xMat4x3 driver, last;
  xMat4x3Identity(&driver);
  xMat4x3Identity(&last);
  driver.pos = {0, 0, 1};  // a driver moving 1 m a frame
  while (player->IsLaunched() && frames < 100) {
    player->DriveCauseMove(&driver, nullptr, &last, nullptr, false, false, 0, -1, 0.02f);
    player->UpdateLaunch(0.02f);
    top = std::max(top, player->GetPosition().y);
    ++frames;
  }
  EXPECT_NEAR(frames, 20, 1) << "0.4 s of flight";
  EXPECT_NEAR(top, 2.6f, 0.1f) << "v² / 2g above the start";
  EXPECT_EQ(player->GetPosition().y, 2.0f);
  const float z = player->GetPosition().z;
  EXPECT_NEAR(z, 1.2f, 0.07f) << "the driver did not carry it";
  player->DriveCauseMove(&driver, nullptr, &last, nullptr, false, false, 0, -1, 0.02f);
  EXPECT_NEAR(player->GetPosition().z, z + 1.0f, 1e-4f) << "landed: carried again";
}

}  // namespace
}  // namespace springboard_test
