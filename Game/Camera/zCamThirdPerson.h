// The third-person camera: a driven camera over the shoulder of player 0,
// steered by the stick with acceleration, leading the player's motion,
// centring itself behind the player when it starts, able to turn to face
// away from a point, and holding a shortened distance after its goal
// distance drops until the distance has grown clearly (or a timeout
// passes). It reads the driver parameters followed by its own record.
//
//   zCamThirdPerson cam;
//   cam.create();                                   // the game's parameter asset, or defaults
//   group.transition_to(cam, nullptr, true, true);  // starts centred behind the player
//   group.update(scene, dt);
//
// Nothing in the game creates one. Angles are radians. Main thread only.
#pragma once

#include "Game/Camera/zCamDriver.h"

namespace Vuva {

struct CamThirdPersonParamWrap {
  struct SpeedParams {
    BE<float> Acceleration;
    BE<float> MaxSpeed;
  };
  struct _CamThirdPersonParams {
    struct {
      struct {
        BE<float> motion_scale;  // look-ahead: the pivot leads by the xz motion times this
        BE<float> goal_phi_min;
        BE<float> goal_phi_max;
        BE<float> goal_dist_min;
      } goal;
      struct {
        BE<float> input_phi_scale;  // not read
        BE<float> input_phi_vmax;   // not read
      } input;
    } ExtraBlendValues;
    struct {
      BE<float> dist;
      BE<float> phi;
    } goal;
    struct {
      BE<float> return_time;  // idle seconds before the rest pose asks to return
    } rest;
    struct {
      BE<float> theta_scale, theta_vmax, phi_scale, phi_vmax;
      BE<float> theta_tolerance, phi_tolerance;
      BE<float> dist_tolerance;  // not read
    } centering;
    struct {
      BE<float> theta_scale, theta_vmax, phi_scale, phi_vmax;
      BE<float> theta_tolerance, phi_tolerance;
    } lookAtPoint;
    struct {
      SpeedParams Theta;
      SpeedParams Phi;
    } Input;
    BE<float> Coeff1, Coeff2, Coeff3;  // the stick response polynomial
    struct {
      BE<float> ReturnRate;  // not read
      BE<float> Radius;      // not read
    } Collision;
  };
};
static_assert(sizeof(CamThirdPersonParamWrap::_CamThirdPersonParams) == 124);
static_assert(offsetof(CamThirdPersonParamWrap::_CamThirdPersonParams, goal) == 24 &&
              offsetof(CamThirdPersonParamWrap::_CamThirdPersonParams, centering) == 36 &&
              offsetof(CamThirdPersonParamWrap::_CamThirdPersonParams, lookAtPoint) == 64 &&
              offsetof(CamThirdPersonParamWrap::_CamThirdPersonParams, Input) == 88 &&
              offsetof(CamThirdPersonParamWrap::_CamThirdPersonParams, Coeff1) == 104 &&
              offsetof(CamThirdPersonParamWrap::_CamThirdPersonParams, Collision) == 116);

// The asset's blob: camera base parameters, driver parameters, then these.
extern const Schema::Record kCamThirdPersonParamWrapRecord;

}  // namespace Vuva

// Follows one player: its position to target, blended by the driver's
// target rate; a jump beyond the teleport distance resets it.
class zCamThirdPersonTarget : public zCamPlayerTarget {
 public:
  bool update(float dt, const _BlendValues* blend) override;
  // False without a player.
  virtual bool GetCamTargetPos(xVec3& v);
};

class zCamThirdPerson : public zCamDriver {
 public:
  using Params = Vuva::CamThirdPersonParamWrap::_CamThirdPersonParams;

  void create() override;
  void start() override;
  void FinalAdjust(float dt) override;
  void SetupCameraParams(const World::EntityHandleBase* handle) override;
  void AddTarget(int player) override;
  void RemoveTarget(int player) override;
  void SetAimTarget(const xVec3& p) override;
  void blend_targets(const zCamTarget** targets, int n, xVec3& loc, xVec3& unrooted, xVec3& motion) override;
  void reset(xVec3& targetLoc, zCamBasis& b, zCamRestConfig& rest) override;
  void update_goal(float dt, const zCamBasis& basis, const zCamRestConfig& rest, const zCamTarget** targets, int n,
                   const xVec3& targetLoc, const xVec3& targetMotion, zCamVelocity& vel, zCamBasis& goal) override;
  void update_input(float dt, const zCamBasis& basis, zCamRestConfig& rest, zCamVelocity& vel) override;
  bool update_collision(float dt, const zCamBasis& cur, rayInfo ray, zCamRestConfig& rest, zCamBasis& goal,
                        zCamVelocity& vel, bool& collided) override;
  void update_rest(float dt, const zCamTarget** targets, int n, const xVec3& targetMotion, const zCamBasis& basis,
                   const zCamBasis& goal, const zCamVelocity& vel, zCamRestConfig& rest) override;
  float getCurrentPitchOffset(const zCamRestConfig&) override;

  virtual float GetGoalDist(const zCamTarget* t);
  virtual float GetGoalPhi(const zCamTarget* t);
  virtual float GetGoalFOV(const zCamTarget* t);
  virtual float GetLookaheadMultiplier(const zCamTarget* t);
  // The heading of the point one unit behind the player, seen from it.
  virtual float GetCenteringTheta(const zCamTarget* t);

  void CenterCamera();

  bool doCenter = false;
  float centerTheta = 0.0f;
  bool doForceLookAt = false;  // only ever cleared
  xVec3 forceLookAtPoint{0, 0, 0};
  float collisionFrac = 1.0f;
  Params* thirdPersonParams = nullptr;

 private:
  // Both angles of the goal eased towards a heading and an elevation.
  void ease_goal(float dt, float thetaTarget, float phiTarget, bool centring, zCamBasis& goal);
  // The stick's turn of one goal angle against the active direction tweak.
  void steer_theta(float dt, const zCamRestConfig& rest, const zCamVelocity& vel, zCamBasis& goal);
  void steer_phi(float dt, const zCamRestConfig& rest, const zCamVelocity& vel, zCamBasis& goal);
};

namespace zCamThirdPersonNS {
// The one target, for player index 0 until a camera adds another.
extern zCamThirdPersonTarget playerTargets;
namespace tweak {
void SetDefaultParams(Vuva::CamThirdPersonParamWrap::_CamThirdPersonParams& p);
namespace collision {
extern float backoffTimeout;  // 1500 seconds
extern float backoffVmax;     // 10
}  // namespace collision
}  // namespace tweak
}  // namespace zCamThirdPersonNS
