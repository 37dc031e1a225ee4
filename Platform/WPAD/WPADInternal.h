// Shared state of the remote, KPAD and balance-board stand-ins.
#pragma once

#include "Platform/KPAD/KPAD.h"
#include "Platform/WPAD/MotionRecording.h"
#include "Platform/WPAD/WPAD.h"
#include "Platform/WPAD/WPADHost.h"

#include <deque>
#include <mutex>
#include <vector>

namespace Platform::PadDetail {

struct Port {
  bool connected = false;
  u32 baseType = WPAD_DEV_CORE;  // WPAD_DEV_BALANCE_BOARD for a board
  u32 extension = WPAD_DEV_CORE; // plugged extension: none, Nunchuk or Classic
  bool attaching = false;        // an extension is being attached
  bool mplsPresent = false;
  u8 mplsRequested = 0;          // mode asked for, 0 when off
  u8 mplsActive = 0;             // mode running, 0 when not
  bool calibrating = false;
  int calibrationSteps = 0;
  bool disconnectRequested = false;
  s32 probeError = WPAD_ERR_NONE;
  std::deque<s32> mplsCallbacks;  // scripted results for the next step

  Motion::Sample queue[KPAD_MAX_READ_BUFS];  // oldest first
  int queued = 0;
  WPADBLStatus board{};  // the board's newest raw state

  bool dpd = false;
  s32 format = -1;
  bool motor = false;

  KPADConnectCallback connectCallback = nullptr;
  KPADControlMplsCallback mplsCallback = nullptr;
  WPADExtensionCallback extensionCallback = nullptr;
};

// Everything the stand-in knows; Reset() assigns a fresh one.
struct Library {
  Port port[WPAD_MAX_CONTROLLERS];

  Motion::Packed recording;
  bool loaded = false;
  size_t next = 0;  // the offset of the next entry to play
  s32 step = -1;
  bool started = false;  // playback's clock origin is set
  OSTime start = 0;
  bool playing = false;  // steps are being played (callbacks may call back in)
  bool ended = false;
  Pad::RecordingEndedHook endedHook = nullptr;

  std::vector<Pad::CallRecord> calls;

  WPADAlloc alloc = nullptr;
  WPADFree free = nullptr;
  void* mplsWorkArea = nullptr;
  u8 autoSleepMinutes = 0;

  // Balance board
  WPADCallback blcCallback = nullptr;
  s32 blcChan = 0;
  bool blcPending = false;
  std::deque<s32> blcResults;
  bool calibrated = false;
  s32 calibrationOverride = -1;
  f64 zero[4] = {};
  s32 zeroPointResult = 0;
  s32 tgcResult = 0;
};

Library& Lib();
std::recursive_mutex& Mutex();

// Guards the library's state; callbacks run with it held, on the same thread.
struct Lock {
  Lock() : guard(Mutex()) {}
  std::lock_guard<std::recursive_mutex> guard;
};

inline bool ValidChan(s32 chan) { return chan >= 0 && chan < WPAD_MAX_CONTROLLERS; }

// The device type WPADProbe reports for a connected port.
u32 DeviceType(const Port& p);

void Record(Pad::Call call, s32 chan, s32 value);

// Plays the steps that are due; every library call starts with it.
void CatchUp();

// Loads the "motion" setting's recording when none is loaded (KPADInit).
void LoadRecordingFromSetting();

}  // namespace Platform::PadDetail
