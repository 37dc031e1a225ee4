/*
 * Keeps the sound library's start-up flags and master volume in atomics and counts starts and
 * volume settings; Reset puts them all back to their initial values.
 */
#include "Platform/AX/AX.h"

#include "Platform/AX/AXHost.h"

#include <atomic>

namespace {
// Set from the disc-error thread and the main thread alike.
std::atomic<u16> gMasterVolume{AX_UNITY_VOLUME};
std::atomic<u32> gChanges{0};
std::atomic<bool> gAIUp{false}, gAXUp{false};
std::atomic<u32> gStarts{0};
}  // namespace

namespace Platform::AX {
void Reset() {
  gMasterVolume = AX_UNITY_VOLUME;
  gChanges = 0;
  gAIUp = gAXUp = false;
  gStarts = 0;
}
u32 VolumeChanges() { return gChanges; }
u32 Starts() { return gStarts; }
}  // namespace Platform::AX

extern "C" {
void AIInit(u8*) {
  // exchange returns the old value, so repeated calls count once; together with AXInit the total
  // reaches 2.
  if (!gAIUp.exchange(true)) ++gStarts;
}
BOOL AIIsInit(void) { return gAIUp ? TRUE : FALSE; }
void AXInit(void) {
  if (!gAXUp.exchange(true)) ++gStarts;
}
BOOL AXIsInit(void) { return gAXUp ? TRUE : FALSE; }
u16 AXGetMasterVolume(void) { return gMasterVolume; }
void AXSetMasterVolume(u16 volume) {
  gMasterVolume = volume;
  // Counts a call even when the volume stays the same.
  ++gChanges;
}
}
