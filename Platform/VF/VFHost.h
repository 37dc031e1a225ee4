// Host side of the file-system stand-in: what tests reset and read back.
#pragma once

namespace Platform::VF {
// Back to "not started" (tests).
void Reset();
// How often VFInitEx started the library since the last reset.
int InitCount();
}  // namespace Platform::VF
