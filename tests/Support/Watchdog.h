// A guard for tests whose failure is a hang (a lock-order fault between two
// threads): when the guarded scope has not ended in time, the watchdog
// reports what it was waiting for and ends the test program with a failure,
// since threads stuck on each other cannot be brought back.
//
//   {
//     TestSupport::Watchdog dog("the menu opens while the disc error is shown", 20);
//     ... work that deadlocks when the fault is there ...
//   }   // in time: nothing happens
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

class Watchdog {
 public:
  Watchdog(const char* what, int seconds);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace TestSupport
