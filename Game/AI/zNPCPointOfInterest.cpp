/*
 * Resolves a point of interest, or the value of a blackboard variable, into a matrix and, where
 * there is one, the object behind it. GetPointOfInterest switches on the record's type and asks
 * the perception, the players, the camera or the NPC; for a variable, GetMatFromBlackboard
 * switches again on the type of the stored value. Points known only as a position get an identity
 * rotation, while entities, players and the camera give their whole matrix. The outputs count only
 * when the result is true, since some failing paths have already written to them.
 */
#include "Game/AI/zNPCPointOfInterest.h"

#include "Core/x/xMovePoint.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDirection.h"

namespace Vuva {

namespace {
constinit const Schema::Field kPointOfInterestUnionFields[] = {
    SCHEMA_VALUE(PointOfInterestUnion, type),
    SCHEMA_VALUE(PointOfInterestUnion, BlackboardVariable),
};
}  // namespace

constinit const Schema::Record kPointOfInterestUnionRecord =
    SCHEMA_RECORD(PointOfInterestUnion, "PointOfInterestUnion", kPointOfInterestUnionFields, 4);

}  // namespace Vuva

namespace {

const zBlackboard* NpcBoard(const zNPCBase* npc) {
  const zBTClient* client = npc ? npc->GetBTClient() : nullptr;
  return client ? &client->blackboard : nullptr;
}

// Identity rotation at pos.
void AtPosition(xMat4x3* m, const xVec3& pos) {
  xMat4x3Identity(m);
  m->pos = pos;
}

// Identity rotation at the vector the NPC's blackboard holds under key.
bool AtVariable(const zNPCBase* npc, u32 key, xMat4x3* m) {
  const zBlackboard* bb = NpcBoard(npc);
  xVec3 v{0, 0, 0};
  if (!bb || !bb->Read<xVec3>(key, v)) return false;
  AtPosition(m, v);
  return true;
}

// The matrix of the scene object of uid (see GetMatFromBlackboard).
bool AtObject(u64 uid, xMat4x3* m, const xBase** ppEnt) {
  // Set first because most cases below fill in a position and nothing else; a uid of 0, or one
  // that finds nothing, leaves the identity behind with a false result.
  xMat4x3Identity(m);
  if (uid == 0) return false;
  xBase* object = zSceneFindObject(uid);
  // Reported before the kind is known, so the caller can get an object, or null, together with a
  // false result.
  if (ppEnt) *ppEnt = object;
  if (!object) return false;
  if (auto* mp = dynamic_cast<xMovePoint*>(object)) {
    m->pos = mp->GetPos();
    return true;
  }
  if (object->baseType == Util::RTTID_Direction) {
    // The yaw is read because the call returns it, but it does not enter the matrix: a direction
    // gives a position without rotation.
    float yaw = 0.0f;
    zDirectionGetPlace(object, m->pos, yaw);
    return true;
  }
  if (auto* spot = dynamic_cast<zCoverSpot*>(object)) {
    m->pos = spot->transform.pos;
    return true;
  }
  if (auto* ent = dynamic_cast<xEnt*>(object)) {
    *m = *ent->GetMat();
    return true;
  }
  return false;
}

}  // namespace

// Vectors and move points report no object, and ppEnt is not cleared for them here: a caller
// coming in directly sets it to null beforehand, as GetPointOfInterest does.
bool BT_Utility::GetMatFromBlackboard(const zNPCBase* npc, unsigned variableName, xMat4x3* pMat,
                                      const xBase** ppEnt) {
  const zBlackboard* bb = NpcBoard(npc);
  if (!bb || !pMat) return false;
  switch (bb->GetVariableType(variableName)) {
    case eVarType_zPlayerPtr: {
      zNetPlayer* player = nullptr;
      if (!bb->Read<zNetPlayer*>(variableName, player) || !player) return false;
      *pMat = *player->GetMat();
      if (ppEnt) *ppEnt = player;
      return true;
    }
    case eVarType_xVec3:
      return AtVariable(npc, variableName, pMat);
    case eVarType_UID: {
      Vuva::uid id = 0;
      if (!bb->Read<Vuva::uid>(variableName, id)) return false;
      return AtObject(static_cast<u64>(id), pMat, ppEnt);
    }
    case eVarType_xMovePointPtr: {
      xMovePoint* mp = nullptr;
      xMat4x3Identity(pMat);
      if (!bb->Read<xMovePoint*>(variableName, mp) || !mp) return false;
      pMat->pos = mp->GetPos();
      return true;
    }
    default:
      return false;
  }
}

bool BT_Utility::GetPointOfInterest(const zNPCBase* npc, const Vuva::PointOfInterestUnion* poi, xMat4x3* pMat,
                                    const xBase** ppEnt) {
  if (ppEnt) *ppEnt = nullptr;
  if (!npc || !poi || !pMat) return false;
  switch (static_cast<u32>(poi->type)) {
    case Vuva::eNPCPointOfInterest_PerceptionTarget: {
      const zNPCPerception* perception = npc->GetPerception();
      const xEnt* target = perception ? perception->GetMainTarget() : nullptr;
      if (!target) return false;
      *pMat = *target->GetMat();
      if (ppEnt) *ppEnt = target;
      // A target that is not an NPC counts at once, but an NPC must also be present and activated.
      // When it is not, the result is false although the matrix and ppEnt are already filled in.
      if (target->baseType != zNPCEntity::kRTTID) return true;
      const auto* other = dynamic_cast<const zNPCBase*>(target);
      return other && other->present && other->IsActivated();
    }
    case Vuva::eNPCPointOfInterest_Player: {
      zNetPlayer* player = PlayerAt(0);
      if (!player) return false;
      *pMat = *player->GetMat();
      if (ppEnt) *ppEnt = player;
      return true;
    }
    case Vuva::eNPCPointOfInterest_ClosestPlayerOnWallNet: {
      zNetPlayer* player = npc->GetClosestPlayerOnWallnet(true);
      if (!player) return false;
      *pMat = *player->GetMat();
      if (ppEnt) *ppEnt = player;
      return true;
    }
    case Vuva::eNPCPointOfInterest_Camera: {
      const zCam* cam = zViewportGetCamera(0);
      if (!cam) return false;
      *pMat = cam->mat;
      return true;
    }
    case Vuva::eNPCPointOfInterest_BlackboardVariable:
      return GetMatFromBlackboard(npc, poi->BlackboardVariable, pMat, ppEnt);
    // This kind and the next read a fixed key; the record's BlackboardVariable is ignored.
    case Vuva::eNPCPointOfInterest_RotateToFaceVariable:
      return AtVariable(npc, NPC_VAR_ROTATE_TO_FACE_POS, pMat);
    case Vuva::eNPCPointOfInterest_CurrentDestinationVariable:
      return AtVariable(npc, NPC_VAR_CURRENT_DESTINATION, pMat);
    case Vuva::eNPCPointOfInterest_ThisNPC:
      *pMat = *npc->GetMat();
      if (ppEnt) *ppEnt = npc;
      return true;
    default:
      return false;
  }
}
