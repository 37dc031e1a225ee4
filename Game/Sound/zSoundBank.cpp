/*
 * Keeps a packed table of sound projects in step with the bank entities that brought them in, and
 * drives the loading of their sample data. Creating such an entity checks the asset's file name,
 * fills a table entry and has the event system load the project; deactivating it finds the entry
 * by asset id and releases it. Preloading walks projects and groups with a cursor held in globals:
 * repeated calls request the data without waiting for it, and a separate poll tells when it has
 * arrived. The exit flag stops loading, releasing and preloading alike.
 */
#include "Game/Sound/zSoundBank.h"

#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/Sound/zSoundModule.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunOutcome.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

zSoundBankEntry soundBanks[kSoundBankCapacity];
s32 soundBanksCount = 0;
s32 preloadProjectIndex = 0;
s32 preloadGroupIndex = 0;
s32 preloadSubGroupIndex = 0;
System::Time preloadStartTime;

namespace {

constexpr size_t kProjectNameMax = 5;
constexpr const char* kFallbackLanguage = "EN_US";

bool Leaving() { return System::gSysForceExit; }
// Preloading also gives way to a shutdown in progress; creating and releasing banks look at the
// exit flag alone.
bool LeavingOrShuttingDown() { return System::gSysForceExit || TRC::IsShutdownInProgress(); }

// A bank file is a project name of 1 to 5 characters followed by ".fdp".
bool ValidBankFile(const char* file) {
  if (!file) return false;
  const size_t n = std::strlen(file);
  // The n > 4 test comes first because n - 4 is unsigned and would wrap for a shorter name.
  // "ABCDE.fdp" has n = 9 and passes with 5 characters, "ABCDEF.fdp" leaves 6 and fails.
  // Separators are refused because the name is later appended to a folder.
  return n > 4 && n - 4 <= kProjectNameMax && std::strcmp(file + n - 4, ".fdp") == 0 &&
         std::strpbrk(file, "/\\") == nullptr;
}

// The project a bank file of the table holds: its name without ".fdp".
struct ProjectName {
  explicit ProjectName(const char* file) {
    const size_t n = std::strlen(file);
    // The array is zeroed before this body runs and has one byte more than can be copied, so the
    // name is terminated at any length. "MUS.fdp" copies 3 characters; a name of 4 characters or
    // fewer gives an empty string. The file pointer must not be null.
    std::memcpy(name, file, n > 4 ? std::min(n - 4, kProjectNameMax) : 0);
  }
  char name[kProjectNameMax + 1] = {};
};

void LoadBank(Vuva::SoundBankWrap* asset, u64 uid) {
  const char* file = asset ? asset->file.Get() : nullptr;
  if (!ValidBankFile(file)) {
    OSReport("Sound bank %016llx: \"%s\" is not a project name of at most 5 characters and \".fdp\"; not loaded\n",
             static_cast<unsigned long long>(uid), file ? file : "");
    return;
  }
  if (soundBanksCount >= kSoundBankCapacity) {
    OSReport("Sound bank \"%s\": the table's %d banks are in use; not loaded\n", file, kSoundBankCapacity);
    return;
  }
  // The entry keeps the asset's own string rather than a copy, so the asset has to outlive the
  // entry. It is not counted until the end of the function.
  soundBanks[soundBanksCount] = {uid, file};

  char fev[16];
  const size_t n = std::strlen(file);
  // The precision n - 4 drops ".fdp", so "MUS.fdp" becomes "MUS.fev". At 5 characters the result
  // takes 10 bytes with its terminator, within the 16 available.
  std::snprintf(fev, sizeof fev, "%.*s.fev", static_cast<int>(n - 4), file);

  zSoundModule& module = GlobalGetSoundModule();
  const char d = System::config->io.mediaIO.pathDelim;
  const char* code = xSTGetLocalizationCode();
  char folder[512];
  char full[512];
  std::snprintf(folder, sizeof folder, "%s%c%s%c", module.mediaPath, d, code, d);
  std::snprintf(full, sizeof full, "%s%c%s%c%s", module.mediaPath, d, code, d, fev);
  // The disc lookup answers -1 when the language's folder lacks this project; only the folder is
  // then replaced. The choice is made anew for each bank, so one language can mix its own projects
  // with fallback ones.
  if (DVDConvertPathToEntrynum(full) == -1)
    std::snprintf(folder, sizeof folder, "%s%c%s%c", module.mediaPath, d, kFallbackLanguage, d);

  // Without an event system the load is skipped, yet the bank still gets its table entry.
  if (FMOD::EventSystem* system = zSoundModule::fmodEventSystem) {
    system->setMediaPath(folder);
    FMOD_EVENT_LOADINFO info{};
    info.size = sizeof info;  // 24 bytes on the console
    info.sizeof_instancepool_simple = asset->simpleEventPoolSize;
    const FMOD_RESULT r = system->load(fev, &info, nullptr);
    if (r != FMOD_OK) {
      // The game goes on without the project's sounds; the run says which
      // project of the disc did not load.
      char why[1100];
      std::snprintf(why, sizeof why, "the sound project \"%s%s\" of the sound bank %016llx did not load (%s)", folder,
                    fev, static_cast<unsigned long long>(uid),
                    r == FMOD_ERR_FILE_NOTFOUND ? "the disc holds no such file"
                    : r == FMOD_ERR_FILE_BAD    ? "it is not a project"
                                                : "the audio kit refused it");
      OSReport("Sound bank \"%s\": %s\n", file, why);
      Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, why);
    }
    // Only failures to find or read the file bring up the disc error; for other results the report
    // above is all that happens.
    switch (r) {
      case FMOD_ERR_FILE_BAD:
      case FMOD_ERR_FILE_COULDNOTSEEK:
      case FMOD_ERR_FILE_EOF:
      case FMOD_ERR_FILE_NOTFOUND:
      case FMOD_ERR_FILE_UNWANTED:
        TRC::ShowDiscError(IO::DISC_ACCESS_READ, fev);
        break;
      default:
        break;
    }
  }
  ++soundBanksCount;  // the entry stays whatever the load answered
}

// Uses the event system without a null test: callers take their indices from below NumProjects(),
// which is 0 when there is no system.
FMOD::EventProject* ProjectAt(int index) {
  FMOD::EventProject* p = nullptr;
  if (zSoundModule::fmodEventSystem->getProjectByIndex(index, &p) != FMOD_OK) return nullptr;
  return p;
}

int NumProjects() {
  int n = 0;
  if (zSoundModule::fmodEventSystem) zSoundModule::fmodEventSystem->getNumProjects(&n);
  return n;
}

int NumGroups(FMOD::EventProject* p) {
  int n = 0;
  const FMOD_RESULT r = p->getNumGroups(&n);
  zSoundModule::CheckDirtyDisc(r);
  // A failed query counts as no groups, so the callers' loops pass over the project instead of
  // using a bad count.
  return r == FMOD_OK ? n : 0;
}

}  // namespace

namespace Vuva {

xJQEntitySoundBankWrap::xJQEntitySoundBankWrap(World::EntityHandleBase* handle) : xJQEntity(handle) {
  assetID = GetAssetID();
}

// The bank is released before the base class deactivates the entity. The search ends at the first
// match, since the release moves another entry into slot i.
void xJQEntitySoundBankWrap::Deactivate() {
  if (!globals.NoSoundFX && !Leaving()) {
    for (int i = 0; i < soundBanksCount; ++i) {
      if (soundBanks[i].aid == assetID) {
        ReleaseSoundBankByIndex(i);
        break;
      }
    }
  }
  xJQEntity::Deactivate();
}

// The entity is returned in every case, even when sound is off or the bank is refused. Its later
// deactivation then finds no entry with its id and releases nothing.
World::Entity* SoundBankWrapCreate(World::EntityHandleBase* handle, SoundBankWrap* asset) {
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_xJQEntity) xJQEntitySoundBankWrap(handle);
  if (globals.NoSoundFX || Leaving()) return e;
  LoadBank(asset, e->assetID);
  return e;
}

namespace {
World::Entity* CreateBank(World::EntityHandleBase* handle, void* asset) {
  return SoundBankWrapCreate(handle, static_cast<SoundBankWrap*>(asset));
}
const Util::RTTID_Registrar gSoundBankRegistrar(Util::RTTID_SoundBankWrap, nullptr, &CreateBank);
}  // namespace

}  // namespace Vuva

void ReleaseSoundBankByIndex(int index) {
  if (Leaving() || index < 0 || index >= soundBanksCount) return;
  const char* file = soundBanks[index].name;
  // A copy of the name, independent of the table slot that is overwritten below.
  const ProjectName project(file);

  // Registered assets and playing events let go of the project first; its group data is freed
  // last, when neither uses it any more.
  zSoundAsset_UnregisterBank(file);
  g_soundEventManager.ProjectGoes(project.name);
  --soundBanksCount;
  // With 3 banks and index 0, the count drops to 2, entry 2 moves to slot 0 and slot 2 is cleared.
  // Bank indices are therefore not stable across a release. Releasing the last entry copies it
  // onto itself before clearing it.
  soundBanks[index] = soundBanks[soundBanksCount];
  soundBanks[soundBanksCount] = {0, nullptr};
  GlobalGetSoundModule().FreeGroupData(project.name);
}

void zSoundAsset_Preload_Start() {
  preloadProjectIndex = 0;
  preloadGroupIndex = 0;
  preloadSubGroupIndex = 0;
}

// Resumes at the cursor. While the game is leaving or shutting down it answers false and the
// cursor stays put.
bool zSoundAsset_Preload_Step() {
  if (LeavingOrShuttingDown()) return false;
  const System::Time start = System::GetBaseTime();
  const int projects = NumProjects();
  for (; preloadProjectIndex < projects; ++preloadProjectIndex) {
    FMOD::EventProject* p = ProjectAt(preloadProjectIndex);
    const int groups = p ? NumGroups(p) : 0;
    while (preloadGroupIndex < groups) {
      FMOD::EventGroup* g = nullptr;
      const FMOD_RESULT got = p->getGroupByIndex(preloadGroupIndex, true, &g);
      zSoundModule::CheckDirtyDisc(got);
      if (got == FMOD_OK && g) {
        // Nonblocking: the call only queues the load, and zSoundAsset_IsPreloadDone later reads
        // the group's state. A group that can't be fetched is passed over.
        zSoundModule::CheckDirtyDisc(g->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING));
        preloadSubGroupIndex = 0;
      }
      ++preloadGroupIndex;
      // The time is tested after a group has been handled, so a call that finds a group left
      // always advances by at least one, however slow it was.
      if ((System::GetBaseTime() - start).GetSeconds() > kSoundPreloadSlice) {
        // A slice that ends on a project's last group moves the cursor on itself, because the
        // return skips the loop's own step. With 3 groups, index 3 becomes group 0 of the next
        // project.
        if (preloadGroupIndex >= groups) {
          preloadGroupIndex = 0;
          ++preloadProjectIndex;
        }
        return false;
      }
    }
    // Each following project starts at its first group; only the project where a slice resumes
    // starts further in.
    preloadGroupIndex = 0;
  }
  preloadStartTime = System::GetBaseTime();
  return true;
}

bool zSoundAsset_IsPreloadDone() {
  if (LeavingOrShuttingDown()) return true;
  zSoundModule& module = GlobalGetSoundModule();
  const int projects = NumProjects();
  bool ready = true;
  for (int i = 0; i < projects; ++i) {
    FMOD::EventProject* p = ProjectAt(i);
    if (!p) continue;
    const int groups = NumGroups(p);
    for (int j = 0; j < groups; ++j) {
      FMOD::EventGroup* g = nullptr;
      if (p->getGroupByIndex(j, true, &g) != FMOD_OK || !g) continue;
      FMOD_EVENT_STATE state = 0;
      g->getState(&state);
      // One failed group ends the wait at once, since it would never become ready: the preload
      // counts as done, with effects and music switched off.
      if (state == FMOD_EVENT_STATE_ERROR) {
        module.IsAllSoundbanksPreloaded = true;
        globals.NoSoundFX = true;
        globals.NoMusic = true;
        return true;
      }
      // The scan goes on after a group that is still loading, so that a failed one behind it is
      // noticed in the same call.
      if (state != FMOD_EVENT_STATE_READY) ready = false;
    }
  }
  if (ready) module.IsAllSoundbanksPreloaded = true;
  return ready;
}

void zSoundBank_LoadDataOf(u64 aid) {
  if (Leaving() || globals.NoSoundFX || !zSoundModule::fmodEventSystem) return;
  for (int i = 0; i < soundBanksCount; ++i) {
    if (soundBanks[i].aid != aid || !soundBanks[i].name) continue;
    FMOD::EventProject* p = nullptr;
    if (zSoundModule::fmodEventSystem->getProject(ProjectName(soundBanks[i].name).name, &p) != FMOD_OK || !p) return;
    for (int g = 0, groups = NumGroups(p); g < groups; ++g) {
      FMOD::EventGroup* group = nullptr;
      // Unlike the sliced preload, this load blocks until the group's data is in, so the caller
      // can play its events straight afterwards.
      if (p->getGroupByIndex(g, true, &group) == FMOD_OK && group)
        zSoundModule::CheckDirtyDisc(group->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT));
    }
    return;
  }
}

void zSoundAsset_Fix() {
  zSoundModule& module = GlobalGetSoundModule();
  // Once sound is ready to exit the registered list is emptied instead, and no asset is matched
  // against a project.
  if (System::gSoundReadyToExit) {
    module.ClearRegisteredList();
    return;
  }
  for (int i = 0; i < module.GetRegisteredSize(); ++i)
    if (zSoundAsset* a = module.GetRegisteredSoundAsset(i)) zSoundAsset_Fix(a);
}

// Resets only the bookkeeping; projects already in the event system are not unloaded.
void zSoundBank_ResetForTests() {
  for (zSoundBankEntry& e : soundBanks) e = {0, nullptr};
  soundBanksCount = 0;
  zSoundAsset_Preload_Start();
  preloadStartTime = System::Time();
}
