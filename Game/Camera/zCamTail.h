// The tail camera: chases a moving entity (its driver) from behind. As the
// driver's smoothed speed grows the camera pulls back (5.5 m at rest, 10 m
// at 30 m/s, 6 m from 45 m/s with a wider view), the viewport's motion blur
// rises, and the camera swings behind the direction of travel within a 45
// degree cone; when it comes close the driver's model fades. A locked camera
// keeps the standing framing. Tilting (m_pitchAngle) turns it about its own
// side axis around the target point and decays by itself.
//
//   zCamTail cam;
//   cam.create();
//   cam.driver = car;                                 // set by the creator
//   group.transition_to(cam, nullptr, true, true);
//   group.update(scene, dt);                          // each frame
//
// The driver's speed is the distance its model moved in the frame over dt:
// its frame's matrix from before the frame's movement (the current matrix
// when it has no frame) against its model's position. Metres, seconds,
// radians. Main thread only.
#pragma once

#include "Game/Camera/xCam.h"

class xEnt;

class zCamTail : public xCam {
 public:
  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  bool IsLocked() const { return m_lockTargetPos != nullptr; }

  // The camera position taken from the tail position (collision gives no
  // shortening: camera rays never hit).
  void UpdateSphereCollisionMoveIn(float dt, const xVec3& pos);
  // The driver's model by the camera distance d: below 2 every renderable
  // with a colour multiplier fades (0.2 up to 0.5 m, then up towards 1),
  // renderable 2 vanishes; from 2 on everything is opaque again.
  void FadeEntitySpecial(float d);

  float collisionFrac = 1.0f;
  float tailToFollowBlend = 0.5f;  // 0 straight behind, towards 1 behind the travel
  xVec3 prevFollowPos{0, 0, 0};
  float smoothSpeed = 0.0f;  // m/s
  float atOffset = -5.5f;    // along the driver's view axis (negative: behind)
  float upOffset = 1.0f;
  float poleDist = 5.5901699f;
  xMat4x3 railCameraBlend{};  // not used by the camera
  float blurFactorBlend = 0.5f;
  float blurZoomBlend = 1.0f;
  float blurScaleBlend = 4.0f;
  float m_pitchAngle = 0.0f;
  float m_zoom = 1.0f;
  xEnt* driver = nullptr;
  const xVec3* m_lockTargetPos = nullptr;
};

namespace zCamTailNS {
// v turned towards target by at most cap radians, about their common
// normal; v itself when the angle between them is within the cap.
xVec3 CapVector(const xVec3& v, const xVec3& target, float cap);
// The direction a share t of the way from unit vector a to unit vector b
// along the great circle.
xVec3 SlerpDir(const xVec3& a, const xVec3& b, float t);
}  // namespace zCamTailNS
