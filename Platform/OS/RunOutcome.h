// How a run that reached its normal end (the power-off call) tells whether
// it did its job. Parts of the system note what went wrong as it happens; a
// run that powers off with a failure noted ends with that failure's status
// instead of 0, and its last line says which. The statuses below follow
// those of OSHost.h; an interrupted run ends with 128 plus the signal's
// number, as a shell reports it.
//
//   Platform::RunOutcome::Fail(Platform::RunOutcome::kExitSaveFailed, "the save \"...\" was not written");
//   Platform::RunOutcome::Fail(kExitSessionUnfinished, "...");   // pending ...
//   Platform::RunOutcome::Clear(kExitSessionUnfinished);          // ... until mended
#pragma once

namespace Platform::RunOutcome {

enum Status : int {
  kExitCannotStart = 8,         // the disc cannot start a scene: its own pack is missing (noted when a finished session is saved first)
  kExitFramesLost = 9,          // frames asked for with --frame-dir could not be written
  kExitScriptUnfinished = 10,   // the run ended before its movie-call script did (the frame limit came first)
  kExitSessionUnfinished = 11,  // a workout session started and never finished
  kExitSaveFailed = 12,         // a save the game asked for was not written
  kExitCheckFailed = 13,        // a movie-call script's "expect" got another answer
  kExitSaveDamaged = 14,        // the save found at start was damaged: kept aside, the game started afresh
  kExitPackDamaged = 15,        // a pack the disc holds did not load (its domain and error are named)
  kExitInterrupted = 128,       // plus the signal's number: SIGHUP 129, SIGINT 130, SIGTERM 143
};

// Kinds of failure beyond the statuses, each noted and cleared on its own,
// and ending the run with the status in its low byte.
enum Kind : int {
  // A workout session finished and its results were not saved (yet): a run
  // that ends so has lost the workout, as one whose session never finished.
  kSessionNotSaved = 0x100 | kExitSessionUnfinished,
  // A file of the disc failed the disc's check (its hash list), or the list
  // itself is damaged: a disc read error, said before what failed for it.
  kDiscReadError = 0x100 | kExitPackDamaged,
};

// Notes a failure of the run (a status or a kind); the first reason given
// for it is kept. Given mended, what the last line says once a Clear has
// mended it (the finished session was saved): a run that ends for any other
// reason says so, the player's work kept.
void Fail(int status, const char* why, const char* mended = nullptr);
// The failure of that status or kind no longer holds (the session did
// finish).
void Clear(int status);
// Whether a failure of that status or kind is noted now (the game asks
// whether a finished session still waits for its save).
bool Noted(int status);
// Work run at the end of a run to note what is still undone (the movie-call
// script's lines that never ran). At most a few; null is ignored.
using EndCheck = void (*)();
void AddEndCheck(EndCheck check);
// An interrupt (async-signal-safe): the signal's number.
void NoteInterrupt(int signal);

// The status a run ends with: a power-off (0) with a failure noted becomes
// the failure's status, saying so in a last line; an interrupted run ends
// with the interrupt's, its last line listing the failures noted too. Either
// says the waits still open first. A disc that cannot start the game (8)
// after a disc read error (a file that failed the disc's check) ends with
// 15, its last line naming that file. Any other status stays. Whatever the
// status, a last line that tells of a failure or an interrupt also tells
// what was mended (a finished session saved), and a stop with a status of
// its own (a panic, a restart, a scene that cannot start) adds a last line
// whether a finished session was saved, when one finished.
int Settle(int status);

// Forgets everything noted (tests).
void Reset();

}  // namespace Platform::RunOutcome
