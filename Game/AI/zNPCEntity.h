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

class zNPCBase;
class zNPCEntity;
class xMovePoint;
struct zWallNet;
class zWallNetGroup;

namespace Vuva {

// An NPC's template asset: the fields the NPC base and the cover spots read.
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
};
static_assert(sizeof(NPCTemplate) == 56 && offsetof(NPCTemplate, CoverActions) == 32 &&
              offsetof(NPCTemplate, ScaleHealth) == 48);

// A placed NPC: its own header, the entity asset embedded, then the NPC's
// own fields and its links.
struct NPCAsset {
  xBaseAsset base;
  xEntAsset EntAsset;
  BE<u64> NPCTemplate;       // the template asset
  BE<u64> MovePoint;         // the move point it starts at, or 0
  BE<u64> MovePointNetwork;  // the move point the network gave, or 0
  BE<u32> EnemyFlags;        // bit 0: alive and present from the start
  BE<u32> LODType;
  LinkAsset EventLinksNew;
};
static_assert(sizeof(NPCAsset) == 320 && offsetof(NPCAsset, EntAsset) == 16 && offsetof(NPCAsset, NPCTemplate) == 280 &&
              offsetof(NPCAsset, EnemyFlags) == 304 && offsetof(NPCAsset, EventLinksNew) == 312);

// A character asset (312 bytes): its model instance first, whose first word
// is the model's uid.
struct CharacterAssets {
  World::ModelInstanceAsset ModelInstance;
  BE<u64> AnimationSet;
  BE<u64> OverlayAnimationSet;
  u8 fields[204 - 96];
  Schema::Array<u8> DiffuseTextureSwapMaterials;
  u8 RandomDiffuseTexture;
  u8 more[312 - 213];
};
static_assert(sizeof(CharacterAssets) == 312 && offsetof(CharacterAssets, AnimationSet) == 80 &&
              offsetof(CharacterAssets, DiffuseTextureSwapMaterials) == 204);

extern const Schema::Record kNPCTemplateRecord;
extern const Schema::Record kNPCAssetRecord;

}  // namespace Vuva

// The character asset as the game uses it.
struct zCharacterAsset : Vuva::CharacterAssets {};

// The team an NPC fights for.
enum Teams_MIRB : u32 { MIRB_NO_TEAM = 0, MIRB_BADDY_NPCS = 9 };

// The NPC manager's pool: components, templates, info nodes and entity
// frames come from one paged block factory, made on first use. Blocks come
// back zero-filled.
class zNPCPool {
 public:
  static constexpr u32 kPoolBytes = 512 * 1024;
  static constexpr u32 kPageSize = 8192;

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
  // Forgets the pool (tests, program end); nothing may use its blocks after.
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

// Combat parameters of a template.
struct zNPCCombatParams {
  float hitPoints = 1.0f;
  float buffedMaxHPScale = 1.0f;
  s32 gamePoints = 1;
  void* attackTable = nullptr;
  u32 attackCount = 0;
};

// The NPC's run-time copy of its template; the asset comes first.
class zNPCTemplate {
 public:
  // Keeps the asset.
  void Setup(const Vuva::NPCTemplate* asset, zNPCBase* npc);

  const Vuva::NPCTemplate* asset = nullptr;
  zNPCCombatParams combatParams;
};

// Update level of detail: whose it is and how the asset asks to measure it.
struct zNPCUpdateLOD {
  void Clear() { *this = zNPCUpdateLOD{}; }
  // Clear, then the owner and the asset's LOD type.
  void Reset(zNPCBase* npc, const Vuva::NPCAsset* asset);

  zNPCBase* owner = nullptr;
  u32 lodType = 0;
};

struct zNPCType;

// The NPC's bound box: centre and half sizes.
struct zNPCBound {
  xVec3 center{0, 0, 0};
  xVec3 extent{1, 1, 1};
  bool isInit = false;
  // The larger of the x and z half sizes.
  float GetBoundRadiusXZ() const { return extent.x > extent.z ? extent.x : extent.z; }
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

// The behaviour manager.
class zNPCLogic : public zNPCComponent {
 public:
  virtual void Update(float /*dt*/) {}
  virtual bool IsUpdating() { return false; }
  // The behaviour client it runs, or null.
  virtual class zBTClient* GetClient() { return nullptr; }
};

class zNPCSteering : public zNPCComponent {
 public:
  // Resets the steering's motion.
  virtual void SnapTurnSpring() {}
  // The wall net the steering walks on, or null.
  zWallNet* curWallNet = nullptr;
};

class zNPCPerception : public zNPCComponent {
 public:
  const xEnt* GetMainTarget() const { return mainTarget; }
  void SetMainTarget(const xEnt* target) { mainTarget = target; }
  void SetTargetTeam(Teams_MIRB team) { targetTeam = team; }
  xBase* GetAttackSlotTarget() const { return attackSlotTarget; }

  const xEnt* mainTarget = nullptr;
  Teams_MIRB targetTeam = MIRB_NO_TEAM;
  xBase* attackSlotTarget = nullptr;
};

class zNPCCombat : public zNPCComponent {
 public:
  void SetCurHitPoints(float hp) { curHitPoints = hp; }
  void SetMinHitPoints(float hp) { minHitPoints = hp; }
  void ScaleHitPoints(float scale) {
    curHitPoints *= scale;
    maxHitPoints *= scale;
  }

  float curHitPoints = 0.0f;
  float maxHitPoints = 0.0f;
  float minHitPoints = 0.0f;
  float buffedMaxHPScale = 1.0f;
};

class zNPCFX : public zNPCComponent {
 public:
  void* GetDamageFXTable() const { return damageFXTable; }
  void* damageFXTable = nullptr;
};

class zNPCBrain : public zNPCComponent {};
class zNPCNetworking : public zNPCComponent {};
class zNPCElementalReaction : public zNPCComponent {};

class zNPCExtraModel : public zNPCComponent {
 public:
  void Paused() override { paused = true; }
  void Resumed() override { paused = false; }
  bool paused = false;
};

// Something an NPC carries per frame (a singly linked list on the NPC).
class zNPCInfoNode {
 public:
  virtual ~zNPCInfoNode() = default;
  virtual void Update(float /*dt*/) {}
  virtual void Detach() {}
  zNPCInfoNode* next = nullptr;
};

// The NPC's body: an entity with a template, a character asset, an NPC
// asset, a team and a bound.
class zNPCEntity : public xEnt {
 public:
  static constexpr unsigned kRTTID = 72;

  explicit zNPCEntity(World::EntityHandleBase* handle) : xEnt(handle) {}

  // The NPC asset's entity part becomes the entity's; a frame from the
  // pool; base type 72; then Reset(status).
  virtual void Attached(const zNPCStatus* status);
  virtual void AllAttachedHook() {}
  // The position and orientation into the status (when present with a
  // model; else the status from the asset), then disabled and the frame back.
  virtual void Detached(zNPCStatus* status);
  // To the status's position and orientation (the origin without one), base
  // flags 0x109.
  virtual void Reset(const zNPCStatus* status);
  // The frame's old matrix, velocity and rotation; no position change yet.
  virtual void PreUpdate(float dt);
  virtual void PostUpdate(float dt);
  virtual void Paused() {}
  virtual void Resumed() {}
  // The entity's own events; none here.
  virtual bool NPCEntProcessEvent(xBase* /*from*/, xBase* /*to*/, unsigned int /*event*/,
                                  Vuva::EventAny* /*params*/) {
    return false;
  }

  // Show, enable; Hide, disable (each only once).
  void Enable();
  void Disable();
  void Show();
  void Hide();
  void StopAnimFX() {}
  void GetBoundCenter(xVec3& center) const { center = GetPosition() + npcBound.center; }
  const Vuva::NPCTemplate* GetNPCTemplateAsset() const;
  void SetFrameFromMat4x3(const xMat4x3& m);
  // The frame's velocities to zero.
  void KillVelocity();
  // The frame's velocity moves the entity by dt.
  void UpdateWithVelocity(float dt);
  void SetDiffuseTexture(unsigned int /*slot*/, unsigned int /*index*/) {}
  const xMat4x3* GetFrameMat() const { return GetMat(); }
  Vuva::NPCAsset* GetNPCAsset() const { return npcAsset; }
  void SetNPCAsset(Vuva::NPCAsset* a) { npcAsset = a; }
  Teams_MIRB GetTeam() const { return teamNumber; }

  zNPCBound npcBound;
  xVec3 modelScale{1, 1, 1};
  bool enabled = false;
  bool visible = false;
  zNPCTemplate* npcTemplate = nullptr;
  const zCharacterAsset* characterAsset = nullptr;
  Vuva::NPCAsset* npcAsset = nullptr;  // loaded data, written in place by its preparation
  Teams_MIRB teamNumber = MIRB_NO_TEAM;
};
