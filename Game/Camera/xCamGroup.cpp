/*
 * Blends between cameras and keeps each group's current view. A blend is itself a camera: as the
 * primary it updates its two ends, then mixes their positions, rotations, fields of view and focus
 * by the bias. The group's update copies the primary's result into its own matrices, and
 * RefreshRawCamera separately hands them to the engine camera. A blend's end can be another blend,
 * with the chain linked upwards through blender. The group must be created before transition_to
 * accepts a camera.
 */
#include "Core/x/xMemMgr.h"
#include "Engine/Memory/Memory.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Player/zNetCommonPlayer.h"

#include <algorithm>
#include <new>

namespace {

void RefreshAtXZ(xVec3& atXZ, const xMat4x3& m) {
  float len;
  v3normalizexz(len, atXZ, m.at);
  // v3normalizexz leaves y untouched, so it is cleared here.
  atXZ.y = 0.0f;
}

// The coordinate form of a blend, by source row and destination column
// (cartesian, cylinder, sphere). A camera without a form counts as
// cartesian: its matrix position is what there is to blend.
xCamCoordType BlendCoordType(xCamCoordType src, xCamCoordType dst) {
  // Two cylinders blend as a cylinder, while a cylinder with a sphere blends as a sphere, the
  // cylinder end being converted in blend_spatial.
  static const xCamCoordType kTable[3][3] = {
      {XCAM_COORD_CART, XCAM_COORD_CART, XCAM_COORD_CART},
      {XCAM_COORD_CART, XCAM_COORD_CYLINDER, XCAM_COORD_SPHERE},
      {XCAM_COORD_CART, XCAM_COORD_SPHERE, XCAM_COORD_SPHERE},
  };
  // The invalid type is -1 and would index outside the table.
  if (src < XCAM_COORD_CART || src > XCAM_COORD_SPHERE || dst < XCAM_COORD_CART || dst > XCAM_COORD_SPHERE)
    return XCAM_COORD_CART;
  return kTable[src][dst];
}

}  // namespace

xCamBias* xCamBias::GetBiasObject(xCamTransition* transition, xCamTimeBias& tb) {
  if (transition && transition->mCamBlendBias) return transition->mCamBlendBias;
  // Without a transition the time is 0 seconds; get_blend then puts in the camera's own blend
  // time.
  tb.Init(transition ? transition->BlendTime() : 0.0f);
  return &tb;
}

// --- xCamBlend ----------------------------------------------------------------------------------------------

void xCamBlend::create() {
  xCam::create();
  coord_type = XCAM_COORD_INVALID;
  orient_type = XCAM_ORIENT_INVALID;
  flags |= kCamFlagTransient;
}

// Set_primary has just given this blend the group's last view, which is passed to an end that is
// not yet running. An end already started, normally the source, keeps its state.
void xCamBlend::start() {
  for (xCam* end : {src, dst}) {
    if (!end || end->started()) continue;
    end->group = group;
    end->mat = mat;
    end->coll_mat = coll_mat;
    end->fov = fov;
    end->start();
  }
  if (src && dst) {
    // Replaces the 255 given by create_blend with the higher priority of the two ends.
    cfg_common.priority = std::max(src->cfg_common.priority, dst->cfg_common.priority);
    coord_type = BlendCoordType(src->coord_type, dst->coord_type);
    // Euler angles are blended only when both ends have them; any other pairing goes through
    // quaternions.
    orient_type = src->orient_type == XCAM_ORIENT_EULER && dst->orient_type == XCAM_ORIENT_EULER ? XCAM_ORIENT_EULER
                                                                                                  : XCAM_ORIENT_QUAT;
    if ((src->flags | dst->flags) & kCamFlagOwnCollision)
      flags |= kCamFlagOwnCollision;
    else
      flags &= ~kCamFlagOwnCollision;
  }
  if (bias) bias->Start(viewportIndex);
  xCam::start();
}

// Releases both ends, then halts those no longer needed. After a completed blend one end stays
// running to take over; a blend cut short halts both.
void xCamBlend::stop() {
  if (src) xCamGroup::notify_released(*src);
  if (dst) xCamGroup::notify_released(*dst);
  blender = nullptr;
  auto halt = [](xCam* c) {
    if (!c) return;
    if (c->started()) c->stop();
    c->group = nullptr;
  };
  const bool completed = bias && bias->DidComplete();
  if (completed) {
    // The same 0.5 threshold as in get_next, so the end that method returns is the one left
    // running. A final bias of 1 halts the source.
    if (bias->GetBias() < 0.5f)
      halt(dst);
    else
      halt(src);
  } else {
    halt(src);
    halt(dst);
  }
  if (xCamTransition* t = transition) {
    // Cleared before the call, so nothing run by Completed can still reach the transition through
    // this blend.
    transition = nullptr;
    t->Completed(completed);
    transitionID = 0;
  }
  xCam::stop();
}

void xCamBlend::pre_update(xScene& scene) {
  if (src) src->pre_update(scene);
  if (dst) dst->pre_update(scene);
}

void xCamBlend::post_update(xScene& scene) {
  if (src) src->post_update(scene);
  if (dst) dst->post_update(scene);
}

xCam* xCamBlend::get_next() {
  // The blend stands for itself until its bias ends, then names the surviving end.
  if (!bias || bias->IsActive()) return this;
  return bias->GetBias() < 0.5f ? src : dst;
}

xCam* xCamBlend::find_camera(u64 id) {
  if (xCam* c = src ? src->find_camera(id) : nullptr) return c;
  return dst ? dst->find_camera(id) : nullptr;
}

// Recurses through nested blends to the camera that the whole chain is heading for.
xCam* xCamBlend::get_final_dest() { return dst ? dst->get_final_dest() : this; }

zCam2Player* xCamBlend::get_zCam2Player() { return src ? src->get_zCam2Player() : nullptr; }

void xCamBlend::GetTargets(xVec3* pos0, xVec3* pos1) {
  if (dst) dst->GetTargets(pos0, pos1);
}

void xCamBlend::attach(xCam& from, xCam& to) {
  for (xCam* end : {&from, &to}) {
    end->blender = this;
    end->group_flags |= kCamGroupFlagBlendEnd;
  }
  // Assigned, not or-ed: a reused blend thereby loses the blend-end mark from an earlier blend.
  group_flags = 1;
  src = &from;
  dst = &to;
}

// Ends and bias must turn together. For the picture not to jump, a bias of 0.3 towards the old
// destination has to read 0.7 after the swap.
void xCamBlend::reverse() {
  std::swap(src, dst);
  if (bias) bias->Reverse();
}

void xCamBlend::clear_transition(xCamTransition* t) {
  if (transition == t) transition = nullptr;
}

void xCamBlend::blend_spatial(xCamSpatialInfo& out, bool coll, float s) {
  const xCamSpatialInfo& a = coll ? src->coll_spatial : src->spatial;
  const xCamSpatialInfo& b = coll ? dst->coll_spatial : dst->spatial;
  switch (coord_type) {
    case XCAM_COORD_CYLINDER:
      blend(out.coord.cylinder, a.coord.cylinder, b.coord.cylinder, s);
      break;
    case XCAM_COORD_SPHERE: {
      xCamCoordSphere sa, sb;
      // BlendCoordType picks the sphere only for spheres and cylinders, so an end that is not a
      // sphere is converted from a cylinder.
      if (src->coord_type == XCAM_COORD_SPHERE)
        sa = a.coord.sphere;
      else
        convert(sa, a.coord.cylinder);
      if (dst->coord_type == XCAM_COORD_SPHERE)
        sb = b.coord.sphere;
      else
        convert(sb, b.coord.cylinder);
      blend(out.coord.sphere, sa, sb, s);
      break;
    }
    default: {
      // Positions come from the matrices, not the spatial info, so this also serves cameras
      // without a coordinate form.
      const xMat4x3& ma = coll ? src->coll_mat : src->mat;
      const xMat4x3& mb = coll ? dst->coll_mat : dst->mat;
      blend(out.coord.cart, ma.pos, mb.pos, s);
      break;
    }
  }
  if (orient_type == XCAM_ORIENT_EULER) {
    blend(out.orient.euler, a.orient.euler, b.orient.euler, s);
    return;
  }
  // A camera without an orientation form blends from its matrix's rotation.
  auto quatOf = [coll](const xCam& c, const xCamSpatialInfo& si) {
    xQuat q;
    if (c.orient_type == XCAM_ORIENT_QUAT)
      q = si.orient.quat;
    else if (c.orient_type == XCAM_ORIENT_EULER)
      convert(q, si.orient.euler);
    else
      xQuatFromMat(&q, coll ? &c.coll_mat : &c.mat);
    return q;
  };
  blend(out.orient.quat, quatOf(*src, a), quatOf(*dst, b), s);
}

void xCamBlend::blend_params(float s) {
  const _CamBaseParams& a = src->camParams;
  const _CamBaseParams& b = dst->camParams;
  // The blend works on a plain float; v carries the result into the record's BE field.
  auto mix = [s](BE<float>& o, const BE<float>& x, const BE<float>& y) {
    float v;
    blend(v, x, y, s);
    o = v;
  };
  // An on/off value cannot be mixed, so the source's holds for the whole blend.
  camParams.dofEnabled = a.dofEnabled;
  mix(camParams.dofBlur, a.dofBlur, b.dofBlur);
  mix(camParams.dofNearFocusPoint, a.dofNearFocusPoint, b.dofNearFocusPoint);
  mix(camParams.dofNearFocusFalloff, a.dofNearFocusFalloff, b.dofNearFocusFalloff);
  mix(camParams.dofFarFocusPoint, a.dofFarFocusPoint, b.dofFarFocusPoint);
  mix(camParams.dofFarFocusFalloff, a.dofFarFocusFalloff, b.dofFarFocusFalloff);
}

void xCamBlend::update(xScene& scene, float dt) {
  if (!src || !dst || !bias) return;
  bias->Update(dt);
  const float s = bias->GetBias();
  // An end may itself be a blend, so it can be replaced before it is updated. The result may be
  // null, hence the second check.
  src = src->do_transient_replacement();
  dst = dst->do_transient_replacement();
  if (!src || !dst) return;
  for (xCam* end : {src, dst}) {
    end->analog = analog;
    end->camStickinessMultiplier = camStickinessMultiplier;
    end->update(scene, dt);
    // For an end this comes before post_update, which the group calls only once the blend's update
    // has returned.
    end->FinalAdjust(dt);
  }
  blend_spatial(spatial, false, s);
  blend_spatial(coll_spatial, true, s);
  blend(fov, src->fov, dst->fov, s);
  blend_params(s);
  // A bias with its own matrix overrides the blended position and rotation; field of view and
  // focus stay blended.
  if (bias->HasCameraMatrix() && bias->GetCameraMatrix()) {
    mat = *bias->GetCameraMatrix();
    if (!(flags & kCamFlagOwnCollision)) coll_mat = mat;
  } else {
    refresh_mat();
  }
  // Adjusts only when both ends use the constrainer in some way; the position step depends on the
  // destination using its position.
  if (src->uses_constrainer_matrix() || src->uses_constrainer_position()) {
    if (dst->uses_constrainer_position()) zPlayerConstrainer::AdjustCameraPosition(mat, -1);
    if (dst->uses_constrainer_position() || dst->uses_constrainer_matrix())
      zPlayerConstrainer::AdjustCameraMatrix(mat, -1);
  }
}

// --- xCamGroup ----------------------------------------------------------------------------------------------

void xCamGroup::create(xCamGroup* share) {
  // A sharing group borrows the other's engine camera; isExternalICam keeps destroy from deleting
  // it.
  if (share) {
    iCam = share->iCam;
    viewport = share->viewport;
    viewportIndex = share->viewportIndex;
    isExternalICam = true;
    fov_default = share->iCam ? share->iCam->fov : share->fov;
  } else {
    if (iCam && !isExternalICam) Memory::Delete(Memory::GlobalHeap, iCam);
    isExternalICam = false;
    iCam = new (Memory::GlobalHeap, eMemMgrTag_Camera) iCamera;
    // The viewport is read here, so it must be set before create.
    iCam->SetViewport(viewport);
    fov_default = globals.settings.CameraFOV;
    iCam->SetFOV(fov_default);
  }
  for (xCamBlend*& b : blend_cam) b = create_blend();
  isCreated = true;
}

xCamBlend* xCamGroup::create_blend() {
  void* mem = xMemAlloc(Memory::GlobalHeap, sizeof(xCamBlend), 0, eMemMgrTag_Camera);
  // A failed allocation leaves a null slot, which grab_blend_cam and destroy skip.
  if (!mem) return nullptr;
  auto* b = new (mem) xCamBlend;
  b->create();
  b->owner = kBlendOwner;
  b->cfg_common.priority = 255;
  return b;
}

void xCamGroup::destroy() {
  if (primary) {
    stop(*primary);
    primary = nullptr;
  }
  for (xCamBlend*& b : blend_cam) {
    if (b) b->destroy();
    b = nullptr;  // their memory goes with the watermark level
  }
  if (iCam && !isExternalICam) Memory::Delete(Memory::GlobalHeap, iCam);
  iCam = nullptr;
  isExternalICam = false;
  isCreated = false;
}

void xCamGroup::reset() {
  if (primary) {
    stop(*primary);
    primary = nullptr;
  }
  fov = fov_default;
  set_child_flags(0, 0);
  xMat4x3Identity(&coll_mat);
  coll_atXZ = coll_mat.at;
  xMat4x3Identity(&mat);
}

// Bits in a are cleared and win over b: a = 0x3 with b = 0x6 leaves child_flags at 0x4.
void xCamGroup::set_child_flags(int a, int b) {
  child_flags_mask = ~a;
  child_flags = b & ~a;
}

void xCamGroup::take_matrices(const xCam& cam) {
  mat = cam.mat;
  coll_mat = cam.coll_mat;
  RefreshAtXZ(coll_atXZ, coll_mat);
}

void xCamGroup::update(xScene& scene, float dt) {
  if (primary) primary = primary->do_transient_replacement();
  if (xCam* p = primary) {
    p->analog = analog;
    p->camStickinessMultiplier = camStickinessMultiplier;
    p->pre_update(scene);
    p->update(scene, dt);
    p->post_update(scene);
    p->FinalAdjust(dt);
    mat = p->mat;
    p->refresh_dof_effect(viewport);
    coll_mat = p->coll_mat;
    RefreshAtXZ(coll_atXZ, coll_mat);
    fov = p->fov;
  }
  // Runs after mat is refreshed. The shake writes to its own copy, so offsets never build up in
  // the group matrix.
  if (shake.isActive) shake.Update(dt, mat);
}

bool xCamGroup::transition_to(xCam& cam, const xCamTransitionParams* params, bool force_cut, bool force_restart) {
  if (!isCreated) return false;
  cam.viewportIndex = viewportIndex;
  xCamTransition* t = params ? params->mTransitionObject : nullptr;
  cam.transitionID = t ? t->id : 0;
  // The owner already holds the primary, so the request is refused. A running blend is owned by
  // kBlendOwner, so its ends' owners are not matched here.
  if (!force_cut && primary && primary->owner == cam.owner) {
    cam.stop();
    cam.transitionID = 0;
    return false;
  }
  if (force_cut || !params)
    set_primary(&cam, force_restart);
  else
    set_primary(get_blend(t, cam), false);
  return true;
}

void xCamGroup::stop(xCam& cam) {
  if (cam.started()) cam.stop();
  // A null group is also what marks a blend as free for grab_blend_cam.
  cam.group = nullptr;
}

// Returns the camera itself for a cut, the current primary when a running blend can be turned
// round, or else a newly attached blend.
xCam* xCamGroup::get_blend(xCamTransition* transition, xCam& to) {
  const bool cut = transition ? transition->IsCut() : to.cfg_common.blend_time <= 0.0f;
  if (!primary || cut) {
    if (transition) transition->Completed(false);
    return &to;
  }
  if (to.group_flags & kCamGroupFlagBlendEnd) {
    const xCam* prev = &to;
    // Climbs from the camera to the outermost blend, reversing each one not already heading its
    // way. With A to B nested in a blend to C, asking for B reverses only the outer blend; asking
    // for A reverses both.
    for (xCamBlend* b = to.blender; b; prev = b, b = b->blender)
      if (b->dst != prev) b->reverse();
    return primary;
  }
  xCamBlend* b = grab_blend_cam();
  // With all the blend cameras in use, the switch becomes a cut.
  if (!b) return &to;
  b->blender = nullptr;
  b->attach(*primary, to);
  // The blend's start sets the group only on ends not yet started, so a running camera gets it
  // here.
  to.group = this;
  b->bias = xCamBias::GetBiasObject(transition, b->timeBias);
  if (!transition) b->timeBias.Init(to.cfg_common.blend_time);
  b->transition = transition;
  if (transition) transition->mCamBlend = b;
  return b;
}

xCamBlend* xCamGroup::grab_blend_cam() {
  for (xCamBlend* b : blend_cam)
    if (b && !b->group) return b;
  return nullptr;
}

void xCamGroup::notify_released(xCam& cam) {
  cam.blender = nullptr;
  cam.group_flags &= ~kCamGroupFlagBlendEnd;
}

// Makes cam the primary and starts it from the group's last view, but with the default field of
// view. Force restarts a camera that is already primary.
void xCamGroup::set_primary(xCam* cam, bool force) {
  if (!force && cam == primary) return;
  // A primary just attached as a blend's source must keep running, so it is not stopped.
  if (primary && !(primary->group_flags & kCamGroupFlagBlendEnd)) {
    stop(*primary);
    take_matrices(*primary);
  }
  primary = cam;
  if (cam) {
    cam->group = this;
    cam->mat = mat;
    cam->coll_mat = coll_mat;
    cam->fov = fov_default;
    cam->start();
  }
}

void xCamGroup::RefreshRawCamera(bool force) {
  if (!iCam) return;
  // Compared with the engine camera's own value, so a change made through another group sharing it
  // is noticed too.
  if (force || fov != iCam->fov) iCam->SetFOV(fov);
  iCam->SetMatrix(shake.isActive ? shake.mat : mat);
}
