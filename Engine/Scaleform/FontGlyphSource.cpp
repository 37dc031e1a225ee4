/*
 * Answers glyph queries from an engine font reached through an entity handle. The constructor
 * activates the handle and the destructor deactivates it with the same referrer. Each query looks
 * the font up again through GetFont, so nothing is cached and a font without its blob simply
 * yields no glyphs.
 */
#include "Engine/Scaleform/FontGlyphSource.h"

#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/UI/Font.h"
#include "Engine/World/Entity.h"

namespace Scaleform {

FontGlyphSource::FontGlyphSource(World::EntityHandleBase* fontHandle) {
  // Leaving handle null here is what makes the cast in GetFont valid and the destructor skip
  // Deactivate.
  if (!fontHandle || fontHandle->typeID != Util::RTTID_Font) return;
  handle = fontHandle;
  handle->Activate(Util::Referrer(this));
}

FontGlyphSource::~FontGlyphSource() {
  if (handle) handle->Deactivate(Util::Referrer(this));
}

UI::Font* FontGlyphSource::GetFont() const {
  auto* font = handle ? static_cast<UI::Font*>(handle->GetEntity()) : nullptr;
  // GetGlyph reads through the blob unchecked and depends on this test.
  return font && font->GetBlob() ? font : nullptr;
}

float FontGlyphSource::GetLineHeight() const {
  const UI::Font* font = GetFont();
  return font ? font->GetGlyphHeight() : 0.0f;
}

bool FontGlyphSource::GetGlyph(unsigned code, Glyph* glyph) const {
  const UI::Font* font = GetFont();
  if (!font || !glyph) return false;
  const unsigned index = font->GetGlyphIndex(code);
  // 0xFFFF marks a code the font lacks; the caller's glyph stays untouched.
  if (index == 0xFFFF) return false;
  const UI::Glyph& g = font->GetGlyph(index);
  const UI::GlyphUV& uv = font->GetBlob()->glyphUV[index];
  glyph->Offset = g.offset, glyph->Width = g.width, glyph->Advance = g.advance;
  glyph->Height = g.height, glyph->Base = g.base;
  glyph->U0 = uv.u0, glyph->V0 = uv.v0, glyph->U1 = uv.u1, glyph->V1 = uv.v1;
  return true;
}

const GXTexObj* FontGlyphSource::GetAtlas() const {
  const UI::Font* font = GetFont();
  World::Entity* e = font && font->textureHandle ? font->textureHandle->GetEntity() : nullptr;
  // The type is checked before the cast below.
  if (!e || e->typeID != Util::RTTID_Texture) return nullptr;
  const Graphics::Texture* t = static_cast<World::TextureResourceEntity*>(e)->GetTexture();
  return t ? t->tex : nullptr;
}

}  // namespace Scaleform
