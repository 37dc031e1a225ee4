#include "Platform/OS/OSReset.h"

#include "Platform/GFx/GFxHost.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<OSResetCallback> gReset{nullptr};
std::atomic<OSPowerCallback> gPower{nullptr};
std::atomic<s64> gFirstInterruptNs{0};  // host time of the first interrupt; 0 before it

// Signals this close to the first count as the same press: "timeout" and a
// terminal signal the program and its process group at once.
constexpr s64 kSamePressNs = 500000000;

void Say(const char* text, size_t n) { (void)!::write(2, text, n); }

// The first interrupt presses the power button so the game leaves its own
// way; one that comes later ends the process at once. Only calls that are
// safe in a signal handler are made here; the power callback only records
// the request, as the console's interrupt-time callback does.
void OnInterrupt(int sig) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const s64 now = static_cast<s64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  s64 first = 0;
  if (gFirstInterruptNs.compare_exchange_strong(first, now)) {
    static const char kInt[] = "platform: interrupt (SIGINT), pressing the power button\n";
    static const char kTerm[] = "platform: interrupt (SIGTERM), pressing the power button\n";
    static const char kHup[] = "platform: interrupt (SIGHUP), pressing the power button\n";
    if (sig == SIGINT) Say(kInt, sizeof kInt - 1);
    else if (sig == SIGHUP) Say(kHup, sizeof kHup - 1);
    else Say(kTerm, sizeof kTerm - 1);
    Platform::RunOutcome::NoteInterrupt(sig);
    if (OSPowerCallback cb = gPower.load()) cb();
    return;
  }
  if (now - first < kSamePressNs) return;
  static const char kLeave[] = "platform: second interrupt, leaving now\n";
  Say(kLeave, sizeof kLeave - 1);
  ::_exit(Platform::RunOutcome::kExitInterrupted + sig);
}

}  // namespace

namespace Platform {

void PressPowerButton() {
  if (OSPowerCallback cb = gPower.load()) cb();
}

void PressResetButton() {
  if (OSResetCallback cb = gReset.load()) cb();
}

void ResetButtons() {
  gReset.store(nullptr);
  gPower.store(nullptr);
  gFirstInterruptNs.store(0);
}

}  // namespace Platform

extern "C" {

void OSInit(void) {
  if (Platform::Settings::GetBool(Platform::Settings::FixedClock)) {
    const char* start = Platform::Settings::GetString(Platform::Settings::ClockStart);
    OSTime ticks = 0;
    if (!Platform::ParseCalendarText(start, &ticks)) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "platform setting \"clock-start\": malformed date \"%s\"", start);
      Platform::Stop(msg, Platform::kExitBadSetting);
    }
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, ticks);
  }
  Platform::FrameDump::Start();
  Platform::GFx::LoadScriptFromSetting();  // a bad movie-call script stops the program here
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);  // the terminal closed
}

void OSInitFastCast(void) {}

OSResetCallback OSSetResetCallback(OSResetCallback callback) { return gReset.exchange(callback); }
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) { return gPower.exchange(callback); }

void OSRestart(u32) { Platform::Stop("", Platform::kExitRestart); }
void OSReturnToMenu(void) { Platform::Stop("", Platform::kExitReturnToMenu); }
void OSReturnToDataManager(void) { Platform::Stop("", Platform::kExitDataManager); }
void OSShutdownSystem(void) { Platform::Stop("", Platform::kExitPowerOff); }

void OSExecl(const char* path, const char*, ...) {
  OSReport("OSExecl(\"%s\") refused: programs are not launched on this host\n", path ? path : "");
}

}  // extern "C"
