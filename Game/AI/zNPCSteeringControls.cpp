/*
 * Turns each control's goal into an acceleration, or into a velocity that replaces the integrated
 * one. The controls that accumulate offer their terms in priority order, and once a term spends
 * maxAcc the later ones are skipped. Goals such as seek, flee and escort are first expressed as a
 * desired velocity, which GetVelCorrectionAcc converts into an acceleration cut by the limiter.
 * Wander direction, the steering's drunken angle and the jump timers carry over between steps.
 * Within a step CalculateAcc must run before CalculateVelConstraints, because the jump hands its
 * launch velocity from one to the other.
 */
#include "Game/AI/zNPCSteeringControls.h"

#include "Core/x/xEnt.h"
#include "Core/x/xRand.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <algorithm>
#include <cmath>

// With three equal axes the ellipsoid formula in Get also yields a for any direction, so clearing
// isSphere changes the path taken, not the limit.
void zNPCSteeringControl::SetMaxAcc(float a) {
  maxAcc = a;
  accLimiter.limitV = xVec3{a, a, a};
  accLimiter.isSphere = false;
}

// The budget is a single number while the limiter stays per axis: (5, 2, 10) gives a budget of 10,
// yet a term straight along the NPC's up axis is still limited to 2.
void zNPCSteeringControl::SetMaxAcc(const xVec3& v) {
  maxAcc = std::max({v.x, v.y, v.z});
  accLimiter.limitV = v;
  accLimiter.isSphere = false;
}

void zNPCSteeringControl::SetSphericalMaxAcc(float a) {
  maxAcc = a;
  accLimiter.limitV = xVec3{a, a, a};
  accLimiter.isSphere = true;
}

zNPCSteeringMoveToControl::zNPCSteeringMoveToControl() {
  wanderData.enabled = false;
  playerAvoidanceData = zPlayerAvoidanceData{20.0f, 30.0f, 3.0f, true, false};
  objectAvoidanceData = zObjectAvoidanceData{20.0f, 1.0f, 0.0f, false};
  wallNetDestination.isValid = false;
  arriveToDest = 0;
  SetSphericalMaxAcc(16.0f);
  // Compared with a squared distance, so 0.01 means arriving within 0.1 units.
  arriveTolerance2 = 0.01f;
  pidController.Reset(2.5f, 2.0f, 1.0f);
  useWallNet = true;
}

zNPCSteeringEscortControl::zNPCSteeringEscortControl() { SetSphericalMaxAcc(16.0f); }

zNPCSteeringJumpControl::zNPCSteeringJumpControl() {
  SetSphericalMaxAcc(16.0f);
  apexHeight = 2.0f;
  launchVelXZ = 5.0f;
  maxLaunchVelY = 10.0f;
  useHeight = true;
}

zNPCSteeringFollowPathControl::zNPCSteeringFollowPathControl() {
  wanderData.enabled = false;
  SetSphericalMaxAcc(16.0f);
}

// --- Shared arithmetic ----------------------------------------------------------------------

void zNPCSteeringDest::SetEnt(const xEnt* ent) { pDest = ent ? &ent->GetMat()->pos : nullptr; }

void zNPCSteeringVec::Set(const xVec3& v) {
  dir = v;
  // NormalizeSafe works in place and returns the former length, so this one call yields both the
  // direction and the magnitude.
  mag = dir.NormalizeSafe();
}

float zNPCSteeringVecLimiter::Get(const xVec3& dir, const xMat3x3& orientation) const {
  if (isSphere) return limitV.x;
  xVec3 d = dir;
  // A zero direction has no point on the ellipsoid, so the x limit stands in for it.
  if (d.NormalizeSafe() == 0.0f) return limitV.x;
  const float x = d.dot(orientation.left), y = d.dot(orientation.up), z = d.dot(orientation.at);
  const float a = limitV.x, b = limitV.y, c = limitV.z;
  // The direction is expressed in the NPC's own axes and the ellipsoid equation is solved for the
  // distance. With limits (2, 1, 4), straight ahead gives 8 / 2 = 4, and halfway between left and
  // ahead gives 8 / sqrt(10), about 2.53.
  const float den = std::sqrt(x * x * b * b * c * c + y * y * a * a * c * c + z * z * a * a * b * b);
  return den > 0.0f ? a * b * c / den : 0.0f;
}

bool zNPCSteeringAccumulator::Accumulate(float budget, const zNPCSteeringVec& vec) {
  // The small slack counts a budget that is spent up to rounding as spent. A budget of 0 therefore
  // answers true at once and adds nothing, which is what a control whose maxAcc was never set
  // gets.
  if (curAccumulatedMag + 1e-5f > budget) return true;
  if (vec.mag < 1e-5f) return false;
  // Only the part that still fits is added: with a budget of 16 and 10 already used, a term of 8
  // contributes 6 and the answer is true.
  if (curAccumulatedMag + vec.mag >= budget) {
    curAccumulatedVec += vec.dir * (budget - curAccumulatedMag);
    curAccumulatedMag = budget;
    return true;
  }
  curAccumulatedVec += vec.dir * vec.mag;
  curAccumulatedMag += vec.mag;
  return false;
}

bool zNPCSteeringControl::ApplyFrictionVel(float frictionAcc, const xVec3& integratedVel, float dt,
                                           xVec3* constrained) {
  const xVec3 h{integratedVel.x, 0.0f, integratedVel.z};
  const float len2 = h.length2();
  if (len2 == 0.0f) return false;
  const float len = std::sqrt(len2);
  // Friction may not reverse the motion. At 10 over 0.1 s the step can remove 1 unit of speed: a
  // speed of 5 becomes 4, while 0.5 stops dead. The vertical speed is kept in both cases.
  if (dt * frictionAcc > len) {
    *constrained = xVec3{0.0f, integratedVel.y, 0.0f};
    return true;
  }
  *constrained = integratedVel - (h / len) * (frictionAcc * dt);
  return true;
}

// maxAcc alone sets the braking strength here; the limiter is not consulted.
bool zNPCSteeringStopControl::CalculateVelConstraints(const xVec3&, const xVec3& integratedVel, float dt,
                                                      xVec3* constrainedVel) {
  return ApplyFrictionVel(maxAcc, integratedVel, dt, constrainedVel);
}

// --- The behaviours -------------------------------------------------------------------------

namespace {

constexpr float kTiny = 1e-5f;

xVec3 Horizontal(xVec3 v) {
  v.y = 0.0f;
  return v;
}

// Turns v about +Y by angle.
xVec3 RotateY(const xVec3& v, float angle) {
  // A positive angle turns +Z towards +X: a quarter turn takes (0, 0, 1) to (1, 0, 0).
  const float c = std::cos(angle), s = std::sin(angle);
  return xVec3{c * v.x + s * v.z, v.y, c * v.z - s * v.x};
}

float RandomSigned() { return xrand_RandomFloatRange(-1.0f, 1.0f); }

const zPlayerContainer* SteeringPlayers() { return globals.players; }

}  // namespace

xVec3 zNPCSteeringControl::NPCPosition() const { return npcEntity ? npcEntity->GetPosition() : xVec3{0, 0, 0}; }

xVec3 zNPCSteeringControl::NPCVelocity() const { return npcEntity ? npcEntity->GetVelocity() : xVec3{0, 0, 0}; }

bool zNPCSteeringControl::GetVelCorrectionAcc(const xVec3& desiredVel, const zNPCSteeringVecLimiter& limiter,
                                              zNPCSteeringVec* out, float dt, bool ignoreY) const {
  const xVec3 curVel = NPCVelocity();
  xVec3 diff = desiredVel - curVel;
  if (ignoreY) diff.y = 0.0f;
  if (diff.length() < kTiny) return false;
  xMat3x3 ori;
  if (npcEntity) {
    ori = *npcEntity->GetMat();
  } else {
    xMat3x3Identity(&ori);
  }
  if (movementStyle == 0) {
    const float len = diff.length();
    // The full correction in one step is len / dt, so going from rest to 8 in 0.02 s asks for 400,
    // and a limit of 16 cuts that to 16. For a vanishing dt the largest float is used instead of
    // dividing, which leaves the limiter to decide.
    float mag = dt < kTiny ? 3.4028235e38f : len / dt;
    mag = std::min(mag, limiter.Get(diff, ori));
    out->Set(diff / len, mag);
  } else if (movementStyle == 1) {
    xVec3 d = desiredVel;
    const float desiredSpeed = d.length();
    // With no speed wanted there is no direction to turn to, so d becomes zero and only the
    // braking term along the NPC's facing remains.
    if (desiredSpeed < kTiny) {
      d = xVec3{0, 0, 0};
    } else {
      d = d / desiredSpeed;
    }
    float side = ori.left.dot(d);
    const float forward = ori.at.dot(d);
    // The sideways share shrinks again as the target moves behind the NPC and would be 0 directly
    // behind, so it is forced to full strength there. An exact tie turns left.
    if (forward < 0.0f) side = side < 0.0f ? -1.0f : 1.0f;
    const xVec3 a = (ori.left * side + ori.at * (desiredSpeed - curVel.length())) / dt;
    const float alen = a.length();
    if (alen > kTiny) {
      out->Set(a / alen, std::min(alen, limiter.Get(a, ori)));
    } else {
      out->Set(xVec3{0, 0, 0}, 0.0f);
    }
  }
  return true;
}

bool zNPCSteeringControl::GetWallAvoidanceAcc(const zWallAvoidanceData& data, zNPCSteeringVec* out) const {
  if (!data.enabled || !wallNetPosition || !wallNetPosition->curWallNet || !npcEntity) return false;
  xVec3 dir = Horizontal(NPCVelocity());
  const float speed = dir.length();
  // A standing NPC has no direction of travel, so its heading is probed instead. The sweep is then
  // only avoidanceMinDist long, and with that at 0 the test below gives up.
  if (speed > 0.0f) {
    dir = dir / speed;
  } else {
    dir = Horizontal(npcEntity->GetHeading());
    if (dir.NormalizeSafe() == 0.0f) return false;
  }
  const float sweepDist = data.avoidanceTime * speed + data.avoidanceMinDist;
  if (sweepDist <= 0.0f) return false;
  zWallNetCollis collis{};
  collis.calculateDistance = true;
  collis.calculateNormal = true;
  if (!zIWallNet::IntersectsSweptCircle(wallNetPosition->curWallNet, wallNetPosition, &dir,
                                        npcEntity->GetBoundRadiusXZ(), sweepDist, collis, true) ||
      collis.numberOfCollisions == 0) {
    return false;
  }
  // The count is capped before it is used to index the collision arrays, and the capped count is
  // also the divisor of the mean.
  const u32 n = std::min(collis.numberOfCollisions, zWallNetCollis::kMaxCollisions);
  xVec3 sum{0, 0, 0};
  for (u32 i = 0; i < n; ++i) {
    // The push grows linearly as the wall gets nearer. At speed 8 with an avoidanceTime of 1 and
    // no minimum distance the sweep is 8, so a wall at 2 with a maximum of 54 weighs 54 * 0.75 =
    // 40.5.
    sum += collis.collisionNormals[i] * (data.avoidanceMaxAcc * (1.0f - collis.collisionDist[i] / sweepDist));
  }
  out->Set(sum / static_cast<float>(n));
  return true;
}

bool zNPCSteeringControl::GetWanderAcc(zWanderData& data, zNPCSteeringVec* out, float dt) const {
  if (!data.enabled) return false;
  const float jitter = data.wanderJitterPerSec * dt;
  const float r1 = RandomSigned(), r2 = RandomSigned(), r3 = RandomSigned();
  // The direction is nudged and kept in data rather than drawn afresh, so the wandering drifts
  // smoothly from step to step. That is why data is not const.
  data.prevWanderDir += xVec3{r1, data.ignoreY ? 0.0f : r2, r3} * jitter;
  data.prevWanderDir.NormalizeSafe();
  // The target lies on a sphere ahead of the NPC. With wanderAcc 5 and wanderFOV 0.5 its centre is
  // 5 ahead and its radius 2.5, so the local vector's length stays between 2.5 and 7.5.
  xVec3 local = data.prevWanderDir * (data.wanderAcc * data.wanderFOV);
  local.z += data.wanderAcc;
  const xVec3 at = npcEntity ? npcEntity->GetHeading() : xVec3{0, 0, 1};
  // Maps local +Z onto the heading's horizontal part; the heading's y is not used, so a pitched
  // NPC does not wander up or down because of it.
  out->Set(xVec3{at.z * local.x + at.x * local.z, local.y, at.z * local.z - at.x * local.x});
  return true;
}

bool zNPCSteeringControl::GetPlayerAvoidanceAcc(const zPlayerAvoidanceData& data, zNPCSteeringVec* out) const {
  const zPlayerContainer* players = SteeringPlayers();
  if (!data.enabled || !players) return false;
  const xVec3 at = NPCPosition();
  xVec3 sum{0, 0, 0};
  for (int i = 0; i < players->numPlayers; ++i) {
    const zNetPlayer* p = (*players)[i];
    if (!p) continue;
    xVec3 v = at - p->GetPosition();
    if (data.ignoreY) v.y = 0.0f;
    const float len = v.length();
    if (len >= data.avoidanceMaxDist) continue;
    // A player at exactly the same spot gives no direction, so +X is chosen to push the two apart.
    v = len > 0.0f ? v / len : xVec3{1, 0, 0};
    // The push falls off with distance up to a cap. With 20 and 30, a player 2 units away gives
    // 10, and one at 0.5 would give 40 but is held to 30.
    const float mag = std::fabs(len) <= kTiny ? data.avoidanceMaxAcc : std::min(data.avoidanceAcc / len, data.avoidanceMaxAcc);
    sum += v * mag;
  }
  // With nobody in range the sum is zero and the answer is still true; Accumulate ignores such a
  // term.
  out->Set(sum);
  return true;
}

bool zNPCSteeringControl::AccumulateWallAvoidance(const zWallAvoidanceData& data, zNPCSteeringAccumulator& accum,
                                                  float budget) {
  zNPCSteeringVec v;
  if (!GetWallAvoidanceAcc(data, &v)) return false;
  // Zero also marks a drunken walk that has not begun, so after meeting a wall GetSeekAcc can draw
  // a new starting angle instead of veering back the same way.
  if (steering) steering->drunkenAngle = 0.0f;
  return accum.Accumulate(budget, v);
}

void zNPCSteeringWanderControl::Enter(zNPCSteeringControl*) {}

void zNPCSteeringWanderControl::CalculateAcc(xVec3* acc, float dt) {
  accAccum.Reset();
  // True here means the budget is gone, not merely that a wall was found, so a weak wall push
  // still leaves room for wandering.
  if (!AccumulateWallAvoidance(wallAvoidanceData, accAccum, maxAcc)) {
    zNPCSteeringVec v;
    if (GetWanderAcc(wanderData, &v, dt)) accAccum.Accumulate(maxAcc, v);
  }
  *acc = accAccum.curAccumulatedVec;
}

void zNPCSteeringFleeControl::Enter(zNPCSteeringControl*) {}

bool zNPCSteeringFleeControl::GetFleeAcc(zNPCSteeringVec* out, float dt) const {
  const xVec3* from = fleeDestination.Get();
  if (!from) return false;
  xVec3 away = Horizontal(NPCPosition() - *from);
  // Standing on the point being fled leaves no direction to run in; CalculateAcc then falls
  // through to wandering.
  if (away.NormalizeSafe() == 0.0f) return false;
  return GetVelCorrectionAcc(away * speedLimitXZ, accLimiter, out, dt, true);
}

void zNPCSteeringFleeControl::CalculateAcc(xVec3* acc, float dt) {
  accAccum.Reset();
  zNPCSteeringVec v;
  bool full = AccumulateWallAvoidance(wallAvoidanceData, accAccum, maxAcc);
  if (!full && GetFleeAcc(&v, dt)) full = accAccum.Accumulate(maxAcc, v);
  if (!full && GetWanderAcc(wanderData, &v, dt)) accAccum.Accumulate(maxAcc, v);
  *acc = accAccum.curAccumulatedVec;
}

// Drops the wall-net destination kept from an earlier attachment, so it does not count as valid
// for this one.
void zNPCSteeringMoveToControl::Enter(zNPCSteeringControl*) { wallNetDestination.isValid = false; }

bool zNPCSteeringMoveToControl::GetSeekAcc(zNPCSteeringVec* vec, float dt) {
  const xVec3* dest = destination.Get();
  if (!dest) return false;
  xVec3 diff = *dest - NPCPosition();
  if (ignoreYComponent) diff.y = 0.0f;
  const float dist = diff.length();
  if (dist < kTiny) return false;
  // The wanted speed is speedLimitXZ at any distance: 4 units away with a limit of 8 still asks
  // for 8. Slowing down near the goal is left to GetArriveAcc.
  xVec3 desired = diff * (speedLimitXZ / dist);
  if (steering && steering->maxDrunkenAngle != 0.0f) {
    zNPCSteering& s = *steering;
    float angle = s.drunkenAngle;
    // The walk starts at a random angle, then drifts by at most maxDrunkenAngleChange per second
    // and is clamped to maxDrunkenAngle on either side. The angle lives in the steering component,
    // not in this control.
    if (s.startDrunk && angle == 0.0f) angle = xrand_RandomFloatRange(-s.maxDrunkenAngle, s.maxDrunkenAngle);
    angle += dt * xrand_RandomFloatRange(-s.maxDrunkenAngleChange, s.maxDrunkenAngleChange);
    angle = std::clamp(angle, -std::fabs(s.maxDrunkenAngle), std::fabs(s.maxDrunkenAngle));
    s.drunkenAngle = angle;
    if (angle != 0.0f) {
      // The deviation fades close to the goal so the NPC can still reach it: at 2 units with a
      // taper distance of 8, a quarter of the angle is applied.
      const float taper = s.drunkenTaperDistance > 0.0f ? std::clamp(dist / s.drunkenTaperDistance, 0.0f, 1.0f) : 1.0f;
      desired = RotateY(desired, angle * taper);
    }
  }
  return GetVelCorrectionAcc(desired, accLimiter, vec, dt, ignoreYComponent);
}

bool zNPCSteeringMoveToControl::GetArriveAcc(zNPCSteeringVec* vec, float dt) {
  const xVec3* dest = destination.Get();
  if (!dest) return false;
  const xVec3 pos = NPCPosition();
  xVec3 diff = *dest - pos;
  if (ignoreYComponent) diff.y = 0.0f;
  // Inside the tolerance the goal becomes zero velocity, so the NPC brakes instead of chasing the
  // last fraction of a unit.
  if (diff.length2() < arriveTolerance2) return GetVelCorrectionAcc(xVec3{0, 0, 0}, accLimiter, vec, dt, ignoreYComponent);
  xVec3 desired{0, 0, 0};
  pidController.Update(desired, dest, &pos, dt);
  if (ignoreYComponent) desired.y = 0.0f;
  return GetVelCorrectionAcc(desired, accLimiter, vec, dt, ignoreYComponent);
}

void zNPCSteeringMoveToControl::CalculateAcc(xVec3* acc, float dt) {
  accAccum.Reset();
  zNPCSteeringVec v;
  const bool got = arriveToDest != 0 ? GetArriveAcc(&v, dt) : GetSeekAcc(&v, dt);
  bool full = got && accAccum.Accumulate(maxAcc, v);
  if (!full && GetWanderAcc(wanderData, &v, dt)) accAccum.Accumulate(maxAcc, v);
  *acc = accAccum.curAccumulatedVec;
}

void zNPCSteeringMoveToControl::CalculateAvoidanceAcc(xVec3* acc, float) {
  zNPCSteeringAccumulator avoid;
  // Set far above what the default records can produce, so wall and player terms are added without
  // being cut. The local accumulator keeps them out of the budget used by CalculateAcc.
  constexpr float kAvoidBudget = 999999.0f;
  AccumulateWallAvoidance(zNPCSteeringMoveToControl::wallAvoidanceData, avoid, kAvoidBudget);
  // Object avoidance contributes nothing.
  zNPCSteeringVec v;
  if (GetPlayerAvoidanceAcc(playerAvoidanceData, &v)) avoid.Accumulate(kAvoidBudget, v);
  *acc = avoid.curAccumulatedVec;
}

bool zNPCSteeringEscortControl::GetEscortAcc(zNPCSteeringVec* out, float dt) const {
  const xVec3* dest = destination.Get();
  if (!dest) return false;
  // The offset itself serves as the velocity: 3 units away asks for a speed of 3, and 20 units
  // away is held to 12, so the NPC eases in as it closes.
  xVec3 desired = *dest - NPCPosition();
  constexpr float kMaxEscortVel = 12.0f;
  const float len = desired.length();
  if (len > kMaxEscortVel) desired = desired * (kMaxEscortVel / len);
  const zPlayerContainer* players = SteeringPlayers();
  const zNetPlayer* first = players && players->numPlayers > 0 ? (*players)[0] : nullptr;
  // Added after the cap, so the NPC can keep pace with a moving player and the total may exceed
  // 12.
  if (first && first->frame) desired += first->frame->vel;
  return GetVelCorrectionAcc(desired, accLimiter, out, dt, ignoreYComponent);
}

void zNPCSteeringEscortControl::CalculateAcc(xVec3* acc, float dt) {
  accAccum.Reset();
  zNPCSteeringVec v;
  bool full = AccumulateWallAvoidance(zNPCSteeringMoveToControl::wallAvoidanceData, accAccum, maxAcc);
  if (!full && GetPlayerAvoidanceAcc(playerAvoidanceData, &v)) full = accAccum.Accumulate(maxAcc, v);
  if (!full && GetEscortAcc(&v, dt)) accAccum.Accumulate(maxAcc, v);
  *acc = accAccum.curAccumulatedVec;
}

void zNPCSteeringFollowPlayerControl::CalculateAcc(xVec3* acc, float dt) {
  zNPCSteeringAccumulator& accum = zNPCSteeringMoveToControl::accAccum;
  accum.Reset();
  zNPCSteeringVec v;
  // Walls draw on the same budget as the pursuit here. When they use all of it, seeking is skipped
  // for the step and the drunken angle does not advance.
  bool full = AccumulateWallAvoidance(wallAvoidanceData, accum, maxAcc);
  if (!full) {
    const bool got = arriveToDest != 0 ? GetArriveAcc(&v, dt) : GetSeekAcc(&v, dt);
    if (got) full = accum.Accumulate(maxAcc, v);
  }
  // Object avoidance contributes nothing.
  if (!full && GetWanderAcc(wanderData, &v, dt)) accum.Accumulate(maxAcc, v);
  *acc = accum.curAccumulatedVec;
}

// The control is a reused member, so wind-up and launch state must be cleared on each attachment
// for it to jump again.
void zNPCSteeringJumpControl::Enter(zNPCSteeringControl*) {
  launching = false;
  jumped = false;
  timeSinceStart = 0.0f;
}

bool zNPCSteeringJumpControl::GetJumpVel(const xVec3& from, const xVec3& to, float g, xVec3* vel) const {
  const xVec3 diff = to - from;
  if (useHeight) {
    float rise, fall;
    // The apex is measured from the higher end. With apexHeight 2, a target 1 above gives a rise
    // of 3 and a fall of 2, and a target 3 below gives a rise of 2 and a fall of 5.
    if (diff.y > 0.0f) {
      rise = diff.y + apexHeight;
      fall = apexHeight;
    } else {
      rise = apexHeight;
      fall = -diff.y + apexHeight;
    }
    // Each leg follows from h = g * t * t / 2. A level jump with apexHeight 2 and gravity 19.6
    // takes about 0.45 s each way and leaves at about 8.9 upwards; the horizontal distance is
    // spread over both legs.
    const float tRise = std::sqrt(2.0f * rise / g), tFall = std::sqrt(2.0f * fall / g);
    const float t = tRise + tFall;
    *vel = xVec3{t > 0.0f ? diff.x / t : 0.0f, tRise * g, t > 0.0f ? diff.z / t : 0.0f};
  } else {
    const float horizontal = Horizontal(diff).length();
    if (horizontal <= 0.0f || launchVelXZ <= 0.0f) return false;
    // The horizontal speed fixes the flight time, and the vertical speed must cover the height
    // difference and cancel gravity over it. A level target 4 away at speed 5 takes 0.8 s and
    // needs 7.84 upwards at gravity 19.6.
    const float t = horizontal / launchVelXZ;
    *vel = xVec3{diff.x / t, diff.y / t + 0.5f * g * t, diff.z / t};
  }
  vel->y = std::min(vel->y, maxLaunchVelY);
  return true;
}

void zNPCSteeringJumpControl::CalculateAcc(xVec3* acc, float dt) {
  timeSinceStart += dt;
  if (jumped || timeSinceStart <= windupTime) return;
  // Set before the launch is computed, so there is one attempt per Enter, even when GetJumpVel
  // answers false.
  jumped = true;
  const xVec3 from = NPCPosition();
  const xVec3* dest = destination.Get();
  // Without a destination the NPC aims at its own position: a jump by height goes straight up, and
  // one by speed is refused.
  const xVec3 to = dest ? *dest : from;
  xVec3 jumpVel;
  if (!GetJumpVel(from, to, steering ? steering->GetGravity() : 19.6f, &jumpVel) || dt <= 0.0f) return;
  *acc = (jumpVel - NPCVelocity()) / dt;
  launching = true;
  launchVel = jumpVel;
}

bool zNPCSteeringJumpControl::CalculateVelConstraints(const xVec3&, const xVec3&, float, xVec3* constrainedVel) {
  if (!launching) return false;
  // Cleared as it is consumed, so the override lasts a single step and the velocity is integrated
  // normally afterwards.
  launching = false;
  *constrainedVel = launchVel;
  return true;
}

void zNPCSteeringFollowPathControl::Enter(zNPCSteeringControl*) {}

void zNPCSteeringFollowPathControl::CalculateAcc(xVec3* acc, float dt) {
  // Leaves acc untouched once there is nothing to follow; CalculateVelConstraints tests the same
  // condition and brakes instead.
  if (!path || path->IsPathEnd()) return;
  accAccum.Reset();
  const xVec3 pos = NPCPosition();
  const xVec3 ahead = npcEntity ? npcEntity->GetHeading() : xVec3{0, 0, 1};
  zNPCSteeringVec v;
  bool full = false;
  // Looks one unit ahead along the heading, so the correction starts before the NPC itself has
  // left the path. While that point is inside, no path term is added.
  if (path->IsPointOutsidePath(pos + ahead * 1.0f)) {
    xVec3 target;
    path->GetFuturePointOnPath(&target, pos, 0.7f);
    xVec3 dir = target - pos;
    if (dir.NormalizeSafe() >= kTiny && GetVelCorrectionAcc(dir * speedLimitXZ, accLimiter, &v, dt, ignoreYComponent)) {
      full = accAccum.Accumulate(maxAcc, v);
    }
  }
  // A path without width leaves no room to stray. The constructor switches wandering off, so an
  // action must enable wanderData for this to add anything.
  if (!full && std::fabs(path->halfWidth) > kTiny && GetWanderAcc(wanderData, &v, dt)) accAccum.Accumulate(maxAcc, v);
  *acc = accAccum.curAccumulatedVec;
}

bool zNPCSteeringFollowPathControl::CalculateVelConstraints(const xVec3&, const xVec3& integratedVel, float dt,
                                                            xVec3* constrainedVel) {
  if (path && !path->IsPathEnd()) return false;
  return ApplyFrictionVel(maxAcc, integratedVel, dt, constrainedVel);
}

// Applied on every attachment, so these two settings override whatever was set on the control
// before it was attached.
void zNPCSteeringFloatControl::Enter(zNPCSteeringControl*) {
  ignoreYComponent = false;
  gravityEnabled = false;
}
