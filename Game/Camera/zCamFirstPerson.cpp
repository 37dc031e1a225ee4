/*
 * Runs two player-bound cameras and describes their parameter assets to the schema system. Both
 * follow the same path: create sets flags and coordinate types, SetupCameraParams finds the
 * asset's block or makes a default one, start takes over the group's pose and looks for a player,
 * and update writes the matrix and spatial. A start that finds no player stops the camera at once.
 * The first-person update integrates stick input into the Euler angles in spatial, so those carry
 * state from frame to frame, while the locked-on update derives its whole pose afresh from player
 * and target.
 */
#include "Game/Camera/zCamFirstPerson.h"

#include "Core/x/xEnt.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Camera/zCamDriver.h"
#include "Game/Camera/zCamHelper.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {
using FirstPersonParams = CamFirstPersonParamWrap::_CamFirstPersonParams;
using LockedOnParams = CamLockedOnTargetParamWrap::_CamLockedOnTargetParams;
// The nested record comes first because kFirstPersonFields embeds it for FOVBlend.
constinit const Schema::Field kBlendFields[] = {
    SCHEMA_VALUE(CamFirstPersonParamWrap::PCBlendParamsAngle, SpeedMultiplier),
    SCHEMA_VALUE(CamFirstPersonParamWrap::PCBlendParamsAngle, DampDistance),
};
constinit const Schema::Record kBlendRecord =
    SCHEMA_RECORD(CamFirstPersonParamWrap::PCBlendParamsAngle, "PCBlendParamsAngle", kBlendFields, 4);
constinit const Schema::Field kFirstPersonFields[] = {
    SCHEMA_VALUE(FirstPersonParams, YawSpeed),
    SCHEMA_VALUE(FirstPersonParams, YawAccel),
    SCHEMA_VALUE(FirstPersonParams, PitchSpeed),
    SCHEMA_VALUE(FirstPersonParams, PitchAccel),
    SCHEMA_VALUE(FirstPersonParams, FOV),
    SCHEMA_EMBED(FirstPersonParams, FOVBlend, kBlendRecord),
    SCHEMA_VALUE(FirstPersonParams, Coeff1),
    SCHEMA_VALUE(FirstPersonParams, Coeff2),
    SCHEMA_VALUE(FirstPersonParams, Coeff3),
    SCHEMA_VALUE(FirstPersonParams, KickbackMagnitude),
    SCHEMA_VALUE(FirstPersonParams, KickbackAngle),
    SCHEMA_VALUE(FirstPersonParams, KickbackPersistentTime),
    SCHEMA_VALUE(FirstPersonParams, KickbackPersistentAngle),
    SCHEMA_VALUE(FirstPersonParams, MinPitch),
    SCHEMA_VALUE(FirstPersonParams, MaxPitch),
};
constinit const Schema::Record kFirstPersonRecord = SCHEMA_RECORD(FirstPersonParams, "_CamFirstPersonParams", kFirstPersonFields, 4);
constinit const Schema::Field kLockedFields[] = {SCHEMA_VALUE(LockedOnParams, FOV)};
constinit const Schema::Record kLockedRecord = SCHEMA_RECORD(LockedOnParams, "_CamLockedOnTargetParams", kLockedFields, 4);

// The assets' blobs: camera base parameters, then the camera's block.
struct FirstPersonWrap {
  _CamBaseParams base;
  FirstPersonParams params;
};
struct LockedWrap {
  _CamBaseParams base;
  LockedOnParams params;
};
// AssetBlock steps over sizeof(_CamBaseParams) to reach the block, so params must start right
// behind base without padding. The totals are 96 and 36 bytes.
static_assert(sizeof(FirstPersonWrap) == 32 + 64 && sizeof(LockedWrap) == 32 + 4);
constinit const Schema::Field kFirstPersonWrapFields[] = {
    SCHEMA_EMBED(FirstPersonWrap, base, kCamBaseParamsRecord),
    SCHEMA_EMBED(FirstPersonWrap, params, kFirstPersonRecord),
};
constinit const Schema::Field kLockedWrapFields[] = {
    SCHEMA_EMBED(LockedWrap, base, kCamBaseParamsRecord),
    SCHEMA_EMBED(LockedWrap, params, kLockedRecord),
};
}  // namespace

// Stands outside the unnamed namespace because the header declares both wrap records extern.
constinit const Schema::Record kCamFirstPersonParamWrapRecord =
    SCHEMA_RECORD(FirstPersonWrap, "CamFirstPersonParamWrap", kFirstPersonWrapFields, 4);
constinit const Schema::Record kCamLockedOnTargetParamWrapRecord =
    SCHEMA_RECORD(LockedWrap, "CamLockedOnTargetParamWrap", kLockedWrapFields, 4);
SCHEMA_REGISTER(kCamFirstPersonParamWrapRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kCamLockedOnTargetParamWrapRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

namespace {

constexpr int kCamFlagPlayerView = 0x200;
constexpr u32 kFirstPersonType = 93, kLockedOnType = 94;
constexpr s32 kBaseSize = static_cast<s32>(sizeof(_CamBaseParams));

// Turns a stored big-endian value into a plain float, so that templates such as std::clamp see one
// argument type.
float FirstPersonF(const BE<float>& v) { return static_cast<float>(v); }

// The parameter block of an asset of type tid (after the base parameters),
// or null.
template <class P>
const P* AssetBlock(const World::EntityHandleBase* handle, u32 tid) {
  void* blob = handle ? handle->BlobData() : nullptr;
  // The size test asks for base and block together: 32 + 64 = 96 bytes for first person, 32 + 4 =
  // 36 for locked on. A shorter blob counts as no asset, which sends the caller down its fallback
  // path instead of reading past the end.
  if (!blob || !Util::IsType(handle->typeID, tid) || handle->blobSize < kBaseSize + static_cast<s32>(sizeof(P)))
    return nullptr;
  // The result points into the asset's blob and is no copy, so it is valid for as long as the blob
  // is.
  return reinterpret_cast<const P*>(static_cast<const u8*>(blob) + kBaseSize);
}

// Takes room for one parameter block from the global heap. No field is filled in here, so the
// caller has to set them all, after testing for null.
template <class P>
P* NewBlock() {
  return static_cast<P*>(xMemAlloc(Memory::GlobalHeap, sizeof(P), 0, eMemMgrTag_Camera));
}

// The cameras' common start: priority, the group's matrix and pose, and
// the first player of the viewport the cameras do not ignore (null: none).
zNetPlayer* InitFromGroup(xCam& cam) {
  cam.cfg_common.priority = 129;
  if (cam.group) cam.mat = cam.group->mat;
  cam.spatial.coord.cart = cam.mat.pos;
  xVec3 e;
  // The angles are read back from the matrix because the first-person update turns these angles
  // and rebuilds the matrix from them. Without this the view would jump when the camera takes
  // over.
  xMat3x3GetEuler(&cam.mat, &e);
  cam.spatial.orient.euler = {e.x, e.y, e.z};
  // Passing -1 asks for the first player, and a negative result ends the walk.
  for (int p = zViewportGetNextPlayer(cam.viewportIndex, -1); p >= 0;
       p = zViewportGetNextPlayer(cam.viewportIndex, p)) {
    zNetPlayer* player = zPlayerAt(p);
    if (player && !player->GetCameraIgnore()) return player;
  }
  return nullptr;
}

void CreateCommon(xCam& cam) {
  // The qualified call bypasses virtual dispatch. A plain cam.create() would land in the derived
  // create, which calls this function again without end.
  cam.xCam::create();
  cam.flags |= kCamFlagPlayerView;
  cam.coord_type = XCAM_COORD_CART;
  cam.orient_type = XCAM_ORIENT_EULER;
  cam.cfg_common.priority = 129;
}

}  // namespace

// Clears the whole block first, so fields not named here, such as the accelerations, FOVBlend and
// the coefficients, are zero. In degrees the values are 45 per second for both turning speeds, 90
// for the field of view and 80 either way for the pitch limits.
void zCamFirstPersonNS::tweak::SetDefaultParams(Vuva::CamFirstPersonParamWrap::_CamFirstPersonParams& p) {
  p = {};
  p.YawSpeed = xPI / 4;
  p.PitchSpeed = xPI / 4;
  p.FOV = xPI / 2;
  p.KickbackMagnitude = 25.0f;
  p.KickbackAngle = xPI / 4;
  p.KickbackPersistentTime = 0.1f;
  p.KickbackPersistentAngle = 0.017453292f;
  p.MinPitch = -1.3962634f;
  p.MaxPitch = 1.3962634f;
}

// --- First person -------------------------------------------------------------------------------------------

void zCamFirstPerson::create() {
  CreateCommon(*this);
  camVel = {};
  extraRotationYaw = extraRotationPitch = 0.0f;
  kickbackTime = kickbackSpeed = 0.0f;
}

void zCamFirstPerson::SetupCameraParams(const World::EntityHandleBase* handle) {
  firstPersonParams = AssetBlock<Params>(handle, kFirstPersonType);
  // A null handle, an asset of another type and a blob that is too short all end here. The call
  // with null in update relies on it.
  if (!firstPersonParams) {
    Params* p = NewBlock<Params>();
    if (p) zCamFirstPersonNS::tweak::SetDefaultParams(*p);
    firstPersonParams = p;
  }
  xCam::SetupCameraParams(handle);
}

void zCamFirstPerson::start() {
  xCam::start();
  mPlayerOwner = InitFromGroup(*this);
  if (!mPlayerOwner) {
    stop();
    return;
  }
  // Paired with ShowInAllViewports in stop; without that call the model would stay hidden after
  // the camera ends.
  mPlayerOwner->HideInViewport(viewportIndex);
  // Turning speed left from an earlier run must not move the view on the first frame.
  camVel = {};
}

void zCamFirstPerson::stop() {
  xCam::stop();
  if (mPlayerOwner) mPlayerOwner->ShowInAllViewports();
}

void zCamFirstPerson::update(xScene&, float dt) {
  if (!firstPersonParams) SetupCameraParams(nullptr);
  const Params& P = *firstPersonParams;
  xCamOrientEuler& e = spatial.orient.euler;

  // Field of view: eased towards the parameter, never past it.
  const float diff = FirstPersonF(P.FOV) - fov;
  // Within DampDistance of the goal the step shrinks with the remaining difference; a distance of
  // zero switches this off and avoids the division. With SpeedMultiplier 4, DampDistance 0.2, diff
  // 0.1 and dt 0.05, s is 0.5 and the step 4 * 0.1 * 0.5 * 0.05 = 0.01.
  const float damp = FirstPersonF(P.FOVBlend.DampDistance);
  const float s = damp > 0.0f ? std::min(std::fabs(diff) / damp, 1.0f) : 1.0f;
  const float step = FirstPersonF(P.FOVBlend.SpeedMultiplier) * diff * s * dt;
  // A long frame can make the step as large as the difference, in which case the goal itself is
  // taken.
  fov = std::fabs(step) >= std::fabs(diff) ? FirstPersonF(P.FOV) : fov + step;

  if (kickbackTime > 0.0f) {
    // The last frame counts just the time that is left: with 0.02 s remaining and a dt of 0.03,
    // the pitch moves by 0.02 * kickbackSpeed. The timer then falls below zero, which ends the
    // kickback.
    const float k = std::min(kickbackTime, dt);
    kickbackTime -= dt;
    e.pitch -= k * kickbackSpeed;
  }

  // The curve is applied to a copy, so analog keeps the stick's own reading.
  xVec2 a = analog;
  zCamHelperNS::Polynomial(a, FirstPersonF(P.Coeff1), FirstPersonF(P.Coeff2), FirstPersonF(P.Coeff3));
  // Aim sensitivity scales the accelerations and leaves the top speeds alone.
  const float aim = GetAimSensitivityMultiplier();
  zCamHelperNS::AccelerateToTarget(camVel.yaw, a.x, FirstPersonF(P.YawSpeed), FirstPersonF(P.YawAccel) * aim, dt);
  // Stickiness scales the angle turned in this frame, not the stored velocity, so full speed is
  // back as soon as the multiplier returns to 1. Yaw is wrapped, whereas pitch is clamped.
  e.yaw = xrmod(e.yaw + dt * camVel.yaw * camStickinessMultiplier);
  zCamHelperNS::AccelerateToTarget(camVel.pitch, a.y, FirstPersonF(P.PitchSpeed), FirstPersonF(P.PitchAccel) * aim, dt);
  // The clamp comes after the kickback was subtracted above, so the kickback cannot push the pitch
  // past its limits either.
  e.pitch = std::clamp(e.pitch + dt * camVel.pitch * camStickinessMultiplier, FirstPersonF(P.MinPitch), FirstPersonF(P.MaxPitch));

  xMat3x3Euler(&mat, e.yaw, e.pitch, e.roll);
  // The extra rotations go into the matrix and not into spatial's angles. Stored there, they would
  // add up from frame to frame.
  xMat3x3LMulRotY(&mat, &mat, extraRotationYaw);
  xMat3x3LMulRotX(&mat, &mat, extraRotationPitch);
  if (mPlayerOwner) mat.pos = mPlayerOwner->GetPositionToTarget();
  spatial.coord.cart = mat.pos;
}

// --- Locked on target ---------------------------------------------------------------------------------------

void zCamLockedOnTarget::create() { CreateCommon(*this); }

void zCamLockedOnTarget::SetupCameraParams(const World::EntityHandleBase* handle) {
  const Params* block = AssetBlock<Params>(handle, kLockedOnType);
  if (block) {
    lockTargetParams = block;
  } else if (handle || !lockTargetParams) {
    // Reached without a usable asset. A handle that yields no block replaces the present
    // parameters by defaults, while a null handle gets here just when there are none yet.
    Params* p = NewBlock<Params>();
    if (p) p->FOV = xPI / 2;
    lockTargetParams = p;
  }
  xCam::SetupCameraParams(handle);
}

void zCamLockedOnTarget::start() {
  xCam::start();
  owner = InitFromGroup(*this);
  if (!owner) {
    stop();
    return;
  }
  // Keeps the group's present field of view, so taking over causes no jump in zoom.
  if (group) fov = group->fov;
}

float zCamLockedOnTarget::GetGoalDist(const zNetPlayer*) const { return 5.0f; }

// Places the camera directly each frame, with no easing, which is why dt is unused. Without an
// owner or target, or when the target is the owner, the last pose stays, since no line could be
// drawn.
void zCamLockedOnTarget::update(xScene&, float) {
  if (!owner || !lockTarget || static_cast<xEnt*>(owner) == lockTarget) return;
  Math::Vector c;
  lockTarget->GetCenterPos(c);
  const xVec3 t{c.x, c.y, c.z};
  const xVec3 p = owner->GetPositionToTarget();
  // Points from the target to the player, so adding it to the player's position moves away from
  // the target. With the target at the origin and the player at (0, 0, 10), the camera goes to (0,
  // 0, 15).
  xVec3 d = p - t;
  d.NormalizeSafe();
  xVec3 pos = p + d * GetGoalDist(owner);
  zCamRayHelper::rayInfo ray;
  // The ray starts at the player, so a hit lies between player and camera, and the camera is
  // pulled in to it. The helper is the one static instance shared with the driven cameras.
  zCamDriver::rayHelper.castRay(p, pos, ray);
  if (ray.hit) pos = zCamHelperNS::calcRayIntersection(p, ray);
  // The vector handed over leads away from the target; reversing it would turn the view round.
  xMat3x3LookVec(&mat, &d);
  mat.pos = pos;
  spatial.coord.cart = pos;
  xVec3 e;
  xMat3x3GetEuler(&mat, &e);
  spatial.orient.euler = {e.x, e.y, e.z};
}

// Records read where they lie by their owners: their rows make no entity.
static const Util::RTTID_Registrar gCamFirstPersonParamWrapInPlace(Util::RTTID_CamFirstPersonParamWrap, nullptr,
                                                                   &World::CreateNone);
static const Util::RTTID_Registrar gCamLockedOnTargetParamWrapInPlace(Util::RTTID_CamLockedOnTargetParamWrap, nullptr,
                                                                      &World::CreateNone);
