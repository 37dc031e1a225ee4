// The body of a non-player character and what its base builds on: the NPC's
// placed asset and template asset, its character asset, the status it keeps
// across activations, its template copy, its update level of detail, its
// bound, the component interface (behaviour manager, steering, perception,
// combat, brain, effects, networking, extra models) and the entity that
// carries model, frame and team. Trainers and partners are NPCs.
//
//   zNPCComponent* c = zNPCPool::Create<MySteering>(Memory::eFactoryMemType_NPCSteering);
//   c->Attach(npc, &npc->npcStatus);       // owner set, then Attached
//   c->Detach(&npc->npcStatus);            // Detached, then no owner
//   zNPCPool::Destroy(c);                  // destructor, block back to the pool
//
// The entity here holds what the NPC base calls; its model, animation and
// collision set-up come with the entity's own work. Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Engine/Memory/Factory/Factory.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Player/zJawFlapper.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/World/zTeamTypes.h"

class zNPCBase;
class zNPCEntity;
class xMovePoint;
struct zWallNet;
class zWallNetGroup;
struct xEntDrive;
struct zNPCType;

namespace Vuva {

// One movement style of a template (angles in degrees).
struct MovementType {
  BE<float> MaxSpeed;
  BE<float> MaxAcceleration;
  BE<float> TurningRadius;
  BE<float> TurnSpring;
  BE<float> MaxDrunkenAngle;
  BE<float> MaxDrunkenAngleChange;
  BE<float> DrunkenTaperDistance;
  u8 StartDrunk;
  u8 ResetDrunkenness;
  u8 pad[2];
};
static_assert(sizeof(MovementType) == 32);

// How an NPC leans: eLeanValue None 0, TurningBased 1 (Value0 the spring
// tension, Value1 the range), HelicopterStyle 2 (Value0 the top speed).
enum eLeanValue : u32 { eLeanValue_None = 0, eLeanValue_TurningBased = 1, eLeanValue_HelicopterStyle = 2 };
struct LeanValue {
  BE<u32> type;
  BE<float> Value0;
  BE<float> Value1;
};
static_assert(sizeof(LeanValue) == 12);

// The team union's type: TEAMS_NONE puts the NPC in no team.
enum eTeamsType : u32 { TEAMS_NONE = 0, TEAMS_MIRB = 1 };

// One counter of a counter pattern.
struct NPCCounter {
  BE<s32> pattern;
  BE<float> timeToReact;
};
// A template's counter pattern.
struct NPCCounterPattern {
  BE<s32> Rank;
  Schema::Array<NPCCounter> Counters;
};
static_assert(sizeof(NPCCounterPattern) == 12 && offsetof(NPCCounterPattern, Counters) == 4);

// The kinds of collectible an NPC can drop (the drop action names one).
enum eNPCCollectibleType : u32 {};

// One entry of a template's collectible list: a kind and the collectible
// spawner that drops it.
struct NPCCollectibleEntry {
  BE<u32> Type;  // eNPCCollectibleType
  u8 pad[4];
  BE<u64> CollectibleSpawner;
};
static_assert(sizeof(NPCCollectibleEntry) == 16 && offsetof(NPCCollectibleEntry, CollectibleSpawner) == 8);

// One entry of a template's one-liner list: a name hash and the one-liner
// object the NPC speaks under it.
struct NPCOneLinerEntry {
  BE<u32> Name;  // xStrHash of the name
  u8 pad[4];
  BE<u64> OneLiner;
};
static_assert(sizeof(NPCOneLinerEntry) == 16 && offsetof(NPCOneLinerEntry, OneLiner) == 8);

// An NPC's template asset: what many NPCs share.
struct NPCTemplate {
  xBaseAsset base;
  BE<u64> ChrAssetID;            // the character asset
  BE<u64> CharacterAssetsGroup;  // a group of character assets to pick from, or 0
  BE<u32> CoverActions;          // eCoverAction mask the NPC may use; 0 for any
  BE<float> MinCoverDistance;
  BE<float> MaxCoverDistance;
  BE<float> MaxDistanceFromNpcToCoverSpot;
  u8 ScaleHealth;
  u8 IsBoss;
  u8 pad[2];
  BE<float> ModelScaleMult;
  BE<u32> flags;              // 0x01 flying, 0x04 collectible, 0x08 hovering, 0x20 bullet knock-backs
  BE<u32> CollisionType;      // eNPCEntityCollType
  BE<u32> CollisionShape;     // which box the bound takes (zNPCBound::Init)
  BE<u32> CollisionMainAxis;  // eNPCEntityCollMainAxis
  BE<float> BoundScaleV[3];
  BE<float> BoundOffset[3];
  MovementType MoseyData;
  MovementType WalkData;
  MovementType JogData;
  MovementType RunData;
  MovementType SprintData;
  MovementType StalkData;
  MovementType ChargeData;
  MovementType RepositionData;
  BE<u64> CombatAsset;        // the NPC_Combat record, or 0
  Pointer32<NPCCounterPattern> CounterPattern;  // the counter pattern, or null
  u8 pad3[4];
  BE<s32> FirstHeadBone;
  BE<s32> LastHeadBone;
  BE<s32> FacingDirBone;
  BE<s32> AimStartBoneOffset;
  BE<float> MinPitch;  // degrees; the lower limits as positive magnitudes
  BE<float> MaxPitch;
  BE<float> MinYaw;
  BE<float> MaxYaw;
  BE<float> StopTrackDistance;
  u8 YawOnlyMode;
  u8 pad1[3];
  LeanValue Lean;
  BE<u32> TeamType;  // eTeamsType of the Team union
  BE<u32> TeamNumber;
  // How many NPCs of this template may attack one player at once when the
  // scene's attack regulator has no rule; negative: no limit.
  BE<s32> MaxAttackers;
  BE<u64> BehaviorSet;  // the behaviour set the NPC's tree comes from, or 0
  // Cover thresholds in percent of the maximum hit points.
  BE<float> CoverThreshold;
  BE<float> KamikazeThreshold;
  BE<float> FallbackThreshold;
  u8 EnableHeadTracking;
  u8 History;  // the head tracker keeps a history of points looked at
  u8 pad4[2];
  // The collectible spawner of each kind the NPC drops (the first entry of
  // a kind counts).
  Schema::Array<NPCCollectibleEntry> Collectibles;
  // The one-liners the NPC speaks by name (the last entry of a name counts).
  Schema::Array<NPCOneLinerEntry> OneLiners;
  // The sound bank a switch one-liner spoken by the NPC plays from.
  SoundBankSource OneLinerGroup;
  u8 pad5[4];

  xVec3 GetBoundScaleV() const { return {BoundScaleV[0], BoundScaleV[1], BoundScaleV[2]}; }
  xVec3 GetBoundOffset() const { return {BoundOffset[0], BoundOffset[1], BoundOffset[2]}; }
};
static_assert(sizeof(NPCTemplate) == 488 && offsetof(NPCTemplate, BehaviorSet) == 432 &&
              offsetof(NPCTemplate, Collectibles) == 456 && offsetof(NPCTemplate, OneLiners) == 464 &&
              offsetof(NPCTemplate, OneLinerGroup) == 472 &&
              offsetof(NPCTemplate, EnableHeadTracking) == 452 && offsetof(NPCTemplate, CoverActions) == 32 &&
              offsetof(NPCTemplate, ScaleHealth) == 48 && offsetof(NPCTemplate, flags) == 56 &&
              offsetof(NPCTemplate, MoseyData) == 96 && offsetof(NPCTemplate, CombatAsset) == 352 &&
              offsetof(NPCTemplate, Lean) == 408 && offsetof(NPCTemplate, MaxAttackers) == 428);


// How far from a viewer an NPC is updated: eNPCLODType AlwaysUpdate 0,
// Cylinder 1 (within the cylinder around the NPC).
enum eNPCLODType : u32 { eNPCLODType_LODAlwaysUpdate = 0, eNPCLODType_LODCylinder = 1 };
struct LODTypeCylinder {
  BE<float> Radius;
  BE<float> HeightUp;
  BE<float> HeightDown;
};
static_assert(sizeof(LODTypeCylinder) == 12);

// A placed NPC: its own header, the entity asset embedded, then the NPC's
// own fields and its links.
struct NPCAsset {
  xBaseAsset base;
  xEntAsset EntAsset;
  BE<u64> NPCTemplate;       // the template asset
  BE<u64> MovePoint;         // the move point it starts at, or 0
  BE<u64> MovePointNetwork;  // the move point the network gave, or 0
  BE<u32> EnemyFlags;        // bit 0: alive and present from the start; bit 1: updated in cinematics
  BE<u32> LODType;           // eNPCLODType
  LODTypeCylinder LODCylinder;
  BE<u32> LODTypeTopDown;    // eNPCLODType while the camera looks down
  LODTypeCylinder LODCylinderTopDown;
  u8 pad0[4];
  BE<u64> WallNet;         // the wall net it keeps to, or 0
  BE<u64> LightKitID;      // the light kit entity for its model, or 0
  BE<u64> shadowSettings;  // the model's shadow settings id, or 0
  BE<float> shadowMaxDepth;
  u8 shadowEnable;
  u8 DropCollectibles;  // the drop action drops collectibles (a spawner's spawn point sets it)
  u8 pad[2];
  LinkAsset EventLinksNew;
};
static_assert(sizeof(NPCAsset) == 384 && offsetof(NPCAsset, EntAsset) == 16 && offsetof(NPCAsset, NPCTemplate) == 280 &&
              offsetof(NPCAsset, EnemyFlags) == 304 && offsetof(NPCAsset, LODCylinder) == 312 &&
              offsetof(NPCAsset, LODCylinderTopDown) == 328 && offsetof(NPCAsset, WallNet) == 344 &&
              offsetof(NPCAsset, DropCollectibles) == 373 && offsetof(NPCAsset, EventLinksNew) == 376);

struct NPCFXNode;

// A character asset (312 bytes): its model instance first, whose first word
// is the model's uid.
struct CharacterAssets {
  World::ModelInstanceAsset ModelInstance;
  BE<u64> AnimationSet;
  BE<u64> OverlayAnimationSet;
  u8 fields[144 - 96];
  JawFlapParams JawFlap;
  u8 moreFields[204 - 184];
  Schema::Array<BE<u64>> DiffuseTextureSwapMaterials;  // a material uid per swap slot
  u8 RandomDiffuseTexture;
  u8 pad[3];
  Schema::Array<BE<u64>> DiffuseTextures;  // the textures a swap picks from
  BE<float> AnimationRetargetingScale;
  u8 pad232[4];
  BE<u64> DefaultPerception;  // the NPC_Perception asset, or 0
  Schema::Array<NPCFXNode> NPCFXs;  // the named effects (Game/AI/zNPCFX.h)
  BE<u64> DamageVFXTable;           // the damage-effect table, or 0
  u8 more[312 - 256];

  // The material of swap slot index, 0 when there is none.
  u64 GetDiffuseTextureSwapMaterialUID(u32 index) const;
};
static_assert(sizeof(CharacterAssets) == 312 && offsetof(CharacterAssets, AnimationSet) == 80 &&
              offsetof(CharacterAssets, OverlayAnimationSet) == 88 && offsetof(CharacterAssets, JawFlap) == 144 &&
              offsetof(CharacterAssets, DiffuseTextureSwapMaterials) == 204 &&
              offsetof(CharacterAssets, DiffuseTextures) == 216 &&
              offsetof(CharacterAssets, DefaultPerception) == 232 && offsetof(CharacterAssets, NPCFXs) == 240 &&
              offsetof(CharacterAssets, DamageVFXTable) == 248);

extern const Schema::Record kCharacterAssetsRecord;
extern const Schema::Record kNPCTemplateRecord;
extern const Schema::Record kNPCAssetRecord;
extern const Schema::Record kLODTypeCylinderRecord;

}  // namespace Vuva

// The character asset as the game uses it.
//
//   const zCharacterAsset* chr = zNPCAsset_GetCharacterAsset(npcAsset, false);
//   u64 anims = chr->GetAnimationSetID();
struct zCharacterAsset : Vuva::CharacterAssets {
  u64 GetAnimationSetID() const { return AnimationSet; }
  u64 GetOverlayAnimationSetID() const { return OverlayAnimationSet; }
  // The jaw flapper's parameters, in the record.
  const Vuva::JawFlapParams* GetJawFlapParams() const { return &JawFlap; }
};

// The character record uid names: loaded through the CharacterAssets row (only
// that row's fix-up turns its model instance's lists into addresses) and large
// enough; null otherwise.
const zCharacterAsset* zCharacterAssetOf(u64 uid);


// The NPC manager's factory: components, templates, info nodes and entity
// frames come from one paged block factory over a block of its own, which
// the manager reserves at each scene's preparation and drops at its exit;
// outside a prepared scene it is made on first use. Blocks come back
// zero-filled.
class zNPCPool {
 public:
  static constexpr u32 kPoolBytes = 512 * 1024;
  static constexpr u32 kPageSize = 8192;

  // The previous factory dropped, then one of bytes from the global heap;
  // false (none made) when the heap has no such block.
  static bool Reserve(u32 bytes);

  // A zeroed block of size bytes of that kind, or null (reported) when none
  // is left.
  static void* Allocate(u32 size, Memory::eFactoryMemType kind);
  // Gives a block back; null is ignored.
  static void Free(void* block);
  // A T built in a block of the pool, or null.
  template <class T>
  static T* Create(Memory::eFactoryMemType kind) {
    void* mem = Allocate(static_cast<u32>(sizeof(T)), kind);
    return mem ? ::new (mem) T : nullptr;
  }
  // The object's destructor, then its block back.
  template <class T>
  static void Destroy(T* object) {
    if (!object) return;
    object->~T();
    Free(object);
  }
  // Forgets the pool (scene exit, tests); nothing may use its blocks after.
  // Memory it made itself goes back to the global heap.
  static void Exit();
  static int BlocksInUse();
};

enum eNPCStatus : u32 { eNPCStatus_Unknown = 0, eNPCStatus_SpawnedAndAlive = 1, eNPCStatus_Dead = 2 };

// What an NPC keeps across activations.
struct zNPCStatus {
  xVec3 lastPos{0, 0, 0};
  xVec3 lastOrientation{0, 0, 0};  // Euler angles
  eNPCStatus lastStatus = eNPCStatus_Unknown;

  void SetLastPos(const xVec3& p) { lastPos = p; }
  void SetLastOrientation(const xVec3& o) { lastOrientation = o; }
  // Position and orientation of the asset's entity part; lastStatus kept.
  void ResetToNPCAsset(const Vuva::NPCAsset* asset);
};

// How an NPC reacts to hits of a source.
struct zNPCHitReactionTable {
  u32 hitSource;
  u32 hitReaction;
};

namespace Vuva {
struct NPC_Combat;
struct DamageMult;
}  // namespace Vuva
struct zCombatAttack;
struct zCombatGrab;

// Combat parameters of a template.
struct zNPCCombatParams {
  float hitPoints = 1.0f;
  float buffedMaxHPScale = 1.0f;
  s32 gamePoints = 1;
  zCombatAttack* attackTable = nullptr;
  u32 attackCount = 0;
  zCombatGrab* grabTable = nullptr;
  u32 grabTableSize = 0;
  const zNPCHitReactionTable* hitReactionTable = nullptr;
  u32 hitReactionTableCount = 0;
  const Vuva::DamageMult* damageMult = nullptr;
  u32 damageMultCount = 0;
};

// One movement style in run-time form (angles in radians).
struct MoveData {
  float maxSpeed = 0.0f;
  float maxAcceleration = 0.0f;
  float turningRadius = 0.0f;
  float turnSpring = 0.0f;
  float maxDrunkenAngle = 0.0f;
  float maxDrunkenAngleChange = 0.0f;
  float drunkenTaperDistance = 0.0f;
  bool startDrunk = false;
  bool resetDrunkenness = false;
};

struct zNPCCounterPatternEntry {
  s32 pattern = 0;
  float timeToReact = 0.0f;
};

struct zNPCCounterPattern {
  static constexpr u32 kMaxCounterMoves = 4;
  u32 numCounterMoves = 0;
  zNPCCounterPatternEntry counterMoves[kMaxCounterMoves];
};

struct zNPCHeadTrackParams {
  s32 firstBone = 0;
  s32 lastBone = 0;
  s32 facingDirBone = 0;
  s32 aimStartBoneOffset = 0;
  float minPitch = 0.0f;  // radians
  float maxPitch = 0.0f;
  float minYaw = 0.0f;
  float maxYaw = 0.0f;
  float stopTrackingDistance = 0.0f;
  bool stopTrackingWhenClipped = false;
  bool yawOnlyMode = false;
};

// The NPC's run-time copy of its template; the asset comes first.
class zNPCTemplate {
 public:
  static constexpr u32 kFlagFlying = 0x01;
  static constexpr u32 kFlagCollectible = 0x04;
  static constexpr u32 kFlagHovering = 0x08;
  static constexpr u32 kFlagBulletKnockbacks = 0x20;
  static constexpr u32 kMoveStyles = 9;

  // Unpacks the asset: movement styles, combat parameters from its combat
  // record (hit points, buffed scale and game points; 1 hit point without a
  // record), counter pattern (the first four counters; more are reported and
  // dropped) and head tracking. A null asset keeps the defaults.
  void Setup(const Vuva::NPCTemplate* asset, zNPCBase* npc);

  bool IsFlying() const { return Flag(kFlagFlying); }
  bool IsHovering() const { return Flag(kFlagHovering); }
  bool IsCollectible() const { return Flag(kFlagCollectible); }
  bool IsAffectedByBulletKnockbacks() const { return Flag(kFlagBulletKnockbacks); }
  // The scene's collectible spawner listed for the kind (the first entry of
  // the kind); null when none is listed or it is not in the scene.
  xBase* GetCollectibleSpawner(Vuva::eNPCCollectibleType type) const;
  // The one-liner object listed under the name hash (the last entry of the
  // name); 0 when none is.
  u64 FindOneLiner(u32 name) const;

  const Vuva::NPCTemplate* templateAsset = nullptr;
  // The template's combat record (CombatAsset), or null.
  const Vuva::NPC_Combat* combatAsset = nullptr;
  MoveData moveData[kMoveStyles];
  s32 rank = 0;
  zNPCCounterPattern counterPattern;
  zNPCCombatParams combatParams;
  zNPCHeadTrackParams headTrackParams;

 private:
  bool Flag(u32 bit) const { return templateAsset && (templateAsset->flags & bit) != 0; }
};

// What the update level of detail tells the NPC manager to do with an NPC
// this frame: 0 just update, 1 nothing, 2 apply the flags.
struct zNPCUpdateLODResult {
  u8 result = 1;
  bool callDeactivate = false;
  bool callActivate = false;
  bool callPause = false;
  bool callResume = false;
  bool callUpdate = false;
};

// Update level of detail: whether the NPC is wanted (one of its LOD
// positions inside the update cylinder of a viewer, an active viewport's
// camera or an active player, or always by its LOD type) and whether a
// cinematic pauses it. The manager ranks every NPC once a frame
// (AssignLODStatus: at most 40 wanted, nearest first, those active counting
// 15 % nearer) and then asks each what to do (CheckLOD).
struct zNPCUpdateLOD {
  static constexpr int kMaxActive = 40;
  static constexpr int kMaxCandidates = 128;
  static constexpr float kActiveBonus = 1.15f;

  void Clear() { *this = zNPCUpdateLOD{}; }
  // Clear, then the owner and the asset's LOD types and cylinders.
  void Reset(zNPCBase* npc, const Vuva::NPCAsset* asset);
  // The type and cylinder of the camera's mode (top-down or not).
  u32 GetLODType() const;
  const Vuva::LODTypeCylinder* GetLODCylinder() const;
  bool IsInsideUpdateRange(const xVec3& npcPos, const xVec3& viewerPos, float scale) const;
  // Inside the range (enlarged by 15 % when asked) of any viewer.
  bool CheckAgainstViewers(const xVec3& pos, int enlarged) const;
  bool CheckActiveNPCLOD(const xVec3& pos) const { return CheckAgainstViewers(pos, 1); }
  // The distance to the nearest viewer; sqrt(1e38) without one.
  static float GetClosestViewerDist(const xVec3& pos);
  // 0 no, 1 yes unconditionally, 2 in range (a candidate).
  int DoesNPCNeedToBeActive() const;
  bool DoesNPCNeedToBePaused(int) const;
  zNPCUpdateLODResult CheckLOD();
  // The ranking over every NPC of the scene.
  static void AssignLODStatus();

  u32 lodType = 0;
  const Vuva::LODTypeCylinder* lodCylinder = nullptr;
  u32 lodTypeTopDown = 0;
  const Vuva::LODTypeCylinder* lodCylinderTopDown = nullptr;
  zNPCBase* owner = nullptr;
  bool npcNeedsToBeActivated = true;
};

struct zNPCType;

enum eNPCEntityCollMainAxis : u32 {
  eNPCEntityCollMainAxis_Auto = 0,
  eNPCEntityCollMainAxis_X = 1,
  eNPCEntityCollMainAxis_Y = 2,
  eNPCEntityCollMainAxis_Z = 3,
};

enum eNPCEntityCollType : u32 {
  eNPCEntityCollType_None = 0,
  eNPCEntityCollType_CharacterProxy = 1,
  eNPCEntityCollType_Fixed = 2,
  eNPCEntityCollType_CharacterRigidBody = 3,
};

// The NPC's bound box: centre and half sizes.
struct zNPCBound {
  xVec3 center{0, 0, 0};
  xVec3 extent{1, 1, 1};
  eNPCEntityCollMainAxis mainAxis = eNPCEntityCollMainAxis_Auto;
  World::xJQModel* modelInst = nullptr;
  xVec3 finalBoundScale{1, 1, 1};
  bool isInit = false;

  // The box the template's collision shape asks for, from the model's
  // renderables or its prototype's collision mesh or a fixed box, scaled by
  // scale and the template's bound scale and never above the feet, then
  // moved by the template's bound offset. A null template leaves it.
  void Init(World::xJQModel* model, const Vuva::NPCTemplate* tmpl, const xVec3& scale, bool force);
  // The larger of the x and z half sizes.
  float GetBoundRadiusXZ() const { return extent.x > extent.z ? extent.x : extent.z; }
  // That radius when the box is taller than it, else the smaller of x and z.
  float GetBoundMinRadiusXZ() const;
};

// A part of an NPC that the NPC base attaches, updates, pauses, resets and
// detaches.
class zNPCComponent {
 public:
  virtual ~zNPCComponent() = default;
  virtual void Attached(const zNPCStatus* status) = 0;
  virtual void Detached(zNPCStatus* status) = 0;
  virtual void Reset(const zNPCStatus* status) = 0;
  virtual void AllAttached() {}
  virtual void PreUpdate(float /*dt*/) {}
  virtual void PostUpdate(float /*dt*/) {}
  virtual void Render() {}
  virtual void Paused() {}
  virtual void Resumed() {}
  // True: the event is consumed.
  virtual bool SystemEvent(xBase* /*from*/, xBase* /*to*/, unsigned int /*event*/, Vuva::EventAny* /*params*/) {
    return false;
  }

  // owner = npc, then Attached.
  void Attach(zNPCBase* npc, const zNPCStatus* status);
  // Nothing while detached; else Detached, then no owner.
  void Detach(zNPCStatus* status);

  zNPCBase* owner = nullptr;
};

struct zNPCGetsDamageInfo;
struct zNPCGivesDamageInfo;
struct zCombatDamageInfo;
struct zCombat;

// The behaviour manager.
class zNPCLogic : public zNPCComponent {
 public:
  virtual void Update(float /*dt*/) {}
  virtual bool IsUpdating() { return false; }
  // The NPC took a hit; the NPC dealt one.
  virtual void DamageTaken(const zNPCGetsDamageInfo& /*info*/) {}
  virtual void DamageGiven(const zNPCGivesDamageInfo& /*info*/) {}
  // The behaviour client it runs, or null.
  virtual class zBTClient* GetClient() { return nullptr; }
};

class zNPCSteeringControl;
struct zWallNetPositionXZ;

// The steering component's common part (zNPCSingleSteering and
// zNPCSwarmSteering, Game/AI/zNPCSteering.h, fill it): what comes from
// outside (forces, impulses, one-frame velocities, a velocity to set,
// knockback), the wall net walked on, the turn spring's response, gravity
// and the drunken-walk limits. Outside forces and impulses act on a mass of
// 50.
class zNPCSteering : public zNPCComponent {
 public:
  static constexpr float kOutsideMassInv = 0.02f;

  virtual void SetControl(zNPCSteeringControl* /*control*/) {}
  virtual void RemoveControl(zNPCSteeringControl* /*control*/) {}
  virtual void SetControls(zNPCSteeringControl** /*controls*/, int /*n*/) {}
  virtual void RemoveControls(zNPCSteeringControl** /*controls*/, int /*n*/) {}
  virtual void ApplySteering(float /*dt*/) {}
  // The heading spring snapped to the NPC's heading.
  virtual void SnapTurnSpring() {}
  virtual void SwitchWallNet(zWallNet* /*net*/) {}
  virtual zWallNetPositionXZ* GetWallNetPosition() { return nullptr; }
  // The turn rate now (radians per second).
  virtual float GetCurTurnRate() const { return 0.0f; }
  virtual xVec3 GetSupportVel() const { return xVec3{0, 0, 0}; }
  virtual xVec3 GetWantedVel(bool /*withAvoidance*/) const { return xVec3{0, 0, 0}; }
  // "Switch WallNet" with a uid naming a wall net switches to it; never
  // consumed.
  bool SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override;

  void ApplyExternalForce(const xVec3& force) { externalAccAccum += force * kOutsideMassInv; }
  void ApplyExternalImpulse(const xVec3& impulse) { externalVelocityAccum += impulse * kOutsideMassInv; }
  void SetExternalVelocity(const xVec3& v) {
    externalSetVelocity = v;
    willSetVelocity = true;
  }
  // vel = oldVel + acc dt, its horizontal speed at most speedLimitXZ and
  // its y within +-speedLimitY.
  static void IntegrateAcc(const xVec3& acc, const xVec3& oldVel, float speedLimitXZ, float speedLimitY, xVec3& vel,
                           float dt);
  float GetGravity() const { return gravity; }
  float GetMaxDrunkenAngleChange() const { return maxDrunkenAngleChange; }
  float GetDrunkenTaperDistance() const { return drunkenTaperDistance; }

  xVec3 externalAccAccum{0, 0, 0};
  xVec3 externalVelocityAccum{0, 0, 0};
  xVec3 externalMomentumlessVelAccum{0, 0, 0};
  xVec3 externalSetVelocity{0, 0, 0};
  bool willSetVelocity = false;
  xVec3 knockbackVelocity{0, 0, 0};
  float knockbackTime = -1.0f;
  // The wall net the steering walks on, or null.
  zWallNet* wallNet = nullptr;
  float turnSpringK = 10.0f;
  float headingCalcInteropRatio = 0.5f;
  float gravity = 19.6f;
  s32 steeringNeedsUpdate = 0;
  float drunkenAngle = 0.0f;
  float maxDrunkenAngle = 0.0f;
  float maxDrunkenAngleChange = 0.0f;
  float drunkenTaperDistance = 0.0f;
  bool startDrunk = false;
  bool resetDrunkenness = false;
};

// The perception component (Game/AI/zNPCPerception.h, included below).
class zNPCPerception;

// The combat component (Game/AI/zNPCCombat.h).
class zNPCCombat;

// The effects and extra-model components (Game/AI/zNPCFX.h, included below).
class zNPCFX;

class zNPCBrain : public zNPCComponent {};
// The networking component (Game/AI/zNPCNetworking.h).
class zNPCNetworking;
class zNPCElementalReaction : public zNPCComponent {};

class zNPCExtraModel;

enum eNPCInfoNodeType : u32 {
  eNPCInfoNodeType_AnimationSignaler = 0,
  eNPCInfoNodeType_MovePointSave = 1,
  eNPCInfoNodeType_PathInfo = 2,
  eNPCInfoNodeType_Bouncer = 3,
  eNPCInfoNodeTypeCount = 4,
};

// Something an NPC carries per frame (a singly linked list on the NPC,
// updated by the NPC's tick).
class zNPCInfoNode {
 public:
  virtual ~zNPCInfoNode() = default;
  virtual void Update(float /*dt*/) {}
  virtual void Detach() {}
  zNPCInfoNode* next = nullptr;
  zNPCBase* owner = nullptr;
  eNPCInfoNodeType infoNodeType = eNPCInfoNodeType_AnimationSignaler;
};

// Keeps a copy of a watched word: each update copies it while it is set.
class zNPCInfoNodePathInfo : public zNPCInfoNode {
 public:
  zNPCInfoNodePathInfo() { infoNodeType = eNPCInfoNodeType_PathInfo; }
  void Update(float) override {
    if (watched && *watched != 0) saved = *watched;
  }
  const u32* watched = nullptr;
  u32 saved = 0;
};

struct xAnimTable;
struct xAnimSingle;
struct xAnimPlay;
struct xQuat;
namespace Math {
struct Matrix43;
}

// The entity parameter block an NPC may be given; one default exists.
struct zNPCEntityParams {
  using BeforeAnimMatrices = void (*)(zNPCEntity*, xAnimPlay*, xQuat*, xVec3*, xVec3*, int);
  using AfterAnimMatrices = void (*)(zNPCEntity*, xAnimPlay*, Math::Matrix43*, xQuat*, xVec3*, xVec3*, int);
  BeforeAnimMatrices beforeAnimMatricesFn = nullptr;
  AfterAnimMatrices afterAnimMatricesFn = nullptr;
  const World::ModelInstanceAsset* modelInstAsset = nullptr;
  xAnimTable* animTable = nullptr;
  u8 collisionChkBy = 28;
  u8 collisionPenBy = 24;

  static zNPCEntityParams& Default();
};

// The model events an NPC entity answers itself.
#define Z_NPC_ENTITY_EVENTS(X)                  \
  X(Visible, "Visible")                         \
  X(Invisible, "Invisible")                     \
  X(SetIdleAnimNum, "Set Idle Anim Num")        \
  X(QueryAnimEnd, "Query Anim End")             \
  X(AnimEnd, "Anim End")                        \
  X(ShowHideModelPart, "Show hide model part")  \
  X(ShowHideAllModelParts, "Show hide all model parts") \
  X(RememberPartsVisibilities, "Remember Parts Visibilities") \
  X(SwapModel, "Swap model")

// The NPC's body: an entity with a model built from its character asset,
// a bound, a frame and a drive record from the NPC pool, motion that follows
// the root motion of its animation, visibility bookkeeping and model events.
//
//   npc->SetParameters(&zNPCEntityParams::Default());
//   npc->Attached(&status);         // model, frame, drive, animation, then Reset
//   npc->Enable();                  // shown, collision from the template
//   npc->SetAnimState(xStrHash("Walk"), 0.2f, 0.0f, nullptr);
//   npc->PreUpdate(dt); ...; npc->PostUpdate(dt);   // root motion, model advanced
//   npc->Detached(&status);
class zNPCEntity : public xEnt {
 public:
  static constexpr unsigned kRTTID = 72;
  static constexpr u8 kClassBit = eClass_NPCEntity;

  explicit zNPCEntity(World::EntityHandleBase* handle);
  // An NPC that goes while the scene runs (its pack unloaded) leaves the
  // shared model updater and destroys the model it made.
  ~zNPCEntity() override;

  virtual void SetParameters(zNPCEntityParams* params) { parameters = params; }
  // Model, frame and drive record, animation play and instance table,
  // trampolines; base type 72; then Reset(status).
  virtual void Attached(const zNPCStatus* status);
  virtual void AllAttachedHook() {}
  // The position and orientation into the status (when present with a
  // model; else the status from the asset), then disabled, frame and drive
  // record back, the model destroyed.
  virtual void Detached(zNPCStatus* status);
  // The entity off the shared model updater and the model it made itself
  // destroyed (a model lent to it stays).
  void DestroyModel();
  // To the status's position and orientation (the origin without one),
  // scale, bound, drive record and motion state reset.
  virtual void Reset(const zNPCStatus* status);
  // The frame's old matrix, velocity and rotation; the drive record updated.
  virtual void PreUpdate(float dt);
  // Root motion when nothing moved the NPC, the model advanced, "Anim End"
  // when it is owed, then the entity's end of update.
  virtual void PostUpdate(float dt);
  // In a cinematic the model hides; visible is kept.
  virtual void Paused();
  virtual void Resumed();
  // The model events (true), any other (false).
  virtual bool NPCEntProcessEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params);
  // Renders the model when there is one.
  virtual void UpdateRender();
  // The frame's position change of this step.
  virtual xVec3* GetDPos() { return frame ? &frame->dpos : nullptr; }

  // Show, enable; Hide, disable and drop the animation effects' pairs
  // (their spawners and sounds) of this entity (each only once).
  void Enable();
  void Disable();
  void EnableCollision();
  void Show();
  void Hide();
  void ResetModelOnlyMat();
  void SetTeamNumberFromAsset();

  // --- Getters ---
  const zCharacterAsset* GetCharacterAsset() const { return characterAsset; }
  zNPCTemplate* GetNPCTemplate() const { return npcTemplate; }
  const Vuva::NPCTemplate* GetNPCTemplateAsset() const;
  Teams_MIRB GetTeam() const { return teamNumber; }
  float GetYaw() const;
  xVec3 GetHeading() const { return GetMat()->at; }
  xVec3 GetVelocity() const { return frame ? frame->vel : xVec3{0, 0, 0}; }
  float GetBoundRadiusXZ() const { return npcBound.GetBoundRadiusXZ(); }
  float GetBoundRadiusY() const { return npcBound.extent.y; }
  bool GetFloorCollision() const { return floorCollision; }
  void GetBoundCenter(xVec3& center) const { center = GetPosition() + npcBound.center; }
  Vuva::NPCAsset* GetNPCAsset() const { return npcAsset; }
  void SetNPCAsset(Vuva::NPCAsset* a) { npcAsset = a; }

  // --- Frame and placement ---
  void SetFrameFromHeading(const xVec3& heading);
  void SetFrameFromYaw(float yaw);
  void SetFrameFromMat4x3(const xMat4x3& m);
  const xMat4x3* GetFrameMat() const { return GetMat(); }
  void Teleport(const xMat4x3& m);
  void TeleportComplete(const xMat4x3& m);
  // The frame's velocities to zero.
  void KillVelocity();

  // --- Animation ---
  xAnimTable* GetAnimTable() const;
  void SetupInstanceAnimTable();
  void SetAnimState(unsigned int id, float blend, float start, const char* name);
  void SetInstanceAnimState(unsigned int id, float blend);
  bool DoesAnimExist(const char* name) const;
  bool DoesAnimExist(unsigned int id) const;
  // The root motion of the played table's state id over the whole of its
  // animation, in the NPC's own frame (zero for a clip without it); false
  // without that state or its clip.
  bool GetAnimRootMotion(unsigned int id, xVec3& out) const;
  bool IsAnimationStopped(unsigned int id) const;
  unsigned int GetCurAnimID() const;
  int GetCurAnimTableIndex() const;
  void SetNextAnimTableIndexHint_FromStrhash(unsigned int id);
  void SetCurAnimSpeed(float speed);
  float GetCurAnimSpeed() const;
  void ClearCurAnimLoopCount();
  u32 GetCurAnimLoopCount() const;
  void SetCurAnimLerp0(float v);
  void SetCurAnimLerp1(float v);
  void StopAnimFX();
  // The character asset's texture (choice modulo their count) onto the
  // material of swap slot index; the texture's uid, 0 when none was chosen.
  u64 SetDiffuseTexture(unsigned int index, unsigned int choice);
  // The animation-physics step: root motion of the current animation moves
  // and turns the NPC, bent onto a forced destination when one is set.
  void UpdateWithVelocity(float dt);

  World::xJQModel* Model() const { return jqModel.data; }
  xAnimSingle* CurSingle() const;

  xMat3x3 modelOnlyMat{};
  zNPCBound npcBound;
  xVec3 modelScale{1, 1, 1};
  float shadowRadius = 0.0f;
  float scalePhysDisp = 1.0f;
  bool entityPosUpdated = false;
  zNPCEntityParams* parameters = nullptr;
  const World::ModelInstanceAsset* modelInstanceAsset = nullptr;
  void* collisionListeners[4] = {};
  void* rigidBodyCollisionListeners[4] = {};
  xEntDrive* npcDrive = nullptr;
  void* currVFX = nullptr;
  xAnimTable* instanceAnimTable = nullptr;
  u32 idleNumber = 0;
  bool queryAnimEndSet = false;
  xVec3 lastFrameAnimPhysTrans{0, 0, 0};
  float lastFrameAnimPhysYaw = 0.0f;
  float lastFrameAnimPhysQuat[4] = {0, 0, 0, 1};
  bool enabled = false;
  bool visible = false;
  bool modelOnlyMatSet = false;
  bool floorCollision = false;
  bool groundHugging = true;
  bool isInRagdollMode = false;
  xVec3 animPhysicsVel{0, 0, 0};
  xVec3 animPhysicsDVel{0, 0, 0};
  bool floorDoesDamage = false;
  bool collidedWithWall = false;
  bool touchingNoSlideSurface = false;
  xVec3 floorVelocity{0, 0, 0};
  xVec3 floorNormal{0, 0, 0};
  xVec3 surfaceVelocity{0, 0, 0};
  float proxyYOffset = 0.0f;
  eNPCEntityCollType collisionType = eNPCEntityCollType_None;
  bool usingForcedAnimPhysicsDestination = false;
  bool usingForcedAnimPhysicsDestHandleVel = false;
  xVec3 forcedAnimPhysicsDestination{0, 0, 0};
  xVec3 finalAnimPhysicsTrans{0, 0, 0};
  float movementSpeedMultiplier = 1.0f;
  xVec3 aimSmoothingEndPoint{0, 0, 0};
  xVec3 aimSmoothingVelocity{0, 0, 0};
  bool aimSmoothingEndPointSet = false;
  xVec3 aimSmoothingPrevTargetLoc{0, 0, 0};
  zNPCTemplate* npcTemplate = nullptr;
  const zCharacterAsset* characterAsset = nullptr;
  Vuva::NPCAsset* npcAsset = nullptr;  // loaded data, written in place by its preparation
  s32 nextAnimIndexHint = -1;
  Teams_MIRB teamNumber = MIRB_TEAM_NONE;

 private:
  void EvalAnimPhysics(xVec3& trans, float& yaw, float* quat, float dt);
  void ApplyAnimPhysicsRotation(float yaw, const float* quat);
};

// The shared NPC model updater's pass: every attached NPC entity renders
// its model.
void zNPCEntity_UpdateModels();

// The perception component needs the component base above.
#include "Game/AI/zNPCPerception.h"
// So do the effects.
#include "Game/AI/zNPCFX.h"
