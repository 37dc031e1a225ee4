// The frame's calls about controllers: the console-requirements layer's pad
// states and rumble. Until an owner registers, pads are in state 0 and
// nothing rumbles.
//
//   zServices::Register(&myPads);
//   zServices::Inputs().PadState(0);
#pragma once

#include "Platform/Types.h"

struct xVec3;
class zPlayerInput;

class zInputServices {
 public:
  virtual ~zInputServices() = default;

  // Rumble.
  virtual void RumbleUpdate(zPlayerInput* /*input*/, const xVec3& /*pos*/, float /*dt*/, bool /*paused*/) {}
  virtual void StopRumbling() {}

  // The console-requirements layer's pad state of a port (0 to 2) and its
  // reset (xTRCReset).
  virtual int PadState(int /*port*/) { return 0; }
  virtual void SetPadState(int /*port*/, int /*state*/) {}
  virtual void TRCReset() {}
};

namespace zServices {
zInputServices& Inputs();
void Register(zInputServices* services);
}  // namespace zServices
