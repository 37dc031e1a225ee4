/*
 * Records a shutdown request in atomic flags and carries it out later from ProcessShutdown. The
 * button callbacks can run in interrupt context, so they do no more than set flags.
 * ProcessShutdown must be called repeatedly: it returns while the hold or the game's callback
 * refuses, and once both agree it stops rumble, sets the video mode and takes the exit the flags
 * name.
 */
#include "Engine/TRC/PowerControl.h"

#include "Engine/IO/Pad/Pad.h"
#include "Platform/GX/GXRenderMode.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"

#include <atomic>

namespace TRC {

namespace {
// Set from the buttons' interrupt context, read by every thread.
std::atomic<bool> shutdown{false};
std::atomic<bool> restartOnShutdown{false};
std::atomic<bool> wiiMenuOnShutdown{false};
std::atomic<bool> dataMgrOnShutdown{false};
std::atomic<ShutdownCallback> shutdownCallback{nullptr};
std::atomic<ShutdownHold> shutdownHold{nullptr};

void Request(bool restart, bool menu, bool dataMgr) {
  bool expected = false;
  if (!shutdown.compare_exchange_strong(expected, true)) return;  // the first request wins
  restartOnShutdown = restart;
  wiiMenuOnShutdown = menu;
  dataMgrOnShutdown = dataMgr;
}

void Black() {
  // The black setting takes effect only after the flush and at the next retrace, hence the wait.
  VISetBlack(TRUE);
  VIFlush();
  VIWaitForRetrace();
}
}  // namespace

void InitResetCallbacks() {
  OSSetResetCallback(ResetCallback);
  OSSetPowerCallback(PowerCallback);
}

void ResetCallback() { Request(true, false, false); }
// With no flag set, ProcessShutdown reaches its last branch and turns the console off.
void PowerCallback() { Request(false, false, false); }
void WiiMenuCallback() { Request(false, true, false); }
void WiiDataMgrCallback() { Request(false, false, true); }

ShutdownCallback SetShutdownCallback(ShutdownCallback callback) { return shutdownCallback.exchange(callback); }

void SetShutdownHold(ShutdownHold hold) { shutdownHold = hold; }

bool IsShutdownInProgress() { return shutdown.load(); }

void ProcessShutdown() {
  if (!shutdown.load()) return;
  // This comes before the questions below, so the screen is already black while a refusal makes
  // the step loop try again.
  Black();
  if (ShutdownHold hold = shutdownHold.load()) {
    if (!hold()) return;  // an engine service is not done: try again before the next step
  }
  if (ShutdownCallback cb = shutdownCallback.load()) {
    if (!cb()) return;  // the game is not ready: try again before the next step
  }
  IO::ConsolePadDevice::StopAllRumble();
  // A restart keeps the present video mode; the other exits set one that matches the TV format,
  // with NTSC for formats not listed.
  if (!restartOnShutdown) {
    switch (VIGetTvFormat()) {
      case VI_PAL:
        VIConfigure(&GXPal528IntDf);
        break;
      case VI_EURGB60:
        VIConfigure(&GXEurgb60Hz480IntDf);
        break;
      default:
        VIConfigure(&GXNtsc480IntDf);
        break;
    }
  }
  // VIConfigure also waits for a flush, so this second call puts the new mode into effect before
  // the program leaves.
  Black();
  if (restartOnShutdown) {
    OSReport("OSRestart called!\n");
    OSRestart(0);
  } else if (wiiMenuOnShutdown) {
    OSReport("OSReturnToMenu called!\n");
    OSReturnToMenu();
  } else if (dataMgrOnShutdown) {
    OSReport("OSReturnToDataManager called!\n");
    OSReturnToDataManager();
  } else {
    OSReport("OSShutdownSystem called!\n");
    OSShutdownSystem();
  }
}

void ResetShutdownStateForTests() {
  shutdown = false;
  restartOnShutdown = wiiMenuOnShutdown = dataMgrOnShutdown = false;
  shutdownCallback = nullptr;
  shutdownHold = nullptr;
}

}  // namespace TRC

namespace System {
bool gSysForceExit = false;
bool gSoundReadyToExit = false;
}  // namespace System
