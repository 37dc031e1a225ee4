// File-system start-up stand-in.
#include "Platform/VF/VF.h"
#include "Platform/VF/VFHost.h"

#include "Platform/OS/OS.h"

namespace {
bool gAvailable = false;
int gInitCount = 0;
}  // namespace

extern "C" {

BOOL VFIsAvailable(void) { return gAvailable ? TRUE : FALSE; }

void VFInitEx(void* workMemory, u32 size) {
  // Neither the area nor its size is kept after this test; a refused call leaves an earlier start
  // in force.
  if (!workMemory || size < VF_WORK_MEM_SIZE) {
    OSReport("VFInitEx: a work area of %u bytes at %p is refused\n", size, workMemory);
    return;
  }
  gAvailable = true;
  // Counts accepted starts, so two good calls without a Reset between them give 2.
  ++gInitCount;
}

}  // extern "C"

namespace Platform::VF {
void Reset() {
  gAvailable = false;
  gInitCount = 0;
}
int InitCount() { return gInitCount; }
}  // namespace Platform::VF
