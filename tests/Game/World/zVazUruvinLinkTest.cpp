// Drive links: riders keep their pose on a moving driver, whole stacks move
// in one pass, and slots are reused rather than freed.
#include "Game/World/zVazUruvinLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gMoves;  // the riders in the order they were moved

// An object standing at a point; as a rider it records each move and places
// itself at its pose relative to the driver taken at attachment.
class Body : public World::xJQEntity {
 public:
  Body(std::string n, float x, float z = 0.0f) : xJQEntity(nullptr), name(std::move(n)) {
    xMat4x3Identity(&mat);
    mat.pos = xVec3{x, 0.0f, z};
    // The bone sits 2 above the object, so a rider posed against the wrong matrix ends up at a
    // visibly different height.
    boneMat = mat;
    boneMat.pos.y = 2.0f;
  }
  // A negative bone means the object itself, which is why plain attachments pass -1.
  xMat4x3* DriveGetCurMat(int bone) override { return bone >= 0 ? &boneMat : &mat; }
  bool IsDrivable() override { return true; }
  zVazUruvinLink* DriveGetDriver() override { return link; }
  void DriveSetDriver(zVazUruvinLink* l) override { link = l; }
  void DriveAttach(xJQEntity* passenger, unsigned flags, int bone, int childBone) override {
    xMat4x3 inverse;
    // The inverse of the driver's matrix at this moment is what later turns the rider's world pose
    // into one relative to the driver. The bone index counts only when kBone is set; otherwise the
    // object matrix is used.
    xMat4x3OrthoInv(&inverse, DriveGetCurMat((flags & zVazUruvinLink::kBone) ? bone : -1));
    xDriveLinks().AddChild(this, passenger, &inverse, flags, 0.0f, bone, childBone);
  }
  void DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3*, xMat4x3* original, bool, bool, float, int,
                      float) override {
    xMat4x3 local;
    // The pose at attachment times the stored inverse gives the rider's place in the driver's
    // space, and the driver's present matrix brings that back to the world. A rider at 1 on a
    // driver at 0 has local x 1, so with the driver at 5 it lands at 6.
    xMat4x3Mul(&local, original, relative);
    xMat4x3Mul(&mat, &local, parent);
    gMoves.push_back(name);
  }
  // Changes the matrices without telling the link list; a test must call DriveMoved itself when
  // riders of a plain link are to follow.
  void Shift(float dx) {
    mat.pos.x += dx;
    boneMat.pos.x += dx;
  }
  float X() const { return mat.pos.x; }

  std::string name;
  xMat4x3 mat;
  xMat4x3 boneMat;
  zVazUruvinLink* link = nullptr;
};

// The link list is shared by all tests, so it is set up before and emptied after each one, and the
// move record starts empty. The hooks are taken out last.
class DriveLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zVazUruvinLink::Init();
    gMoves.clear();
  }
  void TearDown() override {
    zVazUruvinLink::Clear();
    xDriveLinkSetHooks(nullptr);
  }
  static void Frame() { zVazUruvinLink::ProcessMoves(1.0f / 60.0f); }
};

TEST_F(DriveLinkTest, ARiderFollowsItsDriverThroughTheEntityOperations) {
  Body platform("platform", 0.0f), player("player", 1.0f);
  platform.DriveAttach(&player, 0, -1, -1);
  ASSERT_EQ(vazUruviList->size, 1);
  EXPECT_EQ(player.link, &(*vazUruviList)[0]);
  EXPECT_EQ(platform.link, &(*vazUruviList)[0]) << "a driver riding nothing names its oldest link";

  Frame();
  EXPECT_TRUE(gMoves.empty()) << "a driver that did not report a move moves no one";
  platform.Shift(5.0f);
  // The mark set here is what the next pass looks for; shifting the matrix alone would leave the
  // rider behind.
  platform.DriveMoved();
  Frame();
  EXPECT_EQ(gMoves, std::vector<std::string>{"player"});
  EXPECT_FLOAT_EQ(player.X(), 6.0f);
  gMoves.clear();
  Frame();
  EXPECT_TRUE(gMoves.empty()) << "the moved mark is cleared by the pass";
}

// A passenger has one driver at a time. The second attachment rewrites its existing link, and the
// pose is taken afresh against b: 1 - 10 = -9, so b at 12 puts the rider at 3.
TEST_F(DriveLinkTest, ANewDriverTakesTheRiderFromTheOldOneInTheSameSlot) {
  Body a("a", 0.0f), b("b", 10.0f), rider("rider", 1.0f);
  a.DriveAttach(&rider, 0, -1, -1);
  b.DriveAttach(&rider, 0, -1, -1);
  ASSERT_EQ(vazUruviList->size, 1) << "the rider's slot is reused";
  zVazUruvinLink& link = (*vazUruviList)[0];
  EXPECT_EQ(link.driver, &b);
  EXPECT_EQ(a.link, nullptr) << "the old driver no longer names the link";

  a.Shift(3.0f);
  a.DriveMoved();
  Frame();
  EXPECT_TRUE(gMoves.empty()) << "the old driver carries no one";
  b.Shift(2.0f);
  b.DriveMoved();
  Frame();
  EXPECT_FLOAT_EQ(rider.X(), 3.0f);
}

// A locked link refuses a change of driver only while it is active, so the same attachment is
// tried before and after DriveOff.
TEST_F(DriveLinkTest, ALockedActiveLinkKeepsItsPassenger) {
  Body a("a", 0.0f), b("b", 10.0f), rider("rider", 1.0f);
  a.DriveAttach(&rider, zVazUruvinLink::kLocked, -1, -1);
  b.DriveAttach(&rider, 0, -1, -1);
  ASSERT_EQ(vazUruviList->size, 1);
  EXPECT_EQ((*vazUruviList)[0].driver, &a);

  // Switched off, the lock no longer holds.
  rider.DriveOff();
  b.DriveAttach(&rider, 0, -1, -1);
  EXPECT_EQ((*vazUruviList)[0].driver, &b);
}

// The pass goes down each branch before the next sibling, so a rider always has its own driver's
// new matrix to follow. One report from the platform moves the whole stack by 5.
TEST_F(DriveLinkTest, AStackMovesInFamilyOrderInOnePass) {
  Body platform("platform", 0.0f), breakaway("breakaway", 2.0f), player("player", 3.0f), crate("crate", 4.0f);
  // The player boards the breakaway first: its link exists before the
  // breakaway's own, which must then adopt it as a child.
  breakaway.DriveAttach(&player, 0, -1, -1);
  platform.DriveAttach(&breakaway, 0, -1, -1);
  platform.DriveAttach(&crate, 0, -1, -1);
  platform.Shift(5.0f);
  platform.DriveMoved();
  Frame();
  // The player comes second although its link was made first: order follows the family, not the
  // slots.
  EXPECT_EQ(gMoves, (std::vector<std::string>{"breakaway", "player", "crate"}));
  EXPECT_FLOAT_EQ(breakaway.X(), 7.0f);
  EXPECT_FLOAT_EQ(player.X(), 8.0f);
  EXPECT_FLOAT_EQ(crate.X(), 9.0f);

  // Detaching the middle of the stack leaves the player riding the breakaway
  // and nothing carried by the platform but the crate.
  breakaway.DriveDetach();
  gMoves.clear();
  platform.Shift(1.0f);
  platform.DriveMoved();
  Frame();
  EXPECT_EQ(gMoves, std::vector<std::string>{"crate"});
  breakaway.Shift(1.0f);
  breakaway.DriveMoved();
  gMoves.clear();
  Frame();
  EXPECT_EQ(gMoves, std::vector<std::string>{"player"});
  EXPECT_FLOAT_EQ(player.X(), 9.0f);
}

// Bones can move through animation while the object stands still, so a bone link is processed on
// each pass. No DriveMoved is called here, and the hat still makes three moves of 1.
TEST_F(DriveLinkTest, ABoneLinkMovesEveryFrameWithoutAReportedMove) {
  Body npc("npc", 0.0f), hat("hat", 0.0f);
  npc.DriveAttach(&hat, zVazUruvinLink::kBone, 3, -1);
  EXPECT_EQ((*vazUruviList)[0].bone, 3u);
  for (int f = 0; f < 3; ++f) {
    npc.Shift(1.0f);
    Frame();
  }
  EXPECT_EQ(gMoves.size(), 3u);
  EXPECT_FLOAT_EQ(hat.X(), 3.0f);
  // The hat started at height 0 under a bone at 2, so its relative height is -2 and it must come
  // out at 0 again.
  EXPECT_FLOAT_EQ(hat.mat.pos.y, 0.0f) << "the pose relative to the bone is kept";
}

TEST_F(DriveLinkTest, DriveOffStopsTheRiderAndDriveOnResumesTheAttachedPose) {
  Body platform("platform", 0.0f), rider("rider", 1.0f);
  platform.DriveAttach(&rider, 0, -1, -1);
  rider.DriveOff();
  EXPECT_EQ(vazUruviList->size, 1);
  EXPECT_EQ((*vazUruviList)[0].passenger, &rider) << "the link is kept";
  platform.Shift(4.0f);
  platform.DriveMoved();
  Frame();
  EXPECT_TRUE(gMoves.empty());
  EXPECT_FLOAT_EQ(rider.X(), 1.0f);

  // The attached pose was 1 from the platform, which is now at 4, so the rider returns to 5 and
  // the 20 is forgotten.
  rider.mat.pos.x = 20.0f;  // wherever it was left, it resumes its attached pose
  rider.DriveOn();
  EXPECT_EQ(vazUruviList->size, 1);
  // The earlier report was used up by the pass made while the rider was off, so a new one is
  // needed.
  platform.DriveMoved();
  Frame();
  EXPECT_FLOAT_EQ(rider.X(), 5.0f);
}

// A block holds 256 links: the loop index 255 makes the last link of the first block and 256 the
// first link of the second.
TEST_F(DriveLinkTest, TheTwoHundredFiftySeventhLinkPushesASecondBlockThatClearFrees) {
  // Riders are held by pointer because the links store their addresses, which must not change when
  // the vector grows.
  std::vector<std::unique_ptr<Body>> riders;
  Body driver("driver", 0.0f);
  for (int i = 0; i < 257; ++i) {
    riders.push_back(std::make_unique<Body>("r", static_cast<float>(i)));
    driver.DriveAttach(riders.back().get(), 0, -1, -1);
    EXPECT_EQ(vazUruviList->blockCount, i < 256 ? 1 : 2) << "link " << i + 1;
  }
  EXPECT_EQ(vazUruviList->size, 257);
  driver.Shift(1.0f);
  driver.DriveMoved();
  Frame();
  EXPECT_EQ(gMoves.size(), 257u) << "the sibling chain crosses the block boundary";
  zVazUruvinLink::Clear();
  // Clear gives up the extra block but keeps the first one, so the list can be used again at once.
  EXPECT_EQ(vazUruviList->blockCount, 1);
  EXPECT_EQ(vazUruviList->size, 0);
  EXPECT_NE(vazUruviList->blockPool, nullptr);
}

// Three attachments are refused: one through a middle rider, one straight back and one to itself.
// The size stays at the two valid links, and the pass visits b and c once each.
TEST_F(DriveLinkTest, AnAttachmentThatWouldCloseALoopIsRefused) {
  Body a("a", 0.0f), b("b", 1.0f), c("c", 2.0f);
  a.DriveAttach(&b, 0, -1, -1);
  b.DriveAttach(&c, 0, -1, -1);
  c.DriveAttach(&a, 0, -1, -1);  // a carries c through b
  b.DriveAttach(&a, 0, -1, -1);  // a carries b directly
  a.DriveAttach(&a, 0, -1, -1);
  EXPECT_EQ(vazUruviList->size, 2);
  a.Shift(1.0f);
  a.DriveMoved();
  Frame();
  EXPECT_EQ(gMoves, (std::vector<std::string>{"b", "c"}));
}

// Detaching r1 frees slot 0, while r2, only switched off, still owns slot 1. The new rider
// therefore takes slot 0 and the list does not grow.
TEST_F(DriveLinkTest, AFreedSlotIsReusedAndAnOffLinkIsNot) {
  Body d("d", 0.0f), r1("r1", 1.0f), r2("r2", 2.0f), r3("r3", 3.0f);
  d.DriveAttach(&r1, 0, -1, -1);
  d.DriveAttach(&r2, 0, -1, -1);
  r1.DriveDetach();
  r2.DriveOff();
  d.DriveAttach(&r3, 0, -1, -1);
  ASSERT_EQ(vazUruviList->size, 2);
  EXPECT_EQ((*vazUruviList)[0].passenger, &r3);
  EXPECT_EQ((*vazUruviList)[1].passenger, &r2);
}

}  // namespace
