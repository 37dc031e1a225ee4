/*
 * Ties a path for the player to a path for the camera and serves the framing in between. Init
 * resolves the two curves and picks a camera pool; a switch event reaches Activate, which takes a
 * camera from that pool, binds it to this object and asks the viewport's group to move to it. A
 * Follower projects a point onto curve 0, finds the pair of beads around that parameter, and
 * interpolates the parameter on curve 1 and the offsets, scales and field of view. Each Follower
 * holds its own position, while the curves and beads are shared through the object.
 */
#include "Game/Camera/zCameraCurve.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamSpline.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <algorithm>

namespace Vuva {

namespace {
using CurveCam = CurveCamera;
// These two fields select the conditional rows below: CamType picks the point-of-interest or the
// rail values, and NumCurvesType decides whether the two curves and their beads apply.
constexpr Schema::FieldRef kCamTypeRef = SCHEMA_COUNT(CurveCam, CamType);
constexpr Schema::FieldRef kShapeRef = SCHEMA_COUNT(CurveCam, NumCurvesType);

using TwoBeads = CurveCamera::TwoCurveBeads;
constinit const Schema::Field kTwoCurveBeadFields[] = {
    SCHEMA_VALUE(TwoBeads, Curve1),        SCHEMA_VALUE(TwoBeads, Curve2),       SCHEMA_VALUE(TwoBeads, LeadOffset),
    SCHEMA_VALUE(TwoBeads, NearWallScale), SCHEMA_VALUE(TwoBeads, FarWallScale), SCHEMA_VALUE(TwoBeads, DistanceScale),
    SCHEMA_VALUE(TwoBeads, YawOffset),     SCHEMA_VALUE(TwoBeads, PitchOffset),  SCHEMA_VALUE(TwoBeads, RollOffset),
    SCHEMA_VALUE(TwoBeads, YOffset),       SCHEMA_VALUE(TwoBeads, TargetRadius), SCHEMA_VALUE(TwoBeads, TargetMarginAngle),
    SCHEMA_VALUE(TwoBeads, FOV),
};
constinit const Schema::Record kTwoCurveBeadsRecord = SCHEMA_RECORD(TwoBeads, "TwoCurveBeads", kTwoCurveBeadFields, 4);

constinit const Schema::Field kCurveCameraFields[] = {
    SCHEMA_EMBED(CurveCam, base, kxBaseAssetRecord),
    SCHEMA_EMBED(CurveCam, EventLinksNew, kLinkAssetRecord),
    SCHEMA_VALUE(CurveCam, Version),
    SCHEMA_VALUE(CurveCam, CamType),
    SCHEMA_VALUE(CurveCam, CurvePOI.dummy).When(Schema::Equals(kCamTypeRef, CurveCam::kCamTypePOI)),
    SCHEMA_VALUE(CurveCam, CurveRail.LookCurve).When(Schema::Equals(kCamTypeRef, CurveCam::kCamTypeRail)),
    SCHEMA_VALUE(CurveCam, CurveRail.FloorMountOff).When(Schema::Equals(kCamTypeRef, CurveCam::kCamTypeRail)),
    SCHEMA_VALUE(CurveCam, TwoCurve.Curve1).When(Schema::Equals(kShapeRef, CurveCam::kTwoCurve)),
    SCHEMA_VALUE(CurveCam, TwoCurve.Curve2).When(Schema::Equals(kShapeRef, CurveCam::kTwoCurve)),
    SCHEMA_ARRAY(CurveCam, TwoCurve.BeadValues, Schema::Items(kTwoCurveBeadsRecord))
        .When(Schema::Equals(kShapeRef, CurveCam::kTwoCurve)),
    SCHEMA_VALUE(CurveCam, NumCurvesType),
    SCHEMA_VALUE(CurveCam, CurveAsCenter),
    SCHEMA_VALUE(CurveCam, UsePitchLimits),
    SCHEMA_VALUE(CurveCam, PitchUpLimit),
    SCHEMA_VALUE(CurveCam, PitchDownLimit),
    SCHEMA_VALUE(CurveCam, dofEnabled),
    SCHEMA_VALUE(CurveCam, dofBlur),
    SCHEMA_VALUE(CurveCam, dofNearFocusPoint),
    SCHEMA_VALUE(CurveCam, dofNearFocusFalloff),
    SCHEMA_VALUE(CurveCam, dofFarFocusPoint),
    SCHEMA_VALUE(CurveCam, dofFarFocusFalloff),
};
}  // namespace

constinit const Schema::Record kCurveCameraRecord = SCHEMA_RECORD(CurveCamera, "CurveCamera", kCurveCameraFields, 8);
SCHEMA_REGISTER(kCurveCameraRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* CurveCamera::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCameraCurve, CurveCamera>(handle, asset);
}

namespace {
// Links the type id to the factory while static objects are constructed, so the pair is in place
// before the program's main code runs.
const Util::RTTID_Registrar gCurveCameraRegistrar(zCameraCurve::kRTTID, nullptr, &CurveCamera::Create);
}  // namespace

}  // namespace Vuva

namespace {

constexpr int kPoolCameras = 6;

xVec3 X(const Math::Vector3& v) { return {v.x, v.y, v.z}; }

// The first curve camera of a kind fills its pool; later ones find it populated and share the same
// six cameras.
template <class T>
void Fill(zCamPool<T>& pool) {
  if (pool.mNumCameras == 0)
    for (int i = 0; i < kPoolCameras; ++i) pool.AddCamera("");
}

}  // namespace

// A zero at either end means not set and is replaced by the default before mixing. With a = 0, b =
// 3, a default of 1 and t = 0.5 the result is 1 + 0.5 * 2 = 2. A bead therefore can't ask for a
// literal zero where the default is something else.
float zCameraCurveInterpVal(float t, float a, float b, float def) {
  if (a == 0.0f) a = def;
  if (b == 0.0f) b = def;
  if (a == b) return a;
  return a + t * (b - a);
}

// --- The object ------------------------------------------------------------------------------------------------

zCameraCurve::zCameraCurve(World::EntityHandleBase* handle, const Vuva::CurveCamera* asset) : xJQEntity(handle) {
  Init(*asset);
}

// Runs at construction and again on a debug reset. The object keeps pointers into the record, for
// mAsset and linkArray, so the record must outlive it. mAsset has to be set before the
// InitOneCurve calls, which read it.
void zCameraCurve::Init(const Vuva::CurveCamera& asset) {
  xBaseInit(this, &asset.base);
  mAsset = &asset;
  eventFunc = EventCB;
  linkArray = &asset.EventLinksNew;
  InitOneCurve(0);
  InitOneCurve(1);
  switch (static_cast<u32>(asset.CamType)) {
    case Vuva::CurveCamera::kCamTypePOI:
      mCamPool = &sCamCurvePOIPool;
      Fill(sCamCurvePOIPool);
      break;
    case Vuva::CurveCamera::kCamTypeRail:
      mCamPool = &sCamCurveRailPool;
      Fill(sCamCurveRailPool);
      break;
    default:
      // An unknown camera type leaves no pool, which makes Activate refuse.
      mCamPool = nullptr;
      break;
  }
}

void zCameraCurve::InitOneCurve(int i) {
  // Cleared first, so that an early return after a reset can't leave the curve of the previous
  // record in place.
  mCurve[i] = nullptr;
  if (static_cast<u32>(mAsset->NumCurvesType) != Vuva::CurveCamera::kTwoCurve) return;
  const u64 uid = i == 0 ? static_cast<u64>(mAsset->TwoCurve.Curve1) : static_cast<u64>(mAsset->TwoCurve.Curve2);
  const World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  auto* curve = h ? dynamic_cast<World::CurveEntity*>(h->GetEntity()) : nullptr;
  if (!curve || !curve->spline) return;
  mCurve[i] = curve;
  mRenderIncU[i] = curve->spline->ApproximateLength() * 0.5f;
}

// Null unless the record is a two-curve set with at least two beads. Callers rely on this when
// they read the bead after the one found.
const Vuva::CurveCamera::TwoCurveBeads* zCameraCurve::Beads() const {
  if (!mAsset || static_cast<u32>(mAsset->NumCurvesType) != Vuva::CurveCamera::kTwoCurve) return nullptr;
  if (mAsset->TwoCurve.BeadValues.count < 2) return nullptr;
  return mAsset->TwoCurve.BeadValues.data.Get();
}

// Goes through Beads, so an array with a single bead counts as 0 and not 1.
u32 zCameraCurve::BeadCount() const { return Beads() ? static_cast<u32>(mAsset->TwoCurve.BeadValues.count) : 0; }

// The shape is tested before the beads because the bead array belongs to the two-curve shape
// alone. Each refusal reports its own reason; if both curves are absent, the player curve is the
// one named.
bool zCameraCurve::CanFrame() const {
  const u32 shape = mAsset->NumCurvesType;
  if (shape != Vuva::CurveCamera::kTwoCurve) {
    OSReport("zCameraCurve %016llx: curve set shape %u is not a two-curve set; no camera\n",
             static_cast<unsigned long long>(id), shape);
    return false;
  }
  if (!Beads()) {
    OSReport("zCameraCurve %016llx: %u bead(s), at least two are needed; no camera\n",
             static_cast<unsigned long long>(id), static_cast<u32>(mAsset->TwoCurve.BeadValues.count));
    return false;
  }
  if (!mCurve[0] || !mCurve[1]) {
    OSReport("zCameraCurve %016llx: the %s curve was not found; no camera\n", static_cast<unsigned long long>(id),
             mCurve[0] ? "camera" : "player");
    return false;
  }
  return true;
}

// A binary search that needs the beads in ascending Curve1 order. The result is at most the count
// minus 2, so index + 1 stays inside the array: with beads at 0, 0.5 and 1, a u of 1 gives index 1
// and not 2.
s32 zCameraCurve::FindBeadPlayerU(float u) const {
  const auto* beads = Beads();
  if (!beads) return 0;
  u = std::clamp(u, 0.0f, 1.0f);
  s32 lo = 0, hi = static_cast<s32>(BeadCount()) - 1, mid = 0;
  while (hi > lo) {
    mid = (lo + hi) / 2;
    const float at = beads[mid].Curve1;
    if (u > at)
      lo = mid + 1;
    else if (u < at)
      hi = mid;
    else
      return mid;
  }
  // If the last step went right, mid is already the bead below u. If it went left, lo equals mid
  // and the bead below is one earlier: with beads at 0, 0.3, 0.6 and 1, a u of 0.4 ends at lo =
  // mid = 2 and returns 1.
  return mid < lo ? mid : std::max(lo - 1, 0);
}

float zCameraCurve::CameraUFromPlayerU(float u, s32& index, float& frac) const {
  const auto* beads = Beads();
  index = 0;
  frac = 0.0f;
  if (!beads) return 0.0f;
  index = FindBeadPlayerU(u);
  // Clamped again because FindBeadPlayerU only limits its own copy, and the fraction must use the
  // value the search used.
  u = std::clamp(u, 0.0f, 1.0f);
  const auto& a = beads[index];
  const auto& b = beads[index + 1];
  const float d = b.Curve1 - a.Curve1;
  // Two beads at the same player parameter would divide by zero, so the first one is used as it
  // is. Otherwise, with beads mapping 0.2 to 0.1 and 0.6 to 0.5, a u of 0.3 gives a fraction of
  // 0.25 and a camera parameter of 0.2.
  frac = d == 0.0f ? 0.0f : (u - a.Curve1) / d;
  return a.Curve2 + frac * (b.Curve2 - a.Curve2);
}

bool zCameraCurve::Activate(int viewport, const xCamTransitionParams* params, bool instant) {
  if (!mCamPool) return false;
  // Checked before the pool is asked, so an object that can't frame anything doesn't use up a
  // pooled camera.
  if (!CanFrame()) return false;
  zCam* group = zViewportGetCamera(viewport);
  if (!group) return false;
  xCam* cam = mCamPool->GetNextCamera();
  if (!cam) return false;
  auto* mix = dynamic_cast<zCamSplineCommonMix*>(cam);
  if (!mix) return false;
  // Viewport, curves and owner are set before the transition, so the camera is fully bound when
  // the group takes it. mCamera and sLastAddedCam change only once the transition is accepted.
  cam->SetViewportIndex(viewport);
  mix->SetCurves(viewport, this);
  cam->SetOwner(id);
  if (!group->zCamTransitionTo(*cam, params, instant, false)) return false;
  mCamera = cam;
  sLastAddedCam = cam;
  OSReport("Curve camera %016llx: its %s camera takes viewport %d\n", static_cast<unsigned long long>(id),
           mCamPool == &sCamCurveRailPool ? "rail" : "point-of-interest", viewport);
  return true;
}

void zCameraCurve::SceneExit() {
  sCamCurveRailPool.SceneExit();
  sCamCurvePOIPool.SceneExit();
  // The pointer refers to a pooled camera, so it is dropped together with the pools' scene state.
  sLastAddedCam = nullptr;
}

void zCameraCurve::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* self = static_cast<zCameraCurve*>(to);
  switch (event) {
    case kCamEventSwitch: {
      const s32 viewport = zCameraSwitchViewport(params);
      // Without parameters the switch isn't instant; otherwise a nonzero byte 4 asks for a cut.
      const bool instant = params && params->U8(4) != 0;
      self->Activate(viewport, nullptr, instant);
      return;
    }
    case eEvent_DebugReset: {
      const World::EntityManager* mgr = World::GetEntityManager();
      // Only a curve camera's record: the uid may now name another kind's.
      u32 size = 0;
      const void* record = mgr ? mgr->FindAssetOfType(self->id, zCameraCurve::kRTTID, &size) : nullptr;
      // The size test keeps a shorter record from being read as a whole CurveCamera. If it fails,
      // the object keeps its present setup.
      if (record && size >= sizeof(Vuva::CurveCamera))
        self->Init(*static_cast<const Vuva::CurveCamera*>(record));
      else
        OSReport("zCameraCurve %016llx: no curve camera record to reset from\n",
                 static_cast<unsigned long long>(self->id));
      return;
    }
    default:
      return;
  }
}

// --- The follower ----------------------------------------------------------------------------------------------

void zCameraCurve::Follower::Init(zCameraCurve* curves, const xVec3& point) {
  mCurves = curves;
  // Forgets the old parameter before projecting, so a follower moved to other curves doesn't start
  // from a position on the previous ones.
  Reset();
  UpdatePosition(point);
}

// The stored parameter is handed to ProjectPoint as the previous position. Only that value is
// dropped here; the rest of mInfo stays until the next UpdatePosition.
void zCameraCurve::Follower::Reset() { mInfo.mCurveU[0] = kNoParameter; }

// Leaves the follower where it is: the projection starts from the stored parameter but doesn't
// replace it. Without a player curve the point comes back unchanged.
xVec3 zCameraCurve::Follower::PlayerProjectPos(const xVec3& point) const {
  const World::CurveEntity* curve = mCurves ? mCurves->mCurve[0] : nullptr;
  if (!curve) return point;
  return X(curve->ProjectPoint(point, nullptr, nullptr, mInfo.mCurveU[0], -1.0f, -1.0f));
}

void zCameraCurve::Follower::UpdatePosition(const xVec3& point) {
  const World::CurveEntity* curve = mCurves ? mCurves->mCurve[0] : nullptr;
  if (!curve) return;
  float u = 0.0f;
  curve->ProjectPoint(point, &u, nullptr, mInfo.mCurveU[0], -1.0f, -1.0f);
  UpdatePosition(u);
}

void zCameraCurve::Follower::UpdatePosition(float u) {
  BeadInfo& i = mInfo;
  // Stored ahead of the bead test, so the player parameter advances even when there is no framing
  // to interpolate.
  i.mCurveU[0] = u;
  const auto* beads = mCurves ? mCurves->Beads() : nullptr;
  if (!beads) return;
  i.mCurveU[1] = mCurves->CameraUFromPlayerU(u, i.mBeadIndex, i.mBeadIndexFrac);
  if (mCurves->mCurve[1]) i.mCurvePos[1] = X(mCurves->mCurve[1]->GetPoint(i.mCurveU[1]));
  // The player's point on the path is now out of date; PlayerPathPos recomputes it on demand,
  // which spares a curve evaluation when nobody asks.
  mValidPlayerPathPos = false;
  const auto& a = beads[i.mBeadIndex];
  const auto& b = beads[i.mBeadIndex + 1];
  const float t = i.mBeadIndexFrac;
  i.mLeadOffset = zCameraCurveInterpVal(t, a.LeadOffset, b.LeadOffset, 0.0f);
  i.mNearWallScale = zCameraCurveInterpVal(t, a.NearWallScale, b.NearWallScale, 1.0f);
  i.mFarWallScale = zCameraCurveInterpVal(t, a.FarWallScale, b.FarWallScale, 1.0f);
  i.mDistanceScale = zCameraCurveInterpVal(t, a.DistanceScale, b.DistanceScale, 1.0f);
  i.mYawOffset = zCameraCurveInterpVal(t, a.YawOffset, b.YawOffset, 0.0f);
  i.mPitchOffset = zCameraCurveInterpVal(t, a.PitchOffset, b.PitchOffset, 0.0f);
  i.mRollOffset = zCameraCurveInterpVal(t, a.RollOffset, b.RollOffset, 0.0f);
  i.mYOffset = zCameraCurveInterpVal(t, a.YOffset, b.YOffset, 0.0f);
  i.mTargetRadius = zCameraCurveInterpVal(t, a.TargetRadius, b.TargetRadius, 2.0f);
  i.mTargetMarginAngle = zCameraCurveInterpVal(t, a.TargetMarginAngle, b.TargetMarginAngle, -20.0f);
  // Beads hold degrees, so the conversion follows the interpolation: two unset ends give 90
  // degrees, about 1.571 radians.
  i.mFOV = zCameraCurveInterpVal(t, a.FOV, b.FOV, 90.0f) * xDEG2RAD;
}

// Evaluates the curve at most once per UpdatePosition and then answers from the stored point. The
// reference is to that member, so its contents change when a later call recomputes it.
const xVec3& zCameraCurve::Follower::PlayerPathPos() {
  if (!mValidPlayerPathPos && mCurves && mCurves->mCurve[0]) {
    mInfo.mCurvePos[0] = X(mCurves->mCurve[0]->GetPoint(mInfo.mCurveU[0]));
    mValidPlayerPathPos = true;
  }
  return mInfo.mCurvePos[0];
}

// Pass true when mCurvePos[0] will be read; with false it may still belong to an earlier
// parameter, while the other values match the last update.
const zCameraCurve::BeadInfo& zCameraCurve::Follower::InterpBeadInfo(bool withPlayerPos) {
  if (withPlayerPos) PlayerPathPos();
  return mInfo;
}
