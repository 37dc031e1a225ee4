/*
 * Turns what a steering control wants into the motion of one NPC or of each member of a swarm. The
 * work is split in two: ApplySteering asks the bound control for an acceleration and integrates it
 * into a wanted velocity and heading, then PostUpdate turns the NPC and moves it. The
 * steeringNeedsUpdate flag links the halves, so PostUpdate does nothing unless ApplySteering has
 * found something to steer. Outside pushes are gathered in accumulators and cleared once used, and
 * the swarm keeps its per-member state in arrays under the member's index.
 */
#include "Game/AI/zNPCSteering.h"

#include "Core/x/xBase.h"
#include "Core/x/xMath.h"
#include "Core/x/xString.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCSteeringControls.h"

#include <cmath>

namespace {

constexpr u32 kSteeringSwitchWallNet = 0x6A4E593B;
// The largest finite float, reported as the rate of an instant turn when dt is too small to divide
// by.
constexpr float kMaxTurnRate = 3.4028235e38f;

// The wall net a uid names: a scene object, else the entity of a loaded
// asset's handle; null when it is no wall net.
zWallNet* WallNetOf(u64 uid) {
  if (!uid) return nullptr;
  // A scene object of another type ends the search with null; the entity handles are tried only
  // when the scene has no object of this uid.
  if (xBase* o = zSceneFindObject(uid)) return o->baseType == zWallNet::kRTTID ? dynamic_cast<zWallNet*>(o) : nullptr;
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  return h ? dynamic_cast<zWallNet*>(h->GetEntity()) : nullptr;
}

// The NPC's velocity when the frame began.
xVec3 StartVelocity(const zNPCEntity* e) { return e->frame ? e->frame->oldvel : xVec3{0, 0, 0}; }

// The heading a control's rule asks for; false leaves the wanted heading as
// it was.
bool HeadingByRule(zNPCSteeringControl* c, const zNPCSteering* s, const zNPCBase* owner, const zNPCEntity* e,
                   const xVec3& wantedVel, const xVec3& internalAcc, xVec3& out) {
  // The headings below are not normalized and may have a height; TurnTowards flattens and scales
  // them.
  const zNPCPerception* perception = owner ? owner->GetPerception() : nullptr;
  switch (c->headingCalcType) {
    case eHeadingCalcType_UsePreviousFrameHeading:
      out = e->GetHeading();
      return true;
    case eHeadingCalcType_UseAcc:
      out = internalAcc;
      return true;
    case eHeadingCalcType_UseVel:
      out = wantedVel;
      return true;
    case eHeadingCalcType_UseVelNeg:
      out = -wantedVel;
      return true;
    case eHeadingCalcType_UseVelAcc:
      out = xVec3::Lerp(wantedVel, internalAcc, s->headingCalcInteropRatio);
      return true;
    case eHeadingCalcType_UsePercTarget: {
      const xEnt* target = perception ? perception->GetMainTarget() : nullptr;
      // Without a target the NPC keeps facing as it does.
      out = target ? target->GetPosition() - e->GetPosition() : e->GetHeading();
      return true;
    }
    case eHeadingCalcType_UsePercTargetClosest: {
      const xEnt* target = perception ? perception->GetClosestTarget() : nullptr;
      if (!target) {
        out = e->GetHeading();
        return true;
      }
      // This replaces whatever the control's customHeading held before.
      c->customHeading.SetEnt(target);
      out = *c->customHeading.Get() - e->GetPosition();
      return true;
    }
    case eHeadingCalcType_UseCustomDir:
      // With no custom heading set, the caller's wanted heading from an earlier frame stays in
      // force.
      if (!c->customHeading.Get()) return false;
      out = *c->customHeading.Get();
      return true;
    case eHeadingCalcType_UseCustomPos:
      if (!c->customHeading.Get()) return false;
      out = *c->customHeading.Get() - e->GetPosition();
      return true;
    case eHeadingCalcType_UseCustomCalculation:
      // TurnTowards ignores a zero heading, so with this rule the NPC is not turned here.
      out = xVec3{0, 0, 0};
      return true;
    default:
      return false;
  }
}

// Turns npc towards heading through spring (or at once); rate receives the
// turn rate.
void TurnTowards(xSpringyAngle& spring, float& rate, float springK, const xVec3& heading, zNPCEntity* npc, float dt,
                 bool useTurnSpring) {
  xVec3 h{heading.x, 0.0f, heading.z};
  rate = 0.0f;
  const float len2 = h.length2();
  // A short heading has no dependable direction, so an NPC that is almost still keeps facing as it
  // does: (0.2, 0, 0.2) has a squared length of 0.08 and is ignored. The rate has already been set
  // to 0 for this return and the next.
  if (len2 < 0.1f) return;
  const xVec3 unit = h / std::sqrt(len2);
  // Already within about 0.8 degrees of the goal.
  if (npc->GetHeading().dot(unit) > 0.9999f) return;
  // With x first, yaw 0 faces +z and a quarter turn faces +x.
  const float goal = xatan2(h.x, h.z);
  if (useTurnSpring && springK < zNPCSingleSteering::kInstantTurnSpringK) {
    spring.mResponse = springK;
    spring.SetGoal(goal);
    spring.Update(dt);
    rate = spring.mVelocity;
    npc->SetFrameFromYaw(spring.mCurrent);
    return;
  }
  spring.SetGoal(goal);
  // Read before SnapTo, which closes the gap between the current angle and the goal that the rate
  // is made from.
  rate = dt < 1e-5f ? kMaxTurnRate : spring.GetDelta() / dt;
  spring.SnapTo(goal);
  npc->SetFrameFromHeading(unit);
}

void Bind(zNPCSteeringControl* control, zNPCSteering* steering, zNPCBase* owner, zNPCEntity* entity,
            zWallNetPositionXZ* position) {
  // Has to run before the control's Enter, so that Enter finds its steering and NPC. The wall net
  // position stays owned by the steering; the control only points to it.
  control->steering = steering;
  control->npcBase = owner;
  control->npcEntity = entity;
  control->wallNetPosition = position;
}

void Release(zNPCSteeringControl* control) {
  // Exit comes first, while the control can still reach its NPC and steering.
  control->Exit();
  control->steering = nullptr;
  control->npcBase = nullptr;
  control->npcEntity = nullptr;
}

}  // namespace

// --- Common part ----------------------------------------------------------------------------

bool zNPCSteering::SystemEvent(xBase*, xBase*, unsigned int event, Vuva::EventAny* params) {
  // The event's first parameter is the uid of the net; one that names no wall net leaves the
  // current net in place.
  if (event == kSteeringSwitchWallNet && params)
    if (zWallNet* net = WallNetOf(params->U64(0))) SwitchWallNet(net);
  return false;
}

void zNPCSteering::IntegrateAcc(const xVec3& acc, const xVec3& oldVel, float speedLimitXZ, float speedLimitY,
                                xVec3& vel, float dt) {
  vel = oldVel + acc * dt;
  const float h2 = vel.x * vel.x + vel.z * vel.z;
  // The horizontal speed is limited as a length, so the direction is kept: with a limit of 5, (6,
  // 8) has length 10 and becomes (3, 4). Height is clamped separately, so a fast fall does not
  // slow the run.
  if (h2 > speedLimitXZ * speedLimitXZ) {
    const float scale = speedLimitXZ / std::sqrt(h2);
    vel.x *= scale;
    vel.z *= scale;
  }
  if (vel.y > speedLimitY) vel.y = speedLimitY;
  if (vel.y < -speedLimitY) vel.y = -speedLimitY;
}

// --- One NPC --------------------------------------------------------------------------------

void zNPCSingleSteering::Detached(zNPCStatus*) {
  if (curControl) RemoveControl(curControl);
}

void zNPCSingleSteering::AllAttached() {
  zNPCBase* npc = owner;
  if (!npc) return;
  const u64 uid = npc->GetNPCAsset() ? static_cast<u64>(npc->GetNPCAsset()->WallNet) : 0;
  if (uid) {
    zWallNet* net = npc->GetWallNet();
    if (!net) return;  // names nothing suitable: no wall net, and the spring left
    wallNet = net;
    wallNetPosition.SetupPosition(npc->GetPosition(), net);
  } else {
    wallNetPosition.SetOutOfWallNet();
  }
  // Starts the spring at the present heading; otherwise the first turn would begin from whatever
  // angle it held.
  SnapTurnSpring();
}

void zNPCSingleSteering::SetControl(zNPCSteeringControl* control) {
  // Setting the current control again does not restart it, and null does not clear it;
  // RemoveControl does that.
  if (!control || control == curControl) return;
  zNPCSteeringControl* previous = curControl;
  if (previous) Release(previous);
  Bind(control, this, owner, owner, &wallNetPosition);
  curControl = control;
  // The previous control has been released by now, so Enter may look at it but finds its NPC and
  // steering pointers null.
  control->Enter(previous);
}

void zNPCSingleSteering::RemoveControl(zNPCSteeringControl* control) {
  // Only the current control can be removed, so a caller whose control was already replaced does
  // not drop its successor.
  if (!control || control != curControl) return;
  Release(control);
  curControl = nullptr;
}

void zNPCSingleSteering::ApplySteering(float dt) {
  zNPCSteeringControl* c = curControl;
  zNPCBase* npc = owner;
  if (!c || !npc) return;
  steeringNeedsUpdate = 1;
  wallNetPosition.UpdatePosition(npc->GetPosition());

  xVec3 internalAcc{0, 0, 0};
  c->CalculateAcc(&internalAcc, dt);
  // A copy, since the heading rules below need the control's own acceleration without gravity and
  // outside pushes.
  xVec3 acc = internalAcc;
  // A hovering NPC gets gravity whatever its control says. Any other needs a control with gravity
  // enabled and a collision type, and must not be flying unless the control forces gravity.
  if (npc->hovering || (c->gravityEnabled && npc->collisionType != eNPCEntityCollType_None &&
                        (c->forceApplyGravity || !npc->flying)))
    acc.y -= gravity;
  acc += externalAccAccum;
  externalAccAccum = xVec3{0, 0, 0};

  // What moving floors and knockback add is not integrated twice.
  xVec3 oldVel = StartVelocity(npc);
  const float intoFloor = oldVel.dot(npc->floorNormal);
  // Takes out only the part that presses into the floor: with a normal of (0, 1, 0), (3, -2, 0)
  // becomes (3, 0, 0). Motion away from the floor is kept.
  if (intoFloor < 0.0f) oldVel -= npc->floorNormal * intoFloor;
  oldVel -= npc->surfaceVelocity;
  oldVel -= npc->floorVelocity;
  if (knockbackTime > 0.0f) oldVel -= knockbackVelocity;

  // The multiplier scales the horizontal limit only. Floor and knockback velocity are out at this
  // point, so the limits bind just the NPC's own motion.
  const float speedLimitXZ = c->speedLimitXZ * npc->movementSpeedMultiplier;
  const float speedLimitY = c->speedLimitY;

  xVec3 avoidance{0, 0, 0};
  c->CalculateAvoidanceAcc(&avoidance, dt);

  // Avoidance first and never cut; the control's own acceleration gets what
  // is left of its budget.
  zNPCSteeringAccumulator blend;
  zNPCSteeringVec term;
  term.Set(avoidance);
  blend.Accumulate(kAvoidanceBudget, term);
  term.Set(acc);
  blend.Accumulate(c->maxAcc, term);

  IntegrateAcc(blend.curAccumulatedVec, oldVel, speedLimitXZ, speedLimitY, wantedVel, dt);
  // The same step without avoidance, and with the acceleration not cut to the control's maxAcc.
  IntegrateAcc(acc, oldVel, speedLimitXZ, speedLimitY, wantedVelWithoutAvoidance, dt);

  // Added after the limits, so an outside push may exceed them.
  wantedVel += externalVelocityAccum;
  externalVelocityAccum = xVec3{0, 0, 0};
  // A set velocity replaces all of the above, including the push just added, and holds for one
  // frame. The control's constraints still apply to it.
  if (willSetVelocity) {
    wantedVel = externalSetVelocity;
    willSetVelocity = false;
  }
  xVec3 constrained;
  if (c->CalculateVelConstraints(oldVel, wantedVel, dt, &constrained)) wantedVel = constrained;

  xVec3 heading;
  // Done before the floor's velocity goes back in, so an NPC standing on a moving floor does not
  // turn to face the way it is carried.
  if (HeadingByRule(c, this, npc, npc, wantedVel, internalAcc, heading)) wantedHeading = heading;

  wantedVel += npc->surfaceVelocity + npc->floorVelocity;
  if (knockbackTime > 0.0f) {
    wantedVel += knockbackVelocity;
    // Counted down last, so that the knockback test gives the same answer where the velocity is
    // taken out and where it is put back.
    knockbackTime -= dt;
  }
}

void zNPCSingleSteering::PostUpdate(float dt) {
  zNPCBase* npc = owner;
  if (!curControl || !steeringNeedsUpdate || !npc) return;
  steeringNeedsUpdate = 0;
  ApplyHeadingToNPC(wantedHeading, npc, dt, curControl->turnSpringEnabled);
  // While the animation supplies its own velocity change, the frame's velocity is not overwritten
  // with the wanted one.
  if (npc->frame && npc->animPhysicsDVel.length2() < 1e-5f) npc->frame->vel = wantedVel + externalMomentumlessVelAccum;
  npc->UpdateWithVelocity(dt);
  if (npc->frame) {
    // What the frame's velocity holds beyond the wanted one after the move.
    supportVel = npc->frame->vel - wantedVel;
    npc->frame->vel -= externalMomentumlessVelAccum;
  }
  externalMomentumlessVelAccum = xVec3{0, 0, 0};
}

void zNPCSingleSteering::ApplyHeadingToNPC(const xVec3& heading, zNPCEntity* npc, float dt, bool useTurnSpring) {
  TurnTowards(turnSpring, curTurnRate, turnSpringK, heading, npc, dt, useTurnSpring);
}

void zNPCSingleSteering::SnapTurnSpring() {
  if (owner) {
    const xVec3 h = owner->GetHeading();
    // For use after the heading was changed from elsewhere, so that the spring does not swing the
    // NPC back.
    turnSpring.SnapTo(xatan2(h.x, h.z));
  }
  curTurnRate = 0.0f;
}

void zNPCSingleSteering::SwitchWallNet(zWallNet* net) {
  wallNet = net;
  wallNetPosition.SwitchWallNet(net);
}

// --- A swarm --------------------------------------------------------------------------------

int zNPCSwarmSteering::MemberCount() const {
  const int n = owner ? owner->GetSwarmMemberCount() : 0;
  // Kept within the fixed per-member arrays, which the loops below index with it.
  return n < 0 ? 0 : (n > kMaxMembers ? kMaxMembers : n);
}

zNPCEntity* zNPCSwarmSteering::Member(int i) const { return owner ? owner->GetSwarmMember(i) : nullptr; }

void zNPCSwarmSteering::AllAttached() {
  for (int i = 0; i < MemberCount(); ++i) {
    zNPCEntity* m = Member(i);
    if (!m) continue;
    if (wallNet)
      wallNetPositions[i].SetupPosition(m->GetPosition(), wallNet);
    else
      wallNetPositions[i].SetOutOfWallNet();
    turnSprings[i].SnapTo(m->GetYaw());
    curTurnRates[i] = 0.0f;
  }
}

void zNPCSwarmSteering::SetControls(zNPCSteeringControl** controls, int n) {
  if (n > kMaxMembers) n = kMaxMembers;
  for (int i = 0; i < n; ++i) {
    zNPCSteeringControl* next = controls ? controls[i] : nullptr;
    zNPCSteeringControl* previous = curControls[i];
    if (!next && !previous) continue;
    if (previous) Release(previous);
    // Stored before the null test, so a null entry, or a null array, empties the slot. Unlike
    // SetControl of the single steering, passing the control a slot already holds releases it and
    // enters it again.
    curControls[i] = next;
    if (!next) continue;
    Bind(next, this, owner, Member(i), &wallNetPositions[i]);
    next->Enter(previous);
  }
}

void zNPCSwarmSteering::RemoveControls(zNPCSteeringControl** controls, int n) {
  if (n > kMaxMembers) n = kMaxMembers;
  for (int i = 0; i < n; ++i) {
    // A null array removes whatever the first n slots hold; otherwise a slot is cleared only if it
    // still holds the given control.
    if (!curControls[i] || (controls && controls[i] != curControls[i])) continue;
    Release(curControls[i]);
    curControls[i] = nullptr;
  }
}

void zNPCSwarmSteering::ApplySteering(float dt) {
  steeringNeedsUpdate = 0;
  zNPCBase* npc = owner;
  const int n = MemberCount();
  for (int i = 0; i < n; ++i) {
    zNPCSteeringControl* c = curControls[i];
    zNPCEntity* m = Member(i);
    // Member gives null without an owner, so past this line npc is not null.
    if (!c || !m || !m->enabled) continue;
    steeringNeedsUpdate = 1;
    wallNetPositions[i].UpdatePosition(m->GetPosition());
    xVec3 internalAcc{0, 0, 0};
    c->CalculateAcc(&internalAcc, dt);
    xVec3 acc = internalAcc;
    if (c->gravityEnabled && !npc->flying) acc.y -= gravity;
    // The push belongs to the whole swarm and reaches every steered member, which is why it is
    // cleared after the loop; clearing it here would leave it to the first one.
    acc += externalAccAccum;
    // Members start from their full velocity: there is no avoidance, and floor and knockback
    // velocity are not separated out.
    IntegrateAcc(acc, StartVelocity(m), c->speedLimitXZ, c->speedLimitY, wantedVels[i], dt);
    wantedVels[i] += externalVelocityAccum;
    xVec3 constrained;
    if (c->CalculateVelConstraints(StartVelocity(m), wantedVels[i], dt, &constrained)) wantedVels[i] = constrained;
    xVec3 heading;
    if (HeadingByRule(c, this, npc, m, wantedVels[i], internalAcc, heading)) wantedHeadings[i] = heading;
  }
  externalAccAccum = xVec3{0, 0, 0};
  externalVelocityAccum = xVec3{0, 0, 0};
}

void zNPCSwarmSteering::PostUpdate(float dt) {
  if (!steeringNeedsUpdate) return;
  steeringNeedsUpdate = 0;
  const int n = MemberCount();
  for (int i = 0; i < n; ++i) {
    zNPCSteeringControl* c = curControls[i];
    zNPCEntity* m = Member(i);
    if (!c || !m || !m->enabled) continue;
    TurnTowards(turnSprings[i], curTurnRates[i], turnSpringK, wantedHeadings[i], m, dt, c->turnSpringEnabled);
    if (m->frame) m->frame->vel = wantedVels[i] + externalMomentumlessVelAccum;
    m->UpdateWithVelocity(dt);
    if (m->frame) {
      supportVels[i] = m->frame->vel - wantedVels[i];
      // Added for the move and taken out after it, so this velocity shifts the member without
      // staying in its momentum.
      m->frame->vel -= externalMomentumlessVelAccum;
    }
  }
  externalMomentumlessVelAccum = xVec3{0, 0, 0};
}

void zNPCSwarmSteering::SnapTurnSpring() {
  for (int i = 0; i < MemberCount(); ++i)
    if (zNPCEntity* m = Member(i)) {
      turnSprings[i].SnapTo(m->GetYaw());
      curTurnRates[i] = 0.0f;
    }
}

void zNPCSwarmSteering::SwitchWallNet(zWallNet* net) {
  wallNet = net;
  // Covers all slots, not just those of present members, so that no slot is left on the old net.
  for (zWallNetPositionXZ& p : wallNetPositions) p.SwitchWallNet(net);
}
