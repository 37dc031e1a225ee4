// The common base of every non-player character: trainers, partners and the
// other characters of the scenes. It owns the NPC's life-cycle flags and
// status, its behaviour client with the NPC builders, its components, info
// nodes, damage over time and elemental state, and implements the life cycle
// (initialise, activate, deactivate, reset, spawn, kill), the base part of
// the frame, the fan-out of every phase to the components, the NPC's system
// events and passengers riding on the NPC. The concrete class supplies the
// hooks Initialize, Activate, DeactivateNPC, Uninitialize, NPCReset and
// Update, creates the components and sets the client up.
//
//   npc->XBaseInit(asset); zNPCAsset_Prepare(asset); npc->SetUpTemplate(templateUid);
//   npc->BaseInitialize();                 // client, builders, reset
//   npc->BaseActivate(false);              // components attached, "Spawned"
//   npc->PreUpdateAllComponents(dt); npc->BaseUpdate(dt); npc->PostUpdateAllComponents(dt);
//   zEntEvent(npc, eNPCEvent_KillQuietly);
//   npc->BaseDeactivate(false, true);      // components back to the pool
//
// Hits and damage over time go through combat (Game/Player/zCombat.h),
// kill triggers through the triggers (Game/Scene/zTrigger.h); teams, the
// pool's spawners and pooled effect spawn points are called directly. Main
// thread only.
#pragma once

#include "Core/x/xSpringy.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Player/zElementalManager.h"

class zBTClient;
class zNPCBTActionBuilder;
class zNPCBTConditionBuilder;
struct zCombatDamageInfo;
class zNPCGeneric;
class zNetPlayer;
struct zNPCGetsDamageInfo;
struct zNPCGivesDamageInfo;

// The events the NPC base handles (each the xStrHash of its name; the rows
// without a name are known by id alone).
#define Z_NPC_EVENTS(X)                          \
  X(SetLightkit, 0x5F75C64E)                     \
  X(Spawned, 0xAFF855DA)                         \
  X(NPCDefeated, 0x0CB2E223)                     \
  X(Killed, 0xBB6E2C0D)                          \
  X(RenderCustomizerOn, 0xF710FEC4)              \
  X(RenderCustomizerOff, 0x2CE0E3F8)             \
  X(Visible, 0x27858BA2)                         \
  X(Invisible, 0xAE72E9E5)                       \
  X(CollisionVisibleOn, 0x34716A29)              \
  X(CollisionOn, 0x4B1B1469)                     \
  X(CollisionVisibleOff, 0xD6094F29)             \
  X(CollisionOff, 0x6EDB6DE9)                    \
  X(SetEnemy, 0xB7420906)                        \
  X(NPCTurnOffAI, 0xCAE0039D)                    \
  X(NPCTurnOnAI, 0x38463CDD)                     \
  X(NPCSetPerceptionTarget, 0x1FC08A63)          \
  X(NPCSetTargetTeam, 0x1E705B5F)                \
  X(NPCSetTeam, 0xCED08B22)                      \
  X(Spawn, 0xBBBB8ECF)                           \
  X(NPCRespawn, 0x080601AB)                      \
  X(DebugReset, 0x389E01C0)                      \
  X(Reset, 0xA8B93047)                           \
  X(Kill, 0x0A20012A)                            \
  X(KillQuietly, 0x25FFF7B7)                     \
  X(NPCUpdateInCinematicsAlways, 0x2CEA83B4)     \
  X(NPCUpdateInCinematicsNever, 0xFEF58127)      \
  X(NPCUpdateInCinematicsNormal, 0x26A30F94)     \
  X(DriveAttachRequest, 0xC7ADEE37)              \
  X(DrivenBy, 0x3FE52B13)                        \
  X(DrivenbyOn, 0x3954A566)                      \
  X(DrivenbyOff, 0x56509F60)                     \
  X(DrivenbyDestroy, 0xF9090A3B)                 \
  X(ApplyDamage, 0xB741397D)                     \
  X(AdjustHitpoint, 0x67B3F558)                  \
  X(ScaleHitpoints, 0xD7C3F4E0)                  \
  X(ProjectileFired, 0x2D44415D)                 \
  X(ProjectileGone, 0x00C8A50E)                  \
  X(NPCTeleport, 0x6A29EB24)                     \
  X(NPCTeleported, 0xB403D3D7)                   \
  X(NPCWriteToBlackboard, 0x22B9D578)            \
  X(NPCSpawnerNPCSpawned, 0x9AF7D170)            \
  X(NPCSpawnerActiveCount, 0x1D9F9A22)           \
  X(NPCSpawnerNPCDefeated, 0x3611DE54)           \
  X(NPCSpawnerNPCKilled, 0x942FA23F)

enum zNPCEvent : u32 {
#define Z_NPC_EVENT_ENUM(name, id) eNPCEvent_##name = id,
  Z_NPC_EVENTS(Z_NPC_EVENT_ENUM)
#undef Z_NPC_EVENT_ENUM
};

// The hit source a kill trigger's kill type gives an NPC: standing (0) a
// kill by event, drowning (1) a drowning death plane, any other a death
// plane.
u32 zNPCHitSourceForKillType(s32 killType);

// The asset's entity part takes the NPC asset's id, link count and base
// flags and the base type 73.
void zNPCAsset_Prepare(Vuva::NPCAsset* npcAsset);
// The character asset of the NPC's template (a random one of the template's
// group when asked and the group gives one), or null.
const zCharacterAsset* zNPCAsset_GetCharacterAsset(const Vuva::NPCAsset* npcAsset, bool randomCharacterAsset);

class zNPCBase : public zNPCEntity {
 public:
  static constexpr unsigned kRTTID = 73;
  static constexpr u8 kClassBit = eClass_NPCBase;
  static constexpr float kKillTriggerDamage = 100000.0f;

  explicit zNPCBase(World::EntityHandleBase* handle);

  // --- Set-up and teardown ---
  void XBaseInit(Vuva::NPCAsset* npcAsset);
  // A template from the pool for the template asset with that uid.
  void SetUpTemplate(u64 templateAssetID);
  void RecyclableNpcInit(u64 templateID);
  void RecyclableNpcUninit();
  void BaseInitialize();
  void SceneExitUninitialize();
  bool BaseActivate(bool);
  // waitForProjectiles: nothing while projectiles are in flight.
  void BaseDeactivate(bool, bool waitForProjectiles);
  void BaseReset();
  void BaseUpdate(float dt);
  void BasePaused();
  void BaseResumed();
  void Spawn(bool spawnedHack, bool, bool);
  void KillAndRemove(bool quiet, bool remove, bool);

  // --- Components ---
  void BaseAllAttached();
  void PreUpdateAllComponents(float dt);
  void PostUpdateAllComponents(float dt);
  void PauseAllComponents();
  void ResumeAllComponents();
  void ResetAllComponents(const zNPCStatus* status);
  bool ForwardEventToComponents(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params);
  void UpdateInfoNodes(float dt);
  void DetachAllInfoNodes();

  void SetNPCMovePoint(xMovePoint* mp);
  // Move points that are leaving (their pack about to go): the NPC's own
  // point and network, and the blackboard's move-point variables, let go
  // of them.
  void MovePointsLeave();
  static void SendWriteToBlackboardEvent(xBase* from, xBase* to, const char* name, int bbInt);

  // --- Accessors ---
  zBTClient* GetBTClient() const { return btClient; }
  zNPCPerception* GetPerception() const { return npcPerception; }
  zNPCSteering* GetSteering() const { return npcSteering; }
  zNPCFX* GetFX() const { return npcFX; }
  bool IsActivated() const { return activated; }
  // In the scene: alive and present from the start (the asset's enemy
  // flags), spawned, or respawned; a removal takes it out.
  bool IsPresent() const { return present; }
  bool IsRecyclable() const { return recyclable; }
  // The wall net the NPC's asset names (a scene object of base type 130),
  // or null; the first wall-net group of the scene that lists it, or null.
  zWallNet* GetWallNet() const;
  zWallNetGroup* GetWallNetGroup() const;
  void SetCurrentEngagedEnemy(xBase* enemy) { engagedEnemy = enemy; }

  // --- Damage, stealth, lean ---
  // The combat system's entry for a hit on this NPC: applied, reported and,
  // when it kills, "Killed By Player" from a player sender and the removal.
  void GiveNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info);
  bool HandleNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info, zNPCGetsDamageInfo* out);
  virtual void NPCGetsDamage(const zNPCGetsDamageInfo& info);
  // The hit effect of a hit taken; true when one was spawned.
  bool PlayHitFX(const zNPCGetsDamageInfo& info);
  void NPCGivesDamage(xEnt* npcEnt, xEnt* toEnt, const zCombatDamageInfo& info);
  virtual void NPCGivesDamage(const zNPCGivesDamageInfo& info);
  zNPCCombat* GetCombat() const { return npcCombat; }
  // A damage-over-time effect request joins the NPC's effects (with the
  // effect's NPC override).
  void ApplyDOTEffect(const zCombatDOTDescription& desc) { newDotData.ApplyDOTEffectOnNPC(desc); }
  xVec3 GetPositionSound() const { return GetPosition(); }
  void SetVisible(bool on) { on ? Show() : Hide(); }
  // The player nearest the NPC among those inside its steering's wall net
  // (by outline alone with ignoreHeight), or null.
  zNetPlayer* GetClosestPlayerOnWallnet(bool ignoreHeight) const;
  bool GetDetectsStealth() const;
  bool GetStealth() const;
  void InitLean();
  void UpdateLean(float dt);

  // --- Virtual operations ---
  xMat4x3* DriveGetCurMat(int bone) override;
  void DriveAttach(World::xJQEntity* passenger, unsigned int flags, int newBone, int childBone) override;
  void DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* last, xMat4x3* local, bool rotate, bool yaw,
                      float givenYaw, int bone, float dt) override;
  bool GetCenterPos(Math::Vector& pos) override;
  virtual void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params);
  virtual int GetNPCLODPositions(xVec3* lodPos);
  // A swarm owner's members (for zNPCSwarmSteering); none for one NPC.
  virtual int GetSwarmMemberCount() { return 0; }
  virtual zNPCEntity* GetSwarmMember(int /*i*/) { return nullptr; }
  // The NPC's own scene set-up: at the scene's set-up (the NPC manager's)
  // and when its pack joins the running scene. Nothing for the base and the
  // generic NPC.
  virtual void SceneSetup() {}
  // The concrete class's hooks.
  virtual void NPCReset() {}
  virtual void Initialize(const zNPCStatus* /*status*/) {}
  virtual bool Activate(const zNPCStatus* /*status*/) { return true; }
  virtual void DeactivateNPC(zNPCStatus* /*status*/) {}
  virtual void Uninitialize(zNPCStatus* /*status*/) {}
  virtual void Update(float /*dt*/) {}

  // The event function of every NPC: the receiver's SystemEvent.
  static void EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  s32 numProjectiles = 0;
  zNPCStatus npcStatus;
  zNPCType* type = nullptr;
  const void* modelAsset = nullptr;
  void* parentGroup = nullptr;
  bool puppetMode = false;
  bool alive = false;
  bool present = false;
  bool activated = false;
  bool spawned = false;
  bool paused = false;
  bool updateInCinematicAlways = false;
  bool updateInCinematicNever = false;
  bool infoNodesUpdating = false;
  bool quietKill = false;
  bool updating = false;
  bool flying = false;
  bool hovering = false;
  bool collectible = false;
  bool recyclable = false;
  bool autoTargetable = false;
  bool hiddenUntilBTUpdate = false;
  zBTClient* btClient = nullptr;
  xMat4x3 boneMat{};
  xMovePoint* npcMovePoint = nullptr;
  xMovePoint* npcMovePointNetwork = nullptr;
  zNPCUpdateLOD npcUpdateLOD;
  zNPCLogic* npcLogic = nullptr;
  zNPCSteering* npcSteeringOld = nullptr;
  zNPCSteering* npcSteering = nullptr;
  zNPCPerception* npcPerception = nullptr;
  zNPCCombat* npcCombat = nullptr;
  zNPCBrain* npcBrain = nullptr;
  zNPCFX* npcFX = nullptr;
  zNPCNetworking* npcNetworking = nullptr;
  zNPCExtraModel* npcExtraModels[2] = {};
  zNPCInfoNode* npcInfoNodesFront = nullptr;
  zNPCElementalReaction* npcElementalReaction = nullptr;
  zElementalManager m_elementalManager{};
  DamageOverTime dotData;
  zCombatDOT newDotData;
  DotHitFXPlayer dotHitFXPlayer;
  float leanSpringTension = 0.0f;
  float maxLean = 0.0f;
  xSpringyF32 leanSpring;
  s32 attackerFlags = 0;
  // Combat state the base reads (its owner fills it).
  xBase* engagedEnemy = nullptr;

 private:
  void ApplyDamageEvent(xBase* from, const Vuva::EventAny* params);
  void TeleportEvent(const Vuva::EventAny* params);
  void AttachPassenger(xBase* from, const Vuva::EventAny* params);
  void NotifySpawner(u32 event, int countDelta, bool sendCount);
  // The kit of the light-kit entity with the uid onto the model; nothing
  // when there is none.
  void SetLightKit(u64 uid);
  // Detach, then back to the pool, then null.
  template <class T>
  void DropComponent(T*& c);
};

// The NPC an object is (base type 72 or 73 and a zNPCBase in fact), or null.
zNPCBase* zNPCBaseFrom(xBase* object);
