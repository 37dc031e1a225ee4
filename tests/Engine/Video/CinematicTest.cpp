// The cinematic registry: update order, removal by swapping in the last
// element, self-removal during an update, and its bound.
#include "Engine/Video/Cinematic.h"

#include "Engine/System/Globals.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of updated elements in call order; Run() empties it first, so its result covers one
// update.
std::string gOrder;

struct Element : Video::ICinematicElement {
  explicit Element(char n, bool removeSelf = false) : name(n), removeSelf(removeSelf) {}
  void CinematicUpdate(float dt) override {
    gOrder += name;
    lastDT = dt;
    // Removes itself while the registry is still in its update, after its name is recorded.
    if (removeSelf) Video::RemoveCinematic(this);
  }
  char name;
  bool removeSelf;
  float lastDT = 0;
};

class CinematicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Video::cinematicModule.Startup(2);
    gOrder.clear();
  }
  void TearDown() override { Video::cinematicModule.Shutdown(2); }
  std::string Run() {
    gOrder.clear();
    Video::cinematicModule.Update(2);
    return gOrder;
  }
};

TEST_F(CinematicTest, RemovalMovesTheLastElementIntoThePlace) {
  Element a('A'), b('B'), c('C');
  for (Element* e : {&a, &b, &c}) Video::AddCinematic(e);
  Globals::dt = 0.05f;
  EXPECT_EQ(Run(), "ABC");
  EXPECT_EQ(a.lastDT, 0.05f);
  // C, the last element, takes A's place, so the order becomes C, B and not B, C.
  Video::RemoveCinematic(&a);
  EXPECT_EQ(Run(), "CB");
  Element stranger('X');
  // Removing an element that was never added, or null, leaves the list as it was.
  Video::RemoveCinematic(&stranger);
  Video::RemoveCinematic(nullptr);
  EXPECT_FALSE(Video::AddCinematic(nullptr));
  EXPECT_EQ(Run(), "CB");
}

TEST_F(CinematicTest, AnElementAddedTwiceUpdatesTwiceAndGoesAtOnce) {
  Element a('A'), b('B');
  Video::AddCinematic(&a);
  Video::AddCinematic(&b);
  Video::AddCinematic(&a);
  EXPECT_EQ(Run(), "ABA");
  // One call drops both entries of A, the first and the third.
  Video::RemoveCinematic(&a);
  EXPECT_EQ(Run(), "B");
}

TEST_F(CinematicTest, AnElementThatRemovesItselfSkipsTheOneMovedIntoItsPlace) {
  Element a('A', true), b('B'), c('C');
  for (Element* e : {&a, &b, &c}) Video::AddCinematic(e);
  EXPECT_EQ(Run(), "AB") << "C moved into A's place and waits for the next update";
  EXPECT_EQ(Run(), "CB");
}

TEST_F(CinematicTest, TheHundredAndTwentyNinthIsRefused) {
  // The vector has its full size from the start, so the registered addresses stay valid.
  std::vector<Element> many(129, Element('x'));
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(Video::AddCinematic(&many[i]));
  // Capturing starts after the 128 accepted elements, so the report found below comes from the
  // refused one.
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(Video::AddCinematic(&many[128]));
  EXPECT_TRUE(reports.Has("all 128 places are taken"));
}

}  // namespace
