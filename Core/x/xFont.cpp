/*
 * Keeps one font current for the text boxes and draws the two texts shown over everything.
 * CVQTGetFont resolves a uid through the cache, then through the text host, and lets the outgoing
 * font go before it activates the new one; CVQTGetBound then measures in whichever font was left
 * current. The default font stays activated until ResetCache, which forgets both fonts and the
 * cached handles.
 */
#include "Core/x/xFont.h"

#include "Core/x/xTextHost.h"
#include "Core/x/xText.h"
#include "Platform/OS/OS.h"

#include <cmath>

xGameFontCache::Entry xGameFontCache::FontCache[xGameFontCache::kSize];
int xGameFontCache::FontCacheTotal = 0;
void* xGameFontCache::DefaultFont = nullptr;
void* xGameFontCache::CurrentFont = nullptr;
u64 xGameFontCache::CurrentFontUID = 0;

void xGameFontCache::ResetCache() {
  xTextHost& host = xTextHostGet();
  // The fonts let go of their activations: a new scene may bring others, and
  // the default one is found again at its next use.
  if (CurrentFont && CurrentFont != DefaultFont) host.Deactivate(CurrentFont);
  // The test above passes over a current font that is also the default, so its single activation
  // is released once, here.
  if (DefaultFont) host.Deactivate(DefaultFont);
  DefaultFont = CurrentFont = nullptr;
  CurrentFontUID = 0;
  FontCacheTotal = 0;
}

void* xGameFontCache::GetFromCache(u64 uid) {
  for (int i = 0; i < FontCacheTotal; ++i)
    if (FontCache[i].uid == uid) return FontCache[i].handle;
  return nullptr;
}

void xGameFontCache::AddToCache(u64 uid, void* handle) {
  if (GetFromCache(uid)) return;
  if (FontCacheTotal >= kSize) {
    OSReport("text: font cache full (%d fonts): font %016llx not kept\n", kSize, static_cast<unsigned long long>(uid));
    return;
  }
  FontCache[FontCacheTotal++] = Entry{uid, handle};
}

namespace {

void* FontEntity(void* handle) { return handle ? xTextHostGet().Entity(handle) : nullptr; }

void UseDefault() {
  using C = xGameFontCache;
  xTextHost& host = xTextHostGet();
  // While the default is not loaded this stays null and the search runs again at the next call;
  // once found, it is activated a single time.
  if (!C::DefaultFont) {
    C::DefaultFont = xFontFindDefaultHandle();
    if (C::DefaultFont) host.Activate(C::DefaultFont);
  }
  if (C::CurrentFont && C::CurrentFont != C::DefaultFont) host.Deactivate(C::CurrentFont);
  C::CurrentFont = C::DefaultFont;
  C::CurrentFontUID = 0;
}

}  // namespace

void* xFontFindDefaultHandle() {
  xTextHost& host = xTextHostGet();
  return host.FindHandle(host.FindUID(xStrHash("DebugFont")));
}

void* CVQTGetFont(u64 uid) {
  using C = xGameFontCache;
  if (uid == 0) {
    UseDefault();
  } else if (uid != C::CurrentFontUID) {
    xTextHost& host = xTextHostGet();
    void* handle = C::GetFromCache(uid);
    // A font that the full cache refused is searched for again here when it next becomes current.
    if (!handle) handle = host.FindHandle(uid);
    // The default font's own uid goes to the other branch: it already holds its activation, and a
    // second one would not be released when fonts are swapped.
    if (handle && handle != C::DefaultFont) {
      if (C::CurrentFont && C::CurrentFont != C::DefaultFont) host.Deactivate(C::CurrentFont);
      C::AddToCache(uid, handle);
      host.Activate(handle);
      C::CurrentFont = handle;
      C::CurrentFontUID = uid;
    } else {
      UseDefault();
    }
  }
  return FontEntity(C::CurrentFont);
}

basic_rect CVQTGetBound(const xfont& font, u32 character) {
  xTextHost& host = xTextHostGet();
  void* f = FontEntity(xGameFontCache::CurrentFont);
  float width = 0.0f;
  xTextGlyph g;
  if (f && host.GetGlyph(f, character, &g)) {
    const float gh = host.GlyphHeight(f);
    if (gh > 0.0f) width = static_cast<float>(g.offset + g.advance + g.width) * font.width / gh;
  }
  return basic_rect{0.0f, 0.0f, width, font.height};
}

// --- The texts over everything ------------------------------------------------------------------

namespace {

float sWipTimer = 0.0f;

void DrawTopText(const char* text, const basic_rect& bounds, float width, float height, xColor color,
                 xColor shadow) {
  const xfont font = xfont::create(0, width, height, 0.0f, color, basic_rect{0, 0, 1, 1}, shadow, 2.0f, 2.0f);
  xtextbox tb = xtextbox::create(font, bounds, 1, 0, 0, 0, 0, 0);
  tb.set_text(text);
  tb.render(true);
}

}  // namespace

void xFontTopTextReset() { sWipTimer = 0.0f; }

void xFontPrintTopText(const xTopTextSettings& s, float realDt) {
  if (s.flashWIP) {
    // Looked up at each showing: a string table may have been replaced.
    const char* wip = xTextFindString("TXT_WIP");
    // One cycle fades in for 0.5 s, holds to 1.0, fades out to 1.5 and shows nothing for the last
    // 0.05. At 0.25 or 1.25 f is 0.5, so alpha is 64.
    sWipTimer = std::fmod(sWipTimer + realDt, 1.55f);
    if (wip && sWipTimer < 1.5f) {
      const float t = sWipTimer;
      const float f = t < 0.5f ? t / 0.5f : t < 1.0f ? 1.0f : (1.5f - t) / 0.5f;
      const u8 alpha = static_cast<u8>(128.0f * f);
      DrawTopText(wip, basic_rect{0.0f, 0.875f, 0.953125f, 0.0625f}, 0.03125f, 0.041666668f,
                  xColor::create(255, 255, 255, alpha), xColor::create(0, 0, 0, alpha));
    }
  }
  if (s.watermark && s.watermark[0]) {
    // Sizes are in units of a 640 by 480 screen: 24 gives a character 0.0375 wide and 0.05 high,
    // in a box 0.075 high.
    const float size = s.watermarkSize;
    DrawTopText(s.watermark, basic_rect{0.0f, 0.05f, 0.95f, 1.5f * size / 480.0f}, size / 640.0f, size / 480.0f,
                xColor::create(255, 255, 255, s.watermarkAlpha), xColor::create(0, 0, 0, s.watermarkAlpha));
  }
}
