// Two player cameras: the first-person camera sits at the player's
// targeting position and turns with the stick (accelerated, pitch within
// limits), its field of view easing towards its parameter, with a kickback
// that lifts the view for a moment; the player's model is hidden in the
// camera's viewport while it runs. The locked-on-target camera stands 5
// behind the player on the line from a locked target through the player,
// looking at the target.
//
//   zCamFirstPerson cam;
//   cam.create();
//   cam.SetupCameraParams(paramHandle);            // or null: the defaults
//   group.transition_to(cam, nullptr, true, true); // owner: the viewport's first player
//
// Nothing in the game creates them; a creator does as above and, for the
// locked-on camera, sets lockTarget. Angles are radians. Main thread only.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/Camera/xCam.h"

class xEnt;
class zNetPlayer;

namespace Vuva {

// The parameter blocks follow the 32 bytes of camera base parameters in
// their assets (types 93 and 94).
struct CamFirstPersonParamWrap {
  struct PCBlendParamsAngle {
    BE<float> SpeedMultiplier;
    BE<float> DampDistance;  // radians
  };
  struct _CamFirstPersonParams {
    BE<float> YawSpeed;
    BE<float> YawAccel;
    BE<float> PitchSpeed;
    BE<float> PitchAccel;
    BE<float> FOV;
    PCBlendParamsAngle FOVBlend;
    BE<float> Coeff1;
    BE<float> Coeff2;
    BE<float> Coeff3;
    BE<float> KickbackMagnitude;
    BE<float> KickbackAngle;
    BE<float> KickbackPersistentTime;
    BE<float> KickbackPersistentAngle;
    BE<float> MinPitch;
    BE<float> MaxPitch;
  };
};
static_assert(sizeof(CamFirstPersonParamWrap::_CamFirstPersonParams) == 64);

struct CamLockedOnTargetParamWrap {
  struct _CamLockedOnTargetParams {
    BE<float> FOV;
  };
};

extern const Schema::Record kCamFirstPersonParamWrapRecord;
extern const Schema::Record kCamLockedOnTargetParamWrapRecord;

}  // namespace Vuva

class zCamFirstPerson : public xCam {
 public:
  using Params = Vuva::CamFirstPersonParamWrap::_CamFirstPersonParams;
  struct CameraVelocity {
    float yaw = 0.0f;    // radians per second
    float pitch = 0.0f;
  };

  void create() override;
  void start() override;
  void stop() override;
  void update(xScene& scene, float dt) override;
  // The asset's block when the handle is a first-person parameter asset,
  // else a default block; then the base parameters.
  void SetupCameraParams(const World::EntityHandleBase* handle);

  const Params* firstPersonParams = nullptr;
  CameraVelocity camVel;
  float extraRotationYaw = 0.0f;
  float extraRotationPitch = 0.0f;
  float kickbackTime = 0.0f;   // seconds left
  float kickbackSpeed = 0.0f;  // radians per second
  zNetPlayer* mPlayerOwner = nullptr;
};

class zCamLockedOnTarget : public xCam {
 public:
  using Params = Vuva::CamLockedOnTargetParamWrap::_CamLockedOnTargetParams;

  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  // The asset's block for a locked-on parameter asset; without a handle a
  // block the camera has is kept, else a default block is made.
  void SetupCameraParams(const World::EntityHandleBase* handle);
  virtual float GetGoalDist(const zNetPlayer* player) const;

  const Params* lockTargetParams = nullptr;
  zNetPlayer* owner = nullptr;
  xEnt* lockTarget = nullptr;
};

namespace zCamFirstPersonNS::tweak {
void SetDefaultParams(Vuva::CamFirstPersonParamWrap::_CamFirstPersonParams& p);
}  // namespace zCamFirstPersonNS::tweak
