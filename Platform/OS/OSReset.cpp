#include "Platform/OS/OSReset.h"

#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSHost.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<OSResetCallback> gReset{nullptr};
std::atomic<OSPowerCallback> gPower{nullptr};
volatile std::sig_atomic_t gInterrupts = 0;

// The first interrupt presses the power button so the game leaves its own
// way; a second one ends the process at once.
void OnInterrupt(int) {
  gInterrupts = gInterrupts + 1;
  if (gInterrupts >= 2) {
    static const char msg[] = "second interrupt: leaving now\n";
    (void)!::write(2, msg, sizeof msg - 1);
    ::_exit(130);
  }
  if (OSPowerCallback cb = gPower.load()) cb();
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
  gInterrupts = 0;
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
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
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
