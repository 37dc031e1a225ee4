/*
 * Drives one jaw bone through a small state machine. Start switches the cycle on, Update advances
 * the angle and the blend weight, and Stop leads through closing and blending off back to the off
 * state. ApplyBoneModificationBeforeAnimatrices only reads the resulting angle and weight, so
 * Update has to run before it in a frame. Init sets the defaults first, and the overload taking a
 * parameter record then overrides them.
 */
#include "Game/Player/zJawFlapper.h"

#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Core/x/xRand.h"
#include "Engine/Graphics/Skeleton.h"
#include "Game/Effects/zFXSpawn.h"

#include <algorithm>
#include <cmath>

namespace Vuva {
namespace {
constinit const Schema::Field kJawFlapParamsFields[] = {
    SCHEMA_VALUE(JawFlapParams, JawRootBone),         SCHEMA_VALUE(JawFlapParams, Orientation),
    SCHEMA_VALUE(JawFlapParams, MouthClosedPitchMin), SCHEMA_VALUE(JawFlapParams, MouthClosedPitchMax),
    SCHEMA_VALUE(JawFlapParams, MouthOpenPitchMin),   SCHEMA_VALUE(JawFlapParams, MouthOpenPitchMax),
    SCHEMA_VALUE(JawFlapParams, MouthOpenTimeMin),    SCHEMA_VALUE(JawFlapParams, MouthOpenTimeMax),
    SCHEMA_VALUE(JawFlapParams, MouthCloseTimeMin),   SCHEMA_VALUE(JawFlapParams, MouthCloseTimeMax),
    SCHEMA_VALUE(JawFlapParams, FullyClosedProportion),
};
}  // namespace
constinit const Schema::Record kJawFlapParamsRecord =
    SCHEMA_RECORD(JawFlapParams, "JawFlapParams", kJawFlapParamsFields, 4);
}  // namespace Vuva

namespace {

constexpr float kDefaultOpenAngle = 0.5235988f;   // 30 degrees
constexpr float kCloseSpeed = 2.6179938f;          // radians per second while closing (150 degrees)
// Seconds spent in the closing state. A jaw open by 30 degrees is shut after 0.2 s at the closing
// speed; the rest of the time holds it shut.
constexpr float kCloseMouthTime = 1.0f;

// Equal bounds give lo itself, so a maximum that fell back to its minimum switches the randomness
// off.
float RandomIn(float lo, float hi) { return lo + (hi - lo) * xrand_GenRandFloatLessThanOne(); }

}  // namespace

xVec3 zJawFlapper::OrientationAxis(int orientation) {
  switch (orientation) {
    case 1: return {-1, 0, 0};
    case 2: return {0, 1, 0};
    case 3: return {0, -1, 0};
    case 4: return {0, 0, 1};
    case 5: return {0, 0, -1};
    default: return {1, 0, 0};
  }
}

void zJawFlapper::Init(World::xJQModel* model, int jawBoneRoot, zJawFlapperNS::JawBoneMovementType type,
                       int orientation) {
  jqModel = model;
  jawBone = jawBoneRoot;
  jawAnimationType = type;
  jawOrientation = orientation;
  timeCounter = 0.0f;
  fxBone = 0;
  // Init drops the effect, so SetupFXAtBone has to be called after it.
  fxSpawnAsset = fxSpawn = nullptr;
  SetJawLimits(0.0f, kDefaultOpenAngle, -1.0f, -1.0f);
  SetJawCyclePeriod(0.5f, -1.0f, -1.0f, -1.0f);
  jawAnimState = JAW_ANIM_OFF;
  fullyCloseMouthProportion = 0.0f;
  enabled = jawBoneRoot >= 1;
}

void zJawFlapper::Init(World::xJQModel* model, const Vuva::JawFlapParams& p) {
  Init(model, p.JawRootBone, zJawFlapperNS::JAWBONE_TALK, p.Orientation);
  // The arguments go closed, open, closed, open, which is not the order of the record's fields.
  SetJawLimits(p.MouthClosedPitchMin * xDEG2RAD, p.MouthOpenPitchMin * xDEG2RAD, p.MouthClosedPitchMax * xDEG2RAD,
               p.MouthOpenPitchMax * xDEG2RAD);
  SetJawCyclePeriod(p.MouthOpenTimeMin, p.MouthOpenTimeMax, p.MouthCloseTimeMin, p.MouthCloseTimeMax);
  fullyCloseMouthProportion = p.FullyClosedProportion;
}

void zJawFlapper::SetJawLimits(float closedMin, float openMin, float closedMax, float openMax) {
  mouthClosedPitchMin = closedMin;
  mouthOpenPitchMin = openMin;
  mouthClosedPitchMax = closedMax <= 0.0f ? closedMin : closedMax;
  mouthOpenPitchMax = openMax <= 0.0f ? openMin : openMax;
  // The range until the talk cycle draws its own; a yell uses it throughout.
  currentTargetPitchMin = closedMin;
  currentTargetPitchMax = openMin;
}

void zJawFlapper::SetJawCyclePeriod(float openMin, float openMax, float closeMin, float closeMax) {
  mouthOpenTimeMin = openMin;
  mouthOpenTimeMax = openMax <= 0.0f ? openMin : openMax;
  mouthCloseTimeMin = closeMin <= 0.0f ? openMin : closeMin;
  mouthCloseTimeMax = closeMax <= 0.0f ? openMin : closeMax;
  currentHalfPeriod = openMin;
}

void zJawFlapper::ReturnSpawn() {
  if (!fxSpawn) return;
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(fxSpawn));
  fxSpawn = nullptr;
}

void zJawFlapper::Start() {
  if (!enabled) return;
  jawAnimState = JAW_ANIM_ON;
  if (!fxSpawnAsset) return;
  // A second Start without a Stop between gives the earlier spawner back before taking a new one.
  ReturnSpawn();
  FX::zFXSpawn* spawn = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("PlayerJawFlapper");
  fxSpawn = spawn;
  if (!spawn) return;  // no free spawner: the jaw moves without its effect
  xVec3 at{0, 0, 0};
  if (jqModel) xModelGetBoneLocationNoScale(&at, jqModel, fxBone);
  // The cast from void* checks nothing, so SetupFXAtBone must have been given a pointer to an
  // xBase.
  FX::StartPooled(spawn, static_cast<xBase*>(fxSpawnAsset), nullptr, &at, jqModel ? &jqModel->Mat : nullptr);
}

void zJawFlapper::Stop() {
  jawAnimState = JAW_ANIM_CLOSE_MOUTH;
  closeMouthTimer = kCloseMouthTime;
  ReturnSpawn();
}

void zJawFlapper::Reset() {
  jawAnimState = JAW_ANIM_OFF;
  timeCounter = rotationAmount = blendAmt = 0.0f;
}

void zJawFlapper::Update(float dt) {
  if (jawAnimState != JAW_ANIM_OFF) UpdateNextJawRotation(dt);
}

void zJawFlapper::BlendIn(float dt) { blendAmt = std::min(blendAmt + dt / BLEND_TIME, 1.0f); }

// A cosine ease that gives lo at time 0 and hi at plus or minus halfPeriod. With lo 0, hi 30
// degrees and a half period of 0.5 s, 0.25 s gives 15 degrees. Since cosine is even, negative
// times rising to 0 run the same curve from open to closed.
float zJawFlapper::SwingAngle(float halfPeriod) const {
  const float lo = currentTargetPitchMin, hi = currentTargetPitchMax;
  return (lo + hi) * 0.5f - (hi - lo) * 0.5f * std::cos(xPI * timeCounter / halfPeriod);
}

void zJawFlapper::UpdateNextJawRotation(float dt) {
  switch (jawAnimState) {
    case JAW_ANIM_OFF:
      rotationAmount = 0.0f;
      return;
    case JAW_ANIM_CLOSE_MOUTH:
      rotationAmount = std::max(rotationAmount - kCloseSpeed * dt, 0.0f);
      closeMouthTimer -= dt;
      if (closeMouthTimer < 0.0f) jawAnimState = JAW_ANIM_BLEND_OFF;
      BlendIn(dt);
      return;
    case JAW_ANIM_BLEND_OFF:
      // The angle stays as closing left it; only the weight falls, handing the bone back to the
      // animated pose.
      blendAmt -= dt / BLEND_TIME;
      if (blendAmt < 0.0f) {
        blendAmt = 0.0f;
        jawAnimState = JAW_ANIM_OFF;
      }
      return;
    case JAW_ANIM_ON:
      break;
  }
  if (jawAnimationType == zJawFlapperNS::JAWBONE_TALK) {
    if (timeCounter >= currentHalfPeriod) {
      // The end of an opening swing: a closing one runs over negative times.
      timeCounter = std::fmod(timeCounter, currentHalfPeriod);
      currentHalfPeriod = RandomIn(mouthCloseTimeMin, mouthCloseTimeMax);
      currentTargetPitchMin = xrand_GenRandFloatLessThanOne() < fullyCloseMouthProportion
                                  ? 0.0f
                                  : RandomIn(mouthClosedPitchMin, mouthClosedPitchMax);
      // The overshoot carries over: a time of 0.52 s with a half period of 0.5 s leaves 0.02, and
      // a closing time of 0.4 s makes it -0.38. The open end of the range is kept, so closing
      // starts from the angle just reached.
      timeCounter -= currentHalfPeriod;
    }
    // This step will carry the time past 0, where the jaw is near its closed end, so a new open
    // angle and period can be taken with little visible jump.
    if (timeCounter <= 0.0f && timeCounter + dt > 0.0f) {
      currentHalfPeriod = RandomIn(mouthOpenTimeMin, mouthOpenTimeMax);
      currentTargetPitchMax = RandomIn(mouthOpenPitchMin, mouthOpenPitchMax);
    }
    rotationAmount = SwingAngle(currentHalfPeriod);
  } else if (jawAnimationType == zJawFlapperNS::JAWBONE_YELL) {
    // A yell opens once and then holds the open angle until Stop, as the time goes on growing.
    rotationAmount = timeCounter <= mouthOpenTimeMin ? SwingAngle(mouthOpenTimeMin) : currentTargetPitchMax;
  }
  timeCounter += dt;
  BlendIn(dt);
}

void zJawFlapper::ApplyBoneModificationBeforeAnimatrices(const World::xJQModel* model, xQuat* quats,
                                                         int boneCount) const {
  if (jawAnimState == JAW_ANIM_OFF || !enabled || jawBone >= boneCount || !quats) return;
  xQuat q;
  const xVec3 axis = OrientationAxis(jawOrientation);
  xQuatFromAxisAngle(&q, &axis, rotationAmount);
  const Graphics::Skeleton* skeleton = model ? xModelRender().GetSkeleton(*model) : nullptr;
  if (skeleton) {
    const Math::Quaternion& b = skeleton->bindRot[jawBone];
    const xQuat bind{{b.v.x, b.v.y, b.v.z}, b.v.w};
    // The swing is combined with the bone's bind rotation, so the target is measured from the bind
    // pose and not from the animated one. Without a skeleton the swing alone is the target.
    xQuatMul(&q, &bind, &q);
  }
  xQuatSlerp(&quats[jawBone], &quats[jawBone], &q, blendAmt);
}
