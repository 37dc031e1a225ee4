#include "Platform/AX/AX.h"

#include "Platform/AX/AXHost.h"

#include <atomic>

namespace {
// Set from the disc-error thread and the main thread alike.
std::atomic<u16> gMasterVolume{AX_UNITY_VOLUME};
std::atomic<u32> gChanges{0};
}  // namespace

namespace Platform::AX {
void Reset() {
  gMasterVolume = AX_UNITY_VOLUME;
  gChanges = 0;
}
u32 VolumeChanges() { return gChanges; }
}  // namespace Platform::AX

extern "C" {
u16 AXGetMasterVolume(void) { return gMasterVolume; }
void AXSetMasterVolume(u16 volume) {
  gMasterVolume = volume;
  ++gChanges;
}
}
