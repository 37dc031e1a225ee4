// Camera tweaks: level scripts adjust the driven player cameras (pitch,
// distance, pivot height and field of view offsets, and a preferred view
// direction with ranges and a rigidity) through one global list of up to 8
// tweaks sorted by priority. The highest-priority tweak is in force; every
// change of the tweak in force is blended over its blend time, and the
// cameras read only the blended outputs (sCamTweak...Cur).
//
//   zCameraTweakNS::zCamTweak t{};
//   t.priority = 10; t.time = 1.0f; t.pivotHeight = 2.0f;   // angles in degrees
//   t.dirYawRange = 180; t.dirPitchRange = 90;
//   zCameraTweakGlobal_Add(entityUid, t);
//   zCameraTweakGlobal_Update(dt);                          // once per frame
//   float h = sCamTweakPivotHeightCur;
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xBase;
namespace World {
class CurveEntity;
}
namespace Vuva {
struct zCamTweakCurveAsset;
}

namespace zCameraTweakNS {

struct zCamTweak {
  u64 owner = 0;
  float priority = 0.0f;
  float time = 0.0f;
  float pitch = 0.0f;
  float distAdjust = 0.0f;
  float pivotHeight = 0.0f;
  float FOV = 0.0f;
  xBase** target = nullptr;
  float dirYaw = 0.0f;
  float dirYawRange = 0.0f;
  float dirPitch = 0.0f;
  float dirPitchRange = 0.0f;
  float rigidity = 0.0f;
  World::CurveEntity* curve = nullptr;
  const Vuva::zCamTweakCurveAsset* beadAsset = nullptr;

  // Values from the curve at the players' centre (pitch, FOV and ranges
  // in radians afterwards); nothing without curve and beads, or when no
  // bead lies beyond the centre's place on the curve.
  void UpdateFromCurve();
  // Aims dirYaw/dirPitch at the target of index 0, or blends beads
  // index - 1 and index at t; false when there is nothing to aim at.
  bool UpdateOrientationFromTarget(int index, float t);
};

constexpr int kMaxTweaks = 8;
constexpr u64 kForcedDefaultOwner = 0x00000000FFFFFFFFull;

extern bool tweakChanged;
extern zCamTweak forcedDefault;
extern int forcedDefaultCount;

bool isDirYawActive(float range);
bool isDirPitchActive(float range);

}  // namespace zCameraTweakNS

extern zCameraTweakNS::zCamTweak sCamTweakList[zCameraTweakNS::kMaxTweaks];
extern int sCamTweakCount;
extern float sCamTweakLerp;
extern float sCamTweakTime;
extern float sCamTweakPitch[2], sCamTweakDistAdj[2], sCamTweakPivotHeight[2], sCamTweakFOV[2];
extern float sCamTweakDirYaw[2], sCamTweakDirYawRange[2], sCamTweakDirPitch[2], sCamTweakDirPitchRange[2];
extern float sCamTweakDirRigidity[2];
extern float sCamTweakPitchCur, sCamTweakDistAdjCur, sCamTweakPivotHeightCur, sCamTweakFOVCur;
extern float sCamTweakDirYawCur, sCamTweakDirYawRangeCur, sCamTweakDirPitchCur, sCamTweakDirPitchRangeCur;
extern float sCamTweakDirRigidityCur;

void zCameraTweakGlobal_Init();
void zCameraTweakGlobal_Reset();
// Adds the tweak (angles in degrees) under owner; nothing when the owner
// is listed already; refused with a report when the list is full.
void zCameraTweakGlobal_Add(u64 owner, const zCameraTweakNS::zCamTweak& tweak);
bool zCameraTweakGlobal_Remove(u64 owner);
void zCameraTweakGlobal_ForceDefault(bool on);
bool zCameraTweakGolbal_HasActiveTweak();
void zCameraTweakGlobal_Update(float dt);
bool zCameraTweakGlobal_IsDirYawActive();
bool zCameraTweakGlobal_IsDirPitchActive();
