/*
 * Trails a camera behind a driver and changes the framing with speed. update smooths the driver's
 * speed, lets Frame turn it into pole offsets, field of view and blur, then places the camera
 * between the point straight behind and one that lags through prevFollowPos. The view is aimed at
 * the driver, tilted, pitched and copied back into spatial, and the blur goes to the viewport.
 * Without a driver update does nothing; create clears that pointer, so it has to be set
 * afterwards.
 */
#include "Game/Camera/zCamTail.h"

#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Engine/Graphics/Renderable.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kWideFov = 1.9198622f;   // 110 degrees
constexpr float kLookDown = -0.20943952f;  // the view's tilt from the line to the driver
constexpr int kCamFlagTail = 0x400;
constexpr float kMaxSpeedChange = 10.0f;  // m/s per second

// The pole and blur of a speed; f is the share of the faster framing.
void Frame(zCamTail& c, bool fast, float f) {
  // The two framings meet at 30 m/s: slow with f = 1 and fast with f = 0 both give atOffset -10,
  // upOffset 1, a 90 degree view and blur scale 2.3, so nothing jumps at the switch.
  const float g = 1.0f - f;
  if (!fast) {
    c.upOffset = 1.0f;
    c.atOffset = -5.5f * g - 10.0f * f;
    c.fov = xPI / 2;
    c.blurFactorBlend = 0.5f;
    c.blurZoomBlend = 1.0f;
    c.blurScaleBlend = 4.0f * g + 2.3f * f;
    c.tailToFollowBlend += 0.1f * (0.5f * f - c.tailToFollowBlend);
  } else {
    c.fov = xPI / 2 * g + kWideFov * f;
    c.upOffset = g + 0.6f * f;
    c.atOffset = -10.0f * g - 6.0f * f;
    c.blurFactorBlend = 0.5f * g + 0.7f * f;
    c.blurScaleBlend = 2.3f * g + 1.5f * f;
    c.blurZoomBlend = 1.0f;
    c.tailToFollowBlend += 0.1f * ((0.5f * g + 0.2f * f) - c.tailToFollowBlend);
  }
  c.poleDist = std::sqrt(c.atOffset * c.atOffset + c.upOffset * c.upOffset);
}
}  // namespace

namespace zCamTailNS {

xVec3 CapVector(const xVec3& v, const xVec3& target, float cap) {
  const float angle = std::acos(std::clamp(v.dot(target), -1.0f, 1.0f));
  if (angle <= cap) return target;
  xVec3 axis = v.cross(target);
  if (axis.NormalizeSafe() == 0.0f) axis = {0, 1, 0};  // opposite: turn about the vertical
  xVec3 out;
  xVec3RotateOnAxis(&out, &v, &axis, cap);
  return out;
}

xVec3 SlerpDir(const xVec3& a, const xVec3& b, float t) {
  const float angle = std::acos(std::clamp(a.dot(b), -1.0f, 1.0f));
  const float s = std::sin(angle);
  // The sine is near zero for equal and for opposite directions, where the division below would
  // blow up.
  if (s < 1e-5f) return a * (1.0f - t) + b * t;
  return a * (std::sin((1.0f - t) * angle) / s) + b * (std::sin(t * angle) / s);
}

}  // namespace zCamTailNS

void zCamTail::create() {
  xCam::create();
  coord_type = XCAM_COORD_CART;
  orient_type = XCAM_ORIENT_QUAT;
  flags |= kCamFlagTail;
  cfg_common.priority = 129;
  collisionFrac = 1.0f;
  tailToFollowBlend = 0.5f;
  fov = xPI / 2;
  smoothSpeed = 0.0f;
  atOffset = -5.5f;
  upOffset = 1.0f;
  poleDist = std::sqrt(31.25f);
  m_pitchAngle = 0.0f;
  m_zoom = 1.0f;
  driver = nullptr;
  m_lockTargetPos = nullptr;
}

void zCamTail::start() {
  xCam::start();
  cfg_common.priority = 129;
  m_pitchAngle = 0.0f;
  m_zoom = 1.0f;
  m_lockTargetPos = nullptr;
}

void zCamTail::UpdateSphereCollisionMoveIn(float dt, const xVec3& pos) {
  // Recovers by 1 per second, so 0.4 is back at 1 after 0.6 s.
  collisionFrac = std::min(collisionFrac + dt, 1.0f);
  mat.pos = pos;
}

void zCamTail::FadeEntitySpecial(float d) {
  World::xJQModel* model = driver ? driver->jqModel.data : nullptr;
  if (!model) return;
  if (d >= 2.0f) {
    model->SetColorMulAlpha(1.0f);
    return;
  }
  // Falls from 1 at 2 m to 0.2 at 0.5 m and nearer; 1.25 m gives 0.6.
  const float alpha = 0.2f + (d > 0.5f ? (d - 0.5f) / 1.5f * 0.8f : 0.0f);
  model->colorMultiplier.w = alpha;
  for (int r = 0; model->mModelArt.Valid() && r < model->mModelArt.model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model->mModelArt.model.GetRenderable(r);
    if (rend->HasColorMultiplier()) rend->AmendColorMulAlpha(r == 2 ? 0.0f : alpha);
  }
}

void zCamTail::update(xScene&, float dt) {
  if (!driver) return;
  const xMat4x3 M = driver->frame ? driver->frame->oldmat : *driver->GetMat();
  const xVec3 T = M.pos + M.up * 1.1f;

  if (dt > 0.0f) {
    const float s = (driver->GetPosition() - M.pos).length() / dt;
    const float step = kMaxSpeedChange * dt;
    // A jump from 0 to 30 m/s takes 3 s to come through, which keeps the framing steady.
    smoothSpeed += std::clamp(s - smoothSpeed, -step, step);
  }
  const float S = smoothSpeed;
  // The slow share is S^2 / 900, so 15 m/s gives 0.25; the fast one is (S - 30)^2 / 225, full at
  // 45 m/s. A locked camera stays on the closest slow framing.
  if (IsLocked() || S <= 30.0f)
    Frame(*this, false, IsLocked() ? 0.0f : std::max(S * S / 900.0f, 0.0f));
  else
    Frame(*this, true, std::min((S * S - 60.0f * S + 900.0f) / 225.0f, 1.0f));

  const xVec3 P0 = M.pos + M.at * atOffset + M.up * upOffset;
  const xVec3 back = -M.at;
  xVec3 follow = prevFollowPos - M.pos;
  if (follow.NormalizeSafe() == 0.0f) follow = back;
  // Keeps the trailing direction within 45 degrees of straight behind, however sharply the driver
  // turns.
  follow = zCamTailNS::CapVector(back, follow, xPI / 4);
  prevFollowPos = T + follow * -atOffset;

  xVec3 pos;
  if (smoothSpeed > 0.0f) {
    pos = zCamTailNS::SlerpDir(back, follow, tailToFollowBlend) * -atOffset + M.up * upOffset + T;
  } else {
    pos = P0;
    // At a standstill the trail restarts straight behind, so no old swing returns when the driver
    // moves off.
    prevFollowPos = T + back * -atOffset;
  }
  UpdateSphereCollisionMoveIn(dt, pos);
  FadeEntitySpecial(collisionFrac * poleDist);

  // Looking at the driver with its up, then tilted.
  xVec3 at = M.pos - mat.pos;
  at.NormalizeSafe();
  xVec3 right = M.up.cross(at);
  right.NormalizeSafe();
  xVec3 up = at.cross(right);
  up.NormalizeSafe();
  xMat3x3 look{};
  look.left = right;
  look.up = up;
  look.at = at;
  xMat3x3 tilt;
  xMat3x3Euler(&tilt, 0.0f, kLookDown, 0.0f);
  xMat3x3Mul(&mat, &tilt, &look);

  // The pitch decays towards level by itself, losing roughly 63% in a second.
  m_pitchAngle -= m_pitchAngle * dt;
  m_pitchAngle = std::clamp(m_pitchAngle, -xPI / 4, xPI / 4);
  if (m_pitchAngle != 0.0f) {
    const xVec3 axis = mat.left;
    const xVec3 rel = mat.pos - T;
    xVec3 turned;
    xVec3RotateOnAxis(&turned, &rel, &axis, m_pitchAngle);
    mat.pos = T + turned;
    // The axes turn by the same angle as the position, so T keeps its place in the view.
    for (xVec3* row : {&mat.left, &mat.up, &mat.at}) {
      const xVec3 r = *row;
      xVec3RotateOnAxis(row, &r, &axis, m_pitchAngle);
    }
  }
  spatial.coord.cart = mat.pos;
  xQuatFromMat(&spatial.orient.quat, &mat);

  if (zViewport* vp = zViewportGet3DViewport(viewportIndex)) {
    Graphics::Viewport::MoBlurSettings s;
    s.enabled = true;
    s.blurAmt = blurFactorBlend;
    s.zoomAmt = blurZoomBlend;
    s.blurCenter = {0, 0};
    s.blurMaskScale = blurScaleBlend;
    vp->viewport3D.AmendMoBlurSettings(s);
  }
}
