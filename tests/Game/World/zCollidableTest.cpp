// Collidables: the owner's collision body keeps the previous matrix across
// one update and passes every event on to its owner with the same sender;
// one without an owner drops them.
#include "Game/World/zCollidable.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace collidable_test {
namespace {

// One delivery as an Owner saw it. A param of -1 stands for an event that came without parameters.
struct Received {
  xBase* from;
  u32 event;
  float param;
};
// Shared by every Owner, as their callback captures nothing. It does not say which Owner received
// an event, so a test clears it first and tells entries apart by sender and event.
std::vector<Received> gReceived;

struct Owner : World::xJQEntity {
  Owner() : xJQEntity(nullptr) {
    xBaseInit(this);
    id = 0x0E;
    baseFlags = eBaseFlag_Enabled;
    eventFunc = [](xBase* from, xBase*, u32 event, Vuva::EventAny* p) {
      gReceived.push_back({from, event, p ? p->F32(0) : -1.0f});
    };
  }
};

// The identity comes first because the turn sets only the rotation part. Poses differ in x and
// turn alone; y and z stay 1 and 2.
xMat4x3 Pose(float x, float turn) {
  xMat4x3 m;
  xMat4x3Identity(&m);
  xMat3x3RotY(&m, turn);
  m.pos = {x, 1.0f, 2.0f};
  return m;
}

// Compares only some components: those that a turn about Y changes, plus x and y of the position.
// It suits matrices made by Pose, not arbitrary ones.
void ExpectSame(const xMat4x3& a, const xMat4x3& b) {
  EXPECT_FLOAT_EQ(a.pos.x, b.pos.x);
  EXPECT_FLOAT_EQ(a.pos.y, b.pos.y);
  EXPECT_FLOAT_EQ(a.left.x, b.left.x);
  EXPECT_FLOAT_EQ(a.left.z, b.left.z);
  EXPECT_FLOAT_EQ(a.at.x, b.at.x);
}

class CollidableTest : public TestSupport::ObjectWorld {};

TEST_F(CollidableTest, ABodyIsBuiltBareAndTakesItsCollisionClasses) {
  zCollidable body(nullptr);
  EXPECT_EQ(body.baseType, 65u);
  EXPECT_EQ(body.baseFlags, 0u) << "only the entity bit is kept";
  ASSERT_NE(body.frame, nullptr);
  EXPECT_EQ(body.collisionOn, 1u);
  body.SetupCollision(xBox{});
  EXPECT_EQ(body.flags, 1u);
  EXPECT_EQ(body.chkby, 24u);
  EXPECT_EQ(body.penby, 24u);
  EXPECT_EQ(body.collType, 4u);
  EXPECT_EQ(body.baseFlags, eBaseFlag_Enabled | eBaseFlag_IsEntity);
  EXPECT_EQ(xBaseAsEnt(&body), &body) << "riders can stand on it";
}

TEST_F(CollidableTest, AfterAResetThePosesAgreeAndAnUpdateKeepsTheOldOne) {
  zCollidable body(nullptr);
  const xMat4x3 start = Pose(3.0f, 0.5f), moved = Pose(5.0f, 1.0f);
  body.ResetMat(start);
  ExpectSame(body.frame->oldmat, start);
  ExpectSame(*body.GetMat(), start);

  // The matrix form moves the current pose into oldmat before it takes the new one, so oldmat is
  // still start here.
  body.UpdateCollision(moved);
  ExpectSame(body.frame->oldmat, start);
  ExpectSame(*body.GetMat(), moved);
  EXPECT_EQ(body.DriveGetCurMat(-1), body.GetMat()) << "drivers read the same matrix";

  // Had this overload also saved the current pose, oldmat would now be moved instead of start.
  body.UpdateCollision(xVec3{7.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(body.GetMat()->pos.x, 7.0f);
  EXPECT_FLOAT_EQ(body.GetMat()->left.x, moved.left.x) << "the rotation stays";
  ExpectSame(body.frame->oldmat, start);  // a position alone keeps the previous pose
}

TEST_F(CollidableTest, AnOwnedBodyForwardsEventsWithTheSenderAndAnOwnerlessOneDropsThem) {
  gReceived.clear();
  zCollidable body(nullptr);
  body.SetupCollision(xBox{});
  Owner owner, sender;
  // Four bytes hold exactly the one float at offset 0.
  Vuva::EventAny p(4);
  p.SetF32(0, 2.5f);

  zEntEvent(&sender, &body, 0x524C336D, &p);  // before an owner
  EXPECT_TRUE(gReceived.empty());

  body.SetupOwner(&owner);
  zEntEvent(&sender, &body, 0x524C336D, &p);
  // This form has neither sender nor parameters, so the owner must see a null sender.
  zEntEvent(&body, 0x1C261D83);
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceived[0].from, &sender);
  EXPECT_EQ(gReceived[0].event, 0x524C336Du);
  EXPECT_FLOAT_EQ(gReceived[0].param, 2.5f);
  EXPECT_EQ(gReceived[1].from, nullptr);
  EXPECT_EQ(gReceived[1].event, 0x1C261D83u);
}

}  // namespace
}  // namespace collidable_test
