/*
 * Provides one pad device for each console port and the module that owns them. At startup the
 * module creates the native layer, then makes, registers and first polls the devices; from then on
 * the pad code polls them through the PadDevice interface. Each device remembers its last flags,
 * from which Poll works out what changed.
 */
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"
#include "Platform/WPAD/WPAD.h"

#include <cstdio>

namespace IO {

namespace {
constexpr int kConsolePorts = 4;
ConsolePadDevice* gConsoleDevices[kConsolePorts] = {};
}  // namespace

void ConsolePadDevice::Setup(int p) {
  std::snprintf(nameBuffer, sizeof nameBuffer, "ConsolePad%d", p);
  PadDevice::Setup(nameBuffer, 100);
  port = p;
  flags = 0;
  oldFlags = 0;
  Pad::RegisterDevice(this);
}

void ConsolePadDevice::Poll(PadInput& input) {
  oldFlags = flags;
  connected = PadNative::Poll(input, port);
  // Clearing the record before the XOR makes buttons held at the last poll show up as changed when
  // the controller goes away. Flags going from 0x1000 to 0 give changed 0x1000, and changed &
  // flags is 0, so no press is reported.
  if (!connected) input.Reset();
  input.changed = input.flags ^ oldFlags;
  flags = input.flags;
}

void ConsolePadDevice::StartRumble(int p, float) { WPADControlMotor(p, WPAD_MOTOR_RUMBLE); }

void ConsolePadDevice::StopRumble(int p) { PadNative::StopRumble(p); }

void ConsolePadDevice::StopAllRumble() {
  for (ConsolePadDevice* d : gConsoleDevices)
    if (d) d->StopRumble(d->port);
}

namespace {

class ConsolePadDeviceModule : public System::Module {
 public:
  ConsolePadDeviceModule() {
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::StepBegin) |
                      EventBit(EventType::StepEnd);
  }

  const System::RelativePriority* GetPriority(int& count) const override {
    // Static because the caller receives a pointer to it.
    static System::RelativePriority relations[3];
    System::Module* pads = System::ModuleRegistrator::Find("IO::PadModule");
    // Startup must follow the pad module's, which empties the registration list; devices
    // registered earlier would be lost.
    relations[0] = {System::PRIORITY_AFTER, pads, EventBit(EventType::Startup)};
    relations[1] = {System::PRIORITY_BEFORE, pads, EventBit(EventType::StepBegin)};
    relations[2] = {System::PRIORITY_AFTER, pads, EventBit(EventType::StepEnd)};
    count = 3;
    return relations;
  }

  void Startup(int) override {
    PadNative::Create();
    for (int p = 0; p < kConsolePorts; ++p) {
      gConsoleDevices[p] = new (Memory::GlobalHeap, eMemMgrTag_IO) ConsolePadDevice;
      gConsoleDevices[p]->Setup(p);
      PadInput scratch;
      // The record is thrown away; the poll is for the connected state and flags the device keeps.
      gConsoleDevices[p]->Poll(scratch);
    }
  }

  // DestroyPads.
  void Shutdown(int) override {
    for (ConsolePadDevice*& d : gConsoleDevices) {
      Memory::Delete(Memory::GlobalHeap, d);
      d = nullptr;
    }
  }
};

ConsolePadDeviceModule gConsolePadDeviceModule;
System::ModuleRegistrator gConsolePadDeviceModuleRegistration(&gConsolePadDeviceModule, "IO::ConsolePadDeviceModule");

}  // namespace
}  // namespace IO
