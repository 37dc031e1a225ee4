/*
 * Sets up, resets, moves, shows and saves game entities, whose placement is the matrix of their
 * model. An update records the frame's old state, turns velocity into displacement, runs the move
 * callback, puts the requested motion into the matrix, applies effects and evaluates the model,
 * with the physics and move steps depending on pflags. The entity's frame is where these steps
 * meet: they add displacement or rotation and set mode bits, and xEntMotionToMatrix uses them up.
 * An entity may have no model or frame, so both are tested before use. xEntInit comes first, and
 * collType must be set before xEntInitForType.
 */
#include "Core/x/xEnt.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xFFX.h"
#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xserializer.h"
#include "Engine/Math/Vector.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace Vuva {

constinit const Schema::Field kPhysicsDataFields[] = {
    SCHEMA_VALUE(PhysicsDataStruct, mass),          SCHEMA_VALUE(PhysicsDataStruct, friction),
    SCHEMA_VALUE(PhysicsDataStruct, elasticity),    SCHEMA_VALUE(PhysicsDataStruct, linearDamping),
    SCHEMA_VALUE(PhysicsDataStruct, angularDamping), SCHEMA_VALUE(PhysicsDataStruct, settleTimer),
    SCHEMA_VALUE(PhysicsDataStruct, magnetic_Charge), SCHEMA_VALUE(PhysicsDataStruct, WaterRippleHint),
};
constinit const Schema::Record kPhysicsDataRecord =
    SCHEMA_RECORD(PhysicsDataStruct, "PhysicsDataStruct", kPhysicsDataFields, 4);

// The embedded entries refer to other records by name, so kPhysicsDataRecord has to be defined
// above this table.
constinit const Schema::Field kxEntAssetFields[] = {
    SCHEMA_EMBED(xEntAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xEntAsset, flags),
    SCHEMA_VALUE(xEntAsset, subtype),
    SCHEMA_VALUE(xEntAsset, Targettable),
    SCHEMA_VALUE(xEntAsset, NoCamCollision),
    SCHEMA_VALUE(xEntAsset, NoSlide),
    SCHEMA_VALUE(xEntAsset, moreFlags),
    SCHEMA_VALUE(xEntAsset, surfaceID),
    SCHEMA_VALUE(xEntAsset, Orientation),
    SCHEMA_VALUE(xEntAsset, Pos),
    SCHEMA_VALUE(xEntAsset, Scale),
    SCHEMA_EMBED(xEntAsset, modelInstance, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(xEntAsset, animListIDx),
    SCHEMA_VALUE(xEntAsset, animListHolderID),
    SCHEMA_EMBED(xEntAsset, physicsData, kPhysicsDataRecord),
};
constinit const Schema::Record kxEntAssetRecord = SCHEMA_RECORD(xEntAsset, "xEntAsset", kxEntAssetFields, 8);
SCHEMA_REGISTER(kxEntAssetRecord, Schema::kWmlCase);

}  // namespace Vuva

namespace {

xMat4x3 MakeIdentity() {
  xMat4x3 m;
  xMat4x3Identity(&m);
  return m;
}

// Read by entities without a model.
xMat4x3 gEntIdentity = MakeIdentity();

constexpr u8 kChecksAndPenetration = 24;

World::xJQModel* ModelOf(const xEnt* e) { return e->jqModel.data; }

// Leaves pSurface null when there is no asset, the surface ID is 0 or no entity manager exists.
void ResolveSurface(xEnt* ent) {
  ent->pSurface = nullptr;
  const u64 id = ent->asset ? static_cast<u64>(ent->asset->surfaceID) : 0;
  if (id == 0) return;
  if (World::EntityManager* mgr = World::GetEntityManager())
    ent->pSurface = static_cast<const Vuva::SurfaceGamePlay*>(mgr->FindAsset(id));
}

// The collision-type table; a frame the entity has already is cleared, not
// made again.
void ApplyCollisionType(xEnt* ent) {
  // The tag matters only for a new allocation; an existing block keeps its own.
  auto frame = [ent](eMemMgrTag tag) {
    if (ent->frame) {
      std::memset(static_cast<void*>(ent->frame), 0, sizeof(xEntFrame));
    } else {
      ent->frame = static_cast<xEntFrame*>(xMemAlloc(Memory::GlobalHeap, sizeof(xEntFrame), 0, tag));
    }
  };
  // Type 2 neither moves nor has physics, type 4 moves without physics, and type 16 does both but
  // with its check masks at 0. Other types keep the flags and masks they have. Types 4 and 16 also
  // drop the move callback, so it must be assigned after this.
  switch (ent->collType) {
    case 2:
      ent->pflags &= static_cast<u8>(~(kEntPFlagMove | kEntPFlagPhysics));
      ent->chkby = ent->penby = kChecksAndPenetration;
      break;
    case 4:
      frame(eMemMgrTag_Anim);
      ent->pflags = static_cast<u8>((ent->pflags | kEntPFlagMove) & ~kEntPFlagPhysics);
      ent->move = nullptr;
      ent->chkby = ent->penby = kChecksAndPenetration;
      break;
    case 16:
      frame(eMemMgrTag_Player);
      ent->pflags |= kEntPFlagMove | kEntPFlagPhysics;
      ent->move = nullptr;
      ent->chkby = ent->penby = 0;
      break;
    default:
      break;
  }
}

// Rotation, then the asset's scale, then the position. Without an asset the scale is 1.
void BuildMatrix(xMat4x3* m, const xEnt* ent, const xVec3& pos, const xVec3& ang) {
  xMat4x3Identity(m);
  xMat3x3Euler(m, ang.x, ang.y, ang.z);
  const xVec3 s = ent->asset ? ent->asset->GetScale() : xVec3{1.0f, 1.0f, 1.0f};
  xMat3x3MulScaleC(m, m, s.x, s.y, s.z);
  m->pos = pos;
}

// The matrix into the model, which is evaluated once, forced.
void PlaceModel(xEnt* ent, const xMat4x3& m) {
  World::xJQModel* model = ModelOf(ent);
  if (!model) return;
  xModelRender().InvalidateEvaluation(*model);
  model->Mat = m;
  // Remembers whether evaluation was already forced, so that the last line restores the caller's
  // setting instead of clearing it.
  const u16 force = model->Flags & kModelForceEval;
  model->Flags |= kModelForceEval;
  xModelEval(model);
  model->Flags = static_cast<u16>((model->Flags & ~kModelForceEval) | force);
}

// Makes the old and current state agree, so the first step after a reset shows no leftover motion.
// rot.axis holds three Euler angles here, the way xEntRotationToMatrix reads it in Euler mode.
void ResetFrame(xEnt* ent, const xMat4x3& m) {
  xEntFrame* f = ent->frame;
  if (!f) return;
  f->oldmat = m;
  f->dpos = f->dvel = f->vel = f->oldvel = xVec3{0.0f, 0.0f, 0.0f};
  f->rot.axis = ent->asset ? ent->asset->GetOrientation() : xVec3{0.0f, 0.0f, 0.0f};
  f->rot.angle = 0.0f;
  f->oldrot = f->rot;
}

// Needs an asset. The high byte of moreFlags survives and the low byte comes from the asset:
// 0x1234 with an asset value of 0x56 becomes 0x1256.
void AssetFlags(xEnt* ent) {
  ent->flags = ent->asset->flags;
  ent->miscflags = 0;
  ent->moreFlags = static_cast<u16>((ent->moreFlags & 0xFF00) | ent->asset->moreFlags);
}

}  // namespace

// Never null. Entities without a model share one identity matrix, so writing through the result
// would change it for all of them; xEntMove uses a scratch matrix for that reason.
xMat4x3* xEnt::GetMat() const { return jqModel.data ? &jqModel.data->Mat : &gEntIdentity; }

// Null for a null base, for one not marked as an entity, and for one whose type is not an xEnt.
xEnt* xBaseAsEnt(xBase* b) { return b && xBaseIsEntity(b) ? dynamic_cast<xEnt*>(b) : nullptr; }

// --- Set-up ---------------------------------------------------------------------------------

void xEntInit(xEnt* ent, const Vuva::xEntAsset* asset) {
  xBaseInit(ent, &asset->base);
  ent->vazUruvir = nullptr;
  // The pointer is kept and read again by later resets, so the asset must outlive the entity.
  ent->asset = asset;
  ent->move = nullptr;
  ent->transl = xEntDefaultTranslate;
  ent->subType = asset->subtype;
  ent->pflags = 0;
  AssetFlags(ent);
  ent->ffx = nullptr;
  ent->num_ffx = 0;
  // Drops the pointer without freeing the block. xEntDebugReset saves the frame around this call
  // for that reason.
  ent->frame = nullptr;
  ent->baseFlags |= eBaseFlag_IsEntity;
  ent->pRigidBodyPostScale = xVec3{1.0f, 1.0f, 1.0f};
  ent->isDriving = false;
  ent->collisionOn = 0;
}

// Reads collType, which xEntInit does not set; the matrix is not used.
void xEntInitForType(xEnt* ent, xMat4x3&) { ApplyCollisionType(ent); }

void xEntSetup(xEnt* ent) {
  ent->baseFlags |= eBaseFlag_IsEntity;
  ResolveSurface(ent);
}

void xEntReset(xEnt* ent) {
  // Goes back to the placement stored in the asset, and does nothing without one.
  if (ent->asset) xEntReset(ent, ent->asset->GetPos(), ent->asset->GetOrientation());
}

void xEntReset(xEnt* ent, const xVec3& pos, const xVec3& ang) {
  if (!ent->asset) return;
  // Detached first, so the entity is not being driven while it is put in its new place.
  ent->DriveSetDriver(nullptr);
  xBaseReset(ent, &ent->asset->base);
  ent->baseFlags |= eBaseFlag_IsEntity;
  // Has to come before xEntUpdateVisibility, so that the model is shown or hidden after the
  // asset's flags are back.
  AssetFlags(ent);
  xMat4x3 m;
  BuildMatrix(&m, ent, pos, ang);
  PlaceModel(ent, m);
  xEntUpdateVisibility(ent);
  ResetFrame(ent, m);
  ResolveSurface(ent);
}

// Starts over from the asset found under the entity's ID, not from the pointer it holds, so a
// replaced asset is picked up.
void xEntDebugReset(xEnt* ent) {
  u32 size = 0;
  const World::EntityManager* mgr = World::GetEntityManager();
  const void* a = mgr ? mgr->FindAsset(ent->id, &size) : nullptr;
  // A block shorter than the structure is refused, since the fields are read straight from it.
  if (!a || size < sizeof(Vuva::xEntAsset)) {
    OSReport("xEnt: %#llx: no entity asset to reset from\n", static_cast<unsigned long long>(ent->id));
    return;
  }
  const auto* asset = static_cast<const Vuva::xEntAsset*>(a);
  xEntFrame* frame = ent->frame;
  xEntInit(ent, asset);
  // With the old frame back in place, ApplyCollisionType clears that block instead of allocating
  // another one.
  ent->frame = frame;
  ent->collisionOn = 1;
  ApplyCollisionType(ent);
  ResolveSurface(ent);
  xEntUpdateVisibility(ent);
  xMat4x3 m;
  BuildMatrix(&m, ent, asset->GetPos(), asset->GetOrientation());
  PlaceModel(ent, m);
  // Runs after ApplyCollisionType, which may zero the frame and would wipe what is written here.
  ResetFrame(ent, m);
}

// --- The update -------------------------------------------------------------------------------

void xEntBeginUpdate(xEnt* ent, xScene*, float dt) {
  if (World::xJQModel* model = ModelOf(ent)) xModelUpdate(model, dt);
  if (xEntFrame* f = ent->frame) {
    // The old values are taken before anything moves. Clearing mode means that motion must be
    // requested anew in each update.
    f->oldvel = f->vel;
    f->oldmat = *ent->GetMat();
    f->oldrot = f->rot;
    f->mode = 0;
  }
}

void xEntApplyPhysics(xEnt* ent, xScene*, float dt) {
  if (xEntFrame* f = ent->frame) {
    // Adds to whatever displacement is already waiting: a velocity of 3 over 0.5 seconds adds 1.5.
    // The matrix does not change until xEntMotionToMatrix sees the mode bit.
    f->dpos.AddScale(f->vel, dt);
    f->mode |= kEntFrameDPos;
  }
}

void xEntMove(xEnt* ent, xScene* scene, float dt) {
  // Without a model the motion lands in a matrix nobody reads.
  xMat4x3 scratch;
  xMat4x3* mat = ModelOf(ent) ? ent->GetMat() : (xMat4x3Identity(&scratch), &scratch);
  // The callback runs before the frame is applied, so motion it requests takes effect in the same
  // step. It receives a null frame when the entity has none.
  if (ent->move) ent->move(ent, scene, dt, ent->frame, mat);
  if (ent->frame) xEntMotionToMatrix(ent, ent->frame, mat);
}

void xEntEndUpdate(xEnt* ent, xScene*, float dt) {
  World::xJQModel* model = ModelOf(ent);
  if (!model) return;
  // Evaluated after all motion, so the model's pose matches its final matrix for the step.
  xModelEval(model);
  if (ent->baseType != kBaseTypePlayer) ent->UpdateRagdoll(dt, 1, true);
}

void xEntUpdate(xEnt* ent, xScene* scene, float dt) {
  xEntBeginUpdate(ent, scene, dt);
  // Physics alone only fills the frame's displacement; xEntMove is what carries it into the
  // matrix, hence this order.
  if (ent->pflags & kEntPFlagPhysics) xEntApplyPhysics(ent, scene, dt);
  if (ent->pflags & kEntPFlagMove) xEntMove(ent, scene, dt);
  xFFXApply(ent, scene, dt);
  xEntEndUpdate(ent, scene, dt);
}

// --- Motion -------------------------------------------------------------------------------------

void xEntRotationToMatrix(xEntFrame* frame, xMat4x3* mat) {
  // rot has two readings. In Euler mode its axis holds three angles and drot.axis their
  // increments; otherwise it is an axis with an angle. Either way the rotation is rebuilt from the
  // accumulated total.
  if (!(frame->mode & kEntFrameRot)) return;
  if (frame->mode & kEntFrameEuler) {
    frame->rot.axis += frame->drot.axis;
    xMat3x3Euler(mat, frame->rot.axis.x, frame->rot.axis.y, frame->rot.axis.z);
  } else {
    frame->rot.angle = xAngleClamp(frame->rot.angle + frame->drot.angle);
    xMat3x3Rot(mat, &frame->rot.axis, frame->rot.angle);
  }
  // Cleared so that one requested turn is not applied again in the next step.
  frame->drot.angle = 0.0f;
}

void xEntMotionToMatrix(xEnt*, xEntFrame* frame, xMat4x3* mat) {
  // The order matters for local motion: with a 90 degree turn and a local step forward, rotating
  // first moves the entity along its new facing, rotating last along its old one.
  if (frame->mode & kEntFrameRotFirst) xEntRotationToMatrix(frame, mat);
  if (frame->mode & kEntFrameDPos) {
    xVec3 d = frame->dpos;
    if (frame->mode & kEntFrameLocal) xMat3x3RMulVec(&d, mat, &frame->dpos);
    mat->pos += d;
    // Used up, so the same displacement is not added twice.
    frame->dpos = xVec3{0.0f, 0.0f, 0.0f};
  }
  if (frame->mode & kEntFrameDVel) {
    xVec3 d = frame->dvel;
    if (frame->mode & kEntFrameLocal) xMat3x3RMulVec(&d, mat, &frame->dvel);
    // Changes the velocity for later steps; this step's displacement was worked out before it.
    frame->vel += d;
    frame->dvel = xVec3{0.0f, 0.0f, 0.0f};
  }
  if (!(frame->mode & kEntFrameRotFirst)) xEntRotationToMatrix(frame, mat);
}

void xEntDefaultTranslate(xEnt* ent, xVec3* dpos, xMat4x3* dmat) {
  // The entity's matrix is its model's: one matrix moves.
  World::xJQModel* model = ModelOf(ent);
  if (!model) return;
  // A matrix takes precedence, and dpos is ignored when both are given.
  if (dmat) xMat4x3Mul(&model->Mat, &model->Mat, dmat);
  else if (dpos) model->Mat.pos += *dpos;
}

// Requests a turn towards target, which must have unit length because the dot product is used as a
// cosine. The result is true when the entity already faces it or can finish within this step.
bool xEntTurnToFace(xEnt* ent, const xVec3* target, float speedLimit, float dt) {
  xVec3 at = ent->GetMat()->at;
  at.NormalizeSafe();
  const float cosine = at.dot(*target);
  // Within about a quarter of a degree counts as facing. This also avoids a cross product with
  // almost no length.
  if (cosine >= 1.0f - 0.00001f) return true;
  xVec3 axis = at.cross(*target);
  axis.NormalizeSafe();
  float angle = xacos(cosine);
  bool done = true;
  // At a speed of 2 radians per second and dt 0.1 the limit is 0.2, so a turn of 1 radian is cut
  // to 0.2 and reported as unfinished.
  const float limit = speedLimit * dt;
  if (angle > limit) {
    angle = limit;
    done = false;
  }
  if (xEntFrame* f = ent->frame) {
    // The frame turns about its own rot.axis, so the computed axis serves only to choose the sign.
    if (axis.dot(f->rot.axis) < 0.0f) angle = -angle;
    f->drot.axis = xVec3{0.0f, 0.0f, 0.0f};
    f->drot.angle = angle;
    // xEntBeginUpdate clears this bit, so the request must be made after it and before
    // xEntMotionToMatrix in the same update.
    f->mode |= kEntFrameRot;
  }
  return done;
}

// --- Visibility ---------------------------------------------------------------------------------

void xEntShow(xEnt* e) {
  // The flag is set even for a BSP-culled entity, whose model stays as it is for now.
  e->flags |= eEntFlag_Visible;
  if (World::xJQModel* model = ModelOf(e); model && !(e->baseFlags & eBaseFlag_BSPCulled)) xModelRender().Show(*model);
}

void xEntHide(xEnt* e) {
  e->flags &= static_cast<u8>(~eEntFlag_Visible);
  if (World::xJQModel* model = ModelOf(e)) xModelRender().Hide(*model);
}

void xEntUpdateVisibility(xEnt* e) {
  // Brings the model in line with the entity's visibility, as needed after the flags are
  // overwritten.
  if (xEntIsVisible(e)) xEntShow(e);
  else xEntHide(e);
}

// --- Driving, collision layer, centre, ragdoll ----------------------------------------------------

bool xEnt::DrivePrep(xJQEntity*) {
  if (frame) xMat4x3Identity(&frame->accumRelMat);
  return true;
}

void xEntDriveAttachTo(xEnt* driver, const xMat4x3* parent, World::xJQEntity* passenger, unsigned driveFlags,
                       int newBone, int childBone) {
  xMat4x3 inverse;
  xMat4x3OrthoInv(&inverse, parent);
  xMat3x3 rotation;
  // Normalized first so that the model's scale does not disturb the angles read from the matrix.
  // Of those, only the x angle is passed on.
  xMat3x3Normalize(&rotation, driver->GetMat());
  xVec3 angles;
  xMat3x3GetEuler(&rotation, &angles);
  xDriveLinks().AddChild(driver, passenger, &inverse, driveFlags, angles.x, newBone, childBone);
  driver->isDriving = true;
}

void xEnt::DriveAttach(xJQEntity* passenger, unsigned driveFlags, int newBone, int childBone) {
  xEntDriveAttachTo(this, GetMat(), passenger, driveFlags, newBone, childBone);
}

void xEnt::DriveCauseMove(xMat4x3*, xMat4x3*, xMat4x3*, xMat4x3*, bool, bool, float, int, float) {
  World::xJQModel* model = ModelOf(this);
  if (!model) return;
  // Square again, at the same scale.
  xMat4x3& m = model->Mat;
  // Measured before orthonormalizing, which brings the axes to unit length; an axis of length 2
  // gets its 2 back afterwards.
  const float l = m.left.length(), u = m.up.length(), a = m.at.length();
  xMat4x3Orthonormalize(&m, &m);
  m.left *= l;
  m.up *= u;
  m.at *= a;
}

E_HAVOK_COLLIDE_FILTER_LAYER xEnt::GetSceneInitCollisionFilter() {
  constexpr u32 kBaseTypePlatform = 112;
  // The first match wins: an entity that checks nothing collides only if it is a platform, then
  // mass makes it dynamic, then the model's own filter applies, where a negative value means none.
  // Everything else is fixed.
  if (chkby == 0) return baseType == kBaseTypePlatform ? eKeyFrameObjLayer : eNoCollisionLayer;
  if (asset && static_cast<float>(asset->physicsData.mass) != 0.0f) return eDynamicSimpleObjLayer;
  if (World::xJQModel* model = ModelOf(this)) {
    const int filter = xModelRender().GetCollisionFilter(*model);
    if (filter >= 0) return static_cast<E_HAVOK_COLLIDE_FILTER_LAYER>(filter);
  }
  return eFixedLayer;
}

// Without a model the result is false and the centre is the origin.
bool xEnt::GetCenterPos(Math::Vector& center) {
  xVec3 c{0.0f, 0.0f, 0.0f};
  World::xJQModel* model = ModelOf(this);
  const bool found = model && xModelRender().GetBoundCenter(*model, &c);
  center = Math::Vector(c.x, c.y, c.z);
  return found;
}

void xEnt::GetSphereBoundCenter(xVec3* center) {
  // The success result is dropped here, so callers cannot tell a missing centre from one at the
  // origin.
  Math::Vector c;
  GetCenterPos(c);
  *center = xVec3{c.x, c.y, c.z};
}

void xEntGetCenterFromAABB(const xEnt* ent, Math::Vector& center) { const_cast<xEnt*>(ent)->GetCenterPos(center); }

void xEnt::SetInRagdollForDuration(float blendOutTime, float timeInRagdoll, bool, RagdollCallbackListener*) {
  RagdollStart();
  ragdollStateOnTimeRemaining = timeInRagdoll;
  ragdollTotalBlendOutTime = blendOutTime;
}

void xEnt::UpdateRagdoll(float, int, bool) {
  // Nothing sets another state than RAGDOLL_OFF: no entity enters the ragdoll.
}

// --- Save data and animation ------------------------------------------------------------------

void xEntSave(xEnt* ent, xSerial* s) {
  xBaseSave(ent, s);
  // One bit after the base data; xEntLoad reads them back in the same order.
  s->Write_b1((ent->flags & eEntFlag_Visible) ? 1 : 0);
}

void xEntLoad(xEnt* ent, xSerial* s) {
  xBaseLoad(ent, s);
  int visible = 0;
  // Read before the null test, so a missing entity still consumes its bit and the data that
  // follows stays in step.
  s->Read_b1(&visible);
  if (!ent) return;
  if (visible) xEntShow(ent);
  else xEntHide(ent);
}

// Flags of the state playing in the first single animation, or 0 when the model, its animation or
// that state is missing.
u32 xEntGetAnimFlags(const xEnt* ent) {
  const World::xJQModel* model = ModelOf(ent);
  if (!model || !model->Anim || model->Anim->NumSingle == 0) return 0;
  const xAnimState* state = model->Anim->Single[0].State;
  return state ? state->Flags : 0;
}
