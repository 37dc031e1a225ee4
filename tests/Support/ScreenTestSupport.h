// Fresh screen-side services for tests of the error screen and the HOME
// menu: the render-loop lock, the graphics pipe, video, master volume and
// system settings stand-ins, no renderer display, and (with the console
// requirements) the disc-error and shutdown services started afresh.
//
//   TestSupport::ResetScreenServices();        // the error screen alone
//   TestSupport::ResetConsoleRequirements();   // plus disc errors and shutdown
//   TestSupport::TakeDownScreenServices();     // after either
//
// The screens step frame by frame on the fixed-step clock, so their retraces
// run as fast as the host allows instead of at the video rate.
#pragma once

#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/AX/AXHost.h"
#include "Platform/GX/GXHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/SC/SCHost.h"
#include "Platform/VI/VIHost.h"

namespace TestSupport {

// No renderer display: the error screen sets up its own. The blank-frame
// count is left at `blankFrames`.
inline void ClearDisplay(int blankFrames) {
  Graphics::displayRenderMode = nullptr;
  Graphics::WiiFrameBuffer1 = Graphics::WiiFrameBuffer2 = Graphics::WiiCurrentBuffer = nullptr;
  Graphics::WiiBlankFrames = blankFrames;
}

inline void ResetScreenServices() {
  if (!Graphics::renderThreadCriticalSection.IsCreated()) Graphics::RenderModule::InitCriticalSection();
  Platform::GX::Reset();
  Platform::VI::Reset();
  Platform::AX::Reset();
  Platform::SC::Reset();
  ClearDisplay(0);
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60);
}

inline void TakeDownScreenServices() {
  Platform::UseRealClock();
  ClearDisplay(1);
}

inline void ResetConsoleRequirements() {
  ResetScreenServices();
  System::LoadDefaultStartupConfig();
  TRC::ResetDiscErrorStateForTests();
  TRC::ResetShutdownStateForTests();
  Platform::ResetButtons();
  TRC::InitResetCallbacks();
  TRC::DiscErrorStartup();
}

// What the tests changed, undone.
inline void TakeDownConsoleRequirements() {
  Platform::VI::SetRetraceHook(nullptr);
  TRC::ResetDiscErrorStateForTests();
  TRC::ResetShutdownStateForTests();
  Platform::ResetButtons();
  TakeDownScreenServices();
}

}  // namespace TestSupport
