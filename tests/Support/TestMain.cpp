// Test main: a stop of the system (panic, halt, out of memory) becomes a test
// failure with its message instead of ending the test program. Death tests
// that expect a stop run in a child process, where the stop handler is
// removed first (see Support/Stops.h). After every test the Flash
// coordinator (which movie blobs make on first use) ends and the Flash kit's
// logs empty, so no test meets another's movies, and the run's noted
// failures and what of the disc did not load are forgotten, so no test is
// judged by a failure another left noted (the save's payload check by a
// pack that failed before it, say).
// A program run as one of
// several shares of its tests (tests/CMakeLists.txt) hands no share on to the
// programs its tests start.
#include "tests/Support/Stops.h"

#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Platform/GFx/GFxHost.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace TestSupport {

StopError::StopError(const char* message, int status) : std::runtime_error(message ? message : ""), status_(status) {}

namespace {
void ThrowOnStop(const char* message, int status) { throw StopError(message, status); }

// A test program run as one of several shares (ctest gives the share in
// the environment) has chosen its tests before the first starts; the
// programs the tests start, this one among them, run whole.
class SharesNotInherited : public testing::EmptyTestEventListener {
  void OnTestProgramStart(const testing::UnitTest&) override {
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
  }
};

class FlashReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    Scaleform::Coordinator::Destroy();
    Platform::GFx::Reset();
    Platform::RunOutcome::Reset();
    Domains::ForgetNotLoaded();
  }
};
}  // namespace

void InstallStopHandler() { Platform::SetStopHandler(ThrowOnStop); }
void RemoveStopHandler() { Platform::SetStopHandler(nullptr); }

}  // namespace TestSupport

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TestSupport::InstallStopHandler();
  testing::UnitTest::GetInstance()->listeners().Append(new TestSupport::SharesNotInherited);
  testing::UnitTest::GetInstance()->listeners().Append(new TestSupport::FlashReset);
  return RUN_ALL_TESTS();
}
