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

  // Rumble; ClearRumbling drops every effect of one port.
  virtual void RumbleUpdate(zPlayerInput* /*input*/, const xVec3& /*pos*/, float /*dt*/, bool /*paused*/) {}
  virtual void StopRumbling() {}
  virtual void ClearRumbling(int /*port*/) {}

  // The console-requirements layer's pad state of a port (0 to 6,
  // xTRCPadGetPadStatePort), its setting, its reset (xTRCReset) and the
  // controller message of a port (xTRCPadDisplayMessage).
  virtual int PadState(int /*port*/) { return 0; }
  virtual void SetPadState(int /*port*/, int /*state*/) {}
  virtual void TRCReset() {}
  virtual void PadDisplayMessage(int /*port*/, int /*show*/) {}
};

namespace zServices {
zInputServices& Inputs();
void Register(zInputServices* services);
}  // namespace zServices
