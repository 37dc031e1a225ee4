// The move-to family: walking an NPC to a destination with the move-to
// control, straight or along a path found on the wall nets, and the kinds
// that differ in where the destination lies (a point of interest, the
// nearest player, the first player, away from a player, random points, an
// orbit, the move-point network with lanes).
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xRand.h"
#include "Engine/Math/Vector.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCPointOfInterest.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace {

// Squared and without height, so compare it with squared ranges.
float MoveDistXZ2(const xVec3& a, const xVec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

float MoveDotXZ(const xVec3& a, const xVec3& b) { return a.x * b.x + a.z * b.z; }

// (v with height 0) normalised; +X when it has no length.
xVec3 FlatDirection(xVec3 v) {
  v.y = 0.0f;
  const float len = v.length();
  return len > 0.0f ? v / len : xVec3{1, 0, 0};
}

const zPlayerContainer* MovePlayers() { return globals.players; }

// Key 0 means no variable was chosen. A missing or null entry falls back to the current player,
// and the result can still be null.
zNetPlayer* PlayerFromBoard(const zBlackboard* bb, u32 key) {
  zNetPlayer* p = nullptr;
  if (bb && key != 0) bb->Read<zNetPlayer*>(key, p);
  if (!p && bb) bb->Read<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, p);
  return p;
}

}  // namespace

// --- Movement limits and walkable lines ----------------------------------------------------

void BT_Utility::SetMovementLimits(zNPCBase* npc, zNPCSteering* steering, zNPCSteeringControl* control,
                                   eNPCMoveType moveType, float maxSpeed, float maxAcc, float turningRadius,
                                   float turnSpring, float maxDrunkenAngle, float maxDrunkenAngleChange,
                                   float drunkenTaperDistance, bool startDrunk, bool resetDrunkenness) {
  if (!control) return;
  // For a named style the template's values replace the arguments, so the caller's numbers count
  // just for eNPCMoveType_Custom.
  if (moveType != eNPCMoveType_Custom) {
    const zNPCTemplate* t = npc ? npc->GetNPCTemplate() : nullptr;
    if (t && moveType < zNPCTemplate::kMoveStyles) {
      const MoveData& m = t->moveData[moveType];
      maxSpeed = m.maxSpeed;
      maxAcc = m.maxAcceleration;
      turningRadius = m.turningRadius;
      turnSpring = m.turnSpring;
      maxDrunkenAngle = m.maxDrunkenAngle;
      maxDrunkenAngleChange = m.maxDrunkenAngleChange;
      drunkenTaperDistance = m.drunkenTaperDistance;
      startDrunk = m.startDrunk;
      resetDrunkenness = m.resetDrunkenness;
    } else {
      // With no template, or a style outside its table, -1 marks the values as unset and the tests
      // below leave the present settings alone.
      maxSpeed = maxAcc = turningRadius = turnSpring = -1.0f;
      maxDrunkenAngle = maxDrunkenAngleChange = drunkenTaperDistance = -1.0f;
      startDrunk = resetDrunkenness = false;
    }
  }
  // Written before the next line reads it back. When maxSpeed is unset, the turning limit is
  // derived from the speed limit already in the control.
  if (maxSpeed > 0.0f) control->speedLimitXZ = maxSpeed;
  // The sideways acceleration needed to hold a circle is speed squared over radius: speed 6 on
  // radius 3 needs 12. It goes into the x component, the other two carry the ordinary limit.
  const float sideways = turningRadius > 0.0f ? control->speedLimitXZ * control->speedLimitXZ / turningRadius : 0.0f;
  if (maxAcc > 0.0f) {
    if (turningRadius > 0.0f)
      control->SetMaxAcc(xVec3{sideways, maxAcc, maxAcc});
    else
      control->SetMaxAcc(maxAcc);
  } else if (turningRadius > 0.0f) {
    // A radius without an acceleration changes the sideways part and carries the control's present
    // limit over to the other axes.
    const float a = control->maxAcc;
    control->SetMaxAcc(xVec3{sideways, a, a});
  }
  if (!steering) return;
  // Only exactly -1 means unset here, so 0 is a usable value that switches to zero spring, angle
  // or taper.
  if (turnSpring != -1.0f) steering->turnSpringK = turnSpring;
  if (maxDrunkenAngle != -1.0f) steering->maxDrunkenAngle = maxDrunkenAngle;
  if (maxDrunkenAngleChange != -1.0f) steering->maxDrunkenAngleChange = maxDrunkenAngleChange;
  if (drunkenTaperDistance != -1.0f) steering->drunkenTaperDistance = drunkenTaperDistance;
  if (resetDrunkenness) steering->drunkenAngle = 0.0f;
  steering->startDrunk = startDrunk;
}

void BT_Utility::SetMovementLimits(zNPCBase* npc, zNPCSteeringControl* control, eNPCMoveType moveType,
                                   const Vuva::NPC_Action_MovementData& d) {
  // The record holds the two drunken angles in degrees, while the steering receives radians.
  SetMovementLimits(npc, npc ? npc->GetSteering() : nullptr, control, moveType, d.MaxSpeed, d.MaxAcceleration,
                    d.TurningRadius, d.TurnSpring, d.MaxDrunkenAngle * xDEG2RAD,
                    d.MaxDrunkenAngleChange * xDEG2RAD, d.DrunkenTaperDistance, d.StartDrunk != 0,
                    d.ResetDrunkenness != 0);
}

// True when both points lie on the same wall net and the straight line between them meets none of
// its boundary edges, seen from above. Null arguments and points off the net give false.
bool BT_Utility::IsWalkable(const zNPCBase* npc, const xVec3* a, const xVec3* b) {
  if (!a || !b || !npc) return false;
  xBase* user = const_cast<zNPCBase*>(npc);
  const zWallNet* net = zIWallNet::FindWallNet(*a, eWallNetUserType_NPC, user, nullptr, true);
  // Two different nets are refused even if they touch, because the edge test below knows the edges
  // of one net.
  if (!net || zIWallNet::FindWallNet(*b, eWallNetUserType_NPC, user, nullptr, true) != net) return false;
  const float sx = b->x - a->x, sz = b->z - a->z;
  for (int e = 0; e < net->GetNumberOfBoundEdges(); ++e) {
    const zWallNetEdge* edge = net->GetEdge(e);
    const xVec3 p = net->GetVertex(edge->srcVertex), q = net->GetVertex(edge->dstVertex);
    const float ex = q.x - p.x, ez = q.z - p.z;
    const float denom = sx * ez - sz * ex;
    if (denom == 0.0f) continue;  // parallel: never crossed
    const float wx = p.x - a->x, wz = p.z - a->z;
    // Solves a + t*s = p + u*e with 2D cross products. For a line from (0,0) to (10,0) and an edge
    // from (5,-5) to (5,5), denom is 100 and both t and u are 0.5, so the edge blocks the line.
    const float t = (wx * ez - wz * ex) / denom;  // along a-b
    const float u = (wx * sz - wz * sx) / denom;  // along the edge
    // The ends are included, so merely touching a boundary edge already makes the line unwalkable.
    if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f) return false;
  }
  return true;
}

xMovePoint* BT_Utility::NetworkGetClosestWalkable(const zNPCBase* npc, xMovePoint* mp, const xVec3& pos) {
  constexpr int kMaxPoints = 200;
  if (!mp) return nullptr;
  xMovePoint* points[kMaxPoints];
  // A network of 200 or more points is refused outright rather than searched in part, and the
  // caller gets null as if no point were reachable.
  if (mp->NetworkGetNumberOfMPs() >= kMaxPoints) return nullptr;
  const int n = mp->NetworkFillMovepoints(points, kMaxPoints);
  xMovePoint* best = nullptr;
  float bestD2 = 0.0f;
  for (int i = 0; i < n; ++i) {
    const xVec3& at = points[i]->GetPos();
    // Reachability goes before distance: a nearer point behind a wall loses to a farther one in
    // the open.
    if (!IsWalkable(npc, &pos, &at)) continue;
    const float d2 = MoveDistXZ2(pos, at);
    if (!best || d2 < bestD2) {
      best = points[i];
      bestD2 = d2;
    }
  }
  return best;
}

// --- The base action -----------------------------------------------------------------------

const Vuva::Action_NPC_MoveTo& zNPCBTMoveToAction::Record() const { return *asset; }

// False as well while no record has been fetched, in which case destinations go straight to the
// control.
bool zNPCBTMoveToAction::UsesPathFinding() const { return asset && asset->UsePathFinding != 0; }

zBlackboard* zNPCBTMoveToAction::Board() const { return btClient ? &btClient->blackboard : nullptr; }

void zNPCBTMoveToAction::Setup(const Vuva::ActionBase*) {
  asset = &zBTRecord<Vuva::Action_NPC_MoveTo>(actionAsset);
  // End relies on this flag to leave a path finder alone that was never set up.
  pathFinderSetupDone = false;
}

// Copies the record's movement settings into the steering control. It has to run before anything
// that adjusts the control, such as the FAST_MOVE speed-up or FlyingFix, or those changes could be
// overwritten.
void zNPCBTMoveToAction::InitMovement() {
  asset = &zBTRecord<Vuva::Action_NPC_MoveTo>(actionAsset);
  const Vuva::NPC_Action_MovementData& m = asset->MovementData;
  zNPCSteeringMoveToControl* c = SteeringControl();
  BT_Utility::SetMovementLimits(npcBase, c, static_cast<eNPCMoveType>(static_cast<u32>(m.MoveType)), m);
  c->headingCalcType = static_cast<eHeadingCalcType>(static_cast<u32>(m.Heading));
  const float tol = m.ArriveTolerance;
  c->arriveTolerance2 = tol * tol;
  c->arriveToDest = m.Arrive != 0 ? 1 : 0;
  // Stuck time left from an earlier run must not make the new one fail.
  stuckCheck.timer = 0.0f;
  c->wallAvoidanceData.enabled = asset->CheckForWallNetEdges != 0;
  c->useWallNet = asset->CheckForWallNetEdges != 0;
  c->objectAvoidanceData.enabled = asset->EnableObjectAvoidance != 0;
}

void zNPCBTMoveToAction::InitPathFinder() {
  if (!UsesPathFinding() || !npcBase) return;
  pathFinder.Setup(npcBase);
  costCalculator.npcBase = npcBase;
  pathFinder.SetCostCalculator(&costCalculator);
  actionCode = eNavLinkActionCode_None;
  // Zero timers let the first UpdateDestination start a search at once.
  updateDestTimer = updatePathTimer = 0.0f;
  // While a search is running the control's destination is not touched, so the NPC aims at its own
  // position until the first path point is known.
  SteeringControl()->destination.Set(npcBase->GetPosition());
  pathFinderSetupDone = true;
}

// Lets a flying NPC steer in height too; a walking one keeps the control's settings.
void zNPCBTMoveToAction::FlyingFix() {
  if (!npcBase || !npcBase->flying) return;
  SteeringControl()->ignoreYComponent = false;
  SteeringControl()->wanderData.ignoreY = false;
}

void zNPCBTMoveToAction::StartMoving(const char* name) {
  actionAnim.Init(name, 0.2f, 0.0f);
  actionAnim.StartOnNPC(npcBase, false);
  // Read after the start, because Update multiplies this base speed by the NPC's movement
  // multiplier.
  animationSpeed = npcBase->GetCurAnimSpeed();
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(SteeringControl());
}

// Settings come first, then the path finder, then the destination, since SetDestination may
// already launch a search and IsArrived needs the result of all three.
void zNPCBTMoveToAction::Begin() {
  if (!npcBase) return;
  InitMovement();
  InitPathFinder();
  UpdateDestination();
  FlyingFix();
  // An NPC that is already there gets no animation and no steering control; Update makes its own
  // arrival test afterwards.
  if (IsArrived()) return;
  const char* name = "MOVE";
  if (Record().FastMove != 0) {
    name = "FAST_MOVE";
    // Raises the limit that InitMovement left, for example from 4 to 6. The sideways acceleration
    // stays the one derived from the lower speed.
    SteeringControl()->speedLimitXZ *= 1.5f;
  }
  StartMoving(name);
  // A zero vector makes the dot product in Update zero, so an exact arrival can count on the first
  // tick.
  oldVelocity = xVec3{0, 0, 0};
}

void zNPCBTMoveToAction::UpdateDestination() {
  xVec3 dest;
  // Without a value on the blackboard the previous destination stays in force.
  if (const zBlackboard* bb = Board(); bb && bb->Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, dest)) SetDestination(dest);
}

void zNPCBTMoveToAction::SetDestination(const xVec3& v) {
  // With path finding, v is just the goal, and UpdatePathFinding hands the control one path point
  // after another. Otherwise the control heads straight for v.
  if (UsesPathFinding())
    UpdateFinalDestination(v);
  else
    SteeringControl()->destination.Set(v);
}

void zNPCBTMoveToAction::UpdateFinalDestination(const xVec3& v) {
  // A new goal is dropped while the wait from the last search runs, while a navigation link action
  // is under way, or when it lies within about 0.32 units of the old one (0.1 squared). Callers
  // that repeat their request each tick get it through later.
  if (updateDestTimer > 0.0f || actionCode != eNavLinkActionCode_None || MoveDistXZ2(finalDest, v) <= 0.1f ||
      !UsesPathFinding() || !npcBase) {
    return;
  }
  finalDest = v;
  const xVec3 from = npcBase->GetPosition();
  pathFinder.FindPath(&from, &finalDest, npcBase->GetBoundRadiusXZ(), eWallNetUserType_NPC);
  const float dist = std::sqrt(MoveDistXZ2(from, finalDest));
  // Far goals are searched again less often: 0.2 s close by, 1.6 s at 30 units, and 3 s from 60
  // units on.
  updateDestTimer = 0.2f + 2.8f * std::clamp(dist / 60.0f, 0.0f, 1.0f);
  updatePathTimer = 4.0f;
}

void zNPCBTMoveToAction::UpdatePathFinding(float dt) {
  if (!UsesPathFinding() || !npcBase) return;
  const xVec3 pos = npcBase->GetPosition();
  const float radius = npcBase->GetBoundRadiusXZ();
  // Searches again about every 4 seconds even if the goal stands still. A timer of 0 goes negative
  // on the first tick with time in it and so triggers a search at once.
  if (updatePathTimer >= 0.0f) {
    updatePathTimer -= dt;
    if (updatePathTimer < 0.0f) {
      pathFinder.FindPath(&pos, &finalDest, radius, eWallNetUserType_NPC);
      updatePathTimer = 4.0f;
    }
  }
  if (updateDestTimer > 0.0f) updateDestTimer -= dt;
  eNavLinkActionCode code = eNavLinkActionCode_None;
  pathResult = pathFinder.EvaluatePath(&pos, &currentDest, radius, &code);
  zNPCSteeringMoveToControl* c = SteeringControl();
  switch (pathResult) {
    // Keeps the present destination and action code until the search has an answer.
    case ePathEvalResult_Searching:
      return;
    case ePathEvalResult_NoPath_OutsideOfWallNet:
    case ePathEvalResult_NoPath_NoConnection:
    case ePathEvalResult_NoPath_InvalidSetup:
    case ePathEvalResult_PathEnd:
      // On the last leg, and also when there is no path, the NPC heads straight for the goal. This
      // copy also makes the exact comparison in IsArrived succeed.
      currentDest = finalDest;
      actionCode = eNavLinkActionCode_None;
      break;
    default:
      actionCode = code;
      break;
  }
  c->destination.Set(currentDest);
  // Arrival is switched on for the last leg alone, so the points along the way are passed without
  // it. This replaces the value InitMovement set.
  c->arriveToDest = pathResult == ePathEvalResult_PathEnd && Record().MovementData.Arrive != 0 ? 1 : 0;
}

bool zNPCBTMoveToAction::IsArrived() const {
  zNPCBTMoveToAction* self = const_cast<zNPCBTMoveToAction*>(this);
  const xVec3* dest = self->SteeringControl()->GetReachableDest();
  // Reaching a point along the path is no arrival: the control must be aiming at the final goal
  // itself.
  if (UsesPathFinding() && (!dest || *dest != finalDest)) return false;
  // Without path finding, having no reachable destination counts as arrived, so the action does
  // not run on with nowhere to go.
  if (!dest || !npcBase) return true;
  const float tol = Record().MovementData.ArriveTolerance;
  const xVec3 pos = npcBase->GetPosition();
  const float rXZ = npcBase->npcBound.GetBoundMinRadiusXZ();
  if (npcBase->flying) {
    // In flight the height counts too, and the smaller of the two body radii is used.
    const float r = std::min(rXZ, npcBase->GetBoundRadiusY());
    return (pos - *dest).length2() < r * r + tol * tol;
  }
  // Radius and tolerance are added as squares: 0.5 and 1 give 1.25, a reach of about 1.12 units
  // and not 1.5.
  return MoveDistXZ2(pos, *dest) < rXZ * rXZ + tol * tol;
}

// One tick refreshes the destination and path, steers, and then decides in order: animation
// finished, arrived, stuck, still running. Steering has to follow the path update to use this
// tick's point.
eTaskState zNPCBTMoveToAction::Update(float dt) {
  if (!npcBase || !asset) return eTaskState_Fail;
  const Vuva::NPC_Action_MovementData& m = Record().MovementData;
  zNPCSteering* steering = npcBase->GetSteering();
  UpdateDestination();
  // Moves the steering onto the net where the path starts before this tick's steering is applied.
  if (pathFinder.sourceWN && steering) steering->SwitchWallNet(const_cast<zWallNet*>(pathFinder.sourceWN));
  UpdatePathFinding(dt);
  // The landing point travels as three floats at offsets 0, 4 and 8. The event is sent on each
  // tick in which the path still reports a jump.
  if (actionCode == eNavLinkActionCode_Jump) {
    Vuva::EventAny p(12);
    p.SetF32(0, currentDest.x);
    p.SetF32(4, currentDest.y);
    p.SetF32(8, currentDest.z);
    zEntEvent(npcBase, npcBase, kEventJumpTo, &p);
  }
  if (steering) {
    steering->ApplySteering(dt);
    // Comes after ApplySteering so that the wanted velocity belongs to this tick.
    stuckCheck.Update(steering->GetWantedVel(true), npcBase->GetVelocity(), dt, npcBase);
  }
  const bool animDone = npcBase->IsAnimationStopped(actionAnim.animStateID);
  // With this option the end of the animation completes the action, whether or not the NPC has
  // arrived.
  if (Record().ExitWhenAnimationIsDone != 0 && animDone) {
    if (m.StopAtExit != 0) npcBase->KillVelocity();
    return eTaskState_Complete;
  }
  const bool arrivedNow = endWhenArrived && IsArrived();
  if (arrivedNow) {
    bool counts = true;
    if (m.ArriveExactly != 0) {
      // An exact arrival waits until the NPC has stopped or turned back since the last tick, which
      // means it has reached or overshot the point. Velocities (2,0,0) then (1,0,0) give 2 and
      // wait; (2,0,0) then (-1,0,0) give -2 and count.
      counts = oldVelocity.dot(npcBase->GetVelocity()) < 1e-5f;
      if (counts) {
        xMat4x3 mat = *npcBase->GetMat();
        const xVec3* dest = SteeringControl()->GetReachableDest();
        // Only the position is replaced, so the NPC keeps its orientation when it is put on the
        // spot.
        mat.pos = UsesPathFinding() || !dest ? finalDest : *dest;
        npcBase->SetFrameFromMat4x3(mat);
      }
    }
    if (counts) {
      // The NPC stops now even if the action goes on below to let its animation finish.
      if (m.Arrive != 0 || m.StopAtExit != 0) npcBase->KillVelocity();
      if (Record().DontExitBeforeAnimationIsDone == 0 || animDone) return eTaskState_Complete;
    }
  } else if (endWhenArrived && stuckCheck.timer >= stuckCheck.stuckTime) {
    // Reached only by actions that end on arrival. The event goes out before the failure is
    // returned, while the action is still current.
    zEntEvent(npcBase, npcBase, kEventStuck);
    return eTaskState_Fail;
  }
  if (m.ArriveExactly != 0) oldVelocity = npcBase->GetVelocity();
  // Keeps the movement animation going for as long as the NPC travels, and picks up the base speed
  // of the new start.
  if (animDone && Record().ExitWhenAnimationIsDone == 0) {
    actionAnim.StartOnNPC(npcBase, false);
    animationSpeed = npcBase->GetCurAnimSpeed();
  }
  // Scales from the stored base, so the multiplier does not pile up tick after tick. A speed of 0
  // is left at 0.
  if (npcBase->GetCurAnimSpeed() != 0.0f) npcBase->SetCurAnimSpeed(animationSpeed * npcBase->movementSpeedMultiplier);
  return eTaskState_Running;
}

void zNPCBTMoveToAction::End() {
  // The search is cancelled before its finder is cleaned up, and neither happens if InitPathFinder
  // never completed.
  if (UsesPathFinding() && pathFinderSetupDone) {
    pathFinder.CancelSearch();
    pathFinder.Cleanup();
  }
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->RemoveControl(SteeringControl());
}

// --- Follow, follow player, escort ---------------------------------------------------------

void zNPCBTMoveToAction::BeginFollowing(bool flyingFix) {
  // Unlike Begin, this makes no arrival test: the animation and the control start even when the
  // target is already within reach, because the target may move off again.
  if (!npcBase) return;
  actionAnim.Init("MOVE", 0.2f, 0.0f);
  InitMovement();
  InitPathFinder();
  UpdateDestination();
  if (flyingFix) FlyingFix();
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(SteeringControl());
  actionAnim.StartOnNPC(npcBase, false);
  animationSpeed = npcBase->GetCurAnimSpeed();
}

void zNPCBTFollowAction::Begin() {
  // Cleared before UpdateDestination runs, so a failed lookup cannot leave the target of an
  // earlier run.
  followed = nullptr;
  BeginFollowing(true);
}

eTaskState zNPCBTFollowAction::Update(float dt) {
  const eTaskState state = zNPCBTMoveToAction::Update(dt);
  // This only reports the arrival; the state passes through unchanged. The player index counts
  // from 0 and is printed from 1.
  if (state == eTaskState_Complete && npcBase)
    if (const auto* player = dynamic_cast<const zNetPlayer*>(followed))
      OSReport("NPC %016llx: reached player %d\n", static_cast<unsigned long long>(npcBase->id),
               player->GetPlayerIndex() + 1);
  return state;
}

void zNPCBTFollowAction::UpdateDestination() {
  const Vuva::Action_NPC_Follow& r = zBTRecord<Vuva::Action_NPC_Follow>(actionAsset);
  xMat4x3 mat;
  const xBase* object = nullptr;
  // If the point of interest cannot be found, the last target and destination stay.
  if (!npcBase || !BT_Utility::GetPointOfInterest(npcBase, &r.PointOfInterest, &mat, &object)) return;
  followed = object;
  xVec3 dest = mat.pos;
  const float predict = r.PredictionTime;
  // Only a player is led, and only with a positive prediction time; other targets use their
  // present position.
  if (auto* player = dynamic_cast<zNetPlayer*>(const_cast<xBase*>(object)); player && predict > 0.0f)
    player->Predict(&dest, predict, 1.0f, true, false, 0.0f);
  // The centre height only for an entity (a point without one has no box).
  if (r.UseBoundingBoxCenter != 0) {
    if (auto* ent = dynamic_cast<const xEnt*>(object)) {
      Math::Vector centre;
      // Adds the height of the centre above the target's origin and keeps the predicted x and z.
      // An origin at 2 and a centre at 3 raise the destination by 1.
      if (const_cast<xEnt*>(ent)->GetCenterPos(centre)) dest.y += centre.y - mat.pos.y;
    }
  }
  SetDestination(dest);
}

void zNPCBTFollowPlayerAction::Begin() { BeginFollowing(false); }

// Picks the nearest human player again at each call, ignoring height, so the target can change on
// the way. With no human player the old destination stays.
void zNPCBTFollowPlayerAction::UpdateDestination() {
  const zPlayerContainer* players = MovePlayers();
  if (!players || !npcBase) return;
  const xVec3 pos = npcBase->GetPosition();
  const zNetPlayer* nearest = nullptr;
  float best = 0.0f;
  for (int i = 0; i < players->numPlayers; ++i) {
    const zNetPlayer* p = (*players)[i];
    if (!p || p->IsAI()) continue;
    const float d2 = MoveDistXZ2(p->GetPosition(), pos);
    if (!nearest || d2 < best) {
      nearest = p;
      best = d2;
    }
  }
  if (nearest) SetDestination(nearest->GetPosition());
}

void zNPCBTEscortAction::Begin() {
  if (!npcBase) return;
  actionAnim.Init("MOVE", 0.2f, 0.0f);
  actionAnim.StartOnNPC(npcBase, false);
  animationSpeed = npcBase->GetCurAnimSpeed();
  InitMovement();
  InitPathFinder();
  UpdateDestination();
  FlyingFix();
  // The control handed to the steering gets fixed, generous limits here instead of those of the
  // move style.
  escortControl.speedLimitXZ = 100.0f;
  escortControl.speedLimitY = 100.0f;
  escortControl.SetMaxAcc(100.0f);
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(&escortControl);
  // Makes Update skip both the arrival and the stuck test, so reaching the player does not end the
  // escort.
  endWhenArrived = false;
}

void zNPCBTEscortAction::UpdateDestination() {
  // Takes the player in slot 0, however near the others are.
  const zPlayerContainer* players = MovePlayers();
  if (players && players->numPlayers > 0 && (*players)[0]) SetDestination((*players)[0]->GetPosition());
}

// --- Flee ----------------------------------------------------------------------------------

xVec3 zNPCBTFleeAction::ComputeCandidateDest(int i, float sign, int n, float baseYaw, const xVec3& position) {
  // Spreads n candidates over half a turn to one side, 5 units from the NPC. With n = 7 the step
  // is 30 degrees, so i = 2 with sign -1 lies 60 degrees off baseYaw and i = 6 points the opposite
  // way.
  const float yaw = baseYaw + (xPI / static_cast<float>(n - 1)) * static_cast<float>(i) * sign;
  xVec3 ahead{0, 0, 5};
  ahead.rotateY(yaw);
  return position + ahead;
}

void zNPCBTFleeAction::Begin() {
  if (!npcBase) return;
  const Vuva::Action_NPC_Flee& r = zBTRecord<Vuva::Action_NPC_Flee>(actionAsset);
  const Vuva::NPC_Action_MovementData& m = r.MoveTo.MovementData;
  if (static_cast<u32>(m.MoveType) == eNPCMoveType_Custom)
    actionAnim.Init(m.AnimationName.Get(), 0.2f, 0.0f);
  else
    actionAnim.Init("FLEE", 0.2f, 0.0f);
  InitMovement();
  InitPathFinder();
  // Must be set before UpdateDestination, which otherwise looks for the nearest human player
  // itself.
  player = PlayerFromBoard(Board(), r.PlayerVariable);
  UpdateDestination();
  actionAnim.StartOnNPC(npcBase, false);
  animationSpeed = npcBase->GetCurAnimSpeed();
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(SteeringControl());
}

void zNPCBTFleeAction::UpdateDestination() {
  if (!npcBase) return;
  const Vuva::Action_NPC_Flee& r = zBTRecord<Vuva::Action_NPC_Flee>(actionAsset);
  const xVec3 pos = npcBase->GetPosition();
  const zBlackboard* bb = Board();
  // The flee point wins when both options are set. A direction is turned into a goal 20 times its
  // length ahead of the present position, so that goal moves along with the NPC.
  if (r.UseFleePoint != 0 || r.UseFleeDirection != 0) {
    xVec3 v{0, 0, 0};
    const bool read = bb && bb->Read<xVec3>(r.UseFleePoint != 0 ? NPC_VAR_FLEE_POS : NPC_VAR_FLEE_DIR, v);
    if (!read)
      SetDestination(xVec3{0, 0, 0});
    else
      SetDestination(r.UseFleePoint != 0 ? v : pos + v * 20.0f);
    return;
  }
  // The choice is stored, so the NPC goes on fleeing the same player even if another comes closer
  // later.
  if (!player) {
    const zPlayerContainer* players = MovePlayers();
    float best = 0.0f;
    for (int i = 0; players && i < players->numPlayers; ++i) {
      zNetPlayer* p = (*players)[i];
      if (!p || p->IsAI()) continue;
      const float d2 = (p->GetPosition() - pos).length2();
      if (!player || d2 < best) {
        player = p;
        best = d2;
      }
    }
  }
  if (!player) return;  // no one to flee from: the destination stays
  xVec3 away = pos - player->GetPosition();
  const float len = away.length();
  // Standing exactly on the player gives no direction, so +X is used.
  away = len > 0.0f ? away / len : xVec3{1, 0, 0};
  // Yaw 0 points along +Z, matching the vector ComputeCandidateDest rotates: fleeing along +X
  // gives 90 degrees.
  const float baseYaw = xatan2(away.x, away.z);
  zNPCSteering* steering = npcBase->GetSteering();
  const zWallNet* net = steering ? steering->wallNet : nullptr;
  const zWallNetGroup* group = npcBase->GetWallNetGroup();
  constexpr int kCandidates = 7;
  xVec3 candidate = pos;
  // Starts straight away from the player and fans out in turn: 0, then -30 and +30, -60 and +60
  // degrees, and so on. The first candidate on walkable ground wins, so the NPC bends no further
  // than it must.
  for (int i = 0; i < kCandidates; ++i) {
    for (float sign : {-1.0f, 1.0f}) {
      candidate = ComputeCandidateDest(i, sign, kCandidates, baseYaw, pos);
      // Without a net the first candidate is taken. A group is searched as a whole, so the NPC may
      // flee onto a neighbouring net; a lone net answers 255 when the point is in no triangle.
      const bool taken = !net || (group ? group->FindWallNetWithPos(candidate, nullptr) != nullptr
                                        : net->FindTriangleIDXZ(candidate) != 255);
      if (taken) {
        SetDestination(candidate);
        return;
      }
    }
  }
  SetDestination(candidate);  // the last one tried: towards the player
}

// --- Flutter -------------------------------------------------------------------------------

void zNPCBTFlutterAction::Begin() {
  if (!npcBase) return;
  actionAnim.Init("MOVE", 0.2f, 0.0f);
  InitMovement();
  InitPathFinder();
  if (npcBase->GetNPCTemplate() && npcBase->GetNPCTemplate()->IsFlying()) SteeringControl()->ignoreYComponent = false;
  UpdateDestination();
  actionAnim.StartOnNPC(npcBase, false);
  animationSpeed = npcBase->GetCurAnimSpeed();
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(SteeringControl());
}

// Each call draws a new random point, so this must not run on each tick. That is why Update below
// does not go through the base version, which refreshes the destination every time.
void zNPCBTFlutterAction::UpdateDestination() {
  if (!npcBase) return;
  const Vuva::Action_NPC_Flutter& r = zBTRecord<Vuva::Action_NPC_Flutter>(actionAsset);
  const float minY = r.MinYOffset, maxY = r.MaxYOffset;
  zNPCSteering* steering = npcBase->GetSteering();
  xVec3 point;
  if (steering && steering->wallNet && zIWallNet::FindRandomPositionOnWallNetXZ(steering->wallNet, point)) {
    // On a net the random offset is added to the height of the point found there.
    point.y += xrand_RandomFloatRange(minY, maxY);
  } else {
    xVec3 forward = npcBase->GetHeading();
    // Without a net the point lies 1 to 5 units away, within 90 degrees of the heading. Its height
    // starts from the asset's placed position, not the current one, so the NPC does not drift up
    // or down over time.
    forward.rotateY(xrand_RandomFloatRange(-xPI / 2.0f, xPI / 2.0f));
    point = npcBase->GetPosition() + forward * xrand_RandomFloatRange(1.0f, 5.0f);
    const Vuva::NPCAsset* a = npcBase->GetNPCAsset();
    point.y = xrand_RandomFloatRange(minY, maxY) + (a ? static_cast<float>(a->EntAsset.Pos[1]) : 0.0f);
  }
  SetDestination(point);
}

eTaskState zNPCBTFlutterAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  zNPCSteering* steering = npcBase->GetSteering();
  if (steering) steering->ApplySteering(dt);
  UpdatePathFinding(dt);
  if (steering) stuckCheck.Update(steering->GetWantedVel(true), npcBase->GetVelocity(), dt, npcBase);
  // The animation alone completes the flutter; arriving does not.
  if (npcBase->IsAnimationStopped(actionAnim.animStateID)) return eTaskState_Complete;
  // Arriving and getting stuck both lead to another random point. With path finding,
  // UpdateFinalDestination may still turn it down while its wait runs.
  if (IsArrived() || stuckCheck.timer >= stuckCheck.stuckTime) UpdateDestination();
  return eTaskState_Running;
}

// --- Orbit ---------------------------------------------------------------------------------

void zNPCBTOrbitAction::Begin() {
  zNPCBTMoveToAction::Begin();
  if (!npcBase) return;
  const Vuva::Action_NPC_MoveToPlayer& r = zBTRecord<Vuva::Action_NPC_MoveToPlayer>(actionAsset);
  player = PlayerFromBoard(Board(), r.PlayerVariable);
  // With no player the difference is zero and FlatDirection supplies +X, so the side is still
  // defined.
  const xVec3 toPlayer = FlatDirection((player ? player->GetPosition() : npcBase->GetPosition()) -
                                       npcBase->GetPosition());
  orbitLeft = npcBase->GetMat()->left.dot(toPlayer) < 0.0f;
  orbitTimer = 0.0f;
  orbitExpireTime = xrand_RandomFloatRange(3.0f, 8.0f);
  orbitRadius = xrand_RandomFloatRange(5.2f, 6.0f);
  orbitAnim.Init("ORBIT", 0.2f, 0.0f);
  orbitAnim.StartOnNPC(npcBase, false);
  animationSpeed = npcBase->GetCurAnimSpeed();
  // Needed here because the base Begin returns before installing the control when the NPC is
  // already at its destination.
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(SteeringControl());
}

// Replaces the base tick: there is no arrival or stuck test, and the path is not advanced here.
eTaskState zNPCBTOrbitAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  orbitTimer += dt;
  if (orbitTimer > orbitExpireTime) {
    // Changes direction after a random 3 to 8 seconds and draws a new interval.
    orbitLeft = !orbitLeft;
    orbitTimer = 0.0f;
    orbitExpireTime = xrand_RandomFloatRange(3.0f, 8.0f);
  }
  if (player) {
    xVec3 from = FlatDirection(npcBase->GetPosition() - player->GetPosition());
    // Places the goal a little further round the circle than the NPC, so it keeps chasing it. At
    // 60 ticks a second the lead is 6 degrees, about 0.58 units on a radius of 5.5.
    from.rotateY(2.0f * xPI * dt * (orbitLeft ? -1.0f : 1.0f));
    SetDestination(player->GetPosition() + from * orbitRadius);
  }
  // The orbit lasts as long as its animation.
  return npcBase->IsAnimationStopped(orbitAnim.animStateID) ? eTaskState_Complete : eTaskState_Running;
}

// --- Through the move points, in lanes -----------------------------------------------------

float zNPCBTPathThruMPsShiftedAction::NextLaneShift(u32 lanes) {
  static u32 counter = 0;  // successive NPCs take successive lanes; never reset
  if (lanes <= 1) return 0.0f;
  const u32 lane = counter++ % lanes;
  // Spreads the lanes evenly from -100 to 100: three lanes give -100, 0 and 100. The test above
  // keeps the divisor from being 0.
  return 200.0f * (static_cast<float>(lane) / static_cast<float>(lanes - 1)) - 100.0f;
}

void zNPCBTPathThruMPsShiftedAction::InitializeMPs() {
  // A null currentMP means the NPC heads for the real destination, and Update then lets the base
  // result stand.
  startMP = endMP = currentMP = nextMP = nullptr;
  zBlackboard* bb = Board();
  // The real destination is saved here because the same blackboard entry is overwritten with one
  // move point after another.
  if (!bb || !npcBase || !bb->Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, pathThruDest)) return;
  const xVec3 pos = npcBase->GetPosition();
  xMovePoint* network = npcBase->npcMovePointNetwork ? npcBase->npcMovePointNetwork : npcBase->npcMovePoint;
  // A clear straight line needs no move points, and the destination on the blackboard stays as it
  // was.
  if (BT_Utility::IsWalkable(npcBase, &pos, &pathThruDest) || !network) return;
  startMP = BT_Utility::NetworkGetClosestWalkable(npcBase, network, pos);
  endMP = BT_Utility::NetworkGetClosestWalkable(npcBase, network, pathThruDest);
  if (!startMP || !endMP) {
    startMP = endMP = nullptr;
    return;
  }
  currentMP = startMP;
  // The lane is drawn once per run and kept on the blackboard, so Update places the later points
  // in the same lane.
  const float shift = NextLaneShift(zBTRecord<Vuva::Action_NPC_PathThruMPsShifted>(actionAsset).Lanes);
  if (!bb->Write<float>(NPC_VAR_PATH_SHIFT_PERCENT, shift)) return;
  currentMP->NetworkGetNextOnPath_Null(endMP, nextMP);
  if (nextMP) {
    const xVec3 here = currentMP->GetPos(), next = nextMP->GetPos();
    // Skips the first point when going there would mean doubling back. With the NPC at 0, the
    // point at -2 and the next at 5, the product is -2 * 7 = -14, so the NPC goes to the next one
    // if the way is clear.
    if (MoveDotXZ(here - pos, next - here) < 0.0f && BT_Utility::IsWalkable(npcBase, &pos, &next)) {
      currentMP = nextMP;
      currentMP->NetworkGetNextOnPath_Null(endMP, nextMP);
    }
  }
  bb->Write<xVec3>(NPC_VAR_CURRENT_DESTINATION, currentMP->GetPosShifted(&pos, nullptr, nullptr, nextMP, shift));
}

void zNPCBTPathThruMPsShiftedAction::Begin() {
  // Has to come first, because the base Begin reads the destination that this may replace.
  InitializeMPs();
  zNPCBTMoveToAction::Begin();
}

eTaskState zNPCBTPathThruMPsShiftedAction::Update(float dt) {
  const eTaskState r = zNPCBTMoveToAction::Update(dt);
  // The base completes at the present move point, so completion here usually means the next leg;
  // running and failing pass straight through.
  if (r != eTaskState_Complete) return r;
  if (!currentMP) return eTaskState_Complete;  // the real destination
  zBlackboard* bb = Board();
  // The same shortcut at the far end. With the present point at 0, the last at 10 and the
  // destination at 7, the product is 10 * -3 = -30, so the last point is dropped if the
  // destination can be reached directly.
  if (nextMP == endMP && nextMP) {
    const xVec3 here = currentMP->GetPos(), next = nextMP->GetPos();
    if (MoveDotXZ(next - here, pathThruDest - next) < 0.0f && BT_Utility::IsWalkable(npcBase, &here, &pathThruDest))
      nextMP = nullptr;
  }
  xMovePoint* previous = currentMP;
  // A null next point ends the network part, and the next completion is then the real one.
  currentMP = nextMP;
  if (currentMP) {
    currentMP->NetworkGetNextOnPath_Null(endMP, nextMP);
    float shift = 0.0f;
    if (bb) bb->Read<float>(NPC_VAR_PATH_SHIFT_PERCENT, shift);
    const xVec3 pos = npcBase->GetPosition();
    if (bb)
      bb->Write<xVec3>(NPC_VAR_CURRENT_DESTINATION,
                       currentMP->GetPosShifted(&pos, previous, &pathThruDest, nextMP, shift));
  } else if (bb) {
    // Puts the saved destination back for the last leg.
    bb->Write<xVec3>(NPC_VAR_CURRENT_DESTINATION, pathThruDest);
  }
  if (UsesPathFinding()) pathFinder.CancelSearch();
  // Without zero timers UpdateFinalDestination could refuse the new goal, and the NPC would go on
  // aiming at the point it has just reached.
  updateDestTimer = updatePathTimer = 0.0f;
  UpdateDestination();
  return eTaskState_Running;
}
