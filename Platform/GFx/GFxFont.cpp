// Font maps, the font library, the font cache, and host-drawn text.
#include "Platform/GFx/GFxFont.h"

#include "Platform/GFx/GFxDrawText.h"
#include "Platform/GFx/GFxInternal.h"

#include <cstdio>
#include <cstring>

using namespace Platform::GFx;
using namespace Platform::GFx::Detail;

// --- Font maps -------------------------------------------------------------------

bool GFxFontMap::MapFont(const char* fontName, const char* newFontName, MapFontFlags flags, float scaleFactor,
                         float offsetX, float offsetY) {
  // A full table or a null name is refused before anything is written, so a failed call leaves the
  // map as it was.
  if (!fontName || !newFontName || Count >= kMaxEntries) return false;
  // A name as long as its buffer is refused too, because strcpy below also writes the terminating
  // zero.
  if (std::strlen(fontName) >= sizeof Names[0] || std::strlen(newFontName) >= sizeof Entries[0].FontName) return false;
  MapEntry ignored;
  // The first mapping of a name stands: mapping the same name again fails instead of replacing the
  // entry.
  if (GetFontMapping(fontName, &ignored)) return false;
  std::strcpy(Names[Count], fontName);
  MapEntry& e = Entries[Count];
  std::strcpy(e.FontName, newFontName);
  e.Flags = flags;
  e.ScaleFactor = scaleFactor;
  e.OffsetX = offsetX;
  e.OffsetY = offsetY;
  ++Count;
  return true;
}

// Scans the entries in the order they were added and compares names exactly, case included. On
// failure, a null name among them, the caller's entry is left untouched.
bool GFxFontMap::GetFontMapping(const char* fontName, MapEntry* entry) const {
  for (int i = 0; fontName && i < Count; ++i) {
    if (std::strcmp(Names[i], fontName) == 0) {
      *entry = Entries[i];
      return true;
    }
  }
  return false;
}

// --- The font library -----------------------------------------------------------------

GFxFontLib::~GFxFontLib() {
  // Only pinned movies gave the library a reference, so only those are released; an unpinned movie
  // is held as a bare pointer and must outlive its use here.
  for (int i = 0; i < MovieCount; ++i)
    if (Pinned[i]) Movies[i]->Release();
}

// Appends the movie to a fixed table without looking for duplicates, so a movie added twice takes
// two places and counts twice in GetFontCount.
void GFxFontLib::AddFontsFrom(GFxMovieDef* def, bool pin) {
  KitCall k;
  k.id = KitCallId::AddFontsFrom;
  k.name = def ? BaseName(def->GetFileURL()) : "";
  k.ok = def && MovieCount < kMaxMovies;
  if (k.ok) {
    Movies[MovieCount] = def;
    Pinned[MovieCount] = pin;
    if (pin) {
      def->AddRef();
      // A movie loaded with this library holds it among its states; pinned
      // here, the two would keep each other alive for good. The movie's own
      // fonts are its own, so it lets go of the library.
      if (def->GetFontLib() == this) def->SetFontLib(nullptr);
    }
    ++MovieCount;
    k.a = def->GetFontCount();
  }
  // Refused calls are logged as well, with ok false, when the movie is null or the table is full.
  LogKit(k);
}

bool GFxFontLib::FindFont(const char* name) const {
  for (int i = 0; i < MovieCount; ++i)
    if (Movies[i]->HasFont(name)) return true;
  return false;
}

// Adds up the movies' own counts, so a font present in two movies counts twice.
int GFxFontLib::GetFontCount() const {
  int n = 0;
  for (int i = 0; i < MovieCount; ++i) n += Movies[i]->GetFontCount();
  return n;
}

// --- Caches ------------------------------------------------------------------------------

GFxFontCacheManager::GFxFontCacheManager(bool enableDynamicCache, bool)
    : GFxState(State_FontCacheManager), DynamicCacheEnabled(enableDynamicCache) {}

GFxFontCacheManager::~GFxFontCacheManager() {
  if (pGlyphs) pGlyphs->Release();
  if (pHeap) pHeap->Release();
}

// The new source gains its reference before the old one loses its own, so setting the current
// source again cannot destroy it midway.
void GFxFontCacheManager::SetGlyphSource(GFxGlyphSource* glyphs) {
  if (glyphs) glyphs->AddRef();
  if (pGlyphs) pGlyphs->Release();
  pGlyphs = glyphs;
}

// Succeeds once per manager: pHeap doubles as the mark that it has run, and later calls return
// false. It needs a renderer and the global heap, and sizes the buffers from Config as it stands
// at the call.
bool GFxFontCacheManager::InitTextures(GRenderer* renderer) {
  if (pHeap || !renderer || !GMemory::GetGlobalHeap()) return false;
  pRenderer = renderer;
  pHeap = GMemory::GetGlobalHeap()->CreateHeap("FontCache", GMemoryHeap::HeapDesc(0, 32, 0x10000, 0, ~UPInt(0), 0, 5));
  // One byte a texel: the glyph textures and the buffer their updates go
  // through.
  const UPInt textures = UPInt(Config.TextureWidth) * Config.TextureHeight * Config.MaxNumTextures;
  pTextures = pHeap->Alloc(textures, 32);
  pUpdateBuffer = pHeap->Alloc(UPInt(Config.TexUpdWidth) * Config.TexUpdHeight, 32);
  KitCall k;
  k.id = KitCallId::FontCacheInitTextures;
  k.a = Config.MaxNumTextures;
  k.b = static_cast<s64>(textures);
  LogKit(k);
  return true;
}

// --- Host-drawn text ------------------------------------------------------------------------

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one character.
int CharsIn(const char* p, const char* end) {
  int n = 0;
  for (; p < end; ++p)
    if ((static_cast<u8>(*p) & 0xC0) != 0x80) ++n;
  return n;
}

// The lines of the measuring rule, each as the text it shows [first, last)
// and its width: every character advances half the font size; words with
// the spaces before them fill a line up to the width (0: no wrapping), a
// wrapped word starts its line without those spaces; newlines break.
template <class Line>
int ForEachLine(const char* utf8, float fontSize, float width, Line&& line) {
  // Null or empty text gives no lines at all, and so a measured height of 0.
  if (!utf8 || !*utf8) return 0;
  const float advance = fontSize * 0.5f;
  int lines = 0;
  const char* first = utf8;
  const char* p = utf8;
  float used = 0.0f;
  while (true) {
    // The end of the text closes a line just as a newline does, so "a\n" gives two lines, the
    // second one empty.
    if (!*p || *p == '\n') {
      line(first, p, used);
      ++lines;
      if (!*p) break;
      first = ++p;
      used = 0.0f;
      continue;
    }
    // A word with the spaces before it.
    const char* start = p;
    while (*p == ' ') ++p;
    // The word is empty when the spaces run up to a newline or the end; they then count towards
    // the line's width on their own.
    const char* word = p;
    while (*p && *p != ' ' && *p != '\n') ++p;
    const float spaces = static_cast<float>(CharsIn(start, word)) * advance;
    const float wordWidth = static_cast<float>(CharsIn(word, p)) * advance;
    // The used > 0 test keeps a word that is too wide from wrapping off an empty line. With size
    // 10 and width 50, "Hello big" uses 45; " world" would add 30, so "world" starts a new line
    // with 25 used.
    if (width > 0.0f && used > 0.0f && used + spaces + wordWidth > width) {
      // Ends the line at start, before the spaces, so the spaces at a wrap are neither shown nor
      // measured.
      line(first, start, used);
      ++lines;
      first = word;
      used = wordWidth;
    } else {
      used += spaces + wordWidth;
    }
  }
  return lines;
}

// One UTF-8 character at p (the first byte says how many follow), p moved
// past it; a character cut by the text's end is none (0).
unsigned NextChar(const char*& p, const char* last) {
  // The caller must ensure p < last, as this byte is read before any check.
  const u8 b0 = static_cast<u8>(*p);
  const int more = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  // The whole sequence, more + 1 bytes, has to fit before last; otherwise p jumps to the end,
  // which also ends the caller's loop.
  if (last - p <= more) {
    p = last;
    return 0;
  }
  // Keeps the payload bits of the first byte, then adds six from each following one: E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  unsigned c = more == 0 ? b0 : more == 1 ? b0 & 0x1Fu : more == 2 ? b0 & 0x0Fu : b0 & 0x07u;
  for (int i = 1; i <= more; ++i) c = c << 6 | (static_cast<u8>(p[i]) & 0x3Fu);
  p += more + 1;
  return c;
}

}  // namespace

// The width is that of the widest line and the height is lines times font size: two lines at size
// 10 are 20 high.
GSizeF GFxMeasureText(const char* utf8, float fontSize, float width) {
  GSizeF size;
  const int lines = ForEachLine(utf8, fontSize, width, [&](const char*, const char*, float used) {
    size.Width = used > size.Width ? used : size.Width;
  });
  size.Height = static_cast<float>(lines) * fontSize;
  return size;
}

// Each text holds a reference to its manager, so the manager lives at least as long as its texts
// and Display can rely on it.
GFxDrawText::GFxDrawText(GFxDrawTextManager* mgr, const char* text, const GRectF& rect, const Params& params)
    : pManager(mgr), Rect(rect), TextParams(params) {
  pManager->AddRef();
  SetText(text);
}

GFxDrawText::~GFxDrawText() {
  GMemory::Free(Text);
  pManager->Release();
}

// Null is stored as an empty string, so Text is never null afterwards. The copy is made before the
// old text is freed, which lets a caller pass in this object's own GetText().
void GFxDrawText::SetText(const char* utf8) {
  const size_t n = utf8 ? std::strlen(utf8) : 0;
  char* copy = static_cast<char*>(GMemory::AllocAutoHeap(this, n + 1));
  if (n) std::memcpy(copy, utf8, n);
  copy[n] = 0;
  GMemory::Free(Text);
  Text = copy;
}

void GFxDrawText::Display() {
  KitCall k;
  k.id = KitCallId::DrawText;
  k.name = Text;
  k.ok = pManager->IsInDisplay();
  k.flag = pManager->HasFont(TextParams.FontName);
  char detail[256];
  std::snprintf(detail, sizeof detail, "font %s size %g colour %08X rect %g %g %g %g align %d %d", TextParams.FontName,
                static_cast<double>(TextParams.FontSize), TextParams.TextColor.Raw, static_cast<double>(Rect.Left),
                static_cast<double>(Rect.Top), static_cast<double>(Rect.Right), static_cast<double>(Rect.Bottom),
                TextParams.HAlignment, TextParams.VAlignment);
  k.text = detail;
  LogKit(k);
  GFxRenderConfig* config = pManager->GetRenderConfig();
  GFxGlyphSource* glyphs = pManager->GetGlyphSource();
  // The log entry is already written here; outside BeginDisplay and EndDisplay, or without glyphs
  // or a renderer, the text is logged but not drawn.
  if (!k.ok || !glyphs || !config || !config->GetRenderer()) return;
  GTexturedQuad quads[kMaxQuads];
  // The quads sit in a fixed array on the stack, so glyphs beyond kMaxQuads are left out of the
  // drawing.
  const int n = pManager->LayOutGlyphs(Text, Rect, TextParams, quads, kMaxQuads);
  if (n > 0) config->GetRenderer()->DrawTexturedQuads(glyphs->GetAtlas(), quads, n, TextParams.TextColor);
}

GFxDrawTextManager::GFxDrawTextManager(GFxMovieDef* fontsFrom) : pFontsFrom(fontsFrom) {
  if (pFontsFrom) pFontsFrom->AddRef();
}

GFxDrawTextManager::~GFxDrawTextManager() {
  if (pGlyphs) pGlyphs->Release();
  if (pFontsFrom) pFontsFrom->Release();
}

GFxDrawText* GFxDrawTextManager::CreateText(const char* utf8, const GRectF& rect, const TextParams* params) {
  return new GFxDrawText(this, utf8, rect, params ? *params : DefaultParams);
}

GSizeF GFxDrawTextManager::GetTextExtent(const char* utf8, float width, const TextParams* params) const {
  const TextParams& p = params ? *params : DefaultParams;
  // With WordWrap off the given width is ignored, and only newlines break lines.
  return GFxMeasureText(utf8, p.FontSize, p.WordWrap ? width : 0.0f);
}

void GFxDrawTextManager::BeginDisplay(const GViewport& viewport) {
  // Set even when there is no renderer, so that texts still log as displayed.
  InDisplay = true;
  GFxRenderConfig* config = GetRenderConfig();
  if (config && config->GetRenderer()) config->GetRenderer()->BeginDisplay(GColor(0, 0, 0, 0), viewport);
}

void GFxDrawTextManager::EndDisplay() {
  GFxRenderConfig* config = GetRenderConfig();
  if (config && config->GetRenderer()) config->GetRenderer()->EndDisplay();
  InDisplay = false;
}

void GFxDrawTextManager::SetGlyphSource(GFxGlyphSource* glyphs) {
  if (glyphs) glyphs->AddRef();
  if (pGlyphs) pGlyphs->Release();
  pGlyphs = glyphs;
}

int GFxDrawTextManager::LayOutGlyphs(const char* utf8, const GRectF& rect, const TextParams& params,
                                     GTexturedQuad* quads, int max) const {
  return GFxLayOutGlyphs(pGlyphs, utf8, rect, params, quads, max);
}

int GFxLayOutGlyphs(const GFxGlyphSource* glyphs, const char* utf8, const GRectF& rect,
                    const GFxDrawText::Params& params, GTexturedQuad* quads, int max) {
  const float lineHeight = glyphs ? glyphs->GetLineHeight() : 0.0f;
  // Null glyphs give a line height of 0 and stop here, before GetAtlas would be called on them.
  // The same test keeps the division by lineHeight below from dividing by zero.
  if (!utf8 || !quads || max <= 0 || !(lineHeight > 0.0f) || !glyphs->GetAtlas()) return 0;
  const float size = params.FontSize, cell = size * 0.5f, scale = size / lineHeight;
  const float wrap = params.WordWrap ? rect.Width() : 0.0f;
  // Measured with the same size and wrap as the ForEachLine pass below, so the height used for
  // alignment matches the lines laid out.
  const GSizeF extent = GFxMeasureText(utf8, size, wrap);
  float top = rect.Top;
  // In a rectangle 40 high, two lines of size 10 start 10 below its top. Text taller than the
  // rectangle sticks out equally above and below.
  if (params.VAlignment == GFxDrawText::VAlign_Center) top += 0.5f * (rect.Height() - extent.Height);
  else if (params.VAlignment == GFxDrawText::VAlign_Bottom) top = rect.Bottom - extent.Height;
  int n = 0;
  ForEachLine(utf8, size, wrap, [&](const char* first, const char* last, float used) {
    float x = rect.Left;
    // Each line is aligned by its own width; Align_Left and Align_Justify both keep the left edge.
    if (params.HAlignment == GFxDrawText::Align_Center) x += 0.5f * (rect.Width() - used);
    else if (params.HAlignment == GFxDrawText::Align_Right) x = rect.Right - used;
    const float bottom = top + size;
    for (const char* p = first; p < last; x += cell) {
      GFxGlyphSource::Glyph g;
      const unsigned c = NextChar(p, last);
      // A skipped character still takes up its cell, because continue runs the loop's x += cell.
      // Once max quads are written, the remaining characters are passed over without writing.
      if (n == max || !c || !glyphs->GetGlyph(c, &g) || !(g.Width > 0.0f)) continue;
      GTexturedQuad& q = quads[n++];
      // At size 28 with a line height of 32 the scale is 0.875 and the cell 14, so a glyph 8 wide
      // becomes 7 and starts 3.5 into its cell.
      const float left = x + 0.5f * (cell - g.Width * scale);
      // Y grows downwards, so heights above the line's bottom are subtracted: at that scale, Base
      // 4 and Height 16 span from 17.5 to 3.5 above it.
      q.Rect = GRectF(left, bottom - (g.Base + g.Height) * scale, left + g.Width * scale, bottom - g.Base * scale);
      q.U0 = g.U0, q.V0 = g.V0, q.U1 = g.U1, q.V1 = g.V1;
    }
    top += size;
  });
  return n;
}

// The manager's own font map wins, and the movie's map is consulted only when the manager has
// none. The movie's fonts are searched first, then the manager's font library.
bool GFxDrawTextManager::HasFont(const char* name) const {
  GFxFontMap::MapEntry e;
  const GFxFontMap* map = GetFontMap();
  if (!map && pFontsFrom) map = pFontsFrom->GetFontMap();
  // A mapped name replaces the requested one for both searches, and the original is not tried
  // again. Since font may point into e, e has to live until the end of the function.
  const char* font = map && map->GetFontMapping(name, &e) ? e.FontName : name;
  if (pFontsFrom && pFontsFrom->HasFont(font)) return true;
  const GFxFontLib* lib = GetFontLib();
  return lib && lib->FindFont(font);
}
