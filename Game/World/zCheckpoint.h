// Checkpoints: the restart points of a level. Entering a checkpoint's trigger
// (or "CheckpointActivate" from a script) activates it: it becomes the
// current checkpoint unless it lies before the current one by index, each
// player stores a respawn point from the checkpoint's Direction markers, the
// players outside every teleport trigger are moved there at once, a save may
// be requested and the game timer is brought up to date. Team checkpoints
// hand the players of a team respawn points drawn from a group of markers.
// One checkpoint at a time is current; the save data keeps its uid.
//
//   made from its record by the type row's create routine
//   zCheckpoint::SceneInit(scene);    // the saved one, else the mission start, activated
//   zEntEvent(cp, zCheckpoint::eEvent_CheckpointActivate);
//   zCheckpoint::SceneReset(scene);   // the current one's reset script runs
//   zCheckpoint::Save(&s);            // the current one's uid, or 0
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/World/zTeamTypes.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class xGroup;
class xSerial;
class zNetPlayer;
class zTrigger;
struct zScene;

namespace Vuva {

enum CheckpointType : u32 {
  eCheckpointTypeNormal = 0,
  eCheckpointTypeMissionStart = 1,
  eCheckpointTypeTeamBased = 2,
};

struct zCheckpointAsset {
  xBaseAsset base;
  BE<u32> type;  // CheckpointType
  u8 pad0[4];
  // Team checkpoints only (a union over the type otherwise unused).
  BE<u32> team;  // Teams_MIRB, the first word of the team record
  u8 teamPad[4];
  BE<u64> respawnGroup;  // a group of Direction markers
  BE<s32> index;         // order of the level's checkpoints
  u8 nonLinearSection;
  u8 pad1[3];
  BE<u64> triggerID;  // the activation trigger
  BE<u64> scriptID;   // the reset script
  BE<u64> OnePlayerScriptID;
  BE<u64> AllPlayerScriptID;
  Schema::Array<BE<u64>> TeleportTriggers;
  Schema::Array<BE<u64>> Positions;  // one object per player index
  u8 savePoint;                      // activating it requests a save
  u8 pad2[3];
  LinkAsset EventLinksNew;
  u8 pad3[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zCheckpointAsset) == 112 && offsetof(zCheckpointAsset, type) == 16 &&
              offsetof(zCheckpointAsset, team) == 24 && offsetof(zCheckpointAsset, respawnGroup) == 32 &&
              offsetof(zCheckpointAsset, index) == 40 && offsetof(zCheckpointAsset, nonLinearSection) == 44 &&
              offsetof(zCheckpointAsset, triggerID) == 48 && offsetof(zCheckpointAsset, scriptID) == 56 &&
              offsetof(zCheckpointAsset, OnePlayerScriptID) == 64 &&
              offsetof(zCheckpointAsset, AllPlayerScriptID) == 72 &&
              offsetof(zCheckpointAsset, TeleportTriggers) == 80 && offsetof(zCheckpointAsset, Positions) == 88 &&
              offsetof(zCheckpointAsset, savePoint) == 96 && offsetof(zCheckpointAsset, EventLinksNew) == 100);

extern const Schema::Record kCheckpointRecord;

}  // namespace Vuva

class zCheckpoint : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 291;

  // xStrHash of the names.
  enum Event : u32 {
    eEvent_CheckpointActivate = 0xBD08709F,
    eEvent_SetGlobalReverb = 0x2D2C129F,  // reverbType u32, fadeTime float
    eEvent_EnterAny = 0x8A812DD8,         // what the trigger's run-time link listens for
    eEvent_SetPlayerPosition = 0xBCFEDCC8,
  };

  zCheckpoint(World::EntityHandleBase* handle, const Vuva::zCheckpointAsset* asset);
  // The arrays freed; the trigger given its own links back while it still
  // holds the run-time one; no longer current.
  ~zCheckpoint() override;

  // The objects the record names found in the scene and the trigger's
  // links replaced by one that activates this checkpoint.
  void Init(const Vuva::zCheckpointAsset* a);
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // Current unless it lies before the current one (force: current anyway);
  // the respawn points, teleport, save request and timer follow. Nothing
  // when it is current already.
  void Activate(bool force);
  // Respawn points drawn from the respawn group: for the given player alone,
  // else for the players on team.
  void TeamActivate(Teams_MIRB team, zNetPlayer* player);
  bool IsMissionStart() const;
  bool IsTeamBased() const;
  int Index() const;

  // None current, then the saved checkpoint (when the save is to be
  // loaded), else the scene's last mission start, activated.
  static void SceneInit(zScene* scene);
  static void SceneReset(zScene* scene);
  // "Run" to the current checkpoint's reset script.
  static void RunResetScript();
  // The current checkpoint's uid, or 0: one 64-bit value.
  static void Save(xSerial* s);
  static u64 SaveValue();

  const Vuva::zCheckpointAsset* asset = nullptr;
  zTrigger* trigger = nullptr;
  xBase** positions = nullptr;           // Positions.count of them, or none
  zTrigger** teleportTriggers = nullptr;  // TeleportTriggers.count of them, or none
  xGroup* teamRespawnGroup = nullptr;
  // The trigger's run-time link list: one link, EnterAny -> CheckpointActivate.
  Vuva::LinkAsset triggerLinkNewAsset{};
  Vuva::LinkAssetBaseNew triggerLinkNew{};

  static zCheckpoint* currentActivePtr;

 private:
  u32 PositionCount() const;
  u32 TeleportCount() const;
  bool InsideTriggers(const xVec3& p) const;
  void FreeArrays();
};
