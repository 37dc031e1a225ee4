// A service slot keeps its first holder: a second registration is reported
// and refused, and only the holder gives the slot back.
#include "Game/Sound/zSoundServices.h"

#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

class Sound : public zSoundServices {};

class ServiceSlotTest : public ::testing::Test {
 protected:
  void TearDown() override { zServices::Register(static_cast<zSoundServices*>(nullptr)); }
  Sound first, second;
};

TEST_F(ServiceSlotTest, ASecondRegistrationIsReportedAndTheFirstHolderKept) {
  zServices::Register(&first);
  TestSupport::ReportCapture reports;
  zServices::Register(&second);
  EXPECT_TRUE(reports.Has("Sound is already held by another object")) << reports.text();
  EXPECT_EQ(&zServices::Sound(), &first);

  // The holder registering again is no second holder.
  TestSupport::ReportCapture again;
  zServices::Register(&first);
  EXPECT_EQ(again.text(), "");
  EXPECT_EQ(&zServices::Sound(), &first);
}

TEST_F(ServiceSlotTest, OnlyItsHolderGivesTheSlotBack) {
  zServices::Register(&first);
  {
    TestSupport::ReportCapture reports;
    zServices::Unregister(&second);
    EXPECT_TRUE(reports.Has("Sound is not held by the object giving it back")) << reports.text();
    EXPECT_EQ(&zServices::Sound(), &first);
  }
  zServices::Unregister(&first);
  EXPECT_NE(&zServices::Sound(), &first);
  // Free again: the other object takes it without a word.
  TestSupport::ReportCapture reports;
  zServices::Register(&second);
  EXPECT_EQ(reports.text(), "");
  EXPECT_EQ(&zServices::Sound(), &second);
}

}  // namespace
