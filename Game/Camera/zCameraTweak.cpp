/*
 * Keeps a list of camera adjustments sorted by descending priority and blends the outputs towards
 * the first entry, or towards neutral values when the list is empty. Each adjusted value has a
 * pair, [0] the target and [1] the blend's start, plus a Cur output; sCamTweakLerp is the weight
 * of the start and runs from 1 down to 0. Add and Remove restart the blend when the first entry
 * changes, and Update must run each frame to advance it and to follow that entry's curve or
 * target. Angles are given in degrees and held in radians.
 */
#include "Game/Camera/zCameraTweak.h"

#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xMovePoint.h"
#include "Engine/Debug/Debug.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/Math/Vector.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamHelper.h"
#include "Game/Camera/zCameraTweakAssets.h"
#include "Game/Player/zPlayerContainer.h"

#include <cmath>

using zCameraTweakNS::zCamTweak;

namespace {
constexpr float kHalfPi = xPI * 0.5f;
}  // namespace

namespace zCameraTweakNS {
bool tweakChanged = true;
// Written in degrees like any tweak passed to Add, which turns 180 and 90 into the ranges that
// count as inactive. The very large priority puts it ahead of ordinary tweaks.
zCamTweak forcedDefault = {0, 5000000000.0f, 0.1f, 0, 0, 0, 0, nullptr, 0, 180.0f, 0, 90.0f, 1.0f, nullptr, nullptr};
int forcedDefaultCount = 0;

// A range of pi leaves yaw unrestricted and counts as inactive. Comparing squares gives a
// tolerance of about 0.00003 radians either way, enough to absorb rounding in the conversion from
// degrees.
bool isDirYawActive(float range) { return (range - xPI) * (range - xPI) > 9.869604e-10f; }
bool isDirPitchActive(float range) { return (range - kHalfPi) * (range - kHalfPi) > 2.467401e-10f; }
}  // namespace zCameraTweakNS

zCamTweak sCamTweakList[zCameraTweakNS::kMaxTweaks];
int sCamTweakCount = 0;
float sCamTweakLerp = 0.0f;
float sCamTweakTime = 0.1f;
float sCamTweakPitch[2], sCamTweakDistAdj[2], sCamTweakPivotHeight[2], sCamTweakFOV[2];
float sCamTweakDirYaw[2], sCamTweakDirYawRange[2], sCamTweakDirPitch[2], sCamTweakDirPitchRange[2];
float sCamTweakDirRigidity[2];
float sCamTweakPitchCur, sCamTweakDistAdjCur, sCamTweakPivotHeightCur, sCamTweakFOVCur;
float sCamTweakDirYawCur, sCamTweakDirYawRangeCur = xPI, sCamTweakDirPitchCur, sCamTweakDirPitchRangeCur = kHalfPi;
float sCamTweakDirRigidityCur;

namespace {

using zCameraTweakNS::isDirPitchActive;
using zCameraTweakNS::isDirYawActive;
using zCamHelperNS::blend2;
using zCamHelperNS::blendThetaAngle;

// The blended pairs that blend in a straight line, with their outputs.
struct Linear {
  float* pair;
  float* cur;
};
// Direction yaw and pitch are left out: yaw must blend around the circle, and CaptureBlendStart
// picks the start of both by whether their ranges are active. A new straight-line value needs an
// entry here and a line in SetTargets.
const Linear kLinear[] = {
    {sCamTweakPitch, &sCamTweakPitchCur},           {sCamTweakDistAdj, &sCamTweakDistAdjCur},
    {sCamTweakPivotHeight, &sCamTweakPivotHeightCur}, {sCamTweakFOV, &sCamTweakFOVCur},
    {sCamTweakDirYawRange, &sCamTweakDirYawRangeCur}, {sCamTweakDirPitchRange, &sCamTweakDirPitchRangeCur},
    {sCamTweakDirRigidity, &sCamTweakDirRigidityCur},
};

void SetTargets(const zCamTweak& t) {
  sCamTweakPitch[0] = t.pitch;
  sCamTweakDistAdj[0] = t.distAdjust;
  sCamTweakPivotHeight[0] = t.pivotHeight;
  sCamTweakFOV[0] = t.FOV;
  sCamTweakDirYaw[0] = t.dirYaw;
  sCamTweakDirYawRange[0] = t.dirYawRange;
  sCamTweakDirPitch[0] = t.dirPitch;
  sCamTweakDirPitchRange[0] = t.dirPitchRange;
  sCamTweakDirRigidity[0] = t.rigidity;
}

// Already in radians, so it goes straight to SetTargets and must not pass through Add, which would
// convert it again.
zCamTweak Neutral() {
  zCamTweak t{};
  t.dirYawRange = xPI;
  t.dirPitchRange = kHalfPi;
  return t;
}

// The outputs of this moment become the blend's start; the blend restarts.
void CaptureBlendStart() {
  const float lerp = sCamTweakLerp;
  // Read before the loop below, which overwrites the start ranges that these flags depend on.
  const bool yawTarget = isDirYawActive(sCamTweakDirYawRange[0]);
  const bool yawFrom = isDirYawActive(sCamTweakDirYawRange[1]);
  const bool pitchTarget = isDirPitchActive(sCamTweakDirPitchRange[0]);
  const bool pitchFrom = isDirPitchActive(sCamTweakDirPitchRange[1]);
  // Needs the old targets still in [0], so callers capture before SetTargets. With target 10,
  // start 0 and lerp 0.25, the new start is 7.5, and the output continues without a jump.
  for (const Linear& l : kLinear) l.pair[1] = blend2(l.pair[0], l.pair[1], lerp);
  // An inactive start has no meaningful direction, so the blend begins at the target's yaw instead
  // of swinging in from an arbitrary one. In the opposite case, active start and inactive target,
  // neither branch runs and the old start yaw is kept.
  if (yawTarget && !yawFrom)
    sCamTweakDirYaw[1] = sCamTweakDirYaw[0];
  else if (yawTarget || !yawFrom)
    sCamTweakDirYaw[1] = blendThetaAngle(sCamTweakDirYaw[0], sCamTweakDirYaw[1], lerp);
  if (pitchTarget && !pitchFrom)
    sCamTweakDirPitch[1] = sCamTweakDirPitch[0];
  else if (pitchTarget || !pitchFrom)
    sCamTweakDirPitch[1] = blend2(sCamTweakDirPitch[0], sCamTweakDirPitch[1], lerp);
  sCamTweakLerp = 1.0f;
}

void ClearEntry(zCamTweak& t) {
  t.target = nullptr;
  t.curve = nullptr;
  t.beadAsset = nullptr;
}

xVec3 PlayersCentre() {
  Math::Vector c;
  GetCenterOfAllPlayers(c);
  return {c.x, c.y, c.z};
}

// The position of an object a tweak aims at; false leaves pos unchanged.
bool GetTargetPosition(xBase* target, xVec3& pos) {
  // The base type decides which class the pointer is cast to, so a type may be added to a case
  // only if its objects really derive from that class.
  switch (target->baseType) {
    case 73:
    case 112:
    case 119:
      pos = static_cast<xEnt*>(target)->GetPosition();
      return true;
    case 106:
      pos = static_cast<xMovePoint*>(target)->GetPos();
      return true;
    default:
      return false;
  }
}

// Yaw and pitch of the look direction from the players' centre to pos.
void MakeEulerTowardTarget(const xVec3& pos, float& yaw, float& pitch) {
  const xVec3 d = pos - PlayersCentre();
  xMat3x3 m;
  xMat3x3LookVec(&m, &d);
  xVec3 euler;
  xMat3x3GetEuler(&m, &euler);
  yaw = euler.x;
  pitch = euler.y;
}

}  // namespace

// --- Tweaks ----------------------------------------------------------------------------------------------------

bool zCamTweak::UpdateOrientationFromTarget(int index, float t) {
  // Index 0 means a single target for the whole tweak. A higher index names the later bead of a
  // curve segment, and target then holds one object per bead, each of which may be null.
  if (index == 0) {
    if (!target || !target[0]) return false;
    xVec3 pos{0, 0, 0};
    GetTargetPosition(target[0], pos);
    MakeEulerTowardTarget(pos, dirYaw, dirPitch);
    return true;
  }
  if (!beadAsset) return false;
  const Vuva::CurveTweakBeads* beads = beadAsset->BeadValues.data.Get();
  float yaw[2], pitch[2];
  for (int k = 0; k < 2; ++k) {
    const int i = index - 1 + k;
    xBase* obj = target ? target[i] : nullptr;
    if (obj) {
      xVec3 pos{0, 0, 0};
      GetTargetPosition(obj, pos);
      MakeEulerTowardTarget(pos, yaw[k], pitch[k]);
    } else {
      // A bead without an object uses its authored angles. Yaw is shifted by half a turn, as in
      // Add, so 180 degrees becomes 0.
      yaw[k] = static_cast<float>(beads[i].Properties.dir_adjust.yaw) * xDEG2RAD - xPI;
      pitch[k] = static_cast<float>(beads[i].Properties.dir_adjust.pitch) * xDEG2RAD;
    }
  }
  dirYaw = blendThetaAngle(yaw[0], yaw[1], t);
  dirPitch = blend2(pitch[0], pitch[1], t);
  return true;
}

void zCamTweak::UpdateFromCurve() {
  if (!curve || !beadAsset) return;
  const u32 n = beadAsset->BeadValues.count;
  const Vuva::CurveTweakBeads* beads = n ? beadAsset->BeadValues.data.Get() : nullptr;
  if (!beads) return;
  float u = 0.0f, distance = 0.0f;
  curve->ProjectPoint(Math::Vector3(PlayersCentre()), &u, &distance, -1.0f, -1.0f, -1.0f);
  // Finds the first bead beyond u. With beads at 0.2 and 0.6 and u = 0.3, t is 0.25, so pitches of
  // 10 and 30 degrees mix to 15. Before the first bead t is negative; at or past the last bead no
  // segment matches and the tweak keeps its current values.
  for (u32 i = 1; i < n; ++i) {
    const float hi = beads[i].BeadValue;
    if (!(hi > u)) continue;
    const float lo = beads[i - 1].BeadValue;
    // Two beads at one place: the later bead's values, not a division by 0.
    const float t = hi != lo ? (u - lo) / (hi - lo) : 1.0f;
    const Vuva::TweakBeadProperty& a = beads[i - 1].Properties;
    const Vuva::TweakBeadProperty& b = beads[i].Properties;
    auto mix = [t](const BE<float>& x, const BE<float>& y) {
      return blend2(static_cast<float>(x), static_cast<float>(y), t);
    };
    pitch = mix(a.pitch_adjust, b.pitch_adjust) * xDEG2RAD;
    distAdjust = mix(a.dist_adjust, b.dist_adjust);
    pivotHeight = mix(a.pivot_height_adjust, b.pivot_height_adjust);
    FOV = mix(a.fov_adjust, b.fov_adjust) * xDEG2RAD;
    dirYawRange = mix(a.dir_adjust.yaw_range, b.dir_adjust.yaw_range) * xDEG2RAD;
    dirPitchRange = mix(a.dir_adjust.pitch_range, b.dir_adjust.pitch_range) * xDEG2RAD;
    rigidity = mix(a.dir_adjust.rigidity, b.dir_adjust.rigidity);
    UpdateOrientationFromTarget(static_cast<int>(i), t);
    return;
  }
}

// --- The global list ---------------------------------------------------------------------------------------------

void zCameraTweakGlobal_Reset() {
  while (zCameraTweakNS::forcedDefaultCount > 0) zCameraTweakGlobal_ForceDefault(false);
  for (zCamTweak& t : sCamTweakList) ClearEntry(t);
  sCamTweakCount = 0;
  sCamTweakTime = 0.1f;
  sCamTweakLerp = 0.0f;
  const zCamTweak n = Neutral();
  SetTargets(n);
  // Start, target and output are made equal, so nothing blends after a reset.
  for (const Linear& l : kLinear) l.pair[1] = *l.cur = l.pair[0];
  sCamTweakDirYaw[1] = sCamTweakDirYawCur = sCamTweakDirYaw[0];
  sCamTweakDirPitch[1] = sCamTweakDirPitchCur = sCamTweakDirPitch[0];
  zCameraTweakNS::tweakChanged = true;
}

void zCameraTweakGlobal_Init() { zCameraTweakGlobal_Reset(); }

// An owner can hold one tweak at a time: a second Add is ignored and does not update the first.
void zCameraTweakGlobal_Add(u64 owner, const zCamTweak& tweak) {
  for (int i = 0; i < sCamTweakCount; ++i)
    if (sCamTweakList[i].owner == owner) return;
  if (sCamTweakCount >= zCameraTweakNS::kMaxTweaks) {
    Debug::tty_printf(0, "camera tweak of %llx refused: the list holds %d tweaks\n", static_cast<unsigned long long>(owner),
                  zCameraTweakNS::kMaxTweaks);
    return;
  }
  int at = 0;
  while (at < sCamTweakCount && sCamTweakList[at].priority > tweak.priority) ++at;
  // The new tweak goes in front of those with equal priority, so the latest wins a tie. Entries
  // shift from the end backwards so that none is overwritten before it is copied.
  for (int i = sCamTweakCount; i > at; --i) sCamTweakList[i] = sCamTweakList[i - 1];
  zCamTweak& t = sCamTweakList[at];
  t = tweak;
  t.owner = owner;
  // Update divides by this time, so it is kept at 0.001 or more.
  t.time = tweak.time < 0.001f ? 0.001f : tweak.time;
  t.pitch = tweak.pitch * xDEG2RAD;
  t.FOV = tweak.FOV * xDEG2RAD;
  t.dirYaw = tweak.dirYaw * xDEG2RAD - xPI;
  t.dirYawRange = tweak.dirYawRange * xDEG2RAD;
  t.dirPitch = tweak.dirPitch * xDEG2RAD;
  t.dirPitchRange = tweak.dirPitchRange * xDEG2RAD;
  ++sCamTweakCount;
  // Behind the first place the tweak only waits in the list; the blend in progress is left alone.
  if (at != 0) return;
  zCameraTweakNS::tweakChanged = true;
  CaptureBlendStart();
  sCamTweakTime = t.time;
  SetTargets(t);
}

bool zCameraTweakGlobal_Remove(u64 owner) {
  int at = 0;
  while (at < sCamTweakCount && sCamTweakList[at].owner != owner) ++at;
  if (at == sCamTweakCount) return false;
  if (at == 0) {
    zCameraTweakNS::tweakChanged = true;
    CaptureBlendStart();
    // The blend away from a removed tweak takes that tweak's own time, not the time of the one
    // that follows.
    sCamTweakTime = sCamTweakList[0].time;
    if (sCamTweakCount > 1) {
      zCamTweak& next = sCamTweakList[1];
      // Only the first entry is updated each frame, so a waiting curve tweak holds old values
      // until it is refreshed here.
      if (next.curve) next.UpdateFromCurve();
      SetTargets(next);
    } else {
      SetTargets(Neutral());
    }
  }
  for (int i = at; i + 1 < sCamTweakCount; ++i) sCamTweakList[i] = sCamTweakList[i + 1];
  --sCamTweakCount;
  // The shift copies nothing when the only entry goes, so its curve and bead pointers are dropped
  // by hand.
  if (sCamTweakCount == 0) {
    sCamTweakList[0].curve = nullptr;
    sCamTweakList[0].beadAsset = nullptr;
  }
  return true;
}

// Requests nest: the tweak is added on the first one and removed when the last is released. A
// release without a matching request is ignored.
void zCameraTweakGlobal_ForceDefault(bool on) {
  using zCameraTweakNS::forcedDefaultCount;
  if (on) {
    if (forcedDefaultCount == 0) zCameraTweakGlobal_Add(zCameraTweakNS::kForcedDefaultOwner, zCameraTweakNS::forcedDefault);
    ++forcedDefaultCount;
    return;
  }
  if (forcedDefaultCount <= 0) return;
  if (--forcedDefaultCount == 0) zCameraTweakGlobal_Remove(zCameraTweakNS::kForcedDefaultOwner);
}

bool zCameraTweakGolbal_HasActiveTweak() { return sCamTweakCount > 0; }

void zCameraTweakGlobal_Update(float dt) {
  // A tweak time of 0.5 with dt = 0.1 takes 0.2 off per call, so a blend lasts about five calls.
  sCamTweakLerp -= dt / sCamTweakTime;
  if (sCamTweakCount > 0) {
    zCamTweak& t = sCamTweakList[0];
    if (t.curve) {
      // The targets are refreshed even in mid-blend, so the outputs approach where the players are
      // now, not where they were when the tweak began.
      t.UpdateFromCurve();
      SetTargets(t);
    } else if (t.target && t.target[0] && t.UpdateOrientationFromTarget(0, 0.0f)) {
      // A tweak with a target but no curve changes only its direction; its other targets stay as
      // SetTargets left them.
      sCamTweakDirYaw[0] = t.dirYaw;
      sCamTweakDirPitch[0] = t.dirPitch;
    }
  }
  // Once the weight runs out, the outputs take the targets exactly and tweakChanged is cleared.
  // Later calls pass through here too, so a settled tweak still follows its curve or target.
  if (sCamTweakLerp < 0.0f) {
    sCamTweakLerp = 0.0f;
    zCameraTweakNS::tweakChanged = false;
    for (const Linear& l : kLinear) *l.cur = l.pair[0];
    sCamTweakDirYawCur = sCamTweakDirYaw[0];
    sCamTweakDirPitchCur = sCamTweakDirPitch[0];
    return;
  }
  const float lerp = sCamTweakLerp;
  for (const Linear& l : kLinear) *l.cur = blend2(l.pair[0], l.pair[1], lerp);
  sCamTweakDirYawCur = blendThetaAngle(sCamTweakDirYaw[0], sCamTweakDirYaw[1], lerp);
  sCamTweakDirPitchCur = blend2(sCamTweakDirPitch[0], sCamTweakDirPitch[1], lerp);
}

// Tests the blended range, not the target's, so direction control stays active while a tweak fades
// out, until the range is back within tolerance of pi.
bool zCameraTweakGlobal_IsDirYawActive() { return isDirYawActive(sCamTweakDirYawRangeCur); }
bool zCameraTweakGlobal_IsDirPitchActive() { return isDirPitchActive(sCamTweakDirPitchRangeCur); }
