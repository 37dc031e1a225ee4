/*
 * Measures players against a camera's walls and edges and corrects the camera to fit them. The
 * out-of-bounds tests work on the flat plane, with heights dropped, while the two corrections use
 * each player's last good height. Both corrections edit the matrix they are given; the turn
 * measures its angles from cam.pos, so a move has to come before it. Walls, switches and the last
 * centre are static and shared by all callers.
 */
#include "Game/Player/zPlayerConstrainer.h"

#include "Core/x/xMath.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPlayerRadius = 0.65f;     // how far inside the walls and edges a player keeps
// Taken off the whole angle, so each side edge moves in by 2 degrees.
constexpr float kFocusFovMargin = 0.06981317f;  // 4 degrees off the camera's field of view
constexpr float kHalfPi = xPI * 0.5f;

// v turned about the unit axis by angle.
xVec3 Rotated(const xVec3& v, const xVec3& axis, float angle) {
  xMat3x3 r;
  xMat3x3Rot(&r, &axis, angle);
  xVec3 out;
  xMat3x3RMulVec(&out, &r, &v);
  return out;
}

xVec3 Flat(xVec3 v) {
  v.y = 0.0f;
  return v;
}

xVec3 FlatUnit(const xVec3& v) {
  xVec3 f = Flat(v);
  f.NormalizeSafe();
  return f;
}

xVec3 SafeUnit(xVec3 v) {
  v.NormalizeSafe();
  return v;
}

// Players that are not a zNetCommonPlayer have no last good height and use their present one.
float LastGoodY(zNetPlayer* p) {
  auto* common = dynamic_cast<zNetCommonPlayer*>(p);
  return common ? common->GetLastGoodY() : p->GetPosition().y;
}

float LastGoodYCenter(zNetPlayer* p) {
  if (auto* common = dynamic_cast<zNetCommonPlayer*>(p)) return common->GetLastGoodYCenter();
  Math::Vector c;
  p->GetCenterPos(c);
  return c.y;
}

xVec3 FramedPosition(zNetPlayer* p) {
  xVec3 pos = p->GetPosition();
  pos.y = LastGoodY(p);
  return pos;
}

// Every player of the scene, in the player container's order.
template <typename F>
void ForEachPlayer(F&& f) {
  for (int i = 0, n = zPlayerCount(); i < n; ++i)
    if (zNetPlayer* p = zPlayerAt(i)) f(p);
}

// Each visible player (of viewport alone with split screen, when it is 0 or
// more), in order.
template <typename F>
void ForEachFramedPlayer(int viewport, F&& f) {
  // Without split screen the viewport argument has no effect and every visible player counts.
  const bool split = zViewportGetActiveCount() > 1;
  ForEachPlayer([&](zNetPlayer* p) {
    if (p->hidden) return;
    if (split && viewport >= 0 && p->viewportIndex != viewport) return;
    f(p);
  });
}

// The turn that brings the angles [smallest, largest] inside
// [pi/2 - extent, pi/2]; 0 for none.
float TurnInto(float smallest, float largest, float extent) {
  // Too wide a spread is centred, so both ends overshoot equally. With extent 1, [0.5, 2.0] gives
  // 0.4292 - 0.25 = 0.1792 and becomes [0.3208, 1.8208], 0.25 past each limit of [0.5708, 1.5708].
  // A range that fits is turned only as far as the limit it crosses: [1.0, 1.8] gives 0.2292.
  const float spread = largest - smallest;
  if (spread > extent) return (largest - kHalfPi) - (spread - extent) * 0.5f;
  if (largest > kHalfPi) return largest - kHalfPi;
  if (smallest < kHalfPi - extent) return smallest - kHalfPi + extent;
  return 0.0f;
}

}  // namespace

zPlayerConstrainer::zPlayerConstrainer() {
  // These are static, so constructing any instance sets them for every user of the class.
  sEnabled = true;
  sDebugRender = false;
  sDrawnFrame = -1;
}

// The disable switches, the width factor and the last good player centre are not touched.
void zPlayerConstrainer::ResetConstraints() {
  sTetherRatio = kDefaultTether;
  sNearWall = kDefaultNearWall;
  sFarWall = kDefaultFarWall;
}

void zPlayerConstrainer::FrustrumSideNormals(xVec3& a, xVec3& b, const xMat4x3& cam, float fov) {
  a = Rotated(cam.left, cam.up, fov * 0.5f);
  // Mirrors a about cam.left, which is the same as turning left by minus half the angle; this
  // needs cam.left to be of unit length. a is negated only afterwards, because b is built from the
  // unnegated vector. PositionOOB treats a positive dot product with either result as inside.
  b = cam.left * (2.0f * cam.left.dot(a)) - a;
  a = -a;
}

unsigned zPlayerConstrainer::PositionOOB(OOBExtent& e, const xMat4x3& cam, float fov, const xVec3&, const xVec3& pos,
                                         unsigned opts) {
  // Leaves e as the caller passed it, flags included.
  if (sCameraDisable) return 0;
  const xVec3 d = Flat(pos - cam.pos);
  const xVec3 f = FlatUnit(cam.at);
  e.magDepen = 0.0f;
  unsigned flags = 0;
  // The far wall is a circle around the camera while the near wall is a depth along its view. With
  // the defaults a player is far beyond 29.35 and near below a depth of 5.65. One well behind the
  // camera is both, and the near distance then replaces the far one.
  const float farLimit = sFarWall - kPlayerRadius;
  if (d.length() > farLimit) {
    flags |= kOOBFar;
    e.nearFarDist = d.length() - farLimit;
  }
  const float depth = f.dot(d) - kPlayerRadius;
  if (depth < sNearWall) {
    flags |= kOOBNear;
    e.nearFarDist = sNearWall - depth;
  }
  xVec3 sides[2];
  FrustrumSideNormals(sides[0], sides[1], cam, fov);
  const unsigned sideFlags[2] = {kOOBLeft, kOOBRight};
  float* margins[2] = {&e.leftXMargin, &e.rightXMargin};
  for (int i = 0; i < 2; ++i) {
    const float s = d.dot(sides[i]) - kPlayerRadius;
    if (s < 0.0f) {
      flags |= sideFlags[i];
      *margins[i] = 0.0f;
    } else if (opts & kOptMargins) {
      *margins[i] = std::fabs(s * cam.left.dot(sides[i]));
    }
  }
  e.flags = flags;
  if (flags) e.position = pos;
  return flags;
}

unsigned zPlayerConstrainer::PlayersOOB(OOBExtent& e, const xCam& cam, const xVec3& ref, unsigned opts) {
  // Starts the margins at 1e38, so the minimum taken over the players below works from the first
  // one on.
  e = OOBExtent{};
  unsigned acc = 0;
  ForEachPlayer([&](zNetPlayer* p) {
    if (!p->IsCameraFocus()) return;
    OOBExtent one;
    acc |= PositionOOB(one, cam.mat, cam.fov - kFocusFovMargin, ref, p->GetPosition(), opts);
    if (acc) {
      if (!e.flags || one.magDepen > e.magDepen) {
        e.position = one.position;
        e.depen = one.depen;
        e.magDepen = one.magDepen;
      }
      if (acc & (kOOBNear | kOOBFar)) e.nearFarDist = one.nearFarDist;
      if (acc & (kOOBLeft | kOOBRight)) e.sideDist = one.sideDist;
      e.flags |= acc;
    }
    e.leftXMargin = std::min(e.leftXMargin, one.leftXMargin);
    e.rightXMargin = std::min(e.rightXMargin, one.rightXMargin);
  });
  return acc;
}

xVec3 zPlayerConstrainer::GetPlayerCenter() {
  int alive = 0;
  zNetPlayer* only = nullptr;
  ForEachFramedPlayer(-1, [&](zNetPlayer* p) {
    if (p->IsDead()) return;
    ++alive;
    only = p;
  });
  // Neither this exit nor the single-player one updates lastGoodPlayerCenter. Dead players are
  // left out of this count only; the passes below take every visible player.
  if (alive == 0) return lastGoodPlayerCenter;
  if (alive == 1) return FramedPosition(only);

  const zCam* camera = zViewportGetCamera(0);
  const xVec3 c = camera ? camera->mat.pos : xVec3{0, 0, 0};
  // The widest pair seen from the camera.
  float widest = 99999.0f;
  xVec3 first{0, 0, 1}, second{0, 0, 1};
  int outer = 0;
  ForEachFramedPlayer(-1, [&](zNetPlayer* p) {
    const xVec3 a = FlatUnit(p->GetPosition() - c);
    int inner = 0;
    ForEachFramedPlayer(-1, [&](zNetPlayer* q) {
      // Skips the player itself and those before it, so each pair is compared once. The smallest
      // dot product is the widest angle.
      if (inner++ <= outer) return;
      const xVec3 b = FlatUnit(q->GetPosition() - c);
      if (a.dot(b) < widest) {
        widest = a.dot(b);
        first = a;
        second = b;
      }
    });
    ++outer;
  });
  const xVec3 dir = SafeUnit(SafeUnit(first) + SafeUnit(second));

  float highest = -99999.0f, lowest = 99999.0f;
  float largest = -99999.0f, smallest = 99999.0f;
  ForEachFramedPlayer(-1, [&](zNetPlayer* p) {
    const float y = LastGoodYCenter(p);
    highest = std::max(highest, y);
    lowest = std::min(lowest, y);
    const xVec3 h = Flat(p->GetPosition() - c);
    const float proj = h.length() * SafeUnit(h).dot(dir);
    largest = std::max(largest, proj);
    smallest = std::min(smallest, proj);
  });
  // A quarter of the way from the nearest to the farthest player along the bisector: depths 10 and
  // 18 give 12. The height is then replaced by the middle of the highest and lowest centres.
  xVec3 centre = c + dir * (smallest + 0.25f * (largest - smallest));
  centre.y = (highest + lowest) * 0.5f;
  lastGoodPlayerCenter = centre;
  return centre;
}

void zPlayerConstrainer::AdjustCameraPosition(xMat4x3& cam, int viewport) {
  const xVec3 f = FlatUnit(cam.at);
  const xVec3 farPoint = cam.pos + f * sFarWall;
  float kMin = 99.0f, kMax = -99.0f;
  xVec3 a{}, b{};
  bool any = false;
  ForEachFramedPlayer(viewport, [&](zNetPlayer* p) {
    const xVec3 pos = FramedPosition(p);
    // The cosine, seen from the far point, between the way back to the camera and the way to the
    // player. It is 1 on the axis before the far point and negative beyond it.
    const float k = SafeUnit(pos - farPoint).dot(-f);
    if (k < kMin) kMin = k, a = pos;
    if (k > kMax) kMax = k, b = pos;
    any = true;
  });
  if (!any) return;
  // Moves forward for a player at or past the far point: with the wall at 30 and a player 35
  // straight ahead, kMin is -1, the move is 1.01 * 5 = 5.05 and the player ends 29.95 away.
  if (kMin < 0.01f) cam.pos += f * ((0.01f - kMin) * (a - farPoint).length());
  // Read after the forward move, so the near test sees the camera's new position.
  const xVec3 w = b - cam.pos;
  const float nearSq = sNearWall * sNearWall;
  if (w.length2() < nearSq) {
    const float L = w.length();
    const float cosine = L > 0.0f ? f.dot(w) / L : 0.0f;
    // Solves for the step along f that puts b exactly at the near wall distance. As L is below
    // that distance, the root outweighs the first term and the step is backwards: at 3 straight
    // ahead with a wall of 5, 3 - 5 = -2.
    cam.pos += f * (L * cosine - std::sqrt(nearSq + L * L * cosine * cosine - L * L));
  }
}

void zPlayerConstrainer::AdjustCameraMatrix(xMat4x3& cam, int viewport) {
  const zCam* camera0 = zViewportGetCamera(0);
  const float v = 0.9f * (camera0 ? camera0->fov : 0.0f);
  if (sWidthFactor == 0.0f) sWidthFactor = zViewportIsWidescreen() ? 0.88f : 0.72f;
  const float h = v * sWidthFactor;
  const float u = 0.57f * v;
  // L and D are perpendicular to one edge of the framing area, so a player on that edge measures
  // pi/2 and one inside measures less, down to pi/2 minus the extent. That is the range TurnInto
  // expects.
  const xVec3 L = -Rotated(cam.left, cam.up, h * 0.5f);
  const xVec3 D = Rotated(cam.up, cam.left, u * 0.5f);

  float hMax = -99.0f, hMin = 99.0f, vMax = -99.0f, vMin = 99.0f;
  ForEachFramedPlayer(viewport, [&](zNetPlayer* p) {
    const xVec3 n = SafeUnit(FramedPosition(p) - cam.pos);
    // Rounding can push the dot product just past 1, where acos would give NaN.
    const float ha = std::acos(std::clamp(n.dot(L), -1.0f, 1.0f));
    const float va = std::acos(std::clamp(n.dot(D), -1.0f, 1.0f));
    hMax = std::max(hMax, ha);
    hMin = std::min(hMin, ha);
    vMax = std::max(vMax, va);
    vMin = std::min(vMin, va);
  });
  // acos never exceeds pi, so a value this large means the starting 99 was never replaced.
  if (hMin >= 98.0f) return;  // no player to frame

  if (const float yaw = TurnInto(hMin, hMax, h); yaw != 0.0f) {
    // Turning both other axes by the same angle about the third keeps the matrix orthogonal. The
    // pitch below uses the left axis as already yawed.
    const xVec3 up = cam.up;
    cam.at = Rotated(cam.at, up, yaw);
    cam.left = Rotated(cam.left, up, yaw);
  }
  if (const float pitch = TurnInto(vMin, vMax, u); pitch != 0.0f) {
    const xVec3 left = cam.left;
    cam.at = Rotated(cam.at, left, pitch);
    cam.up = Rotated(cam.up, left, pitch);
  }
}
