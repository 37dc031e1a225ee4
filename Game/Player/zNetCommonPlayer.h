// The common player: the base of every concrete player (the menu player,
// the fitness players). On top of the player entity it adds health and
// damage reactions with hit types and knockback, the per-frame pipeline of a
// walking character (control, movement, animation-driven physics, gravity,
// pushing off other characters), safe positions, driving by moving objects,
// rumble, the animation-matrix hooks, its events, save and load of the
// maximum health and the development fly mode.
//
//   class zMyPlayer : public zNetCommonPlayer { ... InitActions, GetGoodPos, GetCapsuleHeight, AbsControl ... };
//   player->Damage(zCombatDamageInfo(from, SetupDamageInfo(10, eHitSourceGENERAL, 0, 0)));
//   player->GiveHealth(5.0f, false);
//
// Its behaviour client (Game/Player/zPlayerAI.h) runs the player's trees.
// Its overlay animation sets play what its overlay events ask. Head
// tracking turns its head bones toward the look-at entity, the jaw flapper
// moves its jaw while it speaks. The voice-over queue and the wall-net
// position are members that do nothing until their own code
// exists. Main thread only.
#pragma once

#include "Core/x/xSpringy.h"
#include "Game/AI/zWallNet.h"
#include "Game/Player/zBoneTracker.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Player/zJawFlapper.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Sound/zVOQueue.h"

struct xQuat;
struct xAnimPlay;
class OverlayAnimationSetEntity;
namespace Math {
struct Matrix43;
}

// The parts of a player whose own code is built elsewhere: here they keep
// their place and do nothing.

class zNetCommonPlayer : public zNetPlayer {
 public:
  enum HitType {
    eHitType_None = -1,
    eHitType_Light = 0,
    eHitType_BackPlayerHit = 1,
    eHitType_FrontPlayerHit = 2,
    eHitType_InfiniteFall = 3,
    eHitType_Drown = 4,
    eHitType_Bite = 5,
    eHitType_Electric = 6,
    eHitType_Count = 7,
  };
  enum AutoMoveMode { eAutoMoveOff = 0, eAutoMoveMoving = 1, eAutoMoveInterp = 2 };
  enum MoveType {
    eMoveType_ReverseRun = -2,
    eMoveType_ReverseWalk = -1,
    eMoveType_Idle = 0,
    eMoveType_Walk = 1,
    eMoveType_Run = 2,
    eMoveType_SuperRun = 3,
  };
  // uCommonPlayerFlags bits.
  enum : u32 { kStopping = 0x10, kFlag20 = 0x20, kNoDamage = 0x2000, kFlag4000 = 0x4000 };
  // Action ids the common player compares with (Game/Player/zPlayerAction.h).
  enum : u32 { kActionRun = 2, kActionJump = 3, kActionFall = 4, kActionLand = 5, kActionDefeated = 7 };
  static constexpr int kRumbleTypes = 6;
  static constexpr int kAnimSyncObjects = 4;
  static constexpr int kSafePositions = 4;

  explicit zNetCommonPlayer(World::EntityHandleBase* handle);

  // --- Overrides of the player entity ---
  void Init(const Vuva::xEntAsset* asset) override;
  void DefaultBeginUpdate(float dt) override;
  // The head tracker's frame: its state step, then the look-at entity's (or
  // the point-of-interest entity's) centre as this frame's request.
  void CommonPlayerHeadTrackingUpdate(float dt);
  // "JawboneAnimateOnPlayer": the jaw's limits, period, mode and effect from
  // the event's words, then the jaw starts.
  void JawboneAnimateOn(const Vuva::EventAny& params);
  void DefaultUpdate(float dt) override;
  void DefaultEndUpdate(float dt) override;
  void DefaultMove(xScene* scene, float dt, xEntFrame* frame) override;
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void Reset() override;
  bool IsDead() const override;
  void Exit() override;
  void Save(xSerial* s) override;
  void Load(xSerial* s) override;
  void DefaultUpdateFall(float dt) override;
  bool Damage(const zCombatDamageInfo& info) override;
  // A damage-over-time effect request joins the player's effects.
  void ApplyDOTEffect(const zCombatDOTDescription& desc) { newDotData.ApplyDOTEffect(desc); }
  bool MountCheck(World::xJQEntity* object) override;
  void GiveHealth(float hitPoints, bool fromPickup) override;
  void RegenHealth(float regenRate, float dt) override;
  void ResetHealth() override;
  bool NeedsHealth() const override;
  bool IsFloorColliding() const override;
  bool CanSwitchPlayer() override { return autoMoveMode == eAutoMoveOff; }
  bool CanJoinDrop() override { return autoMoveMode == eAutoMoveOff && IsControlOn(); }
  void SwitchedToHuman(bool claimViewport) override;
  void SwitchedToAI(bool releaseViewport) override;
  void AddStates(xAnimTable* table) override;
  void DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* lastMat, xMat4x3* local, bool rotate, bool yaw,
                      float givenYaw, int bone, float dt) override;

  // Sends the player into the air with the velocity (a springboard's
  // launch). Nothing finds a floor under a player, so it flies under the
  // scene's gravity, carried by no driver, and lands back at the height it
  // left from, reporting where; then its driver carries it again.
  void Launch(const xVec3& velocity);
  bool IsLaunched() const { return launched; }
  // A launched player's flight for the frame (in its begin-update), and its
  // landing.
  void UpdateLaunch(float dt);

  // --- New virtual operations, in slot order ---
  virtual void AfterActionsReset() {}                                       // 1
  virtual u32 GetBehaviorSetRefHash() const { return 0; }                   // 2
  virtual u64 GetBehaviorSetID() const;                                     // 3
  virtual void HandleControl(float dt);                                     // 4
  virtual void HandleMovement(xScene* scene, float dt, xEntFrame* frame);   // 5
  virtual void ResetInvincibilityTimer();                                   // 6
  virtual xVec3 GetGoodPos(int) = 0;                                        // 7
  virtual void BeforeAnimMatrices(xQuat* quat, xVec3* scale, xVec3* tran, int boneCount);  // 8
  virtual void AfterAnimMatrices(xAnimPlay* play, Math::Matrix43* skinMat, xQuat* quat, xVec3* scale, xVec3* tran,
                                 int boneCount);  // 9
  virtual float GetCapsuleHeight() const = 0;                               // 10
  virtual void ApplyBasicPhysics(const xVec3&) {}                           // 11
  virtual void SetPlayerTransform(const xMat4x3* newTransform, const xVec3* axis, const float* angle);  // 12
  virtual bool IsLanding() const { return actionManager.GetCurrentActionID() == kActionLand; }        // 13
  virtual float GetLastGoodY();                                              // 14
  virtual float GetLastGoodYCenter();                                        // 15
  virtual int Hook16() { return 0; }                                         // 16
  virtual float GetCharacterProxyYOffset2() const { return 0.0f; }           // 17
  virtual void AbsControl(float, float, float) {}                            // 18
  virtual void UpdateStickFlick(float) {}                                    // 19
  virtual void Rumble(u32 rumbleType);                                       // 20
  virtual void SetupRumbles();                                               // 21
  virtual void TurnedOnCheatMode();                                          // 22
  virtual void FlyModeEnded() {}                                             // 23
  virtual bool Hook24() { return true; }                                     // 24

  // --- Queries and small operations ---
  bool IsBadlyHurt() const { return GetCurHitPoints() <= 0.25f * GetMaxHitPoints(); }
  float GetGameMaxMaxHealth() const;
  void SetNewHitType(HitType t) {
    if (currentHitType == eHitType_None) currentHitType = t;
  }
  HitType GetHitType() const { return currentHitType; }
  void ClearHitType() { currentHitType = eHitType_None; }
  MoveType GetSpeed() const { return speed; }
  bool Get_stopping() const { return (uCommonPlayerFlags & kStopping) != 0; }
  void Clear_stopping() { uCommonPlayerFlags &= ~kStopping; }
  void SetTurnToFaceDir(const xVec3& dir, float turnSpeed, bool allowAbort);
  void HandleArrive(xBase* sender);
  float GetNoiseLevel() const;
  // Refused (with a report) when all four entries are taken.
  void AddAnimSyncObject(zEnt* ent);
  void RemoveAnimSyncObject(zEnt* ent);
  void SetAsSafePos();
  xVec3 GetSafePos();
  bool IsAirborneFromJump() const;
  void ApplyAnimPhysics(float dt);
  void PushOffOfCharacters(float dt);
  void Update_FlyCheatMode(float dt);
  void SetPlayerPosition(Vuva::EventAny* params);
  // The overlay events: swapping sets, playing (voice-over lines to the
  // queue), stopping groups, a finished voice-over.
  void OverlayEvent(u32 event, const Vuva::EventAny* params);
  // The control step of a player the stick does not move: on the floor its
  // frame velocity is zero; in the air gravity (downward whatever the sign
  // of the scene's setting) pulls it down.
  void NoMoveStep(float dt);
  // The control step of the fly mode: the stick (magnitude, ground
  // direction dir) moves the player 10 units a second, 40 while the fly
  // boost is held, the fly buttons up and down; a pushed stick turns the
  // player to face dir.
  void FlyStep(float magnitude, const xVec3& dir, float dt);

  // --- Fields ---
  zPlayerAI playerAI;
  float moveToTargetTimer = -1.0f;
  u32 lastDamageType = 0;
  u32 lastDamageSubType = 0;
  bool has_picked_up_health = false;
  float healthRegenRate = 0.0f;
  float healthRegenWait = 0.0f;
  DamageOverTime dotData;
  HealOverTime hotData;
  zCombatDOT newDotData;
  xSpringyF32 lastGoodY{};
  xSpringyF32 lastGoodYCenter{};
  xVec3 lastSupportedPos{0, 0, 0};
  xVec3 drivenBydpos{0, 0, 0};
  xVec3 vazUruviDpos{0, 0, 0};
  bool neoMountMoved = false;
  // A launched player's flight: its velocity and the height it lands at.
  bool launched = false;
  xVec3 launchVelocity{0, 0, 0};
  float launchFloorY = 0.0f;
  zWallNetPosition curWallNetPosition;
  HitType currentHitType = eHitType_None;
  xVec3 damageVec{0, 0, 0};
  float hitTimer = 0.0f;
  float autoMoveSpeed = 0.0f;
  AutoMoveMode autoMoveMode = eAutoMoveOff;
  float extraIdleTimer = 0.0f;
  float walkLerp = 0.0f;
  MoveType speed = eMoveType_Idle;
  MoveType lastSpeed = eMoveType_Idle;
  u32 uCommonPlayerFlags = 0;
  xMat4x3 playerAbsMat{};
  float maxVelmag = 0.0f;
  float leanLerp = 0.0f;
  bool shouldTurnToFace = false;
  bool allowTurnToFaceAbort = false;
  xVec3 turnToFaceDir{0, 0, 0};
  float turnToFaceSpeed = 0.0f;
  bool shouldFaceCamera = false;
  float shouldFaceCameraSpeed = 0.0f;
  float lastMag = 0.0f;
  float lastAngle = 0.0f;
  float runTimer = 0.0f;
  float stickMagnitude = 0.0f;
  float stickAngle = 0.0f;
  // Analog control tuning; the fifth element scales the AI's walking stick.
  float moveSpeedNormal[6] = {};
  zPlayerConstrainer constrainer;
  bool pushedPlayerLastFrame = false;
  xVec3 pushedPlayerEnemyPos{0, 0, 0};
  int bouncedBackToSafety = 0;
  float bounceBackTimer = 0.0f;
  xVec3 floor_safe_vec[kSafePositions] = {};
  float floor_safe_tmr = 0.0f;
  xEnt* floor_safe_ent = nullptr;
  xVec3 floor_safe_ent_pos{0, 0, 0};
  float floor_safe_ent_tmr = 0.0f;
  zEnt* animSyncObjects[kAnimSyncObjects] = {};
  zJawFlapper jawFlapper;
  zBoneTracker headTracker;
  zHeadTrackData headTrackData;
  // The overlay sets (the character asset's, or those an event swaps in)
  // and the queue their voice-over lines wait in.
  OverlayAnimationSetEntity* overlayAnimSet = nullptr;
  OverlayAnimationSetEntity* overlaySubAnimSet = nullptr;
  zVOQueue voQueue;

  // The shared rumble table, filled by SetupRumbles.
  static xBase* rumbleEffects[kRumbleTypes];

 protected:
  void StopMoving() override { speed = eMoveType_Idle; }
};

// The player's animation player calls these; they reach its owner.
void BeforeAnimMatricesWrapper(xAnimPlay* play, xQuat* quat, xVec3* scale, xVec3* tran, int boneCount);
void AfterAnimMatricesWrapper(xAnimPlay* play, Math::Matrix43* skinMat, xQuat* quat, xVec3* scale, xVec3* tran,
                              int boneCount);

// The first player of the container other than self; null when none.
zNetCommonPlayer* GetTheOtherActivePlayer(zNetCommonPlayer* self);
// The first player other than self with that name; null when none.
zNetCommonPlayer* GetPlayerByName(zNetCommonPlayer* self, ePlayerName name);
// The player owning the pad at the primary game port; null when none.
zNetCommonPlayer* GetPrimaryPlayer();
