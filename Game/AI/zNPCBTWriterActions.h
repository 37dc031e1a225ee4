// The NPC leaves that gather facts and places and write them into the NPC's
// blackboard: counts and hit points, random numbers, distances, the player
// to deal with, patrol and path move points, and positions to go to (inside
// the wall net, somewhere to wander, where the NPC stands plus an offset).
// Each does its work in its Update and completes, or fails when what it
// reads is missing; the target-player choice may keep running.
//
//   "Action_NPC_Write_PatrolMovePointShifted" with 3 lanes: the first three
//   patrols started get shifts of -100, 0 and +100 percent.
//
// Main thread only, inside the NPC's tree update.
#pragma once

#include "Core/x/xVec3.h"
#include "Game/AI/zBTFamilies.h"

class xMovePoint;
class zNPCBase;
namespace Vuva {
struct FlyingNPCHeightAdjustment;
}

namespace BT_Utility {
// The height a flying NPC's found position takes: pos.y + YOffset (Fixed);
// the height of the NPC's wall net under pos + Height (HeightFromWN; pos.y
// off the net or without one); the y the NPC's asset places it at
// (SpawnHeight; pos.y without an asset); pos.y for None and any other kind.
float CalcFlyingNPCsAdjustedY(const Vuva::FlyingNPCHeightAdjustment* adjustment, const zNPCBase* npc,
                              const xVec3& pos);
}  // namespace BT_Utility

#define ZBT_NPC_DECLARE_WRITER(cls)       \
  class cls final : public zNPCBTAction { \
   public:                                \
    u32 GetTypeID() const override;       \
    eTaskState Update(float dt) override; \
  };
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteSpawnedCountAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteCurHitPointsAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteMaxHitPointsAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteRandomAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteDistanceBetween)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteLockedPlayerAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteClosestPlayerAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTResetCurrentPlayerAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTSetNeedCombatCleanupAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTSetNeedCombatTargetingCleanupAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteBlackboardCurrMovePointDelay)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteNumberOfMovepointsAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteNumberOfPathMovepointsAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWritePatrolMovePointAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWritePathMovePointAction)
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteChildMovePointAction)
// A point of interest, offset and optionally predicted, into the record's
// variable or the current destination.
class zNPCBTWritePositionAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  // The point, predicted when it is a player's, offset by the record;
  // false when the point or the camera of a camera-frame offset is missing.
  bool FindPos(xVec3& pos);
};
// The spawned or unspawned count of the spawner named by uid or variable.
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteSpawnerInfoAction)
// The place of a bone of the platform named by uid or uid variable.
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteBonePositionAction)
// A move point of the NPC's network: random, or nearest or farthest to the
// main target or to the NPC (in XZ), as target and destination.
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteNetworkMovePointAction)
// The place of the NPC, move point, direction or cover spot whose uid the
// record's variable holds.
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteBlackboardUidPosition)
// Where the NPC's cover spot wants the record's cover action.
ZBT_NPC_DECLARE_WRITER(zNPCBTWriteCoverPosition)
#undef ZBT_NPC_DECLARE_WRITER

// Chooses the enabled player that scores best by distance and by being
// human; again every UpdatePeriod seconds while that is not negative.
class zNPCBTWriteTargetPlayerAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override { timer = -1.0f; }
  eTaskState Update(float dt) override;

  float timer = -1.0f;  // seconds until the next choice
};

// Patrol lanes: each patrol started without a target takes the next lane,
// spread from -100 to +100 percent of its points' path variance.
class zNPCBTWritePatrolMovePointShiftedAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;

  // One counter for every such action of the program's run.
  static u32 laneNumber;
  u32 laneMax = 0;
};

// Writers of a found position; a finder answering false fails the action.
class zNPCBTWriteInsideWallnetAction : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  // The vector under the record's variable moved inside the NPC's wall net
  // by the NPC's radius plus DistanceFromEdge.
  virtual bool FindInsideWNPos(xVec3& pos);
};
class zNPCBTWriteWanderPositionAction : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  // A random point on the wall net around the NPC (or its move point), or
  // without a net ahead of it within 90 degrees.
  virtual bool FindWanderPosition(xVec3& pos);
};
class zNPCBTWritePlayerPositionAction : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  // The record's player (or the nearest on the NPC's wall net), predicted
  // when asked, plus the offset in the frame the record names.
  virtual bool FindPlayerPos(xVec3& pos);
};
class zNPCBTWriteCurrentPosition : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  // The record's offset in the NPC's frame, optionally dropped onto its net.
  virtual bool FindCurrentPos(xVec3& pos);
};

// The flying writers: the ground finder, then the height from the record's
// adjustment (the current position only when it is not dropped onto the
// wall net).
class zNPCFlyingBTWriteInsideWallnetAction final : public zNPCBTWriteInsideWallnetAction {
 public:
  u32 GetTypeID() const override;
  bool FindInsideWNPos(xVec3& pos) override;
};
class zNPCFlyingBTWriteWanderPositionAction final : public zNPCBTWriteWanderPositionAction {
 public:
  u32 GetTypeID() const override;
  bool FindWanderPosition(xVec3& pos) override;
};
class zNPCFlyingBTWritePlayerPositionAction final : public zNPCBTWritePlayerPositionAction {
 public:
  u32 GetTypeID() const override;
  bool FindPlayerPos(xVec3& pos) override;
};
class zNPCFlyingBTWriteCurrentPosition final : public zNPCBTWriteCurrentPosition {
 public:
  u32 GetTypeID() const override;
  bool FindCurrentPos(xVec3& pos) override;
};
