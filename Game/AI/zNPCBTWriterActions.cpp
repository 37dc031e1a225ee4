/*
 * Computes values for an NPC's behaviour tree and puts them on its blackboard, where later nodes
 * pick them up. An Update typically views its asset as a record, gathers the inputs, writes the
 * result and turns success into complete or fail. Move point actions work as a chain through the
 * blackboard: the target one run stores is where the next run starts. Several position actions
 * leave the search to a Find method, which the flying variants extend by correcting the height
 * before the shared Update writes the position.
 */
#include "Game/AI/zNPCBTWriterActions.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xRand.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCPerception.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/AI/zWallNet.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDirection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// One counter for all NPCs that use this action; it deals successive starters into different
// lanes.
u32 zNPCBTWritePatrolMovePointShiftedAction::laneNumber = 0;

namespace {

constexpr u32 kTargetingEnemyExit = 0xBACE84F5;   // "Combat Targeting Enemy Exit"
constexpr u32 kTargetingEnemyEnter = 0x9659DB59;  // "Combat Targeting Enemy Enter"
constexpr u32 kTypePlatform = 112;

template <class R>
const R* Record(const Vuva::ActionBase* asset) {
  // Nothing checks that the asset really is an R, so the caller must name the record type that
  // belongs to its node. A null asset stays null, and callers test for that.
  return reinterpret_cast<const R*>(asset);
}

template <class T>
bool Write(zBTClient* client, u32 key, const T& v) {
  // False for a missing client as well as for a write the blackboard refuses.
  return client && client->blackboard.Write<T>(key, v);
}

template <class T>
T ReadOr(const zBTClient* client, u32 key, T fallback) {
  T v = fallback;
  if (client) client->blackboard.Read<T>(key, v);
  return v;
}

eTaskState Done(bool ok) { return ok ? eTaskState_Complete : eTaskState_Fail; }

// Null when the NPC, its steering or the net is missing, so callers need just one test.
const zWallNet* NetOf(const zNPCBase* npc) {
  const zNPCSteering* steering = npc ? npc->GetSteering() : nullptr;
  return steering ? steering->wallNet : nullptr;
}

// The nearest player (by squared distance, only a strictly nearer one
// replacing the best) that is not AI-driven, and enabled when asked.
zNetPlayer* NearestHuman(const zNPCBase* npc, bool enabledOnly) {
  if (!npc) return nullptr;
  const xVec3& at = npc->GetPosition();
  zNetPlayer* best = nullptr;
  // Starts at the largest float so that the first player at a smaller distance is taken; with no
  // candidate best stays null.
  float bestD2 = 3.4028235e38f;
  for (int i = 0, n = zPlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p || p->IsAI() || (enabledOnly && !xBaseIsEnabled(p))) continue;
    const float d2 = at.Distance2(p->GetMat()->pos);
    if (d2 < bestD2) {
      bestD2 = d2;
      best = p;
    }
  }
  return best;
}

// Without a player nothing is written, so the variable keeps its earlier value while the action
// fails.
eTaskState WritePlayer(zBTClient* client, u32 key, zNetPlayer* p) { return Done(p && Write(client, key, p)); }

// The uid a source or spawner union names: at byte 8 the uid itself
// (literalType) or, in its first word, the key of a uid variable (keyType).
// 0 for another type or a variable that cannot be read.
template <class U>
u64 UidOfUnion(const U& u, u32 literalType, u32 keyType, const zBTClient* client) {
  const u32 type = u.type;
  // The first word is the high half: words 1 and 2 give 0x0000000100000002. Widening to 64 bits
  // has to come before the shift, since a 32-bit value cannot be shifted by 32.
  if (type == literalType) return (static_cast<u64>(static_cast<u32>(u.value[0])) << 32) | static_cast<u32>(u.value[1]);
  Vuva::uid v{};
  // The callers take 0 as no object and skip the scene lookup.
  if (type != keyType || !client || !client->blackboard.Read<Vuva::uid>(u.value[0], v)) return 0;
  return static_cast<u64>(v);
}

// A move point and its position into the target and destination
// variables; complete whatever the writes answer.
eTaskState WriteMovePoint(zBTClient* client, xMovePoint* mp) {
  // The point is dereferenced below, so callers must pass one that is not null.
  Write<xMovePoint*>(client, NPC_VAR_TARGET_MP, mp);
  Write<xVec3>(client, NPC_VAR_CURRENT_DESTINATION, mp->GetPos());
  return eTaskState_Complete;
}

xMovePoint* RandomChild(xMovePoint* mp, const xMovePoint* prev) {
  xMovePoint* child = nullptr;
  if (mp) mp->GetRandomChildren(&child, prev, nullptr);
  return child;
}

// The yaw (atan2(x, z)) of a matrix's forward row.
float YawOf(const xMat3x3& m) { return std::atan2(m.at.x, m.at.z); }

// The offset the record's 16 bytes give (eOffsetValue in the first word):
// a vector, or along z the float variable of a key (0 when absent) or a
// literal. Another kind gives none.
void GetOffsetFromUnion(const zBlackboard* blackboard, const BE<float> (&words)[4], xVec3* out) {
  // The first word holds an integer, so its bits are reinterpreted; converting it as a float value
  // would give a different number.
  const auto kind = static_cast<Vuva::eOffsetValue>(static_cast<u32>(*reinterpret_cast<const BE<u32>*>(&words[0])));
  *out = {0.0f, 0.0f, 0.0f};
  switch (kind) {
    case Vuva::eOffsetValue::Vector:
      *out = {words[1], words[2], words[3]};
      break;
    case Vuva::eOffsetValue::FloatVariable:
      if (blackboard) blackboard->Read<float>(static_cast<u32>(*reinterpret_cast<const BE<u32>*>(&words[1])), out->z);
      break;
    case Vuva::eOffsetValue::FloatValue:
      out->z = words[1];
      break;
  }
}

const zBlackboard* BlackboardOf(const zBTClient* client) { return client ? &client->blackboard : nullptr; }

// The offset added to pos in the frame its type names: frame is the
// player's or the point's matrix, cameraYaw the yaw of the camera frame.
void AddOffset(u32 type, const xVec3& offset, const zNPCBase* npc, const xMat4x3& frame, float cameraYaw,
               bool ignoreHeight, xVec3& pos) {
  xVec3 d{0, 0, 0};
  switch (type) {
    case Vuva::eOffsetType_Absolute:
      d = offset;
      break;
    case Vuva::eOffsetType_NPCFrame:
      xMat3x3RMulVec(&d, npc->GetMat(), &offset);
      break;
    case Vuva::eOffsetType_PlayerFrame:
      xMat3x3RMulVec(&d, &frame, &offset);
      break;
    case Vuva::eOffsetType_PlayerToNpcFrame: {
      // The forward axis runs from pos to the NPC, so a positive z offset moves the point towards
      // the NPC. With pos at the origin, the NPC at (0, 0, 10) and an offset of z = 2, the point
      // lands at (0, 0, 2).
      xVec3 f = npc->GetPosition() - pos;
      // Flattened before normalising, so a height difference neither tilts the axis nor shortens
      // its horizontal part.
      if (ignoreHeight) f.y = 0.0f;
      f.NormalizeSafe();
      xVec3 right = xVec3{0, 1, 0}.cross(f);
      right.NormalizeSafe();
      xVec3 up = right.cross(f);
      up.NormalizeSafe();
      d = right * offset.x + up * offset.y + f * offset.z;
      break;
    }
    case Vuva::eOffsetType_CameraFrame:
      d = offset;
      // The offset is turned about the vertical axis alone, so the camera's pitch has no
      // influence.
      d.rotateY(cameraYaw);
      break;
    default:  // eOffsetType_None and unknown types add nothing
      return;
  }
  pos += d;
}

}  // namespace

// --- Counts, hit points, numbers -------------------------------------------------------------

eTaskState zNPCBTWriteSpawnedCountAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_SpawnedCount>(actionAsset);
  if (!r || !npcBase) return eTaskState_Fail;
  // The flag chooses between two counts kept by the pool under this NPC's id.
  const u32 n = r->IncludeAllOffspring ? zNPCGenericPool::GetOffspringNpcCount(npcBase->id)
                                       : zNPCGenericPool::GetNpcCount(npcBase->id);
  return Done(Write<int>(btClient, r->VariableName, static_cast<int>(n)));
}

eTaskState zNPCBTWriteCurHitPointsAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_WriteTo>(actionAsset);
  const zNPCCombat* c = npcBase ? npcBase->GetCombat() : nullptr;
  if (!r || !c) return eTaskState_Fail;
  return Done(Write<float>(btClient, r->DestinationVariable, c->GetCurHitPoints()));
}

eTaskState zNPCBTWriteMaxHitPointsAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_WriteTo>(actionAsset);
  const zNPCCombat* c = npcBase ? npcBase->GetCombat() : nullptr;
  if (!r || !c) return eTaskState_Fail;
  return Done(Write<float>(btClient, r->DestinationVariable, c->GetMaxHitPoints()));
}

eTaskState zNPCBTWriteRandomAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_Random>(actionAsset);
  if (!r) return eTaskState_Fail;
  return Done(Write<float>(btClient, r->VariableName, xrand_RandomFloatRange(r->Low, r->High)));
}

eTaskState zNPCBTWriteDistanceBetween::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_DistanceBetween>(actionAsset);
  xMat4x3 a{}, b{};
  // Both points must resolve; if either one fails, nothing is written.
  if (!r || !BT_Utility::GetPointOfInterest(npcBase, &r->PointOfInterest1, &a, nullptr) ||
      !BT_Utility::GetPointOfInterest(npcBase, &r->PointOfInterest2, &b, nullptr))
    return eTaskState_Fail;
  return Done(Write<float>(btClient, r->VariableName, (a.pos - b.pos).length()));
}

eTaskState zNPCBTSetNeedCombatCleanupAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_SetInt>(actionAsset);
  return Done(r && Write<int>(btClient, NPC_VAR_NEED_COMBAT_CLEANUP, static_cast<s32>(r->Value)));
}

eTaskState zNPCBTSetNeedCombatTargetingCleanupAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_SetInt>(actionAsset);
  return Done(r && Write<int>(btClient, NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP, static_cast<s32>(r->Value)));
}

// --- Players ------------------------------------------------------------------------------------

eTaskState zNPCBTWriteLockedPlayerAction::Update(float) {
  // Disabled players are accepted here, unlike for the current player below.
  return WritePlayer(btClient, NPC_VAR_LOCKED_PLAYER, NearestHuman(npcBase, false));
}

eTaskState zNPCBTWriteClosestPlayerAction::Update(float) {
  return WritePlayer(btClient, NPC_VAR_CURRENT_PLAYER, NearestHuman(npcBase, true));
}

eTaskState zNPCBTResetCurrentPlayerAction::Update(float) {
  // The type argument is spelled out so that a null player pointer is written, not a nullptr_t.
  return Done(Write<zNetPlayer*>(btClient, NPC_VAR_CURRENT_PLAYER, nullptr));
}

eTaskState zNPCBTWriteTargetPlayerAction::Update(float dt) {
  const auto* r = Record<Vuva::Action_NPC_Write_TargetPlayer>(actionAsset);
  if (!r || !npcBase) return eTaskState_Fail;
  // The timer is tested before it is reduced, so the update that takes it to zero or below still
  // only waits. With a period of 0.5 and steps of 0.2 it goes to 0.3, 0.1 and -0.1, and the fourth
  // update chooses again.
  if (timer > 0.0f) {
    timer -= dt;
    return eTaskState_Running;
  }
  timer = r->UpdatePeriod;
  // A negative period means a single choice that completes. Zero chooses again on each update and
  // keeps running.
  const bool once = timer < 0.0f;
  const eTaskState chosen = once ? eTaskState_Complete : eTaskState_Running;

  // Null when the check is off or the NPC has no net; in both cases the loop skips the wall-net
  // filter.
  const zWallNet* net = r->CheckInWallNet ? NetOf(npcBase) : nullptr;
  const float maxDist = r->DistanceMaxDistance;
  zNetPlayer* best = nullptr;
  float bestScore = 0.0f;
  for (int i = 0, n = zPlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p || !xBaseIsEnabled(p)) continue;
    const xVec3& at = p->GetMat()->pos;
    if (net && !net->IsInsideWallNetXZ(at)) continue;
    const float d2 = npcBase->GetPosition().Distance2(at);
    float distance = 0.0f;
    // The share falls with the squared distance: with a maximum of 10, a player 5 away and a
    // weight of 2 it is (1 - 25/100) * 2 = 1.5. Past the maximum it is -1 if the flag is set,
    // otherwise the clamp makes it 0. The test against 0.00001 keeps a zero maximum out of the
    // division.
    if (d2 > maxDist * maxDist && r->DistanceExcludeBeyondMaxDist)
      distance = -1.0f;
    else if (std::fabs(maxDist) > 0.00001f)
      distance = std::clamp(1.0f - d2 / (maxDist * maxDist), 0.0f, 1.0f) * r->DistanceWeight;
    float status = 0.0f;
    if (p->IsAI())
      status = r->HumanAIExcludeIfAI ? -1.0f : 0.0f;
    else
      status = r->HumanAIWeight;
    // Nothing counts the enemies attacking or targeting a player: 0 each.
    const float score = distance + status;
    // As bestScore starts at 0, a player needs a score above 0 to be chosen at all, and on a tie
    // the one earlier in the list stays.
    if (score > bestScore) {
      bestScore = score;
      best = p;
    }
  }
  zNetPlayer* current = ReadOr<zNetPlayer*>(btClient, NPC_VAR_CURRENT_PLAYER, nullptr);
  // With CheckSwitch an unchanged choice returns before any write or event, and a changed one
  // tells the old player first. Without it the player is written afresh and, with NotifyPlayer,
  // sent the enter event at each choice.
  if (current && r->CheckSwitch) {
    if (best == current) return chosen;
    if (r->NotifyPlayer) zEntEvent(npcBase, current, kTargetingEnemyExit);
  }
  // The write comes before the test of best, so finding nobody clears the current player and then
  // fails.
  if (!Write<zNetPlayer*>(btClient, NPC_VAR_CURRENT_PLAYER, best) || !best) return eTaskState_Fail;
  if (r->NotifyPlayer) zEntEvent(npcBase, best, kTargetingEnemyEnter);
  return chosen;
}

// --- Move points ----------------------------------------------------------------------------------

eTaskState zNPCBTWriteBlackboardCurrMovePointDelay::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_WriteTo>(actionAsset);
  const xMovePoint* mp = ReadOr<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, nullptr);
  if (!r || !mp || !mp->asset) return eTaskState_Fail;
  // The result of the write is ignored: once the point and its asset are found, the action
  // completes.
  Write<float>(btClient, r->DestinationVariable, static_cast<float>(mp->asset->delay));
  return eTaskState_Complete;
}

eTaskState zNPCBTWriteNumberOfMovepointsAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_WriteTo>(actionAsset);
  xMovePoint* mp = npcBase ? npcBase->npcMovePoint : nullptr;
  // An NPC without a move point writes 0 and does not fail for it.
  return Done(r && Write<int>(btClient, r->DestinationVariable, mp ? mp->NetworkGetNumberOfMPs() : 0));
}

eTaskState zNPCBTWriteNumberOfPathMovepointsAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_WriteTo>(actionAsset);
  xMovePoint* from = ReadOr<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, nullptr);
  xMovePoint* to = ReadOr<xMovePoint*>(btClient, NPC_VAR_FINAL_MP, nullptr);
  if (!r || !from || !to) return eTaskState_Fail;
  return Done(Write<int>(btClient, r->DestinationVariable, from->NetworkGetPathNumberOfMP(to)));
}

eTaskState zNPCBTWritePatrolMovePointAction::Update(float) {
  xMovePoint* target = ReadOr<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, nullptr);
  // The first run, with no target yet, starts at the NPC's own move point; later runs step to a
  // random child of the stored target. A target that yields no child makes the action fail.
  xMovePoint* next = target ? RandomChild(target, nullptr) : npcBase ? npcBase->npcMovePoint : nullptr;
  return next ? WriteMovePoint(btClient, next) : eTaskState_Fail;
}

eTaskState zNPCBTWritePathMovePointAction::Update(float) {
  xMovePoint* target = ReadOr<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, nullptr);
  xMovePoint* goal = ReadOr<xMovePoint*>(btClient, NPC_VAR_FINAL_MP, nullptr);
  // Advances one point along the path to the final point. When target or goal is missing, or no
  // next point comes back, nothing is written and the action fails.
  xMovePoint* next = target && goal ? target->NetworkGetNextOnPath(goal) : nullptr;
  return next ? WriteMovePoint(btClient, next) : eTaskState_Fail;
}

eTaskState zNPCBTWritePatrolMovePointShiftedAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_PatrolMovePointShifted>(actionAsset);
  if (!npcBase) return eTaskState_Fail;
  // A copy, because GetPosShifted takes the starting position by address.
  const xVec3 from = npcBase->GetPosition();
  xMovePoint* target = ReadOr<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, nullptr);
  // A stored target means the patrol is under way: the point chosen last time becomes the target,
  // and a new one is drawn to follow it. Knowing one point ahead is what lets the shifted position
  // take account of both neighbours.
  if (target) {
    xMovePoint* next = ReadOr<xMovePoint*>(btClient, NPC_VAR_NEXT_TARGET_MP, nullptr);
    // The end of the path: target and destination stay as they are and the action still completes.
    if (!next) return eTaskState_Complete;
    xMovePoint* prev = target;
    Write<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, next);
    xMovePoint* following = RandomChild(next, nullptr);
    Write<xMovePoint*>(btClient, NPC_VAR_NEXT_TARGET_MP, following);
    // Read back from the blackboard so that the NPC keeps the lane it was given at the start.
    const float percent = ReadOr<float>(btClient, NPC_VAR_PATH_SHIFT_PERCENT, 0.0f);
    // When the path doubles back, as in A, B, A, the following point equals the previous one and
    // is passed as null.
    Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION,
                 next->GetPosShifted(&from, prev, nullptr, following == prev ? nullptr : following, percent));
    return eTaskState_Complete;
  }
  xMovePoint* mp = npcBase->npcMovePoint;
  if (!mp) return eTaskState_Fail;
  Write<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, mp);
  xMovePoint* child = RandomChild(mp, nullptr);
  Write<xMovePoint*>(btClient, NPC_VAR_NEXT_TARGET_MP, child);
  // The record may be missing here; that gives 0 lanes and therefore no shift.
  const u32 lanes = r ? static_cast<u32>(r->Lanes) : 0u;
  laneMax = lanes;
  // Spreads the lanes evenly from -100 to 100: with 3 lanes, counter values 0, 1, 2 and 3 give
  // -100, 0, 100 and -100 again. One lane or none takes 0, which also avoids dividing by zero.
  const float percent =
      lanes <= 1 ? 0.0f : 200.0f * static_cast<float>(laneNumber % lanes) / static_cast<float>(lanes - 1) - 100.0f;
  Write<float>(btClient, NPC_VAR_PATH_SHIFT_PERCENT, percent);
  // Advanced only when a patrol starts, after this NPC's share has been worked out, so later steps
  // do not use up lanes.
  ++laneNumber;
  Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION, mp->GetPosShifted(&from, nullptr, nullptr, child, percent));
  return eTaskState_Complete;
}

eTaskState zNPCBTWriteChildMovePointAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_ChildMovePoint>(actionAsset);
  if (!r || !npcBase) return eTaskState_Fail;
  const float exclude = r->ExcludeRadius;
  // The exclusion measures from player 0 alone, so with a positive radius any other number of
  // players than one is refused.
  if (exclude > 0.0f && zPlayerCount() != 1) return eTaskState_Fail;
  // A target that is already stored counts as done, so repeated runs keep the first choice.
  if (r->StopOnFirst && ReadOr<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, nullptr)) return eTaskState_Complete;
  xMovePoint* m = npcBase->npcMovePoint;
  if (!m) return eTaskState_Fail;
  const zNetPlayer* player0 = zPlayerAt(0);
  // A child must exist, be switched on and differ from the parent. It must also lie outside the
  // exclusion radius; with radius 0 that rejects just a point exactly at the player's position.
  const auto usable = [&](const xMovePoint* c) {
    if (!c || !c->IsOn() || c == m) return false;
    return !player0 || c->GetPos().Distance2(player0->GetMat()->pos) > exclude * exclude;
  };
  xMovePoint* chosen = nullptr;
  if (m->numChildren > 0) {
    // Signed, because the countdown goes below zero and the loop tests for that; an unsigned value
    // would wrap round.
    s64 k = static_cast<s64>(xrand_GenRandInt32() % m->numChildren);
    for (u32 i = 0; i < m->numChildren; ++i, --k) {
      xMovePoint* c = m->GetChild(i);
      if (!usable(c)) continue;
      // Kept even before the countdown ends, so if the remaining children are all unusable, an
      // earlier usable one is still returned.
      chosen = c;
      if (k < 0) break;
    }
  }
  return chosen ? WriteMovePoint(btClient, chosen) : eTaskState_Fail;
}

eTaskState zNPCBTWritePositionAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_Position>(actionAsset);
  xVec3 pos{};
  if (!r || !FindPos(pos)) return eTaskState_Fail;
  const u32 key = r->DestinationVariable;
  // Key 0 stands for the NPC's current destination.
  return Done(Write<xVec3>(btClient, key ? key : static_cast<u32>(NPC_VAR_CURRENT_DESTINATION), pos));
}

bool zNPCBTWritePositionAction::FindPos(xVec3& pos) {
  const auto* r = Record<Vuva::Action_NPC_Write_Position>(actionAsset);
  if (!r || !npcBase) return false;
  xVec3 offset{};
  GetOffsetFromUnion(BlackboardOf(btClient), r->OffsetValue, &offset);
  xMat4x3 m{};
  const xBase* ent = nullptr;
  if (!BT_Utility::GetPointOfInterest(npcBase, &r->PointOfInterest, &m, &ent)) return false;
  // The point of interest may be something other than a player. Then player is null, no prediction
  // is made and the camera frame falls back to the point's own facing.
  auto* player = ent && ent->baseType == 111 ? dynamic_cast<zNetPlayer*>(const_cast<xBase*>(ent)) : nullptr;
  pos = m.pos;
  // Prediction comes before the offset, so the offset is applied from where the player is expected
  // to be.
  if (player && r->Predict) player->Predict(&pos, r->TimeIntoFuture, 1.0f, r->UseTurn != 0, r->UseY != 0, 0.0f);
  // The camera frame turns by a player's camera, else by the point's facing.
  float yaw = 0.0f;
  // The yaw is looked up for the camera frame alone, so a player without a camera yaw does not
  // fail the other offset types.
  if (r->OffsetType == Vuva::eOffsetType_CameraFrame) {
    if (!player)
      yaw = YawOf(m);
    else if (!player->GetCameraYaw(yaw))
      return false;
  }
  AddOffset(r->OffsetType, offset, npcBase, m, yaw, r->IgnoreHeight != 0, pos);
  // Keeps the horizontal distance but swings the point onto the NPC's forward vector. For an NPC
  // at the origin facing +z, (3, 5, 4) is 5 away and becomes (0, 0, 5); the height found before is
  // dropped.
  if (r->ConstrainToNPCForwardVector) {
    const xMat4x3* f = npcBase->GetMat();
    const float dx = pos.x - f->pos.x, dz = pos.z - f->pos.z;
    pos = f->pos + f->at * std::sqrt(dx * dx + dz * dz);
  }
  return true;
}

eTaskState zNPCBTWriteSpawnerInfoAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_SpawnerInfo>(actionAsset);
  if (!r) return eTaskState_Fail;
  using Spawner = Vuva::SpawnerUnion;
  const u64 uid =
      UidOfUnion(r->SpawnerType, Spawner::eSpawnerType_SpawnerAsset, Spawner::eSpawnerType_BlackboardUID, btClient);
  // The cast also turns away an object that is not a spawner, which then fails like a missing one.
  auto* spawner = dynamic_cast<zNPCSpawner*>(uid ? zSceneFindObject(uid) : nullptr);
  const u32 key = r->DestinationVariable;
  // Unlike the position actions, key 0 has no default variable here and fails.
  if (!spawner || !key) return eTaskState_Fail;
  switch (static_cast<u32>(r->InfoType)) {
    case Vuva::eInfoType_SpawnedCount:
      return Done(Write<int>(btClient, key, static_cast<int>(spawner->GetSpawnedCount())));
    case Vuva::eInfoType_UnspawnedCount:
      return Done(Write<int>(btClient, key, static_cast<int>(spawner->GetUnspawnedCount())));
    default:
      return eTaskState_Fail;
  }
}

eTaskState zNPCBTWriteBonePositionAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_BonePosition>(actionAsset);
  if (!r) return eTaskState_Fail;
  using Source = Vuva::SourceUnion;
  const u64 uid = UidOfUnion(r->SourceType, Source::eSourceType_Widget, Source::eSourceType_Variable, btClient);
  auto* platform = dynamic_cast<xEnt*>(uid ? zSceneFindObject(uid) : nullptr);
  // Other entity kinds are refused even if they have a model.
  const World::xJQModel* model = platform && platform->baseType == kTypePlatform ? platform->jqModel.data : nullptr;
  if (!model) return eTaskState_Fail;
  xMat4x3 bone;
  xModelGetBoneMatScaled(&bone, model, r->Bone);
  return Done(Write<xVec3>(btClient, r->DestinationVariableName, bone.pos));
}

eTaskState zNPCBTWriteNetworkMovePointAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_NetworkMovePoint>(actionAsset);
  xMovePoint* network = npcBase ? npcBase->npcMovePointNetwork : nullptr;
  if (!r || !network) return eTaskState_Fail;
  const zNPCPerception* perception = npcBase->GetPerception();
  const xEnt* target = perception ? perception->GetMainTarget() : nullptr;
  const u32 type = r->Type;
  xMovePoint* mp = nullptr;
  // A random point needs neither a target nor a position to measure from, so it is settled first.
  if (type == Vuva::eMovePointType_Random) {
    mp = network->NetworkGetRandom(false);
  } else if (type <= Vuva::eMovePointType_FarthestToMe && (type >= Vuva::eMovePointType_ClosestToMe || target)) {
    // Relies on the order of the enum: types from ClosestToMe up to FarthestToMe measure from the
    // NPC, those below it from the main target. The condition above has already made sure that a
    // target exists for the latter, so reordering the enum would break both.
    const xVec3 from = type >= Vuva::eMovePointType_ClosestToMe ? npcBase->GetPosition() : target->GetPosition();
    switch (type) {
      case Vuva::eMovePointType_Closest:
      case Vuva::eMovePointType_ClosestToMe:
        mp = network->NetworkGetClosestXZ(from);
        break;
      case Vuva::eMovePointType_ClosestInRange:
      case Vuva::eMovePointType_ClosestToMeInRange:
        mp = network->NetworkGetClosestInRangeXZ(from, r->MinDist, r->MaxDist);
        break;
      default:  // eMovePointType_Farthest, eMovePointType_FarthestToMe
        mp = network->NetworkGetFarthestXZ(from);
        break;
    }
  }
  // The target goes first; if that write fails, the destination is left untouched.
  if (!mp || !Write<xMovePoint*>(btClient, NPC_VAR_TARGET_MP, mp)) return eTaskState_Fail;
  return Done(Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION, mp->GetPos()));
}

eTaskState zNPCBTWriteBlackboardUidPosition::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_BlackboardUidPosition>(actionAsset);
  Vuva::uid v{};
  // A uid of 0 names no object and fails before the scene is searched.
  if (!r || !btClient || !btClient->blackboard.Read<Vuva::uid>(r->VariableName, v) || !static_cast<u64>(v))
    return eTaskState_Fail;
  xBase* o = zSceneFindObject(static_cast<u64>(v));
  if (!o) return eTaskState_Fail;
  xVec3 pos{};
  // The type number decides which class the pointer is cast to. The casts are static and check
  // nothing, so a case must name the class that really has that number.
  switch (o->baseType) {
    case 72:
    case 73:
    case 287:
      pos = static_cast<xEnt*>(o)->GetPosition();
      break;
    case xMovePoint::kRTTID:
      pos = static_cast<xMovePoint*>(o)->GetPos();
      break;
    case zDirection::kRTTID:
      static_cast<zDirection*>(o)->GetLocation(&pos);
      break;
    case zCoverSpot::kRTTID:
      pos = static_cast<zCoverSpot*>(o)->transform.pos;
      break;
    default:
      return eTaskState_Fail;
  }
  const u32 key = r->DestinationVariableName;
  Write<xVec3>(btClient, key ? key : static_cast<u32>(NPC_VAR_CURRENT_DESTINATION), pos);
  return eTaskState_Complete;
}

eTaskState zNPCBTWriteCoverPosition::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_CoverPosition>(actionAsset);
  // A missing NPC or one that is not generic gives null, and so ends as no cover spot.
  const auto* generic = dynamic_cast<const zNPCGeneric*>(npcBase);
  const zCoverSpot* spot = generic ? generic->GetCoverSpot() : nullptr;
  if (!r || !spot) return eTaskState_Fail;
  xVec3 pos{};
  spot->GetCoverActionLocation(static_cast<Vuva::eCoverAction>(static_cast<u32>(r->CoverAction)), &pos);
  Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION, pos);
  return eTaskState_Complete;
}

// --- Positions --------------------------------------------------------------------------------------

eTaskState zNPCBTWriteInsideWallnetAction::Update(float) {
  const auto* r = Record<Vuva::Action_NPC_Write_InsideWallnet>(actionAsset);
  xVec3 pos{};
  // The same variable is input and output: FindInsideWNPos reads the position from it and the
  // corrected one replaces it. On failure the old value stays.
  return Done(r && FindInsideWNPos(pos) && Write<xVec3>(btClient, r->VariableName, pos));
}

bool zNPCBTWriteInsideWallnetAction::FindInsideWNPos(xVec3& pos) {
  const auto* r = Record<Vuva::Action_NPC_Write_InsideWallnet>(actionAsset);
  const zWallNet* net = NetOf(npcBase);
  if (!r || !net || !btClient || !btClient->blackboard.Read<xVec3>(r->VariableName, pos)) return false;
  const float radius = npcBase ? npcBase->GetBoundRadiusXZ() : 1.0f;
  const float d = r->DistanceFromEdge;
  zWallNetPositionXZ at;
  at.SetupPosition(pos, net);
  // A position that already has enough room from the edge is returned unchanged.
  if (at.IsRInsideXZ(radius + d)) return true;
  // Asks for the body radius plus the wanted distance first, then settles for the radius alone.
  // With a radius of 0.5 and a distance of 1 it tries 1.5 and then 0.5, and gives up if neither
  // fits.
  if (!at.MakeValidByMovingInside(radius + d) && !at.MakeValidByMovingInside(radius)) return false;
  pos = at.curPos;
  return true;
}

eTaskState zNPCBTWriteWanderPositionAction::Update(float) {
  xVec3 pos{};
  return Done(FindWanderPosition(pos) && Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION, pos));
}

bool zNPCBTWriteWanderPositionAction::FindWanderPosition(xVec3& pos) {
  const auto* r = Record<Vuva::Action_NPC_Write_WanderPosition>(actionAsset);
  if (!r || !npcBase) return false;
  const float radius = r->Radius;
  const xMovePoint* mp = npcBase->npcMovePoint;
  if (const zWallNet* net = NetOf(npcBase)) {
    // Without a positive radius the whole net is open to the choice, and no centre is needed.
    if (radius <= 0.0f) return zIWallNet::FindRandomPositionOnWallNetXZ(net, pos);
    // The anchor flag has an effect only if the NPC has a move point; otherwise the NPC's own
    // position is the centre.
    const xVec3 centre = r->UseMovePointAsAnchor && mp ? mp->GetPos() : npcBase->GetPosition();
    return zIWallNet::FindRandomPositionOnWallNetXZ(net, centre, radius, pos);
  }
  // Without a net the direction is drawn within a quarter turn to either side of the NPC's facing,
  // so it does not turn back on itself.
  const float yaw = xrand_RandomFloatRange(-1.5707964f, 1.5707964f);
  float distance = 0.0f;
  // A radius of 8 draws from 1 to 8 and one of 0.5 from 0 to 0.5, because a lower bound of 1 would
  // exceed it. No radius draws from 1 to 5.
  if (radius > 1.0f)
    distance = xrand_RandomFloatRange(1.0f, radius);
  else if (radius > 0.0f)
    distance = xrand_RandomFloatRange(0.0f, radius);
  else
    distance = xrand_RandomFloatRange(1.0f, 5.0f);
  const xMat4x3* frame = npcBase->GetMat();
  xMat3x3 turned{};
  xMat3x3RMulRotY(&turned, frame, yaw);
  // The move point is the centre only with a positive radius, but the direction still comes from
  // the NPC's facing.
  pos = (radius > 0.0f && mp ? mp->GetPos() : frame->pos) + turned.at * distance;
  return true;
}

eTaskState zNPCBTWritePlayerPositionAction::Update(float) {
  xVec3 pos{};
  return Done(FindPlayerPos(pos) && Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION, pos));
}

bool zNPCBTWritePlayerPositionAction::FindPlayerPos(xVec3& pos) {
  const auto* r = Record<Vuva::Action_NPC_Write_PlayerPosition>(actionAsset);
  if (!r || !npcBase) return false;
  xVec3 offset{};
  GetOffsetFromUnion(BlackboardOf(btClient), r->OffsetValue, &offset);
  const u32 key = r->PlayerVariable;
  // A key whose variable holds no player fails; the closest player is used for key 0 alone.
  zNetPlayer* player = key ? ReadOr<zNetPlayer*>(btClient, key, nullptr)
                           : npcBase->GetClosestPlayerOnWallnet(r->IgnoreHeight != 0);
  if (!player) return false;
  pos = player->GetMat()->pos;
  if (r->Predict) player->Predict(&pos, r->TimeIntoFuture, 1.0f, r->UseTurn != 0, r->UseY != 0, 0.0f);
  // After the prediction, so that a predicted height is replaced too, and before the offset, whose
  // y still counts.
  if (r->IgnoreHeight) pos.y = npcBase->GetPosition().y;
  // The camera frame turns by the camera of the player's viewport.
  float yaw = 0.0f;
  if (r->OffsetType == Vuva::eOffsetType_CameraFrame) {
    const zCam* cam = zViewportGetCamera(player->viewportIndex);
    if (!cam) return false;
    yaw = YawOf(cam->mat);
  }
  // Height is passed as not ignored because pos was already levelled with the NPC above when the
  // record asks for it.
  AddOffset(r->OffsetType, offset, npcBase, *player->GetMat(), yaw, false, pos);
  return true;
}

eTaskState zNPCBTWriteCurrentPosition::Update(float) {
  xVec3 pos{};
  return Done(FindCurrentPos(pos) && Write<xVec3>(btClient, NPC_VAR_CURRENT_DESTINATION, pos));
}

bool zNPCBTWriteCurrentPosition::FindCurrentPos(xVec3& pos) {
  const auto* r = Record<Vuva::Action_NPC_Write_CurrentPosition>(actionAsset);
  if (!r || !npcBase) return false;
  const xVec3 offset{r->Offset[0], r->Offset[1], r->Offset[2]};
  // The record's offset is in the NPC's own frame, so it turns and moves with the NPC.
  xMat4x3ToWorld(&pos, npcBase->GetMat(), &offset);
  if (!r->ConstrainToWallnet) return true;
  const zWallNet* net = NetOf(npcBase);
  // A missing net is treated as no triangle, so the test below also guarantees that net is not
  // null where it is used next.
  const int tri = net ? net->FindTriangleIDXZ(pos) : zWallNet::kNoTriangle;
  if (tri == zWallNet::kNoTriangle) return false;
  float y = pos.y;
  // The height is taken from the triangle under the point and replaces the one the offset gave.
  if (!net->FindYOnTriangleFromXZ(tri, pos.x, pos.z, y)) return false;
  pos.y = y;
  return true;
}

// --- Flying positions ---------------------------------------------------------------------------------

float BT_Utility::CalcFlyingNPCsAdjustedY(const Vuva::FlyingNPCHeightAdjustment* adjustment, const zNPCBase* npc,
                                          const xVec3& pos) {
  if (!adjustment) return pos.y;
  switch (static_cast<u32>(adjustment->HeightAdjustmentType)) {
    case Vuva::eHeightAdjustment_Fixed:
      // Relative to the height found: 2 with an offset of 3 gives 5.
      return pos.y + adjustment->Fixed.YOffset;
    case Vuva::eHeightAdjustment_HeightFromWN: {
      const zWallNet* net = NetOf(npc);
      const int tri = net ? net->FindTriangleIDXZ(pos) : zWallNet::kNoTriangle;
      float y = pos.y;
      // Off the net, or with no net at all, the height stays as it was.
      if (tri == zWallNet::kNoTriangle || !net->FindYOnTriangleFromXZ(tri, pos.x, pos.z, y)) return pos.y;
      // Measured from the net and not from pos: net height 1 and Height 4 give 5, whatever pos.y
      // was.
      return y + adjustment->HeightFromWN.Height;
    }
    case Vuva::eHeightAdjustment_SpawnHeight: {
      const Vuva::NPCAsset* asset = npc ? npc->GetNPCAsset() : nullptr;
      // The y of the position in the NPC's asset replaces the height found; without an asset the
      // height is kept.
      return asset ? static_cast<float>(asset->EntAsset.Pos[1]) : pos.y;
    }
    default:
      return pos.y;
  }
}

namespace {

template <class R>
bool AdjustHeight(const Vuva::ActionBase* asset, const zNPCBase* npc, xVec3& pos) {
  const auto* r = Record<R>(asset);
  if (!r) return false;
  // Only y changes; x and z decide where the net height is looked up, so they must be final by
  // now.
  pos.y = BT_Utility::CalcFlyingNPCsAdjustedY(&r->HeightAdjustment, npc, pos);
  return true;
}

}  // namespace

// The base search views the same asset as the plain record, so the flying record must keep those
// fields at the same places. The base runs first, and a failure there skips the height step.
bool zNPCFlyingBTWriteInsideWallnetAction::FindInsideWNPos(xVec3& pos) {
  return zNPCBTWriteInsideWallnetAction::FindInsideWNPos(pos) &&
         AdjustHeight<Vuva::Action_NPC_Flying_Write_InsideWallnet>(actionAsset, npcBase, pos);
}

bool zNPCFlyingBTWriteWanderPositionAction::FindWanderPosition(xVec3& pos) {
  return zNPCBTWriteWanderPositionAction::FindWanderPosition(pos) &&
         AdjustHeight<Vuva::Action_NPC_Flying_Write_WanderPosition>(actionAsset, npcBase, pos);
}

// The height is corrected after prediction and offset, so a net height is taken under the final
// point and not under the player.
bool zNPCFlyingBTWritePlayerPositionAction::FindPlayerPos(xVec3& pos) {
  return zNPCBTWritePlayerPositionAction::FindPlayerPos(pos) &&
         AdjustHeight<Vuva::Action_NPC_Flying_Write_PlayerPosition>(actionAsset, npcBase, pos);
}

bool zNPCFlyingBTWriteCurrentPosition::FindCurrentPos(xVec3& pos) {
  if (!zNPCBTWriteCurrentPosition::FindCurrentPos(pos)) return false;
  // Not tested for null, because the base search has already failed if the asset is missing.
  const auto* r = Record<Vuva::Action_NPC_Flying_Write_CurrentPosition>(actionAsset);
  // A position constrained to the net keeps the net's height; the adjustment applies to free
  // positions only.
  return r->ConstrainToWallnet || AdjustHeight<Vuva::Action_NPC_Flying_Write_CurrentPosition>(actionAsset, npcBase, pos);
}
