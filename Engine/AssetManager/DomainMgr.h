// The domain manager: every domain of the system by (lower-case) name, each
// with its own reference bit; one domain loads at a time; all domains advance
// once per update; a domain is deleted once fully unloaded.
//
//   Domains::Domain* d = Domains::LoadDomainAll("Boot", &progress, 0);   // null: refused, ask again later
//   Domains::ActivateDomain("boot", &progress);
//   Domains::UnloadDomainAll("boot", &progress);
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/Domain.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolList.h"

namespace Domains {

constexpr int kMaxDomainName = 127;

// The name with 'A'-'Z' turned to lower case; false when it is too long.
bool HARDWIRE_CleanupDomainName(const char* name, char (&out)[kMaxDomainName + 1]);

class DomainMgr {
 public:
  static constexpr int kMaxDomains = 32;
  using Iterator = Util::PoolList<Domain*>::Iterator;

  void Init();
  void Done();
  Domain* FindDomain(const char* cleanName);
  // A new domain with the lowest free reference bit from 0x4 up; null, with
  // a report, when no bit or place is left.
  Domain* CreateDomain(const char* cleanName);
  void DestroyDomain(Iterator it);
  Domain* DomainRequestAll(const char* name, ProgressCB* cb, unsigned short langID);
  void DomainDiscardAll(const char* name, ProgressCB* cb);
  // Every domain's update in list order; one that became OBSOLETE is deleted.
  void Update();

  Util::PoolList<Domain*> domainList;
  u32 refMaskUsed = 0;

 private:
  Util::PoolList<Domain*>::NodeType* pool = nullptr;
};

class DomainModule : public System::Module {
 public:
  DomainModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  void Update(int phase) override;

  DomainMgr* domainMgr = nullptr;
  bool firstUpdate = false;
};

extern DomainModule domainModule;

DomainMgr* GetDomainMgr();
Domain* LoadDomainAll(const char* name, ProgressCB* cb, unsigned short langID);
void UnloadDomainAll(const char* name, ProgressCB* cb);
void ActivateDomain(const char* name, ProgressCB* cb);
bool IsDomainLoaded(const char* name);
bool IsDomainUnloading();
Domain* GetDomainWithRefMask(unsigned mask);
// The name of the domain whose pack brought the blob (its memory's owner), or
// "" when no domain holds it: for reports that name an asset's pack.
const char* PackDomainName(const Blobloid* blob);
// A record of a pack refused at load, by its type's checks at fix-up or by
// the code that builds from it (a behaviour tree's builder): content of the
// disc that did not load, which the game cannot do without as its users
// would lead it. The run ends at once with the status of content that did
// not load, its last line naming the record's kind, its uid and its pack
// (then why, when given): the power button is pressed, so the game leaves
// its own way and saves nothing the record's users would have made.
void EndForRefusedRecord(u64 uid, const Blobloid* blob, const char* kind, const char* why);
// What of the disc did not load, for a check that judges other data by what
// did (a save's programme by the programmes loaded): a pack, which may have
// held records of any type (kAnyType), or a record that its type's checks
// refused at load (its type). A movie or a sound project that a kit refused
// is no record of a pack and is not noted here. Kept until forgotten.
//
//   Domains::NoteNotLoaded(Domains::kAnyType);       // a pack's parcel failed
//   if (Domains::MayLack(zExerciseProgram::kRTTID)) ...   // a programme may be in what did not load
constexpr unsigned kAnyType = 0;
void NoteNotLoaded(unsigned type);
// Whether a record of that type (or of a type derived from it) may be missing
// from what loaded: a pack did not load, or a record of such a type was
// refused.
bool MayLack(unsigned type);
// Forgets what was noted (tests).
void ForgetNotLoaded();
// Clears the loading domain (whatever domain is passed).
void DoneLoading(Domain* domain);
// The domain whose load is in progress, or null.
Domain* LoadingDomain();
// Clears the loading domain when it is this one (a load dropped unfinished).
void ForgetLoading(Domain* domain);

}  // namespace Domains
