// Entity driving: a rider follows its driver's movement by the driver's
// influence, which grows over the intro time when mounting and fades over the
// outro time when dismounting; remounting the driver being left carries on
// from its influence; a yaw-following rider turns with its driver.
#include "Core/x/xEntDrive.h"

#include "Core/x/xMath.h"
#include "tests/Support/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The yaw cases are written in degrees, while Turn and Yaw work in radians.
constexpr float kDegree = 3.14159265f / 180.0f;

class EntDriveTest : public TestSupport::EntWorld {
 protected:
  void SetUp() override {
    EntWorld::SetUp();
    rider = Ent(0x10, 4);
    platform = Ent(0x20, 4);
    other = Ent(0x30, 4);
    rider->GetMat()->pos = {1, 0, 0};
    other->GetMat()->pos = {0, 0, 5};
    xEntDriveInit(&drv, rider);
  }
  // Changes the matrix position alone and leaves the entity's frame untouched, so a driver's step
  // shows only as a difference in its matrix between two updates.
  void Move(xEnt* e, const xVec3& by) { e->GetMat()->pos += by; }
  static float Yaw(const xEnt* e) {
    xVec3 euler;
    xMat3x3GetEuler(e->GetMat(), &euler);
    return euler.x;
  }
  // The position is put back after the Euler call, so a turn never counts as a step of the driver.
  static void Turn(xEnt* e, float yaw) {
    const xVec3 pos = e->GetMat()->pos;
    xMat3x3Euler(e->GetMat(), yaw, 0.0f, 0.0f);
    e->GetMat()->pos = pos;
  }

  TestSupport::TestEnt* rider = nullptr;
  TestSupport::TestEnt* platform = nullptr;
  TestSupport::TestEnt* other = nullptr;
  xEntDrive drv{};
};

TEST_F(EntDriveTest, MountingAtOnceFollowsTheDriverFromTheFirstUpdate) {
  // A negative and a zero intro time both mean no intro: the influence is 1 as soon as the mount
  // returns, before any update.
  for (float mt : {-1.0f, 0.0f}) {
    SCOPED_TRACE(mt);
    xEntDriveInit(&drv, rider);
    rider->GetMat()->pos = {1, 0, 0};
    xEntDriveMount(&drv, platform, mt);
    EXPECT_EQ(drv.influenceOfDriver, 1.0f);
    EXPECT_TRUE(drv.flags & kEntDriveActive);
    // At full influence the whole step arrives: x goes from 1 to 1 + 2 = 3 and z from 0 to 3.
    Move(platform, {2, 0, 3});
    xEntDriveUpdate(&drv, nullptr, 1.0f / 60);
    EXPECT_FLOAT_EQ(rider->GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(rider->GetPosition().z, 3.0f);
    EXPECT_FLOAT_EQ(drv.dLoc.x, 2.0f);
    EXPECT_EQ(rider->frame->dpos.x, 0.0f) << "the frame's change is used up";
    xEntDriveUpdate(&drv, nullptr, 1.0f / 60);
    EXPECT_FLOAT_EQ(rider->GetPosition().x, 3.0f) << "a driver standing still moves nobody";
    EXPECT_EQ(drv.dLoc.x, 0.0f);
    xEntDriveDismount(&drv, 0.0f);
    platform->GetMat()->pos = {0, 0, 0};
  }
}

TEST_F(EntDriveTest, TheInfluenceGrowsOverTheIntroAndFadesOverTheOutro) {
  xEntDriveMount(&drv, platform, 0.5f);
  EXPECT_EQ(drv.influenceOfDriver, 0.0f);
  Move(platform, {4, 0, 0});
  // The influence is advanced before it weighs the step: 0.25 s of a 0.5 s intro gives 0.5, so the
  // rider gets 2 of the 4 units. Weighing first would use 0 and leave it at 1.
  xEntDriveUpdate(&drv, nullptr, 0.25f);
  EXPECT_FLOAT_EQ(drv.influenceOfDriver, 0.5f);
  EXPECT_FLOAT_EQ(rider->GetPosition().x, 3.0f) << "half of the driver's step";
  xEntDriveUpdate(&drv, nullptr, 0.25f);
  EXPECT_EQ(drv.influenceOfDriver, 1.0f);
  // A further update after the intro has run out must not push the influence above 1.
  xEntDriveUpdate(&drv, nullptr, 0.25f);
  EXPECT_EQ(drv.influenceOfDriver, 1.0f);

  // The driver moves into the oldDriver slot and fades there over 1 s. At 0.5 s the platform's 2
  // units count half, taking x from 3 to 4.
  xEntDriveDismount(&drv, 1.0f);
  EXPECT_EQ(drv.driver, nullptr);
  EXPECT_EQ(drv.oldDriver, platform);
  Move(platform, {2, 0, 0});
  xEntDriveUpdate(&drv, nullptr, 0.5f);
  EXPECT_FLOAT_EQ(drv.influenceOfOldDriver, 0.5f);
  EXPECT_FLOAT_EQ(rider->GetPosition().x, 4.0f) << "the old driver pulls at half strength";
  xEntDriveUpdate(&drv, nullptr, 0.5f);
  EXPECT_EQ(drv.influenceOfOldDriver, 0.0f);
  EXPECT_EQ(drv.oldDriver, nullptr) << "both influences gone: the drivers are forgotten";
  Move(platform, {2, 0, 0});
  xEntDriveUpdate(&drv, nullptr, 0.5f);
  EXPECT_FLOAT_EQ(rider->GetPosition().x, 4.0f);
}

TEST_F(EntDriveTest, ANewDriverGrowsWhileTheOldOneFades) {
  xEntDriveMount(&drv, platform, -1.0f);
  xEntDriveDismount(&drv, 1.0f);
  xEntDriveMount(&drv, other, 1.0f);
  EXPECT_EQ(drv.oldDriver, platform) << "another driver leaves the old one fading";
  // The two drivers move along different axes, so their shares can be told apart: 0.75 x 4 = 3
  // along x from the old one, 0.25 x 8 = 2 along z from the new one. dLoc holds the sum of both.
  Move(platform, {4, 0, 0});
  Move(other, {0, 0, 8});
  xEntDriveUpdate(&drv, nullptr, 0.25f);
  EXPECT_FLOAT_EQ(drv.influenceOfOldDriver, 0.75f);
  EXPECT_FLOAT_EQ(drv.influenceOfDriver, 0.25f);
  EXPECT_FLOAT_EQ(rider->GetPosition().x, 4.0f);
  EXPECT_FLOAT_EQ(rider->GetPosition().z, 2.0f);
  EXPECT_FLOAT_EQ(drv.dLoc.x, 3.0f);
  EXPECT_FLOAT_EQ(drv.dLoc.z, 2.0f);
}

TEST_F(EntDriveTest, RemountingTheDriverBeingLeftCarriesOnFromItsInfluence) {
  xEntDriveMount(&drv, platform, -1.0f);
  xEntDriveDismount(&drv, 1.0f);
  xEntDriveUpdate(&drv, nullptr, 0.6f);
  ASSERT_FLOAT_EQ(drv.influenceOfOldDriver, 0.4f);
  // The 0.4 left after 0.6 s of fading becomes the starting influence, and the old slot is emptied
  // so the platform is not counted twice. Only 0.6 of the intro remains, which the two updates of
  // 0.3 s use up.
  xEntDriveMount(&drv, platform, 1.0f);
  EXPECT_FLOAT_EQ(drv.influenceOfDriver, 0.4f);
  EXPECT_EQ(drv.oldDriver, nullptr);
  EXPECT_EQ(drv.outroTimer, 0.0f);
  xEntDriveUpdate(&drv, nullptr, 0.3f);
  EXPECT_FLOAT_EQ(drv.influenceOfDriver, 0.7f);
  xEntDriveUpdate(&drv, nullptr, 0.3f);
  EXPECT_FLOAT_EQ(drv.influenceOfDriver, 1.0f);
  EXPECT_EQ(drv.introTimer, 0.0f);
}

TEST_F(EntDriveTest, AYawFollowingRiderTurnsByTheInfluenceOfTheDriversTurn) {
  struct Case {
    const char* what;
    float mt, from, to, expectedTurn;
  } cases[] = {
      {"influence 1", -1.0f, 0.0f, 30.0f, 30.0f},
      {"influence 0.5", 1.0f, 0.0f, 30.0f, 15.0f},
      {"across the half turn, the short way", 1.0f, 170.0f, -170.0f, 10.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    xEntDriveInit(&drv, rider);
    // Set after the init and before the mount, which adds the active flag to it.
    drv.flags = kEntDriveFollowYaw;
    xMat4x3Identity(rider->GetMat());
    platform->GetMat()->pos = {0, 0, 0};
    // The starting yaw is in place before the mount, so only the later turn is followed. From 170
    // to -170 degrees the plain difference is -340, but the short way is +20, and half influence
    // makes it 10.
    Turn(platform, k.from * kDegree);
    xEntDriveMount(&drv, platform, k.mt);
    Turn(platform, k.to * kDegree);
    xEntDriveUpdate(&drv, nullptr, 0.5f);
    EXPECT_NEAR(Yaw(rider) / kDegree, k.expectedTurn, 1e-3f);
  }
}

TEST_F(EntDriveTest, MovementSuppliedByTheOwnerIsOnlyWeighted) {
  xEntDriveMount(&drv, platform, 1.0f);
  drv.flags |= kEntDriveOwnerMoves;
  // If this step were followed at influence 0.5, the rider would land at 51 instead of 2.
  Move(platform, {100, 0, 0});
  rider->frame->dpos = {2, 0, 0};
  xEntDriveUpdate(&drv, nullptr, 0.5f);
  EXPECT_FLOAT_EQ(rider->GetPosition().x, 2.0f) << "1 + half of 2; the platform's own step is not taken";
  EXPECT_EQ(rider->frame->dpos.x, 0.0f);
  xEntDriveDismount(&drv, 1.0f);
  EXPECT_FALSE(drv.flags & kEntDriveOwnerMoves) << "dismounting ends the owner's supply";
}

TEST_F(EntDriveTest, NothingHappensWithoutADriverOrWhenInactive) {
  xEntDriveDismount(&drv, 1.0f);
  EXPECT_EQ(drv.oldDriver, nullptr);
  xEntDriveUpdate(&drv, nullptr, 0.5f);
  EXPECT_EQ(rider->GetPosition().x, 1.0f);
  xEntDriveMount(&drv, platform, -1.0f);
  // With the active flag cleared, the update leaves the rider alone even though a driver is
  // mounted at full influence.
  drv.flags &= ~static_cast<u32>(kEntDriveActive);
  Move(platform, {5, 0, 0});
  xEntDriveUpdate(&drv, nullptr, 0.5f);
  EXPECT_EQ(rider->GetPosition().x, 1.0f);
}

}  // namespace
