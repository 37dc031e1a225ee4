// The save and load queue: scene objects of the "SaveLoad" type take request
// events from menus and scripts, serialise the scene into the bit
// serialiser's buffer (Game/Scene/zSceneSave.h), hand buffer and header to
// the console-requirements save facade (TRC::SaveLoad) and, when its result
// arrives, send result events to the object that asked. Automatic saves and
// loads go through a one-entry queue.
//
//   zEntEvent(menu, saveLoad, zSaveLoadEvents::RequestSave, &params);   // word 0: player 1
//   ... the facade's update later: menu receives "SaveLoad Done", then
//   SaveLoad_Save_Successful (or "SaveLoad Failed" and the failed or
//   cancelled event)
//
// Requests serve player 1 only (the one auto-save slot): a request naming
// another player is ignored with a report; one without parameters means
// player 1. While the facade is busy every request is ignored, so at most one
// operation is in flight. The requestor is kept by its uid and looked up when
// the result arrives: one that is gone by then gets nothing. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace TRC {
class SaveLoad;
}

namespace zSaveLoadEvents {
constexpr u32 RequestAutoSave = 0x522E07F4;
constexpr u32 RequestSave = 0x55EB2461;
constexpr u32 RequestLoad = 0x54FEA4E2;
constexpr u32 RequestReset = 0xE64E54F7;
constexpr u32 RequestDelete = 0x17E93B23;
constexpr u32 RequestRefreshInfo = 0x611F16F2;
constexpr u32 CheckFreeSpace = 0x0D462C0B;
constexpr u32 ForceNextSave = 0xED108C37;
constexpr u32 Done = 0x715338DA;
constexpr u32 Failed = 0xC46D20ED;
constexpr u32 Disabled = 0x3FECFE14;
constexpr u32 SaveSuccessful = 0xD8A48C88;
constexpr u32 LoadSuccessful = 0xC3965F83;
constexpr u32 SaveFailed = 0x99C6FCDF;
constexpr u32 LoadFailed = 0xD9E3426A;
constexpr u32 SaveCancelled = 0xF0F1386B;
constexpr u32 LoadCancelled = 0x7F702294;
constexpr u32 LoadFinished = 0xE9A9541F;
}  // namespace zSaveLoadEvents

namespace Vuva {

struct zSaveLoadAsset {
  xBaseAsset base;
  BE<u64> portalID;  // not read
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSaveLoadAsset) == 32 && offsetof(zSaveLoadAsset, EventLinksNew) == 24);

extern const Schema::Record kSaveLoadRecord;

}  // namespace Vuva

class zSaveLoad : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 129;
  zSaveLoad(World::EntityHandleBase* handle, const Vuva::zSaveLoadAsset* asset);
};

struct SaveLoadQueue {
  struct Data {
    int playerIndex;
  };
  Data queue[1] = {};
  int first = 0;
  int count = 0;

  // Stores data when the queue is empty; otherwise drops it.
  void Add(const Data& data);
  // The entry at first; the queue is then empty.
  Data Remove();
};
extern SaveLoadQueue saveLoadQueue;

namespace zSaveDataNS {
extern u64 requestorID;  // the last request's sender, 0 for none
extern bool sceneLoad;
extern bool refreshSlotInfo;
extern bool reportSuccess;
}  // namespace zSaveDataNS

void zSaveLoadEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
void AutoSaveGameData(const SaveLoadQueue::Data& data);
void AutoLoadGameData(const SaveLoadQueue::Data& data);
void zSaveDataResultCB(int result, int playerIndex);
void zSaveDataResultSaveQueueCB(int result, int playerIndex);
void zSaveDataResultLoadQueueCB(int result, int playerIndex);
// Writes the serialiser's buffer as it stands (the shutdown path).
void zSaveCurrentSerialBufferToFile(int playerIndex);

// The save facade that the queue, the scene's save data and the movie
// requests use: the console-requirements module's, unless a test has put
// another in its place (null puts the module's back).
TRC::SaveLoad& zSaveFacade();
void zSaveSetFacade(TRC::SaveLoad* facade);

// The queue and the request state emptied (tests).
void zSaveLoadReset();
