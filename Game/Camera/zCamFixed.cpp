/*
 * Lets placed camera objects show their view through cameras borrowed from two shared pools, one
 * for fixed and one for drivable cameras. A switch event reaches Activate, which borrows a camera
 * under the object's id, gives it the asset and hands it to the viewport's group. From then on the
 * camera takes its pose from the asset, from a target it looks at or from an entity that moves it.
 * Drive events go back from the object to its borrowed camera and alter the state that the next
 * update reads. The asset has to be set before the camera starts, because reset reads it.
 */
#include "Game/Camera/zCamFixed.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xMovePoint.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCamDoF.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamHelper.h"
#include "Game/Scene/zViewport.h"

#include <cmath>

namespace Vuva {

namespace {
// TargetMode decides which of the two uTargetMode entries below applies: 0 selects the rotation
// and 1 the target. These numbers must agree with kModeFixed and kModeTargeted.
constexpr Schema::FieldRef kModeRef = SCHEMA_COUNT(xCamAsset, TargetMode);

constinit const Schema::Field kCamAssetFields[] = {
    SCHEMA_EMBED(xCamAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xCamAsset, uTargetMode.Fixed.rotation).When(Schema::Equals(kModeRef, 0)),
    SCHEMA_VALUE(xCamAsset, uTargetMode.Targeted.target).When(Schema::Equals(kModeRef, 1)),
    SCHEMA_VALUE(xCamAsset, TargetMode),
    SCHEMA_VALUE(xCamAsset, pos),
    SCHEMA_VALUE(xCamAsset, at),
    SCHEMA_VALUE(xCamAsset, up),
    SCHEMA_VALUE(xCamAsset, right),
    SCHEMA_VALUE(xCamAsset, fov),
    SCHEMA_VALUE(xCamAsset, trans_time),
    SCHEMA_VALUE(xCamAsset, flags),
    SCHEMA_VALUE(xCamAsset, dofEnabled),
    SCHEMA_VALUE(xCamAsset, dofBlur),
    SCHEMA_VALUE(xCamAsset, dofNearFocusPoint),
    SCHEMA_VALUE(xCamAsset, dofNearFocusFalloff),
    SCHEMA_VALUE(xCamAsset, dofFarFocusPoint),
    SCHEMA_VALUE(xCamAsset, dofFarFocusFalloff),
    SCHEMA_EMBED(xCamAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kCamAssetRecord = SCHEMA_RECORD(xCamAsset, "xCamAsset", kCamAssetFields, 8);
namespace {
constinit const Schema::Field kCamAssetDFields[] = {SCHEMA_EMBED(xCamAssetD, cam, kCamAssetRecord),
                                                    SCHEMA_VALUE(xCamAssetD, ObjectToUseAsCamera)};
}  // namespace
constinit const Schema::Record kCamAssetDRecord = SCHEMA_RECORD(xCamAssetD, "xCamAssetD", kCamAssetDFields, 8);
SCHEMA_REGISTER_AS(kCamAssetRecord, "Camera", Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER_AS(kCamAssetDRecord, "CameraD", Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xCamAsset::Create(World::EntityHandleBase* handle, void* asset) {
  World::Entity* e = World::CreateObject<zCamFixed, xCamAsset>(handle, asset);
  // The first object made while the pool is empty fills it with three cameras. Later objects find
  // it filled and share those three.
  if (FixedCamPool.mNumCameras == 0)
    for (int i = 0; i < 3; ++i) FixedCamPool.AddCamera("");
  return e;
}

World::Entity* xCamAssetD::Create(World::EntityHandleBase* handle, void* asset) {
  World::Entity* e = World::CreateObject<zCamDrivable, xCamAssetD>(handle, asset);
  // Drivable cameras have a pool of their own, because Activate casts what it borrows to
  // zCamWorldDrivable.
  if (DrivableCamPool.mNumCameras == 0)
    for (int i = 0; i < 3; ++i) DrivableCamPool.AddCamera("");
  return e;
}

namespace {
const Util::RTTID_Registrar gFixedRegistrar(zCamFixed::kRTTID, nullptr, &xCamAsset::Create);
const Util::RTTID_Registrar gDrivableRegistrar(zCamDrivable::kRTTID, nullptr, &xCamAssetD::Create);
}  // namespace

}  // namespace Vuva

zCamPool<zCamWorldFixed> FixedCamPool;
zCamPool<zCamWorldDrivable> DrivableCamPool;

namespace {

constexpr u32 kModeFixed = 0, kModeTargeted = 1;

xVec3 Vec(const BE<float> (&v)[3]) { return {v[0], v[1], v[2]}; }

// The started camera of the pool owned by this object.
zCamWorldDrivable* RiddenCamera(const xBase* object) {
  // The pool is searched by the same id under which Take borrowed the camera. The cast relies on
  // this pool holding zCamWorldDrivable cameras.
  return static_cast<zCamWorldDrivable*>(DrivableCamPool.GetCamera(object->id));
}

// Handles the events of both kinds of object. Reset and switch apply to either; the second switch
// is for drivable objects that have a camera at the moment, and other cases leave without effect.
void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* self = static_cast<zCamFixed*>(to);
  const bool drivable = self->baseType == zCamDrivable::kRTTID;
  switch (event) {
    case eEvent_DebugReset: {
      zCam* group = zViewportGetCamera(0);
      xCam* found = group && group->primary ? group->primary->find_camera(self->id) : nullptr;
      // The owner is compared as well as the id, so a camera lent to another object is not reset.
      // Just the first viewport is looked at.
      auto* cam = found && found->owner == self->id ? dynamic_cast<zCamWorldFixed*>(found) : nullptr;
      if (!cam) return;
      cam->reset();
      cam->refresh_mat();
      // Puts the asset's blend time back after the reset.
      cam->cfg_common.blend_time = self->mAsset->trans_time;
      return;
    }
    case kCamEventSwitch: {
      const s32 viewport = zCameraSwitchViewport(params);
      // Byte 4 of the parameters asks for a cut without a blend. An event without parameters
      // blends.
      const bool instant = params && params->U8(4) != 0;
      // The call is virtual, so a drivable object borrows from its own pool here.
      self->Activate(viewport, nullptr, instant);
      return;
    }
    default:
      break;
  }
  if (!drivable) return;
  zCamWorldDrivable* cam = RiddenCamera(self);
  if (!cam) return;
  switch (event) {
    case eEvent_DrivenBy: {
      auto* driver = dynamic_cast<World::xJQEntity*>(from);
      const xMat4x3* m = driver ? driver->DriveGetCurMat(-1) : nullptr;
      // Tested before anything is written, so an event from an unsuitable sender leaves a drive in
      // progress as it was.
      if (!m) return;
      cam->fakeDriving = true;
      cam->platDriver = driver;
      // The camera's position at this moment becomes the starting point, and the inverse of the
      // driver's matrix is kept beside it. DriveCauseMove multiplies that inverse by the driver's
      // later matrix, which leaves just the motion since this event.
      xMat4x3Identity(&cam->startMat);
      cam->startMat.pos = cam->mat.pos;
      cam->curMat = cam->startMat;
      xMat4x3OrthoInv(&cam->relMat, m);
      return;
    }
    case kEventDrivenbyOn:
      // Resumes with the startMat and relMat already stored; they are set by the DrivenBy event
      // alone.
      cam->fakeDriving = true;
      return;
    case kEventDrivenbyOff:
    case kEventDrivenbyDestroy:
      cam->fakeDriving = false;
      return;
    default:
      return;
  }
}

}  // namespace

// --- The fixed camera ---------------------------------------------------------------------------------------

void zCamWorldFixed::create() {
  xCam::create();
  coord_type = XCAM_COORD_CART;
  orient_type = XCAM_ORIENT_EULER;
}

void zCamWorldFixed::start() {
  xCam::start();
  // This is a virtual call, so a drivable camera also clears its drive state on start. The matrix
  // is refreshed afterwards because it has to reflect the new pose.
  reset();
  refresh_mat();
}

void zCamWorldFixed::read_fixed_pose() {
  spatial.coord.cart = Vec(mAsset->pos);
  const auto& r = mAsset->uTargetMode.Fixed.rotation;
  spatial.orient.euler = {r[0], r[1], r[2]};
}

// Sets the pose and lens from the asset. An unknown mode leaves the pose alone but still takes the
// field of view and the depth of field.
void zCamWorldFixed::reset() {
  if (!mAsset) return;
  switch (static_cast<u32>(mAsset->TargetMode)) {
    case kModeFixed:
      coord_type = XCAM_COORD_CART;
      // With no origin, the UpdateOrigin and ConvertToSphere calls in update do nothing, and the
      // pose stays Cartesian.
      originObj = nullptr;
      origin = nullptr;
      read_fixed_pose();
      break;
    case kModeTargeted:
      coord_type = XCAM_COORD_SPHERE;
      // The order matters: ConvertToSphere needs both the position and the origin that
      // UpdateOrigin derives from originObj.
      position = Vec(mAsset->pos);
      originObj = zSceneFindObject(mAsset->uTargetMode.Targeted.target);
      UpdateOrigin();
      ConvertToSphere();
      break;
    default:
      break;
  }
  // The asset stores degrees: 60 becomes about 1.047 radians.
  fov = mAsset->fov * xDEG2RAD;
  SetDOFParams(xCamDoFFieldsOf(*mAsset));
}

// Points origin at the live position inside the target object, so a moving target is followed
// without copying. It is derived anew on each update. An object of another type, or one that fails
// its cast, is dropped and not looked up again until the next reset.
void zCamWorldFixed::UpdateOrigin() {
  origin = nullptr;
  if (!originObj) return;
  switch (originObj->baseType) {
    case 111:  // player
    case 112:  // platform
    case 119:  // simple object
    case 73:   // non-player character
      if (auto* ent = dynamic_cast<xEnt*>(originObj)) origin = &ent->GetMat()->pos;
      break;
    case xMovePoint::kRTTID:
      if (auto* point = dynamic_cast<xMovePoint*>(originObj)) origin = &point->GetPos();
      break;
    default:
      break;
  }
  if (!origin) originObj = nullptr;
}

// Expresses the camera's position relative to the target. With the target at the origin and the
// camera at (0, 3, 4), dist is 5. The quaternion comes from the direction to the target, the Euler
// angles from the opposite one, so the two vectors must not be swapped.
void zCamWorldFixed::ConvertToSphere() {
  if (!origin) return;
  const xVec3 target = *origin;
  xCamCoordSphere& s = spatial.coord.sphere;
  s.origin = target;
  const xVec3 toCamera = position - target;
  s.dist = toCamera.length();
  xMat3x3 m;
  const xVec3 toTarget = target - position;
  xMat3x3LookVec(&m, &toTarget);
  xQuatFromMat(&s.dir, &m);
  xMat3x3LookVec(&m, &toCamera);
  xVec3 e;
  xMat3x3GetEuler(&m, &e);
  spatial.orient.euler = {e.x, e.y, e.z};
}

void zCamWorldFixed::update(xScene&, float) {
  // Bobbing is applied later in FinalAdjust. Reading the asset's pose again first keeps one
  // frame's offset from building on the last.
  if (globals.cameraBobbingOn && mAsset && mAsset->TargetMode == kModeFixed) read_fixed_pose();
  UpdateOrigin();
  ConvertToSphere();
  refresh_mat();
}

void zCamWorldFixed::FinalAdjust(float) { zCamHelperNS::ApplyCameraBobbing(*this); }

// --- The drivable camera -----------------------------------------------------------------------------------

void zCamWorldDrivable::create() {
  zCamWorldFixed::create();
  fakeDriving = false;
}

void zCamWorldDrivable::reset() {
  fakeDriving = false;
  xMat4x3Identity(&curMat);
  curMat.pos = {0, 0, 0};
  zCamWorldFixed::reset();
}

void zCamWorldDrivable::update(xScene& scene, float dt) {
  // Must come first: the base update turns the moved position into spherical coordinates and
  // refreshes the matrix from it.
  DriveCauseMove();
  zCamWorldFixed::update(scene, dt);
}

// Finds the driven position, from the linked entity if there is one and otherwise from the driver
// of the last DrivenBy event. Just the position of curMat is passed on, so the driver's rotation
// does not turn a fixed camera.
void zCamWorldDrivable::DriveCauseMove() {
  if (platToUseAsCamera) {
    const xMat4x3* m = platToUseAsCamera->DriveGetCurMat(-1);
    if (!m) return;
    curMat = *m;
  } else if (fakeDriving) {
    auto* driver = dynamic_cast<World::xJQEntity*>(platDriver);
    const xMat4x3* d = driver ? driver->DriveGetCurMat(-1) : nullptr;
    if (!d) return;
    xMat4x3 M;
    // M is the driver's motion since the drive began. If the driver went from (10, 0, 0) to (13,
    // 0, 0) without turning, M moves by (3, 0, 0), and a camera that started at (12, 5, 0) goes to
    // (15, 5, 0). If the driver turns, the camera swings round it.
    xMat4x3Mul(&M, &relMat, d);
    curMat = startMat;
    xVec3 p;
    xMat3x3RMulVec(&p, &M, &startMat.pos);
    curMat.pos = p + M.pos;
  } else {
    return;
  }
  // A targeted camera gets its coordinates from position through ConvertToSphere, so writing
  // spatial here would be overwritten.
  if (mAsset && mAsset->TargetMode == kModeTargeted)
    position = curMat.pos;
  else
    spatial.coord.cart = curMat.pos;
}

void zCamWorldDrivable::DriveAttach(World::xJQEntity* driver, unsigned flags, int newBone, int childBone) {
  // The object linked to the driver is the camera's owner in the scene, not the pooled camera,
  // which is merely borrowed. Both must be xJQEntity objects, or nothing is attached.
  auto* rider = driver ? dynamic_cast<World::xJQEntity*>(zSceneFindObject(owner)) : nullptr;
  if (!rider) return;
  xMat4x3 inverse;
  xMat4x3OrthoInv(&inverse, &curMat);
  xMat3x3 rotation;
  // The axes are normalised before the angles are taken, so that scale in curMat does not distort
  // them.
  xMat3x3Normalize(&rotation, &curMat);
  xVec3 angles;
  xMat3x3GetEuler(&rotation, &angles);
  xDriveLinks().AddChild(driver, rider, &inverse, flags, angles.x, newBone, childBone);
}

// --- The objects --------------------------------------------------------------------------------------------

zCamFixed::zCamFixed(World::EntityHandleBase* handle, const Vuva::xCamAsset* asset) : xJQEntity(handle), mAsset(asset) {
  xBaseInit(this, &asset->base);
  eventFunc = EventCB;
  // Points into the asset, as mAsset does, so the asset must outlive this object.
  linkArray = &asset->EventLinksNew;
}

zCamWorldFixed* zCamFixed::Take(zCamPoolBase& pool, int viewport) {
  // Checked before borrowing, so that no camera is taken for a viewport without a group. Hand uses
  // the group without a test and depends on this.
  if (!zViewportGetCamera(viewport)) return nullptr;
  auto* cam = static_cast<zCamWorldFixed*>(pool.Lend(id));
  if (cam) cam->mAsset = mAsset;
  return cam;
}

bool zCamFixed::Hand(zCamWorldFixed& cam, int viewport, const xCamTransitionParams* params, bool instant) {
  zViewportGetCamera(viewport)->zCamTransitionTo(cam, params, instant, false);
  return true;
}

bool zCamFixed::Activate(int viewport, const xCamTransitionParams* params, bool instant) {
  zCamWorldFixed* cam = Take(FixedCamPool, viewport);
  // Fails when Take finds no group or the pool has no camera to lend.
  return cam && Hand(*cam, viewport, params, instant);
}

void zCamFixed::SceneExit() { FixedCamPool.SceneExit(); }

zCamDrivable::zCamDrivable(World::EntityHandleBase* handle, const Vuva::xCamAssetD* asset)
    : zCamFixed(handle, &asset->cam), mAssetD(asset) {}

bool zCamDrivable::Activate(int viewport, const xCamTransitionParams* params, bool instant) {
  auto* cam = static_cast<zCamWorldDrivable*>(Take(DrivableCamPool, viewport));
  if (!cam) return false;
  // Set on each activation, even to null, so that a pooled camera does not keep following the
  // entity of its previous user. It precedes Hand because the camera may start there.
  cam->platToUseAsCamera = dynamic_cast<World::xJQEntity*>(zSceneFindObject(mAssetD->ObjectToUseAsCamera));
  return Hand(*cam, viewport, params, instant);
}

void zCamDrivable::SceneExit() { DrivableCamPool.SceneExit(); }
