/*
 * A thread waits for the destructor to set a flag and, if time runs out first, prints the label
 * and ends the process.
 */
#include "tests/Support/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace TestSupport {

Watchdog::Watchdog(const char* what, int seconds) : what_(what) {
  thread_ = std::thread([this, seconds] {
    std::unique_lock<std::mutex> hold(lock_);
    if (ended_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; })) return;
    std::fprintf(stderr, "Watchdog: no progress after %d s: %s\n", seconds, what_.c_str());
    std::fflush(stderr);
    // Skips destructors and exit handlers, which could block on the stuck threads.
    std::_Exit(EXIT_FAILURE);
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  ended_.notify_all();
  thread_.join();
}

}  // namespace TestSupport
