/*
 * Runs one viewport's camera on top of the group that holds and blends its cameras. SceneEnter
 * must come first, since it binds the default camera from a static array by viewport index;
 * zCamSceneSetup then starts it. Each frame zCamUpdate passes the stick to the group, takes the
 * primary camera's targets through three blenders and then updates the cameras. Most other calls
 * either switch the primary camera or act on it, so they have to allow for there being none.
 */
#include "Game/Camera/zCam.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCamDoF.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Camera/zCamSpline.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDirection.h"

#include <cmath>

namespace {

bool Near(const xVec3& a, const xVec3& b) {
  return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f && std::fabs(a.z - b.z) <= 0.01f;
}

zNetPlayer* PlayerAt(int slot) {
  zPlayerContainer* players = globals.players;
  return slot >= 0 && players ? (*players)[slot] : nullptr;
}

// The frame's scene for the camera updates (the cameras read none of it).
xScene& CurrentScene() {
  static xScene none;
  return globals.sceneCur ? *globals.sceneCur : none;
}
}  // namespace

zCamFollow zCamNS::defaultCam[12];

void zCamForgetCamera(xCam& cam) {
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
    zCam* g = zViewportGetCamera(i);
    for (xCamBlend* b : g->blend_cam) {
      if (!b) continue;
      if (b->src == &cam) b->src = nullptr;
      if (b->dst == &cam) b->dst = nullptr;
    }
    if (g->primary == &cam) g->primary = nullptr;
    if (g->sceneStartCamera == &cam) g->sceneStartCamera = nullptr;
  }
}

// --- Target blender ---------------------------------------------------------------------------------------------

void zTargetBlender::Reset() {
  // Falls back to the last blended goal. mFirstTime makes the next Update adopt the target count
  // as it is, so a reset does not start a blend by itself.
  mResult = mLastPos;
  mBlending = false;
  mFirstTime = true;
}

void zTargetBlender::SetBlendTime(float time, bool lazy) {
  mBlendTime = time;
  mLazy = lazy;
}

void zTargetBlender::SetGoal(const xVec3& goal, int numTargets) {
  mPositionIn = goal;
  mNumTargetsIn = numTargets;
}

// A change in the number of targets starts a blend from the current result, and that same call
// already advances it. With a blend time of 1, a result at 0 and a goal at 10, a dt of 0.25 gives
// 2.5. The goal may move meanwhile, as the mix uses its current position.
const xVec3& zTargetBlender::Update(float dt) {
  if (mFirstTime) {
    mNumTargets = mNumTargetsIn;
    mFirstTime = false;
  }
  auto startBlend = [this] {
    mNumTargets = mNumTargetsIn;
    mStartPos = mResult;
    mLastPos = mPositionIn;
    mTime = 0.0f;
  };
  if (!mBlending && mBlendTime > 0.0f) {
    if (mNumTargetsIn != mNumTargets) {
      startBlend();
      mBlending = true;
    } else {
      mResult = mPositionIn;
    }
  }
  if (mBlending) {
    // A further change restarts the clock from the point reached, so the result does not jump.
    if (mNumTargetsIn != mNumTargets) startBlend();
    // A lazy blend's clock runs only while the goal moves. mLastPos is not refreshed on this path,
    // so small drifts add up until they pass 0.01 on some axis.
    if (mLazy && Near(mPositionIn, mLastPos)) return mResult;
    mLastPos = mPositionIn;
    mTime += dt;
    float f = 1.0f;
    if (mTime < mBlendTime)
      f = mTime / mBlendTime;
    else
      mBlending = false;
    mResult = mStartPos * (1.0f - f) + mPositionIn * f;
  }
  return mResult;
}

// --- The camera group -------------------------------------------------------------------------------------------

zCam::zCam() {
  kick.isActive = false;
  shake.isActive = false;
}

void zCam::SceneEnter(zScene*) {
  create(nullptr);
  CreatePhantom();
  // An index outside the array leaves follow_cam null, which is why users of the default camera
  // test for it.
  follow_cam = viewportIndex >= 0 && viewportIndex < 12 ? &zCamNS::defaultCam[viewportIndex] : nullptr;
  if (follow_cam) {
    follow_cam->create();
    follow_cam->SetViewportIndex(viewportIndex);
    // zCamSceneSetup compares this owner to tell the default camera from one that a scene object
    // activated.
    follow_cam->SetOwner(kDefaultOwner);
  }
  cameraLookAt = {0, 0, 0};
  zCamReset(false);
}

void zCam::zCamReset(bool start) {
  reset();
  for (zTargetBlender* b : {&blendedLookat, &blendedMidPoint, &blendedFloorMount}) {
    b->Reset();
    b->SetBlendTime(1.0f, false);
  }
  sYTrackingBelowFloorEnabled = false;
  if (start) {
    // After the resets this puts the blended points straight on the player, before the default
    // camera starts.
    UpdateBlendedTargets(0.0f);
    StartDefaultCamera();
  }
  zCameraTweakGlobal_Update(0.0f);
}

// Players answer no camera of their own: the group's follow camera.
xCam* zCam::zCamGetDefault() { return follow_cam; }

void zCam::StartDefaultCamera() {
  xCam* cam = zCamGetDefault();
  if (!cam) return;
  if (cam->GetFlags() & kCamFlagFollowsPlayers) {
    if (const zNetPlayer* p = PlayerAt(zViewportGetNextPlayer(viewportIndex, -1))) {
      const xVec3& at = p->GetMat()->at;
      // The player's yaw plus half a turn, set before the transition because the heading is used
      // when the camera starts. Facing +x gives 3 pi / 2.
      zCameraSetStartHeading(*cam, xClampAngle0_2PI(xPI + std::atan2(at.x, at.z)));
    }
  }
  transition_to(*cam, nullptr, true, true);
}

void zCam::zCamSceneSetup() {
  // Must be read before StartDefaultCamera, which cuts away from the active camera. The final
  // destination is asked for so that a blend still under way counts as its target.
  xCam* active = primary ? primary->get_final_dest() : nullptr;
  sceneStartCamera = active && active->owner != kDefaultOwner && active->started() ? active : nullptr;
  StartDefaultCamera();
  const zScene* scene = globals.sceneCur;
  const Vuva::xEnvAsset* env = scene && scene->zen ? scene->zen->envAsset : nullptr;
  xCam* cam = zCamGetDefault();
  if (!env || !cam) return;
  // The scene's own: kept by the default camera through every stop (a
  // camera that takes the viewport meanwhile does not lose it for the scene).
  cam->KeepDOFParams(xCamDoFFieldsOf(*env));
}

void zCam::ResumeSceneStartCamera() {
  xCam* cam = sceneStartCamera;
  // Cleared before the switch, so the kept camera is given the viewport back once only.
  sceneStartCamera = nullptr;
  if (cam) transition_to(*cam, nullptr, true, true);
}

void zCam::zCamSetCamera(u64 uid, bool resetTargets) {
  if (resetTargets) {
    for (zTargetBlender* b : {&blendedLookat, &blendedMidPoint, &blendedFloorMount}) b->Reset();
    UpdateBlendedTargets(0.0f);
  }
  if (uid == 0) {
    StartDefaultCamera();
    return;
  }
  Vuva::EventAny p(8);
  p.SetU32(0, 1);
  p.SetBool(4, resetTargets);
  zEntEvent(uid, kCamEventSwitch, &p);
  if (!primary) return;
  // Taken over at once, so that readers of the group's matrices need not wait for the next update
  // to see the new camera.
  mat = primary->mat;
  coll_mat = primary->coll_mat;
  float len;
  v3normalizexz(len, coll_atXZ, coll_mat.at);
  // Only the horizontal part is normalised; y is cleared to keep the vector flat.
  coll_atXZ.y = 0.0f;
}

void zCam::zCamSetStartOrientation(u64 uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  const void* blob = h ? h->BlobData() : nullptr;
  // The record need only reach as far as its links. The cast to signed keeps a negative size from
  // passing as a huge one.
  if (!blob || h->typeID != Util::RTTID_Direction || h->blobSize < static_cast<s32>(offsetof(Vuva::zDirectionAsset, EventLinksNew))) return;
  const auto* marker = static_cast<const Vuva::zDirectionAsset*>(blob);
  zCamSetStartOrientation(marker->direction.yaw, marker->direction.pitch, marker->direction.roll);
}

// Only yaw counts. A marker yaw of 0 gives a heading of pi, the same half turn as for a player.
void zCam::zCamSetStartOrientation(float yaw, float, float) {
  if (follow_cam) follow_cam->set_start_theta(xPI + yaw);
}

void zCam::AddPlayerTarget(int player) {
  auto* driver = primary ? dynamic_cast<zCamDriver*>(primary) : nullptr;
  const zNetPlayer* p = PlayerAt(player);
  if (!driver || !(driver->GetFlags() & kCamFlagDriver) || (p && p->GetCameraIgnore())) return;
  driver->AddTarget(player);
}

void zCam::RemovePlayerTarget(int player) {
  auto* driver = primary ? dynamic_cast<zCamDriver*>(primary) : nullptr;
  const zNetPlayer* p = PlayerAt(player);
  // Unlike adding, removing also skips hidden players, so a player who is hidden stays a target.
  // An empty slot is no obstacle in either call.
  if (!driver || !(driver->GetFlags() & kCamFlagDriver) || (p && (p->GetCameraIgnore() || p->IsHidden()))) return;
  driver->RemoveTarget(player);
}

bool zCam::GetRailStatus(int& lookCurve, bool& floorMountOff) {
  // Only the rail camera answers.
  lookCurve = -1;
  // Both outputs are set before the cast, so a caller that ignores a false return still reads -1
  // and false.
  floorMountOff = false;
  auto* rail = dynamic_cast<zCamSpline*>(primary);
  if (!rail) return false;
  lookCurve = rail->GetRailAsset_LookCurve();
  floorMountOff = rail->GetRailAsset_FloorMountOff();
  return true;
}

// Returns the masked flag bit, so compare it with zero, not with 1.
int zCam::IsDriverCamera() const { return GetPrimaryCameraFlags() & kCamFlagDriver; }

bool zCam::zCamTransitionTo(xCam& cam, const xCamTransitionParams* params, bool forceCut, bool forceRestart) {
  return transition_to(cam, params, forceCut, forceRestart);
}

void zCam::DoAnalogInput() {
  const zScene* scene = globals.sceneCur;
  // In the menu scene the group keeps its previous stick value. Elsewhere a zero stick is written
  // when input is unavailable, so an old deflection does not linger.
  if (scene && scene->sceneID == kMenuSceneID) return;
  xVec2 stick{0, 0};
  if (!globals.cameraControlOff) {
    zNetPlayer* p = PlayerAt(zViewportGetNextPlayer(viewportIndex, -1));
    zPlayerInput* input = p ? p->GetPlayerInput() : nullptr;
    if (primary && p && zViewportGetCamera(viewportIndex) == this && !p->IsDead() && input) {
      stick = input->GetStickOffset(1, zPlayerInputNS::PADTYPE_GAME);
      if (zViewportGetInvertCameraControlHorizontal(viewportIndex)) stick.x = -stick.x;
      // The vertical axis is negated in the normal case and left as read when inverted, the
      // opposite of the horizontal one.
      if (!zViewportGetInvertCameraControlVertical(viewportIndex)) stick.y = -stick.y;
    }
  }
  SetAnalogData(stick);
  // The member here hides the group's of the same name, hence the qualified name.
  xCamGroup::camStickinessMultiplier = camStickinessMultiplier;
}

void zCam::UpdateBlendedTargets(const xVec3& a, const xVec3&, float dt) {
  const zNetPlayer* p = PlayerAt(zViewportGetNextPlayer(viewportIndex, -1));
  // While the player is not the camera's focus the goals are left alone and the points hold still.
  if (!p || !p->IsCameraFocus()) return;
  // The floor blender carries height only. The constant count of 1 means that moving these goals
  // does not start a blend.
  blendedFloorMount.SetGoal({0, a.y, 0}, 1);
  blendedMidPoint.SetGoal(a, 1);
  blendedLookat.SetGoal(a, 1);
  cameraLookAt = blendedLookat.Update(dt);
  cameraPlayersMidpoint = blendedMidPoint.Update(dt);
  blendedFloorMount.Update(dt);
}

void zCam::UpdateBlendedTargets(float dt) {
  const zNetPlayer* p = PlayerAt(zViewportGetNextPlayer(viewportIndex, -1));
  if (!p) return;
  const xVec3 a = p->GetMat()->pos;
  UpdateBlendedTargets(a, a, dt);
}

void zCam::zCamUpdate(float dt) {
  // Comes before the update so that the cameras turn by this frame's stick value.
  DoAnalogInput();
  if (primary) {
    xVec3 a{0, 0, 0}, b{0, 0, 0};
    primary->GetTargets(&a, &b);
    UpdateBlendedTargets(a, b, dt);
  }
  update(CurrentScene(), dt);
  RefreshRawCamera(false);
  zCameraTweakGlobal_Update(dt);
}
