/*
 * Slides a borrowed camera after one or two players while turning it towards them. A switch event
 * reaches Activate, which takes a camera from the pool, gives it the widget's asset and passes it
 * to the viewport's group. Each update then finds the target, moves the camera and aims it from
 * the new position, in that order. firstFrame, raised by reset, makes the next update snap instead
 * of ease.
 */
#include "Game/Camera/zCamMG2P.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Engine/Util/RTTID.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {
constinit const Schema::Field kMG2PFields[] = {
    SCHEMA_EMBED(zMG2PCamAsset, base, kxBaseAssetRecord), SCHEMA_VALUE(zMG2PCamAsset, pos), SCHEMA_VALUE(zMG2PCamAsset, FOV),
    SCHEMA_VALUE(zMG2PCamAsset, Radius), SCHEMA_EMBED(zMG2PCamAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kMG2PCamAssetRecord = SCHEMA_RECORD(zMG2PCamAsset, "zMG2PCamAsset", kMG2PFields, 4);
SCHEMA_REGISTER_AS(kMG2PCamAssetRecord, "MG2PCamera", Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zMG2PCamAsset::Create(World::EntityHandleBase* handle, void* asset) {
  World::Entity* e = World::CreateObject<zCamMG2PWidget, zMG2PCamAsset>(handle, asset);
  // Only an empty pool is filled, so later widgets share the same three cameras.
  if (mg2pCamPool.mNumCameras == 0)
    for (int i = 0; i < 3; ++i) mg2pCamPool.AddCamera("");
  return e;
}

namespace {
const Util::RTTID_Registrar gMG2PRegistrar(zCamMG2PWidget::kRTTID, nullptr, &zMG2PCamAsset::Create);
}  // namespace

}  // namespace Vuva

zCamPool<zCamMG2P> mg2pCamPool;

namespace {

void WidgetEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  if (event != kCamEventSwitch) return;
  const s32 viewport = zCameraSwitchViewport(params);
  const bool instant = params && params->U8(4) != 0;
  static_cast<zCamMG2PWidget*>(to)->Activate(viewport, nullptr, instant);
}

}  // namespace

// --- The camera ---------------------------------------------------------------------------------------------

void zCamMG2P::create() {
  xCam::create();
  coord_type = XCAM_COORD_CART;
  orient_type = XCAM_ORIENT_QUAT;
}

void zCamMG2P::start() {
  xCam::start();
  reset();
  refresh_mat();
}

void zCamMG2P::reset() {
  if (!mAsset) return;
  spatial.coord.cart = {mAsset->pos[0], mAsset->pos[1], mAsset->pos[2]};
  // A pool camera still holds the springs and rotation of its last use; this makes the next update
  // snap both.
  firstFrame = true;
  fov = mAsset->FOV * xDEG2RAD;
}

void zCamMG2P::UpdateTarget() {
  const zNetPlayer* first = zPlayerAt(0);
  if (zPlayerCount() == 2) {
    const zNetPlayer* second = zPlayerAt(1);
    if (first && second) {
      target = (first->GetPosition() + second->GetPosition()) * 0.5f;
      target.y = 0.0f;
      return;
    }
  }
  if (first) target = first->GetPosition();
}

// thePole is measured once and then held, so the camera keeps its starting offset. With the camera
// at (0, 5, 10) and the target at the origin, a player moving to x = 4 draws it towards (4, 5,
// 10); y is not written here.
void zCamMG2P::UpdatePosition(float dt) {
  xVec3& position = spatial.coord.cart;
  if (firstFrame) {
    thePole = position - target;
    poleEnd.SetGoal(position);
    poleEnd.Reset();
    goalPos.mResponse = 5.0f;
    goalPos.SetGoal({position.x, 0.0f, position.z});
    goalPos.Reset();
    return;
  }
  poleEnd.SetGoal(target + thePole);
  poleEnd.Update(dt);
  goalPos.SetGoal(poleEnd.mCurrent);
  goalPos.Update(dt);
  position.x = goalPos.mCurrent.x;
  position.z = goalPos.mCurrent.z;
}

void zCamMG2P::UpdateAim(float) {
  const xVec3 toTarget = target - spatial.coord.cart;
  xVec3 dir;
  xVec3Normalize(&dir, &toTarget);
  const xVec3 away = -dir;
  xMat3x3 look;
  xMat3x3LookVec(&look, &away);
  xQuat q;
  xQuatFromMat(&q, &look);
  xQuat& o = spatial.orient.quat;
  if (firstFrame) {
    o = q;
    return;
  }
  // q and -q are the same rotation, hence the absolute value, and acos gives half the turn left.
  // For 90 degrees a is 0.785, the share 0.125 and the step about 11 degrees. dt plays no part, so
  // the turning rate depends on how often this runs.
  const float c = std::clamp(o.v.dot(q.v) + o.s * q.s, -1.0f, 1.0f);
  const float a = xrmod(std::acos(std::fabs(c)));
  const xQuat from = o;
  xQuatSlerp(&o, &from, &q, a / x2PI);
}

void zCamMG2P::update(xScene&, float dt) {
  UpdateTarget();
  UpdatePosition(dt);
  UpdateAim(dt);
  // Cleared only now, because both steps above test it.
  firstFrame = false;
  refresh_mat();
}

// --- The object ---------------------------------------------------------------------------------------------

zCamMG2PWidget::zCamMG2PWidget(World::EntityHandleBase* handle, const Vuva::zMG2PCamAsset* asset)
    : xJQEntity(handle), mAsset(asset) {
  xBaseInit(this, &asset->base);
  eventFunc = WidgetEventCB;
  linkArray = &asset->EventLinksNew;
}

bool zCamMG2PWidget::Activate(int viewport, const xCamTransitionParams* params, bool instant) {
  zCam* group = zViewportGetCamera(viewport);
  if (!group) return false;
  auto* cam = static_cast<zCamMG2P*>(mg2pCamPool.Lend(id));
  if (!cam) return false;
  // Must be set before the camera starts, since reset does nothing without an asset.
  cam->mAsset = mAsset;
  group->zCamTransitionTo(*cam, params, instant, false);
  OSReport("Mini-game camera %016llx: takes viewport %d\n", static_cast<unsigned long long>(id), viewport);
  return true;
}
