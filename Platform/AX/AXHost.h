// Host-facing side of the audio master volume.
#pragma once

#include "Platform/Types.h"

namespace Platform::AX {
// Back to unity gain with no change recorded (tests).
void Reset();
// Number of AXSetMasterVolume calls since the reset, and of the starts of
// the audio interface and library (AIInit, AXInit) that were not repeats.
u32 Starts();
u32 VolumeChanges();
}  // namespace Platform::AX
