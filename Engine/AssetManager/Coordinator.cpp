/*
 * Takes load sets, groups of domains, through loading, activation and unloading in small steps.
 * LoadSetLoad and LoadSetUnload push a set onto a waiting queue, and Coordinator::Update moves it
 * on to a processing queue and advances it. Just one of the two processing queues is filled at a
 * time, so loads and unloads never overlap. Callers hold ids, not pointers, and SetOf checks each
 * id before use. On the first update the domain named in the boot settings is queued, and the
 * program is stopped if it fails.
 */
#include "Engine/AssetManager/Coordinator.h"

#include "Engine/AssetManager/Configs.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/Readers.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunOutcome.h"
#include "Platform/OS/OSHost.h"

#include <cstdio>
#include <cstring>

namespace Overseer {

CoordinatorModule coordinatorModule;
System::ModuleRegistrator gCoordinatorModuleRegistration(&coordinatorModule, "CoordinatorModule");

namespace {
constexpr unsigned kIdLimit = 0x400000;  // 64 sets x 65536
}

// The pool index goes in the upper bits and the use count of the slot in the lower 16: index 3
// with safety 2 gives 0x30002.
unsigned CreateLoadSetID(int index, u32 safety) { return static_cast<unsigned>(index) * 65536u + (safety & 0xFFFFu); }

void DomainLoad::Reset() {
  path[0] = 0;
  domain = nullptr;
  uidsCount = 0;
  status.status = LoadSetStatus::RESET;
  loadAllUIDs = true;
}

// ---------------------------------------------------------------------------
// Load sets

bool LoadSet::UpdateLoad() {
  // Each call makes at most one change of state and returns true once no load step is left. A set
  // with one domain that is accepted and reports at once needs six calls: start, request, loaded,
  // activating, activated, then true.
  switch (status) {
    case S_CREATED:
    case S_UNLOADED: {
      bool any = false;
      for (DomainLoad& s : domainLoads) {
        if (!s.Used()) continue;
        any = true;
        s.domain = nullptr;
        s.status.status = LoadSetStatus::RESET;  // a set loaded again waits for its new reports
      }
      status = any ? S_LOADING : S_ACTIVATED;
      return false;
    }
    case S_LOADING:
      for (DomainLoad& s : domainLoads) {
        if (!s.Used()) continue;
        if (!s.domain) {
          // Refused while another domain loads: asked again at the next step.
          s.domain = Domains::LoadDomainAll(s.path, &s.status, langID);
          // Returning after each request makes the domains load one by one in slot order: the next
          // is asked for only after the one before has left RESET, whatever it reports.
          return false;
        }
        if (s.status.status == LoadSetStatus::RESET) return false;
      }
      status = S_LOADED;
      return false;
    case S_LOADED:
      for (DomainLoad& s : domainLoads)
        if (s.Used()) Domains::ActivateDomain(s.path, &s.status);
      status = S_ACTIVATING;
      return false;
    case S_ACTIVATING:
      for (DomainLoad& s : domainLoads)
        if (s.Used() && s.status.status == LoadSetStatus::LOADED) return false;
      status = S_ACTIVATED;
      return false;
    default: return true;
  }
}

bool LoadSet::UpdateUnload() {
  // A set that is neither S_ACTIVATED nor S_UNLOADING counts as done at once, so unloading a set
  // that was never loaded goes straight to the auto release in AdvanceUnloads.
  switch (status) {
    case S_ACTIVATED: {
      bool any = false;
      for (DomainLoad& s : domainLoads) {
        if (!s.Used()) continue;
        any = true;
        Domains::UnloadDomainAll(s.path, &s.status);
      }
      status = any ? S_UNLOADING : S_UNLOADED;
      return false;
    }
    case S_UNLOADING:
      for (DomainLoad& s : domainLoads)
        if (s.Used() && s.status.status == LoadSetStatus::READY) return false;
      status = S_UNLOADED;
      return false;
    default: return true;
  }
}

void LoadSet::Release() {
  // S_INVALID marks the slot as free for LoadSetCreate. safety keeps its value, since the next id
  // of the slot has to differ from the last one.
  status = S_INVALID;
  for (DomainLoad& s : domainLoads) s.Reset();
}

// ---------------------------------------------------------------------------
// The coordinator

void Coordinator::Init() {
  loadSetPool = NewArray<LoadSet>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kLoadSets);
  for (int i = 0; i < kLoadSets; ++i) loadSetPool[i].Release();
  // sizes[i] belongs to lists[i]. The 1 lets a single set load at a time, while up to
  // kUnloadProcessing sets unload together.
  const int sizes[4] = {kLoadWaiting, kUnloadWaiting, 1, kUnloadProcessing};
  Util::PoolList<LoadSet*>* lists[4] = {&loadWaitQueue, &unloadWaitQueue, &loadProcessQueue, &unloadProcessQueue};
  for (int i = 0; i < 4; ++i) {
    pools[i] = NewArray<Util::PoolList<LoadSet*>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, sizes[i]);
    lists[i]->SetPool(pools[i], sizes[i]);
  }
  firstDomainSet = kNoLoadSet;
  firstDomainReported = false;
}

void Coordinator::Done() {
  const int sizes[4] = {kLoadWaiting, kUnloadWaiting, 1, kUnloadProcessing};
  Util::PoolList<LoadSet*>* lists[4] = {&loadWaitQueue, &unloadWaitQueue, &loadProcessQueue, &unloadProcessQueue};
  for (int i = 0; i < 4; ++i) {
    // The list lets go of its nodes before they are deleted; DeleteArray is given the count Init
    // allocated, so the two size tables have to match.
    lists[i]->SetPool(nullptr, 0);
    DeleteArray(Memory::GlobalHeap, pools[i], sizes[i]);
    pools[i] = nullptr;
  }
  DeleteArray(Memory::GlobalHeap, loadSetPool, kLoadSets);
  loadSetPool = nullptr;
}

LoadSet* Coordinator::SetOf(unsigned id) {
  if (!loadSetPool || id >= kIdLimit) return nullptr;
  LoadSet& s = loadSetPool[id >> 16];
  // A stale id fails here: after slot 3 is freed and created again its safety goes from 2 to 3,
  // and the old 0x30002 no longer matches.
  if (s.status == LoadSet::S_INVALID || (id & 0xFFFFu) != (s.safety & 0xFFFFu)) return nullptr;
  return &s;
}

int Coordinator::MoveWaiting(Util::PoolList<LoadSet*>& from, Util::PoolList<LoadSet*>& to) {
  int moved = 0;
  while (!from.Empty() && !to.Full()) {
    *to.PushBack() = from.Front();
    from.PopFront();
    ++moved;
  }
  return moved;
}

void Coordinator::AdvanceLoads() {
  bool allDone = true;
  for (LoadSet* s : loadProcessQueue) allDone = s->UpdateLoad() && allDone;
  if (allDone) loadProcessQueue.Clear();
  ReportFirstDomain();
}

void Coordinator::AdvanceUnloads() {
  bool allDone = true;
  // The call stands left of && so that every set is advanced; the other way round, one unfinished
  // set would keep those behind it from moving.
  for (LoadSet* s : unloadProcessQueue) allDone = s->UpdateUnload() && allDone;
  if (!allDone) return;
  // Sets leave the queue together, once the whole batch is done. Release makes the ids of
  // auto-release sets invalid; the others stay S_UNLOADED and can be loaded again.
  for (LoadSet* s : unloadProcessQueue)
    if (s->isAutoRelease) s->Release();
  unloadProcessQueue.Clear();
}

void Coordinator::Update() {
  // Work in progress is finished before the other kind starts; when both processing queues are
  // empty, waiting unloads go before waiting loads. Unloads that arrive during a batch join it
  // while there is room.
  if (!loadProcessQueue.Empty()) {
    MoveWaiting(loadWaitQueue, loadProcessQueue);
    AdvanceLoads();
  } else if (!unloadProcessQueue.Empty()) {
    MoveWaiting(unloadWaitQueue, unloadProcessQueue);
    AdvanceUnloads();
  } else if (MoveWaiting(unloadWaitQueue, unloadProcessQueue) > 0) {
    AdvanceUnloads();
  } else if (MoveWaiting(loadWaitQueue, loadProcessQueue) > 0) {
    AdvanceLoads();
  }
}

void Coordinator::INIFirstDomain() {
  Configs::INIAccess ini;
  if (!ini.FindINI(System::config->loader.bootINIFile)) return;
  // Comes from the section "Default", which FindINI selects. The read has to precede the report
  // below, or "FirstDomain" itself would be listed as unasked.
  const char* first = ini.GetValue("FirstDomain", nullptr);
  // The last key the engine reads (the display read its frame rate lock
  // at its start-up): any other is one it does not know.
  Configs::ReportUnaskedKeys(System::config->loader.bootINIFile);
  if (!first) return;
  const unsigned id = LoadSetCreate(true);
  LoadSetAddDomain(id, first, 0);
  if (!LoadSetLoad(id)) {
    LoadSetUnload(id);  // never loaded: the set frees itself
    char why[192];
    std::snprintf(why, sizeof why, "Coordinator: the first domain \"%s\" is not loaded: the coordinator refused its load",
                  first);
    FirstDomainFailed(why, Platform::kExitCannotStart);
    return;
  }
  firstDomainSet = id;
  OSReport("Coordinator: loading the first domain \"%s\"\n", first);
}

// Says once when the first domain's set is loaded and activated, or that it
// failed.
void Coordinator::ReportFirstDomain() {
  if (firstDomainReported || firstDomainSet == kNoLoadSet) return;
  LoadSet* s = SetOf(firstDomainSet);
  // Called after every load step, so it waits here for S_ACTIVATED, a state UpdateLoad grants
  // without looking at errors; success is judged from LoadError below.
  if (!s || s->status != LoadSet::S_ACTIVATED) return;
  firstDomainReported = true;
  const DomainLoad& first = s->domainLoads[0];
  const Domains::Domain* d = first.domain;
  // UpdateLoad lets no used slot pass without a domain, so a null one means slot 0 is empty, for
  // instance because LoadSetAddDomain refused the name.
  const int error = d ? d->LoadError() : Loader::LoadErrorCB::LOADERROR_UNKNOWN;
  if (error == 0) {
    OSReport("Coordinator: first domain \"%s\" loaded and activated: %d assets\n", first.path, d->GetAssetCount());
    return;
  }
  char why[512];
  if (const char* pack = Loader::DomainDirectoryManager()->PackFilePath(first.path)) {
    std::snprintf(why, sizeof why, "Coordinator: the first domain \"%s\" did not load: its pack file \"%s\" (%s)",
                  first.path, pack, Loader::LoadErrorName(static_cast<Loader::LoadErrorCB::enError>(error)));
    // A pack the disc holds whose content did not load is a damaged pack.
    if (error != Loader::LoadErrorCB::LOADERROR_FILE_NOT_FOUND)
      FirstDomainFailed(why, Platform::RunOutcome::kExitPackDamaged);
  } else {
    std::snprintf(why, sizeof why, "Coordinator: the first domain \"%s\" did not load: the domain directory lists no such domain",
                  first.path);
  }
  FirstDomainFailed(why, Platform::kExitCannotStart);
}

// Without its first domain the game has nothing to start from: the program
// ends with the report.
void Coordinator::FirstDomainFailed(const char* why, int status) {
  char report[640];
  std::snprintf(report, sizeof report, "%s; the game cannot start without it", why);
  Platform::Stop(report, status);
}

// ---------------------------------------------------------------------------
// Functions

Coordinator* GetCoordinator() { return coordinatorModule.coordinator; }

unsigned LoadSetCreate(bool isAutoRelease) {
  Coordinator* c = GetCoordinator();
  for (int i = 0; c && i < Coordinator::kLoadSets; ++i) {
    LoadSet& s = c->loadSetPool[i];
    if (s.status != LoadSet::S_INVALID) continue;
    s.Release();
    s.status = LoadSet::S_CREATED;
    ++s.safety;
    s.isAutoRelease = isAutoRelease;
    s.langID = 0;
    return CreateLoadSetID(i, s.safety);
  }
  OSReport("Coordinator: no load set free (%d in use)\n", Coordinator::kLoadSets);
  return kNoLoadSet;
}

void LoadSetAddDomain(unsigned id, const char* name, unsigned short langID) {
  LoadSet* s = GetCoordinator() ? GetCoordinator()->SetOf(id) : nullptr;
  if (!s || !name) return;
  if (std::strlen(name) > static_cast<std::size_t>(Domains::kMaxDomainName)) {
    OSReport("Coordinator: domain name \"%.40s...\" is longer than %d characters\n", name, Domains::kMaxDomainName);
    return;
  }
  // The language belongs to the set, so the last call decides it for all its domains.
  s->langID = langID;
  // A name already in the set gets its old slot back rather than a second one, and a slot begun by
  // LoadSetAddUID has loadAllUIDs turned on.
  for (DomainLoad& slot : s->domainLoads) {
    if (std::strcmp(slot.path, name) != 0) continue;
    slot.status.status = LoadSetStatus::RESET;
    slot.domain = nullptr;
    slot.loadAllUIDs = true;
    return;
  }
  for (DomainLoad& slot : s->domainLoads) {
    if (slot.Used()) continue;
    slot.Reset();
    std::snprintf(slot.path, sizeof slot.path, "%s", name);
    return;
  }
  OSReport("Coordinator: load set %08x has no slot left for \"%s\"\n", id, name);
}

void LoadSetAddUID(unsigned id, u64 uid, const char* name, unsigned short langID) {
  LoadSet* s = GetCoordinator() ? GetCoordinator()->SetOf(id) : nullptr;
  if (!s || !name || std::strlen(name) > static_cast<std::size_t>(Domains::kMaxDomainName)) return;
  s->langID = langID;
  DomainLoad* slot = nullptr;
  for (DomainLoad& d : s->domainLoads)
    if (!slot && std::strcmp(d.path, name) == 0) slot = &d;
  // A slot found by name keeps its loadAllUIDs, so adding a uid to a domain from LoadSetAddDomain
  // leaves the flag on; only a fresh slot has it cleared.
  if (!slot) {
    for (DomainLoad& d : s->domainLoads) {
      if (slot || d.Used()) continue;
      slot = &d;
      slot->Reset();
      std::snprintf(slot->path, sizeof slot->path, "%s", name);
      slot->loadAllUIDs = false;
    }
  }
  if (!slot) {
    OSReport("Coordinator: load set %08x has no slot left for \"%s\"\n", id, name);
    return;
  }
  if (slot->uidsCount >= DomainLoad::kMaxUIDs) {
    OSReport("Coordinator: load set %08x holds %d uids of \"%s\" already\n", id, DomainLoad::kMaxUIDs, name);
    return;
  }
  slot->uids[slot->uidsCount++] = uid;
}

Domains::Domain* LoadSetGetDomain(unsigned id, unsigned slot) {
  LoadSet* s = GetCoordinator() ? GetCoordinator()->SetOf(id) : nullptr;
  return s && slot < LoadSet::kSlots ? s->domainLoads[slot].domain : nullptr;
}

bool LoadSetLoad(unsigned id) {
  // True means queued, not loaded: the work is done by later Update calls, and LoadSetGetStatus
  // shows the progress.
  Coordinator* c = GetCoordinator();
  LoadSet* s = c ? c->SetOf(id) : nullptr;
  if (!s) return false;
  LoadSet** slot = c->loadWaitQueue.PushBack();
  if (!slot) {
    OSReport("Coordinator: load of set %08x refused: %d loads are waiting\n", id, Coordinator::kLoadWaiting);
    return false;
  }
  *slot = s;
  return true;
}

void LoadSetUnload(unsigned id) {
  Coordinator* c = GetCoordinator();
  LoadSet* s = c ? c->SetOf(id) : nullptr;
  if (!s) return;
  LoadSet** slot = c->unloadWaitQueue.PushBack();
  if (!slot) {
    OSReport("Coordinator: unload of set %08x refused: %d unloads are waiting\n", id, Coordinator::kUnloadWaiting);
    return;
  }
  *slot = s;
  // Steps at once, so with no other work running or waiting the unload begins inside this call: an
  // activated set with domains is S_UNLOADING on return. If other work is running, that advances
  // instead.
  c->Update();
}

eLoadSetStatus LoadSetGetStatus(unsigned id) {
  LoadSet* s = GetCoordinator() ? GetCoordinator()->SetOf(id) : nullptr;
  if (!s) return LOADSETSTATUS_INVALID;
  // A queued set still reads as unloaded until its first step. S_LOADED counts as loading because
  // its domains are not activated yet.
  switch (s->status) {
    case LoadSet::S_CREATED:
    case LoadSet::S_UNLOADED: return LOADSETSTATUS_UNLOADED;
    case LoadSet::S_LOADING:
    case LoadSet::S_LOADED:
    case LoadSet::S_ACTIVATING: return LOADSETSTATUS_LOADING;
    case LoadSet::S_ACTIVATED: return LOADSETSTATUS_LOADED;
    case LoadSet::S_UNLOADING: return LOADSETSTATUS_UNLOADING;
    default: return LOADSETSTATUS_INVALID;
  }
}

// ---------------------------------------------------------------------------
// The module

CoordinatorModule::CoordinatorModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::FirstUpdate) |
                    EventBit(EventType::Update);
}

const System::RelativePriority* CoordinatorModule::GetPriority(int& count) const {
  // Static, because the caller receives a pointer to the array. The two entries keep the
  // coordinator's life inside that of DomainModule: started after it, shut down before it.
  static System::RelativePriority rel[2];
  rel[0] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("DomainModule"), EventBit(EventType::Startup)};
  rel[1] = {System::PRIORITY_BEFORE, System::ModuleRegistrator::Find("DomainModule"), EventBit(EventType::Shutdown)};
  count = 2;
  return rel;
}

void CoordinatorModule::Startup(int) {
  if (coordinator) return;
  coordinator = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) Coordinator;
  coordinator->Init();
}

void CoordinatorModule::Shutdown(int) {
  if (!coordinator) return;
  coordinator->Done();
  Memory::Delete(Memory::GlobalHeap, coordinator);
  coordinator = nullptr;
}

void CoordinatorModule::FirstUpdate(int) {
  // Bit 0x2 of contextFlags suppresses the first domain, and with it the report of unasked keys.
  if (coordinator && !(contextFlags & 0x2)) coordinator->INIFirstDomain();
}

void CoordinatorModule::Update(int) {
  if (coordinator) coordinator->Update();
}

}  // namespace Overseer
