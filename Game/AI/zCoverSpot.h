// Cover spots: placed scene objects where an NPC takes cover from its target
// and from which it pops up or steps out to attack. NPCs rate every spot
// with GetValue and move to the best; the spot remembers which NPC holds it
// (the NPC's cover logic writes npcAtThisSpot). The spot's forward axis
// points from the cover towards where the threat is expected.
//
//   float v = spot->GetValue(npc, false);          // -100000 when rejected
//   if (spot->IsCompromised(npc)) ...              // the target stands behind it
//   xVec3 out;
//   spot->GetCoverActionLocation(Vuva::eCoverAction_StepLeft, &out);
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

class zNPCGeneric;
struct zWallNet;

namespace Vuva {

enum eCoverAction : u32 { eCoverAction_PopUp = 0, eCoverAction_StepLeft = 1, eCoverAction_StepRight = 2 };

// The cover spot's record: 60 bytes of fields padded to the record's 64.
struct zCoverSpotAsset {
  xBaseAsset base;
  BE<float> location[3];
  BE<float> direction[3];  // Euler angles
  BE<u32> AllowableCoverActions;
  u8 StayHere;
  u8 pad[3];
  BE<float> Weight;
  LinkAsset EventLinksNew;
  u8 pad2[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zCoverSpotAsset) == 64 && offsetof(zCoverSpotAsset, AllowableCoverActions) == 40 &&
              offsetof(zCoverSpotAsset, Weight) == 48 && offsetof(zCoverSpotAsset, EventLinksNew) == 52);

extern const Schema::Record kCoverSpotRecord;

}  // namespace Vuva

class zCoverSpot : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 238;
  static constexpr float kRejected = -100000.0f;
  static const xVec3 coverLOSCheckOffset;
  static const xVec3 coverActionLOSCheckOffset[3];

  zCoverSpot(World::EntityHandleBase* handle, const Vuva::zCoverSpotAsset* asset);

  // Base from the asset, the transform and the check locations.
  void Init(const Vuva::zCoverSpotAsset* asset);
  // The first wall net of the scene under the spot, on or off.
  void Setup();
  void Reset();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // The ground point of an action (its check location lowered by the
  // check height); other actions leave out alone.
  void GetCoverActionLocation(Vuva::eCoverAction action, xVec3* out) const;
  bool CoverActionHasLineOfSightToTarget(zNPCGeneric* npc, Vuva::eCoverAction action, bool checkLOS) const;
  bool IsCompromised(zNPCGeneric* npc) const;
  bool IsSemiCompromised(zNPCGeneric* npc) const;
  bool IsFlankedAround(zNPCGeneric* npc) const;
  // Higher is better; kRejected for a spot the NPC cannot use.
  float GetValue(zNPCGeneric* npc, bool ignoreTarget) const;

  const Vuva::zCoverSpotAsset* asset = nullptr;
  xMat4x3 transform{};
  xVec3 coverLOSCheckLocation{0, 0, 0};
  xVec3 coverActionLOSCheckLocation[3] = {};
  zNPCGeneric* npcAtThisSpot = nullptr;
  zWallNet* wallnet = nullptr;
};
