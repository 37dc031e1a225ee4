// A service slot keeps its first holder: a second registration is reported
// and refused, and only the holder gives the slot back.
#include "Game/App/zServiceSlot.h"

#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

// A service of the test's own, in a slot of its own.
class zSlotTestServices {
 public:
  virtual ~zSlotTestServices() = default;
};
Z_SERVICE_SLOT(zSlotTestServices, SlotTest)

namespace {

class Holder : public zSlotTestServices {};

class ServiceSlotTest : public ::testing::Test {
 protected:
  void TearDown() override { zServices::Register(static_cast<zSlotTestServices*>(nullptr)); }
  Holder first, second;
};

TEST_F(ServiceSlotTest, ASecondRegistrationIsReportedAndTheFirstHolderKept) {
  zServices::Register(&first);
  TestSupport::ReportCapture reports;
  zServices::Register(&second);
  EXPECT_TRUE(reports.Has("SlotTest is already held by another object")) << reports.text();
  EXPECT_EQ(&zServices::SlotTest(), &first);

  // The holder registering again is no second holder.
  TestSupport::ReportCapture again;
  zServices::Register(&first);
  EXPECT_EQ(again.text(), "");
  EXPECT_EQ(&zServices::SlotTest(), &first);
}

TEST_F(ServiceSlotTest, OnlyItsHolderGivesTheSlotBack) {
  zServices::Register(&first);
  {
    TestSupport::ReportCapture reports;
    zServices::Unregister(&second);
    EXPECT_TRUE(reports.Has("SlotTest is not held by the object giving it back")) << reports.text();
    EXPECT_EQ(&zServices::SlotTest(), &first);
  }
  zServices::Unregister(&first);
  EXPECT_NE(&zServices::SlotTest(), &first);
  // Free again: the other object takes it without a word.
  TestSupport::ReportCapture reports;
  zServices::Register(&second);
  EXPECT_EQ(reports.text(), "");
  EXPECT_EQ(&zServices::SlotTest(), &second);
}

}  // namespace
