/*
 * Plays a keyed camera path by turning elapsed time into a frame number and blending the two keys
 * around it. CameraFlyAsset::Create registers the entity with the cinematic registry, whose
 * CinematicUpdate calls advance time, sample the path with Evaluate and pass the result to the
 * screen view. Evaluate changes no state and ApplyToScreenView is static, so another owner can
 * drive a path from its own clock without calling Play.
 */
#include "Engine/Entities/Blobs/CameraFlyBlobEntity.h"

#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/View.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/CinematicAsset.h"

namespace World {

namespace {

const Util::RTTID_Registrar gCameraFlyBlob(Util::RTTID_CameraFlyBlob, nullptr, &CameraFlyAsset::Create);

void FromKey(CameraFlyBlobEntity::UpdateStruct& o, const CameraFlyKey& k) {
  for (int i = 0; i < 3; ++i) o.xform[i] = k.xform[i];
  o.quat = Math::Quaternion(k.quat[0], k.quat[1], k.quat[2], k.quat[3]);
  o.yfov = k.yfov;
  o.dofEnabled = k.dofEnabled != 0;
  o.dofBlurAmt = k.dofBlurAmt;
  o.dofNearPt = k.dofNearPt;
  o.dofNearFalloff = k.dofNearFalloff;
  o.dofFarPt = k.dofFarPt;
  o.dofFarFalloff = k.dofFarFalloff;
}

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

}  // namespace

Entity* CameraFlyAsset::Create(EntityHandleBase* handle, void* asset) {
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_EntBlobs)
      CameraFlyBlobEntity(handle, static_cast<const CameraFlyAsset*>(asset));
  Video::AddCinematic(e);
  return e;
}

CameraFlyBlobEntity::CameraFlyBlobEntity(EntityHandleBase* handle, const CameraFlyAsset* a)
    : BlobEntity(handle), asset(a) {
  typeID = kRTTID;
}

void CameraFlyBlobEntity::Deactivate() {
  // The entity leaves the registry before it is freed, so no later update reaches it. A path still
  // playing ends here without a Stopped call.
  Video::RemoveCinematic(this);
  CameraFlyBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void CameraFlyBlobEntity::Play() {
  if (playing || asset->numFrames <= 1) return;
  time = 0.0f;
  playing = true;
}

void CameraFlyBlobEntity::Stop() {
  if (!playing) return;
  // Cleared before the callback, so that a sink may call Play from Stopped; Play returns at once
  // while playing is set.
  playing = false;
  if (cbSink) cbSink->Stopped();
}

void CameraFlyBlobEntity::CinematicUpdate(float dt) {
  if (!playing) return;
  time += dt;
  UpdateStruct u;
  if (!Evaluate(time, u)) {
    Stop();
    return;
  }
  for (int i = 0; i < 3; ++i) xform[i] = u.xform[i];
  ApplyToScreenView(u);
}

bool CameraFlyBlobEntity::Evaluate(float t, UpdateStruct& out) const {
  const u32 frames = asset->numFrames;
  const CameraFlyKey* keys = asset->Keys();
  if (frames == 0) return false;
  // A single key answers for every t, so such a path has no end here; Play turns it down.
  if (frames == 1) {
    FromKey(out, keys[0]);
    return true;
  }
  float frame = t * asset->fps;
  if (!(frame >= 0.0f)) frame = 0.0f;  // before the start (or no number): the first key
  // The range is checked before the cast, since converting a float too large for u32 is undefined.
  // With 10 frames, frame 9.5 still gives the last key, while exactly 10.0 passes this test and
  // fails the next one.
  if (frame > static_cast<float>(frames - 1) + 1.0f) return false;
  const u32 index = static_cast<u32>(frame);
  if (index > frames - 1) return false;
  bool isBreak = false;
  const BE<u32>* breaks = asset->numBreaks ? asset->breakKeys.Get() : nullptr;
  // The scan stops at the first break past index, so breakKeys must be in ascending order.
  for (u32 i = 0; breaks && i < asset->numBreaks && breaks[i] <= index; ++i) isBreak = isBreak || breaks[i] == index;
  if (index == frames - 1 || isBreak) {
    FromKey(out, keys[index]);
    return true;
  }
  UpdateStruct a, b;
  FromKey(a, keys[index]);
  FromKey(b, keys[index + 1]);
  // At 30 fps, t = 0.25 gives frame 7.5: index 7 and f = 0.5, halfway between keys 7 and 8.
  const float f = frame - static_cast<float>(index);
  for (int i = 0; i < 3; ++i) out.xform[i] = Lerp(a.xform[i], b.xform[i], f);
  Math::Slerp(out.quat, a.quat, b.quat, f);
  out.yfov = Lerp(a.yfov, b.yfov, f);
  // A flag cannot be blended, so the earlier key's holds until the next key is reached.
  out.dofEnabled = a.dofEnabled;
  out.dofBlurAmt = Lerp(a.dofBlurAmt, b.dofBlurAmt, f);
  out.dofNearPt = Lerp(a.dofNearPt, b.dofNearPt, f);
  out.dofNearFalloff = Lerp(a.dofNearFalloff, b.dofNearFalloff, f);
  out.dofFarPt = Lerp(a.dofFarPt, b.dofFarPt, f);
  out.dofFarFalloff = Lerp(a.dofFarFalloff, b.dofFarFalloff, f);
  return true;
}

void CameraFlyBlobEntity::UpdateStruct::GetMatrix(Math::Matrix43& m) const {
  m.MakeQuaternion(quat);
  m.SetPos(xform[0], xform[1], xform[2]);
}

void CameraFlyBlobEntity::ApplyToScreenView(const UpdateStruct& u) {
  Graphics::View* view = Graphics::HackGetScreenView();
  if (!view || !view->Attached()) return;
  Graphics::Viewport* vp = view->GetViewport(0);
  if (!vp || !vp->Attached()) return;
  Math::Matrix43 m;
  u.GetMatrix(m);
  vp->AmendFOVY(u.yfov);
  vp->AmendCameraMatrix(m);
  const Graphics::DoFEffectSettings dof = Graphics::DoFEffectSettings::FromFocus(
      u.dofEnabled, u.dofBlurAmt, u.dofNearPt, u.dofNearFalloff, u.dofFarPt, u.dofFarFalloff);
  vp->AmendDoF(&dof);
}

void CameraFlyBlobEntity::GetCurrentXForm(float& x, float& y, float& z) const {
  x = xform[0];
  y = xform[1];
  z = xform[2];
}

}  // namespace World
