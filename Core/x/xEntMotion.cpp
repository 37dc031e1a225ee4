/*
 * Moves an entity along a chain of move points, along a curve, or through the timed slide, rotate
 * and scale phases of a mechanism. xEntMotionInit binds the asset and corrects its durations,
 * xEntMotionSetup resolves what the motion refers to, and xEntMotionReset derives speeds and the
 * starting state; xEntMotionMove then advances it by dt, so the calls must come in that order.
 * Position changes are handed to the caller in the frame's dpos, while rotation and scale go
 * straight into the matrix. The stopped bit in ent_motion_flags halts all kinds alike.
 */
#include "Core/x/xEntMotion.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xSpline.h"
#include "Engine/Entities/CurveEntity.h"

#include <algorithm>
#include <cmath>

namespace Vuva {
namespace {
constinit const Schema::Field kMotionFields[] = {
    SCHEMA_VALUE(xEntMotionAsset, type),
    SCHEMA_VALUE(xEntMotionAsset, use_banking),
    SCHEMA_VALUE(xEntMotionAsset, MotionFlags),
    SCHEMA_VALUE(xEntMotionAsset, mech),
};
}  // namespace
constinit const Schema::Record kxEntMotionAssetRecord = SCHEMA_RECORD(xEntMotionAsset, "xEntMotionAsset", kMotionFields, 8);
}  // namespace Vuva

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 0.00001f;

// Null until xEntMotionSetGravitySource is called; banking on splines then counts gravity as 0.
float (*gGravity)() = nullptr;

bool NearZero(float v) { return std::fabs(v) <= kEps; }

// Null for id 0, without an entity manager, for an unknown id or for an entity of another type;
// the type is tested before the cast. The callers take null as having no curve and leave the
// entity where it is.
World::CurveEntity* FindCurve(u64 uid) {
  if (!uid) return nullptr;
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  World::Entity* e = h ? h->GetEntity() : nullptr;
  return e && e->typeID == Util::RTTID_Curve ? static_cast<World::CurveEntity*>(e) : nullptr;
}

// The same pattern for scene objects: the base type is tested before the cast, so an id naming
// some other object gives null.
xMovePoint* FindMovePoint(u64 uid) {
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  return o && Util::IsType(o->baseType, Util::RTTID_MovePoint) ? static_cast<xMovePoint*>(o) : nullptr;
}

void Send(World::xJQEntity* to, u32 event) {
  if (to) zEntEvent(to, event);
}

// An axis other than 0 and 1 gives the at row, so callers map values above 2 to 0 before they
// call.
xVec3& Row(xMat3x3& m, int axis) { return axis == 0 ? m.left : axis == 1 ? m.up : m.at; }

// An axis outside 0 to 2 gives the x axis.
xVec3 UnitAxis(int axis) {
  xVec3 v{0.0f, 0.0f, 0.0f};
  (&v.x)[axis < 0 || axis > 2 ? 0 : axis] = 1.0f;
  return v;
}

// The asset's scale along an axis; a scale within 0.00001 of 0 counts as 1.
float AxisScale(const xEnt* ent, int axis) {
  if (!ent || !ent->asset || axis < 0 || axis > 2) return 1.0f;
  const float s = ent->asset->Scale[axis];
  return NearZero(s) ? 1.0f : s;
}

// Multiplies, so the rows must be of unit length when this is called, as they are just after a
// rotation was written. The lengths have to be measured with RowLengths before the matrix is
// overwritten, or the entity's scale is lost.
void KeepRowLengths(xMat4x3* mat, const xVec3& lengths) {
  mat->left *= lengths.x;
  mat->up *= lengths.y;
  mat->at *= lengths.z;
}

xVec3 RowLengths(const xMat4x3* mat) { return {mat->left.length(), mat->up.length(), mat->at.length()}; }

// The rows may carry scale, and a quaternion can only be taken from a pure rotation, hence the
// normalised copy.
void QuatFromRows(xQuat* q, const xMat4x3* mat) {
  xMat3x3 n;
  xMat3x3Normalize(&n, mat);
  xQuatFromMat(q, &n);
}

// --- Trapezoid profiles ------------------------------------------------------------

// One step of e seconds at phase time a of a profile that accelerates over
// accel seconds, cruises at peak until decelStart and decelerates until
// duration; the step is cut at the next phase boundary. Returns the time
// used; dist is the distance covered.
float ProfileStep(float a, float e, float peak, float accel, float decelStart, float duration, float& dist) {
  float cut;
  float speed;
  if (a < accel) {
    cut = std::min(e, accel - a);
    // The speed in the middle of the step, which for a straight ramp gives the exact distance.
    // With peak 2, accel 1 and a step of 0.5 from 0 it is 2 * 0.25 = 0.5, and the distance 0.25.
    // An accel of 0 does not reach this division, as a < accel is then false.
    speed = peak * (a + cut / 2) / accel;
  } else if (a < decelStart) {
    cut = std::min(e, decelStart - a);
    speed = peak;
  } else {
    // Past the end the cut is 0 rather than negative, so no time is used and no distance covered.
    cut = std::min(e, std::max(duration - a, 0.0f));
    const float decel = duration - decelStart;
    speed = decel > 0.0f ? peak * (duration - a - cut / 2) / decel : 0.0f;
  }
  dist = speed * cut;
  return cut;
}

// Takes the slide's axis from the matrix as it stands now, so it must be called again whenever the
// entity has turned before sliding.
void SetSlideData(xEntMotion* m, const xMat4x3* mat) {
  const auto& a = m->asset->mech;
  xMat3x3 rows = *mat;
  m->mech.direction = Row(rows, a.SlideAxis > 2 ? 0 : a.SlideAxis);
  const float scale = AxisScale(m->owner, a.SlideAxis);
  // The row is as long as the asset's scale, so the distance is divided by that scale. With a
  // scale of 2 and a distance of 10 the row of length 2 times 5 gives 10 units in the world.
  m->mech.destination_diff = m->mech.direction * (a.SlideDistance / scale);
  m->mech.current_diff = {0.0f, 0.0f, 0.0f};
}

// The slide's step; returns the time left over and whether the phase ended.
float SlideStep(xEntMotion* m, xEntFrame* frame, float e, bool forth, bool& ended, bool& moved) {
  const auto& a = m->asset->mech;
  auto& d = m->mech;
  const float duration = a.SlideDuration;
  // The way back swaps the two ramps, which makes it the exact mirror of the way out.
  // xEntMechForward and xEntMechReverse depend on this when they turn round in mid-slide.
  const float accel = forth ? a.SlideAccelTime : a.SlideDecelTime;
  const float decelStart = forth ? d.sliding_forth_decel_time : d.sliding_back_decel_time;
  float dist;
  const float used = ProfileStep(m->tmr, e, d.sliding_speed, accel, decelStart, duration, dist);
  const float scale = AxisScale(m->owner, a.SlideAxis);
  const int axis = a.SlideAxis > 2 ? 0 : a.SlideAxis;
  ended = m->tmr + used >= duration;
  xVec3 step;
  if (ended) {
    // The last step is whatever is missing to the exact end, so rounding in the many small steps
    // does not add up over the cycles.
    step = forth ? d.destination_diff - d.current_diff : xVec3{0, 0, 0} - d.current_diff;
    d.current_diff = forth ? d.destination_diff : xVec3{0.0f, 0.0f, 0.0f};
  } else {
    // On the way back sliding_speed is negative, so dist is too and the step runs against
    // direction.
    step = d.direction * (dist / scale);
    d.current_diff += step;
  }
  if (frame) {
    frame->dpos += step;
    frame->mode |= kEntFrameDPos;
    // The same movement kept along the entity's own axis. At the end of a slide forth it is set
    // from the count of slides: the third slide of 4 units at scale 1 gives 12.
    float& local = (&frame->accumRelMat.pos.x)[axis];
    local = ended ? (forth ? static_cast<float>(d.num_iterations) * a.SlideDistance / scale : 0.0f)
                  : local + dist / scale;
  }
  moved = moved || step.length2() > 0.0f;
  return e - used;
}

// The rotation written into the matrix: the driven angles as Euler angles
// turning the entity in its authored orientation, the rows scaled by the
// asset's scale again.
void ApplyRotation(xEntMotion* m, xEntFrame* frame, xMat4x3* mat, float turned) {
  // The matrix is rebuilt from the absolute angles in each step instead of being turned a little
  // further, so errors do not build up. The position is no part of that and is put back
  // afterwards.
  const xVec3 pos = mat->pos;
  xMat3x3Euler(mat, m->our_rotation.x, m->our_rotation.y, m->our_rotation.z);
  if (m->owner && m->owner->asset) {
    const xVec3 o = m->owner->asset->GetOrientation();
    xMat3x3 authored;
    xMat3x3Euler(&authored, o.x, o.y, o.z);
    xMat3x3Mul(mat, mat, &authored);
  }
  mat->pos = pos;
  if (m->owner && m->owner->asset) {
    mat->left *= AxisScale(m->owner, 0);
    mat->up *= AxisScale(m->owner, 1);
    mat->at *= AxisScale(m->owner, 2);
  }
  if (frame) {
    const xVec3 axis = UnitAxis(m->asset->mech.RotationAxis);
    xMat3x3 r, acc;
    // accumRelMat, unlike the matrix, gathers increments, so it gets this step's turn alone. The
    // product goes through acc, and the cast keeps the position that SlideStep maintains there.
    xMat3x3Rot(&r, &axis, turned);
    xMat3x3Mul(&acc, &frame->accumRelMat, &r);
    static_cast<xMat3x3&>(frame->accumRelMat) = acc;
    frame->mode |= 0x0010;
  }
}

float RotateStep(xEntMotion* m, xEntFrame* frame, xMat4x3* mat, float e, bool forth, bool& ended, bool& moved) {
  const auto& a = m->asset->mech;
  auto& d = m->mech;
  // Stands in when xEntMotionSetup has not chosen an angle yet.
  if (!d.entity_rotation_angle) d.entity_rotation_angle = &m->our_rotation.x;
  const float duration = a.RotationDuration;
  const float accel = forth ? a.RotationAccelTime : a.RotationDecelTime;
  const float decelStart = forth ? d.rotation_forth_decel_time : d.rotating_back_decel_time;
  float angle;
  const float used = ProfileStep(m->tmr, e, d.rotation_speed, accel, decelStart, duration, angle);
  // At the end the angle is set to the stored target and not summed up, so a rotation arrives
  // exactly and repeated cycles do not drift.
  ended = m->tmr + used >= duration;
  const float before = *d.entity_rotation_angle;
  if (ended) {
    *d.entity_rotation_angle = forth ? d.destination_rotation : d.original_rotation;
  } else {
    *d.entity_rotation_angle = xAngleClamp(before + angle);
  }
  // A wrapped angle would read as nearly a full turn: from 6.2 to 0.1 the plain difference is
  // -6.1, while the entity turned by about 0.18. Without a matrix the angle still advances, but
  // nothing is turned.
  if (mat) ApplyRotation(m, frame, mat, xDangleClamp(*d.entity_rotation_angle - before));
  moved = moved || *d.entity_rotation_angle != before;
  return e - used;
}

// Brings the scale to factor, measured from the unscaled size. The rows already hold
// current_scale, so they are multiplied by the ratio: from 1.5 to 2 by 1.333. This works only
// while current_scale matches the matrix, and it cannot divide out a scale of 0, so the rows are
// then left alone.
void ScaleRows(xEntMotion* m, xMat4x3* mat, float factor) {
  if (!mat || m->mech.current_scale == 0.0f) return;
  const float k = factor / m->mech.current_scale;
  const u8 axis = m->asset->mech.ScaleAxis;
  // Axis codes 0 to 2 are x, y and z alone, 3 is x and y, 4 is x and z, 5 is y and z, and 6 is all
  // three.
  const bool x = axis == 0 || axis == 3 || axis == 4 || axis == 6;
  const bool y = axis == 1 || axis == 3 || axis == 5 || axis == 6;
  const bool z = axis == 2 || axis == 4 || axis == 5 || axis == 6;
  if (x) mat->left *= k;
  if (y) mat->up *= k;
  if (z) mat->at *= k;
  m->mech.current_scale = factor;
}

// Scale changes evenly, without ramps. With an amount of 3 over 2 s, the factor after 1 s is 2 in
// either direction. The division relies on xEntMotionInit having replaced a duration near 0.
float ScaleStep(xEntMotion* m, xMat4x3* mat, float e, bool forth, bool& ended, bool& moved) {
  const auto& a = m->asset->mech;
  const float duration = a.ScaleDuration;
  const float used = std::min(e, std::max(duration - m->tmr, 0.0f));
  const float p = std::min((m->tmr + used) / duration, 1.0f);
  const float amount = a.ScaleAmount;
  const float factor = forth ? 1.0f + (amount - 1.0f) * p : amount + (1.0f - amount) * p;
  ScaleRows(m, mat, factor);
  ended = p >= 1.0f;
  moved = true;
  return e - used;
}

// A wait of delay seconds: the time beyond it is handed on.
float WaitStep(xEntMotion* m, float e, float delay, bool& ended) {
  // A delay of 0 ends at once and hands on the whole step. Otherwise, with 0.4 s waited, a step of
  // 0.2 and a delay of 0.5, 0.1 s is left for the next phase. A wait that comes out exactly at the
  // delay ends with the following step.
  if (m->tmr + e > delay) {
    ended = true;
    return m->tmr + e - delay;
  }
  return 0.0f;
}

// The sign of the speeds is the direction of travel, as the profile's times run forward both ways.
// It must be flipped once for each turn-round; flipping twice would send the entity past its
// start.
void NegateSpeeds(xEntMotion* m) {
  m->mech.sliding_speed = -m->mech.sliding_speed;
  m->mech.rotation_speed = -m->mech.rotation_speed;
}

// One state of the mechanism for up to e seconds; the time it did not use.
float doMechMove(xEntMotion* m, xScene* scene, xEntFrame* frame, xMat4x3* mat, float e, bool& ended, bool& moved) {
  const auto& a = m->asset->mech;
  auto& d = m->mech;
  const u8 kind = a.MechType;
  ended = false;
  float left = 0.0f;
  switch (d.state) {
    case kMechSlideForth: {
      left = SlideStep(m, frame, e, true, ended, moved);
      // Slide and rotation share the phase and its timer. xEntMotionInit gives both the same
      // duration, so the slide alone decides when the phase ends, and the rotation runs for the
      // time the slide used.
      if (kind == kMechSlideRotate) {
        bool rotEnded = false;
        RotateStep(m, frame, mat, e - left, true, rotEnded, moved);
      }
      if (!ended) break;
      if (kind == kMechSlideThenRotate) {
        d.state = kMechRotateForth;
      } else if (a.flags & kMechReturns) {
        NegateSpeeds(m);
        d.state = kMechWaitReturn;
      } else {
        d.state = (a.flags & kMechStopsAtEnd) ? kMechStoppedFar : kMechWaitCycle;
      }
      break;
    }
    case kMechRotateForth:
      left = RotateStep(m, frame, mat, e, true, ended, moved);
      if (!ended) break;
      if (kind == kMechRotateThenSlide) {
        d.state = kMechSlideForth;
        ++d.num_iterations;
        // The rotation has turned the entity's axes, so the slide's direction and target are taken
        // anew from the turned matrix.
        if (mat) SetSlideData(m, mat);
      } else if (a.flags & kMechReturns) {
        NegateSpeeds(m);
        d.state = kMechWaitReturn;
      } else if (a.flags & kMechStopsAtEnd) {
        d.state = kMechStoppedFar;
      } else if (a.EndCycleDelay != 0.0f) {
        d.state = kMechWaitCycle;
      } else {
        // Turning on: the next cycle starts from the angle reached.
        d.original_rotation = *d.entity_rotation_angle;
        d.destination_rotation = xAngleClamp(d.original_rotation + a.RotationDistance * (kPi / 180.0f));
      }
      break;
    case kMechWaitReturn:
      left = WaitStep(m, e, a.ReturnDelay, ended);
      if (!ended) break;
      // What moved last goes back first: a mechanism that rotated and then slid slides back here,
      // and one that slid and then rotated falls through to rotating back.
      if (kind == kMechSlide || kind == kMechSlideRotate || kind == kMechRotateThenSlide) {
        d.state = kMechSlideBack;
        // Keeps num_iterations the number of slides the entity stands away from its start; it does
        // not drop below 0.
        if (d.num_iterations > 0) --d.num_iterations;
      } else if (kind == kMechScale || kind == kMechScaleSlide) {
        d.state = kMechScaleBack;
      } else {
        d.state = kMechRotateBack;
      }
      break;
    case kMechSlideBack: {
      left = SlideStep(m, frame, e, false, ended, moved);
      if (kind == kMechSlideRotate) {
        bool rotEnded = false;
        RotateStep(m, frame, mat, e - left, false, rotEnded, moved);
      }
      if (!ended) break;
      if (kind == kMechRotateThenSlide) {
        d.state = kMechRotateBack;
      } else {
        d.state = (a.flags & kMechStopsAtEnd) ? kMechStoppedStart : kMechWaitCycle;
      }
      break;
    }
    case kMechRotateBack:
      left = RotateStep(m, frame, mat, e, false, ended, moved);
      if (!ended) break;
      if (kind == kMechSlideThenRotate) {
        d.state = kMechSlideBack;
        if (d.num_iterations > 0) --d.num_iterations;
      } else {
        d.state = (a.flags & kMechStopsAtEnd) ? kMechStoppedStart : kMechWaitCycle;
      }
      break;
    case kMechWaitCycle:
      left = WaitStep(m, e, a.EndCycleDelay, ended);
      // A new cycle begins where the entity stands. The reset takes direction and angles from the
      // present state and computes the speeds afresh, which makes them positive again after a
      // return. A mechanism that does not return therefore travels on by one distance per cycle.
      if (ended) xEntMotionReset(m, scene);
      break;
    case kMechScaleForth: {
      left = ScaleStep(m, mat, e, true, ended, moved);
      if (kind == kMechScaleSlide) {
        bool slideEnded = false;
        SlideStep(m, frame, e - left, true, slideEnded, moved);
      }
      if (!ended) break;
      if (a.flags & kMechReturns) {
        NegateSpeeds(m);
        d.scale_speed = -d.scale_speed;
        d.state = kMechWaitReturn;
      } else {
        d.state = (a.flags & kMechStopsAtEnd) ? kMechStoppedFar : kMechWaitCycle;
      }
      break;
    }
    case kMechScaleBack: {
      left = ScaleStep(m, mat, e, false, ended, moved);
      if (kind == kMechScaleSlide) {
        bool slideEnded = false;
        SlideStep(m, frame, e - left, false, slideEnded, moved);
      }
      if (!ended) break;
      d.state = (a.flags & kMechStopsAtEnd) ? kMechStoppedStart : kMechWaitCycle;
      break;
    }
    default:  // stopped at either end
      // A stopped mechanism uses up all the time, which ends the loop in MechMove.
      left = 0.0f;
      break;
  }
  return left;
}

// Spreads one frame over as many phases as it covers. With 0.1 s of a phase left and dt 0.3, the
// phase gets 0.1 and the next one 0.2. SlideStep adds to dpos in each pass, so dpos must be zero
// when the frame starts.
bool MechMove(xEntMotion* m, xScene* scene, float dt, xEntFrame* frame, xMat4x3* mat) {
  if (frame) frame->mode = 0;
  bool moved = false;
  float left = dt;
  // A long frame runs through several phases exactly; a bound keeps phases
  // of no length from turning for ever.
  for (int phases = 0; left > 0.0f && phases < 64; ++phases) {
    bool ended = false, stepMoved = false;
    const float rest = doMechMove(m, scene, frame, mat, left, ended, stepMoved);
    // The timer counts within the current phase, so it starts again at 0 for the next; otherwise
    // it grows by the time this step really used.
    if (ended)
      m->tmr = 0.0f;
    else
      m->tmr += left - rest;
    left = rest;
    moved = moved || stepMoved;
    if (m->owner && (stepMoved || (m->owner->flags & 0x02))) m->owner->DriveMoved();
  }
  return moved;
}

// --- Move points -------------------------------------------------------------------

void LookAlong(xQuat* q, const xVec3& travel) {
  xMat3x3 look;
  const xVec3 dir = -travel;
  xMat3x3LookVec(&look, &dir);
  xQuatFromMat(q, &look);
}

// Turns mat towards target by at most pi * dt; true when it is reached.
bool TurnTowards(xMat4x3* mat, const xMat3x3& target, float dt, const xVec3& lengths) {
  xQuat cur, goal;
  QuatFromRows(&cur, mat);
  xQuatFromMat(&goal, &target);
  // A quaternion and its negative are the same rotation, so the sign of the product is dropped.
  // Rounding can bring it just above 1, where acos has no result, hence the limit.
  const float dot = std::fabs(cur.v.dot(goal.v) + cur.s * goal.s);
  const float angle = 2.0f * std::acos(std::min(dot, 1.0f));
  const float limit = kPi * dt;
  xQuat q;
  bool reached = false;
  if (angle <= limit) {
    q = goal;
    reached = true;
  } else {
    // The share of the turn allowed in this step: at 60 frames a second the limit is about 0.052
    // rad, so with 0.52 rad to go the share is a tenth. The angle is above the limit here and so
    // not 0.
    xQuatSlerp(&q, &cur, &goal, limit / angle);
    xQuatNormalize(&q, &q);
  }
  const xVec3 pos = mat->pos;
  xQuatToMat(&q, mat);
  mat->pos = pos;
  KeepRowLengths(mat, lengths);
  return reached;
}

// For jumps, not for motion: the old position is moved along, so that comparing it with the new
// one shows no movement. An entity without a model is skipped, as its matrix is the shared
// identity.
void PlaceAt(xEntMotion* m, const xVec3& pos) {
  if (!m->owner || !m->owner->jqModel.data) return;
  m->owner->GetMat()->pos = pos;
  if (m->owner->frame) m->owner->frame->oldmat.pos = pos;
}

}  // namespace

// --- Speed control along a leg -----------------------------------------------------

void xEntSpeedDataReset(MovePointData* data) { data->acceleration = data->speed = data->dest_speed = 0.0f; }

// Prepares the speeds of a leg. A source point with speed settings of its own overrides given.
// Without them the present speed is kept: the acceleration is 0, so the target set here does not
// change it.
void MovePointData::Setup(float given) {
  const Vuva::xMovePointSpeed* s = src ? src->GetSpeed() : nullptr;
  if (s) {
    speedStart = s->SpeedStart;
    speed = speedStart;
    dest_speed = s->SpeedTarget;
    acceleration = s->Acceleration;
    speedEnd = s->SpeedEnd;
    decelerationNearDestination = s->Deceleration;
  } else {
    speedStart = dest_speed = speedEnd = given;
    acceleration = decelerationNearDestination = 0.0f;
  }
  curdist = 0.0f;
}

void MovePointData::Reset() {
  if (!src || !dest) dist = 0.0f;
  startedDecelerate = false;
}

void MovePointData::GetLinearPos(xVec3& out, float at, bool reverse) const {
  const xVec3 to = dest ? dest->GetPos() : srcPos;
  // A leg of no length counts as completed, which avoids the division by 0 and gives its far end.
  // In reverse the distance is measured from dest: at 2.5 of 10 the point lies a quarter of the
  // way from dest.
  const float f = dist > 0.0f ? at / dist : 1.0f;
  out = reverse ? xVec3::Lerp(to, srcPos, f) : xVec3::Lerp(srcPos, to, f);
}

// Advances the distance along the leg, and on arrival makes the point reached the start of the
// next one. True while under way; false on arrival or without a destination. It moves no entity:
// the caller turns curdist into a position.
bool MovePointData::Move(xEntMotion* motion, float dt) {
  if (!dest) return false;
  if (!NearZero(decelerationNearDestination) && !startedDecelerate) {
    // The distance needed to brake to speedEnd: from 6 to 2 at a rate of 4 it is (36 - 4) / 8 = 4,
    // so braking starts 4 units before the end. It is computed anew in each step until then,
    // because the speed may still be changing.
    distStartDecelerate = (speed * speed - speedEnd * speedEnd) / (2.0f * decelerationNearDestination);
    if (curdist >= dist - distStartDecelerate) {
      acceleration = -decelerationNearDestination;
      dest_speed = speedEnd;
      startedDecelerate = true;
      Send(owner, eEvent_OnStartDecelerate);
    }
  }
  const float diff = speed - dest_speed;
  // Up to speed means within a hundred-thousandth of the target, or not accelerating at all. The
  // flag sends the event once and is cleared on arrival.
  if (diff * diff <= 1e-10f * dest_speed * dest_speed || std::fabs(acceleration) <= kEps) {
    if (!isUpToSpeed) {
      isUpToSpeed = true;
      Send(owner, eEvent_OnStopAccelerate);
    }
  } else {
    const float step = std::fabs(acceleration) * dt;
    // Cut at the target from both sides, so a long step does not overshoot and swing around it.
    speed = speed < dest_speed ? std::min(speed + step, dest_speed) : std::max(speed - step, dest_speed);
  }
  curdist += speed * dt;
  const bool reverse = motion && motion->mp.reverseDirection;
  if ((!reverse && curdist > dist) || (reverse && curdist <= 0.0f)) {
    xMovePoint* reached = dest;
    src = reached;
    srcPos = reached->GetPos();
    // At the motion's own end point no further leg is chosen; xEntMPMove then stops the entity
    // there.
    const bool stopHere = motion && (motion->ent_motion_flags & kEntMotionStopAtEnd) && motion->asset &&
                          reached == FindMovePoint(reverse ? motion->asset->mp.StartingMovePoint.Get()
                                                           : motion->asset->mp.DestinationMovePoint.Get());
    if (motion && !stopHere) {
      xEntMPGetNext(motion, reached, nullptr);
    } else if (!motion) {
      dest = reached->GetFirstChild();
      dist = dest ? (dest->GetPos() - srcPos).length() : 0.0f;
    }
    // Comes after the choice of the next leg, as it clears the length when that leg has no
    // destination. Any distance beyond the point is dropped, and the new leg starts at 0.
    Reset();
    curdist = 0.0f;
    t = 0.0f;
    isUpToSpeed = false;
    Send(owner, eEvent_OnArrive);
    return false;
  }
  return true;
}

void xEntMPSetup(xEntMotion* motion, float speed, float time, xEnt* ent) {
  MovePointData& d = motion->mp.speed_data;
  d.owner = ent;
  d.asset = motion->asset;
  xEntMPSetSpeed(motion, speed, time);
}

// Picks a random child of src as the next point and prepares the leg to it. Without a child, or
// when the child is src itself, the motion is stopped; a null src ends the same way.
void xEntMPGetNext(xEntMotion* motion, xMovePoint* src, xScene*) {
  MovePointData& d = motion->mp.speed_data;
  motion->target = nullptr;
  d.curdist = 0.0f;
  motion->mp.spl = nullptr;
  xMovePoint* next = nullptr;
  if (src) src->GetRandomChildren(&next, nullptr, nullptr);
  if (!next || next == src) {
    d.dest = nullptr;
    xEntMotionStop(motion);
    return;
  }
  d.src = src;
  d.srcPos = src->GetPos();
  d.dest = next;
  d.dist = (next->GetPos() - d.srcPos).length();
  if ((motion->ent_motion_flags & kEntMotionFaceTravel) && motion->owner) {
    // The start and end orientations of the leg, between which xEntMPMove blends. The start is the
    // entity's present one, so it does not snap round at the point.
    QuatFromRows(&motion->mp.aquat, motion->owner->GetMat());
    LookAlong(&motion->mp.bquat, next->GetPos() - d.srcPos);
  }
  if (next->spl) {
    motion->mp.spl = next->spl;
    // The segment ends at the chain's first point numbered 0.
    xMovePoint* end = next;
    for (int n = 0; end->bezIndex != 0 && end->GetFirstChild() && n < 3; ++n) end = end->GetFirstChild();
    d.dest = end;
    const xSpline3* spl = next->spl;
    // On a curve the length of the leg is the last entry of the arc-length table; without a table
    // the straight distance stays.
    d.dist = spl->arcLength && spl->arcSample ? spl->arcLength[spl->arcSample * spl->N - 1] : d.dist;
  }
}

float xEntMPGetSpeed(const xEntMotion* motion) { return motion->mp.speed_data.speed; }

// With a time, the speed is approached evenly: from 2 to 5 in 1.5 s is a rate of 2 per second.
// Slowing down gives a negative rate, of which MovePointData::Move takes the magnitude. Without a
// time it applies at once.
void xEntMPSetSpeed(xEntMotion* motion, float speed, float time) {
  MovePointData& d = motion->mp.speed_data;
  if (time > 0.0f) {
    d.dest_speed = speed;
    d.acceleration = (speed - d.speed) / time;
  } else {
    d.speed = speed;
    d.acceleration = 0.0f;
  }
}

void xEntMPChangeSpeed(xEntMotion* motion, float delta, float time) {
  xEntMPSetSpeed(motion, motion->mp.speed_data.speed + delta, time);
}

void xEntMPReverseDirection(xEntMotion* motion) {
  motion->mp.reverseDirection = !motion->mp.reverseDirection;
  xVec3 axis;
  float angle;
  xQuatToAxisAngle(&motion->mp.bquat, &axis, &angle);
  xQuat turn;
  xQuatFromAxisAngle(&turn, &axis, kPi);
  xQuatMul(&motion->mp.bquat, &turn, &motion->mp.bquat);
}

bool xGetSplinePos(float dt, xVec3* pos, const xVec3* scale, xMat4x3* mat, xEntMotion* motion, const xSpline3* spline,
                   u16 motionFlags, u8 use_banking) {
  MovePointData& d = motion->mp.speed_data;
  // Evaluated by distance travelled and not by the curve's parameter, so the entity keeps its
  // speed where the curve's points lie unevenly.
  float u = xSpline3_EvalArcApprox(spline, d.curdist, 0, pos);
  if (!(motionFlags & kEntMotionFaceTravel) || !mat) return false;
  xVec3 dir;
  xSpline3_EvalArcApprox(spline, d.curdist, 1, &dir);
  // The curve can have no direction at a point, mostly at its ends. It is then read 0.01 further
  // inside; the position already found is not affected.
  if (dir.length2() < 0.000001f) {
    u = u < 0.1f ? u + 0.01f : u - 0.01f;
    xSpline3_EvalSeg(spline, u, 1, &dir);
  }
  if (motion->mp.reverseDirection) dir = -dir;
  xMat3x3 target;
  if (use_banking != 16) {
    const xVec3 back = -dir;
    xMat3x3LookVec(&target, &back);
  } else {
    xVec3 accel;
    xSpline3_EvalSeg(spline, u, 2, &accel);
    const float g = gGravity ? std::fabs(gGravity()) : 0.0f;
    xVec3 fwd = dir;
    fwd.normalize();
    // Gravity acts downward as a magnitude: the up term is (0, |g|, 0).
    xVec3 up = accel * (0.01f * d.speed) + xVec3{0.0f, g, 0.0f};
    // Only the part at right angles to the travel may stay, or the rows would not form a rotation.
    // Nothing is left on a straight path without gravity, hence the upright fallback.
    up -= fwd * up.dot(fwd);
    if (up.length2() < kEps) up = {0.0f, 1.0f, 0.0f};
    up.normalize();
    target.left = up.cross(fwd);
    target.up = up;
    target.at = fwd;
  }
  const xVec3 lengths = scale ? *scale : RowLengths(mat);
  return TurnTowards(mat, target, dt, lengths);
}

void xEntMPMove(xEntMotion* motion, xScene*, float dt, xEntFrame* frame) {
  MovePointData& d = motion->mp.speed_data;
  xEnt* ent = motion->owner;
  if (!ent) return;
  // For this kind of motion the timer is the delay still to wait. dpos is cleared, so that a
  // movement from an earlier frame is not applied again.
  if (motion->tmr > 0.0f) {
    // Waiting at the point reached.
    motion->tmr = std::max(motion->tmr - dt, 0.0f);
    if (frame) frame->dpos = {0.0f, 0.0f, 0.0f};
    return;
  }
  // Kept because Move puts the next leg's destination in its place, while the delay below belongs
  // to the point just reached.
  xMovePoint* before = d.dest;
  const bool going = d.Move(motion, dt);
  if (!going && before) {
    const u64 stopUid = motion->mp.reverseDirection ? motion->asset->mp.StartingMovePoint.Get()
                                                    : motion->asset->mp.DestinationMovePoint.Get();
    xMovePoint* stopAt = FindMovePoint(stopUid);
    // The matrix still holds the place of the previous step, which can lie short of the point, so
    // the comparison allows 0.5.
    if ((motion->ent_motion_flags & kEntMotionStopAtEnd) && stopAt &&
        xVec3Eq(&ent->GetPosition(), &stopAt->GetPos(), 0.5f)) {
      xEntMotionStop(motion);
    } else {
      motion->tmr = before->GetDelay();
    }
  }
  // Tested again because the motion may have been stopped just now, here or in xEntMPGetNext when
  // the chain has no further point. No movement is written then.
  if (motion->ent_motion_flags & kEntMotionStopped) return;
  xMat4x3* mat = ent->GetMat();
  const xVec3 old = mat->pos;
  const bool face = (motion->ent_motion_flags & kEntMotionFaceTravel) != 0;
  const xVec3 lengths = RowLengths(mat);
  xVec3 pos = old;
  if (motion->mp.spl && d.dest) {
    if (xGetSplinePos(dt, &pos, &lengths, ent->jqModel.data ? mat : nullptr, motion, motion->mp.spl,
                      motion->ent_motion_flags, motion->asset->use_banking) &&
        frame)
      frame->mode |= 0x0010;
  } else if (d.dest) {
    d.GetLinearPos(pos, d.curdist, motion->mp.reverseDirection);
    const xQuat& a = motion->mp.aquat;
    const xQuat& b = motion->mp.bquat;
    if (face && ent->jqModel.data && (a.s != b.s || a.v.x != b.v.x || a.v.y != b.v.y || a.v.z != b.v.z)) {
      xQuat q;
      // The turn is finished in the first sixth of the leg: with a length of 12 it is half done
      // after 1 unit and complete after 2.
      xQuatSlerp(&q, &a, &b, std::min(1.0f, d.dist > 0.0f ? 6.0f * d.curdist / d.dist : 1.0f));
      xQuatToMat(&q, mat);
      // The position stays the old one here, since the movement travels through dpos; writing both
      // would count it twice.
      mat->pos = old;
      KeepRowLengths(mat, lengths);
    }
  }
  // An arrival leaves curdist at 0, so the speeds for the new leg are taken here, in the same step
  // and from its starting point.
  if (NearZero(d.curdist)) d.Setup(NearZero(d.distStartDecelerate) ? d.speedStart : d.speedEnd);
  if (NearZero(d.t)) Send(ent, eEvent_OnDepart);
  d.t += dt;
  if (frame) {
    frame->dpos = pos - old;
    frame->mode |= kEntFrameDPos;
  }
}

// --- The motion --------------------------------------------------------------------

void xEntMotionSetGravitySource(float (*gravity)()) { gGravity = gravity; }

// Clears the motion and copies type and flags from the asset. For a mechanism the durations are
// corrected in the asset itself, so everything that reads this asset sees the corrected values.
void xEntMotionInit(xEntMotion* motion, xEnt* ent, xEntMotionAsset* asset) {
  *motion = {};
  motion->asset = asset;
  motion->type = asset->type;
  motion->ent_motion_flags = asset->MotionFlags;
  if (asset->type == kEntMotionSpline) motion->spl.spline = nullptr;
  if (asset->type == kEntMotionMech) {
    auto& a = asset->mech;
    // Durations are divided by later, so one near 0 becomes 1 s.
    if (a.SlideDuration < kEps) a.SlideDuration = 1.0f;
    // Ramps longer than the whole are replaced by two halves: 1.5 and 1 s in a slide of 2 s become
    // 1 and 1. This also keeps the divisor of the peak speed in xEntMotionReset above 0.
    if (a.SlideDuration < a.SlideAccelTime + a.SlideDecelTime) a.SlideAccelTime = a.SlideDecelTime = a.SlideDuration / 2;
    if (a.RotationDuration < kEps) a.RotationDuration = 1.0f;
    if (a.ScaleDuration < kEps) a.ScaleDuration = 1.0f;
    // Must come before the check of the rotation's ramps, which compares them with the final
    // duration.
    if (a.MechType == kMechSlideRotate) a.RotationDuration = a.SlideDuration.Get();
    if (a.MechType == kMechScaleSlide && a.RotationDuration != a.SlideDuration) a.SlideDuration = a.ScaleDuration.Get();
    if (a.RotationDuration < a.RotationAccelTime + a.RotationDecelTime)
      a.RotationAccelTime = a.RotationDecelTime = a.RotationDuration / 2;
  }
  motion->owner = ent;
  motion->target = nullptr;
  if (ent && ent->frame) xMat4x3Identity(&ent->frame->accumRelMat);
}

void xEntMotionSetup(xEntMotion* motion, xScene*) {
  if (motion->type == kEntMotionSpline) motion->spl.spline = FindCurve(motion->asset->spline.StartingCurve);
  if (motion->type == kEntMotionMech) {
    motion->mech.current_scale = 1.0f;
    const u8 axis = motion->asset->mech.RotationAxis;
    // The angles are stored as yaw, pitch and roll, so turning about x drives y (pitch) and
    // turning about y drives x (yaw). The pointer leads into this motion, so a motion copied
    // elsewhere would still drive the angles of the first one; set the copy up again.
    motion->mech.entity_rotation_angle = axis == 0   ? &motion->our_rotation.y
                                         : axis == 1 ? &motion->our_rotation.x
                                                     : &motion->our_rotation.z;
    motion->mech.original_rotation = *motion->mech.entity_rotation_angle;
  }
}

// Returns the motion to the start of its cycle. The flags come from the asset again, so a stop or
// run requested since then is forgotten. The count of slides and the driven angles are kept;
// xEntMotionReallyReset clears those.
void xEntMotionReset(xEntMotion* motion, xScene* scene) {
  xEnt* ent = motion->owner;
  if (ent) ent->DriveReset();
  motion->ent_motion_flags = motion->asset->MotionFlags;
  motion->t = 0.0f;
  switch (motion->type) {
    case kEntMotionMovePoint: {
      MovePointData& d = motion->mp.speed_data;
      xMovePoint* src = FindMovePoint(motion->asset->mp.StartingMovePoint);
      d.src = src;
      d.owner = ent;
      d.asset = motion->asset;
      // Without a starting point the entity is not moved and no leg is chosen.
      if (!src) break;
      d.srcPos = src->GetPos();
      xEntSpeedDataReset(&d);
      xEntMPSetSpeed(motion, motion->asset->mp.Speed, 0.0f);
      // Choosing the leg comes before placing the entity, and the speeds come last: Setup reads
      // them from the starting point, and Reset clears the length if no leg was found.
      xEntMPGetNext(motion, src, scene);
      PlaceAt(motion, d.srcPos);
      motion->tmr = 0.0f;
      xEntMPSetup(motion, motion->asset->mp.Speed, 0.0f, ent);
      d.Setup(motion->asset->mp.Speed);
      d.Reset();
      d.t = 0.0f;
      d.isUpToSpeed = false;
      break;
    }
    case kEntMotionSpline: {
      auto& s = motion->spl;
      s.spline = FindCurve(motion->asset->spline.StartingCurve);
      if (ent) QuatFromRows(&s.current_orient, ent->GetMat());
      xEntSpeedDataReset(&s.speed_data);
      s.speed_data.speed = motion->asset->spline.Speed;
      s.arrived = s.arrivedSent = false;
      s.position_blend_v = s.orient_blend_v = 0.0f;
      if (s.spline) {
        s.u = 0.0f;
        const Math::Vector3 p = s.spline->GetPoint(0.0f);
        PlaceAt(motion, {p.x, p.y, p.z});
      }
      break;
    }
    case kEntMotionConveyor:
      motion->conv.reverse = false;
      break;
    case kEntMotionMech: {
      // Needs a matrix of its own and a frame; otherwise the mechanism's state stays as it was.
      if (!ent || !ent->frame || !ent->jqModel.data) break;
      const auto& a = motion->asset->mech;
      auto& d = motion->mech;
      if (!d.entity_rotation_angle) xEntMotionSetup(motion, scene);
      SetSlideData(motion, ent->GetMat());
      // The peak speed whose ramped profile covers exactly the distance. For 10 units in 4 s with
      // ramps of 1 s it is 10 / 3: 1.67 in each ramp and 6.67 between them.
      d.sliding_speed = a.SlideDistance / (a.SlideDuration - (a.SlideAccelTime + a.SlideDecelTime) / 2);
      d.sliding_forth_decel_time = a.SlideDuration - a.SlideDecelTime;
      // The return brakes with the ramp that started the way out, so its braking time follows from
      // SlideAccelTime.
      d.sliding_back_decel_time = a.SlideDuration - a.SlideAccelTime;
      d.original_rotation = *d.entity_rotation_angle;
      const float radians = a.RotationDistance * (kPi / 180.0f);
      d.destination_rotation = xAngleClamp(d.original_rotation + radians);
      // Uses the full angle, not the wrapped one: for 360 degrees the destination equals the
      // start, and a speed taken from their difference would be 0.
      d.rotation_speed = radians / (a.RotationDuration - (a.RotationAccelTime + a.RotationDecelTime) / 2);
      d.rotation_forth_decel_time = a.RotationDuration - a.RotationDecelTime;
      d.rotating_back_decel_time = a.RotationDuration - a.RotationAccelTime;
      d.scale_speed = (a.ScaleAmount - 1.0f) / a.ScaleDuration;
      switch (a.MechType) {
        case kMechSlide:
        case kMechSlideRotate:
        case kMechSlideThenRotate:
          d.state = kMechSlideForth;
          ++d.num_iterations;
          break;
        case kMechScale:
        case kMechScaleSlide:
          d.state = kMechScaleForth;
          break;
        default:
          d.state = kMechRotateForth;
          break;
      }
      motion->tmr = 0.0f;
      break;
    }
    default:
      break;
  }
}

// Call it before xEntMotionReset, which takes the present angle as the start of the rotation.
void xEntMotionReallyReset(xEntMotion* motion, xScene*) {
  motion->our_rotation = {0.0f, 0.0f, 0.0f};
  if (motion->type == kEntMotionMech) motion->mech.num_iterations = 0;
}

namespace {

// One step along the curve. A true result means the step was carried out, including the one that
// reaches the end; after that arrived blocks further steps until a reset or a switch of curve.
bool SplineMove(xEntMotion* motion, float dt, xEntFrame* frame, xMat4x3* mat) {
  auto& s = motion->spl;
  MovePointData& d = s.speed_data;
  if (s.arrived || !s.spline || !mat) return false;
  if (std::fabs(d.acceleration) > kEps) {
    d.speed += d.acceleration * dt;
    if ((d.acceleration > 0.0f && d.speed >= d.dest_speed) || (d.acceleration < 0.0f && d.speed <= d.dest_speed)) {
      d.speed = d.dest_speed;
      d.acceleration = 0.0f;
    }
  }
  float next = s.u;
  // The speed goes in as a magnitude with a separate direction, so a negative speed runs the curve
  // backwards.
  const bool inside = s.spline->AdvanceU(s.u, dt, std::fabs(d.speed), d.speed >= 0.0f, next, -1.0f, -1.0f);
  s.u = next;
  if (!inside) {
    // A looping curve starts again at 0, and with the stop flag it halts there after this last
    // step.
    if (motion->ent_motion_flags & kEntMotionLoopCurve) {
      s.u = 0.0f;
      if (motion->ent_motion_flags & kEntMotionStopAtEnd) xEntMotionStop(motion);
    } else {
      s.arrived = true;
    }
  }
  const Math::Vector3 p = s.spline->GetPoint(s.u);
  const xVec3 point{p.x, p.y, p.z};
  if (frame) {
    frame->dpos = point - mat->pos;
    frame->mode |= kEntFrameDPos;
  }
  if (!(motion->ent_motion_flags & kEntMotionFaceTravel)) return true;
  const xVec3 lengths = RowLengths(mat);
  const Math::Vector3 acc = s.spline->GetAcceleration(s.u);
  const Math::Vector3 vel = s.spline->GetVelocity(s.u);
  // Leans into the bend in proportion to speed: a sideways acceleration of 2, a modifier of 0.05
  // and a speed of 10 give a side part of 1 against the upright 1, which is 45 degrees.
  xVec3 up = xVec3{0.0f, 1.0f, 0.0f} + xVec3{acc.x, acc.y, acc.z} * (motion->asset->spline.lean_modifier * d.speed);
  up.NormalizeSafe();
  xVec3 fwd{vel.x, vel.y, vel.z};
  if (fwd.length2() > kEps) {
    fwd.normalize();
  } else {
    // Where the curve stands still it gives no direction, so the entity keeps the one it has.
    fwd = mat->at;
    fwd.NormalizeSafe();
  }
  if (d.speed < 0.0f) fwd = -fwd;
  up -= fwd * up.dot(fwd);
  if (up.length2() > kEps) {
    up.normalize();
  } else {
    up = mat->up;
    up.NormalizeSafe();
  }
  xMat3x3 rows;
  rows.left = up.cross(fwd);
  rows.up = up;
  rows.at = fwd;
  xQuat target;
  xQuatFromMat(&target, &rows);
  const xQuat& cur = s.current_orient;
  float cosine = cur.v.dot(target.v) + cur.s * target.s;
  // A negative cosine means the two quaternions differ in sign, and the doubled angle is then
  // above pi; the clamp folds it back, so nearly equal orientations give a small angle.
  const float a = std::fabs(xDangleClamp(2.0f * std::acos(std::clamp(cosine, -1.0f, 1.0f))));
  // Close enough to snap. This also keeps the division r / a below away from 0.
  if (a < 0.001f) {
    s.current_orient = target;
    s.orient_blend_v = 0.0f;
  } else {
    // A critically damped spring of rate 5 closes the angle.
    const float w = std::exp(-5.0f * dt);
    const float v = s.orient_blend_v;
    // The angle left after this step: from 1 rad at rest with dt 0.1 it is 0.607 * 1.5 = 0.91. The
    // next line gives its rate of change, held at or below 0 so that the gap does not open again.
    const float r = w * (a + (5.0f * a + v) * dt);
    s.orient_blend_v = std::min(0.0f, (5.0f * a + v) * w - 5.0f * r);
    xQuat q;
    // Runs from the target back towards the present orientation, so r / a is the share of the
    // angle that remains.
    xQuatSlerp(&q, &target, &cur, r / a);
    xQuatNormalize(&s.current_orient, &q);
  }
  if (frame) frame->mode |= 0x0040;
  const xVec3 pos = mat->pos;
  xQuatToMat(&s.current_orient, mat);
  mat->pos = pos;
  KeepRowLengths(mat, lengths);
  return true;
}

}  // namespace

// Advances the motion by dt and reports whether it moved. A stopped motion returns before anything
// is touched, so its time stands still and the frame keeps its contents.
bool xEntMotionMove(xEntMotion* motion, xScene* scene, float dt, xEntFrame* frame, xMat4x3* mat) {
  if (motion->ent_motion_flags & kEntMotionStopped) return false;
  bool moved = false;
  switch (motion->type) {
    case kEntMotionMovePoint:
      xEntMPMove(motion, scene, dt, frame);
      // Judged by position alone: turning on the spot does not count, and without a frame the
      // result is false.
      moved = frame && frame->dpos.length2() > 0.0f;
      break;
    case kEntMotionSpline:
      moved = SplineMove(motion, dt, frame, mat);
      break;
    case kEntMotionMech:
      moved = MechMove(motion, scene, dt, frame, mat);
      break;
    default:
      if (!xEntMotionType_IsNone(motion->type) && frame) frame->mode = 0;
      break;
  }
  motion->t += dt;
  return moved;
}

void xEntMotionStop(xEntMotion* motion) { motion->ent_motion_flags |= kEntMotionStopped; }
void xEntMotionRun(xEntMotion* motion) { motion->ent_motion_flags &= static_cast<u16>(~kEntMotionStopped); }
bool xEntMotionIsStopped(const xEntMotion* motion) { return (motion->ent_motion_flags & kEntMotionStopped) != 0; }

// Sends a mechanism out again from its return or from its stop at the start. In other states it
// merely lets the motion run on.
void xEntMechForward(xEntMotion* motion) {
  xEntMotionRun(motion);
  auto& d = motion->mech;
  const auto& a = motion->asset->mech;
  switch (d.state) {
    case kMechSlideBack:
      NegateSpeeds(motion);
      d.state = kMechSlideForth;
      // Mirrors the time, so the entity turns round where it is: 1 s into a return of 4 s is the
      // place reached 3 s into the way out. This holds because the return swaps the ramps.
      motion->tmr = a.SlideDuration - motion->tmr;
      ++d.num_iterations;
      break;
    case kMechRotateBack:
      NegateSpeeds(motion);
      d.state = kMechRotateForth;
      motion->tmr = a.RotationDuration - motion->tmr;
      break;
    case kMechStoppedStart: {
      // A stop starts a phase from its beginning, so there is no time to mirror. The speeds still
      // have the sign of the return that ended here.
      motion->tmr = 0.0f;
      NegateSpeeds(motion);
      const bool slides = a.MechType == kMechSlide || a.MechType == kMechSlideRotate || a.MechType == kMechRotateThenSlide;
      d.state = slides ? kMechSlideForth : kMechRotateForth;
      if (slides) ++d.num_iterations;
      break;
    }
    default:
      break;
  }
}

// The counterpart of xEntMechForward: starts the return early, or from the stop at the far end,
// without the return delay.
void xEntMechReverse(xEntMotion* motion) {
  xEntMotionRun(motion);
  auto& d = motion->mech;
  const auto& a = motion->asset->mech;
  switch (d.state) {
    case kMechSlideForth:
      NegateSpeeds(motion);
      d.state = kMechSlideBack;
      motion->tmr = a.SlideDuration - motion->tmr;
      if (d.num_iterations >= 1) --d.num_iterations;
      break;
    case kMechRotateForth:
      d.state = kMechRotateBack;
      motion->tmr = a.RotationDuration - motion->tmr;
      break;
    case kMechScaleForth:
      NegateSpeeds(motion);
      d.scale_speed = -d.scale_speed;
      d.state = kMechScaleBack;
      // Mirroring the time keeps the size as it is, since growing and shrinking are both even.
      motion->tmr = a.ScaleDuration - motion->tmr;
      break;
    case kMechStoppedFar: {
      motion->tmr = 0.0f;
      NegateSpeeds(motion);
      const u8 k = a.MechType;
      // From the far stop the part that moved last goes back first, in the same order as after the
      // return delay.
      if (k == kMechSlide || k == kMechSlideRotate || k == kMechRotateThenSlide) {
        d.state = kMechSlideBack;
        if (d.num_iterations > 0) --d.num_iterations;
      } else if (k == kMechScale || k == kMechScaleSlide) {
        d.state = kMechScaleBack;
      } else {
        d.state = kMechRotateBack;
      }
      break;
    }
    default:
      break;
  }
}

// A mechanism keeps its slide as directions in the world, so they must be turned along when
// something else turns the entity, or it would go on sliding the old way. They are differences and
// not places, so the matrix's position plays no part.
void xEntMotionTranslate(xEntMotion* motion, const xVec3*, xMat4x3* dmat) {
  if (motion->type != kEntMotionMech || !dmat) return;
  auto& d = motion->mech;
  for (xVec3* v : {&d.destination_diff, &d.current_diff, &d.direction}) {
    // The result goes through a separate vector, so the components are not overwritten while they
    // are still being read.
    xVec3 out;
    xMat3x3RMulVec(&out, dmat, v);
    *v = out;
  }
}

// Puts the entity on another curve at parameter u. Unlike xEntMotionReset it leaves the flags
// alone, so a stopped motion stays stopped. If the curve is not found the entity keeps its place
// and SplineMove does nothing.
void xEntSplineSwitch(xEntMotion* motion, xScene*, u64 curve, float u) {
  auto& s = motion->spl;
  s.spline = FindCurve(curve);
  motion->t = 0.0f;
  if (motion->owner) QuatFromRows(&s.current_orient, motion->owner->GetMat());
  s.speed_data.speed = motion->asset->spline.Speed;
  s.arrived = s.arrivedSent = false;
  s.position_blend_v = s.orient_blend_v = 0.0f;
  if (s.spline) {
    s.u = u;
    const Math::Vector3 p = s.spline->GetPoint(u);
    PlaceAt(motion, {p.x, p.y, p.z});
  }
}
