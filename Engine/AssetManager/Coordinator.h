// The coordinator: game code asks for load sets, up to two domains that are
// loaded and activated together and later unloaded together. Sets come from a
// pool of 64 and are named by ids that detect stale use (pool index x 65536 +
// a reuse counter); loads and unloads are queued and worked on once per
// update, a load in progress first, then unloads, new unloads before new
// loads. At the first update the domain named by "FirstDomain" in "boot.ini"
// is loaded; when it cannot be (refused, its pack file missing or unreadable,
// no such domain listed) the program ends with a report saying why (status
// Platform::kExitCannotStart).
//
//   unsigned id = Overseer::LoadSetCreate(false);        // 0xFFFFFFFF: none free
//   Overseer::LoadSetAddDomain(id, "MNUS", 0);
//   if (!Overseer::LoadSetLoad(id)) Overseer::LoadSetUnload(id);  // refused: give the set back
//   ... until Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_LOADED ...
//   Overseer::LoadSetUnload(id);
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/Domain.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolList.h"

namespace Overseer {

constexpr unsigned kNoLoadSet = 0xFFFFFFFFu;

enum eLoadSetStatus {
  LOADSETSTATUS_INVALID = 0,
  LOADSETSTATUS_UNLOADED = 1,
  LOADSETSTATUS_LOADING = 2,
  LOADSETSTATUS_LOADED = 3,
  LOADSETSTATUS_UNLOADING = 4,
};

// A slot's progress as its domain reports it.
class LoadSetStatus : public Domains::ProgressCB {
 public:
  enum eStatus { RESET = 0, LOADED = 1, READY = 2, UNLOADED = 3 };
  void DomainLoaded(u64, Domains::Domain*) override { status = LOADED; }
  void DomainReady(u64, Domains::Domain*) override { status = READY; }
  void DomainUnloaded(u64, Domains::Domain*) override { status = UNLOADED; }
  eStatus status = RESET;
};

struct DomainLoad {
  static constexpr int kMaxUIDs = 64;
  bool Used() const { return path[0] != 0; }
  void Reset();

  char path[128];
  Domains::Domain* domain;
  u64 uids[kMaxUIDs];
  s32 uidsCount;
  LoadSetStatus status;
  bool loadAllUIDs;
};

class LoadSet {
 public:
  enum eStatus {
    S_INVALID = 0,
    S_CREATED = 1,
    S_LOADING = 2,
    S_LOADED = 3,
    S_ACTIVATING = 4,
    S_ACTIVATED = 5,
    S_UNLOADING = 6,
    S_UNLOADED = 7,
  };
  static constexpr int kSlots = 2;

  // One step each; true when done.
  bool UpdateLoad();
  bool UpdateUnload();
  // Free again: status S_INVALID, slots emptied.
  void Release();

  DomainLoad domainLoads[kSlots];
  eStatus status = S_INVALID;
  u32 safety = 0;
  u16 langID = 0;
  bool isAutoRelease = false;
};

class Coordinator {
 public:
  static constexpr int kLoadSets = 64;
  static constexpr int kLoadWaiting = 8;
  static constexpr int kUnloadWaiting = 8;
  static constexpr int kUnloadProcessing = 25;

  void Init();
  void Done();
  void Update();
  void INIFirstDomain();
  // The set of a valid id, else null.
  LoadSet* SetOf(unsigned id);

  LoadSet* loadSetPool = nullptr;
  Util::PoolList<LoadSet*> loadWaitQueue;
  Util::PoolList<LoadSet*> unloadWaitQueue;
  Util::PoolList<LoadSet*> loadProcessQueue;
  Util::PoolList<LoadSet*> unloadProcessQueue;
  unsigned firstDomainSet = kNoLoadSet;
  bool firstDomainReported = false;

 private:
  int MoveWaiting(Util::PoolList<LoadSet*>& from, Util::PoolList<LoadSet*>& to);
  void AdvanceLoads();
  void AdvanceUnloads();
  void ReportFirstDomain();
  // Ends the program with the report and the status: the disc cannot start
  // the game, or the first domain's pack is damaged.
  [[noreturn]] void FirstDomainFailed(const char* why, int status);

  Util::PoolList<LoadSet*>::NodeType* pools[4] = {};
};

unsigned CreateLoadSetID(int index, u32 safety);
Coordinator* GetCoordinator();
unsigned LoadSetCreate(bool isAutoRelease);
void LoadSetAddDomain(unsigned id, const char* name, unsigned short langID);
void LoadSetAddUID(unsigned id, u64 uid, const char* name, unsigned short langID);
Domains::Domain* LoadSetGetDomain(unsigned id, unsigned slot);
// Queues the set's load: true when queued; false for an invalid id and when
// kLoadWaiting loads are waiting already (that refusal is reported). A
// refused set stays the caller's, untouched: it may ask again later, or give
// it back with LoadSetUnload (a set never loaded unloads at once, and one
// that releases itself is then free again).
bool LoadSetLoad(unsigned id);
void LoadSetUnload(unsigned id);
eLoadSetStatus LoadSetGetStatus(unsigned id);

class CoordinatorModule : public System::Module {
 public:
  CoordinatorModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  void FirstUpdate(int phase) override;
  void Update(int phase) override;

  Coordinator* coordinator = nullptr;
};

extern CoordinatorModule coordinatorModule;

}  // namespace Overseer
