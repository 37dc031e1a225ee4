/*
 * Runs the frame-by-frame life of a player on top of zNetPlayer: health and damage, movement,
 * being carried, safe positions, overlay animation and events. DefaultBeginUpdate settles fly
 * mode, AI input and carrying before xEntMove; DefaultMove turns the stick into control and then
 * applies gravity, clip motion and push-off; DefaultUpdate and DefaultEndUpdate advance timers and
 * remember good places to stand. Most of these steps meet in the shared frame, where velocity and
 * dpos collect the motion, and in cheatMode, launched and the current action id, which switch
 * steps off. HandleEvent changes the same state from outside.
 */
#include "Game/Player/zNetCommonPlayer.h"

#include "Core/x/xTextBox.h"
#include "Game/Player/zPlayerAICommand.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xserializer.h"
#include "Engine/Math/Vector.h"
#include "Engine/Entities/AnimNode.h"
#include "Engine/Entities/AnimNodeInstance.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Game/AI/OverlayAnimationSetEntity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Camera/zCam.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDirection.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdio>

// One table for the whole class, filled again by SetupRumbles on each Init. An entry whose object
// is not found is null, and Rumble then does nothing for it.
xBase* zNetCommonPlayer::rumbleEffects[kRumbleTypes] = {};

namespace {

// A tiny remainder left by float subtraction counts as dead, so IsDead does not depend on hit
// points being exactly zero.
constexpr float kDeadHitPoints = 1e-5f;
constexpr u32 kSafePlaceEvent = 0x2E34760C;
// The fly and push-off speeds are in units per second, as each is multiplied by the frame's dt
// where it is used.
constexpr float kFlyClimb = 10.92f;
constexpr float kFlyTurbo = 43.68f;
constexpr float kPushOffSpeed = 5.0f;
constexpr float kFlySpeed = 10.0f;
constexpr float kFlyBoostSpeed = 40.0f;

// The order is the rumbleType index, not the number inside the name: index 0 is the light rumble
// and index 2 the heavy one, which are the two Damage asks for. Reordering this list changes what
// those calls play.
const char* const kRumbleNames[zNetCommonPlayer::kRumbleTypes] = {
    "PlayerRumble_0_Light_ref",      "PlayerRumble_4_Medium_ref",    "PlayerRumble_5_Heavy_ref",
    "PlayerRumble_1_QuickHeavy_ref", "PlayerRumble_2_QuickLight_ref", "PlayerRumble_3_Constant_ref",
};

xScene* CurrentScene() { return globals.sceneCur; }

// Squared length, so callers compare it with squared distances: a threshold of 3.0 means about
// 1.73 units.
float Length2(const xVec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float Dot(const xVec3& a, const xVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector comes back unchanged instead of being divided by zero, so the result has length
// one only when the input had a length.
xVec3 Normalised(const xVec3& v) {
  const float l = std::sqrt(Length2(v));
  return l > 0.0f ? v / l : v;
}

// The combo clip and its single of the model's first animation single.
const xAnimSingle* CurrentSingle(const xEnt* e) {
  const World::xJQModel* m = e->jqModel.data;
  return m && m->Anim && m->Anim->NumSingle > 0 ? &m->Anim->Single[0] : nullptr;
}

const xAnimFile* CurrentFile(const xEnt* e) {
  const xAnimSingle* s = CurrentSingle(e);
  return s && s->State ? s->State->Data : nullptr;
}

// The animation hooks receive just the xAnimPlay, so the player is found through its Object. The
// result is null when the play belongs to something else, and the wrappers then do nothing.
zNetCommonPlayer* OwnerOf(xAnimPlay* play) { return play ? dynamic_cast<zNetCommonPlayer*>(play->Object) : nullptr; }

}  // namespace

zNetCommonPlayer::zNetCommonPlayer(World::EntityHandleBase* handle) : zNetPlayer(handle) {
  healthRegenRate = 0.0f;
  healthRegenWait = 0.0f;
  for (xVec3& v : floor_safe_vec) v = {0, 0, 0};
  combat = nullptr;
}

// --- Set-up and reset ------------------------------------------------------------------------------

void zNetCommonPlayer::Init(const Vuva::xEntAsset* a) {
  // The base Init runs between the set-up of the two helpers and the rest, which reads the model,
  // the character assets and the position. Calling it later would leave those steps working on the
  // state from before it.
  neoMountMoved = false;
  actionManager.Setup();
  playerAI.Setup(this);
  zNetPlayer::Init(a);
  uCommonPlayerFlags = 0;
  pushedPlayerLastFrame = false;
  // Overlay layering, jaw motion, head turning and the ragdoll update are reached through these
  // two hooks. A player without a model or animation gets none of them.
  if (World::xJQModel* model = jqModel.data; model && model->Anim) {
    model->Anim->BeforeAnimMatrices = BeforeAnimMatricesWrapper;
    model->Anim->AfterAnimMatrices = AfterAnimMatricesWrapper;
  }
  SetupRumbles();
  // The smoothed heights are snapped to the starting height, so they do not ease in from an old
  // value. Without an asset the current position is used.
  lastGoodY.mResponse = 2.0f;
  lastGoodY.SnapTo(a ? static_cast<float>(a->Pos[1]) : GetPosition().y);
  Math::Vector centre;
  GetCenterPos(centre);
  lastGoodYCenter.mResponse = 2.0f;
  lastGoodYCenter.SnapTo(centre.y);
  overlayAnimSet = m_charAssets ? OverlayAnimationSetEntity::Find(m_charAssets->OverlayAnimationSet) : nullptr;
  overlaySubAnimSet = nullptr;
  voQueue.SetOwner(this);
}

// Puts the player back to a fresh start: actions and AI first, then the base class, then the
// movement, damage, tracking and safe-place state held here. HandleEvent calls it for both reset
// events, so it must be repeatable at any time after Init.
void zNetCommonPlayer::Reset() {
  actionManager.Reset();
  AfterActionsReset();
  playerAI.Reset();
  moveToTargetTimer = -1.0f;
  healthRegenWait = 0.0f;
  healthRegenRate = 0.0f;
  zNetPlayer::Reset();
  // Only outside the game mode are hit points refilled here. In the game mode this step leaves
  // them as they stand.
  if (zGameModeGet() != eGameMode_Game) SetCurHitPoints(GetMaxHitPoints());
  currentHitType = eHitType_None;
  hitTimer = extraIdleTimer = walkLerp = runTimer = lastMag = lastAngle = 0.0f;
  speed = eMoveType_Idle;
  Clear_stopping();
  numExtraSpheres = 0;
  maxVelmag = 10.0f;
  leanLerp = 1.0f;
  autoMoveSpeed = 0.0f;
  // A reset in the middle of a scripted move must hand the human pad back, because MoveToTarget
  // replaced it with an AI pad. The test has to come before autoMoveMode is cleared below, or the
  // player would stay under AI control.
  if (autoMoveMode == eAutoMoveMoving) {
    if (zPlayerInput* in = zPlayerInputNS::padManager.RestoreHumanPad(this)) {
      SetPlayerInput(in);
      SwitchedToHuman(false);
    }
  }
  autoMoveMode = eAutoMoveOff;
  shouldTurnToFace = allowTurnToFaceAbort = shouldFaceCamera = false;
  shouldFaceCameraSpeed = 0.0f;
  dotData.Reset();
  hotData.Reset();
  newDotData.Reset();
  ClearGravityDisabled();
  launched = false;
  launchVelocity = {0, 0, 0};
  stickMagnitude = stickAngle = 0.0f;
  has_picked_up_health = false;
  uCommonPlayerFlags = (uCommonPlayerFlags & ~kFlag20) | kFlag4000;
  xAnimVFX_RemovePairs(this);
  xAnimSFX_RemovePairs(this);
  headTrackData.Reset(1);
  headTracker.Reset();
  jawFlapper.Reset();
  // The remembered places restart from the current position, so nothing later falls back to a spot
  // from before the reset.
  lastSupportedPos = GetPosition();
  curWallNetPosition.SetupPosition(GetPosition(), eWallNetUserType_Player, this);
  floor_safe_ent = nullptr;
  floor_safe_ent_pos = {0, 0, 0};
  floor_safe_ent_tmr = 1.0f;
  // Synced objects are dropped without being told, so an object that should go on following must
  // be added again after a reset.
  for (zEnt*& e : animSyncObjects) e = nullptr;
  if (overlayAnimSet) {
    OverlayStopGroup(overlaySubAnimSet, overlayAnimSet, eOverlayGroup_All, this);
    voQueue.Reset();
  }
}

void zNetCommonPlayer::Exit() {
  playerAI.Exit();
  actionManager.Exit();
  zNetPlayer::Exit();
}

void zNetCommonPlayer::SwitchedToHuman(bool claimViewport) {
  zNetPlayer::SwitchedToHuman(claimViewport);
  playerAI.SwitchReset();
}

void zNetCommonPlayer::SwitchedToAI(bool releaseViewport) { zNetPlayer::SwitchedToAI(releaseViewport); }

void zNetCommonPlayer::AddStates(xAnimTable* table) {
  // InitActions is overridden by the concrete player and must come first: the manager can add
  // states only for actions that already exist.
  InitActions();
  actionManager.AddStates(table);
}

u64 zNetCommonPlayer::GetBehaviorSetID() const { return xUIDMgrFindUID(GetBehaviorSetRefHash()); }

bool zNetCommonPlayer::MountCheck(World::xJQEntity* object) {
  const u32 id = actionManager.GetCurrentActionID();
  // A player in the air from a jump or a fall cannot mount; the base class decides the rest.
  if (id == kActionJump || id == kActionFall) return false;
  return zNetPlayer::MountCheck(object);
}

// --- Health ------------------------------------------------------------------------------------

bool zNetCommonPlayer::IsDead() const {
  // Without a combat state the player is never dead. With one, the Defeated action counts as dead
  // even while hit points remain, so healing and damage both stop once that action starts.
  return combat && (GetCurHitPoints() <= kDeadHitPoints || actionManager.GetCurrentActionID() == kActionDefeated);
}

bool zNetCommonPlayer::NeedsHealth() const {
  const float cur = GetCurHitPoints();
  const float max = GetMaxHitPoints();
  // Compares squares to get a relative tolerance without a square root. With a maximum of 100 the
  // right side is 0.000001, so a gap above about 0.001 counts. The sign is lost, so hit points
  // above the maximum also give true.
  return (cur - max) * (cur - max) > 1e-10f * max * max;
}

bool zNetCommonPlayer::IsFloorColliding() const { return GetFloorCollision() && GetCollisionOn(); }

float zNetCommonPlayer::GetGameMaxMaxHealth() const {
  return m_playerTemplate ? m_playerTemplate->GetMaxMaximumHealth() : GetMaxHitPoints();
}

// Adds health up to the maximum. Hit points already above the maximum are left alone rather than
// cut down to it, and a dead player is not revived.
void zNetCommonPlayer::GiveHealth(float hitPoints, bool fromPickup) {
  if (IsDead()) return;
  const float cur = GetCurHitPoints();
  const float max = GetMaxHitPoints();
  if (cur + hitPoints < max)
    SetCurHitPoints(cur + hitPoints);
  else if (cur < max)
    SetCurHitPoints(max);
  // The flag is set by the FirstHealthPickup case in HandleEvent and cleared by Reset, so the
  // event marks the first real pickup after a reset.
  if (fromPickup && !has_picked_up_health && hitPoints > 0.0f) zEntEvent(this, this, zEntEvents::FirstHealthPickup);
}

void zNetCommonPlayer::RegenHealth(float regenRate, float dt) {
  if (IsDead()) return;
  SetCurHitPoints(std::fmin(GetMaxHitPoints(), GetCurHitPoints() + regenRate * dt));
}

void zNetCommonPlayer::ResetHealth() {
  if (IsDead()) return;
  SetCurHitPoints(GetMaxHitPoints());
}

void zNetCommonPlayer::ResetInvincibilityTimer() { hitTimer = globals.settings.DamageInvincibility; }

// Works out the damage after modifiers, takes the hit points, then chooses the push and the hit
// reaction before the base class finishes the hit. A false result does not always mean that
// nothing happened: a hit that starts damage over time also returns false.
bool zNetCommonPlayer::Damage(const zCombatDamageInfo& info) {
  if (IsDead() || hidden || cheatMode || globals.settings.TakeDamage == 0) return false;
  const float raw = info.damageInfo.Damage;
  // Recorded before the cinematic and control tests below, so a damaging hit those tests refuse is
  // still remembered as the last one.
  if (raw > 0.0f && combat) combat->lastDamageInfo = info.damageInfo;
  if (globals.runningCinematic && !globals.runningCinematic->PlayersGetUpdated()) return false;
  const u32 flags = info.damageInfo.DamageModifierFlags;
  // With control off only hits carrying flag 0x1 get through.
  if (!IsControlOn() && !(flags & 0x1)) return false;

  const Vuva::NPC_Combat* asset = zNetPlayerCombatAsset(this);
  Vuva::MatchSettings match{};
  Vuva::DamageModifiers mods{};
  bool hasMods = false;
  const float applied =
      zCombat::GetAppliedDamage(this, info, asset ? asset->DamageMult.data.Get() : nullptr,
                                asset ? static_cast<u32>(asset->DamageMult.count) : 0, match, mods, hasMods);
  const u32 source = info.damageInfo.HitSource;
  // A knockback is asked for by flag 0x200 or by the source itself, but a multiplier of zero among
  // the modifiers cancels it, and the hit is then handled like an ordinary one.
  bool knockback = (flags & 0x200) || source == Vuva::eHitSourceKNOCKBACK;
  const float scale = hasMods ? static_cast<float>(mods.KnockbackMultiplier) : 1.0f;
  if (scale == 0.0f) knockback = false;

  if (flags & 0x100) {
    if (source == Vuva::eHitSourceENEMY_HEAVY)
      Rumble(2);
    else if (source != Vuva::eHitSourceEVENT)
      Rumble(0);
  }
  // Flag 0x1 pushes the timer below zero, so the next line starts a full invincibility time even
  // if one was running. Without the flag a running time is left to count down and is not extended.
  if (flags & 0x1) hitTimer = -1.0f;
  if (hitTimer <= 0.0f) ResetInvincibilityTimer();
  if (combat) {
    combat->lastDamageInfo = info.damageInfo;
    combat->lastHitTarget = info.target;
  }
  // A hit that starts damage over time arrives in ticks instead.
  if (info.damageMode == DAMAGE_MODE_DOT && info.dot.duration > 0.0f && info.dot.damagesApplied == 0) {
    // The worked-out amount goes to dotData and no hit points, push or reaction follow here,
    // though the rumble, the timer and the last-damage record above have already been done. A hit
    // with damagesApplied above zero passes this test and is treated as a normal one.
    dotData.Start(info, applied);
    return false;
  }

  const float old = GetCurHitPoints();
  const float now = std::fmax(0.0f, old - applied);
  SetCurHitPoints(now);
  // The attacker is paid from the hit points really lost, not from the strength of the hit. With
  // 10 left, a hit of 25 and a proportion of 0.5, old - now is 10 and the attacker gets 5.
  if (info.healthDrainProportion > 0.0f)
    if (auto* attacker = dynamic_cast<zNetPlayer*>(info.from))
      attacker->GiveHealth((old - now) * info.healthDrainProportion, false);

  const xVec3 kb = info.knockback * scale;
  // 0 means no push or reaction, 1 a light one and 2 the full one. Knockbacks, and hits taken
  // while the animation has flag 0x80, skip the switch and keep 2 whatever their source.
  int response = 2;
  if (!knockback && !(xEntGetAnimFlags(this) & 0x80)) {
    switch (source) {
      case Vuva::eHitSourceLASER_PLAYER:
      case Vuva::eHitSourceENEMY_LIGHT:
      case Vuva::eHitSourceDOT:
        response = 1;
        break;
      case Vuva::eHitSourceLASER_ENEMY:
        response = 0;
        break;
      default:
        response = 2;
    }
  }
  if (!(flags & 0x20)) {
    const xMat4x3* m = GetMat();
    auto* attacker = info.from ? xBaseAsEnt(info.from) : nullptr;
    if (source == Vuva::eHitSourceSURFACE && !knockback) {
      xVec3 v = kb;
      // A surface push that points almost straight up says nothing about a horizontal direction,
      // so the player is thrown backwards from his own facing instead.
      if (Dot(Normalised(v), {0, 1, 0}) > 0.99999f) v = -m->at;
      damageVec = v * scale;
    } else if (!knockback && attacker) {
      // An ordinary hit with a known attacker pushes directly away from him at length one. The
      // knockback vector of the hit is used only for knockbacks and for hits with no attacker
      // entity.
      damageVec = Normalised(GetPosition() - attacker->GetPosition());
    } else {
      damageVec = kb;
    }
    if (response == 1) {
      ImpartVelocity(damageVec * 10.0f);
      SetNewHitType(eHitType_Light);
    } else if (response == 2) {
      ImpartVelocity(damageVec);
      // The push is compared with the facing. Facing (0, 0, 1) with the attacker ahead, the push
      // is (0, 0, -1), the product is -1 and the front reaction plays; a push along the facing
      // means a hit from behind.
      SetNewHitType(Dot(damageVec, m->at) < 0.0f ? eHitType_FrontPlayerHit : eHitType_BackPlayerHit);
    }
  }
  extraIdleTimer = 0.0f;
  const bool base = zNetPlayer::Damage(info);
  // The absolute value lets a negative amount, which heals, count as applied too.
  return std::fabs(applied) > 1e-5f && base;
}

// --- Per frame -----------------------------------------------------------------------------------

bool zNetCommonPlayer::IsAirborneFromJump() const {
  // A fall counts only when it directly followed a jump. Walking off a ledge does not, so the good
  // heights go on following the player there.
  const u32 id = actionManager.GetCurrentActionID();
  return id == kActionJump || (id == kActionFall && actionManager.prevActionID == kActionJump);
}

// First part of the frame. Fly mode is settled before anything moves, the AI writes its input
// before control is read inside xEntMove, and carrying and launching move the model before its own
// movement.
void zNetCommonPlayer::DefaultBeginUpdate(float dt) {
  Update_FlyCheatMode(dt);
  zNetPlayer::DefaultBeginUpdate(dt);
  if (shouldFaceCamera) shouldFaceCamera = false;  // no viewport camera to face here
  if (IsAI()) {
    // Last frame's AI buttons are cleared before the AI runs, so a button stays down only while
    // the AI presses it again.
    if (auto* ai = dynamic_cast<zPlayerInputAI*>(playerInput)) ai->ClearButtons();
    playerAI.Update(dt);
  }
  UpdatePlayerDrive(dt);
  // Holds the position before the drive and becomes the difference two lines on, so it ends as the
  // distance the carrier moved the player. If DriveCauseMove ran, the displacement it stored
  // replaces that difference, and the flag is cleared for the next frame.
  drivenBydpos = GetPosition();
  xEntDriveUpdate(&drv, CurrentScene(), dt);
  drivenBydpos = GetPosition() - drivenBydpos;
  if (neoMountMoved) drivenBydpos = vazUruviDpos;
  neoMountMoved = false;
  if (launched) UpdateLaunch(dt);
  if (!hidden && xBaseIsEnabled(this)) xEntMove(this, CurrentScene(), dt);
  if (frame) update_motion = GetPosition() - frame->oldmat.pos;
  curWallNetPosition.UpdatePosition(GetPosition(), eWallNetUserType_Player, this);
}

void zNetCommonPlayer::DefaultMove(xScene* scene, float dt, xEntFrame* f) {
  // Control comes first because HandleMovement adds gravity, clip motion and push-off to the
  // velocity and displacement that control may have set.
  HandleControl(dt);
  HandleMovement(scene, dt, f);
}

void zNetCommonPlayer::HandleControl(float dt) {
  if (playerInput && !IsDead() && !(xEntGetAnimFlags(this) & 0x80)) {
    const xVec2 stick = playerInput->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME);
    AbsControl(stick.x, stick.y, dt);
  } else {
    // A dead player, one without input, or one whose animation has flag 0x80 still gets an
    // AbsControl call, with a centred stick, so the per-frame work in it goes on.
    AbsControl(0.0f, 0.0f, dt);
  }
}

void zNetCommonPlayer::HandleMovement(xScene* scene, float dt, xEntFrame* f) {
  if (!f) return;
  if (cheatMode && playerInput) {
    zNetPlayer* driver = this;
    zPlayerContainer* c = globals.players;
    for (int i = 0; c && i < c->numPlayers; ++i) {
      zNetPlayer* o = (*c)[i];
      if (o && o != this && o->IsAI() && o->cheatMode && o->playerInput) {
        driver = o;
        break;
      }
    }
    if (driver != this || !IsAI()) {
      zPlayerInput* in = driver->playerInput;
      const bool turbo = in->On(zPlayerInputNS::GAMEACTION_FLYCHEAT_TURBO, false, true);
      // Climbing runs at 10.92 units per second, or 54.6 with turbo; at a dt of 0.05 the turbo
      // step is 2.73.
      const float step = (kFlyClimb + (turbo ? kFlyTurbo : 0.0f)) * dt;
      if (in->FlyCheatUp()) f->dpos.y += step;
      if (in->FlyCheatDown()) f->dpos.y -= step;
      f->mode |= kEntFrameDPos;
    }
  }
  // The fly climb above works without the physics flag; turning, gravity, clip motion and push-off
  // below all need it.
  if (!(pflags & kEntPFlagPhysics)) return;
  // The turn goes on each frame until xEntTurnToFace reports that it is done, which clears the
  // request made by SetTurnToFaceDir.
  if (shouldTurnToFace) shouldTurnToFace = !xEntTurnToFace(this, &turnToFaceDir, turnToFaceSpeed, dt);
  const xAnimFile* file = CurrentFile(this);
  const bool noGravity = file && file->IsFlagNoGravity();
  // Gravity builds up in the velocity only while the player is off the floor and nothing suspends
  // it: fly mode, the disabled flag or a clip marked as free of gravity.
  if (!cheatMode && !(zPlayerFlags & kPlayerGravityDisabled) && !GetFloorCollision() && !noGravity) {
    f->mode |= 0x4;
    // Gravity pulls down whatever the sign of the setting.
    f->vel.y -= std::fabs(scene ? scene->gravity : 0.0f) * dt;
  }
  ApplyAnimPhysics(dt);
  xEntApplyPhysics(this, scene, dt);
  PushOffOfCharacters(dt);
}

// Moves the player by what his clip's physics track did since the last frame. Just the first clip
// of the first single is read, so blended-in animations add nothing.
void zNetCommonPlayer::ApplyAnimPhysics(float) {
  if (!frame) return;
  const xAnimFile* file = CurrentFile(this);
  // Clears vertical speed gathered before such a clip began, so the player does not keep falling
  // through it. It stands before the early return below so that it also works without track data.
  if (file && file->IsFlagNoGravity()) frame->vel.y = 0.0f;
  const xMat4x3* m = GetMat();
  const xAnimSingle* s = CurrentSingle(this);
  const World::ComboAnimBlobAssetV2* clip = file && file->RawData ? file->RawData[0] : nullptr;
  // A negative LastTime gives no earlier sample to subtract, so no step can be taken from it.
  if (!s || !clip || s->LastTime < 0.0f) return;
  float t0[3] = {0, 0, 0}, t1[3] = {0, 0, 0};
  float h0 = 0.0f, h1 = 0.0f;
  if (clip->GetAnimPhysFlagTrans()) {
    clip->RefEvalAnimationPhysics(s->LastTime, t0, nullptr, nullptr);
    clip->RefEvalAnimationPhysics(s->Time, t1, nullptr, nullptr);
    // The track is sampled at both times and only the difference is used, then turned from the
    // player's space into the world's. A forward value of 1.0 last frame and 1.2 now moves the
    // player 0.2 along his own facing.
    const xVec3 d{t1[0] - t0[0], t1[1] - t0[1], t1[2] - t0[2]};
    xVec3 world;
    xMat3x3RMulVec(&world, m, &d);
    frame->dpos += world;
    frame->mode |= kEntFrameDPos;
  }
  if (clip->GetAnimPhysFlagYaw()) {
    clip->RefEvalAnimationPhysics(s->LastTime, nullptr, &h0, nullptr);
    clip->RefEvalAnimationPhysics(s->Time, nullptr, &h1, nullptr);
    frame->rot.angle += h1 - h0;
  }
}

// Slides the player off the head of an NPC or another player, so that nobody can stand there. The
// push is 5 units per second, horizontal, away from the other's position.
void zNetCommonPlayer::PushOffOfCharacters(float dt) {
  bool onOne = false;
  if (GetFloorCollision()) {
    if (xEnt* floorEnt = GetFloorEntity()) {
      const bool npc = floorEnt->baseType == Util::RTTID_NPC_Entity;
      const bool player = floorEnt->baseType == kBaseTypePlayer && floorEnt != this;
      if (npc || player) {
        onOne = true;
        pushedPlayerEnemyPos = floorEnt->GetPosition();
      }
    }
  }
  // The push lasts one frame longer than the contact, using the position remembered from the last
  // contact.
  if ((onOne || pushedPlayerLastFrame) && frame) {
    xVec3 d = GetPosition() - pushedPlayerEnemyPos;
    d.y = 0.0f;
    // Straight above the other character there is no horizontal direction, so the player's own
    // facing is used.
    d = Length2(d) > 0.0f ? Normalised(d) : GetMat()->at;
    frame->dpos += d * (kPushOffSpeed * dt);
    frame->mode |= kEntFrameDPos;
  }
  pushedPlayerLastFrame = onOne;
}

void zNetCommonPlayer::DefaultUpdate(float dt) {
  zNetPlayer::DefaultUpdate(dt);
  if (hitTimer > 0.0f) hitTimer = std::fmax(0.0f, hitTimer - dt);
  if (!IsBadlyHurt()) extraIdleTimer += dt;
  const bool moved = frame && Length2(GetPosition() - frame->oldmat.pos) > 0.0f;
  if (moved || !IsControlOn() || cheatMode) extraIdleTimer = 0.0f;
  CollideTrigger(CurrentScene());
  if (bounceBackTimer > 0.0f) bounceBackTimer = std::fmax(0.0f, bounceBackTimer - dt);
  // A safe entity named by an event holds back the recording of floor positions for its first
  // second, so the old floor cannot replace it at once. floor_safe_tmr is the time since a floor
  // was last recorded.
  if (GetFloorSupported() && (!floor_safe_ent || floor_safe_ent_tmr > 1.0f)) {
    SetAsSafePos();
    floor_safe_tmr = 0.0f;
    bouncedBackToSafety = 0;
  } else {
    floor_safe_tmr += dt;
  }
  floor_safe_ent_tmr += dt;
  dotData.Update(this, dt);
  newDotData.Update(this, dt);
  hotData.Update(this, dt);
  Update_Control();
  if (!cheatMode) jawFlapper.Update(dt);
  CommonPlayerHeadTrackingUpdate(dt);
  if (overlayAnimSet) {
    if (overlaySubAnimSet) overlaySubAnimSet->GetRootNode()->Update(dt);
    overlayAnimSet->GetRootNode()->Update(dt);
    voQueue.Update(dt);
  }
}

void zNetCommonPlayer::JawboneAnimateOn(const Vuva::EventAny& p) {
  constexpr float kDegToRad = 0.01745329f;
  // The event carries the movement type at byte 0, the two limits in degrees at 4 and 8, the cycle
  // period at 12, an effect id at 16 and its bone at 24. A limit of 45 becomes about 0.785
  // radians. Limits and period are set before Start, and an effect id of zero means no effect.
  jawFlapper.SetJawLimits(p.F32(4) * kDegToRad, p.F32(8) * kDegToRad, -1.0f, -1.0f);
  jawFlapper.SetJawCyclePeriod(p.F32(12), -1.0f, -1.0f, -1.0f);
  jawFlapper.jawAnimationType = static_cast<zJawFlapperNS::JawBoneMovementType>(p.U32(0));
  if (const u64 fx = p.U64(16)) jawFlapper.SetupFXAtBone(zSceneFindObject(fx), p.S32(24));
  jawFlapper.Start();
}

void zNetCommonPlayer::CommonPlayerHeadTrackingUpdate(float dt) {
  if (cheatMode) return;
  headTracker.Update(dt);
  const auto centreOf = [](xEnt* ent) {
    Math::Vector c;
    xEntGetCenterFromAABB(ent, c);
    return xVec3{c.x, c.y, c.z};
  };
  // The point is read again each frame so that the gaze follows a moving entity.
  if (headTrackData.headTrackPoiEnt) headTrackData.SetPOI(centreOf(headTrackData.headTrackPoiEnt));
  xVec3 poi;
  headTrackData.GetPOI(poi);
  // An entity set by the PlayerLookAt event wins over the ordinary point. The blend reset is
  // passed on once and then cleared, otherwise the blend would start again each frame.
  if (xEnt* look = headTrackData.GetHeadTrackOverrideEnt()) {
    poi = centreOf(look);
    headTrackData.HeadTrackingSetFocusVec(&poi, headTrackData.ShouldResetBlend());
    headTrackData.ClearResetBlendInfo();
  }
  if (headTrackData.IsHeadTrackingOn()) headTracker.LookAtLocation(poi, headTrackData.headTrackBlendToLookAt, false);
}

void zNetCommonPlayer::DefaultEndUpdate(float dt) {
  if (cheatMode && frame) frame->vel = {0, 0, 0};
  zCombatSystemUpdateEntity(this, dt);
  // During a jump the goals stay where they were at take-off while the smoothing goes on, so users
  // of these heights do not bob with each jump.
  if (!IsAirborneFromJump()) {
    lastGoodY.SetGoal(GetPosition().y);
    Math::Vector centre;
    GetCenterPos(centre);
    lastGoodYCenter.SetGoal(centre.y);
  }
  lastGoodY.Update(dt);
  lastGoodYCenter.Update(dt);
  // Standing on a net at least 0.2 from its walls is a supported position.
  const zWallNet* net = curWallNetPosition.isOnWallNet ? curWallNetPosition.curWallNet : nullptr;
  // The distance is squared, so 0.2 is squared as well and the limit is 0.04. No position is
  // stored when the net finds no closest edge.
  float wallDist2 = 0.0f;
  if (GetFloorCollision() && GetFloorSupported() && net &&
      net->FindClosestBoundEdgeIDXZ(GetPosition(), nullptr, nullptr, nullptr, nullptr, &wallDist2) &&
      wallDist2 >= 0.2f * 0.2f)
    lastSupportedPos = GetPosition();
  zNetPlayer::DefaultEndUpdate(dt);
  // Time limit for a scripted move: MoveToTarget sets 15 seconds for a human player, and when they
  // run out the done event gives him his pad back even if he never arrived.
  if (moveToTargetTimer > 0.0f) {
    moveToTargetTimer -= dt;
    if (moveToTargetTimer <= 0.0f) zEntEvent(this, this, zEntEvents::PlayerAICommandDone);
  }
  for (zEnt* e : animSyncObjects)
    if (e) e->UpdateSyncPlayerAnim(dt);
}

void zNetCommonPlayer::DefaultUpdateFall(float dt) {
  if (GetFloorSupported())
    fallingTime = 0.0f;
  else
    fallingTime += dt;
}

// During a jump this is the smoothed height from take-off, otherwise the real one.
float zNetCommonPlayer::GetLastGoodY() { return IsAirborneFromJump() ? lastGoodY.mCurrent : GetPosition().y; }

float zNetCommonPlayer::GetLastGoodYCenter() {
  if (IsAirborneFromJump()) return lastGoodYCenter.mCurrent;
  Math::Vector centre;
  GetCenterPos(centre);
  return centre.y;
}

// --- Positions -----------------------------------------------------------------------------------

void zNetCommonPlayer::SetPlayerTransform(const xMat4x3* t, const xVec3* axis, const float* angle) {
  World::xJQModel* model = jqModel.data;
  // The old frame position is moved along with the model, so the jump to the new place is not
  // taken for movement made in this frame.
  if (!t || !model) return;
  model->Mat.pos = t->pos;
  if (frame) {
    frame->oldmat.pos = t->pos;
    if (axis && angle) {
      frame->rot.axis = *axis;
      frame->rot.angle = *angle;
    } else {
      // Without a given axis and angle, the turn is taken from the matrix and stored as a turn
      // about the upward axis. An axis pointing down means the same turn with the opposite sign,
      // hence the second negation.
      xVec3 a;
      float ang;
      xMat3x3GetRotC(t, &a, &ang);
      ang = -ang;
      if (a.y < 0.0f) ang = -ang;
      frame->rot.axis = {0.0f, 1.0f, 0.0f};
      frame->rot.angle = ang;
    }
  }
  xMat3x3Copy(&model->Mat, t);
}

void zNetCommonPlayer::SetAsSafePos() {
  // The newest position is always in slot 0, and older slots take it over only once it has moved
  // away from slot 1. The distance is squared: 1 unit apart gives 1.0 and shifts the trail by one,
  // 0.5 apart gives 0.25 and only slot 0 changes, and 2 apart gives 4.0, a jump, so the old trail
  // is overwritten.
  const float d = Length2(floor_safe_vec[0] - floor_safe_vec[1]);
  if (d > 3.0f) {
    for (int i = 1; i < kSafePositions; ++i) floor_safe_vec[i] = floor_safe_vec[0];
  } else if (d > 0.5f) {
    for (int i = kSafePositions - 1; i > 0; --i) floor_safe_vec[i] = floor_safe_vec[i - 1];
  }
  floor_safe_vec[0] = GetPosition();
}

// The named entity is used while it was named no earlier than the last safe floor: 0.4 seconds ago
// against a floor 0.9 seconds ago gives the entity's present place. Both timers grow alike off
// safe ground, so the choice holds until a new floor sets floor_safe_tmr to zero.
xVec3 zNetCommonPlayer::GetSafePos() {
  if (floor_safe_ent && !(floor_safe_ent_tmr > floor_safe_tmr)) {
    floor_safe_ent_pos = floor_safe_ent->GetPosition();
    return floor_safe_ent_pos;
  }
  return floor_safe_vec[0];
}

void zNetCommonPlayer::SetTurnToFaceDir(const xVec3& dir, float turnSpeed, bool allowAbort) {
  shouldTurnToFace = true;
  turnToFaceDir = dir;
  turnToFaceSpeed = turnSpeed;
  allowTurnToFaceAbort = allowAbort;
}

void zNetCommonPlayer::HandleArrive(xBase* sender) {
  autoMoveSpeed = 0.0f;
  autoMoveMode = eAutoMoveOff;
  zEntEvent(sender, this, zEntEvents::Arrive);
}

float zNetCommonPlayer::GetNoiseLevel() const {
  const xAnimSingle* s = CurrentSingle(this);
  if (actionManager.GetCurrentActionID() != kActionRun || !s) return 0.0f;
  // Maps the run animation's speed to noise: 1.0 gives 0, 1.25 gives 0.5 and 1.5 gives 1. The
  // value is not clamped, so speeds outside that range go below 0 or above 1.
  return (s->CurrentSpeed - 1.0f) / 0.5f;
}

void zNetCommonPlayer::AddAnimSyncObject(zEnt* ent) {
  // An object already in the list is not added twice, since it would then be updated twice a
  // frame. The list keeps plain pointers that DefaultEndUpdate calls through, so an object must be
  // removed before it is destroyed.
  for (zEnt* e : animSyncObjects)
    if (e == ent) return;
  for (int i = kAnimSyncObjects - 1; i >= 0; --i)
    if (!animSyncObjects[i]) {
      animSyncObjects[i] = ent;
      return;
    }
  OSReport("player %d: %d objects already follow its animation, one more is refused\n", playerIndex,
           kAnimSyncObjects);
}

void zNetCommonPlayer::RemoveAnimSyncObject(zEnt* ent) {
  for (zEnt*& e : animSyncObjects)
    if (e == ent) e = nullptr;
}

// --- Driving -------------------------------------------------------------------------------------

void zNetCommonPlayer::DriveCauseMove(xMat4x3* parent, xMat4x3*, xMat4x3* lastMat, xMat4x3*, bool rotate, bool yaw,
                                      float, int, float) {
  // Called to carry the player along with what he stands on or rides. In a jump, a fall, a launch
  // or fly mode he moves on his own and is not carried.
  const u32 id = actionManager.GetCurrentActionID();
  World::xJQModel* model = jqModel.data;
  if (id == kActionJump || id == kActionFall || launched || cheatMode || !model || !parent || !lastMat) return;
  xMat4x3 r;
  // lastMat is the inverse of the parent's earlier matrix, as its inversion further down shows.
  // Combined with the present matrix it gives only what the parent did since then; an unmoved
  // parent gives no displacement.
  xMat4x3Mul(&r, lastMat, parent);
  xMat4x3 moved;
  xMat4x3Mul(&moved, &model->Mat, &r);
  const xVec3 displacement = moved.pos - model->Mat.pos;
  // The scale is saved because the orthonormalising at the end removes it; it is multiplied back
  // in afterwards.
  xVec3 scale;
  xMat3x3GetScale(&model->Mat, &scale);
  if (rotate && !yaw) {
    if (transl) {
      xVec3 d = displacement;
      transl(this, &d, &r);
    } else {
      model->Mat = moved;
    }
  } else {
    xVec3 p;
    xMat3x3RMulVec(&p, &r, &model->Mat.pos);
    model->Mat.pos = p + r.pos;
    if (yaw) {
      xMat3x3 a, b;
      xMat3x3Normalize(&a, parent);
      xMat4x3 inv;
      xMat4x3OrthoInv(&inv, lastMat);
      xMat3x3Normalize(&b, &inv);
      // Only the change of heading is taken over, so a tilting carrier does not tilt the player.
      // From 10 to 15 degrees he turns by 5; from 175 to -175 the difference is -350, which is the
      // same turn as 10.
      const float d = std::atan2(a.at.x, a.at.z) - std::atan2(b.at.x, b.at.z);
      xMat3x3RMulRotY(&model->Mat, &model->Mat, d);
    }
  }
  xMat4x3Orthonormalize(&model->Mat, &model->Mat);
  xMat3x3MulScaleC(&model->Mat, &model->Mat, scale.x, scale.y, scale.z);
  // Kept for the next DefaultBeginUpdate, which reports it as the carried distance.
  vazUruviDpos = displacement;
  neoMountMoved = true;
}

void zNetCommonPlayer::Launch(const xVec3& velocity) {
  if (!jqModel.data || cheatMode) return;
  // A second launch in mid-air changes the velocity but keeps the first starting height, so the
  // player still lands on the level he left.
  if (!launched) launchFloorY = GetPosition().y;
  launched = true;
  launchVelocity = velocity;
}

void zNetCommonPlayer::UpdateLaunch(float dt) {
  World::xJQModel* model = jqModel.data;
  if (!model || cheatMode) {
    launched = false;
    return;
  }
  // Gravity pulls down whatever the sign of the setting.
  launchVelocity.y -= std::fabs(globals.sceneCur ? globals.sceneCur->gravity : 0.0f) * dt;
  // The model is moved directly, after the velocity has taken this frame's gravity. At 10 up, a
  // gravity of 10 and a dt of 0.1, the speed becomes 9 and the rise 0.9.
  xVec3& pos = model->Mat.pos;
  pos += launchVelocity * dt;
  // Landing needs both the starting height and a downward or zero speed. The second test keeps the
  // launch from ending while the player is still rising.
  if (pos.y > launchFloorY || launchVelocity.y > 0.0f) return;
  pos.y = launchFloorY;
  launched = false;
  launchVelocity = {0, 0, 0};
  // Speed that gravity gathered in the frame during the flight must not carry on after landing.
  if (frame) frame->vel = {0, 0, 0};
  OSReport("player %d: lands at (%.2f, %.2f, %.2f)\n", playerIndex + 1, pos.x, pos.y, pos.z);
}

// --- Rumble, cheats, bones -------------------------------------------------------------------------

void zNetCommonPlayer::SetupRumbles() {
  for (int i = 0; i < kRumbleTypes; ++i) rumbleEffects[i] = zSceneFindObject(kRumbleNames[i]);
}

void zNetCommonPlayer::Rumble(u32 rumbleType) {
  // AI players have nobody to feel the rumble. Disabled pads, GameCube controllers and Wii Classic
  // Controllers are left out just below.
  if (IsAI() || rumbleType >= kRumbleTypes || !rumbleEffects[rumbleType] || !playerInput) return;
  if (playerInput->IsPadDisabled() || playerInput->IsGamecubeControllerEnabled() ||
      playerInput->IsWiiClassicControllerEnabled())
    return;
  xRumbleAdd(rumbleEffects[rumbleType], playerInput);
}

namespace {
// A line of white text over the picture's top left, drawn this frame.
void DrawFlyingText(const char* text) {
  const xfont font = xfont::create(0, 0.025f, 0.035f, 0.0f, xColor{0xFFFFFFFFu}, basic_rect{0, 0, 1, 1},
                                   xColor{0x000000FFu}, 2.0f, 2.0f);
  xtextbox tb = xtextbox::create(font, basic_rect{0.1f, 0.1f, 0.8f, 0.1f}, 0, 0, 0, 0, 0, 0);
  tb.set_text(text);
  tb.render(true);
}
}  // namespace

// A flying player must not be carried, so every tie to a mount or moving floor is cut as the mode
// begins.
void zNetCommonPlayer::TurnedOnCheatMode() {
  mountDrive = false;
  floorMount = nullptr;
  DriveDetach();
}

void zNetCommonPlayer::Update_FlyCheatMode(float) {
  if (!playerInput) return;
  if (cheatMode) {
    char line[64];
    std::snprintf(line, sizeof line, "\nPlayer #%d is a cheater. Flying", playerIndex + 1);
    DrawFlyingText(line);
  }
  // Without master cheats the buttons are ignored, but a fly mode that is already on stays on and
  // its text is still drawn.
  if (!globals.bAllowMasterCheats) return;
  if (playerInput->FlyCheat()) {
    if (!cheatMode) {
      hitTimer = 0.0f;
      currentHitType = eHitType_None;
      if (frame) frame->vel = {0, 0, 0};
      cheatMode = true;
      TurnedOnCheatMode();
    } else {
      cheatMode = false;
      FlyModeEnded();
    }
  }
  // This second button brings visible AI players into the state this player is in after his own
  // toggle above. While he flies they are moved to his place and fly too; while he does not, those
  // flying are stopped.
  if (!playerInput->FlyCheatAI()) return;
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && i < c->numPlayers; ++i) {
    auto* o = dynamic_cast<zNetCommonPlayer*>((*c)[i]);
    if (!o || o == this || !o->IsAI() || !o->IsVisible()) continue;
    if (!cheatMode && o->cheatMode) {
      o->cheatMode = false;
      o->FlyModeEnded();
    } else if (cheatMode && !o->cheatMode && o->jqModel.data) {
      o->jqModel.data->Mat.pos = GetPosition();
      o->cheatMode = true;
      o->TurnedOnCheatMode();
    }
  }
}

// Vertical movement for a player who does not walk: on the floor all speed is cleared, so nothing
// slides or builds up, and off it gravity adds to the fall each frame.
void zNetCommonPlayer::NoMoveStep(float dt) {
  if (!frame) return;
  if (GetFloorCollision()) {
    frame->vel = {0, 0, 0};
    return;
  }
  // Gravity pulls down whatever the sign of the setting.
  frame->vel.y -= std::fabs(globals.sceneCur ? globals.sceneCur->gravity : 0.0f) * dt;
  frame->mode |= 0x4;
}

void zNetCommonPlayer::FlyStep(float magnitude, const xVec3& dir, float dt) {
  if (!frame) return;
  const float speedNow = playerInput && playerInput->FlyCheatBoost() ? kFlyBoostSpeed : kFlySpeed;
  float vertical = 0.0f;
  if (playerInput && playerInput->FlyCheatUp()) vertical += 1.0f;
  if (playerInput && playerInput->FlyCheatDown()) vertical -= 1.0f;
  // This replaces the displacement gathered so far in the frame, so it must run before the steps
  // that add to it. The stick sets the horizontal speed, and up and down pressed together cancel
  // out.
  frame->dpos = xVec3{dir.x * magnitude * speedNow, vertical * speedNow, dir.z * magnitude * speedNow} * dt;
  frame->mode |= kEntFrameDPos;
  World::xJQModel* model = jqModel.data;
  // The facing changes only while the stick is pushed, so the player keeps his last heading when
  // it is released.
  if (std::fabs(magnitude) > 1e-5f && model) {
    model->Mat.at = dir;
    model->Mat.up = {0.0f, 1.0f, 0.0f};
    const xVec3& u = model->Mat.up;
    // The cross product of up and the facing: up (0, 1, 0) and facing (0, 0, 1) give left (1, 0,
    // 0). It needs dir to be horizontal and of length one for the matrix to stay a pure rotation.
    model->Mat.left = {u.y * dir.z - u.z * dir.y, u.z * dir.x - u.x * dir.z, u.x * dir.y - u.y * dir.x};
  }
}

void zNetCommonPlayer::BeforeAnimMatrices(xQuat* quat, xVec3* scale, xVec3* tran, int boneCount) {
  if (overlayAnimSet) {
    // The overlay trees layered over the body's pose, in place: the main
    // set's, then the sub set's.
    auto* r = reinterpret_cast<float*>(quat);
    auto* s = reinterpret_cast<float*>(scale);
    auto* t = reinterpret_cast<float*>(tran);
    constexpr int kStride = static_cast<int>(sizeof(xVec3));
    const World::AnimRSTNode pose(r, s, t, kStride, boneCount);
    const Graphics::Skeleton* skeleton = jqModel.data ? xModelRender().GetSkeleton(*jqModel.data) : nullptr;
    for (OverlayAnimationSetEntity* set : {overlayAnimSet, overlaySubAnimSet})
      if (set) set->GetRootNode()->EvaluateX(pose, skeleton, r, s, t, kStride, boneCount);
  }
  // The jaw comes after the overlays, so that they cannot write over its rotation.
  jawFlapper.ApplyBoneModificationBeforeAnimatrices(jqModel.data, quat, boneCount);
}

void zNetCommonPlayer::AfterAnimMatrices(xAnimPlay* play, Math::Matrix43* skinMat, xQuat*, xVec3*, xVec3*, int) {
  if (cheatMode) return;
  // Each animation permits head turning through flag 0x400. Without it tracking is switched off
  // rather than merely skipped, so the tracker's state matches what is drawn.
  if (xEntGetAnimFlags(this) & 0x400)
    headTracker.ApplyBoneModificationAfterAnimatrices(play, skinMat);
  else
    headTracker.trackingState = zBoneTracker::TRACKING_OFF;
  if (ragdollState != RAGDOLL_OFF) UpdateRagdoll(globals.update_dt, 0, false);
}

void BeforeAnimMatricesWrapper(xAnimPlay* play, xQuat* quat, xVec3* scale, xVec3* tran, int boneCount) {
  if (zNetCommonPlayer* p = OwnerOf(play)) p->BeforeAnimMatrices(quat, scale, tran, boneCount);
}

void AfterAnimMatricesWrapper(xAnimPlay* play, Math::Matrix43* skinMat, xQuat* quat, xVec3* scale, xVec3* tran,
                              int boneCount) {
  if (zNetCommonPlayer* p = OwnerOf(play)) p->AfterAnimMatrices(play, skinMat, quat, scale, tran, boneCount);
}

// --- Save data -----------------------------------------------------------------------------------

void zNetCommonPlayer::Save(xSerial* s) {
  // The maximum is the one value written at this level, and Load must read exactly the same.
  // Current hit points are not saved; a loaded player starts full.
  if (s) s->Write(GetMaxHitPoints());
}

void zNetCommonPlayer::Load(xSerial* s) {
  float max = 0.0f;
  if (s) s->Read(&max);
  SetMaxHitPoints(max);
  SetCurHitPoints(GetMaxHitPoints());
}

// --- Events --------------------------------------------------------------------------------------

void zNetCommonPlayer::SetPlayerPosition(Vuva::EventAny* p) {
  if (!p) return;
  // The target is an entity (its place and the yaw of its matrix) or a
  // direction marker (its place and yaw), as checkpoints name.
  xBase* object = zSceneFindObject(p->U64(0));
  World::xJQModel* model = jqModel.data;
  if (!object || !model) return;
  xVec3 euler{0.0f, 0.0f, 0.0f};
  xVec3 pos;
  if (auto* target = xBaseAsEnt(object)) {
    // Of the target's rotation only the yaw is used, so the player arrives upright even when the
    // target is tilted.
    xMat3x3GetEuler(target->GetMat(), &euler);
    pos = target->GetPosition();
  } else if (!zDirectionGetPlace(object, pos, euler.x)) {
    return;
  }
  const bool keepCamera = p->Bool(8) || !HasViewport();
  xMat4x3 t;
  xMat3x3Euler(&t, euler.x, 0.0f, 0.0f);
  t.pos = pos;
  const xVec3 up{0.0f, 1.0f, 0.0f};
  SetPlayerTransform(&t, &up, &euler.x);
  trigLastFramePos.x = 1e38f;
  // Placed anew: viewport 0's cameras start over.
  if (!keepCamera)
    if (zCam* cam = zViewportGetCamera(0)) cam->zCamSetCamera(0, true);
  // All ties to the old mount are cut, or it would go on carrying the player from his new place.
  // The driver gets its event while drv still names it.
  mountDrive = false;
  floorMount = nullptr;
  DriveDetach();
  if (drv.driver) {
    zEntEvent(this, drv.driver, zEntEvents::Dismount);
    xEntDriveDismount(&drv, 0.0f);
  }
}

void zNetCommonPlayer::OverlayEvent(u32 event, const Vuva::EventAny* p) {
  constexpr float kOverlayFade = 0.15f;
  if (event == zEntEvents::AnimOverlaySwapSet) {
    // The old sets are stopped before their pointers are replaced, since afterwards nothing here
    // could reach them. An event without parameters leaves the player with no sets.
    if (overlayAnimSet || overlaySubAnimSet) {
      OverlayStopGroup(overlayAnimSet, overlaySubAnimSet, eOverlayGroup_All, this);
      voQueue.Reset();
    }
    overlayAnimSet = p ? OverlayAnimationSetEntity::Find(p->U64(0)) : nullptr;
    overlaySubAnimSet = p ? OverlayAnimationSetEntity::Find(p->U64(8)) : nullptr;
    return;
  }
  if (!p) return;
  const u32 id = p->U32(0);
  switch (event) {
    case zEntEvents::AnimOverlayPlay: {
      if (!overlayAnimSet) return;
      u64 sound = 0;
      s32 priority = 0;
      float timeOut = 0.0f;
      bool isVO = false;
      OverlayAnimationSetEntity* set =
          OverlayVOLookup(overlayAnimSet, overlaySubAnimSet, id, sound, priority, timeOut, isVO);
      // Spoken lines go into the queue with their priority and time-out, so that they wait for
      // each other. Other overlays start at once, with a fade of 0.15 seconds at each end.
      if (isVO)
        voQueue.AddEntry(id, zVOQueue::FindSound(sound), static_cast<u32>(priority), timeOut, p->Bool(6));
      else
        set->PlayOverlayAnimation(id, this, true, -1.0f, false, false, kOverlayFade, kOverlayFade);
      return;
    }
    case zEntEvents::AnimOverlayPlayNoSound:
      if (OverlayAnimationSetEntity* set = OverlaySetHolding(overlayAnimSet, overlaySubAnimSet, id))
        set->PlayOverlayAnimation(id, this, false, p->F32(4), false, false, kOverlayFade, kOverlayFade);
      return;
    case zEntEvents::AnimOverlayStop:
      if (id == eOverlayGroup_VoiceOver)
        voQueue.Reset();
      else
        OverlayStopGroup(overlayAnimSet, overlaySubAnimSet, id, this);
      return;
    case zEntEvents::AnimOverlayStopNoSound:
      OverlayStopGroup(overlayAnimSet, overlaySubAnimSet, id, this);
      return;
    case zEntEvents::AnimOverlayVOFinished:
      if (OverlayAnimationSetEntity* set = OverlaySetHolding(overlayAnimSet, overlaySubAnimSet, id))
        set->OverlayVOHasFinished(id, this);
      return;
    default:
      return;
  }
}

void zNetCommonPlayer::HandleEvent(xBase* from, u32 event, Vuva::EventAny* p) {
  // An AI player's helper sees the event first. In the switch, a case that breaks goes on to the
  // base class at the end, while a case that returns has handled the event fully and hides it from
  // the base.
  if (IsAI()) playerAI.HandleEvent(from, event, p);
  switch (event) {
    case zEntEvents::ControlOff:
    case zEntEvents::ControlOn:
      autoMoveSpeed = 0.0f;
      autoMoveMode = eAutoMoveOff;
      break;
    case zEntEvents::ApplyDamage: {
      float amount = p ? p->F32(0) : 1.0f;
      const u32 source = p ? p->U32(4) : Vuva::eHitSourceGENERAL;
      const u32 sub = p ? p->U32(8) : 0;
      const u32 flags = p ? p->U32(12) : 0;
      const xVec3 dir = p ? xVec3{p->F32(32), p->F32(36), p->F32(40)} : xVec3{0, 1, 0};
      float max = GetGameMaxMaxHealth();
      if (p && p->Bool(16) && m_playerTemplate)
        max *= m_playerTemplate->GetBuffedMaxHPScale();
      else
        max = std::fmax(max, GetCurHitPoints());
      // Negative damage heals, and is limited to what is missing: at 80 of 100, an amount of -50
      // becomes -20. An amount of zero, such as healing at full health, then ends here without a
      // hit.
      if (amount < 0.0f) amount = std::fmax(amount, GetCurHitPoints() - max);
      if (amount == 0.0f) return;
      Math::Vector centre;
      GetCenterPos(centre);
      zCombatDamageInfo info(from, SetupDamageInfo(amount, source, sub, flags), dir, {centre.x, centre.y, centre.z});
      Damage(info);
      return;
    }
    case zEntEvents::MoveToTarget: {
      xBase* target = p ? zSceneFindObject(p->U64(8)) : nullptr;
      if (!target) {
        OSReport("player %d: move to a target that is not loaded, refused\n", playerIndex);
        return;
      }
      // A human player is put on an AI pad for the walk and gets the time limit. One who is
      // already an AI keeps his pad and has no limit started here.
      if (!IsAI()) {
        SetPlayerInput(zPlayerInputNS::padManager.ClaimAIPad(this));
        moveToTargetTimer = 15.0f;
        SwitchedToAI(false);
      }
      xVec3 location, facing;
      zPlayerAIMarkerPlace(target, &location, &facing);
      playerAI.SendMoveToCommand(location, facing);
      autoMoveMode = eAutoMoveMoving;
      return;
    }
    case zEntEvents::FirstHealthPickup:
      has_picked_up_health = true;
      return;
    case zEntEvents::PlayerIncreaseMaxHealth: {
      const float limit = GetGameMaxMaxHealth();
      // The raise is cut at the game's limit: from 90 with a limit of 100, a raise of 20 gives
      // 100. A maximum already at the limit stays as it is.
      if (GetMaxHitPoints() < limit) SetMaxHitPoints(std::fmin(limit, GetMaxHitPoints() + (p ? p->F32(0) : 0.0f)));
      if (!(zPlayerFlags & kPlayerNoHealthRefill)) SetCurHitPoints(GetMaxHitPoints());
      break;
    }
    case zEntEvents::PlayerIncreaseHealth:
      GiveHealth(p ? p->F32(0) : 0.0f, false);
      break;
    case zEntEvents::PlayerIncreaseMaxHeal:
      SetCurHitPoints(GetMaxHitPoints());
      break;
    case eEvent_Reset:
    case eEvent_DebugReset:
      Reset();
      break;
    case zEntEvents::NoDamage:
      uCommonPlayerFlags |= kNoDamage;
      break;
    case zEntEvents::NoNoDamage:
      uCommonPlayerFlags &= ~kNoDamage;
      break;
    case zEntEvents::SetPlayerPosition:
      SetPlayerPosition(p);
      break;
    case zEntEvents::TeleportOtherPlayer: {
      zPlayerContainer* c = globals.players;
      // Works for exactly two players, where the index formula turns 0 into 1 and 1 into 0. A
      // hidden partner is left where he is.
      if (c && c->numPlayers == 2)
        if (auto* o = dynamic_cast<zNetCommonPlayer*>((*c)[(playerIndex + 1) % 2]); o && !o->hidden)
          o->SetPlayerPosition(p);
      break;
    }
    case zEntEvents::PlayerLookAt:
      headTrackData.SetHeadTrackOverrideEnt(p ? xBaseAsEnt(zSceneFindObject(p->U64(0))) : nullptr);
      break;
    case zEntEvents::PlayerLookAtEnd:
      headTrackData.ClearLookAt();
      break;
    case zEntEvents::JawboneAnimateOnPlayer:
      if (p) JawboneAnimateOn(*p);
      break;
    case zEntEvents::JawboneAnimateOff:
      jawFlapper.Stop();
      break;
    case kSafePlaceEvent:
      // Setting the timer to zero makes GetSafePos prefer this entity, and for the next second
      // keeps DefaultUpdate from recording the floor over it.
      if (p && p->U64(0) != 0) {
        floor_safe_ent = xBaseAsEnt(zSceneFindObject(p->U64(0)));
        floor_safe_ent_tmr = 0.0f;
      }
      break;
    case zEntEvents::AnimOverlaySwapSet:
    case zEntEvents::AnimOverlayPlay:
    case zEntEvents::AnimOverlayPlayNoSound:
    case zEntEvents::AnimOverlayStop:
    case zEntEvents::AnimOverlayStopNoSound:
    case zEntEvents::AnimOverlayVOFinished:
      OverlayEvent(event, p);
      break;
    case zEntEvents::PlayerAICommandSet:
      playerAI.SetAICommand(p ? dynamic_cast<zPlayerAICommand*>(zSceneFindObject(p->U64(0))) : nullptr);
      break;
    case zEntEvents::PlayerAICommandCancel:
      playerAI.CancelActiveCommand();
      break;
    case zEntEvents::PlayerAICommandDone:
      // The event ends a scripted move, whether by arrival or by the time limit, and returns the
      // human pad. Outside such a move it only tells the AI that its present command is finished.
      if (autoMoveMode == eAutoMoveMoving) {
        playerAI.CancelActiveCommand();
        autoMoveMode = eAutoMoveOff;
        speed = eMoveType_Idle;
        if (zPlayerInput* in = zPlayerInputNS::padManager.RestoreHumanPad(this)) {
          SetPlayerInput(in);
          SwitchedToHuman(false);
        }
        moveToTargetTimer = -1.0f;
      } else {
        playerAI.AICommandDone();
      }
      break;
    default:
      break;
  }
  zNetPlayer::HandleEvent(from, event, p);
}

// --- Players of the container --------------------------------------------------------------------

zNetCommonPlayer* GetTheOtherActivePlayer(zNetCommonPlayer* self) {
  // Takes the first other player in container order. It does not test whether he is hidden or an
  // AI.
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && i < c->numPlayers; ++i)
    if (auto* p = dynamic_cast<zNetCommonPlayer*>((*c)[i]); p && p != self) return p;
  return nullptr;
}

zNetCommonPlayer* GetPlayerByName(zNetCommonPlayer* self, ePlayerName name) {
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && i < c->numPlayers; ++i)
    if (auto* p = dynamic_cast<zNetCommonPlayer*>((*c)[i]); p && p != self && p->GetPlayerName() == name) return p;
  return nullptr;
}

zNetCommonPlayer* GetPrimaryPlayer() {
  // The primary player is whoever owns the pad at the first player's port, so the answer follows
  // the pad and not the container index. A negative port means that no pad is assigned, and the
  // result is null.
  const int port = globals.playerPort[0];
  if (port < 0) return nullptr;
  zPlayerInput* in = zPlayerInputNS::padManager.GetPadAtGamePort(static_cast<u32>(port));
  return in ? dynamic_cast<zNetCommonPlayer*>(zPlayerInputNS::padManager.GetPadOwner(in)) : nullptr;
}
