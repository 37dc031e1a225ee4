/*
 * Runs the state a player keeps from scene to scene and frame to frame: health, control, viewport,
 * team, riding, checkpoints and the effects that follow it. Init binds the model, input and
 * parameters, and Reset then brings the player back to a startable state and places it at its
 * checkpoint. Each frame passes through begin, update, move and end steps, which hand over to the
 * action manager, while the Default versions do the plain entity work. Events arrive through one
 * static callback and are turned into calls on the player, with damage going through the virtual
 * Damage. A death leaves its position in deadPos, which the next checkpoint load uses to choose a
 * respawn point. The fixed-size lists of effects, perceiving NPCs and attackers refuse entries
 * once full and fill a gap with their last entry.
 */
#include "Game/Player/zNetPlayer.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Game/Player/zPlayerAsset.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xModel.h"
#include "Engine/Math/Vector.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zLetterbox.h"
#include "Game/Player/zRespawnPoint.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zTrigger.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/App/zServices.h"
#include "Game/World/zCheckpoint.h"
#include "Game/World/zDirection.h"
#include "Game/World/zPlatform.h"
#include "Game/World/zCollidable.h"
#include "Game/World/zTeam.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// At or below this a player counts as dead, so a tiny rounding remainder after a fatal hit does
// not keep it alive.
constexpr float kPlayerDeadHitPoints = 1e-5f;
constexpr float kSecsPerVBlank = 1.0f / 60.0f;
// Stands for "no death recorded". LoadCheckPointB tests deadPos against the respawn triggers, so
// this point has to lie outside all of them.
const xVec3 kNoDeadPos{-1000.0f, -1000.0f, -1000.0f};

zPlayerContainer* Players() { return globals.players; }

}  // namespace

zNetPlayer::zNetPlayer(World::EntityHandleBase* handle) : zEnt(handle) {
  actionManager.actionList = nullptr;
  NameTagIconSlot = 255;
  fallingTime = 0.0f;
  playerAnimTable = nullptr;
  playerAnimTree = nullptr;
  hasValidCheckPoint = false;
  damageVFXTable = nullptr;
  rumblePending = false;
  teamCheckpoint = nullptr;
  playerUID = ~0ull;
  m_elementalManager.Init();
}

// Destroys only what hangs on the player, so the object itself stays allocated afterwards.
void zNetPlayer::Deactivate() {
  // The model goes with the player; the player memory itself belongs to
  // the player resources.
  jqModel.Destroy();
}

bool zNetPlayer::GetCenterPos(Math::Vector& center) {
  GetBodyCenter(center);
  return true;
}

void zNetPlayer::GetBodyCenter(Math::Vector& out) const {
  const xVec3& p = GetPosition();
  out = Math::Vector(p.x, p.y, p.z);
}

// --- Initialisation and reset ---------------------------------------------------------------

void zNetPlayer::Init(const Vuva::xEntAsset* a) {
  // The flags are cleared before anything else because the enable step and the activation state
  // below build on them.
  zPlayerFlags = 0;
  target = nullptr;
  damageVFXTable = nullptr;
  for (void*& fx : playerAutoFX) fx = nullptr;
  playerAutoFXCount = 0;
  SetPlayerActivationState(ePlayerActivationState_Inactive);

  const bool networked = false;  // no network play here
  if (networked) {
    playerInput = nullptr;
    zPlayerFlags |= kPlayerNetworked;
    DisablePlayer();
  } else {
    // Only indices below 4 get a pad and a viewport. A higher index is still enabled below but
    // stays in the inactive state, so Reset disables it.
    if (playerIndex < 4) {
      GetPadConnected();
      SetPlayerActivationState(ePlayerActivationState_Local);
      SetViewport(0);
      // The camera answered by InitCamera is none: no transition.
      zViewportAddPlayer(viewportIndex, playerIndex);
    }
    EnablePlayer();
  }
  zPlayerFlags |= 0x50000;

  World::xJQModel* model = jqModel.data;
  xMat4x3 mat;
  // Without a model the entity starts from the identity matrix, so zEntInit still receives a valid
  // transform.
  if (model)
    mat = model->Mat;
  else
    xMat4x3Identity(&mat);
  zEntInit(this, a, mat, 0x10);

  // The old animation player is freed before a new one is taken from the scene's pool.
  // playerAnimTable is used here, so it has to be set before Init for the new player to have its
  // states.
  if (model && globals.sceneCur) {
    if (model->Anim) xAnimPoolFree(model->Anim);
    model->Anim = xAnimPoolAlloc(&globals.sceneCur->mempool, this, playerAnimTable, model);
    model->visModel = {};
  }
  chkby |= 0x1C;

  parameters = zEntGetModelParams(a ? static_cast<u64>(a->modelInstance.modelPrototypeID) : 0, &parametersSize);
  ModelParamsRead();

  const Vuva::xEntPlayerAsset* placed = zPlayerAssetOf(a);
  // Each step of the lookup may fail: no placed asset, no entity manager, no handle, or an entity
  // of another type. In all these cases the model keeps the light kit it had.
  if (model && placed && placed->LightKitID != 0) {
    const World::EntityManager* mgr = World::GetEntityManager();
    const World::EntityHandleBase* h = mgr ? mgr->FindHandle(placed->LightKitID) : nullptr;
    if (auto* kit = h ? dynamic_cast<World::LightKitEntity*>(h->GetEntity()) : nullptr)
      xModelSetLightKit(model, &kit->lightKit);
  }

  if (model) model->Flags |= 3;
  // Events reach the virtual HandleEvent through this static callback, so a derived player
  // overrides the method and not the pointer.
  eventFunc = zNetPlayerEventCB;
  move = zPlayerMove;
  linkArray = placed ? &placed->EventLinksNew : nullptr;
  // Both steps start at one sixtieth of a second, so code that reads or divides by them before the
  // first update does not meet zero.
  update_dt = last_update_dt = kSecsPerVBlank;
  if (GetCollisionOn()) CollisionOnAtInit();

  ClearPerceivedByNPCs();
  combat = nullptr;
  observedPlayerIndex = -1;
  pWeight = 60.0f;
  m_elementalManager.Init();
  deadPos = kNoDeadPos;
  ResetAttackers();
}

void zNetPlayer::SceneSetup() { NametagVizFlags = 0; }

void zNetPlayer::SceneEnter(zScene*) {
  // A player without a template registers with a null name; SceneExit takes the registration back.
  zOneLinerSystem::RegisterJawFlapper(this, m_playerTemplate ? m_playerTemplate->GetJawFlapName() : nullptr);
}

void zNetPlayer::SceneExit(zScene*) {
  // The floor and the frame belong to the scene being left, so the pointers are dropped here and
  // later code must test frame before using it.
  floor_object.pointer = nullptr;
  frame = nullptr;
  DisConnectPad();
  zOneLinerSystem::UnregisterJawFlapper(this);
  DestroyNametag();
}

// The old slot is returned before a new one is taken; creating first would overwrite
// NameTagIconSlot and lose the old slot.
void zNetPlayer::SceneReset() {
  DestroyNametag();
  CreateNametag();
}

// Puts the player back to its starting state. The order matters: flags, health and control are
// cleared first, the entity is reset next, and the checkpoint is loaded after that so that its
// position is the one that stays.
void zNetPlayer::Reset() {
  if (combat) combat->currentEngagedEnemy = nullptr;
  mountDrive = false;
  floorPhysicsDrive = nullptr;
  zPlayerFlags &= ~(kPlayerFloorCollision | kPlayerNoHealthRefill);
  ResetHealth();

  trigLastFramePos = {1e38f, 0.0f, 0.0f};
  predictCurrDir = {0.0f, 1.0f, 0.0f};
  predictCurrVel = 0.0f;
  for (xVec3& p : positionBuffer) p = GetPosition();
  positionBufferPos = 0;
  positionBufferTimeSinceUpdate = 0.0f;
  move = zPlayerMove;
  if (playerInput) {
    playerInput->EnablePadType(zPlayerInputNS::PADTYPE_GAME);
    playerInput->EnablePadType(zPlayerInputNS::PADTYPE_PAUSE);
  }
  // Clears every owner's claim at once instead of going through TurnControlOn, which is why the
  // two pad types are enabled by hand just above.
  controlOff = 0;
  controlOnEvent = 0;
  controlOffTimer = 0.0f;
  cheatMode = hidden = unmounted = false;

  xEntReset(this);
  if (playerActivationState == ePlayerActivationState_Inactive)
    DisablePlayer();
  else
    EnablePlayer();
  // xEntReset runs first, then the yaw comes from the placed asset. A valid checkpoint replaces
  // this angle further down.
  if (frame && asset) {
    frame->rot.axis = {0.0f, 1.0f, 0.0f};
    frame->rot.angle = asset->Orientation[0];
  }
  xEntDriveInit(&drv, this);
  drv.flags = 2;

  // Has to follow the clearing of controlOff above, or the claim would be wiped. Zeroing
  // controlOnEvent keeps a pending release from giving control back on the menu.
  if (globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID) {
    TurnControlOff(CONTROL_OWNER_EVENT, true, true);
    controlOnEvent = 0;
  }
  LoadCheckPoint();

  ignoreInputThisFrame = 0;
  // Read after the checkpoint has moved the player, so the floor position matches the new place
  // and not the old one.
  floor_pos = GetPosition();
  accumulatedExternalVelocity = accumulatedExternalAcceleration = accumulatedExternalMomentumlessVelocity = {0, 0, 0};
  zLetterbox::AnimateOutPop();
  ClearPerceivedByNPCs();
  rumblePending = false;
  StopPlayerAutoFX();
}

void zNetPlayer::Exit() { playerInput = nullptr; }

// --- Per frame -------------------------------------------------------------------------------

void zNetPlayer::BeginUpdate(float dt) {
  actionManager.BeginUpdate(dt);
  UpdatePlayerAutoFX();
}

// Floor contact is refreshed even on a frame with no time. The rest is skipped then, which keeps
// update_dt and last_update_dt at the last real steps.
void zNetPlayer::DefaultBeginUpdate(float dt) {
  UpdateCharacterProxyFloorCollision();
  if (dt < 1e-5f) return;
  last_update_dt = update_dt;
  update_dt = dt;
  // The position is sampled before the entity's begin-update, so the history holds where the
  // player stood as the frame began.
  Update_Prediction(dt);
  xEntBeginUpdate(this, globals.sceneCur, dt);
}

void zNetPlayer::Update(float dt) {
  actionManager.Update(dt);
  m_elementalManager.Update(dt);
}

void zNetPlayer::DefaultUpdate(float dt) {
  Update_Fall(dt);
  Update_BaseTimers(dt);
  UpdateNametags(dt);
}

void zNetPlayer::EndUpdate(float dt) {
  actionManager.EndUpdate(dt);
  // The spawn mark set by LoadCheckPointB lasts until the first end-update after it, so code
  // earlier in that frame can still see it.
  justSpawned = false;
}

void zNetPlayer::DefaultEndUpdate(float dt) {
  BeforeEndUpdate();
  xEntEndUpdate(this, globals.sceneCur, dt);
  // Cleared once the entity's end-update is done, so a request to ignore input holds for the
  // current frame only.
  ignoreInputThisFrame = 0;
  zPlayerInputNS::padManager.CheckForJoinDrop(this);
}

void zNetPlayer::Move(xScene* scene, float dt, xEntFrame* f) {
  // A player without input gets no action movement at all.
  if (playerInput) actionManager.Move(scene, dt, f);
}

void zNetPlayer::Render() {
  if (IsVisible()) actionManager.Render();
}

void zNetPlayer::DefaultUpdateFall(float dt) {
  // Time in the air adds up frame by frame and drops to zero on the first frame with floor
  // contact.
  if (GetFloorCollision())
    fallingTime = 0.0f;
  else
    fallingTime += dt;
}

void zNetPlayer::Update_Fall(float dt) { actionManager.UpdateFall(dt); }

// The timer stops at zero, so a finished wait cannot run into negative time.
void zNetPlayer::Update_BaseTimers(float dt) {
  controlOffTimer -= dt;
  if (controlOffTimer < 0.0f) controlOffTimer = 0.0f;
}

// --- State queries -----------------------------------------------------------------------------

bool zNetPlayer::IsDead() const { return combat && GetCurHitPoints() <= kPlayerDeadHitPoints; }

// A hidden player is not active even while enabled and alive.
bool zNetPlayer::IsActive() const { return xBaseIsEnabled(this) && !IsDead() && !hidden; }

bool zNetPlayer::IsFloorColliding() const { return GetFloorCollision() && GetCollisionOn(); }

// Without combat data the health reads 0, yet IsDead answers false because it tests combat first.
// Use IsDead and not a comparison of hit points to find out whether the player is dead.
float zNetPlayer::GetCurHitPoints() const { return combat ? combat->currentHitPoints : 0.0f; }
float* zNetPlayer::GetCurrentHitPointsPointer() { return combat ? &combat->currentHitPoints : nullptr; }
float zNetPlayer::GetMaxHitPoints() const { return combat ? combat->maximumHitPoints : 0.0f; }
void zNetPlayer::SetCurHitPoints(float hp) {
  if (combat) combat->currentHitPoints = hp;
}
void zNetPlayer::SetMaxHitPoints(float hp) {
  if (combat) combat->maximumHitPoints = hp;
}

xVec3 zNetPlayer::GetEffectiveVelocityForAI() { return predictCurrDir * predictCurrVel; }

// --- Motion history and prediction ----------------------------------------------------------

namespace {
// Each new estimate moves the smoothed motion by this share of the difference.
const float kPredictBlend = 1.0f - std::pow(0.1f, zNetPlayer::kHistoryStep);
constexpr float kPredictMinSpeed = 0.01f;  // slower counts as standing, smaller turn rates as straight

// The horizontal direction from b to a per second, normalised; zero when slow.
xVec3 HorizontalStepDir(const xVec3& a, const xVec3& b, float* speed) {
  // Two samples lie one history step apart, so dividing the difference by the step gives units per
  // second. Height is dropped: jumps and falls do not count as travel.
  xVec3 d = (a - b) * (1.0f / zNetPlayer::kHistoryStep);
  d.y = 0.0f;
  const float len = d.length();
  // The speed is handed out before the slow test, so a caller still gets the true small value
  // along with a zero direction.
  if (speed) *speed = len;
  // Also guards the division below against a zero length.
  if (len < kPredictMinSpeed) return {0.0f, 0.0f, 0.0f};
  return d * (1.0f / len);
}
}  // namespace

// Samples the position at fixed steps whatever the frame rate. With step H, an empty timer and a
// frame of 2.5 H, two samples are written and 0.5 H is carried over. Both hold the current
// position, since nothing in between is known. A very long frame stops after one full round of the
// buffer and leaves the rest for later frames.
void zNetPlayer::Update_Prediction(float dt) {
  positionBufferTimeSinceUpdate += dt;
  for (int taken = 0; positionBufferTimeSinceUpdate >= kHistoryStep && taken < kPositionBufferSize; ++taken) {
    positionBuffer[positionBufferPos] = GetPosition();
    positionBufferPos = (positionBufferPos + 1) % kPositionBufferSize;
    positionBufferTimeSinceUpdate -= kHistoryStep;
  }
}

// Entry 0 is the newest sample, which lies just before the write position. Adding twice the buffer
// size keeps the dividend positive: with N entries, write position 0 and n 0, the index is (2N -
// 1) % N = N - 1, the last slot. An n outside the buffer yields the address of xVec3::m_Null, so
// the result is not null.
const xVec3* zNetPlayer::GetPastPosition(int n) const {
  if (n < 0 || n >= kPositionBufferSize) return &xVec3::m_Null;
  return &positionBuffer[(positionBufferPos + 2 * kPositionBufferSize - 1 - n) % kPositionBufferSize];
}

// Blends the two samples around the asked moment. The time since the newest sample is taken off
// first: with step H, 2.5 H ago and 0.25 H on the timer leave 2.25 H, so samples 2 and 3 are
// blended at 0.25. The moment must lie within the buffer, or xVec3::m_Null enters the blend.
void zNetPlayer::GetPastPosition(float secondsAgo, xVec3* pos) const {
  const float s = secondsAgo - positionBufferTimeSinceUpdate;
  const int stepsAgo = static_cast<int>(s / kHistoryStep);
  const float extra = s - kHistoryStep * static_cast<float>(stepsAgo);
  *pos = xVec3::Lerp(*GetPastPosition(stepsAgo), *GetPastPosition(stepsAgo + 1), extra / kHistoryStep);
}

// Estimates where the player will be. Three past positions give two directions; their change gives
// a turn rate, and both speed and turn rate are smoothed in members. The result is then a point on
// a circle or on a straight line. Each call moves the smoothed values on by one share, so how
// often it is called affects the estimate.
void zNetPlayer::Predict(xVec3* pos, float timeIntoFuture, float leadFactor, bool useTurn, bool useY,
                         float reactionTime) {
  // A reaction time of one step or more is shortened by one step; a smaller one is used as given.
  if (reactionTime >= kHistoryStep) reactionTime -= kHistoryStep;
  xVec3 currentPos, prevPos, prevPrevPos;
  GetPastPosition(reactionTime, &currentPos);
  GetPastPosition(reactionTime + kHistoryStep, &prevPos);
  GetPastPosition(reactionTime + kHistoryStep + kHistoryStep, &prevPrevPos);

  float speed = 0.0f;
  predictCurrDir = HorizontalStepDir(currentPos, prevPos, &speed);
  const xVec3 lastDir = HorizontalStepDir(prevPos, prevPrevPos, nullptr);
  // Closes only a share of the gap to the new speed, so one uneven sample does not make the
  // prediction jump.
  predictCurrVel += kPredictBlend * (speed - predictCurrVel);

  if (predictCurrVel > kPredictMinSpeed) {
    // Both directions have length one, but rounding can push the cross product slightly past 1,
    // where asin would return NaN.
    const float sine = std::clamp(lastDir.cross(predictCurrDir).y, -1.0f, 1.0f);
    float a = std::asin(sine);
    // asin only reaches 90 degrees either way, so a sharper turn has to be unfolded. A turn of 120
    // degrees has sine 0.866, asin gives 60, the dot product is negative, and 180 - 60 gives 120
    // again. A left or right turn keeps its sign.
    if (lastDir.dot(predictCurrDir) < 0.0f) a = a > 0.0f ? xPI - a : -xPI - a;
    predictAngV += kPredictBlend * (a / kHistoryStep - predictAngV);
  } else {
    // Too slow to have a direction of travel: the model's facing stands in for it, and the turn
    // rate fades toward zero instead of stopping at once.
    predictCurrDir = GetMat()->at;
    predictAngV *= 1.0f - kPredictBlend;
  }

  const bool turning = predictAngV > kPredictMinSpeed || predictAngV < -kPredictMinSpeed;
  if (turning) {
    // Radius is speed over turn rate: at 6 units and 2 radians a second it is 3. Moving along +z,
    // predictRotate is then (-3, 0, 0) and the centre lies 3 units toward +x. A negative rate
    // makes the radius negative and puts the centre on the other side. The turning test keeps the
    // divisor away from zero.
    const float radius = predictCurrVel / predictAngV;
    predictRotate = xVec3{-predictCurrDir.z, 0.0f, predictCurrDir.x} * radius;
    predictTranslate = currentPos - predictRotate;
  }

  // The lead factor scales the time on the circle and the speed on the straight line, so both
  // paths cover the same distance.
  const float T = timeIntoFuture * leadFactor;
  const float travelSpeed = predictCurrVel * leadFactor;
  if (useTurn && turning) {
    xMat3x3 rot;
    // Turns the arm from the centre to the player by the angle covered in T; adding the centre
    // back gives the point on the circle.
    xMat3x3RotY(&rot, predictAngV * T);
    xVec3 turned;
    xMat3x3RMulVec(&turned, &rot, &predictRotate);
    *pos = predictTranslate + turned;
  } else {
    *pos = currentPos;
    if (travelSpeed > kPredictMinSpeed) *pos += predictCurrDir * (timeIntoFuture * travelSpeed);
  }
  // Without useY the height stays that of the sampled position. With it, the height starts from
  // the present position, not from the one the reaction time picked.
  if (useY) pos->y = PredictY(T);
}

// Height under constant gravity, y + v t - g t² / 2. With an upward speed of 5, gravity 10 and one
// second, the player is back at its starting height. The absolute value makes gravity pull down
// whichever sign the scene stores, and floors are not considered. Without a frame the vertical
// speed counts as zero.
float zNetPlayer::PredictY(float time) const {
  float y = GetPosition().y + (frame ? frame->vel.y * time : 0.0f);
  if (!(zPlayerFlags & kPlayerGravityDisabled)) {
    const xScene* scene = globals.sceneCur;
    const float g = scene ? std::fabs(scene->gravity) : 0.0f;
    y -= 0.5f * g * time * time;
  }
  return y;
}

bool zNetPlayer::IsAI() const { return playerInput && playerInput->IsAI(); }

// The result tells of a refusal: true means the player is remote and its input was left alone,
// false means the input was set.
bool zNetPlayer::SetPlayerInput(zPlayerInput* input) {
  const bool remote = IsRemotePlayer();
  if (!remote) playerInput = input;
  return remote;
}

void zNetPlayer::SetVisible(bool on) {
  if (on)
    zPlayerFlags |= kPlayerVisible;
  else
    zPlayerFlags &= ~kPlayerVisible;
}

void zNetPlayer::HideInViewport(int v) {
  u32 mask = 0x200F0004u;
  // Clears the one bit that stands for the viewport: index 1 clears bit 17 and turns 0x200F0004
  // into 0x200D0004. The range test keeps the shift valid, and an index outside it leaves the mask
  // whole.
  if (v >= 0 && v + 16 < 32) mask &= ~(1u << (v + 16));
  XModelAmendViewportVisibleMask(jqModel.data, mask);
}

// Differs from the mask HideInViewport starts from by bit 0, which is set here.
void zNetPlayer::ShowInAllViewports() { XModelAmendViewportVisibleMask(jqModel.data, 0x200F0005u); }

// The excluding flag wins when both are set.
bool zNetPlayer::IsCameraFocus() const {
  return (zPlayerFlags & kPlayerCameraFocus) && !(zPlayerFlags & kPlayerNotCameraFocus);
}

// The pointer is untyped; only the type FLOOR_XENT makes this cast valid.
xEnt* zNetPlayer::GetFloorEntity() const {
  return floor_object.type == FLOOR_XENT ? static_cast<xEnt*>(floor_object.pointer) : nullptr;
}

// Any team other than 1, including an unset one, becomes team 1.
void zNetPlayer::SwitchTeam() { SetTeam(team == 1 ? 2 : 1); }

void zNetPlayer::SetTeam(u32 t) {
  // The shared array is written only for indices 0 to 7, while the player's own team is set for
  // any index. Both are stored before the teams are rebuilt from them.
  if (playerIndex >= 0 && playerIndex < 8) globals.TeamsArray[playerIndex] = static_cast<Teams_MIRB>(t);
  team = t;
  zTeamUpdatePlayers();
}

void zNetPlayer::SetCurrentEngagedEnemy(xBase* enemy) {
  if (combat) combat->currentEngagedEnemy = enemy;
}

void zNetPlayer::SetViewport(int index) {
  // Letting go of a viewport remembers it, taking one forgets the memory. From viewport 0,
  // SetViewport(-1) leaves 0 here and -1 below, so this must be read before viewportIndex changes.
  prevViewportIndex = index == -1 ? viewportIndex : -1;
  viewportIndex = index;
}

// A player that claims a viewport gets the one with its own index, not the one it held before.
void zNetPlayer::SwitchedToHuman(bool claimViewport) {
  if (claimViewport) {
    zViewportAddPlayer(playerIndex, playerIndex);
    viewportIndex = playerIndex;
    prevViewportIndex = -1;
  }
  CreateNametag();
}

void zNetPlayer::SwitchedToAI(bool releaseViewport) {
  if (!releaseViewport) return;
  // Needs the old viewportIndex, so the removal comes before the index is overwritten.
  zViewportRemovePlayer(viewportIndex, playerIndex);
  prevViewportIndex = viewportIndex;
  viewportIndex = -1;
}

void zNetPlayer::GetBulletSpawnPos(Math::Vector& out) const {
  // The camera position of a non-local player is the cached one.
  const xVec3& p = IsLocalPlayer() ? GetPosition() : netCachedCameraPos;
  out = Math::Vector(p.x, p.y, p.z);
}

void zNetPlayer::GetBulletRayCastStartPos(Math::Vector& out, float& offset) const {
  GetBulletSpawnPos(out);
  // The ray starts right at the spawn position, so there is no distance to make up.
  offset = 0.0f;
}

bool zNetPlayer::ReticleToWorldDir(Math::Vector& out) const {
  // A local player gets the fixed direction +z; only the cached direction of a non-local one
  // varies.
  const xVec3 d = IsLocalPlayer() ? xVec3{0.0f, 0.0f, 1.0f} : netCachedReticleDir;
  out = Math::Vector(d.x, d.y, d.z);
  return true;
}

// Yaw is 0 along +z and a quarter turn along +x. False comes back only for a local player whose
// viewport has no camera, and out is then left as it was.
bool zNetPlayer::GetCameraYaw(float& out) const {
  if (!IsLocalPlayer()) {
    out = netCachedCameraYaw;
    return true;
  }
  const zCam* cam = zViewportGetCamera(viewportIndex);
  if (!cam) return false;
  out = std::atan2(cam->mat.at.x, cam->mat.at.z);
  return true;
}

void zNetPlayer::EnemyKilled(zNPCBase*) {
  ++playStats.enemiesDefeated;
  const auto t = static_cast<Teams_MIRB>(team);
  if (zTeamIsPlayerTeam(t)) zTeamAddStats(t, zTeamStats::eEnemyKillCounter, 1);
}

// --- Visibility and activation ----------------------------------------------------------------

void zNetPlayer::ShowPlayer() {
  SetVisible(true);
  xEntShow(this);
}

void zNetPlayer::HidePlayer() {
  SetVisible(false);
  xEntHide(this);
}

// Collision, the base enable flag and visibility are switched together, and DisablePlayer undoes
// all three. Changing one alone leaves the player half active.
void zNetPlayer::EnablePlayer() {
  zPlayerFlags |= kPlayerCollisionOn;
  xBaseEnable(this);
  ShowPlayer();
}

void zNetPlayer::DisablePlayer() {
  zPlayerFlags &= ~kPlayerCollisionOn;
  xBaseDisable(this);
  HidePlayer();
}

// --- Input and control ---------------------------------------------------------------------------

zPlayerInput* zNetPlayer::GetPadConnected() {
  playerInput = zPlayerInputNS::padManager.SetNewPlayer(this, playerIndex > 0 && !(zPlayerFlags & kPlayerNetworked));
  return playerInput;
}

// The pad manager lets go of the player first; after this the methods here that need input test
// for null and return early.
void zNetPlayer::DisConnectPad() {
  zPlayerInputNS::padManager.ClearPlayer(this, true);
  playerInput = nullptr;
}

// Each owner holds its own bit, so several can block control at the same time. The bit is recorded
// even when the player has no input.
void zNetPlayer::TurnControlOff(u32 owners, bool disablePause, bool flag) {
  controlOff |= owners;
  if (!playerInput) return;
  playerInput->DisablePadType(zPlayerInputNS::PADTYPE_GAME, flag);
  if (disablePause) playerInput->DisablePadType(zPlayerInputNS::PADTYPE_PAUSE, true);
}

// Control returns only when the last owner lets go: with two bits set, clearing one changes the
// mask but enables nothing. Both pad types come back, whether or not pause had been disabled.
void zNetPlayer::TurnControlOn(u32 owners) {
  controlOff &= ~owners;
  if (controlOff != 0 || !playerInput) return;
  playerInput->EnablePadType(zPlayerInputNS::PADTYPE_GAME);
  playerInput->EnablePadType(zPlayerInputNS::PADTYPE_PAUSE);
}

// Carries out a ControlOn event that was only noted when it arrived. A ControlOff that comes
// before this runs clears the note and so cancels it.
void zNetPlayer::Update_Control() {
  if (!controlOnEvent) return;
  TurnControlOn(CONTROL_OWNER_EVENT);
  controlOnEvent = 0;
}

// With no container or no players the answer is true, since nobody has control.
bool zNetPlayer::AllControlOff() {
  zPlayerContainer* c = Players();
  for (int i = 0; c && i < c->numPlayers; ++i)
    if ((*c)[i] && (*c)[i]->IsControlOn()) return false;
  return true;
}

void zNetPlayer::TurnAllControlsOff(zControlOwner owner) {
  zPlayerContainer* c = Players();
  for (int i = 0; c && i < c->numPlayers; ++i)
    if ((*c)[i]) (*c)[i]->TurnControlOff(owner, true, true);
}

void zNetPlayer::TurnAllControlsOn(zControlOwner owner) {
  zPlayerContainer* c = Players();
  for (int i = 0; c && i < c->numPlayers; ++i)
    if ((*c)[i]) (*c)[i]->TurnControlOn(owner);
}

void zNetPlayer::KillAllPlayers(u32 source, u32 subType) {
  zPlayerContainer* c = Players();
  for (int i = 0; c && i < c->numPlayers; ++i) {
    zNetPlayer* p = (*c)[i];
    // Damage would run its death branch again for a dead player and count another defeat, so such
    // players are skipped.
    if (!p || p->IsDead()) continue;
    p->Damage(zCombatDamageInfo(nullptr, SetupDamageInfo(p->GetMaxHitPoints(), source, subType, 1)));
  }
}

// --- Damage ------------------------------------------------------------------------------------

const Vuva::NPC_Combat* zNetPlayerCombatAsset(const zNetPlayer* player) {
  return player && player->m_playerTemplate ? player->m_playerTemplate->combatAsset : nullptr;
}

// Works out the applied damage, adds it to the statistics, then looks at whether the player is
// dead afterwards. A death notifies and credits, a survived hit with real damage sends its event
// and shows an effect, and a hit of zero does neither. The result is true in all these cases.
bool zNetPlayer::Damage(const zCombatDamageInfo& info) {
  const Vuva::NPC_Combat* asset = zNetPlayerCombatAsset(this);
  const u32 count = asset ? static_cast<u32>(asset->DamageMult.count) : 0;
  const Vuva::DamageMult* mults = asset ? asset->DamageMult.data.Get() : nullptr;
  Vuva::MatchSettings match{};
  Vuva::DamageModifiers mods{};
  bool has = false;
  // A player without a combat asset passes a null table with a count of zero; the two must stay in
  // step.
  const float applied = zCombat::GetAppliedDamage(this, info, mults, count, match, mods, has);
  playStats.damageTaken += applied;
  if (IsDead()) {
    zEntEvent(info.from, this, zEntEvents::PlayerDeath);
    // A cast of null gives null, so a kill without a sender, as from KillAllPlayers, gets past
    // this without touching info.from.
    auto* killer = dynamic_cast<zNetPlayer*>(info.from);
    // Credit goes only to a player with another index and another team, so neither the player
    // itself nor a team mate scores.
    if (killer && info.from->baseType == kBaseTypePlayer && killer->playerIndex != playerIndex &&
        killer->team != team) {
      ++killer->playStats.playersDefeated;
      if (asset) killer->playStats.score += asset->GamePoints;
    }
    zTeamResetStats(static_cast<Teams_MIRB>(team), zTeamStats::eTeamConsecutiveKillCounter);
    ++playStats.timesDefeated;
    m_elementalManager.ClearElementalDamage();
    // Kept for LoadCheckPointB, which looks for a respawn point whose trigger contains this spot.
    deadPos = GetPosition();
  } else if (applied > 0.0f) {
    zEntEvent(this, this, zEntEvents::PlayerWasDamaged);
    PlayHitFX(info);
  }
  return true;
}

void zNetPlayer::PlayHitFX(const zCombatDamageInfo& info) {
  if (!damageVFXTable) return;
  void* spawn = FX::DamageEffect(static_cast<xBase*>(damageVFXTable), info.damageInfo.HitSource,
                                 info.damageInfo.HitSourceSubType);
  if (!spawn) return;
  // With this flag the effect is started without offset or direction. Otherwise it is placed at
  // the hit, relative to the player's position, and turned along the hit normal.
  if (static_cast<u32>(info.damageInfo.DamageModifierFlags) & 0x10) {
    PlayPlayerAutoFX(spawn, nullptr, nullptr);
    return;
  }
  const xVec3 offset = info.hitLocation - GetPosition();
  xMat3x3 orientation;
  xMat3x3LookVec(&orientation, &info.hitNormal);
  PlayPlayerAutoFX(spawn, &offset, &orientation);
}

// --- Events --------------------------------------------------------------------------------------

void zNetPlayer::zNetPlayerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // An event sent to anything other than a player is dropped here.
  if (auto* p = dynamic_cast<zNetPlayer*>(to)) p->HandleEvent(from, event, params);
}

// Turns events into calls. Parameters are read at fixed byte offsets, and a null parameter block
// is allowed: each case that reads values then uses defaults of its own.
void zNetPlayer::HandleEvent(xBase* from, u32 event, Vuva::EventAny* p) {
  switch (event) {
    case zEntEvents::SetEnemy:
      if (p) SetCurrentEngagedEnemy(zSceneFindObject(p->U64(0)));
      return;
    case zEntEvents::ControlOff: {
      const bool a = p ? p->Bool(4) : true;
      const bool b = p ? p->Bool(5) : true;
      TurnControlOff(CONTROL_OWNER_EVENT, a, b);
      // Cancels a ControlOn that has been noted but not yet carried out by Update_Control.
      controlOnEvent = 0;
      controlOffTimer = 1.0f;
      // In the dead state control is still taken away above, but motion and the letterbox stay as
      // they are.
      if (zGameStateGet() == Vuva::eState_Game_Dead) return;
      if (frame) {
        // Old and present position are made equal and both velocities zero, so no leftover
        // movement carries the player on after control is gone.
        frame->oldmat.pos = GetPosition();
        frame->vel = frame->oldvel = {0, 0, 0};
      }
      StopMoving();
      if (p) {
        if (p->Bool(0)) {
          zLetterbox::AnimateIn();
          if (p->Bool(1)) zLetterbox::ShowEventSkippable();
        }
        if (p->Bool(2)) globals.AllowIdleExtra = false;
      }
      return;
    }
    case zEntEvents::SetLightkit:
      return;  // light kits belong to the render model
    case zEntEvents::ControlOn:
      // Only notes the request; Update_Control gives control back later.
      controlOnEvent = 1;
      zLetterbox::AnimateOut();
      globals.AllowIdleExtra = true;
      return;
    case zEntEvents::Kill: {
      if (IsDead()) return;
      u32 source = Vuva::eHitSourceEVENT;
      switch (p ? p->U32(0) : 0xFFFFFFFFu) {
        case eKillType_Event:
          source = Vuva::eHitSourceEVENT_KILL;
          break;
        case eKillType_Drown:
          source = Vuva::eHitSourceDEATHPLANE_DROWN;
          break;
        case eKillType_DeathPlane:
          source = Vuva::eHitSourceDEATHPLANE;
          break;
        default:
          // A sender that is a trigger counts as a death plane; any other sender, or none, counts
          // as a plain event.
          source = from && from->baseType == Util::RTTID_TriggerJQ ? Vuva::eHitSourceDEATHPLANE
                                                                    : Vuva::eHitSourceEVENT;
      }
      // Asks for the full maximum health, so the amount does not depend on how much is left.
      Damage(zCombatDamageInfo(from, SetupDamageInfo(GetMaxHitPoints(), source, 0, 0x2001)));
      return;
    }
    case zEntEvents::Hit: {
      const float amount = p ? p->F32(0) : 1.0f;
      // A zero amount ends here, so Damage is not called and the sender gets no HitPlayer event.
      if (amount == 0.0f) return;
      const u32 source = p ? p->U32(4) : Vuva::eHitSourceGENERAL;
      const u32 sub = p ? p->U32(8) : 0;
      const u32 flags = p ? p->U32(12) : 0;
      const xVec3 dir = p ? xVec3{p->F32(28), p->F32(32), p->F32(36)} : xVec3{0, 1, 0};
      const bool taken = Damage(zCombatDamageInfo(from, SetupDamageInfo(amount, source, sub, flags), {0, 0, 0},
                                                  {0, 0, 0}, dir));
      auto* other = dynamic_cast<zNetPlayer*>(from);
      // Hitting oneself sends nothing back. A fatal hit sends both events, HitPlayer first.
      if (taken && other && other != this) {
        zEntEvent(this, other, zEntEvents::HitPlayer);
        if (IsDead()) zEntEvent(this, other, zEntEvents::KilledPlayer);
      }
      return;
    }
    case zEntEvents::DamagePlayer: {
      const float amount = p ? p->F32(0) : 1.0f;
      const u32 source = p ? p->U32(4) : 0;
      const u32 sub = p ? p->U32(8) : 0;
      const u32 flags = p ? p->U32(12) : 0;
      const bool redirect = p ? p->Bool(16) : false;
      const World::xJQModel* model = jqModel.data;
      // The hit direction is the reverse of the player's facing, as if struck from the front.
      const xVec3 dir = model ? -model->Mat.at : xVec3{0, 0, -1};
      // The first player of the container takes the hit in this player's place. With no container
      // or an empty one the event ends without damage.
      if (redirect) {
        zPlayerContainer* c = Players();
        zNetPlayer* first = c && c->numPlayers > 0 ? (*c)[0] : nullptr;
        Vuva::EventAny q(20);
        q.SetF32(0, amount);
        q.SetU32(4, source);
        q.SetU32(8, sub);
        if (first) zEntEvent(from, first, zEntEvents::DamagePlayer, &q);
        return;
      }
      Damage(zCombatDamageInfo(from, SetupDamageInfo(amount, source, sub, flags), {0, 0, 0}, {0, 0, 0}, dir));
      return;
    }
    case eEvent_FastVisible:
    case eEvent_Visible:
      ShowPlayer();
      return;
    case eEvent_FastInvisible:
    case eEvent_Invisible:
      HidePlayer();
      return;
    case zEntEvents::SetTextureBlend:
      if (World::xJQModel* model = jqModel.data) xModelRender().SetTextureBlend(*model, p ? p->F32(0) : 0.0f);
      return;
    case zEntEvents::NPCPerceiveTargetOn:
      // The type test is what permits the cast; the list then only stores and compares the
      // pointer.
      if (from && from->baseType == Util::RTTID_NPC_Base) AddPerceivedByNPC(reinterpret_cast<const zNPCBase*>(from));
      return;
    case zEntEvents::NPCPerceiveTargetOff:
      if (from && from->baseType == Util::RTTID_NPC_Base)
        RemovePerceivedByNPC(reinterpret_cast<const zNPCBase*>(from));
      return;
    case zEntEvents::ResetNPCKillCounter:
      ResetEnemyKillCounter();
      return;
    default:
      return;
  }
}

// --- Mounting and driving ------------------------------------------------------------------------

void zNetPlayer::MountPlayer(World::xJQEntity* object) {
  // Restarts the grace time that UpdatePlayerDrive allows before it breaks the mount.
  mountTime = 0.0f;
  if (object) object->DriveAttach(this, 0, -1, -1);
  mountDrive = true;
  floorMount = object;
}

bool zNetPlayer::MountCheck(World::xJQEntity* object) { return mountDrive && object == floorMount; }

// Compares the floor under the player with whatever carries it. A lost or changed floor ends the
// old ride, then the new floor's type decides how the next begins. There are three ways of riding:
// the mount set by MountPlayer, the driver in drv, and floorPhysicsDrive, which only remembers the
// floor.
void zNetPlayer::UpdatePlayerDrive(float dt) {
  // A mount survives up to 0.4 seconds away from its object, about 24 frames at 60 a second, so a
  // short loss of contact does not throw the player off. Once that is used up, the mount ends and
  // gravity returns.
  auto grace = [&](float step) {
    if (mountTime < 0.4f) {
      mountTime += step;
      return;
    }
    mountDrive = false;
    floorMount = nullptr;
    DriveDetach();
    ClearGravityDisabled();
  };
  // An old driver without this bit loses its influence at once, and the next test then drops it
  // together with its fade-out time.
  if (drv.oldDriver && !(drv.oldDriver->chkby & 0x10)) drv.influenceOfOldDriver = 0.0f;
  if (drv.oldDriver && drv.influenceOfOldDriver <= 0.0f) {
    drv.oldDriver = nullptr;
    drv.outroTime = 0.0f;
  }
  auto* f = static_cast<World::xJQEntity*>(floor_object.pointer);
  // This kind of ride has no driver in drv, so its Dismount event is sent here as soon as the
  // floor differs.
  if (floorPhysicsDrive && floorPhysicsDrive != f) {
    zEntEvent(this, floorPhysicsDrive, zEntEvents::Dismount);
    floorPhysicsDrive = nullptr;
  }
  if (!f) {
    if (mountDrive) grace(dt);
    if (drv.driver) {
      zEntEvent(this, drv.driver, zEntEvents::Dismount);
      const bool platform = drv.driver->baseType == Util::RTTID_Platform;
      // Leaving a platform for the air hands its last velocity to the player: 5 units a second
      // plus a platform's 3 in the same direction makes 8. Other drivers add nothing.
      if (platform && frame && drv.driver->frame) frame->vel += drv.driver->frame->oldvel;
      xEntDriveDismount(&drv, platform ? 0.0f : 1.0f);
    }
    return;
  }
  if (f != floorMount && mountDrive) grace(dt);
  // Already carried by this floor in one of the three ways, so mounting again each frame is
  // avoided.
  if (f == drv.driver || MountCheck(f) || f == floorPhysicsDrive) return;
  // The old driver is told and released before the new floor is looked at, so Dismount comes
  // before Mount.
  if (drv.driver) {
    zEntEvent(this, drv.driver, zEntEvents::Dismount);
    xEntDriveDismount(&drv, 0.3f);
  }
  auto* fe = dynamic_cast<xEnt*>(f);
  switch (f->baseType) {
    // Rides through MountPlayer and DriveAttach, not through drv, so it is held by the grace time
    // above.
    case Util::RTTID_OyFloatingObject:
      MountPlayer(f);
      return;
    case Util::RTTID_Platform:
      // A moving platform is ridden only while rideable; landing may shake it.
      if (auto* plat = dynamic_cast<zPlatform*>(f); plat && !zPlatform_PlayerLands(plat)) return;
      // A player whose floor physics already carry it must not be moved by drv too; the floor is
      // only remembered so that Dismount can be sent later.
      if (FloorPhysicsDriven())
        floorPhysicsDrive = f;
      else if (fe)
        xEntDriveMount(&drv, fe, -0.01f);
      zEntEvent(this, f, zEntEvents::Mount);
      return;
    case Util::RTTID_Collidable:
      // A breakaway platform's body: ridden at once, its platform told.
      if (auto* body = dynamic_cast<zCollidable*>(f); body && body->owner &&
                                                     body->owner->baseType == Util::RTTID_BreakawayPlatform) {
        xEntDriveMount(&drv, body, -0.01f);
        zEntEvent(this, f, zEntEvents::Mount);
      }
      return;
    // Any other floor is simply stood on and carries nobody.
    default:
      return;
  }
}

// --- Check points ----------------------------------------------------------------------------

void zNetPlayer::PlaceAt(const xVec3& pos, float ang) {
  World::xJQModel* model = jqModel.data;
  if (frame) {
    frame->rot.axis = {0.0f, 1.0f, 0.0f};
    frame->rot.angle = ang;
  }
  // Without a model only the frame's rotation changes and the position is lost.
  if (!model) return;
  model->Mat.pos = pos;
  xMat3x3Euler(&model->Mat, ang, 0.0f, 0.0f);
  // The old matrix is set to the new one, so the jump to the new place is not taken for movement
  // within a frame.
  if (frame) frame->oldmat = model->Mat;
}

void zNetPlayer::StoreCheckPoint(const zPlayerCheckPoint& cp, zCheckpoint* owner) {
  checkPoint = cp;
  teamCheckpoint = owner;
  // Until this is set, LoadCheckPointB returns at once and checkPoint is not used.
  hasValidCheckPoint = true;
}

void zNetPlayer::LoadCheckPoint() {
  // A stored team checkpoint is used directly, without the search for respawn points.
  if (teamCheckpoint && hasValidCheckPoint) {
    teamCheckpoint->TeamActivate(static_cast<Teams_MIRB>(team), this);
    PlaceAt(checkPoint.position, checkPoint.rotation);
    return;
  }
  LoadCheckPointB(checkPoint.position, checkPoint.rotation);
}

// Starts from the checkpoint's position and replaces it with the first respawn point that fits the
// place of death. The angle is the checkpoint's in either case.
void zNetPlayer::LoadCheckPointB(xVec3& pos, float ang) {
  if (!hasValidCheckPoint) return;
  xVec3 where = pos;
  // The count of respawn records is not known beforehand; the first index without a handle ends
  // the search.
  for (int i = 0;; ++i) {
    World::EntityHandleBase* h = xSTFindHandleByType(Util::RTTID_PlayerRespawnPoint, i);
    if (!h) break;
    const auto* rp = static_cast<const zPlayerRespawnPointAsset*>(h->BlobData());
    if (!rp || !(static_cast<u16>(rp->base.baseFlags) & 1)) continue;
    xBase* trigger = zSceneFindObject(static_cast<u64>(rp->Trigger));
    // The record counts only if its trigger contains the place where the player died.
    if (!trigger || !zTriggerContains(trigger, deadPos)) continue;
    // Each record lists one point per player index, so a list too short for this player is passed
    // over.
    if (playerIndex < 0 || static_cast<u32>(playerIndex) >= static_cast<u32>(rp->RespawnPoints.count)) continue;
    xBase* direction = zSceneFindObject(static_cast<u64>(rp->RespawnPoints.data.Get()[playerIndex]));
    xVec3 location;
    if (direction && zDirectionGetLocation(direction, location)) {
      where = location;
      break;
    }
  }
  // The place of death is used once; a later load without a new death goes to the checkpoint
  // itself.
  deadPos = kNoDeadPos;
  PlaceAt(where, ang);
  // Marked as standing, so DefaultUpdateFall does not add falling time for the spawn.
  SetFloorCollision();
  floor_pos = GetPosition();
  justSpawned = true;
}

// --- Auto effects ------------------------------------------------------------------------------

int zNetPlayer::PlayPlayerAutoFX(void* source, const xVec3* offset, const xMat3x3* orientation) {
  // Returns 1 when the effect was started and 0 when the list is full or the pool has no spawn
  // point, so the caller can tell a refusal.
  if (playerAutoFXCount >= kMaxAutoFX) {
    OSReport("player %d: %d effects already follow the player, one more is refused\n", playerIndex, kMaxAutoFX);
    return 0;
  }
  FX::zFXSpawn* spawn = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("player");
  if (!spawn) return 0;
  FX::StartPooled(spawn, static_cast<xBase*>(source), this, offset, orientation);
  playerAutoFX[playerAutoFXCount++] = spawn;
  return 1;
}

// Returns finished effects to the pool and fills the gap with the last entry. With three entries
// and the first finished, entry 2 moves to slot 0 and the count drops to 2. The index stays put so
// that the moved entry is tested as well.
void zNetPlayer::UpdatePlayerAutoFX() {
  for (int i = 0; i < playerAutoFXCount;) {
    if (FX::PooledRunning(static_cast<FX::zFXSpawn*>(playerAutoFX[i]))) {
      ++i;
      continue;
    }
    zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(playerAutoFX[i]));
    playerAutoFX[i] = playerAutoFX[--playerAutoFXCount];
    playerAutoFX[playerAutoFXCount] = nullptr;
  }
}

// Returns the effects to the pool whether or not they have finished.
void zNetPlayer::StopPlayerAutoFX() {
  for (int i = 0; i < playerAutoFXCount; ++i) {
    zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(playerAutoFX[i]));
    playerAutoFX[i] = nullptr;
  }
  playerAutoFXCount = 0;
}

// --- Perception and attackers ----------------------------------------------------------------

void zNetPlayer::AddPerceivedByNPC(const zNPCBase* npc) {
  // An NPC is listed once, however often it reports.
  for (int i = 0; i < perceivedByNPCsCount; ++i)
    if (perceivedByNPCs[i] == npc) return;
  if (perceivedByNPCsCount >= kMaxPerceivers) {
    OSReport("player %d: %d NPCs already perceive the player, one more is refused\n", playerIndex, kMaxPerceivers);
    return;
  }
  perceivedByNPCs[perceivedByNPCsCount++] = npc;
  // Sent only when the count goes from 0 to 1, so further NPCs cause no new event. The matching
  // Off event goes out when the last one leaves.
  if (perceivedByNPCsCount == 1) zEntEvent(this, this, zEntEvents::PlayerPerceivedByNPCOn);
}

void zNetPlayer::RemovePerceivedByNPC(const zNPCBase* npc) {
  for (int i = 0; i < perceivedByNPCsCount; ++i) {
    if (perceivedByNPCs[i] != npc) continue;
    perceivedByNPCs[i] = perceivedByNPCs[--perceivedByNPCsCount];
    perceivedByNPCs[perceivedByNPCsCount] = nullptr;
    if (perceivedByNPCsCount == 0) zEntEvent(this, this, zEntEvents::PlayerPerceivedByNPCOff);
    return;
  }
}

// True means the NPC is in the list, also when it was there before; false comes back only when the
// list is full.
bool zNetPlayer::AddAttacker(zNPCEntity* npc) {
  if (IsAttacking(npc)) return true;
  if (numAttackers >= kMaxAttackers) {
    OSReport("player %d: %d attackers already, one more is refused\n", playerIndex, kMaxAttackers);
    return false;
  }
  attackers[numAttackers++] = npc;
  return true;
}

// The order of the attackers is not kept, since the last one fills the gap. An NPC that is not in
// the list changes nothing, and the result is true either way.
bool zNetPlayer::RemoveAttacker(zNPCEntity* npc) {
  for (u32 i = 0; i < numAttackers; ++i) {
    if (attackers[i] != npc) continue;
    attackers[i] = attackers[--numAttackers];
    attackers[numAttackers] = nullptr;
    break;
  }
  return true;
}

bool zNetPlayer::IsAttacking(zNPCEntity* npc) const {
  for (u32 i = 0; i < numAttackers; ++i)
    if (attackers[i] == npc) return true;
  return false;
}

// --- Nametags ----------------------------------------------------------------------------------

namespace {
constexpr int kNametagIconType = 2;
}  // namespace

void zNetPlayer::CreateNametag() {
  // An empty name is filled in before the slot is taken, because the slot is given NameTag.
  if (NameTag[0] == '\0') std::strncpy(NameTag, "=MNU_GUEST", sizeof NameTag - 1);
  zIconTracker::IconSlot slot;
  zIconTracker::Get()->AcquireFreeSlot(slot, zIconTracker::GetIconFrame(kNametagIconType, 0), -1, NameTag);
  NameTagIconSlot = slot.Data;
  CurNametagAlpha = 255.0f;
}

void zNetPlayer::DestroyNametag() {
  zIconTracker::IconSlot slot{NameTagIconSlot};
  zIconTracker::Get()->ReturnSlot(slot, -1);
  // The slot's value after the return is stored back, so the member follows what the icon tracker
  // made of it.
  NameTagIconSlot = slot.Data;
}

void zNetPlayer::UpdateNametags(float dt) {
  if (!(zIconTracker::Get()->CategoryEnabledFlags & zIconTracker::kCategoryNameTags) || IsAI()) return;
  zPlayerContainer* c = Players();
  zNetPlayer* other = c && c->numPlayers > 0 ? (*c)[0] : nullptr;
  // With one player per scene the other player is this one: no nametag.
  if (!other || other->IsAI() || other == this) return;
  if (other->team != team) other->NameTagAppearTime[0] -= dt;
}

// --- Motion --------------------------------------------------------------------------------------

void zNetPlayer::ApplyAccumulatedExternalVelocity() {
  // The sum is added once and emptied, so each push counts for one frame. Without a frame it is
  // dropped.
  if (frame) frame->vel += accumulatedExternalVelocity;
  accumulatedExternalVelocity = {0, 0, 0};
}

void zNetPlayer::ApplyAccumulatedExternalAcceleration(float dt) {
  // An acceleration is scaled by the step: 10 over half a second adds 5 to the velocity.
  if (frame) frame->vel += accumulatedExternalAcceleration * dt;
  accumulatedExternalAcceleration = {0, 0, 0};
}

void zNetPlayer::ApplyAccumulatedExternalMomentumlessVelocity() {
  // Leaves the sum as it is, unlike the two methods above; Reset zeroes it.
  if (frame) frame->vel += accumulatedExternalMomentumlessVelocity;
}

// --- The animation table -------------------------------------------------------------------------

xAnimTable* zNetPlayer::CreateAnimTable() {
  xAnimTable* t = xAnimTableNew("Player", Util::RTTID_PlayerJQ, nullptr, nullptr);
  // AddStates is virtual, so a concrete player supplies its own states; they go in before the
  // transitions that link them.
  AddStates(t);
  actionManager.AddTransitions(t);
  return t;
}

// --- Respawn point records -----------------------------------------------------------------------

namespace {
// Describes the record that LoadCheckPointB reads straight from the blob. A change to
// zPlayerRespawnPointAsset has to be made here as well, or the trigger and the list of points
// would be read wrongly.
constinit const Schema::Field kPlayerRespawnPointFields[] = {
    SCHEMA_EMBED(zPlayerRespawnPointAsset, base, Vuva::kxBaseAssetRecord),
    SCHEMA_VALUE(zPlayerRespawnPointAsset, Trigger),
    SCHEMA_ARRAY(zPlayerRespawnPointAsset, RespawnPoints, Schema::Data(8, {}, 8)),
};
}  // namespace

constinit const Schema::Record kPlayerRespawnPointRecord =
    SCHEMA_RECORD(zPlayerRespawnPointAsset, "PlayerRespawnPoint", kPlayerRespawnPointFields, 8);
SCHEMA_REGISTER(kPlayerRespawnPointRecord, Schema::kTypeTable);

// Records read where they lie by the players when they respawn: their rows make no entity.
static const Util::RTTID_Registrar gPlayerRespawnPointInPlace(Util::RTTID_PlayerRespawnPoint, nullptr,
                                                              &World::CreateNone);
