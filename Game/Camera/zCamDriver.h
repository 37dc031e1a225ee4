// The driven camera: the base of the game cameras that orbit a moving
// target under a parameter record. One update routine runs the per-frame
// pipeline (targets, input, rest pose, goal, position, pre-collision,
// collision, occlusion, blending of goal and camera, input on the angles,
// field of view, look point, pitch and yaw, matrix) through virtual steps
// that the derived cameras override. Rates of the interpolators are tuned
// for 60 frames per second and clamped to a whole step, so any dt gives the
// same feel and never overshoots.
//
//   class MyCam : public zCamDriver { ... AddTarget/RemoveTarget(int) ... };
//   cam.create();                   // parameters from the game's asset, or defaults
//   group.transition_to(cam, ...);  // start: targets of the viewport, reset
//   cam.update(scene, dt);          // each frame while primary
#pragma once

#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamHelper.h"

// Flag bits of driven cameras.
constexpr int kCamFlagDriver = 0x100;
constexpr int kCamFlagDriverMisc = 0x002;
constexpr int kCamFlagNoCollision = 0x040;

// Which resetBasis components the next reset takes.
constexpr u32 kResetTheta = 0x04;
constexpr u32 kResetPhi = 0x08;
constexpr u32 kResetDist = 0x10;
constexpr u32 kResetPitch = 0x20;
constexpr u32 kResetYaw = 0x40;

class zCamDriver : public xCam {
 public:
  using _CamDriverParams = Vuva::CamDriverParamWrap::_CamDriverParams;
  using rayInfo = zCamRayHelper::rayInfo;
  static constexpr int kMaxTargets = 1;

  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;

  virtual void SetupCameraParams(const World::EntityHandleBase* handle);
  virtual void AddTarget(int player) = 0;
  virtual void RemoveTarget(int player) = 0;
  virtual void SetAimTarget(const xVec3& p);
  virtual void blend_targets(const zCamTarget** targets, int n, xVec3& loc, xVec3& unrooted, xVec3& motion);
  virtual void reset(xVec3& targetLoc, zCamBasis& b, zCamRestConfig& rest);
  virtual void update_position(float, bool, xVec3&, xVec3&, xVec3&) {}
  virtual void update_goal(float dt, const zCamBasis& basis, const zCamRestConfig& rest, const zCamTarget** targets,
                           int n, const xVec3& targetLoc, const xVec3& targetMotion, zCamVelocity& vel,
                           zCamBasis& goal);
  virtual void update_input(float dt, const zCamBasis& basis, zCamRestConfig& rest, zCamVelocity& vel);
  virtual void update_precollision(float dt, const zCamBasis& basis, const zCamBasis& goalIn, rayInfo& ray,
                                   zCamBasis& cur, zCamBasis& goal);
  virtual bool update_collision(float, const zCamBasis&, rayInfo, zCamRestConfig&, zCamBasis&, zCamVelocity&,
                                bool&) {
    return false;
  }
  virtual bool update_occlude(float, const zCamBasis& cur, zCamRestConfig&, zCamBasis&, xVec3& newOrigin) {
    newOrigin = cur.origin;
    return false;
  }
  virtual void update_rest(float, const zCamTarget**, int, const xVec3&, const zCamBasis&, const zCamBasis&,
                           const zCamVelocity&, zCamRestConfig&) {}
  virtual void update_goal_hook(float, zCamBasis&) {}
  virtual void apply_input(float dt, const zCamRestConfig& rest, zCamBasis& b, zCamVelocity& vel);
  virtual void apply_basis(zCamBasis& b);
  virtual void post_process(const zCamBasis&, const xVec3&, const zCamRestConfig&) {}
  virtual float getCurrentDefaultHeight();
  virtual float getCurrentYawOffset(const zCamRestConfig&) { return 0.0f; }
  virtual float getCurrentPitchOffset(const zCamRestConfig&) { return 0.0f; }
  virtual float getCurrentBasisTheta() { return basis.theta; }
  virtual float getCurrentHeight() { return basis.loc.y; }
  virtual float getCurrentBasisDist() { return basis.dist; }

  // Appends a target; refused (false) when the list is full.
  bool AddTarget(zCamTarget* t);
  void RemoveTarget(zCamTarget* t);
  zCamTarget* GetTarget(int i) const { return i >= 0 && i < targetCount ? targets[i] : nullptr; }
  const _BlendValues* GetBlendValues() const;
  void set_start_theta(float theta);
  void init(xCamGroup& g);

  static void polar_to_cart(zCamBasis& b) { zCamHelperNS::polar_to_cart(b); }
  static void cart_to_polar(zCamBasis& b) { zCamHelperNS::cart_to_polar(b); }
  static void pc_interp1d(float& v, float goal, float dt, float scale, float vmax);
  static void pc_interp1d(float& v, float goal, float dt, float scale);
  static void pc_interp3d(xVec3& v, const xVec3& goal, float dt, float scale, float vmax);
  static void pc_interp3d(xVec3& v, const xVec3& goal, float dt, float scale);
  static void pc_interpxy(xVec3& v, const xVec3& goal, float dt, float scale, float vmax);
  static float GetBaseDirOffset(float theta);
  static float GetBlendedTheta(float theta, float offset, float dt);
  static void inverse_blend3(float x, float low, float mid, float high, float& out);

  static zCamRayHelper rayHelper;

  _CamDriverParams* driverParams = nullptr;
  _BlendValues* blendValues = nullptr;
  zCamBasis resetBasis;
  zCamTarget* targets[kMaxTargets] = {};
  s32 targetCount = 0;
  u32 resetComponents = 0;
  zCamBasis basis;
  xVec3 targetLoc{0, 0, 0};
  xVec3 targetLocUnrooted{0, 0, 0};
  xVec3 targetMotion{0, 0, 0};
  zCamRestConfig restConfig;
  zCamBasis goalBasis;
  zCamBasis blendedGoalBasis;
  float occludeTimer = 0.0f;
  bool wasOccluded = false;
  zCamVelocity inputVel;
  zCamVelocity userVel;
  xVec3 lookLoc{0, 0, 0};
  float lookLocVel = 0.0f;

 private:
  void reset_targets();
  bool any_cheating() const;
  void coord_to_local(const zCamBasis& b);
};
