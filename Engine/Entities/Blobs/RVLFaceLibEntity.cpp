#include "Engine/Entities/Blobs/RVLFaceLibEntity.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"

namespace World {

namespace {

RVLFaceLibEntity* gFaceLib = nullptr;

const Util::RTTID_Registrar gFaceLibType(Util::RTTID_RVLFaceLib, nullptr, &RVLFaceLibEntity::Create);

}  // namespace

RVLFaceLibEntity::RVLFaceLibEntity(EntityHandleBase* handle, void* asset) : Entity(handle), mAsset(asset) {
  mScaleMatrix.MakeScale(0.0125f);
}

Entity* RVLFaceLibEntity::Create(EntityHandleBase* handle, void* asset) {
  gFaceLib = new (Memory::GlobalHeap, eMemMgrTag_Graphics) RVLFaceLibEntity(handle, asset);
  return gFaceLib;
}

RVLFaceLibEntity* RVLFaceLibEntity::Get() { return gFaceLib; }

// The face library's blob goes with its last activation, so the entity goes
// too and is no longer the face library.
void RVLFaceLibEntity::Deactivate() {
  if (gFaceLib == this) gFaceLib = nullptr;
  RVLFaceLibEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
