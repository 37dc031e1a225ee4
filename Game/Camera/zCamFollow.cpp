/*
 * Keeps a camera behind a player by turning smoothed player motion into a goal position in polar
 * form (theta, phi, dist) around a raised origin. The follow target supplies that motion, and
 * update_position records it as a trail of past points. update_goal writes automatic turn rates
 * into the velocity: apply_input uses the theta rate, while update_rest uses the phi rate to move
 * vOffset, from which resting elevation and distance are derived. When the goal drifts too far
 * out, update_collision latches a flag, and update_occlude can place the camera along the trail or
 * cut to a new angle. The follow target and the parameter set are single objects shared by the
 * cameras here.
 */
#include "Game/Camera/zCamFollow.h"

#include "Core/x/xMath.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kDeg = 0.017453292f;
constexpr float kMaxMountDrop = 1.4f;
constexpr float kTargetRaise = 0.6f;
constexpr u32 kFallToDeathAction = 8;

float FollowF(const BE<float>& v) { return static_cast<float>(v); }

float LengthXZ(const xVec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The camera's vertical offset mapped onto a quantity: base + v x (above
// when v >= 0, else below).
float Map(float v, float base, float above, float below) { return base + v * (v >= 0.0f ? above : below); }

// Null when the viewport yields no player slot or the player container does not exist, so callers
// must test the result.
zNetPlayer* ViewportPlayer(int viewport) {
  const int slot = zViewportGetNextPlayer(viewport, -1);
  zPlayerContainer* players = globals.players;
  return slot >= 0 && players ? (*players)[slot] : nullptr;
}

// The rest step's easing of the rest distance: slow in close-up.
void EaseDist(float& v, float goal, float dt, bool closeup) {
  if (closeup)
    zCamDriver::pc_interp1d(v, goal, dt, 0.06f, 0.015f);
  else
    zCamDriver::pc_interp1d(v, goal, dt, 0.5f, 0.1f);
}

// Takes the driver's defaults and changes only the field-of-view speed limit, which becomes zero.
Vuva::CamDriverParamWrap::_CamDriverParams MakeFollowValues() {
  Vuva::CamDriverParamWrap::_CamDriverParams p;
  zCamDriverNS::tweak::SetDefaultParams(p);
  p.goal.FOV_vmax = 0.0f;
  return p;
}
}  // namespace

zCamFollowTarget playerFollowTargets;

namespace zCamFollowNS::tweak {
Vuva::CamDriverParamWrap::_CamDriverParams followBlendValues = MakeFollowValues();
}

// Also works with b below a, as the swing in update_goal needs: a = 0.9659, b = -1, x = 0 gives
// about 0.49. a and b must differ, or the division is by zero.
float zCamHelperNS::calcBlendFactor(float a, float x, float b) { return std::clamp((x - a) / (b - a), 0.0f, 1.0f); }

// --- The follow target ----------------------------------------------------------------------------------------

void zCamFollowTarget::reset() {
  // Without a player the old state stays as it is. Otherwise every smoothed value snaps to the
  // player, so no easing or motion carries over from the previous place.
  const zNetPlayer* p = GetPlayer();
  if (!p) return;
  loc_base = blended_loc = p->GetPositionToTarget();
  floor_height = mount_height = loc_base.y;
  mount_offset = mount_vel = 0.0f;
  loc = loc_unrooted = loc_base;
  loc_motion = {0, 0, 0};
}

// True means only that the target jumped and was reset. False covers both an ordinary step and a
// missing player.
bool zCamFollowTarget::update(float dt, const _BlendValues* blend) {
  const zNetPlayer* player = GetPlayer();
  if (!player) return false;
  const xVec3 p = player->GetPositionToTarget();
  const float teleport = blend ? FollowF(blend->teleport_dist) : 15.0f;
  // Both sides are squared to spare a root. The distance is measured from the smoothed loc_base,
  // not from the player's last raw position.
  if (p.Distance2(loc_base) > teleport * teleport) {
    reset();
    return true;
  }
  loc_base = loc_base * 0.6f + p * 0.4f;
  if (player->IsCheating() || player->unmounted) {
    floor_height = mount_height = loc_base.y;
    mount_offset = mount_vel = 0.0f;
  } else {
    // The floor height is refreshed only on floor contact, so a jump does not lift it.
    // mount_height then eases towards it, and mount_offset becomes negative while the player is
    // above, which holds the camera's target down during the jump.
    if (player->IsFloorColliding()) floor_height = loc_base.y;
    const float old = mount_height;
    zCamDriver::pc_interp1d(mount_height, floor_height, dt, 0.04f, 1.0f);
    mount_offset = mount_height - loc_base.y;
    // The target may lag at most 1.4 below the player. With the player 2.0 above the mount, the
    // offset becomes -1.4 and mount_height is pulled up to 0.6.
    if (mount_offset < -kMaxMountDrop) {
      mount_offset = -kMaxMountDrop;
      mount_height = loc_base.y - kMaxMountDrop;
      mount_vel = 0.0f;
    } else if (mount_offset > 0.0f) {
      // The player has dropped below the mount height, so the mount follows at once and the offset
      // is zero; the target never sits above the player's own height.
      mount_vel = dt > 0.0f ? -mount_offset / dt : 0.0f;
      mount_offset = 0.0f;
      mount_height = loc_base.y;
    }
    // Opposite signs mean the clamps above dragged the mount away from the remembered floor, so
    // the floor shifts by the same amount. With floor and mount at 0 and the player at 2.0, the
    // mount moves to 0.6 and the floor follows to 0.6. Otherwise the next step would ease back
    // towards an outdated floor.
    const float toFloor = floor_height - mount_height, moved = mount_height - old;
    if ((toFloor < 0.0f) != (moved < 0.0f)) floor_height += moved;
  }
  const xVec3 old = blended_loc;
  zCamDriver::pc_interp3d(blended_loc, loc_base, dt, blend ? FollowF(blend->pos_scale) : 0.3f);
  // This is the displacement of one update, not a speed. It leaves out mount_offset, which goes
  // into loc alone; loc_unrooted keeps the plain height.
  loc_motion = blended_loc - old;
  loc_unrooted = blended_loc;
  loc = blended_loc;
  loc.y += mount_offset;
  return false;
}

// --- Path history ---------------------------------------------------------------------------------------------

void zCamTargetHistory::reset(const xVec3& p) {
  lastKnownLoc = p;
  lastIndex = 0;
  // indexCount is the number of stored points plus one, so 1 means that the table is empty and
  // only lastKnownLoc is valid.
  indexCount = 1;
}

void zCamTargetHistory::addLastKnownToTable() {
  // The table is a ring: once full, the oldest point is overwritten and indexCount stays at kSize
  // + 1.
  lastIndex = (lastIndex + 1) % kSize;
  locations[lastIndex] = lastKnownLoc;
  if (indexCount <= kSize) ++indexCount;
}

const xVec3& zCamTargetHistory::get(int i) const {
  // Index -1 is the newest stored point, -2 the one before it. The second modulo wraps negative
  // values: lastIndex 0 with i = -2 gives slot kSize - 1. Zero or an index beyond the stored
  // points yields lastKnownLoc.
  if (i > -indexCount && i < 0) return locations[((lastIndex + i + 1) % kSize + kSize) % kSize];
  return lastKnownLoc;
}

// Stores the previous position, not p, and only where the path needs a point: when p is over 3
// units from the newest stored point, or when the path bends. A straight run thus leaves sparse
// points while corners are kept.
void zCamTargetHistory::add(const xVec3& p) {
  if (indexCount > 1 && (p - get(-1)).length() > 3.0f) {
    addLastKnownToTable();
  } else {
    // Stored points that nearly coincide with lastKnownLoc give no usable direction, so the search
    // goes back to one at least 0.01 away. If there is none, as on the first add after a reset,
    // lastKnownLoc itself is stored.
    int i = -1;
    while (i > -indexCount && (get(i) - lastKnownLoc).length() < 0.01f) --i;
    if (i <= -indexCount) {
      addLastKnownToTable();
    } else {
      const xVec3 v = lastKnownLoc - get(i), w = p - lastKnownLoc;
      const float lv = v.length(), lw = w.length();
      // The dot product over both lengths is the cosine of the bend, so a value below cosangle
      // means a sharper turn. The length tests also prevent a division by zero.
      if (lv > 0.01f && lw > 0.01f && v.dot(w) / (lv * lw) < cosangle) addLastKnownToTable();
    }
  }
  lastKnownLoc = p;
}

// --- Vertical offset mapping -----------------------------------------------------------------------------------

float zCamFollowNS::restPhi(const zCamRestConfig& rest) {
  // Both modes span the same elevations, -7 degrees at vOffset -1 and 69 at +1; only the middle
  // differs, 1 degree in close-up and 18 otherwise. adjustRestPosition inverts this mapping with
  // the same limits, so the two must change together.
  return rest.doCloseup ? Map(rest.vOffset, 1 * kDeg, 68 * kDeg, 8 * kDeg)
                        : Map(rest.vOffset, 18 * kDeg, 51 * kDeg, 25 * kDeg);
}

float zCamFollowNS::getCurrentDefaultDistance(const zCamRestConfig& rest, int) {
  if (rest.doCloseup) return Map(rest.vOffset, 2.4f, 6.1f, -1.1f);
  // Gives 3.5, 4.0 and 8.5 at vOffset -1, 0 and +1, before the tweak. update_occlude has the
  // inverse of these numbers written out and must be kept in step.
  return Map(rest.vOffset, 4.0f, 4.5f, 0.5f) + sCamTweakDistAdjCur;
}

void zCamFollowNS::adjustRestPosition(float phi, zCamRestConfig& rest) {
  zCamDriver::inverse_blend3(phi, -7 * kDeg, (rest.doCloseup ? 1 : 18) * kDeg, 69 * kDeg, rest.vOffset);
  // Keeps update_rest from returning the offset to the middle merely because the idle time has run
  // out.
  rest.holdStill = true;
}

float zCamFollow::getCurrentPitchOffset(const zCamRestConfig& rest) {
  const float base = rest.doCloseup ? Map(rest.vOffset, 15 * kDeg, -7 * kDeg, 4 * kDeg)
                                    : Map(rest.vOffset, 7 * kDeg, 1 * kDeg, -4 * kDeg);
  return base + sCamTweakPitchCur;
}

float zCamFollow::getCurrentDefaultHeight() { return kTargetRaise + sCamTweakPivotHeightCur; }

// --- Creation and targets --------------------------------------------------------------------------------------

void zCamFollow::create() {
  zCamDriver::create();
  flags |= kCamFlagFollowsPlayers;
}

void zCamFollow::SetupCameraParams(const World::EntityHandleBase* handle) {
  driverParams = &zCamFollowNS::tweak::followBlendValues;
  xCam::SetupCameraParams(handle);
}

void zCamFollow::AddTarget(int player) {
  // Only player 0 is followed; other indices are ignored here and in RemoveTarget.
  if (player != 0) return;
  playerFollowTargets.SetPlayerIndex(0);
  zCamDriver::AddTarget(&playerFollowTargets);
}

void zCamFollow::RemoveTarget(int player) {
  if (player == 0) zCamDriver::RemoveTarget(&playerFollowTargets);
}

void zCamFollow::reset(xVec3& tl, zCamBasis& b, zCamRestConfig& rest) {
  rest.dist = 4.0f;
  // 18 degrees in radians, the elevation restPhi gives for a zero vOffset outside close-up.
  rest.phi = 0.3141593f;
  zCamDriver::reset(tl, b, rest);
  // Cosine of about 14 degrees, the bend beyond which the history stores a corner.
  targetHistory.cosangle = 0.9701425f;
  xVec3 start = b.origin;
  start.y += getCurrentDefaultHeight();
  targetHistory.reset(start);
  updateRestDist = distOccludeOn = doNPCLock = collided = false;
  lastNPCLocked = nullptr;
  lastDistTweak = sCamTweakDistAdjCur;
  collidedTimer = 0.0f;
  lastCollisionBitmap = 0;
  lastCollisionMult = 1.0f;
}

// --- Steps ---------------------------------------------------------------------------------------------------

void zCamFollow::update_position(float, bool teleported, xVec3&, xVec3& targetUnrooted, xVec3&) {
  // The trail uses the position without the mount offset, raised by 0.6. After a teleport it
  // starts afresh, so that update_occlude cannot lead the camera back along the old path.
  xVec3 p = targetUnrooted;
  p.y += kTargetRaise;
  if (teleported)
    targetHistory.reset(p);
  else
    targetHistory.add(p);
}

void zCamFollow::update_goal(float dt, const zCamBasis& b, const zCamRestConfig& rest, const zCamTarget** list,
                             int n, const xVec3& tl, const xVec3& motion, zCamVelocity& vel, zCamBasis& goal) {
  const auto* target = n > 0 ? static_cast<const zCamFollowTarget*>(list[0]) : nullptr;
  const zNetPlayer* player = target ? target->GetPlayer() : nullptr;
  // A dead or fatally falling player leaves the goal and the automatic rates as they were passed
  // in.
  if (player && (player->IsDead() || player->actionManager.GetCurrentActionID() == kFallToDeathAction)) return;

  goal.origin = tl;
  goal.origin.y += getCurrentDefaultHeight();
  goal.loc = b.loc;
  // Reads theta from the camera's present place around the new origin before phi and dist are
  // replaced by the rest values. The camera therefore keeps its side of the player while height
  // and distance come from the rest state.
  cart_to_polar(goal);
  goal.phi = rest.phi;
  goal.dist = rest.dist;
  if (!rest.userPlaced && zCameraTweakGlobal_IsDirYawActive())
    goal.theta = GetBlendedTheta(goal.theta, GetBaseDirOffset(goal.theta) * lastCollisionMult, dt);
  polar_to_cart(goal);
  goal.pitch = goal.yaw = 0.0f;
  if (activeCentering) return;

  const auto& in = driverParams->input;
  const float speed = dt > 0.0f ? LengthXZ(motion) / dt : 0.0f;
  const bool moving = speed > 1.0f || rest.idleTimer > 0.0001f;

  // Swing round behind the motion.
  float autoTheta = 0.0f;
  if (!rest.userPlaced && moving) {
    xVec3 dir = motion;
    // With almost no horizontal motion, the direction the player faces stands in for the direction
    // of travel.
    if (LengthXZ(dir) <= 0.1f && player) dir = player->GetMat()->at;
    xVec3 view = b.origin - b.loc;
    const float dirLen = LengthXZ(dir), viewLen = LengthXZ(view);
    if (dirLen > 0.1f && viewLen > 0.1f) {
      dir = {dir.x / dirLen, 0, dir.z / dirLen};
      view = {view.x / viewLen, 0, view.z / viewLen};
      const float d = view.x * dir.x + view.z * dir.z;
      // 0.9659 is the cosine of 15 degrees: inside that cone the swing rate drops to zero.
      // Outside, the cubic makes the rate rise quickly; at a right angle f is about 0.49 and the
      // rate already about 87 percent of the maximum.
      if (d < 0.9659f) {
        const float f = zCamHelperNS::calcBlendFactor(0.9659f, d, -1.0f);
        float rate = (1.0f - (1.0f - f) * (1.0f - f) * (1.0f - f)) * FollowF(in.input_theta_max);
        // The sign of the horizontal cross product picks the direction of the turn.
        if (view.z * dir.x - view.x * dir.z < 0.0f) rate = -rate;
        autoTheta = vel.auto_theta;
        pc_interp1d(autoTheta, rate * lastCollisionMult, dt, FollowF(in.blend_scale), FollowF(in.blend_vmax));
      }
    }
  }
  vel.auto_theta = autoTheta;

  // Return to the resting elevation.
  const bool pitchTweak = zCameraTweakGlobal_IsDirPitchActive();
  float autoPhi = 0.0f;
  if ((moving || pitchTweak) && !rest.doCloseup) {
    const float target = pitchTweak ? sCamTweakDirPitchCur : 18 * kDeg;
    const float range = pitchTweak ? sCamTweakDirPitchRangeCur : 5 * kDeg;
    const float rigidity = pitchTweak ? sCamTweakDirRigidityCur : 0.0f;
    const float delta = target - goal.phi;
    if (std::fabs(delta) > range) {
      const float f = zCamHelperNS::calcBlendFactor(range, std::fabs(delta), 90 * kDeg);
      const float k = 1.0f - (1.0f - f) * (1.0f - f) * (1.0f - f);
      // rigidity lifts the eased factor towards 1, so a rigidity of 1 gives the full rate for any
      // error outside the range. Without the tweak, an elevation of 60 degrees is 42 off, giving f
      // of about 0.44 and k of about 0.82.
      float rate = (k + rigidity * (1.0f - k)) * FollowF(in.input_phi_max);
      if (delta < 0.0f) rate = -rate;
      autoPhi = vel.auto_phi;  // builds on last frame's rate, as the swing does
      pc_interp1d(autoPhi, rate * lastCollisionMult, dt, FollowF(in.blend_scale), FollowF(in.blend_vmax));
    }
  }
  vel.auto_phi = autoPhi;
}

void zCamFollow::apply_input(float dt, const zCamRestConfig& rest, zCamBasis& b, zCamVelocity& vel) {
  // Works on a copy so that the automatic swing never overwrites the stored input rate. The
  // stronger of the two wins; they are not added. The automatic phi rate is not merged here, as
  // update_rest picks it up.
  zCamVelocity v = vel;
  if (std::fabs(vel.auto_theta) > std::fabs(vel.theta)) v.theta = vel.auto_theta;
  zCamDriver::apply_input(dt, rest, b, v);
}

void zCamFollow::update_rest(float dt, const zCamTarget** list, int n, const xVec3& motion, const zCamBasis& b,
                             const zCamBasis&, const zCamVelocity& vel, zCamRestConfig& rest) {
  if (updateRestDist) {
    rest.dist = b.dist;
    updateRestDist = false;
  }
  const zCamTarget* target = n > 0 ? list[0] : nullptr;
  // Input on either axis marks the view as placed by the user and notes where the target stood.
  // The mark is lifted once the moving target is over 1 unit away horizontally, or when a tweak
  // changes.
  if ((std::fabs(vel.phi) > 0.001f || std::fabs(vel.theta) > 0.001f) && target) {
    placedLoc = target->loc;
    rest.userPlaced = true;
  }
  if (zCameraTweakNS::tweakChanged) {
    rest.idleTimer = 0.0f;
    rest.userPlaced = false;
  }
  const float p = std::fabs(vel.auto_phi) > std::fabs(vel.phi) ? vel.auto_phi : vel.phi;
  rest.idleTimer += dt;
  if (!rest.userPlaced && rest.idleTimer > 10.0f) rest.returnToCenter = true;
  rest.offsetReturnTimer += dt;
  const bool moving = LengthXZ(motion) > 0.01f;
  if (moving || std::fabs(p) > 0.001f || (!rest.userPlaced && !rest.holdStill && rest.returnToCenter)) {
    if (rest.offsetReturnTimer > 1.0f) {
      // Widens the allowed range of the resting offset back to -1..1, faster while the elevation
      // is changing.
      const float rate = std::max(0.005f, 0.2f * std::fabs(p));
      pc_interp1d(rest.vOffsetMin, -1.0f, dt, rate);
      pc_interp1d(rest.vOffsetMax, 1.0f, dt, rate);
    }
    if (moving && target) {
      const float dx = target->loc.x - placedLoc.x, dz = target->loc.z - placedLoc.z;
      if (dx * dx + dz * dz > 1.0f) {
        rest.idleTimer = 0.0f;
        rest.userPlaced = false;
      }
    }
    if (moving || rest.userPlaced) rest.doCloseup = false;
    // A phi rate pushes vOffset towards the end matching its sign. Without one it returns to zero,
    // or to the nearest limit if zero lies outside vOffsetMin..vOffsetMax: a minimum of 0.3 makes
    // it settle at 0.3.
    if (std::fabs(p) > 0.001f)
      pc_interp1d(rest.vOffset, p > 0.0f ? 1.0f : -1.0f, dt, 0.2f * std::fabs(p));
    else
      pc_interp1d(rest.vOffset, std::min(std::max(0.0f, rest.vOffsetMin), rest.vOffsetMax), dt, 0.05f, 0.003f);
    if (std::fabs(rest.vOffset) < 0.01f) rest.holdStill = rest.returnToCenter = false;
  }
  rest.phi = zCamFollowNS::restPhi(rest);
  // Makes the comparison below see a change, unless the tweak itself is -1, so the close-up
  // distance eases in even while the distance is overridden.
  if (rest.doCloseup) lastDistTweak = -1.0f;
  const float def = zCamFollowNS::getCurrentDefaultDistance(rest, viewportIndex);
  if (!rest.overrideDist || sCamTweakDistAdjCur != lastDistTweak) {
    lastDistTweak = sCamTweakDistAdjCur;
    EaseDist(rest.dist, def, dt, rest.doCloseup);
  }
  if (rest.overrideDist && std::fabs(rest.dist - def) < 0.01f) {
    rest.overrideDist = false;
    rest.dist = def;
  }
  // Zero at a motion of 0.1 units per update and 1 at 0.2. post_process reads it: negative values
  // turn the blur off.
  rest.dOffset = (motion.length() - 0.1f) / 0.1f;
}

void zCamFollow::ease_rest_dist(float dt, float d, zCamRestConfig& rest) {
  float v = rest.dist;
  EaseDist(v, d, dt, rest.doCloseup);
  zCamHelperNS::adjustRestDist(v, rest);
}

bool zCamFollow::update_collision(float dt, const zCamBasis&, rayInfo, zCamRestConfig& rest, zCamBasis& goal,
                                  zCamVelocity&, bool&) {
  lastCollisionBitmap = 0;
  const float def = zCamFollowNS::getCurrentDefaultDistance(rest, viewportIndex);
  // The four cone rays around the goal position (castConeRay) never hit,
  // so nothing pushes the goal away.
  if (collidedTimer > 0.0f) collidedTimer -= dt;
  if (collidedTimer <= 0.0f) collided = false;
  if (doCenter) centerGiveUpTimer = 0.0f;

  const float d = std::min(std::max(goal.dist, 1.6f), 1000.0f);
  // The goal distance is corrected at once and its position rebuilt from the polar values, while
  // the rest distance only eases towards the limit.
  if (std::fabs(d - goal.dist) > 0.00001f) {
    goal.dist = d;
    polar_to_cart(goal);
    ease_rest_dist(dt, d, rest);
  } else if (rest.overrideDist) {
    ease_rest_dist(dt, def, rest);
    rest.holdStill = false;
  }

  const zNetPlayer* player = ViewportPlayer(viewportIndex);
  const bool watchable = sCamTweakPivotHeightCur == 0.0f && !rest.doCloseup && player && !player->IsCheating() &&
                         !player->IsHidden() && !player->unmounted;
  if (!watchable) {
    distOccludeOn = false;
  } else if (goal.dist >= 1.25f * def) {
    distOccludeOn = true;
  } else if (goal.dist <= 1.05f * def) {
    distOccludeOn = false;
  }
  if (distOccludeOn) doCenter = false;
  return distOccludeOn;
}

// Walks the trail from the newest point back and uses the first that gives a camera place not
// below it. Only if none does is a cut tried. Returns true for a cut, false when the camera eases
// along the trail or no cut was found.
bool zCamFollow::update_occlude(float dt, const zCamBasis& cur, zCamRestConfig& rest, zCamBasis& goal,
                                xVec3& newOrigin) {
  const xVec3 p0 = targetHistory.lastKnownLoc;
  const float maxY = cur.origin.y + 1000.0f;
  const float limit = 4.0f + sCamTweakDistAdjCur + 0.2f;
  xVec3 prev = p0;
  for (int i = -1; i > -targetHistory.indexCount; --i) {
    // newOrigin is the point visited just before this one, so it lies one step nearer the player
    // on the trail; for the first point it is the player's latest recorded position.
    newOrigin = prev;
    xVec3 p = targetHistory.get(i);
    prev = p;
    const float dx = p.x - p0.x, dz = p.z - p0.z;
    float d = std::sqrt(dx * dx + dz * dz);
    // Points too close to the player are pushed out along their own direction to the limit. Those
    // within 0.01 have no direction and are skipped, which also avoids a division by zero.
    if (d < limit) {
      if (d < 0.01f) continue;
      p.x = p0.x + dx * (limit / d);
      p.z = p0.z + dz * (limit / d);
      d = limit;
    }
    float v;
    if (d < 3.5f)
      v = -1.0f;
    else if (d < 4.0f)
      v = -1.0f + (d - 3.5f) / 0.5f;
    else if (d <= 8.5f)
      v = (d - 4.0f) / 4.5f;
    else
      v = 1.0f;
    // Trail points already contain the 0.6 raise, so it is taken off again and only the pivot
    // tweak remains. At d = 4.2 without tweaks, v is about 0.044, the angle about 20.3 degrees and
    // h about 1.46.
    const float h = d * std::sin(Map(v, 18 * kDeg, 51 * kDeg, 25 * kDeg)) + getCurrentDefaultHeight() - kTargetRaise;
    xVec3 q = p;
    q.y += h;
    if (q.y < p.y) continue;
    if (maxY > p.y) q.y = std::min(q.y, maxY);
    // Starts from the current camera place so that the move is gradual. The polar values are then
    // refreshed, because adjustRestPosition needs the new phi to keep the rest state from pulling
    // the camera back.
    goal.loc = cur.loc;
    pc_interp3d(goal.loc, q, dt, 0.7f, 0.5f);
    cart_to_polar(goal);
    zCamFollowNS::adjustRestPosition(goal.phi, rest);
    return false;
  }
  newOrigin = p0;
  const bool cut = performCut(cur, goal, rest);
  if (cut) doCenter = false;
  return cut;
}

bool zCamFollowNS::castConeRay(float a, float b, const xVec3&, const xVec3& to, float dist, const xVec3& up,
                               const xVec3& right, zCamRayHelper::rayInfo& ray) {
  ray.endpoint = to + (up * a + right * b) * (1.0f + 0.05f * (dist - 4.0f));
  ray.hit = false;
  return false;
}

bool zCamFollowNS::tryCut(const zCamBasis& cur, float angle, zCamBasis& trial, zCamBasis& goal,
                          zCamRestConfig& rest) {
  trial = goal;
  trial.theta = xrmod(cur.theta + angle);
  // The wider the cut, the closer phi and dist come to their defaults: 90 degrees goes halfway,
  // 180 all the way to 18 degrees and the tweaked distance of 4.
  const float f = std::fabs(angle) / xPI;
  trial.phi = goal.phi + f * (18 * kDeg - goal.phi);
  trial.dist = goal.dist + f * (4.0f + sCamTweakDistAdjCur - goal.dist);
  zCamDriver::polar_to_cart(trial);
  // The visibility ray and the cone rays up and down find nothing in the
  // way, so the trial is taken.
  zCamRayHelper::rayInfo ray;
  zCamDriver::rayHelper.castRay(trial.origin, trial.loc, ray);
  // A blocked view leaves goal and rest untouched, so the caller can try the next angle; only
  // trial has been overwritten.
  if (ray.hit) return false;
  goal = trial;
  rest.holdStill = rest.returnToCenter = false;
  return true;
}

// Tries small turns first, 30 to 80 degrees, then large ones from 180 down to 100, each to the
// positive side before the negative. The first success ends the search.
bool zCamFollow::performCut(const zCamBasis& cur, zCamBasis& goal, zCamRestConfig& rest) {
  zCamBasis trial;
  for (int deg = 30; deg <= 80; deg += 10)
    for (int sign : {1, -1})
      if (zCamFollowNS::tryCut(cur, sign * deg * kDeg, trial, goal, rest)) return true;
  for (int deg = 180; deg >= 100; deg -= 10)
    for (int sign : {1, -1})
      if (zCamFollowNS::tryCut(cur, sign * deg * kDeg, trial, goal, rest)) return true;
  return false;
}

void zCamFollow::post_process(const zCamBasis&, const xVec3&, const zCamRestConfig& rest) {
  zViewport* vp = zViewportGet3DViewport(viewportIndex);
  if (!vp) return;
  Graphics::Viewport::MoBlurSettings s;
  if (rest.dOffset < 0.0f) {
    s.enabled = false;
  } else {
    s.enabled = true;
    s.blurAmt = 0.5f;
    s.zoomAmt = 1.0f;
    s.blurCenter = {0, 0};
    // The mask scale shrinks from 4.0 to 2.3 as dOffset goes from 0 to 1, then stays there; 0.5
    // gives 3.15.
    s.blurMaskScale = rest.dOffset < 1.0f ? 4.0f + rest.dOffset * (2.3f - 4.0f) : 2.3f;
  }
  vp->viewport3D.AmendMoBlurSettings(s);
}
