/*
 * Reads the boot settings and the domain directory at start-up, and stops the program when either
 * cannot be used or the settings name no first domain. The module's first start-up phase makes the
 * boot strapper; the second runs BootStrap, which queues one drudge per file and steps the queue
 * until it is empty or a console shutdown begins. Each drudge loads its file whole and hands the
 * block on, or reports the file as failed. Failures are only recorded during the loop and acted on
 * after it.
 */
#include "Engine/AssetManager/BootStrap.h"

#include "Engine/AssetManager/Configs.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <cstdio>

namespace Loader {

BootStrapModule bootStrapModule;
System::ModuleRegistrator gBootStrapModuleRegistration(&bootStrapModule, "BootStrapModule");

namespace {
// The node pool's size: it must cover every drudge BootStrap queues, two at present.
constexpr int kDrudges = 4;
Domains::MemCallbacks gSettingsDataCallbacks;  // Configs::MemCB_INIData
}  // namespace

// ---------------------------------------------------------------------------
// Drudges

void DrudgeWholeFile::Begin(BootStrapper*, IO::MediaFile* file) {
  errorCB.errorStatus = LoadErrorCB::LOADERROR_NONE;
  loadWhole.Init(Domains::MEMVOL_IDX_WORK, file, Callbacks(), &errorCB);
  loadWhole.Begin(FileName());
}

void DrudgeWholeFile::Finish(BootStrapper* bs, IO::MediaFile*) {
  int size = 0;
  Domains::MemHandle* data = loadWhole.GetLoaded(&size);
  loadWhole.Done();
  // A true answer from HandOver passes the block to the receiver, so it must not be released here.
  // After a load error HandOver is not called at all.
  if (data && errorCB.NoErrors() && HandOver(data, size)) return;
  // Nothing of a failed or refused file is kept.
  Domains::DynaMem::Release(data);
  bs->Failed(FileName());
}

const char* DrudgeBootINI::FileName() const { return System::config->loader.bootINIFile; }
Domains::MemCallbacks* DrudgeBootINI::Callbacks() const { return &gSettingsDataCallbacks; }
bool DrudgeBootINI::HandOver(Domains::MemHandle* data, int size) {
  Configs::HandoffINIFile(FileName(), data, size);
  // The settings are never refused at this point, so this drudge fails only when its load does;
  // the directory drudge can also fail because its data is not accepted.
  return true;
}

const char* DrudgeDomDir::FileName() const { return System::config->loader.domainPathDB; }
Domains::MemCallbacks* DrudgeDomDir::Callbacks() const { return GetMemCallbacks_DomainDirectory(); }
bool DrudgeDomDir::HandOver(Domains::MemHandle* data, int size) { return RegisterDomainUIDDirectory(data, size); }

// ---------------------------------------------------------------------------
// The boot strapper

void BootStrapper::Init() {
  Domains::DynaMem::MemVolumeOwnerRegister(&loadMemOwner, Domains::MEMVOL_IDX_TRACK);
  bootStrapFailure = false;
  failedFile[0] = 0;
  workFileInUse = false;
}

void BootStrapper::Failed(const char* fileName) {
  // Only the first failure's name is kept, since that is the one the stop message shows; later
  // failures leave it alone. A long name is cut to fit the buffer.
  if (!bootStrapFailure) std::snprintf(failedFile, sizeof failedFile, "%s", fileName ? fileName : "");
  bootStrapFailure = true;
}

// Advances the front drudge by one step. Both drudges use the same workFile, so the next one may
// begin only after the front one has finished and been popped.
void BootStrapper::ProcDrudgeQue() {
  if (!drudgeQueue || drudgeQueue->Empty()) return;
  DrudgeBase* d = drudgeQueue->Front();
  // justBorn makes Begin run once per drudge; Update follows in the same call, so a load that is
  // already complete is finished without another pass.
  if (d->justBorn) {
    d->Begin(this, &workFile);
    d->justBorn = false;
  }
  if (d->Update(this, &workFile)) {
    d->Finish(this, &workFile);
    drudgeQueue->PopFront();
  }
}

void BootStrapper::BootStrap() {
  auto* nodes = NewArray<Util::PoolList<DrudgeBase*>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kDrudges);
  auto* queue = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) Util::PoolList<DrudgeBase*>;
  queue->SetPool(nodes, kDrudges);
  drudgeQueue = queue;
  // Set again on each run, because ProcDrudgeQue clears it; a drudge queued without it would be
  // updated without ever having begun.
  drudgeBootINI.justBorn = true;
  drudgeDomDir.justBorn = true;
  queue->PushBack(&drudgeBootINI);
  queue->PushBack(&drudgeDomDir);
  workFileInUse = true;
  workFile.Reset();

  for (;;) {
    ProcDrudgeQue();
    // The media thread's turn while a request is in flight; a request that
    // has ended (on the fixed-step clock, every request once the call that
    // made it returns) lets the next step go on at once.
    if (!queue->Empty() && workFile.GetStatus() == IO::MediaObject::STATUS_BUSY) OSYieldThread();
    // A console shutdown abandons the boot strap where it is.
    if (TRC::IsShutdownInProgress() || queue->Empty()) break;
  }
  // After a shutdown that left a drudge queued, the flag stays true.
  if (queue->Empty()) workFileInUse = false;
  drudgeQueue = nullptr;
  // The queue works on nodes allocated here, so it is detached from them and deleted before they
  // are freed. It holds only pointers, so no drudge is deleted with it.
  queue->SetPool(nullptr, 0);
  Memory::Delete(Memory::GlobalHeap, queue);
  DeleteArray(Memory::GlobalHeap, nodes, kDrudges);
}

// ---------------------------------------------------------------------------
// The module

BootStrapModule::BootStrapModule() {
  // Start-up is handled in two stages, which Startup receives as phases 0 and 1; shutdown is
  // handled in the first stage only.
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown);
  events.stage[1] = EventBit(EventType::Startup);
}

const System::RelativePriority* BootStrapModule::GetPriority(int& count) const {
  using System::ModuleRegistrator;
  // The media, DynaMem and MSTQuery modules start before this one and shut down after it, so they
  // are there for as long as it runs. TRCModule is ordered for start-up only.
  static System::RelativePriority rel[7];
  const u32 su = EventBit(EventType::Startup), sd = EventBit(EventType::Shutdown);
  rel[0] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::MediaModule"), su};
  rel[1] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("IO::MediaModule"), sd};
  rel[2] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("DynaMemModule"), su};
  rel[3] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("DynaMemModule"), sd};
  rel[4] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("MSTQueryModule"), su};
  rel[5] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("MSTQueryModule"), sd};
  rel[6] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("TRCModule"), su};
  count = 7;
  return rel;
}

void BootStrapModule::Startup(int phase) {
  if (phase == 0) {
    Configs::Startup();
    if (!bootStrapper) bootStrapper = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) BootStrapper;
    bootStrapper->Init();
    return;
  }
  if (phase != 1 || !bootStrapper || (contextFlags & 0x2)) return;
  bootStrapper->BootStrap();
  // An abandoned boot strap may not have read its files, so the checks below would stop the
  // program for the wrong reason.
  if (TRC::IsShutdownInProgress()) return;
  // Without the settings no first domain is named, without the directory no
  // domain can be found: the program would idle without a word.
  char why[320];
  if (bootStrapper->bootStrapFailure) {
    std::snprintf(why, sizeof why, "BootStrap: cannot start without \"%s\" on the disc (missing, unreadable or malformed)",
                  bootStrapper->failedFile);
    Platform::Stop(why, Platform::kExitCannotStart);
  }
  const char* ini = System::config->loader.bootINIFile;
  // The file can load and still lack this key, so it is checked apart from the load failures.
  if (!Configs::ReadValue(ini, "Default", "FirstDomain", nullptr)) {
    std::snprintf(why, sizeof why,
                  "BootStrap: \"%s\" names no first domain (no key \"FirstDomain\" before its first section or in "
                  "[Default]): nothing would ever load",
                  ini);
    Platform::Stop(why, Platform::kExitCannotStart);
  }
  const Directory* dir = DomainDirectoryManager()->GetDirectory();
  const int domains = dir ? dir->header.numEntry.Get() : 0;
  OSReport("BootStrap: read \"%s\" and \"%s\": %d domain%s listed\n", System::config->loader.bootINIFile,
           System::config->loader.domainPathDB, domains, domains == 1 ? "" : "s");
}

void BootStrapModule::Shutdown(int) {
  if (bootStrapper) {
    bootStrapper->workFile.Reset();
    Memory::Delete(Memory::GlobalHeap, bootStrapper);
    bootStrapper = nullptr;
  }
  // Runs even when no boot strapper was made, and last, mirroring phase 0, where Configs starts
  // first.
  Configs::Shutdown();
}

}  // namespace Loader
