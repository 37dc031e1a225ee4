// The exception-handler module: would install a crash handler that names
// functions from a map file. The program creates and registers no instance,
// so it installs no exception handler of its own.
#pragma once

#include "Engine/System/Module.h"

namespace Debug {

struct MapFileFunction {
  u32 address;
  u32 size;
  u32 nameOffset;  // into mapFuncStrings
};

struct MapFileData {
  const char* mapFilename = nullptr;
  u32 mapFuncCount = 0;
  u8* mapFuncStrings = nullptr;           // global heap
  MapFileFunction* mapFuncList = nullptr;  // global heap
};

class ExceptionHandler : public System::Module {
 public:
  ExceptionHandler() = default;
  // Clears active, then frees the map-file buffers.
  ~ExceptionHandler() override;
  // After "IO::MediaModule" for Startup.
  const System::RelativePriority* GetPriority(int& count) const override;

  bool active = false;
  MapFileData mapFileData;

 private:
  mutable System::RelativePriority relation{};
};

}  // namespace Debug
