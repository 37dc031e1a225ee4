// How tests meet the system's stops.
//
//   EXPECT_SYSTEM_STOP(Foo(), "PANIC");        // in-process: the stop throws
//   EXPECT_EXIT(STOP_FOR_REAL(Foo()), testing::ExitedWithCode(3), "text");
#pragma once

#include <stdexcept>

namespace TestSupport {

// Thrown by the test main's stop handler; carries the report and status.
class StopError : public std::runtime_error {
 public:
  StopError(const char* message, int status);
  int status() const { return status_; }

 private:
  int status_;
};

void InstallStopHandler();
void RemoveStopHandler();

}  // namespace TestSupport

// Runs a statement that must stop the system, and checks the report text.
#define EXPECT_SYSTEM_STOP(statement, substring)                                          \
  do {                                                                                    \
    bool stopped_ = false;                                                                \
    try {                                                                                 \
      statement;                                                                          \
    } catch (const TestSupport::StopError& e_) {                                          \
      stopped_ = true;                                                                    \
      EXPECT_NE(std::string(e_.what()).find(substring), std::string::npos) << e_.what(); \
    }                                                                                     \
    EXPECT_TRUE(stopped_) << "expected a stop: " #statement;                              \
  } while (0)

// Inside a death test: let the stop end the child process for real.
#define STOP_FOR_REAL(statement)        \
  do {                                  \
    TestSupport::RemoveStopHandler();   \
    statement;                          \
  } while (0)
