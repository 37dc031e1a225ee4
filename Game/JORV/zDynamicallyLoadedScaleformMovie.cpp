/*
 * Registers the tutorial table and steps a movie object from the movie it holds to the one last
 * requested. Load only writes the "next" pair; Update compares its uid with the current one and
 * moves on by a stage per call, until the movie entity is found. A loadID of kNoLoadSet during the
 * lookup means the movie is sought in the scene without a domain, and Update then does not
 * register it. Play, Stop and IsPlaying all go through IsReady, so they do nothing while a change
 * is pending.
 */
#include "Game/JORV/zDynamicallyLoadedScaleformMovie.h"

#include "Core/x/xUIDMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {

constinit const Schema::Field kPeripheralEntryFields[] = {
    SCHEMA_VALUE(PeripheralEntry, Scaleform),
    SCHEMA_POINTER(PeripheralEntry, ScaleformScene, Schema::Text()),
};

}  // namespace

// Declared extern in the header, so it stands outside the unnamed namespace that holds its field
// table.
constinit const Schema::Record kPeripheralEntryRecord =
    SCHEMA_RECORD(PeripheralEntry, "PeripheralEntry", kPeripheralEntryFields, 8);

namespace {

constinit const Schema::Field kPeripheralScreensFields[] = {
    SCHEMA_EMBED(zExercisePeripheralScreensAsset, ScreensWii, kPeripheralEntryRecord),
    SCHEMA_EMBED(zExercisePeripheralScreensAsset, ScreensPS3, kPeripheralEntryRecord),
    SCHEMA_EMBED(zExercisePeripheralScreensAsset, ScreensXbox360, kPeripheralEntryRecord),
};

}  // namespace

constinit const Schema::Record kExercisePeripheralScreensRecord =
    SCHEMA_RECORD(zExercisePeripheralScreensAsset, "ExercisePeripheralScreens", kPeripheralScreensFields, 8);
SCHEMA_REGISTER(kExercisePeripheralScreensRecord, Schema::kTypeTable);

namespace {

// The table's placeholder entity. It takes the table back from the manager
// as it goes, so the manager never reads a table whose pack has gone.
class PeripheralScreensEntity : public World::xJQStubEntity {
 public:
  PeripheralScreensEntity(World::EntityHandleBase* handle, const zExercisePeripheralScreensAsset* screens)
      : World::xJQStubEntity(handle), table(screens) {}
  ~PeripheralScreensEntity() override {
    // The comparison protects a newer table: if another one has been set since, it stays in place.
    if (GetEPM()->peripheralScreens == table) GetEPM()->SetPeripheralScreensAsset(nullptr);
  }

 private:
  const zExercisePeripheralScreensAsset* table;
};

}  // namespace

World::Entity* zExercisePeripheralScreensAsset::Create(World::EntityHandleBase* handle, void* asset) {
  const auto* table = static_cast<const zExercisePeripheralScreensAsset*>(asset);
  // The entity keeps the same pointer that the manager is given here, which is what its destructor
  // later compares.
  GetEPM()->SetPeripheralScreensAsset(table);
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) PeripheralScreensEntity(handle, table);
}

static const Util::RTTID_Registrar gPeripheralScreensRegistrar(Util::RTTID_ExercisePeripheralScreens, nullptr,
                                                               &zExercisePeripheralScreensAsset::Create);

}  // namespace Vuva

zDynamicallyLoadedScaleformMovie::zDynamicallyLoadedScaleformMovie()
    : loadID(kNoLoadSet), dynamicScaleform(nullptr), domainPath(nullptr), dynamicScaleformUID(0),
      nextDomainPath(nullptr), nextDynamicScaleformUID(0) {}

// The path pointer is kept, not its text, so the string must stay valid until Update has used it.
// A null path with a nonzero uid asks for a movie that needs no domain.
void zDynamicallyLoadedScaleformMovie::Load(const char* path, u64 uid) {
  nextDynamicScaleformUID = uid;
  nextDomainPath = uid != 0 ? path : nullptr;
}

// The movie is stopped before it is deregistered. Clearing the pointer is what lets the next
// Update go on to unload the domain.
void zDynamicallyLoadedScaleformMovie::Release() {
  zProgramHooks& h = zProgram();
  if (h.MovieIsPlaying(dynamicScaleform)) h.MovieStop(dynamicScaleform, true);
  h.MovieDeregister(dynamicScaleform);
  dynamicScaleform = nullptr;
}

// Going from loaded movie A to movie B, the first call stops and deregisters A, the second unloads
// A's set and starts B's, and later calls poll until the set's status is 3 and B can be looked up.
void zDynamicallyLoadedScaleformMovie::Update() {
  zProgramHooks& h = zProgram();
  if (dynamicScaleformUID != nextDynamicScaleformUID) {
    if (domainPath) {
      if (dynamicScaleform) {
        Release();  // the domain stays loaded until the next call
      } else {
        h.LoadSetUnload(loadID);
        loadID = kNoLoadSet;
        dynamicScaleformUID = 0;
        domainPath = nullptr;
      }
    }
    if (!domainPath && dynamicScaleform) dynamicScaleform = nullptr;  // a movie of the scene itself
    if (domainPath) return;
    if (nextDomainPath) {
      const unsigned id = h.LoadSetCreate(true);
      if (id == kNoLoadSet) {
        // No load set is free: the request stays pending and is asked again.
        OSReport("zDynamicallyLoadedScaleformMovie: no free load set for \"%s\"; asking again next frame\n",
                 nextDomainPath);
        return;
      }
      h.LoadSetAddDomain(id, nextDomainPath, xSTGetLocalizationEnum());
      if (!h.LoadSetLoad(id)) {
        // The set is given back before returning, because loadID does not hold it yet; otherwise
        // each retry would leave another set in use.
        h.LoadSetUnload(id);
        return;  // refused: asked again next frame
      }
      loadID = id;
      domainPath = nextDomainPath;
    }
    // Reached once a domain load has started or when none is needed. Taking over the uid ends the
    // change, and the lookup begins on the next call.
    dynamicScaleformUID = nextDynamicScaleformUID;
    return;
  }
  if (dynamicScaleformUID == 0 || dynamicScaleform) return;
  if (loadID == kNoLoadSet) {
    dynamicScaleform = zSceneFindEntity(dynamicScaleformUID);
  } else if (h.LoadSetStatus(loadID) == 3) {
    dynamicScaleform = zSceneFindEntity(dynamicScaleformUID);
    // A movie that is not found leaves the pointer null, so the lookup is repeated on the next
    // call.
    if (dynamicScaleform) h.MovieRegister(dynamicScaleform);
  }
}

bool zDynamicallyLoadedScaleformMovie::IsReady() const {
  if (loadID != kNoLoadSet && zProgram().LoadSetStatus(loadID) != 3) return false;
  // Keeps the previous movie from counting as ready once a different one has been requested, even
  // while it is still loaded.
  if (dynamicScaleformUID != nextDynamicScaleformUID) return false;
  return dynamicScaleform && zProgram().MovieIsLoaded(dynamicScaleform);
}

void zDynamicallyLoadedScaleformMovie::Play() {
  if (IsReady()) zProgram().MoviePlay(dynamicScaleform);
}

bool zDynamicallyLoadedScaleformMovie::Stop() {
  if (!IsReady()) return false;
  zProgram().MovieStop(dynamicScaleform, true);
  return !zProgram().MovieIsPlaying(dynamicScaleform);
}

bool zDynamicallyLoadedScaleformMovie::IsPlaying() const { return IsReady() && zProgram().MovieIsPlaying(dynamicScaleform); }

void zDynamicallyLoadedScaleformMovie::Unload(bool immediate) {
  nextDomainPath = nullptr;
  nextDynamicScaleformUID = 0;
  if (immediate && loadID != kNoLoadSet) {
    // The movie goes before its set, since Release works on an entity that lives in the domain
    // about to be unloaded.
    if (dynamicScaleform) Release();
    zProgram().LoadSetUnload(loadID);
    loadID = kNoLoadSet;
  }
  dynamicScaleform = nullptr;
  dynamicScaleformUID = 0;
  domainPath = nullptr;
}
