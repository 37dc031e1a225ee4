// Points of interest of the NPC leaves: what a record's point-of-interest
// union names (the perception's target, a player, the camera, a blackboard
// variable, the NPC itself) resolved into a matrix whose translation row is
// the point, and the object it belongs to when there is one.
//
//   xMat4x3 m;
//   const xBase* object = nullptr;
//   if (BT_Utility::GetPointOfInterest(npc, &record.whatToFace, &m, &object)) face(m.pos);
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

class zNPCBase;
struct xBase;

namespace Vuva {

enum eNPCPointOfInterestType : u32 {
  eNPCPointOfInterest_PerceptionTarget = 0,
  eNPCPointOfInterest_Player = 1,
  eNPCPointOfInterest_ClosestPlayerOnWallNet = 2,
  eNPCPointOfInterest_PlayerWeAreAttacking = 3,
  eNPCPointOfInterest_Camera = 4,
  eNPCPointOfInterest_BlackboardVariable = 5,
  eNPCPointOfInterest_RotateToFaceVariable = 6,
  eNPCPointOfInterest_CurrentDestinationVariable = 7,
  eNPCPointOfInterest_ThisNPC = 8,
};

// A point of interest named by a record: its type, then the blackboard key
// of a BlackboardVariable point (8 bytes).
struct PointOfInterestUnion {
  BE<u32> type;  // eNPCPointOfInterestType
  BE<u32> BlackboardVariable;
};
static_assert(sizeof(PointOfInterestUnion) == 8);
extern const Schema::Record kPointOfInterestUnionRecord;

}  // namespace Vuva

namespace BT_Utility {
// The point's matrix into pMat and its object into ppEnt (when given; none
// to start with); false when the point cannot be resolved.
bool GetPointOfInterest(const zNPCBase* npc, const Vuva::PointOfInterestUnion* poi, xMat4x3* pMat,
                        const xBase** ppEnt);
// The matrix of what the NPC's blackboard variable holds: a player's matrix,
// a vector as a position, a move point's position, or the scene object of a
// uid (a move point's or a direction's position, a cover spot's location,
// an entity's whole matrix); false for an empty or unreadable variable and
// for any other kind.
bool GetMatFromBlackboard(const zNPCBase* npc, unsigned variableName, xMat4x3* pMat, const xBase** ppEnt);
}  // namespace BT_Utility
