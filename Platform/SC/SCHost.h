// Host side of the system settings stand-in: the reset tests use. The
// settings themselves come from the platform settings (Platform/Host/SettingsList.h).
#pragma once

namespace Platform::SC {
// Re-reads the settings and resets the busy count (tests).
void Reset();
}  // namespace Platform::SC
