/*
 * Turns a player's controller acceleration into an angle, smooths it and maps it to a 0…1
 * progress, from which come the hold timer and the animation parameter. Reset derives the goal
 * band and looks up the curve from the asset, and it also clears inPlayerAction, so
 * StartOrientation has to follow it before Update does anything. Update then runs in a fixed
 * order: measure, smooth, choose the auto-play target, step the two displayed values, count hold
 * time, refresh the move state. The queries read what the latest Update left behind.
 */
#include "Game/Gesture/zGestureOrientation.h"

#include "Engine/Entities/RenderCustomizer.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zNetPlayer.h"
#include "Core/x/xMath.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {

constinit const Schema::Field kGestureOrientationFields[] = {
    SCHEMA_EMBED(zGestureOrientationAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zGestureOrientationAsset, eOrientationAxisType),
    SCHEMA_VALUE(zGestureOrientationAsset, TimeToHold),
    SCHEMA_VALUE(zGestureOrientationAsset, AngleStart),
    SCHEMA_VALUE(zGestureOrientationAsset, AngleEnd),
    SCHEMA_VALUE(zGestureOrientationAsset, GoalStart),
    SCHEMA_VALUE(zGestureOrientationAsset, GoalEnd),
    SCHEMA_VALUE(zGestureOrientationAsset, WiiNunchuck),
    SCHEMA_VALUE(zGestureOrientationAsset, PS3Secondary),
    SCHEMA_VALUE(zGestureOrientationAsset, eNatalTrackingType),
    SCHEMA_VALUE(zGestureOrientationAsset, natalTrackingType),
    SCHEMA_VALUE(zGestureOrientationAsset, AdditionalNatalRequirements),
    SCHEMA_VALUE(zGestureOrientationAsset, AnimParamCurve),
    SCHEMA_VALUE(zGestureOrientationAsset, AnimAutoStart),
    SCHEMA_VALUE(zGestureOrientationAsset, AnimAutoStop),
};

}  // namespace

constinit const Schema::Record kGestureOrientationRecord =
    SCHEMA_RECORD(zGestureOrientationAsset, "GestureOrientation", kGestureOrientationFields, 8);
SCHEMA_REGISTER(kGestureOrientationRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zGestureOrientationAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zGestureOrientation, zGestureOrientationAsset>(handle, asset);
}

static const Util::RTTID_Registrar gGestureOrientationRegistrar(Util::RTTID_GestureOrientation, nullptr,
                                                                &zGestureOrientationAsset::Create);

}  // namespace Vuva

namespace {

// A per-frame weight, not scaled by dt, so settling time depends on the frame rate. A jump from 0
// to 90 degrees shows 15.3 after one frame and about 28.0 after two.
constexpr float kSmoothing = 0.17f;     // of this frame's angle; the rest is the last smoothed one
constexpr float kMovingMargin = 0.05f;  // of progress between shown and target: moving
constexpr float kHoldEpsilon = 0.00001f;

float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// One step of at most dt from old toward target, within 0…1.
float StepToward(float old, float target, float dt) { return Clamp01(std::max(old - dt, std::min(target, old + dt))); }

void OrientationEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zGestureOrientation*>(to)->HandleEvent(from, event, params);
}

}  // namespace

// Leaves the goal band at 0…0 and the curve null; Reset has to fill them in before the widget is
// started.
zGestureOrientation::zGestureOrientation(World::EntityHandleBase* handle, const Vuva::zGestureOrientationAsset* a)
    : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  eventFunc = OrientationEventCB;
}

void zGestureOrientation::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_DebugReset || event == eEvent_Reset) {
    Reset();
  } else if (event == kEventSetRollDown) {
    SetCurrentRollAsDown();
  }
}

// The span keeps its sign, so a descending range works too: with AngleStart 90 and AngleEnd 0, an
// angle of 60 gives -30 / -90, about 0.33.
float zGestureOrientation::Progress(float angle) const {
  const float span = asset->AngleEnd - asset->AngleStart;
  return span == 0.0f ? 0.0f : Clamp01((angle - asset->AngleStart) / span);
}

void zGestureOrientation::Reset() {
  playerNum = 0;
  currentOrientation = percentCorrect = targetPercentCorrect = completeTimer = 0.0f;
  inPlayerAction = paused = false;
  goalMinPerc = Progress(asset->GoalStart);
  goalMaxPerc = Progress(asset->GoalEnd);
  // The band test in Update needs min <= max. Angles running 90 to 0 with a goal of 30 to 60 give
  // 0.67 and 0.33, which are exchanged here.
  if (goalMinPerc > goalMaxPerc) std::swap(goalMinPerc, goalMaxPerc);
  downRollVec = {0.0f, -1.0f, 0.0f};
  const World::GradientCurveHooks& curves = World::GetGradientCurveHooks();
  // A missing hook or a curve uid of 0 leaves null, and GetAnimParam then returns the plain
  // progress.
  animParamCurve = asset->AnimParamCurve != 0 && curves.find ? curves.find(asset->AnimParamCurve) : nullptr;
  lastOrientation = asset->AngleStart;
  moving = movingChanged = false;
}

// Keeps the goal band, the curve, the paused flag and the calibrated down direction, so a roll
// calibration made after Reset survives the start.
void zGestureOrientation::StartOrientation(int player) {
  playerNum = player;
  inPlayerAction = true;
  currentOrientation = lastOrientation = smoothedOrientation = 0.0f;
  percentCorrect = targetPercentCorrect = autoplayPercentCorrect = 0.0f;
  autoPlayMode = eAutoPlay_None;
  completeTimer = 0.0f;
  moving = movingChanged = false;
}

xVec3 zGestureOrientation::Acceleration() const {
  zNetPlayer* p = zPlayerAt(playerNum);
  zPlayerInput* in = p ? p->playerInput : nullptr;
  if (!in) return {0.0f, 0.0f, 0.0f};
  const Vuva::ePad pad = asset->WiiNunchuck ? Vuva::ePad_Secondary : Vuva::ePad_Primary;
  return in->GetTiltAxisAccel(pad, -1, zPlayerInputNS::PADTYPE_GAME);
}

// Drops z so that only the roll in the x/y plane is kept. The direction holds until the next Reset
// puts (0, -1, 0) back.
void zGestureOrientation::SetCurrentRollAsDown() {
  const xVec3 a = Acceleration();
  downRollVec = {a.x, a.y, 0.0f};
  downRollVec.NormalizeSafe();
}

void zGestureOrientation::CalculateAngleOffVertical() {
  xVec3 a = Acceleration();
  a.NormalizeSafe();
  const xVec3 reference = asset->WiiNunchuck ? xVec3{0.0f, 0.0f, 1.0f} : xVec3{0.0f, 0.0f, -1.0f};
  // Rounding can push the dot product of unit vectors just past 1, where acos gives NaN, hence the
  // clamp. The result lies in 0…180 degrees; an acceleration along -y gives 90.
  currentOrientation = std::acos(std::clamp(a.dot(reference), -1.0f, 1.0f)) * xRAD2DEG;
}

void zGestureOrientation::CalculateRollAngle() {
  const xVec3 a = Acceleration();
  xVec3 v = {a.x, a.y, 0.0f};
  v.NormalizeSafe();
  float r = std::acos(std::clamp(v.dot(downRollVec), -1.0f, 1.0f));
  // acos alone cannot tell left from right. This is the down direction turned by a quarter, and
  // the sign of the projection on it picks the side: with down (0, -1), side is (-1, 0), so a roll
  // to (1, 0) reads -90 and one to (-1, 0) reads +90.
  const xVec3 side = {downRollVec.y, -downRollVec.x, 0.0f};
  if (v.dot(side) < 0.0f) r = -r;
  currentOrientation = r * xRAD2DEG;
}

float zGestureOrientation::GetAnimParam() const {
  const World::GradientCurveHooks& curves = World::GetGradientCurveHooks();
  return animParamCurve && curves.evaluate ? curves.evaluate(animParamCurve, autoplayPercentCorrect)
                                           : autoplayPercentCorrect;
}

bool zGestureOrientation::IsComplete() const {
  // The epsilon test keeps a TimeToHold of 0 from counting as complete before any time was spent
  // in the goal band.
  return asset && completeTimer >= asset->TimeToHold && std::fabs(completeTimer) > kHoldEpsilon;
}

float zGestureOrientation::GetHoldTimeRemaining() const {
  // IsWithinGoal means the timer has started, not that the band is occupied now. The result goes
  // negative once the hold is exceeded: 2 s to hold with 2.5 s counted gives -0.5.
  return IsWithinGoal() ? asset->TimeToHold - completeTimer : float(asset->TimeToHold);
}

float zGestureOrientation::GetHoldPercent() const {
  if (!IsWithinGoal() || std::fabs(asset->TimeToHold) <= kHoldEpsilon) return 0.0f;
  return completeTimer / asset->TimeToHold;
}

bool zGestureOrientation::IsInAutoRegion(float x) const {
  return asset->AnimAutoStart >= 0.0f && asset->AnimAutoStop >= 0.0f && asset->AnimAutoStart <= x &&
         x <= asset->AnimAutoStop;
}

float zGestureOrientation::GetAutoPlayTarget() const {
  if (autoPlayMode == eAutoPlay_ToStart) return asset->AnimAutoStart;
  if (autoPlayMode == eAutoPlay_ToStop) return asset->AnimAutoStop;
  return -1.0f;
}

void zGestureOrientation::Update(float dt) {
  if (!zGesturePiece::IsInActiveGroup(id) || !inPlayerAction) return;
  if (playerNum < 0 || playerNum >= zPlayerCount()) playerNum = 0;
  if (paused) {
    // Pausing feeds in the start angle, so the progress glides back to 0 through the smoothing
    // instead of jumping.
    currentOrientation = asset->AngleStart;
  } else if (asset->eOrientationAxisType == Vuva::eOrientationAxis_AngleOffVertical) {
    CalculateAngleOffVertical();
  } else if (asset->eOrientationAxisType == Vuva::eOrientationAxis_Roll) {
    CalculateRollAngle();
  }
  smoothedOrientation = kSmoothing * currentOrientation + (1.0f - kSmoothing) * lastOrientation;
  lastOrientation = smoothedOrientation;

  // Kept before the overwrite so that entering the auto region can be told from already being in
  // it. A jump straight across the region starts no auto-play.
  const float previous = targetPercentCorrect;
  targetPercentCorrect = Progress(smoothedOrientation);
  float t = targetPercentCorrect;
  const float start = asset->AnimAutoStart, stop = asset->AnimAutoStop;
  if (autoPlayMode == eAutoPlay_None) {
    if (IsInAutoRegion(t) && !IsInAutoRegion(previous)) {
      // percentCorrect is still last frame's shown value, which gives the direction. With a region
      // of 0.4…0.7, rising to 0.45 from a shown 0.33 plays on to 0.7; falling to 0.65 from 0.74
      // plays back to 0.4.
      autoPlayMode = t < percentCorrect ? eAutoPlay_ToStart : eAutoPlay_ToStop;
      t = GetAutoPlayTarget();
    }
  } else {
    // Tests the animation's progress, not the player's. StepToward lands exactly on its target, so
    // these comparisons do come true.
    const bool reached = (autoPlayMode == eAutoPlay_ToStop && GetAutoPlayTarget() <= autoplayPercentCorrect) ||
                         (autoPlayMode == eAutoPlay_ToStart && autoplayPercentCorrect <= GetAutoPlayTarget());
    if (reached && autoPlayMode == eAutoPlay_ToStart) {
      // At the start end, a player below the region gets control back, one beyond the far end
      // sends the animation there, and one still inside leaves it waiting at start. The stop end
      // below mirrors this.
      if (t < start) {
        autoPlayMode = eAutoPlay_None;
      } else if (stop < t) {
        autoPlayMode = eAutoPlay_ToStop;
        t = stop;
      } else {
        t = start;
      }
    } else if (reached) {
      if (stop < t) {
        autoPlayMode = eAutoPlay_None;
      } else if (t < start) {
        autoPlayMode = eAutoPlay_ToStart;
        t = start;
      } else {
        t = stop;
      }
    } else if (autoPlayMode == eAutoPlay_ToStart) {
      // Still travelling: go at least to the region's end, or further if the player is already
      // past it.
      t = std::min(t, start);
    } else {
      t = std::max(t, stop);
    }
  }
  // Only the animation follows the auto-play target t. percentCorrect follows the player's own
  // progress, so auto-play cannot earn hold time.
  autoplayPercentCorrect = StepToward(autoplayPercentCorrect, t, dt);
  percentCorrect = StepToward(percentCorrect, targetPercentCorrect, dt);
  // Time adds up over separate visits; leaving the band does not clear it.
  if (goalMinPerc <= percentCorrect && percentCorrect <= goalMaxPerc) completeTimer += dt;
  UpdateMoveState();
}

// Needs the percentCorrect stepped in this frame. With a target of 0.60, a shown 0.52 counts as
// moving and 0.56 does not; movingChanged is true just for the update in which that flips.
void zGestureOrientation::UpdateMoveState() {
  const bool was = moving;
  moving = std::fabs(percentCorrect - targetPercentCorrect) > kMovingMargin;
  movingChanged = moving != was;
}
