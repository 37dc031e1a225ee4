// Report output, panics and the end of the process.
#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
std::atomic<Platform::StopHandler> gStopHandler{nullptr};
std::atomic<Platform::ReportSink> gReportSink{nullptr};
std::atomic<Platform::ExitHook> gExitHook{nullptr};

void Emit(const char* text) {
  Platform::ReportSink sink = gReportSink.load();
  if (sink) {
    sink(text);
  } else {
    std::fputs(text, stderr);
  }
}
}  // namespace

namespace Platform {

void SetStopHandler(StopHandler handler) { gStopHandler.store(handler); }
void SetReportSink(ReportSink sink) { gReportSink.store(sink); }
void SetExitHook(ExitHook hook) { gExitHook.store(hook); }

void Stop(const char* message, int status) {
  if (StopHandler h = gStopHandler.load()) h(message, status);
  if (ExitHook hook = gExitHook.exchange(nullptr)) status = hook(status);
  switch (status) {
    case kExitPowerOff:
    case kExitRestart:
    case kExitReturnToMenu:
    case kExitDataManager:
    case kExitFramesLost:
      ReportArenaHighWater();
      break;
    default:
      break;
  }
  // The stop's own message, then the line that settles the status (which
  // names the cause, when another one decides it).
  if (message && *message) {
    Emit(message);
    Emit("\n");
  }
  status = RunOutcome::Settle(status);
  std::fflush(nullptr);
  ::_exit(status);
}

void ReportHighAddress(const void* address) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "address %p does not fit a 32-bit word", address);
  Stop(msg, kExitPanic);
}

}  // namespace Platform

extern "C" {

void OSReport(const char* fmt, ...) {
  char buf[2048];
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // A longer report is written whole, its line end with it (it was cut at
  // 2 KB, and the next report ran on in its line).
  if (n >= static_cast<int>(sizeof buf)) {
    if (char* whole = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1))) {
      std::vsnprintf(whole, static_cast<size_t>(n) + 1, fmt, again);
      Emit(whole);
      std::free(whole);
      va_end(again);
      return;
    }
    // Without memory for it, the report keeps its line end at least.
    const size_t len = std::strlen(fmt);
    if (len > 0 && fmt[len - 1] == '\n') buf[sizeof buf - 2] = '\n';
  }
  va_end(again);
  Emit(buf);
}

void OSPanic(const char* file, int line, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  char msg[1100];
  std::snprintf(msg, sizeof msg, "PANIC in %s:%d: %s", file ? file : "?", line, text);
  Platform::Stop(msg, Platform::kExitPanic);
}

void OSHalt(const char* msg) {
  char text[1100];
  std::snprintf(text, sizeof text, "HALT: %s", msg ? msg : "");
  Platform::Stop(text, Platform::kExitPanic);
}

}  // extern "C"
