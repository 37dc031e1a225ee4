/*
 * Runs the texture blends that scene assets describe. The schema and the registrar turn a loaded
 * FXBlend asset into a zFXBlend entity, which links itself into a list and knows what to blend. A
 * SystemInstance does the work for one use: it finds a model, starts the blend on its article,
 * polls it in Update and resets it in Stop. SceneEnter has to come first for instances to get a
 * slot in the shared table; SceneExit clears the instances held by the entities before it drops
 * the table.
 */
#include "Game/Effects/zFXBlend.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/zNumberPool.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zEntSimpleObj.h"

#include <new>

namespace Vuva {

namespace {
using namespace Schema;
// The type field selects the union arm: the conditions below describe three floats at offset 24
// for Linear, or one 64-bit curve id at the same offset for Curve.
constexpr FieldRef kBlendKind = SCHEMA_COUNT(FXBlend, FXBlendType);
constinit const Field kBlendFields[] = {
    SCHEMA_EMBED(FXBlend, base, kxBaseAssetRecord),
    SCHEMA_VALUE(FXBlend, FXBlendType),
    SCHEMA_VALUE(FXBlend, linear.Duration).When(Equals(kBlendKind, FXBlend::Linear)),
    SCHEMA_VALUE(FXBlend, linear.StartBlend).When(Equals(kBlendKind, FXBlend::Linear)),
    SCHEMA_VALUE(FXBlend, linear.EndBlend).When(Equals(kBlendKind, FXBlend::Linear)),
    SCHEMA_VALUE(FXBlend, curve.Curve).When(Equals(kBlendKind, FXBlend::Curve)),
    SCHEMA_VALUE(FXBlend, DisableFXStop),
    SCHEMA_VALUE(FXBlend, Target),
    SCHEMA_VALUE(FXBlend, DestinationTexture),
};
}  // namespace

constinit const Record kFXBlendRecord = SCHEMA_RECORD(FXBlend, "FXBlend", kBlendFields, 8);
SCHEMA_REGISTER(kFXBlendRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* FXBlend::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<FX::Blend::zFXBlend, FXBlend>(handle, asset);
}

static const Util::RTTID_Registrar gBlendRegistrar(Util::RTTID_FXBlend, nullptr, &FXBlend::Create);

}  // namespace Vuva

namespace FX::Blend {

namespace {

u32 sMaxBlends = 0;
SystemInstance** sBlendInstances = nullptr;
NumberPool sBlendNumbers;

void BlendEvent(xBase*, xBase*, u32, Vuva::EventAny*) {}

// Null for a zero uid and for an entity that is not a model entity, since the dynamic_cast then
// fails.
World::xJQModel* TargetModel(u64 uid, bool mark) {
  auto* e = uid ? dynamic_cast<World::xJQEntity*>(zSceneFindEntity(uid)) : nullptr;
  if (!e) return nullptr;
  if (mark && e->baseType == zEntSimpleObj::kRTTID)
    if (auto* simple = dynamic_cast<zEntSimpleObj*>(e)) simple->sflags |= zEntSimpleObj::kRenderEachFrame;
  return e->jqModel.data;
}

}  // namespace

zFXBlend* zFXBlend::sFirst = nullptr;

void SceneEnter(int blendCount) {
  // A negative count is taken as 0, and 1024 slots are added on top: 10 blends give 1034 slots.
  // The table has one pointer more, because slot numbers start at 1 and 0 means no slot.
  sMaxBlends = static_cast<u32>(blendCount > 0 ? blendCount : 0) + 1024;
  sBlendInstances = static_cast<SystemInstance**>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(sizeof(SystemInstance*) * (sMaxBlends + 1)), 16, eMemMgrTag_BlendFX));
  sBlendNumbers.SetSize(sMaxBlends, eMemMgrTag_BlendFX);
}

void SceneExit() {
  // The entities' instances go first, because UnregisterSelf still writes to the table and gives
  // its number back to the pool.
  for (zFXBlend* b = zFXBlend::sFirst; b; b = b->next) b->ClearMem();
  sBlendNumbers.Clear();
  sBlendInstances = nullptr;
  sMaxBlends = 0;
}

int MaxSystems() { return static_cast<int>(sMaxBlends); }
SystemInstance* InstanceAt(int slot) {
  return slot > 0 && static_cast<u32>(slot) <= sMaxBlends && sBlendInstances ? sBlendInstances[slot] : nullptr;
}

SystemInstance* CreateInstance(u64 uid) {
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  // The type id is checked before the static_cast below, which does no check of its own.
  if (!h || h->typeID != Util::RTTID_FXBlend || !h->GetEntity()) return nullptr;
  // The caller owns the instance and ends it with DestroyInstance; the entity's blendInstance is
  // not set here.
  auto* inst = new SystemInstance(static_cast<zFXBlend*>(h->GetEntity()));
  inst->RegisterSelf();
  return inst;
}

void DestroyInstance(SystemInstance* inst) {
  if (!inst) return;
  if (inst->isRegistered) inst->UnregisterSelf();
  inst->Destroy();
}

zFXBlend::zFXBlend(World::EntityHandleBase* handle, const Vuva::FXBlend* asset) : xJQEntity(handle), mAsset(asset) {
  xBaseInit(this, &asset->base);
  eventFunc = BlendEvent;
  next = sFirst;
  sFirst = this;
}

zFXBlend::~zFXBlend() {
  ClearMem();
  // Walks the links rather than the entities, so unlinking the first entry updates sFirst with no
  // special case.
  for (zFXBlend** p = &sFirst; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
}

void zFXBlend::ClearMem() {
  if (!blendInstance) return;
  // Unregistering comes before the delete, so the table does not keep a pointer to a dead
  // instance.
  blendInstance->UnregisterSelf();
  blendInstance->Destroy();
  blendInstance = nullptr;
}

bool zFXBlend::StartTextureBlend(World::ModelInstanceArticle* article) const {
  const u64 texture = mAsset->DestinationTexture;
  // A blend already heading for this texture is left to run on instead of starting again from its
  // first factor.
  if (!article || article->textureBlend.IsBlendingToTexture(texture)) return false;
  switch (static_cast<u32>(mAsset->FXBlendType)) {
    case Vuva::FXBlend::Linear:
      article->textureBlend.StartTextureBlend(mAsset->linear.Duration, mAsset->linear.StartBlend,
                                              mAsset->linear.EndBlend, texture, 0);
      return true;
    case Vuva::FXBlend::Curve:
      article->textureBlend.StartTextureBlend(static_cast<u64>(mAsset->curve.Curve), texture, 0);
      return true;
    default:
      return false;
  }
}

void SystemInstance::RegisterSelf() {
  isRegistered = true;
  // With no table or no free number the instance keeps slot 0. It still counts as registered and
  // can run, but InstanceAt cannot find it.
  poolIdx = sBlendInstances ? static_cast<s32>(sBlendNumbers.Get()) : 0;
  if (poolIdx > 0 && static_cast<u32>(poolIdx) <= sMaxBlends)
    sBlendInstances[poolIdx] = this;
  else
    poolIdx = 0;
}

void SystemInstance::UnregisterSelf() {
  spawnedFromModel.Release();
  isRegistered = false;
  // After SceneExit the table is null, so an instance that outlives the scene touches neither the
  // table nor the cleared pool.
  if (poolIdx > 0 && sBlendInstances) {
    sBlendInstances[poolIdx] = nullptr;
    sBlendNumbers.Release(static_cast<u32>(poolIdx));
  }
  poolIdx = 0;
}

World::xJQModel* SystemInstance::BlendModel(bool mark) const {
  if (World::xJQModel* m = spawnedFromModel.Get()) return m;
  return TargetModel(fxBlend->GetTargetUID(), mark);
}

void SystemInstance::SetRunning(bool run, bool force) {
  if (run && (!isRunning || force))
    Start();
  else if (!run && (isRunning || force))
    Stop(force);
}

void SystemInstance::Start() {
  World::xJQModel* m = BlendModel();
  // Without a model, or when the blend is refused, the instance stays stopped and Update does
  // nothing.
  isRunning = fxBlend->StartTextureBlend(m ? &m->mModelArt : nullptr);
}

void SystemInstance::Update() {
  if (!isRunning) return;
  World::xJQModel* m = BlendModel(true);
  World::ModelInstanceArticleTextureBlend* blend = m ? &m->mModelArt.textureBlend : nullptr;
  // The article can be taken over by a blend to another texture. The instance then ends without a
  // reset, which would cut off that other blend.
  if (!blend || !blend->IsBlendingToTexture(fxBlend->mAsset->DestinationTexture)) {
    isRunning = false;
    return;
  }
  // A negative current time marks the end of the blend.
  if (blend->blendTimeCurrent < 0.0f) {
    // Done: a blend that ignores normal stops keeps its last factor, and the
    // instance ends either way.
    Stop(false);
    isRunning = false;
    return;
  }
  m->UpdateRender();
}

void SystemInstance::Stop(bool force) {
  if (!isRunning || (!force && fxBlend->mAsset->DisableFXStop)) return;
  World::xJQModel* m = BlendModel();
  // Only a blend to this asset's own texture is reset; one that has replaced it is left alone.
  if (m && m->mModelArt.textureBlend.IsBlendingToTexture(fxBlend->mAsset->DestinationTexture)) {
    BlendModel(true);  // a simple-object target is marked before its blend is reset
    m->mModelArt.textureBlend.ResetTextureBlend();
    m->UpdateRender();
  }
  isRunning = false;
}

void SystemInstance::Destroy() { delete this; }

}  // namespace FX::Blend
