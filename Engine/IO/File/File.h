// Synchronous files through a registry of file-device factories.
//
//   IO::File f;  IO::FileError err;
//   if (f.Open("./jorv.ini", IO::FileDevice::MODE_READ | IO::FileDevice::MODE_TEXT, err)) {
//     long long size = f.stream->ReadSize(err);        // a multiple of ReadAlign
//     ... buffer of size bytes aligned to f.stream->ReadAlign(err) ...
//     int n = f.stream->Read(buffer, static_cast<int>(size), err);
//     f.Close(err);
//   }
//
// Factories register in the file modules' start-up; the try order is built
// in phase 1 of it, so nothing opens a file through here before then.
#pragma once

#include "Engine/System/Module.h"
#include "Engine/Util/PoolArray.h"

namespace IO {

class FileDevice;

// Passed to every file operation; results come back as return values.
class FileError {};

class File {
 public:
  // Numbered as the media layer's origins.
  enum SeekOrigin {
    ORIGIN_CURR = 0,   // from the current position
    ORIGIN_END = 1,    // back from the end
    ORIGIN_START = 2,  // from the start
  };

  File() : stream(nullptr) {}
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Closes the file first (and fails when that close fails), then opens the
  // name through the first factory that accepts it. isGameINI is passed on.
  bool Open(const char* fname, int mode, FileError& err, bool isGameINI = false);
  // True when there was no file; false when the device's close failed (the
  // device is released either way).
  bool Close(FileError& err);

  FileDevice* stream;  // the open file, null when closed
};

// An open file.
class FileDevice {
 public:
  // Mode bits.
  enum {
    MODE_READ = 1,
    MODE_WRITE = 2,
    MODE_CREATE = 4,
    MODE_TRUNC = 8,
    MODE_TEXT = 16,
    MODE_AT_END = 0x40,  // opened positioned at its end
  };

  virtual ~FileDevice() = default;
  // Closes the file and releases the device (this object is gone afterwards).
  virtual bool Close(FileError& err) = 0;
  virtual bool Seek(long long offset, File::SeekOrigin origin, FileError& err) = 0;
  virtual long long Tell(FileError& err) = 0;
  virtual long long Size(FileError& err) = 0;
  // The size to read the whole file in one go, and the buffer alignment.
  virtual long long ReadSize(FileError& err) = 0;
  virtual long long ReadAlign(FileError& err) = 0;
  // Bytes read at the current position, or a negative error.
  virtual int Read(void* buffer, int size, FileError& err) = 0;
  // Bytes written, or -1 when the device cannot write.
  virtual int Write(const void* buffer, int size, FileError& err) = 0;
};

// Makes devices for the names it accepts. Factories with a smaller priority
// are tried first; equal priorities in registration order.
class FileDeviceFactory {
 public:
  FileDeviceFactory(const char* name, int priority) : name(name), priority(priority), registryNext(nullptr) {}
  virtual ~FileDeviceFactory() = default;
  FileDeviceFactory(const FileDeviceFactory&) = delete;
  FileDeviceFactory& operator=(const FileDeviceFactory&) = delete;

  virtual bool Accepts(const char* name, int mode) = 0;
  virtual FileDevice* OpenDevice(const char* name, int mode, FileError& err, bool isGameINI) = 0;

  // Pushes this factory on the registration list.
  void Register();

  // Empties the registration list.
  static void CreateRegistry();
  // Builds the try order from the registration list.
  static void CommitRegistry();
  // Frees the try order; every open fails from then on.
  static void DestroyRegistry();
  // The device of the first accepting factory in try order (null when it
  // gives none, when none accepts, or after DestroyRegistry).
  static FileDevice* OpenAny(const char* name, int mode, FileError& err, bool isGameINI);

  // The try order.
  static Util::PoolArray<FileDeviceFactory*> factories;

  const char* name;
  int priority;
  FileDeviceFactory* registryNext;

 private:
  static FileDeviceFactory* registryHead;
};

// Set by the file module's shutdown: no file opens any more.
extern bool g_FileSystemShuttingDown;

// "IO::FileModule": empties the registration list in Startup phase 0, builds
// the try order in phase 1, frees it in Shutdown phase 0.
class FileModule : public System::Module {
 public:
  FileModule();
  void Startup(int phase) override;
  void Shutdown(int phase) override;
};

extern FileModule fileModule;

}  // namespace IO
