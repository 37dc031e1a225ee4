// Disc errors: every disc access of the program reports trouble here.
//
// The drive's state is classified into a few errors. While one persists, a
// thread "WiiDVDError" of its own stops rumble, mutes the master volume and
// shows the error text with the console's built-in font over a black screen,
// polling the drive every frame until it is ready again (or a console
// shutdown is requested); the thread that met the error waits for it. Disc
// errors are handled one at a time under wiiDVDErrorCriticalSection, which is
// always taken before the render-loop lock. The master volume stays muted
// until the sound code calls RestorePreviousMasterVolume.
//
//   TRC::DiscErrorStartup();        // console-requirements start-up: the disc wrapper now reports here
//   if (TRC::WaitForGoodDVDState(file, true) != TRC::WiiDVD_Ready) ...   // an error was shown and is over
//   TRC::DVDStateCheckDelayedError(file, true);   // in a callback: note it, show it later
//   TRC::DoForcedDVDCheck();                      // the step loop, before each step
#pragma once

#include "Engine/IO/File/Wii/DiscErrorHook.h"
#include "Engine/System/Multithread.h"

struct DVDFileInfo;

namespace TRC {

enum WiiDVDError {
  WiiDVD_Ready = 0,
  WiiDVD_NoDisk = 1,
  WiiDVD_WrongDisk = 2,
  WiiDVD_RetryError = 3,
  WiiDVD_Busy = 4,
};

using DiscAccessType = IO::DiscAccessType;

// The error thread's work: the file being accessed (may be null) and the
// error to show.
class WiiDVDErrorRunnable : public System::Thread::Runnable {
 public:
  WiiDVDErrorRunnable();
  void Run() override;

  DVDFileInfo* file;
  WiiDVDError error;
};

// The drive's state for a file's request (null: the drive's own).
WiiDVDError GetDVDErrorState(DVDFileInfo* file);
// Neither ready nor busy.
bool IsDVDError(WiiDVDError error);
// The error now, or WiiDVD_Ready when there is none; a busy drive is waited
// for unless noWait is set. No error is reported while a shutdown is pending.
WiiDVDError QuickDVDStateCheck(DVDFileInfo* file, bool noWait);
// Shows an error until the drive is ready again or a shutdown is pending;
// answers the error that was met (WiiDVD_Ready when none).
WiiDVDError WaitForGoodDVDState(DVDFileInfo* file, bool noWait);
// Like QuickDVDStateCheck, but an error is only noted for the next forced
// check, which shows it on the main thread.
WiiDVDError DVDStateCheckDelayedError(DVDFileInfo* file, bool noWait);
// Before each step: a noted error makes a test read of the settings file,
// which shows the error if the drive still has it.
void DoForcedDVDCheck();
// The file the test reads use: the engine settings file ("boot.ini") under
// the content root, which every disc has.
void TestReadFileName(char* buffer, int size);
// A disc access failed: wait for a good drive state (the arguments are not
// used).
void ShowDiscError(DiscAccessType access, const char* name);

// The error text for the console's video format, with the game's name; the
// language is not used. Answers the length written (at most size - 1).
int GetErrorMessage(WiiDVDError error, unsigned char language, char* buffer, int size);

// Eleven texts each; entry 10 is used when the video format is NTSC, entry 1
// otherwise.
extern const char* const WiiDVDNoDiskMessages[11];
extern const char* const WiiDVDWrongDiskMessages[11];
extern const char* const WiiDVDRetryErrorMessages[11];

// The full-screen movie player handles a disc error itself: no exercise is
// restarted for it.
void SetWasFMVPlaying(bool playing);
// The game's sound pause and resume, used by the HOME menu.
void SetSoundControlCallbacks(void (*pause)(), void (*unpause)());
void PauseSound();
void UnpauseSound();
// Sets the master volume that an error screen muted back; true when one was
// saved.
bool RestorePreviousMasterVolume();

// Creates the disc-error lock (once) and makes this service the one the
// disc wrapper and the media thread report to.
void DiscErrorStartup();

// Serialises disc-error handling; taken before the render-loop lock.
extern System::CriticalSection wiiDVDErrorCriticalSection;

// --- What the game layers tell the disc-error service ------------------------
// Whether the game is paused; no exercise is restarted while it is. The
// game registers it at start-up (zGameRegisterServices); without it the game
// counts as running.
void SetGamePausedQuery(bool (*isPaused)());

// The workout's answer to a disc error: isExercising says whether the
// current exercise is being performed, retryCurrentExercise restarts it. The
// retry runs on whichever thread met the error (the media thread, an audio
// thread or the main thread), once per error, before the error screen.
struct ExerciseRetryHook {
  bool (*isExercising)();
  void (*retryCurrentExercise)();
};
void SetExerciseRetryHook(const ExerciseRetryHook* hook);

// Back to the state before start-up: no noted error, no saved volume, no
// callbacks or hooks, the disc wrapper's default service; the lock stays
// (tests).
void ResetDiscErrorStateForTests();
// A noted error waits for the next forced check.
bool IsForcedDVDCheckPending();

}  // namespace TRC
