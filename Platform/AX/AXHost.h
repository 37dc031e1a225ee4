// Host-facing side of the audio master volume.
#pragma once

#include "Platform/Types.h"

namespace Platform::AX {
// Back to unity gain with no change recorded (tests).
void Reset();
// Number of AXSetMasterVolume calls since the reset.
u32 VolumeChanges();
}  // namespace Platform::AX
