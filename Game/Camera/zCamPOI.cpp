/*
 * Frames a point of interest as the secondary target of a two-player camera. A switch event
 * reaches Activate, which resolves the target id, takes a camera from the pool, fills in its asset
 * and target and passes it to the viewport's group. start reads those fields to set the secondary
 * target, rest pose and wall distances, so they must be filled before the transition. The asset
 * also supplies the depth of field, which reset applies.
 */
#include "Game/Camera/zCamPOI.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMovePoint.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Camera/xCamDoF.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDirection.h"

#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kBinaryPOIFields[] = {
    SCHEMA_EMBED(binary_poi, base, kxBaseAssetRecord),
    SCHEMA_VALUE(binary_poi, pad1),
    SCHEMA_VALUE(binary_poi, pad2),
    SCHEMA_VALUE(binary_poi, mTargetID),
    SCHEMA_VALUE(binary_poi, mTargetMarginAngle),
    SCHEMA_VALUE(binary_poi, mTargetRadiusScale),
    SCHEMA_VALUE(binary_poi, mDistanceScale),
    SCHEMA_VALUE(binary_poi, mPhiOffset),
    SCHEMA_VALUE(binary_poi, mYawOffset),
    SCHEMA_VALUE(binary_poi, mNearWallScale),
    SCHEMA_VALUE(binary_poi, mFarWallScale),
    SCHEMA_VALUE(binary_poi, dofEnabled),
    SCHEMA_VALUE(binary_poi, dofBlur),
    SCHEMA_VALUE(binary_poi, dofNearFocusPoint),
    SCHEMA_VALUE(binary_poi, dofNearFocusFalloff),
    SCHEMA_VALUE(binary_poi, dofFarFocusPoint),
    SCHEMA_VALUE(binary_poi, dofFarFocusFalloff),
    SCHEMA_EMBED(binary_poi, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kBinaryPOIRecord = SCHEMA_RECORD(binary_poi, "binary_poi", kBinaryPOIFields, 8);
SCHEMA_REGISTER(kBinaryPOIRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* binary_poi::Create(World::EntityHandleBase* handle, void* asset) {
  World::Entity* e = World::CreateObject<zCamBinaryPOI, binary_poi>(handle, asset);
  if (POICamPool.mNumCameras == 0)
    for (int i = 0; i < 3; ++i) POICamPool.AddCamera("");
  return e;
}

namespace {
const Util::RTTID_Registrar gPOIRegistrar(zCamBinaryPOI::kRTTID, nullptr, &binary_poi::Create);
}  // namespace

}  // namespace Vuva

zCamPool<zCamPlayerPOI> POICamPool;

namespace {

constexpr u8 kPOIPriority = 0x81;

}  // namespace

// --- The camera -------------------------------------------------------------------------------------------------

void zCamPlayerPOI::start() {
  zCam2Player::start();
  // Activate writes this too; repeating it after the base start makes the value hold whatever that
  // call does to it.
  cfg_common.priority = kPOIPriority;
  const bool haveTarget = mTarget || mTargetAsset;
  if (mAsset && haveTarget) {
    const float radius = mAsset->mTargetRadiusScale;
    const float margin = mAsset->mTargetMarginAngle * xDEG2RAD;
    // A target known only by its record is used when it is a direction marker whose data reaches
    // at least up to the direction field. Any other record sets no secondary target here, while
    // the rest pose and walls below are still adjusted.
    if (mTargetAsset && mTargetAssetType == Util::RTTID_Direction &&
        mTargetAssetSize >= static_cast<s32>(offsetof(Vuva::zDirectionAsset, direction))) {
      const auto* marker = reinterpret_cast<const Vuva::zDirectionAsset*>(mTargetAsset);
      set_secondary_target(xVec3{marker->location[0], marker->location[1], marker->location[2]}, radius, margin);
    } else if (xEnt* ent = mTarget ? xBaseAsEnt(mTarget) : nullptr) {
      set_secondary_target(*ent, radius, margin);
    } else if (auto* point = mTarget && mTarget->baseType == Util::RTTID_MovePoint ? dynamic_cast<xMovePoint*>(mTarget)
                                                                                   : nullptr) {
      set_secondary_target(point->GetPos(), radius, margin);
    }
    // The asset's numbers modify the defaults: with mDistanceScale 1.5 and mPhiOffset 10 the
    // distance grows by half and the centre elevation by about 0.175 radians. A scale of 0 gives
    // distance 0, not the default.
    rest_config r;
    get_rest_default(r);
    r.dist *= mAsset->mDistanceScale;
    r.input_center_phi += mAsset->mPhiOffset * xDEG2RAD;
    r.yaw_offset += mAsset->mYawOffset * xDEG2RAD;
    set_rest(r, false, 0.0f);
    float nearWall, farWall;
    zPlayerConstrainer::GetDefaults(nearWall, farWall);
    zPlayerConstrainer::SetConstraints(nearWall * mAsset->mNearWallScale, farWall * mAsset->mFarWallScale);
  }
  // Runs with or without the adjustments above, and comes last so that they are already in place.
  start_position_aim();
}

void zCamPlayerPOI::update(xScene& scene, float dt) {
  zCam2Player::update(scene, dt);
  refresh_mat();
}

void zCamPlayerPOI::reset() {
  zCam2Player::reset();
  if (!mAsset) return;
  SetDOFParams(xCamDoFFieldsOf(*mAsset));
}

// --- The object ------------------------------------------------------------------------------------------------

zCamBinaryPOI::zCamBinaryPOI(World::EntityHandleBase* handle, const Vuva::binary_poi* asset) : xJQEntity(handle) {
  Init(*asset);
}

void zCamBinaryPOI::Init(const Vuva::binary_poi& asset) {
  xBaseInit(this, &asset.base);
  // The asset and its link list are kept by pointer, so the asset must outlive this object.
  mAsset = &asset;
  eventFunc = EventCB;
  linkArray = &asset.EventLinksNew;
}

void zCamBinaryPOI::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  if (event != kCamEventSwitch) return;
  auto* self = static_cast<zCamBinaryPOI*>(to);
  const s32 viewport = zCameraSwitchViewport(params);
  // A switch without parameters does not force a restart.
  const bool forceRestart = params && params->Bool(4);
  self->Activate(viewport, nullptr, forceRestart);
}

bool zCamBinaryPOI::Activate(int viewport, const xCamTransitionParams* params, bool forceRestart) {
  const u64 uid = mAsset->mTargetID;
  xBase* target = zSceneFindObject(uid);
  const World::EntityManager* mgr = World::GetEntityManager();
  // A live object wins; the handle's raw record is the fallback for a target that has none. A
  // non-null record implies a non-null handle, which the typeID and blobSize reads below rely on.
  const World::EntityHandleBase* handle = !target && mgr ? mgr->FindHandle(uid) : nullptr;
  const void* record = handle ? handle->BlobData() : nullptr;
  if (!target && !record) return false;
  zCam* group = zViewportGetCamera(viewport);
  if (!group) return false;
  // Taken only after the target and viewport checks, so that those failures use up no camera.
  auto* cam = static_cast<zCamPlayerPOI*>(POICamPool.GetNextCamera());
  if (!cam) return false;
  cam->mAsset = mAsset;
  // All four target fields are written on every use, because a pool camera may still carry another
  // object's. Exactly one of the two pointers ends up set.
  cam->mTarget = target;
  cam->mTargetAsset = target ? nullptr : static_cast<const Vuva::xBaseAsset*>(record);
  cam->mTargetAssetType = target ? 0 : handle->typeID;
  cam->mTargetAssetSize = target ? 0 : handle->blobSize;
  cam->SetOwner(id);
  cam->cfg_common.priority = kPOIPriority;
  cam->SetFlags(0x002, 0x040);
  group->zCamTransitionTo(*cam, params, forceRestart, false);
  return true;
}

void zCamBinaryPOI::SceneExit() { POICamPool.SceneExit(); }
