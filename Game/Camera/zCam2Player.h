// The two-player camera: keeps the viewport's players in frame while it
// orbits a pivot placed at the camera group's smoothed look-at point. Every
// quantity of its pose (pivot, angles, distance, view yaw and the restore
// values they return to) is a critically damped spring, so the camera never
// jumps: goals are computed each frame and the springs carry the camera
// towards them. It keeps an optional secondary target (a point of interest)
// in view, pushes itself back when a player comes closer than the player
// constrainer's near wall, and refuses the part of a pivot move that would
// leave the players unable to fit the horizontal field of view.
//
//   class MyCam : public zCam2Player { ... };
//   cam.create(); cam.start(); cam.start_position_aim();
//   cam.set_secondary_target(point, 1.0f, 0.1f);
//   cam.update(scene, dt); cam.refresh_mat();   // each frame while primary
//
// Angles are radians; theta is the camera's direction from the pivot,
// (sin theta, ., cos theta); yaw is the view heading. Main thread only.
#pragma once

#include "Core/x/xSpringy.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/xCamSupport.h"

class xEnt;

struct zCam2Player : xCam {
  struct rest_config {
    float dist = 0.0f;
    float input_center_phi = 0.0f;
    float yaw_offset = 0.0f;
    float pitch_offset = 0.0f;
    float roll_offset = 0.0f;
  };
  struct basis_traits {
    xVec3 location{0, 0, 0};  // the goal camera position
    xSpringyVec3 origin;      // the pivot
    xSpringyAngle theta;
    xSpringyAngle phi;
    xSpringyF32 dist;
    xSpringyAngle yaw;
    xSpringyAngle thetaRestore;
    xSpringyF32 phiRestore;
    xSpringyF32 distRestore;
  };
  enum COLLISION_AVOID_METHOD { no_collision = 0, increase_theta = 1, decrease_theta = 2, increase_phi = 3 };
  struct Secondary {
    xEnt* ent = nullptr;
    xVec3 position{0, 0, 0};
    float radius = 0.0f;
    float marginAngle = 0.0f;
  };

  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  void FinalAdjust(float dt) override;
  zCam2Player* get_zCam2Player() override { return this; }
  void GetTargets(xVec3* a, xVec3* b) override;
  virtual void reset();

  void set_secondary_target(const xVec3& pos, float radius, float marginAngle);
  void set_secondary_target(xEnt& ent, float radius, float marginAngle);
  static void get_rest_default(rest_config& r);
  void set_rest(const rest_config& r, bool, float);
  void start_position_aim();
  float yaw_to_theta_goal(float yaw) const;
  float theta_to_yaw_goal(float theta) const;
  static void calc_goal_position(xVec3& out, const basis_traits& b);
  static void calc_sprung_position(xVec3& out, const basis_traits& b);
  static void polar_to_cart(xVec3& out, const xVec3& origin, float theta, float phi, float dist);

  // 0: both test players fit the field of view less margin; 1: one does
  // not, by correction (signed); 2: they cannot both fit.
  int yaw_past_limit(float& correction, float margin);
  void update_camera_goals();
  void clamp_secondary();
  void clamp_players();
  void clamp_near_wall();
  void clamp_players_yawoffset();
  void post_collide_adjust_yaw();
  void sync_polar_goals();
  void inherit_basis();
  void reset_target_info(bool snap, float dt);
  void reset_basis();
  void apply_basis();

  Secondary mSecondary;
  bool mHaveSecondary = false;
  rest_config rest;
  float mPivotYOffset = 2.0f;
  bool mFirstFrame = false;
  bool mIsLocked = false;
  bool mCancelNearWall = false;
  bool mCurveAsCenter = false;
  xCamSupportLOSBar mLOSBar;
  float mPreCollideThetaRestoreGoal = 0.0f;
  COLLISION_AVOID_METHOD mCollisionAvoidMethod = no_collision;
  float mCollisionAvoidValue = 0.0f;
  xSpringyVec3 mTargetPos;
  basis_traits mBasis;
  basis_traits mLastBasis;
  xSpringyF32 mMountY;
  xSpringyAngle mPitchOffset;
  xSpringyAngle mYawOffset;
  xSpringyAngle mRollOffset;

 private:
  xVec3 SecondaryPosition() const;
};

namespace zCam2PlayerNS::tweak {
namespace rest {
extern float yaw_offset, pitch_offset, roll_offset;
}
namespace spring {
extern int enable;
}
}  // namespace zCam2PlayerNS::tweak
