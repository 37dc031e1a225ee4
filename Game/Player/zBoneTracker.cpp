/*
 * Turns a run of head bones toward a point, and keeps the queue of points to look at. A request
 * waits until ApplyBoneModification judges it against the model matrix; an accepted one sets
 * lookAtSet, which the next Update reads to move the state machine and then clears. Update only
 * works out the step of the blend and ApplyBoneModification adds it to blendAmt, so a look needs
 * both, once a frame each, to start, settle or fade. zHeadTrackData stands apart: its point
 * reaches the tracker only when a caller passes it to LookAtLocation.
 */
#include "Game/Player/zBoneTracker.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Math/Matrix.h"

#include <algorithm>
#include <cmath>

namespace {

const xVec3 kForward{0.0f, 0.0f, 1.0f};

// Brings an angle into -pi..pi by whole turns: 4.0 becomes about -2.283.
float WrapAngle(float a) {
  while (a > xPI) a -= 2.0f * xPI;
  while (a < -xPI) a += 2.0f * xPI;
  return a;
}

// yaw = atan2(x, z); pitch the elevation once the yaw is turned away.
void YawPitchOf(const xVec3& d, float& yaw, float& pitch) {
  yaw = WrapAngle(std::atan2(d.x, d.z));
  pitch = WrapAngle(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)));
}

// A vector given in world axes, in the axes of m's (normalised) rows.
xVec3 InAxesOf(const xMat3x3& m, const xVec3& v) {
  // Normalising the rows keeps the model's scale out of the result; the length of v stays.
  xMat3x3 n;
  xMat3x3Normalize(&n, &m);
  return {v.dot(n.left), v.dot(n.up), v.dot(n.at)};
}

xVec3 Normalised(const xVec3& v, const xVec3& fallback) {
  xVec3 n = v;
  return n.NormalizeSafe() == 0.0f ? fallback : n;
}

xQuat RotationOf(const xMat3x3& m) {
  xMat3x3 n;
  xMat3x3Normalize(&n, &m);
  xQuat q;
  xQuatFromMat(&q, &n);
  xQuatNormalize(&q, &q);
  return q;
}

}  // namespace

// --- zBoneTracker ---------------------------------------------------------------------------

void zBoneTracker::InitBoneTracker(int root, int lastHead, int facingBone, const xVec3& aimOffset) {
  rootBone = root;
  lastHeadBone = lastHead;
  facingDirBone = facingBone;
  aimStartBoneOffset = aimOffset;
  // The angle pairs do the refusing, since any angle is below 1 or above -1. The distance is
  // squared when tested, so its sign has no effect.
  SetLimits(1.0f, -1.0f, 1.0f, -1.0f, -1.0f, false);
  currentPitch = currentYaw = 0.0f;
  lastAtVector = lastSetAtVector = desiredLookAtLocation = lookAtLocation = kForward;
  trackingState = TRACKING_OFF;
  blendAmt = blendIncrement = blendTimer = 0.0f;
  prevResultQuat = g_IQ;
  desiredLookAtSet = desiredLookAtBlend = desiredLookFromFacingBone = false;
  lookFromFacingBone = lookAtSet = yawOnlyMode = false;
  BLEND_TIME = 0.5f;
}

void zBoneTracker::Reset() {
  lastAtVector = lastSetAtVector = desiredLookAtLocation = lookAtLocation = kForward;
  trackingState = TRACKING_OFF;
  blendAmt = blendTimer = blendIncrement = 0.0f;
  prevResultQuat = g_IQ;
  desiredLookAtSet = desiredLookAtBlend = desiredLookFromFacingBone = lookFromFacingBone = lookAtSet = false;
}

void zBoneTracker::SetLimits(float pMin, float pMax, float yMin, float yMax, float distance, bool stopWhenClipped) {
  pitchMin = pMin;
  pitchMax = pMax;
  yawMin = yMin;
  yawMax = yMax;
  distanceThreshold = distance;
  stopTrackingWhenClipped = stopWhenClipped;
}

void zBoneTracker::LookAtLocation(const xVec3& location, bool blendToNewLookAt, bool lookFromFacingBonePos) {
  // There is one request slot: a second call before the bones are built replaces the first.
  desiredLookAtSet = true;
  desiredLookAtLocation = location;
  desiredLookAtBlend = blendToNewLookAt;
  desiredLookFromFacingBone = lookFromFacingBonePos;
}

void zBoneTracker::SetState(eTrackingState s) {
  if (s < TRACKING_OFF || s >= numTrackingState) s = TRACKING_LOOK_AT;
  // Entering a blend starts it from nothing; a blend already running goes on.
  if (s != trackingState && (s == TRACKING_BEGIN_LOOK_AT || s == TRACKING_BLEND_LOOK_AT))
    blendAmt = blendIncrement = blendTimer = 0.0f;
  trackingState = s;
}

void zBoneTracker::Update(float dt) {
  switch (trackingState) {
    case TRACKING_OFF:
      if (lookAtSet) SetState(TRACKING_BEGIN_LOOK_AT);
      break;
    case TRACKING_BEGIN_LOOK_AT:
      // Both tests run, so a look that has just reached full weight but lost its request still
      // goes on to TRACKING_END_LOOK_AT. The exact comparison works because blendAmt is clamped to
      // 1.
      if (blendAmt == 1.0f) SetState(TRACKING_LOOK_AT);
      if (!lookAtSet) SetState(TRACKING_END_LOOK_AT);
      break;
    case TRACKING_LOOK_AT:
      if (!lookAtSet) SetState(TRACKING_END_LOOK_AT);
      break;
    case TRACKING_BLEND_LOOK_AT:
      // lookAtSet is not asked here: a lost request ends the look only after this blend has
      // finished.
      if (blendAmt == 1.0f) SetState(TRACKING_LOOK_AT);
      break;
    case TRACKING_END_LOOK_AT:
      if (blendAmt == 0.0f) SetState(TRACKING_OFF);
      break;
    default:
      SetState(TRACKING_LOOK_AT);
      break;
  }
  UpdateBlend(dt);
  // Each acceptance lasts for one Update, so the request must be repeated every frame to hold the
  // look.
  lookAtSet = false;
}

void zBoneTracker::UpdateBlend(float dt) {
  const bool out = trackingState == TRACKING_END_LOOK_AT;
  const float target = out ? 0.0f : BLEND_TIME;
  const float direction = out ? -1.0f : 1.0f;
  if (blendTimer == target) return;
  blendTimer = std::clamp(blendTimer + direction * dt, 0.0f, BLEND_TIME);
  const float weightLeft = out ? blendAmt : 1.0f - blendAmt;
  const float timeLeft = out ? blendTimer : BLEND_TIME - blendTimer;
  // Spreads the weight still missing over the time left. With BLEND_TIME 0.5 and dt 0.1 the first
  // step is 0.1 * 1 / 0.4 = 0.25, and full weight comes after four steps. When a fade out brings
  // the timer to 0, the step of -1 removes whatever weight remains, so Update can see exactly 0.
  blendIncrement = blendTimer == 0.0f ? direction : direction * dt * weightLeft / (timeLeft + 1e-12f);
}

void zBoneTracker::GetFacingDir(xMat4x3* out, const Math::Matrix43* boneMatrices) const {
  if (facingDirBone == -1 || !boneMatrices) {
    xMat4x3Identity(out);
    return;
  }
  xMat4x3FromVQMatrix(out, &boneMatrices[facingDirBone]);
}

void zBoneTracker::AcceptRequest(const xMat4x3& m) {
  if (!desiredLookAtSet) return;
  // Accepted or refused, the request is used up here. Distance and angles are measured from the
  // model's position, without the aim offset.
  desiredLookAtSet = false;
  const xVec3 toTarget = desiredLookAtLocation - m.pos;
  if (toTarget.length2() > distanceThreshold * distanceThreshold) return;
  const xVec3 dir = Normalised(InAxesOf(m, toTarget), kForward);
  float yaw, pitch;
  YawPitchOf(dir, yaw, pitch);
  if (yaw < yawMin || yaw > yawMax || pitch < pitchMin || pitch > pitchMax) return;
  lookAtLocation = desiredLookAtLocation;
  lookAtSet = true;
  lookFromFacingBone = desiredLookFromFacingBone;
  const bool looking = trackingState == TRACKING_BEGIN_LOOK_AT || trackingState == TRACKING_LOOK_AT ||
                       trackingState == TRACKING_BLEND_LOOK_AT;
  // A blend already running is not restarted by this, because SetState clears the weight only when
  // the state changes.
  if (looking && desiredLookAtBlend) SetState(TRACKING_BLEND_LOOK_AT);
}

void zBoneTracker::ApplyBoneModificationAfterAnimatrices(xAnimPlay* play, Math::Matrix43* skinMat, xQuat*, xVec3*,
                                                         xVec3*, int) {
  const World::xJQModel* model = play ? play->ModelInst : nullptr;
  if (!model || !skinMat) return;
  // The matrices are the skin's joints (the skeleton's group has none).
  int joints = xModelGetBoneCount(model);
  if (const Graphics::Skeleton* s = xModelRender().GetSkeleton(*model); s && s->skinCount > 0 && s->skins)
    joints = std::min(joints, static_cast<int>(s->skins[0].jointCount));
  ApplyBoneModification(model->Mat, skinMat, joints);
}

void zBoneTracker::ApplyBoneModification(const xMat4x3& m, Math::Matrix43* skinMat, int boneCount) {
  // Must come before the state test: with tracking off, this is the only way lookAtSet gets set
  // and a look can begin.
  AcceptRequest(m);
  if (trackingState == TRACKING_OFF || !skinMat) return;
  if (facingDirBone < -1 || facingDirBone >= boneCount || rootBone < 0 || rootBone >= boneCount) return;

  // The look direction, in the model's axes.
  xVec3 dir;
  if (trackingState == TRACKING_END_LOOK_AT) {
    // The target may be gone by now, so the fade out keeps the last direction looked in.
    dir = lastSetAtVector;
  } else {
    xVec3 aimOffset;
    xMat3x3RMulVec(&aimOffset, &m, &aimStartBoneOffset);
    const xVec3 origin = m.pos + aimOffset;
    dir = Normalised(InAxesOf(m, lookAtLocation - origin), lastAtVector);
    float yaw, pitch;
    YawPitchOf(dir, yaw, pitch);
    // The aim offset, or a model that turned since the request was accepted, can put the direction
    // outside the limits; the head then stops at the limit.
    if (yaw < yawMin || yaw > yawMax || pitch < pitchMin || pitch > pitchMax) {
      yaw = std::max(yawMin, std::min(yaw, yawMax));
      pitch = std::max(pitchMin, std::min(pitch, pitchMax));
      dir = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
    }
  }

  // The rotation that looks along dir.
  xMat3x3 look;
  look.at = dir;
  // For dir (0, 0, 1) this gives left (1, 0, 0) and up (0, 1, 0), the identity. Straight up or
  // down the cross product vanishes and the fallback serves.
  look.left = Normalised(xVec3{0, 1, 0}.cross(dir), {1, 0, 0});
  look.up = Normalised(dir.cross(look.left), {0, 1, 0});
  look.flags = 0;
  look.pad1 = look.pad2 = 0;
  const xQuat target = RotationOf(look);

  blendAmt = std::clamp(blendAmt + blendIncrement, 0.0f, 1.0f);
  // Eases both ends of the blend: a weight of 0.25 gives about 0.146, and 0.5 gives 0.5.
  const float t = (1.0f - std::cos(xPI * blendAmt)) * 0.5f;

  xMat4x3 facing;
  GetFacingDir(&facing, skinMat);
  const xQuat facingQuat = RotationOf(facing);
  // Except in a blend between looks, the start is the facing of this frame's animation, so weight
  // 0 leaves the pose as animated.
  const xQuat start = trackingState == TRACKING_BLEND_LOOK_AT ? prevResultQuat : facingQuat;
  xQuat result;
  if (!yawOnlyMode) {
    xQuatSlerp(&result, &start, &target, t);
  } else {
    xMat3x3 sm, tm;
    xQuatToMat(&start, &sm);
    xQuatToMat(&target, &tm);
    xVec3 se, te;
    xMat3x3GetEuler(&sm, &se);
    xMat3x3GetEuler(&tm, &te);
    // Wrapping the difference takes the short way round: from 3.0 to -3.0 the turn is about 0.283,
    // not -6. Pitch and roll stay those of the start.
    const float yaw = se.x + t * WrapAngle(te.x - se.x);
    xMat3x3 rm;
    xMat3x3Euler(&rm, yaw, se.y, se.z);
    result = RotationOf(rm);
  }

  // Turn the chain about the root bone by the rotation from the facing to
  // the result: each bone's matrix followed by that turn.
  xMat3x3 facingRot, resultRot, facingInv, d;
  xQuatToMat(&facingQuat, &facingRot);
  xQuatToMat(&result, &resultRot);
  xMat3x3Transpose(&facingInv, &facingRot);
  xMat3x3Mul(&d, &facingInv, &resultRot);
  xMat4x3 root;
  xMat4x3FromVQMatrix(&root, &skinMat[rootBone]);
  const xVec3 p = root.pos;
  const int last = std::min(lastHeadBone, boneCount - 1);
  // Every index in the range is turned, so the chain's bones must be numbered in sequence. The
  // root bone keeps its position, as its offset from p is zero.
  for (int b = rootBone; b <= last; ++b) {
    xMat4x3 bone;
    xMat4x3FromVQMatrix(&bone, &skinMat[b]);
    xMat4x3 turned;
    xMat3x3Mul(&turned, &bone, &d);
    const xVec3 rel = bone.pos - p;
    xVec3 moved;
    xMat3x3RMulVec(&moved, &d, &rel);
    turned.pos = moved + p;
    turned.pad3 = 0;
    xMat4x3ToVQMatrix(&skinMat[b], &turned);
  }

  if (trackingState != TRACKING_END_LOOK_AT) lastSetAtVector = dir;
  lastAtVector = dir;
  prevResultQuat = result;
}

// --- zHeadTrackData -------------------------------------------------------------------------

void zHeadTrackData::Reset(unsigned histMax) {
  headTrackPrevLookAtEnt = headTrackPoiEnt = nullptr;
  headTrackOverrideEnt = headTrackOverrideEntPrev = nullptr;
  headTrackDataIsPaused = false;
  // The override is already null here, so ClearLookAt records no previous entity.
  ClearLookAt();
  maxHistory = histMax;
  historyHead = historyCount = 0;
}

void zHeadTrackData::ClearLookAt() {
  headTrackValidPoi = false;
  SetHeadTrackOverrideEnt(nullptr);
  // Has to follow the override call, which raises resetBlend when it drops an entity.
  ClearResetBlendInfo();
}

void zHeadTrackData::SetHeadTrackOverrideEnt(xEnt* ent) {
  if (ent == headTrackOverrideEnt) return;
  headTrackOverrideEntPrev = headTrackOverrideEnt;
  headTrackOverrideEnt = ent;
  resetBlend = true;
}

void zHeadTrackData::SetPOI(const xVec3& p) {
  if (headTrackDataIsPaused) return;
  // With maxHistory 2 the queue settles at three points, so the oldest trails the newest by two.
  if (historyCount >= kHistorySize || historyCount > maxHistory) {
    historyHead = (historyHead + 1) & kHistoryMask;
    --historyCount;
  }
  historyArray[(historyHead + historyCount) & kHistoryMask] = p;
  ++historyCount;
}

void zHeadTrackData::GetPOI(xVec3& out) const {
  out = historyCount ? historyArray[historyHead] : xVec3{0.0f, 0.0f, 0.0f};
}

void zHeadTrackData::HeadTrackingSetFocusVec(const xVec3* p, bool initiateBlend) {
  // Null leaves the queue as it is, so old points are still in it when tracking comes back on.
  headTrackValidPoi = p != nullptr;
  if (!p) return;
  SetPOI(*p);
  headTrackBlendToLookAt = initiateBlend;
  headTrackPrevLookAtEnt = headTrackPoiEnt = nullptr;
}
