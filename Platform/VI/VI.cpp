#include "Platform/VI/VI.h"

#include "Platform/DVD/DVDHost.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/OS/RunProgress.h"
#include "Platform/VI/VIHost.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <time.h>

namespace {

std::mutex gLock;
Platform::VI::State gState;
Platform::VI::RetraceHook gHook = nullptr;
s64 gFrameLimit = -1;  // -1: not read yet
bool gLimitPressed = false;

std::deque<Platform::VI::Call> gCalls;

s64 gProgressEvery = -1;
OSTime gFirstRetraceTime = 0;
s64 gRetraceDueNs = 0;  // host time of the next retrace with the real clock; 0 before the first

s64 FrameLimit() {
  if (gFrameLimit < 0) gFrameLimit = Platform::Settings::GetInt(Platform::Settings::Frames);
  return gFrameLimit;
}

// Records a call; the lock is held.
void Log(Platform::VI::CallId id, u32 arg) {
  gCalls.push_back(Platform::VI::Call{id, arg, gState.retraceCount});
  if (gCalls.size() > static_cast<size_t>(Platform::VI::kKeptCalls)) gCalls.pop_front();
}

u32 Address(const void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

s64 ProgressEvery() {
  if (gProgressEvery < 0) gProgressEvery = Platform::Settings::GetInt(Platform::Settings::Progress);
  return gProgressEvery;
}

s64 HostNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<s64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// With the real clock the console's time base follows the host's, so a video
// frame lasts one retrace period of the video format in host time (1/50 s
// for PAL, 1/60 s otherwise): the wait sleeps until the next retrace is due.
// A run that falls more than a frame behind carries on from now instead of
// hurrying to catch up. The fixed-step clock does not wait at all.
void WaitForRetraceInHostTime() {
  const s64 period = 1000000000LL / (VIGetTvFormat() == VI_PAL ? 50 : 60);
  const s64 now = HostNowNs();
  s64 due;
  {
    std::lock_guard<std::mutex> l(gLock);
    due = gRetraceDueNs;
    if (due == 0) due = now + period;
    else if (now - due > period) due = now;
    gRetraceDueNs = due + period;
  }
  const timespec until{static_cast<time_t>(due / 1000000000LL), static_cast<long>(due % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void ReportProgress(u32 count) {
  OSCalendarTime t;
  OSTicksToCalendarTime(OSGetTime(), &t);
  OSReport("platform: frame %u, console time %04d-%02d-%02d %02d:%02d:%02d.%03d\n", count, t.year, t.mon + 1, t.mday,
           t.hour, t.min, t.sec, t.msec);
}

}  // namespace

namespace Platform::VI {

State GetState() {
  std::lock_guard<std::mutex> l(gLock);
  return gState;
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> l(gLock);
  return std::vector<Call>(gCalls.begin(), gCalls.end());
}

void ClearCalls() {
  std::lock_guard<std::mutex> l(gLock);
  gCalls.clear();
}

void Reset() {
  std::lock_guard<std::mutex> l(gLock);
  gState = State();
  gCalls.clear();
  gHook = nullptr;
  gFrameLimit = -1;
  gProgressEvery = -1;
  gLimitPressed = false;
  gRetraceDueNs = 0;
}

void SetRetraceHook(RetraceHook hook) {
  std::lock_guard<std::mutex> l(gLock);
  gHook = hook;
}

}  // namespace Platform::VI

extern "C" {

void VIInit(void) {
  std::lock_guard<std::mutex> l(gLock);
  gState.initialised = true;
  gState.black = true;  // as on the console, nothing is shown until the output is switched on
  Log(Platform::VI::CallId::VIInit, 0);
}

void VIConfigure(const GXRenderModeObj* rm) {
  std::lock_guard<std::mutex> l(gLock);
  gState.configured = rm;
  ++gState.configureCount;
  Log(Platform::VI::CallId::VIConfigure, rm ? static_cast<u32>(rm->viTVmode) : 0);
}

void VISetBlack(BOOL black) {
  std::lock_guard<std::mutex> l(gLock);
  gState.black = black != FALSE;
  if (black) ++gState.blackCount;
  Log(Platform::VI::CallId::VISetBlack, black ? 1 : 0);
}

void VIFlush(void) {
  std::lock_guard<std::mutex> l(gLock);
  ++gState.flushCount;
  if (gState.nextFrameBuffer) gState.currentFrameBuffer = gState.nextFrameBuffer;
  Log(Platform::VI::CallId::VIFlush, Address(gState.currentFrameBuffer));
}

void VIWaitForRetrace(void) {
  if (!Platform::IsFixedStepClock()) WaitForRetraceInHostTime();
  Platform::VI::RetraceHook hook;
  u32 count;
  bool press = false;
  const void* shown;
  const GXRenderModeObj* mode;
  {
    std::lock_guard<std::mutex> l(gLock);
    count = ++gState.retraceCount;
    Log(Platform::VI::CallId::VIWaitForRetrace, count);
    hook = gHook;
    s64 limit = FrameLimit();
    if (limit > 0 && count >= limit && !gLimitPressed) press = gLimitPressed = true;
    shown = gState.black ? nullptr : gState.currentFrameBuffer;
    mode = gState.configured;
  }
  // The frame the television showed ends here.
  Platform::FrameDump::OnRetrace(count, shown, mode);
  if (count == 1) gFirstRetraceTime = OSGetTime();
  if (Platform::IsFixedStepClock()) {
    // With the fixed-step clock the retrace is the fixed point where the work
    // started during the frame has finished: the disc drive's requests (their
    // callbacks have run), then what the program's settle check watches.
    // What completes before the next step then never depends on the host's
    // scheduling. (Storage requests complete before their calls return.)
    Platform::DVD::WaitUntilSettled();
    Platform::WaitForFixedStepSettle();
    Platform::AdvanceClock();
  }
  if (hook) hook(count);
  Platform::RunProgress::OnRetrace();
  s64 every = ProgressEvery();
  if (every > 0 && count % every == 0) ReportProgress(count);
  if (press) {
    OSReport("platform: frame limit %u reached after %.3f s of console time, pressing the power button\n", count,
             static_cast<double>(OSGetTime() - gFirstRetraceTime) / OS_TIMER_CLOCK);
    Platform::PressPowerButton();
  }
}

void VISetNextFrameBuffer(void* fb) {
  std::lock_guard<std::mutex> l(gLock);
  gState.nextFrameBuffer = fb;
  Log(Platform::VI::CallId::VISetNextFrameBuffer, Address(fb));
}

void* VIGetCurrentFrameBuffer(void) {
  std::lock_guard<std::mutex> l(gLock);
  return gState.currentFrameBuffer;
}

u32 VIGetTvFormat(void) {
  s64 f = Platform::Settings::GetInt(Platform::Settings::TvFormat);
  return (f == VI_NTSC || f == VI_PAL || f == VI_MPAL || f == VI_EURGB60) ? static_cast<u32>(f) : static_cast<u32>(VI_NTSC);
}

u32 VIGetDTVStatus(void) { return Platform::Settings::GetBool(Platform::Settings::DtvCable) ? 1 : 0; }

u32 VIGetScanMode(void) {
  std::lock_guard<std::mutex> l(gLock);
  if (!gState.configured) return VI_INTERLACE;
  VITVMode m = gState.configured->viTVmode;
  return (m == VI_TVMODE_NTSC_PROG || m == VI_TVMODE_MPAL_PROG || m == VI_TVMODE_EURGB60_PROG) ? VI_PROGRESSIVE
                                                                                                 : VI_INTERLACE;
}

u32 VIGetNextField(void) {
  std::lock_guard<std::mutex> l(gLock);
  return (gState.retraceCount + 1) & 1;
}

u32 VIGetRetraceCount(void) {
  std::lock_guard<std::mutex> l(gLock);
  return gState.retraceCount;
}

}  // extern "C"
