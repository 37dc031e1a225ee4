/*
 * Plays the effects listed in an NPC's character asset and draws an optional extra model. zNPCFX
 * builds its nodes from the asset's records through a table of factories and starts or stops them
 * by name hash; a lasting node is marked as running, updated in PostUpdate and unmarked when its
 * Update returns false. Script nodes borrow a spawn point from the installed spawner and place the
 * effect at a bone, while the card ring draws its own quads around the NPC. Nodes point into the
 * asset's records, so these must stay loaded until Detached has destroyed the nodes.
 */
#include "Game/AI/zNPCFX.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/App/zServiceSlot.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zViewport.h"

#include <cmath>
#include <new>

namespace Vuva {

namespace {

// The union's selector: the three variant fields below compare it with their own type, so at most
// one of them applies to a node.
constexpr Schema::FieldRef kTypeRef = SCHEMA_COUNT(NPCFXNode, NPCFXType);

constinit const Schema::Field kFXTypeFXScriptFields[] = {
    SCHEMA_VALUE(FXTypeFXScript, AttachedBone),
    SCHEMA_VALUE(FXTypeFXScript, AttachOffset),
    SCHEMA_VALUE(FXTypeFXScript, AttachOrientation),
    SCHEMA_VALUE(FXTypeFXScript, FXSpawnID),
};
constinit const Schema::Field kFXTypeImmediateInstanceFields[] = {
    SCHEMA_EMBED(FXTypeImmediateInstance, Texture1, World::kImmediateInstanceAssetRecord),
    SCHEMA_EMBED(FXTypeImmediateInstance, Texture2, World::kImmediateInstanceAssetRecord),
    SCHEMA_EMBED(FXTypeImmediateInstance, Texture3, World::kImmediateInstanceAssetRecord),
    SCHEMA_EMBED(FXTypeImmediateInstance, Texture4, World::kImmediateInstanceAssetRecord),
};

}  // namespace

constinit const Schema::Record kFXTypeFXScriptRecord =
    SCHEMA_RECORD(FXTypeFXScript, "FXTypeFXScript", kFXTypeFXScriptFields, 8);
constinit const Schema::Record kFXTypeImmediateInstanceRecord =
    SCHEMA_RECORD(FXTypeImmediateInstance, "FXTypeImmediateInstance", kFXTypeImmediateInstanceFields, 8);

namespace {
// The union's variant follows the type word; a type of 3 or more has none.
constinit const Schema::Field kNPCFXNodeFields[] = {
    SCHEMA_VALUE(NPCFXNode, Name),
    SCHEMA_VALUE(NPCFXNode, NPCFXType),
    SCHEMA_EMBED(NPCFXNode, OneShot, kFXTypeFXScriptRecord).When(Schema::Equals(kTypeRef, eNPCFXTypeOneShot)),
    SCHEMA_EMBED(NPCFXNode, Loop, kFXTypeFXScriptRecord).When(Schema::Equals(kTypeRef, eNPCFXTypeLoop)),
    SCHEMA_EMBED(NPCFXNode, ImmediateInstanceLoop, kFXTypeImmediateInstanceRecord)
        .When(Schema::Equals(kTypeRef, eNPCFXTypeImmediateInstanceLoop)),
};
}  // namespace

constinit const Schema::Record kNPCFXNodeRecord = SCHEMA_RECORD(NPCFXNode, "NPCFXNode", kNPCFXNodeFields, 8);
SCHEMA_REGISTER(kNPCFXNodeRecord, Schema::kWmlCase);

}  // namespace Vuva

namespace {

zServiceSlot<zNPCFXSpawner> gSpawner;

xVec3 FXVec(const BE<float> (&v)[3]) { return xVec3{v[0], v[1], v[2]}; }

xBase* FXSceneObject(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

zNPCFXSpawner::Start StartAt(xBase* effect, const xMat4x3& mat, bool flag, zNPCEntity* ent) {
  zNPCFXSpawner::Start s;
  s.effect = effect;
  s.mat = mat;
  s.flag = flag;
  s.referenceModel = &ent->jqModel;
  return s;
}

// A node of the type, from the NPC manager's factory.
template <class T>
zNPCFXNode* CreateNode() {
  return zNPCPool::Create<T>(Memory::eFactoryMemType_NPCFXNode);
}

struct NPCFXTypeInfo {
  Vuva::eNPCFXType type;
  zNPCFXNode* (*fxNodeCreator)();
};
// Indexed directly by the record's type, so the rows must stay in enum order; the type stored in a
// row is not checked at lookup.
constexpr NPCFXTypeInfo gNPCFXTypeInfo[Vuva::eNPCFXTypeCount] = {
    {Vuva::eNPCFXTypeOneShot, &CreateNode<zNPCFXOneShotFXScript>},
    {Vuva::eNPCFXTypeLoop, &CreateNode<zNPCFXLoopFXScript>},
    {Vuva::eNPCFXTypeImmediateInstanceLoop, &CreateNode<zNPCFXImmediateInstanceLoop>},
};

}  // namespace

zNPCFXParams gDefaultNPCFXParams;

void zNPCFXSetSpawner(zNPCFXSpawner* spawner) { gSpawner.Set(spawner, "NPCFXSpawner"); }
zNPCFXSpawner& zNPCFXSpawnerGet() { return gSpawner.Get(); }

xMat4x3 zNPCFXScriptMatrix(zNPCEntity* ent, const Vuva::FXTypeFXScript& asset) {
  xMat4x3 local;
  xMat3x3Euler(&local, asset.AttachOrientation[0], asset.AttachOrientation[1], asset.AttachOrientation[2]);
  local.pos = FXVec(asset.AttachOffset);
  xMat4x3 base;
  const s32 bone = asset.AttachedBone;
  // A negative bone, or an entity without a model, falls back to the attach matrix for -1. The
  // asset's offset and orientation are relative to whichever base is chosen.
  if (bone >= 0 && ent->Model()) {
    xModelGetBoneMatScaled(&base, ent->Model(), bone);
  } else {
    base = *ent->GetAttachMat(-1);
  }
  xMat4x3 m;
  xMat4x3Mul(&m, &local, &base);
  return m;
}

// --- One-shot script ----------------------------------------------------------------------------

void zNPCFXOneShotFXScript::Setup(const Vuva::NPCFXNode* record) {
  asset = &record->OneShot;
  // Null when FXSpawnID is 0, in which case Run turns to the damage table.
  script = FXSceneObject(asset->FXSpawnID);
}

void zNPCFXOneShotFXScript::Run(zNPCEntity* ent, bool, const Vuva::DamageStruct* override, int) {
  zNPCFXSpawner& fx = zNPCFXSpawnerGet();
  // The point is not kept in the node, so once started, a one-shot effect can no longer be stopped
  // or moved through it.
  void* spawn = fx.GetPoolSpawnPoint("zNPCFXOneShotFXScript::Run");
  if (!spawn) return;
  const xMat4x3 m = zNPCFXScriptMatrix(ent, *asset);
  xBase* effect = script;
  if (!effect && owner->damageTable && override)
    effect = fx.DamageEffect(owner->damageTable, override->HitSource, override->HitSourceSubType);
  if (effect) {
    fx.Init(spawn, StartAt(effect, m, true, ent));
  } else {
    // Nothing to start: the point goes back unused.
    fx.ImmediateReturnPoolSpawnPoint(spawn);
  }
}

// --- Loop script --------------------------------------------------------------------------------

void zNPCFXLoopFXScript::Setup(const Vuva::NPCFXNode* record) {
  asset = &record->Loop;
  script = FXSceneObject(asset->FXSpawnID);
  spawnPoint = nullptr;
}

// The asset's own script comes first, then the damage table. The table is asked only while the NPC
// has at least one damage entry, with the override's hit source if requested and the first entry's
// otherwise.
void zNPCFXLoopFXScript::Run(zNPCEntity* ent, bool useOverride, const Vuva::DamageStruct* override, int) {
  zNPCFXSpawner& fx = zNPCFXSpawnerGet();
  if (spawnPoint) fx.ReturnPoolSpawnPoint(spawnPoint);
  spawnPoint = fx.GetPoolSpawnPoint("zNPCFXLoopFXScript::Run");
  if (!spawnPoint) return;
  const xMat4x3 m = zNPCFXScriptMatrix(ent, *asset);
  xBase* effect = script;
  if (!effect && owner->damageTable) {
    zNPCBase* npc = zNPCBaseFrom(ent);
    zNPCCombat* combat = npc ? npc->GetCombat() : nullptr;
    if (combat && combat->GetDamageCount() > 0) {
      if (useOverride && override) {
        effect = fx.DamageEffect(owner->damageTable, override->HitSource, override->HitSourceSubType);
      } else {
        const zNPCGetsDamageInfo* first = combat->GetDamageInfo(0);
        effect = fx.DamageEffect(owner->damageTable, first->hitSource, first->hitSourceSubType);
      }
    }
  }
  if (effect) fx.Init(spawnPoint, StartAt(effect, m, false, ent));
}

// Recomputes the matrix on each call so that the effect follows a moving bone. False makes zNPCFX
// clear the running mark; the spawn point stays held until Stop or the next Run.
bool zNPCFXLoopFXScript::Update(zNPCEntity* ent, float) {
  zNPCFXSpawner& fx = zNPCFXSpawnerGet();
  if (!spawnPoint || !fx.IsRunning(spawnPoint)) return false;
  fx.SetMat(spawnPoint, zNPCFXScriptMatrix(ent, *asset));
  return true;
}

// Clearing spawnPoint makes a second Stop do nothing, which matters because zNPCFX::StopAllFX
// calls Stop on idle nodes as well.
void zNPCFXLoopFXScript::Stop() {
  if (!spawnPoint) return;
  zNPCFXSpawner& fx = zNPCFXSpawnerGet();
  fx.ForceStop(spawnPoint);
  fx.ReturnPoolSpawnPoint(spawnPoint);
  spawnPoint = nullptr;
}

void zNPCFXLoopFXScript::Pause() {
  if (spawnPoint) zNPCFXSpawnerGet().SetPaused(spawnPoint, true);
}

void zNPCFXLoopFXScript::Resume() {
  if (spawnPoint) zNPCFXSpawnerGet().SetPaused(spawnPoint, false);
}

// --- Card ring ----------------------------------------------------------------------------------

void zNPCFXImmediateInstanceLoop::Setup(const Vuva::NPCFXNode* record) {
  asset = &record->ImmediateInstanceLoop;
  numberOfTextures = 0;
  const World::ImmediateInstanceAsset* named[kMaxTextures] = {&asset->Texture1, &asset->Texture2, &asset->Texture3,
                                                              &asset->Texture4};
  World::EntityManager* mgr = World::GetEntityManager();
  for (const World::ImmediateInstanceAsset* t : named) {
    const u64 uid = t->immediatePrototypeID;
    World::EntityHandleBase* h = uid && mgr ? mgr->FindHandle(uid) : nullptr;
    // Textures that cannot be resolved are skipped and the rest packed to the front: with Texture1
    // missing, Texture2 lands in slot 0. Update relies on this when it cycles through the first
    // numberOfTextures slots.
    if (!h) continue;
    // A loaded prototype nothing has brought up yet is brought up for the
    // ring, and let go at its shut-down.
    if (!h->GetEntity()) {
      h->Activate(Util::Referrer(this));
      // Recorded only when this node did the activation, so that Shutdown does not release a
      // prototype that was already up.
      handles[numberOfTextures] = h;
    }
    World::Entity* e = h->GetEntity();
    if (!e || e->typeID != Util::RTTID_ImmediateModel) {
      if (handles[numberOfTextures]) h->Deactivate(Util::Referrer(this));
      handles[numberOfTextures] = nullptr;
      continue;
    }
    textures[numberOfTextures++] = static_cast<World::ImmediatePrototypeEntity*>(e);
  }
  curFXAngle = curFXTime = 0.0f;
}

void zNPCFXImmediateInstanceLoop::Shutdown() {
  for (u32 i = 0; i < kMaxTextures; ++i) {
    if (handles[i]) handles[i]->Deactivate(Util::Referrer(this));
    handles[i] = nullptr;
    textures[i] = nullptr;
  }
  numberOfTextures = 0;
}

// Restarting the clock replays the delay and the fade-in; the angle is kept, so the ring goes on
// from where it was.
void zNPCFXImmediateInstanceLoop::Run(zNPCEntity*, bool, const Vuva::DamageStruct*, int) { curFXTime = 0.0f; }

bool zNPCFXImmediateInstanceLoop::Update(zNPCEntity* ent, float dt) {
  if (numberOfTextures == 0) return false;
  const zNPCFXParams& p = owner && owner->params ? *owner->params : gDefaultNPCFXParams;
  xMat4x3 card;
  // Taking the axes of camera 0 keeps the cards facing the view; without a camera they lie along
  // the world axes.
  zCam* cam = zViewportGetCamera(0);
  if (cam) {
    xMat3x3Copy(&card, &cam->mat);
  } else {
    xMat3x3Identity(&card);
  }
  const xVec3 centre = ent->GetPosition() + p.stunnedNPCOffset;

  curFXAngle += p.stunnedCardTurnRate * dt;
  if (curFXAngle > x2PI) curFXAngle -= x2PI;
  curFXTime += dt;
  if (curFXTime < p.stunnedDelayTime) return true;

  float s = p.stunnedCardScale;
  // The fade-in grows the card's size: with scale 2, delay 1 and fade 0.5, time 1.25 gives 2 *
  // 0.25 / 0.5 = 1. A fade time of 0 does not get to the division, since the clock has already
  // reached the delay.
  if (curFXTime < p.stunnedDelayTime + p.stunnedFadeInTime)
    s = p.stunnedCardScale * (curFXTime - p.stunnedDelayTime) / p.stunnedFadeInTime;

  // With 0 cards the loop body does not run, so neither the division by fn nor the modulo by n is
  // reached.
  const u32 n = p.stunnedNumberOfCards;
  const float fn = static_cast<float>(n);
  u32 t = 0;
  for (u32 i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    const float angle = curFXAngle + fi * x2PI / fn + 0.1f * p.stunnedCardTurnRate * std::sin(x2PI * fi / fn + curFXTime);
    // The card half a ring away lends its phase to the bobbing height: with 6 cards, card 1 gives
    // 4.5, cut to 4.
    const u32 j = static_cast<u32>(fi + 0.5f * fn + 0.5f) % n;
    const float height =
        0.075f * std::sin(p.stunnedCardTurnRateVarFreq * curFXTime + x2PI * static_cast<float>(j) / fn);
    card.pos = centre + xVec3{p.stunnedCardTurnRadius * std::cos(angle), height,
                              p.stunnedCardTurnRadius * std::sin(angle)};
    RenderCard(textures[t], s, card);
    // Textures repeat in turn, so 5 cards with 2 textures use 0, 1, 0, 1, 0.
    if (++t >= numberOfTextures) t = 0;
  }
  return true;
}

void zNPCFXImmediateInstanceLoop::RenderCard(World::ImmediatePrototypeEntity* texture, float s, const xMat4x3& mat) {
  Graphics::Scene* scene = World::WorldPrivate::primaryScene;
  if (!texture || !scene) return;
  Graphics::RenderableTransform* xform = nullptr;
  World::ImmediateContext<Vuva::ImmediateVertex> ctx(texture, 0, 4, 2, 6, false, nullptr, &xform,
                                                      Graphics::PRIM_TRILIST);
  if (!ctx.Valid()) return;
  ctx.verts[0].Assign(-s, -s, 0.0f, kCardColor, 0.0f, 0.0f);
  ctx.verts[1].Assign(-s, s, 0.0f, kCardColor, 0.0f, 1.0f);
  ctx.verts[2].Assign(s, s, 0.0f, kCardColor, 1.0f, 1.0f);
  ctx.verts[3].Assign(s, -s, 0.0f, kCardColor, 1.0f, 0.0f);
  const u16 tri[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) ctx.indices[i] = tri[i];
  Graphics::Renderable* r = ctx.Commit();
  if (!r) return;
  if (xform) {
    xform->worldMat = Math::Matrix43(mat);
    xform->RefreshScale();
  }
  ctx.geomEnt->AddToScene(scene, r, ctx.igeomCtxt);
  ctx.state = 2;
}

// --- The component ------------------------------------------------------------------------------

zNPCEntity* zNPCFX::Target() const { return customEnt ? customEnt : owner; }

// Overwrites the slots without destroying their nodes, so a second Attached needs a Detached in
// between. Records beyond kMaxFXs are ignored.
void zNPCFX::Attached(const zNPCStatus*) {
  if (!params) params = &gDefaultNPCFXParams;
  const zCharacterAsset* chr = owner ? owner->GetCharacterAsset() : nullptr;
  damageTable = chr ? FXSceneObject(chr->DamageVFXTable) : nullptr;
  const u32 count = chr && chr->NPCFXs.data.Raw() ? static_cast<u32>(chr->NPCFXs.count) : 0;
  numberOfFXs = count < kMaxFXs ? count : kMaxFXs;
  for (u32 i = 0; i < numberOfFXs; ++i) {
    const Vuva::NPCFXNode& record = chr->NPCFXs.data.Get()[i];
    const u32 type = record.NPCFXType;
    FXs[i] = nullptr;
    isRunning[i] = false;
    // The slot stays null for an unknown type, so slot numbers still match the asset's records;
    // the loops over FXs test for null.
    if (type >= Vuva::eNPCFXTypeCount) continue;
    zNPCFXNode* node = gNPCFXTypeInfo[type].fxNodeCreator();
    if (!node) continue;
    node->nameHash = record.Name;
    node->fxType = static_cast<Vuva::eNPCFXType>(type);
    node->owner = this;
    node->Setup(&record);
    FXs[i] = node;
  }
}

void zNPCFX::Detached(zNPCStatus*) {
  // Nodes are stopped while numberOfFXs still covers them, then shut down, then destroyed; the
  // script loop gives back its spawn point in Stop.
  StopAllFX();
  for (u32 i = 0; i < kMaxFXs; ++i) {
    if (FXs[i]) {
      FXs[i]->Shutdown();
      zNPCPool::Destroy(FXs[i]);
    }
    FXs[i] = nullptr;
    isRunning[i] = false;
  }
  numberOfFXs = 0;
}

void zNPCFX::Reset(const zNPCStatus*) { StopAllFX(); }

void zNPCFX::PostUpdate(float dt) {
  zNPCEntity* ent = Target();
  if (!ent) return;
  for (u32 i = 0; i < numberOfFXs; ++i)
    if (FXs[i] && isRunning[i]) isRunning[i] = FXs[i]->Update(ent, dt);
}

// Names may repeat, and each match is handled. The result says whether the name was found, even if
// there was no target to run it on.
bool zNPCFX::RunFX(const Vuva::Action_NPC_PlayNPCFX& record) {
  zNPCEntity* ent = Target();
  const u32 name = record.FXName;
  bool found = false;
  for (u32 i = 0; i < numberOfFXs; ++i) {
    if (!FXs[i] || FXs[i]->nameHash != name) continue;
    found = true;
    if (ent) FXs[i]->Run(ent, record.UseOverrideDamageFX != 0, &record.OverrideDamageTypeFX, static_cast<int>(i));
    // One-shots are left unmarked, so they get no Update and IsFXRunning does not report them.
    // Other nodes are marked without asking whether the start worked; if it did not, the mark goes
    // when Update returns false.
    if (FXs[i]->fxType != Vuva::eNPCFXTypeOneShot) isRunning[i] = true;
  }
  return found;
}

bool zNPCFX::IsFXRunning(u32 name) const {
  for (u32 i = 0; i < numberOfFXs; ++i)
    if (FXs[i] && FXs[i]->nameHash == name && isRunning[i]) return true;
  return false;
}

void zNPCFX::StopFX(u32 name) {
  for (u32 i = 0; i < numberOfFXs; ++i) {
    if (!FXs[i] || FXs[i]->nameHash != name) continue;
    FXs[i]->Stop();
    isRunning[i] = false;
  }
}

void zNPCFX::StopAllFX() {
  for (u32 i = 0; i < numberOfFXs; ++i) {
    if (!FXs[i]) continue;
    FXs[i]->Stop();
    isRunning[i] = false;
  }
}

void zNPCFX::PauseAllFX() {
  // The running marks are untouched, so PostUpdate keeps updating paused nodes.
  for (u32 i = 0; i < numberOfFXs; ++i)
    if (FXs[i]) FXs[i]->Pause();
}

void zNPCFX::ResumeAllFX() {
  for (u32 i = 0; i < numberOfFXs; ++i)
    if (FXs[i]) FXs[i]->Resume();
}

// --- Extra model --------------------------------------------------------------------------------

void zNPCExtraModel::Attached(const zNPCStatus*) {
  if (modelInstanceAsset && !modelRenderData) {
    modelRenderData = handle.Create(*modelInstanceAsset, World::eDontCastShadow);
    if (modelRenderData) modelRenderData->Show();
  }
  enabled = true;
  paused = false;
}

void zNPCExtraModel::AllAttached() {
  // Unless set beforehand, matrix and scale are copied from the owner at this moment, so these
  // starting values do not follow the owner afterwards.
  if (!matSet && owner) initialMatrix = *owner->GetFrameMat();
  if (!scaleSet && owner) initialScale = owner->modelScale;
  curMatrix = initialMatrix;
  curScale = initialScale;
}

void zNPCExtraModel::Reset(const zNPCStatus*) {
  curMatrix = initialMatrix;
  curScale = initialScale;
}

void zNPCExtraModel::Render() {
  if (!enabled || paused || !modelRenderData) return;
  // Scale goes into the three axes only; the position is copied unscaled.
  xMat3x3MulScaleC(&modelRenderData->Mat, &curMatrix, curScale.x, curScale.y, curScale.z);
  modelRenderData->Mat.pos = curMatrix.pos;
  modelRenderData->UpdateRender();
}

// Forgets the asset and the set marks as well, so a later Attached creates nothing until
// modelInstanceAsset is given again.
void zNPCExtraModel::Detached(zNPCStatus*) {
  if (modelRenderData) handle.Destroy();
  modelRenderData = nullptr;
  modelInstanceAsset = nullptr;
  matSet = scaleSet = enabled = paused = false;
}
