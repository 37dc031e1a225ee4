// The NPC entity's animation: starting, querying and tuning the current
// animation of its model's play, the per-NPC instance table, the diffuse
// texture swap, and animation physics, which moves and turns the NPC by the
// root motion recorded in the current animation.
#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

#include <cmath>

namespace {

xAnimPlay* PlayOf(const zNPCEntity* e) { return e->Model() ? e->Model()->Anim : nullptr; }

const World::ComboAnimBlobAssetV2* PhysicsBlob(const xAnimFile* f) {
  return f && f->RawData ? f->RawData[0] : nullptr;
}

bool Mirrored(const xAnimFile* f) { return f->IsFlagMirror() || f->IsFlagTempMirror(); }

// The sample of the blob's channels at t (what the blob does not carry keeps
// its rest value).
void Sample(const World::ComboAnimBlobAssetV2* blob, float t, xVec3& trans, float& yaw, float* quat) {
  // trans starts from zero here, but yaw and quat go straight through, so the caller must preset
  // them to 0 and the identity for channels the blob lacks.
  float tr[3] = {0, 0, 0};
  blob->RefEvalAnimationPhysics(t, tr, &yaw, quat);
  trans = xVec3{tr[0], tr[1], tr[2]};
}

void Mirror(const World::ComboAnimBlobAssetV2* blob, xVec3& trans, float& yaw, float* quat) {
  if (blob->GetAnimPhysFlagTrans()) trans.x = -trans.x;
  if (blob->GetAnimPhysFlagYaw()) yaw = -yaw;
  if (blob->GetAnimPhysFlagQuat()) {
    // A mirrored rotation has its axis reflected in x and turns the other way: 30 degrees about y
    // becomes -30, in step with the negated yaw, while 30 about x comes out as 30 about x again.
    xQuat q{{quat[0], quat[1], quat[2]}, quat[3]};
    xVec3 axis;
    float angle;
    xQuatToAxisAngle(&q, &axis, &angle);
    axis.x -= 2.0f * axis.x;  // reflected across the plane x = 0
    xQuatFromAxisAngle(&q, &axis, -angle);
    quat[0] = q.v.x;
    quat[1] = q.v.y;
    quat[2] = q.v.z;
    quat[3] = q.s;
  }
}

xVec3 Rotated(const xMat4x3* m, const xVec3& v) { return m->left * v.x + m->up * v.y + m->at * v.z; }

}  // namespace

xAnimSingle* zNPCEntity::CurSingle() const {
  xAnimPlay* play = PlayOf(this);
  return play && play->Table && play->NumSingle ? &play->Single[0] : nullptr;
}

xAnimTable* zNPCEntity::GetAnimTable() const {
  if (parameters && parameters->modelInstAsset && parameters->animTable) return parameters->animTable;
  if (!characterAsset || characterAsset->GetAnimationSetID() == 0) return nullptr;
  return zNPCManager::GetAnimTable(characterAsset->GetAnimationSetID());
}

// Builds a private table holding GENERIC1 and GENERIC2, each with a new xAnimFile made from the
// source state's raw data. Both source states must exist and have data; otherwise
// instanceAnimTable stays null and SetInstanceAnimState does nothing.
void zNPCEntity::SetupInstanceAnimTable() {
  instanceAnimTable = nullptr;
  xAnimPlay* play = PlayOf(this);
  const xAnimTable* own = play ? play->Table : GetAnimTable();
  if (!own) return;
  const xAnimState* g1 = xAnimTableGetStateByName(own, "GENERIC1");
  const xAnimState* g2 = xAnimTableGetStateByName(own, "GENERIC2");
  if (!g1 || !g2 || !g1->Data || !g2->Data) return;
  xAnimTable* table = xAnimTableNew("NPC Instance", 0, nullptr, nullptr);
  if (!table) return;
  for (const xAnimState* src : {g1, g2}) {
    xAnimState* st = xAnimTableNewState(table, src->Name, 0, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, 0);
    const xAnimFile* f = src->Data;
    if (st)
      st->Data = xAnimFileNewBilinear(f->RawData, f->Name, f->ID, f->FileFlags, nullptr, f->NumAnims[0] ? f->NumAnims[0] : 1,
                                      f->NumAnims[1] ? f->NumAnims[1] : 1, f->NumAnims[2] ? f->NumAnims[2] : 1, nullptr);
  }
  instanceAnimTable = table;
}

namespace {

// Starts a transition of play to state with blend rate recip (0: at once).
bool StartTransition(xAnimPlay* play, xAnimState* state, float recip, float start) {
  if (!state) return false;
  xAnimTransition* t = xAnimTempTransitionAlloc(nullptr);
  // With no temporary transition to be had, the state is set directly: the blend is lost, but
  // state and start time are kept, so this still counts as success.
  if (!t) {
    xAnimPlaySetState(&play->Single[0], state, start);
    return true;
  }
  t->Dest = state;
  t->SrcTime = 0.0f;
  t->DestTime = start;
  t->BlendRecip = recip;
  t->Flags |= 0x01;
  xAnimPlayStartTransition(play, t);
  return true;
}

}  // namespace

void zNPCEntity::SetAnimState(unsigned int id, float blend, float start, const char*) {
  xAnimPlay* play = PlayOf(this);
  if (!play || !play->Table || !play->NumSingle) return;
  // The blend time becomes a rate, so 0.25 gives 4. A zero blend, which cannot be divided by, and
  // an invisible NPC both get rate 0, an immediate cut.
  const float recip = blend != 0.0f && visible ? 1.0f / blend : 0.0f;
  if (StartTransition(play, xAnimTableGetStateByID(play->Table, id), recip, start)) xModelUpdate(Model(), 0.0f);
}

// Looks the id up in instanceAnimTable, not in the play's table. Unlike SetAnimState it blends
// whether or not the NPC is visible, and it does not update the model afterwards.
void zNPCEntity::SetInstanceAnimState(unsigned int id, float blend) {
  xAnimPlay* play = PlayOf(this);
  if (!play || !instanceAnimTable || !play->NumSingle) return;
  StartTransition(play, xAnimTableGetStateByID(instanceAnimTable, id), blend != 0.0f ? 1.0f / blend : 0.0f, 0.0f);
}

bool zNPCEntity::DoesAnimExist(const char* name) const { return name && DoesAnimExist(xStrHash(name)); }

bool zNPCEntity::DoesAnimExist(unsigned int id) const {
  xAnimPlay* play = PlayOf(this);
  const xAnimState* s = play && play->Table ? xAnimTableGetStateByID(play->Table, id) : nullptr;
  return s && (s->Flags & 0x40000000u) == 0;
}

// Takes the translation of the whole clip, from time 0 to Duration, in the animation's own axes;
// the yaw and quaternion deltas are dropped. On false, out is left untouched.
bool zNPCEntity::GetAnimRootMotion(unsigned int id, xVec3& out) const {
  xAnimPlay* play = PlayOf(this);
  const xAnimState* s = play && play->Table ? xAnimTableGetStateByID(play->Table, id) : nullptr;
  const World::ComboAnimBlobAssetV2* blob = s ? PhysicsBlob(s->Data) : nullptr;
  if (!blob) return false;
  float d[3] = {0, 0, 0}, dy = 0.0f, dq[4] = {0, 0, 0, 1};
  blob->RefEvalAnimationPhysicsDelta(0.0f, s->Data->Duration, d, &dy, dq);
  out = xVec3{d[0], d[1], d[2]};
  return true;
}

// With no current state the answer is true, and id 0 stands for whatever is playing. Reaching the
// end is not enough: at Time 2 of Duration 2 with speed 1 the result is still false.
bool zNPCEntity::IsAnimationStopped(unsigned int id) const {
  const xAnimSingle* s = CurSingle();
  if (!s || !s->State || !s->State->Data) return true;
  if (id != 0 && id != s->State->ID) return false;
  if (s->State->Flags & 0x70u) return false;
  return s->Time >= s->State->Data->Duration && s->CurrentSpeed == 0.0f;
}

unsigned int zNPCEntity::GetCurAnimID() const {
  const xAnimSingle* s = CurSingle();
  return s && s->State ? s->State->ID : 0;
}

int zNPCEntity::GetCurAnimTableIndex() const {
  const xAnimSingle* s = CurSingle();
  return s && s->State ? xAnimTableGetTableIndexByID(PlayOf(this)->Table, s->State->ID) : -1;
}

void zNPCEntity::SetNextAnimTableIndexHint_FromStrhash(unsigned int id) {
  xAnimPlay* play = PlayOf(this);
  nextAnimIndexHint = id && play && play->Table ? xAnimTableGetTableIndexByID(play->Table, id) : -1;
}

void zNPCEntity::SetCurAnimSpeed(float speed) {
  if (xAnimSingle* s = CurSingle()) s->CurrentSpeed = speed;
}

float zNPCEntity::GetCurAnimSpeed() const {
  const xAnimSingle* s = CurSingle();
  return s ? s->CurrentSpeed : 0.0f;
}

void zNPCEntity::ClearCurAnimLoopCount() {
  if (xAnimSingle* s = CurSingle()) s->LoopCount = 0;
}

u32 zNPCEntity::GetCurAnimLoopCount() const {
  const xAnimSingle* s = CurSingle();
  return s ? s->LoopCount : 0;
}

void zNPCEntity::SetCurAnimLerp0(float v) {
  if (xAnimSingle* s = CurSingle()) s->BilinearLerp[0] = v;
}

void zNPCEntity::SetCurAnimLerp1(float v) {
  if (xAnimSingle* s = CurSingle()) s->BilinearLerp[1] = v;
}

void zNPCEntity::StopAnimFX() {
  xAnimSingle* s = CurSingle();
  if (s && s->State) xAnimEffects().Stop(s->Play ? s->Play->Object : nullptr, &s->State->FXData);
}

u64 zNPCEntity::SetDiffuseTexture(unsigned int index, unsigned int choice) {
  if (!characterAsset || characterAsset->DiffuseTextures.count == 0 || characterAsset->DiffuseTextures.data.IsNull())
    return 0;
  // The modulo wraps choice into the list, so 7 with 3 textures picks entry 1. The texture is
  // returned even if no model was there to take it.
  const u64 texture = characterAsset->DiffuseTextures.data.Get()[choice % characterAsset->DiffuseTextures.count];
  if (World::xJQModel* m = Model())
    if (m->mModelArt.Valid())
      m->mModelArt.model.SwapTexture(Graphics::TEXTURE_SWAP_DIFFUSE, texture,
                                     characterAsset->GetDiffuseTextureSwapMaterialUID(index));
  return texture;
}

// --- Animation physics ----------------------------------------------------------------------

void zNPCEntity::UpdateWithVelocity(float dt) {
  entityPosUpdated = true;
  floorCollision = false;
  if (collisionType != eNPCEntityCollType_None) return;
  if (pflags & kEntPFlagPhysics) xEntApplyPhysics(this, globals.sceneCur, dt);
  xVec3 trans;
  float yaw;
  float quat[4];
  // The step is evaluated before the turn is applied, because EvalAnimPhysics works from the
  // current matrix and the previous yaw. Turning first would let this frame's yaw bend the step's
  // direction.
  EvalAnimPhysics(trans, yaw, quat, dt);
  ApplyAnimPhysicsRotation(yaw, quat);
  // Root motion goes through the frame's displacement, which has to be in place before xEntMove
  // runs. Without a frame the step is dropped, though the turn has been applied.
  if (frame) {
    frame->dpos += trans;
    frame->mode |= kEntFrameDPos;
  }
  if (pflags & kEntPFlagMove) xEntMove(this, globals.sceneCur, dt);
}

// Turns the absolute root-motion track into a step by subtracting the previous sample, kept in the
// lastFrameAnimPhys members. It changes that state, so call it once per frame: the next call
// measures from the sample stored here.
void zNPCEntity::EvalAnimPhysics(xVec3& trans, float& yaw, float* quat, float dt) {
  trans = xVec3{0, 0, 0};
  yaw = 0.0f;
  quat[0] = quat[1] = quat[2] = 0.0f;
  quat[3] = 1.0f;
  const xAnimSingle* s = CurSingle();
  const xAnimFile* f = s && s->State ? s->State->Data : nullptr;
  if (!f) return;
  if (f->IsFlagNoGravity() && frame) frame->vel.y = 0.0f;
  const World::ComboAnimBlobAssetV2* blob = PhysicsBlob(f);
  if (!blob) return;
  const bool hasT = blob->GetAnimPhysFlagTrans(), hasY = blob->GetAnimPhysFlagYaw(), hasQ = blob->GetAnimPhysFlagQuat();
  if (!hasT && !hasY && !hasQ) return;
  const bool mirrored = Mirrored(f);
  const float endTime = blob->duration;
  const xMat4x3* m = GetMat();

  auto sample = [&](float t, xVec3& tr, float& y, float* q) {
    y = 0.0f;
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    Sample(blob, t, tr, y, q);
    if (mirrored) Mirror(blob, tr, y, q);
  };

  // Just started: the play has not advanced the single yet (its last time
  // is 0, or negative before its first update).
  if (s->LastTime <= 0.0f) {
    xVec3 t0;
    float y0, q0[4];
    sample(0.0f, t0, y0, q0);
    // The stored sample may still belong to another animation, so it is reseeded from time 0;
    // otherwise the first difference would be a jump between two unrelated tracks.
    if (hasT) lastFrameAnimPhysTrans = t0;
    if (hasY) lastFrameAnimPhysYaw = y0;
    if (hasQ)
      for (int i = 0; i < 4; ++i) lastFrameAnimPhysQuat[i] = q0[i];
    if (usingForcedAnimPhysicsDestination) {
      float ye, qe[4];
      sample(endTime, finalAnimPhysicsTrans, ye, qe);
    }
  }
  xVec3 T;
  float Y, Q[4];
  sample(s->Time, T, Y, Q);

  if (hasT) {
    trans = Rotated(m, T - lastFrameAnimPhysTrans);
    lastFrameAnimPhysTrans = T;
    if (usingForcedAnimPhysicsDestination) {
      float d[3] = {0, 0, 0}, dy = 0.0f, dq[4] = {0, 0, 0, 1};
      // What the clip will still travel from now to its end. This call bypasses the sample helper,
      // so the mirrored x has to be flipped separately.
      blob->RefEvalAnimationPhysicsDelta(s->Time, endTime, d, &dy, dq);
      xVec3 dEnd{d[0], d[1], d[2]};
      if (mirrored) dEnd.x = -dEnd.x;
      dEnd = Rotated(m, dEnd);
      // The world offset left to the destination, divided by the model scale; a zero scale
      // component is skipped to avoid dividing by zero.
      xVec3 need = forcedAnimPhysicsDestination - m->pos;
      if (modelScale.x != 0.0f) need.x /= modelScale.x;
      if (modelScale.y != 0.0f) need.y /= modelScale.y;
      if (modelScale.z != 0.0f) need.z /= modelScale.z;
      const float remaining = endTime - s->Time;
      if (remaining > dt) {
        // The correction covers just the gap that the clip's own motion will not close, spread by
        // time: a gap of 1 with 0.5 remaining and dt 0.1 adds 0.2 this frame.
        need -= dEnd;
        if (usingForcedAnimPhysicsDestHandleVel && frame) need -= frame->vel * remaining;
        need = need * (dt / remaining);
        trans += need;
      } else {
        // Within the last dt the whole remaining offset replaces the animated step, which also
        // keeps the division by remaining away from zero.
        trans = need;
      }
    }
  }
  if (hasY) {
    // Wrapped because the track can cross the half turn: from 3.1 to -3.1 the raw difference is
    // -6.2, but the turn is about 0.08.
    yaw = xClampAnglePI_PI(Y - lastFrameAnimPhysYaw);
    if (hasT) {
      // The track's translation is laid out for the heading the clip began with, while the matrix
      // has turned since. The previous yaw is used because the new one is not in the matrix yet,
      // so this must come before lastFrameAnimPhysYaw is overwritten.
      const float psi = lastFrameAnimPhysYaw;
      const float c = std::cos(psi), sn = std::sin(psi);
      trans = xVec3{trans.x * c - trans.z * sn, trans.y, trans.x * sn + trans.z * c};
    }
    lastFrameAnimPhysYaw = Y;
  }
  if (hasQ)
    for (int i = 0; i < 4; ++i) lastFrameAnimPhysQuat[i] = Q[i];
}

void zNPCEntity::ApplyAnimPhysicsRotation(float yaw, const float* quat) {
  if (!Model()) return;
  auto* base = dynamic_cast<zNPCBase*>(this);
  zNPCSteering* steering = base ? base->npcSteering : nullptr;
  // A yaw below the threshold is ignored, so a clip that does not turn neither rebuilds the frame
  // nor snaps the turn spring.
  if (std::fabs(yaw) > 1e-5f) {
    xVec3 heading = GetMat()->at;
    heading.rotateY(yaw);
    SetFrameFromHeading(heading);
    if (steering) steering->SnapTurnSpring();
  }
  const float n2 = quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3];
  if ((n2 - 1.0f) * (n2 - 1.0f) > 1e-10f) {
    xQuat cur, q{{quat[0], quat[1], quat[2]}, quat[3]}, out;
    xMat3x3 rot;
    xMat3x3Normalize(&rot, GetMat());
    xQuatFromMat(&cur, &rot);
    xQuatMul(&out, &cur, &q);
    xQuatToMat(&out, &rot);
    GetMat()->left = rot.left;
    GetMat()->up = rot.up;
    GetMat()->at = rot.at;
    if (steering) steering->SnapTurnSpring();
  }
}
