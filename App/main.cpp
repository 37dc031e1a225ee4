// Program entry.
#include "Engine/Memory/Memory.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"

int main(int argc, char** argv) {
  Platform::Settings::ReadCommandLine(argc, argv);
  Memory::InitializeMemory();
  OSReport("MEM1 arena %d bytes, MEM2 arena %d bytes\n", Memory::mem1ArenaSize, Memory::mem2ArenaSize);
  return 0;
}
