// The NPC's effects (zNPCFX): the named effects its character asset lists,
// started and stopped by name from its behaviour tree. A one-shot effect
// script fires at a bone and is forgotten; a loop effect script follows its
// bone every frame until stopped; the card ring circles camera-facing cards
// above the NPC's head (the stunned look), drawn each frame as immediate
// quads. The component also holds the character's damage-effect table, from
// which hit effects are chosen by hit source. zNPCExtraModel draws one more
// model with the NPC's placement and scale.
//
//   npc->npcFX = zNPCPool::Create<zNPCFX>(Memory::eFactoryMemType_NPCFX);
//   npc->npcFX->Attach(npc, &status);           // nodes from the character asset
//   npc->npcFX->RunFX(record);                  // every node of record.FXName
//   npc->npcFX->PostUpdate(dt);                 // running loops follow, the ring draws
//   if (!npc->npcFX->IsFXRunning(name)) ...
//
// Effect spawn points and templates belong to the effect system, which
// answers through zNPCFXSpawner below. Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Player/zCombat.h"

namespace World {
class ImmediatePrototypeEntity;
class EntityHandleBase;
}  // namespace World

namespace Vuva {

struct Action_NPC_PlayNPCFX;

enum eNPCFXType : u32 {
  eNPCFXTypeOneShot = 0,
  eNPCFXTypeLoop = 1,
  eNPCFXTypeImmediateInstanceLoop = 2,
  eNPCFXTypeCount = 3,
};

// An effect script placed at a bone (40 bytes).
struct FXTypeFXScript {
  BE<s32> AttachedBone;  // -1: none
  BE<float> AttachOffset[3];
  BE<float> AttachOrientation[3];  // Euler angles, radians
  u8 pad28[4];
  BE<u64> FXSpawnID;  // the effect template
};
static_assert(sizeof(FXTypeFXScript) == 40 && offsetof(FXTypeFXScript, AttachOrientation) == 16 &&
              offsetof(FXTypeFXScript, FXSpawnID) == 32);

// The card ring's textures: immediate prototypes (64 bytes).
struct FXTypeImmediateInstance {
  World::ImmediateInstanceAsset Texture1;
  World::ImmediateInstanceAsset Texture2;
  World::ImmediateInstanceAsset Texture3;
  World::ImmediateInstanceAsset Texture4;
};
static_assert(sizeof(FXTypeImmediateInstance) == 64);

// One effect of a character asset's NPCFXs list (80 bytes).
struct NPCFXNode {
  BE<u32> Name;       // name hash
  BE<u32> NPCFXType;  // eNPCFXType
  u8 pad8[8];
  union {
    FXTypeFXScript OneShot;
    FXTypeFXScript Loop;
    FXTypeImmediateInstance ImmediateInstanceLoop;
  };
};
static_assert(sizeof(NPCFXNode) == 80 && offsetof(NPCFXNode, OneShot) == 16);

extern const Schema::Record kFXTypeFXScriptRecord;
extern const Schema::Record kFXTypeImmediateInstanceRecord;
extern const Schema::Record kNPCFXNodeRecord;

}  // namespace Vuva

// What the NPC effects and the effect actions ask of the effect system:
// pooled spawn points, starting an effect template at one, and the damage
// table's effect for a hit. The defaults give no spawn point and start
// nothing; the effect system registers its answers.
//
//   zNPCFXSetSpawner(&effects);                  // null puts the defaults back
//   void* spawn = zNPCFXSpawnerGet().GetPoolSpawnPoint("Action_PlayFX");
class zNPCFXSpawner {
 public:
  // How an effect starts: attached to a model's bone (bone 0 or more), or
  // at mat; with driverPos it follows that position while it runs.
  struct Start {
    xBase* effect = nullptr;  // the effect template
    World::xJQModelRef* attachModel = nullptr;
    s32 bone = -1;
    const xVec3* driverPos = nullptr;
    xMat4x3 mat{};
    // True for a one-shot: the effect system takes the point back into its
    // pool once the effect has ended. False for a point its user returns.
    bool flag = false;
    World::xJQModelRef* referenceModel = nullptr;
  };

  virtual ~zNPCFXSpawner() = default;
  // A spawn point of the pool named for its user; null when none is free.
  virtual void* GetPoolSpawnPoint(const char* /*user*/) { return nullptr; }
  // Back to the pool, its effect left to finish; stopped at once.
  virtual void ReturnPoolSpawnPoint(void* /*spawn*/) {}
  virtual void ImmediateReturnPoolSpawnPoint(void* /*spawn*/) {}
  virtual void Init(void* /*spawn*/, const Start& /*start*/) {}
  virtual void SetMat(void* /*spawn*/, const xMat4x3& /*mat*/) {}
  virtual bool IsRunning(void* /*spawn*/) { return false; }
  virtual void ForceStop(void* /*spawn*/) {}
  virtual void SetPaused(void* /*spawn*/, bool /*paused*/) {}
  // The damage table's effect template for the hit source and sub-type, or
  // null.
  virtual xBase* DamageEffect(void* /*table*/, u32 /*hitSource*/, u32 /*subType*/) { return nullptr; }
};
// One holder at a time (see Game/App/zServiceSlot.h).
void zNPCFXSetSpawner(zNPCFXSpawner* spawner);
zNPCFXSpawner& zNPCFXSpawnerGet();

// Parameters of the card ring.
struct zNPCFXParams {
  float stunnedCardScale = 0.35f;
  float stunnedCardTurnRadius = 1.0f;
  float stunnedCardTurnRate = 6.2831855f;  // radians per second
  float stunnedCardTurnRateVarFreq = 10.0f;
  xVec3 stunnedNPCOffset{0.0f, 2.5f, 0.0f};
  u32 stunnedNumberOfCards = 4;
  float stunnedFadeInTime = 0.1f;
  float stunnedDelayTime = 0.0f;
};
extern zNPCFXParams gDefaultNPCFXParams;

class zNPCFX;

// One named effect of the component.
class zNPCFXNode {
 public:
  virtual ~zNPCFXNode() = default;
  virtual void Setup(const Vuva::NPCFXNode* /*record*/) {}
  virtual void Shutdown() {}
  // Still running.
  virtual bool Update(zNPCEntity* /*ent*/, float /*dt*/) { return false; }
  virtual void Run(zNPCEntity* /*ent*/, bool /*useOverride*/, const Vuva::DamageStruct* /*override*/, int /*index*/) {}
  virtual void Stop() {}
  virtual void Pause() {}
  virtual void Resume() {}

  u32 nameHash = 0;
  Vuva::eNPCFXType fxType = Vuva::eNPCFXTypeOneShot;
  zNPCFX* owner = nullptr;
};

// The effect's matrix: [Euler(orientation) | offset] x the entity's scaled
// bone matrix (bone 0 or more) or its attach matrix.
xMat4x3 zNPCFXScriptMatrix(zNPCEntity* ent, const Vuva::FXTypeFXScript& asset);

class zNPCFXOneShotFXScript : public zNPCFXNode {
 public:
  void Setup(const Vuva::NPCFXNode* record) override;
  // A spawn point of "zNPCFXOneShotFXScript::Run" started at the bone with
  // the template, or (without one) the damage table's effect for the
  // override's hit; nothing without an effect or a spawn point.
  void Run(zNPCEntity* ent, bool useOverride, const Vuva::DamageStruct* override, int index) override;

  const Vuva::FXTypeFXScript* asset = nullptr;
  xBase* script = nullptr;
};

class zNPCFXLoopFXScript : public zNPCFXNode {
 public:
  void Setup(const Vuva::NPCFXNode* record) override;
  // The earlier spawn point back to the pool, a new one of
  // "zNPCFXLoopFXScript::Run" started with the template, or the damage
  // table's effect for the override's hit (useOverride) or the NPC's
  // first recorded hit.
  void Run(zNPCEntity* ent, bool useOverride, const Vuva::DamageStruct* override, int index) override;
  // Follows the bone while the spawn point runs.
  bool Update(zNPCEntity* ent, float dt) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;

  const Vuva::FXTypeFXScript* asset = nullptr;
  xBase* script = nullptr;
  void* spawnPoint = nullptr;
};

// The card ring.
class zNPCFXImmediateInstanceLoop : public zNPCFXNode {
 public:
  static constexpr u32 kMaxTextures = 4;
  static constexpr u32 kCardColor = 0x80FFFFFF;

  // The textures the record names whose prototypes are loaded, in order.
  void Setup(const Vuva::NPCFXNode* record) override;
  void Shutdown() override;
  void Run(zNPCEntity* ent, bool useOverride, const Vuva::DamageStruct* override, int index) override;
  // The ring turned by dt and its cards drawn; false without textures.
  bool Update(zNPCEntity* ent, float dt) override;
  // One card: a quad of half size s in the matrix's right/up plane, drawn
  // this frame with the prototype's effect and material.
  virtual void RenderCard(World::ImmediatePrototypeEntity* texture, float s, const xMat4x3& mat);

  const Vuva::FXTypeImmediateInstance* asset = nullptr;
  World::ImmediatePrototypeEntity* textures[kMaxTextures] = {};
  World::EntityHandleBase* handles[kMaxTextures] = {};  // the ones this node activated
  u32 numberOfTextures = 0;
  float curFXAngle = 0.0f;
  float curFXTime = 0.0f;
};

class zNPCFX : public zNPCComponent {
 public:
  static constexpr u32 kMaxFXs = 16;

  // Parameters (the defaults when none), the damage table and a node for
  // each of the first 16 records of the character asset.
  void Attached(const zNPCStatus* status) override;
  // Every node stopped, shut down and given back.
  void Detached(zNPCStatus* status) override;
  void Reset(const zNPCStatus* status) override;
  // Running nodes update; a node that answers false stops running.
  void PostUpdate(float dt) override;
  void Paused() override { PauseAllFX(); }
  void Resumed() override { ResumeAllFX(); }

  // Runs every node of the record's name; true when one was found.
  bool RunFX(const Vuva::Action_NPC_PlayNPCFX& record);
  bool IsFXRunning(u32 name) const;
  void StopFX(u32 name);
  void StopAllFX();
  void PauseAllFX();
  void ResumeAllFX();
  void* GetDamageFXTable() const { return damageTable; }
  // The entity effects follow: customEnt, else the owner.
  zNPCEntity* Target() const;

  zNPCFXNode* FXs[kMaxFXs] = {};
  bool isRunning[kMaxFXs] = {};
  u32 numberOfFXs = 0;
  zNPCFXParams* params = nullptr;
  zNPCEntity* customEnt = nullptr;
  void* damageTable = nullptr;
};

// An additional model placed and scaled like the NPC. Nothing creates one
// yet; the NPC base attaches, resets, pauses and renders it like its other
// components.
class zNPCExtraModel : public zNPCComponent {
 public:
  // The model made from modelInstanceAsset (no shadow), shown; enabled.
  void Attached(const zNPCStatus* status) override;
  // The start matrix and scale from the NPC unless set.
  void AllAttached() override;
  void Reset(const zNPCStatus* status) override;
  void Render() override;
  // The model destroyed at the frame's end; everything cleared.
  void Detached(zNPCStatus* status) override;
  void Paused() override { paused = true; }
  void Resumed() override { paused = false; }

  xMat4x3 curMatrix{};
  xMat4x3 initialMatrix{};
  xVec3 curScale{1, 1, 1};
  xVec3 initialScale{1, 1, 1};
  World::xJQModel* modelRenderData = nullptr;
  World::xJQModelHandle handle;  // owns modelRenderData
  const World::ModelInstanceAsset* modelInstanceAsset = nullptr;
  bool matSet = false;
  bool scaleSet = false;
  bool enabled = false;
  bool paused = false;
};
