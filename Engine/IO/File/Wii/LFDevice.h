// Disc files as file devices: read-only, through the disc wrapper.
#pragma once

#include "Engine/IO/File/File.h"

namespace IO {

struct FileHandleData;
class LFDeviceFactory;

class LFDevice : public FileDevice {
 public:
  LFDevice(FileHandleData* handle, LFDeviceFactory* owner) : handle(handle), owner(owner) {}

  // Closes the disc file and hands the device back to its factory, which
  // destroys it; answers whether the disc close succeeded.
  bool Close(FileError& err) override;
  // From the start the position is the offset, from the current position
  // that plus the offset, from the end the size minus the offset.
  bool Seek(long long offset, File::SeekOrigin origin, FileError& err) override;
  long long Tell(FileError& err) override;
  long long Size(FileError& err) override;
  long long ReadSize(FileError& err) override;  // the size rounded up to 32
  long long ReadAlign(FileError& err) override;  // 32
  int Read(void* buffer, int size, FileError& err) override;
  int Write(const void* buffer, int size, FileError& err) override;  // -1: the disc is read-only

  // A newly opened disc handle, or null for a writing or unknown mode or a
  // file that does not open.
  static FileHandleData* OpenHandle(const char* fname, int mode, FileError& err, bool isGameINI);
  // Closes and frees a handle; false for a null handle or a failed close.
  static bool CloseHandle(FileHandleData* handle, FileError& err);

  FileHandleData* handle;
  LFDeviceFactory* owner;
};

// Accepts every name; priority 100.
class LFDeviceFactory : public FileDeviceFactory {
 public:
  LFDeviceFactory() : FileDeviceFactory("LFDevice", 100) {}

  bool Accepts(const char* name, int mode) override;
  FileDevice* OpenDevice(const char* name, int mode, FileError& err, bool isGameINI) override;
  void FreeDevice(LFDevice* device);
};

// "IO::LFDeviceModule": registers its factory in Startup phase 0, after the
// file module has emptied the registration list.
class LFDeviceModule : public System::Module {
 public:
  LFDeviceModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;

  LFDeviceFactory factory;
};

extern LFDeviceModule lfDeviceModule;

}  // namespace IO
