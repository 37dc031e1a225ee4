// Helper maths the driven cameras share: angle differences and blends,
// projections and cone angles of collision depenetration, the reaction of
// player input to collision corrections, the cubic stick response and the
// clamped speed ramp; and the camera target that follows one player.
//
//   float d = zCamHelperNS::calcAngleDiff(a, b);           // in (-pi, pi]
//   float t = zCamHelperNS::blendThetaAngle(from, to, 0.5f); // the short way round
//   zCamPlayerTarget target;
//   target.SetPlayerIndex(0);
//   bool jumped = target.update(dt, &params->target);
//
// Angles are radians; pure arithmetic on the arguments except where an
// argument is written through; nothing allocates.
#pragma once

#include "Core/x/xMath2.h"
#include "Core/x/xVec3.h"
#include "Game/Camera/zCamDriverParams.h"

class zNetPlayer;
class xCam;

// Angular velocities of a driven camera, radians per second.
struct zCamVelocity {
  float phi = 0.0f;
  float theta = 0.0f;
  float auto_phi = 0.0f;
  float auto_theta = 0.0f;
};

// The resting pose a driven camera returns to when left alone.
struct zCamRestConfig {
  bool holdStill = false;
  bool returnToCenter = false;
  bool overrideDist = false;
  bool doCloseup = false;
  bool userPlaced = false;
  float idleTimer = 0.0f;
  float vOffset = 0.0f;
  float hOffset = 0.0f;
  float dOffset = 0.0f;
  float phi = 0.0f;
  float dist = 0.0f;
  float offsetReturnTimer = 0.0f;
  float vOffsetMin = 0.0f;
  float vOffsetMax = 0.0f;
  float hOffsetMin = 0.0f;
  float hOffsetMax = 0.0f;
};

// A point looked at and the polar position of the camera around it: the
// camera lies in direction (cos phi sin theta, sin phi, cos phi cos theta).
struct xCamCoordPolar {
  xVec3 origin{0, 0, 0};
  float theta = 0.0f;
  float phi = 0.0f;
  float dist = 0.0f;
};

// One camera pose.
struct zCamBasis : xCamCoordPolar {
  xVec3 loc{0, 0, 0};
  float pitch = 0.0f;
  float yaw = 0.0f;
  float fov = 0.0f;
};

class zCamRayHelper {
 public:
  struct rayInfo {
    bool hit = false;
    float hitDist = 0.0f;
    float nearestDist = 0.0f;
    float offset = 0.0f;
    xVec3 endpoint{0, 0, 0};
  };
  // The ray query of the camera collision steps: records the end point and
  // never reports a hit (the cameras make no world query).
  void castRay(const xVec3& from, const xVec3& to, rayInfo& ray) const;
};

using _BlendValues = Vuva::CamDriverParamWrap::_CamDriverParams::_BlendValues;

// What a driven camera follows.
class zCamTarget {
 public:
  virtual ~zCamTarget() = default;
  virtual void reset() = 0;
  // True when the target jumped (a teleport) this frame.
  virtual bool update(float dt, const _BlendValues* blend) = 0;

  xVec3 loc_base{0, 0, 0};
  xVec3 loc{0, 0, 0};
  xVec3 loc_unrooted{0, 0, 0};
  xVec3 loc_motion{0, 0, 0};
};

// The target following one player of the scene's player container (or the
// player that one observes).
class zCamPlayerTarget : public zCamTarget {
 public:
  void reset() override;
  bool update(float dt, const _BlendValues* blend) override;
  zNetPlayer* GetPlayer() const;
  void SetPlayerIndex(u32 i) {
    playerIdx = i;
    reset();
  }

  u32 playerIdx = 0;
  xVec3 blended_loc{0, 0, 0};
};

namespace zCamHelperNS {

extern const float zeroTol;  // 0.05
extern const float minDiff;  // 10 degrees

// b - a brought into (-pi, pi].
float calcAngleDiff(float a, float b);
float blend2(float a, float b, float t);
// from + t x the short-way difference, wrapped into [0, 2 pi).
float blendThetaAngle(float from, float to, float t);
xVec3 calcRayIntersection(const xVec3& origin, const zCamRayHelper::rayInfo& ray);
void planarProject(const xVec3& planeOrigin, const xVec3& planeNorm, const xVec3& point, xVec3& out);
// The angle (0 to pi) between a and b seen from planeOrigin within the plane.
float calcConeAngleOffset(const xVec3& planeOrigin, const xVec3& planeNorm, const xVec3& a, const xVec3& b);
// sign(x) (c1 |x| + c2 x^2 + c3 |x|^3) per component.
void Polynomial(xVec2& o, float c1, float c2, float c3);
void AccelerateToTarget(float& speed, float input, float maxSpeed, float acceleration, float dt);
// Places the camera on the far side of basis.origin from target at its
// distance, looking through the origin at the target.
void SetAimTarget(zCamBasis& basis, const xVec3& target);
void adjustRestDist(float dist, zCamRestConfig& rest);
void adjustInputTheta(float oldTheta, float newTheta, zCamVelocity& vel, bool& userPushIn, bool& userPushOut);
void adjustInputPhi(float oldPhi, float newPhi, zCamVelocity& vel, bool& userPushIn, bool& userPushOut,
                    bool& flag);
void calcAngleDepenetration(bool thetaPositive, bool phiPositive, const xVec3& rayOrigin,
                            const xVec3& thetaPlaneNormal, const xVec3& phiPlaneNormal, const xVec3& isectPoint,
                            const xVec3& conePoint, float* theta, float* phi);
void accumulateAngleDepenetration(bool thetaPositive, bool phiPositive, bool centerHit, const zCamBasis& goalBasis,
                                  const xVec3& endPoint, const zCamRayHelper::rayInfo& ray, const xVec3& viewNormal,
                                  const xVec3& thetaPlaneNormal, const xVec3& phiPlaneNormal, xVec3* approachDir,
                                  float* theta, float* phi);
void calcApproachDir(const xVec3& from, const xVec3& to, xVec3* approachDir);

// While the game's camera bobbing is on: the camera's matrix rolled about
// its view axis by the bobbing rotation, its orientation refreshed (as its
// orientation type keeps it) and the camera raised by the bobbing height.
void ApplyCameraBobbing(xCam& cam);

// Polar pose from loc and origin, and back.
void cart_to_polar(zCamBasis& b);
void polar_to_cart(zCamBasis& b);

}  // namespace zCamHelperNS
