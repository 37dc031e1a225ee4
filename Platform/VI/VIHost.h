// Host side of the video interface: what tests read back, and the hook that
// runs at the end of every video frame.
#pragma once

#include "Platform/GX/GXRenderMode.h"
#include "Platform/Types.h"

#include <vector>

namespace Platform::VI {

// The calls the video interface records, in order, with one argument each.
enum class CallId : u8 {
  VIInit,
  VIConfigure,           // arg: the mode's TV mode
  VISetBlack,            // arg: 1 black, 0 shown
  VIFlush,               // arg: the frame buffer shown from now on (its address), 0 for none
  VIWaitForRetrace,      // arg: the retrace count after the wait
  VISetNextFrameBuffer,  // arg: the buffer's address
};

struct Call {
  CallId id;
  u32 arg;
  u32 retraceCount;  // retraces counted when the call was made
};

// The newest kKeptCalls calls since the reset (or the last ClearCalls), oldest first.
constexpr int kKeptCalls = 4096;
std::vector<Call> Calls();
void ClearCalls();

struct State {
  bool initialised;
  bool black;
  const GXRenderModeObj* configured;  // last mode given to VIConfigure
  void* nextFrameBuffer;              // given to VISetNextFrameBuffer, shown at the next flush
  void* currentFrameBuffer;           // shown since the last flush
  u32 retraceCount;
  u32 flushCount;
  u32 configureCount;
  u32 blackCount;                     // number of VISetBlack(TRUE) calls
};

State GetState();

// Clears the recorded state and re-reads the settings (tests).
void Reset();

// Called after every retrace with the new retrace count, on the thread that
// waited. The run uses it for progress reports; tests may install their own.
using RetraceHook = void (*)(u32 retraceCount);
void SetRetraceHook(RetraceHook hook);

}  // namespace Platform::VI
