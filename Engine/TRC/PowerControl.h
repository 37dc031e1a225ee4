// Reset, power and the console's ways out of the program.
//
// Buttons, the HOME menu and some save-error answers only record a shutdown
// request; the step loop carries it out before the next step through
// ProcessShutdown. The first request wins.
#pragma once

namespace TRC {

void InitResetCallbacks();
void ResetCallback();
void PowerCallback();
void WiiMenuCallback();
void WiiDataMgrCallback();

using ShutdownCallback = bool (*)();
// Installs the game's callback, which answers whether the program may leave
// now; returns the previous one.
ShutdownCallback SetShutdownCallback(ShutdownCallback callback);

// An engine service that must finish before the program leaves (the save
// data's held-back writes) installs a hold: while it answers false the
// shutdown waits, and the game's callback is asked only after it agrees.
using ShutdownHold = bool (*)();
void SetShutdownHold(ShutdownHold hold);

bool IsShutdownInProgress();
// Leaves the program when a shutdown was requested and the game agrees.
void ProcessShutdown();

// Clears the request (tests only: on the console there is no way back).
void ResetShutdownStateForTests();

}  // namespace TRC

namespace System {
// Set by the game and sound layers while the program is leaving.
extern bool gSysForceExit;
extern bool gSoundReadyToExit;
}  // namespace System
