/*
 * Yields until the settings status is anything but busy, errors included.
 */
#include "Engine/System/SystemSettings.h"

#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"

namespace System {

void WaitForSystemSettings() {
  while (SCCheckStatus() == SC_STATUS_BUSY) OSYieldThread();
}

}  // namespace System
