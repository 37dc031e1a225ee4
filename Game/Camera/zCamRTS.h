// The overhead camera: a free camera a player steers with the nunchuk's
// stick across a bounded box, at a fixed yaw, pitch and roll. The stick
// accelerates it along the ground (30 m/s^2) against a drag of 3 per
// second; steering straight into a bound stops it dead there, steering
// diagonally keeps the velocity while the position stays clamped.
//
//   zCamRTS cam;
//   cam.create();                    // at startPos, 16 up
//   cam.pad = player->GetPlayerInput();
//   group.transition_to(cam, nullptr, true, true);
//
// Nothing in the game creates one; a creator sets startPos, the owner and
// the input. Main thread only.
#pragma once

#include "Game/Camera/xCam.h"

class zNetPlayer;
class zPlayerInput;

namespace zCamRTSNS {
extern float yOffset;  // 16: start height
extern float yaw;      // 3 pi / 2
extern float pitch;    // 0.32
extern float roll;     // 0
extern float camAcc;   // 30 m/s^2
extern float camDrag;  // 3 per second
// (minimum, maximum) per axis, metres; set at every reset.
extern xVec2 xBound, yBound, zBound;
}  // namespace zCamRTSNS

class zCamRTS : public xCam {
 public:
  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  virtual void reset();
  // Clamps the position into the bounds axis by axis; true when any axis
  // was clamped.
  bool boundsCheck();

  xVec3 ypr{0, 0, 0};     // not used
  xVec3 vel{0, 0, 0};     // m/s
  xVec3 startPos{0, 0, 0};
  zNetPlayer* mPlayerOwner = nullptr;
  zPlayerInput* pad = nullptr;  // the steering input
};
