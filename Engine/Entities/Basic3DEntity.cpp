/*
 * Builds a model entity from its asset, keeps it on a global list and takes it apart again. The
 * registrar ties the type ID to Vuva::Basic3D::Create, which fills in the placement and visibility
 * fields and then has CreateModel read them. Teardown runs from DeferDestroy through
 * DeferDestroyModel to DestroyModel, so the model goes before its memory and the entity goes last.
 */
#include "Engine/Entities/Basic3DEntity.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"

#include <new>

namespace World {

Graphics::Scene* WorldPrivate::primaryScene = nullptr;
Basic3DList g_basic3DList;

namespace {

const Util::RTTID_Registrar gBasic3D(Util::RTTID_Basic3D, nullptr, &Vuva::Basic3D::Create);

}  // namespace

Basic3DEntity::Basic3DEntity(EntityHandleBase* handle) : SpatialEntity(handle) {
  typeID = kRTTID;
  // The entity is listed before its model is built, so a walk of the list can meet one whose
  // modelValid is still false.
  g_basic3DList.PushBack(this);
}

Basic3DEntity::~Basic3DEntity() = default;

}  // namespace World

World::Entity* Vuva::Basic3D::Create(World::EntityHandleBase* handle, void* asset) {
  using namespace World;
  const auto* a = static_cast<const Vuva::Basic3D*>(asset);
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_BasicEnt) Basic3DEntity(handle);
  e->scene = WorldPrivate::primaryScene;
  e->hackVisible = a->hackVisible != 0;
  e->startMat = Math::Matrix43(
      Math::Vector4(a->transform[0], a->transform[1], a->transform[2], a->transform[3]),
      Math::Vector4(a->transform[4], a->transform[5], a->transform[6], a->transform[7]),
      Math::Vector4(a->transform[8], a->transform[9], a->transform[10], a->transform[11]));
  e->spaceFilterBit = 0;
  e->spaceFilterMask = 0;
  e->visibleMask = Graphics::Viewport::VISIBILITY_MASK_DEFAULT;
  e->visibleMaskSet = false;
  // This comes last because CreateModel reads scene, hackVisible, startMat and the mask fields.
  // With the values set above it skips both mask steps; they take effect only in a call made after
  // those fields change.
  e->CreateModel(a);
  return e;
}

namespace World {

void Basic3DEntity::CreateModel(const Vuva::Basic3D* asset) {
  ModelInstanceArticle::CreateInfo info;
  ModelInstanceArticle::GetCreateInfo(info, asset->model, nullptr, nullptr, nullptr, nullptr, nullptr);
  modelMemSize = info.memSize;
  modelMem = modelMemSize > 0 ? NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_BasicEnt, modelMemSize, info.memAlign)
                              : nullptr;
  modelArt.Create(modelMem, info, asset->model, false);
  if (!modelArt.Valid()) {
    // The entity lives on without a model: modelValid is not set, and modelMem stays allocated
    // until DestroyModel frees it.
    protoHandle = nullptr;
    hackVisible = false;
    return;
  }
  protoHandle = modelArt.protoHandle;
  if (hackVisible && scene) modelArt.model.Show(scene);
  modelArt.SetTransform(startMat);
  if (visibleMaskSet) modelArt.AmendViewportVisibleMask(visibleMask);
  if (spaceFilterMask != 0) {
    for (int i = 0; i < modelArt.model.GetRenderableCount(); ++i)
      modelArt.model.GetRenderable(i)->AmendViewAttribSpaceFilter(static_cast<u8>(spaceFilterBit),
                                                                  static_cast<u8>(spaceFilterMask));
  }
  modelValid = true;
}

void Basic3DEntity::UpdateRender() {
  if (modelArt.Valid()) modelArt.ApplyRenderCustomizers(0xFFFFFFFFu);
}

void Basic3DEntity::DeferDestroy() {
  g_basic3DList.Remove(this);
  DeferDestroyModel();
  Basic3DEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void Basic3DEntity::DeferDestroyModel() {
  modelValid = false;
  if (hackVisible && modelArt.Valid() && scene) modelArt.model.Hide(scene);
  modelArt.Detach();
  // The instance's holds go back before its block does: they live in it.
  modelArt.Destroy();
  modelArt.Deactivate();
  DestroyModel();
}

void Basic3DEntity::DestroyModel() {
  modelArt.Destroy();
  DeleteArray(Memory::GlobalHeap, modelMem, modelMemSize);
  modelMem = nullptr;
  modelMemSize = 0;
  protoHandle = nullptr;
  // The callback runs once the block is freed and the fields are cleared, but while the entity
  // itself still exists.
  if (reincarnateCB) reincarnateCB(GetAssetID(), reincarnateCtxt);
}

}  // namespace World
