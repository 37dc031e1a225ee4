// Player entities: the scene entity that stands for the person in front of
// the console. It carries the avatar's model and animation, its input
// binding, control locks, viewport, visibility, floor and mount bookkeeping,
// check points, external forces, motion history, hit points, statistics and
// the events scripts, triggers and the fitness programme send to the player.
// Its per-frame work runs through the current action of its action manager.
//
//   player->Init(asset);                    // scene object set-up
//   zPlayerReset(player);                   // every scene reset
//   zPlayerUpdate(player, scene, dt);       // BeginUpdate, Update, EndUpdate
//   player->TurnControlOff(CONTROL_OWNER_EVENT, true, true);
//
// zNetPlayer is abstract in use: the common player (Game/Player/zNetCommonPlayer.h)
// and the concrete players derive from it. Main thread only.
#pragma once

#include "Core/x/xEntDrive.h"
#include "Core/x/xEvent.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zElementalManager.h"
#include "Game/Scene/zEnt.h"
#include "Game/Player/zPlayerAction.h"

class zPlayerInput;
class zCheckpoint;
class zNPCBase;
class zNPCEntity;
struct zScene;
class zPlayerTemplate;
struct zCharacterAsset;
namespace Math {
struct Vector;
struct Vector2;
}  // namespace Math

enum zControlOwner : u32 {
  CONTROL_OWNER_ANY = 0xFFFFFFFFu,
  CONTROL_OWNER_GLOBAL = 1,
  CONTROL_OWNER_EVENT = 2,
  CONTROL_OWNER_MIRB_WEAPON_SELECT = 4,
  CONTROL_OWNER_MIRB_PROJECTILE_LAUNCHER = 8,
  CONTROL_OWNER_SCREEN_FADE = 256,
  CONTROL_OWNER_FLY_CAM = 512,
  CONTROL_OWNER_UI = 8192,
};

enum ePlayerActivationState {
  ePlayerActivationState_Inactive = 0,
  ePlayerActivationState_Remote = 1,
  ePlayerActivationState_Local = 2,
};

enum ePlayerName { PLAYER_MENU = 0, PLAYER_KWOB_EXERCISE = 1, PLAYER_UNKNOWN = 2 };

enum eFloorType { FLOOR_UNKNOWN = 0, FLOOR_XENT = 1, FLOOR_XBASE = 2 };

// zPlayerFlags bits.
enum : u32 {
  kPlayerFloorCollision = 0x2,
  kPlayerFloorSupported = 0x4,
  kPlayerCollisionOn = 0x8,
  kPlayerGravityDisabled = 0x10,
  kPlayerVisible = 0x40,
  kPlayerFloorIsNPC = 0x2000,
  kPlayerNoHealthRefill = 0x8000,
  kPlayerCameraFocus = 0x10000,
  kPlayerNotCameraFocus = 0x80000,
  kPlayerNetworked = 0x8000000,
};

// Kill types of the "Kill" event.
enum eKillType { eKillType_Event = 0, eKillType_Drown = 1, eKillType_DeathPlane = 2 };

struct PlayerStats {
  int enemiesDefeated;
  float meleeDamage;
  float damageTaken;
  int timesDefeated;
  int playersDefeated;
  int score;
  int bonus;
  int objectivesCompleted[2];
};

struct zPlayerCheckPoint {
  xVec3 position;
  float rotation;  // yaw, radians
  zCheckpoint* checkPointWidget;
};

struct FloorObject {
  eFloorType type;
  void* pointer;
};



class zPlayerInventory;

class zNetPlayer : public zEnt {
 public:
  static constexpr unsigned kRTTID = 111;
  static constexpr int kMaxAutoFX = 32;
  static constexpr int kMaxPerceivers = 16;
  static constexpr int kMaxAttackers = 40;
  static constexpr int kPositionBufferSize = 64;
  // The one inventory of the players.
  static zPlayerInventory inventory;

  explicit zNetPlayer(World::EntityHandleBase* handle);
  ~zNetPlayer() override = default;

  // --- Inherited operations ---
  void Deactivate() override;
  bool DrivePrep(xJQEntity*) override { return true; }
  void* GetSurface() override { return const_cast<Vuva::SurfaceGamePlay*>(pSurface); }
  bool GetCenterPos(Math::Vector& center) override;

  // --- The player's virtual operations, in slot order ---
  virtual void Init(const Vuva::xEntAsset* asset);         // 1
  virtual void SceneSetup();                              // 2
  virtual void SceneEnter(zScene* scene);                 // 3
  virtual void SceneExit(zScene* scene);                  // 4
  virtual void SceneReset();                              // 5
  virtual void Hook6() {}                                 // 6
  virtual void BeginUpdate(float dt);                     // 7
  virtual void DefaultBeginUpdate(float dt);              // 8
  virtual void Update(float dt);                          // 9
  virtual void DefaultUpdate(float dt);                   // 10
  virtual void EndUpdate(float dt);                       // 11
  virtual void DefaultEndUpdate(float dt);                // 12
  virtual void Move(xScene* scene, float dt, xEntFrame* frame);         // 13
  virtual void DefaultMove(xScene*, float, xEntFrame*) {}               // 14
  virtual void Render();                                                // 15
  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);  // 16
  virtual void Reset();                                   // 17
  virtual bool IsDead() const;                            // 18
  virtual bool IsActive() const;                          // 19
  virtual void Exit();                                    // 20
  virtual void ShowPlayer();                              // 21
  virtual void HidePlayer();                              // 22
  virtual void Save(xSerial*) {}                          // 23
  virtual void Load(xSerial*) {}                          // 24
  virtual void DefaultUpdateFall(float dt);               // 25
  virtual void Update_Fall(float dt);                     // 26
  virtual zPlayerInput* GetPadConnected();                // 27
  virtual void DisConnectPad();                           // 28
  virtual bool Damage(const zCombatDamageInfo& info);     // 29
  virtual void MountPlayer(World::xJQEntity* object);     // 30
  virtual bool MountCheck(World::xJQEntity* object);      // 31
  virtual void CollideTrigger(xScene*);                   // 32
  virtual void LoadCheckPoint();                          // 33
  virtual void LoadCheckPointB(xVec3& pos, float ang);    // 34
  virtual void StoreCheckPoint(const zPlayerCheckPoint& cp, zCheckpoint* owner);  // 35
  virtual void GetBulletSpawnPos(Math::Vector& out) const;                       // 36
  virtual void GetBulletRayCastStartPos(Math::Vector& out, float& offset) const; // 37
  virtual void* InitCamera() { return nullptr; }          // 38
  virtual void SetViewport(int index);                    // 39
  virtual void Hook40() {}                                // 40
  virtual void Hook41() {}                                // 41
  virtual void Hook42() {}                                // 42
  virtual bool Hook43() { return true; }                  // 43
  virtual void GiveHealth(float, bool) {}                 // 44
  virtual void RegenHealth(float, float) {}               // 45
  virtual void ResetHealth() {}                           // 46
  virtual bool NeedsHealth() const { return false; }      // 47
  virtual xVec3* GetFloorNormalPtr() { return &floor_normal; }   // 48
  virtual xVec3* GetFloorNormalPtr2() { return &floor_normal; }  // 49
  virtual bool IsFloorColliding() const;                  // 50
  virtual const xVec3* GetFloorPosition() const { return &floor_pos; }  // 51
  virtual void SetFloorPosition(const xVec3* p) { floor_pos = *p; }     // 52
  virtual void GetBodyCenter(Math::Vector& out) const;    // 53
  virtual bool Hook54() { return true; }                  // 54
  virtual bool Hook55() { return false; }                 // 55
  virtual bool Hook56() { return false; }                 // 56
  virtual void InitActions() = 0;                         // 57
  virtual bool Hook58() { return false; }                 // 58
  virtual bool IsVisible() const { return (zPlayerFlags & kPlayerVisible) != 0; }  // 59
  virtual float GetCurHitPoints() const;                  // 60
  virtual float* GetCurrentHitPointsPointer();             // 61
  virtual float GetMaxHitPoints() const;                  // 62
  virtual void SetCurHitPoints(float hp);                 // 63
  virtual void SetMaxHitPoints(float hp);                 // 64
  virtual xVec3 GetEffectiveVelocityForAI();              // 65
  virtual xVec3 GetPositionToTarget() const { return GetPosition(); }  // 66
  // The height after time seconds: the frame's vertical speed and, unless
  // gravity is off for the player, the scene's gravity pulling downward.
  virtual float PredictY(float time) const;               // 67
  virtual void ModelParamsRead() {}                       // 68
  virtual void AddStates(xAnimTable*) {}                  // 69
  virtual void Hook70() {}                                // 70
  virtual void CollisionOnAtInit() {}                     // 71
  virtual void BeforeEndUpdate() {}                       // 72
  virtual float GetCharacterProxyYOffset() const { return 0.0f; }  // 73
  virtual bool SkipCharacterProxyHavokUpdate() { return cheatMode ? true : hidden; }  // 74
  virtual bool IsAI() const;                              // 75
  virtual ePlayerName GetPlayerName() { return PLAYER_UNKNOWN; }  // 76
  virtual bool CanSwitchPlayer() { return true; }         // 77
  virtual bool CanJoinDrop() { return IsControlOn(); }    // 78
  virtual void SwitchedToHuman(bool claimViewport);       // 79
  virtual void SwitchedToAI(bool releaseViewport);        // 80
  virtual void ImpartForce(const xVec3& f) { accumulatedExternalAcceleration += f / pWeight; }  // 81
  virtual void ImpartAcceleration(const xVec3& a) { accumulatedExternalAcceleration += a; }     // 82
  virtual void ImpartImpulse(const xVec3& j) { accumulatedExternalVelocity += j / pWeight; }    // 83
  virtual void ImpartVelocity(const xVec3& v) { accumulatedExternalVelocity += v; }             // 84
  virtual void Hook85() {}                                // 85
  virtual void Hook86() {}                                // 86
  virtual void ImpartMomentumlessVelocity(const xVec3& v) { accumulatedExternalMomentumlessVelocity += v; }  // 87
  virtual void ClearMomentumlessVelocity() { accumulatedExternalMomentumlessVelocity = {0, 0, 0}; }        // 88
  virtual void ApplyAccumulatedExternalVelocity();                // 89
  virtual void ApplyAccumulatedExternalAcceleration(float dt);    // 90
  virtual void ApplyAccumulatedExternalMomentumlessVelocity();    // 91
  virtual bool FloorPhysicsDriven() { return false; }     // 92
  virtual void PlayHitFX(const zCombatDamageInfo& info);  // 93
  virtual void EnablePlayer();                            // 94
  virtual void DisablePlayer();                           // 95
  virtual bool HasPlayerJoined() { return !IsAI(); }      // 96
  virtual void SetPlayerActivationState(ePlayerActivationState s) { playerActivationState = s; }  // 97
  virtual bool Hook98() { return false; }                 // 98
  virtual bool ReticleToWorldDir(Math::Vector& out) const;  // 99
  // The yaw (atan2(x, z)) of the player's view: for a local player that of
  // its viewport camera's forward row (false without a camera), else the
  // cached one.
  bool GetCameraYaw(float& out) const;
  virtual void Hook100() {}                               // 100
  virtual void EnemyKilled(zNPCBase* npc);                // 101
  virtual void ResetEnemyKillCounter() { playStats.enemiesDefeated = 0; }  // 102
  // The top-down camera: on with its parameters' uid, off, and its
  // orientation. No player class has one; they do nothing.
  virtual void CameraTopDownOn(u64 /*params*/) {}
  virtual void CameraTopDownOff() {}
  virtual void CameraTopDownSetOrientation(float /*a*/, float /*b*/) {}

  // --- Queries and small operations ---
  xAnimTable* GetAnimTable() { return playerAnimTable; }
  int GetPlayerIndex() const { return playerIndex; }
  u32 GetTeam() const { return team; }
  zPlayerInput* GetPlayerInput() { return playerInput; }
  bool IsHidden() const { return hidden; }
  bool IsLocalPlayer() const { return playerActivationState == ePlayerActivationState_Local; }
  bool IsRemotePlayer() const { return playerActivationState == ePlayerActivationState_Remote; }
  // Stores the input unless the player is remote; answers whether it was.
  bool SetPlayerInput(zPlayerInput* input);
  bool IsControlOn() const { return controlOff == 0; }
  bool GetCollisionOn() const { return (zPlayerFlags & kPlayerCollisionOn) != 0; }
  bool GetFloorCollision() const { return (zPlayerFlags & kPlayerFloorCollision) != 0; }
  bool GetFloorSupported() const { return (zPlayerFlags & kPlayerFloorSupported) != 0; }
  bool GetFloorIsNPC() const { return (zPlayerFlags & kPlayerFloorIsNPC) != 0; }
  void SetFloorCollision() { zPlayerFlags |= kPlayerFloorCollision; }
  void UpdateCharacterProxyFloorCollision() { zPlayerFlags |= kPlayerFloorSupported | kPlayerFloorCollision; }
  void ClearGravityDisabled() { zPlayerFlags &= ~kPlayerGravityDisabled; }
  void SetVisible(bool on);
  // The player's own model hidden in 3-D viewport v (its bit, 16 + v,
  // cleared from the mask 0x200F0004; no bit from 16 on), or shown in all
  // of them (mask 0x200F0005).
  void HideInViewport(int v);
  void ShowInAllViewports();
  bool IsCameraFocus() const;
  bool IsCheating() const { return cheatMode; }
  // Bit 0x08000000 of the player flags.
  bool GetCameraIgnore() const { return (zPlayerFlags & 0x08000000u) != 0; }
  xEnt* GetFloorEntity() const;
  void SwitchTeam();
  void SetTeam(u32 t);
  zCombat* GetCombat() { return combat; }
  void SetCurrentEngagedEnemy(xBase* enemy);
  bool CanTakeHit(float damage, float minimum) const { return GetCurHitPoints() - damage > minimum; }
  void ResetStats() { playStats = {}; }
  bool HasViewport() const { return viewportIndex != -1; }
  int GetPrevViewportIndex() const { return viewportIndex >= 0 ? viewportIndex : prevViewportIndex; }
  void SetCheckPointStored(bool on) { hasValidCheckPoint = on; }

  // Control.
  void TurnControlOff(u32 owners, bool disablePause, bool flag);
  void TurnControlOn(u32 owners);
  void Update_Control();
  static bool AllControlOff();
  static void TurnAllControlsOff(zControlOwner owner);
  static void TurnAllControlsOn(zControlOwner owner);
  static void KillAllPlayers(u32 source, u32 subType);
  void Update_BaseTimers(float dt);

  // Motion history and prediction: a ring of the last 64 positions, one per
  // kHistoryStep seconds, and where the player will be a moment later.
  static constexpr float kHistoryStep = 0.05f;
  void Update_Prediction(float dt);
  // Sample n steps back (0 the newest); the zero vector outside 0 to 63.
  const xVec3* GetPastPosition(int n) const;
  // The position secondsAgo back, between the two samples around it.
  void GetPastPosition(float secondsAgo, xVec3* pos) const;
  // The predicted position timeIntoFuture (times leadFactor) ahead, along
  // the turning circle with useTurn, its height from PredictY with useY,
  // seen reactionTime late. Each call advances the smoothed motion a step.
  void Predict(xVec3* pos, float timeIntoFuture, float leadFactor, bool useTurn, bool useY, float reactionTime);

  // Auto effects.
  int PlayPlayerAutoFX(void* source, const xVec3* offset, const xMat3x3* orientation);
  void UpdatePlayerAutoFX();
  void StopPlayerAutoFX();

  // NPC perception and attackers.
  void AddPerceivedByNPC(const zNPCBase* npc);
  void RemovePerceivedByNPC(const zNPCBase* npc);
  void ClearPerceivedByNPCs() { perceivedByNPCsCount = 0; }
  void ResetAttackers() { numAttackers = 0; }
  bool AddAttacker(zNPCEntity* npc);
  bool RemoveAttacker(zNPCEntity* npc);
  bool IsAttacking(zNPCEntity* npc) const;
  u32 GetNumAttackers() const { return numAttackers; }
  zNPCEntity* GetAttacker(u32 i) const { return i < numAttackers ? attackers[i] : nullptr; }

  // Nametags.
  void CreateNametag();
  void DestroyNametag();
  u32 GetNametagSlot() const { return static_cast<u32>(NameTagIconSlot) << 24; }
  void UpdateNametags(float dt);

  void UpdatePlayerDrive(float dt);
  // The animation table named "Player" (user number 111) with the actions'
  // states and transitions.
  xAnimTable* CreateAnimTable();

  static void zNetPlayerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // --- Fields ---
  zPlayerActionManager actionManager;
  int playerIndex = 0;
  int viewportIndex = 0;
  int prevViewportIndex = 0;
  u64 playerUID = ~0ull;
  int observedPlayerIndex = 0;
  xVec3 trigLastFramePos{0, 0, 0};
  PlayerStats playStats{};
  char NameTag[80] = {};
  u8 NameTagIconSlot = 255;
  float CurNametagAlpha = 0.0f;
  float NameTagAppearTime[1] = {};
  u8 NametagVizFlags = 0;
  xVec3 floor_pos{0, 0, 0};
  xVec3 floor_normal{0, 0, 0};
  u32 floor_surfaceID = 0;
  xSphere extraSpheres[5] = {};
  int numExtraSpheres = 0;
  u32 zPlayerFlags = 0;
  void* target = nullptr;  // the reticle target
  void* damageVFXTable = nullptr;
  void* playerAutoFX[kMaxAutoFX] = {};
  int playerAutoFXCount = 0;
  int ignoreInputThisFrame = 0;
  u32 team = 0;
  zPlayerInput* playerInput = nullptr;
  float controlOffTimer = 0.0f;
  u32 controlOff = 0;
  u32 controlOnEvent = 0;
  zPlayerCheckPoint checkPoint{};
  zCheckpoint* teamCheckpoint = nullptr;
  bool hasValidCheckPoint = false;
  bool cheatMode = false;
  bool hidden = false;
  bool unmounted = false;
  float capRadius = 0.0f;
  float pWeight = 0.0f;
  zCombat* combat = nullptr;
  xVec3 deadPos{0, 0, 0};
  float update_dt = 0.0f;
  float last_update_dt = 0.0f;
  xVec3 update_motion{0, 0, 0};
  xVec3 previous_position{0, 0, 0};
  xVec3 predictRotate{0, 0, 0};
  xVec3 predictTranslate{0, 0, 0};
  float predictAngV = 0.0f;
  xVec3 predictCurrDir{0, 0, 0};
  float predictCurrVel = 0.0f;
  xVec3 positionBuffer[kPositionBufferSize] = {};
  int positionBufferPos = 0;
  float positionBufferTimeSinceUpdate = 0.0f;
  FloorObject floor_object{FLOOR_UNKNOWN, nullptr};
  xAnimTable* playerAnimTable = nullptr;
  void* playerAnimTree = nullptr;  // no blend tree is built: stays null
  float fallingTime = 0.0f;
  const zCharacterAsset* m_charAssets = nullptr;
  zPlayerTemplate* m_playerTemplate = nullptr;
  xEntDrive drv{};
  bool mountDrive = false;
  float mountTime = 0.0f;
  World::xJQEntity* floorMount = nullptr;
  World::xJQEntity* floorPhysicsDrive = nullptr;
  u16 parametersSize = 0;
  const xModelAssetParam* parameters = nullptr;
  xVec3 accumulatedExternalVelocity{0, 0, 0};
  xVec3 accumulatedExternalAcceleration{0, 0, 0};
  xVec3 accumulatedExternalMomentumlessVelocity{0, 0, 0};
  ePlayerActivationState playerActivationState = ePlayerActivationState_Inactive;
  xVec3 netCachedReticleDir{0, 0, 1};
  xVec3 netCachedCameraPos{0, 0, 0};
  float netCachedCameraYaw = 0.0f;
  const zNPCBase* perceivedByNPCs[kMaxPerceivers] = {};
  int perceivedByNPCsCount = 0;
  bool justSpawned = false;
  bool rumblePending = false;
  bool rumbleHeavy = false;
  zElementalManager m_elementalManager{};
  zNPCEntity* attackers[kMaxAttackers] = {};
  u8 numAttackers = 0;

 protected:
  // The common player's speed back to idle ("ControlOff"); nothing here.
  virtual void StopMoving() {}
  // The frame's rotation about y by ang, the matrix turned to (ang, 0, 0),
  // the model and the frame's old matrix following it.
  void PlaceAt(const xVec3& pos, float ang);
};

// The combat asset of the player's template, or null.
const Vuva::NPC_Combat* zNetPlayerCombatAsset(const zNetPlayer* player);
