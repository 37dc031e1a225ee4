/*
 * Turns drive trouble into an error screen that holds up the thread that met it. The disc wrapper
 * calls in through kDiscErrorService; WaitForGoodDVDState checks the drive, takes the lock, checks
 * again and hands the file and error to the one static runner, whose loop draws the text and polls
 * until the drive is ready or a shutdown is pending. The delayed route just sets a flag, which
 * DoForcedDVDCheck later turns into a test read. Flags, callbacks and the saved volume are atomics
 * because several threads use them without the lock.
 */
#include "Engine/TRC/DiscError.h"

#include "Engine/Graphics/RomFont.h"
#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/System/Game.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/System/SystemSettings.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/AX/AX.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

#include <atomic>
#include <cstdio>

namespace TRC {

// The English texts the console's video formats select; the other entries
// of the tables are never selected.
#define DISC_NO_DISK_OTHER "Please insert the %s Disc."
#define DISC_NO_DISK_NTSC "Please insert the %s disc."
#define DISC_RETRY_OTHER "The Disc could not be read. Refer to the Wii Operations Manual for details."
#define DISC_RETRY_NTSC "The disc could not be read. Refer to the Wii Operations Manual for details."

// GetErrorMessage uses these texts as snprintf formats with the game's name as the sole argument,
// so an entry may hold at most one %s and no other conversion.
const char* const WiiDVDNoDiskMessages[11] = {
    DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER,
    DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER,
    DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_NTSC,
};
const char* const WiiDVDWrongDiskMessages[11] = {
    DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER,
    DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER,
    DISC_NO_DISK_OTHER, DISC_NO_DISK_OTHER, DISC_NO_DISK_NTSC,
};
const char* const WiiDVDRetryErrorMessages[11] = {
    DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_OTHER,
    DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_OTHER, DISC_RETRY_NTSC,
};

#undef DISC_NO_DISK_OTHER
#undef DISC_NO_DISK_NTSC
#undef DISC_RETRY_OTHER
#undef DISC_RETRY_NTSC

// Constant initialisation is complete before CreateLock's constructor runs, so no later
// constructor can overwrite the lock it creates.
constinit System::CriticalSection wiiDVDErrorCriticalSection;

namespace {

// The lock exists from the start, so that the HOME menu and any early disc
// access find it even before the console-requirements module starts up.
struct CreateLock {
  CreateLock() {
    if (!wiiDVDErrorCriticalSection.IsCreated()) wiiDVDErrorCriticalSection.Create();
  }
} createLock;

constexpr int kMessageBufferSize = 2048;
// The stack must hold the 2048-byte text buffer that Run keeps as a local, besides the calls it
// makes.
constexpr int kErrorThreadStack = 0x8000;
constexpr int kErrorThreadScratch = 0x20000;
constexpr const char* kBadMessage = "BAD_MESSAGE Unknown error.  You should never see this.  BAD_MESSAGE";

System::Thread s_wiiDVDErrorThread;
WiiDVDErrorRunnable s_wiiDVDErrorRunner;

// Written by any thread that meets a disc error or runs sound code.
std::atomic<u16> masterVolume{0};
std::atomic<bool> doForcedDVDCheck{false};
std::atomic<bool> wasFMVPlaying{false};
std::atomic<void (*)()> pauseSoundCB{nullptr};
std::atomic<void (*)()> unpauseSoundCB{nullptr};
std::atomic<bool (*)()> gamePausedQuery{nullptr};
std::atomic<const ExerciseRetryHook*> exerciseRetryHook{nullptr};

bool GameIsPaused() {
  // The pointer is loaded once, so the null test and the call see the same value even if another
  // thread replaces it.
  bool (*query)() = gamePausedQuery.load();
  return query && query();
}

// The disc wrapper's view of this service.
int HookGetState(DVDFileInfo* file) { return GetDVDErrorState(file); }
int HookWait(DVDFileInfo* file, bool noWait) { return WaitForGoodDVDState(file, noWait); }
int HookDelayed(DVDFileInfo* file, bool noWait) { return DVDStateCheckDelayedError(file, noWait); }
const IO::DiscErrorHook kDiscErrorService = {HookGetState, HookWait, HookDelayed, ShowDiscError, IsShutdownInProgress};

}  // namespace

void TestReadFileName(char* buffer, int size) {
  const System::StartupConfig* c = System::config;
  // The default configuration gives "./boot.ini"; a path longer than the buffer is cut and still
  // terminated.
  std::snprintf(buffer, static_cast<size_t>(size), "%s%c%s", c->io.mediaIO.contentRoot, c->io.mediaIO.pathDelim,
                c->loader.bootINIFile);
}

WiiDVDErrorRunnable::WiiDVDErrorRunnable() : file(nullptr), error(WiiDVD_Ready) {}

void WiiDVDErrorRunnable::Run() {
  // The language may be read only once the settings are no longer busy.
  System::WaitForSystemSettings();
  const u8 language = SCGetLanguage();
  IO::ConsolePadDevice::StopAllRumble();
  RomFont::BeginErrorMessage();
  char text[kMessageBufferSize] = {};
  // The body runs before the drive is polled again, so the text is drawn at least once even if the
  // drive has recovered by now.
  do {
    // Zero means that no volume is saved. The first pass saves the current volume and mutes; later
    // passes, and later errors before a restore, find a nonzero value and skip this, so the muted
    // 0 does not replace the real volume. If the volume is restored while the screen is up, the
    // next pass mutes it again.
    if (masterVolume.load() == 0) {
      masterVolume = AXGetMasterVolume();
      AXSetMasterVolume(0);
    }
    // A busy drive keeps the text it had.
    if (error != WiiDVD_Busy) GetErrorMessage(error, language, text, kMessageBufferSize);
    RomFont::UpdateErrorMessage(text);
    error = GetDVDErrorState(file);
  } while (error != WiiDVD_Ready && !IsShutdownInProgress());
  RomFont::EndErrorMessage();
}

WiiDVDError GetDVDErrorState(DVDFileInfo* file) {
  // This asks the default hook directly. The installed hook may be kDiscErrorService, whose
  // HookGetState calls this function, so going through it would recurse without end.
  return static_cast<WiiDVDError>(IO::defaultDiscErrorHook.getDVDErrorState(file));
}

bool IsDVDError(WiiDVDError error) { return error != WiiDVD_Ready && error != WiiDVD_Busy; }

WiiDVDError QuickDVDStateCheck(DVDFileInfo* file, bool noWait) {
  WiiDVDError error = GetDVDErrorState(file);
  while (error == WiiDVD_Busy && !noWait && !IsShutdownInProgress()) {
    OSYieldThread();
    error = GetDVDErrorState(file);
  }
  // A drive still busy under noWait also comes back as WiiDVD_Ready, so that answer does not prove
  // that the drive is ready.
  return IsDVDError(error) && !IsShutdownInProgress() ? error : WiiDVD_Ready;
}

WiiDVDError WaitForGoodDVDState(DVDFileInfo* file, bool noWait) {
  // The usual case, no error, returns without touching the lock.
  if (QuickDVDStateCheck(file, noWait) == WiiDVD_Ready) return WiiDVD_Ready;
  System::CriticalSection::Sentry lock(wiiDVDErrorCriticalSection);
  // Another thread may have dealt with the error meanwhile.
  const WiiDVDError error = QuickDVDStateCheck(file, noWait);
  if (IsDVDError(error)) {
    const ExerciseRetryHook* workout = exerciseRetryHook.load();
    // A wrong disc does not restart the exercise; a missing disc or a read error does, if the game
    // is running and no movie was playing.
    if (!GameIsPaused() && !wasFMVPlaying.load() && (error == WiiDVD_RetryError || error == WiiDVD_NoDisk) && workout &&
        workout->isExercising && workout->isExercising() && workout->retryCurrentExercise)
      workout->retryCurrentExercise();
    // The movie flag covers one error: it is cleared here, so the next error can restart an
    // exercise again unless the flag is set anew.
    wasFMVPlaying = false;
    s_wiiDVDErrorRunner.file = file;
    s_wiiDVDErrorRunner.error = error;
    // The lock is held until the screen is over, which keeps a second error from reusing the
    // static thread and runner. Without a thread the same loop runs here, on the caller's stack.
    if (s_wiiDVDErrorThread.Create("WiiDVDError", kErrorThreadStack, kErrorThreadScratch, 0, 0, System::TP_HIGHEST)) {
      s_wiiDVDErrorThread.Start(&s_wiiDVDErrorRunner);
      s_wiiDVDErrorThread.WaitForStop();
      s_wiiDVDErrorThread.Destroy();
    } else {
      OSReport("Disc error %d: no error thread; showing the error on this thread\n", error);
      s_wiiDVDErrorRunner.Run();
    }
  }
  return error;
}

WiiDVDError DVDStateCheckDelayedError(DVDFileInfo* file, bool noWait) {
  const WiiDVDError error = QuickDVDStateCheck(file, noWait);
  if (IsDVDError(error)) doForcedDVDCheck = true;
  return error;
}

void DoForcedDVDCheck() {
  // Reading and clearing in one step means that an error noted during the test read sets the flag
  // afresh and gets its own check on the next call.
  if (!doForcedDVDCheck.exchange(false)) return;
  char name[256];
  TestReadFileName(name, sizeof name);
  IO::DVDWrap::ForceTestRead(name);
}

// With noWait set, a drive that is still busy returns at once and shows no screen.
void ShowDiscError(DiscAccessType, const char*) { WaitForGoodDVDState(nullptr, true); }

int GetErrorMessage(WiiDVDError error, unsigned char, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int entry = VIGetTvFormat() == VI_NTSC ? 10 : 1;
  const char* format;
  switch (error) {
    case WiiDVD_NoDisk: format = WiiDVDNoDiskMessages[entry]; break;
    case WiiDVD_WrongDisk: format = WiiDVDWrongDiskMessages[entry]; break;
    case WiiDVD_RetryError: format = WiiDVDRetryErrorMessages[entry]; break;
    case WiiDVD_Busy: format = ""; break;
    default: format = kBadMessage; break;
  }
  // Before the game object exists, the NTSC text reads "Please insert the UnknownGame disc."
  const char* gameName = System::Game::singleton ? System::Game::singleton->gameName : "UnknownGame";
  int n = std::snprintf(buffer, static_cast<size_t>(size), format, gameName);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // snprintf answers the full length even when it cuts the text: 40 characters into a 16-byte
  // buffer give n = 40, and 15 is returned.
  return n < size ? n : size - 1;
}

void SetWasFMVPlaying(bool playing) { wasFMVPlaying = playing; }

void SetSoundControlCallbacks(void (*pause)(), void (*unpause)()) {
  pauseSoundCB = pause;
  unpauseSoundCB = unpause;
}

void PauseSound() {
  if (void (*cb)() = pauseSoundCB.load()) cb();
}

void UnpauseSound() {
  if (void (*cb)() = unpauseSoundCB.load()) cb();
}

bool RestorePreviousMasterVolume() {
  // The exchange hands the saved volume to one caller only; a second call gets 0 and leaves the
  // volume alone.
  const u16 saved = masterVolume.exchange(0);
  if (saved == 0) return false;
  AXSetMasterVolume(saved);
  return true;
}

void DiscErrorStartup() {
  if (!wiiDVDErrorCriticalSection.IsCreated()) wiiDVDErrorCriticalSection.Create();
  IO::SetDiscErrorHook(&kDiscErrorService);
}

void SetGamePausedQuery(bool (*isPaused)()) { gamePausedQuery = isPaused; }
void SetExerciseRetryHook(const ExerciseRetryHook* hook) { exerciseRetryHook = hook; }

void ResetDiscErrorStateForTests() {
  masterVolume = 0;
  doForcedDVDCheck = false;
  wasFMVPlaying = false;
  pauseSoundCB = nullptr;
  unpauseSoundCB = nullptr;
  gamePausedQuery = nullptr;
  exerciseRetryHook = nullptr;
  IO::SetDiscErrorHook(nullptr);
}

bool IsForcedDVDCheckPending() { return doForcedDVDCheck.load(); }

}  // namespace TRC
