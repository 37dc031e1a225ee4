// The console's system settings (language, aspect ratio, scan mode, sound
// mode) are read by the console itself; until they are, their status is busy
// and a thread that wants one waits.
//
//   System::WaitForSystemSettings();
//   const u8 language = SCGetLanguage();
#pragma once

namespace System {

// Returns once the settings can be read, yielding to other threads meanwhile.
void WaitForSystemSettings();

}  // namespace System
