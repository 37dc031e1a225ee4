// An update frame of a test's own, for checks of what is reported once a
// frame (used-up build memory, a full entry list): while it lives the update
// frame number is one that nothing in this process has seen, so the frame's
// first shortage is reported whatever earlier tests, or earlier runs of the
// same test, reported. The number before comes back after. A test may step
// frames within it (up to 65535 of them).
//
//   TestSupport::FreshFrame frame;
//   TestSupport::ReportCapture reports;
//   ... use up the build memory ...
//   EXPECT_TRUE(reports.Has("used up"));
#pragma once

#include "Engine/System/Globals.h"
#include "Platform/Types.h"

namespace TestSupport {

class FreshFrame {
 public:
  FreshFrame() : saved_(Globals::updateFrameNumber) {
    Globals::updateFrameNumber = Next();
    Next() += 0x10000u;
  }
  ~FreshFrame() { Globals::updateFrameNumber = saved_; }
  FreshFrame(const FreshFrame&) = delete;
  FreshFrame& operator=(const FreshFrame&) = delete;

 private:
  // Far past any frame a test steps to from start-up.
  static u32& Next() {
    static u32 next = 0x40000000u;
    return next;
  }
  u32 saved_;
};

}  // namespace TestSupport
