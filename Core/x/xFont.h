// Font selection for the text boxes: a font uid becomes the current font
// (activated while current, the default "DebugFont" held for good), with a
// cache of the fonts found since the scene started; and the bound of one
// character in the current font.
//
//   void* f = CVQTGetFont(box.font.id);       // null: no font, nothing draws
//   basic_rect r = CVQTGetBound(box.font, 'A');
//
// Fonts come from the text host (Core/x/xTextHost.h). Main thread only.
#pragma once

#include "Core/x/xTextBox.h"

// The handle of the default font "DebugFont" as the text host finds it (not
// activated); null when it is not loaded.
void* xFontFindDefaultHandle();
// The font entity of a uid (0: the default font), now current; null when
// neither it nor the default font is there.
void* CVQTGetFont(u64 uid);
// (0, 0, width, font height): width = (offset + advance + width of the
// character's glyph in the current font) x font width / glyph height; 0
// without a glyph.
basic_rect CVQTGetBound(const xfont& font, u32 character);

class xGameFontCache {
 public:
  static constexpr int kSize = 16;
  struct Entry {
    u64 uid;
    void* handle;
  };

  // Empties the cache; the current and the default font are let go and
  // forgotten (scene set-up).
  static void ResetCache();
  static void* GetFromCache(u64 uid);
  // A 17th font is refused with a report (it is still used, only not kept).
  static void AddToCache(u64 uid, void* handle);

  static Entry FontCache[kSize];
  static int FontCacheTotal;
  static void* DefaultFont;
  static void* CurrentFont;
  static u64 CurrentFontUID;
};
