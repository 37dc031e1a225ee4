/*
 * Carries a save, load, reset, delete or refresh request from the event that asks for it to the
 * events that report its result. zSaveLoadEventCB notes the sender and starts an operation on the
 * save facade, which calls back later with no more than a result and a player index. What that
 * result belongs to is therefore kept in shared state: requestorID, sceneLoad, refreshSlotInfo,
 * reportSuccess and globals.AutoSaving. zSaveDataResultCB reads these, sends the answers and
 * clears all but reportSuccess; the two queue callbacks then run whatever is queued.
 */
#include "Game/Scene/zSaveLoad.h"

#include "Core/x/xserializer.h"
#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/UI/zUIServices.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
constinit const Schema::Field kSaveLoadFields[] = {
    SCHEMA_EMBED(zSaveLoadAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSaveLoadAsset, portalID),
    SCHEMA_EMBED(zSaveLoadAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kSaveLoadRecord = SCHEMA_RECORD(zSaveLoadAsset, "SaveLoad", kSaveLoadFields, 8);
SCHEMA_REGISTER(kSaveLoadRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zSaveLoadAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSaveLoad, zSaveLoadAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSaveLoadRegistrar(Util::RTTID_SaveLoad, nullptr, &zSaveLoadAsset::Create);

}  // namespace Vuva

using namespace zSaveLoadEvents;

SaveLoadQueue saveLoadQueue;

namespace zSaveDataNS {
u64 requestorID = 0;
bool sceneLoad = false;
bool refreshSlotInfo = false;
bool reportSuccess = false;
}  // namespace zSaveDataNS

using namespace zSaveDataNS;

zSaveLoad::zSaveLoad(World::EntityHandleBase* handle, const Vuva::zSaveLoadAsset* asset) : xJQEntity(handle) {
  xBaseInit(this, &asset->base);
  linkArray = &asset->EventLinksNew;
  eventFunc = zSaveLoadEventCB;
}

void SaveLoadQueue::Add(const Data& data) {
  if (count != 0) return;
  queue[0] = data;
  count = 1;
}

// The queue must not be empty, which RunQueued checks first: count would drop to -1, and Add,
// which wants exactly 0, would then refuse new entries.
SaveLoadQueue::Data SaveLoadQueue::Remove() {
  const Data d = queue[first];
  --count;
  first = 0;
  return d;
}

namespace {

TRC::SaveLoad* gFacade = nullptr;

TRC::SaveLoad* Facade() { return &zSaveFacade(); }

// The player number of word `word` of a request (1 without parameters) as
// a player index; -1, reported, for any player but the first.
int RequestedPlayer(const Vuva::EventAny* param, u32 word, const char* what) {
  // Parameters are addressed in bytes, so word 2 is read at byte 8. Player number 1 becomes index
  // 0; 0, 2 and other numbers give -1, at which the callers drop the request.
  const s32 number = param ? param->S32(word * 4) : 1;
  if (number == 1) return 0;
  OSReport("zSaveLoad: %s for player %d ignored: only player 1 has a save slot\n", what, number);
  return -1;
}

char* Buffer(int playerIndex, int* size) { return static_cast<char*>(xSerialGetBuffer(size, playerIndex)); }

TRC::SaveDataHeader SceneHeader(int playerIndex) {
  TRC::SaveDataHeader header = TRC::MakeInitialisedHeader();
  zSceneSaveHeader(globals.sceneCur, &header, static_cast<short>(playerIndex));
  return header;
}

void Save(int playerIndex, TRC::SaveLoadCallback cb) {
  TRC::SaveLoad* f = Facade();
  int size = 0;
  // The buffer goes out as it stands: callers that want the scene's present state run zSceneSave
  // first, as RequestSave and AutoSaveGameData do.
  char* buffer = Buffer(playerIndex, &size);
  TRC::SaveDataHeader header = SceneHeader(playerIndex);
  reportSuccess = true;
  f->SaveData(static_cast<int>(globals.autoSaveSlot[playerIndex]), buffer, size, header, cb, playerIndex, false);
}

// An entry names a player but not a direction, so the caller says whether it is saved or loaded.
void RunQueued(bool save) {
  if (saveLoadQueue.count == 0) return;
  const SaveLoadQueue::Data d = saveLoadQueue.Remove();
  if (save)
    AutoSaveGameData(d);
  else
    AutoLoadGameData(d);
}

void Send(xBase* to, u32 event) {
  if (to) zEntEvent(to, event);
}

}  // namespace

void zSaveLoadEventCB(xBase* from, xBase* /*to*/, u32 event, Vuva::EventAny* param) {
  TRC::SaveLoad* f = Facade();
  if (f->IsSaveSystemBusy()) return;
  if (from) {
    requestorID = from->id;
    reportSuccess = false;
  }
  int size = 0;
  switch (event) {
    case RequestAutoSave:
      // The game interface's start of auto-saving does nothing in this game.
      if (globals.autoSaveSlot[0] != 0) saveLoadQueue.Add({0});
      // With autoSaveSlot 0 nothing was queued above, and an empty queue makes this call do
      // nothing.
      RunQueued(true);
      break;
    case RequestSave: {
      const int index = RequestedPlayer(param, 0, "a save");
      if (index < 0) break;
      zSceneSave(globals.sceneCur, index);
      Save(index, zSaveDataResultCB);
      // Without this flag zSaveDataResultCB would take the result for one nobody waits for and
      // return before telling the requestor.
      globals.AutoSaving = true;
      break;
    }
    case RequestLoad:
      // A non-zero third word in the parameters keeps the load from being queued.
      if (globals.autoSaveSlot[0] != 0 && (!param || param->U32(8) == 0)) saveLoadQueue.Add({0});
      RunQueued(false);
      break;
    case RequestReset: {
      const int index = RequestedPlayer(param, 2, "a reset");
      if (index < 0) break;
      sceneLoad = reportSuccess = true;
      char* buffer = Buffer(index, &size);
      f->LoadData(static_cast<int>(globals.autoSaveSlot[index]), buffer, size, zSaveDataResultCB, index);
      break;
    }
    case RequestDelete: {
      const int index = RequestedPlayer(param, 1, "a delete");
      if (index < 0) break;
      f->DeleteData(param ? param->U16(2) : 0, index, zSaveDataResultCB);
      refreshSlotInfo = true;
      break;
    }
    case RequestRefreshInfo: {
      const int index = RequestedPlayer(param, 0, "a refresh");
      if (index < 0) break;
      f->StartBootupCheck(zSaveDataResultCB, index);
      refreshSlotInfo = true;
      break;
    }
    case CheckFreeSpace: {
      const int index = RequestedPlayer(param, 0, "a space check");
      if (index < 0) break;
      Buffer(index, &size);
      f->CheckSpace(static_cast<int>(globals.autoSaveSlot[index]), size, index, zSaveDataResultCB);
      break;
    }
    case ForceNextSave: f->ForceNextSave(); break;
    default: break;
  }
}

void AutoSaveGameData(const SaveLoadQueue::Data& data) {
  globals.AutoSaving = true;
  zSceneSave(globals.sceneCur, data.playerIndex);
  Save(data.playerIndex, zSaveDataResultSaveQueueCB);
}

void AutoLoadGameData(const SaveLoadQueue::Data& data) {
  sceneLoad = reportSuccess = true;
  const int slot = static_cast<int>(globals.autoSaveSlot[data.playerIndex]);
  if (!slot) return;
  int size = 0;
  char* buffer = Buffer(data.playerIndex, &size);
  Facade()->LoadData(slot, buffer, size, zSaveDataResultLoadQueueCB, data.playerIndex);
}

void zSaveDataResultCB(int result, int playerIndex) {
  globals.resettingSave = false;
  // One of these three flags marks an operation whose result is to be reported; with none set the
  // result ends here.
  if (!globals.AutoSaving && !sceneLoad && !refreshSlotInfo) return;
  xBase* requestor = requestorID ? zSceneFindObject(requestorID) : nullptr;
  requestorID = 0;
  if (TRC::GameInterface* game = TRC::trcModule->GetGameInterface()) game->HideAutosavingIndicator();
  if (result == TRC::eSaveResult_OK || result == TRC::eSaveResult_ContinueWithoutSaving) {
    // Going on without saving counts with the successes, but the requestor hears Disabled in place
    // of Done and the successful event.
    if (requestor && result == TRC::eSaveResult_ContinueWithoutSaving) {
      Send(requestor, Disabled);
    } else if (requestor && reportSuccess) {
      Send(requestor, Done);
      Send(requestor, sceneLoad ? LoadSuccessful : SaveSuccessful);
    } else {
      xBase* summary = zSceneFindObject("workout_summary_ref");
      if (summary && zUIMovieIsPlaying(summary)) Send(summary, Done);
    }
  } else {
    Send(requestor, Failed);
    TRC::SaveLoad* f = Facade();
    // Read and cleared at once, so a later failure is not mistaken for a cancel.
    const bool cancelled = f->userCancelled != 0;
    f->userCancelled = 0;
    if (sceneLoad)
      Send(requestor, cancelled ? LoadCancelled : LoadFailed);
    else
      Send(requestor, cancelled ? SaveCancelled : SaveFailed);
  }
  if (sceneLoad) {
    // Only a result of OK puts data into the scene. LoadFinished follows in either case, so a
    // requestor can wait on that one event.
    if (result == TRC::eSaveResult_OK) zSceneLoad(globals.sceneCur, playerIndex, true);
    Send(requestor, LoadFinished);
    sceneLoad = false;
  }
  if (refreshSlotInfo && requestor) {
    Vuva::EventAny info(4);
    // The reply uses the request's own event id and a 4-byte parameter with the player number, so
    // index 0 goes out as 1.
    info.SetS32(0, playerIndex + 1);
    zEntEvent(requestor, RequestRefreshInfo, &info);
  }
  zAchievementsMgr::AwardFailed(playerIndex);
  refreshSlotInfo = false;
  globals.AutoSaving = false;
}

void zSaveDataResultSaveQueueCB(int result, int playerIndex) {
  zSaveDataResultCB(result, playerIndex);
  // Runs after the result is dealt with, because zSaveDataResultCB clears AutoSaving at its end,
  // which AutoSaveGameData sets again for the next save.
  RunQueued(true);
}

void zSaveDataResultLoadQueueCB(int result, int playerIndex) {
  zSaveDataResultCB(result, playerIndex);
  RunQueued(false);
}

void zSaveCurrentSerialBufferToFile(int playerIndex) {
  Save(playerIndex, zSaveDataResultCB);
}

TRC::SaveLoad& zSaveFacade() { return gFacade ? *gFacade : TRC::trcModule->saveLoad; }
void zSaveSetFacade(TRC::SaveLoad* facade) { gFacade = facade; }

void zSaveLoadReset() {
  saveLoadQueue = SaveLoadQueue{};
  requestorID = 0;
  sceneLoad = refreshSlotInfo = reportSuccess = false;
}
