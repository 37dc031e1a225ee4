// The console's system settings: language, aspect ratio, progressive scan,
// sound mode and parental message restriction. Values come from platform
// settings (Platform/Host/SettingsList.h).
#pragma once

#include "Platform/Types.h"

enum {
  SC_LANG_JAPANESE = 0,
  SC_LANG_ENGLISH = 1,
  SC_LANG_GERMAN = 2,
  SC_LANG_FRENCH = 3,
  SC_LANG_SPANISH = 4,
  SC_LANG_ITALIAN = 5,
  SC_LANG_DUTCH = 6,
  SC_LANG_SIMP_CHINESE = 7,
  SC_LANG_TRAD_CHINESE = 8,
  SC_LANG_KOREAN = 9,
};

enum { SC_ASPECT_RATIO_4x3 = 0, SC_ASPECT_RATIO_16x9 = 1 };
enum { SC_PROGRESSIVE_MODE_OFF = 0, SC_PROGRESSIVE_MODE_ON = 1 };
enum { SC_SOUND_MODE_MONO = 0, SC_SOUND_MODE_STEREO = 1, SC_SOUND_MODE_SURROUND = 2 };

enum { SC_STATUS_READY = 0, SC_STATUS_BUSY = 1, SC_STATUS_FATAL = 2 };

extern "C" {
// Busy for the first few calls when the "sc-busy-polls" setting asks for it.
u32 SCCheckStatus(void);
u8 SCGetLanguage(void);
u8 SCGetAspectRatio(void);
u8 SCGetProgressiveMode(void);
u8 SCGetSoundMode(void);
// Non-zero when parental controls restrict messages.
BOOL SCCheckPCMessageRestriction(void);
}
