/*
 * Describes the NPC assets to the schema system, keeps the memory pool that NPC parts are
 * allocated from, and runs the entity that gives an NPC its model, frame, bound and animation.
 * Attached builds the entity in numbered steps and ends in Reset, which places it and measures its
 * bound; Detached saves the pose and releases what was built. In between, PreUpdate stores the
 * last state as the old one, and PostUpdate moves the NPC by its velocity if its position was not
 * updated by then. Rendering takes another path: one shared updater lists the entities that have a
 * model and calls their UpdateRender. The pool and that list are shared by the NPCs, so an entity
 * has to leave both before it goes away.
 */
#include "Game/AI/zNPCEntity.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEntDrive.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Scene/zRecordOfKind.h"
#include "Game/Scene/zScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Core/x/xMath3.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {

using Schema::Items;

constinit const Schema::Field kMovementTypeFields[] = {
    SCHEMA_VALUE(MovementType, MaxSpeed),
    SCHEMA_VALUE(MovementType, MaxAcceleration),
    SCHEMA_VALUE(MovementType, TurningRadius),
    SCHEMA_VALUE(MovementType, TurnSpring),
    SCHEMA_VALUE(MovementType, MaxDrunkenAngle),
    SCHEMA_VALUE(MovementType, MaxDrunkenAngleChange),
    SCHEMA_VALUE(MovementType, DrunkenTaperDistance),
    SCHEMA_VALUE(MovementType, StartDrunk),
    SCHEMA_VALUE(MovementType, ResetDrunkenness),
};
constinit const Schema::Record kMovementTypeRecord = SCHEMA_RECORD(MovementType, "MovementType", kMovementTypeFields, 4);

constinit const Schema::Field kLeanValueFields[] = {
    SCHEMA_VALUE(LeanValue, type),
    SCHEMA_VALUE(LeanValue, Value0),
    SCHEMA_VALUE(LeanValue, Value1),
};
constinit const Schema::Record kLeanValueRecord = SCHEMA_RECORD(LeanValue, "LeanValue", kLeanValueFields, 4);

constinit const Schema::Field kNPCCounterFields[] = {
    SCHEMA_VALUE(NPCCounter, pattern),
    SCHEMA_VALUE(NPCCounter, timeToReact),
};
constinit const Schema::Record kNPCCounterRecord = SCHEMA_RECORD(NPCCounter, "NPCCounter", kNPCCounterFields, 4);

constinit const Schema::Field kNPCCounterPatternFields[] = {
    SCHEMA_VALUE(NPCCounterPattern, Rank),
    SCHEMA_ARRAY(NPCCounterPattern, Counters, Items(kNPCCounterRecord)),
};
constinit const Schema::Record kNPCCounterPatternRecord =
    SCHEMA_RECORD(NPCCounterPattern, "NPCCounterPattern", kNPCCounterPatternFields, 4);

constinit const Schema::Field kNPCCollectibleEntryFields[] = {
    SCHEMA_VALUE(NPCCollectibleEntry, Type),
    SCHEMA_VALUE(NPCCollectibleEntry, CollectibleSpawner),
};
constinit const Schema::Record kNPCCollectibleEntryRecord =
    SCHEMA_RECORD(NPCCollectibleEntry, "NPCCollectibleEntry", kNPCCollectibleEntryFields, 8);

constinit const Schema::Field kNPCOneLinerEntryFields[] = {
    SCHEMA_VALUE(NPCOneLinerEntry, Name),
    SCHEMA_VALUE(NPCOneLinerEntry, OneLiner),
};
constinit const Schema::Record kNPCOneLinerEntryRecord =
    SCHEMA_RECORD(NPCOneLinerEntry, "NPCOneLinerEntry", kNPCOneLinerEntryFields, 8);

constinit const Schema::Field kNPCTemplateFields[] = {
    SCHEMA_EMBED(NPCTemplate, base, kxBaseAssetRecord),
    SCHEMA_VALUE(NPCTemplate, ChrAssetID),
    SCHEMA_VALUE(NPCTemplate, CharacterAssetsGroup),
    SCHEMA_VALUE(NPCTemplate, CoverActions),
    SCHEMA_VALUE(NPCTemplate, MinCoverDistance),
    SCHEMA_VALUE(NPCTemplate, MaxCoverDistance),
    SCHEMA_VALUE(NPCTemplate, MaxDistanceFromNpcToCoverSpot),
    SCHEMA_VALUE(NPCTemplate, ScaleHealth),
    SCHEMA_VALUE(NPCTemplate, IsBoss),
    SCHEMA_VALUE(NPCTemplate, ModelScaleMult),
    SCHEMA_VALUE(NPCTemplate, flags),
    SCHEMA_VALUE(NPCTemplate, CollisionType),
    SCHEMA_VALUE(NPCTemplate, CollisionShape),
    SCHEMA_VALUE(NPCTemplate, CollisionMainAxis),
    SCHEMA_VALUE(NPCTemplate, BoundScaleV),
    SCHEMA_VALUE(NPCTemplate, BoundOffset),
    SCHEMA_EMBED(NPCTemplate, MoseyData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, WalkData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, JogData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, RunData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, SprintData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, StalkData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, ChargeData, kMovementTypeRecord),
    SCHEMA_EMBED(NPCTemplate, RepositionData, kMovementTypeRecord),
    SCHEMA_VALUE(NPCTemplate, CombatAsset),
    SCHEMA_POINTER(NPCTemplate, CounterPattern, Items(kNPCCounterPatternRecord))
        .When(Schema::NonZero(SCHEMA_COUNT(NPCTemplate, CounterPattern))),
    SCHEMA_VALUE(NPCTemplate, FirstHeadBone),
    SCHEMA_VALUE(NPCTemplate, LastHeadBone),
    SCHEMA_VALUE(NPCTemplate, FacingDirBone),
    SCHEMA_VALUE(NPCTemplate, AimStartBoneOffset),
    SCHEMA_VALUE(NPCTemplate, MinPitch),
    SCHEMA_VALUE(NPCTemplate, MaxPitch),
    SCHEMA_VALUE(NPCTemplate, MinYaw),
    SCHEMA_VALUE(NPCTemplate, MaxYaw),
    SCHEMA_VALUE(NPCTemplate, StopTrackDistance),
    SCHEMA_VALUE(NPCTemplate, YawOnlyMode),
    SCHEMA_EMBED(NPCTemplate, Lean, kLeanValueRecord),
    SCHEMA_VALUE(NPCTemplate, TeamType),
    SCHEMA_VALUE(NPCTemplate, TeamNumber),
    SCHEMA_VALUE(NPCTemplate, MaxAttackers),
    SCHEMA_VALUE(NPCTemplate, BehaviorSet),
    SCHEMA_VALUE(NPCTemplate, CoverThreshold),
    SCHEMA_VALUE(NPCTemplate, KamikazeThreshold),
    SCHEMA_VALUE(NPCTemplate, FallbackThreshold),
    SCHEMA_VALUE(NPCTemplate, EnableHeadTracking),
    SCHEMA_VALUE(NPCTemplate, History),
    SCHEMA_ARRAY(NPCTemplate, Collectibles, Items(kNPCCollectibleEntryRecord)),
    SCHEMA_ARRAY(NPCTemplate, OneLiners, Items(kNPCOneLinerEntryRecord)),
    SCHEMA_EMBED(NPCTemplate, OneLinerGroup, kSoundBankSourceRecord),
};

constinit const Schema::Field kLODTypeCylinderFields[] = {
    SCHEMA_VALUE(LODTypeCylinder, Radius),
    SCHEMA_VALUE(LODTypeCylinder, HeightUp),
    SCHEMA_VALUE(LODTypeCylinder, HeightDown),
};
}  // namespace

constinit const Schema::Record kLODTypeCylinderRecord =
    SCHEMA_RECORD(LODTypeCylinder, "LODTypeCylinder", kLODTypeCylinderFields, 4);

namespace {

// Both LOD cylinders lie inside the asset itself, and zNPCUpdateLOD keeps pointers to them instead
// of copies.
constinit const Schema::Field kNPCAssetFields[] = {
    SCHEMA_EMBED(NPCAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(NPCAsset, EntAsset, kxEntAssetRecord),
    SCHEMA_VALUE(NPCAsset, NPCTemplate),
    SCHEMA_VALUE(NPCAsset, MovePoint),
    SCHEMA_VALUE(NPCAsset, MovePointNetwork),
    SCHEMA_VALUE(NPCAsset, EnemyFlags),
    SCHEMA_VALUE(NPCAsset, LODType),
    SCHEMA_EMBED(NPCAsset, LODCylinder, kLODTypeCylinderRecord),
    SCHEMA_VALUE(NPCAsset, LODTypeTopDown),
    SCHEMA_EMBED(NPCAsset, LODCylinderTopDown, kLODTypeCylinderRecord),
    SCHEMA_VALUE(NPCAsset, WallNet),
    SCHEMA_VALUE(NPCAsset, LightKitID),
    SCHEMA_VALUE(NPCAsset, shadowSettings),
    SCHEMA_VALUE(NPCAsset, shadowMaxDepth),
    SCHEMA_VALUE(NPCAsset, shadowEnable),
    SCHEMA_VALUE(NPCAsset, DropCollectibles),
    SCHEMA_EMBED(NPCAsset, EventLinksNew, kLinkAssetRecord),
};

// The character asset: the model instance first; of the rest, the fields the
// game reads, at their places (the bytes between stay as written).
constinit const Schema::Field kCharacterAssetsFields[] = {
    SCHEMA_EMBED(CharacterAssets, ModelInstance, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(CharacterAssets, AnimationSet),
    SCHEMA_VALUE(CharacterAssets, OverlayAnimationSet),
    SCHEMA_EMBED(CharacterAssets, JawFlap, kJawFlapParamsRecord),
    SCHEMA_ARRAY(CharacterAssets, DiffuseTextureSwapMaterials, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(CharacterAssets, RandomDiffuseTexture),
    SCHEMA_ARRAY(CharacterAssets, DiffuseTextures, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(CharacterAssets, AnimationRetargetingScale),
    SCHEMA_VALUE(CharacterAssets, DefaultPerception),
    SCHEMA_ARRAY(CharacterAssets, NPCFXs, Schema::Items(kNPCFXNodeRecord)),
    SCHEMA_VALUE(CharacterAssets, DamageVFXTable),
};

}  // namespace

constinit const Schema::Record kCharacterAssetsRecord =
    SCHEMA_RECORD(CharacterAssets, "CharacterAssets", kCharacterAssetsFields, 8);
SCHEMA_REGISTER(kCharacterAssetsRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kNPCTemplateRecord = SCHEMA_RECORD(NPCTemplate, "NPCTemplate", kNPCTemplateFields, 8);
SCHEMA_REGISTER(kNPCTemplateRecord, Schema::kTypeTable | Schema::kWmlCase);
// The record goes by the name NPCGeneric, not by the name of its C++ type.
constinit const Schema::Record kNPCAssetRecord = SCHEMA_RECORD(NPCAsset, "NPCGeneric", kNPCAssetFields, 8);
SCHEMA_REGISTER(kNPCAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

u64 CharacterAssets::GetDiffuseTextureSwapMaterialUID(u32 index) const {
  if (index >= DiffuseTextureSwapMaterials.count || !DiffuseTextureSwapMaterials.data.Raw()) return 0;
  return DiffuseTextureSwapMaterials.data.Get()[index];
}

}  // namespace Vuva

const zCharacterAsset* zCharacterAssetOf(u64 uid) {
  return zRecordOfKind<zCharacterAsset>(uid, Util::RTTID_CharacterAssets);
}

namespace {

Memory::Factory gNpcPool;
void* gPoolMemory = nullptr;
bool gPoolMade = false;
// Keeps the report of a failed request to one line until Exit clears it; otherwise each further
// failure would print again.
bool gExhaustedReported = false;

// The pool counts as made only after the heap has given its memory. A refusal changes no state, so
// the next Allocate tries again.
bool MakePoolOf(u32 bytes) {
  void* mem = Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, eMemMgrTag_AI, false);
  if (!mem) return false;
  gNpcPool.Initialize(mem, bytes, zNPCPool::kPageSize, nullptr);
  gPoolMemory = mem;
  gPoolMade = true;
  return true;
}

bool MakePool() { return gPoolMade || MakePoolOf(zNPCPool::kPoolBytes); }

}  // namespace

// --- The pool -----------------------------------------------------------------------------

void* zNPCPool::Allocate(u32 size, Memory::eFactoryMemType kind) {
  // The pool is made at the first request. Null means either that the heap gave no memory or that
  // the pool had no block for this size, so callers have to check the result.
  void* block = MakePool() ? gNpcPool.AllocMem(size, kind) : nullptr;
  if (!block && !gExhaustedReported) {
    OSReport("zNPCPool: no block of %u bytes left for the NPCs\n", size);
    gExhaustedReported = true;
  }
  return block;
}

void zNPCPool::Free(void* block) {
  // Null, a block from elsewhere and a call after Exit are ignored; a negative page index marks an
  // address outside the pool.
  if (!block || !gPoolMade || gNpcPool.GetPageIndexFromAddress(block) < 0) return;
  gNpcPool.DeallocMem(block);
}

bool zNPCPool::Reserve(u32 bytes) {
  // The present pool goes first, and with it each block handed out from it, so this belongs before
  // the NPCs are made.
  Exit();
  return MakePoolOf(bytes);
}

void zNPCPool::Exit() {
  if (!gPoolMade) return;
  // The factory is shut down while its memory still exists; only then does the memory go back to
  // the heap.
  gNpcPool.Deinitialize();
  Memory::FreeGlobalHeap(gPoolMemory, Memory::GlobalHeap);
  gPoolMemory = nullptr;
  gPoolMade = false;
  gExhaustedReported = false;
}

int zNPCPool::BlocksInUse() {
  int n = 0;
  for (u32 i = 0; gPoolMade && i < gNpcPool.pagesNum; ++i) n += gNpcPool.GetPageInfo(static_cast<int>(i))->usedBlocks;
  return n;
}

// --- Status, level of detail -------------------------------------------------------------

void zNPCStatus::ResetToNPCAsset(const Vuva::NPCAsset* asset) {
  if (!asset) return;
  lastPos = asset->EntAsset.GetPos();
  lastOrientation = asset->EntAsset.GetOrientation();
}

void zNPCUpdateLOD::Reset(zNPCBase* npc, const Vuva::NPCAsset* asset) {
  // Clearing comes first because the cylinder pointers below are set only for the cylinder type.
  // They lead into the asset, which must stay loaded as long as they are used.
  Clear();
  owner = npc;
  if (!asset) return;
  lodType = asset->LODType;
  if (lodType == Vuva::eNPCLODType_LODCylinder) lodCylinder = &asset->LODCylinder;
  lodTypeTopDown = asset->LODTypeTopDown;
  if (lodTypeTopDown == Vuva::eNPCLODType_LODCylinder) lodCylinderTopDown = &asset->LODCylinderTopDown;
}

// --- Components ---------------------------------------------------------------------------

void zNPCComponent::Attach(zNPCBase* npc, const zNPCStatus* status) {
  // The owner is set before the hook runs, so overrides of Attached can use it.
  owner = npc;
  Attached(status);
}

void zNPCComponent::Detach(zNPCStatus* status) {
  // A second Detach does nothing. The hook runs while the owner is still set, and only afterwards
  // does the component count as detached, which is what zNPCCombat::SetParameters tests.
  if (!owner) return;
  Detached(status);
  owner = nullptr;
}

// --- Parameters and the shared model updater -----------------------------------------------

zNPCEntityParams& zNPCEntityParams::Default() {
  static zNPCEntityParams params;
  return params;
}

namespace {

// Renders every NPC entity's model once per engine pass.
class zNPCEntity_ModelUpdater : public World::xJQModelUpdater {
 public:
  // UpdateRender must not add or remove entities, as that would invalidate the iterators of this
  // loop.
  void DoUpdate() override {
    for (zNPCEntity* e : entities) e->UpdateRender();
  }
  // A second Add is ignored; otherwise an entity attached again would be rendered twice per pass.
  void Add(zNPCEntity* e) {
    if (std::find(entities.begin(), entities.end(), e) == entities.end()) entities.push_back(e);
  }
  void Remove(zNPCEntity* e) { entities.erase(std::remove(entities.begin(), entities.end(), e), entities.end()); }

  std::vector<zNPCEntity*> entities;
};

zNPCEntity_ModelUpdater& SharedUpdater() {
  static zNPCEntity_ModelUpdater updater;
  return updater;
}

// The entity whose play calls a trampoline.
zNPCEntity* PlayOwner(xAnimPlay* play) { return play ? static_cast<zNPCEntity*>(play->Object) : nullptr; }

void NPCBeforeAnimMatrices(xAnimPlay* play, xQuat* q, xVec3* s, xVec3* t, int bones) {
  // The function is looked up in the parameters at each call, not stored at attaching. Detached
  // clears the parameters, so a play that still runs after it calls nothing.
  zNPCEntity* e = PlayOwner(play);
  if (e && e->parameters && e->parameters->beforeAnimMatricesFn)
    e->parameters->beforeAnimMatricesFn(e, play, q, s, t, bones);
}

void NPCAfterAnimMatrices(xAnimPlay* play, Math::Matrix43* m, xQuat* q, xVec3* s, xVec3* t, int bones) {
  zNPCEntity* e = PlayOwner(play);
  if (e && e->parameters && e->parameters->afterAnimMatricesFn)
    e->parameters->afterAnimMatricesFn(e, play, m, q, s, t, bones);
}

// Models an entity made itself (and so destroys); tests may lend others.
std::vector<const zNPCEntity*> gOwnModel;
bool OwnsModel(const zNPCEntity* e) { return std::find(gOwnModel.begin(), gOwnModel.end(), e) != gOwnModel.end(); }
void SetOwnsModel(const zNPCEntity* e, bool own) {
  gOwnModel.erase(std::remove(gOwnModel.begin(), gOwnModel.end(), e), gOwnModel.end());
  if (own) gOwnModel.push_back(e);
}

zNPCBase* AsBase(zNPCEntity* e) { return dynamic_cast<zNPCBase*>(e); }

}  // namespace

void zNPCEntity_UpdateModels() { SharedUpdater().DoUpdate(); }

// --- The bound ----------------------------------------------------------------------------

namespace {

// The bound's raw box comes from the model's renderables or its prototype's
// collision mesh (each may be missing).

// The union of the boxes round the model's renderables' bound spheres,
// about the model's position; false when it has none.
bool RenderableBounds(World::xJQModel* model, xVec3& lower, xVec3& upper) {
  if (!model || !model->mModelArt.Valid()) return false;
  const Graphics::Model& m = model->mModelArt.model;
  bool any = false;
  for (int i = 0; i < m.GetRenderableCount(); ++i) {
    const Graphics::Renderable* r = m.GetRenderable(i);
    if (!r) continue;
    Math::Vector4 sphere;
    r->ComputeBoundSphere(sphere);
    // Only the model's position is taken off; its rotation is not undone. With the model at (2, 0,
    // 0), a sphere at (2, 1, 0) of radius 0.5 gives a box from (-0.5, 0.5, -0.5) to (0.5, 1.5,
    // 0.5).
    const xVec3 c = xVec3{sphere.x, sphere.y, sphere.z} - model->Mat.pos;
    const xVec3 lo = c - xVec3{sphere.w, sphere.w, sphere.w};
    const xVec3 hi = c + xVec3{sphere.w, sphere.w, sphere.w};
    if (!any) {
      lower = lo;
      upper = hi;
    } else {
      lower = xVec3{std::min(lower.x, lo.x), std::min(lower.y, lo.y), std::min(lower.z, lo.z)};
      upper = xVec3{std::max(upper.x, hi.x), std::max(upper.y, hi.y), std::max(upper.z, hi.z)};
    }
    any = true;
  }
  return any;
}

// The prototype's collision mesh box; false without one.
bool CollisionMeshBounds(World::xJQModel* model, xVec3& lower, xVec3& upper) {
  const Graphics::ModelPrototype* proto = model ? model->GetPrototype() : nullptr;
  if (!proto || !proto->allCollAABB) return false;
  // Six floats, the lower corner and then the upper one, converted from big-endian as they are
  // read.
  const BE<float>* b = proto->allCollAABB;
  lower = xVec3{b[0], b[1], b[2]};
  upper = xVec3{b[3], b[4], b[5]};
  return true;
}

}  // namespace

// Picks a raw box by collision shape, scales it and stores its centre and half-extents. Without a
// template only the model pointer changes. It needs the final model scale, so Reset calls it after
// working that out.
void zNPCBound::Init(World::xJQModel* model, const Vuva::NPCTemplate* tmpl, const xVec3& scale, bool) {
  modelInst = model;
  if (!tmpl) return;
  mainAxis = static_cast<eNPCEntityCollMainAxis>(static_cast<u32>(tmpl->CollisionMainAxis));
  xVec3 lower{-0.5f, 0.0f, -0.5f};
  xVec3 upper{0.5f, 1.0f, 0.5f};
  const u32 shape = tmpl->CollisionShape;
  // Shapes 0, 2 and 4 prefer the renderables, then the collision mesh, then a unit box standing on
  // the origin. Shape 6 does not look at the renderables, and shape 7 has a thinner box as its
  // last resort. Other shapes keep the unit box set above.
  switch (shape) {
    case 0:
    case 2:
    case 4:
      if (!RenderableBounds(model, lower, upper) &&
          !CollisionMeshBounds(model, lower, upper)) {
        lower = xVec3{-0.5f, 0.0f, -0.5f};
        upper = xVec3{0.5f, 1.0f, 0.5f};
      }
      break;
    case 6:
      if (!CollisionMeshBounds(model, lower, upper)) {
        lower = xVec3{-0.5f, 0.0f, -0.5f};
        upper = xVec3{0.5f, 1.0f, 0.5f};
      }
      break;
    case 7:
      if (!RenderableBounds(model, lower, upper)) {
        if (!CollisionMeshBounds(model, lower, upper)) {
          lower = xVec3{-0.1f, 0.0f, -0.1f};
          upper = xVec3{0.1f, 1.0f, 0.1f};
        }
        // The collision mesh box or the thin box is widened along z, so even a flat mesh gets some
        // depth: the thin box goes from 0.1 to 0.11 on either side. A box from the renderables is
        // left alone.
        lower.z -= 0.01f;
        upper.z += 0.01f;
      }
      break;
    default:
      break;
  }
  const xVec3 bs = tmpl->GetBoundScaleV();
  finalBoundScale = xVec3{scale.x * bs.x, scale.y * bs.y, scale.z * bs.z};
  lower = xVec3{lower.x * finalBoundScale.x, lower.y * finalBoundScale.y, lower.z * finalBoundScale.z};
  upper = xVec3{upper.x * finalBoundScale.x, upper.y * finalBoundScale.y, upper.z * finalBoundScale.z};
  // Draws a box that floats above the model's origin down to it. A y range of 0.4 to 2 becomes 0
  // to 2, which gives a centre of 1 and a half-extent of 1.
  if (lower.y > 0.0f) lower.y = 0.0f;
  center = (lower + upper) * 0.5f;
  extent = upper - center;
  // Added after the half-extents are taken, so the template's offset moves the box without
  // resizing it.
  center += tmpl->GetBoundOffset();
  isInit = true;
}

float zNPCBound::GetBoundMinRadiusXZ() const {
  const float r = GetBoundRadiusXZ();
  // A bound whose half-height exceeds its XZ radius gives that radius; a flatter one gives the
  // smaller horizontal half-extent. An extent of (2, 0.5, 1) with a radius of at least 0.5 gives
  // 1.
  if (extent.y > r) return r;
  return extent.x < extent.z ? extent.x : extent.z;
}

// --- The entity ---------------------------------------------------------------------------

zNPCEntity::zNPCEntity(World::EntityHandleBase* handle) : xEnt(handle) {
  classBits |= kClassBit;
  ResetModelOnlyMat();
}

zNPCEntity::~zNPCEntity() { DestroyModel(); }

const Vuva::NPCTemplate* zNPCEntity::GetNPCTemplateAsset() const {
  return npcTemplate ? npcTemplate->templateAsset : nullptr;
}

void zNPCEntity::ResetModelOnlyMat() {
  xMat3x3Identity(&modelOnlyMat);
  modelOnlyMatSet = false;
}

void zNPCEntity::SetTeamNumberFromAsset() {
  const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
  if (t && t->TeamType == Vuva::TEAMS_NONE) teamNumber = MIRB_TEAM_NONE;
}

float zNPCEntity::GetYaw() const {
  const xMat4x3* m = GetMat();
  // Yaw 0 looks along +z and a quarter turn along +x, which matches SetFrameFromYaw.
  return xatan2(m->at.x, m->at.z);
}

void zNPCEntity::Attached(const zNPCStatus* status) {
  // 1. The model from the character asset.
  if (characterAsset && !jqModel.data) {
    // A copy, so the shadow override for this NPC does not change the character asset. The
    // self-shadow setting is taken over only along with a non-zero depth.
    World::ModelInstanceAsset settings = characterAsset->ModelInstance;
    if (npcAsset && npcAsset->shadowMaxDepth != 0.0f) {
      settings.shadowMaxDepthOverride = npcAsset->shadowMaxDepth;
      settings.selfShadowID = npcAsset->shadowSettings;
    }
    // Ownership is noted only for a model made here; one that was already present is used, but
    // DestroyModel leaves it standing.
    if (jqModel.Create(settings, World::eCastSimpleShadowIfNeeded)) SetOwnsModel(this, true);
  }
  if (World::xJQModel* model = jqModel.data) {
    model->UpdaterSwitch(&SharedUpdater());
    SharedUpdater().Add(this);
    if (characterAsset && characterAsset->RandomDiffuseTexture) SetDiffuseTexture(0, static_cast<u32>(std::rand()));
    if (npcAsset && npcAsset->LightKitID != 0) {
      const World::EntityManager* mgr = World::GetEntityManager();
      const World::EntityHandleBase* h = mgr ? mgr->FindHandle(npcAsset->LightKitID) : nullptr;
      // The light kit is optional: without a manager, a handle or an entity of the right kind, the
      // model is left as it is.
      if (auto* kit = h ? dynamic_cast<World::LightKitEntity*>(h->GetEntity()) : nullptr)
        xModelSetLightKit(model, &kit->lightKit);
    }
    if (npcAsset && !npcAsset->shadowEnable) model->DisableShadow();
  }
  // 2-3. Type, entity part, event function.
  if (frame) zNPCPool::Free(frame);
  frame = nullptr;
  if (npcAsset) {
    // The event function is saved across xEntInit and put back, so the one installed earlier goes
    // on receiving the events.
    xBaseEventCB wrapper = eventFunc;
    xEntInit(this, &npcAsset->EntAsset);
    eventFunc = wrapper;
  }
  // 4. Frame and drive record from the pool.
  frame = static_cast<xEntFrame*>(zNPCPool::Allocate(sizeof(xEntFrame), Memory::eFactoryMemType_NPCEntity));
  if (!npcDrive)
    npcDrive = static_cast<xEntDrive*>(zNPCPool::Allocate(sizeof(xEntDrive), Memory::eFactoryMemType_NPCEntity));
  // 5-6.
  baseType = kRTTID;
  collType = 28;
  baseFlags |= 0x100;
  const zNPCEntityParams* p = parameters;
  // An instance asset from the parameters wins over the character's own.
  modelInstanceAsset = p && p->modelInstAsset ? p->modelInstAsset
                       : characterAsset      ? &characterAsset->ModelInstance
                                             : nullptr;
  // 7-8. Animation.
  xAnimTable* table = GetAnimTable();
  World::xJQModel* model = jqModel.data;
  if (model && !model->Anim && table) {
    zScene* scene = globals.sceneCur;
    // The play takes its memory from the scene's pool, so there must be a current scene, and the
    // play must not be used after that pool is gone. The entity is passed along as the object that
    // the trampolines read back.
    if (scene) model->Anim = xAnimPoolAlloc(&scene->mempool, this, table, model);
    if (model->Anim && characterAsset) model->Anim->retargetingTranslationScale = characterAsset->AnimationRetargetingScale;
  }
  SetupInstanceAnimTable();
  // 9.
  idleNumber = 0;
  queryAnimEndSet = false;
  chkby = p ? p->collisionChkBy : 0;
  penby = p ? p->collisionPenBy : 0;
  collisionType = eNPCEntityCollType_None;
  pflags |= kEntPFlagMove | kEntPFlagPhysics;
  move = nullptr;
  baseFlags |= eBaseFlag_IsEntity;
  scalePhysDisp = 1.0f;
  if (npcAsset) linkArray = &npcAsset->EventLinksNew;
  // 10.
  if (npcAsset) xEntSetup(this);
  if (model && model->Anim && p) {
    // The trampolines are hooked up only if the parameters have the function at this point. One
    // added to the parameters later would not be called until the next attach.
    if (p->beforeAnimMatricesFn) model->Anim->BeforeAnimMatrices = NPCBeforeAnimMatrices;
    if (p->afterAnimMatricesFn) model->Anim->AfterAnimMatrices = NPCAfterAnimMatrices;
  }
  // 11.
  std::fill(std::begin(collisionListeners), std::end(collisionListeners), nullptr);
  std::fill(std::begin(rigidBodyCollisionListeners), std::end(rigidBodyCollisionListeners), nullptr);
  ResetModelOnlyMat();
  // The qualified call keeps to this class's Reset; a virtual call could run an override while the
  // derived class is still attaching.
  zNPCEntity::Reset(status);
}

void zNPCEntity::Detached(zNPCStatus* status) {
  if (status) {
    zNPCBase* base = AsBase(this);
    // The pose has to be read before the model goes. The matrix is normalised because scale in its
    // axes would spoil the angles. An NPC that is not present or has no model gets its asset's
    // pose instead.
    if ((!base || base->present) && jqModel.data) {
      status->lastPos = GetPosition();
      xMat3x3 r;
      xMat3x3Normalize(&r, GetMat());
      xMat3x3GetEuler(&r, &status->lastOrientation);
    } else {
      status->ResetToNPCAsset(npcAsset);
    }
  }
  parameters = nullptr;
  chkby = penby = 0;
  // Hiding and disabling happen while the frame and the model still exist; both are released after
  // it.
  Disable();
  zNPCPool::Free(frame);
  frame = nullptr;
  zNPCPool::Free(npcDrive);
  npcDrive = nullptr;
  DestroyModel();
}

void zNPCEntity::DestroyModel() {
  // The entity leaves the updater first, whoever owns the model, so a later render pass cannot
  // reach it. Only a model made by Attached is destroyed.
  SharedUpdater().Remove(this);
  if (OwnsModel(this)) {
    jqModel.Destroy();
    SetOwnsModel(this, false);
  }
}

void zNPCEntity::Reset(const zNPCStatus* status) {
  // 1.
  if (asset) {
    const xVec3 zero{0, 0, 0};
    // The place comes from the saved status; without one it is the origin with zero angles.
    xEntReset(this, status ? status->lastPos : zero, status ? status->lastOrientation : zero);
  }
  baseFlags |= 0x109;
  // 2.
  World::xJQModel* model = jqModel.data;
  const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
  if (model) {
    const float mult = t ? static_cast<float>(t->ModelScaleMult) : 1.0f;
    const xMat4x3* m = GetMat();
    // The axis lengths carry the scale, so they are read before the matrix is normalised below.
    // Axes of length 2 with a template factor of 1.5 give a modelScale of 3, while the matrix
    // itself ends up with unit axes.
    modelScale = xVec3{m->left.length(), m->up.length(), m->at.length()} * mult;
    if (modelScale != xVec3{1, 1, 1}) model->Scale = modelScale;
    xMat3x3Normalize(&model->Mat, &model->Mat);
  }
  // 3.
  if (frame) {
    frame->rot.axis = xVec3{0, 1, 0};
    frame->oldrot.axis = xVec3{0, 1, 0};
    frame->rot.angle = GetYaw();
  }
  // 4.
  npcBound.Init(model, t, modelScale, true);
  floorCollision = false;
  if (model) model->SetColorMultiplier(1, 1, 1, 1);
  // 5.
  if (parameters) {
    chkby = parameters->collisionChkBy;
    penby = parameters->collisionPenBy;
  }
  idleNumber = 0;
  queryAnimEndSet = false;
  // 6.
  if (npcDrive) {
    xEntDriveInit(npcDrive, this);
    npcDrive->flags = 2;
  }
  // 7.
  animPhysicsVel = animPhysicsDVel = floorVelocity = floorNormal = surfaceVelocity = xVec3{0, 0, 0};
  floorDoesDamage = collidedWithWall = touchingNoSlideSurface = false;
  usingForcedAnimPhysicsDestination = usingForcedAnimPhysicsDestHandleVel = false;
  isInRagdollMode = false;
  movementSpeedMultiplier = 1.0f;
  aimSmoothingEndPointSet = false;
  groundHugging = true;
}

void zNPCEntity::PreUpdate(float dt) {
  if (jqModel.data && frame) {
    // The present state becomes the old one before this frame's movement, and dpos starts again
    // from zero.
    frame->oldvel = frame->vel;
    frame->oldmat = *GetMat();
    frame->oldrot = frame->rot;
    frame->dpos = xVec3{0, 0, 0};
    frame->mode = 0;
  }
  // If this is still false in PostUpdate, the NPC is moved by its velocity there.
  entityPosUpdated = false;
  if (npcDrive) xEntDriveUpdate(npcDrive, globals.sceneCur, dt);
}

void zNPCEntity::PostUpdate(float dt) {
  zNPCBase* base = AsBase(this);
  // An NPC that is not present skips the whole step, so a pending animation query waits and the
  // speed multiplier keeps its value.
  if (base && !base->present) return;
  if (!entityPosUpdated) UpdateWithVelocity(dt);
  if (jqModel.data && visible) xModelUpdate(jqModel.data, dt);
  if (queryAnimEndSet && (GetCurAnimID() == 0 || IsAnimationStopped(0))) {
    // Cleared before the event goes out, so a handler can ask again with Query Anim End without
    // losing its request. One query brings one event.
    queryAnimEndSet = false;
    zEntEvent(this, this, xStrHash("Anim End"));
  }
  // The multiplier holds for one frame; code that wants it for longer has to set it again each
  // frame.
  movementSpeedMultiplier = 1.0f;
  xEntEndUpdate(this, globals.sceneCur, dt);
}

void zNPCEntity::UpdateRender() {
  if (jqModel.data) jqModel.data->UpdateRender();
}

void zNPCEntity::Paused() {
  // The visible flag is not touched, so it still holds what was asked for and Resumed can show the
  // NPC again. Outside a cinematic a pause leaves the NPC on screen.
  if (visible && globals.runningCinematic && xEntIsVisible(this)) xEntHide(this);
}

void zNPCEntity::Resumed() {
  if (visible && !xEntIsVisible(this)) xEntShow(this);
}

void zNPCEntity::Enable() {
  if (enabled) return;
  Show();
  xBaseEnable(this);
  EnableCollision();
  enabled = true;
}

void zNPCEntity::Disable() {
  if (!enabled) return;
  Hide();
  xBaseDisable(this);
  xAnimVFX_RemovePairs(this);
  xAnimSFX_RemovePairs(this);
  enabled = false;
}

void zNPCEntity::EnableCollision() {
  const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
  // Disable does not reset collisionType, so once a type has been set this returns early until
  // Attached puts it back to None.
  if (!t || collisionType != eNPCEntityCollType_None) return;
  collisionType = static_cast<eNPCEntityCollType>(static_cast<u32>(t->CollisionType));
  if (collisionType != eNPCEntityCollType_None && t->CollisionShape == 6) proxyYOffset = 0.0f;
}

void zNPCEntity::Show() {
  if (visible) return;
  // Two states are kept: visible is what was asked for, the xEnt state is what is shown now.
  // Paused can make them differ, so each is tested separately.
  if (!xEntIsVisible(this)) xEntShow(this);
  visible = true;
}

void zNPCEntity::Hide() {
  if (!visible) return;
  if (xEntIsVisible(this)) xEntHide(this);
  visible = false;
  if (zNPCBase* base = AsBase(this)) base->hiddenUntilBTUpdate = false;
}

void zNPCEntity::SetFrameFromHeading(const xVec3& heading) {
  xMat4x3* m = GetMat();
  if (!jqModel.data) return;
  // The heading should be a horizontal unit vector, since it is neither flattened nor normalised
  // here. Left is up cross heading: (0, 0, 1) gives (1, 0, 0).
  m->at = heading;
  m->up = xVec3{0, 1, 0};
  m->left = xVec3{heading.z, 0, -heading.x};
}

void zNPCEntity::SetFrameFromYaw(float yaw) { SetFrameFromHeading(xVec3{std::sin(yaw), 0, std::cos(yaw)}); }

void zNPCEntity::SetFrameFromMat4x3(const xMat4x3& m) {
  if (jqModel.data) jqModel.data->Mat = m;
}

void zNPCEntity::Teleport(const xMat4x3& m) {
  SetFrameFromMat4x3(m);
  if (!frame) return;
  // With the old matrix equal to the new one and the velocities at zero, the jump does not look
  // like movement to code that compares the two.
  frame->oldmat = m;
  frame->dpos = frame->dvel = frame->vel = frame->oldvel = xVec3{0, 0, 0};
}

void zNPCEntity::TeleportComplete(const xMat4x3& m) {
  Teleport(m);
  if (jqModel.data) jqModel.data->Mat = m;
}

void zNPCEntity::KillVelocity() {
  if (!frame) return;
  // Position and dpos are left alone, so movement already made this frame still counts.
  frame->oldvel = frame->dvel = frame->vel = xVec3{0, 0, 0};
}

// Returns true for an event it knows, even when there is no model to act on, and false otherwise.
// The names are hashed once, at the first call.
bool zNPCEntity::NPCEntProcessEvent(xBase*, xBase*, unsigned int event, Vuva::EventAny* params) {
  static const u32 kVisible = xStrHash("Visible"), kInvisible = xStrHash("Invisible"),
                   kIdle = xStrHash("Set Idle Anim Num"), kQuery = xStrHash("Query Anim End"),
                   kPart = xStrHash("Show hide model part"), kAllParts = xStrHash("Show hide all model parts"),
                   kRemember = xStrHash("Remember Parts Visibilities"), kSwap = xStrHash("Swap model");
  // Reads the 32-bit slot i, which starts at byte 4 * i; without parameters it gives 0.
  const auto word = [params](u32 i) { return params ? params->U32(4 * i) : 0u; };
  World::xJQModel* model = jqModel.data;
  if (event == kVisible) {
    Show();
  } else if (event == kInvisible) {
    Hide();
  } else if (event == kIdle) {
    idleNumber = word(0);
  } else if (event == kQuery) {
    queryAnimEndSet = true;
  } else if (event == kPart) {
    const bool hide = word(0) != 0;
    const s32 part = static_cast<s32>(word(1));
    if (model && part >= 0 && part < model->GetPartCount()) hide ? model->HidePart(part) : model->ShowPart(part);
  } else if (event == kAllParts) {
    if (model) word(0) != 0 ? model->HideAllParts() : model->ShowAllParts();
  } else if (event == kRemember) {
    if (model) model->rememberPartsVisibilities = params && params->U8(0) != 0;
  } else if (event == kSwap) {
    const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
    const zCharacterAsset* chr = t ? zCharacterAssetOf(t->ChrAssetID) : nullptr;
    if (chr && model) {
      // The swap starts from a copy of the character's settings and replaces only the prototype,
      // read as a 64-bit id. The character is found through the template, so without either of
      // them, or without a model, nothing changes.
      World::ModelInstanceAsset settings = chr->ModelInstance;
      settings.modelPrototypeID = params ? params->U64(0) : 0;
      jqModel.SwapRenderModel(settings);
    }
  } else {
    return false;
  }
  return true;
}

// Records read where they lie by the NPCs and the attack regulator: their rows make no entity.
static const Util::RTTID_Registrar gNPCTemplateInPlace(Util::RTTID_NPCTemplate, nullptr, &World::CreateNone);
