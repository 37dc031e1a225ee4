/*
 * Keeps the list of domains, gives each a reference bit of its own, lets one load run at a time
 * and destroys domains once their unload is complete. A request by name is first put in lower
 * case, then finds or creates the domain and starts its work, which Update advances for each
 * domain in turn. The loading domain is recorded when a load is accepted and forgotten at its load
 * checkpoint, when an unload cuts it short or when the domain is destroyed; until then other load
 * requests get null. Separately, atomic flags record packs and record types that did not load, for
 * MayLack to answer from.
 */
#include "Engine/AssetManager/DomainMgr.h"

#include "Engine/Memory/Memory.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Domains {

DomainModule domainModule;
System::ModuleRegistrator gDomainModuleRegistration(&domainModule, "DomainModule");

namespace {
Domain* gLoadingDomain = nullptr;
constexpr u32 kFirstDomainBit = 0x4;  // bits 0 and 1 are never given to a domain

// What did not load: a pack, and by type the records refused.
constexpr unsigned kTypes = Util::RTTID_Reserved308 + 1;
std::atomic<bool> gPackNotLoaded{false};
std::atomic<bool> gTypeRefused[kTypes];
}  // namespace

// Only the letters A to Z change, so "MNUS" becomes "mnus". The loop runs up to and including n to
// copy the terminating zero, for which the buffer has one place more than the longest name. A
// refused name leaves an empty string.
bool HARDWIRE_CleanupDomainName(const char* name, char (&out)[kMaxDomainName + 1]) {
  out[0] = 0;
  if (!name) return false;
  const std::size_t n = std::strlen(name);
  if (n > static_cast<std::size_t>(kMaxDomainName)) {
    OSReport("Domains: domain name \"%.40s...\" is longer than %d characters\n", name, kMaxDomainName);
    return false;
  }
  for (std::size_t i = 0; i <= n; ++i) {
    const char c = name[i];
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The manager

void DomainMgr::Init() {
  pool = NewArray<Util::PoolList<Domain*>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kMaxDomains);
  domainList.SetPool(pool, kMaxDomains);
  refMaskUsed = 0;
  gLoadingDomain = nullptr;
}

// Domains are destroyed directly, whatever their status: no unload is queued and no DomainUnloaded
// is sent.
void DomainMgr::Done() {
  while (!domainList.Empty()) DestroyDomain(domainList.Begin());
  domainList.SetPool(nullptr, 0);
  DeleteArray(Memory::GlobalHeap, pool, kMaxDomains);
  pool = nullptr;
  gLoadingDomain = nullptr;
}

// The comparison is exact, so the name must have gone through HARDWIRE_CleanupDomainName.
Domain* DomainMgr::FindDomain(const char* cleanName) {
  for (Domain* d : domainList)
    if (std::strcmp(d->Name(), cleanName) == 0) return d;
  return nullptr;
}

Domain* DomainMgr::CreateDomain(const char* cleanName) {
  // Takes the lowest free bit: with 0x4 and 0x8 in use the new domain gets 0x10. Once bit 31 is
  // taken as well the shift gives 0 and the request is refused, so the mask allows 30 domains at
  // most.
  u32 bit = kFirstDomainBit;
  while (bit && (refMaskUsed & bit)) bit <<= 1;
  if (!bit || domainList.Full()) {
    OSReport("Domains: domain \"%s\" refused: %d domains exist already\n", cleanName, domainList.Size());
    return nullptr;
  }
  auto* d = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) Domain;
  d->Init(cleanName, bit, nullptr);
  refMaskUsed |= bit;
  *domainList.PushBack() = d;
  return d;
}

void DomainMgr::DestroyDomain(Iterator it) {
  Domain* d = *it;
  // The bit must be read before Done, after which RefMask returns 0 and the bit would stay taken.
  refMaskUsed &= ~d->RefMask();
  if (gLoadingDomain == d) gLoadingDomain = nullptr;
  d->Done();
  Memory::Delete(Memory::GlobalHeap, d);
  domainList.Erase(it);
}

// Null means that nothing was started and cb will not be called: the name is unusable, the domain
// is being unloaded, there is no room for a new one, or a load is in progress.
Domain* DomainMgr::DomainRequestAll(const char* name, ProgressCB* cb, unsigned short langID) {
  char clean[kMaxDomainName + 1];
  if (!HARDWIRE_CleanupDomainName(name, clean)) return nullptr;
  Domain* d = FindDomain(clean);
  if (d && (d->domStatus == Domain::UNLOADING || d->domStatus == Domain::OBSOLETE)) return nullptr;
  // A domain created here stays in the list even if the next test refuses the load; a later
  // request finds it by name.
  if (!d && !(d = CreateDomain(clean))) return nullptr;
  if (gLoadingDomain) return nullptr;  // one load at a time: asked again later
  gLoadingDomain = d;
  d->StartLoadingAll(langID, cb);
  if (d->domStatus == Domain::READY) gLoadingDomain = nullptr;  // it was loaded: the request only counted
  return d;
}

void DomainMgr::DomainDiscardAll(const char* name, ProgressCB* cb) {
  char clean[kMaxDomainName + 1];
  if (!HARDWIRE_CleanupDomainName(name, clean)) return;
  // An unknown name is passed over without a callback.
  if (Domain* d = FindDomain(clean)) d->StartUnloadingAll(cb);
}

void DomainMgr::Update() {
  for (auto it = domainList.Begin(); it != domainList.End();) {
    Domain* d = *it;
    d->Update();
    if (d->domStatus == Domain::OBSOLETE) {
      // The next position is taken first because DestroyDomain erases the current one from the
      // list.
      auto next = it;
      ++next;
      DestroyDomain(it);
      it = next;
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------
// The module

DomainModule::DomainModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

const System::RelativePriority* DomainModule::GetPriority(int& count) const {
  // Static because the caller gets a pointer to it. The two entries nest this module inside
  // BootStrapModule: started after it, shut down before it.
  static System::RelativePriority rel[2];
  rel[0] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("BootStrapModule"), EventBit(EventType::Startup)};
  rel[1] = {System::PRIORITY_BEFORE, System::ModuleRegistrator::Find("BootStrapModule"), EventBit(EventType::Shutdown)};
  count = 2;
  return rel;
}

void DomainModule::Startup(int) {
  if (domainMgr) return;
  domainMgr = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) DomainMgr;
  domainMgr->Init();
  firstUpdate = true;
}

void DomainModule::Shutdown(int) {
  if (!domainMgr) return;
  domainMgr->Done();
  Memory::Delete(Memory::GlobalHeap, domainMgr);
  domainMgr = nullptr;
}

void DomainModule::Update(int) {
  // Once a shutdown is in progress the queues stand still, so callbacks from queued work stop too.
  if (!domainMgr || TRC::IsShutdownInProgress()) return;
  domainMgr->Update();
}

// ---------------------------------------------------------------------------
// Functions

DomainMgr* GetDomainMgr() { return domainModule.domainMgr; }

Domain* LoadDomainAll(const char* name, ProgressCB* cb, unsigned short langID) {
  return domainModule.domainMgr ? domainModule.domainMgr->DomainRequestAll(name, cb, langID) : nullptr;
}

void UnloadDomainAll(const char* name, ProgressCB* cb) {
  if (domainModule.domainMgr) domainModule.domainMgr->DomainDiscardAll(name, cb);
}

void ActivateDomain(const char* name, ProgressCB* cb) {
  char clean[kMaxDomainName + 1];
  if (!domainModule.domainMgr || !HARDWIRE_CleanupDomainName(name, clean)) return;
  // Does not ask whether the domain is loaded: the registration is queued behind any parcel reads
  // still waiting.
  if (Domain* d = domainModule.domainMgr->FindDomain(clean)) d->Activate(cb);
}

bool IsDomainLoaded(const char* name) {
  char clean[kMaxDomainName + 1];
  if (!domainModule.domainMgr || !HARDWIRE_CleanupDomainName(name, clean)) return false;
  // Also false while an activation runs, since StartActivate sets the status to WORKING until its
  // checkpoint.
  Domain* d = domainModule.domainMgr->FindDomain(clean);
  // A domain made by a refused request holds no load request: not loaded.
  return d && d->domStatus == Domain::READY && d->domainPriv->loadAllRefCount > 0;
}

bool IsDomainUnloading() {
  if (!domainModule.domainMgr) return false;
  // An OBSOLETE domain counts too, as it holds its name and bit until the manager destroys it.
  for (Domain* d : domainModule.domainMgr->domainList)
    if (d->domStatus == Domain::UNLOADING || d->domStatus == Domain::OBSOLETE) return true;
  return false;
}

Domain* GetDomainWithRefMask(unsigned mask) {
  if (!domainModule.domainMgr) return nullptr;
  // Compares the whole mask, so a mask with two domains' bits, such as 0xC, finds nothing.
  for (Domain* d : domainModule.domainMgr->domainList)
    if (d->RefMask() == mask) return d;
  return nullptr;
}

const char* PackDomainName(const Blobloid* blob) {
  const Domain* d = blob && blob->memOwnerRefMask ? GetDomainWithRefMask(blob->memOwnerRefMask) : nullptr;
  return d ? d->Name() : "";
}

void EndForRefusedRecord(u64 uid, const Blobloid* blob, const char* kind, const char* why) {
  char reason[512];
  std::snprintf(reason, sizeof reason, "the %s %016llx (of the pack of \"%s\") was refused at load%s%s", kind,
                static_cast<unsigned long long>(uid), PackDomainName(blob), why && *why ? ": " : "", why ? why : "");
  // The outcome is recorded before the power button is pressed, so that the reason is in place
  // when the shutdown begins.
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, reason);
  OSReport("Domains: the run cannot go on without the %s %016llx, pressing the power button\n", kind,
           static_cast<unsigned long long>(uid));
  Platform::PressPowerButton();
}

void NoteNotLoaded(unsigned type) {
  // A type number beyond the table is noted as a missing pack, after which MayLack answers true
  // for every type.
  if (type == kAnyType || type >= kTypes) gPackNotLoaded.store(true);
  else gTypeRefused[type].store(true);
}

bool MayLack(unsigned type) {
  if (gPackNotLoaded.load()) return true;
  // A refused type also counts for other types that Util::IsType relates it to, so the whole table
  // is searched instead of one entry.
  for (unsigned t = 1; t < kTypes; ++t)
    if (gTypeRefused[t].load() && Util::IsType(t, type)) return true;
  return false;
}

void ForgetNotLoaded() {
  gPackNotLoaded.store(false);
  for (std::atomic<bool>& t : gTypeRefused) t.store(false);
}

void DoneLoading(Domain*) {
  if (!gLoadingDomain) return;
  gLoadingDomain = nullptr;
  std::atomic_thread_fence(std::memory_order_seq_cst);  // the processor's memory barrier
}

Domain* LoadingDomain() { return gLoadingDomain; }

void ForgetLoading(Domain* domain) {
  // The domain being unloaded need not be the one that is loading; another domain's load must keep
  // its place.
  if (gLoadingDomain == domain) gLoadingDomain = nullptr;
}

}  // namespace Domains
