// Writes a bitmap font from a readable glyph source: every glyph drawn as
// rows of '#' (ink) and '.' (none), all glyphs equally high. The font is
// the engine's (UI::TextureFont): the font asset at the uid, its glyph blob
// at uid + 1, its atlas texture at uid + 2 and the atlas image at uid + 3.
//
//   # a comment
//   height 9 descent 2      every glyph is 9 rows; the last 2 hang below
//                           the baseline
//   space 4                 the space character advances 4 units
//   glyph A                 a glyph: its character (one character, or
//   .###.                   a number such as 0x41), then its rows, as wide
//   #...#                   as it is
//   ...
//
// On any line but a row, '#' starts a comment, so the glyph of '#' is
// named by its code (glyph 0x23). One font unit is one row (and one column) of the source. The line is
// height + 2 units high, a unit of room above and below the glyphs; each
// glyph advances its width and one unit of space. The atlas is opaque white
// where the rows have ink and transparent black elsewhere, the glyphs side
// by side with a texel between them.
//
//   Tools::BitmapFont font;
//   if (!Tools::ReadBitmapFont(text, font, &why)) fail;
//   std::vector<Tools::TypedBlob> blobs;
//   Tools::WriteBitmapFont(0x900000010, font, blobs);
#pragma once

#include "tools/SkinnedModelWriter.h"
#include "tools/TextWriter.h"

#include <string>
#include <vector>

namespace Tools {

struct BitmapFont {
  int height = 0, descent = 0;
  int spaceAdvance = 0;  // 0: no space glyph
  struct Glyph {
    u32 code = 0;
    std::vector<std::string> rows;  // height rows of '#' and '.'
  };
  std::vector<Glyph> glyphs;
};

// Reads a glyph source; on failure why names the line and the fault.
bool ReadBitmapFont(const std::string& text, BitmapFont& out, std::string* why);

// The atlas (width and height in texels, RGBA bytes) and the glyph records
// that place each glyph in it.
struct BitmapFontAtlas {
  u32 width = 0, height = 0;
  std::vector<u8> rgba;
  GlyphBlobRecipe glyphs;
};
BitmapFontAtlas LayOutBitmapFont(const BitmapFont& font);

// The font asset at uid, then its glyph blob, atlas texture and atlas image.
void WriteBitmapFont(u64 uid, const BitmapFont& font, std::vector<TypedBlob>& out);

// The immediate prototype the engine draws text quads through (the font
// module's, and the text boxes' inline textures'): a shader drawing the
// vertex colour as given (not doubled) times the diffuse map from 24-byte
// immediate vertices (position, colour, texture coordinates) at uid, its
// effect (with a per-renderable
// "diffuseMap") at uid + 1, a material over `texture` at uid + 2, blended
// by the texture's alpha, the immediate geometry at uid + 3, the prototype
// at uid + 4 and the material's render mode (the blending) at uid + 5.
void WriteTextPrototype(u64 uid, u64 texture, std::vector<TypedBlob>& out);
// The same blobs at the same uids for quads placed on the screen (the
// rain's streaks): positions x and y from -1 to 1 across the viewport and z
// the depth from 0 (near) to 1 (far), not through the camera.
void WriteScreenPrototype(u64 uid, u64 texture, std::vector<TypedBlob>& out);
// The same blobs at the same uids for the game's effects (batched
// particles, ribbons, decals), which set no texture of their own: the
// shader reads the material's diffuse map (`texture`), and the effect has
// no per-renderable "diffuseMap"; its vertex colour counts as lighting and
// is doubled by the colour stage.
void WriteEffectPrototype(u64 uid, u64 texture, std::vector<TypedBlob>& out);

}  // namespace Tools
