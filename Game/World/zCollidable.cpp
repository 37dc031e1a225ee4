/*
 * Keeps an invisible collision body in step with the object that owns it. The owner registers
 * itself as the event target, chooses the collision settings, then feeds in matrices: ResetMat for
 * a jump, UpdateCollision for a move. The model instance holds the current matrix and frame the
 * previous one. Events arrive through the callback that SetupOwner installs and go on to the
 * owner.
 */
#include "Game/World/zCollidable.h"

#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Engine/Memory/Memory.h"

#include <cstring>

namespace {

void CollidableEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zCollidable*>(to)->HandleEvent(from, event, params);
}

// A model without a render side: the body's matrix, which riders read.
const World::ModelInstanceAsset kNoModel{};

}  // namespace

zCollidable::zCollidable(World::EntityHandleBase* handle) : xEnt(handle) {
  xBaseInit(this);
  baseType = kRTTID;
  baseFlags &= eBaseFlag_IsEntity;
  jqModel.Create(kNoModel, World::eDontCastShadow);
  frame = static_cast<xEntFrame*>(
      Memory::AllocGlobalHeap(sizeof(xEntFrame), Memory::GlobalHeap, 16, eMemMgrTag_EntityMisc, false));
  if (frame) std::memset(static_cast<void*>(frame), 0, sizeof(xEntFrame));
  collisionOn = 1;
}

zCollidable::~zCollidable() {
  if (frame) Memory::FreeGlobalHeap(frame, Memory::GlobalHeap);
  frame = nullptr;
  jqModel.Destroy();
}

void zCollidable::SetupOwner(xBase* o) {
  owner = o;
  eventFunc = CollidableEventCB;
}

void zCollidable::SetupCollision(const xBox&) {
  flags = 1;
  chkby = 24;
  penby = 24;
  collType = 4;
  baseFlags = eBaseFlag_Enabled | eBaseFlag_IsEntity;
}

void zCollidable::ResetMat(const xMat4x3& mat) {
  if (frame) frame->oldmat = mat;
  if (jqModel.data) jqModel.data->Mat = mat;
}

void zCollidable::UpdateCollision(const xMat4x3& mat) {
  if (!jqModel.data) return;
  xMat4x3& cur = jqModel.data->Mat;
  // Saved before the current matrix is overwritten. The position-only overload does not do this,
  // so when it is called directly oldmat keeps whatever it held.
  if (frame) frame->oldmat = cur;
  static_cast<xMat3x3&>(cur) = static_cast<const xMat3x3&>(mat);
  UpdateCollision(mat.pos);
}

void zCollidable::UpdateCollision(const xVec3& pos) {
  if (jqModel.data) jqModel.data->Mat.pos = pos;
}

void zCollidable::HandleEvent(xBase* from, u32 id, Vuva::EventAny* params) {
  if (owner) zEntEvent(from, owner, id, params);
}
