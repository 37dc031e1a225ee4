// A font for tests, written by the tools' writers and entered in an entity
// world: a glyph blob, an atlas texture, the font joining them, and the
// immediate prototype all font quads are drawn through (its effect has a
// per-renderable "diffuseMap"), which becomes the font module's prototype.
//
//   TestSupport::EntityWorld world;
//   TestSupport::RenderAssets assets(world);
//   TestSupport::TextAssets text(assets);
//   text.AddAll();
//   UI::TextureFont* font = text.ActivateFont();
//
// The glyphs (font height 20): ' ' offset 1, no ink, advance 3; 'A' offset 1,
// width 10, advance 2, height 12, base 2, atlas left half; 'B' width 8,
// height 14, atlas right half; U+00E9 width 6, height 10. 'X' maps to no
// glyph, 'Z' to an index past the glyphs.
#pragma once

#include "Core/Wii/iTextHost.h"
#include "Core/x/xString.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/TextWriter.h"

#include <initializer_list>

namespace UI {
class TextureFont;
}

namespace TestSupport {

class TextAssets {
 public:
  // The prototype's blobs follow one another from kShader
  // (Tools::WriteTextPrototype).
  static constexpr u64 kGlyphs = 0xF10, kAtlasImage = 0xF20, kAtlas = 0xF21, kFont = 0xF30, kShader = 0xF40,
                       kEffect = 0xF41, kMaterial = 0xF42, kGeometry = 0xF43, kPrototype = 0xF44;
  // The atlas: 8 x 4 texels, two columns each white, green, red, blue
  // (RGBA) from the left: 'A' shows white then green, 'B' red then blue.
  static constexpr u32 kColumnTexels[4] = {0xFFFFFFFFu, 0x00FF00FFu, 0xFF0000FFu, 0x0000FFFFu};

  explicit TextAssets(RenderAssets& assets) : assets(assets) {}

  static Tools::GlyphBlobRecipe Glyphs();
  // The glyph blob, the atlas and the font; the prototype and what it draws
  // with (over the render assets' shading, which it adds); the module's
  // prototype uid.
  void AddFont();
  void AddPrototype();
  void AddAll() {
    AddFont();
    AddPrototype();
  }
  UI::TextureFont* ActivateFont();
  void DeactivateFont();
  World::EntityHandleBase* Handle(u64 uid) const;
  // The text system activates the prototype and a texture tag's texture
  // when it finds them inactive and keeps them as long as their domain
  // lives; UI elements do the same with their prototypes (given in extra).
  // A fixture whose world ends with it ends those holds here, before the
  // material depot goes: a prototype or texture left up would leave its
  // texture in the texture depot over a world that is gone.
  void EndKeptActivations(std::initializer_list<u64> extra = {}) const;

  RenderAssets& assets;
};

// The engine's text host over these assets: the uid map names the test font
// "DebugFont" and the prototype "ProgrammaticUIImmediateModel_reference".
class NamedTextHost : public iTextHost {
 public:
  u64 FindUID(u32 nameHash) override {
    if (nameHash == xStrHash("DebugFont")) return TextAssets::kFont;
    if (nameHash == xStrHash("ProgrammaticUIImmediateModel_reference")) return TextAssets::kPrototype;
    return 0;
  }
};

}  // namespace TestSupport
