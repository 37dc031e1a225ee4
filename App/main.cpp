// Program entry: the operating system, the memory system, the reset and
// power callbacks and the render-loop lock, then the game. On the fixed-step
// clock a frame also waits for the media thread's requests of that frame,
// and a request is complete when the call that made it returns.
#include "Engine/Graphics/RenderModule.h"
#include "Engine/IO/File/MediaCmd.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/App/zMain.h"
#include "Game/JORV/zJORVServices.h"
#include "Platform/DVD/DVD.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/WPAD/WPADHost.h"

int main(int argc, char** argv) {
  // The disc must hold the engine's settings file and domain directory:
  // without them nothing could ever load.
  const System::StartupConfig& config = *System::config;
  const char* const discFiles[] = {config.loader.bootINIFile, config.loader.domainPathDB, nullptr};
  Platform::Settings::ReadCommandLine(argc, argv, discFiles);
  OSInit();
  OSInitFastCast();
  Memory::InitializeMemory();
  // The motion recording is read while the system starts.
  Platform::Pad::ReadRecordingAhead();
  // The disc drive starts with the system, as on the console: its host
  // thread, new, may wait milliseconds to be first scheduled on a busy
  // machine, which then passes before the first disc read instead of in it.
  DVDInit();
  TRC::InitResetCallbacks();
  Graphics::RenderModule::InitCriticalSection();
  Platform::SetFixedStepSettleCheck([] { return IO::MediaObject::OutstandingRequests() > 0; });
  IO::CmdQueue::SetCommitHook(Platform::WaitForFixedStepSettle);
  zJORVRegisterServices();
  return GameMain(argc, argv);
}
