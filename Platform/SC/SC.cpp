/*
 * Answers the console's settings queries from the platform settings, looked up at each call,
 * except the busy count, which is loaded once and then run down by the status polls.
 */
#include "Platform/SC/SC.h"
#include "Platform/SC/SCHost.h"

#include "Platform/Host/Settings.h"

#include <atomic>

namespace {
std::atomic<s64> gBusyCalls{0};
std::atomic<bool> gLoaded{false};

void Load() {
  bool expected = false;
  if (gLoaded.compare_exchange_strong(expected, true))
    gBusyCalls.store(Platform::Settings::GetInt(Platform::Settings::ScBusyPolls));
}

// A value out of range gives the fallback, not the nearest bound: an aspect ratio of 5 becomes
// 4x3, not 16x9.
u8 Clamp(s64 v, s64 lo, s64 hi, s64 fallback) { return static_cast<u8>(v < lo || v > hi ? fallback : v); }
}  // namespace

namespace Platform::SC {
// The count itself is reloaded by the next SCCheckStatus.
void Reset() { gLoaded.store(false); }
}  // namespace Platform::SC

extern "C" {

u32 SCCheckStatus(void) {
  Load();
  // A setting of 2 answers busy, busy, then ready; zero or less is ready at once.
  if (gBusyCalls.load() > 0) {
    gBusyCalls.fetch_sub(1);
    return SC_STATUS_BUSY;
  }
  return SC_STATUS_READY;
}

u8 SCGetLanguage(void) { return Clamp(Platform::Settings::GetInt(Platform::Settings::Language), 0, 255, SC_LANG_ENGLISH); }
u8 SCGetAspectRatio(void) {
  return Clamp(Platform::Settings::GetInt(Platform::Settings::AspectRatio), 0, 1, SC_ASPECT_RATIO_4x3);
}
u8 SCGetProgressiveMode(void) { return Platform::Settings::GetBool(Platform::Settings::Progressive) ? 1 : 0; }
u8 SCGetSoundMode(void) { return Clamp(Platform::Settings::GetInt(Platform::Settings::SoundMode), 0, 2, SC_SOUND_MODE_STEREO); }
BOOL SCCheckPCMessageRestriction(void) {
  return Platform::Settings::GetBool(Platform::Settings::MessageRestriction) ? TRUE : FALSE;
}

}  // extern "C"
