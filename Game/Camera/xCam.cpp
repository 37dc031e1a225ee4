/*
 * Provides the camera base, the blending and shaking built on it, and the link to the viewports. A
 * camera keeps its place as coordinates and an orientation in one of several forms, and
 * refresh_mat turns them into matrices; blend and convert work on those forms directly. camParams
 * is a working copy, reloaded from assetCamParams when the camera stops. xCamTimeBias supplies an
 * eased blend weight, xCamShake writes a displaced copy of a matrix, and iCamera sends its matrix
 * and field of view to one viewport or to all 3-D ones.
 */
#include "Game/Camera/xCam.h"

#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Graphics/View.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCamDoF.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {
constinit const Schema::Field kCamBaseParamsFields[] = {
    SCHEMA_VALUE(_CamBaseParams, dofEnabled),
    SCHEMA_VALUE(_CamBaseParams, dofBlur),
    SCHEMA_VALUE(_CamBaseParams, dofNearFocusPoint),
    SCHEMA_VALUE(_CamBaseParams, dofNearFocusFalloff),
    SCHEMA_VALUE(_CamBaseParams, dofFarFocusPoint),
    SCHEMA_VALUE(_CamBaseParams, dofFarFocusFalloff),
    SCHEMA_ARRAY(_CamBaseParams, aimSensitivityMultipliers, Schema::Data(4, {}, 4)),
};
}  // namespace

constinit const Schema::Record kCamBaseParamsRecord =
    SCHEMA_RECORD(_CamBaseParams, "CamBaseParamWrap", kCamBaseParamsFields, 4);
SCHEMA_REGISTER(kCamBaseParamsRecord, Schema::kWmlCase);

// Wraps an angle in radians into one turn, from 0 to 2 pi. For -pi/2, a is -0.25 and becomes 0.75,
// giving 3 pi/2; for 5 pi, a is 2.5 and becomes 0.5, giving pi.
float xrmod(float x) {
  const float a = x / x2PI;
  if (a < 0.0f) return x2PI * (a - std::ceil(a) + 1.0f);
  if (a >= 1.0f) return x2PI * (a - std::floor(a));
  return x;
}

// Eases in and out with two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875. t
// is not clamped, so callers must keep it from 0 to 1.
float xSCurve(float t) {
  if (t <= 0.5f) return 2.0f * t * t;
  const float u = 1.0f - t;
  return 1.0f - 2.0f * u * u;
}

// Leaves o.y untouched, and o may be the same vector as v. The tests are on the squared length, so
// anything shorter than about 0.003 counts as zero and is never divided by.
void v3normalizexz(float& len, xVec3& o, const xVec3& v) {
  const float l2 = v.x * v.x + v.z * v.z;
  if (std::fabs(l2 - 1.0f) <= 0.00001f) {
    o.x = v.x;
    o.z = v.z;
    len = 1.0f;
  } else if (std::fabs(l2) <= 0.00001f) {
    o.x = o.z = 0.0f;
    len = 0.0f;
  } else {
    len = std::sqrt(l2);
    o.x = v.x / len;
    o.z = v.z / len;
  }
}

// --- xCam ---------------------------------------------------------------------------------------------------

void xCam::create() {
  flags = 0;
  coord_type = XCAM_COORD_INVALID;
  orient_type = XCAM_ORIENT_INVALID;
  group = nullptr;
  viewportIndex = 0;
  std::memset(static_cast<void*>(&camParams), 0, sizeof camParams);
}

void xCam::start() { flags |= kCamFlagStarted; }

// Changes made with SetDOFParams end here, while those made with KeepDOFParams survive because
// assetCamParams then points at the kept copy.
void xCam::stop() {
  flags &= ~kCamFlagStarted;
  if (assetCamParams) std::memcpy(static_cast<void*>(&camParams), assetCamParams, sizeof camParams);
}

void xCam::refresh_mat() {
  refresh_mat(mat, spatial);
  // Without its own collision placement, the camera's collision matrix simply follows the visible
  // one.
  if (flags & kCamFlagOwnCollision) {
    refresh_mat(coll_mat, coll_spatial);
  } else {
    coll_mat = mat;
    coll_spatial = spatial;
  }
}

// An invalid coordinate or orientation type leaves that part of the matrix as it was.
void xCam::refresh_mat(xMat4x3& m, const xCamSpatialInfo& s) const {
  switch (coord_type) {
    case XCAM_COORD_CART:
      m.pos = s.coord.cart;
      break;
    case XCAM_COORD_CYLINDER: {
      const xCamCoordCylinder& c = s.coord.cylinder;
      // theta is measured from +z towards +x: 0 places the camera at origin.z + dist, and pi/2 at
      // origin.x + dist.
      m.pos = {c.origin.x + c.dist * std::sin(c.theta), c.origin.y + c.height, c.origin.z + c.dist * std::cos(c.theta)};
      break;
    }
    case XCAM_COORD_SPHERE:
      m.pos = s.coord.sphere.origin + look_vec(s.coord.sphere.dir) * s.coord.sphere.dist;
      break;
    default:
      break;
  }
  switch (orient_type) {
    case XCAM_ORIENT_QUAT:
      xQuatToMat(&s.orient.quat, &m);
      break;
    case XCAM_ORIENT_EULER:
      orient_to_world(m, s.orient.euler);
      break;
    default:
      break;
  }
}

// The forward axis of the rotation, without building the whole matrix. q must have unit length.
// The identity gives (0, 0, 1), and a quarter turn about y (y and w about 0.707) gives (1, 0, 0).
xVec3 xCam::look_vec(const xQuat& q) {
  const float x = q.v.x, y = q.v.y, z = q.v.z, w = q.s;
  return {2.0f * x * z + 2.0f * y * w, 2.0f * z * y - 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y};
}

void xCam::refresh_dof_effect(Graphics::Viewport* viewport) {
  // During a cinematic or camera fly the viewport keeps the depth of field it already has.
  if (!viewport || globals.runningCinematic || globals.runningCameraFly || (flags & kCamFlagNoDoF)) return;
  const Graphics::DoFEffectSettings s = xCamDoFOf(camParams);
  viewport->AmendDoF(&s);
}

namespace {

void xCamStoreDoF(_CamBaseParams& p, const Graphics::DoFEffectSettings& s) {
  p.dofEnabled = s.enabled ? 1 : 0;
  p.dofBlur = s.blurAmt;
  p.dofNearFocusPoint = s.nearPlaneStart;
  p.dofNearFocusFalloff = s.nearPlaneEnd;
  p.dofFarFocusPoint = s.farPlaneStart;
  p.dofFarFocusFalloff = s.farPlaneEnd;
}

}  // namespace

void xCam::SetDOFParams(const Graphics::DoFEffectSettings& s) { xCamStoreDoF(camParams, s); }

// Changes depth of field so that it outlasts stop().
void xCam::KeepDOFParams(const Graphics::DoFEffectSettings& s) {
  // The first call copies the current source, so the other parameters carry over and the asset
  // itself is never written. Later calls must skip this, since the source is then keptCamParams
  // itself.
  if (assetCamParams != &keptCamParams) {
    const _CamBaseParams* base = assetCamParams ? assetCamParams : &camParams;
    std::memcpy(static_cast<void*>(&keptCamParams), base, sizeof keptCamParams);
  }
  xCamStoreDoF(keptCamParams, s);
  assetCamParams = &keptCamParams;
  SetDOFParams(s);
}

void xCam::SetupCameraParams(const World::EntityHandleBase* paramHandle) {
  std::memset(static_cast<void*>(&camParams), 0, sizeof camParams);
  const _CamBaseParams* source = nullptr;
  void* blob = paramHandle ? paramHandle->BlobData() : nullptr;
  // A blob smaller than the structure is not used, because the copy below would read past its end.
  if (blob && paramHandle->blobSize >= static_cast<s32>(sizeof(_CamBaseParams))) {
    source = static_cast<const _CamBaseParams*>(blob);
  } else {
    source = static_cast<const _CamBaseParams*>(
        xMemAlloc(Memory::GlobalHeap, sizeof(_CamBaseParams), 0, eMemMgrTag_Camera));
  }
  // Kept as a pointer because stop() and KeepDOFParams read it again, so the blob must stay loaded
  // as long as they can be called.
  assetCamParams = source;
  if (source) std::memcpy(static_cast<void*>(&camParams), source, sizeof camParams);
}

// Turns the sensitivity setting of this viewport's player, from 0 to 1, into a multiplier by
// interpolating in a table. With no matching player, or an index beyond the settings, the result
// is 1.
float xCam::GetAimSensitivityMultiplier() const {
  zPlayerContainer* players = globals.players;
  int index = -1;
  for (int i = 0; players && i < players->numPlayers; ++i) {
    const zNetPlayer* p = (*players)[i];
    if (p && p->viewportIndex == viewportIndex) {
      index = i;
      break;
    }
  }
  constexpr int kSensitivities = static_cast<int>(sizeof globals.aimSensitivity / sizeof globals.aimSensitivity[0]);
  if (index < 0 || index >= kSensitivities) return 1.0f;
  const float s = std::clamp(globals.aimSensitivity[index], 0.0f, 1.0f);
  static const float kDefault[3] = {0.5f, 1.0f, 2.0f};
  const u32 n = camParams.aimSensitivityMultipliers.count;
  const BE<float>* table = n ? camParams.aimSensitivityMultipliers.data.Get() : nullptr;
  auto entry = [&](int i) -> float { return table ? static_cast<float>(table[i]) : kDefault[i]; };
  // Spreads s over the table's entries. With the defaults, s = 0.75 gives x = 1.5, halfway between
  // 1 and 2, so 1.5. At s = 1 floor and ceil both give the last index, so nothing past the end is
  // read.
  const float x = table ? s * static_cast<float>(n - 1) : 2.0f * s;
  const float lo = std::floor(x);
  const float f = x - lo;
  return (1.0f - f) * entry(static_cast<int>(lo)) + f * entry(static_cast<int>(std::ceil(x)));
}

// With several viewports the target is this viewport's own player; with one, or when no player
// matches, it is the centre of all players. Both outputs get the same point, and either may be
// null.
void xCam::GetTargets(xVec3* pos0, xVec3* pos1) {
  xVec3 point{0, 0, 0};
  bool found = false;
  if (zViewportGetActiveCount() > 1) {
    zPlayerContainer* players = globals.players;
    for (int i = 0; players && i < players->numPlayers; ++i) {
      const zNetPlayer* p = (*players)[i];
      if (p && p->viewportIndex == viewportIndex) {
        point = p->GetPosition();
        found = true;
      }
    }
  }
  if (!found) {
    Math::Vector c;
    GetCenterOfAllPlayers(c);
    point = {c.x, c.y, c.z};
  }
  if (pos0) *pos0 = point;
  if (pos1) *pos1 = point;
}

xCam* xCam::get_next() { return started() ? this : nullptr; }

xCam* xCam::find_camera(u64 id) { return owner == id ? this : nullptr; }

// Follows get_next past transient cameras, stopping each one and taking it out of its group.
// Returns the first camera that is not transient or names itself as next, or null when the chain
// ends.
xCam* xCam::do_transient_replacement() {
  xCam* cur = this;
  while (cur && (cur->flags & kCamFlagTransient)) {
    // Must be asked before stop(), which clears the started flag that get_next depends on.
    xCam* n = cur->get_next();
    if (n == cur) break;
    if (cur->started()) cur->stop();
    cur->group = nullptr;
    cur = n;
  }
  return cur;
}

void xCam::orient_to_world(xMat3x3& m, const xCamOrientEuler& e) { xMat3x3Euler(&m, e.yaw, e.pitch, e.roll); }

void xCam::blend(float& o, float a, float b, float s) { o = a * (1.0f - s) + b * s; }

void xCam::blend(xVec3& o, const xVec3& a, const xVec3& b, float s) {
  blend(o.x, a.x, b.x, s);
  blend(o.y, a.y, b.y, s);
  blend(o.z, a.z, b.z, s);
}

// Turns the short way round. In degrees, from 350 to 10 the wrapped difference is 20, not -340, so
// s = 0.25 gives 355.
void xCam::blend_radian(float& o, float a, float b, float s) { o = xrmod(a + s * (xrmod(b - a + xPI) - xPI)); }

// Blending the angle and distance separately swings the camera round the origin, where a straight
// blend of positions would cut across.
void xCam::blend(xCamCoordCylinder& o, const xCamCoordCylinder& a, const xCamCoordCylinder& b, float s) {
  blend(o.origin, a.origin, b.origin, s);
  blend(o.dist, a.dist, b.dist, s);
  blend(o.height, a.height, b.height, s);
  blend_radian(o.theta, a.theta, b.theta, s);
}

void xCam::blend(xCamCoordSphere& o, const xCamCoordSphere& a, const xCamCoordSphere& b, float s) {
  blend(o.origin, a.origin, b.origin, s);
  blend(o.dist, a.dist, b.dist, s);
  xQuatSlerp(&o.dir, &a.dir, &b.dir, s);
}

void xCam::blend(xQuat& o, const xQuat& a, const xQuat& b, float s) { xQuatSlerp(&o, &a, &b, s); }

void xCam::blend(xCamOrientEuler& o, const xCamOrientEuler& a, const xCamOrientEuler& b, float s) {
  blend_radian(o.yaw, a.yaw, b.yaw, s);
  blend_radian(o.pitch, a.pitch, b.pitch, s);
  blend_radian(o.roll, a.roll, b.roll, s);
}

void xCam::convert(xCamCoordCylinder& o, const xCamCoordSphere& s) {
  o.origin = s.origin;
  const xVec3 offset = look_vec(s.dir) * s.dist;
  o.dist = std::sqrt(offset.x * offset.x + offset.z * offset.z);
  o.height = offset.y;
  o.theta = std::atan2(offset.x, offset.z);
}

void xCam::convert(xCamCoordSphere& o, const xCamCoordCylinder& c) {
  o.origin = c.origin;
  // Points from the camera position back to the origin, the opposite of the offset used in
  // refresh_mat.
  const xVec3 v{-c.dist * std::sin(c.theta), -c.height, -c.dist * std::cos(c.theta)};
  xMat3x3 m;
  o.dist = xMat3x3LookVec(&m, &v);
  xQuatFromMat(&o.dir, &m);
}

void xCam::convert(xQuat& o, const xCamOrientEuler& e) {
  xMat3x3 m;
  orient_to_world(m, e);
  xQuatFromMat(&o, &m);
}

void xCam::convert(xCamOrientEuler& o, const xQuat& q) {
  xMat3x3 m;
  xQuatToMat(&q, &m);
  xVec3 e;
  xMat3x3GetEuler(&m, &e);
  // The angles come out as yaw in x, pitch in y and roll in z, the order xCamShake::Update relies
  // on too.
  o = {e.x, e.y, e.z};
}

// --- Biases -------------------------------------------------------------------------------------------------

void xCamTimeBias::Start(int) {
  time = 0.0f;
  bias = 0.0f;
}

void xCamTimeBias::Update(float dt) {
  time += dt;
  Recompute();
}

// Mirrors the time within the blend. As the curve is symmetric, the bias becomes one minus itself:
// 0.5 s into a 2 s blend it goes from 0.125 to 0.875, so a caller that also swaps the two ends
// sees no jump. The max covers a time already past the end.
void xCamTimeBias::Reverse() {
  time = std::max(blendTime - time, 0.0f);
  Recompute();
}

void xCamTimeBias::Recompute() {
  // A blend of no length is complete at once.
  const float t = blendTime > 0.0f ? std::min(time / blendTime, 1.0f) : 1.0f;
  bias = xSCurve(t);
}

// --- Screen shake -------------------------------------------------------------------------------------------

namespace {
// A cycle of 0 (or, as nonsense, less) is a cycle of 1 second.
float CycleOrOne(float cycle) { return cycle > 0.0f ? cycle : 1.0f; }
}  // namespace

// A duration of 0 or less shakes without end or fading. The epicentre is copied, but playerPos is
// kept as a pointer and read on each update, so it must stay valid while the shake is active.
void xCamShake::Start(float duration, float mag, float cycle, float rotate, float rad, const xVec3* epicentre,
                      const xVec3* playerPos, bool vertical, bool horizontal, float noise) {
  maxTime = duration;
  magnitude = mag;
  dir.x = horizontal ? 1.0f : 0.0f;
  dir.y = vertical ? 1.0f : 0.0f;
  cycleMax = CycleOrOne(cycle);
  cycleTime = dampen = elapsedTime = 0.0f;
  rotate_magnitude = rotate;
  dampenRate = duration > 0.0f ? 1.0f / duration : 0.0f;
  noise_magnitude = noise;
  radius = rad;
  epicenterP = epicentre;
  if (epicentre) epicenter = *epicentre;
  player = playerPos;
  isActive = true;
}

// Changes the strength of a running shake without restarting its times.
void xCamShake::Modify(float mag, float cycle, float rotate) {
  magnitude = mag;
  cycleMax = CycleOrOne(cycle);
  rotate_magnitude = rotate;
}

void xCamShake::Update(float dt, const xMat4x3& m) {
  if (!isActive) return;
  elapsedTime += dt;
  // On expiry mat is not written again, so it still holds the last shaken frame; isActive tells
  // whether it is current.
  if (maxTime > 0.0f && elapsedTime > maxTime) {
    isActive = false;
    return;
  }
  cycleTime += dt;
  // Each completed cycle reverses the direction, and a long dt can complete several. The loop ends
  // only because CycleOrOne keeps cycleMax above 0.
  while (cycleTime > cycleMax) {
    dir.x = -dir.x;
    dir.y = -dir.y;
    cycleTime -= cycleMax;
  }
  // Fades in a straight line: 0.5 s into a 2 s shake the scale is 0.5 * 1.5 = 0.75.
  float scale = (maxTime == FLT_MAX || maxTime <= 0.0f) ? 1.0f : dampenRate * (maxTime - elapsedTime);
  const float noiseA = noise_magnitude * (xurand() - 0.5f);
  if (radius > 0.0f && epicenterP) {
    const xVec3& target = player ? *player : m.pos;
    const float d = std::sqrt(epicenter.Distance2(target));
    if (d > radius) {
      scale = 0.0f;
    } else {
      // Falls off with the square of the closeness: at half the radius the shake has a quarter of
      // its strength.
      const float k = 1.0f - d / radius;
      scale *= k * k;
    }
  }
  const float p = cycleTime / cycleMax;
  // Zero at both ends of a cycle, so the change of direction there causes no jump in position.
  // Halfway through, the offset is half the magnitude times scale.
  const float wave = std::sin(xPI * p);
  const float right = cycleTime * scale * dir.x * (magnitude + noiseA) / cycleMax * wave;
  const float noiseB = 0.1f * (xurand() - 0.5f);
  const float up = cycleTime * scale * dir.y * (magnitude + noiseB) / cycleMax * wave;
  // Starts again from the unshaken matrix each time, so the offsets do not build up.
  mat = m;
  xMat4x3MoveLocalRight(&mat, right);
  xMat4x3MoveLocalUp(&mat, up);
  xVec3 e;
  xMat3x3GetEuler(&mat, &e);
  // The roll passes through zero in mid-cycle and reaches about 0.032 * rotate_magnitude * scale
  // on either side.
  e.z += rotate_magnitude * scale * 0.1f * (2.0f / xPI) * (p - 0.5f);
  xMat3x3Euler(&mat, e.x, e.y, e.z);
}

// --- iCamera ------------------------------------------------------------------------------------------------

iCamera::iCamera() { xMat4x3Identity(&frame); }

// Null goes back to driving all 3-D viewports. Only the matrix is sent here; the projection is
// sent by SetFOV.
void iCamera::SetViewport(Graphics::Viewport* vp) {
  camViewport = vp;
  if (vp) UpdateMatrix();
}

namespace {
// Calls f for the camera's own viewport, or else for each 3-D viewport of the screen view. Without
// a screen view, as after the host module's Shutdown, nothing is called.
template <class F>
void EachTarget(Graphics::Viewport* own, F&& f) {
  if (own) {
    f(*own);
    return;
  }
  Graphics::View* view = Graphics::HackGetScreenView();
  if (!view) return;
  const int n = view->GetViewportCount(Graphics::Viewport::VIEWPORT_3D);
  for (int i = 0; i < n; ++i)
    if (Graphics::Viewport* vp = view->GetViewport(Graphics::Viewport::VIEWPORT_3D, i)) f(*vp);
}
}  // namespace

void iCamera::SetFOV(float f) {
  fov = f;
  // f is the full angle in radians. The factors 0.75 and 4/3 cancel, so a is about tan(f / 2): 1
  // for a right angle.
  const float a = std::tan(f * 0.5f) * 0.75f * (4.0f / 3.0f);
  EachTarget(camViewport, [a](Graphics::Viewport& vp) { vp.AmendPerspProjection(a, 0.75f); });
}

// The matrix is kept in frame so that SetViewport can send it to a viewport chosen later.
void iCamera::SetMatrix(const xMat4x3& m) {
  frame = m;
  UpdateMatrix();
}

void iCamera::UpdateMatrix() {
  const Math::Matrix43 m(frame.left.x, frame.left.y, frame.left.z, frame.up.x, frame.up.y, frame.up.z, frame.at.x,
                         frame.at.y, frame.at.z, frame.pos.x, frame.pos.y, frame.pos.z);
  EachTarget(camViewport, [&m](Graphics::Viewport& vp) { vp.AmendCameraMatrix(m); });
}
