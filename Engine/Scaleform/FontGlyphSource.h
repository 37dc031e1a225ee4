// The glyphs of one of the engine's own fonts (UI::Font: its glyph blob and
// atlas texture), handed to the Flash kit's draw-text manager so that the
// engine's custom text is drawn with them. The source holds the font's
// handle active while it lives.
//
//   GPtr<FontGlyphSource> glyphs = *new FontGlyphSource(fontHandle);
//   drawTextMgr->SetGlyphSource(glyphs);
#pragma once

#include "Platform/GFx/GFxDrawText.h"

namespace World {
class EntityHandleBase;
}

namespace UI {
class Font;
}

namespace Scaleform {

class FontGlyphSource : public GFxGlyphSource {
 public:
  // Over the font of that handle (a handle of another type, or null, gives
  // no glyphs).
  explicit FontGlyphSource(World::EntityHandleBase* fontHandle);
  ~FontGlyphSource() override;

  World::EntityHandleBase* GetFontHandle() const { return handle; }
  // The glyph blob's line height.
  float GetLineHeight() const override;
  bool GetGlyph(unsigned code, Glyph* glyph) const override;
  // The atlas texture's object.
  const GXTexObj* GetAtlas() const override;

 private:
  UI::Font* GetFont() const;
  World::EntityHandleBase* handle = nullptr;
};

}  // namespace Scaleform
