/*
 * Judges whether a player's motion performs a gesture described by an asset. The schema tables lay
 * out that asset, whose type word selects the union member and the branch taken in each switch.
 * zQuickGesture keeps the shared asset and its judging methods are const; what changes from frame
 * to frame lives in instance data, one block per player slot, owned by zQuickGestureInstance. An
 * update reads the pads, runs the test for the kind, stores the new state and then applies the
 * instance's button gate. After a match, ResetTimer starts the next attempt from the current pose.
 */
#include "Game/Gesture/zQuickGesture.h"

#include "Core/x/xMath.h"
#include "Game/Input/zPlayerInputPadMgr.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {

using Schema::Equals;
using Schema::Field;

constinit const Field kQuickGestureSwingFields[] = {
    SCHEMA_VALUE(QuickGestureSwing, Direction),
    SCHEMA_VALUE(QuickGestureSwing, Type),
    SCHEMA_VALUE(QuickGestureSwing, Tolerance),
    SCHEMA_VALUE(QuickGestureSwing, RotateNunchuk),
};
// Written out ahead of the macro below because the double swing's fields embed this record twice
// and need it declared first.
constinit const Schema::Record kQuickGestureSwingRecord =
    SCHEMA_RECORD(QuickGestureSwing, "QuickGestureSwing", kQuickGestureSwingFields, 4);

constinit const Field kQuickGestureDoubleSwingFields[] = {
    SCHEMA_EMBED(QuickGestureDoubleSwing, Swing1, kQuickGestureSwingRecord),
    SCHEMA_EMBED(QuickGestureDoubleSwing, Swing2, kQuickGestureSwingRecord),
};
constinit const Field kQuickGestureOrientationFields[] = {
    SCHEMA_VALUE(QuickGestureOrientation, GoalStart),      SCHEMA_VALUE(QuickGestureOrientation, GoalEnd),
    SCHEMA_VALUE(QuickGestureOrientation, HoldTime),       SCHEMA_VALUE(QuickGestureOrientation, WaitForSettle),
    SCHEMA_VALUE(QuickGestureOrientation, NatalBone),      SCHEMA_VALUE(QuickGestureOrientation, NatalGoalStart),
    SCHEMA_VALUE(QuickGestureOrientation, NatalGoalEnd),
};
constinit const Field kQuickGestureDoubleOrientationFields[] = {
    SCHEMA_VALUE(QuickGestureDoubleOrientation, GoalStart1), SCHEMA_VALUE(QuickGestureDoubleOrientation, GoalEnd1),
    SCHEMA_VALUE(QuickGestureDoubleOrientation, GoalStart2), SCHEMA_VALUE(QuickGestureDoubleOrientation, GoalEnd2),
    SCHEMA_VALUE(QuickGestureDoubleOrientation, HoldTime),
};
constinit const Field kQuickGestureOrientationRelativeFields[] = {
    SCHEMA_VALUE(QuickGestureOrientationRelative, AngleOffset),
    SCHEMA_VALUE(QuickGestureOrientationRelative, ConditionalType),
    SCHEMA_VALUE(QuickGestureOrientationRelative, HoldTime),
};
constinit const Field kQuickGestureOrientationRollFields[] = {
    SCHEMA_VALUE(QuickGestureOrientationRoll, RollAngleOffset),
    SCHEMA_VALUE(QuickGestureOrientationRoll, RollType),
    SCHEMA_VALUE(QuickGestureOrientationRoll, HoldTime),
};
constinit const Field kQuickGestureDoubleOrientationRollFields[] = {
    SCHEMA_VALUE(QuickGestureDoubleOrientationRoll, RollAngleOffset1),
    SCHEMA_VALUE(QuickGestureDoubleOrientationRoll, RollType1),
    SCHEMA_VALUE(QuickGestureDoubleOrientationRoll, RollAngleOffset2),
    SCHEMA_VALUE(QuickGestureDoubleOrientationRoll, RollType2),
    SCHEMA_VALUE(QuickGestureDoubleOrientationRoll, HoldTime),
};
constinit const Field kQuickGestureTimerFields[] = {SCHEMA_VALUE(QuickGestureTimer, Delay)};
constinit const Field kQuickGestureBalanceFields[] = {
    SCHEMA_VALUE(QuickGestureBalance, FrontMin), SCHEMA_VALUE(QuickGestureBalance, FrontMax),
    SCHEMA_VALUE(QuickGestureBalance, RightMin), SCHEMA_VALUE(QuickGestureBalance, RightMax),
    SCHEMA_VALUE(QuickGestureBalance, HoldSamples),
};
constinit const Field kQuickGesturePS3LinearFields[] = {
    SCHEMA_VALUE(QuickGesturePS3Linear, Direction),
    SCHEMA_VALUE(QuickGesturePS3Linear, MinSpeed),
    SCHEMA_VALUE(QuickGesturePS3Linear, MinDistance),
};

// The names are pasted together from T, so a type used here needs a field table named k, the type
// name, then Fields, declared above.
#define QG_RECORD(T) constinit const Schema::Record k##T##Record = SCHEMA_RECORD(T, #T, k##T##Fields, 4)
QG_RECORD(QuickGestureDoubleSwing);
QG_RECORD(QuickGestureOrientation);
QG_RECORD(QuickGestureDoubleOrientation);
QG_RECORD(QuickGestureOrientationRelative);
QG_RECORD(QuickGestureOrientationRoll);
QG_RECORD(QuickGestureDoubleOrientationRoll);
QG_RECORD(QuickGestureTimer);
QG_RECORD(QuickGestureBalance);
QG_RECORD(QuickGesturePS3Linear);
#undef QG_RECORD

// The union's members, each present when the type word names it.
#define QG_KIND(member, record, kind) \
  SCHEMA_EMBED(zQuickGestureAsset, u.member, record).When(Equals(SCHEMA_COUNT(zQuickGestureAsset, type), kind))
// The base and the type word are unconditional; the rest depend on the type. A new kind needs an
// entry here as well as a case in the switches further down, where an unlisted kind falls to the
// default and never matches.
constinit const Field kQuickGestureFields[] = {
    SCHEMA_EMBED(zQuickGestureAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zQuickGestureAsset, type),
    QG_KIND(swing, kQuickGestureSwingRecord, eGestureType_SWING),
    QG_KIND(doubleSwing, kQuickGestureDoubleSwingRecord, eGestureType_DOUBLESWING),
    QG_KIND(orientation, kQuickGestureOrientationRecord, eGestureType_ORIENTATION),
    QG_KIND(doubleOrientation, kQuickGestureDoubleOrientationRecord, eGestureType_DOUBLEORIENTATION),
    QG_KIND(orientationRelative, kQuickGestureOrientationRelativeRecord, eGestureType_ORIENTATIONRELATIVE),
    QG_KIND(orientationRoll, kQuickGestureOrientationRollRecord, eGestureType_ORIENTATIONROLL),
    QG_KIND(doubleOrientationRoll, kQuickGestureDoubleOrientationRollRecord, eGestureType_DOUBLEORIENTATIONROLL),
    QG_KIND(timer, kQuickGestureTimerRecord, eGestureType_TIMER),
    QG_KIND(balance, kQuickGestureBalanceRecord, eGestureType_BALANCE),
    QG_KIND(ps3Linear, kQuickGesturePS3LinearRecord, eGestureType_PS3LINEAR),
};
#undef QG_KIND

}  // namespace

constinit const Schema::Record kQuickGestureRecord =
    SCHEMA_RECORD(zQuickGestureAsset, "QuickGesture", kQuickGestureFields, 8);
SCHEMA_REGISTER(kQuickGestureRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zQuickGestureAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zQuickGesture, zQuickGestureAsset>(handle, asset);
}

// Constructing this static object ties the type id to Create, so nothing in this file has to call
// Create directly.
static const Util::RTTID_Registrar gQuickGestureRegistrar(Util::RTTID_QuickGesture, nullptr,
                                                          &zQuickGestureAsset::Create);

}  // namespace Vuva

using namespace Vuva;

namespace {

// A swing is judged once its stability (motion samples since the swing
// vector last changed) crosses this; 1000 means the input gave no swing.
constexpr u32 kSwingStable = 20;
// In a double swing one hand must reach kSwingStable but the other only this, so the two swings
// may end up to ten samples apart.
constexpr u32 kSwingStableOther = 10;
// Also the starting value of the previous stability. Being above kSwingStable, it keeps the first
// reading after initialisation from counting as a crossing.
constexpr u32 kNoSwing = 1000;
// Orientation angles follow 17 % of each new reading, rolls 65 %.
constexpr float kAngleSmoothing = 0.17f;
// A higher share follows the pad faster but passes on more jitter. From 0 towards a steady 90, one
// update gives 58.5 here, against 15.3 with the angle's 0.17.
constexpr float kRollSmoothing = 0.65f;
// With WaitForSettle a hold only counts while the angle turns slower.
constexpr float kSettleDegPerSec = 20.0f;

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN; a NaN
// would then stay in the smoothed value for good.
float Clamp1(float v) { return std::min(1.0f, std::max(-1.0f, v)); }

// Normalising leaves only the direction, so a dot product with a unit axis is the cosine of the
// angle between them, whatever the strength of the acceleration.
xVec3 Tilt(zPlayerInput* input, ePad pad) {
  xVec3 t = input->GetTiltAxisAccel(pad, -1, zPlayerInputNS::PADTYPE_GAME);
  t.NormalizeSafe();
  return t;
}

// The pad's angle off vertical, smoothed against the previous value.
float SmoothedAngle(zPlayerInput* input, ePad pad, float previous) {
  const xVec3 t = Tilt(input, pad);
  // The result runs from 0, with the tilt along negative z, to 180 degrees, with it along positive
  // z. It carries no sign, so leaning to either side by the same amount reads the same.
  const float theta = std::acos(Clamp1(t.dot({0.0f, 0.0f, -1.0f}))) * xRAD2DEG;
  return kAngleSmoothing * theta + (1.0f - kAngleSmoothing) * previous;
}

// The pad's roll, made continuous across +-180 against the previous smoothed
// roll, then smoothed.
float SmoothedRoll(zPlayerInput* input, ePad pad, float previous) {
  xVec3 v = Tilt(input, pad);
  // Dropping z projects the tilt onto the x/y plane, so that roll is measured apart from how far
  // the pad points up or down.
  v.z = 0.0f;
  v.NormalizeSafe();
  float r = std::acos(Clamp1(v.dot({0.0f, -1.0f, 0.0f})));
  // acos gives only 0 to 180, so the side along x supplies the sign and the range becomes -180 to
  // 180.
  if (v.dot({-1.0f, 0.0f, 0.0f}) < 0.0f) r = -r;
  r *= xRAD2DEG;
  // Without this step, crossing the seam would swing the average the long way round. With previous
  // 170 and a reading of -175, the difference is -345, so the reading becomes 185 and the result
  // is 0.65 * 185 + 0.35 * 170 = 179.75. The smoothed roll may therefore go beyond 180.
  if (r - previous > 180.0f) {
    r -= 360.0f;
  } else if (r - previous < -180.0f) {
    r += 360.0f;
  }
  return kRollSmoothing * r + (1.0f - kRollSmoothing) * previous;
}

// The limits may come in either order and both are inclusive: a goal from 120 to 60 accepts the
// same angles as one from 60 to 120.
bool InRange(float v, float a, float b) { return std::min(a, b) <= v && v <= std::max(a, b); }

// The relative test of one angle against its interest point: greater-than
// tracks the lowest angle seen and passes offset above it, less-than the
// highest and passes offset below (offsets are signed); any other rule
// tracks the highest and never passes.
bool RelativeTest(u32 rule, float angle, float& interestPoint, float offset) {
  // For example, with offset 40 the angles 30, 20, 61 lower the point to 20 and pass at 61, since
  // 61 >= 60. The point is updated before the comparison, so with a positive offset a new lowest
  // angle can't pass. Less-than mirrors this: from a highest of 80 with offset -40 it passes at 40
  // or below.
  if (rule == eRollType_GreaterThan) {
    interestPoint = std::min(interestPoint, angle);
    return angle >= interestPoint + offset;
  }
  interestPoint = std::max(interestPoint, angle);
  return rule == eRollType_LessThan && angle <= interestPoint + offset;
}

// Each rule starts at the far end of the scale from the direction it tracks, so the first ordinary
// reading replaces the start value and becomes the reference.
float InitialInterestPoint(u32 rule) { return rule == eRollType_GreaterThan ? 180.0f : -180.0f; }

// Compares the input's latest swing vector with the asset's direction. It does not look at the
// stability it fetches; the callers decide when a swing is finished and call this only then. The
// score is written only on a match.
bool CheckSwingForMatch(const QuickGestureSwing& swing, bool mirrored, zPlayerInput* input, ePad pad, float& score) {
  int stability = static_cast<int>(kNoSwing);
  xVec3 s = input->GetSwing3D(pad, stability);
  // Mirroring flips left and right on the measured swing, so one asset direction serves both
  // hands.
  if (mirrored) s.x = -s.x;
  if (swing.RotateNunchuk && pad == ePad_Secondary) {
    // Turns the vector by 30 degrees in the y/z plane, 0.8660254 and 0.5 being the cosine and
    // sine. A swing of (0, 1, 0) becomes (0, 0.866, -0.5). This must happen before the dot product
    // below.
    const float y = 0.8660254f * s.y + 0.5f * s.z;
    const float z = -0.5f * s.y + 0.8660254f * s.z;
    s.y = y;
    s.z = z;
  }
  xVec3 dir{swing.Direction[0], swing.Direction[1], swing.Direction[2]};
  dir.NormalizeSafe();
  float d = Clamp1(s.dot(dir));
  switch (swing.Type) {
    case eSwingType_PERPENDICULAR:
      // One minus the squared cosine is 1 at right angles to the direction and 0 along it either
      // way, so the common threshold below still applies.
      d = 1.0f - d * d;
      break;
    case eSwingType_BIDIRECTIONAL:
      // Dropping the sign lets a swing against the direction count as much as one along it.
      d = std::fabs(d);
      break;
    case eSwingType_OMNIDIRECTIONAL:
      // Direction is irrelevant here, so neither the tolerance nor the alignment is used. The
      // score of 0 lets a better-aligned directional swing win.
      score = 0.0f;
      return true;
    default:
      break;
  }
  // Tolerance is in degrees and becomes the lowest accepted d. At 60 the limit is 0.5, so a plain
  // directional swing with d = 0.8 passes and scores 0.5 * 1.8 = 0.9.
  if (d < std::cos(swing.Tolerance * xDEG2RAD)) return false;
  score = 0.5f * (1.0f + d);
  return true;
}

// The hold of a single angle (ORIENTATION and the relative and roll kinds):
// one completion per entry into the goal; leaving after a completion clears
// the timer, leaving before it keeps the time held so far.
template <typename D>
bool Hold(D& d, bool within, float dt, float holdTime, bool settling) {
  d.isWithinGoal = within;
  if (!within) {
    if (d.prevWasComplete) d.holdTimer = 0.0f;
    d.prevWasComplete = false;
    return false;
  }
  // After a completion nothing more is reported until an update outside the goal has cleared the
  // flag. Resetting only the timer does not re-arm the hold.
  if (d.prevWasComplete) return false;
  // Movement restarts the hold from zero, although isWithinGoal already reads true.
  if (settling) {
    d.holdTimer = 0.0f;
    return false;
  }
  d.holdTimer += dt;
  if (d.holdTimer < holdTime) return false;
  d.prevWasComplete = true;
  return true;
}

// The hold of two angles: once held long enough it matches on every update
// while both stay in their goals, until the timer is reset.
template <typename D>
bool DoubleHold(D& d, bool within1, bool within2, float dt, float holdTime) {
  d.isWithinGoal1 = within1;
  d.isWithinGoal2 = within2;
  if (!within1 || !within2) {
    if (d.prevWasComplete) d.holdTimer = 0.0f;
    d.prevWasComplete = false;
    return false;
  }
  // The timer stops growing after completion. If it is then reset while both angles stay inside,
  // it remains at 0, and a hold time above 0 cannot be met again until one angle leaves.
  if (!d.prevWasComplete) d.holdTimer += dt;
  if (d.holdTimer < holdTime) return false;
  d.prevWasComplete = true;
  return true;
}

// The relative and roll kinds: the new smoothed value against the interest
// point, held; a completion moves the interest point to where it ended.
template <typename D>
bool RelativeHold(D& d, float& value, float& last, float next, u32 rule, float offset, float dt, float holdTime) {
  // The caller computed next from the old value, so storing it now is fine. The last value is kept
  // because the interest point moves to it on completion.
  last = value;
  value = next;
  // The relative test runs as an argument on every update, so the interest point keeps tracking
  // even when Hold returns early.
  if (!Hold(d, RelativeTest(rule, value, d.recentInterestPoint, offset), dt, holdTime, false)) return false;
  // With a greater-than offset of 40, a low of 20 and no hold time, values 58 then 61 complete at
  // 61 and move the point to 58. The next pass needs 98, so a value of 62 fails, which clears the
  // completed flag and re-arms the hold.
  d.recentInterestPoint = last;
  return true;
}

// A match's score.
bool Scored(bool matched, float value, float& score) {
  // On a failed test the caller's score is left as it was.
  if (matched) score = value;
  return matched;
}

// Goes through every buffered board sample rather than one per frame, so the hold is counted in
// samples and does not depend on dt. One call can both complete a hold and lose it again; the
// match is still reported.
bool UpdateBalance(const QuickGestureBalance& b, zQuickGestureInstanceData::BalanceData& d) {
  zPlayerInput* board = zPlayerInputNS::padManager.GetBalancePad();
  // Without a board, or with any status other than 1, a partly finished hold is lost.
  if (!board || board->GetPadWbcErr() != 1) {
    d.holdCounter = 0;
    return false;
  }
  bool matched = false;
  const int n = board->GetBalanceBoardPressureBufferLength();
  for (int i = 0; i < n; ++i) {
    const float fr = board->GetBalanceBoardFrontRight(i), br = board->GetBalanceBoardBackRight(i);
    const float fl = board->GetBalanceBoardFrontLeft(i), bl = board->GetBalanceBoardBackLeft(i);
    const float total = fr + br + fl + bl;
    // A total of 1 or less is treated as nobody standing there. It also keeps the divisions below
    // away from zero, and the negated comparison rejects NaN too.
    if (!(total > 1.0f)) {
      d.holdCounter = 0;
      continue;
    }
    // Both values are shares of the total weight. Readings of 30 on each front corner and 10 on
    // each back corner give front 60 / 80 = 0.75 and right 40 / 80 = 0.5.
    const float front = (fr + fl) / total, right = (fr + br) / total;
    if (b.RightMin <= right && right <= b.RightMax && b.FrontMin <= front && front <= b.FrontMax) {
      // The counter stops at HoldSamples, so each stay in the window matches once. With
      // HoldSamples 3 the third sample in a row matches and the fourth does not; a sample outside
      // starts over. HoldSamples 0 never matches.
      if (d.holdCounter < b.HoldSamples && ++d.holdCounter == b.HoldSamples) matched = true;
    } else {
      d.holdCounter = 0;
    }
  }
  return matched;
}

}  // namespace

// The asset is kept by pointer, so it must outlive this entity.
zQuickGesture::zQuickGesture(World::EntityHandleBase* handle, const zQuickGestureAsset* a) : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
}

// Clears the whole block, then sets the fields whose start depends on the kind. Kinds missing from
// the switch need nothing beyond the clearing. Calling it again discards any hold, swing history
// or timer in progress.
void zQuickGesture::InitializeQuickGestureInstanceData(zQuickGestureInstanceData& data) const {
  data = zQuickGestureInstanceData{};
  switch (GetQuickGestureType()) {
    case eGestureType_SWING:
      data.swing.previousStability = kNoSwing;
      break;
    case eGestureType_DOUBLESWING:
      data.doubleSwing.previousStability1 = data.doubleSwing.previousStability2 = kNoSwing;
      break;
    case eGestureType_ORIENTATIONRELATIVE:
      data.orientationRelative.recentInterestPoint =
          InitialInterestPoint(asset->u.orientationRelative.ConditionalType);
      break;
    case eGestureType_ORIENTATIONROLL:
      data.orientationRoll.recentInterestPoint = InitialInterestPoint(asset->u.orientationRoll.RollType);
      break;
    case eGestureType_DOUBLEORIENTATIONROLL:
      // The first pad starts from the opposite end to the single roll.
      data.doubleOrientationRoll.recentInterestPoint1 = -InitialInterestPoint(asset->u.doubleOrientationRoll.RollType1);
      data.doubleOrientationRoll.recentInterestPoint2 = InitialInterestPoint(asset->u.doubleOrientationRoll.RollType2);
      break;
    default:
      break;
  }
}

// Advances one player's state by one frame and reports whether the gesture matched in it. It is
// meant to run once per frame for a given block: swing crossings compare with the previous call,
// and smoothing and timers move a step each time.
bool zQuickGesture::UpdateQuickGestureInstanceData(float dt, zQuickGestureInstanceData& data, bool mirrored,
                                                   zPlayerInput* input1, ePad pad1, zPlayerInput* input2, ePad pad2,
                                                   float& score, int) const {
  const eGestureType type = GetQuickGestureType();
  // The board comes from the pad manager, so this kind is handled before the checks on the passed
  // inputs.
  if (type == eGestureType_BALANCE) return Scored(UpdateBalance(asset->u.balance, data.balance), 1.0f, score);
  // Even the timer kind stands still without a first input, since its case lies beyond this check.
  if (!input1) return false;
  const bool twoPads = type == eGestureType_DOUBLESWING || type == eGestureType_DOUBLEORIENTATION ||
                       type == eGestureType_DOUBLEORIENTATIONROLL;
  // Returning here leaves the state untouched: a hold neither grows nor clears while the second
  // input is missing.
  if (twoPads && !input2) return false;

  switch (type) {
    case eGestureType_SWING: {
      int stability = static_cast<int>(kNoSwing);
      input1->GetSwing3D(pad1, stability);
      const u32 before = data.swing.previousStability, now = static_cast<u32>(stability);
      data.swing.previousStability = now;
      // Only the crossing counts, so a swing is judged once: stability 18 then 21 is judged, 21
      // then 24 is not. The stability has to fall below 20 before another swing can be.
      if (now == kNoSwing || !(before < kSwingStable && now >= kSwingStable)) return false;
      return CheckSwingForMatch(asset->u.swing, mirrored, input1, pad1, score);
    }
    case eGestureType_DOUBLESWING: {
      auto& d = data.doubleSwing;
      int s1 = static_cast<int>(kNoSwing), s2 = static_cast<int>(kNoSwing);
      input1->GetSwing3D(pad1, s1);
      input2->GetSwing3D(pad2, s2);
      const u32 old1 = d.previousStability1, old2 = d.previousStability2;
      const u32 new1 = static_cast<u32>(s1), new2 = static_cast<u32>(s2);
      d.previousStability1 = new1;
      d.previousStability2 = new2;
      // Both previous readings must be under 20. If one hand reaches 20 while the other is still
      // below 10, the pair is lost, because on the next update that hand is already past the
      // limit.
      if (new1 == kNoSwing || new2 == kNoSwing || old1 >= kSwingStable || old2 >= kSwingStable) return false;
      // Either hand may be the one that finished first: 20 with 12 passes, 12 with 20 passes, 15
      // with 15 does not.
      if (!((new1 >= kSwingStable && new2 >= kSwingStableOther) || (new2 >= kSwingStable && new1 >= kSwingStableOther))) {
        return false;
      }
      float score1 = 0.0f, score2 = 0.0f;
      if (!CheckSwingForMatch(asset->u.doubleSwing.Swing1, mirrored, input1, pad1, score1) ||
          !CheckSwingForMatch(asset->u.doubleSwing.Swing2, mirrored, input2, pad2, score2)) {
        return false;
      }
      // The added 1 puts a double swing at 1 or more, level with or above the best single swing,
      // so the two-handed gesture is not beaten by one of its halves.
      score = 1.0f + score1 + score2;
      return true;
    }
    case eGestureType_ORIENTATION: {
      const QuickGestureOrientation& o = asset->u.orientation;
      auto& d = data.orientation;
      d.lastAngleOffVertical = d.angleOffVertical;
      d.angleOffVertical = SmoothedAngle(input1, pad1, d.angleOffVertical);
      // The limit scales with the frame time: at 1/60 s it is a change of about 0.33 degrees
      // between smoothed angles.
      const bool settling = o.WaitForSettle && std::fabs(d.lastAngleOffVertical - d.angleOffVertical) >
                                                   kSettleDegPerSec * dt;
      // Pose matches score 0, so a swing, timer or balance match with a positive score in the same
      // pass wins over them.
      return Scored(Hold(d, InRange(d.angleOffVertical, o.GoalStart, o.GoalEnd), dt, o.HoldTime, settling), 0.0f,
                    score);
    }
    case eGestureType_DOUBLEORIENTATION: {
      const QuickGestureDoubleOrientation& o = asset->u.doubleOrientation;
      auto& d = data.doubleOrientation;
      d.lastAngleOffVertical1 = d.angleOffVertical1;
      d.lastAngleOffVertical2 = d.angleOffVertical2;
      d.angleOffVertical1 = SmoothedAngle(input1, pad1, d.angleOffVertical1);
      d.angleOffVertical2 = SmoothedAngle(input2, pad2, d.angleOffVertical2);
      return Scored(DoubleHold(d, InRange(d.angleOffVertical1, o.GoalStart1, o.GoalEnd1),
                               InRange(d.angleOffVertical2, o.GoalStart2, o.GoalEnd2), dt, o.HoldTime),
                    0.0f, score);
    }
    case eGestureType_ORIENTATIONRELATIVE: {
      const QuickGestureOrientationRelative& o = asset->u.orientationRelative;
      auto& d = data.orientationRelative;
      return Scored(RelativeHold(d, d.orientation, d.lastOrientation, SmoothedAngle(input1, pad1, d.orientation),
                                 o.ConditionalType, o.AngleOffset, dt, o.HoldTime),
                    0.0f, score);
    }
    case eGestureType_ORIENTATIONROLL: {
      const QuickGestureOrientationRoll& o = asset->u.orientationRoll;
      auto& d = data.orientationRoll;
      return Scored(RelativeHold(d, d.rollOrientation, d.lastRollOrientation,
                                 SmoothedRoll(input1, pad1, d.rollOrientation), o.RollType, o.RollAngleOffset, dt,
                                 o.HoldTime),
                    0.0f, score);
    }
    case eGestureType_DOUBLEORIENTATIONROLL: {
      const QuickGestureDoubleOrientationRoll& o = asset->u.doubleOrientationRoll;
      auto& d = data.doubleOrientationRoll;
      d.lastRollOrientation1 = d.rollOrientation1;
      d.lastRollOrientation2 = d.rollOrientation2;
      d.rollOrientation1 = SmoothedRoll(input1, pad1, d.rollOrientation1);
      d.rollOrientation2 = SmoothedRoll(input2, pad2, d.rollOrientation2);
      // The second pad mirrors the first: the opposite rule, the offset negated.
      const u32 rule2 = o.RollType2 == eRollType_GreaterThan ? eRollType_LessThan : eRollType_GreaterThan;
      // Both tests are stored before the hold so that neither is short-circuited; each one also
      // moves its own interest point.
      const bool within1 = RelativeTest(o.RollType1, d.rollOrientation1, d.recentInterestPoint1, o.RollAngleOffset1);
      const bool within2 = RelativeTest(rule2, d.rollOrientation2, d.recentInterestPoint2, -o.RollAngleOffset2);
      if (!DoubleHold(d, within1, within2, dt, o.HoldTime)) return false;
      // The points move to the previous smoothed rolls, as in RelativeHold, so a further match has
      // to turn by the offsets again.
      d.recentInterestPoint1 = d.lastRollOrientation1;
      d.recentInterestPoint2 = d.lastRollOrientation2;
      return Scored(true, 0.0f, score);
    }
    case eGestureType_TIMER: {
      auto& d = data.timer;
      // The timer stops once past Delay and goes on matching on every update until ResetTimer.
      // With Delay 1.0 and steps of 0.4 it reads 0.4, 0.8, 1.2 and matches on the third.
      if (d.timer <= asset->u.timer.Delay) d.timer += dt;
      return Scored(d.timer > asset->u.timer.Delay, 1.0f, score);
    }
    default:  // PS3LINEAR and unknown kinds never match here
      return false;
  }
}

// Zeroes only the time held. Completion flags and smoothed angles stay, and swings and balance
// have no timer here to restart.
void zQuickGesture::ResetTimer(zQuickGestureInstanceData& data) const {
  switch (GetQuickGestureType()) {
    case eGestureType_ORIENTATION:
      data.orientation.holdTimer = 0.0f;
      break;
    case eGestureType_DOUBLEORIENTATION:
      data.doubleOrientation.holdTimer = 0.0f;
      break;
    case eGestureType_ORIENTATIONRELATIVE:
      data.orientationRelative.holdTimer = 0.0f;
      break;
    case eGestureType_ORIENTATIONROLL:
      data.orientationRoll.holdTimer = 0.0f;
      break;
    case eGestureType_DOUBLEORIENTATIONROLL:
      data.doubleOrientationRoll.holdTimer = 0.0f;
      break;
    case eGestureType_TIMER:
      data.timer.timer = 0.0f;
      break;
    default:
      break;
  }
}

// Measures the next relative movement from where the pad is now, dropping the extreme tracked so
// far. The smoothed value is used, since the tests compare against that one.
void zQuickGesture::ResetPointsOfInterest(zQuickGestureInstanceData& data) const {
  switch (GetQuickGestureType()) {
    case eGestureType_ORIENTATIONRELATIVE:
      data.orientationRelative.recentInterestPoint = data.orientationRelative.orientation;
      break;
    case eGestureType_ORIENTATIONROLL:
      data.orientationRoll.recentInterestPoint = data.orientationRoll.rollOrientation;
      break;
    case eGestureType_DOUBLEORIENTATIONROLL:
      data.doubleOrientationRoll.recentInterestPoint1 = data.doubleOrientationRoll.rollOrientation1;
      data.doubleOrientationRoll.recentInterestPoint2 = data.doubleOrientationRoll.rollOrientation2;
      break;
    default:
      break;
  }
}

// Reports the goal test of the last update, which can be true long before the hold completes. The
// kinds with two angles need both inside.
bool zQuickGesture::GetOrientationInGoal(const zQuickGestureInstanceData& data) const {
  switch (GetQuickGestureType()) {
    case eGestureType_ORIENTATION:
      return data.orientation.isWithinGoal;
    case eGestureType_ORIENTATIONRELATIVE:
      return data.orientationRelative.isWithinGoal;
    case eGestureType_ORIENTATIONROLL:
      return data.orientationRoll.isWithinGoal;
    case eGestureType_DOUBLEORIENTATION:
      return data.doubleOrientation.isWithinGoal1 && data.doubleOrientation.isWithinGoal2;
    case eGestureType_DOUBLEORIENTATIONROLL:
      return data.doubleOrientationRoll.isWithinGoal1 && data.doubleOrientationRoll.isWithinGoal2;
    default:
      return false;
  }
}

// Stays true after the completing update until a later update finds the pose outside its goal, so
// it tells that the hold is done, not that it matched this frame.
bool zQuickGesture::GetOrientationComplete(const zQuickGestureInstanceData& data) const {
  switch (GetQuickGestureType()) {
    case eGestureType_ORIENTATION:
      return data.orientation.prevWasComplete;
    case eGestureType_DOUBLEORIENTATION:
      return data.doubleOrientation.prevWasComplete;
    case eGestureType_ORIENTATIONRELATIVE:
      return data.orientationRelative.prevWasComplete;
    case eGestureType_ORIENTATIONROLL:
      return data.orientationRoll.prevWasComplete;
    case eGestureType_DOUBLEORIENTATIONROLL:
      return data.doubleOrientationRoll.prevWasComplete;
    default:
      return false;
  }
}

float zQuickGesture::GetOrientationHoldTime() const {
  switch (GetQuickGestureType()) {
    case eGestureType_ORIENTATION:
      return asset->u.orientation.HoldTime;
    case eGestureType_ORIENTATIONRELATIVE:
      return asset->u.orientationRelative.HoldTime;
    case eGestureType_ORIENTATIONROLL:
      return asset->u.orientationRoll.HoldTime;
    case eGestureType_DOUBLEORIENTATION:
      return asset->u.doubleOrientation.HoldTime;
    case eGestureType_DOUBLEORIENTATIONROLL:
      return asset->u.doubleOrientationRoll.HoldTime;
    default:
      return 0.0f;
  }
}

// --- Instances ---------------------------------------------------------------------

void zQuickGestureInstance::Initialize(zQuickGesture* gesture, zPlayerInputNS::Action gate) {
  quickGesture = gesture;
  button = gate;
  isInitialized = true;
  // A null gesture is accepted; the methods below then return false or do nothing.
  if (gesture) gesture->InitializeQuickGestureInstanceData(instanceData[0]);
}

// The gesture is advanced first and the button looked at afterwards, so holds and swings progress
// while the button is up. A single hold or a swing that completes then is spent and must be made
// again. The score may have been written even when the gate returns false, so callers must use it
// only on true.
bool zQuickGestureInstance::Update(float dt, bool mirrored, zPlayerInput* input1, ePad pad1, zPlayerInput* input2,
                                   ePad pad2, float& score, int player) {
  if (!quickGesture || player < 0 || player >= kGesturePlayerSlots) return false;
  if (!quickGesture->UpdateQuickGestureInstanceData(dt, instanceData[player], mirrored, input1, pad1, input2, pad2,
                                                    score, player)) {
    return false;
  }
  // This value means no gate at all, so a match without a first input, such as balance, can pass
  // only here.
  if (button == zPlayerInputNS::MISCACTION_SKIPASSERT) return true;
  if (!input1) return false;
  // For this value the condition is inverted: the match counts only while On reports nothing for
  // it.
  if (button == zPlayerInputNS::MISCACTION_ALL) return !input1->On(zPlayerInputNS::MISCACTION_ALL, true, true);
  return input1->On(button, false, true);
}

// The recogniser calls this on every registration after a match, not just the winner's. Both
// timers and interest points must go, or a relative gesture could pass at once on movement already
// used.
void zQuickGestureInstance::ResetTimer(int player) {
  if (!quickGesture || player < 0 || player >= kGesturePlayerSlots) return;
  quickGesture->ResetTimer(instanceData[player]);
  quickGesture->ResetPointsOfInterest(instanceData[player]);
}

// The slot is checked before the array is indexed, so a player out of range simply reads as not in
// the goal.
bool zQuickGestureInstance::GetOrientationInGoal(int player) const {
  return quickGesture && player >= 0 && player < kGesturePlayerSlots &&
         quickGesture->GetOrientationInGoal(instanceData[player]);
}

bool zQuickGestureInstance::GetOrientationComplete(int player) const {
  return quickGesture && player >= 0 && player < kGesturePlayerSlots &&
         quickGesture->GetOrientationComplete(instanceData[player]);
}

// The gate test gives these two actions special meanings, so renumbering either one stops the
// build here.
static_assert(zPlayerInputNS::MISCACTION_SKIPASSERT == 87 && zPlayerInputNS::MISCACTION_ALL == 107);
