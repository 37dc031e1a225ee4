// Program entry: the operating system, the memory system, the reset and
// power callbacks and the render-loop lock, then the game.
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Memory/Memory.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/zMain.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSReset.h"

int main(int argc, char** argv) {
  Platform::Settings::ReadCommandLine(argc, argv);
  OSInit();
  OSInitFastCast();
  Memory::InitializeMemory();
  TRC::InitResetCallbacks();
  Graphics::RenderModule::InitCriticalSection();
  return GameMain(argc, argv);
}
