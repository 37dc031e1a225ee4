// The boot strap: before any domain can load, the engine's settings file
// ("boot.ini") and the domain directory ("domainUID.dir") are read during
// engine start-up (phase 1 of Startup), the main thread yielding to the media
// thread until both are in. The settings go to the configuration manager,
// the directory to the table module. Without either file no domain can ever
// load, so a missing or unreadable one stops start-up with a report naming
// it.
//
//   Loader::BootStrapModule::Startup(0)   Configs::Startup, the boot strapper
//   Loader::BootStrapModule::Startup(1)   BootStrap(): both files read and handed over
#pragma once

#include "Engine/AssetManager/Readers.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolList.h"

namespace Loader {

class BootStrapper;

class DrudgeLoadErrorCB : public LoadErrorCB {
 public:
  void HandleError(enError error) override { errorStatus = error; }
  bool NoErrors() const { return errorStatus == LOADERROR_NONE; }
  enError errorStatus = LOADERROR_NONE;
};

class DrudgeBase {
 public:
  virtual ~DrudgeBase() = default;
  virtual void Begin(BootStrapper*, IO::MediaFile*) {}
  virtual void Finish(BootStrapper*, IO::MediaFile*) {}
  // True when done.
  virtual bool Update(BootStrapper*, IO::MediaFile*) { return true; }

  bool justBorn = false;
  DrudgeLoadErrorCB errorCB;
};

// Reads a whole file into the work volume and hands it on.
class DrudgeWholeFile : public DrudgeBase {
 public:
  void Begin(BootStrapper* bs, IO::MediaFile* file) override;
  bool Update(BootStrapper*, IO::MediaFile*) override { return loadWhole.Update(); }
  void Finish(BootStrapper* bs, IO::MediaFile*) override;

  WholeFile loadWhole;

 protected:
  virtual const char* FileName() const = 0;
  virtual Domains::MemCallbacks* Callbacks() const = 0;
  // Takes the block (size bytes); false when the data was refused.
  virtual bool HandOver(Domains::MemHandle* data, int size) = 0;
};

class DrudgeBootINI : public DrudgeWholeFile {
 protected:
  const char* FileName() const override;
  Domains::MemCallbacks* Callbacks() const override;
  bool HandOver(Domains::MemHandle* data, int size) override;
};

class DrudgeDomDir : public DrudgeWholeFile {
 protected:
  const char* FileName() const override;
  Domains::MemCallbacks* Callbacks() const override;
  bool HandOver(Domains::MemHandle* data, int size) override;
};

// The owner registered for the track volume; its hooks do nothing.
class LoadMemOwner : public Domains::DynaMem::MemOwner {};

class BootStrapper {
 public:
  void Init();
  // Reads both files; returns early, unfinished, when a console shutdown
  // begins meanwhile.
  void BootStrap();
  // One pass over the drudge queue: the front drudge begins, advances and,
  // when done, finishes and leaves the queue.
  void ProcDrudgeQue();
  // Records a failed file (its name is kept for the report).
  void Failed(const char* fileName);

  bool bootStrapFailure = false;
  char failedFile[128] = {};
  Util::PoolList<DrudgeBase*>* drudgeQueue = nullptr;
  DrudgeBootINI drudgeBootINI;
  DrudgeDomDir drudgeDomDir;
  bool workFileInUse = false;
  IO::MediaFile workFile;
  LoadMemOwner loadMemOwner;
};

class BootStrapModule : public System::Module {
 public:
  BootStrapModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;

  BootStrapper* bootStrapper = nullptr;
};

extern BootStrapModule bootStrapModule;

}  // namespace Loader
