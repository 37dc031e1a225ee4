// Controllers attached to ports: devices deliver input records, pads hold
// them, and the pad modules attach, poll and detach pads every step.
//
//   IO::Pad* pad = IO::GetAttachedPadFromPort(0);       // null: nothing there
//   if (pad && (pad->istate.flags & (1 << IO::PAD_BUTTON_INDEX_A))) ...
//   pad->CalculateBalanceBoardAvgWeight();              // a board's 2 s average
//
// "IO::PadModule" creates the attached-pad list (Startup phase 0), sorts the
// registered devices and attaches what is connected (phase 1), polls every
// attached pad (StepBegin) and detaches and attaches pads (Update).
// "IO::ConsolePadDeviceModule" creates the native device and the four console
// devices, ports 0 to 3 (Startup phase 0). Both release what they made in
// Shutdown. Full-screen movie play may run the pad module's StepBegin and
// Update by hand (System::ModuleRegistrator::Find("IO::PadModule")).
#pragma once

#include "Engine/IO/Pad/PadInput.h"
#include "Platform/Types.h"

namespace IO {

class Pad;

// An abstract source of input records.
class PadDevice {
 public:
  PadDevice();
  virtual ~PadDevice();
  // Fills the record; sets connected.
  virtual void Poll(PadInput& input) = 0;
  virtual void StartRumble(int port, float strength) = 0;
  virtual void StopRumble(int port) = 0;

  // Stores name and priority; clears owner and connected.
  void Setup(const char* name, int priority);
  bool Connected() const { return connected; }

  const char* name;
  Pad* owner;       // the pad attached to it, or null
  bool connected;   // the result of the last poll
  int priority;     // smaller first
  PadDevice* registryNext;
};

// One console controller port, read through the native console pad device.
class ConsolePadDevice : public PadDevice {
 public:
  // Names the device "ConsolePad<port>", priority 100, and registers it.
  void Setup(int port);
  void Poll(PadInput& input) override;
  // Switches the port's motor on; the strength is not used.
  void StartRumble(int port, float strength) override;
  void StopRumble(int port) override;
  // StopRumble on every console device's port.
  static void StopAllRumble();

  int port = 0;
  int flags = 0;     // the last polled flags
  int oldFlags = 0;  // the flags before those
  char nameBuffer[32] = {};
};

// An attached controller.
class Pad {
 public:
  Pad();

  // Makes a pad on the attached-pad list, links it with the device and polls
  // the device into it at once. Null when the list is full.
  static Pad* Attach(PadDevice* device);
  // Unlinks pad and device and removes the pad from the list.
  static void Detach(Pad* pad);
  // Pushes a device on the registration list.
  static void RegisterDevice(PadDevice* device);

  void Create(PadDevice* device);
  void Poll();
  // The device's port; 0 when the pad has no device.
  int GetDevicePort() const;

  // The balance board.
  void ResetZeroPoint();
  void CalculateBalanceBoardAvgWeight();
  bool IsBalanceBoardAvgWeightSet();
  float GetBalanceBoardAvgWeight();
  bool IsBalanceBoardSensorWorking();

  bool isActive;
  unsigned mDeviceID;
  PadInput istate;
  PadDevice* device;  // null once detached

  // Module statics.
  static PadDevice* registryHead;
  static PadDevice** devices;  // registered devices, sorted
  static int deviceCount;
};

// The pad attached to a port, or null (also for a port at or beyond the
// device count).
Pad* GetPadFromPort(unsigned port);
// As above, but null also when the pad has no device.
Pad* GetAttachedPadFromPort(unsigned port);

}  // namespace IO
